/*
 * Builds the rules and the dialog as locals of one call, hands the dialog to Run and lets both go
 * when Run returns. Run's result is not looked at; what the user did is read from the data
 * afterwards or not at all.
 */
#include "schedules/ui/item_commands.h"

#include "schedules/custom_items_rules.h"
#include "schedules/items_wizard_rules.h"
#include "schedules/ui/form_browse_special_meal_dates.h"
#include "schedules/ui/form_items_wizard.h"
#include "schedules/ui/form_set_custom_deliveries.h"

namespace bv {

bool ShowClientItems(TDataModule1& Module, int32_t PersonID, const std::string& ClientID,
                     int32_t SvcsUsed, QWidget* Parent, const TRunDialog& Run) {
  TCustomItemsRules Rules(Module, PersonID, ClientID, SvcsUsed);
  {
    // The inner block destroys the dialog before the items are looked up for the answer.
    TFormSetCustomDeliveries Dialog(Module, Rules, Parent);
    Run(Dialog);
  }
  return HasCustomItems(Module, PersonID, SvcsUsed);
}

void ShowItemsWizard(TDataModule1& Module, int32_t PersonID, int32_t SvcsUsed, QWidget* Parent,
                     const TRunDialog& Run) {
  // Asked before the rules are built, so a cancelled question leaves no window.
  if (!SaveClientBeforeItemsWizard(Module)) return;
  TItemsWizardRules Rules(Module, PersonID, SvcsUsed);
  TFormItemsWizard Dialog(Module, Rules, Parent);
  Run(Dialog);
}

void ShowSpecialMealDates(TDataModule1& Module, QWidget* Parent, const TRunDialog& Run) {
  TFormBrowseSpecialMealDates Dialog(Module, Parent);
  Run(Dialog);
}

}  // namespace bv
