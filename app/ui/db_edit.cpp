#include "app/ui/db_edit.h"

#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

#include "app/ui/edit_limits.h"
#include "app/ui/field_errors.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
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

namespace {

// What a number field refuses, as the program says it: what was typed and what to type.
std::string NumberRefusalText(const cairn::TField& Field, const std::string& Text) {
  using namespace cairn;
  const TFieldType Type = Field.DataType();
  const bool Whole = Type == ftSmallint || Type == ftInteger || Type == ftWord ||
                     Type == ftLargeint || Type == ftAutoInc;
  const bool Money = Type == ftCurrency || Type == ftBCD;
  return "\"" + Text + "\" is not " + (Whole ? "a whole number" : Money ? "an amount" : "a number") +
         ". Type " + Field.DisplayName() + " in digits only, for example " +
         (Whole ? "12" : "5.00") + ".";
}

bool NumberField(const cairn::TField& Field) {
  using namespace cairn;
  switch (Field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TDBEdit::WriteField(cairn::TField& Field) {
  const std::string Text = FromQString(text());
  if (Text.empty() && Field.Required())
    cairn::DatabaseErrorFmt(cairn::SFieldRequired, {Field.DisplayName()});
  if (!NumberField(Field)) {
    Field.SetText(Text);
    return;
  }
  // A number the field cannot read at all is said in the program's words; one out of its range
  // keeps the field's own message, which gives the range.
  double Value = 0;
  if (!Text.empty() && !cairn::TryStrToFloat(Text, Value))
    throw cairn::EDatabaseError(NumberRefusalText(Field, Text));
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

void TDBEdit::focusInEvent(QFocusEvent* Event) {
  QLineEdit::focusInEvent(Event);
  if (FDataLink.Field() == nullptr || FDataLink.IsModified() || ReportingFieldError()) return;
  // The value as it is typed, all of it selected; a click's own placing of the cursor comes
  // after this event, so the selection follows it.
  DataChange();
  selectAll();
  if (Event->reason() == Qt::MouseFocusReason)
    QTimer::singleShot(0, this, [this] {
      if (hasFocus() && !FDataLink.IsModified()) selectAll();
    });
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  if (!CommitsOnFocusOut(Event->reason())) return;
  // Unchanged, a bound edit shows its formatted value again.
  if (FDataLink.IsModified())
    CommitEdit();
  else if (FDataLink.Field() != nullptr && !ReportingFieldError())
    DataChange();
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
