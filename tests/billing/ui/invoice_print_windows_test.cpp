// The invoice print, PDF, print setup and posting windows, opened from the billing main window's
// menu as staff open them and answered with keys and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/data_module1.h"
#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "billing/invoice_print.h"
#include "billing/table_lock.h"
#include "billing/ui/billing_windows.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_invoices_post.h"
#include "billing/ui/form_invoices_print.h"
#include "clients/main_window_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/table.h"
#include "tests/billing/invoice_fixture.h"
#include "tests/billing/other_workstation.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// Drives the invoice print, PDF, setup and posting runs through their real dialogs and then checks
// the database, the ini file and the files written. A test fills Steps with one action per dialog
// class and starts a run from a menu action or a direct call. The run hands each dialog it shows
// to Answer, which records the class in Shown and plays the step. Reports go through the holder's
// printer hook, which prints them to PDF so the tests can read their text and page count. Message
// prompts are scripted with Prompt.Expect before the run that raises them.
class InvoicePrintWindows : public testing::TInvoiceTest {
 protected:
  void SetUp() override {
    TInvoiceTest::SetUp();
    // The main window makes its own billing data module, so the fixture's is dropped before the
    // window is built.
    Billing.reset();
    RegisterBillingWindows();
    AddCustomer(10, "C10", "Alpha Home", 7, "alpha@example.org", "E");
    AddCustomer(20, "C20", "Beta House", 0, "beta@example.org", "E");
    AddCustomer(30, "C30", "Gamma Site", 0, "", "E");
    for (int I = 1; I <= 4; ++I) {
      // Odd invoices go to customer 10 and even ones to 20, so 10001 and 10003 are C10's, 10002
      // and 10004 are C20's. Amounts are 10, 20, 30 and 40, and later tests count on both the
      // owners and the amounts.
      AddInvoice(I, std::to_string(10000 + I), I % 2 ? 10 : 20, 10.0 * I);
      AddLine(I, 1, I, 901, 10);
    }
    Directory = DataDirectoryPath(Module());
    TIniFile(Directory + "/Brondevalle.ini")
        .WriteString("FormPDFCreationStatus", "OpenEachPDF", "0");
    Window = new TFormARSystem(Module());
    // Tests that call a run function directly pass this same hook on, so their dialogs are
    // answered just as those opened from the menu are.
    Window->OnDialogShown = [this](QDialog& Dialog) { Answer(Dialog); };
    // Every report of the holder goes to a PDF of its own.
    Window->ReportTemplateHolder().SetPrinter([this](TReportPort& Port) {
      // A port already set to PDF keeps the file name its run chose, which is what lets the e-mail
      // test find Invoice10001.pdf in the data directory. Any other device gets a numbered name in
      // the temporary directory, the first being report0.pdf.
      if (Port.Device != rdPDF)
        Port.PDFFileName = TempDirectory + "/report" + std::to_string(Reports.size()) + ".pdf";
      Port.Device = rdPDF;
      TReportPrinter Printer(Module());
      Printer.OnProgress = [](const TReportProgress&) { return true; };
      Printer.Print(Port);
      // Added after printing, so the size still equals the index of the report being named above,
      // and the list keeps the printing order.
      Reports.push_back(Port.PDFFileName);
    });
    Window->show();
  }
  void TearDown() override {
    // Deleting one top-level widget can destroy another in the list. QPointer turns null when that
    // happens, and deleting null does nothing, so no widget is freed twice. Widgets with a parent
    // are left to that parent.
    std::vector<QPointer<QWidget>> Windows;
    for (QWidget* W : QApplication::topLevelWidgets())
      if (W->parentWidget() == nullptr) Windows.emplace_back(W);
    for (const QPointer<QWidget>& W : Windows) delete W.data();
    // Objects released with deleteLater only go when their event is delivered. Delivering those
    // events here destroys them while the base fixture is still standing.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TInvoiceTest::TearDown();
  }
  // Answers a dialog the run shows by its class: the test's step for it, else OK.
  void Answer(QDialog& Dialog) {
    // The name is that of the runtime class with its namespace, so the keys in Steps must be
    // written like "bv::TfrmARInvoicesPrint".
    const std::string Class = Dialog.metaObject()->className();
    Shown.push_back(Class);
    if (auto It = Steps.find(Class); It != Steps.end()) {
      It->second(Dialog);
    } else if (auto* Destination = qobject_cast<TFormReportDestination*>(&Dialog)) {
      Destination->accept();
    }
    // A dialog still open after its step is cancelled, which also covers a step that returned
    // early on a failed ASSERT. A dialog with no step ends here too, unless it is the report
    // destination, which was accepted above.
    if (Dialog.isVisible()) Dialog.reject();
  }
  static void Click(QPushButton* Button) {
    // ASSERT returns from Click alone; the calling step carries on after a missing button.
    ASSERT_NE(Button, nullptr);
    QTest::mouseClick(Button, Qt::LeftButton);
  }
  std::string Directory;
  // Not an owning pointer: the sweep of parentless windows in TearDown deletes it.
  TFormARSystem* Window = nullptr;
  // A step stays in force until the test assigns another for the same class, so a second run in
  // one test replays the earlier answers unless they are replaced.
  std::map<std::string, std::function<void(QDialog&)>> Steps;
  std::vector<std::string> Shown;
  std::vector<std::string> Reports;
};

// All four invoices are printed, but the answer "up to 10002" marks only the first two, which
// separates what was printed from what is marked.
TEST_F(InvoicePrintWindows, PrintingUnprintedInvoicesMarksThoseUpToTheLastPrinted) {
  Steps["bv::TfrmARInvoicesPrint"] = [](QDialog& D) {
    auto& Print = dynamic_cast<TfrmARInvoicesPrint&>(D);
    EXPECT_EQ(Print.windowTitle(), "Print Invoices");
    EXPECT_EQ(Print.LabelCount()->text(), "4 invoices to be printed");
    EXPECT_EQ(Print.RzComboBoxSortOrder()->currentText(), "Invoice Number");
    // Both bars drawn whole, one under the other and above the buttons.
    auto* Steps = Print.findChild<QProgressBar*>("RzProgressBar1");
    auto* Activity = Print.findChild<QProgressBar*>("ActivityIndicator");
    ASSERT_TRUE(Steps && Activity);
    for (QProgressBar* Bar : {Steps, Activity})
      EXPECT_GE(Bar->height(), Bar->sizeHint().height()) << Bar->objectName().toStdString();
    // geometry() is relative to the parent, so these comparisons need the bars and the button to
    // share one. QRect::bottom() is top plus height minus one, so bars that just touch still pass.
    EXPECT_GE(Activity->geometry().top(), Steps->geometry().bottom());
    EXPECT_LE(Activity->geometry().bottom(), Print.btnOK()->geometry().top());
    Click(Print.btnOK());
  };
  Steps["bv::TFormGetLastInvoiceNumber"] = [](QDialog& D) {
    auto& Results = dynamic_cast<TFormGetLastInvoiceNumber&>(D);
    EXPECT_EQ(Results.windowTitle(), "Print Results");
    EXPECT_TRUE(Results.AllPrinted()->isChecked());
    EXPECT_FALSE(Results.EditLastInvoice()->isEnabled());
    EXPECT_TRUE(Results.btnOK()->isDefault()) << "Enter marks them printed";
    // Choosing "Some" is what enables the number field; without this click the keys typed below
    // would have nowhere to go.
    QTest::mouseClick(Results.SomePrinted(), Qt::LeftButton);
    ASSERT_TRUE(Results.EditLastInvoice()->isEnabled());
    Results.EditLastInvoice()->selectAll();
    QTest::keyClicks(Results.EditLastInvoice(), "10002");
    Click(Results.btnOK());
  };
  Window->findChild<QAction*>("UnprintedInvoices1")->trigger();
  // The whole run has finished when trigger() returns, so the record can be compared at once. It
  // fixes the order too: options first, destination next, results last.
  EXPECT_EQ(Shown,
            (std::vector<std::string>{"bv::TfrmARInvoicesPrint", "bv::TFormReportDestination",
                                      "bv::TFormGetLastInvoiceNumber"}));
  EXPECT_EQ(PrintedFlags(),
            (std::vector<std::string>{"10001|True", "10002|True", "10003|False", "10004|False"}));
  // ASSERT rather than EXPECT, because Reports[0] is read right after.
  ASSERT_EQ(Reports.size(), 1U);
  const std::string Text = testing::PdfText(Reports[0]);
  EXPECT_NE(Text.find("Invoice No: 10004"), std::string::npos) << Text;
  EXPECT_EQ(testing::PdfPageCount(Reports[0]), 4);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The print data went with the dialog; the two choices stay in the ini file.
  EXPECT_EQ(TFormARSystem::FindFormByName("FormInvoicesPrintData"), nullptr);
  // The order is stored as the combo box index, so "0" stands for the "Invoice Number" entry seen
  // in the dialog.
  EXPECT_EQ(TIniFile(Directory + "/Brondevalle.ini")
                .ReadString("FormARInvoicesPrint", "RzComboBoxSortOrder", ""),
            "0");
}

// Two runs share the ini file, so the second one opens with what the first one chose.
TEST_F(InvoicePrintWindows, TheOutputChoicesTheSortOrderAndABadLastNumber) {
  TScriptedFileDialogs Files;
  const std::string Csv = TempDirectory + "/InvoiceAddressees.csv";
  Files.Answer(Csv);
  // Mail merge, ordered by customer: "Some" cannot be chosen, and every invoice marks.
  Steps["bv::TfrmARInvoicesPrint"] = [&](QDialog& D) {
    auto& Print = dynamic_cast<TfrmARInvoicesPrint&>(D);
    // The scripted file dialogs must be in place before OK is clicked, since the run asks for the
    // CSV name after that.
    Print.FileDialogs = &Files;
    Print.RzComboBoxPrintOption()->setCurrentIndex(poInvoicesAndMailMerge);
    // By customer the invoices run 10001, 10003, 10002, 10004, so a last number of 10002 would not
    // tell which ones came out of the printer.
    Print.RzComboBoxSortOrder()->setCurrentIndex(soCustomerNo);
    Click(Print.btnOK());
  };
  Steps["bv::TFormGetLastInvoiceNumber"] = [](QDialog& D) {
    auto& Results = dynamic_cast<TFormGetLastInvoiceNumber&>(D);
    EXPECT_FALSE(Results.SomePrinted()->isEnabled());
    Click(Results.btnOK());
  };
  EXPECT_TRUE(PrintUnprintedInvoices(Module(), Window, Window->OnDialogShown));
  EXPECT_EQ(Files.Asked(),
            std::vector<std::string>{"save Comma-Separated|*.csv|Comma-Delimited Text|*.txt"});
  std::ifstream In(Csv);
  std::string Header;
  std::getline(In, Header);
  EXPECT_EQ(Header.substr(0, 18), "ShipToName,Contact");
  EXPECT_EQ(PrintedFlags(),
            (std::vector<std::string>{"10001|True", "10002|True", "10003|True", "10004|True"}));
  // Both choices were kept and come back next time.
  const TInvoicePrintChoices Kept = ReadInvoicePrintChoices(Directory);
  EXPECT_EQ(Kept.Output, poInvoicesAndMailMerge);
  EXPECT_EQ(Kept.Order, soCustomerNo);

  // Labels skipped at their prompt; a last number that is no number marks nothing.
  Run("update ARInv set Printed = False");
  // Replaces the mail merge step. The customer order found on opening comes from the ini file, and
  // the step goes back to invoice number order, where a last number has a meaning.
  Steps["bv::TfrmARInvoicesPrint"] = [&](QDialog& D) {
    auto& Print = dynamic_cast<TfrmARInvoicesPrint&>(D);
    EXPECT_EQ(Print.RzComboBoxSortOrder()->currentIndex(), soCustomerNo);
    Print.RzComboBoxPrintOption()->setCurrentIndex(poInvoicesAndLabels);
    Print.RzComboBoxSortOrder()->setCurrentIndex(soInvoiceNumber);
    Click(Print.btnOK());
  };
  Steps["bv::TFormGetLastInvoiceNumber"] = [](QDialog& D) {
    auto& Results = dynamic_cast<TFormGetLastInvoiceNumber&>(D);
    Results.SomePrinted()->setChecked(true);
    // setText puts the bad value in directly instead of key by key, so the check made on OK is the
    // one under test.
    Results.EditLastInvoice()->setText("10a");
    Click(Results.btnOK());
  };
  // Cancelling the label prompt skips the labels only: the run still goes on to the results
  // dialog, whose bad number raises the second prompt.
  Prompt.Expect(pkConfirmation, InsertLabelsText, paCancel);
  Prompt.Expect(pkError, "'10a' is not a valid integer value");
  // True comes back although no invoice gets marked, so callers cannot take the result as proof of
  // marking.
  EXPECT_TRUE(PrintUnprintedInvoices(Module(), Window, Window->OnDialogShown));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(PrintedFlags(),
            (std::vector<std::string>{"10001|False", "10002|False", "10003|False", "10004|False"}));
}

TEST_F(InvoicePrintWindows, AReprintMarksNothingAndTheRunsRefuseWhatTheyMust) {
  Run("update ARInv set Printed = True where ARInvoiceID = 3");
  Steps["bv::TfrmARInvoicesPrint"] = [](QDialog& D) {
    EXPECT_EQ(D.windowTitle(), "Reprint Invoice 10003");
    Click(dynamic_cast<TfrmARInvoicesPrint&>(D).btnOK());
  };
  Run("update ARInv set Printed = True where ARInvoiceID = 3");
  // A reprint ends after the destination dialog, with no question about the last invoice, and
  // returns false even though its report was printed.
  EXPECT_FALSE(PrintSelectedInvoice(Module(), Window, 3, "10003", true, Window->OnDialogShown));
  EXPECT_EQ(Shown,
            (std::vector<std::string>{"bv::TfrmARInvoicesPrint", "bv::TFormReportDestination"}));
  EXPECT_EQ(Reports.size(), 1U);
  EXPECT_EQ(Rows("select count(*) from ARInv where Printed = True"), std::vector<std::string>{"1"});

  // The invoice window open: the conflicting-window error, nothing printed.
  QWidget InvoiceWindow;
  // A bare widget with this object name is enough to set off the refusal, so the conflict is found
  // by name and not by class. Renaming it below lifts the refusal without closing the widget.
  InvoiceWindow.setObjectName("frmARInvoice");
  // The earlier step expects the reprint title, which would fail for a run over unprinted
  // invoices.
  Steps["bv::TfrmARInvoicesPrint"] = [](QDialog& D) {
    Click(dynamic_cast<TfrmARInvoicesPrint&>(D).btnOK());
  };
  Prompt.Expect(pkError, ConflictingInvoiceWindowText);
  EXPECT_FALSE(PrintUnprintedInvoices(Module(), Window, Window->OnDialogShown));
  InvoiceWindow.setObjectName("Other");
  EXPECT_EQ(Reports.size(), 1U);

  // Another workstation holds the invoices: the lock question, then Cancel ends with its error.
  {
    // The block ends the other workstation's life before the last run, which needs the table free
    // again.
    testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInv");
    Other.Holder.LockTable();
    Prompt.Expect(pkError, TableLockFailedText("Invoices"), paCancel);
    EXPECT_FALSE(PrintUnprintedInvoices(Module(), Window, Window->OnDialogShown));
  }
  // The three are the window conflict, the lock question and the error that ends the run. Only the
  // first two were scripted, so the record is cleared before the Failures() check that closes the
  // test.
  ASSERT_EQ(Prompt.Asked().size(), 3U);
  EXPECT_EQ(Prompt.Asked()[2].substr(0, 7), "error: ");
  Prompt.Clear();
  EXPECT_EQ(Reports.size(), 1U);

  // Nothing left to print.
  Run("update ARInv set Printed = True");
  Prompt.Expect(pkInformation, NoInvoicesToPrintText);
  EXPECT_FALSE(PrintUnprintedInvoices(Module(), Window, Window->OnDialogShown));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Six invoices exist but five are in the run: the four from SetUp plus A/6. The one for customer
// 30 stays out for want of an address.
TEST_F(InvoicePrintWindows, ThePdfRunWritesOneSafelyNamedPdfPerEmailInvoiceAndMarksThem) {
  // Gamma prefers e-mail but has no address: not part of the run. One number holds a path.
  AddInvoice(5, "../x/5", 30, 5);
  // The slash cannot stand in a file name, so this number shows the replacement at work: A/6
  // becomes InvoiceA_6.pdf.
  AddInvoice(6, "A/6", 10, 6);
  AddLine(6, 1, 1, 902, 6);
  Steps["bv::TFormPDFCreationStatus"] = [](QDialog& D) {
    auto& Pdf = dynamic_cast<TFormPDFCreationStatus&>(D);
    EXPECT_EQ(Pdf.windowTitle(), "Generating  invoices...");
    EXPECT_EQ(Pdf.LabelCount()->text(), "5 invoice PDFs to be created");
    Click(Pdf.btnOK());
  };
  Steps["bv::TFormMarkPDFsAsPrinted"] = [](QDialog& D) {
    auto& Mark = dynamic_cast<TFormMarkPDFsAsPrinted&>(D);
    EXPECT_EQ(Mark.windowTitle(), "Mark As Printed?");
    EXPECT_EQ(Mark.Label()->text(), "5 PDFs were generated. Mark them as printed?");
    // Here Enter means Cancel, the reverse of the print results dialog, where Enter marks the
    // invoices.
    EXPECT_TRUE(Mark.btnCancel()->isDefault());
    Click(Mark.btnOK());
  };
  Prompt.Expect(pkInformation, PdfsCompletedText);
  Window->findChild<QAction*>("EmailInvoices1")->trigger();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  std::vector<std::string> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(Directory))
    if (Entry.path().extension() == ".pdf") Files.push_back(Entry.path().filename().string());
  // Directory iteration has no set order, so the names are sorted before the comparison; digits
  // come before letters, which puts A_6 last.
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Files,
            (std::vector<std::string>{"Invoice10001.pdf", "Invoice10002.pdf", "Invoice10003.pdf",
                                      "Invoice10004.pdf", "InvoiceA_6.pdf"}));
  EXPECT_FALSE(std::filesystem::exists(Directory + "/../x"));
  // Only the file name is altered; the invoice inside still shows its number as A/6.
  const std::string Text = testing::PdfText(Directory + "/InvoiceA_6.pdf");
  EXPECT_NE(Text.find("Invoice No: A/6"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Frozen meal"), std::string::npos) << Text;
  EXPECT_EQ(testing::PdfPageCount(Directory + "/Invoice10001.pdf"), 1);
  EXPECT_EQ(Rows("select InvoiceNo from ARInv where Printed = False"),
            std::vector<std::string>{"../x/5"});

  // Nothing left to e-mail.
  Shown.clear();
  Prompt.Expect(pkInformation, NoInvoicesToEmailText);
  // Invoice ../x/5 is still unprinted, yet the run finds nothing to do, because an invoice without
  // an address does not count as waiting. It returns before any dialog is shown.
  EXPECT_FALSE(EmailUnemailedInvoices(Module(), Window, Window->OnDialogShown));
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(InvoicePrintWindows, CancellingTheMarkQuestionLeavesThePdfInvoicesUnprinted) {
  Steps["bv::TFormPDFCreationStatus"] = [](QDialog& D) {
    Click(dynamic_cast<TFormPDFCreationStatus&>(D).btnOK());
  };
  Steps["bv::TFormMarkPDFsAsPrinted"] = [](QDialog& D) { QTest::keyClick(&D, Qt::Key_Escape); };
  Prompt.Expect(pkInformation, PdfsCompletedText);
  // The result is true because the PDFs were made; refusing the mark neither fails the run nor
  // removes the files.
  EXPECT_TRUE(EmailUnemailedInvoices(Module(), Window, Window->OnDialogShown));
  EXPECT_EQ(Rows("select count(*) from ARInv where Printed = True"), std::vector<std::string>{"0"});
  EXPECT_TRUE(std::filesystem::exists(Directory + "/Invoice10004.pdf"));
}

TEST_F(InvoicePrintWindows, ThePrintSetupKeepsTheInvoiceSettingsAndABitmapLogo) {
  TScriptedFileDialogs Files;
  QImage Picture(8, 4, QImage::Format_RGB32);
  Picture.fill(Qt::blue);
  const std::string Bmp = TempDirectory + "/logo.bmp";
  ASSERT_TRUE(Picture.save(QString::fromStdString(Bmp), "BMP"));
  // The name contains ".bmp" but ends in ".png", so a check that merely looked for ".bmp"
  // somewhere in it would wrongly let it through.
  const std::string Png = TempDirectory + "/logo.bmp.png";
  ASSERT_TRUE(Picture.save(QString::fromStdString(Png), "PNG"));
  // Answers are used in order: the first click on Load gets the PNG, the second the bitmap.
  Files.Answer(Png);
  Files.Answer(Bmp);
  Steps["bv::TfrmARInvoiceSetup"] = [&](QDialog& D) {
    auto& Setup = dynamic_cast<TfrmARInvoiceSetup&>(D);
    EXPECT_EQ(Setup.windowTitle(), "Invoice Print Setup");
    EXPECT_FALSE(Setup.ComboStyle()->isEnabled());
    Setup.FileDialogs = &Files;
    Setup.EditMessage()->clear();
    QTest::keyClicks(Setup.EditMessage(), "Thank you for your support");
    Setup.EditCopies()->clear();
    // Sent as keys so that the field's input filter takes part: the "x" is dropped and "23"
    // remains, which is also the value stored in Company.
    QTest::keyClicks(Setup.EditCopies(), "2x3");
    EXPECT_EQ(Setup.EditCopies()->text(), "23");
    // mouseClick aims at the centre by default, which on a wide check box can miss both box and
    // label; a point near the corner lands on the box.
    QTest::mouseClick(Setup.CheckPrintTerms(), Qt::LeftButton, {}, QPoint(4, 4));
    Click(Setup.btnLoad());  // a PNG: refused
    EXPECT_TRUE(Setup.LogoImage()->pixmap().isNull());
    Click(Setup.btnLoad());
    EXPECT_FALSE(Setup.LogoImage()->pixmap().isNull());
    Click(D.findChild<QPushButton*>("btnOK"));
  };
  Prompt.Expect(pkError, LogoNotBitmapText);
  Window->findChild<QAction*>("InvoicePrintSetup1")->trigger();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Rows("select ARInvoiceMessage, ARInvoiceCopies, ARPrintTerms from Company"),
            std::vector<std::string>{"Thank you for your support|23|True"});
  std::ifstream In(Bmp, std::ios::binary);
  // The extra parentheses round the first iterator keep this from being read as a function
  // declaration. Binary mode above matters too, as the bytes are compared exactly.
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Rows("select count(*) from Logo"), std::vector<std::string>{"1"});
  TCairnTable Logo;
  // A table opened on its own needs the module's session and database names to reach the same
  // data.
  Logo.SetSessionName(Module().CairnDatabase1.SessionName());
  Logo.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
  Logo.SetTableName("Logo");
  Logo.Open();
  const std::vector<uint8_t> Stored = Logo.FieldByName("Logo")->AsBytes();
  // The stored logo equals the file byte for byte, so the picture is kept as loaded and not
  // encoded again.
  EXPECT_EQ(std::string(Stored.begin(), Stored.end()), Bytes);
  Logo.Close();

  // Cancel keeps what was there.
  Steps["bv::TfrmARInvoiceSetup"] = [&](QDialog& D) {
    auto& Setup = dynamic_cast<TfrmARInvoiceSetup&>(D);
    EXPECT_EQ(Setup.EditMessage()->text(), "Thank you for your support");
    Setup.EditMessage()->setText("Changed");
    Click(Setup.btnClear());
    // Escape leaves after the message was changed and the logo cleared in the window; the message
    // read back from Company shows the edit was not saved.
    QTest::keyClick(&D, Qt::Key_Escape);
  };
  Window->findChild<QAction*>("InvoicePrintSetup1")->trigger();
  EXPECT_EQ(Rows("select ARInvoiceMessage from Company"),
            std::vector<std::string>{"Thank you for your support"});
}

TEST_F(InvoicePrintWindows, ThePostingWindowPostsThePrintedInvoices) {
  Run("update ARInv set Printed = True where ARInvoiceID in (1, 2)");
  Steps["bv::TfrmARInvoicesPost"] = [](QDialog& D) {
    auto& Post = dynamic_cast<TfrmARInvoicesPost&>(D);
    EXPECT_EQ(Post.windowTitle(), "Post Invoices");
    EXPECT_EQ(Post.LabelCount()->text(), "2 printed invoice(s) to be posted");
    EXPECT_TRUE(Post.btnOK()->isDefault());
    Click(Post.btnOK());
    // OK posts before the click returns, so the result and the progress can be read here while the
    // dialog still exists.
    EXPECT_EQ(Post.result(), QDialog::Accepted);
    EXPECT_EQ(Post.ProgressBar()->value(), 2);
  };
  Window->findChild<QAction*>("PostInvoices1")->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{"bv::TfrmARInvoicesPost"});
  // Each customer has one posted invoice: 10001 gives customer 10 a balance of 10, and 10002 gives
  // customer 20 a balance of 20.
  EXPECT_EQ(Rows("select CustomerID, Balance from CBalance order by CustomerID"),
            (std::vector<std::string>{"10|10", "20|20"}));

  // With the invoice window open, OK refuses; by class name through the window catalogue.
  Run("update ARInv set Printed = True");
  QWidget InvoiceWindow;
  InvoiceWindow.setObjectName("frmARInvoice");
  // The catalogue takes the class name without the namespace. The pointer frees the dialog at the
  // end of the test, ahead of its parent window, which TearDown deletes.
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TfrmARInvoicesPost", Module(), Window);
  ASSERT_NE(Dialog, nullptr);
  Prompt.Expect(pkError, ConflictingInvoiceWindowText);
  // Shown directly and not through the hook, so Answer plays no part and the test clicks OK
  // itself.
  Dialog->show();
  Click(Dialog->findChild<QPushButton*>("btnOK"));
  EXPECT_EQ(Dialog->result(), QDialog::Rejected);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // These are the two posted earlier; 10003 and 10004 were printed and waiting, and the refusal
  // left them alone.
  EXPECT_EQ(Rows("select count(*) from ARInv where Posted = True"), std::vector<std::string>{"2"});
  // Nothing waiting: OK closes without a question or a lock.
  InvoiceWindow.setObjectName("Other");
  Run("update ARInv set Posted = True");
  Steps["bv::TfrmARInvoicesPost"] = [](QDialog& D) {
    auto& Post = dynamic_cast<TfrmARInvoicesPost&>(D);
    EXPECT_EQ(Post.LabelCount()->text(), "0 printed invoice(s) to be posted");
    Click(Post.btnOK());
    EXPECT_EQ(Post.result(), QDialog::Rejected);
  };
  EXPECT_FALSE(PostInvoices(Module(), Window, Window->OnDialogShown));
  // The one prompt is the window conflict from before, so the run with nothing waiting asked
  // nothing.
  EXPECT_TRUE(Prompt.Asked().size() == 1);
}

}  // namespace
}  // namespace bv
