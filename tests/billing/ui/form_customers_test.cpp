// The customer list and the customer window, opened from the billing main window's menu.
#include "billing/ui/form_customers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "app/report_port.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_customers_filter.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// These tests open the customer list from the main window's menu and reach the customer, filter,
// find and print functions from there. They check what each one does to the list's table, to its
// grid and to the Customer rows. OpenList comes after the test data is inserted, and Record after
// an edit action has opened a customer window. Modal dialogs are answered by callbacks queued
// beforehand with WhenShown.
class Customers : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Main = new TFormARSystem(Module());
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  TfrmCustomers& OpenList() {
    Main->Action("ActionEditCustomers")->trigger();
    auto* List = Main->findChild<TfrmCustomers*>("frmCustomers");
    EXPECT_NE(List, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    return *List;
  }
  // Takes the window the list opened last, so an edit action has to come first. The cast gives
  // null if that window is of another class.
  TfrmCustomer& Record(TfrmCustomers& List) {
    auto* Form = qobject_cast<TfrmCustomer*>(List.LastEditForm());
    EXPECT_NE(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  // Selecting everything makes the typed text replace the old value, and Tab leaves the edit so
  // that the value reaches the field and dependent controls update.
  static void Type(QLineEdit* Edit, const QString& Text) {
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  }
  QPointer<TFormARSystem> Main;
};

TEST_F(Customers, EditOnAnEmptyListMakesANumberedCustomerAndSavingChecksInOrder) {
  Run("delete from Customer");
  // The two counters feed different fields: 1001 becomes the CustomerNo shown, while the zero in
  // NextCustomerID leads to a CustomerID of 10000.
  Run("update CustCtl set NextCustomerNo = 1001, NextCustomerID = 0");
  Run("insert into Salesman (SalesmanID, FirstName, LastName) values (3, 'Ann', 'Lee')");
  TfrmCustomers& List = OpenList();
  EXPECT_EQ(List.windowTitle(), "Clients and Funders");
  EXPECT_FALSE(List.btnNew()->isEnabled());
  EXPECT_FALSE(List.btnDelete()->isEnabled());
  // New and Delete are off on an empty list, but Edit still works and starts a new customer.
  QTest::mouseClick(List.btnEdit(), Qt::LeftButton);
  TfrmCustomer& Form = Record(List);
  EXPECT_EQ(Form.windowTitle(), "New Customer");
  EXPECT_EQ(Form.PageControl1()->tabText(0), "Address");
  EXPECT_EQ(Form.focusWidget(), Form.Edit("CustomerNo")) << "the client ID first";
  EXPECT_EQ(Form.Edit("CustomerNo")->text(), "1001");
  EXPECT_TRUE(Form.Edit("CustomerNo")->isReadOnly());
  EXPECT_EQ(Form.Table().FieldByName("CustomerID")->AsInteger(), 10000);
  EXPECT_FALSE(Form.ComboMailPreference()->isEnabled()) << "no e-mail address yet";
  // No name: refused at the name.
  Prompt.Expect(pkError, "Field 'Customer Name' must have a value");
  EXPECT_FALSE(Form.OK());
  EXPECT_EQ(Form.focusWidget(), Form.Edit("CustomerName"));
  Type(Form.Edit("CustomerName"), "Ann Smith");
  EXPECT_EQ(Form.windowTitle(), "Ann Smith");
  // A salesman deleted meanwhile: refused on the Sales page.
  Form.Table().FieldByName("SalesmanID")->SetAsInteger(3);
  Run("delete from Salesman");
  Prompt.Expect(pkError, "Salesman no longer exists");
  EXPECT_FALSE(Form.OK());
  EXPECT_EQ(Form.PageControl1()->currentWidget()->objectName(), "TabSales");
  // A refused save leaves the new row in insert state, so the same window can be corrected and
  // saved below.
  EXPECT_EQ(Form.Table().State(), dsInsert);
  Form.Table().FieldByName("SalesmanID")->Clear();
  Type(Form.Edit("WebPage"), "http://www.mealsonwheelsofthecounty.org");
  Type(Form.Edit("EMail"), "ann@meals.org");
  EXPECT_TRUE(Form.ComboMailPreference()->isEnabled());
  // Taken before OK, because the window is deleted after a successful save and the Form reference
  // can't tell that.
  QPointer<TfrmCustomer> Closed = &Form;
  ASSERT_TRUE(Form.OK());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Closed.isNull());
  // Currency 1, mail preference M and the printed statement were not entered here; they come with
  // the new row.
  EXPECT_EQ(Rows("select CustomerID, CustomerNo, CustomerName, CurrencyID, WebPage, "
                 "MailPreference, PrintStatement from Customer"),
            std::vector<std::string>{"10000|1001|Ann Smith|1|www.mealsonwheelsofthe|M|True"});
  EXPECT_EQ(List.Table1().FieldByName("CustomerID")->AsInteger(), 10000) << "on the saved row";
}

TEST_F(Customers, AFundersWindowHidesTheDeliverToAddressAndTheListSortsAndShowsBalances) {
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType, CurrencyID) "
      "values (20, '2002', 'Area Agency', 'F', 1)");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType, CurrencyID) "
      "values (21, '2001', 'Zoe Brown', 'C', 1)");
  // Names and numbers run in opposite orders, so each sort gives a different first row. Just
  // customer 21 has a balance, and 12.5 must appear with two decimals.
  Run("insert into CBalance values (21, 12.5)");
  TfrmCustomers& List = OpenList();
  TDataSetGridModel* Model = List.DBGrid1()->Model();
  ASSERT_EQ(Model->rowCount(), 2);
  EXPECT_EQ(Model->Cell(0, "CustomerName"), "Area Agency") << "by name at first";
  EXPECT_EQ(Model->Cell(1, "Balance"), "12.50");
  List.findChild<QAction*>("SortByCustomerNo1")->trigger();
  EXPECT_EQ(Model->Cell(0, "CustomerName"), "Zoe Brown");
  for (const char* Name : {"Area Agency", "Zoe Brown"}) {
    // Locate moves the table to the customer and Reload brings the grid up to date before the edit
    // action opens the current row.
    ASSERT_TRUE(List.Table1().Locate("CustomerName", Variant(Name), {}));
    List.DBGrid1()->Reload();
    List.Action("ActionEdit")->trigger();
    TfrmCustomer& Form = Record(List);
    EXPECT_EQ(Form.windowTitle(), Name);
    // A widget on a page that isn't current counts as not visible. Without this switch the group
    // box would look hidden for the client too, and the comparison would say nothing about the
    // customer type.
    Form.PageControl1()->setCurrentWidget(Form.findChild<QWidget*>("TabDeliverTo"));
    EXPECT_EQ(Form.GroupBoxDeliverTo()->isVisible(), std::string(Name) == "Zoe Brown") << Name;
    // The currency button opens the currency list on the customer's currency.
    Form.PageControl1()->setCurrentWidget(Form.findChild<QWidget*>("TabTerms"));
    QTest::mouseClick(Form.btnCurrencies(), Qt::LeftButton);
    // The currency list is looked up under the main window, not under the customer window whose
    // button opened it.
    auto* Currencies = Main->findChild<TFormBillingList*>("frmCurrencies");
    ASSERT_NE(Currencies, nullptr);
    EXPECT_TRUE(Currencies->isVisible());
    EXPECT_EQ(Currencies->Table1().FieldByName("CurrencyID")->AsInteger(), 1);
    // Ends the edit without saving, so the next customer in the loop starts with no row left open.
    Form.CancelRow();
  }
}

// Runs Answer on the modal dialog once it is up.
template <class T>
void WhenShown(std::function<void(T&)> Answer) {
  // A modal dialog blocks the code that opens it, so this must be called before the opening step.
  // The timer then fires inside the dialog's own event loop. Answer is captured by copy because
  // WhenShown has returned by that time.
  QTimer::singleShot(0, [Answer] {
    auto* Dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(Dialog, nullptr);
    Answer(*Dialog);
    // An answer that leaves the dialog open would keep the opening call from returning, so it is
    // rejected here.
    if (Dialog->isVisible()) Dialog->reject();
  });
}

TEST_F(Customers, TheFilterNarrowsTheListAndFindPositionsIt) {
  Run("insert into Currency (CurrencyID, CurrencyName) values (2, 'Euro')");
  // The columns end with type, currency and suspended. Euro alone would keep Bob and Cy, so Cy's
  // absence shows that the two conditions are joined with AND.
  const char* Rows_[] = {"(20, '2001', 'Ann', 'C', 1, False)", "(21, '2002', 'Bob', 'C', 2, True)",
                         "(22, '2003', 'Cy', 'F', 2, False)"};
  for (const char* Row : Rows_)
    Run(std::string("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType, "
                    "CurrencyID, Suspended) values ") +
        Row);
  TfrmCustomers& List = OpenList();
  // Currency Euro and suspended: Bob only.
  WhenShown<TfrmCustomersFilter>([](TfrmCustomersFilter& Filter) {
    EXPECT_EQ(Filter.windowTitle(), "Customers Filter");
    EXPECT_FALSE(Filter.ComboSalesman()->isVisible());
    Filter.ComboCurrency()->setCurrentIndex(Filter.ComboCurrency()->findText("Euro"));
    QTest::mouseClick(Filter.RadioSuspended(scYes), Qt::LeftButton);
    Filter.OK();
  });
  QTest::mouseClick(List.findChild<QToolButton*>("btnFilter"), Qt::LeftButton);
  // The dialog's choices become this filter expression on the list's table, and the title and the
  // checked action follow it.
  EXPECT_EQ(List.Table1().Filter(), "(CurrencyID = 2) AND (Suspended = true)");
  EXPECT_EQ(List.windowTitle(), "Clients and Funders (Filtered)");
  EXPECT_TRUE(List.findChild<QAction*>("ActionFilter")->isChecked());
  ASSERT_EQ(List.DBGrid1()->Model()->rowCount(), 1);
  EXPECT_EQ(List.DBGrid1()->Model()->Cell(0, "CustomerName"), "Bob");
  // Cancel puts the choices back and changes nothing.
  WhenShown<TfrmCustomersFilter>([](TfrmCustomersFilter& Filter) {
    // Reset clears the currency to 0, meaning no currency condition. Cancel must then bring back
    // currency 2 and the suspended choice, although the dialog had already changed them.
    Filter.Reset();
    EXPECT_EQ(Filter.CurrencyID(), 0);
    Filter.Cancel();
  });
  List.ShowFilter();
  EXPECT_EQ(List.FilterDialog().CurrencyID(), 2);
  EXPECT_EQ(List.FilterDialog().Suspended(), scYes);
  EXPECT_EQ(List.DBGrid1()->Model()->rowCount(), 1);
  // A customer the filter hides is not found; the dialog stays open.
  WhenShown<TfrmCustomersFind>([this](TfrmCustomersFind& Find) {
    EXPECT_EQ(Find.windowTitle(), "Find Customer");
    // The number picks the name even though the filter hides Ann from the list. The failure comes
    // later, in OK, when the list can't be positioned on her.
    QTest::keyClicks(Find.EditNumber(), "2001");
    EXPECT_EQ(Find.ComboName()->currentText(), "Ann");
    Prompt.Expect(pkError, "'Ann' not found");
    Find.OK();
    EXPECT_TRUE(Find.isVisible());
  });
  List.ShowFind();
  // All again: the filter goes, and the title says so.
  WhenShown<TfrmCustomersFilter>([](TfrmCustomersFilter& Filter) {
    Filter.Reset();
    Filter.OK();
  });
  List.ShowFilter();
  EXPECT_EQ(List.windowTitle(), "Clients and Funders");
  EXPECT_FALSE(List.Table1().Filtered());
  EXPECT_EQ(List.DBGrid1()->Model()->rowCount(), 3);
  // An unknown number warns; a known one, case and all, positions the list.
  WhenShown<TfrmCustomersFind>([this](TfrmCustomersFind& Find) {
    // An unknown number leaves the name combo at its first entry, and CheckNumber warns and
    // returns false.
    QTest::keyClicks(Find.EditNumber(), "2009");
    EXPECT_EQ(Find.ComboName()->currentIndex(), 0);
    Prompt.Expect(pkWarning, "Client ID 2009 not found");
    EXPECT_FALSE(Find.CheckNumber());
    // Key clicks add to what is there, so without clearing the edit would hold 20092003.
    Find.EditNumber()->clear();
    QTest::keyClicks(Find.EditNumber(), "2003");
    EXPECT_EQ(Find.ComboName()->currentText(), "Cy");
    Find.OK();
    EXPECT_FALSE(Find.isVisible());
  });
  List.findChild<QAction*>("ActionFind")->trigger();
  EXPECT_EQ(List.Table1().FieldByName("CustomerName")->AsString(), "Cy");
  EXPECT_TRUE(List.FindDialog().EditNumber()->text().isEmpty()) << "emptied when closed";
  // The type filters by the customer type's code.
  Run("insert into CusType (CustomerTypeID, TypeName, CustomerTypeCD) values (9, 'Funders', 'F')");
  // A filter can also be applied without the dialog. Setting just the type code leaves the other
  // conditions at their defaults, and F matches Cy alone among the three customers.
  TCustomerFilter Funders;
  Funders.CustomerTypeCD = "F";
  List.ApplyFilter(Funders);
  ASSERT_EQ(List.DBGrid1()->Model()->rowCount(), 1);
  EXPECT_EQ(List.DBGrid1()->Model()->Cell(0, "CustomerName"), "Cy");
}

TEST_F(Customers, PrintRunsTheDataDirectorysTemplateOverTheListsRowsOrSaysItIsMissing) {
  // The rows go in as Cy, Ann, Bob, so a report in insertion order would differ from one sorted by
  // name.
  const char* Rows_[] = {"(30, '3001', 'Cy', 'F')", "(31, '3002', 'Ann', 'C')",
                         "(32, '3003', 'Bob', 'C')"};
  for (const char* Row : Rows_)
    Run(std::string("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) "
                    "values ") +
        Row);
  TfrmCustomers& List = OpenList();
  int Printed = 0;
  std::string Pdf;
  QTemporaryDir Folder;
  // Stands in for the printer: it counts the jobs, checks the port's settings and renders the
  // report to a PDF whose text can be searched. It refers to the test's local variables, so it
  // must not run after the test.
  List.ReportPort().SetPrinter([&](TReportPort& Port) {
    ++Printed;
    EXPECT_EQ(Port.Device, rdPrinter);
    EXPECT_TRUE(Port.ShowPrintDialog);
    Pdf = Folder.filePath("customers.pdf").toStdString();
    testing::RenderReportToPdf(Port, nullptr, Pdf);
  });
  const std::string Template = List.ReportTemplatePath();
  EXPECT_EQ(Template, DataDirectoryFile(Module(), "CustomersList.rtm"));
  // The missing template has to be tried first, while the file doesn't exist yet. The error then
  // comes up and the printer function is not called.
  Prompt.Expect(pkError, TemplateMissingText(Template));
  List.Action("ActionPrint")->trigger();
  EXPECT_EQ(Printed, 0);
  // The agency's own template reads the list through its pipeline, in the list's filter and
  // order: the clients by name.
  std::ofstream(Template) << BillingListReportTemplate(
      "Our Clients", "DBPipelineCustomer",
      {{"CustomerName", "Name", 40}, {"CustomerNo", "No.", 20}});
  // The stream that wrote the template was a temporary, closed at the end of its statement, so the
  // file is complete before printing. The filter is set on the list's own table, which the report
  // reads, and it leaves Ann and Bob.
  List.Table1().SetFilter("CustomerType = 'C'");
  List.Table1().SetFiltered(true);
  List.Action("ActionPrint")->trigger();
  // Stops here if nothing was printed, since Pdf would still be empty and there would be no text
  // to read.
  ASSERT_EQ(Printed, 1);
  const std::string Text = testing::PdfText(Pdf);
  EXPECT_NE(Text.find("Our Clients"), std::string::npos) << Text;
  // The positions in the extracted text stand for the printed order: Ann before Bob means sorted
  // by name. Neither the title nor the column headings contain Cy, so finding no Cy shows that the
  // row was left out.
  const size_t Ann = Text.find("Ann"), Bob = Text.find("Bob");
  ASSERT_NE(Ann, std::string::npos) << Text;
  ASSERT_NE(Bob, std::string::npos) << Text;
  EXPECT_LT(Ann, Bob);
  EXPECT_EQ(Text.find("Cy"), std::string::npos) << "filtered out";
}

}  // namespace
}  // namespace bv
