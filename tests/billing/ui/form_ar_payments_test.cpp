// The payment list with its filter and find dialogs, opened from the billing main window and
// from the customer list, driven as staff do.
#include "billing/ui/form_ar_payments.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/clock.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/ui/multi_select_grid.h"
#include "billing/ui/form_ar_payment.h"
#include "billing/ui/form_ar_payments_filter.h"
#include "billing/ui/form_ar_payments_post.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_customers.h"
#include "clients/main_window_rules.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {

namespace {

using namespace cairn;

// Fixture for driving the payment list through real windows. SetUp seeds three payments for two
// customers and opens the main window. Two hooks, one on the main window and one on the list, pass
// every dialog they are given through the same steps: its class name goes into Dialogs, the script
// in OnDialog operates it, and a dialog still visible is rejected. So a test sets OnDialog before
// the action that raises the dialog, and no dialog waits for a user.
class Payments : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Phone, CurrencyID, "
        "CustomerType) values (4, 'A100', 'Ann Lee', '555-0100', 1, 'C')");
    // Bob gets no Phone and a currency other than Ann's. The phone action's enabled state and the
    // currency filter are checked against these differences.
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID, CustomerType) "
        "values (5, 'B200', 'Bob Day', 2, 'C')");
    Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Canadian $', "
        "0.73)");
    // Newest first: 3 (Bob, unposted, three rows), 2 (Ann, posted), 1 (Ann, unposted).
    Payment(1, "1001", 4, "2026-03-02", 40, false, false);
    Payment(2, "1002", 4, "2026-03-09", 25, true, true);
    Payment(3, "2001", 5, "2026-03-16", 90, false, false);
    // Seq comes from Invoice - 9, so invoices 10, 11 and 12 get 1, 2 and 3. The three rows of 30
    // add up to the cheque's 90.
    for (int Invoice : {10, 11, 12})
      Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (" +
          std::to_string(Invoice) + ", 3, " + std::to_string(Invoice - 9) + ", 30)");
    Main = new TFormARSystem(Module());
    // Used for dialogs raised through the main window, including those that come up before
    // OpenList has put its own hook on the list. The visibility check matters: reject() on a
    // dialog the script has already accepted would overwrite its result.
    Main->OnDialogShown = [this](QDialog& Dialog) {
      Dialogs.push_back(Dialog.metaObject()->className());
      if (OnDialog) OnDialog(Dialog);
      if (Dialog.isVisible()) Dialog.reject();
    };
    Main->show();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  // Adds one ARPmt row. Bank, year and period are the same for all payments, which is why the list
  // shows 3/2026 whatever the date. Date is ISO text that the SQL casts to a date.
  void Payment(int ID, const char* Cheque, int Customer, const char* Date, double Amount,
               bool Posted, bool Reconciled) {
    Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
        "PaymentDate, ChequeAmount, Posted, Reconciled) values (" +
        std::to_string(ID) + ", '" + Cheque + "', " + std::to_string(Customer) + ", 1, 2026, 3, " +
        "cast('" + Date + "' as date), " + std::to_string(Amount) + ", " +
        (Posted ? "true" : "false") + ", " + (Reconciled ? "true" : "false") + ")");
  }
  // Opens the list by the main window's action, finds it by object name among the window's
  // children and installs the dialog hook on it. The hook stays on that list object, so closing
  // and reopening the same list needs no second call.
  TfrmARPayments& OpenList() {
    Main->Action("ActionEditPayments")->trigger();
    auto* List = Main->findChild<TfrmARPayments*>("frmARPayments");
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and this
    // function must return a reference.
    EXPECT_NE(List, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    // Stands in for a modal run: the dialog is shown without an event loop of its own and the
    // script works it synchronously. The list gets the returned value as the dialog's outcome.
    List->RunDialog = [this](QDialog& Dialog) {
      Dialogs.push_back(Dialog.metaObject()->className());
      Dialog.show();
      if (OnDialog) OnDialog(Dialog);
      // Read before the clean-up below, because reject() sets the result to Rejected.
      const int Result = Dialog.result();
      if (Dialog.isVisible()) Dialog.reject();
      return Result;
    };
    return *List;
  }
  // The cheque numbers the list shows, in order.
  static std::vector<std::string> Cheques(TfrmARPayments& List) {
    // Walks the table's own cursor, so the rows come in the current sort order and through the
    // current filter. The call moves the current payment: it ends on the first row, and tests that
    // read fields afterwards rely on that. Select a row again before acting on another one.
    std::vector<std::string> Result;
    TCairnTable& Table = List.Table1();
    for (Table.First(); !Table.Eof(); Table.Next())
      Result.push_back(Table.FieldByName("ChequeNo")->AsString());
    Table.First();
    return Result;
  }
  // Row counts from 0 in the order displayed, so the same payment has another row after a sort,
  // filter or delete. Pending events are processed so that whatever follows the current row is up
  // to date before the test looks.
  static void Select(TfrmARPayments& List, int Row) {
    List.DBGrid1()->SetCurrentRow(Row);
    QApplication::processEvents();
  }
  // Looks a control up by object name and type. A missing one is reported with its name, and the
  // caller then receives null.
  template <class T>
  static T* Child(QWidget& Parent, const char* Name) {
    T* Found = Parent.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  // The whole part counts days from 30 December 1899; the .5 is noon.
  TFixedClockAndLocale Clock{46381.5};  // 25 December 2026
  QPointer<TFormARSystem> Main;
  // Class names in the order the dialogs came up, with the namespace, as in
  // "bv::TfrmARPaymentsPost". Both hooks append here.
  std::vector<std::string> Dialogs;
  // Stays in force until replaced. When empty, the hooks just record the dialog and reject it.
  std::function<void(QDialog&)> OnDialog;
};

TEST_F(Payments, TheListShowsNewestFirstWithTheCustomerAndTheFourTitles) {
  TfrmARPayments& List = OpenList();
  EXPECT_EQ(List.windowTitle(), "AR Payments");
  EXPECT_EQ(Cheques(List), (std::vector<std::string>{"2001", "1002", "1001"}));
  // Cheques() left the table on its first row, so the fields below are those of 2001, Bob's
  // payment of 16 March.
  TCairnTable& Table = List.Table1();
  EXPECT_EQ(Table.FieldByName("CustomerName")->AsString(), "Bob Day");
  EXPECT_EQ(Table.FieldByName("Periodppyyyy")->AsString(), "3/2026");
  EXPECT_EQ(Table.FieldByName("PaymentDate")->DisplayText(), "16 Mar 26");
  EXPECT_EQ(Table.FieldByName("ChequeAmount")->DisplayText(), "90.00");
  EXPECT_EQ(Table.FieldByName("PostedText")->AsString(), "No");
  // The grid shows the marks in words: 1002 is posted.
  QAbstractItemModel* Grid = List.DBGrid1()->model();
  // The column is found by its heading, so the check does not depend on column order; -1 means no
  // such heading.
  int PostedColumn = -1;
  for (int Column = 0; Column < Grid->columnCount(); ++Column)
    if (Grid->headerData(Column, Qt::Horizontal).toString() == "Posted") PostedColumn = Column;
  ASSERT_GE(PostedColumn, 0);
  EXPECT_EQ(Grid->index(1, PostedColumn).data().toString(), "Yes");
  EXPECT_EQ(Grid->index(0, PostedColumn).data().toString(), "No");
  Child<QAction>(List, "SortByChequeNo1")->trigger();
  EXPECT_EQ(Cheques(List), (std::vector<std::string>{"1001", "1002", "2001"}));
  // Back to date order, which the expectations below assume.
  Child<QAction>(List, "SortByDate1")->trigger();

  // Unreconciled alone, then with a filter of the dialog.
  QAction* Unreconciled = Child<QAction>(List, "Unreconciled1");
  // 1002 is the one payment seeded as reconciled, so it is the one that drops out.
  Unreconciled->trigger();
  EXPECT_EQ(List.windowTitle(), "AR Payments (Outstanding)");
  EXPECT_EQ(Cheques(List), (std::vector<std::string>{"2001", "1001"}));
  Unreconciled->trigger();
  EXPECT_EQ(List.windowTitle(), "AR Payments");
  EXPECT_EQ(Cheques(List).size(), 3u);

  // Ann has 1001 and 1002, and 1002 is posted, so customer 4 with "not posted" leaves 1001.
  OnDialog = [&](QDialog& Dialog) {
    auto& Filter = static_cast<TfrmARPaymentsFilter&>(Dialog);
    Filter.SetCustomerID(4);
    Filter.RadioPosted(scNo)->click();
    QTest::mouseClick(Child<QPushButton>(Filter, "btnOK"), Qt::LeftButton);
  };
  QTest::mouseClick(Child<QToolButton>(List, "btnFilter"), Qt::LeftButton);
  EXPECT_EQ(Table.Filter(), "(CustomerID = 4) AND (Posted <> true)");
  EXPECT_EQ(List.windowTitle(), "AR Payments (Filtered)");
  EXPECT_EQ(Cheques(List), std::vector<std::string>{"1001"});
  // The toggle adds its condition to the dialog's filter instead of replacing it.
  Unreconciled->trigger();
  EXPECT_EQ(Table.Filter(), "(CustomerID = 4) AND (Posted <> true) AND (Reconciled <> true)");
  EXPECT_EQ(List.windowTitle(), "AR Payments (Outstanding, Filtered)");
  Unreconciled->trigger();

  // A day: only its payments; the unreconciled toggle drops it until the next OK.
  OnDialog = [&](QDialog& Dialog) {
    auto& Filter = static_cast<TfrmARPaymentsFilter&>(Dialog);
    // The dialog keeps its choices between openings. Without the reset, customer 4 and "not
    // posted" from the previous OK would still be in the filter along with the day.
    QTest::mouseClick(Child<QPushButton>(Filter, "btnReset"), Qt::LeftButton);
    Filter.SetDate(EncodeDate(2026, 3, 9));
    QTest::mouseClick(Child<QPushButton>(Filter, "btnOK"), Qt::LeftButton);
  };
  QTest::mouseClick(Child<QToolButton>(List, "btnFilter"), Qt::LeftButton);
  EXPECT_EQ(Table.Filter(), "(PaymentDate = '2026-03-09')");
  EXPECT_EQ(Cheques(List), std::vector<std::string>{"1002"});
  // 1002, the payment of 9 March, is reconciled. Had the day stayed in the filter, the list would
  // now be empty; instead both unreconciled payments show.
  Unreconciled->trigger();
  EXPECT_EQ(Table.Filter(), "(Reconciled <> true)");
  EXPECT_EQ(Cheques(List), (std::vector<std::string>{"2001", "1001"}));
  EXPECT_EQ(List.windowTitle(), "AR Payments (Outstanding, Filtered)");
  Unreconciled->trigger();

  // Cancel puts the choices back, the day included.
  OnDialog = [&](QDialog& Dialog) {
    auto& Filter = static_cast<TfrmARPaymentsFilter&>(Dialog);
    Filter.SetDate(0);
    Filter.SetCustomerID(5);
    QTest::mouseClick(Child<QPushButton>(Filter, "btnCancel"), Qt::LeftButton);
  };
  QTest::mouseClick(Child<QToolButton>(List, "btnFilter"), Qt::LeftButton);
  // The dialog returns to the state of the last OK: the day is 9 March again, and the customer is
  // 0, meaning none, because that OK followed a reset.
  EXPECT_EQ(List.FilterDialog().Date(), EncodeDate(2026, 3, 9));
  EXPECT_EQ(List.FilterDialog().CustomerID(), 0);

  // The hidden currency hides the payments of customers of another currency.
  List.FilterDialog().Reset();
  // Set directly on the dialog object and applied without showing it. Currency 2 belongs to Bob
  // alone, so 2001 remains.
  List.FilterDialog().SetCurrencyID(2);
  List.ApplyFilter(List.FilterDialog().Filter());
  EXPECT_EQ(Cheques(List), std::vector<std::string>{"2001"});
  EXPECT_EQ(List.windowTitle(), "AR Payments (Filtered)");
}

TEST_F(Payments, DeleteRefusesPostedPaymentsAndRemovesAnUnpostedOneWithItsRows) {
  TfrmARPayments& List = OpenList();
  Select(List, 1);  // 1002, posted
  EXPECT_FALSE(List.btnDelete()->isEnabled());
  // Expected prompts are queued before the action that raises them. Delete() is called directly
  // because a click on the disabled button would do nothing, and the method has to refuse on its
  // own as well.
  Prompt.Expect(pkWarning, "A Payment that has been Posted\r\ncan't be deleted!");
  List.Delete();
  Select(List, 0);  // 2001, with three rows
  EXPECT_TRUE(List.btnDelete()->isEnabled());
  Prompt.Expect(pkConfirmation, "Delete cheque '2001'?", paOK);
  QTest::mouseClick(List.btnDelete(), Qt::LeftButton);
  EXPECT_EQ(Cheques(List), (std::vector<std::string>{"1002", "1001"}));
  // The payment's three invoice rows must go with it, not just the ARPmt row.
  EXPECT_EQ(Rows("select count(*) from ARInvPmt where PaymentID = 3"),
            std::vector<std::string>{"0"});
  // Posted on another workstation after the list read it: refused after the question.
  Select(List, 1);
  // Posts the payment at the moment the question is asked, after the list has read it as unposted
  // and before the delete runs. The list's own copy therefore still allows the delete, and the
  // refusal has to come from the current database state. rfind(..., 0) == 0 is a prefix test that
  // keeps the update to the confirmation and off the error that follows.
  Prompt.SetOnAsk([this](const std::string& Asked) {
    if (Asked.rfind("confirmation: ", 0) == 0)
      Run("update ARPmt set Posted = true where PaymentID = 1");
  });
  Prompt.Expect(pkConfirmation, "Delete cheque '1001'?", paOK);
  Prompt.Expect(pkError, "Unable to delete cheque '1001'...\rIt has already been posted");
  Child<QAction>(List, "ActionDelete")->trigger();
  Prompt.SetOnAsk({});
  EXPECT_EQ(Cheques(List).size(), 2u);
  // Payment 1 is still there and shows the value set during the question.
  EXPECT_EQ(Rows("select PaymentID, Posted from ARPmt order by PaymentID"),
            (std::vector<std::string>{"1|True", "2|True"}));
  // The streamed message is evaluated when the check fails, so element 0 is read just when there
  // is a failure to show.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(Payments, ReconciledIsToggledAndTickedForTheCurrentPayment) {
  TfrmARPayments& List = OpenList();
  QAction* Reconciled = Child<QAction>(List, "Reconciled1");
  Select(List, 1);
  EXPECT_TRUE(Reconciled->isChecked());
  // Payment 2 was seeded as reconciled, so this clears it; the popup command below then sets
  // payment 3. The query afterwards shows that both commands write to the database, each to the
  // current payment alone.
  Reconciled->trigger();
  EXPECT_FALSE(Reconciled->isChecked());
  Select(List, 0);
  Child<QAction>(List, "PopupReconciled")->trigger();
  EXPECT_EQ(Rows("select PaymentID, Reconciled from ARPmt order by PaymentID"),
            (std::vector<std::string>{"1|False", "2|False", "3|True"}));
  // Set through the popup's action, yet the other action is ticked too: both follow the current
  // payment.
  EXPECT_TRUE(Reconciled->isChecked());
  // Phone follows the customer's number: Bob has none, Ann has one.
  EXPECT_FALSE(Child<QAction>(List, "ActionPhone")->isEnabled());
  // The last row is the oldest payment, Ann's 1001; one step back is her 1002.
  QTest::mouseClick(Child<QToolButton>(List, "NavigatorLast"), Qt::LeftButton);
  EXPECT_EQ(List.Table1().FieldByName("PaymentID")->AsInteger(), 1);
  EXPECT_TRUE(Child<QAction>(List, "ActionPhone")->isEnabled());
  QTest::mouseClick(Child<QToolButton>(List, "NavigatorPrior"), Qt::LeftButton);
  EXPECT_EQ(List.Table1().FieldByName("PaymentID")->AsInteger(), 2);
  // Payer: the payment's customer in the customer window.
  Child<QAction>(List, "Payer1")->trigger();
  auto* Customer = Main->findChild<TfrmCustomer*>();
  ASSERT_NE(Customer, nullptr);
  EXPECT_TRUE(Customer->isVisible());
  EXPECT_EQ(Customer->windowTitle(), "Ann Lee");
}

TEST_F(Payments, FindPositionsTheListOrRefusesAndStaysOpen) {
  TfrmARPayments& List = OpenList();
  bool Closed = false;
  // Scripts the find dialog and opens it. Number and Cheque are captured by value because OnDialog
  // outlives this call. keyClicks types into what the field holds while setText replaces it, so
  // the customer field has to start empty at each opening: a search with "" must run without a
  // customer.
  const auto Find = [&](const char* Number, const char* Cheque) {
    OnDialog = [&, Number, Cheque](QDialog& Dialog) {
      auto& Find = static_cast<TfrmARPaymentsFind&>(Dialog);
      QTest::keyClicks(Find.EditCustomerNo(), Number);
      Find.EditChequeNo()->setText(Cheque);
      QTest::mouseClick(Child<QPushButton>(Find, "btnOK"), Qt::LeftButton);
      // Has to be read inside the script. Once the script returns, the list's hook rejects a
      // dialog left open, and it would look closed in every case.
      Closed = !Find.isVisible();
    };
    QTest::mouseClick(Child<QToolButton>(List, "btnFind"), Qt::LeftButton);
  };
  Find("A100", "1001");
  EXPECT_TRUE(Closed);
  EXPECT_EQ(List.Table1().FieldByName("PaymentID")->AsInteger(), 1);
  // 2001 exists but is Bob's, so both entries have to match the same payment. The message names
  // the customer found by the number.
  Prompt.Expect(pkError, "Cheque '2001' not found for 'Ann Lee'");
  Find("A100", "2001");
  EXPECT_FALSE(Closed);
  Find("", "2001");
  EXPECT_EQ(List.Table1().FieldByName("PaymentID")->AsInteger(), 3);
  Prompt.Expect(pkError, "Cheque '9999' not found");
  Find("", "9999");
  Find("A100", "");
  EXPECT_EQ(List.Table1().FieldByName("PaymentID")->AsInteger(), 2) << "Ann's newest";
  // The customer number is matched with regard to case: "A100" was found above, "a100" is not.
  Prompt.Expect(pkError, "Customer no. 'a100' not found");
  Find("a100", "");
  EXPECT_FALSE(Closed);
  // The searches see only what the filter lets through.
  Child<QAction>(List, "Unreconciled1")->trigger();
  // 1002 is reconciled, so the unreconciled view hides it although it is still in the database.
  Prompt.Expect(pkError, "Cheque '1002' not found");
  Find("", "1002");
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(Payments, EditOpensTheCurrentPaymentAndNewBringsTheOpenWindowForward) {
  TfrmARPayments& List = OpenList();
  Select(List, 1);
  // Return in the grid opens the current row, here 1002, which is posted; hence the posted image
  // checked below.
  QTest::keyClick(List.DBGrid1(), Qt::Key_Return);
  auto* Window = Main->findChild<TfrmARPayment*>("frmARPayment");
  ASSERT_NE(Window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window)) << "modeless, beside the list";
  EXPECT_EQ(Window->windowTitle(), "Payment Check 1002");
  EXPECT_TRUE(Window->ImagePosted()->isVisible());
  // The window in use is brought forward as it is, not a second one.
  QTest::mouseClick(List.btnNew(), Qt::LeftButton);
  EXPECT_EQ(Main->findChildren<TfrmARPayment*>().size(), 1u);
  EXPECT_EQ(Window->windowTitle(), "Payment Check 1002");
  Window->close();
  // A closed payment window is destroyed by a deferred delete, which ordinary event processing in
  // a test may leave pending. Delivering it here keeps findChild from returning the old window and
  // lets New create a fresh one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QTest::mouseClick(List.btnNew(), Qt::LeftButton);
  Window = Main->findChild<TfrmARPayment*>("frmARPayment");
  ASSERT_NE(Window, nullptr);
  EXPECT_EQ(Window->windowTitle(), "New Payment");
  QTest::mouseClick(Window->btnCancel(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A payment deleted meanwhile is not opened; the list shows it gone.
  Select(List, 2);
  Run("delete from ARPmt where PaymentID = 1");
  Prompt.Expect(pkWarning, "The payment is no longer there.");
  QTest::keyClick(List.DBGrid1(), Qt::Key_Return);
  EXPECT_EQ(Main->findChild<TfrmARPayment*>("frmARPayment"), nullptr);
  EXPECT_EQ(Cheques(List), (std::vector<std::string>{"2001", "1002"}));
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(Payments, ClosingOffersThePostingDialogOnlyWhileUnpostedPaymentsExist) {
  TfrmARPayments& List = OpenList();
  // Payments 1 and 3 are unposted, hence the count of 2. The ASSERT is allowed here because the
  // lambda returns void; it would end the script, not the test.
  OnDialog = [](QDialog& Dialog) {
    auto* Post = qobject_cast<TfrmARPaymentsPost*>(&Dialog);
    ASSERT_NE(Post, nullptr);
    EXPECT_EQ(Post->LabelCount()->text(), "2 payment(s) to be posted");
    QTest::mouseClick(Post->btnCancel(), Qt::LeftButton);
  };
  List.close();
  EXPECT_EQ(Dialogs, std::vector<std::string>{"bv::TfrmARPaymentsPost"});
  EXPECT_EQ(Rows("select PaymentID from ARPmt where Posted = false order by PaymentID"),
            (std::vector<std::string>{"1", "3"}))
      << "Cancel posts nothing";
  EXPECT_FALSE(List.isVisible());
  EXPECT_NE(Main->findChild<TfrmARPayments*>("frmARPayments"), nullptr) << "only hidden";
  // With nothing left to post, the same list is shown again and closed. Dialogs is not cleared in
  // between, so a size still at 1 means that the second close raised nothing.
  Run("update ARPmt set Posted = true");
  Main->Action("ActionEditPayments")->trigger();
  List.close();
  EXPECT_EQ(Dialogs.size(), 1u) << "nothing to post: no dialog";
}

// The main window's "&New Payment" and "Post &Payments..." run once, the list open or not.
TEST_F(Payments, TheMenusPaymentCommandsRunOnceWithAndWithoutTheList) {
  // The pass without the list must come first: once the list has been created it remains as a
  // hidden child of the main window. In that first pass OpenList has not run, so the posting
  // dialog is recorded by the main window's hook.
  for (const bool ListOpen : {false, true}) {
    SCOPED_TRACE(ListOpen ? "with the list" : "without the list");
    if (ListOpen) OpenList();
    // Emptied in each pass, so exactly one entry shows that the command ran once and did not raise
    // the dialog a second time.
    Dialogs.clear();
    OnDialog = [](QDialog& Dialog) {
      if (auto* Post = qobject_cast<TfrmARPaymentsPost*>(&Dialog))
        QTest::mouseClick(Post->btnCancel(), Qt::LeftButton);
    };
    Main->findChild<QAction*>("PostPayments1")->trigger();
    EXPECT_EQ(Dialogs, std::vector<std::string>{"bv::TfrmARPaymentsPost"});
    Main->findChild<QAction*>("NewPayment1")->trigger();
    const QList<TfrmARPayment*> Windows = Main->findChildren<TfrmARPayment*>();
    ASSERT_EQ(Windows.size(), 1);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Windows[0]));
    EXPECT_EQ(Windows[0]->windowTitle(), "New Payment");
    QTest::mouseClick(Windows[0]->btnCancel(), Qt::LeftButton);
    // Removes the cancelled window now; otherwise the next pass could count two.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Dialogs.size(), 1u);
    // Found in the first pass as well, though never opened there: the commands create the list but
    // leave it hidden.
    auto* List = Main->findChild<TfrmARPayments*>("frmARPayments");
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->isVisible(), ListOpen) << "run by the list, unseen when it was not open";
  }
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(Payments, TheReportsPrintThroughTheMainWindowWithTheListsPipeline) {
  TfrmARPayments& List = OpenList();
  TRecordingPrinter Printer;
  // From here on print jobs are recorded in Printed, in order, with the template each one used.
  Printer.Attach(Main->ReportTemplateHolder());
  const std::string Folder = DataDirectoryPath(Module()) + "/";
  // Opening for writing creates each file, empty. That is enough here: printing checks that the
  // template exists, as the missing-file case at the end shows.
  for (const char* Name :
       {"PaymentsFiltered.rtm", "PaymentsInTimePeriodByDate.rtm", "PaymentsInTimePeriodByID.rtm"})
    ASSERT_TRUE(QFile(QString::fromStdString(Folder + Name)).open(QIODevice::WriteOnly));
  // Any dialog a report raises is accepted as it stands, since the hooks' own reject would cancel
  // it.
  OnDialog = [](QDialog& Dialog) { Dialog.accept(); };
  Child<QAction>(List, "FilteredList1")->trigger();
  Child<QAction>(List, "byDate1")->trigger();
  Child<QAction>(List, "byID1")->trigger();
  ASSERT_EQ(Printer.Printed.size(), 3u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile, Folder + "PaymentsFiltered.rtm");
  EXPECT_EQ(Printer.Printed[1].TemplateFile, Folder + "PaymentsInTimePeriodByDate.rtm");
  EXPECT_EQ(Printer.Printed[2].TemplateFile, Folder + "PaymentsInTimePeriodByID.rtm");
  EXPECT_EQ(Main->ReportTemplateHolder().ExportFileName, "Payments.pdf");
  // Templates read the list's rows, filtered, through "DBPipelineARPmt".
  Child<QAction>(List, "Unreconciled1")->trigger();
  // The pipeline is found by name in the data module and walks the list's rows. 1002 is reconciled
  // and missing from Seen, so the list's filter holds for the reports too.
  auto* Pipeline = dynamic_cast<TDBPipeline*>(Module().ReportPipelines().Find("DBPipelineARPmt"));
  ASSERT_NE(Pipeline, nullptr);
  std::vector<std::string> Seen;
  Pipeline->Traverse(
      [&](TDataSet& Row) { Seen.push_back(Row.FieldByName("ChequeNo")->AsString()); });
  EXPECT_EQ(Seen, (std::vector<std::string>{"2001", "1001"}));
  // A missing template: the main window's error.
  QFile::remove(QString::fromStdString(Folder + "PaymentsFiltered.rtm"));
  Prompt.Expect(pkError, "Report template not found\r\n" + Folder + "PaymentsFiltered.rtm");
  // The main window's print action uses the same template as the list's filtered report, so
  // removing that one file is enough to make it fail.
  Main->Action("ActionPrintPayments")->trigger();
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(Payments, TheCustomerListOpensTheCustomersPayments) {
  Main->Action("ActionEditCustomers")->trigger();
  auto* Customers = Main->findChild<TfrmCustomers*>("frmCustomers");
  ASSERT_NE(Customers, nullptr);
  Customers->DBGrid1()->SetCurrentRow(0);  // by name: Ann Lee
  // The list is opened from the customer window here, not by OpenList, and must come up already
  // filtered to the current customer.
  QTest::mouseClick(Child<QToolButton>(*Customers, "btnPayments"), Qt::LeftButton);
  auto* List = Main->findChild<TfrmARPayments*>("frmARPayments");
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(List->isVisible());
  EXPECT_EQ(List->Table1().Filter(), "(CustomerID = 4)");
  EXPECT_EQ(Cheques(*List), (std::vector<std::string>{"1002", "1001"}));
  EXPECT_EQ(List->windowTitle(), "AR Payments (Filtered)");
  // The customer is also entered in the filter dialog, so the dialog agrees with what the list
  // shows.
  EXPECT_EQ(List->FilterDialog().CustomerID(), 4);
  // With the unreconciled view on, the open list keeps it.
  Child<QAction>(*List, "Unreconciled1")->trigger();
  // The list is already open. The new customer replaces the old one in the filter, while the
  // unreconciled condition stays and is joined to it.
  Customers->DBGrid1()->SetCurrentRow(1);  // Bob Day
  Child<QAction>(*Customers, "PopupPayments")->trigger();
  EXPECT_EQ(List->Table1().Filter(), "(CustomerID = 5) AND (Reconciled <> true)");
  EXPECT_EQ(Cheques(*List), std::vector<std::string>{"2001"});
  // The main window's own opening drops the filter and the view.
  Main->Action("ActionEditPayments")->trigger();
  EXPECT_EQ(Cheques(*List).size(), 3u);
  EXPECT_EQ(List->windowTitle(), "AR Payments");
}

}  // namespace
}  // namespace bv

#include "form_ar_payments_test.moc"
