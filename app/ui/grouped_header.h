#pragma once
// A grid's header of two title lines where some columns share a group: the group's title
// spans its adjacent columns on the upper line, each column's own title below it ("Routing"
// over Route and Stop). Columns without a group use both lines for their own title. Groups are
// named by the model's field names (TGridLayoutView::FieldNameRole), so they follow the columns
// as the user moves or hides them.

#include <QHeaderView>
#include <QString>
#include <map>

namespace bv {

class TGroupedHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit TGroupedHeader(QWidget* Parent = nullptr);

  // The columns of these fields (compared without regard to case) are shown under Title.
  void SetGroup(const QString& Title, const QStringList& Fields);
  // The group title of a column ("" for none).
  QString GroupOf(int Logical) const;
  // The area of the group's title over the column: the span of the adjacent visible columns of
  // its group, in the header's coordinates (empty for a column without a group).
  QRect GroupRect(int Logical) const;

 protected:
  void paintSection(QPainter* Painter, const QRect& Rect, int Logical) const override;
  QSize sectionSizeFromContents(int Logical) const override;

 private:
  std::map<QString, QString> FGroups;  // upper-case field name to group title
};

}  // namespace bv
