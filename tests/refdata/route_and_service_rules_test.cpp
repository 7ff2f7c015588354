// The own rules of the routes, services and meal items editors.
#include <gtest/gtest.h>

#include "app/code_table_rules.h"
#include "engine/access/table.h"
#include "refdata/postal_format.h"
#include "refdata/route_rules.h"
#include "refdata/service_editor_rules.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

using cairn::Variant;
using testing::TEditorHarness;

// Runs the rules of the route, service and meal item editors through a real table's events, and
// checks the postal formats as plain functions. TEditorHarness binds the rules, so Append, Post
// and DeleteRecord on Editor.Table set them off, and a refusal arrives as an EAbort that Refused
// turns into true. Rows are seeded by SQL, the expected questions are queued on Prompt before the
// operation that asks them, and the result is read back by SQL. An empty Prompt.Failures() at the
// end means the dialogue went as queued, which is also how a case shows that no question was
// asked.
class RouteRules : public testing::TRefdataTest {
 protected:
  void SetUp() override {
    TRefdataTest::SetUp();
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South')");
  }
  // Returns a reference into the editor's definition, so the definition must outlast the call and
  // must have its Change part.
  const std::string& Confirmation() {
    return CodeEditorDef("TFormEditRoutes").Change->Confirmation;
  }
};

TEST_F(RouteRules, ARouteNeedsItsCodeAndANewOneIsDated) {
  // The clock is set before the Append because the insert handler takes the date from it. The time
  // of day is cut off: 46370.5 is stored as 46370.
  Clock.SetNow(46370.5);
  TEditorHarness<TRouteRules> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
  Editor.Table.Open();
  Editor.Table.Append();
  EXPECT_EQ(Editor.Table.FieldByName("Create_Date")->AsDateTime(), 46370);
  Prompt.Expect(pkWarning, RouteCodeRequiredText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  // A refused Post leaves the row in insert state with its values, so the code can be filled in
  // and the same row posted again.
  EXPECT_EQ(Editor.Table.State(), cairn::dsInsert);
  EXPECT_EQ(Value("select count(*) from Routes"), "2");
  Editor.Table.FieldByName("Route_ID")->SetAsString("R3");
  Editor.Table.Post();
  // The two seeded routes were written by SQL, past the table's events, so the one stamped row is
  // the new one.
  EXPECT_EQ(Value("select count(*) from Routes where LAST_UPDATED is not null"), "1");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(RouteRules, ARenameReachesEveryClientRouteTheRequestsAndTheDeliveries) {
  // Three clients on Tuesdays only, one on every route field; a request; two deliveries.
  for (int P = 1; P <= 3; ++P)
    Run("insert into Clients (PERSON_ID, TUE_RTE, DEF_RTE) values (" + std::to_string(P) +
        ", 'R1', 'R2')");
  // This client holds R1 in all eight route fields, so a field missed by the rename would show up
  // in its row.
  Run("insert into Clients (PERSON_ID, DEF_RTE, MON_RTE, TUE_RTE, WED_RTE, THU_RTE, FRI_RTE, "
      "SAT_RTE, SUN_RTE) values (4, 'R1', 'R1', 'R1', 'R1', 'R1', 'R1', 'R1', 'R1')");
  Run("insert into EpisodicDeliveries (Person_ID, Route) values (1, 'R1')");
  Run("insert into Deliveries (Deliv_ID, Route_ID) values (1, 'R1')");
  Run("insert into Deliveries (Deliv_ID, Route_ID) values (2, 'R2')");
  TEditorHarness<TRouteRules> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
  Editor.OpenAt("ROUTE_ID", Variant("R1"));
  // The code of another route: refused before any question.
  Editor.Table.Edit();
  Editor.Table.FieldByName("ROUTE_ID")->SetAsString("R2");
  Prompt.Expect(pkWarning, DuplicatedChangeText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  // The refusal left the row in edit state, so a new code can be set without another Edit.
  Editor.Table.FieldByName("ROUTE_ID")->SetAsString("R9");
  Prompt.Expect(pkConfirmation, Confirmation(), paYes);
  Editor.Table.Post();
  // Clients 1 to 3 change on Tuesday alone and keep R2 as their default route; empty columns stay
  // empty between the bars. Client 4 changes in all eight fields.
  EXPECT_EQ(Rows("select PERSON_ID, DEF_RTE, MON_RTE, TUE_RTE, WED_RTE, THU_RTE, FRI_RTE, SAT_RTE, "
                 "SUN_RTE from Clients order by PERSON_ID"),
            (std::vector<std::string>{"1|R2||R9|||||", "2|R2||R9|||||", "3|R2||R9|||||",
                                      "4|R9|R9|R9|R9|R9|R9|R9|R9"}));
  EXPECT_EQ(Value("select Route from EpisodicDeliveries"), "R9");
  // Delivery 1 follows the rename because the question was answered Yes; delivery 2 belongs to R2
  // and is not touched.
  EXPECT_EQ(Rows("select Deliv_ID, Route_ID from Deliveries order by Deliv_ID"),
            (std::vector<std::string>{"1|R9", "2|R2"}));
  EXPECT_EQ(Rows("select ROUTE_ID from Routes order by ROUTE_ID"),
            (std::vector<std::string>{"R2", "R9"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(RouteRules, OnlyDeliveryRecordsOrAnEmptyOldCodeRenameWithoutAQuestion) {
  // A delivery is the one record that uses R1. That is not enough to raise the question, so no
  // answer is queued, and the rename goes through without reaching the delivery.
  Run("insert into Deliveries (Deliv_ID, Route_ID) values (1, 'R1')");
  TEditorHarness<TRouteRules> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
  Editor.OpenAt("ROUTE_ID", Variant("R1"));
  Editor.Table.Edit();
  Editor.Table.FieldByName("ROUTE_ID")->SetAsString("R7");
  Editor.Table.Post();
  EXPECT_EQ(Value("select Route_ID from Deliveries"), "R1") << "they keep the old code";
  EXPECT_EQ(Value("select count(*) from Routes where ROUTE_ID = 'R7'"), "1");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(RouteRules, ARouteInUseCannotBeDeletedAndDeliveriesAsk) {
  // An empty Message selects the question about deliveries, and Deleted is then both the answer
  // given and the outcome expected: the last two cases share a seed and differ in No and Yes.
  struct Case {
    const char* Seed;
    std::string_view Message;  // "" for the deliveries' question
    bool Deleted;
  } Cases[] = {
      {"insert into Clients (PERSON_ID, FRI_RTE) values (1, 'R1')", RouteUsedByClientsText, false},
      {"insert into EpisodicDeliveries (Person_ID, Route) values (1, 'R1')",
       RouteUsedByRequestsText, false},
      {"insert into Clients (PERSON_ID, DEF_RTE) values (1, 'R1'); insert into EpisodicDeliveries "
       "(Person_ID, Route) values (1, 'R1')",
       RouteUsedByBothText, false},
      {"insert into Deliveries (Deliv_ID, Route_ID) values (1, 'R1')", "", false},
      {"insert into Deliveries (Deliv_ID, Route_ID) values (1, 'R1')", "", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Seed);
    // The users of the route are cleared for each case, but the routes are not put back. The case
    // that deletes R1 therefore has to stay last.
    Run("delete from Clients");
    Run("delete from EpisodicDeliveries");
    Run("delete from Deliveries");
    Run(C.Seed);
    TEditorHarness<TRouteRules> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
    Editor.OpenAt("ROUTE_ID", Variant("R1"));
    if (C.Message.empty())
      Prompt.Expect(pkWarning, RouteHasDeliveriesText, C.Deleted ? paYes : paNo);
    else
      Prompt.Expect(pkWarning, C.Message);
    // An accepted deletion must not throw and a refused one must, so the two flags are opposites.
    EXPECT_EQ(Refused([&] { Editor.Table.DeleteRecord(); }), !C.Deleted);
    EXPECT_EQ(Value("select count(*) from Routes where ROUTE_ID = 'R1'"), C.Deleted ? "0" : "1");
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  }
}

TEST_F(RouteRules, ClosingGivesEveryRouteItsCentresCode) {
  Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, DISTRIBUTION_CENTER) values "
      "(5, 'DC5', 'Depot', true)");
  // R1 points to an existing centre and takes its code DC5. R2 below has no centre and loses its
  // old code, while R3 names centre 77, which is not in Locations, and keeps the code it had.
  Run("update Routes set DIST_CENTER_ID = 5, DIST_CENTER_CD = 'OLD' where ROUTE_ID = 'R1'");
  Run("update Routes set DIST_CENTER_CD = 'OLD' where ROUTE_ID = 'R2'");
  Run("insert into Routes (ROUTE_ID, DIST_CENTER_ID, DIST_CENTER_CD) values ('R3', 77, 'GONE')");
  TEditorHarness<TRouteRules> Editor(Module(), CodeEditorDef("TFormEditRoutes"));
  // The table of the harness is not opened here: the refresh works on the stored routes without
  // it.
  Editor.Rules.RefreshDistributionCenterCodes();
  EXPECT_EQ(Rows("select ROUTE_ID, DIST_CENTER_CD from Routes order by ROUTE_ID"),
            (std::vector<std::string>{"R1|DC5", "R2|", "R3|GONE"}));
}

TEST(PostalFormats, CaptionsAndMasksFollowTheConfiguredFormat) {
  EXPECT_EQ(LocationPostalFormat("USA").PostalMask, "#####[-####]");
  EXPECT_EQ(LocationPostalFormat("UK").CityCaption, "Town/ /Postcode:");
  EXPECT_EQ(LocationPostalFormat("OTH").CityCaption, "City/State/Postal:");
  EXPECT_EQ(LocationPostalFormat("").CityCaption, "City/State/ZIP:");
  // The two lookups treat an unknown format differently: this one still returns a format, with an
  // empty mask, while FundingPostalFormat returns no value. A caller of the latter has to test the
  // result before using it.
  EXPECT_TRUE(LocationPostalFormat("XYZ").PostalMask.empty());
  EXPECT_EQ(FundingPostalFormat("UK")->CityCaption, "Town / Postcode:");
  EXPECT_TRUE(FundingPostalFormat("CAN")->UpperCaseState);
  EXPECT_FALSE(FundingPostalFormat("OTH")->UpperCaseState);
  EXPECT_FALSE(FundingPostalFormat("XYZ").has_value()) << "another format changes nothing";
}

// ---- Services

class ServiceRules : public testing::TRefdataTest {};

TEST_F(ServiceRules, TheVisibilityFollowsTheTypeAndFrequency) {
  // Type C hides both parts even when the frequency is O. Type D shows the frequency, and the
  // weekdays need D together with O.
  EXPECT_EQ(ServiceVisibility("C", "O").Frequency, false);
  EXPECT_EQ(ServiceVisibility("C", "O").Weekdays, false);
  EXPECT_EQ(ServiceVisibility("D", "E").Frequency, true);
  EXPECT_EQ(ServiceVisibility("D", "E").Weekdays, false);
  EXPECT_EQ(ServiceVisibility("D", "O").Weekdays, true);
}

TEST_F(ServiceRules, ANewServiceIsNumberedOffEveryDayAndPastTheCapIsRefused) {
  TEditorHarness<TServiceEditorRules> Editor(Module(), CodeEditorDef("TFormEditServices"));
  // The harness binds the handlers for after insert, before post and before delete, but none for
  // before insert. The check on the number of services runs there, so it is bound here.
  Editor.Table.SetBeforeInsert([&](cairn::TDataSet& D) { Editor.Rules.BeforeInsert(D); });
  // The seeded service delivers on Monday, so the new one has to be set to false by the rules and
  // not by copying its neighbour.
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, DMON) values (4, 'Meals', true)");
  Editor.Table.Open();
  Editor.Table.Append();
  EXPECT_EQ(Editor.Table.FieldByName("Service_ID")->AsInteger(), 5);
  for (const char* Flag : {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN", "MUTL_EXCL"}) {
    // Null is ruled out separately, because the flag must be stored as false and not merely left
    // unset.
    EXPECT_FALSE(Editor.Table.FieldByName(Flag)->IsNull()) << Flag;
    EXPECT_FALSE(Editor.Table.FieldByName(Flag)->AsBoolean()) << Flag;
  }
  Editor.Table.Cancel();
  for (int S = 10; S < 40; ++S)
    Run("insert into Services (SERVICE_ID) values (" + std::to_string(S) + ")");
  // The thirty services went in by SQL behind the open table; the refresh lets it see all 31.
  Editor.Table.Refresh();
  Prompt.Expect(pkError, TooManyServicesText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Append(); }));
  // This refusal comes before the insert begins, so the table stays in browse state. A refused
  // Post, in contrast, leaves the new row open.
  EXPECT_EQ(Editor.Table.State(), cairn::dsBrowse);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(ServiceRules, PastFiftyExclusiveServicesTheFlagIsClearedAndTheSaveGoesOn) {
  for (int S = 1; S <= 50; ++S)
    Run("insert into Services (SERVICE_ID, MUTL_EXCL) values (" + std::to_string(S) + ", true)");
  Run("insert into Services (SERVICE_ID, MUTL_EXCL) values (60, false)");
  TEditorHarness<TServiceEditorRules> Editor(Module(), CodeEditorDef("TFormEditServices"));
  // Exactly 50 saved with the flag: one more is accepted.
  Editor.OpenAt("SERVICE_ID", Variant(60));
  Editor.Table.Edit();
  // The count is taken from the stored rows, where this service is not yet flagged: 50 is not more
  // than 50, so the save makes it 51.
  Editor.Table.FieldByName("MUTL_EXCL")->SetAsBoolean(true);
  Editor.Table.Post();
  EXPECT_EQ(Value("select MUTL_EXCL from Services where SERVICE_ID = 60"), "True");
  // Now 51: saving any flagged service, this one too, clears its flag.
  EXPECT_EQ(TooManyExclusiveServicesText(),
            "This program does not support more than 50 mutually exclusive services.50 have "
            "already been defined!");
  Editor.OpenAt("SERVICE_ID", Variant(3));
  Editor.Table.Edit();
  // The flag itself is not touched by this edit; changing the description is enough to run the
  // check on a service that already has it.
  Editor.Table.FieldByName("SERVICE_DESC")->SetAsString("Frozen");
  Prompt.Expect(pkError, TooManyExclusiveServicesText());
  // Post is called without Refused because the rules do not abort: they clear the flag, show the
  // message and let the description be saved.
  Editor.Table.Post();
  EXPECT_EQ(Value("select SERVICE_DESC, MUTL_EXCL from Services where SERVICE_ID = 3"),
            "Frozen|False");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(ServiceRules, TheDefaultFundingKeepsTheFundsCodeAndNumberTogether) {
  Run("insert into Fundsrcs (FUND_ID, FUND_CD) values (7, 'OAA')");
  Run("insert into Services (SERVICE_ID) values (1)");
  TEditorHarness<TServiceEditorRules> Editor(Module(), CodeEditorDef("TFormEditServices"));
  Editor.OpenAt("SERVICE_ID", Variant(1));
  // The order of the pairs matters: the first pass stores fund number 7 with the code, so the
  // second proves that emptying the code clears the number as well.
  for (const auto& [Code, Stored] : {std::pair{"OAA", "OAA|7"}, std::pair{"", "|"}}) {
    Editor.Table.Edit();
    Editor.Table.FieldByName("DEFAULT_FUNDING_CD")->SetAsString(Code);
    Editor.Table.Post();
    EXPECT_EQ(Value("select DEFAULT_FUNDING_CD, DEFAULT_FUNDING_SOURCE from Services"), Stored);
  }
}

TEST_F(ServiceRules, AServiceUsedOnlyByFulfilledRequestsAndPastDeliveriesGoesWithItsRows) {
  Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (4, 'Meals')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (5, 'Frozen')");
  Run("insert into EpisodicDeliveries (Person_ID, Svcs_Used, Fulfilled) values (1, 4, 'Y')");
  Run("insert into Deliveries (Deliv_ID, Svcs_Used) values (1, 4)");
  // Both services get dependent rows, so the deletion can be seen to take those of service 4 and
  // leave those of service 5.
  for (int S : {4, 5}) {
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, ITEM_ID) values (0, " +
        std::to_string(S) + ", 1)");
    Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD) values (1, " + std::to_string(S) +
        ", 'OAA')");
  }
  TEditorHarness<TServiceEditorRules> Editor(Module(), CodeEditorDef("TFormEditServices"));
  Editor.OpenAt("SERVICE_ID", Variant(4));
  // The message is picked by position, the third guard of the definition; reordering the guards
  // changes which text is expected here.
  const std::string& Asked = CodeEditorDef("TFormEditServices").Guards[2].Message;
  // No keeps everything.
  Prompt.Expect(pkWarning, Asked, paNo);
  EXPECT_TRUE(Refused([&] { Editor.Table.DeleteRecord(); }));
  EXPECT_EQ(Value("select count(*) from Default_Items"), "2");
  Prompt.Expect(pkWarning, Asked, paYes);
  Editor.Table.DeleteRecord();
  EXPECT_EQ(Rows("select SERVICE_ID from Services"), std::vector<std::string>{"5"});
  EXPECT_EQ(Rows("select SERVICE_ID from Default_Items"), std::vector<std::string>{"5"});
  EXPECT_EQ(Rows("select SERVICE_ID from FundUses"), std::vector<std::string>{"5"});
  // The database is shared through the module, so the deletion must not leave a transaction open
  // behind it.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(ServiceRules, ClosingReopensTheExclusiveServicesTheProgramReads) {
  cairn::TCairnQuery& Exclusive = Module().Query("QueryMutuallyExclusiveDeliveryServices");
  // The query is opened while there are no services and does not see the row inserted next. Its
  // count of 1 at the end can come only from being opened again.
  Module().OpenQuery(Exclusive);
  EXPECT_TRUE(Exclusive.IsEmpty());
  Run("insert into Services (SERVICE_ID, SERVICE_TYPE, MUTL_EXCL) values (1, 'D', true)");
  TEditorHarness<TServiceEditorRules> Editor(Module(), CodeEditorDef("TFormEditServices"));
  Editor.Rules.AfterClose();
  EXPECT_TRUE(Exclusive.Active());
  EXPECT_EQ(Exclusive.RecordCount(), 1);
}

// ---- Meal items

class MealItemRules : public testing::TRefdataTest {};

TEST_F(MealItemRules, ANewItemHasItsDefaults) {
  Clock.SetNow(46370.5);
  // Item 0 exists, so numbering goes on from it: 0 + 1 = 1.
  Run("insert into Items (ITEM_ID, MEAL_ITEM) values (0, 'Reserved')");
  TEditorHarness<TMealItemRules> Editor(Module(), CodeEditorDef("TFormEditMealItem"));
  Editor.Table.Open();
  Editor.Table.Append();
  EXPECT_EQ(Editor.Table.FieldByName("ITEM_ID")->AsInteger(), 1) << "the highest is 0";
  EXPECT_EQ(Editor.Table.FieldByName("MEAL_SORT")->AsInteger(), 1);
  EXPECT_EQ(Editor.Table.FieldByName("ITEM_SORT")->AsInteger(), 1);
  for (const char* Flag : {"FROZEN_ITM", "BULK_ITEM", "ITEMIZE_DIETS"})
    EXPECT_EQ(Editor.Table.FieldByName(Flag)->AsString(), "False") << Flag;
  // The creation date is the whole day, 46370, while the last update keeps the time, 46370.5.
  EXPECT_EQ(Editor.Table.FieldByName("CREATE_DATE")->AsDateTime(), 46370);
  EXPECT_DOUBLE_EQ(Editor.Table.FieldByName("LAST_UPDATED")->AsDateTime(), 46370.5);
  Editor.Table.Cancel();
}

TEST_F(MealItemRules, ClosingPutsBackTheReservedItemButLeavesAnEmptyTableEmpty) {
  {
    // On an empty table the call adds nothing and leaves the editor's table closed. The block ends
    // the harness before the rows are counted.
    TEditorHarness<TMealItemRules> Editor(Module(), CodeEditorDef("TFormEditMealItem"));
    Editor.Rules.EnsureReservedItem();
    EXPECT_FALSE(Editor.Table.Active());
  }
  EXPECT_EQ(Value("select count(*) from Items"), "0");
  Run("insert into Items (ITEM_ID, MEAL_ITEM) values (3, 'Soup')");
  // The first pass adds item 0 and the second finds it there, so the rows read afterwards still
  // hold it once.
  for (int Pass = 0; Pass < 2; ++Pass) {
    TEditorHarness<TMealItemRules> Editor(Module(), CodeEditorDef("TFormEditMealItem"));
    Editor.Rules.EnsureReservedItem();
  }
  EXPECT_EQ(
      Rows("select ITEM_ID, MEAL, MEAL_SORT, MEAL_ITEM, ITEM_SORT, NUMBER_MEALS from Items "
           "order by ITEM_ID"),
      (std::vector<std::string>{"0|O|0|Suppressed due to non-confirmation|0|0", "3|||Soup||"}));
  EXPECT_EQ(Value("select count(*) from Items where ITEM_ID = 0 and CREATE_DATE is null"), "1")
      << "no defaults: the insert handler is gone";
}

}  // namespace
}  // namespace bv
