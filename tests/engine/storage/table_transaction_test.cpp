// Transactions over a database's tables: rollback leaves the files as they were, commit makes the
// changes visible, locks released inside a transaction stay taken until it ends, restricted
// transactions take their tables in one order, and failed commits keep or give back what the
// caller needs.

#include "engine/storage/table_transaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/storage/lock_file.h"
#include "table_test_helpers.h"

namespace cairn {
namespace {

using testing::RaisedCode;
using testing::TFakeLockClock;
using testing::TTableTest;

class TableTransaction : public TTableTest {
 protected:
  TableTransaction() {
    MakeTable("Clients");
    FSessionB->FLockRetries = 0;
  }
};

TEST_F(TableTransaction, RollbackLeavesTheFilesByteForByte) {
  for (const bool exclusive : {false, true}) {
    TCairnTableManager* table = FDatabaseA->OpenTable("Clients", {}, exclusive);
    Insert(*table, 1);
    const std::string data = Directory().ReadFile("Clients.dat");
    const std::string index = Directory().ReadFile("Clients.idx");
    FDatabaseA->StartTransaction();
    // Far more records than the cache holds: it grows rather than write inside the transaction.
    for (int i = 0; i < 300; ++i) Insert(*table, 100 + i);
    TCairnBuffer* page = nullptr;
    ASSERT_TRUE(table->GetPage(nullptr, PrimaryIndexPos, 1, page));
    page->SetIsDirty(true);
    table->PutPage(page);
    table->FlushBuffers(true, true, true, true, true);
    EXPECT_EQ(table->RecordCount(), 301);
    EXPECT_EQ(Directory().ReadFile("Clients.dat"), data) << exclusive;
    FDatabaseA->RollbackTransaction();
    EXPECT_FALSE(table->InTransaction());
    EXPECT_EQ(Directory().ReadFile("Clients.dat"), data) << exclusive;
    EXPECT_EQ(Directory().ReadFile("Clients.idx"), index) << exclusive;
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(Read(*table, 1), 1);
    FDatabaseA->CloseTable(table);
    FDatabaseA->DeleteTable("Clients");
    MakeTable("Clients");
  }
}

TEST_F(TableTransaction, CommitMakesTheChangesVisibleToOtherSessions) {
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  FDatabaseA->StartTransaction();
  Insert(*table, 42);
  EXPECT_FALSE(other->ReadLockTable());  // readers still read; nothing is written yet
  other->ReadUnlockTable();
  EXPECT_EQ(other->RecordCount(), 0);
  FDatabaseA->CommitTransaction(true, true);
  EXPECT_FALSE(FDatabaseA->InTransaction());
  EXPECT_TRUE(other->ReadLockTable());
  EXPECT_EQ(other->RecordCount(), 1);
  EXPECT_EQ(Read(*other, 1), 42);
  other->ReadUnlockTable();
  FDatabaseB->CloseTable(other);

  TCairnSessionManager* fresh = nullptr;
  FEngine.StartSession(fresh);
  TCairnDatabaseManager* database = fresh->OpenDatabase("", Directory().Path());
  TCairnTableManager* seen = database->OpenTable("Clients");
  EXPECT_EQ(seen->RecordCount(), 1);
  database->CloseTable(seen);
  FDatabaseA->CloseTable(table);
}

TEST_F(TableTransaction, LocksReleasedInsideStayTakenUntilTheEnd) {
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  const int32_t n = Insert(*table, 1);
  FDatabaseA->StartTransaction();
  table->LockRecord(n);
  table->ReadUnlockTable();
  table->UnlockRecord(n);
  EXPECT_FALSE(table->CheckForRecordLock(n));
  EXPECT_TRUE(table->CheckForTransactionRecordLock(n));
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(n); }), CAIRN_RECLOCKFAILED);
  other->ReadUnlockTable();
  // Taken again inside the transaction without asking the operating system.
  table->SetOnLockWait([](uint32_t) { FAIL() << "no wait expected"; });
  table->LockRecord(n);
  table->UnlockRecord(n);
  // The held record keeps the table lock out, for this session and the other.
  EXPECT_EQ(RaisedCode([&] { table->LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(RaisedCode([&] { other->LockTable(); }), CAIRN_LOCKED);

  // An intermediate commit writes and keeps the transaction with its locks.
  Insert(*table, 2);
  FDatabaseA->CommitTransaction(true, false);
  EXPECT_TRUE(FDatabaseA->InTransaction());
  EXPECT_TRUE(table->InTransaction());
  EXPECT_TRUE(other->ReadLockTable());
  EXPECT_EQ(other->RecordCount(), 2);
  other->ReadUnlockTable();
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(n); }), CAIRN_RECLOCKFAILED);
  other->ReadUnlockTable();

  FDatabaseA->CommitTransaction(true, true);
  EXPECT_FALSE(table->CheckForTransactionRecordLock(n));
  other->LockRecord(n);
  other->ReadUnlockTable();
  other->UnlockRecord(n);
  other->LockTable();
  other->UnlockTable();
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

TEST_F(TableTransaction, DatabaseWideTransactionHoldsTheDatabaseLocks) {
  TFakeLockClock clock;
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  FDatabaseA->StartTransaction();
  EXPECT_TRUE(table->TableLockManager()->InLockState(lsTransLocked));
  // No other session can write the table or start a transaction on it.
  EXPECT_EQ(RaisedCode([&] { other->WriteLockTable(); }), CAIRN_WRITELOCK);
  EXPECT_EQ(RaisedCode([&] { other->TableLockManager()->TransLock(); }), CAIRN_TRANSLOCK);
  // A table opened meanwhile joins the transaction.
  MakeTable("Routes");
  TCairnTableManager* joined = FDatabaseA->OpenTable("Routes");
  EXPECT_TRUE(joined->InTransaction());
  Insert(*table, 1);

  // The commit needs every reader out: with one in, the transaction and its changes stay.
  other->ReadLockTable();
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->CommitTransaction(true, true); }), CAIRN_TRANSLOCK);
  EXPECT_TRUE(FDatabaseA->InTransaction());
  EXPECT_TRUE(table->InTransaction());
  EXPECT_EQ(table->RecordCount(), 1);
  other->ReadUnlockTable();
  FDatabaseA->CommitTransaction(true, true);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_FALSE(joined->InTransaction());
  EXPECT_FALSE(table->TableLockManager()->InLockState(lsTransLocked));
  EXPECT_TRUE(other->ReadLockTable());
  EXPECT_EQ(other->RecordCount(), 1);
  other->ReadUnlockTable();
  EXPECT_TRUE(other->TableLockManager()->TransLock());
  other->TableLockManager()->TransUnlock();
  FDatabaseA->CloseTable(joined);
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

TEST_F(TableTransaction, RestrictedCommitThatCannotWriteLockKeepsTheTransaction) {
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  const std::vector<std::string> tables{"Clients"};
  FDatabaseA->StartTransaction(false, &tables);
  EXPECT_TRUE(FDatabaseA->RestrictedTransaction());
  Insert(*table, 5);
  {
    TFakeLockClock clock;
    other->ReadLockTable();
    EXPECT_EQ(RaisedCode([&] { FDatabaseA->CommitTransaction(true, true); }), CAIRN_WRITELOCK);
    other->ReadUnlockTable();
  }
  EXPECT_TRUE(table->InTransaction());
  EXPECT_EQ(table->RecordCount(), 1);
  FDatabaseA->CommitTransaction(true, true);
  EXPECT_FALSE(FDatabaseA->InTransaction());
  EXPECT_FALSE(table->TableLockManager()->InLockState(lsTransLocked));
  EXPECT_TRUE(other->ReadLockTable());
  EXPECT_EQ(Read(*other, 1), 5);
  other->ReadUnlockTable();
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

TEST_F(TableTransaction, RestrictedTransactionsTakeTheirTablesInTableIDOrder) {
  MakeTable("Alpha");
  MakeTable("Beta");
  const std::vector<std::string> first{"Alpha", "Beta"};
  const std::vector<std::string> second{"beta.dat", "Alpha"};
  FDatabaseA->StartTransaction(false, &first);
  const auto& order = FDatabaseA->Transaction().TransactionTableManagers();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_LT(order[0]->TableID(), order[1]->TableID());
  // The commit closes the tables it no longer needs: keep what is compared afterwards.
  const int32_t firstTableID = order[0]->TableID();
  Insert(*order[0], 1);
  Insert(*order[1], 2);

  // The other session waits on the first table's transaction byte, holding nothing meanwhile.
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    FDatabaseB->StartTransaction(false, &second);
    started = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(started.load());
  FDatabaseA->CommitTransaction(true, true);
  waiter.join();
  EXPECT_TRUE(started.load());
  const auto& otherOrder = FDatabaseB->Transaction().TransactionTableManagers();
  ASSERT_EQ(otherOrder.size(), 2u);
  EXPECT_EQ(otherOrder[0]->TableID(), firstTableID);
  EXPECT_EQ(otherOrder[0]->RecordCount(), 1);
  FDatabaseB->CommitTransaction(true, true);
  EXPECT_FALSE(FDatabaseB->InTransaction());
}

TEST_F(TableTransaction, FailedStartRollsBackTheTablesAlreadyStarted) {
  MakeTable("Routes");
  TCairnTableManager* clients = FDatabaseB->OpenTable("Clients");
  TCairnTableManager* routes = FDatabaseB->OpenTable("Routes");
  // The table started second is the one whose transaction byte is taken elsewhere.
  TCairnTableManager* later = clients->TableID() > routes->TableID() ? clients : routes;
  TCairnTableManager* earlier = later == clients ? routes : clients;
  ASSERT_TRUE(later->TableLockManager()->TransLock());
  const std::vector<std::string> tables{"Clients", "Routes"};
  {
    TFakeLockClock clock;
    EXPECT_EQ(RaisedCode([&] { FDatabaseA->StartTransaction(false, &tables); }), CAIRN_TRANSLOCK);
  }
  EXPECT_FALSE(FDatabaseA->InTransaction());
  TCairnTableManager* started = FDatabaseA->FindTableManager(earlier->TableName());
  ASSERT_NE(started, nullptr);
  EXPECT_FALSE(started->InTransaction());
  EXPECT_TRUE(earlier->TableLockManager()->TransLock());
  earlier->TableLockManager()->TransUnlock();
  later->TableLockManager()->TransUnlock();

  const std::vector<std::string> missing{"Clients", "Missing"};
  EXPECT_EQ(RaisedCode([&] { FDatabaseA->StartTransaction(false, &missing); }), CAIRN_OSENOENT);
  EXPECT_FALSE(FDatabaseA->InTransaction());
  FDatabaseB->CloseTable(routes);
  FDatabaseB->CloseTable(clients);
}

// A write error at commit (the disk full) gives back the transaction's own locks and reports it.
TEST_F(TableTransaction, CommitWriteErrorReleasesTheTransactionLocks) {
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  const int32_t n = Insert(*table, 1);
  const std::vector<std::string> tables{"Clients"};
  const off_t size = static_cast<off_t>(Directory().ReadFile("Clients.dat").size());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Appending past the limit fails with EFBIG instead of growing the file.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = 0;
    try {
      FDatabaseA->StartTransaction(false, &tables);
      table->LockRecord(n);
      table->ReadUnlockTable();
      table->UnlockRecord(n);
      for (int i = 0; i < 5; ++i) Insert(*table, 10 + i);
      const uint16_t code = RaisedCode([&] { FDatabaseA->CommitTransaction(true, true); });
      if (code != CAIRN_WRITEERR) status |= 1;
      if (table->InTransaction()) status |= 2;
      if (table->CheckForTransactionRecordLock(n)) status |= 4;
      if (table->TableLockManager()->InLockState(lsTransLocked)) status |= 8;
      if (table->TableLockManager()->InLockState(lsWriteLocked)) status |= 16;
    } catch (...) {
      status |= 32;
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  FDatabaseA->CloseTable(table);
}

}  // namespace
}  // namespace cairn
