/*
 * Checks how paths and file masks in Windows notation are taken on this system: converted,
 * expanded to full paths, created as directories and matched against names. Conversion and
 * matching run from tables, so a new case is one more row. Directory creation works on real files
 * in a temporary directory, and its steps build on one another.
 */
#include "engine/server/server_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/support/os_layer.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::server {
namespace {

// A drive letter and its colon are dropped and the rest is rooted, so "D:data" gives "/data",
// while "relative\dir" stays relative. A trailing separator survives.
TEST(ServerPaths, WindowsPathsBecomePathsOfThisSystem) {
  struct TCase {
    const char* Windows;
    const char* Linux;
  } const Cases[] = {
      {"\\data\\meals", "/data/meals"},
      {"C:\\data\\meals\\", "/data/meals/"},
      {"c:/data/meals", "/data/meals"},
      {"C:", "/"},
      {"D:data", "/data"},
      {"relative\\dir", "relative/dir"},
      {"/already/linux", "/already/linux"},
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(WindowsToLinuxPath(C.Windows), C.Linux) << C.Windows;
}

TEST(ServerPaths, ExpandingResolvesRelativeAndDottedParts) {
  const std::string Current = GetCurrentDirectoryPath();
  // The "." falls away and ".." takes back "x", which leaves "/data/meals".
  EXPECT_EQ(ExpandServerPath("\\data\\.\\x\\..\\meals"), "/data/meals");
  EXPECT_EQ(ExpandServerPath("/data//meals/"), "/data/meals/");
  EXPECT_EQ(ExpandServerPath("/.."), "/");
  EXPECT_EQ(ExpandServerPath("sub\\dir"), Current + "/sub/dir");
  // An empty path stays empty; it does not become the current directory.
  EXPECT_EQ(ExpandServerPath(""), "");
}

TEST(ServerPaths, ForcingDirectoriesCreatesMissingParents) {
  cairn::testing::TTempDirectory Dir;
  const std::string Deep = Dir.Path() + "a\\b\\c";
  EXPECT_TRUE(ForceServerDirectories(Deep));
  EXPECT_TRUE(std::filesystem::is_directory(Dir.Path() + "a/b/c"));
  EXPECT_TRUE(ForceServerDirectories(Deep));  // already there
  Dir.WriteFile("plain", "x");
  EXPECT_FALSE(ForceServerDirectories(Dir.File("plain")));  // a file is in the way
  EXPECT_FALSE(ForceServerDirectories(Dir.File("plain") + "/below"));
}

// Letter case is ignored and either separator in the name fits the mask's backslash. The folder
// part of "DELIVERY01*\*.dat" is required, so a bare "Routes.dat" fails.
TEST(ServerPaths, WindowsMasksMatchNamesWithTheirPaths) {
  struct TCase {
    const char* Name;
    const char* Mask;
    bool Matches;
  } const Cases[] = {
      // "*\*.*" takes every file: in a folder or not, with an extension or not.
      {"DELIVERY01-4711/Routes.dat", "*\\*.*", true},
      {"DELIVERY01-4711\\Routes", "*\\*.*", true},
      {"Routes.dat", "*\\*.*", true},
      {"Routes", "*\\*.*", true},
      {"a/b/c.idx", "*\\*.*", true},
      // A folder prefix and an extension.
      {"DELIVERY01-4711/Routes.dat", "DELIVERY01*\\*.dat", true},
      {"delivery01-4711/ROUTES.DAT", "DELIVERY01*\\*.dat", true},
      {"DELIVERY02-1/Routes.dat", "DELIVERY01*\\*.dat", false},
      {"DELIVERY01-4711/Routes.idx", "DELIVERY01*\\*.dat", false},
      {"Routes.dat", "DELIVERY01*\\*.dat", false},
      {"x/Routes.dat", "*\\Route?.dat", true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MatchesWindowsMask(C.Name, C.Mask), C.Matches) << C.Name << " " << C.Mask;
}

}  // namespace
}  // namespace cairn::server
