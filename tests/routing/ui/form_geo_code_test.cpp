/*
 * Checks the geocoding form on its own: when its button is enabled, what it sends to Google and to
 * OpenStreetMap, and what it shows, warns and logs. One fake server plays both services, told
 * apart by the path of the request. Requests run asynchronously, so a test sets the reply, starts
 * the lookup and calls WaitForAnswer before it reads a result.
 */
#include "routing/ui/form_geo_code.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::NominatimResult;
using testing::TFakeHttpServer;
using testing::TFakeResponse;

class GeoCodeForm : public ::testing::Test {
 protected:
  // An empty Key stands for a service that has not been configured. The lambda keeps its own copy
  // of Key, as the parameter is gone by the time the form asks for it.
  TGeoCodeSetup GeoSetup(std::string Key, std::string PostalFormat = "USA") {
    TGeoCodeSetup S;
    S.Settings.GoogleURL = Server.BaseURL() + "/geocode/json";
    S.Settings.NominatimURL = Server.BaseURL() + "/search";
    S.Settings.TimeoutMs = 3000;
    S.GoogleAPIKey = [Key] { return Key; };
    S.PostalFormat = std::move(PostalFormat);
    S.Prompt = &Prompt;
    return S;
  }
  void TearDown() override { EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures().front(); }
  TFakeHttpServer Server;
  TScriptedPrompt Prompt;
};

// The button needs an address, a city and a service that can be used, so it is checked after each
// change. Index 0 of the service list is Google and index 1 is OpenStreetMap.
TEST_F(GeoCodeForm, GeocodeWaitsForAnAddressACityAndAUsableService) {
  for (const bool WithKey : {false, true}) {
    SCOPED_TRACE(WithKey ? "with a key" : "without a key");
    TFormGeoCode Form(GeoSetup(WithKey ? "k-1" : ""));
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    EXPECT_EQ(Form.windowTitle(), "Geocoding Utility");
    EXPECT_EQ(Form.GeoServiceCombo()->currentText(), "Google");
    EXPECT_EQ(Form.LatEdit()->text(), "0.0");
    EXPECT_TRUE(Form.LatEdit()->isReadOnly());
    EXPECT_FALSE(Form.AddressEdit()->isVisible());
    EXPECT_EQ(Form.ComboBoxState()->count(), 50);
    QPushButton* Geocode = Form.ButtonUserGeocode();
    EXPECT_FALSE(Geocode->isEnabled());
    QTest::keyClicks(Form.EditAddress(), "12 Oak St");
    EXPECT_FALSE(Geocode->isEnabled()) << "no city yet";
    QTest::keyClicks(Form.EditCity(), "Ames");
    EXPECT_EQ(Geocode->isEnabled(), WithKey) << "Google needs the configured key";
    Form.GeoServiceCombo()->setCurrentIndex(1);
    EXPECT_TRUE(Geocode->isEnabled()) << "OpenStreetMap needs no key";
    Form.EditCity()->clear();
    EXPECT_FALSE(Geocode->isEnabled());
  }
}

TEST_F(GeoCodeForm, AClickGeocodesTheAddressShownAndShowsTheResult) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(42.0266567, -93.6464654, "Ames")));
  TFormGeoCode Form(GeoSetup("k-1"));
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::keyClicks(Form.EditAddress(), "12 Oak St");
  QTest::keyClicks(Form.EditCity(), "Ames");
  QTest::keyClicks(Form.EditZIP(), "50010");
  // Entry 14 is Iowa, and the query below carries its code IA rather than its name.
  Form.ComboBoxState()->setCurrentIndex(14);
  QTest::mouseClick(Form.ButtonUserGeocode(), Qt::LeftButton);
  // Still waiting straight after the click: the result edits are not filled until WaitForAnswer
  // has run.
  EXPECT_TRUE(Form.Waiting());
  EXPECT_TRUE(Form.WaitForAnswer());
  EXPECT_EQ(Form.LatEdit()->text(), "42.0266567");
  EXPECT_EQ(Form.LongEdit()->text(), "-93.6464654");
  EXPECT_DOUBLE_EQ(Form.GeoLatitudeResult, 42.0266567);
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Query, "address=12+Oak+St%2C+Ames%2C+IA+50010&key=k-1");

  Form.GeoServiceCombo()->setCurrentIndex(1);
  Server.Reply(TFakeHttpServer::Json(NominatimResult(42.5, -93.5, "Ames, Iowa")));
  QTest::mouseClick(Form.ButtonUserGeocode(), Qt::LeftButton);
  EXPECT_TRUE(Form.WaitForAnswer());
  EXPECT_EQ(Form.LatEdit()->text(), "42.5");
  EXPECT_EQ(Server.Requests()[1].Path, "/search");
  // The Google key must not reach the other service.
  EXPECT_EQ(Server.Requests()[1].Query.find("key="), std::string::npos);
}

TEST_F(GeoCodeForm, NothingFoundWarnsAndLeavesZeros) {
  // Capture has to be on before the first request, or its log lines would be missed.
  SetLogCapture(true);
  TFormGeoCode Form(GeoSetup("k-1"));
  Form.EditAddress()->setText("1 Nowhere");
  Form.EditCity()->setText("Atlantis");
  for (const TFakeResponse& Reply :
       {TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")), TFakeHttpServer::Status(500)}) {
    Server.Reply(Reply);
    Prompt.Expect(pkWarning, "Error geocoding address.");
    Form.ButtonUserGeocodeClick();
    // True means that an answer came, not that it held coordinates.
    EXPECT_TRUE(Form.WaitForAnswer());
    EXPECT_EQ(Form.GeoLatitudeResult, 0);
    EXPECT_EQ(Form.GeoLongitudeResult, 0);
  }
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_NE(std::find(Log.begin(), Log.end(), "Geocoding not successful: ZERO_RESULTS"), Log.end());
  EXPECT_NE(std::find(Log.begin(), Log.end(), "Geocoding not successful"), Log.end());
  // The key travels in the request's query, and no log line may repeat it.
  for (const std::string& Line : Log) EXPECT_EQ(Line.find("k-1"), std::string::npos) << Line;

  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")));
  Prompt.Expect(pkWarning, "Address not geocoded");
  // Sends the text as handed over, without the form's address fields, and warns in words of its
  // own.
  Form.GetGeocode("1 Nowhere, Atlantis");
  EXPECT_TRUE(Form.WaitForAnswer());
  EXPECT_EQ(Server.Requests().back().Query, "address=1+Nowhere%2C+Atlantis&key=k-1");
}

}  // namespace
}  // namespace bv
