/*
 * Keeps the record buffers and the cursor of a dataset whose rows are known by id. Each finished
 * buffer carries its row's id in its bookmark area, and bookmarks, record numbers and cursor moves
 * turn that id into a place by searching FVisible. Fields are opened first, then the buffers are
 * laid out, and only then can buffers be allocated, since their size comes from the layout. The
 * BLOB stream collects its writes in memory and hands them over when it is destroyed.
 */
#include "engine/access/dataset/row_buffer_dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/access/dataset/field_defs.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

constexpr int32_t IdSize = 4;

}  // namespace

// ---- Fields and layout ----

void TRowBufferDataSet::OpenFields() {
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
}

void TRowBufferDataSet::LayOutRecordBuffers(int32_t ImageSize, int32_t InfoSize) {
  FCalcOffset = ImageSize;
  FInfoOffset = FCalcOffset + CalcFieldsSize();
  // The info area has at least one byte, for the bookmark flag. With an image of 20, calculated
  // fields of 6 and InfoSize 0, the offsets are 20, 26 and 27 and the buffer takes 31 bytes.
  FBookmarkOffset = FInfoOffset + std::max(InfoSize, 1);
  FRecBufSize = FBookmarkOffset + IdSize;
  SetBookmarkSize(IdSize);
}

void TRowBufferDataSet::CloseFields() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

// ---- Buffers ----

uint8_t* TRowBufferDataSet::AllocRecordBuffer() {
  FOwnedBuffers.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(FRecBufSize)));
  return FOwnedBuffers.back().get();
}

void TRowBufferDataSet::FreeRecordBuffer(uint8_t*& Buffer) {
  // Matched by address: a pointer this dataset doesn't own frees nothing, yet the caller's pointer
  // is still cleared.
  std::erase_if(FOwnedBuffers, [&](const auto& B) { return B.get() == Buffer; });
  Buffer = nullptr;
}

void TRowBufferDataSet::InternalInitRecord(uint8_t* Buffer) {
  std::memset(Buffer, 0, static_cast<size_t>(FRecBufSize));
}

void TRowBufferDataSet::ClearCalcFields(uint8_t* Buffer) {
  std::memset(Buffer + FCalcOffset, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TRowBufferDataSet::FinishRecord(uint8_t* Buffer, int32_t Id) {
  Buffer[FInfoOffset] = bfCurrent;
  PutI32LE(std::span(Buffer + FBookmarkOffset, IdSize), 0, Id);
  // Last, because code that calculates fields may ask for RecNo, which reads the id just stored.
  GetCalcFields(Buffer);
}

// ---- Ids, positions and bookmarks ----

int32_t TRowBufferDataSet::BufferId(const uint8_t* Buffer) const {
  return GetI32LE(std::span(Buffer + FBookmarkOffset, IdSize), 0);
}

int32_t TRowBufferDataSet::PositionOfId(int32_t Id) const {
  const auto It = std::find(FVisible.begin(), FVisible.end(), Id);
  return It == FVisible.end() ? -1 : static_cast<int32_t>(It - FVisible.begin());
}

void TRowBufferDataSet::PlaceCursorOn(int32_t Id) {
  const int32_t Pos = PositionOfId(Id);
  // A list that shrank from 5 rows to 3 moves a cursor at 4 to 3, just past the last row.
  FCursor = Pos >= 0 ? Pos : std::clamp(FCursor, -1, static_cast<int32_t>(FVisible.size()));
}

void TRowBufferDataSet::GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) {
  std::memcpy(Data, Buffer + FBookmarkOffset, IdSize);
}

void TRowBufferDataSet::SetBookmarkData(uint8_t* Buffer, const uint8_t* Data) {
  std::memcpy(Buffer + FBookmarkOffset, Data, IdSize);
}

TBookmarkFlag TRowBufferDataSet::GetBookmarkFlag(const uint8_t* Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[FInfoOffset]);
}

void TRowBufferDataSet::SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) {
  Buffer[FInfoOffset] = Value;
}

void TRowBufferDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
  // A row no longer shown leaves the cursor at -1, before the first; InternalSetToRecord goes past
  // the last instead.
  FCursor = PositionOfId(GetI32LE(std::span(Bookmark, IdSize), 0));
}

void TRowBufferDataSet::InternalSetToRecord(uint8_t* Buffer) {
  const int32_t Pos = PositionOfId(BufferId(Buffer));
  FCursor = Pos >= 0 ? Pos : static_cast<int32_t>(FVisible.size());
}

bool TRowBufferDataSet::BookmarkValid(const TBookmark& Bookmark) {
  return Bookmark.size() == IdSize && PositionOfId(GetI32LE(Bookmark, 0)) >= 0;
}

int32_t TRowBufferDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
  if (A.size() != IdSize || B.size() != IdSize) return TDataSet::CompareBookmarks(A, B);
  const int32_t PA = PositionOfId(GetI32LE(A, 0));
  const int32_t PB = PositionOfId(GetI32LE(B, 0));
  // Rows not shown have position -1, so they sort before the shown ones and equal each other.
  return PA < PB ? -1 : PA > PB ? 1 : 0;
}

int32_t TRowBufferDataSet::GetRecNo() {
  const uint8_t* Buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!Buffer || IsEmpty()) return 0;
  return PositionOfId(BufferId(Buffer)) + 1;
}

void TRowBufferDataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  // The inner max keeps the upper bound at 0 for an empty list, as std::clamp needs bounds in
  // order.
  FCursor = std::clamp(Value - 1, 0, std::max(static_cast<int32_t>(FVisible.size()) - 1, 0));
  Resync({rmCenter});
  DoAfterScroll();
}

// ---- The BLOB stream ----

TBlobValueStream::~TBlobValueStream() {
  if (!FModified) return;
  try {
    FStore(Bytes());
  } catch (...) {
    ApplicationHandleException();
  }
}

int64_t TBlobValueStream::Write(std::span<const uint8_t> Buffer) {
  CheckWritable();
  FModified = true;
  return TMemoryStream::Write(Buffer);
}

void TBlobValueStream::SetSize(int64_t NewSize) {
  CheckWritable();
  // Resizing counts as writing, so a stream cut to nothing stores an empty value on closing.
  FModified = true;
  TMemoryStream::SetSize(NewSize);
}

void TBlobValueStream::CheckWritable() const {
  if (FMode == bmRead) throw EStreamError("Stream write error");
}

}  // namespace cairn
