#pragma once
// A read-only grid model over a dataset: one column per visible field in field order (title the
// display label, field name under TGridLayoutView::FieldNameRole), one row per record, read
// again by Reload. The dataset's current record is kept.

#include <QAbstractTableModel>
#include <QColor>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataSetGridModel : public QAbstractTableModel {
 public:
  explicit TDataSetGridModel(cairn::TDataSet& DataSet, QObject* Parent = nullptr);

  // Reads the fields and records again; a closed dataset gives no columns and no rows.
  void Reload();
  cairn::TDataSet& DataSet() const { return FDataSet; }
  // Every field a column, hidden ones too (a grid that names its columns shows them whatever
  // the fields' visibility); by default the visible fields only.
  void SetAllFields(bool Value) { FAllFields = Value; }
  // A row's text and background colours, by its values; invalid colours leave the grid's.
  using TRowColours = std::function<std::pair<QColor, QColor>(const TDataSetGridModel& Model, int Row)>;
  void SetRowColours(TRowColours Colours) { FRowColours = std::move(Colours); }
  // A cell's text by field name (case ignored); empty for a field not shown.
  std::string Cell(int Row, std::string_view Field) const;

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value, int Role) override;

 private:
  struct TColumn {
    std::string Field;
    QString Title;
    bool ReadOnly = false;
  };
  cairn::TDataSet& FDataSet;
  bool FAllFields = false;
  TRowColours FRowColours;
  std::vector<TColumn> FColumns;
  std::vector<std::vector<std::string>> FRows;
};

}  // namespace bv
