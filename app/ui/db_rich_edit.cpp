#include "app/ui/db_rich_edit.h"

#include <QKeyEvent>
#include <QTextCursor>

#include "app/ui/rtf_codec.h"
#include "engine/access/dataset/field.h"

namespace bv {

TDBRichEdit::TDBRichEdit(QWidget* Parent) : QTextEdit(Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    if (cairn::TField* Field = Link.Field()) Field->SetAsString(StoredRichText(*document()));
  });
  connect(document(), &QTextDocument::contentsChanged, this, &TDBRichEdit::Changed);
}

void TDBRichEdit::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  setReadOnly(Value);
}

void TDBRichEdit::DataChange() {
  FShowing = true;
  const cairn::TField* Field = FDataLink.Field();
  LoadRichText(*document(), Field ? Field->AsString() : std::string());
  FShowing = false;
}

void TDBRichEdit::Changed() {
  if (FShowing || FDataLink.IsModified()) return;
  if (FDataLink.ReadOnly()) return;
  // Entering edit mode shows the stored text again; keep what the user made of it.
  const std::string Made = StoredRichText(*document());
  const int Position = textCursor().position();
  if (!FDataLink.Edit()) {
    DataChange();
    return;
  }
  FShowing = true;
  LoadRichText(*document(), Made);
  QTextCursor Cursor = textCursor();
  Cursor.setPosition(std::min(Position, document()->characterCount() - 1));
  setTextCursor(Cursor);
  FShowing = false;
  FDataLink.Modified();
}

void TDBRichEdit::UpdateRecord() {
  if (FDataLink.IsModified()) FDataLink.UpdateRecord();
}

void TDBRichEdit::focusOutEvent(QFocusEvent* Event) {
  QTextEdit::focusOutEvent(Event);
  UpdateRecord();
}

void TDBRichEdit::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
    FDataLink.Reset();
    return;
  }
  QTextEdit::keyPressEvent(Event);
}

}  // namespace bv
