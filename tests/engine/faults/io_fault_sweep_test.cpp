// A failing disk under every write path of a shared table: each write, sync, rename and create
// an append, a modify, a delete and a transaction's commit make is failed in turn (the disk full,
// a write stopping half-way, a sync refused). After each failure the error must have reached the
// caller, the changes reported done before must be in the files, no record may be torn (each
// shows its whole old or its whole new image, in physical order and along both indexes) and the
// table must open again, verify clean and, once that open recovered what the failure left, lie
// in its directory with nothing but its own files. Optimise, restructure and restore are swept
// the same way, a disk that stays full included: each leaves the table as it was or as asked,
// and one that reports no failure has done its work. A later commit over two tables, which
// reuses the journals' files, leaves both as before it or both as after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/statement_manager.h"
#include "tests/engine/faults/fault_table_helpers.h"
#include "tests/engine/storage/io_fault_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TClientsState;
using testing::TFaultWorkstation;
using testing::TIOFaultPlan;

struct TWritePath {
  const char* Name;
  std::function<void(TFaultWorkstation&, TCairnCursor&)> Run;
  // Versions when the write went through; an ID missing from both maps is gone.
  std::map<int32_t, int32_t> After;
  // Made before the disk may fail, and the versions the table then holds (empty: Base()).
  std::function<void(TFaultWorkstation&, TCairnCursor&)> Prepare = {};
  std::map<int32_t, int32_t> Before = {};
  // For a maintenance call that reported no failure: whether the reopened table shows what was
  // asked (empty: nothing to tell, as after an optimise, whose table holds the same records;
  // one that kept no backup has still done its work).
  std::function<bool(TCairnCursor&)> Done = {};
  // A transaction: its changes are in the table all together or not at all.
  bool Whole = false;
};

// A maintenance call that answers a failure with false rather than an error.
struct TReportedFailure {};
constexpr uint16_t ReportedAsFalse = 1;

// The ways the disk fails, each call of the kinds in turn.
struct TFaultKind {
  const char* Name;
  std::initializer_list<TOSFileOperation> Kinds;
  TOSFileFault Fault;
  // Every later call fails too, taking back what was written included.
  bool Persistent = false;
};
const TFaultKind FaultKinds[] = {
    {"disk full", {foWrite, foFlush, foRename, foCreate}, {ENOSPC, false}},
    {"short write", {foWrite}, {0, true}},
    {"refused sync", {foFlush}, {EIO, false}},
    {"disk staying full", {foWrite, foFlush, foRename, foCreate}, {ENOSPC, false}, true},
};

constexpr int32_t LargeCommitClients = 80;
// The database directory's lock file, which stays while the database is in use.
constexpr const char* DatabaseLockFile = "cairn.lck";

std::map<int32_t, int32_t> Base() {
  std::map<int32_t, int32_t> versions;
  for (int32_t id = 1; id <= 6; ++id) versions[id] = 0;
  versions[50] = 0;  // the change made just before the failing one
  return versions;
}

std::map<int32_t, int32_t> With(std::map<int32_t, int32_t> Versions,
                                std::initializer_list<std::pair<int32_t, int32_t>> Changes) {
  for (const auto& [id, version] : Changes) {
    if (version < 0)
      Versions.erase(id);
    else
      Versions[id] = version;
  }
  return Versions;
}

const std::vector<TWritePath>& WritePaths() {
  static const std::vector<TWritePath> paths = {
      {"append", [](TFaultWorkstation&, TCairnCursor& C) { testing::AppendClient(C, 100, 1); },
       With(Base(), {{100, 1}})},
      {"modify", [](TFaultWorkstation&, TCairnCursor& C) { testing::ModifyClient(C, 3, 1); },
       With(Base(), {{3, 1}})},
      {"delete", [](TFaultWorkstation&, TCairnCursor& C) { testing::DeleteClient(C, 4); },
       With(Base(), {{4, -1}})},
      {"commit",
       [](TFaultWorkstation& W, TCairnCursor& C) {
         W.Database().StartTransaction();
         try {
           testing::AppendClient(C, 101, 1);
           testing::ModifyClient(C, 2, 1);
           testing::DeleteClient(C, 5);
           W.Database().CommitTransaction(true, true);
         } catch (...) {
           if (W.Database().InTransaction()) W.Database().RollbackTransaction();
           throw;
         }
       },
       With(Base(), {{101, 1}, {2, 1}, {5, -1}}),
       {},
       {},
       {},
       true},
      // Every record changed out of its place's order: the commit writes them in one run.
      {"scattered commit",
       [](TFaultWorkstation& W, TCairnCursor& C) {
         W.Database().StartTransaction();
         try {
           for (const int32_t id : {6, 2, 4, 1, 5, 3}) testing::ModifyClient(C, id, 1);
           W.Database().CommitTransaction(true, true);
         } catch (...) {
           if (W.Database().InTransaction()) W.Database().RollbackTransaction();
           throw;
         }
       },
       With(Base(), {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}),
       {},
       {},
       {},
       true},
      // Enough memos that the commit's new BLOB blocks go to the file in runs of 64 KB and more
      // past its old end, straight from the cache rather than held for the journal.
      {"large commit",
       [](TFaultWorkstation& W, TCairnCursor& C) {
         W.Database().StartTransaction();
         try {
           for (int32_t id = 200; id < 200 + LargeCommitClients; ++id)
             testing::AppendClient(C, id, 1);
           testing::ModifyClient(C, 2, 1);
           W.Database().CommitTransaction(true, true);
         } catch (...) {
           if (W.Database().InTransaction()) W.Database().RollbackTransaction();
           throw;
         }
       },
       [] {
         std::map<int32_t, int32_t> after = With(Base(), {{2, 1}});
         for (int32_t id = 200; id < 200 + LargeCommitClients; ++id) after[id] = 1;
         return after;
       }(),
       {},
       {},
       {},
       true},
  };
  return paths;
}

class IOFaultSweep : public ::testing::Test {
 protected:
  IOFaultSweep() {
    {
      TFaultWorkstation maker(FDirectory.Path());
      maker.CreateClients();
      auto cursor = maker.Open();
      for (int32_t id = 1; id <= 6; ++id) testing::AppendClient(*cursor, id, 0);
    }
    for (const char* extension : {".dat", ".idx", ".blb"}) FSnapshot[extension] = Read(extension);
  }

  std::string Read(const std::string& Extension) const {
    std::ifstream in(FDirectory.File("Clients" + Extension), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Restore() const {
    // Whatever a failed run left behind (a journal, new files of a swap) belongs to the files
    // being replaced; the restore's backup is made anew by each run that needs it.
    for (const std::string& name : FileNames())
      if (name != DatabaseLockFile) std::filesystem::remove(FDirectory.File(name));
    for (const auto& [extension, bytes] : FSnapshot) {
      std::ofstream out(FDirectory.File("Clients" + extension), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
  }

  // Runs the path from the snapshot with the FailAt-th call of Kinds failing (0: none); the code
  // it raised (0 for none) and the calls made.
  uint16_t RunPath(const TWritePath& Path, std::initializer_list<TOSFileOperation> Kinds,
                   int64_t FailAt, TOSFileFault Fault, int64_t& Calls, bool Persistent = false) {
    Restore();
    TFaultWorkstation station(FDirectory.Path());
    auto cursor = station.Open("Clients", FExclusive);
    testing::AppendClient(*cursor, 50, 0);
    // An exclusive table writes what it cached when it is closed (or needs room): flushed now,
    // so that the change made before the failing one is on the disk.
    if (FExclusive) cursor->FlushBuffers(true, false, true, true, true);
    if (Path.Prepare) Path.Prepare(station, *cursor);
    uint16_t code = 0;
    {
      TIOFaultPlan plan(Kinds, FailAt, Fault, Persistent);
      try {
        Path.Run(station, *cursor);
        // An exclusive table's writes reach the files with its flush at the close.
        if (FExclusive) cursor->CloseCursor();
      } catch (const ECairnEngineError& e) {
        code = e.ErrorCode();
      } catch (const TReportedFailure&) {
        code = ReportedAsFalse;
      }
      Calls = plan.Calls();
    }
    // The disk works again; whatever the cursor still holds goes with its close.
    try {
      cursor->CloseCursor();
    } catch (const ECairnEngineError&) {
    }
    return code;
  }

  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FDirectory.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens the table afresh and checks what the files hold against the two allowed outcomes; once
  // that open has recovered, the directory holds the table's files and nothing else: its three
  // files, the backups a maintenance call keeps, the backup a restore reads and the database's
  // lock file.
  void CheckFiles(const TWritePath& Path, const std::string& Where) {
    CheckTable(Path, Where);
    static const std::set<std::string> tableFiles = {"Clients.dat", "Clients.idx", "Clients.blb",
                                                     "Clients.dbk", "Clients.ibk", "Clients.bbk",
                                                     "Clients.bak", DatabaseLockFile};
    for (const std::string& name : FileNames())
      EXPECT_EQ(tableFiles.count(name), 1u) << Where << ": " << name << " is left";
  }

  void CheckTable(const TWritePath& Path, const std::string& Where) {
    TFaultWorkstation station(FDirectory.Path());
    std::unique_ptr<TCairnCursor> cursor;
    try {
      cursor = station.Open();
    } catch (const ECairnEngineError& e) {
      ADD_FAILURE() << Where << ": the table does not open: " << e.what();
      return;
    }
    const std::map<int32_t, int32_t> before = Path.Before.empty() ? Base() : Path.Before;
    TClientsState physical;
    for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
      TClientsState state;
      try {
        state = testing::ReadClients(*cursor, order);
      } catch (const ECairnEngineError& e) {
        ADD_FAILURE() << Where << ": reading in order " << int(order) << ": " << e.what();
        return;
      }
      EXPECT_EQ(state.Torn, 0) << Where << ", order " << int(order);
      if (order == PhysicalOrderPos) {
        physical = state;
        continue;
      }
      // Every index shows exactly the records the data file holds.
      EXPECT_EQ(state.Versions, physical.Versions) << Where << ", index " << int(order);
    }
    std::map<int32_t, int32_t> ids = before;
    ids.insert(Path.After.begin(), Path.After.end());
    for (const auto& [id, unused] : ids) {
      const auto found = physical.Versions.find(id);
      const auto old = before.find(id);
      const auto changed = Path.After.find(id);
      const bool asBefore = found == physical.Versions.end()
                                ? old == before.end()
                                : old != before.end() && found->second == old->second;
      const bool asAfter = found == physical.Versions.end()
                               ? changed == Path.After.end()
                               : changed != Path.After.end() && found->second == changed->second;
      EXPECT_TRUE(asBefore || asAfter) << Where << ": client " << id;
    }
    EXPECT_EQ(physical.Versions.size(),
              static_cast<size_t>(std::count_if(
                  ids.begin(), ids.end(),
                  [&](const auto& entry) { return physical.Versions.count(entry.first) > 0; })))
        << Where << ": records nobody wrote";
    if (Path.Whole) {
      std::map<int32_t, int32_t> after = before;
      for (const auto& [id, unused] : ids) {
        const auto changed = Path.After.find(id);
        if (changed == Path.After.end())
          after.erase(id);
        else
          after[id] = changed->second;
      }
      EXPECT_TRUE(physical.Versions == before || physical.Versions == after)
          << Where << ": a transaction in part";
    }
    // Changes reported done before the failing one stay.
    EXPECT_EQ(physical.Versions.count(50), 1u) << Where;
    cursor.reset();
    std::vector<std::string> log;
    EXPECT_TRUE(station.VerifyClients(log)) << Where << ": " << ::testing::PrintToString(log);
  }

  bool IsDone(const TWritePath& Path) {
    TFaultWorkstation station(FDirectory.Path());
    auto cursor = station.Open();
    return Path.Done(*cursor);
  }

  // Fails each call of each kind in turn along every path; the fault points covered.
  // Persistent: also a disk that stays full, so that taking back what a failed flush wrote fails
  // too and only the journal left for the next opener can.
  int64_t Sweep(const std::vector<TWritePath>& Paths, bool AnyCode, bool Persistent = true) {
    int64_t points = 0;
    for (const TWritePath& path : Paths) {
      for (const TFaultKind& kind : FaultKinds) {
        if (kind.Persistent && !Persistent) continue;
        int64_t calls = 0;
        EXPECT_EQ(RunPath(path, kind.Kinds, 0, kind.Fault, calls), 0) << path.Name;
        EXPECT_GT(calls, 0) << path.Name << " makes no " << kind.Name << " call";
        CheckFiles(path, std::string(path.Name) + " without a fault");
        // Failures after which only the next open could finish or undo a swap.
        int64_t leftToOpen = 0;
        for (int64_t n = 1; n <= calls; ++n) {
          const std::string where =
              std::string(path.Name) + ", " + kind.Name + " at call " + std::to_string(n);
          int64_t made = 0;
          const uint16_t code = RunPath(path, kind.Kinds, n, kind.Fault, made, kind.Persistent);
          if (std::filesystem::exists(FDirectory.File("Clients.swj"))) ++leftToOpen;
          if (!AnyCode)
            EXPECT_EQ(code, CAIRN_WRITEERR) << where;
          else if (code == 0 && path.Done)
            EXPECT_TRUE(IsDone(path)) << where << ": a failure passed as success";
          CheckFiles(path, where);
          ++points;
        }
        std::printf("  %s, %s: %lld points, %lld left to the next open\n", path.Name, kind.Name,
                    static_cast<long long>(calls), static_cast<long long>(leftToOpen));
      }
    }
    return points;
  }

  testing::TTempDirectory FDirectory;
  std::map<std::string, std::string> FSnapshot;
  // The write paths run through an exclusive open.
  bool FExclusive = false;
};

TEST_F(IOFaultSweep, EveryFailingCallIsReportedAndLeavesWholeRecords) {
  const int64_t points = Sweep(WritePaths(), false);
  RecordProperty("FaultPoints", static_cast<int>(points));
  std::printf("fault points covered: %lld\n", static_cast<long long>(points));
}

// The same through an exclusive open, whose cache holds the writes until its flush.
TEST_F(IOFaultSweep, ExclusiveOpensReportEveryFailingCallAndLeaveWholeRecords) {
  FExclusive = true;
  const int64_t points = Sweep(WritePaths(), false);
  RecordProperty("FaultPoints", static_cast<int>(points));
  std::printf("fault points covered: %lld\n", static_cast<long long>(points));
}

// UPDATE and DELETE of a key range through SQL, each in the transaction of its own that the
// statement starts: after any failing call the table holds every row of the range old or every
// row new, and the rows outside it untouched.
std::vector<TWritePath> RangeStatementPaths(const std::string& PrivateDirectory, bool Exclusive) {
  auto run = [PrivateDirectory, Exclusive](std::string Text) {
    return [=](TFaultWorkstation& W, TCairnCursor& C) {
      // An exclusive statement opens the table itself.
      if (Exclusive) C.CloseCursor();
      W.Session().SetPrivateDirectory(PrivateDirectory);
      std::string text = Text;
      text.replace(text.find("{x}"), 3, Exclusive ? " EXCLUSIVE" : "");
      TCairnStatementManager statement(W.Database());
      statement.PrepareStatement(text);
      TCairnCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, 0, {}, {}, {}, false, plan);
      EXPECT_EQ(statement.RowsAffected(), 4);
    };
  };
  return {
      {"range update",
       run("UPDATE Clients{x} SET Name = REPLACE('v0' WITH 'v1' IN Name), "
           "Notes = REPLACE('v0;' WITH 'v1;' IN Notes) WHERE ID >= 2 AND ID <= 5"),
       With(Base(), {{2, 1}, {3, 1}, {4, 1}, {5, 1}}),
       {},
       {},
       {},
       true},
      {"range delete",
       run("DELETE FROM Clients{x} WHERE ID >= 2 AND ID <= 5"),
       With(Base(), {{2, -1}, {3, -1}, {4, -1}, {5, -1}}),
       {},
       {},
       {},
       true},
  };
}

TEST_F(IOFaultSweep, RangeUpdatesAndDeletesLeaveAllOrNoneOfTheirRows) {
  testing::TTempDirectory privateDirectory;
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const int64_t points = Sweep(RangeStatementPaths(privateDirectory.Path(), exclusive), false);
    std::printf("range statement fault points covered (%s): %lld\n",
                exclusive ? "exclusive" : "shared", static_cast<long long>(points));
  }
}

// An UPDATE of a range whose rows lie partly end to end and partly a few records apart, so that
// its commit writes them as one run over the records between them and journals neighbours
// together: a write failing anywhere in it (short included) leaves every row of the range old
// or every row new.
TEST_F(IOFaultSweep, ARangeUpdateWrittenAsOneRunLeavesAllOrNoneOfItsRows) {
  testing::TTempDirectory privateDirectory;
  constexpr int32_t first = 300;
  constexpr int32_t last = 329;
  const auto changed = [](int32_t Id) { return Id <= 305 || Id % 4 == 0; };
  std::map<int32_t, int32_t> before = Base();
  for (int32_t id = first; id <= last; ++id) before[id] = 0;
  std::map<int32_t, int32_t> after = before;
  for (int32_t id = first; id <= last; ++id)
    if (changed(id)) after[id] = 1;
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    FExclusive = exclusive;
    const std::vector<TWritePath> paths = {
        {"scattered range update",
         [&](TFaultWorkstation& W, TCairnCursor& C) {
           if (exclusive) C.CloseCursor();
           W.Session().SetPrivateDirectory(privateDirectory.Path());
           TCairnStatementManager statement(W.Database());
           statement.PrepareStatement(
               std::string("UPDATE Clients") + (exclusive ? " EXCLUSIVE" : "") +
               " SET Name = REPLACE('v0' WITH 'v1' IN Name), "
               "Notes = REPLACE('v0;' WITH 'v1;' IN Notes) "
               "WHERE ID >= 300 AND ID <= 329 AND (ID <= 305 OR ID MOD 4 = 0)");
           TCairnCursor* result = nullptr;
           std::string plan;
           statement.ExecuteStatement(result, 0, {}, {}, {}, false, plan);
           EXPECT_EQ(statement.RowsAffected(), 6 + 6);
         },
         after,
         [&](TFaultWorkstation&, TCairnCursor& C) {
           for (int32_t id = first; id <= last; ++id) testing::AppendClient(C, id, 0);
           if (exclusive) C.FlushBuffers(true, false, true, true, true);
         },
         before,
         {},
         true},
    };
    const int64_t points = Sweep(paths, false);
    std::printf("scattered range fault points covered (%s): %lld\n",
                exclusive ? "exclusive" : "shared", static_cast<long long>(points));
  }
}

// Whole-table maintenance under a failing disk: an optimise, a restructure and a restore either
// go through or leave the table as it was, and a failure never passes as success.
TEST_F(IOFaultSweep, FailingMaintenanceLeavesTheTableAsItWasOrAsAsked) {
  auto exclusive = [](TCairnCursor& C) {
    C.CloseCursor();
    C.SetExclusive(true);
  };
  const std::string backup = FDirectory.File("Clients.bak");
  const std::vector<TWritePath> paths = {
      {"optimise",
       [&](TFaultWorkstation&, TCairnCursor& C) {
         exclusive(C);
         C.OptimizeTable("ByName", false, false);
       },
       Base()},
      {"alter",
       [&](TFaultWorkstation&, TCairnCursor& C) {
         std::vector<TCairnFieldDefinition> fields;
         for (int32_t field = 1; field <= 3; ++field)
           fields.push_back(*C.GetFieldDefinitionByPos(field));
         exclusive(C);
         TCairnFieldDefinition extra = fields[1];
         extra.FieldNum = 4;
         extra.FieldName = "Extra";
         extra.Length = 10;
         fields.push_back(extra);
         TCairnIndexDefinitions indexes{};
         indexes[0].KeyFields[0] = 1;
         indexes[1].IndexName = "ByName";
         indexes[1].KeyFields[0] = 2;
         C.AlterTable(TCairnTableOptions{}, {}, false, false, false, fields, 1, indexes);
       },
       Base(),
       {},
       {},
       [](TCairnCursor& C) { return C.FieldCount() == 4; }},
      {"repair",
       [&](TFaultWorkstation&, TCairnCursor& C) {
         exclusive(C);
         C.RepairTable(false, false, false, false, true);
       },
       Base()},
      {"restore",
       [&](TFaultWorkstation& W, TCairnCursor& C) {
         C.CloseCursor();
         if (!W.Database().Restore(backup, {"Clients"}, false, false)) throw TReportedFailure{};
       },
       Base(),
       [&](TFaultWorkstation& W, TCairnCursor& C) {
         C.CloseCursor();
         ASSERT_TRUE(W.Database().Backup(backup, "sweep", 0, {"Clients"}, false, false));
         C.OpenCursor();
         testing::AppendClient(C, 60, 0);
         testing::ModifyClient(C, 2, 3);
       },
       With(Base(), {{60, 0}, {2, 3}}),
       [](TCairnCursor& C) {
         const TClientsState state = testing::ReadClients(C, 0);
         return state.Versions.count(60) == 0 && state.Versions.at(2) == 0;
       }},
  };
  // A disk that stays full too: where even putting the old files back fails, the next open
  // finishes or undoes the swap from its journal.
  const int64_t points = Sweep(paths, true);
  RecordProperty("FaultPoints", static_cast<int>(points));
  std::printf("maintenance fault points covered: %lld\n", static_cast<long long>(points));
}

// A commit over two tables that reuses the journals' files an earlier commit of the session
// left (the tables' journals and the database journal): each call of it failed in turn, a disk
// that stays full included, leaves both tables as before the commit or both as after it, whole
// records in every order, and once both opened again nothing in the directory but their files.
TEST(IOFaultSweepTwoTables, ALaterCommitOverTwoTablesLeavesBothAsBeforeOrBothAsAfter) {
  const char* const tables[] = {"Clients", "Orders"};
  testing::TTempDirectory directory;
  {
    TFaultWorkstation maker(directory.Path());
    for (const char* table : tables) {
      maker.CreateClients(table);
      auto cursor = maker.Open(table);
      for (int32_t id = 1; id <= 6; ++id) testing::AppendClient(*cursor, id, 0);
    }
  }
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    snapshot[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  const auto restore = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
      std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : snapshot) {
      std::ofstream out(directory.File(name), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
  };
  // Both tables: client 1 at version 1 (the earlier commit), 50 added; then the commit under
  // test: client 2 at version 1, 101 added, 5 deleted.
  const std::map<int32_t, int32_t> before = With(Base(), {{1, 1}});
  const std::map<int32_t, int32_t> after = With(before, {{2, 1}, {101, 1}, {5, -1}});
  const auto run = [&](std::initializer_list<TOSFileOperation> Kinds, int64_t FailAt,
                       TOSFileFault Fault, bool Persistent, int64_t& Calls) {
    restore();
    TFaultWorkstation station(directory.Path());
    std::vector<std::unique_ptr<TCairnCursor>> cursors;
    for (const char* table : tables) cursors.push_back(station.Open(table));
    station.Database().StartTransaction();
    for (auto& cursor : cursors) {
      testing::ModifyClient(*cursor, 1, 1);
      testing::AppendClient(*cursor, 50, 0);
    }
    station.Database().CommitTransaction(true, true);
    uint16_t code = 0;
    {
      TIOFaultPlan plan(Kinds, FailAt, Fault, Persistent);
      try {
        station.Database().StartTransaction();
        for (auto& cursor : cursors) {
          testing::ModifyClient(*cursor, 2, 1);
          testing::AppendClient(*cursor, 101, 1);
          testing::DeleteClient(*cursor, 5);
        }
        station.Database().CommitTransaction(true, true);
      } catch (const ECairnEngineError& e) {
        code = e.ErrorCode();
        if (station.Database().InTransaction()) station.Database().RollbackTransaction();
      }
      Calls = plan.Calls();
    }
    return code;
  };
  // Stands: the commit was reported done (a failure past its point of no return, in clearing a
  // table journal's header, is no failure of the commit).
  const auto check = [&](const std::string& Where, bool Stands) {
    {
      TFaultWorkstation station(directory.Path());
      std::vector<std::map<int32_t, int32_t>> found;
      if (!testing::ReadTables(station, tables, Where, found)) return;
      EXPECT_TRUE(found[0] == found[1] && (found[0] == after || (!Stands && found[0] == before)))
          << Where << ": " << ::testing::PrintToString(found);
      for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension == ".dat" || extension == ".idx" || extension == ".blb" ||
                    entry.path().filename() == DatabaseLockFile)
            << Where << ": " << entry.path().filename() << " is left";
      }
    }
    testing::VerifyTables(directory.Path(), tables, Where);
  };
  int64_t points = 0;
  for (const TFaultKind& kind : FaultKinds) {
    int64_t calls = 0;
    EXPECT_EQ(run(kind.Kinds, 0, kind.Fault, false, calls), 0) << kind.Name;
    EXPECT_GT(calls, 0) << kind.Name;
    check(std::string(kind.Name) + " without a fault", true);
    for (int64_t n = 1; n <= calls; ++n) {
      const std::string where = std::string(kind.Name) + " at call " + std::to_string(n);
      int64_t made = 0;
      const uint16_t code = run(kind.Kinds, n, kind.Fault, kind.Persistent, made);
      EXPECT_TRUE(code == CAIRN_WRITEERR || code == 0) << where << ": " << code;
      check(where, code == 0);
      ++points;
    }
  }
  std::printf("two-table commit fault points covered: %lld\n", static_cast<long long>(points));
}

}  // namespace
}  // namespace cairn
