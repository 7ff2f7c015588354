#pragma once
// A read-only list filled from a dataset's rows, as the client-tab panels show their funding
// uses, rates and diseases: every row from the first to the last, the dataset left on the row it
// was on, that row selected. Each column names its field (kept in the header for the saved
// layouts) and shows the field's text or a text made from the row.

#include <QColor>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QTableWidget;

namespace cairn {
class TDataSet;
}

namespace bv {

struct TListColumn {
  const char* Field;
  // Empty: the field's text.
  std::function<std::string(cairn::TDataSet& Row)> Text = {};
};

struct TDataSetListOptions {
  // Its value is kept under Qt::UserRole in the row's first cell; the current row is found by it.
  const char* KeyField = nullptr;
  // Foreground and background of a row; empty: the list's own.
  std::function<std::pair<QColor, QColor>(cairn::TDataSet& Row)> Colours = {};
};

// Fills the list with the open dataset's rows (empty when closed). While a row is being edited or
// inserted (it cannot be left) the list keeps its rows, the edited one, found by its key, showing
// its values as they are now. Returns the selected or updated row, or -1.
int FillDataSetList(QTableWidget& List, cairn::TDataSet& Data, const std::vector<TListColumn>& Columns,
                    const TDataSetListOptions& Options = {});

}  // namespace bv
