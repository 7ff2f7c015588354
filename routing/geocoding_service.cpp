/*
 * Turns one address text into coordinates by asking a web service and checking its JSON reply.
 * Geocode builds the request for the chosen service and hands it to StartHttp; the callback later
 * gives the body to that service's reader and the outcome to Done. GetGeocoding takes the same
 * path but drops the status. FPending holds the running calls, and a weak reference to FAlive
 * tells a late callback whether it is still wanted, which must be tested before any member is
 * used.
 */
#include "routing/geocoding_service.h"

#include <QTimer>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/map_address.h"
#include "engine/support/codepage.h"
#include "routing/http_exchange.h"

namespace bv {

namespace {

using nlohmann::json;

constexpr int64_t MaxGeocodingReply = int64_t(4) << 20;
// A reply that comes within the time-out is handed on before the wait gives up.
constexpr int WaitMarginMs = 2000;

TGeocodeOutcome Failed(std::string Why) {
  TGeocodeOutcome Outcome;
  Outcome.Status = std::move(Why);
  return Outcome;
}

bool SoundCoordinates(double Latitude, double Longitude) {
  return std::isfinite(Latitude) && std::isfinite(Longitude) && std::fabs(Latitude) <= 90 &&
         std::fabs(Longitude) <= 180;
}

// A coordinate as Nominatim writes it (text) or as a number.
bool CoordinateOf(const json& Value, double& Out) {
  if (Value.is_number()) {
    Out = Value.get<double>();
    return true;
  }
  if (!Value.is_string()) return false;
  const std::string& Text = Value.get_ref<const std::string&>();
  const char* End = Text.data() + Text.size();
  // The whole text must be one number: "48.85" passes, while "48.85N" stops short of End.
  // from_chars ignores the locale, so the decimal sign is always a point; it also accepts "nan"
  // and "inf", which SoundCoordinates turns away afterwards.
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Out);
  return Error == std::errc() && Ptr == End && !Text.empty();
}

// A base address may carry a query of its own: one ending in "/json" gets "?" before the new part,
// one ending in "/json?v=1" gets "&".
std::string WithQuery(const std::string& Base, const std::string& Query) {
  return Base + (Base.find('?') == std::string::npos ? "?" : "&") + Query;
}

}  // namespace

TGeocodingSettings ReadGeocodingSettings(const std::string& DataDirectory) {
  TGeocodingSettings Settings;
  const TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  Settings.GoogleURL = Ini.ReadString("Geocoding", "GoogleURL", Settings.GoogleURL);
  Settings.NominatimURL = Ini.ReadString("Geocoding", "NominatimURL", Settings.NominatimURL);
  const std::string Seconds = Ini.ReadString("Geocoding", "TimeoutSeconds", "");
  int Value = 0;
  // Text that is empty, has trailing characters or lies outside 1 to 300 leaves the default: "30"
  // gives 30000 ms, "30s" and "0" change nothing.
  const auto [Ptr, Error] = std::from_chars(Seconds.data(), Seconds.data() + Seconds.size(), Value);
  if (Error == std::errc() && Ptr == Seconds.data() + Seconds.size() && Value >= 1 && Value <= 300)
    Settings.TimeoutMs = Value * 1000;
  return Settings;
}

TGeocodeOutcome ReadGoogleGeocoding(std::string_view Body) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is no object
  // and so fails the check below.
  const json Reply = json::parse(Body, nullptr, false);
  if (!Reply.is_object() || !Reply.contains("status") || !Reply["status"].is_string())
    return Failed("The geocoding reply has no status.");
  TGeocodeOutcome Outcome;
  Outcome.Status = Reply["status"].get<std::string>();
  if (Outcome.Status != "OK") {
    if (const auto Message = Reply.find("error_message");
        Message != Reply.end() && Message->is_string())
      Outcome.Status += ": " + Message->get<std::string>();
    Outcome.Status = cairn::Utf8ToAnsi(Outcome.Status);
    // A refusal counts as a sound answer: "REQUEST_DENIED" with a message gives Success, both
    // texts joined by a colon, and no results. Callers must read Status to tell it from a match.
    Outcome.Success = true;
    return Outcome;
  }
  const auto Results = Reply.find("results");
  if (Results == Reply.end() || !Results->is_array())
    return Failed("The geocoding reply has no results.");
  for (const json& Item : *Results) {
    const json* Location = nullptr;
    // Each level is tested before it is read, since operator[] on a const json value is undefined
    // for a missing key.
    if (Item.is_object() && Item.contains("geometry") && Item["geometry"].is_object() &&
        Item["geometry"].contains("location") && Item["geometry"]["location"].is_object())
      Location = &Item["geometry"]["location"];
    TGeocodeResult Result;
    // One bad entry fails the whole reply: the results gathered so far are dropped with Outcome.
    if (!Location || !Location->contains("lat") || !Location->contains("lng") ||
        !(*Location)["lat"].is_number() || !(*Location)["lng"].is_number())
      return Failed("A geocoding result has no coordinates.");
    Result.Latitude = (*Location)["lat"].get<double>();
    Result.Longitude = (*Location)["lng"].get<double>();
    if (!SoundCoordinates(Result.Latitude, Result.Longitude))
      return Failed("A geocoding result lies outside the globe.");
    if (const auto Address = Item.find("formatted_address");
        Address != Item.end() && Address->is_string())
      Result.FormattedAddress = cairn::Utf8ToAnsi(Address->get<std::string>());
    Outcome.Results.push_back(std::move(Result));
  }
  Outcome.Success = true;
  return Outcome;
}

TGeocodeOutcome ReadNominatimSearch(std::string_view Body) {
  const json Reply = json::parse(Body, nullptr, false);
  if (!Reply.is_array()) return Failed("The geocoding reply is not a list of places.");
  TGeocodeOutcome Outcome;
  for (const json& Item : Reply) {
    TGeocodeResult Result;
    if (!Item.is_object() || !Item.contains("lat") || !Item.contains("lon") ||
        !CoordinateOf(Item["lat"], Result.Latitude) || !CoordinateOf(Item["lon"], Result.Longitude))
      return Failed("A geocoding result has no coordinates.");
    if (!SoundCoordinates(Result.Latitude, Result.Longitude))
      return Failed("A geocoding result lies outside the globe.");
    if (const auto Name = Item.find("display_name"); Name != Item.end() && Name->is_string())
      Result.FormattedAddress = cairn::Utf8ToAnsi(Name->get<std::string>());
    Outcome.Results.push_back(std::move(Result));
  }
  // Nominatim's list carries no status, so one is set in Google's words and callers can treat both
  // services alike.
  Outcome.Status = Outcome.Results.empty() ? "ZERO_RESULTS" : "OK";
  Outcome.Success = true;
  return Outcome;
}

GeocodingService::GeocodingService(TGeocodingSettings Settings) : FSettings(std::move(Settings)) {}

GeocodingService::~GeocodingService() {
  CancelPending();
}

void GeocodingService::CancelPending() {
  // A new token first: the aborted calls' replies find theirs gone.
  FAlive = std::make_shared<int>(0);
  // An abort can run a call's callback at once, so the loop works on a local list that no callback
  // can change.
  std::vector<std::shared_ptr<THttpCall>> Pending;
  Pending.swap(FPending);
  for (const auto& Call : Pending) Call->Abort();
}

int GeocodingService::WaitTimeoutMs() const {
  return FSettings.TimeoutMs + WaitMarginMs;
}

void GeocodingService::GetGeocoding(const std::string& Address, TGeocodeReply Reply) {
  // A failed request and a search without a match both reach Reply as an empty list.
  Geocode(Address, [Reply = std::move(Reply)](const TGeocodeOutcome& Outcome) {
    if (Reply) Reply(Outcome.Results);
  });
}

void GeocodingService::Geocode(const std::string& Address, TGeocodeDone Done) {
  const std::weak_ptr<int> Alive = FAlive;
  if (FService == gsGoogle && FKey.empty()) {
    // Put off to the event loop so that Done does not run inside Geocode; a cancel before then
    // silences it.
    QTimer::singleShot(0, [Alive, Done = std::move(Done)] {
      if (!Alive.expired() && Done) Done(Failed("There is no Google Maps API Key."));
    });
    return;
  }
  THttpRequest Request;
  Request.Step = "Geocoding an address";
  Request.TimeoutMs = FSettings.TimeoutMs;
  Request.MaxReplyBytes = MaxGeocodingReply;
  Request.Headers.push_back({"Accept", "application/json"});
  // Kept by value for the callback: SetService may change FService before the reply comes, and the
  // reply must go to the reader of the service that sent it.
  const TGeoService Service = FService;
  if (Service == gsGoogle) {
    Request.URL = WithQuery(FSettings.GoogleURL,
                            "address=" + QueryEncode(Address) + "&key=" + PercentEncode(FKey));
    Request.Secrets = {FKey};
  } else {
    Request.URL =
        WithQuery(FSettings.NominatimURL, "q=" + QueryEncode(Address) + "&format=jsonv2&limit=5");
    // Nominatim's terms ask every program to name itself.
    Request.Headers.push_back({"User-Agent", "Brondevalle"});
  }
  // The callback must find its own handle in FPending, but the handle exists only once StartHttp
  // returns, so the slot is filled then. It is weak so that the callback, which the call owns,
  // does not keep the call alive.
  auto Slot = std::make_shared<std::weak_ptr<THttpCall>>();
  auto Call = StartHttp(
      Request, [this, Alive, Slot, Service, Done = std::move(Done)](const THttpOutcome& Http) {
        if (Alive.expired()) return;
        std::erase_if(FPending, [&](const auto& C) { return C == Slot->lock(); });
        TGeocodeOutcome Outcome;
        if (!Http.Error.empty())
          Outcome = Failed(Http.Error);
        else if (Http.Response.Status != 200)
          Outcome = Failed("The geocoding service answered with status " +
                           std::to_string(Http.Response.Status) + ".");
        else
          Outcome = Service == gsGoogle ? ReadGoogleGeocoding(Http.Response.Body)
                                        : ReadNominatimSearch(Http.Response.Body);
        if (!Outcome.Success) LogError("Geocoding", Outcome.Status);
        // Comes last because Done may start another request or destroy the service; no member is
        // used after it.
        if (Done) Done(Outcome);
      });
  *Slot = Call;
  FPending.push_back(std::move(Call));
}

}  // namespace bv
