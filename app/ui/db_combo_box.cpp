#include "app/ui/db_combo_box.h"

#include <QAbstractItemModel>
#include <QLineEdit>

#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"

namespace bv {

TDBComboBox::TDBComboBox(QWidget* Parent) : QComboBox(Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    cairn::TField* Field = Link.Field();
    if (!Field) return;
    if (FFreeText)
      Field->SetAsString(FromQString(currentText()));
    else if (currentIndex() >= 0)
      Field->SetAsString(FromQString(currentData().toString()));
  });
  connect(this, &QComboBox::activated, this, &TDBComboBox::Chosen);
  // Filling the list shows the current row's item in it.
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { ListChanged(); });
  connect(model(), &QAbstractItemModel::modelReset, this, [this] { ListChanged(); });
}

void TDBComboBox::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  if (FFreeText) lineEdit()->setReadOnly(Value);
}

void TDBComboBox::SetFreeText() {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  FFreeText = true;
  connect(lineEdit(), &QLineEdit::textEdited, this, &TDBComboBox::Typed);
  // Written before anything else reacts to the finished text (the history lists).
  connect(lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (FDataLink.IsModified()) FDataLink.UpdateRecord();
  });
}

void TDBComboBox::ListChanged() {
  if (FShowing) return;
  if (!FFreeText || !FDataLink.IsModified()) {
    DataChange();
    return;
  }
  // A typed text not yet written stays while the list is refilled.
  FShowing = true;
  setCurrentIndex(findText(FTyped));
  setEditText(FTyped);
  FShowing = false;
}

void TDBComboBox::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  FShowing = true;
  const std::string Code = Field && !Field->IsNull() ? Field->AsString() : std::string();
  if (FFreeText) {
    setCurrentIndex(findText(ToQString(Code)));
    setEditText(ToQString(Code));
  } else {
    setCurrentIndex(Code.empty() ? -1 : findData(ToQString(Code)));
  }
  FShowing = false;
}

void TDBComboBox::Typed() {
  if (FShowing || FDataLink.ReadOnly()) return;
  const QString Text = currentText();
  if (!FDataLink.Edit()) {
    DataChange();
    return;
  }
  FShowing = true;
  setEditText(Text);
  FShowing = false;
  FTyped = Text;
  FDataLink.Modified();
}

void TDBComboBox::Chosen(int Index) {
  if (FShowing) return;
  if (FFreeText) {
    // A suggestion chosen is typed text.
    const QString Text = itemText(Index);
    if (FDataLink.ReadOnly() || !FDataLink.Edit()) {
      DataChange();
      return;
    }
    FShowing = true;
    setEditText(Text);
    FShowing = false;
    FDataLink.Modified();
    FDataLink.UpdateRecord();
    return;
  }
  if (FDataLink.ReadOnly() || !FDataLink.Edit()) {
    DataChange();
    return;
  }
  // Entering edit shows the stored item again; the choice stays.
  FShowing = true;
  setCurrentIndex(Index);
  FShowing = false;
  FDataLink.Modified();
  FDataLink.UpdateRecord();
}

}  // namespace bv
