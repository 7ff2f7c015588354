/*
 * Checks how a client's deliveries change status when a miss is recorded, excused or cleared or a
 * delivery is comped, and how misses are totalled per client. Delivery_Status moves between empty,
 * "M", "E" and "C", while the lists of misses come from the texts in History, so the tests compare
 * both tables. Recording a miss takes two calls: MayRecordMissed asks what has to be asked, and
 * RecordMissed runs just when it returned true.
 */
#include "deliveries/delivery_outcome_rules.h"

#include <gtest/gtest.h>

#include "app/rules_support.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

TEST(DeliveryOutcomeTexts, HistoryTextsAndEntryDates) {
  const cairn::TDateTime D = cairn::EncodeDate(2026, 12, 7);
  EXPECT_EQ(MissedHistoryText(D, false), "12/7/2026, Missed Delivery");
  EXPECT_EQ(MissedHistoryText(D, true), "12/7/2026, Missed Delivery (Excused)");
  EXPECT_EQ(CompHistoryText(D, "late driver"), "12/7/2026 comped-late driver");
  // Without a reason the text has no blank after the date and no hyphen. The exact spelling
  // counts, as it is what gets stored.
  EXPECT_EQ(CompHistoryText(D, ""), "12/7/2026deliv. comped");
  // The result is what lies between the semicolon and the opening bracket, blanks included, so an
  // excused entry yields a blank at the end as well.
  EXPECT_EQ(EntryDateText("Monday; 12/7/2026"), " 12/7/2026");
  EXPECT_EQ(EntryDateText("Monday; 12/7/2026 (Excused)"), " 12/7/2026 ");
}

class DeliveryOutcomes : public testing::TDeliveriesTest {
 protected:
  const cairn::TDateTime Day = FixtureToday - 7;
  // Each call gives a new object for client 7, so rows of client 8 serve as the control.
  TDeliveryOutcomes Outcomes() { return TDeliveryOutcomes(Module(), 7, "C-7"); }
  Rows Statuses() {
    return Column("select Deliv_ID, Delivery_Status from Deliveries order by Deliv_ID");
  }
};

// Recording a miss: each start status with its prompt and answer, the status the client's
// rows of the day end with, and the History rows written.
TEST_F(DeliveryOutcomes, RecordMissedTransitions) {
  struct Case {
    const char* Start;  // nullptr: no delivery that day
    bool Excused;
    TPromptKind Kind;
    std::string_view Prompt;
    TPromptAnswer Answer;
    // The result expected from MayRecordMissed; false also means that RecordMissed isn't called
    // and nothing is written.
    bool Closes;
    Rows Statuses;
  } Cases[] = {
      {"", false, pkInformation, "", paNone, true, {"1|M", "2|M", "3|"}},
      {"", true, pkInformation, "", paNone, true, {"1|E", "2|E", "3|"}},
      {"C", false, pkConfirmation, CompedToMissedText, paYes, true, {"1|M", "2|M", "3|"}},
      {"C", false, pkConfirmation, CompedToMissedText, paNo, false, {"1|C", "2|C", "3|"}},
      {"M", false, pkInformation, AlreadyMissedText, paOK, false, {"1|M", "2|M", "3|"}},
      {"E", true, pkInformation, AlreadyMissedText, paOK, false, {"1|E", "2|E", "3|"}},
      {nullptr, false, pkWarning, NoDeliveryMissedText, paYes, true, {"3|"}},
      {nullptr, false, pkWarning, NoDeliveryMissedText, paNo, false, {"3|"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Start ? C.Start : "none") + " " + std::string(C.Prompt));
    Run("delete from Deliveries");
    Run("delete from History");
    if (C.Start) {
      Delivery(1, 7, Day, "OD", 1, 0, C.Start);
      // A miss applies to the client's whole day, so this delivery of service 2 changes along with
      // the first.
      Delivery(2, 7, Day, "OD", 2, 0, C.Start);  // another service the same day
    }
    Delivery(3, 8, Day);  // another client
    if (!C.Prompt.empty()) Prompt.Expect(C.Kind, C.Prompt, C.Answer);
    TDeliveryOutcomes O = Outcomes();
    const bool Closes = O.MayRecordMissed(Day);
    EXPECT_EQ(Closes, C.Closes);
    // The name written to History is the one passed here, not the signed-in user's.
    if (Closes) O.RecordMissed(Day, C.Excused, "Bob Typed");
    EXPECT_EQ(Statuses(), C.Statuses);
    // The row is written even when there was no delivery and the user said Yes, although no status
    // changes then.
    EXPECT_EQ(History(), Closes ? Rows{"7|C-7|" + MissedHistoryText(Day, C.Excused) +
                                       "|12/7/2026|Bob Typed"}
                                : Rows{});
  }
}

TEST_F(DeliveryOutcomes, ExcuseAndClearListsWorkFromTheHistoryTexts) {
  Delivery(1, 7, Day, "OD", 1, 0, "M");
  Delivery(2, 7, Day + 1, "OD", 1, 0, "E");
  TDeliveryOutcomes O = Outcomes();
  AddHistoryRow(Module(), 7, "C-7", MissedHistoryText(Day, false), Day);
  AddHistoryRow(Module(), 7, "C-7", MissedHistoryText(Day + 1, true), Day + 1);
  // Mentions a missed delivery but isn't in the form MissedHistoryText gives, so neither list may
  // pick it up.
  AddHistoryRow(Module(), 7, "C-7", "Missed delivery ( 12/1/2026) deleted.", Day - 6);
  AddHistoryRow(Module(), 8, "C-8", MissedHistoryText(Day, false), Day);
  auto Texts = [](const std::vector<TMissedEntry>& L) {
    Rows R;
    for (const TMissedEntry& E : L) R.push_back(E.Text);
    return R;
  };
  // Just the plain miss can still be excused, while clearing offers both forms. Client 8's row of
  // the same day is in neither list.
  EXPECT_EQ(Texts(O.ExcuseEntries()), Rows{"Monday; 12/7/2026"});
  EXPECT_EQ(Texts(O.ClearEntries()), (Rows{"Monday; 12/7/2026", "Tuesday; 12/8/2026 (Excused)"}));

  // Excusing: the History row is rewritten and the day's rows become "E"; an entry whose row
  // is gone shows the locating error and the others go on.
  std::vector<TMissedEntry> Checked = O.ExcuseEntries();
  TMissedEntry Gone{"Sunday; 12/6/2026", Day - 1};
  // Goes in front of the valid entry to show that a failed one doesn't end the loop.
  Checked.insert(Checked.begin(), Gone);
  Prompt.Expect(pkError, LocateMissedErrorText);
  O.Excuse(Checked);
  EXPECT_EQ(Statuses(), (Rows{"1|E", "2|E"}));
  EXPECT_TRUE(O.ExcuseEntries().empty());

  // Clearing both: the plain and the excused entry texts.
  O.Clear(O.ClearEntries());
  // Clearing sets the status back to empty, the value of a delivery with no outcome.
  EXPECT_EQ(Statuses(), (Rows{"1|", "2|"}));
  // The rows are rewritten, not added to, so three remain. Both misses were excused by now, which
  // explains the blank before the closing bracket: it is the one EntryDateText leaves for an
  // excused entry. The older 12/1 row has none and is unchanged.
  EXPECT_EQ(Column("select Event, Event_Date from History where Person_ID = 7"),
            (Rows{"Missed delivery ( 12/1/2026) deleted.|12/1/2026",
                  "Missed delivery ( 12/7/2026 ) deleted.|12/7/2026",
                  "Missed delivery ( 12/8/2026 ) deleted.|12/8/2026"}));
  EXPECT_TRUE(O.ClearEntries().empty());
}

TEST_F(DeliveryOutcomes, AMissWithoutADeliveryIsListedAndExcusingItChangesNoDelivery) {
  // A delivery three days later, which must keep its empty status throughout.
  Delivery(1, 7, Day + 3);
  TDeliveryOutcomes O = Outcomes();
  Prompt.Expect(pkWarning, NoDeliveryMissedText, paYes);
  ASSERT_TRUE(O.MayRecordMissed(Day));
  O.RecordMissed(Day, false, "Ada Admin");
  ASSERT_EQ(O.ExcuseEntries().size(), 1u);
  O.Excuse(O.ExcuseEntries());
  EXPECT_EQ(Statuses(), Rows{"1|"});
  // One row in all: excusing changed the text of the recorded miss in place.
  EXPECT_EQ(Column("select Event from History"), Rows{"12/7/2026, Missed Delivery (Excused)"});
}

TEST_F(DeliveryOutcomes, CompTransitions) {
  struct Case {
    const char* Start;
    std::string_view Prompt;
    TPromptKind Kind;
    TPromptAnswer Answer;
    const char* Reason;
    const char* End;
    Rows History;
  } Cases[] = {
      {"", "", pkInformation, paNone, "", "C", {"7|C-7|12/7/2026deliv. comped|12/7/2026|Bo"}},
      {"M", MissedToCompedText, pkConfirmation, paYes, "cold", "C",
       {"7|C-7|12/7/2026 comped-cold|12/7/2026|Bo"}},
      {"E", MissedToCompedText, pkConfirmation, paNo, "cold", "E", {}},
      {"C", AlreadyCompedDotText, pkInformation, paOK, "", "C", {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Start);
    Run("delete from Deliveries");
    Run("delete from History");
    Delivery(1, 7, Day, "OD", 1, 0, C.Start);
    Delivery(2, 7, Day, "OD", 2, 0, C.Start);  // only the chosen delivery is comped
    if (!C.Prompt.empty()) Prompt.Expect(C.Kind, C.Prompt, C.Answer);
    // The caller passes the delivery's present status, which decides whether a question or a
    // notice comes first.
    Outcomes().Comp(1, Day, C.Start, C.Reason, "Bo");
    // Comping goes by the delivery's id, so the second delivery keeps its status, unlike a miss,
    // which takes in the whole day.
    EXPECT_EQ(Statuses(), (Rows{std::string("1|") + C.End, std::string("2|") + C.Start}));
    EXPECT_EQ(History(), C.History);
  }
}

TEST_F(DeliveryOutcomes, SummaryCountsSinceTheDateAndLeavesOthersNull) {
  // Client 9 has totals but no deliveries. They must be wiped, not left at 4 and 2.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, MISSED_DELIVERIES, EXCUSED_DELIVERIES) values "
      "(9, 'C-9', 4, 2)");
  Delivery(1, 7, Day, "OD", 1, 0, "M");
  Delivery(2, 7, Day + 1, "OD", 1, 0, "M");
  Delivery(3, 7, Day + 2, "OD", 1, 0, "E");
  Delivery(4, 8, Day - 400, "OD", 1, 0, "M");  // before the date
  Delivery(5, 8, Day, "OD", 1, 0, "C");
  std::vector<int> Percents;
  SummarizeMissedDeliveries(Module(), FixtureToday - 365,
                            [&](std::string_view, int P) { Percents.push_back(P); });
  // Client 8's one miss is too old and the comped delivery doesn't count, so the totals are null
  // rather than 0.
  EXPECT_EQ(Column("select PERSON_ID, MISSED_DELIVERIES, EXCUSED_DELIVERIES from Clients order "
                   "by PERSON_ID"),
            (Rows{"7|2|1", "8||", "9||"}));
  // Just the final progress value is fixed; the steps before it are free to change.
  EXPECT_EQ(Percents.back(), 100);
}

}  // namespace
}  // namespace bv
