/*
 * Gives its owner access by handle to one file, which is either shared through the engine manager
 * or held privately in memory. Opening or creating sets FBaseFile and FHandle, the reads, writes,
 * seeks and locks go through them, and closing clears them. A shared file whose engine has been
 * reset since is treated as not open. When a write guard holds a write back, the new position may
 * be kept only in FPendingPosition until a call depends on it. A private file reserves memory as
 * it grows, and can move to disk by CopyToDisk followed by TakeDiskCopy.
 */
#include "engine/storage/engine_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"

namespace cairn {

namespace {

// The chunk size of a private file in memory.
constexpr int64_t PrivateChunkSize = 16384;

}  // namespace

// A null manager is replaced by the global one, which is why the methods here use FEngineManager
// without a null test.
TCairnEngineFile::TCairnEngineFile(TCairnBaseObject* AOwner, TCairnEngineManager* AEngineManager)
    : FOwner(AOwner), FEngineManager(AEngineManager ? AEngineManager : &GetEngineManager()) {}

// The disk copy needs its own step because CloseFile knows only FBaseFile. The last call returns
// the memory grant even when the close threw before reaching that point; after a normal close the
// grant is already 0 and the call does nothing.
TCairnEngineFile::~TCairnEngineFile() {
  DropDiskCopy();
  try {
    CloseFile();
  } catch (...) {
    // Closing reports no failure of its own; nothing may leave a destructor.
  }
  ReleasePrivateMemory();
}

// Forgets a shared file opened before the last engine reset. If it was opened at reset count 3 and
// the engine now stands at 4, the pointer and handle are dropped without a close, since neither
// may be used any more. The name stays, so OpenFile can open the file again. Methods call this
// before they test or use FBaseFile.
void TCairnEngineFile::DropStaleFile() {
  // A private file is no registry's: a reset of the engine leaves it alone.
  if (FBaseFile != nullptr && !FPrivateMemory && FResetCount != FEngineManager->ResetCount()) {
    FBaseFile = nullptr;
    FHandle = 0;
    FIsOpen = false;
    FPendingPosition = -1;
  }
}

// Carries out the seek that WriteAt put off after a held write. A negative FPendingPosition means
// that nothing is owed and the file's own position counts.
void TCairnEngineFile::SettlePosition() {
  if (FPendingPosition < 0) return;
  const int64_t position = FPendingPosition;
  FPendingPosition = -1;
  if (FBaseFile != nullptr) FBaseFile->Seek(FHandle, SEEK_FROM_START, position);
}

TCairnFile* TCairnEngineFile::BaseFile() {
  DropStaleFile();
  // Whoever goes to the shared file directly finds its position where this file left it.
  SettlePosition();
  return FBaseFile;
}

std::string TCairnEngineFile::ProperFileName() const {
  return FFileName;
}

// Callers rely on this not returning: Read, for one, uses FBaseFile straight after the null test
// that leads here.
void TCairnEngineFile::RaiseFileError(uint16_t ErrorCode, std::string_view Name) const {
  TCairnErrorContext context;
  context.TableName = Name;
  FEngineManager->RaiseError(ErrorCode, context);
}

void TCairnEngineFile::OpenFile() {
  // Reopening without a close would leak the handle held so far.
  if (FIsOpen) CloseFile();
  if (FPrivateMemory) {
    // Only what this object made and still holds: it goes with its last close.
    if (!FPrivateFile) RaiseFileError(CAIRN_OSENOENT, ProperFileName());
    const int32_t handle = FPrivateFile->Open();
    if (handle < 0) RaiseFileError(static_cast<uint16_t>(-handle), ProperFileName());
    FBaseFile = FPrivateFile.get();
    FHandle = handle;
    FPendingPosition = -1;
    FMarkedReadOnly = false;
    FIsOpen = true;
    return;
  }
  if (!Exists()) {
    if (!FInMemory) CheckFileNameCase(*FEngineManager, FFileName);
    RaiseFileError(CAIRN_OSENOENT, ProperFileName());
  }
  FMarkedReadOnly = false;
  TCairnFile* file = nullptr;
  bool marked = false;
  // The engine works on a local copy and its answer is stored only after success, so a failed open
  // leaves FReadOnly as the owner asked for it.
  bool readOnly = FReadOnly;
  const int32_t result = FEngineManager->OpenFile(FFileName, FInMemory, file, marked, readOnly,
                                                  FExclusive, FTemporary, FHidden);
  // A negative result is an error code with its sign turned: -13 is raised as error 13. Results
  // from 0 up are taken as the handle.
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result), ProperFileName());
  FBaseFile = file;
  FResetCount = FEngineManager->ResetCount();
  FHandle = result;
  FPendingPosition = -1;
  FMarkedReadOnly = marked;
  FReadOnly = readOnly;
  FIsOpen = true;
}

void TCairnEngineFile::CreateFile() {
  if (FIsOpen) CloseFile();
  if (FPrivateMemory) {
    // The earlier content's grant goes back first, because the new file starts empty and
    // GrowPrivate counts its grant from 0.
    ReleasePrivateMemory();
    // Small chunks: most such files are a statement's result of a few rows.
    auto file = std::make_unique<TCairnMemoryFile>(FEngineManager, PrivateChunkSize);
    file->SetFileName(FFileName);
    file->SetExclusive(true);
    file->SetTemporary(true);
    const int32_t handle = file->CreateNew();
    if (handle < 0) RaiseFileError(static_cast<uint16_t>(-handle), ProperFileName());
    // Stored only once the handle exists: if CreateNew fails, the local pointer frees the new file
    // and no member points to it. Moving the pointer leaves the object where it is.
    FPrivateFile = std::move(file);
    FBaseFile = FPrivateFile.get();
    FHandle = handle;
    FPendingPosition = -1;
    FReadOnly = false;
    FMarkedReadOnly = false;
    FIsOpen = true;
    return;
  }
  TCairnFile* file = nullptr;
  const int32_t result =
      FEngineManager->CreateFile(FFileName, FInMemory, file, FTemporary, FHidden);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result), ProperFileName());
  FBaseFile = file;
  FResetCount = FEngineManager->ResetCount();
  FHandle = result;
  FPendingPosition = -1;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FIsOpen = true;
}

// Harmless on a file that is not open: handle 0 stands for none, so nothing is closed and the
// fields are just reset. After the close of a private file Exists answers false, as its content is
// gone.
void TCairnEngineFile::CloseFile() {
  DropStaleFile();
  if (FPrivateMemory) {
    // Temporary: the bytes go with the close.
    if (FHandle != 0 && FBaseFile != nullptr) FBaseFile->Close(FHandle);
    FPrivateFile.reset();
    ReleasePrivateMemory();
  } else if (FHandle != 0 && FBaseFile != nullptr) {
    FEngineManager->CloseFile(FBaseFile, FInMemory, FHandle);
  }
  FBaseFile = nullptr;
  FHandle = 0;
  FPendingPosition = -1;
  FIsOpen = false;
}

void TCairnEngineFile::DeleteFile() {
  if (FPrivateMemory) {
    // Nothing of another holder can go by this file's name.
    if (FIsOpen) RaiseFileError(CAIRN_OSEACCES, ProperFileName());
    FPrivateFile.reset();
    ReleasePrivateMemory();
    return;
  }
  const int32_t result = FEngineManager->DeleteFile(FFileName, FInMemory);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result), ProperFileName());
}

// A private file is registered with no engine, so a rename only changes the name used in its
// messages. For a shared file the name changes only after the engine has renamed it, and a failure
// leaves the old one.
void TCairnEngineFile::RenameFile(std::string_view NewName) {
  if (FPrivateMemory) {
    FFileName = NewName;
    return;
  }
  const int32_t result = FEngineManager->RenameFile(FFileName, FInMemory, NewName);
  if (result < 0) RaiseFileError(static_cast<uint16_t>(-result), ProperFileName());
  FFileName = NewName;
}

int64_t TCairnEngineFile::Read(std::span<uint8_t> Buffer, bool IgnoreLessBytes) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_READERR, ProperFileName());
  SettlePosition();
  const int64_t count = FBaseFile->Read(FHandle, Buffer);
  // A short read is an error unless the caller allows it. With IgnoreLessBytes the count tells how
  // much arrived, and a negative count comes back as 0, the same as reading nothing.
  if (count < static_cast<int64_t>(Buffer.size()) && !IgnoreLessBytes)
    RaiseFileError(CAIRN_READERR, ProperFileName());
  return std::max<int64_t>(count, 0);
}

int64_t TCairnEngineFile::ReadAt(int64_t Position, std::span<uint8_t> Buffer, bool IgnoreLessBytes,
                                 bool Mapped) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_READERR, ProperFileName());
  // A map is asked for only when the file is not in memory, whatever the caller wishes.
  const int64_t count = FBaseFile->ReadAt(FHandle, Position, Buffer, Mapped && !FInMemory);
  if (count < static_cast<int64_t>(Buffer.size()) && !IgnoreLessBytes)
    RaiseFileError(CAIRN_READERR, ProperFileName());
  return std::max<int64_t>(count, 0);
}

void TCairnEngineFile::ReadPiecesAt(std::span<TCairnReadPiece> Pieces, bool Mapped) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_READERR, ProperFileName());
  FBaseFile->ReadPiecesAt(FHandle, Pieces, Mapped && !FInMemory);
}

bool TCairnEngineFile::ReadInPlaceAt(int64_t Position, int64_t Length,
                                     const std::function<void(std::span<const uint8_t>)>& Use) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_READERR, ProperFileName());
  // A private file in memory hands out its chunks' bytes as a map would.
  return (!FInMemory || FPrivateMemory) && FBaseFile->ReadInPlaceAt(FHandle, Position, Length, Use);
}

void TCairnEngineFile::RefreshMap() {
  DropStaleFile();
  if (FBaseFile != nullptr) FBaseFile->RefreshMap();
}

// The format is one length byte followed by that many bytes. With IgnoreLessBytes a length of 10
// with only 4 bytes left gives a text of 4; without it the read raises and Text stays empty, as it
// is filled only at the end.
void TCairnEngineFile::ReadString(std::string& Text, bool IgnoreLessBytes) {
  Text.clear();
  uint8_t length = 0;
  if (Read(std::span<uint8_t>(&length, 1), IgnoreLessBytes) < 1) return;
  std::string bytes(length, '\0');
  const int64_t count = Read(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), IgnoreLessBytes);
  bytes.resize(static_cast<size_t>(count));
  Text = std::move(bytes);
}

void TCairnEngineFile::Write(std::span<const uint8_t> Buffer) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
  // The owed seek comes first, as both the growth and the write below start from the file's own
  // position.
  SettlePosition();
  if (FPrivateMemory && !Buffer.empty())
    GrowPrivate(FBaseFile->Seek(FHandle, SEEK_FROM_CURRENT, 0) +
                static_cast<int64_t>(Buffer.size()));
  // GrowPrivate may have moved the file to disk by now, so FBaseFile and FHandle must be read
  // afresh from here on, never kept from before it.
  if (FWriteGuard != nullptr) {
    const int64_t position = GetPos();
    // True means that the guard has taken the bytes. They are then not written here, but the
    // position still moves past them, so that the next Write follows on.
    if (FWriteGuard->BeforeWrite(*this, position, Buffer)) {
      Seek(SEEK_FROM_START, position + static_cast<int64_t>(Buffer.size()));
      return;
    }
  }
  const int64_t count = FBaseFile->Write(FHandle, Buffer);
  if (count != static_cast<int64_t>(Buffer.size()))
    RaiseFileError(CAIRN_WRITEERR, ProperFileName());
}

void TCairnEngineFile::WriteAt(int64_t Position, std::span<const uint8_t> Buffer) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
  // Growth is settled by the end of the write, not its length: 100 bytes at position 70000 need
  // room up to 70100.
  if (FPrivateMemory && !Buffer.empty())
    GrowPrivate(Position + static_cast<int64_t>(Buffer.size()));
  if (FWriteGuard != nullptr && FWriteGuard->BeforeWrite(*this, Position, Buffer)) {
    // The position moves past the held write as a write's would, told to the file only when a
    // call that goes by it comes.
    FPendingPosition = Position + static_cast<int64_t>(Buffer.size());
    return;
  }
  // The write itself leaves the position past it.
  FPendingPosition = -1;
  const int64_t count = FBaseFile->WriteAt(FHandle, Position, Buffer);
  if (count != static_cast<int64_t>(Buffer.size()))
    RaiseFileError(CAIRN_WRITEERR, ProperFileName());
}

bool TCairnEngineFile::WriteOverMapAt(int64_t Position, int64_t Length,
                                      std::span<const TCairnWritePiece> Pieces) {
  DropStaleFile();
  if (FBaseFile == nullptr) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
  int64_t written = 0;
  // On false nothing else changes here and an owed position stays owed, so the caller can write
  // the pieces another way.
  if (!FBaseFile->WriteOverMapAt(FHandle, Position, Length, Pieces, written)) return false;
  FPendingPosition = -1;
  if (written != Length) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
  return true;
}

// Text beyond 255 bytes is cut, as the length has to fit one byte: 300 bytes are stored as 255.
// Length and text go out in a single Write, so a guard sees them as one piece.
void TCairnEngineFile::WriteString(std::string_view Text) {
  const size_t length = std::min<size_t>(Text.size(), 255);
  std::vector<uint8_t> bytes(length + 1);
  bytes[0] = static_cast<uint8_t>(length);
  std::copy_n(reinterpret_cast<const uint8_t*>(Text.data()), length, bytes.begin() + 1);
  Write(bytes);
}

void TCairnEngineFile::Flush() {
  // When the guard answers true it has dealt with the flush, and the file is not synced here.
  if (FWriteGuard != nullptr && FWriteGuard->BeforeFlush(*this)) return;
  DropStaleFile();
  // A sync the system refused means the bytes written may not be on the disk: a write error,
  // never a silent success.
  if (FBaseFile != nullptr && !FBaseFile->Flush(FHandle))
    RaiseFileError(CAIRN_WRITEERR, ProperFileName());
}

TOSFileHandle TCairnEngineFile::SyncHandle() {
  DropStaleFile();
  return FBaseFile != nullptr ? FBaseFile->SyncHandle(FHandle) : INVALID_OS_FILE_HANDLE;
}

void TCairnEngineFile::StartWriteback() {
  DropStaleFile();
  if (FBaseFile != nullptr) FBaseFile->StartWriteback(FHandle);
}

bool TCairnEngineFile::LockRegion(bool LockIt, int64_t Length, int64_t Offset) {
  DropStaleFile();
  if (FBaseFile == nullptr) return false;
  if (LockIt) return FBaseFile->Lock(Length, Offset);
  const bool released = FBaseFile->Unlock(Length, Offset);
  // Waiters are told only after the unlock has succeeded; told earlier, they would try again while
  // the region is still locked.
  if (released) NotifyReleasedRange(Length, Offset);
  return released;
}

bool TCairnEngineFile::LockRegionInTurn(int64_t Length, int64_t Offset, bool WaitSectionHeld) {
  DropStaleFile();
  if (FBaseFile == nullptr) return false;
  return FBaseFile->LockInTurn(Length, Offset, WaitSectionHeld);
}

bool TCairnEngineFile::LockRegionWaiting(int64_t Length, int64_t Offset,
                                         uint32_t TimeoutMilliseconds) {
  DropStaleFile();
  if (FBaseFile == nullptr) return false;
  return FBaseFile->LockWaiting(Length, Offset, TimeoutMilliseconds);
}

bool TCairnEngineFile::WaitForRelease(const std::function<bool()>& Try,
                                      uint32_t TimeoutMilliseconds, int64_t First, int64_t Last) {
  DropStaleFile();
  if (FBaseFile == nullptr) return false;
  return FBaseFile->WaitForRelease(Try, TimeoutMilliseconds, First, Last);
}

// Wakes those who wait for the released bytes. Length 10 at offset 100 gives the inclusive range
// 100 to 109. An empty length, a negative offset or an end beyond the 64-bit range has no such
// form, so the release is announced without a range. FBaseFile must not be null.
void TCairnEngineFile::NotifyReleasedRange(int64_t Length, int64_t Offset) {
  if (Length <= 0 || Offset < 0 || Length - 1 > std::numeric_limits<int64_t>::max() - Offset)
    FBaseFile->NotifyReleased();
  else
    FBaseFile->NotifyReleased(Offset, Offset + (Length - 1));
}

bool TCairnEngineFile::UnlockRange(int64_t Length, int64_t Offset) {
  DropStaleFile();
  if (FBaseFile == nullptr) return false;
  const bool released = FBaseFile->UnlockRange(Length, Offset);
  if (released) NotifyReleasedRange(Length, Offset);
  return released;
}

// Only a seek from the current position needs the owed one: with 500 owed, a move by 20 becomes a
// seek to 520 from the start. From the start or the end the owed position has no effect and is
// dropped.
int64_t TCairnEngineFile::Seek(int32_t Origin, int64_t Position) {
  DropStaleFile();
  if (FBaseFile == nullptr) return 0;
  if (Origin == SEEK_FROM_CURRENT && FPendingPosition >= 0) {
    // From the position the held write left: one seek from the start does both.
    const int64_t from = FPendingPosition;
    FPendingPosition = -1;
    return FBaseFile->Seek(FHandle, SEEK_FROM_START, from + Position);
  }
  FPendingPosition = -1;
  return FBaseFile->Seek(FHandle, Origin, Position);
}

int64_t TCairnEngineFile::GetPos() {
  return Seek(SEEK_FROM_CURRENT, 0);
}

int64_t TCairnEngineFile::GetSize() {
  DropStaleFile();
  if (FBaseFile == nullptr) return 0;
  // The position is put back, so nobody may move it in between.
  FBaseFile->LockFileSection();
  // GetPos also settles an owed position, so the one put back below is where the owner expects to
  // go on, past a held write.
  const int64_t position = GetPos();
  const int64_t size = Seek(SEEK_FROM_END, 0);
  Seek(SEEK_FROM_START, position);
  FBaseFile->UnlockFileSection();
  return size;
}

bool TCairnEngineFile::Exists() {
  if (FPrivateMemory) return FPrivateFile != nullptr;
  return FEngineManager->FileExists(FFileName, FInMemory, FHidden);
}

// ---- A private file in memory

void TCairnEngineFile::SetPrivateMemory(bool Value) {
  // The kind cannot change while the file is open, since FBaseFile and FHandle belong to the kind
  // it was opened as. The call is then ignored without an error.
  if (FIsOpen || FPrivateMemory == Value) return;
  FPrivateFile.reset();
  ReleasePrivateMemory();
  FPrivateMemory = Value;
  if (Value) FInMemory = true;
}

// Returns the whole grant and sets it to 0, so calling it twice never gives the same bytes back
// twice.
void TCairnEngineFile::ReleasePrivateMemory() noexcept {
  if (FMemoryGranted == 0) return;
  FEngineManager->ReleaseResultMemory(FMemoryGranted);
  FMemoryGranted = 0;
}

namespace {

// The memory of a private file is granted in steps of this many bytes, so that a result that
// grows row by row asks the engine's budget once per step, not per write.
constexpr int64_t PrivateMemoryStep = int64_t{64} << 10;

}  // namespace

// Makes sure that the grant covers the file up to End, and must run before the bytes are written.
// It may change the file from private to shared on disk, so callers must not hold on to FBaseFile
// across it.
void TCairnEngineFile::GrowPrivate(int64_t End) {
  if (End <= FMemoryGranted) return;
  // End is rounded up to a whole step and the present grant taken off. With 65536 granted, an End
  // of 70000 rounds to 131072, so 65536 more are asked for.
  const int64_t wanted =
      (End + PrivateMemoryStep - 1) / PrivateMemoryStep * PrivateMemoryStep - FMemoryGranted;
  if (FEngineManager->ReserveResultMemory(wanted)) {
    FMemoryGranted += wanted;
    return;
  }
  if (FMemorySpill != nullptr) {
    FMemorySpill->SpillToDisk();
    // TakeDiskCopy clears FPrivateMemory and returns the grant, so after a move to disk nothing is
    // left to reserve.
    if (!FPrivateMemory) return;
  }
  // Reached when there is nowhere to spill to or the spill left the file in memory. The
  // reservation is then made with the second argument true and counted as granted, so that it is
  // given back later.
  FEngineManager->ReserveResultMemory(wanted, true);
  FMemoryGranted += wanted;
}

// First half of the move to disk: it fills a second file while this one stays in use. The caller
// follows with TakeDiskCopy to switch over or DropDiskCopy to give up. After a failed copy the
// private file is unchanged, and the half-filled copy stays held until it is dropped, at the
// latest by the destructor.
void TCairnEngineFile::CopyToDisk(std::string_view NewName) {
  DropDiskCopy();
  if (!FPrivateMemory || FBaseFile == nullptr) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
  TCairnFile* copy = nullptr;
  // Temporary: the copy goes when its last handle closes, whether it is taken or dropped.
  const int32_t handle = FEngineManager->CreateFile(NewName, false, copy, true, FHidden);
  if (handle < 0) RaiseFileError(static_cast<uint16_t>(-handle), ProperFileName());
  // Recorded before the first byte is copied, so that DropDiskCopy can close the copy if a later
  // step raises.
  FDiskCopy = copy;
  FDiskCopyHandle = handle;
  FDiskCopyName = NewName;
  const int64_t size = FBaseFile->FileSize();
  // The buffer holds at most 1 MiB: a file of 2.5 MiB goes over in three pieces, the last of half
  // that size. An empty file gets an empty buffer and the loop does not run.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(size, int64_t{1} << 20)));
  for (int64_t at = 0; at < size;) {
    const auto count = static_cast<size_t>(std::min<int64_t>(size - at, int64_t(bytes.size())));
    const std::span<uint8_t> piece(bytes.data(), count);
    if (FBaseFile->ReadAt(FHandle, at, piece, false) != static_cast<int64_t>(count) ||
        copy->WriteAt(handle, at, piece) != static_cast<int64_t>(count))
      RaiseFileError(CAIRN_WRITEERR, ProperFileName());
    at += static_cast<int64_t>(count);
  }
}

// Second half of the move: the disk copy becomes the file itself, and FIsOpen is left alone
// because the owner sees no close. Without a copy nothing happens.
void TCairnEngineFile::TakeDiskCopy() {
  if (FDiskCopy == nullptr) return;
  // The position Write goes on from carries over.
  const int64_t position =
      FBaseFile != nullptr ? FBaseFile->Seek(FHandle, SEEK_FROM_CURRENT, 0) : 0;
  FDiskCopy->Seek(FDiskCopyHandle, SEEK_FROM_START, position);
  if (FBaseFile != nullptr && FHandle != 0) FBaseFile->Close(FHandle);
  FPrivateFile.reset();
  ReleasePrivateMemory();
  FPrivateMemory = false;
  FInMemory = false;
  // The exchange empties the copy's fields as it takes them over; otherwise DropDiskCopy would
  // close the handle now in use.
  FBaseFile = std::exchange(FDiskCopy, nullptr);
  FHandle = std::exchange(FDiskCopyHandle, 0);
  FFileName = std::exchange(FDiskCopyName, std::string());
  FResetCount = FEngineManager->ResetCount();
  FTemporary = true;
  FExclusive = true;
}

// The fields are cleared even if the close throws, so the same handle is never closed twice. Does
// nothing when no copy is held, which lets CopyToDisk and the destructor call it without a test.
void TCairnEngineFile::DropDiskCopy() noexcept {
  if (FDiskCopy == nullptr) return;
  try {
    // Closing the last handle of a temporary file deletes it.
    FEngineManager->CloseFile(FDiskCopy, false, FDiskCopyHandle);
  } catch (...) {
    // The failure that dropped the copy is the one to report.
  }
  FDiskCopy = nullptr;
  FDiskCopyHandle = 0;
  FDiskCopyName.clear();
}

void TCairnEngineFile::LockFile() {
  DropStaleFile();
  if (FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TCairnEngineFile::UnlockFile() {
  DropStaleFile();
  if (FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace cairn
