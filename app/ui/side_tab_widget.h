#pragma once
// A page control whose tabs stand on its left side with their captions written across, each
// tab at least TabWidth pixels wide, as the client window's pages are shown.

#include <QTabBar>
#include <QTabWidget>

namespace bv {

class TSideTabBar : public QTabBar {
 public:
  static constexpr int TabWidth = 180;
  explicit TSideTabBar(QWidget* Parent = nullptr) : QTabBar(Parent) {}

 protected:
  QSize tabSizeHint(int Index) const override;
  void paintEvent(QPaintEvent* Event) override;
};

class TSideTabWidget : public QTabWidget {
 public:
  explicit TSideTabWidget(QWidget* Parent = nullptr);
};

}  // namespace bv
