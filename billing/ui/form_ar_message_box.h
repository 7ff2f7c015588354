#pragma once
// The billing progress box: the notice window's caption line Label1, count LabelRecordCount and
// bar RzProgressBarSaveStatus (0 to 100) under a caption of its own, shown by the billing runs
// that make one per run (invoice generation, the statement export). It has no behaviour of its
// own beyond the notice window's.

#include "app/ui/form_message.h"

namespace bv {

class TFormARMessageBox : public TFormMessage {
  Q_OBJECT
 public:
  explicit TFormARMessageBox(QWidget* Parent = nullptr);
};

}  // namespace bv
