#pragma once
// Sums and differences of amounts of money, exact in the currency's scaled units.

#include "engine/support/currency.h"

namespace bv {

inline cairn::TCurrency operator+(cairn::TCurrency A, cairn::TCurrency B) {
  return cairn::TCurrency::FromScaled(A.Value + B.Value);
}
inline cairn::TCurrency operator-(cairn::TCurrency A, cairn::TCurrency B) {
  return cairn::TCurrency::FromScaled(A.Value - B.Value);
}
inline cairn::TCurrency operator-(cairn::TCurrency A) {
  return cairn::TCurrency::FromScaled(-A.Value);
}

}  // namespace bv
