// "Set Default Delivery Items" on a real (virtual) X display with a Monday list.
#include <gtest/gtest.h>

#include <QTest>

#include "app/data_module1.h"
#include "deliveries/ui/form_set_default_delivery_items.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Saves a picture of the default items window after filling the database with a service, three
// items and their Monday rows, all of which must be in place before the window is built.
class DefaultItemsScreenshot : public testing::TSqlAppTest {};

TEST_F(DefaultItemsScreenshot, TheMondayListOfAService) {
  SignIn("A");
  Run("update Config set DMON = true, DTUE = true, DWED = true, DTHU = true, DFRI = true");
  // The flags were changed by SQL behind the open table's back, so it has to read its row again.
  Module().TableConfig->Refresh();
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Delivered "
      "Meals', 'D')");
  int Item = 1;
  // Commas make the two inserts and the increment one loop body, run in that order. Item serves as
  // id and sort order: Hot lunch is 1, Milk 2, Fruit cup 3.
  for (const char* Name : {"Hot lunch", "Milk", "Fruit cup"})
    Run("insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED) values (" +
        std::to_string(Item) + ", '" + Name + "', '-')"),
        Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, "
            "SORT_ORDER) values (0, 1, 'MON', " +
            std::to_string(Item) + ", 1, " + std::to_string(Item) + ")"),
        ++Item;
  TFormSetDefaultDeliveryItems Window(Module());
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QTest::qWait(30);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "set_default_delivery_items.png");
}

}  // namespace
}  // namespace bv
