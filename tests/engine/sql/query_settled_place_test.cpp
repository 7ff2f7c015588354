// A result read again from where its last positioning left it: a point lookup's live cursor and a
// one-row MIN or MAX result read from the start more than once, stepped past their end and back,
// counted, edited through, executed again with other values, and read after the table changed
// under them (the same statement's writes, another statement's, another session's, a
// transaction's). Each step must give what a condition no index serves (`ID + 0`) gives on the
// table as it is then.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

std::string Text(const TRows& Rows) {
  std::string Out;
  for (const auto& Row : Rows) {
    for (const auto& Value : Row) Out += Value + ",";
    Out += ";";
  }
  return Out;
}

class SettledPlaceTest : public SQLStatementTest {
 protected:
  SettledPlaceTest() {
    TRows Rows;
    for (int32_t ID = 20; ID >= 1; --ID)
      Rows.push_back({std::to_string(ID), "N" + std::to_string(ID), "C",
                      ID % 5 == 0 ? std::string() : std::to_string(ID * 3)});
    Insert("Clients", Rows);
    Other = std::make_unique<TCairnSessionManager>(InitializedEngine());
    Other->SetPrivateDirectory(OtherPrivate.Path());
    OtherDatabase = Other->OpenDatabase("Data", Directory.Path());
  }
  ~SettledPlaceTest() override {
    Statement.reset();
    Other->CloseDatabase(OtherDatabase);
  }

  TRows RunOn(TCairnDatabaseManager& Where, const std::string& Sql) {
    TCairnStatementManager Apart(Where);
    Apart.PrepareStatement(Sql);
    TCairnCursor* Result = nullptr;
    std::string NoPlan;
    Apart.ExecuteStatement(Result, 0, {}, {}, {}, false, NoPlan);
    return Result ? Rows(*Result) : TRows{};
  }

  // What a caller sees reading the result over and over: the rows from the start twice, the
  // count, a step past the end (twice), a step back, and the rows once more.
  static std::string Transcript(TCairnCursor& Result) {
    std::string Seen = Text(Rows(Result)) + "|" + Text(Rows(Result));
    Seen += "|" + std::to_string(Result.RecordCount());
    std::vector<uint8_t> Record(Result.RecordSize());
    Seen += Result.GetNextRecord(Record) == 0 ? "|row" : "|end";
    Seen += Result.GetNextRecord(Record) == 0 ? "|row" : "|end";
    const uint16_t Back = Result.GetPriorRecord(Record);
    Seen += Back == 0 ? "|row" : "|end";
    if (Back == 0)
      Seen += "|" + std::to_string(GetI32LE(Record, Result.GetFieldDefinition(1)->Offset + 1u));
    return Seen + "|" + Text(Rows(Result));
  }

  // The transcript of a result that holds Row alone (none when empty) with its first column ID.
  static std::string Model(const std::string& Row, int32_t ID) {
    if (Row.empty()) return "||0|end|end|end|";
    return Row + "|" + Row + "|1|end|end|row|" + std::to_string(ID) + "|" + Row;
  }

  // The same transcript of the general path: a fresh statement no index serves.
  std::string Wanted(const std::string& Sql) {
    TCairnStatementManager Fresh(*Database);
    Fresh.SetWantLiveResult(true);
    Fresh.PrepareStatement(Sql);
    TCairnCursor* Result = nullptr;
    std::string NoPlan;
    Fresh.ExecuteStatement(Result, 0, {}, {}, {}, false, NoPlan);
    return Result ? Transcript(*Result) : std::string();
  }

  TTempDirectory OtherPrivate;
  std::unique_ptr<TCairnSessionManager> Other;
  TCairnDatabaseManager* OtherDatabase = nullptr;
};

}  // namespace

TEST_F(SettledPlaceTest, APointResultReadAgainShowsTheTableAsItIsAtEachStep) {
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    const std::string From =
        std::string("SELECT ID, Name, Amount FROM Clients") + (Exclusive ? " EXCLUSIVE" : "");
    // The general path's rows of the key, read while the point statement is closed (an
    // exclusive open admits no other), and the transcript they make.
    std::map<int32_t, std::string> Known;
    for (int32_t Key = 0; Key <= 21; ++Key)
      Known[Key] =
          Text(Run("SELECT ID, Name, Amount FROM Clients WHERE ID + 0 = " + std::to_string(Key)));
    Statement.reset();
    auto General = [&](int32_t Key) { return Model(Known[Key], Key); };
    Prepare(From + " WHERE ID = ?", true);
    for (int32_t Key : {7, 1, 20, 0, 21, 7}) {
      SCOPED_TRACE("key " + std::to_string(Key));
      Execute({std::to_string(Key)});
      ASSERT_NE(LastResult, nullptr);
      const std::string Point = Transcript(*LastResult);
      EXPECT_EQ(Point, General(Key));
    }
    // Edited through the result between two reads from the start: the second read shows the
    // edit, and so does the next execution.
    Execute({"7"});
    TCairnCursor& Result = *LastResult;
    std::vector<uint8_t> Record(Result.RecordSize());
    EXPECT_EQ(Text(Rows(Result)), "7,N7,21,;");
    Result.SetToBegin();
    ASSERT_EQ(Result.GetNextRecord(Record), 0);
    std::vector<uint8_t> Value(4);
    PutU32LE(Value, 0, 700);
    Result.PutField(3, Record, std::span<const uint8_t>(Value));
    Result.ModifyRecord(Record);
    EXPECT_EQ(Text(Rows(Result)), "7,N7,700,;");
    Known[7] = "7,N7,700,;";
    EXPECT_EQ(Transcript(Result), General(7));
    Execute({"7"});
    EXPECT_EQ(Transcript(*LastResult), General(7));
    // Deleted through the result: nothing is left to read, from the start or past the end.
    Rows(*LastResult);
    LastResult->SetToBegin();
    ASSERT_EQ(LastResult->GetNextRecord(Record), 0);
    LastResult->DeleteRecord(Record);
    Known[7] = "";
    EXPECT_EQ(Transcript(*LastResult), General(7));
    Execute({"7"});
    EXPECT_EQ(Transcript(*LastResult), General(7));
    Statement.reset();
    // Put back for the other kind of open.
    Run("INSERT INTO Clients (ID, Name, Code, Amount) VALUES (7, 'N7', 'C', 21)");
  }
}

TEST_F(SettledPlaceTest, APointResultReadAgainSeesOtherStatementsAndSessionsBetweenReads) {
  // Another session's write is seen by a read that checks the table's headers: under strict
  // change detection every read does.
  Session->FStrictChangeDetection = true;
  Prepare("SELECT ID, Name, Amount FROM Clients WHERE ID = ?", true);
  Execute({"9"});
  ASSERT_NE(LastResult, nullptr);
  TCairnCursor& Result = *LastResult;
  EXPECT_EQ(Text(Rows(Result)), "9,N9,27,;");
  // Changes by another session between two reads from the start, without an execution between.
  const std::vector<std::tuple<const char*, const char*, std::string>> Changes = {
      {"UPDATE Clients SET Amount = 90 WHERE ID = 9", "9,N9,90,;", "90"},
      {"UPDATE Clients SET Name = 'Nine' WHERE ID = 9", "9,Nine,90,;", "90"},
      {"DELETE FROM Clients WHERE ID = 9", "", "none"},
      {"INSERT INTO Clients (ID, Name, Code, Amount) VALUES (9, 'Back', 'C', 1)", "9,Back,1,;",
       "1"},
  };
  for (const auto& [Change, Shown, Amount] : Changes) {
    SCOPED_TRACE(Change);
    // Settled at the start before the change: the next step must not take the place as it was.
    Result.SetToBegin();
    RunOn(*OtherDatabase, Change);
    std::vector<uint8_t> Record(Result.RecordSize());
    const uint16_t Step = Result.GetNextRecord(Record);
    EXPECT_EQ(Step == 0
                  ? std::to_string(GetI32LE(Record, Result.GetFieldDefinition(3)->Offset + 1u))
                  : std::string("none"),
              Amount);
    EXPECT_EQ(Text(Rows(Result)), Shown);
    EXPECT_EQ(Text(Rows(Result)), Shown);
  }
  Execute({"9"});
  EXPECT_EQ(Transcript(*LastResult),
            Wanted("SELECT ID, Name, Amount FROM Clients WHERE ID + 0 = 9"));
  // Another statement of this session between reads.
  TCairnCursor& Again = *LastResult;
  EXPECT_EQ(Text(Rows(Again)), "9,Back,1,;");
  Again.SetToBegin();
  RunOn(*Database, "UPDATE Clients SET Amount = 2 WHERE ID = 9");
  EXPECT_EQ(Text(Rows(Again)), "9,Back,2,;");
  RunOn(*Database, "DELETE FROM Clients WHERE ID = 9");
  EXPECT_EQ(Text(Rows(Again)), "");
}

TEST_F(SettledPlaceTest, MinAndMaxReadAgainGiveWhatTheGeneralPathGives) {
  Run("CREATE INDEX ByAmount ON Clients (Amount DESC)");
  const std::vector<std::string> Columns = {"ID", "Amount"};
  // Inside a transaction that wrote the table, the table is open to it alone already.
  auto Check = [&](const std::string& Step, bool OpenExclusive = true) {
    for (const std::string& Column : Columns) {
      for (const char* Function : {"MIN", "MAX"}) {
        for (bool Exclusive : {false, true}) {
          if (Exclusive && !OpenExclusive) continue;
          SCOPED_TRACE(Step + " " + Function + "(" + Column + ")" +
                       (Exclusive ? " exclusive" : " shared"));
          const std::string Table = Exclusive ? "Clients EXCLUSIVE" : "Clients";
          Prepare(std::string("SELECT ") + Function + "(" + Column + " + 0) FROM Clients");
          Execute();
          ASSERT_NE(LastResult, nullptr);
          const std::string Want = Transcript(*LastResult);
          Statement.reset();
          // Executed twice on one statement, each result read over and over.
          Prepare(std::string("SELECT ") + Function + "(" + Column + ") FROM " + Table);
          Execute();
          ASSERT_NE(LastResult, nullptr);
          EXPECT_EQ(Transcript(*LastResult), Want);
          Execute();
          EXPECT_EQ(Transcript(*LastResult), Want);
          Statement.reset();
        }
      }
    }
  };
  Check("as filled");
  Run("UPDATE Clients SET Amount = NULL WHERE ID > 15");
  Check("high amounts NULL");
  // Changes inside a transaction, read by the same statements before the commit.
  Database->StartTransaction();
  Run("DELETE FROM Clients WHERE ID = 1 OR ID = 14");
  Run("UPDATE Clients SET Amount = 1000 WHERE ID = 3");
  Check("in a transaction", false);
  Database->CommitTransaction();
  Check("committed");
  Run("UPDATE Clients SET Amount = NULL");
  Check("every amount NULL");
  Run("DELETE FROM Clients");
  Check("empty");
}

TEST_F(SettledPlaceTest, AMinOrMaxExecutedAgainAfterEachChangeGivesTheGeneralPathsRow) {
  // One statement each, prepared once and executed again after every change (its one-row result
  // kept when the value stays, made again when it moves), each read as a caller reads it.
  struct TKept {
    std::string Text, General;
    std::unique_ptr<TCairnStatementManager> Statement;
  };
  std::vector<TKept> Kept;
  for (const char* Function : {"MIN", "MAX"})
    for (const char* Column : {"ID", "Amount"})
      Kept.push_back({std::string("SELECT ") + Function + "(" + Column + ") FROM Clients",
                      std::string("SELECT ") + Function + "(" + Column + " + 0) FROM Clients",
                      nullptr});
  for (TKept& K : Kept) {
    K.Statement = std::make_unique<TCairnStatementManager>(*Database);
    K.Statement->PrepareStatement(K.Text);
  }
  auto Check = [&](const std::string& Step) {
    for (TKept& K : Kept) {
      SCOPED_TRACE(Step + ": " + K.Text);
      const std::string Want = Wanted(K.General);
      for (int Again = 0; Again < 2; ++Again) {
        TCairnCursor* Result = nullptr;
        std::string NoPlan;
        K.Statement->ExecuteStatement(Result, 0, {}, {}, {}, false, NoPlan);
        ASSERT_NE(Result, nullptr);
        EXPECT_EQ(Transcript(*Result), Want);
      }
    }
  };
  Check("as filled");
  const std::vector<const char*> Changes = {
      "UPDATE Clients SET Amount = 5 WHERE ID = 1",
      "UPDATE Clients SET Amount = 500 WHERE ID = 2",
      "DELETE FROM Clients WHERE ID = 1",
      "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (30, 'N30', 'C', 7)",
      "UPDATE Clients SET Amount = NULL WHERE ID < 25",
      "DELETE FROM Clients WHERE ID > 2",
      "DELETE FROM Clients",
      "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (4, 'N4', 'C', 12)",
  };
  for (const char* Change : Changes) {
    Run(Change);
    Statement.reset();
    Check(Change);
  }
  Database->StartTransaction();
  Run("UPDATE Clients SET Amount = 13 WHERE ID = 4");
  Statement.reset();
  Check("in a transaction");
  Database->RollbackTransaction();
  Check("rolled back");
}
