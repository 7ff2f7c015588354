// The in-memory copy: rows kept as record images, the change log kept in each row (its status
// and the image it was loaded with), and the delta built from it for the provider.

#include "engine/access/dataset/client_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field_types.h"
#include "engine/support/byte_order.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// A BLOB slot's value: the number of the value in the store, plus one.
constexpr int32_t BlobSlotSize = 4;

// -1, 0, 1 for Null before any value, numbers by value, the rest by text.
int32_t CompareValues(const Variant& A, const Variant& B) {
  // Two Nulls count as equal, which lets the next sort key decide between them.
  if (A.IsClear() || B.IsClear()) return A.IsClear() == B.IsClear() ? 0 : A.IsClear() ? -1 : 1;
  if ((A.IsOrdinal() || A.IsFloat()) && (B.IsOrdinal() || B.IsFloat())) {
    const double X = A.AsFloat();
    const double Y = B.AsFloat();
    return X < Y ? -1 : X > Y ? 1 : 0;
  }
  // Text is compared character by character, so "10" comes before "9" when either value is not a
  // number.
  const std::string X = A.AsString();
  const std::string Y = B.AsString();
  return X < Y ? -1 : X > Y ? 1 : 0;
}

}  // namespace

// ---- TMemoryDataSet ----

TMemoryDataSet::~TMemoryDataSet() {
  // Closing belongs in this destructor, while virtual calls still reach this class's overrides;
  // once the base destructor runs they no longer would.
  CloseOnDestroy();
}

// On a closed dataset the names are only stored, unchecked. On an open one the order is rebuilt at
// once and the cursor goes to the first row, because the old position means nothing in the new
// order.
void TMemoryDataSet::SetIndexFieldNames(std::string_view Value) {
  if (Active()) {
    // An unknown name is refused before it could stand in the way of every later rebuild.
    std::vector<std::string> Names;
    SplitStringToList(Value, ";", Names);
    for (const std::string& Name : Names) FieldByName(Name);
  }
  FIndexFieldNames.assign(Value);
  if (!Active()) return;
  CheckBrowseMode();
  Rebuild();
  First();
}

void TMemoryDataSet::SetFiltered(bool Value) {
  // The base is told first, because Rebuild asks Filtered() to decide whether to judge the rows.
  TDataSet::SetFiltered(Value);
  if (Active()) {
    CheckBrowseMode();
    Rebuild();
    First();
  }
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  TDataSet::SetOnFilterRecord(std::move(Value));
  // A new handler changes the visible rows only while filtering is on; otherwise it waits until
  // SetFiltered rebuilds.
  if (Active() && Filtered()) {
    CheckBrowseMode();
    Rebuild();
    First();
  }
}

// A linear search by id. The pointer leads into FRows, so do not keep it across a call that adds,
// erases or rotates rows; keep the id instead.
TMemoryDataSet::TRow* TMemoryDataSet::RowById(int32_t Id) {
  for (TRow& Row : FRows)
    if (Row.Id == Id) return &Row;
  return nullptr;
}

// Finds the row through the id held in the active buffer, not through FCursor. Null when there is
// no buffer or the dataset is empty, so callers must check.
TMemoryDataSet::TRow* TMemoryDataSet::ActiveRow() {
  const uint8_t* Buffer = ActiveBuffer();
  return Buffer && !IsEmpty() ? RowById(BufferId(Buffer)) : nullptr;
}

void TMemoryDataSet::InternalOpen() {
  OpenFields();
  FColumns.clear();
  // Each column takes a flag byte, 0 for Null, followed by its data. A column with 4 data bytes
  // followed by a BLOB column gets offsets 0 and 5 and a record size of 10.
  int32_t Offset = 0;
  for (int32_t I = 0; I < FieldDefs().Count(); ++I) {
    const TFieldDef* Def = FieldDefs()[I];
    TColumn C;
    C.Offset = Offset;
    C.DataType = Def->DataType();
    C.DataSize =
        IsBlobFieldType(C.DataType) ? BlobSlotSize : NativeFieldSize(C.DataType, Def->Size());
    Offset += 1 + C.DataSize;
    FColumns.push_back(C);
  }
  FRecordSize = Offset;
  LayOutRecordBuffers(FRecordSize, 4);
  FOldBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
  FOpen = true;
  // Before the first row, so that the first gmNext lands on position 0.
  FCursor = -1;
}

// FNextId is not reset, so ids go on rising after a reopen and an old id does not come to mean a
// new row.
void TMemoryDataSet::InternalClose() {
  CloseFields();
  FOpen = false;
  FRows.clear();
  FVisible.clear();
  FBlobs.clear();
  FColumns.clear();
}

// Appends the row and returns its id, since a later append may move the row in memory. The image
// is cut or zero-padded to FRecordSize. FVisible is not touched: the caller must call Rebuild for
// the row to show.
int32_t TMemoryDataSet::AddRow(std::vector<uint8_t> Image, TUpdateStatus Status) {
  TRow Row;
  Row.Id = FNextId++;
  Row.Image = std::move(Image);
  Row.Image.resize(static_cast<size_t>(FRecordSize));
  Row.Status = Status;
  FRows.push_back(std::move(Row));
  return FRows.back().Id;
}

// Builds FVisible anew as a list of row ids: first the rows that pass RowVisible and the filter,
// then sorted by the index fields. FCursor is left alone, so callers that change what is visible
// must place it afterwards.
void TMemoryDataSet::Rebuild() {
  FVisible.clear();
  const bool Judge = Filtered() && OnFilterRecord();
  std::vector<uint8_t> Candidate;
  if (Judge) Candidate.assign(static_cast<size_t>(FRecBufSize), 0);
  for (const TRow& Row : FRows) {
    if (!RowVisible(Row)) continue;
    if (Judge) {
      // The candidate has the full buffer size, larger than an image when there are calculated
      // fields, and is cleared for each row so that nothing of the previous row reaches the
      // filter.
      std::fill(Candidate.begin(), Candidate.end(), 0);
      std::copy(Row.Image.begin(), Row.Image.end(), Candidate.begin());
      if (!RecordFilterAccepts(Candidate.data())) continue;
    }
    FVisible.push_back(Row.Id);
  }
  std::vector<std::string> Names;
  SplitStringToList(FIndexFieldNames, ";", Names);
  std::vector<TField*> Keys;
  for (const std::string& Name : Names) Keys.push_back(FieldByName(Name));
  // Without index fields the rows keep their order in FRows.
  if (Keys.empty()) return;
  // The keys of each row read once, then a stable sort on them.
  std::vector<std::pair<int32_t, std::vector<Variant>>> Sorted;
  for (const int32_t Id : FVisible) {
    std::vector<Variant> Values;
    for (TField* F : Keys) Values.push_back(ValueIn(RowById(Id)->Image, F));
    Sorted.emplace_back(Id, std::move(Values));
  }
  // The first key that differs decides. Rows equal in all keys return false both ways, and the
  // stable sort then keeps them in FRows order.
  std::stable_sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) {
    for (size_t I = 0; I < A.second.size(); ++I)
      if (const int32_t C = CompareValues(A.second[I], B.second[I]); C != 0) return C < 0;
    return false;
  });
  for (size_t I = 0; I < Sorted.size(); ++I) FVisible[I] = Sorted[I].first;
}

// Reads a field from a stored image instead of the active record: while FReadImage is set,
// GetActiveRecBuf hands out that image. The former value is put back on an exception too,
// otherwise later reads would still go to this image. Saving it also lets such calls nest.
Variant TMemoryDataSet::ValueIn(const std::vector<uint8_t>& Image, TField* Field) {
  const uint8_t* Saved = FReadImage;
  FReadImage = Image.data();
  Variant Value;
  try {
    Value = Field->IsNull()   ? Null()
            : Field->IsBlob() ? Variant(Field->AsString())
                              : Field->Value();
  } catch (...) {
    FReadImage = Saved;
    throw;
  }
  FReadImage = Saved;
  return Value;
}

// Values are matched to the field definitions by position; surplus values and definitions without
// a field are skipped. The image must already be FRecordSize long, as the fields write straight
// into it. While FReadImage is set, SetFieldData leaves out the write check, the validation and
// the change event, which suit user edits and not loading.
void TMemoryDataSet::WriteRowValues(std::vector<uint8_t>& Image,
                                    const std::vector<Variant>& Values) {
  const uint8_t* Saved = FReadImage;
  FReadImage = Image.data();
  try {
    for (size_t I = 0; I < Values.size() && I < static_cast<size_t>(FieldDefs().Count()); ++I) {
      TField* F = FindField(FieldDefs()[static_cast<int32_t>(I)]->Name());
      if (!F) continue;
      const Variant& V = Values[I];
      if (V.IsClear())
        F->Clear();
      else if (F->IsBlob())
        F->SetAsString(V.AsString());
      else
        F->SetValue(V);
    }
  } catch (...) {
    FReadImage = Saved;
    throw;
  }
  FReadImage = Saved;
}

// Compares the stored bytes of one column in two images. The field must be a stored one, with
// FieldNo of 1 or more. Two Nulls are the same, a Null and a value are not.
bool TMemoryDataSet::SameValue(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B,
                               const TField* Field) const {
  const TColumn& C = FColumns.at(static_cast<size_t>(Field->FieldNo() - 1));
  const uint8_t* X = A.data() + C.Offset;
  const uint8_t* Y = B.data() + C.Offset;
  if (X[0] != Y[0]) return false;
  if (!X[0]) return true;
  if (IsBlobFieldType(C.DataType)) {
    const uint32_t NX = GetU32LE(std::span(X + 1, BlobSlotSize), 0);
    const uint32_t NY = GetU32LE(std::span(Y + 1, BlobSlotSize), 0);
    // Rewriting a BLOB gives it a new number even when the bytes are unchanged, so different
    // numbers still need their contents compared.
    return NX == NY || FBlobs.at(NX - 1) == FBlobs.at(NY - 1);
  }
  return std::memcmp(X + 1, Y + 1, static_cast<size_t>(C.DataSize)) == 0;
}

// FCursor runs from -1, before the first row, to Count, after the last. With 3 rows, gmNext at
// position 2 sets 3 and returns grEOF; repeating it stays at 3, and gmPrior then returns to row 2.
TGetResult TMemoryDataSet::GetRecord(uint8_t* Buffer, TGetMode GetMode, bool) {
  const int32_t Count = static_cast<int32_t>(FVisible.size());
  switch (GetMode) {
    case gmCurrent:
      if (FCursor < 0 || FCursor >= Count) return grError;
      break;
    case gmNext:
      if (++FCursor >= Count) {
        FCursor = Count;
        return grEOF;
      }
      break;
    case gmPrior:
      if (--FCursor < 0) {
        FCursor = -1;
        return grBOF;
      }
      break;
  }
  const TRow* Row = RowById(FVisible[static_cast<size_t>(FCursor)]);
  if (!Row) return grError;
  // The buffer is reused between records, so it is cleared first: the part past the image must not
  // keep calculated values of the record it held before.
  std::memset(Buffer, 0, static_cast<size_t>(FRecBufSize));
  std::copy(Row->Image.begin(), Row->Image.end(), Buffer);
  FinishRecord(Buffer, Row->Id);
  return grOK;
}

// Decides which record the field accessors work on: the image set by ValueIn or WriteRowValues
// comes first, then the old values, then whatever the base picks for the state.
bool TMemoryDataSet::GetActiveRecBuf(uint8_t*& Buffer) {
  if (FReadImage) {
    Buffer = const_cast<uint8_t*>(FReadImage);
    return true;
  }
  if (State() == dsOldValue) {
    const TRow* Row = ActiveRow();
    if (!Row) {
      Buffer = nullptr;
      return false;
    }
    // The old image is copied into a full-size buffer because it ends at FRecordSize, while
    // calculated fields lie beyond it. Their bytes stay zero there, so they read as Null.
    const std::vector<uint8_t>& Old = OldImage(*Row);
    std::fill(FOldBuffer.begin(), FOldBuffer.end(), 0);
    std::copy(Old.begin(), Old.end(), FOldBuffer.begin());
    Buffer = FOldBuffer.data();
    return true;
  }
  return TDataSet::GetActiveRecBuf(Buffer);
}

// FieldNo counts stored columns from 1; negative numbers are calculated fields, kept behind
// FCalcOffset. Those have no slot while FReadImage is set, because a stored image has no such
// area. Callers must handle the null result.
uint8_t* TMemoryDataSet::SlotOf(uint8_t* Record, const TField* Field) const {
  if (Field->FieldNo() > 0)
    return Record + FColumns.at(static_cast<size_t>(Field->FieldNo() - 1)).Offset;
  if (Field->FieldNo() < 0 && !FReadImage) return Record + FCalcOffset + Field->Offset();
  return nullptr;
}

// False means Null, no record or no slot. A null Buffer only asks whether there is a value. The
// copy is limited to the smaller of the field's and the column's size, so it neither reads into
// the next column nor overruns the field's buffer.
bool TMemoryDataSet::GetFieldData(TField* Field, void* Buffer) {
  uint8_t* Record = nullptr;
  if (!GetActiveRecBuf(Record)) return false;
  const uint8_t* Slot = SlotOf(Record, Field);
  if (!Slot || !Slot[0]) return false;
  if (Buffer) {
    size_t Size = static_cast<size_t>(Field->DataSize());
    if (Field->FieldNo() > 0)
      Size = std::min(
          Size, static_cast<size_t>(FColumns[static_cast<size_t>(Field->FieldNo() - 1)].DataSize));
    std::memcpy(Buffer, Slot + 1, Size);
  }
  return true;
}

// A null Buffer stores Null. The flag byte and data are written in place, into the active record
// or the image in FReadImage.
void TMemoryDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (!FReadImage) CheckFieldWrite(Field);
  uint8_t* Record = nullptr;
  if (!GetActiveRecBuf(Record)) return;
  uint8_t* Slot = SlotOf(Record, Field);
  if (!Slot) return;
  int32_t Size = Field->DataSize();
  if (Field->FieldNo() > 0) {
    if (!FReadImage) Field->Validate(Buffer);
    Size = FColumns[static_cast<size_t>(Field->FieldNo() - 1)].DataSize;
  }
  // The whole slot is cleared first, so a value shorter than the column, or a Null, leaves no
  // bytes of the previous value for SameValue to compare.
  std::memset(Slot + 1, 0, static_cast<size_t>(Size));
  Slot[0] = Buffer ? 1 : 0;
  if (Buffer)
    std::memcpy(Slot + 1, Buffer, std::min<size_t>(static_cast<size_t>(Size), Field->DataSize()));
  if (!FReadImage && State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// bmWrite starts with an empty stream, the other modes with the stored bytes. The write-back keeps
// a raw pointer to the slot, so the stream must be finished while its record buffer is still in
// place.
std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && !FReadImage) CheckFieldWrite(Field);
  uint8_t* Record = nullptr;
  if (!GetActiveRecBuf(Record) || Field->FieldNo() <= 0) return std::make_unique<TMemoryStream>();
  uint8_t* Slot = SlotOf(Record, Field);
  std::vector<uint8_t> Bytes;
  if (Slot[0] && Mode != bmWrite) {
    const uint32_t Number = GetU32LE(std::span(Slot + 1, BlobSlotSize), 0);
    if (Number >= 1 && Number <= FBlobs.size()) Bytes = FBlobs[Number - 1];
  }
  // A written value is stored as a new value of the store, so that the image the row was
  // loaded with keeps its own.
  return std::make_unique<TBlobValueStream>(
      std::move(Bytes), Mode, [this, Field, Slot](const std::vector<uint8_t>& Value) {
        // An empty value is stored as Null, with number 0.
        if (Value.empty()) {
          std::memset(Slot, 0, 1 + BlobSlotSize);
        } else {
          // The append comes first, so the new size is already the number plus one that the slot
          // holds: a third value gives 3 and is read back as FBlobs[2]. Replaced values stay in
          // the store until the dataset closes.
          FBlobs.push_back(Value);
          Slot[0] = 1;
          PutU32LE(std::span(Slot + 1, BlobSlotSize), 0, static_cast<uint32_t>(FBlobs.size()));
        }
        if (!FReadImage) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
      });
}

// Returns the length of the value, 0 for Null, an unknown column or no record. Buffer is only ever
// enlarged, so it may be longer than the value; go by the returned length.
int64_t TMemoryDataSet::GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
  uint8_t* Record = nullptr;
  if (FieldNo <= 0 || FieldNo > static_cast<int32_t>(FColumns.size()) || !GetActiveRecBuf(Record))
    return 0;
  const uint8_t* Slot = Record + FColumns[static_cast<size_t>(FieldNo - 1)].Offset;
  if (!Slot[0]) return 0;
  const uint32_t Number = GetU32LE(std::span(Slot + 1, BlobSlotSize), 0);
  if (Number < 1 || Number > FBlobs.size()) return 0;
  const std::vector<uint8_t>& Value = FBlobs[Number - 1];
  if (Buffer.size() < Value.size()) Buffer.resize(Value.size());
  std::copy(Value.begin(), Value.end(), Buffer.begin());
  return static_cast<int64_t>(Value.size());
}

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  uint8_t* Buffer = ActiveBuffer();
  int32_t Id = 0;
  if (State() == dsEdit) {
    TRow* Row = RowById(BufferId(Buffer));
    if (!Row) DatabaseError(SRecordNotFound, this);
    // The loaded image is saved at the first change only. A second edit keeps it, so the delta
    // compares with what was loaded, and an inserted row stays inserted however often it is
    // edited.
    if (Row->Status == usUnmodified) {
      Row->Original = Row->Image;
      Row->Status = usModified;
    }
    Row->Image.assign(Buffer, Buffer + FRecordSize);
    Id = Row->Id;
  } else {
    // Before the record the new one was inserted in front of; appended at the end.
    const TBookmarkFlag Flag = GetBookmarkFlag(Buffer);
    // The new row is appended, then rotated into place: with rows 1, 2, 3 and row 4 inserted
    // before 2, the order becomes 1, 4, 2, 3. At the end of the data, or if the row in front of
    // which it belongs is not found, it stays last.
    const int32_t Before = Flag == bfEOF ? 0 : BufferId(Buffer);
    Id = AddRow({Buffer, Buffer + FRecordSize}, usInserted);
    if (Flag == bfBOF && FRows.size() > 1) {
      std::rotate(FRows.begin(), FRows.end() - 1, FRows.end());
    } else if (Before != 0) {
      const auto At = std::find_if(FRows.begin(), FRows.end() - 1,
                                   [&](const TRow& R) { return R.Id == Before; });
      if (At != FRows.end() - 1) std::rotate(At, FRows.end() - 1, FRows.end());
    }
  }
  Rebuild();
  PlaceCursorOn(Id);
}

void TMemoryDataSet::InternalAddRecord(uint8_t* Buffer, bool) {
  const int32_t Id = AddRow({Buffer, Buffer + FRecordSize}, usInserted);
  Rebuild();
  FCursor = PositionOfId(Id);
}

// A row that came from the source is kept with the status usDeleted, so that the delta can report
// it. If it was modified before, Original already holds the loaded image and must not be
// overwritten.
void TMemoryDataSet::InternalDelete() {
  TRow* Row = ActiveRow();
  if (!Row) DatabaseError(SRecordNotFound, this);
  if (Row->Status == usInserted) {
    // Never loaded: nothing to delete at the source.
    const int32_t Id = Row->Id;
    std::erase_if(FRows, [&](const TRow& R) { return R.Id == Id; });
  } else {
    if (Row->Status == usUnmodified) Row->Original = Row->Image;
    Row->Status = usDeleted;
  }
  // Keeping the position lets the following row take the deleted one's place. Removing an inserted
  // last row of 3 leaves position 2 with 2 rows, which is just after the end.
  const int32_t Position = FCursor;
  Rebuild();
  FCursor = std::clamp(Position, -1, static_cast<int32_t>(FVisible.size()));
}

// ---- TDeltaDataSet ----

TDeltaDataSet::TDeltaDataSet(TClientDataSet& Client) {
  // The definitions must be there before Open, which computes the column offsets from them; with
  // equal offsets the client's images can be copied byte for byte. The BLOB store is copied whole
  // because the slots in those images hold numbers into it.
  FieldDefs().Assign(Client.FieldDefs());
  Open();
  FBlobs = Client.FBlobs;
  for (const TRow& Row : Client.FRows) {
    if (Row.Status == usUnmodified) continue;
    const int32_t Id = AddRow(Row.Image, Row.Status);
    RowById(Id)->Original = Row.Original;
    // One client id is added for each delta row, in the same order, so ApplyUpdates can lead a
    // record number back to the client's row.
    FClientIds.push_back(Row.Id);
  }
  FNoValues.assign(static_cast<size_t>(FRecordSize), 0);
  Rebuild();
  First();
}

TUpdateStatus TDeltaDataSet::UpdateStatus() {
  const TRow* Row = ActiveRow();
  return Row ? Row->Status : usUnmodified;
}

TUpdateKind TDeltaDataSet::UpdateKind() {
  switch (UpdateStatus()) {
    case usInserted:
      return ukInsert;
    case usDeleted:
      return ukDelete;
    default:
      return ukModify;
  }
}

// An inserted row had no earlier values, so it gets the all-zero image, in which the flag bytes
// make each column Null. A row without a saved image is its own old image.
const std::vector<uint8_t>& TDeltaDataSet::OldImage(const TRow& Row) const {
  if (Row.Status == usInserted) return FNoValues;
  return Row.Original.empty() ? Row.Image : Row.Original;
}

// For the new value, Unassigned means that the field was not changed, while Null means that it was
// changed to Null. A deleted row has no new values, and an inserted row reports each stored field.
Variant TDeltaDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  if (State != dsNewValue || Field->FieldNo() <= 0)
    return TMemoryDataSet::GetStateFieldValue(State, Field);
  const TRow* Row = ActiveRow();
  if (!Row || Row->Status == usDeleted) return Unassigned();
  if (Row->Status == usModified && SameValue(Row->Image, Row->Original, Field)) return Unassigned();
  return ValueIn(Row->Image, Field);
}

// ---- TClientDataSet ----

TClientDataSet::~TClientDataSet() {
  CloseOnDestroy();
}

void TClientDataSet::CreateDataSet() {
  Close();
  // Tells InternalOpen to open empty instead of asking the provider. It is reset on failure too,
  // or the next ordinary Open would also come up empty.
  FCreating = true;
  try {
    Open();
  } catch (...) {
    FCreating = false;
    throw;
  }
  FCreating = false;
}

// The packet is copied and used for one Open only; InternalOpen drops it afterwards.
void TClientDataSet::LoadFromPacket(const TDataPacket& Packet) {
  Close();
  FPacket = std::make_unique<TDataPacket>(Packet);
  Open();
}

void TClientDataSet::InternalInitFieldDefs() {
  // Without a packet the existing definitions stay, which CreateDataSet needs as it has no other
  // source of columns.
  if (!FPacket) return;
  FieldDefs().BeginUpdate();
  FieldDefs().Clear();
  for (const TDataPacket::TColumn& C : FPacket->Columns)
    FieldDefs().Add(C.Name, C.DataType, C.Size, C.Required);
  FieldDefs().EndUpdate();
}

void TClientDataSet::InternalOpen() {
  // The provider is asked only when no packet was handed in and no empty dataset is being created.
  if (!FPacket && !FCreating) {
    if (!FProvider) DatabaseError(SNoProvider, this);
    FPacket = std::make_unique<TDataPacket>(
        FProvider->GetRecords(FParams.Empty() ? nullptr : &FParams, FCommandText));
  }
  try {
    // The base must open first: WriteRowValues needs the fields and FRecordSize. Rows are added as
    // usUnmodified, so loading does not count as a change.
    TMemoryDataSet::InternalOpen();
    if (FPacket) {
      for (const std::vector<Variant>& Values : FPacket->Rows) {
        std::vector<uint8_t> Image(static_cast<size_t>(FRecordSize), 0);
        WriteRowValues(Image, Values);
        AddRow(std::move(Image), usUnmodified);
      }
    }
  } catch (...) {
    // The packet is dropped on failure and on success, so the next Open fetches fresh rows instead
    // of loading the same ones again.
    FPacket.reset();
    throw;
  }
  FPacket.reset();
  Rebuild();
}

void TClientDataSet::InternalClose() {
  TMemoryDataSet::InternalClose();
  FLastErrors.clear();
}

int32_t TClientDataSet::ChangeCount() const {
  return static_cast<int32_t>(std::count_if(
      FRows.begin(), FRows.end(), [](const TRow& R) { return R.Status != usUnmodified; }));
}

TUpdateStatus TClientDataSet::UpdateStatus() {
  const TRow* Row = ActiveRow();
  return Row ? Row->Status : usUnmodified;
}

// Accepts the row's change as the new loaded state: a deleted row goes for good, any other becomes
// unmodified and gives up its old image. FVisible is not rebuilt here.
void TClientDataSet::MergeRow(int32_t Id) {
  TRow* Row = RowById(Id);
  if (!Row) return;
  if (Row->Status == usDeleted) {
    std::erase_if(FRows, [&](const TRow& R) { return R.Id == Id; });
    return;
  }
  Row->Status = usUnmodified;
  Row->Original.clear();
}

// Undoes the row's change: an inserted row disappears, others get back their loaded image. The
// status check matters, because an unmodified row has an empty Original and copying it would wipe
// the row.
void TClientDataSet::RevertRow(int32_t Id) {
  TRow* Row = RowById(Id);
  if (!Row) return;
  if (Row->Status == usInserted) {
    std::erase_if(FRows, [&](const TRow& R) { return R.Id == Id; });
    return;
  }
  if (Row->Status != usUnmodified) Row->Image = Row->Original;
  Row->Status = usUnmodified;
  Row->Original.clear();
}

namespace {

// The position after the change log changed: the active row where it still is, else the row
// that took its place.
void ShowAfterLogChange(int32_t ActiveId, int32_t& Cursor, const std::vector<int32_t>& Visible) {
  const auto It = std::find(Visible.begin(), Visible.end(), ActiveId);
  // If the active row is gone, the cursor keeps its number within 0 and the row count: position 4
  // with 3 rows left becomes 3, just after the last row.
  Cursor = It != Visible.end() ? static_cast<int32_t>(It - Visible.begin())
                               : std::clamp(Cursor, 0, static_cast<int32_t>(Visible.size()));
}

}  // namespace

void TClientDataSet::CancelUpdates() {
  CheckActive();
  Cancel();
  const TRow* Active = ActiveRow();
  const int32_t ActiveId = Active ? Active->Id : 0;
  // The ids are collected first because RevertRow erases inserted rows, which would invalidate a
  // loop running over FRows.
  std::vector<int32_t> Ids;
  for (const TRow& R : FRows) Ids.push_back(R.Id);
  for (const int32_t Id : Ids) RevertRow(Id);
  Rebuild();
  ShowAfterLogChange(ActiveId, FCursor, FVisible);
  Resync({});
}

void TClientDataSet::RevertRecord() {
  CheckActive();
  Cancel();
  const TRow* Active = ActiveRow();
  if (!Active) return;
  // The id is copied before RevertRow, which may erase the row Active points to.
  const int32_t ActiveId = Active->Id;
  RevertRow(ActiveId);
  Rebuild();
  ShowAfterLogChange(ActiveId, FCursor, FVisible);
  Resync({});
}

// Accepts all changes locally without sending them to the provider; afterwards CancelUpdates has
// nothing left to undo.
void TClientDataSet::MergeChangeLog() {
  CheckActive();
  CheckBrowseMode();
  std::vector<int32_t> Ids;
  for (const TRow& R : FRows) Ids.push_back(R.Id);
  for (const int32_t Id : Ids) MergeRow(Id);
}

// The delta is a copy taken now: later changes here do not reach it, and an edit not yet posted is
// not in it.
std::unique_ptr<TDeltaDataSet> TClientDataSet::Delta() {
  CheckActive();
  return std::make_unique<TDeltaDataSet>(*this);
}

// Sends a delta to the provider, merges the rows that went through, lets the handler settle the
// failed ones and returns the error count. Rows not merged or reverted keep their change for the
// next call.
int32_t TClientDataSet::ApplyUpdates(int32_t MaxErrors) {
  CheckActive();
  CheckBrowseMode();
  FLastErrors.clear();
  if (ChangeCount() == 0) return 0;
  if (!FProvider) DatabaseError(SNoProvider, this);
  const TRow* Active = ActiveRow();
  const int32_t ActiveId = Active ? Active->Id : 0;
  TDeltaDataSet Changes(*this);
  TApplyResult Result = FProvider->ApplyUpdates(Changes, MaxErrors);
  const std::vector<int32_t>& Ids = Changes.ClientIds();
  std::vector<bool> Failed(Ids.size(), false);
  // RecNo counts delta rows from 1, so an error with RecNo 2 marks Failed[1]. Numbers outside the
  // delta are passed over.
  for (const TUpdateErrorInfo& Info : Result.Errors)
    if (Info.RecNo >= 1 && static_cast<size_t>(Info.RecNo) <= Failed.size())
      Failed[static_cast<size_t>(Info.RecNo) - 1] = true;
  // After a rollback nothing was kept at the source, so nothing may be merged. Otherwise, with 5
  // changes, 3 processed and an error in the second, rows 1 and 3 are merged and rows 2, 4 and 5
  // stay pending.
  if (!Result.RolledBack)
    for (size_t I = 0; I < Ids.size() && I < static_cast<size_t>(Result.Processed); ++I)
      if (!Failed[I]) MergeRow(Ids[I]);
  bool Reconciling = static_cast<bool>(FOnReconcileError);
  for (const TUpdateErrorInfo& Info : Result.Errors) {
    if (!Reconciling || Info.RecNo < 1 || static_cast<size_t>(Info.RecNo) > Ids.size()) break;
    // If the handler leaves the action alone, the row keeps its change. raAbort ends the calls for
    // the remaining errors but does not undo actions already taken.
    TReconcileAction Action = raSkip;
    FOnReconcileError(*this, *Info.Error, Info.UpdateKind, Action);
    const int32_t Id = Ids[static_cast<size_t>(Info.RecNo) - 1];
    if (Action == raMerge)
      MergeRow(Id);
    else if (Action == raCancel)
      RevertRow(Id);
    else if (Action == raAbort)
      Reconciling = false;
  }
  // Moved only after the loop, which still reads the errors. ErrorCount is a separate member, so
  // it can be returned after the move.
  FLastErrors = std::move(Result.Errors);
  Rebuild();
  ShowAfterLogChange(ActiveId, FCursor, FVisible);
  Resync({});
  return Result.ErrorCount;
}

}  // namespace cairn
