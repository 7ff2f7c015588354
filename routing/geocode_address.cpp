/*
 * Prepares what is sent for geocoding an address and limits, describes and rounds the coordinates
 * that belong to it. The functions keep no state; they are linked by the postal format, which
 * selects both the state code and the bounds, and by the position in StateNames, which
 * StateIndexOfCode returns and GeocodeRequestText takes.
 */
#include "routing/geocode_address.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bv {

// The position of an entry is its StateIndex, so reordering the list changes which code a given
// index sends.
const std::array<TStateName, 50> StateNames{{
    {"Alabama", "AL"},        {"Alaska", "AK"},        {"Arizona", "AZ"},
    {"Arkansas", "AR"},       {"California", "CA"},    {"Colorado", "CO"},
    {"Connecticut", "CT"},    {"Delaware", "DE"},      {"Florida", "FL"},
    {"Georgia", "GA"},        {"Hawaii", "HI"},        {"Idaho", "ID"},
    {"Illinois", "IL"},       {"Indiana", "IN"},       {"Iowa", "IA"},
    {"Kansas", "KS"},         {"Kentucky", "KY"},      {"Louisiana", "LA"},
    {"Maine", "ME"},          {"Maryland", "MD"},      {"Massachusetts", "MA"},
    {"Michigan", "MI"},       {"Minnesota", "MN"},     {"Mississippi", "MS"},
    {"Missouri", "MO"},       {"Montana", "MT"},       {"Nebraska", "NE"},
    {"Nevada", "NV"},         {"New Hampshire", "NH"}, {"New Jersey", "NJ"},
    {"New Mexico", "NM"},     {"New York", "NY"},      {"North Carolina", "NC"},
    {"North Dakota", "ND"},   {"Ohio", "OH"},          {"Oklahoma", "OK"},
    {"Oregon", "OR"},         {"Pennsylvania", "PA"},  {"Rhode Island", "RI"},
    {"South Carolina", "SC"}, {"South Dakota", "SD"},  {"Tennessee", "TN"},
    {"Texas", "TX"},          {"Utah", "UT"},          {"Vermont", "VT"},
    {"Virginia", "VA"},       {"Washington", "WA"},    {"West Virginia", "WV"},
    {"Wisconsin", "WI"},      {"Wyoming", "WY"},
}};

int StateIndexOfCode(std::string_view Code) {
  if (Code.size() != 2) return -1;
  // Changes ASCII letters only, so the result doesn't depend on the locale.
  const auto Upper = [](char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; };
  const std::string Wanted{Upper(Code[0]), Upper(Code[1])};
  for (size_t I = 0; I < StateNames.size(); ++I)
    if (StateNames[I].Code == Wanted) return int(I);
  return -1;
}

std::string GeocodeRequestText(std::string_view PostalFormat, int StateIndex,
                               std::string_view Address, std::string_view City,
                               std::string_view ZIP, std::string_view HiddenAddress) {
  std::string_view Code;
  if (PostalFormat == "USA" && StateIndex >= 0 && StateIndex < int(StateNames.size()))
    Code = StateNames[size_t(StateIndex)].Code;
  else if (PostalFormat == "CAN" && StateIndex == 0)
    Code = "ON";
  // For "USA" with index 4, "1 Main St", "Fresno" and "93650" become "1 Main St, Fresno, CA
  // 93650". Without a code the city is followed directly by the blank and the postal code.
  std::string Text = std::string(Address) + ", " + std::string(City);
  if (!Code.empty()) Text += ", " + std::string(Code);
  Text += " " + std::string(ZIP);
  if (HiddenAddress == ",,") HiddenAddress = {};
  if (Address.empty() && !HiddenAddress.empty()) Text = HiddenAddress;
  return Text;
}

TCoordinateBounds CoordinateBoundsFor(std::string_view PostalFormat) {
  // Any format not named below keeps these wide bounds, with the latitude then cut to -90 and 90.
  TCoordinateBounds Bounds{-179.999999, 179.999999, -179.999999, 179.999999};
  if (PostalFormat == "UK")
    Bounds = {-5.0, 61.0, -11.0, 1.77};
  else if (PostalFormat == "USA")
    Bounds = {25.5, 72.0, -166.0, 1.9};
  else if (PostalFormat == "CAN")
    Bounds = {41.999999, 179.999999, -142.0, -52.5};
  // A latitude lies within ±90 whatever the table allows.
  Bounds.LatitudeFrom = std::max(Bounds.LatitudeFrom, -90.0);
  // Takes effect for "CAN" too, whose upper latitude of 179.999999 becomes 90.
  Bounds.LatitudeTo = std::min(Bounds.LatitudeTo, 90.0);
  return Bounds;
}

std::string BoundsHint(double From, double To) {
  const auto Shown = [](double Value) {
    char Rounded[32], Text[32];
    // Rounding goes through text: 41.999999 becomes "4.200e+01", is read back as 42 and shows as
    // "42.000".
    std::snprintf(Rounded, sizeof Rounded, "%.3e", Value);  // 4 significant digits
    std::snprintf(Text, sizeof Text, "%.3f", std::strtod(Rounded, nullptr));
    return std::string(Text);
  };
  return "This must fall between " + Shown(From) + " and " + Shown(To);
}

// Scales by a million, rounds halves away from zero and scales back: 40.12345678 becomes
// 40.123457.
double RoundCoordinate(double Value) {
  return std::round(Value * 1e6) / 1e6;
}

}  // namespace bv
