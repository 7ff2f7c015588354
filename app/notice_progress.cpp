/*
 * Ties the begin and end hooks of the data module to an object's lifetime, with the step hook
 * called in between, and tests each hook for being set just before calling it.
 */
#include "app/notice_progress.h"

#include <algorithm>

#include "app/data_module1.h"

namespace bv {

TNoticeProgress::TNoticeProgress(const TDataModule1& Module, std::string_view Title, int64_t Total,
                                 bool CanCancel)
    : FModule(Module), FTotal(std::max<int64_t>(Total, 0)), FCanCancel(CanCancel) {
  if (FModule.Hooks().BeginProgress)
    FModule.Hooks().BeginProgress(std::string(Title), FTotal, FCanCancel);
}

TNoticeProgress::~TNoticeProgress() {
  if (FModule.Hooks().EndProgress) FModule.Hooks().EndProgress();
}

void TNoticeProgress::Step(std::string_view Text) {
  ++FDone;
  if (!FModule.Hooks().StepProgress) return;
  // The hook runs even where cancelling is not allowed; its false answer then has no effect.
  if (!FModule.Hooks().StepProgress(FDone, FTotal, std::string(Text)) && FCanCancel)
    throw EProgressCancelled();
}

TWaitProgress::TWaitProgress(const TDataModule1& Module, std::string_view Title) : FModule(Module) {
  // The total is the time-out in seconds, known at the first tick.
  if (FModule.Hooks().BeginProgress) FModule.Hooks().BeginProgress(std::string(Title), 0, true);
}

TWaitProgress::~TWaitProgress() {
  if (FModule.Hooks().EndProgress) FModule.Hooks().EndProgress();
}

bool TWaitProgress::Waiting(std::string_view Step, int64_t ElapsedMs, int TimeoutMs) {
  if (!FModule.Hooks().StepProgress) return true;
  // A time-out below one second still gives a total of 1. The time shown stops at the total: 2500
  // ms waited of 2000 gives 2 of 2.
  FTotal = std::max<int64_t>(TimeoutMs / 1000, 1);
  return FModule.Hooks().StepProgress(std::min<int64_t>(ElapsedMs / 1000, FTotal), FTotal,
                                      std::string(Step));
}

bool TWaitProgress::Shown(const TDataModule1& Module) {
  return bool(Module.Hooks().BeginProgress);
}

int ProgressPercent(int64_t Done, int64_t Total) {
  if (Total <= 0 || Done <= 0) return 0;
  // Integer division drops the fraction, so 2 of 3 gives 66.
  return static_cast<int>(std::min<int64_t>(100, Done * 100 / Total));
}

}  // namespace bv
