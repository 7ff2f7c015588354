#pragma once
// The record-buffer half of a dataset that keeps its rows itself: rows known by a 32-bit id,
// shown in the order of a list of ids, record buffers owned by the dataset and laid out as
//   [row image][calculated area][info: the bookmark flag, then InfoSize - 1 bytes the dataset
//   uses as it likes][bookmark: the row's id, 4 bytes].
// Where the rows live, how they are read into a buffer and how edits reach them is the derived
// dataset's.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/support/stream.h"

namespace cairn {

class TRowBufferDataSet : public TDataSet {
 public:
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  void SetRecNo(int32_t Value) override;

 protected:
  // Reads the field definitions and binds the fields; then lays the buffers out behind a row
  // image of ImageSize bytes with InfoSize bytes of info (at least the flag byte).
  void OpenFields();
  void LayOutRecordBuffers(int32_t ImageSize, int32_t InfoSize);
  // Unbinds the fields and frees the default ones.
  void CloseFields();

  // The id a record buffer stands for.
  int32_t BufferId(const uint8_t* Buffer) const;
  // The position of the row among the rows shown; -1 when it is not shown.
  int32_t PositionOfId(int32_t Id) const;
  // On the row when it is shown, else kept where it was within the rows shown.
  void PlaceCursorOn(int32_t Id);
  // The buffer's flag and bookmark for the row, then its calculated fields.
  void FinishRecord(uint8_t* Buffer, int32_t Id);

  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& Buffer) override;
  int32_t AllocatedRecordBuffers() const { return static_cast<int32_t>(FOwnedBuffers.size()); }
  void InternalInitRecord(uint8_t* Buffer) override;
  void ClearCalcFields(uint8_t* Buffer) override;
  bool IsCursorOpen() override { return FOpen; }
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int32_t>(FVisible.size()); }
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  void InternalSetToRecord(uint8_t* Buffer) override;
  void GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) override;
  void SetBookmarkData(uint8_t* Buffer, const uint8_t* Data) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) override;
  void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) override;
  int32_t GetRecNo() override;
  bool GetIsSequenced() override { return true; }

  std::vector<int32_t> FVisible;  // ids of the rows shown, in order
  int32_t FCursor = -1;
  bool FOpen = false;
  int32_t FCalcOffset = 0;
  int32_t FInfoOffset = 0;
  int32_t FBookmarkOffset = 0;
  int32_t FRecBufSize = 0;

 private:
  std::vector<std::unique_ptr<uint8_t[]>> FOwnedBuffers;
};

// A BLOB field's value while its stream is open: a stream that was written hands its bytes to
// Store when it closes (an error there goes to the application's handler: a destructor cannot
// pass it on); a read stream refuses writes.
class TBlobValueStream : public TMemoryStream {
 public:
  using TStore = std::function<void(const std::vector<uint8_t>& Bytes)>;
  TBlobValueStream(std::vector<uint8_t> Bytes, TBlobStreamMode Mode, TStore Store)
      : TMemoryStream(std::move(Bytes)), FMode(Mode), FStore(std::move(Store)) {}
  ~TBlobValueStream() override;

  int64_t Write(std::span<const uint8_t> Buffer) override;
  void SetSize(int64_t NewSize) override;

 private:
  void CheckWritable() const;

  TBlobStreamMode FMode;
  TStore FStore;
  bool FModified = false;
};

}  // namespace cairn
