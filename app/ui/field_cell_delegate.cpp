/*
 * Edits grid cells as dates, numbers or text, by a description kept for each column. createEditor
 * builds the editor with its limits and tags it with its cell, setEditorData fills it and
 * setModelData writes the result back. The event filter stands before the standard delegate's own:
 * it asks Accepts when a key or a loss of focus would close the editor, and swallows the event if
 * the entry is refused. Accepts finds the column again through the tags, since it is given only
 * the widget.
 */
#include "app/ui/field_cell_delegate.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/date_entry.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/field_errors.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

constexpr const char* ColumnProperty = "bvCellColumn";
constexpr const char* RowProperty = "bvCellRow";
// The text the editor was opened with.
constexpr const char* OriginalProperty = "bvCellOriginal";

}  // namespace

TFieldCellDelegate::TColumn TFieldCellDelegate::Column(int Column) const {
  const auto It = FColumns.find(Column);
  return It == FColumns.end() ? TColumn{} : It->second;
}

TFieldCellDelegate::TColumn TFieldCellDelegate::CellColumn(int, int Column) const {
  // The parameter hides the method of the same name, so this-> is needed. The row plays no part in
  // this lookup.
  return this->Column(Column);
}

QWidget* TFieldCellDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem&,
                                          const QModelIndex& Index) const {
  const TColumn C = CellColumn(Index.row(), Index.column());
  QWidget* Editor = nullptr;
  if (C.Kind == ckDate) {
    auto* Date = new TDBDateEdit(Parent);
    Date->SetAllowEmpty(C.AllowEmpty);
    if (C.Minimum) Date->setMinimumDate(TFormDateSelectionBase::ToQDate(*C.Minimum));
    if (C.Maximum) Date->setMaximumDate(TFormDateSelectionBase::ToQDate(*C.Maximum));
    Editor = Date;
  } else {
    auto* Edit = new QLineEdit(Parent);
    if (C.Kind == ckText) {
      LimitTextEdit(*Edit, C.MaxLength);
    } else {
      // The edit is the validator's parent, so the two go together when the view drops the editor.
      auto* Numbers = new TNumberValidator(*Edit, C.Kind == ckNumber, C.Minimum, C.Maximum);
      Edit->setValidator(Numbers);
      Edit->setToolTip(Numbers->RangeText());
    }
    Editor = Edit;
  }
  // The column tag also marks the widget as a cell editor: eventFilter applies its checks only
  // where this property is set.
  Editor->setProperty(ColumnProperty, Index.column());
  Editor->setProperty(RowProperty, Index.row());
  Editor->setAutoFillBackground(true);
  return Editor;
}

void TFieldCellDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  const QString Text = Index.data(Qt::EditRole).toString();
  if (auto* Date = qobject_cast<TDBDateEdit*>(Editor)) {
    // A text that does not read as a date is shown as it stands, not replaced by an empty date.
    if (const auto Value = ReadDateEntry(FromQString(Text)))
      Date->SetValue(*Value);
    else
      Date->setText(Text);
    // Taken from the edit after it was filled, so Escape restores the text as the edit shows it,
    // which may differ from the model's.
    Date->setProperty(OriginalProperty, Date->text());
  } else if (auto* Edit = qobject_cast<QLineEdit*>(Editor)) {
    Edit->setText(Text);
  }
}

void TFieldCellDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model,
                                      const QModelIndex& Index) const {
  QString Text;
  if (auto* Date = qobject_cast<TDBDateEdit*>(Editor)) {
    const auto Value = Date->Value();
    Text = Value ? ToQString(DateEntryText(*Value)) : QString();
  } else if (auto* Edit = qobject_cast<QLineEdit*>(Editor)) {
    Text = Edit->text().trimmed();
  }
  // An unchanged cell is not written. Spaces typed around a number or text do not count as a
  // change, as they were trimmed above: " 12 " over a stored "12" writes nothing.
  if (Text != Index.data(Qt::EditRole).toString()) Model->setData(Index, Text, Qt::EditRole);
}

// The last check before a cell closes; a refusal is reported here, so callers only have to keep
// the editor open. Text passes at once, since its validator has already held it to its limits.
bool TFieldCellDelegate::Accepts(QWidget& Editor) const {
  const TColumn C =
      CellColumn(Editor.property(RowProperty).toInt(), Editor.property(ColumnProperty).toInt());
  if (auto* Date = qobject_cast<TDBDateEdit*>(&Editor)) return Date->CheckDate();
  auto* Edit = qobject_cast<QLineEdit*>(&Editor);
  if (!Edit || C.Kind == ckText) return true;
  const QString Text = Edit->text().trimmed();
  if (Text.isEmpty()) {
    if (C.AllowEmpty) return true;
    ReportFieldError(Editor, "Please enter a number.");
    return false;
  }
  QString Plain = Text;
  bool Read = false;
  const double Value =
      Plain.replace(QChar(cairn::FormatSettings().DecimalSeparator), '.').toDouble(&Read);
  // Built only for its range text. The bounds are compared below because the validator lets a
  // number under the minimum stand: with a minimum of 10, a "1" left in the cell is refused here.
  const TNumberValidator Range(*Edit, C.Kind == ckNumber, C.Minimum, C.Maximum);
  if (!Read || (C.Kind == ckWholeNumber && Text.contains('.')) ||
      (C.Minimum && Value < *C.Minimum) || (C.Maximum && Value > *C.Maximum)) {
    ReportFieldError(Editor,
                     FromQString("'" + Text + "' is not a valid value here. " + Range.RangeText()));
    return false;
  }
  return true;
}

bool TFieldCellDelegate::eventFilter(QObject* Watched, QEvent* Event) {
  auto* Editor = qobject_cast<QWidget*>(Watched);
  if (Editor && Editor->property(ColumnProperty).isValid()) {
    if (Event->type() == QEvent::KeyPress) {
      const int Key = static_cast<QKeyEvent*>(Event)->key();
      // Escape abandons the cell: the date edit goes back to what it was opened with, so that
      // losing the focus as it closes refuses nothing.
      if (Key == Qt::Key_Escape)
        if (auto* Date = qobject_cast<TDBDateEdit*>(Editor))
          Date->setText(Date->property(OriginalProperty).toString());
      // These keys make the standard delegate commit and close the editor. Swallowing them after a
      // refusal keeps the cell open with what was typed.
      if ((Key == Qt::Key_Tab || Key == Qt::Key_Backtab || Key == Qt::Key_Return ||
           Key == Qt::Key_Enter) &&
          !Accepts(*Editor))
        return true;
    } else if (Event->type() == QEvent::FocusOut) {
      // A box or the calendar taking the focus for a while leaves the editor open.
      if (!CommitsOnFocusOut(static_cast<QFocusEvent*>(Event)->reason())) return true;
      // Returning true hides the loss of focus from the standard delegate, which would otherwise
      // commit the refused entry and close the editor.
      if (!Accepts(*Editor)) return true;
    }
  }
  return QStyledItemDelegate::eventFilter(Watched, Event);
}

}  // namespace bv
