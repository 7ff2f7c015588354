#pragma once
// The browse grid of the analysis windows: a filter box at the top, a tree over a grouping model
// (the rows grouped by one column, each group row carrying its group summaries), a footer of the
// view's summaries, and the layout (grouping, filter, columns) kept in the user's ini file. The
// rows shown are the table's rows the owner accepts that hold the filter text.

#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/intelligent_browse.h"
#include "app/grid_export.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTreeView;

namespace bv {

class TIniFile;

class TBrowseGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TBrowseGrid(QWidget* Parent = nullptr);

  // Shows the table (kept by the caller while shown) with the view's summaries; Accept (when
  // given) decides which of its rows may show.
  void SetTable(const TBrowseTable* Table, const TViewSummaries& Summaries,
                std::function<bool(size_t Row)> Accept = {});
  void Clear();
  // Captions of columns by column name, and the columns hidden.
  void SetColumnCaption(const std::string& Column, const std::string& Caption);
  void SetColumnHidden(const std::string& Column, bool Hidden);
  // Applies the filter box and the acceptance again.
  void Refilter();

  // The column grouped by ("" for none), by column name.
  void SetGroupColumn(const std::string& Column);
  std::string GroupColumn() const;
  void SetFilterText(const QString& Text);

  // The table's rows shown, in order.
  const std::vector<size_t>& ShownRows() const { return FShown; }
  std::string FooterText() const;
  // The shown rows for the grid export; grouped, each group row comes first, followed by its rows
  // when ExpandGroups.
  TGridExport Contents(const std::string& Title, bool ExpandGroups) const;

  // Section Section of the ini file: "GroupBy", "Filter" and "Columns" (widths and hidden).
  void SaveLayout(TIniFile& Ini, const std::string& Section) const;
  // False when the stored layout cannot be read; the filter is applied only with WithFilter.
  bool RestoreLayout(const TIniFile& Ini, const std::string& Section, bool WithFilter = true);

  QLineEdit* EditFilter() const { return FFilter; }
  QComboBox* ComboBoxGroupBy() const { return FGroupBy; }
  QTreeView* Tree() const { return FTree; }
  QLabel* LabelFooter() const { return FFooter; }
  QStandardItemModel* Model() const { return FModel; }
  // The table row of a tree index, or -1 for a group row.
  int TableRow(const QModelIndex& Index) const;

 signals:
  void CurrentRowChanged(int TableRow);

 private:
  void Rebuild();
  std::string Caption(size_t Column) const;

  const TBrowseTable* FTable = nullptr;
  TViewSummaries FSummaries;
  std::function<bool(size_t)> FAccept;
  std::map<std::string, std::string> FCaptions;
  std::set<std::string> FHidden;
  std::vector<size_t> FShown;
  bool FFilling = false;
  QLineEdit* FFilter;
  QComboBox* FGroupBy;
  QTreeView* FTree;
  QStandardItemModel* FModel;
  QLabel* FFooter;
};

// Writes the grid contents to an .xlsx workbook (numbers as numbers); raises cairn::Exception
// when it cannot be written.
void WriteExcelWorkbook(const TGridExport& Grid, const std::string& FileName);

}  // namespace bv
