#include "deliveries/batch_recording_rules.h"

#include <gtest/gtest.h>

#include "deliveries/delivery_outcome_rules.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

// Tries the boundary days of the start and stop dates, then the wording of the question and the
// order of the reasons.
TEST(BatchEligibility, ReasonsListOnlyWhatApplies) {
  const cairn::TDateTime D = FixtureToday;
  TBatchClient C;
  C.FirstName = "Ann";
  C.LastName = "Lee";
  C.Status = "A";
  EXPECT_TRUE(EligibilityReasons(C, D).empty());
  // A start on the date itself already counts as started, and a stop one day later is not yet in
  // effect.
  C.StartDte = D;
  C.StopDte = D + 1;
  EXPECT_TRUE(EligibilityReasons(C, D).empty());
  C.StopDte = D;  // a stop on the date is in effect
  // The texts are compared exactly, including the \n\r in front of each reason.
  EXPECT_EQ(EligibilityQuestion(C, EligibilityReasons(C, D)),
            "Ann Lee may not be eligible for the following reason(s): \n\r- the client has a Stop "
            "Date in effect for the date your are recording.\n\rAdd the client to the list "
            "anyway?");
  // Now status, start and stop all stand in the way. The reasons come in that fixed order, so the
  // inactive status is first although the stop date was set earlier.
  C.Status = "I";
  C.StartDte = D + 1;
  EXPECT_EQ(EligibilityReasons(C, D),
            (Rows{"- the client is not currently active.",
                  "- the client has a Start Date later than the date your are recording.",
                  "- the client has a Stop Date in effect for the date your are recording."}));
}

// Extends the delivery fixture with clients that differ in one respect each, and with helpers to
// fetch a client and count beeps.
class BatchRecording : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // The two phone numbers differ in their last digit, so a search by phone has to match the
    // whole number to find person 8.
    Run("update Clients set PHONE = '555-0107' where PERSON_ID = 7");
    Run("update Clients set PHONE = '555-0108', DELIVERY_TYPE = 'O' where PERSON_ID = 8");
    // Person 9 has a client code but service 0: walk-in searches skip this client, the other
    // searches find it.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, STATUS) "
        "values (9, 'C-9', 'Noe', 'Svc', 0, 'A')");
    // Person 10 has a service but no client code, which keeps the client out of a search even when
    // walk-ins are not asked for.
    Run("insert into Clients (PERSON_ID, FIRST_NAME, LAST_NAME, SVCS_USED, STATUS) values (10, "
        "'No', 'Code', 1, 'A')");
  }
  // Passes false for walk-ins so that person 9 can be fetched too. If the search fails, the test
  // is marked as failed and gets an empty client, instead of reading an empty optional.
  TBatchClient Client(int Person) {
    const std::optional<TBatchClient> C =
        FindBatchClient(Module(), bkPersonID, std::to_string(Person), false);
    EXPECT_TRUE(C.has_value()) << Person;
    return C.value_or(TBatchClient{});
  }
  // Starts at zero for each test, because every TEST_F runs on a fixture object of its own.
  int Beeps = 0;
  // The callback keeps a pointer to the fixture, so a batch holding it must not outlive the test;
  // the batches here are locals of the test bodies.
  std::function<void()> Beep() {
    return [this] { ++Beeps; };
  }
};

// Person IDs must match as a whole: 7 is found, 77 is not, and x7 is no number and finds nobody.
// Client codes match from the start, so "C-" fits C-7 and C-8 and gives person 7.
TEST_F(BatchRecording, SearchFindsByKeyWithinTheDialogsClients) {
  struct Case {
    TBatchKey Key;
    const char* Text;
    bool WalkIns;
    int Person;  // 0: none
  } Cases[] = {
      {bkPersonID, "7", true, 7},       {bkPersonID, "77", true, 0},
      {bkPersonID, "x7", true, 0},      {bkClientID, "C-8", true, 8},
      {bkClientID, "C-", true, 7},      {bkClientID, "D", true, 0},
      {bkPhone, "555-0108", true, 8},   {bkPersonID, "9", true, 0},  // no service
      {bkPersonID, "9", false, 9},      {bkPersonID, "10", false, 0},  // no client code
  };
  for (const Case& C : Cases) {
    const std::optional<TBatchClient> Found = FindBatchClient(Module(), C.Key, C.Text, C.WalkIns);
    // Zero stands for no client found, which works because no case expects a person numbered 0.
    EXPECT_EQ(Found ? Found->PersonID : 0, C.Person) << C.Text;
  }
}

// A client may be listed once per date. A second Add for the same date is refused with a warning,
// while the day before is accepted as a row of its own.
TEST_F(BatchRecording, WalkInsListOncePerDateAndRecordAsRequests) {
  TWalkInBatch Batch(Module(), Beep());
  Batch.SetScanner(true);
  // Service 0 and an empty route mean the client's own: this row is recorded with service 1 and
  // route R1. The later row with 2 and C1 keeps the values given.
  EXPECT_TRUE(Batch.Add(Client(7), FixtureToday, 0, "", false));
  Prompt.Expect(pkWarning, AlreadyListedForDateText);
  EXPECT_FALSE(Batch.Add(Client(7), FixtureToday, 0, "", false));
  // The refused duplicate beeps once in scanner mode; the accepted row before it did not beep.
  EXPECT_EQ(Beeps, 1);
  EXPECT_TRUE(Batch.Add(Client(7), FixtureToday - 1, 2, "C1", false));  // another date
  EXPECT_TRUE(Batch.Add(Client(8), FixtureToday, 0, "", true));
  Prompt.Expect(pkWarning,
                "Noe Svc has not been assigned to a service\r\nand therefore will not be added to "
                "the list.");
  // Service 1 is passed here, yet the client is refused, since it is the client's own assignment
  // that counts.
  EXPECT_FALSE(Batch.Add(Client(9), FixtureToday, 1, "", false));
  ASSERT_EQ(Batch.Rows().size(), 3u);
  Prompt.Expect(pkInformation, "Successfully added 3 walk-in events.");
  // Record returns the number of rows written and empties the list, so the same rows cannot be
  // recorded twice.
  EXPECT_EQ(Batch.Record(), 3);
  EXPECT_TRUE(Batch.Rows().empty());
  // The walk-in of the day before was added second but is expected first. Person 8, added with
  // true as the last argument, is the row with S as schedule type and C as fulfilled.
  EXPECT_EQ(Column("select Person_ID, Client_ID, Deliv_Date, Svcs_Used, Delivery_Type, "
                   "Schedule_Type, Route, Stop, Fulfilled, Create_Date, Created_By from "
                   "EpisodicDeliveries"),
            (Rows{"7|C-7|12/13/2026|2|W|E|C1|||12/14/2026|Ada Admin",
                  "7|C-7|12/14/2026|1|W|E|R1|||12/14/2026|Ada Admin",
                  "8|C-8|12/14/2026|1|W|S|R1||C|12/14/2026|Ada Admin"}));
}

// Checks the default order and then the selectable ones on three rows, two of which belong to the
// same client and differ by date.
TEST_F(BatchRecording, WalkInListKeepsItsOrder) {
  // The lower-case name would sort after Lee if case counted, so it shows that case is ignored.
  Run("update Clients set LAST_NAME = 'abe', CITY = 'Zed' where PERSON_ID = 8");
  Run("update Clients set CITY = 'Alby' where PERSON_ID = 7");
  TWalkInBatch Batch(Module(), Beep());
  Batch.Add(Client(7), FixtureToday, 0, "", false);
  Batch.Add(Client(8), FixtureToday, 0, "R9", false);
  Batch.Add(Client(7), FixtureToday - 1, 0, "", false);
  // Writes a row as person@day, the day being the last two digits of the date number: 12/14/2026
  // is 46370 and gives 70, the day before gives 69. It reads the rows anew on each call, so it
  // sees the effect of SetOrder.
  auto Order = [&] {
    Rows R;
    for (const TWalkInRow& W : Batch.Rows())
      R.push_back(std::to_string(W.Client.PersonID) + "@" + std::to_string(int(W.DelivDate) % 100));
    return R;
  };
  // Last names without regard to case, then the date.
  EXPECT_EQ(Order(), (Rows{"8@70", "7@69", "7@70"}));
  // By date the two rows of day 70 fall back on the last name, so abe (8) precedes Lee (7). The
  // other orders put person 7 first and its earlier date before the later one.
  struct Case {
    TWalkInOrder Order;
    Rows Expected;
  } Cases[] = {{woClientID, {"7@69", "7@70", "8@70"}},
               {woDelivDate, {"7@69", "8@70", "7@70"}},
               {woCity, {"7@69", "7@70", "8@70"}},
               {woRoute, {"7@69", "7@70", "8@70"}},
               {woFirstLast, {"7@69", "7@70", "8@70"}}};
  for (const Case& C : Cases) {
    // Sorts the rows already listed; nothing is added again between the cases.
    Batch.SetOrder(C.Order);
    EXPECT_EQ(Order(), C.Expected) << int(C.Order);
  }
}

// Covers two questions asked at different times: eligibility when a client is added, and an
// existing request for the date when the batch is recorded.
TEST_F(BatchRecording, EligibilityQuestionAndExistingRequests) {
  Run("update Clients set STATUS = 'I' where PERSON_ID = 8");
  TWalkInBatch Batch(Module(), Beep());
  const std::string Question =
      "Ann8 Lee may not be eligible for the following reason(s): \n\r- the client is not "
      "currently active.\n\rAdd the client to the list anyway?";
  // Answering no leaves the client off the list, so the next Add for the same date meets no
  // duplicate and asks the question again.
  Prompt.Expect(pkConfirmation, Question, paNo);
  EXPECT_FALSE(Batch.Add(Client(8), FixtureToday, 0, "", false));
  Prompt.Expect(pkConfirmation, Question, paYes);
  EXPECT_TRUE(Batch.Add(Client(8), FixtureToday, 0, "", false));
  EXPECT_EQ(Beeps, 0);  // typing mode: no beep
  EXPECT_TRUE(Batch.Add(Client(7), FixtureToday, 0, "", false));
  // Person 8 already has a fulfilled request and person 7 an open one, which decides whether the
  // question below contains the word "fulfilled".
  Request(8, FixtureToday, "S", "D", "Y");
  Request(7, FixtureToday, "E", "D", "");
  // Listed by name: Ann7 before Ann8.
  Prompt.Expect(pkConfirmation,
                "Ann7 Lee already has a scheduled/episodic\r\n delivery recorded for 12/14/2026! "
                "Record another?",
                paYes);
  Prompt.Expect(pkConfirmation,
                "Ann8 Lee already has a fulfilled scheduled/episodic\r\n delivery recorded for "
                "12/14/2026! Record another?",
                paNo);
  // Two rows were listed, but the no for Ann8 skips that row, so the message and the returned
  // count speak of one.
  Prompt.Expect(pkInformation, "Successfully added one walk-in event.");
  EXPECT_EQ(Batch.Record(), 1);
  // The declined row does not stay listed: a second Record asks nothing and reports that there is
  // nothing new.
  Prompt.Expect(pkInformation, "There were no new walk-in events to record.");
  EXPECT_EQ(Batch.Record(), 0);
}

// The first row is written before the second fails. It has to leave the list at that point, or a
// second attempt would record it twice.
TEST_F(BatchRecording, AFailureKeepsOnlyTheRowsStillToRecord) {
  TWalkInBatch Batch(Module(), Beep());
  EXPECT_TRUE(Batch.Add(Client(7), FixtureToday, 0, "", false));
  EXPECT_TRUE(Batch.Add(Client(8), FixtureToday, 0, "", false));
  // The second row's service does not fit the column: its insert fails.
  Batch.Rows()[1].SvcsUsed = 70000;
  Batch.Record();
  // One prompt means that the error is shown without a success message for the row that did get
  // through.
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this is a test for the
  // prefix; the rest of the message is left open.
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: ", 0), 0u) << Prompt.Asked()[0];
  // Forgets the error prompt before the next expectation is registered.
  Prompt.Clear();
  ASSERT_EQ(Batch.Rows().size(), 1u);
  EXPECT_EQ(Batch.Rows()[0].Client.PersonID, 8);
  // With a service that fits, the remaining row can be recorded from the same batch.
  Batch.Rows()[0].SvcsUsed = 2;
  Prompt.Expect(pkInformation, "Successfully added one walk-in event.");
  Batch.Record();
  // Person 7 appears once, which shows that the second attempt wrote the remaining row and no
  // other.
  EXPECT_EQ(Column("select Person_ID, Svcs_Used from EpisodicDeliveries"), (Rows{"7|1", "8|2"}));
}

// Runs the same closing for yes, no and cancel; no and cancel both leave the table empty.
TEST_F(BatchRecording, ClosingWithRowsAsksAndOnlyYesRecords) {
  for (TPromptAnswer Answer : {paYes, paNo, paCancel}) {
    // Removes what the yes pass recorded, so that the count after each pass belongs to that pass.
    Run("delete from EpisodicDeliveries");
    TWalkInBatch Batch(Module(), Beep());
    EXPECT_TRUE(Batch.Add(Client(7), FixtureToday, 0, "", false));
    Prompt.Expect(pkConfirmation, UnrecordedWalkInsQuestionText, Answer);
    if (Answer == paYes) Prompt.Expect(pkInformation, "Successfully added one walk-in event.");
    Batch.Close();
    EXPECT_EQ(Column("select count(*) from EpisodicDeliveries"),
              Rows{Answer == paYes ? "1" : "0"});
  }
  TWalkInBatch Empty(Module(), Beep());
  Empty.Close();  // nothing listed: no question
}

// Three listed clients take three different paths: a comped delivery that is changed, one that is
// already missed, and a client without a delivery on the date.
TEST_F(BatchRecording, MissedDeliveriesSkipRefusedRowsAndMarkTheRest) {
  const cairn::TDateTime Day = FixtureToday - 1;
  Run("update Clients set LAST_NAME = 'Abe' where PERSON_ID = 8");
  Delivery(1, 7, Day, "OD", 1, 0, "M");
  // Deliveries 2 and 3 belong to the same client and day but differ in service and status, so one
  // listed row has to cover both.
  Delivery(2, 8, Day, "OD", 1, 0, "C");
  Delivery(3, 8, Day, "OD", 2, 0, "");
  TMissedBatch Batch(Module(), Beep());
  EXPECT_TRUE(Batch.Add(Client(7), false));
  Prompt.Expect(pkWarning, AlreadyListedText);
  EXPECT_FALSE(Batch.Add(Client(7), true));
  EXPECT_TRUE(Batch.Add(Client(8), true));
  // Unlike a walk-in batch, this one accepts the client without a service; the question comes when
  // the batch is recorded.
  EXPECT_TRUE(Batch.Add(Client(9), false));
  // Listed by last name: Abe (8), Lee (7), Svc (9).
  Prompt.Expect(pkConfirmation, "The delivery for Ann8 Abe was comped! Change it to missed?",
                paYes);
  Prompt.Expect(pkInformation, "The delivery for Ann7 Lee has already been marked as missed.");
  Prompt.Expect(pkWarning,
                "Noe Svc did not receive a delivery on that date. \r\n Do you want to record it "
                "as missed anyway?",
                paNo);
  // The count is of clients, not deliveries: person 8 has two deliveries changed and counts once.
  // The list is emptied afterwards, including the rows that were not marked.
  EXPECT_EQ(Batch.Record(Day), 1);
  EXPECT_TRUE(Batch.Rows().empty());
  // Both deliveries of person 8 become E, the client having been added with true. Delivery 1 was M
  // before and is left as it was.
  EXPECT_EQ(Column("select Deliv_ID, Delivery_Status from Deliveries order by Deliv_ID"),
            (Rows{"1|M", "2|E", "3|E"}));
  // One history entry is written for person 8 despite the two deliveries, and none for the clients
  // that were passed over.
  EXPECT_EQ(History(), Rows{"8|C-8|" + MissedHistoryText(Day, true) + "|12/13/2026|Ada Admin"});
}

}  // namespace
}  // namespace bv
