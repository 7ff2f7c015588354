// The local database: listing its tables, the read-only state of its lock file, opening and
// closing tables with their client uses, system opens and kept-open tables, tables closed after a
// transaction, the transaction trigger and rules, and the lists of cursors and statements.

#include "engine/storage/database_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/lock_file.h"
#include "engine/storage/table_transaction.h"
#include "engine/support/string_list.h"
#include "table_test_helpers.h"

namespace cairn {
namespace {

using testing::RaisedCode;
using testing::TTableTest;

// Copies the names out of the engine's own list type into a vector, so that one EXPECT_EQ checks
// content, order and count together and prints both lists when they differ.
std::vector<std::string> Listed(TCairnDatabaseManager& Database) {
  TStringList names;
  Database.ListTableNames(names);
  std::vector<std::string> result;
  for (int32_t i = 0; i < names.Count(); ++i) result.push_back(names[i]);
  return result;
}

class DatabaseTables : public TTableTest {};

// The last extension decides, compared without regard to case: IDNOS.DAT counts as a data file,
// while Routes.dat.swp ends in another extension and is left out. The name keeps the spelling of
// the file, so IDNOS stays in capitals. The file holding just an x shows that listing goes by file
// names and does not need a valid table.
TEST_F(DatabaseTables, ListsTheDataFilesWithoutExtensionInAnyCase) {
  MakeTable("Clients");
  Directory().WriteFile("IDNOS.DAT", "x");
  Directory().WriteFile("Notes.idx", "x");
  Directory().WriteFile("Routes.dat.swp", "x");
  EXPECT_EQ(Listed(*FDatabaseA), (std::vector<std::string>{"Clients", "IDNOS"}));
}

// Both databases are opened under the same name and differ in the second argument alone, so that
// argument must be what keeps their tables apart.
TEST_F(DatabaseTables, TheInMemoryDatabaseListsOnlyItsOwnTables) {
  TCairnDatabaseManager* memory = FSessionA->OpenDatabase("Memory", "");
  TCairnDatabaseManager* work = FSessionA->OpenDatabase("Memory", "Work");
  for (auto [database, name] : {std::pair{memory, "Meals"}, std::pair{work, "Batch"}}) {
    // CreateTable returns the new table open, which is why each one is closed again. The lists
    // below still name the tables, so a table here outlives its last close.
    TCairnTableManager* table =
        database->CreateTable(name, TCairnTableOptions{}, testing::TestFields(false), 0, {});
    database->CloseTable(table);
  }
  EXPECT_EQ(Listed(*memory), std::vector<std::string>{"Meals"});
  EXPECT_EQ(Listed(*work), std::vector<std::string>{"Batch"});
  // The database on disk, opened in the same session, must not pick up the tables created above.
  EXPECT_TRUE(Listed(*FDatabaseA).empty());
}

// With true as second argument the search stops at the open tables, so a table that exists as
// files but is closed gives false. Case and a .dat extension make no difference. The padded name
// below has 7 + 60 + 1 = 68 characters; the first 60 are Clients and 53 spaces, so the x is cut
// off and the remaining trailing spaces do not count.
TEST_F(DatabaseTables, TableExistsLooksAtOpenTablesThenAtTheFiles) {
  MakeTable("Clients");
  EXPECT_TRUE(FDatabaseA->TableExists("Clients"));
  EXPECT_TRUE(FDatabaseA->TableExists("clients.DAT"));
  EXPECT_FALSE(FDatabaseA->TableExists("Clients", true));
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  EXPECT_TRUE(FDatabaseA->TableExists("CLIENTS", true));
  // Only the first 60 characters of the name are compared with the open tables.
  EXPECT_TRUE(FDatabaseA->TableExists("Clients" + std::string(60, ' ') + "x", true));
  FDatabaseA->CloseTable(table);
  EXPECT_FALSE(FDatabaseA->TableExists("Routes"));
}

// A table manager belongs to the database that opened it, even when another database has the same
// table. The refused close must come before any change to the counters: the use count stays at 1,
// so the real owner can still close it.
TEST_F(DatabaseTables, ClosingATableTheDatabaseDoesNotHoldGives11010) {
  MakeTable("Clients");
  TCairnTableManager* theirs = FDatabaseB->OpenTable("Clients");
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->CloseTable(theirs); }), CAIRN_OSENOENT);
  EXPECT_EQ(theirs->UseCount(), 1);
  FDatabaseB->CloseTable(theirs);
}

TEST_F(DatabaseTables, AnOpenNamesTheTableByItsErrorName) {
  MakeTable("Clients");
  // This plain open makes the exclusive request below fail, since true as third argument asks for
  // sole use of the table.
  TCairnTableManager* held = FDatabaseA->OpenTable("Clients");
  std::string message;
  EXPECT_EQ(
      RaisedCode([&] { FDatabaseA->OpenTable("Clients", "Clients of Route 5", true); }, &message),
      CAIRN_OSEACCES);
  EXPECT_NE(message.find("'Clients of Route 5'"), std::string::npos) << message;
  // The refused open leaves the holder's name alone.
  EXPECT_EQ(held->ProperTableName(), "Clients");
  // The holder has to go first, otherwise the next open would find the existing manager and would
  // not check the files again. Without its index file the table then fails in those checks.
  FDatabaseA->CloseTable(held);

  // A new table manager has the name from the start: its own checks give it.
  std::filesystem::remove(Directory().File("Clients.idx"));
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->OpenTable("Clients", "Clients of Route 5"); }, &message),
            CAIRN_INDEXCORRUPT);
  EXPECT_NE(message.find("'Clients of Route 5'"), std::string::npos) << message;
  // A manager whose open failed must not stay in the list, where a later open of the same name
  // could find it.
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);
}

// An open counts as a client use when the result set and source table flags are equal: both off is
// a plain open, both on is a result set reading through its source. With just one of them on, the
// use count rises but the client count does not. A system open raises neither.
TEST_F(DatabaseTables, ClientUsesCountPlainOpensAndResultSetsReadThroughTheirSource) {
  MakeTable("Clients");
  // Uses and ClientUses are what the open adds to the counts of 1 and 1 that the held open already
  // gives.
  const struct {
    const char* What;
    bool ResultSet;
    bool SourceTable;
    bool SystemOpen;
    uint16_t Uses;
    uint16_t ClientUses;
  } cases[] = {{"plain", false, false, false, 1, 1},
               {"result set", true, false, false, 1, 0},
               {"source table", false, true, false, 1, 0},
               {"result set over its source", true, true, false, 1, 1},
               {"system open", false, false, true, 0, 0}};
  for (const auto& c : cases) {
    // This first open keeps the manager alive through the case, so the counters can still be read
    // after the second open is closed.
    TCairnTableManager* held = FDatabaseA->OpenTable("Clients");
    TCairnTableManager* table = FDatabaseA->OpenTable("Clients", {}, false, false, c.ResultSet,
                                                      c.SourceTable, c.SystemOpen);
    ASSERT_EQ(table, held) << c.What;
    EXPECT_EQ(table->UseCount(), 1 + c.Uses) << c.What;
    EXPECT_EQ(table->ClientUseCount(), 1 + c.ClientUses) << c.What;
    // The close repeats the flags of the open. They decide which counters go down, so a mismatch
    // would leave the counts off by one.
    FDatabaseA->CloseTable(table, true, c.ResultSet, c.SourceTable, c.SystemOpen);
    EXPECT_EQ(table->UseCount(), 1) << c.What;
    EXPECT_EQ(table->ClientUseCount(), 1) << c.What;
    FDatabaseA->CloseTable(held);
    EXPECT_EQ(FDatabaseA->TableManagerCount(), 0) << c.What;
  }
}

// An exclusive hold turns away plain opens even from the database that holds it, but a system open
// gets the same manager back.
TEST_F(DatabaseTables, ASystemOpenIsGivenEvenAnExclusivelyHeldTable) {
  MakeTable("Clients");
  TCairnTableManager* exclusive = FDatabaseA->OpenTable("Clients", {}, true);
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->OpenTable("Clients"); }), CAIRN_OSEACCES);
  TCairnTableManager* system =
      FDatabaseA->OpenTable("Clients", {}, false, false, false, false, true);
  EXPECT_EQ(system, exclusive);
  // The system open added no use, so the single close below is enough to remove the manager. Both
  // pointers name that manager, and neither is used after the close.
  EXPECT_EQ(system->UseCount(), 1);
  FDatabaseA->CloseTable(exclusive);
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);
}

// With kept-open tables the last close leaves the manager in the list and its files open, which is
// why the pointer can still be read after CloseTable. Deleting has to drop this idle manager
// first; it does so for the one table, without switching the setting off.
TEST_F(DatabaseTables, AKeptOpenTableIsClosedFirstWhenDeleted) {
  MakeTable("Clients");
  FDatabaseA->SetKeepTablesOpen(true);
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  FDatabaseA->CloseTable(table);
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 1);
  EXPECT_TRUE(table->DataFile().IsOpen());
  FDatabaseA->DeleteTable("Clients");
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);
  EXPECT_FALSE(FDatabaseA->TableExists("Clients"));
  EXPECT_TRUE(FDatabaseA->KeepTablesOpen());
}

// Opening a database on a missing directory succeeds; the error comes with the first table open.
TEST_F(DatabaseTables, AMissingDirectoryGives11010) {
  TCairnDatabaseManager* missing =
      FSessionA->OpenDatabase("Gone", Directory().Path() + "no/such/folder");
  EXPECT_EQ(RaisedCode([&] { missing->OpenTable("Clients"); }), CAIRN_OSENOENT);
}

class ReadOnlyDatabase : public TTableTest {
 protected:
  ReadOnlyDatabase() {
    // The table has to be made while the database is still writable, because creating one in the
    // read-only state is refused.
    MakeTable("Clients");
    EXPECT_FALSE(FDatabaseA->ReadOnly());
    // The process shares one open of the lock file: marked read-only it must be opened afresh.
    FSessionA->CloseDatabase(FDatabaseA);
    FDatabaseA = nullptr;
    ::chmod(Directory().File("cairn.lck").c_str(), 0444);
    // StartSession sets the pointer passed to it. A second session and database then open the
    // directory with the lock file already read-only.
    FEngine.StartSession(FReader);
    FDatabase = FReader->OpenDatabase("Archive", Directory().Path());
  }
  TCairnSessionManager* FReader = nullptr;
  TCairnDatabaseManager* FDatabase = nullptr;
};

// The fixture changes the mode of the lock file alone, yet the state shows in the database, its
// lock manager and the tables opened through it. Opening a table for reading still works.
TEST_F(ReadOnlyDatabase, ReadOnlyComesFromTheLockFile) {
  EXPECT_TRUE(FDatabase->ReadOnly());
  EXPECT_TRUE(FDatabase->LockManager().ReadOnly());
  TCairnTableManager* table = FDatabase->OpenTable("Clients");
  EXPECT_TRUE(table->ReadOnly());
  FDatabase->CloseTable(table);
}

// The cases run one after another on the same database, which works because each one is refused
// before it changes anything. Both the code and the message text are checked.
TEST_F(ReadOnlyDatabase, EveryChangeGives11013) {
  const std::vector<std::string> list{"Clients"};
  const struct {
    const char* What;
    std::function<void()> Change;
  } cases[] = {
      {"create",
       [&] {
         FDatabase->CreateTable("Routes", TCairnTableOptions{}, testing::TestFields(false), 0, {});
       }},
      {"delete", [&] { FDatabase->DeleteTable("Clients"); }},
      {"rename", [&] { FDatabase->RenameTable("Clients", *FDatabase, "Old", false); }},
      {"start", [&] { FDatabase->StartTransaction(); }},
      {"start restricted", [&] { FDatabase->StartTransaction(false, &list); }},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(RaisedCode(c.Change, &message), CAIRN_OSEACCES) << c.What;
    EXPECT_NE(message.find("Access denied"), std::string::npos) << c.What;
  }
  // Neither refused start may leave a transaction behind, and finding Clients afterwards shows
  // that the delete and the rename took no effect.
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_TRUE(FDatabase->TableExists("Clients"));
  // Ending a transaction that cannot run does nothing.
  FDatabase->CommitTransaction();
  FDatabase->RollbackTransaction();
}

class DatabaseTransactions : public TTableTest {
 protected:
  DatabaseTransactions() {
    MakeTable("Clients");
    FEngine.Events().SetOnTransactionTrigger([this](uint8_t Type, TCairnSessionManager* Session,
                                                    TCairnDatabaseManager* Database,
                                                    const TStringList* Tables) {
      // Each event becomes one string, the type as digits followed by the table names if a list
      // came along. A restricted start on Clients gives "0 Clients", a plain start "0", a commit
      // "1" and a rollback "2".
      std::string entry = std::to_string(Type);
      EXPECT_EQ(Session, FSessionA);
      EXPECT_EQ(Database, FDatabaseA);
      EXPECT_TRUE(Session->InsideEngine());
      if (Tables != nullptr)
        for (int32_t i = 0; i < Tables->Count(); ++i) entry += " " + (*Tables)[i];
      FTriggers.push_back(entry);
    });
  }
  std::vector<std::string> FTriggers;
};

// The intermediate commit adds no entry, so five calls leave four entries. The table list appears
// with the restricted start and not with its commit.
TEST_F(DatabaseTransactions, TheTriggerFiresAtStartCommitAndRollback) {
  const std::vector<std::string> list{"Clients"};
  FDatabaseA->StartTransaction(false, &list);
  FDatabaseA->CommitTransaction(true, false);  // an intermediate commit ends nothing
  EXPECT_TRUE(FDatabaseA->InTransaction());
  FDatabaseA->CommitTransaction();
  FDatabaseA->StartTransaction();
  FDatabaseA->RollbackTransaction();
  EXPECT_EQ(FTriggers, (std::vector<std::string>{"0 Clients", "1", "0", "2"}));
  EXPECT_FALSE(FSessionA->InsideEngine());

  FTriggers.clear();
  // Suppressing silences the event for this database, although the handler stays installed in the
  // engine.
  FDatabaseA->SetSuppressTriggers(true);
  FDatabaseA->StartTransaction();
  FDatabaseA->CommitTransaction();
  EXPECT_TRUE(FTriggers.empty());
}

// The second start is refused both through the database and directly on its transaction object, so
// going round the database does not bypass the check. The refused restricted start must not turn
// the running transaction into a restricted one, and neither attempt fires the trigger: just the
// first start and the rollback are recorded.
TEST_F(DatabaseTransactions, AStartWhileOneRunsGives10229) {
  FDatabaseA->StartTransaction();
  const std::vector<std::string> list{"Clients"};
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->StartTransaction(); }), CAIRN_TRANSLOCK);
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->Transaction().StartTransaction(&list); }),
            CAIRN_TRANSLOCK);
  // The running transaction is untouched.
  EXPECT_TRUE(FDatabaseA->InTransaction());
  EXPECT_FALSE(FDatabaseA->RestrictedTransaction());
  FDatabaseA->RollbackTransaction();
  EXPECT_EQ(FTriggers, (std::vector<std::string>{"0", "2"}));
}

// Closing a table inside a transaction puts off its removal, because the transaction may still
// have changes to write or undo in its files. Commit and rollback must both finish the removal,
// hence the two rounds.
TEST_F(DatabaseTransactions, TablesNoCursorUsesLeaveWhenTheTransactionEnds) {
  MakeTable("Routes");
  for (const bool commit : {true, false}) {
    TCairnTableManager* clients = FDatabaseA->OpenTable("Clients");
    TCairnTableManager* routes = FDatabaseA->OpenTable("Routes");
    FDatabaseA->StartTransaction();
    Insert(*clients, 1);
    FDatabaseA->CloseTable(clients);
    // In the transaction it stays, with its files.
    EXPECT_EQ(FDatabaseA->TableManagerCount(), 2) << commit;
    EXPECT_TRUE(clients->DataFile().IsOpen()) << commit;
    if (commit)
      FDatabaseA->CommitTransaction();
    else
      FDatabaseA->RollbackTransaction();
    // Clients had no uses left and is gone, so its pointer must not be touched from here on.
    // Routes is still in use and stays. Closing it below lets the next round start with an empty
    // list.
    ASSERT_EQ(FDatabaseA->TableManagerCount(), 1) << commit;
    EXPECT_EQ(FDatabaseA->TableManager(0), routes) << commit;
    FDatabaseA->CloseTable(routes);
  }
  // A restricted transaction opens its tables itself; they leave with it too.
  const std::vector<std::string> list{"Clients", "Routes"};
  FDatabaseA->StartTransaction(false, &list);
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 2);
  FDatabaseA->CommitTransaction();
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 0);
}

// The setting outweighs the clean-up at the end of a transaction: the table has no uses left, but
// its manager and files stay.
TEST_F(DatabaseTransactions, KeptOpenTablesStayAfterTheTransaction) {
  FDatabaseA->SetKeepTablesOpen(true);
  TCairnTableManager* clients = FDatabaseA->OpenTable("Clients");
  FDatabaseA->StartTransaction();
  FDatabaseA->CloseTable(clients);
  FDatabaseA->CommitTransaction();
  EXPECT_EQ(FDatabaseA->TableManagerCount(), 1);
  EXPECT_TRUE(clients->DataFile().IsOpen());
}

// Without a running transaction the call does nothing and fires no trigger. With one it commits,
// as the entry "1" and the record count of 1 show.
TEST_F(DatabaseTransactions, CheckTransactionCommitsARunningOne) {
  FDatabaseA->CheckTransaction();
  EXPECT_TRUE(FTriggers.empty());
  TCairnTableManager* clients = FDatabaseA->OpenTable("Clients");
  FDatabaseA->StartTransaction();
  Insert(*clients, 7);
  FDatabaseA->CheckTransaction();
  EXPECT_FALSE(FDatabaseA->InTransaction());
  // Counting through the other database shows that the record was really written and is not just
  // visible to the database that inserted it.
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  EXPECT_EQ(other->RecordCount(), 1);
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(clients);
  EXPECT_EQ(FTriggers, (std::vector<std::string>{"0", "1"}));
}

// A cursor or statement as the database sees one.
struct TListedObject : TCairnDatabaseCursor, TCairnDatabaseStatement {
  // One type plays both roles, and the list an object is added to decides which one counts. The
  // single Reset override serves both bases.
  explicit TListedObject(int32_t ARemoteID) : FRemoteID(ARemoteID) {}
  int32_t RemoteID() const override { return FRemoteID; }
  void Reset() override { ++Resets; }
  // Logging at once on receipt makes it visible which listed objects were handed the handlers.
  void SetCursorEventHandlers(const TCairnDatabaseEventHandlers& Handlers) override {
    Handlers.Log("cursor");
  }
  void SetStatementEventHandlers(const TCairnDatabaseEventHandlers& Handlers) override {
    Handlers.Log("statement");
  }
  int32_t FRemoteID;
  int32_t Resets = 0;
};

// The objects live on the stack, so the database may hold pointers to them but must not free them,
// and they are taken off both lists before the test ends. Adding first twice lists it once, which
// leaves two cursors.
TEST_F(DatabaseTables, CursorsAndStatementsAreListedNotOwned) {
  TListedObject first(11), second(12), statement(0);
  FDatabaseA->AddCursor(&first);
  FDatabaseA->AddCursor(&second);
  FDatabaseA->AddCursor(&first);
  FDatabaseA->AddStatementManager(&statement);
  EXPECT_EQ(FDatabaseA->Cursors().size(), 2u);
  EXPECT_EQ(FDatabaseA->FindCursorByRemoteID(12), &second);
  EXPECT_EQ(FDatabaseA->FindCursorByRemoteID(13), nullptr);

  std::vector<std::string> told;
  FSessionA->SetOnRemoveCursor([&](TCairnDatabaseCursor& Cursor) {
    // The session hears of it while the cursor is still listed.
    told.push_back("cursor " + std::to_string(Cursor.RemoteID()));
    EXPECT_EQ(FDatabaseA->FindCursorByRemoteID(Cursor.RemoteID()), &Cursor);
  });
  FSessionA->SetOnRemoveStatementManager(
      [&](TCairnDatabaseStatement&) { told.push_back("statement"); });
  FDatabaseA->RemoveCursor(&second);
  EXPECT_EQ(FDatabaseA->FindCursorByRemoteID(12), nullptr);

  std::vector<std::string> logged;
  TCairnDatabaseEventHandlers handlers;
  handlers.Log = [&](std::string_view Line) { logged.emplace_back(Line); };
  handlers.SteppedProgress = [&](std::string_view Step, uint16_t) { logged.emplace_back(Step); };
  // The session passes the handlers on to what its database lists at this moment. The second
  // cursor has already been removed, so "cursor" is logged once. The progress call then reaches
  // the same handlers as the third line.
  FSessionA->SetDatabaseEventHandlers(handlers);
  FDatabaseA->CopyProgress(Directory().File("Clients.idx"), 50);
  EXPECT_EQ(logged, (std::vector<std::string>{"cursor", "statement", "Clients (indexes)"}));

  // A reset without cursors resets the statements only.
  FDatabaseA->Reset(false);
  EXPECT_EQ(statement.Resets, 1);
  EXPECT_EQ(first.Resets, 0);
  FDatabaseA->Reset(true);
  EXPECT_EQ(statement.Resets, 2);
  EXPECT_EQ(first.Resets, 1);
  FDatabaseA->RemoveStatementManager(&statement);
  FDatabaseA->RemoveCursor(&first);
  EXPECT_TRUE(FDatabaseA->Cursors().empty());
  EXPECT_TRUE(FDatabaseA->StatementManagers().empty());
  // The order is that of the removals: second, then the statement, then first.
  EXPECT_EQ(told, (std::vector<std::string>{"cursor 12", "statement", "cursor 11"}));
}

TEST_F(DatabaseTables, CopyProgressNamesTheTableAndTheKindOfFile) {
  std::vector<std::string> steps;
  FDatabaseA->SetOnSteppedProgress([&](std::string_view Step, uint16_t Percent) {
    steps.push_back(std::string(Step) + " " + std::to_string(Percent));
  });
  FDatabaseA->CopyProgress("/data/Clients.dat", 0);
  FDatabaseA->CopyProgress("C:\\data\\Clients.IDX", 5);
  FDatabaseA->CopyProgress("Notes.blb", 100);
  FDatabaseA->CopyProgress("Notes.txt", 100);
  EXPECT_EQ(steps, (std::vector<std::string>{"Clients (data) 0", "Clients (indexes) 5",
                                             "Notes (BLOBs) 100"}));
}

TEST_F(DatabaseTables, AResetFreesTheCallbackObjectAndRollsBack) {
  bool freed = false;
  // The database takes ownership of this object, and the flag shows when it is destroyed.
  FDatabaseA->SetCallbackDatabaseObject(std::make_unique<testing::TFreedFlag>(freed));
  MakeTable("Clients");
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  FDatabaseA->StartTransaction();
  Insert(*table, 3);
  // The reset undoes the insert, so the count falls back to 0, but it does not close the table.
  // The open made above still has to be closed by its holder.
  FDatabaseA->Reset(false);
  EXPECT_TRUE(freed);
  EXPECT_FALSE(FDatabaseA->InTransaction());
  EXPECT_FALSE(FDatabaseA->Resetting());
  EXPECT_EQ(table->RecordCount(), 0);
  FDatabaseA->CloseTable(table);
}

}  // namespace
}  // namespace cairn
