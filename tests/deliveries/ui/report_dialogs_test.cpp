/*
 * Drives two dialogs through their buttons, radio buttons and list, found by object name, and
 * reads the answer from their members after each step. The destination dialog needs no data. The
 * diet dialog lists the Diets rows inserted before it is built, and each ClickCheck toggles one
 * row, so its checks run in sequence on one dialog and depend on the ticks left by the steps
 * before.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/data_module1.h"
#include "deliveries/ui/form_diet_report_criteria.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

TEST(FormReportDestination, StartsOnTheScreenAndGivesTheChosenIndex) {
  TFormReportDestination Dialog;
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Report Option");
  EXPECT_EQ(Dialog.ItemIndex(), 0);
  auto* Printer = Dialog.findChild<QRadioButton*>("RadioPrinter");
  ASSERT_NE(Printer, nullptr);
  EXPECT_EQ(Printer->text(), "&Printer");
  Printer->click();
  EXPECT_EQ(Dialog.ItemIndex(), 1);
  auto* OK = Dialog.findChild<QPushButton*>("ButtonOK");
  ASSERT_NE(OK, nullptr);
  EXPECT_TRUE(OK->isDefault());
  QTest::mouseClick(OK, Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  // The first dialog has already closed as accepted, so Escape is tried on a fresh one.
  TFormReportDestination Cancelled;
  Cancelled.show();
  QTest::keyClick(&Cancelled, Qt::Key_Escape);
  EXPECT_EQ(Cancelled.result(), QDialog::Rejected);
}

class DietCriteria : public testing::TSqlAppTest {};

TEST_F(DietCriteria, TheCheckedDietsGiveTheBitsTheDescriptionsAndTheTitle) {
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (3, 'Renal', 'RN')");
  TFormDietReportCriteria Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Selected Diets Report Criteria");
  auto* Diets = Dialog.findChild<QListWidget*>("CheckListBoxDietRestrictions");
  ASSERT_NE(Diets, nullptr);
  ASSERT_EQ(Diets->count(), 3);
  EXPECT_EQ(Diets->item(1)->text(), "Diabetic - DB");
  // Confirmed without a click, the dialog gives no diet.
  auto* OK = Dialog.findChild<QPushButton*>("ButtonOK");
  // OK is enabled here with no diet ticked, while further down unticking the last diet disables
  // it.
  EXPECT_TRUE(OK->isEnabled());
  EXPECT_EQ(Dialog.nDiet, 0);
  EXPECT_EQ(Dialog.cDietDesc, "");
  EXPECT_TRUE(Dialog.findChild<QRadioButton*>("RadioButtonAny")->isChecked());
  EXPECT_TRUE(Dialog.findChild<QCheckBox*>("CheckBoxActiveClients")->isChecked());
  EXPECT_EQ(Dialog.Destination(), 0);
  Dialog.ClickCheck(0);
  EXPECT_TRUE(OK->isEnabled());
  EXPECT_EQ(Dialog.nDiet, 1);
  EXPECT_EQ(Dialog.nSelCount, 1);
  EXPECT_EQ(Dialog.SetDietRestrictionTitle("ReportTitle"), "Low Salt ");
  Dialog.ClickCheck(2);
  // Row 0 (DIET_ID 1) gave 1 and row 2 (DIET_ID 3) adds 4, so the bits are 1 + 4 = 5.
  EXPECT_EQ(Dialog.nDiet, 5);
  EXPECT_EQ(Dialog.cDietDesc, "Low Salt Renal ");
  // With Any chosen, two diets bring the prefix; one diet alone had none above, and choosing All
  // drops it again. The argument differs in each call and the title does not follow it.
  EXPECT_EQ(Dialog.SetDietRestrictionTitle("any field"), "One or more of: Low Salt Renal ");
  Dialog.findChild<QRadioButton*>("RadioButtonAll")->setChecked(true);
  EXPECT_EQ(Dialog.SetDietRestrictionTitle(""), "Low Salt Renal ");
  const TDietReportCriteria Criteria = Dialog.Criteria();
  EXPECT_EQ(Criteria.Descriptions, (std::vector<std::string>{"Low Salt", "Renal"}));
  EXPECT_TRUE(Criteria.MatchAll);
  EXPECT_TRUE(Criteria.ActiveOnly);
  EXPECT_FALSE(Criteria.Printer);
  Dialog.ClickCheck(0);
  Dialog.ClickCheck(2);
  EXPECT_EQ(Dialog.nDiet, 0);
  EXPECT_FALSE(OK->isEnabled());
  // Cancel forgets the choice.
  Dialog.ClickCheck(1);
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.nDiet, 0);
  EXPECT_EQ(Dialog.cDietDesc, "");
  EXPECT_EQ(Dialog.nSelCount, 0);
}

}  // namespace
}  // namespace bv
