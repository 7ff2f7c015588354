// The episodic request editor on a real (virtual) X display with a few requests, one credited
// and one with items of its own. The picture stays in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <QImage>
#include <QTest>
#include <set>

#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class RequestEditorScreenshot : public testing::TSqlAppTest {};

// Stores two requests, one fulfilled and one open, and gives the second its own item row. That row
// names DELIV_ID 2, although the request inserts set no id, so it depends on the second request
// being numbered 2. Its day is 'THU' because 17 December 2026 is a Thursday.
TEST_F(RequestEditorScreenshot, TheEpisodicEditor) {
  for (const char* SQL :
       {"insert into Items (ITEM_ID, MEAL_ITEM) values (10, 'Chicken Soup')",
        "insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (1, 1, "
        "'Home Meals', 'D')",
        "insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, DELIVERY_TYPE, DEF_RTE, DEF_STOP) "
        "values (7, 'C-7', 1, 'E', 'R1', 2)",
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop, Fulfilled, Created_By) values (7, 'C-7', "
        "cast('2026-12-10' as date), 'E', 1, 'D', 'R1', 2, 'Y', 'Ada Admin')",
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop, Created_By) values (7, 'C-7', "
        "cast('2026-12-17' as date), 'E', 1, 'W', 'R1', 2, 'Ada Admin')",
        "insert into Default_Items (PERSON_ID, DELIV_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (7, 2, 1, 'THU', 2, 10, 1)"})
    Run(SQL);
  // The user's name matches Created_By in the two requests and is set before the editor is built.
  Module().cUserFullName = "Ada Admin";
  TFormEditEpisodicDeliveries Editor(Module(), 7);
  // The client row above holds no first or last name, so the name in the title comes from this
  // call alone.
  Editor.setWindowTitle("Maintain Episodic Deliveries for Ada Client");
  Editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Editor));
  QTest::qWait(50);
  const QImage Image = Editor.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "request_editor_episodic.png");
}

}  // namespace
}  // namespace bv
