// The stops to map against the real engine: the table built from a route's clients, the
// temporary locations, the limits, the numbering, the optimised order and its transfer back, the
// geocoding of missing coordinates and the export.
#include "routing/mapping_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "routing/order_routes_rules.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Runs the mapping table through its whole life on four clients of route R1. Build fills it from a
// query, the starting and ending locations are added around the clients, waypoints are numbered,
// and an optimised order is turned into new stops that go back to the stop-ordering copy.
// Geocoding and export work on the same table. The steps depend on each other: numbering comes
// before the optimised order, and the transfer throws until that order has been assigned.
class MappingData : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // Person, stop, first and last name, latitude, longitude, status.
    AddClient(1, "30", "Ada", "Zeta", "44.9", "-123.0", "A");
    // The empty first name tests the labels, and the latitude of 0 makes this the one client that
    // geocoding has to look up.
    AddClient(2, "10", "", "Young", "0", "-123.1", "A");
    // The stop is passed as SQL text, so NULL is stored as a real null; the mapping table shows it
    // as 0 and lists the client first.
    AddClient(3, "NULL", "Cy", "Able", "44.7", "-123.2", "A");
    AddClient(4, "20", "Di", "Moss", "44.6", "-123.3", "I");
  }
  void AddClient(int Person, const char* Stop, const char* First, const char* Last, const char* Lat,
                 const char* Lon, const char* Status) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, DEF_RTE, DEF_STOP, "
        "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE, STATUS) values (" +
        std::to_string(Person) + ", 'C" + std::to_string(Person) + "', '" + First + "', '" + Last +
        "', 'R1', " + Stop + ", '" + std::to_string(Person) + " Elm St', 'Salem', 'OR', " +
        "'97301', " + Lat + ", " + Lon + ", '" + Status + "')");
  }
  // The SQL has to be in the query before FinishMemMappingData runs it for the route. Building
  // again replaces the rows: a second call gives 4 rows, not 3 + 4.
  void Build(TMappingData& Data, bool ActiveOnly = true, int Label = 0) {
    Data.QueryCreateMemMappingData().SetSQLText(ActiveClientsMappingSQL(ActiveOnly, Label));
    Data.FinishMemMappingData("R1");
  }
  // The rows in the table's current order: "stop:name:waypoint:new stop".
  std::string Rows(TMappingData& Data) {
    // The walk leaves the table at its end, so a caller that reads fields afterwards must position
    // it first.
    cairn::TCairnTable& T = Data.MemMappingData();
    std::string Text;
    for (T.First(); !T.Eof(); T.Next())
      Text += T.FieldByName("Stop")->AsString() + ":" + T.FieldByName("Name")->AsString() + ":" +
              T.FieldByName("Waypoint")->AsString() + ":" + T.FieldByName("New_Stop")->AsString() +
              " ";
    return Text;
  }
  // Reads the database itself through the shared generic query, and closes it again so the next
  // caller can set new SQL.
  std::string Stored(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Text;
    for (; !Query.Eof(); Query.Next()) {
      for (int I = 0; I < Query.FieldCount(); ++I)
        Text += (I ? ":" : "") + Query.Fields()[I]->AsString();
      Text += " ";
    }
    Query.Close();
    return Text;
  }
  TWaypoint Location() {
    TWaypoint W;
    W.Name = "Kitchen";
    W.Address1 = "1 Depot Rd";
    W.City = "Salem";
    W.State = "OR";
    W.ZIP = "97302";
    W.Route = "R1";
    // One waypoint serves as both ends of the route, so adding it makes two rows. It carries no
    // coordinates, which is why a lookup is needed.
    W.lStartingLocation = W.lEndingLocation = true;
    return W;
  }
};

TEST_F(MappingData, ARoutesClientsBuildTheTableWithTheirLabels) {
  TMappingData Data(Module());
  EXPECT_EQ(Data.RowCount(), 0);
  Build(Data);
  Data.MemMappingData().SetIndexName("Route_Stop");
  EXPECT_EQ(Rows(Data), "0:Cy A:0:-1 10: Y:0:-1 30:Ada Z:0:-1 ");
  cairn::TCairnTable& T = Data.MemMappingData();
  T.First();
  EXPECT_FALSE(T.FieldByName("NonRouteLocation")->AsBoolean());
  EXPECT_EQ(T.FieldByName("Delivery_Date")->AsString(), "12/14/2026");

  // Label 5 for an empty first name; the inactive client joins when asked.
  Build(Data, false, 5);
  EXPECT_EQ(Data.RowCount(), 4);
  ASSERT_TRUE(T.Locate("Person_ID", cairn::Variant(2), {}));
  // The label puts the first name between two blanks, so an empty one leaves both of them in front
  // of the client code.
  EXPECT_EQ(T.FieldByName("Name")->AsString(), "Young,  C2");
  EXPECT_EQ(PushpinLabelLine(-1), PushpinLabelLine(9));
  EXPECT_EQ(PushpinLabelLine(8), " Client_ID as Name, ");

  // The route code is only a value.
  Data.QueryCreateMemMappingData().SetSQLText(ActiveClientsMappingSQL(true, 0));
  // Spliced into the statement, this text would make the condition true for every client; compared
  // as a value, it matches no route.
  Data.FinishMemMappingData("R1') or (1=1");
  EXPECT_EQ(Data.RowCount(), 0);
}

TEST_F(MappingData, LocationsLimitsAndTheOptimisedOrderBackToTheGrid) {
  TOrderRoutesRules Rules(Module());
  Rules.Retrieve("R1");
  // The stop-ordering window's own table.
  TMappingData& Data = Rules.Mapping();
  Build(Data);
  int Lookups = 0;
  // Both location rows take their coordinates from a single lookup, counted here. The address is
  // put together as street, city, then state and ZIP.
  Data.AddStartingandEndingLocationsToMemMappingData(Location(), [&](const std::string& A) {
    ++Lookups;
    EXPECT_EQ(A, "1 Depot Rd, Salem, OR 97302");
    return std::optional<TLatLong>({44.95, -123.05});
  });
  EXPECT_EQ(Lookups, 1);
  Data.AssignWayPointIntegers();
  // The stops -1 and 9999 keep the locations before and after every client in stop order.
  // Waypoints then count from 0 at the start to 4 at the end, and a new stop of -1 means no
  // optimised order has been assigned.
  EXPECT_EQ(Rows(Data), "-1:Kitchen:0:-1 0:Cy A:1:-1 10: Y:2:-1 30:Ada Z:3:-1 9999:Kitchen:4:-1 ");
  TMapPoint Origin, Destination;
  // The vector starts at the wrong size on purpose: the call must cut it to the 3 clients, with
  // the two ends returned separately.
  std::vector<TMapPoint> Waypoints(7);
  Data.AssignWaypointLatLongs(Origin, Destination, Waypoints);
  EXPECT_EQ(Origin.Description, "1 Depot Rd");
  EXPECT_DOUBLE_EQ(Destination.Latitude, 44.95);
  ASSERT_EQ(Waypoints.size(), 3u);
  EXPECT_EQ(Waypoints[0].Description, "3 Elm St");
  EXPECT_EQ(Waypoints[2].Description, "1 Elm St");

  // Not optimised yet: nothing to transfer.
  EXPECT_THROW(Data.TransferNewStopsToOrderRoutes(Rules), cairn::Exception);
  // An order must name each of the 3 clients exactly once: the first is too short, the second
  // repeats 0, and the third has 3, beyond the last index 2.
  for (const std::vector<int>& Bad : {std::vector<int>{0, 1}, {0, 0, 1}, {0, 1, 3}})
    EXPECT_THROW(Data.AssignOptimizedWayPointIntegers(Bad), cairn::Exception);
  // Visited C, A, B (2, 0, 1): the new stops follow.
  Data.AssignOptimizedWayPointIntegers({2, 0, 1});
  // Each entry is a zero-based client index in visiting order. Index 2 is waypoint 3, so Ada gets
  // new stop 1; index 0 gives Cy 2 and index 1 gives Young 3. The start takes 0 and the end 4.
  EXPECT_EQ(Rows(Data), "-1:Kitchen:0:0 30:Ada Z:3:1 0:Cy A:1:2 10: Y:2:3 9999:Kitchen:4:4 ");
  Data.TransferNewStopsToOrderRoutes(Rules);
  // The transfer leaves the copy sorted by person, so the loop below reads the clients as 1, 2, 3
  // and not by their new stops.
  EXPECT_EQ(Rules.IndexName(), "Person_ID");
  cairn::TClientDataSet& Copy = Rules.ClientDataSetClientsByRouteStop();
  std::string Stops;
  for (Copy.First(); !Copy.Eof(); Copy.Next())
    Stops += Copy.FieldByName("person_id")->AsString() + ":" +
             Copy.FieldByName("Stop")->AsString() + " ";
  EXPECT_EQ(Stops, "1:1 2:3 3:2 ");
  // The transfer only edits the copy: the three changes are still pending and nothing has been
  // saved.
  EXPECT_EQ(Copy.ChangeCount(), 3);

  // The limits: 3 rows keep optimisation, 2 turn it off, 26 refuse.
  bool Optimize = true;
  Build(Data);
  EXPECT_TRUE(Data.CheckRouteSize(Optimize));
  EXPECT_TRUE(Optimize);
  // Moving one client away leaves 2 rows. That still maps, so the result stays true, but the flag
  // passed in is switched off.
  Run("update Clients set DEF_RTE = 'R9' where PERSON_ID = 1");
  Build(Data);
  Prompt.Expect(pkWarning, TooFewToOptimizeText);
  EXPECT_TRUE(Data.CheckRouteSize(Optimize));
  EXPECT_FALSE(Optimize);
  // Persons 10 to 33 are 24 clients; with the 2 left on R1 and the two locations the table has 28
  // rows.
  for (int Person = 10; Person < 34; ++Person) AddClient(Person, "5", "E", "F", "1", "1", "A");
  Build(Data);
  Data.AddStartingandEndingLocationsToMemMappingData(Location(), {});
  ASSERT_EQ(Data.RowCount(), 28);
  Prompt.Expect(pkWarning, TooManyStopsText);
  EXPECT_FALSE(Data.CheckRouteSize(Optimize));
}

TEST_F(MappingData, MissingCoordinatesAreGeocodedAndKeptWhenNotFound) {
  TMappingData Data(Module());
  Build(Data);
  // This lookup finds nothing, so both location rows enter the table without coordinates and are
  // asked for again below.
  Data.AddStartingandEndingLocationsToMemMappingData(
      Location(), [](const std::string&) { return std::optional<TLatLong>(); });
  std::vector<std::string> Asked;
  std::vector<int> Steps;
  const bool Done = Data.AssignGeoCodes(
      [&](const std::string& Address) -> std::optional<TLatLong> {
        Asked.push_back(Address);
        if (Address.rfind("2 Elm", 0) == 0) return TLatLong{44.8, -122.9};
        return std::nullopt;
      },
      [&](int Step, int Total) {
        Steps.push_back(Step);
        EXPECT_EQ(Total, 5);
        return true;
      });
  EXPECT_TRUE(Done);
  // Only rows without coordinates are looked up: the two locations and person 2. The other two
  // clients have theirs and are passed over.
  EXPECT_EQ(Asked,
            (std::vector<std::string>{"1 Depot Rd, Salem, OR 97302", "2 Elm St, Salem, OR 97301",
                                      "1 Depot Rd, Salem, OR 97302"}));
  // Progress is reported for every row, looked up or not, and once more at the end: 0 to 5 for 5
  // rows.
  EXPECT_EQ(Steps, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Person 2's longitude changes from -123.1 to -122.9 as well, because a found pair replaces both
  // values. The clients keep the coordinates that were already there.
  EXPECT_EQ(Stored("select PERSON_ID, LATITUDE, LONGITUDE from Clients order by PERSON_ID"),
            "1:44.9:-123 2:44.8:-122.9 3:44.7:-123.2 4:44.6:-123.3 ");
  EXPECT_FALSE(MissingCoordinate(-0.5));
  EXPECT_TRUE(MissingCoordinate(std::nullopt));

  // Stopped: nothing more is looked up.
  Asked.clear();
  EXPECT_FALSE(Data.AssignGeoCodes(
      [&](const std::string& A) -> std::optional<TLatLong> {
        Asked.push_back(A);
        // The start is asked for at step 0; step 1 returns false, which ends the run before
        // another row is looked up and makes the result false.
        return std::nullopt;
      },
      [](int Step, int) { return Step < 1; }));
  EXPECT_EQ(Asked.size(), 1u);
}

TEST_F(MappingData, ExportWritesEveryRowAndSaysWhichRoutes) {
  TMappingData Data(Module());
  Build(Data);
  const std::string File = DataDirectory + "/route.csv";
  Prompt.Expect(pkInformation, "Finished exporting route 'R1 - North'");
  Data.ExportMappingDataToFile("'R1 - North'", File);
  std::ifstream In(File);
  std::stringstream Read;
  Read << In.rdbuf();
  const std::string Text = Read.str();
  // Lines end in carriage return and line feed, so cutting at the line feed leaves the carriage
  // return at the end of the header.
  EXPECT_EQ(Text.substr(0, Text.find('\n')),
            "Route_ID,Stop,RouteStop,NonRouteLocation,Name,Address1,City,State,Zip,Phone,Latitude,"
            "Longitude,Cross_Street,New_Stop,Person_ID,Household_ID,Deliv_ID,Delivery_Date\r");
  // The file writes dates as year-month-day, unlike the 12/14/2026 the field gives as text.
  EXPECT_NE(Text.find("2026-12-14"), std::string::npos);
  // One header line and three active clients make 4 line ends.
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 4);
  Prompt.Expect(pkWarning, ExportFileMissingText);
  // An empty file name brings the warning and no finishing message.
  Data.ExportMappingDataToFile("", "");
  EXPECT_EQ(FinishedExportingText(""), "Finished exporting all routes.");
  EXPECT_EQ(FinishedExportingText("'R1 - North, East'"),
            "Finished exporting routes 'R1 - North, East'");
}

}  // namespace
}  // namespace bv
