#pragma once
// Geocoding in bulk and the client map's selection: the clients and alternate delivery
// addresses still without coordinates, their address texts (ending with the country of the
// organisation's postal format), one request per address with each answer written to its own
// row, the client map's selection of services and status (the service codes as parameters), and
// the address text the map looks up for a client.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDataModule1;
class TGeocoder;

inline constexpr const char* GeocoderKeyMissingText =
    "The GeoCoder key is missing! It is required.";
inline constexpr const char* NoUpdatesNeededText = "No updates needed.";
inline constexpr const char* GeocodingCompleteText = "Geocoding complete";

// The country a postal format's addresses end with: "USA", "Canada", "United Kingdom"; none for
// "OTH" (the city and postal code say it).
std::string BatchCountryOf(std::string_view PostalFormat);
// Address1 + " " + Address2 + ", " + City + ", " + State + " " + ZIP, then ", " + the country
// when the postal format has one.
std::string BatchAddressText(std::string_view Address1, std::string_view Address2,
                             std::string_view City, std::string_view State, std::string_view ZIP,
                             std::string_view PostalFormat);
// The two questions: "1 Client address needs ..." / "%d Client addresses need ...", and the
// alternate addresses' forms.
std::string BatchQuestion(int Count, bool AltAddresses);

// One address to place: the client's Person_ID or the alternate address's Record_ID.
struct TBatchAddress {
  int32_t ID = 0;
  std::string Address;
};

class TBatchGeocodingRules {
 public:
  explicit TBatchGeocodingRules(TDataModule1& Module);

  // The clients with an address and no coordinates (by the lines of QueryClientsToBeGeoCoded),
  // or the alternate addresses likewise, each with its address text.
  std::vector<TBatchAddress> ClientsToBeGeoCoded();
  std::vector<TBatchAddress> AltAddressesToBeGeoCoded();

  // One request per address, a few at a time; each answer with a result writes the first
  // result's coordinates into its own row (Clients by Person_ID, Address_Overrides by
  // Record_ID); an answer without one changes nothing, so the next batch offers the address
  // again. The notice window shows the answers counted, modally, with Cancel: Cancel stops the
  // batch and what was written stays. Returns the rows written.
  int Geocode(TGeocoder& Geocoder, const std::vector<TBatchAddress>& Addresses, bool AltAddresses);
  bool Cancelled() const { return FCancelled; }
  // Answers counted in the last batch (iClients, for the log).
  int iClients = 0;
  // How many requests wait for their answers at once.
  int InFlight = 4;

 private:
  std::vector<TBatchAddress> Read(const std::string& SQL, const char* IDField);
  TDataModule1& FModule;
  bool FCancelled = false;
};

// The client map's service list item, "desc  [id]": the code after the first "[", at most two
// characters, trimmed, cut at a "]"; -1 when that is no number.
int MappedServiceCode(std::string_view Item);
// The client map's status choices, "All Clients" first.
const std::vector<std::string>& MappedClientsStatusCaptions();
// The selection of the clients to map: the services' codes are the parameters :Service1 ...
// (none given: no service condition), then the status choice's condition.
std::string MappedClientsSQL(size_t ServiceCount, int StatusIndex);

// The address text of a client the map looks up: Address2 in place of a unit line in Address1,
// then ", " + City + " " + State + " " + ZIP when there is a city; a bare post-office box is
// no address ("").
std::string StandardizeAddress(std::string_view Address1, std::string_view Address2,
                               std::string_view City, std::string_view State, std::string_view ZIP);

}  // namespace bv
