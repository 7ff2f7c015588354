#pragma once
// The data grid with multiple selection that the work lists use (the daily preparation, the
// crediting list, stop ordering, the list members): a table view over a dataset's rows through
// TDataSetGridModel, whose columns the saved layout (TGridLayoutView) orders, sizes and titles.
// The dataset follows the grid's current row.
//
// Commands act on the selected rows in the order the user selected them. Moving to a row, by a
// plain click or the arrow keys, only makes it the current row: the current row alone is no
// selection (unless the window makes a plain click choose its row). Rows are added with
// Ctrl+click, a range with Shift (click or arrows) or a drag, every row with Ctrl+A.
//
// Cells of the editable fields are edited in place (F2, typing, or a click on the current
// cell); a field may be given a list of codes to pick from or a number spin edit. A double
// click is the window's own command (RowDoubleClicked). Title clicks are reported by field name
// for a window that sorts by them.
//
// A footer line under the rows may show a text under some columns (sums, counts), and rows with
// equal values of one field may be set off as groups (a line above each group, the groups shaded
// in turn in place of the alternating rows).

#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/dataset_grid_model.h"
#include "app/ui/grid_layout.h"

namespace bv {

class TIniFile;
struct TGridExport;

// A choice of a look-up editor: the code written into the field and the text listed.
struct TGridLookupItem {
  QString Code;
  QString Text;
};

class TMultiSelectGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TMultiSelectGrid(QWidget* Parent = nullptr);
  ~TMultiSelectGrid() override;

  // Shows the dataset: every field is a column, the layout choosing the shown ones. The rows are
  // read at once when the dataset is open.
  void SetDataSet(cairn::TDataSet& DataSet);
  TDataSetGridModel* Model() const { return FModel; }
  // Reads the rows again; the dataset's current record stays the current row, the selection is
  // emptied and the column layout kept.
  void Reload();

  // ---- Selection
  // The selected rows, in the order they were selected; none when only the current row is
  // highlighted.
  std::vector<int> SelectedRows() const;
  std::vector<cairn::TBookmark> SelectedBookmarks() const;
  // Adds a row to the selection, as Ctrl+click does.
  void AddToSelection(int Row);
  void UnselectAll();
  // Whether a plain click chooses its row (replacing the selection), as the work lists whose
  // commands act on the rows "chosen with the mouse" have it; keys still only move.
  void SetClickSelects(bool Value) { FClickSelects = Value; }
  void selectAll() override;
  int CurrentRow() const;
  // Makes the row current without selecting it, and shows it.
  void SetCurrentRow(int Row);
  // Moves the dataset to the current row's record; false when there is none.
  bool GotoCurrent();

  // ---- Editing (the fields must be editable in the model)
  void SetEditableFields(std::vector<std::string> Fields);
  // Where a refused edit is reported (the window shows it).
  void SetOnError(TDataSetGridModel::TErrorHandler Handler);
  // The field is picked from a drop-down list of codes, read when the editor opens.
  void SetLookupEditor(std::string Field, std::function<std::vector<TGridLookupItem>()> Items);
  // The field is a number edited in a spin box.
  void SetSpinEditor(std::string Field, double Minimum, double Maximum, int Decimals, double Step);

  // ---- Footer and grouping
  // The footer's text under the field's column ("" takes it away); the footer shows while any
  // column has one.
  void SetFooterText(std::string_view Field, const QString& Text);
  QString FooterText(std::string_view Field) const;
  // Sets off the rows by the field's values ("" for none); they are read again with the rows.
  void SetGroupField(std::string_view Field);
  const std::string& GroupField() const { return FGroupField; }
  // The row's group, counting from 0 (0 for every row without grouping), and whether the row is
  // the first of its group.
  int GroupOf(int Row) const;
  bool StartsGroup(int Row) const;

  // Shows Title over the columns of these fields, on a first title line of the header.
  void SetColumnGroup(const QString& Title, const QStringList& Fields);

  // ---- Layout in the user ini file
  // The columns shown until the user's own layout is saved; applied when the dataset is set.
  void SetDefaultLayout(std::vector<TGridColumn> Columns);
  // The saved layout of the section, else the default one.
  void LoadLayout(const TIniFile& File, std::string_view Section);
  void SaveLayout(TIniFile& File, std::string_view Section) const;

 signals:
  void CurrentRowChanged(int Row);
  // The selection (SelectedRows) changed.
  void SelectedRowsChanged();
  void RowDoubleClicked(int Row);
  void TitleClicked(const QString& Field);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& Index,
                                                       const QEvent* Event) const override;
  void updateGeometries() override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

 private:
  class TDelegate;
  class TFooter;
  void ReadGroups();
  void ConnectSelection();
  void SelectionChange(const QItemSelection& Selected, const QItemSelection& Deselected);

  TDataSetGridModel* FModel = nullptr;  // a child of the grid
  TDelegate* FDelegate;
  std::vector<TGridColumn> FDefaultLayout;
  std::vector<std::string> FEditable;
  TDataSetGridModel::TErrorHandler FOnError;
  // Every selected row in the order selected.
  std::vector<int> FOrder;
  // False while the selection is only the row moved to.
  mutable bool FExplicit = false;
  bool FClickSelects = false;
  TFooter* FFooter;
  std::map<std::string, QString> FFooterTexts;  // by upper-case field name
  std::string FGroupField;
  std::vector<int> FGroups;  // each row's group
  bool FAlternating = true;  // the alternating rows grouping stands in for
};

// The grid's shown columns in display order with their titles, and its rows (every row, or the
// selected ones), as an export writes them (grid_export.h).
TGridExport ExportContents(const TMultiSelectGrid& Grid, std::string Title, bool SelectedOnly);

}  // namespace bv
