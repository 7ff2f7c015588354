/*
 * Adapts a QWidget to the window-position interface, translating window states between the two
 * sides and reporting the restored bounds even while the window is maximised or minimised.
 */
#include "app/ui/positioned_widget.h"

namespace bv {

TWindowState TPositionedWidget::WindowState() const {
  const Qt::WindowStates State = FWindow.windowState();
  // Qt can set both flags at once; such a window counts as maximised.
  if (State & Qt::WindowMaximized) return wsMaximized;
  if (State & Qt::WindowMinimized) return wsMinimized;
  return wsNormal;
}

void TPositionedWidget::SetWindowState(TWindowState State) {
  switch (State) {
    case wsMaximized:
      FWindow.setWindowState(Qt::WindowMaximized);
      break;
    case wsMinimized:
      FWindow.setWindowState(Qt::WindowMinimized);
      break;
    case wsNormal:
      FWindow.setWindowState(Qt::WindowNoState);
      break;
  }
}

// Both branches leave out the window frame, as setGeometry in SetBounds does.
QRect TPositionedWidget::Normal() const {
  return FWindow.isMaximized() || FWindow.isMinimized() ? FWindow.normalGeometry()
                                                        : FWindow.geometry();
}

void TPositionedWidget::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  FWindow.setGeometry(Left, Top, Width, Height);
}

}  // namespace bv
