/*
 * Runs threads, spin locks, a reader/writer lock, a handle table with object locks, and interval
 * timers, mostly with real threads. Results come back through atomics, or are read after WaitFor
 * or join. Eventually polls where there is nothing to join, and short or zero timeouts turn a lock
 * that cannot be had into a false result instead of a hang. Thread bodies and handlers capture
 * locals by reference, so a thread must have ended before those locals go out of scope.
 */
#include "engine/support/threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

using ::testing::HasSubstr;

// Waits (bounded) until a condition holds; the bound only keeps a broken build from hanging.
template <class F>
bool Eventually(F&& condition) {
  // At 1 ms a round this gives up after roughly five seconds or more, depending on how long a
  // sleep really takes.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    SleepThread(1);
  }
  // One last look, since the condition may have come true during the final sleep.
  return condition();
}

// ---------------------------------------------------------------------------------------------
// Threads

class TTestThread : public TCairnThread {
 public:
  // Runs on the new thread, without a lock, so it must be set before Start. When empty, Execute
  // returns at once.
  std::function<void(TTestThread&)> Body;
  std::atomic<int> Terminations{0};
  std::atomic<bool> Entered{false};
  // Lets a test count Terminate calls made by the destructor, when Terminations is already gone.
  std::atomic<int>* TerminationsSeen = nullptr;  // outlives the object

  // The thread must end here, while Body and the counters still exist. By the time the base
  // destructor runs they are destroyed, and a running Execute would still be using them.
  ~TTestThread() override { TerminateAndWait(); }
  void Terminate() override {
    ++Terminations;
    if (TerminationsSeen) ++*TerminationsSeen;
    TCairnThread::Terminate();
  }
  using TCairnThread::SetReturnValue;

 protected:
  void Execute() override {
    // Set before Body, so a test can tell a thread that skipped Execute from one with nothing to
    // do.
    Entered = true;
    if (Body) Body(*this);
  }
};

TEST(CairnThread, RunsExecuteAfterStartAndReportsItsEnd) {
  TTestThread thread;
  thread.Body = [](TTestThread& t) { t.SetReturnValue(7); };
  // Declared after the thread and so destroyed before it; WaitFor below makes sure the handler has
  // run by then.
  std::atomic<TCairnBaseObject*> sender{nullptr};
  std::atomic<uint32_t> endingThread{0};
  thread.SetOnTerminate([&](TCairnBaseObject* s) {
    sender = s;
    endingThread = CurrentThreadID();
  });
  EXPECT_FALSE(thread.Started());
  thread.Start();
  EXPECT_TRUE(thread.Started());
  EXPECT_NE(thread.ThreadID(), 0u);
  EXPECT_EQ(thread.WaitFor(), 7);
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(sender.load(), &thread);
  EXPECT_EQ(endingThread.load(), thread.ThreadID());  // OnTerminate ran on the ending thread
  EXPECT_EQ(thread.WaitFor(), 7);                     // waiting again is harmless
}

TEST(CairnThread, DestroyingARunningThreadTerminatesAndWaits) {
  auto thread = std::make_unique<TTestThread>();
  std::atomic<bool> sawTerminated{false};
  std::atomic<int> terminations{0};
  thread->TerminationsSeen = &terminations;
  thread->Body = [&](TTestThread& t) {
    while (!t.Terminated()) SleepThread(1);
    sawTerminated = true;
  };
  thread->Start();
  // Without this wait the thread could be terminated before it runs, which skips Execute and
  // leaves sawTerminated false.
  ASSERT_TRUE(Eventually([&] { return thread->Entered.load(); }));
  // The destructor calls Terminate, which ends the loop in Body, and then waits, so both results
  // can be read right after.
  thread.reset();
  EXPECT_TRUE(sawTerminated);
  EXPECT_EQ(terminations.load(), 1);
}

TEST(CairnThread, DestroyingAFinishedThreadDoesNotTerminateIt) {
  auto thread = std::make_unique<TTestThread>();
  std::atomic<int> terminations{0};
  thread->TerminationsSeen = &terminations;
  thread->Start();
  // Finished must hold first: destroying a thread that is still running would call Terminate and
  // raise the count.
  ASSERT_TRUE(Eventually([&] { return thread->Finished(); }));
  thread.reset();
  EXPECT_EQ(terminations.load(), 0);
}

TEST(CairnThread, TerminatedBeforeItRunsSkipsExecute) {
  TTestThread thread;
  // The request stays in force across Start. The thread still runs to its end and calls
  // OnTerminate, so clean-up placed there is not lost.
  thread.Terminate();
  std::atomic<bool> ended{false};
  thread.SetOnTerminate([&](TCairnBaseObject*) { ended = true; });
  thread.Start();
  thread.WaitFor();
  EXPECT_FALSE(thread.Entered);
  EXPECT_TRUE(ended);
}

TEST(CairnThread, AnExceptionEndingTheThreadIsLogged) {
  std::vector<std::string> log;
  std::mutex logSection;
  // The callback runs on the failing thread, hence the mutex around the list.
  SetThreadErrorLog([&](std::string_view m) {
    std::lock_guard<std::mutex> g(logSection);
    log.emplace_back(m);
  });
  TTestThread thread;
  thread.Body = [](TTestThread&) { throw std::runtime_error("disk on fire"); };
  std::atomic<bool> ended{false};
  thread.SetOnTerminate([&](TCairnBaseObject*) { ended = true; });
  thread.Start();
  thread.WaitFor();
  // The log callback captures locals of this test, so it must be removed before they go.
  SetThreadErrorLog(nullptr);
  EXPECT_TRUE(ended);  // the clean-up still ran
  EXPECT_TRUE(thread.Finished());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("disk on fire"));
  EXPECT_THAT(log[0], HasSubstr(std::to_string(thread.ThreadID())));
}

TEST(CairnThread, FreeOnTerminateFreesItsOwnObject) {
  // A member function of a local class cannot use the test's automatic variables, so the flag is
  // static. It also stays valid if the thread ends after the test has given up waiting.
  static std::atomic<bool> destroyed;
  // A static keeps its value when the test is repeated in one process.
  destroyed = false;
  struct TSelfFreeing : TTestThread {
    ~TSelfFreeing() override { destroyed = true; }
  };
  auto* thread = new TSelfFreeing;
  // Must come before Start. From then on the object may vanish at any moment, so the test looks at
  // the flag and no longer at the pointer.
  thread->SetFreeOnTerminate(true);
  thread->Start();
  EXPECT_TRUE(Eventually([] { return destroyed.load(); }));
}

TEST(CairnThread, PriorityIsAppliedToTheRunningThread) {
  TTestThread thread;
  std::atomic<bool> release{false};
  thread.Body = [&](TTestThread&) {
    while (!release) SleepThread(1);
  };
  // Set before there is a thread, so it has to be applied at start; the second call changes a
  // running one.
  thread.SetPriority(tpLower);
  thread.Start();
  errno = 0;
  // Linux keeps a nice value per thread and accepts a thread ID here. Going from 5 to 19 lowers
  // the priority, which needs no privilege.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, thread.ThreadID()), 5);
  thread.SetPriority(tpIdle);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, thread.ThreadID()), 19);
  EXPECT_EQ(thread.Priority(), tpIdle);
  // Body does not look at Terminated, so without this WaitFor would block forever.
  release = true;
  thread.WaitFor();
}

TEST(CairnThread, ThreadErrorMessage) {
  EXPECT_NO_THROW(CheckThreadError(0));
  try {
    CheckThreadError(EAGAIN);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // EAGAIN is 11 on Linux, which is where the number in the text comes from.
    EXPECT_EQ(e.Message(), "Thread error: " + SystemErrorMessage(EAGAIN) + " (11)");
  }
  // A separate scale from the nice values above: tpLower is -1 here but 5 there.
  EXPECT_EQ(WindowsThreadPriority(tpIdle), -15);
  EXPECT_EQ(WindowsThreadPriority(tpLower), -1);
  EXPECT_EQ(WindowsThreadPriority(tpTimeCritical), 15);
}

// ---------------------------------------------------------------------------------------------
// Spin locks

TEST(SpinLock, WordStates) {
  // The word holds the whole lock state: 0 is free, a positive number counts readers, -1 is a
  // writer.
  std::atomic<int32_t> word{0};
  EXPECT_TRUE(SpinLockEnterRead(word, 0));
  EXPECT_TRUE(SpinLockEnterRead(word, 0));
  EXPECT_EQ(word.load(), 2);
  EXPECT_FALSE(SpinLockEnterWrite(word, 0));  // readers hold it
  EXPECT_EQ(word.load(), 2);
  SpinLockLeaveRead(word);
  SpinLockLeaveRead(word);
  SpinLockLeaveRead(word);  // on 0: nothing to release
  EXPECT_EQ(word.load(), 0);

  EXPECT_FALSE(SpinLockLeaveWrite(word));  // no writer
  EXPECT_TRUE(SpinLockEnterWrite(word, 0));
  EXPECT_EQ(word.load(), -1);
  // The writer is this same thread, so the lock is not reentrant; the bound of 2 makes the attempt
  // fail instead of spinning forever.
  EXPECT_FALSE(SpinLockEnterRead(word, 2));
  EXPECT_FALSE(SpinLockEnterWrite(word, 2));
  SpinLockLeaveRead(word);  // a writer holds it: readers release nothing
  EXPECT_EQ(word.load(), -1);
  EXPECT_TRUE(SpinLockLeaveWrite(word));
  EXPECT_EQ(word.load(), 0);
}

TEST(SpinLock, WritersExcludeEachOtherAcrossThreads) {
  TCairnReadWriteSpinLock lock;
  int64_t counter = 0;  // guarded by the lock only
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.BeginWrite();
        // A plain increment. If two writers overlapped, updates could be lost and the total would
        // fall short of 4 * 2000 = 8000.
        ++counter;
        lock.EndWrite();
        // Mixes readers in, so writers also meet a word above 0.
        lock.BeginRead();
        lock.EndRead();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  // Back to 0 means enters and leaves balanced.
  EXPECT_EQ(lock.Value(), 0);
}

// ---------------------------------------------------------------------------------------------
// Reader/writer lock

TEST(ReadWriteLock, ReadersShareAndKeepTheWriterOut) {
  TCairnReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(0));
  EXPECT_TRUE(lock.EnterRead(0));  // readers share
  EXPECT_EQ(lock.ReaderCount(), 2);
  // The failed writer must leave nothing behind, or the LeaveRead calls and the later EnterWrite
  // would not succeed.
  EXPECT_FALSE(lock.EnterWrite(5));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.EnterWrite(0));  // one reader still in
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.LeaveRead());  // no reader left
  EXPECT_TRUE(lock.EnterWrite(0));

  EXPECT_FALSE(lock.EnterRead(5));   // a writer holds it
  EXPECT_EQ(lock.ReaderCount(), 0);  // the failed reader left the count as it was
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_FALSE(lock.LeaveWrite());  // not held
  // Shows that the refused LeaveWrite above did not upset the lock: both kinds of entry still
  // work.
  EXPECT_TRUE(lock.EnterRead(0));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ReadWriteLock, TheLastReaderToLeaveLetsTheWriterIn) {
  TCairnReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead());  // first reader, on this thread
  std::thread second([&] { ASSERT_TRUE(lock.EnterRead()); });
  // Both readers must be in before the writer starts, otherwise it could slip in between them.
  second.join();
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    lock.EnterWrite();
    writerIn = true;
    lock.LeaveWrite();
  });
  EXPECT_TRUE(lock.LeaveRead());  // the first reader leaves first
  // Holds whatever the timing, because the second reader has not left.
  EXPECT_FALSE(writerIn);
  // This thread never entered. The lock counts readers and does not tie them to threads.
  std::thread([&] { EXPECT_TRUE(lock.LeaveRead()); }).join();  // the last one, on another thread
  // Returns only once the last LeaveRead has let the writer in.
  writer.join();
  EXPECT_TRUE(writerIn);
}

// ---------------------------------------------------------------------------------------------
// Handle tables

struct TTracked : TCairnHandleObject {
  explicit TTracked(std::vector<int>* freed, int tag = 0, TCairnHandleObjects* table = nullptr)
      : FFreed(freed), FTag(tag), FTable(table) {}
  ~TTracked() override {
    // Removes itself from inside its own destructor, asking for its lock to be released too. This
    // is what FreeObjects has to cope with below.
    if (FTable) RemovedInDestructor = FTable->RemoveObject(this, true);
    // Records the order of destruction. The list must outlive the objects, so tests declare it
    // before the table.
    if (FFreed) FFreed->push_back(FTag);
  }
  std::vector<int>* FFreed;
  int FTag;
  TCairnHandleObjects* FTable;
  bool RemovedInDestructor = false;
};

TEST(HandleObjects, HandsOutTheLowestFreeHandleUpToItsCapacity) {
  std::vector<int> freed;
  TCairnHandleObjects table(64);
  std::vector<TTracked*> objects;
  for (int i = 1; i <= 3; ++i) {
    objects.push_back(table.AddObject(std::make_unique<TTracked>(&freed, i)));
    EXPECT_EQ(objects.back()->Handle(), i);
  }
  TTracked* second = objects[1];
  // Removal hands the object back without deleting it, sets its handle to 0 and frees slot 2.
  EXPECT_TRUE(table.RemoveObject(second));
  EXPECT_EQ(second->Handle(), 0);
  EXPECT_FALSE(table.ObjectExists(2));
  EXPECT_EQ(table.FindObject(2), nullptr);
  std::unique_ptr<TTracked> removed(second);  // the caller owns it again

  TTracked* again = table.AddObject(std::make_unique<TTracked>(&freed, 20));
  EXPECT_EQ(again->Handle(), 2);  // the freed handle is reused
  // Handles 1 to 3 are taken again, so these 61 objects fill the table exactly to 64.
  for (int i = 4; i <= 64; ++i) table.AddObject(std::make_unique<TTracked>(&freed, i));
  EXPECT_EQ(table.FindObject(64)->Handle(), 64);
  try {
    // The object was passed by unique_ptr, so it is destroyed when the call throws, leaving tag 65
    // in the list.
    table.AddObject(std::make_unique<TTracked>(&freed, 65));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Handle objects container capacity (64) exceeded");
  }
  EXPECT_EQ(freed, std::vector<int>{65});  // the refused object, nothing of the table's
  EXPECT_FALSE(table.ObjectExists(65));
  EXPECT_FALSE(table.ObjectExists(0));
  EXPECT_EQ(table.FindObject(-1), nullptr);
}

TEST(HandleObjects, RemovingTwiceAndUnregisteredObjects) {
  TCairnHandleObjects table(16);
  TTracked stranger(nullptr);
  EXPECT_FALSE(table.RemoveObject(&stranger));
  EXPECT_EQ(stranger.Handle(), 0);

  TTracked* object = table.AddObject(std::make_unique<TTracked>(nullptr));
  EXPECT_TRUE(table.RemoveObject(object));
  EXPECT_EQ(object->Handle(), 0);
  EXPECT_FALSE(table.RemoveObject(object));
  EXPECT_EQ(object->Handle(), 0);
  // The table gave up ownership at the first removal.
  delete object;

  // An object carrying another's handle does not remove that one.
  TTracked* real = table.AddObject(std::make_unique<TTracked>(nullptr));
  TTracked impostor(nullptr);
  // The slot is matched by object as well as by handle, so a borrowed handle must not empty it.
  impostor.SetHandle(real->Handle());
  EXPECT_FALSE(table.RemoveObject(&impostor));
  EXPECT_EQ(table.FindObject(real->Handle()), real);
}

TEST(HandleObjects, NextObjectVisitsInHandleOrder) {
  TCairnHandleObjects table(100);
  std::vector<TTracked*> objects;
  for (int i = 0; i < 5; ++i)
    objects.push_back(table.AddObject(std::make_unique<TTracked>(nullptr)));
  table.RemoveObject(objects[0]);
  table.RemoveObject(objects[3]);
  delete objects[0];
  delete objects[3];
  std::vector<int32_t> seen;
  // The search starts above the given handle, so 0 means from the beginning. Handles 1 and 4 were
  // removed, leaving 2, 3 and 5.
  int32_t handle = 0;
  TCairnHandleObject* object = nullptr;
  while (table.NextObject(handle, object)) {
    EXPECT_EQ(object->Handle(), handle);
    seen.push_back(handle);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(object, nullptr);
}

TEST(HandleObjects, NextObjectAndFreeObjectsCrossWordsAndStopAtTheCapacity) {
  // Kept handles at the edges of the words of 32 handles, up to the last one of a capacity
  // that is not a multiple of 32.
  const std::vector<int32_t> kept = {1, 32, 33, 64, 65, 97, 100};
  std::vector<int> freed;
  TCairnHandleObjects table(100);
  std::vector<TTracked*> objects;
  // Handles are given out in order, so tag and handle are equal and freed tags can be compared
  // with kept.
  for (int i = 1; i <= 100; ++i)
    objects.push_back(table.AddObject(std::make_unique<TTracked>(&freed, i)));
  for (TTracked* object : objects) {
    if (std::find(kept.begin(), kept.end(), object->Handle()) != kept.end()) continue;
    // These objects know no table, so they must be taken out before they are deleted, or the table
    // would keep a dangling pointer.
    table.RemoveObject(object);
    delete object;
  }
  // Drops the 93 tags recorded by the deletes above.
  freed.clear();
  std::vector<int32_t> seen;
  int32_t handle = 0;
  TCairnHandleObject* object = nullptr;
  while (table.NextObject(handle, object)) seen.push_back(object->Handle());
  EXPECT_EQ(seen, kept);
  // 64 is the last handle of the second word, so the search must go on into the third.
  handle = 64;
  ASSERT_TRUE(table.NextObject(handle, object));
  EXPECT_EQ(handle, 65);
  // The fourth word has room for handles up to 128, but the search has to stop at the capacity.
  handle = 100;
  EXPECT_FALSE(table.NextObject(handle, object));
  table.FreeObjects();
  EXPECT_EQ(freed, std::vector<int>(kept.begin(), kept.end()));
}

TEST(HandleObjects, ClearAndSetObject) {
  TCairnHandleObjects table(8);
  TTracked* object = table.AddObject(std::make_unique<TTracked>(nullptr));
  // Empties the slot but, unlike RemoveObject, leaves the handle on the object. SetObject uses
  // that handle to find the slot again.
  table.ClearObject(object);
  EXPECT_EQ(object->Handle(), 1);  // keeps its handle
  EXPECT_FALSE(table.ObjectExists(1));
  table.SetObject(object);
  EXPECT_EQ(table.FindObject(1), object);
}

TEST(HandleObjects, FreeObjectsFreesEachOnceAndSelfRemovalReleasesNoLock) {
  std::vector<int> freed;
  TCairnHandleObjects table(32, true);
  // The last argument leaves the new object locked. The first two objects also call RemoveObject
  // from their destructors while FreeObjects is going through the table.
  TTracked* a = table.AddObject(std::make_unique<TTracked>(&freed, 1, &table), true);
  TTracked* b = table.AddObject(std::make_unique<TTracked>(&freed, 2, &table), true);
  table.AddObject(std::make_unique<TTracked>(&freed, 3));
  EXPECT_FALSE(table.LockObject(a, 0));  // locked by AddObject
  EXPECT_FALSE(table.LockObject(b, 0));

  table.FreeObjects();
  EXPECT_EQ(freed, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(table.Freeing());
  int32_t handle = 0;
  TCairnHandleObject* object;
  EXPECT_FALSE(table.NextObject(handle, object));

  // The locks of handles 1 and 2 were not released by the destructors' removals.
  TTracked* next = table.AddObject(std::make_unique<TTracked>(nullptr));
  EXPECT_EQ(next->Handle(), 1);
  // The lock belongs to the handle, not to the object: this one inherits the lock taken for the
  // first object and must be unlocked before it can be locked.
  EXPECT_FALSE(table.LockObject(next, 0));
  EXPECT_TRUE(table.UnlockObject(next));
  EXPECT_TRUE(table.LockObject(next, 0));
}

TEST(HandleObjects, ObjectLocks) {
  // Without the second argument a table has no object locks, and locking and unlocking both return
  // false.
  TCairnHandleObjects plain(8), lockable(8, true);
  TTracked* p = plain.AddObject(std::make_unique<TTracked>(nullptr), true);  // no lock taken
  EXPECT_FALSE(plain.LockObject(p, 0));
  EXPECT_FALSE(plain.UnlockObject(p));

  TTracked* o = lockable.AddObject(std::make_unique<TTracked>(nullptr));
  EXPECT_FALSE(lockable.UnlockObject(o));  // never locked
  EXPECT_TRUE(lockable.LockObject(o, 0));
  // A second attempt fails even on the thread that holds the lock.
  EXPECT_FALSE(lockable.LockObject(o, 1));
  bool lockedElsewhere = true;
  std::thread([&] { lockedElsewhere = lockable.LockObject(o, 1); }).join();
  EXPECT_FALSE(lockedElsewhere);
  EXPECT_TRUE(lockable.RemoveObject(o, true));  // releases the lock
  EXPECT_FALSE(lockable.LockObject(o, 0));      // handle 0 now
  // Puts the object back under its old handle. Locking it then succeeds, which proves the removal
  // released the lock.
  o->SetHandle(1);
  lockable.SetObject(o);
  EXPECT_TRUE(lockable.LockObject(o, 0));

  // The lock of a new object cannot be had: registered all the same, and the error says so.
  TCairnHandleObjects table(8, true);
  TTracked* first = table.AddObject(std::make_unique<TTracked>(nullptr), true);
  table.RemoveObject(first, false);  // still locked under handle 1
  delete first;
  try {
    // Handle 1 is free again but its lock is still held, so the call registers the object and then
    // throws.
    table.AddObject(std::make_unique<TTracked>(nullptr), true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot lock new handle object (1)");
  }
  EXPECT_TRUE(table.ObjectExists(1));
}

// ---------------------------------------------------------------------------------------------
// Timers

TEST(ThreadTimer, FiresOnItsOwnThreadWhileEnabled) {
  TCairnThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Enabled());
  std::atomic<int> fires{0};
  std::atomic<TCairnBaseObject*> sender{nullptr};
  std::atomic<uint32_t> firingThread{0};
  // Set while disabled, so no thread is started yet; one needs a handler, a nonzero interval and
  // Enabled together.
  timer.SetInterval(2);
  timer.SetOnTimer([&](TCairnBaseObject* s) {
    sender = s;
    firingThread = CurrentThreadID();
    ++fires;
  });
  EXPECT_EQ(timer.Thread(), nullptr);  // not enabled
  timer.SetEnabled(true);
  ASSERT_NE(timer.Thread(), nullptr);
  EXPECT_EQ(timer.Thread()->Priority(), tpLower);
  // Three ticks show that the timer repeats.
  ASSERT_TRUE(Eventually([&] { return fires.load() >= 3; }));
  EXPECT_EQ(sender.load(), &timer);
  EXPECT_NE(firingThread.load(), CurrentThreadID());
  EXPECT_EQ(firingThread.load(), timer.Thread()->ThreadID());

  // Also needed before the test ends: the handler's variables were declared after the timer and
  // are destroyed first.
  timer.SetEnabled(false);
  EXPECT_EQ(timer.Thread(), nullptr);
  int after = fires.load();
  // Five intervals of 2 ms, enough for a leftover thread to show itself.
  SleepThread(10);
  EXPECT_EQ(fires.load(), after);  // no thread, no tick
}

TEST(ThreadTimer, ThreadOnlyWithIntervalEnabledAndHandler) {
  TCairnThreadTimer timer;
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Thread(), nullptr);  // no handler
  timer.SetOnTimer([](TCairnBaseObject*) {});
  ASSERT_NE(timer.Thread(), nullptr);
  timer.SetInterval(0);
  EXPECT_EQ(timer.Thread(), nullptr);
  timer.SetInterval(50);
  ASSERT_NE(timer.Thread(), nullptr);

  uint32_t id = timer.Thread()->ThreadID();
  // The thread ID serves as the sign of a restart: unchanged for a repeated value, different after
  // a new handler is set.
  timer.SetInterval(50);  // the same value: not restarted
  EXPECT_EQ(timer.Thread()->ThreadID(), id);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Thread()->ThreadID(), id);
  timer.SetOnTimer([](TCairnBaseObject*) {});  // always restarts
  ASSERT_NE(timer.Thread(), nullptr);
  EXPECT_NE(timer.Thread()->ThreadID(), id);
  // The new thread takes over the interval set earlier.
  EXPECT_EQ(timer.Thread()->Interval(), 50);
  timer.SetOnTimer(nullptr);
  EXPECT_EQ(timer.Thread(), nullptr);
}

TEST(ThreadTimer, DestroyingARunningTimerEndsItsThread) {
  std::atomic<int> fires{0};
  auto timer = std::make_unique<TCairnThreadTimer>();
  // 100 seconds, so a destructor that slept through the interval would be plain to see.
  timer->SetInterval(100000);  // would not tick for a long time
  timer->SetOnTimer([&](TCairnBaseObject*) { ++fires; });
  timer->SetEnabled(true);
  ASSERT_NE(timer->Thread(), nullptr);
  timer.reset();  // must not wait for the interval
  // Being woken to end must not count as a tick.
  EXPECT_EQ(fires.load(), 0);
}

}  // namespace
}  // namespace cairn
