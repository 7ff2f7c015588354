// Geocoding every client and alternate address without coordinates against a fake service, and
// the client map's selection and address texts.
#include "routing/batch_geocoding.h"

#include <gtest/gtest.h>

#include "app/ini_file.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "routing/geocoding_service.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::TFakeHttpServer;
using testing::TFakeRequest;
using testing::TFakeResponse;

// Checks the address texts and the client selection on plain values and a few rows, then runs
// whole geocoding batches against a local fake server. A batch has two steps: the rules object
// collects the addresses that lack coordinates, and Geocode sends them through the geocoding
// service and writes each answer to its row. The flag passed to Geocode tells client addresses
// from alternate ones. Results are checked by reading the tables back as text, together with the
// number of requests the server received.
TEST(BatchAddressTexts, EndWithThePostalFormatsCountry) {
  const struct {
    const char* Format;
    const char* Text;
  } Cases[] = {
      {"USA", "12 Elm St Apt 2, Salem, OR 97301, USA"},
      {"", "12 Elm St Apt 2, Salem, OR 97301, USA"},
      {"CAN", "12 Elm St Apt 2, Salem, OR 97301, Canada"},
      {"UK", "12 Elm St Apt 2, Salem, OR 97301, United Kingdom"},
      {"OTH", "12 Elm St Apt 2, Salem, OR 97301"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(BatchAddressText("12 Elm St", "Apt 2", "Salem", "OR", "97301", C.Format), C.Text)
        << C.Format;
  // One address takes "needs" and the singular, any other number here "need" and the plural. The
  // capital in "Alternate Address" belongs to the singular text only.
  EXPECT_EQ(BatchQuestion(1, false),
            "1 Client address needs to be updated. Do you want to continue?");
  EXPECT_EQ(BatchQuestion(7, false),
            "7 Client addresses need to be updated. Do you want to continue?");
  EXPECT_EQ(BatchQuestion(1, true),
            "1 Alternate Address needs to be updated. Do you want to continue?");
  EXPECT_EQ(BatchQuestion(3, true),
            "3 Alternate addresses need to be updated. Do you want to continue?");
}

// A first line that holds just a unit gives way to the street in the second: "APT 5" with "12 Elm
// St" becomes "12 Elm St". It stays when the second line is empty, or when it is not recognised as
// a unit, as with "UNIT 123456". City, state and ZIP are added only if there is a city, and a bare
// post office box without one gives an empty text.
TEST(ClientMapAddresses, UnitLinesCityPartAndPostOfficeBoxes) {
  const struct {
    const char* Address1;
    const char* Address2;
    const char* City;
    const char* Text;
  } Cases[] = {
      {"APT 5", "12 Elm St", "Salem", "12 Elm St, Salem OR 97301"},
      {"apt. 12b", "12 Elm St", "Salem", "12 Elm St, Salem OR 97301"},
      {"APT 5", "", "Salem", "APT 5, Salem OR 97301"},
      {"UNIT 123456", "12 Elm St", "Salem", "UNIT 123456, Salem OR 97301"},  // 11 characters
      {"APARTMENT 12 AT THE BACK, LEFT", "9 Oak Rd", "Salem", "9 Oak Rd, Salem OR 97301"},
      {"1ST FL REAR DOOR X", "9 Oak Rd", "Salem", "1ST FL REAR DOOR X, Salem OR 97301"},
      {"2nd. fl", "9 Oak Rd", "", "9 Oak Rd"},
      {"12 Elm St", "Apt 2", "", "12 Elm St"},
      {"PO BOX", "", "", ""},
      {"p. o. box", "", "", ""},
      {"PO BOX", "", "Salem", "PO BOX, Salem OR 97301"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(StandardizeAddress(C.Address1, C.Address2, C.City, "OR", "97301"), C.Text)
        << C.Address1;
}

// The code is read from the brackets at the end of the item, two characters at most, so "[123]"
// gives 12 and "[ 4]" gives 4. An item without brackets, or with something other than a number in
// them, gives -1.
TEST(ClientMapSelection, ServiceCodesOfTheListItems) {
  EXPECT_EQ(MappedServiceCode("Home Delivered  [7]"), 7);
  EXPECT_EQ(MappedServiceCode("Frozen  [12]"), 12);
  EXPECT_EQ(MappedServiceCode("Big  [123]"), 12);
  EXPECT_EQ(MappedServiceCode("Odd  [ 4]"), 4);
  EXPECT_EQ(MappedServiceCode("None"), -1);
  EXPECT_EQ(MappedServiceCode("Bad  [x'] or 1=1"), -1);
}

// Five clients spread over three service codes and the statuses A, S and W. Client 4 uses code 3,
// which no call below asks for, so it must stay out of every result; this also shows that 3 is not
// taken as services 1 and 2 together.
class ClientMapSelectionQuery : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home', 'D')");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (2, 'Frozen', "
        "'D')");
    const char* const Rows[] = {"1, 'C1', 1, 'A'", "2, 'C2', 1, 'S'", "3, 'C3', 2, 'A'",
                                "4, 'C4', 3, 'A'", "5, 'C5', 2, 'W'"};
    for (const char* Row : Rows)
      Run(std::string("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, STATUS) values (") +
          Row + ")");
  }
  // The SQL is built for a number of services and has one parameter for each, named from Service1
  // upwards, so all of them must be set before Open. The added ordering makes the result text
  // predictable. Each id is followed by a blank, as in "1 2 ".
  std::string Selected(const std::vector<int>& Services, int Status) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(MappedClientsSQL(Services.size(), Status) + " order by Person_ID");
    for (size_t I = 0; I < Services.size(); ++I)
      Query.ParamByName("Service" + std::to_string(I + 1)).SetAsInteger(Services[I]);
    Query.Open();
    std::string People;
    for (; !Query.Eof(); Query.Next()) People += Query.FieldByName("Person_ID")->AsString() + " ";
    Query.Close();
    return People;
  }
};

// Choice 0 takes all statuses, 1 takes A, 2 takes S, 3 takes A and S, and 4 takes W. For services
// 1 and 2 with choice 3 that leaves clients 1, 2 and 3, because client 5 has status W.
TEST_F(ClientMapSelectionQuery, TheCheckedServicesAndTheStatusChoice) {
  EXPECT_EQ(Selected({1}, 0), "1 2 ");
  EXPECT_EQ(Selected({1, 2}, 0), "1 2 3 5 ");
  EXPECT_EQ(Selected({1, 2}, 1), "1 3 ");
  EXPECT_EQ(Selected({1, 2}, 2), "2 ");
  EXPECT_EQ(Selected({1, 2}, 3), "1 2 3 ");
  EXPECT_EQ(Selected({2}, 4), "5 ");
  EXPECT_EQ(MappedClientsStatusCaptions().front(), "All Clients");
}

// Covers each kind of row a batch can meet: clients 1 to 3 need coordinates, client 4 already has
// them and client 5 has no street address. Of the two alternate addresses, the first needs
// coordinates and the second has them.
class BatchGeocoding : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, ADDRESS1, CITY, STATE, ZIP) values (1, "
        "'C1', '1 Elm St', 'Salem', 'OR', '97301')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, ADDRESS1, CITY, STATE, ZIP) values (2, "
        "'C2', '2 Nowhere Ln', 'Salem', 'OR', '97301')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, ADDRESS1, CITY, STATE, ZIP) values (3, "
        "'C3', '3 Oak Rd', 'Salem', 'OR', '97302')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, ADDRESS1, CITY, LATITUDE, LONGITUDE) values "
        "(4, 'C4', '4 Placed Way', 'Salem', 45.1, -123.1)");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, CITY) values (5, 'C5', 'Salem')");
    Run("insert into Address_Overrides (PERSON_ID, ADDRESS1, CITY, STATE, ZIP) values (1, "
        "'9 Summer St', 'Keizer', 'OR', '97303')");
    Run("insert into Address_Overrides (PERSON_ID, ADDRESS1, CITY, LATITUDE, LONGITUDE) values "
        "(2, '8 Placed St', 'Keizer', 44, -123)");
    TGeocodingSettings Settings;
    // Requests go to the fake server on this machine, so the test needs no network service.
    Settings.GoogleURL = Server.BaseURL() + "/geocode/json";
    Settings.TimeoutMs = 2000;
    Geocoder.SetSettings(Settings);
    Geocoder.SetAPIKey("k-batch");
    // Each address's own place; "Nowhere" is not found.
    Server.SetHandler([](const TFakeRequest& Request) -> TFakeResponse {
      if (Request.Query.find("Nowhere") != std::string::npos)
        return TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS"));
      // Each street has its own latitude, so an answer written to the wrong row shows up in the
      // table. The value 1 would reveal a request with none of the expected streets.
      const double Lat = Request.Query.find("Elm") != std::string::npos      ? 44.1
                         : Request.Query.find("Oak") != std::string::npos    ? 44.3
                         : Request.Query.find("Summer") != std::string::npos ? 44.9
                                                                             : 1;
      return TFakeHttpServer::Json(GoogleGeocodeResult(Lat, -123.5, "found"));
    });
  }
  // Gives "key:latitude,longitude " for each row in key order. Coordinates that are not set come
  // out empty, as in "2:, ".
  std::string Coordinates(const char* Table, const char* Key) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(std::string("select ") + Key + ", Latitude, Longitude from " + Table +
                     " order by " + Key);
    Query.Open();
    std::string Text;
    for (; !Query.Eof(); Query.Next())
      Text += Query.Fields()[0]->AsString() + ":" + Query.Fields()[1]->AsString() + "," +
              Query.Fields()[2]->AsString() + " ";
    Query.Close();
    return Text;
  }
  // Declared before the geocoder and therefore destroyed after it, so the server outlives its
  // client.
  TFakeHttpServer Server;
  GeocodingService Geocoder;
};

TEST_F(BatchGeocoding, EachAnswerWritesItsOwnRowAndFailuresWaitForTheNextBatch) {
  // Set before the addresses are collected, because their text already ends with the country of
  // this format.
  Run("update Config set POSTAL_FORMAT = 'CAN'");
  TBatchGeocodingRules Rules(Module());
  const std::vector<TBatchAddress> Clients = Rules.ClientsToBeGeoCoded();
  ASSERT_EQ(Clients.size(), 3u);
  EXPECT_EQ(Clients[0].ID, 1);
  // The second address line is not set; the blank that separates it from the street remains in the
  // text.
  EXPECT_EQ(Clients[0].Address, "1 Elm St , Salem, OR 97301, Canada");
  // The result counts the addresses that were written, clients 1 and 3. iClients is 3 because it
  // includes the one that was not found.
  EXPECT_EQ(Rules.Geocode(Geocoder, Clients, false), 2);
  EXPECT_FALSE(Rules.Cancelled());
  EXPECT_EQ(Rules.iClients, 3);
  // One request per address: the address not found is not asked again within the same batch.
  EXPECT_EQ(Server.Requests().size(), 3u);
  EXPECT_EQ(Coordinates("Clients", "Person_ID"),
            "1:44.1,-123.5 2:, 3:44.3,-123.5 4:45.1,-123.1 5:, ");
  // The address not found is offered again.
  ASSERT_EQ(Rules.ClientsToBeGeoCoded().size(), 1u);
  EXPECT_EQ(Rules.ClientsToBeGeoCoded()[0].ID, 2);

  // Alternate addresses are written back by Record_ID, not by person, so the expected text below
  // is keyed by record.
  const std::vector<TBatchAddress> Alternates = Rules.AltAddressesToBeGeoCoded();
  ASSERT_EQ(Alternates.size(), 1u);
  EXPECT_EQ(Rules.Geocode(Geocoder, Alternates, true), 1);
  EXPECT_EQ(Coordinates("Address_Overrides", "Record_ID"), "1:44.9,-123.5 2:44,-123 ");
}

TEST_F(BatchGeocoding, CancelStopsTheBatchAndKeepsWhatWasWritten) {
  // The hooks are handed over when the data module is opened, so the one opened by the fixture is
  // closed first.
  CloseDataModule();
  TDataModuleHooks Hooks;
  int64_t Began = -1;
  Hooks.BeginProgress = [&Began](const std::string&, int64_t Total, bool CanCancel) {
    EXPECT_TRUE(CanCancel);
    Began = Total;
  };
  // Returning false asks the batch to stop. After the first answer 1 < 2 lets it go on; after the
  // second 2 < 2 is false.
  Hooks.StepProgress = [](int64_t Done, int64_t, const std::string&) { return Done < 2; };
  // The rows stay in the data directory.
  OpenDataModule(Hooks);
  TBatchGeocodingRules Rules(Module());
  // One request at a time makes the outcome certain. With more under way, the third address could
  // already have been sent when the cancel arrives.
  Rules.InFlight = 1;
  const std::vector<TBatchAddress> Clients = Rules.ClientsToBeGeoCoded();
  ASSERT_EQ(Clients.size(), 3u);
  // Of the two addresses asked, client 1 is written and client 2 is not found, which leaves a
  // count of 1.
  EXPECT_EQ(Rules.Geocode(Geocoder, Clients, false), 1);
  EXPECT_TRUE(Rules.Cancelled());
  EXPECT_EQ(Began, 3);
  // Cancel came with the second answer: the first stays written, the third is never asked.
  EXPECT_EQ(Server.Requests().size(), 2u);
  EXPECT_EQ(Coordinates("Clients", "Person_ID"), "1:44.1,-123.5 2:, 3:, 4:45.1,-123.1 5:, ");
}

}  // namespace
}  // namespace bv
