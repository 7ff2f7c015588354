#pragma once
// Driving directions of a route from Google's directions service: the request for an origin, a
// destination and the waypoints between (optionally in the order the service finds shortest),
// and its reply read into legs, steps, the waypoint order and the route's polyline. The reply is
// checked before anyone uses it: one leg more than there are waypoints, and a waypoint order that
// names every waypoint once. Texts come back in Windows-1252.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"
#include "routing/http_exchange.h"

namespace bv {

struct TDirectionsPoint {
  double Latitude = 0;
  double Longitude = 0;
};

struct TDirectionsStep {
  std::string HtmlInstructions;
  int64_t DistanceMetres = 0;
};

struct TDirectionsLeg {
  std::string StartAddress, EndAddress;
  TDirectionsPoint StartLocation, EndLocation;
  std::vector<TDirectionsStep> Steps;
};

struct TDirectionsRoute {
  std::vector<TDirectionsLeg> Legs;
  // For each visiting position, the 0-based input position of the waypoint visited there.
  std::vector<int> WaypointOrder;
  std::string Polyline;  // the overview polyline, encoded as the service sends it
};

// The service refused (its status and message) or answered what does not fit the request.
class EDirectionsError : public cairn::Exception {
 public:
  using Exception::Exception;
};

struct TDirectionsSettings {
  std::string BaseURL = "https://maps.googleapis.com/maps/api/directions/json";
  int TimeoutMs = 30000;
};
// The settings of the data directory's "Brondevalle.ini" (section "Directions", key BaseURL).
TDirectionsSettings ReadDirectionsSettings(const std::string& DataDirectory);

// The reply of a request with WaypointCount waypoints.
TDirectionsRoute ReadGoogleDirections(std::string_view Body, size_t WaypointCount, bool Optimise);

// " for 950 ft" below a quarter mile, else " for 0.6 mi".
std::string ConvertDistanceToText(double Metres);

class DirectionsService {
 public:
  explicit DirectionsService(TDirectionsSettings Settings = {}, std::string APIKey = {})
      : FSettings(std::move(Settings)), FKey(std::move(APIKey)) {}

  // Waits for the reply (raises EHttpError, EDirectionsError).
  TDirectionsRoute route(const TDirectionsPoint& Origin, const TDirectionsPoint& Destination,
                         const std::vector<TDirectionsPoint>& Waypoints, bool Optimise,
                         std::string_view Language = "en-US") const;
  // Told while the request waits (a busy window); empty: the wait takes no user input.
  THttpBusyCallback OnBusy;

  // The request's address.
  std::string RequestURL(const TDirectionsPoint& Origin, const TDirectionsPoint& Destination,
                         const std::vector<TDirectionsPoint>& Waypoints, bool Optimise,
                         std::string_view Language) const;

 private:
  TDirectionsSettings FSettings;
  std::string FKey;
};

}  // namespace bv
