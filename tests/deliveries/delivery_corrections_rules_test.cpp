/*
 * Checks that deliveries can be deleted, moved to another day or given another funding source
 * without touching rows of other clients, services, credit kinds or days. The plain tests fix the
 * wording; the fixture tests queue the expected dialogs and answers in Prompt, then call
 * TDeliveryCorrections, then read the tables and History back. The queueing has to come before the
 * call, in the order the dialogs appear. The failure tests switch to the "R" sign-in, under which
 * the writes throw, and check that the rows are as they were.
 */
#include "deliveries/delivery_corrections_rules.h"

#include <gtest/gtest.h>

#include "engine/support/engine_exception.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

TEST(DeliveryCorrectionTexts, EntriesKindsAndHistoryWords) {
  EXPECT_EQ(CreditKindOfEntry(CreditKindEntries[0]), ckExclude);
  EXPECT_EQ(CreditKindOfEntry(CreditKindEntries[1]), ckWalkInsOnly);
  EXPECT_EQ(CreditKindOfEntry(CreditKindEntries[2]), ckAll);
  // An entry that matches no kind gives no value rather than a default kind, so a deletion can't
  // start from an empty choice.
  EXPECT_EQ(CreditKindOfEntry(""), std::nullopt);
  EXPECT_EQ(ServiceEntry("Home Meals", 3), "Home Meals          [3]");
  EXPECT_EQ(FundingEntry("Older Act", "OAA"), "Older Act     [OAA]");
  // EntryName reverses ServiceEntry: the bracketed id and the blanks that pad the name both go.
  EXPECT_EQ(EntryName("Home Meals          [3]"), "Home Meals");
  const cairn::TDateTime D = cairn::EncodeDate(2026, 12, 7);
  struct Case {
    TCreditKind Kind;
    const char *Client, *AllServices, *OneService;
  } Cases[] = {
      {ckExclude, "Delivered credits for 12/7/2026 deleted.",
       "Deleted deliv credits, all servcs,12/7/2026", "Deleted deliv Frozen crdts,12/7/2026"},
      {ckWalkInsOnly, "Walk-in credits for 12/7/2026 deleted.",
       "Deleted wlk-in credits, all servcs,12/7/2026", "Deleted wlk-in Frozen crdts,12/7/2026"},
      {ckAll, "All meal credits for 12/7/2026 deleted.",
       "Deleted all credits, all servcs,12/7/2026", "Deleted all Frozen crdts,12/7/2026"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(ClientCreditsHistoryText(C.Kind, D), C.Client);
    // A missing service name selects the "all servcs" wording; a given one is set into the middle
    // of the text.
    EXPECT_EQ(ServiceCreditsHistoryText(C.Kind, std::nullopt, D), C.AllServices);
    EXPECT_EQ(ServiceCreditsHistoryText(C.Kind, "Frozen", D), C.OneService);
  }
  // The limit goes by whole days: 0.9 is 21:36 on 1/1/2000 and still refused, while midnight of
  // 1/2/2000 is accepted.
  EXPECT_FALSE(CorrectionDateValid(cairn::EncodeDate(2000, 1, 1) + 0.9));
  EXPECT_TRUE(CorrectionDateValid(cairn::EncodeDate(2000, 1, 2)));
}

// The text depends on the kind of exception. Engine error 11013 has wording of its own, another
// engine number is appended after "#", and an exception from elsewhere keeps its own message on a
// second line.
TEST(DeliveryCorrectionTexts, FailedDeletionTexts) {
  const cairn::TCairnLastError Last{};
  EXPECT_EQ(DeleteFailureText(cairn::ECairnEngineError(11013, Last, "x")),
            "Unable to open table in exclusive mode.");
  EXPECT_EQ(DeleteFailureText(cairn::ECairnEngineError(8708, Last, "x")),
            "Unknown or unexpected database engine error # 8708");
  EXPECT_EQ(DeleteFailureText(std::runtime_error("disk full")),
            "Unknown or unexpected error has occurred while deleting records.\r\ndisk full");
}

class DeliveryCorrections : public testing::TDeliveriesTest {
 protected:
  const cairn::TDateTime Day = FixtureToday - 7;  // Monday 12/7/2026
  void SetUp() override {
    TDeliveriesTest::SetUp();
    SetUpRows();
  }
  // Each client: a delivered and a walk-in delivery of service 1 and a delivered one of
  // service 2 on the day, each with one item, and their fulfilled requests.
  void SetUpRows() {
    // Ids run on across the clients: 1 to 3 are person 7's and 4 to 6 person 8's, each time in the
    // order ED, EW, SD. The expected item lists below rely on this numbering.
    int ID = 1;
    for (int P : {7, 8}) {
      for (auto [Type, Service] : {std::pair{"ED", 1}, std::pair{"EW", 1}, std::pair{"SD", 2}}) {
        Delivery(ID, P, Day, Type, Service);
        DeliveredItem(ID, P, Day, 10, 1);
        // A delivery holds schedule and type in one code, a request in two columns. "EW" is split
        // into "E" and, by stepping one character into the text, "W"; "SD" gives "S" and "D".
        Request(P, Day, Type[0] == 'E' ? "E" : "S", Type + 1, "Y", Service);
        ++ID;
      }
    }
    // ID is 7 by now. The row matches client 7, service 1 and the delivered kind, so the date
    // alone keeps it from deletion. It gets no item, which is why the item count is one below the
    // delivery count.
    Delivery(ID, 7, Day + 1, "ED");  // another day: never touched
    Request(7, Day + 1, "E", "D", "Y");
  }
  Rows Left() { return Column("select Person_ID, Delivery_Type, Svcs_Used from Deliveries"); }
  Rows ItemsLeft() { return Column("select Deliv_ID from Delivered_Items"); }
  // SetUpRows stores each request with "Y", so a row listed here was reopened by the code under
  // test.
  Rows Open() {
    return Column("select Person_ID, Delivery_Type, Svcs_Used from EpisodicDeliveries where "
                  "Fulfilled is null");
  }
};

TEST_F(DeliveryCorrections, ByClientWalkInsOnly) {
  EXPECT_TRUE(TDeliveryCorrections(Module()).DeleteCreditsByClient(Day, 7, ckWalkInsOnly));
  // The last "7|ED|1" is the next day's delivery. Of client 7's three on the day just the walk-in,
  // id 2, is gone, and item row 2 with it.
  EXPECT_EQ(Left(), (Rows{"7|ED|1", "7|SD|2", "8|ED|1", "8|EW|1", "8|SD|2", "7|ED|1"}));
  EXPECT_EQ(ItemsLeft(), (Rows{"1", "3", "4", "5", "6"}));
  EXPECT_EQ(Open(), (Rows{"7|W|1"}));
  // The person is filled in but the client id stays empty, hence the two bars after 7.
  EXPECT_EQ(History(), (Rows{"7||Walk-in credits for 12/7/2026 deleted.|12/7/2026|Ada Admin"}));
  // The whole list is compared, so the stages have to be announced in this order and the notice
  // hidden at the end.
  EXPECT_EQ(Notices, (Rows{"show Selecting candidates for deletion...",
                           "show Deleting Meal Credits...",
                           "show Removing Episodic Deliveries fulfilled flags...",
                           "show Deleting Deliveries...", "hide"}));
}

// With ckAll the deletion crosses services too: client 8 loses ids 4, 5 and 6, and the service 2
// request reopens along with both of service 1. Client 7 keeps all four rows.
TEST_F(DeliveryCorrections, ByClientAllReopensBothKinds) {
  EXPECT_TRUE(TDeliveryCorrections(Module()).DeleteCreditsByClient(Day, 8, ckAll));
  EXPECT_EQ(Left(), (Rows{"7|ED|1", "7|EW|1", "7|SD|2", "7|ED|1"}));
  EXPECT_EQ(ItemsLeft(), (Rows{"1", "2", "3"}));
  EXPECT_EQ(Open(), (Rows{"8|D|1", "8|W|1", "8|D|2"}));
}

TEST_F(DeliveryCorrections, ByServiceKinds) {
  struct Case {
    // 0 stands for all services. The service name is passed in every case, yet with 0 the History
    // text says "all servcs" and leaves it out.
    int Service;
    TCreditKind Kind;
    Rows Left, Open;
    const char* Event;
  } Cases[] = {
      {0, ckAll, {"7|ED|1"}, {"7|D|1", "7|W|1", "7|D|2", "8|D|1", "8|W|1", "8|D|2"},
       "Deleted all credits, all servcs,12/7/2026"},
      {1, ckExclude, {"7|EW|1", "7|SD|2", "8|EW|1", "8|SD|2", "7|ED|1"}, {"7|D|1", "8|D|1"},
       "Deleted deliv Home Meals crdts,12/7/2026"},
      {0, ckWalkInsOnly, {"7|ED|1", "7|SD|2", "8|ED|1", "8|SD|2", "7|ED|1"}, {"7|W|1", "8|W|1"},
       "Deleted wlk-in credits, all servcs,12/7/2026"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Event);
    // The tables are emptied first because SetUpRows inserts the same ids for each case, and rows
    // left from the case before would spoil the expected lists.
    Run("delete from Deliveries");
    Run("delete from Delivered_Items");
    Run("delete from EpisodicDeliveries");
    Run("delete from History");
    SetUpRows();
    // A deletion by service ends with this message; the by-client tests above expect no dialog.
    Prompt.Expect(pkInformation, "Success!");
    EXPECT_TRUE(TDeliveryCorrections(Module()).DeleteCreditsByService(Day, C.Service,
                                                                      "Home Meals", C.Kind));
    EXPECT_EQ(Left(), C.Left);
    EXPECT_EQ(Open(), C.Open);
    // The change covers many clients, so person and client are both empty in the one row written.
    EXPECT_EQ(History(), Rows{std::string("||") + C.Event + "|12/7/2026|Ada Admin"});
    // The items go with their deliveries.
    EXPECT_EQ(Column("select count(*) from Delivered_Items").at(0),
              std::to_string(C.Left.size() - 1));
  }
}

TEST_F(DeliveryCorrections, NoMatchInformsAndChangesNothing) {
  Prompt.Expect(pkInformation, NoClientCreditsText);
  // Day - 1 has no deliveries at all. The second call fails to match for another reason: service 2
  // has deliveries on the day, but none of them is a walk-in.
  EXPECT_FALSE(TDeliveryCorrections(Module()).DeleteCreditsByClient(Day - 1, 7, ckAll));
  Prompt.Expect(pkInformation, NoServiceCreditsText);
  EXPECT_FALSE(
      TDeliveryCorrections(Module()).DeleteCreditsByService(Day, 2, "Frozen", ckWalkInsOnly));
  EXPECT_EQ(Left().size(), 7u);
  EXPECT_EQ(History(), Rows{});
}

TEST_F(DeliveryCorrections, FailedDeletionRollsBackWithItsText) {
  // The user's name is set again on the module that SignIn returns.
  SignIn("R").cUserFullName = "Ada Admin";
  try {
    TDeliveryCorrections(Module()).DeleteCreditsByClient(Day, 7, ckAll);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& E) {
    // rfind with position 0 tests for a prefix, so the engine's own message may follow the fixed
    // text. The failure output shows the whole of it.
    EXPECT_EQ(std::string(E.what()).rfind(UnknownDeleteErrorText, 0), 0u) << E.what();
  }
  // All seven deliveries remain and no request is open, so no step of the deletion took effect by
  // itself.
  EXPECT_EQ(Left().size(), 7u);
  EXPECT_EQ(Open(), Rows{});
}

TEST_F(DeliveryCorrections, ShiftMovesDeliveriesAndItemsWithTheDaysName) {
  const cairn::TDateTime Tuesday = Day + 1;
  // The Tuesday delivery was inserted with DOW 'MON'. Left in place, it would add "12/8/2026|MON"
  // to the distinct rows and raise the count for that day to 7.
  Run("delete from Deliveries where Deliv_Dt = " + Date(Tuesday));
  Prompt.Expect(pkConfirmation,
                "This will shift all 6 deliveries that fall on 12/7/2026 to 12/8/2026.\r\nProceed "
                "with shifting the deliveries?",
                paYes);
  Prompt.Expect(pkInformation, "6 deliveries successfully reassigned to 12/8/2026");
  EXPECT_TRUE(TDeliveryCorrections(Module()).ShiftDeliveries(Day, Tuesday));
  EXPECT_EQ(Column("select distinct Deliv_Dt, DOW from Deliveries"), Rows{"12/8/2026|TUE"});
  EXPECT_EQ(Column("select distinct Deliv_Dt, DOW from Delivered_Items"), Rows{"12/8/2026|TUE"});
  // The row is dated with the target day, not the day the deliveries came from.
  EXPECT_EQ(History(), Rows{"||Moved 6 deliv. from 12/7/2026 to 12/8/2026|12/8/2026|Ada Admin"});
}

TEST_F(DeliveryCorrections, ShiftQuestionsAndEmptyDate) {
  TDeliveryCorrections C(Module());
  Prompt.Expect(pkInformation, "There are no deliveries that fall on 12/1/2026.");
  EXPECT_FALSE(C.ShiftDeliveries(Day - 6, Day));
  // A date more than a year back asks first; No stops before the confirmation.
  Prompt.Expect(pkWarning, OldDateQuestionText, paNo);
  // The source day is recent, so it is the target that brings up the question: 366 days before
  // 12/14/2026 is 12/13/2025.
  EXPECT_FALSE(C.ShiftDeliveries(Day, FixtureToday - 366));
  // Yes here just leads on to the usual confirmation, where No still leaves the six deliveries in
  // place.
  Prompt.Expect(pkWarning, OldDateQuestionText, paYes);
  Prompt.Expect(pkConfirmation,
                "This will shift all 6 deliveries that fall on 12/7/2026 to 12/13/2025.\r\n"
                "Proceed with shifting the deliveries?",
                paNo);
  EXPECT_FALSE(C.ShiftDeliveries(Day, FixtureToday - 366));
  EXPECT_EQ(Column("select count(*) from Deliveries where Deliv_Dt = " + Date(Day)), Rows{"6"});
  EXPECT_EQ(History(), Rows{});
}

TEST_F(DeliveryCorrections, FailedShiftOrReassignmentChangesNothingAndReportsNoSuccess) {
  SignIn("R").cUserFullName = "Ada Admin";
  TDeliveryCorrections C(Module());
  // The user has agreed to the shift, so the failure comes from the writing. No success message is
  // queued for either call.
  Prompt.Expect(pkConfirmation,
                "This will shift all 6 deliveries that fall on 12/7/2026 to 12/8/2026.\r\n"
                "Proceed with shifting the deliveries?",
                paYes);
  EXPECT_ANY_THROW(C.ShiftDeliveries(Day, Day + 1));
  Prompt.Expect(pkConfirmation, ReassignQuestionText, paYes);
  try {
    C.ReassignFunding(7, "C-7", 1, "Home Meals", Day, Day, "OAA");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()).rfind(ReassignFailedText, 0), 0u) << E.what();
  }
  EXPECT_EQ(Column("select count(*) from Deliveries where Deliv_Dt = " + Date(Day)), Rows{"6"});
  // The comparison passes over null as well as empty funding, so 0 means that no delivery was
  // given a source.
  EXPECT_EQ(Column("select count(*) from Deliveries where Funding_Desc > ''"), Rows{"0"});
  EXPECT_EQ(History(), Rows{});
}

TEST_F(DeliveryCorrections, ReassignFundingSetsAndClearsWithinTheRange) {
  // The events run from 12/6 to 12/9, one day beyond the range 12/7 to 12/8 on either side, so
  // both ends are tested as inclusive.
  for (cairn::TDateTime D : {Day - 1, Day, Day + 1, Day + 2}) Event(7, D, 55);
  // Falls inside the range but is the default event of service 2, so reassigning service 1 has to
  // leave it alone.
  Event(7, Day, 56);
  TDeliveryCorrections C(Module());
  Prompt.Expect(pkConfirmation, ReassignQuestionText, paYes);
  Prompt.Expect(pkInformation, ReassignDoneText);
  EXPECT_TRUE(C.ReassignFunding(7, "C-7", 1, "Home Meals", Day, Day + 1, "OAA"));
  EXPECT_EQ(Column("select Deliv_Dt, Delivery_Type, Funding_Desc from Deliveries where "
                   "Person_ID = 7"),
            (Rows{"12/7/2026|ED|OAA", "12/7/2026|EW|OAA", "12/7/2026|SD|", "12/8/2026|ED|OAA"}));
  EXPECT_EQ(Column("select EVENT_DATE, EVENT_ID, FUNDING_DESC from Events"),
            (Rows{"12/6/2026|55|", "12/7/2026|55|OAA", "12/8/2026|55|OAA", "12/9/2026|55|",
                  "12/7/2026|56|"}));
  Prompt.Expect(pkConfirmation, ReassignQuestionText, paYes);
  Prompt.Expect(pkInformation, ReassignDoneText);
  // No funding code means clearing. The range is one day this time, so the delivery of 12/8 keeps
  // its OAA.
  EXPECT_TRUE(C.ReassignFunding(7, "C-7", 1, "Home Meals", Day, Day, std::nullopt));
  EXPECT_EQ(Column("select Funding_Desc from Deliveries where Person_ID = 7 and Svcs_Used = 1"),
            (Rows{"", "", "OAA"}));
  // The dates are part of the text and Event_Date stays empty, hence the bar at the end. Setting
  // and clearing each add one row.
  EXPECT_EQ(Column("select Event, Event_Date from History"),
            (Rows{"Assigned funding OAA to Home Meals, 12/7/2026-12/8/2026|",
                  "Removed funding source from Home Meals, 12/7/2026-12/7/2026|"}));
  Prompt.Expect(pkConfirmation, ReassignQuestionText, paNo);
  EXPECT_FALSE(C.ReassignFunding(7, "C-7", 1, "Home Meals", Day, Day, std::nullopt));
}

}  // namespace
}  // namespace bv
