/*
 * Runs TCustomItemsRules against a test database and checks the rows, History lines and prompts it
 * leaves. In Default_Items, rows for person 0 are a service's defaults, rows for a client replace
 * them for one service and weekday, and rows with a DELIV_ID belong to a single request. A test
 * inserts rows, opens the rules through FormShow, acts, and reads the table back. An answer to a
 * prompt must be queued before the call that asks. The second fixture puts the same class into
 * request mode by calling SetRequest before FormShow.
 */
#include "schedules/custom_items_rules.h"

#include <gtest/gtest.h>

#include "app/user_rights.h"
#include "engine/support/date_time.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

class CustomItems : public testing::TSchedulesTest {
 protected:
  // The arguments of Item are person, service, weekday, item, quantity and sort order, with an
  // optional request number at the end.
  void SetUp() override {
    TSchedulesTest::SetUp();
    // Service 1's defaults: Monday soup and bread, Wednesday an apple.
    Item(0, 1, "MON", 10, 1, 1);
    Item(0, 1, "MON", 11, 2, 2);
    Item(0, 1, "WED", 12, 1, 1);
  }
  // FormShow loads the lists, so rows wanted at the start are inserted before this call. The
  // reference lasts until Rules is replaced or the fixture ends.
  TCustomItemsRules& Open() {
    Rules = std::make_unique<TCustomItemsRules>(Module(), 7, "C-7", 1);
    Rules->FormShow();
    return *Rules;
  }
  std::unique_ptr<TCustomItemsRules> Rules;
};

TEST_F(CustomItems, TheClientsOwnRowsReplaceTheDefaultsOfThatServiceAndDayOnly) {
  Item(7, 1, "MON", 12, 3, 1);
  Item(7, 2, "WED", 10, 1, 1);
  Item(7, 1, "MON", 11, 9, 1, "55");  // a request's row is not a weekday row
  struct TCase {
    int Service;
    const char* Day;
    bool Custom;
    Rows Items;
  };
  // Replacement goes by service and day together: the client's Monday row for service 1 and
  // Wednesday row for service 2 leave the Wednesday defaults of service 1 in force.
  const TCase Cases[] = {
      {1, "MON", true, {"12|3"}},
      {1, "WED", false, {"12|1"}},
      {2, "WED", true, {"10|1"}},
      {2, "MON", false, {}},
  };
  for (const TCase& C : Cases) {
    // Starts as the opposite of what is expected, so a call that forgot to set it would fail.
    bool Custom = !C.Custom;
    Rows Got;
    for (const TItemRow& R : WeekdayItems(Module(), 7, C.Service, C.Day, &Custom))
      Got.push_back(std::to_string(*R.ItemID) + "|" + std::to_string(R.Quantity));
    EXPECT_EQ(Got, C.Items) << C.Service << C.Day;
    EXPECT_EQ(Custom, C.Custom) << C.Service << C.Day;
  }
  ASSERT_EQ(RequestItems(Module(), 55).size(), 1u);
  EXPECT_EQ(RequestItems(Module(), 55)[0].Quantity, 9);
  EXPECT_TRUE(HasCustomItems(Module(), 7, 1));
  EXPECT_FALSE(HasCustomItems(Module(), 7, 3));
}

TEST_F(CustomItems, WithoutOwnRowsTheDefaultsShowReadOnlyUntilAddItemPostsABlankRow) {
  TCustomItemsRules& R = Open();
  EXPECT_EQ(R.nDaySelected, 0) << "Monday is the first delivery day";
  EXPECT_FALSE(R.ClientGridVisible());
  EXPECT_EQ(R.ServiceDefaults().size(), 2u);
  // The result is the new row's index. The row is posted at once with quantity 1 and no item, and
  // from then on the client's grid shows in place of the defaults.
  EXPECT_EQ(R.AddItem(), 0u);
  EXPECT_TRUE(R.ClientGridVisible());
  ASSERT_EQ(R.ClientItems().size(), 1u);
  EXPECT_EQ(R.ClientItems()[0].Quantity, 1);
  EXPECT_FALSE(R.ClientItems()[0].ItemID);
  EXPECT_EQ(ClientRows(), (Rows{"MON||1|1"}));
  // The two spaces are where the item's name would stand; the row has none yet.
  EXPECT_EQ(HistoryEvents(), (Rows{"1  assigned to MON"}));
  // The blank row never survives the dialog.
  R.Close();
  EXPECT_EQ(ClientRows(), Rows{});
}

TEST_F(CustomItems, PostsWriteTheHistoryOfWhatChanged) {
  // PostRow takes the row index, quantity, item and sort order. Each post is compared with the
  // stored row, and just the field that differs gets a History line.
  TCustomItemsRules& R = Open();
  R.AddItem();
  R.PostRow(0, 1, 10, 1);  // the item chosen: the old quantity was 1, so the item change counts
  R.PostRow(0, 4, 10, 1);
  // With no description to be found, History falls back on the number: "Item 99".
  R.PostRow(0, 4, 99, 1);  // an item Items does not hold
  EXPECT_EQ(HistoryEvents(), (Rows{"1  assigned to MON", "On MON Item changed from  to Soup",
                                   "Qty of Soup on MON changed fr 1 to 4",
                                   "On MON Item changed from Soup to Item 99"}));
  EXPECT_EQ(ClientRows(), (Rows{"MON|99|4|1"}));
}

TEST_F(CustomItems, AddItemSortsAfterTheLargestAndDeleteAsksAndAudits) {
  Item(7, 1, "MON", 10, 2, 5);
  TCustomItemsRules& R = Open();
  // The largest sort order is 5, so the new row gets 6.
  R.AddItem();
  EXPECT_EQ(ClientRows(), (Rows{"MON|10|2|5", "MON||1|6"}));
  Prompt.Expect(pkConfirmation, "Delete the selected delivery item?", paNo);
  // Answering No leaves the row in place and writes no History, which is why one removal line is
  // expected below and not two.
  EXPECT_FALSE(R.DeleteItem(0));
  Prompt.Expect(pkConfirmation, "Delete the selected delivery item?", paYes);
  EXPECT_TRUE(R.DeleteItem(0));
  EXPECT_EQ(ClientRows(), (Rows{"MON||1|6"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"1  assigned to MON", "2 Soup on MON removed"}));
  // The text after << is evaluated when the check fails, so index 0 is not read from an empty
  // list.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(CustomItems, CopyingAddsToWhatIsThereAndAuditsEachRow) {
  TCustomItemsRules& R = Open();
  R.CopyItems(ccSelectedDay);
  // Copying a second time is not refused and does not merge: each default row is inserted again,
  // with its own History line.
  R.CopyItems(ccSelectedDay);
  EXPECT_EQ(ClientRows(), (Rows{"MON|10|1|1", "MON|10|1|1", "MON|11|2|2", "MON|11|2|2"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"1 Soup assigned to MON", "2 Bread assigned to MON",
                                   "1 Soup assigned to MON", "2 Bread assigned to MON"}));
}

TEST_F(CustomItems, EntireWeekCopiesOnlyTheAgencysDays) {
  DeliveryDays("MON WED SAT");
  // Defaults also exist for Tuesday and Sunday, which are not delivery days here, so neither may
  // appear among the copied rows.
  Item(0, 1, "TUE", 10, 1, 1);
  Item(0, 1, "SAT", 11, 1, 1);
  Item(0, 1, "SUN", 12, 1, 1);
  TCustomItemsRules& R = Open();
  R.SelectDay(2);
  R.CopyEntireWeek();
  // The copy works through several days, but the day selected before it must be selected again
  // afterwards.
  EXPECT_EQ(R.nDaySelected, 2);
  EXPECT_EQ(ClientRows(), (Rows{"MON|10|1|1", "MON|11|2|2", "SAT|11|1|1", "WED|12|1|1"}));
}

TEST_F(CustomItems, DupeMondayFillsTheOtherAgencyDaysNeverMonday) {
  TCustomItemsRules& R = Open();
  // Monday has defaults of soup and bread, but this copies the client's own rows, so nothing
  // happens yet.
  R.DupeMonday();
  EXPECT_EQ(ClientRows(), Rows{}) << "no Monday rows, nothing to copy";
  Item(7, 1, "MON", 12, 2, 1);
  // Saturday is not a delivery day, so its row must neither be replaced nor joined by the Monday
  // item.
  Item(7, 1, "SAT", 11, 1, 1);
  R.DupeMonday();
  EXPECT_EQ(ClientRows(), (Rows{"FRI|12|2|1", "MON|12|2|1", "SAT|11|1|1", "THU|12|2|1",
                                "TUE|12|2|1", "WED|12|2|1"}));
}

TEST_F(CustomItems, ClearDayWritesNoHistoryAndClearAllKeepsRequestRows) {
  Item(7, 1, "MON", 10, 1, 1);
  Item(7, 1, "TUE", 10, 1, 1);
  Item(7, 2, "TUE", 10, 1, 1);
  Item(7, 1, "TUE", 11, 1, 1, "55");
  TCustomItemsRules& R = Open();
  Prompt.Expect(pkConfirmation, "Clear the items for this day for this client?", paYes);
  EXPECT_TRUE(R.ClearDay());
  // Monday is gone. The two equal lines are the Tuesday rows of services 1 and 2; the request's
  // row is not listed by ClientRows here.
  EXPECT_EQ(ClientRows(), (Rows{"TUE|10|1|1", "TUE|10|1|1"}));
  EXPECT_EQ(HistoryEvents(), Rows{});
  Prompt.Expect(pkConfirmation, "Clear all custom items for this client?", paYes);
  EXPECT_TRUE(R.ClearAll());
  // Service 1 was the one shown, so its Tuesday row went, while the row of request 55 and the row
  // of service 2 remain.
  EXPECT_EQ(Column("select SERVICE_ID, DEL_DAY, DELIV_ID from Default_Items where PERSON_ID = 7 "
                   "order by SERVICE_ID"),
            (Rows{"1|TUE|55", "2|TUE|"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"All custom items removed"}));
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(CustomItems, SetQuantityPostsEachSelectedRow) {
  Item(7, 1, "MON", 10, 1, 1);
  Item(7, 1, "MON", 11, 2, 2);
  Item(7, 1, "MON", 12, 3, 3);
  TCustomItemsRules& R = Open();
  // The numbers in braces are row indexes, not items: rows 0 and 2 change, and row 1 keeps its
  // quantity of 2.
  R.SetQuantity({0, 2}, 5);
  EXPECT_EQ(ClientRows(), (Rows{"MON|10|5|1", "MON|11|2|2", "MON|12|5|3"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"Qty of Soup on MON changed fr 1 to 5",
                                   "Qty of Apple on MON changed fr 3 to 5"}));
}

TEST_F(CustomItems, ServiceChoiceFallsBackToTheClientsServiceWithAWarning) {
  TCustomItemsRules& R = Open();
  EXPECT_EQ(R.SelectService(2), "Custom Items: Frozen");
  EXPECT_EQ(R.nService, 2);
  Prompt.Expect(pkWarning,
                "Service 3 either does not exist or is not a delivery service.\r\nThe items will "
                "be reset to the Client's service.");
  // Service 3 is refused with a warning, and the client's own service 1 takes its place along with
  // its lists.
  EXPECT_EQ(R.SelectService(3), "Set Custom Delivery Items");
  EXPECT_EQ(R.nService, 1);
  EXPECT_EQ(R.ServiceDefaults().size(), 2u) << "the lists follow the service";
  EXPECT_EQ(DeliveryServiceLines(Module()),
            (Rows{"Frozen       [2]", "Home Meals       [1]"}));
  // The number in brackets picks the service, while the caption takes the text before it with its
  // padding spaces.
  EXPECT_EQ(R.SelectServiceFromLine("Frozen       [2]"), "Custom Items: Frozen       ");
  EXPECT_EQ(R.nService, 2);
  // Zero also goes back to the client's service, but without a warning.
  EXPECT_EQ(R.SelectService(0), "Custom Items: Home Meals");
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(CustomItems, ClosingDeletesBlankRowsOfTheShownServiceOnly) {
  // Three blank rows that differ in one respect each: another service, a request, and a plain one
  // of the shown service. The last is for Friday while Monday is shown, so closing clears blanks
  // on other days too.
  Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY) values (7, 2, 'TUE', "
      "1)");
  Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY) values (7, "
      "55, 1, 'TUE', 1)");
  Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY) values (7, 1, 'FRI', "
      "1)");
  Open().Close();
  EXPECT_EQ(Column("select SERVICE_ID, DELIV_ID from Default_Items where PERSON_ID = 7 order by "
                   "SERVICE_ID"),
            (Rows{"1|55", "2|"}));
}

TEST_F(CustomItems, RightsLetters) {
  SignIn("R");
  Module().cUserFullName = "Ada Admin";
  // Built here instead of through Open(), because the result of FormShow is what is being checked.
  TCustomItemsRules R(Module(), 7, "C-7", 1);
  EXPECT_EQ(R.FormShow(), iaReadOnly);
  EXPECT_THROW(R.AddItem(), ERightsRefused);
  EXPECT_EQ(ClientRows(), Rows{});
  // Rights are read anew at each FormShow, so changing the letter is enough to test the next case.
  Module().cUserRights = "O";
  EXPECT_EQ(R.FormShow(), iaReportsOnly);
  Module().cUserRights = "X";
  Prompt.Expect(pkError,
                "An unanticipated User Permissions error has occurred... the application will "
                "now terminate.");
  // The difference is checked and not the total. An unknown letter must both ask for termination
  // and throw, so that nothing after FormShow runs.
  const int Before = TerminateCount;
  EXPECT_THROW(R.FormShow(), EAbort);
  EXPECT_EQ(TerminateCount, Before + 1);
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

class RequestItemsEditor : public CustomItems {
 protected:
  // A request of service 1 dated Wednesday 16 December 2026.
  TCustomItemsRules& OpenRequest() {
    // The client's service is 2 but the request is for service 1, so a mix-up of the two would
    // show in the lists.
    Rules = std::make_unique<TCustomItemsRules>(Module(), 7, "C-7", 2);
    Rules->SetRequest(55, cairn::EncodeDate(2026, 12, 16), 1);
    Rules->FormShow();
    return *Rules;
  }
};

TEST_F(RequestItemsEditor, ShowsTheRequestsWeekdayAndComparesWithTheClientsOwnElseDefaults) {
  TCustomItemsRules& R = OpenRequest();
  EXPECT_EQ(R.SelectedDay(), "WED");
  ASSERT_EQ(R.ServiceDefaults().size(), 1u);
  EXPECT_EQ(R.ServiceDefaults()[0].ItemID, 12) << "the service's Wednesday defaults";
  Item(7, 1, "WED", 11, 2, 1);
  // The new row went in after the lists were loaded, so they have to be read again before it can
  // replace the defaults in the comparison.
  R.OpenQueries();
  ASSERT_EQ(R.ServiceDefaults().size(), 1u);
  EXPECT_EQ(R.ServiceDefaults()[0].ItemID, 11) << "the client's own Wednesday rows";
  R.SelectDay(0);
  EXPECT_EQ(R.SelectedDay(), "WED") << "the day does not change";
}

TEST_F(RequestItemsEditor, AddItemAndCopyWorkOnTheRequestAlone) {
  Item(7, 1, "WED", 11, 2, 4);
  Item(7, 1, "WED", 10, 1, 3, "55");
  TCustomItemsRules& R = OpenRequest();
  R.AddItem();
  // The new row sorts as 4, after the request's largest of 3; the client's weekday row with sort
  // order 4 plays no part.
  EXPECT_EQ(ClientRows("DELIV_ID = 55"), (Rows{"WED|10|1|3", "WED||1|4"}));
  R.CopyDefaultItemsForDay();
  EXPECT_EQ(ClientRows("DELIV_ID = 55"), (Rows{"WED|10|1|3", "WED||1|4", "WED|11|2|4"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"1  assigned to WED"})) << "the copy writes no History";
  // Blank request rows stay when the dialog closes.
  R.Close();
  // Three rows means the blank one is still there, unlike the blank weekday rows that closing
  // removes.
  EXPECT_EQ(ClientRows("DELIV_ID = 55").size(), 3u);
  EXPECT_EQ(ClientRows(), (Rows{"WED|11|2|4"}));
  Prompt.Expect(pkConfirmation, "Clear all items for this delivery date?", paYes);
  EXPECT_TRUE(R.ClearDay());
  EXPECT_EQ(ClientRows("DELIV_ID = 55"), Rows{});
  EXPECT_EQ(ClientRows(), (Rows{"WED|11|2|4"}));
  // Refused for a request, and no prompt is queued because none is expected.
  EXPECT_FALSE(R.ClearAll());
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(RequestItemsEditor, CopyWithoutAnySourceSaysSo) {
  Rules = std::make_unique<TCustomItemsRules>(Module(), 7, "C-7", 2);
  // Neither the client nor the service has rows for this weekday, so the copy has nothing to draw
  // on and must say so.
  Rules->SetRequest(55, cairn::EncodeDate(2026, 12, 15), 1);  // a Tuesday: no defaults
  Rules->FormShow();
  Prompt.Expect(pkInformation, "There are no default items for that day.");
  Rules->CopyDefaultItemsForDay();
  EXPECT_EQ(ClientRows("DELIV_ID = 55"), Rows{});
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(CustomItems, AnItemMissingFromItemsIsStillCopiedAndNamedByItsNumber) {
  // The default refers to item 99, which Items does not hold. A copy that took its rows through a
  // strict join with Items would lose it.
  Item(0, 1, "TUE", 99, 2, 1);
  TCustomItemsRules& R = Open();
  R.SelectDay(1);
  R.CopyItems(ccSelectedDay);
  EXPECT_EQ(ClientRows(), (Rows{"TUE|99|2|1"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"2 Item 99 assigned to TUE"}));
  ASSERT_EQ(R.ClientItems().size(), 1u);
  EXPECT_EQ(R.ClientItems()[0].Description, "Item 99");
}

}  // namespace
}  // namespace bv
