#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "deliveries/ui/form_credit_walk_ins.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

class CreditWalkInsWindow : public testing::TDeliveriesTest {};

TEST_F(CreditWalkInsWindow, PreparesTheListAndSavesIt) {
  Request(7, FixtureToday - 1, "E", "W", "");
  Request(8, FixtureToday, "S", "D", "");
  Run("update IDNOS set DELIV_ID = 40");
  TFormCreditWalkIns Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Credit Walk-In Clients and Episodic/Scheduled Deliveries");
  auto* Save = Form.findChild<QPushButton*>("ButtonSave");
  auto* Count = Form.findChild<QLabel*>("RzStatusPaneClientCount");
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridDeliveries");
  ASSERT_TRUE(Save && Count && Grid);
  EXPECT_FALSE(Save->isEnabled());
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  EXPECT_EQ(Count->text(), "Client Count: 2");
  ASSERT_EQ(Grid->rowCount(), 2);
  EXPECT_EQ(Grid->item(0, 8)->text(), "Ann7 Lee");
  EXPECT_EQ(Grid->item(1, 4)->text(), "SD");
  EXPECT_TRUE(Save->isEnabled());
  // The stop changed in the grid is saved.
  Grid->item(1, 2)->setText("9");
  QTest::mouseClick(Save, Qt::LeftButton);
  EXPECT_FALSE(Save->isEnabled());
  EXPECT_TRUE(Form.Saved());
  EXPECT_EQ(Column("select Deliv_ID, Person_ID, Stop, Delivery_Type from Deliveries order by "
                   "Deliv_ID"),
            (Rows{"40|7|0|EW", "41|8|9|SD"}));
  // A new date disables the save until the next preparation.
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  EXPECT_EQ(Count->text(), "Client Count: 0");
  EXPECT_FALSE(Save->isEnabled());
}

}  // namespace
}  // namespace bv
