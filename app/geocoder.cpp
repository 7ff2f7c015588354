#include "app/geocoder.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "app/diagnostic_log.h"
#include "app/prompt_service.h"

namespace bv {

std::vector<TGeocodeResult> TGeocoder::GeocodeAndWait(const std::string& Address) {
  // The reply may come after the wait has given up: it then finds the wait gone.
  struct TWait {
    QEventLoop Loop;
    bool Over = false;
    std::vector<TGeocodeResult> Results;
  };
  auto Wait = std::make_shared<TWait>();
  GetGeocoding(Address,
               [Weak = std::weak_ptr<TWait>(Wait)](const std::vector<TGeocodeResult>& Results) {
                 const std::shared_ptr<TWait> Held = Weak.lock();
                 if (!Held) return;
                 Held->Results = Results;
                 Held->Over = true;
                 Held->Loop.quit();
               });
  QTimer Limit;
  Limit.setSingleShot(true);
  QObject::connect(&Limit, &QTimer::timeout, &Wait->Loop, &QEventLoop::quit);
  Limit.start(WaitTimeoutMs());
  if (!Wait->Over) Wait->Loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!Wait->Over) LogMessage("Geocoding: no reply in time");
  return std::move(Wait->Results);
}

TGeocodeResult GetGeoCodeForAddress(TGeocoder& Geocoder, TPromptService& Prompt,
                                    const std::string& sAddress) {
  std::vector<TGeocodeResult> Results;
  try {
    Results = Geocoder.GeocodeAndWait(sAddress);
    if (Results.empty()) Prompt.Show(pkWarning, "Error geocoding address.");
  } catch (const std::exception&) {
    LogException("GetGeoCodeForAddress", std::current_exception());
    Prompt.Show(pkWarning, "Error geocoding an address.");
  }
  if (Results.empty() || Results.front().Latitude == 0 || Results.front().Longitude == 0)
    throw cairn::Exception("Unable to geocode submitted address");
  return Results.front();
}

}  // namespace bv
