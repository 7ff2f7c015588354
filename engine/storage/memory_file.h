#pragma once
// A file that lives only in memory: the files of the tables of in-memory databases. Its bytes
// sit in 64 KB chunks, so growing it never copies what it holds; its locks are the in-process
// lock list of the base class, so its tables lock within the process just as physical ones do.

#include <memory>
#include <vector>

#include "engine/storage/file.h"

namespace cairn {

class TCairnMemoryFile : public TCairnFile {
 public:
  static constexpr int64_t BUFFER_CHUNK_SIZE = 65536;

  // ChunkSize: the bytes of each chunk, a power of two (a file of one owner's alone, which is
  // mostly small, takes smaller ones).
  explicit TCairnMemoryFile(TCairnEngineManager* AEngineManager,
                            int64_t ChunkSize = BUFFER_CHUNK_SIZE);

  int32_t CreateNew() override;
  int64_t Read(int32_t Handle, std::span<uint8_t> Buffer) override;
  int64_t Write(int32_t Handle, std::span<const uint8_t> Buffer) override;
  // Positional reads copy the bytes straight out, the pieces of a scattered read under one hold
  // of the file section.
  int64_t ReadAt(int32_t Handle, int64_t Position, std::span<uint8_t> Buffer, bool Mapped) override;
  void ReadPiecesAt(int32_t Handle, std::span<TCairnReadPiece> Pieces, bool Mapped) override;
  // Bytes that lie within one chunk are handed to Use where they lie, as a memory map's are.
  bool ReadInPlaceAt(int32_t Handle, int64_t Position, int64_t Length,
                     const std::function<void(std::span<const uint8_t>)>& Use) override;

  // Bytes allocated: always a multiple of the chunk size.
  int64_t FileBufferSize() const { return FFileBufferSize; }

 private:
  // 0 frees every chunk; a larger size appends chunks until the allocation reaches it. The
  // allocation never shrinks except to 0.
  void ResizeFileBuffer(int64_t NewSize);
  void CopyIn(int64_t Offset, std::span<const uint8_t> Source);
  void CopyOut(int64_t Offset, std::span<uint8_t> Dest) const;
  // What ReadAt moves, the file section held.
  int64_t CopyOutAt(int64_t Position, std::span<uint8_t> Buffer) const;
  void ZeroRange(int64_t From, int64_t To);

  const int64_t FChunkSize;
  // A chunk's memory is taken when bytes are first written into it, not zeroed: what the file
  // has not written is zeroed as it comes within the file (a chunk not taken reads as zeros).
  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
  int64_t FFileBufferSize = 0;
};

}  // namespace cairn
