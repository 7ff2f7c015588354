/*
 * Checks what can be done to the deliveries already recorded for a client: listing the recent
 * ones, changing funding codes, deleting a delivery along with what hangs on it, and adding,
 * changing, removing or moving its items. The tests seed rows with the base fixture's helpers,
 * read a delivery or item as a record, hand that record to the rules and then compare the tables
 * through SQL. Number_Meals of a delivery has to follow its item rows through all item operations.
 * Questions and errors go through Prompt, where an expected question is entered with its answer
 * before the call that asks it.
 */
#include "deliveries/recorded_deliveries_rules.h"

#include <gtest/gtest.h>

#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// The rules are bound to person 7. Person 8 serves as the other client, whose rows must stay as
// they are.
class RecordedDeliveries : public testing::TDeliveriesTest {
 protected:
  TRecordedDeliveriesRules Rules() { return TRecordedDeliveriesRules(Module(), 7, "C-7"); }
  // Searches person 7's deliveries of the last RecencyMax days only. A miss fails the test but
  // still returns an empty record, so the caller goes on without reading something that isn't
  // there.
  TRecordedDelivery Find(int64_t ID) {
    for (const TRecordedDelivery& D : ReadRecentDeliveries(Module(), 7, RecencyMax))
      if (D.DelivID == ID) return D;
    ADD_FAILURE() << "no delivery " << ID;
    return {};
  }
  // EXPECT_GT doesn't leave the function, so the size is tested once more before indexing; a
  // missing item gives a blank one.
  TDeliveredItem ItemOf(int64_t DelivID, size_t Index = 0) {
    const std::vector<TDeliveredItem> Items = ReadDeliveredItems(Module(), DelivID);
    EXPECT_GT(Items.size(), Index);
    return Items.size() > Index ? Items[Index] : TDeliveredItem{};
  }
  Rows Meals() { return Column("select Deliv_ID, Number_Meals from Deliveries order by Deliv_ID"); }
};

TEST_F(RecordedDeliveries, RecentListStartsStrictlyAfterTodayMinusTheDays) {
  // The delivery 45 days back is left out and the one 44 days back is kept, so the limit day
  // itself doesn't belong to the list.
  Delivery(1, 7, FixtureToday - 45);
  Delivery(2, 7, FixtureToday - 44);
  Delivery(3, 7, FixtureToday);
  Delivery(4, 8, FixtureToday);
  std::vector<int64_t> IDs;
  for (const TRecordedDelivery& D : ReadRecentDeliveries(Module(), 7, RecencyDefault))
    IDs.push_back(D.DelivID);
  // Newest first, and without delivery 4, which is person 8's.
  EXPECT_EQ(IDs, (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(LastDeliveryText(LastDeliveryDate(Module(), 7)), "Monday, December 14, 2026");
  // Person 99 has no deliveries; the date that comes back is written as an empty text.
  EXPECT_EQ(LastDeliveryText(LastDeliveryDate(Module(), 99)), "");
}

TEST_F(RecordedDeliveries, FundingEditsAreWrittenInTheOrderPosted) {
  Delivery(1, 7, FixtureToday);
  Delivery(2, 7, FixtureToday);
  Run("update Deliveries set Funding_Desc = 'AAA'");
  // Posted queues a change and Write carries the queue out and empties it. The queue has to keep
  // its order and both changes of delivery 1: BBB first and AAA last leaves AAA, while the reverse
  // would leave BBB.
  TFundingChanges Changes(Module());
  Changes.Open();
  Changes.Posted(1, "AAA", "BBB");
  Changes.Posted(2, "AAA", "AAA");  // unchanged: nothing to write
  Changes.Posted(2, "AAA", "CCC");
  Changes.Posted(1, "BBB", "AAA");  // changed back: written twice, ends with its first code
  EXPECT_EQ(Changes.Count(), 3u);
  Changes.Write();
  EXPECT_EQ(Changes.Count(), 0u);
  EXPECT_EQ(Column("select Deliv_ID, Funding_Desc from Deliveries order by Deliv_ID"),
            (Rows{"1|AAA", "2|CCC"}));
}

TEST_F(RecordedDeliveries, DeletingAWalkInReopensOnlyItsOwnRequestsAndDropsItsEvent) {
  const cairn::TDateTime Day = FixtureToday - 2;
  // The type EW is compared letter by letter: E with the request's schedule kind and W with its
  // delivery type, along with person, date and service 1. Each request below except the first
  // differs in just one of these.
  Delivery(1, 7, Day, "EW", 1, 2);
  DeliveredItem(1, 7, Day, 10, 1);
  Delivery(2, 8, Day, "EW", 1, 2);
  Request(7, Day, "E", "W", "Y");     // fulfilled by delivery 1: reopened
  Request(7, Day, "E", "D", "Y");     // another kind: stays
  Request(7, Day, "E", "W", "Y", 2);  // another service: stays
  Request(8, Day, "E", "W", "Y");     // another client: stays
  Request(7, Day, "S", "W", "Y");     // another schedule kind: stays
  // Event 55 of person 7 is the one that goes with the walk-in. The next two differ in the event
  // id or in the person, and stay.
  Event(7, Day, 55);
  Event(7, Day, 56);
  Event(8, Day, 55);
  Prompt.Expect(pkConfirmation,
                "Delete the 12/12/2026 delivery?\r\nA deletion can not be reversed!", paYes);
  EXPECT_TRUE(Rules().DeleteDelivery(Find(1)));
  EXPECT_EQ(Column("select Deliv_ID from Deliveries"), (Rows{"2"}));
  EXPECT_EQ(Column("select Deliv_ID from Delivered_Items"), Rows{});
  // Reopening empties Fulfilled and keeps the request: all five rows are still there and only the
  // first has lost its Y.
  EXPECT_EQ(Column("select Person_ID, Delivery_Type, Svcs_Used, Fulfilled from "
                   "EpisodicDeliveries"),
            (Rows{"7|W|1|", "7|D|1|Y", "7|W|2|Y", "8|W|1|Y", "7|W|1|Y"}));
  EXPECT_EQ(Column("select PERSON_ID, EVENT_ID from Events"),
            (Rows{"7|56", "8|55"}));
  EXPECT_EQ(History(), (Rows{"7|C-7|Walk-in credits for 12/12/2026 deleted.|12/12/2026|Ada Admin"}));
}

TEST_F(RecordedDeliveries, DeleteDeliveryHistoryTextFollowsTheTypeLetter) {
  // The type's second letter picks the wording. D has a text of its own, as W has in the walk-in
  // test; a letter without one, like X, is put into the text itself.
  struct Case {
    const char* Type;
    const char* Event;
  } Cases[] = {{"ED", "Delivery credits for 12/14/2026 deleted."},
               {"OX", "12/14/2026 X deleted."}};
  int ID = 1;
  for (const Case& C : Cases) {
    Delivery(ID, 7, FixtureToday, C.Type);
    Prompt.Expect(pkConfirmation,
                  "Delete the 12/14/2026 delivery?\r\nA deletion can not be reversed!", paYes);
    EXPECT_TRUE(Rules().DeleteDelivery(Find(ID)));
    EXPECT_EQ(Column("select Event from History").back(), C.Event);
    ++ID;
  }
}

TEST_F(RecordedDeliveries, DeclinedOrFailedDeleteKeepsEverything) {
  Delivery(1, 7, FixtureToday, "ED");
  DeliveredItem(1, 7, FixtureToday, 10, 1);
  Prompt.Expect(pkConfirmation,
                "Delete the 12/14/2026 delivery?\r\nA deletion can not be reversed!", paNo);
  EXPECT_FALSE(Rules().DeleteDelivery(Find(1)));
  // A reader's rights refuse the change inside the transaction.
  const TRecordedDelivery D = Find(1);
  // The delivery was read before this sign-in, so what is refused is the change and not the
  // reading.
  SignIn("R").cUserFullName = "Ada Admin";
  Prompt.Expect(pkConfirmation,
                "Delete the 12/14/2026 delivery?\r\nA deletion can not be reversed!", paYes);
  // The error comes after the confirmed question. The result is false just as for a declined one,
  // and the rollback leaves delivery, item and History as they were.
  Prompt.Expect(pkError, DeleteDeliveryFailedText);
  EXPECT_FALSE(Rules().DeleteDelivery(D));
  EXPECT_EQ(Column("select Deliv_ID from Deliveries"), Rows{"1"});
  EXPECT_EQ(Column("select Deliv_ID from Delivered_Items"), Rows{"1"});
  EXPECT_EQ(History(), Rows{});
}

// Each item operation moves the meal count by exactly the item's meals.
TEST_F(RecordedDeliveries, ItemOperationsKeepTheMealCountInStep) {
  // Each case starts with 10 meals on delivery 1 and 5 on delivery 2. One piece of item 10 is
  // worth 2 meals, of item 11 none and of item 12 three; item 99 isn't in Items.
  struct Case {
    const char* Name;
    int Item, Qty;
    std::function<bool(TRecordedDeliveriesRules&, RecordedDeliveries&)> Run;
    Rows Meals;
    Rows Items;  // "deliv|item|qty"
  };
  // The count moves by the change in quantity times the item's worth. Raising item 10 from 1 to 3
  // adds 2 x 2, so 10 becomes 14; lowering it from 3 to 1 gives 6; adding 2 of item 12 adds 6 and
  // gives 16.
  const std::vector<Case> Cases = {
      {"raise 1 to 3, item worth 2", 10, 1,
       [this](auto& R, auto&) { return R.EditQuantity(ItemOf(1), 3); },
       {"1|14", "2|5"}, {"1|10|3"}},
      {"lower 3 to 1, item worth 2", 10, 3,
       [this](auto& R, auto&) { return R.EditQuantity(ItemOf(1), 1); },
       {"1|6", "2|5"}, {"1|10|1"}},
      {"raise an item worth 0", 11, 1,
       [this](auto& R, auto&) { return R.EditQuantity(ItemOf(1), 4); },
       {"1|10", "2|5"}, {"1|11|4"}},
      {"add 2 of an item worth 3", 10, 1,
       [this](auto& R, auto&) { return R.AddItem(Find(1), 12, 2); },
       {"1|16", "2|5"}, {"1|10|1", "1|12|2"}},
      {"add an item worth 0", 10, 1,
       [this](auto& R, auto&) { return R.AddItem(Find(1), 11, 5); },
       {"1|10", "2|5"}, {"1|10|1", "1|11|5"}},
      {"remove 3 of an item worth 2", 10, 3,
       [this](auto& R, auto&) {
         // Three pieces worth 2 take 6 meals away, so 10 becomes 4.
         Prompt.Expect(pkConfirmation, RemoveItemQuestionText, paYes);
         return R.RemoveItem(ItemOf(1));
       },
       {"1|4", "2|5"}, {}},
      {"remove an item Items lacks", 99, 3,
       [this](auto& R, auto&) {
         // An item that Items doesn't know counts as 0 meals: its row goes, the count stays at 10.
         Prompt.Expect(pkConfirmation, RemoveItemQuestionText, paYes);
         return R.RemoveItem(ItemOf(1));
       },
       {"1|10", "2|5"}, {}},
      {"move 3 of an item worth 2", 10, 3,
       [this](auto& R, auto&) {
         // The 6 meals leave delivery 1, 10 to 4, and join delivery 2, 5 to 11. Delivery 2 is the
         // only candidate, three days after the item's own date.
         return R.MoveItem(ItemOf(1), R.MoveCandidates(ItemOf(1)).at(0));
       },
       {"1|4", "2|11"}, {"2|10|3"}},
      {"move an item worth 0", 11, 3,
       [this](auto& R, auto&) {
         return R.MoveItem(ItemOf(1), R.MoveCandidates(ItemOf(1)).at(0));
       },
       {"1|10", "2|5"}, {"2|11|3"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The cases share one database, so both tables are emptied and seeded again before each.
    Run("delete from Deliveries");
    Run("delete from Delivered_Items");
    Delivery(1, 7, FixtureToday, "OD", 1, 10);
    Delivery(2, 7, FixtureToday + 3, "OD", 2, 5);
    DeliveredItem(1, 7, FixtureToday, C.Item, C.Qty);
    TRecordedDeliveriesRules R = Rules();
    EXPECT_TRUE(C.Run(R, *this));
    EXPECT_EQ(Meals(), C.Meals);
    EXPECT_EQ(Column("select Deliv_ID, Item_ID, Quantity from Delivered_Items"),
              C.Items);
  }
  // A moved item takes the other delivery's date and weekday and keeps its service.
  EXPECT_EQ(Column("select Deliv_Dt, DOW, Service_ID from Delivered_Items"),
            Rows{"12/17/2026|MON|1"});
}

TEST_F(RecordedDeliveries, MealCountsChangeRelativeToTheStoredCount) {
  Delivery(1, 7, FixtureToday, "OD", 1, 10);
  DeliveredItem(1, 7, FixtureToday, 10, 3);
  const TRecordedDelivery Read = Find(1);
  const TDeliveredItem Item = ItemOf(1);
  // Another window changes the count after this one read it.
  Run("update Deliveries set Number_Meals = 20");
  TRecordedDeliveriesRules R = Rules();
  ASSERT_TRUE(R.AddItem(Read, 12, 1));
  // The change is applied to the stored 20 and not to the 10 in the record read earlier: 20 + 3 =
  // 23. Removing 3 pieces worth 2 then gives 17.
  EXPECT_EQ(Meals(), Rows{"1|23"});
  Prompt.Expect(pkConfirmation, RemoveItemQuestionText, paYes);
  ASSERT_TRUE(R.RemoveItem(Item));
  EXPECT_EQ(Meals(), Rows{"1|17"});
}

TEST_F(RecordedDeliveries, FailedAddItemShowsItsErrorAndKeepsTheCount) {
  Delivery(1, 7, FixtureToday, "OD", 1, 10);
  const TRecordedDelivery D = Find(1);
  SignIn("R").cUserFullName = "Ada Admin";
  EXPECT_FALSE(Rules().AddItem(D, 12, 1));
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  // Only the kind of the message is compared, not its wording. Clear then takes it off the record
  // once it has been checked.
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: ", 0), 0u) << Prompt.Asked()[0];
  Prompt.Clear();
  EXPECT_EQ(Meals(), Rows{"1|10"});
  EXPECT_EQ(Column("select Record_ID from Delivered_Items"), Rows{});
}

TEST_F(RecordedDeliveries, MoveCandidatesLieWithinFourteenDaysOfAnyService) {
  // Both ends of the range belong to it: 14 days before and after are offered, 15 are not.
  // Delivery 2 is of another service and is offered all the same.
  const cairn::TDateTime Day = FixtureToday;
  Delivery(1, 7, Day);
  Delivery(2, 7, Day - 14, "OD", 2);
  Delivery(3, 7, Day + 14);
  Delivery(4, 7, Day - 15);
  Delivery(5, 7, Day + 15);
  Delivery(6, 7, Day, "OD", 2);  // the item's own date
  Delivery(7, 8, Day + 1);       // another client
  DeliveredItem(1, 7, Day, 10, 1);
  std::vector<int64_t> IDs;
  for (const TMoveCandidate& C : Rules().MoveCandidates(ItemOf(1))) IDs.push_back(C.DelivID);
  EXPECT_EQ(IDs, (std::vector<int64_t>{2, 3}));
  // The deliveries that remain are all outside the range, on the item's own date or another
  // client's, so the list is empty and no error is raised.
  Run("delete from Deliveries where Deliv_ID in (2, 3)");
  EXPECT_TRUE(Rules().MoveCandidates(ItemOf(1)).empty());
}

TEST(RecordedDeliveryTexts, MovingLabelAndEditOK) {
  TDeliveredItem Item;
  Item.MealItem = "Soup";
  for (auto [Qty, Text] : {std::pair{1, "Moving 1 Soup"}, std::pair{2, "Moving 2 Soup(s)"}}) {
    Item.Quantity = Qty;
    EXPECT_EQ(MovingLabel(Item), Text);
  }
  // With false, OK needs a quantity that differs from the old one, so 3 and 3 disable it. With
  // true it is enabled even for equal quantities.
  EXPECT_FALSE(EditQuantityOKEnabled(false, 3, 3));
  EXPECT_TRUE(EditQuantityOKEnabled(false, 3, 4));
  EXPECT_TRUE(EditQuantityOKEnabled(true, 1, 1));
}

}  // namespace
}  // namespace bv
