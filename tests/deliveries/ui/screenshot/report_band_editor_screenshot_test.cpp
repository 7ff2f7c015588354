// The report designer's design page on a real (virtual) X display: a report with every kind of
// band and the components staff place, one of them selected. The pictures stay in the build
// tree; run with QT_SCALE_FACTOR=1.5 for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/report_port.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "deliveries/ui/report_band_editor.h"
#include "deliveries/ui/report_design_page.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Stores a report template in the database, opens the report designer on it and photographs the
// design page twice, first with a component selected and then with a band selected. The template
// is JSON that goes into an rbItem row below a folder; the designer reads it through the module,
// and its editor turns it into bands. The clicks find their targets by band and component index,
// so the order of bands and components in this text decides what gets selected. Adding or moving
// one means changing the indexes and the band count in the test.
constexpr const char* Designed = R"({"brondevalleReport": 1, "pipeline": "ppDBPipelineNotes",
 "title": {"height": 14, "components": [
   {"type": "text", "text": "Meals by route", "x": 0, "y": 1, "width": 90, "height": 9,
    "font": {"size": 16, "bold": true}},
   {"type": "system", "variable": "PrintDate", "x": 150, "y": 2, "width": 50, "height": 5,
    "align": "right"},
   {"type": "line", "x": 0, "y": 12, "width": 203, "height": 0, "weight": 1}]},
 "pageHeader": {"height": 7, "components": [
   {"type": "text", "text": "Client", "x": 0, "y": 1, "width": 40, "height": 5,
    "font": {"bold": true}},
   {"type": "text", "text": "Note", "x": 45, "y": 1, "width": 40, "height": 5,
    "font": {"bold": true}}]},
 "groups": [{"breakOn": "Person_ID", "header": {"height": 8, "components": [
   {"type": "shape", "shape": "roundRect", "x": 0, "y": 0.5, "width": 203, "height": 7,
    "fill": "#EEF2F8", "weight": 0.5},
   {"type": "field", "field": "ppDBPipelineNotes.Person_ID", "x": 2, "y": 1.5, "width": 40,
    "height": 5}]},
   "footer": {"height": 7, "components": [
   {"type": "calc", "function": "count", "x": 2, "y": 1, "width": 25, "height": 5}]}}],
 "detail": {"height": 12, "components": [
   {"type": "field", "field": "ppDBPipelineNotes.Person_ID", "x": 0, "y": 1, "width": 40,
    "height": 5},
   {"type": "memo", "field": "ppDBPipelineNotes.Note", "x": 45, "y": 1, "width": 100,
    "height": 10, "border": 0.5},
   {"type": "barcode", "symbology": "Code128", "text": "12345", "x": 155, "y": 1,
    "width": 45, "height": 10}]},
 "summary": {"height": 8, "components": [
   {"type": "calc", "function": "count", "x": 0, "y": 1, "width": 30, "height": 5}]},
 "pageFooter": {"height": 7, "components": [
   {"type": "system", "variable": "PageNofM", "x": 150, "y": 1, "width": 50, "height": 5,
    "align": "right"}]}})";

class ReportBandEditorScreenshot : public testing::TDeliveriesTest {};

TEST_F(ReportBandEditorScreenshot, TheDesignPage) {
  Run("insert into rbFolder (Name, ParentId) values ('Kitchen', 0)");
  // Parsing and dumping puts the template on one compact line and throws at once if the JSON is
  // malformed. The result sits inside a quoted SQL literal, so the template must not contain an
  // apostrophe. The item names folder 1, which has to be the id Kitchen received.
  Run(std::string("insert into rbItem (FolderId, Name, ItemType, Template) values (1, 'Meals "
                  "by route', 1, cast('") +
      nlohmann::json::parse(Designed).dump() + "' as blob))");
  // Declared before the designer that is given it, so it is destroyed after it.
  TReportPort Port;
  TmyEndUserSolution Designer(Module(), Port);
  Designer.resize(1280, 800);
  Designer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Designer));
  TReportBandEditor* Editor = Designer.DesignPage()->Editor();
  // Title, page header, group header, detail, group footer, summary and page footer make seven.
  // Detail is index 3, and its memo is component 1, after the field at 0.
  ASSERT_EQ(Editor->Layout().Bands().size(), 7u);
  // The memo of the detail band chosen, as a click does.
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->ComponentCentre({3, 1}));
  ASSERT_EQ(Editor->Selection().size(), 1u);
  QTest::qWait(50);
  // Being set is what counts here, whatever the value.
  const QString Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150" : "";
  testing::ExpectScreenshotSaved(Designer.grab().toImage(), "report_band_editor" + Scale + ".png");
  // A band chosen by its name strip: the panel shows the band.
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->StripCentre(3));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Designer.grab().toImage(),
                                 "report_band_editor_band" + Scale + ".png");
  Designer.reject();
}

}  // namespace
}  // namespace bv
