/*
 * Reads and writes a BLOB value through the dataset's cursor, at a position the stream keeps
 * itself. The constructor picks the record buffer that fits the dataset's state, opens the BLOB in
 * it unless an earlier write left it open, and empties it for bmWrite. The destructor marks the
 * field as modified after a write, lets go of what the stream opened and then announces the
 * change. Without a record nothing is read or written.
 */
#include "engine/access/blob_stream.h"

#include "engine/access/data_set.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/field_defs.h"
#include "engine/access/record_data_set.h"

namespace cairn {

namespace {

constexpr uint8_t BlobOpenRead = 1;
constexpr uint8_t BlobOpenReadWrite = 2;

bool BlobModified(const TField* Field) {
  const auto* Blob = dynamic_cast<const TBlobField*>(Field);
  return Blob && Blob->Modified();
}

}  // namespace

TCairnBlobStream::TCairnBlobStream(TField* Field, TBlobStreamMode Mode)
    : FField(Field),
      FDataSet(dynamic_cast<TCairnBaseDataSet*>(Field->DataSet())),
      FFieldNo(static_cast<uint16_t>(Field->FieldNo())) {
  if (!FDataSet) throw EInvalidCast();
  if (!FDataSet->GetActiveRecBuf(FBuffer)) {
    FBuffer = nullptr;
    return;
  }
  TCairnCursor* Cursor = FDataSet->FHandle;
  // A field marked modified normally still has its BLOB open from an earlier stream, and this one
  // shares it; when that handle is no longer valid, the stream has to open one anew.
  FNeedHandle = Cursor && BlobModified(Field) &&
                !Cursor->ValidBlobHandle(FFieldNo, Record(), FDataSet->UsePhysicalFields());
  if (OwnsBlob()) {
    uint8_t EngineMode = BlobOpenRead;
    if (Mode != bmRead) {
      if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
      const TDataSetState State = FDataSet->State();
      const bool Editing = State == dsEdit || State == dsInsert || State == dsSetKey;
      if (Editing) {
        EngineMode = BlobOpenReadWrite;
      } else if (dynamic_cast<TCairnRecordDataSet*>(FDataSet)) {
        Mode = bmRead;  // the record dataset reads outside its edit
      } else {
        DatabaseError(SNotEditing, FDataSet);
      }
    }
    if (Cursor) {
      int32_t Size = 0;
      Cursor->OpenBlob(FFieldNo, Record(), EngineMode, FDataSet->UsePhysicalFields(), false, Size);
    }
  }
  FOpened = true;
  // A record dataset outside its edit had Mode turned to bmRead above, so its value is not emptied
  // here.
  if (Mode == bmWrite) Truncate();
}

TCairnBlobStream::~TCairnBlobStream() {
  if (!FOpened) return;
  try {
    // The mark is set before the free: for a field unmodified until now OwnsBlob then turns false,
    // and the value just written is not let go.
    if (FModified)
      if (auto* Blob = dynamic_cast<TBlobField*>(FField)) Blob->SetModified(true);
    // A value written stays open in the record buffer until the record is posted or cancelled.
    if (FDataSet->FHandle && OwnsBlob())
      FDataSet->FHandle->FreeBlob(FFieldNo, Record(), FDataSet->UsePhysicalFields());
    if (FModified) FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (...) {
    FDataSet->InternalHandleException();
  }
}

std::span<uint8_t> TCairnBlobStream::Record() const {
  return {FBuffer, static_cast<size_t>(FDataSet->RecordSize())};
}

bool TCairnBlobStream::OwnsBlob() const {
  const TDataSetState State = FDataSet->State();
  // In the filter and old-value states the buffer is not the one being edited, so the field's
  // modified mark says nothing about the BLOB in it.
  return State == dsFilter || State == dsOldValue || !BlobModified(FField) || FNeedHandle;
}

int64_t TCairnBlobStream::Read(std::span<uint8_t> Buffer) {
  if (!FOpened || !FDataSet->FHandle || Buffer.empty()) return 0;
  uint32_t Actual = 0;
  FDataSet->FHandle->GetBlob(FFieldNo, Record(), FPosition, Buffer, Actual,
                             FDataSet->UsePhysicalFields());
  FPosition += Actual;
  return Actual;
}

int64_t TCairnBlobStream::Write(std::span<const uint8_t> Buffer) {
  if (!FOpened) return 0;
  if (FDataSet->FHandle)
    FDataSet->FHandle->PutBlob(FFieldNo, Record(), FPosition, Buffer,
                               FDataSet->UsePhysicalFields());
  FPosition += static_cast<uint32_t>(Buffer.size());
  FModified = true;
  return static_cast<int64_t>(Buffer.size());
}

int64_t TCairnBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = static_cast<uint32_t>(Offset);
      break;
    case soCurrent:
      FPosition = static_cast<uint32_t>(FPosition + Offset);
      break;
    case soEnd:
      // With a size of 100, an Offset of -10 gives position 90.
      FPosition = static_cast<uint32_t>(Size() + Offset);
      break;
  }
  return FPosition;
}

int64_t TCairnBlobStream::Size() const {
  if (!FOpened || !FDataSet->FHandle) return 0;
  uint32_t Size = 0;
  FDataSet->FHandle->GetBlobSize(FFieldNo, Record(), Size, FDataSet->UsePhysicalFields());
  return Size;
}

void TCairnBlobStream::SetSize(int64_t NewSize) {
  if (!FOpened || !FDataSet->FHandle) return;
  const int64_t Current = Size();
  const auto Target = static_cast<uint32_t>(NewSize);
  // Growing puts an empty piece at the new end, shrinking cuts there, and FPosition stays where it
  // was. An equal size returns without marking a change.
  if (Current < NewSize)
    FDataSet->FHandle->PutBlob(FFieldNo, Record(), Target, {}, FDataSet->UsePhysicalFields());
  else if (Current > NewSize)
    FDataSet->FHandle->TruncateBlob(FFieldNo, Record(), Target, FDataSet->UsePhysicalFields());
  else
    return;
  FModified = true;
}

void TCairnBlobStream::Truncate() {
  if (!FOpened) return;
  if (FDataSet->FHandle)
    FDataSet->FHandle->TruncateBlob(FFieldNo, Record(), FPosition, FDataSet->UsePhysicalFields());
  FModified = true;
}

}  // namespace cairn
