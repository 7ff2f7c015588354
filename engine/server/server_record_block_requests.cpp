// The server side of record blocks: the client's read-ahead of many records with their
// bookmarks in one reply, and its batched refresh, insert, update and delete. Counts and sizes
// the client sends are checked against the cursor's own record and bookmark sizes; a BLOB's
// bytes travel beside its parameter entry and the entry's slot is ignored on receipt.

#include <algorithm>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/errors.h"
#include "engine/storage/record_block_format.h"
#include "engine/storage/remote_session.h"

namespace cairn::server {

namespace {

// The records a block request may ask for: no more than a reply well inside what a client
// takes, however many the client names.
int32_t BlockCountLimit(const TCairnCursor& Cursor) {
  const std::size_t PerRecord =
      std::size_t{Cursor.RecordSize()} + static_cast<std::size_t>(Cursor.BookmarkSize());
  return static_cast<int32_t>(
      std::max<std::size_t>(1, MaxServerRequestSize / 2 / std::max<std::size_t>(PerRecord, 1)));
}

}  // namespace

int32_t TCairnServerThread::UnpackBlockCount(const TCairnCursor& Cursor) {
  const int32_t Count = Request().UnpackInt32();
  if (Count < 0) TCairnReplyReader::RaiseReplyCorrupt();
  return std::min(Count, BlockCountLimit(Cursor));
}

void TCairnServerThread::ReplyRecordBlock(TCairnServerSession& Session, const TBlockReader& Read) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  TCursorEvents Events(*this, Cursor);
  int32_t Count = 0;
  std::vector<uint8_t> Records, Bookmarks;
  // The reader takes the start parameters and the count, and sizes the block by it.
  auto Allocate = [&](int32_t Wanted) {
    // No block read holds more records than the table: a huge count allocates no huge block.
    Count = std::min(Wanted, std::max(1, Cursor.TotalRecordCount()));
    Records.assign(static_cast<std::size_t>(Count) * Cursor.RecordSize(), 0);
    Bookmarks.assign(
        static_cast<std::size_t>(Count) * static_cast<std::size_t>(Cursor.BookmarkSize()), 0);
  };
  const uint16_t Result = Read(Cursor, Allocate, Count, Records, Bookmarks);
  // The cursor stands on the last record read, not on the client's current one.
  Cursor.SetServerSynched(false);
  const auto N = static_cast<std::size_t>(Count);
  BeginReply(0);
  Reply().PackInt32(Result);
  PackPosition(Cursor);
  Reply().PackInt32(Count);
  Reply().Pack(std::span<const uint8_t>(Records).first(N * Cursor.RecordSize()));
  Reply().Pack(std::span<const uint8_t>(Bookmarks).first(
      N * static_cast<std::size_t>(Cursor.BookmarkSize())));
  EncodeReply();
}

namespace {

using TBlockRead = uint16_t (TCairnCursor::*)(int32_t&, std::span<uint8_t>, std::span<uint8_t>);

}  // namespace

void TCairnServerThread::HandleReadRecordBlock(TCairnServerSession& Session) {
  TBlockRead Read = nullptr;
  switch (RequestCode()) {
    case REQUEST_READFIRSTRECORDBLOCK:
      Read = &TCairnCursor::ReadFirstRecordBlock;
      break;
    case REQUEST_READNEXTRECORDBLOCK:
      Read = &TCairnCursor::ReadNextRecordBlock;
      break;
    case REQUEST_READPRIORRECORDBLOCK:
      Read = &TCairnCursor::ReadPriorRecordBlock;
      break;
    default:
      Read = &TCairnCursor::ReadLastRecordBlock;
      break;
  }
  ReplyRecordBlock(Session, [&](TCairnCursor& C, const TBlockAllocator& Allocate, int32_t& Count,
                                std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks) {
    Allocate(UnpackBlockCount(C));
    return (C.*Read)(Count, Records, Bookmarks);
  });
}

void TCairnServerThread::HandleReadAbsoluteRecordBlock(TCairnServerSession& Session) {
  ReplyRecordBlock(Session, [&](TCairnCursor& C, const TBlockAllocator& Allocate, int32_t& Count,
                                std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks) {
    const int32_t Offset = Request().UnpackInt32();
    Allocate(UnpackBlockCount(C));
    return C.ReadAbsoluteRecordBlock(Offset, Count, Records, Bookmarks);
  });
}

void TCairnServerThread::HandleReadBookmarkRecordBlock(TCairnServerSession& Session) {
  ReplyRecordBlock(Session, [&](TCairnCursor& C, const TBlockAllocator& Allocate, int32_t& Count,
                                std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks) {
    const int32_t Offset = Request().UnpackInt32();
    const std::vector<uint8_t> Bookmark = UnpackBookmark(C);
    const bool ResetPosition = Request().UnpackBoolean();
    Allocate(UnpackBlockCount(C));
    return C.ReadBookmarkRecordBlock(Offset, Bookmark, ResetPosition, Count, Records, Bookmarks);
  });
}

std::vector<uint8_t> TCairnServerThread::UnpackBookmark(const TCairnCursor& Cursor) {
  const auto Size = static_cast<std::size_t>(Cursor.BookmarkSize());
  std::vector<uint8_t> Bookmark = Request().UnpackBytes(Size);
  if (Bookmark.size() != Size) TCairnReplyReader::RaiseReplyCorrupt();
  return Bookmark;
}

void TCairnServerThread::UnpackRecordsAndBookmarks(const TCairnCursor& Cursor, int32_t Count,
                                                   std::vector<uint8_t>& Records,
                                                   std::vector<uint8_t>& Bookmarks) {
  const auto N = static_cast<std::size_t>(Count);
  const std::size_t RecordBytes = N * Cursor.RecordSize();
  const std::size_t BookmarkBytes = N * static_cast<std::size_t>(Cursor.BookmarkSize());
  Records = Request().UnpackBytes(RecordBytes);
  Bookmarks = Request().UnpackBytes(BookmarkBytes);
  if (Records.size() != RecordBytes || Bookmarks.size() != BookmarkBytes)
    TCairnReplyReader::RaiseReplyCorrupt();
}

void TCairnServerThread::HandleRefreshRecordBlock(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  const int32_t Count = UnpackBlockCount(Cursor);
  // The count comes twice; both must name the records that follow.
  if (Request().UnpackInt32() != Count) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<uint8_t> Records, Bookmarks;
  UnpackRecordsAndBookmarks(Cursor, Count, Records, Bookmarks);
  Cursor.RefreshRecordBlock(Count, Records, Bookmarks);
  Cursor.SetServerSynched(false);
  BeginReply(0);
  PackPosition(Cursor);
  Reply().Pack(Records);
  Reply().Pack(Bookmarks);
  EncodeReply();
}

void TCairnServerThread::ReplyWriteRecordBlock(TCairnServerSession& Session, bool Add) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor);
  std::vector<uint8_t> Record = UnpackRecord(Cursor);
  std::vector<uint8_t> Bookmark = UnpackBookmark(Cursor);
  const TCairnBlockParamFields Fields = Cursor.BlockParamFields();
  const TCairnBlockParamRecord Params = UnpackBlockParamRecord(
      Fields, [this](std::size_t MaxLength) { return Request().UnpackBytes(MaxLength); });
  int32_t Written = 0;
  if (Add)
    Cursor.AddRecordBlock(Written, Params, Record, Bookmark);
  else
    Cursor.UpdateRecordBlock(Written, Params, Record, Bookmark);
  Cursor.SetServerSynched(false);
  BeginReply(0);
  PackPosition(Cursor);
  Reply().PackInt32(Written);
  Reply().Pack(Record);
  Reply().Pack(Bookmark);
  EncodeReply();
}

void TCairnServerThread::HandleAddRecordBlock(TCairnServerSession& Session) {
  ReplyWriteRecordBlock(Session, true);
}

void TCairnServerThread::HandleUpdateRecordBlock(TCairnServerSession& Session) {
  ReplyWriteRecordBlock(Session, false);
}

void TCairnServerThread::HandleDeleteRecordBlock(TCairnServerSession& Session) {
  TCairnCursor& Cursor = UnpackCursor(Session);
  CheckCursorRight(Session, Cursor);
  TCursorEvents Events(*this, Cursor);
  const int32_t Count = UnpackBlockCount(Cursor);
  std::vector<uint8_t> Records, Bookmarks;
  UnpackRecordsAndBookmarks(Cursor, Count, Records, Bookmarks);
  int32_t Deleted = 0;
  Cursor.DeleteRecordBlock(Count, Deleted, Records, Bookmarks);
  Cursor.SetServerSynched(false);
  BeginReply(0);
  PackPosition(Cursor);
  Reply().PackInt32(Deleted);
  Reply().Pack(Records);
  EncodeReply();
}

}  // namespace cairn::server
