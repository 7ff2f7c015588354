// Corrections made in the batch lists after a client is added are what gets recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/ui/db_date_edit.h"
#include "deliveries/ui/form_batch_recording.h"
#include "engine/support/date_time.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

class BatchListEdits : public testing::TDeliveriesTest {
 protected:
  // Adds the clients by typed Person ID.
  static void AddByHand(TFormBatchBase& Form, std::initializer_list<const char*> IDs) {
    if (auto* Scanner = Form.findChild<QCheckBox*>("CheckBoxScanner")) Scanner->setChecked(false);
    auto* Key = Form.findChild<QComboBox*>("ComboBoxKey");
    Key->setCurrentIndex(Key->findText("Person ID"));
    for (const char* ID : IDs) {
      QTest::keyClicks(Form.findChild<QLineEdit*>("EditSearch"), ID);
      QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
    }
  }
  // Opens the cell's editor by the keyboard, as a user does.
  template <class T>
  static T* EditCell(QTableWidget* Grid, int Row, int Column) {
    Grid->setFocus();
    Grid->setCurrentCell(Row, Column);
    QTest::keyClick(Grid, Qt::Key_F2);
    return Grid->viewport()->findChild<T*>();
  }
};

TEST_F(BatchListEdits, AWalkInsServiceChangedInTheListIsRecordedWithIt) {
  TFormBatchAddWalkIns Form(Module());
  Form.show();
  QApplication::setActiveWindow(&Form);
  AddByHand(Form, {"7"});
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridList");
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 7)->text(), "Home Meals");
  // The service is picked from the delivery services; the delivery type from its two kinds.
  auto* Service = EditCell<QComboBox>(Grid, 0, 7);
  ASSERT_NE(Service, nullptr);
  EXPECT_EQ(Service->count(), 2);
  QTest::keyClick(Service, Qt::Key_Down);
  EXPECT_EQ(Service->currentText(), "Frozen");
  // Ctrl+R while the cell is still open records what it shows.
  Prompt.Expect(pkInformation, "Successfully added one walk-in event.");
  QTest::keyClick(Service, Qt::Key_R, Qt::ControlModifier);
  QTest::qWait(200);  // a button's shortcut clicks it a moment later
  EXPECT_EQ(Column("select Person_ID, Svcs_Used, Delivery_Type from EpisodicDeliveries"),
            Rows{"7|2|W"});
  EXPECT_EQ(Grid->rowCount(), 0);
}

TEST_F(BatchListEdits, ADateTheClientIsListedForAlreadyIsRefusedAndNothingIsRecordedTwice) {
  TFormBatchAddWalkIns Form(Module());
  Form.show();
  AddByHand(Form, {"7"});
  auto* Date = Form.findChild<TDBDateEdit*>("DateTimePickerServiceDate");
  ASSERT_NE(Date, nullptr);
  Date->setDate(QDate(2026, 12, 15));
  AddByHand(Form, {"7"});
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridList");
  ASSERT_EQ(Grid->rowCount(), 2);
  const int Later = Grid->item(0, 0)->text() == "12/15/2026" ? 0 : 1;
  Prompt.Expect(pkWarning, AlreadyListedForDateText);
  Grid->item(Later, 0)->setText("12/14/2026");
  QTest::qWait(10);
  EXPECT_EQ(Grid->item(Later, 0)->text(), "12/15/2026");  // the list shows the row's own date
  // Another date is taken.
  Grid->item(Later, 0)->setText("12/16/2026");
  QTest::qWait(10);
  Prompt.Expect(pkInformation, "Successfully added 2 walk-in events.");
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRecord"), Qt::LeftButton);
  EXPECT_EQ(Column("select Deliv_Date from EpisodicDeliveries order by Deliv_Date"),
            (Rows{"12/14/2026", "12/16/2026"}));
}

TEST_F(BatchListEdits, TheExcusedBoxTickedInTheMissedListIsRecorded) {
  Delivery(1, 7, testing::FixtureToday);
  Delivery(2, 8, testing::FixtureToday);
  TFormBatchAddMissedDeliveries Form(Module());
  Form.show();
  AddByHand(Form, {"7", "8"});
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridList");
  ASSERT_EQ(Grid->rowCount(), 2);
  for (int R = 0; R < 2; ++R) EXPECT_EQ(Grid->item(R, 4)->checkState(), Qt::Unchecked);
  // The second row's box ticked from the keyboard.
  Grid->setFocus();
  Grid->setCurrentCell(1, 4);
  QTest::keyClick(Grid, Qt::Key_Space);
  ASSERT_EQ(Grid->item(1, 4)->checkState(), Qt::Checked);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRecord"), Qt::LeftButton);
  EXPECT_EQ(Column("select Person_ID, Delivery_Status from Deliveries order by Person_ID"),
            (Rows{"7|M", "8|E"}));
}

}  // namespace
}  // namespace bv
