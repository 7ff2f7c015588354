// The default delivery items of each service and weekday: the services offered, adding, moving
// within the day (clients' own rows untouched) and copying Monday to the other service days.
#include "deliveries/default_items_rules.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Provides one delivery service, a week of service days and helpers that read a day's rows
// straight from the table, past the query the rules hold.
class DefaultItems : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
        "'D')");
    SetServiceDays({1, 2, 3, 4, 5});
  }
  // The agency delivers on these days (1 Monday .. 7 Sunday).
  void SetServiceDays(std::initializer_list<int> Days) {
    // Builds a single update that sets the seven day columns together, so days that are not named
    // are switched off. For Monday the column is D plus MON, DMON.
    std::string Set = "update Config set ";
    for (int Day = 1; Day <= 7; ++Day) {
      bool On = false;
      for (int D : Days) On = On || D == Day;
      Set += std::string(Day > 1 ? ", " : "") + "D" + DefaultItemDays[static_cast<size_t>(Day)] +
             (On ? " = true" : " = false");
    }
    Run(Set);
    // The update went through SQL, so the open configuration table has to be refreshed before the
    // rules can see it.
    Module().TableConfig->Refresh();
  }
  // The default rows of service 1 on a day: "item:quantity:sort" in sort order.
  std::vector<std::string> Day(const char* Code, int Person = 0) {
    // The generic query belongs to the module and is shared, so it is closed before its text is
    // changed and again after reading.
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    // The record number breaks ties between equal sort orders, which do occur after Monday has
    // been copied twice.
    Query.SetSQLText(
        "select Item_ID, Quantity, Sort_Order, Record_ID from Default_Items where Person_ID = " +
        std::to_string(Person) + " and Service_ID = 1 and Del_Day = '" + Code +
        "' order by Sort_Order, Record_ID");
    Query.Open();
    std::vector<std::string> Rows;
    // An item that was not picked reads as empty text, so such a row appears as ":1:1".
    for (Query.First(); !Query.Eof(); Query.Next())
      Rows.push_back(Query.Fields()[0]->AsString() + ":" + Query.Fields()[1]->AsString() + ":" +
                     Query.Fields()[2]->AsString());
    Query.Close();
    return Rows;
  }
  // Adds an item to the day shown and picks it.
  void Add(TDefaultItemsRules& Rules, int Item) {
    // AddItem leaves the new row current, so the edit that follows lands on it.
    Rules.AddItem();
    cairn::TCairnQuery& Items = Rules.QueryDefaultItems();
    Items.Edit();
    Items.FieldByName("Item_ID")->SetAsInteger(Item);
    Items.Post();
  }
  void GoTo(TDefaultItemsRules& Rules, int Sort) {
    // Ends the helper but not the test if the row is missing. The sort order serves as the key, so
    // the row found depends on the moves made before.
    ASSERT_TRUE(Rules.QueryDefaultItems().Locate("Sort_Order", cairn::Variant(Sort), {}));
  }
};

// The services offered are delivery services, less the one whose whole description is "custom" in
// whatever case. "Custom Meals" and "Cust" stay, as does the service without a description.
TEST_F(DefaultItems, TheServicesAreTheDeliveryOnesWithoutCustomAndTheDaysTheAgencys) {
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (2, 'custom', 'D')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (3, 'Custom Meals', "
      "'D')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (4, 'Cust', 'D')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (5, '', 'D')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (6, 'Counseling', "
      "'C')");
  EXPECT_EQ(DefaultItemServiceEntries(Module()),
            (std::vector<std::string>{"1 - Home Meals", "3 - Custom Meals", "4 - Cust", "5 - "}));
  // The number is read from the front of the entry, and a leading blank does no harm. An entry
  // without a number throws instead of yielding 0.
  EXPECT_EQ(ServiceOfEntry(" 12 - Frozen"), 12);
  EXPECT_THROW(ServiceOfEntry("Frozen"), cairn::EConvertError);
  // Slot 0 is unused and stays false, so that the index equals the day number from 1 for Monday to
  // 7 for Sunday.
  EXPECT_EQ(AgencyServiceDays(Module()),
            (std::array<bool, 8>{false, true, true, true, true, true, false, false}));
  EXPECT_EQ(ConfirmationText("-"), "None Req");
  // The blank at the end is part of the expected text.
  EXPECT_EQ(ConfirmationText("A"), "Always ");
}

// Each new row takes the next sort order of its service and day, and becomes the current row.
TEST_F(DefaultItems, AddingPutsTheItemLastWithAQuantityOfOne) {
  TDefaultItemsRules Rules(Module());
  Rules.Show(1, "MON");
  EXPECT_TRUE(Rules.QueryDefaultItems().IsEmpty());
  for (int Item : {10, 11, 12}) Add(Rules, Item);
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"10:1:1", "11:1:2", "12:1:3"}));
  EXPECT_EQ(Rules.QueryDefaultItems().FieldByName("Item_ID")->AsInteger(), 12) << "the new row";
  // With no service day at all the row has no weekday.
  Rules.Show(1, "");
  Rules.AddItem();
  // The row has no item yet, and its order starts at 1 again because the empty day is numbered
  // apart from Monday.
  EXPECT_EQ(Day(""), (std::vector<std::string>{":1:1"}));
}

// Follows one list through moves in both directions, including the two ends, and compares the
// complete order after each step.
TEST_F(DefaultItems, MovingSwapsWithTheNeighbourAndLeavesClientRowsAlone) {
  // A client's own rows of the same service, day and orders.
  for (int Sort : {1, 2, 3})
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, "
        "SORT_ORDER) values (7, 1, 'MON', 90, 1, " +
        std::to_string(Sort) + ")");
  TDefaultItemsRules Rules(Module());
  Rules.Show(1, "MON");
  for (int Item : {10, 11, 12}) Add(Rules, Item);
  // Moving item 12 up from 3 swaps the numbers with item 11: 12 gets 2 and 11 gets 3. The cursor
  // stays with item 12, so it could be moved again.
  GoTo(Rules, 3);
  Rules.MoveUp();
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"10:1:1", "12:1:2", "11:1:3"}));
  EXPECT_EQ(Rules.QueryDefaultItems().FieldByName("Item_ID")->AsInteger(), 12)
      << "it stays current";
  // The first row has no neighbour above and the last none below; in both cases the order is
  // expected to stay as it was.
  GoTo(Rules, 1);
  Rules.MoveUp();
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"10:1:1", "12:1:2", "11:1:3"})) << "the first";
  GoTo(Rules, 3);
  Rules.MoveDown();
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"10:1:1", "12:1:2", "11:1:3"})) << "the last";
  GoTo(Rules, 1);
  Rules.MoveDown();
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"12:1:1", "10:1:2", "11:1:3"}));
  // The client's rows have the same service, day and sort orders as the defaults, so a move that
  // did not limit itself to person 0 would change them.
  EXPECT_EQ(Day("MON", 7), (std::vector<std::string>{"90:1:1", "90:1:2", "90:1:3"}));
  // A row at 0 does not move down.
  Run("update Default_Items set SORT_ORDER = 0 where PERSON_ID = 0 and ITEM_ID = 12");
  // The order was changed behind the query's back, so it must be read again before a row with
  // order 0 can be located.
  Rules.QueryDefaultItems().Refresh();
  GoTo(Rules, 0);
  Rules.MoveDown();
  // Item 12 keeps 0 although item 10 follows it in the list.
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"12:1:0", "10:1:2", "11:1:3"}));
  // Neither the completed moves nor those that did nothing may leave a transaction open.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// Deleting item 11 leaves the orders 1 and 3. With nobody at 2 there is nothing to swap, so item
// 12 takes 2 and does not jump past item 10.
TEST_F(DefaultItems, AfterADeleteTheLastRowMovesIntoTheGap) {
  TDefaultItemsRules Rules(Module());
  Rules.Show(1, "MON");
  for (int Item : {10, 11, 12}) Add(Rules, Item);
  GoTo(Rules, 2);
  Rules.QueryDefaultItems().Delete();
  GoTo(Rules, 3);
  Rules.MoveUp();
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"10:1:1", "12:1:2"}));
}

// Copying adds rows and does not replace those already there, so a second press doubles the rows
// on the target days.
TEST_F(DefaultItems, DupeMondayFillsTheLaterServiceDaysEachTimeItIsPressed) {
  TDefaultItemsRules Rules(Module());
  Rules.Show(1, "MON");
  for (int Item : {10, 11}) Add(Rules, Item);
  Rules.QueryDefaultItems().Edit();
  // The quantity is left in an unposted edit on purpose of the check: switching to Wednesday must
  // save it, as the copies below expect 3.
  Rules.QueryDefaultItems().FieldByName("Quantity")->SetAsInteger(3);
  Rules.Show(1, "WED");
  // Wednesday is shown while Monday is copied, so the source does not depend on the day on
  // display.
  Rules.DupeMonday(AgencyServiceDays(Module()));
  EXPECT_EQ(Rules.Day(), "WED") << "the day shown stays";
  // The rows shown must include the ones just copied to Wednesday, so the view is read again after
  // the copy.
  EXPECT_EQ(Rules.QueryDefaultItems().RecordCount(), 2);
  for (const char* Code : {"TUE", "WED", "THU", "FRI"})
    EXPECT_EQ(Day(Code), (std::vector<std::string>{"10:1:1", "11:3:2"})) << Code;
  // Saturday and Sunday are no service days in this setup and get no rows.
  for (const char* Code : {"SAT", "SUN"}) EXPECT_TRUE(Day(Code).empty()) << Code;
  Rules.DupeMonday(AgencyServiceDays(Module()));
  // Both rounds of copies keep Monday's sort orders, so Friday now has two rows at 1 and two at 2.
  EXPECT_EQ(Day("FRI"), (std::vector<std::string>{"10:1:1", "10:1:1", "11:3:2", "11:3:2"}));
  // Monday is the source and not a target, so it still has its two rows.
  EXPECT_EQ(Day("MON"), (std::vector<std::string>{"10:1:1", "11:3:2"}));
}

}  // namespace
}  // namespace bv
