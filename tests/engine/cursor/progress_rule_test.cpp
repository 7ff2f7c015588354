// The progress rule every long table operation reports by.

#include "engine/cursor/progress_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace cairn {
namespace {

// Advances the rule through units 1 to Units against a fixed Total, then finishes once. Units may
// fall short of Total or exceed it, so early stops and overruns can both be described.
std::vector<uint16_t> Reports(int32_t Step, int64_t Total, int64_t Units) {
  std::vector<uint16_t> reports;
  TCairnProgressRule rule(Step, [&](uint16_t Percent) { reports.push_back(Percent); });
  for (int64_t done = 1; done <= Units; ++done) rule.Advance(done, Total);
  rule.Finish();
  return reports;
}

TEST(ProgressRule, ReportsAtEachStepAndAlwaysEndsAt100) {
  struct TCase {
    const char* What;
    int32_t Step;
    int64_t Total;
    int64_t Units;
    std::vector<uint16_t> Expected;
  };
  // Percentages are cut to whole numbers: one of three units is 33, two are 66. With step 50 the
  // 33 is below the step, so 66 comes first. Units past the total add no report, and finishing
  // does not repeat a 100.
  const TCase cases[] = {
      {"step 10 over 100 units", 10, 100, 100, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"step 20 over 3 units", 20, 3, 3, {33, 66, 100}},
      {"step 50 over 3 units", 50, 3, 3, {66, 100}},
      {"no units", 10, 0, 0, {100}},
      {"stopped half way", 25, 8, 4, {25, 50, 100}},
      {"more units than the total", 10, 2, 5, {50, 100}},
  };
  for (const TCase& test : cases)
    EXPECT_EQ(Reports(test.Step, test.Total, test.Units), test.Expected) << test.What;
}

TEST(ProgressRule, TheLastValueReportedIsKeptAndAnEmptyHandlerIsFine) {
  TCairnProgressRule quiet(10, {});
  quiet.Advance(5, 10);
  EXPECT_EQ(quiet.LastReported(), 50);
  quiet.Finish();
  EXPECT_EQ(quiet.LastReported(), 100);
}

}  // namespace
}  // namespace cairn
