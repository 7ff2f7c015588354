// The swap that puts a table's new files in place of its old ones: all or nothing, the old files
// deleted or kept under their backup names, new files from another directory brought beside the
// table first, and a failure that puts everything back.

#include "engine/storage/table_file_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The directory as the swap left it once its journal was written (step 0) and once the journal
// was marked ready (step 3: steps 1 and 2 bring the new files beside the table).
std::map<int32_t, std::map<std::string, std::string>>* StepFiles = nullptr;
std::string StepDirectory;
void TakeStepFiles(int32_t Step) {
  if (Step != 0 && Step != 3) return;
  for (const auto& entry : std::filesystem::directory_iterator(StepDirectory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    (*StepFiles)[Step][entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                            {}};
  }
}

// Cut at any byte, the journal undoes the swap: the new files beside the table go and the old
// ones stay. Only the whole journal, its ready mark included, finishes the swap. (A cut within
// the journal's head is met before any new file is beside the table: the head is synced first.)
TEST_F(TableFileSwap, AJournalCutAtAnyByteUndoesTheSwapUntilItsReadyMarkIsWhole) {
  Table.WriteFile("T.dat", "old data");
  Table.WriteFile("T.idx", "old index");
  Work.WriteFile("W.dat", "new data!");
  Work.WriteFile("W.idx", "new index!");
  std::map<int32_t, std::map<std::string, std::string>> steps;
  StepFiles = &steps;
  StepDirectory = Table.Path();
  TCairnTableSwap::SetStepHook(&TakeStepFiles);
  const uint16_t code = Swap({{Table.File("T.dat"), Work.File("W.dat"), ""},
                              {Table.File("T.idx"), Work.File("W.idx"), ""}});
  TCairnTableSwap::SetStepHook(nullptr);
  StepFiles = nullptr;
  ASSERT_EQ(code, 0);
  const auto& head = steps[0];
  const auto& ready = steps[3];
  ASSERT_EQ(head.size(), 3u) << "the table's files and the journal";
  ASSERT_EQ(ready.size(), 5u) << "the table's files, the two new ones and the journal";
  const std::string journal = ready.at("T.swj");
  ASSERT_EQ(journal.compare(0, head.at("T.swj").size(), head.at("T.swj")), 0);
  for (size_t cut = 0; cut <= journal.size(); ++cut) {
    TTempDirectory crashed;
    for (const auto& [name, bytes] : cut < head.at("T.swj").size() ? head : ready)
      crashed.WriteFile(name, name == "T.swj" ? journal.substr(0, cut) : bytes);
    const std::string where = "cut at " + std::to_string(cut) + " of " +
                              std::to_string(journal.size());
    EXPECT_TRUE(RecoverTableSwap(Engine, crashed.File("T.swj"), {})) << where;
    EXPECT_EQ(Names(crashed), (std::vector<std::string>{"T.dat", "T.idx"})) << where;
    const bool whole = cut == journal.size();
    EXPECT_EQ(crashed.ReadFile("T.dat"), whole ? "new data!" : "old data") << where;
    EXPECT_EQ(crashed.ReadFile("T.idx"), whole ? "new index!" : "old index") << where;
  }
  // A new file cut short (the disk lost its end) is no file to finish the swap with either.
  TTempDirectory damaged;
  for (const auto& [name, bytes] : ready)
    damaged.WriteFile(name, name == "T.idx.swp" ? bytes.substr(0, 3) : bytes);
  EXPECT_TRUE(RecoverTableSwap(Engine, damaged.File("T.swj"), {}));
  EXPECT_EQ(Names(damaged), (std::vector<std::string>{"T.dat", "T.idx"}));
  EXPECT_EQ(damaged.ReadFile("T.dat"), "old data");
  EXPECT_EQ(damaged.ReadFile("T.idx"), "old index");
}

TEST_F(TableFileSwap, CopiesEndWhereTheirSourceEnds) {
  Table.WriteFile("Long", std::string(200000, 'x'));
  Table.WriteFile("Short", "abc");
  CopyFileByName(Engine, Table.File("Short"), false, Table.File("Long"), false);
  EXPECT_EQ(Table.ReadFile("Long"), "abc");
}

}  // namespace
}  // namespace cairn
