/*
 * Checks geocoding from the request sent to the outcome handed back, with Google and Nominatim
 * both played by one local server on separate paths. A test sets the reply, geocodes an address,
 * and compares the outcome and the recorded request with what it expects. Outcomes arrive through
 * the Qt event loop after the call has returned, so the fixture's Run keeps a loop going until the
 * callback comes. Further tests cover the waiting calls, requests that are dropped, and the
 * settings read from disk.
 */
#include "routing/geocoding_service.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::NominatimResult;
using testing::TFakeHttpServer;
using testing::TFakeResponse;

class Geocoding : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server's address is already known. No
  // service is chosen, so the Google tests rely on the default.
  Geocoding() {
    TGeocodingSettings Settings;
    Settings.GoogleURL = Server.BaseURL() + "/maps/api/geocode/json";
    Settings.NominatimURL = Server.BaseURL() + "/search";
    // The short limit keeps the silent cases quick, and it is the 0.4 seconds named in the
    // expected message.
    Settings.TimeoutMs = 400;
    Service.SetSettings(Settings);
    Service.SetAPIKey("k-geo-1");
  }
  // Geocodes and waits for Done.
  TGeocodeOutcome Run(const std::string& Address) {
    // Stays empty until the callback runs, which tells a missing answer from a failed one.
    std::optional<TGeocodeOutcome> Got;
    QEventLoop Loop;
    Service.Geocode(Address, [&](const TGeocodeOutcome& O) {
      Got = O;
      Loop.quit();
    });
    // Callers may count on Geocode returning before Done is called, even when nothing is sent.
    EXPECT_FALSE(Got) << "answered from inside the call";
    // A backstop far beyond the service's own time-out, so that a lost callback fails the test and
    // does not hang it.
    QTimer::singleShot(10000, &Loop, &QEventLoop::quit);
    // A quit that comes before exec has no effect on the loop, so it is entered only while the
    // answer is still missing.
    if (!Got) Loop.exec();
    EXPECT_TRUE(Got) << "no answer";
    // After a missing answer the test goes on with a blank outcome and does not read an empty
    // optional.
    return Got.value_or(TGeocodeOutcome());
  }
  TFakeHttpServer Server;
  GeocodingService Service;
};

TEST_F(Geocoding, GoogleAnswersWithTheRecordedResult) {
  Server.Reply(TFakeHttpServer::Json(
      GoogleGeocodeResult(39.7817213, -89.6501481, "12 Oak St, Springfield, IL 62701, USA")));
  const TGeocodeOutcome Outcome = Run("12 Oak St, Springfield, IL 62701");
  EXPECT_TRUE(Outcome.Success);
  EXPECT_EQ(Outcome.Status, "OK");
  ASSERT_EQ(Outcome.Results.size(), 1u);
  EXPECT_DOUBLE_EQ(Outcome.Results[0].Latitude, 39.7817213);
  EXPECT_DOUBLE_EQ(Outcome.Results[0].Longitude, -89.6501481);
  EXPECT_EQ(Outcome.Results[0].FormattedAddress, "12 Oak St, Springfield, IL 62701, USA");
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Path, "/maps/api/geocode/json");
  EXPECT_EQ(Server.Requests()[0].Query, "address=12+Oak+St%2C+Springfield%2C+IL+62701&key=k-geo-1");
}

TEST_F(Geocoding, GoogleRefusalsAndFailuresGiveNoResult) {
  struct TCase {
    const char* Name;
    TFakeResponse Reply;
    bool Success;
    std::string Status;
  };
  // Success says that the service gave a readable answer, not that it found a place: zero results
  // and a refused key are both true with an empty list. An error message is joined to the status
  // after a colon. A result just beyond the globe, such as latitude 90.5, fails the whole reply,
  // and so do coordinates sent as text.
  const TCase Cases[] = {
      {"zero results", TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")), true,
       "ZERO_RESULTS"},
      {"refused key", TFakeHttpServer::Json(GoogleGeocodeStatus("REQUEST_DENIED", "Bad key.")),
       true, "REQUEST_DENIED: Bad key."},
      {"error status", TFakeHttpServer::Status(500, "oops"), false,
       "The geocoding service answered with status 500."},
      {"no reply", TFakeHttpServer::NoReply(), false,
       "The web service did not answer within 0.4 seconds."},
      {"not JSON", TFakeHttpServer::Json("<html>"), false, "The geocoding reply has no status."},
      {"latitude beyond 90", TFakeHttpServer::Json(GoogleGeocodeResult(90.5, 10, "x")), false,
       "A geocoding result lies outside the globe."},
      {"longitude beyond 180", TFakeHttpServer::Json(GoogleGeocodeResult(10, -180.01, "x")), false,
       "A geocoding result lies outside the globe."},
      {"no location", TFakeHttpServer::Json(R"({"status":"OK","results":[{"geometry":{}}]})"),
       false, "A geocoding result has no coordinates."},
      {"text coordinates",
       TFakeHttpServer::Json(
           R"({"status":"OK","results":[{"geometry":{"location":{"lat":"1","lng":"2"}}}]})"),
       false, "A geocoding result has no coordinates."},
  };
  // All cases run on one service object, so they also show that a failed exchange leaves it usable
  // for the next.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Server.Reply(C.Reply);
    const TGeocodeOutcome Outcome = Run("Nowhere 1");
    EXPECT_EQ(Outcome.Success, C.Success);
    EXPECT_EQ(Outcome.Status, C.Status);
    EXPECT_TRUE(Outcome.Results.empty());
  }
}

TEST_F(Geocoding, GoogleWithoutAKeyAsksNothing) {
  Service.SetAPIKey("");
  // The refusal comes through the callback like a failed request, since Run objects to an answer
  // from inside the call. Callers need no separate path for it.
  const TGeocodeOutcome Outcome = Run("12 Oak St");
  EXPECT_FALSE(Outcome.Success);
  EXPECT_EQ(Outcome.Status, "There is no Google Maps API Key.");
  EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(Geocoding, NominatimIsAskedWithoutTheKey) {
  // The constructor has already set a key, so the exact query below shows that it is not sent to
  // this service.
  Service.SetService(gsOpenStreetMap);
  Server.Reply(TFakeHttpServer::Json(NominatimResult(51.5007292, -0.1246254, "Westminster")));
  const TGeocodeOutcome Outcome = Run("Parliament Sq, London");
  ASSERT_EQ(Outcome.Results.size(), 1u);
  EXPECT_DOUBLE_EQ(Outcome.Results[0].Latitude, 51.5007292);
  EXPECT_DOUBLE_EQ(Outcome.Results[0].Longitude, -0.1246254);
  EXPECT_EQ(Outcome.Results[0].FormattedAddress, "Westminster");
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Path, "/search");
  EXPECT_EQ(Server.Requests()[0].Query, "q=Parliament+Sq%2C+London&format=jsonv2&limit=5");
  EXPECT_EQ(Server.Requests()[0].Header("User-Agent"), "Brondevalle");

  // An empty array is a successful answer, and it gets the status that Google uses for the same
  // case.
  Server.Reply(TFakeHttpServer::Json("[]"));
  const TGeocodeOutcome None = Run("Nowhere");
  EXPECT_TRUE(None.Success);
  EXPECT_EQ(None.Status, "ZERO_RESULTS");
  // In turn: an object where an array is due, a number with a letter behind it, and a latitude
  // below -90. These bodies go straight to the reader, without an exchange.
  for (const char* Bad :
       {R"({"lat":"1"})", R"([{"lat":"1.5x","lon":"2"}])", R"([{"lat":"-91","lon":"2"}])"}) {
    SCOPED_TRACE(Bad);
    EXPECT_FALSE(ReadNominatimSearch(Bad).Success);
  }
}

TEST_F(Geocoding, TheWaitGivesTheResultsOrNoneWithinTheTimeOut) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.94, -123.03, "Salem")));
  // The waiting form returns just the results, so a caller cannot tell a time-out from an address
  // that was not found: both give an empty list.
  const std::vector<TGeocodeResult> Found = Service.GeocodeAndWait("3 Elm Rd, Salem");
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_DOUBLE_EQ(Found[0].Latitude, 44.94);

  Server.Reply(TFakeHttpServer::NoReply());
  EXPECT_TRUE(Service.GeocodeAndWait("3 Elm Rd, Salem").empty());
}

TEST_F(Geocoding, GetGeoCodeForAddressRaisesWhenNothingIsFound) {
  TScriptedPrompt Prompt;
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.94, -123.03, "Salem")));
  const TGeocodeResult Found = GetGeoCodeForAddress(Service, Prompt, "3 Elm Rd Salem, OR97301");
  EXPECT_DOUBLE_EQ(Found.Longitude, -123.03);

  for (const TFakeResponse& Reply :
       {TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")), TFakeHttpServer::NoReply()}) {
    // The warning is shown before the exception is thrown, and it has to be scripted ahead of the
    // call. Finding nothing and getting no answer end in the same way.
    Prompt.Expect(pkWarning, "Error geocoding address.");
    try {
      Server.Reply(Reply);
      GetGeoCodeForAddress(Service, Prompt, "Nowhere");
      ADD_FAILURE() << "nothing was found, yet a result came back";
    } catch (const cairn::Exception& E) {
      EXPECT_STREQ(E.what(), "Unable to geocode submitted address");
    }
  }
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures().front();
}

TEST_F(Geocoding, ARequestOvertakenOrOutlivedCallsNothing) {
  Server.Reply(TFakeHttpServer::NoReply());
  int Calls = 0;
  {
    // Gone leaves the scope with its request still open. It has the same 400 ms limit, so a
    // callback that outlived it would come during the wait below.
    GeocodingService Gone(Service.Settings());
    Gone.SetAPIKey("k");
    Gone.Geocode("1 A St", [&](const TGeocodeOutcome&) { ++Calls; });
    Service.Geocode("2 B St", [&](const TGeocodeOutcome&) { ++Calls; });
    // Counts the requests of this object alone; the one held by Gone is not included.
    EXPECT_EQ(Service.PendingCount(), 1u);
    Service.CancelPending();
    EXPECT_EQ(Service.PendingCount(), 0u);
  }
  QEventLoop Loop;
  // Twice the time-out, so that a callback wrongly kept alive would have run by then.
  QTimer::singleShot(800, &Loop, &QEventLoop::quit);
  Loop.exec();
  EXPECT_EQ(Calls, 0);
}

TEST(GeocodingSettings, AreReadFromTheDataDirectoryWithTheirDefaults) {
  QTemporaryDir Folder;
  const std::string Directory = Folder.path().toStdString();
  // The folder is still empty, so these reads show the defaults without a settings file.
  EXPECT_EQ(ReadGeocodingSettings(Directory).TimeoutMs, 10000);
  EXPECT_EQ(ReadGeocodingSettings(Directory).GoogleURL,
            "https://maps.googleapis.com/maps/api/geocode/json");
  TIniFile Ini(Directory + "/Brondevalle.ini");
  Ini.WriteString("Geocoding", "NominatimURL", "https://osm.example.org/search");
  // Seconds become milliseconds, so 25 gives 25000. A value out of range or with a letter behind
  // it falls back to the default of 10000; 301 is not cut down to the nearest allowed value.
  for (const auto& [Seconds, Expected] : std::vector<std::pair<std::string, int>>{
           {"25", 25000}, {"0", 10000}, {"301", 10000}, {"5s", 10000}}) {
    Ini.WriteString("Geocoding", "TimeoutSeconds", Seconds);
    EXPECT_EQ(ReadGeocodingSettings(Directory).TimeoutMs, Expected) << Seconds;
  }
  // The last time-out written was unusable, and the address beside it is still read.
  EXPECT_EQ(ReadGeocodingSettings(Directory).NominatimURL, "https://osm.example.org/search");
}

}  // namespace
}  // namespace bv
