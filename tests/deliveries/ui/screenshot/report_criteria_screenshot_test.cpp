// The report criteria dialogs and the date-range dialog on a real (virtual) X display, filled
// as staff would see them. The pictures stay in the build tree; run with QT_SCALE_FACTOR=1.5
// for the larger scale.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <cstdlib>

#include "deliveries/ui/form_date_range.h"
#include "deliveries/ui/form_delivery_diet_criteria.h"
#include "deliveries/ui/form_diet_report_criteria.h"
#include "deliveries/ui/form_item_limitation.h"
#include "deliveries/ui/form_label_limit2.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Opens the report criteria dialogs over a database with five diets, makes some choices in them
// and saves a picture of each. The setup inserts the diets before a dialog is built, and the test
// makes its choices before handing the dialog to the shared save helper.
class ReportCriteriaScreenshot : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    int Id = 1;
    // Each entry carries the description and the code with the quotes between them, and the
    // statement adds the outer pair: the first gives values (1, 'Low Salt', 'LS'). The base setup
    // runs first because Run needs its database.
    for (const char* Diet :
         {"Low Salt', 'LS", "Renal', 'RN", "Diabetic', 'DB", "Kosher', 'KO", "Soft Foods', 'SF"})
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id++) +
          ", '" + Diet + "')");
  }
  static void Save(QWidget& Window, const std::string& Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(30);
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    // An unset variable or exactly "1" gives the plain name; another value, such as 1.5, adds
    // _150.
    const std::string Suffix = Scale && std::string(Scale) != "1" ? "_150" : "";
    testing::ExpectScreenshotSaved(Window.grab().toImage(),
                                   QString::fromStdString(Name + Suffix + ".png"));
  }
};

TEST_F(ReportCriteriaScreenshot, EveryDialog) {
  TFormLabelLimit2 Labels(Module());
  Labels.show();
  Labels.findChild<QComboBox*>("ComboBoxLabelLimit1")->setCurrentIndex(3);
  // Both controls are looked up by object name, and findChild returns null for a name that is not
  // there, so renaming one in the form breaks this test.
  Labels.findChild<QListWidget*>("CheckListBoxDietRestrictions1")
      ->item(2)
      ->setCheckState(Qt::Checked);
  Save(Labels, "label_limit");
  TFormItemLimitation Items(Module());
  Save(Items, "item_limitation");
  TFormDietReportCriteria Diets(Module());
  Diets.ClickCheck(0);
  Diets.ClickCheck(1);
  Save(Diets, "diet_report_criteria");
  TFormDeliveryDietCriteria Delivery(Module());
  Delivery.ClickCheck(3);
  Save(Delivery, "delivery_diet_criteria");
  TFormDateRange Range(Module());
  Save(Range, "date_range");
}

}  // namespace
}  // namespace bv
