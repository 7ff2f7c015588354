// An ini file in the data directory is written by several workstations at once.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <thread>
#include <vector>

#include "app/ini_file.h"

namespace bv {
namespace {

// Six threads write 40 keys each to one file, every thread in its own section. A save that put
// back an outdated copy of the file would wipe out keys of the other sections.
TEST(SharedIniFile, WritersAtTheSameTimeLoseNoOnesKeys) {
  QTemporaryDir Dir;
  const std::string Name = Dir.filePath("Brondevalle.ini").toStdString();
  constexpr int Writers = 6;
  constexpr int KeysEach = 40;
  std::vector<std::thread> Threads;
  // Sized before the threads start, and each thread writes to its own element alone, so no lock is
  // needed.
  std::vector<std::string> Failures(Writers);
  for (int W = 0; W < Writers; ++W)
    Threads.emplace_back([&, W] {
      // Each writer has its own file object, as each workstation has.
      TIniFile File(Name);
      File.SetShared(true);
      try {
        for (int K = 0; K < KeysEach; ++K)
          File.WriteString("Writer" + std::to_string(W), "Key" + std::to_string(K), std::to_string(K));
      } catch (const std::exception& Error) {
        // An exception that left the thread would end the whole program, so its text is kept and
        // checked after the join.
        Failures[W] = Error.what();
      }
    });
  for (std::thread& Thread : Threads) Thread.join();
  const TIniFile File(Name);
  for (int W = 0; W < Writers; ++W) {
    EXPECT_EQ(Failures[W], "") << "writer " << W;
    const auto Values = File.ReadSectionValues("Writer" + std::to_string(W));
    EXPECT_EQ(Values.size(), size_t(KeysEach)) << "writer " << W;
  }
}

TEST(SharedIniFile, ASectionIsReadInOrderAndReplacedWhole) {
  QTemporaryDir Dir;
  TIniFile File(Dir.filePath("x.ini").toStdString());
  File.WriteString("Other", "A", "1");
  // "Grid" stands between two other sections, so a replacement that cut too much would damage
  // "Other" or "Last".
  File.WriteSection("Grid", {{"Name", "20;;Name;;F"}, {"City", "15;;Town;;T"}});
  File.WriteString("Last", "B", "2");
  // The section is found although its name is given in lower case.
  EXPECT_EQ(File.ReadSectionValues("grid"),
            (std::vector<std::pair<std::string, std::string>>{{"Name", "20;;Name;;F"}, {"City", "15;;Town;;T"}}));
  File.WriteSection("Grid", {{"Zip", "5;;ZIP;;F"}});
  EXPECT_EQ(File.ReadSectionValues("Grid"),
            (std::vector<std::pair<std::string, std::string>>{{"Zip", "5;;ZIP;;F"}}));
  EXPECT_EQ(File.ReadString("Other", "A", ""), "1");
  EXPECT_EQ(File.ReadString("Last", "B", ""), "2");
  // An empty list leaves no values in the section and does not touch its neighbour.
  File.WriteSection("Grid", {});
  EXPECT_TRUE(File.ReadSectionValues("Grid").empty());
  EXPECT_EQ(File.ReadString("Last", "B", ""), "2");
}

}  // namespace
}  // namespace bv
