/*
 * Covers the rules that shape the client window: which tabs are shown, how they are numbered and
 * which one opens, a few captions and SQL texts, and the HIV title entry. These are checked as
 * plain functions on values. The later tests apply a visible-field list to the module's own
 * evaluation queries, then read back each field's visibility, order, label and tag.
 * EvaluationFields opens the query, and it must be open before a list is applied, since the tests
 * pick field names from it.
 */
#include "clients/client_layout_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

TEST(ClientLayoutRules, TabsShownNumberedAndOpenedByTheStaffRow) {
  // Bit n of VisibleTabs stands for page 11 - n: 2048 is bit 11 and shows page 0, while bits 3 and
  // 5 show pages 8 and 6. No bits among the twelve means all pages. DTab, by contrast, is a page
  // number itself, so 4 opens page 4. When it is zero, negative or hidden, page 8 opens if shown,
  // otherwise the highest shown page.
  const struct {
    const char* Name;
    std::optional<int32_t> VisibleTabs, DTab;
    std::vector<int> Shown;  // pages; empty: all
    // Numbers run over the shown pages from the highest page down, so page 11 is "&1" when
    // visible. The tenth carries its shortcut on the zero, later ones have no shortcut, and a
    // hidden page keeps its plain caption.
    std::vector<std::pair<int, const char*>> Captions;
    int Open;
  } Cases[] = {
      {"no row shows all",
       std::nullopt,
       std::nullopt,
       {},
       {{11, "&1 Client Services"},
        {8, "&4 Biographic Info"},
        {2, "1&0 Suspensions"},
        {1, "11 Health/Nutrition"},
        {0, "12 Map"}},
       8},
      {"0 shows all", 0, 0, {}, {{10, "&2 Case Management"}}, 8},
      {"item 0 is Client Services",
       1,
       0,
       {11},
       {{11, "&1 Client Services"}, {8, "Biographic Info"}},
       11},
      {"item 11 is Map", 2048, 0, {0}, {{0, "&1 Map"}}, 0},
      {"DTab shown opens", 0, 4, {}, {{4, "&8 Funding/Billing"}}, 4},
      {"DTab hidden opens Biographic Info",
       (1 << 3) | (1 << 5),
       4,
       {8, 6},
       {{8, "&1 Biographic Info"}, {6, "&2 Relationships"}},
       8},
      {"DTab 0 without Biographic Info opens the highest shown",
       (1 << 0) | (1 << 11),
       0,
       {11, 0},
       {{11, "&1 Client Services"}, {0, "&2 Map"}},
       11},
      {"a negative DTab means none",
       (1 << 6) | (1 << 10),
       -3,
       {5, 1},
       {{5, "&1 Service/Diet"}, {1, "&2 Health/Nutrition"}},
       5},
      {"bits above the twelve items count for nothing",
       1 << 12,
       3,
       {},
       {{3, "&9 Delivery/Route"}},
       3},
  };
  for (const auto& Case : Cases) {
    const TTabLayout Layout = ClientTabLayout(Case.VisibleTabs, Case.DTab);
    for (int Page = 0; Page < ClientTabCount; ++Page) {
      // An empty Shown list in a case stands for every page being visible, not for none.
      const bool Expected = Case.Shown.empty() ||
                            std::find(Case.Shown.begin(), Case.Shown.end(), Page) != Case.Shown.end();
      EXPECT_EQ(Layout.Shown[Page], Expected) << Case.Name << ": page " << Page;
    }
    for (const auto& [Page, Caption] : Case.Captions) EXPECT_EQ(Layout.Captions[Page], Caption) << Case.Name;
    EXPECT_EQ(Layout.OpenPage, Case.Open) << Case.Name;
  }
}

TEST(ClientLayoutRules, CaptionsReportLabelsAndTheAfterSaveStatement) {
  EXPECT_EQ(FirstServiceCaption("S"), "First Meal/Counsel:");
  EXPECT_EQ(FirstServiceCaption("C"), "First Service Date:");
  EXPECT_EQ(FirstServiceCaption(""), "First Service Date:");
  EXPECT_EQ(ReportMenuCaption(3, ""), "Report &3");
  EXPECT_EQ(ReportMenuCaption(5, "Monthly Census"), "Monthly Census");
  // The staff placeholder is replaced wherever it occurs and in whatever letter case, while a
  // statement without it comes back unchanged.
  EXPECT_EQ(ExecuteOnPostSQL("update X set By = :Staff_ID where A = :STAFF_ID or B = :staff_id", 42),
            "update X set By = 42 where A = 42 or B = 42");
  EXPECT_EQ(ExecuteOnPostSQL("select 1", 42), "select 1");
  EXPECT_EQ(VisibleFieldListSQL("QueryAssessments"), "Select Assessment_Visible_Fields as Visible_Fields from Config");
  EXPECT_EQ(VisibleFieldListSQL("QueryNAPIS"), "Select ADL_Visible_Fields as Visible_Fields from Config");
  EXPECT_EQ(EvaluationGridColumns("QueryNAPIS"),
            (std::vector<std::string>{"HEAD_DATE__Assessment_Date\t15\tAssessment Date",
                                      "Case_Manager\t25\tCase Manager"}));
  EXPECT_TRUE(EvaluationGridColumns("QueryAssessments").empty());
}

TEST(ClientLayoutRules, TheHivAwareTitleKeepsAWidthAndTheLabel) {
  // An entry has the form width;;label;;flag. A missing, zero or non-numeric width becomes 5, so
  // "abc" turns into "5;;Aware;;F", and a rewritten entry ends in F even if it held T. An empty
  // label falls back to "Aware". No value comes back when the entry already carries the wanted
  // label, so there is nothing to write.
  const struct {
    const char* Entry;
    const char* Label;
    std::optional<std::string> Written;
  } Cases[] = {
      {"12;;Aware;;F", "HIV", "12;;HIV;;F"},
      {";;Aware;;F", "HIV", "5;;HIV;;F"},
      {"0;;Aware;;T", "HIV", "5;;HIV;;F"},
      {"", "HIV", "5;;HIV;;F"},
      {"12;;HIV;;F", "HIV", std::nullopt},
      {"12;;Known;;F", "", "12;;Aware;;F"},
      {"abc", "", "5;;Aware;;F"},
      {"9;;Aware;;F", "", std::nullopt},
  };
  for (const auto& Case : Cases) EXPECT_EQ(HivAwareEntry(Case.Entry, Case.Label), Case.Written) << Case.Entry;
  EXPECT_TRUE(HivAwareWidthGood("12;;HIV;;F"));
  EXPECT_FALSE(HivAwareWidthGood("0;;HIV;;F"));
  EXPECT_FALSE(HivAwareWidthGood(";;HIV;;F"));
}

// ---- The field lists on the module's own evaluation queries

class EvaluationFields : public testing::TSqlAppTest {
 protected:
  // Returns the module's own query, not a copy, so changes to its fields act on the object the
  // module holds. No rows are added here, because the tests look only at field settings.
  cairn::TCairnQuery& Open(const char* Name) {
    SignIn("W");
    Module().OpenTable(Module().Table("TableClients"), false);
    cairn::TCairnQuery& Query = Module().Query(Name);
    Module().OpenQuery(Query);
    return Query;
  }
  // Sorts by the index each field reports, so the names come out in display order; hidden fields
  // are left out.
  static std::vector<std::string> VisibleInOrder(cairn::TDataSet& DataSet) {
    std::vector<std::pair<int32_t, std::string>> Shown;
    for (int32_t I = 0; I < DataSet.Fields().Count(); ++I)
      if (DataSet.Fields()[I]->Visible())
        Shown.emplace_back(DataSet.Fields()[I]->Index(), DataSet.Fields()[I]->FieldName());
    std::sort(Shown.begin(), Shown.end());
    std::vector<std::string> Names;
    for (const auto& Entry : Shown) Names.push_back(Entry.second);
    return Names;
  }
  static std::string Upper(std::string Text) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& C : Text) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
  }
};

TEST_F(EvaluationFields, AnEmptyFirstLineShowsTheFourSummaryFieldsOnly) {
  cairn::TCairnQuery& Assessments = Open("QueryAssessments");
  // The list starts with a line break, so its first line is empty. That alone selects the summary
  // fields, and the WEIGHT line after it has no effect.
  const TFieldListResult Result = ApplyVisibleFieldList(Assessments, "QueryAssessments", "\r\nWeight\tWEIGHT\t1", nullptr);
  EXPECT_TRUE(Result.Errors.empty());
  std::vector<std::string> Shown = VisibleInOrder(Assessments);
  std::sort(Shown.begin(), Shown.end());
  std::vector<std::string> Expected;
  // Keeps only the names that the query really has. The check that Expected is not empty stops the
  // test from passing when none of them exists.
  for (const char* Name : {"ASSESSMENT_DATE", "NUTRITION_DIAGNOSIS", "PLAN", "SUMMARY"})
    if (Assessments.FindField(Name)) Expected.push_back(Name);
  EXPECT_EQ(Shown, Expected);
  EXPECT_FALSE(Expected.empty());
}

TEST_F(EvaluationFields, LinesPlaceTheirFieldsWithLabelsAndTags) {
  cairn::TCairnQuery& Napis = Open("QueryNAPIS");
  // Two ordinary fields of the query, one identifier and the two fixed ones.
  std::vector<std::string> Ordinary;
  // Takes the names from the query itself, so the test does not depend on particular columns.
  // Identifiers and the two fixed fields are passed over because the list treats them differently.
  for (int32_t I = 0; I < Napis.Fields().Count() && Ordinary.size() < 2; ++I) {
    const std::string Name = Upper(Napis.Fields()[I]->FieldName());
    if (Name.find("_ID") == std::string::npos && Name != "CASE_MANAGER" && Name != "CREATE_DATE")
      Ordinary.push_back(Name);
  }
  ASSERT_EQ(Ordinary.size(), 2u);
  // Each line holds a label, a field name and a tag, parted by tabs. The fixed fields are given
  // other labels here, and CREATE_DATE stands last, to show that neither choice is followed.
  const std::string List = "Who\tCASE_MANAGER\t0\r\nFirst\t" + Ordinary[0] + "\t7\r\nPerson\tPERSON_ID\t3\r\n" +
                           "Second\t" + Ordinary[1] + "\tx\r\nMade\tCREATE_DATE\t9\r\n";
  const TFieldListResult Result = ApplyVisibleFieldList(Napis, "QueryNAPIS", List, &Napis);
  EXPECT_TRUE(Result.Errors.empty()) << (Result.Errors.empty() ? "" : Result.Errors.back());
  const std::vector<std::string> Shown = VisibleInOrder(Napis);
  // Five lines give four visible fields, since the identifier is dropped. CASE_MANAGER and
  // CREATE_DATE come first whatever their place in the list, and the ordinary fields follow in
  // list order.
  ASSERT_EQ(Shown.size(), 4u);
  EXPECT_EQ(Upper(Shown[0]), "CASE_MANAGER");
  EXPECT_EQ(Upper(Shown[1]), "CREATE_DATE");
  EXPECT_EQ(Upper(Shown[2]), Ordinary[0]);
  EXPECT_EQ(Upper(Shown[3]), Ordinary[1]);
  EXPECT_FALSE(Napis.FieldByName("PERSON_ID")->Visible()) << "identifiers stay hidden";
  EXPECT_EQ(Napis.FieldByName("CASE_MANAGER")->DisplayLabel(), "Case Manager");
  EXPECT_EQ(Napis.FieldByName("CREATE_DATE")->DisplayLabel(), "Create Date");
  EXPECT_EQ(Result.Tags.at(Ordinary[0]), 7);
  EXPECT_EQ(Result.Tags.at(Ordinary[1]), 0) << "a tag that is not a number";
  EXPECT_EQ(Result.Tags.at("CASE_MANAGER"), 0);
  // A hidden identifier gets no tag entry at all, although its line asked for 3.
  EXPECT_EQ(Result.Tags.count("PERSON_ID"), 0u);
}

TEST_F(EvaluationFields, ABadNameGivesBothMessagesAndSkipsTheRest) {
  const struct {
    const char* DataSet;
    const char* Hint;
  } Cases[] = {{"QueryAssessments", "The Assessment Visible Fields list may have a bad field name in it."},
               {"QueryNAPIS", "The NAPIS Visible Fields list may have a bad field name in it."}};
  for (const auto& Case : Cases) {
    cairn::TCairnQuery& Query = Open(Case.DataSet);
    std::string Good;
    for (int32_t I = 0; I < Query.Fields().Count() && Good.empty(); ++I)
      if (Upper(Query.Fields()[I]->FieldName()).find("_ID") == std::string::npos)
        Good = Upper(Query.Fields()[I]->FieldName());
    // The unknown name sits between two others, so the result shows both that earlier lines stay
    // applied and that later ones are never reached.
    const std::string List = "Good\t" + Good + "\t0\r\nBad\tNO_SUCH_FIELD\t0\r\nMade\tCREATE_DATE\t0";
    const TFieldListResult Result = ApplyVisibleFieldList(Query, Case.DataSet, List, nullptr);
    // One bad name yields two messages: a composed one with the hint for that list, and a second
    // that also names the field.
    ASSERT_EQ(Result.Errors.size(), 2u) << Case.DataSet;
    EXPECT_EQ(Result.Errors[0],
              std::string("An error was encountered while setting the visibility of\r\nNO_SUCH_FIELD\r\n") + Case.Hint);
    EXPECT_NE(Result.Errors[1].find("NO_SUCH_FIELD"), std::string::npos) << Result.Errors[1];
    const std::vector<std::string> Shown = VisibleInOrder(Query);
    ASSERT_EQ(Shown.size(), 1u) << "the lines after the bad one are not applied";
    EXPECT_EQ(Upper(Shown[0]), Good);
  }
}

}  // namespace
}  // namespace bv
