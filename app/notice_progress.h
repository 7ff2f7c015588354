#pragma once
// A long loop's progress in the notice window for as long as the object lives: its title, the
// count of steps done out of the total, the percent and Cancel, through the data module's hooks
// (the notice window shows it modally, so that no other input runs a handler inside the loop).
// Without hooks (tests, benchmarks) it only counts.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/platform_exceptions.h"

namespace bv {

class TDataModule1;

// The user pressed Cancel: a silent abort, which handlers let pass.
class EProgressCancelled : public cairn::EAbort {
 public:
  EProgressCancelled() : EAbort("Cancelled by the user") {}
};

class TNoticeProgress {
 public:
  TNoticeProgress(const TDataModule1& Module, std::string_view Title, int64_t Total,
                  bool CanCancel = true);
  ~TNoticeProgress();
  TNoticeProgress(const TNoticeProgress&) = delete;
  TNoticeProgress& operator=(const TNoticeProgress&) = delete;

  // One more step done; raises EProgressCancelled once the user pressed Cancel.
  void Step(std::string_view Text = {});
  // The loop found more (or fewer) steps than it first knew of.
  void SetTotal(int64_t Total) { FTotal = Total < 0 ? 0 : Total; }
  int64_t Done() const { return FDone; }
  int64_t Total() const { return FTotal; }

 private:
  const TDataModule1& FModule;
  int64_t FTotal;
  int64_t FDone = 0;
  bool FCanCancel;
};

// The wait for an outside service's answer in the notice window, modal, for as long as the
// object lives: the title, the step's text, the seconds waited out of the time-out and Cancel.
// Without hooks it shows nothing and is never cancelled.
class TWaitProgress {
 public:
  TWaitProgress(const TDataModule1& Module, std::string_view Title);
  ~TWaitProgress();
  TWaitProgress(const TWaitProgress&) = delete;
  TWaitProgress& operator=(const TWaitProgress&) = delete;

  // Shows the step and the time waited; false once Cancel was pressed.
  bool Waiting(std::string_view Step, int64_t ElapsedMs, int TimeoutMs);
  // Whether the module has a window to show the wait in.
  static bool Shown(const TDataModule1& Module);

 private:
  const TDataModule1& FModule;
  int64_t FTotal = 0;
};

// The whole percent of Done out of Total (0 for an unknown total), at most 100.
int ProgressPercent(int64_t Done, int64_t Total);

}  // namespace bv
