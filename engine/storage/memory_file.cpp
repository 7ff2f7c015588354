#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace cairn {

TCairnMemoryFile::TCairnMemoryFile(TCairnEngineManager* AEngineManager)
    : TCairnFile(AEngineManager) {}

void TCairnMemoryFile::ResizeFileBuffer(int64_t NewSize) {
  if (NewSize <= 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return;
  }
  const int64_t wanted = (NewSize + BUFFER_CHUNK_SIZE - 1) / BUFFER_CHUNK_SIZE * BUFFER_CHUNK_SIZE;
  // A chunk's memory is taken when bytes are first written into it; until then it reads as
  // zeros. So a write far beyond the end costs only the chunk table.
  if (FFileBufferSize < wanted) {
    FFileBuffers.resize(static_cast<size_t>(wanted / BUFFER_CHUNK_SIZE));
    FFileBufferSize = wanted;
  }
}

void TCairnMemoryFile::CopyIn(int64_t Offset, std::span<const uint8_t> Source) {
  size_t done = 0;
  while (done < Source.size()) {
    const int64_t at = Offset + static_cast<int64_t>(done);
    auto& slot = FFileBuffers[static_cast<size_t>(at / BUFFER_CHUNK_SIZE)];
    if (!slot) slot = std::make_unique<TChunk>();  // value-initialised: zeroed
    const size_t inChunk = static_cast<size_t>(at % BUFFER_CHUNK_SIZE);
    const size_t n = std::min(Source.size() - done, slot->size() - inChunk);
    std::memcpy(slot->data() + inChunk, Source.data() + done, n);
    done += n;
  }
}

void TCairnMemoryFile::CopyOut(int64_t Offset, std::span<uint8_t> Dest) const {
  size_t done = 0;
  while (done < Dest.size()) {
    const int64_t at = Offset + static_cast<int64_t>(done);
    const auto& slot = FFileBuffers[static_cast<size_t>(at / BUFFER_CHUNK_SIZE)];
    const size_t inChunk = static_cast<size_t>(at % BUFFER_CHUNK_SIZE);
    const size_t n = std::min(Dest.size() - done, static_cast<size_t>(BUFFER_CHUNK_SIZE) - inChunk);
    if (slot)
      std::memcpy(Dest.data() + done, slot->data() + inChunk, n);
    else
      std::memset(Dest.data() + done, 0, n);
    done += n;
  }
}

void TCairnMemoryFile::ZeroRange(int64_t From, int64_t To) {
  while (From < To) {
    auto& slot = FFileBuffers[static_cast<size_t>(From / BUFFER_CHUNK_SIZE)];
    const int64_t inChunk = From % BUFFER_CHUNK_SIZE;
    const int64_t n = std::min<int64_t>(To - From, BUFFER_CHUNK_SIZE - inChunk);
    if (slot) std::memset(slot->data() + inChunk, 0, static_cast<size_t>(n));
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
