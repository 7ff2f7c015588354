// Preparation: the canned result table's contract, the target of INTO and of table statements,
// and the definitions and errors of INSERT, UPDATE, DELETE, CREATE TABLE, CREATE INDEX and ALTER
// TABLE.

#include <gtest/gtest.h>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

// Prepares statements, for the most part without executing them, and checks what preparation
// leaves behind: the cursor of the result table, the resolved columns and parameters, or the field
// and index definitions a table statement will work from. Statement and Query() answer for the
// latest Prepare, so each check belongs to the one just before it. Texts that must be refused go
// through PrepareFailure, which hands back the message, code and position for comparison. Names
// and key columns are read by two small helpers, as lists that can be compared whole.
std::vector<std::string> FieldNames(TCairnCursor& Cursor) {
  std::vector<std::string> Names;
  for (int32_t F = 1; F <= Cursor.FieldCount(); ++F)
    Names.push_back(Cursor.GetFieldDefinition(F)->FieldName);
  return Names;
}

// Only the first KeyFieldCount entries belong to the key; with the rest cut off, the list can be
// compared with an exact one.
std::vector<uint16_t> KeyFields(const TCairnIndexDefinition& Index) {
  return {Index.KeyFields.begin(), Index.KeyFields.begin() + Index.KeyFieldCount};
}

}  // namespace

// ---- the canned result table ----

TEST_F(SQLStatementTest, CannedTableHasTheResultColumnsThenTheHiddenOnes) {
  Prepare("SELECT ID, Name, AVG(Amount) FROM Clients GROUP BY ID, Name");
  TCairnCursor& Result = *Statement->ResultCursor();
  // The average needs a row count beside it, kept in a hidden column after the requested ones; the
  // 4 in its name is its field number.
  EXPECT_EQ(FieldNames(Result),
            (std::vector<std::string>{"ID", "Name", "Average Of Amount", "Sys__Avg__Count4"}));
  EXPECT_TRUE(Result.GetFieldDefinition(4)->Hidden);
  EXPECT_EQ(Result.GetFieldDefinition(4)->DataType, dtInteger);
  // FResultFields counts from 0 and fields from 1, so entry 2 is the average and points to field
  // 4.
  EXPECT_EQ(Query().FResultFields[2]->FCountNum, 4);
  // A plain column keeps its source's definition and names its origin.
  EXPECT_EQ(Result.GetFieldDefinition(2)->DataSize, 21);
  EXPECT_EQ(Result.GetFieldDefinition(2)->FieldOrigin, "Clients.Name");
  EXPECT_FALSE(Result.GetFieldDefinition(2)->Required);
  // So does an aggregate of a plain column; an expression names none.
  EXPECT_EQ(Result.GetFieldDefinition(3)->FieldOrigin, "Clients.Amount");
  // Grouped rows: the primary index copies the grouping, then the RecordID.
  EXPECT_EQ(KeyFields(*Result.GetIndexDefinition(0)),
            (std::vector<uint16_t>{1, 2, RecordIDFieldNum}));
  EXPECT_TRUE(Result.GetIndexDefinition(0)->KeyUnique);
  EXPECT_EQ(Result.GetIndexDefinition(0)->KeyCompressionType, icFull);
  // The index on the grouping alone is not unique, unlike the primary index, whose key ends in the
  // RecordID.
  EXPECT_EQ(Result.GetIndexDefinition(1)->IndexName, "GroupBy");
  EXPECT_FALSE(Result.GetIndexDefinition(1)->KeyUnique);
  EXPECT_EQ(KeyFields(*Result.GetIndexDefinition(1)), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(Result.IndexPageSize(), 4096);

  Prepare("SELECT ID, STDDEV(Amount) FROM Clients GROUP BY ID");
  EXPECT_EQ(FieldNames(*Statement->ResultCursor()),
            (std::vector<std::string>{"ID", "StdDev Of Amount", "Sys__StdDev__Count3",
                                      "Sys__StdDev__Sum4"}));
}

TEST_F(SQLStatementTest, CannedTableIndexes) {
  // Without ORDER BY: the driver's primary key columns, then the RecordID.
  Prepare("SELECT Name, ID FROM Clients");
  TCairnCursor* Result = Statement->ResultCursor();
  // ID is the second column of this result, so the key names 2, its number here and not in
  // Clients.
  EXPECT_EQ(KeyFields(*Result->GetIndexDefinition(0)),
            (std::vector<uint16_t>{2, RecordIDFieldNum}));
  // With ORDER BY: its columns, descending and NOCASE carried.
  Prepare("SELECT Name, ID FROM Clients ORDER BY Name DESC, ID DESC NOCASE");
  const TCairnIndexDefinition& Ordered = *Statement->ResultCursor()->GetIndexDefinition(0);
  EXPECT_EQ(KeyFields(Ordered), (std::vector<uint16_t>{1, 2, RecordIDFieldNum}));
  EXPECT_TRUE(Ordered.KeyDescending);
  EXPECT_TRUE(Ordered.KeyDescendingFields[0]);
  EXPECT_TRUE(Ordered.KeyCaseInsensitive);
  // DISTINCT: the record hash under duplicate-byte compression.
  Prepare("SELECT DISTINCT Name FROM Clients");
  const TCairnIndexDefinition& Distinct = *Statement->ResultCursor()->GetIndexDefinition(1);
  EXPECT_EQ(Distinct.IndexName, "Distinct");
  EXPECT_EQ(KeyFields(Distinct), (std::vector<uint16_t>{RecordHashFieldNum}));
  EXPECT_EQ(Distinct.KeyCompressionType, icDuplicateByte);
  EXPECT_EQ(Statement->ResultCursor()->IndexPageSize(), 4096);
  // A long key takes bigger pages.
  Prepare("SELECT CAST(Name AS VARCHAR(300)) AS L FROM Clients ORDER BY L");
  EXPECT_TRUE(Statement->ResultCursor()->GetFieldDefinition(1)->FieldOrigin.empty());
  EXPECT_EQ(Statement->ResultCursor()->IndexPageSize(), 8192);
}

TEST_F(SQLStatementTest, CannedTableIsExclusiveAndTemporaryUnlessNamed) {
  Prepare("SELECT ID FROM Clients");
  TCairnCursor* Result = Statement->ResultCursor();
  EXPECT_TRUE(Result->Exclusive());
  EXPECT_TRUE(Result->ResultSet());
  EXPECT_TRUE(Result->SuppressTriggers());
  EXPECT_TRUE(Result->Temporary());
  EXPECT_EQ(Result->ErrorTableName(), "query (" + Result->TableName() + ")");
  EXPECT_EQ(&Result->DatabaseManager().SessionManager(), Session.get());
  EXPECT_EQ(WithTrailingSeparator(Result->DatabaseManager().Directory()), Private.Path());

  // INTO makes a lasting table in the statement's own database instead of the private directory,
  // though its cursor is still exclusive.
  Prepare("SELECT ID INTO Copied FROM Clients");
  Result = Statement->ResultCursor();
  EXPECT_FALSE(Result->Temporary());
  EXPECT_TRUE(Result->Exclusive());
  EXPECT_EQ(Result->TableName(), "Copied");
  EXPECT_EQ(&Result->DatabaseManager(), Database);
}

TEST_F(SQLStatementTest, IntoANamedPathUsesThatDirectory) {
  TTempDirectory Other;
  FillClients();
  Run("SELECT ID, Name INTO \"" + Other.Path() + "Saved.dat\" FROM Clients WHERE ID = 2");
  TCairnCursor* Result = Statement->ResultCursor();
  EXPECT_EQ(Result->TableName(), "Saved");
  EXPECT_EQ(WithTrailingSeparator(Result->DatabaseManager().Directory()), Other.Path());
  // Destroying the statement first lets the check see what is left once its cursor is gone.
  Statement.reset();
  // The table stays when the statement goes.
  TCairnDatabaseManager* Saved = Session->OpenDatabase("", Other.Path(), false, false, false);
  EXPECT_TRUE(Saved->TableExists("Saved"));
  Session->CloseDatabase(Saved);
}

TEST_F(SQLStatementTest, AServerChecksTheRightsOfTheResultTable) {
  std::vector<std::pair<std::string, uint8_t>> Asked;
  Session->SetOnCheckRights(
      [&](TCairnDatabaseManager& D, uint8_t Right) { Asked.emplace_back(D.Name(), Right); });
  Session->SetOnGetPath([&](std::string_view, std::string& Path) { Path = Directory.Path(); });
  GetEngineManager().SetIsServer(true);
  // The server flag sits on the shared engine manager, so it is put back on a throw as well; left
  // set, it would carry over into later tests.
  try {
    Prepare("SELECT ID INTO Copied FROM Clients");
    // No execution comes between the two: preparing alone creates Copied, and this second
    // preparation finds it there, which adds the fourth request, drDrop.
    Prepare("SELECT ID INTO Copied FROM Clients");
  } catch (...) {
    GetEngineManager().SetIsServer(false);
    throw;
  }
  GetEngineManager().SetIsServer(false);
  // Reading the source, creating the new table; the second time it exists: dropping too.
  const std::vector<std::pair<std::string, uint8_t>> Want = {
      {"Data", drRead}, {"Data", drRead},   {"Data", drCreate}, {"Data", drRead},
      {"Data", drRead}, {"Data", drCreate}, {"Data", drDrop}};
  EXPECT_EQ(Asked, Want);
}

// ---- INSERT, UPDATE, DELETE ----

TEST_F(SQLStatementTest, ChangingStatementsResolveTheirColumnsAndValues) {
  Prepare("INSERT INTO Clients VALUES (1, 'a', 'b', ?)");
  ASSERT_EQ(Query().FUpdateFields.size(), 4u);
  EXPECT_EQ(Query().FUpdateFields[3]->FFieldName, "Amount");
  // The parameter has no type of its own and takes that of the column it fills, the fourth,
  // Amount.
  EXPECT_EQ(Statement->ConstantParameters()[0]->DataType(), dtInteger);
  EXPECT_TRUE(Query().MasterSourceTable()->Cursor()->IsOpen());
  EXPECT_FALSE(Query().MasterSourceTable()->Cursor()->ReadOnly());

  Prepare("UPDATE Clients SET Name = ?, Amount = Amount + 1 WHERE ID = ?");
  // Update fields are counted from 0 in the order of SET, while FFieldNum is the column's number
  // in the table, 2 for Name.
  EXPECT_EQ(Query().FUpdateFields[0]->FFieldNum, 2);
  EXPECT_EQ(Statement->ConstantParameters()[0]->DataType(), dtString);
  EXPECT_EQ(Statement->ConstantParameters()[0]->DataSize(), 21);
  EXPECT_EQ(Statement->TableName(), "Clients");

  Prepare("DELETE FROM Orders WHERE Total > 3");
  EXPECT_EQ(Statement->TableName(), "Orders");
  EXPECT_EQ(Statement->StatementType(), qtDelete);

  EXPECT_EQ(PrepareFailure("INSERT INTO Clients (ID, Name) VALUES (1)").Message,
            "The number of columns must match match the number of values in INSERT SQL "
            "statement");
  EXPECT_EQ(PrepareFailure("INSERT INTO Clients (ID) VALUES (ID)").Code, 11949);
  EXPECT_EQ(PrepareFailure("UPDATE Clients SET Nope = 1").Message,
            "Expected column name but instead found Nope in UPDATE SQL statement");
  EXPECT_EQ(PrepareFailure("UPDATE Clients SET Name = 1 + 'x'").Code, 11949);
  // Total + 1 is a number and not a truth value, so it cannot serve as a condition.
  EXPECT_EQ(PrepareFailure("DELETE FROM Orders WHERE Total + 1").Code, 11949);
}

// ---- CREATE TABLE, CREATE INDEX, ALTER TABLE ----

TEST_F(SQLStatementTest, CreateTableBuildsTheDefinitions) {
  Prepare(
      "CREATE TABLE Fresh (A INTEGER, B VARCHAR(30) DESCRIPTION 'the b' NOT NULL DEFAULT 'x', "
      "C DECIMAL(10,2), PRIMARY KEY (B, A DESC) TEXT INDEX (B))");
  TCairnQueryManager& Q = Query();
  ASSERT_EQ(Q.FFieldCount, 3);
  EXPECT_EQ(Q.FFieldDefinitions[2]->FieldName, "B");
  EXPECT_EQ(Q.FFieldDefinitions[2]->Length, 30);
  EXPECT_TRUE(Q.FFieldDefinitions[2]->Required);
  EXPECT_EQ(Q.FFieldDefinitions[2]->Description, "the b");
  EXPECT_EQ(Q.FFieldDefinitions[2]->Default, "x");
  EXPECT_EQ(Q.FFieldDefinitions[3]->Decimals, 2);
  // The count covers neither the primary index in slot 0 nor the text index in slot 31, so it is 0
  // although both are defined.
  EXPECT_EQ(Q.FIndexCount, 0);
  EXPECT_EQ(KeyFields(*Q.FIndexDefinitions[0]), (std::vector<uint16_t>{2, 1}));
  // These flags follow the key's order: position 1 is A, the second key column. One descending
  // column is enough to set the flag for the whole index.
  EXPECT_TRUE(Q.FIndexDefinitions[0]->KeyDescendingFields[1]);
  EXPECT_TRUE(Q.FIndexDefinitions[0]->KeyDescending);
  EXPECT_EQ(Q.FIndexDefinitions[31]->IndexName, "Sys Text");
  EXPECT_EQ(KeyFields(*Q.FIndexDefinitions[31]), (std::vector<uint16_t>{2}));
  EXPECT_EQ(Statement->ResultCursor()->TableName(), "Fresh");
  EXPECT_FALSE(Statement->ResultCursor()->IsOpen());

  Prepare("CREATE TABLE Bare (A INTEGER)");
  // A table without a primary key gets the RecordID as its key, the same as when it is written out
  // below.
  EXPECT_EQ(KeyFields(*Query().FIndexDefinitions[0]), (std::vector<uint16_t>{RecordIDFieldNum}));
  Prepare("CREATE TABLE Keys (A INTEGER, PRIMARY KEY (RecordID))");
  EXPECT_EQ(KeyFields(*Query().FIndexDefinitions[0]), (std::vector<uint16_t>{RecordIDFieldNum}));
  EXPECT_EQ(PrepareFailure("CREATE TABLE Bad (A INTEGER, PRIMARY KEY (Z))").Message,
            "Expected column name but instead found Z in CREATE TABLE SQL statement");
}

TEST_F(SQLStatementTest, CreateIndexResolvesAgainstTheTable) {
  Prepare("CREATE UNIQUE NOCASE INDEX ByCode ON Clients (Code, Name DESC)");
  TCairnQueryManager& Q = Query();
  // The single new index is put in slot 0, the slot that holds the primary index in the other
  // table statements.
  EXPECT_EQ(Q.FIndexDefinitions[0]->IndexName, "ByCode");
  EXPECT_EQ(KeyFields(*Q.FIndexDefinitions[0]), (std::vector<uint16_t>{3, 2}));
  EXPECT_TRUE(Q.FIndexDefinitions[0]->KeyUnique);
  EXPECT_TRUE(Q.FIndexDefinitions[0]->KeyCaseInsensitive);
  // The table was opened for the names and closed again.
  EXPECT_FALSE(Statement->ResultCursor()->IsOpen());
  EXPECT_EQ(PrepareFailure("CREATE INDEX X ON Clients (Nope)").Message,
            "Expected column name but instead found Nope in CREATE INDEX SQL statement");
}

TEST_F(SQLStatementTest, AlterTableEditsTheTablesDefinitions) {
  Prepare("ALTER TABLE Clients ADD Extra INTEGER AT 1, REDEFINE Name VARCHAR(40), DROP Code");
  TCairnQueryManager& Q = Query();
  ASSERT_EQ(Q.FFieldCount, 4);
  std::vector<std::string> Names;
  for (uint16_t I = 1; I <= Q.FFieldCount; ++I) Names.push_back(Q.FFieldDefinitions[I]->FieldName);
  // Four columns plus Extra less Code leave four; AT 1 puts Extra first and moves the others back.
  EXPECT_EQ(Names, (std::vector<std::string>{"Extra", "ID", "Name", "Amount"}));
  // FieldNum is not the position: a new column gets the next number after the table's four, and
  // Name keeps its 2 although it now stands third.
  EXPECT_EQ(Q.FFieldDefinitions[1]->FieldNum, 5);
  EXPECT_EQ(Q.FFieldDefinitions[3]->Length, 40);
  EXPECT_EQ(Q.FFieldDefinitions[3]->FieldNum, 2);
  EXPECT_TRUE(Q.FStructureAltered);
  EXPECT_EQ(Q.FIndexCount, 1);
  EXPECT_EQ(Q.FIndexDefinitions[1]->IndexName, "ByName");

  Prepare("ALTER TABLE Clients ADD Extra INTEGER AT 0");
  // AT 0 places the column last, as entry 5 after the four.
  EXPECT_EQ(Query().FFieldDefinitions[5]->FieldName, "Extra");
  Prepare("ALTER TABLE Clients ADD IF NOT EXISTS Name INTEGER");
  EXPECT_EQ(Query().FFieldCount, 4);
  // The existing Name is left as it is, and a clause that changes nothing does not mark the
  // structure as altered.
  EXPECT_FALSE(Query().FStructureAltered);
  // The drop has to come first: it makes room for the new key, which ADD alone is refused further
  // down.
  Prepare("ALTER TABLE Clients DROP PRIMARY KEY, ADD PRIMARY KEY (Name)");
  EXPECT_EQ(KeyFields(*Query().FIndexDefinitions[0]), (std::vector<uint16_t>{2}));
  Prepare("ALTER TABLE IF EXISTS Nowhere ADD A INTEGER");
  EXPECT_EQ(Query().FFieldCount, 0);

  EXPECT_EQ(PrepareFailure("ALTER TABLE Clients ADD Name INTEGER").Message,
            "Duplicate Name column not allowed in ALTER TABLE SQL statement");
  const TSQLFailure Primary = PrepareFailure("ALTER TABLE Clients ADD PRIMARY KEY (Name)");
  EXPECT_EQ(Primary.Message,
            "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
            "statement");
  EXPECT_EQ(Primary.Line, 1);
  // ALTER TABLE Clients and the blank after it fill 20 columns, so the position lies in the
  // refused clause and not at the start of the statement.
  EXPECT_GT(Primary.Column, 20);
  EXPECT_EQ(PrepareFailure("ALTER TABLE Clients REDEFINE Nope INTEGER").Code, 11949);
  // A failed preparation leaves the table closed: it can be altered by the next statement.
  EXPECT_NO_THROW(Prepare("ALTER TABLE Clients DROP Code"));
}

TEST_F(SQLStatementTest, AlterTableSkipsAHiddenFieldByItself) {
  std::vector<TCairnFieldDefinition> Fields = {TestField(1, "A", dtInteger),
                                               TestField(2, "Secret", dtInteger),
                                               TestField(3, "B", dtInteger)};
  Fields[1].Hidden = true;
  CreateTable("Hidden", Fields, {{1}}, {""});
  Prepare("ALTER TABLE Hidden ADD C INTEGER");
  // Secret is left out of the definitions, so B moves to entry 2, yet it still counts for the
  // numbering: C gets 4, after the three stored fields.
  ASSERT_EQ(Query().FFieldCount, 3);
  EXPECT_EQ(Query().FFieldDefinitions[2]->FieldName, "B");
  EXPECT_EQ(Query().FFieldDefinitions[3]->FieldNum, 4);
}
