/*
 * Exercises the query manager and the elements it collects, without executing a query. Early tests
 * build a statement, set its kind or parse SQL text, then read back fields, requested rights and
 * resolved table names. Later ones drive source tables, result fields and alias lists directly.
 * The closing fixture opens real cursors on a shared table and detects who still holds it by
 * trying to open it from a second workstation, so ownership of a result is judged by whether that
 * attempt succeeds.
 */
#include "engine/sql/query_manager.h"

#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/sql/sql_test_helpers.h"

using namespace cairn;
using namespace cairn::testing;

// ---- defaults and kinds ----

TEST(QueryManager, NewQueryHasTheDefaults) {
  // Nothing is parsed here, so the values below are what construction alone leaves behind.
  TTestStatement Statement;
  const TCairnQueryManager& Q = *Statement.Query;
  EXPECT_EQ(Q.FIndexPageSize, 4096);
  EXPECT_EQ(Q.FBlobBlockSize, 512);
  EXPECT_EQ(Q.FUserMajorVersion, 1);
  EXPECT_EQ(Q.FUserMinorVersion, 0);
  EXPECT_EQ(Q.FMaxNumOfRows, -1);
  EXPECT_EQ(Q.FTopRows, -1);
  EXPECT_EQ(Q.FRangeStart, -1);
  EXPECT_EQ(Q.FRangeEnd, -1);
  EXPECT_EQ(Q.FLastAutoInc, -1);
  EXPECT_EQ(Q.FLocaleID, 0u);
  EXPECT_EQ(Q.FDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(Q.FTimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(Q.FDecSeparator, '.');
  // Left zero: the EXPORT and IMPORT parsers supply "," when DELIMITER is not written.
  EXPECT_EQ(Q.FDelimiter, 0);
  EXPECT_EQ(Q.FSubSelectType, stNone);
  EXPECT_EQ(Q.FMergeType, mtNone);
  EXPECT_FALSE(Q.FOrderByCaseInsensitive);
  EXPECT_EQ(Q.FStopWords.Count(), 0);
  EXPECT_TRUE(Q.FSpaceChars.none());
  EXPECT_TRUE(Q.FIncludeChars.none());
  EXPECT_EQ(Q.FFields, nullptr);
  EXPECT_EQ(Q.FTransactionTables, nullptr);
  EXPECT_EQ(Q.MasterSourceTable(), nullptr);
  EXPECT_EQ(Q.SessionManager(), Statement.Session.get());
}

TEST(QueryManager, StatementKindNames) {
  // Codes 1 to 22 are named. 0, 23 and 255 check just below the range, just above it and the top
  // of uint8_t, which must yield a name rather than index past a table.
  const std::pair<uint8_t, const char*> Cases[] = {
      {1, "SELECT"},         {2, "INSERT"},         {3, "UPDATE"},
      {4, "DELETE"},         {5, "CREATE TABLE"},   {6, "ALTER TABLE"},
      {7, "EMPTY TABLE"},    {8, "OPTIMIZE TABLE"}, {9, "EXPORT TABLE"},
      {10, "IMPORT TABLE"},  {11, "VERIFY TABLE"},  {12, "REPAIR TABLE"},
      {13, "UPGRADE TABLE"}, {14, "DROP TABLE"},    {15, "RENAME TABLE"},
      {16, "CREATE INDEX"},  {17, "DROP INDEX"},    {18, "START TRANSACTION"},
      {19, "ROLLBACK"},      {20, "COMMIT"},        {21, "BACKUP"},
      {22, "RESTORE"},       {0, "UNKNOWN"},        {23, "UNKNOWN"},
      {255, "UNKNOWN"}};
  // The cast to int matters in the failure message: a uint8_t would be streamed as a character,
  // not a number.
  for (const auto& [Code, Name] : Cases)
    EXPECT_EQ(TCairnQueryManager::GetStatementKindName(Code), Name) << int(Code);
}

// ---- rights ----

TEST(QueryManager, ServerSessionAsksForTheRightOfTheStatementKind) {
  // Kinds with an empty optional must pass without any request being recorded. Note the groupings:
  // exporting needs only read, importing counts as insert, and emptying a table counts as delete.
  const std::pair<uint8_t, std::optional<TDatabaseRight>> Cases[] = {
      {qtSelect, drRead},
      {qtExportTable, drRead},
      {qtInsert, drInsert},
      {qtImportTable, drInsert},
      {qtUpdate, drUpdate},
      {qtDelete, drDelete},
      {qtEmptyTable, drDelete},
      {qtCreateTable, drCreate},
      {qtCreateIndex, drCreate},
      {qtAlterTable, drAlter},
      {qtDropTable, drDrop},
      {qtDropIndex, drDrop},
      {qtRenameTable, drRename},
      {qtOptimizeTable, drMaintain},
      {qtVerifyTable, drMaintain},
      {qtRepairTable, drMaintain},
      {qtUpgradeTable, drMaintain},
      {qtBackup, drBackup},
      {qtRestore, drRestore},
      {qtStartTransaction, std::nullopt},
      {qtRollback, std::nullopt},
      {qtCommit, std::nullopt},
      {0, std::nullopt}};
  for (const auto& [Kind, Right] : Cases) {
    // A fresh statement for each row keeps RightsAsked empty at the start, so the size check below
    // counts this call alone.
    TTestStatement Statement;
    Statement.Server = true;
    Statement.Query->FQueryType = Kind;
    Statement.Query->CheckRights(Statement.Database);
    if (Right) {
      // ASSERT rather than EXPECT, because the next lines index element 0. A failure here leaves
      // the whole test, so later rows are not tried.
      ASSERT_EQ(Statement.RightsAsked.size(), 1u) << int(Kind);
      EXPECT_EQ(Statement.RightsAsked[0].first, Statement.Database);
      EXPECT_EQ(Statement.RightsAsked[0].second, *Right) << int(Kind);
    } else {
      EXPECT_TRUE(Statement.RightsAsked.empty()) << int(Kind);
    }
  }
}

TEST(QueryManager, LocalSessionNeverAsksForRights) {
  TTestStatement Statement;
  Statement.Parse("VERIFY TABLE Clients");
  Statement.Query->CheckRights(Statement.Database);
  EXPECT_TRUE(Statement.RightsAsked.empty());
  // The same parsed statement is switched to server mode, showing that the mode is consulted when
  // CheckRights runs, not fixed at parsing. A size of 1 afterwards also confirms that the local
  // call recorded nothing.
  Statement.Server = true;
  Statement.Query->CheckRights(Statement.Database);
  ASSERT_EQ(Statement.RightsAsked.size(), 1u);
  EXPECT_EQ(Statement.RightsAsked[0].second, drMaintain);
}

// ---- table names ----

TEST(TableNames, OneNormaliserForBothSeparators) {
  struct Case {
    const char* Written;
    bool Server;
    bool HasPath;
    const char* Database;
    const char* Table;
  };
  // Take C:\Data\Brondevalle\Clients.dat: backslashes become slashes, the last separator splits
  // the name, and .dat is dropped in either case, while .txt stays part of the table name. A root
  // path keeps its slash, and a bare drive such as C: counts as a path. The memory database loses
  // a leading separator and gets one spelling. In server mode the path part is a database name, so
  // leading and doubled separators vanish.
  const Case Cases[] = {
      {"Clients", false, false, "", "Clients"},
      {"Clients.dat", false, false, "", "Clients"},
      {"IDNOS.DAT", false, false, "", "IDNOS"},
      {"Clients.txt", false, false, "", "Clients.txt"},
      {"C:/Data/Brondevalle/Clients.dat", false, true, "C:/Data/Brondevalle", "Clients"},
      {"C:\\Data\\Brondevalle\\Clients.dat", false, true, "C:/Data/Brondevalle", "Clients"},
      {"\\data\\bv\\Clients", false, true, "/data/bv", "Clients"},
      {"/data/bv//Clients.dat", false, true, "/data/bv", "Clients"},
      {"..\\bv\\Clients", false, true, "../bv", "Clients"},
      {"\\Clients", false, true, "/", "Clients"},
      {"C:Clients", false, true, "C:", "Clients"},
      {"Memory\\Temp1", false, true, "Memory", "Temp1"},
      {"\\Memory\\Temp1", false, true, "Memory", "Temp1"},
      {"/memory/Temp1.dat", false, true, "Memory", "Temp1"},
      {"\\MainDB\\Clients", true, true, "MainDB", "Clients"},
      {"MainDB/Clients.dat", true, true, "MainDB", "Clients"},
      {"\\\\MainDB\\\\Clients", true, true, "MainDB", "Clients"},
  };
  for (const Case& C : Cases) {
    const TCairnTableNameParts Parts = SplitTableName(C.Written, ".dat", C.Server);
    EXPECT_EQ(Parts.HasPath, C.HasPath) << C.Written;
    EXPECT_EQ(Parts.DatabaseName, C.Database) << C.Written;
    EXPECT_EQ(Parts.TableName, C.Table) << C.Written;
  }
}

TEST(TableNames, PlainNamesLiveInTheStatementsDatabase) {
  {
    // With no database name the directory stands in for it, and its trailing slash is removed,
    // giving /data/bv. A quoted full path overrides it for that table only.
    TTestStatement Statement("", "/data/bv/");
    TCairnQueryManager& Q = Statement.Parse("SELECT * FROM Clients, \"/tmp/x/IDNOS.dat\"");
    EXPECT_EQ(Q.FSourceTables[0]->DatabaseName(), "/data/bv");
    EXPECT_EQ(Q.FSourceTables[0]->TableName(), "Clients");
    EXPECT_EQ(Q.FSourceTables[1]->DatabaseName(), "/tmp/x");
    EXPECT_EQ(Q.FSourceTables[1]->TableName(), "IDNOS");
    // Without a correlation name a table is known by its name.
    EXPECT_EQ(Q.FSourceTables[1]->AliasName(), "IDNOS");
  }
  {
    TTestStatement Statement("memory", "");
    TCairnQueryManager& Q = Statement.Parse("SELECT * FROM Temp1 t");
    EXPECT_EQ(Q.FSourceTables[0]->DatabaseName(), "Memory");
    EXPECT_EQ(Q.FSourceTables[0]->AliasName(), "t");
  }
  {
    TTestStatement Statement("MainDB", "/srv/main");
    // Set before Parse so that the names are resolved in server mode. The plain table then reports
    // the database name MainDB, not the directory /srv/main.
    Statement.Server = true;
    TCairnQueryManager& Q = Statement.Parse("SELECT * FROM Clients, Other\\Rates");
    EXPECT_EQ(Q.FSourceTables[0]->DatabaseName(), "MainDB");
    EXPECT_EQ(Q.FSourceTables[1]->DatabaseName(), "Other");
    EXPECT_EQ(Q.FSourceTables[1]->TableName(), "Rates");
  }
}

TEST(TableNames, AnExplicitCorrelationNameStays) {
  TTestStatement Statement;
  TCairnSourceTable Table(*Statement.Query);
  // The alias is set first on purpose: setting the table name afterwards fills in an alias only
  // when none is present, and uses the name without its extension.
  Table.SetAliasName("c");
  Table.SetTableName("Clients.dat");
  EXPECT_EQ(Table.AliasName(), "c");
  EXPECT_EQ(Table.TableName(), "Clients");
  TCairnSourceTable Plain(*Statement.Query);
  Plain.SetTableName("Clients.dat");
  EXPECT_EQ(Plain.AliasName(), "Clients");
}

// ---- elements ----

TEST(StatementElements, ResultNameFollowsTheFirstColumnName) {
  TTestStatement Statement;
  TCairnResultField All(*Statement.Query);
  All.SetFieldName("*");
  EXPECT_EQ(All.FieldName(), "*");
  EXPECT_EQ(All.FResultName, "");
  TCairnResultField Name(*Statement.Query);
  Name.SetFieldName("Name");
  EXPECT_EQ(Name.FResultName, "Name");
  // The result name is taken once, from the first real column name. Renaming the column later must
  // not change the heading already chosen, and "*" never supplies one.
  Name.SetFieldName("Other");
  EXPECT_EQ(Name.FieldName(), "Other");
  EXPECT_EQ(Name.FResultName, "Name");
}

TEST(StatementElements, SourceTableOrders) {
  TTestStatement Statement;
  TCairnSourceTable A(*Statement.Query), B(*Statement.Query);
  A.FOutputOrder = 2;
  // 40000 exceeds 32767, so an order squeezed into a signed 16-bit value would turn negative and
  // sort before 2.
  B.FOutputOrder = 40000;
  A.FJoinOrder = 3;
  B.FJoinOrder = 1;
  EXPECT_EQ(CompareSourceTablesByOutputOrder(A, B), -1);
  EXPECT_EQ(CompareSourceTablesByOutputOrder(B, A), 1);
  EXPECT_EQ(CompareSourceTablesByOutputOrder(A, A), 0);
  EXPECT_EQ(CompareSourceTablesByJoinOrder(A, B), 1);
}

TEST(StatementElements, CorrelationNameSetsIgnoreCase) {
  TCairnSourceAliasStringList Names;
  Names.Add("beta");
  Names.Add("Alpha");
  Names.Add("GAMMA");
  // Plain byte order would give Alpha, GAMMA, beta, since capitals precede small letters. Ignoring
  // case puts beta second.
  Names.SetSorted(true);
  EXPECT_EQ(Names[0], "Alpha");
  EXPECT_EQ(Names[1], "beta");
  EXPECT_EQ(Names[2], "GAMMA");
  int32_t Index = -1;
  EXPECT_TRUE(Names.Find("BETA", Index));
  EXPECT_EQ(Index, 1);
  // On a miss, Index receives the insertion point: delta belongs after beta at 1 and before GAMMA,
  // hence 2.
  EXPECT_FALSE(Names.Find("delta", Index));
  EXPECT_EQ(Index, 2);
}

// ---- life cycle with open tables ----

class QueryManagerTables : public CursorTableTest {
 protected:
  // The caller owns the open cursor, which was built on Database and so must not outlive it.
  std::unique_ptr<TCairnCursor> OpenClients(TCairnDatabaseManager& Database) {
    auto Cursor = std::make_unique<TCairnCursor>(Database);
    Cursor->SetTableName("Clients");
    Cursor->OpenCursor();
    return Cursor;
  }
  // True when another workstation can have the table to itself: nobody holds it any more.
  bool ClientsFree() {
    // The probe's own cursor is destroyed on return, so a successful check leaves the table free
    // again. Any engine error counts as "held", including a missing table, so CreateClients has to
    // run first.
    try {
      auto Cursor = B.Open(true);
      return true;
    } catch (const ECairnEngineError&) {
      return false;
    }
  }
};

TEST_F(QueryManagerTables, InPlaceResultLeavesTheCursorToItsSourceTable) {
  CreateClients();
  {
    // The inner block ends the statement's life before the last check, since its destruction is
    // what must release the table.
    TTestStatement Statement("Data", Directory.Path());
    TCairnQueryManager& Q = *Statement.Query;
    TCairnDatabaseManager* Database = Statement.Session->OpenDatabase("Data", Directory.Path());
    auto Table = std::make_unique<TCairnSourceTable>(Q);
    Table->SetTableName("Clients");
    Table->SetOpenedTable(Database, OpenClients(*Database));
    // The result merely borrows the cursor that the source table owns, and no result database is
    // passed. If the query manager also deleted it, the cursor would be freed twice.
    Q.SetResult(nullptr, Table->Cursor(), true);
    // The name of an opened table no longer changes.
    Table->SetTableName("Other");
    Table->SetAliasName("o");
    EXPECT_EQ(Table->TableName(), "Clients");
    EXPECT_EQ(Table->AliasName(), "Clients");
    // Field numbers start at 1: ID is 1, so Name is 2.
    EXPECT_EQ(Table->FindField("Name"), 2);
    int32_t Number = 0;
    std::string Name;
    Table->FindFirstFieldName(Number, Name);
    EXPECT_EQ(Number, 1);
    EXPECT_EQ(Name, "ID");
    // Ownership moves into the statement and Table is null from here on. The table stays held
    // until the block closes.
    Q.FSourceTables.push_back(std::move(Table));
    EXPECT_FALSE(ClientsFree());
  }
  EXPECT_TRUE(ClientsFree());
}

TEST_F(QueryManagerTables, CloseResultFreesACannedResultAndItsDatabase) {
  CreateClients();
  TTestStatement Statement("Data", Directory.Path());
  TCairnQueryManager& Q = *Statement.Query;
  TCairnDatabaseManager* Database = Statement.Session->OpenDatabase("Data", Directory.Path());
  // release() gives up the unique_ptr's ownership, so with the in-place flag false it falls to
  // CloseResult to delete the cursor. Keeping the unique_ptr as well would mean a double delete.
  Q.SetResult(Database, OpenClients(*Database).release(), false);
  EXPECT_FALSE(ClientsFree());
  Q.CloseResult();
  // Both pointers are cleared, which is what lets the second CloseResult below find nothing to do.
  EXPECT_EQ(Q.FResultCursor, nullptr);
  EXPECT_EQ(Q.FResultDatabaseManager, nullptr);
  EXPECT_TRUE(ClientsFree());
  Q.CloseResult();  // nothing left to close
}
