#include "engine/storage/parked_blocks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/storage/table_journal.h"
#include "engine/support/os_layer.h"

namespace cairn {

namespace {
// Bytes of one chunk at least: many records each, a few index pages. A whole chunk is one run
// of the commit, and a run of this size or more past the file's old end goes to the file
// without the journal holding a copy of it; so a chunk is rounded up to whole blocks, not down.
constexpr uint32_t ChunkTargetBytes = JournalPassThroughBytes;
// Bytes of the temporary file mapped at a time, about.
constexpr int64_t SegmentTargetBytes = 4 * 1024 * 1024;
}  // namespace

TCairnParkedBlocks::~TCairnParkedBlocks() {
  Clear();
}

bool TCairnParkedBlocks::Configure(uint32_t BlockSize, int64_t MemoryLimit) {
  if (!Empty()) return false;
  Clear();
  FBlockSize = BlockSize;
  const uint32_t Size = std::max<uint32_t>(1, BlockSize);
  FChunkBlocks = std::max<uint32_t>(1, (ChunkTargetBytes + Size - 1) / Size);
  FSegmentChunks = std::max<int64_t>(1, SegmentTargetBytes / ChunkBytes());
  const int64_t Page = std::max<int64_t>(1, ::sysconf(_SC_PAGESIZE));
  FSegmentBytes = (FSegmentChunks * ChunkBytes() + Page - 1) / Page * Page;
  FMemoryLimit = std::max<int64_t>(0, MemoryLimit);
  return true;
}

bool TCairnParkedBlocks::Contains(uint32_t N) const {
  if (FCount == 0) return false;
  auto It = FChunks.find(N / FChunkBlocks);
  return It != FChunks.end() && Has(It->second, N % FChunkBlocks);
}

bool TCairnParkedBlocks::Put(uint32_t N, std::span<const uint8_t> Bytes) {
  if (FBlockSize == 0 || Bytes.size() < FBlockSize) return false;
  const uint32_t Index = N / FChunkBlocks;
  const uint32_t Slot = N % FChunkBlocks;
  auto [It, Made] = FChunks.try_emplace(Index);
  TChunk& Chunk = It->second;
  if (Made) {
    Chunk.Present.assign((FChunkBlocks + 63) / 64, 0);
    Chunk.Bytes.assign(static_cast<size_t>(ChunkBytes()), uint8_t{0});
    FMemoryBytes += ChunkBytes();
    FInMemory.push_back(Index);
  }
  const int64_t Offset = int64_t{Slot} * FBlockSize;
  uint8_t* const Place = Chunk.SpillSlot >= 0 ? SpillBytes(Chunk.SpillSlot) : Chunk.Bytes.data();
  std::memcpy(Place + Offset, Bytes.data(), FBlockSize);
  if (!Has(Chunk, Slot)) {
    Chunk.Present[Slot / 64] |= uint64_t{1} << (Slot % 64);
    ++Chunk.Count;
    ++FCount;
  }
  if (FMemoryLimit > 0 && FMemoryBytes > FMemoryLimit) return Spill(Index);
  return true;
}

bool TCairnParkedBlocks::Get(uint32_t N, std::span<uint8_t> Target) const {
  if (FCount == 0 || Target.size() < FBlockSize) return false;
  auto It = FChunks.find(N / FChunkBlocks);
  if (It == FChunks.end()) return false;
  const TChunk& Chunk = It->second;
  const uint32_t Slot = N % FChunkBlocks;
  if (!Has(Chunk, Slot)) return false;
  const int64_t Offset = int64_t{Slot} * FBlockSize;
  const uint8_t* const Place =
      Chunk.SpillSlot >= 0 ? SpillBytes(Chunk.SpillSlot) : Chunk.Bytes.data();
  std::memcpy(Target.data(), Place + Offset, FBlockSize);
  return true;
}

void TCairnParkedBlocks::Erase(uint32_t N) {
  if (FCount == 0) return;
  auto It = FChunks.find(N / FChunkBlocks);
  if (It == FChunks.end()) return;
  TChunk& Chunk = It->second;
  const uint32_t Slot = N % FChunkBlocks;
  if (!Has(Chunk, Slot)) return;
  Chunk.Present[Slot / 64] &= ~(uint64_t{1} << (Slot % 64));
  --Chunk.Count;
  --FCount;
  if (Chunk.Count > 0) return;
  if (Chunk.SpillSlot >= 0) {
    FFreeSpill.push_back(Chunk.SpillSlot);
    --FSpilledChunks;
  } else {
    FMemoryBytes -= ChunkBytes();
    FInMemory.erase(std::find(FInMemory.begin(), FInMemory.end(), It->first));
  }
  FChunks.erase(It);
}

void TCairnParkedBlocks::Clear() {
  FChunks.clear();
  FInMemory.clear();
  FFreeSpill.clear();
  FCount = 0;
  FMemoryBytes = 0;
  FSpillSlots = 0;
  FSpilledChunks = 0;
  UnmapSegments();
  if (FSpillFile >= 0) ::close(FSpillFile);
  FSpillFile = -1;
}

void TCairnParkedBlocks::UnmapSegments() {
  for (uint8_t* Segment : FSegments) ::munmap(Segment, static_cast<size_t>(FSegmentBytes));
  FSegments.clear();
}

bool TCairnParkedBlocks::Spill(uint32_t Keep) {
  // The chunk just written stays: the next blocks most likely land there too.
  size_t Scanned = 0;
  while (FMemoryBytes > FMemoryLimit && Scanned < FInMemory.size()) {
    const uint32_t Index = FInMemory.front();
    FInMemory.pop_front();
    if (Index == Keep) {
      FInMemory.push_back(Index);
      ++Scanned;
      continue;
    }
    TChunk& Chunk = FChunks.at(Index);
    if (FSpillFile < 0 && !OpenSpillFile()) {
      FInMemory.push_front(Index);
      return false;
    }
    const int64_t Slot = TakeSpillSlot();
    if (Slot < 0) {
      FInMemory.push_front(Index);
      return false;
    }
    std::memcpy(SpillBytes(Slot), Chunk.Bytes.data(), static_cast<size_t>(ChunkBytes()));
    Chunk.SpillSlot = Slot;
    std::vector<uint8_t>().swap(Chunk.Bytes);
    FMemoryBytes -= ChunkBytes();
    ++FSpilledChunks;
  }
  return true;
}

bool TCairnParkedBlocks::OpenSpillFile() {
  // Private to this process: made exclusively with mode 0600 and unlinked at once, so that
  // nothing is left behind whatever way the process ends.
  std::string Name = GetTempDirectory() + "cairn-parked-XXXXXX";
  const int File = ::mkostemp(Name.data(), O_CLOEXEC);
  if (File < 0) return false;
  ::unlink(Name.c_str());
  FSpillFile = File;
  return true;
}

int64_t TCairnParkedBlocks::TakeSpillSlot() {
  if (!FFreeSpill.empty()) {
    const int64_t Slot = FFreeSpill.back();
    FFreeSpill.pop_back();
    return Slot;
  }
  if (FSpillSlots == static_cast<int64_t>(FSegments.size()) * FSegmentChunks) {
    // The segment's room is taken from the disk first: a map over a hole that the disk cannot
    // fill would fail at a later touch of it, with a signal instead of an error.
    const int64_t At = static_cast<int64_t>(FSegments.size()) * FSegmentBytes;
    int Failed = EINTR;
    while (Failed == EINTR) Failed = ::posix_fallocate(FSpillFile, At, FSegmentBytes);
    if (Failed != 0) return -1;
    void* const Map = ::mmap(nullptr, static_cast<size_t>(FSegmentBytes), PROT_READ | PROT_WRITE,
                             MAP_SHARED, FSpillFile, At);
    if (Map == MAP_FAILED) return -1;
    FSegments.push_back(static_cast<uint8_t*>(Map));
  }
  return FSpillSlots++;
}

bool TCairnParkedBlocks::ForEachRun(
    const std::function<void(uint32_t, std::span<const uint8_t>)>& Func) const {
  for (const auto& [Index, Chunk] : FChunks) {
    const std::span<const uint8_t> Bytes =
        Chunk.SpillSlot >= 0 ? std::span<const uint8_t>(SpillBytes(Chunk.SpillSlot),
                                                        static_cast<size_t>(ChunkBytes()))
                             : std::span<const uint8_t>(Chunk.Bytes);
    uint32_t Slot = 0;
    while (Slot < FChunkBlocks) {
      if (!Has(Chunk, Slot)) {
        ++Slot;
        continue;
      }
      uint32_t End = Slot + 1;
      while (End < FChunkBlocks && Has(Chunk, End)) ++End;
      const uint32_t First = Index * FChunkBlocks + Slot;
      Func(First, Bytes.subspan(size_t{Slot} * FBlockSize, size_t{End - Slot} * FBlockSize));
      Slot = End;
    }
  }
  return true;
}

}  // namespace cairn
