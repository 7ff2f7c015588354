// The receivables wizard opened from the billing main window: its pages, the option rules as
// the user types, and the runs handed to the main window's report holder.
#include "billing/ui/form_ar_reports.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/db_date_edit.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_ar_system.h"
#include "clients/main_window_rules.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// Fixture for driving the wizard by key and mouse from an open billing window. SetUp stores one
// customer with one open invoice, then attaches a recorder to the window's report holder, so a run
// ends up in Recorder.Printed where its template, parameters and rows can be checked.
class ReportsWizard : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    InstallReportTemplates(DataDirectoryPath(Module()) + "/");
    // PrintStatement is set because the statement and label runs select customers marked for them.
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID, PrintStatement) "
        "values (10000, '1001', 'Zoe Brown', 1, True)");
    // The date is counted back from Today(), so the invoice stays 45 days old whenever the test
    // runs, past the 30 days used below. GLYear 2007 is the year the history test types as "07".
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, Owing, "
        "GLYear) values (10001, 10000, '10001', '" +
        FormatDateTime("yyyy-mm-dd", Today() - 45) + "', 20, 20, 2007)");
    // The window frees itself after closing, so Main is a QPointer that turns null instead of
    // dangling.
    Main = new TFormARSystem(Module());
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
    // The holder belongs to the window, so the recorder can be attached no earlier than this.
    Recorder.Attach(Main->ReportTemplateHolder());
  }
  // Opens the wizard through the main window's action and finds it by object name among that
  // window's children. The reference is good only as long as the wizard lives.
  TfrmARReports& Open() {
    Main->Action("ActionPrintStatements")->trigger();
    auto* Wizard = Main->findChild<TfrmARReports*>("frmARReports");
    EXPECT_NE(Wizard, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Wizard));
    return *Wizard;
  }
  // Replaces the whole text and leaves with Tab, because leaving the field is what checks and
  // reformats it: "1500" turns into "1,500.00".
  static void Type(QLineEdit* Edit, const QString& Text) {
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  }
  QPointer<TFormARSystem> Main;
  TRecordingPrinter Recorder;
};

TEST_F(ReportsWizard, ThePagesFollowTheChosenReport) {
  TfrmARReports& Wizard = Open();
  EXPECT_EQ(Wizard.windowTitle(), "AR Reports");
  ASSERT_EQ(Wizard.ListReports()->count(), 4);
  EXPECT_EQ(Wizard.ListReports()->currentItem()->text(), "Aged Trial Balance");
  EXPECT_FALSE(Wizard.btnBack()->isEnabled());
  EXPECT_EQ(Wizard.btnNext()->text(), "&Next >");
  EXPECT_EQ(Wizard.GetAsOfDate1(), Today());
  EXPECT_EQ(Wizard.GetGLYear(), 2026);
  // 0 stands for no customer chosen.
  EXPECT_EQ(Wizard.GetCustomerID(), 0);
  struct TCase {
    int Row;
    const char* Title;
    const char* Next;
    bool Year;
  };
  // The same wizard goes through the cases in turn, so fields hidden for the history have to come
  // back for the reports after it.
  for (const TCase& C : {TCase{1, "AR History", "&Preview", true},
                         {3, "AR Labels", "&Print", false},
                         {0, "Aged Trial Balance", "&Preview", false}}) {
    Wizard.ListReports()->setCurrentRow(C.Row);
    QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
    EXPECT_TRUE(Wizard.OnOptions());
    EXPECT_EQ(Wizard.LabelTitle()->text(), C.Title);
    EXPECT_EQ(Wizard.btnNext()->text(), C.Next);
    EXPECT_TRUE(Wizard.btnBack()->isEnabled());
    // isVisible() is true only while the parents are shown as well, so these checks have to run
    // with the options page open.
    EXPECT_EQ(Wizard.EditYear()->isVisible(), C.Year);
    EXPECT_EQ(Wizard.EditMinOwing()->isVisible(), !C.Year);
    EXPECT_EQ(Wizard.EditAsOf()->isVisible(), !C.Year);
    QTest::mouseClick(Wizard.btnBack(), Qt::LeftButton);
    EXPECT_FALSE(Wizard.OnOptions());
    EXPECT_EQ(Wizard.btnNext()->text(), "&Next >");
  }
}

// One wizard makes three runs here, and Printed[0], [1] and [2] are the aged balance, the history
// and the statements in that order.
TEST_F(ReportsWizard, RefusedValuesKeepTheFocusAndTheRunHandsOverTheSelection) {
  TfrmARReports& Wizard = Open();
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  // The message is announced before the typing, since the refusal comes up while Type is still
  // running. 100001 is just over the limit.
  Prompt.Expect(pkError, "Min Owing must be between 0 and 100,000.00");
  Type(Wizard.EditMinOwing(), "100001");
  // Tab was pressed, yet a refused value brings the focus back to its field.
  EXPECT_EQ(QApplication::focusWidget(), Wizard.EditMinOwing());
  Type(Wizard.EditMinOwing(), "1500");
  EXPECT_EQ(Wizard.EditMinOwing()->text(), "1,500.00");
  EXPECT_DOUBLE_EQ(Wizard.GetMinOwing(), 1500);
  Prompt.Expect(pkError, "Min Days Old must be between 0 and 100");
  Type(Wizard.EditMinDays(), "101");
  Type(Wizard.EditMinDays(), "30");
  ChooseByKey(*Wizard.ComboCustomer(), "10000");
  // A refused value being edited stops the run.
  Wizard.EditMinDays()->setFocus(Qt::OtherFocusReason);
  // setText leaves the focus in the field, so 500 has not been checked when Next is clicked and
  // the click itself has to bring up the refusal.
  Wizard.EditMinDays()->setText("500");
  Prompt.Expect(pkError, "Min Days Old must be between 0 and 100");
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  EXPECT_TRUE(Recorder.Printed.empty());
  Type(Wizard.EditMinDays(), "30");
  // click() does not move the focus as a mouse press can; the 30 was already accepted on Tab.
  Wizard.btnNext()->click();
  ASSERT_EQ(Recorder.Printed.size(), 1u);
  const TPrintedReport& Aged = Recorder.Printed[0];
  EXPECT_EQ(Aged.TemplateFile, DataDirectoryPath(Module()) + "/AgedTrialBalance.rtm");
  EXPECT_EQ(Aged.Parameters.at("ParameterSelection"), "Min Owing: 1,500.00    Min Days Old: 30");
  EXPECT_EQ(Aged.Parameters.at("ParameterCustomer"), "Zoe Brown");
  EXPECT_EQ(Aged.Parameters.at("ParameterMinDays"), "30");
  // The invoice owes 20, far below the minimum of 1,500.00, and its row is still handed over.
  EXPECT_EQ(Aged.Rows.at("DBPipelineAgedTrialBalance").size(), 1u)
      << "the minimums do not reduce the data";
  EXPECT_FALSE(Wizard.OnOptions()) << "back on the list";

  // History: the year typed as two digits.
  Wizard.ListReports()->setCurrentRow(1);
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  Wizard.EditYear()->setFocus(Qt::OtherFocusReason);
  // Taking the focus cuts the shown year to its last two digits, 2026 to 26.
  EXPECT_EQ(Wizard.EditYear()->text(), "26");
  Prompt.Expect(pkError, "Period invalid...\rEnter year as 2 digits");
  Type(Wizard.EditYear(), "100");
  EXPECT_EQ(QApplication::focusWidget(), Wizard.EditYear());
  // "07" is read as 2007 and shown in full once the field is left, which matches the GLYear of the
  // fixture's invoice and gives the history its one row.
  Type(Wizard.EditYear(), "07");
  EXPECT_EQ(Wizard.GetGLYear(), 2007);
  EXPECT_EQ(Wizard.EditYear()->text(), "2007");
  Wizard.btnNext()->click();
  ASSERT_EQ(Recorder.Printed.size(), 2u);
  EXPECT_EQ(Recorder.Printed[1].Rows.at("DBPipelineARHistory").size(), 1u);
  // Statements of a customer marked for them, older than 30 days.
  Wizard.ListReports()->setCurrentRow(2);
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  // With a minimum of 0 the customer's 20 owing is enough for a statement.
  Wizard.SetMinOwing(0);
  Wizard.btnNext()->click();
  ASSERT_EQ(Recorder.Printed.size(), 3u);
  EXPECT_EQ(Recorder.Printed[2].Rows.at("DBPipelineStatement").size(), 1u);
  EXPECT_EQ(Recorder.Printed[2].Parameters.at("ParamAsOfDate"), DateToStr(Today()));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// As staff meet it: the history's year left as the wizard shows it and Preview clicked. The run
// reads the year once; the return to the list must not read the full year shown back as two
// digits typed.
TEST_F(ReportsWizard, PreviewWithTheShownYearPrintsTheHistoryWithoutARefusal) {
  // Moves the invoice from 2007 to the year the wizard offers by itself, so the untouched field
  // finds one row.
  Run("update ARInv set GLYear = 2026");
  TfrmARReports& Wizard = Open();
  Wizard.ListReports()->setCurrentRow(1);
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  // The options page puts the focus on the year at once, which is why it already reads 26 with
  // nothing typed.
  ASSERT_EQ(QApplication::focusWidget(), Wizard.EditYear());
  EXPECT_EQ(Wizard.EditYear()->text(), "26");
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  ASSERT_EQ(Recorder.Printed.size(), 1u);
  EXPECT_EQ(Recorder.Printed[0].Rows.at("DBPipelineARHistory").size(), 1u);
  EXPECT_FALSE(Wizard.OnOptions());
  // Still 2026 after the run: the 26 was taken as a year once, and the full year shown afterwards
  // was not checked as typed digits.
  EXPECT_EQ(Wizard.GetGLYear(), 2026);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// "AR Labels" prints the shipped label template on the real report layer: one label per
// customer with a statement, its name over the billing address.
TEST_F(ReportsWizard, LabelsPrintTheShippedTemplateForEachStatementCustomer) {
  // There is no where clause, so this must run before the second customer is inserted or it would
  // overwrite that customer's address.
  Run("update Customer set AddressLine1 = '12 Oak St', City = 'Springfield', StateProv = 'IL', "
      "ZipCode = '62701'");
  // This customer has a ship-to name that differs from CustomerName, and no state or zip code.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, ShipToName, CurrencyID, "
      "PrintStatement, AddressLine1, AddressLine2, City) values (10001, 'C0005', 'Baker, Ann', "
      "'Ann Baker', 1, True, 'Care of Dan Baker', '3 Elm Rd', 'Lakeside')");
  Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, Owing) "
      "values (10002, 10001, '10002', '" +
      FormatDateTime("yyyy-mm-dd", Today() - 3) + "', 8, 8)");
  const std::string Pdf = TempDirectory + "/labels.pdf";
  // Replaces the recorder with a printer that writes a PDF. The lambda holds Pdf by reference, so
  // nothing may be printed through this holder once the test body has ended.
  Main->ReportTemplateHolder().SetPrinter([&](TReportPort& Port) {
    EXPECT_EQ(Port.TemplateFile(), DataDirectoryPath(Module()) + "/ARLabel.rtm");
    testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
  });
  TfrmARReports& Wizard = Open();
  Wizard.ListReports()->setCurrentRow(3);
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  EXPECT_EQ(Wizard.btnNext()->text(), "&Print");
  // Answered with OK, since Cancel would skip the labels and leave no PDF to read.
  Prompt.Expect(pkConfirmation,
                "Insert labels into printer and click OK when ready.\rClick Cancel to skip "
                "printing any labels.",
                paOK);
  QTest::mouseClick(Wizard.btnNext(), Qt::LeftButton);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  const std::string Text = testing::PdfText(Pdf);
  // City and state are joined as "Springfield, IL". Zoe Brown has no ship-to name, so her label
  // falls back on the customer name.
  for (const char* Shown : {"Zoe Brown", "12 Oak St", "Springfield, IL", "62701", "Ann Baker",
                            "Care of Dan Baker", "3 Elm Rd", "Lakeside"})
    EXPECT_NE(Text.find(Shown), std::string::npos) << Shown << "\n" << Text;
  EXPECT_EQ(Text.find("Baker, Ann"), std::string::npos) << "the ship-to name is the label's";
}

}  // namespace
}  // namespace bv
