// The activation wizard on a real (virtual) X display, on its route page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QTest>
#include <set>

#include "app/data_module1.h"
#include "clients/ui/form_activation_wizard.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class WizardScreenshot : public testing::TSqlAppTest {};

TEST_F(WizardScreenshot, TheRoutePage) {
  SignIn("A");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R12', 'North Loop')");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R14', 'Harbour')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, DEF_RTE, DEF_STOP) values "
      "(9, '9.0', 'Abel', 'N', 'R14', 12)");
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormActivationWizard Wizard(Module(), true);
  Wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Wizard));
  Wizard.SetPageIndex(5);
  EXPECT_EQ(Wizard.findChild<QComboBox*>("wwDBLookupComboRoute")->currentText(), "R14");
  QTest::qWait(50);
  const QImage Image = Wizard.grab().toImage();
  ASSERT_FALSE(Image.isNull());
  std::set<QRgb> Colours;
  for (int Y = 0; Y < Image.height(); Y += 4)
    for (int X = 0; X < Image.width(); X += 4) Colours.insert(Image.pixel(X, Y));
  EXPECT_GT(Colours.size(), 2u) << "the window is not blank";
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/activation_wizard_route_page.png"));
}

}  // namespace
}  // namespace bv
