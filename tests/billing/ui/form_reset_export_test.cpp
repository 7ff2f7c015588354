// The balance reset and the statement export windows, opened from the billing main window's
// Utilities menu and driven as staff do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/clock.h"
#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_export_statements.h"
#include "billing/ui/form_reset_balances.h"
#include "clients/main_window_rules.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

// Checks the balance reset window and the statement export dialog on two customers, each with one
// open invoice equal to its balance: client 4 owes 30 and funder 5 owes 70. Both windows open from
// the main window's actions under a fixed clock, and their results are read back from the tables,
// the ini file and the exported file. A dialog reaches a test through OnDialog, which must be set
// before the action is triggered. Expected prompts are queued in the order they will appear.
class ResetAndExport : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, ShipToName, CustomerType) "
        "values (4, 'A100', 'Ann Lee', 'Ann Lee', 'C')");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, ShipToName, CustomerType) "
        "values (5, 'F200', 'County Aging', 'Bob Day', 'F')");
    // The balances match the Owing amounts of the invoices below, so a reset that changed one and
    // not the other would show.
    Run("insert into CBalance (CustomerID, Balance) values (4, 30)");
    Run("insert into CBalance (CustomerID, Balance) values (5, 70)");
    Run("insert into ARInv (ARInvoiceID, CustomerID, CustomerType, InvoiceNo, InvoiceDate, "
        "InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, Posted) values (1, 4, "
        "'C', 'I-1', cast('2026-11-30' as date), 30, 0, 0, 0, 30, true)");
    Run("insert into ARInv (ARInvoiceID, CustomerID, CustomerType, InvoiceNo, InvoiceDate, "
        "InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, Posted) values (2, 5, "
        "'F', 'I-2', cast('2026-11-30' as date), 70, 0, 0, 0, 70, true)");
    Main = new TFormARSystem(Module());
    // Runs the test's own steps on the dialog, then rejects it if it is still visible, so that a
    // dialog left open cannot hold up the test. OnDialog is looked up when the dialog appears,
    // which lets a test set it after SetUp.
    Main->OnDialogShown = [this](QDialog& Dialog) {
      if (OnDialog) OnDialog(Dialog);
      if (Dialog.isVisible()) Dialog.reject();
    };
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    // Depends on the module's data directory, so it is worked out after OpenBilling. The tests
    // read and write this file to check which settings the windows keep.
    Ini = DataDirectoryPath(Module()) + "/Brondevalle.ini";
  }
  // May be called again after the window has been closed; the lookup by name then finds the same
  // window, which the first test relies on.
  TFormResetBalances& OpenReset() {
    Main->Action("ResetBalances1")->trigger();
    auto* Window = Main->findChild<TFormResetBalances*>("FormResetBalances");
    EXPECT_NE(Window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
    return *Window;
  }
  // As a member it exists before SetUp runs, so the main window is built under the fixed date. The
  // invoices of 30 November 2026 are then 25 days old.
  TFixedClockAndLocale Clock{46381.5};  // 25 December 2026
  QPointer<TFormARSystem> Main;
  // Empty unless a test sets it; the dialog is then simply rejected.
  std::function<void(QDialog&)> OnDialog;
  std::string Ini;
};

TEST_F(ResetAndExport, ResetIsEnabledByACompleteChoiceAsksAndKeepsTheChoice) {
  TFormResetBalances& Reset = OpenReset();
  EXPECT_EQ(Reset.windowTitle(), "Reset Selected Balances");
  EXPECT_FALSE(Reset.ButtonReset()->isEnabled()) << "no choice on first use";
  EXPECT_FALSE(Reset.wwDBLookupComboDlgSelectedCandidate()->isVisible());
  // This choice needs a customer as well: the chooser appears, but the button stays disabled until
  // ChooseCustomer has supplied one.
  Reset.RzComboBoxCandidates()->setCurrentIndex(rcSelected);
  EXPECT_TRUE(Reset.wwDBLookupComboDlgSelectedCandidate()->isVisible());
  EXPECT_FALSE(Reset.ButtonReset()->isEnabled());
  Reset.ChooseCustomer(5);
  EXPECT_EQ(Reset.LabelSelectedName()->text(), "County Aging");
  ASSERT_TRUE(Reset.ButtonReset()->isEnabled());
  // No: nothing happens; Yes: the funder's balance and invoice are cleared.
  const std::string Question(ResetQuestionText);
  // Answering No must leave the balance at 70, checked before the same button is pressed again.
  Prompt.Expect(pkConfirmation, Question, paNo);
  QTest::mouseClick(Reset.ButtonReset(), Qt::LeftButton);
  EXPECT_EQ(Rows("select Balance from CBalance where CustomerID = 5"),
            std::vector<std::string>{"70"});
  // Two prompts in turn: the question, then the message after the reset has been done.
  Prompt.Expect(pkConfirmation, Question, paYes);
  Prompt.Expect(pkInformation, "Successfully reset the selected balances.");
  QTest::mouseClick(Reset.ButtonReset(), Qt::LeftButton);
  EXPECT_EQ(Rows("select CustomerID, Balance from CBalance order by CustomerID"),
            (std::vector<std::string>{"4|30", "5|0"}));
  // The 70 owed moves into WriteOffAmount, leaving 0 owing, so the invoice still adds up to its
  // amount. Invoice 1 of the client is untouched.
  EXPECT_EQ(Rows("select ARInvoiceID, WriteOffAmount, Owing from ARInv order by ARInvoiceID"),
            (std::vector<std::string>{"1|0|30", "2|70|0"}));
  // The choice is kept for the next showing.
  QTest::mouseClick(Reset.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  // Read after Close, by which time the choice has to be in the file. It is then changed to 0
  // there, so that the next showing proves it reads the file and does not just keep its old combo.
  EXPECT_EQ(TIniFile(Ini).ReadString("FormResetBalances", "RzComboBoxCandidates", ""), "3");
  TIniFile(Ini).WriteString("FormResetBalances", "RzComboBoxCandidates", "0");
  TFormResetBalances& Again = OpenReset();
  EXPECT_EQ(&Again, &Reset) << "made once";
  EXPECT_EQ(Again.RzComboBoxCandidates()->currentText(), "Private Pay Client Balances");
  // Choice 0 covers a whole group and needs no customer, so the button is enabled at once.
  EXPECT_TRUE(Again.ButtonReset()->isEnabled());
  // Indexing is harmless on an empty list, as gtest evaluates the streamed message just when the
  // check fails.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ResetAndExport, TheExportWritesTheMergeFileAndKeepsItsSettings) {
  const std::string File = TempDirectory + "/statements.csv";
  // Lies above the limit, so that the dialog has to bring it down to 24 when it loads.
  TIniFile(Ini).WriteString("ExportARStatements", "wwDBSpinEditMaxStatements", "99");
  TScriptedFileDialogs Files;
  Files.Answer(File);
  bool Checked = false;
  // Runs while the trigger below is still in progress, so its references to the test's locals
  // hold. An ASSERT that fails in here ends just the lambda, which is why Checked is set on its
  // last line and tested afterwards.
  OnDialog = [&](QDialog& Dialog) {
    auto* Export = qobject_cast<TFormExportStatements*>(&Dialog);
    ASSERT_NE(Export, nullptr);
    EXPECT_EQ(Export->windowTitle(), "Export Statements to Mail-Merge File");
    EXPECT_FALSE(Export->ButtonOK()->isEnabled()) << "no file yet";
    EXPECT_EQ(Export->ComboBoxCustomerType()->currentText(), "Clients and Funders");
    EXPECT_EQ(Export->wwDBSpinEditMaxStatements()->value(), 24) << "kept within 1 to 24";
    EXPECT_FALSE(Export->ComboBoxExportType()->isEnabled());
    // The end date cannot go before the start.
    Export->DateEnd()->setDate(Export->DateStart()->date().addDays(-3));
    // The end was moved three days before the start, and the start has followed it to the same
    // day.
    EXPECT_EQ(Export->DateStart()->date(), Export->DateEnd()->date());
    // Must be in place before the choose button is clicked, so that the scripted answer is used in
    // place of a real file dialog.
    Export->FileDialogs = &Files;
    QTest::mouseClick(Export->findChild<QWidget*>("ButtonChooseFile"), Qt::LeftButton);
    EXPECT_TRUE(Export->ButtonOK()->isEnabled());
    Export->wwDBSpinEditMaxStatements()->setValue(2);
    Export->ComboBoxCustomerType()->setCurrentIndex(1);
    // Tabs separate the columns of the file, so a tab inside the text would shift the columns
    // after it. The export writes it as a blank, while the ini file keeps it as typed.
    Export->EditStatementDescription()->setText("Meals\tdelivered");
    Prompt.Expect(pkInformation, "Finished creating the mail-merge file.");
    QTest::mouseClick(Export->ButtonOK(), Qt::LeftButton);
    // Binary mode keeps the carriage returns, which the checks on line ends look for.
    std::ifstream Read(File, std::ios::binary);
    std::stringstream Text;
    Text << Read.rdbuf();
    const std::string Written = Text.str();
    // Position 0 means that nothing stands before the headings.
    EXPECT_EQ(Written.find("CustomerID\tCustomerNo\t"), 0u);
    // The row carries the customer name County Aging, not the ship-to name Bob Day.
    EXPECT_NE(Written.find("\r\n5\tF200\tCounty Aging\t"), std::string::npos);
    EXPECT_NE(Written.find("\tI-2\tMeals delivered\t11/30/2026\t$70.00\t"), std::string::npos);
    EXPECT_EQ(Written.find("A100"), std::string::npos) << "funders only";
    EXPECT_NE(Written.find("\tEnd of Client F200\r\n"), std::string::npos);
    // Nobody owing: the file is emptied and said so.
    Run("update CBalance set Balance = 0");
    Prompt.Expect(pkInformation, "There are no statements to export for that time period!");
    QTest::mouseClick(Export->ButtonOK(), Qt::LeftButton);
    // The file written a moment ago is cut to nothing, without even the headings.
    EXPECT_EQ(QFileInfo(QString::fromStdString(File)).size(), 0);
    Checked = true;
  };
  Main->findChild<QAction*>("ExportStatements1")->trigger();
  EXPECT_TRUE(Checked);
  // Two exports but one question: the chosen file stayed in the dialog for the second run.
  EXPECT_EQ(Files.Asked().size(), 1u);
  // Opened after the trigger has returned, so it reads what the dialog left behind, including the
  // limit 2 that replaced the 99.
  const TIniFile Settings(Ini);
  EXPECT_EQ(Settings.ReadString("ExportARStatements", "DataFileName", ""), File);
  EXPECT_EQ(Settings.ReadString("ExportARStatements", "wwDBSpinEditMaxStatements", ""), "2");
  EXPECT_EQ(Settings.ReadString("ExportARStatements", "ComboBoxCustomerType", ""), "1");
  EXPECT_EQ(Settings.ReadString("ExportARStatements", "ComboBoxExportType", ""), "0");
  EXPECT_EQ(Settings.ReadString("ExportARStatements", "EditStatementDescription", ""),
            "Meals\tdelivered");
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

}  // namespace
}  // namespace bv
