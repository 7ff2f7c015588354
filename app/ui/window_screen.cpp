/*
 * Reads the window's scale; once the window is deleted the primary screen answers, and with no
 * screen at all 96.
 */
#include "app/ui/window_screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace bv {

double TWindowScreen::LogicalDotsPerInch() const {
  const QScreen* Screen = FWindow ? FWindow->screen() : nullptr;
  if (Screen == nullptr) Screen = QGuiApplication::primaryScreen();
  return Screen ? Screen->logicalDotsPerInch() : 96;
}

}  // namespace bv
