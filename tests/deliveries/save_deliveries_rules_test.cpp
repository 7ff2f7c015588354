// The save of a prepared day against the real engine: what replaces the date's earlier save,
// the delivery numbers, funding, carried-over status, items and counts, special meals, the
// stored statement, History, and the failures that roll all of it back. The fixture's date is
// Monday 12/14/2026; no maps key is kept, so every save first warns that nothing is geocoded.
#include "deliveries/save_deliveries_rules.h"

#include <gtest/gtest.h>

#include "app/notice_progress.h"
#include "deliveries/crediting_rules.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "schedules/custom_items_rules.h"
#include "schedules/special_meals_rules.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

const cairn::TDateTime SaveDay = FixtureToday;

class SaveDeliveries : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDataModuleHooks Hooks;
    Hooks.StepProgress = [this](int64_t Done, int64_t, const std::string& Step) {
      Steps.push_back(Step);
      return CancelAtStep == 0 || Done < CancelAtStep;
    };
    Hooks.ShowNotice = [this](const std::string& Title) { Notices.push_back(Title); };
    Hooks.HideNotice = [this] { Notices.push_back("(hidden)"); };
    OpenDataModule(Hooks);
    TDeliveriesTest::SetUp();
    Run("delete from Clients");
    for (const auto& [ID, Code] : {std::pair{1, "LS"}, {2, "DB"}, {3, "RN"}, {4, "GF"}})
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(ID) +
          ", 'Diet " + Code + "', '" + Code + "')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
    Rules = std::make_unique<TPrepareDeliveriesRules>(Module());
    Rules->LoadDietCodes();
    Rules->Open();
    Save = std::make_unique<TSaveDeliveriesRules>(*Rules);
    Save->ShowTransactionPane = [this](std::string_view Text) { Panes.emplace_back(Text); };
  }
  void TearDown() override {
    Save.reset();
    Rules.reset();
    TDeliveriesTest::TearDown();
  }
  // An ongoing client due every Monday, then changed by Set.
  void Ongoing(int Person, const char* Route, double Stop, const std::string& Set = "") {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, TUESDAY, DEF_RTE, DEF_STOP, "
        "ONGOING_FREQUENCY, ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', 'Ann" +
        std::to_string(Person) + "', 'Lee', 1, 'O', 'A', " + Date(SaveDay - 10) +
        ", true, true, '" + Route + "', " + std::to_string(Stop) +
        ", 'A', '1 Main St', 'Elm', 'OH', '44000', 41.5, -81.5)");
    if (!Set.empty())
      Run("update Clients set " + Set + " where PERSON_ID = " + std::to_string(Person));
  }
  // An item list row: person 0 for the service's defaults, DelivID for a request's list.
  void Item(int Person, int Service, int Item, int Quantity, int Sort,
            const std::string& DelivID = "null", const char* Day = "MON") {
    Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, "
        "SORT_ORDER) values (" +
        std::to_string(Person) + ", " + DelivID + ", " + std::to_string(Service) + ", '" + Day +
        "', " + std::to_string(Item) + ", " + std::to_string(Quantity) + ", " +
        std::to_string(Sort) + ")");
  }
  int LastRequestID() {
    return std::stoi(Column("select max(Record_ID) from EpisodicDeliveries").at(0));
  }
  bool PrepareAndSave(cairn::TDateTime Day = SaveDay, const char* Kind = "All Delivery Types") {
    Rules->Prepare(Day, dkAllDeliveryTypes);
    Steps.clear();
    Prompt.Expect(pkWarning, NoMapsKeyText);
    return Save->Save(Day, Kind);
  }
  // In number order, a visit's rows in kind order (upper case first).
  Rows Deliveries(const std::string& Fields) {
    Rows Listed = Column("select Deliv_ID, Delivery_Type, " + Fields +
                         " from Deliveries order by Deliv_ID, Delivery_Type");
    for (std::string& Row : Listed) Row.erase(0, Row.find('|', Row.find('|') + 1) + 1);
    return Listed;
  }
  std::string Counter() { return Column("select Deliv_ID from IDNOS").at(0); }
  // Everything the save could change, to compare before and after a rollback.
  Rows Snapshot() {
    Rows All;
    for (const char* SQL :
         {"select Deliv_ID, Person_ID, Delivery_Type, Deliv_Dt from Deliveries order by Deliv_ID",
          "select Deliv_ID, Item_ID, Deliv_Dt from Delivered_Items order by Deliv_ID, Item_ID",
          "select Record_ID, Fulfilled from EpisodicDeliveries order by Record_ID",
          "select Deliv_ID, Deliv_Dt from Special_Diets order by Deliv_ID",
          "select Deliv_ID from Delivery_Directions", "select Deliv_ID from IDNOS",
          "select Event from History"})
      for (const std::string& Row : Column(SQL)) All.push_back(Row);
    return All;
  }
  // The earlier save of the date: one delivery of person 1 with its item, directions and diets.
  void EarlierSave() {
    Delivery(90, 1, SaveDay, "OD", 1, 3, "C");
    DeliveredItem(90, 1, SaveDay, 10, 1);
    Run("insert into Delivery_Directions (Deliv_ID, Deliv_Dt, Route_ID) values (90, " +
        Date(SaveDay) + ", 'R1')");
    Run("insert into Special_Diets (Deliv_ID, Person_ID, Deliv_Dt) values (90, 1, " +
        Date(SaveDay) + ")");
  }

  // Saves the day prepared, which must roll back: its warning after the one of no maps key.
  std::string RolledBackWarning() {
    Prompt.Expect(pkWarning, NoMapsKeyText);
    Prompt.SetOnAsk([&](const std::string& Asked) {
      if (Asked.rfind("warning: Unable to commit", 0) == 0)
        Prompt.Expect(pkWarning, Asked.substr(9));
    });
    EXPECT_FALSE(Save->Save(SaveDay, "All Delivery Types"));
    Prompt.SetOnAsk({});
    EXPECT_EQ(Prompt.Asked().size(), 2u);
    return Prompt.Asked().size() == 2 ? Prompt.Asked()[1] : std::string();
  }

  std::unique_ptr<TPrepareDeliveriesRules> Rules;
  std::unique_ptr<TSaveDeliveriesRules> Save;
  std::vector<std::string> Panes, Steps, Notices;
  int64_t CancelAtStep = 0;
};

TEST(SaveDeliveriesTexts, ItemListsInclusionAndHistory) {
  EXPECT_EQ(ItemIDList("12,15, 3,,x,7"), (std::set<int32_t>{3, 7, 12, 15}));
  EXPECT_TRUE(ItemIDList("").empty());
  // The code, the kind of delivery and the list it was confirmed in.
  const TConfirmedItems Confirmed{{1, 3}, {2, 3}};
  struct TCase {
    const char* Code;
    int32_t Item;
    bool Ongoing, DateSpecific;
  };
  for (const TCase& C :
       {TCase{"-", 9, true, true}, TCase{"O", 1, true, false}, TCase{"O", 9, false, false},
        TCase{"S", 2, false, true}, TCase{"S", 1, false, false}, TCase{"A", 3, true, true},
        TCase{"A", 1, true, false}, TCase{"X", 3, false, false},
        // A code left blank is "-": always delivered.
        TCase{"", 1, true, true}, TCase{" ", 9, true, true}}) {
    TItemRow Row;
    Row.ItemID = C.Item;
    Row.Confirmation = C.Code;
    EXPECT_EQ(ItemIncluded(Row, false, Confirmed), C.Ongoing) << C.Code << C.Item;
    EXPECT_EQ(ItemIncluded(Row, true, Confirmed), C.DateSpecific) << C.Code << C.Item;
  }
  TItemRow NoItem;
  NoItem.Confirmation = "-";
  EXPECT_FALSE(ItemIncluded(NoItem, false, Confirmed));
  EXPECT_EQ(SavedDayText(SaveDay, "Ongoing DOW Only", 1),
            "Saved 12/14/2026 Ongoing DOW Only, 1 name.");
  EXPECT_EQ(SavedDayText(SaveDay, "All Delivery Types", 0),
            "Saved 12/14/2026 All Delivery Types, 0 names.");
}

TEST_F(SaveDeliveries, ReplacesTheDatesEarlierSaveInOneTransaction) {
  EarlierSave();
  Delivery(80, 5, SaveDay - 1, "OD");
  DeliveredItem(80, 5, SaveDay - 1, 10, 1);
  // Items kept 12 months of 31 days: older ones go, whatever the date saved.
  Run("update Config set LINE_ITEM_RETENTION = 12");
  DeliveredItem(70, 5, SaveDay - 373, 10, 1);
  DeliveredItem(71, 5, SaveDay - 371, 10, 1);
  // Special diets a week before the date stay, older ones go; the date's own stay.
  Run("insert into Special_Diets (Deliv_ID, Person_ID, Deliv_Dt) values (81, 5, " +
      Date(SaveDay - 7) + ")");
  Run("insert into Special_Diets (Deliv_ID, Person_ID, Deliv_Dt) values (82, 5, " +
      Date(SaveDay - 8) + ")");
  // A fulfilled request of the date whose client is not saved again, and one of another date.
  Request(8, SaveDay, "E", "D", "Y");
  Run("update Clients set STATUS = 'I' where PERSON_ID = 8");
  Request(8, SaveDay + 1, "E", "D", "Y");
  Run("delete from Clients where PERSON_ID = 7");
  Ongoing(1, "R2", 1);
  Ongoing(2, "R1", 3.123456, "DIET_RESTR = 5, CUISINE_ID = 4, COLD_BAG_ID = 6");
  Ongoing(3, "R1", 2);

  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Deliveries("Deliv_ID, Route_ID, Stop, Person_ID, Client_ID, Delivery_Type, DOW"),
            (Rows{"80|||5|C-5|OD|MON", "91|R1|2|3|C-3|OD|MON", "92|R1|3.1235|2|C-2|OD|MON",
                  "93|R2|1|1|C-1|OD|MON"}))
      << "by route, stop and client; numbers after the highest saved; stop to four decimals";
  EXPECT_EQ(Column("select Svcs_Used, Cuisine_ID, Diet_Restr, Diet_Descr, Cold_Bag_ID, "
                   "Address_OverRidden, ZIP, Deliv_Dt, Label_Created from Deliveries where "
                   "Person_ID = 2"),
            Rows{"1|4|5|LS / RN|6|False|44000|12/14/2026|"});
  EXPECT_EQ(Column("select Deliv_ID, Deliv_Dt from Delivered_Items where Deliv_ID < 91 order by "
                   "Deliv_ID"),
            (Rows{"71|12/8/2025", "80|12/13/2026"}));
  EXPECT_EQ(Column("select count(*) from Delivery_Directions"), Rows{"0"});
  EXPECT_EQ(Column("select Deliv_ID from Special_Diets order by Deliv_ID"), (Rows{"81", "90"}));
  EXPECT_EQ(Column("select Deliv_Date, Fulfilled from EpisodicDeliveries order by Deliv_Date"),
            (Rows{"12/14/2026|", "12/15/2026|Y"}));
  EXPECT_EQ(Counter(), "95") << "above every number used";
  EXPECT_EQ(Column("select Person_ID, Client_ID, Event, Event_Date, User from History"),
            Rows{"||Saved 12/14/2026 All Delivery Types, 3 names.|12/14/2026|Ada Admin"});
  EXPECT_EQ(Panes, (Rows{std::string(SavingPaneText), "OK"}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_TRUE(Save->ReachedTransaction());
  EXPECT_EQ(Steps.front(), "Deleting prior credits");
  EXPECT_EQ(Steps.size(), 5u) << "two clearing steps and one per row";
  EXPECT_EQ(Notices, (Rows{"Opening Tables...", "(hidden)"})) << "before the transaction";

  // Saved again: the same rows under new numbers, the counter still ahead.
  Rules->Prepare(SaveDay, dkAllDeliveryTypes);
  Prompt.Expect(pkWarning, NoMapsKeyText);
  ASSERT_TRUE(Save->Save(SaveDay, "Ongoing DOW Only"));
  EXPECT_EQ(Deliveries("Deliv_ID, Person_ID"), (Rows{"80|5", "95|3", "96|2", "97|1"}));
  EXPECT_EQ(Counter(), "99");
}

TEST_F(SaveDeliveries, NumbersComeFromTheCounterOnePerVisit) {
  struct TCase {
    const char* Counter;  // the counter before the save
    bool Earlier;         // a delivery 40 of another date exists
    bool Consolidate;
    Rows Expected;  // number, person, kind
  };
  const TCase Cases[] = {
      {"null", true, false, {"41|1|OD", "42|1|SD", "43|2|OD"}},
      {"0", false, false, {"1|1|OD", "2|1|SD", "3|2|OD"}},
      {"500", true, false, {"500|1|OD", "501|1|SD", "502|2|OD"}},
      // A visit's later rows share its number and show their kind in lower case.
      {"500", true, true, {"500|1|OD", "500|1|sD", "501|2|OD"}},
  };
  Ongoing(1, "R1", 1);
  Ongoing(2, "R1", 2);
  // A scheduled extra delivery of client 1 at the same stop: the two rows lie side by side.
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route, Stop) values (1, 'C-1', " +
      Date(SaveDay) + ", 'S', 2, 'D', 'R1', 1)");
  for (const TCase& C : Cases) {
    Run("delete from Deliveries");
    if (C.Earlier) Delivery(40, 9, SaveDay - 3);
    Run(std::string("update IDNOS set Deliv_ID = ") + C.Counter);
    Run(std::string("update Config set CONSOLIDATE_DELIVERIES = ") +
        (C.Consolidate ? "true" : "false"));
    ASSERT_TRUE(PrepareAndSave());
    Rows Saved = Deliveries("Deliv_ID, Person_ID, Delivery_Type");
    if (C.Earlier) Saved.erase(Saved.begin());
    EXPECT_EQ(Saved, C.Expected) << C.Counter << C.Consolidate;
    const int Last = std::stoi(C.Expected.back());
    EXPECT_GT(std::stoi(Counter()), Last) << C.Counter << C.Consolidate;
  }
}

TEST_F(SaveDeliveries, FundingByTheWeekdayOfEachPreparationAndTheEarlierStatus) {
  Run("insert into Fundsrcs (FUND_ID, FUND_CD) values (3, 'OAA')");
  Run("update SERVICES set DEFAULT_FUNDING_SOURCE = 3 where SERVICE_ID = 1");
  auto Fund = [&](int Person, int Service, const char* Code, const char* Days) {
    Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY, TUESDAY) values (" +
        std::to_string(Person) + ", " + std::to_string(Service) + ", '" + Code + "', " + Days +
        ")");
  };
  Run("delete from Clients");
  for (int P : {1, 2, 3, 4}) Ongoing(P, "R1", P);
  Fund(1, 1, "TU", "false, true");
  Fund(1, 1, "MO", "true, false");
  Fund(1, 1, "MT", "true, true");
  Fund(2, 0, "ALL", "true, true");
  Fund(3, 2, "OTH", "true, true");  // another service only: the default
  // The earlier save: person 1's status passes on whatever its meals; person 2's was of
  // another kind, person 4's of another service.
  Delivery(60, 1, SaveDay, "OD", 1, 3, "M");
  Delivery(61, 2, SaveDay, "SD", 1, 0, "E");
  Delivery(62, 4, SaveDay, "OD", 2, 0, "C");
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Deliveries("Person_ID, Funding_Desc, Delivery_Status"),
            (Rows{"1|MO|M", "2|ALL|", "3|OAA|", "4|OAA|"}));

  // Tuesday in the same window tests Tuesday's flags.
  ASSERT_TRUE(PrepareAndSave(SaveDay + 1));
  EXPECT_EQ(Column("select Person_ID, Funding_Desc, DOW from Deliveries where Deliv_Dt = " +
                   Date(SaveDay + 1) + " order by Person_ID"),
            (Rows{"1|TU|TUE", "2|ALL|TUE", "3|OAA|TUE", "4|OAA|TUE"}));
}

TEST_F(SaveDeliveries, ItemsFromTheRequestTheClientOrTheService) {
  Run("delete from Clients");
  Ongoing(1, "R1", 1, "DIET_RESTR = 2, ORG_CLIENT = 'Y'");  // own Monday items, congregate
  Ongoing(2, "R1", 2);                                      // the service's Monday defaults
  // A service without defaults: the row without an item is neither congregate nor modified.
  Ongoing(3, "R1", 3, "SVCS_USED = 2, DIET_RESTR = 2, ORG_CLIENT = 'Y'");
  Ongoing(4, "R1", 4, "DELIVERY_TYPE = 'E'");
  Item(1, 1, 10, 2, 2);
  Item(1, 1, 12, 1, 1);
  Item(0, 1, 11, 1, 1);
  Item(0, 1, 10, 1, 1, "null", "TUE");
  Item(4, 1, 11, 3, 1);  // client 4's weekday list, behind its requests' own
  // Client 4 has two requests that day: each delivery gets its own request's items; a third
  // request without items gets the weekday list.
  Request(4, SaveDay, "E", "D", "");
  Item(4, 1, 12, 2, 1, std::to_string(LastRequestID()));
  Request(4, SaveDay, "E", "W", "", 2);
  Item(4, 2, 10, 1, 1, std::to_string(LastRequestID()));
  Request(4, SaveDay, "E", "X", "");
  for (const char* SQL : {"update Items set CONFIRMATION_REQUIRED = '-'"}) Run(SQL);
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Deliveries("Person_ID, Delivery_Type, Svcs_Used, Custom_Items, Number_Meals, "
                       "Number_Labels"),
            (Rows{"1|OD|1|True|7|4", "2|OD|1|False|0|0", "3|OD|2|False|0|0", "4|ED|1|True|6|4",
                  "4|EW|2|True|2|1", "4|EX|1|True|0|0"}));
  EXPECT_EQ(Column("select I.Record_ID, D.Person_ID, I.Item_ID, I.Quantity, I.Sort_Order, "
                   "I.Modified_Ml, I.Congregate, I.Service_ID, I.DOW from Delivered_Items I "
                   "join Deliveries D on D.Deliv_ID = I.Deliv_ID order by I.Record_ID"),
            (Rows{"1|1|12|1|1|True|True|1|MON", "2|1|10|2|2|True|True|1|MON",
                  "3|2|11|1|1|False|False|1|MON", "4|3|0|0|0|False|False|2|MON",
                  "5|4|12|2|1|False|False|1|MON", "6|4|10|1|1|False|False|2|MON",
                  "7|4|11|3|1|False|False|1|MON"}))
      << "written in route, stop and client order, each list in its sort order";
  // The grid shows each row's counts.
  EXPECT_EQ(Column("select Person_ID, Delivery_Type, Number_Meals, Number_Labels from \"" +
                   Rules->MemTableDeliveriesSQLName() +
                   "\" where Person_ID in (1, 4) order by "
                   "Person_ID, Delivery_Type"),
            (Rows{"1|OD|7|4", "4|ED|6|4", "4|EW|2|1", "4|EX|0|0"}));
  EXPECT_EQ(Column("select Fulfilled from EpisodicDeliveries"), (Rows{"Y", "Y", "Y"}));
}

TEST_F(SaveDeliveries, ItemsNeedingConfirmationOnlyWhenConfirmedForTheirKind) {
  Run("delete from Clients");
  Ongoing(1, "R1", 1);
  Ongoing(2, "R1", 2);
  Ongoing(3, "R1", 3, "DELIVERY_TYPE = 'E'");
  Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS, "
      "CONFIRMATION_REQUIRED) values (13, 'Milk', 1, 1, 'O')");
  Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS, "
      "CONFIRMATION_REQUIRED) values (14, 'Cake', 1, 1, 'S')");
  Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS, "
      "CONFIRMATION_REQUIRED) values (15, 'Fruit', 1, 1, 'A')");
  Run("update Items set CONFIRMATION_REQUIRED = '-' where ITEM_ID < 13");
  // Client 1's own list needs confirmation throughout; client 2 takes the defaults.
  Item(1, 1, 13, 1, 1);
  Item(1, 1, 14, 1, 2);
  Item(0, 1, 11, 1, 1);
  Item(0, 1, 13, 1, 2);
  Item(0, 1, 15, 1, 3);
  Request(3, SaveDay, "E", "D", "");
  const std::string Request = std::to_string(LastRequestID());
  Item(3, 1, 13, 1, 1, Request);
  Item(3, 1, 14, 1, 2, Request);
  Item(3, 1, 15, 1, 3, Request);
  // Cancel, then confirmed.
  const std::optional<TConfirmedItems> Answers[] = {std::nullopt,
                                                    TConfirmedItems{{13, 15}, {14, 15}}};
  const Rows Expected[] = {
      // Nothing confirmed: client 1's list counts as none, so the defaults serve; client 3's
      // request too, so its weekday list (none) and the defaults.
      {"1|11", "2|11", "3|11"},
      {"1|13", "2|11", "2|13", "2|15", "3|14", "3|15"},
  };
  for (size_t I = 0; I < 2; ++I) {
    Save->ConfirmItems = [&, I] { return Answers[I]; };
    ASSERT_TRUE(PrepareAndSave());
    EXPECT_EQ(Column("select D.Person_ID, I.Item_ID from Delivered_Items I join Deliveries D on "
                     "D.Deliv_ID = I.Deliv_ID where I.Item_ID > 0 order by D.Person_ID, "
                     "I.Item_ID"),
              Expected[I])
        << I;
  }
  EXPECT_EQ(Deliveries("Person_ID, Custom_Items"), (Rows{"1|True", "2|False", "3|True"}));
}

TEST_F(SaveDeliveries, AConsolidatedVisitKeepsEachRowsOwnCounts) {
  Run("update Config set CONSOLIDATE_DELIVERIES = true");
  Run("delete from Clients");
  Ongoing(1, "R1", 1);
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route, Stop) values (1, 'C-1', " +
      Date(SaveDay) + ", 'S', 2, 'D', 'R1', 1)");
  Item(0, 1, 10, 1, 1);
  Item(0, 2, 12, 2, 1);
  Run("update Items set CONFIRMATION_REQUIRED = '-'");
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Deliveries("Deliv_ID, Delivery_Type, Svcs_Used, Number_Meals, Number_Labels"),
            (Rows{"1|OD|1|2|1", "1|sD|2|6|4"}));
  EXPECT_EQ(Column("select Deliv_ID, Item_ID, Service_ID from Delivered_Items order by Item_ID"),
            (Rows{"1|10|1", "1|12|2"}));
}

TEST_F(SaveDeliveries, EveryRequestOfTheDateSavedIsMarkedFulfilledHoweverManyThereAre) {
  // More persons than one statement lists; one not saved; the next day's request of a saved one.
  Run("delete from Clients");
  for (int Person = 1; Person <= 300; ++Person) {
    Ongoing(Person, "R1", Person, Person == 7 ? "DELIVERY_TYPE = 'E', STATUS = 'I'"
                                             : "DELIVERY_TYPE = 'E'");
    Request(Person, SaveDay, "E", "D", "");
  }
  Request(252, SaveDay + 1, "E", "D", "");
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Column("select count(*) from EpisodicDeliveries where Fulfilled = 'Y'"), Rows{"299"});
  EXPECT_EQ(Column("select Person_ID, Deliv_Date, Fulfilled from EpisodicDeliveries where "
                   "Person_ID in (1, 7, 251, 252, 300) order by Person_ID, Deliv_Date"),
            (Rows{"1|12/14/2026|Y", "7|12/14/2026|", "251|12/14/2026|Y", "252|12/14/2026|Y",
                  "252|12/15/2026|", "300|12/14/2026|Y"}));
}

TEST_F(SaveDeliveries, AComplimentaryRequestStaysComplimentary) {
  Run("delete from Clients");
  Ongoing(1, "R1", 1, "DELIVERY_TYPE = 'E'");
  Ongoing(2, "R1", 2, "DELIVERY_TYPE = 'E', STATUS = 'I'");
  Request(1, SaveDay, "E", "D", "C");
  Request(2, SaveDay, "E", "D", "C");  // not saved again: its mark stays
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Deliveries("Person_ID, Delivery_Type, Delivery_Status"), Rows{"1|ED|C"});
  EXPECT_EQ(Column("select Person_ID, Fulfilled from EpisodicDeliveries order by Person_ID"),
            (Rows{"1|Y", "2|C"}));
  // Saved again, the status comes from the earlier save.
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Deliveries("Person_ID, Delivery_Status"), Rows{"1|C"});
}

class SaveDeliveriesSpecialMeals : public SaveDeliveries {
 protected:
  void SetUp() override {
    SaveDeliveries::SetUp();
    Run("update Config set DELIV_REPORT_SHOW_SPEC_LABELS = true");
    Run("delete from Clients");
    // Diets LS 1, DB 2, RN 4, GF 8.
    Ongoing(1, "R1", 1, "DIET_RESTR = 12");  // RN and GF
    Ongoing(2, "R1", 2, "DIET_RESTR = 2");   // DB
    Ongoing(3, "R1", 3, "DIET_RESTR = 5");   // LS and RN
    Ongoing(4, "R1", 4, "DIET_RESTR = 13");  // LS, RN and GF
    Ongoing(5, "R1", 5);
    Item(5, 1, 10, 1, 1);  // custom items
    Run("update Items set CONFIRMATION_REQUIRED = '-'");
    // Client 1 has a second delivery that day.
    Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop) values (1, 'C-1', " +
        Date(SaveDay) + ", 'S', 2, 'D', 'R2', 1)");
  }
  // The dialog's answer: written into the date's row as the dialog does on OK.
  void Answer(const TSpecialMealResults& Results) {
    Save->AskSpecialMeals = [this, Results](cairn::TDateTime Date) {
      ++Asked;
      WritePreparationResults(Module(), Date, Results);
      return true;
    };
  }
  Rows Flags() {
    return Deliveries(
        "Person_ID, IfNull(Label_Created then false else Label_Created), "
        "IfNull(Label2_Created then false else Label2_Created), "
        "IfNull(Label3_Created then false else Label3_Created)");
  }
  int Asked = 0;
};

TEST_F(SaveDeliveriesSpecialMeals, MarksByDietsAnyOrAllAndByCustomItems) {
  TSpecialMealResults Results;
  Results.cLabelLimit = {"S", "I", "S", "", ""};
  Results.nDiet = {5, 0, 5, 0, 0};  // LS and RN
  Results.lFilterAll = {false, false, true, false, false};
  Answer(Results);
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Asked, 1);
  // Mark 1 any of LS, RN: clients 1, 3, 4 (client 1's second delivery too); mark 2 custom
  // items: client 5; mark 3 exactly LS and RN: client 3.
  EXPECT_EQ(Flags(), (Rows{"1|True|False|False", "2|False|False|False", "3|True|False|True",
                           "4|True|False|False", "5|False|True|False", "1|True|False|False"}));
  EXPECT_EQ(Column("select S.Deliv_ID, S.Person_ID, S.Deliv_Dt, S.Special_Diet_Restr, "
                   "S.Special_Diet_Descr, S.Special3_Diet_Restr from Special_Diets S, "
                   "Deliveries D where S.Deliv_ID = D.Deliv_ID order by S.Deliv_ID"),
            (Rows{"1|1|12/14/2026|4|RN|", "3|3|12/14/2026|5|LS / RN|", "4|4|12/14/2026|5|LS / RN|",
                  "6|1|12/14/2026|4|RN|"}))
      << "one row per delivery of the match-any mark, its qualifying diets alone";

  // Saved again, the qualifications come back from the date's row; Cancel marks nothing.
  EXPECT_EQ(PreparationRules(Module(), SaveDay, 4)[2].MatchAll, true);
  Save->AskSpecialMeals = [this](cairn::TDateTime) {
    ++Asked;
    return false;
  };
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Asked, 2);
  for (const std::string& Row : Flags()) EXPECT_EQ(Row.substr(1), "|False|False|False");
}

TEST_F(SaveDeliveriesSpecialMeals, AVisitAndItsMarksShareOneSpecialDietsRow) {
  // Client 1's second delivery at the same stop: one visit, one number.
  Run("update Config set CONSOLIDATE_DELIVERIES = true");
  Run("update EpisodicDeliveries set Route = 'R1', Stop = 1");
  TSpecialMealResults Results;
  Results.cLabelLimit = {"S", "S", "", "", ""};
  Results.nDiet = {4, 8, 0, 0, 0};  // RN; GF
  Answer(Results);
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Flags(), (Rows{"1|True|True|False", "1|True|True|False", "2|False|False|False",
                           "3|True|False|False", "4|True|True|False", "5|False|False|False"}));
  EXPECT_EQ(Column("select Deliv_ID, Person_ID, Special_Diet_Restr, Special_Diet_Descr, "
                   "Special2_Diet_Restr, Special2_Diet_Descr from Special_Diets order by "
                   "Deliv_ID"),
            (Rows{"1|1|4|RN|8|GF", "3|3|4|RN||", "4|4|4|RN|8|GF"}));
}

TEST_F(SaveDeliveriesSpecialMeals, OnlyWhenTheConfigurationAsksAndOnlyMarksOneToFive) {
  Run("update Config set DELIV_REPORT_SHOW_SPEC_LABELS = false");
  TSpecialMealResults Results;
  Results.cLabelLimit = {"D", "", "", "", ""};
  Answer(Results);
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Asked, 0);
  for (const std::string& Row : Flags()) EXPECT_EQ(Row.substr(1), "|False|False|False");

  // Marks 4 and 5 have no flag: match-any records their diets, match-all is refused.
  Save->SaveDate = SaveDay;
  Save->Marks[3] = {"S", 8, false};
  Save->FlagSpecialMeals(4);
  EXPECT_EQ(Column("select Person_ID, Special4_Diet_Restr, Special4_Diet_Descr, "
                   "Special_Diet_Restr from Special_Diets order by Person_ID"),
            (Rows{"1|8|GF|", "1|8|GF|", "4|8|GF|"}));
  Save->Marks[4] = {"S", 8, true};
  Prompt.Expect(pkError, MatchAllFourFiveText);
  Save->FlagSpecialMeals(5);
  for (int Bad : {0, 6}) try {
      Save->FlagSpecialMeals(Bad);
      ADD_FAILURE() << Bad;
    } catch (const std::exception& E) {
      EXPECT_EQ(E.what(), std::string(FlagValueText));
    }
  for (const std::string& Row : Flags()) EXPECT_EQ(Row.substr(1), "|False|False|False");
}

TEST_F(SaveDeliveries, TheStoredStatementGetsTheDateAndItsFailureIsOnlyShown) {
  Ongoing(1, "R1", 1);
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('EXECUTE_ON_SAVE_DELIVERIES', "
      "'update Deliveries set Funding_Desc = :Delivery_Date where Deliv_Dt = :Delivery_Date')");
  ASSERT_TRUE(PrepareAndSave(SaveDay, "Ongoing DOW Only"));
  EXPECT_EQ(Deliveries("Funding_Desc"), Rows{"2026-12-14"}) << "every one, as a quoted text";
  EXPECT_EQ(Steps.back(), "Executing On-Save-Deliveries query");
  EXPECT_EQ(Column("select Event from History"),
            Rows{"Saved 12/14/2026 Ongoing DOW Only, 1 name."});

  Run("update Queries set QUERY_LINES = 'update NoSuchTable set X = 1' where QUERY_NAME = "
      "'EXECUTE_ON_SAVE_DELIVERIES'");
  Rules->Prepare(SaveDay, dkAllDeliveryTypes);
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Prompt.SetOnAsk([&](const std::string& Asked) {
    if (Asked.rfind("information: ", 0) == 0) Prompt.Expect(pkInformation, Asked.substr(13));
  });
  EXPECT_TRUE(Save->Save(SaveDay, "Ongoing DOW Only"));
  Prompt.SetOnAsk({});
  EXPECT_EQ(Prompt.Asked().size(), 3u);
  EXPECT_EQ(Column("select count(*) from History"), Rows{"2"}) << "the save went on";
}

TEST_F(SaveDeliveries, AFailureRollsEverythingBack) {
  EarlierSave();
  Ongoing(2, "R1", 2);
  Ongoing(3, "R1", 3, "DELIVERY_TYPE = 'E'");
  struct TCase {
    std::string Set;  // what makes it fail
    std::string Message;
    std::string Undo = {};  // what the next case must not meet
  };
  const TCase Cases[] = {
      // A service above the highest delivery service.
      {"insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
       "Svcs_Used, Delivery_Type, Route) values (3, 'C-3', " +
           Date(SaveDay) + ", 'E', 3, 'D', 'R2')",
       InvalidServiceText(3), "delete from EpisodicDeliveries where Person_ID = 3"},
      // The agency's statement takes a delivery away: the count check fails.
      {"insert into Queries (QUERY_NAME, QUERY_LINES) values ('EXECUTE_ON_SAVE_DELIVERIES', "
       "'delete from Deliveries where Deliv_Dt = :Delivery_Date and Person_ID = 2')",
       std::string(CountCheckText)},
  };
  for (const TCase& C : Cases) {
    Run(C.Set);
    Rules->Prepare(SaveDay, dkAllDeliveryTypes);
    const Rows Before = Snapshot();
    Panes.clear();
    Prompt.Expect(pkWarning, NoMapsKeyText);
    Prompt.Expect(pkWarning, std::string(SaveRolledBackText) + C.Message + "\n\r" +
                                 std::string(RolledBackCorrectText));
    EXPECT_FALSE(Save->Save(SaveDay, "All Delivery Types")) << C.Message;
    EXPECT_EQ(Snapshot(), Before) << C.Message;
    EXPECT_EQ(Panes, (Rows{std::string(SavingPaneText), std::string(RolledBackPaneText)}));
    EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
    if (!C.Undo.empty()) Run(C.Undo);
  }
}

TEST_F(SaveDeliveries, ARowAnotherWorkstationEditsRollsTheSaveBackAndSaysToWait) {
  EarlierSave();
  Ongoing(2, "R1", 2);
  // Another workstation corrects the day's earlier delivery: its row stays locked.
  cairn::TCairnSession Other;
  Other.SetSessionName("OtherWorkstation");
  Other.SetActive(true);
  cairn::TCairnTable Corrected;
  Corrected.SetSessionName("OtherWorkstation");
  Corrected.SetDatabaseName(DataDirectory);
  Corrected.SetTableName("Deliveries");
  Corrected.Open();
  ASSERT_TRUE(Corrected.Locate("Deliv_ID", cairn::Variant(int32_t(90)), {}));
  Corrected.Edit();
  Rules->Prepare(SaveDay, dkAllDeliveryTypes);
  const Rows Before = Snapshot();
  const std::string Warning = RolledBackWarning();
  EXPECT_NE(Warning.find("Cannot lock record in the table"), std::string::npos) << Warning;
  EXPECT_TRUE(Warning.ends_with("\n\r" + std::string(RolledBackBusyText))) << Warning;
  EXPECT_EQ(Snapshot(), Before);
  Corrected.Cancel();
  Corrected.Close();
  // The other workstation done, the same rows save.
  Prompt.Expect(pkWarning, NoMapsKeyText);
  EXPECT_TRUE(Save->Save(SaveDay, "All Delivery Types"));
  EXPECT_EQ(Deliveries("Person_ID"), Rows{"2"});
}

TEST_F(SaveDeliveries, ARequestWithoutAServiceIsSavedWithItsItemsAndFunding) {
  Ongoing(3, "R1", 3, "DELIVERY_TYPE = 'E'");
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route, Stop) values (3, 'C-3', " +
      Date(SaveDay) + ", 'E', null, 'D', 'R2', 5)");
  Item(3, 0, 12, 2, 1, std::to_string(LastRequestID()));
  // The client's funding for every service applies to a delivery of no service too.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY) values (3, 0, 'T3', "
      "true)");
  ASSERT_TRUE(PrepareAndSave());
  EXPECT_EQ(Column("select Person_ID, Svcs_Used, Funding_Desc, Number_Meals, Number_Labels from "
                   "Deliveries"),
            Rows{"3|0|T3|6|4"});
  EXPECT_EQ(Column("select Item_ID, Quantity, Service_ID from Delivered_Items"), Rows{"12|2|0"});
  EXPECT_EQ(Column("select Fulfilled from EpisodicDeliveries"), Rows{"Y"});
}

TEST_F(SaveDeliveries, AFailingClearingStepNamesItself) {
  EarlierSave();
  Ongoing(2, "R1", 2);
  Rules->Prepare(SaveDay, dkAllDeliveryTypes);
  Run("drop table Delivery_Directions");
  const std::string CounterBefore = Counter();
  const std::string Warning = RolledBackWarning();
  EXPECT_EQ(Warning.rfind("warning: " + std::string(SaveRolledBackText) +
                              "Unexpected error occurred while deleting Delivery Directions: ",
                          0),
            0u)
      << Warning;
  EXPECT_TRUE(Warning.ends_with("\n\r" + std::string(RolledBackCorrectText))) << Warning;
  EXPECT_EQ(Deliveries("Deliv_ID"), Rows{"90"}) << "the earlier save is still there";
  EXPECT_EQ(Column("select count(*) from Delivered_Items"), Rows{"1"});
  EXPECT_EQ(Counter(), CounterBefore);
}

TEST_F(SaveDeliveries, AnOpenTransactionIsRefusedBeforeAnythingIsWritten) {
  EarlierSave();
  Ongoing(2, "R1", 2);
  Rules->Prepare(SaveDay, dkAllDeliveryTypes);
  const Rows Before = Snapshot();
  Module().CairnDatabase1.StartTransaction();
  Prompt.Expect(pkWarning, NoMapsKeyText);
  Prompt.Expect(pkError, PriorTransactionText);
  try {
    Save->Save(SaveDay, "All Delivery Types");
    ADD_FAILURE() << "saved inside another transaction";
  } catch (const std::exception& E) {
    EXPECT_EQ(E.what(), std::string(PreExistingTransactionText));
  }
  EXPECT_TRUE(Module().CairnDatabase1.InTransaction()) << "the other transaction is left alone";
  Module().CairnDatabase1.Rollback();
  EXPECT_EQ(Snapshot(), Before);
  EXPECT_EQ(Panes, Rows{std::string(PriorTransactionPaneText)});
  EXPECT_FALSE(Save->ReachedTransaction());
}

TEST_F(SaveDeliveries, CancelInTheNoticeWindowRollsTheWholeSaveBack) {
  EarlierSave();
  for (int P : {2, 3, 4}) Ongoing(P, "R1", P);
  Rules->Prepare(SaveDay, dkAllDeliveryTypes);
  const Rows Before = Snapshot();
  Steps.clear();
  CancelAtStep = 4;  // after two rows were written
  Prompt.Expect(pkWarning, NoMapsKeyText);
  EXPECT_FALSE(Save->Save(SaveDay, "All Delivery Types"));
  EXPECT_EQ(Steps.size(), 4u);
  EXPECT_EQ(Snapshot(), Before);
  EXPECT_EQ(Panes.back(), RolledBackPaneText);
}

}  // namespace
}  // namespace bv
