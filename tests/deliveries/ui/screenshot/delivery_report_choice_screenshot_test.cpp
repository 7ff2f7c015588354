// The delivery report options on a real (virtual) X display, on both date pages, with the
// services and routes of a small agency. The pictures stay in the build tree; run with
// QT_SCALE_FACTOR=1.5 for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QTest>

#include "app/report_port.h"
#include "deliveries/data_module2.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class DeliveryReportChoiceScreenshot : public testing::TDeliveriesTest {};

TEST_F(DeliveryReportChoiceScreenshot, BothDatePages) {
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
  TDataModule2 Reports(Module());
  TReportPort Port;
  TFormDeliveryReportChoice Form(Module(), Reports, Port);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::qWait(50);
  const QString Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150" : "";
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "delivery_report_choice" + Scale + ".png");
  Form.RzPageControlDateRangeType()->setCurrentIndex(1);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(),
                                 "delivery_report_choice_dates" + Scale + ".png");
  Form.reject();
}

}  // namespace
}  // namespace bv
