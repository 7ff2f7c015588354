#include "app/ui/dataset_grid_model.h"

#include <algorithm>

#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/utils.h"

namespace bv {

TDataSetGridModel::TDataSetGridModel(cairn::TDataSet& DataSet, QObject* Parent)
    : QAbstractTableModel(Parent), FDataSet(DataSet) {}

void TDataSetGridModel::Reload() {
  beginResetModel();
  FColumns.clear();
  FRows.clear();
  if (FDataSet.Active()) {
    std::vector<cairn::TField*> Fields;
    for (int32_t I = 0; I < FDataSet.Fields().Count(); ++I)
      if (FAllFields || FDataSet.Fields()[I]->Visible()) Fields.push_back(FDataSet.Fields()[I]);
    std::stable_sort(Fields.begin(), Fields.end(),
                     [](const cairn::TField* A, const cairn::TField* B) { return A->Index() < B->Index(); });
    for (const cairn::TField* Field : Fields)
      FColumns.push_back({Field->FieldName(), ToQString(Field->DisplayLabel()), Field->ReadOnly()});
    if (!FDataSet.IsEmpty()) {
      const cairn::TBookmark Mark = FDataSet.GetBookmark();
      for (FDataSet.First(); !FDataSet.Eof(); FDataSet.Next()) {
        std::vector<std::string> Row;
        for (const cairn::TField* Field : Fields) Row.push_back(Field->AsString());
        FRows.push_back(std::move(Row));
      }
      FDataSet.GotoBookmark(Mark);
    }
  }
  endResetModel();
}

int TDataSetGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TDataSetGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

std::string TDataSetGridModel::Cell(int Row, std::string_view Field) const {
  for (size_t C = 0; C < FColumns.size(); ++C)
    if (cairn::CompareTextNoCase(FColumns[C].Field, Field) == 0) return FRows[static_cast<size_t>(Row)][C];
  return {};
}

QVariant TDataSetGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  if ((Role == Qt::ForegroundRole || Role == Qt::BackgroundRole) && FRowColours) {
    const auto [Text, Back] = FRowColours(*this, Index.row());
    const QColor& Colour = Role == Qt::ForegroundRole ? Text : Back;
    return Colour.isValid() ? QVariant(Colour) : QVariant();
  }
  if (Role != Qt::DisplayRole) return {};
  return ToQString(FRows[static_cast<size_t>(Index.row())][static_cast<size_t>(Index.column())]);
}

QVariant TDataSetGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(FColumns.size()))
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  const TColumn& Column = FColumns[static_cast<size_t>(Section)];
  if (Role == Qt::DisplayRole) return Column.Title;
  if (Role == TGridLayoutView::FieldNameRole) return ToQString(Column.Field);
  if (Role == TGridLayoutView::ReadOnlyRole) return Column.ReadOnly;
  return {};
}

bool TDataSetGridModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value, int Role) {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(FColumns.size())) return false;
  TColumn& Column = FColumns[static_cast<size_t>(Section)];
  if (Role == Qt::DisplayRole || Role == Qt::EditRole) Column.Title = Value.toString();
  else if (Role == TGridLayoutView::ReadOnlyRole) Column.ReadOnly = Value.toBool();
  else return false;
  emit headerDataChanged(Orientation, Section, Section);
  return true;
}

}  // namespace bv
