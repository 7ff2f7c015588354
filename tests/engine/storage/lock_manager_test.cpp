// Table locks: readers and writers of the lock file's table areas, and the record, table and
// semaphore locks of a data file between sessions of one process and between processes.

#include "engine/storage/lock_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session_manager.h"
#include "engine/support/os_layer.h"
#include "storage_test_helpers.h"
#include "table_test_helpers.h"

namespace cairn {
namespace {

using testing::TTempDirectory;

constexpr int64_t MaxLockOffset = 9223372036854775807LL;

uint16_t ManagerRaisedCode(const std::function<void()>& Action, std::string* Message = nullptr) {
  try {
    Action();
  } catch (const ECairnEngineError& e) {
    if (Message) *Message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

// Moves 1000 ms at every reading: lock timeouts in seconds pass at once.
std::atomic<uint32_t> gManagerFakeTicks{0};
uint32_t ManagerFakeTicks() {
  return gManagerFakeTicks.fetch_add(1000);
}
struct TManagerFakeClock {
  TManagerFakeClock() { SetTickSource(&ManagerFakeTicks); }
  ~TManagerFakeClock() { SetTickSource(nullptr); }
};

// One session's view of a database: its lock manager and the table's entry.
struct TSessionSide {
  TSessionSide(TCairnSessionManager& Session, const std::string& Directory) {
    Database = std::make_unique<TCairnDatabaseManager>(Session, "Routes", Directory);
    Locks = std::make_unique<TCairnDatabaseLockManager>(*Database);
    Locks->SetLockFileTimeout(200);
    Locks->Open();
    Table = Locks->AddTable("Clients");
  }
  std::unique_ptr<TCairnDatabaseManager> Database;
  std::unique_ptr<TCairnDatabaseLockManager> Locks;
  TCairnTableLockManager* Table;
};

class TableLockManagerTest : public ::testing::Test {
 protected:
  TableLockManagerTest() {
    FEngine.Initialize();
    FEngine.StartSession(FSessionA);
    FEngine.StartSession(FSessionB);
    FEngine.StartSession(FSessionC);
    A = std::make_unique<TSessionSide>(*FSessionA, FDirectory.Path());
    B = std::make_unique<TSessionSide>(*FSessionB, FDirectory.Path());
    C = std::make_unique<TSessionSide>(*FSessionC, FDirectory.Path());
  }

  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSessionA = nullptr;
  TCairnSessionManager* FSessionB = nullptr;
  TCairnSessionManager* FSessionC = nullptr;
  std::unique_ptr<TSessionSide> A, B, C;
};

TEST_F(TableLockManagerTest, TableOneLockBytes) {
  EXPECT_EQ(A->Table->TableID(), 1);
  EXPECT_EQ(A->Table->TransLockOffset(), 9223372036854710271LL);
  EXPECT_EQ(A->Table->ReadAreaStart(), 9223372036854640641LL);
  EXPECT_EQ(A->Table->ReadAreaStart() + FEngine.WriteLockRange() - 1, 9223372036854706175LL);
}

TEST_F(TableLockManagerTest, ReadersShareAndAWriterTimesOutWith10227) {
  TManagerFakeClock clock;
  ASSERT_TRUE(A->Table->ReadLock());
  ASSERT_TRUE(B->Table->ReadLock());
  EXPECT_FALSE(A->Table->ReadLock());  // held already: nothing happens
  std::string message;
  const uint32_t start = gManagerFakeTicks.load();
  EXPECT_EQ(ManagerRaisedCode([&] { C->Table->WriteLock(true); }, &message), CAIRN_WRITELOCK);
  // WriteLockTimeout (90 s) on the fake clock, and no longer.
  EXPECT_GE(gManagerFakeTicks.load() - start, 90000u);
  EXPECT_LE(gManagerFakeTicks.load() - start, 93000u);
  EXPECT_NE(message.find("Cannot write lock the table 'Clients'"), std::string::npos) << message;
  // The failed write lock gave back the transaction byte it took.
  EXPECT_TRUE(C->Table->Unlocked());
  EXPECT_TRUE(B->Table->TransLock());
  B->Table->TransUnlock();

  A->Table->ReadUnlock();
  EXPECT_EQ(ManagerRaisedCode([&] { C->Table->WriteLock(false); }), CAIRN_WRITELOCK);
  B->Table->ReadUnlock();
  EXPECT_TRUE(C->Table->WriteLock(true));  // took the transaction byte in this call
  EXPECT_FALSE(C->Table->WriteLock(true));
  EXPECT_EQ(ManagerRaisedCode([&] { A->Table->ReadLock(); }, &message), CAIRN_READLOCK);
  EXPECT_NE(message.find("Cannot read lock the table 'Clients'"), std::string::npos);
  // A writer outside a transaction holds the transaction byte, so none can start.
  EXPECT_EQ(ManagerRaisedCode([&] { A->Table->TransLock(); }), CAIRN_TRANSLOCK);
  C->Table->WriteUnlock(true);
  EXPECT_TRUE(C->Table->Unlocked());
  EXPECT_TRUE(A->Table->ReadLock());
}

TEST_F(TableLockManagerTest, WriteLockInsideATransactionKeepsTheTransactionByte) {
  TManagerFakeClock clock;
  ASSERT_TRUE(A->Table->TransLock());
  EXPECT_FALSE(A->Table->TransLock());
  EXPECT_FALSE(A->Table->WriteLock(true));  // the byte was not taken by this call
  EXPECT_TRUE(A->Table->InLockState(lsWriteLocked));
  A->Table->WriteUnlock(false);
  EXPECT_TRUE(A->Table->InLockState(lsTransLocked));

  // A failed write lock leaves a transaction byte held before it alone.
  ASSERT_TRUE(B->Table->ReadLock());
  EXPECT_EQ(ManagerRaisedCode([&] { A->Table->WriteLock(true); }), CAIRN_WRITELOCK);
  EXPECT_TRUE(A->Table->InLockState(lsTransLocked));
  EXPECT_EQ(ManagerRaisedCode([&] { C->Table->TransLock(); }), CAIRN_TRANSLOCK);
  A->Table->TransUnlock();
  EXPECT_TRUE(C->Table->TransLock());
}

TEST_F(TableLockManagerTest, ReleasingAVanishedLockRaisesTheUnlockErrors) {
  ASSERT_TRUE(A->Table->ReadLock());
  // Taken away underneath the manager, as a failing system would.
  A->Locks->UnlockSlot(A->Table->ReadLockSlot(), A->Table->ReadAreaStart());
  std::string message;
  EXPECT_EQ(ManagerRaisedCode([&] { A->Table->ReadUnlock(); }, &message), CAIRN_READUNLOCK);
  EXPECT_NE(message.find("Cannot read unlock the table 'Clients'"), std::string::npos);

  ASSERT_TRUE(B->Table->WriteLock(true));
  B->Locks->UnlockRange(FEngine.WriteLockRange(), B->Table->ReadAreaStart());
  EXPECT_EQ(ManagerRaisedCode([&] { B->Table->WriteUnlock(true); }), CAIRN_WRITEUNLOCK);
}

TEST_F(TableLockManagerTest, ClosingTheLockFileReleasesWhatItsTablesHeld) {
  ASSERT_TRUE(A->Table->WriteLock(true));
  A.reset();
  EXPECT_TRUE(C->Table->WriteLock(true));
}

// Lock waits between the sessions of the process, on the real clock with waits cut to seconds:
// a wait that could only end at its time-out fails the case by its length.
class LockOrderTest : public TableLockManagerTest {
 protected:
  LockOrderTest() {
    FEngine.SetReadLockTimeout(WaitSeconds);
    FEngine.SetWriteLockTimeout(WaitSeconds);
    FEngine.SetTransLockTimeout(WaitSeconds);
  }
  static constexpr uint16_t WaitSeconds = 8;
  using TClock = std::chrono::steady_clock;

  // Waits (a few seconds at most) until the condition holds.
  static bool Eventually(const std::function<bool()>& Condition) {
    const auto Until = TClock::now() + std::chrono::seconds(3);
    while (!Condition() && TClock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Condition();
  }
  static double SecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double>(TClock::now() - Start).count();
  }
};

// The cycle of single-statement writers: a reader's slot (a candidate search) held while its
// session starts a transaction, against a writer that holds the transaction byte and waits for
// the read area. The transaction start gives up the slot before it waits, so the writer goes
// first and then the transaction starts; neither waits out its time.
TEST_F(LockOrderTest, ATransactionStartGivesUpItsReadSlotBeforeWaitingForTheByte) {
  ASSERT_TRUE(A->Table->ReadLock());
  std::atomic<bool> Written{false};
  uint16_t WriterCode = 0xFFFF;
  const auto Started = TClock::now();
  std::thread Writer([&] {
    WriterCode = ManagerRaisedCode([&] {
      B->Table->WriteLock(true);
      Written = true;
      // The write's work, then both go.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      B->Table->WriteUnlock(true);
    });
  });
  // The writer has its transaction byte and waits for the slot.
  ASSERT_TRUE(Eventually([&] { return B->Table->InLockState(lsTransLocked); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Written);
  const uint16_t StartCode = ManagerRaisedCode([&] { EXPECT_TRUE(A->Table->TransLock()); });
  Writer.join();
  EXPECT_EQ(StartCode, 0);
  EXPECT_EQ(WriterCode, 0);
  EXPECT_TRUE(Written);
  EXPECT_LT(SecondsSince(Started), WaitSeconds / 2.0);
  // The slot is given up, the byte held: no other session writes the table now.
  EXPECT_FALSE(A->Table->InLockState(lsReadLocked));
  EXPECT_TRUE(A->Table->InLockState(lsTransLocked));
}

// A circle the order cannot prevent (each session's transaction holds one table and wants the
// other's) is refused to the session that closes it, at once and with the lock error; the
// earlier waiter gets its byte once the refused one lets go.
TEST_F(LockOrderTest, AWaitClosingACircleOfSessionsFailsAtOnceAndTheOtherGoesOn) {
  TCairnTableLockManager* OrdersA = A->Locks->AddTable("Orders");
  TCairnTableLockManager* OrdersB = B->Locks->AddTable("Orders");
  ASSERT_TRUE(A->Table->TransLock());
  ASSERT_TRUE(OrdersB->TransLock());
  uint16_t EarlierCode = 0xFFFF;
  std::thread Earlier([&] { EarlierCode = ManagerRaisedCode([&] { OrdersA->TransLock(); }); });
  // A waits for Orders, which B holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto Closing = TClock::now();
  EXPECT_EQ(ManagerRaisedCode([&] { B->Table->TransLock(); }), CAIRN_TRANSLOCK);
  EXPECT_LT(SecondsSince(Closing), 1.0);
  OrdersB->TransUnlock();
  Earlier.join();
  EXPECT_EQ(EarlierCode, 0);
  EXPECT_TRUE(OrdersA->InLockState(lsTransLocked));
}

// A session never waits for a lock it holds itself, through another database of its own on
// the same directory: that wait could only end with its time.
TEST_F(LockOrderTest, ASessionWaitingForItsOwnLockFailsAtOnce) {
  TSessionSide Again(*FSessionA, FDirectory.Path());
  ASSERT_TRUE(A->Table->WriteLock(true));
  const auto Asked = TClock::now();
  EXPECT_EQ(ManagerRaisedCode([&] { Again.Table->TransLock(); }), CAIRN_TRANSLOCK);
  EXPECT_EQ(ManagerRaisedCode([&] { Again.Table->ReadLock(); }), CAIRN_READLOCK);
  EXPECT_LT(SecondsSince(Asked), 1.0);
  // Another session waits as ever, and gets the table once the writer is done.
  uint16_t OtherCode = 0xFFFF;
  std::thread Other([&] { OtherCode = ManagerRaisedCode([&] { B->Table->ReadLock(); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  A->Table->WriteUnlock(true);
  Other.join();
  EXPECT_EQ(OtherCode, 0);
}

// ---------------------------------------------------------------------------------------------
// Data-file locks

// One session's table: its data file, lock file entry and data-file locks, with the pauses
// between tries recorded instead of slept.
struct TTableSide {
  TTableSide(TCairnEngineManager& Engine, TCairnSessionManager& Session,
             const std::string& Directory, bool Create)
      : Side(Session, Directory), DataFile(nullptr, &Engine) {
    DataFile.SetFileName(Directory + "Clients.dat");
    if (Create) {
      DataFile.CreateFile();
      DataFile.CloseFile();
    }
    DataFile.OpenFile();
    Locks = std::make_unique<TCairnDataFileLocks>(DataFile, Session, Side.Table);
    Locks->SetTableName("Clients");
    TCairnDataFileLockEvents events;
    events.ReadLockTable = [this] {
      Side.Table->ReadLock();
      return false;
    };
    events.ReadUnlockTable = [this] { Side.Table->ReadUnlock(); };
    events.PerformChangeDetection = [this] {
      ++ChangeChecks;
      return true;
    };
    events.InTransaction = [this] { return InTransaction; };
    events.Sleep = [this](uint32_t Milliseconds) {
      Pauses.push_back(Milliseconds);
      // The table read lock is given up while waiting.
      ReadLockedWhilePausing = ReadLockedWhilePausing || Side.Table->InLockState(lsReadLocked);
    };
    Locks->SetEvents(events);
  }
  TSessionSide Side;
  TCairnEngineFile DataFile;
  std::unique_ptr<TCairnDataFileLocks> Locks;
  std::vector<uint32_t> Pauses;
  bool ReadLockedWhilePausing = false;
  bool InTransaction = false;
  int ChangeChecks = 0;
};

class DataFileLocksTest : public ::testing::Test {
 protected:
  DataFileLocksTest() {
    FEngine.Initialize();
    FEngine.StartSession(FSessionA);
    FEngine.StartSession(FSessionB);
    A = std::make_unique<TTableSide>(FEngine, *FSessionA, FDirectory.Path(), true);
    B = std::make_unique<TTableSide>(FEngine, *FSessionB, FDirectory.Path(), false);
  }

  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSessionA = nullptr;
  TCairnSessionManager* FSessionB = nullptr;
  std::unique_ptr<TTableSide> A, B;
};

TEST_F(DataFileLocksTest, LayoutOfTheDataFileLockBytes) {
  EXPECT_EQ(RecordLockOffset(FEngine, 7), MaxLockOffset - 7);
  EXPECT_EQ(TableLockOffset(FEngine), MaxLockOffset - 1000000000LL);
  EXPECT_EQ(TableLockLength(FEngine), 1000000000LL);
  EXPECT_EQ(SemaphoreLockOffset(FEngine, 1), MaxLockOffset - 1000000000LL - 1);
  EXPECT_EQ(SemaphoreLockOffset(FEngine, 1024), MaxLockOffset - 1000000000LL - 1024);
}

TEST_F(DataFileLocksTest, SecondSessionGets10258AfterTheRetriesWithDefaults) {
  ASSERT_EQ(FSessionB->FLockRetries, 15);
  ASSERT_EQ(FSessionB->FLockWait, 100);
  EXPECT_FALSE(A->Locks->LockRecord(5));
  std::string message;
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockRecord(5); }, &message), CAIRN_RECLOCKFAILED);
  EXPECT_NE(message.find("Cannot lock record in the table 'Clients'"), std::string::npos);
  // 16 tries, 100 ms apart, the read lock given up in every pause and not kept after the failure.
  EXPECT_EQ(B->Pauses, std::vector<uint32_t>(15, 100));
  EXPECT_FALSE(B->ReadLockedWhilePausing);
  EXPECT_FALSE(B->Side.Table->InLockState(lsReadLocked));
  EXPECT_FALSE(B->Locks->RecordIsLocked(5));

  // Another record is free; the read lock taken for it stays with the caller.
  EXPECT_FALSE(B->Locks->LockRecord(6));
  EXPECT_TRUE(B->Side.Table->InLockState(lsReadLocked));
  A->Locks->UnlockRecord(5);
  B->Pauses.clear();
  B->Side.Table->ReadUnlock();
  EXPECT_FALSE(B->Locks->LockRecord(5));
  EXPECT_TRUE(B->Pauses.empty());
}

TEST_F(DataFileLocksTest, RefusalsWithoutWaiting) {
  struct TCase {
    const char* What;
    std::function<void()> Action;
    uint16_t Code;
  };
  ASSERT_FALSE(A->Locks->LockRecord(3));
  const TCase cases[] = {
      {"same record twice", [&] { A->Locks->LockRecord(3); }, CAIRN_RECLOCKFAILED},
      {"record 0", [&] { A->Locks->LockRecord(0); }, CAIRN_RECLOCKFAILED},
      {"negative record", [&] { A->Locks->LockRecord(-4); }, CAIRN_RECLOCKFAILED},
      {"beyond the record range", [&] { A->Locks->LockRecord(1000000001); }, CAIRN_RECLOCKFAILED},
      {"table lock with a record lock", [&] { A->Locks->LockTable(); }, CAIRN_LOCKED},
      {"unlock a record not held", [&] { A->Locks->UnlockRecord(7); }, CAIRN_UNLOCKFAILED},
      {"unlock record 0", [&] { A->Locks->UnlockRecord(0); }, CAIRN_UNLOCKFAILED},
      {"unlock a table not held", [&] { A->Locks->UnlockTable(); }, CAIRN_UNLOCKFAILED},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ManagerRaisedCode(c.Action), c.Code);
  }
  EXPECT_TRUE(A->Pauses.empty());
  EXPECT_TRUE(A->Locks->RecordIsLocked(3));
  EXPECT_FALSE(A->Locks->TableIsLocked());
}

TEST_F(DataFileLocksTest, TableLockAgainstRecordLocksOfOthers) {
  FSessionB->FLockRetries = 2;
  ASSERT_FALSE(A->Locks->LockRecord(9));
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(B->Pauses.size(), 2u);
  A->Locks->UnlockRecord(9);

  EXPECT_TRUE(B->Locks->LockTable());  // no table lock state held: change detection ran
  EXPECT_EQ(B->ChangeChecks, 1);
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockTable(); }), CAIRN_LOCKED);
  EXPECT_FALSE(B->Locks->LockRecord(4));  // covered by the table lock: nothing taken
  EXPECT_FALSE(B->Locks->RecordIsLocked(4));
  FSessionA->FLockRetries = 1;
  EXPECT_EQ(ManagerRaisedCode([&] { A->Locks->LockRecord(4); }), CAIRN_RECLOCKFAILED);
  B->Locks->UnlockTable();
  EXPECT_FALSE(A->Locks->LockRecord(4));
}

TEST_F(DataFileLocksTest, LocksReleasedInsideATransactionStayHeldUntilItEnds) {
  FSessionB->FLockRetries = 0;
  A->InTransaction = true;
  ASSERT_FALSE(A->Locks->LockRecord(2));
  A->Locks->UnlockRecord(2);
  EXPECT_FALSE(A->Locks->RecordIsLocked(2));
  EXPECT_TRUE(A->Locks->CheckForTransactionRecordLock(2));
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockRecord(2); }), CAIRN_RECLOCKFAILED);
  // Locked again inside the transaction: the byte it still holds serves.
  EXPECT_FALSE(A->Locks->LockRecord(2));
  EXPECT_FALSE(A->Locks->CheckForTransactionRecordLock(2));
  A->Locks->UnlockRecord(2);

  // UnlockAll(false) keeps the transaction's locks; UnlockAll(true) gives them up.
  ASSERT_FALSE(A->Locks->LockRecord(8));
  A->Locks->UnlockAll(false);
  EXPECT_EQ(A->Locks->RecordLockCount(), 0u);
  EXPECT_EQ(A->Locks->TransactionRecordLockCount(), 2u);
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockRecord(8); }), CAIRN_RECLOCKFAILED);
  A->InTransaction = false;
  A->Locks->UnlockAll(true);
  EXPECT_EQ(A->Locks->TransactionRecordLockCount(), 0u);
  EXPECT_FALSE(B->Locks->LockRecord(2));
  EXPECT_FALSE(B->Locks->LockRecord(8));
  B->Locks->UnlockAll(false);

  // The table lock likewise.
  A->InTransaction = true;
  ASSERT_FALSE(A->Locks->LockTable());
  A->Locks->UnlockTable();
  EXPECT_FALSE(A->Locks->TableIsLocked());
  EXPECT_TRUE(A->Locks->TransactionTableLock());
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockTable(); }), CAIRN_LOCKED);
  A->Locks->UnlockAll(true);
  EXPECT_NO_THROW(B->Locks->LockTable());
  EXPECT_TRUE(B->Locks->TableIsLocked());
}

TEST_F(DataFileLocksTest, SemaphoresBetweenTwoSessions) {
  EXPECT_FALSE(A->Locks->LockSemaphore(0));
  EXPECT_FALSE(A->Locks->LockSemaphore(1025));
  EXPECT_FALSE(A->Locks->UnlockSemaphore(0));
  EXPECT_TRUE(A->Locks->LockSemaphore(1));
  EXPECT_TRUE(A->Locks->LockSemaphore(1024));
  EXPECT_FALSE(A->Locks->LockSemaphore(1));
  EXPECT_FALSE(B->Locks->LockSemaphore(1));
  EXPECT_EQ(B->Pauses, std::vector<uint32_t>(15, 100));
  EXPECT_TRUE(B->Locks->LockSemaphore(2));
  EXPECT_FALSE(B->Locks->UnlockSemaphore(1));  // not B's
  // Semaphores are independent of record and table locks.
  EXPECT_FALSE(B->Locks->LockRecord(1));
  EXPECT_TRUE(A->Locks->UnlockSemaphore(1));
  A->Locks->UnlockAllSemaphores();
  EXPECT_FALSE(A->Locks->SemaphoreIsLocked(1024));
  EXPECT_TRUE(B->Locks->LockSemaphore(1024));
}

TEST_F(DataFileLocksTest, ClosingTheTableReleasesItsLocksForOtherSessions) {
  ASSERT_FALSE(A->Locks->LockRecord(11));
  ASSERT_TRUE(A->Locks->LockSemaphore(5));
  A->Locks.reset();
  FSessionB->FLockRetries = 0;
  EXPECT_FALSE(B->Locks->LockRecord(11));
  EXPECT_TRUE(B->Locks->LockSemaphore(5));
}

TEST_F(DataFileLocksTest, RemoteTablesKeepOnlyTheirSets) {
  FSessionB->FIsRemote = true;
  ASSERT_FALSE(A->Locks->LockRecord(3));
  EXPECT_FALSE(B->Locks->LockRecord(3));  // the server locks; nothing is tried here
  EXPECT_TRUE(B->Locks->RecordIsLocked(3));
  B->Locks->UnlockRecord(3);
  EXPECT_TRUE(A->Locks->RecordIsLocked(3));
}

// Two processes: the child, with an engine of its own, holds record 5 until told to let go.
TEST_F(DataFileLocksTest, RecordLocksBetweenTwoProcesses) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const std::string directory = FDirectory.Path();
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      TCairnEngineManager engine;
      engine.Initialize();
      TCairnSessionManager* session = nullptr;
      engine.StartSession(session);
      TTableSide side(engine, *session, directory, false);
      side.Locks->LockRecord(5);
      char c = 'r';
      if (::write(ready[1], &c, 1) == 1 && ::read(release[0], &c, 1) == 1) {
        side.Locks->UnlockRecord(5);
        code = 0;
      }
    } catch (...) {
    }
    ::_exit(code);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  FSessionB->FLockRetries = 3;
  FSessionB->FLockWait = 5;
  B->Pauses.clear();
  B->Locks->SetEvents({});  // real sleeps of LockWaitTime
  const uint32_t start = TickCount();
  EXPECT_EQ(ManagerRaisedCode([&] { B->Locks->LockRecord(5); }), CAIRN_RECLOCKFAILED);
  EXPECT_GE(TickDifference(start, TickCount()), 15u);
  EXPECT_FALSE(B->Locks->LockRecord(6));

  c = 'g';
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(B->Locks->LockRecord(5));
}

// ---------------------------------------------------------------------------------------------
// A transaction's record locks at its end

// Random inserts and erases, mostly near one another so that runs join and split, against a
// plain set: the same members, and runs that are sorted, apart and never touching.
TEST(RecordRuns, HoldTheSameNumbersAsASetAsRunsJoinAndSplit) {
  TCairnRecordRuns runs;
  std::set<int32_t> expected;
  std::mt19937 random(7);
  const int32_t Top = std::numeric_limits<int32_t>::max();
  for (int step = 0; step < 20000; ++step) {
    const uint32_t pick = random();
    int32_t n = static_cast<int32_t>(pick % 64) + 1;
    if (pick % 5 == 0) n = Top - static_cast<int32_t>(pick % 3);  // the largest numbers
    if ((pick >> 8) % 3 == 0) {
      ASSERT_EQ(runs.Erase(n), expected.erase(n) == 1) << step;
    } else {
      ASSERT_EQ(runs.Insert(n), expected.insert(n).second) << step;
    }
    ASSERT_EQ(runs.Size(), expected.size()) << step;
  }
  for (int32_t n = 0; n <= 66; ++n) EXPECT_EQ(runs.Contains(n), expected.count(n) == 1) << n;
  std::set<int32_t> members;
  int64_t previousLast = -2;
  for (const auto& [first, last] : runs.Runs()) {
    EXPECT_LE(first, last);
    EXPECT_GT(int64_t{first}, previousLast + 1);  // apart, or they would be one run
    previousLast = last;
    for (int64_t n = first; n <= last; ++n) members.insert(static_cast<int32_t>(n));
  }
  EXPECT_EQ(members, expected);
  EXPECT_FALSE(runs.Empty());
  runs.Clear();
  EXPECT_TRUE(runs.Empty());
  EXPECT_EQ(runs.Size(), 0u);
  EXPECT_FALSE(runs.Contains(1));
}

enum class TManagerProbe { Free, Locked, Failed };

// What another process sees of Length lock bytes at Offset: it asks F_OFD_GETLK through an open
// file description of its own, so every lock of this process counts.
TManagerProbe ProbeFromAnotherProcess(const std::string& Path, int64_t Offset, int64_t Length) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 2;
    const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = Offset;
    lock.l_len = Length;
    if (fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0) code = lock.l_type == F_UNLCK ? 0 : 1;
    ::_exit(code);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return TManagerProbe::Failed;
  switch (WEXITSTATUS(status)) {
    case 0:
      return TManagerProbe::Free;
    case 1:
      return TManagerProbe::Locked;
    default:
      return TManagerProbe::Failed;
  }
}

class TransactionRecordLocks : public testing::TTableTest {
 protected:
  TransactionRecordLocks() {
    MakeTable("Clients");
    FSessionB->FLockRetries = 0;
  }
  // The lock bytes of records First to Last, seen from another process.
  TManagerProbe Records(int32_t First, int32_t Last) {
    return ProbeFromAnotherProcess(Directory().Path() + "Clients.dat",
                                   RecordLockOffset(FEngine, Last), int64_t{Last} - First + 1);
  }
  static void Lock(TCairnTableManager& Table, int32_t N) {
    Table.LockRecord(N);
    Table.ReadUnlockTable();
  }
};

// Records 1 to 400 are released inside the transaction except 200, which this session still
// holds at the end; 401 is the other session's and 402 the transaction's again. So the bytes of
// 1 to 402 form one unbroken stretch of locks in this process, of which exactly 399 + 1 must go.
TEST_F(TransactionRecordLocks, GoAtCommitAndAtRollbackAroundTheLocksStillHeld) {
  constexpr int32_t Count = 400, Held = 200, Others = Count + 1, Last = Count + 2;
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  for (const bool commit : {true, false}) {
    Lock(*other, Others);
    FDatabaseA->StartTransaction();
    for (int32_t n = 1; n <= Last; ++n) {
      if (n == Others) continue;
      Lock(*table, n);
      if (n != Held) table->UnlockRecord(n);
    }
    EXPECT_TRUE(table->CheckForTransactionRecordLock(Count));
    ASSERT_EQ(Records(1, Last), TManagerProbe::Locked);
    ASSERT_EQ(ManagerRaisedCode([&] { Lock(*other, 1); }), CAIRN_RECLOCKFAILED);
    other->ReadUnlockTable();

    if (commit)
      FDatabaseA->CommitTransaction(true, true);
    else
      FDatabaseA->RollbackTransaction();
    for (int32_t n : {1, Held - 1, Held + 1, Count, Last})
      EXPECT_FALSE(table->CheckForTransactionRecordLock(n)) << n;
    EXPECT_EQ(Records(1, Held - 1), TManagerProbe::Free) << commit;
    EXPECT_EQ(Records(Held + 1, Count), TManagerProbe::Free) << commit;
    EXPECT_EQ(Records(Last, Last), TManagerProbe::Free) << commit;
    EXPECT_EQ(Records(Held, Held), TManagerProbe::Locked) << commit;
    EXPECT_EQ(Records(Others, Others), TManagerProbe::Locked) << commit;
    // Another session of this process takes them as well, and is kept off the held ones.
    for (int32_t n : {1, Held - 1, Held + 1, Count, Last}) {
      EXPECT_NO_THROW(Lock(*other, n)) << n;
      other->UnlockRecord(n);
    }
    EXPECT_EQ(ManagerRaisedCode([&] { Lock(*other, Held); }), CAIRN_RECLOCKFAILED);
    other->ReadUnlockTable();

    // This session's own lists agree: the released records lock again, the held one releases.
    table->UnlockRecord(Held);
    for (int32_t n : {2, Held, Last}) {
      EXPECT_NO_THROW(Lock(*table, n)) << n;
      table->UnlockRecord(n);
    }
    other->UnlockRecord(Others);
    EXPECT_EQ(Records(1, Last), TManagerProbe::Free) << commit;
  }
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

// A transaction's appends at the end of the table lock their bytes a run of slots at a time.
// To everyone else the bytes mean what they did: each appended record is locked until the
// transaction ends, for another process and for another session of this one, and a record this
// session still holds at the end keeps its byte while the others go.
TEST_F(TransactionRecordLocks, AppendsAtTheEndHoldTheirBytesInRunsUntilTheTransactionEnds) {
  constexpr int32_t Count = 600, Held = 300;
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  for (const bool commit : {true, false}) {
    FDatabaseA->StartTransaction();
    for (int32_t n = 1; n <= Count; ++n) {
      table->LockRecord(n, true);
      table->UnlockRecord(n);
    }
    // Locked again after its append, and held past the end.
    Lock(*table, Held);
    EXPECT_TRUE(table->CheckForTransactionRecordLock(1));
    EXPECT_TRUE(table->CheckForTransactionRecordLock(Count));
    EXPECT_TRUE(table->RecordIsLocked(Held));
    EXPECT_FALSE(table->CheckForTransactionRecordLock(Count + 1));
    ASSERT_EQ(Records(1, Count), TManagerProbe::Locked);
    for (int32_t n : {1, Held - 1, Count}) {
      EXPECT_EQ(Records(n, n), TManagerProbe::Locked) << n;
      EXPECT_EQ(ManagerRaisedCode([&] { Lock(*other, n); }), CAIRN_RECLOCKFAILED) << n;
      other->ReadUnlockTable();
    }
    EXPECT_EQ(ManagerRaisedCode([&] { other->LockTable(); }), CAIRN_LOCKED);

    if (commit)
      FDatabaseA->CommitTransaction(true, true);
    else
      FDatabaseA->RollbackTransaction();
    EXPECT_FALSE(table->CheckForTransactionRecordLock(1));
    EXPECT_EQ(Records(1, Held - 1), TManagerProbe::Free) << commit;
    EXPECT_EQ(Records(Held + 1, Count + AppendSlotRun), TManagerProbe::Free) << commit;
    EXPECT_EQ(Records(Held, Held), TManagerProbe::Locked) << commit;
    for (int32_t n : {1, Held + 1, Count}) {
      EXPECT_NO_THROW(Lock(*other, n)) << n;
      other->UnlockRecord(n);
    }
    EXPECT_EQ(ManagerRaisedCode([&] { Lock(*other, Held); }), CAIRN_RECLOCKFAILED);
    other->ReadUnlockTable();
    table->UnlockRecord(Held);
    EXPECT_EQ(Records(1, Count + AppendSlotRun), TManagerProbe::Free) << commit;
  }
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

// The short cut of a transaction's appends inside a reserved run holds each record as its lock
// and release would have, and declines wherever they would do more: outside a transaction,
// before a run is reserved, past the runs, and for a record held here already.
TEST_F(TransactionRecordLocks, AKeptAppendLockIsHeldAsTheLockAndReleaseWouldHoldIt) {
  constexpr int32_t Count = AppendSlotRun + 20;
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  EXPECT_FALSE(table->KeepAppendedRecordLock(1)) << "outside a transaction";
  FDatabaseA->StartTransaction();
  for (int32_t n = 1; n <= Count; ++n) {
    // The first number of each run reserves it through the plain lock.
    const bool kept = table->KeepAppendedRecordLock(n);
    EXPECT_EQ(kept, (n - 1) % AppendSlotRun != 0) << n;
    if (!kept) {
      table->LockRecord(n, true);
      table->UnlockRecord(n);
    }
  }
  EXPECT_FALSE(table->KeepAppendedRecordLock(Count)) << "the transaction's already";
  EXPECT_FALSE(table->KeepAppendedRecordLock(2 * AppendSlotRun + 1)) << "past the runs";
  table->LockRecord(Count + 1, true);
  EXPECT_FALSE(table->KeepAppendedRecordLock(Count + 1)) << "held here";
  table->UnlockRecord(Count + 1);
  for (int32_t n : {1, 2, AppendSlotRun, AppendSlotRun + 1, AppendSlotRun + 2, Count, Count + 1}) {
    EXPECT_TRUE(table->CheckForTransactionRecordLock(n)) << n;
    EXPECT_FALSE(table->RecordIsLocked(n)) << n;
    EXPECT_EQ(Records(n, n), TManagerProbe::Locked) << n;
    EXPECT_EQ(ManagerRaisedCode([&] { Lock(*other, n); }), CAIRN_RECLOCKFAILED) << n;
    other->ReadUnlockTable();
  }
  EXPECT_EQ(ManagerRaisedCode([&] { other->LockTable(); }), CAIRN_LOCKED);
  EXPECT_FALSE(table->CheckForTransactionRecordLock(Count + 2));

  FDatabaseA->CommitTransaction(true, true);
  EXPECT_FALSE(table->CheckForTransactionRecordLock(2));
  EXPECT_EQ(Records(1, 2 * AppendSlotRun), TManagerProbe::Free);
  for (int32_t n : {1, 2, AppendSlotRun + 1, Count + 1}) {
    EXPECT_NO_THROW(Lock(*other, n)) << n;
    other->UnlockRecord(n);
  }
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

// Outside a transaction an append's lock is the record's own byte, released with it.
TEST_F(TransactionRecordLocks, AnAppendOutsideATransactionLocksItsOwnByteOnly) {
  TCairnTableManager* table = FDatabaseA->OpenTable("Clients");
  TCairnTableManager* other = FDatabaseB->OpenTable("Clients");
  Lock(*table, 1);
  table->ReadUnlockTable();
  table->LockRecord(2, true);
  table->ReadUnlockTable();
  EXPECT_EQ(Records(2, 2), TManagerProbe::Locked);
  EXPECT_EQ(Records(3, 3), TManagerProbe::Free);
  EXPECT_NO_THROW(Lock(*other, 3));
  other->UnlockRecord(3);
  table->UnlockRecord(2);
  table->UnlockRecord(1);
  EXPECT_EQ(Records(1, 3), TManagerProbe::Free);
  FDatabaseB->CloseTable(other);
  FDatabaseA->CloseTable(table);
}

}  // namespace
}  // namespace cairn
