#pragma once
// The engine's thread class, its two reader/writer locks, the handle table in which sessions,
// databases, cursors, filters and server threads are registered under small integer handles, and
// a timer that runs its handler on a thread of its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/support/base_object.h"
#include "engine/support/os_layer.h"

namespace cairn {

// An event whose Sender is the object raising it.
using TCairnNotifyEvent = std::function<void(TCairnBaseObject* Sender)>;

// An object that can be registered in a handle table; its handle is 0 while it is not.
class TCairnHandleObject : public TCairnBaseObject {
 public:
  int32_t Handle() const { return FHandle; }
  void SetHandle(int32_t Value) { FHandle = Value; }

 private:
  int32_t FHandle = 0;
};

// ---------------------------------------------------------------------------------------------
// Threads

enum TCairnThreadPriority : uint8_t {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

// The Windows thread priority a priority stands for (-15, -2, -1, 0, 1, 2, 15).
int32_t WindowsThreadPriority(TCairnThreadPriority Priority);

// Raises "Thread error: <system message> (<code>)" for a non-zero code.
void CheckThreadError(int32_t Code);

// Where an exception that ends a thread is reported; the default writes a line to stderr. An
// empty function restores the default.
using TCairnThreadErrorLog = std::function<void(std::string_view Message)>;
void SetThreadErrorLog(TCairnThreadErrorLog Log);
// Passes a message to that log, for threads that catch an exception and go on running.
void ReportThreadError(std::string_view Message);

// A thread running the virtual Execute. The OS thread starts with Start, called once the object is
// fully built (by its creator, or at the end of the constructor of a final class), so Execute never
// runs on a half-built object. A descendant whose Execute uses its own members calls
// TerminateAndWait first thing in its destructor, so Execute never runs on a half-destroyed one.
//
// With FreeOnTerminate set the thread deletes its own object when it ends: create it with new and
// keep no owner.
class TCairnThread : public TCairnHandleObject {
 public:
  explicit TCairnThread(TCairnThreadPriority APriority = tpNormal);
  ~TCairnThread() override;
  TCairnThread(const TCairnThread&) = delete;
  TCairnThread& operator=(const TCairnThread&) = delete;

  // Creates and runs the OS thread; raises the thread error when it cannot be created. Does
  // nothing when the thread was started already.
  void Start();
  // Asks Execute to end; descendants add a wake-up.
  virtual void Terminate();
  // Waits without a limit for the thread to end and returns its exit code.
  int32_t WaitFor();

  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  uint32_t ThreadID() const { return FThreadID.load(); }
  int32_t ReturnValue() const { return FReturnValue.load(); }

  TCairnThreadPriority Priority() const { return FPriority; }
  // Stores the priority and applies it at once to a started thread.
  void SetPriority(TCairnThreadPriority Value);

  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate.store(Value); }

  // Runs on the ending thread itself. Set it before Start.
  const TCairnNotifyEvent& OnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(TCairnNotifyEvent Value) { FOnTerminate = std::move(Value); }

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  void SetReturnValue(int32_t Value) { FReturnValue.store(Value); }
  // Terminate (when still running) and wait for the OS thread.
  void TerminateAndWait();

 private:
  static void ThreadProc(TCairnThread* Thread);
  void Resume();
  void ApplyPriority();

  std::thread FThreadHandle;
  std::atomic<uint32_t> FThreadID{0};
  TCairnThreadPriority FPriority;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<int32_t> FReturnValue{0};
  TCairnNotifyEvent FOnTerminate;

  // The new thread reports its id and then waits until Start has finished setting it up, as a
  // thread created suspended would.
  std::mutex FStartSection;
  std::condition_variable FStartCondition;
  bool FIdKnown = false;
  bool FResumed = false;
};

// ---------------------------------------------------------------------------------------------
// Spin locks: a 32-bit word, 0 free, n > 0 held by n readers, -1 held by one writer. Timeouts in
// ms; INFINITE_TIMEOUT waits without a limit.

bool SpinLockEnterRead(std::atomic<int32_t>& Word, uint32_t Timeout);
void SpinLockLeaveRead(std::atomic<int32_t>& Word);
bool SpinLockEnterWrite(std::atomic<int32_t>& Word, uint32_t Timeout);
bool SpinLockLeaveWrite(std::atomic<int32_t>& Word);  // false when no writer held it

// For very short regions; takes no kernel object. No fairness: a writer waits until no reader
// holds the word.
class TCairnReadWriteSpinLock : public TCairnBaseObject {
 public:
  void BeginRead() { SpinLockEnterRead(FValue, INFINITE_TIMEOUT); }
  void EndRead() { SpinLockLeaveRead(FValue); }
  void BeginWrite() { SpinLockEnterWrite(FValue, INFINITE_TIMEOUT); }
  void EndWrite() { SpinLockLeaveWrite(FValue); }
  int32_t Value() const { return FValue.load(); }

 private:
  std::atomic<int32_t> FValue{0};
};

// A reader/writer lock that favours readers: while any reader holds it a writer waits, and new
// readers join without waiting for the writer. The readers hold the write semaphore as a group;
// whichever reader leaves last releases it.
class TCairnReadWriteLock : public TCairnBaseObject {
 public:
  TCairnReadWriteLock();

  // False, with the counts unchanged, when the lock was not obtained within the timeout.
  bool EnterRead(uint32_t WaitTimeout = INFINITE_TIMEOUT);
  bool LeaveRead();  // false when no reader held it
  bool EnterWrite(uint32_t WaitTimeout = INFINITE_TIMEOUT);
  bool LeaveWrite();  // false when the lock was not held for writing
  int32_t ReaderCount();

 private:
  TCairnSemaphore FReadSemaphore;   // guards FReaderCount
  TCairnSemaphore FWriteSemaphore;  // held by the writer or by the readers as a group
  int32_t FReaderCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Handle tables

// Objects registered under the lowest free handle number, 1 to the capacity given at creation.
// The table owns the objects registered in it: FreeObjects and the destructor free them. Removing
// or clearing an object hands it back to the caller (an object may remove itself in its
// destructor). The table is not thread-safe: its owner guards it; only the creation of the
// per-object locks of a lockable table is guarded inside.
class TCairnHandleObjects : public TCairnBaseObject {
 public:
  TCairnHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable = false);
  ~TCairnHandleObjects() override;
  TCairnHandleObjects(const TCairnHandleObjects&) = delete;
  TCairnHandleObjects& operator=(const TCairnHandleObjects&) = delete;

  // Registers the object under the lowest free handle and sets its handle. Raises
  // "Handle objects container capacity (N) exceeded" when none is free (the object is then freed
  // and the table unchanged), and "Cannot lock new handle object (H)" when AcquireLock is set on a
  // lockable table and the lock is not had within 1 ms (the object stays registered, unlocked).
  template <class T>
  T* AddObject(std::unique_ptr<T> Object, bool AcquireLock = false) {
    T* raw = Object.get();
    std::unique_ptr<TCairnHandleObject> base(std::move(Object));
    Register(base, AcquireLock);
    return raw;
  }

  // Registers the object again under the handle it carries, freeing nothing.
  void SetObject(TCairnHandleObject* Object);
  // Unregisters the object's handle; the object (still carrying its handle) and its lock stay.
  void ClearObject(TCairnHandleObject* Object);
  // Unregisters the object and sets its handle to 0; true when its handle was registered. The
  // caller owns the object again.
  bool RemoveObject(TCairnHandleObject* Object, bool ReleaseLock = false);

  bool ObjectExists(int32_t Handle) const;
  TCairnHandleObject* FindObject(int32_t Handle) const;
  // Moves Handle to the next registered handle after it (start with 0); false when none is left.
  bool NextObject(int32_t& Handle, TCairnHandleObject*& Object) const;

  // Frees every registered object in handle order.
  void FreeObjects();

  bool LockObject(TCairnHandleObject* Object, uint32_t WaitTimeout);
  bool UnlockObject(TCairnHandleObject* Object);

  int32_t NumObjects() const { return FNumObjects; }
  int32_t Capacity() const { return FCapacity; }
  bool Freeing() const { return FFreeing; }

 private:
  void Register(std::unique_ptr<TCairnHandleObject>& Object, bool AcquireLock);
  bool HandleUsed(int32_t Handle) const;
  void MarkHandle(int32_t Handle, bool Used);
  int32_t FirstFreeHandle() const;
  // The first handle in use after the one given; 0 when there is none.
  int32_t NextUsedHandle(int32_t After) const;
  void StoreObject(int32_t Index, TCairnHandleObject* Object, bool FreeExisting);
  void EnsureCapacity(int32_t Count);
  TCairnReadWriteLock* EnsureObjectLock(int32_t Handle);

  int32_t FCapacity;               // handles 1 to FCapacity
  std::vector<uint32_t> FHandles;  // bit h-1 set when handle h is in use, 32 handles a word
  bool FLockableObjects;
  bool FFreeing = false;
  std::vector<TCairnHandleObject*> FObjects;  // by handle; index 0 stays empty; owned
  TCairnCriticalSection FLockSection;
  std::vector<std::unique_ptr<TCairnReadWriteLock>> FObjectLocks;
  int32_t FNumObjects = 0;
  int32_t FObjectExpandCount;
};

// ---------------------------------------------------------------------------------------------
// Timers

class TCairnThreadTimer;

// The thread of a running timer: fires the timer every Interval ms until stopped.
class TCairnTimerThread final : public TCairnThread {
 public:
  // Starts the thread at once, at tpLower.
  TCairnTimerThread(TCairnThreadTimer* ATimer, int32_t AInterval);
  ~TCairnTimerThread() override;

  // Terminates and wakes the thread so that it ends at once.
  void Stop();
  TCairnThreadTimer* Timer() const { return FTimer; }
  int32_t Interval() const { return FInterval; }

 protected:
  void Execute() override;

 private:
  TCairnEvent FEvent;
  TCairnThreadTimer* FTimer;
  int32_t FInterval;
};

// Runs OnTimer every Interval ms on a thread of its own while enabled. The handler runs on the
// timer thread and must not change the timer's settings (that would wait for its own thread).
class TCairnThreadTimer : public TCairnBaseObject {
 public:
  TCairnThreadTimer() = default;
  ~TCairnThreadTimer() override;
  TCairnThreadTimer(const TCairnThreadTimer&) = delete;
  TCairnThreadTimer& operator=(const TCairnThreadTimer&) = delete;

  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  const TCairnNotifyEvent& OnTimer() const { return FOnTimer; }
  // Always restarts the timer thread.
  void SetOnTimer(TCairnNotifyEvent Value);

  // The running timer thread, null when there is none.
  const TCairnTimerThread* Thread() const { return FThread.get(); }
  void FireTimer();

 private:
  void StopThread();
  void StartThreadWhenDue();

  int32_t FInterval = 1000;
  std::unique_ptr<TCairnTimerThread> FThread;
  TCairnNotifyEvent FOnTimer;
  bool FEnabled = false;
};

}  // namespace cairn
