// Directions of a route against the fake directions service: the request, the legs and steps
// read back, the optimised waypoint order, and the replies that do not fit the request.
#include "routing/directions_service.h"

#include <gtest/gtest.h>

#include "routing/http_exchange.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::TFakeHttpServer;

// A reply of Legs legs (one step each) visiting the waypoints in Order.
std::string Reply(int Legs, const std::string& Order) {
  // The number of legs and the order are given separately, so that a caller can build a reply in
  // which they disagree.
  std::string Text = R"({"status":"OK","routes":[{"overview_polyline":{"points":"_p~iF~ps|U"},)"
                     R"("waypoint_order":)" +
                     Order + R"(,"legs":[)";
  for (int L = 0; L < Legs; ++L)
    Text += std::string(L ? "," : "") + R"({"start_address":"A)" + std::to_string(L) +
            R"( St","end_address":"Caf\u00e9 )" + std::to_string(L) +
            R"(","start_location":{"lat":44.9,"lng":-123},"end_location":{"lat":45,"lng":-123.1},)"
            R"("steps":[{"html_instructions":"Turn <b>left</b>","distance":{"value":300}}]})";
  return Text + "]}]}";
}

TEST(Directions, TheRouteOfAnOptimisedRequest) {
  TFakeHttpServer Server;
  // Three waypoints between origin and destination make four legs.
  Server.Reply(TFakeHttpServer::Json(Reply(4, "[2,0,1]")));
  DirectionsService Service({Server.BaseURL() + "/maps/api/directions/json", 3000}, "k-9");
  const TDirectionsRoute Route =
      Service.route({44.9, -123.0}, {45.1, -123.2}, {{1, 2}, {3, 4}, {5, 6}}, true);
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0].Path, "/maps/api/directions/json");
  // Decoded, the waypoints read
  // "optimize:true|1.000000,2.000000|3.000000,4.000000|5.000000,6.000000": they go out in the
  // order given, with six decimals, and the flag comes first.
  EXPECT_EQ(Server.Requests()[0].Query,
            "origin=44.900000%2C-123.000000&destination=45.100000%2C-123.200000&waypoints="
            "optimize%3Atrue%7C1.000000%2C2.000000%7C3.000000%2C4.000000%7C5.000000%2C6.000000"
            "&language=en-US&key=k-9");
  ASSERT_EQ(Route.Legs.size(), 4u);
  EXPECT_EQ(Route.Legs[1].StartAddress, "A1 St");
  // Texts are held in Windows-1252, where é is the single byte E9.
  EXPECT_EQ(Route.Legs[1].EndAddress, "Caf\xE9 1");
  EXPECT_DOUBLE_EQ(Route.Legs[0].EndLocation.Longitude, -123.1);
  ASSERT_EQ(Route.Legs[0].Steps.size(), 1u);
  // The markup is still there at this stage, so whoever shows the instruction has to remove it.
  EXPECT_EQ(Route.Legs[0].Steps[0].HtmlInstructions, "Turn <b>left</b>");
  EXPECT_EQ(Route.Legs[0].Steps[0].DistanceMetres, 300);
  EXPECT_EQ(Route.WaypointOrder, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(Route.Polyline, "_p~iF~ps|U");
}

TEST(Directions, RepliesThatDoNotFitAreRefused) {
  struct TCase {
    std::string Body;
    const char* Error;
  };
  // Each body is read for two waypoints with optimising on, so a fitting reply has three legs and
  // an order holding 0 and 1 once each. The four-leg case fails on its legs although its order
  // fits; the last three repeat an index, go out of range or hold too few.
  const TCase Cases[] = {
      {R"({"status":"REQUEST_DENIED","error_message":"The key is invalid."})",
       "The directions service answered REQUEST_DENIED: The key is invalid."},
      {"not json", "The directions reply is not a JSON object."},
      {R"({"status":"OK","routes":[]})", "The directions reply holds no route."},
      {Reply(4, "[0,1]"), "The directions reply has 4 legs for 2 waypoints."},
      {Reply(3, "[0,0]"), "The directions reply's waypoint order does not fit the waypoints."},
      {Reply(3, "[0,2]"), "The directions reply's waypoint order does not fit the waypoints."},
      {Reply(3, "[]"), "The directions reply's waypoint order does not fit the waypoints."},
  };
  for (const TCase& C : Cases) {
    try {
      ReadGoogleDirections(C.Body, 2, true);
      // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
      ADD_FAILURE() << "accepted " << C.Body;
    } catch (const EDirectionsError& E) {
      EXPECT_EQ(std::string(E.what()), C.Error);
    }
  }
  // Without optimising the service may send no order at all.
  EXPECT_TRUE(ReadGoogleDirections(Reply(3, "[]"), 2, false).WaypointOrder.empty());
  TFakeHttpServer Server;
  // An error status reaches the caller as the same exception type as an unreadable reply. The call
  // also shows that a route may have no waypoints.
  Server.Reply(TFakeHttpServer::Status(500));
  DirectionsService Service({Server.BaseURL() + "/d", 3000}, "k");
  EXPECT_THROW(Service.route({1, 1}, {2, 2}, {}, false), EDirectionsError);
}

TEST(Directions, DistanceTexts) {
  // Each text starts with a space because it is put straight behind an instruction. 300 m is
  // 984.25 ft and loses its fraction; 1000 m is 0.621 miles and 5000 m is 3.107, both cut to one
  // decimal.
  EXPECT_EQ(ConvertDistanceToText(300), " for 984 ft");
  EXPECT_EQ(ConvertDistanceToText(1000), " for 0.6 mi");
  EXPECT_EQ(ConvertDistanceToText(5000), " for 3.1 mi");
  EXPECT_EQ(ConvertDistanceToText(0), " for 0 ft");
}

}  // namespace
}  // namespace bv
