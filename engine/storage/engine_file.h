#pragma once
// The file a table, the lock file or a maintenance operation holds: a name with open options,
// bound while open to the process's shared file object of that name and one handle of it. It
// turns failures into engine errors naming the file and hides whether the file is on disk or in
// memory. Files are opened, created, closed, renamed and deleted through the engine manager,
// which keeps the one shared object per name.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/file.h"
#include "engine/support/base_object.h"

namespace cairn {

class TCairnEngineManager;
class TCairnEngineFile;

// What guards a table's files against a process dying between their writes: told of each write
// and sync first (the table's rollback journal).
class TCairnWriteGuard {
 public:
  virtual ~TCairnWriteGuard() = default;
  // Before Bytes go to Position (none: the file ends there). True when the guard holds the write
  // to make it later: the file then only moves its position past it.
  virtual bool BeforeWrite(TCairnEngineFile& File, int64_t Position,
                           std::span<const uint8_t> Bytes) = 0;
  // True when the guard holds the sync for later.
  virtual bool BeforeFlush(TCairnEngineFile& File) = 0;
  // Around writes of a cache's blocks (also those made outside a flush, to make room).
  virtual void EnterBlockWrites() {}
  virtual void LeaveBlockWrites() {}
};

// What a file kept in memory for its owner alone asks when its next write would take it past the
// memory the engine grants such files: the owner moves it, with the files that belong with it, to
// disk (CopyToDisk and TakeDiskCopy), and the write goes there. An owner that cannot leaves the
// file in memory and the write takes the memory all the same.
class TCairnMemorySpill {
 public:
  virtual ~TCairnMemorySpill() = default;
  virtual void SpillToDisk() = 0;
};

class TCairnEngineFile : public TCairnBaseObject {
 public:
  // The engine manager defaults to the process's one.
  explicit TCairnEngineFile(TCairnBaseObject* AOwner = nullptr,
                            TCairnEngineManager* AEngineManager = nullptr);
  // An open file is closed first.
  ~TCairnEngineFile() override;
  TCairnEngineFile(const TCairnEngineFile&) = delete;
  TCairnEngineFile& operator=(const TCairnEngineFile&) = delete;

  // The name errors give: the file name here; a table's data file gives the table name.
  virtual std::string ProperFileName() const;

  // 11010 when the file does not exist; otherwise the engine manager's refusal (11013 while
  // another handle holds it exclusively, or it is asked exclusively while open) or the system's.
  // ReadOnly goes in as the request and comes back as the mode the file got.
  virtual void OpenFile();
  virtual void CloseFile();
  // Creates the file, replacing an existing one that no handle holds open.
  virtual void CreateFile();
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view NewName);

  // Reads at the current position; fewer bytes than asked raise 9217 unless IgnoreLessBytes.
  virtual int64_t Read(std::span<uint8_t> Buffer, bool IgnoreLessBytes = false);
  // Reads at Position without moving the current position, through the file's memory map when
  // Mapped and the file has one; the same failures as Read.
  int64_t ReadAt(int64_t Position, std::span<uint8_t> Buffer, bool IgnoreLessBytes, bool Mapped);
  // ReadAt for many pieces at ascending positions in one call; a piece that gets fewer bytes
  // than its size only says so in its Got.
  void ReadPiecesAt(std::span<TCairnReadPiece> Pieces, bool Mapped);
  // Use gets the Length bytes at Position where they lie in the file's memory map; false (Use not
  // called) for a file without one covering them, to be read into memory of the caller's.
  bool ReadInPlaceAt(int64_t Position, int64_t Length,
                     const std::function<void(std::span<const uint8_t>)>& Use);
  // After another holder may have changed the file's size: its memory map follows.
  void RefreshMap();
  // Whether reads may go through the file's memory map: the table file says so for a clear
  // table (an enciphered one keeps positional reads).
  virtual bool MappedReads() const { return false; }
  // One length byte, then that many bytes.
  virtual void ReadString(std::string& Text, bool IgnoreLessBytes = false);
  // A short write raises 9218.
  virtual void Write(std::span<const uint8_t> Buffer);
  // Write at Position, with no seek of its own to ask the position back for the guard.
  virtual void WriteAt(int64_t Position, std::span<const uint8_t> Buffer);
  // The Length bytes at Position as one write: Pieces and, between them, what the file holds
  // there, from its memory map without a copy (TCairnFile::WriteOverMapAt). False, nothing
  // written, where no map covers the bytes between the pieces; a short write raises 9218. The
  // guard is not asked: this is a journal's write in place of writes it holds.
  bool WriteOverMapAt(int64_t Position, int64_t Length, std::span<const TCairnWritePiece> Pieces);
  // Every write and sync asks the guard first; null detaches.
  void SetWriteGuard(TCairnWriteGuard* Value) { FWriteGuard = Value; }
  TCairnWriteGuard* WriteGuard() const { return FWriteGuard; }
  // Has the system put the file's bytes on the disk; a failed sync raises 9218.
  virtual void Flush();
  // Has the system start putting them there, so that the syncs of several files overlap.
  void StartWriteback();
  // The system's handle its Flush syncs (TCairnFile::SyncHandle), bypassing the write guard:
  // for a sync of several files in one go (FlushOSFiles). None for a file in memory.
  TOSFileHandle SyncHandle();

  bool LockRegion(bool LockIt, int64_t Length, int64_t Offset);
  // A lock without waiting that keeps the turn of the process's waiters
  // (TCairnFile::LockInTurn).
  bool LockRegionInTurn(int64_t Length, int64_t Offset, bool WaitSectionHeld = false);
  // Locks the region, waiting for it in turn up to TimeoutMilliseconds (TCairnFile::LockWaiting).
  bool LockRegionWaiting(int64_t Length, int64_t Offset, uint32_t TimeoutMilliseconds);
  // Runs Try again at each release of a lock of the file's bytes First to Last until it succeeds
  // or the time passed (TCairnFile::WaitForRelease).
  bool WaitForRelease(const std::function<bool()>& Try, uint32_t TimeoutMilliseconds,
                      int64_t First = 0, int64_t Last = std::numeric_limits<int64_t>::max());
  // Releases at once the locks that together cover Length bytes at Offset exactly; false,
  // releasing none, when they do not (TCairnFile::UnlockRange).
  bool UnlockRange(int64_t Length, int64_t Offset);
  int64_t Seek(int32_t Origin, int64_t Position);
  int64_t GetPos();
  int64_t GetSize();
  bool Exists();
  // Every seek-then-transfer runs between these two: all handles of a physical file share one
  // file pointer.
  void LockFile();
  void UnlockFile();
  // One length byte (the length, at most 255) and that many bytes of the text.
  void WriteString(std::string_view Text);

  TCairnBaseObject* Owner() const { return FOwner; }
  TCairnEngineManager& EngineManager() const { return *FEngineManager; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  // The shared file object while open; none once a reset of the engine dropped it.
  TCairnFile* BaseFile();
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string_view Value) { FFileName = Value; }
  int32_t Handle() const { return FHandle; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool IsOpen() const { return FIsOpen; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }

  // ---- A file of its owner's alone, kept in memory: in no registry of the engine, so that no
  // name is looked up and no other handle (of this session, another one or another process) can
  // reach it, and gone when it closes. Its memory counts against the engine's result memory
  // (TCairnEngineManager::ReserveResultMemory); past it, the spill moves it to disk once.
  // Set while the file is closed; it reads as in memory.
  void SetPrivateMemory(bool Value);
  bool PrivateMemory() const { return FPrivateMemory; }
  void SetMemorySpill(TCairnMemorySpill* Value) { FMemorySpill = Value; }
  // The bytes the engine granted the private file so far.
  int64_t MemoryGranted() const { return FMemoryGranted; }
  // Moving a private file to disk in two steps, so that the files of a table move all or none:
  // CopyToDisk makes the file NewName (a new temporary file, or one reserved empty) holding the
  // file's bytes; TakeDiskCopy makes it this file, which is from then on a temporary file on
  // disk like any other, and lets the memory go; DropDiskCopy deletes the copy instead. A failed
  // copy raises (9218) and leaves the copy for DropDiskCopy.
  void CopyToDisk(std::string_view NewName);
  void TakeDiskCopy();
  void DropDiskCopy() noexcept;
  bool HasDiskCopy() const { return FDiskCopy != nullptr; }

 protected:
  [[noreturn]] void RaiseFileError(uint16_t ErrorCode, std::string_view Name) const;

 private:
  // Forgets a shared file object that an engine reset freed.
  void DropStaleFile();
  // Wakes the waiters the release of the bytes may let in.
  void NotifyReleasedRange(int64_t Length, int64_t Offset);
  // Makes the seek a write the guard held put off (see WriteAt): only a call that goes by the
  // file's position needs it.
  void SettlePosition();
  // Before a write of a private file that ends at End: the memory for it granted, or the file
  // moved to disk by its spill.
  void GrowPrivate(int64_t End);
  void ReleasePrivateMemory() noexcept;

  TCairnBaseObject* FOwner;
  TCairnEngineManager* FEngineManager;
  bool FInMemory = false;
  TCairnFile* FBaseFile = nullptr;
  std::string FFileName;
  int32_t FHandle = 0;
  // Where a positional write the guard held left the position, not told to the file yet; -1:
  // none. A flush holds every write of its blocks, and a seek each would be a system layer call
  // each that nothing asks for.
  int64_t FPendingPosition = -1;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
  uint32_t FResetCount = 0;  // the engine's reset count when the file was opened
  TCairnWriteGuard* FWriteGuard = nullptr;
  bool FPrivateMemory = false;
  std::unique_ptr<TCairnFile> FPrivateFile;
  int64_t FMemoryGranted = 0;
  TCairnMemorySpill* FMemorySpill = nullptr;
  // The copy on disk CopyToDisk made, until taken or dropped.
  TCairnFile* FDiskCopy = nullptr;
  int32_t FDiskCopyHandle = 0;
  std::string FDiskCopyName;
};

// Holds a shared file's section around a seek and its transfer.
class TCairnFileSectionGuard {
 public:
  explicit TCairnFileSectionGuard(TCairnEngineFile& File) : FFile(File) { FFile.LockFile(); }
  ~TCairnFileSectionGuard() { FFile.UnlockFile(); }
  TCairnFileSectionGuard(const TCairnFileSectionGuard&) = delete;
  TCairnFileSectionGuard& operator=(const TCairnFileSectionGuard&) = delete;

 private:
  TCairnEngineFile& FFile;
};

}  // namespace cairn
