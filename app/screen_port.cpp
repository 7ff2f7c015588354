/*
 * Scales pixel sizes by the screen's dots per inch over 96: at 144, 15 pixels become 23.
 */
#include "app/screen_port.h"

#include <cmath>

namespace bv {

double ScreenScale(const TScreenPort& Screen) {
  const double Dpi = Screen.LogicalDotsPerInch();
  return std::isfinite(Dpi) && Dpi > 0 ? Dpi / 96 : 1.0;
}

int32_t ScaledPixels(int32_t Pixels, const TScreenPort& Screen) {
  return static_cast<int32_t>(std::lround(Pixels * ScreenScale(Screen)));
}

}  // namespace bv
