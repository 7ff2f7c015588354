#include "engine/storage/file.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

namespace cairn {

namespace {

constexpr size_t kInitialHandleCapacity = 64;
// How often a waiter looks again for a holder whose release it cannot hear (another process).
constexpr auto kForeignHolderPoll = std::chrono::milliseconds(10);
// A waiter kept out by a holder of this process, or queued behind a waiter of it, is woken by
// the release or by the one before it leaving; it looks on its own only this seldom, should a
// release go unheard. A hundred writers queued for one table would otherwise wake a hundred
// times each 10 ms, only to find the byte still taken, and take the waiters' section from the
// holder each time.
constexpr auto kHeardReleaseBackstop = std::chrono::milliseconds(1000);

// The longest sleep before a waiter looks again unwoken, within the time left.
std::chrono::milliseconds LookAgainWithin(uint32_t Left, bool ReleaseHeard) {
  // A test's clock moves only as it is read: real time cannot tell when its time is up.
  const auto slice =
      ReleaseHeard && !TickSourceReplaced() ? kHeardReleaseBackstop : kForeignHolderPoll;
  return std::min(std::chrono::milliseconds(Left), std::chrono::milliseconds(slice));
}

}  // namespace

TCairnFile::TCairnFile(TCairnEngineManager* AEngineManager) : FEngineManager(AEngineManager) {
  FHandlesList.reserve(kInitialHandleCapacity);
}

TCairnFile::~TCairnFile() {
  ClearLocks();
  ClearHandles();
}

int64_t TCairnFile::FileSize() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  return FFileSize;
}

int32_t TCairnFile::AddHandle() {
  // Handle numbers are never reused: a stale handle of a closed engine file cannot reach a
  // handle given out later.
  ++FLastHandle;
  FHandlesList.push_back({FLastHandle, 0});
  ++FUseCount;
  return FLastHandle;
}

int32_t TCairnFile::CreateNew() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  FFileSize = 0;
  return AddHandle();
}

int32_t TCairnFile::Open() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  return AddHandle();
}

void TCairnFile::Close(int32_t Handle) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  int32_t index = FindHandle(Handle);
  if (index < 0) return;
  FHandlesList.erase(FHandlesList.begin() + index);
  --FUseCount;
}

int32_t TCairnFile::Rename(std::string_view NewName) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  FFileName = NewName;
  return 0;
}

int32_t TCairnFile::Delete() {
  return 0;
}

int64_t TCairnFile::Read(int32_t Handle, std::span<uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  int32_t index = FindHandle(Handle);
  if (index < 0) return 0;
  int64_t& position = HandlePosition(index);
  if (position < 0 || position >= FFileSize) return 0;
  int64_t count = std::min<int64_t>(static_cast<int64_t>(Buffer.size()), FFileSize - position);
  position += count;
  return count;
}

int64_t TCairnFile::ReadAt(int32_t Handle, int64_t Position, std::span<uint8_t> Buffer,
                           bool /*Mapped*/) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  const int32_t index = FindHandle(Handle);
  if (index < 0) return 0;
  const int64_t saved = HandlePosition(index);
  Seek(Handle, SEEK_FROM_START, Position);
  const int64_t count = Read(Handle, Buffer);
  HandlePosition(index) = saved;
  return count;
}

bool TCairnFile::ReadInPlaceAt(int32_t /*Handle*/, int64_t /*Position*/, int64_t /*Length*/,
                               const std::function<void(std::span<const uint8_t>)>& /*Use*/) {
  return false;
}

void TCairnFile::ReadPiecesAt(int32_t Handle, std::span<TCairnReadPiece> Pieces, bool Mapped) {
  for (TCairnReadPiece& Piece : Pieces)
    Piece.Got = std::max<int64_t>(0, ReadAt(Handle, Piece.Position, Piece.Target, Mapped));
}

int64_t TCairnFile::Write(int32_t Handle, std::span<const uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  int32_t index = FindHandle(Handle);
  if (index < 0) return 0;
  int64_t& position = HandlePosition(index);
  // A position before the start, or an end past the largest offset, cannot be written.
  if (position < 0) return 0;
  int64_t count = static_cast<int64_t>(Buffer.size());
  if (count > std::numeric_limits<int64_t>::max() - position) return 0;
  if (count == 0) {
    FFileSize = position;
    return 0;
  }
  FFileSize = std::max(FFileSize, position + count);
  position += count;
  return count;
}

int64_t TCairnFile::WriteAt(int32_t Handle, int64_t Position, std::span<const uint8_t> Buffer) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  if (FindHandle(Handle) < 0) return 0;
  Seek(Handle, SEEK_FROM_START, Position);
  return Write(Handle, Buffer);
}

bool TCairnFile::Flush(int32_t /*Handle*/) {
  return true;
}

int64_t TCairnFile::Seek(int32_t Handle, int32_t Origin, int64_t Position) {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  int32_t index = FindHandle(Handle);
  if (index < 0) return 0;
  int64_t& position = HandlePosition(index);
  int64_t base = 0;
  switch (Origin) {
    case SEEK_FROM_START:
      base = 0;
      break;
    case SEEK_FROM_CURRENT:
      base = position;
      break;
    case SEEK_FROM_END:
      base = FFileSize;
      break;
    default:
      return position;
  }
  // Saturate instead of overflowing; reads and writes refuse positions out of range.
  if (Position > 0 && base > std::numeric_limits<int64_t>::max() - Position)
    position = std::numeric_limits<int64_t>::max();
  else if (Position < 0 && base < std::numeric_limits<int64_t>::min() - Position)
    position = std::numeric_limits<int64_t>::min();
  else
    position = base + Position;
  return position;
}

bool TCairnFile::Lock(int64_t Length, int64_t Offset) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  return AddLock(Length, Offset);
}

bool TCairnFile::Unlock(int64_t /*Length*/, int64_t Offset) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  return RemoveLock(Offset) >= 0;
}

bool TCairnFile::UnlockRange(int64_t Length, int64_t Offset) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  TLockIterator first, stop;
  if (!FindLockRun(Length, Offset, first, stop)) return false;
  FLocksList.erase(first, stop);
  return true;
}

bool TCairnFile::QueuedBefore(TWaiters::const_iterator Stop, int64_t First, int64_t Last) const {
  if (Stop == FWaiters.end()) return RangeWaitQueued(First, Last);
  for (auto at = FWaiters.begin(); at != Stop; ++at)
    if (!at->Slot && at->First <= Last && First <= at->Last) return true;
  return false;
}

bool TCairnFile::RangeWaitQueued(int64_t First, int64_t Last) const {
  for (const auto& [range, count] : FRangeWaits)
    if (range.first <= Last && First <= range.second) return true;
  return false;
}

void TCairnFile::WakeWaiters(int64_t First, int64_t Last) {
  // Only those the bytes may let go on: slot waiters of those bytes, and each range waiter first
  // in line for its own. Waking every waiter at each release would cost each release as many
  // switches as there are waiters.
  if (FSlotWaiterCount == 0 && !RangeWaitQueued(First, Last)) return;
  for (auto at = FWaiters.begin(); at != FWaiters.end(); ++at)
    if (at->First <= Last && First <= at->Last &&
        (at->Slot || !QueuedBefore(at, at->First, at->Last)))
      at->Wake.notify_one();
}

bool TCairnFile::LockInTurn(int64_t Length, int64_t Offset, bool WaitSectionHeld) {
  if (Length <= 0 || Offset < 0 || Length - 1 > std::numeric_limits<int64_t>::max() - Offset)
    return false;
  const int64_t last = Offset + (Length - 1);
  std::unique_lock<std::mutex> wait(FWaitSection, std::defer_lock);
  if (!WaitSectionHeld) wait.lock();
  if (QueuedBefore(FWaiters.end(), Offset, last)) return false;
  return Lock(Length, Offset);
}

bool TCairnFile::LockWaiting(int64_t Length, int64_t Offset, uint32_t TimeoutMilliseconds) {
  if (Length <= 0 || Offset < 0 || Length - 1 > std::numeric_limits<int64_t>::max() - Offset)
    return false;
  const int64_t last = Offset + (Length - 1);
  // The engine's clock, as every lock wait's: tests run the waits on a clock of their own.
  const uint32_t start = TickCount();
  std::unique_lock<std::mutex> wait(FWaitSection);
  // Counted before the first try, so that a release after a refused try always wakes us.
  ++FWaiterCount;
  const auto self = FWaiters.emplace(FWaiters.end(), Offset, last, false);
  ++FRangeWaits[{Offset, last}];
  bool locked = false;
  for (;;) {
    // Only the first waiter for the bytes tries: the others keep their turn, and the one before
    // them wakes them as it leaves.
    bool heard = true;
    if (!QueuedBefore(self, Offset, last)) {
      if (Lock(Length, Offset)) {
        locked = true;
        break;
      }
      heard = HeldHere(Offset, last, false);
    }
    const uint32_t elapsed = TickDifference(start, TickCount());
    if (elapsed >= TimeoutMilliseconds) break;
    self->Wake.wait_for(wait, LookAgainWithin(TimeoutMilliseconds - elapsed, heard));
  }
  FWaiters.erase(self);
  if (const auto range = FRangeWaits.find({Offset, last}); --range->second == 0)
    FRangeWaits.erase(range);
  --FWaiterCount;
  // The next in line for these bytes may try now, and readers held back for this one.
  WakeWaiters(Offset, last);
  return locked;
}

bool TCairnFile::WaitForRelease(const std::function<bool()>& Try, uint32_t TimeoutMilliseconds,
                                int64_t First, int64_t Last) {
  const uint32_t start = TickCount();
  std::unique_lock<std::mutex> wait(FWaitSection);
  ++FWaiterCount;
  ++FSlotWaiterCount;
  const auto self = FWaiters.emplace(FWaiters.end(), First, Last, true);
  bool done = false;
  for (;;) {
    if (Try()) {
      done = true;
      break;
    }
    // A range waiter queued for the bytes, or a range held here, lets go with a wake; a reader's
    // slot here only kept one drawn byte, and another draw comes with the next look.
    const bool heard = QueuedBefore(FWaiters.end(), First, Last) || HeldHere(First, Last, true);
    const uint32_t elapsed = TickDifference(start, TickCount());
    if (elapsed >= TimeoutMilliseconds) break;
    self->Wake.wait_for(wait, LookAgainWithin(TimeoutMilliseconds - elapsed, heard));
  }
  FWaiters.erase(self);
  --FSlotWaiterCount;
  --FWaiterCount;
  return done;
}

void TCairnFile::NotifyReleased(int64_t First, int64_t Last) {
  if (FWaiterCount.load() == 0) return;
  // Under the section, so that a waiter between its refused try and its wait cannot miss it.
  std::lock_guard<std::mutex> wait(FWaitSection);
  WakeWaiters(First, Last);
}

bool TCairnFile::FindLockRun(int64_t Length, int64_t Offset, TLockIterator& First,
                             TLockIterator& Stop) {
  if (Length <= 0 || Offset < 0 || Length - 1 > std::numeric_limits<int64_t>::max() - Offset)
    return false;
  const int64_t last = Offset + (Length - 1);
  First = FLocksList.find(Offset);
  if (First == FLocksList.end()) return false;
  // The list is sorted and disjoint, so nothing before Offset reaches into the run; each lock
  // must start right after the one before it, and the last must end exactly at the run's end.
  int64_t next = Offset;
  for (Stop = First; Stop != FLocksList.end() && Stop->first == next; ++Stop) {
    const int64_t end = Stop->second.EndOffset;
    if (end > last) return false;
    if (end == last) {
      ++Stop;
      return true;
    }
    next = end + 1;
  }
  return false;
}

bool TCairnFile::HeldHere(int64_t First, int64_t Last, bool RangesOnly) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  // The locks are sorted and disjoint: those overlapping the bytes follow the last one starting
  // at or before First.
  auto at = FLocksList.upper_bound(First);
  if (at != FLocksList.begin()) --at;
  for (; at != FLocksList.end() && at->second.StartOffset <= Last; ++at)
    if (at->second.EndOffset >= First && (!RangesOnly || at->second.Length > 1)) return true;
  return false;
}

int32_t TCairnFile::LockCount() {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  return static_cast<int32_t>(FLocksList.size());
}

bool TCairnFile::AddLock(int64_t Length, int64_t Offset) {
  if (Length <= 0 || Offset < 0 || Length - 1 > std::numeric_limits<int64_t>::max() - Offset)
    return false;
  const int64_t end = Offset + (Length - 1);
  // Only the neighbours can overlap: the ranges are sorted and disjoint. Record N's byte lies
  // below record N - 1's, so a transaction appending locks each new record in front of all it
  // holds: that case needs no search of the list.
  auto next = !FLocksList.empty() && FLocksList.begin()->first > Offset
                  ? FLocksList.begin()
                  : FLocksList.lower_bound(Offset);
  if (next != FLocksList.end() && end >= next->second.StartOffset) return false;
  if (next != FLocksList.begin() && std::prev(next)->second.EndOffset >= Offset) return false;
  FLocksList.emplace_hint(next, Offset, TCairnFileLock{Offset, end, Length});
  return true;
}

int64_t TCairnFile::RemoveLock(int64_t Offset) {
  auto at = FLocksList.find(Offset);
  if (at == FLocksList.end()) return -1;
  const int64_t length = at->second.Length;
  FLocksList.erase(at);
  return length;
}

int32_t TCairnFile::FindHandle(int32_t Handle) const {
  if (FUseCount == 0) return -1;
  for (size_t i = 0; i < FHandlesList.size(); ++i)
    if (FHandlesList[i].Handle == Handle) return static_cast<int32_t>(i);
  return -1;
}

bool TCairnFile::FindLock(int64_t Offset, int32_t& Position) const {
  auto at = FLocksList.lower_bound(Offset);
  Position = static_cast<int32_t>(std::distance(FLocksList.begin(), at));
  return at != FLocksList.end() && at->first == Offset;
}

void TCairnFile::ClearLocks() {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  FLocksList.clear();
}

void TCairnFile::ClearHandles() {
  std::lock_guard<TCairnCriticalSection> guard(FFileSection);
  FHandlesList.clear();
  FUseCount = 0;
}

}  // namespace cairn
