#pragma once
// A client's county and coordinates, as the geo-data dialog shows and returns them, with the
// address they belong to (shown, not changed).

#include <string>

namespace bv {

struct TClientGeoData {
  std::string Address1, City, State, ZIP;
  std::string County;
  double Latitude = 0;
  double Longitude = 0;
};

}  // namespace bv
