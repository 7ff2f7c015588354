#include "app/ui/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace bv {

QRect FitFrameInto(const QRect& Frame, const QRect& Available, const QSize& Minimum) {
  if (!Available.isValid()) return Frame;
  const int Width = std::max(std::min(Frame.width(), Available.width()), Minimum.width());
  const int Height = std::max(std::min(Frame.height(), Available.height()), Minimum.height());
  // Left and top edges stay on the area even when the frame cannot shrink enough.
  const int Left =
      std::max(Available.left(), std::min(Frame.left(), Available.right() + 1 - Width));
  const int Top = std::max(Available.top(), std::min(Frame.top(), Available.bottom() + 1 - Height));
  return QRect(Left, Top, Width, Height);
}

void FitWindowToScreen(QWidget& Window) {
  if (!Window.isWindow() || Window.isMaximized() || Window.isFullScreen() || Window.isMinimized() ||
      (Window.windowFlags() & Qt::Popup) == Qt::Popup ||
      (Window.windowFlags() & Qt::ToolTip) == Qt::ToolTip)
    return;
  QScreen* Screen = Window.screen();
  if (Screen == nullptr) Screen = QGuiApplication::primaryScreen();
  if (Screen == nullptr) return;
  const QRect Available = Screen->availableGeometry();
  const QRect Frame = Window.frameGeometry();
  const QRect Client = Window.geometry();
  // The title bar and borders around the client area.
  const int ExtraWidth = std::max(0, Frame.width() - Client.width());
  const int ExtraHeight = std::max(0, Frame.height() - Client.height());
  const QSize Minimum = Window.minimumSize() + QSize(ExtraWidth, ExtraHeight);
  const QRect Fitted = FitFrameInto(Frame, Available, Minimum.boundedTo(Available.size()));
  if (Fitted == Frame) return;
  const QSize Size(Fitted.width() - ExtraWidth, Fitted.height() - ExtraHeight);
  // A minimum larger than the screen gives way: the screen decides.
  if (Window.minimumWidth() > Size.width() || Window.minimumHeight() > Size.height())
    Window.setMinimumSize(Window.minimumSize().boundedTo(Size));
  if (Size != Client.size()) Window.resize(Size);
  Window.move(Fitted.topLeft());
}

namespace {

class TScreenFit : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const QEvent::Type Type = Event->type();
    if ((Type == QEvent::Show || Type == QEvent::Resize) && Watched->isWidgetType()) {
      auto* Window = static_cast<QWidget*>(Watched);
      if (!Window->isWindow()) return false;
      if (Type == QEvent::Show) FitWindowToScreen(*Window);
      // A window's own show (a stored position restored) or a later size may take it past the
      // screen: fitted again once that is done. A move alone is left alone: a window dragged
      // towards another screen is the user's.
      if (Window->isVisible()) {
        QPointer<QWidget> Later(Window);
        QTimer::singleShot(0, Window, [Later] {
          if (Later && Later->isVisible()) FitWindowToScreen(*Later);
        });
      }
    }
    return false;
  }
};

}  // namespace

QScrollArea* ScrollContent(QWidget& Holder) {
  QLayout* Layout = Holder.layout();
  if (!Layout) return nullptr;
  auto* Content = new QWidget;
  Content->setObjectName(Holder.objectName() + "Content");
  // The layout, and the widgets it holds, move to the content.
  Content->setLayout(Layout);
  auto* Area = new QScrollArea(&Holder);
  Area->setObjectName(Holder.objectName() + "Scroll");
  Area->setWidgetResizable(true);
  Area->setFrameShape(QFrame::NoFrame);
  Area->setWidget(Content);
  auto* Outer = new QVBoxLayout(&Holder);
  Outer->setContentsMargins(0, 0, 0, 0);
  Outer->addWidget(Area);
  return Area;
}

void InstallScreenFit(QApplication& Application) {
  static TScreenFit* Installed = nullptr;
  if (Installed) return;
  Installed = new TScreenFit(&Application);
  Application.installEventFilter(Installed);
}

}  // namespace bv
