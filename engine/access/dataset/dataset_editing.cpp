// The dataset's editing: edit, insert, append, post, cancel, delete, refresh and the error
// events around them.

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/db_errors.h"

namespace cairn {

namespace {

// UpdateRecord and CheckFieldWrite share this test. Setting a key, filtering and calculating count
// as writing too, because field values go into a buffer then although no record is being edited.
bool IsWriteState(TDataSetState State) {
  switch (State) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Repeats Operation until it succeeds or the error event gives up. The cursor is put back on the
// active record before each try, since a handler may have moved it. Only EDatabaseError reaches
// the event; other exceptions go straight to the caller.
void TDataSet::CheckOperation(const std::function<void()>& Operation,
                              const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      Operation();
      return;
    } catch (EDatabaseError& E) {
      TDataAction Action = daFail;
      if (ErrorEvent) {
        // Refresh reads this depth to tell that it was called from an error event. It must come
        // down even when the handler throws, or a later Refresh during an edit would skip leaving
        // the edit.
        ++FErrorEventDepth;
        try {
          ErrorEvent(*this, E, Action);
        } catch (...) {
          --FErrorEventDepth;
          throw;
        }
        --FErrorEventDepth;
      }
      // Without a handler the action stays daFail and the error passes on unchanged. An action
      // other than daFail or daAbort leads to another try.
      if (Action == daFail) throw;
      if (Action == daAbort) Abort();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // This runs before FModified is read, because listeners to its event can still write values
      // that decide between Post and Cancel.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsWriteState(FState)) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckFieldWrite(const TField* Field) const {
  if (!IsWriteState(FState)) DatabaseError(SNotEditing, this);
  // BindFields numbers calculated and lookup fields -1, so they skip these checks and stay
  // writable in dsCalcFields, where numbered fields are refused.
  if (Field->FieldNo() > 0) {
    if (FState == dsCalcFields) DatabaseError(SNotEditing, this);
    if (Field->ReadOnly() && FState != dsSetKey && FState != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
  }
}

void TDataSet::Edit() {
  // A second call during an edit does nothing, so callers may call Edit before each write.
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // A BeforeEdit handler may have moved or filtered the dataset: the record edited is the one
  // current now, and there must still be one.
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  CheckOperation([this] { InternalEdit(); }, FOnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend(const TBookmark& Origin) {
  // The state changes first so that the new-record handler can already write fields.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A refused new record: back to the record shown before.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    try {
      // An empty Origin means there was no record to return to. If the jump to the bookmark fails,
      // a plain resync replaces it, and the handler's exception is still the one rethrown.
      if (Origin.empty()) {
        Resync({});
      } else {
        InternalGotoBookmark(Origin.data());
        Resync({rmExact});
      }
    } catch (const EDatabaseError&) {
      Resync({});
    }
    throw;
  }
  // Values written by the new-record handler don't count as changes, so CheckBrowseMode cancels an
  // untouched new record instead of posting it.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark Before = GetBookmark();
  // The first unused buffer becomes the new row. With three records and row 1 active, buffer 3
  // moves to slot 1 and the old rows 1 and 2 shift to 2 and 3.
  MoveBuffer(FRecordCount, FActiveRecord);
  uint8_t* Buffer = ActiveBuffer();
  InitRecord(Buffer);
  if (FRecordCount == 0 || Before.empty())
    SetBookmarkFlag(Buffer, bfBOF);
  else
    SetBookmarkData(Buffer, Before.data());
  // In a full window the count stays, and the last row drops out of view.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  FBOF = false;
  FEOF = false;
  InternalInsert();
  EndInsertAppend(Before);
}

void TDataSet::Append() {
  BeginInsertAppend();
  const TBookmark Before = GetBookmark();
  // The window is rebuilt around the new record: it takes slot 0 alone, then GetPriorRecords
  // fetches the rows before it.
  ClearBuffers();
  uint8_t* Buffer = FBuffers[0];
  InitRecord(Buffer);
  SetBookmarkFlag(Buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  FEOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend(Before);
}

void TDataSet::InitRecord(uint8_t* Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::InternalPost() {
  CheckRequiredFields();
}

void TDataSet::Post() {
  // In browse state this raises an error, while dsSetKey passes it and returns quietly below. If
  // the post finally fails, the exception leaves the edit state and the field buffers as they
  // were.
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation([this] { InternalPost(); }, FOnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, FOnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  // From an error event of a post (the record changed under the user): re-read what the post
  // compares against and keep the record being edited, so that a retry posts the user's values.
  if ((FState == dsEdit || FState == dsInsert) && FErrorEventDepth > 0) {
    DoBeforeRefresh();
    InternalRefresh();
    DoAfterRefresh();
    return;
  }
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  // A failed re-read still resyncs the rows before the error passes on, and the after-refresh
  // event is not fired.
  try {
    InternalRefresh();
  } catch (...) {
    Resync({});
    throw;
  }
  Resync({});
  DoAfterRefresh();
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    DatabaseError(SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  // Values match fields by position and surplus ones are ignored. An empty value keeps the field
  // as it is, so three values with the second empty set fields 0 and 2.
  const size_t Count = std::min(Values.size(), static_cast<size_t>(FFields.Count()));
  for (size_t I = 0; I < Count; ++I)
    if (!Values[I].IsEmpty()) FFields[static_cast<int32_t>(I)]->SetValue(Values[I]);
}

void TDataSet::AddRecord(const std::vector<Variant>& Values, bool Append) {
  BeginInsertAppend();
  if (!Append) UpdateCursorPos();
  DisableControls();
  try {
    MoveBuffer(FRecordCount, FActiveRecord);
    uint8_t* Buffer = ActiveBuffer();
    InitRecord(Buffer);
    // The record is stored without Post or CheckOperation, so the post error event is not offered
    // a retry here.
    FState = dsInsert;
    try {
      DoOnNewRecord();
      DoAfterInsert();
      SetFields(Values);
      DoBeforePost();
      InternalAddRecord(Buffer, Append);
    } catch (...) {
      FreeFieldBuffers();
      FState = dsBrowse;
      FModified = false;
      // The swapped arguments undo the move above. That works because FRecordCount, unlike in
      // Insert, was not raised.
      MoveBuffer(FActiveRecord, FRecordCount);
      throw;
    }
    FreeFieldBuffers();
    FState = dsBrowse;
    FModified = false;
    Resync({});
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  DoAfterPost();
}

}  // namespace cairn
