// The invoice list with its filter, find, payments and date windows, and the receivables
// wizard's two pages, on a real (virtual) X display. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include "billing/ui/form_ar_invoice_payments.h"
#include "billing/ui/form_ar_invoices.h"
#include "billing/ui/form_ar_invoices_filter.h"
#include "billing/ui/form_ar_reports.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_select_delete_date.h"
#include "engine/support/conversions.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Seeds customers, invoices and a payment by SQL, then drives the billing main window by its named
// actions and pictures each window that comes up. The rows go in before the main window is made,
// so the list and the wizard opened from it have data to show. Windows are looked up as children
// of the main window by object name, which ties the test to those names. Save is the one path to a
// picture: it shows the widget, waits, grabs it and hands the image over under a name that carries
// the display scale.
class BillingInvoicesScreenshot : public testing::TBillingWindowTest {
 protected:
  static void Save(QWidget& Window, const QString& File) {
    // The wait for exposure makes sure the window is on the display, and the further 50 ms lets
    // late painting and layout finish before the grab. A failed ASSERT here leaves only Save, so
    // the test goes on to its next step.
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    // The scale the pictures were taken at, in the name (QT_SCALE_FACTOR=1.5: "_150").
    const double Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    // With QT_SCALE_FACTOR=1.5, qRound(150.0) turns "billing_invoices" into
    // "billing_invoices_150.png"; at scale 1 the name stays "billing_invoices.png".
    const QString Suffix = Scale == 1.0 ? QString() : QString("_%1").arg(qRound(Scale * 100));
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File + Suffix + ".png");
  }
};

TEST_F(BillingInvoicesScreenshot, TheInvoiceListAndTheReceivablesWizard) {
  OpenBilling();
  Billing.reset();
  RegisterBillingWindows();
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Phone, CurrencyID) values "
      "(10000, '1001', 'Zoe Brown', '555-0199', 1)");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values (10001, "
      "'1002', 'Area Agency on Aging', 1)");
  // Age is in days before today, so the invoices keep the same ages whenever the test runs.
  // InvoiceAmount is written as Owing + 10: invoice 10001 is for 52.5 with 42.5 still owing.
  const struct {
    int ID, Customer, Age;
    double Owing;
    bool Printed, Posted;
  } Invoices[] = {{10001, 10000, 1, 42.5, true, true},
                  {10002, 10001, 3, 120, true, false},
                  {10003, 10000, 33, 0, true, true},
                  {10004, 10001, 64, 310.75, false, false}};
  for (const auto& I : Invoices)
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, Printed, Posted, GLPeriod, GLYear, Description) values (" +
        std::to_string(I.ID) + ", " + std::to_string(I.Customer) + ", '" + std::to_string(I.ID) +
        "', '" + cairn::FormatDateTime("yyyy-mm-dd", cairn::Today() - I.Age) + "', " +
        std::to_string(I.Owing + 10) + ", " + std::to_string(I.Owing) + ", " +
        (I.Printed ? "True" : "False") + ", " + (I.Posted ? "True" : "False") +
        ", 12, 2026, 'Home-delivered meals')");
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, PaymentDate, ChequeAmount) values (1, "
      "'501', 10000, '" +
      cairn::FormatDateTime("yyyy-mm-dd", cairn::Today()) + "', 52.5)");
  // Allocates 10 of the 52.5 payment to invoice 10001, which is just the gap between its amount
  // and what it owes, and gives the payments view a row.
  Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (10001, 1, 1, 10)");
  auto* Window = new TFormARSystem(Module());
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));

  Window->Action("ActionEditInvoices")->trigger();
  auto* List = Window->findChild<TfrmARInvoices*>("frmARInvoices");
  ASSERT_NE(List, nullptr);
  Save(*List, "billing_invoices");
  Save(List->FilterDialog(), "billing_invoices_filter");
  List->FilterDialog().hide();
  Save(List->FindDialog(), "billing_invoices_find");
  List->FindDialog().hide();
  List->ShowPayments();
  ASSERT_NE(List->PaymentsView(), nullptr);
  Save(*List->PaymentsView(), "billing_invoice_payments");
  TFormSelectDeleteDate Picker(List);
  Save(Picker, "billing_select_delete_date");
  Picker.hide();

  Window->Action("ActionPrintStatements")->trigger();
  auto* Wizard = Window->findChild<TfrmARReports*>("frmARReports");
  ASSERT_NE(Wizard, nullptr);
  Save(*Wizard, "billing_ar_reports");
  Wizard->Next();
  Save(*Wizard, "billing_ar_reports_options");
  Wizard->Back();
  // Rows count from 0, so this picks the second report. It has to be chosen back on the first
  // page, before Next, for the following page to be pictured again for that report.
  Wizard->ListReports()->setCurrentRow(1);
  Wizard->Next();
  Save(*Wizard, "billing_ar_reports_history");
}

}  // namespace
}  // namespace bv
