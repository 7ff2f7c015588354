#pragma once
// What a client receives on one date, for the one-client delivery directions: the client's own
// items of the weekday and service (else the service's defaults), with the items of the
// client's request of that date, by sort order.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"
#include "schedules/custom_items_rules.h"

namespace bv {

class TDataModule1;

struct TDeliveryReportItems {
  std::vector<TItemRow> Items;
  // The request of that date is on another service than the one asked for.
  bool OtherService = false;
};

// ScheduleType "S" or "E"; Day "SUN" .. "SAT".
TDeliveryReportItems DeliveryReportItems(TDataModule1& Module, int32_t PersonID,
                                         std::string_view ScheduleType, cairn::TDateTime Date,
                                         std::string_view Day, int32_t ServiceID);

inline constexpr std::string_view OtherServiceRequestText =
    "This client is receiving a Scheduled Delivery for the date you chose on a \r\nService other "
    "than their normally assigned Service.";

}  // namespace bv
