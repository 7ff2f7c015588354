// The report preview with a rendered report on a real (virtual) X display. The picture stays
// in the build tree; run with QT_SCALE_FACTOR=1.5 for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>

#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/ui/report_printer.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ReportPreviewScreenshot : public testing::TAppTest {};

TEST_F(ReportPreviewScreenshot, ALabelSheetInThePreview) {
  // The pipeline's name is the one the template refers to under "pipeline", and its fields are
  // those the template's components read.
  TJITPipeline Clients("Clients", {{"Name", 30}, {"Code", 10}, {"Route", 10}});
  Clients.SetRecordCount(30);
  // Values are worked out from the current index, with no table behind them. Integer division puts
  // indexes 0 to 11 on R1, 12 to 23 on R2 and 24 to 29 on R3; index 0 gives "Client 1" with code
  // "1001.00".
  Clients.SetOnGetFieldValue([&](const std::string& Field) {
    if (Field == "Route") return "Route R" + std::to_string(Clients.Index() / 12 + 1);
    return Field == "Name" ? "Client " + std::to_string(Clients.Index() + 1)
                           : std::to_string(1001 + Clients.Index()) + ".00";
  });
  const std::string Template = Root.path().toStdString() + "/Labels.rtm";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before LoadFromFile reads it.
  std::ofstream(Template) << R"({"brondevalleReport": 1, "documentName": "Client Labels",
    "pipeline": "Clients",
    "pageHeader": {"height": 12, "components": [
      {"type": "text", "text": "Client Labels", "width": 100, "height": 8,
       "font": {"size": 16, "bold": true}},
      {"type": "line", "y": 11, "width": 203.2, "height": 0, "weight": 1}]},
    "groups": [{"breakOn": "Route", "header": {"height": 8, "components": [
      {"type": "field", "field": "Route", "width": 60, "height": 7, "font": {"bold": true}}]}}],
    "columns": {"count": 3, "gap": 3},
    "detail": {"height": 25.4, "components": [
      {"type": "field", "field": "Name", "x": 2, "y": 2, "width": 60, "height": 5,
       "font": {"bold": true}},
      {"type": "barcode", "field": "Code", "x": 2, "y": 8, "width": 40, "height": 12,
       "font": {"size": 7}}]},
    "pageFooter": {"height": 6, "components": [
      {"type": "system", "variable": "PageNofM", "x": 143.2, "width": 60, "height": 5,
       "align": "right"}]}})";
  TReportPort Port;
  ASSERT_TRUE(Port.LoadFromFile(Template));
  Port.Pipelines = {&Clients};
  Port.AllowEmail = true;
  TReportPrinter Printer;
  Printer.OnProgress = [](const TReportProgress&) { return true; };
  // The preview is reached through this callback, so the checks are made inside it, while Print
  // runs below. A failed ASSERT leaves only the lambda, not the whole test.
  Printer.ShowPreview = [](TFormReportPreview& Preview) {
    Preview.resize(1000, 800);
    Preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Preview));
    QTest::qWait(100);
    // Thirty labels, three across, make 10 rows, one more than the nine of a page.
    EXPECT_EQ(Preview.PageCount(), 2) << "nine rows of three labels a page";
    EXPECT_EQ(Preview.Outline()->topLevelItemCount(), 5) << "three routes and two pages";
    // With 30 clients this text matches a single label, the one at index 22.
    Preview.FindEdit()->setText("Client 23");
    EXPECT_TRUE(Preview.FindNext());
    QTest::qWait(50);
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    // An unset scale or exactly "1" gives the plain file name; other values give the one ending in
    // 150, so a scaled run does not overwrite the normal picture.
    testing::ExpectScreenshotSaved(Preview.grab().toImage(), Scale && std::string(Scale) != "1"
                                                                 ? "report_preview_150.png"
                                                                 : "report_preview.png");
    Preview.close();
  };
  Printer.Print(Port);
}

}  // namespace
}  // namespace bv
