/*
 * Turns the asynchronous geocoding request into a blocking call: a nested event loop runs until
 * the reply, the time limit or a cancel quits it. GetGeoCodeForAddress builds on that wait and
 * turns its outcome into one result or an exception.
 */
#include "app/geocoder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"

namespace bv {

std::vector<TGeocodeResult> TGeocoder::GeocodeAndWait(const std::string& Address,
                                                      TWaitProgress* Progress) {
  // The reply may come after the wait has given up: it then finds the wait gone.
  struct TWait {
    QEventLoop Loop;
    bool Over = false;
    std::vector<TGeocodeResult> Results;
  };
  auto State = std::make_shared<TWait>();
  GetGeocoding(Address,
               [Weak = std::weak_ptr<TWait>(State)](const std::vector<TGeocodeResult>& Results) {
                 const std::shared_ptr<TWait> Held = Weak.lock();
                 if (!Held) return;
                 Held->Results = Results;
                 Held->Over = true;
                 Held->Loop.quit();
               });
  QTimer Limit;
  Limit.setSingleShot(true);
  QObject::connect(&Limit, &QTimer::timeout, &State->Loop, &QEventLoop::quit);
  Limit.start(WaitTimeoutMs());
  // The notice window's Cancel is the only input taken while it shows (it is modal).
  bool Cancelled = false;
  QElapsedTimer Clock;
  Clock.start();
  QTimer Tick;
  if (Progress) {
    QObject::connect(&Tick, &QTimer::timeout, [&] {
      // A false from Waiting is the cancel; it is asked every 100 ms, so the loop ends soon after
      // the click.
      if (Progress->Waiting("Geocoding an address", Clock.elapsed(), WaitTimeoutMs())) return;
      Cancelled = true;
      State->Loop.quit();
    });
    Tick.start(100);
  }
  // Quitting a loop that is not running has no effect, so a reply already here must skip exec or
  // the wait would last to the limit.
  if (!State->Over)
    State->Loop.exec(Progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  Tick.stop();
  // A reply that came in before the loop ended wins over the cancel.
  if (Cancelled && !State->Over) {
    CancelPending();
    LogMessage("Geocoding: cancelled");
    throw cairn::EAbort("Geocoding cancelled");
  }
  if (!State->Over) LogMessage("Geocoding: no reply in time");
  return std::move(State->Results);
}

TGeocodeResult GetGeoCodeForAddress(TGeocoder& Geocoder, TPromptService& Prompt,
                                    const std::string& sAddress, TWaitProgress* Wait) {
  std::vector<TGeocodeResult> Results;
  try {
    Results = Geocoder.GeocodeAndWait(sAddress, Wait);
    if (Results.empty()) Prompt.Show(pkWarning, "Error geocoding address.");
  } catch (const cairn::EAbort&) {
    // Caught ahead of the general handler, which would log the user's own cancel and warn about
    // it.
    throw;
  } catch (const std::exception&) {
    LogException("GetGeoCodeForAddress", std::current_exception());
    Prompt.Show(pkWarning, "Error geocoding an address.");
  }
  // A coordinate of exactly 0, the default in TGeocodeResult, counts as no result, but without a
  // warning.
  if (Results.empty() || Results.front().Latitude == 0 || Results.front().Longitude == 0)
    throw cairn::Exception("Unable to geocode submitted address");
  return Results.front();
}

}  // namespace bv
