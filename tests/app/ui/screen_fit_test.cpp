// A window never lies off its screen nor is larger than the screen's available area.
#include "app/ui/screen_fit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace bv {
namespace {

// Clang-style tables aside, each case feeds one frame, an optional minimum and the area to
// FitFrameInto and compares the whole rectangle, so a wrong position and a wrong size both fail.
TEST(ScreenFit, FramesAreShrunkAndMovedOntoTheArea) {
  const QRect Area(0, 0, 1066, 666);  // a 1600x1000 screen at 150 %
  const struct {
    const char* Name;
    QRect Frame;
    // A default QSize is invalid (-1 by -1), so the cases with empty braces set no minimum.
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
  // Size is settled before position. A frame at 900 that is 400 wide moves to 1066 - 400 = 666,
  // and a 2000 wide one is first cut to 1066 and so can only start at 0. With a minimum of 1200
  // the width exceeds the area; the left edge then stays at 0 rather than going to 1066 - 1200 =
  // -134.
  for (const auto& C : Cases) EXPECT_EQ(FitFrameInto(C.Frame, Area, C.Minimum), C.Fitted) << C.Name;
  // An area placed elsewhere (a second screen).
  EXPECT_EQ(FitFrameInto({0, 0, 300, 200}, {1600, 100, 800, 600}), QRect(1600, 100, 300, 200));
}

TEST(ScreenFit, AWindowWithAMinimumLargerThanTheScreenFitsAllTheSame) {
  const QRect Available = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget Window;
  // Qt does not let a widget be smaller than its minimum size, so the check below can pass only if
  // the fit lowers this minimum too.
  Window.setMinimumSize(Available.width() + 200, 100);
  Window.setGeometry(Available.right() - 50, Available.top() + 10, Available.width() + 300,
                     Available.height() + 100);
  FitWindowToScreen(Window);
  EXPECT_TRUE(Available.contains(Window.geometry()))
      << Window.geometry().x() << "," << Window.geometry().width();
}

TEST(ScreenFit, AWindowGivenALargerSizeAfterItIsShownIsFittedAgain) {
  // Nothing here calls FitWindowToScreen; the fitting has to come from what is installed on the
  // application.
  InstallScreenFit(*qApp);
  const QRect Available = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget Window;
  Window.resize(300, 200);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  // As a stored position from a larger screen restores it, once shown.
  Window.setGeometry(Available.right() - 100, Available.top(), Available.width() + 400, 200);
  // Pending events are handled first, so that a fit made in answer to the new geometry is done
  // before the frame is checked.
  QApplication::processEvents();
  EXPECT_TRUE(Available.contains(Window.frameGeometry()))
      << Window.frameGeometry().x() << "," << Window.frameGeometry().width();
}

TEST(ScreenFit, ScrolledContentNeedsNoRoomOfItsOwnAndKeepsItsWidgets) {
  QWidget Page;
  Page.setObjectName("Page");
  auto* Column = new QVBoxLayout(&Page);
  for (int I = 0; I < 20; ++I) {
    auto* Button = new QPushButton(QString("Button %1").arg(I), &Page);
    Button->setObjectName(QString("Button%1").arg(I));
    Button->setMinimumHeight(40);
    Column->addWidget(Button);
  }
  const int Needed = Page.minimumSizeHint().height();
  // Twenty buttons of at least 40 pixels make 800 before spacing and margins, far above the 200
  // allowed once the page scrolls.
  ASSERT_GT(Needed, 800);
  QScrollArea* Area = ScrollContent(Page);
  ASSERT_NE(Area, nullptr);
  EXPECT_EQ(Area->objectName(), "PageScroll");
  EXPECT_LT(Page.minimumSizeHint().height(), 200) << "the page scrolls instead";
  // The widgets are the page's still, in their order, now scrolled into view as needed.
  auto* Last = Page.findChild<QPushButton*>("Button19");
  // findChild searches the whole tree below Page, so it finds the button even when it is no longer
  // a direct child.
  ASSERT_NE(Last, nullptr);
  Page.resize(300, 200);
  Page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Page));
  EXPECT_TRUE(Area->verticalScrollBar()->isVisible());
  Area->ensureWidgetVisible(Last);
  // Button19 is the lowest of the twenty, so a page 200 high can show it only after scrolling
  // down.
  EXPECT_GT(Area->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(Last->isVisible());
  // A holder without a layout has nothing to scroll.
  QWidget Empty;
  EXPECT_EQ(ScrollContent(Empty), nullptr);
}

}  // namespace
}  // namespace bv
