// The activation wizard on a real (virtual) X display, on its route page, the intake dialog
// after a search, and the funding and health panels.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <set>

#include "app/data_module1.h"
#include "clients/ui/form_activation_wizard.h"
#include "clients/ui/form_add_new.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "schedules/ui/form_alt_routes.h"
#include "app/report_port.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Adds nothing to its base; it gives the three tests below a common fixture name.
class WizardScreenshot : public testing::TSqlAppTest {};

TEST_F(WizardScreenshot, TheRoutePage) {
  SignIn("A");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R12', 'North Loop')");
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R14', 'Harbour')");
  // The default route is the second of the two stored, so the combo box showing R14 cannot be a
  // mere fallback to the first entry.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, DEF_RTE, DEF_STOP) values "
      "(9, '9.0', 'Abel', 'N', 'R14', 12)");
  // Opened after the inserts and before the wizard is built, because both the wizard and the
  // weekday routes window work from this table.
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormActivationWizard Wizard(Module(), true);
  Wizard.show();
  // A grab is worth keeping only once the window is really on the display. The short wait before
  // each grab lets pending paint events run.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Wizard));
  Wizard.SetPageIndex(5);
  EXPECT_EQ(Wizard.findChild<QComboBox*>("wwDBLookupComboRoute")->currentText(), "R14");
  QTest::qWait(50);
  const QImage Image = Wizard.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "activation_wizard_route_page.png");
  // Leaves the wizard before the second window opens on the same client table.
  Wizard.ButtonExitClick();
  // The weekday routes then: each weekday without a route of its own takes the default one.
  TFormAltRoutes Routes(Module(), Module().Table("TableClients"));
  Routes.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Routes));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Routes.grab().toImage(), "alternate_routes_default.png");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(WizardScreenshot, TheIntakeDialogAfterASearch) {
  SignIn("A");
  // The doubled quote is SQL's way of writing O'Brien.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, PHONE, "
      "STATUS) values (3, '57.0', 'Maeve', 'O''Brien', '12 Oak Lane', 'Mill Town', "
      "'555-010-1234', 'A')");
  // This client has an empty client number and no address, phone or status, so the picture also
  // shows how a sparse row looks in the grid.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (4, '', 'Mary', "
      "'Obrecht')");
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormAddNew Dialog(Module());
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  // Both last names begin with a capital O, so a lower-case "o" must list two rows whatever the
  // case.
  Dialog.findChild<QLineEdit*>("EditLast")->setText("o");
  Dialog.ButtonSearchClick();
  ASSERT_EQ(Dialog.findChild<QTableWidget*>("wwDBGrid1")->rowCount(), 2);
  QTest::qWait(50);
  const QImage Image = Dialog.grab().toImage();
  ASSERT_FALSE(Image.isNull());
  // The picture goes to the folder named in the environment, or to the current directory when the
  // variable is unset. mkpath also succeeds when the folder already exists.
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/intake_dialog.png"));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(WizardScreenshot, TheFundingAndHealthPanels) {
  SignIn("A");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (9, '9.0', 'Abel', "
      "'A')");
  // Service 0 is not among the inserts here; the row carries a fund code and two delivery days for
  // the funding panel to show.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, REIMBURSEMENT_METHOD, MONDAY, "
      "WEDNESDAY) values (9, 0, 'OAA', 'I', True, True)");
  // Refers to disease 10, which the next insert stores. Both are in place before the queries below
  // are opened.
  Run("insert into Client_Diseases (Record_ID, Person_ID, Disease_ID, Sort_Order, Comments) "
      "values (1, 9, 10, 1, 'Uses a walker')");
  Run("insert into Diseases (DISEASE_ID, DISEASE) values (10, 'Diabetes')");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  // Both queries select by person, so the parameter is set before each is opened. The panels are
  // refreshed only after that.
  for (const char* Name : {"QueryFundUses", "QueryClientDiseases"}) {
    cairn::TCairnQuery& Query = Module().Query(Name);
    Query.ParamByName("Person_ID").SetAsInteger(9);
    Module().OpenQuery(Query);
  }
  // Declared before the health panel that is given it, so it is destroyed after that panel.
  TReportPort Port;
  TFrameFunding Funding(Module());
  TFrameHealth Health(Module(), Port);
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  // Holds pointers to the two panels above, so one loop can show, grab and save both.
  const std::pair<QWidget*, const char*> Panels[] = {{&Funding, "/funding_panel.png"},
                                                     {&Health, "/health_panel.png"}};
  Funding.Refresh();
  Health.Refresh();
  for (const auto& [Panel, File] : Panels) {
    // The panels are shown as windows of their own here, and a fixed size keeps their pictures
    // comparable from run to run.
    Panel->resize(760, 420);
    Panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel));
    QTest::qWait(50);
    const QImage Image = Panel->grab().toImage();
    ASSERT_FALSE(Image.isNull());
    EXPECT_TRUE(Image.save(Target + File));
  }
}

}  // namespace
}  // namespace bv
