/*
 * Converts BLOB blocks between their disk bytes and cached form, compresses whole values, and
 * keeps the file header's block count and free-block pointer. The cache obtains its buffers from
 * CreateBuffer and sizes them by BlockSize and BufferSize; each block then deciphers itself in
 * Read and enciphers itself in Write. Block numbers start at 1 and 0 means none, so
 * NextEndingBlock is one more than the number of blocks, a rule shared by the validity test, the
 * presence check and the repair. The header has to be read and verified before buffers are set up.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <typeinfo>

#include "engine/storage/engine_manager.h"
#include "engine/support/byte_order.h"

namespace cairn {

// ---- Records

void TCairnBlobHeader::WriteTo(std::span<uint8_t, BlobHeaderSize> Bytes) const {
  WritePrefixTo(Bytes);
  PutI32LE(Bytes, OffsetNextFreeBlock, NextFreeBlock);
  PutI32LE(Bytes, OffsetNextEndingBlock, NextEndingBlock);
  Bytes[OffsetIsDirty] = IsDirty ? 1 : 0;
}

void TCairnBlobHeader::ReadFrom(std::span<const uint8_t, BlobHeaderSize> Bytes) {
  ReadPrefixFrom(Bytes);
  NextFreeBlock = GetI32LE(Bytes, OffsetNextFreeBlock);
  NextEndingBlock = GetI32LE(Bytes, OffsetNextEndingBlock);
  IsDirty = false;
}

void TCairnBlockHeader::WriteTo(std::span<uint8_t, BlockHeaderSize> Bytes) const {
  PutI32LE(Bytes, OffsetPrevNumber, PrevNumber);
  PutI32LE(Bytes, OffsetNextNumber, NextNumber);
  // Low byte first, like the 32-bit fields around it: a length of 0x1234 is stored as 34 12.
  Bytes[OffsetLength] = static_cast<uint8_t>(Length);
  Bytes[OffsetLength + 1] = static_cast<uint8_t>(Length >> 8);
  PutI32LE(Bytes, OffsetSignature, Signature);
  PutI32LE(Bytes, OffsetTotalLength, TotalLength);
}

void TCairnBlockHeader::ReadFrom(std::span<const uint8_t, BlockHeaderSize> Bytes) {
  PrevNumber = GetI32LE(Bytes, OffsetPrevNumber);
  NextNumber = GetI32LE(Bytes, OffsetNextNumber);
  Length = static_cast<uint16_t>(Bytes[OffsetLength] | (Bytes[OffsetLength + 1] << 8));
  Signature = GetI32LE(Bytes, OffsetSignature);
  TotalLength = GetI32LE(Bytes, OffsetTotalLength);
}

// ---- TCairnBlock

TCairnBlock::TCairnBlock(TCairnBlobFile* File) : TCairnBuffer(File), FFile(File) {
  // The header is still all zeros, so the logical size starts at 0 although the data area may be
  // larger.
  SyncLogicalSize();
}

void TCairnBlock::RaiseBlockError(uint16_t ErrorCode) const {
  // Through the file the error carries table and database names; a block without a file raises the
  // bare code.
  if (FFile != nullptr) FFile->RaiseBlobError(ErrorCode);
  GetEngineManager().RaiseError(ErrorCode);
}

void TCairnBlock::SyncLogicalSize() {
  // The data area stays allocated whole; only the size the cache sees follows Length.
  FSize = std::min<uint32_t>(FHeader.Length, DataAreaSize());
}

void TCairnBlock::Copy(const TCairnBuffer& BufferToCopy) {
  // A final class: the type compared is the cast.
  const auto* Other =
      typeid(BufferToCopy) == typeid(TCairnBlock) ? static_cast<const TCairnBlock*>(&BufferToCopy) : nullptr;
  // Another kind of buffer has no block header to take over, so the base copy is used and FHeader
  // stays as it was.
  if (Other == nullptr) {
    TCairnBuffer::Copy(BufferToCopy);
    return;
  }
  FIsDirty = Other->FIsDirty;
  FNumber = Other->FNumber;
  // The smaller of the two areas, since neither buffer is resized here.
  const std::size_t Count = std::min(FBuffer.size(), Other->FBuffer.size());
  std::copy_n(Other->FBuffer.begin(), Count, FBuffer.begin());
  FHeader = Other->FHeader;
  SyncLogicalSize();
}

void TCairnBlock::Initialize(int32_t DefinitionPos) {
  TCairnBuffer::Initialize(DefinitionPos);
  FHeader = TCairnBlockHeader{};
  SyncLogicalSize();
}

void TCairnBlock::Read(std::span<const uint8_t> ReadBuffer) {
  // The cached copy wins over the disk bytes while it is in use or has unsaved changes; loading
  // would overwrite them. The read flag holds off one load only, as it is cleared here.
  if (FUseCount > 0 || FIsDirty || FReadFlag) {
    FReadFlag = false;
    return;
  }
  // The fixed-size span made below requires at least this many bytes.
  if (ReadBuffer.size() < BlockHeaderSize) RaiseBlockError(CAIRN_MEMOCORRUPT);
  // Deciphering works in place and ReadBuffer is constant, hence the copy. Header and data form
  // one unit, so the header fields mean nothing until the whole block is deciphered.
  std::vector<uint8_t> Block(ReadBuffer.begin(), ReadBuffer.end());
  if (FFile != nullptr) FFile->DecipherUnit(Block);
  FHeader.ReadFrom(std::span<const uint8_t, BlockHeaderSize>(Block.data(), BlockHeaderSize));
  const std::size_t Count = std::min(FBuffer.size(), Block.size() - BlockHeaderSize);
  std::copy_n(Block.begin() + BlockHeaderSize, Count, FBuffer.begin());
  // A short block leaves no bytes of the buffer's former content behind.
  std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(Count), FBuffer.end(), uint8_t{0});
  FIsDirty = false;
  SyncLogicalSize();
}

void TCairnBlock::Write(std::span<uint8_t> WriteBuffer) {
  if (WriteBuffer.size() < BlockHeaderSize) RaiseBlockError(CAIRN_MEMOCORRUPT);
  FHeader.WriteTo(std::span<uint8_t, BlockHeaderSize>(WriteBuffer.data(), BlockHeaderSize));
  const std::size_t Room = WriteBuffer.size() - BlockHeaderSize;
  const std::size_t Count = std::min(FBuffer.size(), Room);
  std::copy_n(FBuffer.begin(), Count, WriteBuffer.begin() + BlockHeaderSize);
  std::fill(WriteBuffer.begin() + static_cast<std::ptrdiff_t>(BlockHeaderSize + Count),
            WriteBuffer.end(), uint8_t{0});
  // Must come last, once header, data and zero padding are in place, as they are enciphered
  // together. FBuffer itself stays plain for further use in the cache.
  if (FFile != nullptr) FFile->EncipherUnit(WriteBuffer);
  // The flags drop only after everything above succeeded; a throw leaves the block dirty.
  FWriteFlag = false;
  FIsDirty = false;
}

uint16_t TCairnBlock::GetBlockData(uint16_t Offset, uint16_t LengthToGet,
                                   std::span<uint8_t> BlobBuffer) {
  const uint32_t Area = DataAreaSize();
  if (LengthToGet > Area) RaiseBlockError(CAIRN_INVALIDBLOBLEN);
  // A length read from the file that the data area cannot hold is a damaged block.
  if (FHeader.Length > Area) RaiseBlockError(CAIRN_MEMOCORRUPT);
  // A block may hold less than was asked for: 400 requested from a Length of 120 gives 120, so
  // callers must use the returned count.
  const uint16_t Count = std::min(LengthToGet, FHeader.Length);
  // Added in 32 bits: an Offset of 65000 and a Count of 1000 make 66000, where 16 bits would wrap
  // to 464 and pass.
  if (uint32_t{Offset} + Count > Area || BlobBuffer.size() < Count)
    RaiseBlockError(CAIRN_INVALIDBLOBLEN);
  std::copy_n(FBuffer.begin() + Offset, Count, BlobBuffer.begin());
  return Count;
}

uint16_t TCairnBlock::PutBlockData(uint16_t Offset, uint16_t LengthToSet,
                                   std::span<const uint8_t> BlobBuffer) {
  const uint32_t Area = DataAreaSize();
  if (LengthToSet > Area || uint32_t{Offset} + LengthToSet > Area ||
      BlobBuffer.size() < LengthToSet)
    RaiseBlockError(CAIRN_INVALIDBLOBLEN);
  // Length becomes the end of this write, even when that is shorter. Storing 50 bytes at offset
  // 100 in a block of Length 300 leaves a Length of 150.
  SetLength(static_cast<uint16_t>(Offset + LengthToSet));
  std::copy_n(BlobBuffer.begin(), LengthToSet, FBuffer.begin() + Offset);
  // Needed besides SetLength, which marks the block only when the length changes; new bytes of the
  // same length must be written too.
  FIsDirty = true;
  return LengthToSet;
}

void TCairnBlock::TruncateBlockData(uint16_t Offset) {
  // An offset equal to the area size is refused as well, so a full block cannot be truncated to
  // its own full length.
  if (Offset >= DataAreaSize()) RaiseBlockError(CAIRN_INVALIDBLOBLEN);
  SetLength(Offset);
  std::fill(FBuffer.begin() + Offset, FBuffer.end(), uint8_t{0});
  FIsDirty = true;
}

void TCairnBlock::SetLength(uint16_t Value) {
  if (FHeader.Length != Value) {
    FHeader.Length = Value;
    FIsDirty = true;
  }
  SyncLogicalSize();
}

void TCairnBlock::SetTotalLength(int32_t Value) {
  // As in the setters below, an unchanged value leaves the block's dirty flag alone and so causes
  // no write.
  if (FHeader.TotalLength == Value) return;
  FHeader.TotalLength = Value;
  FIsDirty = true;
}

void TCairnBlock::SetSignature(int32_t Value) {
  if (FHeader.Signature == Value) return;
  FHeader.Signature = Value;
  FIsDirty = true;
}

void TCairnBlock::SetPrevNumber(int32_t Value) {
  if (FHeader.PrevNumber == Value) return;
  FHeader.PrevNumber = Value;
  FIsDirty = true;
}

void TCairnBlock::SetNextNumber(int32_t Value) {
  if (FHeader.NextNumber == Value) return;
  FHeader.NextNumber = Value;
  FIsDirty = true;
}

// ---- TCairnBlobBuffer

TCairnBlobBuffer::TCairnBlobBuffer(TCairnCursor* Owner, const TCairnCodecHooks* Codec)
    : FCursor(Owner), FCodec(Codec != nullptr ? Codec : &GetEngineManager().CodecHooks()) {}

TCairnBlobBuffer::~TCairnBlobBuffer() = default;

void TCairnBlobBuffer::SetSize(uint32_t Value) {
  if (Value == FBuffer.size()) return;
  FBuffer.resize(Value, uint8_t{0});
  FIsDirty = true;
}

void TCairnBlobBuffer::SaveBuffer() {
  FOldBuffer = FBuffer;
}

uint8_t TCairnBlobBuffer::CompressionLevel() const {
  // Without a field definition the value counts as uncompressed. The definition must be set before
  // compressing or decompressing, and must give the same answer for both, or stored bytes are
  // taken for the wrong form.
  return FFieldDefinition != nullptr ? FFieldDefinition->Compression : 0;
}

void TCairnBlobBuffer::CompressBlobBuffer() {
  const uint8_t Level = CompressionLevel();
  if (Level == 0 || FBuffer.empty()) return;
  std::vector<uint8_t> Compressed;
  // The output goes to a separate vector and replaces the value only after success.
  FCodec->Compress(FBuffer, Level, Compressed);
  FBuffer = std::move(Compressed);
}

void TCairnBlobBuffer::DecompressBuffer() {
  if (CompressionLevel() == 0 || FBuffer.empty()) return;
  std::vector<uint8_t> Value;
  // The value stores its compressed length only; no deflate stream gives more than
  // MaxDeflateRatio bytes for each of its bytes, so a damaged or hostile stream inflates no
  // further than the value it claims to be could.
  const std::size_t Bound = std::min<std::size_t>(
      MaxBlobValueSize, FBuffer.size() * MaxDeflateRatio + MaxDeflateOverhead);
  // For 100 stored bytes the bound is 100 * 1032 + 1024 = 104224. From 2080895 stored bytes on,
  // MaxBlobValueSize is the smaller limit.
  FCodec->DecompressAtMost(FBuffer, Bound, Value);
  FBuffer = std::move(Value);
}

// ---- TCairnBlobFile

TCairnBlobFile::TCairnBlobFile(TCairnTableFileOwner* Owner, TCairnEngineManager* AEngineManager)
    : TCairnTableFile(Owner, AEngineManager, FHeader) {}

TCairnBlobFile::~TCairnBlobFile() = default;

void TCairnBlobFile::PackHeader(std::span<uint8_t, TableFileHeaderSize> Bytes) {
  FHeader.WriteTo(Bytes);
}

void TCairnBlobFile::UnpackHeader(std::span<const uint8_t, TableFileHeaderSize> Bytes) {
  FHeader.ReadFrom(Bytes);
}

uint32_t TCairnBlobFile::BlockSize() const {
  const int32_t Size = FOwner != nullptr ? FOwner->BlobBlockSize() : 0;
  // Zero stands for unusable, and callers test for it before dividing or subtracting. A size of 18
  // leaves no data and is refused; 65536 leaves 65518 bytes, which a 16-bit length can express.
  if (Size <= static_cast<int32_t>(BlockHeaderSize) || Size > MaxBlobBlockSize) return 0;
  return static_cast<uint32_t>(Size);
}

void TCairnBlobFile::OpenFile() {
  TCairnBufferedFile::OpenFile();
  // Reset first, so nothing from a previously opened file survives in the header.
  FHeader = TCairnBlobHeader{};
  ReadHeader();
  VerifyHeader();
  // Blocks no larger than their header, or with a data area beyond 16-bit lengths, cannot be
  // read at all.
  if (BlockSize() == 0) RaiseTableError(CAIRN_HEADERCORRUPT);
  // Last, because the buffer dimensions come from a block size that has just been found usable.
  InitializeBuffers();
}

void TCairnBlobFile::CreateFile() {
  TCairnBufferedFile::CreateFile();
  FHeader = TCairnBlobHeader{};
  StartHeader();
  // One means no blocks yet: the first block added will be number 1.
  FHeader.NextEndingBlock = 1;
}

void TCairnBlobFile::ClearHeader() {
  // The blocks go with the cut: cached ones must not be written back past the new end.
  FreeBuffers();
  TCairnTableFile::ClearHeader();
  FHeader.VersionNum = CurrentTableVersion;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
}

void TCairnBlobFile::CheckHeader() {
  if (!IsValidBlockNumber(FHeader.NextFreeBlock)) RaiseTableError(CAIRN_HEADERCORRUPT);
}

void TCairnBlobFile::CheckBlocksPresent() {
  // Blocks the header counts beyond the end of the file do not exist: a chain naming them would
  // read zeros for data, and its stored length would be believed up to their number.
  const int64_t Size = BlockSize();
  // Only whole blocks count. With a block size of 512 and 1300 bytes after the header there are 2,
  // so a NextEndingBlock of 4, meaning 3 blocks, raises.
  const int64_t FileBlocks =
      Size == 0 ? 0 : std::max<int64_t>(GetSize() - static_cast<int64_t>(BlobHeaderSize), 0) / Size;
  if (static_cast<int64_t>(IOBlocksUsed()) > FileBlocks) RaiseTableError(CAIRN_MEMOCORRUPT);
}

bool TCairnBlobFile::RepairHeader(TCairnCursor* Cursor, bool VerifyOnly) {
  bool Result = true;
  // Any finding makes the result false, including one that is mended; true means that nothing was
  // wrong.
  auto Report = [&](std::string_view Message) {
    Result = false;
    std::string Text(Message);
    if (!VerifyOnly) Text += ", error fixed";
    if (FOwner != nullptr) FOwner->LogRepairMessage(Cursor, Text);
  };

  const int64_t Size = BlockSize();
  if (Size > 0) {
    int64_t FileBytes = GetSize();
    const int64_t HeaderBytes = static_cast<int64_t>(BlobHeaderSize);
    if (FileBytes > HeaderBytes && (FileBytes - HeaderBytes) % Size != 0) {
      Report("BLOB blocks not aligned on even block size boundaries");
      if (!VerifyOnly) {
        // Rounds down to whole blocks: 1300 bytes after a 512-byte header become 1024, and the new
        // file size is 1536.
        FileBytes = HeaderBytes + (FileBytes - HeaderBytes) / Size * Size;
        {
          // Keeps the seek and the empty write together under one guard. The empty write at the
          // sought position is what cuts the file there; the guard is gone before the flush.
          TCairnFileSectionGuard Guard(*this);
          Seek(SEEK_FROM_START, FileBytes);
          Write(std::span<const uint8_t>());
        }
        ForcedFlush();
      }
    }
    // Integer division drops a partial block, so verifying without the cut gives the same count as
    // repairing.
    const int64_t Blocks = std::max<int64_t>(FileBytes - HeaderBytes, 0) / Size;
    if (Blocks + 1 != FHeader.NextEndingBlock) {
      Report("Physical BLOB block count not correct");
      if (!VerifyOnly) FHeader.NextEndingBlock = static_cast<int32_t>(Blocks + 1);
    }
  }
  // Comes after the count is mended, because the test depends on NextEndingBlock. Putting 0 in the
  // pointer gives up the free chain, and new blocks are then taken at the end.
  if (!IsValidBlockNumber(FHeader.NextFreeBlock)) {
    Report("Invalid free BLOB block pointer in header");
    if (!VerifyOnly) FHeader.NextFreeBlock = 0;
  }
  if (!VerifyOnly) {
    FHeader.VersionNum = CurrentTableVersion;
    // Set even when nothing was wrong, since the version number may have changed just above.
    FHeader.IsDirty = true;
  }
  return Result;
}

int32_t TCairnBlobFile::GetNextFreeBlockNumber() const {
  // A freed block is reused before the file grows. Nothing is reserved here: two calls in a row
  // return the same number until the free pointer or the block count is changed.
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TCairnBlobFile::SetNextFreeBlockNumber(int32_t Value) {
  if (FHeader.NextFreeBlock == Value) return;
  FHeader.NextFreeBlock = Value;
  FHeader.IsDirty = true;
}

bool TCairnBlobFile::IsValidBlockNumber(int32_t Value) const {
  // Zero is the end of a chain or an empty free list, so it passes. With a NextEndingBlock of 4
  // the other valid numbers are 1 to 3; with 1 or less there are none.
  if (Value == 0) return true;
  if (FHeader.NextEndingBlock <= 1) return false;
  return Value >= 1 && Value <= FHeader.NextEndingBlock - 1;
}

void TCairnBlobFile::UnpackStaticTableInfo() {
  const std::vector<uint8_t> Bytes = ReplyItemOfSize(BlobHeaderSize);
  // The reply item has the same layout as the header on disk, and the requested size matches what
  // the span needs.
  FHeader.ReadFrom(std::span<const uint8_t, BlobHeaderSize>(Bytes.data(), BlobHeaderSize));
}

// ---- Block cache

std::unique_ptr<TCairnBuffer> TCairnBlobFile::CreateBuffer() {
  return std::make_unique<TCairnBlock>(this);
}

void TCairnBlobFile::RaiseBuffersCorrupt() {
  RaiseTableError(CAIRN_MEMOCORRUPT);
}

void TCairnBlobFile::AddIOBlock() {
  FHeader.NextEndingBlock = NextCounterValue(FHeader.NextEndingBlock);
  FHeader.IsDirty = true;
}

int32_t TCairnBlobFile::GetMaxBuffers() {
  const int64_t Count = EngineManager().MaxBlobBufferCount();
  const uint32_t Area = BufferSize();
  // The memory limit divided by the data area: 1000000 bytes over 494 allow 2024 buffers, then
  // held between 1 and the configured count. An area of 0 falls back to the count and avoids
  // dividing by zero.
  const int64_t Buffers = Area == 0 ? Count : EngineManager().MaxBlobBufferSize() / Area;
  return static_cast<int32_t>(std::clamp<int64_t>(Buffers, 1, std::max<int64_t>(Count, 1)));
}

uint32_t TCairnBlobFile::BufferSize() const {
  const uint32_t Size = BlockSize();
  // Without the test for 0 the unsigned subtraction would wrap to a huge size.
  return Size == 0 ? 0 : Size - static_cast<uint32_t>(BlockHeaderSize);
}

uint32_t TCairnBlobFile::IOBlocksUsed() const {
  return FHeader.NextEndingBlock > 1 ? static_cast<uint32_t>(FHeader.NextEndingBlock - 1) : 0;
}

int32_t TCairnBlobFile::GetReadAheadCount(TCairnCursor* Cursor, int32_t /*Direction*/) {
  const int32_t Requested = FOnReadAheadBlocks ? FOnReadAheadBlocks(Cursor) : 1;
  // The request is cut to the read-ahead buffer count and raised to 1 if it is zero or negative,
  // so the block asked for is always read.
  return std::max(1, std::min(Requested, GetReadAheadBufferCount()));
}

}  // namespace cairn
