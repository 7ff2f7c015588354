// A designed report's own data views in its template: read, written back into the document with
// the rest of it kept in order, refused when malformed; a template without them reads as before.

#include <gtest/gtest.h>

#include "app/report_template.h"

namespace bv {
namespace {

// The comment line inside the JSON is deliberate input: both the parser and the rewriter have to
// accept it.
constexpr const char* Old = R"({
  // written before templates had data views
  "brondevalleReport": 1,
  "name": "Soups",
  "pipeline": "DBPipelineItems",
  "detail": {"height": 5, "components": [{"type": "field", "field": "MEAL_ITEM", "width": 40,
             "height": 5}]}
})";

TEST(ReportTemplateDataViews, AViewRoundTripsAndAnOldTemplateReadsAsBefore) {
  const TReportTemplate Before = ParseReportTemplate(Old, "Soups.rtm");
  EXPECT_TRUE(Before.DataViews.empty());
  EXPECT_EQ(Before.Main.Pipeline, "DBPipelineItems");

  TReportDataView Made{"Meals", "SELECT \"Items\".\"MEAL_ITEM\" FROM \"Items\"", false,
                       R"({"tables":["Items"]})"};
  // Engine text: "Café" in Windows-1252.
  TReportDataView Typed{"Caf\xE9", "select Meal_Item from Items where Meal_Item = 'Caf\xE9'", true,
                        ""};
  const std::string Written = TemplateWithDataViews(Old, {Made, Typed}, "Soups.rtm");
  // Text offsets show the key order. A missing dataViews key would give npos and still pass here,
  // so the size check after parsing is what proves the views were written.
  EXPECT_LT(Written.find("brondevalleReport"), Written.find("\"name\""));
  EXPECT_LT(Written.find("\"detail\""), Written.find("dataViews"));
  const TReportTemplate After = ParseReportTemplate(Written, "Soups.rtm");
  ASSERT_EQ(After.DataViews.size(), 2u);
  EXPECT_EQ(After.DataViews[0], Made);
  // The byte E9 alone is not valid UTF-8, so equality here shows that the accented name and SQL
  // survive the trip through the JSON text in both directions.
  EXPECT_EQ(After.DataViews[1], Typed);
  EXPECT_EQ(After.Main.Pipeline, Before.Main.Pipeline);
  // Asserted because the next line dereferences Detail.
  ASSERT_TRUE(After.Main.Detail);
  EXPECT_EQ(After.Main.Detail->Components.size(), 1u);
  // Without views the key goes.
  const std::string Without = TemplateWithDataViews(Written, {}, "Soups.rtm");
  EXPECT_EQ(Without.find("dataViews"), std::string::npos);
  EXPECT_TRUE(ParseReportTemplate(Without, "Soups.rtm").DataViews.empty());
  // Only a sound template is rewritten.
  EXPECT_THROW(TemplateWithDataViews(R"({"brondevalleReport": 1, "colour": 3})", {Made}, "X"),
               EReportTemplateError);
}

TEST(ReportTemplateDataViews, MalformedViewsAreNamed) {
  // Each fragment is paired with a piece of the expected message. Names clash regardless of case:
  // "A" followed by "a" is refused at index 1, the second view.
  const std::pair<const char*, const char*> Cases[] = {
      {R"("dataViews": {})", "/dataViews: a list of data views was expected"},
      {R"("dataViews": [{"sql": "select * from Items"}])", "needs a \"name\""},
      {R"("dataViews": [{"name": "A"}])", "needs its \"sql\""},
      {R"("dataViews": [{"name": "A", "sql": "x"}, {"name": "a", "sql": "y"}])",
       "/dataViews/1/name: a second data view is named \"a\""},
      {R"("dataViews": [{"name": "A", "sql": "x", "query": 1}])", "unknown key \"query\""},
      {R"("dataViews": [{"name": "A", "sql": "x", "designer": []}])", "an object was expected"},
  };
  for (const auto& [Views, Reason] : Cases) {
    try {
      // The fragment is spliced in after a valid version key, so the first case parses
      // {"brondevalleReport": 1, "dataViews": {}} and the views are the part at fault.
      ParseReportTemplate(std::string(R"({"brondevalleReport": 1, )") + Views + "}", "V.rtm");
      // ADD_FAILURE records the miss and lets the loop go on, where FAIL would leave the test and
      // skip the remaining cases.
      ADD_FAILURE() << Views;
    } catch (const EReportTemplateError& E) {
      EXPECT_NE(std::string(E.what()).find(Reason), std::string::npos) << E.what();
    }
  }
}

}  // namespace
}  // namespace bv
