#pragma once
// The directions of the stops to map: the request built from the mapping table, the answer drawn
// into a map model (markers with their titles and colours, the route's line) and listed leg by
// leg as "From ... to ..." with one line per step, the optimised order written back as new
// stops, one leg's directions, and the copy of the directions on view into the stored
// directions of the client the leg leads to.

#include <functional>
#include <string>
#include <vector>

#include "routing/directions_service.h"

namespace bv {

class TDataModule1;
class TMappingData;
class TOrderRoutesRules;
class TReportPort;

inline constexpr const char* EndOfRouteText =
    "That's the end of the route. \r\nNo further directions available.";
inline constexpr const char* DestinationNotClientText =
    "The destination is your temporary ending location.\r\nAs it is not a client, you can not "
    "store directions to it.";
inline constexpr const char* TooManyDirectionsStopsText =
    "Google can only handle 25 or fewer stops";
inline constexpr const char* NoOptimizingText =
    "Google always leaves the starting and ending points as assigned.\r\nTherefore, "
    "optimization will be turned off for this routing.";

struct TMapMarker {
  TDirectionsPoint At;
  std::string Title;
  std::string Colour;  // "green", "red" or "blue"
};

// What the map shows, for the map view to draw and tests to read.
struct TMapModel {
  std::vector<TMapMarker> Markers;
  std::vector<std::vector<TDirectionsPoint>> Polylines;
  void Clear() {
    Markers.clear();
    Polylines.clear();
  }
};

// The buttons the current stop of the directions window allows: its leg, the clipboard and the
// copy into the client the leg leads to.
struct TLegButtons {
  bool Leg = false;
  bool Clipboard = false;
  bool CopyToClient = false;
};
TLegButtons LegButtonsFor(TMappingData& Mapping, bool DirectionsShown);

// Prints a directions listing from the data directory's "DirectionsListing.rtm" on the screen
// (Destination 0) or the printer (1): Heading at the top of each page, Leg below it (empty for
// the whole route), one detail row per line of Directions. A missing template warns.
void PrintDirectionsListing(TDataModule1& Module, TReportPort& Port, int Destination,
                            const std::string& Heading, const std::string& Leg,
                            const std::string& Directions);

// The plain lines of a stored text (rich text read as such).
using TStoredLines = std::function<std::string(const std::string& Stored)>;

class TDirectionsRules {
 public:
  TDirectionsRules(TDataModule1& Module, TMappingData& Mapping);

  bool lOptimize = false;
  std::string cToAddress;
  bool lUpdatedDirections = false;
  TMapModel Map;
  // The whole route's listing, and the listing on view (the route's or one leg's).
  std::string AllDirections;
  std::string Directions;
  const TDirectionsRoute& Answer() const { return FAnswer; }

  // Checks the stops, asks the service and lists its answer; with optimising, the answer's
  // order becomes the stops' New_Stop first.
  void GenerateRoute(const DirectionsService& Service);
  // Lists and draws an answer.
  void ShowAnswer(const TDirectionsRoute& Route);
  // The leg that starts at the mapping table's current row; false (and the end-of-route
  // message) past the last leg.
  bool ShowLeg();
  // Appends the directions on view to the stored directions of the client the current leg
  // leads to, after a line of one blank; sets the flag here and in the stop-ordering rules.
  bool CopyDirectionsToClient(TOrderRoutesRules* OrderRoutes, const TStoredLines& Lines);

 private:
  TDataModule1& FModule;
  TMappingData& FMapping;
  TDirectionsRoute FAnswer;
};

}  // namespace bv
