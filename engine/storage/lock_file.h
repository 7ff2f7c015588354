#pragma once
// A database's lock file and its lock managers. Every session that opens a database directory
// has one database lock manager on the directory's hidden lock file. The file holds the list of
// table names that gives each table its ID, and the bytes near 2^63 whose byte-range locks keep
// readers, writers and transactions of all sessions and processes apart.
//
// Lock file contents, little-endian:
//   0  4  update count (signed 32-bit, incremented at every rewrite of the list; after
//         2147483647 comes 1)
//   4  4  list size: 4 + the sum over the entries of (1 + name length)
//   8     entries in table-ID order: a length byte and that many characters of the name
// A table's ID is its 1-based position; the list only grows, so a name keeps its lock bytes as
// long as the lock file exists.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/lock_manager.h"
#include "engine/storage/lock_waits.h"
#include "engine/support/base_object.h"

namespace cairn {

class TCairnDatabaseManager;
class TCairnEngineManager;

// The list's limits: 4096 tables (the lock layout has room for no more).
inline constexpr int32_t MaxLockFileTables = 4096;
inline constexpr int64_t LockFileHeaderSize = 8;

// The fixed wait of the lock file's own locks, and of opening it when it exists but is busy.
inline constexpr uint32_t DefaultLockFileTimeout = 90000;  // milliseconds

class TCairnDatabaseLockManager : public TCairnBaseObject {
 public:
  explicit TCairnDatabaseLockManager(TCairnDatabaseManager& ADatabaseManager);
  // Releases what the table lock managers and the lock file locks still hold, then closes.
  ~TCairnDatabaseLockManager() override;
  TCairnDatabaseLockManager(const TCairnDatabaseLockManager&) = delete;
  TCairnDatabaseLockManager& operator=(const TCairnDatabaseLockManager&) = delete;

  // Creates the lock file when it does not exist yet (listing the directory's tables), then opens
  // it shared and reads the list. Runs without locking only where nothing can be locked: a lock
  // file marked read-only, or a missing one in a directory where it cannot be created. A lock
  // file that exists and is writable but stays busy is waited for up to the lock file timeout;
  // then 10221.
  void Open();

  void InitializeTableList();
  void ReadTableList();
  void WriteTableList();

  void LockLockFileShared();       // 10221
  void UnlockLockFileShared();     // 10222
  void LockLockFileExclusive();    // 10223
  void UnlockLockFileExclusive();  // 10224

  // Position in the list (compared without regard to case), -1 when none.
  int32_t FindTable(std::string_view TableName) const;
  // The table's manager, listing the name first when it is new (9480 when the list is full).
  TCairnTableLockManager* AddTable(std::string_view TableName);
  void CheckTableLimit() const;

  // The transaction bytes of every table (TransLockTimeout); 10229 and 10230.
  void TransLockDatabase();
  void TransUnlockDatabase();
  // The read and write areas of every table (WriteLockTimeout); 10229 and 10230.
  void TransWriteLockDatabase();
  void TransWriteUnlockDatabase();

  // Timed waits, in seconds as the engine's lock timeouts are; 0 fails without trying. All
  // succeed without locking when the database runs unlocked. A wait on sessions of this process
  // that wait, in turn, on this one fails at once (TCairnLockWaits).
  bool LockRandomSlot(uint16_t& Slot, uint16_t Timeout, int64_t AreaStart);
  bool LockRange(uint16_t Timeout, int64_t Length, int64_t Start, bool GiveUpSlots = false);
  bool UnlockSlot(uint16_t Slot, int64_t AreaStart);
  bool UnlockRange(int64_t Length, int64_t Start);
  // The same waits in milliseconds. With GiveUpSlots a range that is not granted at once is
  // waited for only after the session gave up its read slots (the lock order).
  bool LockRandomSlotFor(uint16_t& Slot, uint32_t TimeoutMilliseconds, int64_t AreaStart);
  bool LockRangeFor(uint32_t TimeoutMilliseconds, int64_t Length, int64_t Start,
                    bool GiveUpSlots = false);

  // The lock order: a session gives up the read slots it holds in this lock file before it
  // waits for a transaction byte or a write area, so that no reader it keeps waiting can be the
  // one it waits for. A read done under such a slot is over (read locks do not nest); the next
  // read takes a slot again, with change detection.
  void GiveUpReadSlots() noexcept;

  std::string ProperDatabaseName() const;

  TCairnDatabaseManager& DatabaseManager() const { return FDatabaseManager; }
  TCairnEngineManager& Engine() const;
  TCairnEngineFile& LockFile() { return *FLockFile; }
  bool ReadOnly() const { return FReadOnly; }
  // The transaction bytes of every table are held (a database-wide transaction, a backup).
  bool DatabaseTransLocked() const { return FDatabaseTransLocked; }
  int32_t UpdateCount() const { return FUpdateCount; }
  uint16_t LockSlot() const { return FLockSlot; }
  int32_t TableCount() const { return static_cast<int32_t>(FTableLockManagers.size()); }
  // By position (0-based); the table ID is the position + 1.
  TCairnTableLockManager* TableLockManager(int32_t Index) const {
    return FTableLockManagers[static_cast<size_t>(Index)].get();
  }

  // The wait of the lock file's own locks and of a busy lock file at open (90 seconds). Tests
  // shorten it; nothing else should.
  uint32_t LockFileTimeout() const { return FLockFileTimeout; }
  void SetLockFileTimeout(uint32_t Milliseconds) { FLockFileTimeout = Milliseconds; }

  // The lock file's bytes: the shared slots and the exclusive range start here.
  int64_t LockFileAreaStart() const;

 private:
  // One creation of the lock file with the directory's list; false when the try failed.
  bool TryCreateLockFile(bool& DirectoryReadOnly);
  bool TryOpenLockFile();
  // Parses a list read from the file: appends the entries beyond the ones known.
  void AppendEntries(std::span<const uint8_t> Entries);
  void AppendTable(std::string_view TableName);
  [[noreturn]] void RaiseDatabaseError(uint16_t ErrorCode) const;
  // Lets another thread run between two tries.
  void PauseBetweenTries(uint32_t Tries) const;
  // The session whose locks these are, for the process's record of holders and waiters.
  const void* LockOwner() const;
  TCairnLockWaits& Waits();

  TCairnDatabaseManager& FDatabaseManager;
  std::unique_ptr<TCairnEngineFile> FLockFile;
  std::vector<uint8_t> FLockFileBuffer;
  int32_t FUpdateCount = 0;
  uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TCairnTableLockManager>> FTableLockManagers;
  bool FReadOnly = false;

  bool FSharedLocked = false;
  bool FExclusiveLocked = false;
  // Held database-wide locks cover tables listed later too.
  bool FDatabaseTransLocked = false;
  bool FDatabaseTransWriteLocked = false;
  uint32_t FLockFileTimeout = DefaultLockFileTimeout;
  std::mt19937 FRandom;
  // The holders and waiters of the lock file in this process, shared with the other database
  // lock managers on it; made at the first lock.
  std::shared_ptr<TCairnLockWaits> FWaits;
};

}  // namespace cairn
