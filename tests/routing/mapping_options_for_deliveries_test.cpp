// The daily run's mapping options against the real engine: the routes of the prepared day with
// their centres, the commands over every route, the centre choices, the route list OK builds,
// the option rules and stored choices, and the mapping of the flagged routes to a file.
#include "routing/mapping_options_for_deliveries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/ini_file.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Drives the mapping options of a prepared delivery day. Open lists the day's routes, each with a
// starting and an ending location taken from its distribution centre; the commands and centre
// choices then change those entries. BuildSelectedRoutes turns the flagged entries into a quoted
// list, and ProcedeWithMapping works from that selection, so the list has to be built again after
// the flags change. Which option is chosen decides between a file, a message and the window's
// hook. The table named here stands in memory and is filled afresh for each test.
constexpr const char* Deliveries = "\\Memory\\MemTableDeliveriesT";

// Sets up centres, routes and deliveries so that each rule of Open has a row that passes and one
// that doesn't.
class MappingOptionsForDeliveries : public testing::TSqlAppTest {
 protected:
  // The centres are inserted in reverse order to show that the list is sorted, and the third
  // location is no distribution centre. R1 has no centre, R9 has no deliveries, and the last route
  // has a quote in its code.
  void SetUp() override {
    Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
        "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (2, 'DC2', "
        "'South Kitchen', '5 Mill Rd', 'Salem', 'OR', '97302', True)");
    Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
        "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (1, 'DC1', "
        "'North Kitchen', '9 Depot Rd', 'Keizer', 'OR', '97303', True)");
    Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
        "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (3, 'SITE', "
        "'Meal Site', '1 Hall St', 'Salem', 'OR', '97301', False)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R2', 'South', 2)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R1', 'North', NULL)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R9', 'Unused', 1)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('O''K', 'Quoted', 1)");
    // Creating a table fails if the name is taken, so one left by an earlier test is dropped
    // first.
    Run(std::string("drop table if exists \"") + Deliveries + "\"");
    Run(std::string("create table \"") + Deliveries +
        "\" (Record_ID INTEGER, Route_ID VARCHAR(5), Stop FLOAT, First_Name VARCHAR(20), "
        "Last_Name VARCHAR(25), Client_ID VARCHAR(10), Address1 VARCHAR(50), City VARCHAR(25), "
        "State VARCHAR(2), Zip VARCHAR(10), Latitude FLOAT, Longitude FLOAT, Cross_Street "
        "VARCHAR(20), Person_ID INTEGER, Household_ID INTEGER, Deliv_ID LARGEINT, Delivery_Date "
        "DATE, Phone VARCHAR(20))");
    // Record, route, stop, first name: route X is not in Routes.
    const char* const Rows[] = {"1, 'R2', 20, 'Ada'", "2, 'R1', 10, 'Bob'", "3, 'R2', 10, 'Cy'",
                                "4, 'X', 5, 'Di'", "5, 'O''K', 1, 'Ed'"};
    // Two deliveries share R2, so a route list that is not distinct would show it twice. All rows
    // have coordinates, so no stop needs a lookup.
    for (const char* Row : Rows)
      Run(std::string("insert into \"") + Deliveries +
          "\" (Record_ID, Route_ID, Stop, First_Name, Last_Name, Client_ID, Address1, City, "
          "State, Zip, Latitude, Longitude, Person_ID, Deliv_ID, Delivery_Date) values (" +
          Row +
          ", 'Lee', 'C1', '1 Elm St', 'Salem', 'OR', '97301', 44.9, -123.0, 1, 7, "
          "'2026-12-14')");
  }
  // Joins the six fields with bars, so a location that is entirely blank reads as five bars.
  static std::string Location(const TRouteLocation& L) {
    return L.Dist_Center_Cd + "|" + L.Name + "|" + L.Address + "|" + L.City + "|" + L.State + "|" +
           L.ZIP;
  }
};

TEST_F(MappingOptionsForDeliveries, TheRoutesOfTheDayTheCommandsAndTheCentres) {
  TMappingOptionsForDeliveriesRules Rules(Module());
  Rules.Open(Deliveries);
  std::string Listed;
  for (const TRouteUsed& R : Rules.Routes()) Listed += R.Route_ID + " ";
  // Distinct, known to Routes, by route.
  EXPECT_EQ(Listed, "O'K R1 R2 ");
  // The routes are sorted by code, which puts R2 at index 2 and R1 at index 1; the tests below
  // rely on these positions.
  const TRouteUsed& R2 = Rules.Routes()[2];
  EXPECT_FALSE(R2.Generate || R2.Optimize || R2.Include_Starting || R2.Include_Ending);
  EXPECT_EQ(Location(R2.Starting), "DC2|South Kitchen|5 Mill Rd|Salem|OR|97302");
  // A route's centre fills both ends when the routes are opened.
  EXPECT_EQ(Location(R2.Ending), Location(R2.Starting));
  // No centre: blank locations.
  EXPECT_EQ(Location(Rules.Routes()[1].Starting), "|||||");
  // Only the two locations marked as distribution centres are offered, by code and not in the
  // order they were inserted.
  ASSERT_EQ(Rules.Centers().size(), 2u);
  EXPECT_EQ(Rules.Centers()[0].Dist_Center_Cd, "DC1");

  Rules.SetAll({TRouteFlag::Generate, TRouteFlag::Optimize}, true);
  Rules.SetAll({TRouteFlag::Include_Ending}, true);
  // Each call touches only the flags it names: this one takes Optimize back and leaves Generate
  // and Include_Ending on.
  Rules.SetAll({TRouteFlag::Optimize}, false);
  for (const TRouteUsed& R : Rules.Routes())
    EXPECT_TRUE(R.Generate && !R.Optimize && !R.Include_Starting && R.Include_Ending);

  // An ending centre is overwritten by a later starting one; an unknown code changes nothing.
  ASSERT_TRUE(Rules.ChooseEndingCenter(1, "DC1"));
  EXPECT_EQ(Location(Rules.Routes()[1].Starting), "|||||");
  EXPECT_EQ(Rules.Routes()[1].Ending.Name, "North Kitchen");
  ASSERT_TRUE(Rules.ChooseStartingCenter(1, "DC2"));
  EXPECT_EQ(Location(Rules.Routes()[1].Ending), "DC2|South Kitchen|5 Mill Rd|Salem|OR|97302");
  // SITE is stored as a location but is not a distribution centre, so it is refused like an
  // unknown code.
  EXPECT_FALSE(Rules.ChooseStartingCenter(1, "SITE"));
  // Index 7 is past the three routes; the call returns false and does not touch the list.
  EXPECT_FALSE(Rules.ChooseStartingCenter(7, "DC1"));
  EXPECT_EQ(Rules.Routes()[1].Starting.Dist_Center_Cd, "DC2");
}

TEST_F(MappingOptionsForDeliveries, OKListsTheFlaggedRoutesQuoted) {
  TMappingOptionsForDeliveriesRules Rules(Module());
  Rules.Open(Deliveries);
  // A leftover value shows that the list is built from nothing each time, not added to.
  Rules.cRoutes = "stale";
  Rules.BuildSelectedRoutes();
  EXPECT_EQ(Rules.cRoutes, "");
  EXPECT_EQ(Rules.iRoutesSelected, 0);
  // Nothing chosen: nothing is mapped, nothing is asked.
  Rules.ProcedeWithMapping(Deliveries, {}, {});

  // Either flag is enough to select a route: the first is chosen by Optimize alone, the other by
  // Generate alone.
  Rules.Routes()[0].Optimize = true;
  Rules.Routes()[2].Generate = true;
  Rules.BuildSelectedRoutes();
  // The codes come out as SQL string literals separated by commas, so the quote inside O'K is
  // doubled.
  EXPECT_EQ(Rules.cRoutes, "'O''K','R2'");
  EXPECT_EQ(Rules.iRoutesSelected, 2);
}

TEST_F(MappingOptionsForDeliveries, AnExportWritesEveryChosenRouteOnceWithTheFirstsLocations) {
  TMappingOptionsForDeliveriesRules Rules(Module());
  Rules.Open(Deliveries);
  // R1 brings a start and R2 an end, so the file shows whose locations are used.
  Rules.Routes()[1].Generate = true;  // R1
  Rules.Routes()[2].Optimize = true;  // R2, from its centre
  Rules.Routes()[1].Include_Starting = true;
  Rules.Routes()[2].Include_Ending = true;
  Rules.BuildSelectedRoutes();
  std::vector<std::string> Asked;
  // Every address is found, and each one asked is noted so the number of lookups can be checked.
  const TGeocodeLookup Geocode = [&Asked](const std::string& Address) {
    Asked.push_back(Address);
    return std::optional<TLatLong>(TLatLong{45.0, -122.9});
  };
  TDeliveriesMappingRequest Request;
  // Option 3 is the export. It writes one file for the whole selection, so only one message is
  // expected for the two routes.
  Request.Option = 3;
  Request.FileName = DataDirectory + "/day.csv";
  Request.LabelIndex = 1;
  Prompt.Expect(pkInformation, "Finished exporting routes 'R1','R2'");
  Rules.ProcedeWithMapping(Deliveries, Request, Geocode);
  std::ifstream In(Request.FileName);
  std::stringstream Read;
  Read << In.rdbuf();
  const std::string Text = Read.str();
  // The header, the three stops of both routes and R1's starting location ("Starting Location"
  // for a route without a centre); R2's ending location comes with no file of its own.
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 5) << Text;
  EXPECT_NE(Text.find("Starting Location"), std::string::npos);
  EXPECT_NE(Text.find("Cy Lee"), std::string::npos);
  // Di's delivery is on route X, which Routes doesn't know; it was not listed and so cannot be
  // selected.
  EXPECT_EQ(Text.find("Di Lee"), std::string::npos);
  // The stops already have coordinates, so the lookups are for locations only.
  EXPECT_EQ(Asked.size(), 2u);

  // Maptitude: told for each route mapped.
  Request.Option = 0;
  // Unlike the export, this option runs once per selected route, so two routes bring the same
  // message twice.
  Prompt.Expect(pkInformation, MaptitudeNotImplementedText);
  Prompt.Expect(pkInformation, MaptitudeNotImplementedText);
  Rules.ProcedeWithMapping(Deliveries, Request, Geocode);
  // The other options go to the window's hook, once per route.
  int Hooked = 0;
  Rules.OnOtherOption = [&Hooked](TMappingData& Data, const TRouteUsed&, bool,
                                  const TDeliveriesMappingRequest&) { Hooked += Data.RowCount(); };
  Request.Option = 2;
  Rules.ProcedeWithMapping(Deliveries, Request, Geocode);
  // The table handed over holds the stops of all selected routes each time, not just those of the
  // current one: 3 + 1 rows for R1 and 3 + 1 for R2.
  EXPECT_EQ(Hooked, 4 + 4);  // three stops and each route's one location
}

TEST_F(MappingOptionsForDeliveries, OptionRulesAndStoredChoices) {
  struct TCase {
    int Option;
    bool File, Optimize, Retain;
    // The two answers are for an empty and a given file name. No value means the option gives no
    // answer, which happens only for -1, nothing chosen.
    std::optional<bool> OKEmpty, OKNamed;
  };
  const TCase Cases[] = {{0, false, true, false, true, true},
                         {1, false, false, true, true, true},
                         {2, false, false, false, true, true},
                         {3, true, false, false, false, true},
                         {-1, false, false, false, std::nullopt, std::nullopt}};
  for (const TCase& C : Cases) {
    const TDeliveriesOptionState S = DeliveriesMappingOptionState(C.Option);
    EXPECT_EQ(S.FileEnabled, C.File) << C.Option;
    EXPECT_EQ(S.OptimizeEnabled, C.Optimize) << C.Option;
    EXPECT_EQ(S.RetainRoutesEnabled, C.Retain) << C.Option;
    EXPECT_EQ(DeliveriesOKEnabled(C.Option, false), C.OKEmpty) << C.Option;
    EXPECT_EQ(DeliveriesOKEnabled(C.Option, true), C.OKNamed) << C.Option;
  }
  std::string Allowing;
  // Collects the digits of the labels that allow optimising. The loop runs to 9 to cover a label
  // that is not among the allowed ones at the upper end.
  for (int Label = 0; Label <= 9; ++Label)
    if (DeliveriesLabelAllowsOptimize(Label)) Allowing += std::to_string(Label);
  EXPECT_EQ(Allowing, "2678");

  TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  EXPECT_EQ(ReadDeliveriesMappingSettings(Ini).Action, 0);
  // Text that is not a number reads as option 0, the same as no entry at all.
  Ini.WriteString(MappingOptionsForDeliveriesSection, "Action", "Google");
  EXPECT_EQ(ReadDeliveriesMappingSettings(Ini).Action, 0);
  // Both values have to survive the round trip, including the backslash in the path.
  WriteDeliveriesMappingSettings(Ini, {3, "C:\\routes.txt"});
  const TDeliveriesMappingSettings S = ReadDeliveriesMappingSettings(Ini);
  EXPECT_EQ(S.Action, 3);
  EXPECT_EQ(S.FileName, "C:\\routes.txt");
}

}  // namespace
}  // namespace bv
