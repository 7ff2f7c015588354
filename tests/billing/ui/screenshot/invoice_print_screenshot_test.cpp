// The invoice print, print results, PDF status, mark-as-printed, print setup and posting windows
// on a real (virtual) X display, each as its run shows it. QT_SCALE_FACTOR=1.5 gives the larger
// pictures. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include "billing/ui/billing_windows.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_invoices_post.h"
#include "billing/ui/form_invoices_print.h"
#include "tests/billing/invoice_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Builds the invoice printing and posting dialogs one after another over the same three invoices
// and pictures each in the state it would have in a run. Each dialog lives in its own block with
// the main window as an argument, so it is destroyed before the next one is made and before
// TearDown deletes that window. Results that a real print run would supply are set by hand.
class InvoicePrintScreenshot : public testing::TInvoiceTest {
 protected:
  void TearDown() override {
    // The main window goes first, then anything waiting in deleteLater, and only then the base
    // fixture is torn down, so these windows do not outlive it. Deleting is harmless when the test
    // stopped before making the window, as the pointer starts null.
    delete Window;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TInvoiceTest::TearDown();
  }
  static void Save(QWidget& Shown, const std::string& Name) {
    Shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Shown));
    QTest::qWait(50);
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    // Only the exact text "1.5" adds the suffix; with the variable unset or set to anything else
    // the plain name is used.
    const std::string Suffix = Scale && std::string(Scale) == "1.5" ? "_150" : "";
    testing::ExpectScreenshotSaved(Shown.grab().toImage(),
                                   QString::fromStdString(Name + Suffix + ".png"));
  }
  TFormARSystem* Window = nullptr;
};

TEST_F(InvoicePrintScreenshot, TheInvoicePrintAndPostingWindows) {
  Billing.reset();
  RegisterBillingWindows();
  AddCustomer(10, "C10", "Alpha Home", 7, "alpha@example.org", "E");
  // Makes invoices 1 to 3, numbered 10001 to 10003, for 10, 20 and 30. The last argument is true
  // only for the third.
  for (int I = 1; I <= 3; ++I) AddInvoice(I, std::to_string(10000 + I), 10, 10.0 * I, I == 3);
  Window = new TFormARSystem(Module());
  {
    TfrmARInvoicesPrint Print(Module(), Window);
    Print.SelectUnprinted();
    Print.ProgressBar()->setValue(0);
    Save(Print, "invoice_print");
  }
  {
    TFormGetLastInvoiceNumber Results(Window);
    Results.SomePrinted()->setChecked(true);
    // Typed in as a user would after a partly printed run; 10002 is the second of the three
    // invoices made above.
    Results.EditLastInvoice()->setText("10002");
    Save(Results, "invoice_print_results");
  }
  {
    TFormPDFCreationStatus Pdf(Module(), Window);
    Pdf.OpenSelection();
    Save(Pdf, "invoice_pdf_status");
  }
  {
    TFormMarkPDFsAsPrinted Mark(2, Window);
    Save(Mark, "invoice_mark_as_printed");
  }
  {
    // Runs before the setup window is built, so that the window has a message, a copy count and
    // the terms setting to show.
    Run("update Company set ARInvoiceMessage = 'Thank you for your support', ARInvoiceCopies = "
        "1, ARPrintTerms = True");
    TfrmARInvoiceSetup Setup(Module(), Window);
    Save(Setup, "invoice_print_setup");
  }
  {
    TfrmARInvoicesPost Post(Module(), Window);
    Save(Post, "invoice_posting");
  }
}

}  // namespace
}  // namespace bv
