// The own rules of the funding-source editor, the small editors and the cold-bag usage.
#include <gtest/gtest.h>

#include "engine/access/table.h"
#include "refdata/cold_bag_usage_rules.h"
#include "refdata/funding_source_rules.h"
#include "refdata/small_code_rules.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

using cairn::Variant;
using testing::TEditorHarness;

// Works on two seeded sources: OAA with id 3, which has a billed party, and PVT with id 4, which
// has just its id and code. Tests rely on both codes and on 4 being the highest id.
class FundingRules : public testing::TRefdataTest {
 protected:
  void SetUp() override {
    TRefdataTest::SetUp();
    Run("insert into Fundsrcs (FUND_ID, FUND_CD, FUND_SRCE, BILLED_PARTY) values (3, 'OAA', "
        "'Older Americans Act', '3')");
    Run("insert into Fundsrcs (FUND_ID, FUND_CD) values (4, 'PVT')");
  }
  // Takes the question from the editor's definition, so a change of wording there needs no change
  // here. The definition must have a Change entry, since it is dereferenced unchecked.
  const std::string& Confirmation() {
    return CodeEditorDef("TFormEditFundingSources").Change->Confirmation;
  }
  // Starts from OAA each time, so it can be repeated after a refused rename but not after one that
  // succeeded. When Post is refused the table stays in edit state, and the caller has to cancel
  // before the next try.
  void Rename(TEditorHarness<TFundingSourceRules>& Editor, const char* To) {
    Editor.OpenAt("FUND_CD", Variant("OAA"));
    Editor.Table.Edit();
    Editor.Table.FieldByName("FUND_CD")->SetAsString(To);
    Editor.Table.Post();
  }
};

TEST_F(FundingRules, TheGroupsShowByTheBilledPartyAndMethod) {
  struct Case {
    const char *Party, *Method;
    bool MethodGroup, Time, PerItem;
  } Cases[] = {{"N", "T", false, false, false},
               {"3", "T", true, true, false},
               {"P", "I", true, false, true},
               {"3", "", true, false, false}};
  for (const Case& C : Cases) {
    const TFundingVisibility V = FundingVisibility(C.Party, C.Method);
    EXPECT_EQ(V.Method, C.MethodGroup) << C.Party << C.Method;
    EXPECT_EQ(V.TimePeriod, C.Time) << C.Party << C.Method;
    EXPECT_EQ(V.PerItem, C.PerItem) << C.Party << C.Method;
  }
}

// Each refused Post leaves the same new row open, so the test mends one field at a time and meets
// the next check. The code is blank from the start, yet the period and the rate are complained of
// first.
TEST_F(FundingRules, ANewSourceBillsNobodyAndTheSaveChecksComeInOrder) {
  TEditorHarness<TFundingSourceRules> Editor(Module(), CodeEditorDef("TFormEditFundingSources"));
  Editor.Table.Open();
  Editor.Table.Append();
  // The new id follows 4, the highest one seeded.
  EXPECT_EQ(Editor.Table.FieldByName("FUND_ID")->AsInteger(), 5);
  EXPECT_EQ(Editor.Table.FieldByName("BILLED_PARTY")->AsString(), "N");
  Editor.Table.FieldByName("BILLED_PARTY")->SetAsString("3");
  Editor.Table.FieldByName("REIMBURSEMENT_METHOD")->SetAsString("T");
  Prompt.Expect(pkWarning, TimePeriodBlankText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  Editor.Table.FieldByName("REIMBURSEMENT_PERIOD")->SetAsString("D");
  Prompt.Expect(pkWarning, TimeRateZeroText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  Editor.Table.FieldByName("REIMBURSEMENT_RATE")->SetAsString("3.25");
  Prompt.Expect(pkWarning, FundCodeRequiredText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  EXPECT_EQ(Editor.Table.State(), cairn::dsInsert) << "the input stays";
  // Longer than the funding uses and rates hold: it would be cut there.
  Editor.Table.FieldByName("FUND_CD")->SetAsString("T3456");
  Prompt.Expect(pkWarning, FundCodeTooLongText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  Editor.Table.FieldByName("FUND_CD")->SetAsString("T3");
  Editor.Table.Post();
  EXPECT_EQ(Value("select FUND_ID, REIMBURSEMENT_RATE from Fundsrcs where FUND_CD = 'T3'"),
            "5|3.25");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// One row is seeded in each place that holds the code. The rename is tried three times: answered
// No, aimed at a code that is taken, and answered Yes.
TEST_F(FundingRules, ARenameReachesTheFourTablesAndTheServicesDefault) {
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD) values (1, 0, 'OAA')");
  Run("insert into Deliveries (Deliv_ID, Funding_Desc) values (1, 'OAA')");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (0, 'OAA', 'L', 2.5, "
      "'F')");
  Run("insert into Events (PERSON_ID, FUNDING_DESC) values (1, 'OAA')");
  // The service points to its default source by code and by id 3. A rename leaves the id valid, so
  // the code is what has to follow.
  Run("insert into Services (SERVICE_ID, DEFAULT_FUNDING_CD, DEFAULT_FUNDING_SOURCE) values (1, "
      "'OAA', 3)");
  TEditorHarness<TFundingSourceRules> Editor(Module(), CodeEditorDef("TFormEditFundingSources"));
  Prompt.Expect(pkConfirmation, Confirmation(), paNo);
  EXPECT_TRUE(Refused([&] { Rename(Editor, "OA2"); }));
  // Drops the refused edit so that the next Rename can open the table at OAA again.
  Editor.Table.Cancel();
  // A code that another source already has is refused with this warning, and the confirmation
  // question is not expected before it.
  Prompt.Expect(pkWarning, DuplicatedChangeText);
  EXPECT_TRUE(Refused([&] { Rename(Editor, "PVT"); }));
  Editor.Table.Cancel();
  Prompt.Expect(pkConfirmation, Confirmation(), paYes);
  Rename(Editor, "OA2");
  // Each query returns the single row seeded for it, so one value per table is enough to compare.
  for (const char* SQL : {"select FUND_CD from FundUses", "select Funding_Desc from Deliveries",
                          "select Fund_CD from Pricing", "select FUNDING_DESC from Events",
                          "select DEFAULT_FUNDING_CD from Services",
                          "select FUND_CD from Fundsrcs where FUND_ID = 3"})
    EXPECT_EQ(Value(SQL), "OA2") << SQL;
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// A rate without any FundUses row is enough to bring up the question and to be carried along. A
// delivery alone is not.
TEST_F(FundingRules, ASourceWithRatesButNoClientKeepsItsRatesWhileDeliveriesAloneDoNotCount) {
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (0, 'OAA', 'L', 2.5, "
      "'F')");
  TEditorHarness<TFundingSourceRules> Editor(Module(), CodeEditorDef("TFormEditFundingSources"));
  Prompt.Expect(pkConfirmation, Confirmation(), paYes);
  Rename(Editor, "OA2");
  EXPECT_EQ(Value("select Fund_CD from Pricing"), "OA2");
  // Delivery records alone: renamed without a question, and they keep the old code.
  Run("insert into Deliveries (Deliv_ID, Funding_Desc) values (1, 'OB1')");
  // Gives source 4 the code that the delivery holds, so the rename below starts from a code in use
  // there and nowhere else.
  Run("update Fundsrcs set FUND_CD = 'OB1' where FUND_ID = 4");
  Editor.OpenAt("FUND_CD", Variant("OB1"));
  Editor.Table.Edit();
  Editor.Table.FieldByName("FUND_CD")->SetAsString("OB2");
  Editor.Table.Post();
  EXPECT_EQ(Value("select Funding_Desc from Deliveries"), "OB1");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Pricing gets a general rate and a rate of person 12 for OAA, plus one for PVT that must survive.
TEST_F(FundingRules, ADeletedSourceTakesEveryRateOfItsCodeAfterBothQuestions) {
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount) values (0, 'OAA', 'L', 2.5)");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount) values (12, 'OAA', 'L', 1.5)");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount) values (0, 'PVT', 'L', 4)");
  Run("insert into Deliveries (Deliv_ID, Funding_Desc) values (1, 'OAA')");
  Run("insert into Events (PERSON_ID, FUNDING_DESC) values (1, 'OAA')");
  const TCodeEditorDef& Def = CodeEditorDef("TFormEditFundingSources");
  TEditorHarness<TFundingSourceRules> Editor(Module(), Def);
  Editor.OpenAt("FUND_CD", Variant("OAA"));
  // The guards are taken by position, so reordering them in the definition changes which messages
  // this test expects. Answering No to the first ends the delete before the second is asked.
  Prompt.Expect(pkWarning, Def.Guards[2].Message, paNo);
  EXPECT_TRUE(Refused([&] { Editor.Table.DeleteRecord(); }));
  // A new attempt starts again from the first question; the earlier answer is not remembered.
  Prompt.Expect(pkWarning, Def.Guards[2].Message, paYes);
  Prompt.Expect(pkWarning, Def.Guards[3].Message, paNo);
  EXPECT_TRUE(Refused([&] { Editor.Table.DeleteRecord(); }));
  EXPECT_EQ(Value("select count(*) from Pricing"), "3") << "a refused delete keeps the rates";
  Prompt.Expect(pkWarning, Def.Guards[2].Message, paYes);
  Prompt.Expect(pkWarning, Def.Guards[3].Message, paYes);
  Editor.Table.DeleteRecord();
  // The rate of person 12 goes as well, because the rates are removed by fund code and not by
  // person.
  EXPECT_EQ(Rows("select Fund_CD from Pricing"), std::vector<std::string>{"PVT"});
  EXPECT_EQ(Rows("select FUND_CD from Fundsrcs"), std::vector<std::string>{"PVT"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(FundingRules, RateRowsTakeTheirDefaultsAndCheckTheAmountBeforeTheUnit) {
  // The half is noon, so a creation date of exactly 46370 shows that the time of day is dropped.
  Clock.SetNow(46370.5);
  TEditorHarness<TFundingSourceRules> Editor(Module(), CodeEditorDef("TFormEditFundingSources"));
  auto Rates = TEditorHarness<>::Query(Module(), "QueryReimbursementRates");
  // The three conditions match what RateAfterInsert has to fill in: without the same fund code,
  // person 0 and method F, a new rate would not belong to this list.
  Rates->SetSQLText(
      "Select * from Pricing where Fund_CD = :Fund_CD and Person_ID=0 and Method='F'");
  // The result has to be editable, since the test appends and posts through the query itself.
  Rates->SetRequestLive(true);
  Rates->ParamByName("Fund_CD").SetAsString("OAA");
  // Both handlers hold Editor by reference, so it must outlive the query; being declared first, it
  // is destroyed last. They are set before Append so that the first new row already gets its
  // defaults.
  Rates->SetAfterInsert([&](cairn::TDataSet& D) { Editor.Rules.RateAfterInsert(D, "OAA"); });
  Rates->SetBeforePost([&](cairn::TDataSet& D) { Editor.Rules.RateBeforePost(D); });
  Rates->Open();
  Rates->Append();
  EXPECT_EQ(Rates->FieldByName("Person_ID")->AsString() + "|" +
                Rates->FieldByName("Method")->AsString() + "|" +
                Rates->FieldByName("Created_By")->AsString() + "|" +
                Rates->FieldByName("Amount")->AsString(),
            "0|F|admin|0");
  EXPECT_EQ(Rates->FieldByName("Date_Created")->AsDateTime(), 46370);
  // Amount is 0 and Unit is blank at this point, so the message tells which of the two is checked
  // first.
  Prompt.Expect(pkInformation, RateZeroText);
  EXPECT_TRUE(Refused([&] { Rates->Post(); })) << "zero before a missing unit";
  Rates->FieldByName("Amount")->SetAsString("2.50");
  Prompt.Expect(pkInformation, RateNoItemText);
  EXPECT_TRUE(Refused([&] { Rates->Post(); }));
  // A meal kind keeps the item number; an item's number becomes it.
  Rates->FieldByName("Unit")->SetAsString("L");
  Rates->Post();
  Rates->Append();
  // A unit made of digits is an item number and is copied to Item_ID, giving 12|12|4. The letter L
  // names a meal kind and leaves Item_ID empty.
  Rates->FieldByName("Unit")->SetAsString("12");
  Rates->FieldByName("Amount")->SetAsString("4");
  Rates->Post();
  EXPECT_EQ(Rows("select Unit, Item_ID, Amount from Pricing order by Unit"),
            (std::vector<std::string>{"12|12|4", "L||2.5"}));
  // With the checks off a zero rate is kept (the delete saves a pending row so).
  Rates->Append();
  // Switched off after Append, so the defaults are still filled in. This row has neither an amount
  // nor a unit, and both checks are passed over.
  Editor.Rules.RateChecks = false;
  Rates->Post();
  EXPECT_EQ(Value("select count(*) from Pricing"), "3");
  Rates->Close();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(FundingRules, TheMailGoesOnlyToAnAddress) {
  const std::optional<TMailMessage> Message = FundingSourceMail("pat@oaa.example.org", "Meals Co");
  // Stops the test here if there is no message, because the lines below dereference it.
  ASSERT_TRUE(Message.has_value());
  EXPECT_EQ(Message->To, "pat@oaa.example.org");
  EXPECT_EQ(Message->Subject, "Meals Co");
  // Text without an @ gives no message at all, rather than one with a bad recipient.
  EXPECT_FALSE(FundingSourceMail("pat at oaa", "Meals Co").has_value());
}

TEST_F(FundingRules, TheUnitChoicesAreTheItemsThenTheMealKinds) {
  Run("insert into Items (ITEM_ID, MEAL_ITEM, MEAL) values (12, 'Soup', 'L')");
  const auto Choices = RateUnitChoices(Module());
  // Eight is the one item plus seven meal kinds. The assertion also guards the indexing below.
  ASSERT_EQ(Choices.size(), 8u);
  // Each pair is the text shown and then the value stored in Unit: the id for an item, a letter
  // code for a meal kind.
  EXPECT_EQ(Choices[0], (std::pair<std::string, std::string>{"Soup", "12"}));
  EXPECT_EQ(Choices[1], (std::pair<std::string, std::string>{"Breakfasts", "B"}));
  EXPECT_EQ(Choices[7], (std::pair<std::string, std::string>{"Specialized Medical Food", "SM"}));
}

// ---- The small editors

class SmallCodeRules : public testing::TRefdataTest {};

// Whichever of the two fields is blank takes the text of the other when the row is saved.
TEST_F(SmallCodeRules, ADocumentsNameAndDescriptionFillEachOther) {
  TEditorHarness<TDocsRules> Editor(Module(), CodeEditorDef("TFormEditDocs"));
  Editor.Table.Open();
  // Values go in by field order. The null id is left for the table to number, and the description
  // is not given at all.
  Editor.Table.AppendRecord({Variant(), Variant("Lease")});
  Editor.Table.Append();
  Editor.Table.FieldByName("Doc_Description")->SetAsString("Proof of income");
  Editor.Table.Post();
  EXPECT_EQ(Rows("select Doc_ID, Doc_Name, Doc_Description from Docs order by Doc_ID"),
            (std::vector<std::string>{"1|Lease|Lease", "2|Proof of income|Proof of income"}));
}

// The same warning serves a missing text and a missing name, so the test leaves out one at a time,
// with the other filled.
TEST_F(SmallCodeRules, AStoredStatementNeedsItsNameAndText) {
  TEditorHarness<TSQLStatementRules> Editor(Module(), CodeEditorDef("TFormEditSQLStatements"));
  Editor.Table.Open();
  Editor.Table.Append();
  Editor.Table.FieldByName("QUERY_NAME")->SetAsString("EXECUTE_ON_OPEN");
  Prompt.Expect(pkWarning, BlankStatementText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  Editor.Table.FieldByName("QUERY_NAME")->Clear();
  Editor.Table.FieldByName("QUERY_LINES")->SetAsString("select 1 from Config");
  Prompt.Expect(pkWarning, BlankStatementText);
  EXPECT_TRUE(Refused([&] { Editor.Table.Post(); }));
  Editor.Table.FieldByName("QUERY_NAME")->SetAsString("EXECUTE_ON_OPEN");
  Editor.Table.Post();
  // One row, so neither of the refused attempts stored anything.
  EXPECT_EQ(Value("select count(*) from Queries"), "1");
  EXPECT_EQ(StoredStatementNames().size(), 19u);
  // The list opens with a blank entry, which counts among the 19.
  EXPECT_EQ(StoredStatementNames().front(), "");
  EXPECT_EQ(StoredStatementNames().back(), "POPULATE_URN");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The two tables name their creation field differently, so the rules are told the name when they
// are built. The creation date is set on insert without a time, and Last_Updated on save with its
// time.
TEST_F(SmallCodeRules, CuisinesAndDiseasesStampTheirOwnDatesOnly) {
  Clock.SetNow(46370.5);
  for (const auto& [FormClass, Created] : {std::pair{"TFormEditCuisines", "Date_Created"},
                                           std::pair{"TFormEditDiseases", "Create_Date"}}) {
    SCOPED_TRACE(FormClass);
    TEditorHarness<TOwnStampRules> Editor(Module(), CodeEditorDef(FormClass), Created);
    Editor.Table.Open();
    Editor.Table.Append();
    EXPECT_EQ(Editor.Table.FieldByName(Created)->AsDateTime(), 46370);
    EXPECT_TRUE(Editor.Table.FieldByName("Last_Updated")->IsNull());
    // Moving the clock between Append and Post shows that Last_Updated comes from the save:
    // 46371.25 is six in the morning of the next day.
    Clock.SetNow(46371.25);
    Editor.Table.Post();
    EXPECT_DOUBLE_EQ(Editor.Table.FieldByName("Last_Updated")->AsDateTime(), 46371.25);
    // The first field is the key. It is looked up by position because its name differs between the
    // two tables.
    EXPECT_FALSE(Editor.Table.FieldByName(Editor.Table.Fields()[0]->FieldName())->IsNull())
        << "numbered by the table";
    // Puts the clock back, since the second pass expects 46370 as its creation date too.
    Clock.SetNow(46370.5);
  }
}

// Both editors work on Case_Management_Choices and are told apart by the letter passed to the
// rules, which is also written to USAGE.
TEST_F(SmallCodeRules, EachCaseManagementEditorSeesOnlyItsOwnUsage) {
  Clock.SetNow(46370.5);
  TEditorHarness<TCaseManagementChoiceRules> Contacts(
      Module(), CodeEditorDef("TFormEditCaseManagementContactTypes"), "C");
  TEditorHarness<TCaseManagementChoiceRules> Events(
      Module(), CodeEditorDef("TFormEditCaseManagementEventCodes"), "E");
  for (auto* Editor : {&Contacts, &Events}) {
    Editor->Table.Open();
    Editor->Table.Append();
    Editor->Table.FieldByName("CONTACT_CD")->SetAsString(Editor == &Contacts ? "P" : "V");
    Editor->Table.Post();
  }
  // Reread once both rows are stored; before that an editor could not have shown the row of the
  // other even if its filter failed.
  Contacts.Table.Refresh();
  Events.Table.Refresh();
  EXPECT_EQ(Contacts.Table.RecordCount(), 1);
  EXPECT_EQ(Events.Table.RecordCount(), 1);
  EXPECT_EQ(Rows("select CONTACT_CD, USAGE, CREATE_DATE is not null, LAST_UPDATED is not null "
                 "from Case_Management_Choices order by CONTACT_CD"),
            (std::vector<std::string>{"P|C|True|True", "V|E|True|True"}));
}

// Services come sorted by description, so Counseling with id 1 stands first although it was
// inserted second. Case Management would sort before both and is instead added at the end, with -1
// in place of a service id.
TEST_F(SmallCodeRules, TheEventCodesServiceListEndsWithCaseManagement) {
  Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (2, 'Meals')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (1, 'Counseling')");
  EXPECT_EQ(EventCodeServiceChoices(Module()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Counseling", "1"}, {"Meals", "2"}, {"Case Management", "-1"}}));
}

// ---- Cold-bag usage

class ColdBagUsage : public testing::TRefdataTest {
 protected:
  // The ids follow the order of the list, which fixes the bits: LS is 1, DB 2, RN 4 and GF 8.
  void SetUp() override {
    TRefdataTest::SetUp();
    int ID = 1;
    for (const char* Code : {"LS", "DB", "RN", "GF"})
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(ID++) +
          ", 'Diet " + Code + "', '" + Code + "')");
  }
};

// 5 is 1 + 4, so LS and RN; 12 is 4 + 8, so RN and GF. Zero and negative masks give an empty text.
TEST_F(ColdBagUsage, ACombinationReadsAsItsDietCodesInNumberOrder) {
  EXPECT_EQ(ColdBagCombinationText(Module(), 0), "");
  EXPECT_EQ(ColdBagCombinationText(Module(), -4), "");
  EXPECT_EQ(ColdBagCombinationText(Module(), 5), "LS / RN");
  EXPECT_EQ(ColdBagCombinationText(Module(), 12), "RN / GF");
  // Bits past the number of diets, and a diet deleted, add nothing.
  EXPECT_EQ(ColdBagCombinationText(Module(), 1 | 64), "LS");
  Run("delete from Diets where DIET_ID = 3");
  // The delete went past the table component, so it must reread before the text can leave out RN.
  Module().Table("TableDietTypes").Refresh();
  EXPECT_EQ(ColdBagCombinationText(Module(), 5), "LS");
}

// Mask 5 is left out because a usage row has it already, and 12 is listed once although two
// clients have it. Mask 0 counts as missing too.
TEST_F(ColdBagUsage, TheMissingCombinationsAreListedAndTheCheckedOnesMade) {
  for (const auto& [Person, Mask] :
       {std::pair{1, 0}, std::pair{2, 5}, std::pair{3, 12}, std::pair{4, 12}})
    Run("insert into Clients (PERSON_ID, DIET_RESTR) values (" + std::to_string(Person) + ", " +
        std::to_string(Mask) + ")");
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (9, 5)");
  auto Query = TEditorHarness<>::Query(Module(), "QuerySelectDistinctDietCombinations");
  Query->SetSQLText(
      "select distinct Diet_Restr from Clients where Diet_Restr not in ( select Diet_Restr from "
      "Cold_Bag_Usage ) order by Diet_Restr");
  const std::vector<std::string> Items = MissingCombinationItems(Module(), *Query);
  // An item is the text, a tab and the mask. Mask 0 has no text, so its item begins with the tab.
  EXPECT_EQ(Items, (std::vector<std::string>{"\t0", "RN / GF\t12"}));
  TEditorHarness<> Editor(Module(), CodeEditorDef("TFormEditColdBagCodeUsage"));
  Editor.Table.Open();
  // The mask is read back from behind the tab, so the text before it does not matter. With nothing
  // there the row is still made, with a blank Diet_Restr. Bag_ID stays blank in both new rows, and
  // the item for mask 0 is not passed, so no row appears for it.
  CreateCombinationRows(Editor.Table, {Items[1], "No mask\t"});
  EXPECT_EQ(Rows("select Record_ID, Bag_ID, Diet_Restr from Cold_Bag_Usage order by Record_ID"),
            (std::vector<std::string>{"1|9|5", "2||12", "3||"}));
}

}  // namespace
}  // namespace bv
