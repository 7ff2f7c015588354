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
    if (Logical(*Field))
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

void TDBCheckBox::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  bool Checked = false;
  if (Field && !Field->IsNull())
    Checked = Logical(*Field) ? Field->AsBoolean() : Field->AsString() == FValueChecked;
  setChecked(Checked);
}

void TDBCheckBox::nextCheckState() {
  // Not linked, the box is an ordinary one.
  if (!FDataLink.Active()) {
    QCheckBox::nextCheckState();
    return;
  }
  const bool Want = !isChecked();
  if (FDataLink.ReadOnly() || !FDataLink.Edit()) return;
  // Entering edit shows the stored value again; the click applies to it.
  setChecked(Want);
  FDataLink.Modified();
  FDataLink.UpdateRecord();
}

void TDBCheckBox::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && FDataLink.IsModified()) {
    FDataLink.Reset();
    return;
  }
  QCheckBox::keyPressEvent(Event);
}

}  // namespace bv
