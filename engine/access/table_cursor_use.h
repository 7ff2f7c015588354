#pragma once
// What the table component's operations hold while they work outside (or beside) the table's
// open cursor: a database-use flag, and the cursor they work on.

#include <functional>
#include <memory>

#include "engine/access/data_set.h"
#include "engine/cursor/cursor.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

// Holds a database-use flag for one operation: taken on construction unless already held,
// released on destruction only when this guard took it.
class TDatabaseFlagUse {
 public:
  TDatabaseFlagUse(TCairnDBDataSet& DataSet, int32_t Flag)
      : FDataSet(DataSet), FFlag(Flag), FWasSet(DataSet.SetDatabaseFlag(Flag, true)) {}
  ~TDatabaseFlagUse() {
    if (FWasSet) return;
    try {
      FDataSet.SetDatabaseFlag(FFlag, false);
    } catch (...) {
      ApplicationHandleException(std::current_exception());
    }
  }
  TDatabaseFlagUse(const TDatabaseFlagUse&) = delete;
  TDatabaseFlagUse& operator=(const TDatabaseFlagUse&) = delete;

 private:
  TCairnDBDataSet& FDataSet;
  int32_t FFlag;
  bool FWasSet;
};

// The table's own cursor when given, else a temporary one freed when the use ends (also when
// the operation fails).
class TTableCursorUse {
 public:
  TTableCursorUse(TCairnCursor* Own, const std::function<std::unique_ptr<TCairnCursor>()>& Make,
                  std::function<void(std::unique_ptr<TCairnCursor>&)> Free)
      : FFree(std::move(Free)) {
    if (Own) {
      FCursor = Own;
    } else {
      FTemp = Make();
      FCursor = FTemp.get();
    }
  }
  ~TTableCursorUse() {
    try {
      FFree(FTemp);
    } catch (...) {
      ApplicationHandleException(std::current_exception());
    }
  }
  TTableCursorUse(const TTableCursorUse&) = delete;
  TTableCursorUse& operator=(const TTableCursorUse&) = delete;
  TCairnCursor& operator*() const { return *FCursor; }
  TCairnCursor* operator->() const { return FCursor; }
  bool Temporary() const { return FTemp != nullptr; }

 private:
  std::function<void(std::unique_ptr<TCairnCursor>&)> FFree;
  std::unique_ptr<TCairnCursor> FTemp;
  TCairnCursor* FCursor = nullptr;
};

}  // namespace cairn
