/*
 * Runs list fulfilment and its withdrawal against a test database and reads the written tables
 * back as text rows. A run starts from a TFulfilmentOptions value, asks for confirmation through
 * the scripted Prompt, then writes one EpisodicDeliveries request per chosen member, item rows in
 * Default_Items and one History entry. Prompts are queued before the call that shows them, so a
 * test states its expected questions first and its results after. The withdrawal tests build on
 * the same fixture and start from requests that real runs have written. Two tests at the end of
 * the options part need no database and check the pure functions alone.
 */
#include "lists/list_fulfilment.h"

#include <gtest/gtest.h>

#include "engine/access/query.h"
#include "tests/lists/lists_test.h"

namespace bv {
namespace {

using cairn::EncodeDate;

// Wednesday 11 March 2026.
const cairn::TDateTime Wednesday = EncodeDate(2026, 3, 11);

// List 1 holds one member for each situation: 7 confirmed with an own quantity of 3, 8 without a
// mark, 9 hidden, 10 marked "N". Client 7 alone gets a Wednesday route, so the written requests
// show whether the day's route or the general one was taken.
class ListFulfilment : public testing::TListsTest {
 protected:
  void SetUp() override {
    testing::TListsTest::SetUp();
    Service(1, "Hot Meals");
    Service(2, "Frozen");
    Item(5, "Sandwich");
    // "Summer Picnic Party " is the name's first 20 characters.
    List(1, "Summer Picnic Party Day");
    Client(7, "A");
    Run("update Clients set WED_RTE = 'W1', WED_STOP = 5 where PERSON_ID = 7");
    Client(8, "S", "E", 2);  // episodic, no Wednesday route, and stopped: status is not looked at
    Client(9, "A");
    Client(10, "A");
    Member(1, 7, "Y", true, "3");
    Member(1, 8, "");
    Member(1, 9, "Y", false);  // hidden
    Member(1, 10, "N");
  }
  // Gives a complete set of choices: the clients' own service, item 5, quantity 1. Tests change
  // single fields of the returned copy, so a changed result traces back to that field.
  TFulfilmentOptions Options(TConfirmedChoice Confirmed = ccIrrelevant) {
    TFulfilmentOptions O;
    O.ListID = 1;
    O.ListName = "Summer Picnic Party Day";
    O.DeliveryDate = Wednesday;
    O.Confirmed = Confirmed;
    O.Service = scClientsOwn;
    O.Items = icSelected;
    O.ItemID = 5;
    O.Quantity = 1;
    return O;
  }
  // Fulfils with the confirmation answered; the count fulfilled.
  int32_t Fulfill(const TFulfilmentOptions& O, int32_t Expected, TPromptAnswer Answer = paOK) {
    // Both prompts are queued before the run because Fulfill shows them while it works. A run that
    // is not answered with OK stops at the question, so the closing information is queued for paOK
    // alone.
    Prompt.Expect(pkConfirmation, ConfirmFulfilmentText(Expected), Answer);
    if (Answer == paOK) Prompt.Expect(pkInformation, GeneratedDeliveriesText);
    return TListFulfilment(Lists()).Fulfill(O);
  }
  // Reads the request columns a run fills, in person order, each row joined with "|"; an empty
  // place, as for Fulfilled, means no value was written.
  std::vector<std::string> Requests() {
    return Column(
        "select Person_ID, Client_ID, List_ID, Deliv_Date, Svcs_Used, Delivery_Type, "
        "Schedule_Type, Route, Stop, Fulfilled, Create_Date, Last_Updated, Created_By from "
        "EpisodicDeliveries order by Person_ID");
  }
  // The join asks for both the request's key and its person to match, so an item row tied to
  // another member's request drops out of the result instead of passing unnoticed.
  std::vector<std::string> ItemRows() {
    return Column(
        "select Default_Items.Person_ID, Del_Day, Service_ID, Quantity, Item_ID, Sort_Order from "
        "Default_Items join EpisodicDeliveries on Default_Items.Deliv_ID = "
        "EpisodicDeliveries.Record_ID and Default_Items.Person_ID = EpisodicDeliveries.Person_ID "
        "order by Default_Items.Person_ID");
  }
};

TEST_F(ListFulfilment, TheConfirmedChoiceDecidesTheVisibleMembersFulfilled) {
  struct TCase {
    TConfirmedChoice Choice;
    std::vector<std::string> Persons;
  };
  // The engine's comparison with no value is false, not unknown: "not (Confirmed = 'Y')" holds
  // for the member without a mark.
  const TCase Cases[] = {
      {ccChecked, {"7"}},         {ccUnchecked, {"8", "10"}},
      {ccUnknown, {"8"}},         {ccIrrelevant, {"7", "8", "10"}},
      {ccNone, {"7", "8", "10"}},
  };
  // The expected count serves twice: it goes into the confirmation text and is compared with the
  // number returned. Member 9 is hidden and appears in no case, although its mark is "Y".
  for (const TCase& C : Cases) {
    EXPECT_EQ(Fulfill(Options(C.Choice), static_cast<int32_t>(C.Persons.size())),
              static_cast<int32_t>(C.Persons.size()));
    EXPECT_EQ(Column("select Person_ID from EpisodicDeliveries order by Person_ID"), C.Persons)
        << int(C.Choice);
    // Runs add to what is there, so the requests go before the next case. Without this the
    // ccUnchecked case would read 7, 8 and 10 instead of 8 and 10.
    Run("delete from EpisodicDeliveries");
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListFulfilment, EachMemberGetsARequestOnItsDaysRouteAndAnItemRowTiedToIt) {
  // The stamp shows up twice in each request: Create_Date reads back as the day alone,
  // Last_Updated with the time as well.
  Clock.SetNow(NowStamp());
  EXPECT_EQ(Fulfill(Options(ccIrrelevant), 3), 3);
  // Client 7 goes out on W1 stop 5, set for Wednesday in SetUp; 8 and 10 have no Wednesday route
  // and take R9 stop 90. Client 8 was created with "E" and service 2, and both reach its request.
  EXPECT_EQ(Requests(), (std::vector<std::string>{
                            "7|C7|1|3/11/2026|1|D|S|W1|5||3/4/2026|3/4/2026 10:30:00 AM|kim",
                            "8|C8|1|3/11/2026|2|D|E|R9|90||3/4/2026|3/4/2026 10:30:00 AM|kim",
                            "10|C10|1|3/11/2026|1|D|S|R9|90||3/4/2026|3/4/2026 10:30:00 AM|kim",
                        }));
  // The member's own quantity 3 beats the shown 1; no quantity takes the shown one.
  EXPECT_EQ(ItemRows(),
            (std::vector<std::string>{"7|WED|1|3|5|0", "8|WED|2|1|5|0", "10|WED|1|1|5|0"}));
  // Counting without the join shows that the three rows above are the whole table, so no item row
  // is left without its request.
  EXPECT_EQ(Column("select count(*) from Default_Items"), (std::vector<std::string>{"3"}));
  // The 20-character cut of the name ends in a blank here, yet the event has a single space before
  // "list".
  EXPECT_EQ(History(), (std::vector<std::string>{
                           "||3/4/2026 10:30:00 AM|Summer Picnic Party list fulfilled to 3 for "
                           "3/11/2026|kim|"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListFulfilment, ASelectedServiceAndTheServiceDefaultsChangeWhatIsWritten) {
  TFulfilmentOptions O = Options(ccChecked);
  O.Service = scSelected;
  O.ServiceID = 2;
  // With the service defaults the run writes the request but no item row, which is why the item
  // can be empty and the quantity 0.
  O.Items = icServiceDefaults;
  O.ItemID.reset();
  O.Quantity = 0;
  EXPECT_EQ(Fulfill(O, 1), 1);
  EXPECT_EQ(Column("select Person_ID, Svcs_Used from EpisodicDeliveries"),
            (std::vector<std::string>{"7|2"}));
  EXPECT_EQ(Column("select count(*) from Default_Items"), (std::vector<std::string>{"0"}));
  // Second and third runs of the same list and date write further sets, each item row tied to
  // the request its own run wrote.
  O.Items = icSelected;
  O.ItemID = 5;
  // Both quantities lie above member 7's own 3, so they are the ones written and tell the two runs
  // apart. With 1 both rows would read 3.
  for (const int Quantity : {4, 6}) {
    O.Quantity = Quantity;
    EXPECT_EQ(Fulfill(O, 1), 1);
  }
  EXPECT_EQ(Column("select Record_ID, Person_ID, Svcs_Used from EpisodicDeliveries order by "
                   "Record_ID"),
            (std::vector<std::string>{"1|7|2", "2|7|2", "3|7|2"}));
  // Request 1 came from the run with the service defaults and has no row here, so the item rows
  // start at request 2.
  EXPECT_EQ(Column("select Deliv_ID, Quantity from Default_Items order by Deliv_ID"),
            (std::vector<std::string>{"2|4", "3|6"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListFulfilment, NothingIsWrittenWithoutCandidatesOrConfirmation) {
  Prompt.Expect(pkInformation, NoMatchingMembersText);
  TFulfilmentOptions O = Options(ccChecked);
  // With every mark set to "N", ccChecked finds nobody, and the run ends with a message instead of
  // a question.
  Run("update List_Members set Confirmed = 'N'");
  EXPECT_EQ(TListFulfilment(Lists()).Fulfill(O), 0);
  // The same members are candidates again once the mark is irrelevant: 7, 8 and 10 make the 3 in
  // the question. Cancelling returns 0, not the number offered.
  EXPECT_EQ(Fulfill(Options(ccIrrelevant), 3, paCancel), 0);
  EXPECT_EQ(Column("select count(*) from EpisodicDeliveries"), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(History().empty());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListFulfilment, TheRunShowsItsProgressAndAFailedOneLeavesNoRequestAndNoHistory) {
  // The notice window as the module's progress hooks show it.
  std::vector<std::string> Shown;
  // The hooks are handed over when the module is opened, so the module the fixture opened has to
  // be closed first.
  CloseLists();
  TDataModuleHooks Hooks;
  Hooks.BeginProgress = [&](const std::string& Title, int64_t Total, bool CanCancel) {
    // " cancel" is added when the run offers to be stopped. The expected titles lack it, so a
    // fulfilment starts its progress without that offer.
    Shown.push_back(Title + " " + std::to_string(Total) + (CanCancel ? " cancel" : ""));
  };
  Hooks.StepProgress = [&](int64_t Done, int64_t, const std::string& Step) {
    Shown.push_back(std::to_string(Done) + " " + Step);
    return true;
  };
  Hooks.EndProgress = [&] { Shown.push_back("end"); };
  OpenDataModule(Hooks);
  SignInAs("A");
  Prompt.Expect(pkConfirmation, ConfirmFulfilmentText(3), paOK);
  Prompt.Expect(pkInformation, GeneratedDeliveriesText);
  EXPECT_EQ(TListFulfilment(Lists()).Fulfill(Options()), 3);
  EXPECT_EQ(Shown,
            (std::vector<std::string>{"Scheduling Deliveries... 3", "1 Total Deliveries: 3",
                                      "2 Total Deliveries: 3", "3 Total Deliveries: 3", "end"}));
  Shown.clear();
  // Requests and history of the first run are removed so that the empty tables checked below speak
  // for the failed run alone.
  Run("delete from EpisodicDeliveries");
  Run("delete from History");
  // Without this table the item row cannot be written. The run has begun its work by then, so the
  // test reaches the undoing of a started run and not just an early refusal.
  Run("drop table Default_Items");
  Prompt.Expect(pkConfirmation, ConfirmFulfilmentText(3), paOK);
  EXPECT_ANY_THROW(TListFulfilment(Lists()).Fulfill(Options()));
  // No step is reported because the failure comes before the first member is finished, but the
  // progress is still ended, so a notice window would not stay open.
  EXPECT_EQ(Shown, (std::vector<std::string>{"Scheduling Deliveries... 3", "end"}));
  EXPECT_EQ(Column("select count(*) from EpisodicDeliveries"), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(History().empty());
  // The exception must not leave the transaction open, or later work on the same connection would
  // fall into it.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The right to change is checked by fulfilling and by both ways of withdrawing; each throws
// ERightsRefused for letter "R".
TEST_F(ListFulfilment, AReadingUserFulfilsNothing) {
  SignInAs("R");
  EXPECT_THROW(TListFulfilment(Lists()).Fulfill(Options()), ERightsRefused);
  EXPECT_THROW(TListFulfilment(Lists()).CancelPendingRequests(1, "Gala"), ERightsRefused);
  EXPECT_THROW(TListFulfilment(Lists()).DeleteRequestsForDate(1, "Gala", Wednesday),
               ERightsRefused);
  EXPECT_EQ(Column("select count(*) from EpisodicDeliveries"), (std::vector<std::string>{"0"}));
}

TEST(ListFulfilmentOptions, OKNeedsEveryChoiceTheOptionsCallFor) {
  TFulfilmentOptions Full;
  Full.ListID = 1;
  Full.DeliveryDate = EncodeDate(2026, 3, 11);
  Full.Service = scSelected;
  Full.ServiceID = 2;
  Full.Items = icSelected;
  Full.ItemID = 5;
  Full.Quantity = 1;
  // The unchanged options must pass first; otherwise a false in the table below could not be put
  // down to the one field its case changes.
  EXPECT_TRUE(FulfilmentOptionsComplete(Full));
  struct TCase {
    const char* What;
    std::function<void(TFulfilmentOptions&)> Change;
    bool Complete;
  };
  // Each case alters a fresh copy of Full. The two dates mark the border: 1 January 1900 counts as
  // no date, 2 January 1900 is the first one accepted here.
  const TCase Cases[] = {
      {"no list", [](TFulfilmentOptions& O) { O.ListID.reset(); }, false},
      {"1 January 1900", [](TFulfilmentOptions& O) { O.DeliveryDate = EncodeDate(1900, 1, 1); },
       false},
      {"2 January 1900", [](TFulfilmentOptions& O) { O.DeliveryDate = EncodeDate(1900, 1, 2); },
       true},
      {"no service choice", [](TFulfilmentOptions& O) { O.Service = scNone; }, false},
      {"selected without service", [](TFulfilmentOptions& O) { O.ServiceID.reset(); }, false},
      {"own service",
       [](TFulfilmentOptions& O) {
         // A service key is needed with scSelected only, so dropping it together with the switch
         // to the clients' own service leaves the options complete.
         O.Service = scClientsOwn;
         O.ServiceID.reset();
       },
       true},
      {"no items choice", [](TFulfilmentOptions& O) { O.Items = icNone; }, false},
      {"selected without item", [](TFulfilmentOptions& O) { O.ItemID.reset(); }, false},
      {"quantity 0", [](TFulfilmentOptions& O) { O.Quantity = 0; }, false},
      {"service defaults",
       [](TFulfilmentOptions& O) {
         // Item and quantity belong to icSelected. Under the service defaults both may be empty,
         // whereas quantity 0 with a selected item fails in the case above.
         O.Items = icServiceDefaults;
         O.ItemID.reset();
         O.Quantity = 0;
       },
       true},
  };
  for (const TCase& C : Cases) {
    TFulfilmentOptions O = Full;
    C.Change(O);
    EXPECT_EQ(FulfilmentOptionsComplete(O), C.Complete) << C.What;
  }
}

TEST(ListFulfilmentOptions, TheTextsOfARun) {
  // The first argument is the quantity shown, the second the member's own. 1 against 3 gives 3, 4
  // against 3 gives 4, and with nothing usable on either side the result is 1, so no item row gets
  // quantity 0.
  EXPECT_EQ(FulfilmentItemQuantity(1, 3), 3);
  EXPECT_EQ(FulfilmentItemQuantity(4, 3), 4);
  EXPECT_EQ(FulfilmentItemQuantity(0, std::nullopt), 1);
  EXPECT_EQ(FulfilmentItemQuantity(0, 0), 1);
  // Month and day carry no leading zero while the year has two digits, so 2009 becomes "09". The
  // history text below uses slashes and the full year instead.
  EXPECT_EQ(RequestDateText(EncodeDate(2026, 3, 4)), "3-4-26");
  EXPECT_EQ(RequestDateText(EncodeDate(2009, 12, 25)), "12-25-09");
  EXPECT_EQ(ListFulfilledText("Gala", 2, EncodeDate(2026, 3, 4)),
            "Gala list fulfilled to 2 for 3/4/2026");
  // "An Exactly Twenty Ch" is 20 characters long; the rest of the name is dropped before " list"
  // is added.
  EXPECT_EQ(ListFulfilledText("An Exactly Twenty Ch and more", 1, EncodeDate(2026, 3, 4)),
            "An Exactly Twenty Ch list fulfilled to 1 for 3/4/2026");
}

// Starts each test with four requests: list 1 for member 7 on 11 and 12 March, list 1 for member 8
// on 11 March marked delivered, and list 2 for member 7 on 11 March. Each has one item row.
class ListWithdrawal : public ListFulfilment {
 protected:
  void SetUp() override {
    ListFulfilment::SetUp();
    List(2, "Other");
    Member(2, 7, "Y");
    // Pending requests of list 1 (one of them another date), a delivered one, and list 2's.
    Fulfill(Options(ccChecked), 1);
    TFulfilmentOptions Later = Options(ccChecked);
    Later.DeliveryDate = EncodeDate(2026, 3, 12);
    Fulfill(Later, 1);
    Fulfill(Options(ccUnknown), 1);
    // The ccUnknown run reached member 8 alone, so filtering by person marks exactly that one
    // request.
    Run("update EpisodicDeliveries set Fulfilled = 'Y' where Person_ID = 8");
    TFulfilmentOptions Other = Options(ccChecked);
    Other.ListID = 2;
    Other.ListName = "Other";
    Fulfill(Other, 1);
    // The four runs wrote history of their own; clearing it lets the tests compare the whole table
    // with the one withdrawal entry.
    Run("delete from History");
  }
  // The outer join keeps a request that has lost its items, and counting Deliv_ID rather than rows
  // shows it with 0. That makes a half-finished deletion visible.
  std::vector<std::string> Left() {
    return Column(
        "select List_ID, Person_ID, Deliv_Date, Fulfilled, count(Default_Items.Deliv_ID) from "
        "EpisodicDeliveries left outer join Default_Items on Default_Items.Deliv_ID = "
        "EpisodicDeliveries.Record_ID group by List_ID, Person_ID, Deliv_Date, Fulfilled order "
        "by List_ID, Person_ID, Deliv_Date");
  }
};

TEST_F(ListWithdrawal, CancellingPendingLeavesTheDeliveredAndOtherListsRequests) {
  Prompt.Expect(pkWarning, CancelPendingQuestionText, paNo);
  // Answering No returns false and leaves the four requests untouched.
  EXPECT_FALSE(TListFulfilment(Lists()).CancelPendingRequests(1, "Summer"));
  EXPECT_EQ(Left().size(), 4u);
  Prompt.Expect(pkWarning, CancelPendingQuestionText, paYes);
  Prompt.Expect(pkInformation, PendingCancelledText);
  EXPECT_TRUE(TListFulfilment(Lists()).CancelPendingRequests(1, "Summer"));
  EXPECT_EQ(Left(), (std::vector<std::string>{"1|8|3/11/2026|Y|1", "2|7|3/11/2026||1"}));
  // The two requests that stay keep one item row each; the rows of the cancelled ones went with
  // them.
  EXPECT_EQ(Column("select count(*) from Default_Items"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(History(),
            (std::vector<std::string>{
                "||3/4/2026 10:30:00 AM|Summer list pending deliveries cancelled.|kim|"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListWithdrawal, DeletingADatesRequestsTakesThemWhateverTheirMark) {
  // Just the closing message is queued: deleting by date asks no question here, unlike cancelling
  // the pending requests.
  Prompt.Expect(pkInformation, "Successfully deleted delivery requests for 3-11-26");
  TListFulfilment(Lists()).DeleteRequestsForDate(1, "Summer", Wednesday);
  // Member 8's request goes although it is marked "Y", because list and date alone decide. Left
  // are list 1's request for 12 March and list 2's for the same Wednesday.
  EXPECT_EQ(Left(), (std::vector<std::string>{"1|7|3/12/2026||1", "2|7|3/11/2026||1"}));
  EXPECT_EQ(Column("select count(*) from Default_Items"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(History(), (std::vector<std::string>{
                           "||3/4/2026 10:30:00 AM|Summer list deliv requests deleted for "
                           "3-11-26|kim|"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
