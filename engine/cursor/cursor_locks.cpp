// Cursor locks: record locks, the whole-table lock, the table write lock around every write and
// the table's application semaphores. The lock primitives, their retries and errors are the table
// manager's; the cursor adds the short cuts of exclusive and read-only tables, the record-lock
// triggers and the rebuilding of its own state when taking a lock shows that the table changed.

#include "engine/cursor/cursor.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn {

bool TCairnCursor::TakesNoLocks() const {
  return FExclusive || FMarkedReadOnly;
}

void TCairnCursor::RefreshAfterLock(bool ChangesDetected) {
  if (ChangesDetected || PerformChangeDetection()) ForceRefresh();
}

void TCairnCursor::RecordLockTrigger(uint8_t TriggerType, int32_t RecordNumber) {
  if (FSuppressTriggers || IsRemote()) return;
  FTableManager->Engine().Events().RecordLockTrigger(TriggerType, &Session(), &FDatabaseManager,
                                                     this, RecordNumber);
}

void TCairnCursor::LockRecord(int32_t RecordToLock, bool AppendedAtEnd) {
  if (TakesNoLocks() || FTableManager == nullptr) return;
  if (!IsRemote() && RecordToLock == 0) RecordToLock = PhysicalRecordNumber();
  const bool changed = FTableManager->LockRecord(RecordToLock, AppendedAtEnd);
  // A remote cursor only records the lock the server took while it served the request.
  if (IsRemote()) return;
  RecordLockTrigger(RecordLockTaken, RecordToLock);
  RefreshAfterLock(changed);
}

void TCairnCursor::UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall) {
  if (TakesNoLocks() || FTableManager == nullptr) return;
  if (IsRemote()) {
    if (!NoRemoteCall)
      RemoteRequest(REQUEST_UNLOCKRECORD, rrNotRepeatable,
                    [&](TCairnRequestBuilder& R) {
                      PackPosition(R);
                      R.PackInt32(RecordToUnlock);
                    },
                    {});
    FTableManager->UnlockRecord(RecordToUnlock);
    return;
  }
  FTableManager->UnlockRecord(RecordToUnlock);
  RecordLockTrigger(RecordLockReleased, RecordToUnlock);
}

void TCairnCursor::LockTable() {
  if (TakesNoLocks() || FTableManager == nullptr) return;
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_LOCKTABLE, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    FTableManager->LockTable();
    return;
  }
  RefreshAfterLock(FTableManager->LockTable());
}

bool TCairnCursor::TryLockTable() {
  if (TakesNoLocks() || FTableManager == nullptr || IsRemote()) return false;
  bool changed = false;
  if (!FTableManager->TryLockTable(changed)) return false;
  RefreshAfterLock(changed);
  return true;
}

void TCairnCursor::UnlockTable() {
  if (TakesNoLocks() || FTableManager == nullptr) return;
  if (IsRemote())
    RemoteRequest(REQUEST_UNLOCKTABLE, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); }, {});
  FTableManager->UnlockTable();
}

void TCairnCursor::WriteLockTable() {
  if (TakesNoLocks() || FTableManager == nullptr || IsRemote()) return;
  // The write then works on current data.
  RefreshAfterLock(FTableManager->WriteLockTable());
}

void TCairnCursor::WriteUnlockTable() {
  if (TakesNoLocks() || FTableManager == nullptr || IsRemote()) return;
  FTableManager->WriteUnlockTable();
}

bool TCairnCursor::LockSemaphore(int32_t SemaphoreToLock) {
  // Semaphores are asked of the table even on an exclusive cursor: they coordinate
  // applications, not access to records.
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_LOCKSEMAPHORE, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackInt32(SemaphoreToLock);
        },
        [&](TCairnReplyReader& R) { result = R.UnpackBoolean(); });
    return result;
  }
  if (FTableManager == nullptr) return false;
  return FTableManager->LockSemaphore(SemaphoreToLock);
}

bool TCairnCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_UNLOCKSEMAPHORE, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackInt32(SemaphoreToUnlock);
        },
        [&](TCairnReplyReader& R) { result = R.UnpackBoolean(); });
    return result;
  }
  if (FTableManager == nullptr) return false;
  return FTableManager->UnlockSemaphore(SemaphoreToUnlock);
}

bool TCairnCursor::RecordIsLocked() const {
  if (FTableManager == nullptr) return false;
  return FTableManager->RecordIsLocked(IsRemote() ? FCurRecordNumber : PhysicalRecordNumber());
}

bool TCairnCursor::TableIsLocked() const {
  return FTableManager != nullptr && FTableManager->TableIsLocked();
}

}  // namespace cairn
