#pragma once
// What geocoding one address shares between its two dialogs: the list of states by name with
// their postal codes, the address text sent for a postal format, the coordinate bounds each
// postal format allows, and their hints.

#include <array>
#include <string>
#include <string_view>

namespace bv {

struct TStateName {
  std::string_view Name;
  std::string_view Code;  // USPS
};
// The 50 states in the alphabetical order of their names, "Alabama" to "Wyoming".
extern const std::array<TStateName, 50> StateNames;
// The position of the state with that USPS code (any letter case); -1 for none.
int StateIndexOfCode(std::string_view Code);

// The text the geocoding form sends: address, ", ", city, then ", " and the state's code where
// the postal format has one ("USA": the selected state's; "CAN": "ON" for the first entry; else
// none), then " " and the postal code. A hidden address of exactly ",," counts as none; with an
// empty address edit a hidden address is sent instead. StateIndex -1: nothing selected.
std::string GeocodeRequestText(std::string_view PostalFormat, int StateIndex,
                               std::string_view Address, std::string_view City,
                               std::string_view ZIP, std::string_view HiddenAddress);

struct TCoordinateBounds {
  double LatitudeFrom, LatitudeTo, LongitudeFrom, LongitudeTo;
};
// The bounds of the geo-data dialog for a postal format; no latitude beyond ±90.
TCoordinateBounds CoordinateBoundsFor(std::string_view PostalFormat);
// "This must fall between " + From + " and " + To, each to 4 significant digits shown with 3
// decimals (179.999999 shows as 180.000).
std::string BoundsHint(double From, double To);

// A coordinate kept to 6 decimal places, as geocoding results are stored.
double RoundCoordinate(double Value);

}  // namespace bv
