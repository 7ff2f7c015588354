// The invoice list opened from the billing main window: its columns and age, deleting, the
// outstanding view and the filter dialog, the find dialog, the invoice window and the posting
// dialog asked of the window catalogue by class name, the payments view, printing the list,
// and the customer list's "&Invoices".
#include "billing/ui/form_ar_invoices.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/window_catalogue.h"
#include "billing/ui/form_ar_invoice_payments.h"
#include "billing/ui/form_ar_invoices_filter.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customers.h"
#include "billing/ui/form_select_delete_date.h"
#include "clients/main_window_rules.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// The invoice window as the catalogue makes it: what the list handed it.
struct TOpened {
  std::string Mode, Title;
  int ARInvoiceID = 0;
};

class Invoices : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Euro', 1.35)");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Phone, EMail, CurrencyID) "
        "values (10000, '1001', 'Zoe Brown', '555-0199', 'zoe@example.org', 1)");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values (10001, "
        "'1002', 'Area Agency', 2)");
    Invoice(10001, 10000, -1, 12.5, true, true);
    Invoice(10002, 10000, -3, 0, true, false);
    Invoice(10003, 10001, -3, 40, false, false);
    Invoice(10005, 10001, -40, 7, true, false);
    Main = new TFormARSystem(Module());
    Main->OnDialogShown = [this](QDialog& Dialog) {
      if (OnDialog) OnDialog(Dialog);
    };
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  void TearDown() override {
    for (const char* Class : {InvoiceWindowClass, InvoicePostWindowClass})
      TWindowCatalogue::Instance().Unregister(Class);
    testing::TBillingWindowTest::TearDown();
  }
  void Invoice(int ID, int Customer, int Offset, double Owing, bool Printed, bool Posted) {
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, Printed, Posted, GLPeriod, GLYear, Description) values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + std::to_string(ID) + "', '" +
        FormatDateTime("yyyy-mm-dd", Today() + Offset) + "', 20, " + std::to_string(Owing) + ", " +
        (Printed ? "True" : "False") + ", " + (Posted ? "True" : "False") +
        ", 12, 2026, 'Meals of " + std::to_string(ID) + "')");
    Run("insert into ARInvDet (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice) values (" +
        std::to_string(ID) + ", 1, 4, 1, 5)");
  }
  TfrmARInvoices& OpenList() {
    Main->Action("ActionEditInvoices")->trigger();
    auto* List = Main->findChild<TfrmARInvoices*>("frmARInvoices");
    EXPECT_NE(List, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    return *List;
  }
  static std::vector<std::string> Column(TfrmARInvoices& List, const char* Field) {
    std::vector<std::string> Result;
    TDataSetGridModel* Model = List.DBGrid1()->Model();
    for (int Row = 0; Row < Model->rowCount(); ++Row) Result.push_back(Model->Cell(Row, Field));
    return Result;
  }
  // The invoice window of the catalogue, recorded.
  void RegisterInvoiceWindow() {
    TWindowCatalogue::Instance().RegisterDialog(InvoiceWindowClass, [this](TDataModule1&,
                                                                           QWidget* Owner) {
      auto Dialog = std::make_unique<QDialog>(Owner);
      QDialog* Made = Dialog.get();
      QTimer::singleShot(0, Made, [this, Made] {
        Opened.push_back({Made->property("InvoiceMode").toString().toStdString(),
                          Made->windowTitle().toStdString(),
                          Made->property("ARInvoiceID").toInt()});
        Made->reject();
      });
      return Dialog;
    });
  }
  QPointer<TFormARSystem> Main;
  std::function<void(QDialog&)> OnDialog;
  std::vector<TOpened> Opened;
};

TEST_F(Invoices, TheListShowsNewestFirstWithAgesAndDeletesOnlyUnpostedInvoices) {
  TfrmARInvoices& List = OpenList();
  EXPECT_EQ(List.windowTitle(), "Invoices");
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
  Prompt.Expect(pkConfirmation, "Delete invoice '10003'?", paOK);
  QTest::mouseClick(List.btnDelete(), Qt::LeftButton);
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10002", "10005"}));
  EXPECT_EQ(Rows("select count(*) from ARInvDet where ARInvoiceID = 10003"),
            std::vector<std::string>{"0"});
  // Sorting by number.
  List.findChild<QAction*>("SortByInvoiceNo1")->trigger();
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10002", "10005"}));
  // The unposted invoices of a date (10002 and a new one), the date chosen on the calendar.
  Invoice(10006, 10000, -3, 5, false, false);
  List.RefreshList();
  OnDialog = {};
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

TEST_F(Invoices, TheOutstandingViewAndTheFilterSetTheTextAndTheCaption) {
  TfrmARInvoices& List = OpenList();
  QTest::keyClick(&List, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(List.windowTitle(), "Invoices (Outstanding)");
  EXPECT_EQ(List.Table1().Filter(), "Owing <> 0");
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10001", "10003", "10005"}));
  // Only "No" under "Printed?".
  TfrmARInvoicesFilter& Filter = List.FilterDialog();
  QTimer::singleShot(0, [&Filter] {
    QTest::mouseClick(Filter.RadioPrinted(scNo), Qt::LeftButton);
    Filter.OK();
  });
  List.btnEdit()->parentWidget()->findChild<QToolButton*>("btnFilter")->click();
  EXPECT_EQ(List.windowTitle(), "Invoices (Outstanding, Filtered)");
  EXPECT_EQ(List.Table1().Filter(), "(Printed <> true) AND (Owing <> 0)");
  EXPECT_EQ(Column(List, "InvoiceNo"), std::vector<std::string>{"10003"});
  EXPECT_TRUE(List.findChild<QAction*>("ActionFilter")->isChecked());
  // Off again: the filter alone.
  List.findChild<QAction*>("ActionOutstanding")->trigger();
  EXPECT_EQ(List.windowTitle(), "Invoices (Filtered)");
  EXPECT_EQ(List.Table1().Filter(), "(Printed <> true)");
  // The currency is a record filter on the customer's currency; Cancel puts back the choices.
  QTimer::singleShot(0, [&Filter] {
    Filter.RadioPrinted(scAll)->setChecked(true);
    Filter.SetCurrencyID(2);
    Filter.OK();
  });
  List.ShowFilter();
  EXPECT_EQ(List.Table1().Filter(), "");
  EXPECT_EQ(Column(List, "InvoiceNo"), (std::vector<std::string>{"10003", "10005"}));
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
  EXPECT_FALSE(List.Table1().Filtered());
  EXPECT_EQ(Column(List, "InvoiceNo").size(), 4u);
}

TEST_F(Invoices, FindMovesToTheInvoiceOrWarnsAndStaysOpen) {
  TfrmARInvoices& List = OpenList();
  TfrmARInvoicesFind& Find = List.FindDialog();
  bool StayedOpen = false;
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
    EXPECT_EQ(Find.ComboCustomer()->currentText(), "Zoe Brown");
    QTest::keyClicks(Find.EditInvoiceNo(), "10005");
    Find.OK();
    StayedOpen = Find.isVisible();
    Find.reject();
  });
  List.ShowFind();
  EXPECT_TRUE(StayedOpen);
  EXPECT_EQ(Find.EditCustomerNo()->text(), "") << "closing empties the fields";
  Prompt.Expect(pkWarning, "Customer no. '77' not found");
  Prompt.Expect(pkWarning, "Invoice '99' not found");
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(Find.EditCustomerNo(), "77");
    Find.OK();
    Find.EditCustomerNo()->clear();
    QTest::keyClicks(Find.EditInvoiceNo(), "99");
    Find.OK();
    Find.EditInvoiceNo()->clear();
    QTest::keyClicks(Find.EditCustomerNo(), "1002");
    Find.OK();
  });
  List.ShowFind();
  EXPECT_EQ(List.DBGrid1()->Model()->Cell(List.DBGrid1()->CurrentRow(), "InvoiceNo"), "10003")
      << "the customer's first invoice in the list's order";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, NewEditAndCopyOpenTheInvoiceWindowByItsClassName) {
  TfrmARInvoices& List = OpenList();
  // Not there yet: the list says so.
  Prompt.Expect(pkInformation, "AR Invoice is not available in this version.");
  QTest::mouseClick(List.btnNew(), Qt::LeftButton);
  RegisterInvoiceWindow();
  QTest::mouseClick(List.btnNew(), Qt::LeftButton);
  List.DBGrid1()->SetCurrentRow(3);
  QTest::keyClick(List.DBGrid1(), Qt::Key_Return);
  QTest::mouseClick(List.findChild<QToolButton*>("btnCopy"), Qt::LeftButton);
  QTest::qWait(20);
  ASSERT_EQ(Opened.size(), 3u);
  EXPECT_EQ(Opened[0].Mode, "New");
  EXPECT_EQ(Opened[1].Mode, "Edit");
  EXPECT_EQ(Opened[1].ARInvoiceID, 10005);
  EXPECT_EQ(Opened[2].Mode, "Copy");
  EXPECT_EQ(Opened[2].Title, "New (copied) Invoice");
  EXPECT_EQ(Opened[2].ARInvoiceID, 10005) << "the invoice the copy is made from";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Invoices, ClosingOffersPostingOnlyWithWaitingInvoicesAndPostingAllowed) {
  int Posted = 0;
  TWindowCatalogue::Instance().RegisterDialog(
      InvoicePostWindowClass, [&](TDataModule1&, QWidget* Owner) {
        auto Dialog = std::make_unique<QDialog>(Owner);
        QDialog* Made = Dialog.get();
        ++Posted;
        QTimer::singleShot(0, Made, [Made] { Made->reject(); });
        return Dialog;
      });
  TfrmARInvoices& List = OpenList();
  // 10002 and 10005 are printed and not posted.
  List.close();
  EXPECT_EQ(Posted, 1);
  Main->Billing().tblCompany->Edit();
  Main->Billing().tblCompany->FieldByName("SuppressPosting")->SetAsBoolean(true);
  Main->Billing().tblCompany->Post();
  OpenList().close();
  EXPECT_EQ(Posted, 1) << "posting suppressed";
  Main->Billing().tblCompany->Edit();
  Main->Billing().tblCompany->FieldByName("SuppressPosting")->SetAsBoolean(false);
  Main->Billing().tblCompany->Post();
  Run("update ARInv set Posted = True");
  OpenList().close();
  EXPECT_EQ(Posted, 1) << "nothing waits";
}

TEST_F(Invoices, ThePaymentsViewFollowsTheList) {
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
  List.DBGrid1()->SetCurrentRow(1);
  EXPECT_EQ(View->windowTitle(), "Payment(s) for invoice 10003");
  EXPECT_EQ(View->Grid()->rowCount(), 0);
}

TEST_F(Invoices, PrintListHandsTheListsOrderAndFilterToTheTemplate) {
  InstallReportTemplates(DataDirectoryPath(Module()) + "/");
  TfrmARInvoices& List = OpenList();
  List.SetOutstanding(true);
  QTemporaryDir Folder;
  const std::string Pdf = Folder.filePath("list.pdf").toStdString();
  std::string Export;
  Main->ReportTemplateHolder().SetPrinter([&](TReportPort& Port) {
    Export = Port.ExportFileName;
    testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
  });
  OnDialog = [](QDialog& Dialog) { Dialog.accept(); };
  List.Action("ActionPrint")->trigger();
  EXPECT_EQ(Export, "Invoice Listing.pdf");
  const std::string Text = testing::PdfText(Pdf);
  for (const char* Seen : {"Invoice Listing", "10001", "10003", "10005", "Zoe Brown", "59.50"})
    EXPECT_NE(Text.find(Seen), std::string::npos) << Seen << "\n" << Text;
  EXPECT_EQ(Text.find("10002"), std::string::npos) << "paid: not outstanding";
  EXPECT_LT(Text.find("10001"), Text.find("10005")) << "newest first";
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineARInv"), nullptr)
      << "registered only to print";
  // In time period, by name: each customer's invoices together, oldest first, with totals.
  List.findChild<QAction*>("ActionPrintPeriodByName")->trigger();
  const std::string ByName = testing::PdfText(Pdf);
  for (const char* Seen : {"Invoice Listing by Client/Funder Name", "Total for Area Agency",
                           "Total for Zoe Brown", "Period:"})
    EXPECT_NE(ByName.find(Seen), std::string::npos) << Seen << "\n" << ByName;
  EXPECT_LT(ByName.find("10005"), ByName.find("10003")) << "Area Agency's oldest first";
  EXPECT_LT(ByName.find("10003"), ByName.find("10001")) << "then Zoe Brown";
  List.findChild<QAction*>("ActionPrintPeriodByID")->trigger();
  const std::string ByID = testing::PdfText(Pdf);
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
  EXPECT_EQ(List->Table1().Filter(), "(CustomerID = 10001)");
  EXPECT_EQ(List->FilterDialog().CustomerID(), 10001);
  EXPECT_EQ(Column(*List, "InvoiceNo"), (std::vector<std::string>{"10003", "10005"}));
  // With the outstanding view on, the customer's outstanding invoices.
  List->SetOutstanding(true);
  Customers->DBGrid1()->SetCurrentRow(1);
  Customers->findChild<QAction*>("ActionInvoices")->trigger();
  EXPECT_EQ(List->Table1().Filter(), "(CustomerID = 10000) AND (Owing <> 0)");
  EXPECT_EQ(List->windowTitle(), "Invoices (Outstanding, Filtered)");
  EXPECT_EQ(Column(*List, "InvoiceNo"), std::vector<std::string>{"10001"});
}

}  // namespace
}  // namespace bv
