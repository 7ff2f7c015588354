#pragma once
// A client's county and coordinates, as the geo-data dialog shows and returns them.

#include <string>

namespace bv {

struct TClientGeoData {
  std::string County;
  double Latitude = 0;
  double Longitude = 0;
};

}  // namespace bv
