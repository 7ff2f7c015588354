// The payment window and the posting dialog, opened from the billing main window's menu, from
// the payment list and through the window catalogue, driven by keys and clicks.
#include "billing/ui/form_ar_payment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/window_catalogue.h"
#include "billing/payment_editor.h"
#include "billing/payment_posting.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_payments_post.h"
#include "billing/ui/form_ar_system.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "tests/billing/payment_test.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

using namespace cairn;

// Puts the payment seed on top of the billing window fixture. The tests drive the payment window
// through the helpers below and compare three things: what the window shows, what its Editor()
// holds, and what the tables store.
class PaymentWindow : public testing::TPaymentSeed<testing::TBillingWindowTest> {
 protected:
  // A failed ASSERT here makes the test framework skip the test body, so no test runs without a
  // main window on screen; TearDown still runs.
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Main = new TFormARSystem(Module());
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
    SeedPayments();
  }
  // Checks the message boxes for every test of the class, which is why the tests queue their
  // prompts and do not look at Failures() themselves. It has to come before the base class takes
  // its state down.
  void TearDown() override {
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TPaymentSeed::TearDown();
  }
  // Opens the window by the menu action and finds it under Main by object name, so it also works
  // as the start of a second or third payment within one test.
  TfrmARPayment& OpenNew() {
    Main->Action("ActionNewPayment")->trigger();
    auto* Form = Main->findChild<TfrmARPayment*>("frmARPayment");
    EXPECT_NE(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  // Selecting all first makes the text replace what the field holds instead of adding to it. Then
  // is the key that leaves the field, Tab by default; a caller can pass another one to test what
  // that key does.
  static void Type(QWidget* Edit, const QString& Text, Qt::Key Then = Qt::Key_Tab) {
    Edit->setFocus(Qt::OtherFocusReason);
    if (auto* Line = qobject_cast<QLineEdit*>(Edit)) Line->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Then);
    QApplication::processEvents();
  }
  // Events are processed after the key so that work the window puts off, such as moving the focus,
  // is done before the caller checks it.
  static void Key(QWidget* Target, Qt::Key K, Qt::KeyboardModifiers With = Qt::NoModifier) {
    QTest::keyClick(Target, K, With);
    QApplication::processEvents();
  }
  // Picks an entry of the open cell editor's drop-down and presses Enter in it.
  static void Pick(TfrmARPayment& Form, const char* Editor, const QString& Text) {
    // The open editor (closed ones wait for their deletion).
    QComboBox* Combo = nullptr;
    for (QComboBox* C : Form.Grid()->findChildren<QComboBox*>(Editor))
      if (C->isVisible()) Combo = C;
    ASSERT_NE(Combo, nullptr) << Editor;
    const int Index = Combo->findText(Text);
    // findText gives -1 for an entry that is not in the list. The failed check leaves Pick alone,
    // and the calling test goes on.
    ASSERT_GE(Index, 0) << Text.toStdString();
    Combo->setCurrentIndex(Index);
    Key(Combo, Qt::Key_Return);
  }
  // Typing in the current cell opens its editor with the first key; Enter saves it.
  static void TypeInCell(TfrmARPayment& Form, const QString& Text) {
    // The grid has the focus for the first character, and that character opens the editor. The
    // rest must go to the widget that has the focus by then: for "100", "1" goes to the grid and
    // "00" to the editor. A single character leaves nothing for the second call.
    QTest::keyClicks(Form.Grid(), Text.left(1));
    QTest::keyClicks(QApplication::focusWidget(), Text.mid(1));
    Key(QApplication::focusWidget(), Qt::Key_Return);
  }
  // Row and column of the grid's current cell, as a pair that a test can compare in one step.
  static std::pair<int, int> Cell(TfrmARPayment& Form) {
    return {Form.Grid()->currentIndex().row(), Form.Grid()->currentIndex().column()};
  }
  QPointer<TFormARSystem> Main;
};

TEST_F(PaymentWindow, StaffTypeAPaymentThroughItsControlsAndTheGridAndOKSavesIt) {
  TfrmARPayment& Form = OpenNew();
  EXPECT_EQ(Form.windowTitle(), "New Payment");
  // Ten digits are typed and the field takes the first eight; the caption and the stored cheque
  // number below show the same eight.
  Type(Form.Edit("ChequeNo"), "1234567890");
  EXPECT_EQ(Form.Edit("ChequeNo")->text(), "12345678") << "eight characters at most";
  EXPECT_EQ(Form.windowTitle(), "Payment Check 12345678");
  // The date: a typed date, then a day back with "-".
  Type(Form.Edit("PaymentDate"), "03/11/26", Qt::Key_Minus);
  Key(Form.Edit("PaymentDate"), Qt::Key_Tab);
  EXPECT_EQ(Form.Editor().Header().FieldByName("PaymentDate")->AsDateTime(), Day(2026, 3, 10));
  EXPECT_EQ(Form.Edit("PaymentDate")->text(), "10 Mar 26");
  // The customer number; Enter there goes back to the cheque number.
  Type(Form.editCustomerNo(), "1001", Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Form.Edit("ChequeNo"));
  EXPECT_EQ(Form.Editor().Header().FieldByName("CustomerID")->AsInteger(), 10);
  EXPECT_EQ(Form.ComboBank()->currentText(), "Meal Deliveries Account");
  EXPECT_TRUE(Form.LabelAddress()->isVisible());
  EXPECT_EQ(Form.LabelAddress()->text(), "1 Elm St, Springfield");

  // Page Down outside the grid starts its first row at the invoice.
  Key(Form.Edit("ChequeNo"), Qt::Key_PageDown);
  EXPECT_EQ(QApplication::focusWidget(), Form.Grid());
  EXPECT_EQ(Cell(Form), std::pair(0, 0));
  Key(Form.Grid(), Qt::Key_F2);
  Pick(Form, "ComboInvoiceNo", "10001");
  // 10001 is paid with its discount (the payment dated within ten days) and Enter went to the
  // payment.
  EXPECT_EQ(Cell(Form), std::pair(0, int(acPayment)));
  EXPECT_EQ(Form.Grid()->model()->index(0, acPayment).data().toString(), "196.00");
  EXPECT_EQ(Form.Grid()->model()->index(0, acDiscount).data().toString(), "4.00");
  EXPECT_EQ(Form.Grid()->model()->index(0, acOwing).data().toString(), "200.00");
  // Enter through the amounts to the account, whose write-off is... 0: on to a new row.
  Key(Form.Grid(), Qt::Key_Return);
  Key(Form.Grid(), Qt::Key_Return);
  EXPECT_EQ(Cell(Form), std::pair(0, int(acWriteOff)));
  Key(Form.Grid(), Qt::Key_Return);
  EXPECT_EQ(Cell(Form), std::pair(0, int(acGLAccount)));
  Key(Form.Grid(), Qt::Key_Return);
  // Return in the account cell, the end of the row, appended a second row and moved to its first
  // cell.
  EXPECT_EQ(Form.Editor().RowCount(), 2);
  EXPECT_EQ(Cell(Form), std::pair(1, 0));
  // The second row on 10002 (its discount open until 15 March): a partial payment typed, the
  // discount typed away.
  Key(Form.Grid(), Qt::Key_F2);
  Pick(Form, "ComboInvoiceNo", "10002");
  // 147.00 is the 150.00 owed on 10002 less its discount of 3.00, offered because the payment date
  // of 10 March lies before the discount ends.
  EXPECT_EQ(Form.Grid()->model()->index(1, acPayment).data().toString(), "147.00");
  // Typing over the proposed payment keeps the row but replaces the amount, and Enter moves on to
  // the discount.
  TypeInCell(Form, "100");
  EXPECT_EQ(Form.Grid()->model()->index(1, acPayment).data().toString(), "100.00");
  EXPECT_EQ(Cell(Form), std::pair(1, int(acDiscount)));
  // The discount has to be typed away separately, since a smaller payment does not clear it; the
  // saved row below shows 100 and 0.
  TypeInCell(Form, "0");
  EXPECT_EQ(Cell(Form), std::pair(1, int(acWriteOff)));
  // Shift+Tab at the first cell goes back to the year.
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(0, 0));
  QApplication::processEvents();
  Key(Form.Grid(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), Form.Edit("GLYear"));
  EXPECT_EQ(Form.Edit("GLYear")->text(), "26");

  // OK without an amount asks for the total and fills it in; the next OK saves.
  Prompt.Expect(pkConfirmation, "Check amount is 296.00\rIs this correct?", paYes);
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  EXPECT_EQ(Form.Edit("ChequeAmount")->text(), "296.00");
  // The window frees itself after a successful save, so Form may not be used after the deferred
  // deletion below. The QPointer can still be asked whether it is gone.
  QPointer<TfrmARPayment> Open(&Form);
  std::vector<int> Saved;
  // Connected before the second OK, as the signal comes while that click is being handled. It
  // carries the ID of the saved payment, 1 being the first.
  QObject::connect(&Form, &TfrmARPayment::PaymentSaved, [&](int ID) { Saved.push_back(ID); });
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  EXPECT_EQ(Saved, std::vector<int>{1});
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Open.isNull()) << "closed and freed";
  EXPECT_EQ(Rows("select ChequeNo, CustomerID, BankID, PaymentDate, ChequeAmount from ARPmt"),
            std::vector<std::string>{"12345678|10|1|3/10/2026|296"});
  // The allocations store the invoice's ID, not its number: 1 is 10001 and 2 is 10002. Seq follows
  // the order of the rows in the grid.
  EXPECT_EQ(Rows("select ARInvoiceID, Seq, PaymentAmount, DiscTakenAmount from ARInvPmt order by "
                 "Seq"),
            (std::vector<std::string>{"1|1|196|4", "2|2|100|0"}));
}

TEST_F(PaymentWindow, RefusalsSelectTheirControlAndCancelOrNoLeavesNothingStored) {
  TfrmARPayment& Form = OpenNew();
  Type(Form.Edit("ChequeNo"), "77");
  Type(Form.editCustomerNo(), "1001");
  Type(Form.Edit("ChequeAmount"), "100");
  Key(Form.Edit("ChequeAmount"), Qt::Key_PageDown);
  Key(Form.Grid(), Qt::Key_F2);
  Pick(Form, "ComboInvoiceNo", "10002");
  // A row allocated 60.00 of the 100.00 cheque.
  TypeInCell(Form, "60");
  // 100.00 less 60.00 leaves the 40.00 named in the message. The refusal keeps the window open and
  // puts the focus on the grid, where the mistake can be mended.
  Prompt.Expect(pkWarning,
                "The total of payment(s) must equal the check amount.\n\rThe check amount is "
                "100.00\n\rYour payment total is 60.00\n\r40.00 has yet to be allocated.");
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), Form.Grid());
  // A second invoice that is not posted is refused; the customer is fixed while rows exist.
  Key(Form.Grid(), Qt::Key_PageDown);
  EXPECT_EQ(Cell(Form), std::pair(1, 0));
  Key(Form.Grid(), Qt::Key_F2);
  // The refusal comes while Pick presses Enter, so it has to be queued before that.
  Prompt.Expect(pkError, "Invoice '10003' has not been posted");
  Pick(Form, "ComboInvoiceNo", "10003");
  Prompt.Expect(pkError, "Customer cannot be changed unless invoices are removed first");
  // The refused number stays in the edit while the record keeps customer 10. Escape then puts the
  // old number back into the edit.
  Type(Form.editCustomerNo(), "1002");
  EXPECT_EQ(Form.Editor().Header().FieldByName("CustomerID")->AsInteger(), 10);
  Key(Form.editCustomerNo(), Qt::Key_Escape);
  EXPECT_EQ(Form.editCustomerNo()->text(), "1001");
  // Closing a changed payment asks; No drops it, its number used.
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paNo);
  Form.close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("select count(*) from ARInvPmt"), std::vector<std::string>{"0"});
  // The number is taken when the payment is started, not when it is saved, so a dropped payment
  // leaves a gap: payment 1 is nowhere stored and the next will be 2.
  EXPECT_EQ(Rows("select NextPaymentID from ARPmtCtl"), std::vector<std::string>{"2"});
  // An untouched new payment closes silently; Cancel the same.
  TfrmARPayment& Again = OpenNew();
  // No answer is queued for this window or for the Cancel below, so a question from either would
  // not be expected. Cancel drops the typed cheque number without asking, unlike closing the
  // window.
  Again.close();
  TfrmARPayment& Third = OpenNew();
  Type(Third.Edit("ChequeNo"), "78");
  QTest::mouseClick(Third.btnCancel(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
}

TEST_F(PaymentWindow, GridKeysDeleteAnAccountAndTheMenuFillsAmounts) {
  TfrmARPayment& Form = OpenNew();
  Type(Form.editCustomerNo(), "1001");
  Key(Form.editCustomerNo(), Qt::Key_PageDown);
  Key(Form.Grid(), Qt::Key_F2);
  Pick(Form, "ComboInvoiceNo", "10002");
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(0, acPayment));
  // Writes off the whole 150.00 owed on 10002 and fills in the account, 500 "Bad debts", along
  // with it.
  Form.MenuAction("WriteOff1")->trigger();
  EXPECT_EQ(Form.Grid()->model()->index(0, acWriteOff).data().toString(), "150.00");
  EXPECT_EQ(Form.Grid()->model()->index(0, acGLAccount).data().toString(), "500");
  EXPECT_EQ(Form.Grid()->model()->index(0, acAccountName).data().toString(), "Bad debts");
  // The account is emptied from its name column: Delete there clears the account number too, since
  // both cells show the same account.
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(0, acAccountName));
  Key(Form.Grid(), Qt::Key_Delete);
  EXPECT_EQ(Form.Grid()->model()->index(0, acGLAccount).data().toString(), "");
  // Replaces the amounts of the row: 147.00 paid and 3.00 discount again make up the 150.00.
  Form.MenuAction("PayTakeDiscount1")->trigger();
  EXPECT_EQ(Form.Grid()->model()->index(0, acPayment).data().toString(), "147.00");
  EXPECT_EQ(Form.Grid()->model()->index(0, acDiscount).data().toString(), "3.00");
  // Ctrl+Ins appends a row, Escape drops it again; Ctrl+Del deletes the first.
  Key(Form.Grid(), Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(Form.Editor().RowCount(), 2);
  // The appended row is still blank, so Escape takes it away again and does not clear cells in the
  // row above.
  Key(Form.Grid(), Qt::Key_Escape);
  EXPECT_EQ(Form.Editor().RowCount(), 1);
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(0, 0));
  // Ctrl+Del removes the whole row, while Delete alone cleared a single account above.
  Key(Form.Grid(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Form.Editor().RowCount(), 0);
  // Delete in the bank box empties the bank.
  Form.ComboBank()->setFocus();
  Key(Form.ComboBank(), Qt::Key_Delete);
  // The field must be null, meaning no bank at all, and not a zero that would point at a bank that
  // does not exist.
  EXPECT_TRUE(Form.Editor().Header().FieldByName("BankID")->IsNull());
  QTest::mouseClick(Form.btnCancel(), Qt::LeftButton);
}

// A line starts as in the program's other grids: a double click on the empty grid, Insert, and
// Down on the last line (but not on a fresh blank one).
TEST_F(PaymentWindow, ADoubleClickInsertOrDownOnTheLastLineStartsAnAllocationLine) {
  TfrmARPayment& Form = OpenNew();
  Type(Form.editCustomerNo(), "1001");
  ASSERT_EQ(Form.Editor().RowCount(), 0);
  // The click goes to the viewport, the part of a Qt item view that receives the mouse. There are
  // no rows yet, so the point lies on empty ground.
  QTest::mouseDClick(Form.Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  QApplication::processEvents();
  EXPECT_EQ(Form.Editor().RowCount(), 1);
  EXPECT_EQ(QApplication::focusWidget(), Form.Grid());
  EXPECT_EQ(Cell(Form), std::pair(0, 0));
  Key(Form.Grid(), Qt::Key_Down);
  EXPECT_EQ(Form.Editor().RowCount(), 1) << "a blank line is not followed by another";
  Key(Form.Grid(), Qt::Key_F2);
  Pick(Form, "ComboInvoiceNo", "10001");
  // Picking the invoice moved on to the payment cell, so the current cell is put back on the
  // invoice column before the next key.
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(0, acInvoiceNo));
  // The last line now has an invoice, which is what lets Down start the next one.
  Key(Form.Grid(), Qt::Key_Down);
  EXPECT_EQ(Form.Editor().RowCount(), 2);
  EXPECT_EQ(Cell(Form), std::pair(1, 0));
  Key(Form.Grid(), Qt::Key_F2);
  Pick(Form, "ComboInvoiceNo", "10002");
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(1, acInvoiceNo));
  // Insert pressed on the second line adds the third line after it.
  Key(Form.Grid(), Qt::Key_Insert);
  EXPECT_EQ(Form.Editor().RowCount(), 3);
  EXPECT_EQ(Cell(Form), std::pair(2, 0));
  // Up and Down between kept lines move, nothing more.
  Key(Form.Grid(), Qt::Key_Escape);
  ASSERT_EQ(Form.Editor().RowCount(), 2);
  Form.Grid()->setCurrentIndex(Form.Grid()->model()->index(0, acInvoiceNo));
  // The first line is not the last, so Down just moves to row 1 and the row count stays at 2.
  Key(Form.Grid(), Qt::Key_Down);
  EXPECT_EQ(Form.Editor().RowCount(), 2);
  EXPECT_EQ(Cell(Form), std::pair(1, 0));
  QTest::mouseClick(Form.btnCancel(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
}

TEST_F(PaymentWindow, APostedPaymentOpenedThroughTheCatalogueIsReadOnly) {
  // Payment 7 is written straight into the tables as already posted and reconciled, as the window
  // itself saves a payment without posting it.
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
      "PaymentDate, ChequeAmount, Posted, Reconciled) values (7, '88', 10, 1, 2026, 12, "
      "'2026-12-01', 10, true, true)");
  Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (1, 7, 1, 10)");
  // The catalogue makes the window from its class name and hands it over as a plain QWidget, so
  // StartEdit is called by name through Qt's meta-object. Found tells whether payment 7 could be
  // loaded.
  QWidget* Window =
      TWindowCatalogue::Instance().ShowModuleWindow("TfrmARPayment", Module(), [](QWidget& Form) {
        bool Found = false;
        QMetaObject::invokeMethod(&Form, "StartEdit", Q_RETURN_ARG(bool, Found), Q_ARG(int, 7));
        EXPECT_TRUE(Found);
      });
  auto* Form = qobject_cast<TfrmARPayment*>(Window);
  ASSERT_NE(Form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
  EXPECT_EQ(Form->windowTitle(), "Payment Check 88");
  EXPECT_TRUE(Form->ImagePosted()->isVisible());
  EXPECT_TRUE(Form->ImageReconciled()->isVisible());
  EXPECT_TRUE(Form->editCustomerNo()->isReadOnly());
  EXPECT_FALSE(Form->MenuAction("New1")->isEnabled());
  // With no edit triggers, neither a key nor a click can open a cell editor, though the grid still
  // shows the allocation.
  EXPECT_EQ(Form->Grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(Form->Grid()->model()->index(0, acInvoiceNo).data().toString(), "10001");
  // Its controls take no typing.
  EXPECT_TRUE(Form->Edit("ChequeNo")->isReadOnly());
  // Goes through the same keys as ordinary typing and then looks in the table, so the check covers
  // the stored value and not just the read-only flag.
  Type(Form->Edit("ChequeNo"), "99");
  EXPECT_EQ(Rows("select ChequeNo from ARPmt"), std::vector<std::string>{"88"});
  Form->close();
}

TEST_F(PaymentWindow, PostingFromTheMenuRefusesWhileAPaymentWindowIsOpenThenPosts) {
  // An unposted payment of 196 with 4 discount settles invoice 10001, the one with ID 1, in full.
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
      "PaymentDate, ChequeAmount, Posted, Reconciled) values (7, '88', 10, 1, 2026, 12, "
      "'2026-12-01', 196, false, false)");
  Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount, DiscTakenAmount) values "
      "(1, 7, 1, 196, 4)");
  TfrmARPayment& Payment = OpenNew();
  std::vector<int> Results;
  // One handler serves both runs. If OK is refused the dialog stays open and has to be cancelled,
  // or the menu action would not return. The results therefore read Rejected for the first run and
  // Accepted for the second.
  Main->OnDialogShown = [&](QDialog& Dialog) {
    auto* Post = qobject_cast<TfrmARPaymentsPost*>(&Dialog);
    ASSERT_NE(Post, nullptr);
    EXPECT_EQ(Post->windowTitle(), "Post AR Payments");
    EXPECT_EQ(Post->LabelCount()->text(), "1 payment(s) to be posted");
    QTest::mouseClick(Post->btnOK(), Qt::LeftButton);
    if (Post->isVisible()) QTest::mouseClick(Post->btnCancel(), Qt::LeftButton);
    Results.push_back(Post->result());
  };
  Prompt.Expect(pkError, "A conflicting program is running...\rPlease close 'AR Payment' form");
  Main->findChild<QAction*>("PostPayments1")->trigger();
  EXPECT_EQ(Rows("select Posted from ARPmt"), std::vector<std::string>{"False"});
  // The open window was what blocked the posting, so it is closed and really freed before the
  // second try.
  Payment.close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Main->findChild<QAction*>("PostPayments1")->trigger();
  EXPECT_EQ(Results, (std::vector<int>{QDialog::Rejected, QDialog::Accepted}));
  EXPECT_EQ(Rows("select Posted from ARPmt"), std::vector<std::string>{"True"});
  // Posting moves 196 to the paid amount and 4 to the discount, which brings the 200 owed to 0.
  EXPECT_EQ(Rows("select PaidAmount, DiscTakenAmount, Owing from ARInv where ARInvoiceID = 1"),
            std::vector<std::string>{"196|4|0"});
  // The customer's balance falls by payment and discount together: 196 + 4 = 200.
  EXPECT_EQ(Rows("select Balance from CBalance where CustomerID = 10"),
            std::vector<std::string>{"-200"});
  // Nothing left: OK closes at once.
  Main->OnDialogShown = [&](QDialog& Dialog) {
    auto* Post = qobject_cast<TfrmARPaymentsPost*>(&Dialog);
    ASSERT_NE(Post, nullptr);
    EXPECT_EQ(Post->LabelCount()->text(), "0 payment(s) to be posted");
    QTest::mouseClick(Post->btnOK(), Qt::LeftButton);
    EXPECT_FALSE(Post->isVisible());
    Results.push_back(Post->result());
  };
  Main->findChild<QAction*>("PostPayments1")->trigger();
  EXPECT_EQ(Results.back(), QDialog::Rejected);
}

// Staff enter a payment from the list, see it there, and post it as they close the list.
TEST_F(PaymentWindow, APaymentEnteredFromTheListIsItsCurrentRowAndClosingTheListPostsIt) {
  // Payment 7 is already posted, so it gives the list a second row without adding to the count in
  // the posting dialog.
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
      "PaymentDate, ChequeAmount, Posted, Reconciled) values (7, '88', 10, 1, 2026, 12, "
      "'2026-12-01', 0, true, false)");
  // Moves the counter past the row inserted by hand, so that the new payment gets ID 8.
  Run("update ARPmtCtl set NextPaymentID = 8");
  Main->findChild<QAction*>("AcceptPayments1")->trigger();
  auto* List = Main->findChild<TfrmARPayments*>("frmARPayments");
  ASSERT_NE(List, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(List));
  QTest::mouseClick(List->btnNew(), Qt::LeftButton);
  auto* Form = Main->findChild<TfrmARPayment*>("frmARPayment");
  ASSERT_NE(Form, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
  EXPECT_EQ(Form->windowTitle(), "New Payment");
  Type(Form->Edit("ChequeNo"), "555");
  Type(Form->Edit("PaymentDate"), "03/10/26");
  Type(Form->editCustomerNo(), "1001");
  Type(Form->Edit("ChequeAmount"), "196");
  Key(Form->Edit("ChequeAmount"), Qt::Key_PageDown);
  Key(Form->Grid(), Qt::Key_F2);
  Pick(*Form, "ComboInvoiceNo", "10001");
  QTest::mouseClick(Form->btnOK(), Qt::LeftButton);
  // Frees the saved window, so that the search by name finds nothing here and finds the reopened
  // window further down.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Main->findChild<TfrmARPayment*>("frmARPayment"), nullptr) << "saved and closed";
  ASSERT_EQ(Rows("select PaymentID, ChequeNo, Posted from ARPmt order by PaymentID"),
            (std::vector<std::string>{"7|88|True", "8|555|False"}));
  // The list shows it, as its current row.
  EXPECT_EQ(List->Table1().RecordCount(), 2);
  // The list's table has moved to the new payment, so Return on the grid below opens that one.
  EXPECT_EQ(List->Table1().FieldByName("PaymentID")->AsInteger(), 8);
  // The list has the newest date first: 1 December is row 0, and the 10 March payment is row 1,
  // although it was entered last.
  EXPECT_EQ(List->DBGrid1()->CurrentRow(), 1) << "the older date sorts after payment 7";
  // Edit opens the current payment.
  QTest::keyClick(List->DBGrid1(), Qt::Key_Return);
  Form = Main->findChild<TfrmARPayment*>("frmARPayment");
  ASSERT_NE(Form, nullptr);
  EXPECT_EQ(Form->windowTitle(), "Payment Check 555");
  EXPECT_EQ(Form->Grid()->model()->index(0, acInvoiceNo).data().toString(), "10001");
  QTest::mouseClick(Form->btnCancel(), Qt::LeftButton);
  // The payment window has to be gone before the list closes, since posting is refused while one
  // is open.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Closing the list offers the posting dialog: Cancel posts nothing, OK posts.
  std::vector<std::string> Offered;
  // The handler below refers to this variable, so changing it between the two closings turns
  // Cancel into OK without a new handler.
  bool Accept = false;
  Main->OnDialogShown = [&](QDialog& Dialog) {
    auto* Post = qobject_cast<TfrmARPaymentsPost*>(&Dialog);
    ASSERT_NE(Post, nullptr);
    Offered.push_back(Post->LabelCount()->text().toStdString());
    QTest::mouseClick(Accept ? Post->btnOK() : Post->btnCancel(), Qt::LeftButton);
  };
  List->close();
  EXPECT_EQ(Rows("select Posted from ARPmt where PaymentID = 8"),
            std::vector<std::string>{"False"});
  // The menu brings back the same list window: closing hides it and does not free it, so List
  // stays usable.
  Main->findChild<QAction*>("AcceptPayments1")->trigger();
  Accept = true;
  List->close();
  // The count is 1 both times: Cancel left payment 8 waiting, and payment 7 was posted from the
  // start.
  EXPECT_EQ(Offered,
            (std::vector<std::string>{"1 payment(s) to be posted", "1 payment(s) to be posted"}));
  EXPECT_EQ(Rows("select Posted from ARPmt where PaymentID = 8"), std::vector<std::string>{"True"});
  EXPECT_EQ(Rows("select PaidAmount, DiscTakenAmount, Owing from ARInv where ARInvoiceID = 1"),
            std::vector<std::string>{"196|4|0"});
  // Nothing left to post: closing asks nothing.
  Main->findChild<QAction*>("AcceptPayments1")->trigger();
  // The reopened list has read the new state of its payments before it is closed for the last
  // time.
  EXPECT_EQ(List->Table1().FieldByName("PostedText")->AsString(), "Yes");
  List->close();
  // Still two entries, so the last closing showed no dialog.
  EXPECT_EQ(Offered.size(), 2u);
}

}  // namespace
}  // namespace bv
