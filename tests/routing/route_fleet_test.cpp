/*
 * Feeds JSON text to the readers for territories, vehicles, drivers, vehicle settings, route steps
 * and route lists, and checks the values read or the exception raised. Two shared baselines,
 * Settings and Step, are parsed afresh and then changed by a member or two, so a failure points at
 * that change. A missing member or a wrong type is expected to raise EJSONReadError; a number
 * beyond 32 bits or an index outside a list raises ERangeError. The territory list and the log
 * capture are shared static state, so those tests set the state they need before they check it.
 */
#include "routing/route_fleet.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"

namespace bv {
namespace {

// The time window has no endSec and an unknown member closes the object, so a successful parse
// also shows that both are tolerated. The full-vehicle test splices this same text in as the
// settings of two days.
const char* const Settings =
    R"({"available":true,"notes":"Van","timeWindow":{"startSec":28800},"flexStartTime":false,)"
    R"("perStopCost":1,"perStopTimeSec":60,"maxWorkingTimeSec":28800,"maxDrivingTimeSec":25200,)"
    R"("maxDistanceMt":200000,"maxOrders":40,"breaks":[],"loadCapacities":{},"regionIds":[],)"
    R"("activationCost":2,"drivingTimeCost":3,"idleTimeCost":4,"serviceTimeCost":5,)"
    R"("breakTimeCost":6,"kmCost":7,"tags":[],"speedFactor":100,"unknown":{"a":1}})";

// "TW" and "tw" differ only in case, so the three violations make a set of two. There is no
// trackingData here; the tests that need it add it to a parsed copy.
const char* const Step =
    R"({"type":"delivery","orderId":"o-1","idleTimeSec":0,"perStopTimeSec":60,"arrivalSec":30000,)"
    R"("startSec":30010,"endSec":30300,"driveToNextSec":600,"distanceToNextMt":4000,"stopIdx":3,)"
    R"("displayLabel":"3","violations":["TW","tw","VE"]})";

TEST(Territories, AreReadInDocumentOrderAndReplacedByEachUpdate) {
  // "t-9" stands before "t-1", so a container sorted by key would swap the two and fail the checks
  // below. The second territory has an empty center, a null languageCode and an unknown member,
  // which must read as an empty list, as "" and as nothing.
  TTerritoryList::Update(
      R"({"territories":{"t-9":{"id":"t-9","name":"North","center":[1,2],"timeZoneCode":"CST",)"
      R"("languageCode":"en"},"t-1":{"id":"t-1","name":"South","center":[],)"
      R"("timeZoneCode":"CST","languageCode":null,"new":1}}})");
  ASSERT_EQ(TTerritoryList::Count(), 2);
  EXPECT_EQ(TTerritoryList::GetTerritory(0).id, "t-9") << "document order, not key order";
  EXPECT_EQ(TTerritoryList::GetTerritory(0).center, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(TTerritoryList::GetTerritory(1).name, "South");
  EXPECT_EQ(TTerritoryList::GetTerritory(1).languageCode, "");
  EXPECT_THROW(TTerritoryList::GetTerritory(2), ERangeError);

  // A missing member, a null and an empty array all mean no territories. The first pass also shows
  // that an update replaces the list, because two entries are still in it.
  for (const char* Empty : {"{}", R"({"territories":null})", R"({"territories":[]})"}) {
    TTerritoryList::Update(Empty);
    EXPECT_EQ(TTerritoryList::Count(), 0) << Empty;
  }
  // The three documents fail for a missing languageCode, for a center that is an object and for a
  // root that is an array. A null languageCode was accepted above; leaving the member out is not.
  for (const char* Bad :
       {R"({"territories":{"t":{"id":"t","name":"N","center":[],"timeZoneCode":"C"}}})",
        R"({"territories":{"t":{"id":"t","name":"N","center":{},"timeZoneCode":"C",)"
        R"("languageCode":""}}})",
        "[1]"}) {
    // A valid territory is loaded before each bad document. Without it the count of 0 below would
    // prove nothing, since the list would already be empty.
    TTerritoryList::Update(R"({"territories":{"x":{"id":"x","name":"X","center":[],)"
                           R"("timeZoneCode":"C","languageCode":""}}})");
    EXPECT_THROW(TTerritoryList::Update(Bad), EJSONReadError) << Bad;
    EXPECT_EQ(TTerritoryList::Count(), 0) << "a failed reading left territories behind";
  }
}

TEST(Fleet, VehiclesAndDriversComeInDocumentOrder) {
  // The first idx is the largest 32-bit value. The second vehicle leaves out idx, tracked, color
  // and gpsDeviceId, and still has to be read.
  const TVehicleList Vehicles(
      R"({"vehicles":{"v-2":{"id":"v-2","idx":2147483647,"externalId":"R2","tracked":true,)"
      R"("color":"00ff00","gpsDeviceId":"g"},"v-1":{"id":"v-1","externalId":"R1"}}})");
  ASSERT_EQ(Vehicles.Count(), 2);
  EXPECT_EQ(Vehicles.GetVehicle(0).id, "v-2");
  EXPECT_EQ(Vehicles.GetVehicle(0).idx, 2147483647);
  EXPECT_TRUE(Vehicles.GetVehicle(0).tracked);
  EXPECT_EQ(Vehicles.GetVehicle(0).gpsDeviceId, "g");
  EXPECT_EQ(Vehicles.GetVehicle(1).externalId, "R1");
  EXPECT_EQ(Vehicles.GetVehicle(1).idx, 0) << "a vehicle is read name-matched";
  EXPECT_THROW(Vehicles.GetVehicle(-1), ERangeError);
  // These values lie one step outside the 32-bit range at either end: 2147483647 was read above,
  // 2147483648 is refused. A wrong type is a different failure and raises EJSONReadError, as the
  // line for tracked shows.
  EXPECT_THROW(TVehicleList(R"({"vehicles":{"v":{"idx":2147483648}}})"), ERangeError);
  EXPECT_THROW(TVehicleList(R"({"vehicles":{"v":{"idx":-2147483649}}})"), ERangeError);
  EXPECT_THROW(TVehicleList(R"({"vehicles":{"v":{"tracked":"yes"}}})"), EJSONReadError);
  EXPECT_EQ(TVehicleList("{}").Count(), 0);

  const TDriverList Drivers(
      R"({"drivers":{"d-b":{"id":"d-b","name":"Bea","email":"b@x"},"d-a":{"id":"d-a"}}})");
  ASSERT_EQ(Drivers.Count(), 2);
  EXPECT_EQ(Drivers.GetDriver(0).name, "Bea");
  EXPECT_EQ(Drivers.GetDriver(1).id, "d-a");
  EXPECT_THROW(Drivers.GetDriver(2), ERangeError);
}

TEST(Fleet, SettingsAreReadCheckedAndWrittenUnderTheirConditions) {
  const TVehicleSettings Read(TJSON::parse(Settings));
  EXPECT_TRUE(Read.available);
  ASSERT_TRUE(Read.timeWindow);
  EXPECT_EQ(Read.timeWindow->startSec, 28800);
  EXPECT_EQ(Read.timeWindow->endSec, 0) << "a settings time window is name-matched";
  // The output is not the input: endSec appears as 0, the unknown member is gone, and the empty
  // breaks, loadCapacities, regionIds and tags are left out, as are the two depots that were never
  // set.
  EXPECT_EQ(Read.GetJSONForUpdate(),
            R"({"available":true,"notes":"Van","timeWindow":{"startSec":28800,"endSec":0},)"
            R"("flexStartTime":false,"perStopCost":1,"perStopTimeSec":60,)"
            R"("maxWorkingTimeSec":28800,"maxDrivingTimeSec":25200,"maxDistanceMt":200000,)"
            R"("maxOrders":40,"activationCost":2,"drivingTimeCost":3,"idleTimeCost":4,)"
            R"("serviceTimeCost":5,"breakTimeCost":6,"kmCost":7,"speedFactor":100})");

  TVehicleSettings Full = Read;
  Full.departureDepotId = "d-1";
  Full.arrivalDepotId = "d-2";
  // Resetting the window removes it from the output, while the depots and the four filled
  // collections now appear, at fixed places among the other members.
  Full.timeWindow.reset();
  // The order is start, end, duration: 45000 - 43200 = 1800.
  Full.breaks = {{43200, 45000, 1800}};
  Full.loadCapacities = {{"meals", 60}};
  Full.regionIds = {"r-1"};
  Full.tags = {"hot"};
  EXPECT_EQ(Full.GetJSONForUpdate(),
            R"({"available":true,"notes":"Van","departureDepotId":"d-1","arrivalDepotId":"d-2",)"
            R"("flexStartTime":false,"perStopCost":1,"perStopTimeSec":60,)"
            R"("maxWorkingTimeSec":28800,"maxDrivingTimeSec":25200,"maxDistanceMt":200000,)"
            R"("maxOrders":40,"breaks":[{"startSec":43200,"endSec":45000,"durationSec":1800}],)"
            R"("loadCapacities":{"meals":60},"regionIds":["r-1"],"activationCost":2,)"
            R"("drivingTimeCost":3,"idleTimeCost":4,"serviceTimeCost":5,"breakTimeCost":6,)"
            R"("kmCost":7,"tags":["hot"],"speedFactor":100})");

  // Setting replaces an existing element and never extends the list: with one break, index 0 works
  // and index 1 raises.
  Full.SetBreaks(0, {1, 2, 3});
  EXPECT_EQ(Full.GetBreaks(0).durationSec, 3);
  EXPECT_THROW(Full.SetBreaks(1, {}), ERangeError);
  Full.SetTag(0, "cold");
  EXPECT_EQ(Full.GetTag(0), "cold");
  EXPECT_THROW(Full.GetRegionId(1), ERangeError);

  // Collections that are omitted from the output when empty are still required on reading. Text
  // written by GetJSONForUpdate without them is therefore no valid input for this constructor.
  for (const char* Member : {"available", "notes", "maxOrders", "breaks", "loadCapacities",
                             "regionIds", "tags", "speedFactor", "kmCost"}) {
    TJSON Document = TJSON::parse(Settings);
    Document.erase(Member);
    EXPECT_THROW(TVehicleSettings{Document}, EJSONReadError) << Member;
  }
  TJSON Big = TJSON::parse(Settings);
  // The LL suffix keeps the number in 64 bits, so the reader meets the real value, one above the
  // 32-bit maximum.
  Big["perStopCost"] = 2147483648LL;
  EXPECT_THROW(TVehicleSettings{Big}, ERangeError);
}

TEST(Fleet, AFullVehicleHoldsItsSettingsPerDay) {
  // The settings are keyed by day, and both days hold the same text, so the size shows that the
  // key alone tells them apart.
  const TVehicleFull Vehicle(
      TJSON::parse(std::string(R"({"id":"v","idx":1,"externalId":"R1","tracked":false,"color":"c",)"
                               R"("settings":{"20240115":)") +
                   Settings + R"(,"20240116":)" + Settings + "}}"));
  EXPECT_EQ(Vehicle.settings.size(), 2u);
  EXPECT_EQ(Vehicle.settings.at("20240116").maxOrders, 40);
  // The document lacks tracked and settings. A vehicle in a TVehicleList may omit members, a full
  // one may not.
  EXPECT_THROW(TVehicleFull(TJSON::parse(R"({"id":"v","idx":1,"externalId":"R1","color":"c"})")),
               EJSONReadError)
      << "a full vehicle's own members are required";
}

TEST(Routes, StepsReadTheirTimingViolationsAndTracking) {
  // Capture has to be on before the step is constructed, because the unknown violation code is
  // logged during reading.
  SetLogCapture(true);
  TJSON Document = TJSON::parse(Step);
  Document["violations"].push_back("NEWCODE");
  // The five times run from 11 to 15 without a repeat, so two members read into each other's place
  // would show in the comparison below.
  Document["trackingData"] = TJSON::parse(
      R"({"vehicleId":"v-1","timeInSec":11,"timeOutSec":12,"status":"DONE","statusSec":13,)"
      R"("timeInDetectedSec":14,"timeOutDetectedSec":15,"statusLatLng":[1,2],)"
      R"("pods":{"signatures":{"Customer":{"sec":9,"text":"A. Client"}},)"
      R"("pictures":{"p1":{"token":"t"}},"note":{"text":"left at door"}}})");
  const TRouteStep Read(Document);
  EXPECT_EQ(Read.type_, rstDelivery);
  EXPECT_EQ(Read.orderId, "o-1");
  EXPECT_EQ(Read.arrivalSec, 30000);
  EXPECT_EQ(Read.endSec, 30300);
  EXPECT_EQ(Read.stopIdx, 3);
  EXPECT_EQ(Read.violations.Count(), 2);
  EXPECT_TRUE(Read.violations.Contains(vioTW));
  EXPECT_TRUE(Read.violations.Contains(vioVE));
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  // Four codes were read: two fold into vioTW, one is vioVE, and only NEWCODE leaves a log line.
  // The fatal assertion protects the access to Log[0].
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_NE(Log[0].find("\"NEWCODE\""), std::string::npos) << Log[0];
  const TTrackingData& Tracking = Read.trackingData;
  EXPECT_EQ(Tracking.vehicleId, "v-1");
  EXPECT_EQ((std::vector<int32_t>{Tracking.timeInSec, Tracking.timeOutSec, Tracking.statusSec,
                                  Tracking.timeInDetectedSec, Tracking.timeOutDetectedSec}),
            (std::vector<int32_t>{11, 12, 13, 14, 15}));
  EXPECT_EQ(Tracking.status, tdsDone);
  EXPECT_EQ(Tracking.statusLatLng, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Tracking.pods.signatures.at(strCustomer).text, "A. Client");
  EXPECT_EQ(Tracking.pods.pictures.at("p1").token, "t");
  ASSERT_TRUE(Tracking.pods.note);
  EXPECT_EQ(Tracking.pods.note->text, "left at door");

  // A departure has no order and may have no violations. Its capital D checks that the type is
  // matched without regard to case.
  TJSON Departure = TJSON::parse(Step);
  Departure["type"] = "Departure";
  Departure.erase("orderId");
  Departure.erase("violations");
  const TRouteStep First(Departure);
  EXPECT_EQ(First.type_, rstDeparture);
  EXPECT_EQ(First.orderId, "");
  EXPECT_TRUE(First.violations.Empty());
  EXPECT_FALSE(First.trackingData.status);

  struct TCase {
    const char* Member;
    TJSON Value;
  };
  // An unknown step type fails the reading, unlike an unknown violation code, which is only
  // logged. The other cases swap text, number and array.
  for (const TCase& C : {TCase{"type", "teleport"}, TCase{"stopIdx", "3"}, TCase{"displayLabel", 3},
                         TCase{"violations", "TW"}}) {
    TJSON Bad = TJSON::parse(Step);
    Bad[C.Member] = C.Value;
    EXPECT_THROW(TRouteStep{Bad}, EJSONReadError) << C.Member;
  }
  // Document was read without error above, so the signature kind is the only cause of this
  // failure.
  TJSON BadPod = Document;
  BadPod["trackingData"]["pods"]["signatures"] = {{"witness", TJSON::object()}};
  EXPECT_THROW(TRouteStep{BadPod}, EJSONReadError) << "a signature of an unknown kind";
}

TEST(Routes, TheRoutesListsReadTheirFiveObjects) {
  for (const char* Empty : {R"({"routes":{},"orders":{},"vehicles":{},"depots":{},"drivers":{}})",
                            "{}", R"({"routes":null})"}) {
    const TCurrentRoutesList List(Empty);
    EXPECT_TRUE(List.routes.empty() && List.orders.empty() && List.vehicles.empty() &&
                List.depots.empty() && List.drivers.empty())
        << Empty;
  }
  // Route r-2 omits vehicleViolations and steps, and both read as empty. In r-1, "ld" and "LD"
  // fold into one, which leaves two violations.
  const TApprovedRoutesList List(
      std::string(R"({"routes":{"r-1":{"id":"r-1","revision":4,"date":"20240115",)"
                  R"("vehicleId":"v-1","vehicleViolations":["ld","LD","OR"],"steps":[)") +
      Step +
      R"(]},"r-2":{"id":"r-2","revision":1,"date":"20240115","vehicleId":"v-2"}},)"
      R"("drivers":{"d":{"id":"d","name":"Bea"}}})");
  ASSERT_EQ(List.routes.size(), 2u);
  const TRoute& Route = List.routes.at("r-1");
  EXPECT_EQ(Route.revision, 4);
  EXPECT_EQ(Route.date, "20240115");
  EXPECT_EQ(Route.vehicleViolations.Count(), 2);
  EXPECT_TRUE(Route.vehicleViolations.Contains(vviOR));
  ASSERT_EQ(Route.steps.size(), 1u);
  EXPECT_EQ(Route.steps[0].orderId, "o-1");
  EXPECT_TRUE(List.routes.at("r-2").steps.empty());
  EXPECT_EQ(List.drivers.at("d").name, "Bea");
  // The bad documents are an array as root, a route with only its id, a route without vehicleId, a
  // vehicle with only its id and an order that is a number.
  for (const char* Bad : {"[]", R"({"routes":{"r":{"id":"r"}}})",
                          R"({"routes":{"r":{"id":"r","revision":1,"date":"d"}}})",
                          R"({"vehicles":{"v":{"id":"v"}}})", R"({"orders":{"o":5}})"}) {
    EXPECT_THROW(TApprovedRoutesList{Bad}, EJSONReadError) << Bad;
  }
}

}  // namespace
}  // namespace bv
