#pragma once
// "Repopulate the Grid": the date dialog in which staff pick a day saved before, whose
// deliveries fill the daily preparation's grid again.

#include "app/ui/form_date_selection_base.h"

namespace bv {

class TFormRepopulateOptions : public TFormDateSelectionBase {
  Q_OBJECT
 public:
  explicit TFormRepopulateOptions(QWidget* Parent = nullptr);
};

}  // namespace bv
