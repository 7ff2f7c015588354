/*
 * Puts the dataset framework on top of an engine cursor. OpenCursor obtains the cursor,
 * InternalOpen derives field definitions, fields, index facts and the buffer layout from it, and
 * GetRecord then fills the buffers that GetFieldData and SetFieldData work on. A buffer holds the
 * record image, the calculated fields, the record number with the bookmark flag, and the bookmark,
 * in that order. FHandle is the cursor in use; while updates are cached it is the cache cursor,
 * and FCachedHandle keeps the other. TCairnDBDataSet adds the session's database, held open for as
 * long as one of its flag bits is set.
 */
#include "engine/access/data_set.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "engine/access/blob_stream.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/engine.h"
#include "engine/access/field_defs.h"
#include "engine/access/record_data_set.h"
#include "engine/access/session.h"
#include "engine/storage/errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/engine_exception.h"

namespace cairn {

namespace {

// The record-information area: the record number, then the bookmark flag.
constexpr uint16_t RecInfoSize = 8;
// The record number is a 32-bit value in bytes 0 to 3 of the area, so the flag follows at byte 4.
constexpr uint16_t RecInfoFlagOfs = 4;
// The cursor's BLOB open mode for reading.
constexpr uint8_t DataSetBlobOpenRead = 1;

// With no engine the answer is yes. GetRecordCount and GetIsSequenced both ask here, so that the
// two agree on what a count means.
bool FilterRecordCountsOn() {
  TCairnEngine* Engine = GlobalEngine();
  return Engine == nullptr || Engine->FilterRecordCounts();
}

}  // namespace

// ---- TCairnBaseDataSet ----

void TCairnBaseDataSet::ImportTable(std::string_view, char, bool, const TStringList*,
                                    std::string_view, std::string_view, char) {
  throw EAbstractError();
}

void TCairnBaseDataSet::ExportTable(std::string_view, char, bool, const TStringList*,
                                    std::string_view, std::string_view, char) {
  throw EAbstractError();
}

void TCairnBaseDataSet::LoadFromStream(TStream&) {
  throw EAbstractError();
}

void TCairnBaseDataSet::SaveToStream(TStream&) {
  throw EAbstractError();
}

void TCairnBaseDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  // The decimal record is compared and hashed whole: no byte of it may be left over.
  if (ToNative && Field->DataType() == ftBCD) std::memset(Dest, 0, BcdRecordSize);
  TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

// ---- TCairnDataSet ----

TCairnDataSet::TCairnDataSet() = default;

// The update object is released first, so that it keeps no pointer to a dataset that is gone. The
// close has to happen in this body, while virtual calls still reach this class's overrides.
TCairnDataSet::~TCairnDataSet() {
  SetUpdateObject(nullptr);
  CloseOnDestroy();
}

// Keeps the link one to one: the old object loses its dataset, and a new one is first taken from
// the dataset it served before. FUpdateObject is stored ahead of those calls, so one that came
// back with the same value would return at the first test.
void TCairnDataSet::SetUpdateObject(TCairnDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject && FUpdateObject->DataSet() == this) FUpdateObject->SetDataSet(nullptr);
  FUpdateObject = Value;
  if (!Value) return;
  if (TCairnDataSet* Other = Value->DataSet(); Other && Other != this)
    Other->SetUpdateObject(nullptr);
  Value->SetDataSet(this);
}

// Places the areas behind the record image. With a record of 100 bytes, 20 bytes of calculated
// fields and a 16-byte bookmark, the information area starts at 120, the bookmark at 128, and the
// whole buffer takes 144 bytes. It has to run again when one of these sizes changes.
void TCairnDataSet::ComputeBufferLayout() {
  const int32_t Bookmark = FHandle ? FHandle->BookmarkSize() : 0;
  SetBookmarkSize(Bookmark);
  const int32_t InfoOfs = FRecordSize + CalcFieldsSize();
  const int32_t Total = InfoOfs + RecInfoSize + Bookmark;
  // Offsets and size are kept in 16 bits. A total above 65535 would wrap to a small number and
  // give buffers shorter than what is written into them.
  if (Total > UINT16_MAX) DatabaseError(SHandleError, this);
  FRecInfoOfs = static_cast<uint16_t>(InfoOfs);
  FBookmarkOfs = static_cast<uint16_t>(InfoOfs + RecInfoSize);
  FRecBufSize = static_cast<uint16_t>(Total);
}

namespace {

// A record buffer's block holds the buffer's size in front of it, so that a block given back
// serves again only a buffer of that size.
constexpr size_t RecordBlockHead = alignof(std::max_align_t);

uint16_t RecordBlockSize(const std::unique_ptr<uint8_t[]>& Block) {
  uint16_t Size = 0;
  std::memcpy(&Size, Block.get(), sizeof Size);
  return Size;
}

}  // namespace

uint8_t* TCairnDataSet::AllocRecordBuffer() {
  // A block the last close gave back serves the next open of the same layout.
  std::unique_ptr<uint8_t[]> Block;
  // The search runs from the back, so the block given back last is tried first.
  for (size_t I = FSpareRecordBuffers.size(); I-- > 0;) {
    if (RecordBlockSize(FSpareRecordBuffers[I]) != FRecBufSize) continue;
    Block = std::move(FSpareRecordBuffers[I]);
    FSpareRecordBuffers.erase(FSpareRecordBuffers.begin() + static_cast<std::ptrdiff_t>(I));
    break;
  }
  if (!Block) {
    Block.reset(new uint8_t[RecordBlockHead + FRecBufSize]);
    std::memcpy(Block.get(), &FRecBufSize, sizeof FRecBufSize);
  }
  // A reused block still holds an old record, so it is cleared just like a new one.
  std::memset(Block.get() + RecordBlockHead, 0, FRecBufSize);
  // The caller gets the address behind the size head; FreeRecordBuffer steps back the same
  // distance to find the start of the block.
  return Block.release() + RecordBlockHead;
}

// Takes the block back into a unique_ptr at once, so that it is freed on every way out unless the
// spare list accepts it. The caller's pointer is set to null, which makes a second call harmless.
void TCairnDataSet::FreeRecordBuffer(uint8_t*& Buffer) {
  if (Buffer == nullptr) return;
  std::unique_ptr<uint8_t[]> Block(Buffer - RecordBlockHead);
  Buffer = nullptr;
  if (FSpareRecordBuffers.size() >= MaxSpareRecordBuffers) return;
  try {
    FSpareRecordBuffers.push_back(std::move(Block));
  } catch (...) {
    // Not kept: freed as before.
  }
}

int32_t TCairnDataSet::InfoRecordNumber(const uint8_t* Buffer) const {
  return GetI32LE({Buffer + FRecInfoOfs, RecInfoSize}, 0);
}

// Moves the cursor as GetMode asks and fills the areas behind the image. The cursor reports
// trouble as a returned code or as an exception; both end up in Code and Message, so that the
// switch at the end alone decides the result.
TGetResult TCairnDataSet::GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) {
  if (!FHandle) return grError;
  uint16_t Code = 0;
  std::string Message;
  try {
    switch (GetMode) {
      case gmCurrent:
        Code = FHandle->GetCurrentRecord(Image(Buffer), false);
        break;
      case gmNext:
        Code = FHandle->GetNextRecord(Image(Buffer));
        break;
      case gmPrior:
        Code = FHandle->GetPriorRecord(Image(Buffer));
        break;
    }
  } catch (const ECairnEngineError& E) {
    Code = E.ErrorCode();
    Message = E.Message();
  } catch (const std::exception& E) {
    // Any other exception is given a general engine code, with its text kept for CheckError.
    Code = CAIRN_OSUNKNOWN;
    Message = E.what();
  }
  auto StoreNumber = [&] {
    PutI32LE({Buffer + FRecInfoOfs, RecInfoSize}, 0, FHandle->RecordNumber());
  };
  switch (Code) {
    case 0:
      // The number is stored before the calculated fields are worked out, because GetRecNo reads
      // it from the calculation buffer during that work.
      Buffer[FRecInfoOfs + RecInfoFlagOfs] = bfCurrent;
      StoreNumber();
      GetCalcFields(Buffer);
      FHandle->GetBookmark({Buffer + FBookmarkOfs, static_cast<size_t>(BookmarkSize())});
      return grOK;
    case CAIRN_BOF:
      StoreNumber();
      return grBOF;
    case CAIRN_EOF:
      StoreNumber();
      return grEOF;
    default:
      if (Code == CAIRN_NOCURRREC) StoreNumber();
      // With DoCheck the cursor's CheckError gets the code and text; without it grError is all the
      // caller learns.
      if (DoCheck) FHandle->CheckError(Code, Message);
      return grError;
  }
}

void TCairnDataSet::InternalInitRecord(uint8_t* Buffer) {
  if (FHandle) FHandle->InitRecord(Image(Buffer));
}

// A new record has number 0 until it is read back from the cursor. Its bfInserted flag makes
// GetCurrentRecord refuse it, since the cursor has no such record yet.
void TCairnDataSet::InitRecord(uint8_t* Buffer) {
  TCairnBaseDataSet::InitRecord(Buffer);
  PutI32LE({Buffer + FRecInfoOfs, RecInfoSize}, 0, 0);
  Buffer[FRecInfoOfs + RecInfoFlagOfs] = bfInserted;
}

// The order of the steps matters: definitions come from the cursor and fields from the
// definitions. The layout follows the binding because it counts the calculated fields, and the
// old-record buffer needs the size the layout gives.
void TCairnDataSet::InternalOpen() {
  if (!FHandle) return;
  FRecordSize = FHandle->RecordSize();
  ForgetValueSlots();
  SetBookmarkSize(FHandle->BookmarkSize());
  FCanModify = !FHandle->ReadOnly();
  // Marks the definitions as out of date; otherwise Update could keep those of an earlier open
  // without comparing them to this cursor.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetDisplayLabels();
  SetFieldOrigins();
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  ReleaseKeyBuffers();
  FHandle->SetRecordsToRead(FRemoteReadSize);
  FHandle->SetReadAheadRecords(FLocalReadSize);
  InitCursorState();
  // Filters go onto the cursor before it is placed at the beginning, so that the first record read
  // is already one they let through.
  if (Filtered()) ActivateFilters();
  // A handle its statement has just set before its first row is there already, unless the
  // dataset's own filters came on since.
  if (!std::exchange(FHandleAtBegin, false) || Filtered()) FHandle->SetToBegin();
}

void TCairnDataSet::InternalClose() {
  FHandleAtBegin = false;
  // The cursor drops its filters with itself.
  FExprFilter = 0;
  FFuncFilter = 0;
  ReleaseKeyBuffers();
  // Kept for the next open: a prepared query opens and closes again and again.
  FOldRecordBuffer.clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FCaseInsIndex = false;
  FKeySize = 0;
  FCanModify = false;
}

void TCairnDataSet::InternalInitFieldDefs() {
  // A prepared query opens again and again on the same columns: definitions that already are
  // the ones the cursor's columns give stay as they are.
  if (FHandle && FieldDefsDescribeHandle()) return;
  ClearFieldDefs();
  if (!FHandle) return;
  for (int32_t I = 1; I <= FHandle->FieldCount(); ++I) {
    // A hidden column gets no definition but still uses up its number: when the second of three
    // columns is hidden, the definitions carry the field numbers 1 and 3.
    const TCairnFieldDefinition* Definition = FHandle->GetFieldDefinitionByPos(I);
    if (!Definition->Hidden) AddFieldDesc(*Definition, I);
  }
}

bool TCairnDataSet::FieldDefsDescribeHandle() {
  TFieldDefs& Defs = FieldDefs();
  int32_t At = 0;
  for (int32_t I = 1; I <= FHandle->FieldCount(); ++I) {
    const TCairnFieldDefinition& Definition = *FHandle->GetFieldDefinitionByPos(I);
    if (Definition.Hidden) continue;
    if (At >= Defs.Count()) return false;
    const TFieldDef& Def = *Defs[At++];
    TFieldType Type = ftUnknown;
    int32_t Size = 0;
    bool Required = false;
    FieldDescOf(Definition, Type, Size, Required);
    TFieldAttributes Attributes;
    if (Required) Attributes.Include(faRequired);
    // Everything AddFieldDesc gives a definition, nothing a caller may have set besides.
    if (Def.Name() != Definition.FieldName || Def.DataType() != Type || Def.Size() != Size ||
        Def.Precision() != 0 || Def.Attributes().Bits() != Attributes.Bits() ||
        Def.FieldNo() != I || Def.InternalCalcField())
      return false;
  }
  // Definitions left over, say from an earlier statement with more columns, are a mismatch too.
  return At == Defs.Count();
}

// Works out type, size and required mark for both AddFieldDesc and FieldDefsDescribeHandle. Were
// the two to use different rules, definitions just made would fail the comparison and be rebuilt
// at each open.
void TCairnBaseDataSet::FieldDescOf(const TCairnFieldDefinition& Definition, TFieldType& Type,
                                    int32_t& Size, bool& Required) {
  Type = EngineTypeToFieldType(Definition.DataType, Definition.SubType);
  Size = 0;
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      Size = Definition.Length;
      break;
    case ftBCD:
      // For a BCD column the size means the number of decimals, not a length in bytes.
      Size = Definition.Decimals;
      break;
    default:
      break;
  }
  // An auto-increment column may be left blank by the user, as its number is given on appending,
  // so it is not marked as required.
  Required = Definition.Required && Type != ftAutoInc;
}

void TCairnBaseDataSet::AddFieldDesc(const TCairnFieldDefinition& Definition, int32_t FieldNo) {
  TFieldType Type = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  FieldDescOf(Definition, Type, Size, Required);
  TFieldDefs& Defs = FieldDefs();
  // Each BeginUpdate needs its EndUpdate, on the error path as well, or the definitions would stay
  // in their updating state.
  Defs.BeginUpdate();
  try {
    TFieldDef* Def = Defs.Add(Definition.FieldName, Type, Size, Required);
    Def->SetFieldNo(FieldNo);
  } catch (...) {
    Defs.EndUpdate();
    throw;
  }
  Defs.EndUpdate();
}

// Copies what the set-key state, GetIsIndexField and the key buffers need to know of the active
// index. A result set has no index either, and leaves the counts at 0.
void TCairnBaseDataSet::GetIndexInfo() {
  FIndexFieldMap.fill(0);
  // A cursor in physical order (a stream being applied) has no index to report.
  if (!FHandle || FHandle->ResultSet() || FHandle->IndexPos() == PhysicalOrderPos) {
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    return;
  }
  const TCairnIndexDefinition* Index = FHandle->GetIndexDefinition(FHandle->IndexPos());
  FCaseInsIndex = Index->KeyCaseInsensitive;
  // The count is held to the size of the map. The copy below fills the whole map, but only the
  // first FIndexFieldCount entries are meant to be looked at.
  FIndexFieldCount = std::min<int32_t>(Index->KeyFieldCount, FIndexFieldMap.size());
  std::copy_n(Index->KeyFields.begin(), FIndexFieldMap.size(), FIndexFieldMap.begin());
  FKeySize = Index->KeySize;
}

void TCairnDataSet::InternalFirst() {
  FHandle->SetToBegin();
}

void TCairnDataSet::InternalLast() {
  FHandle->SetToEnd();
}

void TCairnDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
  FHandle->SetToBookmark({Bookmark, static_cast<size_t>(BookmarkSize())});
}

// GetRecord left the record's bookmark in the buffer, so going back to the record is a jump to
// that bookmark.
void TCairnDataSet::InternalSetToRecord(uint8_t* Buffer) {
  InternalGotoBookmark(Buffer + FBookmarkOfs);
}

void TCairnDataSet::InternalCancel() {
  if (!FHandle) return;
  try {
    // An edit has a record to cancel in the cursor; an insert has none, only BLOBs opened in its
    // buffer.
    if (State() == dsEdit) FHandle->CancelRecord();
    if (uint8_t* Buffer = ActiveBuffer()) FHandle->CancelAllBlobs(Image(Buffer));
  } catch (...) {
    // While the dataset is being destroyed the error is dropped, so that the close can go on to
    // its end.
    if (!Destroying()) throw;
  }
}

void TCairnDataSet::InternalDelete() {
  if (!FHandle) return;
  InternalCancel();
  FreeFieldBuffers();
  FHandle->DeleteRecord(Image(ActiveBuffer()), true);
  // Reached only when the delete did not raise, so a failed delete does not mark the cache as
  // changed.
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TCairnDataSet::InternalAddRecord(uint8_t* Buffer, bool Append) {
  // As a post appends: filters refreshed, record digest, key checks and auto-increment numbers,
  // a record number of its own.
  FHandle->AppendRecord(Image(Buffer), true, true, false, false, false);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TCairnDataSet::GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) {
  std::memcpy(Data, Buffer + FBookmarkOfs, static_cast<size_t>(BookmarkSize()));
}

void TCairnDataSet::SetBookmarkData(uint8_t* Buffer, const uint8_t* Data) {
  std::memcpy(Buffer + FBookmarkOfs, Data, static_cast<size_t>(BookmarkSize()));
}

TBookmarkFlag TCairnDataSet::GetBookmarkFlag(const uint8_t* Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FRecInfoOfs + RecInfoFlagOfs]);
}

void TCairnDataSet::SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) {
  Buffer[FRecInfoOfs + RecInfoFlagOfs] = Value;
}

// Chooses the record image that belongs to the dataset's state. False means that there is none,
// and reads of a column then report a blank value.
bool TCairnDataSet::GetActiveRecBuf(uint8_t*& Buffer) {
  switch (State()) {
    case dsSetKey:
      // A key buffer has a header in front of its record image; the caller gets the address of the
      // image, so fields are read and written in it as in any other record.
      Buffer = FKeyBuffer ? FKeyBuffer + KeyBufferHeaderSize : nullptr;
      break;
    case dsOldValue:
      Buffer = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
      break;
    case dsInternalCalc:
      Buffer = nullptr;
      break;
    case dsInactive:
    case dsBrowse:
    case dsBlockRead:
      // With no records the active buffer holds nothing worth reading, so it is not given out.
      Buffer = IsEmpty() ? nullptr : ActiveBuffer();
      break;
    default:
      return TCairnBaseDataSet::GetActiveRecBuf(Buffer);
  }
  return Buffer != nullptr;
}

// Tries the quickest way first: a copy straight from the record image, then the view of a
// calculated field, and last the cursor. The result tells whether the field has a value, and a
// null Buffer asks for just that.
bool TCairnDataSet::GetFieldData(TField* Field, void* Buffer) {
  uint8_t* Record = nullptr;
  if (Field->FieldNo() > 0) {
    // A column's bytes are copied with or without a value, as the cursor copies them.
    if (const TValueSlot* Slot = InPlaceSlot(Field->FieldNo())) {
      Record = StateBuffer();
      if (!Record) return false;
      if (Buffer) std::memcpy(Buffer, Record + Slot->Offset + 1, Slot->Size);
      return Record[Slot->Offset] != 0;
    }
  } else if (std::span<const uint8_t> View; GetFieldView(Field, View)) {
    if (!View.data()) return false;
    if (Buffer) std::memcpy(Buffer, View.data(), View.size());
    return true;
  }
  // GetFieldView answers for any field without a column number, so only columns that cannot be
  // read in place come here, such as BLOB columns.
  if (!GetActiveRecBuf(Record) || !FHandle) return false;
  bool IsBlank = true;
  std::span<uint8_t> Dest;
  // The span is as long as the field's DataSize, so the caller's buffer must have at least that
  // much room.
  if (Buffer) Dest = {static_cast<uint8_t*>(Buffer), static_cast<size_t>(Field->DataSize())};
  FHandle->GetField(Field->FieldNo(), Image(Record), Dest, IsBlank);
  return !IsBlank;
}

// False means that the column cannot be viewed in place and the cursor must read it. True with an
// empty view means blank. The view points into the record buffer and holds only until that buffer
// is filled again or freed.
bool TCairnDataSet::GetFieldView(const TField* Field, std::span<const uint8_t>& Value) {
  Value = {};
  const int32_t No = Field->FieldNo();
  if (No > 0) {
    const TValueSlot* Slot = InPlaceSlot(No);
    if (!Slot) return false;
    const uint8_t* Record = StateBuffer();
    // The has-value byte comes first and the value right behind it: a 4-byte column at offset 10
    // has its mark in byte 10 and its value in bytes 11 to 14.
    if (Record && Record[Slot->Offset] != 0) Value = {Record + Slot->Offset + 1, Slot->Size};
    return true;
  }
  return CalcFieldView(Field, Value);
}

bool TCairnDataSet::CalcFieldView(const TField* Field, std::span<const uint8_t>& Value) {
  uint8_t* Record = nullptr;
  switch (State()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsBlockRead:
      break;
    default:
      // In other states a calculated field is blank. The answer is still true, because the cursor
      // knows nothing of the field and need not be asked.
      return true;
  }
  if (!GetActiveRecBuf(Record)) return true;
  // Calculated fields lie behind the record image: with a record size of 100 and a field offset of
  // 5, the mark is byte 105 and the value starts at 106.
  const uint8_t* Slot = Record + FRecordSize + Field->Offset();
  if (Slot[0] != 0) Value = {Slot + 1, static_cast<size_t>(Field->DataSize())};
  return true;
}

// Decides once for a cursor which columns can be copied directly from the record image, which
// spares a cursor call for each read of them.
void TCairnDataSet::MapValueSlots() {
  const int32_t Count = FHandle->FieldCount();
  // Field numbers start at 1, so one element more lets the number serve as the index; element 0
  // stays unused.
  FValueSlots.assign(static_cast<size_t>(Count) + 1, TValueSlot{});
  for (const auto& Owned : Fields()) {
    const int32_t No = Owned->FieldNo();
    if (No <= 0 || No > Count) continue;
    TValueSlot& Slot = FValueSlots[static_cast<size_t>(No)];
    // Two fields on one column read it in place only when both can.
    if (Slot.Refused) continue;
    const TCairnFieldDefinition* Definition = nullptr;
    try {
      Definition = FHandle->GetFieldDefinition(No);
    } catch (const std::exception&) {
      // The cursor's read raises the same error.
    }
    // As the cursor reads a column: a pseudo-field has no has-value byte, a BLOB column holds
    // its handle, and a value must fill the field's buffer and lie inside the record image.
    const bool Fits = Definition && Definition->FieldNum != RecordIDFieldNum &&
                      Definition->FieldNum != RecordHashFieldNum &&
                      Definition->DataType != dtBlob && Definition->DataSize > 0 &&
                      Definition->DataSize == Owned->DataSize() &&
                      Definition->Offset + 1u + Definition->DataSize <= FRecordSize;
    if (!Fits) {
      Slot = {};
      // The refusal is remembered: it wipes what an earlier field on the column set up, and keeps
      // a later one from setting it up again.
      Slot.Refused = true;
      continue;
    }
    Slot = {Definition->Offset, Definition->DataSize, true, false};
  }
  FValueSlotsHandle = FHandle;
  // The browse state reads the active buffer (GetActiveRecBuf): there the fields read by
  // themselves.
  for (const auto& Owned : Fields()) {
    // This needs a second pass, since a later field may have refused a column after an earlier one
    // had accepted it.
    const int32_t No = Owned->FieldNo();
    const TValueSlot* Slot =
        No > 0 && No <= Count ? &FValueSlots[static_cast<size_t>(No)] : nullptr;
    if (Slot && Slot->InPlace)
      SetFieldInPlace(*Owned, static_cast<int32_t>(Slot->Offset), Slot->Size);
    else
      SetFieldInPlace(*Owned, -1, 0);
  }
}

// The stored offsets belong to one cursor's columns. Opening, closing and leaving the cached
// updates come through here, so that no field reads another cursor's image at old offsets. An
// offset of -1 turns reading in place off.
void TCairnDataSet::ForgetValueSlots() {
  FValueSlotsHandle = nullptr;
  for (const auto& Owned : Fields()) SetFieldInPlace(*Owned, -1, 0);
}

bool TCairnDataSet::GetFieldData(TField* Field, std::vector<uint8_t>& Buffer) {
  const size_t Size = static_cast<size_t>(Field->DataSize());
  // The vector grows when needed but does not shrink, so its size is not the length of the value.
  if (Buffer.size() < Size) Buffer.resize(Size);
  return GetFieldData(Field, Size ? Buffer.data() : nullptr);
}

// An unknown field number gives false, which looks the same to the caller as a blank value.
bool TCairnDataSet::GetFieldData(int32_t FieldNo, void* Buffer) {
  TField* Field = FieldByNumber(FieldNo);
  return Field && GetFieldData(Field, Buffer);
}

bool TCairnDataSet::GetFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
  TField* Field = FieldByNumber(FieldNo);
  return Field && GetFieldData(Field, Buffer);
}

void TCairnDataSet::SetFieldData(TField* Field, const void* Buffer) {
  // A writable state; for data fields not the calculated-fields state and, outside the set-key
  // and filter states, not read-only.
  CheckFieldWrite(Field);
  // While a key is being built, a field outside the index is refused, as it has no part in the
  // key. When the index fields are unknown (a count of 0) the columns are let through.
  if (State() == dsSetKey &&
      (Field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(Field))))
    DatabaseErrorFmt(SNotIndexField, {Field->DisplayName()}, this);
  uint8_t* Record = nullptr;
  GetActiveRecBuf(Record);
  const size_t Size = static_cast<size_t>(Field->DataSize());
  if (Field->FieldNo() < 1) {
    if (Record) {
      uint8_t* Slot = Record + FRecordSize + Field->Offset();
      // The mark byte makes the difference between blank and zero; clearing the field also wipes
      // its old bytes.
      Slot[0] = Buffer ? 1 : 0;
      if (Buffer)
        std::memcpy(Slot + 1, Buffer, Size);
      else
        std::memset(Slot + 1, 0, Size);
    }
  } else {
    // Validation comes before the write, so a value it rejects by raising never reaches the
    // record.
    Field->Validate(Buffer);
    if (Field->FieldKind() != fkInternalCalc && Record && FHandle) {
      // An empty optional stands for blank and clears the column; a value is handed over at the
      // field's full DataSize.
      std::optional<std::span<const uint8_t>> Value;
      if (Buffer) Value = std::span<const uint8_t>(static_cast<const uint8_t*>(Buffer), Size);
      FHandle->PutField(Field->FieldNo(), Image(Record), Value);
    }
  }
  if (State() == dsCalcFields || State() == dsFilter || State() == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
  // Computed columns follow the value just written: their links show them changed too.
  if (Field->FieldKind() != fkData || !FHandle || !FHandle->HasExpressionFields()) return;
  for (int32_t I = 0; I < Fields().Count(); ++I) {
    TField* Other = Fields()[I];
    const TFieldKind Kind = Other->FieldKind();
    // The field itself had its event above. Lookup and calculated fields are passed over, since
    // they have no engine column.
    if (Other == Field || (Kind != fkData && Kind != fkInternalCalc && Kind != fkAggregate))
      continue;
    if (const TCairnFieldDefinition* Def = EngineField(Other); Def && Def->ExpressionField)
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Other));
  }
}

void TCairnDataSet::ClearCalcFields(uint8_t* Buffer) {
  std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

// Suppose 40 of 1000 records pass a filter: with filter counts on the result is 40, with them off
// it is 1000. A result set that still stands on a source table is treated like a filtered one.
int32_t TCairnDataSet::GetRecordCount() {
  CheckActive();
  if (!FHandle) return 0;
  if (FilterRecordCountsOn()) return FHandle->RecordCount();
  if (FHandle->FiltersInEffect() || (FHandle->ResultSet() && FHandle->SourceTable()))
    return FHandle->TotalRecordCount();
  return FHandle->RecordCount();
}

int32_t TCairnDataSet::GetFilterRecordCount() {
  CheckActive();
  return FHandle ? FHandle->RecordCount() : 0;
}

// The conditions that make GetRecordCount choose between its two counts make this false while
// filter counts are on. With them off, the total is in use and the dataset counts as sequenced.
bool TCairnDataSet::GetIsSequenced() {
  if (!FHandle) return false;
  if (!FilterRecordCountsOn()) return true;
  return !FHandle->FiltersInEffect() && !(FHandle->ResultSet() && FHandle->SourceTable());
}

// Reads the number stored with the record rather than asking the cursor, which may stand on
// another record after filling the window. No buffer, or a record not yet posted, gives 0.
int32_t TCairnDataSet::GetRecNo() {
  CheckActive();
  const uint8_t* Buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return Buffer ? InfoRecordNumber(Buffer) : 0;
}

// CheckBrowseMode settles a pending edit before the move. Going to the number already shown does
// nothing and raises no scroll events; otherwise the window is filled again around the new record.
void TCairnDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(Value);
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

bool TCairnBaseDataSet::GetIsIndexField(const TField* Field) {
  const int32_t No = Field->FieldNo();
  // Unused entries of the map are 0, so numbers below 1 are turned away before the search.
  if (No <= 0) return false;
  return std::find(FIndexFieldMap.begin(), FIndexFieldMap.begin() + FIndexFieldCount, No) !=
         FIndexFieldMap.begin() + FIndexFieldCount;
}

int32_t TCairnDataSet::FetchBlock(const std::function<int32_t()>& Fetch) {
  if (!FHandle) return 0;
  // A remote cursor fetches a whole window in one request.
  const int32_t Saved = FHandle->RecordsToRead();
  // With a read size of 1 and a window of 20 records, 20 are asked for at once; a read size of 50
  // stays 50.
  FHandle->SetRecordsToRead(std::max(Saved, BufferCount()));
  try {
    const int32_t Result = Fetch();
    FHandle->SetRecordsToRead(Saved);
    return Result;
  } catch (...) {
    // The old size is put back on an error too, or later single reads would go on fetching whole
    // windows.
    FHandle->SetRecordsToRead(Saved);
    throw;
  }
}

int32_t TCairnDataSet::GetNextRecords() {
  return FetchBlock([this] { return TCairnBaseDataSet::GetNextRecords(); });
}

int32_t TCairnDataSet::GetPriorRecords() {
  return FetchBlock([this] { return TCairnBaseDataSet::GetPriorRecords(); });
}

void TCairnDataSet::DoBeforeClose() {
  TCairnBaseDataSet::DoBeforeClose();
  // The before-close event has run by now and could still post the changes; an edit, insert or key
  // entry pending after it is cancelled.
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
}

// FHandle must be set before the framework's OpenCursor runs, as that leads to InternalOpen, which
// takes everything from the cursor. A missing cursor is an error here, so the open does not go on
// without one.
void TCairnDataSet::OpenCursor(bool InfoQuery) {
  ForgetValueSlots();
  FOwnedHandle = CreateHandle();
  FHandle = FOwnedHandle.get();
  if (!FHandle) DatabaseError(SHandleError, this);
  TCairnBaseDataSet::OpenCursor(InfoQuery);
}

void TCairnDataSet::CloseCursor() {
  // Leaving the cached updates first makes FHandle the dataset's own cursor again. The framework
  // then closes while that cursor is still there, and only afterwards is it destroyed.
  LeaveCachedUpdates();
  TCairnBaseDataSet::CloseCursor();
  if (FHandle) DestroyHandle();
  FHandle = nullptr;
  ForgetValueSlots();
}

void TCairnDataSet::DestroyHandle() {
  if (FHandle && FHandle->ResultSet()) {
    FOwnedHandle.release();  // the query owns its result set
    return;
  }
  if (FHandle) FHandle->CloseCursor(true);
  FOwnedHandle.reset();
}

bool TCairnDataSet::GetCurrentRecord(uint8_t* Buffer) {
  if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // Filling the window may have left the cursor on another record, so it is brought back to the
  // active one before the read.
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(Image(Buffer), false) == 0;
}

int32_t TCairnDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // An empty bookmark sorts behind a filled one: empty against filled gives 1, filled against
  // empty -1, and two empty ones are equal.
  if (Bookmark1.empty()) return Bookmark2.empty() ? 0 : 1;
  if (Bookmark2.empty()) return -1;
  const int32_t Result = FHandle->CompareBookmarks(Bookmark1, Bookmark2);
  // The cursor has a further result, 2, which callers of the dataset see as equal.
  return Result == 2 ? 0 : Result;
}

bool TCairnDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || Bookmark.empty()) return false;
  // The test moves the cursor, so the dataset is told beforehand that the position it remembers no
  // longer holds.
  CursorPosChanged();
  return FHandle->SetToBookmark(Bookmark, false);
}

// A block of 50 also makes the cursor read 50 records at a time. A size of 0 leaves the read size
// as it was, because SetRemoteReadSize passes over values below 1.
void TCairnDataSet::SetBlockReadSize(int32_t Value) {
  TCairnBaseDataSet::SetBlockReadSize(Value);
  SetRemoteReadSize(Value);
}

void TCairnDataSet::SetRemoteReadSize(int32_t Value) {
  if (Value <= 0 || Value == FRemoteReadSize) return;
  FRemoteReadSize = Value;
  // On a closed dataset the value is only kept; InternalOpen hands it to the next cursor.
  if (Active() && FHandle) FHandle->SetRecordsToRead(Value);
}

void TCairnDataSet::SetLocalReadSize(int32_t Value) {
  if (Value <= 0 || Value == FLocalReadSize) return;
  FLocalReadSize = Value;
  if (Active() && FHandle) FHandle->SetReadAheadRecords(Value);
}

// During the calculation of fields the record meant is the one being calculated, not the active
// one. The result is not null: an empty dataset raises an error instead.
uint8_t* TCairnDataSet::IdentityBuffer() {
  CheckActive();
  uint8_t* Buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!Buffer) DatabaseError(SDataSetEmpty, this);
  return Buffer;
}

int32_t TCairnDataSet::RecordID() {
  return TCairnCursor::GetRecordID(Image(IdentityBuffer()));
}

void TCairnDataSet::SetRecordID(int32_t Value) {
  TCairnCursor::PutRecordID(Image(IdentityBuffer()), Value);
}

std::string TCairnDataSet::RecordHash() {
  return HashText(Image(IdentityBuffer()));
}

std::string TCairnBaseDataSet::HashText(std::span<const uint8_t> Record) {
  const auto Digest = TCairnCursor::GetRecordHash(Record);
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(Digest.size() * 2);
  for (uint8_t B : Digest) {
    // The high half of the byte goes first: 0x3F becomes 3F, and the text is twice as long as the
    // digest.
    Text.push_back(Hex[B >> 4]);
    Text.push_back(Hex[B & 15]);
  }
  return Text;
}

// Null for a field without an engine column and while there is no cursor, so callers have to test
// the result.
TCairnFieldDefinition* TCairnDataSet::EngineField(const TField* Field) const {
  if (!FHandle || Field->FieldNo() <= 0) return nullptr;
  return FHandle->GetFieldDefinitionByPos(Field->FieldNo());
}

void TCairnDataSet::SetDisplayLabels() {
  if (!FHandle || !FAutoDisplayLabels) return;
  for (int32_t I = 0; I < Fields().Count(); ++I) {
    TField* Field = Fields()[I];
    const TFieldKind Kind = Field->FieldKind();
    if (Kind != fkData && Kind != fkInternalCalc && Kind != fkAggregate) continue;
    // A column without a description leaves the field's label as it is.
    if (const TCairnFieldDefinition* Def = EngineField(Field); Def && !Def->Description.empty())
      Field->SetDisplayLabel(Def->Description);
  }
}

void TCairnDataSet::SetFieldOrigins() {
  if (!FHandle) return;
  for (int32_t I = 0; I < Fields().Count(); ++I) {
    TField* Field = Fields()[I];
    const TFieldKind Kind = Field->FieldKind();
    if (Kind != fkData && Kind != fkInternalCalc && Kind != fkAggregate) continue;
    if (const TCairnFieldDefinition* Def = EngineField(Field)) Field->SetOrigin(Def->FieldOrigin);
  }
}

void TCairnDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Switching the option off does not take back the labels already set.
  if (Value) SetDisplayLabels();
}

void TCairnDataSet::FlushBuffers() {
  CheckActive();
  if (!FHandle) return;
  // The cursor's own buffers are flushed here only under exclusive use and outside a transaction;
  // the operating system's are flushed in either case.
  if (FHandle->Exclusive() && !FHandle->InTransaction())
    FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

TCairnOptimizeLevel TCairnDataSet::FilterOptimizeLevel() const {
  return FHandle ? FHandle->FilterOptimizeLevel() : olNone;
}

void TCairnDataSet::LeaveCachedUpdates() noexcept {
  if (!FCachingUpdates) return;
  // The cache cursor belongs to the set-aside one and goes with it.
  FHandle = FCachedHandle;
  ForgetValueSlots();
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  FCachedUpdatesModified = false;
}

// ---- BLOBs ----

int64_t TCairnBaseDataSet::GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
  uint8_t* Buffer8 = nullptr;
  if (!FHandle || !GetActiveRecBuf(Buffer8)) return 0;
  const std::span<uint8_t> Record(Buffer8, static_cast<size_t>(RecordSize()));
  const bool Physical = UsePhysicalFields();
  int32_t Size = 0;
  FHandle->OpenBlob(FieldNo, Record, DataSetBlobOpenRead, Physical, false, Size);
  try {
    if (Size > 0) {
      // The buffer only grows, so the returned size, not the vector's, is the length of the value.
      // An empty BLOB leaves the buffer untouched and returns 0.
      if (Buffer.size() < static_cast<size_t>(Size)) Buffer.resize(static_cast<size_t>(Size));
      uint32_t Actual = 0;
      FHandle->GetBlob(FieldNo, Record, 0, {Buffer.data(), static_cast<size_t>(Size)}, Actual,
                       Physical);
    }
  } catch (...) {
    // The BLOB opened above is let go before the error travels on; otherwise it would stay open in
    // the record buffer.
    FHandle->FreeBlob(FieldNo, Record, Physical);
    throw;
  }
  FHandle->FreeBlob(FieldNo, Record, Physical);
  return Size;
}

std::unique_ptr<TStream> TCairnBaseDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (!Field->IsBlob()) throw EInvalidCast();
  return std::make_unique<TCairnBlobStream>(Field, Mode);
}

void TCairnBaseDataSet::CloseBlob(TField* Field) {
  uint8_t* Record = nullptr;
  if (!FHandle || !GetActiveRecBuf(Record)) return;
  const std::span<uint8_t> Buffer(Record, static_cast<size_t>(RecordSize()));
  // A cancel has let go of it already.
  if (FHandle->ValidBlobHandle(Field->FieldNo(), Buffer, UsePhysicalFields()))
    FHandle->FreeBlob(Field->FieldNo(), Buffer, UsePhysicalFields());
}

// ---- Index switch and key buffers ----

void TCairnDataSet::SwitchIndex(std::string_view IndexName) {
  // A range is made of keys of the old index, so it ends before the switch. UpdateCursorPos then
  // puts the cursor on the active record while the old buffers can still tell which one that is.
  ResetCursorRange();
  UpdateCursorPos();
  if (FHandle) FHandle->SetIndexName(IndexName);
  FKeySize = 0;
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  // The old buffers go before the layout changes, since their bookmarks lie at the old offsets.
  ClearBuffers();
  SetBufListSize(0);
  if (FHandle) FRecordSize = FHandle->RecordSize();
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  try {
    SetBufListSize(BufferCount());
  } catch (...) {
    // Buffers of the old layout are gone: the dataset cannot stay open.
    CloseOnDestroy();
    throw;
  }
  GetIndexInfo();
}

void TCairnDataSet::CreateKeyBuffers() {
  try {
    // Every buffer starts as the same cleared one: made once, copied to the others.
    std::vector<uint8_t>& First = FKeyBuffers.front();
    First.assign(static_cast<size_t>(FRecordSize) + KeyBufferHeaderSize, 0);
    // Besides the zeros, the image may need the cursor's own form of a blank record, which is why
    // the first buffer is cleared this way before it is copied.
    ClearKeyBuffer(First);
    for (auto* Set : {&FKeyBuffers, &FSaveKeyBuffers})
      for (std::vector<uint8_t>& Buffer : *Set)
        if (&Buffer != &First) Buffer.assign(First.begin(), First.end());
    FKeyBuffersMade = true;
  } catch (...) {
    // A failure halfway leaves no buffers at all, so FKeyBuffersMade is true only for a complete
    // set.
    ReleaseKeyBuffers();
    throw;
  }
}

void TCairnDataSet::ReleaseKeyBuffers() noexcept {
  // Emptied, their room kept for the next open.
  for (auto* Set : {&FKeyBuffers, &FSaveKeyBuffers})
    for (std::vector<uint8_t>& Buffer : *Set) Buffer.clear();
  FKeyBuffer = nullptr;
  FKeyBuffersMade = false;
}

// Zeroes the header and the image, then lets the cursor write a blank record into the image. A
// buffer that has not been made yet is too short for that and is returned unchanged.
std::vector<uint8_t>& TCairnDataSet::ClearKeyBuffer(std::vector<uint8_t>& Buffer) {
  std::fill(Buffer.begin(), Buffer.end(), 0);
  if (FHandle && Buffer.size() >= static_cast<size_t>(KeyBufferHeaderSize) + FRecordSize)
    FHandle->ClearRecord({Buffer.data() + KeyBufferHeaderSize, FRecordSize});
  return Buffer;
}

// Returns true only when there was a range to lift. The range key buffers are cleared with it, so
// that the next range does not start from the old values.
bool TCairnDataSet::ResetCursorRange() {
  if (!FHandle || !FHandle->RangeInEffect()) return false;
  EnsureKeyBuffers();
  FHandle->ResetRange();
  for (int32_t I = kiRangeStart; I <= kiCurRangeEnd; ++I) ClearKeyBuffer(FKeyBuffers[I]);
  return true;
}

// ---- Filters ----

void TCairnDataSet::ReplaceFilter(int32_t& Handle, int32_t NewHandle) {
  // The new filter has already been added when this runs, so an expression the cursor rejects
  // raises before the old filter is dropped. A handle of 0 stands for no filter, and a NewHandle
  // of 0 therefore just removes the old one.
  const bool Active = Filtered() || FInternalFiltered;
  if (Active) CursorPosChanged();
  if (Handle != 0) FHandle->DropFilter(Handle);
  Handle = NewHandle;
  if (Active && Handle != 0) FHandle->ActivateFilter(Handle);
}

void TCairnDataSet::ActivateFilters() {
  // The time is the sum for the expression filter and the event filter, counted anew at each
  // activation.
  FFilterExecutionTime = 0;
  if (!Filter().empty()) {
    ReplaceFilter(FExprFilter, AddExpressionFilter(Filter(), FilterOptions()));
    FFilterExecutionTime += FHandle->FilterExecutionTime();
  }
  if (OnFilterRecord()) {
    ReplaceFilter(FFuncFilter, AddCallbackFilter());
    FFilterExecutionTime += FHandle->FilterExecutionTime();
  }
}

int32_t TCairnDataSet::AddExpressionFilter(std::string_view Text, TFilterOptions Options) {
  int32_t Handle = 0;
  if (Text.empty()) return Handle;
  FHandle->AddFilter(Text, nullptr, true, nullptr, false, true, Options.Contains(foCaseInsensitive),
                     Options.Contains(foNoPartialCompare), Handle);
  return Handle;
}

// The cursor calls back into this dataset for the records it tests, so the dataset must outlive
// the filter; the destructor's close sees to that.
int32_t TCairnDataSet::AddCallbackFilter() {
  int32_t Handle = 0;
  if (!OnFilterRecord()) return Handle;
  FHandle->AddFilter(
      {}, nullptr, false,
      [this](TCairnCursor&, int32_t, std::span<const uint8_t> Record, int32_t) {
        return JudgeRecord(Record);
      },
      true, true, false, false, Handle);
  return Handle;
}

// The filters are switched off but not dropped: their handles stay valid, unlike those that
// ReplaceFilter replaces.
void TCairnDataSet::DeactivateFilters() {
  if (!FHandle) return;
  if (FFuncFilter != 0) FHandle->DeactivateFilter(FFuncFilter);
  if (FExprFilter != 0) FHandle->DeactivateFilter(FExprFilter);
}

bool TCairnDataSet::JudgeRecord(std::span<const uint8_t> RecordBuffer) {
  // A buffer of the dataset's own layout, so that fields read it as any other.
  FJudgeBuffer.assign(FRecBufSize, 0);
  // A shorter record leaves zeros behind it, and a longer one is cut at the record size so that it
  // does not run into the calculated fields.
  std::copy_n(RecordBuffer.begin(), std::min<size_t>(RecordBuffer.size(), FRecordSize),
              FJudgeBuffer.begin());
  // A handler that fails rejects the record: a broken filter must not show what it hides.
  return RecordFilterAccepts(FJudgeBuffer.data());
}

// ---- TCairnDBDataSet ----

TCairnDBDataSet::~TCairnDBDataSet() {
  // The close belongs in this destructor: once its body has ended, virtual calls no longer reach
  // this class's CloseCursor, which clears flag 0.
  CloseOnDestroy();
  while (FDBFlags != 0) {
    // Finds the lowest flag still set: with flags 1 and 3 left, flag 1 is cleared first, and
    // clearing flag 3 then gives the database back.
    int32_t Flag = 0;
    while ((FDBFlags & (1u << Flag)) == 0) ++Flag;
    try {
      SetDatabaseFlag(Flag, false);
    } catch (...) {
      ApplicationHandleException();
      break;
    }
  }
}

// The database has to be open before a cursor can be made on it. CloseCursor goes the other way
// round and lets the database go last.
void TCairnDBDataSet::OpenCursor(bool InfoQuery) {
  SetDatabaseFlag(0, true);
  TCairnDataSet::OpenCursor(InfoQuery);
}

void TCairnDBDataSet::CloseCursor() {
  TCairnDataSet::CloseCursor();
  SetDatabaseFlag(0, false);
}

// The bits are separate reasons to hold the database open: the first one set opens it, the last
// one cleared closes it. If flag 0 is set and then flag 3, clearing flag 0 leaves the database
// open until flag 3 goes as well. The result is the flag's former state; a number outside 0 to 15
// changes nothing and gives false.
bool TCairnDBDataSet::SetDatabaseFlag(int32_t Flag, bool Value) {
  if (Flag < 0 || Flag > 15) return false;
  const uint16_t Bit = static_cast<uint16_t>(1u << Flag);
  const bool Previous = (FDBFlags & Bit) != 0;
  if (Value) {
    if (Previous) return true;
    if (FDBFlags == 0) {
      LateSessionCheck();
      FDatabase = OpenDatabase();
      FDatabase->RegisterClient(this);
    }
    FDBFlags |= Bit;
  } else {
    if (!Previous) return false;
    FDBFlags &= static_cast<uint16_t>(~Bit);
    if (FDBFlags == 0 && FDatabase) {
      TCairnDatabase* Database = FDatabase;
      // FDatabase is emptied before the calls below, so that code they reach finds the dataset
      // already without a database.
      FDatabase = nullptr;
      Database->UnregisterClient(this);
      CloseDatabase(Database);
    }
  }
  return Previous;
}

// Covers a database that is registered with the default session although the dataset names another
// one. It is asked to bind to its session again before OpenDatabase looks for the name there.
// Nothing happens when either name is empty, or when the named session already knows the database.
void TCairnDBDataSet::LateSessionCheck() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TCairnEngine* Engine = GlobalEngine();
  TCairnSession* Session = Engine ? Engine->FindSession(FSessionName) : nullptr;
  if (!Session || Session->FindDatabase(FDatabaseName)) return;
  TCairnSession* Default = DefaultSession();
  if (!Default || Default == Session) return;
  if (TCairnDatabase* Database = Default->FindDatabase(FDatabaseName))
    Database->BindToSession(false);
}

// An open database decides, whatever the session name says. Without one the name is looked up, and
// a name that is not found falls back to the default session.
TCairnSession* TCairnDBDataSet::DBSession() const {
  if (FDatabase) return FDatabase->Session();
  TCairnEngine* Engine = GlobalEngine();
  if (TCairnSession* Session = Engine ? Engine->FindSession(FSessionName) : nullptr) return Session;
  return DefaultSession();
}

TCairnDatabase* TCairnDBDataSet::OpenDatabase() {
  return GlobalEngine()->GetSessionByName(FSessionName).OpenDatabase(FDatabaseName);
}

void TCairnDBDataSet::CloseDatabase(TCairnDatabase* Database) {
  if (Database) Database->Session()->CloseDatabase(Database);
}

void TCairnDBDataSet::SetDatabaseName(std::string_view Value) {
  // While loading, the name is taken as it stands, with no check and no change event.
  if (FLoading) {
    FDatabaseName.assign(Value);
    return;
  }
  std::string Name(Value);
  // Slashes are turned before the comparison, so data/main and data\main count as the same name
  // and cause no change.
  std::replace(Name.begin(), Name.end(), '/', '\\');
  if (Name == FDatabaseName) return;
  CheckInactive();
  // A closed dataset can still hold its database through another flag, which CheckInactive does
  // not notice.
  if (FDatabase) DatabaseError(SDatabaseOpen, this);
  FDatabaseName = std::move(Name);
  DataEvent(dePropertyChange, 0);
}

// The session cannot change while the dataset is open, since its database was opened through the
// session named before.
void TCairnDBDataSet::SetSessionName(std::string_view Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName.assign(Value);
  DataEvent(dePropertyChange, 0);
}

}  // namespace cairn
