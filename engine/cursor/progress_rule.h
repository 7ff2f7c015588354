#pragma once
// The one progress rule of the long table operations (index builds, optimize, copy, restructure,
// repair, upgrade, import, export, streams): after each unit of work p = trunc(done / total x 100)
// is reported when it reaches the last reported value plus the session's step, and 100 at the end
// unless 100 was the last value reported. Done counts units from 1.

#include <cstdint>
#include <functional>

namespace cairn {

class TCairnProgressRule {
 public:
  // Step is the smallest rise between two reports (the session's ProgressPercent); Report is
  // called with each percentage reported and may be empty.
  TCairnProgressRule(int32_t Step, std::function<void(uint16_t PercentDone)> Report);

  // Unit Done of Total finished. Nothing is reported while Total is not positive.
  void Advance(int64_t Done, int64_t Total);
  // The end of the operation: 100 unless it was the last value reported.
  void Finish();
  // The last value reported, 0 before the first report.
  uint16_t LastReported() const { return FLast; }

 private:
  void Report(uint16_t PercentDone);

  int32_t FStep;
  std::function<void(uint16_t)> FReport;
  uint16_t FLast = 0;
  bool FReported = false;
};

}  // namespace cairn
