// The stop-ordering window with a retrieved route and the directions cleaner on a real (virtual)
// X display. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>

#include "app/ui/multi_select_grid.h"
#include "engine/access/table.h"
#include "routing/ui/form_directions_cleaner2.h"
#include "routing/ui/form_mapping_options_for_order_routes.h"
#include "routing/ui/form_order_routes.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class OrderRoutesScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North side')");
    const char* const Clients[] = {
        "1, 'C1001', 'Ada', 'Zeta', 20, '12 Elm St', 'Maple Ave', 'Salem', 'O', 'A'",
        "2, 'C1002', 'Bob', 'Young', 10, '40 Oak Rd', '', 'Salem', 'E', 'O'",
        "3, 'C1003', 'Cy', 'Able', 30, '7 Pine Ct', 'Birch St', 'Keizer', 'S', 'E'"};
    for (const char* Client : Clients)
      Run(std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, "
                      "DEF_STOP, ADDRESS1, CROSS_STREET, CITY, DELIVERY_TYPE, ONGOING_FREQUENCY, "
                      "STATUS, DEF_RTE, DIRECTIONS) values (") +
          Client + ", 'A', 'R1', 'Side door, ring twice')");
  }
};

TEST_F(OrderRoutesScreenshot, TheStopOrderingWindowWithARoute) {
  TFormOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  ASSERT_EQ(Form.wwDBGridRoute()->Model()->rowCount(), 3);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "order_routes.png");
}

TEST_F(OrderRoutesScreenshot, TheMappingOptions) {
  TFormMappingOptionsForOrderRoutes Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "mapping_options_for_order_routes.png");
}

TEST_F(OrderRoutesScreenshot, TheDirectionsCleaner) {
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  if (!Clients.Active()) Module().OpenTable(Clients, false);
  TFormDirectionsCleaner2 Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "directions_cleaner.png");
}

}  // namespace
}  // namespace bv
