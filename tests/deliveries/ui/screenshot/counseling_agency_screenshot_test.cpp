// The counseling and agency report options, the client diseases options and the report designer
// on a real (virtual) X display. The pictures stay in the build tree; run with QT_SCALE_FACTOR=1.5
// for the larger scale.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include "app/report_port.h"
#include "deliveries/data_module2.h"
#include "deliveries/ui/form_agency_report_choice.h"
#include "deliveries/ui/form_counseling_report_choice.h"
#include "deliveries/ui/form_date_range3.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class CounselingAgencyScreenshot : public testing::TDeliveriesTest {
 protected:
  void Shoot(QDialog& Dialog, const QString& Name) {
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    QTest::qWait(50);
    const QString Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150" : "";
    testing::ExpectScreenshotSaved(Dialog.grab().toImage(), Name + Scale + ".png");
    Dialog.reject();
  }
};

TEST_F(CounselingAgencyScreenshot, TheThreeDialogs) {
  Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (4, 'Counseling', "
      "'C')");
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (70, 'Intake Talk', 4)");
  Run("insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD) values (1, 'North Centre', "
      "'NC')");
  TDataModule2 Reports(Module());
  TReportPort Port;
  TFormCounselingReportChoice Counseling(Module(), Reports, Port);
  Shoot(Counseling, "counseling_report_choice");
  TFormAgencyReportChoice Agency(Module(), Reports, Port);
  Agency.RzComboBoxReportName()->setCurrentIndex(2);
  Shoot(Agency, "agency_report_choice");
  TFormDateRange3 Diseases(Module());
  Shoot(Diseases, "client_diseases_options");
  Run("insert into rbFolder (Name, ParentId) values ('Kitchen', 0)");
  Run("insert into rbItem (FolderId, Name, ItemType, Template) values (1, 'Soup count', 1, "
      "cast('{\"brondevalleReport\": 1, \"title\": {\"height\": 8, \"components\": "
      "[{\"type\": \"text\", \"text\": \"Soups\", \"width\": 60, \"height\": 6}]}}' as "
      "blob))");
  TmyEndUserSolution Designer(Module(), Port);
  Shoot(Designer, "report_designer");
  // Shown again on its data page, a table chosen.
  Designer.Pages()->setCurrentIndex(2);
  Designer.show();
  Designer.TableList()->setCurrentRow(0);
  Shoot(Designer, "report_designer_data");
}

}  // namespace
}  // namespace bv
