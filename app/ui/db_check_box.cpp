/*
 * Keeps a check box and the field behind its data link showing the same thing. A change of the
 * data or of the link's active state runs DataChange, which turns the field's value into a check
 * state. A click runs nextCheckState, which enters edit, sets the new state and has the link
 * update the record; the callback set in the constructor then writes that state into the field.
 */
#include "app/ui/db_check_box.h"

#include <QKeyEvent>

#include "engine/access/dataset/field.h"

namespace bv {

namespace {
bool Logical(const cairn::TField& Field) { return Field.DataType() == cairn::ftBoolean; }
}  // namespace

TDBCheckBox::TDBCheckBox(const QString& Text, QWidget* Parent) : QCheckBox(Text, Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    cairn::TField* Field = Link.Field();
    if (!Field) return;
    // Grey is tested first because a partially checked box also answers true to isChecked() and
    // would be stored as checked.
    if (FAllowGrayed && checkState() == Qt::PartiallyChecked)
      Field->Clear();
    else if (Logical(*Field))
      Field->SetAsBoolean(isChecked());
    else
      Field->SetAsString(isChecked() ? FValueChecked : FValueUnchecked);
  });
}

void TDBCheckBox::SetValues(std::string Checked, std::string Unchecked) {
  FValueChecked = std::move(Checked);
  FValueUnchecked = std::move(Unchecked);
  DataChange();
}

void TDBCheckBox::SetAllowGrayed(bool Value) {
  FAllowGrayed = Value;
  setTristate(Value);
  DataChange();
}

void TDBCheckBox::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  Qt::CheckState State = Qt::Unchecked;
  if (Field && !Field->IsNull()) {
    // With "Y" and "N", a text field holding "X" shows grey where grey is allowed and unchecked
    // where it is not.
    if (Logical(*Field))
      State = Field->AsBoolean() ? Qt::Checked : Qt::Unchecked;
    else if (Field->AsString() == FValueChecked)
      State = Qt::Checked;
    else if (FAllowGrayed && Field->AsString() != FValueUnchecked)
      State = Qt::PartiallyChecked;
  } else if (Field && FAllowGrayed) {
    State = Qt::PartiallyChecked;
  }
  setCheckState(State);
}

void TDBCheckBox::nextCheckState() {
  // Not linked, the box is an ordinary one.
  if (!FDataLink.Active()) {
    QCheckBox::nextCheckState();
    return;
  }
  // Taken before Edit(), which may reset the box and so change what the click starts from.
  const Qt::CheckState Now = checkState();
  const Qt::CheckState Want = !FAllowGrayed ? (Now == Qt::Checked ? Qt::Unchecked : Qt::Checked)
                              : Now == Qt::Unchecked ? Qt::Checked
                              : Now == Qt::Checked   ? Qt::PartiallyChecked
                                                     : Qt::Unchecked;
  if (FDataLink.ReadOnly() || !FDataLink.Edit()) return;
  // Entering edit shows the stored value again; the click applies to it.
  setCheckState(Want);
  FDataLink.Modified();
  FDataLink.UpdateRecord();
}

void TDBCheckBox::keyPressEvent(QKeyEvent* Event) {
  // Escape is used up here while a change is pending, so a surrounding dialog does not close on
  // it.
  if (Event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
    FDataLink.Reset();
    return;
  }
  QCheckBox::keyPressEvent(Event);
}

}  // namespace bv
