// "Geocode Clients" and the client map, driven as staff do, against a fake geocoding service.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <set>

#include "app/clipboard_port.h"
#include "app/ini_file.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "routing/batch_geocoding.h"
#include "routing/ui/form_batch_geocoder.h"
#include "routing/ui/form_mapped_clients.h"
#include "routing/ui/map_view.h"
#include "routing/ui/routing_windows.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::TFakeHttpServer;
using testing::TFakeRequest;
using testing::TFakeResponse;

// Points the program's geocoding at a local server whose answer depends on the street asked for,
// so the coordinates found afterwards show which address was sent.
class GeocodingWindows : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // The fake server's address is known only at run time, so it goes into the ini file before a
    // test creates a window.
    TIniFile Ini(DataDirectoryFile(Module(), "Brondevalle.ini"));
    Ini.WriteString("Geocoding", "GoogleURL", Server.BaseURL() + "/geocode/json");
    Ini.WriteString("Geocoding", "TimeoutSeconds", "3");
    Module().GoogleAPIKey = "k-geo";
    // Each street's own place; "Nowhere" is not found.
    Server.SetHandler([](const TFakeRequest& Request) -> TFakeResponse {
      // The unknown street is tested first. After that Elm gives latitude 44.1 and every other
      // query 44.2, with the same longitude for both.
      if (Request.Query.find("Nowhere") != std::string::npos)
        return TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS"));
      const bool Elm = Request.Query.find("Elm") != std::string::npos;
      return TFakeHttpServer::Json(
          GoogleGeocodeResult(Elm ? 44.1 : 44.2, -123.5, Elm ? "1 Elm St, Salem" : "2 Oak Rd"));
    });
  }
  // Reads the first field of each row and puts a blank after it, so an empty value still shows:
  // 44.1 followed by an empty one gives "44.1" and two blanks. The shared query is closed again
  // before returning.
  std::string Column(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Text;
    for (; !Query.Eof(); Query.Next()) Text += Query.Fields()[0]->AsString() + " ";
    Query.Close();
    return Text;
  }
  TFakeHttpServer Server;
};

// Client 1 has a second address in Address_Overrides on another street, so the two passes produce
// different latitudes and cannot be mistaken for each other.
TEST_F(GeocodingWindows, GeocodeClientsAsksAndWritesBothPasses) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, ADDRESS1, CITY) values (1, 'C1', '1 Elm St', "
      "'Salem')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, ADDRESS1, CITY) values (2, 'C2', '9 Nowhere', "
      "'Salem')");
  Run("insert into Address_Overrides (PERSON_ID, ADDRESS1, CITY) values (1, '2 Oak Rd', "
      "'Salem')");
  RegisterRoutingWindows();
  // The window is made by name through the catalogue, so it has to be registered first. The cast
  // to a reference throws if the catalogue returns another kind of window.
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TFormBatchGeocoder", Module(), nullptr);
  auto& Form = dynamic_cast<TFormBatchGeocoder&>(*Dialog);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  ASSERT_TRUE(Form.btnGeocode()->isEnabled());
  // The answers are queued before the click, because the whole batch runs inside it. The first
  // question counts two clients, the second the one alternate address, and each pass ends with its
  // own message, even though one client is not found.
  Prompt.Expect(pkConfirmation, BatchQuestion(2, false), paYes);
  Prompt.Expect(pkInformation, GeocodingCompleteText);
  Prompt.Expect(pkConfirmation, BatchQuestion(1, true), paYes);
  Prompt.Expect(pkInformation, GeocodingCompleteText);
  QTest::mouseClick(Form.btnGeocode(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // Client 2 was not found, so its latitude stays empty and leaves only its blank at the end of
  // the text.
  EXPECT_EQ(Column("select Latitude, Person_ID from Clients order by Person_ID"), "44.1  ");
  EXPECT_EQ(Column("select Latitude from Address_Overrides"), "44.2 ");
  EXPECT_EQ(Form.btnGeocode()->text(), "Geocode Client Addresses");
  EXPECT_TRUE(Form.ButtonClose()->isEnabled());
  EXPECT_FALSE(Form.LabelActivity()->isVisible());

  // The next batch offers the one not found again; No sends nothing; the alternates are done.
  Server.ClearRequests();
  // One client is still without coordinates, so the first pass asks again. The second has nothing
  // left to do and gives a message instead of a question.
  Prompt.Expect(pkConfirmation, BatchQuestion(1, false), paNo);
  Prompt.Expect(pkInformation, NoUpdatesNeededText);
  QTest::mouseClick(Form.btnGeocode(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_TRUE(Server.Requests().empty());
}

// The key is cleared before the window is built. The warning is expected after construction, so it
// has to come when the window is shown.
TEST_F(GeocodingWindows, NoKeyWarnsAndLeavesGeocodingOff) {
  Module().GoogleAPIKey.clear();
  TFormBatchGeocoder Form(Module());
  Prompt.Expect(pkWarning, GeocoderKeyMissingText);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_FALSE(Form.btnGeocode()->isEnabled());
  EXPECT_EQ(Form.windowTitle(), "Geocode Clients");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(GeocodingWindows, TheClientMapMarksTheSelectedClientsAndCopiesItsPicture) {
  // The sort order runs against the ids, so Frozen with id 2 must be listed before Home with id 1.
  // Visits has type 'C' and must not appear among the delivery services.
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, SORT_ORDER) values (1, "
      "'Home', 'D', 2)");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, SORT_ORDER) values (2, "
      "'Frozen', 'D', 1)");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, SORT_ORDER) values (3, "
      "'Visits', 'C', 3)");
  // This client's first address line holds only a unit, with the street in the second, to check
  // which of them is sent to the geocoder.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, STATUS, ADDRESS1, ADDRESS2, CITY, "
      "STATE, ZIP) values (1, 'C1', 1, 'A', 'APT 4', '2 Oak Rd', 'Salem', 'OR', '97301')");
  // Client 2 differs from the coming choice in both service and status, so no request for
  // "Nowhere" may be sent.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, STATUS, ADDRESS1, CITY, STATE, "
      "ZIP) values (2, 'C2', 2, 'S', '9 Nowhere', 'Salem', 'OR', '97301')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, STATUS, ADDRESS1, CITY, STATE, "
      "ZIP) values (3, 'C3', 1, 'A', '1 Elm St', 'Salem', 'OR', '97301')");
  RegisterRoutingWindows();
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TFormMappedClientsOptions", Module(), nullptr);
  auto& Options = dynamic_cast<TFormMappedClientsOptions&>(*Dialog);
  Options.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Options));
  QListWidget& Services = *Options.RzCheckListDeliveryServices();
  ASSERT_EQ(Services.count(), 2);
  EXPECT_EQ(Services.item(0)->text(), "Frozen  [2]");
  EXPECT_EQ(Services.item(1)->text(), "Home  [1]");
  EXPECT_FALSE(Options.ButtonOK()->isEnabled());
  // The list's menu: all, none, reversed.
  const QList<QAction*> Menu = Services.actions();
  ASSERT_EQ(Menu.size(), 3);
  Menu[0]->trigger();
  EXPECT_EQ(Options.iItemsChecked, 2);
  Menu[1]->trigger();
  EXPECT_FALSE(Options.ButtonOK()->isEnabled());
  // Frozen alone is ticked, so reversing leaves Home alone, whose service id is 1. With something
  // ticked again, OK becomes available.
  Services.item(0)->setCheckState(Qt::Checked);
  Menu[2]->trigger();
  EXPECT_EQ(Options.CheckedServices(), std::vector<int>{1});
  EXPECT_TRUE(Options.ButtonOK()->isEnabled());
  Options.RzComboBoxStatus()->setCurrentIndex(1);  // Active Clients

  QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  TFormMappedClients* Map = Options.MappedClients();
  ASSERT_NE(Map, nullptr);
  EXPECT_EQ(Map->windowTitle(), "Mapped Clients");
  // The answers arrive through the event loop, which qWait keeps running. The limit of ten seconds
  // makes a lost answer fail the check below instead of hanging the test.
  QElapsedTimer Clock;
  Clock.start();
  while (Map->Pending() > 0 && Clock.elapsed() < 10000) QTest::qWait(10);
  ASSERT_EQ(Map->Pending(), 0);
  // Clients 1 and 3 (Home, active): the unit line gives way to the street.
  // The answers may come in either order.
  std::set<std::string> Asked, Titles;
  // Sets make the comparison independent of the order of the requests, but they also hide a query
  // sent twice.
  for (const TFakeRequest& Request : Server.Requests()) Asked.insert(Request.Query);
  EXPECT_EQ(Asked, (std::set<std::string>{"address=2+Oak+Rd%2C+Salem+OR+97301&key=k-geo",
                                          "address=1+Elm+St%2C+Salem+OR+97301&key=k-geo"}));
  const MapView& View = *Map->TMSFNCMaps1();
  for (const TMapMarker& Marker : View.Model().Markers) Titles.insert(Marker.Title);
  // The titles are the addresses the service returned, not those of the client records: "2 Oak Rd"
  // comes back without a city.
  EXPECT_EQ(Titles, (std::set<std::string>{"2 Oak Rd", "1 Elm St, Salem"}));
  // The centre is optional and is read on the next line, so the test stops here if there is none.
  // The latitude expected there is Elm St's, whichever answer came first.
  ASSERT_TRUE(View.Framing().Centre);
  EXPECT_DOUBLE_EQ(View.Framing().Centre->Latitude, 44.1);
  EXPECT_TRUE(Map->TMSFNCMaps1()->Widget()->isVisible());

  // The copy goes to a clipboard object owned by the test, which can then read the picture back.
  TKeptClipboard Clipboard;
  Map->SetClipboard(Clipboard);
  QTest::mouseClick(Map->findChild<QPushButton*>("ButtonCopy"), Qt::LeftButton);
  // A PNG file starts with one non-text byte followed by the letters PNG, so the comparison skips
  // the first byte.
  EXPECT_EQ(Clipboard.Picture().substr(1, 3), "PNG");
  Map->close();
}

}  // namespace
}  // namespace bv
