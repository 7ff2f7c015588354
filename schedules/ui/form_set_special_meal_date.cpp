/*
 * Titles the shared date dialog for special meals and preselects tomorrow whenever FormShow runs.
 */
#include "schedules/ui/form_set_special_meal_date.h"

namespace bv {

TFormSetSpecialMealDate::TFormSetSpecialMealDate(QWidget* Parent) : TFormDateSelectionBase(Parent) {
  setWindowTitle("Special Meals");
}

void TFormSetSpecialMealDate::FormShow() {
  SetSelectedDate(cairn::Today() + 1);
}

}  // namespace bv
