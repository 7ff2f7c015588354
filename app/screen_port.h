#pragma once
// What a window needs to know of the screen it is on: its logical dots per inch (96 on a screen
// at 100 %, 144 at 150 %), from which windows scale sizes kept in pixels at 96. The windows'
// layer reads it from the window's screen (app/ui/window_screen.h); tests fix it.

#include <cstdint>

namespace bv {

class TScreenPort {
 public:
  virtual ~TScreenPort() = default;
  virtual double LogicalDotsPerInch() const = 0;
};

class TFixedScreen final : public TScreenPort {
 public:
  explicit TFixedScreen(double DotsPerInch = 96) : FDotsPerInch(DotsPerInch) {}
  double LogicalDotsPerInch() const override { return FDotsPerInch; }

 private:
  double FDotsPerInch;
};

// The screen's scale against 96 dots per inch (1 when it cannot tell).
double ScreenScale(const TScreenPort& Screen);
// Pixels at 96 dots per inch on this screen, rounded.
int32_t ScaledPixels(int32_t Pixels, const TScreenPort& Screen);

}  // namespace bv
