#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace cairn {

TCairnMemoryFile::TCairnMemoryFile(TCairnEngineManager* AEngineManager, int64_t ChunkSize)
    : TCairnFile(AEngineManager), FChunkSize(ChunkSize) {}

void TCairnMemoryFile::ResizeFileBuffer(int64_t NewSize) {
  if (NewSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return;
  }
  const int64_t wanted = (NewSize + FChunkSize - 1) / FChunkSize * FChunkSize;
  // A chunk's memory is taken when bytes are first written into it; until then it reads as
  // zeros. So a write far beyond the end costs only the chunk table.
  if (FFileBufferSize < wanted) {
    FFileBuffers.resize(static_cast<size_t>(wanted / FChunkSize));
    FFileBufferSize = wanted;
  }
}

void TCairnMemoryFile::CopyIn(int64_t Offset, std::span<const uint8_t> Source) {
  const auto chunkSize = static_cast<size_t>(FChunkSize);
  size_t done = 0;
  while (done < Source.size()) {
    const int64_t at = Offset + static_cast<int64_t>(done);
    auto& slot = FFileBuffers[static_cast<size_t>(at / FChunkSize)];
    const size_t inChunk = static_cast<size_t>(at % FChunkSize);
    const size_t n = std::min(Source.size() - done, chunkSize - inChunk);
    if (!slot) {
      // The new chunk's bytes around the write that lie within the file read as zeros, as the
      // chunk did before it was taken (bytes before the write's start always do: a write past
      // the end leaves zeros between). Those past the file's end are zeroed by ZeroRange if the
      // file ever grows over them without writing them.
      slot = std::make_unique_for_overwrite<uint8_t[]>(chunkSize);
      std::memset(slot.get(), 0, inChunk);
      const int64_t chunkStart = at - static_cast<int64_t>(inChunk);
      const auto inFile = static_cast<size_t>(
          std::clamp<int64_t>(FFileSize - chunkStart, 0, static_cast<int64_t>(chunkSize)));
      if (inFile > inChunk + n) std::memset(slot.get() + inChunk + n, 0, inFile - inChunk - n);
    }
    std::memcpy(slot.get() + inChunk, Source.data() + done, n);
    done += n;
  }
}

void TCairnMemoryFile::CopyOut(int64_t Offset, std::span<uint8_t> Dest) const {
  size_t done = 0;
  while (done < Dest.size()) {
    const int64_t at = Offset + static_cast<int64_t>(done);
    const auto& slot = FFileBuffers[static_cast<size_t>(at / FChunkSize)];
    const size_t inChunk = static_cast<size_t>(at % FChunkSize);
    const size_t n = std::min(Dest.size() - done, static_cast<size_t>(FChunkSize) - inChunk);
    if (slot)
      std::memcpy(Dest.data() + done, slot.get() + inChunk, n);
    else
      std::memset(Dest.data() + done, 0, n);
    done += n;
  }
}

void TCairnMemoryFile::ZeroRange(int64_t From, int64_t To) {
  while (From < To) {
    auto& slot = FFileBuffers[static_cast<size_t>(From / FChunkSize)];
    const int64_t inChunk = From % FChunkSize;
    const int64_t n = std::min<int64_t>(To - From, FChunkSize - inChunk);
    if (slot) std::memset(slot.get() + inChunk, 0, static_cast<size_t>(n));
    From += n;
  }
}

int32_t TCairnMemoryFile::CreateNew() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  ResizeFileBuffer(0);
  return TCairnFile::CreateNew();
}

int64_t TCairnMemoryFile::Read(int32_t Handle, std::span<uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  const int32_t index = FindHandle(Handle);
  if (index < 0) return 0;
  const int64_t from = HandlePosition(index);
  const int64_t count = TCairnFile::Read(Handle, Buffer);
  if (count > 0) CopyOut(from, Buffer.first(static_cast<size_t>(count)));
  return count;
}

int64_t TCairnMemoryFile::CopyOutAt(int64_t Position, std::span<uint8_t> Buffer) const {
  if (Position < 0 || Position >= FFileSize) return 0;
  const int64_t count =
      std::min<int64_t>(static_cast<int64_t>(Buffer.size()), FFileSize - Position);
  CopyOut(Position, Buffer.first(static_cast<size_t>(count)));
  return count;
}

int64_t TCairnMemoryFile::ReadAt(int32_t Handle, int64_t Position, std::span<uint8_t> Buffer,
                                 bool /*Mapped*/) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return 0;
  return CopyOutAt(Position, Buffer);
}

void TCairnMemoryFile::ReadPiecesAt(int32_t Handle, std::span<TCairnReadPiece> Pieces,
                                    bool /*Mapped*/) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  const bool known = FindHandle(Handle) >= 0;
  for (TCairnReadPiece& Piece : Pieces)
    Piece.Got = known ? CopyOutAt(Piece.Position, Piece.Target) : 0;
}

bool TCairnMemoryFile::ReadInPlaceAt(int32_t Handle, int64_t Position, int64_t Length,
                                     const std::function<void(std::span<const uint8_t>)>& Use) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0 || Position < 0 || Length <= 0 || Position > FFileSize - Length)
    return false;
  const auto& slot = FFileBuffers[static_cast<size_t>(Position / FChunkSize)];
  const int64_t inChunk = Position % FChunkSize;
  if (!slot || inChunk + Length > FChunkSize) return false;
  Use(std::span<const uint8_t>(slot.get() + inChunk, static_cast<size_t>(Length)));
  return true;
}

int64_t TCairnMemoryFile::Write(int32_t Handle, std::span<const uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  const int32_t index = FindHandle(Handle);
  if (index < 0) return 0;
  const int64_t from = HandlePosition(index);
  const int64_t count = static_cast<int64_t>(Buffer.size());
  if (from < 0 || count > std::numeric_limits<int64_t>::max() - from) return 0;
  const int64_t oldSize = FFileSize;
  const int64_t newEnd = from + count;
  // Allocate before the size changes, so a refused allocation leaves the file as it was and
  // shows as a short write.
  try {
    if (count == 0)
      ResizeFileBuffer(from);
    else if (newEnd > oldSize)
      ResizeFileBuffer(newEnd);
    // Bytes between the old end and the start of the write were never written: they read as
    // zeros, not as whatever a truncation left in the chunks.
    if (from > oldSize) ZeroRange(oldSize, from);
    if (count > 0) CopyIn(from, Buffer);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  return TCairnFile::Write(Handle, Buffer);
}

}  // namespace cairn
