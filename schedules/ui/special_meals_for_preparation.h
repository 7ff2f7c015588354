#pragma once
// The qualification dialog as the daily preparation uses it (through the main window, which
// opens it for that lower folder): preset from the date's row, without the copy button, and
// after OK meals 1 to 3 written into the row.

#include <functional>

#include "engine/support/date_time.h"

class QWidget;

namespace bv {

class TDataModule1;
class TFormSetSpecialMeals;

// Show: the modal showing, true on OK (tests answer it themselves). True when the results were
// written.
bool ShowSpecialMealsForPreparation(
    TDataModule1& Module, cairn::TDateTime Date, QWidget* Parent,
    const std::function<bool(TFormSetSpecialMeals& Dialog)>& Show = {});

}  // namespace bv
