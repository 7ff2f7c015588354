/*
 * Provides threads with a controlled start and end, spin locks, a reader/writer lock, tables that
 * map handles to owned objects, and interval timers. A thread starts held back, gets its priority,
 * and is then released to run Execute and DoTerminate, with escaping exceptions sent to a shared,
 * mutex-guarded log. Handle tables keep a bitmap of used handles beside the object array and lend
 * each handle a reader/writer lock. A timer owns one thread that waits on an event, fires on each
 * timeout, and is stopped and replaced whenever a setting changes.
 */
#include "engine/support/threads.h"

#include <sys/resource.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

std::mutex gThreadErrorLogSection;
TCairnThreadErrorLog gThreadErrorLog;

// The handler runs while the mutex is held, so it must not call ReportThreadError or
// SetThreadErrorLog: the mutex is not recursive.
void LogThreadError(std::string_view message) {
  std::lock_guard<std::mutex> guard(gThreadErrorLogSection);
  if (gThreadErrorLog) {
    gThreadErrorLog(message);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
  }
}

// Runs a step of the thread procedure; an exception it lets out is logged, not lost.
template <class F>
void RunLogged(const TCairnThread& thread, const char* step, F&& body) {
  // An exception leaving a std::thread's function would end the whole process. Catching it per
  // step also lets DoTerminate run after a failed Execute.
  try {
    body();
  } catch (const std::exception& e) {
    LogThreadError("Thread " + std::to_string(thread.ThreadID()) + ": exception in " + step + ": " +
                   e.what());
  } catch (...) {
    LogThreadError("Thread " + std::to_string(thread.ThreadID()) + ": unknown exception in " +
                   step);
  }
}

// Nice values standing for the Windows priorities.
int NiceValueOf(TCairnThreadPriority priority) {
  switch (priority) {
    case tpIdle:
      return 19;
    case tpLowest:
      return 10;
    case tpLower:
      return 5;
    case tpNormal:
      return 0;
    case tpHigher:
      return -5;
    case tpHighest:
      return -10;
    case tpTimeCritical:
      return -20;
  }
  return 0;
}

constexpr int kYieldsBeforeSleeping = 100;

// One waiting round of the spin routines: yield, and once a waiter has yielded for a while, sleep
// a millisecond so that a long wait does not burn a core. False when the timeout has run out.
bool SpinWait(uint32_t start, uint32_t timeout, int& rounds) {
  // The caller keeps rounds across calls: the first 100 rounds yield, and from the 101st on each
  // sleeps. The timeout is tested after the pause, so a timeout of 0 still yields once.
  ++rounds;
  if (rounds > kYieldsBeforeSleeping)
    SleepThread(1);
  else
    YieldThread();
  return timeout == INFINITE_TIMEOUT || TickDifference(start, TickCount()) < timeout;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Threads

int32_t WindowsThreadPriority(TCairnThreadPriority Priority) {
  switch (Priority) {
    case tpIdle:
      return -15;
    case tpLowest:
      return -2;
    case tpLower:
      return -1;
    case tpNormal:
      return 0;
    case tpHigher:
      return 1;
    case tpHighest:
      return 2;
    case tpTimeCritical:
      return 15;
  }
  return 0;
}

void CheckThreadError(int32_t Code) {
  if (Code == 0) return;
  throw Exception("Thread error: " + SystemErrorMessage(Code) + " (" + std::to_string(Code) + ")");
}

void SetThreadErrorLog(TCairnThreadErrorLog Log) {
  std::lock_guard<std::mutex> guard(gThreadErrorLogSection);
  gThreadErrorLog = std::move(Log);
}

void ReportThreadError(std::string_view Message) {
  LogThreadError(Message);
}

TCairnThread::TCairnThread(TCairnThreadPriority APriority) : FPriority(APriority) {}

TCairnThread::~TCairnThread() {
  TerminateAndWait();
}

// A derived class whose Execute uses its own members has to call this in its own destructor, as
// TCairnTimerThread does: when the base destructor runs, those members are already gone. A second
// call finds nothing to join and does no harm.
void TCairnThread::TerminateAndWait() {
  if (FStarted.load() && !FFinished.load()) Terminate();
  if (FThreadHandle.joinable()) {
    if (FThreadHandle.get_id() == std::this_thread::get_id())
      FThreadHandle.detach();  // the thread is destroying its own object
    else
      FThreadHandle.join();
  }
}

// Starts in two stages: the new thread publishes its ID and waits, and this side sets the priority
// before letting it go. Execute therefore never runs before ThreadID is known and the priority has
// been applied. A second call does nothing.
void TCairnThread::Start() {
  if (FStarted.load()) return;
  try {
    FThreadHandle = std::thread(&TCairnThread::ThreadProc, this);
  } catch (const std::system_error& e) {
    // CheckThreadError returns quietly on 0, so a missing code is replaced to make sure that a
    // failed start raises an error.
    CheckThreadError(e.code().value() != 0 ? e.code().value() : EAGAIN);
  }
  {
    std::unique_lock<std::mutex> guard(FStartSection);
    FStartCondition.wait(guard, [this] { return FIdKnown; });
  }
  FStarted.store(true);
  try {
    ApplyPriority();
  } catch (...) {
    // The thread exists: let it run to its end before the error leaves.
    Terminate();
    // FTerminated is already set, so the released thread skips Execute but still runs DoTerminate.
    Resume();
    FThreadHandle.join();
    throw;
  }
  Resume();
}

void TCairnThread::Resume() {
  // Notified under the lock: once it is released the thread may end and, with FreeOnTerminate,
  // free this object, so nothing here touches it afterwards.
  std::lock_guard<std::mutex> guard(FStartSection);
  FResumed = true;
  FStartCondition.notify_all();
}

void TCairnThread::ThreadProc(TCairnThread* Thread) {
  {
    std::unique_lock<std::mutex> guard(Thread->FStartSection);
    Thread->FThreadID.store(CurrentThreadID());
    Thread->FIdKnown = true;
    Thread->FStartCondition.notify_all();
    // Holds the thread until Resume. The predicate also covers a notification meant for Start,
    // since both sides share one condition variable.
    Thread->FStartCondition.wait(guard, [Thread] { return Thread->FResumed; });
  }
  if (!Thread->FTerminated.load()) RunLogged(*Thread, "Execute", [Thread] { Thread->Execute(); });
  // Read before DoTerminate, so a handler that changes the flag comes too late to affect this run.
  bool freeIt = Thread->FFreeOnTerminate.load();
  RunLogged(*Thread, "OnTerminate", [Thread] { Thread->DoTerminate(); });
  Thread->FFinished.store(true);
  if (freeIt) {
    // With the handle detached, the destructor finds nothing to join and does not wait for its own
    // thread.
    Thread->FThreadHandle.detach();
    delete Thread;
  }
  // The exit code stays readable through ReturnValue; std::thread has none of its own.
}

void TCairnThread::Terminate() {
  FTerminated.store(true);
}

int32_t TCairnThread::WaitFor() {
  // A thread cannot join itself; called from inside, this returns the current value at once.
  if (FThreadHandle.joinable() && FThreadHandle.get_id() != std::this_thread::get_id())
    FThreadHandle.join();
  return FReturnValue.load();
}

void TCairnThread::SetPriority(TCairnThreadPriority Value) {
  FPriority = Value;
  // Before Start the value is just stored, and Start applies it. After the end there is no thread
  // left to change.
  if (FStarted.load() && !FFinished.load()) ApplyPriority();
}

void TCairnThread::DoTerminate() {
  if (FOnTerminate) FOnTerminate(this);
}

void TCairnThread::ApplyPriority() {
  // On Linux, PRIO_PROCESS with a thread ID changes that one thread. The ID must be published
  // first, which the handshake in Start ensures.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(FThreadID.load()), NiceValueOf(FPriority)) == 0)
    return;
  int code = errno;
  // Without the right to raise a priority (or to lower a nice value again) the thread keeps the
  // one it has, as there is no equivalent to fall back to; the thread having ended is no error.
  if (code == EACCES || code == EPERM || code == ESRCH) return;
  CheckThreadError(code);
}

// ---------------------------------------------------------------------------------------------
// Spin locks

bool SpinLockEnterRead(std::atomic<int32_t>& Word, uint32_t Timeout) {
  uint32_t start = 0;
  int rounds = 0;
  for (bool first = true;; first = false) {
    int32_t value = Word.load();
    if (value >= 0) {
      if (AtomicCompareExchange(Word, value + 1, value) == value) return true;
      continue;  // lost a race: retry at once
    }
    if (first) {
      start = TickCount();
      continue;
    }
    if (!SpinWait(start, Timeout, rounds)) return false;
  }
}

void SpinLockLeaveRead(std::atomic<int32_t>& Word) {
  for (;;) {
    int32_t value = Word.load();
    // A free word or a writer's -1 is left alone, so a surplus call cannot turn 0 into a writer's
    // mark.
    if (value <= 0) return;
    if (AtomicCompareExchange(Word, value - 1, value) == value) return;
  }
}

bool SpinLockEnterWrite(std::atomic<int32_t>& Word, uint32_t Timeout) {
  uint32_t start = 0;
  int rounds = 0;
  for (bool first = true;; first = false) {
    // A writer needs the word to be exactly 0, so one reader or another writer keeps it out, and a
    // thread already holding the lock waits for itself.
    if (AtomicCompareExchange(Word, -1, 0) == 0) return true;
    if (first) {
      // The clock is read after the first failure, so an uncontended entry does not pay for it.
      start = TickCount();
      continue;
    }
    if (!SpinWait(start, Timeout, rounds)) return false;
  }
}

bool SpinLockLeaveWrite(std::atomic<int32_t>& Word) {
  // Gives false and changes nothing when no writer holds the word.
  return AtomicCompareExchange(Word, 0, -1) == -1;
}

// ---------------------------------------------------------------------------------------------
// Reader/writer lock

TCairnReadWriteLock::TCairnReadWriteLock() : FReadSemaphore(1, 1), FWriteSemaphore(1, 1) {}

// The first reader takes the write semaphore for all readers, and the last one to leave returns
// it. Those may be different threads, which a semaphore allows because it has no owner. While the
// first reader waits for a writer it keeps the read semaphore, so later readers queue behind it.
// Both waits use the full timeout, so the call can take up to twice as long.
bool TCairnReadWriteLock::EnterRead(uint32_t WaitTimeout) {
  // Not having the count's guard in time: give up before touching the count.
  if (FReadSemaphore.WaitFor(WaitTimeout) != wrSignaled) return false;
  ++FReaderCount;
  if (FReaderCount == 1 && FWriteSemaphore.WaitFor(WaitTimeout) != wrSignaled) {
    --FReaderCount;
    FReadSemaphore.Release();
    return false;
  }
  FReadSemaphore.Release();
  return true;
}

bool TCairnReadWriteLock::LeaveRead() {
  FReadSemaphore.WaitFor(INFINITE_TIMEOUT);
  if (FReaderCount <= 0) {  // no reader to leave: the writer's hold must not be released
    FReadSemaphore.Release();
    return false;
  }
  if (--FReaderCount == 0) FWriteSemaphore.Release();
  FReadSemaphore.Release();
  return true;
}

bool TCairnReadWriteLock::EnterWrite(uint32_t WaitTimeout) {
  return FWriteSemaphore.WaitFor(WaitTimeout) == wrSignaled;
}

bool TCairnReadWriteLock::LeaveWrite() {
  // Belongs after a successful EnterWrite: the semaphore cannot tell a writer's hold from one
  // taken for the readers.
  return FWriteSemaphore.Release();
}

int32_t TCairnReadWriteLock::ReaderCount() {
  FReadSemaphore.WaitFor(INFINITE_TIMEOUT);
  int32_t count = FReaderCount;
  FReadSemaphore.Release();
  return count;
}

// ---------------------------------------------------------------------------------------------
// Handle tables

TCairnHandleObjects::TCairnHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FCapacity(std::max<int32_t>(MaximumSize, 0)),
      FHandles((static_cast<size_t>(FCapacity) + 31) / 32, 0u),
      FLockableObjects(ObjectsAreLockable),
      // Small tables would get a step of 0; they grow one slot at a time instead.
      FObjectExpandCount(std::max<int32_t>(FCapacity / 16, 1)) {}

TCairnHandleObjects::~TCairnHandleObjects() {
  FreeObjects();
  if (FLockableObjects) {
    std::lock_guard<TCairnCriticalSection> guard(FLockSection);
    FObjectLocks.clear();
  }
}

// Handle h is bit h - 1 of the bitmap, so handle 33 is bit 0 of word 1. In FObjects the handle is
// the index itself, and slot 0 stays empty.
bool TCairnHandleObjects::HandleUsed(int32_t Handle) const {
  if (Handle < 1 || Handle > FCapacity) return false;
  uint32_t bit = static_cast<uint32_t>(Handle - 1);
  return (FHandles[bit / 32] >> (bit % 32)) & 1u;
}

// Makes no range check; callers pass a handle from 1 to FCapacity.
void TCairnHandleObjects::MarkHandle(int32_t Handle, bool Used) {
  uint32_t bit = static_cast<uint32_t>(Handle - 1);
  if (Used)
    FHandles[bit / 32] |= 1u << (bit % 32);
  else
    FHandles[bit / 32] &= ~(1u << (bit % 32));
}

int32_t TCairnHandleObjects::FirstFreeHandle() const {
  for (size_t w = 0; w < FHandles.size(); ++w) {
    if (FHandles[w] == 0xFFFFFFFFu) continue;
    for (uint32_t b = 0; b < 32; ++b) {
      int32_t handle = static_cast<int32_t>(w * 32 + b + 1);
      // The last word can have bits past the capacity: with 40 handles, bit 8 of word 1 would be
      // handle 41, so the table is full.
      if (handle > FCapacity) return 0;
      if (!((FHandles[w] >> b) & 1u)) return handle;
    }
  }
  return 0;
}

// Rounds up to a multiple of the step: Count 5 with step 4 gives 8. The lock array grows along
// with the objects so that an index valid in one is valid in the other. FLockSection covers just
// the locks, so callers must serialize changes to the objects.
void TCairnHandleObjects::EnsureCapacity(int32_t Count) {
  if (static_cast<int32_t>(FObjects.size()) >= Count) return;
  int32_t size = ((Count + FObjectExpandCount - 1) / FObjectExpandCount) * FObjectExpandCount;
  FObjects.resize(static_cast<size_t>(size), nullptr);
  if (FLockableObjects) {
    std::lock_guard<TCairnCriticalSection> guard(FLockSection);
    FObjectLocks.resize(static_cast<size_t>(size));
  }
}

void TCairnHandleObjects::StoreObject(int32_t Index, TCairnHandleObject* Object,
                                      bool FreeExisting) {
  if (Object != nullptr) {
    if (Index < FNumObjects && FreeExisting && FObjects[Index] != Object) delete FObjects[Index];
    if (Index + 1 > FNumObjects) {
      EnsureCapacity(Index + 1);
      FNumObjects = Index + 1;
    }
    FObjects[Index] = Object;
  } else if (Index < FNumObjects) {
    TCairnHandleObject* old = FObjects[Index];
    // The slot is emptied before the delete, so a destructor that looks at the table does not find
    // the dying object.
    FObjects[Index] = nullptr;
    if (FreeExisting) delete old;
  }
}

// Gives the object the lowest free handle and takes ownership. If the table is full, the caller
// still owns the object; if locking fails, it stays registered and the caller's pointer is already
// empty.
void TCairnHandleObjects::Register(std::unique_ptr<TCairnHandleObject>& Object, bool AcquireLock) {
  if (!Object) throw Exception("Cannot add a missing handle object");
  int32_t handle = FirstFreeHandle();
  if (handle == 0)
    throw Exception("Handle objects container capacity (" + std::to_string(FCapacity) +
                    ") exceeded");
  MarkHandle(handle, true);
  TCairnHandleObject* raw = Object.release();
  StoreObject(handle, raw, true);
  raw->SetHandle(handle);
  // The lock is found through the object's handle, so SetHandle has to come first. It can still be
  // held from an earlier object under the same handle, in which case the short wait fails.
  if (AcquireLock && FLockableObjects && !LockObject(raw, 1))
    throw Exception("Cannot lock new handle object (" + std::to_string(handle) + ")");
}

// Puts the object under the handle it already carries, without freeing one it displaces.
// ClearObject is the counterpart: it frees the slot but neither deletes the object nor resets its
// handle.
void TCairnHandleObjects::SetObject(TCairnHandleObject* Object) {
  if (Object == nullptr) return;
  int32_t handle = Object->Handle();
  if (handle < 1 || handle > FCapacity) return;
  MarkHandle(handle, true);
  StoreObject(handle, Object, false);
}

void TCairnHandleObjects::ClearObject(TCairnHandleObject* Object) {
  if (Object == nullptr) return;
  int32_t handle = Object->Handle();
  if (handle < 1 || handle > FCapacity) return;
  MarkHandle(handle, false);
  StoreObject(handle, nullptr, false);
}

bool TCairnHandleObjects::RemoveObject(TCairnHandleObject* Object, bool ReleaseLock) {
  if (Object == nullptr || Object->Handle() == 0) return false;
  int32_t handle = Object->Handle();
  // Only the object registered under the handle is removed; a stale handle leaves the slot alone.
  bool result = HandleUsed(handle) && FObjects[handle] == Object;
  if (result) {
    MarkHandle(handle, false);
    StoreObject(handle, nullptr, false);
    // Must come before SetHandle(0), because UnlockObject looks up the lock by the handle.
    if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Object);
  }
  Object->SetHandle(0);
  return result;
}

bool TCairnHandleObjects::ObjectExists(int32_t Handle) const {
  return HandleUsed(Handle);
}

TCairnHandleObject* TCairnHandleObjects::FindObject(int32_t Handle) const {
  if (!HandleUsed(Handle) || Handle >= FNumObjects) return nullptr;
  return FObjects[Handle];
}

int32_t TCairnHandleObjects::NextUsedHandle(int32_t After) const {
  // Tables hold thousands of handles and few objects: whole words of free handles are passed
  // over at once.
  for (int32_t h = std::max(After, 0) + 1; h <= FCapacity;) {
    const uint32_t bit = static_cast<uint32_t>(h - 1);
    // The shift drops the handles before h. With handle 40 alone in use, a search from 1 skips to
    // 33, finds 7 trailing zeros and lands on 40.
    const uint32_t word = FHandles[bit / 32] >> (bit % 32);
    if (word == 0) {
      h += static_cast<int32_t>(32 - bit % 32);
      continue;
    }
    h += std::countr_zero(word);
    return h <= FCapacity ? h : 0;
  }
  return 0;
}

// Start with Handle 0 and call until false. The search goes by number, so removing the current
// object does not disturb the walk.
bool TCairnHandleObjects::NextObject(int32_t& Handle, TCairnHandleObject*& Object) const {
  const int32_t h = NextUsedHandle(Handle);
  if (h != 0) {
    Handle = h;
    Object = FindObject(h);
    return true;
  }
  Object = nullptr;
  return false;
}

void TCairnHandleObjects::FreeObjects() {
  struct TFreeingGuard {
    bool& flag;
    ~TFreeingGuard() { flag = false; }
  } guard{FFreeing};
  FFreeing = true;
  // The bitmap is read anew for each step, so objects that an earlier destructor removed from the
  // table are passed over.
  for (int32_t h = NextUsedHandle(0); h != 0; h = NextUsedHandle(h)) {
    TCairnHandleObject* object = h < FNumObjects ? FObjects[h] : nullptr;
    MarkHandle(h, false);
    StoreObject(h, nullptr, false);
    delete object;  // its destructor may remove itself: the handle is already free
  }
}

// Locks are created on first use and belong to the handle, so the next object under that handle
// shares the lock. Growing the array moves the owning pointers but not the locks, and the returned
// address stays valid.
TCairnReadWriteLock* TCairnHandleObjects::EnsureObjectLock(int32_t Handle) {
  std::lock_guard<TCairnCriticalSection> guard(FLockSection);
  auto& lock = FObjectLocks[static_cast<size_t>(Handle)];
  if (!lock) lock = std::make_unique<TCairnReadWriteLock>();
  return lock.get();
}

bool TCairnHandleObjects::LockObject(TCairnHandleObject* Object, uint32_t WaitTimeout) {
  if (!FLockableObjects || Object == nullptr) return false;
  int32_t handle = Object->Handle();
  if (handle < 1 || handle >= FNumObjects) return false;
  // The wait happens after FLockSection is released; otherwise UnlockObject could not get in to
  // end it. The write side is used, so the hold is exclusive, even against the same thread.
  return EnsureObjectLock(handle)->EnterWrite(WaitTimeout);
}

bool TCairnHandleObjects::UnlockObject(TCairnHandleObject* Object) {
  if (!FLockableObjects || Object == nullptr) return false;
  int32_t handle = Object->Handle();
  if (handle < 1 || handle >= FNumObjects) return false;
  TCairnReadWriteLock* lock;
  {
    std::lock_guard<TCairnCriticalSection> guard(FLockSection);
    lock = FObjectLocks[static_cast<size_t>(handle)].get();
  }
  return lock != nullptr && lock->LeaveWrite();  // never locked: nothing to unlock
}

// ---------------------------------------------------------------------------------------------
// Timers

TCairnTimerThread::TCairnTimerThread(TCairnThreadTimer* ATimer, int32_t AInterval)
    : TCairnThread(tpLower), FTimer(ATimer), FInterval(AInterval) {
  Start();  // the class is final: it is fully built here
}

TCairnTimerThread::~TCairnTimerThread() {
  // Both calls belong here, while FEvent, on which Execute waits, still exists.
  Stop();
  TerminateAndWait();
}

void TCairnTimerThread::Stop() {
  // The flag is set before the signal, so the woken thread sees it and leaves without firing.
  Terminate();
  FEvent.Signal();
}

void TCairnTimerThread::Execute() {
  while (!Terminated()) {
    // Each wait begins after the handler has returned, so the handler's running time adds to the
    // interval.
    TCairnWaitResult result = FEvent.WaitFor(static_cast<uint32_t>(FInterval));
    if (Terminated()) break;
    switch (result) {
      case wrSignaled:
      // A failing wait would return at once every time, so the loop ends instead of spinning.
      case wrFailed:
        Terminate();
        break;
      case wrTimeout:
        FTimer->FireTimer();
        break;
      case wrAbandoned:
        break;
    }
  }
}

TCairnThreadTimer::~TCairnThreadTimer() {
  // The thread calls back through its FTimer pointer, so it has to end before this object's
  // members go.
  FEnabled = false;
  StopThread();
}

void TCairnThreadTimer::StopThread() {
  if (!FThread) return;
  FThread->Stop();
  FThread->WaitFor();
  FThread.reset();
}

void TCairnThreadTimer::StartThreadWhenDue() {
  // FThread is empty here because the setters call StopThread first. An interval of 0 or less, or
  // no handler, means no thread.
  if (FInterval > 0 && FEnabled && FOnTimer)
    FThread = std::make_unique<TCairnTimerThread>(this, FInterval);
}

// The old thread is ended before a setting changes, so the timer thread never reads a setting
// while it is being written; then a new thread starts with the new settings.
void TCairnThreadTimer::SetInterval(int32_t Value) {
  if (Value == FInterval) return;
  StopThread();
  FInterval = Value;
  StartThreadWhenDue();
}

void TCairnThreadTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  StopThread();
  FEnabled = Value;
  StartThreadWhenDue();
}

void TCairnThreadTimer::SetOnTimer(TCairnNotifyEvent Value) {
  // There is no equality test here, so setting the same handler again also restarts the interval.
  StopThread();
  FOnTimer = std::move(Value);
  StartThreadWhenDue();
}

void TCairnThreadTimer::FireTimer() {
  // Runs on the timer's thread. An exception from the handler leaves Execute, is logged by
  // RunLogged and ends that thread.
  if (FOnTimer) FOnTimer(this);
}

}  // namespace cairn
