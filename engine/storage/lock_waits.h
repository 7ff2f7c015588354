#pragma once
// Who holds and who waits for which bytes of one lock file, among the sessions of this process.
// A session about to wait for bytes that the sessions it would wait for (their holders, and
// those queued before it for the same bytes) wait, in turn and over any number of steps, on
// bytes it holds itself, would wait until its time runs out: such a wait is refused at once, so
// that the later of the waiters fails with its lock error and the earlier ones go on.
//
// Holders in other processes are not seen here. Across processes the lock order keeps sessions
// out of such circles: a session gives up its read slots of the lock file before it waits for a
// transaction byte or a write area (TCairnDatabaseLockManager).
//
// Thread contract: every operation takes the registry's own mutex, which nothing holds while
// waiting for a lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cairn {

class TCairnLockWaits {
 public:
  // The registry of the lock file of that name, shared by every database lock manager of the
  // process on it (made at the first call).
  static std::shared_ptr<TCairnLockWaits> ForFile(const std::string& FileName);

  // Owner took, or gave back, the bytes First to Last (both included).
  void Held(const void* Owner, int64_t First, int64_t Last);
  void Released(const void* Owner, int64_t First, int64_t Last);
  // Everything Owner holds and waits for is forgotten.
  void Forget(const void* Owner);

  // Owner is about to wait for the bytes; with AnyByte it waits for one free byte among them
  // (a read slot), which only holders of more than one byte keep from it. False, registering
  // nothing, when the wait would close a circle of waiting sessions.
  bool BeginWait(const void* Owner, int64_t First, int64_t Last, bool AnyByte);
  // The wait is over: without the bytes, or holding First to Last (the range waited for, or the
  // byte a slot wait got) with no gap another waiter could look through.
  void EndWait(const void* Owner);
  void EndWait(const void* Owner, int64_t First, int64_t Last);

 private:
  struct TRange {
    int64_t First = 0;
    int64_t Last = 0;
    bool Overlaps(const TRange& Other) const { return First <= Other.Last && Other.First <= Last; }
  };
  struct TWait {
    TRange Range;
    bool AnyByte = false;
    uint64_t Order = 0;
  };

  // The sessions Waiter's wait is for: the holders that keep the bytes from it and the range
  // waiters served before it: for a range wait those queued earlier, for a slot wait all.
  void AppendBlockers(const void* Waiter, const TWait& Wait, std::vector<const void*>& Into) const;
  bool HoldsAgainst(const std::vector<TRange>& Ranges, const TWait& Wait) const;
  // Owner holds bytes its own new wait, or another session's wait, is kept from: only then can
  // Wait close a circle (Owner is not queued yet, so no range wait queues behind it).
  bool OwnerBlocksAWait(const void* Owner, const TWait& Wait) const;

  std::mutex FSection;
  std::unordered_map<const void*, std::vector<TRange>> FHeld;
  std::unordered_map<const void*, TWait> FWaits;
  uint64_t FNextOrder = 1;
};

}  // namespace cairn
