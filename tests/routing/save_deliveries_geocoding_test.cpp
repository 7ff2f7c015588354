// The save of a prepared day geocodes the rows without coordinates through the program's
// geocoder, against the fake service: the grid row takes the result, the client only when its
// own latitude is still 0; nothing found rolls the save back.
#include <gtest/gtest.h>

#include "app/service_keys.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "deliveries/crediting_rules.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "routing/geocoding_service.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;
using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::TFakeHttpServer;

// Each test prepares the same three clients and saves the day with the real geocoder pointed at
// the fake server. It then compares the coordinates in the grid with those in Clients, which
// follow different rules.
class SaveDeliveriesGeocoding : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // The base fixture's clients are removed so that the tests can count the requests and rows of
    // these three alone.
    Run("delete from Clients");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    // Client 1 has no coordinates, client 2 a latitude but no longitude, client 3 both.
    const struct {
      int Person;
      const char* Address;
      const char* Latitude;
      const char* Longitude;
    } Clients[] = {{1, "1 Main St", "0", "0"},
                   {2, "2 Oak Ave", "41.5", "0"},
                   {3, "3 Elm Rd", "41.5", "-81.5"}};
    // The clients started ten days before the fixture's day and have Monday, its weekday, as a
    // delivery day, so all three are due. The person number is also the default stop.
    for (const auto& C : Clients)
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, "
          "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE) values (" +
          std::to_string(C.Person) + ", 'C-" + std::to_string(C.Person) +
          "', 'Ann', 'Lee', 1, 'O', 'A', " + Date(FixtureToday - 10) + ", true, 'R1', " +
          std::to_string(C.Person) + ", 'A', '" + C.Address + "', 'Salem', 'OR', '97301', " +
          C.Latitude + ", " + C.Longitude + ")");
    ServiceKeyStore(Module()).Write(GoogleMapsKeyName, "k-day");
    TGeocodingSettings Settings;
    Settings.GoogleURL = Server.BaseURL() + "/maps/api/geocode/json";
    // Half a second keeps the test without a reply short, as the save waits for this time to run
    // out.
    Settings.TimeoutMs = 500;
    Geocoder.SetSettings(Settings);
    // The order matters: the save rules take a reference to the prepared grid's rules, so those
    // are made and opened first.
    Rules = std::make_unique<TPrepareDeliveriesRules>(Module());
    Rules->LoadDietCodes();
    Rules->Open();
    Save = std::make_unique<TSaveDeliveriesRules>(*Rules);
    // Only a pointer is handed over, so the fixture's geocoder has to outlive the save rules.
    Save->Geocoder = &Geocoder;
  }
  // The save rules refer to the prepare rules and therefore go first. Both must be gone before the
  // base class takes down what they work on.
  void TearDown() override {
    Save.reset();
    Rules.reset();
    TDeliveriesTest::TearDown();
  }
  Rows Coordinates(const std::string& Table) {
    return Column("select Person_ID, Latitude, Longitude from " + Table + " order by Person_ID");
  }
  // The table's name is quoted for use inside SQL. It comes from Rules, so this works only after
  // SetUp.
  std::string Grid() { return "\"" + Rules->MemTableDeliveriesSQLName() + "\""; }

  TFakeHttpServer Server;
  GeocodingService Geocoder;
  std::unique_ptr<TPrepareDeliveriesRules> Rules;
  std::unique_ptr<TSaveDeliveriesRules> Save;
};

TEST_F(SaveDeliveriesGeocoding, RowsWithoutCoordinatesAreGeocodedAndTheClientOnlyWithoutALatitude) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.9429, -123.0351, "Salem")));
  Rules->Prepare(FixtureToday, dkAllDeliveryTypes);
  ASSERT_TRUE(Save->Save(FixtureToday, "All Delivery Types"));
  // Client 2 is asked for as well: a longitude of 0 is enough for a row to count as without
  // coordinates, whatever its latitude.
  ASSERT_EQ(Server.Requests().size(), 2u) << "client 3 has its coordinates";
  EXPECT_EQ(Server.Requests()[0].Query, "address=1+Main+St+Salem%2C+OR97301&key=k-day")
      << "Address1 City, StateZIP";
  EXPECT_EQ(Server.Requests()[1].Query, "address=2+Oak+Ave+Salem%2C+OR97301&key=k-day");
  EXPECT_EQ(Coordinates(Grid()),
            (Rows{"1|44.9429|-123.0351", "2|44.9429|-123.0351", "3|41.5|-81.5"}));
  // The grid row of client 2 took both new values above, but its client record stays at 41.5 and
  // 0, because the update looks at the latitude alone.
  EXPECT_EQ(Coordinates("Clients"), (Rows{"1|44.9429|-123.0351", "2|41.5|0", "3|41.5|-81.5"}))
      << "a client with a latitude keeps it";
  EXPECT_EQ(Column("select count(*) from Deliveries"), Rows{"3"});
}

TEST_F(SaveDeliveriesGeocoding, AnAddressNotFoundRollsTheSaveBack) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")));
  Rules->Prepare(FixtureToday, dkAllDeliveryTypes);
  // Both warnings are queued before the save, in the order they must appear: the geocoder's own,
  // then the one about the rollback. The "\n\r" is part of the exact text.
  Prompt.Expect(pkWarning, "Error geocoding address.");
  Prompt.Expect(pkWarning, std::string(SaveRolledBackText) +
                               "Unable to geocode submitted address\n\r" +
                               std::string(RolledBackCorrectText));
  EXPECT_FALSE(Save->Save(FixtureToday, "All Delivery Types"));
  EXPECT_EQ(Column("select count(*) from Deliveries"), Rows{"0"});
  EXPECT_EQ(Coordinates("Clients"), (Rows{"1|0|0", "2|41.5|0", "3|41.5|-81.5"}));

  // No reply in time: the same, after the geocoder's wait.
  Server.Reply(TFakeHttpServer::NoReply());
  Prompt.Expect(pkWarning, "Error geocoding address.");
  Prompt.Expect(pkWarning, std::string(SaveRolledBackText) +
                               "Unable to geocode submitted address\n\r" +
                               std::string(RolledBackCorrectText));
  // Save runs again without another Prepare, so the rolled back day must still be in the grid for
  // the same warnings to appear.
  EXPECT_FALSE(Save->Save(FixtureToday, "All Delivery Types"));
  EXPECT_EQ(Column("select count(*) from History"), Rows{"0"});
}

TEST_F(SaveDeliveriesGeocoding, AClientEditedOnAnotherWorkstationKeepsTheDayAndGetsItsCoordinatesLater) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.9429, -123.0351, "Salem")));
  // Another workstation edits client 1, who has no coordinates: its row stays locked.
  cairn::TCairnSession Other;
  // The session name ties the table below to a session other than the program's, which is what
  // makes its lock belong to somebody else.
  Other.SetSessionName("OtherWorkstation");
  Other.SetActive(true);
  cairn::TCairnTable Edited;
  Edited.SetSessionName("OtherWorkstation");
  Edited.SetDatabaseName(DataDirectory);
  Edited.SetTableName("Clients.DAT");
  Edited.Open();
  ASSERT_TRUE(Edited.Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  // Edit takes the lock on client 1 and holds it until Cancel, so it is in force during the whole
  // first save.
  Edited.Edit();
  Rules->Prepare(FixtureToday, dkAllDeliveryTypes);
  // The save must succeed with no prompt expected: a locked client costs only its own coordinates,
  // not the day.
  ASSERT_TRUE(Save->Save(FixtureToday, "All Delivery Types"));
  EXPECT_EQ(Column("select count(*) from Deliveries"), Rows{"3"});
  EXPECT_EQ(Coordinates(Grid()),
            (Rows{"1|44.9429|-123.0351", "2|44.9429|-123.0351", "3|41.5|-81.5"}));
  EXPECT_EQ(Coordinates("Clients"), (Rows{"1|0|0", "2|41.5|0", "3|41.5|-81.5"}))
      << "the edited client is left as it is";
  // Cancel gives up the lock without writing, so client 1 still has latitude 0 and the next save
  // of the same day can fill it in.
  Edited.Cancel();
  Edited.Close();
  Rules->Prepare(FixtureToday, dkAllDeliveryTypes);
  ASSERT_TRUE(Save->Save(FixtureToday, "All Delivery Types"));
  EXPECT_EQ(Coordinates("Clients"), (Rows{"1|44.9429|-123.0351", "2|41.5|0", "3|41.5|-81.5"}));
}

}  // namespace
}  // namespace bv
