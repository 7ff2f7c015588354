#pragma once
// Chains of blocks in a table's BLOB file, as the cursor reads and writes them for its open BLOB
// values. A stored value is a chain whose first block carries the value's signature and stored
// length; later blocks carry neither. A chain is never shortened: the blocks past the end of a
// shrunk value stay linked behind it and are used again when the value grows, and the end of the
// value is given by the stored length alone. New blocks come from the file's free-block chain, or
// are appended at its end, only when a chain must grow.
//
// Every block number read from the file is checked against the file before it is followed, and a
// chain that comes back to one of its own blocks is refused, so that a damaged chain can neither
// run off the file nor overwrite the value's own earlier blocks.

#include <cstdint>
#include <functional>
#include <span>

#include "engine/storage/blob_file.h"

namespace cairn {

class TCairnCursor;

// What reading a chain found.
enum TCairnBlobReadResult : uint8_t {
  brOK = 0,
  // The table changed under the read (every cache was dropped): read again.
  brChanged = 1,
  // The chain's signature is not the record's: the record buffer is older than the chain.
  brStaleSignature = 2
};

class TCairnBlobChain {
 public:
  // Cursor is handed to the cache for its change checks and may be null. SetReadAhead, when
  // given, receives the number of blocks the current value still needs before each forward fetch.
  TCairnBlobChain(TCairnBlobFile& File, TCairnCursor* Cursor,
                  std::function<void(int32_t)> SetReadAhead = {});

  // Payload bytes of one block.
  uint32_t Payload() const { return FFile.BufferSize(); }
  // Blocks a value of Length bytes takes from Offset on: at least 1.
  int32_t BlockCount(int64_t Length, int64_t Offset = 0) const;

  // Block BlockNumber through the cache; empty when the table changed. 8963 for a number that
  // is no block of the file.
  TCairnBlockHandle GetBlock(int32_t BlockNumber, int32_t Direction, int32_t ReadAheadCount);
  // The head of the free-block chain, or a new block at the end of the file; zeroed and dirty.
  TCairnBlockHandle GetFreeBlock();

  // The stored value of Buffer's chain into Buffer (decompressed when its field compresses); not
  // dirty afterwards. 8711 for a chain shorter than its stored length, 8963 for a broken chain.
  TCairnBlobReadResult ReadBlobBlocks(TCairnBlobBuffer& Buffer);
  // A value of positive size into its chain (a new chain when Buffer has no first block; its
  // number becomes Buffer's). The value in memory is left as it was, compressed or not.
  void WriteBlobBlocks(TCairnBlobBuffer& Buffer);
  // A value of size 0: its chain, when it has one, keeps its blocks with stored length 0 and the
  // value's signature.
  void WriteEmptyBlob(TCairnBlobBuffer& Buffer);

 private:
  [[noreturn]] void RaiseCorrupt() const { FFile.RaiseBlobError(CAIRN_MEMOCORRUPT); }
  // A block number found in a chain: 1 to the blocks used.
  void CheckChainNumber(int32_t BlockNumber) const;
  // Bytes, the value as stored, into Buffer's chain.
  void WriteChain(TCairnBlobBuffer& Buffer, std::span<const uint8_t> Bytes);

  TCairnBlobFile& FFile;
  TCairnCursor* FCursor;
  std::function<void(int32_t)> FSetReadAhead;
};

}  // namespace cairn
