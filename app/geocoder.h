#pragma once
// What the program asks of a geocoding service: a key, one address text, and later a reply that
// lists result coordinates. The main window owns the service; the client-save follow-ups only
// request and read replies through this interface.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct TGeocodeResult {
  double Latitude = 0;
  double Longitude = 0;
};

// Runs on the user-interface thread once the service answers; an empty list: nothing found.
using TGeocodeReply = std::function<void(const std::vector<TGeocodeResult>& Results)>;

class TGeocoder {
 public:
  virtual ~TGeocoder() = default;
  virtual void SetAPIKey(std::string_view Key) = 0;
  virtual std::string APIKey() const = 0;
  // Returns at once; Reply is called later (never from inside this call), at most once.
  virtual void GetGeocoding(const std::string& Address, TGeocodeReply Reply) = 0;
};

}  // namespace bv
