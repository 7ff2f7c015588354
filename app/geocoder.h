#pragma once
// What the program asks of a geocoding service: a key, one address text, and later a reply that
// lists result coordinates. The main window owns the service; the client-save follow-ups only
// request and read replies through this interface.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TPromptService;
class TWaitProgress;

struct TGeocodeResult {
  double Latitude = 0;
  double Longitude = 0;
  std::string FormattedAddress = {};  // the service's own form of the address found ("" if none)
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
  // The longest GeocodeAndWait waits for a reply.
  virtual int WaitTimeoutMs() const { return 10000; }

  // Ends every request still running; their replies are not called.
  virtual void CancelPending() {}

  // Asks for one address and waits for the reply on the calling thread, at most
  // WaitTimeoutMs(). Empty: nothing found or no reply in time. Without Wait it handles no user
  // input meanwhile; with it the wait shows in the notice window, whose Cancel ends the request
  // and raises cairn::EAbort.
  std::vector<TGeocodeResult> GeocodeAndWait(const std::string& Address,
                                             TWaitProgress* Wait = nullptr);
};

// The coordinates of one address text, waited for: the first result. Nothing found shows the
// warning "Error geocoding address."; a failure of the wait shows "Error geocoding an address.";
// both then raise "Unable to geocode submitted address".
// Cancel in Wait's window raises cairn::EAbort without a message.
TGeocodeResult GetGeoCodeForAddress(TGeocoder& Geocoder, TPromptService& Prompt,
                                    const std::string& sAddress, TWaitProgress* Wait = nullptr);

}  // namespace bv
