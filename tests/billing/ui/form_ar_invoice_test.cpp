// The invoice window, opened from the billing main window's menu and driven with keys and clicks.
#include "billing/ui/form_ar_invoice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/clock.h"
#include "billing/invoice_editor.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_billing_list.h"
#include "billing/ui/form_item_search.h"
#include "billing/ui/form_lookup_recipient.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

using namespace cairn;

// Opens the invoice window from the menu, directly or through OpenInvoiceWindow, types into its
// fields and grid, and compares labels and stored rows with worked amounts. SetUp replaces
// customers and items with a known few and starts the counters at ID 500 and number 20001, on
// which the expected numbers rest. Prompts and modal dialogs are prepared before the step that
// raises them. The windows belong to the main window, so deleting that one in the fixture's
// TearDown takes them along.
class InvoiceWindow : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    // OpenModules is not used here: LookUps stays null, and the fixture's own billing module is
    // dropped on the next line.
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Run("delete from Item");
    Run("delete from Customer");
    Run("update ARInvCtl set NextInvoiceID = 500, NextInvoiceNo = 20001");
    // With no default period set, a new invoice is expected to show period 2 of 2027, in line with
    // the clock's February and this fiscal year.
    Run("update Company set FiscalYear = 2027, DefaultPeriodPP = 0, DefaultPeriodYYYY = 0");
    // A tax of 5 percent under code G. HOT carries that code and FRZ none, so only hot meals can
    // be taxed, and only for a customer whose Tax1ID is set.
    Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values "
        "(1, 'Goods', 5, 'G', 'GST')");
    // The tests count on the differences: 1001 and 1005 are of type C and taxed, CDBG is of type F
    // and untaxed, and 1005 alone has a ship-to name.
    for (const char* Row : {
             "(10001, '1001', 'Avery Client', 'C', False, 1, 30, '4 Elm St', 'Springfield', NULL, "
             "NULL)",
             "(10004, 'CDBG', 'County Funder', 'F', False, NULL, 15, '1 Court Sq', 'Springfield', "
             "NULL, NULL)",
             "(10005, '1005', 'Dale Recipient', 'C', False, 1, 30, NULL, NULL, 'Dale at the "
             "Annex', '9 Oak Rd')",
         })
      Run(std::string("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType, "
                      "Suspended, Tax1ID, NetDays, AddressLine1, City, ShipToName, "
                      "ShipToAddressLine1) values ") +
          Row);
    for (const char* Row : {
             "(1, 'HOT', 'Hot meal', 7.25, 'G', False)",
             "(2, 'FRZ', 'Frozen meal', 4, NULL, False)",
         })
      Run(std::string("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, TaxCodes, "
                      "Suspended) values ") +
          Row);
    Main = new TFormARSystem(Module());
    Main->show();
    // Waits for activation and not just exposure, because QApplication::focusWidget() gives
    // nothing while no window of the application is active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Main));
  }
  void TearDown() override {
    // Checked before the base class closes the windows, so this covers the prompts of the test
    // body.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    testing::TBillingWindowTest::TearDown();
  }
  TfrmARInvoice& OpenNew() {
    Main->findChild<QAction*>("NewInvoice1")->trigger();
    auto* Form = Main->findChild<TfrmARInvoice*>(InvoiceFormName);
    EXPECT_NE(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  static void Type(QLineEdit* Edit, const QString& Text) {
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    // Tab leaves the field, which hands its value to the editor: a test below reads the
    // description back from Editor() right after such a call.
    QTest::keyClick(Edit, Qt::Key_Tab);
  }
  // Types into a grid cell as a user does: F2 opens the cell's editor, Enter commits.
  static void TypeCell(QTableWidget* Grid, int Row, int Column, const QString& Text) {
    Grid->setFocus(Qt::OtherFocusReason);
    Grid->setCurrentCell(Row, Column);
    QTest::keyClick(Grid, Qt::Key_F2);
    QLineEdit* Editor = nullptr;
    // Qt deletes a closed cell editor later, so one from an earlier cell may still be among the
    // children. Only the visible one is the editor just opened.
    for (QLineEdit* E : Grid->viewport()->findChildren<QLineEdit*>())
      if (E->isVisible()) Editor = E;
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_NE(Editor, nullptr) << "F2 opened the cell editor";
    Editor->selectAll();
    QTest::keyClicks(Editor, Text);
    QTest::keyClick(Editor, Qt::Key_Return);
  }
  // An invoice of one line stored through the editor, as another window left it.
  void SaveInvoice(const char* CustomerNo, int32_t ItemID, double Quantity) {
    // Takes ID 500 and number 20001, so the next invoice made in the same test gets 501 and 20002.
    TInvoiceEditor E(Module());
    E.New();
    E.SetCustomerNo(CustomerNo);
    E.AddLine({.ItemID = ItemID, .Quantity = Quantity});
    E.Save();
  }
  static QString CellText(QTableWidget* Grid, int Row, int Column) {
    // A cell that was not given an item has a null one and reads as empty text.
    return Grid->item(Row, Column) ? Grid->item(Row, Column)->text() : QString();
  }
  // Noon on 14 February 2027: the date is a whole number and 0.5 adds half a day. As a member it
  // is in place before SetUp makes the windows and outlasts their closing.
  TFixedClockAndLocale Clock{EncodeDate(2027, 2, 14) + 0.5};
  QPointer<TFormARSystem> Main;
};

TEST_F(InvoiceWindow, AStaffMemberAddsAnInvoiceFromTheMenu) {
  TfrmARInvoice& Form = OpenNew();
  EXPECT_EQ(Form.windowTitle(), "New Invoice");
  EXPECT_EQ(Form.editInvoiceNo()->text(), "20001");
  EXPECT_EQ(Form.editInvoiceDate()->text(), "2/14/2027");
  EXPECT_EQ(Form.editPeriod()->text(), "2");
  EXPECT_EQ(Form.editYear()->text(), "2027");
  EXPECT_EQ(QApplication::focusWidget(), Form.editCustomerNo());
  // An unknown number is refused and keeps the focus.
  Prompt.Expect(pkError, "Customer no. 42 not found.");
  Form.editCustomerNo()->setFocus();
  QTest::keyClicks(Form.editCustomerNo(), "42");
  QTest::keyClick(Form.editCustomerNo(), Qt::Key_Return);
  // Lets a queued change of focus run first, so the check sees where the focus finally settles.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), Form.editCustomerNo());
  // A known one brings address and terms; Enter goes on to the date.
  Form.editCustomerNo()->selectAll();
  QTest::keyClicks(Form.editCustomerNo(), "1001");
  QTest::keyClick(Form.editCustomerNo(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), Form.editInvoiceDate());
  EXPECT_EQ(Form.windowTitle(), "Invoice 20001");
  EXPECT_EQ(Form.labelAddress()->text(), "4 Elm St, Springfield");
  EXPECT_EQ(Form.labelTerms()->text(), "Terms: Net 30");
  EXPECT_EQ(Form.labelDeliveredTo()->text(), "Same");
  // The box follows the typed number: its data is the CustomerID, 10001, not the customer number
  // 1001.
  EXPECT_EQ(Form.comboCustomer()->currentData().toInt(), 10001);
  // "+" moves the date a day on.
  QTest::keyClick(Form.editInvoiceDate(), '+');
  EXPECT_EQ(Form.editInvoiceDate()->text(), "2/15/2027");
  Type(Form.editDescription(), "February meals");

  // Page Down appends a line; the item brings its price and codes.
  QTableWidget* Grid = Form.grid();
  Grid->setFocus();
  QTest::keyClick(Grid, Qt::Key_PageDown);
  ASSERT_EQ(Grid->rowCount(), 1);
  // The quantity goes in before the item, so the amount has to be worked out when the item brings
  // its price: 2 x 7.25 = 14.50.
  TypeCell(Grid, 0, TfrmARInvoice::colQuantity, "2");
  TypeCell(Grid, 0, TfrmARInvoice::colItem, "HOT");
  EXPECT_EQ(CellText(Grid, 0, TfrmARInvoice::colDescription), "Hot meal");
  EXPECT_EQ(CellText(Grid, 0, TfrmARInvoice::colUnitPrice), "7.25");
  EXPECT_EQ(CellText(Grid, 0, TfrmARInvoice::colAmount), "14.50");
  // 5 percent of 14.50 is 0.725, shown as 0.73, and 14.50 + 0.73 gives the 15.23 below.
  EXPECT_EQ(Form.labelTaxes()->text(), "GST: 0.73     ");
  EXPECT_EQ(Form.labelAmount()->text(), "15.23");
  EXPECT_EQ(Form.labelOwing()->text(), "15.23");
  // Enter walks to the next column, skipping the unit price; from the amount to a new line.
  Grid->setCurrentCell(0, TfrmARInvoice::colDescription);
  QTest::keyClick(Grid, Qt::Key_Return);
  EXPECT_EQ(Grid->currentColumn(), TfrmARInvoice::colAmount);
  QTest::keyClick(Grid, Qt::Key_Return);
  EXPECT_EQ(Grid->rowCount(), 2);
  EXPECT_EQ(Grid->currentRow(), 1);
  EXPECT_EQ(Grid->currentColumn(), TfrmARInvoice::colQuantity);
  TypeCell(Grid, 1, TfrmARInvoice::colItem, "FRZ");
  TypeCell(Grid, 1, TfrmARInvoice::colQuantity, "3");
  // Three frozen meals at 4 add 12.00 without tax: 15.23 + 12.00 = 27.23.
  EXPECT_EQ(Form.labelAmount()->text(), "27.23");
  // An unknown item is refused; the line keeps its item.
  Prompt.Expect(pkError, "Item not found...\r\nPress Esc or enter a different item no");
  TypeCell(Grid, 1, TfrmARInvoice::colItem, "NOPE");
  EXPECT_EQ(CellText(Grid, 1, TfrmARInvoice::colItem), "FRZ");
  // A line begun without an item is refused on OK.
  Form.AppendLine();
  TypeCell(Grid, 2, TfrmARInvoice::colQuantity, "1");
  Prompt.Expect(pkError,
                "Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  EXPECT_TRUE(Form.isVisible());
  // The line without an item has to go before OK can succeed.
  Grid->setCurrentCell(2, 0);
  Form.DeleteCurrentLine();
  EXPECT_EQ(Grid->rowCount(), 2);
  // Nothing is stored until OK.
  EXPECT_TRUE(Rows("select * from ARInv").empty());
  EXPECT_TRUE(Rows("select * from ARInvDet").empty());

  // OK deletes the window, so Form must not be used after the click; the QPointer can still be
  // asked.
  QPointer<TfrmARInvoice> Closed = &Form;
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Closed.isNull());
  // The taxable amount is that of the hot meals alone, 14.5, while the invoice amount of 27.23
  // includes the frozen ones and the tax.
  EXPECT_EQ(Rows("select ARInvoiceID, InvoiceNo, CustomerID, Recip_ID, InvoiceDate, "
                 "Description, InvoiceAmount, TaxableAmtCode1, TaxableAmount1 from ARInv"),
            std::vector<std::string>{"500|20001|10001|1001|2/15/2027|February meals|27.23|G|14.5"});
  // Two lines, numbered from 1: the one deleted before OK left no row and no gap.
  EXPECT_EQ(Rows("select Seq, Quantity, ItemID, UnitPrice from ARInvDet order by Seq"),
            (std::vector<std::string>{"1|2|1|7.25", "2|3|2|4"}));
}

TEST_F(InvoiceWindow, CancelAndClosingLeaveTheTablesAsTheyWere) {
  TfrmARInvoice& Form = OpenNew();
  Type(Form.editCustomerNo(), "1001");
  Form.AppendLine();
  TypeCell(Form.grid(), 0, TfrmARInvoice::colItem, "HOT");
  // Closing asks; Cancel keeps the window.
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paCancel);
  Form.close();
  EXPECT_TRUE(Form.isVisible());
  // OK without a quantity is fine, but no fiscal year is refused at the period.
  Run("update Company set FiscalYear = 0");
  Prompt.Expect(pkError, "Current fiscal year is not yet defined...\rSee \"Your Company\"");
  QTest::mouseClick(Form.btnOK(), Qt::LeftButton);
  // As above, the queued focus change has to run before the focus is read.
  QApplication::processEvents();
  EXPECT_TRUE(Form.isVisible());
  EXPECT_EQ(QApplication::focusWidget(), Form.editPeriod());
  // No drops the invoice: no header, no line; its numbers stay used.
  QPointer<TfrmARInvoice> Closed = &Form;
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paNo);
  Form.close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Closed.isNull());
  EXPECT_TRUE(Rows("select * from ARInv").empty());
  EXPECT_TRUE(Rows("select * from ARInvDet").empty());
  // The dropped invoice had 500 and 20001. The counters have moved on with no stored invoice to
  // match, so gaps in the numbers are normal.
  EXPECT_EQ(Rows("select NextInvoiceID, NextInvoiceNo from ARInvCtl"),
            std::vector<std::string>{"501|20002"});
}

TEST_F(InvoiceWindow, AnExistingInvoiceChangesOnlyOnOKAndAPostedOneNotAtAll) {
  SaveInvoice("1001", 1, 1);
  // Made directly, with the main window as its parent, so it is deleted with that window if a
  // failing check leaves it open.
  auto* Form = new TfrmARInvoice(Module(), Main);
  ASSERT_TRUE(Form->OpenInvoice(500));
  Form->show();
  EXPECT_EQ(Form->windowTitle(), "Invoice 20001");
  // One hot meal with tax: 5 percent of 7.25 is 0.3625, rounded to 0.36, and 7.25 + 0.36 = 7.61.
  EXPECT_EQ(Form->labelAmount()->text(), "7.61");
  // The recipient lookup takes the chosen client.
  QTimer::singleShot(0, [] {
    auto* Lookup = qobject_cast<TfrmLookupRecipient*>(QApplication::activeModalWidget());
    ASSERT_NE(Lookup, nullptr);
    EXPECT_EQ(Lookup->windowTitle(), "Lookup Recipient");
    // The customers 1001 and 1005; CDBG is of type F and left out.
    EXPECT_EQ(Lookup->Grid()->rowCount(), 2) << "clients only";
    EXPECT_EQ(Lookup->CustomerNo(), "1001");
    Lookup->SetCustomerNo("1005");
    Lookup->accept();
  });
  // The click does not return until the modal lookup closes. The timer set above fires inside the
  // dialog's own event loop, so it must be set before the click.
  QTest::mouseClick(Form->btnRecipient(), Qt::LeftButton);
  EXPECT_EQ(Form->labelDeliveredTo()->text(), "Dale at the Annex");
  Form->grid()->setCurrentCell(0, 0);
  Form->DeleteCurrentLine();
  EXPECT_EQ(Form->grid()->rowCount(), 0);
  // Without lines the label is empty and does not show 0.00.
  EXPECT_EQ(Form->labelAmount()->text(), "");
  QTest::mouseClick(Form->btnCancel(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Both changes are gone, the recipient 1005 and the deleted line, and no question was announced
  // for Cancel.
  EXPECT_EQ(Rows("select Recip_ID, InvoiceAmount from ARInv"),
            std::vector<std::string>{"1001|7.61"});
  EXPECT_EQ(Rows("select count(*) from ARInvDet"), std::vector<std::string>{"1"});

  // Posted: every change is refused with the information message.
  Run("update ARInv set Posted = True");
  // A fresh window, since the old one was closed by Cancel and the invoice was marked as posted
  // afterwards.
  Form = new TfrmARInvoice(Module(), Main);
  ASSERT_TRUE(Form->OpenInvoice(500));
  Form->show();
  EXPECT_TRUE(Form->labelPosted()->isVisible());
  EXPECT_TRUE(Form->editCustomerNo()->isReadOnly());
  EXPECT_FALSE(Form->btnRecipient()->isEnabled());
  Prompt.Expect(pkInformation, PostedInvoiceText);
  Form->AppendLine();
  Prompt.Expect(pkInformation, PostedInvoiceText);
  Form->grid()->setCurrentCell(0, 0);
  Form->DeleteCurrentLine();
  // The line is still in the grid, so the refusal comes before the grid is touched and not only
  // when the invoice is stored.
  EXPECT_EQ(Form->grid()->rowCount(), 1);
  QTest::mouseClick(Form->btnOK(), Qt::LeftButton);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Rows("select count(*) from ARInvDet"), std::vector<std::string>{"1"});
}

TEST_F(InvoiceWindow, ACopyOpensAsANewCopiedInvoice) {
  SaveInvoice("CDBG", 2, 5);
  auto* Form = new TfrmARInvoice(Module(), Main);
  ASSERT_TRUE(Form->CopyInvoice(500));
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
  EXPECT_EQ(Form->windowTitle(), "New (copied) Invoice");
  // The original took 20001, and the copy gets a number of its own as soon as it opens.
  EXPECT_EQ(Form->editInvoiceNo()->text(), "20002");
  EXPECT_EQ(Form->grid()->rowCount(), 1);
  // A double click on the item opens the picker on the line's item; OK takes the chosen one.
  QTimer::singleShot(0, [] {
    auto* Picker = qobject_cast<TfrmItemSearch*>(QApplication::activeModalWidget());
    ASSERT_NE(Picker, nullptr);
    EXPECT_EQ(Picker->ItemID(), 2);
    Picker->SetItemID(1);
    Picker->accept();
  });
  QTableWidget* Grid = Form->grid();
  // The rectangle is in the viewport's coordinates, so the mouse events below go to the viewport
  // and not to the grid.
  const QRect Cell = Grid->visualItemRect(Grid->item(0, TfrmARInvoice::colItem));
  // A double click as the mouse makes it: a click, then the second press.
  QTest::mousePress(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
  QTest::mouseRelease(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
  QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell.center());
  EXPECT_EQ(CellText(Grid, 0, TfrmARInvoice::colItem), "HOT");
  // The quantity of 5 stays when the item changes and only the price is new: 5 x 7.25 = 36.25.
  EXPECT_EQ(CellText(Grid, 0, TfrmARInvoice::colAmount), "36.25");
  QTest::mouseClick(Form->btnOK(), Qt::LeftButton);
  // No tax is added although HOT carries code G, because CDBG has no Tax1ID. The original keeps
  // its 5 x 4 = 20.
  EXPECT_EQ(Rows("select ARInvoiceID, InvoiceAmount from ARInv order by ARInvoiceID"),
            (std::vector<std::string>{"500|20", "501|36.25"}));
}

TEST_F(InvoiceWindow, TheMainWindowOpensAnInvoiceOrItsCopyAndClosingCanSave) {
  SaveInvoice("1005", 2, 5);
  TfrmARInvoice* Form = OpenInvoiceWindow(*Main, ioExisting, 500);
  ASSERT_NE(Form, nullptr);
  // The offscreen platform drops the activation of a window not yet exposed.
  Form->activateWindow();
  QTest::qWait(20);
  ASSERT_TRUE(Form->isActiveWindow());
  EXPECT_EQ(Form->objectName(), "frmARInvoice");
  EXPECT_EQ(Form->windowTitle(), "Invoice 20001");
  EXPECT_EQ(Form->labelDeliveredTo()->text(), "Dale at the Annex");
  Type(Form->editDescription(), "Changed");
  // The editor has the new text before anything is stored; the row in ARInv follows with the Yes
  // below.
  EXPECT_EQ(Form->Editor().Header().Description, "Changed");
  // Yes saves and closes.
  QPointer<TfrmARInvoice> Closed = Form;
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paYes);
  Form->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Closed.isNull());
  EXPECT_EQ(Rows("select Description from ARInv"), std::vector<std::string>{"Changed"});

  Form = OpenInvoiceWindow(*Main, ioCopy, 500);
  ASSERT_NE(Form, nullptr);
  EXPECT_EQ(Form->windowTitle(), "New (copied) Invoice");
  // The customer button opens the customer list on the invoice's customer.
  QTest::mouseClick(Form->btnCustomers(), Qt::LeftButton);
  auto* Customers = Main->findChild<TFormBillingList*>("frmCustomers");
  ASSERT_NE(Customers, nullptr);
  EXPECT_TRUE(Customers->isVisible());
  // The copy kept the customer of invoice 500, number 1005, whose ID is 10005.
  EXPECT_EQ(Customers->Table1().FieldByName("CustomerID")->AsInteger(), 10005);
  // The copy's window is the one open: the menu's New Invoice brings it forward as it is.
  Main->findChild<QAction*>("NewInvoice1")->trigger();
  EXPECT_EQ(Main->findChild<TfrmARInvoice*>(InvoiceFormName), Form);
  EXPECT_EQ(Form->windowTitle(), "New (copied) Invoice");
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paNo);
  Form->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Only invoice 500 is stored; the copy was dropped with No.
  EXPECT_EQ(Rows("select count(*) from ARInv"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace bv
