// A month of deliveries billed to their funder and paid, as staff do it on a new data directory:
// the billing main window's buttons and menus, the invoice generation, the print run answered
// with Enter, posting, the invoice list's Edit and Copy on the generated invoice, a payment typed
// into the payment window and allocated to the invoice, and payment posting. The first invoice
// and the first payment of a new data directory have the internal key 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <map>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "billing/billing_sync.h"
#include "billing/invoice_editor.h"
#include "billing/payment_editor.h"
#include "billing/ui/billing_windows.h"
#include "billing/ui/form_ar_invoice.h"
#include "billing/ui/form_ar_invoices.h"
#include "billing/ui/form_ar_payment.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_payments_post.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_generate_invoices.h"
#include "billing/ui/form_invoices_post.h"
#include "billing/ui/form_invoices_print.h"
#include "clients/main_window_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "tests/billing/invoice_generation_helpers.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

class InvoiceToPayment : public testing::TInvoiceGenerationTest {
 protected:
  void SetUp() override {
    TInvoiceGenerationTest::SetUp();
    // The billing main window makes its own billing data module.
    Billing.reset();
    RegisterBillingWindows();
    InstallReportTemplates(DataDirectoryPath(Module()) + "/");
    // Ann Baker's two hot lunches of November under the Older Americans funding (billed to the
    // funder at 5.50 a meal); no billing customer or item exists yet.
    CoreItem(12, "L ", "Hot lunch", 4);
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, URN) values "
        "(5, 'C0005', 'Baker', 'Ann', 'U-7')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY, REIMBURSEMENT_METHOD) values "
        "('OAA', 'Older Americans', '3', 'I')");
    Run("insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values (0, "
        "0, 'OAA', '12', 5.5, 'F')");
    Delivery(1, 5, "OAA", 2, 12, 1);
    Delivery(2, 5, "OAA", 3, 12, 1);
    Run("update Company set FunderInvoiceLineItems = 'S', FunderInvoicingMethod = 'S', "
        "FiscalYear = 2026");
  }
  void TearDown() override {
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    delete Main.data();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TInvoiceGenerationTest::TearDown();
  }
  // The billing main window as staff open it: a new meal item is synchronised first.
  void OpenBillingWindow() {
    Prompt.Expect(pkInformation, std::string(NewDeliveryItemText));
    Prompt.Expect(pkInformation, std::string(SyncCompletedText));
    Main = new TFormARSystem(Module());
    Main->OnDialogShown = [this](QDialog& Dialog) { Answer(Dialog); };
    Main->ReportTemplateHolder().SetPrinter([this](TReportPort& Port) {
      Pdf = TempDirectory + "/invoices.pdf";
      testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
    });
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  // A dialog the run shows, answered by the step of its class (Enter when there is none).
  void Answer(QDialog& Dialog) {
    const std::string Class = Dialog.metaObject()->className();
    Shown.push_back(Class + " " + Dialog.windowTitle().toStdString());
    if (auto Step = Steps.find(Class); Step != Steps.end())
      Step->second(Dialog);
    else
      QTest::keyClick(&Dialog, Qt::Key_Return);
    if (Dialog.isVisible()) Dialog.reject();
  }
  void Click(const char* Button) {
    auto* Found = Main->findChild<QPushButton*>(Button);
    ASSERT_NE(Found, nullptr) << Button;
    QTest::mouseClick(Found, Qt::LeftButton);
    QApplication::processEvents();
  }
  // A menu entry of the billing main window, chosen.
  void Choose(const char* Entry) {
    auto* Item = Main->menuBar()->findChild<QAction*>(Entry);
    ASSERT_NE(Item, nullptr) << Entry;
    Item->trigger();
    QApplication::processEvents();
  }
  template <class T>
  T* Own(const char* Name) {
    return Main->findChild<T*>(Name, Qt::FindDirectChildrenOnly);
  }
  static void Key(QWidget* Target, Qt::Key K) {
    QTest::keyClick(Target, K);
    QApplication::processEvents();
  }
  static void Type(QWidget* Edit, const QString& Text, Qt::Key Then = Qt::Key_Tab) {
    Edit->setFocus(Qt::OtherFocusReason);
    if (auto* Line = qobject_cast<QLineEdit*>(Edit)) Line->selectAll();
    QTest::keyClicks(Edit, Text);
    Key(Edit, Then);
  }
  static void CloseAndFree(QWidget* Window) {
    Window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Generates November's invoices from the billing main window's button.
  void GenerateNovember() {
    Click("btnGenerateInvoices");
    auto* Generate = Own<TFormGenerateInvoices>("FormGenerateInvoices");
    ASSERT_NE(Generate, nullptr);
    Generate->RzComboBoxPayersToInclude()->setCurrentIndex(gpPrivateAndThirdParty);
    Prompt.Expect(pkConfirmation, "Proceed with generating invoices for 11/1/2026-11/30/2026?",
                  paYes);
    Prompt.Expect(pkConfirmation,
                  "Synchronize Customers with Clients before generating invoices?", paNo);
    Prompt.Expect(pkInformation, "Completed generating one invoice.");
    QTest::mouseClick(Generate->ButtonOK(), Qt::LeftButton);
  }

  // The staff's way to the funder's posted invoice: the customers synchronised, November's
  // invoices generated, printed (OK in the print dialog, the report destination and the print
  // results each answered with Enter) and posted (Enter too).
  void BillTheFunder() {
    OpenBillingWindow();
    // Utilities > Synchronize > Clients/Funders: Ann Baker and the funder become customers.
    Prompt.Expect(pkInformation, std::string(SyncCompletedText));
    Choose("SynchronizeClientsFunders1");
    EXPECT_EQ(Rows("select CustomerNo, CustomerType from Customer order by CustomerNo"),
              (std::vector<std::string>{"C0005|C", "OAA|F"}));
    GenerateNovember();
    // The first invoice of the data directory: its internal key is 0.
    EXPECT_EQ(Rows("select ARInvoiceID, InvoiceNo, InvoiceAmount, Printed, Posted from ARInv"),
              std::vector<std::string>{"0|10001|11|False|False"});

    // Print Invoices...
    Click("btnPrintInvoices");
    EXPECT_EQ(Shown, (std::vector<std::string>{"bv::TfrmARInvoicesPrint Print Invoices",
                                               "bv::TFormReportDestination Report Option",
                                               "bv::TFormGetLastInvoiceNumber Print Results"}));
    EXPECT_NE(testing::PdfText(Pdf).find("10001"), std::string::npos);
    EXPECT_EQ(Rows("select Printed from ARInv"), std::vector<std::string>{"True"});

    // Post Invoices...: the printed invoice waits, Enter posts it.
    Steps["bv::TfrmARInvoicesPost"] = [](QDialog& Dialog) {
      auto& Post = dynamic_cast<TfrmARInvoicesPost&>(Dialog);
      EXPECT_EQ(Post.LabelCount()->text(), "1 printed invoice(s) to be posted");
      QTest::keyClick(&Post, Qt::Key_Return);
    };
    Click("btnPostInvoices");
    EXPECT_EQ(Rows("select Posted from ARInv"), std::vector<std::string>{"True"});
    EXPECT_EQ(Rows("select C.CustomerNo, B.Balance from CBalance B join Customer C on "
                   "C.CustomerID = B.CustomerID"),
              std::vector<std::string>{"OAA|11"});
  }

  // Utilities > New Payment: the cheque, the customer by number and the amount typed in.
  TfrmARPayment* NewPayment(const char* Cheque, const char* CustomerNo, const char* Amount) {
    Choose("NewPayment1");
    auto* Payment = Own<TfrmARPayment>("frmARPayment");
    if (Payment == nullptr || !QTest::qWaitForWindowExposed(Payment)) return nullptr;
    Type(Payment->Edit("ChequeNo"), Cheque);
    Type(Payment->editCustomerNo(), CustomerNo, Qt::Key_Return);
    Type(Payment->Edit("ChequeAmount"), Amount);
    return Payment;
  }
  // Page Down opens a line, the invoice number typed into it, Enter.
  static void TypeInvoiceOnANewLine(TfrmARPayment& Payment, const QString& InvoiceNo) {
    Key(Payment.Edit("ChequeNo"), Qt::Key_PageDown);
    ASSERT_EQ(QApplication::focusWidget(), Payment.Grid());
    QTest::keyClicks(Payment.Grid(), InvoiceNo.left(1));
    QTest::keyClicks(QApplication::focusWidget(), InvoiceNo.mid(1));
    Key(QApplication::focusWidget(), Qt::Key_Return);
  }

  QPointer<TFormARSystem> Main;
  std::map<std::string, std::function<void(QDialog&)>> Steps;
  std::vector<std::string> Shown;
  std::string Pdf;
};

TEST_F(InvoiceToPayment, AFundersGeneratedInvoiceIsPrintedWithEnterPostedOpenedCopiedAndPaid) {
  BillTheFunder();
  // Edit Invoices: the highlighted invoice opens by each of the three ways to Edit, and no
  // number is taken.
  Click("btnEditInvoices");
  auto* List = Own<TfrmARInvoices>("frmARInvoices");
  ASSERT_NE(List, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(List));
  const std::vector<std::string> Counter = Rows("select NextInvoiceNo from ARInvCtl");
  const std::pair<const char*, std::function<void()>> Ways[] = {
      {"the Edit button", [&] { QTest::mouseClick(List->btnEdit(), Qt::LeftButton); }},
      {"Enter in the grid", [&] { Key(List->DBGrid1(), Qt::Key_Return); }},
      {"Records > Edit",
       [&] { List->menuBar()->findChild<QMenu*>("Records1")->actions().at(1)->trigger(); }},
  };
  for (const auto& [Way, Edit] : Ways) {
    SCOPED_TRACE(Way);
    List->DBGrid1()->SetCurrentRow(0);
    Edit();
    auto* Window = Own<TfrmARInvoice>(InvoiceFormName);
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(Window->windowTitle(), "Invoice 10001");
    EXPECT_EQ(Window->editInvoiceNo()->text(), "10001");
    EXPECT_EQ(Window->labelAmount()->text(), "11.00");
    CloseAndFree(Window);
    EXPECT_EQ(Rows("select NextInvoiceNo from ARInvCtl"), Counter);
  }
  EXPECT_EQ(Rows("select count(*) from ARInv"), std::vector<std::string>{"1"});
  // Copy: the generated invoice's lines at the price the funder pays (No keeps it), saved as
  // the next number.
  Prompt.Expect(pkConfirmation, LatestPriceQuestion("Hot lunch"), paNo);
  QTest::mouseClick(List->findChild<QToolButton*>("btnCopy"), Qt::LeftButton);
  auto* Copy = Own<TfrmARInvoice>(InvoiceFormName);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->windowTitle(), "New (copied) Invoice");
  EXPECT_EQ(Copy->editInvoiceNo()->text(), "10002");
  EXPECT_EQ(Copy->labelAmount()->text(), "11.00");
  QTest::mouseClick(Copy->btnOK(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Rows("select I.InvoiceNo, C.CustomerNo, I.InvoiceAmount, I.Posted from ARInv I join "
                 "Customer C on C.CustomerID = I.CustomerID order by I.InvoiceNo"),
            (std::vector<std::string>{"10001|OAA|11|True", "10002|OAA|11|False"}));
  EXPECT_EQ(Rows("select Quantity, UnitPrice from ARInvDet D join ARInv I on I.ARInvoiceID = "
                 "D.ARInvoiceID where I.InvoiceNo = '10002'"),
            std::vector<std::string>{"2|5.5"});
  // Closing the list offers to post the copy, which is not printed: nothing waits.
  CloseAndFree(List);

  // Utilities > New Payment: the funder's cheque typed in and allocated to 10001 by typing its
  // number in a new line.
  TfrmARPayment* Payment = NewPayment("501", "OAA", "11.00");
  ASSERT_NE(Payment, nullptr);
  TypeInvoiceOnANewLine(*Payment, "10001");
  QAbstractItemModel* Grid = Payment->Grid()->model();
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->index(0, acInvoiceNo).data().toString(), "10001");
  EXPECT_EQ(Grid->index(0, acOwing).data().toString(), "11.00");
  EXPECT_EQ(Grid->index(0, acPayment).data().toString(), "11.00");
  QTest::mouseClick(Payment->btnOK(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Own<TfrmARPayment>("frmARPayment"), nullptr) << "saved and closed";
  EXPECT_EQ(Rows("select P.PaymentID, P.ChequeNo, P.ChequeAmount, A.ARInvoiceID, A.Seq, "
                 "A.PaymentAmount from ARPmt P join ARInvPmt A on A.PaymentID = P.PaymentID"),
            std::vector<std::string>{"0|501|11|0|1|11"});

  // Post Payments...: Enter posts it; the invoice is paid and the funder owes nothing.
  Click("btnPostPayments");
  EXPECT_EQ(Rows("select Posted from ARPmt"), std::vector<std::string>{"True"});
  EXPECT_EQ(Rows("select InvoiceNo, PaidAmount, Owing from ARInv order by InvoiceNo"),
            (std::vector<std::string>{"10001|11|0", "10002|-|11"}));
  EXPECT_EQ(Rows("select Balance from CBalance"), std::vector<std::string>{"0"});

  // The payment list opens the payment of key 0 on Enter, as it is.
  Click("btnAcceptPayments");
  auto* Payments = Own<TfrmARPayments>("frmARPayments");
  ASSERT_NE(Payments, nullptr);
  Payments->DBGrid1()->SetCurrentRow(0);
  Key(Payments->DBGrid1(), Qt::Key_Return);
  auto* Opened = Own<TfrmARPayment>("frmARPayment");
  ASSERT_NE(Opened, nullptr);
  EXPECT_EQ(Opened->windowTitle(), "Payment Check 501");
  EXPECT_EQ(Opened->Grid()->model()->index(0, acInvoiceNo).data().toString(), "10001");
  CloseAndFree(Opened);
}

// On the way to a payment: each refusal in the Part's words, the window open for the correction,
// and nothing stored behind it when the payment is cancelled.
TEST_F(InvoiceToPayment, APaymentRefusedOnTheWayStoresNothing) {
  BillTheFunder();
  // An invoice of the funder that is not posted yet.
  Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, Owing, "
      "Printed, Posted) select 1, CustomerID, '10002', InvoiceDate, 7, 7, False, False from ARInv "
      "where InvoiceNo = '10001'");
  TfrmARPayment* Payment = NewPayment("502", "OAA", "20.00");
  ASSERT_NE(Payment, nullptr);
  struct TCase {
    const char* Step;
    std::function<void()> Do;
    TPromptKind Kind;
    std::string Refusal;
  };
  const TCase Cases[] = {
      {"OK without a line", [&] { QTest::mouseClick(Payment->btnOK(), Qt::LeftButton); },
       pkWarning, std::string(InvoicesRequiredText)},
      {"a line on the unposted invoice", [&] { TypeInvoiceOnANewLine(*Payment, "10002"); },
       pkError, "Invoice '10002' has not been posted"},
      {"11.00 allocated of 20.00",
       [&] {
         Key(Payment->Grid(), Qt::Key_Escape);
         TypeInvoiceOnANewLine(*Payment, "10001");
         QTest::mouseClick(Payment->btnOK(), Qt::LeftButton);
       },
       pkWarning,
       "The total of payment(s) must equal the check amount.\n\rThe check amount is 20.00\n\rYour "
       "payment total is 11.00\n\r9.00 has yet to be allocated."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Step);
    Prompt.Expect(C.Kind, C.Refusal);
    C.Do();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(Own<TfrmARPayment>("frmARPayment"), nullptr) << "open for the correction";
    EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("select count(*) from ARInvPmt"), std::vector<std::string>{"0"});
  }
  ASSERT_EQ(Payment->Grid()->model()->rowCount(), 1) << "the unposted invoice took no line";
  // Cancel leaves nothing; the invoice still owes all of it.
  QTest::mouseClick(Payment->btnCancel(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Own<TfrmARPayment>("frmARPayment"), nullptr);
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("select count(*) from ARInvPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("select Owing from ARInv where InvoiceNo = '10001'"),
            std::vector<std::string>{"11"});
}

}  // namespace
}  // namespace bv
