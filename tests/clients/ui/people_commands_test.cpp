// The main window's commands over relationships, households, suspensions, status changes and
// histories open their windows for the current client.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/household_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/status_change_rules.h"
#include "clients/suspension_rules.h"
#include "clients/ui/form_add_suspension.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

// Drives the client window through its buttons and menu actions and checks which dialogs open,
// what the user is told and what is stored. SetUp opens the window with the rights letter A and
// one client row. A test that expects dialogs first installs OnDialogShown, which answers them in
// place of a user. Expected prompts and their answers are queued on Prompt before the command that
// raises them, and Failures() then has to come back empty.
class PeopleCommands : public testing::TMainWindowTest {
 protected:
  void SetUp() override { OpenWindow("A", {testing::MaeveObiRow}); }
};

TEST_F(PeopleCommands, AddSuspensionOpensTheDialogAndStoresTheRow) {
  auto* Button = Form->findChild<QPushButton*>("ButtonAddSuspension");
  ASSERT_NE(Button, nullptr);
  int Opened = 0;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    // inherits() compares the meta-object's class name, so the namespace belongs in the string.
    // Another dialog would be neither counted nor closed here.
    if (!Dialog.inherits("bv::TFormAddSuspension")) return;
    ++Opened;
    Dialog.accept();
  };
  Button->click();
  EXPECT_EQ(Opened, 1);
  const cairn::TDateTime Today = cairn::Today();
  Module().Query("QueryGeneric").SetSQLText("select Stop_Dt, Resume_Dt from Suspends");
  cairn::TCairnQuery& Rows = Module().Query("QueryGeneric");
  Rows.Open();
  ASSERT_FALSE(Rows.IsEmpty());
  // The dialog was accepted untouched, so these are its own defaults: opened on the 5th, it stores
  // a stop on the 6th and a resume on the 7th.
  EXPECT_EQ(Rows.FieldByName("Stop_Dt")->AsDateTime(), Today + 1);
  EXPECT_EQ(Rows.FieldByName("Resume_Dt")->AsDateTime(), Today + 2);
  Rows.Close();
  // The grid has to show the new row without the test refreshing it.
  EXPECT_EQ(Form->findChild<QTableView*>("wwDBGridSuspends")->model()->rowCount(), 1);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(PeopleCommands, TheMenusOpenTheStatusWindows) {
  std::vector<std::string> Opened;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    Opened.push_back(Dialog.windowTitle().toStdString());
    Dialog.reject();
  };
  for (const char* Name :
       {"StopClients1", "InactivateStopped", "RecentStopsandSuspensions1", "SystemHistory1",
        "ViewStatusHistory1"}) {
    QAction* Action = Form->findChild<QAction*>(Name);
    ASSERT_NE(Action, nullptr) << Name;
    Action->trigger();
  }
  // Comparing the whole list checks order and number too, so a window opened twice fails as surely
  // as a missing one.
  EXPECT_EQ(Opened,
            (std::vector<std::string>{"Update Stop Status Utility", "Inactivate Clients Utility",
                                      "Recent Stops and Suspensions", "System History",
                                      "Client Status History"}));
}

TEST_F(PeopleCommands, HouseholdMembersOfAClientWithoutOneShowsTheHouseholds) {
  std::vector<std::string> Opened;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    Opened.push_back(Dialog.windowTitle().toStdString());
    Dialog.reject();
  };
  // The first command informs the user and still opens the households window; the second only
  // informs. That is why two prompts are queued but one title is expected.
  Prompt.Expect(pkInformation, NotYetMemberText);
  Form->findChild<QAction*>("ActionEditHouseholdMembers")->trigger();
  Prompt.Expect(pkInformation, NotInHouseholdText);
  Form->findChild<QAction*>("ActionJumpToHeadofHousehold")->trigger();
  EXPECT_EQ(Opened, std::vector<std::string>{"Households Maintenance"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(PeopleCommands, EditStatusAsksFirst) {
  auto* Status = Form->findChild<QComboBox*>("wwDBComboStatus");
  // Starting from a disabled combo box makes the later enabled state attributable to the Yes
  // answer alone.
  Status->setEnabled(false);
  Prompt.Expect(pkWarning, EditStatusText, paNo);
  Form->findChild<QAction*>("ActionEditStatus")->trigger();
  EXPECT_FALSE(Status->isEnabled());
  Prompt.Expect(pkWarning, EditStatusText, paYes);
  Form->findChild<QAction*>("ActionEditStatus")->trigger();
  EXPECT_TRUE(Status->isEnabled());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
