// SELECT statements run end to end: live or canned results, re-execution, parameters, progress
// with abort and the plan text.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "engine/storage/engine_events.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

// ---- canned and live ----

TEST_F(SQLStatementTest, CannedSelectReturnsTheRowsInPrimaryKeyOrder) {
  FillClients();
  // Client 2 has a NULL amount, which does not satisfy a comparison, so it is left out along with
  // client 1, whose amount is 10.
  const TRows Rows = Run("SELECT ID, Name FROM Clients WHERE Amount > 15");
  EXPECT_EQ(Rows, (TRows{{"3", "Carla"}, {"4", "Dirk"}, {"5", "Elena"}}));
  EXPECT_FALSE(Statement->IsLiveResult());
  EXPECT_EQ(Statement->RowsAffected(), 3);
  EXPECT_TRUE(Finished);
}

// The result table keeps its rows in the cache while it is filled and writes them out at the end:
// dropping the cache afterwards loses none.
TEST_F(SQLStatementTest, ACannedResultIsInItsFilesOnceComplete) {
  FillClients();
  const struct {
    const char* Sql;
    TRows Rows;
  } Cases[] = {
      {"SELECT ID, Name FROM Clients WHERE Amount > 15",
       {{"3", "Carla"}, {"4", "Dirk"}, {"5", "Elena"}}},
      {"SELECT a.ID, b.Name FROM Clients a INNER JOIN Clients b ON a.ID = b.ID WHERE a.ID < 3",
       {{"1", "Anna"}, {"2", "Bert"}}},
  };
  // One case fills its result from a single table and the other from a join, so both ways are
  // checked against the same rule.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Sql);
    ASSERT_EQ(Run(Case.Sql), Case.Rows);
    TCairnCursor& Result = *Statement->ResultCursor();
    // This has to hold before the buffers are dropped on the next line, because writes still held
    // in them would be lost there.
    EXPECT_FALSE(Result.HoldingWrites());
    Result.FreeBuffers(false, true, true);
    // The table's own record count and a walk over the records are checked separately, since a
    // count that was written does not prove that the rows were.
    EXPECT_EQ(Result.TableManager()->RecordCount(), int32_t(Case.Rows.size()));
    std::vector<uint8_t> Record(Result.RecordSize());
    size_t Count = 0;
    Result.SetToBegin();
    while (Result.GetNextRecord(Record) == 0) ++Count;
    EXPECT_EQ(Count, Case.Rows.size());
  }
}

TEST_F(SQLStatementTest, LiveResultIsTheTablesOwnCursorInIndexOrderThroughTheFilter) {
  FillClients();
  // The second argument asks for a live result. ByName already gives the order wanted, so no
  // sorted copy is needed, and the IS NULL branch brings in Bert, whom the comparison alone would
  // leave out.
  Prepare("SELECT Name, ID FROM Clients WHERE Amount >= 30 OR Amount IS NULL ORDER BY Name", true);
  ASSERT_TRUE(Statement->IsLiveResult());
  EXPECT_TRUE(Statement->InplaceResult());
  const TRows Rows = Execute();
  EXPECT_EQ(Rows, (TRows{{"Bert", "2"}, {"Carla", "3"}, {"Dirk", "4"}, {"Elena", "5"}}));
  TCairnCursor* Result = Statement->ResultCursor();
  ASSERT_NE(Result, nullptr);
  // The result is the source table's cursor itself and not a copy of it, so moving through the
  // result moves that cursor.
  EXPECT_EQ(Result, Query().MasterSourceTable()->Cursor());
  EXPECT_EQ(Result->IndexName(), "ByName");
  EXPECT_TRUE(Result->ResultSet());
  // The field definitions follow the select list: Name is the table's second column but the
  // result's first. FieldOrigin still says which stored column it comes from.
  EXPECT_EQ(Result->GetFieldDefinition(1)->FieldName, "Name");
  EXPECT_EQ(Result->GetFieldDefinition(1)->FieldOrigin, "Clients.Name");
}

TEST_F(SQLStatementTest, TheSixConditionsMakeAResultCanned) {
  FillClients();
  const struct {
    const char* Text;
    bool Live;
  } Cases[] = {
      {"SELECT * FROM Clients", true},
      {"SELECT ID FROM Clients ORDER BY ID", true},
      {"SELECT ID, Name FROM Clients ORDER BY Name", true},
      {"SELECT Name || 'x' AS N FROM Clients ORDER BY N", false},
      {"SELECT ID, Amount FROM Clients ORDER BY Amount", false},
      {"SELECT ID FROM Clients WHERE ID IN (SELECT ClientID FROM Orders)", false},
      {"SELECT DISTINCT Name FROM Clients", false},
      {"SELECT ID FROM Clients TOP 2", false},
      {"SELECT ID INTO Copied FROM Clients", false},
      {"SELECT COUNT(*) FROM Clients", false},
      {"SELECT ID FROM Clients, Orders", false},
  };
  // The cases are only prepared, not executed, as the choice between live and canned is made by
  // Prepare. An ORDER BY stays live when it names ID or Name, which have an index; Amount has
  // none, and an expression cannot be served by one.
  for (const auto& C : Cases) {
    Prepare(C.Text, true);
    EXPECT_EQ(Statement->IsLiveResult(), C.Live) << C.Text;
  }
  // Without asking for it nothing is live.
  Prepare("SELECT * FROM Clients", false);
  EXPECT_FALSE(Statement->IsLiveResult());
}

TEST_F(SQLStatementTest, InsertSelectFromItsOwnTableReadsACannedResult) {
  Prepare("INSERT INTO Clients SELECT * FROM Clients", true);
  // A live source would read the table that the statement is adding to and could meet its own new
  // rows. The second statement writes to Orders while it reads Clients, so its source may stay
  // live.
  ASSERT_EQ(Query().FSubQueries.size(), 1u);
  EXPECT_FALSE(Query().FSubQueries[0]->FLiveResult);
  Prepare("INSERT INTO Orders (OrderID, ClientID, Total) SELECT ID, ID, Amount FROM Clients", true);
  EXPECT_TRUE(Query().FSubQueries[0]->FLiveResult);
}

TEST_F(SQLStatementTest, ACannedSelectRunTwiceGivesItsRowsOnce) {
  FillClients();
  Prepare("SELECT Name FROM Clients WHERE ID < 3");
  EXPECT_EQ(Execute(), (TRows{{"Anna"}, {"Bert"}}));
  EXPECT_EQ(Execute(), (TRows{{"Anna"}, {"Bert"}}));
  // The second run begins with an emptied result, so the count is 2 and not the 4 that two runs
  // added together would give.
  EXPECT_EQ(Statement->RowsAffected(), 2);
}

TEST_F(SQLStatementTest, CannedOrderByAnExpressionUsesTheResultsIndex) {
  FillClients();
  // R runs from 99 for client 1 down to 95 for client 5, so rising R means falling ID.
  EXPECT_EQ(Column(Run("SELECT ID, 100 - ID AS R FROM Clients ORDER BY R"), 0),
            (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  EXPECT_EQ(Column(Run("SELECT ID, Name FROM Clients ORDER BY Name DESC"), 0),
            (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  // NULL sorts before every amount, which puts client 2 ahead of client 1 with its 10. TOP is
  // applied after the sorting; cutting first would keep whichever two rows were read first.
  EXPECT_EQ(Column(Run("SELECT ID, Amount FROM Clients ORDER BY Amount TOP 2"), 0),
            (std::vector<std::string>{"2", "1"}));
}

TEST_F(SQLStatementTest, CannedResultKeepsTheSourceRecordIDs) {
  FillClients();
  Run("SELECT Name FROM Clients WHERE ID > 3");
  // A result row carries the record ID of the row it was made from, not its own place in the
  // result: numbered by place, these two rows would be 1 and 2.
  TCairnCursor& Result = *Statement->ResultCursor();
  std::vector<uint8_t> Record(Result.RecordSize());
  std::vector<int32_t> IDs;
  Result.SetToBegin();
  while (Result.GetNextRecord(Record) == 0) IDs.push_back(TCairnCursor::GetRecordID(Record));
  // Dirk and Elena were the third and fifth records appended.
  EXPECT_EQ(IDs, (std::vector<int32_t>{3, 5}));
}

TEST_F(SQLStatementTest, ExpressionsAndStringsOfTheSelectList) {
  FillClients();
  const TRows Rows = Run("SELECT ID * 2, UPPER(Name), '' FROM Clients WHERE ID = 2");
  EXPECT_EQ(Rows, (TRows{{"4", "BERT", ""}}));
  EXPECT_EQ(Statement->ResultCursor()->GetFieldDefinition(3)->DataSize, 513);
}

TEST_F(SQLStatementTest, SimpleFunctionsReadTheIndexOrTheCount) {
  FillClients();
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Clients"), (TRows{{"5"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Clients WHERE ID > 2"), (TRows{{"3"}}));
  // Amount has no index, yet the query still counts as a simple function result, as the flag on
  // the next line shows.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Clients WHERE Amount > 20"), (TRows{{"3"}}));
  EXPECT_TRUE(Query().FSimpleFunctionResult);
  EXPECT_EQ(Run("SELECT MIN(ID) FROM Clients WHERE ID > 2"), (TRows{{"3"}}));
  EXPECT_EQ(Run("SELECT MAX(ID) FROM Clients"), (TRows{{"5"}}));
  EXPECT_EQ(Run("SELECT MAX(Name) FROM Clients"), (TRows{{"Elena"}}));
  // The greatest name comes from the index at position 1, ByName, whose last entry is Elena's,
  // rather than from a pass over the table.
  EXPECT_EQ(Query().FSimpleFunctionIndexPos, 1);
  // No client has an ID above 9. The aggregate still gives one row, whose NULL shows as an empty
  // text, and not an empty result.
  EXPECT_EQ(Run("SELECT MIN(ID) FROM Clients WHERE ID > 9"), (TRows{{""}}));
}

TEST_F(SQLStatementTest, IdentityRowHoldsTheSessionsLastAutoIncrement) {
  // The value is put into the session directly, so the test needs no insert into a table with an
  // automatic column.
  Session->FSessionLastAutoInc = 42;
  EXPECT_EQ(Run("SELECT @@IDENTITY"), (TRows{{"42"}}));
  EXPECT_EQ(Statement->ResultCursor()->GetFieldDefinition(1)->FieldName, "Identity");
}

namespace {

// The table copy and calculated fields come with the table-maintenance layer; until the cursor
// has them, saving is refused (see SaveResultToTable) and calculated fields stay empty.
template <typename TCursor>
constexpr bool CursorCopiesTables = requires(TCursor& C) {
  // The call is never made; the expression only asks whether it would compile. It has to depend on
  // the template parameter, because then a cursor without the member gives false instead of
  // stopping the build.
  C.CopyTable(std::string_view(), std::string_view(), true, false);
};
template <typename TCursor>
constexpr bool CursorCalculatesFields = requires(TCursor& C, std::span<uint8_t> B) {
  C.CalculateFields(B);
};

// A statement's query holds uses of the database it reads; when the last of them is a
// statement's, the database must stay until no statement made on it is left, or the others
// would point at freed memory (a server session ending frees its statements in any order).
TEST_F(SQLStatementTest, ADatabaseStaysUntilItsLastStatementGoes) {
  FillClients();
  // The pointer is only compared with the session's list and not followed, so asking is still
  // valid once the manager has been freed.
  auto Held = [this](TCairnDatabaseManager* D) {
    const std::vector<TCairnDatabaseManager*> All = Session->DatabaseManagers();
    return std::find(All.begin(), All.end(), D) != All.end();
  };
  // A copy of the pointer is kept because the fixture's own member is cleared below.
  TCairnDatabaseManager* Data = Database;
  // Made first, prepared never: it holds no use of its own.
  auto Other = std::make_unique<TCairnStatementManager>(*Data);
  // Preparing gives the first statement's query a use of the database, which is what keeps it
  // alive once the client has closed it.
  Prepare("SELECT * FROM Clients");
  // The client lets go of the database; the first statement's query still holds it.
  Session->CloseDatabase(Data);
  Database = nullptr;
  ASSERT_TRUE(Held(Data));
  // With this statement goes the last use by a query. Only Other is left, which holds no use, and
  // the database must stay for it all the same.
  Statement.reset();
  EXPECT_TRUE(Held(Data));
  EXPECT_EQ(Other->DatabaseManager(), Data);
  // No statement made on the database remains now, so the session may let go of it.
  Other.reset();
  EXPECT_FALSE(Held(Data));
}

}  // namespace

TEST_F(SQLStatementTest, ALiveResultsExpressionColumnIsCalculatedForEveryRow) {
  FillClients();
  Prepare("SELECT ID, Amount + 1 AS Next FROM Clients WHERE ID < 4", true);
  ASSERT_TRUE(Statement->IsLiveResult());
  const TCairnFieldDefinition& Next = *Statement->ResultCursor()->GetFieldDefinition(2);
  // The column has no stored field behind it, so its definition is marked as an expression and
  // takes its name from the AS clause.
  EXPECT_TRUE(Next.ExpressionField);
  EXPECT_EQ(Next.FieldName, "Next");
  // The cursor computes calculated fields once the table-maintenance layer gives it the
  // routine; a NULL operand gives NULL.
  if constexpr (!CursorCalculatesFields<TCairnCursor>)
    GTEST_SKIP() << "the cursor does not calculate fields yet";
  // The amounts 10, NULL and 30 become 11, NULL and 31.
  EXPECT_EQ(Execute(), (TRows{{"1", "11"}, {"2", ""}, {"3", "31"}}));
  // The expression names the table's first field while the result's first column is another:
  // it reads the stored field, not the column that happens to share its number.
  Prepare("SELECT Name, ID * 10 AS Tenfold FROM Clients WHERE ID < 3", true);
  ASSERT_TRUE(Statement->IsLiveResult());
  // ID is field 1 of the table, but field 1 of the result is Name. Reading by the result's
  // numbering would multiply a text instead of giving 10 for Anna and 20 for Bert.
  EXPECT_EQ(Execute(), (TRows{{"Anna", "10"}, {"Bert", "20"}}));
}

// ---- saving a result ----

TEST_F(SQLStatementTest, SaveResultToTableCopiesWhatTheResultShows) {
  FillClients();
  // The test is not a template, so the compiler checks both branches whichever one the probe
  // selects, and each has to compile on its own.
  if constexpr (!CursorCopiesTables<TCairnCursor>) {
    Run("SELECT ID FROM Clients");
    const TSQLFailure Failure = FailureOf([&] { Statement->SaveResultToTable("", "Saved"); });
    EXPECT_EQ(Failure.Code, CAIRN_SQLEXEC);
    GTEST_SKIP() << "the cursor has no table copy yet";
  } else {
    // Opens the saved table by name through a fresh cursor, so the rows come from the new table
    // and not from the result it was copied from.
    auto Saved = [&](std::string_view Table) {
      TCairnCursor Cursor(*Database);
      Cursor.SetTableName(Table);
      Cursor.OpenCursor();
      return Rows(Cursor);
    };
    // Live: the driver table through its filter, not the whole table.
    Prepare("SELECT ID, Name FROM Clients WHERE Amount > 25", true);
    ASSERT_TRUE(Statement->IsLiveResult());
    Execute();
    Statement->SaveResultToTable(Directory.Path(), "SavedLive");
    EXPECT_EQ(Saved("SavedLive"), (TRows{{"3", "Carla"}, {"4", "Dirk"}, {"5", "Elena"}}));
    // Canned: the result table, which lives in the private directory, into the database's.
    Run("SELECT Name FROM Clients WHERE Amount > 35");
    // The arguments are the directory to write to and the new table's name. The directory is the
    // fixture's own, so the copy can be opened through its database.
    Statement->SaveResultToTable(Directory.Path(), "SavedCanned");
    EXPECT_EQ(Saved("SavedCanned"), (TRows{{"Dirk"}, {"Elena"}}));
  }
}

// ---- parameters ----

TEST_F(SQLStatementTest, ParametersBindAndNewValuesGiveNewRows) {
  FillClients();
  Prepare("SELECT Name FROM Clients WHERE ID = ? OR Name = ?");
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Blobs;
  // The call fills the three lists and returns the number of parameters. Each parameter takes its
  // type from the column it is compared with: integer for ID, string for Name.
  ASSERT_EQ(Statement->GetStatementParameters(Definitions, Record, Blobs), 2);
  EXPECT_EQ(Definitions[0].FieldName, "Param_0");
  EXPECT_EQ(Definitions[0].FieldNum, 1);
  EXPECT_EQ(Definitions[0].DataType, dtInteger);
  EXPECT_EQ(Definitions[1].FieldName, "Param_1");
  EXPECT_EQ(Definitions[1].FieldNum, 2);
  EXPECT_EQ(Definitions[1].DataType, dtString);
  // Either side of the OR can bring in a row: 2 finds Bert by ID and the second value finds Elena
  // by name. The plan text is printed if the check fails.
  EXPECT_EQ(Execute({"2", "Elena"}, true), (TRows{{"Bert"}, {"Elena"}})) << Plan;
  EXPECT_EQ(Execute({"4", ""}), (TRows{{"Dirk"}}));
  // ParamCount 0 keeps the values of the last execution.
  EXPECT_EQ(Execute(), (TRows{{"Dirk"}}));
}

TEST_F(SQLStatementTest, ThreeParametersAreNumberedFromOneAndNamedFromZero) {
  Prepare("SELECT ID FROM Clients WHERE ID = ? AND Amount = ? AND Name = ?");
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Blobs;
  ASSERT_EQ(Statement->GetStatementParameters(Definitions, Record, Blobs), 3);
  for (size_t I = 0; I < 3; ++I) {
    EXPECT_EQ(Definitions[I].FieldName, "Param_" + std::to_string(I));
    EXPECT_EQ(Definitions[I].FieldNum, I + 1);
  }
  // In the record each value is preceded by one flag byte. The first parameter is an integer of 4
  // bytes at offset 0, so the second begins at 5.
  EXPECT_EQ(Definitions[1].Offset, Definitions[0].DataSize + 1);
  // The record ends right behind the last value, with no padding after it.
  EXPECT_EQ(Record.size(), size_t(Definitions[2].Offset) + 1 + Definitions[2].DataSize);
}

TEST_F(SQLStatementTest, ATextParameterHasTheSizeOfTheColumnItWasTypedFrom) {
  // Name is VARCHAR(20), Code CHAR(4): each parameter has its column's room, and the offsets
  // follow from the sizes.
  struct TCase {
    const char* Text;
    // One pair for each parameter, in the order of the question marks. For text the size is the
    // column's length plus one: 21 for the VARCHAR(20), 5 for the CHAR(4).
    std::vector<std::pair<uint8_t, uint16_t>> TypeAndSize;
  };
  // The cases cover the places a type can be taken from: either side of a comparison, LIKE, IN,
  // BETWEEN, the assignment of an UPDATE and the column list of an INSERT, which here is not in
  // the table's order.
  const TCase Cases[] = {
      {"SELECT ID FROM Clients WHERE Name = ? AND Code = ?", {{dtString, 21}, {dtString, 5}}},
      {"SELECT ID FROM Clients WHERE ? = Name OR ? <> Code", {{dtString, 21}, {dtString, 5}}},
      {"SELECT ID FROM Clients WHERE ID = ? AND Name = ?", {{dtInteger, 4}, {dtString, 21}}},
      {"SELECT ID FROM Clients WHERE Name LIKE ?", {{dtString, 21}}},
      {"SELECT ID FROM Clients WHERE Code IN (?, ?)", {{dtString, 5}, {dtString, 5}}},
      {"SELECT ID FROM Clients WHERE Name BETWEEN ? AND ?", {{dtString, 21}, {dtString, 21}}},
      {"UPDATE Clients SET Name = ? WHERE Code = ?", {{dtString, 21}, {dtString, 5}}},
      {"INSERT INTO Clients (ID, Code, Name) VALUES (?, ?, ?)",
       {{dtInteger, 4}, {dtString, 5}, {dtString, 21}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    Prepare(C.Text);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    ASSERT_EQ(Statement->GetStatementParameters(Definitions, Record, Blobs),
              C.TypeAndSize.size());
    size_t Offset = 0;
    for (size_t I = 0; I < Definitions.size(); ++I) {
      EXPECT_EQ(Definitions[I].DataType, C.TypeAndSize[I].first) << I;
      EXPECT_EQ(Definitions[I].DataSize, C.TypeAndSize[I].second) << I;
      EXPECT_EQ(Definitions[I].Offset, Offset) << I;
      // One flag byte plus the value. For ID = ? AND Name = ? the offsets are 0 and 5, and the
      // record is 5 + 1 + 21 = 27 bytes long.
      Offset += 1 + Definitions[I].DataSize;
    }
    EXPECT_EQ(Record.size(), Offset);
  }
  // A value that fills the column's room goes in and is found by it.
  FillClients();
  // Twenty letters, exactly the length that VARCHAR(20) allows, so a buffer one byte too short
  // would lose the last one and the search below would miss the row.
  const std::string Longest = "Abcdefghijklmnopqrst";
  Prepare("INSERT INTO Clients (ID, Code, Name) VALUES (?, ?, ?)");
  Execute({"9", "Z9", Longest});
  Prepare("SELECT ID, Code FROM Clients WHERE Name = ? AND Code = ?");
  EXPECT_EQ(Execute({Longest, "Z9"}), (TRows{{"9", "Z9"}}));
  // Shorter values after longer ones in the same prepared statement: nothing of the earlier values
  // may remain behind the new ones.
  EXPECT_EQ(Execute({"Anna", "A1"}), (TRows{{"1", "A1"}}));
}

TEST_F(SQLStatementTest, ABlankStringParameterHasNoValueUnlessItsTypeKeepsBlanks) {
  Prepare("SELECT ID FROM Clients WHERE Name = ? OR Code = ?");
  const struct {
    const char* Value;
    uint8_t NameFlag;
    uint8_t CodeFlag;
  } Cases[] = {{"   ", 0, 1}, {"", 0, 0}, {"ab ", 1, 1}};
  for (const auto& C : Cases) {
    for (TCairnExprToken* Node : Statement->ConstantParameters()) {
      // The text is put straight into the parameter and marked as not NULL, so a flag of 0 further
      // down is the decision of GetStatementParameters and not something set here.
      Node->SetStringValue(C.Value);
      Node->SetIsNull(false);
    }
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    ASSERT_EQ(Statement->GetStatementParameters(Definitions, Record, Blobs), 2);
    ASSERT_EQ(Definitions[1].SubType, subFixed);
    // The byte at a parameter's offset is its flag, 1 for a value and 0 for none. Three blanks
    // count as no value for the VARCHAR Name but as a value for the fixed-length Code, while "ab "
    // is a value for both.
    EXPECT_EQ(Record[Definitions[0].Offset], C.NameFlag) << "'" << C.Value << "'";
    EXPECT_EQ(Record[Definitions[1].Offset], C.CodeFlag) << "'" << C.Value << "'";
  }
}

TEST_F(SQLStatementTest, ParameterValuesOutsideTheirBuffersAreRefused) {
  Prepare("SELECT ID FROM Clients WHERE ID = ?");
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Blobs;
  Statement->GetStatementParameters(Definitions, Record, Blobs);
  // The record for one integer is 5 bytes long, so this offset points far behind its end and has
  // to be refused before anything is read there.
  Definitions[0].Offset = 60000;
  EXPECT_EQ(
      FailureOf([&] { Statement->SetStatementParameters(1, Definitions, Record, Blobs); }).Code,
      CAIRN_SQLEXEC);
  // The offset is put back first, so that the second refusal can only come from the blob
  // reference.
  Definitions[0].Offset = 0;
  Definitions[0].DataType = dtBlob;
  Definitions[0].DataSize = 8;
  // Nine bytes are the flag and the eight of the blob reference: the length begins at byte 1 and
  // the slot number at byte 5. The record itself is therefore long enough, and only the slot is
  // wrong.
  Record.assign(9, 0);
  Record[0] = 1;
  Record[1] = 5;  // five bytes in a slot that does not exist
  Record[5] = 1;
  EXPECT_EQ(
      FailureOf([&] { Statement->SetStatementParameters(1, Definitions, Record, Blobs); }).Code,
      CAIRN_SQLEXEC);
}

TEST_F(SQLStatementTest, TableNameIsTheTargetOfAnInsertAndEmptyForASelect) {
  // Nothing in this test is executed: the table's name and the kind of statement are known as soon
  // as it is prepared.
  Prepare("INSERT INTO Orders VALUES (1, 2, 3)");
  EXPECT_EQ(Statement->TableName(), "Orders");
  EXPECT_EQ(Statement->StatementType(), qtInsert);
  Prepare("SELECT * FROM Orders");
  EXPECT_EQ(Statement->TableName(), "");
  Prepare("CREATE TABLE Fresh (A INTEGER)");
  EXPECT_EQ(Statement->TableName(), "Fresh");
}

TEST_F(SQLStatementTest, TheSQLTriggerSeesTheMaskedTextTheKindAndTheRows) {
  FillClients();
  struct {
    int Calls = 0;
    uint8_t Kind = 0;
    std::string SQL;
    // Starts at -1 so that a count of 0 passed by the trigger could be told from no call at all.
    int32_t Rows = -1;
  } Seen;
  TCairnEngineEvents& Events = GetEngineManager().Events();
  // The events belong to the engine and outlive this test, while the handler refers to the local
  // Seen. It is taken off again right after the run, before Seen goes away.
  Events.SetOnSQLTrigger([&](TCairnSessionManager* S, TCairnDatabaseManager* D, uint8_t Kind,
                             std::string_view SQL, double, int32_t Rows) {
    ++Seen.Calls;
    EXPECT_EQ(S, Session.get());
    EXPECT_EQ(D, Database);
    Seen.Kind = Kind;
    Seen.SQL = SQL;
    Seen.Rows = Rows;
  });
  Run("SELECT ID INTO Safe FROM Clients WHERE ID < 3 ENCRYPTED WITH 'secret'");
  Events.SetOnSQLTrigger({});
  EXPECT_EQ(Seen.Calls, 1);
  EXPECT_EQ(Seen.Kind, qtSelect);
  // Clients 1 and 2 pass the condition, so the trigger is given the number of rows written to the
  // new table.
  EXPECT_EQ(Seen.Rows, 2);
  EXPECT_EQ(Seen.SQL.find("secret"), std::string::npos) << Seen.SQL;
  // The mask is eight stars although the word has six letters, so the text handed to the trigger
  // does not show the word's length.
  EXPECT_NE(Seen.SQL.find("ENCRYPTED WITH '********'"), std::string::npos) << Seen.SQL;
}

// ---- progress ----

TEST_F(SQLStatementTest, AnAbortAtTheFirstReportEndsTheRunWithAPartialResult) {
  std::vector<std::vector<std::string>> Many;
  for (int I = 1; I <= 100; ++I)
    Many.push_back({std::to_string(I), "N" + std::to_string(I), "", "1"});
  Insert("Clients", Many);
  Prepare("SELECT ID FROM Clients");
  std::vector<uint16_t> Reports;
  // Records the report and then asks to stop. A single entry in the list therefore also shows that
  // no further report follows an abort.
  Statement->SetOnAbortProgress([&](uint16_t Percent, bool& Abort) {
    Reports.push_back(Percent);
    Abort = true;
  });
  const TRows Rows = Execute();
  EXPECT_FALSE(Finished);
  ASSERT_EQ(Reports.size(), 1u);
  // The report comes in the middle of the run: the rows gathered so far stay in the result, but
  // not all hundred are there.
  EXPECT_GT(Rows.size(), 0u);
  EXPECT_LT(Rows.size(), 100u);
}

TEST_F(SQLStatementTest, AFullRunReportsStepsAndEndsWithOneHundred) {
  std::vector<std::vector<std::string>> Many;
  for (int I = 1; I <= 100; ++I)
    Many.push_back({std::to_string(I), "N" + std::to_string(I), "", "1"});
  Insert("Clients", Many);
  // Amount is 1 in all hundred rows, so the condition is evaluated for each of them without
  // leaving any out.
  Prepare("SELECT ID FROM Clients WHERE Amount = 1");
  std::vector<uint16_t> Reports;
  Statement->SetOnAbortProgress([&](uint16_t Percent, bool&) { Reports.push_back(Percent); });
  EXPECT_EQ(Execute().size(), 100u);
  EXPECT_TRUE(Finished);
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports.back(), 100);
  // The default step is 100 / 20 percent.
  EXPECT_GE(Reports.size(), 19u);
  // The percentage may repeat but must not go back. With steps of 5 percent a run makes about
  // twenty reports, the last of them at 100.
  EXPECT_TRUE(std::is_sorted(Reports.begin(), Reports.end()));
}

// ---- bad input ----

TEST_F(SQLStatementTest, BadInputGivesTheTextsWithLineAndColumn) {
  // The line break inside the text puts HAVING on the second line, which is where the error is
  // placed. Lines are counted from 1.
  const TSQLFailure Having = PrepareFailure("SELECT COUNT(*) FROM Clients\nHAVING COUNT(*) > 1");
  EXPECT_EQ(Having.Code, 11949);
  EXPECT_EQ(Having.Message,
            "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL "
            "statement");
  EXPECT_EQ(Having.Line, 2);
  const TSQLFailure Unknown = PrepareFailure("SELECT ID,\n  Nope FROM Clients");
  EXPECT_EQ(Unknown.Code, 11949);
  EXPECT_EQ(Unknown.Message, "Expected column name but instead found Nope in SELECT SQL statement");
  EXPECT_EQ(Unknown.Line, 2);
  // Columns are counted from 1 as well, and within their line: two blanks stand before Nope, so it
  // begins at column 3.
  EXPECT_EQ(Unknown.Column, 3);
  const TSQLFailure Where = PrepareFailure("SELECT ID FROM Clients WHERE Missing = 1");
  EXPECT_EQ(Where.Code, 11949);
  // The 29 characters of "SELECT ID FROM Clients WHERE " come before the unknown name.
  EXPECT_EQ(Where.Column, 30);
  // An unknown table is the cursor's open error.
  EXPECT_EQ(PrepareFailure("SELECT * FROM Nowhere").Code, CAIRN_OSENOENT);
  // A statement that failed to prepare does not run.
  EXPECT_EQ(FailureOf([&] { Execute(); }).Code, CAIRN_SQLEXEC);
}

// A DECIMAL compared with a constant beyond the currency range: the constant takes the range's
// edge and lies beyond it, so the rows are the ones the fixture's amounts give, canned and live.
TEST_F(SQLStatementTest, ADecimalComparedBeyondTheCurrencyRangeGivesTheRowsOfItsValues) {
  FillClients();
  // The fixture's amounts by client, NULL for client 2. The expected rows are worked out from
  // these and not written down for each condition.
  const std::pair<int, std::optional<double>> Amounts[] = {
      {1, 10}, {2, std::nullopt}, {3, 30}, {4, 40}, {5, 50}};
  const struct {
    const char* Condition;
    // The same condition in plain floating point, where 1e20 is not held to the currency range.
    // Were the constant taken as equal to the range's edge, a condition such as = -1e20 could
    // match an amount lying there.
    std::function<bool(double)> Holds;
  } Cases[] = {
      {"CAST(Amount AS DECIMAL(2,1)) > -1e20", [](double A) { return A > -1e20; }},
      {"CAST(Amount AS DECIMAL(2,1)) < 1e20", [](double A) { return A < 1e20; }},
      {"CAST(Amount AS DECIMAL(2,0)) >= -1e20", [](double A) { return A >= -1e20; }},
      {"CAST(Amount AS DECIMAL(2,3)) <= -1e20", [](double A) { return A <= -1e20; }},
      {"CAST(Amount AS DECIMAL(2,1)) > 1e20", [](double A) { return A > 1e20; }},
      {"CAST(Amount AS DECIMAL(2,1)) = -1e20", [](double A) { return A == -1e20; }},
      {"-1e20 < CAST(Amount AS DECIMAL(2,1))", [](double A) { return -1e20 < A; }},
      {"CAST(Amount AS DECIMAL(2,1)) > -922337203685477.58",
       [](double A) { return A > -922337203685477.58; }},
      {"CAST(Amount AS DECIMAL(2,1)) BETWEEN -1e20 AND 35",
       [](double A) { return A >= -1e20 && A <= 35; }},
  };
  // A canned result and a live one apply the condition in different ways, so every case is run as
  // both and has to give the same clients. For BETWEEN -1e20 AND 35 those are 1 and 3.
  for (const bool Live : {false, true})
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Condition) + (Live ? " (live)" : " (canned)"));
      std::vector<std::string> Expected;
      // NULL meets no ordering comparison with a value.
      for (const auto& [ID, Amount] : Amounts)
        if (Amount && Case.Holds(*Amount)) Expected.push_back(std::to_string(ID));
      EXPECT_EQ(Column(Run(std::string("SELECT ID FROM Clients WHERE ") + Case.Condition, Live), 0),
                Expected);
    }
}

// A value no evaluation can make ends the statement in the engine's execution error with the
// evaluation's words, as any failure of a statement does, not in an exception of another kind.
TEST_F(SQLStatementTest, AValueTheEvaluationCannotMakeIsAnExecutionError) {
  FillClients();
  const struct {
    const char* Text;
    const char* Words;
  } Cases[] = {
      {"SELECT SQRT(-1.0 * Amount) FROM Clients", "Invalid floating point operation"},
      {"SELECT Amount * 1e308 * 1e308 FROM Clients", "Floating point overflow"},
      {"SELECT ID FROM Clients WHERE Amount * 1e308 * 1e308 > 0", "Floating point overflow"},
  };
  for (const auto& Case : Cases) {
    // Prepare stands outside the captured call, since these statements are valid and must prepare:
    // the failure may come only when rows are evaluated. With an amount of 10, the first product
    // is already 1e309, more than a double can hold.
    Prepare(Case.Text);
    const TSQLFailure Failure = FailureOf([&] { Execute(); });
    EXPECT_EQ(Failure.Code, CAIRN_SQLEXEC) << Case.Text;
    // Searched for and not compared whole, so the message may hold other words around those of the
    // evaluation.
    EXPECT_NE(Failure.Message.find(Case.Words), std::string::npos) << Failure.Message;
  }
}
