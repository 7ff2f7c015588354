// The crediting window on a real (virtual) X display with a prepared list of requests. The
// picture stays in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <set>

#include "deliveries/ui/form_credit_walk_ins.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class CreditWalkInsScreenshot : public testing::TDeliveriesTest {};

TEST_F(CreditWalkInsScreenshot, ThePreparedList) {
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low salt', 'LS')");
  Run("update Clients set DIET_RESTR = 1, ADDRESS1 = '12 Elm Street', CITY = 'Brondevalle' "
      "where PERSON_ID = 7");
  Run("update Clients set ADDRESS1 = '4 Mill Lane', CITY = 'Ostvale' where PERSON_ID = 8");
  Request(7, testing::FixtureToday - 2, "E", "W", "");
  Request(7, testing::FixtureToday, "E", "D", "C");
  Request(8, testing::FixtureToday, "S", "D", "");
  TFormCreditWalkIns Form(Module());
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  QTest::qWait(50);
  const QImage Image = Form.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "credit_walk_ins.png");
}

}  // namespace
}  // namespace bv
