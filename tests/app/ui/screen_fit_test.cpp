// A window never lies off its screen nor is larger than the screen's available area.
#include "app/ui/screen_fit.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace bv {
namespace {

TEST(ScreenFit, FramesAreShrunkAndMovedOntoTheArea) {
  const QRect Area(0, 0, 1066, 666);  // a 1600x1000 screen at 150 %
  const struct {
    const char* Name;
    QRect Frame;
    QSize Minimum;
    QRect Fitted;
  } Cases[] = {
      {"inside stays", {10, 20, 400, 300}, {}, {10, 20, 400, 300}},
      {"larger than the screen", {0, 0, 1440, 900}, {}, {0, 0, 1066, 666}},
      {"off the right and the bottom", {900, 500, 400, 300}, {}, {666, 366, 400, 300}},
      {"off the left and the top", {-50, -30, 400, 300}, {}, {0, 0, 400, 300}},
      {"larger and off", {300, 200, 2000, 200}, {}, {0, 200, 1066, 200}},
      {"a minimum larger than the area keeps the top-left corner on it",
       {500, 500, 300, 300},
       {1200, 100},
       {0, 366, 1200, 300}},
  };
  for (const auto& C : Cases) EXPECT_EQ(FitFrameInto(C.Frame, Area, C.Minimum), C.Fitted) << C.Name;
  // An area placed elsewhere (a second screen).
  EXPECT_EQ(FitFrameInto({0, 0, 300, 200}, {1600, 100, 800, 600}), QRect(1600, 100, 300, 200));
}

TEST(ScreenFit, AWindowWithAMinimumLargerThanTheScreenFitsAllTheSame) {
  const QRect Available = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget Window;
  Window.setMinimumSize(Available.width() + 200, 100);
  Window.setGeometry(Available.right() - 50, Available.top() + 10, Available.width() + 300,
                     Available.height() + 100);
  FitWindowToScreen(Window);
  EXPECT_TRUE(Available.contains(Window.geometry()))
      << Window.geometry().x() << "," << Window.geometry().width();
}

}  // namespace
}  // namespace bv
