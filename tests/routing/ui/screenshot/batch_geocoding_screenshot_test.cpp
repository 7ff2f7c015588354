// The batch geocoder, the client mapping options and the mapped clients, and the directions
// window with its map commands, on a real (virtual) X display, each on the offline map. The
// pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/ini_file.h"
#include "deliveries/report_criteria_rules.h"
#include "routing/ui/form_batch_geocoder.h"
#include "routing/ui/form_mapped_clients.h"
#include "routing/ui/map_view.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::TFakeHttpServer;
using testing::TFakeRequest;
using testing::TFakeResponse;

// Saves pictures of the batch geocoder, the client mapping options and the map they open. The
// fixture replaces the web map with the offline one and points the geocoding address in the
// settings file at a local server. That server works out a position from each client's address, so
// the four clients land on four different points. The map test waits for the outstanding lookups
// before it counts the markers and takes the picture.
class BatchGeocodingScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // No network here: the offline map stands in for the web map.
    SetMapViewFactory([](QWidget* Parent) { return std::make_unique<TMapView>(Parent); });
    TIniFile Ini(DataDirectoryFile(Module(), "Brondevalle.ini"));
    Ini.WriteString("Geocoding", "GoogleURL", Server.BaseURL() + "/geocode/json");
    Module().GoogleAPIKey = "k-geo";
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, SORT_ORDER) values (1, "
        "'Home Delivered Meals', 'D', 1)");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, SORT_ORDER) values (2, "
        "'Frozen Meals', 'D', 2)");
    // House numbers run 10, 20, 30 and 40, so the first digit of each address identifies the
    // client; the server's handler relies on that.
    for (int P = 1; P <= 4; ++P)
      Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, STATUS, ADDRESS1, CITY, STATE, "
          "ZIP) values (" +
          std::to_string(P) + ", 'C" + std::to_string(P) + "', 1, 'A', '" + std::to_string(P) +
          "0 Elm St', 'Salem', 'OR', '97301')");
    Server.SetHandler([](const TFakeRequest& Request) -> TFakeResponse {
      // Skips the eight characters of "address=" to reach the first digit of the house number. For
      // 30 Elm St the digit 3 gives an offset of 0.03, hence latitude 44.93 and longitude -123.03.
      const size_t At = Request.Query.find("address=") + 8;
      const double Offset = (Request.Query[At] - '0') * 0.01;
      return TFakeHttpServer::Json(
          GoogleGeocodeResult(44.9 + Offset, -123.0 - Offset, Request.Query.substr(At, 9)));
    });
  }
  void TearDown() override {
    // The factory is set through a free function and not held by the fixture, so it is cleared
    // here to keep it from reaching later tests.
    SetMapViewFactory({});
    testing::TSqlAppTest::TearDown();
  }
  TFakeHttpServer Server;
};

TEST_F(BatchGeocodingScreenshot, TheBatchGeocoder) {
  TFormBatchGeocoder Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "batch_geocoder.png");
}

TEST_F(BatchGeocodingScreenshot, TheClientMappingOptionsAndTheMap) {
  TFormMappedClientsOptions Options(Module());
  Options.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Options));
  Options.RzCheckListDeliveryServices()->item(0)->setCheckState(Qt::Checked);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Options.grab().toImage(), "mapped_clients_options.png");
  QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  TFormMappedClients* Map = Options.MappedClients();
  ASSERT_NE(Map, nullptr);
  // Limits the wait to ten seconds. Waiting in short steps keeps events running so the answers can
  // arrive; if some are still pending at the limit, the marker count below fails.
  QElapsedTimer Clock;
  Clock.start();
  while (Map->Pending() > 0 && Clock.elapsed() < 10000) QTest::qWait(10);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Map));
  QTest::qWait(100);
  EXPECT_EQ(Map->TMSFNCMaps1()->Model().Markers.size(), 4u);
  testing::ExpectScreenshotSaved(Map->grab().toImage(), "mapped_clients.png");
  Map->close();
}

}  // namespace
}  // namespace bv
