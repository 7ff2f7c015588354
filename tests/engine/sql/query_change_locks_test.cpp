// UPDATE and DELETE on a shared table against another session's edit: a record it holds inside
// the statement's rows fails the statement (the record-lock error, no row changed), one outside
// them leaves the statement its rows, and the statement leaves no lock of its own behind either
// way, also while it stays prepared.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/support/scope_exit.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

class ChangeLocksTest : public SQLStatementTest {
 protected:
  ChangeLocksTest() {
    Session->FLockRetries = 1;
    Session->FLockWait = 1;
    // Caches far smaller than the table, so that the statements' reads miss and take the read
    // lock as they go.
    GetEngineManager().SetMaxDataBufferSize(4096);
    GetEngineManager().SetMaxIndexBufferSize(8192);
    std::vector<std::vector<std::string>> Rows;
    for (int32_t ID = 1; ID <= ClientCount; ++ID)
      Rows.push_back({std::to_string(ID), "N" + std::to_string(ID), "C", std::to_string(ID)});
    Insert("Clients", Rows);
    Other = std::make_unique<TCairnSessionManager>(InitializedEngine());
    Other->SetPrivateDirectory(OtherPrivate.Path());
    Other->FLockRetries = 1;
    Other->FLockWait = 1;
    OtherDatabase = Other->OpenDatabase("Data", Directory.Path());
    OtherCursor = std::make_unique<TCairnCursor>(*OtherDatabase);
    OtherCursor->SetTableName("Clients");
    OtherCursor->OpenCursor();
  }
  ~ChangeLocksTest() override {
    GetEngineManager().SetMaxDataBufferSize(DataBufferSize);
    GetEngineManager().SetMaxIndexBufferSize(IndexBufferSize);
    OtherCursor->CloseCursor();
    OtherCursor.reset();
    Other->CloseDatabase(OtherDatabase);
  }

  // The other session's edit of the client with this ID, which locks its record.
  void OtherLocks(int32_t ID) {
    std::vector<uint8_t> Record(OtherCursor->RecordSize());
    OtherCursor->SetToBegin();
    while (OtherCursor->GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      bool Blank = true;
      OtherCursor->GetField(1, Record, Value, Blank);
      if (GetI32LE(Value, 0) != ID) continue;
      // An edit started there, as a window of the other session holds it.
      OtherCursor->GetCurrentRecord(Record, true);
      return;
    }
    ADD_FAILURE() << "no client " << ID;
  }

  // The statement of the case prepared and executed over the clients Low to High.
  void RunOver(const char* Text, int32_t Low, int32_t High) {
    Prepare(Text);
    Execute({std::to_string(Low), std::to_string(High)});
  }

  // A statement of its own on Where (not the one the case keeps prepared), executed once: its
  // rows, none for a change.
  std::vector<std::vector<std::string>> RunApart(TCairnDatabaseManager& Where,
                                                 const std::string& Text) {
    TCairnStatementManager Apart(Where);
    Apart.PrepareStatement(Text);
    TCairnCursor* Result = nullptr;
    std::string NoPlan;
    Apart.ExecuteStatement(Result, 0, {}, {}, {}, false, NoPlan);
    return Result ? Rows(*Result) : std::vector<std::vector<std::string>>{};
  }

  // ID -> Amount of every client, read afresh.
  std::map<int32_t, std::string> Amounts() {
    std::map<int32_t, std::string> Result;
    for (const auto& Row : Run("SELECT ID, Amount FROM Clients")) Result[std::stoi(Row[0])] = Row[1];
    return Result;
  }

  // Neither session keeps a lock on the table: each can take the table lock in turn.
  void ExpectNoLocksLeft() {
    TCairnCursor Mine(*Database);
    Mine.SetTableName("Clients");
    Mine.OpenCursor();
    Mine.LockTable();
    Mine.UnlockTable();
    Mine.CloseCursor();
    OtherCursor->LockTable();
    OtherCursor->UnlockTable();
    // A write of the other session's: a read lock this one kept would hold off its write lock.
    std::vector<uint8_t> Record(OtherCursor->RecordSize());
    OtherCursor->SetToBegin();
    ASSERT_EQ(OtherCursor->GetNextRecord(Record), 0);
    OtherCursor->GetCurrentRecord(Record, true);
    OtherCursor->ModifyRecord(Record);
  }

  // The other session's write of the client with this ID: deleted (NewID < 0) or given NewID,
  // as a window makes it (the record locked, changed and written). False when there is none.
  bool OtherWrites(int32_t ID, int32_t NewID) {
    std::vector<uint8_t> Record(OtherCursor->RecordSize());
    OtherCursor->SetToBegin();
    while (OtherCursor->GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      bool Blank = true;
      OtherCursor->GetField(1, Record, Value, Blank);
      if (GetI32LE(Value, 0) != ID) continue;
      if (NewID < 0) {
        OtherCursor->DeleteRecord(Record);
      } else {
        OtherCursor->GetCurrentRecord(Record, true);
        PutU32LE(Value, 0, uint32_t(NewID));
        OtherCursor->PutField(1, Record, std::span<const uint8_t>(Value));
        OtherCursor->ModifyRecord(Record);
      }
      return true;
    }
    return false;
  }

  static constexpr int32_t ClientCount = 3000;
  const uint32_t DataBufferSize = GetEngineManager().MaxDataBufferSize();
  const uint32_t IndexBufferSize = GetEngineManager().MaxIndexBufferSize();
  TTempDirectory OtherPrivate;
  std::unique_ptr<TCairnSessionManager> Other;
  TCairnDatabaseManager* OtherDatabase = nullptr;
  std::unique_ptr<TCairnCursor> OtherCursor;
};

struct TChangeCase {
  const char* Statement;  // over the clients of two parameters, Low to High
  // What the statement makes of a client's Amount; "-" for a deleted row.
  const char* Changed;
};

const TChangeCase ChangeCases[] = {
    {"UPDATE Clients SET Amount = 0 WHERE ID >= ? AND ID <= ?", "0"},
    {"DELETE FROM Clients WHERE ID >= ? AND ID <= ?", "-"},
};

void Apply(const TChangeCase& Case, int32_t Low, int32_t High,
           std::map<int32_t, std::string>& Amounts) {
  for (int32_t ID = Low; ID <= High; ++ID) {
    if (std::string(Case.Changed) == "-")
      Amounts.erase(ID);
    else
      Amounts[ID] = Case.Changed;
  }
}

}  // namespace

// A SELECT stopped through its progress event in the middle of its rows holds no lock on its
// tables, runs whole when executed again, and leaves no result table in the private directory:
// none at all while its result fits in memory, and none once the statement goes when its result
// outgrew the engine's result memory and went to disk; joins, UNION, DISTINCT, IN, GROUP BY and
// a count of joined rows alike.
TEST_F(ChangeLocksTest, ASelectStoppedMidResultLeavesNoLockAndNoResultTable) {
  const char* const Texts[] = {
      "SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.ID",
      "SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.Amount = A.ID + 1",
      "SELECT ID FROM Clients WHERE ID < 2000 UNION SELECT ID FROM Clients WHERE ID > 1000",
      "SELECT DISTINCT Amount MOD 97 FROM Clients",
      "SELECT ID FROM Clients WHERE ID IN (SELECT Amount + 1 FROM Clients WHERE Amount < 2000)",
      "SELECT Amount MOD 10, COUNT(*) FROM Clients GROUP BY 1",
      "SELECT COUNT(*) FROM Clients A, Clients B WHERE B.Amount = A.ID",
  };
  TCairnEngineManager& Engine = GetEngineManager();
  const int64_t Limit = Engine.ResultMemoryLimit();
  TScopeExit RestoreLimit([&] { Engine.SetResultMemoryLimit(Limit); });
  for (const bool Spills : {false, true}) {
    Engine.SetResultMemoryLimit(Spills ? 0 : Limit);
    for (const char* Text : Texts) {
      SCOPED_TRACE(std::string(Text) + (Spills ? " (on disk)" : " (in memory)"));
      Prepare(Text);
      int32_t Reports = 0;
      Statement->SetOnAbortProgress([&](uint16_t, bool& Abort) { Abort = ++Reports >= 2; });
      Execute();
      EXPECT_FALSE(Finished);
      EXPECT_EQ(Reports, 2);
      ExpectNoLocksLeft();
      Statement->SetOnAbortProgress(nullptr);
      const std::vector<std::vector<std::string>> Whole = Execute();
      EXPECT_TRUE(Finished);
      EXPECT_FALSE(Whole.empty());
      EXPECT_EQ(PrivateFiles().empty(), !Spills);
      Statement.reset();
      EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
      EXPECT_EQ(Engine.ResultMemoryInUse(), 0);
    }
  }
}

TEST_F(ChangeLocksTest, ARecordHeldByAnotherSessionFailsTheStatementAndChangesNothing) {
  for (const TChangeCase& Case : ChangeCases) {
    SCOPED_TRACE(Case.Statement);
    const std::map<int32_t, std::string> Before = Amounts();
    OtherLocks(25);
    const TSQLFailure Failure = FailureOf([&] { RunOver(Case.Statement, 11, 40); });
    EXPECT_EQ(Failure.Code, CAIRN_RECLOCKFAILED);
    // The other session still holds its record, and this one nothing: the other's table lock
    // is refused only for its own record lock.
    EXPECT_EQ(FailureOf([&] { OtherCursor->LockTable(); }).Code, CAIRN_LOCKED);
    OtherCursor->CancelRecord();
    ExpectNoLocksLeft();
    EXPECT_EQ(Amounts(), Before) << "the statement's own transaction is rolled back";
  }
}

TEST_F(ChangeLocksTest, ARecordHeldOutsideTheRowsLeavesTheStatementItsRows) {
  for (const TChangeCase& Case : ChangeCases) {
    SCOPED_TRACE(Case.Statement);
    std::map<int32_t, std::string> Want = Amounts();
    OtherLocks(50);
    RunOver(Case.Statement, 11, 40);
    EXPECT_EQ(Statement->RowsAffected(), 30);
    OtherCursor->CancelRecord();
    // Checked while the statement is still prepared: closing it would drop any lock it kept.
    ExpectNoLocksLeft();
    Apply(Case, 11, 40, Want);
    EXPECT_EQ(Amounts(), Want);
    // Without any lock of another session the statement holds the table for its rows, and
    // again leaves no lock behind.
    RunOver(Case.Statement, 46, 55);
    EXPECT_EQ(Statement->RowsAffected(), 10);
    ExpectNoLocksLeft();
    Apply(Case, 46, 55, Want);
    EXPECT_EQ(Amounts(), Want);
  }
}

TEST_F(ChangeLocksTest, AStatementPreparedBeforeAnotherSessionsEditsChangesTheRowsAsTheyNowStand) {
  for (size_t At = 0; At < std::size(ChangeCases); ++At) {
    const TChangeCase& Case = ChangeCases[At];
    SCOPED_TRACE(Case.Statement);
    const int32_t Base = 11 + 1000 * int32_t(At);
    std::map<int32_t, std::string> Want = Amounts();
    auto apply = [&](int32_t Low, int32_t High) {
      for (int32_t ID = Low; ID <= High; ++ID) {
        if (Want.count(ID) == 0) continue;
        if (std::string(Case.Changed) == "-")
          Want.erase(ID);
        else
          Want[ID] = Case.Changed;
      }
    };
    // Run once, so that its cursor has read the table before the other session writes.
    RunOver(Case.Statement, Base + 300, Base + 309);
    apply(Base + 300, Base + 309);
    // The other session takes two rows out of the range (one deleted, one moved past it) and
    // moves a row from far outside into the place of a third it deleted.
    auto edit = [&](int32_t ID, int32_t NewID) {
      std::vector<uint8_t> Record(OtherCursor->RecordSize());
      OtherCursor->SetToBegin();
      while (OtherCursor->GetNextRecord(Record) == 0) {
        std::vector<uint8_t> Value(4);
        bool Blank = true;
        OtherCursor->GetField(1, Record, Value, Blank);
        if (GetI32LE(Value, 0) != ID) continue;
        if (NewID < 0) {
          OtherCursor->DeleteRecord(Record);
        } else {
          // An edit as a window makes it: the record locked, changed and written.
          OtherCursor->GetCurrentRecord(Record, true);
          PutU32LE(Value, 0, uint32_t(NewID));
          OtherCursor->PutField(1, Record, std::span<const uint8_t>(Value));
          OtherCursor->ModifyRecord(Record);
          Want[NewID] = Want[ID];
        }
        Want.erase(ID);
        return;
      }
      ADD_FAILURE() << "no client " << ID;
    };
    edit(Base + 9, -1);
    edit(Base + 14, Base + 4000);
    edit(Base + 15, -1);
    edit(Base + 1500, Base + 15);
    RunOver(Case.Statement, Base, Base + 29);
    EXPECT_EQ(Statement->RowsAffected(), 28);
    apply(Base, Base + 29);
    EXPECT_EQ(Amounts(), Want);
    ExpectNoLocksLeft();
  }
}

TEST_F(ChangeLocksTest, APreparedLookupExecutedAgainLeavesNoLockAndSeesTheOtherSessionsWrites) {
  // A live lookup on the key, kept between executions, over caches far smaller than the table:
  // its key search and its row miss the cache and take the read lock. After each execution
  // neither session holds a lock, and the other session's writes in between are seen.
  std::map<int32_t, std::string> Want = Amounts();
  auto Other = [&](const std::string& Text) { RunApart(*OtherDatabase, Text); };
  Prepare("SELECT ID, Amount FROM Clients WHERE ID = ?", true);
  // An execution alone: any read of the result afterwards would give back a lock it kept.
  auto ExecuteOnly = [&](int32_t ID) {
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    const uint16_t Count = Statement->GetStatementParameters(Definitions, Record, Blobs);
    Record[Definitions[0].Offset] = 1;
    PutU32LE(Record, Definitions[0].Offset + 1u, uint32_t(ID));
    TCairnCursor* Result = nullptr;
    std::string NoPlan;
    Statement->ExecuteStatement(Result, Count, Definitions, Record, Blobs, false, NoPlan);
    return Result;
  };
  const std::vector<std::string> Changes = {
      "UPDATE Clients SET Amount = 0 WHERE ID = 1500",
      "DELETE FROM Clients WHERE ID = 2999",
      "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (3001, 'New', 'C', 7)",
  };
  for (size_t At = 0; At <= Changes.size(); ++At) {
    for (int32_t ID : {1, 1500, 2999, 7, 3000, 3001, 1500}) {
      SCOPED_TRACE(std::to_string(ID) + " after " + std::to_string(At) + " changes");
      std::vector<std::vector<std::string>> Expected;
      if (Want.count(ID)) Expected.push_back({std::to_string(ID), Want[ID]});
      TCairnCursor* Result = ExecuteOnly(ID);
      ASSERT_NE(Result, nullptr);
      EXPECT_TRUE(Statement->QueryManager()->KeepsLookupFilter());
      // The other session writes first: a read lock this one kept would hold off its write.
      EXPECT_NO_THROW(Other("UPDATE Clients SET Amount = Amount WHERE ID = 2"));
      ExpectNoLocksLeft();
      EXPECT_EQ(Rows(*Result), Expected);
    }
    if (At == Changes.size()) break;
    Other(Changes[At]);
    if (At == 0) Want[1500] = "0";
    if (At == 1) Want.erase(2999);
    if (At == 2) Want[3001] = "7";
  }
}

// Inside a transaction a cursor trusts its filter's bits while only its own writes changed the
// table; another session's write made before the transaction, once a read has seen the table's
// stamps move, has the records judged by reading them again, also with change detection set
// aside as a statement sets it: a row moved into the filter shows, one moved out of it does not.
TEST_F(ChangeLocksTest, InsideATransactionAnotherSessionsWriteHasTheRecordsJudgedAgain) {
  for (const bool Detection : {true, false}) {
    SCOPED_TRACE(Detection ? "change detection" : "no change detection");
    const int32_t Moved = Detection ? 5 : 6;
    const int32_t Out = Detection ? 2100 : 2101;
    TCairnCursor Mine(*Database);
    Mine.SetTableName("Clients");
    Mine.OpenCursor();
    int32_t Handle = 0;
    Mine.AddFilter("ID > 2000", nullptr, true, {}, false, false, false, false, Handle);
    Mine.ActivateFilter(Handle);
    const int32_t Before = Mine.RecordCount();
    // The other session writes before the transaction: once it runs, no other session can.
    Mine.SetNoCursorChangeDetection(!Detection);
    ASSERT_TRUE(OtherWrites(Moved, 5000 + Moved));
    ASSERT_TRUE(OtherWrites(Out, Moved));
    Database->StartTransaction();
    std::vector<int32_t> Shown;
    std::vector<uint8_t> Record(Mine.RecordSize());
    Mine.SetToBegin();
    while (Mine.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      bool Blank = true;
      Mine.GetField(1, Record, Value, Blank);
      Shown.push_back(GetI32LE(Value, 0));
    }
    Mine.SetNoCursorChangeDetection(false);
    Database->RollbackTransaction();
    // The first pass moved 5 and 2100, the second 6 and 2101.
    std::vector<int32_t> Want;
    for (int32_t ID = 2001; ID <= ClientCount; ++ID)
      if (ID != 2100 && (Detection || ID != 2101)) Want.push_back(ID);
    Want.push_back(5005);
    if (!Detection) Want.push_back(5006);
    EXPECT_EQ(Shown, Want);
    EXPECT_EQ(Before, 1000);
    Mine.CloseCursor();
  }
}


// A live range executed again and again over a data cache far smaller than the table: a range
// whose records the cache can hold keeps them there between executions (a repeat reads
// nothing from the data file), a larger one reads them again each time. Either way every write
// the other session makes between executions shows in the next one, and under strict change
// detection also one it makes between two row reads; under loose detection such a row is read
// as it was or as it now is, and the next execution shows it as it now is.
TEST_F(ChangeLocksTest, ALiveRangeReadAgainShowsTheOtherSessionsWritesWhetherItsRecordsStayOrNot) {
  std::map<int32_t, std::string> Want = Amounts();
  auto Other = [&](const std::string& Text) { RunApart(*OtherDatabase, Text); };
  auto Expected = [&](int32_t Low, int32_t High) {
    std::vector<std::vector<std::string>> Result;
    for (auto At = Want.lower_bound(Low); At != Want.end() && At->first < High; ++At)
      Result.push_back({std::to_string(At->first), At->second});
    return Result;
  };
  const struct {
    const char* Name;
    bool Strict;
    bool Fits;     // the data cache can hold the range's records
    bool KeyList;  // walked through the list of its visible keys, else through their bitmap
    int32_t Low;
  } Cases[] = {
      {"strict, key list, range within the cache", true, true, true, 1},
      {"loose, key list, range within the cache", false, true, true, 500},
      {"strict, key list, range larger than the cache", true, false, true, 1000},
      {"loose, key list, range larger than the cache", false, false, true, 1500},
      {"strict, bitmap, range within the cache", true, true, false, 2000},
      {"loose, bitmap, range within the cache", false, true, false, 2500},
  };
  // The records of a range that fits span more than one leaf, whose records a walk that keeps
  // them itself holds at a time; the cache holding them is still smaller than the table.
  constexpr int32_t FittingCount = 400;
  const bool Strict = Session->FStrictChangeDetection;
  const uint8_t Threshold = GetEngineManager().FilterIndexThreshhold();
  TScopeExit Restore([&] {
    Session->FStrictChangeDetection = Strict;
    GetEngineManager().SetFilterIndexThreshhold(Threshold);
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Session->FStrictChangeDetection = Case.Strict;
    GetEngineManager().SetMaxDataBufferSize(Case.Fits ? 128 * 1024 : 4096);
    // A list for ranges of up to a quarter of the table, else the bitmap.
    GetEngineManager().SetFilterIndexThreshhold(Case.KeyList ? 25 : 1);
    Prepare("SELECT ID, Amount FROM Clients WHERE ID >= ? AND ID < ?", true);
    TCairnCursor* Result = nullptr;
    auto ExecuteRange = [&](int32_t Low, int32_t High) {
      Execute({std::to_string(Low), std::to_string(High)});
      Result = LastResult;
    };
    // The data cache's room, as the statement's table has it.
    ExecuteRange(Case.Low, Case.Low + 1);
    ASSERT_NE(Result, nullptr);
    const TCairnDataFile& Data = Result->TableManager()->DataFile();
    const int32_t Capacity = Data.BufferCapacity();
    ASSERT_GT(int64_t(Data.IOBlocksUsed()), Capacity);
    const int32_t Count = Case.Fits ? FittingCount : 3 * Capacity;
    ASSERT_EQ(Count <= Capacity, Case.Fits) << Capacity;
    ASSERT_LE(Count, 450);
    const int32_t Low = Case.Low;
    const int32_t High = Low + Count;
    auto Check = [&](const char* After) {
      SCOPED_TRACE(After);
      ExecuteRange(Low, High);
      ASSERT_NE(Result, nullptr);
      EXPECT_EQ(Rows(*Result), Expected(Low, High));
      EXPECT_EQ(Result->FilterKeysInUse(), Case.KeyList);
    };
    Check("the first execution");
    // Read again with nothing changed: records kept in the cache are not read again.
    const uint32_t ReadsBefore = Data.Reads();
    Check("an execution with nothing changed");
    if (Case.Fits)
      EXPECT_EQ(Data.Reads(), ReadsBefore);
    else
      EXPECT_GT(Data.Reads(), ReadsBefore);
    const std::string Far = std::to_string(High + 5000);
    const struct {
      std::string Text;
      std::function<void()> Model;
    } Changes[] = {
        {"UPDATE Clients SET Amount = 999 WHERE ID = " + std::to_string(Low + 3),
         [&] { Want[Low + 3] = "999"; }},
        {"DELETE FROM Clients WHERE ID = " + std::to_string(Low + 5), [&] { Want.erase(Low + 5); }},
        {"INSERT INTO Clients (ID, Name, Code, Amount) VALUES (" + std::to_string(Low + 5) +
             ", 'Back', 'C', 55)",
         [&] { Want[Low + 5] = "55"; }},
        {"UPDATE Clients SET ID = " + Far + " WHERE ID = " + std::to_string(Low + 7),
         [&, Far] {
           Want[std::stoi(Far)] = Want[Low + 7];
           Want.erase(Low + 7);
         }},
        // Outside the range: the stamps move, the rows stay.
        {"UPDATE Clients SET Amount = 1 WHERE ID = 2999", [&] { Want[2999] = "1"; }},
    };
    for (const auto& Change : Changes) {
      Other(Change.Text);
      Change.Model();
      Check(Change.Text.c_str());
      Check("the same again");
    }
    // Between two row reads: a row ahead is changed and another deleted.
    ExecuteRange(Low, High);
    ASSERT_NE(Result, nullptr);
    const std::vector<std::vector<std::string>> Before = Expected(Low, High);
    std::vector<std::vector<std::string>> Shown;
    std::vector<uint8_t> Record(Result->RecordSize());
    auto ReadRow = [&] {
      if (Result->GetNextRecord(Record) != 0) return false;
      std::vector<std::string> Row;
      for (int32_t F = 1; F <= 2; ++F) {
        std::vector<uint8_t> Value(64);
        bool Blank = true;
        Result->GetField(F, Record, Value, Blank);
        Row.push_back(Blank ? std::string() : std::to_string(GetI32LE(Value, 0)));
      }
      Shown.push_back(Row);
      return true;
    };
    Result->SetToBegin();
    for (int32_t Row = 0; Row < 10; ++Row) ASSERT_TRUE(ReadRow());
    Other("UPDATE Clients SET Amount = 777 WHERE ID = " + std::to_string(Low + 12));
    Other("DELETE FROM Clients WHERE ID = " + std::to_string(Low + 13));
    Want[Low + 12] = "777";
    Want.erase(Low + 13);
    while (ReadRow()) {
    }
    std::vector<std::vector<std::string>> Now(Before.begin(), Before.begin() + 10);
    for (const auto& Row : Expected(Low, High))
      if (std::stoi(Row[0]) > std::stoi(Now.back()[0])) Now.push_back(Row);
    if (Case.Strict) {
      EXPECT_EQ(Shown, Now);
    } else {
      // Each row read after the writes as it was or as it now is.
      for (size_t I = 10; I < Shown.size(); ++I) {
        const auto Old = std::find(Before.begin(), Before.end(), Shown[I]);
        const auto New = std::find(Now.begin(), Now.end(), Shown[I]);
        EXPECT_TRUE(Old != Before.end() || New != Now.end()) << Shown[I][0];
      }
    }
    Check("the writes between row reads");
    ExpectNoLocksLeft();
    Want = Amounts();
  }
}

// A live range executed again with the same bounds finds its records without walking the index
// again, and one over an unindexed column without reading the table again, while the table
// stays as it was. Every write of this session's own between executions must show in the next
// execution: on a shared table through other statements (and as a fresh statement over the
// same range shows it), on a table opened exclusively through the live result's own cursor;
// outside a transaction, inside one and after its commit or rollback; through the visible keys'
// list and through their bitmap alike. So too for another session's writes.
TEST_F(ChangeLocksTest, ALiveRangeExecutedAgainShowsThisSessionsOwnWrites) {
  std::vector<std::vector<std::string>> OrderRows;
  for (int32_t ID = 1; ID <= ClientCount; ++ID)
    OrderRows.push_back({std::to_string(ID), std::to_string(ID % 7), std::to_string(ID)});
  Insert("Orders", OrderRows);
  const uint8_t Threshold = GetEngineManager().FilterIndexThreshhold();
  TScopeExit Restore([&] { GetEngineManager().SetFilterIndexThreshhold(Threshold); });
  GetEngineManager().SetMaxDataBufferSize(128 * 1024);
  enum TTransaction { None, Committed, RolledBack };
  const struct {
    const char* Name;
    bool Exclusive;  // Orders opened exclusively, else the shared Clients
    bool KeyList;
    TTransaction Transaction;
    bool OtherSession = false;  // the writes are another session's
  } Cases[] = {
      {"another session, key list", false, true, None, true},
      {"another session, bitmap", false, false, None, true},
      {"shared, key list", false, true, None},
      {"shared, bitmap", false, false, None},
      {"shared, key list, committed", false, true, Committed},
      {"shared, bitmap, rolled back", false, false, RolledBack},
      {"exclusive, key list", true, true, None},
      {"exclusive, bitmap", true, false, None},
      {"exclusive, key list, rolled back", true, true, RolledBack},
      {"exclusive, bitmap, committed", true, false, Committed},
  };
  int32_t Low = 100;
  for (const auto& Case : Cases) {
    for (const bool ByValue : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (ByValue ? ", unindexed column" : ", key"));
      GetEngineManager().SetFilterIndexThreshhold(Case.KeyList ? 25 : 1);
      const std::string Table = Case.Exclusive ? "Orders" : "Clients";
      const std::string Key = Case.Exclusive ? "OrderID" : "ID";
      const std::string Value = Case.Exclusive ? "Total" : "Amount";
      const std::string& Column = ByValue ? Value : Key;
      const int32_t High = Low + 100;
      // The table's rows: key -> value.
      std::map<int32_t, int32_t> Want;
      for (const auto& Row : Run("SELECT " + Key + ", " + Value + " FROM " + Table))
        Want[std::stoi(Row[0])] = std::stoi(Row[1]);
      const auto Model = Want;
      auto Sorted = [](std::vector<std::vector<std::string>> Rows) {
        std::sort(Rows.begin(), Rows.end(), [](const auto& A, const auto& B) {
          return std::stoi(A[0]) < std::stoi(B[0]);
        });
        return Rows;
      };
      auto Expected = [&] {
        std::vector<std::vector<std::string>> Result;
        for (const auto& [K, V] : Want)
          if ((ByValue ? V : K) >= Low && (ByValue ? V : K) < High)
            Result.push_back({std::to_string(K), std::to_string(V)});
        return Result;
      };
      // What a statement prepared afresh shows of the range now (not while Orders is held).
      auto Fresh = [&] {
        return RunApart(*Database, "SELECT " + Key + ", " + Value + " FROM " + Table + " WHERE " +
                                       Column + " >= " + std::to_string(Low) + " AND " + Column +
                                       " < " + std::to_string(High) + " ORDER BY " + Key);
      };
      Prepare("SELECT " + Key + ", " + Value + " FROM " + Table +
                  (Case.Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Column + " >= ? AND " +
                  Column + " < ?",
              true);
      const auto Check = [&](const std::string& After) {
        SCOPED_TRACE(After);
        const auto Shown = Execute({std::to_string(Low), std::to_string(High)});
        ASSERT_NE(LastResult, nullptr);
        EXPECT_EQ(Sorted(Shown), Expected());
        if (!Case.Exclusive) EXPECT_EQ(Sorted(Shown), Fresh());
        EXPECT_EQ(LastResult->FilterKeysInUse(), Case.KeyList);
      };
      Check("the first execution");
      Check("again, nothing changed");
      // The record of the key given NewKey and NewValue, or deleted (NewKey < 0): through a
      // statement of this session's on the shared table, through the result's cursor on Orders.
      auto Write = [&](int32_t Of, int32_t NewKey, int32_t NewValue) {
        const std::string Where = " WHERE " + Key + " = " + std::to_string(Of);
        if (Case.Exclusive) {
          TCairnCursor& Cursor = *LastResult;
          // Unfiltered, as the program's edit of a row of its own reaches any record.
          Cursor.DropFilter(0);
          std::vector<uint8_t> Record(Cursor.RecordSize());
          Cursor.SetToBegin();
          bool Found = false;
          while (!Found && Cursor.GetNextRecord(Record) == 0) {
            std::vector<uint8_t> Field(4);
            bool Blank = true;
            Cursor.GetField(1, Record, Field, Blank);
            if (GetI32LE(Field, 0) != Of) continue;
            Found = true;
            if (NewKey < 0) {
              Cursor.DeleteRecord(Record);
              break;
            }
            Cursor.GetCurrentRecord(Record, true);
            PutU32LE(Field, 0, uint32_t(NewKey));
            Cursor.PutField(1, Record, std::span<const uint8_t>(Field));
            PutU32LE(Field, 0, uint32_t(NewValue));
            Cursor.PutField(2, Record, std::span<const uint8_t>(Field));
            Cursor.ModifyRecord(Record);
          }
          ASSERT_TRUE(Found) << Of;
        } else {
          const std::string Values = std::to_string(NewKey) + ", " + std::to_string(NewValue);
          RunApart(
              Case.OtherSession ? *OtherDatabase : *Database,
              Of < 0 ? "INSERT INTO " + Table + " (" + Key + ", " + Value + ") VALUES (" +
                           Values + ")"
              : NewKey < 0 ? "DELETE FROM " + Table + Where
                           : "UPDATE " + Table + " SET " + Key + " = " + std::to_string(NewKey) +
                                 ", " + Value + " = " + std::to_string(NewValue) + Where);
        }
        ASSERT_TRUE(Of < 0 || Want.count(Of));
        Want.erase(Of);
        if (NewKey >= 0) Want[NewKey] = NewValue;
      };
      const struct {
        int32_t Of, NewKey, NewValue;
      } Changes[] = {
          {Low + 3, Low + 3, High + 999},  // a value changed (out of a range of values)
          {Low + 5, -1, 0},                // a row of the range deleted
          // A row moved into the range where the deleted one was: from outside it, or (the
          // result's own cursor reaching only the range's rows) from within it.
          {Case.Exclusive ? Low + 9 : Low + 150, Low + 5, Low + 50},
          {Low + 7, 5000 + Low, 77},  // a row moved out of it
          {-1, Low + 7, Low + 60},    // a row inserted into it
          {Low, -1, 0},               // its first row deleted
          {High, Low, Low + 11},      // the row just past it moved to its start
          {2999 - Low / 100, 2999 - Low / 100, 1},  // a row outside it
      };
      if (Case.Transaction != None) Database->StartTransaction();
      for (const auto& Change : Changes) {
        // The result's own cursor reaches only the range's rows, and inserts none.
        if (Case.Exclusive && (Change.Of < Low || Change.Of >= High)) continue;
        Write(Change.Of, Change.NewKey, Change.NewValue);
        Check("after the write of " + std::to_string(Change.Of));
        Check("the same again");
      }
      if (Case.Transaction == Committed) Database->CommitTransaction();
      if (Case.Transaction == RolledBack) {
        Database->RollbackTransaction();
        Want = Model;
      }
      Check("the transaction's end");
      Statement.reset();
      Low += 140;
    }
  }
}

// A range prepared once and executed again and again, over the primary key, a descending index
// and a case-insensitive one, live and canned, through the visible keys' list and through their
// bitmap: each execution shows what a statement prepared afresh with the same bounds shows,
// after nothing changed, other bounds, a NULL bound, another session's insert, update and
// delete, and this session's own writes outside a transaction, inside one and after its commit
// or rollback.
TEST_F(ChangeLocksTest, APreparedRangeExecutedAgainShowsWhatAFreshStatementShows) {
  // The indexes are made while the other session has the table closed.
  OtherCursor->CloseCursor();
  Run("CREATE INDEX ByAmountDown ON Clients (Amount DESC)");
  Run("CREATE NOCASE INDEX ByUpperName ON Clients (Name)");
  OtherCursor->OpenCursor();
  // Names of mixed case: a case-insensitive range holds "n1..." and "N1..." alike.
  Run("UPDATE Clients SET Name = LOWER(Name) WHERE ID MOD 3 = 0");
  GetEngineManager().SetMaxDataBufferSize(128 * 1024);
  const uint8_t Threshold = GetEngineManager().FilterIndexThreshhold();
  TScopeExit Restore([&] { GetEngineManager().SetFilterIndexThreshhold(Threshold); });
  auto In = [&](TCairnDatabaseManager& Where, const std::string& Text) { RunApart(Where, Text); };
  const struct {
    const char* Name;
    std::string Column;
    std::vector<std::string> Bounds, Other;  // low and high, as text
  } Ranges[] = {
      {"primary key", "ID", {"1200", "1400"}, {"1300", "1310"}},
      {"descending index", "Amount", {"1200", "1400"}, {"100", "110"}},
      {"case-insensitive index", "UPPER(Name)", {"N12", "N14"}, {"N3", "N31"}},
  };
  // The value of a bound as a literal of the fresh statement.
  auto Literal = [](const std::string& Column, const std::string& Value) {
    if (Value.empty()) return std::string("NULL");
    return Column == "UPPER(Name)" ? "'" + Value + "'" : Value;
  };
  int32_t NextID = 5000;
  for (const auto& Range : Ranges) {
    for (const bool Live : {true, false}) {
      for (const bool KeyList : {true, false}) {
        SCOPED_TRACE(std::string(Range.Name) + (Live ? ", live" : ", canned") +
                     (KeyList ? ", key list" : ", bitmap"));
        GetEngineManager().SetFilterIndexThreshhold(KeyList ? 25 : 1);
        const std::string Select = "SELECT ID, Name, Amount FROM Clients WHERE " + Range.Column +
                                   " >= ? AND " + Range.Column + " < ?";
        auto Fresh = [&](const std::vector<std::string>& Bounds) {
          return RunApart(*Database, "SELECT ID, Name, Amount FROM Clients WHERE " + Range.Column +
                                         " >= " + Literal(Range.Column, Bounds[0]) + " AND " +
                                         Range.Column + " < " + Literal(Range.Column, Bounds[1]) +
                                         " ORDER BY ID");
        };
        auto Sorted = [](std::vector<std::vector<std::string>> Rows) {
          std::sort(Rows.begin(), Rows.end(), [](const auto& A, const auto& B) {
            return std::stoi(A[0]) < std::stoi(B[0]);
          });
          return Rows;
        };
        Prepare(Select, Live);
        auto Check = [&](const std::string& After, const std::vector<std::string>& Bounds,
                         bool Rows = true) {
          SCOPED_TRACE(After);
          const auto Want = Fresh(Bounds);
          // A NULL bound's rows are whatever the engine makes of NULL, as long as both agree.
          if (Rows) EXPECT_FALSE(Want.empty());
          EXPECT_EQ(Sorted(Execute(Bounds)), Want);
        };
        Check("the first execution", Range.Bounds);
        Check("again, nothing changed", Range.Bounds);
        Check("other bounds", Range.Other);
        Check("the first bounds again", Range.Bounds);
        Check("a NULL low bound", {"", Range.Bounds[1]}, false);
        Check("a NULL high bound", {Range.Bounds[0], ""}, false);
        Check("the first bounds after the NULL ones", Range.Bounds);
        // A row of the range: ID 1300's amount is 1300 and its name N1300.
        const std::string Within = " WHERE ID = 1300";
        const std::string Id = std::to_string(NextID++);
        const struct {
          const char* Name;
          bool OtherSession;
          int Transaction;  // 0 none, 1 committed, 2 rolled back
          std::string Text;
        } Changes[] = {
            {"another session's insert", true, 0,
             "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (" + Id + ", 'n1250', 'C', 1250)"},
            {"another session's update", true, 0,
             "UPDATE Clients SET Amount = 9, Name = 'X'" + Within},
            {"another session's delete", true, 0, "DELETE FROM Clients WHERE ID = " + Id},
            {"this session's update", false, 0, "UPDATE Clients SET Amount = 1300, Name = 'N1300'" + Within},
            {"this session's delete, committed", false, 1, "DELETE FROM Clients" + Within},
            {"this session's insert, rolled back", false, 2,
             "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (1300, 'Z', 'C', 5)"},
            {"this session's insert", false, 0,
             "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (1300, 'N1300', 'C', 1300)"},
            {"this session's update, rolled back", false, 2,
             "UPDATE Clients SET Amount = 1, ID = ID + 10000, Name = 'A' WHERE ID >= 1250 AND ID < 1260"},
        };
        for (const auto& Change : Changes) {
          if (Change.Transaction != 0) Database->StartTransaction();
          In(Change.OtherSession ? *OtherDatabase : *Database, Change.Text);
          if (Change.Transaction != 0) Check(std::string(Change.Name) + ", in the transaction", Range.Bounds);
          if (Change.Transaction == 1) Database->CommitTransaction();
          if (Change.Transaction == 2) Database->RollbackTransaction();
          Check(Change.Name, Range.Bounds);
          Check(std::string(Change.Name) + ", again", Range.Bounds);
        }
        Statement.reset();
      }
    }
  }
}
