#pragma once
// "Select a Date": the invoice date whose unposted invoices the invoice list deletes, on a
// month calendar preset to today (a double click is OK).

#include "app/ui/form_date_selection_base.h"

namespace bv {

class TFormSelectDeleteDate : public TFormDateSelectionBase {
  Q_OBJECT
 public:
  explicit TFormSelectDeleteDate(QWidget* Parent = nullptr);
};

}  // namespace bv
