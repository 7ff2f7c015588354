// The prepared day and the route-optimisation service against a fake server on 127.0.0.1: the
// vehicles matched to routes, the upload of the mapped deliveries as orders and the retrieval
// of the planned routes into the prepared deliveries, the orders the service got sent back.
#include "routing/route_optimisation_rules.h"

#include <gtest/gtest.h>

#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/table.h"
#include "routing/mapping_data.h"
#include "routing/mapping_options_for_deliveries.h"
#include "routing/route_json.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/routing/route_replies.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;
using testing::PlannedStep;
using testing::TFakeHttpServer;
using testing::TFakeRequest;
using testing::TFakeResponse;

// The id t-1 comes back in the request paths that the upload test expects, so changing it here
// means changing them too.
constexpr const char* OneTerritoryReply =
    R"({"territories":{"t-1":{"id":"t-1","name":"Home","center":[1,2],"timeZoneCode":"CST",)"
    R"("languageCode":"en"}}})";
// r1 is not R1: the match is exact.
constexpr const char* VehiclesReply =
    R"({"vehicles":{"v-1":{"id":"v-1","externalId":"R1"},"v-x":{"id":"v-x","externalId":"r2"},)"
    R"("v-2":{"id":"v-2","externalId":"R2"}}})";

// Builds a prepared day of three deliveries on two routes and a fake server that answers from the
// fixture's own members. The tests follow one path: an upload stores the orders in SentOrders,
// PlanRoutes turns those into RoutesReply, and the retrieval reads that reply back into the
// prepared deliveries. PlanRoutes therefore has to come after the upload whose orders it is to
// route.
class RouteOptimisation : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Run("delete from Clients");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
    Run("update Config set POSTAL_FORMAT = 'CAN'");
    Prepared = std::make_unique<TPrepareDeliveriesRules>(Module());
    Prepared->Open();
    Prepared->CreateAndPopulateMemTableRoutes();
    // The 600 at the end does not appear in the stamp sent with an order, 2026-12-13T09:30:05, so
    // the comparison at retrieval has to succeed without it.
    Prepared->dtPrepTimeStamp = cairn::EncodeDate(2026, 12, 13) + cairn::EncodeTime(9, 30, 5, 600);
    // The values are person, route, stop, name and meals. On R1 the stops run against the person
    // numbers: Bo, person 2, is stop 1 and Ann, person 1, is stop 2. The order of the upload thus
    // shows which of the two it follows.
    const char* Kept[] = {"1, 'R1', 2, 'Ann Lee', 3", "2, 'R1', 1, 'Bo Lee', 1",
                          "3, 'R2', 1, 'Cy Lee', 2"};
    for (const char* Values : Kept)
      Run("insert into \"" + Prepared->MemTableDeliveriesSQLName() +
          "\" (Person_ID, Route_ID, Stop, Full_Name, Number_Meals, Delivery_Date, Address1, City, "
          "State, ZIP) values (" +
          Values + ", " + Date(FixtureToday) + ", '1 Main St', 'Salem', 'OR', '97301')");
    // The rows went in through SQL and not through this table object, so it is refreshed before it
    // is used.
    Prepared->MemTableDeliveries().Refresh();
    // The handler reads the reply members when a request arrives, so a test can change them
    // between two calls.
    Server.SetHandler([this](const TFakeRequest& Sent) { return Answer(Sent); });
  }
  // The prepared day was built on the module, so it goes before the base class tears down. The
  // territory list is static and would carry its entry into the next test.
  void TearDown() override {
    Prepared.reset();
    TTerritoryList::Update("{}");
    TDeliveriesTest::TearDown();
  }
  TFakeResponse Answer(const TFakeRequest& Sent) {
    // Matching is on the end of the path, without the query; the date of a routes request is found
    // only in Target.
    if (Sent.Path.ends_with("/territories")) return TFakeHttpServer::Json(TerritoryReply);
    if (Sent.Path.ends_with("/vehicles")) return TFakeHttpServer::Json(VehiclesReply);
    if (Sent.Path.ends_with("/orders")) {
      // An upload replaces the stored orders and does not add to them.
      SentOrders = TJSON::parse(Sent.Body)["orders"];
      return TFakeHttpServer::Json(OrdersReply);
    }
    if (Sent.Path.ends_with("/buildroutes")) return TFakeHttpServer::Json(R"({"requestId":"b"})");
    if (Sent.Path.ends_with("/toa/routes")) return TFakeHttpServer::Json(RoutesReply.dump());
    return TFakeHttpServer::Status(404);
  }
  // A new object is made for each call, so whatever links an upload to a later retrieval must lie
  // outside it, as in Prepared or in the server's replies.
  TRouteOptimisationRules Rules() {
    TWorkwaveConnection Connection;
    Connection.PrefURL = Server.BaseURL() + "/api/v1/";
    Connection.APIKey = [] { return std::string("ww-key"); };
    Connection.TimeoutMs = 5000;
    return TRouteOptimisationRules(Module(), *Prepared, Connection);
  }
  Rows Paths() {
    Rows Out;
    for (const TFakeRequest& R : Server.Requests()) Out.push_back(R.Method + " " + R.Target);
    return Out;
  }
  // The service's current routes: the orders it was sent (each given an id), the steps given.
  void PlanRoutes(const std::vector<std::tuple<std::string, int, int>>& Steps) {
    // The id is the position in SentOrders: the first order sent becomes "o-0".
    TJSON Orders = TJSON::object();
    for (size_t I = 0; I < SentOrders.size(); ++I) {
      TJSON Order = SentOrders[I];
      Order["id"] = "o-" + std::to_string(I);
      Orders["o-" + std::to_string(I)] = Order;
    }
    std::map<std::string, TJSON> Routes;
    // A step names a vehicle, a position in SentOrders and an arrival time. A negative position
    // gives a step without an order.
    for (const auto& [Vehicle, OrderAt, Arrival] : Steps) {
      TJSON& Route = Routes[Vehicle];
      // Indexing the map creates a null value for a vehicle not seen before. That null is the cue
      // to fill in the route's head and an opening step that has no order.
      if (Route.is_null())
        Route = {{"id", "route-" + Vehicle},
                 {"revision", 1},
                 {"date", "20261214"},
                 {"vehicleId", Vehicle},
                 {"steps", TJSON::array({PlannedStep("", 0)})}};
      Route["steps"].push_back(
          PlannedStep(OrderAt < 0 ? "" : "o-" + std::to_string(OrderAt), Arrival));
    }
    // The orders are included even when no steps were given, which lets a test plan a day that has
    // orders but no routes.
    RoutesReply = TJSON{{"orders", Orders}, {"routes", TJSON::object()}};
    for (const auto& [Vehicle, Route] : Routes) RoutesReply["routes"]["route-" + Vehicle] = Route;
  }
  Rows Grid() {
    return Column("select Person_ID, Route_ID, Stop from \"" +
                  Prepared->MemTableDeliveriesSQLName() + "\" order by Person_ID");
  }

  TFakeHttpServer Server;
  // Held by pointer because it can only be built after the base class has set up the module, and
  // must be gone before that is torn down.
  std::unique_ptr<TPrepareDeliveriesRules> Prepared;
  std::string TerritoryReply = OneTerritoryReply;
  std::string OrdersReply = R"({"requestId":"q-1"})";
  TJSON SentOrders = TJSON::array();
  TJSON RoutesReply = TJSON::object();
};

TEST_F(RouteOptimisation, TheMappedDeliveriesGoUpAsOrdersAndComeBackRouted) {
  // The two chosen routes' stops with a starting location that is not sent.
  TMappingData Data(Module());
  Data.QueryCreateMemMappingData().SetSQLText(
      SelectedRoutesMappingSQL(Prepared->MemTableDeliveriesSQLName(), "'R1','R2'", 0));
  Data.FinishMemMappingData();
  TWaypoint Start;
  Start.Name = "Starting Location";
  Start.Route = "R1";
  Start.lStartingLocation = true;
  // The callback supplies fixed coordinates, so the starting location needs no address lookup.
  Data.AddStartingandEndingLocationsToMemMappingData(Start, [](const std::string&) {
    return std::optional<TLatLong>(TLatLong{44, -123});
  });
  // Three deliveries and the starting location make four rows.
  ASSERT_EQ(Data.RowCount(), 4);

  Prompt.Expect(pkConfirmation, SentText);
  // With true, false the orders are tied to their routes' vehicles and the prompt is a
  // confirmation. The other test passes false, true and gets a null vehicle and an information
  // prompt.
  Rules().SendDataToWorkWave(Data, FixtureToday, true, false);
  // The order matters: the territory's id is part of the later paths, and the vehicles must be
  // known before orders can name them.
  EXPECT_EQ(Paths(), (Rows{"GET /api/v1/territories", "GET /api/v1/territories/t-1/vehicles",
                           "POST /api/v1/territories/t-1/orders",
                           "POST /api/v1/territories/t-1/scheduling/buildroutes"}));
  EXPECT_EQ(Server.Requests().back().Body, R"({"from":"20261214","to":"20261214"})")
      << "routes are built for the delivery date";
  EXPECT_EQ(Server.Requests().front().Header("X-WorkWave-Key"), "ww-key");
  // "r2" on v-x comes before "R2" on v-2, so a match that ignored case would give R2 the wrong
  // vehicle.
  EXPECT_EQ(Column("select Route_ID, WWRM_Vehicle_ID from \"" + Prepared->MemTableRoutesSQLName() +
                   "\" order by Route_ID"),
            (Rows{"R1|v-1", "R2|v-2"}));
  ASSERT_EQ(SentOrders.size(), 3u) << "one order per delivery, none for the start";
  const TJSON& First = SentOrders[0];
  EXPECT_EQ(First["name"], "Bo Lee");
  // Meals go up multiplied by 100: Bo's 1 becomes 100 and Ann's 3, further down, becomes 300.
  EXPECT_EQ(First["loads"]["Meals"], 100);
  EXPECT_EQ(First["forceVehicleId"], "v-1");
  EXPECT_EQ(First["eligibility"]["onDates"], TJSON::array({"20261214"}));
  // The country at the end goes with the POSTAL_FORMAT of 'CAN' set in SetUp.
  EXPECT_EQ(First["delivery"]["location"]["address"], "1 Main St, Salem, OR 97301, Canada");
  EXPECT_EQ(First["delivery"]["notes"], "Custom notes generated by API");
  EXPECT_EQ(First["delivery"]["customFields"]["personid"], "2");
  EXPECT_EQ(First["delivery"]["customFields"]["PrepTimeStamp"], "2026-12-13T09:30:05");
  EXPECT_EQ(SentOrders[1]["loads"]["Meals"], 300);

  // Back: route R2's vehicle visits Ann at 32400 and Bo at 30600; Cy's order is on no route.
  PlanRoutes({{"v-2", 1, 32400}, {"v-2", 0, 30600}, {"v-9", 2, 100}});
  // Clearing makes the positions count from the retrieval: request 0 fetches the territories,
  // request 1 the routes.
  Server.ClearRequests();
  EXPECT_EQ(Rules().ApplyWorkWaveResults(FixtureToday), 2);
  // The arrival second is stored as the stop, so sorting by stop gives the visiting order. Ann and
  // Bo move from R1 to R2, which makes the returned 2; Cy's row keeps its old values because v-9
  // matches no route.
  EXPECT_EQ(Grid(), (Rows{"1|R2|32400", "2|R2|30600", "3|R2|1"}));
  EXPECT_EQ(Server.Requests().at(1).Target, "/api/v1/territories/t-1/toa/routes?date=20261214");

  // The day prepared anew: the service's data belongs to the earlier preparation.
  Prepared->dtPrepTimeStamp += 1.0 / 86400;
  // Adding 1/86400 of a day moved the stamp by one second, to 09:30:06, while the orders on the
  // server still carry 09:30:05.
  try {
    Rules().ApplyWorkWaveResults(FixtureToday);
    ADD_FAILURE() << "the stamps differ";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(E.what(), std::string(StampMismatchText));
  }
}

TEST_F(RouteOptimisation, TheRepliesThatStopTheWork) {
  // Only R1 is selected here, so an upload holds Bo's and Ann's orders.
  TMappingData Data(Module());
  Data.QueryCreateMemMappingData().SetSQLText(
      SelectedRoutesMappingSQL(Prepared->MemTableDeliveriesSQLName(), "'R1'", 0));
  Data.FinishMemMappingData();
  // No confirmation code, with the retrieval asked for or not.
  OrdersReply = "{}";
  Prompt.Expect(pkError, NoConfirmationText);
  Rules().SendDataToWorkWave(Data, FixtureToday, false, true);
  EXPECT_TRUE(SentOrders[0]["forceVehicleId"].is_null())
      << "no vehicle forced unless the routes are retained";
  OrdersReply = R"({"requestId":"q"})";
  Prompt.Expect(pkInformation, SentToRetrieveText);
  Rules().SendDataToWorkWave(Data, FixtureToday, false, true);

  // Orders but no routes; no orders; steps on no route of the day.
  PlanRoutes({});
  // The orders are there but the routes object is empty, and nothing is applied.
  Prompt.Expect(pkInformation, NoRouteDataText);
  EXPECT_EQ(Rules().ApplyWorkWaveResults(FixtureToday), 0);
  // With no orders stored, the same call to PlanRoutes empties both objects, and a different
  // message is due.
  SentOrders = TJSON::array();
  PlanRoutes({});
  Prompt.Expect(pkInformation, NoOrdersOnRoutesText);
  Rules().ApplyWorkWaveResults(FixtureToday);
  // SentOrders was emptied above, so the deliveries are sent again to give the next plan an order
  // at position 0.
  Prompt.Expect(pkInformation, SentToRetrieveText);
  Rules().SendDataToWorkWave(Data, FixtureToday, false, true);
  PlanRoutes({{"v-9", 0, 10}});
  // The order is known, but v-9 belongs to no route of the day, so its step cannot be placed.
  Prompt.Expect(pkWarning, TranslationIssueText);
  Rules().ApplyWorkWaveResults(FixtureToday);
  // None of the retrievals above may have changed a prepared delivery.
  EXPECT_EQ(Grid(), (Rows{"1|R1|2", "2|R1|1", "3|R2|1"}));

  // A missing territory is raised as an exception, where the earlier cases only prompted.
  TerritoryReply = "{}";
  try {
    Rules().ApplyWorkWaveResults(FixtureToday);
    ADD_FAILURE() << "no territory";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(E.what(), std::string(NoTerritoryText));
  }
}

}  // namespace
}  // namespace bv
