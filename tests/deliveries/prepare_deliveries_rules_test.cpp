// The daily preparation's selection against the real engine: which clients are due on a date,
// on which route, stop and address, and the values of their rows. The fixture's date is Monday
// 12/14/2026 (the second Monday of the month).
#include "deliveries/prepare_deliveries_rules.h"

#include <gtest/gtest.h>

#include <QFile>

#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/notice_progress.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// Date arithmetic below is in whole days from this Monday, so D + 1 is a Tuesday and D - 1 a
// Sunday. Moving the fixture's date would change which weekday columns, weekday overrides and
// monthly frequencies apply.
const cairn::TDateTime D = FixtureToday;

// Each test writes its own clients, requests and settings as SQL, runs the preparation through
// Prepare and compares the work table's rows as text, the fields of a row joined by '|'. Expected
// lists are compared in order, so they also fix the sequence in which rows are added.
class PrepareDeliveries : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // The base fixture's clients and diets are removed so that a test's expected rows come only
    // from the clients it adds itself.
    Run("delete from Clients");
    Run("delete from Diets");
    // The IDs run from 1 without a gap because a diet's ID gives its bit in a client's DIET_RESTR:
    // 1 is LS, 2 is DB and 4 is RN.
    for (const auto& [ID, Code] : {std::pair{1, "LS"}, {2, "DB"}, {3, "RN"}})
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(ID) +
          ", 'Diet " + Code + "', '" + Code + "')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R1', 'North', 1)");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R7', 'Lakes', 1)");
    Rules = std::make_unique<TPrepareDeliveriesRules>(Module());
    // The codes are read from the Diets rows inserted above, so this has to come after them. A
    // test that changes Diets later needs a new rules object or another load.
    Rules->LoadDietCodes();
  }
  void TearDown() override {
    // The rules were built on the base fixture's module, so they are released before the base
    // tears down. A test may already have emptied the pointer; resetting it again does nothing.
    Rules.reset();
    TDeliveriesTest::TearDown();
  }
  // An ongoing client due every Monday on R1 stop 12 from ten days ago, then changed by Set.
  void Ongoing(int Person, const std::string& Set = "") {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, "
        "STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, ADDRESS1, CITY, STATE, "
        "ZIP) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', 'Ann" +
        std::to_string(Person) + "', 'Lee', 1, 'O', 'A', " + Date(D - 10) +
        ", true, 'R1', 12, 'A', '1 Main St', 'Elm', 'OH', '44000')");
    // Set is a raw SQL assignment list applied after the insert, so a test names only what differs
    // from a client who is due. "MONDAY = false", for instance, leaves the route, the dates and
    // the frequency as they were.
    if (!Set.empty())
      Run("update Clients set " + Set + " where PERSON_ID = " + std::to_string(Person));
  }
  void Config(const std::string& Set) { Run("update Config set " + Set); }
  void Suspend(int Person, cairn::TDateTime Stop, cairn::TDateTime Resume) {
    Run("insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', " + Date(Stop) + ", " +
        Date(Resume) + ")");
  }
  // Values must follow the order of Columns. The person is put in front of both lists, so neither
  // may name it, and text values bring their own quotes.
  void Override(int Person, const std::string& Columns, const std::string& Values) {
    Run("insert into Address_Overrides (Person_ID, " + Columns + ") values (" +
        std::to_string(Person) + ", " + Values + ")");
  }
  // The prepared rows in the order they were added.
  Rows Prepared(const std::string& Fields = "Person_ID, Delivery_Type") {
    // The order-by column must be selected: it is cut off again.
    Rows Listed = Column("select Record_ID, " + Fields + " from \"" +
                         Rules->MemTableDeliveriesSQLName() + "\" order by Record_ID");
    // Cuts the leading Record_ID and its separator: "7|1|OD" becomes "1|OD". With a single field
    // asked for, "7|1" becomes "1".
    for (std::string& Row : Listed) Row.erase(0, Row.find('|') + 1);
    return Listed;
  }
  // Opens the work tables and prepares on every call, so a test can change settings or data
  // between two calls and compare the results. Use Prepared instead to read more fields of the run
  // just made.
  Rows Prepare(const std::string& Fields = "Person_ID, Delivery_Type",
               TDeliveryKindChoice Kind = dkAllDeliveryTypes) {
    Rules->Open();
    Rules->Prepare(D, Kind);
    return Prepared(Fields);
  }
  std::unique_ptr<TPrepareDeliveriesRules> Rules;
};

TEST(PrepareDeliveriesTexts, KindsNamesAndTheWorkTable) {
  // Both the single letter and the full caption are accepted. E and S fall together as the
  // date-specific kind, and matching is exact: a lower-case letter, an unknown one or an empty
  // text chooses no kind.
  const std::pair<const char*, TDeliveryKindChoice> Kinds[] = {
      {"A", dkAllDeliveryTypes},
      {"All Delivery Types", dkAllDeliveryTypes},
      {"O", dkOngoingOnly},
      {"Ongoing Only", dkOngoingOnly},
      {"E", dkDateSpecificOnly},
      {"S", dkDateSpecificOnly},
      {"Both Episodic and Scheduled", dkDateSpecificOnly},
      {"X", dkNone},
      {"a", dkNone},
      {"", dkNone}};
  for (const auto& [Text, Kind] : Kinds) EXPECT_EQ(DeliveryKindOfLetter(Text), Kind) << Text;
  // One millisecond apart, and the user name reduced to what a table name may hold.
  const cairn::TDateTime Moment = cairn::EncodeDate(2026, 12, 14) + 0.5;
  EXPECT_EQ(SpecialLabelsTableName("ann.lee-2", Moment), "annlee2SpecLabels63932846400000");
  // A day counts as 1.0, so 1.0 / 86400000 is one millisecond and moves only the last digit of the
  // name, from 0 to 1. The apostrophe is dropped from the user name just as the dot and hyphen
  // were.
  EXPECT_EQ(SpecialLabelsTableName("o'brien", Moment + 1.0 / 86400000),
            "obrienSpecLabels63932846400001");
  // Quote, semicolon and space all go, leaving "xdrop". Only the first 15 characters are compared:
  // 5 of the user and 10 of "SpecLabels", without the digits of the moment.
  EXPECT_EQ(SpecialLabelsTableName("x\"; drop", Moment).substr(0, 15), "xdropSpecLabels");
}

TEST_F(PrepareDeliveries, OpeningMakesTheWorkTablesAndCleaningUpDropsThem) {
  // The setting changes after the rules were built in SetUp, so the proposed date must follow the
  // Config of now and not a value kept from construction.
  Config("ADVANCE_PREP_DAYS = 2");
  EXPECT_EQ(Rules->ProposedDate(), D + 2) << "Monday proposes Wednesday";
  EXPECT_EQ(Rules->aDietCodes, (Rows{"LS", "DB", "RN"}));
  // Set before Open, which takes the user's part of the label table's name from it.
  Module().cUserName = "ann.lee";
  Rules->Open();
  cairn::TCairnTable& Mem = Rules->MemTableDeliveries();
  ASSERT_TRUE(Mem.Active());
  EXPECT_EQ(Mem.IndexName(), "RouteStopClient");
  Rows Fields;
  for (int I = 0; I < Mem.FieldCount(); ++I) Fields.push_back(Mem.Fields()[I]->FieldName());
  // Names and order are both compared, so a field added to, moved in or dropped from the work
  // table has to be changed here as well.
  EXPECT_EQ(Fields, (Rows{"Delivery_Date",
                          "Record_ID",
                          "Deliv_ID",
                          "Route_ID",
                          "Stop",
                          "Person_ID",
                          "Client_ID",
                          "Delivery_Type",
                          "Household_Name",
                          "Svcs_Used",
                          "Services_Used_Named",
                          "Cuisine_ID",
                          "Diet_Restr",
                          "Diet_Restrictions_Named",
                          "Cold_Bag_ID",
                          "Full_Name",
                          "First_Name",
                          "Last_Name",
                          "Pushpin_Name",
                          "Congregate",
                          "Address1",
                          "City",
                          "State",
                          "ZIP",
                          "AddressOverrideID",
                          "Address_Override",
                          "Address_Overridden",
                          "Latitude",
                          "Longitude",
                          "Cross_Street",
                          "Household_ID",
                          "Phone",
                          "Phone_Desc",
                          "New_Stop",
                          "Number_Meals",
                          "Number_Labels",
                          "Exclude_From_Routing"}));
  // Every index has to be selectable on the open table. An index's name need not be a field's:
  // Services_Used sorts the table, while its fields are Svcs_Used and Services_Used_Named.
  for (const char* Index :
       {"RouteStopClient", "Last_Name", "Diet_Restrictions_Named", "Services_Used", "City",
        "Client_ID", "Delivery_Type", "Household_Name"})
    EXPECT_NO_THROW(Mem.SetIndexName(Index)) << Index;
  cairn::TCairnTable& Labels = Rules->TableSpecialLabels();
  // Only the start is compared because the rest of the name depends on the moment the table was
  // opened.
  EXPECT_TRUE(Labels.TableName().starts_with("annleeSpecLabels")) << Labels.TableName();
  // The workstation's own, in memory: nothing to create or drop among the agency's tables.
  EXPECT_EQ(Labels.DatabaseName(), "Memory");
  EXPECT_TRUE(Labels.Exists());
  EXPECT_FALSE(
      QFile::exists(QString::fromStdString(DataDirectory + "/" + Labels.TableName() + ".dat")));
  // A second window of the same user at the same moment gets tables of its own.
  TPrepareDeliveriesRules Second(Module());
  // The user name is the same and the two openings may fall within one millisecond, so user and
  // moment alone cannot keep the tables apart.
  Second.Open();
  EXPECT_NE(Second.TableSpecialLabels().TableName(), Labels.TableName());
  EXPECT_NE(Second.MemTableDeliveriesSQLName(), Rules->MemTableDeliveriesSQLName());
  Second.CleanUp();
  EXPECT_TRUE(Mem.Active()) << "closing one window leaves the other's tables";

  Ongoing(1);
  Rules->Prepare(D, dkAllDeliveryTypes);
  Rules->Query("QueryGeneric").SetSQLText("select * from Clients");
  Rules->Query("QueryGeneric").Open();  // left open: closed and logged by the clean-up
  // Capture starts just before the clean-up and its lines are taken before it is switched off. The
  // list must hold exactly one line, so a query that Prepare itself left open and the clean-up
  // reported would fail the test too.
  SetLogCapture(true);
  Rules->CleanUp();
  const Rows Logged = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_EQ(Logged, Rows{"TPrepareDeliveriesRules.FormCleanUp: Query QueryGeneric open!"});
  // The references taken earlier are still used here: the clean-up drops the tables but keeps the
  // table and query objects, which then answer that they do not exist, are not active or are not
  // prepared.
  EXPECT_FALSE(Mem.Exists());
  EXPECT_FALSE(Rules->MemTableRoutes().Exists());
  EXPECT_FALSE(Labels.Exists());
  EXPECT_FALSE(Rules->Query("QueryGeneric").Active());
  EXPECT_FALSE(Rules->Query("QueryAppendMemData").Prepared());
  EXPECT_FALSE(Rules->Query("QueryOngoingDeliveries").Prepared());
}

TEST_F(PrepareDeliveries, OngoingClientsAreDueByEveryRuleOfTheSchedule) {
  // One client per row: Set is the single change made to a client who is otherwise due, and Due
  // says whether that client is still listed.
  struct TCase {
    std::string Set;
    bool Due;
  };
  // The edges matter most. A start date on the day itself counts and one a day later does not; a
  // stop date on the day itself already ends the deliveries, while one a day later does not. A
  // missing frequency is treated as due, and '2' is due where '3' is not because D is the second
  // Monday of its month.
  const std::vector<TCase> Table = {
      {"", true},
      {"STATUS = 'I'", false},
      {"DELIVERY_TYPE = 'E'", false},
      {"CLIENT_ID = null", false},
      {"START_DTE = " + Date(D), true},
      {"START_DTE = " + Date(D + 1), false},
      {"STOP_DTE = " + Date(D), false},
      {"STOP_DTE = " + Date(D + 1), true},
      {"SVCS_USED = 0", false},
      {"MONDAY = false", false},
      {"ONGOING_FREQUENCY = null", true},
      {"ONGOING_FREQUENCY = '2'", true},
      {"ONGOING_FREQUENCY = '3'", false},
      {"ONGOING_FREQUENCY = 'O'", ShouldOngoingDeliveryOccur("O", D)},
      {"ONGOING_FREQUENCY = 'E'", ShouldOngoingDeliveryOccur("E", D)},
  };
  // The last two rows take their expectation from the same function the schedule rule is named
  // for. Requiring different answers makes sure one of them expects a delivery and the other none.
  ASSERT_NE(ShouldOngoingDeliveryOccur("O", D), ShouldOngoingDeliveryOccur("E", D));
  Rows Expected;
  for (size_t I = 0; I < Table.size(); ++I) {
    // Persons are numbered from 1 by their place in the table, so a failure's number leads back to
    // its row: person 6 is the start date of D + 1. The suspension cases start at 50 to stay clear
    // of them.
    const int Person = int(I) + 1;
    Ongoing(Person, Table[I].Set);
    if (Table[I].Due) Expected.push_back(std::to_string(Person) + "|OD");
  }
  // Suspensions: from Stop_Dt (inclusive) to Resume_Dt (exclusive).
  Ongoing(50);
  // Suspended from today, so not due. The next client resumes today and the one after is suspended
  // only from tomorrow; both are due.
  Suspend(50, D, D + 3);
  Ongoing(51);
  Suspend(51, D - 5, D);
  Expected.push_back("51|OD");
  Ongoing(52);
  Suspend(52, D + 1, D + 5);
  Expected.push_back("52|OD");
  EXPECT_EQ(Prepare(), Expected);
  EXPECT_EQ(Rules->DOW, "MON");
  EXPECT_EQ(Rules->LongDOW, "MONDAY");
  EXPECT_EQ(Prepare(), Expected) << "a second preparation gives the same rows";
  EXPECT_EQ(Prepare("Person_ID", dkDateSpecificOnly), Rows{})
      << "the date-specific kind has no ongoing rows";
  EXPECT_EQ(Prepare("Person_ID", dkNone), Rows{}) << "no kind chosen adds nothing";
}

TEST_F(PrepareDeliveries, RequestsAddTheirOwnRowsAfterTheOngoingOnes) {
  // Delivery_Type in the result joins the schedule letter to the type letter: "S" with "D" gives
  // SD, "E" with "W" gives EW, and an ongoing row reads OD.
  Ongoing(1);                         // ongoing, with a scheduled extra the same day
  Ongoing(2, "DELIVERY_TYPE = 'E'");  // an episodic client
  Ongoing(3, "DELIVERY_TYPE = 'E', STATUS = 'I'");
  Ongoing(4);  // suspended: its scheduled extra depends on the setting
  Suspend(4, D - 1, D + 1);
  Ongoing(5, "DELIVERY_TYPE = 'E'");  // suspended, but episodic requests ignore suspensions
  Suspend(5, D - 1, D + 1);
  Request(1, D, "S", "D", "", 1, "'R7'");
  Request(2, D, "E", "W", "Y", 1, "'R7'");  // fulfilled already: prepared again
  Request(3, D, "E", "D", "");              // a stopped client's request
  Request(4, D, "S", "D", "");
  Request(5, D, "E", "D", "");
  Request(2, D, "S", "D", "");      // a scheduled extra of an episodic client
  Request(2, D + 1, "E", "D", "");  // another date
  // The order is ongoing, then episodic, then scheduled, by person within each. Client 3 is
  // missing as inactive, client 2's scheduled extra because that client is not ongoing, and the
  // request for D + 1 because of its date.
  EXPECT_EQ(Prepare(), (Rows{"1|OD", "2|EW", "5|ED", "1|SD", "4|SD"}));
  // Six lines is the query's text at rest. A run may add a suspension line but has to take it out
  // again, or the text would grow with each preparation and keep filtering after the setting is
  // turned off.
  EXPECT_EQ(Rules->Query("QueryEpisodicDeliveries").SQL().Count(), 6);
  Config("SUSPEND_SCHEDULED_DELIVERIES = true");
  // Only 4|SD disappears. Client 5 is suspended over the same days, but its request is episodic,
  // and the setting concerns scheduled ones.
  EXPECT_EQ(Prepare(), (Rows{"1|OD", "2|EW", "5|ED", "1|SD"}));
  EXPECT_EQ(Rules->Query("QueryEpisodicDeliveries").SQL().Count(), 6)
      << "the suspension line goes again";
  EXPECT_EQ(Prepare("Person_ID, Delivery_Type", dkOngoingOnly), (Rows{"1|OD"}));
  EXPECT_EQ(Prepare("Person_ID, Delivery_Type", dkDateSpecificOnly),
            (Rows{"2|EW", "5|ED", "1|SD"}));
  // A request keeps its own route and stop, and its row carries the request's Record_ID.
  const auto RequestID = [&](int Person, const char* Schedule) {
    return Column(
        "select Record_ID from EpisodicDeliveries where Person_ID = " + std::to_string(Person) +
        " and Schedule_Type = '" + Schedule + "' and Deliv_Date = " + Date(D))[0];
  };
  // Deliv_ID is 0 for an ongoing row, which has no request behind it. Client 1 shows both sources:
  // R1 stop 12 from the client, and R7 from the request, whose empty stop reads 0 and is not
  // filled from the client's 12.
  EXPECT_EQ(Prepare("Person_ID, Route_ID, Stop, Deliv_ID"),
            (Rows{"1|R1|12|0", "2|R7|0|" + RequestID(2, "E"), "5|R2|0|" + RequestID(5, "E"),
                  "1|R7|0|" + RequestID(1, "S")}));
}

TEST_F(PrepareDeliveries, RouteAndStopComeAsAPair) {
  // The route decides which pair is used, and the two are never mixed. Without MON_RTE the stop 5
  // is ignored and 12 is taken; with MON_RTE an empty MON_STOP gives 0 and does not fall back to
  // 12.
  Ongoing(1, "MON_RTE = null, MON_STOP = 5");     // no weekday route: the default pair
  Ongoing(2, "MON_RTE = 'R7', MON_STOP = 3.5");   // the weekday pair
  Ongoing(3, "MON_RTE = 'R7', MON_STOP = null");  // the weekday route with its empty stop
  Ongoing(4, "TUE_RTE = 'R9', TUE_STOP = 1");     // another day's route counts not
  EXPECT_EQ(Prepare("Person_ID, Route_ID, Stop"),
            (Rows{"1|R1|12", "2|R7|3.5", "3|R7|0", "4|R1|12"}));
}

TEST_F(PrepareDeliveries, OneAddressOverrideAppliesDBeforeOBeforeT) {
  const std::string Columns =
      "Override_Type, Deliv_Date, Effective_Date, Expire_Date, DOW, Address1, City, State, ZIP, "
      "Route, Stop, "
      "Latitude, Longitude";
  Ongoing(1, "CROSS_STREET = 'Oak', LATITUDE = 41.5, LONGITUDE = -81.5");
  // Both overrides of client 1 cover the day, so only the order of the types can decide between
  // them. The own coordinates and cross street set above are there to show that an override leaves
  // none of them behind.
  Override(
      1, Columns,
      "'T', null, " + Date(D - 3) + ", null, null, 'Range St', 'Ash', 'OH', '1', 'R7', 4, 40.1, 0");
  Override(1, Columns,
           "'D', " + Date(D) + ", null, null, null, 'Day St', 'Fir', 'PA', '2', 'R9', null, 0, 0");
  Ongoing(2);
  // Client 2 has a range override and a Monday override on the same day; the weekday one must win
  // although it was inserted second.
  Override(2, Columns,
           "'T', null, " + Date(D - 3) + ", " + Date(D) +
               ", null, 'Range St', 'Ash', 'OH', '1', 'R7', 4, 1, 2");
  Override(
      2, Columns,
      "'O', null, " + Date(D - 3) + ", null, 'MON', 'Week St', 'Yew', 'NY', '3', 'R1', 6, 3, 4");
  Ongoing(3);
  // A weekday override needs an effective date; the range one applies instead.
  Override(3, Columns, "'O', null, null, null, 'MON', 'Week St', 'Yew', 'NY', '3', 'R1', 6, 3, 4");
  Override(3, Columns,
           "'T', null, " + Date(D - 3) + ", " + Date(D + 3) +
               ", null, 'Range St', 'Ash', 'OH', '1', 'R7', 4, 1, 2");
  Ongoing(4);  // expired and other-day overrides: the client's own address
  Override(4, Columns,
           "'T', null, " + Date(D - 9) + ", " + Date(D - 1) +
               ", null, 'Old St', 'Ash', 'OH', '1', 'R7', 4, 1, 2");
  Override(
      4, Columns,
      "'O', null, " + Date(D - 9) + ", null, 'TUE', 'Tue St', 'Ash', 'OH', '1', 'R7', 4, 1, 2");
  Override(
      4, Columns,
      "'D', " + Date(D + 1) + ", null, null, null, 'Next St', 'Ash', 'OH', '1', 'R7', 4, 1, 2");
  const std::string Fields =
      "Person_ID, Address1, City, State, ZIP, Route_ID, Stop, Latitude, Longitude, Cross_Street, "
      "Address_Overridden";
  EXPECT_EQ(Prepare(Fields), (Rows{"1|1 Main St|Elm|OH|44000|R1|12|41.5|-81.5|Oak|False",
                                   "2|1 Main St|Elm|OH|44000|R1|12||||False",
                                   "3|1 Main St|Elm|OH|44000|R1|12||||False",
                                   "4|1 Main St|Elm|OH|44000|R1|12||||False"}))
      << "alternate addresses are off";
  // The same clients and overrides are prepared again by the same rules object, so the difference
  // between the two results comes from this setting alone.
  Config("ENABLE_ALTERNATE_ADDRESSES = true");
  // An override replaces the address as a whole. Client 1 takes Day St with stop 0, neither the
  // range override's 4 nor its own 12; the 0, 0 coordinates come out empty instead of 41.5 and
  // -81.5, and Oak is gone.
  EXPECT_EQ(
      Prepare(Fields),
      (Rows{"1|Day St|Fir|PA|2|R9|0||||True", "2|Week St|Yew|NY|3|R1|6|3|4||True",
            "3|Range St|Ash|OH|1|R7|4|1|2||True", "4|1 Main St|Elm|OH|44000|R1|12||||False"}));
  const Rows IDs =
      Column("select Record_ID from Address_Overrides where Person_ID = 1 and Override_Type = 'D'");
  // Reads the table left by the last Prepare without running it again. Rows are in client order,
  // so 0 is client 1 with its day override and 3 is client 4, for whom no override applied.
  EXPECT_EQ(Prepared("AddressOverrideID")[0], IDs[0]);
  EXPECT_EQ(Prepared("AddressOverrideID")[3], "0");
}

TEST_F(PrepareDeliveries, RowsCarryNamesServiceHouseholdAndDiets) {
  Run("insert into Households (Household_ID, Household_Name) values (70, 'The Lees')");
  // The odd spacing and lower case are deliberate. Full_Name trims the first name and skips the
  // empty middle name without doubling the space, First_Name is upper-cased but keeps its leading
  // spaces, and Pushpin_Name adds the last name's initial in its own case: "ANN l".
  Ongoing(1,
          "FIRST_NAME = '  Ann  ', MID_NAME = '', LAST_NAME = 'lee', ORG_CLIENT = 'Y', "
          "HOUSEHOLD_ID = 70, "
          "DIET_RESTR = 5, CUISINE_ID = 3, COLD_BAG_ID = 2");
  // Unknown or empty values must not stop the run: service 9 is listed as Unknown, household 0
  // leaves both household fields empty, and diet 8 is a bit beyond the three diets, so it names
  // nothing.
  Ongoing(2, "MID_NAME = 'B', SVCS_USED = 9, DIET_RESTR = 8, HOUSEHOLD_ID = 0");
  // 9 is 8 + 1: the bit without a diet is skipped and LS remains. The value -1 for the next client
  // has all its bits set, yet names no diet at all.
  Ongoing(3, "DIET_RESTR = 9, ORG_CLIENT = 'N'");
  Ongoing(4, "DIET_RESTR = -1");
  EXPECT_EQ(
      Prepare("Person_ID, Full_Name, First_Name, Last_Name, Pushpin_Name, Congregate, "
              "Services_Used_Named, "
              "Household_Name, Household_ID, Diet_Restr, Diet_Restrictions_Named, Cuisine_ID, "
              "Cold_Bag_ID, "
              "Delivery_Date, Deliv_ID"),
      (Rows{"1|Ann lee|  ANN|LEE|ANN l|True|Home Meals|The Lees|70|5|LS / RN|3|2|12/14/2026|0",
            "2|Ann2 B Lee|ANN2|LEE|ANN2 L|False|Unknown|||8||||12/14/2026|0",
            "3|Ann3 Lee|ANN3|LEE|ANN3 L|False|Home Meals|||9|LS|||12/14/2026|0",
            "4|Ann4 Lee|ANN4|LEE|ANN4 L|False|Home Meals|||-1||||12/14/2026|0"}));
  EXPECT_EQ(Rules->ConvertDietCode(0), "");
  EXPECT_EQ(Rules->ConvertDietCode(-1), "");
  // 6 is 2 + 4, the bits of DB and RN, named in the order of their IDs.
  EXPECT_EQ(Rules->ConvertDietCode(6), "DB / RN");
  EXPECT_EQ(Rules->ConvertDietCode(8 | 16), "")
      << "bits at or above the number of diets are ignored";
}

TEST_F(PrepareDeliveries, TheRoutesTableIsBuiltAgainOnEveryRun) {
  Ongoing(1);
  Prepare();
  EXPECT_EQ(Column("select Route_ID, Route_Desc, Dist_Center_ID, WWRM_Vehicle_ID from \"" +
                   Rules->MemTableRoutesSQLName() + "\" order by Route_ID"),
            (Rows{"R1|North|1|", "R7|Lakes|1|"}));
  // One route is added and one removed between the runs, so a table that was only appended to
  // would still show R7, and one that was kept would lack R3.
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R3', 'Hills', 2)");
  Run("delete from Routes where ROUTE_ID = 'R7'");
  Prepare();
  EXPECT_EQ(
      Column("select Route_ID from \"" + Rules->MemTableRoutesSQLName() + "\" order by Route_ID"),
      (Rows{"R1", "R3"}));
  // The count is checked besides the names, so that rows of the first run cannot linger in the
  // table.
  EXPECT_EQ(Rules->MemTableRoutes().RecordCount(), 2);
}

TEST_F(PrepareDeliveries, BadInputStopsOrWarnsAndKeepsTheRowsBefore) {
  // A client without a route for the day is named, and still listed to get one in the grid.
  Ongoing(1, "DEF_RTE = null");
  // The unreadable frequency sits between two good clients: client 1 is already listed when the
  // run fails, and client 3 must not be reached.
  Ongoing(2, "ONGOING_FREQUENCY = 'X'");
  Ongoing(3);
  // The expected message is registered before the run that raises it. It names client 1, whose row
  // is added with an empty route all the same.
  Prompt.Expect(pkError, "Ann1 Lee" + std::string(MissingRouteText));
  Rules->Open();
  try {
    Rules->Prepare(D, dkAllDeliveryTypes);
    FAIL() << "an unreadable frequency went through";
  } catch (const cairn::EConvertError&) {
  }
  EXPECT_EQ(Prepared("Person_ID, Route_ID"), (Rows{"1|"})) << "the rows before the failure stay";
  // The query's text is back at its six lines even though the run ended in an exception, so the
  // next preparation starts from the same text.
  EXPECT_EQ(Rules->Query("QueryEpisodicDeliveries").SQL().Count(), 6);
  // A diet outside 1 to the number of diets stops reading the codes; those read stay.
  Run("update Diets set DIET_ID = 7 where DIET_ID = 3");
  // A fresh object reads the changed Diets. The list has already been sized to the three diets
  // when ID 7 is refused, so it keeps its length and the codes stored before the failure.
  TPrepareDeliveriesRules Other(Module());
  EXPECT_THROW(Other.LoadDietCodes(), ERangeError);
  EXPECT_EQ(Other.aDietCodes.size(), 3u);
  EXPECT_EQ(Other.aDietCodes[0], "LS");
}

TEST_F(PrepareDeliveries, ACancelledRunKeepsItsRowsAsAFailedOne) {
  for (int P = 1; P <= 5; ++P) Ongoing(P);
  CloseDataModule();
  Rules.reset();
  TDataModuleHooks Hooks;
  std::vector<std::string> Shown;
  Hooks.BeginProgress = [&](const std::string& Title, int64_t Total, bool CanCancel) {
    Shown.push_back(Title + "|" + std::to_string(Total) + "|" + (CanCancel ? "cancel" : ""));
  };
  // Answering false asks the run to stop. That happens at the third of five clients, after its row
  // was added, which is why three records remain below.
  Hooks.StepProgress = [&](int64_t Done, int64_t Total, const std::string&) {
    Shown.push_back(std::to_string(Done) + "/" + std::to_string(Total));
    return Done < 3;
  };
  Hooks.EndProgress = [&] { Shown.push_back("end"); };
  OpenDataModule(Hooks);
  TPrepareDeliveriesRules Cancelled(*FDataModule);
  Cancelled.LoadDietCodes();
  Cancelled.Open();
  EXPECT_THROW(Cancelled.Prepare(D, dkOngoingOnly), EProgressCancelled);
  // The total is 0 when the progress begins and 5 from the first step on. The closing "end" has to
  // come even though the run leaves by an exception.
  EXPECT_EQ(Shown,
            (Rows{"Preparing deliveries for MONDAY...|0|cancel", "1/5", "2/5", "3/5", "end"}));
  EXPECT_EQ(Cancelled.MemTableDeliveries().RecordCount(), 3);
  EXPECT_EQ(Cancelled.Query("QueryEpisodicDeliveries").SQL().Count(), 6);
}

TEST_F(PrepareDeliveries, RowErrorsAnswerByTheirCode) {
  Rules->Open();
  cairn::TCairnTable& Mem = Rules->MemTableDeliveries();
  const auto Engine = [](uint16_t Code) {
    return cairn::ECairnEngineError(Code, cairn::TCairnLastError{}, "lock text");
  };
  // Posting chooses the handler, TablePostError or TableEditError. Kind and Text describe the
  // prompt that must appear, Answer is what the user replies, and Action is what the table is then
  // told to do.
  struct TCase {
    uint16_t Code;  // 0: not an engine error
    bool Posting;
    TPromptKind Kind;
    std::string Text;
    TPromptAnswer Answer;
    cairn::TDataAction Action;
  };
  // A locked record or table asks: yes tries again, no gives up. A record changed meanwhile is
  // only announced and tried again, and other errors are shown and abort. Code 9729 differs by
  // handler: posting shows the engine's message alone, editing puts UnableToEditText before it.
  const TCase Cases[] = {
      {10258, true, pkWarning, std::string(RecordLockedRetryText), paYes, cairn::daRetry},
      {10258, false, pkWarning, std::string(RecordLockedRetryText), paNo, cairn::daAbort},
      {10241, true, pkWarning, std::string(TableLockedRetryText), paYes, cairn::daRetry},
      {10241, false, pkWarning, std::string(TableLockedRetryText), paNo, cairn::daAbort},
      {8708, true, pkWarning, std::string(RecordChangedRefreshText), paOK, cairn::daRetry},
      {8708, false, pkWarning, std::string(RecordChangedRefreshText), paOK, cairn::daRetry},
      {9729, true, pkError, "", paOK, cairn::daAbort},
      {9729, false, pkError, std::string(UnableToEditText), paOK, cairn::daAbort},
      {0, true, pkError, "plain failure", paOK, cairn::daAbort},
      {0, false, pkError, "plain failure", paOK, cairn::daAbort},
  };
  for (const TCase& C : Cases) {
    // Starts at a value that no case expects, so a handler that leaves the action untouched fails
    // the check.
    cairn::TDataAction Action = cairn::daFail;
    if (C.Code) {
      cairn::ECairnEngineError E = Engine(C.Code);
      Prompt.Expect(C.Kind, C.Code == 9729 ? C.Text + E.what() : C.Text, C.Answer);
      if (C.Posting)
        Rules->TablePostError(Mem, E, Action);
      else
        Rules->TableEditError(Mem, E, Action);
    } else {
      // A database error that is not the engine's own has no code to look up, so both handlers
      // show its message as it is and abort.
      cairn::EDatabaseError E("plain failure");
      Prompt.Expect(C.Kind, C.Text, C.Answer);
      if (C.Posting)
        Rules->TablePostError(Mem, E, Action);
      else
        Rules->TableEditError(Mem, E, Action);
    }
    EXPECT_EQ(Action, C.Action) << C.Code << " " << C.Posting;
  }
}

}  // namespace
}  // namespace bv
