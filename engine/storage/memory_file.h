#pragma once
// A file that lives only in memory: the files of the tables of in-memory databases. Its bytes
// sit in 64 KB chunks, so growing it never copies what it holds; its locks are the in-process
// lock list of the base class, so its tables lock within the process just as physical ones do.

#include <array>
#include <memory>
#include <vector>

#include "engine/storage/file.h"

namespace cairn {

class TCairnMemoryFile : public TCairnFile {
 public:
  static constexpr int64_t BUFFER_CHUNK_SIZE = 65536;

  explicit TCairnMemoryFile(TCairnEngineManager* AEngineManager);

  int32_t CreateNew() override;
  int64_t Read(int32_t Handle, std::span<uint8_t> Buffer) override;
  int64_t Write(int32_t Handle, std::span<const uint8_t> Buffer) override;

  // Bytes allocated: always a multiple of 64 KB.
  int64_t FileBufferSize() const { return FFileBufferSize; }

 private:
  using TChunk = std::array<uint8_t, BUFFER_CHUNK_SIZE>;

  // 0 frees every chunk; a larger size appends zeroed chunks until the allocation reaches it.
  // The allocation never shrinks except to 0.
  void ResizeFileBuffer(int64_t NewSize);
  void CopyIn(int64_t Offset, std::span<const uint8_t> Source);
  void CopyOut(int64_t Offset, std::span<uint8_t> Dest) const;
  void ZeroRange(int64_t From, int64_t To);

  std::vector<std::unique_ptr<TChunk>> FFileBuffers;
  int64_t FFileBufferSize = 0;
};

}  // namespace cairn
