#pragma once
// The stops to map: the in-memory table "\Memory\MemMappingData", built from the prepared
// deliveries of a day or from the clients of one route, with a temporary starting and ending
// location, coordinates for stops without them, the waypoint numbering the directions request
// follows, the optimised order the directions service returns as new stop numbers, and the
// export of the table to a delimited file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TOrderRoutesRules;

inline constexpr const char* MappingTableSQLName = "\\Memory\\MemMappingData";
inline constexpr const char* TooManyStopsText =
    "Google can only handle routes with 25 or fewer total stops.";
inline constexpr const char* TooFewToOptimizeText =
    "Google always leaves the starting and ending points \r\nas assigned.\r\nOptimization will "
    "be turned off for this routing.";
inline constexpr const char* ExportFileMissingText = "The export file name is missing!";
inline constexpr const char* NoOptimizedOrderText =
    "The stops have not been optimized: there are no new stops to transfer.";
inline constexpr const char* BadWaypointOrderText =
    "The directions service answered with a waypoint order that does not fit the route.";

// The pushpin label's select line for the label list's index (any other index: the last one).
std::string PushpinLabelLine(int Index);
// The building statements: of the prepared deliveries of the routes listed (quoted codes, "'R1',
// 'R2'", as the daily run's route grid gives them), and of the clients of one route (the code
// is the parameter :Route).
std::string SelectedRoutesMappingSQL(std::string_view DeliveriesTable, std::string_view RouteList,
                                     int LabelIndex);
std::string ActiveClientsMappingSQL(bool ActiveOnly, int LabelIndex);
// The message after an export: all routes, one route, or several.
std::string FinishedExportingText(std::string_view RouteListText);

// A temporary location to start or end the route at.
struct TWaypoint {
  std::string Name, Address1, Address2, City, State, ZIP, Phone_Desc, Phone, Directions, Route;
  double Stop = 0, Latitude = 0, Longitude = 0;
  bool NonPermanentLocation = false, lStartingLocation = false, lEndingLocation = false;
};

struct TLatLong {
  double Latitude = 0;
  double Longitude = 0;
};
// An address's coordinates; none when the geocoder could not place it.
using TGeocodeLookup = std::function<std::optional<TLatLong>(const std::string& Address)>;
class TGeocoder;
// The first place the program's geocoder finds for an address (none without a geocoder).
TGeocodeLookup GeocoderLookup(TGeocoder* Geocoder);
// Each row geocoded (done, total); false stops the geocoding.
using TGeocodeProgress = std::function<bool(int Done, int Total)>;

// A coordinate is missing only when empty or exactly 0.
bool MissingCoordinate(std::optional<double> Value);

// One point of the directions request: its coordinates and its description.
struct TMapPoint {
  double Latitude = 0;
  double Longitude = 0;
  std::string Description;
};

class TMappingData {
 public:
  // Drops any older table and creates it empty.
  explicit TMappingData(TDataModule1& Module);
  // Drops the table.
  ~TMappingData();
  TMappingData(const TMappingData&) = delete;
  TMappingData& operator=(const TMappingData&) = delete;

  cairn::TCairnTable& MemMappingData() const { return *FTable; }
  cairn::TCairnQuery& QueryCreateMemMappingData() const { return *FCreate; }

  // Runs the building statement (of the clients of Route, when given) and finishes the table:
  // stops of 0 for none, a wider Name, and the Route_Stop, Waypoint, New_Stop and Stop indexes.
  void FinishMemMappingData(const std::string& Route = {});
  // A starting (stop -1) or ending (stop 9999) row of the location, geocoded once.
  void AddStartingandEndingLocationsToMemMappingData(const TWaypoint& Point,
                                                     const TGeocodeLookup& Geocode);
  // The mapping limits: 26 rows or more refuse (false, warned); fewer than 3 turn optimisation
  // off (warned).
  bool CheckRouteSize(bool& Optimize);
  // Coordinates for the rows missing one; a client's own row writes them to the client too. A
  // failed lookup writes nothing. False when stopped through Progress.
  bool AssignGeoCodes(const TGeocodeLookup& Geocode, const TGeocodeProgress& Progress = {});
  // Origin, destination and the waypoints between, in route and stop order.
  void AssignWaypointLatLongs(TMapPoint& Origin, TMapPoint& Destination,
                              std::vector<TMapPoint>& Waypoints);
  // Waypoint 0, 1, ... in route and stop order.
  void AssignWayPointIntegers();
  // The optimised order: Order[k - 1] is the 0-based waypoint visited at position k. It must
  // be a permutation of the waypoints between origin and destination.
  void AssignOptimizedWayPointIntegers(const std::vector<int>& Order);
  // The new stops into the stop-ordering copy by Person_ID; refused while not optimised.
  void TransferNewStopsToOrderRoutes(TOrderRoutesRules& Rules);
  // Every row to a comma-delimited file with a header; then the finished message.
  void ExportMappingDataToFile(const std::string& RouteListText, const std::string& FileName);
  int32_t RowCount();
  // "Address1, City, State ZIP" of the current row.
  std::string BuildMappingAddress();

 private:
  void Exec(const std::string& SQL);
  void CreateEmpty();

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnTable> FTable;
  std::unique_ptr<cairn::TCairnQuery> FCreate;
  std::unique_ptr<cairn::TCairnQuery> FGeneric;
};

}  // namespace bv
