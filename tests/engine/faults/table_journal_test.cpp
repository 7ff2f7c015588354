// The rollback journal under a crash at every step of a flush: the table's files and its journal
// as a dead writer left them (copied at each step of a real flush), opened afresh, must give the
// table as it was before the flush, verifying clean, with the journal gone. A journal of the
// earlier format (version 1, checked with zlib's CRC-32), built here byte by byte, is rolled back
// the same way. A journal torn at any
// byte while being written is dropped and the table is as after the last good flush. A session
// that had the table open when another process died half-way through a flush finds the table as
// before, too. Commits reuse their journals' files: a crash at any step of a later commit over
// one table or two leaves every table as before it or, once the commit stands, as after it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/table_journal.h"
#include "engine/support/checksum.h"
#include "engine/sql/statement_manager.h"
#include "tests/engine/faults/fault_table_helpers.h"
#include "tests/engine/storage/io_fault_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TClientsState;
using testing::TFaultWorkstation;

using TFiles = testing::TTableFiles;

TFiles ReadFiles(const std::string& Directory) {
  return testing::ReadTableFiles(Directory);
}

void WriteFiles(const std::string& Directory, const TFiles& Files) {
  testing::WriteTableFiles(Directory, Files);
}

// The copies the step hook takes of the directory it is pointed at.
struct TSnapshots {
  std::string Directory;
  std::vector<TFiles> Steps;
};
TSnapshots* Snapshots = nullptr;
void TakeSnapshot(int32_t) {
  Snapshots->Steps.push_back(ReadFiles(Snapshots->Directory));
}

// The change under test: a client's name, memo and key, a new client and one deleted, in one
// transaction, so that every file of the table gets several writes.
void Change(TFaultWorkstation& Station, TCairnCursor& Cursor) {
  Station.Database().StartTransaction();
  testing::ModifyClient(Cursor, 3, 1);
  testing::AppendClient(Cursor, 100, 1);
  testing::DeleteClient(Cursor, 4);
  Station.Database().CommitTransaction(true, true);
}

// Every client changed in an order that saves stretches of the files apart and then closes the
// gaps between them from either side, in a transaction of its own.
void ChangeScattered(TFaultWorkstation& Station, TCairnCursor& Cursor) {
  Station.Database().StartTransaction();
  for (const int32_t id : {6, 2, 4, 1, 5, 3}) testing::ModifyClient(Cursor, id, 1);
  Station.Database().CommitTransaction(true, true);
}

std::map<int32_t, int32_t> Before() {
  std::map<int32_t, int32_t> versions;
  for (int32_t id = 1; id <= 6; ++id) versions[id] = 0;
  return versions;
}

class TableJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    auto maker = Station(FDirectory.Path());
    TCairnTableOptions options;
    options.Encrypted = Encrypted();
    options.Password = Password;
    maker->CreateClients("Clients", options);
    auto cursor = maker->Open();
    for (int32_t id = 1; id <= 6; ++id) testing::AppendClient(*cursor, id, 0);
  }
  // An encrypted table's journal holds its enciphered bytes.
  virtual bool Encrypted() const { return false; }
  static constexpr const char* Password = "kitchen door";

  std::unique_ptr<TFaultWorkstation> Station(const std::string& Directory) const {
    auto station = std::make_unique<TFaultWorkstation>(Directory);
    if (Encrypted()) station->AddPassword(Password);
    return station;
  }

  // The files at every step of the change's flush, and after it.
  std::vector<TFiles> StepsOfChange(
      const std::function<void(TFaultWorkstation&, TCairnCursor&)>& Make = Change,
      bool Exclusive = false) {
    TSnapshots snapshots{FDirectory.Path(), {}};
    Snapshots = &snapshots;
    TCairnTableJournal::SetStepHook(&TakeSnapshot);
    {
      auto station = Station(FDirectory.Path());
      auto cursor = station->Open("Clients", Exclusive);
      Make(*station, *cursor);
    }
    TCairnTableJournal::SetStepHook(nullptr);
    Snapshots = nullptr;
    return std::move(snapshots.Steps);
  }

  // Clients 7 to Last (1 to 6 there already), then the UPDATE of Where, which changes the rows
  // Changed says (Rows of them), marking their names and notes: the data file takes its header,
  // then its records in one run, and a crash after any step of the flush leaves every row as
  // before; the statement leaves them as after.
  void ExpectRangeUpdateWrittenAsOneRun(int32_t Last, const std::string& Where,
                                        bool (*Changed)(int32_t), int32_t Rows) {
    {
      auto station = Station(FDirectory.Path());
      auto cursor = station->Open();
      for (int32_t id = 7; id <= Last; ++id) testing::AppendClient(*cursor, id, 0);
    }
    testing::TTempDirectory privateDirectory;
    const std::vector<TFiles> steps =
        StepsOfChange([&](TFaultWorkstation& Station, TCairnCursor&) {
          Station.Session().SetPrivateDirectory(privateDirectory.Path());
          TCairnStatementManager statement(Station.Database());
          statement.PrepareStatement(
              "UPDATE Clients SET Name = REPLACE('v0' WITH 'v1' IN Name), "
              "Notes = REPLACE('v0;' WITH 'v1;' IN Notes) WHERE " +
              Where);
          TCairnCursor* result = nullptr;
          std::string plan;
          statement.ExecuteStatement(result, 0, {}, {}, {}, false, plan);
          EXPECT_EQ(statement.RowsAffected(), Rows);
        });
    ASSERT_GE(steps.size(), 2u);
    size_t dataWrites = 0;
    for (size_t step = 1; step < steps.size(); ++step)
      if (steps[step].at("Clients.dat") != steps[step - 1].at("Clients.dat")) ++dataWrites;
    EXPECT_EQ(dataWrites, 2u);
    std::map<int32_t, int32_t> before;
    std::map<int32_t, int32_t> after;
    for (int32_t id = 1; id <= Last; ++id) {
      before[id] = 0;
      after[id] = Changed(id) ? 1 : 0;
    }
    for (size_t step = 0; step < steps.size(); ++step) {
      testing::TTempDirectory crashed;
      WriteFiles(crashed.Path(), steps[step]);
      ExpectTable(crashed.Path(), before, "crash after step " + std::to_string(step));
    }
    ExpectTable(FDirectory.Path(), after, "after the statement");
  }

  // Opens the table in Directory afresh: it shows Expected along every order, no torn record,
  // its journal is gone (from NativeDirectory, the file system's name of Directory where the
  // engine's differs) and the engine's verification finds nothing.
  void ExpectTable(const std::string& Directory, const std::map<int32_t, int32_t>& Expected,
                   const std::string& Where, std::string NativeDirectory = {}) {
    if (NativeDirectory.empty()) NativeDirectory = Directory;
    {
      auto station = Station(Directory);
      std::unique_ptr<TCairnCursor> cursor;
      try {
        cursor = station->Open();
      } catch (const ECairnEngineError& e) {
        ADD_FAILURE() << Where << ": the table does not open: " << e.what();
        return;
      }
      for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
        const TClientsState state = testing::ReadClients(*cursor, order);
        EXPECT_EQ(state.Torn, 0) << Where << ", order " << int(order);
        EXPECT_EQ(state.Versions, Expected) << Where << ", order " << int(order);
      }
      EXPECT_FALSE(std::filesystem::exists(NativeDirectory + "Clients.jnl")) << Where;
    }
    auto verifier = Station(Directory);
    std::vector<std::string> log;
    EXPECT_TRUE(verifier->VerifyClients(log)) << Where << ": " << ::testing::PrintToString(log);
  }

  testing::TTempDirectory FDirectory;
};

TEST_F(TableJournal, ACrashAtAnyStepOfAFlushLeavesTheTableAsBefore) {
  const TFiles before = ReadFiles(FDirectory.Path());
  const std::vector<TFiles> steps = StepsOfChange();
  // The journal, then at least one write to each of the three files.
  ASSERT_GE(steps.size(), 4u);
  const std::map<int32_t, int32_t> after = {{1, 0}, {2, 0}, {3, 1}, {5, 0}, {6, 0}, {100, 1}};
  for (size_t step = 0; step < steps.size(); ++step) {
    ASSERT_EQ(steps[step].count("Clients.jnl"), 1u) << "step " << step << " has no journal";
    if (step > 0) EXPECT_NE(steps[step], steps[step - 1]) << "step " << step << " wrote nothing";
    testing::TTempDirectory crashed;
    WriteFiles(crashed.Path(), steps[step]);
    ExpectTable(crashed.Path(), Before(), "crash after step " + std::to_string(step));
  }
  // The flush that went through left no journal and the change whole.
  EXPECT_EQ(ReadFiles(FDirectory.Path()).count("Clients.jnl"), 0u);
  EXPECT_NE(ReadFiles(FDirectory.Path()), before);
  ExpectTable(FDirectory.Path(), after, "after the flush");
}

// The engine names a directory in its own text and finds it without regard to case; the journal
// beside a table in a directory named otherwise on the disk (a letter outside ASCII, another
// case) is made, found and rolled back there all the same, shared and exclusive.
TEST_F(TableJournal, ACrashAtAnyStepLeavesTheTableAsBeforeInADirectorySpelledOtherwise) {
  struct TSpelling {
    const char* Native;  // the directory on the disk (UTF-8)
    const char* Engine;  // as the engine is given it (Windows-1252)
  };
  const TSpelling spellings[] = {{"K\xC3\xBC" "che", "K\xFC" "che"},
                                 {"K\xC3\xBC" "che", "K\xDC" "CHE"},
                                 {"kitchen", "KITCHEN"}};
  for (const TSpelling& spelling : spellings)
    for (const bool exclusive : {false, true}) {
      const std::string where = std::string(spelling.Engine) + (exclusive ? ", exclusive" : "");
      testing::TTempDirectory root;
      const std::string native = root.Path() + spelling.Native + "/";
      const std::string engine = root.Path() + spelling.Engine + "/";
      std::filesystem::create_directory(native);
      WriteFiles(native, ReadFiles(FDirectory.Path()));
      TSnapshots snapshots{native, {}};
      Snapshots = &snapshots;
      TCairnTableJournal::SetStepHook(&TakeSnapshot);
      {
        auto station = Station(engine);
        auto cursor = station->Open("Clients", exclusive);
        Change(*station, *cursor);
      }
      TCairnTableJournal::SetStepHook(nullptr);
      Snapshots = nullptr;
      ASSERT_GE(snapshots.Steps.size(), 4u) << where;
      for (size_t step = 0; step < snapshots.Steps.size(); ++step) {
        ASSERT_EQ(snapshots.Steps[step].count("Clients.jnl"), 1u)
            << where << ": no journal beside the table at step " << step;
        testing::TTempDirectory crashedRoot;
        const std::string crashed = crashedRoot.Path() + spelling.Native + "/";
        std::filesystem::create_directory(crashed);
        WriteFiles(crashed, snapshots.Steps[step]);
        ExpectTable(crashedRoot.Path() + spelling.Engine + "/", Before(),
                    where + ", crash after step " + std::to_string(step), crashed);
      }
      EXPECT_FALSE(std::filesystem::exists(native + "Clients.jnl")) << where;
    }
}

TEST_F(TableJournal, ACrashAtAnyStepOfAFlushOfScatteredChangesLeavesTheTableAsBefore) {
  const std::vector<TFiles> steps = StepsOfChange(ChangeScattered);
  ASSERT_GE(steps.size(), 2u);
  for (size_t step = 0; step < steps.size(); ++step) {
    testing::TTempDirectory crashed;
    WriteFiles(crashed.Path(), steps[step]);
    ExpectTable(crashed.Path(), Before(), "crash after step " + std::to_string(step));
  }
  std::map<int32_t, int32_t> after = Before();
  for (auto& [id, version] : after) version = 1;
  ExpectTable(FDirectory.Path(), after, "after the flush");
}

// A commit that changes every record, in an order apart from the records' places in the file,
// writes the data file in as few writes as one that changes a single record: the records go out
// in one run, journalled as one. A crash after any of its writes leaves the table as before
// the commit, and the commit that went through holds every record's new bytes.
TEST_F(TableJournal, ACommitOfRecordsChangedOutOfOrderWritesThemInOneRun) {
  const std::vector<TFiles> single =
      StepsOfChange([](TFaultWorkstation& Station, TCairnCursor& Cursor) {
        Station.Database().StartTransaction();
        testing::ModifyClient(Cursor, 3, 1);
        Station.Database().CommitTransaction(true, true);
      });
  const std::vector<TFiles> all =
      StepsOfChange([](TFaultWorkstation& Station, TCairnCursor& Cursor) {
        Station.Database().StartTransaction();
        for (const int32_t id : {6, 2, 4, 1, 5, 3}) testing::ModifyClient(Cursor, id, 2);
        Station.Database().CommitTransaction(true, true);
      });
  // One step once the journal holds the old bytes, one per write in place: the writes that
  // change the data file (its header, then the records).
  const auto dataWrites = [](const std::vector<TFiles>& Steps) {
    size_t writes = 0;
    for (size_t step = 1; step < Steps.size(); ++step)
      if (Steps[step].at("Clients.dat") != Steps[step - 1].at("Clients.dat")) ++writes;
    return writes;
  };
  ASSERT_GE(single.size(), 2u);
  EXPECT_EQ(dataWrites(single), 2u);
  EXPECT_EQ(dataWrites(all), dataWrites(single));
  EXPECT_LE(all.size(), single.size() + 1);
  std::map<int32_t, int32_t> before = Before();
  before[3] = 1;
  for (size_t step = 0; step < all.size(); ++step) {
    testing::TTempDirectory crashed;
    WriteFiles(crashed.Path(), all[step]);
    ExpectTable(crashed.Path(), before, "crash after step " + std::to_string(step));
  }
  std::map<int32_t, int32_t> after = Before();
  for (auto& [id, version] : after) version = 2;
  ExpectTable(FDirectory.Path(), after, "after the flush");
}

// The records a commit changes lie apart in the file: those within a few kilobytes of one
// another go in place as one write, with the records between them written again as they were;
// those further apart go each by itself. Whichever way they go, a crash after any step leaves
// the table as before the commit (the records between included), and the commit that went
// through holds every change and every record it left alone. Shared and exclusive; the
// exclusive open's second commit takes the old bytes partly from what its first one wrote.
TEST_F(TableJournal, ACommitOfRecordsAFewApartWritesNeighboursTogether) {
  int32_t recordLength = 0;
  {
    auto station = Station(FDirectory.Path());
    auto cursor = station->Open();
    recordLength = cursor->PhysicalRecordSize();
  }
  ASSERT_GT(recordLength, 0);
  // Records apart by this many are joined, by that many are not (4 KB lie between them at most).
  const int32_t near = std::max(1, 4096 / recordLength / 2);
  const int32_t far = 4096 / recordLength + 2;
  const int32_t last = 4 * far + 20;
  std::map<int32_t, int32_t> start;
  {
    auto station = Station(FDirectory.Path());
    auto cursor = station->Open();
    for (int32_t id = 7; id <= last; ++id) testing::AppendClient(*cursor, id, 0);
  }
  for (int32_t id = 1; id <= last; ++id) start[id] = 0;
  const TFiles original = ReadFiles(FDirectory.Path());
  struct TCase {
    const char* Name;
    std::vector<int32_t> IDs;  // changed in this order; records lie in ID order
    size_t DataWrites;         // the header's, then one per joined write
  };
  std::vector<int32_t> everyFew;
  for (int32_t id = 2 * near + 1; id <= last - 2 * near; id += near + 1) everyFew.push_back(id);
  std::reverse(everyFew.begin(), everyFew.end());
  const std::vector<TCase> cases = {
      {"a few apart, changed from the last", everyFew, 2},
      {"far apart", {1 + 2 * far, 1, 1 + far}, 4},
      {"end to end, and one far off", {6, 4, 5, last}, 3},
      {"a few apart, and far off", {1 + near, 1, 2 * far + near, 2 * far + 2 * near}, 3},
  };
  for (const TCase& test : cases)
    for (const bool exclusive : {false, true}) {
      const std::string where = std::string(test.Name) + (exclusive ? ", exclusive" : "");
      WriteFiles(FDirectory.Path(), original);
      // The exclusive open first commits a change to every other of the records, which the next
      // commit's old bytes then partly come from.
      std::map<int32_t, int32_t> before = start;
      std::vector<int32_t> first;
      if (exclusive)
        for (const int32_t id : test.IDs)
          if (id + 1 <= last) first.push_back(id + 1);
      for (const int32_t id : first) before[id] = 1;
      std::map<int32_t, int32_t> after = before;
      for (const int32_t id : test.IDs) after[id] = 2;
      size_t stepsOfFirst = 0;
      const std::vector<TFiles> steps = StepsOfChange(
          [&](TFaultWorkstation& Station, TCairnCursor& Cursor) {
            if (!first.empty()) {
              Station.Database().StartTransaction();
              for (const int32_t id : first) testing::ModifyClient(Cursor, id, 1);
              Station.Database().CommitTransaction(true, true);
              stepsOfFirst = Snapshots->Steps.size();
            }
            Station.Database().StartTransaction();
            for (const int32_t id : test.IDs) testing::ModifyClient(Cursor, id, 2);
            Station.Database().CommitTransaction(true, true);
          },
          exclusive);
      ASSERT_GT(steps.size(), stepsOfFirst + 1) << where;
      size_t dataWrites = 0;
      for (size_t step = stepsOfFirst + 1; step < steps.size(); ++step)
        if (steps[step].at("Clients.dat") != steps[step - 1].at("Clients.dat")) ++dataWrites;
      EXPECT_EQ(dataWrites, test.DataWrites) << where;
      for (size_t step = stepsOfFirst; step < steps.size(); ++step) {
        testing::TTempDirectory crashed;
        WriteFiles(crashed.Path(), steps[step]);
        ExpectTable(crashed.Path(), before, where + ", crash after step " + std::to_string(step));
      }
      ExpectTable(FDirectory.Path(), after, where + ", after the commit");
    }
}

// An UPDATE of a key range whose rows lie partly end to end and partly a few records apart: its
// commit writes the changed records of the data file as one run in place, the records between
// them taken from the file as they lie, and saves the old bytes of neighbouring records
// together. A crash after any step of that flush leaves every row as before the statement; the
// statement that went through changed exactly the rows of the range.
TEST_F(TableJournal, ACrashDuringARangeUpdateWrittenAsOneRunLeavesTheTableAsBefore) {
  ExpectRangeUpdateWrittenAsOneRun(
      60, "ID >= 10 AND ID <= 50 AND (ID <= 18 OR ID MOD 4 = 0)",
      [](int32_t Id) { return Id >= 10 && Id <= 50 && (Id <= 18 || Id % 4 == 0); }, 9 + 8);
}

// A range of more rows than a flush sorts one by one: the cache hands the journal the records in
// order and the headers after them, which it puts in place order by merging those runs.
TEST_F(TableJournal, ACrashDuringAWideRangeUpdateLeavesTheTableAsBefore) {
  ExpectRangeUpdateWrittenAsOneRun(
      160, "ID >= 20 AND ID < 140", [](int32_t Id) { return Id >= 20 && Id < 140; }, 120);
}

// Writes straight to the file (a cache making room between flushes) journal their old bytes at
// once; a flush after them holds its writes, and joins those that meet end to end, whatever order
// they came in, into one write in place. A crash after any step of that flush puts back the bytes
// from before the first write the journal saw, and the flush that went through leaves every
// write's bytes, the journal gone.
TEST(TableJournalWrites, AFlushAfterWritesOutsideOneGoesBackWholeAfterACrashAtAnyStep) {
  struct TWrite {
    int64_t Position;
    int32_t Length;
  };
  struct TCase {
    const char* Name;
    std::vector<TWrite> Direct;  // before the flush
    std::vector<TWrite> Held;    // in the flush, in this order
  };
  const std::vector<TCase> cases = {
      {"end to end, out of order",
       {{1000, 100}},
       {{2200, 100}, {2000, 100}, {2300, 50}, {2100, 100}}},
      {"end to end, in order", {{1000, 100}}, {{3000, 100}, {3100, 100}, {3200, 100}}},
      {"one over what the direct write saved",
       {{1000, 100}},
       {{1050, 100}, {900, 150}, {5000, 10}}},
      {"several runs, some joined",
       {{100, 10}, {8000, 200}},
       {{7900, 100}, {4000, 40}, {8200, 300}, {4040, 60}, {600, 10}, {8100, 100}}},
  };
  constexpr int64_t FileSize = 16 * 1024;
  std::string original(FileSize, '\0');
  for (int64_t i = 0; i < FileSize; ++i) original[i] = static_cast<char>('a' + i % 23);
  for (const TCase& test : cases) {
    testing::TTempDirectory directory;
    directory.WriteFile("Clients.dat", original);
    TCairnEngineManager manager;
    std::string expected = original;
    uint8_t fill = 1;
    auto write = [&](TCairnEngineFile& File, const TWrite& Write) {
      const std::vector<uint8_t> bytes(static_cast<size_t>(Write.Length), fill);
      expected.replace(static_cast<size_t>(Write.Position), bytes.size(),
                       std::string(bytes.size(), static_cast<char>(fill)));
      ++fill;
      File.WriteAt(Write.Position, bytes);
    };
    TSnapshots snapshots{directory.Path(), {}};
    {
      TCairnEngineFile data(nullptr, &manager);
      data.SetFileName(directory.File("Clients.dat"));
      data.OpenFile();
      TCairnTableJournal journal;
      journal.Attach(manager, {}, directory.File("Clients.jnl"), {&data, nullptr, nullptr});
      journal.SetDirect(true);
      journal.EnterBlockWrites();
      for (const TWrite& direct : test.Direct) write(data, direct);
      journal.LeaveBlockWrites();
      Snapshots = &snapshots;
      TCairnTableJournal::SetStepHook(&TakeSnapshot);
      journal.StartFlush();
      for (const TWrite& held : test.Held) write(data, held);
      journal.FinishFlush();
      TCairnTableJournal::SetStepHook(nullptr);
      Snapshots = nullptr;
      journal.Detach();
      data.CloseFile();
    }
    ASSERT_GE(snapshots.Steps.size(), 2u) << test.Name;
    for (size_t step = 0; step < snapshots.Steps.size(); ++step) {
      const std::string where =
          std::string(test.Name) + ", crash after step " + std::to_string(step);
      testing::TTempDirectory crashed;
      WriteFiles(crashed.Path(), snapshots.Steps[step]);
      ASSERT_EQ(snapshots.Steps[step].count("Clients.jnl"), 1u) << where;
      EXPECT_EQ(TCairnTableJournal::RecoverFiles(manager, {}, crashed.File("Clients.jnl"),
                                                 {crashed.File("Clients.dat"), "", ""}, true),
                jsRolledBack)
          << where;
      EXPECT_TRUE(ReadFiles(crashed.Path()) == TFiles({{"Clients.dat", original}})) << where;
    }
    EXPECT_TRUE(ReadFiles(directory.Path()) == TFiles({{"Clients.dat", expected}})) << test.Name;
  }
}

class EncryptedTableJournal : public TableJournal {
 protected:
  bool Encrypted() const override { return true; }
};

TEST_F(EncryptedTableJournal, ACrashAtAnyStepOfAFlushLeavesTheTableAsBefore) {
  const std::vector<TFiles> steps = StepsOfChange();
  ASSERT_GE(steps.size(), 4u);
  for (size_t step = 0; step < steps.size(); ++step) {
    testing::TTempDirectory crashed;
    WriteFiles(crashed.Path(), steps[step]);
    ExpectTable(crashed.Path(), Before(), "crash after step " + std::to_string(step));
  }
  // The journal holds the bytes as the files hold them: enciphered, so no record's clear text.
  const std::string& journal = steps[0].at("Clients.jnl");
  EXPECT_EQ(journal.find("C3v0"), std::string::npos);
  EXPECT_EQ(journal.find("meals on wheels"), std::string::npos);
}

TEST_F(TableJournal, AJournalTornAtAnyByteIsDroppedAndTheTableIsAsAfterTheLastFlush) {
  const TFiles before = ReadFiles(FDirectory.Path());
  const std::vector<TFiles> steps = StepsOfChange();
  ASSERT_FALSE(steps.empty());
  // Step 0: the journal is whole and no table byte has changed yet.
  const std::string journal = steps[0].at("Clients.jnl");
  TFiles torn = steps[0];
  torn.erase("Clients.jnl");
  ASSERT_EQ(torn, before);
  testing::TTempDirectory crashed;
  int32_t failures = 0;
  // One workstation for every cut: each open of the table looks for its journal anew.
  TFaultWorkstation station(crashed.Path());
  // Every byte through the header, the size records and the first old bytes; past them every
  // 61st, which still cuts each record at some byte of its own.
  size_t cuts = 0;
  for (size_t cut = 0; cut < journal.size() && failures < 5; cut += cut < 1536 ? 1 : 61) {
    ++cuts;
    torn["Clients.jnl"] = journal.substr(0, cut);
    WriteFiles(crashed.Path(), torn);
    try {
      auto cursor = station.Open();
      const TClientsState state = testing::ReadClients(*cursor, 0);
      cursor->CloseCursor();
      if (state.Versions != Before() || state.Torn != 0 ||
          std::filesystem::exists(crashed.Path() + "Clients.jnl")) {
        ADD_FAILURE() << "cut at " << cut << " of " << journal.size();
        ++failures;
      }
    } catch (const ECairnEngineError& e) {
      ADD_FAILURE() << "cut at " << cut << ": " << e.what();
      ++failures;
    }
  }
  // The files of the last cut verify as well (each cut starts from the same files).
  ExpectTable(crashed.Path(), Before(), "torn journal");
  std::printf("journal of %zu bytes cut at %zu places\n", journal.size(), cuts);
}

// The inode of a file, 0 when there is none.
ino_t InodeOf(const std::string& Name) {
  struct stat info {};
  return ::stat(Name.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Every open keeps its journal's file between flushes, marked empty, and writes a later flush's
// journal over it; an exclusive open also takes the old bytes of a later flush from what the
// earlier ones wrote. A crash at any step of such a later flush (its journal written over one of
// an earlier flush) leaves the table as after the flush before it, synced or not; so does a crash
// between two flushes.
TEST_F(TableJournal, ACrashInALaterFlushWrittenOverAKeptJournalLeavesTheTableAsAfterTheOneBefore) {
  std::map<int32_t, int32_t> beforeLast = {{1, 0}, {2, 0}, {3, 2}, {5, 0}, {6, 0}, {100, 1}};
  std::map<int32_t, int32_t> afterLast = beforeLast;
  afterLast[3] = 3;
  for (const bool exclusive : {true, false})
  for (const bool synced : {true, false}) {
    const std::string mode =
        std::string(exclusive ? "exclusive, " : "shared, ") + (synced ? "synced" : "unsynced");
    testing::TTempDirectory directory;
    WriteFiles(directory.Path(), ReadFiles(FDirectory.Path()));
    TSnapshots snapshots{directory.Path(), {}};
    TFiles between;
    ino_t keptFile = 0;
    {
      TFaultWorkstation station(directory.Path(), synced);
      auto cursor = station.Open("Clients", exclusive);
      Change(station, *cursor);
      station.Database().StartTransaction();
      testing::ModifyClient(*cursor, 3, 2);
      station.Database().CommitTransaction(true, true);
      between = ReadFiles(directory.Path());
      keptFile = InodeOf(directory.Path() + "Clients.jnl");
      Snapshots = &snapshots;
      TCairnTableJournal::SetStepHook(&TakeSnapshot);
      station.Database().StartTransaction();
      testing::ModifyClient(*cursor, 3, 3);
      station.Database().CommitTransaction(true, true);
      TCairnTableJournal::SetStepHook(nullptr);
      Snapshots = nullptr;
      EXPECT_EQ(InodeOf(directory.Path() + "Clients.jnl"), keptFile)
          << mode << ": the later flush wrote its journal into the same file";
    }
    ASSERT_GE(snapshots.Steps.size(), 3u) << mode;
    ASSERT_EQ(between.count("Clients.jnl"), 1u) << mode << ": the journal's file is kept";
    // The earlier journal's last record is still there behind the later journal's own, which
    // an exclusive open's (its old bytes taken from memory, fewer) does not reach.
    const std::string& earlier = between.at("Clients.jnl");
    const std::string& later = snapshots.Steps[0].at("Clients.jnl");
    ASSERT_GE(earlier.size(), 16u) << mode;
    EXPECT_GE(later.size(), earlier.size()) << mode << ": the later journal lies over the earlier";
    if (exclusive) {
      EXPECT_TRUE(later.size() >= earlier.size() &&
                  later.compare(earlier.size() - 16, 16, earlier, earlier.size() - 16, 16) == 0)
          << mode << ": the later journal lies over the earlier one";
    }
    {
      testing::TTempDirectory crashed;
      WriteFiles(crashed.Path(), between);
      ExpectTable(crashed.Path(), beforeLast, mode + ", crash between the flushes");
    }
    for (size_t step = 0; step < snapshots.Steps.size(); ++step) {
      testing::TTempDirectory crashed;
      WriteFiles(crashed.Path(), snapshots.Steps[step]);
      ExpectTable(crashed.Path(), beforeLast, mode + ", crash after step " + std::to_string(step));
    }
    ExpectTable(directory.Path(), afterLast, mode + ", after the flushes");
  }
}

// A table journal of version 1, as the engine before this one wrote it: the mark "CairnJnl", the
// version, an identity, the name of a database journal (length and bytes), then a zlib CRC-32 of
// all that seeded with the identity's eight bytes. Each record: its kind (1: a file's old size in
// the position; 2: old bytes at the position), the file's role, two spare bytes, the position,
// the length, the bytes, and the CRC-32 of the record seeded the same way. Numbers little-endian.
class TVersion1Journal {
 public:
  TVersion1Journal(uint64_t Identity, const std::string& DatabaseJournal, bool Crc32c = false)
      : FIdentity(Identity), FCrc32c(Crc32c) {
    const std::string mark = "CairnJnl";
    FBytes.assign(mark.begin(), mark.end());
    Put(1, 4);
    Put(Identity, 8);
    Put(DatabaseJournal.size(), 4);
    FBytes.insert(FBytes.end(), DatabaseJournal.begin(), DatabaseJournal.end());
    Put(Checksum(FBytes), 4);
  }
  void OldSize(uint8_t Role, uint64_t Size) { Record(1, Role, Size, ""); }
  void OldBytes(uint8_t Role, uint64_t Position, const std::string& Bytes) {
    Record(2, Role, Position, Bytes);
  }
  std::string Bytes() const { return std::string(FBytes.begin(), FBytes.end()); }

 private:
  void Put(uint64_t Value, int Count) {
    for (int i = 0; i < Count; ++i) FBytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
  uint32_t Checksum(const std::vector<uint8_t>& Covered) const {
    uint8_t seed[8];
    for (int i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(FIdentity >> (8 * i));
    if (FCrc32c) {
      std::vector<uint8_t> all(seed, seed + 8);
      all.insert(all.end(), Covered.begin(), Covered.end());
      return Crc32c(all);
    }
    const uLong crc = crc32(crc32(0L, seed, 8), Covered.data(), static_cast<uInt>(Covered.size()));
    return static_cast<uint32_t>(crc);
  }
  void Record(uint8_t Kind, uint8_t Role, uint64_t Position, const std::string& Bytes) {
    std::vector<uint8_t> record = {Kind, Role, 0, 0};
    for (int i = 0; i < 8; ++i) record.push_back(static_cast<uint8_t>(Position >> (8 * i)));
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(Bytes.size() >> (8 * i)));
    record.insert(record.end(), Bytes.begin(), Bytes.end());
    FBytes.insert(FBytes.end(), record.begin(), record.end());
    Put(Checksum(record), 4);
  }
  uint64_t FIdentity;
  bool FCrc32c;
  std::vector<uint8_t> FBytes;
};

// The files after a flush, with a version-1 journal holding what the flush overwrote: rolled back
// when the journal is whole and its commit did not go through; dropped, the files as they are,
// when its checksums are not version 1's or its commit went through (its database journal gone).
TEST_F(TableJournal, AJournalOfTheEarlierVersionIsRolledBackOrDroppedAsItsHeaderTells) {
  const TFiles before = ReadFiles(FDirectory.Path());
  ASSERT_EQ(before.count("Clients.jnl"), 0u);
  StepsOfChange();
  const TFiles after = ReadFiles(FDirectory.Path());
  ASSERT_EQ(after.count("Clients.jnl"), 0u);
  const std::map<int32_t, int32_t> changed = {{1, 0}, {2, 0}, {3, 1}, {5, 0}, {6, 0}, {100, 1}};
  const struct {
    const char* Name;
    bool Crc32c;
    std::string DatabaseJournal;
    bool RolledBack;
  } cases[] = {
      {"whole", false, "", true},
      {"checked as version 2 is", true, "", false},
      {"of a commit that went through", false, "/nonexistent/cairn-gone.cjn", false},
  };
  for (const auto& c : cases) {
    TVersion1Journal journal(0x5EED0F00DCAFE123ull, c.DatabaseJournal, c.Crc32c);
    const char* const files[] = {"Clients.dat", "Clients.idx", "Clients.blb"};
    for (uint8_t role = 0; role < 3; ++role) {
      const std::string& old = before.at(files[role]);
      journal.OldSize(role, old.size());
      // The old bytes in runs of a few hundred, as a flush saves the blocks it overwrites.
      for (size_t at = 0; at < old.size(); at += 700)
        journal.OldBytes(role, at, old.substr(at, 700));
    }
    TFiles crashed = after;
    crashed["Clients.jnl"] = journal.Bytes();
    testing::TTempDirectory directory;
    WriteFiles(directory.Path(), crashed);
    ExpectTable(directory.Path(), c.RolledBack ? Before() : changed, c.Name);
    if (c.RolledBack) {
      // Byte for byte the files before the flush, once the open put them back (and closed).
      TFiles recovered = ReadFiles(directory.Path());
      for (const char* name : files)
        EXPECT_EQ(recovered.at(name).size(), before.at(name).size()) << c.Name << ": " << name;
    }
  }
}

// A second process dies half-way through a flush, holding the table's write lock; a session of
// this process that had the table open (and cached) reads the table as before, the journal rolled
// back the moment it takes the table's lock again.
int32_t ExitAtStep = -1;
void ExitHere(int32_t Step) {
  if (Step == ExitAtStep) ::_exit(0);
}

TEST_F(TableJournal, AnOpenSessionRollsBackTheJournalOfAWriterThatDied) {
  const size_t stepCount = StepsOfChange().size();
  ASSERT_GE(stepCount, 4u);
  for (const int32_t step : {1, static_cast<int32_t>(stepCount / 2),
                             static_cast<int32_t>(stepCount - 1)}) {
    testing::TTempDirectory shared;
    {
      TFaultWorkstation maker(shared.Path());
      maker.CreateClients();
      auto cursor = maker.Open();
      for (int32_t id = 1; id <= 6; ++id) testing::AppendClient(*cursor, id, 0);
    }
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);
      ExitAtStep = step;
      TCairnTableJournal::SetStepHook(&ExitHere);
      try {
        TFaultWorkstation station(shared.Path());
        auto cursor = station.Open();
        Change(station, *cursor);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(1);  // the flush went through: the step was never reached
    }
    ::close(go[0]);
    TFaultWorkstation reader(shared.Path());
    auto cursor = reader.Open();
    ASSERT_EQ(testing::ReadClients(*cursor, 0).Versions, Before());
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << step;
    ASSERT_TRUE(std::filesystem::exists(shared.Path() + "Clients.jnl")) << "step " << step;
    for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
      const TClientsState state = testing::ReadClients(*cursor, order);
      EXPECT_EQ(state.Torn, 0) << "step " << step;
      EXPECT_EQ(state.Versions, Before()) << "step " << step << ", order " << int(order);
    }
    EXPECT_FALSE(std::filesystem::exists(shared.Path() + "Clients.jnl")) << "step " << step;
    // And the session writes on from there.
    testing::AppendClient(*cursor, 200, 0);
    cursor->CloseCursor();
    std::map<int32_t, int32_t> expected = Before();
    expected[200] = 0;
    ExpectTable(shared.Path(), expected, "after the writer died at step " + std::to_string(step));
  }
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

// A commit over two tables whose writer dies in the second table's flush, the first table written
// whole: both tables go back, as the database journal still names them.
int32_t SecondFlushSteps = 0;
void ExitInSecondFlush(int32_t Step) {
  if (Step == 0) ++SecondFlushSteps;
  if (SecondFlushSteps == 2 && Step == 1) ::_exit(0);
}

TEST(TableJournalCommit, ACommitOverTwoTablesGoesBackWholeWhenItsWriterDiesHalfWay) {
  testing::TTempDirectory directory;
  {
    TFaultWorkstation maker(directory.Path());
    maker.CreateClients("Clients");
    maker.CreateClients("Orders");
    auto clients = maker.Open("Clients");
    auto orders = maker.Open("Orders");
    testing::AppendClient(*clients, 1, 0);
    testing::AppendClient(*orders, 1, 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TCairnTableJournal::SetStepHook(&ExitInSecondFlush);
    try {
      TFaultWorkstation station(directory.Path());
      auto clients = station.Open("Clients");
      auto orders = station.Open("Orders");
      station.Database().StartTransaction();
      testing::AppendClient(*clients, 2, 0);
      testing::ModifyClient(*clients, 1, 1);
      testing::AppendClient(*orders, 2, 0);
      testing::ModifyClient(*orders, 1, 1);
      station.Database().CommitTransaction(true, true);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The first table's flush went through, its journal kept for the commit.
  size_t journals = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
    if (entry.path().extension() == ".jnl" || entry.path().extension() == ".cjn") ++journals;
  EXPECT_EQ(journals, 3u) << "two table journals and the database journal";
  TFaultWorkstation station(directory.Path());
  for (const char* table : {"Clients", "Orders"}) {
    auto cursor = station.Open(table);
    for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
      const TClientsState state = testing::ReadClients(*cursor, order);
      EXPECT_EQ(state.Torn, 0) << table;
      EXPECT_EQ(state.Versions, (std::map<int32_t, int32_t>{{1, 0}})) << table << ", " << int(order);
    }
  }
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
    if (entry.path().extension() == ".jnl" || entry.path().extension() == ".cjn") ++left;
  EXPECT_EQ(left, 0u) << "journals left once both tables were opened";
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

// ---- Commits over two tables that reuse their journals' files

using TFolder = std::map<std::string, std::string>;

// Every file of a directory but its lock file, name -> bytes.
TFolder ReadFolder(const std::string& Directory) {
  TFolder files;
  for (const auto& entry : std::filesystem::directory_iterator(Directory)) {
    if (!entry.is_regular_file() || entry.path().filename() == "cairn.lck") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

void WriteFolder(const std::string& Directory, const TFolder& Files) {
  for (const auto& [name, bytes] : Files) {
    std::ofstream out(Directory + name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
}

// The journals in a directory: table journals and database journals.
std::vector<std::string> JournalsIn(const std::string& Directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Directory))
    if (entry.path().extension() == ".jnl" || entry.path().extension() == ".cjn")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The copies a step hook takes of a directory, each with its step.
struct TFolderSteps {
  std::string Directory;
  std::vector<std::pair<int32_t, TFolder>> Steps;
};
TFolderSteps* FolderSteps = nullptr;
void TakeFolderSnapshot(int32_t Step) {
  FolderSteps->Steps.emplace_back(Step, ReadFolder(FolderSteps->Directory));
}

const char* const BothTables[] = {"Clients", "Orders"};

// One commit over both tables: client and order ID get Version, and NewID is added to both.
void CommitBoth(TFaultWorkstation& Station, std::array<std::unique_ptr<TCairnCursor>, 2>& Cursors,
                int32_t ID, int32_t Version, int32_t NewID) {
  Station.Database().StartTransaction();
  for (auto& cursor : Cursors) {
    testing::ModifyClient(*cursor, ID, Version);
    testing::AppendClient(*cursor, NewID, 0);
  }
  Station.Database().CommitTransaction(true, true);
}

std::array<std::unique_ptr<TCairnCursor>, 2> OpenBoth(TFaultWorkstation& Station) {
  return {Station.Open(BothTables[0]), Station.Open(BothTables[1])};
}

// Opens both tables of Directory afresh: each shows Expected in every order, no torn record, and
// verifies clean; no table journal is left once both are open.
void ExpectBoth(const std::string& Directory, const std::map<int32_t, int32_t>& Expected,
                const std::string& Where) {
  {
    TFaultWorkstation station(Directory);
    std::vector<std::map<int32_t, int32_t>> found;
    if (!testing::ReadTables(station, BothTables, Where, found)) return;
    for (size_t table = 0; table < found.size(); ++table)
      EXPECT_EQ(found[table], Expected) << Where << ", " << BothTables[table];
    for (const char* table : BothTables)
      EXPECT_FALSE(std::filesystem::exists(Directory + table + ".jnl")) << Where << ", " << table;
  }
  testing::VerifyTables(Directory, BothTables, Where);
}

class TwoTableCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    TFaultWorkstation maker(FDirectory.Path());
    for (const char* table : BothTables) {
      maker.CreateClients(table);
      auto cursor = maker.Open(table);
      for (int32_t id = 1; id <= 3; ++id) testing::AppendClient(*cursor, id, 0);
    }
  }
  testing::TTempDirectory FDirectory;
};

// The journals' files are made by the first commit and written over by every later one, a commit
// over one table or over both: no later commit makes or removes a file (the directory does not
// change), and with the tables closed none is left.
TEST_F(TwoTableCommit, ALaterCommitMakesAndRemovesNoFile) {
  const std::string directory = FDirectory.Path();
  auto inodes = [&] {
    std::map<std::string, ino_t> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      found[entry.path().filename().string()] = InodeOf(entry.path().string());
    return found;
  };
  auto changed = [&] {
    struct stat info {};
    ::stat(directory.c_str(), &info);
    return std::pair(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  };
  {
    TFaultWorkstation station(directory);
    auto cursors = OpenBoth(station);
    CommitBoth(station, cursors, 1, 1, 10);
    const auto before = inodes();
    const auto when = changed();
    EXPECT_EQ(JournalsIn(directory).size(), 3u) << ::testing::PrintToString(JournalsIn(directory));
    for (int32_t round = 2; round <= 5; ++round) {
      CommitBoth(station, cursors, 1, round, 10 + round);
      station.Database().StartTransaction();
      testing::ModifyClient(*cursors[0], 2, round);
      station.Database().CommitTransaction(true, true);
    }
    EXPECT_EQ(inodes(), before);
    EXPECT_EQ(changed(), when) << "the directory changed";
  }
  EXPECT_TRUE(JournalsIn(directory).empty()) << ::testing::PrintToString(JournalsIn(directory));
}

// Each file a later commit writes waits for the disk once, and the journal whose cleared header
// decides it (a table's own, or the database journal of a commit over both tables) twice: for
// its records and for its cleared header. Each table's data, index and BLOB files are written.
TEST_F(TwoTableCommit, ALaterCommitSyncsEachFileOnceAndTheDecidingJournalTwice) {
  TFaultWorkstation station(FDirectory.Path());
  auto cursors = OpenBoth(station);
  CommitBoth(station, cursors, 1, 1, 10);
  {
    testing::TIOFaultPlan syncs({foFlush}, 0, {});
    CommitBoth(station, cursors, 2, 1, 11);
    EXPECT_EQ(syncs.Calls(), 2 * 3 + 2 + 2) << "over both tables";
  }
  {
    testing::TIOFaultPlan syncs({foFlush}, 0, {});
    station.Database().StartTransaction();
    testing::ModifyClient(*cursors[0], 3, 1);
    station.Database().CommitTransaction(true, true);
    EXPECT_EQ(syncs.Calls(), 3 + 2) << "over one table";
  }
}

// A crash at any step of a commit over both tables whose journals' files an earlier commit left
// (the database journal written over, each table's journal written over, the writes in place,
// the database journal cleared) leaves both tables as before the commit until its database
// journal is cleared, and both as after it from there on, its table journals whole or not. So
// does a power cut that loses the table journals' cleared headers and finds the database journal
// holding the next commit. The next commit over several tables in the directory removes the
// database journal a crash between two commits left.
TEST_F(TwoTableCommit, ACrashAtAnyStepOfALaterCommitLeavesBothTablesAsBeforeOrBothAsAfter) {
  const std::map<int32_t, int32_t> before = {{1, 1}, {2, 0}, {3, 0}, {10, 0}};
  const std::map<int32_t, int32_t> after = {{1, 1}, {2, 1}, {3, 0}, {10, 0}, {11, 0}};
  for (const bool synced : {true, false}) {
    const std::string mode = synced ? "synced" : "unsynced";
    testing::TTempDirectory directory;
    WriteFolder(directory.Path(), ReadFolder(FDirectory.Path()));
    TFolderSteps steps{directory.Path(), {}};
    TFolderSteps next{directory.Path(), {}};
    TFolder between;
    {
      TFaultWorkstation station(directory.Path(), synced);
      auto cursors = OpenBoth(station);
      CommitBoth(station, cursors, 1, 1, 10);
      between = ReadFolder(directory.Path());
      TCairnTableJournal::SetStepHook(&TakeFolderSnapshot);
      FolderSteps = &steps;
      CommitBoth(station, cursors, 2, 1, 11);
      FolderSteps = &next;
      CommitBoth(station, cursors, 3, 1, 12);
      TCairnTableJournal::SetStepHook(nullptr);
      FolderSteps = nullptr;
    }
    ExpectBoth(directory.Path(), {{1, 1}, {2, 1}, {3, 1}, {10, 0}, {11, 0}, {12, 0}},
               mode + ", after the commits");
    bool stands = false;
    std::set<int32_t> seen;
    for (const auto& [step, files] : steps.Steps) {
      seen.insert(step);
      if (step == -2) stands = true;
      testing::TTempDirectory crashed;
      WriteFolder(crashed.Path(), files);
      ExpectBoth(crashed.Path(), stands ? after : before,
                 mode + ", crash after step " + std::to_string(step));
    }
    EXPECT_TRUE(seen.count(-1) && seen.count(-2) && seen.count(0) && seen.count(1)) << mode;
    // The tables as the commit left them, their journals whole (their cleared headers lost), the
    // database journal holding the next commit.
    ASSERT_FALSE(steps.Steps.empty() || next.Steps.empty());
    TFolder lost = steps.Steps.back().second;
    ASSERT_EQ(next.Steps.front().first, -1) << mode;
    for (const auto& [name, bytes] : next.Steps.front().second)
      if (name.ends_with(".cjn")) lost[name] = bytes;
    {
      testing::TTempDirectory crashed;
      WriteFolder(crashed.Path(), lost);
      ExpectBoth(crashed.Path(), after, mode + ", power cut after the commit");
    }
    // A crash between two commits leaves the database journal's file, holding none: it goes with
    // the next commit over several tables in the directory.
    {
      testing::TTempDirectory crashed;
      WriteFolder(crashed.Path(), between);
      ExpectBoth(crashed.Path(), before, mode + ", crash between the commits");
      EXPECT_EQ(JournalsIn(crashed.Path()).size(), 1u)
          << mode << ": " << ::testing::PrintToString(JournalsIn(crashed.Path()));
      {
        TFaultWorkstation station(crashed.Path());
        auto cursors = OpenBoth(station);
        CommitBoth(station, cursors, 3, 2, 20);
        EXPECT_EQ(JournalsIn(crashed.Path()).size(), 3u)
            << mode << ": " << ::testing::PrintToString(JournalsIn(crashed.Path()));
      }
      EXPECT_TRUE(JournalsIn(crashed.Path()).empty())
          << mode << ": " << ::testing::PrintToString(JournalsIn(crashed.Path()));
    }
  }
}

}  // namespace
}  // namespace cairn
