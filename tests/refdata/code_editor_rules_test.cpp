// The three rules the code-table editors share: numbering, the usage guards of every editor of
// the family against its using tables, and a changed code carried into its users as one change.
#include <gtest/gtest.h>

#include "app/prompt_service.h"
#include "engine/access/table.h"
#include "refdata/route_rules.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

using cairn::Variant;
using testing::TEditorHarness;

class CodeEditorRules : public testing::TRefdataTest {};

// ---- Rule 1

struct TNumberingCase {
  // The key CodeEditorDef looks the editor up by; it also names the case in a failure message.
  const char* FormClass;
  // Columns a row needs besides its number (a unique code takes the number as its text).
  const char* Extra;
  // Chooses the value for the extra column: the number as quoted text, or a plain 1. It has no
  // effect where Extra is empty.
  bool CodeFromNumber;
};

TEST_F(CodeEditorRules, ANewCodeIsOneAboveTheHighestAndOneWhenNoneIsPositive) {
  const TNumberingCase Cases[] = {
      {"TFormEditRace", ", RACE_CD", true},
      {"TFormEditStopReasons", "", false},
      {"TFormEditEventCodes", ", SERVICE_ID", false},
      {"TFormEditStaff", ", USER_ID", true},
      {"TFormEditLocations", ", LOCATION_CD", true},
      {"TFormEditServices", "", false},
      {"TFormEditMealItem", "", false},
      {"TFormEditFundingSources", ", FUND_CD", true},
  };
  // Staff holds the administrator (number 1).
  Run("delete from Staff");
  // The cases use different tables, so the rows one leaves behind do not disturb the next.
  for (const TNumberingCase& Case : Cases) {
    SCOPED_TRACE(Case.FormClass);
    const TCodeEditorDef& Def = CodeEditorDef(Case.FormClass);
    TEditorHarness<> Editor(Module(), Def);
    EXPECT_EQ(Editor.Rules.NextNumber(), 1) << "an empty table";
    // Builds one insert from the case. For number 7 the race editor gives values (7, '7'), the
    // event codes (7, 1) and the meal items (7); an empty Extra is recognised by its first
    // character being the terminating zero.
    const auto Insert = [&](int Number) {
      const std::string Text = std::to_string(Number);
      Run("insert into " + Def.TableName + " (" + Def.NumberField + Case.Extra + ") values (" +
          Text +
          (*Case.Extra == 0      ? ""
           : Case.CodeFromNumber ? ", '" + Text + "'"
                                 : ", 1") +
          ")");
    };
    // The highest code plus one would be -2 here, yet numbering has to start at 1.
    Insert(-3);
    EXPECT_EQ(Editor.Rules.NextNumber(), 1) << "codes below 1 only";
    if (Def.FormClass == "TFormEditRace") EXPECT_EQ(Module().NextCodeTableID("Race"), 1);
    Insert(0);
    EXPECT_EQ(Editor.Rules.NextNumber(), 1);
    // The gap from 3 to 6 is not filled: the next number follows the highest, 7.
    for (int Number : {1, 2, 7}) Insert(Number);
    EXPECT_EQ(Editor.Rules.NextNumber(), 8);
    // A new record takes it.
    Editor.Table.Open();
    // Append alone puts the number into the new record; nothing has been saved at this point.
    Editor.Table.Append();
    EXPECT_EQ(Editor.Table.FieldByName(Def.NumberField)->AsInteger(), 8);
    // The record is dropped, so number 8 is not used up. That is why the check on Staff after the
    // loop still gets 8.
    Editor.Table.Cancel();
  }
  EXPECT_EQ(Module().NextCodeTableID("Staff"), 8) << "the module's numbering is the same";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditorRules, ANewRecordGetsItsCreationStampsAndASaveItsUpdateStamps) {
  // The whole part is the day and the fraction the time, so .75 is 18:00. CREATE_DATE keeps the
  // day only, which gives 46370.
  Clock.SetNow(46370.75);
  TEditorHarness<> Editor(Module(), CodeEditorDef("TFormEditRace"));
  Editor.Table.Open();
  Editor.Table.Append();
  EXPECT_EQ(Editor.Table.FieldByName("CREATE_DATE")->AsDateTime(), 46370) << "a date field";
  EXPECT_TRUE(Editor.Table.FieldByName("LAST_UPDATED")->IsNull());
  Editor.Table.FieldByName("RACE_CD")->SetAsString("A");
  // The clock moves between Append and Post so the stamps can be told apart: the creation date
  // stays at 46370, and the update stamp takes the time of the save, 46371.5.
  Clock.SetNow(46371.5);
  Editor.Table.Post();
  // Reads the stored row back as one text joined with bars and compares it with the editor's own
  // fields, so the stamps are known to have reached the table. The 1 is the first number of an
  // empty table.
  EXPECT_EQ(Value("select RACE_ID, CREATE_DATE, LAST_UPDATED from Race"),
            "1|" + Editor.Table.FieldByName("CREATE_DATE")->AsString() + "|" +
                Editor.Table.FieldByName("LAST_UPDATED")->AsString());
  EXPECT_DOUBLE_EQ(Editor.Table.FieldByName("LAST_UPDATED")->AsDateTime(), 46371.5);
  // Editing changes the update stamp only.
  Clock.SetNow(46375.25);
  // This time the clock moves before the edit, and only LAST_UPDATED may follow it.
  Editor.Table.Edit();
  Editor.Table.FieldByName("RACE_DESC")->SetAsString("Asian");
  Editor.Table.Post();
  EXPECT_EQ(Editor.Table.FieldByName("CREATE_DATE")->AsDateTime(), 46370);
  EXPECT_DOUBLE_EQ(Editor.Table.FieldByName("LAST_UPDATED")->AsDateTime(), 46375.25);
}

// ---- Rule 2: every guard of the family, each finding the one using row seeded for it.

struct TGuardCase {
  // Besides choosing the editor, this gives the test its name, so it must start with the nine
  // letters of "TFormEdit" and differ from the other cases.
  const char* FormClass;
  const char* CodeRow;  // the record to delete, the table's only one
  // Matched to the editor's guards by position, so the order here must be the guards' own. The
  // first statement stores a row that uses the code, the second empties that table again.
  std::vector<std::pair<const char*, const char*>> Users;  // per guard: seed, removal
};

class EveryGuard : public testing::TRefdataTest,
                   public ::testing::WithParamInterface<TGuardCase> {};

TEST_P(EveryGuard, FindsItsUsingRowsAndRefusesOrAsksInItsTurn) {
  const TGuardCase& Case = GetParam();
  const TCodeEditorDef& Def = CodeEditorDef(Case.FormClass);
  // An editor with more or fewer guards than seeded users stops here, before the loop could index
  // past the end of Users.
  ASSERT_EQ(Def.Guards.size(), Case.Users.size());
  Run(Case.CodeRow);
  TEditorHarness<> Editor(Module(), Def);
  Editor.Table.Open();
  for (size_t G = 0; G < Def.Guards.size(); ++G) {
    SCOPED_TRACE(G);
    const TUsageGuard& Guard = Def.Guards[G];
    // Only this guard's using row exists now, since the round before removed its own, so the
    // message that appears must come from guard G. The services editor, for example, goes through
    // clients, episodic deliveries and deliveries in three rounds.
    Run(Case.Users[G].first);
    Editor.Table.First();
    ASSERT_FALSE(Editor.Table.IsEmpty());
    // A blocking guard only states its message, while the other kind asks and gets No. The
    // deletion is refused either way, so one check serves both.
    if (Guard.Kind == gkBlocking)
      Prompt.Expect(pkWarning, Guard.Message);
    else
      Prompt.Expect(pkWarning, Guard.Message, paNo);
    EXPECT_TRUE(Refused([&] { Editor.Table.DeleteRecord(); }));
    EXPECT_EQ(Editor.Table.RecordCount(), 1) << "the record stays";
    // Without this removal an earlier guard would answer first in the next round.
    Run(Case.Users[G].second);
  }
  // Nothing uses it now: it goes without a question.
  EXPECT_FALSE(Refused([&] { Editor.Table.DeleteRecord(); }));
  // With the last user gone the same record can be deleted, which shows that the refusals came
  // from the seeded rows alone.
  EXPECT_TRUE(Editor.Table.IsEmpty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The seeds use the code in the column the guard looks at and a different value in the row's own
// key, so a guard on the wrong column would find nothing. Funding sources need both of their
// identifiers: services refer to number 4, the other three tables to the text 'OAA'. The two case
// management editors share one table and differ in its Usage letter and in the events column that
// holds the code.
INSTANTIATE_TEST_SUITE_P(
    Family, EveryGuard,
    ::testing::Values(
        TGuardCase{
            "TFormEditRace",
            "insert into Race (RACE_ID, RACE_CD, RACE_DESC) values (1, '4', 'White')",
            {{"insert into Clients (PERSON_ID, RACE) values (1, '4')", "delete from Clients"}}},
        TGuardCase{"TFormEditMaritalStatus",
                   "insert into Marital_Status (Marital_ID, Marital_Desc) values ('4', 'Married')",
                   {{"insert into Clients (PERSON_ID, MARITAL_ST) values (1, '4')",
                     "delete from Clients"}}},
        TGuardCase{
            "TFormEditStopReasons",
            "insert into StopReasons (STOP_ID, STOP_REASON) values (4, 'Moved')",
            {{"insert into Clients (PERSON_ID, STOP_CODE) values (1, 4)", "delete from Clients"}}},
        TGuardCase{
            "TFormEditEventCodes",
            "insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (4, 'Visit', 1)",
            {{"insert into Services (SERVICE_ID, DEFAULT_EVENT) values (1, 4)",
              "delete from Services"},
             {"insert into Events (PERSON_ID, EVENT_ID) values (1, 4)", "delete from Events"}}},
        TGuardCase{"TFormEditConditions",
                   "insert into Conditions (Condition_ID, Condition) values (4, 'Income')",
                   {{"insert into ServiceConditions (Service_ID, Condition_ID) values (1, 4)",
                     "delete from ServiceConditions"},
                    {"insert into ConditionUses (Person_ID, Condition_ID) values (1, 4)",
                     "delete from ConditionUses"}}},
        TGuardCase{
            "TFormEditDocs",
            "insert into Docs (Doc_ID, Doc_Name) values (4, 'Lease')",
            {{"insert into ServiceDocs (Service_ID, Doc_ID) values (1, 4)",
              "delete from ServiceDocs"},
             {"insert into DocUses (Person_ID, Doc_ID) values (1, 4)", "delete from DocUses"}}},
        TGuardCase{
            "TFormEditCuisines",
            "insert into Cuisines (Cuisine_ID, Cuisine) values (4, 'Kosher')",
            {{"insert into Clients (PERSON_ID, CUISINE_ID) values (1, 4)", "delete from Clients"},
             {"insert into Deliveries (Deliv_ID, Cuisine_ID) values (1, 4)",
              "delete from Deliveries"}}},
        TGuardCase{"TFormEditDiseases",
                   "insert into Diseases (DISEASE_ID, DISEASE) values (4, 'Diabetes')",
                   {{"insert into Client_Diseases (Person_ID, Disease_ID) values (1, 4)",
                     "delete from Client_Diseases"}}},
        TGuardCase{
            "TFormEditColdBagCodes",
            "insert into Cold_Bag_Codes (Record_ID, Bag_Code) values (4, 'BLUE')",
            {{"insert into Clients (PERSON_ID, COLD_BAG_ID) values (1, 4)", "delete from Clients"},
             {"insert into Deliveries (Deliv_ID, Cold_Bag_ID) values (1, 4)",
              "delete from Deliveries"}}},
        TGuardCase{"TFormEditCaseManagementContactTypes",
                   "insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values "
                   "('4', 'Phone', 'C')",
                   {{"insert into Events (PERSON_ID, CONTACT_METHOD) values (1, '4')",
                     "delete from Events"}}},
        TGuardCase{"TFormEditCaseManagementEventCodes",
                   "insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values "
                   "('4', 'Visit', 'E')",
                   {{"insert into Events (PERSON_ID, CONTACT_TYPE) values (1, '4')",
                     "delete from Events"}}},
        TGuardCase{
            "TFormEditLocations",
            "insert into Locations (LOCATION_ID, LOCATION) values (4, 'Depot')",
            {{"insert into Routes (ROUTE_ID, DIST_CENTER_ID) values ('R1', 4)",
              "delete from Routes"},
             {"insert into Events (PERSON_ID, LOC_CODE) values (1, 4)", "delete from Events"}}},
        TGuardCase{
            "TFormEditServices",
            "insert into Services (SERVICE_ID, SERVICE_DESC) values (4, 'Meals')",
            {{"insert into Clients (PERSON_ID, SVCS_USED) values (1, 4)", "delete from Clients"},
             {"insert into EpisodicDeliveries (Person_ID, Svcs_Used) values (1, 4)",
              "delete from EpisodicDeliveries"},
             {"insert into Deliveries (Deliv_ID, Svcs_Used) values (1, 4)",
              "delete from Deliveries"}}},
        TGuardCase{"TFormEditFundingSources",
                   "insert into Fundsrcs (FUND_ID, FUND_CD) values (4, 'OAA')",
                   {{"insert into Services (SERVICE_ID, DEFAULT_FUNDING_SOURCE) values (1, 4)",
                     "delete from Services"},
                    {"insert into FundUses (PERSON_ID, FUND_CD) values (1, 'OAA')",
                     "delete from FundUses"},
                    {"insert into Deliveries (Deliv_ID, Funding_Desc) values (1, 'OAA')",
                     "delete from Deliveries"},
                    {"insert into Events (PERSON_ID, FUNDING_DESC) values (1, 'OAA')",
                     "delete from Events"}}},
        TGuardCase{"TFormEditMealItem",
                   "insert into Items (ITEM_ID, MEAL_ITEM) values (4, 'Soup')",
                   {{"insert into Default_Items (PERSON_ID, ITEM_ID) values (0, 4)",
                     "delete from Default_Items"},
                    {"insert into Lists (List_Name, Item_to_Deliver) values ('Picnic', 4)",
                     "delete from Lists"},
                    {"insert into Delivered_Items (Deliv_ID, Item_ID) values (1, 4)",
                     "delete from Delivered_Items"}}}),
    [](const ::testing::TestParamInfo<TGuardCase>& Info) {
      // Drops the nine letters of "TFormEdit", so the race case is called Race. GoogleTest needs
      // these names to be unique and made of letters, digits and underscores.
      return std::string(Info.param.FormClass).substr(9);
    });

TEST_F(CodeEditorRules, ABlockingGuardEndsTheChecksAndAConfirmingOneGoesOnOnlyOnYes) {
  // An event code that a service and events both use: the service's message only.
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (4, 'Visit', 1)");
  Run("insert into Services (SERVICE_ID, DEFAULT_EVENT) values (1, 4)");
  Run("insert into Events (PERSON_ID, EVENT_ID) values (1, 4)");
  TEditorHarness<> Events(Module(), CodeEditorDef("TFormEditEventCodes"));
  Events.OpenAt("EVENT_ID", Variant(4));
  // Guard 0 is the one on services. The event row would set off guard 1 as well, but only one
  // message is announced, so a second one would break the test.
  Prompt.Expect(pkWarning, CodeEditorDef("TFormEditEventCodes").Guards[0].Message);
  EXPECT_TRUE(Refused([&] { Events.Table.DeleteRecord(); }));
  // A cold bag that past deliveries alone use: asked once; Yes deletes it and the deliveries
  // keep a number no code has.
  Run("insert into Cold_Bag_Codes (Record_ID, Bag_Code) values (4, 'BLUE')");
  Run("insert into Deliveries (Deliv_ID, Cold_Bag_ID) values (1, 4)");
  TEditorHarness<> Bags(Module(), CodeEditorDef("TFormEditColdBagCodes"));
  Bags.OpenAt("Record_ID", Variant(4));
  // Guard 1 is the one on deliveries. Guard 0 looks at clients, finds none with this bag and lets
  // the check go on without a message.
  Prompt.Expect(pkWarning, CodeEditorDef("TFormEditColdBagCodes").Guards[1].Message, paYes);
  EXPECT_FALSE(Refused([&] { Bags.Table.DeleteRecord(); }));
  EXPECT_TRUE(Bags.Table.IsEmpty());
  // A Yes deletes the code but does not touch the rows that use it.
  EXPECT_EQ(Value("select Cold_Bag_ID from Deliveries"), "4");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditorRules, ARecordWithoutACodeIsNotHeldByRowsWithoutOne) {
  // Clients without a race do not use a race row left without its code.
  Run("insert into Race (RACE_ID, RACE_DESC) values (1, 'Unknown')");
  // The client's race is null, as is the code of the race row. Treating two missing values as
  // equal would make this client a user of it.
  Run("insert into Clients (PERSON_ID) values (1)");
  TEditorHarness<> Editor(Module(), CodeEditorDef("TFormEditRace"));
  // Located by its number, since the row has no code to search for.
  Editor.OpenAt("RACE_ID", Variant(1));
  EXPECT_FALSE(Refused([&] { Editor.Table.DeleteRecord(); }));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// ---- Rule 3

class CodeChanges : public testing::TRefdataTest {
 protected:
  // Race W is used by forty clients and race B by none, so the tests can change a code with users
  // and one without.
  void SetUp() override {
    TRefdataTest::SetUp();
    Run("insert into Race (RACE_ID, RACE_CD, RACE_DESC) values (1, 'W', 'White')");
    Run("insert into Race (RACE_ID, RACE_CD, RACE_DESC) values (2, 'B', 'Black')");
    for (int P = 1; P <= 40; ++P)
      Run("insert into Clients (PERSON_ID, RACE) values (" + std::to_string(P) + ", 'W')");
  }
  // Despite its name this gives a count: how many clients carry the new code X, as text.
  std::string RaceCodes() { return Value("select count(*) from Clients where RACE = 'X'"); }
  // Only for an editor whose definition has a code change rule, because Change is dereferenced
  // unchecked.
  const std::string& Confirmation() { return CodeEditorDef("TFormEditRace").Change->Confirmation; }
};

TEST_F(CodeChanges, ADuplicateCodeIsRefusedAndNothingChanges) {
  TEditorHarness<> Editor(Module(), CodeEditorDef("TFormEditRace"));
  Editor.OpenAt("RACE_CD", Variant("W"));
  Editor.Table.Edit();
  // B already belongs to race 2. The duplicate warning is the only prompt announced, so the
  // refusal has to come before any question about changing the users.
  Editor.Table.FieldByName("RACE_CD")->SetAsString("B");
  Prompt.Expect(pkWarning, DuplicatedChangeText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(Editor.Table.State(), cairn::dsEdit) << "left for the user to correct";
  EXPECT_EQ(Value("select count(*) from Clients where RACE = 'W'"), "40");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeChanges, OneConfirmationThenTheUsersAndTheRecordChangeTogether) {
  TEditorHarness<> Editor(Module(), CodeEditorDef("TFormEditRace"));
  std::vector<std::string> Steps;
  // Returning true lets the change go on. Calls with an empty step text carry a percent only and
  // are left out, so Steps holds just the named ones.
  Editor.Rules.Progress = [&](const std::string& Step, int Percent) {
    if (!Step.empty()) Steps.push_back(Step + " " + std::to_string(Percent));
    return true;
  };
  int Ends = 0;
  Editor.Rules.ProgressEnd = [&] { ++Ends; };
  Editor.OpenAt("RACE_CD", Variant("W"));
  // No: nothing changes and the record stays in its edit.
  Editor.Table.Edit();
  Editor.Table.FieldByName("RACE_CD")->SetAsString("X");
  Prompt.Expect(pkConfirmation, Confirmation(), paNo);
  // Declining refuses the post but keeps the edit open with X still in the field, which is why the
  // next Post needs no new Edit or value.
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(Editor.Table.State(), cairn::dsEdit);
  EXPECT_EQ(RaceCodes(), "0");
  // Yes: the clients follow and the race is saved, with the step shown.
  Prompt.Expect(pkConfirmation, Confirmation(), paYes);
  EXPECT_FALSE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(RaceCodes(), "40");
  EXPECT_EQ(Value("select RACE_CD from Race where RACE_ID = 1"), "X");
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.front(), "Updating Clients (Race) 0");
  EXPECT_EQ(Steps.back(), "Updating Clients (Race) 100") << "the engine's own percents between";
  // Two posts have been tried by now but only one progress has ended: the declined change did not
  // get that far.
  EXPECT_EQ(Ends, 1);
  // Neither the table's change nor the database transaction may stay open after the save.
  EXPECT_FALSE(Editor.Table.ChangeOpen());
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  // A code no client uses changes without a question.
  Editor.OpenAt("RACE_CD", Variant("B"));
  Editor.Table.Edit();
  Editor.Table.FieldByName("RACE_CD")->SetAsString("N");
  // No prompt is announced for this post: none of the clients has race B, so there is nothing to
  // ask about.
  EXPECT_FALSE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(Value("select RACE_CD from Race where RACE_ID = 2"), "N");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeChanges, CancellingTheProgressTakesBackEveryUpdate) {
  TEditorHarness<> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
  Run("insert into Routes (ROUTE_ID) values ('R1')");
  // Two route columns are filled for clients 1 to 3, so that undoing only part of the updates
  // would show in the count below.
  Run("update Clients set DEF_RTE = 'R1', SUN_RTE = 'R1' where PERSON_ID <= 3");
  // Stopped at the sixth of the ten updates: the first five ran and go back.
  int Calls = 0;
  // Calls one to five return true and the sixth false, which asks for the change to stop.
  Editor.Rules.Progress = [&](const std::string& Step, int) { return ++Calls < 6; };
  Editor.OpenAt("ROUTE_ID", Variant("R1"));
  Editor.Table.Edit();
  Editor.Table.FieldByName("ROUTE_ID")->SetAsString("R9");
  Prompt.Expect(pkConfirmation, CodeEditorDef("TFormEditRoutes").Change->Confirmation, paYes);
  // The user agreed to the change, yet the post still counts as refused once the progress is
  // cancelled, and the route stays in its edit.
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(Editor.Table.State(), cairn::dsEdit);
  // Counts only clients with the old code in both columns; a single column left at R9 would lower
  // the 3.
  EXPECT_EQ(Value("select count(*) from Clients where DEF_RTE = 'R1' and SUN_RTE = 'R1'"), "3");
  EXPECT_EQ(Value("select ROUTE_ID from Routes"), "R1");
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeChanges, AFailedPostAfterTheUpdatesLeavesTheUsersAsTheyWere) {
  // Another workstation saves the new code between the check and the post: the route's own
  // save fails on its unique code, and the clients keep the old one.
  TEditorHarness<TRouteRules> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
  Run("insert into Routes (ROUTE_ID) values ('R1')");
  Run("update Clients set TUE_RTE = 'R1' where PERSON_ID <= 3");
  // Makes the insert run once: if 100 percent were reported again, a second R9 would break the
  // unique code inside the callback itself.
  bool Raced = false;
  Editor.Rules.Progress = [&](const std::string& Step, int Percent) {
    // At 100 percent the duplicate check has passed and the clients are already updated, so the
    // new row can only get in the way of the route's own save.
    if (!Raced && Percent == 100) {
      Raced = true;
      Run("insert into Routes (ROUTE_ID) values ('R9')");
    }
    return true;
  };
  Editor.OpenAt("ROUTE_ID", Variant("R1"));
  Editor.Table.Edit();
  Editor.Table.FieldByName("ROUTE_ID")->SetAsString("R9");
  Prompt.Expect(pkConfirmation, CodeEditorDef("TFormEditRoutes").Change->Confirmation, paYes);
  // Two prompts in this order: the question before the updates, then the error from the failed
  // save.
  Prompt.Expect(pkError, "Not able to save this record- it creates a duplicated Code.");
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(Value("select count(*) from Clients where TUE_RTE = 'R1'"), "3");
  // Checked along with the old code: the three clients must be back on R1 and none may be left on
  // R9, although the updates had run before the save failed.
  EXPECT_EQ(Value("select count(*) from Clients where TUE_RTE = 'R9'"), "0");
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
