/*
 * Drives the suspension rules for one current client: adding, editing and deleting suspensions,
 * with their effects on the contract stop date, the household and the history. A test sets up rows
 * with SQL, opens QuerySuspends and passes EditHolds a callable in place of the dialog, while the
 * questions are answered through prompts queued beforehand. The contract date is changed in
 * TableClients, which an edit leaves unsaved and a delete saves. Pure text and date helpers are
 * checked first, without a database.
 */
#include "clients/suspension_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TDataSet;
using cairn::TDateTime;

// The event text switches between "day" and "days" by the count, while the question always writes
// "day(s)".
TEST(SuspensionTexts, ContractStopTextsTakeTheSingularForOneDay) {
  const TDateTime Day = cairn::EncodeDate(2027, 1, 5);
  EXPECT_EQ(ContractStopEvent(true, 1, Day), "Contract Stop extended by 1 day, now 1/5/2027");
  EXPECT_EQ(ContractStopEvent(true, 10, Day), "Contract Stop extended by 10 days, now 1/5/2027");
  EXPECT_EQ(ContractStopEvent(false, 1, Day), "Contract Stop reduced by 1 day, now 1/5/2027");
  EXPECT_EQ(ContractStopQuestion(false, 3),
            "Should the Contractual Stop Date be reduced by 3 day(s)?");
}

// The date the user has just moved wins and the other one follows at a distance of one day. A stop
// moved to D + 5 pushes a resume of D + 2 to D + 6; a resume moved to D + 2 pulls a stop of D + 5
// back to D + 1.
TEST(SuspensionDialogDates, PickersAndCalendarStayInStep) {
  const TDateTime D = cairn::EncodeDate(2027, 3, 10);
  struct TCase {
    TSuspensionDates In;
    bool StopChanged;
    TSuspensionDates Out;
  } Cases[] = {
      {{D + 5, D + 2}, true, {D + 5, D + 6}},   // stop moved past resume
      {{D, D + 2}, true, {D, D + 2}},           // in order: untouched
      {{D, D}, true, {D, D}},                   // equal dates are accepted
      {{D + 5, D + 2}, false, {D + 1, D + 2}},  // resume moved before stop
      {{D, D}, false, {D, D}},
  };
  for (const TCase& C : Cases) {
    const TSuspensionDates Out = C.StopChanged ? StopDateChanged(C.In) : ResumeDateChanged(C.In);
    EXPECT_EQ(Out.Stop, C.Out.Stop);
    EXPECT_EQ(Out.Resume, C.Out.Resume);
  }
  // The calendar shows the suspended days: stop through the day before resume.
  const TCalendarSelection Selection = SelectionForDates({D, D + 10});
  EXPECT_EQ(Selection.First, D);
  EXPECT_EQ(Selection.Last, D + 9);
  // Going back adds the day that the selection leaves out, so the dates survive the round trip.
  const TSuspensionDates Back = DatesForSelection(Selection);
  EXPECT_EQ(Back.Stop, D);
  EXPECT_EQ(Back.Resume, D + 10);
}

// Person 7 ("12.0") as the current client, with the suspension query open.
class Suspensions : public testing::TClientRulesTest {
 protected:
  // The client must exist before Locate, since the rules work on whichever row TableClients stands
  // on.
  void SetUp() override {
    SignIn("A");
    Client(7, "12.0", "Ann", "Lee");
    Locate(7);
  }
  void Client(int Person, const char* ClientID, const char* First, const char* Last) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (" +
        std::to_string(Person) + ", '" + ClientID + "', '" + First + "', '" + Last + "', 'A')");
  }
  // Rows changed by SQL become visible through the refresh, after which the table is placed on the
  // person again. ASSERT_TRUE leaves just this helper, so a failed search is recorded but the test
  // goes on.
  void Locate(int Person) {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    Clients.Refresh();
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(Person), {}));
  }
  // Value is pasted in as SQL, so text and dates come quoted while numbers and null come bare. The
  // final Locate makes person 7 current again with the new value.
  void SetClient(const char* Field, const std::string& Value) {
    Run(std::string("update Clients set ") + Field + " = " + Value + " where PERSON_ID = 7");
    Locate(7);
  }
  static std::string Date(TDateTime Day) {
    return "'" + cairn::FormatDateTime("yyyy-mm-dd", Day) + "'";
  }
  // Group is SQL text as well, "null" or a number. The client code written here is the person
  // number with ".0", so a history row with "12.0" shows that the code came from the client and
  // not from the suspension.
  void Suspension(int Person, TDateTime Stop, TDateTime Resume, const std::string& Group) {
    Run("insert into Suspends (Person_ID, CLIENT_ID, GROUP_ID, Stop_Dt, Resume_Dt, VALID) values "
        "(" +
        std::to_string(Person) + ", '" + std::to_string(Person) + ".0', " + Group + ", " +
        Date(Stop) + ", " + Date(Resume) + ", True)");
  }
  void Member(int Household, int Person) {
    Run("insert into Household_Members (Household_ID, Person_ID) values (" +
        std::to_string(Household) + ", " + std::to_string(Person) + ")");
  }
  // A dialog that sets the dates and answers OK (or Cancel).
  static TSuspensionRules::TDialog Dialog(TDateTime Stop, TDateTime Resume, bool OK = true) {
    // Captures by value, because the callable runs after Dialog has returned and its parameters
    // are gone.
    return [=](TDataSet& Row) {
      Row.FieldByName("Stop_Dt")->SetAsDateTime(Stop);
      Row.FieldByName("Resume_Dt")->SetAsDateTime(Resume);
      Row.FieldByName("REASON")->SetAsString("Hospital");
      return OK;
    };
  }
  // Sorted by event text, not by time, so the comparison does not hang on the order of writing.
  std::vector<std::string> History() {
    return Column("select Person_ID, Client_ID, Event, Event_Date from History order by Event");
  }
  TDateTime Today = cairn::Today();
};

// The suspension grows from 10 to 20 days, so the contract stop moves by the difference, from
// Today + 30 to Today + 40.
TEST_F(Suspensions, LengtheningAskedToExtendTheContractAndLeavesTheClientInEdit) {
  SetClient("CONTRACTUAL_STOP_DTE", Date(Today + 30));
  Suspension(7, Today + 5, Today + 15, "null");
  Open("QuerySuspends");
  TSuspensionRules Rules(Module());
  Prompt.Expect(pkConfirmation, ContractStopQuestion(true, 10), paYes);
  // The first argument false edits the current suspension; true adds a new one.
  Rules.EditHolds(false, Dialog(Today + 5, Today + 25));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  // The suspension and the history row are already written at this point, but the new contract
  // date is still pending in the client row.
  EXPECT_EQ(Clients.State(), cairn::dsEdit);
  EXPECT_EQ(Clients.FieldByName("CONTRACTUAL_STOP_DTE")->AsDateTime(), Today + 40);
  EXPECT_EQ(Column("select Stop_Dt, Resume_Dt, REASON from Suspends"),
            std::vector<std::string>{cairn::DateToStr(Today + 5) + "|" +
                                     cairn::DateToStr(Today + 25) + "|Hospital"});
  EXPECT_EQ(History(), std::vector<std::string>{"7|12.0|Contract Stop extended by 10 days, now " +
                                                cairn::DateToStr(Today + 40) + "|"});
  // Drops the pending contract date so that no edit outlives the test.
  Clients.Cancel();
}

// Going from 3 days to 2 asks about a reduction by 1, but only while the contract is still
// running. A stop date of today counts as running; yesterday or no date at all raises no question.
TEST_F(Suspensions, ShorteningByOneDayAndPastOrMissingContractDates) {
  struct TCase {
    std::string ContractStop;
    bool Asked;
  } Cases[] = {{Date(Today), true}, {Date(Today - 1), false}, {"null", false}};
  for (const TCase& C : Cases) {
    // The cases share one database, so the rows of the case before are removed first.
    Run("delete from Suspends");
    Run("delete from History");
    SetClient("CONTRACTUAL_STOP_DTE", C.ContractStop);
    Suspension(7, Today + 5, Today + 8, "null");
    Open("QuerySuspends");
    TSuspensionRules Rules(Module());
    if (C.Asked) Prompt.Expect(pkConfirmation, ContractStopQuestion(false, 1), paYes);
    Rules.EditHolds(false, Dialog(Today + 5, Today + 7));
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{}) << C.ContractStop;
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (C.Asked) {
      // Today less one day: a reduction may place the contract stop in the past.
      EXPECT_EQ(History(), std::vector<std::string>{"7|12.0|Contract Stop reduced by 1 day, now " +
                                                    cairn::DateToStr(Today - 1) + "|"});
      Clients.Cancel();
    } else {
      // Without a question the client row must not have been put into edit.
      EXPECT_EQ(Clients.State(), cairn::dsBrowse) << C.ContractStop;
      EXPECT_TRUE(History().empty()) << C.ContractStop;
    }
    // Clears the prompt record so that a failure in one case is not counted again in the next.
    Prompt.Clear();
  }
}

// The dialog fills in the fields and then answers false, so the new row has values to discard.
TEST_F(Suspensions, ACancelledNewSuspensionLeavesNoRow) {
  Open("QuerySuspends");
  TSuspensionRules Rules(Module());
  Rules.EditHolds(true, Dialog(Today + 1, Today + 9, false));
  EXPECT_TRUE(Column("select Record_ID from Suspends").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The members are taken from Household_Members, but a suspension is written only for those with a
// client code. Person 9 has none and person 11 belongs to household 5, which leaves 7, 8 and 10.
TEST_F(Suspensions, AHouseholdAddGroupsTheMembersWhoAreClients) {
  Client(8, "13.0", "Bob", "Lee");
  Run("insert into Clients (PERSON_ID, FIRST_NAME) values (9, 'Cy')");  // no client code
  Client(10, "14.0", "Di", "Lee");
  SetClient("HOUSEHOLD_ID", "4");
  for (int Person : {7, 8, 9, 10}) Member(4, Person);
  Member(5, 11);  // another household
  Run("update Config set SUSPEND_SCHEDULED_DELIVERIES = True");
  // The configuration was changed by SQL, so the open table has to be read again before the rules
  // look at it.
  Module().TableConfig->Refresh();
  Open("QuerySuspends");
  TSuspensionRules Rules(Module());
  Prompt.Expect(pkConfirmation, HouseholdSameSuspensionText, paYes);
  Rules.EditHolds(true, Dialog(Today + 2, Today + 6));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  const std::vector<std::string> Rows = Column(
      "select Person_ID, CLIENT_ID, GROUP_ID, Stop_Dt, Resume_Dt, REASON, USER, VALID, TRAN_TYPE "
      "from Suspends order by Person_ID");
  // The three rows share group number 1, the dates, the reason and the signed-in user; person and
  // client code are their own.
  const std::string Dates = "|1|" + cairn::DateToStr(Today + 2) + "|" +
                            cairn::DateToStr(Today + 6) + "|Hospital|Ada Admin|True|SUSP";
  EXPECT_EQ(Rows,
            (std::vector<std::string>{"7|12.0" + Dates, "8|13.0" + Dates, "10|14.0" + Dates}));
}

TEST_F(Suspensions, EditingAHouseholdSuspensionNoticesOnlyChangedDates) {
  SetClient("HOUSEHOLD_ID", "4");
  Member(4, 7);
  Member(4, 8);
  Run("update Config set SUSPEND_SCHEDULED_DELIVERIES = True");
  Module().TableConfig->Refresh();
  Suspension(7, Today + 5, Today + 8, "3");
  Open("QuerySuspends");
  TSuspensionRules Rules(Module());
  // The dates are the ones already stored, so no household notice may appear although the row is
  // posted.
  Rules.EditHolds(false, Dialog(Today + 5, Today + 8));  // the reason only
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  Prompt.Expect(pkInformation, HouseholdSuspensionChangedText);
  // Both dates move by one day and the length stays at three, which is enough for the notice.
  Rules.EditHolds(false, Dialog(Today + 4, Today + 7));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The delivery is on Today + 4 and the suspension starts on Today + 3. Resuming on Today + 5
// covers it, while resuming on Today + 4 does not, since deliveries start again on the resume day.
// The third case covers it too, but the configuration setting turns the warning off.
TEST_F(Suspensions, ScheduledDeliveriesInsideTheSuspensionAreWarnedAbout) {
  Run("insert into EpisodicDeliveries (Person_ID, Deliv_Date, Schedule_Type) values (7, " +
      Date(Today + 4) + ", 'S')");
  struct TCase {
    const char* Suspend;
    TDateTime Resume;
    bool Warned;
  } Cases[] = {{"False", Today + 5, true}, {"False", Today + 4, false}, {"True", Today + 5, false}};
  for (const TCase& C : Cases) {
    Run(std::string("update Config set SUSPEND_SCHEDULED_DELIVERIES = ") + C.Suspend);
    Module().TableConfig->Refresh();
    Open("QuerySuspends");
    TSuspensionRules Rules(Module());
    if (C.Warned) Prompt.Expect(pkWarning, ScheduledDeliveriesInSuspensionText);
    Rules.EditHolds(true, Dialog(Today + 3, C.Resume));
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{}) << C.Suspend;
    Prompt.Clear();
  }
}

// Only rows with the same group and the same dates go along with the deleted one. Person 10's
// resume date has moved since, so that row stays and the person is named; person 8's other row
// belongs to group 6.
TEST_F(Suspensions, DeletingAGroupDeletesSameDatedRowsAndNamesTheOthers) {
  Client(8, "13.0", "Bob", "Lee");
  // The blanks around the names must be gone in the message expected below.
  Client(10, "14.0", " Di ", "Ng ");
  SetClient("HOUSEHOLD_ID", "4");
  SetClient("CONTRACTUAL_STOP_DTE", Date(Today + 30));
  Suspension(7, Today + 2, Today + 6, "5");
  Suspension(8, Today + 2, Today + 6, "5");
  Suspension(10, Today + 2, Today + 7, "5");  // changed since
  Suspension(8, Today + 2, Today + 6, "6");   // another group
  Open("QuerySuspends");
  TSuspensionRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteSuspensionText, paYes);
  // The suspension lasted 4 days, from Today + 2 to Today + 6. The answer no leaves the contract
  // alone, so just the deletion events appear in History.
  Prompt.Expect(pkConfirmation, ContractStopQuestion(false, 4), paNo);
  Prompt.Expect(pkConfirmation, HouseholdDeleteGroupText, paYes);
  Prompt.Expect(pkInformation, MemberDatesChangedText("Di", "Ng"));
  Rules.DeleteSuspension();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Column("select Person_ID, GROUP_ID from Suspends order by Person_ID"),
            (std::vector<std::string>{"8|6", "10|5"}));
  const std::string Event = "Suspension (" + cairn::DateToStr(Today + 2) + "-" +
                            cairn::DateToStr(Today + 6) + ") deleted.";
  // Each deleted row leaves an event under its own person; the kept row of person 10 leaves none.
  EXPECT_EQ(Column("select Person_ID, Event from History order by Person_ID"),
            (std::vector<std::string>{"7|" + Event, "8|" + Event}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// With no group number there are no matching rows to offer, so the household gets a notice in
// place of the question.
TEST_F(Suspensions, DeletingReducesAndSavesTheContractAndNoticesAnUngroupedHousehold) {
  SetClient("HOUSEHOLD_ID", "4");
  SetClient("CONTRACTUAL_STOP_DTE", Date(Today + 30));
  Suspension(7, Today + 2, Today + 5, "null");
  Open("QuerySuspends");
  TSuspensionRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteSuspensionText, paYes);
  Prompt.Expect(pkConfirmation, ContractStopQuestion(false, 3), paYes);
  Prompt.Expect(pkInformation, HouseholdDeleteUngroupedText);
  Rules.DeleteSuspension();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_TRUE(Column("select Record_ID from Suspends").empty());
  // Read by SQL, so this sees what was saved and not a pending edit: 30 days less the 3 of the
  // suspension gives Today + 27.
  EXPECT_EQ(Column("select CONTRACTUAL_STOP_DTE from Clients where PERSON_ID = 7"),
            std::vector<std::string>{cairn::DateToStr(Today + 27)});
  EXPECT_EQ(Column("select Event from History where Event like 'Contract%'"),
            std::vector<std::string>{"Contract Stop reduced by 3 days, now " +
                                     cairn::DateToStr(Today + 27)});
}

TEST_F(Suspensions, AFailedDeleteRollsEverythingBackAndSaysSo) {
  SetClient("HOUSEHOLD_ID", "4");
  Suspension(7, Today + 2, Today + 5, "5");
  Suspension(8, Today + 2, Today + 5, "5");
  Open("QuerySuspends");
  // The group's lookup fails once the first row is gone.
  Module().Query("QuerySelectSuspensionGroupForDeletion").SetSQLText("Select * from NoSuchTable");
  TSuspensionRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteSuspensionText, paYes);
  Prompt.Expect(pkConfirmation, HouseholdDeleteGroupText, paYes);
  // The catch is written out in order to look at the message: rfind at position 0 gives 0 only
  // when the text begins with the failure text. What follows it is the engine's own message.
  try {
    Rules.DeleteSuspension();
    ADD_FAILURE() << "no error";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()).rfind(std::string(DeleteSuspensionFailedText), 0), 0u)
        << E.what();
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // Person 7's row was deleted before the lookup failed, so its return shows that the rollback
  // covers the whole group.
  EXPECT_EQ(Column("select Person_ID from Suspends order by Person_ID"),
            (std::vector<std::string>{"7", "8"}));
  EXPECT_TRUE(History().empty());
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  // The query must show the restored row again, not the empty state left by the delete.
  EXPECT_FALSE(Module().Query("QuerySuspends").IsEmpty());
}

TEST_F(Suspensions, ATransactionLeftOpenIsRolledBackBeforeTheDelete) {
  Suspension(7, Today + 2, Today + 5, "null");
  Open("QuerySuspends");
  // The insert below belongs to this open transaction. It has to vanish, because the delete rolls
  // back what it finds open before it starts a transaction of its own.
  Module().CairnDatabase1.StartTransaction();
  Run("insert into History (Person_ID, Event) values (7, 'left open')");
  TSuspensionRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteSuspensionText, paYes);
  Rules.DeleteSuspension();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_TRUE(Column("select Record_ID from Suspends").empty());
  EXPECT_EQ(Column("select Event from History"),
            std::vector<std::string>{"Suspension (" + cairn::DateToStr(Today + 2) + "-" +
                                     cairn::DateToStr(Today + 5) + ") deleted."});
}

// Leaving a contract date copies it to a service date that is still empty. START_DTE is empty and
// takes Today + 1; STOP_DTE already holds Today + 50 and keeps it.
TEST_F(Suspensions, ContractDatesFillEmptyServiceDatesAndLimitThem) {
  SetClient("CONTRACTUAL_START_DTE", Date(Today + 1));
  SetClient("CONTRACTUAL_STOP_DTE", Date(Today + 90));
  SetClient("STOP_DTE", Date(Today + 50));
  TSuspensionRules Rules(Module());
  Rules.ContractualStartLeft();
  Rules.ContractualStopLeft();
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  EXPECT_EQ(Clients.FieldByName("START_DTE")->AsDateTime(), Today + 1);
  EXPECT_EQ(Clients.FieldByName("STOP_DTE")->AsDateTime(), Today + 50);  // kept
  // The contract stop is the latest date a service may have, until the configuration allows
  // bypassing it; then there is no limit and the result is empty.
  EXPECT_EQ(Rules.LatestServiceDate(), std::optional<TDateTime>(Today + 90));
  Clients.Cancel();
  Run("update Config set ALLOW_BYPASSING_CONTRACT_DATES = True");
  Module().TableConfig->Refresh();
  EXPECT_EQ(Rules.LatestServiceDate(), std::nullopt);
}

}  // namespace
}  // namespace bv
