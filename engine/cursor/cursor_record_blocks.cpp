// Record blocks: reading several records with their bookmarks in one call, and refreshing,
// adding, updating and deleting records in one call with an outcome per record. A remote table
// component reads ahead and writes in batches through them; the server answers its clients' block
// requests with the local branches, which build on the single-record operations.

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

// Moves records and their bookmarks through flat buffers cut into equal slots and reports what
// became of a record in its own header. The public calls check the buffers first; a remote cursor
// then sends one request and takes its results from the reply, while a local one works slot by
// slot with the single-record operations. Reads share the cursor's position: a fill steps before
// it copies, so it has to start one place away from its first record, and a next or prior block
// goes on from there. In the changing calls, a single local record's exception becomes its status
// and code.
constexpr uint8_t BlobReadWrite = 2;

// The engine code of the exception being handled.
uint16_t CodeOfCurrentException() {
  try {
    // A bare rethrow needs an exception being handled: outside a catch handler it would end the
    // program through std::terminate. What does not derive from std::exception ends up as
    // CAIRN_OSUNKNOWN.
    throw;
  } catch (const std::exception& E) {
    return TCairnEngineManager::ConvertExceptionToCode(E);
  } catch (...) {
    return CAIRN_OSUNKNOWN;
  }
}

// A record's outcome: the status byte, and a code in the record number field.
void PutBlockResult(std::span<uint8_t> Record, uint8_t Status, uint16_t Code) {
  Record[RecordHeaderOffsets::Status] = Status;
  PutRecordNoOf(Record, Code);
}

// The record is zeroed before the outcome goes in, so no old field values stay beside the gone
// status; the other order would wipe that status again. The slot's bookmark is not touched.
void PutBlockGone(std::span<uint8_t> Record) {
  std::fill(Record.begin(), Record.end(), uint8_t{0});
  PutBlockResult(Record, BlockRecordGone, CAIRN_KEYORRECDELETED);
}

}  // namespace

// A view of the caller's two buffers as Count slots; it owns no memory, so the buffers must
// outlive it. CheckRecordBlock trims both spans to exactly Count slots, which lets the remote
// branches pack them whole.
struct TCairnCursor::TRecordBlock {
  std::span<uint8_t> Records;
  std::span<uint8_t> Bookmarks;
  std::size_t RecordSize = 0;
  std::size_t BookmarkSize = 0;
  int32_t Count = 0;

  // Slots count from 0 and are not range-checked here: with records of 100 bytes, slot 2 is bytes
  // 200 to 299. Callers stay within 0 to Count - 1.
  std::span<uint8_t> Record(int32_t Slot) const {
    return Records.subspan(static_cast<std::size_t>(Slot) * RecordSize, RecordSize);
  }
  std::span<uint8_t> Bookmark(int32_t Slot) const {
    return Bookmarks.subspan(static_cast<std::size_t>(Slot) * BookmarkSize, BookmarkSize);
  }
  void Clear(int32_t Slot) const {
    std::span<uint8_t> record = Record(Slot), bookmark = Bookmark(Slot);
    std::fill(record.begin(), record.end(), uint8_t{0});
    std::fill(bookmark.begin(), bookmark.end(), uint8_t{0});
  }
};

TCairnCursor::TRecordBlock TCairnCursor::CheckRecordBlock(
    int32_t NumRecords, std::span<uint8_t> RecordsBuffer,
    std::span<uint8_t> BookmarksBuffer) const {
  TRecordBlock block;
  block.RecordSize = FRecordSize;
  block.BookmarkSize = static_cast<std::size_t>(BookmarkSize());
  // Tested before the cast below, which would turn -1 into a huge unsigned count.
  if (NumRecords < 0) throw Exception("Negative number of records for a record block");
  block.Count = NumRecords;
  const auto count = static_cast<std::size_t>(NumRecords);
  // Dividing the buffer size avoids the overflow that count times size could run into, and the
  // floor of 1 avoids a division by zero. With records of 100 bytes, a buffer of 450 holds 450 /
  // 100 = 4, so a call for 5 throws and a call for 4 uses the first 400 bytes.
  if (RecordsBuffer.size() / std::max<std::size_t>(block.RecordSize, 1) < count ||
      BookmarksBuffer.size() / std::max<std::size_t>(block.BookmarkSize, 1) < count)
    throw Exception("Record block buffers too small for " + std::to_string(NumRecords) +
                    " records");
  block.Records = RecordsBuffer.first(count * block.RecordSize);
  block.Bookmarks = BookmarksBuffer.first(count * block.BookmarkSize);
  return block;
}

// Field positions run from 1. RemoteWriteRecordBlock packs the parameter record by this list and
// PutBlockParamValues reads one by it, so both sides depend on the same fields in the same order.
TCairnBlockParamFields TCairnCursor::BlockParamFields() {
  TCairnBlockParamFields fields;
  fields.reserve(FFieldCount);
  for (int32_t i = 1; i <= FFieldCount; ++i) fields.push_back(GetFieldDefinitionByPos(i));
  return fields;
}

// ---- Filling a block

void TCairnCursor::CopyCurrentIntoSlot(TRecordBlock& Block, int32_t Slot) {
  // Copies whatever record is current, so the fill loops come here after the refresh, the
  // verification and the test for the end.
  FCurrentRecord->CopyToBuffer(Block.Record(Slot));
  GetBookmark(Block.Bookmark(Slot));
}

// NumRecords comes back as the number of slots filled from the front. A full block returns 0 even
// when its last record is the table's last; CAIRN_EOF comes when a step finds no further record. A
// block of no slots returns 0 without moving the cursor.
uint16_t TCairnCursor::FillBlockForward(TRecordBlock& Block, int32_t& NumRecords) {
  NumRecords = 0;
  for (int32_t slot = 0; slot < Block.Count; ++slot) {
    // Before the first record the step is GoToFirst, elsewhere Skip(1). The loop relies on
    // GoToFirst clearing FBOF, or the next slot would get the first record again. A cursor already
    // at the end does not move and falls through to the test below.
    if (FBOF)
      GoToFirst();
    else if (!FEOF)
      Skip(1);
    RefreshCurrentRecord(DirectionForward);
    VerifyCurrentRecord(DirectionForward);
    // Tested after the refresh and the verification, so that a change they make to the flag counts
    // too.
    if (FEOF) {
      Block.Clear(slot);
      return CAIRN_EOF;
    }
    CopyCurrentIntoSlot(Block, slot);
    ++NumRecords;
  }
  return 0;
}

// Fills from the last slot down, so that a block read backward still lies in table order. If the
// cursor stands on record 10 and 10 are asked for, records 9 to 1 go into slots 9 to 1, slot 0
// meets the beginning, and the call ends with 9 records and CAIRN_BOF.
uint16_t TCairnCursor::FillBlockBackward(TRecordBlock& Block, int32_t& NumRecords) {
  NumRecords = 0;
  uint16_t result = 0;
  for (int32_t slot = Block.Count - 1; slot >= 0; --slot) {
    if (FEOF)
      GoToLast();
    else if (!FBOF)
      Skip(-1);
    RefreshCurrentRecord(DirectionBackward);
    VerifyCurrentRecord(DirectionBackward);
    if (FBOF) {
      Block.Clear(slot);
      result = CAIRN_BOF;
      break;
    }
    CopyCurrentIntoSlot(Block, slot);
    ++NumRecords;
  }
  if (NumRecords < Block.Count) {
    // The records were filled from the back: they move to the front, in table order, and
    // nothing of them stays behind.
    const auto filled = static_cast<std::size_t>(NumRecords);
    // With 5 slots and 3 filled, from is 2: slots 2 to 4 move to 0 to 2.
    const std::size_t from = static_cast<std::size_t>(Block.Count) - filled;
    // Source and target can overlap, as slot 2 does in that case, which memmove allows and memcpy
    // does not.
    std::memmove(Block.Records.data(), Block.Records.data() + from * Block.RecordSize,
                 filled * Block.RecordSize);
    std::memmove(Block.Bookmarks.data(), Block.Bookmarks.data() + from * Block.BookmarkSize,
                 filled * Block.BookmarkSize);
    for (int32_t slot = NumRecords; slot < Block.Count; ++slot) Block.Clear(slot);
  }
  return result;
}

// Leaves the cursor on record ReadOffset - 1, because the forward fill steps once before its first
// copy. An offset of 1 or less stays before the first record, and the block then starts at record
// 1.
void TCairnCursor::PositionBeforeRecordNumber(int32_t ReadOffset) {
  SetToBegin();
  if (ReadOffset <= 1) return;
  if (FResultSet && FSourceTable) {
    // A live result over a source table has no sequence numbers: it steps from the nearer end.
    const int32_t count = RecordCount();
    // For 10 records and offset 3, 2 <= 5 holds and two steps forward from the beginning reach
    // record 2. A step that returns a code ends the loop early.
    if (ReadOffset - 1 <= count / 2) {
      for (int32_t i = 1; i < ReadOffset && GetNextRecord({}) == 0; ++i) {
      }
      return;
    }
    // For 10 records and offset 9, 10 - 9 + 2 = 3 steps back pass 10 and 9 and stop on 8. For
    // offset 12 the count of steps is 0, so the cursor stays behind the last record and the fill
    // reports the end.
    SetToEnd();
    // From after the last record, count - (ReadOffset - 1) + 1 steps reach record ReadOffset - 1.
    for (int32_t i = 0; i < count - ReadOffset + 2 && GetPriorRecord({}) == 0; ++i) {
    }
    return;
  }
  SetToRecordNumber(ReadOffset - 1);
}

// ---- Reading blocks

uint16_t TCairnCursor::ReadRecordBlock(uint16_t RequestCode,
                                       const std::function<void(TCairnRequestBuilder&)>& PackStart,
                                       const std::function<void()>& Position, bool Forward,
                                       int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                       std::span<uint8_t> BookmarksBuffer) {
  // NumRecords goes in as the number of slots and comes out as the number of records read. The
  // check runs before the remote branch too, which cuts its spans from the same buffers.
  TRecordBlock block = CheckRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  if (IsRemote())
    return RemoteReadRecordBlock(RequestCode, PackStart, NumRecords, RecordsBuffer,
                                 BookmarksBuffer);
  TCairnReadAccess access(*this);
  // Next and prior blocks pass no Position and so start from where the cursor stands. It runs
  // inside the read access, together with the fill that depends on it.
  if (Position) Position();
  const uint16_t result =
      Forward ? FillBlockForward(block, NumRecords) : FillBlockBackward(block, NumRecords);
  access.Release();
  return result;
}

uint16_t TCairnCursor::ReadFirstRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                            std::span<uint8_t> BookmarksBuffer) {
  return ReadRecordBlock(
      REQUEST_READFIRSTRECORDBLOCK, {}, [this] { SetToBegin(); }, true, NumRecords, RecordsBuffer,
      BookmarksBuffer);
}

uint16_t TCairnCursor::ReadNextRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                           std::span<uint8_t> BookmarksBuffer) {
  // A forward block leaves the cursor on the last record it copied, so the first step here reaches
  // the one after it without overlap.
  return ReadRecordBlock(REQUEST_READNEXTRECORDBLOCK, {}, {}, true, NumRecords, RecordsBuffer,
                         BookmarksBuffer);
}

uint16_t TCairnCursor::ReadPriorRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                            std::span<uint8_t> BookmarksBuffer) {
  return ReadRecordBlock(REQUEST_READPRIORRECORDBLOCK, {}, {}, false, NumRecords, RecordsBuffer,
                         BookmarksBuffer);
}

uint16_t TCairnCursor::ReadLastRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                           std::span<uint8_t> BookmarksBuffer) {
  // SetToEnd stands behind the last record, so the backward fill begins with GoToLast and puts
  // that record in the last slot.
  return ReadRecordBlock(
      REQUEST_READLASTRECORDBLOCK, {}, [this] { SetToEnd(); }, false, NumRecords, RecordsBuffer,
      BookmarksBuffer);
}

uint16_t TCairnCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords,
                                               std::span<uint8_t> RecordsBuffer,
                                               std::span<uint8_t> BookmarksBuffer) {
  return ReadRecordBlock(
      REQUEST_READABSOLUTERECORDBLOCK, [&](TCairnRequestBuilder& R) { R.PackInt32(ReadOffset); },
      [&] { PositionBeforeRecordNumber(ReadOffset); }, true, NumRecords, RecordsBuffer,
      BookmarksBuffer);
}

uint16_t TCairnCursor::ReadBookmarkRecordBlock(int32_t ReadOffset,
                                               std::span<const uint8_t> BookmarkBuffer,
                                               bool ResetPosition, int32_t& NumRecords,
                                               std::span<uint8_t> RecordsBuffer,
                                               std::span<uint8_t> BookmarksBuffer) {
  TRecordBlock block = CheckRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  // Has to come before the span is cut: taking more bytes than a span holds is undefined
  // behaviour.
  if (BookmarkBuffer.size() < block.BookmarkSize) throw Exception("Bookmark buffer too small");
  const std::span<const uint8_t> bookmark = BookmarkBuffer.first(block.BookmarkSize);
  if (IsRemote())
    return RemoteReadRecordBlock(
        REQUEST_READBOOKMARKRECORDBLOCK,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(ReadOffset);
          R.Pack(bookmark);
          R.PackBoolean(ResetPosition);
        },
        NumRecords, RecordsBuffer, BookmarksBuffer);
  TCairnReadAccess access(*this);
  // A bookmark that finds no record is answered as an empty block with CAIRN_EOF, not as an
  // exception, and the buffers keep their contents.
  if (!SetToBookmark(bookmark, false, true)) {
    NumRecords = 0;
    access.Release();
    return CAIRN_EOF;
  }
  // The offset counts from the bookmarked record. Offset 1 needs no move, as the fill's own step
  // reaches the record after it; offset 0 skips back one, so that the block starts with the
  // bookmarked record itself.
  if (ReadOffset != 1) {
    const uint8_t direction = ReadOffset > 1 ? DirectionForward : DirectionBackward;
    Skip(ReadOffset - 1);
    RefreshCurrentRecord(direction);
    VerifyCurrentRecord(direction);
  }
  // With FEOF still set the fill would not step and would report the end at once. Cleared, the
  // fill's own Skip(1) decides whether a record follows.
  FEOF = false;
  const uint16_t result = FillBlockForward(block, NumRecords);
  // Puts the cursor back on the bookmarked record; otherwise it stays where the fill ended.
  if (ResetPosition) SetToBookmark(bookmark, true, true);
  access.Release();
  return result;
}

uint16_t TCairnCursor::RemoteReadRecordBlock(
    uint16_t RequestCode, const std::function<void(TCairnRequestBuilder&)>& PackStart,
    int32_t& NumRecords, std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer) {
  // Kept apart from NumRecords, which the reply overwrites, because the reply's count is checked
  // against the number asked for.
  const int32_t asked = NumRecords;
  uint16_t result = 0;
  // First, last, absolute and bookmark blocks land on the same records when repeated; next and
  // prior blocks move from the server's position and are not repeated.
  RemoteRequest(
      RequestCode, rrByRequestCode,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        if (PackStart) PackStart(R);
        R.PackInt32(asked);
      },
      [&](TCairnReplyReader& R) {
        result = static_cast<uint16_t>(R.UnpackInt32());
        UnpackCursorInfo(R);
        const int32_t read = R.UnpackInt32();
        // The count comes from the wire and sizes the spans below, so it must lie between 0 and
        // the slots the caller's buffers were checked for.
        if (read < 0 || read > asked) TCairnReplyReader::RaiseReplyCorrupt();
        const auto count = static_cast<std::size_t>(read);
        R.Unpack(RecordsBuffer.first(count * FRecordSize));
        R.Unpack(BookmarksBuffer.first(count * static_cast<std::size_t>(BookmarkSize())));
        // Set last: a reply that fails to unpack leaves the caller's count as it was.
        NumRecords = read;
      });
  return result;
}

// ---- Changing blocks

void TCairnCursor::RefreshRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer,
                                      std::span<uint8_t> BookmarksBuffer) {
  TRecordBlock block = CheckRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_REFRESHRECORDBLOCK, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackInt32(NumRecords);
          R.Pack(block.Records);
          R.Pack(block.Bookmarks);
        },
        [&](TCairnReplyReader& R) {
          UnpackCursorInfo(R);
          R.Unpack(block.Records);
          R.Unpack(block.Bookmarks);
        });
    return;
  }
  TCairnReadAccess access(*this);
  // Done once for the block and outside the per-record handling, so a failure here fails the whole
  // call.
  if (!Session().FStrictChangeDetection) Refresh();
  for (int32_t slot = 0; slot < block.Count; ++slot) {
    const std::span<uint8_t> record = block.Record(slot);
    const std::span<uint8_t> bookmark = block.Bookmark(slot);
    try {
      // The bookmark finds the record and is rewritten below from where the cursor then stands. A
      // record that is gone or fails keeps the bookmark it came with, and the loop goes on with
      // the next slot.
      if (!SetToBookmark(bookmark, false, true)) {
        PutBlockGone(record);
        continue;
      }
      const uint16_t code = GetCurrentRecord(record);
      if (code != 0) {
        PutBlockResult(record, BlockRecordFailed, code);
        continue;
      }
      // Written after the record was read into the slot, so that the read cannot replace the
      // outcome.
      PutRecordStatus(record, BlockRecordDone);
      GetBookmark(bookmark);
    } catch (...) {
      PutBlockResult(record, BlockRecordFailed, CodeOfCurrentException());
    }
  }
  access.Release();
}

void TCairnCursor::PutTransferredValue(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                                       std::optional<std::span<const uint8_t>> Value) {
  const TCairnFieldDefinition* field = GetFieldDefinition(FieldNum);
  if (field == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
  if (field->DataType != dtBlob) {
    PutField(FieldNum, RecordBuffer, Value);
    return;
  }
  // The engine owns the value it opens here: the write that follows saves it and lets it go.
  int32_t size = 0;
  OpenBlob(FieldNum, RecordBuffer, BlobReadWrite, false, true, size);
  // The old contents go first, as a shorter value would not cover them: 4 bytes put at the start
  // of a 10-byte value would leave 6 old ones behind. A null or empty value stops here, with the
  // BLOB emptied.
  TruncateBlob(FieldNum, RecordBuffer, 0);
  if (Value && !Value->empty()) PutBlob(FieldNum, RecordBuffer, 0, *Value);
}

void TCairnCursor::PutBlockParamValues(const TCairnBlockParamRecord& ParamRecord,
                                       std::span<uint8_t> RecordBuffer) {
  const TCairnBlockParamFields fields = BlockParamFields();
  // The values are taken out before any field is written, so an exception here leaves the record's
  // fields as they were.
  const std::vector<TCairnBlockParamValue> values = ReadBlockParamRecord(fields, ParamRecord);
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    const TCairnBlockParamValue& value = values[static_cast<std::size_t>(i - 1)];
    if (value.HasValue)
      PutTransferredValue(i, RecordBuffer, value.Value);
    else
      PutTransferredValue(i, RecordBuffer, std::nullopt);
  }
}

void TCairnCursor::AddRecordBlock(int32_t& RecordsAdded, const TCairnBlockParamRecord& ParamRecord,
                                  std::span<uint8_t> RecordBuffer,
                                  std::span<uint8_t> BookmarkBuffer) {
  TRecordBlock block = CheckRecordBlock(1, RecordBuffer, BookmarkBuffer);
  if (IsRemote()) {
    RemoteWriteRecordBlock(REQUEST_ADDRECORDBLOCK, RecordsAdded, ParamRecord, block.Record(0),
                           block.Bookmark(0));
    return;
  }
  RecordsAdded = 0;
  const std::span<uint8_t> record = block.Record(0);
  try {
    // Defaults go in first and the sent values over them, so a plain field sent without a value
    // ends up null, not at its default.
    InitRecord(record);
    PutBlockParamValues(ParamRecord, record);
    // The flags ask for the filter refresh and the record hash, and leave the unique key checks
    // and AUTOINC numbering on. A blank AUTOINC field thus gets its number in the append, one
    // reason why the record is copied back afterwards.
    AppendRecord(record, true, true, false, false, false);
    // The caller gets the record as it was stored (its BLOBs by their blocks).
    FCurrentRecord->CopyToBuffer(record);
    PutRecordStatus(record, BlockRecordDone);
    GetBookmark(block.Bookmark(0));
    RecordsAdded = 1;
  } catch (...) {
    // Taken before the cleanup, whose own failure must not replace it. CancelRecord then gives
    // back a pessimistic record lock still held and clears the edit image.
    const uint16_t code = CodeOfCurrentException();
    try {
      ReleaseRecordBlobHandles(record);
      CancelRecord();
    } catch (...) {
      // The record's outcome is the failure being reported.
    }
    PutBlockResult(record, BlockRecordFailed, code);
  }
}

void TCairnCursor::UpdateRecordBlock(int32_t& RecordsUpdated,
                                     const TCairnBlockParamRecord& ParamRecord,
                                     std::span<uint8_t> RecordBuffer,
                                     std::span<uint8_t> BookmarkBuffer) {
  TRecordBlock block = CheckRecordBlock(1, RecordBuffer, BookmarkBuffer);
  if (IsRemote()) {
    RemoteWriteRecordBlock(REQUEST_UPDATERECORDBLOCK, RecordsUpdated, ParamRecord, block.Record(0),
                           block.Bookmark(0));
    return;
  }
  RecordsUpdated = 0;
  const std::span<uint8_t> record = block.Record(0);
  const std::span<uint8_t> bookmark = block.Bookmark(0);
  try {
    // Neither early return is an exception: the caller finds the reason in the record's header,
    // and RecordsUpdated stays 0.
    if (!SetToBookmark(bookmark, false, true)) {
      PutBlockGone(record);
      return;
    }
    const uint16_t code = GetCurrentRecord(record, true);
    if (code != 0) {
      PutBlockResult(record, BlockRecordFailed, code);
      return;
    }
    // The sent values go over the record just read, so header bytes and anything the values do not
    // cover come from the stored record.
    PutBlockParamValues(ParamRecord, record);
    // The record lock is released with the write and unique keys are checked, so a duplicate key
    // ends in the handler below.
    ModifyRecord(record, true, true, false);
    FCurrentRecord->CopyToBuffer(record);
    PutRecordStatus(record, BlockRecordDone);
    // The update may have changed the keys the cursor is ordered by, so the bookmark is taken
    // again from the record's new place.
    GetBookmark(bookmark);
    RecordsUpdated = 1;
  } catch (...) {
    const uint16_t code = CodeOfCurrentException();
    try {
      ReleaseRecordBlobHandles(record);
      CancelRecord();
    } catch (...) {
    }
    PutBlockResult(record, BlockRecordFailed, code);
  }
}

void TCairnCursor::DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted,
                                     std::span<uint8_t> RecordsBuffer,
                                     std::span<uint8_t> BookmarksBuffer) {
  TRecordBlock block = CheckRecordBlock(NumRecords, RecordsBuffer, BookmarksBuffer);
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_DELETERECORDBLOCK, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          R.PackInt32(FRemoteID);
          R.PackInt32(NumRecords);
          R.Pack(block.Records);
          R.Pack(block.Bookmarks);
        },
        [&](TCairnReplyReader& R) {
          UnpackCursorInfo(R);
          const int32_t deleted = R.UnpackInt32();
          if (deleted < 0 || deleted > NumRecords) TCairnReplyReader::RaiseReplyCorrupt();
          // The records come back with their outcomes. The bookmarks do not, and the local branch
          // does not change them either.
          R.Unpack(block.Records);
          RecordsDeleted = deleted;
        });
    return;
  }
  RecordsDeleted = 0;
  for (int32_t slot = 0; slot < block.Count; ++slot) {
    const std::span<uint8_t> record = block.Record(slot);
    try {
      if (!SetToBookmark(block.Bookmark(slot), false, true)) {
        PutBlockGone(record);
        continue;
      }
      // On a table not opened exclusively, the delete compares this buffer with the stored record.
      // The slot must therefore hold the record as the caller read it; if it has changed since,
      // the delete raises CAIRN_KEYORRECDELETED and the slot is marked failed.
      DeleteRecord(record, true);
      // The next record of the block may be the one that followed: stand before it.
      Skip(-1);
      RefreshCurrentRecord(DirectionBackward);
      VerifyCurrentRecord(DirectionBackward);
      // A record deleted here shares its status with one that was already gone, but it is counted,
      // and it is neither zeroed nor given an error code.
      PutRecordStatus(record, BlockRecordGone);
      ++RecordsDeleted;
    } catch (...) {
      PutBlockResult(record, BlockRecordFailed, CodeOfCurrentException());
    }
  }
}

void TCairnCursor::RemoteWriteRecordBlock(uint16_t RequestCode, int32_t& RecordsWritten,
                                          const TCairnBlockParamRecord& ParamRecord,
                                          std::span<uint8_t> RecordBuffer,
                                          std::span<uint8_t> BookmarkBuffer) {
  const TCairnBlockParamFields fields = BlockParamFields();
  RemoteRequest(
      RequestCode, rrByRequestCode,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        R.Pack(RecordBuffer);
        R.Pack(BookmarkBuffer);
        PackBlockParamRecord(R, fields, ParamRecord);
      },
      [&](TCairnReplyReader& R) {
        UnpackCursorInfo(R);
        const int32_t written = R.UnpackInt32();
        // These requests carry a single record, so 0 and 1 are the valid counts. With 0, the
        // reason is in the status and code of the record unpacked below.
        if (written < 0 || written > 1) TCairnReplyReader::RaiseReplyCorrupt();
        // Both buffers are replaced by the server's version, as the local branches do with the
        // stored record and its bookmark.
        R.Unpack(RecordBuffer);
        R.Unpack(BookmarkBuffer);
        RecordsWritten = written;
      });
}

}  // namespace cairn
