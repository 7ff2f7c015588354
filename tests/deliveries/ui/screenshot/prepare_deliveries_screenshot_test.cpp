// The daily preparation window on a real (virtual) X display with a prepared day, and its
// dialogs. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "deliveries/ui/form_confirm_delivery_items.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "deliveries/ui/form_increment_stops.h"
#include "deliveries/ui/form_prepare_date_range.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "deliveries/ui/form_quick_edit_client.h"
#include "deliveries/ui/form_reset_routes.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Fills the deliveries database with a small set of clients and routes, opens the preparation
// window and its dialogs on the display, and saves a picture of each. The first test clears the
// clients, inserts its own, shows the window and presses its prepare button, so the picture holds
// a prepared day. The second opens the dialogs one after another without preparing anything. Both
// hand their windows to one helper that shows, waits and grabs. Rows go in before the window that
// uses them is built.
class PrepareDeliveriesScreenshot : public testing::TDeliveriesTest {
 protected:
  // The assertion leaves this helper alone, so after a failed exposure the calling test goes on to
  // its next window. The 50 ms wait runs the event loop, giving pending paint events time to land
  // before the grab.
  void Shoot(QWidget& Window, const char* File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File);
  }
};

TEST_F(PrepareDeliveriesScreenshot, ThePreparedDay) {
  Run("delete from Clients");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
  Run("insert into Households (Household_ID, Household_Name) values (3, 'Moreau household')");
  const struct {
    const char* First;
    const char* Last;
    const char* Route;
    int Stop;
    int Diets;
    const char* Address;
  } People[] = {{"Ann", "Moreau", "R1", 1, 1, "12 Elm Street"},
                {"Bo", "Lindqvist", "R1", 2, 0, "4 Mill Lane"},
                {"Cy", "Okafor", "R2", 1, 3, "77 Harbour Road"},
                {"Dee", "Santos", "R2", 2, 2, "3 Quarry Way"},
                {"Eli", "Novak", "R2", 3, 0, "19 Orchard Close"}};
  int Person = 20;
  // Person is raised before each insert, so the ids run from 21 to 25: Ann becomes person 21 with
  // client id C-21, and she alone gets household 3. The texts are spliced into the SQL, so a name
  // with an apostrophe would end its literal early.
  for (const auto& P : People) {
    ++Person;
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, STATUS, "
        "START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, ADDRESS1, CITY, STATE, ZIP, "
        "DIET_RESTR, "
        "HOUSEHOLD_ID) values (" +
        std::to_string(Person) + ", 'C-" + std::to_string(Person) + "', '" + P.First + "', '" +
        P.Last + "', 1, 'O', 'A', " + Date(testing::FixtureToday - 30) + ", true, '" + P.Route +
        "', " + std::to_string(P.Stop) + ", 'A', '" + P.Address +
        "', 'Brondevalle', 'OH', '44101', " + std::to_string(P.Diets) + ", " +
        (Person == 21 ? "3" : "null") + ")");
  }
  Run("update Config set ADVANCE_PREP_DAYS = 0");
  TFormPrepareDeliveries Form(Module());
  Form.show();
  // The click is sent to a button of a window that is already on screen; Shoot then shows the
  // window again, which changes nothing for a visible one.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  Shoot(Form, "prepare_deliveries.png");
}

TEST_F(PrepareDeliveriesScreenshot, TheDialogs) {
  // Inserted before the route dialog is constructed, so the row exists whenever that dialog reads
  // the table.
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
  TFormResetRoutes Routes(Module());
  Shoot(Routes, "reset_routes.png");
  TFormIncrementStops Stops;
  Shoot(Stops, "increment_stops.png");
  TFormGridExportOptions Export;
  Shoot(Export, "grid_export_options.png");
  TFormPrepareDateRange Range(Module());
  Shoot(Range, "prepare_date_range.png");
  TFormEditDeliveryReportMessages Messages(Module());
  Shoot(Messages, "delivery_report_messages.png");
  TFormQuickEditClient Quick(Module());
  Shoot(Quick, "quick_edit_client.png");
  TFormConfirmDeliveryItems Confirm(Module(), "MON", testing::FixtureToday);
  Shoot(Confirm, "confirm_delivery_items.png");
}

}  // namespace
}  // namespace bv
