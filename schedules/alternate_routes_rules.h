#pragma once
// A client's weekday routes and stops (Mon_Rte .. Sun_Rte, Mon_Stop .. Sun_Stop of Clients)
// and the choice of weekdays and route for moving the client's future requests to another route.
//
// A weekday route is open to change only on a day the agency delivers and the client has no
// unexpired weekday alternate address (that address brings its own route); a stop belongs to a
// route and goes with it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;

// Monday first.
inline constexpr const char* WeekdayRouteFields[7] = {"MON_RTE", "TUE_RTE", "WED_RTE", "THU_RTE",
                                                      "FRI_RTE", "SAT_RTE", "SUN_RTE"};
inline constexpr const char* WeekdayStopFields[7] = {"MON_STOP", "TUE_STOP", "WED_STOP",
                                                     "THU_STOP", "FRI_STOP", "SAT_STOP",
                                                     "SUN_STOP"};

// The fourteen values, Monday first; a stop of none is an empty column.
struct TWeekdayRoutes {
  std::array<std::string, 7> Routes;
  std::array<std::optional<double>, 7> Stops;
  bool operator==(const TWeekdayRoutes&) const = default;
};
TWeekdayRoutes ReadWeekdayRoutes(const cairn::TDataSet& Clients);
// Writes them into the current row, which must be in edit.
void WriteWeekdayRoutes(cairn::TDataSet& Clients, const TWeekdayRoutes& Values);
// Empties the stop of every weekday without a route.
void ClearStopsWithoutRoute(TWeekdayRoutes& Values);

// Which weekday routes may be chosen, Monday first.
std::array<bool, 7> EditableWeekdayRoutes(TDataModule1& Module, int32_t PersonID);
// A stop is open when its route is open and holds a route.
inline bool WeekdayStopEnabled(bool RouteEnabled, std::string_view Route) {
  return RouteEnabled && !Route.empty();
}
// A typed stop below 0 becomes 0.
inline double NonNegativeStop(double Stop) { return Stop < 0 ? 0 : Stop; }

// The reassignment dialog.
using TReassignDays = std::array<bool, 7>;  // Monday first
enum TDayCheckCommand : uint8_t { dcUncheckAll, dcCheckAll, dcWeekdays, dcWeekendDays, dcReverse };
void ApplyDayCheckCommand(TReassignDays& Days, TDayCheckCommand Command);
bool ReassignOKEnabled(const TReassignDays& Days, std::string_view RouteText);
// One entry per route in Route_ID order: code + " - " + description; Selected the client's
// default route (the first entry when none matches).
std::vector<std::string> ReassignRouteEntries(TDataModule1& Module, std::string_view DefRte,
                                              int* Selected);
// The routes in Route_ID order: code and description.
std::vector<std::pair<std::string, std::string>> ReadRoutes(TDataModule1& Module);
// The dialog's width at 96 dots per inch by delivery type; none keeps it.
std::optional<int> ReassignDialogWidth(std::string_view DeliveryType);

}  // namespace bv
