#pragma once
// The window-position routines (SaveFormPos, SetFormPos) over a Qt window.

#include <QWidget>

#include "app/helpers.h"

namespace bv {

class TPositionedWidget final : public TPositionedWindow {
 public:
  explicit TPositionedWidget(QWidget& Window) : FWindow(Window) {}

  TWindowState WindowState() const override;
  void SetWindowState(TWindowState State) override;
  int32_t Top() const override { return Normal().top(); }
  int32_t Left() const override { return Normal().left(); }
  int32_t Height() const override { return Normal().height(); }
  int32_t Width() const override { return Normal().width(); }
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;

 private:
  // The bounds the window has when neither maximised nor minimised.
  QRect Normal() const;
  QWidget& FWindow;
};

}  // namespace bv
