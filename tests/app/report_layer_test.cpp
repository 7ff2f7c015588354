// The report layer without windows: templates read and refused, references bound to pipelines,
// and the layout of master and detail records, groups, pages, columns, crosstabs and bar codes,
// measured with the fixed-pitch measurer.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <fstream>

#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/report_engine.h"
#include "app/report_pipeline.h"
#include "app/report_template.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {
namespace {

// The texts of a page in reading order: top to bottom, then left to right.
std::vector<std::string> PageTexts(const TReportPage& Page) {
  // Collects pointers instead of copies, which is sound because the page outlives the function.
  // Shapes and bars are skipped, so the result holds just what a reader would read.
  std::vector<const TReportItem*> Items;
  for (const TReportItem& Item : Page.Items)
    if (Item.Kind == riText) Items.push_back(&Item);
  // Tops that differ by no more than 1e-6 count as one row and are ordered by Left, so rounding in
  // the layout cannot swap neighbours. Items that tie in both keep their drawing order, thanks to
  // the stable sort.
  std::stable_sort(Items.begin(), Items.end(), [](const TReportItem* A, const TReportItem* B) {
    return A->Top + 1e-6 < B->Top || (std::abs(A->Top - B->Top) <= 1e-6 && A->Left < B->Left);
  });
  std::vector<std::string> Texts;
  for (const TReportItem* Item : Items) {
    std::string Joined;
    // The lines of one item become one string: "a" and "b" give "a/b". The slash is added once
    // something has been collected, so an empty first line leaves no trace.
    for (const std::string& Line : Item->Lines) Joined += (Joined.empty() ? "" : "/") + Line;
    Texts.push_back(Joined);
  }
  return Texts;
}

// Puts the pages one after the other with no mark between them. A test that cares where a page
// ends has to call PageTexts on that page.
std::vector<std::string> AllTexts(const TReportDocument& Document) {
  std::vector<std::string> Texts;
  for (const TReportPage& Page : Document.Pages)
    for (std::string& Text : PageTexts(Page)) Texts.push_back(std::move(Text));
  return Texts;
}

// Holds a master query over deliveries, a detail query that follows it, and the pipelines through
// which templates see them. Tests change the rows, the SQL or the pipeline options and then
// compare what Render lays out.
class ReportLayerTest : public TSqlAppTest {
 protected:
  // Route R1 has deliveries 1 and 2 at stops 1 and 2, and route R2 has delivery 3. Delivery 1 gets
  // two items, delivery 3 one, and delivery 2 none, which makes it the empty master of several
  // tests. The expected texts below depend on these rows.
  void SetUp() override {
    Run("INSERT INTO Deliveries (Deliv_ID, Deliv_Dt, Client_ID, Route_ID, Stop, Diet_Descr) "
        "VALUES (1, '2026-12-15', '1001.00', 'R1', 1, 'Regular')");
    Run("INSERT INTO Deliveries (Deliv_ID, Deliv_Dt, Client_ID, Route_ID, Stop, Diet_Descr) "
        "VALUES (2, '2026-12-15', '1002.00', 'R1', 2, 'Renal')");
    Run("INSERT INTO Deliveries (Deliv_ID, Deliv_Dt, Client_ID, Route_ID, Stop, Diet_Descr) "
        "VALUES (3, '2026-12-15', '1003.00', 'R2', 1, 'Regular')");
    // The tuple is delivery, item, quantity and sort order. The quantities add up to 1 + 2 = 3 for
    // delivery 1 and to 3 for delivery 3.
    for (auto [Deliv, Item, Quantity, Sort] :
         {std::tuple{1, 10, 1, 1}, std::tuple{1, 11, 2, 2}, std::tuple{3, 10, 3, 1}})
      Run("INSERT INTO Delivered_Items (Deliv_ID, Item_ID, Quantity, Sort_Order) VALUES (" +
          std::to_string(Deliv) + ", " + std::to_string(Item) + ", " + std::to_string(Quantity) +
          ", " + std::to_string(Sort) + ")");
    Master.SetSessionName(Module().CairnSession1.SessionName());
    Master.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    Master.SetSQLText(
        "select Deliv_ID, Deliv_Dt, Client_ID, Route_ID, Stop, Diet_Descr from Deliveries "
        "order by Route_ID, Stop");
    MasterSource.SetDataSet(&Master);
    Detail.SetSessionName(Module().CairnSession1.SessionName());
    Detail.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    // The parameter has the name of a master field, and the data source set below supplies its
    // value, so the detail holds the items of the delivery on which the master stands. Renaming
    // either side would break the link.
    Detail.SetSQLText(
        "select Item_ID, Quantity, Sort_Order from Delivered_Items where Deliv_ID = :Deliv_ID "
        "order by Sort_Order");
    Detail.SetDataSource(&MasterSource);
    DetailSource.SetDataSet(&Detail);
  }

  std::string WriteTemplate(const std::string& Name, const std::string& Text) {
    const std::string FileName = Root.path().toStdString() + "/" + Name;
    std::ofstream(FileName, std::ios::binary) << Text;
    return FileName;
  }

  // Parses the JSON and lays it out in one step. The file name is used for messages and no such
  // file is read. A template that cannot be parsed throws before a pipeline is touched.
  TReportDocument Render(const std::string& Json, TReportRun Run = {}) {
    const TReportTemplate Template = ParseReportTemplate(Json, "/data/Test.rtm");
    Run.Template = &Template;
    // A lookup that the test brought along is kept. Otherwise the fixture's three pipelines are
    // searched by exact name, and null tells the engine that there is no such pipeline.
    if (!Run.FindPipeline)
      Run.FindPipeline = [this](std::string_view Name) -> TReportPipeline* {
        for (TReportPipeline* P : Pipelines())
          if (P->Name() == Name) return P;
        return nullptr;
      };
    // A page in the template replaces the one in the run; without it the run's own page stays in
    // force.
    if (Template.Page) Run.Page = *Template.Page;
    return RenderReport(Run, Measurer);
  }

  std::vector<TReportPipeline*> Pipelines() { return {&MasterPipeline, &DetailPipeline, &Title}; }

  // The order of these members matters: the pipelines are built from the data sources, so the
  // sources have to be declared first and are destroyed last.
  cairn::TCairnQuery Master, Detail;
  cairn::TDataSource MasterSource, DetailSource;
  TDBPipeline MasterPipeline{"DBPipelineDeliveries", MasterSource};
  TDBPipeline DetailPipeline{"DBPipelineDeliveryDetails", DetailSource};
  // This pipeline has no dataset behind it. Tests that use its two fields supply the values
  // through SetOnGetFieldValue.
  TJITPipeline Title{"JITPipeline1", {{"ReportTitle", 250}, {"ReportLabel", 250}}};
  TFixedPitchMeasurer Measurer;
};

// The subreport starts at y 6, the bottom edge of the band, and takes its own height from the
// records it prints. Item_ID and Quantity carry no pipeline name and are read from the subreport's
// pipeline, not from the master's.
constexpr const char* MasterDetailTemplate = R"({
  "brondevalleReport": 1,
  "pipeline": "DBPipelineDeliveries",
  "detail": {"height": 6, "components": [
    {"type": "field", "field": "Client_ID", "x": 0, "y": 0, "width": 30, "height": 5},
    {"type": "subreport", "pipeline": "DBPipelineDeliveryDetails", "x": 10, "y": 6, "width": 100,
     "height": 0, "detail": {"height": 5, "components": [
       {"type": "text", "text": "item {Item_ID} x {Quantity}", "x": 0, "y": 0, "width": 60,
        "height": 5}]}}]}
})";

TEST_F(ReportLayerTest, DetailsFollowTheirMasterAndAnEmptyDetailLeavesItsMasterOutUnlessMarked) {
  // Delivery 2 has no items: left out by default.
  EXPECT_EQ(AllTexts(Render(MasterDetailTemplate)),
            (std::vector<std::string>{"1001.00", "item 10 x 1", "item 11 x 2", "1003.00",
                                      "item 10 x 3"}));
  // The option belongs to the pipeline, not to the template, so the same JSON now prints 1002.00
  // with no items below it.
  DetailPipeline.SetPrintMasterWhenEmpty(true);
  EXPECT_EQ(AllTexts(Render(MasterDetailTemplate)),
            (std::vector<std::string>{"1001.00", "item 10 x 1", "item 11 x 2", "1002.00", "1003.00",
                                      "item 10 x 3"}));
  // The master's cursor is back where it was, and both queries closed with the report.
  EXPECT_FALSE(Master.Active());
  EXPECT_FALSE(Detail.Active());
}

TEST_F(ReportLayerTest, PipelinesCloseTheirDataWhenTheReportEndsUnlessKeptAlsoAfterAFailure) {
  // Just the detail pipeline is told to keep its data open, so the two queries must end the same
  // report in different states.
  DetailPipeline.SetCloseDataSource(false);
  DetailPipeline.SetPrintMasterWhenEmpty(true);
  Render(MasterDetailTemplate);
  EXPECT_FALSE(Master.Active());
  EXPECT_TRUE(Detail.Active());
  // Closed by hand, since the pipeline was told not to. The failing report below does not use the
  // detail at all.
  Detail.Close();
  // The template itself is valid. It fails while the first record is being laid out, because
  // "1001.00" holds a dot that EAN-13 cannot encode, and by then the master query is already open.
  const std::string Bad = R"({"brondevalleReport": 1, "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 5, "components": [
      {"type": "barcode", "symbology": "EAN13", "field": "Client_ID", "x": 0, "y": 0,
       "width": 40, "height": 10}]}})";
  EXPECT_THROW(Render(Bad), cairn::Exception);
  EXPECT_FALSE(Master.Active()) << "closed after the failure too";
}

TEST_F(ReportLayerTest, UnknownPipelinesFailWhileUnknownFieldsPrintEmptyNamedOnceInTheLog) {
  // Turns the outcome into a string, so a template that unexpectedly renders shows up as
  // "rendered" in the comparison. Exceptions of other types pass through and fail the test.
  const auto Message = [&](const std::string& Json) {
    try {
      Render(Json);
    } catch (const EReportTemplateError& E) {
      return std::string(E.what());
    }
    return std::string("rendered");
  };
  // The parser is given no pipelines to compare with, so an unknown name comes to light when the
  // report is run.
  EXPECT_EQ(Message(R"({"brondevalleReport": 1, "pipeline": "DBPipelineNothing"})"),
            "The report template /data/Test.rtm names the pipeline DBPipelineNothing, which does "
            "not exist.");

  // A field the pipeline lacks, named three times (text, condition, sum): the rest prints, the
  // field prints empty, the log names it once.
  SetLogCapture(true);
  // {last_name} differs in case alone and counts as the same field, so it adds no second log line.
  // For each delivery the two references leave "1001.00::", the notEmpty condition is false and
  // hides "named", and the sum over the absent field prints 0.
  const TReportDocument Document = Render(R"({"brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 5, "components": [
      {"type": "text", "text": "{Client_ID}:{Last_Name}:{last_name}", "width": 60, "height": 5},
      {"type": "text", "text": "named", "x": 70, "width": 20, "height": 5,
       "printWhen": {"field": "Last_Name", "notEmpty": true}}]},
    "summary": {"height": 5, "components": [
      {"type": "calc", "function": "sum", "field": "DBPipelineDeliveries.Last_Name",
       "width": 20, "height": 5}]}})");
  EXPECT_EQ(AllTexts(Document),
            (std::vector<std::string>{"1001.00::", "1002.00::", "1003.00::", "0"}));
  std::vector<std::string> Named;
  // Other captured errors are passed over here. Taking them also empties the capture, which the
  // count of one further down relies on.
  for (const std::string& Line : TakeCapturedErrors())
    if (Line.find("Last_Name") != std::string::npos) Named.push_back(Line);
  EXPECT_EQ(Named, std::vector<std::string>{
                       "Report: The report template /data/Test.rtm names the field Last_Name of "
                       "the pipeline DBPipelineDeliveries, which DBPipelineDeliveries does not "
                       "have; it prints empty."});
  // Declared fields are all a template sees, whatever the query selects.
  MasterPipeline.SetFieldNames({"Deliv_ID", "Client_ID", "Missing_Field"});
  // Route_ID is selected by the query but not declared, so it prints empty. Missing_Field is the
  // reverse, declared but not selected, and does no harm as long as no component reads it.
  EXPECT_EQ(AllTexts(Render(R"({"brondevalleReport": 1, "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 5, "components": [{"type": "text", "text": "{Client_ID}/{Route_ID}",
      "width": 30, "height": 5}]}})")),
            (std::vector<std::string>{"1001.00/", "1002.00/", "1003.00/"}));
  EXPECT_EQ(TakeCapturedErrors().size(), 1u) << "Route_ID, once";
  SetLogCapture(false);
  try {
    // Reading the declared field that the query lacks stops the report, unlike an undeclared one,
    // which prints empty. The error comes from the pipeline and not from the template reader.
    Render(R"({"brondevalleReport": 1, "pipeline": "DBPipelineDeliveries",
      "detail": {"height": 5, "components": [{"type": "field", "field": "Missing_Field",
        "width": 10, "height": 5}]}})");
    FAIL() << "a declared field the query lacks printed";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()),
              "The pipeline DBPipelineDeliveries has no field Missing_Field");
  }
}

TEST_F(ReportLayerTest, ConditionsCombineWithAllAndAnyAndFlagsCompareAsNumbers) {
  // The comparison is stored as the flag's value: true for delivery 2 and false for the other two.
  Run("UPDATE Deliveries SET Address_Overridden = (Deliv_ID = 2)");
  // The fixture's query does not select the flag, so its text is replaced, which happens while the
  // query is still closed.
  Master.SetSQLText(
      "select Deliv_ID, Client_ID, Route_ID, Stop, Diet_Descr, Address_Overridden from "
      "Deliveries order by Route_ID, Stop");
  // Delivery 1 is on R1, regular and not flagged, so it prints "R1 regular" and "home". Delivery 2
  // is flagged, which satisfies the first branch of "any" and rules out "home". Delivery 3 gets
  // there by the nested "all", as R2 with stop 1 below 2, and is "home" as well. The flag matches
  // both true and 1.
  const std::string Json = R"({"brondevalleReport": 1, "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 5, "components": [
      {"type": "field", "field": "Client_ID", "width": 20, "height": 5},
      {"type": "text", "text": "R1 regular", "x": 30, "width": 30, "height": 5,
       "printWhen": {"all": [{"field": "Route_ID", "equals": "R1"},
                             {"field": "Diet_Descr", "equals": "Regular"}]}},
      {"type": "text", "text": "moved or R2", "x": 70, "width": 30, "height": 5,
       "printWhen": {"any": [{"field": "Address_Overridden", "equals": true},
                             {"all": [{"field": "Route_ID", "equals": "R2"},
                                      {"field": "Stop", "lessThan": 2}]}]}},
      {"type": "text", "text": "home", "x": 110, "width": 30, "height": 5,
       "printWhen": {"field": "Address_Overridden", "notEquals": 1}}]}})";
  EXPECT_EQ(AllTexts(Render(Json)),
            (std::vector<std::string>{"1001.00", "R1 regular", "home", "1002.00", "moved or R2",
                                      "1003.00", "moved or R2", "home"}));
  // The fragments are an empty list, a comparison that names a field but compares nothing, and a
  // combination with a comparison's key beside it. The path in the message leads to the innermost
  // faulty place, as in /any/0.
  for (const auto& [Bad, Message] : std::vector<std::pair<std::string, std::string>>{
           {R"({"all": []})", "/detail/printWhen/all: a list of conditions was expected"},
           {R"({"any": [{"field": "Stop"}]})",
            "/detail/printWhen/any/0: one comparison was expected"},
           {R"({"all": [{"field": "Stop", "empty": true}], "field": "Stop"})",
            "/detail/printWhen: unknown key \"field\""}}) {
    try {
      // The condition stands on the band here, not on a component; both places take the same form.
      ParseReportTemplate(
          R"({"brondevalleReport": 1, "detail": {"height": 5, "printWhen": )" + Bad + "}}",
          "/data/Bad.rtm");
      ADD_FAILURE() << Bad << ": read";
    } catch (const EReportTemplateError& E) {
      EXPECT_EQ(std::string(E.what()),
                "The report template /data/Bad.rtm is malformed at " + Message + ".");
    }
  }
}

TEST_F(ReportLayerTest, GroupsBreakOnTheirFieldFootersReadTheGroupsLastRecordAndSums) {
  // Without this, delivery 2 would be left out for having no items, and the R1 group could not end
  // on 1002.00.
  DetailPipeline.SetPrintMasterWhenEmpty(true);
  // The subreport's detail has height 0 and prints nothing, yet its records are still gone
  // through, which is what gives the footer its quantities to add up.
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "groups": [{"breakOn": "Route_ID",
      "header": {"height": 5, "components": [
        {"type": "text", "text": "Route {Route_ID}", "width": 40, "height": 5}]},
      "footer": {"height": 5, "components": [
        {"type": "text", "text": "last {Client_ID}", "width": 40, "height": 5},
        {"type": "calc", "function": "count", "x": 50, "width": 20, "height": 5},
        {"type": "calc", "function": "sum", "field": "DBPipelineDeliveryDetails.Quantity",
         "x": 80, "width": 20, "height": 5}]}}],
    "detail": {"height": 5, "components": [
      {"type": "field", "field": "Client_ID", "width": 30, "height": 5},
      {"type": "subreport", "pipeline": "DBPipelineDeliveryDetails", "y": 5, "width": 50,
       "detail": {"height": 0}}]},
    "summary": {"height": 5, "components": [
      {"type": "calc", "function": "count", "width": 20, "height": 5},
      {"type": "text", "text": "{#RecordNo} deliveries", "x": 30, "width": 40, "height": 5}]}
  })");
  // R1 has two deliveries with quantities 1 + 2 = 3, and R2 has one with 3. The count and the sum
  // start again for each group, while the count in the summary runs over the whole report and
  // gives 3, like the record number beside it.
  EXPECT_EQ(AllTexts(Document),
            (std::vector<std::string>{"Route R1", "1001.00", "1002.00", "last 1002.00", "2", "3",
                                      "Route R2", "1003.00", "last 1003.00", "1", "3", "3",
                                      "3 deliveries"}));
}

TEST_F(ReportLayerTest, APageFooterPrintsTheFieldsOfTheLastRecordOnItsOwnPage) {
  // Bands is a piece of JSON that is set into the shared template below, and Footers lists the
  // last text expected on each page.
  struct TCase {
    const char* What;
    std::string Bands;
    std::vector<std::string> Footers;
  };
  // In the second case the page is 60 mm high, less 10 of margins and 5 of footer, which leaves
  // 45. Two details of 20 mm fill 40 of it, so the third moves on. In the other two cases newPage
  // on the group makes the break.
  const TCase Cases[] = {
      // The break on R2 is read with R2's first record current: page 1's footer still reads R1.
      {"a group on a new page",
       R"("groups": [{"breakOn": "Route_ID", "newPage": true, "header": {"height": 5,
           "components": [{"type": "text", "text": "Route {Route_ID}", "width": 40,
           "height": 5}]}}],
         "detail": {"height": 5, "components": [
           {"type": "field", "field": "Client_ID", "width": 30, "height": 5}]})",
       {"R1 1002.00", "R2 1003.00"}},
      // The third record does not fit on page 1 and is current when page 1 ends.
      {"a record that moves to the next page",
       R"("detail": {"height": 20, "components": [
           {"type": "field", "field": "Client_ID", "width": 30, "height": 5}]})",
       {"R1 1002.00", "R2 1003.00"}},
      // A group footer and a summary read the last record, and so does the last page's footer.
      {"a summary on the last page",
       R"("groups": [{"breakOn": "Route_ID", "newPage": true, "footer": {"height": 5,
           "components": [{"type": "text", "text": "end {Route_ID}", "width": 40,
           "height": 5}]}}],
         "detail": {"height": 5, "components": [
           {"type": "field", "field": "Client_ID", "width": 30, "height": 5}]},
         "summary": {"height": 5, "components": [
           {"type": "text", "text": "last {Client_ID}", "width": 40, "height": 5}]})",
       {"R1 1002.00", "R2 1003.00"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TReportDocument Document = Render(R"({
      "brondevalleReport": 1,
      "pipeline": "DBPipelineDeliveries",
      "page": {"width": 100, "height": 60, "margins": 5},
      "pageFooter": {"height": 5, "components": [
        {"type": "text", "text": "{Route_ID} {Client_ID}", "width": 40, "height": 5}]},
      )" + C.Bands + "}");
    std::vector<std::string> Footers;
    // The footer is the lowest text of a page and has one component, so in reading order it comes
    // last. back() needs a page with at least one text, which the footer itself provides.
    for (const TReportPage& Page : Document.Pages) Footers.push_back(PageTexts(Page).back());
    EXPECT_EQ(Footers, C.Footers) << ::testing::PrintToString(AllTexts(Document));
  }
  // The group footer and the summary of the last case read what they read before.
  const std::vector<std::string> Texts = AllTexts(Render(std::string(R"({
      "brondevalleReport": 1,
      "pipeline": "DBPipelineDeliveries",
      "groups": [{"breakOn": "Route_ID", "newPage": true, "footer": {"height": 5,
        "components": [{"type": "text", "text": "end {Route_ID}", "width": 40, "height": 5}]}}],
      "summary": {"height": 5, "components": [
        {"type": "text", "text": "last {Client_ID}", "width": 40, "height": 5}]},
      "pageFooter": {"height": 5, "components": [
        {"type": "text", "text": "{Client_ID}", "width": 40, "height": 5}]}})")));
  // There is no detail band, so the records show up through the bands around them alone. Page 1
  // holds the end of R1 and its footer; page 2 has the end of R2, then the summary, then its
  // footer.
  EXPECT_EQ(Texts, (std::vector<std::string>{"end R1", "1002.00", "end R2", "last 1003.00",
                                             "1003.00"}));
}

TEST_F(ReportLayerTest, TheLowestAndHighestDatePrintAsDatesInTheirFormat) {
  // In the fixture the three deliveries share one date. Moving the third makes the lowest and the
  // highest differ, so a mix-up of the two would show.
  Run("UPDATE Deliveries SET Deliv_Dt = '2026-12-17' WHERE Deliv_ID = 3");
  // A minimum or maximum keeps the type of its field: the dates take date formats, and the highest
  // stop, 2, takes the number format "0.0" and prints as 2.0. The records are gone through
  // although the template has no detail band.
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "summary": {"height": 5, "components": [
      {"type": "calc", "function": "min", "field": "Deliv_Dt", "format": "dd mmm yy",
       "width": 20, "height": 5},
      {"type": "calc", "function": "max", "field": "Deliv_Dt", "format": "yyyy-mm-dd",
       "x": 30, "width": 20, "height": 5},
      {"type": "calc", "function": "max", "field": "Stop", "format": "0.0", "x": 60,
       "width": 20, "height": 5}]}
  })");
  EXPECT_EQ(AllTexts(Document), (std::vector<std::string>{"15 Dec 26", "2026-12-17", "2.0"}));
}

TEST_F(ReportLayerTest, WithTheOddPageOptionEveryBreakOfTheFirstGroupStartsOnAnOddPage) {
  // A third route is needed because R2 falls on page 3, which is odd already. Not until R3, due on
  // page 4, does the option have to insert a page.
  Run("INSERT INTO Deliveries (Deliv_ID, Client_ID, Route_ID, Stop) VALUES (4, '1004.00', 'R3', "
      "1)");
  // Letter is 279.4 mm high, which leaves 254.4 after 20 of margins and 5 of footer. One detail of
  // 150 mm fits under the group header, but two need 300. The template does not ask for new pages
  // itself.
  const std::string Json = R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "page": {"paper": "Letter", "margins": 10},
    "pageFooter": {"height": 5, "components": [
      {"type": "system", "variable": "PageNofM", "width": 40, "height": 5}]},
    "groups": [{"breakOn": "Route_ID", "header": {"height": 5, "components": [
      {"type": "text", "text": "Route {Route_ID}", "width": 40, "height": 5}]}}],
    "detail": {"height": 150, "components": [
      {"type": "field", "field": "Client_ID", "width": 30, "height": 5}]}
  })";
  // R1 holds two deliveries of 150 mm: two pages; R2 and R3 one page each.
  TReportRun Plain;
  // The same template without the option gives the pages that the records need, with nothing
  // inserted.
  EXPECT_EQ(Render(Json, Plain).Pages.size(), 4u);
  TReportRun Duplex;
  Duplex.FirstGroupOnOddPage = true;
  const TReportDocument Document = Render(Json, Duplex);
  // R1 on pages 1-2, R2 on page 3, a blank page 4, R3 on page 5.
  ASSERT_EQ(Document.Pages.size(), 5u);
  EXPECT_EQ(PageTexts(Document.Pages[0]).front(), "Route R1");
  EXPECT_EQ(PageTexts(Document.Pages[2]).front(), "Route R2");
  // The inserted page carries no items, not even the page footer, but it does count: the page
  // after it prints "Page 5 of 5".
  EXPECT_TRUE(Document.Pages[3].Items.empty());
  EXPECT_EQ(PageTexts(Document.Pages[4]),
            (std::vector<std::string>{"Route R3", "1004.00", "Page 5 of 5"}));
}

TEST_F(ReportLayerTest, PageBandsNumbersAndTallMemosBreakingBetweenLines) {
  // At 2.2 mm the memo takes one letter per line, so 25 letters make 25 lines. The other
  // deliveries get a single letter, so that the page count depends on the first alone.
  Run("UPDATE Deliveries SET Diet_Descr = 'a b c d e f g h i j k l m n o p q r s t u v w x y' "
      "WHERE Deliv_ID = 1");
  Run("UPDATE Deliveries SET Diet_Descr = 'R' WHERE Deliv_ID <> 1");
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "page": {"width": 100, "height": 60, "margins": 5},
    "pageHeader": {"height": 5, "printOnFirstPage": false, "components": [
      {"type": "text", "text": "continued", "width": 40, "height": 5}]},
    "pageFooter": {"height": 5, "components": [
      {"type": "system", "variable": "PageNumber", "prefix": "p. ", "width": 20, "height": 5}]},
    "detail": {"height": 5, "components": [
      {"type": "memo", "field": "Diet_Descr", "width": 2.2, "height": 5},
      {"type": "field", "field": "Client_ID", "x": 20, "width": 30, "height": 5}]}
  })");
  // Delivery 1's memo is 25 lines of 4.23 mm: it breaks over the 45 mm of the first page's body
  // and the 40 mm of the next, under the header.
  ASSERT_EQ(Document.Pages.size(), 3u);
  // The 45 mm of page 1 have room for ten lines of 4.23 mm and the 40 mm of page 2 for nine. The
  // remaining six end on page 3, where the two short deliveries still fit.
  const std::vector<std::string> First = PageTexts(Document.Pages[0]);
  // The part of the memo on this page is one item, so its lines come back joined by slashes. It
  // sorts ahead of the client number in the same row because it starts further left. No header
  // precedes it, since printOnFirstPage is false.
  EXPECT_EQ(First.front().substr(0, 5), "a/b/c");
  EXPECT_EQ(First.back(), "p. 1");
  const std::vector<std::string> Last = PageTexts(Document.Pages[2]);
  EXPECT_EQ(Last.front(), "continued");
  EXPECT_EQ(Last.back(), "p. 3");
  EXPECT_NE(std::find(Last.begin(), Last.end(), "1003.00"), Last.end());
}

TEST_F(ReportLayerTest, AMemoOverABinaryFieldPrintsTheTextItHolds) {
  // The cast stores the text as binary data. The second row has no note at all, to show what a
  // null leaves on the page.
  Run("INSERT INTO Notes (Person_ID, Note) VALUES (7, CAST('Call before noon' AS BLOB))");
  Run("INSERT INTO Notes (Person_ID, Note) VALUES (8, NULL)");
  cairn::TCairnQuery Notes;
  Notes.SetSessionName(Module().CairnSession1.SessionName());
  Notes.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
  Notes.SetSQLText("select Person_ID, Note from Notes order by Person_ID");
  cairn::TDataSource NotesSource;
  NotesSource.SetDataSet(&Notes);
  TDBPipeline NotesPipeline{"DBPipelineNotes", NotesSource};
  TReportRun Options;
  // The fixture's lookup does not know this pipeline, so the test brings its own, which Render
  // leaves in place.
  Options.FindPipeline = [&](std::string_view Name) -> TReportPipeline* {
    return Name == "DBPipelineNotes" ? &NotesPipeline : nullptr;
  };
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineNotes",
    "detail": {"height": 5, "components": [
      {"type": "field", "field": "Person_ID", "width": 20, "height": 5},
      {"type": "memo", "field": "Note", "x": 20, "width": 80, "height": 5}]}
  })",
                                          Options);
  // The null note still yields a text item, an empty one, and the record is printed all the same.
  EXPECT_EQ(AllTexts(Document), (std::vector<std::string>{"7", "Call before noon", "8", ""}));
}

TEST_F(ReportLayerTest, LabelsSideBySideJitFieldsParametersAndPrintConditions) {
  // One callback serves both fields and tells them apart by the name it is given.
  Title.SetOnGetFieldValue([](const std::string& Field) {
    return Field == "ReportTitle" ? std::string("One or more of: Renal") : std::string("Lunch");
  });
  TReportRun Run;
  // The parameter is plain text, but the mm/dd/yyyy format in the template makes it print as
  // 12/15/2026, so it is read as a date.
  Run.Parameters["Start_Date"] = "2026-12-15";
  // Supplies {#ReportTitle}, which is separate from the field of the same name in JITPipeline1;
  // the title line prints both.
  Run.Title = [] { return std::string("Labels"); };
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "title": {"height": 5, "components": [
      {"type": "text", "text": "{JITPipeline1.ReportTitle} - {JITPipeline1.ReportLabel} {@Start_Date|mm/dd/yyyy} {#ReportTitle}",
       "width": 150, "height": 5}]},
    "columns": {"count": 3, "width": 60, "gap": 5},
    "detail": {"height": 20, "components": [
      {"type": "field", "field": "Client_ID", "width": 30, "height": 5},
      {"type": "text", "text": "special", "y": 5, "width": 30, "height": 5,
       "printWhen": {"field": "Diet_Descr", "notEquals": "Regular"}}]}
  })",
                                          Run);
  ASSERT_EQ(Document.Pages.size(), 1u);
  // Items are taken in drawing order, not sorted. The left edges are the 6.35 margin plus a step
  // of 60 + 5 for each column: 6.35, 71.35 and 136.35. "special" appears in the second label
  // alone, because delivery 2 is the one that is not on the regular diet.
  std::vector<std::pair<double, std::string>> Placed;
  for (const TReportItem& Item : Document.Pages[0].Items)
    Placed.emplace_back(Item.Left, Item.Lines.at(0));
  EXPECT_EQ(Placed, (std::vector<std::pair<double, std::string>>{
                        {6.35, "One or more of: Renal - Lunch 12/15/2026 Labels"},
                        {6.35, "1001.00"},
                        {71.35, "1002.00"},
                        {71.35, "special"},
                        {136.35, "1003.00"}}));
  // Items 1 and 4 are the first and third client numbers. Equal tops show that the labels run
  // across the page before they run down it.
  EXPECT_DOUBLE_EQ(Document.Pages[0].Items[1].Top, Document.Pages[0].Items[4].Top);
}

TEST_F(ReportLayerTest, CrosstabsCountOrSumByRowAndColumnWithTotals) {
  // The report has no pipeline of its own; the crosstab names the one it reads. No value field is
  // given, so it counts records.
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "summary": {"height": 0, "components": [
      {"type": "crosstab", "pipeline": "DBPipelineDeliveries", "rows": ["Route_ID"],
       "column": "Diet_Descr", "rowCaptions": ["Route"], "cellWidth": 20}]}
  })");
  // In reading order the heading comes first, then one row for each route. R2 has no renal
  // delivery and shows 0 instead of a gap. The right column adds up the rows, the bottom row the
  // columns, and both meet at 3.
  EXPECT_EQ(AllTexts(Document),
            (std::vector<std::string>{"Route", "Regular", "Renal", "Total", "R1", "1", "1", "2",
                                      "R2", "1", "0", "1", "Total", "2", "1", "3"}));
  // Every cell is a framed box whose text keeps a millimetre clear of the frame on either side.
  std::vector<const TReportItem*> Frames, Texts;
  // What is not a shape is taken for text. Equal numbers of the two then mean one frame for each
  // text, which the search below confirms by position.
  for (const TReportItem& Item : Document.Pages[0].Items)
    (Item.Kind == riShape ? Frames : Texts).push_back(&Item);
  ASSERT_EQ(Frames.size(), Texts.size());
  for (const TReportItem* Text : Texts) {
    SCOPED_TRACE(Text->Lines.at(0));
    // The frame is an item of its own, so the text must not carry a border as well.
    EXPECT_EQ(Text->Border, 0);
    // A frame belongs to a text when it begins at the same height and the text's left edge lies
    // within it. With no match the iterator is the end, so the assertion comes before it is
    // dereferenced.
    const auto Frame = std::find_if(Frames.begin(), Frames.end(), [&](const TReportItem* F) {
      return F->Left < Text->Left && Text->Left < F->Left + F->Width &&
             std::abs(F->Top - Text->Top) < 1e-6;
    });
    ASSERT_NE(Frame, Frames.end());
    EXPECT_GT((*Frame)->PenWidth, 0);
    EXPECT_NEAR(Text->Left - (*Frame)->Left, 1.0, 1e-6);
    EXPECT_NEAR((*Frame)->Left + (*Frame)->Width - (Text->Left + Text->Width), 1.0, 1e-6);
  }
}

TEST_F(ReportLayerTest, ACrosstabBelowAGrownMemoMovesDownWhileOneBesideAComponentStaysBeside) {
  Title.SetOnGetFieldValue([](const std::string&) { return std::string("one two three four"); });
  // The first crosstab stands at the height of "Counts" but further right. The second is placed at
  // y 7, exactly where the memo would end with its declared height of 1 (6 + 1). The memo grows to
  // four lines, so the second has to give way.
  const TReportDocument Document = Render(R"({
    "brondevalleReport": 1,
    "title": {"height": 12, "components": [
      {"type": "text", "text": "Counts", "width": 20, "height": 5},
      {"type": "crosstab", "pipeline": "DBPipelineDeliveries", "rows": ["Route_ID"],
       "column": "Diet_Descr", "x": 30, "y": 0, "height": 1, "cellWidth": 20},
      {"type": "memo", "field": "JITPipeline1.ReportTitle", "y": 6, "width": 12, "height": 1},
      {"type": "crosstab", "pipeline": "DBPipelineDeliveries", "rows": ["Route_ID"],
       "column": "Diet_Descr", "y": 7, "height": 1, "cellWidth": 20}]}
  })");
  ASSERT_EQ(Document.Pages.size(), 1u);
  // The first crosstab's heading stands level with the caption beside it; the second begins
  // below the four lines of the memo above it.
  std::vector<double> Headings;
  // The value -1 marks a text that was not found, so a missing memo fails the check on MemoBottom
  // instead of passing as height 0.
  double Caption = -1, MemoBottom = -1;
  for (const TReportItem& Item : Document.Pages[0].Items) {
    // Frames carry no text, and an item without lines has no first line to compare, so both are
    // passed over before Lines[0] is read.
    if (Item.Kind != riText || Item.Lines.empty()) continue;
    if (Item.Lines[0] == "Counts") Caption = Item.Top;
    if (Item.Lines[0] == "one") MemoBottom = Item.Top + Item.Height;
    if (Item.Lines[0] == "Regular") Headings.push_back(Item.Top);
  }
  ASSERT_EQ(Headings.size(), 2u) << ::testing::PrintToString(AllTexts(Document));
  ASSERT_GT(MemoBottom, 0);
  // The memo further down has grown, but that must not push a crosstab that stands beside other
  // components and not below it.
  EXPECT_DOUBLE_EQ(Headings[0], Caption);
  const double Below = Headings[1];
  EXPECT_GE(Below, MemoBottom - 1e-6);
}

TEST_F(ReportLayerTest, BarCodesDrawTheirBarsAndRefuseDataTheirSymbologyCannotHold) {
  const std::string Json = R"({
    "brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 15, "components": [
      {"type": "barcode", "name": "ClientBarcode", "symbology": "SYMBOLOGY", "field": "Client_ID",
       "x": 0, "y": 0, "width": 50, "height": 15}]}
  })";
  // SYMBOLOGY is a placeholder of nine characters that is exchanged for the name under test, so
  // both symbologies share the rest of the template.
  std::string Code128 = Json;
  Code128.replace(Code128.find("SYMBOLOGY"), 9, "Code128");
  const TReportDocument Document = Render(Code128);
  ASSERT_EQ(Document.Pages.size(), 1u);
  const TReportItem& Bars = Document.Pages[0].Items.at(0);
  EXPECT_EQ(Bars.Kind, riBars);
  EXPECT_GT(Bars.Bars.size(), 10u);
  // The bars have to stay within the component's width of 50 mm; the small allowance is for
  // rounding.
  for (const TReportBar& Bar : Bars.Bars) EXPECT_LE(Bar.Left + Bar.Width, 50 + 1e-6);
  // The value in readable form is an item of its own, right after the bars.
  EXPECT_EQ(Document.Pages[0].Items.at(1).Lines, std::vector<std::string>{"1001.00"});
  std::string Ean = Json;
  Ean.replace(Ean.find("SYMBOLOGY"), 9, "EAN13");
  try {
    Render(Ean);
    FAIL() << "EAN-13 took a dot";
  } catch (const cairn::Exception& E) {
    // Just the beginning is compared. It has to name the component, the value and the symbology;
    // the reason after the colon is left open.
    EXPECT_TRUE(std::string(E.what()).starts_with(
        "The bar code ClientBarcode cannot show \"1001.00\" as EAN13: "))
        << E.what();
  }
}

TEST_F(ReportLayerTest, DataCannotPassForThePageNumbers) {
  // The literal is split because a hexadecimal escape takes in all the hex digits that follow:
  // "\x01b" would be the one character 1B instead of 01 and the letter b.
  Run("UPDATE Deliveries SET Diet_Descr = 'a\x01"
      "b\x02"
      "c' WHERE Deliv_ID = 1");
  const TReportDocument Document = Render(R"({"brondevalleReport": 1,
    "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 5, "components": [
      {"type": "text", "text": "{Diet_Descr} {#PageNofM}", "width": 80, "height": 5}]}})");
  // The control characters 01 and 02 in the data come out as spaces, while the page number in the
  // same text is still filled in.
  EXPECT_EQ(AllTexts(Document).front(), "a b c Page 1 of 1");
}

TEST_F(ReportLayerTest, TheCurrentRecordRangeGivesOneRecordOrNone) {
  // The test opens the query and moves it itself. By route and stop the second record is 1002.00,
  // the one that the range has to print.
  Master.Open();
  Master.Next();
  MasterPipeline.SetCurrentRecordOnly();
  // The query has to stay open after the report, or its position could not be checked below.
  MasterPipeline.SetCloseDataSource(false);
  const std::string Json = R"({"brondevalleReport": 1, "pipeline": "DBPipelineDeliveries",
    "detail": {"height": 5, "components": [{"type": "field", "field": "Client_ID",
      "width": 30, "height": 5}]}})";
  EXPECT_EQ(AllTexts(Render(Json)), std::vector<std::string>{"1002.00"});
  EXPECT_EQ(Master.FieldByName("Client_ID")->AsString(), "1002.00") << "left where it was";
  // The rows are deleted and the query closed, so the next report opens it again and finds no
  // current record. It prints nothing and raises no error.
  Run("DELETE FROM Deliveries");
  Master.Close();
  EXPECT_TRUE(AllTexts(Render(Json)).empty());
}

// ---- Reading templates

struct TBadTemplate {
  // Shown when a case fails, to tell it from the others.
  const char* Name;
  std::string Text;
  // The complete message, not a part of it, so a change of wording in the reader has to be
  // repeated here.
  std::string Message;
};

TEST(ReportTemplate, RefusesMalformedForeignAndUnknownTemplatesNamingThePlace) {
  const std::string F = "/data/Bad.rtm";
  // In the syntax case, column 12 is the closing quote of "x", the end of the literal that was not
  // expected. The two foreign forms must be recognised before the JSON is parsed, or they would be
  // reported as syntax errors. A4 is 210 mm wide, so margins of 110 on both sides exceed it. The
  // last case has 100 levels, well above the limit of 64.
  const std::vector<TBadTemplate> Cases = {
      {"syntax", "{\n  \"brondevalleReport\": 1,\n  \"name\" \"x\"\n}",
       "The report template " + F +
           " is malformed at line 3, column 12: syntax error while "
           "parsing object separator - unexpected string literal; expected ':'"},
      {"binary stream", std::string("TPF0\x0bTppReport", 14),
       "The report template " + F +
           " was made by another report engine; this program reads "
           "only the templates of its own report layer."},
      {"text form", "object ppReport1: TppReport\n  AutoStop = False\nend\n",
       "The report template " + F +
           " was made by another report engine; this program reads "
           "only the templates of its own report layer."},
      {"not ours", R"({"bands": []})",
       "The report template " + F +
           " is not a report template of this program (it has no "
           "\"brondevalleReport\" key)."},
      {"newer", R"({"brondevalleReport": 7})",
       "The report template " + F + " is of format version 7, newer than this program reads (1)."},
      {"misspelt key", R"({"brondevalleReport": 1, "detail": {"heigth": 5}})",
       "The report template " + F + " is malformed at /detail: unknown key \"heigth\"."},
      {"component type",
       R"({"brondevalleReport": 1, "detail": {"components": [{"type": "dial"}]}})",
       "The report template " + F +
           " is malformed at /detail/components/0/type: unknown "
           "component type \"dial\"."},
      {"reference", R"({"brondevalleReport": 1, "title": {"components": [
         {"type": "text", "text": "Route {Route_ID", "width": 5, "height": 5}]}})",
       "The report template " + F +
           " is malformed at /title/components/0/text: a \"{\" without "
           "its \"}\" (write \"{{\" for the brace itself)."},
      {"system variable", R"({"brondevalleReport": 1, "title": {"components": [
         {"type": "system", "variable": "Weather", "width": 5, "height": 5}]}})",
       "The report template " + F +
           " is malformed at /title/components/0/variable: unknown "
           "system variable \"Weather\"."},
      {"size", R"({"brondevalleReport": 1, "title": {"components": [
         {"type": "text", "text": "x"}]}})",
       "The report template " + F +
           " is malformed at /title/components/0: the component needs "
           "a width and a height."},
      {"symbology", R"({"brondevalleReport": 1, "title": {"components": [
         {"type": "barcode", "symbology": "Morse", "text": "1", "width": 5, "height": 5}]}})",
       "The report template " + F +
           " is malformed at /title/components/0/symbology: unknown "
           "symbology \"Morse\"."},
      {"margins", R"({"brondevalleReport": 1, "page": {"paper": "A4", "margins": 110}})",
       "The report template " + F + " is malformed at /page: the margins leave no room to print."},
      {"nesting", std::string(100, '[') + std::string(100, ']'),
       "The report template " + F + " nests deeper than 64 levels; it is not a report template."},
  };
  for (const TBadTemplate& Case : Cases) {
    // A case that is read without complaint is noted by name and the loop goes on, so one run
    // shows all the cases that fail.
    try {
      ParseReportTemplate(Case.Text, F);
      ADD_FAILURE() << Case.Name << ": read";
    } catch (const EReportTemplateError& E) {
      EXPECT_EQ(std::string(E.what()), Case.Message) << Case.Name;
    }
  }
}

TEST(ReportTemplate, ReadsPagesFontsAndReferences) {
  // The font is put together from three levels: Arial from the template, bold from the band, and
  // size 12 from the component, which overrides the 9 at the top. Landscape turns the A4 sheet, so
  // 297 is the width. Just the left margin is given, and the top keeps 6.35.
  const TReportTemplate T = ParseReportTemplate(R"({
    // Templates may carry comments.
    "brondevalleReport": 1, "documentName": "Run Sheets",
    "page": {"paper": "A4", "orientation": "landscape", "margins": {"left": 12}},
    "font": {"name": "Arial", "size": 9},
    "detail": {"height": 5, "font": {"bold": true}, "components": [
      {"type": "text", "text": "{{x}} {Route_ID} {DBPipelineClients.Last_Name|!} {@Start_Date} {#PageNofM}",
       "width": 50, "height": 5, "font": {"size": 12}}]}
  })",
                                                "/data/Good.rtm");
  // Page is optional in a template, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(T.Page);
  EXPECT_EQ(T.Page->PaperName, "A4");
  EXPECT_DOUBLE_EQ(T.Page->PageWidth(), 297);
  EXPECT_DOUBLE_EQ(T.Page->MarginLeft, 12);
  EXPECT_DOUBLE_EQ(T.Page->MarginTop, 6.35);
  EXPECT_EQ(T.DocumentName, "Run Sheets");
  const TReportComponent& C = T.Main.Detail->Components.at(0);
  EXPECT_EQ(C.Font.Name, "Arial");
  EXPECT_TRUE(C.Font.Bold);
  EXPECT_DOUBLE_EQ(C.Font.Size, 12);
  // Literals and references alternate: "{x} " is part 0, the four references are parts 1, 3, 5 and
  // 7, and the single spaces between them are 2, 4 and 6. The doubled braces become plain ones and
  // start no reference.
  ASSERT_EQ(C.Text.size(), 8u);
  EXPECT_EQ(C.Text[0].Literal, "{x} ");
  EXPECT_EQ(C.Text[1].Ref.Name, "Route_ID");
  EXPECT_EQ(C.Text[3].Ref.Pipeline, "DBPipelineClients");
  EXPECT_EQ(C.Text[3].Ref.Format, "!");
  EXPECT_EQ(C.Text[5].Ref.Kind, rkParameter);
  EXPECT_EQ(C.Text[7].Ref.Kind, rkSystem);
  // Counts the pipelines that the template names. Route_ID has no prefix and adds none, and
  // neither do the parameter and the system variable.
  EXPECT_EQ(TemplatePipelines(T), std::vector<std::string>{"DBPipelineClients"});
}

TEST(ReportTemplate, AMissingOrHugeFileIsRefusedNamingIt) {
  QTemporaryDir Folder;
  const std::string Missing = Folder.filePath("None.rtm").toStdString();
  try {
    LoadReportTemplate(Missing);
    FAIL();
  } catch (const EReportTemplateError& E) {
    EXPECT_EQ(std::string(E.what()), "The report template " + Missing + " cannot be read.");
  }
  const std::string Huge = Folder.filePath("Huge.rtm").toStdString();
  {
    std::ofstream Out(Huge, std::ios::binary);
    // Moving to the limit and writing one byte there makes the file one byte larger than allowed,
    // without writing out what comes before. The enclosing block closes the stream, so the size is
    // final when the template is loaded.
    Out.seekp(std::streamoff(MaximumTemplateSize));
    Out.put('x');
  }
  EXPECT_THROW(LoadReportTemplate(Huge), EReportTemplateError);
}

TEST(ReportTemplate, ANewDataDirectoryReceivesTheShippedTemplatesAndKeepsItsOwn) {
  QTemporaryDir Folder;
  const std::string Directory = Folder.path().toStdString();
  {
    // A file of the same name as a shipped template, with text that is no template at all, so that
    // overwriting it would be noticed.
    std::ofstream Own(Directory + "/DietsInUse.rtm");
    Own << "the agency's own";
  }
  const std::vector<std::string> Copied = InstallReportTemplates(Directory);
  // The returned list names what was copied, so a file that was kept must not appear in it.
  EXPECT_EQ(std::find(Copied.begin(), Copied.end(), "DietsInUse.rtm"), Copied.end());
  std::ifstream Kept(Directory + "/DietsInUse.rtm");
  std::string Text;
  std::getline(Kept, Text);
  EXPECT_EQ(Text, "the agency's own");
  // With the agency's file gone, the next call has to put the shipped template in its place and
  // list it as copied.
  QFile::remove(QString::fromStdString(Directory + "/DietsInUse.rtm"));
  const std::vector<std::string> All = InstallReportTemplates(Directory);
  EXPECT_NE(std::find(All.begin(), All.end(), "DietsInUse.rtm"), All.end());
  // Every template the program ships reads.
  for (const std::string& Name : All) {
    if (Name.ends_with(".rtm")) {
      EXPECT_NO_THROW(LoadReportTemplate(Directory + "/" + Name)) << Name;
    }
  }
}

}  // namespace
}  // namespace bv::testing
