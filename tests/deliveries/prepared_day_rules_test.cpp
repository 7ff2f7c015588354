// Editing the prepared day against the real engine: the grid filled from a saved day, the row
// actions, removal with History, Apply Route Changes in one transaction and Save As into a list.
// The fixture's date is Monday 12/14/2026; the rows here are for Tuesday 12/15/2026.
#include "deliveries/prepared_day_rules.h"

#include <gtest/gtest.h>

#include "app/transaction_scope.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// The weekday decides which pair of client columns a test looks at: for a Tuesday these are
// TUE_RTE and TUE_STOP, the only weekday pair SetUp fills.
const cairn::TDateTime Tuesday = FixtureToday + 1;

// Every test starts with persons 1 to 3, routes R1 and R2, and an empty grid opened by Prepared.
// The rows under test are then added with Row or filled from Deliveries.
class PreparedDay : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // Clears the clients of the base fixture, so that a query over the whole table returns persons
    // 1 to 3 only.
    Run("delete from Clients");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
    // The defaults are R1 and stop 10. The Tuesday pair starts as R9 and 99, values no grid row
    // here uses, so a pair left alone can be told from one that was written or emptied.
    for (int P : {1, 2, 3})
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, STATUS, DEF_RTE, DEF_STOP, TUE_RTE, TUE_STOP, ADDRESS1) values (" +
          std::to_string(P) + ", 'C-" + std::to_string(P) + "', 'Ann" + std::to_string(P) +
          "', 'Lee', 1, 'O', 'A', 'R1', 10, 'R9', 99, '" + std::to_string(P) + " Main St')");
    // Day works on *Prepared, so Prepared has to be created first and live longer. TearDown
    // releases them in the reverse order, before the base fixture's own TearDown.
    Prepared = std::make_unique<TPrepareDeliveriesRules>(Module());
    Prepared->Open();
    Day = std::make_unique<TPreparedDayRules>(*Prepared);
  }
  void TearDown() override {
    Day.reset();
    Prepared.reset();
    TDeliveriesTest::TearDown();
  }
  // A grid row of the person: kind, route, stop; an override id makes it an overridden row.
  void Row(int Person, const char* Kind, const char* Route, double Stop, int OverrideID = 0) {
    // The flag and the id are set together: id 0 stands for no override and gives false.
    // std::to_string writes 30.5 as 30.500000, which reads back as 30.5.
    Run("insert into \"" + Prepared->MemTableDeliveriesSQLName() +
        "\" (Delivery_Date, Person_ID, Client_ID, Full_Name, Delivery_Type, Route_ID, Stop, "
        "Address_Overridden, AddressOverrideID) values (" +
        Date(Tuesday) + ", " + std::to_string(Person) + ", 'C-" + std::to_string(Person) +
        "', 'Ann" + std::to_string(Person) + " Lee', '" + Kind + "', '" + Route + "', " +
        std::to_string(Stop) + ", " + (OverrideID ? "true" : "false") + ", " +
        std::to_string(OverrideID) + ")");
    // The row was inserted through SQL and not through the open table, so the table is refreshed
    // before anything walks it.
    Prepared->MemTableDeliveries().Refresh();
  }
  Rows Grid(const std::string& Columns = "Person_ID, Route_ID, Stop") {
    // The order's column must be selected: it is cut off again.
    Rows Found = Column("select " + Columns + ", Record_ID from \"" +
                        Prepared->MemTableDeliveriesSQLName() + "\" order by Record_ID");
    // Cuts from the last bar on: with Record_ID 1, "3|R2|4|1" becomes "3|R2|4". Searching from the
    // end makes this work for whatever columns were asked for.
    for (std::string& Row : Found) Row.erase(Row.rfind('|'));
    return Found;
  }
  // The bookmarks of the grid's rows of these persons, in the order given.
  std::vector<cairn::TBookmark> Marks(std::initializer_list<int> Persons) {
    // The scan starts again at First for each person, so the bookmarks follow the order asked for
    // and not the grid's. It stops at a person's first row, so a second row can't be reached this
    // way, and a person without a row adds no bookmark. The table's cursor is moved.
    cairn::TCairnTable& Mem = Prepared->MemTableDeliveries();
    std::vector<cairn::TBookmark> Found;
    for (int Person : Persons)
      for (Mem.First(); !Mem.Eof(); Mem.Next())
        if (Mem.FieldByName("Person_ID")->AsInteger() == Person) {
          Found.push_back(Mem.GetBookmark());
          break;
        }
    return Found;
  }
  std::unique_ptr<TPrepareDeliveriesRules> Prepared;
  std::unique_ptr<TPreparedDayRules> Day;
};

TEST_F(PreparedDay, ASavedDayFillsTheGridWithItsSavedValues) {
  Row(3, "OD", "R2", 4);
  // Nothing saved for the date: the grid keeps its rows.
  EXPECT_FALSE(Day->PopulateFromSavedDeliveries(Tuesday));
  // Returning false must go with an untouched grid: person 3's row is only replaced once there are
  // saved rows to put in its place.
  EXPECT_EQ(Grid(), Rows{"3|R2|4"});

  // Delivery 41 goes in before 40, while the grid is expected to list 40 first, so the fill can't
  // simply follow the order of insertion.
  Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
      "Delivery_Type, Route_ID, Stop, Diet_Descr, Address_Overridden) values (41, 2, 'C-2', " +
      Date(Tuesday) + ", 'TUE', 1, 'ED', 'R2', 7.5, 'LS', false)");
  Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
      "Delivery_Type, Route_ID, Stop, Address_Overridden) values (40, 1, 'C-1', " +
      Date(Tuesday) + ", 'TUE', 1, 'OD', 'R1', 3, false)");
  // Saved for Wednesday the 16th; it must not reach Tuesday's grid.
  Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
      "Delivery_Type, Route_ID, Stop) values (50, 1, 'C-1', " +
      Date(Tuesday + 1) + ", 'WED', 1, 'OD', 'R1', 3)");
  // Both are set to values the fill has to overwrite, so the checks below can't pass on something
  // an earlier step left behind.
  Prepared->lSaved = false;
  Prepared->dtPrepTimeStamp = 0;
  ASSERT_TRUE(Day->PopulateFromSavedDeliveries(Tuesday));
  // Name and address match the client's row, as the inserted deliveries hold neither. Route and
  // stop are those of the delivery and not the client's defaults or Tuesday pair. Person 1 has no
  // saved diet, which gives the empty text between two bars.
  EXPECT_EQ(Grid("Delivery_Date, Deliv_ID, Person_ID, Delivery_Type, Route_ID, Stop, "
                 "Diet_Restrictions_Named, Full_Name, Address1"),
            (Rows{"12/15/2026|40|1|OD|R1|3||Ann1 Lee|1 Main St",
                  "12/15/2026|41|2|ED|R2|7.5|LS|Ann2 Lee|2 Main St"}))
      << "the saved route, stop and diets, the date's rows only, the earlier rows gone";
  EXPECT_TRUE(Prepared->lSaved);
  // The comparison is exact, so it needs a clock that doesn't move on between the fill and this
  // line.
  EXPECT_EQ(Prepared->dtPrepTimeStamp, cairn::Now());
  EXPECT_EQ(Prepared->PreparedDate, Tuesday);
  EXPECT_FALSE(Prepared->Query("QueryAppendMemData").Prepared());
}

// Both deliveries are saved with R1 and stop 3, and only person 2's is marked as overridden. The
// override itself holds R2 and 8, so R1 and 3 in the result show that only its address and id are
// taken over.
TEST_F(PreparedDay, AnOverriddenSavedDeliveryTakesTheOverridesAddressAsItStandsNow) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Route, Stop, "
      "Address1, City) values (2, 'D', " + Date(Tuesday) + ", 'R2', 8, '9 Oak Rd', 'Elm')");
  // The database gives the id, so it is read back. If the insert left no row, at(0) throws instead
  // of reading past the end.
  const std::string Override = Column("select Record_ID from Address_Overrides").at(0);
  for (int Person : {1, 2})
    Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID, Deliv_Dt, DOW, Svcs_Used, "
        "Delivery_Type, Route_ID, Stop, Address_Overridden) values (" +
        std::to_string(40 + Person) + ", " + std::to_string(Person) + ", 'C-" +
        std::to_string(Person) + "', " + Date(Tuesday) + ", 'TUE', 1, 'OD', 'R1', 3, " +
        (Person == 2 ? "true" : "false") + ")");
  const std::string Columns = "Person_ID, Route_ID, Stop, Address1, City, AddressOverrideID";
  ASSERT_TRUE(Day->PopulateFromSavedDeliveries(Tuesday));
  EXPECT_EQ(Grid(Columns), (Rows{"1|R1|3|1 Main St||0", "2|R1|3|9 Oak Rd|Elm|" + Override}))
      << "the saved route and stop, the override's address";

  // Edited since: the next fill reads it again.
  Run("update Address_Overrides set Address1 = '11 Oak Rd'");
  Prepared->lSaved = false;
  ASSERT_TRUE(Day->PopulateFromSavedDeliveries(Tuesday));
  EXPECT_EQ(Grid(Columns), (Rows{"1|R1|3|1 Main St||0", "2|R1|3|11 Oak Rd|Elm|" + Override}));
}

TEST_F(PreparedDay, RowActionsChangeTheGivenRowsOnly) {
  Row(1, "OD", "R1", 10);
  Row(2, "OD", "R1", 20);
  Row(3, "OD", "R1", 30.5);
  int Edits = 0;
  // Called once per changed row: the empty selection adds nothing and the two marked rows make 2.
  Prepared->OnRowEdited = [&Edits] { ++Edits; };
  Day->ResetRoutes({}, "R2");
  EXPECT_EQ(Grid(), (Rows{"1|R1|10", "2|R1|20", "3|R1|30.5"})) << "no selection, no change";
  Day->ResetRoutes(Marks({3, 1}), "R2");
  EXPECT_EQ(Grid(), (Rows{"1|R2|10", "2|R1|20", "3|R2|30.5"}));
  EXPECT_FALSE(Prepared->lSaved);
  EXPECT_EQ(Edits, 2);
  // The step is added to each row's own stop: 10 - 5 = 5, 20 - 5 = 15 and 30.5 - 5 = 25.5, so half
  // stops are kept.
  Day->IncrementStops(Marks({1, 2, 3}), -5);
  EXPECT_EQ(Grid(), (Rows{"1|R2|5", "2|R1|15", "3|R2|25.5"}));
  // Sets the stop instead of adding to it: person 2 goes from 15 to 8, not to 23.
  Day->ResetStops(Marks({2}), 8);
  EXPECT_EQ(Grid(), (Rows{"1|R2|5", "2|R1|8", "3|R2|25.5"}));
}

TEST_F(PreparedDay, RemovingRowsWritesOneHistoryRowEach) {
  Row(1, "OD", "R1", 10);
  Row(2, "OD", "R1", 20);
  Row(3, "OD", "R1", 30);
  // The marks are given as 3, 1, and History is expected in that order and not in the grid's.
  // Deleting the first row must leave the second bookmark usable.
  Day->RemoveDeliveries(Marks({3, 1}), Tuesday);
  EXPECT_EQ(Grid(), Rows{"2|R1|20"});
  EXPECT_EQ(History(), (Rows{"3|C-3|Removed from prepared deliveries for 12/15/2026|12/15/2026|"
                             "Ada Admin",
                             "1|C-1|Removed from prepared deliveries for 12/15/2026|12/15/2026|"
                             "Ada Admin"}));
}

TEST_F(PreparedDay, ApplyingRouteChangesWritesEachRowsSource) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, Route, Stop) values (3, 'D', "
      "'R1', 1)");
  const std::string Override = Column("select Record_ID from Address_Overrides").at(0);
  // Two requests of one person for one date, which differ in the schedule letter only. The grid
  // row's kind is SD, so the S request gets R2 and 6, while the E request keeps R1 and its empty
  // stop.
  Request(2, Tuesday, "S", "D", "", 1, "'R1'");
  Request(2, Tuesday, "E", "D", "", 1, "'R1'");
  Row(1, "OD", "R1", 10);                      // the defaults: the weekday pair is emptied
  Row(2, "SD", "R2", 6);                       // the scheduled request of that date
  Row(3, "ED", "R2", 8, std::stoi(Override));  // the override, not the client
  Row(1, "OD", "R1", 11);                      // a later row of client 1: its stop differs
  Day->ApplyRouteChanges(Tuesday);
  // Rows are applied in grid order. Client 1's first row equals the defaults and empties the pair,
  // then the later one with stop 11 writes R1 and 11. Clients 2 and 3 keep R9 and 99, as their
  // rows went to a request and to an override.
  EXPECT_EQ(Column("select Person_ID, Tue_Rte, Tue_Stop from Clients order by Person_ID"),
            (Rows{"1|R1|11", "2|R9|99", "3|R9|99"}));
  EXPECT_EQ(Column("select Schedule_Type, Route, Stop from EpisodicDeliveries order by "
                   "Schedule_Type"),
            (Rows{"E|R1|", "S|R2|6"}));
  EXPECT_EQ(Column("select Route, Stop from Address_Overrides"), Rows{"R2|8"});
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());

  // Route and stop equal to the defaults empty the pair.
  Run("delete from \"" + Prepared->MemTableDeliveriesSQLName() + "\"");
  Row(1, "OD", "R1", 10);
  // The stop equals the default but the route doesn't; one difference is enough to have both
  // columns written.
  Row(2, "OD", "R2", 10);
  Day->ApplyRouteChanges(Tuesday);
  EXPECT_EQ(Column("select Person_ID, Tue_Rte, Tue_Stop from Clients where Person_ID < 3 order by "
                   "Person_ID"),
            (Rows{"1||", "2|R2|10"}));
}

TEST_F(PreparedDay, AFailedPassAppliesNothingAndAnOpenTransactionStopsIt) {
  // The valid row comes first on purpose, so there is already something written when the second
  // row fails.
  Row(1, "OD", "R2", 4);
  Row(2, "", "R2", 5);
  // A try block instead of EXPECT_THROW, because the message is compared as well. ADD_FAILURE
  // reports the case in which nothing is thrown.
  try {
    Day->ApplyRouteChanges(Tuesday);
    ADD_FAILURE() << "a row without a kind fails the pass";
  } catch (const cairn::Exception& E) {
    // The message is the rollback notice with the text of the cause directly behind it.
    EXPECT_EQ(E.what(), std::string(ApplyRolledBackText) + std::string(NoDeliveryTypeText));
  }
  EXPECT_EQ(Column("select Tue_Rte, Tue_Stop from Clients where Person_ID = 1"), Rows{"R9|99"})
      << "the rows before the failure are rolled back too";
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());

  Run("delete from \"" + Prepared->MemTableDeliveriesSQLName() + "\"");
  Row(1, "OD", "R2", 4);
  // Holds a transaction open on the module, so the pass can't start one of its own and has to
  // refuse.
  TTransactionScope Outer(Module());
  try {
    Day->ApplyRouteChanges(Tuesday);
    ADD_FAILURE() << "an open transaction stops the pass";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(E.what(), std::string(ApplyInTransactionText));
  }
  // Committing would keep whatever the refused pass had written, so R9 below shows that it wrote
  // nothing.
  Outer.Commit();
  EXPECT_EQ(Column("select Tue_Rte from Clients where Person_ID = 1"), Rows{"R9"});
}

// SaveToList takes the list's name, E for an existing list or N for a new one, A to add or R to
// replace, then the Invited and Confirmed marks. It returns how many members it added.
TEST_F(PreparedDay, SaveAsAddsEachPersonOnceWithTheChosenMarks) {
  Run("insert into Lists (List_Name, Reason) values ('Holiday', 'LST')");
  const std::string List = Column("select Record_ID from Lists").at(0);
  Run("insert into List_Members (List_ID, Person_ID, Client_ID, Invited) values (" + List +
      ", 2, 'C-2', 'X')");
  Row(1, "OD", "R1", 10);
  Row(2, "OD", "R2", 20);
  // Person 1's second row has stop 11. The members below show stop 10, so the first row in the
  // grid is the one that counts.
  Row(1, "ED", "R1", 11);
  const auto Members = [&] {
    return Column(
        "select Person_ID, Client_ID, Invited, Confirmed, RecVisible, Route_ID, Stop, "
        "Create_Date from List_Members order by Person_ID");
  };
  // Adding: the member already there stays as it was; person 1's second row adds nothing.
  EXPECT_EQ(Day->SaveToList({"Holiday", "E", "A", true, true}), 1);
  EXPECT_EQ(Members(), (Rows{"1|C-1|Y|Y|True|R1|10|12/14/2026", "2|C-2|X|||||"}));
  // Replacing: every member goes first, and still one row per person.
  EXPECT_EQ(Day->SaveToList({"Holiday", "E", "R", false, std::nullopt}), 2);
  // False is written as N, while a mark without a value leaves Confirmed empty. Person 2's old X
  // is gone, as that member was removed and added again from the grid.
  EXPECT_EQ(Members(), (Rows{"1|C-1|N||True|R1|10|12/14/2026", "2|C-2|N||True|R2|20|12/14/2026"}));
  // A new list is filled without looking, as the members' index allows one row per person.
  Run("insert into Lists (List_Name, Reason) values ('Fresh', 'LST')");
  // Three grid rows give 2: the index refuses person 1's second row, which must neither be counted
  // nor stop the rest.
  EXPECT_EQ(Day->SaveToList({"Fresh", "N", "A", false, false}), 2);
  EXPECT_EQ(Column("select Confirmed from List_Members where List_ID <> " + List),
            (Rows{"N", "N"}));
  EXPECT_THROW(Day->SaveToList({"Nowhere", "N", "A", false, false}), cairn::Exception);
}

TEST_F(PreparedDay, ALockedClientIsSkippedAndTheOthersApplied) {
  Row(1, "OD", "R2", 4);
  Row(2, "OD", "R2", 5);
  Row(3, "OD", "R2", 6);
  // Client 2 is being edited at another workstation; the retry is declined.
  auto Holder = NewTable("Holder", "Clients");
  Holder->Open();
  ASSERT_TRUE(Holder->Locate("PERSON_ID", cairn::Variant(2), {}));
  Holder->Edit();
  // Answering No gives up this client only. The pass goes on to client 3 and commits, unlike a row
  // without a kind, which undoes the whole pass.
  Prompt.Expect(pkWarning, RecordLockedRetryText, paNo);
  Day->ApplyRouteChanges(Tuesday);
  Holder->Cancel();
  EXPECT_EQ(Column("select Person_ID, Tue_Rte, Tue_Stop from Clients order by Person_ID"),
            (Rows{"1|R2|4", "2|R9|99", "3|R2|6"}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST(PreparedDayTexts, TheRangeWarningsAndTheirThreshold) {
  // The tenth is rounded down to a whole number. Of 500 active clients it is 50, so 40 are few and
  // 50 are not. Of 19 it is 1, so 1 isn't fewer; of 9 it is 0, so even no rows at all don't count
  // as few.
  const struct {
    int64_t Rows, Active;
    bool Few;
  } Cases[] = {{40, 500, true}, {50, 500, false}, {0, 9, false}, {1, 19, false}, {0, 10, true}};
  for (const auto& C : Cases)
    EXPECT_EQ(FewerThanATenth(C.Rows, C.Active), C.Few) << C.Rows << " of " << C.Active;
  EXPECT_EQ(NoDeliveriesOnText(Tuesday), "On 12/15/2026no deliveries were identified to be saved!");
  EXPECT_EQ(FewDeliveriesOnText(Tuesday),
            "On 12/15/2026 fewer than 10% of all active\r\nclients were identified to receive a "
            "delivery!");
  EXPECT_EQ(FinishedSavingToListText("Holiday"),
            "Finished saving deliveries to the\r\nHoliday list.");
}

}  // namespace
}  // namespace bv
