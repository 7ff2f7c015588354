// The NAPIS entry form's layout: the control of each visible field by its type, its page by its
// tag, the rows, widths and captions, and the agency's choices of a drop-down.
#include "refdata/napis_layout_rules.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/visible_fields_rules.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// Checks the planning of an entry form through its returned plans: small functions are called with
// literal names and numbers, and PlanNAPISLayout is run on an open query. Showing prepares that
// query so that just the named fields are visible, the case passes it on with a map of tags and a
// row height, and Find picks single plans out of the result by field name. Fields on one page are
// counted into rows together, so the choice of visible fields decides the numbers expected.
class NAPISLayout : public testing::TRefdataTest {
 protected:
  // The NAPIS query with only these fields visible.
  cairn::TCairnQuery& Showing(std::initializer_list<const char*> Names) {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    cairn::TCairnQuery& Query = Module().Query("QueryNAPIS");
    if (!Query.Active()) Module().OpenQuery(Query);
    // An open query is reused as it stands, so all fields are hidden first; one left visible could
    // take a row on its page and shift those below it.
    for (int I = 0; I < Query.FieldCount(); ++I) Query.Fields()[I]->SetVisible(false);
    for (const char* Name : Names) Query.FieldByName(Name)->SetVisible(true);
    return Query;
  }
  // Names are compared exactly, case included. The pointer leads into Plan, so the vector must
  // outlive it; a field without a plan gives null.
  static const TNAPISControlPlan* Find(const std::vector<TNAPISControlPlan>& Plan,
                                       const std::string& Field) {
    for (const TNAPISControlPlan& P : Plan)
      if (P.FieldName == Field) return &P;
    return nullptr;
  }
};

TEST(NAPISLayoutRules, RowsFollowTheMonitorAndNamesTheirControlType) {
  // A row is a quarter of the argument: 96 / 4 = 24, 120 / 4 = 30, 144 / 4 = 36.
  EXPECT_EQ(NAPISRowHeight(96), 24);
  EXPECT_EQ(NAPISRowHeight(144), 36);
  EXPECT_EQ(NAPISRowHeight(120), 30);
  // The type comes back as five upper-case characters. In nsi__combo_Eats_Alone it follows the
  // first five; Create_Date and Case_Manager have no such part and still get a type.
  EXPECT_EQ(NAPISControlType("Create_Date"), "DATE_");
  EXPECT_EQ(NAPISControlType("Case_Manager"), "COMBO");
  EXPECT_EQ(NAPISControlType("nsi__combo_Eats_Alone"), "COMBO");
  EXPECT_EQ(NAPISControlKind("Last_Updated"), nkNone);
  EXPECT_EQ(NAPISControlKind("DEMO_CRNCY_Annual_Income"), nkCurrency);
  EXPECT_EQ(NAPISPageCaptions().back(), "&Other Factors");
}

TEST_F(NAPISLayout, EachVisibleFieldHasItsControlOnItsPage) {
  cairn::TCairnQuery& Query =
      Showing({"Case_Manager", "Last_Updated", "DEMO_STRNG_Living_Situation_Desc",
               "DEMO_CHBOX_Rural", "HLTH_COMBO_Vision", "GENL_MEMO__Comments",
               "ADL__STRNG_Ambulatory_Device_Desc", "FOOT_FLOAT_NSI_Score", "DEMO_COMBO_Gender"});
  // Width is six per display character, 30 * 6 = 180, but the field of width 1 gets 40 instead of
  // 6.
  Query.FieldByName("DEMO_STRNG_Living_Situation_Desc")->SetDisplayWidth(30);
  Query.FieldByName("ADL__STRNG_Ambulatory_Device_Desc")->SetDisplayWidth(1);
  Query.FieldByName("DEMO_COMBO_Gender")->SetDisplayLabel("Gender of client");
  // The setting spells the names in upper case and the query in mixed case, so a tag has to be
  // found without regard to case.
  const std::map<std::string, int32_t> Tags = FieldTagsOfSetting(
      "x\tCASE_MANAGER\t5\r\nx\tDEMO_STRNG_LIVING_SITUATION_DESC\t2\r\nx\tHLTH_COMBO_VISION\t5\r\n"
      "x\tGENL_MEMO__COMMENTS\t5\r\nx\tADL__STRNG_AMBULATORY_DEVICE_DESC\t2\r\n"
      "x\tFOOT_FLOAT_NSI_SCORE\t9\r\nx\tDEMO_CHBOX_RURAL\t1\r\nx\tDEMO_COMBO_GENDER\t1\r\n");
  const std::vector<TNAPISControlPlan> Plan = PlanNAPISLayout(Query, Tags, 36);
  EXPECT_EQ(Find(Plan, "Last_Updated"), nullptr);

  const TNAPISControlPlan* Manager = Find(Plan, "Case_Manager");
  ASSERT_NE(Manager, nullptr);
  // Its tag is 5, like the two fields of the health page, yet it takes no row there:
  // HLTH_COMBO_Vision still gets row 1.
  EXPECT_EQ(Manager->Place, 0) << "the header, whatever its tag";
  EXPECT_EQ(Manager->Kind, nkComboBox);
  EXPECT_EQ(Manager->Name, "wwDBComboBoxCase_Manager");
  EXPECT_EQ(Manager->Width, 145);

  const TNAPISControlPlan* Situation = Find(Plan, "DEMO_STRNG_Living_Situation_Desc");
  EXPECT_EQ(Situation->Name, "DBEditDEMO_STRNG_Living_Situation_Desc");
  EXPECT_EQ(Situation->Place, 2);
  EXPECT_EQ(Situation->Width, 180);
  EXPECT_EQ(Situation->Caption, "Living Situation Desc");
  EXPECT_EQ(Find(Plan, "ADL__STRNG_Ambulatory_Device_Desc")->Width, 40);
  EXPECT_EQ(Find(Plan, "ADL__STRNG_Ambulatory_Device_Desc")->Row, 2);

  // On the health page the drop-down takes row 1, the memo rows 2 to 4.
  const TNAPISControlPlan* Vision = Find(Plan, "HLTH_COMBO_Vision");
  const TNAPISControlPlan* Comments = Find(Plan, "GENL_MEMO__Comments");
  EXPECT_EQ(Vision->Row, 1);
  EXPECT_EQ(Vision->Top, 36);
  EXPECT_EQ(Comments->Row, 2);
  EXPECT_EQ(Comments->Top, 72);
  EXPECT_EQ(Comments->Width, 600);
  EXPECT_EQ(Comments->Height, 55);
  // A tag beyond the footer: made, bound, placed nowhere.
  EXPECT_EQ(Find(Plan, "FOOT_FLOAT_NSI_Score")->Place, -1);
  EXPECT_EQ(Find(Plan, "DEMO_CHBOX_Rural")->Name, "DBCheckBoxDEMO_CHBOX_Rural");
  EXPECT_EQ(Find(Plan, "DEMO_COMBO_Gender")->Caption, "Gender of client");
}

TEST_F(NAPISLayout, TwoMemosOnOnePageAreThreeRowsApart) {
  Run("alter table NAPIS add column \"HLTH_MEMO__Notes\" memo");
  cairn::TCairnQuery& Query = Module().Query("QueryNAPIS");
  // Showing leaves an open query open, with the fields it had, so it is closed here for the new
  // column to appear.
  Query.Close();
  cairn::TCairnQuery& Shown = Showing({"GENL_MEMO__Comments", "HLTH_MEMO__Notes"});
  const std::vector<TNAPISControlPlan> Plan =
      PlanNAPISLayout(Shown, {{"GENL_MEMO__COMMENTS", 5}, {"HLTH_MEMO__NOTES", 5}}, 24);
  EXPECT_EQ(Find(Plan, "GENL_MEMO__Comments")->Row, 1);
  // The first memo fills rows 1 to 3, so the next starts at row 4, with its top at 4 * 24 = 96.
  EXPECT_EQ(Find(Plan, "HLTH_MEMO__Notes")->Row, 4);
  EXPECT_EQ(Find(Plan, "HLTH_MEMO__Notes")->Top, 96);
}

TEST_F(NAPISLayout, ADropDownOffersTheAgencysNAPISChoicesByChoice) {
  for (const char* Row :
       {"'NAPIS', 'DEMO_COMBO_GENDER', 'M', 'Male'", "'NAPIS', 'DEMO_COMBO_GENDER', 'F', 'Female'",
        "'ASSESSMENTS', 'DEMO_COMBO_GENDER', 'X', 'Other kind'"})
    Run(std::string("insert into Custom_Lookup_Choices (Dialogue, Field_Name, Field_Code, "
                    "Field_Choice) values (") +
        Row + ")");
  // Pairs are choice, then code, sorted by choice, so Female comes first though inserted second.
  // The ASSESSMENTS row names the same field under another dialogue and is left out.
  EXPECT_EQ(NAPISChoices(Module(), "DEMO_COMBO_Gender"),
            (std::vector<std::pair<std::string, std::string>>{{"Female", "F"}, {"Male", "M"}}));
  EXPECT_TRUE(NAPISChoices(Module(), "HLTH_COMBO_Vision").empty());
}

}  // namespace
}  // namespace bv
