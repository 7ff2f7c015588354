/*
 * Exercises the batch stop and inactivation, the review list, the first service date reset, the
 * recent stops list and the history filter against real engine tables. The fixture inserts rows
 * with SQL, and a test then drives a TStatusChangeRules over the shared Module() and reads the
 * result back with SQL. Prompts are queued on Prompt before the call that raises them and compared
 * afterwards through Prompt.Failures(). The failure tests lock a client or narrow a column so that
 * a change breaks part way, then check that the rows are as before and that no transaction stays
 * open.
 */
#include "clients/status_change_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

// The typed text travels in Value, not in the statement: "  o'brien% " becomes O'BRIEN% after
// trimming and upper-casing. NextCaption then offers the opposite command, so the same control can
// switch the filter off again.
TEST(SystemHistoryFilter, TheValueIsBoundTrimmedAndUpperCased) {
  const THistoryFilter On = SystemHistoryFilter(HistoryFilterCaption, "  o'brien% ");
  EXPECT_TRUE(On.Bound);
  EXPECT_EQ(On.Value, "O'BRIEN%");
  // The statement must not carry the typed text, because the quote in it would end a string
  // literal in the SQL.
  EXPECT_EQ(On.SQL.find("O'BRIEN"), std::string::npos);
  EXPECT_EQ(On.NextCaption, HistoryClearFilterCaption);
  // Two inputs lead to the unfiltered statement: the clear caption with any text, and the filter
  // caption with nothing but blanks.
  for (const auto& [Caption, Text] :
       {std::pair{HistoryClearFilterCaption, "x"}, {HistoryFilterCaption, "   "}}) {
    const THistoryFilter Off = SystemHistoryFilter(Caption, Text);
    EXPECT_FALSE(Off.Bound);
    // Even without a filter the statement keeps to rows that have no person. The comparison is
    // exact, down to the trailing space.
    EXPECT_EQ(Off.SQL,
              "Select Event, Tran_Date, User from History where (Person_ID is null) Order by "
              "Tran_Date Desc ");
    EXPECT_EQ(Off.NextCaption, HistoryFilterCaption);
  }
}

constexpr const char* LockedRetryText =
    "The record you are trying to edit is currently locked, do you want to try to edit this "
    "record again?";

// The report is a list of lines: title, print time, column headings, then one line per row with
// its fields joined by tabs. Dates carry no leading zeros and the time is on a twelve-hour clock,
// so 15:05 prints as 3:05:00 PM.
TEST(StatusListReport, TitleTimeColumnsAndOneLinePerClient) {
  TStatusRow Row;
  Row.ClientID = "12.0";
  Row.FirstName = "Ann";
  Row.LastName = "Lee";
  Row.StopDate = cairn::EncodeDate(2026, 11, 2);
  Row.StopReason = "Moved";
  Row.Note = "to Ohio";
  // TDateTime counts days with the time of day as the fraction, so a date and a time add up to one
  // moment.
  const TDateTime Printed = cairn::EncodeDate(2026, 12, 14) + cairn::EncodeTime(15, 5, 0, 0);
  EXPECT_EQ(StatusListReportLines(StopReportTitle, {Row}, Printed),
            (std::vector<std::string>{"Clients About to be Automatically Stopped",
                                      "Printed 12/14/2026 3:05:00 PM",
                                      "Client ID\tFirst Name\tLast Name\tStop Date\tStop "
                                      "Reason\tNote",
                                      "12.0\tAnn\tLee\t11/2/2026\tMoved\tto Ohio"}));
}

// Today is read once for each test, so every offset in a test refers to the same day, for the rows
// inserted and for the cut-off dates passed to the rules alike.
class StatusChanges : public testing::TClientRulesTest {
 protected:
  // The full name ends up in the User column of the History rows. Its apostrophe makes sure that
  // the batch statement copes with a quote in the name.
  void SetUp() override {
    SignIn("A");
    Module().cUserFullName = "Pat O'Hara";
  }
  // Returns a quoted SQL literal, ready to be joined into a statement.
  static std::string Date(TDateTime Day) {
    return "'" + cairn::FormatDateTime("yyyy-mm-dd", Day) + "'";
  }
  // The client code and first name derive from the person number, so person 1 has code "1.0" and
  // name F1. The start date lies 400 days back, well before the stop dates used here.
  void Client(int Person, const char* Status, TDateTime Stop) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, STOP_DTE, "
        "START_DTE) values (" +
        std::to_string(Person) + ", '" + std::to_string(Person) + ".0', 'F" +
        std::to_string(Person) + "', 'L', '" + Status + "', " + Date(Stop) + ", " +
        Date(Today - 400) + ")");
  }
  // The rows are inserted by SQL behind the table component, so an already open table needs the
  // refresh to see them.
  void OpenClients() {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    Clients.Refresh();
  }
  // Column gives one string per row with the fields joined by "|", so a stopped person 1 reads
  // "1|S".
  std::vector<std::string> Statuses() {
    return Column("select PERSON_ID, STATUS from Clients order by PERSON_ID");
  }
  TDateTime Today = cairn::Today();
};

TEST_F(StatusChanges, StopAllWritesOneHistoryRowEachThenStops) {
  Client(1, "A", Today - 40);
  Client(2, "A", Today - 31);
  Client(3, "A", Today - 30);  // after the date
  Client(4, "W", Today - 90);
  Client(5, "N", Today - 90);
  Client(6, "I", Today - 90);
  OpenClients();
  TStatusChangeRules Rules(Module());
  std::vector<std::string> Printed;
  // Takes the place of printing and records the title followed by the client codes, so the order
  // of the list is checked too.
  Rules.PrintList = [&](std::string_view Title, const std::vector<TStatusRow>& Rows) {
    Printed.emplace_back(Title);
    for (const TStatusRow& Row : Rows) Printed.push_back(Row.ClientID);
  };
  Prompt.Expect(pkInformation, StoppedText);
  EXPECT_EQ(Rules.StopAll(Today - 31), 2);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Printed, (std::vector<std::string>{std::string(StopReportTitle), "1.0", "2.0"}));
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"1|S", "2|S", "3|A", "4|W", "5|N", "6|I"}));
  const std::string Stamp = cairn::DateTimeToStr(cairn::Now());
  // The empty end of each expected row is Event_Date, which the batch leaves unset. The event text
  // says "in batch", unlike the one written when a single client is saved.
  EXPECT_EQ(Column("select Person_ID, Client_ID, Tran_Date, Event, User, Event_Date from History "
                   "order by Person_ID"),
            (std::vector<std::string>{
                "1|1.0|" + Stamp + "|Status changed from Active to Stopped in batch|Pat O'Hara|",
                "2|2.0|" + Stamp + "|Status changed from Active to Stopped in batch|Pat O'Hara|"}));
  // The waiting notice must be shown once and taken away again, with no second pair for the second
  // client.
  EXPECT_EQ(Notices, (std::vector<std::string>{"show " + std::string(StoppingNoticeText), "hide"}));

  // Nothing left: nothing printed or written.
  Printed.clear();
  // The same cut-off finds no active client the second time, so a different prompt appears,
  // PrintList is not called and History stays at the two rows of the first run.
  Prompt.Expect(pkInformation, NoClientsInRangeText);
  EXPECT_EQ(Rules.StopAll(Today - 31), 0);
  EXPECT_TRUE(Printed.empty());
  EXPECT_EQ(Column("select Event from History").size(), 2u);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(StatusChanges, AFailedStopRollsBackAndSaysSo) {
  Client(1, "A", Today - 40);
  TStatusChangeRules Rules(Module());
  // The status statement fails after the History rows were written: another workstation
  // holds the client.
  Module().CairnSession1.SetLockRetryCount(0);
  // With no retries and a wait of 1 the lock conflict surfaces soon. Holder releases its lock
  // after StopAll has returned, on this same thread, so waiting longer could not help.
  Module().CairnSession1.SetLockWaitTime(1);
  // A session of its own makes the lock foreign to the module's session. It is declared before
  // Holder, so the table is destroyed first and the session it belongs to afterwards.
  cairn::TCairnSession Other;
  Other.SetSessionName("OtherWorkstation");
  Other.SetPrivateDir(TempDirectory);
  auto Holder = std::make_unique<cairn::TCairnTable>();
  Holder->SetSessionName("OtherWorkstation");
  Holder->SetDatabaseName(DataDirectory);
  Holder->SetTableName("Clients");
  Holder->Open();
  // Edit takes the record lock that the stop runs into.
  Holder->Edit();
  // The prompt is the fixed failure text with the engine's own message appended.
  Prompt.Expect(pkError,
                std::string(StopFailedText) +
                    "Cairn Engine Error # 10258 Cannot lock record in the table 'Clients'");
  // The failure is reported through the prompt and a count of 0, not by an exception.
  EXPECT_EQ(Rules.StopAll(Today), 0);
  Holder->Cancel();
  Holder->Close();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Statuses(), std::vector<std::string>{"1|A"});
  // The History rows go in before the status statement, so an empty table here shows that the
  // rollback reached them.
  EXPECT_TRUE(Column("select Event from History").empty());
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// Unlike the batch stop, this path posts each client, so the event has the wording of a single
// save, with its full stop. Of three clients only person 1 is both stopped and at or before the
// cut-off.
TEST_F(StatusChanges, InactivateAllPostsEachStoppedClientThroughTheSaveRules) {
  Client(1, "S", Today - 40);
  Client(2, "S", Today - 10);  // after the date
  Client(3, "A", Today - 40);
  OpenClients();
  TStatusChangeRules Rules(Module());
  int Printed = 0;
  // Counts rows rather than calls, so a list printed with too many clients would show.
  Rules.PrintList = [&](std::string_view Title, const std::vector<TStatusRow>& Rows) {
    EXPECT_EQ(Title, InactivateReportTitle);
    Printed += static_cast<int>(Rows.size());
  };
  EXPECT_EQ(Rules.InactivateAll(Today - 30), 1);
  EXPECT_EQ(Printed, 1);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"1|I", "2|S", "3|A"}));
  // The like condition keeps to status events, so other events a save may write do not disturb the
  // comparison.
  EXPECT_EQ(Column("select Person_ID, Event from History where Event like 'Status%'"),
            std::vector<std::string>{"1|Status changed from Stopped to Inactive."});
}

TEST_F(StatusChanges, ALockedClientUndoesTheWholeInactivation) {
  Client(1, "S", Today - 40);
  Client(2, "S", Today - 40);
  OpenClients();
  // A second table component holds client 2 while client 1 stays free. Both must end as S, so a
  // change already made to the free one has to be undone.
  auto Holder = NewTable("Holder", "Clients");
  Holder->Open();
  ASSERT_TRUE(Holder->Locate("PERSON_ID", cairn::Variant(2), {}));
  Holder->Edit();
  TStatusChangeRules Rules(Module());
  // Declining the retry ends the post with an abort, whose message "Operation aborted" follows the
  // failure text in the second prompt.
  Prompt.Expect(pkWarning, LockedRetryText, paNo);
  Prompt.Expect(pkError, std::string(InactivateFailedText) + "Operation aborted");
  EXPECT_EQ(Rules.InactivateAll(Today), 0);
  Holder->Cancel();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"1|S", "2|S"}));
  EXPECT_TRUE(Column("select Event from History where Event like 'Status%'").empty());
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(StatusChanges, TheReviewListPostsOnlyInactiveAndStoppedRows) {
  Client(1, "A", Today - 40);
  Client(2, "A", Today - 40);
  Client(3, "A", Today - 40);
  OpenClients();
  TStatusChangeRules Rules(Module());
  std::vector<TStatusRow> Rows = Rules.ReadList(true, Today);
  ASSERT_EQ(Rows.size(), 3u);
  Rows[0].Status = "S";
  Rows[2].Status = "I";
  // The copy carries status S, so it would be posted if its client code were found. An unknown
  // code is passed over and the result is still true.
  Rows.push_back(Rows[0]);
  Rows.back().ClientID = "99.0";  // not found: skipped
  EXPECT_TRUE(Rules.ApplyReviewList(Rows));
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"1|S", "2|A", "3|I"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(StatusChanges, AFailedReviewListIsShownAndUndone) {
  Client(1, "A", Today - 40);
  Client(2, "A", Today - 40);
  OpenClients();
  TStatusChangeRules Rules(Module());
  std::vector<TStatusRow> Rows = Rules.ReadList(true, Today);
  // Both rows ask for a stop, so the list has work to do on the free client as well as on the
  // locked one.
  for (TStatusRow& Row : Rows) Row.Status = "S";
  // The second client is locked by another component; the retry is declined.
  auto Holder = NewTable("Holder", "Clients");
  Holder->Open();
  ASSERT_TRUE(Holder->Locate("PERSON_ID", cairn::Variant(2), {}));
  Holder->Edit();
  Prompt.Expect(pkWarning, LockedRetryText, paNo);
  // Here the abort message stands alone, without the leading text that the batch inactivation puts
  // in front.
  Prompt.Expect(pkError, "Operation aborted");
  EXPECT_FALSE(Rules.ApplyReviewList(Rows));
  Holder->Cancel();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"1|A", "2|A"}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// The reset needs two statements in one transaction: one that empties the dates and one that dates
// the active clients. The test lets the first succeed and the second fail.
TEST_F(StatusChanges, AResetWhoseSecondStatementFailsChangesNothing) {
  Client(1, "A", Today);
  Client(2, "S", Today);
  Client(3, "A", Today);
  Run("update Clients set FIRST_ML_DTE = " + Date(Today - 300));
  // The first statement empties every date; the second's today is beyond what the column
  // takes from now on, so it fails with the first done.
  Run("alter table Clients redefine FIRST_ML_DTE DATE MAX " + Date(Today - 1));
  TStatusChangeRules Rules(Module());
  // The question counts the clients who will receive a date, the two active ones, and not all
  // three whose date is emptied.
  Prompt.Expect(pkWarning, ResetQuestion(2), paYes);
  // This failure passes on to the caller as an exception, after the transaction has been rolled
  // back.
  EXPECT_THROW(Rules.ResetFirstServiceDates(), std::exception);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  const std::string Before = cairn::DateToStr(Today - 300);
  EXPECT_EQ(Column("select PERSON_ID, FIRST_ML_DTE from Clients order by PERSON_ID"),
            (std::vector<std::string>{"1|" + Before, "2|" + Before, "3|" + Before}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// Takes the reset through its three outcomes in turn: nothing to reset, declined, and done. All
// three return true, so the result does not tell whether anything changed.
TEST_F(StatusChanges, TheResetClearsEveryFirstServiceDateAndDatesTheActive) {
  TStatusChangeRules Rules(Module());
  Prompt.Expect(pkInformation, NoResetText);
  EXPECT_TRUE(Rules.ResetFirstServiceDates());
  Client(1, "A", Today);
  Client(2, "S", Today);
  Client(3, "A", Today);
  Run("update Clients set FIRST_ML_DTE = " + Date(Today - 300));
  Prompt.Expect(pkWarning, ResetQuestion(2), paNo);
  EXPECT_TRUE(Rules.ResetFirstServiceDates());
  // Person 2 is not active and would lose the date in a reset, so the unchanged value proves that
  // declining comes before the first statement.
  EXPECT_EQ(Column("select FIRST_ML_DTE from Clients where PERSON_ID = 2"),
            std::vector<std::string>{cairn::DateToStr(Today - 300)});
  Prompt.Expect(pkWarning, ResetQuestion(2), paYes);
  Prompt.Expect(pkInformation, ResetDoneText);
  EXPECT_TRUE(Rules.ResetFirstServiceDates());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  const std::string Day = cairn::DateToStr(Today);
  // The active clients get today and person 2 ends with an empty date, hence the bare "2|".
  EXPECT_EQ(Column("select PERSON_ID, FIRST_ML_DTE from Clients order by PERSON_ID"),
            (std::vector<std::string>{"1|" + Day, "2|", "3|" + Day}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(StatusChanges, RecentStopsListEachPersonOnceWithADeliveryThatDay) {
  const TDateTime Delivery = Today + 2;
  // Half a day before today lies after the Today - 1 limit passed below, while five days back lies
  // before it. In the format nn stands for minutes, since mm is the month.
  const std::string Recent = "'" + cairn::FormatDateTime("yyyy-mm-dd hh:nn:ss", Today - 0.5) + "'";
  const std::string Old = "'" + cairn::FormatDateTime("yyyy-mm-dd hh:nn:ss", Today - 5) + "'";
  // Tran is a finished SQL literal, while On is a plain date that becomes Event_Date.
  auto History = [&](int Person, const char* Event, const std::string& Tran, TDateTime On) {
    Run("insert into History (Person_ID, Event, Tran_Date, Event_Date) values (" +
        std::to_string(Person) + ", '" + Event + "', " + Tran + ", " + Date(On) + ")");
  };
  for (int Person : {1, 2, 3, 5, 6})
    Run("insert into Deliveries (Person_ID, Deliv_Dt) values (" + std::to_string(Person) + ", " +
        Date(Delivery) + ")");
  Run("insert into Deliveries (Person_ID, Deliv_Dt) values (4, " + Date(Delivery + 1) + ")");
  // Person 1 matches all three ways; 2 by a suspension; 3 by the status change; 4 has no
  // delivery that day; 5's stop is old; 6's suspension resumes on the delivery date.
  History(1, "Stop date of 12/20/2026", Recent, Delivery);
  History(1, "Status changed from Active to Stopped.", Recent, Delivery);
  Run("insert into Suspends (Person_ID, Stop_Dt, Resume_Dt, CREATE_DATE) values (1, " +
      Date(Delivery - 1) + ", " + Date(Delivery + 3) + ", " + Date(Today) + ")");
  // A suspension that begins on the delivery day counts: the stop day is included and the resume
  // day is not, which is why person 6 is left out.
  Run("insert into Suspends (Person_ID, Stop_Dt, Resume_Dt, CREATE_DATE) values (2, " +
      Date(Delivery) + ", " + Date(Delivery + 1) + ", " + Date(Today) + ")");
  // The event date is four days after the delivery and the person is still listed, so a status
  // change is judged by when it was written.
  History(3, "Status changed from Active to Stopped.", Recent, Delivery + 4);
  History(4, "Stop date of 12/20/2026", Recent, Delivery);
  History(5, "Stop date of 12/20/2026", Old, Delivery);
  Run("insert into Suspends (Person_ID, Stop_Dt, Resume_Dt, CREATE_DATE) values (6, " +
      Date(Delivery - 2) + ", " + Date(Delivery) + ", " + Date(Today) + ")");
  TStatusChangeRules Rules(Module());
  // The order of the result is not part of the check, hence the sort. Comparing whole lists also
  // catches person 1 appearing more than once.
  std::vector<int32_t> Persons = Rules.RecentStops(Delivery, Today - 1);
  std::sort(Persons.begin(), Persons.end());
  EXPECT_EQ(Persons, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(TemplateMissingText("/d/RecentStops.rtm"),
            "The requested report template file:\r\n/d/RecentStops.rtm\r\ncould not be found.");
}

TEST_F(StatusChanges, TheHistoryFilterMatchesQuotesAsText) {
  for (const char* Event : {"Staff O'Brien added", "Route 5 changed", "o'brien left"})
    Run(std::string("insert into History (Event, Tran_Date) values (") +
        cairn::TCairnEngine::QuotedSQLStr(Event) + ", " + Date(Today) + ")");
  // Person_ID 0 is a value and not null, so this row must stay out of the system history just like
  // person 7's.
  Run("insert into History (Person_ID, Event, Tran_Date) values (0, 'O''Brien zero', " +
      Date(Today) + ")");
  Run("insert into History (Person_ID, Event, Tran_Date) values (7, 'O''Brien client', " +
      Date(Today) + ")");
  cairn::TCairnQuery& History = Module().Query("QueryGeneric");
  // Applies a filter, collects the events and closes the query again, so that the next filter
  // starts from a closed query.
  auto Events = [&](const THistoryFilter& Filter) {
    ApplyHistoryFilter(Module(), History, Filter);
    std::vector<std::string> Found;
    for (History.First(); !History.Eof(); History.Next())
      Found.push_back(History.FieldByName("Event")->AsString());
    History.Close();
    std::sort(Found.begin(), Found.end());
    return Found;
  };
  // The match ignores case and position: O'BRIEN is found inside "Staff O'Brien added" and at the
  // start of "o'brien left".
  EXPECT_EQ(Events(SystemHistoryFilter(HistoryFilterCaption, " o'brien ")),
            (std::vector<std::string>{"Staff O'Brien added", "o'brien left"}));
  // Joined into the statement, this text would add a condition that is true for every row. As a
  // bound value it is searched for literally and matches nothing.
  EXPECT_TRUE(Events(SystemHistoryFilter(HistoryFilterCaption, "x' or 'a'='a")).empty());
  EXPECT_EQ(Events(SystemHistoryFilter(HistoryClearFilterCaption, "")).size(), 3u);
}

}  // namespace
}  // namespace bv
