/*
 * Exercises the rules behind the delivery request windows: calendar bounds, tab state, generated
 * SQL, and the adding, deleting, rerouting and reviewing of requests. The first three tests call
 * functions with plain values. The others use a fixture that seeds one client, insert requests and
 * recorded deliveries by SQL, run a rule, and read the tables back as text rows. Expected prompts
 * are registered before the call that raises them, and list positions rely on ReadRequests
 * returning the newest date first.
 */
#include "schedules/delivery_requests_rules.h"

#include <gtest/gtest.h>

#include "engine/support/date_time.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using cairn::EncodeDate;

// The fixture's today is Monday 12/14/2026.
const cairn::TDateTime Today = EncodeDate(2026, 12, 14);

// Bounds come from fallback windows around today, which usable record dates replace. The initial
// date is today unless the start lies later or the stop lies earlier. With a start of 1/4/2027 it
// becomes that start; with a stop of 6/1/2026 it becomes that stop.
TEST(RequestCalendar, BoundsByListAndRecordDates) {
  using D = std::optional<cairn::TDateTime>;
  const D None;
  const D Old = EncodeDate(1899, 12, 30);     // a placeholder of both editors
  // The scheduled list drops this date and keeps its own lower limit of today minus 365, while the
  // episodic list takes it as the minimum.
  const D Eighties = EncodeDate(1975, 5, 1);  // real for the episodic editor only
  const D Start = EncodeDate(2027, 1, 4);
  const D Stop = EncodeDate(2026, 6, 1);
  struct Case {
    TDeliveryRequestList List;
    D Start, Stop;
    D Min;
    cairn::TDateTime Max, Date;
  } Cases[] = {
      {rlEpisodic, None, None, Today - 1095, Today + 1095, Today},
      {rlEpisodic, Old, Old, Today - 1095, Today + 1095, Today},
      {rlEpisodic, Eighties, None, *Eighties, Today + 1095, Today},
      {rlEpisodic, Start, None, *Start, Today + 1095, *Start},
      {rlEpisodic, None, Stop, Today - 1095, *Stop, *Stop},
      {rlScheduled, None, None, Today - 365, Today + 1095, Today},
      {rlScheduled, Eighties, None, Today - 365, Today + 1095, Today},
      {rlScheduled, Start, None, *Start, Today + 1095, *Start},
      // A stop before the start: no lower bound at all.
      {rlScheduled, Start, Stop, None, *Stop, *Stop},
  };
  for (const Case& C : Cases) {
    // The half day stands for noon. The expected values are whole days, so the time of day must
    // not leak into the bounds.
    const TCalendarBounds B = RequestCalendarBounds(C.List, C.Start, C.Stop, Today + 0.5);
    const std::string Where = std::to_string(&C - Cases);
    EXPECT_EQ(B.Min, C.Min) << Where;
    EXPECT_EQ(B.Max, C.Max) << Where;
    EXPECT_EQ(B.Date, C.Date) << Where;
  }
}

// An empty type behaves like "Ongoing". The rights text is compared as a whole: "AW" contains both
// accepted letters and still leaves RouteCommands without a value.
TEST(DeliveryTab, GroupsFollowTheTypeCommandsOnlyForWriters) {
  struct Case {
    const char* Shown;
    const char* Rights;
    bool ServiceDays, Scheduled;
    // Three states: no value means the route commands stay as they are for this user, while true
    // or false carries the same answer as ServiceDays.
    std::optional<bool> RouteCommands;
  } Cases[] = {{"Episodic", "A", false, true, false},  {"Ongoing", "A", true, false, true},
               {"Episodic", "W", false, true, false},  {"", "W", true, false, true},
               {"Episodic", "R", false, true, std::nullopt},
               {"Ongoing", "O", true, false, std::nullopt},
               {"Episodic", "", false, true, std::nullopt},
               {"Episodic", "AW", false, true, std::nullopt}};
  for (const Case& C : Cases) {
    const TDeliveryTabState S = DeliveryTabState(C.Shown, C.Rights);
    EXPECT_EQ(S.ServiceDays, C.ServiceDays) << C.Shown << " " << C.Rights;
    EXPECT_EQ(S.Scheduled, C.Scheduled) << C.Shown << " " << C.Rights;
    EXPECT_EQ(S.RouteCommands, C.RouteCommands) << C.Shown << " " << C.Rights;
  }
  // Padding on both name parts is trimmed and a single space joins them, so fixed-width column
  // values do not show in the caption.
  EXPECT_EQ(RequestWindowCaption("Maintain Episodic Deliveries for ", "  Ada ", "Lovelace   "),
            "Maintain Episodic Deliveries for Ada Lovelace");
}

TEST(RequestReassignment, OneConditionPerCheckedDayMondayFirst) {
  // The array counts from zero with Monday first, while the SQL day numbers start at one: index 0
  // becomes 1 and index 4, Friday, becomes 5. The conditions are joined with "or" inside one pair
  // of parentheses, so the other conditions of the statement apply to each checked day.
  TWeekdayChoice Days{};
  Days[0] = Days[4] = true;
  const std::string SQL = ReassignRoutesSQL(Days);
  EXPECT_NE(SQL.find("(  EXTRACT(DAYOFWEEK FROM Deliv_Date) = 1 or  EXTRACT(DAYOFWEEK FROM "
                     "Deliv_Date) = 5 ) "),
            std::string::npos)
      << SQL;
  // The comparison includes today, which the reassignment test further down confirms with a
  // request for 12/14.
  EXPECT_NE(SQL.find("Deliv_Date >= Current_Date"), std::string::npos);
}

// Seeds client 7 on service 1 with route R1 and stop 4. The helpers below write rows for that same
// client, so a test needs to name only what varies.
class DeliveryRequests : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the inserts that follow need the database it
    // prepares.
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, DELIVERY_TYPE, DEF_RTE, DEF_STOP, "
        "START_DTE) values (7, 'C-7', 1, 'E', 'R1', 4, cast('2026-12-01' as date))");
    // Event 55 ties the service to the rows Event writes. Without this link a credited deletion
    // could not recognise them as the service's events.
    Run("update SERVICES set DEFAULT_EVENT = 55 where SERVICE_ID = 1");
  }
  // The client is read anew on each call, so a test that updates Clients must do so before calling
  // this.
  TDeliveryRequestsRules Rules(TDeliveryRequestList List = rlEpisodic) {
    return TDeliveryRequestsRules(Module(), List, ReadRequestClient(Module(), 7));
  }
  // Schedule is "E" for episodic or "S" for scheduled and decides which list a request belongs to.
  // Fulfilled "Y" marks it credited; the default writes an empty string, not null.
  void Request(const char* Date, const char* Schedule = "E", const char* Fulfilled = "",
               int Service = 1) {
    Run(std::string("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, "
                    "Schedule_Type, Svcs_Used, Delivery_Type, Route, Fulfilled) values (7, "
                    "'C-7', cast('") +
        Date + "' as date), '" + Schedule + "', " + std::to_string(Service) + ", 'D', 'R1', '" +
        Fulfilled + "')");
  }
  // What a day's run recorded: a delivery of the type, its items and the service's event.
  void Recorded(const char* Date, int DelivID, const char* Type) {
    // The delivery and its single item share DelivID, so a test can tell by that number whether
    // both went together. The event is left to Event, since several deliveries on one day share
    // it.
    Run(std::string("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, "
                    "Svcs_Used, Delivery_Type) values (") +
        std::to_string(DelivID) + ", cast('" + Date + "' as date), 7, 'C-7', 1, '" + Type + "')");
    Run(std::string("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Service_ID, "
                    "Item_ID, Quantity) values (") +
        std::to_string(DelivID) + ", cast('" + Date + "' as date), 7, 1, 10, 1)");
  }
  void Event(const char* Date) {
    Run(std::string("insert into EVENTS (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID) values (7, "
                    "'C-7', cast('") +
        Date + "' as date), 55)");
  }
  // Columns are joined with a bar, so an uncredited request ends in an empty part, as in
  // "12/16/2026|E|". The full sort order keeps comparisons independent of insertion order.
  Rows Requests() {
    return Column("select Deliv_Date, Schedule_Type, Fulfilled from EpisodicDeliveries order by "
                  "Deliv_Date, Schedule_Type, Fulfilled");
  }
  // The condition must match at least one request, because the first result is read without
  // checking for an empty list. It should also match just one, or the choice is left to the
  // database.
  int32_t RecordOf(const std::string& Where) {
    return std::stoi(Column("select Record_ID from EpisodicDeliveries where " + Where)[0]);
  }
};

// A service without a default delivery type, whether null or empty, gives "D"; a real value such
// as "W" is taken over. The route and stop come from the client row.
TEST_F(DeliveryRequests, NewRequestTakesTheServiceTypeAndTheClientsRoute) {
  struct Case {
    const char* DefaultType;
    TDeliveryRequestList List;
    const char* Expected;
  } Cases[] = {{"null", rlEpisodic, "E|D|R1|4"},
               {"''", rlScheduled, "S|D|R1|4"},
               {"'W'", rlEpisodic, "E|W|R1|4"}};
  for (const Case& C : Cases) {
    // Each round must start empty, as the check below expects exactly one row.
    Run("delete from EpisodicDeliveries");
    Run(std::string("update SERVICES set DEFAULT_DELIVERY_TYPE = ") + C.DefaultType +
        " where SERVICE_ID = 1");
    ASSERT_EQ(Rules(C.List).AddRequest(asCalendar, EncodeDate(2026, 12, 20)),
              EncodeDate(2026, 12, 20));
    // The where clause carries half of the test: a wrong creator, creation date or list number
    // makes the query return no row, and the comparison fails.
    EXPECT_EQ(Column("select Schedule_Type, Delivery_Type, Route, Stop from EpisodicDeliveries "
                     "where Person_ID = 7 and Client_ID = 'C-7' and Svcs_Used = 1 and Deliv_Date "
                     "= cast('2026-12-20' as date) and Created_By = 'Ada Admin' and Create_Date = "
                     "cast('2026-12-14' as date) and List_ID is null"),
              Rows{C.Expected})
        << C.DefaultType;
  }
}

// The shortcut ignores the date passed in. February 1 is given both times, yet the request lands
// on the later of the client's start and today: 1/4/2027 first, then 12/14/2026.
TEST_F(DeliveryRequests, ShortcutAddBeforeTheStartWarnsAndTakesTheStart) {
  Run("update Clients set START_DTE = cast('2027-01-04' as date)");
  Prompt.Expect(pkWarning, RequestTexts(rlScheduled).BeforeStart);
  EXPECT_EQ(Rules(rlScheduled).AddRequest(asShortcut, EncodeDate(2027, 2, 1)),
            EncodeDate(2027, 1, 4));
  EXPECT_EQ(Requests(), Rows{"1/4/2027|S|"});
  // Started already: today, no warning.
  Run("update Clients set START_DTE = cast('2026-12-01' as date)");
  EXPECT_EQ(Rules().AddRequest(asShortcut, EncodeDate(2027, 2, 1)), Today);
}

// Items are tied to a request through its record number in DELIV_ID. Two requests with one item
// each show that only the deleted request's item goes.
TEST_F(DeliveryRequests, UncreditedDeletionTakesItsItemsAndWritesHistory) {
  Request("2026-12-15");
  Request("2026-12-16");
  const int32_t ID = RecordOf("Deliv_Date = cast('2026-12-15' as date)");
  const int32_t Other = RecordOf("Deliv_Date = cast('2026-12-16' as date)");
  Item(7, 1, "TUE", 10, 2, 1, std::to_string(ID).c_str());
  Item(7, 1, "WED", 11, 1, 1, std::to_string(Other).c_str());
  TDeliveryRequestsRules R = Rules();
  // Index 1 is the older request, 12/15, because the list starts with the newest.
  EXPECT_TRUE(R.DeleteRequest(ReadRequests(Module(), 7, rlEpisodic)[1], false));
  EXPECT_EQ(Requests(), Rows{"12/16/2026|E|"});
  EXPECT_EQ(ClientRows("DELIV_ID is not null"), Rows{"WED|11|1|1"});
  EXPECT_EQ(HistoryEvents(), Rows{"Uncredited episodic delivery for 12/15/2026 deleted"});
}

// A credited request is deleted only when the last argument is true. Its recorded deliveries are
// matched by day and by type, ignoring case: 901 goes, 902 differs in type and 903 in day.
TEST_F(DeliveryRequests, CreditedDeletionTakesOnlyWhatWasRecordedForTheRequest) {
  Request("2026-12-15", "E", "Y");
  Recorded("2026-12-15", 901, "e");   // the request's delivery, any case
  Recorded("2026-12-15", 902, "O");   // the day's ongoing delivery of the same service
  Recorded("2026-12-16", 903, "E");   // another day
  Event("2026-12-15");
  // Taken before the refused deletion, so the comparison afterwards proves that no delivery was
  // touched.
  const Rows Before = Column("select Deliv_ID from Deliveries order by Deliv_ID");
  // Without the box: nothing goes and nothing is said.
  EXPECT_FALSE(Rules().DeleteRequest(ReadRequests(Module(), 7, rlEpisodic)[0], false));
  EXPECT_EQ(Requests(), Rows{"12/15/2026|E|Y"});
  EXPECT_EQ(Column("select Deliv_ID from Deliveries order by Deliv_ID"), Before);
  EXPECT_EQ(HistoryCount(), 0);

  EXPECT_TRUE(Rules().DeleteRequest(ReadRequests(Module(), 7, rlEpisodic)[0], true));
  EXPECT_EQ(Requests(), Rows{});
  EXPECT_EQ(Column("select Deliv_ID from Deliveries order by Deliv_ID"), (Rows{"902", "903"}));
  EXPECT_EQ(Column("select Deliv_ID from Delivered_Items order by Deliv_ID"),
            (Rows{"902", "903"}));
  // The ongoing delivery of that day keeps the service's event.
  EXPECT_EQ(Column("select EVENT_DATE from EVENTS"), Rows{"12/15/2026"});
  EXPECT_EQ(HistoryEvents(), Rows{"Credited episodic delivery for 12/15/2026 deleted"});
}

// The service's event goes only when no delivery is left for that day. On 12/15 delivery 902
// remains and holds the event; on 12/16 delivery 904 is the only one, so its event goes too.
TEST_F(DeliveryRequests, CreditedDeletionTakesTheEventWithTheLastDelivery) {
  Run("update Clients set DELIVERY_TYPE = 'O'");
  Request("2026-12-15", "S", "Y");
  Recorded("2026-12-15", 901, "S");
  Recorded("2026-12-15", 902, "E");  // not of this kind: an episodic record stays
  Event("2026-12-15");
  EXPECT_TRUE(Rules(rlScheduled).DeleteRequest(ReadRequests(Module(), 7, rlScheduled)[0], true));
  EXPECT_EQ(Column("select Deliv_ID from Deliveries"), Rows{"902"});
  EXPECT_EQ(Column("select EVENT_DATE from EVENTS"), Rows{"12/15/2026"});
  // This leaves the 12/15 event without a delivery. Its survival below shows that a deletion looks
  // only at events of the request's own day.
  Run("delete from Deliveries");
  Request("2026-12-16", "S", "Y");
  Recorded("2026-12-16", 904, "S");
  Event("2026-12-16");
  EXPECT_TRUE(Rules(rlScheduled).DeleteRequest(ReadRequests(Module(), 7, rlScheduled)[0], true));
  EXPECT_EQ(Column("select EVENT_DATE from EVENTS"), Rows{"12/15/2026"});
  EXPECT_EQ(HistoryEvents(), (Rows{"Credited scheduled delivery for 12/15/2026 deleted",
                                   "Credited scheduled delivery for 12/16/2026 deleted"}));
}

// Both ends of the range count. Of the two requests on 12/15 one goes, the credited one on 12/16
// is skipped without a prompt, 12/17 goes and 12/19 lies outside, which makes 2.
TEST_F(DeliveryRequests, RangeDeletesOneRequestPerDay) {
  Request("2026-12-15");
  Request("2026-12-15", "E", "", 2);
  Request("2026-12-16", "E", "Y");
  Request("2026-12-17");
  Request("2026-12-19");
  EXPECT_EQ(Rules().DeleteRange(EncodeDate(2026, 12, 15), EncodeDate(2026, 12, 17), false), 2);
  EXPECT_EQ(Requests(), (Rows{"12/15/2026|E|", "12/16/2026|E|Y", "12/19/2026|E|"}));
  EXPECT_EQ(HistoryEvents(), (Rows{"Uncredited episodic delivery for 12/15/2026 deleted",
                                   "Uncredited episodic delivery for 12/17/2026 deleted"}));
}

// Each deletion is its own transaction: the first stays done although the second fails.
TEST_F(DeliveryRequests, FailedDeletionRollsBackThatRequestOnly) {
  Request("2026-12-15");
  Request("2026-12-16");
  const int32_t ID = RecordOf("Deliv_Date = cast('2026-12-16' as date)");
  Item(7, 1, "WED", 11, 1, 1, std::to_string(ID).c_str());
  TDeliveryRequestsRules R = Rules();
  // Read once, before the first deletion, so the indexes keep their meaning: 0 is 12/16 and 1 is
  // 12/15.
  const std::vector<TRequestRow> List = ReadRequests(Module(), 7, rlEpisodic);
  EXPECT_TRUE(R.DeleteRequest(List[1], false));
  // The audit trail can no longer be written: the next deletion must keep all of its rows.
  Run("drop table History");
  Prompt.Expect(pkError, RequestTexts(rlEpisodic).Failed);
  EXPECT_FALSE(R.DeleteRequest(List[0], false));
  EXPECT_EQ(Requests(), Rows{"12/16/2026|E|"});
  EXPECT_EQ(ClientRows("DELIV_ID is not null"), Rows{"WED|11|1|1"});
}

TEST_F(DeliveryRequests, ReassignmentMovesFutureRequestsOfTheCheckedDays) {
  // Friday 12/11 is past; Monday 12/14 is today.
  for (const char* D : {"2026-12-11", "2026-12-14", "2026-12-15", "2026-12-18", "2026-12-21"})
    Request(D);
  // Same day as an episodic request that moves, but of the other type. The episodic rules must
  // leave it on R1.
  Request("2026-12-18", "S");
  TWeekdayChoice Days{};
  Days[0] = Days[4] = true;
  // The route is passed as the list shows it, and only the part before the dash is stored, so the
  // rows hold "R9". The three moved requests are 12/14, 12/18 and 12/21; Tuesday 12/15 is not a
  // checked day.
  EXPECT_EQ(Rules().ReassignRoutes(Days, "R9 - North loop"), 3);
  EXPECT_EQ(Column("select Deliv_Date, Schedule_Type, Route from EpisodicDeliveries order by "
                   "Deliv_Date, Schedule_Type"),
            (Rows{"12/11/2026|E|R1", "12/14/2026|E|R9", "12/15/2026|E|R1", "12/18/2026|E|R9",
                  "12/18/2026|S|R1", "12/21/2026|E|R9"}));
}

// For a credited request the warning is shown, WarnBeforeItems returns true and the items are
// disabled. An uncredited one gives the opposite without a prompt, and no selection counts as
// disabled. The caption's wording follows the list the rules were built for.
TEST_F(DeliveryRequests, ItemsOfACreditedRequestWarnFirst) {
  Request("2026-12-15", "E", "Y");
  Request("2026-12-16");
  TDeliveryRequestsRules R = Rules();
  const std::vector<TRequestRow> List = ReadRequests(Module(), 7, rlEpisodic);
  EXPECT_FALSE(R.WarnBeforeItems(List[0]));
  EXPECT_TRUE(TDeliveryRequestsRules::ItemsEnabled(&List[0]));
  Prompt.Expect(pkWarning, CreditedItemsWarningText);
  EXPECT_TRUE(R.WarnBeforeItems(List[1]));
  EXPECT_FALSE(TDeliveryRequestsRules::ItemsEnabled(&List[1]));
  EXPECT_FALSE(TDeliveryRequestsRules::ItemsEnabled(nullptr));
  EXPECT_EQ(R.ItemsCaption(List[0]), "Episodic Items for Wednesday, December 16, 2026");
  EXPECT_EQ(Rules(rlScheduled).ItemsCaption(List[0]),
            "Items for delivery request Wednesday, December 16, 2026");
}

// Answering No changes nothing; answering Yes removes a credited request with its delivery, items
// and event, as DeleteRequest does when given true. An uncredited request gets a different
// question, shown as a confirmation instead of a warning.
TEST_F(DeliveryRequests, MainWindowDeletionAsksFirst) {
  Request("2026-12-15", "E", "Y");
  Recorded("2026-12-15", 901, "E");
  Event("2026-12-15");
  TDeliveryRequestsRules R = Rules();
  Prompt.Expect(pkWarning, DeleteCreditedQuestionText, paNo);
  EXPECT_FALSE(R.DeleteSelected(ReadRequests(Module(), 7, rlEpisodic)[0]));
  EXPECT_EQ(Requests(), Rows{"12/15/2026|E|Y"});
  EXPECT_EQ(Column("select Deliv_ID from Delivered_Items"), Rows{"901"});
  Prompt.Expect(pkWarning, DeleteCreditedQuestionText, paYes);
  EXPECT_TRUE(R.DeleteSelected(ReadRequests(Module(), 7, rlEpisodic)[0]));
  EXPECT_EQ(Requests(), Rows{});
  EXPECT_EQ(Column("select Deliv_ID from Deliveries"), Rows{});
  EXPECT_EQ(Column("select Deliv_ID from Delivered_Items"), Rows{});
  EXPECT_EQ(Column("select EVENT_DATE from EVENTS"), Rows{});
  EXPECT_EQ(HistoryEvents(), Rows{"Credited episodic delivery for 12/15/2026 deleted"});
  Request("2026-12-16");
  Prompt.Expect(pkConfirmation, DeleteSelectedQuestionText, paYes);
  EXPECT_TRUE(R.DeleteSelected(ReadRequests(Module(), 7, rlEpisodic)[0]));
  EXPECT_EQ(Requests(), Rows{});
}

// The review covers both schedule types, oldest first, with the end date included. Only "Y" counts
// as credited here, so the request marked "C" on 12/16 is listed beside the one on 12/15, while
// 12/17 is too late.
TEST_F(DeliveryRequests, ReviewListsUncreditedRequestsUpToTheDate) {
  Request("2026-12-15", "S");
  Request("2026-12-14", "E", "Y");
  Request("2026-12-16", "E", "C");
  Request("2026-12-17");
  const Rows Entries = UncreditedReviewEntries(Module(), 7, EncodeDate(2026, 12, 16));
  const int32_t First = RecordOf("Deliv_Date = cast('2026-12-15' as date)");
  ASSERT_EQ(Entries.size(), 2u);
  EXPECT_EQ(Entries[0], "Tuesday, December 15, 2026,  SD: Home Meals [Record ID: " +
                            std::to_string(First) + "]");
  // The entry text is the only carrier of the record number, so it must be readable back. Other
  // brackets before the mark are passed over, and a missing mark or number gives no value.
  struct Case {
    const char* Entry;
    std::optional<int32_t> ID;
  } Cases[] = {{"x [Record ID: 7]", 7},
               {"Monday [a] [Record ID: 123456]", 123456},
               {"no number [Record ID: ]", std::nullopt},
               {"no mark [7]", std::nullopt}};
  for (const Case& C : Cases) EXPECT_EQ(ReviewRecordID(C.Entry), C.ID) << C.Entry;
}

TEST_F(DeliveryRequests, ReviewDeletesTheCheckedRequestsWithTheirItems) {
  Request("2026-12-15");
  Request("2026-12-16", "S");
  Request("2026-12-16");
  const int32_t A = RecordOf("Deliv_Date = cast('2026-12-15' as date)");
  const int32_t B = RecordOf("Schedule_Type = 'S'");
  Item(7, 1, "TUE", 10, 2, 1, std::to_string(A).c_str());
  Item(7, 1, "WED", 11, 1, 1, std::to_string(B).c_str());
  const Rows Entries = UncreditedReviewEntries(Module(), 7, EncodeDate(2026, 12, 16));
  ASSERT_EQ(Entries.size(), 3u);
  // The entries of one call succeed or fail together, unlike DeleteRange, which counts separate
  // deletions.
  EXPECT_TRUE(DeleteReviewedRequests(Module(), 7, "C-7", {Entries[0], Entries[1]}));
  EXPECT_EQ(Requests(), Rows{"12/16/2026|E|"});
  EXPECT_EQ(ClientRows("DELIV_ID is not null"), Rows{});
  EXPECT_EQ(HistoryEvents(), (Rows{"Uncredited episodic delivery for 12/15/2026 deleted",
                                   "Uncredited episodic delivery for 12/16/2026 deleted"}));
  // A failure on the way keeps every request of the run and writes no History.
  Request("2026-12-15");
  const Rows Again = UncreditedReviewEntries(Module(), 7, EncodeDate(2026, 12, 16));
  ASSERT_EQ(Again.size(), 2u);
  Prompt.Expect(pkError, "The entry \"broken\" names no request.");
  // The bad entry comes second, so a run that committed entry by entry would lose the 12/15
  // request. The two History rows counted below are those of the first run.
  EXPECT_FALSE(DeleteReviewedRequests(Module(), 7, "C-7", {Again[0], "broken"}));
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(HistoryEvents().size(), 2u);
}

}  // namespace
}  // namespace bv
