#pragma once
// The date of a new special-meals row: the date dialog, opening on tomorrow.

#include "app/ui/form_date_selection_base.h"

namespace bv {

class TFormSetSpecialMealDate : public TFormDateSelectionBase {
  Q_OBJECT
 public:
  explicit TFormSetSpecialMealDate(QWidget* Parent = nullptr);

 protected:
  void FormShow() override;
};

}  // namespace bv
