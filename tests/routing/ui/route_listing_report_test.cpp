// The stop-ordering window's "Print Listing" from the template the program ships, through the
// destination dialog, to PDF through the report layer, read back as text.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/report_printer.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_order_routes.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

// Prints route R1 twice from the stop-ordering window and then a third time with the template file
// gone. The fixture supplies one route with three clients, and a temporary folder for the PDF. The
// test's own printer callback notes which device the destination dialog chose, then sends the job
// to a PDF file whatever that device was. This way the dialog's choice and the printed text are
// checked separately, without a real printer or preview.
class RouteListing : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North side')");
    // The three possible orders all differ, so a wrong sort shows in the text: entered Ada, Bob,
    // Cy; by stop (10, 20, 30) Bob, Ada, Cy; by last name Cy, Bob, Ada.
    const char* const Clients[] = {"1, 'C1001', 'Ada', 'Zeta', 20, '12 Elm St', 'Maple Ave'",
                                   "2, 'C1002', 'Bob', 'Young', 10, '40 Oak Rd', ''",
                                   "3, 'C1003', 'Cy', 'Able', 30, '7 Pine Ct', 'Birch St'"};
    for (const char* Client : Clients)
      Run(std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, "
                      "DEF_STOP, ADDRESS1, CROSS_STREET, CITY, STATUS, DEF_RTE) values (") +
          Client + ", 'Salem', 'A', 'R1')");
  }
  QTemporaryDir Folder;
  // Built from Folder, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string PdfFile = Folder.path().toStdString() + "/route.pdf";
};

TEST_F(RouteListing, TheRoutesRowsInTheGridsOrderOnTheChosenDevice) {
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  TFormOrderRoutes Form(Module());
  // Starts as a device that neither check expects, so a print that never reaches the callback
  // fails.
  TReportDevice Device = rdPDF;
  Form.ReportPort().SetPrinter([this, &Device](TReportPort& Report) {
    Device = Report.Device;
    Report.Device = rdPDF;
    Report.PDFFileName = PdfFile;
    TReportPrinter Printer(&Module().ReportPipelines());
    Printer.OnProgress = [](const TReportProgress&) { return true; };
    Printer.Print(Report);
  });
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  // Moves off the first row, so the later check can tell that printing left the grid's position
  // alone.
  Form.wwDBGridRoute()->SetCurrentRow(2);
  int Choice = 1;
  // Choice is captured by reference: changing it to 0 further down makes the same callback pick
  // the other device.
  Form.OnDialogShown = [&Choice](QDialog& D) {
    auto& Destination = dynamic_cast<TFormReportDestination&>(D);
    Destination.SetItemIndex(Choice);
    Destination.accept();
  };
  Form.Action("ActionPrintReport")->trigger();
  EXPECT_EQ(Device, rdPrinter);
  testing::ExpectMatchesReference(testing::PdfText(PdfFile), "routing/ui", "route_listing.txt");
  EXPECT_EQ(Form.wwDBGridRoute()->CurrentRow(), 2);
  Choice = 0;
  Form.Action("ActionPrintReport")->trigger();
  EXPECT_EQ(Device, rdScreen);

  // Without its template the listing says which file it looked for.
  const std::string Template = DataDirectoryFile(Module(), "RouteList.rtm");
  std::filesystem::remove(Template);
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Template);
  Form.Action("ActionPrintReport")->trigger();
}

}  // namespace
}  // namespace bv
