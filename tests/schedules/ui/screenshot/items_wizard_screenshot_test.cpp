// The items wizard on a real (virtual) X display, on its "Assign Items" page with a typical
// day filled from the service defaults. The picture stays in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <set>

#include "schedules/items_wizard_rules.h"
#include "schedules/ui/form_items_wizard.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ItemsWizardScreenshot : public testing::TSqlAppTest {};

// Gives service 1 three Monday defaults under person 0, with quantities 1, 2 and 1, and clicks
// through to the page that lists them. The client has no rows of its own, so what the page shows
// comes from the defaults.
TEST_F(ItemsWizardScreenshot, TheAssignItemsPage) {
  for (const char* SQL :
       {"insert into Items (ITEM_ID, MEAL_ITEM) values (10, 'Chicken Soup')",
        "insert into Items (ITEM_ID, MEAL_ITEM) values (11, 'Whole Wheat Bread')",
        "insert into Items (ITEM_ID, MEAL_ITEM) values (12, 'Apple Crumble')",
        "insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED) values (7, 'C-7', 1)",
        "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (0, 1, 'MON', 1, 10, 1)",
        "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (0, 1, 'MON', 2, 11, 2)",
        "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (0, 1, 'MON', 1, 12, 3)"})
    Run(SQL);
  TItemsWizardRules Rules(Module(), 7, 1);
  TFormItemsWizard Wizard(Module(), Rules);
  Wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Wizard));
  QTest::mouseClick(Wizard.findChild<QPushButton*>("BitBtnStart"), Qt::LeftButton);
  // The starting option must be chosen before Next, because it decides what the typical day is
  // filled with.
  Wizard.findChild<QRadioButton*>("RadioButtonStartDefaults")->setChecked(true);
  QTest::mouseClick(Wizard.findChild<QPushButton*>("BitBtnNext"), Qt::LeftButton);
  // Stops the test if the clicks led to another page, so that a picture of the wrong page is not
  // saved under this name.
  ASSERT_EQ(Wizard.findChild<QStackedWidget*>("PageControl1")->currentIndex(), 2);
  // Lets the event loop paint the new page after the last click before the window is grabbed.
  QTest::qWait(50);

  const QImage Image = Wizard.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "items_wizard_assign_items.png");
}

}  // namespace
}  // namespace bv
