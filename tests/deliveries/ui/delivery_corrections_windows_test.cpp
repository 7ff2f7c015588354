/*
 * Drives three windows that correct deliveries already recorded: deleting credits, moving
 * deliveries to another date and reassigning their funding source. The tests follow one pattern:
 * OK stays disabled until the choices are complete, the expected prompts are queued, OK is
 * clicked, and the outcome is read from the prompts or the Deliveries table. The prompts must be
 * queued before the click, because they are answered while the click is still being handled.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "deliveries/ui/form_delivery_corrections.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

class CorrectionWindows : public testing::TDeliveriesTest {};

TEST_F(CorrectionWindows, DeleteCreditsEnablesOKOnlyWhenChosenAndDeletes) {
  // Same day, different type: ED is a delivery and EW a walk-in. With walk-ins excluded, delivery
  // 1 goes and delivery 2 must remain.
  Delivery(1, 7, FixtureToday - 1, "ED");
  Delivery(2, 8, FixtureToday - 1, "EW");
  TFormDeleteDelivery Form(Module());
  Form.show();
  auto* OK = Form.findChild<QPushButton*>("ButtonOK");
  auto* Services = Form.findChild<QComboBox*>("RzComboBoxServices");
  auto* Kind = Form.findChild<QComboBox*>("RzComboBoxServiceDeliveryType");
  ASSERT_TRUE(OK && Services && Kind);
  EXPECT_EQ(Services->itemText(0), "Any service received                  [0]");
  EXPECT_EQ(Services->itemText(1), "Home Meals          [1]");
  EXPECT_FALSE(OK->isEnabled());
  Services->setCurrentIndex(0);
  Kind->setCurrentIndex(0);  // walk-ins excluded
  EXPECT_TRUE(OK->isEnabled());
  auto* Date = Form.findChild<TDBDateEdit*>("DateTimePickerService");
  Date->setDate(QDate(2000, 1, 1));
  EXPECT_FALSE(OK->isEnabled());
  // Going back to the day of the two deliveries enables OK again; a click on a disabled button
  // would do nothing and the expected message would not come.
  Date->setDate(TFormDateSelectionBase::ToQDate(FixtureToday - 1));
  Prompt.Expect(pkInformation, "Success!");
  QTest::mouseClick(OK, Qt::LeftButton);
  EXPECT_EQ(Column("select Deliv_ID from Deliveries"), Rows{"2"});
  EXPECT_TRUE(OK->isEnabled());  // ready for a further deletion
  // The client tab has its own choices.
  Form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
  // The choices made on the first tab do not count here, so OK is off again although it was on a
  // moment ago.
  EXPECT_FALSE(OK->isEnabled());
}

TEST_F(CorrectionWindows, ShiftNeedsTwoDifferentDates) {
  TFormAssignDeliveriesToNewDate Form(Module());
  Form.show();
  auto* OK = Form.findChild<QPushButton*>("ButtonOK");
  // Both dates start out the same, on 12/14/2026, so there is nothing to shift until the new date
  // becomes 12/15/2026.
  EXPECT_FALSE(OK->isEnabled());
  Form.findChild<TDBDateEdit*>("DateTimePickerNew")->setDate(QDate(2026, 12, 15));
  EXPECT_TRUE(OK->isEnabled());
  Prompt.Expect(pkInformation, "There are no deliveries that fall on 12/14/2026.");
  QTest::mouseClick(OK, Qt::LeftButton);
}

TEST_F(CorrectionWindows, ReassignFundingNeedsClientServiceAndSource) {
  // This source is the entry picked at index 0 below.
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CTY', 'County')");
  Delivery(1, 7, FixtureToday - 1, "ED");
  TFormReassignFunding Form(Module());
  Form.show();
  auto* OK = Form.findChild<QPushButton*>("ButtonOK");
  EXPECT_FALSE(OK->isEnabled());
  Form.findChild<QComboBox*>("ClientLookUp")->setCurrentIndex(0);  // Lee, Ann7
  Form.findChild<QComboBox*>("RzComboBoxService")->setCurrentIndex(0);
  // Client and service are chosen by now; the funding source is the last of the three choices OK
  // waits for.
  EXPECT_FALSE(OK->isEnabled());
  Form.findChild<QComboBox*>("RzComboBoxFundingSource")->setCurrentIndex(0);
  EXPECT_TRUE(OK->isEnabled());
  // Two prompts come from one click, in this order: the question, answered yes, and then the
  // report of success.
  Prompt.Expect(pkConfirmation,
                "Assign the funding source for this\r\nclient, service and time range?", paYes);
  Prompt.Expect(pkInformation, "Successfully completed reassigning the funding source.");
  QTest::mouseClick(OK, Qt::LeftButton);
  // The delivery stores the source's code, CTY, and not its name, County.
  EXPECT_EQ(Column("select Funding_Desc from Deliveries"), Rows{"CTY"});
  EXPECT_EQ(Form.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace bv
