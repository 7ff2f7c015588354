// The swap that puts a table's new files in place of its old ones: all or nothing, the old files
// deleted or kept under their backup names, new files from another directory brought beside the
// table first, and a failure that puts everything back.

#include "engine/storage/table_file_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TTempDirectory;

class TableFileSwap : public ::testing::Test {
 protected:
  TableFileSwap() { Engine.Initialize(); }

  std::vector<std::string> Names(const TTempDirectory& Directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Directory.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  uint16_t Swap(const std::vector<TCairnTableFileSwap>& Files) {
    try {
      SwapInTableFiles(Engine, false, Table.File("T.swj"), Files, {});
    } catch (const ECairnEngineError& E) {
      return E.ErrorCode();
    }
    return 0;
  }

  TCairnEngineManager Engine;
  TTempDirectory Table;
  TTempDirectory Work;
};

TEST_F(TableFileSwap, OldFilesGoToTheirBackupNamesReplacingEarlierBackups) {
  Table.WriteFile("T.dat", "old data");
  Table.WriteFile("T.idx", "old index");
  Table.WriteFile("T.dbk", "older backup");
  Work.WriteFile("W.dat", "new data");
  Work.WriteFile("W.idx", "new index");
  ASSERT_EQ(Swap({{Table.File("T.dat"), Work.File("W.dat"), Table.File("T.dbk")},
                  {Table.File("T.idx"), Work.File("W.idx"), Table.File("T.ibk")},
                  {Table.File("T.blb"), "", Table.File("T.bbk")}}),
            0);
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"T.dat", "T.dbk", "T.ibk", "T.idx"}));
  EXPECT_EQ(Table.ReadFile("T.dat"), "new data");
  EXPECT_EQ(Table.ReadFile("T.dbk"), "old data");
  EXPECT_EQ(Table.ReadFile("T.ibk"), "old index");
  EXPECT_TRUE(Names(Work).empty());
}

TEST_F(TableFileSwap, WithoutBackupNamesTheOldFilesAreDeletedAndAnUnwantedFileGoes) {
  Table.WriteFile("T.dat", "old data");
  Table.WriteFile("T.blb", "old blobs");
  Work.WriteFile("W.dat", "new data");
  ASSERT_EQ(Swap({{Table.File("T.dat"), Work.File("W.dat"), ""}, {Table.File("T.blb"), "", ""}}),
            0);
  EXPECT_EQ(Names(Table), std::vector<std::string>{"T.dat"});
  EXPECT_EQ(Table.ReadFile("T.dat"), "new data");
}

TEST_F(TableFileSwap, AFileHeldOpenMakesTheSwapFailWithEverythingAsItWas) {
  Table.WriteFile("T.dat", "old data");
  Table.WriteFile("T.idx", "old index");
  Work.WriteFile("W.dat", "new data");
  Work.WriteFile("W.idx", "new index");
  TCairnEngineFile held(nullptr, &Engine);
  held.SetFileName(Table.File("T.idx"));
  held.OpenFile();
  EXPECT_EQ(Swap({{Table.File("T.dat"), Work.File("W.dat"), Table.File("T.dbk")},
                  {Table.File("T.idx"), Work.File("W.idx"), Table.File("T.ibk")}}),
            CAIRN_OSEACCES);
  held.CloseFile();
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"T.dat", "T.idx"}));
  EXPECT_EQ(Table.ReadFile("T.dat"), "old data");
  EXPECT_EQ(Table.ReadFile("T.idx"), "old index");
  // The new files are back where their writer put them.
  EXPECT_EQ(Names(Work), (std::vector<std::string>{"W.dat", "W.idx"}));
}

TEST_F(TableFileSwap, NewFilesOnAnotherFileSystemAreCopiedAndSyncedBeforeTheSwap) {
  struct stat table {
  }, shm{};
  if (::stat(Table.Path().c_str(), &table) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      table.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  std::string pattern = "/dev/shm/cairn-swap-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string work = pattern + "/";
  { std::ofstream(work + "W.dat", std::ios::binary) << "new data"; }
  Table.WriteFile("T.dat", "old data");
  // A plain move across file systems is refused by the system.
  EXPECT_EQ(Engine.RenameFile(work + "W.dat", false, Table.File("probe")),
            -static_cast<int32_t>(CAIRN_OSENOTSAM));
  EXPECT_EQ(Swap({{Table.File("T.dat"), work + "W.dat", Table.File("T.dbk")}}), 0);
  EXPECT_EQ(Table.ReadFile("T.dat"), "new data");
  EXPECT_EQ(Table.ReadFile("T.dbk"), "old data");
  EXPECT_FALSE(std::filesystem::exists(work + "W.dat"));
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"T.dat", "T.dbk"}));
  std::filesystem::remove_all(pattern);
}

TEST_F(TableFileSwap, CopiesEndWhereTheirSourceEnds) {
  Table.WriteFile("Long", std::string(200000, 'x'));
  Table.WriteFile("Short", "abc");
  CopyFileByName(Engine, Table.File("Short"), false, Table.File("Long"), false);
  EXPECT_EQ(Table.ReadFile("Long"), "abc");
}

}  // namespace
}  // namespace cairn
