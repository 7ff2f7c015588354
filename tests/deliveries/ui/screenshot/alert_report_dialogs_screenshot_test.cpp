// The alert and case-management report options on a real (virtual) X display, with a few staff
// members and kinds of contact. The pictures stay in the build tree; run with QT_SCALE_FACTOR=1.5
// for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "app/report_port.h"
#include "deliveries/data_module3.h"
#include "deliveries/ui/form_alerts_report_choice.h"
#include "deliveries/ui/form_case_management_report_choice.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class AlertReportDialogsScreenshot : public testing::TDeliveriesTest {};

TEST_F(AlertReportDialogsScreenshot, BothDialogs) {
  Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Case_Manager) values (21, 'ada', "
      "'Ada Admin', true, true)");
  for (const char* Row : {"'P', 'Phone call'", "'H', 'Home visit'"})
    Run("insert into Case_Management_Choices (Contact_CD, Contact_Desc, Usage) values (" +
        std::string(Row) + ", 'E')");
  TDataModule3 Data(Module());
  TReportPort Port;
  const QString Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150" : "";
  TFormAlertsRepChoice Alerts(Module(), Data, Port);
  Alerts.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Alerts));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Alerts.grab().toImage(), "alerts_report_choice" + Scale + ".png");
  Alerts.reject();
  TFormCaseManagementReportChoice Cases(Module(), Data, Port);
  Cases.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Cases));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Cases.grab().toImage(),
                                 "case_management_report_choice" + Scale + ".png");
  Cases.reject();
}

}  // namespace
}  // namespace bv
