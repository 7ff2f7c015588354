#pragma once
// A grid model over a dataset: one column per visible field in field order (title the display
// label, else the field's name made readable, "~" a line break; field name under
// TGridLayoutView::FieldNameRole), one row per record, read again by Reload. The dataset's
// current record is kept. A column may show its field's values through a text of its own (a
// code as its name).
//
// It is read-only unless fields are made editable: an edited cell is written to its row's own
// record (found again by the row's bookmark: edit, set, post) and the row is read back, so a
// row stays where it is until the next Reload even when the change moves its record in the
// dataset's order. Boolean fields, and text fields given as check-box fields ("Y"/"N"), show as
// check boxes.

#include <QAbstractTableModel>
#include <QColor>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/dataset.h"

namespace bv {

// A column's title: the field's display label, else its name made readable (never the bare
// name).
std::string GridTitle(const cairn::TField& Field);

class TDataSetGridModel : public QAbstractTableModel {
 public:
  explicit TDataSetGridModel(cairn::TDataSet& DataSet, QObject* Parent = nullptr);

  // Reads the fields and records again; a closed dataset gives no columns and no rows. With the
  // same columns as before, their titles, flags and a view's layout of them stay.
  void Reload();
  cairn::TDataSet& DataSet() const { return FDataSet; }
  // Every field a column, hidden ones too (a grid that names its columns shows them whatever
  // the fields' visibility); by default the visible fields only.
  void SetAllFields(bool Value) { FAllFields = Value; }
  // A row's text and background colours, by its values; invalid colours leave the grid's.
  using TRowColours =
      std::function<std::pair<QColor, QColor>(const TDataSetGridModel& Model, int Row)>;
  void SetRowColours(TRowColours Colours) { FRowColours = std::move(Colours); }
  // Shows a field's values through Text (a code as its name); the name's case is ignored.
  using TFieldText = std::function<std::string(const cairn::TField& Field)>;
  void SetFieldText(std::string_view Field, TFieldText Text);
  // A cell's text by field name (case ignored); empty for a field not shown.
  std::string Cell(int Row, std::string_view Field) const;
  // The field of a column, and the column of a field (-1 when not shown).
  std::string ColumnField(int Column) const;
  int ColumnOf(std::string_view Field) const;

  // ---- Rows and records
  const cairn::TBookmark& RowBookmark(int Row) const {
    return FBookmarks.at(static_cast<size_t>(Row));
  }
  // Moves the dataset to the row's record; false when the row is out of range or its record is
  // gone.
  bool GotoRow(int Row);
  // The row of the dataset's current record, or -1.
  int CurrentRecordRow() const;
  // Reads the row again from its record (the dataset is left on it).
  void RefreshRow(int Row);

  // ---- Editing
  // The fields whose cells may be edited (case ignored); a column the layout marks read-only,
  // or whose field cannot be changed, stays read-only.
  void SetEditableFields(std::vector<std::string> Fields);
  bool IsEditable(int Column) const;
  // A text field shown as a check box: checked when it holds Checked, written Checked or
  // Unchecked.
  void SetCheckBoxField(std::string_view Field, std::string Checked = "Y",
                        std::string Unchecked = "N");
  // A change the dataset refused, after its edit was cancelled; a silent abort is not passed
  // on. Without a handler the refusal is only undone.
  using TErrorHandler = std::function<void(const std::exception& E)>;
  void SetOnError(TErrorHandler Handler) { FOnError = std::move(Handler); }
  // Writes a value into a row's field as an edit in the grid does; false when refused.
  bool WriteCell(int Row, std::string_view Field, const QVariant& Value);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant& Value,
                     int Role) override;

 private:
  struct TColumn {
    std::string Field;
    QString Title;
    bool ReadOnly = false;
    cairn::TFieldType Type = cairn::ftUnknown;
    bool CanModify = false;
  };
  struct TCheckBoxField {
    std::string Field, Checked, Unchecked;
  };
  const TCheckBoxField* CheckBoxOf(int Column) const;
  std::vector<std::string> ReadRecord(const std::vector<cairn::TField*>& Fields) const;
  std::vector<cairn::TField*> ColumnFields() const;
  void SetField(cairn::TField& Field, const QVariant& Value) const;

  cairn::TDataSet& FDataSet;
  bool FAllFields = false;
  TRowColours FRowColours;
  std::map<std::string, TFieldText> FTexts;  // by upper-case name
  TErrorHandler FOnError;
  std::vector<std::string> FEditable;
  std::vector<TCheckBoxField> FCheckBoxes;
  std::vector<TColumn> FColumns;
  std::vector<std::vector<std::string>> FRows;
  std::vector<cairn::TBookmark> FBookmarks;
};

}  // namespace bv
