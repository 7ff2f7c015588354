/*
 * Paints a horizontal header in two halves, with a shared group title above the columns' own
 * titles. Groups are kept by upper-case field name and looked up through the model at each paint,
 * so moving a column needs no bookkeeping. Qt asks for sizes and paints one section at a time;
 * each section of a group draws the same wide title, clipped to its own part, and together they
 * show it whole.
 */
#include "app/ui/grouped_header.h"

#include <QPainter>
#include <QStyleOptionHeader>

#include "app/ui/grid_layout.h"

namespace bv {

TGroupedHeader::TGroupedHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {
  // A header created by hand isn't clickable by default, and sectionClicked wouldn't be emitted.
  setSectionsClickable(true);
  setHighlightSections(true);
}

void TGroupedHeader::SetGroup(const QString& Title, const QStringList& Fields) {
  // A field belongs to one group at most; a later call naming it again replaces its title.
  for (const QString& Field : Fields) FGroups[Field.toUpper()] = Title;
  // The first group makes the header taller, so the layout must be worked out again before the
  // repaint.
  updateGeometries();
  viewport()->update();
}

QString TGroupedHeader::GroupOf(int Logical) const {
  if (!model() || Logical < 0) return {};
  const QString Field =
      model()->headerData(Logical, orientation(), TGridLayoutView::FieldNameRole).toString();
  const auto Found = FGroups.find(Field.toUpper());
  return Found == FGroups.end() ? QString() : Found->second;
}

// Walks left and right from the column until a neighbour is hidden or has another group. With the
// group's columns starting at 100 and 60 and 80 pixels wide, either column gives left 100 and
// width 140.
QRect TGroupedHeader::GroupRect(int Logical) const {
  const QString Group = GroupOf(Logical);
  if (Group.isEmpty()) return {};
  // The neighbours on screen that share the group.
  int First = visualIndex(Logical), Last = First;
  const auto SameGroup = [&](int Visual) {
    const int L = logicalIndex(Visual);
    return L >= 0 && !isSectionHidden(L) && GroupOf(L) == Group;
  };
  while (First > 0 && SameGroup(First - 1)) --First;
  while (Last + 1 < count() && SameGroup(Last + 1)) ++Last;
  const int Left = sectionViewportPosition(logicalIndex(First));
  const int Right = sectionViewportPosition(logicalIndex(Last)) + sectionSize(logicalIndex(Last));
  return QRect(Left, 0, Right - Left, height() / 2);
}

void TGroupedHeader::paintSection(QPainter* Painter, const QRect& Rect, int Logical) const {
  const QString Group = GroupOf(Logical);
  if (Group.isEmpty()) {
    QHeaderView::paintSection(Painter, Rect, Logical);
    return;
  }
  // The lower half: the column's own title, as a plain header section paints it.
  const QRect Lower(Rect.left(), Rect.top() + Rect.height() / 2, Rect.width(),
                    Rect.height() - Rect.height() / 2);
  // The base painting may change the painter's state, which the upper half must not inherit.
  Painter->save();
  QHeaderView::paintSection(Painter, Lower, Logical);
  Painter->restore();
  // The upper half: the group's title centred over all its columns, drawn within this one.
  QStyleOptionHeader Option;
  initStyleOption(&Option);
  Option.rect = GroupRect(Logical);
  Option.rect.setTop(Rect.top());
  // setTop moves the edge and so alters the height; the height is therefore set after it.
  Option.rect.setHeight(Rect.height() / 2);
  Option.section = Logical;
  Option.text = Group;
  Option.textAlignment = Qt::AlignCenter;
  Option.position = QStyleOptionHeader::Middle;
  Painter->save();
  // The title is laid out over the whole span, so without the clip it would paint over
  // neighbouring sections.
  Painter->setClipRect(QRect(Rect.left(), Rect.top(), Rect.width(), Rect.height() / 2));
  style()->drawControl(QStyle::CE_Header, &Option, Painter, this);
  Painter->restore();
}

QSize TGroupedHeader::sectionSizeFromContents(int Logical) const {
  QSize Size = QHeaderView::sectionSizeFromContents(Logical);
  // A header without groups keeps its ordinary single-line height.
  if (FGroups.empty()) return Size;
  // Two title lines for every column, so that the groups' line lines up.
  Size.setHeight(std::max(Size.height(), 2 * fontMetrics().height() + 8));
  // Each column asks for half the group's title, enough for two columns to hold it: a 120-pixel
  // title asks for 68 each, 136 together.
  const QString Group = GroupOf(Logical);
  if (!Group.isEmpty())
    Size.setWidth(std::max(Size.width(), fontMetrics().horizontalAdvance(Group) / 2 + 8));
  return Size;
}

}  // namespace bv
