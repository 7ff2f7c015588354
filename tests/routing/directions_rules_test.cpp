// The directions of a route's stops against the fake directions service: the listing per leg,
// the markers, the optimised order as new stops and back in the grid, one leg, and the copy
// into a client's stored directions.
#include "routing/directions_rules.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "routing/mapping_data.h"
#include "routing/order_routes_rules.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::TFakeHttpServer;

// Four legs between five points, the waypoints visited in the order given.
std::string Reply(const std::string& Order) {
  // Order is pasted in as JSON text, so a caller passes an array such as "[2,0,1]".
  std::string Text = R"({"status":"OK","routes":[{"waypoint_order":)" + Order + R"(,"legs":[)";
  // The leg's number is worked into its addresses and coordinates, so that a mixed-up leg shows:
  // leg 2 starts at latitude 44.2 and ends at longitude -123.2. The two step lengths, 300 and 1000
  // metres, make the listing use feet once and miles once.
  for (int L = 0; L < 4; ++L)
    Text +=
        std::string(L ? "," : "") + R"({"start_address":"Leg )" + std::to_string(L) +
        R"( start","end_address":"Leg )" + std::to_string(L) +
        R"( end","start_location":{"lat":44.)" + std::to_string(L) +
        R"(,"lng":-123},"end_location":{"lat":45,"lng":-123.)" + std::to_string(L) +
        R"(},"steps":[{"html_instructions":"Head <b>north</b> on Elm","distance":{"value":300}},)"
        R"({"html_instructions":"Turn left","distance":{"value":1000}}]})";
  return Text + "]}]}";
}

// Three clients lie on route R1, and Prepare puts a depot before and after them. That makes five
// points, which is why the reply above has four legs and three waypoints.
class DirectionsRules : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // The stops are 10, 20 and 30. Only client 2 has stored directions, which lets the copy be
    // seen to add to a text and not replace it.
    for (int P = 1; P <= 3; ++P)
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, DEF_RTE, DEF_STOP, "
          "ADDRESS1, CITY, LATITUDE, LONGITUDE, STATUS, DIRECTIONS) values (" +
          std::to_string(P) + ", 'C" + std::to_string(P) + "', 'F', 'L', 'R1', " +
          std::to_string(P * 10) + ", '" + std::to_string(P) + " Elm St', 'Salem', 44.9, -123, " +
          "'A', " + (P == 2 ? "'Gate code 12'" : "NULL") + ")");
    Module().GoogleAPIKey = "k-1";
    Rules = std::make_unique<TOrderRoutesRules>(Module());
    // Retrieve loads the route's clients, so it has to come after the inserts.
    Rules->Retrieve("R1");
  }
  void Prepare(bool Optimize) {
    TMappingRequest Request;
    Request.IncludeStarting = Request.IncludeEnding = true;
    Request.Address = "1 Depot Rd";
    Request.City = "Salem";
    Request.Optimize = Optimize;
    // The callback supplies the depot's coordinates without a geocoder; the clients bring theirs
    // from their rows.
    ASSERT_TRUE(Rules->SendToMapping("R1", Request, [](const std::string&) {
      return std::optional<TLatLong>({44.95, -123.05});
    }));
  }
  TFakeHttpServer Server;
  std::unique_ptr<TOrderRoutesRules> Rules;
};

TEST_F(DirectionsRules, TheRouteIsListedLegByLegWithItsMarkers) {
  Prepare(false);
  Server.Reply(TFakeHttpServer::Json(Reply("[0,1,2]")));
  TDirectionsRules Directions(Module(), Rules->Mapping());
  Directions.GenerateRoute(DirectionsService({Server.BaseURL() + "/d", 3000}, "k-1"));
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Query.find("optimize"), std::string::npos);
  // A blank line ends each leg, so the cut leaves the first leg alone. Its start is the service's
  // text, but its end is the stop's own address. The bold tags are gone, 300 m is 984 ft, and 1000
  // m is 0.62 miles, shown as 0.6.
  EXPECT_EQ(Directions.AllDirections.substr(0, Directions.AllDirections.find("\r\n\r\n")),
            "From Leg 0 start to 1 Elm St, Salem\r\nHead north on Elm for 984 ft\r\n"
            "Turn left for 0.6 mi");
  EXPECT_NE(Directions.AllDirections.find("From Leg 3 start to 1 Depot Rd, Salem"),
            std::string::npos);
  // One marker stands at the start of each of the four legs and one at the end of the last. Titles
  // count from 1, so Markers[2] is stop 3.
  ASSERT_EQ(Directions.Map.Markers.size(), 5u);
  EXPECT_EQ(Directions.Map.Markers[0].Title, "Start: (Stop 1)\nLeg 0 start");
  EXPECT_EQ(Directions.Map.Markers[0].Colour, "green");
  EXPECT_EQ(Directions.Map.Markers[2].Title, "Stop: 3\nLeg 2 start");
  EXPECT_EQ(Directions.Map.Markers[4].Title, "Last Stop: 5\n1 Depot Rd, Salem");
  EXPECT_EQ(Directions.Map.Markers[4].Colour, "blue");
  ASSERT_EQ(Directions.Map.Polylines.size(), 1u);
  EXPECT_EQ(Directions.Map.Polylines[0].size(), 5u);

  // One leg from the second row; the last row has no leg.
  cairn::TCairnTable& T = Rules->Mapping().MemMappingData();
  // Row one is the depot and row two is client 1, so the leg shown is number 1, which leads to
  // client 2.
  T.First();
  T.Next();
  EXPECT_TRUE(Directions.ShowLeg());
  // A single leg takes both addresses from the service, unlike the full listing, which ends a leg
  // with the stop's own address.
  EXPECT_EQ(Directions.Directions.substr(0, Directions.Directions.find("\r\n")),
            "From Leg 1 start to Leg 1 end");
  // Its directions go to the client the leg leads to, after what is stored.
  Prompt.Expect(pkInformation, "Done!");
  EXPECT_TRUE(Directions.CopyDirectionsToClient(Rules.get(), {}));
  EXPECT_TRUE(Rules->lUpdatedDirections);
  T.Last();
  Prompt.Expect(pkInformation, EndOfRouteText);
  EXPECT_FALSE(Directions.ShowLeg());
  // From the fourth row, client 3, the leg leads to the depot. That is no client, so there is
  // nowhere to copy the directions to.
  T.Prior();
  Prompt.Expect(pkWarning, DestinationNotClientText);
  EXPECT_FALSE(Directions.CopyDirectionsToClient(Rules.get(), {}));
  // The stored text is read only after this question has been answered with yes.
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  Rules->AskToMakeChangesPermanent();
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select DIRECTIONS from Clients where PERSON_ID = 2");
  Query.Open();
  // The old text stays in front, followed by a line holding a single space and then the leg just
  // as it was shown.
  EXPECT_EQ(Query.Fields()[0]->AsString(),
            "Gate code 12\r\n \r\nFrom Leg 1 start to Leg 1 end\r\nHead north on Elm for 984 "
            "ft\r\nTurn left for 0.6 mi\r\n");
  Query.Close();
}

TEST_F(DirectionsRules, TheOptimisedOrderBecomesTheGridsStops) {
  Prepare(true);
  Server.Reply(TFakeHttpServer::Json(Reply("[2,0,1]")));
  TDirectionsRules Directions(Module(), Rules->Mapping());
  // The wish to optimise is set here as well as in the request that Prepare sends.
  Directions.lOptimize = true;
  Directions.GenerateRoute(DirectionsService({Server.BaseURL() + "/d", 3000}, "k-1"));
  EXPECT_NE(Server.Requests()[0].Query.find("optimize%3Atrue"), std::string::npos);
  Rules->Mapping().TransferNewStopsToOrderRoutes(*Rules);
  cairn::TClientDataSet& Copy = Rules->ClientDataSetClientsByRouteStop();
  std::string Stops;
  for (Copy.First(); !Copy.Eof(); Copy.Next())
    Stops += Copy.FieldByName("person_id")->AsString() + ":" +
             Copy.FieldByName("Stop")->AsString() + " ";
  // The order lists waypoints from 0 by visit: waypoint 2 (client 3) comes first, then 0 (client
  // 1), then 1 (client 2). The rows keep their sequence while their stops become 2, 3 and 1, and
  // the depot takes no number.
  EXPECT_EQ(Stops, "1:2 2:3 3:1 ");
  // A reply whose order does not fit is refused before anything is changed.
  Server.Reply(TFakeHttpServer::Json(Reply("[2,2,1]")));
  EXPECT_THROW(Directions.GenerateRoute(DirectionsService({Server.BaseURL() + "/d", 3000}, "k")),
               EDirectionsError);
}

}  // namespace
}  // namespace bv
