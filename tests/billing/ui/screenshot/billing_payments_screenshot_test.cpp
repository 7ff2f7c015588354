// The payment list with its filter and find dialogs, the balance reset and the statement export
// on a real (virtual) X display. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "app/clock.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_payments_filter.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_export_statements.h"
#include "billing/ui/form_reset_balances.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Pictures the payment list, its two dialogs, the balance reset and the statement export, all
// reached from one billing main window or built with it as an argument. The customers and payments
// are inserted first, so that the lists have rows and the customer IDs 4 and 5 used later exist.
// Each window goes through Save, which waits until it is exposed before grabbing it, and is
// hidden, closed or rejected afterwards.
class PaymentsScreenshot : public testing::TBillingWindowTest {
 protected:
  static void Save(QWidget& Window, const char* File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File);
  }
  // As a member it is set up before the test body runs and lasts until the fixture is destroyed,
  // so it covers the seeding and all the windows.
  TFixedClockAndLocale Clock{46381.5};
};

TEST_F(PaymentsScreenshot, TheListItsDialogsTheResetAndTheExport) {
  OpenBilling();
  Billing.reset();
  RegisterBillingWindows();
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, ShipToName, CustomerType) "
      "values (4, 'A100', 'Ann Lee', 'Ann Lee', 'C')");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, ShipToName, CustomerType) "
      "values (5, 'F200', 'County Office on Aging', 'Bob Day', 'F')");
  // The values follow the column order of the insert below. The last two are Posted and
  // Reconciled, and the rows show three states: neither, both, and posted only. Customer 4 has two
  // payments and customer 5 has one.
  const char* Payments[] = {
      "(1, '1001', 4, 1, 2026, 11, cast('2026-11-02' as date), 40, false, false)",
      "(2, '1002', 4, 1, 2026, 11, cast('2026-11-09' as date), 25, true, true)",
      "(3, '88410', 5, 1, 2026, 12, cast('2026-12-01' as date), 1250.5, true, false)"};
  for (const char* Values : Payments)
    Run(std::string("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, "
                    "GLPeriod, PaymentDate, ChequeAmount, Posted, Reconciled) values ") +
        Values);
  auto* Window = new TFormARSystem(Module());
  Window->show();
  Window->Action("ActionEditPayments")->trigger();
  auto* List = Window->findChild<TfrmARPayments*>("frmARPayments");
  ASSERT_NE(List, nullptr);
  Save(*List, "billing_payments.png");
  TfrmARPaymentsFilter& Filter = List->FilterDialog();
  // Set before the picture, so that the filter is shown with customer 4 chosen.
  Filter.SetCustomerID(4);
  Save(Filter, "billing_payments_filter.png");
  Filter.hide();
  TfrmARPaymentsFind& Find = List->FindDialog();
  Save(Find, "billing_payments_find.png");
  Find.EditChequeNo()->setText("1002");
  Find.hide();

  Window->Action("ResetBalances1")->trigger();
  auto* Reset = Window->findChild<TFormResetBalances*>("FormResetBalances");
  ASSERT_NE(Reset, nullptr);
  // The enum value is used as the combo box's row, so its values have to follow the order of the
  // entries. The choice is made before a customer is picked for it.
  Reset->RzComboBoxCandidates()->setCurrentIndex(rcSelected);
  Reset->ChooseCustomer(5);
  Save(*Reset, "billing_reset_balances.png");
  Reset->close();

  TFormExportStatements Export(Module(), Window);
  Save(Export, "billing_export_statements.png");
  Export.reject();
}

}  // namespace
}  // namespace bv
