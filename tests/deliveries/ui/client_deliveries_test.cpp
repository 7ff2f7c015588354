/*
 * Opens one client's deliveries window and checks the list, the actions allowed for the selected
 * delivery and the changes written to the database. The items window follows the selected row, so
 * a test selects a row before acting on its items. Dialogs run through the replaceable ExecDialog,
 * which lets a lambda inspect and answer them without a user.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "deliveries/ui/form_client_deliveries.h"
#include "deliveries/ui/form_delivered_item_dialogs.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

class ClientDeliveriesWindow : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('OAA', 'Older Act')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CTY', 'County')");
    // Delivery 1 has an item, delivery 2 is comped and has none, and delivery 3 is too old to be
    // listed at first, so the list shows two rows.
    Delivery(1, 7, FixtureToday - 1, "OD", 1, 2);
    Delivery(2, 7, FixtureToday, "OD", 1, 0, "C");
    Delivery(3, 7, FixtureToday - 45);  // outside the default days
    DeliveredItem(1, 7, FixtureToday - 1, 10, 1);
  }
  // Finds an action by its exact caption and returns null if there is none, so a changed caption
  // breaks the tests that use it.
  QAction* Action(QWidget& Form, const QString& Text) {
    for (QAction* A : Form.findChildren<QAction*>())
      if (A->text() == Text) return A;
    return nullptr;
  }
};

TEST_F(ClientDeliveriesWindow, ListsEditsFundingAndShowsTheItems) {
  TFormClientDeliveries Form(Module(), 7, "C-7");
  Form.show();
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridDeliveries");
  ASSERT_NE(Grid, nullptr);
  ASSERT_EQ(Grid->rowCount(), 2);
  EXPECT_EQ(Form.findChild<QLabel*>("LabelLastDelivery")->text(), "Monday, December 14, 2026");
  // The newest first: the comped one allows only its reversal.
  EXPECT_FALSE(Action(Form, "Comp Selected Delivery")->isEnabled());
  EXPECT_TRUE(Action(Form, "Reverse Comped Delivery")->isEnabled());
  EXPECT_FALSE(Action(Form, "Missed Delivery")->isEnabled());
  ASSERT_NE(Form.ItemsWindow(), nullptr);
  EXPECT_TRUE(Form.ItemsWindow()->isVisible());
  EXPECT_EQ(Action(Form, "Hide Delivered Items")->text(), "Hide Delivered Items");
  EXPECT_TRUE(Form.ItemsWindow()->Items().empty());
  // Row 1 is the older delivery, number 1; selecting it brings up its one item and allows comping
  // again.
  Grid->setCurrentCell(1, 0);
  ASSERT_EQ(Form.ItemsWindow()->Items().size(), 1u);
  EXPECT_TRUE(Action(Form, "Comp Selected Delivery")->isEnabled());

  auto* Funding = qobject_cast<QComboBox*>(Grid->cellWidget(1, 9));
  ASSERT_NE(Funding, nullptr);
  Funding->setCurrentText("CTY");
  // The funding picked in the cell is in the database once Refresh has run, so listing again does
  // not lose it.
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRefresh"), Qt::LeftButton);
  EXPECT_EQ(Column("select Deliv_ID, Funding_Desc from Deliveries where Funding_Desc > ''"),
            Rows{"1|CTY"});

  // Editing the item's quantity through the dialog.
  Form.ExecDialog = [](QDialog& D) {
    auto* Spin = D.findChild<QSpinBox*>("SpinEditQuantity");
    auto* OK = D.findChild<QPushButton*>("ButtonOK");
    // OK stays disabled until the quantity differs from the one stored.
    EXPECT_FALSE(OK->isEnabled());
    Spin->setValue(3);
    EXPECT_TRUE(OK->isEnabled());
    return int(QDialog::Accepted);
  };
  // Refresh listed the rows again, so the delivery is selected anew before its item is edited.
  Grid->setCurrentCell(1, 0);
  Form.ItemsWindow()->EditQuantityClick();
  // The delivery's meal count follows its item: a quantity of 3 gives 6 meals.
  EXPECT_EQ(Column("select Deliv_ID, Number_Meals from Deliveries where Deliv_ID = 1"),
            Rows{"1|6"});
  // A move without another delivery near keeps OK disabled and moves nothing.
  Form.ExecDialog = [](QDialog& D) {
    EXPECT_FALSE(D.findChild<QPushButton*>("ButtonOK")->isEnabled());
    return int(QDialog::Rejected);
  };
  // This leaves delivery 3, 44 days before delivery 1, as the client's only other one, too far off
  // to move an item to. The row is deleted behind the window's back, hence the Refresh() that
  // follows.
  Run("delete from Deliveries where Deliv_ID = 2");
  Form.Refresh();
  Form.ItemsWindow()->MoveItemClick();
  EXPECT_EQ(Column("select Deliv_ID from Delivered_Items"), Rows{"1"});
}

TEST_F(ClientDeliveriesWindow, DeleteAsksAndListsAgain) {
  TFormClientDeliveries Form(Module(), 7, "C-7");
  Form.show();
  // The newest delivery is selected when the window opens, so the question names 12/14/2026 and
  // delivery 2 is the one deleted.
  Prompt.Expect(pkConfirmation,
                "Delete the 12/14/2026 delivery?\r\nA deletion can not be reversed!", paYes);
  Action(Form, "Delete Delivery")->trigger();
  EXPECT_EQ(Form.findChild<QTableWidget*>("wwDBGridDeliveries")->rowCount(), 1);
  EXPECT_EQ(Column("select Deliv_ID from Deliveries where Deliv_ID = 2"), Rows{});
}

}  // namespace
}  // namespace bv
