#pragma once
// What a deletion in the request editors takes: the current request or a range of dates, and
// whether credited requests go too. The range's dates keep their order and are open only while
// the range is chosen; Cancel is the default button.

#include <QDialog>
#include <memory>

#include "engine/support/date_time.h"

namespace Ui {
class TFormDeliveryDeletionOptions;
}

namespace bv {

class TFormDeliveryDeletionOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDeliveryDeletionOptions(QWidget* Parent = nullptr);
  ~TFormDeliveryDeletionOptions() override;

  bool RangeChosen() const;
  cairn::TDateTime Beginning() const;
  cairn::TDateTime Ending() const;
  bool DeleteFulfilled() const;

 private:
  void EnableRange();
  std::unique_ptr<Ui::TFormDeliveryDeletionOptions> ui;
};

}  // namespace bv
