// Salesmen, customer types and taxes: their checks, names and delete guards, through their
// windows as the billing main window and the customer window open them.
#include "billing/ui/form_sales_lists.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/report_port.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_customers.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// Checks the edit rules and delete guards of taxes, salesmen and customer types by filling in
// their forms and deleting from their lists. The helpers carry the common path: NewRow opens a
// form on a new row, Type fills one of its boxes, and Delete moves to an ID and triggers the
// delete. A test queues the expected prompts first, since a refusal shows up as a prompt and as an
// unchanged table. Salesmen and customer types are reached from an open customer, whose values
// decide the row each list starts on.
class SalesLists : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Main = new TFormARSystem(Module());
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  // Returns the form the list opened last, so it must be called again for another row. The form
  // stays usable after a refused OK, and tests go on filling in the same one.
  static TFormBillingEdit& NewRow(TFormBillingList& List) {
    List.Action("ActionNew")->trigger();
    TFormBillingEdit* Form = List.LastEditForm();
    EXPECT_NE(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  // Finds the box by its object name, DBEdit followed by the field, so TaxCode leads to
  // DBEditTaxCode. Selecting all makes the text replace what was there, and Tab leaves the box, so
  // whatever the form does on leaving it has happened before the next step.
  static void Type(TFormBillingEdit& Form, const char* Field, const QString& Text) {
    auto* Edit = Form.findChild<TDBEdit*>(QString("DBEdit") + Field);
    ASSERT_NE(Edit, nullptr) << Field;
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  }
  // The action works on the current row, hence the move first. Prompts must be queued before the
  // call, and a failed ASSERT returns from this helper but not from the test.
  static void Delete(TFormBillingList& List, int32_t ID) {
    ASSERT_TRUE(List.GotoID(ID));
    List.Action("ActionDelete")->trigger();
  }
  QPointer<TFormARSystem> Main;
};

TEST_F(SalesLists, ATaxIsCheckedInOrderAndKeptWhileACustomerOrAnInvoiceNamesIt) {
  // An empty table lets the test expect ID 1 for the first tax.
  Run("delete from Tax");
  Main->Action("ActionEditTaxes")->trigger();
  auto* Taxes = Main->findChild<TfrmTaxes*>("frmTaxes");
  ASSERT_NE(Taxes, nullptr);
  EXPECT_EQ(Taxes->windowTitle(), "Taxes");
  TFormBillingEdit& Tax = NewRow(*Taxes);
  EXPECT_EQ(Tax.windowTitle(), "New Tax");
  // Each step fills one more box and names the refusal that must come next, so the table also
  // fixes the order of the checks. The first step fills nothing, which its null Field marks.
  const struct {
    const char* Field;
    const char* Text;
    const char* Refusal;
  } Steps[] = {
      {nullptr, nullptr, "Field 'Tax Name' must have a value"},
      {"TaxName", "GST", "Field 'Code' must have a value"},
      {"TaxCode", "g", "Field 'Description' must have a value"},
      {"TaxDescription", "Goods and services", "Field 'Rate' must have a value"},
      {"Rate", "0", "Field 'Rate' must have a value"},
  };
  // Nothing is reset between rounds: the boxes filled so far stay filled. In the last round the
  // rate 0 is refused in the same words as an empty one.
  for (const auto& Step : Steps) {
    if (Step.Field) Type(Tax, Step.Field, Step.Text);
    Prompt.Expect(pkError, Step.Refusal);
    EXPECT_FALSE(Tax.OK()) << Step.Refusal;
    // A refused OK must leave the row in insert state, or the next round would have nothing to
    // fill in.
    EXPECT_EQ(Tax.Table().State(), dsInsert);
  }
  Type(Tax, "Rate", "5");
  ASSERT_TRUE(Tax.OK());
  EXPECT_EQ(Rows("select TaxID, TaxName, Rate, TaxCode from Tax"),
            std::vector<std::string>{"1|GST|5|G"})
      << "the first tax is 1, its code in capitals";
  // Used by a customer as its second tax, then by an invoice only.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Tax2ID) values (5, '5', 'A', "
      "1)");
  // The question comes first and the refusal after it, so use by a customer is reported once staff
  // have said OK.
  Prompt.Expect(pkConfirmation, "Delete 'GST'?", paOK);
  Prompt.Expect(pkError, "Unable to delete tax 'GST'...\rCustomer(s) exist for this tax");
  Delete(*Taxes, 1);
  Run("delete from Customer");
  // With the customers gone, the invoice alone holds the tax, this time as its first tax. This
  // shows that invoices are checked separately from customers.
  Run("insert into ARInv (ARInvoiceID, CustomerID, Tax1ID) values (3, 5, 1)");
  Prompt.Expect(pkConfirmation, "Delete 'GST'?", paOK);
  Prompt.Expect(pkError, "Unable to delete tax 'GST'...\rInvoice(s) exist for this tax");
  Delete(*Taxes, 1);
  Run("delete from ARInv");
  // Nothing names the tax any more, so the question is the one prompt and the row goes.
  Prompt.Expect(pkConfirmation, "Delete 'GST'?", paOK);
  Delete(*Taxes, 1);
  EXPECT_EQ(Rows("select count(*) from Tax"), std::vector<std::string>{"0"});
  // After taxes 1, 2 and 5 the next is 6.
  for (int32_t ID : {1, 2, 5})
    Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values (" +
        std::to_string(ID) + ", 'T" + std::to_string(ID) + "', 1, 'T', 'T')");
  // The new ID is one above the largest, 5 + 1 = 6; the free numbers 3 and 4 are not filled.
  TFormBillingEdit& Next = NewRow(*Taxes);
  // The first element spells out std::pair because the type of the list is deduced from it; bare
  // braces alone would give the compiler no type.
  for (const auto& [Field, Text] :
       {std::pair{"TaxName", "PST"}, {"TaxCode", "p"}, {"TaxDescription", "PST"}, {"Rate", "7"}})
    Type(Next, Field, Text);
  ASSERT_TRUE(Next.OK());
  EXPECT_EQ(Rows("select TaxID from Tax where TaxName = 'PST'"), std::vector<std::string>{"6"});
}

TEST_F(SalesLists, TheTaxReportListsEachTaxUnderItsColumns) {
  Run("delete from Tax");
  // The tax with ID 1 must come second in the report, so a listing in ID order would fail the
  // search below.
  Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values (1, 'PST - "
      "Ontario', 8, 'P', 'PST')");
  Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values (2, 'GST', 5, "
      "'G', 'GST')");
  Main->Action("ActionEditTaxes")->trigger();
  auto* Taxes = Main->findChild<TfrmTaxes*>("frmTaxes");
  ASSERT_NE(Taxes, nullptr);
  QTemporaryDir Folder;
  const std::string Pdf = Folder.filePath("taxes.pdf").toStdString();
  // Sends the report to a PDF instead of a printer, and must be set before the print action is
  // triggered.
  Taxes->ReportPort().SetPrinter(
      [&](TReportPort& Port) { testing::RenderReportToPdf(Port, nullptr, Pdf); });
  Taxes->Action("ActionPrint")->trigger();
  const std::string Text = testing::PdfText(Pdf);
  // Where the next search starts. It moves past each match, so the parts have to appear in this
  // order: the title, the headings, then the GST row before the PST row. Searching from the top
  // each time would let the short parts 5, G and P match almost anywhere.
  size_t At = 0;
  for (const char* Expected : {"Taxes", "Tax Name", "Rate", "Code", "Description", "GST", "5", "G",
                               "PST - Ontario", "8", "P", "PST"}) {
    const size_t Found = Text.find(Expected, At);
    ASSERT_NE(Found, std::string::npos) << Expected << " after " << At << " in\n" << Text;
    At = Found + 1;
  }
}

TEST_F(SalesLists, SalesmenAndCustomerTypesOpenFromTheCustomerWindowOnItsValues) {
  // With no first name, the full name must be the last name by itself.
  Run("insert into Salesman (SalesmanID, LastName) values (4, 'Lee')");
  Run("insert into CusType (CustomerTypeID, TypeName, CustomerTypeCD) values (8, 'Funder', 'F')");
  // Ties the customer to salesman 4 and type 8. These links choose the row each list opens on, and
  // they also block both deletes.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID, SalesmanID, "
      "CustomerTypeID) values (5, '5', 'Ann', 1, 4, 8)");
  Main->Action("ActionEditCustomers")->trigger();
  auto* Customers = Main->findChild<TfrmCustomers*>("frmCustomers");
  ASSERT_NE(Customers, nullptr);
  ASSERT_TRUE(Customers->GotoID(5));
  Customers->Action("ActionEdit")->trigger();
  // LastEditForm gives the general form type, so the cast checks that it really is a customer
  // window before its pages are used.
  auto* Customer = qobject_cast<TfrmCustomer*>(Customers->LastEditForm());
  ASSERT_NE(Customer, nullptr);
  Customer->PageControl1()->setCurrentWidget(Customer->findChild<QWidget*>("TabSales"));

  QTest::mouseClick(Customer->findChild<QToolButton*>("btnSalesmen"), Qt::LeftButton);
  auto* Salesmen = Main->findChild<TfrmSalesmen*>("frmSalesmen");
  ASSERT_NE(Salesmen, nullptr);
  EXPECT_TRUE(Salesmen->isVisible());
  // The list has opened on salesman 4, the customer's own, without any move by the test.
  EXPECT_EQ(Salesmen->Table1().FieldByName("FullName")->AsString(), "Lee") << "the last name";
  // Still the customer's: kept; then a salesman without a name is refused at the first name.
  Prompt.Expect(pkConfirmation, "Delete 'Lee'?", paOK);
  Prompt.Expect(pkError, "Unable to delete 'Lee'...\rCustomer(s) exist for this salesman");
  // No GotoID is needed, as the list already stands on Lee.
  Salesmen->Action("ActionDelete")->trigger();
  TFormBillingEdit& Salesman = NewRow(*Salesmen);
  EXPECT_EQ(Salesman.windowTitle(), "New Salesman");
  // A job title does not make up for a missing name. The refusal speaks of the whole name and puts
  // the focus in the first of its boxes.
  Type(Salesman, "JobTitle", "Driver");
  Prompt.Expect(pkError, "Field 'Salesman Name' must have a value");
  EXPECT_FALSE(Salesman.OK());
  EXPECT_EQ(Salesman.focusWidget(), Salesman.findChild<TDBEdit*>("DBEditFirstName"));
  Type(Salesman, "FirstName", "Bo");
  Type(Salesman, "LastName", "Ray");
  // The title follows the typed names while the row is still unsaved.
  EXPECT_EQ(Salesman.windowTitle(), "Bo Ray");
  ASSERT_TRUE(Salesman.OK());
  EXPECT_EQ(Salesmen->Table1().FieldByName("FullName")->AsString(), "Bo Ray");
  // One above the customer's salesman, 4.
  EXPECT_EQ(Rows("select SalesmanID from Salesman where FirstName = 'Bo'"),
            std::vector<std::string>{"5"});

  QTest::mouseClick(Customer->findChild<QToolButton*>("btnCusTypes"), Qt::LeftButton);
  auto* Types = Main->findChild<TfrmCusTypes*>("frmCusTypes");
  ASSERT_NE(Types, nullptr);
  EXPECT_EQ(Types->Table1().FieldByName("CustomerTypeID")->AsInteger(), 8);
  // The code is unique; a quote in it is only text.
  TFormBillingEdit& Type2 = NewRow(*Types);
  Type(Type2, "TypeName", "Second funder");
  // Type 8 already has the code F, so the save is refused while the form stays open for another
  // code.
  Type(Type2, "CustomerTypeCD", "F");
  Prompt.Expect(pkError, "Customer Type already exists");
  EXPECT_FALSE(Type2.OK());
  // Inside a quoted SQL text a lone quote would end the text early, so this save would fail if the
  // code were pasted into a statement as it is.
  Type(Type2, "CustomerTypeCD", "'");
  ASSERT_TRUE(Type2.OK());
  EXPECT_EQ(Rows("select CustomerTypeCD from CusType where TypeName = 'Second funder'"),
            std::vector<std::string>{"'"});
  Prompt.Expect(pkConfirmation, "Delete 'Funder'?", paOK);
  Prompt.Expect(pkError, "Unable to delete 'Funder'...\rCustomer(s) exist for this customer type");
  // The list has been used for a new row since it opened, so the delete first goes back to type 8,
  // which the customer still uses.
  Delete(*Types, 8);
  // The customer window has stayed open behind both lists; its row is given up here, before the
  // fixture is torn down, as nothing in it was to be saved.
  Customer->CancelRow();
}

}  // namespace
}  // namespace bv
