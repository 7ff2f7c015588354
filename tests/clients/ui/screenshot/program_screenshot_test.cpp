// The program on a real (virtual) X display: it starts on a new data directory, shows its splash
// steps, signs the administrator in and reaches the main window on a client. The picture of the
// main window stays in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <set>

#include "app/data_module1.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "engine/access/query.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class ProgramScreenshot : public testing::TProgramTest {};

TEST_F(ProgramScreenshot, StartsOnANewDataDirectoryAndReachesTheMainWindow) {
  {
    // One client to show, written before the program opens the directory.
    TDataModule1& Seed = OpenDataModule();
    cairn::TCairnQuery& Query = Seed.Query("QueryGeneric");
    Query.SetSQLText(
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, "
        "ZIP, PHONE, STATUS, DOB) values (1, 'C1001', 'Maeve', 'O''Brien', '12 Oak Lane', "
        "'Mill Town', 'NY', '10001', '555-0101', 'A', cast('1950-06-01' as date))");
    Query.ExecSQL();
    Query.SetSQLText(
        "update Config set POSTAL_FORMAT = 'USA', MAPPING = 'M', VISIBLE_COMPONENTS = :Tree");
    Query.ParamByName("Tree").SetAsString("2|0|0|Date of Birth\r\n2|0|0|Social Security Number");
    Query.ExecSQL();
    CloseDataModule();
  }
  TProgram Program(AdministratorOptions(Prompt));
  Program.Start();

  EXPECT_EQ(Program.SplashSteps(),
            (std::vector<std::string>{"Creating Data Module 1", "Creating Form Clients",
                                      "Creating Form Message", "Creating Data Module 2",
                                      "Creating Data Module 3", "Creating Form ReportHolder",
                                      "Creating Form ReportChoice", "Launching program"}));
  ASSERT_NE(Program.FormClients(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Program.FormClients()));
  EXPECT_TRUE(Program.DataModule1().lGoOn);
  EXPECT_TRUE(Program.DataModule1().CairnDatabase1.Connected());
  EXPECT_FALSE(Program.FormClients()->EndedProgram());
  EXPECT_EQ(Program.FormSplash(), nullptr) << "the splash is closed once the window is up";
  EXPECT_EQ(Program.DataModule1().cUserFullName, "Ada Admin");
  EXPECT_EQ(Program.FormClients()->findChild<QLineEdit*>("DBEditLastName")->text(), "O'Brien");
  EXPECT_EQ(Program.FormClients()->findChild<QLabel*>("LabelAge")->text(), "(76)");
  Program.FormClients()->resize(1100, 680);
  QTest::qWait(50);

  const QImage Image = Program.FormClients()->grab().toImage();
  testing::ExpectScreenshotSaved(Image, "brondevalle_main_window.png");
}

}  // namespace
}  // namespace bv
