#pragma once
// A file on disk, shared by all engine files of the process that open its name: one
// operating-system handle and one file pointer for all of its logical handles, so every
// seek-then-transfer runs inside the file section. Range locks go first through the in-process
// lock list (which refuses a range any holder in the process has, the same handle included) and
// then to the operating system, which keeps other processes out.
//
// Failures are returned as negated engine error codes, the operating-system error recorded with
// the engine manager for the error that the caller raises.

#include <vector>

#include "engine/storage/file.h"

namespace cairn {

class TCairnPhysicalFile : public TCairnFile {
 public:
  explicit TCairnPhysicalFile(TCairnEngineManager* AEngineManager);
  ~TCairnPhysicalFile() override;

  int64_t FileSize() override;
  int32_t CreateNew() override;
  // The first open of the file: a file marked read-only (no write permission for this process,
  // or on a read-only file system) is opened read-only and marked so; a file that cannot be
  // opened for writing for any other reason is opened read-only without the mark.
  int32_t Open() override;
  void Close(int32_t Handle) override;
  int32_t Rename(std::string_view NewName) override;
  int32_t Delete() override;
  int64_t Read(int32_t Handle, std::span<uint8_t> Buffer) override;
  // Mapped reads copy from a read-only memory map of the file, kept within the file's size: it
  // grows on a read past its end and follows the file's size at RefreshMap and at every cut.
  int64_t ReadAt(int32_t Handle, int64_t Position, std::span<uint8_t> Buffer, bool Mapped) override;
  // Mapped pieces are brought towards the processor a few pieces ahead of their copy, so that
  // the copies overlap their memory latency; the others go in positional reads, neighbours
  // within MaxJoinedReadBytes of each other in one read.
  void ReadPiecesAt(int32_t Handle, std::span<TCairnReadPiece> Pieces, bool Mapped) override;
  bool ReadInPlaceAt(int32_t Handle, int64_t Position, int64_t Length,
                     const std::function<void(std::span<const uint8_t>)>& Use) override;
  static constexpr int64_t MaxJoinedReadBytes = 16 * 1024;
  void RefreshMap() override;
  int64_t Write(int32_t Handle, std::span<const uint8_t> Buffer) override;
  int64_t WriteAt(int32_t Handle, int64_t Position, std::span<const uint8_t> Buffer) override;
  bool WriteOverMapAt(int32_t Handle, int64_t Position, int64_t Length,
                      std::span<const TCairnWritePiece> Pieces, int64_t& Written) override;
  bool Flush(int32_t Handle) override;
  void StartWriteback(int32_t Handle) override;
  TOSFileHandle SyncHandle(int32_t Handle) override;
  int64_t Seek(int32_t Handle, int32_t Origin, int64_t Position) override;
  bool Lock(int64_t Length, int64_t Offset) override;
  bool Unlock(int64_t Length, int64_t Offset) override;
  // One system unlock for the whole run.
  bool UnlockRange(int64_t Length, int64_t Offset) override;

  TOSFileHandle PhysicalHandle() const { return FPhysicalHandle; }

 private:
  // The negated engine code of the operating-system error just met; raises when the cause is
  // a name that two files share but for letter case.
  int32_t FailedCall(std::string_view FileName);

  // Maps the file's present size (no map for an empty file); the caller holds the file section.
  void Remap();
  void Unmap();
  // The positional part of ReadPiecesAt: every piece not yet read.
  void ReadPiecesPositional(std::span<TCairnReadPiece> Pieces);

  TOSFileHandle FPhysicalHandle = INVALID_OS_FILE_HANDLE;
  const uint8_t* FMap = nullptr;
  int64_t FMapLength = 0;
  bool FMapRefused = false;
  // The bytes of a joined read, kept for the next one.
  std::vector<uint8_t> FJoinedRead;
  // The pieces of a write over the map, kept with their room.
  std::vector<std::span<const uint8_t>> FWritePieces;
  bool FHandleReadOnly = false;  // the system handle was opened for reading only
};

// Raises 11013 naming both files when FileName reaches two files whose names differ only in
// letter case (the engine's names are case-insensitive, so neither can be told from the other).
void CheckFileNameCase(TCairnEngineManager& EngineManager, std::string_view FileName);

}  // namespace cairn
