#pragma once
// A table's locks. The table lock manager holds the read, write and transaction locks of one table
// in its database's lock file, placed by the table's ID in the lock file's list. The data-file
// locks keep the record, table and semaphore locks one table manager holds in its table's data
// file, with the session's retries and pauses between refused tries.
//
// No lock byte lies inside data: every one of them sits just below 2^63 - 1 (the engine manager's
// lock layout), far above any real file size.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"

namespace cairn {

class TCairnDatabaseLockManager;
class TCairnEngineFile;
class TCairnEngineManager;
class TCairnSessionManager;

enum TCairnLockState : uint8_t { lsReadLocked, lsWriteLocked, lsTransLocked };

// The longest name a lock-file entry holds (one length byte).
inline constexpr size_t MaxLockFileNameLength = 255;

class TCairnTableLockManager : public TCairnBaseObject {
 public:
  TCairnTableLockManager(TCairnDatabaseLockManager& ALockManager, int32_t ATableID,
                         std::string_view ATableName);

  // False, doing nothing, when the table is read-, write- or transaction-locked here already;
  // otherwise takes one random read slot of the table (ReadLockTimeout; 10225).
  bool ReadLock();
  // 10226 when the slot cannot be released.
  void ReadUnlock();
  // False when write-locked already. With TransLock, first the table's transaction byte unless
  // held. Then the table's whole read area: true exactly when the transaction byte was taken by
  // this call. Both waits use WriteLockTimeout; failure releases what this call took and raises
  // 10227.
  bool WriteLock(bool TransLock);
  // 10228 when a release is refused.
  void WriteUnlock(bool TransUnlock);
  // False when transaction-locked already; otherwise the transaction byte (TransLockTimeout;
  // 10229).
  bool TransLock();
  void TransUnlock();  // 10230

  // A lock-file list entry: one length byte and the name. Read answers the bytes it used, 0 when
  // the entry is incomplete (the name stays as it was).
  size_t Read(std::span<const uint8_t> Bytes);
  void Write(std::vector<uint8_t>& Bytes) const;

  TCairnDatabaseLockManager& LockManager() const { return FLockManager; }
  int32_t TableID() const { return FTableID; }
  const std::string& TableName() const { return FTableName; }
  bool InLockState(TCairnLockState State) const { return (FLockStates & StateBit(State)) != 0; }
  // No lock state at all.
  bool Unlocked() const { return FLockStates == 0; }
  // For the database-wide transaction locks, which cover every table at once.
  void SetLockState(TCairnLockState State, bool Value);
  uint16_t ReadLockSlot() const { return FReadLockSlot; }

  // The table's lock bytes in the lock file.
  int64_t TransLockOffset() const;
  int64_t ReadAreaStart() const;

  // Releases whatever this manager still holds; failures are ignored (the lock file is going).
  void ReleaseAll() noexcept;

 private:
  static uint8_t StateBit(TCairnLockState State) { return static_cast<uint8_t>(1u << State); }
  [[noreturn]] void RaiseTableError(uint16_t ErrorCode) const;

  TCairnDatabaseLockManager& FLockManager;
  int32_t FTableID;
  std::string FTableName;
  uint8_t FLockStates = 0;
  uint16_t FReadLockSlot = 0;
};

// ---------------------------------------------------------------------------------------------
// Locks in a table's data file

// The data file's lock bytes: record N is the byte F - N, the whole table F - 1,000,000,000 to
// F - 1 (every record byte), semaphore n the byte F - 1,000,000,000 - n.
int64_t RecordLockOffset(const TCairnEngineManager& Engine, int32_t RecordNumber);
int64_t TableLockOffset(const TCairnEngineManager& Engine);
int64_t TableLockLength(const TCairnEngineManager& Engine);
int64_t SemaphoreLockOffset(const TCairnEngineManager& Engine, int32_t Semaphore);

inline constexpr int32_t MaxSemaphore = 1024;

// What the data-file locks need from the table manager that holds them. Empty functions do
// nothing and find no change.
struct TCairnDataFileLockEvents {
  // Takes the table read lock when not held; true when change detection then found a change.
  std::function<bool()> ReadLockTable;
  std::function<void()> ReadUnlockTable;
  std::function<bool()> PerformChangeDetection;
  std::function<bool()> InTransaction;
  // The pause between refused tries; SleepThread when empty.
  std::function<void(uint32_t Milliseconds)> Sleep;
};

// The slots a transaction's append at the end of a table locks at once: enough for the lock list
// and the system calls to stay small in a long transaction of appends, few enough that the run
// never reaches far past the table.
inline constexpr int32_t AppendSlotRun = 256;

// A set of record numbers kept as runs of consecutive numbers, first number to last: the
// records a long transaction appended stay one run, so finding one is a search among a few runs
// and releasing them is one unlock per run.
class TCairnRecordRuns {
 public:
  bool Contains(int32_t RecordNumber) const;
  // False when present already.
  bool Insert(int32_t RecordNumber);
  // False when absent.
  bool Erase(int32_t RecordNumber);
  void Clear() {
    FRuns.clear();
    FCount = 0;
  }
  bool Empty() const { return FRuns.empty(); }
  size_t Size() const { return FCount; }
  const std::map<int32_t, int32_t>& Runs() const { return FRuns; }

 private:
  std::map<int32_t, int32_t> FRuns;  // first number -> last number; never adjacent
  size_t FCount = 0;
};

// The record numbers a session holds locks on, in ascending order. A session holds a handful at a
// time as a rule (every write locks its record and gives it back), so a vector that keeps its room
// serves better than a tree that makes and frees a node for every lock.
class TCairnHeldRecords {
 public:
  using const_iterator = std::vector<int32_t>::const_iterator;
  bool Contains(int32_t RecordNumber) const {
    return std::binary_search(FNumbers.begin(), FNumbers.end(), RecordNumber);
  }
  void Insert(int32_t RecordNumber) {
    const auto At = std::lower_bound(FNumbers.begin(), FNumbers.end(), RecordNumber);
    if (At == FNumbers.end() || *At != RecordNumber) FNumbers.insert(At, RecordNumber);
  }
  void Erase(int32_t RecordNumber) {
    const auto At = std::lower_bound(FNumbers.begin(), FNumbers.end(), RecordNumber);
    if (At != FNumbers.end() && *At == RecordNumber) FNumbers.erase(At);
  }
  const_iterator LowerBound(int32_t RecordNumber) const {
    return std::lower_bound(FNumbers.begin(), FNumbers.end(), RecordNumber);
  }
  const_iterator begin() const { return FNumbers.begin(); }
  const_iterator end() const { return FNumbers.end(); }
  bool Empty() const { return FNumbers.empty(); }
  size_t Size() const { return FNumbers.size(); }
  int32_t Last() const { return FNumbers.back(); }
  void Clear() { FNumbers.clear(); }

 private:
  std::vector<int32_t> FNumbers;
};

class TCairnDataFileLocks : public TCairnBaseObject {
 public:
  // The data file and the session stay owned by the table manager. TableLockManager is the
  // table's lock-file entry, none for exclusive or marked read-only tables.
  TCairnDataFileLocks(TCairnEngineFile& ADataFile, TCairnSessionManager& ASession,
                      TCairnTableLockManager* ATableLockManager = nullptr);
  // Releases what is still held (failures ignored).
  ~TCairnDataFileLocks() override;
  TCairnDataFileLocks(const TCairnDataFileLocks&) = delete;
  TCairnDataFileLocks& operator=(const TCairnDataFileLocks&) = delete;

  void SetEvents(TCairnDataFileLockEvents Value) { FEvents = std::move(Value); }
  void SetTableLockManager(TCairnTableLockManager* Value) { FTableLockManager = Value; }
  // The name errors give.
  void SetTableName(std::string_view Value) { FTableName = Value; }

  // True when change detection found changes. Nothing while a table lock is held. Record 0, a
  // number beyond the record lock range or one this manager holds already raise 10258 at once;
  // otherwise LockRetryCount + 1 refused tries LockWaitTime apart raise 10258, the table read
  // lock released during each pause.
  // AppendedAtEnd: the record is one this manager appends at the end of the file. Inside a
  // transaction nobody else can see such a record before the commit (the cache writes nothing
  // until then), so its lock byte comes with those of the next slots in one lock of a run; the
  // appends that follow find theirs taken already. The bytes mean what they always did to others.
  bool LockRecord(int32_t RecordNumber, bool AppendedAtEnd = false);
  // 10242 for a record held in neither set, or a refused release. Inside a transaction the lock
  // byte stays taken until the transaction's locks are released.
  void UnlockRecord(int32_t RecordNumber);
  // A transaction's append at the end whose slot lies in a run reserved here: LockRecord and
  // UnlockRecord would make no system call and leave the record among the transaction's locks,
  // its byte held with the run until the transaction's locks go. This does that at once and is
  // true; false, doing nothing, whenever the plain pair could do anything else (a table lock, a
  // record held here already or outside the reserved runs).
  bool KeepAppendedRecordLock(int32_t RecordNumber);
  // TransactionLocks: the records released inside the transaction and the transaction table lock;
  // otherwise the held records and the table lock.
  void UnlockAll(bool TransactionLocks);
  // 10241 when the table lock is held, any record lock is held (either set) or every try was
  // refused.
  bool LockTable();
  // One try, without waiting or raising: false when LockTable would refuse. Changed tells
  // whether the lock showed changes by others.
  bool TryLockTable(bool& Changed);
  // 10242 when no table lock is held or the release is refused.
  void UnlockTable();
  // False outside 1 to 1024, when held here already, or refused after the retries.
  bool LockSemaphore(int32_t Semaphore);
  bool UnlockSemaphore(int32_t Semaphore);
  void UnlockAllSemaphores();

  bool CheckForRecordLock(int32_t RecordNumber) const {
    return FRecordLocks.Contains(RecordNumber);
  }
  bool CheckForTransactionRecordLock(int32_t RecordNumber) const {
    return FTransactionRecordLocks.Contains(RecordNumber);
  }
  bool RecordIsLocked(int32_t RecordNumber) const {
    return RecordNumber != 0 && CheckForRecordLock(RecordNumber);
  }
  bool TableIsLocked() const { return FTableLock; }
  bool TransactionTableLock() const { return FTransactionTableLock; }
  bool SemaphoreIsLocked(int32_t Semaphore) const { return FSemaphoreLocks.count(Semaphore) != 0; }
  size_t RecordLockCount() const { return FRecordLocks.Size(); }
  // Anything at all held in the data file: a record, the table, a semaphore or reserved slots.
  bool HoldsLocks() const {
    return FTableLock || FTransactionTableLock || !FRecordLocks.Empty() ||
           !FTransactionRecordLocks.Empty() || !FSemaphoreLocks.empty() || !FReservedSlots.empty();
  }
  size_t TransactionRecordLockCount() const { return FTransactionRecordLocks.Size(); }

 private:
  bool IsRemote() const;
  bool InTransaction() const { return FEvents.InTransaction && FEvents.InTransaction(); }
  bool ReadLockTable();
  void ReadUnlockTable();
  void Pause();
  // Tries the range up to LockRetryCount + 1 times.
  bool LockWithRetries(int64_t Length, int64_t Offset);
  // The table lock, with the retries (Wait) or with one try; false when refused.
  bool TakeTableLock(bool Wait, bool& Changed);
  // Releases the lock bytes of Records, one release per run of consecutive numbers; true when
  // every byte went. A run refused as a whole is released record by record, so that whatever can
  // go goes.
  bool ReleaseRecordBytes(const TCairnRecordRuns& Records);
  // The run of slots from RecordNumber on taken in one lock for a transaction's appends; false
  // when refused.
  bool ReserveAppendSlots(int32_t RecordNumber);
  bool InReservedSlots(int32_t RecordNumber) const;
  // Gives back the reserved runs; a record still held in its own right keeps its byte. False
  // when a release is refused.
  bool ReleaseReservedSlots();
  [[noreturn]] void RaiseTableError(uint16_t ErrorCode) const;
  TCairnEngineManager& Engine() const;

  TCairnEngineFile& FDataFile;
  TCairnSessionManager& FSession;
  TCairnTableLockManager* FTableLockManager;
  std::string FTableName;
  TCairnDataFileLockEvents FEvents;
  TCairnHeldRecords FRecordLocks;
  TCairnRecordRuns FTransactionRecordLocks;
  // Slot runs locked at once for a transaction's appends: first number -> last number. Their
  // records' bytes go with the run, not one by one.
  std::map<int32_t, int32_t> FReservedSlots;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  std::set<int32_t> FSemaphoreLocks;
};

}  // namespace cairn
