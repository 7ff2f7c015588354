#pragma once
// The per-process file object: one per file name, shared by every engine file of the process
// that opens that name. It hands out logical handles with their own positions, serialises every
// position-then-transfer sequence and keeps the in-process list of locked byte ranges, so that two
// sessions of one process keep apart exactly as two processes do.
//
// The base class keeps the size and the positions only; the memory file adds the bytes and the
// physical file puts the operations on an operating-system file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/support/base_object.h"
#include "engine/support/os_layer.h"

namespace cairn {

class TCairnEngineManager;

// Seek origins of the file objects.
inline constexpr int32_t SEEK_FROM_START = 0;
inline constexpr int32_t SEEK_FROM_CURRENT = 1;
inline constexpr int32_t SEEK_FROM_END = 2;

// A locked range [StartOffset, EndOffset].
struct TCairnFileLock {
  int64_t StartOffset;
  int64_t EndOffset;
  int64_t Length;
};

// One piece of a scattered read: the bytes at Position into Target; Got is the number moved.
struct TCairnReadPiece {
  int64_t Position = 0;
  std::span<uint8_t> Target;
  int64_t Got = 0;
};

// One piece of a write over the file's map: Bytes at Position.
struct TCairnWritePiece {
  int64_t Position = 0;
  std::span<const uint8_t> Bytes;
};

// A logical handle and its own file position.
struct TCairnFileHandle {
  int32_t Handle;
  int64_t Position;
};

class TCairnFile : public TCairnBaseObject {
 public:
  explicit TCairnFile(TCairnEngineManager* AEngineManager);
  ~TCairnFile() override;
  TCairnFile(const TCairnFile&) = delete;
  TCairnFile& operator=(const TCairnFile&) = delete;

  virtual int64_t FileSize();
  // Both give the new handle number (1, 2, 3 ... for the life of the object) or a negated engine
  // error code.
  virtual int32_t CreateNew();
  virtual int32_t Open();
  // An unknown handle is ignored.
  virtual void Close(int32_t Handle);
  // 0 or a negated engine error code.
  virtual int32_t Rename(std::string_view NewName);
  virtual int32_t Delete();
  // The number of bytes moved; an unknown handle gives 0.
  virtual int64_t Read(int32_t Handle, std::span<uint8_t> Buffer);
  // Bytes at Position, leaving the handle's position alone (the number moved, 0 for an unknown
  // handle). Mapped: a file that can be read through a memory map is read so.
  virtual int64_t ReadAt(int32_t Handle, int64_t Position, std::span<uint8_t> Buffer, bool Mapped);
  // ReadAt for every piece, the pieces in ascending positions; each piece's Got is set. A
  // physical file reads them under one hold of its section and joins close neighbours.
  virtual void ReadPiecesAt(int32_t Handle, std::span<TCairnReadPiece> Pieces, bool Mapped);
  // Hands Use the Length bytes at Position where they lie in the file's memory map, the file
  // section held while it runs (the map stays); false, Use not called, when no map covers them.
  virtual bool ReadInPlaceAt(int32_t Handle, int64_t Position, int64_t Length,
                             const std::function<void(std::span<const uint8_t>)>& Use);
  // Brings a memory map of the file in step with the file's size (after another holder may have
  // changed it); nothing for a file without one.
  virtual void RefreshMap() {}
  // An empty buffer sets the end of the file at the handle's position.
  virtual int64_t Write(int32_t Handle, std::span<const uint8_t> Buffer);
  // Write at Position: the handle's position ends past the bytes, as after a seek and a write.
  virtual int64_t WriteAt(int32_t Handle, int64_t Position, std::span<const uint8_t> Buffer);
  // The Length bytes at Position written as one: Pieces (ascending, apart or end to end, within
  // the run) and, between them, the bytes the file holds there, taken from its memory map as
  // they lie. True, Written the number of bytes written (Length on success), when the map covers
  // every byte between the pieces; false, nothing written, otherwise.
  virtual bool WriteOverMapAt(int32_t /*Handle*/, int64_t /*Position*/, int64_t /*Length*/,
                              std::span<const TCairnWritePiece> /*Pieces*/, int64_t& /*Written*/) {
    return false;
  }
  virtual bool Flush(int32_t Handle);
  // Starts the disk writes a Flush would wait for (a hint; nothing for a file in memory).
  virtual void StartWriteback(int32_t /*Handle*/) {}
  // The system's handle a Flush syncs, for a sync of several files in one go; none for a file
  // in memory (nothing to sync) or an unknown handle. It stays valid while Handle is open.
  virtual TOSFileHandle SyncHandle(int32_t /*Handle*/) { return INVALID_OS_FILE_HANDLE; }
  // The new position; 0 for an unknown handle.
  virtual int64_t Seek(int32_t Handle, int32_t Origin, int64_t Position);
  // Refused (false) when any byte of the range is locked already, by anyone in the process.
  virtual bool Lock(int64_t Length, int64_t Offset);
  // Removes the lock that starts at Offset; false when none does.
  virtual bool Unlock(int64_t Length, int64_t Offset);
  // Removes every lock inside Length bytes at Offset at once; false, removing none, unless those
  // locks cover the bytes exactly with none reaching past either end (a run of locks one holder
  // took one by one, such as a transaction's record locks).
  virtual bool UnlockRange(int64_t Length, int64_t Offset);
  // Lock without waiting, and only when no waiter of the process for overlapping bytes is
  // queued before: a lock just released goes to the waiter first in line. WaitSectionHeld: the
  // call comes from a Try of WaitForRelease, which holds the waiters' section.
  bool LockInTurn(int64_t Length, int64_t Offset, bool WaitSectionHeld = false);
  // Lock, waiting up to TimeoutMilliseconds for the range: false when the time passed first.
  // Waiters of the process for overlapping ranges are served in the order they came, woken by
  // each release here; a holder in another process is looked for again every few milliseconds.
  bool LockWaiting(int64_t Length, int64_t Offset, uint32_t TimeoutMilliseconds);
  // Tries again after each release here of bytes in First to Last (and every few milliseconds,
  // for holders in other processes) until Try succeeds or the time has passed; no order among
  // such waiters. Try runs with the waiters' section held.
  bool WaitForRelease(const std::function<bool()>& Try, uint32_t TimeoutMilliseconds,
                      int64_t First = 0, int64_t Last = std::numeric_limits<int64_t>::max());
  // Wakes the waiters the release of First to Last may let in; nothing when none waits.
  void NotifyReleased(int64_t First = 0, int64_t Last = std::numeric_limits<int64_t>::max());

  // Every caller that positions and then transfers holds the file section around both.
  void LockFileSection() { FFileSection.Enter(); }
  void UnlockFileSection() { FFileSection.Leave(); }

  TCairnEngineManager* EngineManager() const { return FEngineManager; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string_view Value) { FFileName = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  int32_t UseCount() const { return FUseCount; }
  // The number of ranges locked in this process.
  int32_t LockCount();
  // A lock of this process covers any of the bytes First to Last; RangesOnly: one of more than
  // one byte (not a reader's slot).
  bool HeldHere(int64_t First, int64_t Last, bool RangesOnly);

 protected:
  // Position of the handle's entry; -1 when unknown or when no handle is open.
  int32_t FindHandle(int32_t Handle) const;
  // Binary search by start offset: true and the position when a lock starts at Offset, else
  // false and the insertion point.
  bool FindLock(int64_t Offset, int32_t& Position) const;
  void ClearLocks();
  void ClearHandles();
  void LockLockSection() { FLockSection.Enter(); }
  void UnlockLockSection() { FLockSection.Leave(); }
  // Adds a handle entry at position 0.
  int32_t AddHandle();
  int64_t& HandlePosition(int32_t Index) {
    return FHandlesList[static_cast<size_t>(Index)].Position;
  }
  // The in-process lock list check and insert, and the removal; the caller holds the lock
  // section. RemoveLock gives the removed entry's length, -1 when no lock starts at Offset.
  bool AddLock(int64_t Length, int64_t Offset);
  int64_t RemoveLock(int64_t Offset);
  using TLockIterator = std::map<int64_t, TCairnFileLock>::iterator;
  // The locks [First, Stop) that cover Length bytes at Offset exactly; false when they do not.
  // The caller holds the lock section.
  bool FindLockRun(int64_t Length, int64_t Offset, TLockIterator& First, TLockIterator& Stop);

  TCairnEngineManager* FEngineManager;
  TCairnCriticalSection FLockSection;
  TCairnCriticalSection FFileSection;
  // A waiter for a lock: a range waited for in turn (LockWaiting), or bytes any one of which will
  // do (a slot, WaitForRelease), which only a range waiter queued for them goes before. Each is
  // woken alone, when bytes it waits for are let go.
  struct TWaiter {
    TWaiter(int64_t AFirst, int64_t ALast, bool ASlot) : First(AFirst), Last(ALast), Slot(ASlot) {}
    int64_t First;
    int64_t Last;
    bool Slot;
    std::condition_variable Wake;
  };
  using TWaiters = std::list<TWaiter>;
  // A range waiter for bytes of First to Last comes before Stop; under the waiters' section.
  bool QueuedBefore(TWaiters::const_iterator Stop, int64_t First, int64_t Last) const;
  void WakeWaiters(int64_t First, int64_t Last);

  // A range waiter for bytes of First to Last is queued at all; under the waiters' section.
  bool RangeWaitQueued(int64_t First, int64_t Last) const;

  // The waiters for locks, in arrival order; taken before the lock section, never inside it.
  std::mutex FWaitSection;
  TWaiters FWaiters;
  // The ranges the range waiters wait for, with their number: every lock taken in turn and every
  // release asks about these, and a hundred writers queued for one table's byte are one entry.
  std::map<std::pair<int64_t, int64_t>, int32_t> FRangeWaits;
  int32_t FSlotWaiterCount = 0;
  std::atomic<int32_t> FWaiterCount{0};
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  std::string FFileName;
  int64_t FFileSize = 0;
  // By start offset: a transaction can hold a lock per record, so no step may be linear.
  std::map<int64_t, TCairnFileLock> FLocksList;
  int32_t FUseCount = 0;
  std::vector<TCairnFileHandle> FHandlesList;
  int32_t FLastHandle = 0;
};

}  // namespace cairn
