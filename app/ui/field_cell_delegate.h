#pragma once
// The cell editors of the program's grids: the shared controls, by what a column holds. A date
// column edits in the shared date edit (db_date_edit.h), a number column refuses letters as they
// are typed with its range in the tooltip, a text column stops at its size and takes only what the
// code page holds (edit_limits.h). A value its column refuses is refused in the cell, not later on
// a save: the field error's warning box (field_errors.h), and the editor stays open with its text
// selected for correction; nothing reaches the model.
//
// Columns not described edit as text without a size. A grid whose rows hold values of different
// kinds (a record shown one field a line) describes each cell through CellColumn.

#include <QStyledItemDelegate>
#include <map>
#include <optional>

namespace bv {

class TFieldCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  enum TCellKind { ckText, ckDate, ckWholeNumber, ckNumber };
  struct TColumn {
    TCellKind Kind = ckText;
    int MaxLength = 0;  // text: 0 for any length
    std::optional<double> Minimum;
    std::optional<double> Maximum;
    bool AllowEmpty = true;
  };

  explicit TFieldCellDelegate(QObject* Parent = nullptr) : QStyledItemDelegate(Parent) {}
  void SetColumn(int Column, TColumn Description) { FColumns[Column] = Description; }
  TColumn Column(int Column) const;

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override;
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model,
                    const QModelIndex& Index) const override;

  // Whether the editor holds a value its column takes; tells the user otherwise (a field error).
  bool Accepts(QWidget& Editor) const;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // The description of the cell at Row and Column: by default its column's.
  virtual TColumn CellColumn(int Row, int Column) const;

 private:
  std::map<int, TColumn> FColumns;
};

}  // namespace bv
