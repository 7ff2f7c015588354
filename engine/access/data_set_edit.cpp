// The dataset's write side and its searches: edit with the record lock, post as a modify or an
// append of the cursor, cancel, delete, refresh, the filter setters, the framework's find
// operations, Locate and Lookup, and the key buffers with the range they put on the cursor.

#include <algorithm>
#include <cstring>

#include "engine/access/data_set.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/storage/errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/engine_exception.h"

namespace cairn {

namespace {

// The cursor's locate takes at most this many fields.
constexpr size_t MaxLocateFields = 128;
// A key buffer starts with a header: byte 0 tells whether the key was modified, and the four bytes
// from here hold the number of key fields, low byte first. Two fields give 02 00 00 00. The record
// image follows at KeyBufferHeaderSize.
constexpr size_t KeyFieldCountOfs = 4;
// Index fields on the record ID and the record hash.
constexpr uint16_t RecordIDFieldNo = 65535;
constexpr uint16_t RecordHashFieldNo = 65534;

}  // namespace

// ---- Edit, post, cancel, delete, refresh ----

void TCairnDataSet::InternalEdit() {
  if (!FHandle) return;
  uint8_t* Buffer = ActiveBuffer();
  // 8708 (changed or deleted meanwhile) and 10258 (locked by another) end the edit here.
  const uint16_t Code = FHandle->GetCurrentRecord(Image(Buffer), true);
  // The old image is taken after the locking read, so it holds the record as just read and not
  // what the dataset had buffered before. It is copied even when Code reports a failure, which is
  // raised afterwards.
  std::copy_n(Buffer, FRecordSize, FOldRecordBuffer.begin());
  if (Code != 0) FHandle->CheckError(Code);
}

void TCairnDataSet::InternalPost() {
  TCairnBaseDataSet::InternalPost();
  if (!FHandle) return;
  if (State() == dsEdit)
    FHandle->ModifyRecord(Image(ActiveBuffer()), true, true, false);
  else
    FHandle->AppendRecord(Image(ActiveBuffer()), true, true, false, false, false);
  // Set only once the cursor has taken the record: an exception from the modify or append leaves
  // the flag as it was.
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TCairnDataSet::Post() {
  TCairnBaseDataSet::Post();
  // While a key is being edited, Post means keeping the key buffer. Cancel takes the same path
  // with false, which brings back the saved buffer.
  if (State() == dsSetKey) LeaveKeyState(true);
}

void TCairnDataSet::Cancel() {
  TCairnBaseDataSet::Cancel();
  if (State() == dsSetKey) LeaveKeyState(false);
}

// Keeps the image of the record about to go, before the base class does its part of the delete.
void TCairnDataSet::DoBeforeDelete() {
  if (uint8_t* Buffer = ActiveBuffer(); Buffer && !FOldRecordBuffer.empty())
    std::copy_n(Buffer, FRecordSize, FOldRecordBuffer.begin());
  TCairnBaseDataSet::DoBeforeDelete();
}

// Prepares the buffer of a new record. With FCopyOnAppend it is filled from the record the cursor
// stands on, and the old image is either that same copy or a cleared record.
void TCairnDataSet::DoOnNewRecord() {
  if (FHandle && !FOldRecordBuffer.empty()) {
    uint8_t* Buffer = ActiveBuffer();
    bool Copied = false;
    if (FCopyOnAppend && Buffer) {
      UpdateCursorPos();
      // An appended record stands after the last one: that is the record copied.
      if (GetBookmarkFlag(Buffer) == bfEOF) {
        // The end lies behind the last record, so one step back lands on it. The cursor has then
        // moved without the dataset, which CursorPosChanged makes known.
        FHandle->SetToEnd();
        FHandle->GetPriorRecord({});
        CursorPosChanged();
      }
      // The flag is read before the buffer is filled and put back afterwards, so the new record
      // keeps its place as an insert or an append.
      const TBookmarkFlag Flag = GetBookmarkFlag(Buffer);
      Copied = FHandle->CloneCurrentRecord(Image(Buffer)) == 0;
      // With no record to copy, as in an empty table, the buffer gets the cursor's initial values
      // instead.
      if (!Copied) FHandle->InitRecord(Image(Buffer));
      SetBookmarkFlag(Buffer, Flag);
    }
    if (Copied)
      std::copy_n(Buffer, FRecordSize, FOldRecordBuffer.begin());
    else
      FHandle->ClearRecord(Image(FOldRecordBuffer.data()));
  }
  TCairnBaseDataSet::DoOnNewRecord();
}

void TCairnDataSet::InternalRefresh() {
  if (!FHandle) return;
  if (FCachingUpdates) {
    // Pending cached changes go: the cache starts again from the table's own cursor (the
    // cursor refuses to refill a copy that still holds changes, so the copy is made anew).
    FCachedUpdatesModified = false;
    if (FCachedHandle) {
      FCachedHandle->Refresh();
      // FHandle still points to the copy that is about to be freed. Clearing it first means that a
      // failure in the next steps leaves a null handle, which the methods here test for, and not a
      // dangling one.
      FHandle = nullptr;
      ForgetValueSlots();
      FCachedHandle->FreeCachedUpdates();
      FHandle = FCachedHandle->GetCachedUpdatesCursor();
    } else {
      FHandle->Refresh();
    }
    CursorPosChanged();
    UpdateCursorPos();
    return;
  }
  FHandle->Refresh();
}

void TCairnDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  if (State == dsOldValue) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
  TCairnBaseDataSet::SetStateFieldValue(State, Field, Value);
}

// ---- Filters ----

void TCairnDataSet::SetFiltered(bool Value) {
  // On a closed dataset the setting is only stored. On an open one the cursor's filters follow a
  // real change, but the dataset goes to the first record even when the value stays the same.
  if (!Active()) {
    TCairnBaseDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    TCairnBaseDataSet::SetFiltered(Value);
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  First();
}

void TCairnDataSet::SetFilterText(std::string_view Value) {
  const bool Live = Active() && Filtered();
  if (Live) {
    CheckBrowseMode();
    if (Value != Filter()) {
      // The new expression goes to the cursor before the base class stores the text, so if it is
      // refused with an exception, the dataset keeps its former text.
      ReplaceFilter(FExprFilter, AddExpressionFilter(Value, FilterOptions()));
      FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  TCairnBaseDataSet::SetFilterText(Value);
  if (Live) First();
}

void TCairnDataSet::SetFilterOptions(TFilterOptions Value) {
  const bool Live = Active() && Filtered();
  if (Live) {
    CheckBrowseMode();
    if (Value != FilterOptions()) {
      // The stored options are still the old ones here, so the new ones are passed on directly
      // together with the current text.
      ReplaceFilter(FExprFilter, AddExpressionFilter(Filter(), Value));
      FFilterExecutionTime = FHandle->FilterExecutionTime();
    }
  }
  TCairnBaseDataSet::SetFilterOptions(Value);
  if (Live) First();
}

void TCairnDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (!Active() || !Filtered()) {
    TCairnBaseDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  CheckBrowseMode();
  // Unlike the text, the handler is stored first: AddCallbackFilter gets no argument and must find
  // the new handler already in place.
  TCairnBaseDataSet::SetOnFilterRecord(std::move(Value));
  ReplaceFilter(FFuncFilter, AddCallbackFilter());
  FFilterExecutionTime = FHandle->FilterExecutionTime();
  First();
}

void TCairnDataSet::SetInternalFiltered(bool Value) {
  if (Active()) CheckBrowseMode();
  if (Value == FInternalFiltered) return;
  FInternalFiltered = Value;
  // When the dataset is filtered anyway, the cursor's filters already act, so only the flag
  // changes.
  if (!Active() || !FHandle || Filtered()) return;
  if (Value)
    ActivateFilters();
  else
    DeactivateFilters();
}

void TCairnDataSet::SaveAndClearFilters() {
  FSavedFilters = {Filtered(),  FInternalFiltered,   Filter(), FilterOptions(), FExprFilter,
                   FFuncFilter, FFilterExecutionTime};
  // These numbers belong to filters of the table's cursor. They are zeroed so that a filter set
  // while caching does not replace one of those, and RestoreFilters brings them back.
  FExprFilter = 0;
  FFuncFilter = 0;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  // Only the framework's view: the cursor keeps its filters for the return.
  TCairnBaseDataSet::SetFiltered(false);
  TCairnBaseDataSet::SetFilterText("");
  TCairnBaseDataSet::SetFilterOptions({});
  StashKeyBuffers();
}

void TCairnDataSet::RestoreFilters() {
  FExprFilter = FSavedFilters.ExprFilter;
  FFuncFilter = FSavedFilters.FuncFilter;
  FInternalFiltered = FSavedFilters.InternalFiltered;
  FFilterExecutionTime = FSavedFilters.ExecutionTime;
  TCairnBaseDataSet::SetFilterText(FSavedFilters.Text);
  TCairnBaseDataSet::SetFilterOptions(FSavedFilters.Options);
  TCairnBaseDataSet::SetFiltered(FSavedFilters.Filtered);
  UnstashKeyBuffers();
  ApplyCursorRange();
}

// The order matters: once both filter switches are off, the setters after them find the dataset
// unfiltered and only store their empty values, without touching the cursor or moving to the first
// record again.
void TCairnDataSet::ClearAllFilters() {
  SetFiltered(false);
  SetInternalFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilterText("");
  SetFilterOptions({});
  ResetCursorRange();
}

// ---- Find, Locate, Lookup ----

bool TCairnDataSet::ResyncOnCursor() {
  try {
    Resync({rmExact, rmCenter});
  } catch (const ECairnEngineError& E) {
    // Only the lack of a current record counts as "not found". Other engine errors go on to the
    // caller.
    if (E.ErrorCode() != CAIRN_NOCURRREC) throw;
    return false;
  }
  return true;
}

bool TCairnDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  // The cursor is first placed on the active record, where a search without Restart begins, and
  // then declared moved, since the steps below take it elsewhere.
  CursorPosChanged();
  if (!FHandle) return false;
  // The filter text and callback judge the search even while the dataset shows every record.
  const bool Internal = !Filtered();
  if (Internal) SetInternalFiltered(true);
  uint16_t Code = 0;
  try {
    if (GoForward) {
      // From before the first record, the next one is the first that passes the filters. Without
      // Restart the search goes on from the active record.
      if (Restart) FHandle->SetToBegin();
      Code = FHandle->GetNextRecord({});
    } else {
      if (Restart) FHandle->SetToEnd();
      Code = FHandle->GetPriorRecord({});
    }
    if (Code == 0) SetFound(ResyncOnCursor());
  } catch (...) {
    if (Internal) SetInternalFiltered(false);
    throw;
  }
  if (Internal) SetInternalFiltered(false);
  if (Found()) DoAfterScroll();
  return Found();
}

// Searches through the fields themselves: in the temporary dsFilter state their values are written
// to the temp buffer, which serves the cursor as the search record and receives the record found.
// The checks come before the state changes, so their errors need no restoring.
bool TCairnDataSet::LocateRecord(std::string_view KeyFields, const Variant& KeyValues,
                                 TLocateOptions Options, bool) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> Fields;
  GetFieldList(Fields, KeyFields);
  if (Fields.empty()) DatabaseError(SNoFieldsForLocate, this);
  if (Fields.size() > MaxLocateFields) DatabaseError(STooManyLocateFields, this);
  for (const TField* F : Fields)
    if (F->IsBlob()) DatabaseErrorFmt(SBlobNotAllowed, {F->FieldName()}, this);
  const Variant Keys = LocateKeyValues(Fields, KeyFields, KeyValues);
  if (!FHandle) return false;
  uint8_t* Buffer = TempBuffer();
  const bool Partial = Options.Contains(loPartialKey);
  const TDataSetState Saved = SetTempState(dsFilter);
  uint8_t* SavedBuffer = FilterBuffer();
  SetFilterBuffer(Buffer);
  const bool SavedTrimming = FHandle->SuppressFieldTrimming();
  bool Found = false;
  try {
    if (Partial) FHandle->SetSuppressFieldTrimming(true);
    FHandle->ClearRecord(Image(Buffer));
    std::array<uint16_t, MaxLocateFields> Numbers{};
    for (size_t I = 0; I < Fields.size(); ++I) {
      TField* F = Fields[I];
      // For a single field KeyValues is the value itself. For several fields it is an array
      // indexed in the order of KeyFields.
      const Variant& Value = Fields.size() > 1 ? Keys[static_cast<int32_t>(I)] : Keys;
      if (Value.IsClear())
        F->Clear();
      else if (F->DataType() == ftLargeint)
        F->SetAsLargeInt(Value.AsInt64());
      else if (F->DataType() == ftString || F->DataType() == ftFixedChar)
        F->SetAsString(Value.AsString());
      else
        F->SetValue(Value);
      // A field without a definition in the engine has no number to search by, so it is refused.
      const TCairnFieldDefinition* Definition = EngineField(F);
      if (!Definition) DatabaseErrorFmt(SFieldNotFound, {F->FieldName()}, this);
      Numbers[I] = static_cast<uint16_t>(Definition->FieldNum);
    }
    // Only the last field can match in part, and only when it is a string: "Smi" gives a length of
    // 3. Zero stands for a comparison of whole values.
    uint16_t PartialLength = 0;
    if (Partial &&
        (Fields.back()->DataType() == ftString || Fields.back()->DataType() == ftFixedChar))
      PartialLength = static_cast<uint16_t>(Fields.back()->AsString().size());
    Found = FHandle->Locate(static_cast<int32_t>(Fields.size()),
                            std::span<const uint16_t>(Numbers.data(), Fields.size()), Image(Buffer),
                            Options.Contains(loCaseInsensitive), PartialLength, Image(Buffer));
  } catch (...) {
    FHandle->SetSuppressFieldTrimming(SavedTrimming);
    SetFilterBuffer(SavedBuffer);
    RestoreState(Saved);
    throw;
  }
  FHandle->SetSuppressFieldTrimming(SavedTrimming);
  SetFilterBuffer(SavedBuffer);
  RestoreState(Saved);
  return Found;
}

bool TCairnDataSet::Locate(std::string_view KeyFields, const Variant& KeyValues,
                           TLocateOptions Options) {
  CheckBrowseMode();
  DoBeforeScroll();
  // A failed search leaves the active record alone, though DoBeforeScroll has already run.
  // DoAfterScroll runs only after a successful move.
  if (!LocateRecord(KeyFields, KeyValues, Options, true)) return false;
  if (!ResyncOnCursor()) return false;
  DoAfterScroll();
  return true;
}

// Reads the result from the temp buffer that LocateRecord filled and does not resync, so the
// active record stays. Calculated fields are computed for that buffer first, so that ResultFields
// may name them.
Variant TCairnDataSet::Lookup(std::string_view KeyFields, const Variant& KeyValues,
                              std::string_view ResultFields) {
  if (!LocateRecord(KeyFields, KeyValues, {}, false)) return Null();
  GetCalcFields(TempBuffer());
  return FoundRecordValues(ResultFields);
}

// ---- Key buffers and ranges ----

int32_t TCairnDataSet::KeyBufferFieldCount(const std::vector<uint8_t>& Buffer) {
  return GetI32LE({Buffer.data(), Buffer.size()}, KeyFieldCountOfs);
}

// There is one saved set, so a second stash without an unstash between them would overwrite the
// first with zeros.
void TCairnDataSet::StashKeyBuffers() {
  EnsureKeyBuffers();
  for (size_t I = 0; I < FKeyBuffers.size(); ++I) {
    FSaveKeyBuffers[I] = FKeyBuffers[I];
    std::fill(FKeyBuffers[I].begin(), FKeyBuffers[I].end(), 0);
  }
}

void TCairnDataSet::UnstashKeyBuffers() {
  EnsureKeyBuffers();
  for (size_t I = 0; I < FKeyBuffers.size(); ++I) FKeyBuffers[I] = FSaveKeyBuffers[I];
  // The pair that records the cursor's present range is blanked, so a restored range differs from
  // it and ApplyCursorRange sets it again. With no range both pairs are zero and nothing is set.
  for (int32_t I : {kiCurRangeStart, kiCurRangeEnd})
    std::fill(FKeyBuffers[I].begin(), FKeyBuffers[I].end(), 0);
}

// Compares the wanted range with the one last put on the cursor and returns true only if it had to
// set a new one. The caller can tell from this whether the visible records may have changed.
bool TCairnDataSet::ApplyCursorRange() {
  if (!FHandle || (FKeyBuffers[kiRangeStart] == FKeyBuffers[kiCurRangeStart] &&
                   FKeyBuffers[kiRangeEnd] == FKeyBuffers[kiCurRangeEnd]))
    return false;
  auto KeyOf = [this](const std::vector<uint8_t>& Bound) {
    std::vector<uint8_t> Key;
    // A bound that was never filled in gives an empty key instead of a key made of blank fields.
    if (!KeyModified(Bound)) return Key;
    Key.assign(CursorKeyBufferSize, 0);
    FHandle->GetKeyValues({Bound.data() + KeyBufferHeaderSize, FRecordSize}, Key);
    return Key;
  };
  const std::vector<uint8_t> Start = KeyOf(FKeyBuffers[kiRangeStart]);
  const std::vector<uint8_t> End = KeyOf(FKeyBuffers[kiRangeEnd]);
  FHandle->SetRange(true, Start, KeyBufferFieldCount(FKeyBuffers[kiRangeStart]), End,
                    KeyBufferFieldCount(FKeyBuffers[kiRangeEnd]));
  // Recorded only after SetRange has succeeded, so after an exception the pairs still differ and
  // the next call tries again.
  FKeyBuffers[kiCurRangeStart] = FKeyBuffers[kiRangeStart];
  FKeyBuffers[kiCurRangeEnd] = FKeyBuffers[kiRangeEnd];
  return true;
}

void TCairnDataSet::EnterKeyState(int32_t Index, bool Clear) {
  CheckBrowseMode();
  std::vector<uint8_t>& Buffer = KeyBufferAt(Index);
  // Points into the vector's own storage, so the buffer must not be resized while the key is
  // edited. The copy in kiSave is made before clearing, so that Cancel can restore the former key.
  FKeyBuffer = Buffer.data();
  FKeyBuffers[kiSave] = Buffer;
  if (Clear) ClearKeyBuffer(Buffer);
  SetState(dsSetKey);
  SetModified(KeyModified(Buffer));
  DataEvent(deDataSetChange, 0);
}

void TCairnDataSet::LeaveKeyState(bool Commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (FKeyBuffer) {
    if (Commit)
      FKeyBuffer[0] = Modified() ? 1 : 0;
    else
      std::copy(FKeyBuffers[kiSave].begin(), FKeyBuffers[kiSave].end(), FKeyBuffer);
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TCairnDataSet::CheckKeyState() const {
  if (State() != dsSetKey) DatabaseError(SNotEditing, this);
}

// Fills a key buffer in one go, without the events of EnterKeyState. The buffer is cleared before
// Write runs, so its old content is lost even if Write throws. State and FKeyBuffer are restored
// either way.
void TCairnDataSet::WriteKeyBuffer(int32_t Index,
                                   const std::function<void(std::vector<uint8_t>&)>& Write) {
  const TDataSetState Saved = SetTempState(dsSetKey);
  uint8_t* SavedKey = FKeyBuffer;
  try {
    std::vector<uint8_t>& Buffer = ClearKeyBuffer(KeyBufferAt(Index));
    FKeyBuffer = Buffer.data();
    Write(Buffer);
  } catch (...) {
    FKeyBuffer = SavedKey;
    RestoreState(Saved);
    throw;
  }
  FKeyBuffer = SavedKey;
  RestoreState(Saved);
}

void TCairnDataSet::AssignKeyValues(int32_t Index, const std::vector<Variant>& Values) {
  if (FIndexFieldCount == 0) DatabaseError(SNoIndexFields, this);
  WriteKeyBuffer(Index, [&](std::vector<uint8_t>& Buffer) {
    for (size_t I = 0; I < Values.size(); ++I) {
      // More values than the index has fields end in the index error of IndexFields.
      TField* F = IndexFields(static_cast<int32_t>(I));
      if (F->DataType() == ftLargeint && Values[I].IsOrdinal())
        F->SetAsLargeInt(Values[I].AsInt64());
      else
        F->SetValue(Values[I]);
    }
    // Fewer values than index fields are allowed: two values on a three-field index store a count
    // of 2, a key on the leading two fields.
    PutI32LE({Buffer.data(), Buffer.size()}, KeyFieldCountOfs, static_cast<int32_t>(Values.size()));
    Buffer[0] = Modified() ? 1 : 0;
  });
}

void TCairnDataSet::SetMasterRange(const std::vector<TField*>& MasterFields) {
  WriteKeyBuffer(kiRangeStart, [&](std::vector<uint8_t>& Buffer) {
    // Marked as modified outright, so that ApplyCursorRange builds a key from this bound even if
    // the master's fields are empty.
    Buffer[0] = 1;
    for (size_t I = 0; I < MasterFields.size(); ++I)
      IndexFields(static_cast<int32_t>(I))->Assign(*MasterFields[I]);
    PutI32LE({Buffer.data(), Buffer.size()}, KeyFieldCountOfs,
             static_cast<int32_t>(MasterFields.size()));
  });
  // Equal bounds select the records whose leading index fields match the master. The cursor
  // changes only when ApplyCursorRange runs.
  FKeyBuffers[kiRangeEnd] = FKeyBuffers[kiRangeStart];
}

TField* TCairnDataSet::IndexFields(int32_t Index) {
  if (Index < 0 || Index >= FIndexFieldCount) DatabaseError(SFieldIndexError, this);
  const uint16_t No = FIndexFieldMap[static_cast<size_t>(Index)];
  if (TField* Field = FieldByNumber(No)) return Field;
  // From here on the name serves only the error message: the index uses a field that the dataset
  // does not offer.
  std::string Name;
  if (No == RecordIDFieldNo)
    Name = "RecordID";
  else if (No == RecordHashFieldNo)
    Name = "RecordHash";
  else if (const TCairnFieldDefinition* Definition =
               FHandle && No >= 1 && No <= FHandle->FieldCount()
                   ? FHandle->GetFieldDefinitionByPos(No)
                   : nullptr)
    Name = Definition->FieldName;  // a hidden field has no definition of the dataset
  DatabaseErrorFmt(SIndexFieldAccess, {Name}, this);
}

void TCairnDataSet::SetIndexFields(int32_t Index, TField* Value) {
  IndexFields(Index)->Assign(*Value);
}

int32_t TCairnDataSet::KeyFieldCount() {
  CheckKeyState();
  return GetI32LE({FKeyBuffer, KeyBufferHeaderSize}, KeyFieldCountOfs);
}

// Changes the header of the key being edited, so Cancel also brings the former count back.
void TCairnDataSet::SetKeyFieldCount(int32_t Value) {
  CheckKeyState();
  PutI32LE({FKeyBuffer, KeyBufferHeaderSize}, KeyFieldCountOfs, Value);
}

}  // namespace cairn
