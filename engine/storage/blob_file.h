#pragma once
// The BLOB file of a table with BLOB fields: a 512-byte header and then fixed-size blocks. Each
// stored value is a chain of blocks; its first block carries the value's signature and stored
// length. The file knows blocks only: building, reading and freeing chains is the cursor's work.
// A value opened by a cursor is held whole in a TCairnBlobBuffer and, when its field compresses,
// stored as one zlib stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/support/threads.h"
#include "engine/storage/buffer_cache.h"
#include "engine/storage/compression.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/signature.h"
#include "engine/storage/table_file.h"
#include "engine/storage/table_file_owner.h"

namespace cairn {

class TCairnCursor;
class TCairnBlobFile;

inline constexpr std::size_t BlobHeaderSize = TableFileHeaderSize;
inline constexpr std::size_t BlockHeaderSize = 18;
// Block sizes a block can be addressed with: more than its header, and a data area whose 16-bit
// lengths can describe it.
inline constexpr int32_t MaxBlobBlockSize = 65536;
// A value's size is a 32-bit count: nothing larger can be stored or restored.
inline constexpr std::size_t MaxBlobValueSize = 0x7FFFFFFF;
// Deflate codes at most 258 bytes in a match of two to three bits: a stream of n bytes inflates
// to at most 1032 n bytes (plus what its few header bytes can hold).
inline constexpr std::size_t MaxDeflateRatio = 1032;
inline constexpr std::size_t MaxDeflateOverhead = 1024;

struct TCairnBlobHeader : TCairnTableFileHeader {
  static constexpr std::size_t OffsetNextFreeBlock = 25;
  static constexpr std::size_t OffsetNextEndingBlock = 29;
  static constexpr std::size_t OffsetIsDirty = 33;
  static constexpr std::size_t OffsetEmptySpace = 34;
  static constexpr std::size_t EmptySpaceSize = 478;

  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 0;

  // The dirty flag is written as it stands and cleared on reading.
  void WriteTo(std::span<uint8_t, BlobHeaderSize> Bytes) const;
  void ReadFrom(std::span<const uint8_t, BlobHeaderSize> Bytes);
  bool operator==(const TCairnBlobHeader&) const = default;
};
static_assert(TCairnBlobHeader::OffsetNextFreeBlock == TCairnTableFileHeader::PrefixSize);
static_assert(TCairnBlobHeader::OffsetEmptySpace + TCairnBlobHeader::EmptySpaceSize ==
              BlobHeaderSize);

struct TCairnBlockHeader {
  static constexpr std::size_t OffsetPrevNumber = 0;
  static constexpr std::size_t OffsetNextNumber = 4;
  static constexpr std::size_t OffsetLength = 8;
  static constexpr std::size_t OffsetSignature = 10;
  static constexpr std::size_t OffsetTotalLength = 14;

  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;

  void WriteTo(std::span<uint8_t, BlockHeaderSize> Bytes) const;
  void ReadFrom(std::span<const uint8_t, BlockHeaderSize> Bytes);
  bool operator==(const TCairnBlockHeader&) const = default;
};
static_assert(TCairnBlockHeader::OffsetTotalLength + 4 == BlockHeaderSize);

// One cached block: its header and its data area (block size - 18 bytes). The buffer's logical
// size follows Length.
class TCairnBlock final : public TCairnBuffer {
 public:
  explicit TCairnBlock(TCairnBlobFile* File);

  // The data area and the header of another block.
  void Copy(const TCairnBuffer& BufferToCopy) override;
  // Zeroes the data area and the header.
  void Initialize(int32_t DefinitionPos) override;
  // Loads the block from its bytes on disk (block size bytes), deciphering them for an encrypted
  // table, unless it is in use, dirty or read-flagged.
  void Read(std::span<const uint8_t> ReadBuffer) override;
  // Stores the block into its bytes on disk, enciphered for an encrypted table.
  void Write(std::span<uint8_t> WriteBuffer) override;

  // Copies at most LengthToGet bytes (no more than the block holds) from the data area at Offset;
  // returns the count. 10029 when the request does not fit the data area, 8963 when the block's
  // own length does not.
  uint16_t GetBlockData(uint16_t Offset, uint16_t LengthToGet, std::span<uint8_t> BlobBuffer);
  // Stores LengthToSet bytes at Offset; Length becomes Offset + LengthToSet. 10029 when they do
  // not fit the data area; the block is then unchanged.
  uint16_t PutBlockData(uint16_t Offset, uint16_t LengthToSet, std::span<const uint8_t> BlobBuffer);
  // Length := Offset and the rest of the data area becomes zeros.
  void TruncateBlockData(uint16_t Offset);

  const TCairnBlockHeader& Header() const { return FHeader; }
  uint16_t Length() const { return FHeader.Length; }
  void SetLength(uint16_t Value);
  int32_t TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(int32_t Value);
  int32_t Signature() const { return FHeader.Signature; }
  void SetSignature(int32_t Value);
  int32_t PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(int32_t Value);
  int32_t NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(int32_t Value);
  // The whole data area, whatever Length says.
  std::span<const uint8_t> DataArea() const { return {FBuffer.data(), DataAreaSize()}; }
  uint32_t DataAreaSize() const { return static_cast<uint32_t>(FBuffer.size()); }

 private:
  [[noreturn]] void RaiseBlockError(uint16_t ErrorCode) const;
  void SyncLogicalSize();

  TCairnBlobFile* FFile;
  TCairnBlockHeader FHeader;
};

// A block held through the BLOB file's cache.
using TCairnBlockHandle = TCairnBufferHandle<TCairnBlock>;

// One BLOB value opened by a cursor, held whole in memory.
class TCairnBlobBuffer : public TCairnHandleObject {
 public:
  // Codec defaults to the engine manager's hooks, so assigned compression events apply.
  explicit TCairnBlobBuffer(TCairnCursor* Owner, const TCairnCodecHooks* Codec = nullptr);
  ~TCairnBlobBuffer() override;
  TCairnBlobBuffer(const TCairnBlobBuffer&) = delete;
  TCairnBlobBuffer& operator=(const TCairnBlobBuffer&) = delete;

  TCairnCursor* Cursor() const { return FCursor; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  int32_t Signature() const { return FSignature; }
  void SetSignature(int32_t Value) { FSignature = Value; }
  const TCairnFieldDefinition* FieldDefinition() const { return FFieldDefinition; }
  void SetFieldDefinition(const TCairnFieldDefinition* Value) { FFieldDefinition = Value; }
  int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
  int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }

  uint32_t Size() const { return static_cast<uint32_t>(FBuffer.size()); }
  // Keeps the leading bytes and zero-fills growth; dirty when the size changes.
  void SetSize(uint32_t Value);
  std::span<uint8_t> Buffer() { return FBuffer; }
  std::span<const uint8_t> Buffer() const { return FBuffer; }
  uint32_t OldSize() const { return static_cast<uint32_t>(FOldBuffer.size()); }
  std::span<const uint8_t> OldBuffer() const { return FOldBuffer; }

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  uint16_t UseCount() const { return FUseCount; }

  // Keeps a copy of the value as it is now, for full-text index maintenance.
  void SaveBuffer();
  // Before the value is written to its chain: a compressing field stores one zlib stream of the
  // whole value. An empty value is never compressed. On failure (15001) the value is unchanged.
  void CompressBlobBuffer();
  // After the value was read from its chain. On failure (15002) the value is unchanged.
  void DecompressBuffer();

  uint8_t FOpenMode = 0;
  bool FEngineAllocated = false;
  int32_t FRemoteID = 0;

 private:
  uint8_t CompressionLevel() const;

  TCairnCursor* FCursor;
  const TCairnCodecHooks* FCodec;
  bool FIsDirty = false;
  int32_t FSignature = 0;
  const TCairnFieldDefinition* FFieldDefinition = nullptr;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  std::vector<uint8_t> FOldBuffer;
  uint16_t FUseCount = 0;
};

class TCairnBlobFile : public TCairnTableFile {
 public:
  // Owner is the table manager; the engine manager defaults to the process's one.
  explicit TCairnBlobFile(TCairnTableFileOwner* Owner,
                          TCairnEngineManager* AEngineManager = nullptr);
  ~TCairnBlobFile() override;

  // Opens and reads the header: 12035 for an older version, 12036 for another version or a
  // foreign signature, 8961 for a block size blocks cannot be addressed with.
  void OpenFile() override;
  void CreateFile() override;

  void ClearHeader() override;
  void CheckHeader() override;
  // 8963 when the header counts more blocks than the file holds: checked as the table opens
  // (repair, which mends the counts, opens without it).
  void CheckBlocksPresent();
  bool RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) override;
  void GetHeader(TCairnBlobHeader& Header) const { Header = FHeader; }
  const TCairnBlobHeader& Header() const { return FHeader; }

  int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(int32_t Value);
  bool IsValidBlockNumber(int32_t Value) const;

  // A table of a remote session: the header, one reply item.
  void UnpackStaticTableInfo();

  // The block size, header included; 0 when the table's is unusable.
  uint32_t BlockSize() const;
  // Raises with the table and database names.
  [[noreturn]] void RaiseBlobError(uint16_t ErrorCode) const { RaiseTableError(ErrorCode); }

  // ---- Block cache
  std::unique_ptr<TCairnBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void AddIOBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetReadAheadBufferCount() override { return 1; }
  uint32_t IOBlockSize() const override { return BlockSize(); }
  uint32_t BufferSize() const override;
  int64_t HeaderSize() const override { return BlobHeaderSize; }
  uint32_t IOBlocksUsed() const override;
  int32_t MRUBuffers() const override { return 4; }
  int32_t BufferExpand() const override { return 32; }
  // The reading cursor's read-ahead block count, at most the file's read-ahead buffers.
  int32_t GetReadAheadCount(TCairnCursor* Cursor, int32_t Direction) override;
  // The cursor's requested read-ahead block count; one block when unassigned.
  void SetOnReadAheadBlocks(std::function<int32_t(TCairnCursor*)> Value) {
    FOnReadAheadBlocks = std::move(Value);
  }

 protected:
  void PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) override;
  void UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) override;

 private:
  std::function<int32_t(TCairnCursor*)> FOnReadAheadBlocks;
  TCairnBlobHeader FHeader;
};

}  // namespace cairn
