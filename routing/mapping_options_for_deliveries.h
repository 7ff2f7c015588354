#pragma once
// The daily run's "Mapping Options": one row per route of the prepared day with its flags
// (directions, optimising, a starting and an ending location) and the locations taken from the
// route's distribution centre, the commands that flag every route at once, the option rules,
// the choices kept in the data directory's "Brondevalle.ini", and the mapping of the flagged
// routes that OK starts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"
#include "routing/mapping_data.h"

namespace bv {

class TDataModule1;
class TIniFile;

inline constexpr const char* MappingOptionsForDeliveriesSection = "FormMappingOptionsForDeliveries";
inline constexpr const char* MaptitudeNotImplementedText =
    "Maptitude integration has not yet been implemented.";
inline constexpr const char* NoMappingDataText =
    "MemMappingData did not exist... There is no data to be exported.";

// The daily run lists the options in its own order.
const std::vector<std::string>& DeliveriesMappingOptionCaptions();

// What an option of the daily run leaves usable.
struct TDeliveriesOptionState {
  bool FileEnabled = false;
  bool OptimizeEnabled = false;
  bool RetainRoutesEnabled = false;
};
TDeliveriesOptionState DeliveriesMappingOptionState(int Option);
// OK's state for the option; none when no option is chosen (OK keeps its state).
std::optional<bool> DeliveriesOKEnabled(int Option, bool HasFileName);
// Of the labels that carry the Client ID, the daily run allows optimising with these.
bool DeliveriesLabelAllowsOptimize(int LabelIndex);

struct TDeliveriesMappingSettings {
  int Action = 0;
  std::string FileName;
};
TDeliveriesMappingSettings ReadDeliveriesMappingSettings(const TIniFile& Ini);
void WriteDeliveriesMappingSettings(TIniFile& Ini, const TDeliveriesMappingSettings& Settings);

// A starting or ending location of a route.
struct TRouteLocation {
  std::string Dist_Center_Cd, Name, Address, City, State, ZIP;
};

// One row of the route grid.
struct TRouteUsed {
  std::string Route_ID;
  bool Generate = false, Optimize = false, Include_Starting = false, Include_Ending = false;
  std::string Batch = " ";
  TRouteLocation Starting, Ending;
};

enum class TRouteFlag { Generate, Optimize, Include_Starting, Include_Ending };

// What the mapping of the flagged routes reads of the dialog.
struct TDeliveriesMappingRequest {
  int Option = -1;
  std::string FileName;
  int LabelIndex = 0;
  bool Optimize = false;
  bool RetainRoutes = false;
};

class TMappingOptionsForDeliveriesRules {
 public:
  explicit TMappingOptionsForDeliveriesRules(TDataModule1& Module);

  // One row per distinct route of the prepared deliveries that Routes knows, by route, with the
  // locations of its distribution centre; and the distribution centres by code.
  void Open(std::string_view DeliveriesSQLName);
  std::vector<TRouteUsed>& Routes() { return FRoutes; }
  const std::vector<TRouteLocation>& Centers() const { return FCenters; }

  // The grid's pop-up commands: the flags on every row.
  void SetAll(std::initializer_list<TRouteFlag> Flags, bool Value);
  // A starting centre sets both locations of the row; an ending one only the ending location.
  // False when the code names no centre (the row stays as it was).
  bool ChooseStartingCenter(size_t Row, std::string_view Code);
  bool ChooseEndingCenter(size_t Row, std::string_view Code);

  // OK: the routes flagged for directions or optimising, quoted and comma-separated.
  void BuildSelectedRoutes();
  std::string cRoutes;
  int iRoutesSelected = 0;

  // The mapping of the flagged routes over the prepared deliveries of DeliveriesSQLName: the
  // stops of every chosen route, then per route its temporary locations and the option's work.
  // Geocode places the temporary locations.
  void ProcedeWithMapping(std::string_view DeliveriesSQLName,
                          const TDeliveriesMappingRequest& Request, const TGeocodeLookup& Geocode);
  // The mapping table of the routes listed (quoted codes) with the temporary locations of Route
  // and the waypoint numbering; false (told) when the table was not made.
  bool BuildMappingTable(TMappingData& Data, const TRouteUsed& Route, std::string_view RouteList,
                         std::string_view DeliveriesSQLName,
                         const TDeliveriesMappingRequest& Request, const TGeocodeLookup& Geocode);
  // Before a route of the day goes to the directions window: the day's stored directions of that
  // route are dropped.
  void DeleteStoredDirections(std::string_view Route, cairn::TDateTime Day);
  // The directions and the route-planning upload, which the window provides.
  std::function<void(TMappingData& Data, const TRouteUsed& Route, bool First,
                     const TDeliveriesMappingRequest& Request)>
      OnOtherOption;

 private:
  void MapCurrentRoute(TMappingData& Data, const TRouteUsed& Route, bool First,
                       std::string_view DeliveriesSQLName, const TDeliveriesMappingRequest& Request,
                       const TGeocodeLookup& Geocode);
  const TRouteLocation* Center(std::string_view Code) const;

  TDataModule1& FModule;
  std::vector<TRouteUsed> FRoutes;
  std::vector<TRouteLocation> FCenters;
};

}  // namespace bv
