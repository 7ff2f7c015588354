#pragma once
// Who signed in and out lately, from the History rows the main window writes at sign-in and at
// shutdown: every sign-in and sign-out since a start date (QueryLogIns), and per user the latest
// sign-in with the sign-out that followed it (the memory table MemTableMostRecentEvents, filled
// from QueryMostRecentEvents by PairMostRecentEvents).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr int32_t MinimumLoginRecency = 1;
inline constexpr int32_t MaximumLoginRecency = 31;

// The date part of Now minus the whole days: with 1, midnight of yesterday.
cairn::TDateTime LoginStartDate(cairn::TDateTime Now, int32_t Days);

// A row of QueryMostRecentEvents or of the memory table: a sign-in has a Login, a sign-out a
// Logout.
struct TLoginEvent {
  std::string User;
  std::string Event;
  std::optional<cairn::TDateTime> Login;
  std::optional<cairn::TDateTime> Logout;
  bool operator==(const TLoginEvent&) const = default;
};

// The rows kept, in their order: every sign-in, which becomes the user's current one, and a
// sign-out only of that user and later than that sign-in.
std::vector<TLoginEvent> PairMostRecentEvents(const std::vector<TLoginEvent>& Rows);

class TLoginActivity {
 public:
  explicit TLoginActivity(TDataModule1& Module);
  ~TLoginActivity();
  cairn::TCairnQuery& QueryLogIns() const { return *FLogIns; }
  cairn::TCairnQuery& QueryMostRecentEvents() const { return *FMostRecent; }
  cairn::TCairnTable& MemTableMostRecentEvents() const { return *FMemTable; }
  // Both queries run again from the start date of the days and the memory table filled anew.
  void Refresh(int32_t Days);
  // The memory table closed (and the memory table dropped) through the module.
  void Close();

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FLogIns;
  std::unique_ptr<cairn::TCairnQuery> FMostRecent;
  std::unique_ptr<cairn::TCairnTable> FMemTable;
};

}  // namespace bv
