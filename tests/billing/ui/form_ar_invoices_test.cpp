// The invoice list opened from the billing main window: its columns and age, deleting, the
// outstanding view and the filter dialog, the find dialog, the invoice window it opens and follows,
// the print and posting dialogs it runs (also for the main window's menu), the payments view,
// printing the list, and the customer list's "&Invoices".
#include "billing/ui/form_ar_invoices.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/helpers.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "billing/invoice_editor.h"
#include "billing/invoice_print.h"
#include "billing/ui/form_ar_invoice.h"
#include "billing/ui/form_ar_invoice_payments.h"
#include "billing/ui/form_ar_invoices_filter.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customers.h"
#include "billing/ui/form_invoices_post.h"
#include "billing/ui/form_invoices_print.h"
#include "billing/ui/form_select_delete_date.h"
#include "clients/main_window_rules.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// Every test starts from the same four invoices and a billing main window on screen. Tests reach
// the list, its dialogs and the invoice windows through Main, read the grid through its model, and
// set OnDialog when a nested dialog needs an answer.
class Invoices : public testing::TBillingWindowTest {
 protected:
  // The fixture's own Billing is let go before the main window is made; from then on the tests
  // reach the billing tables through Main->Billing() or through plain SQL.
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Euro', 1.35)");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Phone, EMail, CurrencyID) "
        "values (10000, '1001', 'Zoe Brown', '555-0199', 'zoe@example.org', 1)");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values (10001, "
        "'1002', 'Area Agency', 2)");
    // One item, its price the lines' price; new invoices numbered apart from the fixture's.
    Run("delete from Item");
    Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, Suspended) values (1, "
        "'HOT', 'Hot meal', 5, False)");
    // The ID and the number are separate counters. The first invoice saved in a test gets
    // ARInvoiceID 500 and shows number 20001, and the copy test looks for its line under ID 500.
    Run("update ARInvCtl set NextInvoiceID = 500, NextInvoiceNo = 20001");
    // The four rows differ so that each view picks its own set. 10001 is posted, 10002 is paid,
    // 10003 is not printed, 10005 is old. Outstanding are 10001, 10003 and 10005; printed and
    // waiting for posting are 10002 and 10005. 10002 and 10003 share a date, which brings out the
    // second sort key.
    Invoice(10001, 10000, -1, 12.5, true, true);
    Invoice(10002, 10000, -3, 0, true, false);
    Invoice(10003, 10001, -3, 40, false, false);
    Invoice(10005, 10001, -40, 7, true, false);
    Main = new TFormARSystem(Module());
    // The hook looks at OnDialog when a dialog appears, not now, so a test can set or replace its
    // handler after SetUp. With an empty OnDialog the hook does nothing.
    Main->OnDialogShown = [this](QDialog& Dialog) {
      if (OnDialog) OnDialog(Dialog);
    };
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  // Offset counts days from today and is negative for the past, so the ages the tests expect hold
  // on whatever day they run. ID serves as the invoice number too. Owing is stored as given and
  // need not agree with the fixed amount of 20.
  void Invoice(int ID, int Customer, int Offset, double Owing, bool Printed, bool Posted) {
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, Printed, Posted, GLPeriod, GLYear, Description, WarehouseID) values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + std::to_string(ID) + "', '" +
        FormatDateTime("yyyy-mm-dd", Today() + Offset) + "', 20, " + std::to_string(Owing) + ", " +
        (Printed ? "True" : "False") + ", " + (Posted ? "True" : "False") +
        ", 12, 2026, 'Meals of " + std::to_string(ID) + "', " +
        Rows("select min(WarehouseID) from Warehse").at(0) + ")");
    // One line of 4 at 5 makes the 20 stored as the invoice amount. The copy test relies on it: a
    // copy at the old price comes to 20.00, while the raised price of 6 would give 24.00.
    Run("insert into ARInvDet (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice) values (" +
        std::to_string(ID) + ", 1, 4, 1, 5)");
  }
  // Goes through the menu action as a user would, so it also brings the list back after a test has
  // closed it. The window is looked up under Main by its object name.
  TfrmARInvoices& OpenList() {
    Main->Action("ActionEditInvoices")->trigger();
    auto* List = Main->findChild<TfrmARInvoices*>("frmARInvoices");
    EXPECT_NE(List, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    return *List;
  }
  // Reads the grid's model row by row, so the result has the order and the text the user sees: a
  // stored 12.5 comes back as "12.50".
  static std::vector<std::string> Column(TfrmARInvoices& List, const char* Field) {
    std::vector<std::string> Result;
    TDataSetGridModel* Model = List.DBGrid1()->Model();
    for (int Row = 0; Row < Model->rowCount(); ++Row) Result.push_back(Model->Cell(Row, Field));
    return Result;
  }
  // The invoice window the list opened, shown.
  TfrmARInvoice& InvoiceWindow() {
    // The search starts at Main, not at the list, so the same helper serves an invoice window
    // opened from the main menu.
    auto* Form = Main->findChild<TfrmARInvoice*>(InvoiceFormName);
    EXPECT_NE(Form, nullptr);
    if (Form) EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  // A window that deletes itself on closing does so through a deferred event. Sending those events
  // here removes it at once, so a later InvoiceWindow() cannot find the closed window by name.
  static void CloseAndFree(QWidget& Window) {
    Window.close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static std::string Current(TfrmARInvoices& List, const char* Field) {
    return List.DBGrid1()->Model()->Cell(List.DBGrid1()->CurrentRow(), Field);
  }
  // Records each nested dialog by class and caption, then runs Answer on it (Cancel if open).
  void RecordDialogs(std::function<void(QDialog&)> Answer = {}) {
    // Answer is captured by value, because the lambda passed in is gone by the time a dialog
    // appears. The dialog is recorded before Answer can close it, and it is rejected only if still
    // visible, so an OK given by Answer stands. A modal dialog left open would hold up the code
    // that opened it.
    OnDialog = [this, Answer](QDialog& Dialog) {
      Shown.push_back(std::string(Dialog.metaObject()->className()) + " " +
                      Dialog.windowTitle().toStdString());
      if (Answer) Answer(Dialog);
      if (Dialog.isVisible()) Dialog.reject();
    };
  }
  // A QPointer turns null by itself if the main window is destroyed.
  QPointer<TFormARSystem> Main;
  std::function<void(QDialog&)> OnDialog;
  // Grows across calls of RecordDialogs, which replaces the handler but keeps the entries. A test
  // that counts per step has to clear it or expect the running total.
  std::vector<std::string> Shown;
};

TEST_F(Invoices, TheListShowsNewestFirstWithAgesAndDeletesOnlyUnpostedInvoices) {
  TfrmARInvoices& List = OpenList();
  EXPECT_EQ(List.windowTitle(), "Invoices");
  // 10003 and 10002 are both three days old, so their order comes from the number, higher first.
  // The dates alone place 10001 at the top and 10005 at the bottom.
  EXPECT_EQ(Column(List, "InvoiceNo"),
            (std::vector<std::string>{"10001", "10003", "10002", "10005"}))
      << "newest first, then by number descending";
  EXPECT_EQ(Column(List, "Age"), (std::vector<std::string>{"1", "3", "3", "40"}));
  EXPECT_EQ(Column(List, "CustomerName")[0], "Zoe Brown");
  EXPECT_EQ(Column(List, "PostedText")[0], "Yes");
  EXPECT_EQ(Column(List, "PrintedText")[1], "No");
  EXPECT_EQ(Column(List, "Periodppyyyy")[0], "12/2026");
  EXPECT_EQ(Column(List, "Owing")[0], "12.50");
  // The posted invoice is current: every delete entry is off.
  EXPECT_FALSE(List.btnDelete()->isEnabled());
  EXPECT_FALSE(List.Action("ActionDelete")->isEnabled());
  List.DBGrid1()->SetCurrentRow(1);
  EXPECT_TRUE(List.btnDelete()->isEnabled());
  // The answer has to be queued before the click, because the question comes up while mouseClick
  // is still running.
  Prompt.Expect(pkConfirmation, "Delete invoice '10003'?", paOK);
  QTest::mouseClick(List.btnDelete(), Qt::LeftButton);
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10002", "10005"}));
  // Deleting an invoice has to take its lines along; a row left in ARInvDet would belong to no
  // invoice.
  EXPECT_EQ(Rows("select count(*) from ARInvDet where ARInvoiceID = 10003"),
            std::vector<std::string>{"0"});
  // Sorting by number.
  List.findChild<QAction*>("SortByInvoiceNo1")->trigger();
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10002", "10005"}));
  // The unposted invoices of a date (10002 and a new one), the date chosen on the calendar.
  Invoice(10006, 10000, -3, 5, false, false);
  // The row was added by SQL behind the list's back, so the list has to read its table again to
  // show it.
  List.RefreshList();
  OnDialog = {};
  // The date dialog is modal and keeps trigger() from returning, so its answer is queued first.
  // The zero timer fires inside the dialog's own event loop, where the dialog is the active modal
  // widget.
  QTimer::singleShot(0, [] {
    auto* Picker = qobject_cast<TFormSelectDeleteDate*>(QApplication::activeModalWidget());
    ASSERT_NE(Picker, nullptr);
    EXPECT_EQ(Picker->windowTitle(), "Select a Date");
    Picker->SetSelectedDate(Today() - 3);
    Picker->accept();
  });
  Prompt.Expect(pkWarning,
                "Delete the 2 invoice(s) with an invoice date of " + DateToStr(Today() - 3) +
                    "?\r\nThis action can't be reversed!",
                paYes);
  List.findChild<QAction*>("ActionDeleteByDate")->trigger();
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10005"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The window caption and the table's filter text are built from two independent parts, the
// outstanding switch and the filter dialog. The test turns each on and off in turn, so a part that
// fails to leave when switched off shows up.
TEST_F(Invoices, TheOutstandingViewAndTheFilterSetTheTextAndTheCaption) {
  TfrmARInvoices& List = OpenList();
  QTest::keyClick(&List, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(List.windowTitle(), "Invoices (Outstanding)");
  EXPECT_EQ(List.Table1().Filter(), "Owing <> 0");
  // 10002 owes 0 and drops out; the other three keep their order.
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10003", "10005"}));
  // Only "No" under "Printed?".
  TfrmARInvoicesFilter& Filter = List.FilterDialog();
  QTimer::singleShot(0, [&Filter] {
    QTest::mouseClick(Filter.RadioPrinted(scNo), Qt::LeftButton);
    Filter.OK();
  });
  List.btnEdit()->parentWidget()->findChild<QToolButton*>("btnFilter")->click();
  EXPECT_EQ(List.windowTitle(), "Invoices (Outstanding, Filtered)");
  // Standing alone, the outstanding condition has no parentheses. Joined with the dialog's
  // condition, both are bracketed, and the dialog's part keeps its brackets when it is alone
  // again.
  EXPECT_EQ(List.Table1().Filter(), "(Printed <> true) AND (Owing <> 0)");
  // 10003 is the one invoice that is not printed, and it owes 40, so it meets both conditions.
  EXPECT_EQ(Column(List, "InvoiceNo"), std::vector<std::string>{"10003"});
  EXPECT_TRUE(List.findChild<QAction*>("ActionFilter")->isChecked());
  // Off again: the filter alone.
  List.findChild<QAction*>("ActionOutstanding")->trigger();
  EXPECT_EQ(List.windowTitle(), "Invoices (Filtered)");
  EXPECT_EQ(List.Table1().Filter(), "(Printed <> true)");
  // The currency is a record filter on the customer's currency; Cancel puts back the choices.
  QTimer::singleShot(0, [&Filter] {
    Filter.RadioPrinted(scAll)->setChecked(true);
    // Currency 2 is the Euro, which Area Agency has. The currency belongs to the customer and not
    // to the invoice row, so the filter text stays empty while the rows still shrink to 10003 and
    // 10005.
    Filter.SetCurrencyID(2);
    Filter.OK();
  });
  List.ShowFilter();
  EXPECT_EQ(List.Table1().Filter(), "");
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10003", "10005"}));
  // Two choices are changed and then cancelled. Afterwards the dialog must show the state of the
  // last OK, currency 2 and all posting states, and not the abandoned one.
  QTimer::singleShot(0, [&Filter] {
    Filter.SetCurrencyID(0);
    Filter.RadioPosted(scYes)->setChecked(true);
    Filter.Cancel();
  });
  List.ShowFilter();
  EXPECT_EQ(Filter.CurrencyID(), 2);
  EXPECT_TRUE(Filter.RadioPosted(scAll)->isChecked());
  // Reset and OK: no filter at all.
  QTimer::singleShot(0, [&Filter] {
    Filter.Reset();
    Filter.OK();
  });
  List.ShowFilter();
  EXPECT_EQ(List.windowTitle(), "Invoices");
  // An empty filter text is not enough here, since the currency filter works without one.
  // Filtered() must be off and all four invoices back.
  EXPECT_FALSE(List.Table1().Filtered());
  EXPECT_EQ(Column(List, "InvoiceNo").size(), 4u);
}

TEST_F(Invoices, FindMovesToTheInvoiceOrWarnsAndStaysOpen) {
  TfrmARInvoices& List = OpenList();
  TfrmARInvoicesFind& Find = List.FindDialog();
  bool StayedOpen = false;
  // ShowFind does not return while the dialog is open, so the typing is queued beforehand. Nothing
  // here closes the dialog by hand: a successful OK has to do it, or ShowFind would not come back.
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(Find.EditInvoiceNo(), "10005");
    Find.OK();
  });
  List.ShowFind();
  EXPECT_EQ(List.DBGrid1()->Model()->Cell(List.DBGrid1()->CurrentRow(), "InvoiceNo"), "10005");
  // Zoe Brown has no invoice 10005: the warning, and the dialog stays.
  Prompt.Expect(pkWarning, "Invoice '10005' not found for 'Zoe Brown'");
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(Find.EditCustomerNo(), "1001");
    // The customer is resolved while the number is typed, before OK, and the warning then uses the
    // name found.
    EXPECT_EQ(Find.ComboCustomer()->currentText(), "Zoe Brown");
    QTest::keyClicks(Find.EditInvoiceNo(), "10005");
    Find.OK();
    // Has to be read between OK and reject(), because after reject() the dialog is hidden whatever
    // OK did.
    StayedOpen = Find.isVisible();
    Find.reject();
  });
  List.ShowFind();
  EXPECT_TRUE(StayedOpen);
  EXPECT_EQ(Find.EditCustomerNo()->text(), "") << "closing empties the fields";
  // Both warnings are queued now, as both failing OKs happen within one ShowFind. Each wrong field
  // is cleared before the next try, so that each search runs on a single criterion.
  Prompt.Expect(pkWarning, "Customer no. '77' not found");
  Prompt.Expect(pkWarning, "Invoice '99' not found");
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(Find.EditCustomerNo(), "77");
    Find.OK();
    Find.EditCustomerNo()->clear();
    QTest::keyClicks(Find.EditInvoiceNo(), "99");
    Find.OK();
    Find.EditInvoiceNo()->clear();
    // With a customer and no invoice number, the search stops at the first row of that customer.
    // Area Agency has 10003, three days old, and 10005, forty days old, so it is 10003.
    QTest::keyClicks(Find.EditCustomerNo(), "1002");
    Find.OK();
  });
  List.ShowFind();
  EXPECT_EQ(List.DBGrid1()->Model()->Cell(List.DBGrid1()->CurrentRow(), "InvoiceNo"), "10003")
      << "the customer's first invoice in the list's order";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Customer 1002 and three hot meals typed into a new invoice's window, then OK.
void FillInAndSaveNewInvoice(TfrmARInvoice& Form) {
  EXPECT_EQ(Form.windowTitle(), "New Invoice");
  Form.editCustomerNo()->setFocus();
  QTest::keyClicks(Form.editCustomerNo(), "1002");
  // Return finishes the customer number, so the customer is set before the line is added.
  QTest::keyClick(Form.editCustomerNo(), Qt::Key_Return);
  Form.AppendLine();
  QTableWidget* Grid = Form.grid();
  for (const auto& [Column, Text] :
       {std::pair{TfrmARInvoice::colQuantity, "3"}, std::pair{TfrmARInvoice::colItem, "HOT"}}) {
    Grid->setFocus(Qt::OtherFocusReason);
    Grid->setCurrentCell(0, Column);
    QTest::keyClick(Grid, Qt::Key_F2);
    // An editor that was closed may still wait for its deletion among the viewport's children, so
    // only the visible one gets the text. Return then stores the cell.
    for (QLineEdit* Editor : Grid->viewport()->findChildren<QLineEdit*>())
      if (Editor->isVisible()) {
        QTest::keyClicks(Editor, Text);
        QTest::keyClick(Editor, Qt::Key_Return);
      }
  }
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  // OK closes the window. Freeing it here lets the next InvoiceWindow() find the new window and
  // not this one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The list's New button and the billing main window's "New Invoice" alike.
TEST_F(Invoices, ANewInvoiceSavedInTheInvoiceWindowShowsInTheListAsTheCurrentOne) {
  TfrmARInvoices& List = OpenList();
  // The second pass runs with the list still open, so a save from the main menu's window must
  // reach the list as well. The numbers run on: 20001 from the list, then 20002 from the menu.
  for (bool FromMainMenu : {false, true}) {
    SCOPED_TRACE(FromMainMenu ? "New Invoice of the main menu" : "the list's New");
    if (FromMainMenu)
      Main->findChild<QAction*>("NewInvoice1")->trigger();
    else
      QTest::mouseClick(List.btnNew(), Qt::LeftButton);
    FillInAndSaveNewInvoice(InvoiceWindow());
    const std::string Saved = FromMainMenu ? "20002" : "20001";
    EXPECT_EQ(Column(List, "InvoiceNo").front(), Saved);
    EXPECT_EQ(Current(List, "InvoiceNo"), Saved) << "the list moved to the saved invoice";
    EXPECT_EQ(Current(List, "CustomerName"), "Area Agency");
    // Three meals at 5 each, the price coming from the item, as none was typed.
    EXPECT_EQ(Current(List, "InvoiceAmount"), "15.00");
    // Away from it again, so the next save must move the list.
    List.DBGrid1()->SetCurrentRow(3);
  }
  // Both new invoices come before 10001, the later number first, and the seeded rows keep their
  // order behind them.
  EXPECT_EQ(Column(List, "InvoiceNo"),
            (std::vector<std::string>{"20002", "20001", "10001", "10003", "10002", "10005"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, EditAndCopyOpenTheCurrentInvoiceAndTheCopyAsksAboutChangedPrices) {
  TfrmARInvoices& List = OpenList();
  // Row 3 is 10005, the oldest invoice, which belongs to Area Agency; the copy further down is
  // made from it too.
  List.DBGrid1()->SetCurrentRow(3);
  QTest::keyClick(List.DBGrid1(), Qt::Key_Return);
  EXPECT_EQ(InvoiceWindow().windowTitle(), "Invoice 10005");
  CloseAndFree(InvoiceWindow());
  // The item costs more now; No keeps the copied line's price.
  Run("update Item set UnitPrice = 6 where ItemID = 1");
  // The copied line has price 5 and the item now costs 6, which raises the question. Answering No
  // keeps 4 at 5, so the copy shows 20.00.
  Prompt.Expect(pkConfirmation, LatestPriceQuestion("Hot meal"), paNo);
  QTest::mouseClick(List.findChild<QToolButton*>("btnCopy"), Qt::LeftButton);
  TfrmARInvoice& Copy = InvoiceWindow();
  EXPECT_EQ(Copy.windowTitle(), "New (copied) Invoice");
  // The copy shows its number before it is saved, already taken from the control table.
  EXPECT_EQ(Copy.editInvoiceNo()->text(), "20001");
  EXPECT_EQ(Copy.labelAmount()->text(), "20.00");
  QTest::mouseClick(Copy.btnOK(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Current(List, "InvoiceNo"), "20001");
  EXPECT_EQ(Current(List, "CustomerName"), "Area Agency");
  EXPECT_EQ(Rows("select Quantity, UnitPrice from ARInvDet where ARInvoiceID = 500"),
            std::vector<std::string>{"4|5"});
  // Without a current invoice there is nothing to copy.
  Run("delete from ARInvDet");
  Run("delete from ARInv");
  List.RefreshList();
  Prompt.Expect(pkWarning, "No invoice was selected to copy");
  QTest::mouseClick(List.findChild<QToolButton*>("btnCopy"), Qt::LeftButton);
  // This holds because the earlier copy window was freed after its OK; the refused copy must not
  // have opened another.
  EXPECT_EQ(Main->findChild<TfrmARInvoice*>(InvoiceFormName), nullptr);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, PrintSelectedReachesThePrintDialogOnTheCurrentInvoice) {
  TfrmARInvoices& List = OpenList();
  // The handler checks the count, then RecordDialogs cancels the dialog. Nothing is printed, so
  // the Printed flags are unchanged for the second command.
  RecordDialogs([](QDialog& Dialog) {
    if (auto* Print = qobject_cast<TfrmARInvoicesPrint*>(&Dialog))
      EXPECT_EQ(Print->LabelCount()->text().toStdString(), InvoicesToBePrintedText(1));
  });
  // Row 3 is 10005, already printed, so the caption says Reprint. Row 1 is 10003, not printed yet,
  // so it says Print.
  List.DBGrid1()->SetCurrentRow(3);
  List.findChild<QAction*>("ActionPrintSelected")->trigger();
  List.DBGrid1()->SetCurrentRow(1);
  List.findChild<QAction*>("ActionPrintSelected")->trigger();
  EXPECT_EQ(Shown, (std::vector<std::string>{"bv::TfrmARInvoicesPrint Reprint Invoice 10005",
                                             "bv::TfrmARInvoicesPrint Print Invoice 10003"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, EachMenuCommandRunsItsDialogOnceWithAndWithoutTheList) {
  RecordDialogs();
  const std::vector<std::string> Once = {"bv::TfrmARInvoicesPost Post Invoices",
                                         "bv::TfrmARInvoicesPrint Print Invoices",
                                         "bv::TfrmARInvoiceSetup Invoice Print Setup"};
  // In the first pass the list was not opened beforehand, and the commands make it without showing
  // it. In the second it is open, and a command answered by both windows would show its dialog
  // twice and break the comparison with Once.
  for (const bool ListOpen : {false, true}) {
    SCOPED_TRACE(ListOpen ? "list open" : "list not open");
    if (ListOpen) OpenList();
    Shown.clear();
    for (const char* Name :
         {"ActionPostInvoices", "ActionPrintInvoices", "ActionEditInvoicePrintSetup"})
      Main->Action(Name)->trigger();
    EXPECT_EQ(Shown, Once);
    // No customer prefers e-mail: the run says so, once.
    Prompt.Expect(pkInformation, std::string(NoInvoicesToEmailText));
    Main->Action("ActionEmailInvoices")->trigger();
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    auto* List = Main->findChild<TfrmARInvoices*>("frmARInvoices");
    ASSERT_NE(List, nullptr) << "made for the commands";
    // Running a command must not bring up a hidden list, nor hide an open one.
    EXPECT_EQ(List->isVisible(), ListOpen);
  }
  // Posting from the menu with the list open refreshes the list.
  auto* List = Main->findChild<TfrmARInvoices*>("frmARInvoices");
  RecordDialogs([](QDialog& Dialog) {
    QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  });
  // OK posts the printed invoices 10002 and 10005, and their rows read Yes without a call to
  // RefreshList here. 10003 is not printed and keeps its No.
  Main->Action("ActionPostInvoices")->trigger();
  EXPECT_EQ(Column(*List, "PostedText"), (std::vector<std::string>{"Yes", "No", "Yes", "Yes"}));
}

TEST_F(Invoices, ClosingOffersThePostingWindowOnlyWithWaitingInvoicesAndPostingAllowed) {
  RecordDialogs([](QDialog& Dialog) {
    auto* Post = qobject_cast<TfrmARInvoicesPost*>(&Dialog);
    ASSERT_NE(Post, nullptr);
    EXPECT_EQ(Post->LabelCount()->text(), "2 printed invoice(s) to be posted");
  });
  // 10002 and 10005 are printed and not posted; Cancel leaves them so.
  OpenList().close();
  EXPECT_EQ(Shown, std::vector<std::string>{"bv::TfrmARInvoicesPost Post Invoices"});
  // The switch is set through the main window's own company table, with Edit before the change and
  // Post after it to store the record.
  Main->Billing().tblCompany->Edit();
  Main->Billing().tblCompany->FieldByName("SuppressPosting")->SetAsBoolean(true);
  Main->Billing().tblCompany->Post();
  OpenList().close();
  EXPECT_EQ(Shown.size(), 1u) << "posting suppressed";
  Main->Billing().tblCompany->Edit();
  Main->Billing().tblCompany->FieldByName("SuppressPosting")->SetAsBoolean(false);
  Main->Billing().tblCompany->Post();
  // OK posts them.
  RecordDialogs([](QDialog& Dialog) {
    QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  });
  OpenList().close();
  EXPECT_EQ(Shown.size(), 2u);
  // 10001 was posted from the start; 10002 and 10005 come from this OK. 10003 was not printed, so
  // it was not among the two waiting.
  EXPECT_EQ(Rows("select ARInvoiceID from ARInv where Posted = True order by ARInvoiceID"),
            (std::vector<std::string>{"10001", "10002", "10005"}));
  OpenList().close();
  EXPECT_EQ(Shown.size(), 2u) << "nothing waits";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, PhoneAndMailFollowTheCurrentInvoicesCustomer) {
  std::vector<std::string> Opened;
  // The opener is replaced by one that notes the target and reports success, so no mail program
  // starts. It refers to the local Opened, so it has to be taken out again before the test ends.
  SetDocumentOpener([&](const std::string& Target) {
    Opened.push_back(Target);
    return true;
  });
  TfrmARInvoices& List = OpenList();
  QAction* Phone = List.Action("ActionPhone");
  QAction* Mail = List.Action("ActionEMail");
  ASSERT_NE(Phone, nullptr);
  ASSERT_NE(Mail, nullptr);
  EXPECT_TRUE(List.DBGrid1()->actions().contains(Mail)) << "on the grid's pop-up menu";
  EXPECT_TRUE(Phone->isEnabled());
  Mail->trigger();
  EXPECT_EQ(Opened, std::vector<std::string>{"mailto:zoe@example.org"});
  List.DBGrid1()->SetCurrentRow(1);  // Area Agency has neither
  EXPECT_FALSE(Phone->isEnabled());
  EXPECT_FALSE(Mail->isEnabled());
  SetDocumentOpener({});
}

TEST_F(Invoices, ThePaymentsViewFollowsTheList) {
  // The cheque is 30, but just 7.5 of it goes to invoice 10001. The different amounts prove which
  // column shows the allocation (2) and which the whole cheque (3).
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, PaymentDate, ChequeAmount) values (1, "
      "'501', 10000, '" +
      FormatDateTime("yyyy-mm-dd", Today()) + "', 30)");
  Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (10001, 1, 1, "
      "7.5)");
  TfrmARInvoices& List = OpenList();
  List.findChild<QAction*>("ActionPayments")->trigger();
  TfrmARInvoicePayments* View = List.PaymentsView();
  ASSERT_NE(View, nullptr);
  EXPECT_TRUE(View->isVisible());
  EXPECT_EQ(View->windowTitle(), "Payment(s) for invoice 10001");
  ASSERT_EQ(View->Grid()->rowCount(), 1);
  EXPECT_EQ(View->Grid()->item(0, 0)->text(), "501");
  EXPECT_EQ(View->Grid()->item(0, 2)->text(), "7.50");
  EXPECT_EQ(View->Grid()->item(0, 3)->text(), "30.00");
  // Moving to another row is enough: the open view must take on 10003, which has no payments, and
  // empty its grid.
  List.DBGrid1()->SetCurrentRow(1);
  EXPECT_EQ(View->windowTitle(), "Payment(s) for invoice 10003");
  EXPECT_EQ(View->Grid()->rowCount(), 0);
}

TEST_F(Invoices, PrintListHandsTheListsOrderAndFilterToTheTemplate) {
  // The reports come from templates in the data directory, so these are installed before anything
  // is printed.
  InstallReportTemplates(DataDirectoryPath(Module()) + "/");
  TfrmARInvoices& List = OpenList();
  List.SetOutstanding(true);
  QTemporaryDir Folder;
  const std::string Pdf = Folder.filePath("list.pdf").toStdString();
  std::string Export;
  // Takes the place of real printing: it keeps the proposed file name and renders the report to a
  // PDF whose text the checks can search. Each further print writes to the same path, so PdfText
  // has to be read before the next one.
  Main->ReportTemplateHolder().SetPrinter([&](TReportPort& Port) {
    Export = Port.ExportFileName;
    testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
  });
  OnDialog = [](QDialog& Dialog) { Dialog.accept(); };
  List.Action("ActionPrint")->trigger();
  EXPECT_EQ(Export, "Invoice Listing.pdf");
  const std::string Text = testing::PdfText(Pdf);
  // 59.50 is the total owed by the three outstanding invoices: 12.50, 40 and 7.
  for (const char* Seen : {"Invoice Listing", "10001", "10003", "10005", "Zoe Brown", "59.50"})
    EXPECT_NE(Text.find(Seen), std::string::npos) << Seen << "\n" << Text;
  EXPECT_EQ(Text.find("10002"), std::string::npos) << "paid: not outstanding";
  EXPECT_LT(Text.find("10001"), Text.find("10005")) << "newest first";
  // The list's data is known to the report pipelines just for the time of the print; left
  // registered, it would still be found here.
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineARInv"), nullptr)
      << "registered only to print";
  // In time period, by name: each customer's invoices together, oldest first, with totals.
  List.findChild<QAction*>("ActionPrintPeriodByName")->trigger();
  const std::string ByName = testing::PdfText(Pdf);
  for (const char* Seen : {"Invoice Listing by Client/Funder Name", "Total for Area Agency",
                           "Total for Zoe Brown", "Period:"})
    EXPECT_NE(ByName.find(Seen), std::string::npos) << Seen << "\n" << ByName;
  // Within a customer the order is the reverse of the list's: 10005 is forty days old and 10003
  // three, so 10005 comes first. Area Agency as a whole comes before Zoe Brown.
  EXPECT_LT(ByName.find("10005"), ByName.find("10003")) << "Area Agency's oldest first";
  EXPECT_LT(ByName.find("10003"), ByName.find("10001")) << "then Zoe Brown";
  List.findChild<QAction*>("ActionPrintPeriodByID")->trigger();
  const std::string ByID = testing::PdfText(Pdf);
  // Sorted by customer number the groups swap: Zoe Brown is 1001 and Area Agency 1002, so 10001
  // now comes before 10005.
  EXPECT_LT(ByID.find("10001"), ByID.find("10005")) << "1001 before 1002";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, TheCustomerListOpensTheListOnTheCustomersInvoices) {
  Main->Action("ActionEditCustomers")->trigger();
  auto* Customers = Main->findChild<TfrmCustomers*>("frmCustomers");
  ASSERT_NE(Customers, nullptr);
  Customers->DBGrid1()->SetCurrentRow(0);  // by name: Area Agency
  QTest::mouseClick(Customers->findChild<QToolButton*>("btnInvoices"), Qt::LeftButton);
  auto* List = Main->findChild<TfrmARInvoices*>("frmARInvoices");
  ASSERT_NE(List, nullptr);
  EXPECT_TRUE(List->isVisible());
  EXPECT_EQ(List->windowTitle(), "Invoices (Filtered)");
  // The customer is set in the list's filter dialog too, so a user who opens the filter next finds
  // the customer chosen there.
  EXPECT_EQ(List->Table1().Filter(), "(CustomerID = 10001)");
  EXPECT_EQ(List->FilterDialog().CustomerID(), 10001);
  EXPECT_EQ(Column(*List, "InvoiceNo"), (std::vector<std::string>{"10003", "10005"}));
  // With the outstanding view on, the customer's outstanding invoices.
  List->SetOutstanding(true);
  // Row 1 is Zoe Brown. The new customer replaces the earlier one in the filter while the
  // outstanding view stays on; of her two invoices 10002 is paid, which leaves 10001.
  Customers->DBGrid1()->SetCurrentRow(1);
  Customers->findChild<QAction*>("ActionInvoices")->trigger();
  EXPECT_EQ(List->Table1().Filter(), "(CustomerID = 10000) AND (Owing <> 0)");
  EXPECT_EQ(List->windowTitle(), "Invoices (Outstanding, Filtered)");
  EXPECT_EQ(Column(*List, "InvoiceNo"), std::vector<std::string>{"10001"});
}

}  // namespace
}  // namespace bv
