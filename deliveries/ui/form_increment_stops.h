#pragma once
// "Increment/Decrement Stops": the stop picker with a step from -100 to 100 to add to the
// selected rows' stops.

#include "deliveries/ui/form_reset_stops.h"

namespace bv {

class TFormIncrementStops : public TFormResetStops {
  Q_OBJECT
 public:
  explicit TFormIncrementStops(QWidget* Parent = nullptr);
};

}  // namespace bv
