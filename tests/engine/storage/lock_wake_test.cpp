// Waiters for a file's locks: one kept out by a holder of this process sleeps until that holder
// lets go and tries again only then; one kept out by another process looks again on its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/storage/file.h"

namespace cairn {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kByte = 9000;
constexpr uint32_t kLongWait = 30000;

// Counts the tries of the waiting thread, and plays a holder in another process: while Foreign
// is set, the system refuses the bytes although nothing of this process holds them.
class TCountingFile : public TCairnFile {
 public:
  TCountingFile() : TCairnFile(nullptr) {}
  bool Lock(int64_t Length, int64_t Offset) override {
    if (std::this_thread::get_id() == Waiter) ++WaiterTries;
    if (Foreign.load() && Offset <= kByte && kByte <= Offset + Length - 1) return false;
    return TCairnFile::Lock(Length, Offset);
  }
  // As the engine's files let go: the release, then the waiters it may let in.
  void Release(int64_t Length, int64_t Offset) {
    ASSERT_TRUE(Unlock(Length, Offset));
    NotifyReleased(Offset, Offset + Length - 1);
  }
  std::atomic<std::thread::id> Waiter;
  std::atomic<int32_t> WaiterTries{0};
  std::atomic<bool> Foreign{false};
};

bool Eventually(const std::function<bool()>& Condition) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!Condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  return Condition();
}

// Runs Wait on a thread of its own, counted as the file's waiter.
struct TWaiterThread {
  TWaiterThread(TCountingFile& File, std::function<bool()> Wait)
      : Thread([&File, this, Wait = std::move(Wait)] {
          File.Waiter = std::this_thread::get_id();
          Started = true;
          Granted = Wait();
          Done = true;
        }) {
    while (!Started.load()) std::this_thread::yield();
  }
  ~TWaiterThread() {
    if (Thread.joinable()) Thread.join();
  }
  std::atomic<bool> Started{false}, Done{false}, Granted{false};
  std::thread Thread;
};

// A long hold of this process costs its waiter one refused try, not one every few
// milliseconds; the release lets the waiter in ahead of any lock asked for after it.
TEST(LockWake, ARangeWaiterTriesAgainOnlyWhenTheHolderOfThisProcessLetsGo) {
  TCountingFile File;
  ASSERT_TRUE(File.Lock(1, kByte));
  TWaiterThread Waiter(File, [&] { return File.LockWaiting(1, kByte, kLongWait); });
  ASSERT_TRUE(Eventually([&] { return File.WaiterTries.load() == 1; }));
  // Twenty of the looks a polling waiter would take.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(File.WaiterTries.load(), 1);
  EXPECT_FALSE(Waiter.Done.load());
  // Queued: nobody takes the bytes in turn ahead of it, even once they are free.
  EXPECT_FALSE(File.LockInTurn(1, kByte));
  File.Release(1, kByte);
  EXPECT_FALSE(File.LockInTurn(1, kByte));
  Waiter.Thread.join();
  EXPECT_TRUE(Waiter.Granted.load());
  EXPECT_EQ(File.WaiterTries.load(), 2);
  EXPECT_FALSE(File.Lock(1, kByte));  // the waiter holds it now
}

// A reader waiting for a slot while a writer of this process holds the area sleeps as long;
// the writer's release lets it in.
TEST(LockWake, ASlotWaiterTriesAgainOnlyWhenTheRangeOfThisProcessGoes) {
  TCountingFile File;
  ASSERT_TRUE(File.Lock(100, kByte - 50));
  std::atomic<int32_t> Tries{0};
  TWaiterThread Waiter(File, [&] {
    return File.WaitForRelease(
        [&] {
          ++Tries;
          return File.LockInTurn(1, kByte, true);
        },
        kLongWait, kByte - 50, kByte + 49);
  });
  ASSERT_TRUE(Eventually([&] { return Tries.load() == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Tries.load(), 1);
  File.Release(100, kByte - 50);
  Waiter.Thread.join();
  EXPECT_TRUE(Waiter.Granted.load());
  EXPECT_EQ(Tries.load(), 2);
  EXPECT_EQ(File.LockCount(), 1);
}

// A holder in another process is never heard letting go: the waiter looks again on its own
// and gets the bytes once they are free, with no release of this process to wake it.
TEST(LockWake, AWaiterKeptOutByAnotherProcessLooksAgainUntilTheBytesAreFree) {
  TCountingFile File;
  File.Foreign = true;
  TWaiterThread Waiter(File, [&] { return File.LockWaiting(1, kByte, kLongWait); });
  ASSERT_TRUE(Eventually([&] { return File.WaiterTries.load() >= 3; }));
  EXPECT_FALSE(Waiter.Done.load());
  File.Foreign = false;
  Waiter.Thread.join();
  EXPECT_TRUE(Waiter.Granted.load());
  EXPECT_EQ(File.LockCount(), 1);
}

}  // namespace
}  // namespace cairn
