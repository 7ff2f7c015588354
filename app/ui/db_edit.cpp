#include "app/ui/db_edit.h"

#include <QKeyEvent>

#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"

namespace bv {

TDBEdit::TDBEdit(QWidget* Parent) : QLineEdit(Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    if (cairn::TField* Field = Link.Field()) Field->SetText(FromQString(text()));
  });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  connect(this, &QLineEdit::textEdited, this, &TDBEdit::Edited);
}

void TDBEdit::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  setReadOnly(Value);
}

void TDBEdit::DataChange() {
  FShowing = true;
  const cairn::TField* Field = FDataLink.Field();
  setText(Field == nullptr ? QString() : ToQString(hasFocus() ? Field->Text()
                                                                : Field->DisplayText()));
  FShowing = false;
}

void TDBEdit::Edited() {
  if (FShowing || FDataLink.ReadOnly()) return;
  const QString Typed = text();
  const int Cursor = cursorPosition();
  // Entering edit mode shows the stored value again; what was typed stays.
  if (!FDataLink.Edit()) {
    DataChange();
    return;
  }
  FShowing = true;
  setText(Typed);
  setCursorPosition(Cursor);
  FShowing = false;
  FDataLink.Modified();
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  if (FDataLink.IsModified()) FDataLink.UpdateRecord();
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
    FDataLink.Reset();
    return;
  }
  QLineEdit::keyPressEvent(Event);
}

}  // namespace bv
