// Read access and change detection: how a local cursor notices that its table changed since it
// last looked, and the read-lock frame around every local read.
//
// Every header write raises that file's update stamp. The table manager compares the stamps on
// disk with the ones it read last (and drops its caches when they differ); the cursor compares the
// table manager's stamps with the ones it saw at its own last synchronisation, so that a change
// by another cursor of the same session is seen as well.

#include <optional>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn {

bool TCairnCursor::PerformChangeDetection() const {
  if (FExclusive || FMarkedReadOnly || FTableManager == nullptr) return false;
  return FTableManager->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FTableManager->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FTableManager->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

bool TCairnCursor::FilterBitsCurrent() const {
  if (FTableManager == nullptr || IsRemote()) return false;
  if (FExclusive) return true;
  if (FMarkedReadOnly) return false;
  // Inside a transaction no other session writes, and every write of this one moves the stamps
  // in memory, the writing cursor taking those of its own write (another session's write before
  // the transaction shows once its start has read the headers): equal stamps still mean that no
  // one but this cursor wrote since it last looked. So too for a cursor that set change
  // detection aside, as a statement does for its own writes.
  if (FTableManager->InTransaction()) return !PerformChangeDetection();
  return !FNoCursorChangeDetection && !PerformChangeDetection();
}

void TCairnCursor::CheckForChanges() {
  if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
  ForceRefresh();
}

void TCairnCursor::BeginReadAccess() {
  if (FTableManager == nullptr) return;
  if (Session().FStrictChangeDetection)
    ReadLockTable();
  else
    CheckForChanges();
}

bool TCairnCursor::HasActiveCallbackFilter() const {
  // A callback filter's answers cannot be kept: they may change without any write to the table.
  return AnyCallbackFilterActive();
}

void TCairnCursor::ReadLockTable() {
  if (FExclusive || FMarkedReadOnly || FTableManager == nullptr) return;
  // The answer means that a change was detected, not that the lock was granted: a lock that
  // cannot be had raises.
  const bool changed = FTableManager->ReadLockTable();
  if (changed || PerformChangeDetection() || HasActiveCallbackFilter()) ForceRefresh();
}

void TCairnCursor::ReadUnlockTable() {
  if (FExclusive || FMarkedReadOnly || FTableManager == nullptr) return;
  FTableManager->ReadUnlockTable();
}

bool TCairnCursor::ReadLockTableOnly() {
  if (FExclusive || FMarkedReadOnly || FTableManager == nullptr) return false;
  return FTableManager->ReadLockTable();
}

void TCairnCursor::ForceRefresh() {
  // The rebuild reads, and a cache miss takes the table read lock (after a rollback every cache
  // is empty). Inside a read operation, or with the lock already held, its holder gives it back;
  // called on its own, the refresh is the operation and releases what its misses took, or the
  // lock would stay with this session and hold off every other session's writes.
  std::optional<TCairnReadAccess> access;
  if (!FReadAccessTaken && !TableReadLocked()) access.emplace(*this, false);
  SynchLastUpdateStamps();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
  if (access) access->Release();
}

bool TCairnCursor::TableReadLocked() const {
  const TCairnTableLockManager* locks =
      FTableManager != nullptr ? FTableManager->TableLockManager() : nullptr;
  return locks != nullptr && locks->InLockState(lsReadLocked);
}

void TCairnCursor::Refresh() {
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_REFRESH, rrRepeatable, [&](TCairnRequestBuilder& R) { PackPosition(R); },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    return;
  }
  ReadLockTable();
  ReadUnlockTable();
}

void TCairnCursor::PackPosition(TCairnRequestBuilder& Request) const {
  // The server first re-synchronises its cursor with the position the client believes in.
  Request.PackInt32(FRemoteID);
  Request.Pack(BookmarkBuffer());
  Request.PackBoolean(FBOF);
  Request.PackBoolean(FEOF);
}

// ---- The read frame

TCairnReadAccess::TCairnReadAccess(TCairnCursor& ACursor, bool CheckChanges)
    : FCursor(ACursor), FOuterAccess(ACursor.FReadAccessTaken) {
  FCursor.FStepJudgedNumber = 0;
  try {
    if (CheckChanges) FCursor.BeginReadAccess();
  } catch (...) {
    // A refresh that failed after the lock was taken must not keep the lock.
    Release();
    throw;
  }
  FCursor.FReadAccessTaken = true;
}

TCairnReadAccess::~TCairnReadAccess() {
  try {
    Release();
  } catch (...) {
    // The operation's own outcome is what the caller sees; a refused release surfaces at the
    // next lock call on the table.
  }
}

void TCairnReadAccess::Release() {
  if (FReleased) return;
  FReleased = true;
  FCursor.FReadAccessTaken = FOuterAccess;
  FCursor.ReadUnlockTable();
}

}  // namespace cairn
