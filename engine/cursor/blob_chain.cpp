/*
 * Moves BLOB values between a value's buffer in memory and its chain of blocks in the file, one
 * payload-sized piece per block. Reading follows the links from the buffer's first block and
 * reports a dropped cache or an outdated signature as a result, so that the caller can try again.
 * Writing reuses the blocks already linked and takes free ones when the links run out; there a
 * dropped cache is treated as damage. Both directions fetch through GetBlock, which checks the
 * number first, and both remember the blocks they have passed in order to notice a loop.
 */
#include "engine/cursor/blob_chain.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cairn {

// ---- TCairnBlobChain

TCairnBlobChain::TCairnBlobChain(TCairnBlobFile& File, TCairnCursor* Cursor,
                                 std::function<void(int32_t)> SetReadAhead)
    : FFile(File), FCursor(Cursor), FSetReadAhead(std::move(SetReadAhead)) {}

int32_t TCairnBlobChain::BlockCount(int64_t Length, int64_t Offset) const {
  const int64_t Area = Payload();
  // An empty value or an offset past the end still counts as one block, so the read-ahead is not
  // set to 0. With a payload of 500, a length of 1200 and an offset of 500, 700 bytes are left and
  // the result is 2.
  if (Length <= 0 || Offset >= Length || Area <= 0) return 1;
  const int64_t Count = (Length - Offset + Area - 1) / Area;
  return static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX));
}

void TCairnBlobChain::CheckChainNumber(int32_t BlockNumber) const {
  if (BlockNumber <= 0 || !FFile.IsValidBlockNumber(BlockNumber)) RaiseCorrupt();
}

TCairnBlockHandle TCairnBlobChain::GetBlock(int32_t BlockNumber, int32_t Direction,
                                            int32_t ReadAheadCount) {
  CheckChainNumber(BlockNumber);
  if (FSetReadAhead) FSetReadAhead(std::max(ReadAheadCount, 1));
  return FFile.PinBuffer<TCairnBlock>(FCursor, 0, static_cast<uint32_t>(BlockNumber),
                                      Direction != READ_DIRECTION_NONE, Direction);
}

TCairnBlockHandle TCairnBlobChain::GetFreeBlock() {
  // Read before a number is asked for, because it tells the two cases apart: nonzero means the
  // block comes from the free chain and carries a link, 0 means a new block with no link to
  // follow.
  const int32_t FreeHead = FFile.Header().NextFreeBlock;
  const int32_t Number = FFile.GetNextFreeBlockNumber();
  if (Number <= 0) RaiseCorrupt();
  TCairnBlockHandle Block = FFile.PinBuffer<TCairnBlock>(FCursor, 0, static_cast<uint32_t>(Number),
                                                         false, READ_DIRECTION_NONE);
  // Under the write lock nobody changes the file: a drop here is damage.
  if (!Block) RaiseCorrupt();
  if (FreeHead != 0) {
    // The link has to be taken and checked before Initialize resets the block, or the rest of the
    // free chain would be lost.
    const int32_t Next = Block->NextNumber();
    if (Next != 0 && !FFile.IsValidBlockNumber(Next)) RaiseCorrupt();
    FFile.SetNextFreeBlockNumber(Next);
  }
  Block->Initialize(0);
  Block->SetIsDirty(true);
  return Block;
}

TCairnBlobReadResult TCairnBlobChain::ReadBlobBlocks(TCairnBlobBuffer& Buffer) {
  if (Buffer.BlockNumber() == 0) {
    Buffer.SetSize(0);
    Buffer.SetIsDirty(false);
    return brOK;
  }
  TCairnBlockHandle Block = GetBlock(Buffer.BlockNumber(), READ_DIRECTION_NONE, 1);
  if (!Block) return brChanged;
  // Compared before the length is used: with another signature, this length and these bytes do not
  // belong to the record being read.
  if (Block->Signature() != Buffer.Signature()) return brStaleSignature;

  const int64_t Size = Block->TotalLength();
  const int64_t Area = Payload();
  // A stored length no chain of this file could hold is refused before anything is allocated.
  if (Size < 0 || Area <= 0) RaiseCorrupt();
  // With 10 blocks in use and a payload of 500, a stored length above 5000 is refused.
  if (Size > static_cast<int64_t>(FFile.IOBlocksUsed()) * Area)
    FFile.RaiseBlobError(CAIRN_ENDOFBLOB);
  // The value grows with the blocks actually read, never ahead of them: a damaged length can
  // make a read cost no more memory than the chain really holds.
  Buffer.SetSize(0);

  std::unordered_set<int32_t> Seen{Block.Number()};
  int64_t Read = 0;
  while (Read < Size) {
    // A block another holder also uses is a block two chains share.
    if (Block->UseCount() > 1) RaiseCorrupt();
    const auto Wanted = static_cast<uint16_t>(std::min<int64_t>(Area, Size - Read));
    Buffer.SetSize(static_cast<uint32_t>(Read + Wanted));
    const uint16_t Got =
        Block->GetBlockData(0, Wanted, Buffer.Buffer().subspan(static_cast<std::size_t>(Read)));
    Read += Got;
    if (Got < Wanted) break;
    if (Read >= Size) break;
    // More bytes are needed at this point, so a link of 0 is damage too and fails the number
    // check.
    const int32_t Next = Block->NextNumber();
    CheckChainNumber(Next);
    if (!Seen.insert(Next).second) RaiseCorrupt();
    // Let go before the next fetch, so that the read holds one block at a time.
    Block.Release();
    Block = GetBlock(Next, READ_DIRECTION_FORWARD, BlockCount(Size, Read));
    // The buffer holds only part of the value here; it must be read again before use.
    if (!Block) return brChanged;
  }
  Block.Release();
  if (Read != Size) FFile.RaiseBlobError(CAIRN_ENDOFBLOB);
  Buffer.DecompressBuffer();
  Buffer.SetIsDirty(false);
  return brOK;
}

void TCairnBlobChain::WriteBlobBlocks(TCairnBlobBuffer& Buffer) {
  const TCairnFieldDefinition* Field = Buffer.FieldDefinition();
  if (Field == nullptr || Field->Compression == 0 || Buffer.Size() == 0) {
    WriteChain(Buffer, std::as_const(Buffer).Buffer());
  } else {
    // The chain gets the compressed form; the open value keeps what its owner put into it.
    const std::vector<uint8_t> Plain(Buffer.Buffer().begin(), Buffer.Buffer().end());
    Buffer.CompressBlobBuffer();
    const std::vector<uint8_t> Stored(Buffer.Buffer().begin(), Buffer.Buffer().end());
    // The size goes back first, since the plain bytes need the room they had before compression.
    Buffer.SetSize(static_cast<uint32_t>(Plain.size()));
    std::copy(Plain.begin(), Plain.end(), Buffer.Buffer().begin());
    WriteChain(Buffer, Stored);
  }
  Buffer.SetIsDirty(false);
}

void TCairnBlobChain::WriteChain(TCairnBlobBuffer& Buffer, std::span<const uint8_t> Bytes) {
  const int64_t Size = static_cast<int64_t>(Bytes.size());
  const int64_t Area = Payload();
  if (Area <= 0) RaiseCorrupt();

  TCairnBlockHandle Block;
  int32_t OldTotal = 0;
  if (Buffer.BlockNumber() != 0) {
    Block = GetBlock(Buffer.BlockNumber(), READ_DIRECTION_NONE, 1);
    if (!Block) RaiseCorrupt();
    // The old length serves only to estimate the read-ahead, so a negative one is taken as 0 and
    // not refused.
    OldTotal = std::max(Block->TotalLength(), 0);
  } else {
    Block = GetFreeBlock();
    Buffer.SetBlockNumber(Block.Number());
  }
  Block->SetSignature(Buffer.Signature());
  Block->SetTotalLength(static_cast<int32_t>(Size));

  std::unordered_set<int32_t> Seen{Block.Number()};
  int64_t Written = 0;
  for (;;) {
    // A value of 1200 bytes with a payload of 500 goes out as 500, 500 and 200.
    const auto Count = static_cast<uint16_t>(std::min<int64_t>(Area, Size - Written));
    const uint16_t Put =
        Block->PutBlockData(0, Count, Bytes.subspan(static_cast<std::size_t>(Written), Count));
    Written += Put;
    // A block that takes less than it was given ends the loop early; the length test after it
    // turns that into an error.
    if (Put < Count || Written >= Size) break;
    const int32_t Next = Block->NextNumber();
    TCairnBlockHandle NextBlock;
    if (Next != 0) {
      CheckChainNumber(Next);
      // Writing on round a loop would overwrite this value's own earlier blocks.
      if (!Seen.insert(Next).second) RaiseCorrupt();
      NextBlock = GetBlock(Next, READ_DIRECTION_FORWARD, BlockCount(OldTotal, Written));
      if (!NextBlock) RaiseCorrupt();
    } else {
      NextBlock = GetFreeBlock();
      Seen.insert(NextBlock.Number());
    }
    Block->SetNextNumber(NextBlock.Number());
    NextBlock->SetPrevNumber(Block.Number());
    // A reused or new block must not look like the start of a value, so both marks are cleared on
    // each block after the first.
    NextBlock->SetSignature(0);
    NextBlock->SetTotalLength(0);
    Block = std::move(NextBlock);
  }
  Block.Release();
  if (Written != Size) FFile.RaiseBlobError(CAIRN_ENDOFBLOB);
}

void TCairnBlobChain::WriteEmptyBlob(TCairnBlobBuffer& Buffer) {
  if (Buffer.BlockNumber() != 0) {
    TCairnBlockHandle Block = GetBlock(Buffer.BlockNumber(), READ_DIRECTION_NONE, 1);
    if (!Block) RaiseCorrupt();
    Block->SetTotalLength(0);
    Block->SetSignature(Buffer.Signature());
  }
  Buffer.SetIsDirty(false);
}

}  // namespace cairn
