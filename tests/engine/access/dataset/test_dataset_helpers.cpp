/*
 * Implements an in-memory dataset and the helpers that fill its tables, log events and capture
 * errors. Rebuild collects into FVisible the ids of the rows that pass the master range and the
 * filter; GetRecord moves FCursor along that list and copies a row's image, version and id into a
 * buffer. Field writes stay in the buffer until InternalPost copies it into the shared table.
 * Because FVisible holds ids, rows deleted through another dataset can be recognised and skipped.
 * A change to the rows, the range or the filter shows only after Rebuild.
 */
#include "test_dataset_helpers.h"

#include <algorithm>
#include <cstring>

#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/support/byte_order.h"

namespace cairn::test {

// ---- TTestTable ----

void TTestTable::AddColumn(std::string_view Name, TFieldType Type, int32_t Size, bool Required,
                           bool InternalCalc) {
  TColumn C;
  C.Name = Name;
  C.Type = Type;
  C.Size = Size;
  C.Required = Required;
  C.InternalCalc = InternalCalc;
  // The column starts where the record ended so far, and the extra 1 is its has-value byte. A
  // string of size 30 followed by a boolean gives offset 0 with 31 value bytes, then offset 32
  // with 2, and a RecordSize of 35.
  C.Offset = RecordSize;
  C.DataSize = IsBlobFieldType(Type) ? 4 + TestBlobCapacity : NativeFieldSize(Type, Size);
  RecordSize += 1 + C.DataSize;
  Columns.push_back(C);
  // Rows already stored grow by zero bytes, so the new column reads as null in them. Add columns
  // before opening a dataset, as InternalOpen sizes its buffers from RecordSize once.
  for (TRow& Row : Rows) Row.Image.resize(static_cast<size_t>(RecordSize));
}

int32_t TTestTable::ColumnIndex(std::string_view Name) const {
  for (size_t I = 0; I < Columns.size(); ++I)
    if (SameName(Columns[I].Name, Name)) return static_cast<int32_t>(I);
  return -1;
}

// An index holds only until Rows is next inserted into or erased from, so callers keep the id and
// look it up again.
int32_t TTestTable::IndexOfId(int32_t Id) const {
  for (size_t I = 0; I < Rows.size(); ++I)
    if (Rows[I].Id == Id) return static_cast<int32_t>(I);
  return -1;
}

// ---- TTestDataSet ----

TTestDataSet::TTestDataSet(std::shared_ptr<TTestTable> Table, std::string_view Name)
    : FTable(std::move(Table)) {
  SetName(Name);
  FMasterLink.SetOnMasterChange([this] { MasterChanged(); });
  FMasterLink.SetOnMasterDisable([this] { MasterDisabled(); });
}

// Closing has to happen here: once the base destructors run, virtual calls no longer reach the
// InternalClose of this class.
TTestDataSet::~TTestDataSet() {
  CloseOnDestroy();
}

namespace {

// The version takes bytes 4 to 7 of the info area, after the flag and the spare bytes.
uint32_t GetVersion(const uint8_t* Info) {
  return GetU32LE(std::span(Info + 4, 4), 0);
}
void PutVersion(uint8_t* Info, uint32_t Version) {
  PutU32LE(std::span(Info + 4, 4), 0, Version);
}

}  // namespace

void TTestDataSet::InternalOpen() {
  Note("InternalOpen");
  FOpen = true;
  OpenFields();
  // The info area: the flag, 3 spare bytes and the row's version.
  LayOutRecordBuffers(FTable->RecordSize, 8);
  // Both buffers are full record buffers, not just row images, and must be sized before Rebuild,
  // which may run the filter on FJudgeBuffer.
  FOldRecord.assign(static_cast<size_t>(FRecBufSize), 0);
  FJudgeBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
  // The range comes before Rebuild because InRange reads it.
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) TakeMasterRange();
  Rebuild();
  // -1 stands before the first row, so the first gmNext lands on index 0.
  FCursor = -1;
}

void TTestDataSet::InternalClose() {
  Note("InternalClose");
  CloseFields();
  FOpen = false;
  FVisible.clear();
  // Without this a reopened dataset with no active master would still be limited to the old range.
  FRanged = false;
}

void TTestDataSet::InternalInitFieldDefs() {
  FieldDefs().BeginUpdate();
  FieldDefs().Clear();
  // Definitions follow column order; the field access methods rely on that when they use FieldNo()
  // - 1 as the column index.
  for (const auto& C : FTable->Columns) {
    TFieldDef* Def = FieldDefs().Add(C.Name, C.Type, C.Size, C.Required);
    Def->SetInternalCalcField(C.InternalCalc);
  }
  FieldDefs().EndUpdate();
}

bool TTestDataSet::InRange(const TTestTable::TRow& Row) {
  if (!FRanged) return true;
  std::vector<std::string> Names;
  SplitStringToList(FDetailFields, ";", Names);
  // Unequal numbers of detail names and master values match no row at all.
  if (Names.size() != FRangeValues.size()) return false;
  for (size_t I = 0; I < Names.size(); ++I) {
    const int32_t Col = FTable->ColumnIndex(Names[I]);
    if (Col < 0) return false;
    const auto& C = FTable->Columns[static_cast<size_t>(Col)];
    const std::vector<uint8_t>& Wanted = FRangeValues[I];
    // A null on either side excludes the row, even when both are null.
    if (!Wanted[0] || !Row.Image[static_cast<size_t>(C.Offset)]) return false;
    // Native bytes are compared over the shorter length: a 31-byte master string against a 21-byte
    // detail column compares 21 bytes.
    const size_t Size = std::min<size_t>(Wanted.size() - 1, static_cast<size_t>(C.DataSize));
    if (std::memcmp(Row.Image.data() + C.Offset + 1, Wanted.data() + 1, Size) != 0) return false;
  }
  return true;
}

void TTestDataSet::Rebuild() {
  FVisible.clear();
  const bool Judge = Filtered() && OnFilterRecord();
  for (const auto& Row : FTable->Rows) {
    if (!InRange(Row)) continue;
    if (Judge) {
      // The judge buffer is longer than the image, so clearing it keeps calculated values of the
      // previous row from reaching the filter.
      std::fill(FJudgeBuffer.begin(), FJudgeBuffer.end(), 0);
      std::copy(Row.Image.begin(), Row.Image.end(), FJudgeBuffer.begin());
      if (!RecordFilterAccepts(FJudgeBuffer.data())) continue;
    }
    FVisible.push_back(Row.Id);
  }
}

TGetResult TTestDataSet::GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) {
  const int32_t Count = static_cast<int32_t>(FVisible.size());
  auto Gone = [&](int32_t Pos) {
    return FTable->IndexOfId(FVisible[static_cast<size_t>(Pos)]) < 0;
  };
  switch (GetMode) {
    case gmCurrent:
      // gmCurrent never moves the cursor; a row deleted elsewhere is an error here, whereas the
      // other modes step over it.
      if (FCursor < 0 || FCursor >= Count || Gone(FCursor)) return grError;
      break;
    case gmNext:
      do {
        ++FCursor;
      } while (FCursor < Count && Gone(FCursor));
      if (FCursor >= Count) {
        // Parks the cursor one past the end so that gmPrior finds the last row: with 3 visible
        // rows it rests at 3 and the next step back reads index 2. The -1 in gmPrior mirrors this.
        FCursor = Count;
        return grEOF;
      }
      break;
    case gmPrior:
      do {
        --FCursor;
      } while (FCursor >= 0 && Gone(FCursor));
      if (FCursor < 0) {
        FCursor = -1;
        return grBOF;
      }
      break;
  }
  const int32_t Id = FVisible[static_cast<size_t>(FCursor)];
  const TTestTable::TRow& Row = FTable->Rows[static_cast<size_t>(FTable->IndexOfId(Id))];
  std::copy(Row.Image.begin(), Row.Image.end(), Buffer);
  // The version travels with the image, letting InternalEdit and InternalPost notice that the row
  // has changed since it was read.
  PutVersion(Buffer + FInfoOffset, Row.Version);
  FinishRecord(Buffer, Id);
  return grOK;
}

bool TTestDataSet::GetActiveRecBuf(uint8_t*& Buffer) {
  // Old values are read from the snapshot in FOldRecord by the same field code; before the first
  // open it is empty and there is no record to read.
  if (State() == dsOldValue) {
    Buffer = FOldRecord.empty() ? nullptr : FOldRecord.data();
    return Buffer != nullptr;
  }
  return TDataSet::GetActiveRecBuf(Buffer);
}

bool TTestDataSet::GetFieldData(TField* Field, void* Buffer) {
  uint8_t* Record = nullptr;
  if (!GetActiveRecBuf(Record)) return false;
  const uint8_t* Slot = nullptr;
  size_t Size = static_cast<size_t>(Field->DataSize());
  // Positive numbers are table columns, negative ones live in the calculated area, and zero has no
  // storage here, so it reads as null.
  if (Field->FieldNo() > 0) {
    const auto& C = FTable->Columns[static_cast<size_t>(Field->FieldNo() - 1)];
    Slot = Record + C.Offset;
    Size = std::min(Size, static_cast<size_t>(C.DataSize));
  } else if (Field->FieldNo() < 0) {
    Slot = Record + FCalcOffset + Field->Offset();
  } else {
    return false;
  }
  if (!Slot[0]) return false;
  // A null Buffer only asks whether the field has a value.
  if (Buffer) std::memcpy(Buffer, Slot + 1, Size);
  return true;
}

void TTestDataSet::SetFieldData(TField* Field, const void* Buffer) {
  CheckFieldWrite(Field);
  uint8_t* Record = nullptr;
  if (!GetActiveRecBuf(Record)) return;
  if (Field->FieldNo() < 0) {
    uint8_t* Slot = Record + FCalcOffset + Field->Offset();
    Slot[0] = Buffer ? 1 : 0;
    if (Buffer)
      std::memcpy(Slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    else
      std::memset(Slot + 1, 0, static_cast<size_t>(Field->DataSize()));
  } else if (Field->FieldNo() > 0) {
    // Validation runs before the slot is touched, so an exception raised there leaves the old
    // value in place.
    Field->Validate(Buffer);
    const auto& C = FTable->Columns[static_cast<size_t>(Field->FieldNo() - 1)];
    uint8_t* Slot = Record + C.Offset;
    const size_t Size =
        std::min(static_cast<size_t>(Field->DataSize()), static_cast<size_t>(C.DataSize));
    // As the engine stores it: an empty string is no value.
    bool HasValue = Buffer != nullptr;
    if (HasValue && IsStringFieldType(C.Type) && static_cast<const char*>(Buffer)[0] == 0)
      HasValue = false;
    Slot[0] = HasValue ? 1 : 0;
    // Clears the whole column first, so no bytes of a longer old value remain for InRange to
    // compare.
    std::memset(Slot + 1, 0, static_cast<size_t>(C.DataSize));
    if (HasValue) std::memcpy(Slot + 1, Buffer, Size);
  }
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

std::unique_ptr<TStream> TTestDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead) CheckFieldWrite(Field);
  uint8_t* Record = nullptr;
  // Without a record or a stored column the caller gets an empty stream that is not connected to
  // the dataset.
  if (!GetActiveRecBuf(Record) || Field->FieldNo() <= 0) return std::make_unique<TMemoryStream>();
  uint8_t* Slot = Record + FTable->Columns[static_cast<size_t>(Field->FieldNo() - 1)].Offset;
  std::vector<uint8_t> Bytes;
  // bmWrite starts from nothing; the other modes load the present value. After the has-value byte
  // come 4 length bytes, so the data begins at 5.
  if (Slot[0] && Mode != bmWrite) {
    const size_t Length = std::min<size_t>(GetU32LE(std::span(Slot + 1, 4), 0), TestBlobCapacity);
    Bytes.assign(Slot + 5, Slot + 5 + Length);
  }
  // Written back into the record buffer in place, cut to the capacity.
  return std::make_unique<TBlobValueStream>(
      std::move(Bytes), Mode, [this, Field, Slot](const std::vector<uint8_t>& Value) {
        // Slot points into the buffer that was active when the stream was made, so finish with the
        // stream before moving to another record. A 300-byte value keeps its first 256 bytes, and
        // an empty one becomes null.
        const size_t Length = std::min<size_t>(Value.size(), TestBlobCapacity);
        Slot[0] = Length > 0 ? 1 : 0;
        PutU32LE(std::span(Slot + 1, 4), 0, static_cast<uint32_t>(Length));
        std::memset(Slot + 5, 0, TestBlobCapacity);
        std::memcpy(Slot + 5, Value.data(), Length);
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
      });
}

Variant TTestDataSet::GetAggregateValue(TField* Field) {
  return Aggregate ? Aggregate(*Field) : Null();
}

int32_t TTestDataSet::GetRecordCount() {
  // Rows deleted through another dataset drop out of the count at once, but rows added there count
  // only after a Rebuild.
  return static_cast<int32_t>(std::count_if(
      FVisible.begin(), FVisible.end(), [&](int32_t Id) { return FTable->IndexOfId(Id) >= 0; }));
}

bool TTestDataSet::GetIsIndexField(const TField* Field) {
  return !IndexFieldName.empty() && SameName(Field->FieldName(), IndexFieldName);
}

const TTestTable::TRow* TTestDataSet::CurrentRow() const {
  const int32_t Index = FTable->IndexOfId(BufferId(ActiveBuffer()));
  return Index < 0 ? nullptr : &FTable->Rows[static_cast<size_t>(Index)];
}

void TTestDataSet::InternalEdit() {
  Note("InternalEdit");
  uint8_t* Buffer = ActiveBuffer();
  const TTestTable::TRow* Row = CurrentRow();
  // If the buffer was read at version 1 and another dataset posts, the row is at version 2 and the
  // edit is refused. A deleted row is refused the same way.
  if (!Row || Row->Version != GetVersion(Buffer + FInfoOffset))
    throw EDatabaseError(TestRecordChanged);
  if (FTable->LockedIds.count(Row->Id)) throw EDatabaseError(TestRecordLocked);
  std::copy(Row->Image.begin(), Row->Image.end(), Buffer);
  // Taken after the row is copied in, so old values show the record as it was when the edit began.
  std::copy(Buffer, Buffer + FRecBufSize, FOldRecord.begin());
}

void TTestDataSet::InternalInsert() {
  Note("InternalInsert");
}

void TTestDataSet::StoreNewRow(const uint8_t* Buffer, int32_t BeforeId) {
  TTestTable::TRow Row;
  Row.Id = FTable->NextId++;
  // Only the image is stored; the calculated area and the info behind it belong to the buffer.
  Row.Image.assign(Buffer, Buffer + FTable->RecordSize);
  auto Where = FTable->Rows.end();
  // Ids start at 1, so 0 is never found and leaves the insert position at the end.
  if (BeforeId < 0) {
    Where = FTable->Rows.begin();
  } else if (const int32_t Before = FTable->IndexOfId(BeforeId); Before >= 0) {
    Where = FTable->Rows.begin() + Before;
  }
  const int32_t Id = Row.Id;
  FTable->Rows.insert(Where, std::move(Row));
  // Rebuild must come before the cursor is placed, since the cursor is an index into FVisible.
  Rebuild();
  PlaceCursorOn(Id);
}

void TTestDataSet::InternalPost() {
  Note("InternalPost");
  TDataSet::InternalPost();
  // The failure comes before the table is touched. With FailingPosts at 2, two posts throw and the
  // third goes through.
  if (FailingPosts > 0) {
    --FailingPosts;
    throw EDatabaseError(TestPostFailed);
  }
  uint8_t* Buffer = ActiveBuffer();
  if (State() != dsEdit) {
    // Before the record the new one was inserted in front of; appended at the end.
    const TBookmarkFlag Flag = GetBookmarkFlag(Buffer);
    StoreNewRow(Buffer, Flag == bfBOF ? -1 : Flag == bfEOF ? 0 : BufferId(Buffer));
    return;
  }
  const int32_t Index = FTable->IndexOfId(BufferId(Buffer));
  if (Index < 0) throw EDatabaseError(TestRecordChanged);
  TTestTable::TRow& Row = FTable->Rows[static_cast<size_t>(Index)];
  // Checked again although InternalEdit did so, because another dataset may have posted while this
  // edit was open.
  if (Row.Version != GetVersion(Buffer + FInfoOffset)) throw EDatabaseError(TestRecordChanged);
  Row.Image.assign(Buffer, Buffer + FTable->RecordSize);
  // Raising the version is what makes copies held by other datasets out of date.
  ++Row.Version;
  const int32_t Id = Row.Id;
  // The new values may move the row out of the filter or range, so the visible list is made anew.
  Rebuild();
  PlaceCursorOn(Id);
}

void TTestDataSet::InternalAddRecord(uint8_t* Buffer, bool Append) {
  Note("InternalAddRecord");
  const bool OnRecord = FCursor >= 0 && FCursor < static_cast<int32_t>(FVisible.size());
  // Without Append the row goes before the one under the cursor; with no such row it goes to the
  // end.
  StoreNewRow(Buffer, Append || !OnRecord ? 0 : FVisible[static_cast<size_t>(FCursor)]);
}

void TTestDataSet::InternalCancel() {
  Note("InternalCancel");
}

void TTestDataSet::InternalDelete() {
  Note("InternalDelete");
  const int32_t Id = BufferId(ActiveBuffer());
  if (FTable->LockedIds.count(Id)) throw EDatabaseError(TestRecordLocked);
  const int32_t Index = FTable->IndexOfId(Id);
  if (Index < 0) throw EDatabaseError(TestRecordChanged);
  FTable->Rows.erase(FTable->Rows.begin() + Index);
  // The same index now names the following row: deleting index 1 of 3 leaves the cursor on the
  // former third row. Deleting the last leaves it one past the end, which the clamp allows.
  const int32_t Position = FCursor;
  Rebuild();
  FCursor = std::clamp(Position, -1, static_cast<int32_t>(FVisible.size()));
}

void TTestDataSet::InternalRefresh() {
  Note("InternalRefresh");
  ++InternalRefreshCount;
  if (State() == dsEdit || State() == dsInsert) {
    // The record being edited keeps its values; what a post compares against is read again.
    uint8_t* Buffer = ActiveBuffer();
    // A post after this overwrites the other user's change instead of failing. If the row is gone
    // the version stays as it was, and the post still fails.
    if (const TTestTable::TRow* Row = CurrentRow(); Row && State() == dsEdit)
      PutVersion(Buffer + FInfoOffset, Row->Version);
    return;
  }
  // The id is read before Rebuild, since the same index may name another row afterwards.
  const int32_t Id = FCursor >= 0 && FCursor < static_cast<int32_t>(FVisible.size())
                         ? FVisible[static_cast<size_t>(FCursor)]
                         : 0;
  Rebuild();
  PlaceCursorOn(Id);
}

void TTestDataSet::DoBeforeDelete() {
  // The snapshot precedes the inherited call, so old values are already in place when it runs.
  std::copy(ActiveBuffer(), ActiveBuffer() + FRecBufSize, FOldRecord.begin());
  TDataSet::DoBeforeDelete();
}

void TTestDataSet::DoOnNewRecord() {
  // Zeroed has-value bytes make every old value of a new record null.
  std::fill(FOldRecord.begin(), FOldRecord.end(), 0);
  if (FRanged) {
    std::vector<TField*> Details;
    GetFieldList(Details, FDetailFields);
    const auto& Masters = FMasterLink.Fields();
    // Detail and master fields pair up by position, so the new row falls inside the current range;
    // this is done before the inherited call.
    for (size_t I = 0; I < Details.size() && I < Masters.size(); ++I)
      Details[I]->SetValue(Masters[I]->Value());
  }
  TDataSet::DoOnNewRecord();
}

void TTestDataSet::SetFiltered(bool Value) {
  // While closed only the setting is stored, and InternalOpen applies it through Rebuild.
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  TDataSet::SetFiltered(Value);
  Rebuild();
  // Positions in the old list mean nothing in the new one, so reading restarts at the first
  // record.
  First();
}

void TTestDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  TDataSet::SetOnFilterRecord(std::move(Value));
  if (!Active() || !Filtered()) return;
  CheckBrowseMode();
  Rebuild();
  First();
}

void TTestDataSet::TakeMasterRange() {
  FRangeValues.clear();
  for (TField* Master : FMasterLink.Fields()) {
    // Laid out like a column slot, has-value byte first, so InRange can compare from byte 1. The
    // values are copies and stay fixed until the range is taken again.
    std::vector<uint8_t> Value(1 + static_cast<size_t>(Master->DataSize()));
    Value[0] = Master->GetData(Value.data() + 1) ? 1 : 0;
    FRangeValues.push_back(std::move(Value));
  }
  FRanged = true;
}

void TTestDataSet::MasterChanged() {
  // Leaves any edit state while the old range still applies to the record being edited.
  CheckBrowseMode();
  TakeMasterRange();
  Rebuild();
  First();
}

void TTestDataSet::MasterDisabled() {
  if (!Active()) return;
  // With the range off, InRange accepts every row, so the detail shows the whole table.
  FRanged = false;
  Rebuild();
  First();
}

// ---- Helpers ----

void AddRows(const std::shared_ptr<TTestTable>& Table,
             const std::vector<std::vector<Variant>>& Rows) {
  TTestDataSet Writer(Table);
  Writer.Open();
  for (const auto& Values : Rows) {
    Writer.Append();
    for (size_t I = 0; I < Values.size(); ++I)
      if (!Values[I].IsClear()) Writer.Fields()[static_cast<int32_t>(I)]->SetValue(Values[I]);
    Writer.Post();
  }
  Writer.Close();
}

std::shared_ptr<TTestTable> MakeTable(const std::vector<TColumnSpec>& Columns,
                                      const std::vector<std::vector<Variant>>& Rows) {
  auto Table = std::make_shared<TTestTable>();
  for (const auto& C : Columns) Table->AddColumn(C.Name, C.Type, C.Size);
  AddRows(Table, Rows);
  return Table;
}

void RecordEvents(TDataSet& DataSet, std::vector<std::string>& Log) {
  auto Note = [&Log](const char* Name) {
    // The handlers keep a reference to Log, so it must live as long as they can be called.
    return [&Log, Name](TDataSet&) { Log.emplace_back(Name); };
  };
  DataSet.SetBeforeOpen(Note("BeforeOpen"));
  DataSet.SetAfterOpen(Note("AfterOpen"));
  DataSet.SetBeforeClose(Note("BeforeClose"));
  DataSet.SetAfterClose(Note("AfterClose"));
  DataSet.SetBeforeInsert(Note("BeforeInsert"));
  DataSet.SetAfterInsert(Note("AfterInsert"));
  DataSet.SetBeforeEdit(Note("BeforeEdit"));
  DataSet.SetAfterEdit(Note("AfterEdit"));
  DataSet.SetBeforePost(Note("BeforePost"));
  DataSet.SetAfterPost(Note("AfterPost"));
  DataSet.SetBeforeCancel(Note("BeforeCancel"));
  DataSet.SetAfterCancel(Note("AfterCancel"));
  DataSet.SetBeforeDelete(Note("BeforeDelete"));
  DataSet.SetAfterDelete(Note("AfterDelete"));
  DataSet.SetBeforeScroll(Note("BeforeScroll"));
  DataSet.SetAfterScroll(Note("AfterScroll"));
  DataSet.SetBeforeRefresh(Note("BeforeRefresh"));
  DataSet.SetAfterRefresh(Note("AfterRefresh"));
  DataSet.SetOnNewRecord(Note("OnNewRecord"));
}

std::vector<std::string> ColumnTexts(TDataSet& DataSet, std::string_view FieldName) {
  std::vector<std::string> Texts;
  const TBookmark Here = DataSet.GetBookmark();
  DataSet.DisableControls();
  DataSet.First();
  while (!DataSet.Eof()) {
    Texts.push_back(DataSet.FieldByName(FieldName)->AsString());
    DataSet.Next();
  }
  // The starting record may be absent, in an empty dataset, or no longer valid, in which case the
  // position stays at the end.
  if (!Here.empty() && DataSet.BookmarkValid(Here)) DataSet.GotoBookmark(Here);
  DataSet.EnableControls();
  return Texts;
}

std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "no error";
}

TCapturedExceptions::TCapturedExceptions() {
  // The handler holds this object's address, so it must not stay installed beyond the object's
  // lifetime.
  FPrevious = SetApplicationExceptionHandler([this](const std::exception_ptr& E) {
    try {
      // Rethrowing is how the message is reached, since an exception_ptr cannot be inspected
      // directly.
      std::rethrow_exception(E);
    } catch (const std::exception& Error) {
      Messages.push_back(Error.what());
    }
  });
}

TCapturedExceptions::~TCapturedExceptions() {
  // Nested captures must end in reverse order of creation, as scoped locals do, or an older
  // handler would be put back too early.
  SetApplicationExceptionHandler(std::move(FPrevious));
}

}  // namespace cairn::test
