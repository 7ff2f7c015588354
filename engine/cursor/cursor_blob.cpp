// The cursor's open BLOB values. A value is read whole into a TCairnBlobBuffer when it is opened,
// changed there, and written back to its chain by the write path. While it is open, the record
// buffer it was opened on carries the negated handle of its buffer in the field's slot, so that
// every later operation on that record buffer finds the open value.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/support/byte_order.h"
#include "engine/cursor/blob_chain.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

// A BLOB field's slot: has-value byte, first block number (or the negated handle of the open
// value), signature.
constexpr std::size_t SlotBlockOffset = 1;
// The shared constant counts from the block number, so the width of the has-value byte is added to
// get an offset from the start of the slot.
constexpr std::size_t SlotSignatureOffset = SlotBlockOffset + BlobSlotSignatureOffset;
constexpr std::size_t SlotSize = SlotSignatureOffset + 4;

// The mode decides what may happen to an open value. PutBlob and TruncateBlob change it in
// read-write mode and return silently in the other two. Values in copy mode are also passed over
// by the write path, so they never reach a chain or a server.
constexpr uint8_t BlobModeRead = 1;
constexpr uint8_t BlobModeReadWrite = 2;
constexpr uint8_t BlobModeCopy = 3;

}  // namespace

// Holds where a slot lies, not what it contains: Value and Signature read the record they are
// given at the time of the call. OpenBlob relies on this when it reads the same slot once before
// the server's reply has replaced the record and once after.
struct TCairnCursor::TBlobSlot {
  TCairnFieldDefinition* Field = nullptr;
  std::size_t Offset = 0;
  int32_t Value(std::span<const uint8_t> Record) const {
    return GetI32LE(Record, Offset + SlotBlockOffset);
  }
  int32_t Signature(std::span<const uint8_t> Record) const {
    return GetI32LE(Record, Offset + SlotSignatureOffset);
  }
};

// Turns a field number into a slot that can be read and written without further checks. Whoever
// touches a slot by its offset goes through here first, because the field's existence, its type
// and the room in the buffer are tested nowhere else on that path.
TCairnCursor::TBlobSlot TCairnCursor::BlobSlot(int32_t FieldNum,
                                               std::span<const uint8_t> RecordBuffer,
                                               bool UsePhysicalFields) {
  TBlobSlot Slot;
  Slot.Field =
      UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
  if (Slot.Field == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
  if (Slot.Field->DataType != dtBlob) RaiseCursorError(CAIRN_NOTABLOB, Slot.Field->FieldName);
  Slot.Offset = Slot.Field->Offset;
  // The slot is read from a caller's buffer: it must lie inside it.
  if (Slot.Offset + SlotSize > RecordBuffer.size())
    RaiseCursorError(CAIRN_INVALIDBLOBHANDLE, Slot.Field->FieldName);
  return Slot;
}

// The sign tells the two meanings of the number apart: -7 gives handle 7, while 0 or 12 is a block
// number, so no value is open and the call raises. INT32_MIN is refused because its negation does
// not fit in an int32_t.
int32_t TCairnCursor::HandleFromSlot(int32_t SlotValue) const {
  if (SlotValue >= 0 || SlotValue == INT32_MIN) RaiseCursorError(CAIRN_INVALIDBLOBHANDLE);
  return -SlotValue;
}

// Raises for an unknown handle and for an object of another type, so callers may use the result
// without a null test. The pointer stays usable until RemoveBlobBuffer is called for it.
TCairnBlobBuffer* TCairnCursor::FindBlobBuffer(int32_t Handle) const {
  auto* Buffer = dynamic_cast<TCairnBlobBuffer*>(FBlobBuffers.FindObject(Handle));
  if (Buffer == nullptr) RaiseCursorError(CAIRN_INVALIDBLOBHANDLE);
  return Buffer;
}

int32_t TCairnCursor::BlobBufferCount() const {
  int32_t Count = 0;
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FBlobBuffers.NextObject(Handle, Object)) ++Count;
  return Count;
}

// Serves the read-only accessors, which need the value alone. Methods that must also update the
// has-value byte resolve the slot themselves, since they need its offset.
TCairnBlobBuffer* TCairnCursor::OpenedBlob(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                           bool UsePhysicalFields) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  return FindBlobBuffer(HandleFromSlot(Slot.Value(RecordBuffer)));
}

// Makes the same tests as OpenedBlob but answers false when no open value is named. A wrong field
// number, a field that is no BLOB or a buffer that is too short still raises, through BlobSlot.
bool TCairnCursor::ValidBlobHandle(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                   bool UsePhysicalFields) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  const int32_t Value = Slot.Value(RecordBuffer);
  return Value < 0 && Value != INT32_MIN && FBlobBuffers.ObjectExists(-Value);
}

void TCairnCursor::RemoveBlobBuffer(TCairnBlobBuffer* Buffer) {
  // The local owner destroys the buffer on leaving the method, after the handle has been taken out
  // of the table. Slots that still carry the negated handle are not touched, so callers put
  // another number there where the record buffer lives on.
  std::unique_ptr<TCairnBlobBuffer> Owned(Buffer);
  FBlobBuffers.RemoveObject(Buffer);
}

std::vector<uint16_t> TCairnCursor::BlobFieldNumbers(bool UsePhysicalFields) {
  std::vector<uint16_t> Numbers;
  // Without a table manager there are no physical fields to walk, and the result is empty.
  const int32_t Count = UsePhysicalFields
                            ? (FTableManager != nullptr ? FTableManager->FieldCount() : 0)
                            : FFieldCount;
  for (int32_t N = 1; N <= Count; ++N) {
    const TCairnFieldDefinition* Field =
        UsePhysicalFields ? GetPhysicalFieldDefinitionByPos(N) : GetFieldDefinitionByPos(N);
    // The walk goes by position, counted from 1, but the callers look fields up by number. While a
    // local structure change is under way the field's own number is returned; otherwise the
    // position serves as the number.
    if (Field != nullptr && Field->DataType == dtBlob)
      Numbers.push_back(
          static_cast<uint16_t>(FAlteringStructure && !IsRemote() ? Field->FieldNum : N));
  }
  return Numbers;
}

// ---- Opening and freeing

void TCairnCursor::OpenBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                            bool UsePhysicalFields, bool SystemBlob, int32_t& NewSize,
                            bool NoRemoteCall) {
  // There are three ways through. A slot that names a live buffer shares it; a slot with a block
  // number gets a new buffer, filled from the chain or by the server; a negative slot with no live
  // buffer raises, except on a remote cursor told not to call the server. Each successful open
  // leaves the negated handle in the slot and normally has to be matched by a FreeBlob.
  NewSize = 0;
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  const bool Local = !IsRemote();
  // Access is taken here only if the cursor does not hold it yet, so that the release below cannot
  // end access which an outer operation still needs.
  const bool TakeAccess = Local && !FReadAccessTaken;
  if (TakeAccess) TakeReadAccess();
  // The destructor gives the access back on every way out, including the early return for a shared
  // value and any raise.
  struct TRelease {
    TCairnCursor* Cursor;
    bool Active;
    ~TRelease() {
      if (Active) Cursor->ReleaseReadAccess();
    }
  } Release{this, TakeAccess};

  const int32_t Value = Slot.Value(RecordBuffer);
  if (Value < 0 && Value != INT32_MIN && FBlobBuffers.ObjectExists(-Value)) {
    TCairnBlobBuffer* Open = FindBlobBuffer(-Value);
    // The use count stays as it is on a takeover, because the engine's use passes to the
    // application. A value opened once by the engine has count 1 before and after, and the
    // application's single FreeBlob closes it. Clearing the flag also keeps FreeAllBlobs without
    // ForceFree from removing it.
    if (Mode == BlobModeReadWrite && Open->FEngineAllocated && !SystemBlob) {
      // The application takes over a value the engine opened for itself.
      Open->FEngineAllocated = false;
      if (Open->FOpenMode != BlobModeCopy) Open->FOpenMode = BlobModeReadWrite;
    } else {
      // The second opener sees the same bytes, including changes not yet saved, and needs a
      // FreeBlob of its own.
      Open->IncUseCount();
    }
    NewSize = static_cast<int32_t>(Open->Size());
    return;
  }
  // On a remote cursor with NoRemoteCall, a negative number unknown here is taken as the server's
  // handle, and the open goes on with an empty buffer. In all other cases there is nothing it
  // could refer to.
  if (Value < 0 && (Local || !NoRemoteCall))
    RaiseCursorError(CAIRN_INVALIDBLOBOFFSET, Slot.Field->FieldName);

  // The buffer is registered before it is filled because the table gives it its handle. Should any
  // later step raise, the catch block takes it out again. The handle goes into the slot only near
  // the end, so a failed open never leaves a slot naming a removed buffer.
  auto Created = std::make_unique<TCairnBlobBuffer>(this, &Session().Engine().CodecHooks());
  TCairnBlobBuffer* Buffer = FBlobBuffers.AddObject(std::move(Created));
  try {
    if (!Local && !NoRemoteCall) {
      RemoteRequest(
          REQUEST_OPENBLOB, rrNotRepeatable,
          [&](TCairnRequestBuilder& R) {
            R.PackInt32(FRemoteID);
            R.PackUInt16(static_cast<uint16_t>(FieldNum));
            R.Pack(RecordBuffer.first(std::min<std::size_t>(FRecordSize, RecordBuffer.size())));
            R.PackByte(Mode);
            R.PackBoolean(UsePhysicalFields);
            R.PackBoolean(SystemBlob);
          },
          [&](TCairnReplyReader& Reply) {
            // The reply replaces the caller's record, and with it the slot. The slot is therefore
            // read again below to get the server's handle and the signature.
            Reply.Unpack(
                RecordBuffer.first(std::min<std::size_t>(FRecordSize, RecordBuffer.size())));
            const int32_t Size = Reply.UnpackInt32();
            // A negative size, or fewer bytes than announced, is treated as a damaged reply. The
            // raise passes through the catch block, which drops the half-made buffer.
            if (Size < 0) TCairnReplyReader::RaiseReplyCorrupt();
            std::vector<uint8_t> Bytes;
            if (Size > 0) {
              Bytes = Reply.UnpackBytes(static_cast<std::size_t>(Size));
              if (Bytes.size() != static_cast<std::size_t>(Size))
                TCairnReplyReader::RaiseReplyCorrupt();
            }
            Buffer->SetSize(static_cast<uint32_t>(Bytes.size()));
            std::copy(Bytes.begin(), Bytes.end(), Buffer->Buffer().begin());
          });
    }
    Buffer->SetFieldDefinition(Slot.Field);
    Buffer->SetBlockNumber(Slot.Value(RecordBuffer));
    Buffer->SetRecordNumber(GetI32LE(RecordBuffer, RecordHeaderOffsets::Number));
    Buffer->FOpenMode = Mode;
    Buffer->FEngineAllocated = SystemBlob;
    Buffer->SetSignature(Slot.Signature(RecordBuffer));
    if (!Local) {
      // The reply's slot names the server's handle; the chain stays the one the slot named
      // before, and goes back into the slot when the value is freed.
      Buffer->FRemoteID = -Slot.Value(RecordBuffer);
      // A negative number is a handle and must not be kept as a block number, as FreeBlob would
      // write it back into the slot. A slot that held 12 keeps 12; one that held -5 gives 0.
      Buffer->SetBlockNumber(std::max(Value, 0));
    } else {
      ReadOpenedBlob(*Buffer, RecordBuffer, Slot.Offset);
    }
    // Filling the buffer does not count as a change. The write path picks values by this flag, so
    // a value that was merely opened would otherwise be written again.
    Buffer->SetIsDirty(false);
    Buffer->IncUseCount();
    NewSize = static_cast<int32_t>(Buffer->Size());
    // A column of a result set may come from a field with another number in its source table, and
    // the text index is looked up by that source number.
    const uint16_t IndexedNum = FResultSet && Slot.Field->OriginFieldNum != 0
                                    ? Slot.Field->OriginFieldNum
                                    : Slot.Field->FieldNum;
    // Keeps the bytes as they are stored, for later comparison by the full-text upkeep. This has
    // to follow the read and come before the caller can make its first change.
    if (Local && IsTextIndexField(IndexedNum)) Buffer->SaveBuffer();
    PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, -Buffer->Handle());
    // The has-value byte follows the size, so a value of no bytes reads as null.
    RecordBuffer[Slot.Offset] = Buffer->Size() > 0 ? 1 : 0;
  } catch (...) {
    RemoveBlobBuffer(Buffer);
    throw;
  }
}

// Fills the buffer from its chain, with one retry. If the first read fails for whatever reason,
// the stored record is read again, its slot is copied into both the caller's record and the
// buffer, and the chain is read from there. A second failure is reported as corruption.
void TCairnCursor::ReadOpenedBlob(TCairnBlobBuffer& Buffer, std::span<uint8_t> RecordBuffer,
                                  std::size_t SlotOffset) {
  TCairnBlobChain Chain(FTableManager->BlobFile(), this,
                        [this](int32_t Count) { SetReadAheadBlocks(Count); });
  for (int32_t Attempt = 0;; ++Attempt) {
    const TCairnBlobReadResult Result = Chain.ReadBlobBlocks(Buffer);
    if (Result == brOK) return;
    if (Attempt > 0) RaiseCursorError(CAIRN_MEMOCORRUPT);
    // The record buffer is older than the chain: another user rewrote or removed the record.
    // Dropping the caches lets the stored record be read as it is now.
    if (Result == brStaleSignature && !FExclusive && !FMarkedReadOnly)
      FTableManager->PerformChangeDetection();
    std::vector<uint8_t> Stored(FRecordSize, 0);
    ReadRecordIntoBuffer(Buffer.RecordNumber(), Stored);
    constexpr std::size_t IDEnd = RecordHeaderOffsets::RecordID + RecordIDSize;
    if (Stored.size() < SlotOffset + SlotSize || RecordBuffer.size() < IDEnd)
      RaiseCursorError(CAIRN_MEMOCORRUPT);
    // The record number alone does not prove that this is still the same record, since its place
    // may be empty or hold another one by now. Without the comparison of IDs the caller could be
    // given a different record's value.
    if (Stored[RecordHeaderOffsets::Status] != RecordStatusInUse ||
        GetI32LE(Stored, RecordHeaderOffsets::RecordID) !=
            GetI32LE(RecordBuffer, RecordHeaderOffsets::RecordID))
      RaiseCursorError(CAIRN_KEYORRECDELETED);
    // Takes the block number and the signature but leaves the has-value byte, which OpenBlob sets
    // from the size once the read has succeeded.
    std::copy_n(Stored.begin() + static_cast<std::ptrdiff_t>(SlotOffset + SlotBlockOffset), 8,
                RecordBuffer.begin() + static_cast<std::ptrdiff_t>(SlotOffset + SlotBlockOffset));
    // The next attempt reads by what the buffer holds, not by the record, so both must be brought
    // up to date.
    Buffer.SetBlockNumber(GetI32LE(Stored, SlotOffset + SlotBlockOffset));
    Buffer.SetSignature(GetI32LE(Stored, SlotOffset + SlotSignatureOffset));
  }
}

// Opens a value whose bytes came along with a record the server has already sent, which saves a
// separate open request. The record must already be in RecordBuffer, with the server's negated
// handle in the slot.
void TCairnCursor::OpenBlobFromReply(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                     TCairnReplyReader& Reply) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, false);
  const int32_t Size = Reply.UnpackInt32();
  if (Size < 0) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<uint8_t> Bytes;
  if (Size > 0) {
    Bytes = Reply.UnpackBytes(static_cast<std::size_t>(Size));
    if (Bytes.size() != static_cast<std::size_t>(Size)) TCairnReplyReader::RaiseReplyCorrupt();
  }
  // The slot holds the server's negated handle, which may equal one of ours: the value is opened
  // anew rather than looked up.
  const int32_t ServerValue = Slot.Value(RecordBuffer);
  if (ServerValue >= 0 || ServerValue == INT32_MIN) TCairnReplyReader::RaiseReplyCorrupt();
  auto Created = std::make_unique<TCairnBlobBuffer>(this, &Session().Engine().CodecHooks());
  TCairnBlobBuffer* Buffer = FBlobBuffers.AddObject(std::move(Created));
  Buffer->SetFieldDefinition(Slot.Field);
  // No chain is known for this value on this side, so a later FreeBlob leaves 0 in the slot.
  Buffer->SetBlockNumber(0);
  Buffer->SetRecordNumber(GetI32LE(RecordBuffer, RecordHeaderOffsets::Number));
  // Read-write mode lets the value be changed and sent back. The engine flag set next lets
  // FreeAllBlobs collect it without ForceFree, unless the application has taken it over through
  // OpenBlob.
  Buffer->FOpenMode = BlobModeReadWrite;
  Buffer->FEngineAllocated = true;
  Buffer->SetSignature(Slot.Signature(RecordBuffer));
  Buffer->FRemoteID = -ServerValue;
  Buffer->SetSize(static_cast<uint32_t>(Bytes.size()));
  std::copy(Bytes.begin(), Bytes.end(), Buffer->Buffer().begin());
  Buffer->SetIsDirty(false);
  Buffer->IncUseCount();
  PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, -Buffer->Handle());
  RecordBuffer[Slot.Offset] = Buffer->Size() > 0 ? 1 : 0;
}

// Drops the local buffer at once, whatever its use count and unsaved changes, and makes no server
// call. It does nothing if the slot names no live buffer.
void TCairnCursor::DiscardBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, false);
  const int32_t Value = Slot.Value(RecordBuffer);
  if (Value >= 0 || Value == INT32_MIN || !FBlobBuffers.ObjectExists(-Value)) return;
  TCairnBlobBuffer* Buffer = FindBlobBuffer(-Value);
  // The slot gets the server's handle back, not a block number, because the value is still open on
  // the server. With remote handle 8 the slot becomes -8.
  PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, -Buffer->FRemoteID);
  RemoveBlobBuffer(Buffer);
}

// Ends one use of an open value. The slot keeps the handle until the last use is gone; then it
// gets the block number back and the buffer is destroyed, along with changes that were not saved.
// Raises if the slot names no open value.
void TCairnCursor::FreeBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                            bool UsePhysicalFields, bool SystemBlob) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  TCairnBlobBuffer* Buffer = FindBlobBuffer(HandleFromSlot(Slot.Value(RecordBuffer)));
  Buffer->DecUseCount();
  if (Buffer->UseCount() > 0) return;
  if (IsRemote() && Buffer->FRemoteID != 0) {
    // The server finds the value through the slot of the record it is sent, and our own handle
    // would mean nothing to it.
    PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, -Buffer->FRemoteID);
    try {
      RemoteRequest(
          REQUEST_FREEBLOB, rrNotRepeatable,
          [&](TCairnRequestBuilder& R) {
            R.PackInt32(FRemoteID);
            R.PackUInt16(static_cast<uint16_t>(FieldNum));
            R.Pack(RecordBuffer.first(std::min<std::size_t>(FRecordSize, RecordBuffer.size())));
            R.PackBoolean(UsePhysicalFields);
            R.PackBoolean(SystemBlob);
          },
          {});
    } catch (...) {
      // Even if the server call fails, the local value is closed and the slot restored. Otherwise
      // the slot would go on holding the server's handle, which could match an unrelated handle
      // here.
      PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, Buffer->BlockNumber());
      RemoveBlobBuffer(Buffer);
      throw;
    }
  }
  PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, Buffer->BlockNumber());
  RemoveBlobBuffer(Buffer);
}

// Closes buffers without regard to their use counts. With ForceFree they all go, otherwise those
// owned by the engine. No record buffer is passed in, so slots keep their old handles; on a local
// cursor, opening such a slot again raises unless the record has been reloaded.
void TCairnCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall) {
    RemoteRequest(REQUEST_FREEALLBLOBS, rrNotRepeatable,
                  [&](TCairnRequestBuilder& R) {
                    R.PackInt32(FRemoteID);
                    R.PackBoolean(ForceFree);
                  },
                  {});
  }
  // The buffers are gathered first and removed afterwards, so that the table is not changed while
  // NextObject is walking through it.
  std::vector<TCairnBlobBuffer*> Doomed;
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FBlobBuffers.NextObject(Handle, Object)) {
    auto* Buffer = static_cast<TCairnBlobBuffer*>(Object);
    if (ForceFree || Buffer->FEngineAllocated) Doomed.push_back(Buffer);
  }
  for (TCairnBlobBuffer* Buffer : Doomed) RemoveBlobBuffer(Buffer);
}

void TCairnCursor::CancelAllBlobs(std::span<uint8_t> RecordBuffer) {
  for (uint16_t N : BlobFieldNumbers(false)) {
    const TBlobSlot Slot = BlobSlot(N, RecordBuffer, false);
    const int32_t Value = Slot.Value(RecordBuffer);
    if (Value >= 0 || Value == INT32_MIN || !FBlobBuffers.ObjectExists(-Value)) continue;
    TCairnBlobBuffer* Buffer = FindBlobBuffer(-Value);
    // An unchanged empty value stays open. A changed one goes whoever owns it: the record
    // buffer is read again after a cancel, and a buffer that no slot names any more would stay
    // until the cursor closes.
    if (RecordBuffer[Slot.Offset] == 0 && !Buffer->IsDirty()) continue;
    // FreeBlob is used rather than a plain removal because it restores the slot and, on a remote
    // cursor, has the server close its value too.
    FreeBlob(N, RecordBuffer, false, true);
  }
}

// Gives each BLOB field of the record a use that needs no server call. A slot that already names a
// live buffer gets one more use of it; another gets a new buffer in copy mode.
// ReleaseRecordBlobHandles can give these uses back.
void TCairnCursor::CreateBlobCopies(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields) {
  for (uint16_t N : BlobFieldNumbers(UsePhysicalFields)) {
    int32_t Size = 0;
    OpenBlob(N, RecordBuffer, BlobModeCopy, UsePhysicalFields, false, Size, true);
  }
}

// Gives up one use of each value open on this record, without telling the server, which is where
// it differs from FreeBlob. Slots without a live buffer are skipped, so it can be run on a record
// that has only some of its values open.
void TCairnCursor::ReleaseRecordBlobHandles(std::span<uint8_t> RecordBuffer,
                                            bool UsePhysicalFields) {
  for (uint16_t N : BlobFieldNumbers(UsePhysicalFields)) {
    const TBlobSlot Slot = BlobSlot(N, RecordBuffer, UsePhysicalFields);
    const int32_t Value = Slot.Value(RecordBuffer);
    if (Value >= 0 || Value == INT32_MIN || !FBlobBuffers.ObjectExists(-Value)) continue;
    TCairnBlobBuffer* Buffer = FindBlobBuffer(-Value);
    Buffer->DecUseCount();
    if (Buffer->UseCount() == 0) {
      PutI32LE(RecordBuffer, Slot.Offset + SlotBlockOffset, Buffer->BlockNumber());
      RemoveBlobBuffer(Buffer);
    }
  }
}

void TCairnCursor::CloseBlobsAndTextParams() {
  // Both arguments are true: every buffer goes, whoever owns it, and the server is not called.
  FreeAllBlobs(true, true);
  // The parameters have to be saved before the flag is cleared and while the table manager is
  // still there.
  if (FTextParamsDirty && !IsRemote() && FTableManager != nullptr) SaveTextIndexParams();
  FTextParamsRead = false;
  FTextParamsDirty = false;
  // The key's field definitions belong to the table manager being let go.
  FTextKey.LoadKeyDefinition(NoIndexSelectedPos, nullptr, {});
  FTextKeyLoaded = false;
}

// ---- Reading and changing open values

void TCairnCursor::GetBlob(int32_t FieldNum, std::span<const uint8_t> RecordBuffer, uint32_t Offset,
                           std::span<uint8_t> Buffer, uint32_t& ActualBytes,
                           bool UsePhysicalFields) {
  TCairnBlobBuffer* Value = OpenedBlob(FieldNum, RecordBuffer, UsePhysicalFields);
  // The sizes are widened to 64 bits so that the sum of offset and length cannot wrap. With a size
  // of 100, reading 20 bytes at offset 90 gives 110, which is past the end, so 10 bytes are
  // returned; at offset 100 or beyond the count is 0.
  const uint64_t Size = Value->Size();
  const uint64_t ReadBytes = Buffer.size();
  if (Offset + ReadBytes <= Size)
    ActualBytes = static_cast<uint32_t>(ReadBytes);
  else if (Offset < Size)
    ActualBytes = static_cast<uint32_t>(Size - Offset);
  else
    ActualBytes = 0;
  // With nothing to copy, the offset may lie past the end of the value, and an iterator there must
  // not even be formed.
  if (ActualBytes > 0)
    std::copy_n(std::as_const(*Value).Buffer().begin() + Offset, ActualBytes, Buffer.begin());
}

void TCairnCursor::PutBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer, uint32_t Offset,
                           std::span<const uint8_t> Buffer, bool UsePhysicalFields) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  TCairnBlobBuffer* Value = FindBlobBuffer(HandleFromSlot(Slot.Value(RecordBuffer)));
  // Callers write through values opened for reading too and rely on nothing happening.
  if (Value->FOpenMode != BlobModeReadWrite) return;
  // Added in 64 bits, so an offset near the top of the 32-bit range is caught by the limit instead
  // of wrapping to a small number. The test comes before any change, leaving the value as it was
  // when it raises.
  const uint64_t End = uint64_t{Offset} + Buffer.size();
  if (End > MaxBlobValueSize) RaiseCursorError(CAIRN_INVALIDBLOBLEN, Slot.Field->FieldName);
  Value->SetIsDirty(true);
  // A write extends the value but never shortens it. With 10 bytes stored, 5 bytes at offset 8 end
  // at 13 and the value grows to 13; at offset 2 they end at 7 and it stays at 10.
  if (End > Value->Size()) Value->SetSize(static_cast<uint32_t>(End));
  std::copy(Buffer.begin(), Buffer.end(), Value->Buffer().begin() + Offset);
  RecordBuffer[Slot.Offset] = Value->Size() > 0 ? 1 : 0;
}

// Sets the size to exactly NewBytes, which can also lengthen the value. It is marked dirty even if
// the size was already right. As with PutBlob, the chain is not touched until SaveBlobBuffers
// runs.
void TCairnCursor::TruncateBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                uint32_t NewBytes, bool UsePhysicalFields) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  TCairnBlobBuffer* Value = FindBlobBuffer(HandleFromSlot(Slot.Value(RecordBuffer)));
  if (Value->FOpenMode != BlobModeReadWrite) return;
  if (NewBytes > MaxBlobValueSize) RaiseCursorError(CAIRN_INVALIDBLOBLEN, Slot.Field->FieldName);
  Value->SetIsDirty(true);
  Value->SetSize(NewBytes);
  RecordBuffer[Slot.Offset] = Value->Size() > 0 ? 1 : 0;
}

void TCairnCursor::GetBlobSize(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                               uint32_t& Size, bool UsePhysicalFields) {
  Size = OpenedBlob(FieldNum, RecordBuffer, UsePhysicalFields)->Size();
}

// ---- The write path

void TCairnCursor::DeleteAllBlobs(std::span<uint8_t> RecordBuffer) {
  // The chains are not touched here. Each value is left open, engine-owned, dirty and empty, and
  // SaveBlobBuffers later handles it through WriteEmptyBlob.
  for (uint16_t N : BlobFieldNumbers(true)) {
    int32_t Size = 0;
    OpenBlob(N, RecordBuffer, BlobModeReadWrite, true, true, Size);
    TruncateBlob(N, RecordBuffer, 0, true);
  }
}

// Copies block numbers and signatures from one record to another, but neither the has-value bytes
// nor the data itself. If a source slot holds a negated handle, that is what gets copied, and no
// use is added for it.
void TCairnCursor::CopyBlobBlocks(std::span<const uint8_t> SourceRecordBuffer,
                                  std::span<uint8_t> DestRecordBuffer, bool UsePhysicalFields) {
  for (uint16_t N : BlobFieldNumbers(UsePhysicalFields)) {
    const TBlobSlot Slot = BlobSlot(N, SourceRecordBuffer, UsePhysicalFields);
    // Called for its checks alone: it raises if the destination is too short for the eight bytes
    // written next.
    BlobSlot(N, DestRecordBuffer, UsePhysicalFields);
    std::copy_n(
        SourceRecordBuffer.begin() + static_cast<std::ptrdiff_t>(Slot.Offset + SlotBlockOffset), 8,
        DestRecordBuffer.begin() + static_cast<std::ptrdiff_t>(Slot.Offset + SlotBlockOffset));
  }
}

// Limits the write path to the values open on this record buffer, so that values open on other
// buffers of the cursor stay out of it. It must run while the slots still hold handles, that is
// before UpdateBlobBlocks puts block numbers over them.
void TCairnCursor::SetWriteBlobHandles(std::span<const uint8_t> RecordBuffer,
                                       bool UsePhysicalFields) {
  std::vector<int32_t> Handles;
  for (uint16_t N : BlobFieldNumbers(UsePhysicalFields)) {
    const int32_t Value = BlobSlot(N, RecordBuffer, UsePhysicalFields).Value(RecordBuffer);
    if (Value < 0 && Value != INT32_MIN && FBlobBuffers.ObjectExists(-Value))
      Handles.push_back(-Value);
  }
  // An empty list is not the same as no list: with an empty one TakesPartInWrite refuses every
  // value, with none it accepts them all.
  FWriteBlobHandles = std::move(Handles);
}

bool TCairnCursor::TakesPartInWrite(int32_t Handle) const {
  return !FWriteBlobHandles ||
         std::find(FWriteBlobHandles->begin(), FWriteBlobHandles->end(), Handle) !=
             FWriteBlobHandles->end();
}

// Puts real block numbers where the handles were, since a handle has no meaning outside this
// cursor. It walks the open values, not the fields, so slots of fields that are not open stay as
// they are.
void TCairnCursor::UpdateBlobBlocks(std::span<uint8_t> RecordBuffer, bool ReuseBlockNumbers,
                                    bool UsePhysicalFields) {
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FBlobBuffers.NextObject(Handle, Object)) {
    auto* Buffer = static_cast<TCairnBlobBuffer*>(Object);
    if (Buffer->FOpenMode == BlobModeCopy || Buffer->FieldDefinition() == nullptr ||
        !TakesPartInWrite(Handle))
      continue;
    const std::size_t Offset = Buffer->FieldDefinition()->Offset;
    if (Offset + SlotSize > RecordBuffer.size()) RaiseCursorError(CAIRN_INVALIDBLOBHANDLE);
    if (!ReuseBlockNumbers || Buffer->BlockNumber() != 0)
      PutI32LE(RecordBuffer, Offset + SlotBlockOffset, Buffer->BlockNumber());
    else
      Buffer->SetBlockNumber(std::max(GetI32LE(RecordBuffer, Offset + SlotBlockOffset), 0));
  }
}

// Gives every changed value a new signature, in the buffer and in the record alike. The two must
// agree, because a reader takes a mismatch between slot and chain to mean that its record is out
// of date. It has to run before the values are marked clean, since it skips those.
void TCairnCursor::UpdateBlobSignatures(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields) {
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FBlobBuffers.NextObject(Handle, Object)) {
    auto* Buffer = static_cast<TCairnBlobBuffer*>(Object);
    if (!Buffer->IsDirty() || Buffer->FOpenMode == BlobModeCopy ||
        Buffer->FieldDefinition() == nullptr || !TakesPartInWrite(Handle))
      continue;
    const std::size_t Offset = Buffer->FieldDefinition()->Offset;
    if (Offset + SlotSize > RecordBuffer.size()) RaiseCursorError(CAIRN_INVALIDBLOBHANDLE);
    const int32_t Signature = NextBlobSignature();
    Buffer->SetSignature(Signature);
    PutI32LE(RecordBuffer, Offset + SlotSignatureOffset, Signature);
  }
}

int32_t TCairnCursor::GetBlobSignature(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                       bool UsePhysicalFields) {
  return BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields).Signature(RecordBuffer);
}

void TCairnCursor::PutBlobSignature(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                    int32_t BlobSignature, bool UsePhysicalFields) {
  const TBlobSlot Slot = BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields);
  PutI32LE(RecordBuffer, Slot.Offset + SlotSignatureOffset, BlobSignature);
}

// Sets the has-value byte to 1 and nothing else; the block number, the signature and any open
// value stay as they are.
void TCairnCursor::ResetBlobNull(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                 bool UsePhysicalFields) {
  RecordBuffer[BlobSlot(FieldNum, RecordBuffer, UsePhysicalFields).Offset] = 1;
}

// The order of the items is part of the protocol. The size goes ahead of the bytes, and for an
// empty value no bytes follow.
void TCairnCursor::WriteRemoteBlob(TCairnBlobBuffer& Buffer, TCairnRequestBuilder& Request) {
  Request.PackInt32(Buffer.FRemoteID);
  Request.PackBoolean(Buffer.FEngineAllocated);
  Request.PackInt32(static_cast<int32_t>(Buffer.Size()));
  if (Buffer.Size() > 0) Request.Pack(std::as_const(Buffer).Buffer());
}

// Works on a copy, so the caller's record keeps its local handles and its values stay open.
std::vector<uint8_t> TCairnCursor::RecordForServer(std::span<const uint8_t> RecordBuffer) {
  std::vector<uint8_t> Record(
      RecordBuffer.begin(),
      RecordBuffer.begin() + std::min<std::size_t>(FRecordSize, RecordBuffer.size()));
  for (uint16_t N : BlobFieldNumbers(false)) {
    const TBlobSlot Slot = BlobSlot(N, Record, false);
    const int32_t Value = Slot.Value(Record);
    if (Value >= 0 || Value == INT32_MIN || !FBlobBuffers.ObjectExists(-Value)) continue;
    const TCairnBlobBuffer* Buffer = FindBlobBuffer(-Value);
    // If local handle 3 stands for the server's handle 8, the slot goes out as -8 instead of -3. A
    // value the server has no handle for goes out with its block number.
    PutI32LE(Record, Slot.Offset + SlotBlockOffset,
             Buffer->FRemoteID != 0 ? -Buffer->FRemoteID : Buffer->BlockNumber());
  }
  return Record;
}

void TCairnCursor::RemoteBlobBuffersSaved() {
  // Only now that the server has the values are they clean: a refused write sends them again.
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FBlobBuffers.NextObject(Handle, Object)) {
    auto* Buffer = static_cast<TCairnBlobBuffer*>(Object);
    if (Buffer->FOpenMode != BlobModeCopy && TakesPartInWrite(Handle)) Buffer->SetIsDirty(false);
  }
}

// Collects the changed values that take part in the write, then either packs them into the request
// or writes them to their chains. It returns whether there were any. On a remote cursor they stay
// dirty until RemoteBlobBuffersSaved is called.
bool TCairnCursor::SaveBlobBuffers(TCairnRequestBuilder* Request) {
  std::vector<TCairnBlobBuffer*> Dirty;
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  int32_t RecordNumber = 0;
  while (FBlobBuffers.NextObject(Handle, Object)) {
    auto* Buffer = static_cast<TCairnBlobBuffer*>(Object);
    if (!Buffer->IsDirty() || Buffer->FOpenMode == BlobModeCopy || !TakesPartInWrite(Handle))
      continue;
    // One save writes the values of one record.
    if (Buffer->RecordNumber() != 0) {
      if (RecordNumber == 0)
        RecordNumber = Buffer->RecordNumber();
      else if (Buffer->RecordNumber() != RecordNumber)
        RaiseCursorError(CAIRN_MEMOCORRUPT);
    }
    Dirty.push_back(Buffer);
  }
  if (IsRemote()) {
    if (Request == nullptr) return false;
    // The count is packed even if it is 0, so that the receiver knows how many values to read.
    Request->PackInt32(static_cast<int32_t>(Dirty.size()));
    for (TCairnBlobBuffer* Buffer : Dirty) WriteRemoteBlob(*Buffer, *Request);
    return !Dirty.empty();
  }
  if (Dirty.empty()) return false;
  TCairnBlobChain Chain(FTableManager->BlobFile(), this,
                        [this](int32_t Count) { SetReadAheadBlocks(Count); });
  for (TCairnBlobBuffer* Buffer : Dirty) {
    // An empty value has no bytes to put in blocks and is left to a call of its own.
    if (Buffer->Size() == 0)
      Chain.WriteEmptyBlob(*Buffer);
    else
      Chain.WriteBlobBlocks(*Buffer);
    // A value that stays open is compared with what is stored now at its next change, so that
    // the full-text upkeep of a later write removes the words that are really there.
    const TCairnFieldDefinition* Field = Buffer->FieldDefinition();
    if (Field != nullptr &&
        IsTextIndexField(FResultSet && Field->OriginFieldNum != 0 ? Field->OriginFieldNum
                                                                  : Field->FieldNum))
      Buffer->SaveBuffer();
  }
  return true;
}

}  // namespace cairn

namespace cairn {

// ---- Whole values, for copies between records

std::vector<uint8_t> TCairnCursor::ReadWholeBlob(int32_t FieldNum,
                                                 std::span<const uint8_t> RecordBuffer,
                                                 bool UsePhysicalFields, bool SystemBlob) {
  // Opened on a copy of the buffer, so that the caller's slot keeps its block number.
  std::vector<uint8_t> Copy(RecordBuffer.begin(), RecordBuffer.end());
  int32_t Size = 0;
  // If the caller's slot already names an open value, the copy shares that buffer, so unsaved
  // changes are included and FreeBlob below merely gives the extra use back.
  OpenBlob(FieldNum, Copy, BlobModeRead, UsePhysicalFields, SystemBlob, Size);
  std::vector<uint8_t> Bytes(static_cast<std::size_t>(std::max(0, Size)));
  try {
    uint32_t Actual = 0;
    GetBlob(FieldNum, Copy, 0, Bytes, Actual, UsePhysicalFields);
    Bytes.resize(Actual);
  } catch (...) {
    try {
      FreeBlob(FieldNum, Copy, UsePhysicalFields, SystemBlob);
    } catch (...) {
      // The read's own failure is the one to report.
    }
    throw;
  }
  // This stands outside the try block so that a failure here is reported, and is not followed by a
  // second FreeBlob for the same use.
  FreeBlob(FieldNum, Copy, UsePhysicalFields, SystemBlob);
  return Bytes;
}

void TCairnCursor::WriteWholeBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                  std::span<const uint8_t> Bytes) {
  int32_t Size = 0;
  // Engine-owned: the write of the record lets it go.
  OpenBlob(FieldNum, RecordBuffer, BlobModeReadWrite, false, true, Size);
  // PutBlob never shortens a value, so the old bytes must go first. Writing 30 bytes over a value
  // of 100 would otherwise leave the last 70 in place. With no new bytes the value simply stays
  // empty.
  TruncateBlob(FieldNum, RecordBuffer, 0);
  if (!Bytes.empty()) PutBlob(FieldNum, RecordBuffer, 0, Bytes);
}

}  // namespace cairn
