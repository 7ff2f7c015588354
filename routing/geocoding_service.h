#pragma once
// The program's geocoder: one address text to coordinates through Google's geocoding service or
// OpenStreetMap's Nominatim, each at a base address of the settings (the tests' fake services
// run on this machine). The key is the caller's to set; it goes to Google only, only over https,
// and never into the log. Every reply is checked: the HTTP status, the service's own status, and
// each result's numbers (latitude within ±90, longitude within ±180); a reply that fails a check
// is a failed request, not a result.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/geocoder.h"

namespace bv {

class THttpCall;

enum TGeoService : uint8_t { gsGoogle, gsOpenStreetMap };

struct TGeocodingSettings {
  std::string GoogleURL = "https://maps.googleapis.com/maps/api/geocode/json";
  std::string NominatimURL = "https://nominatim.openstreetmap.org/search";
  int TimeoutMs = 10000;
};

// Section "Geocoding" of "Brondevalle.ini" in the data directory: "GoogleURL", "NominatimURL",
// "TimeoutSeconds" (1 to 300); what is missing or out of range keeps its default.
TGeocodingSettings ReadGeocodingSettings(const std::string& DataDirectory);

struct TGeocodeOutcome {
  // The service answered and its reply was sound (its status may still be a refusal).
  bool Success = false;
  // The service's status ("OK", "ZERO_RESULTS", "REQUEST_DENIED" ...), or why the request failed.
  std::string Status;
  std::vector<TGeocodeResult> Results;
};
using TGeocodeDone = std::function<void(const TGeocodeOutcome& Outcome)>;

// The replies' readers, on the body of a status-200 reply.
TGeocodeOutcome ReadGoogleGeocoding(std::string_view Body);
TGeocodeOutcome ReadNominatimSearch(std::string_view Body);

class GeocodingService : public TGeocoder {
 public:
  explicit GeocodingService(TGeocodingSettings Settings = {});
  // Requests still running end without their replies.
  ~GeocodingService() override;
  GeocodingService(const GeocodingService&) = delete;
  GeocodingService& operator=(const GeocodingService&) = delete;

  void SetSettings(TGeocodingSettings Settings) { FSettings = std::move(Settings); }
  const TGeocodingSettings& Settings() const { return FSettings; }
  void SetService(TGeoService Service) { FService = Service; }
  TGeoService Service() const { return FService; }

  void SetAPIKey(std::string_view Key) override { FKey = Key; }
  std::string APIKey() const override { return FKey; }
  void GetGeocoding(const std::string& Address, TGeocodeReply Reply) override;
  int WaitTimeoutMs() const override;

  // As GetGeocoding, with the service's status. Done runs later on this thread, exactly once
  // (Google without a key: at once a failure, nothing sent).
  void Geocode(const std::string& Address, TGeocodeDone Done);
  // Ends every request still running; their Done is not called.
  void CancelPending() override;
  size_t PendingCount() const { return FPending.size(); }

 private:
  TGeocodingSettings FSettings;
  TGeoService FService = gsGoogle;
  std::string FKey;
  std::vector<std::shared_ptr<THttpCall>> FPending;
  // Gone with the service, so that a reply arriving later finds nothing to call.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace bv
