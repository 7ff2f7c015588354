// The list and edit form convention on its three first members: currencies, banks and locations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/db_pipeline.h"
#include "app/report_port.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "billing/billing_list_rules.h"
#include "billing/ui/form_banks.h"
#include "billing/ui/form_currencies.h"
#include "billing/ui/form_warehouses.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// Drives the currency, bank and location lists and their edit windows by clicks, keys and actions,
// then compares the windows and the tables with what is expected. A test opens a list with
// ShowList, starts a new or existing row from it, and reaches the edit window through EditWindow,
// which hands back the one the list opened last. An expected message is announced with
// Prompt.Expect before the step that raises it, so those two must stay in that order. Run changes
// the tables behind the open windows, so a list already shown may need RefreshList before
// SelectRow can find a row.
class BillingLists : public testing::TBillingWindowTest {
 protected:
  void SetUp() override { OpenModules(); }
  template <class T>
  T& ShowList() {
    // No parent is passed and the test does not delete it: the fixture's TearDown deletes
    // parentless windows while the modules they read still exist.
    auto* List = new T(Module());
    List->show();
    // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    return *List;
  }
  // The edit window the list opened last, shown and active.
  TFormBillingEdit& EditWindow(TFormBillingList& List) {
    TFormBillingEdit* Edit = List.LastEditForm();
    EXPECT_NE(Edit, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Edit));
    return *Edit;
  }
  // The text goes in at the cursor or over the selection; nothing is cleared first. To replace a
  // value, call selectAll on the control before this, since OtherFocusReason leaves the selection
  // alone.
  static void TypeInto(QWidget* Control, const QString& Text) {
    Control->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(Control, Text);
  }
  // Asks the window and not the application, so the answer is the window's own focused child even
  // when another window is active.
  static QWidget* Focused(QWidget& Window) { return Window.focusWidget(); }
  // Selects the grid row showing the name.
  static void SelectRow(TFormBillingList& List, const std::string& Name) {
    // Compares with the name field that the list's own rules give, so one helper serves
    // currencies, banks and locations. The first match wins.
    TDataSetGridModel* Model = List.DBGrid1()->Model();
    for (int Row = 0; Row < Model->rowCount(); ++Row)
      if (Model->Cell(Row, List.Rules().Member().NameField) == Name) {
        List.DBGrid1()->SetCurrentRow(Row);
        return;
      }
    // A missing name fails the test without stopping it, and the grid stays on the row it had.
    ADD_FAILURE() << "no row " << Name;
  }
};

TEST_F(BillingLists, ANewRowTakesTheLargestIDPlusOneAndTheListMovesToIt) {
  // Empties the table so that the IDs start at 1 and the Edit button finds no row to edit.
  Run("delete from Currency");
  auto& List = ShowList<TfrmCurrencies>();
  EXPECT_EQ(List.windowTitle(), "Currencies");
  // Edit on an empty list is New.
  QTest::mouseClick(List.btnEdit(), Qt::LeftButton);
  for (const char* Name : {"Euro", "Yen", "Krone"}) {
    // The click on Edit above has already opened the window for Euro, so New is clicked only from
    // Yen on.
    if (std::string(Name) != "Euro") QTest::mouseClick(List.btnNew(), Qt::LeftButton);
    TFormBillingEdit& Edit = EditWindow(List);
    EXPECT_EQ(Edit.windowTitle(), "New Currency");
    EXPECT_EQ(Edit.PageControl1()->tabText(0), "General");
    ASSERT_EQ(Focused(Edit), Edit.findChild<TDBEdit*>("DBEditCurrencyName")) << "the name first";
    QTest::keyClicks(Focused(Edit), Name);
    EXPECT_EQ(Edit.windowTitle(), "New Currency") << "written when the edit is left";
    // Enter goes on to the exchange rate.
    QTest::keyClick(Focused(Edit), Qt::Key_Return);
    EXPECT_EQ(Edit.windowTitle(), Name);
    ASSERT_EQ(Focused(Edit), Edit.findChild<TDBEdit*>("DBEditExchangeRate"));
    QTest::keyClicks(Focused(Edit), "1.5");
    // A QPointer turns null when its object is destroyed, so the check below sees a real deletion
    // and not just a hidden window.
    QPointer<TFormBillingEdit> Closed = &Edit;
    QTest::mouseClick(Edit.btnOK(), Qt::LeftButton);
    QTest::qWait(0);
    // Deferred deletions are sent by hand so that the check does not depend on an event loop
    // running them. From here on Edit refers to a window that is gone; the next round takes a new
    // reference.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Closed.isNull()) << "freed when closed";
    EXPECT_EQ(List.Table1().FieldByName("CurrencyName")->AsString(), Name) << "on the posted row";
    EXPECT_EQ(List.DBGrid1()->Model()->Cell(List.DBGrid1()->CurrentRow(), "CurrencyName"), Name);
  }
  // The empty table gives 1, and each later row the largest ID plus one. The rate typed in each
  // window is 1.5.
  EXPECT_EQ(Rows("select CurrencyID, CurrencyName, ExchangeRate from Currency order by CurrencyID"),
            (std::vector<std::string>{"1|Euro|1.5", "2|Yen|1.5", "3|Krone|1.5"}));
  // The grid lists them by name.
  TDataSetGridModel* Model = List.DBGrid1()->Model();
  // By name the order is Euro, Krone, Yen, so Yen is in the last row although its ID, 2, is lower
  // than Krone's 3.
  ASSERT_EQ(Model->rowCount(), 3);
  EXPECT_EQ(Model->Cell(0, "CurrencyName"), "Euro");
  EXPECT_EQ(Model->Cell(2, "CurrencyName"), "Yen");
  // The column is looked up by its field, so the check holds if the columns are put in another
  // order.
  EXPECT_EQ(Model->headerData(Model->ColumnOf("ExchangeRate"), Qt::Horizontal, Qt::DisplayRole)
                .toString(),
            "Exchange Rate");
  // After the largest goes, its ID is taken again.
  Run("delete from Currency where CurrencyID = 3");
  List.Action("ActionNew")->trigger();
  TFormBillingEdit& Edit = EditWindow(List);
  TypeInto(Edit.findChild<TDBEdit*>("DBEditCurrencyName"), "Peso");
  ASSERT_TRUE(Edit.OK());
  // With Krone deleted the largest ID left is 2, so Peso gets 3.
  EXPECT_EQ(Rows("select CurrencyID from Currency where CurrencyName = 'Peso'"),
            std::vector<std::string>{"3"});
}

// Each refusal shows the same way: the expected error, false from OK() and the focus on the field
// to be corrected. Mending one field at a time moves the refusal on to the next check.
TEST_F(BillingLists, ARefusedRowKeepsItsModeAndTheFocusGoesToTheField) {
  auto& Banks = ShowList<TfrmBanks>();
  // Required fields, in order; then a currency that is gone meanwhile.
  Banks.Action("ActionNew")->trigger();
  TFormBillingEdit& Bank = EditWindow(Banks);
  auto* Name = Bank.findChild<TDBEdit*>("DBEditBankName");
  auto* Currency = Bank.findChild<TDBComboBox*>("DBLookupComboBoxCurrency");
  ASSERT_NE(Currency, nullptr);
  // Name and currency are both empty here, but one message is expected: the checks stop at the
  // first field that fails.
  Prompt.Expect(pkError, "Field 'Bank Name' must have a value");
  EXPECT_FALSE(Bank.OK());
  EXPECT_EQ(Bank.Table().State(), dsInsert);
  EXPECT_EQ(Focused(Bank), Name);
  TypeInto(Name, "Credit Union");
  Prompt.Expect(pkError, "Field 'Currency' must have a value");
  EXPECT_FALSE(Bank.OK());
  EXPECT_EQ(Focused(Bank), Currency);
  // Written straight to the field, since the box offers just one entry, the currency with ID 1.
  Bank.Table().FieldByName("CurrencyID")->SetAsInteger(0);
  Prompt.Expect(pkError, "Field 'Currency' must have a value");
  EXPECT_FALSE(Bank.OK()) << "0 is no currency";
  ASSERT_EQ(Currency->count(), 1);
  EXPECT_EQ(Currency->itemText(0), "US $");
  Currency->setFocus();
  Currency->setCurrentIndex(0);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
  // emits it to have the box write ID 1 into the field.
  emit Currency->activated(0);
  EXPECT_EQ(Bank.Table().FieldByName("CurrencyID")->AsInteger(), 1);
  // The Delete key empties it.
  QTest::keyClick(Currency, Qt::Key_Delete);
  EXPECT_TRUE(Bank.Table().FieldByName("CurrencyID")->IsNull());
  Bank.Table().FieldByName("CurrencyID")->SetAsInteger(1);
  // The field holds 1, so the required check passes. The row behind that ID is gone by the time of
  // OK, which leaves the refusal to the check that the currency still exists.
  Run("delete from Currency where CurrencyID = 1");
  Prompt.Expect(pkError, "Currency no longer exists");
  EXPECT_FALSE(Bank.OK());
  EXPECT_EQ(Bank.Table().State(), dsInsert);
  EXPECT_EQ(Focused(Bank), Currency);
  // The one row is the bank that was there from the start; none of the refused attempts wrote
  // anything.
  EXPECT_EQ(Rows("select count(*) from Bank"), std::vector<std::string>{"1"});

  // The engine's duplicate key: a row saved meanwhile under the same ID.
  auto& Locations = ShowList<TfrmWarehouses>();
  Locations.Action("ActionNew")->trigger();
  TFormBillingEdit& Location = EditWindow(Locations);
  TypeInto(Location.findChild<TDBEdit*>("DBEditWarehouseName"), "Pantry");
  // Office already has ID 1, so posting Pantry under 1 collides with its key.
  Location.Table().FieldByName("WarehouseID")->SetAsInteger(1);
  Prompt.Expect(pkError, "Warehouse already exists");
  EXPECT_FALSE(Location.OK());
  EXPECT_EQ(Location.Table().State(), dsInsert);
  EXPECT_EQ(Focused(Location), Location.findChild<TDBEdit*>("DBEditWarehouseName"));
  // Without an ID the row gets a new one when posted: Office has 1, so Pantry becomes 2. The same
  // window recovers from the refusal without being opened again.
  Location.Table().FieldByName("WarehouseID")->Clear();
  EXPECT_TRUE(Location.OK());
  EXPECT_EQ(Rows("select WarehouseID, WarehouseName from Warehse order by WarehouseID"),
            (std::vector<std::string>{"1|Office", "2|Pantry"}));
}

TEST_F(BillingLists, DeletingAsksThenRunsTheUsageTestsInOrder) {
  auto& Currencies = ShowList<TfrmCurrencies>();
  // Cancel leaves the row without a word.
  Prompt.Expect(pkConfirmation, "Delete 'US $'?", paCancel);
  QTest::mouseClick(Currencies.btnDelete(), Qt::LeftButton);
  // The seeded bank uses it; then a vendor (a payables table made here); then a customer.
  Prompt.Expect(pkConfirmation, "Delete 'US $'?", paOK);
  Prompt.Expect(pkError, "Unable to delete 'US $'...\rBank(s) exist for this currency");
  Currencies.Action("ActionDelete")->trigger();
  // Points the bank at a currency ID that is not in the table. The bank then no longer holds
  // currency 1 back, and its row stays for the second half of the test.
  Run("update Bank set CurrencyID = 7");
  Run("create table Vendor (VendorID INTEGER, VendorName VARCHAR(40), CurrencyID INTEGER)");
  Run("insert into Vendor values (1, 'Grocer', 1)");
  // Vendor and customer both use currency 1 now, so the vendor message below shows that vendors
  // are tested before customers.
  Run("insert into Customer (CustomerID, CustomerNo, CurrencyID) values (1, 'C1', 1)");
  Prompt.Expect(pkConfirmation, "Delete 'US $'?", paOK);
  Prompt.Expect(pkError, "Unable to delete 'US $'...\rVendor(s) exist for this currency");
  Currencies.Action("ActionDelete")->trigger();
  // With the table gone the vendor test has to count as passed instead of failing on the missing
  // table; only then is the customer reported.
  Run("drop table Vendor");
  Prompt.Expect(pkConfirmation, "Delete 'US $'?", paOK);
  Prompt.Expect(pkError, "Unable to delete 'US $'...\rCustomer(s) exist for this currency");
  Currencies.Action("ActionDelete")->trigger();
  EXPECT_EQ(Rows("select count(*) from Currency"), std::vector<std::string>{"1"});
  // Without users (the payables table missing holds none) it goes.
  Run("delete from Customer");
  Prompt.Expect(pkConfirmation, "Delete 'US $'?", paOK);
  Currencies.Action("ActionDelete")->trigger();
  EXPECT_EQ(Rows("select count(*) from Currency"), std::vector<std::string>{"0"});
  EXPECT_EQ(Currencies.DBGrid1()->Model()->rowCount(), 0);

  // A bank a payment names stays; another goes.
  auto& Banks = ShowList<TfrmBanks>();
  Run("insert into Bank (BankID, BankName, CurrencyID) values (2, 'Savings', 1)");
  // Payment 1 names bank 1, the Meal Deliveries Account, and no payment names Savings.
  Run("insert into ARPmt (PaymentID, BankID) values (1, 1)");
  // The list was shown before Savings was inserted, so it is read again for SelectRow to find both
  // banks.
  Banks.RefreshList();
  SelectRow(Banks, "Meal Deliveries Account");
  Prompt.Expect(pkConfirmation, "Delete 'Meal Deliveries Account'?", paOK);
  Prompt.Expect(pkError,
                "Unable to delete 'Meal Deliveries Account'...\rAR payment(s) exist for this bank");
  Banks.Action("ActionDelete")->trigger();
  SelectRow(Banks, "Savings");
  Prompt.Expect(pkConfirmation, "Delete 'Savings'?", paOK);
  // Called directly instead of through the action; the confirmation is asked here just the same.
  Banks.Delete();
  EXPECT_EQ(Rows("select BankName from Bank"), std::vector<std::string>{"Meal Deliveries Account"});
}

TEST_F(BillingLists, ALocationGoesWithItsBalancesUnlessInventoryNamesIt) {
  Run("create table IBalance (WarehouseID INTEGER, ItemID INTEGER, Quantity FLOAT)");
  Run("insert into IBalance values (1, 1, 5)");
  // A balance for the second location as well, to tell a removal of one location's balances from
  // an emptied table.
  Run("insert into IBalance values (2, 1, 7)");
  Run("insert into Warehse values (2, 'Kitchen')");
  auto& Locations = ShowList<TfrmWarehouses>();
  EXPECT_EQ(Locations.windowTitle(), "Locations");
  // Each table exists for its own round only: it is made with one row for warehouse 1 and dropped
  // at the end, so one reason applies at a time and the message can be tied to its table.
  for (const auto& [Table, Reason] :
       {std::pair{"IHist", "History exists for this warehouse"},
        std::pair{"IReceipt", "Receipts exist for this warehouse"},
        std::pair{"IAdjust", "Adjustments exist for this warehouse"}}) {
    SCOPED_TRACE(Table);
    Run(std::string("create table ") + Table + " (WarehouseID INTEGER)");
    Run(std::string("insert into ") + Table + " values (1)");
    SelectRow(Locations, "Office");
    Prompt.Expect(pkConfirmation, "Delete 'Office'?", paOK);
    Prompt.Expect(pkError, std::string("Unable to delete 'Office'...\r") + Reason);
    Locations.Action("ActionDelete")->trigger();
    Run(std::string("drop table ") + Table);
  }
  SelectRow(Locations, "Office");
  Prompt.Expect(pkConfirmation, "Delete 'Office'?", paOK);
  Locations.Delete();
  EXPECT_EQ(Rows("select WarehouseName from Warehse"), std::vector<std::string>{"Kitchen"});
  // The balance of 5 at Office did not hold the location back and went with it. Kitchen's balance
  // of 7 stays.
  EXPECT_EQ(Rows("select WarehouseID, Quantity from IBalance"), std::vector<std::string>{"2|7"});
}

TEST_F(BillingLists, ClosingAChangedRowAsksToSaveAnUntouchedNewOneClosesSilently) {
  auto& List = ShowList<TfrmCurrencies>();
  List.New();
  QPointer<TFormBillingEdit> Untouched = &EditWindow(List);
  // Nothing was typed, so no question is announced for this close.
  EXPECT_TRUE(Untouched->close());
  List.New();
  TFormBillingEdit& Asked = EditWindow(List);
  TypeInto(Asked.findChild<TDBEdit*>("DBEditCurrencyName"), "Euro");
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paCancel);
  EXPECT_FALSE(Asked.close());
  EXPECT_TRUE(Asked.isVisible());
  // Cancel left the window open with its row still changed, so the second close asks again. No
  // then drops Euro, and the count stays at the one currency that was there.
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paNo);
  EXPECT_TRUE(Asked.close());
  EXPECT_EQ(Rows("select count(*) from Currency"), std::vector<std::string>{"1"});
  // Editing a row and closing with Yes saves it.
  SelectRow(List, "US $");
  QTest::keyClick(List.DBGrid1(), Qt::Key_Return);
  TFormBillingEdit& Edit = EditWindow(List);
  EXPECT_EQ(Edit.windowTitle(), "US $");
  // An existing row opens in browse state, where a new one opens in insert state; typing the rate
  // below is what begins the change.
  EXPECT_EQ(Edit.Table().State(), dsBrowse);
  auto* Rate = Edit.findChild<TDBEdit*>("DBEditExchangeRate");
  // Selected first so that 1.25 replaces the old rate instead of being typed into it.
  Rate->selectAll();
  TypeInto(Rate, "1.25");
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paYes);
  EXPECT_TRUE(Edit.close());
  EXPECT_EQ(Rows("select ExchangeRate from Currency"), std::vector<std::string>{"1.25"});
  // Cancel drops the changes.
  List.Edit();
  TFormBillingEdit& Dropped = EditWindow(List);
  TypeInto(Dropped.findChild<TDBEdit*>("DBEditCurrencyName"), " Dollar");
  // The name has been changed by now, yet no question is announced: the Cancel button is itself
  // the answer, unlike closing the window.
  QTest::mouseClick(Dropped.btnCancel(), Qt::LeftButton);
  EXPECT_EQ(Rows("select CurrencyName from Currency"), std::vector<std::string>{"US $"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(BillingLists, TheFirstShowMakesRoomForTwelveRowsAndThePanelGivesTheSizeBack) {
  auto& List = ShowList<TfrmWarehouses>();
  TMultiSelectGrid* Grid = List.DBGrid1();
  // Whole rows that fit, as the division rounds down: with rows 30 high, a viewport of 375 counts
  // as 12. The name hides the fixture's Rows in this test, so no query can be made through it
  // here.
  const int Rows = (Grid->viewport()->height()) / Grid->verticalHeader()->defaultSectionSize();
  EXPECT_GE(Rows, 12);
  EXPECT_LE(Rows, 13);
  const QSize First = List.size();
  List.resize(First.width() + 200, First.height() + 150);
  QTest::mouseDClick(List.Panel1(), Qt::LeftButton);
  EXPECT_EQ(List.size(), First);
  // Another show keeps the size the user gave it, and moves to the first row.
  List.hide();
  List.resize(First.width() + 40, First.height());
  // Attic sorts before Office, so Office moves to row 1. Selecting it before the show makes the
  // move to row 0 visible.
  Run("insert into Warehse values (2, 'Attic')");
  List.RefreshList();
  SelectRow(List, "Office");
  List.show();
  EXPECT_EQ(List.size().width(), First.width() + 40);
  EXPECT_EQ(Grid->CurrentRow(), 0);
  EXPECT_EQ(List.Table1().FieldByName("WarehouseName")->AsString(), "Attic");
}

TEST_F(BillingLists, TheMenusOfferTheCommandsAndTheBankListShowsTheCurrencyName) {
  auto& Banks = ShowList<TfrmBanks>();
  std::vector<std::string> Menus;
  for (QAction* Top : Banks.menuBar()->actions()) {
    // Each menu becomes one line, its title and then its entries in order with "-" for a
    // separator, so a single comparison covers texts, order and grouping.
    std::string Line = Top->text().toStdString() + ":";
    for (QAction* Item : Top->menu()->actions())
      Line += " " + (Item->isSeparator() ? std::string("-") : Item->text().toStdString());
    Menus.push_back(Line);
  }
  EXPECT_EQ(Menus,
            (std::vector<std::string>{"&File: &Print... - &Close", "&Records: &New &Edit &Delete",
                                      "&View: &Bank Book &Refresh", "&Help: Banks &Help"}));
  EXPECT_EQ(Banks.DBGrid1()->actions().size(), 3) << "the grid's pop-up";
  EXPECT_EQ(Banks.DBGrid1()->Model()->Cell(0, "CurrencyName"), "US $");
  // Help says there is none.
  Prompt.Expect(pkInformation, "The Corvestra help is not installed on this workstation.");
  Banks.Action("ActionHelp")->trigger();
  // The currency button opens the currency list on the bank's currency.
  Banks.Edit();
  // A cast to a reference throws if the list opened another kind of window, so there is no null to
  // check.
  auto& Bank = dynamic_cast<TfrmBank&>(EditWindow(Banks));
  // Canadian $ sorts before US $. A currency list that merely opened on its first row would show
  // ID 2, so the 1 expected below proves that it moved to the bank's currency.
  Run("insert into Currency (CurrencyID, CurrencyName) values (2, 'Canadian $')");
  TfrmCurrencies* Currencies = Bank.OpenCurrencies();
  ASSERT_NE(Currencies, nullptr);
  EXPECT_TRUE(Currencies->isVisible());
  EXPECT_EQ(Currencies->Table1().FieldByName("CurrencyID")->AsInteger(), 1);
  EXPECT_EQ(Bank.OpenCurrencies(), Currencies) << "found again, not made twice";
  // A name changed there shows in the bank list once it is shown again.
  Run("update Currency set CurrencyName = 'Dollars' where CurrencyID = 1");
  Banks.FormShow();
  EXPECT_EQ(Banks.DBGrid1()->Model()->Cell(0, "CurrencyName"), "Dollars");
}

TEST_F(BillingLists, WithoutTheRightToChangeDataTheRowsAreOnlyShown) {
  // SetUp opened the modules with rights "A", so the sign-in has to come before the list and its
  // buttons are made.
  SignIn("R");
  auto& List = ShowList<TfrmCurrencies>();
  EXPECT_FALSE(List.btnNew()->isEnabled());
  EXPECT_FALSE(List.btnDelete()->isEnabled());
  // Edit stays enabled because it is also the way to look at a row.
  EXPECT_TRUE(List.btnEdit()->isEnabled());
  List.Edit();
  TFormBillingEdit& Edit = EditWindow(List);
  EXPECT_FALSE(Edit.btnOK()->isEnabled());
  EXPECT_TRUE(Edit.findChild<TDBEdit*>("DBEditCurrencyName")->isReadOnly());
  // A change reached by another way is refused by the rules.
  Edit.Table().Edit();
  Edit.Table().FieldByName("CurrencyName")->SetAsString("Changed");
  Prompt.Expect(pkError, RightsRefusedText);
  EXPECT_FALSE(Edit.OK());
  EXPECT_FALSE(List.Action("ActionDelete")->isEnabled());
  // Called past the disabled action, Delete throws before it asks, so no confirmation is
  // announced.
  EXPECT_THROW(List.Delete(), ERightsRefused);
  EXPECT_EQ(Rows("select CurrencyName from Currency"), std::vector<std::string>{"US $"});
}

TEST_F(BillingLists, PrintShowsTheTitleTheHeadingsAndALinePerRow) {
  Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Canadian $', "
      "0.73)");
  Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (3, 'Pounds', 1.27)");
  auto& List = ShowList<TfrmCurrencies>();
  // By name Pounds lies between Canadian $ and US $. Printing that left the table on its first or
  // last row would fail the check at the end.
  SelectRow(List, "Pounds");
  QTemporaryDir Folder;
  const std::string Pdf = Folder.filePath("currencies.pdf").toStdString();
  // Starts on a value the preview does not use, so finding rdScreen later also proves that the
  // printer function ran.
  TReportDevice Device = rdPDF;
  // The function holds references to Device and Pdf, which end with this test while the list lives
  // until TearDown. Printing must therefore happen inside the test body.
  List.ReportPort().SetPrinter([&](TReportPort& Port) {
    Device = Port.Device;
    testing::RenderReportToPdf(Port, nullptr, Pdf);
  });
  List.Action("ActionPrint")->trigger();
  EXPECT_EQ(Device, rdScreen) << "a preview";
  testing::ExpectMatchesReference(testing::PdfText(Pdf), "billing/ui", "currencies_list.txt");
  EXPECT_EQ(List.Table1().FieldByName("CurrencyName")->AsString(), "Pounds") << "left in place";
}

}  // namespace
}  // namespace bv
