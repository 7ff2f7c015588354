/*
 * Turns table, record and semaphore locks into byte-range locks and keeps the books on which of
 * them are held. TCairnTableLockManager locks bytes of the shared lock file through its database
 * lock manager, while TCairnDataFileLocks locks bytes of one data file directly, and the offset
 * functions between them fix the layout there. TCairnRecordRuns stores record numbers as merged
 * runs, so that a transaction's many locks stay compact and can be released in ranges. Outside a
 * transaction an unlock gives the byte back; inside one it only moves the lock to the
 * transaction's books, and UnlockAll(true) releases those at the end. Remote sessions go through
 * the same bookkeeping without touching the file.
 */
#include "engine/storage/lock_manager.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session_manager.h"
#include "engine/support/os_layer.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// TCairnTableLockManager

TCairnTableLockManager::TCairnTableLockManager(TCairnDatabaseLockManager& ALockManager,
                                               int32_t ATableID, std::string_view ATableName)
    : FLockManager(ALockManager),
      FTableID(ATableID),
      FTableName(ATableName.substr(0, std::min(ATableName.size(), MaxLockFileNameLength))) {}

// The states are independent bits, so a table can be write-locked and transaction-locked at the
// same time. The cast is needed because ~ promotes the bit to int.
void TCairnTableLockManager::SetLockState(TCairnLockState State, bool Value) {
  if (Value)
    FLockStates |= StateBit(State);
  else
    FLockStates &= static_cast<uint8_t>(~StateBit(State));
}

// Table IDs count downward from the base byte and start at 1: table 1 has the byte just below
// TransLockByte, table 2 the one below that.
int64_t TCairnTableLockManager::TransLockOffset() const {
  return FLockManager.Engine().TransLockByte() - FTableID;
}

// Each table has its own area of ReadLockRange bytes, stacked downward: with a range of 100, table
// 1 starts 100 below ReadLockByte and table 2 starts 200 below. Readers' slots and the write lock
// both start from this offset, which is how a writer collides with readers.
int64_t TCairnTableLockManager::ReadAreaStart() const {
  const TCairnEngineManager& engine = FLockManager.Engine();
  return engine.ReadLockByte() - engine.ReadLockRange() * FTableID;
}

void TCairnTableLockManager::RaiseTableError(uint16_t ErrorCode) const {
  TCairnErrorContext context;
  context.DatabaseName = FLockManager.ProperDatabaseName();
  context.TableName = FTableName;
  FLockManager.Engine().RaiseError(ErrorCode, context);
}

// Returns true only when this call took the lock, so a caller knows whether it has one to give
// back. Any state already held, be it read, write or transaction, makes it return false without
// locking.
bool TCairnTableLockManager::ReadLock() {
  if (FLockStates != 0) return false;
  uint16_t slot = 0;
  if (!FLockManager.LockRandomSlot(slot, FLockManager.Engine().ReadLockTimeout(), ReadAreaStart()))
    RaiseTableError(CAIRN_READLOCK);
  // The slot is chosen at random by the lock manager and must be remembered, since ReadUnlock and
  // ReleaseAll have to unlock exactly that byte.
  FReadLockSlot = slot;
  SetLockState(lsReadLocked, true);
  return true;
}

// Does nothing when no read lock is held, so it may follow a ReadLock that returned false for want
// of need. The state is cleared only after the file accepted the unlock; after an error the lock
// still counts as held.
void TCairnTableLockManager::ReadUnlock() {
  if (!InLockState(lsReadLocked)) return;
  if (!FLockManager.UnlockSlot(FReadLockSlot, ReadAreaStart())) RaiseTableError(CAIRN_READUNLOCK);
  SetLockState(lsReadLocked, false);
}

// Returns whether this call took the transaction byte, not whether the write lock was granted:
// failure raises CAIRN_WRITELOCK instead. False therefore covers a write lock already held, a
// transaction byte held before, and TransLock not asked for.
bool TCairnTableLockManager::WriteLock(bool TransLock) {
  if (InLockState(lsWriteLocked)) return false;
  const TCairnEngineManager& engine = FLockManager.Engine();
  // Engine timeouts are in seconds and LockRangeFor takes milliseconds, so 30 becomes 30000. The
  // full timeout applies to each of the two waits below, so the call can take up to twice as long.
  const uint32_t timeout = static_cast<uint32_t>(engine.WriteLockTimeout()) * 1000u;
  bool tookTransLock = false;
  if (TransLock && !InLockState(lsTransLocked)) {
    // The lock order: no read slot of this session's may keep the bytes from their holder.
    if (!FLockManager.LockRangeFor(timeout, 1, TransLockOffset(), true))
      RaiseTableError(CAIRN_WRITELOCK);
    SetLockState(lsTransLocked, true);
    tookTransLock = true;
  }
  // The transaction byte comes before the write area. Both waits pass true for GiveUpSlots, so
  // read slots of this session are given up before it waits.
  if (FLockManager.LockRangeFor(timeout, engine.WriteLockRange(), ReadAreaStart(), true)) {
    SetLockState(lsWriteLocked, true);
    return tookTransLock;
  }
  // Only what this call took goes back: a transaction byte held before stays with its holder.
  if (tookTransLock) {
    FLockManager.UnlockRange(1, TransLockOffset());
    SetLockState(lsTransLocked, false);
  }
  RaiseTableError(CAIRN_WRITELOCK);
}

// Releases in the reverse order of WriteLock: first the write area, then the transaction byte if
// asked for. A transaction byte stays held when TransUnlock is false. Locks that are not held are
// skipped without an error.
void TCairnTableLockManager::WriteUnlock(bool TransUnlock) {
  if (InLockState(lsWriteLocked)) {
    if (!FLockManager.UnlockRange(FLockManager.Engine().WriteLockRange(), ReadAreaStart()))
      RaiseTableError(CAIRN_WRITEUNLOCK);
    SetLockState(lsWriteLocked, false);
  }
  if (TransUnlock && InLockState(lsTransLocked)) {
    if (!FLockManager.UnlockRange(1, TransLockOffset())) RaiseTableError(CAIRN_WRITEUNLOCK);
    SetLockState(lsTransLocked, false);
  }
}

// Returns true only when this call took the byte. Unlike WriteLock, a failure names only the
// database in the error and not the table.
bool TCairnTableLockManager::TransLock() {
  if (InLockState(lsTransLocked)) return false;
  // The lock order: a writer holding the byte may be waiting for this session's read slots.
  if (!FLockManager.LockRange(FLockManager.Engine().TransLockTimeout(), 1, TransLockOffset(),
                              true)) {
    TCairnErrorContext context;
    context.DatabaseName = FLockManager.ProperDatabaseName();
    FLockManager.Engine().RaiseError(CAIRN_TRANSLOCK, context);
  }
  SetLockState(lsTransLocked, true);
  return true;
}

void TCairnTableLockManager::TransUnlock() {
  if (!InLockState(lsTransLocked)) return;
  if (!FLockManager.UnlockRange(1, TransLockOffset())) {
    TCairnErrorContext context;
    context.DatabaseName = FLockManager.ProperDatabaseName();
    FLockManager.Engine().RaiseError(CAIRN_TRANSUNLOCK, context);
  }
  SetLockState(lsTransLocked, false);
}

// Takes one list entry from the front of Bytes and returns how many bytes it used, so a caller can
// step to the next entry. The bytes 3, 'A', 'B', 'C' give the name ABC and return 4. An empty or
// cut-off entry returns 0 and leaves the name as it was.
size_t TCairnTableLockManager::Read(std::span<const uint8_t> Bytes) {
  if (Bytes.empty()) return 0;
  const size_t length = Bytes[0];
  if (Bytes.size() < 1 + length) return 0;
  FTableName.assign(reinterpret_cast<const char*>(Bytes.data() + 1), length);
  return 1 + length;
}

// Appends the entry in the form Read parses. The name is cut to the same limit as in the
// constructor, so that the length byte matches the characters that follow it.
void TCairnTableLockManager::Write(std::vector<uint8_t>& Bytes) const {
  const size_t length = std::min(FTableName.size(), MaxLockFileNameLength);
  Bytes.push_back(static_cast<uint8_t>(length));
  Bytes.insert(Bytes.end(), FTableName.begin(),
               FTableName.begin() + static_cast<ptrdiff_t>(length));
}

// Cleanup that must not throw: results of the unlocks are ignored and the states are cleared
// regardless, so nothing is released twice.
void TCairnTableLockManager::ReleaseAll() noexcept {
  const TCairnEngineManager& engine = FLockManager.Engine();
  if (InLockState(lsReadLocked)) FLockManager.UnlockSlot(FReadLockSlot, ReadAreaStart());
  if (InLockState(lsWriteLocked))
    FLockManager.UnlockRange(engine.WriteLockRange(), ReadAreaStart());
  if (InLockState(lsTransLocked)) FLockManager.UnlockRange(1, TransLockOffset());
  FLockStates = 0;
}

// ---------------------------------------------------------------------------------------------
// Data-file lock bytes

int64_t RecordLockOffset(const TCairnEngineManager& Engine, int32_t RecordNumber) {
  // Record numbers count downward: record 1 is the byte just below RecordLockByte and record 5 is
  // five below it.
  return Engine.RecordLockByte() - RecordNumber;
}

// The table lock covers the bytes of records 1 to RecordLockRange, ending just below
// RecordLockByte. It thus conflicts with any record lock another session holds in that range, and
// the other way round.
int64_t TableLockOffset(const TCairnEngineManager& Engine) {
  return Engine.RecordLockByte() - Engine.RecordLockRange();
}

int64_t TableLockLength(const TCairnEngineManager& Engine) {
  return Engine.RecordLockRange();
}

// Semaphores count downward from their own base byte, starting at 1.
int64_t SemaphoreLockOffset(const TCairnEngineManager& Engine, int32_t Semaphore) {
  return Engine.SemaphoreLockByte() - Semaphore;
}

// ---------------------------------------------------------------------------------------------
// TCairnRecordRuns

bool TCairnRecordRuns::Contains(int32_t RecordNumber) const {
  // Past the last run (the numbers a transaction's appends add) without a search.
  if (FRuns.empty() || RecordNumber > std::prev(FRuns.end())->second) return false;
  // The runs are keyed by first number, so the only run that can hold the number is the last one
  // starting at or before it. With runs 3-5 and 8-9, looking up 6 finds 3-5, and 6 > 5 means it is
  // absent.
  auto after = FRuns.upper_bound(RecordNumber);
  return after != FRuns.begin() && RecordNumber <= std::prev(after)->second;
}

// Returns false for a number already present. Runs are kept disjoint and never adjacent, so
// inserting 6 into 3-5 and 7-9 leaves the single run 3-9. FCount counts numbers, not runs.
bool TCairnRecordRuns::Insert(int32_t RecordNumber) {
  if (!FRuns.empty()) {
    // The next number after the last run, the usual case of appends, without a search.
    auto last = std::prev(FRuns.end());
    if (RecordNumber > last->second) {
      if (int64_t{last->second} + 1 == RecordNumber)
        last->second = RecordNumber;
      else
        FRuns.emplace_hint(FRuns.end(), RecordNumber, RecordNumber);
      ++FCount;
      return true;
    }
  }
  auto next = FRuns.upper_bound(RecordNumber);
  const bool hasBefore = next != FRuns.begin();
  auto before = hasBefore ? std::prev(next) : FRuns.end();
  if (hasBefore && RecordNumber <= before->second) return false;
  // 64-bit sums: the neighbours of the extreme numbers do not overflow.
  const bool joinsBefore = hasBefore && int64_t{before->second} + 1 == RecordNumber;
  const bool joinsNext = next != FRuns.end() && int64_t{RecordNumber} + 1 == next->first;
  if (joinsBefore && joinsNext) {
    // The end of the next run must be copied before that run is erased.
    before->second = next->second;
    FRuns.erase(next);
  } else if (joinsBefore) {
    before->second = RecordNumber;
  } else if (joinsNext) {
    // A map key cannot be changed in place, so a run that grows at its front is removed and
    // inserted again under the new first number. Its end is saved first because the erase
    // invalidates the iterator.
    const int32_t last = next->second;
    FRuns.emplace_hint(FRuns.erase(next), RecordNumber, last);
  } else {
    FRuns.emplace_hint(next, RecordNumber, RecordNumber);
  }
  ++FCount;
  return true;
}

// Removes one number and returns false if it was not there. A number inside a run splits it:
// erasing 6 from 3-9 leaves 3-5 and 7-9.
bool TCairnRecordRuns::Erase(int32_t RecordNumber) {
  auto after = FRuns.upper_bound(RecordNumber);
  if (after == FRuns.begin()) return false;
  auto run = std::prev(after);
  const int32_t first = run->first, last = run->second;
  if (RecordNumber > last) return false;
  if (first == last) {
    FRuns.erase(run);
  } else if (RecordNumber == first) {
    // The run has more than one number here, so RecordNumber + 1 is at most last and cannot
    // overflow.
    FRuns.emplace_hint(FRuns.erase(run), RecordNumber + 1, last);
  } else {
    run->second = RecordNumber - 1;
    if (RecordNumber != last) FRuns.emplace_hint(after, RecordNumber + 1, last);
  }
  --FCount;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TCairnDataFileLocks

TCairnDataFileLocks::TCairnDataFileLocks(TCairnEngineFile& ADataFile,
                                         TCairnSessionManager& ASession,
                                         TCairnTableLockManager* ATableLockManager)
    : FDataFile(ADataFile), FSession(ASession), FTableLockManager(ATableLockManager) {}

// Gives back whatever bytes are still locked, ignoring refusals because a destructor should not
// throw. Nothing is done for a remote session or a closed file.
TCairnDataFileLocks::~TCairnDataFileLocks() {
  if (IsRemote() || !FDataFile.IsOpen()) return;
  const TCairnEngineManager& engine = Engine();
  TCairnRecordRuns held;
  // Collecting the records into runs lets neighbouring bytes be released with one call.
  for (int32_t record : FRecordLocks) held.Insert(record);
  ReleaseRecordBytes(held);
  ReleaseRecordBytes(FTransactionRecordLocks);
  // Must be emptied before ReleaseReservedSlots, which would otherwise lock the bytes of these
  // records again.
  FRecordLocks.Clear();
  ReleaseReservedSlots();
  if (FTableLock || FTransactionTableLock)
    FDataFile.LockRegion(false, TableLockLength(engine), TableLockOffset(engine));
  for (int32_t semaphore : FSemaphoreLocks)
    FDataFile.LockRegion(false, 1, SemaphoreLockOffset(engine, semaphore));
}

TCairnEngineManager& TCairnDataFileLocks::Engine() const {
  return FDataFile.EngineManager();
}

// Callers test this before touching the file: a remote session keeps the lock books here but locks
// no bytes.
bool TCairnDataFileLocks::IsRemote() const {
  return FSession.FIsRemote;
}

void TCairnDataFileLocks::RaiseTableError(uint16_t ErrorCode) const {
  TCairnErrorContext context;
  context.TableName = FTableName.empty() ? FDataFile.ProperFileName() : FTableName;
  Engine().RaiseError(ErrorCode, context);
}

bool TCairnDataFileLocks::ReadLockTable() {
  return FEvents.ReadLockTable ? FEvents.ReadLockTable() : false;
}

void TCairnDataFileLocks::ReadUnlockTable() {
  if (FEvents.ReadUnlockTable) FEvents.ReadUnlockTable();
}

void TCairnDataFileLocks::Pause() {
  if (FEvents.Sleep)
    FEvents.Sleep(FSession.FLockWait);
  else
    SleepThread(FSession.FLockWait);
}

// FLockRetries counts the tries after the first: with 3 there are four tries and three pauses
// before it gives up.
bool TCairnDataFileLocks::LockWithRetries(int64_t Length, int64_t Offset) {
  for (uint32_t tries = 1;; ++tries) {
    if (FDataFile.LockRegion(true, Length, Offset)) return true;
    if (tries > FSession.FLockRetries) return false;
    Pause();
  }
}

// Unlocks the bytes of the given records, except those covered by a reserved run, and leaves the
// books to the caller. Returns false if any byte was refused, but still tries the rest.
bool TCairnDataFileLocks::ReleaseRecordBytes(const TCairnRecordRuns& Records) {
  const TCairnEngineManager& engine = Engine();
  bool released = true;
  // Records whose bytes belong to a reserved run are released with the run.
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const auto& run : Records.Runs()) {
    int32_t first = run.first;
    const int32_t last = run.second;
    // Steps back one run because a reserved run starting before first may still reach into these
    // records. For records 1-10 and a reserved run 4-6 the loop yields 1-3 and 7-10.
    auto reserved = FReservedSlots.upper_bound(first);
    if (reserved != FReservedSlots.begin()) --reserved;
    for (; reserved != FReservedSlots.end() && reserved->first <= last && first <= last;
         ++reserved) {
      if (reserved->second < first) continue;
      if (reserved->first > first) runs.emplace_back(first, reserved->first - 1);
      first = reserved->second + 1;
    }
    if (first <= last) runs.emplace_back(first, last);
  }
  for (const auto& [first, last] : runs) {
    // Record N is the byte just below record N - 1, so a run's bytes are contiguous and each of
    // them is one of these records' own locks; the file refuses the run unless its locks cover
    // it exactly.
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    // Offsets fall as record numbers rise, so the last record has the lowest byte and is where the
    // range starts.
    const int64_t offset = RecordLockOffset(engine, last);
    if (count > 1 && RecordLockOffset(engine, first) - offset == count - 1 &&
        FDataFile.UnlockRange(count, offset))
      continue;
    for (int64_t record = first; record <= last; ++record)
      if (!FDataFile.LockRegion(false, 1, RecordLockOffset(engine, static_cast<int32_t>(record))))
        released = false;
  }
  return released;
}

// Locks the bytes of AppendSlotRun records in one call, so that the appends that follow need no
// file lock each. The run is cut at the highest record number, since bytes beyond it belong to
// other locks. On false nothing was reserved, and LockRecord falls back to a single byte.
bool TCairnDataFileLocks::ReserveAppendSlots(int32_t RecordNumber) {
  const int64_t most = static_cast<int64_t>(Engine().MaximumNumRecords());
  const int32_t last = static_cast<int32_t>(
      std::min<int64_t>(most, static_cast<int64_t>(RecordNumber) + AppendSlotRun - 1));
  // Record N is the byte just below record N - 1: the run's bytes start at its last record.
  if (!FDataFile.LockRegion(true, static_cast<int64_t>(last) - RecordNumber + 1,
                            RecordLockOffset(Engine(), last)))
    return false;
  FReservedSlots.emplace(RecordNumber, last);
  return true;
}

bool TCairnDataFileLocks::InReservedSlots(int32_t RecordNumber) const {
  if (FReservedSlots.empty()) return false;
  // The run reserved last holds the appends that follow it.
  const auto& [first, last] = *std::prev(FReservedSlots.end());
  if (RecordNumber >= first) return RecordNumber <= last;
  // For an earlier number, only the last run starting at or before it can contain it.
  auto run = FReservedSlots.upper_bound(RecordNumber);
  if (run == FReservedSlots.begin()) return false;
  --run;
  return RecordNumber <= run->second;
}

// A run was taken as one lock and is released as one, with the same length and offset. The books
// are emptied even when the file refuses, and the result reports the refusal.
bool TCairnDataFileLocks::ReleaseReservedSlots() {
  bool released = true;
  for (const auto& [first, last] : FReservedSlots) {
    if (!FDataFile.LockRegion(false, static_cast<int64_t>(last) - first + 1,
                              RecordLockOffset(Engine(), last)))
      released = false;
    // A record locked again after its append and still held keeps its own byte.
    for (auto held = FRecordLocks.LowerBound(first); held != FRecordLocks.end() && *held <= last;
         ++held)
      if (!FDataFile.LockRegion(true, 1, RecordLockOffset(Engine(), *held))) released = false;
  }
  FReservedSlots.clear();
  return released;
}

// The result says whether the read lock's change detection found changes, not whether the lock was
// granted; failure raises CAIRN_RECLOCKFAILED. Under a table lock the record is already covered,
// so nothing is locked or listed. A record this manager already holds raises too, unless only the
// transaction still holds it.
bool TCairnDataFileLocks::LockRecord(int32_t RecordNumber, bool AppendedAtEnd) {
  if (FTableLock || FTransactionTableLock) return false;
  // Numbers past the record range would lock semaphore bytes.
  if (RecordNumber <= 0 || static_cast<uint32_t>(RecordNumber) > Engine().MaximumNumRecords() ||
      CheckForRecordLock(RecordNumber))
    RaiseTableError(CAIRN_RECLOCKFAILED);
  bool changed = false;
  const bool heldForTransaction = CheckForTransactionRecordLock(RecordNumber);
  // The file is left alone when the byte is already ours, through the transaction or a reserved
  // run. ReserveAppendSlots stands last because it takes a lock: it may run only when an append in
  // a transaction has no slot yet.
  if (!heldForTransaction && !IsRemote() && !InReservedSlots(RecordNumber) &&
      !(AppendedAtEnd && InTransaction() && ReserveAppendSlots(RecordNumber))) {
    // Without strict change detection the table's read lock is taken first, so that changes by
    // others are noticed. It is still held when the record lock is granted, and is given up before
    // each pause and before the error.
    const bool viaReadLock = !FSession.FStrictChangeDetection;
    if (viaReadLock) changed = ReadLockTable() || changed;
    const int64_t offset = RecordLockOffset(Engine(), RecordNumber);
    for (uint32_t tries = 1;; ++tries) {
      if (FDataFile.LockRegion(true, 1, offset)) break;
      // The holder may need the table's read lock to finish what it is doing.
      if (viaReadLock) ReadUnlockTable();
      if (tries > FSession.FLockRetries) RaiseTableError(CAIRN_RECLOCKFAILED);
      Pause();
      // The call stands on the left of || so that the read lock is taken again even when changed
      // is already true.
      if (viaReadLock) changed = ReadLockTable() || changed;
    }
  }
  FRecordLocks.Insert(RecordNumber);
  // The lock moves from the transaction's books back to the record's own; the byte in the file
  // stays locked throughout.
  if (heldForTransaction) FTransactionRecordLocks.Erase(RecordNumber);
  return changed;
}

void TCairnDataFileLocks::UnlockRecord(int32_t RecordNumber) {
  // Record locks and a table lock do not coexist: TakeTableLock refuses while records are listed,
  // and LockRecord lists none under a table lock. The loop in UnlockAll relies on this, because a
  // return here leaves FRecordLocks unchanged.
  if (FTableLock || FTransactionTableLock) return;
  if (RecordNumber <= 0 ||
      (!CheckForRecordLock(RecordNumber) && !CheckForTransactionRecordLock(RecordNumber)))
    RaiseTableError(CAIRN_UNLOCKFAILED);
  if (InTransaction()) {
    // Others must not change it before the transaction ends.
    FTransactionRecordLocks.Insert(RecordNumber);
  } else {
    // A byte inside a reserved run is not released alone; it goes back with its run in
    // ReleaseReservedSlots.
    if (!IsRemote() && !InReservedSlots(RecordNumber) &&
        !FDataFile.LockRegion(false, 1, RecordLockOffset(Engine(), RecordNumber)))
      RaiseTableError(CAIRN_UNLOCKFAILED);
    FTransactionRecordLocks.Erase(RecordNumber);
  }
  FRecordLocks.Erase(RecordNumber);
}

// Puts an appended record straight into the transaction's books, with no file call, because its
// byte is already locked as part of a reserved run. False means nothing was changed and the record
// needs the usual locking.
bool TCairnDataFileLocks::KeepAppendedRecordLock(int32_t RecordNumber) {
  if (FTableLock || FTransactionTableLock || IsRemote() || RecordNumber <= 0 ||
      !InReservedSlots(RecordNumber) || CheckForRecordLock(RecordNumber) ||
      CheckForTransactionRecordLock(RecordNumber) || !InTransaction())
    return false;
  FTransactionRecordLocks.Insert(RecordNumber);
  return true;
}

// With false it drops the record and table locks, which inside a transaction only become
// transaction locks. With true it releases what the transaction kept, and is meant for when the
// transaction ends.
void TCairnDataFileLocks::UnlockAll(bool TransactionLocks) {
  if (!TransactionLocks) {
    // From the last: each release then takes nothing from before it.
    while (!FRecordLocks.Empty()) UnlockRecord(FRecordLocks.Last());
    if (FTableLock) UnlockTable();
    return;
  }
  // Every lock goes, even after a refused release, so that none is left behind unnoticed.
  bool refused = !IsRemote() && !ReleaseRecordBytes(FTransactionRecordLocks);
  // Comes after ReleaseRecordBytes, which needs the reserved runs to know which bytes to leave
  // out.
  if (!IsRemote() && !ReleaseReservedSlots()) refused = true;
  const TCairnEngineManager& engine = Engine();
  FTransactionRecordLocks.Clear();
  if (FTransactionTableLock) {
    // One file lock serves both flags, so the bytes stay locked while FTableLock is still set.
    if (!FTableLock && !IsRemote() &&
        !FDataFile.LockRegion(false, TableLockLength(engine), TableLockOffset(engine)))
      refused = true;
    FTransactionTableLock = false;
  }
  if (refused) RaiseTableError(CAIRN_UNLOCKFAILED);
}

// Returns whether the lock was granted and reports detected changes through Changed. It refuses
// while this manager holds any record lock, whose byte lies in the same range. If the transaction
// still holds the table lock, only the flag is set.
bool TCairnDataFileLocks::TakeTableLock(bool Wait, bool& Changed) {
  Changed = false;
  if (FTableLock || !FRecordLocks.Empty() || !FTransactionRecordLocks.Empty()) return false;
  if (!FTransactionTableLock && !IsRemote()) {
    const int64_t length = TableLockLength(Engine());
    const int64_t offset = TableLockOffset(Engine());
    if (!(Wait ? LockWithRetries(length, offset) : FDataFile.LockRegion(true, length, offset)))
      return false;
    // Change detection runs only after a fresh file lock, and only when the table lock manager, if
    // there is one, reports itself unlocked.
    if ((FTableLockManager == nullptr || FTableLockManager->Unlocked()) &&
        FEvents.PerformChangeDetection)
      Changed = FEvents.PerformChangeDetection();
  }
  FTableLock = true;
  return true;
}

// The result reports detected changes; a lock that is not granted after all retries raises
// CAIRN_LOCKED.
bool TCairnDataFileLocks::LockTable() {
  bool changed = false;
  if (!TakeTableLock(true, changed)) RaiseTableError(CAIRN_LOCKED);
  return changed;
}

// Makes a single try without pausing and reports a refusal as false instead of raising.
bool TCairnDataFileLocks::TryLockTable(bool& Changed) {
  return TakeTableLock(false, Changed);
}

// Within a transaction the bytes stay locked and only the flag changes hands, until
// UnlockAll(true) releases them.
void TCairnDataFileLocks::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseTableError(CAIRN_UNLOCKFAILED);
  if (InTransaction()) {
    FTransactionTableLock = true;
  } else {
    if (!IsRemote() &&
        !FDataFile.LockRegion(false, TableLockLength(Engine()), TableLockOffset(Engine())))
      RaiseTableError(CAIRN_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

// Semaphores run from 1 to MaxSemaphore. A number out of range, one already held here, or one that
// stays busy through all retries gives false and no error.
bool TCairnDataFileLocks::LockSemaphore(int32_t Semaphore) {
  if (Semaphore < 1 || Semaphore > MaxSemaphore) return false;
  // This manager's own byte would only be refused after every retry.
  if (SemaphoreIsLocked(Semaphore)) return false;
  if (!IsRemote() && !LockWithRetries(1, SemaphoreLockOffset(Engine(), Semaphore))) return false;
  FSemaphoreLocks.insert(Semaphore);
  return true;
}

// Unlike record and table locks, a semaphore is released at once even in a transaction. If the
// file refuses, it stays listed as held.
bool TCairnDataFileLocks::UnlockSemaphore(int32_t Semaphore) {
  if (Semaphore < 1 || Semaphore > MaxSemaphore || !SemaphoreIsLocked(Semaphore)) return false;
  if (!IsRemote() && !FDataFile.LockRegion(false, 1, SemaphoreLockOffset(Engine(), Semaphore)))
    return false;
  FSemaphoreLocks.erase(Semaphore);
  return true;
}

void TCairnDataFileLocks::UnlockAllSemaphores() {
  while (!FSemaphoreLocks.empty()) {
    const int32_t semaphore = *FSemaphoreLocks.begin();
    // UnlockSemaphore keeps a refused semaphore in the set, so it is removed here; otherwise the
    // loop would meet the same one forever.
    if (!UnlockSemaphore(semaphore)) FSemaphoreLocks.erase(semaphore);
  }
}

}  // namespace cairn
