#include "app/ui/db_rich_edit.h"

#include <QKeyEvent>

#include "app/ui/rtf_codec.h"
#include "engine/access/dataset/field.h"
#include "engine/support/scope_exit.h"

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
  // Entering edit mode from the user's own change keeps what the user made of the text.
  if (FEntering) return;
  FShowing = true;
  const cairn::TField* Field = FDataLink.Field();
  LoadRichText(*document(), Field ? Field->AsString() : std::string());
  FShowing = false;
}

void TDBRichEdit::Changed() {
  if (FShowing || FDataLink.IsModified()) return;
  if (FDataLink.ReadOnly()) return;
  // The signal comes while the document is still being changed (a load or a typed key goes on
  // after it), so the document is not rebuilt here: entering edit mode would show the stored
  // text again, and what the user made of it stays instead.
  bool Editing = false;
  {
    FEntering = true;
    cairn::TScopeExit entered([this] { FEntering = false; });
    Editing = FDataLink.Edit();
  }
  if (!Editing) {
    // The stored text comes back once the change under way is over.
    QMetaObject::invokeMethod(this, [this] { DataChange(); }, Qt::QueuedConnection);
    return;
  }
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
