/*
 * Builds the request for a driving route, sends it and turns the JSON reply into legs and steps,
 * or throws. In route, RequestURL composes the address, ExecuteHttp waits for the response, and
 * ReadGoogleDirections checks the body against the number of waypoints asked for. Two helpers
 * separate required from optional values: Member throws when one is missing or of the wrong type,
 * while JsonText gives an empty string.
 */
#include "routing/directions_service.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/ini_file.h"
#include "engine/support/codepage.h"
#include "routing/http_exchange.h"

namespace bv {

using nlohmann::json;

namespace {

std::string PointText(const TDirectionsPoint& P) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.6f,%.6f", P.Latitude, P.Longitude);
  return Text;
}

// The type has to match exactly, except that a request for a float accepts any number: a latitude
// sent as 40 is parsed as an integer and still passes. The reference points into Object, which
// must outlive it.
const json& Member(const json& Object, const char* Name, json::value_t Type) {
  const auto At = Object.find(Name);
  if (At == Object.end() || At->type() != Type) {
    const bool Number =
        Type == json::value_t::number_float && At != Object.end() && At->is_number();
    if (!Number)
      throw EDirectionsError(std::string("The directions reply lacks its \"") + Name + "\".");
  }
  return *At;
}

TDirectionsPoint LocationOf(const json& Leg, const char* Name) {
  const json& Location = Member(Leg, Name, json::value_t::object);
  return {Member(Location, "lat", json::value_t::number_float).get<double>(),
          Member(Location, "lng", json::value_t::number_float).get<double>()};
}

std::string JsonText(const json& Object, const char* Name) {
  const auto At = Object.find(Name);
  return At != Object.end() && At->is_string() ? cairn::Utf8ToAnsi(At->get<std::string>()) : "";
}

}  // namespace

TDirectionsSettings ReadDirectionsSettings(const std::string& DataDirectory) {
  TDirectionsSettings Settings;
  const TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  // The present value is passed as the default, so the built-in address stays when the key is
  // absent.
  Settings.BaseURL = Ini.ReadString("Directions", "BaseURL", Settings.BaseURL);
  return Settings;
}

TDirectionsRoute ReadGoogleDirections(std::string_view Body, size_t WaypointCount, bool Optimise) {
  // Parsing without exceptions turns malformed JSON into a discarded value, which is no object and
  // so meets the error below.
  const json Reply = json::parse(Body, nullptr, false);
  if (!Reply.is_object()) throw EDirectionsError("The directions reply is not a JSON object.");
  const std::string Status = JsonText(Reply, "status");
  // Tested before the routes, so that a refusal is reported with the service's own reason and not
  // as a missing route. A reply without a status shows "?".
  if (Status != "OK") {
    std::string Text = "The directions service answered " + (Status.empty() ? "?" : Status);
    if (const std::string Message = JsonText(Reply, "error_message"); !Message.empty())
      Text += ": " + Message;
    throw EDirectionsError(Text);
  }
  const json& Routes = Member(Reply, "routes", json::value_t::array);
  if (Routes.empty() || !Routes[0].is_object())
    throw EDirectionsError("The directions reply holds no route.");
  const json& Route = Routes[0];
  TDirectionsRoute Result;
  const json& Legs = Member(Route, "legs", json::value_t::array);
  // Two waypoints make three legs. The listing and the map number the stops by leg, so any other
  // count would put texts at the wrong stops.
  if (Legs.size() != WaypointCount + 1)
    throw EDirectionsError("The directions reply has " + std::to_string(Legs.size()) +
                           " legs for " + std::to_string(WaypointCount) + " waypoints.");
  for (const json& Leg : Legs) {
    if (!Leg.is_object()) throw EDirectionsError("A leg of the directions reply is no object.");
    TDirectionsLeg L;
    L.StartAddress = JsonText(Leg, "start_address");
    L.EndAddress = JsonText(Leg, "end_address");
    L.StartLocation = LocationOf(Leg, "start_location");
    L.EndLocation = LocationOf(Leg, "end_location");
    const auto Steps = Leg.find("steps");
    // Steps are optional, unlike a leg's two locations: a missing list leaves the leg without
    // steps, and an entry that is no object is skipped.
    if (Steps != Leg.end() && Steps->is_array())
      for (const json& Step : *Steps) {
        if (!Step.is_object()) continue;
        TDirectionsStep S;
        S.HtmlInstructions = JsonText(Step, "html_instructions");
        const auto Distance = Step.find("distance");
        if (Distance != Step.end() && Distance->is_object()) {
          const auto Value = Distance->find("value");
          // Without a numeric value the distance stays 0.
          if (Value != Distance->end() && Value->is_number())
            S.DistanceMetres = static_cast<int64_t>(std::llround(Value->get<double>()));
        }
        L.Steps.push_back(std::move(S));
      }
    Result.Legs.push_back(std::move(L));
  }
  const auto Order = Route.find("waypoint_order");
  if (Order != Route.end() && Order->is_array())
    for (const json& Position : *Order) {
      if (!Position.is_number_integer())
        throw EDirectionsError("The directions reply's waypoint order is not a list of numbers.");
      Result.WaypointOrder.push_back(Position.get<int>());
    }
  // An order that wasn't asked for is checked as well when the reply brings one; only an empty one
  // is then let through. With 3 waypoints, [2,0,1] fits, [0,0,1] fails at the repeated 0 and [0,1]
  // fails by its size.
  if (Optimise || !Result.WaypointOrder.empty()) {
    std::vector<bool> Seen(WaypointCount, false);
    bool Fits = Result.WaypointOrder.size() == WaypointCount;
    for (const int Position : Result.WaypointOrder) {
      // The range is tested before Seen is read, since a position outside it would index past the
      // vector's end.
      if (!Fits || Position < 0 || static_cast<size_t>(Position) >= WaypointCount ||
          Seen[static_cast<size_t>(Position)]) {
        Fits = false;
        break;
      }
      Seen[static_cast<size_t>(Position)] = true;
    }
    if (!Fits)
      throw EDirectionsError("The directions reply's waypoint order does not fit the waypoints.");
  }
  if (const auto Overview = Route.find("overview_polyline");
      Overview != Route.end() && Overview->is_object())
    Result.Polyline = JsonText(*Overview, "points");
  return Result;
}

std::string ConvertDistanceToText(double Metres) {
  // The statute mile: 1609.344 m.
  const double Miles = Metres / 1609.344;
  char Text[64];
  // Written as a negation so that NaN lands in this branch and prints as 0 ft. 400 m is 0.249
  // miles and gives " for 1312 ft"; 1000 m is 0.621 miles and gives " for 0.6 mi".
  if (!(Miles >= 0.25))
    std::snprintf(Text, sizeof Text, " for %.0f ft", std::isnan(Miles) ? 0.0 : Miles * 5280);
  else
    std::snprintf(Text, sizeof Text, " for %.1f mi", Miles);
  return Text;
}

std::string DirectionsService::RequestURL(const TDirectionsPoint& Origin,
                                          const TDirectionsPoint& Destination,
                                          const std::vector<TDirectionsPoint>& Waypoints,
                                          bool Optimise, std::string_view Language) const {
  std::string URL = FSettings.BaseURL;
  // The configured address may already carry a query, which is then continued with "&".
  URL += URL.find('?') == std::string::npos ? "?" : "&";
  URL += "origin=" + PercentEncode(PointText(Origin));
  URL += "&destination=" + PercentEncode(PointText(Destination));
  if (!Waypoints.empty()) {
    std::string List = Optimise ? "optimize:true" : "";
    // Points are joined by "|", with none before the first unless the optimize prefix stands
    // there: "optimize:true|40.100000,-75.200000". The list is encoded as a whole afterwards,
    // separators included.
    for (const TDirectionsPoint& P : Waypoints) List += (List.empty() ? "" : "|") + PointText(P);
    URL += "&waypoints=" + PercentEncode(List);
  }
  URL += "&language=" + PercentEncode(Language);
  URL += "&key=" + PercentEncode(FKey);
  return URL;
}

TDirectionsRoute DirectionsService::route(const TDirectionsPoint& Origin,
                                          const TDirectionsPoint& Destination,
                                          const std::vector<TDirectionsPoint>& Waypoints,
                                          bool Optimise, std::string_view Language) const {
  THttpRequest Request;
  Request.URL = RequestURL(Origin, Destination, Waypoints, Optimise, Language);
  // The key is part of the URL, so the exchange is told which text in it is secret.
  Request.Secrets = {FKey};
  Request.TimeoutMs = FSettings.TimeoutMs;
  Request.Step = "Asking for directions";
  Request.OnBusy = OnBusy;
  const THttpResponse Response = ExecuteHttp(Request);
  // A refusal sent with status 200 passes here and is caught by the status test in
  // ReadGoogleDirections.
  if (Response.Status != 200)
    throw EDirectionsError("The directions service answered with HTTP status " +
                           std::to_string(Response.Status) + ".");
  return ReadGoogleDirections(Response.Body, Waypoints.size(), Optimise);
}

}  // namespace bv
