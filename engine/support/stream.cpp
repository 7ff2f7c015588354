/*
 * Builds whole-buffer transfers and stream copying on the virtual Read, Write, Seek and Size, and
 * implements those over a byte vector. Reading and writing share one position, which each transfer
 * moves on. In the memory stream that position stays within 0 and the size, which Read and Write
 * rely on for their pointer arithmetic.
 */
#include "engine/support/stream.h"

#include <algorithm>
#include <cstring>

namespace cairn {

void TStream::ReadBuffer(std::span<uint8_t> Buffer) {
  if (Read(Buffer) != static_cast<int64_t>(Buffer.size())) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(std::span<const uint8_t> Buffer) {
  if (Write(Buffer) != static_cast<int64_t>(Buffer.size()))
    throw EStreamError("Stream write error");
}

std::vector<uint8_t> TStream::ReadToEnd() {
  const int64_t Remaining = std::max<int64_t>(0, Size() - Position());
  std::vector<uint8_t> Bytes(static_cast<size_t>(Remaining));
  ReadBuffer(Bytes);
  return Bytes;
}

// Copies in pieces, 20000 bytes as 8192, 8192 and 3616. A source that runs short raises
// EStreamError, and the pieces written before it stay in this stream. A negative Count copies
// nothing.
int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  uint8_t Chunk[8192];
  int64_t Done = 0;
  while (Done < Count) {
    const auto Step = static_cast<size_t>(std::min<int64_t>(Count - Done, sizeof Chunk));
    Source.ReadBuffer(std::span(Chunk, Step));
    WriteBuffer(std::span<const uint8_t>(Chunk, Step));
    Done += static_cast<int64_t>(Step);
  }
  return Done;
}

int64_t TMemoryStream::Read(std::span<uint8_t> Buffer) {
  const int64_t Available = std::max<int64_t>(0, Size() - FPosition);
  const auto Count =
      static_cast<size_t>(std::min<int64_t>(Available, static_cast<int64_t>(Buffer.size())));
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (Count > 0) std::memcpy(Buffer.data(), FBytes.data() + FPosition, Count);
  FPosition += static_cast<int64_t>(Count);
  return static_cast<int64_t>(Count);
}

int64_t TMemoryStream::Write(std::span<const uint8_t> Buffer) {
  if (Buffer.empty()) return 0;
  const size_t End = static_cast<size_t>(FPosition) + Buffer.size();
  if (End > FBytes.size()) FBytes.resize(End);
  std::memcpy(FBytes.data() + FPosition, Buffer.data(), Buffer.size());
  FPosition = static_cast<int64_t>(End);
  return static_cast<int64_t>(Buffer.size());
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
  // The clamp means Write can start at the end at the latest, so it leaves no gap.
  FPosition = std::clamp<int64_t>(Base + Offset, 0, Size());
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FBytes.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear() {
  FBytes.clear();
  FPosition = 0;
}

}  // namespace cairn
