// Definition, maintenance and transaction statements run end to end: each changes the table as
// its statement says, IF EXISTS and IF NOT EXISTS leave things alone, and the transaction
// statements act on the statement's database.

#include <gtest/gtest.h>

#include "engine/storage/database_events.h"
#include "engine/storage/table_manager.h"
#include "engine/storage/table_transaction.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

namespace {

// Each helper opens a cursor of its own, reads what it needs and closes it again, so the next
// statement can drop or restructure the table without one of these cursors still holding it open.
class DefinitionStatementTest : public SQLStatementTest {
 protected:
  // The table's index names in position order, the primary one first.
  std::vector<std::string> IndexNames(std::string_view Table) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Table);
    Cursor.OpenCursor();
    std::vector<std::string> Names;
    // The loop runs up to and including IndexCount because that count leaves out the primary
    // index, which sits at position 0. With ByName dropped the count is 0 and the list still holds
    // one name, the primary's empty one.
    for (uint8_t Position = 0; Position <= Cursor.IndexCount(); ++Position)
      Names.push_back(Cursor.GetIndexDefinition(Position)->IndexName);
    Cursor.CloseCursor();
    return Names;
  }
  bool AutoPrimary(std::string_view Table) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Table);
    Cursor.OpenCursor();
    const bool Automatic = Cursor.AutoPrimaryIndex();
    Cursor.CloseCursor();
    return Automatic;
  }
  // Gives the failure itself, so that a test can compare its code and message. Where the exact
  // error does not matter, the tests only ask for a code other than 0.
  TSQLFailure RunFailure(std::string_view Text) {
    return FailureOf([&] { Run(Text); });
  }
};

}  // namespace

// ---- tables ----

TEST_F(DefinitionStatementTest, CreateTableMakesItAndIfNotExistsLeavesAnExistingTableAlone) {
  Run("CREATE TABLE Fresh (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  EXPECT_TRUE(Database->TableExists("Fresh"));
  Run("INSERT INTO Fresh VALUES (1, 'x')");
  // The column list differs from the existing table's on purpose: had the statement replaced the
  // table, the SELECT that follows would no longer find the row (1, 'x').
  Run("CREATE TABLE IF NOT EXISTS Fresh (Z INTEGER)");
  EXPECT_EQ(Run("SELECT * FROM Fresh"), (TRows{{"1", "x"}}));
  // Without the clause the same statement has to fail, and the row is read once more to show that
  // the failure came before anything was changed.
  EXPECT_NE(RunFailure("CREATE TABLE Fresh (Z INTEGER)").Code, 0);
  EXPECT_EQ(Run("SELECT * FROM Fresh"), (TRows{{"1", "x"}}));
}

TEST_F(DefinitionStatementTest, EmptyOptimizeRenameAndDropReportAndChangeTheTable) {
  FillClients();
  // RowsAffected counts all five rows as rewritten. ON ByName concerns the order of storage; the
  // SELECT after it has no ORDER BY and still gives the rows by primary key.
  Run("OPTIMIZE TABLE Clients ON ByName NOBACKUP");
  EXPECT_EQ(Statement->RowsAffected(), 5);
  EXPECT_EQ(Column(Run("SELECT ID FROM Clients"), 0),
            (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The count is the number of rows removed, while the table itself stays and can be selected
  // from.
  Run("EMPTY TABLE Clients");
  EXPECT_EQ(Statement->RowsAffected(), 5);
  EXPECT_EQ(Run("SELECT * FROM Clients"), TRows{});

  Run("RENAME TABLE Orders TO Sales");
  EXPECT_FALSE(Database->TableExists("Orders"));
  EXPECT_TRUE(Database->TableExists("Sales"));
  Run("DROP TABLE Sales");
  EXPECT_FALSE(Database->TableExists("Sales"));
  // IF EXISTS on a table that is not there does nothing; without it the cursor's error stands.
  for (const char* Text :
       {"DROP TABLE IF EXISTS Sales", "EMPTY TABLE IF EXISTS Sales",
        "OPTIMIZE TABLE IF EXISTS Sales", "RENAME TABLE IF EXISTS Sales TO X",
        "VERIFY TABLE IF EXISTS Sales", "ALTER TABLE IF EXISTS Sales ADD Z INTEGER"}) {
    // Sales was dropped just above, so each of these statements meets a missing table. Run has to
    // come back without an error, and the affected count has to be 0 and not a figure left by an
    // earlier statement.
    Run(Text);
    EXPECT_EQ(Statement->RowsAffected(), 0) << Text;
  }
  // The skipped RENAME must not have made its target either.
  EXPECT_FALSE(Database->TableExists("X"));
  EXPECT_NE(RunFailure("DROP TABLE Sales").Code, 0);
}

TEST_F(DefinitionStatementTest, AlterTableRestructuresAndReportsValuesTheNewTypeCannotHold) {
  FillClients();
  // 70000 is beyond the SMALLINT maximum of 32767. Cut to its low 16 bits it would become 4464,
  // which is the wrong value the NULL check further down rules out.
  Run("UPDATE Clients SET Amount = 70000 WHERE ID = 5");
  std::vector<std::pair<uint8_t, std::string>> Lost;
  Prepare("ALTER TABLE Clients ADD Extra INTEGER, REDEFINE Amount SMALLINT NOBACKUP");
  // The handler belongs to the prepared statement, so Prepare and Execute are called separately
  // here instead of through Run. Setting Continue lets the restructuring go on after the loss is
  // reported.
  Statement->SetOnDataLost([&](uint8_t Cause, std::string_view Context, bool& Continue, bool&) {
    Lost.emplace_back(Cause, std::string(Context));
    Continue = true;
  });
  Execute();
  // One entry only: 10, 30 and 40 fit the new type, and client 2 had no amount to lose. That
  // client shows up beside client 5 in the next query because its amount was NULL from the start.
  EXPECT_EQ(Lost, (std::vector<std::pair<uint8_t, std::string>>{{dlFieldConversion, "Amount"}}));
  // The value that did not fit is gone, not cut to its low bits; the others are kept.
  EXPECT_EQ(Run("SELECT ID FROM Clients WHERE Amount IS NULL"), (TRows{{"2"}, {"5"}}));
  EXPECT_EQ(Run("SELECT ID FROM Clients WHERE Amount = 30"), (TRows{{"3"}}));
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Clients");
  Cursor.OpenCursor();
  // Fields are numbered from 1. Amount keeps its place as the fourth column with the new type, and
  // the added column follows it as the fifth.
  EXPECT_EQ(Cursor.GetFieldDefinition(4)->DataType, dtSmallInt);
  EXPECT_EQ(Cursor.GetFieldDefinition(5)->FieldName, "Extra");
  Cursor.CloseCursor();
}

// ---- indexes ----

TEST_F(DefinitionStatementTest, CreateIndexAddsItAndIfNotExistsSkipsAnIndexOfThatName) {
  FillClients();
  Run("CREATE INDEX ByAmount ON Clients (Amount)");
  EXPECT_EQ(IndexNames("Clients"), (std::vector<std::string>{"", "ByName", "ByAmount"}));
  // The statement asks for Code while the existing index is on Amount: the name alone decides that
  // it is skipped.
  Run("CREATE INDEX IF NOT EXISTS ByAmount ON Clients (Code)");
  EXPECT_EQ(IndexNames("Clients"), (std::vector<std::string>{"", "ByName", "ByAmount"}));
  EXPECT_NE(RunFailure("CREATE INDEX ByAmount ON Clients (Code)").Code, 0);
  // A unique index over duplicate keys fails and leaves the table as it was.
  Run("UPDATE Clients SET Code = 'X' WHERE ID < 3");
  // The UPDATE gave clients 1 and 2 the same code, so the unique index cannot be built. The index
  // list and the row count afterwards show that nothing of the attempt stays behind.
  EXPECT_NE(RunFailure("CREATE UNIQUE INDEX ByCode ON Clients (Code)").Code, 0);
  EXPECT_EQ(IndexNames("Clients"), (std::vector<std::string>{"", "ByName", "ByAmount"}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Clients"), (TRows{{"5"}}));
}

TEST_F(DefinitionStatementTest, DropIndexDeletesByNameAndPrimaryOnlyWhenItIsNotAutomatic) {
  FillClients();
  Run("DROP INDEX Clients.ByName");
  EXPECT_EQ(IndexNames("Clients"), (std::vector<std::string>{""}));
  Run("DROP INDEX IF EXISTS Clients.ByName");
  EXPECT_EQ(RunFailure("DROP INDEX Clients.ByName").Code, CAIRN_INVALIDINDEXNAME);
  // Without a name the primary index would be matched: that is refused.
  EXPECT_EQ(RunFailure("DROP INDEX Clients").Code, 11950);
  // The refused statement left the declared primary key in place.
  EXPECT_FALSE(AutoPrimary("Clients"));

  // The primary index is named by the word PRIMARY. Once the declared one is gone the table falls
  // back to an automatic one, and its five rows are still there.
  Run("DROP INDEX IF EXISTS Clients.PRIMARY");
  EXPECT_TRUE(AutoPrimary("Clients"));
  EXPECT_EQ(Column(Run("SELECT ID FROM Clients"), 0).size(), 5u);
  Run("CREATE TABLE Auto (A INTEGER)");
  // Auto was created without a PRIMARY KEY, so its primary index is automatic from the start and
  // IF EXISTS finds nothing to drop.
  Run("DROP INDEX IF EXISTS Auto.primary");
  EXPECT_TRUE(AutoPrimary("Auto"));
}

// ---- maintenance through the log ----

TEST_F(DefinitionStatementTest, VerifyReportsThroughTheStatementsLog) {
  FillClients();
  std::vector<std::string> Log;
  Prepare("VERIFY TABLE Clients");
  // Set between Prepare and Execute so that it is in place when the first line is written. The
  // line comes as a view and is copied, since the log is read after the call has ended.
  Statement->SetOnLog([&](std::string_view Line) { Log.emplace_back(Line); });
  Execute();
  ASSERT_EQ(Log.size(), 2u);
  // A find with rfind from position 0 can match only at the start, which makes this a prefix test.
  // What follows the "at" is left out of the comparison.
  EXPECT_EQ(Log.front().rfind("Verification of table Clients started at ", 0), 0u) << Log.front();
  EXPECT_EQ(Log.back().rfind("Verification of table Clients completed at ", 0), 0u) << Log.back();
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Clients"), (TRows{{"5"}}));
}

TEST_F(DefinitionStatementTest, StatementsWhoseOperationIsNotHereSayIt) {
  const struct {
    const char* Text;
    const char* Message;
  } Cases[] = {
      {"EXPORT TABLE Clients TO \"c.txt\"", "Exporting tables is not available"},
      {"IMPORT TABLE Clients FROM \"c.txt\"", "Importing tables is not available"},
      {"UPGRADE TABLE Clients", "Upgrading tables is not available"},
  };
  for (const auto& Case : Cases) {
    const TSQLFailure Failure = RunFailure(Case.Text);
    EXPECT_EQ(Failure.Code, 11950) << Case.Text;
    // The code 11950 is shared with the refused DROP INDEX and the transaction errors, so only the
    // message tells which operation was asked for.
    EXPECT_EQ(Failure.Message, Case.Message) << Case.Text;
  }
}

// ---- transactions ----

TEST_F(DefinitionStatementTest, StartTransactionWithTablesCoversOnlyThose) {
  // Notes exists only to be left out of the transaction's table list.
  CreateTable("Notes", {TestField(1, "ID", dtInteger)}, {{1}}, {""});
  Run("START TRANSACTION WITH Clients, Orders");
  ASSERT_TRUE(Database->InTransaction());
  EXPECT_TRUE(Database->RestrictedTransaction());
  std::vector<std::string> Covered;
  for (TCairnTableManager* Table : Database->Transaction().TransactionTableManagers())
    Covered.push_back(Table->TableName());
  // The tables are listed in the order in which the statement names them.
  EXPECT_EQ(Covered, (std::vector<std::string>{"Clients", "Orders"}));
  Run("INSERT INTO Clients VALUES (9, 'Ida', 'I1', 90)");
  // Both inserts run while the transaction is open, but Notes is not covered by it: ROLLBACK takes
  // back the Clients row and leaves this one.
  Run("INSERT INTO Notes VALUES (1)");
  Run("ROLLBACK");
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_EQ(Run("SELECT * FROM Clients"), TRows{});
  EXPECT_EQ(Run("SELECT * FROM Notes"), (TRows{{"1"}}));
}

TEST_F(DefinitionStatementTest, CommitEndsTheTransactionAndEachStatementChecksItsState) {
  Run("START TRANSACTION");
  EXPECT_FALSE(Database->RestrictedTransaction());
  Run("INSERT INTO Clients VALUES (9, 'Ida', 'I1', 90)");
  // The refusal does not end the open transaction: the COMMIT below still finds it and keeps the
  // row inserted before.
  const TSQLFailure Twice = RunFailure("START TRANSACTION");
  EXPECT_EQ(Twice.Code, 11950);
  EXPECT_EQ(Twice.Message, "Transaction already in progress for Data database");
  Run("COMMIT FLUSH");
  EXPECT_FALSE(Database->InTransaction());
  EXPECT_EQ(Run("SELECT ID FROM Clients"), (TRows{{"9"}}));
  // Nothing is open after the commit, so both ways of ending a transaction fail alike, with a
  // message that names the database.
  for (const char* Text : {"COMMIT", "ROLLBACK"}) {
    const TSQLFailure Failure = RunFailure(Text);
    EXPECT_EQ(Failure.Code, 11950) << Text;
    EXPECT_EQ(Failure.Message, "No transaction in progress for Data database") << Text;
  }
}
