// The payment window (a payment being allocated, a posted and reconciled one) and the posting
// dialog on a real (virtual) X display, opened from the billing main window. Under
// QT_SCALE_FACTOR the pictures are named after the scale ("_150" for 1.5).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTableView>
#include <QTest>
#include <cstdlib>

#include "billing/payment_editor.h"
#include "billing/ui/form_ar_payment.h"
#include "billing/ui/form_ar_payments_post.h"
#include "billing/ui/form_ar_system.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "tests/billing/payment_test.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Pictures three stages of a payment: one being allocated, one posted and reconciled, and the
// dialog that posts the rest. The first is built through the form's own editor and then cancelled,
// while the other two come from rows inserted by SQL. Save hands each grab over under the name
// that Name derives from the stem and the display scale. The first form is fully deleted before
// the second payment form is made.
class PaymentScreenshot : public testing::TPaymentSeed<testing::TBillingWindowTest> {
 protected:
  static QString Name(const char* Stem) {
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    QString File = Stem;
    // An unset or empty variable or "1" leaves the stem alone; "1.5" gives qRound(150.0) and so
    // "billing_payment_150.png".
    if (Scale && *Scale && QString(Scale) != "1")
      File += "_" + QString::number(qRound(QString(Scale).toDouble() * 100));
    return File + ".png";
  }
  static void Save(QWidget& Window, const char* Stem) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), Name(Stem));
  }
};

TEST_F(PaymentScreenshot, APaymentBeingAllocatedAPostedOneAndThePostingDialog) {
  OpenBilling();
  Billing.reset();
  RegisterBillingWindows();
  auto* Main = new TFormARSystem(Module());
  Main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
  SeedPayments();
  Main->Action("ActionNewPayment")->trigger();
  auto* Form = Main->findChild<TfrmARPayment*>("frmARPayment");
  ASSERT_NE(Form, nullptr);
  TPaymentEditor& Editor = Form->Editor();
  Editor.Header().FieldByName("ChequeNo")->SetAsString("004417");
  Editor.Header().FieldByName("PaymentDate")->SetAsDateTime(Day(2026, 3, 10));
  ASSERT_TRUE(Editor.SetCustomerNo("1001"));
  Editor.Header().FieldByName("ChequeAmount")->SetAsCurrency(Money(296));
  // No amount is set on this row after its invoice is chosen. The second row takes 100 of the 296
  // cheque, which leaves 196 for invoice 1, the same amount the posted payment below gives it.
  // Each row is posted before going on.
  Editor.SetInvoice(Editor.AppendRow(), 1);
  Editor.PostRow();
  const int Second = Editor.AppendRow();
  Editor.SetInvoice(Second, 2);
  Editor.SetAmount(Second, acPayment, Money(100));
  // An empty optional, not a zero: the second row is left without a discount value.
  Editor.SetAmount(Second, acDiscount, std::nullopt);
  Editor.PostRow();
  // The editor was driven directly and not through the form's fields, so the form is told to show
  // the new values before it is pictured.
  Form->Redisplay();
  Save(*Form, "billing_payment");
  // The unfinished payment is dropped before its window closes. Sending the deferred deletions
  // then removes the closed form at once, without waiting for the event loop.
  Form->Editor().Cancel();
  Form->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
      "PaymentDate, ChequeAmount, Posted, Reconciled) values (7, '88', 10, 1, 2026, 12, "
      "'2026-12-01', 196, true, true)");
  // Allocates the whole 196 cheque of payment 7 to invoice 1; with the discount of 4 that makes
  // 200.
  Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount, DiscTakenAmount) values "
      "(1, 7, 1, 196, 4)");
  TfrmARPayment Posted(Module(), Main);
  // This form is a local variable, so Qt must not delete it on close; otherwise it would be
  // destroyed a second time at the end of the test.
  Posted.setAttribute(Qt::WA_DeleteOnClose, false);
  ASSERT_TRUE(Posted.StartEdit(7));
  Save(Posted, "billing_payment_posted");
  Posted.hide();

  // Payment 7 is already posted, so an unposted one is added before the posting dialog is built,
  // to give it something to post.
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
      "PaymentDate, ChequeAmount, Posted, Reconciled) values (8, '89', 10, 1, 2026, 12, "
      "'2026-12-01', 50, false, false)");
  TfrmARPaymentsPost Post(Module(), Main);
  Save(Post, "billing_post_payments");
}

}  // namespace
}  // namespace bv
