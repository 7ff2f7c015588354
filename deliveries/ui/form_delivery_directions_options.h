#pragma once
// The date of a delivery-directions printout and where it goes: the date dialog with a choice
// of "&Screen" (the default) or "&Printer".

#include "app/ui/form_date_selection_base.h"

class QRadioButton;

namespace bv {

class TFormDeliveryDirectionsOptions : public TFormDateSelectionBase {
  Q_OBJECT
 public:
  explicit TFormDeliveryDirectionsOptions(QWidget* Parent = nullptr);
  // 0 the screen, 1 the printer.
  int Destination() const;
  QRadioButton* RadioButtonScreen() const { return FScreen; }
  QRadioButton* RadioButtonPrinter() const { return FPrinter; }

 private:
  QRadioButton* FScreen;
  QRadioButton* FPrinter;
};

}  // namespace bv
