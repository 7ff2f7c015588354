#include "app/ui/db_edit.h"

#include <QKeyEvent>
#include <algorithm>

#include "app/ui/edit_limits.h"
#include "app/ui/field_errors.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

bool CommitsOnFocusOut(Qt::FocusReason Reason) {
  return Reason != Qt::PopupFocusReason && Reason != Qt::ActiveWindowFocusReason &&
         !ReportingFieldError();
}

TDBEdit::TDBEdit(QWidget* Parent) : QLineEdit(Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    if (cairn::TField* Field = Link.Field()) WriteFieldValue(*this, [&] { WriteField(*Field); });
  });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  // A post that finds a required field empty sends the user here.
  FDataLink.SetOnFocusControl([this](cairn::TFieldDataLink&) {
    setFocus(Qt::OtherFocusReason);
    selectAll();
  });
  connect(this, &QLineEdit::textEdited, this, &TDBEdit::Edited);
}

void TDBEdit::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  setReadOnly(Value);
}

void TDBEdit::WriteField(cairn::TField& Field) {
  const std::string Text = FromQString(text());
  if (Text.empty() && Field.Required())
    cairn::DatabaseErrorFmt(cairn::SFieldRequired, {Field.DisplayName()});
  Field.SetText(Text);
}

QString TDBEdit::FieldText(const cairn::TField& Field) const {
  return ToQString(hasFocus() ? Field.Text() : Field.DisplayText());
}

void TDBEdit::FieldBound(const cairn::TField* Field) {
  // A window's own validator (a mask) stays; the field's limits replace only the edit's own.
  if (validator() == nullptr || validator() == FOwnValidator) {
    const QPointer<QValidator> Old = FOwnValidator;
    FOwnValidator = Field ? NewFieldValidator(*this, *Field) : nullptr;
    setValidator(FOwnValidator);
    delete Old.data();
  }
  if (toolTip() == FOwnToolTip) {
    FOwnToolTip = Field ? FieldRangeText(*Field) : QString();
    setToolTip(FOwnToolTip);
  }
}

void TDBEdit::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  if (Field != FBoundField) {
    FBoundField = Field;
    FieldBound(Field);
  }
  FShowing = true;
  setText(Field == nullptr ? QString() : FieldText(*Field));
  FShowing = false;
}

bool TDBEdit::BeginChange() {
  if (FDataLink.ReadOnly()) return false;
  const QString Typed = text();
  const int Cursor = cursorPosition();
  // Entering edit mode shows the stored value again; what was typed stays.
  if (!FDataLink.Edit()) {
    DataChange();
    return false;
  }
  FShowing = true;
  setText(Typed);
  setCursorPosition(Cursor);
  FShowing = false;
  FDataLink.Modified();
  return true;
}

void TDBEdit::Edited() {
  // Never given a data source, the edit is a plain one.
  if (FShowing || FDataLink.DataSource() == nullptr) return;
  BeginChange();
}

bool TDBEdit::CommitEdit() {
  if (!FDataLink.IsModified()) return true;
  try {
    FDataLink.UpdateRecord();
  } catch (const cairn::EAbort&) {
    return false;  // refused, and said so
  }
  // The value as the field keeps it ("5/1/27" shows as the date it became).
  DataChange();
  return true;
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  if (CommitsOnFocusOut(Event->reason())) CommitEdit();
}

namespace {

// Whether the key changes a line edit's text (a character, a deletion, a cut or a paste).
bool ChangesLineText(QKeyEvent* Event) {
  if (Event == QKeySequence::Paste || Event == QKeySequence::Cut) return true;
  if (Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete) return true;
  if (Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
    return false;
  const QString Text = Event->text();
  return !Text.isEmpty() && Text.at(0).isPrint();
}

}  // namespace

bool TDBEdit::EditBeforeKey() {
  if (FDataLink.DataSource() == nullptr || FDataLink.Editing()) return true;
  const QString Before = text();
  const bool AllSelected = !Before.isEmpty() && selectedText() == Before;
  const int Cursor = cursorPosition();
  const int SelectionStart = selectionStart();
  const int SelectionLength = int(selectedText().size());
  // Going into edit may find the row changed since it was shown (another workstation saved
  // it): the row is shown afresh, and the key then changes what is shown. Showing the row again
  // loses the selection, which the key is meant for.
  if (!FDataLink.Edit()) {
    DataChange();
    return false;
  }
  if (AllSelected)
    selectAll();
  else if (text() == Before && SelectionStart >= 0)
    setSelection(SelectionStart, SelectionLength);
  else
    setCursorPosition(std::min(Cursor, int(text().size())));
  return true;
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
    FDataLink.Reset();
    return;
  }
  if (!isReadOnly() && ChangesLineText(Event) && !EditBeforeKey()) return;
  QLineEdit::keyPressEvent(Event);
}

}  // namespace bv
