// The dialogs of the prepared day's editing on a real (virtual) X display: the date dialog that
// reloads a saved day and the list dialog of Save As on both of its tabs. The pictures stay in
// the build tree; run with QT_SCALE_FACTOR=1.5 for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include "deliveries/ui/form_repopulate_options.h"
#include "deliveries/ui/form_save_deliveries_as.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class PreparedDayDialogsScreenshot : public testing::TDeliveriesTest {
 protected:
  static QString Name(const char* Base) {
    return QString(Base) + (qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150.png" : ".png");
  }
};

TEST_F(PreparedDayDialogsScreenshot, TheReloadAndSaveAsDialogs) {
  TFormRepopulateOptions Dates;
  Dates.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dates));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Dates.grab().toImage(), Name("repopulate_options"));

  Run("insert into Lists (List_Name, Reason, Add_Mode, Service_Method, Item_Method, Quantity) "
      "values ('Holiday Meals', 'LST', 'R', 'C', 'D', 1)");
  TFormSaveDeliveriesAs Save(Module());
  Save.SetTab(1);
  Save.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Save));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Save.grab().toImage(), Name("save_deliveries_as_existing"));
  Save.RzTabControl1()->setCurrentIndex(0);
  QTest::keyClicks(Save.DBEditListName(), "Winter Outreach");
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Save.grab().toImage(), Name("save_deliveries_as_new"));
}

}  // namespace
}  // namespace bv
