// Record access: the fixed part of a record buffer, reading field values from it, the current,
// next and prior record handed to callers (with the record lock and the check that nobody changed
// the record at the start of an edit), bookmarks and positioning on another cursor's record.

#include <algorithm>
#include <cstring>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

int32_t LoadI32(std::span<const uint8_t> B, std::size_t At) {
  if (B.size() < At + 4) throw Exception("Record buffer too small");
  const uint32_t value = static_cast<uint32_t>(B[At]) | (static_cast<uint32_t>(B[At + 1]) << 8) |
                         (static_cast<uint32_t>(B[At + 2]) << 16) |
                         (static_cast<uint32_t>(B[At + 3]) << 24);
  return static_cast<int32_t>(value);
}

void StoreI32(std::span<uint8_t> B, std::size_t At, int32_t Value) {
  if (B.size() < At + 4) throw Exception("Record buffer too small");
  const auto value = static_cast<uint32_t>(Value);
  for (std::size_t i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Open modes of a BLOB value.
// A walk by status byte reads the file in runs of this many bytes: far more records than a block
// of GetNextRecords asks for, and little memory for each cursor that walks so.
constexpr size_t PhysicalRunBytes = 64 * 1024;

constexpr uint8_t CloneSourceMode = 1;  // read
constexpr uint8_t CloneTargetMode = 2;  // read-write

bool IsPseudoField(const TCairnFieldDefinition& Definition) {
  return Definition.FieldNum == RecordIDFieldNum || Definition.FieldNum == RecordHashFieldNum;
}

bool SameBytes(std::span<const uint8_t> A, std::span<const uint8_t> B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
}

}  // namespace

// ---- The fixed part of a record buffer

uint8_t TCairnCursor::GetRecordStatus(std::span<const uint8_t> RecordBuffer) {
  if (RecordBuffer.empty()) throw Exception("Record buffer too small");
  return RecordBuffer[RecordHeaderOffsets::Status];
}

void TCairnCursor::PutRecordStatus(std::span<uint8_t> RecordBuffer, uint8_t Value) {
  if (RecordBuffer.empty()) throw Exception("Record buffer too small");
  RecordBuffer[RecordHeaderOffsets::Status] = Value;
}

int32_t TCairnCursor::GetRecordNo(std::span<const uint8_t> RecordBuffer) {
  return LoadI32(RecordBuffer, RecordHeaderOffsets::Number);
}

void TCairnCursor::PutRecordNo(std::span<uint8_t> RecordBuffer, int32_t Value) {
  StoreI32(RecordBuffer, RecordHeaderOffsets::Number, Value);
}

int32_t TCairnCursor::GetRecordID(std::span<const uint8_t> RecordBuffer) {
  return LoadI32(RecordBuffer, RecordHeaderOffsets::RecordID);
}

void TCairnCursor::PutRecordID(std::span<uint8_t> RecordBuffer, int32_t Value) {
  StoreI32(RecordBuffer, RecordHeaderOffsets::RecordID, Value);
}

std::array<uint8_t, RecordHashSize> TCairnCursor::GetRecordHash(
    std::span<const uint8_t> RecordBuffer) {
  if (RecordBuffer.size() < RecordHeaderSize) throw Exception("Record buffer too small");
  std::array<uint8_t, RecordHashSize> hash{};
  std::copy_n(RecordBuffer.begin() + RecordHeaderOffsets::RecordHash, RecordHashSize, hash.begin());
  return hash;
}

void TCairnCursor::PutRecordHash(std::span<uint8_t> RecordBuffer,
                                 const std::array<uint8_t, RecordHashSize>& Value) {
  if (RecordBuffer.size() < RecordHeaderSize) throw Exception("Record buffer too small");
  std::copy(Value.begin(), Value.end(), RecordBuffer.begin() + RecordHeaderOffsets::RecordHash);
}

void TCairnCursor::ClearRecord(std::span<uint8_t> RecordBuffer) const {
  const std::size_t size = std::min<std::size_t>(RecordBuffer.size(), FRecordSize);
  std::fill_n(RecordBuffer.begin(), size, uint8_t{0});
}

// ---- Field values

void TCairnCursor::ReadFieldValue(const TCairnFieldDefinition& Definition,
                                  std::span<const uint8_t> RecordBuffer,
                                  std::span<uint8_t> FieldBuffer, bool& IsBlank) const {
  // The pseudo-fields have no has-value byte: their offset is that of the value itself.
  const bool pseudo = IsPseudoField(Definition);
  const std::size_t valueAt = pseudo ? Definition.Offset : Definition.Offset + 1u;
  const std::size_t size = Definition.DataType == dtBlob ? 4u : Definition.DataSize;
  if (valueAt + size > RecordBuffer.size())
    RaiseCursorError(CAIRN_OUTOFRANGE, Definition.FieldName);
  IsBlank = pseudo ? false : RecordBuffer[Definition.Offset] == 0;
  if (FieldBuffer.empty()) return;
  if (FieldBuffer.size() < size) throw Exception("Field buffer too small");
  std::copy_n(RecordBuffer.begin() + static_cast<std::ptrdiff_t>(valueAt), size,
              FieldBuffer.begin());
}

const TCairnFieldDefinition& TCairnCursor::FieldForAccess(int32_t FieldNum, bool Physical) {
  if (FieldNum == static_cast<int16_t>(RecordIDFieldNum) ||
      FieldNum == static_cast<int16_t>(RecordHashFieldNum)) {
    const TCairnFieldDefinition* pseudo =
        FTableManager != nullptr
            ? FTableManager->FindFieldDefinition(static_cast<uint16_t>(FieldNum))
            : nullptr;
    if (pseudo == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
    return *pseudo;
  }
  return Physical ? *GetPhysicalFieldDefinition(FieldNum) : *GetFieldDefinition(FieldNum);
}

void TCairnCursor::GetField(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                            std::span<uint8_t> FieldBuffer, bool& IsBlank) {
  ReadFieldValue(FieldForAccess(FieldNum, false), RecordBuffer, FieldBuffer, IsBlank);
}

void TCairnCursor::GetPhysicalField(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                    std::span<uint8_t> FieldBuffer, bool& IsBlank) {
  ReadFieldValue(FieldForAccess(FieldNum, true), RecordBuffer, FieldBuffer, IsBlank);
}

// ---- The current, next and prior record

uint16_t TCairnCursor::DeliverCurrentRecord(std::span<uint8_t> RecordBuffer, uint16_t Result) {
  if (Result != 0) {
    ClearRecord(RecordBuffer);
    return Result;
  }
  if (!RecordBuffer.empty()) {
    if (RecordBuffer.size() < FRecordSize) throw Exception("Record buffer too small");
    FCurrentRecord->CopyToBuffer(RecordBuffer.first(FRecordSize));
    // Calculated fields are never stored: a record handed out carries their values.
    CalculateFields(RecordBuffer.first(FRecordSize));
  }
  return 0;
}

uint16_t TCairnCursor::PositionResult() const {
  if (FBOF && FEOF) return CAIRN_NOCURRREC;
  if (FBOF) return CAIRN_BOF;
  if (FEOF) return CAIRN_EOF;
  return 0;
}

uint16_t TCairnCursor::GetCurrentRecord(std::span<uint8_t> RecordBuffer, bool LockIt) {
  const bool pessimistic = Session().FLockProtocol == 0;
  if (IsRemote()) {
    uint16_t result = 0;
    RemoteRequest(
        REQUEST_GETCURRECORD, LockIt ? rrNotRepeatable : rrRepeatable,
        [&](TCairnRequestBuilder& R) {
          PackPosition(R);
          std::vector<uint8_t> record(FRecordSize, 0);
          std::copy_n(RecordBuffer.begin(), std::min<std::size_t>(RecordBuffer.size(), FRecordSize),
                      record.begin());
          R.Pack(record);
          R.PackBoolean(LockIt);
        },
        [&](TCairnReplyReader& R) {
          result = static_cast<uint16_t>(R.UnpackInt32());
          UnpackCursorInfo(R);
          UnpackRecordInto(R, RecordBuffer, result == 0);
        });
    // The server took the lock while it served the request; the client records it.
    if (result == 0 && LockIt && pessimistic) LockRecord(FCurRecordNumber);
    return result;
  }
  TCairnReadAccess access(*this);
  const int32_t number = PhysicalRecordNumber();
  if (LockIt && number != 0) {
    if (pessimistic) LockRecord(number);
    // The lock may have found a change and re-read the record: the old image of the edit is the
    // record as it stands now.
    FLastRecord->Copy(*FCurrentRecord);
    if (!FExclusive &&
        (RecordChangedSince(ChangeCheckFields(), RecordBuffer, FCurrentRecord->Data()) ||
         FCurrentRecord->Status() == RecordStatusDeleted)) {
      if (pessimistic) UnlockRecord(number);
      RaiseCursorError(CAIRN_KEYORRECDELETED);
    }
  }
  // A cursor not yet opened stands nowhere and has no record buffer.
  const uint16_t result =
      DeliverCurrentRecord(RecordBuffer, FCurrentRecord ? PositionResult() : CAIRN_NOCURRREC);
  access.Release();
  return result;
}

uint16_t TCairnCursor::GetNextRecord(std::span<uint8_t> RecordBuffer) {
  if (IsRemote()) return RemoteReadAhead(REQUEST_GETNEXTRECORD, RecordBuffer);
  TCairnReadAccess access(*this);
  // From a settled place with nothing changed since, the step lands where it would: on the first
  // record (from the start) or past the last one (staying on it), whose image the cursor holds.
  if (FBOF ? SettledHolds(skBegin) : SettledHolds(skOn) && SettledOnLast()) {
    const bool fromStart = FBOF;
    FBOF = false;
    FEOF = !fromStart;
    const uint16_t result = DeliverCurrentRecord(RecordBuffer, FEOF ? CAIRN_EOF : 0);
    // The same place, but for the flags: still settled when the step past it is the end, and
    // past the end when it is the only record.
    if (fromStart) {
      FSettledKind = SettledOnLast() ? skOn : skNone;
      FSettledState.Flags &= static_cast<uint16_t>(~1u);
    } else {
      FSettledKind = RecordCount() == 1 ? skEnd : skNone;
      FSettledState.Flags |= 2u;
    }
    access.Release();
    return result;
  }
  FSettledKind = skNone;
  if (FBOF) {
    GoToFirst();
  } else {
    FStepJudgedNumber = StepJudgeAsked;
    Skip(1);
  }
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  const uint16_t result = DeliverCurrentRecord(RecordBuffer, FEOF ? CAIRN_EOF : 0);
  // Only the last record is a place a step comes back to (past the end, staying there).
  if (result == 0 && SettledOnLast()) MarkSettled(skOn);
  access.Release();
  return result;
}

size_t TCairnCursor::GetNextRecords(std::span<uint8_t> Records, std::span<int32_t> Numbers) {
  const size_t Size = FRecordSize;
  const size_t Count = Size == 0 ? 0 : std::min(Records.size() / Size, Numbers.size());
  size_t Read = 0;
  auto OneByOne = [&] {
    for (; Read < Count; ++Read) {
      if (GetNextRecord(Records.subspan(Read * Size, Size)) != 0) break;
      Numbers[Read] = PhysicalRecordNumber();
    }
    return Read;
  };
  if (IsRemote() || !WalksByStatus()) return OneByOne();
  TCairnReadAccess access(*this);
  // The change check may have brought filters or a range back.
  if (!WalksByStatus()) {
    access.Release();
    return OneByOne();
  }
  // The records that follow are taken from runs of the file while the runs hold them. Without
  // calculated fields a record delivered is the record itself: the current record is loaded
  // from the last of them only, before any other step and at the end.
  if (!FPhysicalRuns) FPhysicalRuns = std::make_unique<TCairnScanRuns>(*this, PhysicalRunBytes);
  const bool defer = !FHasExpressionFields;
  size_t pending = Count;
  auto settle = [&] {
    if (pending == Count) return;
    LoadCurrentRecord(Records.subspan(pending * Size, Size), Numbers[pending]);
    pending = Count;
  };
  TScopeExit settled(settle);
  for (; Read < Count; ++Read) {
    if (StepPhysicalInRuns(*FPhysicalRuns, Records.subspan(Read * Size, Size), Numbers[Read],
                           defer)) {
      if (defer) pending = Read;
      continue;
    }
    settle();
    if (FBOF)
      GoToFirst();
    else
      Skip(1);
    RefreshCurrentRecord(DirectionForward);
    // The step stopped on a record in use, and with no filter every such record is visible;
    // one no longer in use when read is judged as every read judges it.
    if (FEOF || !FCurrentRecord || FCurrentRecord->Status() != RecordStatusInUse)
      VerifyCurrentRecord(DirectionForward);
    if (FEOF) {
      DeliverCurrentRecord(Records.subspan(Read * Size, Size), CAIRN_EOF);
      break;
    }
    DeliverCurrentRecord(Records.subspan(Read * Size, Size), 0);
    Numbers[Read] = PhysicalRecordNumber();
  }
  access.Release();
  return Read;
}

uint16_t TCairnCursor::GetPriorRecord(std::span<uint8_t> RecordBuffer) {
  if (IsRemote()) return RemoteReadAhead(REQUEST_GETPRIORRECORD, RecordBuffer);
  TCairnReadAccess access(*this);
  if (FEOF) {
    GoToLast();
  } else {
    FStepJudgedNumber = StepJudgeAsked;
    Skip(-1);
  }
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  const uint16_t result = DeliverCurrentRecord(RecordBuffer, FBOF ? CAIRN_BOF : 0);
  access.Release();
  return result;
}

uint16_t TCairnCursor::GetFirstRecord(std::span<uint8_t> RecordBuffer) {
  if (IsRemote()) {
    SetToBegin();
    return GetNextRecord(RecordBuffer);
  }
  TCairnReadAccess access(*this);
  GoToFirst();
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  const uint16_t result = DeliverCurrentRecord(RecordBuffer, FEOF ? CAIRN_EOF : 0);
  access.Release();
  return result;
}

uint16_t TCairnCursor::GetLastRecord(std::span<uint8_t> RecordBuffer) {
  if (IsRemote()) {
    SetToEnd();
    return GetPriorRecord(RecordBuffer);
  }
  TCairnReadAccess access(*this);
  GoToLast();
  RefreshCurrentRecord(DirectionBackward);
  VerifyCurrentRecord(DirectionBackward);
  const uint16_t result = DeliverCurrentRecord(RecordBuffer, FBOF ? CAIRN_BOF : 0);
  access.Release();
  return result;
}

void TCairnCursor::UnpackRecordInto(TCairnReplyReader& Reply, std::span<uint8_t> RecordBuffer,
                                    bool Keep) {
  std::vector<uint8_t> record(FRecordSize, 0);
  Reply.Unpack(record);
  if (RecordBuffer.empty()) return;
  if (!Keep) {
    ClearRecord(RecordBuffer);
    return;
  }
  if (RecordBuffer.size() < FRecordSize) throw Exception("Record buffer too small");
  std::copy(record.begin(), record.end(), RecordBuffer.begin());
}

uint16_t TCairnCursor::RemoteReadAhead(uint16_t RequestCode, std::span<uint8_t> RecordBuffer) {
  // The copy of the last batch serves the following calls of the same kind until it is used up
  // or any other recorded request went out in between.
  const bool copyValid = FReadAheadCode == RequestCode && LocalRemaining() > 0 &&
                         FReadAheadRequestHeader == FLastRequestHeader;
  if (!copyValid) {
    FReadAheadCode = 0;
    // Moving relative to the server's position cannot be repeated blindly after a lost
    // connection: it could skip a batch.
    RemoteRequest(
        RequestCode, rrNotRepeatable,
        [&](TCairnRequestBuilder& R) {
          PackPosition(R);
          R.PackInt32(std::max(FRecordsToRead, 1));
        },
        [&](TCairnReplyReader& R) { CopyReplyLocally(R.Message()); });
    FReadAheadCode = RequestCode;
    FReadAheadRequestHeader = FLastRequestHeader;
  }
  TCairnReplyReader reader(std::span<const uint8_t>(FLocalReceiveBuffer)
                               .first(static_cast<std::size_t>(FLocalTotalSize)));
  reader.Position() = static_cast<std::size_t>(FLocalUnpackPos);
  const auto result = static_cast<uint16_t>(reader.UnpackInt32());
  UnpackCursorInfo(reader);
  UnpackRecordInto(reader, RecordBuffer, result == 0);
  FLocalUnpackPos = static_cast<int32_t>(reader.Position());
  return result;
}

uint16_t TCairnCursor::CloneCurrentRecord(std::span<uint8_t> RecordBuffer) {
  if (IsRemote()) return RemoteCloneCurrentRecord(RecordBuffer);
  TCairnReadAccess access(*this);
  RefreshCurrentRecord(DirectionNone);
  VerifyCurrentRecord(DirectionNone);
  // On either crack there is no record to copy (a cursor not yet opened has no buffer at all).
  if (FBOF || FEOF || !FCurrentRecord) {
    ClearRecord(RecordBuffer);
    access.Release();
    return CAIRN_NOCURRREC;
  }
  if (RecordBuffer.size() < FRecordSize) throw Exception("Record buffer too small");
  ClearRecord(RecordBuffer);
  std::span<uint8_t> current = FCurrentRecord->Data();
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    const TCairnFieldDefinition& field = *GetFieldDefinitionByPos(i);
    bool blank = true;
    ReadFieldValue(field, current, {}, blank);
    if (blank || IsAutoIncField(field)) continue;  // an insert gets a new AUTOINC value
    if (field.DataType == dtBlob) {
      // A private copy: the new record must not share the source's block chain.
      int32_t size = 0;
      OpenBlob(i, current, CloneSourceMode, false, true, size);
      std::vector<uint8_t> contents(static_cast<std::size_t>(std::max(size, 0)));
      uint32_t read = 0;
      try {
        if (!contents.empty()) GetBlob(i, current, 0, contents, read);
      } catch (...) {
        FreeBlob(i, current, false, true);
        throw;
      }
      FreeBlob(i, current, false, true);
      int32_t newSize = 0;
      OpenBlob(i, RecordBuffer, CloneTargetMode, false, false, newSize);
      if (read > 0) PutBlob(i, RecordBuffer, 0, std::span<const uint8_t>(contents).first(read));
      continue;
    }
    std::vector<uint8_t> value(field.DataSize, 0);
    ReadFieldValue(field, current, value, blank);
    PutField(i, RecordBuffer, std::span<const uint8_t>(value), true);
  }
  access.Release();
  return 0;
}

uint16_t TCairnCursor::RemoteCloneCurrentRecord(std::span<uint8_t> RecordBuffer) {
  if (!RecordBuffer.empty() && RecordBuffer.size() < FRecordSize)
    throw Exception("Record buffer too small");
  uint16_t result = 0;
  // The server opens the copies of the BLOB values: repeating the request would open them twice.
  RemoteRequest(
      REQUEST_CLONECURRECORD, rrNotRepeatable, [&](TCairnRequestBuilder& R) { PackPosition(R); },
      [&](TCairnReplyReader& R) {
        result = static_cast<uint16_t>(R.UnpackInt32());
        UnpackCursorInfo(R);
        UnpackRecordInto(R, RecordBuffer, result == 0);
        if (result != 0 || RecordBuffer.empty()) return;
        // Every non-blank BLOB of the copy follows with its contents; the client's copies sit
        // over the server's handles the record carries.
        std::span<uint8_t> record = RecordBuffer.first(FRecordSize);
        std::vector<int32_t> opened;
        try {
          for (int32_t i = 1; i <= FFieldCount; ++i) {
            const TCairnFieldDefinition* field = GetFieldDefinitionByPos(i);
            if (field == nullptr || field->DataType != dtBlob) continue;
            if (field->Offset >= record.size() || record[field->Offset] == 0) continue;
            OpenBlobFromReply(i, record, R);
            opened.push_back(i);
          }
        } catch (...) {
          for (int32_t i : opened) DiscardBlob(i, record);
          throw;
        }
      });
  return result;
}

// ---- Bookmarks

void TCairnCursor::GetBookmark(std::span<uint8_t> BookmarkBuffer) const {
  const auto size = static_cast<std::size_t>(BookmarkSize());
  if (BookmarkBuffer.size() < size) throw Exception("Bookmark buffer too small");
  if (IsPhysicalNavigation()) {
    StoreI32(BookmarkBuffer, 0, FCurRecordNumber);
    return;
  }
  if (IsRemote()) {
    std::copy_n(FBookmarkBuffer.begin(), size, BookmarkBuffer.begin());
    return;
  }
  const std::span<const uint8_t> key = GetCurrentKey();
  std::fill_n(BookmarkBuffer.begin(), size, uint8_t{0});
  std::copy_n(key.begin(), std::min(size, key.size()), BookmarkBuffer.begin());
}

void TCairnCursor::ClearBookmark(std::span<uint8_t> BookmarkBuffer) const {
  const std::size_t size =
      std::min<std::size_t>(BookmarkBuffer.size(), static_cast<std::size_t>(BookmarkSize()));
  std::fill_n(BookmarkBuffer.begin(), size, uint8_t{0});
}

int32_t TCairnCursor::CompareBookmarks(std::span<const uint8_t> FirstBuffer,
                                       std::span<const uint8_t> SecondBuffer) const {
  if (IsPhysicalNavigation()) {
    const int32_t first = LoadI32(FirstBuffer, 0);
    const int32_t second = LoadI32(SecondBuffer, 0);
    return first < second ? -1 : (first > second ? 1 : 0);
  }
  const auto size = static_cast<std::size_t>(KeySize());
  if (FirstBuffer.size() < size || SecondBuffer.size() < size)
    throw Exception("Bookmark buffer too small");
  const int32_t result = CompareKeys(FirstBuffer.first(size), SecondBuffer.first(size), KeySize());
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool TCairnCursor::SetToBookmark(std::span<const uint8_t> BookmarkBuffer, bool NearSet,
                                 bool SuppressChangeDetection) {
  const auto size = static_cast<std::size_t>(BookmarkSize());
  if (BookmarkBuffer.size() < size) throw Exception("Bookmark buffer too small");
  const std::span<const uint8_t> bookmark = BookmarkBuffer.first(size);
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_SETTOBOOKMARK, rrRepeatable,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.Pack(bookmark);
          R.PackBoolean(NearSet);
          R.PackBoolean(SuppressChangeDetection);
        },
        [&](TCairnReplyReader& R) {
          result = R.UnpackBoolean();
          UnpackCursorInfo(R);
        });
    return result;
  }
  TCairnReadAccess access(*this, !SuppressChangeDetection);
  if (IsPhysicalNavigation())
    SetPhysicalPosition(LoadI32(bookmark, 0));
  else
    FindKey(bookmark, true, NearSet);
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  bool result = NearSet;
  if (!result) {
    std::vector<uint8_t> current(size, 0);
    GetBookmark(current);
    result = !(FBOF || FEOF) && SameBytes(current, bookmark);
  }
  access.Release();
  return result;
}

void TCairnCursor::VerifyBookmarkPosition(std::span<const uint8_t> BookmarkBuffer, bool WasBOF,
                                          bool WasEOF) {
  if (FServerSynched) return;
  struct TSynchedAtEnd {
    TCairnCursor& Cursor;
    ~TSynchedAtEnd() { Cursor.FServerSynched = true; }
  } synchedAtEnd{*this};
  FBOF = WasBOF;
  FEOF = WasEOF;
  const auto size = static_cast<std::size_t>(BookmarkSize());
  if (BookmarkBuffer.size() < size) throw Exception("Bookmark buffer too small");
  std::vector<uint8_t> own(size, 0);
  GetBookmark(own);
  if (!SameBytes(own, BookmarkBuffer.first(size))) SetToBookmark(BookmarkBuffer, true, false);
}

void TCairnCursor::SetToCursor(TCairnCursor& SourceCursor) {
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_SETTOCURSOR, rrRepeatable,
        [&](TCairnRequestBuilder& R) {
          PackPosition(R);
          SourceCursor.PackPosition(R);
        },
        [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
    return;
  }
  if (SourceCursor.FCurrentRecord == nullptr || SourceCursor.FRecordSize != FRecordSize)
    RaiseCursorError(CAIRN_RECNOTFOUND);
  TCairnReadAccess access(*this);
  const std::span<const uint8_t> source = SourceCursor.FCurrentRecord->Data();
  bool found = false;
  if (IsPhysicalNavigation()) {
    // In physical order the record number is the position.
    const int32_t number = SourceCursor.PhysicalRecordNumber();
    if (number != 0) SetPhysicalPosition(number);
    RefreshCurrentRecord(DirectionNone);
    VerifyCurrentRecord(DirectionNone);
    found = number != 0 && !(FBOF || FEOF) && PhysicalRecordNumber() == number;
  } else {
    std::vector<uint8_t> key(CursorKeyBufferSize, 0);
    GetKeyValues(source, key);
    found = FindKey(std::span<const uint8_t>(key).first(KeySize()), false, false);
    RefreshCurrentRecord(DirectionNone);
    VerifyCurrentRecord(DirectionNone);
    found = found && !(FBOF || FEOF) && CompareCurrentRecordToKey(key, KeySize());
  }
  if (!found) RaiseCursorError(CAIRN_RECNOTFOUND);
  access.Release();
}

int32_t TCairnCursor::RecordsToRead() const {
  return FRecordsToRead;
}

void TCairnCursor::SetRecordsToRead(int32_t Value) {
  FRecordsToRead = std::max(Value, 1);
}

}  // namespace cairn
