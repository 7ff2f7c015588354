// The main window's item commands open the item windows for the current client.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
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

// Opens the main window on a client who uses the one service and has no items of their own, so the
// button for modifying items starts out in plain type.
class MainWindowItemCommands : public testing::TMainWindowTest {
 protected:
  void SetUp() override {
    OpenWindow("W",
               {"insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values "
                "(1, 1, 'Home Meals', 'D')",
                "insert into Items (ITEM_ID, MEAL_ITEM) values (10, 'Soup')",
                "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
                "SVCS_USED) values (1, 'C1', 'Maeve', 'Obi', 'A', 1)"});
  }
  // Uses EXPECT_NE because the ASSERT macros return without a value, which a function that returns
  // a pointer cannot do.
  QAction* Action(const char* Name) {
    QAction* A = Form->findChild<QAction*>(Name);
    EXPECT_NE(A, nullptr) << Name;
    return A;
  }
};

TEST_F(MainWindowItemCommands, ModifyItemsThenTheBoldState) {
  auto* Button = Form->findChild<QPushButton*>("ButtonModifyMealItems");
  ASSERT_NE(Button, nullptr);
  EXPECT_FALSE(Button->font().bold());
  bool Opened = false;
  // The row is stored while the editor is open and the editor is then rejected. The bold type can
  // therefore come only from the main window looking at the items again after the editor closes,
  // not from the editor's result.
  Form->OnDialogShown = [&](QDialog& Dialog) {
    Opened = Dialog.inherits("bv::TFormSetCustomDeliveries");
    // The client's own Monday item, made while the editor is open.
    Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
        "SORT_ORDER) values (1, 1, 'MON', 1, 10, 1)");
    Dialog.reject();
  };
  Button->click();
  EXPECT_TRUE(Opened);
  EXPECT_TRUE(Button->font().bold());
}

TEST_F(MainWindowItemCommands, WizardAndSpecialMealsFromTheUtilitiesMenu) {
  // Each recognized window adds its word, so the final comparison checks which windows opened, in
  // what order, and that neither opened twice. Rejecting each one lets its trigger() return.
  std::string Opened;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    if (Dialog.inherits("bv::TFormItemsWizard")) Opened += "wizard ";
    if (Dialog.inherits("bv::TFormBrowseSpecialMealDates")) Opened += "meals ";
    Dialog.reject();
  };
  Action("ActionItemsWizard")->trigger();
  Action("ActionSpecialMeals")->trigger();
  EXPECT_EQ(Opened, "wizard meals ");
}

}  // namespace
}  // namespace bv
