#pragma once
// The route-optimisation service's replies as the tests' fake service sends them.

#include <string>

#include "routing/route_json.h"

namespace bv::testing {

// One step of a planned route: a departure without an order, else the order's delivery.
inline TJSON PlannedStep(const std::string& Order, int Arrival) {
  return TJSON{{"type", Order.empty() ? "departure" : "delivery"},
               {"orderId", Order},
               {"idleTimeSec", 0},
               {"perStopTimeSec", 0},
               {"arrivalSec", Arrival},
               {"startSec", Arrival},
               {"endSec", Arrival + 300},
               {"driveToNextSec", 0},
               {"distanceToNextMt", 0},
               {"stopIdx", 0},
               {"displayLabel", ""}};
}

}  // namespace bv::testing
