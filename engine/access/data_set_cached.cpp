// Cached updates: the dataset edits the cursor's private copy of its visible records and later
// hands the copy's changes to the table's own cursor, which writes them in one transaction.

#include <exception>

#include "engine/access/data_set.h"
#include "engine/access/record_data_set.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

uint8_t CacheResponseOf(TUpdateAction Action) {
  switch (Action) {
    case uaAbort:
      return CacheResponseAbort;
    case uaRetry:
      return CacheResponseRetry;
    case uaSkip:
    case uaApplied:  // the handler wrote the record itself: go on with the next
      return CacheResponseSkip;
    default:
      return CacheResponseFail;
  }
}

}  // namespace

void TCairnDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  FCachedHandle = FHandle;
  bool Saved = false;
  try {
    FHandle = FCachedHandle->GetCachedUpdatesCursor();
    ForgetValueSlots();
    FCachingUpdates = true;
    FCachedUpdatesModified = false;
    // The copy holds only the records the filters and range let through: they would act twice.
    SaveAndClearFilters();
    Saved = true;
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  } catch (...) {
    if (Saved) RestoreFilters();
    FHandle = FCachedHandle;
    ForgetValueSlots();
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    FCachedUpdatesModified = false;
    CursorPosChanged();
    throw;
  }
}

void TCairnDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  if (FOnCachedUpdateError)
    FCachedHandle->SetOnCacheError(
        [this](int32_t RecordNumber, uint16_t, std::span<uint8_t> RecordBuffer,
               std::span<uint8_t> OldRecordBuffer, const std::exception& E, uint8_t OperationType,
               bool Retrying, uint8_t& Response) {
          CachedUpdateError(RecordNumber, RecordBuffer, OldRecordBuffer, E, OperationType, Retrying,
                            Response);
        });
  {
    TScopeExit ClearHandler([this] { FCachedHandle->SetOnCacheError(nullptr); });
    try {
      FHandle->ApplyCachedUpdatesToCursor(*FCachedHandle);
    } catch (...) {
      // Nothing reached the table and the copy keeps every change: caching goes on.
      CursorPosChanged();
      try {
        Resync({});
      } catch (...) {
      }
      throw;
    }
  }
  CancelCachedUpdates();
}

void TCairnDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  ClearAllFilters();
  TCairnCursor* Own = FCachedHandle;
  LeaveCachedUpdates();
  // The copy goes with its changes, so that the next begin starts from the table.
  Own->FreeCachedUpdates();
  RestoreFilters();
  FHandle->Refresh();
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TCairnDataSet::CachedUpdateError(int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                      std::span<uint8_t> OldRecordBuffer, const std::exception& E,
                                      uint8_t OperationType, bool Retrying, uint8_t& Response) {
  TUpdateAction Action = uaFail;
  if (FOnCachedUpdateError) {
    // A wrapper of an earlier cursor (the dataset was opened again) is not reused.
    if (!FCachedRecord || FCachedRecord->RecordDataSet().Handle() != FCachedHandle)
      FCachedRecord = std::make_unique<TCairnRecordWrapper>();
    if (!Retrying) {
      if (FCachedHandle->BlobFieldCount() > 0) FCachedHandle->CreateBlobCopies(OldRecordBuffer);
      // The buffers are the table cursor's layout: the record is read through that cursor.
      FCachedRecord->BindRecord(FCachedHandle, RecordNumber, false, RecordBuffer.data(),
                                OldRecordBuffer.data());
    }
    if (!FCachedRecord->InRecordEdit()) FCachedRecord->BeginRecordEdit();
    // The buffers live only for this call: the edit ends here, its values already in them.
    TScopeExit EndEdit([this] {
      try {
        FCachedRecord->EndRecordEdit();
      } catch (...) {
      }
    });
    FOnCachedUpdateError(*this, *FCachedRecord, E, static_cast<TUpdateType>(OperationType), Action);
  }
  Response = CacheResponseOf(Action);
}

}  // namespace cairn
