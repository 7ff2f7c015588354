/*
 * Exercises the rules behind the counseling, case management and evaluation screens against
 * database tables. The fixture signs in, inserts one client with the services and event types the
 * rules look up, and leaves the clients table on that client, whose ID the new rows then carry.
 * Dialogs are replaced by callbacks that return true for OK and false for cancel. An expected
 * question or warning is queued on Prompt before the call that raises it. Most results are read
 * back with SQL, so they show what was stored and not what a dataset still holds in its buffer.
 */
#include "clients/counseling_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/os_layer.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class Events : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("W");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, ORG_CLIENT) values (7, '12.0', 'N')");
    // Service 20 leads to funding source 5, whose code is 'DEF'. Service 30 below has no default
    // source, and no event type refers to it until a test adds one.
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, DEFAULT_FUNDING_SOURCE) "
        "values (20, 'Counseling', 'C', 5)");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (30, 'Case', 'M')");
    Run("insert into Fundsrcs (FUND_ID, FUND_CD) values (5, 'DEF')");
    // The two event types differ in hours and sessions (2 and 3 against 1 and 1), so a test can
    // tell which of them supplied a default.
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID, DEFAULT_HOURS, "
        "DEFAULT_SESSIONS) values (100, 'Group Class', 20, 2, 3)");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID, DEFAULT_HOURS, "
        "DEFAULT_SESSIONS) values (101, 'one to one', 20, 1, 1)");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // The row must be current before a test builds its rules. ASSERT stops here, since later
    // checks would mean nothing on another row.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  void TearDown() override {
    // Prompt mismatches are collected while a test runs and reported here, so the tests in this
    // fixture need no check of their own. It comes before the base class tears down.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TClientRulesTest::TearDown();
  }
};

TEST(EventTexts, TimeSpentReadsHoursThenMinutes) {
  // Whole hours keep a trailing blank ("2 hours "), because the minutes would follow it. Zero
  // gives an empty text, and 0.1 hours becomes 6 minutes, so the fraction is rounded to minutes
  // and not cut to quarter hours.
  const struct {
    double Hours;
    const char* Text;
  } Cases[] = {{1.25, "1 hour 15 minutes"},  {2, "2 hours "},   {0.5, "30 minutes"},
               {0.75, "45 minutes"},         {12, "12 hours "}, {0, ""},
               {3.25, "3 hours 15 minutes"}, {1, "1 hour "},    {0.1, "6 minutes"}};
  for (const auto& C : Cases) EXPECT_EQ(TimeSpentText(C.Hours), C.Text) << C.Hours;
}

TEST(EventTexts, GroupTypesByCase) {
  // Any accepts the word in whatever case, while Exact wants "Group" with just its first letter
  // large. "GROUPS" is therefore a group type by the first test and not by the second.
  const struct {
    const char* Description;
    bool Any, Exact;
  } Cases[] = {{"Group Class", true, true},
               {"small group", true, false},
               {"GROUPS", true, false},
               {"Individual", false, false}};
  for (const auto& C : Cases) {
    EXPECT_EQ(IsGroupEventType(C.Description), C.Any) << C.Description;
    EXPECT_EQ(IsExactGroupEventType(C.Description), C.Exact) << C.Description;
  }
}

TEST_F(Events, DefaultsFillOnlyZerosAndTheFundingChainEndsAtTheServiceDefault) {
  TCairnQuery& Row = Open("QueryCounselingEvents");
  TCounselingEventRules Rules(Module());
  Row.Append();
  // The zero is to be filled from the event type's 2 hours. The 4 sessions entered next must
  // survive the event type's default of 3.
  Row.FieldByName("Time_Spent")->SetAsFloat(0);
  Row.FieldByName("Num_Sessions")->SetAsInteger(4);
  Rules.EventTypeChosen("Group Class");
  EXPECT_EQ(Row.FieldByName("Time_Spent")->AsFloat(), 2);
  EXPECT_EQ(Row.FieldByName("Num_Sessions")->AsInteger(), 4);
  // With no funding use for the client, the source is found in steps: event type 100 gives service
  // 20, which gives fund 5, which gives 'DEF'.
  EXPECT_EQ(Row.FieldByName("Funding_Desc")->AsString(), "DEF");
  // A client's own funding use for any service (0) comes before the service's default; a
  // chosen funding source stays.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD) values (7, 0, 'OWN')");
  // FundingFor only answers the lookup and now says 'OWN', but EventTypeChosen below leaves the
  // row at 'DEF' because a source is already there. The 2 hours stay as well, although this type's
  // default is 1.
  EXPECT_EQ(Rules.FundingFor("one to one"), "OWN");
  Rules.EventTypeChosen("one to one");
  EXPECT_EQ(Row.FieldByName("Funding_Desc")->AsString(), "DEF");
  EXPECT_EQ(Row.FieldByName("Time_Spent")->AsFloat(), 2);
  // Cancelling returns the query to browse state, which the last check needs: a choice made there
  // must not open an edit by itself.
  Row.Cancel();
  // Outside an edit nothing changes.
  Rules.EventTypeChosen("Group Class");
  EXPECT_EQ(Row.State(), cairn::dsBrowse);
}

TEST_F(Events, CounselingClosingChecksInOrderAndAttendanceIsCleared) {
  TCounselingEventRules Rules(Module());
  // A true first argument lets the window close with everything else empty. The table below passes
  // false, so there the checks apply.
  EXPECT_TRUE(Rules.CanClose(true, "", false, false));
  // Each row fails at one check, and the order shows in the third: both location and counselor are
  // absent, yet only the location warning comes. The last row passes because "small group" does
  // not match the exact-case group test, while "Group Class" is refused for this client. An empty
  // Warning means closing is allowed.
  const struct {
    const char* Type;
    bool Location, Counselor;
    std::string_view Warning;
  } Cases[] = {{"Group Class", true, true, GroupForIndividualText},
               {"", true, true, EventTypeRequiredText},
               {"one to one", false, false, LocationRequiredText},
               {"one to one", true, false, CounselorRequiredText},
               {"small group", true, true, {}}};
  for (const auto& C : Cases) {
    if (!C.Warning.empty()) Prompt.Expect(pkWarning, C.Warning);
    EXPECT_EQ(Rules.CanClose(false, C.Type, C.Location, C.Counselor), C.Warning.empty()) << C.Type;
  }
  Module().Table("TableClients").Edit();
  // The flag is set in the edit buffer and never posted, so CanClose has to read the current row's
  // pending value. An organisation client may have a group event.
  Module().Table("TableClients").FieldByName("ORG_CLIENT")->SetAsString("Y");
  EXPECT_TRUE(Rules.CanClose(false, "Group Class", true, true));
  Module().Table("TableClients").Cancel();

  TCairnQuery& Row = Open("QueryCounselingEvents");
  Row.Append();
  Row.FieldByName("Num_Consumers")->SetAsInteger(5);
  Row.FieldByName("Num_Professionals")->SetAsInteger(2);
  // Closing keeps the attendance figures for an exact "Group" type. "small group" below is not
  // one, and both figures become null and not zero.
  Rules.Closing("Group Class");
  EXPECT_EQ(Row.FieldByName("Num_Consumers")->AsInteger(), 5);
  Rules.Closing("small group");
  EXPECT_TRUE(Row.FieldByName("Num_Consumers")->IsNull());
  EXPECT_TRUE(Row.FieldByName("Num_Professionals")->IsNull());
  Row.Cancel();
}

TEST_F(Events, ANewCaseManagementEventTakesItsDefaultsAndACancelRemovesIt) {
  Run("update Config set CASE_MGT_DEFAULT_EVENT = 'V', CASE_MGT_DEFAULT_CONT_METHOD = 'P', "
      "CASE_MGT_DEFAULT_LENGTH = 0.75");
  // The update went through SQL, so the open configuration table must be read again before the
  // rules can see the new defaults.
  Module().DataSet("TableConfig").Refresh();
  Open("QueryCaseManagement");
  TCaseManagementRules Rules(Module());
  int Changed = 0;
  Rules.OnChanged = [&] { ++Changed; };
  // The only case management service, 30, has no event type yet, so there is no default and -1
  // stands in. The event added next stores that -1.
  EXPECT_EQ(Rules.DefaultEventID(), -1);
  Rules.AddEvent([] { return true; });
  // Besides the configured contact type, method and length, the new row takes the current client,
  // the signed-in user's ID as counselor, and an unfinished follow-up.
  EXPECT_EQ(Column("select Event_Type, Person_ID, Event_ID, Counselor_ID, Contact_Type, "
                   "Contact_Method, Time_Spent, Fllw_Compl from Events"),
            std::vector<std::string>{"M|7|-1|1|V|P|0.75|False"});
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (200, 'Visit', 30)");
  EXPECT_EQ(Rules.DefaultEventID(), 200);
  // The callback returns false, so the row begun for the dialog has to go and the count stays at
  // 1. OnChanged runs for the cancelled event too, which makes 2 in all.
  Rules.AddEvent([] { return false; });
  EXPECT_EQ(Column("select count(*) from Events"), std::vector<std::string>{"1"});
  EXPECT_EQ(Changed, 2);
}

// Kept at namespace scope so that the callback installed below can count without capturing
// anything. The test sets it to zero before use.
int Flushes = 0;

TEST_F(Events, AnEditedCaseManagementEventReachesTheDiskBeforeTheDialogIsGone) {
  Run("insert into Events (PERSON_ID, Event_Type, Event_ID, Contact_Type) values (7, 'M', 1, "
      "'V')");
  TCairnQuery& Events = Open("QueryCaseManagement");
  TCaseManagementRules Rules(Module());
  // The operating system is asked to write the files out once the dialog's OK is posted.
  int AtOK = -1;
  Flushes = 0;
  // Returning an empty fault lets each file operation go ahead normally; the hook is used here
  // just to count flushes.
  cairn::SetFileFaultSource([](cairn::TOSFileOperation Operation) {
    if (Operation == cairn::foFlush) ++Flushes;
    return cairn::TOSFileFault{};
  });
  Rules.EditEvent([&] {
    Events.FieldByName("Contact_Type")->SetAsString("P");
    // Records the count while the dialog is still open. Flushes made earlier, such as by opening
    // the query, are thereby left out, and only those after OK can make the later figure larger.
    AtOK = Flushes;
    return true;
  });
  // Taken before the hook is removed and before other work can flush. Passing nullptr next stops
  // the counting for the code that follows.
  const int AfterPost = Flushes;
  cairn::SetFileFaultSource(nullptr);
  EXPECT_GT(AfterPost, AtOK);
  // A second workstation reads it.
  cairn::TCairnSession Other;
  // A separate session with its own name and private directory reads the table from its files, not
  // from the first session's buffers. The inner block closes that table before the next edit
  // begins.
  Other.SetSessionName("OtherWorkstation");
  Other.SetPrivateDir(TempDirectory);
  {
    cairn::TCairnTable Read;
    Read.SetSessionName("OtherWorkstation");
    Read.SetDatabaseName(DataDirectory);
    Read.SetTableName("Events");
    Read.Open();
    EXPECT_EQ(Read.FieldByName("Contact_Type")->AsString(), "P");
  }
  // A cancelled dialog leaves the event as it was.
  Rules.EditEvent([&] {
    Events.FieldByName("Contact_Type")->SetAsString("X");
    return false;
  });
  EXPECT_EQ(Column("select Contact_Type from Events"), std::vector<std::string>{"P"});
}

TEST_F(Events, DeletingACaseManagementEventRemovesItsNote) {
  Run("insert into Notes (Person_ID, Category) values (7, 'Linked')");
  Run("insert into Notes (Person_ID, Category) values (7, 'Other')");
  // The insert gives no Record_ID, so the number the table assigned is read back to link the event
  // to its note.
  const std::string Note = Column("select Record_ID from Notes where Category = 'Linked'")[0];
  Run("insert into Events (PERSON_ID, Event_Type, Event_ID, NOTE_ID) values (7, 'M', 1, " + Note +
      ")");
  // NOTE_ID 999 belongs to no note. Deleting this event must still work, and must leave the
  // unrelated 'Other' note in place.
  Run("insert into Events (PERSON_ID, Event_Type, Event_ID, NOTE_ID) values (7, 'M', 2, 999)");
  Open("QueryCaseManagement");
  TCaseManagementRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteCaseManagementText, paNo);
  Rules.DeleteEvent();
  EXPECT_EQ(Column("select count(*) from Events"), std::vector<std::string>{"2"});
  // Two passes empty the list without moving the cursor in between, so each delete has to leave
  // the next event current.
  for (int I = 0; I < 2; ++I) {
    Prompt.Expect(pkConfirmation, DeleteCaseManagementText, paYes);
    Rules.DeleteEvent();
  }
  EXPECT_EQ(Column("select count(*) from Events"), std::vector<std::string>{"0"});
  EXPECT_EQ(Column("select Category from Notes"), std::vector<std::string>{"Other"});
}

TEST_F(Events, ContactChoicesByUsageAndTheCaseManagementChecks) {
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) "
      "values ('V', 'Visit', 'E')");
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) "
      "values ('P', 'Phone', 'C')");
  Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) "
      "values ('H', 'Home', 'E')");
  // The choices come back in the order they were inserted: Visit before Home, which neither
  // description nor code order would give. Only rows with the asked usage are returned.
  TCaseManagementRules Rules(Module());
  const std::vector<TCodeChoice> Types = Rules.ContactChoices("E");
  ASSERT_EQ(Types.size(), 2u);
  EXPECT_EQ(Types[0].Description + Types[0].Code + Types[1].Description + Types[1].Code,
            "VisitVHomeH");
  EXPECT_EQ(Rules.ContactChoices("C").size(), 1u);
  EXPECT_TRUE(Rules.CanClose(true, false, false));
  // Both the contact type and the case manager are absent in this call, and only the first warning
  // is expected. Once the type is there, the second check is reached.
  Prompt.Expect(pkWarning, ContactTypeRequiredText);
  EXPECT_FALSE(Rules.CanClose(false, false, false));
  Prompt.Expect(pkWarning, CaseManagerRequiredText);
  EXPECT_FALSE(Rules.CanClose(false, true, false));
  EXPECT_TRUE(Rules.CanClose(false, true, true));
}

TEST_F(Events, EvaluationsAreNumberedFromTheCounterAndDeletesWriteHistoryFirst) {
  Open("QueryNAPIS");
  TNAPISRules Rules(Module());
  // The cancelled row takes number 1 from the counter before the dialog opens, so the row saved
  // next gets 2.
  Rules.AddOrEdit(true, [] { return false; });
  EXPECT_EQ(Column("select count(*) from NAPIS"), std::vector<std::string>{"0"});
  Rules.AddOrEdit(true, [] { return true; });
  // The number taken for the cancelled row is not used again.
  EXPECT_EQ(Column("select Record_ID, Person_ID, User_ID from NAPIS"),
            std::vector<std::string>{"2|7|admin"});
  Run("insert into NAPIS (Record_ID, Person_ID) values (50, 7)");
  // Row 50 was inserted behind the open query, which shows it only after a refresh.
  Module().Query("QueryNAPIS").Refresh();
  int Shown = 0;
  Rules.AddOrEdit(false, [&] {
    ++Shown;
    return true;
  });
  EXPECT_EQ(Shown, 1);
  cairn::TCairnQuery& List = Module().Query("QueryNAPIS");
  for (int I = 0; I < 2; ++I) {
    // This question is answered with OK, unlike the Yes and No questions of the case management
    // tests.
    Prompt.Expect(pkConfirmation, DeleteNAPISText, paOK);
    Rules.Delete();
  }
  // Each delete leaves one history line. The row inserted by SQL was given no date, so its text
  // has no date in front. Ordered by text, the line that starts with a digit comes first.
  EXPECT_EQ(Column("select Event from History order by Event"),
            (std::vector<std::string>{cairn::DateToStr(cairn::Today()) + " NSI/ADL entry deleted.",
                                      "NSI/ADL entry deleted."}));
  EXPECT_TRUE(List.IsEmpty());
  Rules.AddOrEdit(false, [&] {
    ++Shown;
    return true;
  });
  EXPECT_EQ(Shown, 1);  // nothing to edit
}

}  // namespace
}  // namespace bv
