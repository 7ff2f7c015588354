// The item list, item window and item types, opened from the billing main window's menu.
#include "billing/ui/form_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_item_search.h"
#include "billing/ui/form_items_filter.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

class ItemWindows : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    // Items already in the database would upset the row counts and could clash with the fixed IDs
    // 1 and 2 inserted next.
    Run("delete from Item");
    // Number order is the reverse of ID order: 1002 is item 1 and 1001 is item 2. A list sorted by
    // number therefore starts with item 2, which tells it apart from one sorted by ID.
    Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID, TaxCodes) "
        "values (1, '1002', 'Hot meal', 4.5, 2, 'G')");
    Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID) values (2, "
        "'1001', 'Frozen meal', 3.25, 3)");
    Main = new TFormARSystem(Module());
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  // Triggers the menu action, then finds the window among the main window's children by type and
  // object name, so Name must match the name the window gives itself. Waiting for exposure matters
  // because later steps send keys to it. The checks are EXPECT because gtest's ASSERT macros need
  // a function returning void.
  template <class T>
  T& OpenList(const char* Action, const char* Name) {
    Main->Action(Action)->trigger();
    auto* List = Main->findChild<T*>(Name);
    EXPECT_NE(List, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(List));
    return *List;
  }
  // Turns the pointer from LastEditForm into a reference once the form is on screen, so that keys
  // and focus checks that follow reach a live window.
  static TFormBillingEdit& Shown(TFormBillingEdit* Form) {
    EXPECT_NE(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  // Does not own the window; it turns null by itself if the window is destroyed.
  QPointer<TFormARSystem> Main;
};

TEST_F(ItemWindows, StaffSetAnItemsTaxCodesAndCopyIt) {
  auto& List = OpenList<TfrmItems>("ActionEditItems", "frmItems");
  EXPECT_EQ(List.windowTitle(), "Items");
  EXPECT_FALSE(List.btnNew()->isVisible());
  TDataSetGridModel* Model = List.DBGrid1()->Model();
  ASSERT_EQ(Model->rowCount(), 2);
  EXPECT_EQ(Model->Cell(0, "ItemNo"), "1001") << "by number at first";
  EXPECT_EQ(Model->Cell(0, "UnitPrice"), "3.25");
  List.findChild<QAction*>("SortByDescription1")->trigger();
  EXPECT_EQ(Model->Cell(0, "ItemDescription"), "Frozen meal");
  List.findChild<QAction*>("SortByItemNo1")->trigger();
  // Both sort orders put Frozen meal first, so row 1 is Hot meal, item 1. Return then opens the
  // edit form on the current row.
  List.DBGrid1()->SetCurrentRow(1);
  QTest::keyClick(List.DBGrid1(), Qt::Key_Return);
  TFormBillingEdit& Item = Shown(List.LastEditForm());
  EXPECT_EQ(Item.windowTitle(), "Hot meal");
  EXPECT_TRUE(Item.findChild<TDBEdit*>("DBEditItemDescription")->isReadOnly());
  auto* Codes = Item.findChild<TDBEdit*>("DBEditTaxCodes");
  Codes->setFocus();
  // Selecting the old code G makes the typed letters replace it rather than join it. They are
  // typed small and must be stored as PG.
  Codes->selectAll();
  QTest::keyClicks(Codes, "pg");
  ASSERT_TRUE(Item.OK());
  EXPECT_EQ(Rows("select TaxCodes from Item where ItemID = 1"), std::vector<std::string>{"PG"});
  // A copy is a new, numbered item with the copied settings.
  Run("update ItemCtl set NextItemNo = 2000, NextItemID = 500");
  // Destroys forms whose deletion is still pending. The lookup of frmItem below goes by name and
  // could otherwise find the form just closed instead of the copy. The reference Item must not be
  // used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  List.findChild<QAction*>("ActionCopy")->trigger();
  auto* Copy = Main->findChild<TfrmItem*>("frmItem");
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->windowTitle(), "New (copied) Item");
  ASSERT_TRUE(Copy->OK());
  // ID 500 and number 2000 come from the two counters set in ItemCtl; the other columns match item
  // 1, including the tax codes PG saved a moment ago.
  EXPECT_EQ(Rows("select ItemID, ItemNo, ItemDescription, TaxCodes, UnitPrice, ItemTypeID from "
                 "Item where ItemNo = '2000'"),
            std::vector<std::string>{"500|2000|Hot meal|PG|4.5|2"});
  EXPECT_EQ(List.Table1().FieldByName("ItemID")->AsInteger(), 500) << "on the copy";
}

TEST_F(ItemWindows, ItemTypesAreNumberedAfterTheLargestAndTheSystemsOwnStay) {
  auto& List = OpenList<TfrmItemTypes>("ActionEditItemTypes", "frmItemTypes");
  EXPECT_EQ(List.windowTitle(), "Item Types");
  List.Action("ActionNew")->trigger();
  TFormBillingEdit& Type = Shown(List.LastEditForm());
  EXPECT_EQ(Type.windowTitle(), "New Item Type");
  // Typed into whichever box has the focus, so this also checks that a new type starts in its name
  // box.
  QTest::keyClicks(Type.focusWidget(), "Snacks");
  ASSERT_TRUE(Type.OK());
  // Read after the save, so the new row counts too. The row named Snacks must hold this maximum,
  // which fails if its ID fell below an existing one.
  const std::vector<std::string> Largest = Rows("select max(ItemTypeID) from ItemType");
  EXPECT_EQ(Rows("select ItemTypeID, Inventory, CostingMethod from ItemType where TypeName = "
                 "'Snacks'"),
            std::vector<std::string>{Largest[0] + "|False|1"});
  // Locate moves the table behind the grid's back; Reload brings the grid to the same row before
  // the delete acts on it. Type 2 gets a warning straight away, with no question first.
  ASSERT_TRUE(List.Table1().Locate("ItemTypeID", Variant(int32_t{2}), {}));
  List.DBGrid1()->Reload();
  Prompt.Expect(pkWarning, "System-defined Item Types can't be deleted!");
  List.Action("ActionDelete")->trigger();
  EXPECT_EQ(Rows("select count(*) from ItemType where ItemTypeID = 2"),
            std::vector<std::string>{"1"});
  // The type added above is not one of the system's own, so the same action now asks and, on OK,
  // deletes it.
  ASSERT_TRUE(List.GotoID(std::stoi(Largest[0])));
  Prompt.Expect(pkConfirmation, "Delete 'Snacks'?", paOK);
  List.Action("ActionDelete")->trigger();
  EXPECT_EQ(Rows("select count(*) from ItemType where TypeName = 'Snacks'"),
            std::vector<std::string>{"0"});
}

TEST_F(ItemWindows, TheItemFilterAndFind) {
  // Suspended is set on both items, since the inserts in SetUp leave it out and the filter below
  // compares it with false.
  Run("update Item set Suspended = True where ItemID = 1");
  Run("update Item set Suspended = False where ItemID = 2");
  auto& List = OpenList<TfrmItems>("ActionEditItems", "frmItems");
  TItemFilter Frozen;
  Frozen.ItemTypeID = 3;
  Frozen.Suspended = scNo;
  List.FilterDialog().SetFilter(Frozen);
  List.FilterDialog().OK();
  // Both choices become conditions joined by AND. Item 1 fails on each, being type 2 and
  // suspended, so item 2 alone is left.
  EXPECT_EQ(List.Table1().Filter(), "(ItemTypeID = 3) AND (Suspended = false)");
  EXPECT_EQ(List.windowTitle(), "Items (Filtered)");
  ASSERT_EQ(List.DBGrid1()->Model()->rowCount(), 1);
  EXPECT_EQ(List.DBGrid1()->Model()->Cell(0, "ItemDescription"), "Frozen meal");
  // The find: an unknown number warns, a hidden item is refused, the dialog stays.
  QTimer::singleShot(0, [this] {
    // Runs inside the dialog's own event loop: ShowFind blocks while the dialog is open, so the
    // timer has to be set before that call. A failed ASSERT here leaves just this lambda, not the
    // test.
    auto* Find = qobject_cast<TfrmItemsFind*>(QApplication::activeModalWidget());
    ASSERT_NE(Find, nullptr);
    EXPECT_EQ(Find->windowTitle(), "Find Item");
    QTest::keyClicks(Find->EditNumber(), "77");
    Prompt.Expect(pkWarning, "Item no. '77' not found");
    Find->OK();
    // Without clearing, the next digits would follow the old ones and make 771002.
    Find->EditNumber()->clear();
    QTest::keyClicks(Find->EditNumber(), "1002");
    EXPECT_EQ(Find->ComboItem()->currentText(), "Hot meal");
    // Number 1002 exists, so the combo shows its name, but the filter hides the item from the
    // list. That gives an error with the name, not the warning for an unknown number.
    Prompt.Expect(pkError, "'Hot meal' not found");
    Find->OK();
    EXPECT_TRUE(Find->isVisible());
    // Ends the modal loop; until then ShowFind does not return.
    Find->reject();
  });
  List.ShowFind();
  // Reset and OK: all items again.
  QTimer::singleShot(0, [] {
    auto* Filter = qobject_cast<TfrmItemsFilter*>(QApplication::activeModalWidget());
    ASSERT_NE(Filter, nullptr);
    EXPECT_EQ(Filter->Filter().ItemTypeID, 3) << "the choices kept";
    Filter->Reset();
    Filter->OK();
  });
  List.ShowFilter();
  EXPECT_EQ(List.windowTitle(), "Items");
  EXPECT_EQ(List.DBGrid1()->Model()->rowCount(), 2);
}

TEST_F(ItemWindows, ThePickerSearchesByNumberOrDescriptionAndFiltersByType) {
  Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID) values (3, "
      "'2001', 'hot soup', 2, 2)");
  TfrmItemSearch Picker(Module(), Main);
  Picker.SetItemID(3);
  EXPECT_EQ(Picker.ItemID(), 3);
  // No item has ID 99, so the picker falls back to the first row in number order.
  Picker.SetItemID(99);
  EXPECT_EQ(Picker.ItemID(), 2) << "the first by number, 1001";
  Picker.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Picker));
  EXPECT_EQ(Picker.windowTitle(), "Item");
  EXPECT_EQ(Picker.focusWidget(), Picker.EditItemNo());
  // Both 1001 and 1002 begin with 10, and the first of them is taken. Adding 9 gives 109, which
  // begins no number, so the box goes back to 10.
  QTest::keyClicks(Picker.EditItemNo(), "10");
  EXPECT_EQ(Picker.EditItemNo()->text(), "10");
  EXPECT_EQ(Picker.ItemID(), 2);
  QTest::keyClicks(Picker.EditItemNo(), "9");
  EXPECT_EQ(Picker.EditItemNo()->text(), "10") << "a character that matches nothing is dropped";
  // Continues from the kept 10: 100 still fits both items, and 1002 leaves item 1.
  QTest::keyClicks(Picker.EditItemNo(), "02");
  EXPECT_EQ(Picker.ItemID(), 1);
  // The description ignores case; entering its box empties the number.
  Picker.EditDescription()->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(Picker.EditItemNo()->text().isEmpty());
  // Up to the blank, Hot meal and hot soup both fit; the S settles on item 3. The box keeps the
  // capitals as typed.
  QTest::keyClicks(Picker.EditDescription(), "HOT S");
  EXPECT_EQ(Picker.EditDescription()->text(), "HOT S");
  EXPECT_EQ(Picker.ItemID(), 3);
  // One type only, then all again with Delete.
  QComboBox* Type = Picker.ComboType();
  Type->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(Picker.EditDescription()->text().isEmpty());
  // The combo carries the type ID as item data, so the entry is found by ID 3 whatever its
  // position. Frozen meal is the one item of that type.
  Type->setCurrentIndex(Type->findData(3));
  EXPECT_EQ(Picker.DBGrid1()->Model()->rowCount(), 1);
  EXPECT_EQ(Picker.ItemID(), 2);
  QTest::keyClick(Type, Qt::Key_Delete);
  EXPECT_EQ(Picker.DBGrid1()->Model()->rowCount(), 3);
  // With the type choice gone, row 0 is 1001 again, an item of type 3, so its type name must match
  // that row of ItemType.
  EXPECT_EQ(Picker.DBGrid1()->Model()->Cell(0, "TypeName"),
            Rows("select TypeName from ItemType where ItemTypeID = 3")[0]);
}

TEST_F(ItemWindows, TheItemListPrintsItsOwnHeadingsThroughItsPipeline) {
  auto& List = OpenList<TfrmItems>("ActionEditItems", "frmItems");
  QTemporaryDir Folder;
  const std::string Pdf = Folder.filePath("items.pdf").toStdString();
  std::vector<std::string> Pipelines;
  // Takes the place of the printer: notes the pipeline names and renders the report to a PDF. It
  // holds references to this test's locals, so the print must be triggered while they are in
  // scope.
  List.ReportPort().SetPrinter([&](TReportPort& Port) {
    for (const auto* Pipeline : Port.Pipelines) Pipelines.push_back(Pipeline->Name());
    testing::RenderReportToPdf(Port, nullptr, Pdf);
  });
  List.Action("ActionPrint")->trigger();
  // Names are added at each print, so this also fails if the action printed twice.
  EXPECT_EQ(Pipelines, std::vector<std::string>{"DBPipelineItem"});
  const std::string Text = testing::PdfText(Pdf);
  for (const char* Part : {"Items", "Item #", "Description", "Default Unit Price", "1001",
                           "Frozen meal", "1002", "Hot meal"})
    EXPECT_NE(Text.find(Part), std::string::npos) << Part << " in " << Text;
}

}  // namespace
}  // namespace bv
