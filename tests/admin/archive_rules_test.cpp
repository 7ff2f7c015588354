// Archiving and restoring the history tables on the real engine: a round trip leaves the working
// tables as they were, the row limit's boundary, the statistics, the sign-in rows of History, a
// failed move rolled back whole while the next entry runs, the requests' items re-pointed, a
// missing archive table, an error outside a move, and compaction reopening the module's tables.
#include "admin/archive_rules.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::EncodeDate;

// Signs in on a fixed clock, so the stamp and the user in History can be compared as exact text.
// The helpers read the tables back through the module's QueryGeneric, and the seed puts the same
// five days into four tables.
class ArchiveRules : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // Set before signing in. The day lies outside the range of the runs, so rows stamped now are
    // not moved by them.
    Clock.SetNow(EncodeDate(2026, 12, 25) + cairn::EncodeTime(9, 30, 0, 0));
    SignIn("A");
  }

  // Every row of a statement, its fields as text joined by "|".
  std::vector<std::string> Rows(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    // A field without a value adds nothing between its bars. All rows are gathered before the
    // query closes, so a call may stand inside the text of another statement.
    Query.SetSQLText(SQL);
    Query.Open();
    std::vector<std::string> Result;
    for (Query.First(); !Query.Eof(); Query.Next()) {
      std::string Line;
      for (int32_t I = 0; I < Query.Fields().Count(); ++I)
        Line += (I ? "|" : "") + Query.Fields()[I]->AsString();
      Result.push_back(Line);
    }
    Query.Close();
    return Result;
  }
  int64_t Count(const std::string& Table) {
    // A count gives one row even for an empty table, so the first element is there to read.
    return std::stoll(Rows("select count(*) from \"" + Table + "\"").at(0));
  }
  std::vector<std::string> ArchiveEvents() {
    // The bracket in the patterns belongs to the count, as in "archived (3)". No order is asked
    // for; the tests compare the rows in the order the runs wrote them.
    return Rows(
        "select \"Event\" from History where \"Event\" like '%archived (%' or "
        "\"Event\" like '%restored (%'");
  }

  void SeedTwoYears() {
    // 2022 falls in the range; the days around it stay.
    for (const char* Day : {"2021-12-31", "2022-01-01", "2022-06-15", "2022-12-31", "2023-01-01"}) {
      const std::string D = std::string("'") + Day + "'";
      // The number is 100 plus the rows already there, counted before the insert, so an empty
      // table gets 100 to 104.
      Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Svcs_Used, "
          "Route_ID, Number_Meals, Funding_Desc, Delivery_Type, Delivery_Status, ZIP) values "
          "(" +
          std::to_string(100 + Rows("select * from Deliveries").size()) + ", " + D +
          ", 7, 'C7', 2, 'R1', 1, 'Title III', 'H', 'D', '02134')");
      // The items all name delivery 100 whatever their day, so their own date decides which of
      // them move, not the delivery they belong to.
      Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Service_ID, Item_ID, "
          "Quantity, Congregate) values (100, " +
          D + ", 7, 3, 11, 2, False)");
      // The resume date lies after the range in all five rows. The three stopped in 2022 still
      // move, since the stop date is the one compared.
      Run("insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt, TRAN_TYPE) values "
          "(7, 'C7', " +
          D + ", '2023-02-01', 'STOP')");
      Run("insert into EVENTS (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID, TIME_SPENT, "
          "REFERRED_TO, FUNDING_DESC) values (7, 'C7', " +
          D + ", 4, 1.5, 'Clinic', 'OAA')");
    }
  }

  // Both are midnights, yet the last day counts in full: the log-in test expects a row of 23:59 on
  // December 31 to move.
  const cairn::TDateTime Start = EncodeDate(2022, 1, 1);
  const cairn::TDateTime End = EncodeDate(2022, 12, 31);
};

// Compares type and size of each moved column on both sides, because a narrower archive column
// could not hold each value its source can.
TEST_F(ArchiveRules, EveryMovedColumnIsAsWideInTheArchiveAsInItsSource) {
  Module();
  for (const TArchiveEntry& Entry : ArchiveEntries()) {
    std::unique_ptr<cairn::TCairnTable> Working = NewTable("Working", Entry.WorkingTable);
    std::unique_ptr<cairn::TCairnTable> Archive = NewTable("Archive", Entry.ArchiveTable);
    Working->FieldDefs().Update();
    Archive->FieldDefs().Update();
    std::string Columns = Entry.Columns;
    std::erase(Columns, '"');
    // Walks the list of names, from which the quotes were taken so that they match the field
    // definitions. For "A, BC" the first name ends at 1 and the next starts at 3; the last ends at
    // the size 5, and From becomes 7, which ends the loop.
    size_t From = 0;
    while (From < Columns.size()) {
      size_t To = Columns.find(", ", From);
      if (To == std::string::npos) To = Columns.size();
      const std::string Column = Columns.substr(From, To - From);
      From = To + 2;
      SCOPED_TRACE(std::string(Entry.ArchiveTable) + "." + Column);
      const cairn::TFieldDef* Source = Working->FieldDefs().Find(Column);
      const cairn::TFieldDef* Twin = Archive->FieldDefs().Find(Column);
      EXPECT_EQ(Twin->DataType(), Source->DataType());
      EXPECT_EQ(Twin->Size(), Source->Size());
    }
  }
  std::unique_ptr<cairn::TCairnTable> Requests =
      NewTable("Requests", "Archived_EpisodicDeliveries");
  // The archive keeps the request's number under a name of its own, so the comparison of equal
  // names above does not cover it.
  Requests->FieldDefs().Update();
  EXPECT_EQ(Requests->FieldDefs().Find("Original_Record_ID")->DataType(), cairn::ftInteger);
}

// Takes the rows before archiving, archives, checks what stayed and what was logged, then restores
// and compares with the rows taken first.
TEST_F(ArchiveRules, ArchivingAndRestoringARangeLeavesTheWorkingTablesAsTheyWere) {
  SeedTwoYears();
  // Entry is the position in ArchiveEntries. Compare names the seeded columns, so a column lost on
  // the way there or back shows up as a difference.
  struct TCase {
    int Entry;
    std::string Working, Archive, Compare, DateColumn;
  };
  // Entries 3 and 5 are left to tests of their own: requests come back under new numbers, and only
  // some rows of History move.
  const std::vector<TCase> Cases = {
      {0, "Deliveries", "Archived_Deliveries",
       "Deliv_ID, Person_ID, Client_ID, Deliv_Dt, ZIP, Route_ID, Svcs_Used, Number_Meals, "
       "Funding_Desc, Delivery_Type, Delivery_Status",
       "Deliv_Dt"},
      {1, "Delivered_Items", "Archived_MealCrdt",
       "Deliv_ID, Person_ID, Congregate, Service_ID, Deliv_Dt, Quantity, Item_ID", "Deliv_Dt"},
      {2, "Suspends", "Archived_Suspends", "Person_ID, Client_ID, Stop_Dt, Resume_Dt, Tran_Type",
       "Stop_Dt"},
      {4, "EVENTS", "Archived_Events",
       "Person_ID, Client_ID, Event_Date, Event_ID, Time_Spent, Referred_To, Funding_Desc",
       "Event_Date"},
  };
  // Ordered by date, since restored rows need not return to their old places. The five dates
  // differ, so the order is unambiguous.
  std::vector<std::vector<std::string>> Before;
  for (const TCase& Case : Cases)
    Before.push_back(
        Rows("select " + Case.Compare + " from " + Case.Working + " order by " + Case.DateColumn));

  Prompt.Expect(pkInformation, CompletedArchiveText);
  // Three quarters of a day put the start at 18:00 on January 1, later than that day's row at
  // midnight, which must move all the same.
  const std::vector<TArchiveEntryResult> Archived =
      TArchiveRun(Module()).Run(aaArchive, Start + 0.75, End, {4, 2, 1, 0});
  ASSERT_EQ(Archived.size(), 4u);
  for (size_t I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(Cases[I].Working);
    EXPECT_EQ(Archived[I].Entry, Cases[I].Entry);  // in list order whatever order given
    EXPECT_EQ(Archived[I].Outcome, aoMoved);
    // Of the five seeded days January 1, June 15 and December 31 of 2022 fall in the range; two
    // rows stay.
    EXPECT_EQ(Archived[I].Count, 3);
    // Both bounds inclusive, the start's time of day ignored.
    EXPECT_EQ(Rows("select " + Cases[I].DateColumn + " from " + Cases[I].Working + " order by " +
                   Cases[I].DateColumn),
              (std::vector<std::string>{"12/31/2021", "1/1/2023"}));
    EXPECT_EQ(Count(Cases[I].Archive), 3);
  }
  EXPECT_EQ(ArchiveEvents(),
            (std::vector<std::string>{"Deliveries archived (3): 1/1/2022-12/31/2022",
                                      "Deliv. Items archived (3): 1/1/2022-12/31/2022",
                                      "Suspensions archived (3): 1/1/2022-12/31/2022",
                                      "Counseling events archived (3): 1/1/2022-12/31/2022"}));
  // The run's own History row concerns no client: person, client and event date are empty, which
  // leaves only bars around the clock's stamp and the user's full name.
  const std::vector<std::string> Row = Rows(
      "select Person_ID, Client_ID, Tran_Date, Event_Date, \"User\" from History where "
      "\"Event\" like 'Deliveries archived%'");
  EXPECT_EQ(Row, (std::vector<std::string>{"||12/25/2026 9:30:00 AM||Ada Admin"}));

  Prompt.Expect(pkInformation, CompletedRestoreText);
  TArchiveRun(Module()).Run(aaRestore, Start, End, {0, 1, 2, 4});
  for (size_t I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(Cases[I].Working);
    // Equal text in each compared column, for the rows that moved and for the two that never left.
    EXPECT_EQ(Rows("select " + Cases[I].Compare + " from " + Cases[I].Working + " order by " +
                   Cases[I].DateColumn),
              Before[I]);
    EXPECT_EQ(Count(Cases[I].Archive), 0);
  }
  // Four events from archiving and four from restoring. The last one belongs to entry 4, the last
  // in list order.
  EXPECT_EQ(ArchiveEvents().size(), 8u);
  EXPECT_EQ(ArchiveEvents().back(), "Counseling events restored (3): 1/1/2022-12/31/2022");
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

// Three rows are tried against a limit of 3 and then of 4, which shows that the limit itself is
// the first count refused.
TEST_F(ArchiveRules, ARangeOfTheLimitOrMoreIsRefusedAndOneBelowIsMoved) {
  // Gives March 1 to 3. The day is a zero and one digit, so this form holds for at most nine rows.
  for (int I = 0; I < 3; ++I)
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID) values (" + std::to_string(I) +
        ", '2022-03-0" + std::to_string(I + 1) + "', 7)");
  // The limit as a parameter: 3 here, the program's 300,000 in the refusal's text.
  Prompt.Expect(pkWarning,
                "You are attempting to archive more than 300,000 delivery records.\n"
                "Try the procedure again with a shorter time period.");
  // A refused entry does not end the run, so the closing text is expected after the warning too.
  Prompt.Expect(pkInformation, CompletedArchiveText);
  EXPECT_EQ(TArchiveRun(Module(), 3).Run(aaArchive, Start, End, {0}).at(0).Outcome, aoTooMany);
  EXPECT_EQ(Count("Deliveries"), 3);
  EXPECT_EQ(Count("Archived_Deliveries"), 0);

  Prompt.Expect(pkInformation, CompletedArchiveText);
  EXPECT_EQ(TArchiveRun(Module(), 4).Run(aaArchive, Start, End, {0}).at(0).Outcome, aoMoved);
  EXPECT_EQ(Count("Archived_Deliveries"), 3);

  // Deliveries is empty by now and the archive holds three rows, so the refusal shows that a
  // restore counts the archive.
  Prompt.Expect(pkWarning,
                "You are attempting to restore more than 300,000 delivery records.\n"
                "Try the procedure again with a shorter time period.");
  Prompt.Expect(pkInformation, CompletedRestoreText);
  EXPECT_EQ(TArchiveRun(Module(), 3).Run(aaRestore, Start, End, {0}).at(0).Outcome, aoTooMany);
  // The count stands in the event without a thousands separator, unlike the limit in the warnings.
  EXPECT_EQ(ArchiveHistoryEvent(ArchiveEntries()[0], aaArchive, 1250, Start, End),
            "Deliveries archived (1250): 1/1/2022-12/31/2022");
  // Ties the program's limit to the 300,000 written out in the warnings, which the smaller limits
  // above do not change.
  EXPECT_EQ(ArchiveRowLimit, 300000);

  Prompt.Expect(pkInformation, NoEntriesText);
  Prompt.Expect(pkInformation, CompletedArchiveText);
  // The three rows are still archived after the refused restore, so the working table has none in
  // the range. This is told to the user and is not a failure.
  EXPECT_EQ(TArchiveRun(Module()).Run(aaArchive, Start, End, {0}).at(0).Outcome, aoNoRows);
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(ArchiveRules, StatisticsShowTheArchivedDatesOrNothingArchived) {
  // The later date goes in first, so taking the first and last row instead of the earliest and
  // latest would give the wrong pair.
  Run("insert into Archived_Suspends (Person_ID, Stop_Dt) values (7, '2021-04-02')");
  Run("insert into Archived_Suspends (Person_ID, Stop_Dt) values (7, '2020-11-30')");
  // The two dates differ on purpose: reading Tran_Date would show 1/1/2019 instead of 5/5/2020.
  Run("insert into Archived_History (\"Event\", Tran_Date, Event_Date) values "
      "('A logged into Brondevalle', '2019-01-01 08:00', '2020-05-05')");
  Prompt.Expect(pkInformation,
                "Earliest delivery archived: Nothing archived,\n"
                "Latest delivery archived: Nothing archived");
  Prompt.Expect(pkInformation,
                "Earliest suspension archived: 11/30/2020,\nLatest suspension archived: 4/2/2021");
  // Log-ins by the day they concern.
  Prompt.Expect(pkInformation,
                "Earliest log-in archived: 5/5/2020,\nLatest log-in archived: 5/5/2020");
  // The range passed is 2022, while the dates expected are of 2020 and 2021: statistics cover the
  // whole archive.
  const std::vector<TArchiveEntryResult> Results =
      TArchiveRun(Module()).Run(aaShowStats, Start, End, {0, 2, 5});
  EXPECT_EQ(Results.size(), 3u);
  for (const TArchiveEntryResult& Result : Results) EXPECT_EQ(Result.Outcome, aoShownStats);
  // Nothing closes a statistics run.
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  EXPECT_EQ(Prompt.Asked().size(), 3u);
}

TEST_F(ArchiveRules, OnlySignInAndSignOutRowsOfHistoryMove) {
  // Drops what was logged before the test, so that the count of History at the end can be exact.
  Run("delete from History");
  struct TRow {
    const char* Event;
    const char* Stamp;
    bool Moves;
  };
  // The first two rows sit on the first and last minute of the range, and the last two lie one
  // minute beyond either end. The two between are in the range and stay because of their text.
  const std::vector<TRow> Cases = {
      {"Ada Admin logged into Brondevalle", "2022-01-01 00:00", true},
      {"Ada Admin logged out of Brondevalle", "2022-12-31 23:59", true},
      {"Client C7 logged out early", "2022-05-05 10:00", false},  // once copied, never deleted
      {"Status changed to Active", "2022-05-05 10:00", false},
      {"Ada Admin logged into Brondevalle", "2023-01-01 00:00", false},  // after the range
      {"Ada Admin logged into Brondevalle", "2021-12-31 23:59", false},
  };
  for (const TRow& Row : Cases)
    Run(std::string("insert into History (Person_ID, \"Event\", Tran_Date, \"User\") values "
                    "(0, '") +
        Row.Event + "', '" + Row.Stamp + "', 'Ada Admin')");
  Prompt.Expect(pkInformation, CompletedArchiveText);
  EXPECT_EQ(TArchiveRun(Module()).Run(aaArchive, Start, End, {5}).at(0).Count, 2);
  // A stamp of midnight reads as the date alone; the other one keeps its time.
  EXPECT_EQ(
      Rows("select \"Event\", Tran_Date from Archived_History order by Tran_Date"),
      (std::vector<std::string>{"Ada Admin logged into Brondevalle|1/1/2022",
                                "Ada Admin logged out of Brondevalle|12/31/2022 11:59:00 PM"}));
  // Looked up by text and stamp together, since one text occurs in three rows of which only one
  // moves.
  for (const TRow& Row : Cases)
    EXPECT_EQ(Rows(std::string("select count(*) from History where \"Event\" = '") + Row.Event +
                   "' and Tran_Date = '" + Row.Stamp + "'"),
              std::vector<std::string>{Row.Moves ? "0" : "1"})
        << Row.Event << " " << Row.Stamp;
  EXPECT_EQ(Rows("select \"Event\" from History where \"Event\" like 'Log-In%'"),
            std::vector<std::string>{"Log-In entries archived (2): 1/1/2022-12/31/2022"});

  Prompt.Expect(pkInformation, CompletedRestoreText);
  EXPECT_EQ(TArchiveRun(Module()).Run(aaRestore, Start, End, {5}).at(0).Count, 2);
  EXPECT_EQ(Count("Archived_History"), 0);
  EXPECT_EQ(Count("History"), 8);  // the six and the two rows of the runs
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

// Entry 2 fails in the middle of its copy and entry 4 runs after it, so one run shows both the
// rollback and the carrying on.
TEST_F(ArchiveRules, AFailedMoveIsRolledBackWholeAndTheNextEntryStillRuns) {
  SeedTwoYears();
  // A unique key on the archive fails the copy at its second row.
  Run("create unique index PERSON_ONCE on Archived_Suspends (Person_ID)");
  const std::vector<TArchiveEntryResult> Results =
      TArchiveRun(Module()).Run(aaArchive, Start, End, {2, 4});
  ASSERT_EQ(Results.size(), 2u);
  EXPECT_EQ(Results[0].Outcome, aoMoveFailed);
  EXPECT_EQ(Results[1].Outcome, aoMoved);
  // The warning ends with the engine's own message.
  ASSERT_EQ(Prompt.Asked().size(), 2u);
  // Finding the text at position 0 means that the message starts with it. The prompts are read
  // after the run, because the engine's part of the wording is not fixed here.
  EXPECT_EQ(
      Prompt.Asked()[0].rfind("warning: Unable to complete the Archive Suspends operation.\n\r", 0),
      0u)
      << Prompt.Asked()[0];
  // The start checked above has 61 characters, so a length over 64 proves that more follows it.
  EXPECT_GT(Prompt.Asked()[0].size(), 64u);
  EXPECT_EQ(Prompt.Asked()[1], std::string("information: ") + CompletedArchiveText);
  Prompt.Clear();
  // All five rows are still there, and the archive is empty: the row copied before the collision
  // was taken back too.
  EXPECT_EQ(Count("Suspends"), 5);
  EXPECT_EQ(Count("Archived_Suspends"), 0);
  EXPECT_EQ(Count("EVENTS"), 2);
  EXPECT_EQ(Count("Archived_Events"), 3);
  EXPECT_EQ(ArchiveEvents(),
            std::vector<std::string>{"Counseling events archived (3): 1/1/2022-12/31/2022"});
  // The failed move must close its transaction, or later work would run inside it and could be
  // lost with it.
  EXPECT_EQ(Module().TransactionScopeDepth, 0);
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// An item points to its request by number, and a restored request gets a new number, so its items
// must be pointed to the new one.
TEST_F(ArchiveRules, RestoredRequestsKeepTheirItems) {
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Route, Fulfilled, List_ID) values (7, 'C7', '2022-04-04', 'E', 2, 'R1', 'N', 9)");
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type) values "
      "(8, 'C8', '2024-04-04', 'E')");
  // The inserts give no Record_ID, so the numbers are read back from the table.
  const std::string Old = Rows("select Record_ID from EpisodicDeliveries where Person_ID = 7")[0];
  const std::string Kept = Rows("select Record_ID from EpisodicDeliveries where Person_ID = 8")[0];
  // Two items for the request that moves and one for the request of 2024, which stays and must
  // keep its item.
  for (const std::string& ID : {Old, Old, Kept})
    Run("insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, QUANTITY, ITEM_ID) values "
        "(" +
        std::string(ID == Old ? "7" : "8") + ", " + ID + ", 3, 1, 11)");

  Prompt.Expect(pkInformation, CompletedArchiveText);
  TArchiveRun(Module()).Run(aaArchive, Start, End, {3});
  // The old number travels with the archived row; without it a restore could not tell which items
  // belong to the request.
  EXPECT_EQ(Rows("select Original_Record_ID, Person_ID, List_ID, Route from "
                 "Archived_EpisodicDeliveries"),
            std::vector<std::string>{Old + "|7|9|R1"});
  // The entry is worded "del." when archived and "deliv." when restored, so the check after the
  // restore uses a longer pattern.
  EXPECT_EQ(Rows("select \"Event\" from History where \"Event\" like 'Episodic%'"),
            std::vector<std::string>{"Episodic del. archived (1): 1/1/2022-12/31/2022"});

  Prompt.Expect(pkInformation, CompletedRestoreText);
  TArchiveRun(Module()).Run(aaRestore, Start, End, {3});
  const std::vector<std::string> Back = Rows(
      "select Record_ID, Client_ID, Deliv_Date, Schedule_Type, Svcs_Used, Route, Fulfilled, "
      "List_ID from EpisodicDeliveries where Person_ID = 7");
  ASSERT_EQ(Back.size(), 1u);
  // Record_ID is the first column, so the text up to the first bar is the new number.
  const std::string New = Back[0].substr(0, Back[0].find('|'));
  EXPECT_NE(New, Old);
  EXPECT_EQ(Back[0], New + "|C7|4/4/2022|E|2|R1|N|9");
  // Both items follow the request to its new number, while the other person's item below keeps its
  // own.
  EXPECT_EQ(Rows("select DELIV_ID from Default_Items where PERSON_ID = 7"),
            (std::vector<std::string>{New, New}));
  EXPECT_EQ(Rows("select DELIV_ID from Default_Items where PERSON_ID = 8"),
            std::vector<std::string>{Kept});
  EXPECT_EQ(Count("Archived_EpisodicDeliveries"), 0);
  EXPECT_EQ(Rows("select \"Event\" from History where \"Event\" like 'Episodic deliv.%'"),
            std::vector<std::string>{"Episodic deliv. restored (1): 1/1/2022-12/31/2022"});
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(ArchiveRules, AMissingArchiveTableFailsItsEntryAndAnErrorOutsideAMoveEndsTheRunShown) {
  SeedTwoYears();
  Run("drop table Archived_Deliveries");
  Prompt.Expect(pkError,
                "The Archived_Deliveries.dat file was not found in the \n"
                "Brondevalle data directory. Archiving can't be executed.");
  Prompt.Expect(pkInformation, CompletedArchiveText);
  // The missing archive costs only its own entry: the deliveries stay at five and the suspensions
  // still move.
  std::vector<TArchiveEntryResult> Results =
      TArchiveRun(Module()).Run(aaArchive, Start, End, {0, 2});
  ASSERT_EQ(Results.size(), 2u);
  EXPECT_EQ(Results[0].Outcome, aoMissingTable);
  EXPECT_EQ(Results[1].Outcome, aoMoved);
  EXPECT_EQ(Count("Deliveries"), 5);
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());

  // An archive without its date column cannot even be counted: the run stops and says why.
  Run("drop table Archived_Events");
  // The table exists, so this is not the missing-table case; the error comes from using a date
  // column it does not have.
  Run("create table Archived_Events (Record_ID autoinc, PERSON_ID integer)");
  Prompt.Clear();
  Results = TArchiveRun(Module()).Run(aaRestore, Start, End, {4, 5});
  EXPECT_EQ(Results.size(), 1u);         // the log-ins were never reached
  ASSERT_EQ(Prompt.Asked().size(), 1u);  // nor the closing text
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: The archive actions were stopped by an error:\n\r", 0),
            0u)
      << Prompt.Asked()[0];
  Prompt.Clear();
}

TEST_F(ArchiveRules, CompactingReopensTheModulesTablesAndSkipsATableInUse) {
  SeedTwoYears();
  // One of the module's own tables, open before the run. It must be open again afterwards,
  // although compacting needs the tables released.
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Clients.Open();
  Prompt.Expect(pkInformation, CompletedArchiveText);
  TArchiveRun(Module()).Run(aaArchive, Start, End, {0});
  EXPECT_TRUE(Clients.Active());
  EXPECT_EQ(Count("Deliveries"), 2);

  // Another holder of the table (a second workstation) keeps it from being compacted.
  std::unique_ptr<cairn::TCairnTable> Other = NewTable("OtherDeliveries", "Delivered_Items");
  // Opened shared, so rows can still be moved while the exclusive use that compacting needs is
  // denied.
  Other->SetExclusive(false);
  Other->Open();
  Prompt.Expect(pkWarning, "The Delivered_Items file is in use, so compacting will be skipped.");
  Prompt.Expect(pkInformation, CompletedArchiveText);
  // The move counts as done even though compacting was skipped, and the three items are in the
  // archive.
  EXPECT_EQ(TArchiveRun(Module()).Run(aaArchive, Start, End, {1}).at(0).Outcome, aoMoved);
  EXPECT_EQ(Count("Archived_MealCrdt"), 3);
  // The module's tables must be open after a skipped compaction as well.
  EXPECT_TRUE(Clients.Active());
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

}  // namespace
}  // namespace bv
