// The visible-field lines of the evaluation datasets: describing a field, editing a line,
// storing the list and applying it, and the shipped field file.
#include "refdata/visible_fields_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/report_template.h"
#include "app/text_routines.h"
#include "clients/module_query.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// Checks the rules for visible-field lines, each a label, a field name and a page tag separated by
// tabs. The fixture supplies two open datasets on demand: an assessments query of its own and the
// data module's NAPIS query. The tests change visibility, labels and field order on these objects
// directly, and the changes last for the rest of that test because later calls return the same
// query.
class VisibleFieldRules : public testing::TRefdataTest {
 protected:
  // Created on first use and kept, so field settings made through one call are still there at the
  // next.
  cairn::TCairnQuery& Assessments() {
    if (!FAssessments) {
      FAssessments = NewModuleQuery(Module(), "QueryAssessmentFields", "select * from Assessments");
      Module().OpenQuery(*FAssessments);
    }
    return *FAssessments;
  }
  // Clients is opened before the NAPIS query. Neither is opened again when already active, so a
  // second call leaves applied field settings alone. The query belongs to the data module, and
  // this fixture does not close it.
  cairn::TCairnQuery& NAPIS() {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    cairn::TCairnQuery& Query = Module().Query("QueryNAPIS");
    if (!Query.Active()) Module().OpenQuery(Query);
    return Query;
  }
  // The query was made on the data module, so it is closed before the base class cleans up. The
  // pointer is null in a test that never asked for it.
  void TearDown() override {
    if (FAssessments) FAssessments->Close();
    TRefdataTest::TearDown();
  }
  std::unique_ptr<cairn::TCairnQuery> FAssessments;
};

// The caption follows from the type marker inside the field name: COMBO, DATE, CHBOX, STRNG and
// MEMO have one each, while FLOAT and CRNCY share Numeric Edit. A name with no marker, such as
// Case_Manager, gives an empty caption.
TEST_F(VisibleFieldRules, ControlTypesAndFieldInformation) {
  const std::pair<const char*, const char*> Types[] = {
      {"DEMO_COMBO_Gender", "Drop-Down List"},
      {"HEAD_DATE__Assessment_Date", "Calendar"},
      {"DEMO_CHBOX_Rural", "Checkbox"},
      {"FOOT_FLOAT_NSI_Score", "Numeric Edit"},
      {"DEMO_CRNCY_Annual_Income", "Numeric Edit"},
      {"ADL__STRNG_Ambulatory_Device_Desc", "Text Edit"},
      {"GENL_MEMO__Comments", "Memo"},
      {"Case_Manager", ""},
      {"SUMMARY", ""}};
  for (const auto& [Name, Caption] : Types) EXPECT_EQ(ControlTypeCaption(Name), Caption) << Name;

  cairn::TCairnQuery& Data = Assessments();
  // The size depends on the type: 10 for the two numbers, the length for characters, "As Needed"
  // for a memo and blanks for dates and booleans. Those blanks are part of the exact comparison.
  // The tag text is passed in and printed as given.
  const std::pair<const char*, const char*> Infos[] = {
      {"ALBUMIN",
       "Field Name: ALBUMIN\r\nField type: Integer Number\r\nField size: 10\r\n"
       "Display label: ALBUMIN\r\nTag: 3"},
      {"OVERALL_HEALTH",
       "Field Name: OVERALL_HEALTH\r\nField type: Character\r\nField size: 5\r\n"
       "Display label: OVERALL_HEALTH\r\nTag: 3"},
      {"SUMMARY",
       "Field Name: SUMMARY\r\nField type: Memo\r\nField size: As Needed\r\n"
       "Display label: SUMMARY\r\nTag: 3"},
      {"ASSESSMENT_DATE",
       "Field Name: ASSESSMENT_DATE\r\nField type: Date\r\nField size:   \r\n"
       "Display label: ASSESSMENT_DATE\r\nTag: 3"},
      {"CRP",
       "Field Name: CRP\r\nField type: Decimal Number\r\nField size: 10\r\n"
       "Display label: CRP\r\nTag: 3"},
      {"NAUSEA_BOOL",
       "Field Name: NAUSEA_BOOL\r\nField type: True/False\r\nField size:   \r\n"
       "Display label: NAUSEA_BOOL\r\nTag: 3"}};
  for (const auto& [Name, Text] : Infos)
    EXPECT_EQ(FieldInformationText(*Data.FieldByName(Name), "3"), Text);
}

TEST_F(VisibleFieldRules, TheListsSplitByVisibilityAndALineIsEditedWithItsDerivedLabel) {
  cairn::TCairnQuery& Data = Assessments();
  // Everything is hidden first, so exactly the two fields shown below can land in the visible
  // list.
  for (int I = 0; I < Data.FieldCount(); ++I) Data.Fields()[I]->SetVisible(false);
  Data.FieldByName("SUMMARY")->SetVisible(true);
  // The trailing blanks are there to be trimmed; the expected line has plain "Summary".
  Data.FieldByName("SUMMARY")->SetDisplayLabel("Summary  ");
  Data.FieldByName("PLAN")->SetVisible(true);
  // The setting names PLAN alone, so PLAN carries tag 4 and SUMMARY falls back to 0.
  const TFieldLists Lists = FieldListsOf(Data, FieldTagsOfSetting("Plan\tPLAN\t4\r\n"));
  ASSERT_EQ(Lists.Visible.size(), 2u);
  EXPECT_EQ(Lists.Available.size(), static_cast<size_t>(Data.FieldCount() - 2));
  // In the dataset's field order, labels and names right-trimmed, the tag of the setting or 0.
  EXPECT_EQ(Lists.Visible[0], "Summary\tSUMMARY\t0");
  EXPECT_EQ(Lists.Visible[1], "PLAN\tPLAN\t4");
  EXPECT_EQ(Lists.Available[0], "DATE_LAST_MD_VISIT\tDATE_LAST_MD_VISIT\t0");

  // An empty label takes the one derived from the name; the name is kept upper-case.
  EXPECT_EQ(EditedMetadataLine(&Data, nullptr, "DATE_LAST_MD_VISIT\tdate_last_md_visit\t0", "", 2),
            "Date Last MD Visit\tDATE_LAST_MD_VISIT\t2");
  // A label that is given replaces the old "x", and the tag -1, meaning no choice, is stored as 0.
  EXPECT_EQ(EditedMetadataLine(&Data, nullptr, "x\tPLAN\t1", "Care Plan", -1),
            "Care Plan\tPLAN\t0");
  // With the NAPIS query passed as second argument too, the derived label drops the page and type
  // prefix: HEAD_DATE__Assessment_Date becomes "Assessment Date".
  cairn::TCairnQuery& Napis = NAPIS();
  EXPECT_EQ(EditedMetadataLine(&Napis, &Napis,
                               "HEAD_DATE__Assessment_Date\tHEAD_DATE__Assessment_Date\t0", "", 0),
            "Assessment Date\tHEAD_DATE__ASSESSMENT_DATE\t0");
  // A tag that is not a number reads as 0 instead of raising an error.
  EXPECT_EQ(MetadataLineTag("a\tB\tseven"), 0);
  EXPECT_EQ(MetadataLineLabel("Label  \tB\t1"), "Label");
  // The NAPIS form has one page name more than the other list, which ends with "Footer" at index
  // 6.
  EXPECT_EQ(FieldTagNames(true).size(), 8u);
  EXPECT_EQ(FieldTagNames(true)[2], "NSI (Tab 2)");
  EXPECT_EQ(FieldTagNames(false).size(), 7u);
  EXPECT_EQ(FieldTagNames(false)[6], "Footer");
}

TEST_F(VisibleFieldRules, StoringAndApplyingTheVisibleList) {
  // An empty list is stored as one blank, and SettingLines turns that back into a single blank
  // line, not into no lines.
  EXPECT_EQ(VisibleFieldsSetting({}), " ");
  // Lines are joined with no line end after the last, yet a trailing one is accepted on reading
  // and adds no empty line.
  EXPECT_EQ(VisibleFieldsSetting({"A\tX\t1", "B\tY\t2"}), "A\tX\t1\r\nB\tY\t2");
  EXPECT_EQ(SettingLines("A\r\nB\r\n"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(SettingLines(" "), std::vector<std::string>{" "});

  cairn::TCairnQuery& Data = Assessments();
  // Person_ID is stored and counted but stays hidden; the fields take their places in order.
  TAppliedVisibleFields Applied = ApplyVisibleFieldLines(
      Data, {"Plan\tPLAN\t4", "Person\tPERSON_ID\t0", "Summary of it\tSUMMARY\t4"}, nullptr);
  // Three lines went in: PLAN and SUMMARY are visible and PERSON_ID is the one identifier. 2 + 1
  // accounts for all three, hence no mismatch.
  EXPECT_EQ(Applied.Visible, 2);
  EXPECT_EQ(Applied.Identifiers, 1);
  EXPECT_FALSE(Applied.CountMismatch);
  // The hidden PERSON_ID still takes position 1, which is why SUMMARY is found at 2.
  EXPECT_EQ(Data.Fields()[0]->FieldName(), "PLAN");
  EXPECT_EQ(Data.Fields()[2]->FieldName(), "SUMMARY");
  EXPECT_FALSE(Data.FieldByName("PERSON_ID")->Visible());
  EXPECT_EQ(Data.FieldByName("SUMMARY")->DisplayLabel(), "Summary Of It");
  // Counting over the whole dataset shows that fields absent from the list were hidden as well.
  int Visible = 0;
  for (int I = 0; I < Data.FieldCount(); ++I) Visible += Data.Fields()[I]->Visible();
  EXPECT_EQ(Visible, 2);

  // A line without a name counts as a line but shows nothing: the numbers no longer agree.
  Applied = ApplyVisibleFieldLines(Data, {"Plan\tPLAN\t4", "\t\t0"}, nullptr);
  // Two lines but one visible field and no identifier: 1 against 2.
  EXPECT_TRUE(Applied.CountMismatch);
  // The single blank line of an empty list shows nothing and is no mismatch.
  Applied = ApplyVisibleFieldLines(Data, SettingLines(VisibleFieldsSetting({})), nullptr);
  EXPECT_EQ(Applied.Visible, 0);
  EXPECT_FALSE(Applied.CountMismatch);
  EXPECT_ANY_THROW(ApplyVisibleFieldLines(Data, {"No\tNO_SUCH_FIELD\t1"}, nullptr));
}

// The order counts: the missing-file error can be seen only until the templates are installed into
// the data directory.
TEST_F(VisibleFieldRules, TheShippedFieldFileListsNAPISFieldsOnTheirPages) {
  EXPECT_THROW(ReadNAPISFieldsFile(DataDirectory), cairn::Exception);
  // EXPECT_THROW does not give access to the exception, so the call is repeated to compare the
  // message.
  try {
    ReadNAPISFieldsFile(DataDirectory);
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot open file \"" + DataDirectory + "/NAPISFields.txt\".");
  }
  // A new data directory receives it with the report templates.
  const std::vector<std::string> Installed = InstallReportTemplates(DataDirectory);
  EXPECT_NE(std::find(Installed.begin(), Installed.end(), "NAPISFields.txt"), Installed.end());
  const std::vector<std::string> Lines = ReadNAPISFieldsFile(DataDirectory);
  // Guards the loop below, which would pass on an empty list without checking anything.
  ASSERT_GT(Lines.size(), 100u);
  cairn::TCairnQuery& Napis = NAPIS();
  std::map<int32_t, int> Pages;
  for (const std::string& Line : Lines) {
    // An unknown field name raises an error, and the message then shows the offending line.
    ASSERT_NO_THROW(Napis.FieldByName(GetFieldNameFromMemoLine(Line))) << Line;
    // A tag seen for the first time starts from 0, so the map ends with one entry per page in use;
    // eight matches the number of NAPIS page names.
    ++Pages[MetadataLineTag(Line)];
  }
  EXPECT_EQ(Pages.size(), 8u) << "every page has fields";
  // The whole file applies to the NAPIS query without a mismatch.
  const TAppliedVisibleFields Applied = ApplyVisibleFieldLines(Napis, Lines, &Napis);
  EXPECT_FALSE(Applied.CountMismatch);
  // Every line yields a visible field, so the file lists no identifier that would stay hidden.
  EXPECT_EQ(Applied.Visible, static_cast<int>(Lines.size()));
}

}  // namespace
}  // namespace bv
