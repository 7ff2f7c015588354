/*
 * Works through the windows that record what became of a delivery: missed, excused, cleared,
 * comped or counted in a summary. The windows for a single client are built with the person and
 * client IDs, act on the status letter in Deliveries (M missed, E excused, C comped, empty for
 * none), and leave a line in History. The summary window instead totals the missed ones into
 * Clients. The tests read both tables after the click, since a closed dialog alone does not prove
 * what was written.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/rules_support.h"
#include "deliveries/ui/form_delivery_outcomes.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

class OutcomeWindows : public testing::TDeliveriesTest {};

TEST_F(OutcomeWindows, RecordMissedStaysOpenWhenRefused) {
  // Today's delivery is already marked M, so recording it as missed again is refused.
  Delivery(1, 7, FixtureToday, "OD", 1, 0, "M");
  TFormMissedDelivery Form(Module(), 7, "C-7");
  Form.show();
  Prompt.Expect(pkInformation, AlreadyMissedText);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_TRUE(Form.isVisible());
  // With the mark removed, the same open window succeeds on the second click, so the status is
  // looked up at each OK and not kept from when the window opened.
  Run("update Deliveries set Delivery_Status = ''");
  Form.findChild<QCheckBox*>("CheckBoxExcused")->setChecked(true);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  EXPECT_EQ(Column("select Delivery_Status from Deliveries"), Rows{"E"});
  EXPECT_EQ(History(), Rows{"7|C-7|12/14/2026, Missed Delivery (Excused)|12/14/2026|Ada Admin"});
}

TEST_F(OutcomeWindows, ExcuseAndClearListsAndButtons) {
  Delivery(1, 7, FixtureToday - 1, "OD", 1, 0, "M");
  // The history line that goes with the missed delivery; clearing the status later has to deal
  // with it as well.
  AddHistoryRow(Module(), 7, "C-7", "12/13/2026, Missed Delivery", FixtureToday - 1);
  {
    // This window is gone before the next one is built, so the second list is read after the
    // status became E and shows "(Excused)".
    TFormExcuseMissedMeals Form(Module(), 7, "C-7");
    Form.show();
    auto* List = Form.findChild<QListWidget*>("CheckListBoxDates");
    ASSERT_EQ(List->count(), 1);
    EXPECT_EQ(List->item(0)->text(), "Sunday; 12/13/2026");
    Form.CheckEntry(0, true);
    QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAction"), Qt::LeftButton);
    EXPECT_EQ(Column("select Delivery_Status from Deliveries"), Rows{"E"});
  }
  TFormDeleteMissedMeals Form(Module(), 7, "C-7");
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Clear Missed Delivery Status");
  auto* List = Form.findChild<QListWidget*>("CheckListBoxDates");
  ASSERT_EQ(List->count(), 1);
  EXPECT_EQ(List->item(0)->text(), "Sunday; 12/13/2026 (Excused)");
  Form.CheckEntry(0, true);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAction"), Qt::LeftButton);
  EXPECT_EQ(Column("select Delivery_Status from Deliveries"), Rows{""});
  // A single line is left: the earlier missed-delivery entry no longer stands beside the note of
  // its deletion.
  EXPECT_EQ(Column("select Event from History"), Rows{"Missed delivery ( 12/13/2026 ) deleted."});
}

TEST_F(OutcomeWindows, CompNeedsADeliveryAndCompsTheChosenOne) {
  {
    // Client 7 has no deliveries yet, so there is nothing to comp. The form is separate because
    // the rows added below are meant for a fresh list.
    TFormCompADelivery Empty(Module(), 7, "C-7");
    Empty.show();
    EXPECT_FALSE(Empty.findChild<QPushButton*>("ButtonOK")->isEnabled());
  }
  Delivery(1, 7, FixtureToday - 2);
  Delivery(2, 7, FixtureToday - 1);
  TFormCompADelivery Form(Module(), 7, "C-7");
  Form.show();
  // Row 0 is the older delivery, 12/12/2026. Choosing it shows that the selected row is comped,
  // not simply the latest.
  Form.findChild<QTableWidget*>("wwDBGridDeliveries")->setCurrentCell(0, 0);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Column("select Deliv_ID, Delivery_Status from Deliveries order by Deliv_ID"),
            (Rows{"1|C", "2|"}));
  EXPECT_EQ(Column("select Event from History"), Rows{"12/12/2026deliv. comped"});
}

TEST_F(OutcomeWindows, SummaryRunsAndCloses) {
  // One missed delivery two days back, which the summary must turn into a count of 1 for client 7.
  Delivery(1, 7, FixtureToday - 2, "OD", 1, 0, "M");
  TFormSummarizeMissedDeliveries Form(Module());
  Form.show();
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonSummarize"), Qt::LeftButton);
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  EXPECT_EQ(Column("select MISSED_DELIVERIES from Clients where PERSON_ID = 7"), Rows{"1"});
}

}  // namespace
}  // namespace bv
