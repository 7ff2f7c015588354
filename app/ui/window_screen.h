#pragma once
// The screen port of a window: the logical dots per inch of the screen showing it (the primary
// screen while it is on none).

#include <QPointer>
#include <QWidget>

#include "app/screen_port.h"

namespace bv {

class TWindowScreen final : public TScreenPort {
 public:
  explicit TWindowScreen(const QWidget& Window) : FWindow(&Window) {}
  double LogicalDotsPerInch() const override;

 private:
  QPointer<const QWidget> FWindow;
};

}  // namespace bv
