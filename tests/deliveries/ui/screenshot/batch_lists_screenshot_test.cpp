// The batch lists with clients added as staff add them, a service being picked in the walk-in
// list and an Excused box ticked in the missed list. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "deliveries/ui/form_batch_recording.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class BatchListsScreenshot : public testing::TDeliveriesTest {
 protected:
  static void Add(TFormBatchBase& Form, std::initializer_list<const char*> IDs) {
    if (auto* Scanner = Form.findChild<QCheckBox*>("CheckBoxScanner")) Scanner->setChecked(false);
    auto* Key = Form.findChild<QComboBox*>("ComboBoxKey");
    Key->setCurrentIndex(Key->findText("Person ID"));
    for (const char* ID : IDs) {
      QTest::keyClicks(Form.findChild<QLineEdit*>("EditSearch"), ID);
      QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
    }
  }
  static void Save(QWidget& Window, const char* Name) {
    QTest::qWait(30);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), QString(Name) + ".png");
  }
};

TEST_F(BatchListsScreenshot, TheListsBeingCorrected) {
  TFormBatchAddWalkIns WalkIns(Module());
  WalkIns.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&WalkIns));
  Add(WalkIns, {"7", "8"});
  auto* Grid = WalkIns.findChild<QTableWidget*>("wwDBGridList");
  Grid->setFocus();
  Grid->setCurrentCell(1, 7);
  QTest::keyClick(Grid, Qt::Key_F2);
  Save(WalkIns, "batch_walk_ins_service_picked");
  TFormBatchAddMissedDeliveries Missed(Module());
  Missed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Missed));
  Add(Missed, {"7", "8"});
  auto* MissedGrid = Missed.findChild<QTableWidget*>("wwDBGridList");
  MissedGrid->setFocus();
  MissedGrid->setCurrentCell(0, 4);
  QTest::keyClick(MissedGrid, Qt::Key_Space);
  Save(Missed, "batch_missed_excused_ticked");
}

}  // namespace
}  // namespace bv
