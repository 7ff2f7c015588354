#pragma once
// Every top-level window fits its screen: when it is shown (or given a size) it is made no
// larger than the screen's available area and moved onto that area, so a window laid out for
// a larger screen, a larger scale or a stored position on a screen since removed never hides
// its edges, its navigator or its status bar.

#include <QRect>
#include <QSize>

class QApplication;
class QScrollArea;
class QWidget;

namespace bv {

// The frame rectangle Frame (the window with its title bar and borders) moved and shrunk to lie
// inside Available; Minimum is the smallest the frame can be (a frame never below it).
QRect FitFrameInto(const QRect& Frame, const QRect& Available, const QSize& Minimum = {});

// Fits one window to the available area of its screen now.
void FitWindowToScreen(QWidget& Window);

// Fits every top-level window as it is shown (also once its own show has restored a stored
// position), and again when it is given a size after; the program installs it at start.
void InstallScreenFit(QApplication& Application);

// Puts what Holder's layout holds into a scroll area that fills Holder: Holder then needs no more
// room than the scroll bars, and its content keeps its own size, scrolled when the window is
// smaller. The widgets keep their names and stay Holder's descendants. Null when Holder has no
// layout.
QScrollArea* ScrollContent(QWidget& Holder);

}  // namespace bv
