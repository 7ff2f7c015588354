/*
 * Drives the walk-in and missed-delivery batch windows with key presses and clicks, then checks
 * the database for what was recorded. A client is typed into the search box and joins the list
 * through the scan timer or the Add button; Record, or a yes when closing, writes the listed rows
 * and empties the list. Expected messages are queued on Prompt before the action that raises them,
 * since they are answered while that action runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "deliveries/ui/form_batch_recording.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

class BatchWindows : public testing::TDeliveriesTest {};

TEST_F(BatchWindows, OneScanIsOneAddAndCloseAsksToRecord) {
  TFormBatchAddWalkIns Form(Module());
  Form.show();
  auto* Search = Form.findChild<QLineEdit*>("EditSearch");
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridList");
  ASSERT_TRUE(Search && Grid);
  EXPECT_FALSE(Form.findChild<QComboBox*>("ComboBoxKey")->isVisible());  // scanner mode
  // The scanner types the whole Person ID; the timer adds once.
  QTest::keyClicks(Search, "7");
  // In scanner mode typing alone starts the timer; no button is pressed.
  EXPECT_TRUE(Form.ScanTimer()->isActive());
  QTest::keyClicks(Search, "");
  // The wait has to outlast the scan timer, or the row would not be there yet.
  QTest::qWait(700);
  EXPECT_EQ(Grid->rowCount(), 1);
  EXPECT_TRUE(Search->text().isEmpty());
  // The same card again gives the warning and no second row.
  Prompt.Expect(pkWarning, AlreadyListedForDateText);
  QTest::keyClicks(Search, "7");
  QTest::qWait(700);
  EXPECT_EQ(Grid->rowCount(), 1);
  // Closing with a row still listed asks first; the yes records it, so the success message must be
  // expected second.
  Prompt.Expect(pkConfirmation, UnrecordedWalkInsQuestionText, paYes);
  Prompt.Expect(pkInformation, "Successfully added one walk-in event.");
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_EQ(Column("select Person_ID, Delivery_Type from EpisodicDeliveries"), Rows{"7|W"});
}

TEST_F(BatchWindows, WalkInRowsCorrectedInTheList) {
  TFormBatchAddWalkIns Form(Module());
  Form.show();
  // With the scanner off, the Add button is what adds the ID, and the timer does not get in the
  // way.
  Form.findChild<QCheckBox*>("CheckBoxScanner")->setChecked(false);
  auto* Search = Form.findChild<QLineEdit*>("EditSearch");
  for (const char* ID : {"7", "8"}) {
    QTest::keyClicks(Search, ID);
    QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  }
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridList");
  ASSERT_EQ(Grid->rowCount(), 2);
  EXPECT_FALSE(Grid->item(0, 1)->flags() & Qt::ItemIsEditable);  // the client code
  // Column 8 is the route, 9 the delivery type and 7 the service. The list shows the type in words
  // while the batch holds its code, so "Ongoing" becomes O.
  Grid->item(0, 8)->setText("R7");
  Grid->item(0, 9)->setText("Ongoing");
  Grid->item(1, 7)->setText("Nothing");  // no such service: the row goes
  // Gives the event loop a turn, so that the corrections are worked in before the batch and the
  // list are read.
  QTest::qWait(10);
  ASSERT_EQ(Form.Batch().Rows().size(), 1u);
  EXPECT_EQ(Form.Batch().Rows()[0].DefRte, "R7");
  EXPECT_EQ(Form.Batch().Rows()[0].DeliveryType, "O");
  EXPECT_EQ(Grid->rowCount(), 1);
}

TEST_F(BatchWindows, AHomeMealsClientIsRecordedUnderTheCentresServiceChosen) {
  // The service is added before the window opens, so that its service list can offer it.
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) "
      "values (3, 3, 'Congregate', 'D', true)");
  TFormBatchAddWalkIns Form(Module());
  Form.show();
  Form.findChild<QCheckBox*>("CheckBoxScanner")->setChecked(false);
  auto* Service = Form.findChild<QComboBox*>("ComboBoxService");
  // The entry is matched by its beginning, so anything shown after the name does not matter.
  Service->setCurrentIndex(Service->findText("Congregate", Qt::MatchStartsWith));
  // Client 7 has Home Meals; the walk-in is taken under the service chosen, without a question.
  QTest::keyClicks(Form.findChild<QLineEdit*>("EditSearch"), "7");
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  auto* Grid = Form.findChild<QTableWidget*>("wwDBGridList");
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 7)->text(), "Congregate");
  // Recording says how many were recorded, and the recorded rows leave the list.
  Prompt.Expect(pkInformation, "Successfully added one walk-in event.");
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRecord"), Qt::LeftButton);
  EXPECT_EQ(Grid->rowCount(), 0);
  // The 3 is the chosen service's ID, not that of the client's Home Meals.
  EXPECT_EQ(Column("select Person_ID, Svcs_Used, Delivery_Type, Schedule_Type from "
                   "EpisodicDeliveries"),
            Rows{"7|3|W|E"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(BatchWindows, MissedDeliveriesByTypedClientID) {
  // A missed delivery is marked on a delivery that exists already, so client 8 needs one for the
  // day.
  Delivery(1, 8, testing::FixtureToday);
  TFormBatchAddMissedDeliveries Form(Module());
  Form.show();
  auto* Search = Form.findChild<QLineEdit*>("EditSearch");
  // Neither the scanner box nor the key list is touched: this window starts in typing mode and
  // takes the client ID.
  QTest::keyClicks(Search, "C-8");
  EXPECT_FALSE(Form.ScanTimer()->isActive());  // typing mode waits for the button
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  EXPECT_EQ(Form.findChild<QTableWidget*>("wwDBGridList")->rowCount(), 1);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRecord"), Qt::LeftButton);
  // The single row shows that the delivery was changed in place and no second one was added.
  EXPECT_EQ(Column("select Delivery_Status from Deliveries"), Rows{"M"});
  EXPECT_EQ(Column("select Person_ID, Event from History"), Rows{"8|12/14/2026, Missed Delivery"});
  // The list empties once recorded; nothing more is said.
  EXPECT_EQ(Form.findChild<QTableWidget*>("wwDBGridList")->rowCount(), 0);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
