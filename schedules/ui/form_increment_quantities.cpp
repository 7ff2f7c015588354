/*
 * Turns the stop-value picker into one for item quantities by giving it new captions, limits and a
 * starting value, and reads the result back as an int.
 */
#include "schedules/ui/form_increment_quantities.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <cmath>

namespace bv {

TFormIncrementQuantities::TFormIncrementQuantities(QWidget* Parent) : TFormIncrementStops(Parent) {
  setWindowTitle("Change Quantities");
  GroupBoxStopNumber()->setTitle("Set the quantities of the selected items to");
  wwDBSpinEditStop()->setDecimals(0);
  wwDBSpinEditStop()->setRange(0, 999);
  SetValue(1);
}

int TFormIncrementQuantities::Quantity() const {
  return int(std::trunc(Value()));
}

}  // namespace bv
