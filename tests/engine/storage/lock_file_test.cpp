// The lock file: its contents and table IDs, the lock byte layout as a second process sees it,
// the lock file's own timed locks, and when a database runs without locking.

#include "engine/storage/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "engine/support/os_layer.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TTempDirectory;

// Lock bytes are laid out downwards from the largest signed 64-bit offset. T is
// 9223372036854710272 and B is 9223372036854706176. Table N has its transaction byte at T - N and
// its read and write area of 65535 bytes at B - N * 65535, so table 1 uses the byte
// 9223372036854710271 and the area from 9223372036854640641.
constexpr int64_t F = 9223372036854775807LL;
constexpr int64_t T =
    F - 65535;  // transaction bytes end below it; the lock file's area starts at it
// The 4096 bytes between B and T are one transaction byte for each possible table ID, which is
// also why a list is full at 4096 names.
constexpr int64_t B = T - 4096;  // read and write areas end below it

// Runs the action and returns the engine error code it raised, or 0 if it raised nothing. Message
// is then left as it was, so a text from an earlier call can still be in it. Exceptions of other
// types pass through.
uint16_t LockFileRaisedCode(const std::function<void()>& Action, std::string* Message = nullptr) {
  try {
    Action();
  } catch (const ECairnEngineError& e) {
    if (Message) *Message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

// A clock that moves Step milliseconds at every reading, so that long waits pass at once.
std::atomic<uint32_t> gFakeTicks{0};
std::atomic<uint32_t> gFakeStep{1000};
// Returns the time before the step is added. The counter is atomic because waits in several
// threads may read the clock.
uint32_t FakeTicks() {
  return gFakeTicks.fetch_add(gFakeStep.load());
}
// Replaces the tick source of the whole process for its lifetime. The counter keeps its value from
// one instance to the next, so a test has to measure differences and not absolute times.
class TFakeClock {
 public:
  explicit TFakeClock(uint32_t Step) {
    // The step is set before the source is installed, so the first reading already moves by it.
    gFakeStep = Step;
    SetTickSource(&FakeTicks);
  }
  ~TFakeClock() { SetTickSource(nullptr); }
  // Looks at the counter without moving it, unlike a reading through the tick source.
  uint32_t Now() const { return gFakeTicks.load(); }
};

std::string Int32Bytes(uint32_t V) {
  // The lowest byte comes first: 0x01020304 becomes 04 03 02 01.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// A lock file's bytes as the format gives them.
std::string LockFileBytes(uint32_t UpdateCount, const std::vector<std::string>& Names) {
  // An entry is one length byte followed by the name, and the size field counts its own 4 bytes
  // too. For "clients" and "Routes" the entries take 8 + 7 = 15 bytes, the size field holds 19 and
  // the file has 23 bytes. An empty list has size 4 and a file of 8 bytes.
  std::string entries;
  for (const std::string& name : Names) entries += static_cast<char>(name.size()) + name;
  return Int32Bytes(UpdateCount) + Int32Bytes(static_cast<uint32_t>(4 + entries.size())) + entries;
}

// The lock that another process sees over [Start, Start + Length - 1]: the first conflicting
// range, or none.
struct TProbe {
  // When Locked is false, Start and Length are 0 and carry no meaning.
  bool Locked;
  int64_t Start;
  int64_t Length;
};

// Open file description locks belong to the description they were taken through. The child
// therefore opens the file anew: through a descriptor inherited from the parent, the parent's
// locks would not count as conflicts. The child leaves through _exit, so it runs no destructors
// and cannot remove the fixture's directory.
std::vector<TProbe> ProbeFromOtherProcess(const std::string& FileName,
                                          const std::vector<std::pair<int64_t, int64_t>>& Ranges) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int fd = ::open(FileName.c_str(), O_RDWR);
    for (const auto& [start, length] : Ranges) {
      // The structure is zeroed because the F_OFD commands require l_pid to be 0.
      struct flock lock {};
      // A write lock conflicts with shared and exclusive locks alike, so both kinds show up.
      // F_OFD_GETLK merely asks: it overwrites the structure with a conflicting lock, or sets
      // l_type to F_UNLCK when there is none.
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      TProbe probe{false, 0, 0};
      if (fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        probe = {true, lock.l_start, lock.l_len};
      // A probe is far smaller than the pipe's atomic write limit, so it arrives whole.
      if (::write(fds[1], &probe, sizeof probe) != sizeof probe) break;
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now. Otherwise the read loop would not see the end
  // of the pipe when the child exits and would block.
  std::vector<TProbe> result;
  TProbe probe;
  while (::read(fds[0], &probe, sizeof probe) == sizeof probe) result.push_back(probe);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return result;
}

// Two sessions of one engine, so that a test can set one session's locks against the other's on
// the same directory.
class LockFileTest : public ::testing::Test {
 protected:
  LockFileTest() {
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FEngine.StartSession(FOtherSession);
  }

  std::unique_ptr<TCairnDatabaseManager> NewDatabase(TCairnSessionManager* Session) {
    return std::make_unique<TCairnDatabaseManager>(*Session, "Routes", FDirectory.Path());
  }
  // An opened lock manager with short lock file waits.
  std::unique_ptr<TCairnDatabaseLockManager> NewLockManager(TCairnDatabaseManager& Database,
                                                            bool OpenIt = true) {
    // OpenIt is false where a test needs its own timeout in force before Open, which may itself
    // have to wait for the file.
    auto manager = std::make_unique<TCairnDatabaseLockManager>(Database);
    manager->SetLockFileTimeout(200);
    if (OpenIt) manager->Open();
    return manager;
  }
  std::string LockFileName() const { return FDirectory.File("cairn.lck"); }

  // Declared first and so destroyed last: the engine is gone before the directory is.
  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnSessionManager* FOtherSession = nullptr;
};

TEST_F(LockFileTest, FreshDirectoryGetsItsTablesListedWithUpdateCountOne) {
  {
    auto database = NewDatabase(FSession);
    auto locks = NewLockManager(*database);
    EXPECT_FALSE(locks->ReadOnly());
    EXPECT_EQ(locks->TableCount(), 0);
  }
  EXPECT_EQ(FDirectory.ReadFile("cairn.lck"), LockFileBytes(1, {}));
  EXPECT_EQ(FDirectory.ReadFile("cairn.lck").size(), 8u);

  TTempDirectory other;
  other.WriteFile("Routes.dat", "x");
  other.WriteFile("clients.dat", "x");
  // An index file adds no table of its own: the list still has two, and the first keeps the
  // spelling of the .dat file.
  other.WriteFile("Clients.idx", "x");
  TCairnDatabaseManager database(*FSession, "", other.Path());
  TCairnDatabaseLockManager locks(database);
  locks.Open();
  ASSERT_EQ(locks.TableCount(), 2);
  // Names are ordered without regard to case. By byte values "Routes" would come before "clients"
  // and would get ID 1.
  EXPECT_EQ(locks.TableLockManager(0)->TableName(), "clients");
  EXPECT_EQ(locks.TableLockManager(0)->TableID(), 1);
  EXPECT_EQ(locks.TableLockManager(1)->TableID(), 2);
  EXPECT_EQ(other.ReadFile("cairn.lck"), LockFileBytes(1, {"clients", "Routes"}));
}

TEST_F(LockFileTest, NamesKeepTheirIdsAcrossSessionsAndRecreation) {
  FDirectory.WriteFile("Clients.dat", "x");
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  // Clients got ID 1 from the directory when the list was made, with update count 1. Appending
  // Drivers gives the next ID and raises the count to 2.
  EXPECT_EQ(locks->AddTable("Drivers")->TableID(), 2);
  EXPECT_EQ(locks->AddTable("CLIENTS")->TableID(), 1);  // known: nothing written
  EXPECT_EQ(locks->UpdateCount(), 2);

  // Another session reads the list when it opens, and sees later additions when it adds.
  auto otherDatabase = NewDatabase(FOtherSession);
  auto otherLocks = NewLockManager(*otherDatabase);
  // FindTable returns an index from 0, while table IDs start at 1: index 1 is the table with ID 2.
  EXPECT_EQ(otherLocks->FindTable("drivers"), 1);
  EXPECT_EQ(otherLocks->AddTable("Meals")->TableID(), 3);
  // This manager has not yet seen the name that the other session added. Getting 3 and not 4 shows
  // that AddTable takes in the file's current list before it appends.
  EXPECT_EQ(locks->AddTable("meals")->TableID(), 3);
  EXPECT_EQ(locks->TableCount(), 3);
  EXPECT_EQ(FDirectory.ReadFile("cairn.lck"), LockFileBytes(3, {"Clients", "Drivers", "Meals"}));

  // The table is deleted and made again: its name still holds its place in the lock file.
  std::remove(FDirectory.File("Clients.dat").c_str());
  auto laterDatabase = NewDatabase(FOtherSession);
  auto laterLocks = NewLockManager(*laterDatabase);
  EXPECT_EQ(laterLocks->AddTable("Clients")->TableID(), 1);
  // Clients still occupies place 1, so the next new name follows the three listed ones.
  EXPECT_EQ(laterLocks->AddTable("Stops")->TableID(), 4);
}

TEST_F(LockFileTest, FullListRefusesTheNextNameAndStaysUnchanged) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4096; ++i) names.push_back("T" + std::to_string(i));
  const std::string bytes = LockFileBytes(7, names);
  FDirectory.WriteFile("cairn.lck", bytes);

  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  EXPECT_EQ(locks->TableCount(), 4096);
  // A full list still serves the names it has, in any spelling of upper and lower case, since
  // nothing needs to be appended.
  EXPECT_EQ(locks->AddTable("t4096")->TableID(), 4096);
  std::string message;
  EXPECT_EQ(LockFileRaisedCode([&] { locks->AddTable("Extra"); }, &message), CAIRN_DATABASEFULL);
  EXPECT_NE(message.find("The database 'Routes' is full and cannot contain any more tables"),
            std::string::npos)
      << message;
  EXPECT_EQ(FDirectory.ReadFile("cairn.lck"), bytes);
  // The exclusive lock went back despite the error.
  EXPECT_EQ(locks->LockFile().BaseFile()->LockCount(), 0);
}

TEST_F(LockFileTest, DamagedListsAreReadUpToTheirLastWholeEntry) {
  // The good file has 23 bytes: 8 of header, 8 for Clients and 7 for Routes. Without the last 2
  // bytes Routes is incomplete and 1 table remains. A size of 0x7FFFFFFF is limited to the bytes
  // present, so both are read, while 0x80000000 is negative as a signed number and yields none.
  const std::string good = LockFileBytes(5, {"Clients", "Routes"});
  struct TCase {
    const char* What;
    std::string Bytes;
    int32_t Tables;
  } cases[] = {
      {"list size beyond the file", Int32Bytes(5) + Int32Bytes(0x7FFFFFFF) + good.substr(8), 2},
      {"entry cut short", good.substr(0, good.size() - 2), 1},
      {"negative list size", Int32Bytes(5) + Int32Bytes(0x80000000u) + good.substr(8), 0},
      {"shorter than a header", std::string("\x05\x00\x00", 3), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    FDirectory.WriteFile("cairn.lck", c.Bytes);
    auto database = NewDatabase(FSession);
    auto locks = NewLockManager(*database);
    EXPECT_EQ(locks->TableCount(), c.Tables);
    // A new name is appended after what could be read and the list is whole again.
    const int32_t id = locks->AddTable("Stops")->TableID();
    // The new name follows the last readable entry, so in the cut-short case Stops takes ID 2, the
    // place of the broken Routes entry.
    EXPECT_EQ(id, c.Tables + 1);
  }
}

TEST_F(LockFileTest, LockBytesLieWhereTheLayoutPutsThemForAnotherProcess) {
  EXPECT_EQ(FEngine.TransLockByte(), 9223372036854710272LL);
  EXPECT_EQ(FEngine.ReadLockByte(), 9223372036854706176LL);
  EXPECT_EQ(FEngine.SemaphoreLockByte(), 9223372035854775807LL);
  // This is the room for the read and write areas of 4096 tables: 4096 * 65535 = 268431360.
  EXPECT_EQ(FEngine.TransWriteLockRange(), 268431360LL);

  FDirectory.WriteFile("Clients.dat", "x");
  FDirectory.WriteFile("Routes.dat", "x");
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  TCairnTableLockManager* clients = locks->AddTable("Clients");
  TCairnTableLockManager* routes = locks->AddTable("Routes");
  const std::string file = LockFileName();

  struct TExpected {
    const char* What;
    std::function<void()> Take;
    std::function<void()> Release;
    int64_t Start;
    int64_t Length;
  };
  const TExpected cases[] = {
      {"table 1 write lock", [&] { clients->WriteLock(false); },
       [&] { clients->WriteUnlock(false); }, 9223372036854640641LL, 65535},
      {"table 1 transaction byte", [&] { clients->TransLock(); }, [&] { clients->TransUnlock(); },
       9223372036854710271LL, 1},
      {"table 2 write lock", [&] { routes->WriteLock(false); }, [&] { routes->WriteUnlock(false); },
       B - 2 * 65535, 65535},
      {"lock file exclusive", [&] { locks->LockLockFileExclusive(); },
       [&] { locks->UnlockLockFileExclusive(); }, T, 65535},
      {"database transaction", [&] { locks->TransLockDatabase(); },
       [&] { locks->TransUnlockDatabase(); }, T - 4096, 4096},
      {"database transaction write", [&] { locks->TransWriteLockDatabase(); },
       [&] { locks->TransWriteUnlockDatabase(); }, B - 268431360LL, 268431360LL},
  };
  for (const TExpected& c : cases) {
    SCOPED_TRACE(c.What);
    c.Take();
    // The range itself and the bytes just before and just after it are probed while the lock is
    // held, so a lock that is one byte too long or shifted is noticed.
    const std::vector<TProbe> probes = ProbeFromOtherProcess(
        file, {{c.Start, c.Length}, {c.Start - 1, 1}, {c.Start + c.Length, 1}});
    // Released before the checks, so that a failed ASSERT does not leave the lock behind.
    c.Release();
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_TRUE(probes[0].Locked);
    EXPECT_EQ(probes[0].Start, c.Start);
    EXPECT_EQ(probes[0].Length, c.Length);
    EXPECT_FALSE(probes[1].Locked);
    EXPECT_FALSE(probes[2].Locked);
  }

  // Slots: one byte of the area, the one the slot names.
  ASSERT_TRUE(routes->ReadLock());
  locks->LockLockFileShared();
  // Slots count from 1: slot 1 is the first byte of the area. The highest slot is 65534, so the
  // last of the 65535 bytes belongs to no slot.
  const int64_t readByte = routes->ReadAreaStart() + routes->ReadLockSlot() - 1;
  const int64_t sharedByte = T + locks->LockSlot() - 1;
  // Both areas are probed whole. The kernel answers with the conflicting lock's own range, which
  // shows which single byte is taken.
  const std::vector<TProbe> probes =
      ProbeFromOtherProcess(file, {{routes->ReadAreaStart(), 65535}, {T, 65535}});
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_GE(routes->ReadLockSlot(), 1);
  EXPECT_LE(routes->ReadLockSlot(), 65534);
  EXPECT_EQ(probes[0].Start, readByte);
  EXPECT_EQ(probes[0].Length, 1);
  EXPECT_EQ(probes[1].Start, sharedByte);
  EXPECT_EQ(probes[1].Length, 1);
  locks->UnlockLockFileShared();
  routes->ReadUnlock();
  // One probe from the lowest table area up to the byte before F finds nothing, so the locks taken
  // above have left no byte behind.
  EXPECT_FALSE(ProbeFromOtherProcess(file, {{B - 268431360LL, F - (B - 268431360LL)}})[0].Locked);
}

TEST_F(LockFileTest, LockFileLocksWaitNinetySecondsThenNameTheDatabase) {
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  auto otherDatabase = NewDatabase(FOtherSession);
  auto other = NewLockManager(*otherDatabase);
  // The waiting manager goes back to the default timeout, as its 90 seconds are what is measured
  // here.
  other->SetLockFileTimeout(DefaultLockFileTimeout);
  EXPECT_EQ(other->LockFileTimeout(), 90000u);

  locks->LockLockFileExclusive();
  {
    TFakeClock clock(1000);
    const uint32_t start = clock.Now();
    std::string message;
    EXPECT_EQ(LockFileRaisedCode([&] { other->LockLockFileShared(); }, &message),
              CAIRN_LOCKREADLOCK);
    EXPECT_GE(clock.Now() - start, 90000u);
    // The upper limit allows a few extra readings of 1000 ms each but no second round of waiting.
    EXPECT_LE(clock.Now() - start, 95000u);
    EXPECT_NE(message.find("Cannot read lock the lock file for the database 'Routes'"),
              std::string::npos)
        << message;
  }
  locks->UnlockLockFileExclusive();

  locks->LockLockFileShared();
  other->LockLockFileShared();  // readers share
  std::string message;
  {
    TFakeClock clock(1000);
    // The requester holds a shared lock too; the shared lock of the other manager is what refuses
    // it.
    EXPECT_EQ(LockFileRaisedCode([&] { other->LockLockFileExclusive(); }, &message),
              CAIRN_LOCKWRITELOCK);
  }
  EXPECT_NE(message.find("Cannot write lock the lock file for the database 'Routes'"),
            std::string::npos);
  // The failed exclusive request left the requester's own shared lock in place, so there is one to
  // release.
  other->UnlockLockFileShared();
  locks->UnlockLockFileShared();

  // Releasing what is not held.
  EXPECT_EQ(LockFileRaisedCode([&] { locks->UnlockLockFileShared(); }, &message),
            CAIRN_LOCKREADUNLOCK);
  EXPECT_NE(message.find("Cannot read unlock the lock file for the database 'Routes'"),
            std::string::npos);
  EXPECT_EQ(LockFileRaisedCode([&] { locks->UnlockLockFileExclusive(); }, &message),
            CAIRN_LOCKWRITEUNLOCK);
  EXPECT_NE(message.find("Cannot write unlock the lock file for the database 'Routes'"),
            std::string::npos);
}

TEST_F(LockFileTest, TimedWaitsGrantWhatIsReleasedMeanwhileAndZeroNeverTries) {
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  auto otherDatabase = NewDatabase(FOtherSession);
  auto other = NewLockManager(*otherDatabase);
  // The arguments are timeout, length and offset: this locks the bytes 1000 to 1009. Byte 5000
  // below lies outside them and byte 1005 inside.
  ASSERT_TRUE(locks->LockRange(1, 10, 1000));
  EXPECT_FALSE(other->LockRange(0, 1, 5000));  // free, but a zero timeout does not try
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    locks->UnlockRange(10, 1000);
  });
  // Starts while the range is held and succeeds once the thread lets go after about 30 ms, long
  // before the timeout of 5000.
  EXPECT_TRUE(other->LockRangeFor(5000, 1, 1005));
  release.join();
  EXPECT_TRUE(other->UnlockRange(1, 1005));
  // At this level a release of something not held returns false; the lock file calls built on top
  // raise an error instead.
  EXPECT_FALSE(other->UnlockRange(1, 1005));
}

TEST_F(LockFileTest, DatabaseTransactionLocksMarkEveryTableIncludingLaterOnes) {
  FDirectory.WriteFile("Clients.dat", "x");
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  TCairnTableLockManager* clients = locks->AddTable("Clients");
  locks->TransLockDatabase();
  locks->TransWriteLockDatabase();
  // Added while the database locks are held, so it has to take over their state just as the table
  // that was there before.
  TCairnTableLockManager* routes = locks->AddTable("Routes");
  for (TCairnTableLockManager* table : {clients, routes}) {
    EXPECT_TRUE(table->InLockState(lsTransLocked));
    EXPECT_TRUE(table->InLockState(lsWriteLocked));
    EXPECT_FALSE(table->TransLock());  // covered already: no second wait on its own byte
    EXPECT_FALSE(table->WriteLock(true));
  }

  auto otherDatabase = NewDatabase(FOtherSession);
  auto other = NewLockManager(*otherDatabase);
  {
    TFakeClock clock(1000);
    std::string message;
    // Routes has ID 2 and its transaction byte T - 2 lies within the 4096 bytes that the database
    // lock holds, so a request for one table is refused with the error that names the database.
    EXPECT_EQ(LockFileRaisedCode([&] { other->AddTable("Routes")->TransLock(); }, &message),
              CAIRN_TRANSLOCK);
    EXPECT_NE(message.find("Transaction cannot lock the database 'Routes'"), std::string::npos);
    EXPECT_EQ(LockFileRaisedCode([&] { other->TransLockDatabase(); }), CAIRN_TRANSLOCK);
  }
  locks->TransWriteUnlockDatabase();
  locks->TransUnlockDatabase();
  EXPECT_TRUE(clients->Unlocked());
  EXPECT_TRUE(routes->Unlocked());
  EXPECT_TRUE(other->AddTable("Routes")->TransLock());
  // Holding one table's transaction byte is not holding the database lock, so its release is
  // refused.
  EXPECT_EQ(LockFileRaisedCode([&] { other->TransUnlockDatabase(); }), CAIRN_TRANSUNLOCK);
}

TEST_F(LockFileTest, BusyWritableLockFileIsWaitedForNeverUsedUnlocked) {
  auto database = NewDatabase(FSession);
  // The manager is destroyed at the end of this statement; what stays is the file it created.
  NewLockManager(*database);  // the lock file exists now

  // Another process holds the file so that no open can share it.
  TCairnEngineManager otherProcess;
  // A second engine manager plays the other process. Its file must be marked exclusive before it
  // is opened, as the mode is needed at the open.
  TCairnEngineFile holder(nullptr, &otherProcess);
  holder.SetFileName(LockFileName());
  holder.SetExclusive(true);
  holder.OpenFile();

  auto waiting = NewLockManager(*database, false);
  waiting->SetLockFileTimeout(100);
  std::string message;
  EXPECT_EQ(LockFileRaisedCode([&] { waiting->Open(); }, &message), CAIRN_LOCKREADLOCK);
  EXPECT_NE(message.find("'Routes'"), std::string::npos);
  // A file that is busy but writable must end in an error. Going on as read-only would mean
  // working without locks beside a process that uses them.
  EXPECT_FALSE(waiting->ReadOnly());

  // Freed while the open waits: the open gets it and locks for real.
  auto patient = NewLockManager(*database, false);
  patient->SetLockFileTimeout(10000);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.CloseFile();
  });
  patient->Open();
  release.join();
  EXPECT_FALSE(patient->ReadOnly());
  ASSERT_TRUE(patient->LockRange(1, 1, 77));
  // A count of 1 proves that a real lock was taken; in read-only mode the calls succeed as well,
  // but the count stays 0.
  EXPECT_EQ(patient->LockFile().BaseFile()->LockCount(), 1);
}

TEST_F(LockFileTest, ReadOnlyLockFileRunsWithoutTakingLocks) {
  FDirectory.WriteFile("cairn.lck", LockFileBytes(3, {"Clients"}));
  ::chmod(LockFileName().c_str(), 0444);
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  EXPECT_TRUE(locks->ReadOnly());
  // The new table is known to this manager alone: the file is compared at the end and still lists
  // just Clients with update count 3.
  TCairnTableLockManager* table = locks->AddTable("Routes");
  EXPECT_TRUE(table->ReadLock());
  table->ReadUnlock();
  EXPECT_TRUE(table->WriteLock(true));
  locks->TransLockDatabase();
  locks->LockLockFileExclusive();
  EXPECT_EQ(locks->LockFile().BaseFile()->LockCount(), 0);
  EXPECT_EQ(FDirectory.ReadFile("cairn.lck"), LockFileBytes(3, {"Clients"}));
}

TEST_F(LockFileTest, ReadOnlyDirectoryWithoutLockFileRunsUnlocked) {
  ::chmod(FDirectory.Path().c_str(), 0555);
  // Some users, such as root, may write whatever the mode bits say. The case cannot be set up for
  // them and is skipped.
  if (::access(FDirectory.Path().c_str(), W_OK) == 0) GTEST_SKIP() << "directory stays writable";
  auto database = NewDatabase(FSession);
  auto locks = NewLockManager(*database);
  EXPECT_TRUE(locks->ReadOnly());
  EXPECT_TRUE(locks->AddTable("Clients")->ReadLock());
  EXPECT_FALSE(OSFileExists(LockFileName()));
}

TEST_F(LockFileTest, InMemoryDatabaseKeepsItsLockFileInMemory) {
  TCairnDatabaseManager memory(*FSession, "Memory", "Memory");
  auto locks = NewLockManager(memory);
  EXPECT_FALSE(locks->ReadOnly());
  EXPECT_TRUE(locks->LockFile().InMemory());
  EXPECT_EQ(locks->AddTable("Work")->TableID(), 1);
  TCairnDatabaseManager again(*FOtherSession, "Memory", "Memory");
  auto other = NewLockManager(again);
  // Index 0 means found as the first table. The second session sees a name added by the first, so
  // the in-memory lock file is shared within the engine.
  EXPECT_EQ(other->FindTable("WORK"), 0);
  EXPECT_FALSE(OSFileExists(FDirectory.File("cairn.lck")));
}

}  // namespace
}  // namespace cairn
