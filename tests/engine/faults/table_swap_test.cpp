// A crash at every step of a maintenance call's swap of a table's files: the table's directory
// as a dead process left it (copied at each step of a real optimise, restructure or restore) is
// recovered, and the table's files must then be byte for byte either the old ones or the new ones,
// with nothing else left beside them: the old ones up to the step that marks the swap's journal
// ready, the new ones from there on. The recovered table opens, verifies clean and holds exactly
// the rows of its old or of its new self.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/table_file_swap.h"
#include "engine/storage/table_journal.h"
#include "tests/engine/faults/fault_table_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TClientsState;
using testing::TFaultWorkstation;

using TDirectoryFiles = std::map<std::string, std::string>;  // name -> bytes

TDirectoryFiles ReadDirectory(const std::string& Directory) {
  TDirectoryFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(Directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

void WriteDirectory(const std::string& Directory, const TDirectoryFiles& Files) {
  for (const auto& entry : std::filesystem::directory_iterator(Directory))
    std::filesystem::remove(entry.path());
  for (const auto& [name, bytes] : Files) {
    std::ofstream out(Directory + name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

// The table's own three files of a listing.
TDirectoryFiles TableFilesOf(const TDirectoryFiles& Files) {
  TDirectoryFiles table;
  for (const char* name : {"Clients.dat", "Clients.idx", "Clients.blb"})
    if (Files.count(name) > 0) table[name] = Files.at(name);
  return table;
}

// The names of a listing that are neither the table's files nor the database's lock file.
std::vector<std::string> LeftOver(const TDirectoryFiles& Files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Files)
    if (name != "Clients.dat" && name != "Clients.idx" && name != "Clients.blb" &&
        name != "cairn.lck")
      names.push_back(name);
  return names;
}

struct TSwapSnapshots {
  std::string Directory;
  std::vector<TDirectoryFiles> Steps;
};
TSwapSnapshots* SwapSnapshots = nullptr;
void TakeSwapSnapshot(int32_t) {
  SwapSnapshots->Steps.push_back(ReadDirectory(SwapSnapshots->Directory));
}

// The table with clients 1 to Count, each at version 0.
void MakeClients(const std::string& Directory, int32_t Count) {
  TFaultWorkstation maker(Directory);
  maker.CreateClients();
  auto cursor = maker.Open();
  for (int32_t id = 1; id <= Count; ++id) testing::AppendClient(*cursor, id, 0);
}

std::map<int32_t, int32_t> Rows(std::initializer_list<std::pair<const int32_t, int32_t>> List) {
  return List;
}

struct TSwapCall {
  const char* Name;
  // Made before the call; Backups is a directory of the test's own.
  std::function<void(TFaultWorkstation&, const std::string& Backups)> Prepare;
  std::function<void(TFaultWorkstation&, const std::string& Backups)> Run;
  std::map<int32_t, int32_t> Old;
  std::map<int32_t, int32_t> New;
  int32_t OldFields;
  int32_t NewFields;
};

std::unique_ptr<TCairnCursor> OpenExclusive(TFaultWorkstation& Station) {
  return Station.Open("Clients", true);
}

const std::vector<TSwapCall>& SwapCalls() {
  static const std::vector<TSwapCall> calls = {
      {"optimise",
       [](TFaultWorkstation& W, const std::string&) {
         auto cursor = W.Open();
         testing::DeleteClient(*cursor, 4);
       },
       [](TFaultWorkstation& W, const std::string&) {
         auto cursor = OpenExclusive(W);
         cursor->CloseCursor();
         cursor->OptimizeTable("ByName", true, false);
       },
       Rows({{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}}),
       Rows({{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}}), 3, 3},
      {"alter",
       [](TFaultWorkstation&, const std::string&) {},
       [](TFaultWorkstation& W, const std::string&) {
         auto cursor = OpenExclusive(W);
         std::vector<TCairnFieldDefinition> fields;
         for (int32_t field = 1; field <= 3; ++field)
           fields.push_back(*cursor->GetFieldDefinitionByPos(field));
         cursor->CloseCursor();
         TCairnFieldDefinition extra = fields[1];
         extra.FieldNum = 4;
         extra.FieldName = "Extra";
         extra.Length = 10;
         fields.push_back(extra);
         TCairnIndexDefinitions indexes{};
         indexes[0].KeyFields[0] = 1;
         indexes[1].IndexName = "ByName";
         indexes[1].KeyFields[0] = 2;
         cursor->AlterTable(TCairnTableOptions{}, {}, true, false, false, fields, 1, indexes);
       },
       Rows({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}),
       Rows({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}), 3, 4},
      {"restore",
       [](TFaultWorkstation& W, const std::string& Backups) {
         ASSERT_TRUE(W.Database().Backup(Backups + "Clients.bak", "swap", 0, {"Clients"}, false,
                                         false));
         auto cursor = W.Open();
         testing::AppendClient(*cursor, 60, 0);
         testing::ModifyClient(*cursor, 2, 3);
       },
       [](TFaultWorkstation& W, const std::string& Backups) {
         ASSERT_TRUE(W.Database().Restore(Backups + "Clients.bak", {"Clients"}, false, false));
       },
       Rows({{1, 0}, {2, 3}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {60, 0}}),
       Rows({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}), 3, 3},
  };
  return calls;
}

class TableSwap : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter: the rebuilt table is made in the database's own directory rather than in the
  // session's private one, so that its files are beside the table from the start.
  std::unique_ptr<TFaultWorkstation> Station(const std::string& Directory) {
    auto station = std::make_unique<TFaultWorkstation>(Directory);
    station->Engine().SetTempTablesInDatabase(GetParam());
    station->Session().SetPrivateDirectory(FPrivate.Path());
    return station;
  }

  // The table in Directory holds Expected along every order, no torn record, Fields fields, and
  // the engine's verification finds nothing.
  void ExpectTable(const std::string& Directory, const std::map<int32_t, int32_t>& Expected,
                   int32_t Fields, const std::string& Where) {
    {
      auto station = Station(Directory);
      std::unique_ptr<TCairnCursor> cursor;
      try {
        cursor = station->Open();
      } catch (const ECairnEngineError& e) {
        ADD_FAILURE() << Where << ": the table does not open: " << e.what();
        return;
      }
      EXPECT_EQ(cursor->FieldCount(), Fields) << Where;
      for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
        const TClientsState state = testing::ReadClients(*cursor, order);
        EXPECT_EQ(state.Torn, 0) << Where << ", order " << int(order);
        EXPECT_EQ(state.Versions, Expected) << Where << ", order " << int(order);
      }
    }
    auto verifier = Station(Directory);
    std::vector<std::string> log;
    EXPECT_TRUE(verifier->VerifyClients(log)) << Where << ": " << ::testing::PrintToString(log);
  }

  testing::TTempDirectory FPrivate;
};

TEST_P(TableSwap, ACrashAtAnyStepOfASwapLeavesTheOldTableOrTheNewOne) {
  for (const TSwapCall& call : SwapCalls()) {
    testing::TTempDirectory directory;
    testing::TTempDirectory backups;
    {
      auto maker = Station(directory.Path());
      maker->CreateClients();
      auto cursor = maker->Open();
      for (int32_t id = 1; id <= 6; ++id) testing::AppendClient(*cursor, id, 0);
      cursor.reset();
      call.Prepare(*maker, backups.Path());
    }
    const TDirectoryFiles before = ReadDirectory(directory.Path());
    ASSERT_EQ(LeftOver(before), std::vector<std::string>()) << call.Name;
    TSwapSnapshots snapshots{directory.Path(), {}};
    {
      auto station = Station(directory.Path());
      SwapSnapshots = &snapshots;
      TCairnTableSwap::SetStepHook(&TakeSwapSnapshot);
      call.Run(*station, backups.Path());
      TCairnTableSwap::SetStepHook(nullptr);
      SwapSnapshots = nullptr;
    }
    const TDirectoryFiles after = ReadDirectory(directory.Path());
    // The swap that went through left the new table's files and nothing else.
    EXPECT_EQ(LeftOver(after), std::vector<std::string>()) << call.Name;
    EXPECT_TRUE(TableFilesOf(after) != TableFilesOf(before)) << call.Name;
    ExpectTable(directory.Path(), call.New, call.NewFields, std::string(call.Name) + " done");
    // The journal, the ready mark, three files aside, three in, three finished, the journal gone.
    ASSERT_GE(snapshots.Steps.size(), 12u) << call.Name;
    EXPECT_EQ(snapshots.Steps.front().count("Clients.swj"), 1u) << call.Name;
    bool wentNew = false;
    for (size_t step = 0; step < snapshots.Steps.size(); ++step) {
      const std::string where = std::string(call.Name) + ", crash after step " +
                                std::to_string(step) + " of " +
                                std::to_string(snapshots.Steps.size());
      testing::TTempDirectory crashed;
      WriteDirectory(crashed.Path(), snapshots.Steps[step]);
      {
        TCairnEngineManager engine;
        engine.Initialize();
        const bool hadJournal = snapshots.Steps[step].count("Clients.swj") > 0;
        EXPECT_EQ(RecoverTableSwap(engine, crashed.File("Clients.swj"), {}), hadJournal) << where;
      }
      const TDirectoryFiles recovered = ReadDirectory(crashed.Path());
      EXPECT_EQ(LeftOver(recovered), std::vector<std::string>()) << where;
      const bool isOld = TableFilesOf(recovered) == TableFilesOf(before);
      const bool isNew = TableFilesOf(recovered) == TableFilesOf(after);
      EXPECT_TRUE(isOld || isNew) << where << ": neither the old table nor the new one";
      // Once the journal is ready the swap only goes forward.
      if (wentNew) EXPECT_TRUE(isNew) << where << ": back to the old table after the new one";
      wentNew = wentNew || (isNew && !isOld);
      if (step == 0) EXPECT_TRUE(isOld) << where;
      ExpectTable(crashed.Path(), isNew ? call.New : call.Old,
                  isNew ? call.NewFields : call.OldFields, where);
    }
    EXPECT_TRUE(wentNew) << call.Name << ": no step left the new table";
    std::printf("%s: %zu steps\n", call.Name, snapshots.Steps.size());
  }
}

INSTANTIATE_TEST_SUITE_P(WorkDirectories, TableSwap, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "RebuiltBesideTheTable" : "RebuiltElsewhere";
                         });

// A repair writes the table in place, having copied its files to their backup names and armed
// the swap that puts the copies back. A crash at any step of it (the swap's and each of the
// repair's flushes, its rebuilt indexes included) leaves, once the table is opened, exactly the
// files the table had before the repair, and nothing beside them.
TEST(TableSwapRepair, ACrashAtAnyStepOfARepairLeavesTheTableAsItWas) {
  testing::TTempDirectory directory;
  MakeClients(directory.Path(), 6);
  const TDirectoryFiles before = ReadDirectory(directory.Path());
  TSwapSnapshots snapshots{directory.Path(), {}};
  {
    TFaultWorkstation station(directory.Path());
    SwapSnapshots = &snapshots;
    TCairnTableSwap::SetStepHook(&TakeSwapSnapshot);
    TCairnTableJournal::SetStepHook(&TakeSwapSnapshot);
    auto cursor = station.Open("Clients", true);
    cursor->CloseCursor();
    cursor->RepairTable(false, false, false, false, true);
    TCairnTableJournal::SetStepHook(nullptr);
    TCairnTableSwap::SetStepHook(nullptr);
    SwapSnapshots = nullptr;
  }
  // The swap's journal and its ready mark, then the repair's flushes.
  ASSERT_GE(snapshots.Steps.size(), 6u);
  const std::map<int32_t, int32_t> rows = Rows({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
  size_t inPlace = 0;
  for (size_t step = 0; step < snapshots.Steps.size(); ++step) {
    const std::string where = "crash after step " + std::to_string(step) + " of " +
                              std::to_string(snapshots.Steps.size());
    if (TableFilesOf(snapshots.Steps[step]) != TableFilesOf(before)) ++inPlace;
    testing::TTempDirectory crashed;
    WriteDirectory(crashed.Path(), snapshots.Steps[step]);
    {
      TFaultWorkstation station(crashed.Path());
      auto cursor = station.Open();
      for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
        const TClientsState state = testing::ReadClients(*cursor, order);
        EXPECT_EQ(state.Torn, 0) << where;
        EXPECT_EQ(state.Versions, rows) << where << ", order " << int(order);
      }
    }
    const TDirectoryFiles recovered = ReadDirectory(crashed.Path());
    EXPECT_EQ(LeftOver(recovered), std::vector<std::string>()) << where;
    EXPECT_TRUE(TableFilesOf(recovered) == TableFilesOf(before)) << where << ": not as before";
    TFaultWorkstation verifier(crashed.Path());
    std::vector<std::string> log;
    EXPECT_TRUE(verifier.VerifyClients(log)) << where << ": " << ::testing::PrintToString(log);
  }
  // Some of the steps had the table's own files written in place.
  EXPECT_GT(inPlace, 0u);
  std::printf("repair: %zu steps, %zu with the table written in place\n", snapshots.Steps.size(),
              inPlace);
}

// A crash at any step, then the table opened as usual: the open finishes or undoes the swap
// before it reads the table, and a swap whose writer still holds its journal keeps others out.
TEST(TableSwapOpen, TheNextOpenRecoversTheSwapAndALivingSwapKeepsOpenersOut) {
  testing::TTempDirectory directory;
  MakeClients(directory.Path(), 3);
  TSwapSnapshots snapshots{directory.Path(), {}};
  {
    TFaultWorkstation station(directory.Path());
    SwapSnapshots = &snapshots;
    TCairnTableSwap::SetStepHook(&TakeSwapSnapshot);
    auto cursor = station.Open("Clients", true);
    cursor->CloseCursor();
    cursor->OptimizeTable("", true, false);
    TCairnTableSwap::SetStepHook(nullptr);
    SwapSnapshots = nullptr;
  }
  ASSERT_GE(snapshots.Steps.size(), 6u);
  const std::map<int32_t, int32_t> rows = Rows({{1, 0}, {2, 0}, {3, 0}});
  for (const size_t step : {size_t(0), snapshots.Steps.size() / 2, snapshots.Steps.size() - 2}) {
    testing::TTempDirectory crashed;
    WriteDirectory(crashed.Path(), snapshots.Steps[step]);
    {
      TFaultWorkstation station(crashed.Path());
      // A living swap: its journal held open.
      const TOSFileHandle held = OpenOSFile(crashed.File("Clients.swj"), true, false, false, false);
      ASSERT_NE(held, INVALID_OS_FILE_HANDLE);
      try {
        station.Open();
        ADD_FAILURE() << "step " << step << ": opened during a living swap";
      } catch (const ECairnEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), CAIRN_OSEACCES) << "step " << step;
      }
      CloseOSFile(held);
      auto cursor = station.Open();
      EXPECT_EQ(testing::ReadClients(*cursor, 0).Versions, rows) << "step " << step;
      EXPECT_EQ(testing::ReadClients(*cursor, 1).Versions, rows) << "step " << step;
    }
    EXPECT_EQ(LeftOver(ReadDirectory(crashed.Path())), std::vector<std::string>())
        << "step " << step;
  }
}

}  // namespace
}  // namespace cairn
