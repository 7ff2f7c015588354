// The program's geocoder behind a saved client's changed address, against the fake service.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "engine/access/table.h"
#include "routing/geocoding_service.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::TFakeHttpServer;
using testing::TFakeResponse;

// Saving a client starts a geocoding request through the module's after-save hook, and the
// coordinates are stored when the reply comes in. A test therefore saves, awaits the reply and
// only then reads the coordinates.
class ClientGeocodingService : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, DEFAULT_FREQUENCY) values (5, 'Home "
        "Meals', 'O')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, SVCS_USED, DELIVERY_TYPE, "
        "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE) values (1, 'C1', 'Abel', 'A', 5, 'O', "
        "'12 Main St', 'Salem', 'OR', '97301', 1.5, 2.5)");
    Run("update Config set RECERT_WKS = 0");
    // The update above went straight to the database, so the module's copy of Config has to be
    // reread to hold the new value.
    Module().TableConfig->Refresh();
    TGeocodingSettings Settings;
    Settings.GoogleURL = Server.BaseURL() + "/maps/api/geocode/json";
    // Half a second keeps the silent case short and well inside the ten seconds that AwaitReply
    // allows.
    Settings.TimeoutMs = 500;
    Geocoder.SetSettings(Settings);
    // The hook holds a plain pointer to a member of the fixture, so no client may be saved once
    // that member is gone.
    Module().AfterSaveHooks.Geocoder = &Geocoder;
    Module().GoogleAPIKey = "k-save";
  }
  void SaveAddress(const std::string& Address) {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    // A failed ASSERT leaves only this helper; the test itself goes on.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(1), {}));
    Clients.Edit();
    Clients.FieldByName("ADDRESS1")->SetAsString(Address);
    Clients.Post();
  }
  // Lets the event loop run until the module has its reply.
  void AwaitReply() {
    QElapsedTimer Clock;
    Clock.start();
    // Each pass runs the event loop for 10 ms and then looks again, since the reply is handled
    // only while events run. The limit turns a lost reply into a failed expectation instead of a
    // hang.
    while (Module().PendingGeocodeRequests() > 0 && Clock.elapsed() < 10000) {
      QEventLoop Loop;
      QTimer::singleShot(10, &Loop, &QEventLoop::quit);
      Loop.exec();
    }
    EXPECT_EQ(Module().PendingGeocodeRequests(), 0u);
  }
  // Asks the database and not the open table, so that the stored values are compared.
  std::string Coordinates() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText("select LATITUDE, LONGITUDE from Clients where PERSON_ID = 1");
    Query.Open();
    const std::string Text = Query.Fields()[0]->AsString() + "|" + Query.Fields()[1]->AsString();
    Query.Close();
    return Text;
  }
  TFakeHttpServer Server;
  GeocodingService Geocoder;
};

TEST_F(ClientGeocodingService, AChangedAddressGetsTheServicesCoordinates) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.9429, -123.0351, "40 Oak Ave")));
  SaveAddress("40 Oak Ave");
  AwaitReply();
  EXPECT_EQ(Coordinates(), "44.9429|-123.0351");
  ASSERT_EQ(Server.Requests().size(), 1u);
  // Only the module was given this key, so finding it here shows that the save passes it on. City,
  // state and ZIP come from the unchanged columns.
  EXPECT_EQ(Server.Requests()[0].Query, "address=40+Oak+Ave%2C+Salem+OR+97301&key=k-save");

  // Nothing found, or no answer in time: the coordinates stay.
  for (const TFakeResponse& Reply :
       {TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")), TFakeHttpServer::NoReply()}) {
    Server.Reply(Reply);
    SaveAddress("1 Nowhere Rd");
    AwaitReply();
    EXPECT_EQ(Coordinates(), "44.9429|-123.0351");
    // Puts the former address back, so that the next pass changes the address again and asks the
    // service anew.
    SaveAddress("40 Oak Ave");
    AwaitReply();
  }
}

}  // namespace
}  // namespace bv
