/*
 * Supports the weekday routes of a client and the dialog that reassigns them. ReadWeekdayRoutes
 * and WriteWeekdayRoutes carry seven route and stop pairs between the client record and plain
 * values, while the other functions decide which days may be edited or are ticked and which routes
 * are offered. One day index from 0 to 6 runs through all the arrays, so their orders must agree,
 * with the weekend at 5 and 6.
 */
#include "schedules/alternate_routes_rules.h"

#include "app/data_module1.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "schedules/custom_items_rules.h"
#include "schedules/statement.h"

namespace bv {

TWeekdayRoutes ReadWeekdayRoutes(const cairn::TDataSet& Clients) {
  TWeekdayRoutes V;
  for (size_t D = 0; D < 7; ++D) {
    V.Routes[D] = Clients.FieldByName(WeekdayRouteFields[D])->AsString();
    const cairn::TField* Stop = Clients.FieldByName(WeekdayStopFields[D]);
    // A null stop stays unset, which keeps it distinct from a stop of 0.
    if (!Stop->IsNull()) V.Stops[D] = Stop->AsFloat();
  }
  return V;
}

// Empty values are stored as null. Putting the record into edit mode and posting it are left to
// the caller.
void WriteWeekdayRoutes(cairn::TDataSet& Clients, const TWeekdayRoutes& V) {
  for (size_t D = 0; D < 7; ++D) {
    cairn::TField* Route = Clients.FieldByName(WeekdayRouteFields[D]);
    if (V.Routes[D].empty())
      Route->Clear();
    else
      Route->SetAsString(V.Routes[D]);
    cairn::TField* Stop = Clients.FieldByName(WeekdayStopFields[D]);
    if (V.Stops[D])
      Stop->SetAsFloat(*V.Stops[D]);
    else
      Stop->Clear();
  }
}

// WriteWeekdayRoutes stores a stop even when its route is empty, so this has to run first if such
// stops are to go.
void ClearStopsWithoutRoute(TWeekdayRoutes& V) {
  for (size_t D = 0; D < 7; ++D)
    if (V.Routes[D].empty()) V.Stops[D].reset();
}

// A day is open when the agency delivers on it and no unexpired override names it. The effective
// date is not considered, so an override starting next month already closes its day, and one
// expiring today still does.
std::array<bool, 7> EditableWeekdayRoutes(TDataModule1& Module, int32_t PersonID) {
  const std::array<bool, 7> Agency = AgencyDeliveryDays(Module);
  std::array<bool, 7> Open{};
  TStatement S(Module);
  for (size_t D = 0; D < 7; ++D) {
    if (!Agency[D]) continue;
    const std::optional<int32_t> Overrides = S.Integer(
        "select count(*) from address_overrides where Person_id = :Person_ID and DOW = :DOW and "
        "(Expire_Date >= Current_Date or Expire_Date is Null)",
        {{"Person_ID", PersonID}, {"DOW", std::string(ItemDays[D])}});
    Open[D] = Overrides.value_or(0) == 0;
  }
  return Open;
}

void ApplyDayCheckCommand(TReassignDays& Days, TDayCheckCommand Command) {
  for (size_t D = 0; D < 7; ++D) {
    switch (Command) {
      case dcUncheckAll: Days[D] = false; break;
      case dcCheckAll: Days[D] = true; break;
      case dcWeekdays: Days[D] = D < 5; break;
      case dcWeekendDays: Days[D] = D >= 5; break;
      case dcReverse: Days[D] = !Days[D]; break;
    }
  }
}

// Any text enables the button; it is not compared with the known routes.
bool ReassignOKEnabled(const TReassignDays& Days, std::string_view RouteText) {
  bool Any = false;
  for (bool D : Days) Any = Any || D;
  return Any && !RouteText.empty();
}

std::vector<std::pair<std::string, std::string>> ReadRoutes(TDataModule1& Module) {
  std::vector<std::pair<std::string, std::string>> Routes;
  TStatement(Module).ForEach("select Route_ID, Route_Desc from Routes order by Route_ID", {},
                             [&](cairn::TDataSet& Row) {
                               // Fields are read by position, so the select list must keep the
                               // identifier first.
                               Routes.emplace_back(Row.Fields()[0]->AsString(),
                                                   Row.Fields()[1]->AsString());
                             });
  return Routes;
}

std::vector<std::string> ReassignRouteEntries(TDataModule1& Module, std::string_view DefRte,
                                              int* Selected) {
  std::vector<std::string> Entries;
  if (Selected) *Selected = 0;
  bool Found = false;
  for (const auto& [ID, Desc] : ReadRoutes(Module)) {
    // Taken before the entry is added, so the size equals its index: the second route gives 1.
    // Without a match Selected stays 0, even for an empty list.
    if (Selected && !Found && ID == DefRte) {
      *Selected = int(Entries.size());
      Found = true;
    }
    Entries.push_back(ID + " - " + Desc);
  }
  return Entries;
}


std::optional<int> ReassignDialogWidth(std::string_view DeliveryType) {
  if (DeliveryType == "O") return 444;
  if (DeliveryType == "E") return 289;
  return std::nullopt;
}

}  // namespace bv
