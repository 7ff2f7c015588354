/*
 * Prepares the dialog, shows it and passes its Results on to be written for the date, in that
 * order; anything but OK returns before the write.
 */
#include "schedules/ui/special_meals_for_preparation.h"

#include <QPushButton>

#include "app/data_module1.h"
#include "schedules/special_meals_rules.h"
#include "schedules/ui/form_set_special_meals.h"

namespace bv {

bool ShowSpecialMealsForPreparation(TDataModule1& Module, cairn::TDateTime Date, QWidget* Parent,
                                    const std::function<bool(TFormSetSpecialMeals&)>& Show) {
  TFormSetSpecialMeals Dialog(Module, Parent);
  Dialog.findChild<QPushButton*>("ButtonCopy")->hide();
  Dialog.SetRules(PreparationRules(Module, Date, DietEntries(Module).size()));
  // An empty Show means the dialog's own exec; a given one receives the dialog already preset.
  const bool OK = Show ? Show(Dialog) : Dialog.exec() == QDialog::Accepted;
  if (!OK) return false;
  WritePreparationResults(Module, Date, Dialog.Results);
  return true;
}

}  // namespace bv
