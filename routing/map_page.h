#pragma once
// The mapping service's map in a web page of our own: the page that loads the service's map
// script with the configured key, and the one script call that shows a map's markers, lines,
// fitted bounds and centre. Every text reaches the page as JSON, never as script text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routing/directions_rules.h"

namespace bv {

struct TMapSettings {
  std::string ScriptURL = "https://maps.googleapis.com/maps/api/js";
  // The page's own address, which a key restricted to referrers is checked against.
  std::string PageBaseURL = "https://localhost/";
  std::string RedIconURL = "https://maps.google.com/mapfiles/ms/icons/red-dot.png";
  std::string GreenIconURL = "https://maps.google.com/mapfiles/ms/icons/green-dot.png";
  std::string BlueIconURL = "https://maps.google.com/mapfiles/ms/icons/blue-dot.png";
};

// Section "Maps" of "Brondevalle.ini" in the data directory: "ScriptURL", "PageBaseURL",
// "RedIcon", "GreenIcon", "BlueIcon"; what is missing, or neither https nor on this machine,
// keeps its default.
TMapSettings ReadMapSettings(const std::string& DataDirectory);

// What a map shows, beyond its markers and lines: the points it is fitted to, its centre.
struct TMapFraming {
  std::vector<TDirectionsPoint> Bounds;
  std::optional<TDirectionsPoint> Centre;
};

// The page: the map at its default place (40.689247, -74.044502, zoom 12, black background)
// and the function bvShow, which draws what it is given (also when called before the map has
// loaded).
std::string MapPageHtml(const TMapSettings& Settings, std::string_view Key);
// The call that shows the model (engine text, converted to UTF-8) on the page.
std::string MapShowScript(const TMapSettings& Settings, const TMapModel& Model,
                          const TMapFraming& Framing);

}  // namespace bv
