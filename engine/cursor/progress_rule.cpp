/*
 * Turns counts of finished work into percentages and passes on those that have risen by at least
 * the step, remembering the last one so that Finish does not repeat 100.
 */
#include "engine/cursor/progress_rule.h"

#include <algorithm>
#include <utility>

namespace cairn {

TCairnProgressRule::TCairnProgressRule(int32_t Step,
                                       std::function<void(uint16_t PercentDone)> Report)
    : FStep(std::max(Step, 0)), FReport(std::move(Report)) {}

void TCairnProgressRule::Advance(int64_t Done, int64_t Total) {
  if (Total <= 0 || Done < 0) return;
  const int64_t percent = std::min<int64_t>(Done, Total) * 100 / Total;
  // With step 5 and 10 reported last, 14 waits and 15 goes out.
  if (percent >= int64_t{FLast} + FStep && (!FReported || percent > FLast))
    Report(static_cast<uint16_t>(percent));
}

void TCairnProgressRule::Finish() {
  if (!FReported || FLast != 100) Report(100);
}

void TCairnProgressRule::Report(uint16_t PercentDone) {
  FLast = PercentDone;
  FReported = true;
  if (FReport) FReport(PercentDone);
}

}  // namespace cairn
