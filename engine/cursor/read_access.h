#pragma once
// The frame of every local read operation of a cursor: change detection (or the table read lock
// under strict change detection) at its start, and the release of the table read lock at its end,
// also when the operation fails. The read lock may also be taken in between, by the buffer cache
// on a miss; the release at the end covers that too. Reads nested in the frame (a BLOB opened to
// judge a filter, a record copied with its BLOBs) work inside it: they neither check for changes
// again, which could move the cursor under the operation, nor give the lock back early.

#include <functional>
#include <utility>

namespace cairn {

class TCairnCursor;

class TCairnReadAccess {
 public:
  // CheckChanges false skips the change detection at the start (a bookmark move told to); the
  // lock is released at the end in any case.
  explicit TCairnReadAccess(TCairnCursor& ACursor, bool CheckChanges = true);
  // Releases quietly: on this path an error of the operation is already on its way.
  ~TCairnReadAccess();
  TCairnReadAccess(const TCairnReadAccess&) = delete;
  TCairnReadAccess& operator=(const TCairnReadAccess&) = delete;

  // The release at the end of a successful operation; a refused release raises here.
  void Release();

 private:
  TCairnCursor& FCursor;
  bool FReleased = false;
  // The cursor's mark as it stood before this frame.
  bool FOuterAccess = false;
};

// A take/release pair around one positioning step (the cursor's own read access calls); the
// release runs also when the step fails, and a failing release then gives way to the step's error.
class TCairnReadScope {
 public:
  TCairnReadScope(const std::function<void()>& Take, std::function<void()> Release)
      : FRelease(std::move(Release)) {
    Take();
  }
  ~TCairnReadScope() {
    try {
      FRelease();
    } catch (...) {
    }
  }
  TCairnReadScope(const TCairnReadScope&) = delete;
  TCairnReadScope& operator=(const TCairnReadScope&) = delete;

 private:
  std::function<void()> FRelease;
};

}  // namespace cairn
