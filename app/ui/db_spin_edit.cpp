/*
 * Ties a spin box to a number field. The data link's callbacks bring the stored value in through
 * DataChange, and valueChanged takes a new one out through Changed, which writes it at once.
 * FShowing is set around setValue so that showing a value is not taken for a change by the user.
 */
#include "app/ui/db_spin_edit.h"

#include <QKeyEvent>
#include <cmath>

#include "engine/access/dataset/field.h"
#include "engine/access/dataset/field_types.h"

namespace bv {

TDBSpinEdit::TDBSpinEdit(QWidget* Parent) : QDoubleSpinBox(Parent) {
  setDecimals(0);
  // With tracking off, typing 125 reports one change when the entry ends, not 1, 12 and 125, so
  // the field is not written for each key.
  setKeyboardTracking(false);
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    cairn::TField* Field = Link.Field();
    if (!Field) return;
    const cairn::TFieldType Type = Field->DataType();
    if (Type == cairn::ftFloat || Type == cairn::ftCurrency || Type == cairn::ftBCD)
      Field->SetAsFloat(value());
    else
      Field->SetAsInteger(static_cast<int32_t>(std::lround(value())));
  });
  connect(this, &QDoubleSpinBox::valueChanged, this, &TDBSpinEdit::Changed);
}

void TDBSpinEdit::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  setReadOnly(Value);
}

void TDBSpinEdit::DataChange() {
  FShowing = true;
  const cairn::TField* Field = FDataLink.Field();
  // setValue holds the number to the box's range: with a maximum of 100 a stored 150 shows as 100,
  // while the field keeps 150.
  setValue(Field && !Field->IsNull() ? Field->AsFloat() : minimum());
  FShowing = false;
}

void TDBSpinEdit::Changed(double Value) {
  if (FShowing || !FDataLink.Active()) return;
  if (FDataLink.ReadOnly() || !FDataLink.Edit()) {
    DataChange();
    return;
  }
  // Entering edit shows the stored value again; the change applies to it.
  FShowing = true;
  setValue(Value);
  FShowing = false;
  FDataLink.Modified();
  FDataLink.UpdateRecord();
}

void TDBSpinEdit::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
    FDataLink.Reset();
    return;
  }
  QDoubleSpinBox::keyPressEvent(Event);
}

}  // namespace bv
