#include "app/ui/side_tab_widget.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace bv {

QSize TSideTabBar::tabSizeHint(int Index) const {
  QSize Size = QTabBar::tabSizeHint(Index);
  // The bar stands upright: the style's size turned across, at least the tab width wide.
  Size.transpose();
  Size.setWidth(std::max(Size.width(), TabWidth));
  Size.setHeight(std::max(Size.height(), fontMetrics().height() + 14));
  return Size;
}

void TSideTabBar::paintEvent(QPaintEvent*) {
  QStylePainter Painter(this);
  for (int Index = 0; Index < count(); ++Index) {
    if (!isTabVisible(Index)) continue;
    QStyleOptionTab Option;
    initStyleOption(&Option, Index);
    Painter.drawControl(QStyle::CE_TabBarTabShape, Option);
    // The caption across the tab: drawn as on a tab of a bar along the top.
    Option.shape = QTabBar::RoundedNorth;
    Option.rect = tabRect(Index).adjusted(6, 0, -6, 0);
    Painter.drawControl(QStyle::CE_TabBarTabLabel, Option);
  }
}

TSideTabWidget::TSideTabWidget(QWidget* Parent) : QTabWidget(Parent) {
  setTabBar(new TSideTabBar(this));
  setTabPosition(QTabWidget::West);
}

}  // namespace bv
