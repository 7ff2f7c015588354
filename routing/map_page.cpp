/*
 * Builds the web page that shows a map and the script call that fills it. ReadMapSettings takes
 * the addresses from the ini file, MapPageHtml puts the script address and the key into the page,
 * and MapShowScript writes a model as one JSON object for the page's bvShow. The field names and
 * the order of the numbers in that object must match what bvShow reads.
 */
#include "routing/map_page.h"

#include <nlohmann/json.hpp>

#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "engine/support/codepage.h"
#include "routing/http_exchange.h"

namespace bv {

namespace {

using json = nlohmann::json;

bool AllowedAddress(std::string_view Url) {
  for (const std::string_view Prefix : {"https://", "http://localhost/", "http://localhost:",
                                        "http://127.0.0.1/", "http://127.0.0.1:"})
    if (Url.substr(0, Prefix.size()) == Prefix) return true;
  return false;
}

void ReadAddress(const TIniFile& Ini, const char* Key, std::string& Value) {
  // Value goes in as the default, so a missing key reads back the address already there. A refused
  // address is logged by its key name only and leaves Value as it was.
  const std::string Read = Ini.ReadString("Maps", Key, Value);
  if (AllowedAddress(Read))
    Value = Read;
  else
    LogMessage(std::string("Maps: the address of ") + Key + " must begin with https://");
}

// Latitude comes first: the page's at() reads p[0] as lat and p[1] as lng.
json Point(const TDirectionsPoint& P) {
  return json::array({P.Latitude, P.Longitude});
}

// Any colour but "green" and "blue", an empty one included, gets the red icon. The result refers
// into Settings and must not outlive it.
const std::string& IconOf(const TMapSettings& Settings, const std::string& Colour) {
  if (Colour == "green") return Settings.GreenIconURL;
  if (Colour == "blue") return Settings.BlueIconURL;
  return Settings.RedIconURL;
}

}  // namespace

TMapSettings ReadMapSettings(const std::string& DataDirectory) {
  TMapSettings Settings;
  const TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  ReadAddress(Ini, "ScriptURL", Settings.ScriptURL);
  ReadAddress(Ini, "PageBaseURL", Settings.PageBaseURL);
  ReadAddress(Ini, "RedIcon", Settings.RedIconURL);
  ReadAddress(Ini, "GreenIcon", Settings.GreenIconURL);
  ReadAddress(Ini, "BlueIcon", Settings.BlueIconURL);
  return Settings;
}

std::string MapPageHtml(const TMapSettings& Settings, std::string_view Key) {
  // The script address is an HTML attribute: its query is percent-encoded, and the address
  // itself comes from the settings' checked addresses, so it holds no quote.
  std::string Script = Settings.ScriptURL;
  Script += Script.find('?') == std::string::npos ? '?' : '&';
  // The callback name must stay that of the page's bvReady, which creates the map and then draws a
  // state that was waiting for it.
  Script += "key=" + PercentEncode(Key) + "&callback=bvReady";
  std::string Attribute;
  // The browser undoes these escapes when it reads the attribute: "&callback" is written as
  // "&amp;callback" and requested as "&callback".
  for (const char C : Script) {
    if (C == '"')
      Attribute += "&quot;";
    else if (C == '&')
      Attribute += "&amp;";
    else if (C == '<')
      Attribute += "&lt;";
    else
      Attribute += C;
  }
  // Each bvShow call replaces the whole picture; before the map exists, just the latest state is
  // kept. The centre is set after the bounds are fitted, so a given centre overrides the one the
  // fit chose.
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>html, body, #map { height: 100%; margin: 0; background: #000; }</style>
<script>
var bvMap = null, bvDrawn = [], bvPending = null;
function bvReady() {
  bvMap = new google.maps.Map(document.getElementById("map"), {
    center: {lat: 40.689247, lng: -74.044502}, zoom: 12, backgroundColor: "#000000"});
  if (bvPending) { var s = bvPending; bvPending = null; bvShow(s); }
}
function bvShow(s) {
  if (!bvMap) { bvPending = s; return; }
  bvDrawn.forEach(function (o) { o.setMap(null); });
  bvDrawn = [];
  var at = function (p) { return {lat: p[0], lng: p[1]}; };
  s.polylines.forEach(function (line) {
    bvDrawn.push(new google.maps.Polyline({map: bvMap, path: line.map(at),
                                           strokeColor: "#FF0000"}));
  });
  s.markers.forEach(function (m) {
    bvDrawn.push(new google.maps.Marker({map: bvMap, position: at(m.at), title: m.title,
                                         icon: m.icon}));
  });
  if (s.bounds.length > 0) {
    var b = new google.maps.LatLngBounds();
    s.bounds.forEach(function (p) { b.extend(at(p)); });
    bvMap.fitBounds(b);
  }
  if (s.centre) bvMap.setCenter(at(s.centre));
}
</script>
<script async src=")" +
         Attribute + R"("></script>
</head><body><div id="map"></div></body></html>
)";
}

std::string MapShowScript(const TMapSettings& Settings, const TMapModel& Model,
                          const TMapFraming& Framing) {
  // All four fields are present even for an empty model, since bvShow uses the three lists without
  // testing for them; a null centre makes it skip setCenter.
  json State = {{"markers", json::array()},
                {"polylines", json::array()},
                {"bounds", json::array()},
                {"centre", nullptr}};
  for (const TMapMarker& M : Model.Markers)
    State["markers"].push_back({{"at", Point(M.At)},
                                {"title", cairn::AnsiToUtf8(M.Title)},
                                {"icon", IconOf(Settings, M.Colour)}});
  for (const std::vector<TDirectionsPoint>& Line : Model.Polylines) {
    json Points = json::array();
    for (const TDirectionsPoint& P : Line) Points.push_back(Point(P));
    State["polylines"].push_back(std::move(Points));
  }
  for (const TDirectionsPoint& P : Framing.Bounds) State["bounds"].push_back(Point(P));
  if (Framing.Centre) State["centre"] = Point(*Framing.Centre);
  // The texts travel as JSON strings, the call's one argument: none can become script.
  return "bvShow(" + State.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
}

}  // namespace bv
