// The main window's recorded-delivery commands open their windows for the current client.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QPushButton>

#include "app/data_module1.h"
#include "app/password_hash.h"
#include "app/ui/web_view.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

// The fixture opens the main window over one seeded client, Maeve Obi, so the commands under test
// have a current client to work on.
class MainWindowDeliveryCommands : public testing::TMainWindowTest {
 protected:
  void SetUp() override {
    OpenWindow("W", {"insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
                     "SVCS_USED) values (1, 'C1', 'Maeve', 'Obi', 'A', 1)"});
  }
};

// Finds each action by its object name, triggers it, and compares the class of the dialog shown
// with the one the table names.
TEST_F(MainWindowDeliveryCommands, EachCommandOpensItsWindow) {
  struct Case {
    const char* Action;
    const char* Window;
  } Cases[] = {
      {"ViewRecentDeliveries1", "bv::TFormClientDeliveries"},
      {"ActionCompDelivery", "bv::TFormCompADelivery"},
      {"CreditWalkIns1", "bv::TFormCreditWalkIns"},
      {"BatchRecordMissedDeliveries1", "bv::TFormBatchAddMissedDeliveries"},
      {"BatchRecordWalkInVisits1", "bv::TFormBatchAddWalkIns"},
      {"SummarizeMissedDeliveries1", "bv::TFormSummarizeMissedDeliveries"},
      {"AddApplication2", "bv::TFormReassignFunding"},
      {"Shiftdeliveriesfromonedatetoanother1", "bv::TFormAssignDeliveriesToNewDate"},
  };
  for (const Case& C : Cases) {
    QAction* Action = Form->findChild<QAction*>(C.Action);
    ASSERT_NE(Action, nullptr) << C.Action;
    // Opened starts empty on each pass, so a command that shows nothing fails its comparison and
    // cannot pass on the name left by the case before.
    std::string Opened;
    // The hook holds a reference to this pass's Opened, so it has to be set again for each case
    // before the trigger.
    Form->OnDialogShown = [&](QDialog& Dialog) {
      // className() includes the namespace, which is why the expected names begin with bv::.
      Opened = Dialog.metaObject()->className();
      Dialog.reject();
    };
    Action->trigger();
    EXPECT_EQ(Opened, C.Window) << C.Action;
  }
}

// Does the same for push buttons. Since click() does nothing on a disabled button, a case also
// fails if its button is disabled for this client.
TEST_F(MainWindowDeliveryCommands, MissedDeliveryButtonsOpenTheirDialogs) {
  struct Case {
    const char* Button;
    const char* Window;
  } Cases[] = {{"ButtonMissedMeal", "bv::TFormMissedDelivery"},
               {"ButtonExcuseMissedMeal", "bv::TFormExcuseMissedMeals"},
               {"ButtonDeleteMissedMeal", "bv::TFormDeleteMissedMeals"}};
  for (const Case& C : Cases) {
    auto* Button = Form->findChild<QPushButton*>(C.Button);
    ASSERT_NE(Button, nullptr) << C.Button;
    std::string Opened;
    Form->OnDialogShown = [&](QDialog& Dialog) {
      Opened = Dialog.metaObject()->className();
      Dialog.reject();
    };
    Button->click();
    EXPECT_EQ(Opened, C.Window) << C.Button;
  }
}

}  // namespace
}  // namespace bv
