#include "app/ui/db_combo_box.h"

#include <QAbstractItemModel>

#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"

namespace bv {

TDBComboBox::TDBComboBox(QWidget* Parent) : QComboBox(Parent) {
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    cairn::TField* Field = Link.Field();
    if (Field && currentIndex() >= 0) Field->SetAsString(FromQString(currentData().toString()));
  });
  connect(this, &QComboBox::activated, this, &TDBComboBox::Chosen);
  // Filling the list shows the current row's item in it.
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { if (!FShowing) DataChange(); });
  connect(model(), &QAbstractItemModel::modelReset, this, [this] { if (!FShowing) DataChange(); });
}

void TDBComboBox::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  FShowing = true;
  const std::string Code = Field && !Field->IsNull() ? Field->AsString() : std::string();
  setCurrentIndex(Code.empty() ? -1 : findData(ToQString(Code)));
  FShowing = false;
}

void TDBComboBox::Chosen(int Index) {
  if (FShowing) return;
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
