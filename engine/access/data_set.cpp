#include "engine/access/data_set.h"

#include <algorithm>
#include <cstring>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/engine.h"
#include "engine/access/session.h"
#include "engine/storage/errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/engine_exception.h"

namespace cairn {

namespace {

// The record-information area: the record number, then the bookmark flag.
constexpr uint16_t RecInfoSize = 8;
constexpr uint16_t RecInfoFlagOfs = 4;

bool FilterRecordCountsOn() {
  TCairnEngine* Engine = GlobalEngine();
  return Engine == nullptr || Engine->FilterRecordCounts();
}

}  // namespace

// ---- TCairnDataSet ----

TCairnDataSet::TCairnDataSet() = default;

TCairnDataSet::~TCairnDataSet() {
  CloseOnDestroy();
}

void TCairnDataSet::ComputeBufferLayout() {
  const int32_t Bookmark = FHandle ? FHandle->BookmarkSize() : 0;
  SetBookmarkSize(Bookmark);
  const int32_t InfoOfs = FRecordSize + CalcFieldsSize();
  const int32_t Total = InfoOfs + RecInfoSize + Bookmark;
  if (Total > UINT16_MAX) DatabaseError(SHandleError, this);
  FRecInfoOfs = static_cast<uint16_t>(InfoOfs);
  FBookmarkOfs = static_cast<uint16_t>(InfoOfs + RecInfoSize);
  FRecBufSize = static_cast<uint16_t>(Total);
}

uint8_t* TCairnDataSet::AllocRecordBuffer() {
  auto* Buffer = new uint8_t[FRecBufSize];
  std::memset(Buffer, 0, FRecBufSize);
  return Buffer;
}

void TCairnDataSet::FreeRecordBuffer(uint8_t*& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

int32_t TCairnDataSet::InfoRecordNumber(const uint8_t* Buffer) const {
  return GetI32LE({Buffer + FRecInfoOfs, RecInfoSize}, 0);
}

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
    Code = CAIRN_OSUNKNOWN;
    Message = E.what();
  }
  auto StoreNumber = [&] {
    PutI32LE({Buffer + FRecInfoOfs, RecInfoSize}, 0, FHandle->RecordNumber());
  };
  switch (Code) {
    case 0:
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
      if (DoCheck) FHandle->CheckError(Code, Message);
      return grError;
  }
}

void TCairnDataSet::InternalInitRecord(uint8_t* Buffer) {
  if (FHandle) FHandle->InitRecord(Image(Buffer));
}

void TCairnDataSet::InitRecord(uint8_t* Buffer) {
  TCairnBaseDataSet::InitRecord(Buffer);
  PutI32LE({Buffer + FRecInfoOfs, RecInfoSize}, 0, 0);
  Buffer[FRecInfoOfs + RecInfoFlagOfs] = bfInserted;
}

void TCairnDataSet::InternalOpen() {
  if (!FHandle) return;
  FRecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->BookmarkSize());
  FCanModify = !FHandle->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetDisplayLabels();
  SetFieldOrigins();
  ComputeBufferLayout();
  FOldRecordBuffer.assign(FRecBufSize, 0);
  FHandle->SetRecordsToRead(FRemoteReadSize);
  FHandle->SetReadAheadRecords(FLocalReadSize);
  InitCursorState();
  FHandle->SetToBegin();
}

void TCairnDataSet::InternalClose() {
  FOldRecordBuffer.clear();
  FOldRecordBuffer.shrink_to_fit();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexFieldCount = 0;
  FCaseInsIndex = false;
  FKeySize = 0;
  FCanModify = false;
}

void TCairnDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (!FHandle) return;
  for (int32_t I = 1; I <= FHandle->FieldCount(); ++I) {
    const TCairnFieldDefinition* Definition = FHandle->GetFieldDefinitionByPos(I);
    if (!Definition->Hidden) AddFieldDesc(*Definition, I);
  }
}

void TCairnDataSet::AddFieldDesc(const TCairnFieldDefinition& Definition, int32_t FieldNo) {
  const TFieldType Type = EngineTypeToFieldType(Definition.DataType, Definition.SubType);
  int32_t Size = 0;
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      Size = Definition.Length;
      break;
    case ftBCD:
      Size = Definition.Decimals;
      break;
    default:
      break;
  }
  TFieldDefs& Defs = FieldDefs();
  Defs.BeginUpdate();
  try {
    TFieldDef* Def =
        Defs.Add(Definition.FieldName, Type, Size, Definition.Required && Type != ftAutoInc);
    Def->SetFieldNo(FieldNo);
  } catch (...) {
    Defs.EndUpdate();
    throw;
  }
  Defs.EndUpdate();
}

void TCairnDataSet::GetIndexInfo() {
  FIndexFieldMap.fill(0);
  if (!FHandle || FHandle->ResultSet()) {
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    return;
  }
  const TCairnIndexDefinition* Index = FHandle->GetIndexDefinition(FHandle->IndexPos());
  FCaseInsIndex = Index->KeyCaseInsensitive;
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

void TCairnDataSet::InternalSetToRecord(uint8_t* Buffer) {
  InternalGotoBookmark(Buffer + FBookmarkOfs);
}

void TCairnDataSet::InternalDelete() {
  FHandle->DeleteRecord(Image(ActiveBuffer()));
}

void TCairnDataSet::InternalAddRecord(uint8_t* Buffer, bool Append) {
  FHandle->AppendRecord(Image(Buffer));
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

bool TCairnDataSet::GetActiveRecBuf(uint8_t*& Buffer) {
  if (State() == dsOldValue) {
    Buffer = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
    return Buffer != nullptr;
  }
  if (State() == dsInternalCalc) {
    Buffer = nullptr;
    return false;
  }
  return TCairnBaseDataSet::GetActiveRecBuf(Buffer);
}

bool TCairnDataSet::GetFieldData(TField* Field, void* Buffer) {
  uint8_t* Record = nullptr;
  if (Field->FieldNo() > 0) {
    if (!GetActiveRecBuf(Record) || !FHandle) return false;
    bool IsBlank = true;
    std::span<uint8_t> Dest;
    if (Buffer) Dest = {static_cast<uint8_t*>(Buffer), static_cast<size_t>(Field->DataSize())};
    FHandle->GetField(Field->FieldNo(), Image(Record), Dest, IsBlank);
    return !IsBlank;
  }
  switch (State()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsBlockRead:
      break;
    default:
      return false;
  }
  if (!GetActiveRecBuf(Record)) return false;
  const uint8_t* Slot = Record + FRecordSize + Field->Offset();
  if (Slot[0] == 0) return false;
  if (Buffer) std::memcpy(Buffer, Slot + 1, static_cast<size_t>(Field->DataSize()));
  return true;
}

void TCairnDataSet::SetFieldData(TField* Field, const void* Buffer) {
  CheckFieldWrite(Field);
  uint8_t* Record = nullptr;
  if (!GetActiveRecBuf(Record)) DatabaseError(SNotEditing, this);
  const size_t Size = static_cast<size_t>(Field->DataSize());
  if (Field->FieldNo() > 0) {
    std::optional<std::span<const uint8_t>> Value;
    if (Buffer) Value = std::span<const uint8_t>(static_cast<const uint8_t*>(Buffer), Size);
    FHandle->PutField(Field->FieldNo(), Image(Record), Value);
  } else {
    uint8_t* Slot = Record + FRecordSize + Field->Offset();
    Slot[0] = Buffer ? 1 : 0;
    if (Buffer)
      std::memcpy(Slot + 1, Buffer, Size);
    else
      std::memset(Slot + 1, 0, Size);
  }
  if (State() != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TCairnDataSet::ClearCalcFields(uint8_t* Buffer) {
  std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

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

bool TCairnDataSet::GetIsSequenced() {
  if (!FHandle) return false;
  if (!FilterRecordCountsOn()) return true;
  return !FHandle->FiltersInEffect() && !(FHandle->ResultSet() && FHandle->SourceTable());
}

int32_t TCairnDataSet::GetRecNo() {
  CheckActive();
  const uint8_t* Buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return Buffer ? InfoRecordNumber(Buffer) : 0;
}

void TCairnDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(Value);
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

bool TCairnDataSet::GetIsIndexField(const TField* Field) {
  const int32_t No = Field->FieldNo();
  if (No <= 0) return false;
  return std::find(FIndexFieldMap.begin(), FIndexFieldMap.begin() + FIndexFieldCount, No) !=
         FIndexFieldMap.begin() + FIndexFieldCount;
}

int32_t TCairnDataSet::FetchBlock(const std::function<int32_t()>& Fetch) {
  if (!FHandle) return 0;
  // A remote cursor fetches a whole window in one request.
  const int32_t Saved = FHandle->RecordsToRead();
  FHandle->SetRecordsToRead(std::max(Saved, BufferCount()));
  try {
    const int32_t Result = Fetch();
    FHandle->SetRecordsToRead(Saved);
    return Result;
  } catch (...) {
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
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
}

void TCairnDataSet::OpenCursor(bool InfoQuery) {
  FOwnedHandle = CreateHandle();
  FHandle = FOwnedHandle.get();
  if (!FHandle) DatabaseError(SHandleError, this);
  TCairnBaseDataSet::OpenCursor(InfoQuery);
}

void TCairnDataSet::CloseCursor() {
  TCairnBaseDataSet::CloseCursor();
  if (FHandle) DestroyHandle();
  FHandle = nullptr;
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
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(Image(Buffer), false) == 0;
}

int32_t TCairnDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty()) return Bookmark2.empty() ? 0 : 1;
  if (Bookmark2.empty()) return -1;
  const int32_t Result = FHandle->CompareBookmarks(Bookmark1, Bookmark2);
  return Result == 2 ? 0 : Result;
}

bool TCairnDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || Bookmark.empty()) return false;
  CursorPosChanged();
  return FHandle->SetToBookmark(Bookmark, false);
}

void TCairnDataSet::SetBlockReadSize(int32_t Value) {
  TCairnBaseDataSet::SetBlockReadSize(Value);
  SetRemoteReadSize(Value);
}

void TCairnDataSet::SetRemoteReadSize(int32_t Value) {
  if (Value <= 0 || Value == FRemoteReadSize) return;
  FRemoteReadSize = Value;
  if (Active() && FHandle) FHandle->SetRecordsToRead(Value);
}

void TCairnDataSet::SetLocalReadSize(int32_t Value) {
  if (Value <= 0 || Value == FLocalReadSize) return;
  FLocalReadSize = Value;
  if (Active() && FHandle) FHandle->SetReadAheadRecords(Value);
}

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
  const auto Digest = TCairnCursor::GetRecordHash(Image(IdentityBuffer()));
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(Digest.size() * 2);
  for (uint8_t B : Digest) {
    Text.push_back(Hex[B >> 4]);
    Text.push_back(Hex[B & 15]);
  }
  return Text;
}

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
  if (Value) SetDisplayLabels();
}

void TCairnDataSet::FlushBuffers() {
  CheckActive();
  if (!FHandle) return;
  if (FHandle->Exclusive() && !FHandle->InTransaction())
    FHandle->FlushBuffers(true, false, false, false, false);
  FHandle->FlushOSBuffers();
}

// ---- TCairnDBDataSet ----

TCairnDBDataSet::~TCairnDBDataSet() {
  CloseOnDestroy();
  while (FDBFlags != 0) {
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

void TCairnDBDataSet::OpenCursor(bool InfoQuery) {
  SetDatabaseFlag(0, true);
  TCairnDataSet::OpenCursor(InfoQuery);
}

void TCairnDBDataSet::CloseCursor() {
  TCairnDataSet::CloseCursor();
  SetDatabaseFlag(0, false);
}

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
      FDatabase = nullptr;
      Database->UnregisterClient(this);
      CloseDatabase(Database);
    }
  }
  return Previous;
}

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

TCairnDatabase* TCairnDBDataSet::OpenDatabase() {
  return GlobalEngine()->GetSessionByName(FSessionName).OpenDatabase(FDatabaseName);
}

void TCairnDBDataSet::CloseDatabase(TCairnDatabase* Database) {
  if (Database) Database->Session()->CloseDatabase(Database);
}

void TCairnDBDataSet::SetDatabaseName(std::string_view Value) {
  if (FLoading) {
    FDatabaseName.assign(Value);
    return;
  }
  std::string Name(Value);
  std::replace(Name.begin(), Name.end(), '/', '\\');
  if (Name == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError(SDatabaseOpen, this);
  FDatabaseName = std::move(Name);
  DataEvent(dePropertyChange, 0);
}

void TCairnDBDataSet::SetSessionName(std::string_view Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName.assign(Value);
  DataEvent(dePropertyChange, 0);
}

}  // namespace cairn
