// The staff's way to the day's deliveries in the running program, on a real (virtual) X display:
// the program starts, the administrator signs in, "Prepare Daily Deliveries" of the main menu
// opens the preparation window on tomorrow, "Prepare!" lists the clients due and "Save Data"
// saves them, with the special meals the main window asks. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/multi_select_grid.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "deliveries/save_deliveries_rules.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Drives a whole daily run through the user interface: seed the data, start the program, open the
// preparation window from the menu, prepare, save, and read the saved delivery back. The seeding
// uses a data module of its own that is closed before the program starts. Questions raised on the
// way are answered by hooks set beforehand: the prompt expects the warning, and OnDialogShown
// fills in the special meals dialog.
class DailyRunScreenshot : public testing::TProgramTest {};

TEST_F(DailyRunScreenshot, TheMainMenuOpensThePreparationOfTomorrow) {
  {
    TDataModule1& Seed = OpenDataModule();
    cairn::TCairnQuery& Query = Seed.Query("QueryGeneric");
    // The statements run in order: the client has to exist before the last one sets her diet. She
    // is due on Tuesdays only, so she is listed just when the prepared day is a Tuesday.
    for (const char* SQL : {"update Config set ADVANCE_PREP_DAYS = 1, POSTAL_FORMAT = 'USA'",
                            "insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values "
                            "(1, 'Home Meals', 'D')",
                            "insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')",
                            "insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low "
                            "salt', 'LS')",
                            "update Config set DELIV_REPORT_SHOW_SPEC_LABELS = true",
                            "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, "
                            "ADDRESS1, CITY, STATE, ZIP, STATUS, "
                            "DELIVERY_TYPE, SVCS_USED, START_DTE, TUESDAY, DEF_RTE, DEF_STOP, "
                            "ONGOING_FREQUENCY) values (1, 'C1001', "
                            "'Maeve', 'O''Brien', '12 Oak Lane', 'Mill Town', 'NY', '10001', 'A', "
                            "'O', 1, cast('2026-01-05' as date), "
                            "true, 'R1', 4, 'A')",
                            "update Clients set DIET_RESTR = 1"}) {
      Query.SetSQLText(SQL);
      Query.ExecSQL();
    }
    // The seeding module is closed here so that the program below opens the data directory on its
    // own.
    CloseDataModule();
  }
  TProgramOptions Options = AdministratorOptions(Prompt);
  {
    // The inner block ends the program before Options, declared outside it, goes away.
    TProgram Program(Options);
    Program.Start();
    ASSERT_NE(Program.FormClients(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Program.FormClients()));
    Program.FormClients()->MenuItem("DailyDeliveries1")->trigger();
    TFormPrepareDeliveries* Form = TFormPrepareDeliveries::Global();
    ASSERT_NE(Form, nullptr) << "registered at start-up";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    // One day ahead follows from ADVANCE_PREP_DAYS = 1 in the seeded configuration.
    EXPECT_EQ(Form->PrepareDate(), cairn::Today() + 1) << "tomorrow, a Tuesday";
    QTest::mouseClick(Form->findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the progress notice is gone again";
    // This has to hold before Cell(0, ...) is read, so a wrong count ends the test here.
    ASSERT_EQ(Form->Grid()->Model()->rowCount(), 1);
    EXPECT_EQ(Form->Grid()->Model()->Cell(0, "Full_Name"), "Maeve O'Brien");
    Form->resize(1100, 520);
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Form->grab().toImage(), "brondevalle_daily_preparation.png");

    // "Save Data": the main window asks the special meals of the day, the day is saved.
    std::vector<QString> Asked;
    // The hook must be in place before the action is triggered, because the dialog is answered
    // while trigger() is still running.
    Program.FormClients()->OnDialogShown = [&Asked](QDialog& Dialog) {
      Asked.push_back(Dialog.windowTitle());
      auto* Mark = Dialog.findChild<QComboBox*>("ComboBoxLabelLimit1");
      // Inside the lambda a failed ASSERT_NE leaves only the lambda; the test itself goes on after
      // trigger() returns.
      ASSERT_NE(Mark, nullptr);
      // findText gives -1 when the entry is missing, which would leave the box without a
      // selection.
      Mark->setCurrentIndex(Mark->findText("Any diet restriction"));
      QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    };
    Prompt.Expect(pkWarning, NoMapsKeyText);
    Form->Action("ActionSaveData")->trigger();
    // The hook refers to Asked, which is declared after Program and so destroyed before it;
    // clearing the hook keeps the window from calling into a dead vector.
    Program.FormClients()->OnDialogShown = {};
    EXPECT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Form->findChild<QLabel*>("RzStatusPaneTransaction")->text(), "OK");
    EXPECT_FALSE(Form->Action("ActionSaveData")->isEnabled());
    cairn::TCairnQuery& Saved = Program.DataModule1().Query("QueryGeneric");
    // The query is fetched by name and shared with the rest of the module, so it is closed before
    // it gets a new text.
    Saved.Close();
    Saved.SetSQLText("select Client_ID, Label_Created from Deliveries");
    Saved.Open();
    // Both field checks below need a current row, so the count is asserted first.
    ASSERT_EQ(Saved.RecordCount(), 1);
    EXPECT_EQ(Saved.Fields()[0]->AsString(), "C1001");
    EXPECT_TRUE(Saved.Fields()[1]->AsBoolean()) << "her diet gives her the first special meal";
    Saved.Close();
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Form->grab().toImage(),
                                   "brondevalle_daily_preparation_saved.png");
  }
}

}  // namespace
}  // namespace bv
