/*
 * Checks the rules behind the window of lists: what a rights letter allows, how the fulfilment
 * defaults of a list are kept consistent, how a list is deleted and how a pending edit is settled.
 * The rules act on the current row of the shared QueryLists, so a test first moves to a list by
 * name and then calls the rule. Questions are queued in Prompt beforehand, and the outcome is read
 * back from the database and from the query's state.
 */
#include "lists/lists_rules.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/list_fulfilment.h"
#include "tests/lists/lists_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class ListsRules : public testing::TListsTest {
 protected:
  void SetUp() override {
    testing::TListsTest::SetUp();
    Service(2, "Frozen");
    Item(5, "Sandwich");
    List(1, "Gala");
    List(2, "Picnic");
  }
  // Moves the shared query to the named list and returns it. DeleteList and the choice rules take
  // no key and work on this current row.
  TCairnQuery& Shown(const char* Name) {
    TCairnQuery& Q = Lists().QueryLists();
    EXPECT_TRUE(Q.Locate("List_Name", cairn::Variant(Name), {}));
    return Q;
  }
};

TEST_F(ListsRules, TheLetterDecidesBetweenChangingAndReadingOnly) {
  struct TCase {
    const char* Letter;
    bool ReadOnly;
  };
  for (const TCase C : {TCase{"A", false}, {"W", false}, {"R", true}, {"O", true}}) {
    // The signed-in user and the letter given to ApplyRights are set alike, since the queries and
    // the rules both depend on the rights.
    SignInAs(C.Letter);
    TListsRules Rules(Lists());
    EXPECT_EQ(Rules.ApplyRights(C.Letter) == laReadOnly, C.ReadOnly) << C.Letter;
    Rules.OpenQueries();
    EXPECT_EQ(Lists().QueryLists().ReadOnly(), C.ReadOnly) << C.Letter;
    EXPECT_EQ(Lists().QueryListMembers().ReadOnly(), C.ReadOnly) << C.Letter;
    EXPECT_EQ(Lists().QueryLists().RecordCount(), 2) << C.Letter;
    // Closing ends the round, so the next letter opens its queries anew and its ReadOnly is not a
    // leftover.
    CloseLists();
  }
  // The letter must match exactly: nothing, an unknown letter, a lower-case "a" and "AW" are all
  // refused with the same text.
  for (const char* Letter : {"", "X", "a", "AW"}) {
    TListsRules Rules(Lists());
    try {
      Rules.ApplyRights(Letter);
      ADD_FAILURE() << Letter;
    } catch (const std::exception& E) {
      EXPECT_EQ(E.what(), SandivoreRightsErrorText) << Letter;
    }
  }
  EXPECT_TRUE(GetIsModuleInstalled("Sandivore"));
  EXPECT_FALSE(GetIsModuleInstalled("Corvestra"));
}

TEST_F(ListsRules, AReadingUserCannotSaveAList) {
  SignInAs("R");
  TListsRules Rules(Lists());
  Rules.ApplyRights("R");
  // The query refuses both a new row and an edit, while DeleteList throws ERightsRefused from the
  // rules.
  EXPECT_ANY_THROW(Lists().QueryLists().Append());
  EXPECT_ANY_THROW(Shown("Gala").Edit());
  EXPECT_THROW(Rules.DeleteList(), ERightsRefused);
  EXPECT_EQ(Column("select count(*) from Lists"), (std::vector<std::string>{"2"}));
}

TEST_F(ListsRules, TheFulfilmentDefaultsStayConsistent) {
  Run("update Lists set Service_Method = 'S', Service_Used = 2, Item_Method = 'S', "
      "Item_to_Deliver = 5, Quantity = 3 where Record_ID = 1");
  TListsRules Rules(Lists());
  TCairnQuery& Gala = Shown("Gala");
  // Nothing to clear: no edit.
  EXPECT_FALSE(Rules.ServiceChoiceChanged());
  EXPECT_FALSE(Rules.ItemsChoiceChanged());
  EXPECT_EQ(Gala.State(), cairn::dsBrowse);
  Gala.Edit();
  Gala.FieldByName("Service_Method")->SetAsString("C");
  Gala.FieldByName("Item_Method")->SetAsString("D");
  // The methods are now "C" and "D", so the service, the item and the quantity no longer apply.
  // The calls empty them and return true, and after Post the row reads "C||D||".
  EXPECT_TRUE(Rules.ServiceChoiceChanged());
  EXPECT_TRUE(Rules.ItemsChoiceChanged());
  Gala.Post();
  EXPECT_EQ(Column("select Service_Method, Service_Used, Item_Method, Item_to_Deliver, Quantity "
                   "from Lists where Record_ID = 1"),
            (std::vector<std::string>{"C||D||"}));
  // Picking a service or an item selects the specified method.
  Rules.ServicePicked();
  Rules.ItemPicked();
  // Post had returned the query to browse, so it is the picking itself that starts this edit.
  EXPECT_EQ(Gala.State(), cairn::dsEdit);
  EXPECT_EQ(Gala.FieldByName("Service_Method")->AsString(), "S");
  EXPECT_EQ(Gala.FieldByName("Item_Method")->AsString(), "S");
  // The picks are dropped unsaved; they were checked in the row buffer.
  Gala.Cancel();
}

TEST_F(ListsRules, DeletingAListAsksTwiceAndTakesItsMembersAndPendingRequests) {
  Client(7, "A");
  Member(1, 7, "Y");
  Member(2, 7, "Y");
  TFulfilmentOptions O;
  O.ListID = 1;
  O.ListName = "Gala";
  O.DeliveryDate = cairn::EncodeDate(2026, 3, 11);
  O.Service = scClientsOwn;
  O.Items = icSelected;
  O.ItemID = 5;
  O.Quantity = 1;
  // Two runs give member 7 two requests, one to be marked delivered and one left pending. The loop
  // variable hides the fixture's Run, hence this->Run below.
  for (int Run = 0; Run < 2; ++Run) {
    Prompt.Expect(pkConfirmation, ConfirmFulfilmentText(1), paOK);
    Prompt.Expect(pkInformation, GeneratedDeliveriesText);
    TListFulfilment(Lists()).Fulfill(O);
  }
  this->Run("update EpisodicDeliveries set Fulfilled = 'Y' where Record_ID = 1");
  // The two runs left history entries that would otherwise stand before the one for the deletion.
  this->Run("delete from History");
  TListsRules Rules(Lists());

  Shown("Gala");
  Prompt.Expect(pkWarning, DeleteListQuestionText, paNo);
  // No at the first question ends the matter, and the question about pending requests is not
  // reached.
  EXPECT_FALSE(Rules.DeleteList());
  Prompt.Expect(pkWarning, DeleteListQuestionText, paYes);
  Prompt.Expect(pkWarning, CancelPendingQuestionText, paYes);
  EXPECT_TRUE(Rules.DeleteList());
  EXPECT_EQ(Column("select List_Name from Lists"), (std::vector<std::string>{"Picnic"}));
  EXPECT_EQ(Column("select List_ID from List_Members"), (std::vector<std::string>{"2"}));
  // Request 1 is delivered and survives with its item row; the pending request 2 is gone.
  EXPECT_EQ(Column("select Record_ID, Fulfilled from EpisodicDeliveries"),
            (std::vector<std::string>{"1|Y"}));
  EXPECT_EQ(Column("select Deliv_ID from Default_Items"), (std::vector<std::string>{"1"}));
  // One entry covers the whole deletion; cancelling the pending requests on the way adds none of
  // its own.
  EXPECT_EQ(History(),
            (std::vector<std::string>{"||3/4/2026 10:30:00 AM|Gala list deleted.|kim|"}));
  // After the deletion the query stands on the remaining list.
  EXPECT_EQ(Lists().CurrentListName(), "Picnic");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsRules, AListDeletedWithItsRequestsKeptLeavesThemPointingAtNoList) {
  Client(7, "A");
  Member(2, 7, "N");
  // A bare request row is enough, since this test only follows its List_ID.
  Run("insert into EpisodicDeliveries (Person_ID, List_ID) values (7, 2)");
  TListsRules Rules(Lists());
  Shown("Picnic");
  // An edit pending is saved first; the name deleted is the one saved.
  Lists().QueryLists().Edit();
  // The apostrophe would end a quoted text in SQL, so the name also shows that the history entry
  // is written correctly with it.
  Lists().QueryLists().FieldByName("List_Name")->SetAsString("Picnic O'Day");
  Prompt.Expect(pkWarning, DeleteListQuestionText, paYes);
  // No to the second question keeps the requests but does not stop the deletion, which returns
  // true; the members go in either case.
  Prompt.Expect(pkWarning, CancelPendingQuestionText, paNo);
  EXPECT_TRUE(Rules.DeleteList());
  EXPECT_EQ(Column("select List_ID from EpisodicDeliveries"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Column("select count(*) from List_Members"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Column("select Event from History"),
            (std::vector<std::string>{"Picnic O'Day list deleted."}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsRules, APendingEditIsSettledBeforeTheMembersAndTheClose) {
  TListsRules Rules(Lists());
  // The local reference takes the name of the fixture's method, so the method is called through
  // this.
  TCairnQuery& Lists = this->Lists().QueryLists();
  Lists.Append();
  Lists.FieldByName("List_Name")->SetAsString("Fair");
  Prompt.Expect(pkConfirmation, SaveListBeforeMembersText, paYes);
  EXPECT_TRUE(Rules.SettleBeforeMembers());
  EXPECT_EQ(Column("select count(*) from Lists"), (std::vector<std::string>{"3"}));
  // Closing with an unsaved new list: No discards it.
  Lists.Append();
  Lists.FieldByName("List_Name")->SetAsString("Lost");
  // No counts as settled: the new row is cancelled, the result is true and the window may close.
  Prompt.Expect(pkConfirmation, SaveBeforeClosingListsText, paNo);
  EXPECT_TRUE(Rules.SettleBeforeClosing());
  EXPECT_EQ(Lists.State(), cairn::dsBrowse);
  // A save refused keeps the edit and the window.
  Lists.Append();
  Prompt.Expect(pkConfirmation, SaveBeforeClosingListsText, paYes);
  // Yes leads to a save, and the blank name makes it fail with this error. The result is false and
  // the row stays in insert state, so the user can still enter a name.
  Prompt.Expect(pkError, BlankListNameText);
  EXPECT_FALSE(Rules.SettleBeforeClosing());
  EXPECT_EQ(Lists.State(), cairn::dsInsert);
  // The refused row must be cancelled here, or the last call below would find something pending
  // and ask.
  Lists.Cancel();
  // "Fair" was saved and "Lost" discarded; the nameless row never reached the table.
  EXPECT_EQ(Column("select List_Name from Lists order by List_Name"),
            (std::vector<std::string>{"Fair", "Gala", "Picnic"}));
  // Nothing pending: nothing asked.
  EXPECT_TRUE(Rules.SettleBeforeMembers());
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
