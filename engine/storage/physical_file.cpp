#include "engine/storage/physical_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

// The folder part of a file name, with its separator; empty when there is none.
std::string_view FolderOf(std::string_view FileName) {
  size_t cut = FileName.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : FileName.substr(0, cut + 1);
}

std::string_view BareNameOf(std::string_view FileName) {
  size_t cut = FileName.find_last_of("/\\");
  return cut == std::string_view::npos ? FileName : FileName.substr(cut + 1);
}

}  // namespace

void CheckFileNameCase(TCairnEngineManager& EngineManager, std::string_view FileName) {
  const int savedErrno = errno;
  std::vector<std::string> names;
  ListFileNames(names, FileName, true);
  const std::string_view folder = FolderOf(FileName);
  const std::string_view bare = BareNameOf(FileName);
  std::string both;
  int matches = 0;
  for (const std::string& name : names) {
    if (CompareTextNoCase(name, bare) != 0) continue;  // a mask character widened the listing
    if (matches++ > 0) both += "' and '";
    both += std::string(folder) + name;
  }
  errno = savedErrno;
  if (matches > 1) {
    TCairnErrorContext context;
    context.TableName = both;
    context.Message = "The file names differ only in letter case";
    EngineManager.RaiseError(CAIRN_OSEACCES, context);
  }
}

TCairnPhysicalFile::TCairnPhysicalFile(TCairnEngineManager* AEngineManager)
    : TCairnFile(AEngineManager) {}

TCairnPhysicalFile::~TCairnPhysicalFile() {
  Unmap();
  if (FPhysicalHandle != INVALID_OS_FILE_HANDLE) CloseOSFile(FPhysicalHandle);
}

int32_t TCairnPhysicalFile::FailedCall(std::string_view FileName) {
  const int number = errno;
  TCairnEngineManager& manager = FEngineManager ? *FEngineManager : GetEngineManager();
  // The operating-system layer reports a name matching two files as EEXIST; say which two.
  if (number == EEXIST) CheckFileNameCase(manager, FileName);
  return -static_cast<int32_t>(manager.OSError(number));
}

int64_t TCairnPhysicalFile::FileSize() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  // Asked of the system without moving the shared file pointer, which another handle's
  // seek-then-read may be relying on.
  if (FPhysicalHandle == INVALID_OS_FILE_HANDLE) return 0;
  return OSFileSize(FPhysicalHandle);
}

int32_t TCairnPhysicalFile::CreateNew() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FPhysicalHandle != INVALID_OS_FILE_HANDLE) {
    // Still open through other handles: replacing it would cut the file under them.
    errno = EBUSY;
    return FailedCall(FFileName);
  }
  FPhysicalHandle = CreateOSFile(FFileName, FTemporary, FHidden);
  if (FPhysicalHandle == INVALID_OS_FILE_HANDLE) return FailedCall(FFileName);
  FReadOnly = false;
  FMarkedReadOnly = false;
  FHandleReadOnly = false;
  return TCairnFile::CreateNew();
}

int32_t TCairnPhysicalFile::Open() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FUseCount == 0 || FPhysicalHandle == INVALID_OS_FILE_HANDLE) {
    FMarkedReadOnly = false;
    const int32_t marked = FileIsReadOnly(FFileName);
    if (marked < 0) {
      // Not found may also mean found twice, spelled differently: say so.
      CheckFileNameCase(FEngineManager ? *FEngineManager : GetEngineManager(), FFileName);
      return FailedCall(FFileName);
    }
    if (marked == 1) {
      FReadOnly = true;
      FMarkedReadOnly = true;
    }
    FPhysicalHandle = OpenOSFile(FFileName, FReadOnly, FExclusive, FTemporary, FHidden);
    if (FPhysicalHandle == INVALID_OS_FILE_HANDLE) {
      if (FReadOnly) return FailedCall(FFileName);
      const int firstError = errno;
      if (firstError == EEXIST) return FailedCall(FFileName);
      FPhysicalHandle = OpenOSFile(FFileName, true, FExclusive, FTemporary, FHidden);
      if (FPhysicalHandle == INVALID_OS_FILE_HANDLE) return FailedCall(FFileName);
      FReadOnly = true;
      // No write permission for this process, or a read-only file system, is what marks a file
      // read-only here; any other refusal leaves it unmarked.
      FMarkedReadOnly = firstError == EACCES || firstError == EROFS;
    }
    FHandleReadOnly = FReadOnly;
  } else if (FHandleReadOnly) {
    // Later handles share the one system handle: they cannot write through it either.
    FReadOnly = true;
  }
  return AddHandle();
}

void TCairnPhysicalFile::Close(int32_t Handle) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  TCairnFile::Close(Handle);
  if (FUseCount == 0 && FPhysicalHandle != INVALID_OS_FILE_HANDLE) {
    Unmap();
    CloseOSFile(FPhysicalHandle);
    FPhysicalHandle = INVALID_OS_FILE_HANDLE;
    std::lock_guard<TCairnCriticalSection> locks(FLockSection);
    FLocksList.clear();  // closing the system handle released them
  }
}

int32_t TCairnPhysicalFile::Rename(std::string_view NewName) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (!RenameOSFile(FFileName, NewName)) {
    const int number = errno;
    if (number == EEXIST) {
      CheckFileNameCase(FEngineManager ? *FEngineManager : GetEngineManager(), NewName);
      errno = number;
    }
    return FailedCall(FFileName);
  }
  FFileName = NewName;
  return 0;
}

int32_t TCairnPhysicalFile::Delete() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (!DeleteOSFile(FFileName)) return FailedCall(FFileName);
  return 0;
}

int64_t TCairnPhysicalFile::Read(int32_t Handle, std::span<uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return 0;
  return ReadOSFile(FPhysicalHandle, Buffer);
}

int64_t TCairnPhysicalFile::ReadAt(int32_t Handle, int64_t Position, std::span<uint8_t> Buffer,
                                   bool Mapped) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0 || Position < 0) return 0;
  const int64_t size = static_cast<int64_t>(Buffer.size());
  if (Mapped && size > 0 && !FMapRefused) {
    // A read past the map's end may be of blocks another holder added since it was made.
    if (Position + size > FMapLength) Remap();
    if (Position + size <= FMapLength) {
      std::memcpy(Buffer.data(), FMap + Position, Buffer.size());
      return size;
    }
  }
  return ReadOSFileAt(FPhysicalHandle, Position, Buffer);
}

bool TCairnPhysicalFile::ReadInPlaceAt(int32_t Handle, int64_t Position, int64_t Length,
                                       const std::function<void(std::span<const uint8_t>)>& Use) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FMapRefused || FindHandle(Handle) < 0 || Position < 0 || Length <= 0) return false;
  // A read past the map's end may be of blocks another holder added since it was made.
  if (Position + Length > FMapLength) Remap();
  if (FMap == nullptr || Position + Length > FMapLength) return false;
  Use(std::span<const uint8_t>(FMap + Position, static_cast<size_t>(Length)));
  return true;
}

void TCairnPhysicalFile::ReadPiecesAt(int32_t Handle, std::span<TCairnReadPiece> Pieces,
                                      bool Mapped) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  for (TCairnReadPiece& Piece : Pieces) Piece.Got = 0;
  if (FindHandle(Handle) < 0 || Pieces.empty()) return;
  if (Mapped && !FMapRefused) {
    int64_t end = 0;
    for (const TCairnReadPiece& Piece : Pieces)
      end = std::max(end, Piece.Position + static_cast<int64_t>(Piece.Target.size()));
    if (end > FMapLength) Remap();
    const auto inMap = [this](const TCairnReadPiece& Piece) {
      return FMap != nullptr && Piece.Position >= 0 && !Piece.Target.empty() &&
             Piece.Position + static_cast<int64_t>(Piece.Target.size()) <= FMapLength;
    };
    // Far enough ahead to cover a miss to memory on a loaded machine, near enough that the
    // bytes are still there when their copy comes.
    constexpr size_t Ahead = 8;
    for (size_t i = 0; i < Pieces.size(); ++i) {
      if (i + Ahead < Pieces.size() && inMap(Pieces[i + Ahead]))
        __builtin_prefetch(FMap + Pieces[i + Ahead].Position);
      TCairnReadPiece& Piece = Pieces[i];
      if (!inMap(Piece)) continue;
      std::memcpy(Piece.Target.data(), FMap + Piece.Position, Piece.Target.size());
      Piece.Got = static_cast<int64_t>(Piece.Target.size());
    }
  }
  ReadPiecesPositional(Pieces);
}

void TCairnPhysicalFile::ReadPiecesPositional(std::span<TCairnReadPiece> Pieces) {
  const auto pending = [](const TCairnReadPiece& Piece) {
    return Piece.Got == 0 && Piece.Position >= 0 && !Piece.Target.empty();
  };
  const auto pieceEnd = [](const TCairnReadPiece& Piece) {
    return Piece.Position + static_cast<int64_t>(Piece.Target.size());
  };
  size_t first = 0;
  while (first < Pieces.size()) {
    if (!pending(Pieces[first])) {
      ++first;
      continue;
    }
    // The run: the following pending pieces while the bytes from the first to the end of the
    // last stay within one joined read.
    const int64_t start = Pieces[first].Position;
    int64_t end = pieceEnd(Pieces[first]);
    size_t last = first + 1;
    while (last < Pieces.size() && pending(Pieces[last]) && Pieces[last].Position >= end &&
           pieceEnd(Pieces[last]) - start <= MaxJoinedReadBytes) {
      end = pieceEnd(Pieces[last]);
      ++last;
    }
    if (last == first + 1) {
      Pieces[first].Got =
          std::max<int64_t>(0, ReadOSFileAt(FPhysicalHandle, start, Pieces[first].Target));
    } else {
      FJoinedRead.resize(static_cast<size_t>(end - start));
      const int64_t got = std::max<int64_t>(0, ReadOSFileAt(FPhysicalHandle, start, FJoinedRead));
      for (size_t i = first; i < last; ++i) {
        TCairnReadPiece& Piece = Pieces[i];
        const int64_t offset = Piece.Position - start;
        const int64_t count =
            std::clamp<int64_t>(got - offset, 0, static_cast<int64_t>(Piece.Target.size()));
        if (count > 0)
          std::memcpy(Piece.Target.data(), FJoinedRead.data() + offset, static_cast<size_t>(count));
        Piece.Got = count;
      }
    }
    first = last;
  }
}

void TCairnPhysicalFile::RefreshMap() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FMap != nullptr) Remap();
}

void TCairnPhysicalFile::Remap() {
  const int64_t size = OSFileSize(FPhysicalHandle);
  if (size == FMapLength && FMap != nullptr) return;
  Unmap();
  if (size <= 0) return;
  FMap = MapOSFile(FPhysicalHandle, size);
  if (FMap != nullptr)
    FMapLength = size;
  else
    FMapRefused = true;  // a file system without maps: positional reads from now on
}

void TCairnPhysicalFile::Unmap() {
  UnmapOSFile(FMap, FMapLength);
  FMap = nullptr;
  FMapLength = 0;
}

int64_t TCairnPhysicalFile::Write(int32_t Handle, std::span<const uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return 0;
  // Cutting the file must not leave mapped bytes past its new end.
  if (Buffer.empty()) Unmap();
  return WriteOSFile(FPhysicalHandle, Buffer);
}

int64_t TCairnPhysicalFile::WriteAt(int32_t Handle, int64_t Position,
                                    std::span<const uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return 0;
  if (Buffer.empty()) Unmap();
  if (Position < 0) return 0;
  return WriteOSFileAt(FPhysicalHandle, Position, Buffer);
}

bool TCairnPhysicalFile::WriteOverMapAt(int32_t Handle, int64_t Position, int64_t Length,
                                        std::span<const TCairnWritePiece> Pieces,
                                        int64_t& Written) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FMapRefused || FindHandle(Handle) < 0 || Position < 0 || Length <= 0) return false;
  // The bytes between the pieces come from the map: it must reach the last of them.
  int64_t gapsEnd = Position;
  int64_t at = Position;
  for (const TCairnWritePiece& piece : Pieces) {
    if (piece.Position < at) return false;
    if (piece.Position > at) gapsEnd = piece.Position;
    at = piece.Position + static_cast<int64_t>(piece.Bytes.size());
  }
  if (at > Position + Length) return false;
  if (at < Position + Length) gapsEnd = Position + Length;
  if (gapsEnd > Position && gapsEnd > FMapLength) Remap();
  if (gapsEnd > Position && (FMap == nullptr || gapsEnd > FMapLength)) return false;
  FWritePieces.clear();
  at = Position;
  const auto gap = [&](int64_t To) {
    if (To > at) FWritePieces.emplace_back(FMap + at, static_cast<size_t>(To - at));
  };
  for (const TCairnWritePiece& piece : Pieces) {
    gap(piece.Position);
    if (!piece.Bytes.empty()) FWritePieces.push_back(piece.Bytes);
    at = piece.Position + static_cast<int64_t>(piece.Bytes.size());
  }
  gap(Position + Length);
  Written = WriteOSFilePiecesAt(FPhysicalHandle, Position, FWritePieces);
  // A large run's list is not held while the file stays open.
  if (FWritePieces.capacity() > 4096) std::vector<std::span<const uint8_t>>().swap(FWritePieces);
  return true;
}

bool TCairnPhysicalFile::Flush(int32_t Handle) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return false;
  return FlushOSFile(FPhysicalHandle);
}

TOSFileHandle TCairnPhysicalFile::SyncHandle(int32_t Handle) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  return FindHandle(Handle) >= 0 ? FPhysicalHandle : INVALID_OS_FILE_HANDLE;
}

void TCairnPhysicalFile::StartWriteback(int32_t Handle) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) >= 0) StartOSFileWriteback(FPhysicalHandle);
}

int64_t TCairnPhysicalFile::Seek(int32_t Handle, int32_t Origin, int64_t Position) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return 0;
  return SeekOSFile(FPhysicalHandle, Origin, Position);
}

bool TCairnPhysicalFile::Lock(int64_t Length, int64_t Offset) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  if (!AddLock(Length, Offset)) return false;
  if (FPhysicalHandle != INVALID_OS_FILE_HANDLE &&
      !LockFileRegion(FPhysicalHandle, Offset, Length)) {
    RemoveLock(Offset);
    return false;
  }
  return true;
}

bool TCairnPhysicalFile::Unlock(int64_t /*Length*/, int64_t Offset) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  // The system wants the range as it was locked; the list knows its length.
  const int64_t length = RemoveLock(Offset);
  if (length < 0) return false;
  if (FPhysicalHandle == INVALID_OS_FILE_HANDLE) return true;
  return UnlockFileRegion(FPhysicalHandle, Offset, length);
}

bool TCairnPhysicalFile::UnlockRange(int64_t Length, int64_t Offset) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  TLockIterator first, stop;
  if (!FindLockRun(Length, Offset, first, stop)) return false;
  // The system handle's list holds the same ranges as ours, so it checks the run again before
  // the one system call.
  if (FPhysicalHandle != INVALID_OS_FILE_HANDLE &&
      !UnlockFileRegions(FPhysicalHandle, Offset, Length))
    return false;
  FLocksList.erase(first, stop);
  return true;
}

}  // namespace cairn
