#pragma once
// The currency value: an amount held as a 64-bit integer scaled by 10,000 (four fixed decimals),
// as DECIMAL values are computed on and as currency texts are read and written.

#include <compare>
#include <cstdint>

namespace cairn {

struct TCurrency {
  static constexpr int64_t Scale = 10000;

  int64_t Value = 0;  // the amount times 10,000

  constexpr TCurrency() = default;
  static constexpr TCurrency FromScaled(int64_t Scaled) {
    TCurrency C;
    C.Value = Scaled;
    return C;
  }
  constexpr double ToDouble() const { return static_cast<double>(Value) / Scale; }

  friend constexpr bool operator==(TCurrency, TCurrency) = default;
  friend constexpr auto operator<=>(TCurrency A, TCurrency B) { return A.Value <=> B.Value; }
};

inline constexpr TCurrency MinCurrencyValue = TCurrency::FromScaled(INT64_MIN);
inline constexpr TCurrency MaxCurrencyValue = TCurrency::FromScaled(INT64_MAX);

}  // namespace cairn
