/*
 * Reuses the whole TFormResetStops dialog, changing only its name, captions and range; a negative
 * step moves the stops down.
 */
#include "deliveries/ui/form_increment_stops.h"

#include <QDoubleSpinBox>
#include <QGroupBox>

namespace bv {

TFormIncrementStops::TFormIncrementStops(QWidget* Parent) : TFormResetStops(Parent) {
  setObjectName("FormIncrementStops");
  setWindowTitle("Increment/Decrement Stops");
  GroupBoxStopNumber()->setTitle("Increment the selected clients' Stops by");
  wwDBSpinEditStop()->setRange(-100, 100);
}

}  // namespace bv
