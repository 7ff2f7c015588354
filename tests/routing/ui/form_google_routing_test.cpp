// The directions window as staff reach it: Send to Mapping with Google from the stop-ordering
// window, against the fake directions service.
#include "routing/ui/form_google_routing.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include "app/clipboard_port.h"
#include "app/ini_file.h"
#include "app/ui/multi_select_grid.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "routing/mapping_data.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_mapping_options_for_order_routes.h"
#include "routing/ui/form_order_routes.h"
#include "routing/ui/map_view.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::TFakeHttpServer;

// Builds an answer with one route of two legs. Order goes in as raw JSON, so it must be an array
// such as [0]. The leg number completes the starting longitude, giving -123.00 and -123.01, and
// the closing text ends the legs, the route, the list of routes and the answer, in that order.
std::string Reply(const std::string& Order) {
  std::string Text = R"({"status":"OK","routes":[{"waypoint_order":)" + Order + R"(,"legs":[)";
  for (int L = 0; L < 2; ++L)
    Text += std::string(L ? "," : "") + R"({"start_address":"Leg )" + std::to_string(L) +
            R"( start","end_address":"Leg )" + std::to_string(L) +
            R"( end","start_location":{"lat":44.9,"lng":-123.0)" + std::to_string(L) +
            R"(},"end_location":{"lat":45,"lng":-123.1},)"
            R"("steps":[{"html_instructions":"Go <b>north</b>","distance":{"value":2000}}]})";
  return Text + "]}]}";
}

class DirectionsWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    // Three clients on R1 with stops 10, 20 and 30. The house number equals the client's number,
    // so an address in the directions tells whose it is.
    for (int P = 1; P <= 3; ++P)
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, DEF_RTE, DEF_STOP, "
          "ADDRESS1, CITY, LATITUDE, LONGITUDE, STATUS) values (" +
          std::to_string(P) + ", 'C" + std::to_string(P) + "', 'F', 'L', 'R1', " +
          std::to_string(P * 10) + ", '" + std::to_string(P) +
          " Elm St', 'Salem', 44.9, -123, 'A')");
    Module().GoogleAPIKey = "k-1";
    // Points the directions service at the fake server. It has to be in the file before a test
    // asks for directions.
    TIniFile Ini(DataDirectoryFile(Module(), "Brondevalle.ini"));
    Ini.WriteString("Directions", "BaseURL", Server.BaseURL() + "/directions/json");
  }
  TFakeHttpServer Server;
};

// With the starting and ending locations switched off, the three clients are the whole route: the
// first and last are its ends and the middle one is its single waypoint. Hence the order [0], two
// legs and three markers.
TEST_F(DirectionsWindow, SendToMappingShowsTheRoutesDirections) {
  Server.Reply(TFakeHttpServer::Json(Reply("[0]")));
  TFormOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  // Answers the options dialog that the click on Send to Mapping brings up, so it must be set
  // before that click. The cast to a reference throws if a different dialog appears.
  Form.OnDialogShown = [](QDialog& D) {
    auto& Options = dynamic_cast<TFormMappingOptionsForOrderRoutes&>(D);
    Options.RzCheckBoxIncludeStartingLocation()->setChecked(false);
    Options.RzCheckBoxIncludeEndingLocation()->setChecked(false);
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  TFormGoogleRouting* Shown = nullptr;
  // The window is shown here by the test, and its address is kept for the steps that follow.
  Form.OnDirectionsWindow = [&Shown](TFormGoogleRouting& Window) {
    Shown = &Window;
    Window.show();
  };
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonSendToMapping"), Qt::LeftButton);
  ASSERT_NE(Shown, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Shown));
  EXPECT_EQ(Shown->windowTitle(), "Directions for route R1");
  EXPECT_EQ(Server.Requests().size(), 1u);
  // The start comes from the reply, but the end is the second client's own address. The distance
  // of 2000 metres is 1.24 miles, shown as 1.2.
  EXPECT_TRUE(Shown->MemoDirections()->toPlainText().startsWith(
      "From Leg 0 start to 2 Elm St, Salem\nGo north for 1.2 mi\n"));
  EXPECT_EQ(Shown->Rules().Map.Markers.size(), 3u);
  EXPECT_EQ(static_cast<TMapView*>(Shown->GoogleMap())->View()->scene()->items().size(), 4);

  // The first stop's leg goes to the second client, whose directions take it.
  TKeptClipboard Clipboard;
  Shown->SetClipboard(Clipboard);
  Shown->wwDBGridRouteStops()->SetCurrentRow(0);
  QTest::mouseClick(Shown->Button("ButtonGetLegDirections"), Qt::LeftButton);
  // The leg fetched for the first stop brings the reply's own end address, which replaces the
  // client's address seen above.
  EXPECT_TRUE(Shown->MemoDirections()->toPlainText().startsWith("From Leg 0 start to Leg 0 end"));
  QTest::mouseClick(Shown->Button("ButtonCopyDirectionsToClipboard"), Qt::LeftButton);
  EXPECT_EQ(Clipboard.Text().substr(0, 16), "From Leg 0 start");
  Prompt.Expect(pkInformation, "Done!");
  QTest::mouseClick(Shown->Button("ButtonCopyDirectionsToRecord"), Qt::LeftButton);
  EXPECT_TRUE(Form.Rules().lUpdatedDirections);
  // The last stop has no leg; without optimising there is nothing to transfer.
  Shown->wwDBGridRouteStops()->SetCurrentRow(2);
  // Two legs join three stops, so rows 0 and 1 have one to fetch and row 2 has none.
  EXPECT_FALSE(Shown->Button("ButtonGetLegDirections")->isEnabled());
  Prompt.Expect(pkError, NoOptimizedOrderText);
  QTest::mouseClick(Shown->Button("ButtonTransferStopsToOrderRouteForm"), Qt::LeftButton);

  // The splitter is kept for the next window.
  Shown->findChild<QSplitter*>("RzSplitter1")->setSizes({300, 700});
  Shown->close();
  // Lets the event loop run after close() before the settings are read back. The window is not
  // touched again after this.
  QTest::qWait(10);
  // 300 of 1000 pixels is stored as a share of 30 percent, and a newly opened file object reads it
  // back.
  EXPECT_EQ(TIniFile(DataDirectoryFile(Module(), "Brondevalle.ini"))
                .ReadString("FormGoogleRouting", "RzSplitter1%", ""),
            "30");
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paNo);
  // Closing the stop-ordering window after the directions were copied to the record asks whether
  // to keep the changes, and the scripted answer is no.
  Form.reject();
}

}  // namespace
}  // namespace bv
