/*
 * Collects the routes used by a day's deliveries with their start and end locations, lets the
 * caller flag them, and maps the flagged ones. Open fills the routes and centers, the setters
 * change flags and locations, BuildSelectedRoutes turns the flags into a count and a quoted list,
 * and ProcedeWithMapping uses both. BuildSelectedRoutes must therefore run again after flags
 * change and before mapping. The database work here goes through the module's shared generic
 * query, which is closed again on leaving each method.
 */
#include "routing/mapping_options_for_deliveries.h"

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Sets exactly one of the two location flags, so the mapping table gains one row per call. A
// location without a name gets a generic one so that its row is still labelled.
TWaypoint LocationPoint(const TRouteLocation& Location, const std::string& Route, bool Start) {
  TWaypoint Point;
  Point.Name = !Location.Name.empty() ? Location.Name
               : Start                ? "Starting Location"
                                      : "Ending Location";
  Point.Address1 = Location.Address;
  Point.City = Location.City;
  Point.State = Location.State;
  Point.ZIP = Location.ZIP;
  Point.Route = Route;
  Point.Stop = Start ? -1.0 : 9999.0;
  Point.lStartingLocation = Start;
  Point.lEndingLocation = !Start;
  return Point;
}

}  // namespace

// The position is the option number that MapCurrentRoute switches on: 0 is Maptitude and 3 the
// export.
const std::vector<std::string>& DeliveriesMappingOptionCaptions() {
  static const std::vector<std::string> Captions = {
      "Integrate with Maptitude", "Integrate with WorkWave", "Integrate with Google Maps",
      "Export to a file"};
  return Captions;
}

TDeliveriesOptionState DeliveriesMappingOptionState(int Option) {
  return {Option == 3, Option == 0, Option == 1};
}

// No value means the option is outside the list and decides nothing about the button; the caller
// must handle that case apart from false.
std::optional<bool> DeliveriesOKEnabled(int Option, bool HasFileName) {
  if (Option >= 0 && Option <= 2) return true;
  if (Option == 3) return HasFileName;
  return std::nullopt;
}

bool DeliveriesLabelAllowsOptimize(int LabelIndex) {
  return LabelIndex == 2 || (LabelIndex >= 6 && LabelIndex <= 8);
}

// An Action that WholeNumber cannot read counts as 0, the first option.
TDeliveriesMappingSettings ReadDeliveriesMappingSettings(const TIniFile& Ini) {
  TDeliveriesMappingSettings S;
  S.Action =
      WholeNumber(Ini.ReadString(MappingOptionsForDeliveriesSection, "Action", "0")).value_or(0);
  S.FileName = Ini.ReadString(MappingOptionsForDeliveriesSection, "FileName", "");
  return S;
}

void WriteDeliveriesMappingSettings(TIniFile& Ini, const TDeliveriesMappingSettings& S) {
  Ini.WriteString(MappingOptionsForDeliveriesSection, "Action", std::to_string(S.Action));
  Ini.WriteString(MappingOptionsForDeliveriesSection, "FileName", S.FileName);
}

TMappingOptionsForDeliveriesRules::TMappingOptionsForDeliveriesRules(TDataModule1& Module)
    : FModule(Module) {}

// Earlier routes, flags and choices are thrown away. The table name is put between double quotes
// here, so it must come without them.
void TMappingOptionsForDeliveriesRules::Open(std::string_view DeliveriesSQLName) {
  FRoutes.clear();
  FCenters.clear();
  cairn::TCairnQuery& Query = FModule.Query("QueryGeneric");
  // The query belongs to the module and is used elsewhere, so it is closed even when a statement
  // throws.
  cairn::TScopeExit CloseQuery([&Query] { Query.Close(); });
  Query.Close();
  Query.SetSQLText("select * from Locations where (Distribution_Center=True) Order by Location_CD");
  Query.Open();
  for (; !Query.Eof(); Query.Next())
    FCenters.push_back(
        {FieldTextOrEmpty(Query, "Location_CD"), FieldTextOrEmpty(Query, "Location"),
         FieldTextOrEmpty(Query, "Location_Address"), FieldTextOrEmpty(Query, "Location_City"),
         FieldTextOrEmpty(Query, "Location_State"), FieldTextOrEmpty(Query, "Location_ZIP")});
  Query.Close();
  // The outer join keeps a route that has no distribution center; its location texts are then
  // expected to be empty. The inner select limits the list to routes that occur in the deliveries.
  Query.SetSQLText(
      "select R.Route_ID, L.Location_CD, L.Location, L.Location_Address, L.Location_City, "
      "L.Location_State, L.Location_ZIP from Routes R left outer join Locations L on "
      "(R.Dist_Center_ID = L.Location_ID) where R.Route_ID in (select distinct Route_ID from \"" +
      std::string(DeliveriesSQLName) + "\") order by R.Route_ID");
  Query.Open();
  for (; !Query.Eof(); Query.Next()) {
    TRouteUsed Row;
    Row.Route_ID = FieldTextOrEmpty(Query, "Route_ID");
    Row.Starting = {
        FieldTextOrEmpty(Query, "Location_CD"),      FieldTextOrEmpty(Query, "Location"),
        FieldTextOrEmpty(Query, "Location_Address"), FieldTextOrEmpty(Query, "Location_City"),
        FieldTextOrEmpty(Query, "Location_State"),   FieldTextOrEmpty(Query, "Location_ZIP")};
    // A route ends where it starts until ChooseEndingCenter says otherwise.
    Row.Ending = Row.Starting;
    FRoutes.push_back(std::move(Row));
  }
}

// Both the day and the route must match, so the directions of other days and other routes stay.
void TMappingOptionsForDeliveriesRules::DeleteStoredDirections(std::string_view Route,
                                                               cairn::TDateTime Day) {
  cairn::TCairnQuery& Query = FModule.Query("QueryGeneric");
  cairn::TScopeExit CloseQuery([&Query] { Query.Close(); });
  Query.Close();
  // The route code as a parameter: a code holding a quote stays a code.
  Query.SetSQLText(
      "Delete from Delivery_Directions where Deliv_Dt = :Deliv_Dt and (Route_ID = :Route_ID)");
  Query.ParamByName("Deliv_Dt").SetAsDate(Day);
  Query.ParamByName("Route_ID").SetAsString(std::string(Route));
  Query.ExecSQL();
}

// Sets the listed flags on every route and leaves the others alone. The selected count and list do
// not follow until BuildSelectedRoutes runs.
void TMappingOptionsForDeliveriesRules::SetAll(std::initializer_list<TRouteFlag> Flags,
                                               bool Value) {
  for (TRouteUsed& Row : FRoutes)
    for (const TRouteFlag Flag : Flags) switch (Flag) {
        case TRouteFlag::Generate:
          Row.Generate = Value;
          break;
        case TRouteFlag::Optimize:
          Row.Optimize = Value;
          break;
        case TRouteFlag::Include_Starting:
          Row.Include_Starting = Value;
          break;
        case TRouteFlag::Include_Ending:
          Row.Include_Ending = Value;
          break;
      }
}

// The pointer leads into FCenters and is good only until Open refills it; callers here copy the
// location at once.
const TRouteLocation* TMappingOptionsForDeliveriesRules::Center(std::string_view Code) const {
  for (const TRouteLocation& C : FCenters)
    if (C.Dist_Center_Cd == Code) return &C;
  return nullptr;
}

// Also resets the ending location, so a different ending must be chosen after the starting one. An
// unknown code or a row past the end returns false and changes nothing.
bool TMappingOptionsForDeliveriesRules::ChooseStartingCenter(size_t Row, std::string_view Code) {
  const TRouteLocation* C = Center(Code);
  if (C == nullptr || Row >= FRoutes.size()) return false;
  FRoutes[Row].Starting = *C;
  FRoutes[Row].Ending = *C;
  return true;
}

bool TMappingOptionsForDeliveriesRules::ChooseEndingCenter(size_t Row, std::string_view Code) {
  const TRouteLocation* C = Center(Code);
  if (C == nullptr || Row >= FRoutes.size()) return false;
  FRoutes[Row].Ending = *C;
  return true;
}

// Either flag selects a route. Routes R1 and R3 flagged out of three give a count of 2 and the
// list 'R1','R3'.
void TMappingOptionsForDeliveriesRules::BuildSelectedRoutes() {
  iRoutesSelected = 0;
  cRoutes.clear();
  for (const TRouteUsed& Row : FRoutes) {
    if (!Row.Generate && !Row.Optimize) continue;
    ++iRoutesSelected;
    // The list goes into the building statement's text: each code as a literal.
    cRoutes += cairn::TCairnEngine::QuotedSQLStr(Row.Route_ID) + ",";
  }
  // Takes off the trailing comma; the test is needed because pop_back on an empty string is
  // undefined.
  if (!cRoutes.empty()) cRoutes.pop_back();
}

// Relies on the count and list from the last BuildSelectedRoutes, while the loop reads the flags
// afresh. One mapping object serves all the routes, and its table is rebuilt for each.
void TMappingOptionsForDeliveriesRules::ProcedeWithMapping(std::string_view DeliveriesSQLName,
                                                           const TDeliveriesMappingRequest& Request,
                                                           const TGeocodeLookup& Geocode) {
  if (iRoutesSelected <= 0) {
    LogError("TFormPrepareDeliveries.ProcedeWithMapping", "No Routes were Chosen!");
    return;
  }
  // Made for this mapping; its table goes with it (the options other than the directions).
  TMappingData Data(FModule);
  bool First = true;
  for (const TRouteUsed& Route : FRoutes) {
    if (!Route.Generate && !Route.Optimize) continue;
    MapCurrentRoute(Data, Route, First, DeliveriesSQLName, Request, Geocode);
    First = false;
  }
}

// The route list decides which deliveries are loaded, while Route supplies only the start and end
// rows. Returns false, after a message, when the table is not open.
bool TMappingOptionsForDeliveriesRules::BuildMappingTable(TMappingData& Data,
                                                          const TRouteUsed& Route,
                                                          std::string_view RouteList,
                                                          std::string_view DeliveriesSQLName,
                                                          const TDeliveriesMappingRequest& Request,
                                                          const TGeocodeLookup& Geocode) {
  SetBusyCursor(FModule, true);
  // Puts the cursor back on each way out, including an exception from the SQL or the geocoder.
  cairn::TScopeExit Restore([this] { SetBusyCursor(FModule, false); });
  Data.QueryCreateMemMappingData().Close();
  Data.QueryCreateMemMappingData().SetSQLText(
      SelectedRoutesMappingSQL(DeliveriesSQLName, RouteList, Request.LabelIndex));
  // No route is passed because the deliveries statement carries its codes in the text and has no
  // :Route parameter.
  Data.FinishMemMappingData();
  if (!Data.MemMappingData().Active()) {
    FModule.Prompt().Show(pkInformation, NoMappingDataText);
    return false;
  }
  if (Route.Include_Starting)
    Data.AddStartingandEndingLocationsToMemMappingData(
        LocationPoint(Route.Starting, Route.Route_ID, true), Geocode);
  if (Route.Include_Ending)
    Data.AddStartingandEndingLocationsToMemMappingData(
        LocationPoint(Route.Ending, Route.Route_ID, false), Geocode);
  // Comes after both locations are appended so that they are numbered too: one route with three
  // deliveries and both locations gets 0 for the start, 1 to 3 for the stops and 4 for the end.
  Data.AssignWayPointIntegers();
  return true;
}

void TMappingOptionsForDeliveriesRules::MapCurrentRoute(TMappingData& Data, const TRouteUsed& Route,
                                                        bool First,
                                                        std::string_view DeliveriesSQLName,
                                                        const TDeliveriesMappingRequest& Request,
                                                        const TGeocodeLookup& Geocode) {
  if (!BuildMappingTable(Data, Route, cRoutes, DeliveriesSQLName, Request, Geocode)) return;
  switch (Request.Option) {
    case 0:
      FModule.Prompt().Show(pkInformation, MaptitudeNotImplementedText);
      break;
    case 3:
      // The file holds every chosen route: it is written once, for the first.
      if (First) Data.ExportMappingDataToFile(cRoutes, Request.FileName);
      break;
    default:
      // Options 1 and 2 arrive here, and nothing happens when no handler is set. The handler must
      // not keep Data, which is destroyed when ProcedeWithMapping returns; First lets it do
      // something once for the whole run.
      if (OnOtherOption) OnOtherOption(Data, Route, First, Request);
      break;
  }
}

}  // namespace bv
