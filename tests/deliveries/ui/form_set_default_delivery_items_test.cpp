// "Set Default Delivery Items" as staff use it: the service days' buttons, adding and picking an
// item, moving it, copying Monday and the question when closing with a change pending.
#include "deliveries/ui/form_set_default_delivery_items.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "app/data_module1.h"
#include "deliveries/default_items_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// The agency serves Monday to Friday, and there are two services and two items but no default
// items yet. The rows the window adds are counted under PERSON_ID 0, and each test builds its list
// through the window's own controls.
class DefaultItemsWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("update Config set DMON = true, DTUE = true, DWED = true, DTHU = true, DFRI = true, DSAT "
        "= false, DSUN = false");
    // The update above went straight to the database, past the table the module holds. Without
    // Refresh the window could still read the earlier service days.
    Module().TableConfig->Refresh();
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
        "'D')");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (2, 'Custom', 'D')");
    // The confirmation codes appear as words in the grid: 'O' as "Ongoing" and the '-' of Bread as
    // "None Req".
    Run("insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED) values (10, 'Soup', 'O')");
    Run("insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED) values (11, 'Bread', '-')");
  }
  // Looking for QAbstractButton finds push buttons and tool buttons alike. The assertion leaves
  // only this helper when the name is unknown, and the test goes on with the failure recorded.
  static void Click(QWidget& Window, const char* Name) {
    auto* Button = Window.findChild<QAbstractButton*>(Name);
    ASSERT_NE(Button, nullptr) << Name;
    QTest::mouseClick(Button, Qt::LeftButton);
  }
  // Joins a row's cells with bars, as in "Soup|Ongoing|1|2": item, confirmation, quantity and sort
  // order. Each cell must have an item, since its text is read without a check.
  static std::vector<std::string> Shown(TFormSetDefaultDeliveryItems& Window) {
    std::vector<std::string> Rows;
    QTableWidget* Grid = Window.Grid();
    for (int R = 0; R < Grid->rowCount(); ++R) {
      std::string Row;
      for (int C = 0; C < Grid->columnCount(); ++C)
        Row += (C ? "|" : "") + Grid->item(R, C)->text().toStdString();
      Rows.push_back(Row);
    }
    return Rows;
  }
  void PickItem(TFormSetDefaultDeliveryItems& Window, const char* Item) {
    auto* Items = Window.findChild<QComboBox*>("wwDBLookupComboItem");
    const int Index = Items->findText(Item);
    ASSERT_GE(Index, 0);
    Items->setCurrentIndex(Index);
    // In Qt setCurrentIndex does not send activated, which is kept for a choice made by the user,
    // so the signal is sent by hand.
    emit Items->activated(Index);
  }
  // Counts in the database and not in the grid, so an edit still pending in the window is not
  // seen. It borrows the module's general query and closes it before the text is changed and again
  // after reading.
  std::string Count(const std::string& Where) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select count(*) from Default_Items where " + Where);
    Query.Open();
    const std::string Text = Query.Fields()[0]->AsString();
    Query.Close();
    return Text;
  }
};

TEST_F(DefaultItemsWindow, TheServiceDaysLeadAndItemsAreAddedPickedMovedAndCopied) {
  TFormSetDefaultDeliveryItems Window(Module());
  Window.show();
  EXPECT_EQ(Window.windowTitle(), "Set Default Delivery Items");
  ASSERT_EQ(Window.ComboBoxService()->count(), 1) << "the custom service is left out";
  EXPECT_EQ(Window.ComboBoxService()->currentText(), "1 - Home Meals");
  EXPECT_TRUE(Window.DayButton(1)->isChecked());
  EXPECT_EQ(Window.nDaySelected(), 1);
  // Days are numbered from Monday as 1, so 6 and 7 are Saturday and Sunday, which SetUp turned
  // off.
  EXPECT_FALSE(Window.DayButton(6)->isEnabled());
  EXPECT_FALSE(Window.DayButton(7)->isEnabled());
  Click(Window, "BitBtnAddItem");
  PickItem(Window, "Soup");
  Click(Window, "BitBtnAddItem");
  PickItem(Window, "Bread");
  auto* Quantity = Window.findChild<QLineEdit*>("DBEditQuantity");
  Quantity->setFocus();
  // With the old 1 selected the typed 3 replaces it; otherwise the quantity could become 13.
  Quantity->selectAll();
  QTest::keyClicks(Quantity, "3");
  // Bread was added last and is the highlighted row. Moving it up exchanges the places and the
  // numbers, so Bread gets order 1 and Soup 2.
  Click(Window, "ButtonUp");
  EXPECT_EQ(Shown(Window), (std::vector<std::string>{"Bread|None Req|3|1", "Soup|Ongoing|1|2"}));
  Click(Window, "BitBtnDupeMonday");
  // Monday's two rows are copied to the other service days, and Friday stands for them here; the
  // days without service get none.
  EXPECT_EQ(Count("DEL_DAY = 'FRI' and PERSON_ID = 0 and SERVICE_ID = 1"), "2");
  EXPECT_EQ(Count("DEL_DAY in ('SAT', 'SUN')"), "0");
  EXPECT_TRUE(Window.DayButton(1)->isChecked()) << "Monday is still shown";
  Click(Window, "RzButtonThu");
  EXPECT_EQ(Window.nDaySelected(), 4);
  EXPECT_EQ(Shown(Window).size(), 2u);
  // A pending change asks when closing; No drops it.
  Window.Grid()->setCurrentCell(0, 0);
  Quantity->setFocus();
  QTest::keyClicks(Quantity, "9");
  // The answer must be set before the click, because the question is asked while the click is
  // being handled.
  Prompt.Expect(pkConfirmation, SaveDefaultItemsText, paNo);
  Click(Window, "ButtonClose");
  EXPECT_FALSE(Window.isVisible());
  // The 9 was typed without selecting the 3 first, so both 39 and 9 are looked for, wherever the
  // cursor stood.
  EXPECT_EQ(Count("QUANTITY = 39 or QUANTITY = 9"), "0");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DefaultItemsWindow, DeleteActsOnTheHighlightedRowBlankOrNot) {
  TFormSetDefaultDeliveryItems Window(Module());
  Window.show();
  // ClickRow works with positions on the screen, so the grid must be laid out and visible first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QTableWidget* Grid = Window.Grid();
  const auto ClickRow = [Grid](int Row) {
    // An item view takes mouse events through its viewport, and visualItemRect is measured in the
    // viewport's coordinates.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualItemRect(Grid->item(Row, 0)).center());
  };
  struct TCase {
    const char* Name;
    bool PickedFirst;  // the item picked in the empty list, before any "Add Item"
    int Clicked;       // the row highlighted before "Delete Item"
    std::vector<std::string> Left;
  };
  // Each case starts from Soup with order 1 and a blank row with order 2. Deleting does not
  // renumber: with Soup gone the blank row keeps its 2.
  const TCase Cases[] = {
      {"the blank row after Add Item", false, 1, {"Soup|Ongoing|1|1"}},
      {"the item above it", false, 0, {"||1|2"}},
      // As a new user goes: the item picked first, then "Add Item" leaves a blank row.
      {"the blank row after an item picked first", true, 1, {"Soup|Ongoing|1|1"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The rows are removed behind the window's back, so the service is chosen again below to make
    // it read the empty list.
    Run("delete from Default_Items");
    Window.ComboBoxService()->setCurrentIndex(0);
    emit Window.ComboBoxService()->activated(0);
    // When the button is not pressed, picking Soup in the empty list must create the row by
    // itself; both ways lead to the same two rows.
    if (!C.PickedFirst) Click(Window, "BitBtnAddItem");
    PickItem(Window, "Soup");
    Click(Window, "BitBtnAddItem");
    ASSERT_EQ(Shown(Window), (std::vector<std::string>{"Soup|Ongoing|1|1", "||1|2"}));
    ClickRow(C.Clicked);
    Prompt.Expect(pkConfirmation, DeleteDefaultItemText, paYes);
    Click(Window, "BitBtnDelItem");
    EXPECT_EQ(Shown(Window), C.Left);
    // The blank row is stored as well, so one row is left whichever of the two was deleted.
    EXPECT_EQ(Count("PERSON_ID = 0"), "1");
  }
  // The Delete key on the highlighted row does the same.
  ClickRow(0);
  // The last case left only Soup, in row 0, so this deletion empties the list.
  Prompt.Expect(pkConfirmation, DeleteDefaultItemText, paYes);
  QTest::keyClick(Grid, Qt::Key_Delete);
  EXPECT_EQ(Count("PERSON_ID = 0"), "0");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DefaultItemsWindow, TheSortOrderIsTypedFrom0To999) {
  TFormSetDefaultDeliveryItems Window(Module());
  Window.show();
  Click(Window, "BitBtnAddItem");
  PickItem(Window, "Soup");
  Click(Window, "BitBtnAddItem");
  PickItem(Window, "Bread");
  auto* Sort = Window.findChild<QLineEdit*>("DBEditSortOrder");
  ASSERT_NE(Sort, nullptr);
  EXPECT_EQ(Sort->text(), "2") << "the highlighted row's order";
  Sort->setFocus();
  Sort->selectAll();
  // The 4 would make the number larger than 999 and the x is no digit, so both are refused while
  // 123 stays.
  QTest::keyClicks(Sort, "1234x");
  EXPECT_EQ(Sort->text(), "123") << "digits only, at most 999";
  Sort->selectAll();
  QTest::keyClicks(Sort, "0");
  // Return stores the order. With 0 Bread comes before Soup, whose order is 1, although it was
  // added second.
  QTest::keyClick(Sort, Qt::Key_Return);
  EXPECT_EQ(Shown(Window), (std::vector<std::string>{"Bread|None Req|1|0", "Soup|Ongoing|1|1"}))
      << "saved and listed in its new place";
  EXPECT_EQ(Count("ITEM_ID = 11 and SORT_ORDER = 0"), "1");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DefaultItemsWindow, DeletingAsksFirstAndWithoutServiceDaysNoListShows) {
  {
    // This window lives in a block of its own and is gone before the service days change; the
    // second one reads the new days from the start.
    TFormSetDefaultDeliveryItems Window(Module());
    Window.show();
    Click(Window, "BitBtnAddItem");
    PickItem(Window, "Soup");
    Prompt.Expect(pkConfirmation, DeleteDefaultItemText, paNo);
    Click(Window, "BitBtnDelItem");
    EXPECT_EQ(Count("PERSON_ID = 0"), "1");
    Prompt.Expect(pkConfirmation, DeleteDefaultItemText, paYes);
    Click(Window, "BitBtnDelItem");
    EXPECT_EQ(Count("PERSON_ID = 0"), "0");
  }
  // Saturday and Sunday are off since SetUp, so now no day is left.
  Run("update Config set DMON = false, DTUE = false, DWED = false, DTHU = false, DFRI = false");
  Module().TableConfig->Refresh();
  TFormSetDefaultDeliveryItems Window(Module());
  Window.show();
  // 0 means that no day is selected, as the days themselves run from 1 to 7.
  EXPECT_EQ(Window.nDaySelected(), 0);
  for (int Day = 1; Day <= 7; ++Day) EXPECT_FALSE(Window.DayButton(Day)->isEnabled()) << Day;
  EXPECT_EQ(Window.Grid()->rowCount(), 0);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
