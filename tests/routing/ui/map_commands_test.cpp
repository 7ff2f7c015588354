// The directions window's map, printing and geocoding, and the web map on a recording web view.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/clipboard_port.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/web_view.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "routing/geocoding_service.h"
#include "routing/mapping_data.h"
#include "routing/mapping_options_for_deliveries.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_google_routing.h"
#include "routing/ui/map_view.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::TFakeHttpServer;

// Exercises the directions window on canned HTTP replies, with a recording printer, clipboard and
// web view taking its output. TwoLegs builds the directions reply given by the fixture's local
// server: two legs, each with a single left turn of 1000 metres. MapCommands seeds three clients,
// points the directions address at that server and sends route R1 to mapping, so each form starts
// from a route already held in Rules. The web map test at the end uses none of this and drives its
// view alone.
std::string TwoLegs() {
  std::string Text = R"({"status":"OK","routes":[{"waypoint_order":[0],"legs":[)";
  for (int L = 0; L < 2; ++L)
    Text += std::string(L ? "," : "") + R"({"start_address":"Leg )" + std::to_string(L) +
            R"( start","end_address":"Leg )" + std::to_string(L) +
            R"( end","start_location":{"lat":44.9,"lng":-123.0)" + std::to_string(L) +
            R"(},"end_location":{"lat":45,"lng":-123.1},)"
            R"("steps":[{"html_instructions":"Turn <b>left</b>","distance":{"value":1000}}]})";
  return Text + "]}]}";
}

class MapCommands : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    // The loop number sets each client's values: client 2 gets code C2, stop 20, address 2 Elm St
    // and latitude 44.2. The longitude is -123 for all three, and later checks rely on these
    // figures.
    for (int P = 1; P <= 3; ++P)
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, DEF_RTE, DEF_STOP, "
          "ADDRESS1, CITY, LATITUDE, LONGITUDE, STATUS) values (" +
          std::to_string(P) + ", 'C" + std::to_string(P) + "', 'F', 'L', 'R1', " +
          std::to_string(P * 10) + ", '" + std::to_string(P) + " Elm St', 'Salem', 44." +
          std::to_string(P) + ", -123, 'A')");
    Module().GoogleAPIKey = "k-1";
    // The key, the server's address and its reply are all in place before Rules is used, so a
    // directions request finds the local server and an answer.
    TIniFile Ini(DataDirectoryFile(Module(), "Brondevalle.ini"));
    Ini.WriteString("Directions", "BaseURL", Server.BaseURL() + "/directions/json");
    Server.Reply(TFakeHttpServer::Json(TwoLegs()));
    Rules = std::make_unique<TOrderRoutesRules>(Module());
    Rules->Retrieve("R1");
    TMappingRequest Request;
    // A fatal failure in SetUp keeps the test body from running, so no form is built on a route
    // that was not mapped.
    ASSERT_TRUE(Rules->SendToMapping("R1", Request, {}));
  }
  TFakeHttpServer Server;
  // Declared after Server and so destroyed before it, which keeps the server alive for as long as
  // the rules exist.
  std::unique_ptr<TOrderRoutesRules> Rules;
};

TEST_F(MapCommands, TheMapCopiesItsPictureAndCentresOnTheStop) {
  TFormGoogleRouting Form(Module(), *Rules, false);
  ASSERT_NE(dynamic_cast<TMapView*>(Form.GoogleMap()), nullptr) << "offscreen: the offline map";
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  // The route's markers and its line, fitted to the line.
  const MapView& Map = *Form.GoogleMap();
  // Two legs join three points, hence three markers but only one line.
  ASSERT_EQ(Map.Model().Markers.size(), 3u);
  EXPECT_EQ(Map.Model().Markers[0].Title, "Start: (Stop 1)\nLeg 0 start");
  EXPECT_EQ(Map.Model().Polylines.size(), 1u);
  EXPECT_FALSE(Map.Framing().Bounds.empty());

  TKeptClipboard Clipboard;
  Form.SetClipboard(Clipboard);
  QTest::mouseClick(Form.Button("ButtonCopyMap"), Qt::LeftButton);
  // A PNG file opens with an eight-byte signature that has the letters PNG in its second to fourth
  // bytes. The size is checked first so that the substring lies within the data.
  ASSERT_GT(Clipboard.Picture().size(), 8u);
  EXPECT_EQ(Clipboard.Picture().substr(1, 3), "PNG");

  // Rows count from zero, so row 1 is client 2 with the stored latitude 44.2.
  Form.wwDBGridRouteStops()->SetCurrentRow(1);
  QTest::mouseClick(Form.Button("ButtonCentreMap"), Qt::LeftButton);
  ASSERT_TRUE(Map.Framing().Centre);
  EXPECT_DOUBLE_EQ(Map.Framing().Centre->Latitude, 44.2);
  EXPECT_DOUBLE_EQ(Map.Framing().Centre->Longitude, -123);
  // The last stop has no leg to print.
  Form.wwDBGridRouteStops()->SetCurrentRow(2);
  EXPECT_FALSE(Form.Button("ButtonPrintLeg")->isEnabled());
  EXPECT_TRUE(Form.Button("ButtonPrintRoute")->isEnabled());
  Form.reject();
}

TEST_F(MapCommands, PrintRouteAndSelectedLegThroughTheDestinationDialog) {
  // The report is printed from a template in the data directory, so the templates have to be
  // installed there before anything is printed.
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  TFormGoogleRouting Form(Module(), *Rules, false);
  TRecordingPrinter Printer;
  Printer.Attach(Form.ReportPort());
  int Choice = 1;
  // Choice is captured by reference, so changing it later redirects the next print without a new
  // callback. Here 1 leads to the printer and 0 to the screen.
  Form.OnDialogShown = [&Choice](QDialog& D) {
    auto& Destination = dynamic_cast<TFormReportDestination&>(D);
    Destination.SetItemIndex(Choice);
    Destination.accept();
  };
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.Button("ButtonPrintRoute"), Qt::LeftButton);
  // The count is asserted before the first report is read, as there would be no element to refer
  // to if nothing was printed.
  ASSERT_EQ(Printer.Printed.size(), 1u);
  const TPrintedReport& Route = Printer.Printed[0];
  EXPECT_EQ(Route.TemplateFile, DataDirectoryFile(Module(), "DirectionsListing.rtm"));
  EXPECT_EQ(Route.Device, rdPrinter);
  EXPECT_EQ(Route.Parameters.at("Heading"), "Directions for Route");
  EXPECT_EQ(Route.Parameters.at("Leg"), "");
  const std::vector<std::string>& Lines = Route.Rows.at("TextPipelineDirections");
  ASSERT_GE(Lines.size(), 6u);
  // The route listing joins the reply's start address to the client's own address, here client 2.
  // The single leg printed further down ends with the reply's end address instead.
  EXPECT_EQ(Lines[0], "From Leg 0 start to 2 Elm St, Salem");
  // 1000 metres are 0.62 miles, shown as 0.6, and the bold tags of the reply are gone.
  EXPECT_EQ(Lines[1], "Turn left for 0.6 mi");

  Choice = 0;
  // Row 1 selects the second leg, numbered 1 in the reply because its legs count from zero.
  Form.wwDBGridRouteStops()->SetCurrentRow(1);
  QTest::mouseClick(Form.Button("ButtonPrintLeg"), Qt::LeftButton);
  ASSERT_EQ(Printer.Printed.size(), 2u);
  const TPrintedReport& Leg = Printer.Printed[1];
  EXPECT_EQ(Leg.Device, rdScreen);
  EXPECT_EQ(Leg.Parameters.at("Leg"), "From Leg 1 start to Leg 1 end");
  EXPECT_EQ(Leg.Rows.at("TextPipelineDirections").at(0), "From Leg 1 start to Leg 1 end");
  EXPECT_EQ(Leg.Rows.at("TextPipelineDirections").at(1), "Turn left for 0.6 mi");
  // Cancel in the dialog prints nothing.
  Form.OnDialogShown = [](QDialog& D) { D.reject(); };
  QTest::mouseClick(Form.Button("ButtonPrintRoute"), Qt::LeftButton);
  // The count is still two, so the cancelled dialog added no report.
  EXPECT_EQ(Printer.Printed.size(), 2u);
  Form.reject();
}

TEST_F(MapCommands, TheRoutesDirectionsPrintAsAPdfFromTheShippedTemplate) {
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  // The folder deletes itself and the PDF in it when the test ends.
  QTemporaryDir Folder;
  const std::string PdfFile = Folder.path().toStdString() + "/directions.pdf";
  TFormGoogleRouting Form(Module(), *Rules, false);
  // This printer renders the report into a PDF, so the checks below read the text as the installed
  // template lays it out and not only the rows passed to it.
  Form.ReportPort().SetPrinter([&](TReportPort& Report) {
    testing::RenderReportToPdf(Report, &Module().ReportPipelines(), PdfFile);
  });
  Form.OnDialogShown = [](QDialog& D) { D.accept(); };
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.Button("ButtonPrintRoute"), Qt::LeftButton);
  const std::string Text = testing::PdfText(PdfFile);
  EXPECT_NE(Text.find("Directions for Route"), std::string::npos) << Text;
  EXPECT_NE(Text.find("From Leg 0 start to 2 Elm St, Salem"), std::string::npos) << Text;
  // The second leg is looked for as well, so a listing that stopped after the first would fail.
  EXPECT_NE(Text.find("From Leg 1 start to 3 Elm St, Salem"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Turn left for 0.6 mi"), std::string::npos) << Text;
  Form.reject();
}

TEST_F(MapCommands, GetGeoCodeForAddressFillsTheCoordinatesOrRaises) {
  // A server of its own keeps the geocoding replies apart from the directions reply on the
  // fixture's server.
  TFakeHttpServer Geo;
  TGeocodingSettings Settings;
  Settings.GoogleURL = Geo.BaseURL() + "/geocode/json";
  Settings.TimeoutMs = 2000;
  GeocodingService Geocoder(Settings);
  Geocoder.SetAPIKey("k-1");
  TFormGoogleRouting Form(Module(), *Rules, false);
  Form.SetGeocoder(Geocoder);
  Geo.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.93, -123.03, "12 Oak St")));
  Form.GetGeoCodeForAddress("12 Oak St, Salem, OR 97301");
  EXPECT_DOUBLE_EQ(Form.GeocodedLat, 44.93);
  EXPECT_DOUBLE_EQ(Form.GeocodedLong, -123.03);
  Geo.Reply(TFakeHttpServer::Json(R"({"status":"ZERO_RESULTS","results":[]})"));
  Prompt.Expect(pkWarning, "Error geocoding address.");
  // A lookup without results both warns and throws. The latitude checked next is still 44.93 from
  // the earlier call, so a failed lookup does not overwrite the coordinates.
  EXPECT_THROW(Form.GetGeoCodeForAddress("Nowhere"), std::exception);
  EXPECT_DOUBLE_EQ(Form.GeocodedLat, 44.93);
}

TEST_F(MapCommands, TheDaysStoredDirectionsOfTheRouteGiveWay) {
  // Of the four rows only this one has both route R1 and 5 March. Row 2 differs in the route, row
  // 3 in the day, and row 4 belongs to a route whose code contains a quote.
  Run("insert into Delivery_Directions (Deliv_ID, Deliv_Dt, Route_ID) values (1, "
      "'2026-03-05', 'R1')");
  Run("insert into Delivery_Directions (Deliv_ID, Deliv_Dt, Route_ID) values (2, "
      "'2026-03-05', 'R2')");
  Run("insert into Delivery_Directions (Deliv_ID, Deliv_Dt, Route_ID) values (3, "
      "'2026-03-06', 'R1')");
  Run("insert into Delivery_Directions (Deliv_ID, Deliv_Dt, Route_ID) values (4, "
      "'2026-03-05', 'R''1')");
  TMappingOptionsForDeliveriesRules Options(Module());
  const cairn::TDateTime Day = cairn::EncodeDate(2026, 3, 5);
  Options.DeleteStoredDirections("R1", Day);
  // The quote in this code must reach the database as part of the value. Row 4 then goes, while
  // rows 2 and 3 stay.
  Options.DeleteStoredDirections("R'1", Day);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select Deliv_ID from Delivery_Directions order by Deliv_ID");
  Query.Open();
  std::string Left;
  for (; !Query.Eof(); Query.Next()) Left += Query.Fields()[0]->AsString() + " ";
  Query.Close();
  EXPECT_EQ(Left, "2 3 ");
}

TEST(WebMap, LoadsItsPageOnceAndShowsEachChangeAfterLoading) {
  auto Recording = std::make_unique<TRecordingWebView>();
  // The reference is taken before the pointer is moved into Map. It still names the same view
  // afterwards and is valid for as long as Map keeps that view.
  TRecordingWebView& View = *Recording;
  TWebMapView Map(std::move(Recording), TMapSettings(), "k-9");
  ASSERT_EQ(View.Pages().size(), 1u);
  // The address stands inside an HTML page, so the ampersand between its parameters is escaped.
  EXPECT_NE(View.Pages()[0].find("key=k-9&amp;callback=bvReady"), std::string::npos);
  Map.AddMarker({{44.5, -123}, "Early", "red"});
  EXPECT_TRUE(View.Scripts().empty()) << "nothing is sent before the page has loaded";
  View.FinishLoading(true);
  // The marker added before loading was kept and goes out in the first script.
  ASSERT_EQ(View.Scripts().size(), 1u);
  EXPECT_NE(View.Scripts()[0].find("\"title\":\"Early\""), std::string::npos);
  // Clearing, adding and centring are held back until EndUpdate and sent together, so the count
  // rises from 1 to 2 and not to 4.
  Map.BeginUpdate();
  Map.ClearMarkers();
  Map.AddMarker({{44.6, -123.1}, "One", "green"});
  Map.SetCenterCoordinate({44.6, -123.1});
  Map.EndUpdate();
  ASSERT_EQ(View.Scripts().size(), 2u) << "an update is drawn once";
  // The cleared marker is missing from the second script, and the centre is written with the
  // latitude first.
  EXPECT_EQ(View.Scripts()[1].find("Early"), std::string::npos);
  EXPECT_NE(View.Scripts()[1].find("\"centre\":[44.6,-123.1]"), std::string::npos);
}

}  // namespace
}  // namespace bv
