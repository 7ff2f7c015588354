// The stop-ordering window with a retrieved route and the directions cleaner on a real (virtual)
// X display. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>

#include "app/ini_file.h"
#include "app/ui/multi_select_grid.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/table.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_directions_cleaner2.h"
#include "routing/ui/form_google_routing.h"
#include "routing/ui/form_mapping_options_for_order_routes.h"
#include "routing/ui/form_order_routes.h"
#include "routing/ui/map_view.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Saves pictures of the stop-ordering window, its mapping options, the directions window and the
// directions cleaner. All four tests share one route with three clients. The directions test needs
// the most preparation: a local server with a ready answer, client coordinates, and rules that
// have already retrieved the route and sent it to mapping.
class OrderRoutesScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North side')");
    // Stops are entered as 20, 10, 30, so the order of entry is not the stop order. Bob has no
    // cross street, and the towns, delivery types and frequencies are mixed to vary the rows.
    const char* const Clients[] = {
        "1, 'C1001', 'Ada', 'Zeta', 20, '12 Elm St', 'Maple Ave', 'Salem', 'O', 'A'",
        "2, 'C1002', 'Bob', 'Young', 10, '40 Oak Rd', '', 'Salem', 'E', 'O'",
        "3, 'C1003', 'Cy', 'Able', 30, '7 Pine Ct', 'Birch St', 'Keizer', 'S', 'E'"};
    for (const char* Client : Clients)
      Run(std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, "
                      "DEF_STOP, ADDRESS1, CROSS_STREET, CITY, DELIVERY_TYPE, ONGOING_FREQUENCY, "
                      "STATUS, DEF_RTE, DIRECTIONS) values (") +
          Client + ", 'A', 'R1', 'Side door, ring twice')");
  }
};

TEST_F(OrderRoutesScreenshot, TheStopOrderingWindowWithARoute) {
  TFormOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  // Stops the test if the route did not load, so that no picture of an empty grid is saved.
  ASSERT_EQ(Form.wwDBGridRoute()->Model()->rowCount(), 3);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "order_routes.png");
}

TEST_F(OrderRoutesScreenshot, TheMappingOptions) {
  TFormMappingOptionsForOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "mapping_options_for_order_routes.png");
}

TEST_F(OrderRoutesScreenshot, TheDirectionsWindow) {
  testing::TFakeHttpServer Server;
  // The text leaves the legs list open; the loop adds two legs and the final "]}]}" closes legs,
  // route, routes and the whole object. The loop counter is appended as digits: the first leg
  // starts at 44.90, -123.00 and the second at 44.91, -123.03.
  std::string Reply = R"({"status":"OK","routes":[{"waypoint_order":[0],"legs":[)";
  for (int L = 0; L < 2; ++L)
    Reply += std::string(L ? "," : "") + R"({"start_address":")" + std::to_string(L + 1) +
             R"( Elm St, Salem, OR","end_address":"x","start_location":{"lat":44.9)" +
             std::to_string(L) + R"(,"lng":-123.0)" + std::to_string(L * 3) +
             R"(},"end_location":{"lat":44.95,"lng":-123.1},"steps":[{"html_instructions":)"
             R"("Head <b>north</b> on Elm St","distance":{"value":400}},{"html_instructions":)"
             R"("Turn <b>left</b> onto Oak Rd","distance":{"value":2500}}]})";
  Server.Reply(testing::TFakeHttpServer::Json(Reply + "]}]}"));
  // Coordinates, service address and key are all in place before the route is retrieved and the
  // window is built.
  Run("update Clients set LATITUDE = 44.9 + PERSON_ID / 100, LONGITUDE = -123.05");
  TIniFile(DataDirectoryFile(Module(), "Brondevalle.ini"))
      .WriteString("Directions", "BaseURL", Server.BaseURL() + "/directions/json");
  Module().GoogleAPIKey = "k-1";
  TOrderRoutesRules Rules(Module());
  Rules.Retrieve("R1");
  TMappingRequest Request;
  // The window below is built on these same rules, so the route must be retrieved and accepted for
  // mapping first.
  ASSERT_TRUE(Rules.SendToMapping("R1", Request, {}));
  // No network here: the offline map stands in for the web map.
  SetMapViewFactory([](QWidget* Parent) { return std::make_unique<TMapView>(Parent); });
  // The offline map factory is needed only while the window is constructed. It is set after one
  // assertion and cleared before the next, so a failed assertion cannot leave it behind for other
  // tests.
  TFormGoogleRouting Form(Module(), Rules, false);
  SetMapViewFactory({});
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "google_routing.png");
}

TEST_F(OrderRoutesScreenshot, TheDirectionsCleaner) {
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  // Opens the clients table only if it is not already active, and does so before the window is
  // created.
  if (!Clients.Active()) Module().OpenTable(Clients, false);
  TFormDirectionsCleaner2 Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "directions_cleaner.png");
}

}  // namespace
}  // namespace bv
