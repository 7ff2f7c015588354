/*
 * Keeps the check boxes and an integer field in step through the callbacks of a data link:
 * DataChange turns bits into checks, UpdateData turns checks into bits and the joined text.
 * FSettingChecks ties the paths together: while it is set, ItemChanged ignores check changes and
 * DataChange leaves the boxes alone. A click goes through ItemChanged, which puts the dataset into
 * edit and marks it modified; the field gets its value later, when the link asks for the data.
 */
#include "app/ui/qz_db_check_list_box.h"

#include <QKeyEvent>
#include <algorithm>
#include <utility>

#include "app/text_routines.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/support/codepage.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Sets the flag until the scope ends, then gives it its old value back.
auto RaiseFlag(bool& Flag) {
  // Giving back the old value instead of false lets guards nest: when an inner one ends, the flag
  // stays set for the outer one.
  const bool Old = std::exchange(Flag, true);
  return cairn::TScopeExit([&Flag, Old] { Flag = Old; });
}

}  // namespace

TQzDbCheckListBox::TQzDbCheckListBox(QWidget* Parent) : QListWidget(Parent) {
  // The callbacks hang on the integer field's link alone; UpdateData writes the translation text
  // along with the bits.
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink&) { UpdateData(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { CheckFieldType(); });
  connect(this, &QListWidget::itemChanged, this, &TQzDbCheckListBox::ItemChanged);
}

TQzDbCheckListBox::~TQzDbCheckListBox() {
  // No change notices from the items Qt removes now.
  FSettingChecks = true;
}

void TQzDbCheckListBox::SetItems(const QStringList& Items) {
  if (Items.size() > MaxItems)
    cairn::DatabaseError("A check list holds at most " + std::to_string(MaxItems) +
                         " items; this one was given " + std::to_string(Items.size()));
  // Filling the list emits itemChanged for the new items; without the guard that would put the
  // dataset into edit.
  const auto Guard = RaiseFlag(FSettingChecks);
  clear();
  for (const QString& Text : Items) {
    auto* Item = new QListWidgetItem(Text, this);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Unchecked);
  }
}

void TQzDbCheckListBox::AddItem(const QString& Text) {
  // The list is rebuilt through SetItems, so the limit applies here too and every item comes out
  // unchecked.
  SetItems(Items() << Text);
}

QStringList TQzDbCheckListBox::Items() const {
  QStringList Result;
  for (int I = 0; I < count(); ++I) Result << item(I)->text();
  return Result;
}

bool TQzDbCheckListBox::Checked(int Index) const {
  const QListWidgetItem* Item = item(Index);
  return Item != nullptr && Item->checkState() == Qt::Checked;
}

void TQzDbCheckListBox::SetChecked(int Index, bool Value) {
  if (QListWidgetItem* Item = item(Index)) {
    const auto Guard = RaiseFlag(FSettingChecks);
    Item->setCheckState(Value ? Qt::Checked : Qt::Unchecked);
  }
}

void TQzDbCheckListBox::ClickCheck(int Index) {
  // No guard here, unlike SetChecked: the change has to reach ItemChanged just as a mouse click
  // does.
  if (QListWidgetItem* Item = item(Index))
    Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TQzDbCheckListBox::ItemChanged(QListWidgetItem*) {
  if (FSettingChecks || FDataLink.ReadOnly()) return;
  // Entering edit mode reports a data change that would show the stored checks again.
  const auto Guard = RaiseFlag(FSettingChecks);
  if (FDataLink.Edit())
    FDataLink.Modified();
  else
    FDataLink.Reset();
}

void TQzDbCheckListBox::SetDataSource(cairn::TDataSource* Value) {
  FDataLink.SetDataSource(Value);
  FTranslationLink.SetDataSource(Value);
}

void TQzDbCheckListBox::SetDataField(std::string_view Value) {
  FDataLink.SetFieldName(Value);
  CheckFieldType();
}

void TQzDbCheckListBox::SetReadOnly(bool Value) {
  FDataLink.SetReadOnly(Value);
  FTranslationLink.SetReadOnly(Value);
}

void TQzDbCheckListBox::CheckFieldType() const {
  const cairn::TDataSet* DataSet = FDataLink.DataSet();
  // A field can be looked up only in an open dataset; until then the check waits for the
  // active-change callback.
  if (DataField().empty() || DataSet == nullptr || !DataSet->Active()) return;
  const cairn::TField* Field = DataSet->FieldByName(DataField());
  if (Field->DataType() != cairn::ftInteger)
    cairn::DatabaseError("TQzDbCheckListBox.DataField must be of type ftInteger");
}

void TQzDbCheckListBox::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  // A field of another type is refused by the type check, not read here.
  if (FSettingChecks || Field == nullptr || !FDataLink.Active() ||
      Field->DataType() != cairn::ftInteger)
    return;
  const auto Guard = RaiseFlag(FSettingChecks);
  const int32_t Value = Field->IsNull() ? 0 : Field->AsInteger();
  for (int I = 0; I < count(); ++I) {
    // A value of 5 (binary 101) checks items 0 and 2. MaxItems keeps the shift at 30 or less.
    const int32_t Bit = int32_t{1} << I;
    item(I)->setCheckState((Value & Bit) == Bit ? Qt::Checked : Qt::Unchecked);
  }
}

void TQzDbCheckListBox::UpdateData() {
  FSelections.clear();
  int32_t Bits = 0;
  bool First = true;
  // Clamped before narrowing, since 65536 would otherwise wrap to 0.
  const uint16_t Length = static_cast<uint16_t>(std::clamp(FTruncateLength, 0, 65535));
  for (int I = 0; I < count(); ++I) {
    if (!Checked(I)) continue;
    Bits |= int32_t{1} << I;
    // The flag decides, not whether the string is empty: at length 0, three checked items still
    // give "~~".
    if (!First) FSelections += '~';
    // The dataset holds Windows-1252 text.
    FSelections += LeftCopy(cairn::Utf16ToAnsi(item(I)->text().toStdU16String()), Length);
    First = false;
  }
  FDataLink.Field()->SetAsInteger(Bits);
  if (!TranslationField().empty())
    FDataLink.DataSet()->FieldByName(TranslationField())->SetAsString(FSelections);
}

void TQzDbCheckListBox::DoExit() {
  try {
    FDataLink.UpdateRecord();
  } catch (...) {
    setFocus();
    throw;
  }
}

void TQzDbCheckListBox::keyPressEvent(QKeyEvent* Event) {
  // Escape is consumed here; passed on, it could reach a surrounding dialog and close it.
  if (Event->key() == Qt::Key_Escape) {
    FDataLink.Reset();
    Event->accept();
    return;
  }
  QListWidget::keyPressEvent(Event);
}

void TQzDbCheckListBox::focusOutEvent(QFocusEvent* Event) {
  QListWidget::focusOutEvent(Event);
  DoExit();
}

}  // namespace bv
