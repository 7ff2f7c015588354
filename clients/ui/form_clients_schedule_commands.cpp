// The main window's item commands: "Modify Items" (the client's own items of the service, then
// the button's bold state), "Items Wizard" and "Special Meals".
#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "clients/ui/form_clients.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/custom_items_rules.h"
#include "schedules/items_wizard_rules.h"
#include "schedules/ui/form_browse_special_meal_dates.h"
#include "schedules/ui/form_items_wizard.h"
#include "schedules/ui/form_set_custom_deliveries.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

using TRunDialog = std::function<int(QDialog& Dialog)>;

// Returns whether the client now has items of its own for the service (the bold state).
bool ShowClientItems(TDataModule1& Module, int32_t PersonID, const std::string& ClientID,
                     int32_t SvcsUsed, QWidget* Parent, const TRunDialog& Run) {
  // Rules sits outside the inner block, so it is still alive while Dialog, which is built on it,
  // is being destroyed.
  TCustomItemsRules Rules(Module, PersonID, ClientID, SvcsUsed);
  {
    // The inner block ends Dialog's life before HasCustomItems is asked, so whatever its
    // destructor does is finished by then.
    TFormSetCustomDeliveries Dialog(Module, Rules, Parent);
    Run(Dialog);
  }
  // Run's result is ignored and the state is asked afresh, so the answer is the same kind of
  // reading after OK and after Cancel.
  return HasCustomItems(Module, PersonID, SvcsUsed);
}

// Nothing happens when the user cancels the question about the record being edited.
void ShowItemsWizard(TDataModule1& Module, int32_t PersonID, int32_t SvcsUsed, QWidget* Parent,
                     const TRunDialog& Run) {
  if (!SaveClientBeforeItemsWizard(Module)) return;
  // The wizard's rules are built only once the question about the edited record is settled, so
  // they do not start while that edit is still open.
  TItemsWizardRules Rules(Module, PersonID, SvcsUsed);
  TFormItemsWizard Dialog(Module, Rules, Parent);
  Run(Dialog);
}

void ShowSpecialMealDates(TDataModule1& Module, QWidget* Parent, const TRunDialog& Run) {
  TFormBrowseSpecialMealDates Dialog(Module, Parent);
  Run(Dialog);
}

}  // namespace

void TFormClients::ConnectScheduleCommands() {
  connect(ui->ButtonModifyMealItems, &QPushButton::clicked, this, [this] { ModifyItemsClick(); });
  auto* Wizard = new QAction("Items &Wizard", this);
  // The object name lets other code find the action with findChild; the form is its parent and
  // deletes it.
  Wizard->setObjectName("ActionItemsWizard");
  connect(Wizard, &QAction::triggered, this, [this] { ItemsWizardClick(); });
  addAction(Wizard);
}

void TFormClients::ModifyItemsClick() {
  try {
    cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    // The ID is copied before the dialog runs, so BoldMealsButton below gets the same client even
    // if the table's cursor moves meanwhile.
    const int32_t PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
    ShowClientItems(FDataModule, PersonID, Clients.FieldByName("CLIENT_ID")->AsString(),
                    Clients.FieldByName("SVCS_USED")->AsInteger(), this,
                    [this](QDialog& Dialog) { return RunDialog(Dialog); });
    BoldMealsButton(PersonID);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ItemsWizardClick() {
  try {
    cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    const int32_t PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
    ShowItemsWizard(FDataModule, PersonID, Clients.FieldByName("SVCS_USED")->AsInteger(), this,
                    [this](QDialog& Dialog) { return RunDialog(Dialog); });
    // This also runs when ShowItemsWizard returned early on a cancelled question; only an
    // exception skips it.
    BoldMealsButton(PersonID);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

// Unlike the two commands above, this one needs no current client: the dialog takes no person, so
// TableClients is not checked and the button's bold state is left alone.
void TFormClients::SpecialMealsClick() {
  try {
    ShowSpecialMealDates(FDataModule, this, [this](QDialog& Dialog) { return RunDialog(Dialog); });
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
