// The staff's way to the day's deliveries in the running program, on a real (virtual) X display:
// the program starts, the administrator signs in, "Prepare Daily Deliveries" of the main menu
// opens the preparation window on tomorrow, and "Prepare!" lists the clients due. The picture
// stays in the build tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/multi_select_grid.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "engine/access/query.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class DailyRunScreenshot : public testing::TAppTest {};

TEST_F(DailyRunScreenshot, TheMainMenuOpensThePreparationOfTomorrow) {
  {
    TDataModule1& Seed = OpenDataModule();
    cairn::TCairnQuery& Query = Seed.Query("QueryGeneric");
    for (const char* SQL : {"update Config set ADVANCE_PREP_DAYS = 1, POSTAL_FORMAT = 'USA'",
                            "insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values "
                            "(1, 'Home Meals', 'D')",
                            "insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')",
                            "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, "
                            "ADDRESS1, CITY, STATE, ZIP, STATUS, "
                            "DELIVERY_TYPE, SVCS_USED, START_DTE, TUESDAY, DEF_RTE, DEF_STOP, "
                            "ONGOING_FREQUENCY) values (1, 'C1001', "
                            "'Maeve', 'O''Brien', '12 Oak Lane', 'Mill Town', 'NY', '10001', 'A', "
                            "'O', 1, cast('2026-01-05' as date), "
                            "true, 'R1', 4, 'A')"}) {
      Query.SetSQLText(SQL);
      Query.ExecSQL();
    }
    CloseDataModule();
  }
  TProgramOptions Options;
  Options.SignIn = [](TDataModule1& Module, QWidget*) {
    return SignInUser(Module, testing::TemplateAdministrator.UserID,
                      testing::TemplateAdministrator.Password)
               .Outcome == soAccepted;
  };
  Options.WorkstationSettingsFile = Settings->FileName();
  Options.AppData = AppData;
  Options.TempDirectory = TempDirectory;
  Options.Prompt = &Prompt;
  {
    TProgram Program(Options);
    Program.Start();
    ASSERT_NE(Program.FormClients(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Program.FormClients()));
    Program.FormClients()->MenuItem("DailyDeliveries1")->trigger();
    TFormPrepareDeliveries* Form = TFormPrepareDeliveries::Global();
    ASSERT_NE(Form, nullptr) << "registered at start-up";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    EXPECT_EQ(Form->PrepareDate(), cairn::Today() + 1) << "tomorrow, a Tuesday";
    QTest::mouseClick(Form->findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress notice is gone again";
    ASSERT_EQ(Form->Grid()->Model()->rowCount(), 1);
    EXPECT_EQ(Form->Grid()->Model()->Cell(0, "Full_Name"), "Maeve O'Brien");
    Form->resize(1100, 520);
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Form->grab().toImage(), "brondevalle_daily_preparation.png");
  }
}

}  // namespace
}  // namespace bv
