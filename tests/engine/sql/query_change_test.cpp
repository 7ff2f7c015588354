// INSERT, UPDATE and DELETE run end to end: the rows they write, the counts they report, the
// values they refuse, the order of SET assignments, and the commit policy of their own and the
// caller's transactions.

#include <gtest/gtest.h>

#include <map>

#include "engine/storage/engine_events.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

namespace {

class ChangeStatementTest : public SQLStatementTest {
 protected:
  // The size of each record's BLOB in the field, in the table's order.
  std::vector<uint32_t> BlobSizes(const std::string& Table, uint16_t FieldNum) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Table);
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    std::vector<uint32_t> Sizes;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      int32_t Opened = 0;
      uint32_t Size = 99;
      Cursor.OpenBlob(FieldNum, Record, 1, false, false, Opened);
      Cursor.GetBlobSize(FieldNum, Record, Size);
      Cursor.FreeBlob(FieldNum, Record);
      Sizes.push_back(Size);
    }
    Cursor.CloseCursor();
    return Sizes;
  }

  // The rows of the table as a second session sees them, in primary key order.
  TRows RowsSeenElsewhere(std::string_view Table) {
    TCairnSessionManager Other(InitializedEngine());
    Other.SetPrivateDirectory(Private.Path());
    TCairnDatabaseManager* OtherDatabase = Other.OpenDatabase("Data", Directory.Path());
    TRows Result;
    {
      TCairnCursor Cursor(*OtherDatabase);
      Cursor.SetTableName(Table);
      Cursor.OpenCursor();
      Result = Rows(Cursor);
      Cursor.CloseCursor();
    }
    Other.CloseDatabase(OtherDatabase);
    return Result;
  }

  std::string Scalar(std::string_view Text) {
    const TRows Result = Run(Text);
    return Result.size() == 1 && Result[0].size() == 1 ? Result[0][0] : "no single value";
  }

  // "Small": ID INTEGER primary key, S SMALLINT, I INTEGER.
  void CreateSmall() {
    CreateTable("Small",
                {TestField(1, "ID", dtInteger), TestField(2, "S", dtSmallInt),
                 TestField(3, "I", dtInteger)},
                {{1}}, {""});
  }
  int16_t SmallValue(int32_t ID) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Small");
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    int16_t Value = -1;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Field(8);
      bool Blank = true;
      Cursor.GetField(1, Record, Field, Blank);
      if (int32_t(GetU32LE(Field, 0)) != ID) continue;
      Cursor.GetField(2, Record, Field, Blank);
      Value = Blank ? int16_t(-1) : int16_t(GetU16LE(Field, 0));
    }
    Cursor.CloseCursor();
    return Value;
  }

  // Counts the engine's transaction triggers while the guard lives.
  struct TTransactionCounts {
    TTransactionCounts() {
      GetEngineManager().Events().SetOnTransactionTrigger(
          [this](uint8_t Type, TCairnSessionManager*, TCairnDatabaseManager*,
                 const TStringList* Tables) {
            ++Counts[Type];
            if (Tables)
              for (int32_t I = 0; I < Tables->Count(); ++I) RestrictedTo.push_back((*Tables)[I]);
          });
    }
    ~TTransactionCounts() { GetEngineManager().Events().SetOnTransactionTrigger({}); }
    std::array<int32_t, 3> Counts{};
    std::vector<std::string> RestrictedTo;
  };
};

}  // namespace

// ---- rows and counts ----

TEST_F(ChangeStatementTest, EachStatementReportsItsRowsAndAnotherSessionSeesThem) {
  FillClients();
  const struct {
    const char* Text;
    int32_t Rows;
  } Steps[] = {
      {"INSERT INTO Clients VALUES (6, 'Frank', 'F1', 60)", 1},
      {"INSERT INTO Orders (OrderID, ClientID, Total) SELECT ID + 100, ID, Amount FROM Clients "
       "WHERE Amount >= 40",
       3},
      {"INSERT INTO Orders SELECT ID + 200, ID, 7 FROM Clients WHERE ID < 3", 2},
      {"UPDATE Clients SET Amount = Amount * 2 WHERE ID >= 5", 2},
      // Neighbours deleted one after the other: each delete moves to the record that follows.
      {"DELETE FROM Clients WHERE ID = 2 OR ID = 3 OR ID = 6", 3},
      {"DELETE FROM Orders WHERE Total = 7", 2},
  };
  for (const auto& Step : Steps) {
    Run(Step.Text);
    EXPECT_EQ(Statement->RowsAffected(), Step.Rows) << Step.Text;
    EXPECT_TRUE(Finished) << Step.Text;
  }
  EXPECT_EQ(
      RowsSeenElsewhere("Clients"),
      (TRows{{"1", "Anna", "A1", "10"}, {"4", "Dirk", "", "40"}, {"5", "Elena", "E1", "100"}}));
  EXPECT_EQ(RowsSeenElsewhere("Orders"),
            (TRows{{"104", "4", "40"}, {"105", "5", "50"}, {"106", "6", "60"}}));
  Run("DELETE FROM Clients");
  EXPECT_EQ(Statement->RowsAffected(), 3);
  EXPECT_EQ(RowsSeenElsewhere("Clients"), TRows{});
}

TEST_F(ChangeStatementTest, InsertValuesRunsInNoTransactionOfItsOwnTheOthersInOneOnTheirTable) {
  FillClients();
  TTransactionCounts Transactions;
  Run("INSERT INTO Clients VALUES (6, 'Frank', 'F1', 60)");
  EXPECT_EQ(Transactions.Counts, (std::array<int32_t, 3>{0, 0, 0}));
  Run("UPDATE Clients SET Amount = 1 WHERE ID = 6");
  EXPECT_EQ(Transactions.Counts, (std::array<int32_t, 3>{1, 1, 0}));
  EXPECT_EQ(Transactions.RestrictedTo, (std::vector<std::string>{"Clients"}));
  EXPECT_FALSE(Database->InTransaction());
}

TEST_F(ChangeStatementTest, EachSetItemSeesTheAssignmentsBeforeIt) {
  FillClients();
  Run("UPDATE Clients SET Name = Code, Code = Name WHERE ID >= 3");
  EXPECT_EQ(RowsSeenElsewhere("Clients"), (TRows{{"1", "Anna", "A1", "10"},
                                                 {"2", "Bert", "B1", ""},
                                                 {"3", "C1", "C1", "30"},
                                                 {"4", "", "", "40"},
                                                 {"5", "E1", "E1", "50"}}));
}

TEST_F(ChangeStatementTest, ARecordChangedOutOfItsPlaceIsUpdatedOnceAndHidesNoOther) {
  // Each statement runs on a fresh copy of the five clients.
  const struct {
    const char* Text;
    int32_t Rows;
    std::vector<std::string> IDs;
    std::vector<std::string> Names;
  } Cases[] = {
      {"UPDATE Clients SET ID = ID + 100",
       5,
       {"101", "102", "103", "104", "105"},
       {"Anna", "Bert", "Carla", "Dirk", "Elena"}},
      // Out of the range the index serves: the cursor is left on the record that followed.
      {"UPDATE Clients SET ID = ID + 10 WHERE ID < 3",
       2,
       {"3", "4", "5", "11", "12"},
       {"Carla", "Dirk", "Elena", "Anna", "Bert"}},
      {"UPDATE Clients SET Name = 'Zed' WHERE Name < 'C'",
       2,
       {"1", "2", "3", "4", "5"},
       {"Zed", "Zed", "Carla", "Dirk", "Elena"}},
      {"UPDATE Clients SET Name = Name || 'x' WHERE Name >= 'B'",
       4,
       {"1", "2", "3", "4", "5"},
       {"Anna", "Bertx", "Carlax", "Dirkx", "Elenax"}},
      {"UPDATE Clients SET Amount = 0 WHERE Amount >= 30",
       3,
       {"1", "2", "3", "4", "5"},
       {"Anna", "Bert", "Carla", "Dirk", "Elena"}},
  };
  for (const auto& Case : Cases) {
    Run("EMPTY TABLE Clients");
    FillClients();
    Run(Case.Text);
    EXPECT_EQ(Statement->RowsAffected(), Case.Rows) << Case.Text;
    const TRows Seen = RowsSeenElsewhere("Clients");
    EXPECT_EQ(Column(Seen, 0), Case.IDs) << Case.Text;
    EXPECT_EQ(Column(Seen, 1), Case.Names) << Case.Text;
  }
}

TEST_F(ChangeStatementTest, DeleteGoesOnFromTheRecordThatFollowedEachDeletedOne) {
  const struct {
    const char* Text;
    int32_t Rows;
    std::vector<std::string> Left;
  } Cases[] = {
      {"DELETE FROM Clients WHERE ID < 3", 2, {"3", "4", "5"}},
      {"DELETE FROM Clients WHERE ID >= 2", 4, {"1"}},
      {"DELETE FROM Clients WHERE Name >= 'C'", 3, {"1", "2"}},
      {"DELETE FROM Clients WHERE Amount IS NULL OR Amount > 35", 3, {"1", "3"}},
  };
  for (const auto& Case : Cases) {
    Run("EMPTY TABLE Clients");
    FillClients();
    Run(Case.Text);
    EXPECT_EQ(Statement->RowsAffected(), Case.Rows) << Case.Text;
    EXPECT_EQ(Column(RowsSeenElsewhere("Clients"), 0), Case.Left) << Case.Text;
  }
}

TEST_F(ChangeStatementTest, InsertSelectFromItsOwnTableReadsOnlyTheRowsThatWereThere) {
  FillClients();
  Run("INSERT INTO Clients SELECT ID + 10, Name, Code, Amount FROM Clients");
  EXPECT_EQ(Statement->RowsAffected(), 5);
  EXPECT_EQ(Column(RowsSeenElsewhere("Clients"), 0),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "11", "12", "13", "14", "15"}));
}

TEST_F(ChangeStatementTest, UpdatingAMemoToNullEmptiesTheValue) {
  CreateTable("Notes", {TestField(1, "ID", dtInteger), TestField(2, "Memo", dtBlob, 0, subMemo)},
              {{1}}, {""});
  Run("INSERT INTO Notes VALUES (1, 'some text')");
  Run("INSERT INTO Notes VALUES (2, 'more text')");
  EXPECT_EQ(Run("SELECT ID FROM Notes WHERE Memo IS NULL"), TRows{});
  Run("UPDATE Notes SET Memo = NULL WHERE ID = 1");
  EXPECT_EQ(Statement->RowsAffected(), 1);
  // A BLOB of no bytes has no value.
  EXPECT_EQ(Run("SELECT ID FROM Notes WHERE Memo IS NULL"), TRows{{"1"}});
  EXPECT_EQ(BlobSizes("Notes", 2), (std::vector<uint32_t>{0, 9}));
}

TEST_F(ChangeStatementTest, ATextCastToABlobHoldsTheTextsBytesAlone) {
  CreateTable(
      "Bytes",
      {TestField(1, "ID", dtInteger), TestField(2, "V", dtString, 12), TestField(3, "B", dtBlob)},
      {{1}}, {""});
  Run("INSERT INTO Bytes VALUES (1, 'ab', CAST('text' AS BLOB))");
  Run("INSERT INTO Bytes VALUES (2, 'abc', NULL)");
  Run("UPDATE Bytes SET B = CAST(V AS BLOB) WHERE ID = 2");
  Run("INSERT INTO Bytes VALUES (3, '', CAST('' AS BLOB))");
  EXPECT_EQ(BlobSizes("Bytes", 3), (std::vector<uint32_t>{4, 3, 0}));
  EXPECT_EQ(Run("SELECT ID FROM Bytes WHERE ID < 3 AND (CAST(B AS VARCHAR(12)) = 'te' || 'xt' "
                "OR CAST(B AS VARCHAR(12)) = V)"),
            (TRows{{"1"}, {"2"}}));
}

// ---- preparation errors ----

TEST_F(ChangeStatementTest, AssignedColumnsMustBelongToTheTargetAndMatchTheValues) {
  const struct {
    const char* Text;
    const char* Message;
  } Cases[] = {
      {"UPDATE Clients SET Total = 1 FROM Clients JOIN Orders ON ClientID = ID",
       "Only columns from the table being updated can be assigned a value in UPDATE SQL "
       "statement"},
      {"INSERT INTO Clients SELECT * FROM Orders",
       "The number of columns must match match the number of values in INSERT SQL statement"},
      {"INSERT INTO Clients (ID, Name) VALUES (1)",
       "The number of columns must match match the number of values in INSERT SQL statement"},
  };
  for (const auto& Case : Cases) {
    const TSQLFailure Failure = PrepareFailure(Case.Text);
    EXPECT_EQ(Failure.Code, 11949) << Case.Text;
    EXPECT_EQ(Failure.Message, Case.Message) << Case.Text;
  }
}

// ---- values that do not fit their column ----

TEST_F(ChangeStatementTest, AValueItsColumnCannotHoldIsRefusedNotCutToItsLowBits) {
  CreateSmall();
  Run("INSERT INTO Small VALUES (1, 10, 10)");
  const struct {
    const char* Text;
    const char* Message;
  } Cases[] = {
      {"INSERT INTO Small VALUES (2, 70000, 1)",
       "Internal error: type mismatch between column S and constant value 70000 in INSERT "
       "statement"},
      {"INSERT INTO Small VALUES (2, 1, 1.0E12)",
       "Internal error: type mismatch between column I and constant value 1.0E12 in INSERT "
       "statement"},
      {"UPDATE Small SET S = S * 10000",
       "Internal error: type mismatch between column S and constant value S * 10000 in UPDATE "
       "statement"},
  };
  for (const auto& Case : Cases) {
    const TSQLFailure Failure = FailureOf([&] { Run(Case.Text); });
    EXPECT_EQ(Failure.Code, 11950) << Case.Text;
    EXPECT_EQ(Failure.Message, Case.Message) << Case.Text;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Small"), "1");
  EXPECT_EQ(SmallValue(1), 10);
  // A value that fits is stored; CAST keeps its own rule of the low 16 bits.
  Run("INSERT INTO Small VALUES (2, -32768, 1)");
  Run("INSERT INTO Small VALUES (3, CAST(70000 AS SMALLINT), 1)");
  EXPECT_EQ(SmallValue(2), -32768);
  EXPECT_EQ(SmallValue(3), 4464);
}

TEST_F(ChangeStatementTest, AFailedRowRollsTheStatementsOwnTransactionBack) {
  CreateSmall();
  for (int32_t ID = 1; ID <= 4; ++ID)
    Run("INSERT INTO Small VALUES (" + std::to_string(ID) + ", " + std::to_string(ID * 10) +
        ", 0)");
  // 30 and 40 times 1000 do not fit: the rows before them are rolled back with the statement.
  const TSQLFailure Failure = FailureOf([&] { Run("UPDATE Small SET S = S * 1000"); });
  EXPECT_EQ(Failure.Code, 11950);
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_FALSE(Query().MasterSourceTable()->Cursor()->NoCursorChangeDetection());
  EXPECT_EQ(SmallValue(1), 10);
  EXPECT_EQ(SmallValue(2), 20);
}

// ---- commit intervals ----

namespace {

constexpr int32_t BigRows = 10000;

// "Big": 10,000 rows of ID INTEGER (primary key), V INTEGER 0 and a CHAR pad that make a record
// of 136 bytes; with data buffers of 34,000 bytes the default commit interval is 68000 div 136 =
// 500. Progress comes at every percent, so an abort at 12 percent stops after row 1,201.
class CommitIntervalTest : public ChangeStatementTest {
 protected:
  CommitIntervalTest() {
    GetEngineManager().SetMaxDataBufferSize(34000);
    Session->SetProgress(100);
    CreateTable("Big",
                {TestField(1, "ID", dtInteger), TestField(2, "V", dtInteger),
                 TestField(3, "Pad", dtString, 94, subFixed)},
                {{1}}, {""});
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Big");
    Cursor.OpenCursor();
    RecordSize = Cursor.PhysicalRecordSize();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    std::vector<uint8_t> Value(4);
    Database->StartTransaction();
    for (int32_t ID = 1; ID <= BigRows; ++ID) {
      Cursor.InitRecord(Record);
      PutU32LE(Value, 0, uint32_t(ID));
      Cursor.PutField(1, Record, std::span<const uint8_t>(Value));
      PutU32LE(Value, 0, 0);
      Cursor.PutField(2, Record, std::span<const uint8_t>(Value));
      Cursor.AppendRecord(Record, false);
    }
    Database->CommitTransaction();
    Cursor.CloseCursor();
  }
  ~CommitIntervalTest() override { GetEngineManager().SetMaxDataBufferCount(8192); }

  // Prepares the statement with an abort at the progress report of 12 percent, and runs it.
  bool RunAborted(std::string_view Text) {
    Prepare(Text);
    Statement->SetOnAbortProgress([this](uint16_t Percent, bool& Abort) {
      DetectionOffWhileRunning = Query().MasterSourceTable()->Cursor()->NoCursorChangeDetection();
      if (Percent >= 12) Abort = true;
    });
    Execute();
    return Finished;
  }
  std::string Changed(int32_t V) {
    return Scalar("SELECT COUNT(*) FROM Big WHERE V = " + std::to_string(V));
  }

  uint16_t RecordSize = 0;
  bool DetectionOffWhileRunning = false;
};

}  // namespace

TEST_F(CommitIntervalTest, OwnTransactionCommitsEveryDefaultIntervalAndAnAbortKeepsThoseRows) {
  ASSERT_EQ(RecordSize, 136);
  EXPECT_FALSE(RunAborted("UPDATE Big SET V = 1"));
  EXPECT_EQ(Query().FCommitInterval, 500);
  EXPECT_EQ(Statement->RowsAffected(), 1000);
  EXPECT_TRUE(DetectionOffWhileRunning);
  EXPECT_FALSE(Query().MasterSourceTable()->Cursor()->NoCursorChangeDetection());
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_EQ(Changed(1), "1000");

  Run("UPDATE Big SET V = 2 WHERE ID > 5000");
  EXPECT_TRUE(Finished);
  EXPECT_EQ(Statement->RowsAffected(), 5000);
  EXPECT_EQ(Changed(2), "5000");
}

TEST_F(CommitIntervalTest, TheDefaultIntervalIsCappedByTheEnginesBufferCount) {
  GetEngineManager().SetMaxDataBufferCount(16);
  EXPECT_FALSE(RunAborted("DELETE FROM Big"));
  EXPECT_EQ(Query().FCommitInterval, 16);
  EXPECT_EQ(Statement->RowsAffected(), 1200);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Big"), std::to_string(BigRows - 1200));
}

TEST_F(CommitIntervalTest, TheCallersTransactionIsCommittedOnlyAtAGivenInterval) {
  // Without an interval nothing is committed: the caller's rollback restores every row.
  Run("START TRANSACTION");
  Run("UPDATE Big SET V = 1");
  EXPECT_EQ(Statement->RowsAffected(), BigRows);
  EXPECT_TRUE(Database->InTransaction());
  Run("ROLLBACK");
  EXPECT_EQ(Changed(1), "0");

  // With one every 100 rows are committed and the transaction stays the caller's.
  Run("START TRANSACTION");
  EXPECT_FALSE(RunAborted("UPDATE Big SET V = 1 COMMIT INTERVAL 100"));
  EXPECT_EQ(Statement->RowsAffected(), 1201);
  EXPECT_TRUE(Database->InTransaction());
  Run("ROLLBACK");
  EXPECT_EQ(Changed(1), "1200");
}

TEST_F(CommitIntervalTest, AnIntervalOfZeroMakesNoIntermediateCommits) {
  EXPECT_FALSE(RunAborted("UPDATE Big SET V = 1 COMMIT INTERVAL 0"));
  EXPECT_EQ(Statement->RowsAffected(), 0);
  EXPECT_EQ(Changed(1), "0");
  Run("UPDATE Big SET V = 1 WHERE ID <= 300 COMMIT INTERVAL 0 FLUSH");
  EXPECT_EQ(Statement->RowsAffected(), 300);
  EXPECT_EQ(Changed(1), "300");
}

TEST_F(CommitIntervalTest, InsertSelectCommitsAsTheOthersDo) {
  CreateTable("Copy", {TestField(1, "ID", dtInteger), TestField(2, "V", dtInteger)}, {{1}}, {""});
  EXPECT_FALSE(RunAborted("INSERT INTO Copy SELECT ID, V FROM Big COMMIT INTERVAL 250"));
  EXPECT_EQ(Statement->RowsAffected(), 1000);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Copy"), "1000");
}

// ---- joins and parameters ----

TEST_F(ChangeStatementTest, JoinedUpdateAndDeleteChangeTheRowsTheJoinAccepts) {
  FillClients();
  Insert("Orders", {{"1", "3", "7"}, {"2", "5", "9"}, {"3", "9", "4"}});
  Run("UPDATE Clients SET Amount = Total FROM Clients INNER JOIN Orders ON ClientID = ID");
  EXPECT_EQ(Statement->RowsAffected(), 2);
  EXPECT_EQ(Column(RowsSeenElsewhere("Clients"), 3),
            (std::vector<std::string>{"10", "", "7", "40", "9"}));
  Run("DELETE FROM Clients INNER JOIN Orders ON ClientID = ID WHERE Total > 8");
  EXPECT_EQ(Statement->RowsAffected(), 1);
  EXPECT_EQ(Column(RowsSeenElsewhere("Clients"), 0),
            (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(ChangeStatementTest, ParametersTakeNewValuesAtEachExecution) {
  FillClients();
  Prepare("UPDATE Clients SET Amount = ? WHERE ID = ?");
  Execute({"111", "1"});
  EXPECT_EQ(Statement->RowsAffected(), 1);
  Execute({"222", "2"});
  Prepare("INSERT INTO Clients (ID, Name) VALUES (?, ?)");
  Execute({"7", "Gus"});
  Execute({"8", "Hal"});
  const TRows Seen = RowsSeenElsewhere("Clients");
  EXPECT_EQ(Column(Seen, 3), (std::vector<std::string>{"111", "222", "30", "40", "50", "", ""}));
  EXPECT_EQ(Column(Seen, 1),
            (std::vector<std::string>{"Anna", "Bert", "Carla", "Dirk", "Elena", "Gus", "Hal"}));
}

// ---- key ranges ----

namespace {

constexpr int32_t RangedRows = 120;

// "Ranged": ID INTEGER (primary key), Code INTEGER under the unique index "ByCode" (ID * 10),
// Amount INTEGER (ID) and Memo MEMO ("m" + ID); the statements change rows by a range of ID,
// and a model of the table says what each leaves.
class RangeChangeTest : public ChangeStatementTest {
 protected:
  struct TModelRow {
    int32_t Code = 0;
    int32_t Amount = 0;
    std::string Memo;
    bool operator==(const TModelRow&) const = default;
  };
  using TModel = std::map<int32_t, TModelRow>;

  RangeChangeTest() {
    TCairnIndexDefinitions Indexes{};
    Indexes[0].KeyUnique = true;
    Indexes[0].KeyFields[0] = 1;
    Indexes[1].IndexName = "ByCode";
    Indexes[1].KeyUnique = true;
    Indexes[1].KeyFields[0] = 2;
    TCairnCursor Maker(*Database);
    Maker.SetTableName("Ranged");
    Maker.SetExclusive(true);
    std::vector<TCairnFieldDefinition> Fields = {
        TestField(1, "ID", dtInteger), TestField(2, "Code", dtInteger),
        TestField(3, "Amount", dtInteger), TestField(4, "Memo", dtBlob, 0, subMemo)};
    Maker.CreateTable({}, {}, false, Fields, 1, Indexes, false);
  }

  void Fill() {
    Run("EMPTY TABLE Ranged");
    Model.clear();
    // Appended out of key order, so that physical and key order differ.
    for (int32_t Step = 0; Step < RangedRows; ++Step) {
      const int32_t ID = 1 + (Step * 7) % RangedRows;
      const std::string Text = std::to_string(ID);
      Run("INSERT INTO Ranged VALUES (" + Text + ", " + std::to_string(ID * 10) + ", " + Text +
          ", 'm" + Text + "')");
      Model[ID] = {ID * 10, ID, "m" + Text};
    }
  }

  // The table as another session reads it.
  TModel Stored() {
    TModel Result;
    for (const auto& Row : RowsSeenElsewhere("Ranged"))
      Result[std::stoi(Row[0])] = {std::stoi(Row[1]), std::stoi(Row[2]), Row[3]};
    return Result;
  }

  TModel Model;
};

struct TRangeCase {
  const char* Where;  // over ID, with the two parameters Low and High
  int32_t Low;
  int32_t High;
  // Whether ID falls in the range.
  bool (*In)(int32_t ID, int32_t Low, int32_t High);
};

bool InClosedRange(int32_t ID, int32_t Low, int32_t High) {
  return ID >= Low && ID <= High;
}
bool InHalfOpenRange(int32_t ID, int32_t Low, int32_t High) {
  return ID >= Low && ID < High;
}
bool InOpenRange(int32_t ID, int32_t Low, int32_t High) {
  return ID > Low && ID < High;
}

const TRangeCase RangeCases[] = {
    {"ID >= ? AND ID <= ?", 1, 10, InClosedRange},         // the first rows
    {"ID >= ? AND ID <= ?", 111, 120, InClosedRange},      // the last rows
    {"ID >= ? AND ID < ?", -5, 4, InHalfOpenRange},        // starting below the first key
    {"ID >= ? AND ID < ?", 117, 1000, InHalfOpenRange},    // ending past the last key
    {"ID BETWEEN ? AND ?", 1, RangedRows, InClosedRange},  // every row
    {"ID BETWEEN ? AND ?", 60, 60, InClosedRange},         // one row
    {"ID > ? AND ID < ?", 40, 41, InOpenRange},            // no row between two keys
    {"ID >= ? AND ID <= ?", 80, 70, InClosedRange},        // an empty range
    {"ID > ? AND ID < ?", 30, 75, InOpenRange},            // the middle
    {"ID >= ? AND ID <= ? AND Amount > 50", 45, 55,
     [](int32_t ID, int32_t L, int32_t H) {
       return InClosedRange(ID, L, H) && ID > 50;
     }},  // a range with another condition
};

}  // namespace

TEST_F(RangeChangeTest, UpdateAndDeleteByRangeChangeExactlyTheRowsInTheRange) {
  for (const char* Table : {"Ranged", "Ranged EXCLUSIVE"}) {
    for (const bool Delete : {false, true}) {
      for (const TRangeCase& Case : RangeCases) {
        const std::string Text =
            Delete ? std::string("DELETE FROM ") + Table + " WHERE " + Case.Where
                   : std::string("UPDATE ") + Table +
                         " SET Amount = Amount + 1000, Memo = Memo || '+' WHERE " + Case.Where;
        SCOPED_TRACE(Text + " over " + std::to_string(Case.Low) + ", " + std::to_string(Case.High));
        Fill();
        int32_t Count = 0;
        for (auto It = Model.begin(); It != Model.end();) {
          if (!Case.In(It->first, Case.Low, Case.High)) {
            ++It;
            continue;
          }
          ++Count;
          if (Delete) {
            It = Model.erase(It);
            continue;
          }
          It->second.Amount += 1000;
          It->second.Memo += "+";
          ++It;
        }
        Prepare(Text);
        Execute({std::to_string(Case.Low), std::to_string(Case.High)});
        EXPECT_TRUE(Finished);
        EXPECT_EQ(Statement->RowsAffected(), Count);
        EXPECT_FALSE(Database->InTransaction());
        // An exclusive statement holds its table while it stays prepared.
        Statement.reset();
        EXPECT_EQ(Stored(), Model);
        // The rows seen through the other index are the same ones.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Ranged WHERE Code >= 0"),
                  std::to_string(Model.size()));
      }
    }
  }
}

// UPDATE and DELETE whose rows are those of an IN (sub-select) on an indexed column find them
// through the index from the sub-select's values, read before the first change: each row of the
// values is changed once, even where the change moves the row out of the sub-select (its Amount
// or its Code) or the sub-select reads the table being changed; no other row changes.
TEST_F(RangeChangeTest, UpdateAndDeleteThroughAnInSubSelectChangeExactlyItsRows) {
  struct TCase {
    const char* Where;
    bool (*In)(const TModelRow& Row, int32_t ID);  // whether the row is among the values
  };
  const TCase Cases[] = {
      // Values close together: one walk of the primary index.
      {"ID IN (SELECT ID FROM Ranged WHERE Amount >= 20 AND Amount <= 40)",
       [](const TModelRow& Row, int32_t) { return Row.Amount >= 20 && Row.Amount <= 40; }},
      // Values apart: a search per value.
      {"ID IN (SELECT ID FROM Ranged WHERE ID MOD 9 = 2)",
       [](const TModelRow&, int32_t ID) { return ID % 9 == 2; }},
      // Through the secondary index of the code, with a further condition.
      {"Code IN (SELECT Code FROM Ranged WHERE ID > 100) AND Amount < 115",
       [](const TModelRow& Row, int32_t ID) { return ID > 100 && Row.Amount < 115; }},
      // Values no row holds.
      {"ID IN (SELECT Code FROM Ranged WHERE ID > 100)",
       [](const TModelRow&, int32_t) { return false; }},
  };
  // The sub-select opens the table a second time, which an exclusive open would refuse.
  for (const char* Table : {"Ranged"}) {
    for (const bool Delete : {false, true}) {
      for (const TCase& Case : Cases) {
        const std::string Text =
            Delete ? std::string("DELETE FROM ") + Table + " WHERE " + Case.Where
                   : std::string("UPDATE ") + Table +
                         " SET Amount = Amount + 1000, Code = Code + 5, Memo = Memo || '+' WHERE " +
                         Case.Where;
        SCOPED_TRACE(Text);
        Fill();
        int32_t Count = 0;
        for (auto It = Model.begin(); It != Model.end();) {
          if (!Case.In(It->second, It->first)) {
            ++It;
            continue;
          }
          ++Count;
          if (Delete) {
            It = Model.erase(It);
            continue;
          }
          It->second.Amount += 1000;
          It->second.Code += 5;
          It->second.Memo += "+";
          ++It;
        }
        Prepare(Text);
        Execute({}, true);
        EXPECT_TRUE(PlanHasUnwrapped("by a key search of")) << Plan;
        EXPECT_TRUE(Finished);
        EXPECT_EQ(Statement->RowsAffected(), Count);
        EXPECT_FALSE(Database->InTransaction());
        Statement.reset();
        EXPECT_EQ(Stored(), Model);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Ranged WHERE Code >= 0"),
                  std::to_string(Model.size()));
      }
    }
  }
}

TEST_F(RangeChangeTest, AnUpdateThatWouldBreakAUniqueIndexFailsAndChangesNoRow) {
  const struct {
    const char* Text;
    bool Fails;
  } Cases[] = {
      // The first row of the range takes the code of a row in the middle of it.
      {"UPDATE Ranged{x} SET Code = 50, Amount = 0 WHERE ID >= 1 AND ID <= 10", true},
      // Each row takes the code of the next one, which the next row has not yet given up.
      {"UPDATE Ranged{x} SET Code = Code + 10, Memo = 'x' WHERE ID >= 30 AND ID <= 40", true},
      // Only the last row of the range collides, with a row outside it.
      {"UPDATE Ranged{x} SET Code = 1210 - ID, Memo = 'y' WHERE ID >= 1 AND ID <= 10", true},
      // The same shifts clear of every other code go through.
      {"UPDATE Ranged{x} SET Code = Code + 5, Memo = 'z' WHERE ID >= 31 AND ID <= 40", false},
  };
  for (const bool Exclusive : {false, true}) {
    for (const auto& Case : Cases) {
      std::string Text = Case.Text;
      Text.replace(Text.find("{x}"), 3, Exclusive ? " EXCLUSIVE" : "");
      SCOPED_TRACE(Text);
      Fill();
      if (Case.Fails) {
        EXPECT_EQ(FailureOf([&] { Run(Text); }).Code, CAIRN_KEYVIOL);
        EXPECT_FALSE(Database->InTransaction());
        Statement.reset();
        EXPECT_EQ(Stored(), Model) << "a row changed";
        continue;
      }
      Run(Text);
      EXPECT_EQ(Statement->RowsAffected(), 10);
      Statement.reset();
      for (int32_t ID = 31; ID <= 40; ++ID) {
        Model[ID].Code += 5;
        Model[ID].Memo = "z";
      }
      EXPECT_EQ(Stored(), Model);
    }
  }
}

// A single-table UPDATE or DELETE by a key range reads the keys the range bounds and changes
// their rows in record order: a change that moves a row forward within the range, back, or past
// its end changes it once, and no row outside the range changes; so in a statement of its own
// transaction (where the keys alone decide the rows), inside the caller's transaction (where
// each row found is tested too), and with a condition the keys decide only in part. A condition
// left to a filter (one the index answers as two ranges) changes each row once as well.
TEST_F(RangeChangeTest, ARangeChangeWhoseSetMovesItsRowsChangesEachOnce) {
  struct TCase {
    const char* Text;  // {x}: the table
    bool (*In)(int32_t ID, const TModelRow& Row);
    void (*Change)(int32_t& ID, TModelRow& Row);  // null: a DELETE
    bool Searched = true;                         // the rows are found by a key search
  };
  const TCase Cases[] = {
      // Forward within the range, through the secondary index and through the primary one.
      {"UPDATE {x} SET Code = Code + 5, Memo = Memo || '+' WHERE Code >= 100 AND Code <= 400",
       [](int32_t, const TModelRow& Row) { return Row.Code >= 100 && Row.Code <= 400; },
       [](int32_t&, TModelRow& Row) {
         Row.Code += 5;
         Row.Memo += "+";
       }},
      {"UPDATE {x} SET ID = ID + 500, Amount = Amount + 1 WHERE ID > 20 AND ID <= 1000",
       [](int32_t ID, const TModelRow&) { return ID > 20 && ID <= 1000; },
       [](int32_t& ID, TModelRow& Row) {
         ID += 500;
         Row.Amount += 1;
       }},
      // Past the range's end, and back before its start.
      {"UPDATE {x} SET Code = Code + 2000 WHERE Code BETWEEN 250 AND 700",
       [](int32_t, const TModelRow& Row) { return Row.Code >= 250 && Row.Code <= 700; },
       [](int32_t&, TModelRow& Row) { Row.Code += 2000; }},
      {"UPDATE {x} SET ID = ID - 1000, Memo = 'b' WHERE ID >= 60 AND ID < 90",
       [](int32_t ID, const TModelRow&) { return ID >= 60 && ID < 90; },
       [](int32_t& ID, TModelRow& Row) {
         ID -= 1000;
         Row.Memo = "b";
       }},
      // A bound the keys take with its neighbours, the condition deciding the rest.
      {"UPDATE {x} SET Code = Code + 3 WHERE Code > 95 AND Code < 301 AND Amount <> 20",
       [](int32_t ID, const TModelRow& Row) { return Row.Code > 95 && Row.Code < 301 && ID != 20; },
       [](int32_t&, TModelRow& Row) { Row.Code += 3; }},
      {"UPDATE {x} SET Code = Code + 3 WHERE Code > 95 AND Code < 301 AND Code <> 200",
       [](int32_t, const TModelRow& Row) {
         return Row.Code > 95 && Row.Code < 301 && Row.Code != 200;
       },
       [](int32_t&, TModelRow& Row) { Row.Code += 3; }, false},
      {"DELETE FROM {x} WHERE Code >= 555 AND Code < 1000",
       [](int32_t, const TModelRow& Row) { return Row.Code >= 555 && Row.Code < 1000; }, nullptr},
  };
  for (const char* Table : {"Ranged", "Ranged EXCLUSIVE"}) {
    for (const bool Outer : {false, true}) {
      for (const TCase& Case : Cases) {
        std::string Text = Case.Text;
        Text.replace(Text.find("{x}"), 3, Table);
        SCOPED_TRACE(Text + (Outer ? " in the caller's transaction" : ""));
        Fill();
        TModel Want;
        int32_t Count = 0;
        for (const auto& [Key, Row] : Model) {
          int32_t ID = Key;
          TModelRow Changed = Row;
          if (Case.In(Key, Row)) {
            ++Count;
            if (!Case.Change) continue;
            Case.Change(ID, Changed);
          }
          Want[ID] = Changed;
        }
        Prepare(Text);
        if (Outer) Database->StartTransaction();
        Execute({}, true);
        if (Outer) Database->CommitTransaction();
        EXPECT_EQ(PlanHasUnwrapped("by a key search of"), Case.Searched) << Plan;
        EXPECT_TRUE(Finished);
        EXPECT_EQ(Statement->RowsAffected(), Count);
        EXPECT_FALSE(Database->InTransaction());
        Statement.reset();
        EXPECT_EQ(Stored(), Want);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Ranged WHERE Code >= 0"),
                  std::to_string(Want.size()));
      }
    }
  }
}
