#pragma once
// Blocks a transaction changed that no longer fit its cache, held as the bytes the file gets at
// commit. They fill chunks of neighbouring blocks (64 KB or a little more each) found by the
// chunk's number and one bit per block, so a parked record costs little beyond its own bytes.
// Past a memory limit whole chunks move to a private temporary file, unlinked as soon as it is
// made and mapped into memory a few megabytes at a time (its room taken from the disk before it
// is mapped, so that a full disk fails the put instead of a later touch of the map): a block of
// a chunk that moved out is read and changed with a copy, not a system call, and the system may
// write the file's pages out and drop them as it needs the memory. Nothing reaches the table's
// own files before the commit writes the blocks, and a rollback drops them all, so the files
// stay exactly as they would be had the cache kept every change.
//
// Thread contract: none of its own; it belongs to one buffered file and is used as that is.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace cairn {

class TCairnParkedBlocks {
 public:
  TCairnParkedBlocks() = default;
  ~TCairnParkedBlocks();
  TCairnParkedBlocks(const TCairnParkedBlocks&) = delete;
  TCairnParkedBlocks& operator=(const TCairnParkedBlocks&) = delete;

  // BlockSize bytes per block; MemoryLimit bytes of chunks kept in memory before chunks move to
  // the temporary file (0: no limit). Only while empty; returns false otherwise.
  bool Configure(uint32_t BlockSize, int64_t MemoryLimit);
  uint32_t BlockSize() const { return FBlockSize; }
  bool Empty() const { return FCount == 0; }
  size_t Count() const { return FCount; }
  bool Contains(uint32_t N) const;
  // Stores (or replaces) block N; Bytes holds BlockSize bytes. False when Bytes is short
  // (nothing parked), or when the memory limit was passed and the temporary file could not grow
  // to take chunks (the block is parked in memory all the same; the next put tries again).
  [[nodiscard]] bool Put(uint32_t N, std::span<const uint8_t> Bytes);
  // Copies block N into Target (BlockSize bytes). False when N is not parked or Target is short.
  [[nodiscard]] bool Get(uint32_t N, std::span<uint8_t> Target) const;
  void Erase(uint32_t N);
  // Drops every block and the temporary file.
  void Clear();
  // Memory the chunks held in memory take, and bytes in the temporary file.
  int64_t MemoryBytes() const { return FMemoryBytes; }
  int64_t SpilledBytes() const { return FSpilledChunks * ChunkBytes(); }

  // Every parked block in ascending order, as runs of neighbours within a chunk:
  // Func(first block, its bytes; a multiple of BlockSize, in memory or in the file's map).
  // Func's exceptions pass through.
  [[nodiscard]] bool ForEachRun(
      const std::function<void(uint32_t, std::span<const uint8_t>)>& Func) const;

 private:
  struct TChunk {
    std::vector<uint8_t> Bytes;     // in memory; empty once spilled
    std::vector<uint64_t> Present;  // one bit per block of the chunk
    uint32_t Count = 0;
    int64_t SpillSlot = -1;  // its place in the temporary file once spilled, in chunks
  };
  uint32_t ChunkBlocks() const { return FChunkBlocks; }
  int64_t ChunkBytes() const { return int64_t{FChunkBlocks} * FBlockSize; }
  static bool Has(const TChunk& Chunk, uint32_t Slot) {
    return (Chunk.Present[Slot / 64] >> (Slot % 64)) & 1u;
  }
  // Moves chunks other than Keep to the temporary file until memory is within the limit.
  bool Spill(uint32_t Keep);
  bool OpenSpillFile();
  // The mapped bytes of a spilled chunk's place in the temporary file.
  uint8_t* SpillBytes(int64_t Slot) const {
    return FSegments[static_cast<size_t>(Slot / FSegmentChunks)] +
           (Slot % FSegmentChunks) * ChunkBytes();
  }
  // A free place in the temporary file, its segment mapped; -1 when the file cannot grow.
  int64_t TakeSpillSlot();
  void UnmapSegments();

  uint32_t FBlockSize = 0;
  uint32_t FChunkBlocks = 1;
  int64_t FMemoryLimit = 0;
  size_t FCount = 0;
  int64_t FMemoryBytes = 0;
  std::map<uint32_t, TChunk> FChunks;
  // Chunks in memory in the order they were made: the oldest move out first.
  std::deque<uint32_t> FInMemory;
  int FSpillFile = -1;
  // The temporary file's places in use or freed, its mapped segments of FSegmentChunks chunks
  // each (FSegmentBytes, whole pages, apart in the file) and the freed places.
  int64_t FSpillSlots = 0;
  int64_t FSegmentChunks = 1;
  int64_t FSegmentBytes = 0;
  std::vector<uint8_t*> FSegments;
  int64_t FSpilledChunks = 0;
  std::vector<int64_t> FFreeSpill;
};

}  // namespace cairn
