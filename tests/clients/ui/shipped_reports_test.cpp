// The main window's report of clients by selected diet as staff print it: the criteria dialog,
// the report's query, the template the program ships and the report layer's preview, whose
// pages are read back as text.

#include <gtest/gtest.h>

#include <QAction>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/report_painter.h"
#include "app/ui/report_printer.h"
#include "clients/main_window_rules.h"
#include "clients/ui/frame_health.h"
#include "deliveries/ui/form_diet_report_criteria.h"
#include "tests/app/client_rules_test.h"
#include "tests/support/report_text.h"

namespace bv::testing {
namespace {

// One test drives the whole chain: the frame's action opens the criteria dialog, the port passes
// the report to the layer, and the layer hands its preview to a callback that writes the PDF.
class ShippedReports : public TClientRulesTest {};

TEST_F(ShippedReports, ClientsBySelectedDietPrintThroughTheShippedTemplateToThePreview) {
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Renal', 'RN')");
  // DIET_RESTR holds 1, 3, 2 and 1. Client 10 carries Low Salt's value but has status 'S', so the
  // status condition is exercised as well as the diet.
  for (const char* Row : {"(7, '1007.00', 'Ann', 'Lee', 'A', 1, true, true, 'R1')",
                          "(8, '1008.00', 'Bob', 'Marsh', 'A', 3, false, true, 'R2')",
                          "(9, '1009.00', 'Cy', 'North', 'A', 2, true, false, 'R1')",
                          "(10, '1010.00', 'Di', 'Oak', 'S', 1, true, false, 'R3')"})
    Run(std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
                    "DIET_RESTR, MONDAY, FRIDAY, DEF_RTE) values ") +
        Row);
  ASSERT_FALSE(InstallReportTemplates(DataDirectoryPath(Module())).empty());
  TReportPort Port;
  TReportPrinter Layer(Module());
  Layer.ProgressDelay = 60000;
  std::string Pdf = Root.path().toStdString() + "/diets.pdf";
  int Previewed = 0;
  // The callback stands in for the preview window and captures local variables by reference, so it
  // may run only while this test's scope lives.
  Layer.ShowPreview = [&](TFormReportPreview& Preview) {
    ++Previewed;
    EXPECT_EQ(Preview.windowTitle(), "Clients by Selected Diet");
    WriteReportPdf(Preview.Document(), Pdf);
  };
  Port.SetPrinter([&](TReportPort& Report) { Layer.Print(Report); });
  TFrameHealth Frame(Module(), Port);
  // Active clients with Low Salt or Renal.
  Frame.RunDialog = [&](QDialog& Dialog) {
    // A cast to a reference throws std::bad_cast if the action opens some other dialog, so a wrong
    // dialog can't be accepted unnoticed.
    auto& Criteria = dynamic_cast<TFormDietReportCriteria&>(Dialog);
    Criteria.ClickCheck(0);
    Criteria.ClickCheck(1);
    return int(QDialog::Accepted);
  };
  Frame.Action("ActionClientsBySelectedDiet")->trigger();
  // Fatal on purpose of order: without exactly one preview there is no PDF worth reading in the
  // next lines.
  ASSERT_EQ(Previewed, 1);
  EXPECT_EQ(PdfPageCount(Pdf), 1);
  ExpectMatchesReference(PdfText(Pdf), "clients/ui", "clients_by_selected_diet.txt");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv::testing
