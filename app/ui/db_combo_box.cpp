#include "app/ui/db_combo_box.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QLineEdit>

#include "app/ui/db_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/field_errors.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

TDBComboBox::TDBComboBox(QWidget* Parent) : QComboBox(Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    cairn::TField* Field = Link.Field();
    if (!Field) return;
    WriteFieldValue(*this, [&] {
      if (FFreeText && currentText().isEmpty() && Field->Required())
        cairn::DatabaseErrorFmt(cairn::SFieldRequired, {Field->DisplayName()});
      if (FFreeText)
        Field->SetAsString(FromQString(currentText()));
      else if (currentIndex() >= 0)
        Field->SetAsString(FromQString(currentData().toString()));
    });
  });
  FDataLink.SetOnFocusControl([this](cairn::TFieldDataLink&) { setFocus(Qt::OtherFocusReason); });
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
  connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { CommitOnLeaving(); });
  connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { Commit(); });
  LimitToField();
}

void TDBComboBox::LimitToField() {
  // The typed text takes what the field holds (a free-text field is a text field).
  const cairn::TField* Field = FDataLink.Field();
  if (!FFreeText || Field == FLimitedTo) return;
  FLimitedTo = Field;
  if (lineEdit()->validator() && lineEdit()->validator() != FOwnValidator) return;
  const QPointer<QValidator> Old = FOwnValidator;
  FOwnValidator = Field ? NewFieldValidator(*lineEdit(), *Field) : nullptr;
  lineEdit()->setValidator(FOwnValidator);
  delete Old.data();
}

void TDBComboBox::CommitOnLeaving() {
  // Once: the combo and its edit both hear the focus leave; after a refusal it is back here.
  if (!hasFocus() && !lineEdit()->hasFocus()) Commit();
}

void TDBComboBox::focusOutEvent(QFocusEvent* Event) {
  QComboBox::focusOutEvent(Event);
  if (FFreeText && CommitsOnFocusOut(Event->reason())) CommitOnLeaving();
}

bool TDBComboBox::Commit() {
  if (!FDataLink.IsModified() || ReportingFieldError()) return true;
  try {
    FDataLink.UpdateRecord();
  } catch (const cairn::EAbort&) {
    return false;  // refused, and said so
  }
  return true;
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
  LimitToField();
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
    Commit();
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
  Commit();
}

}  // namespace bv
