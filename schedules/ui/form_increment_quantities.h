#pragma once
// The quantity picker of the item editors: the stop-value picker with a whole number from 0 to
// 999, OK disabled at 0.

#include "deliveries/ui/form_increment_stops.h"

namespace bv {

class TFormIncrementQuantities : public TFormIncrementStops {
  Q_OBJECT
 public:
  explicit TFormIncrementQuantities(QWidget* Parent = nullptr);
  int Quantity() const;
};

}  // namespace bv
