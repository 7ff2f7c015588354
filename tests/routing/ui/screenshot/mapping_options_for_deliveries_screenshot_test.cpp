// The daily run's mapping options over a prepared day on a real (virtual) X display. The picture
// stays in the build tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include "engine/access/query.h"
#include "routing/ui/form_mapping_options_for_deliveries.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Saves one picture of the mapping options, opened on a small hand-made table in place of a real
// preparation. Three routes and one distribution center are enough to fill the window, and two of
// its menu commands run before it is shown, so the picture has their result.
class MappingOptionsForDeliveriesScreenshot : public testing::TSqlAppTest {};

TEST_F(MappingOptionsForDeliveriesScreenshot, TheRoutesOfThePreparedDay) {
  Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
      "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values "
      "(1, 'DC1', 'North Kitchen', '9 Depot Rd', 'Keizer', 'OR', '97303', True)");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R1', 'North', 1)");
  // R2 is the one route without a distribution center, beside R1 and R3 that share center 1.
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R2', 'South', NULL)");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R3', 'East', 1)");
  // The window is given this table by name, so the table must exist and be filled before the
  // window is created.
  const std::string Table = "\\Memory\\MemTableDeliveriesShot";
  Run("create table \"" + Table + "\" (Record_ID INTEGER, Route_ID VARCHAR(5), Stop FLOAT)");
  for (const char* Row : {"1, 'R1', 1", "2, 'R2', 1", "3, 'R3', 2"})
    Run("insert into \"" + Table + "\" values (" + Row + ")");
  TFormMappingOptionsForDeliveries Form(Module(), Table);
  // Commands are found by their visible text, so a changed caption would be skipped here without
  // an error and only the picture would differ.
  for (QAction* A : Form.PopupMenu()->actions())
    if (A->text() == "Select all routes for routing" ||
        A->text() == "Assign the starting location to all routes")
      A->trigger();
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "mapping_options_for_deliveries.png");
}

}  // namespace
}  // namespace bv
