/*
 * Keeps a table widget in step with a dataset. The headers are set first, then the dataset's state
 * picks the path: during an edit just the list row with the same key is rewritten, otherwise the
 * list is emptied and refilled by walking the dataset, which is then put back on its row. Both
 * paths build their cells with ListItem, which reads the row the dataset stands on at that moment.
 */
#include "clients/ui/dataset_list.h"

#include <QTableWidget>
#include <optional>

#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

namespace {

QTableWidgetItem* ListItem(cairn::TDataSet& Data, const TListColumn& Column,
                           const std::optional<std::pair<QColor, QColor>>& Colours) {
  auto* Item = new QTableWidgetItem(ToQString(Column.Text ? Column.Text(Data) : Data.FieldByName(Column.Field)->AsString()));
  if (Colours) {
    Item->setForeground(Colours->first);
    Item->setBackground(Colours->second);
  }
  return Item;
}

}  // namespace

int FillDataSetList(QTableWidget& List, cairn::TDataSet& Data, const std::vector<TListColumn>& Columns,
                    const TDataSetListOptions& Options) {
  const int Count = static_cast<int>(Columns.size());
  List.setColumnCount(Count);
  for (int Column = 0; Column < Count; ++Column) {
    QTableWidgetItem* Header = List.horizontalHeaderItem(Column);
    // An existing header item is kept, so a caption already set there survives; a new one starts
    // with the field name.
    if (!Header) List.setHorizontalHeaderItem(Column, Header = new QTableWidgetItem(Columns[Column].Field));
    Header->setData(TGridLayoutView::FieldNameRole, QString::fromLatin1(Columns[Column].Field));
  }
  // A lambda, because the colours depend on the dataset's current row and have to be asked for
  // again after each move.
  const auto Colours = [&] {
    return Options.Colours ? std::optional(Options.Colours(Data)) : std::nullopt;
  };
  if (Data.Active() && (Data.State() == cairn::dsEdit || Data.State() == cairn::dsInsert)) {
    // The row being edited cannot be left: the list keeps its rows and shows that row as it is now.
    if (!Options.KeyField || Data.State() != cairn::dsEdit) return -1;
    const QString Key = ToQString(Data.FieldByName(Options.KeyField)->AsString());
    for (int Row = 0; Row < List.rowCount(); ++Row) {
      if (!List.item(Row, 0) || List.item(Row, 0)->data(Qt::UserRole).toString() != Key) continue;
      const auto RowColours = Colours();
      for (int Column = 0; Column < Count; ++Column) List.setItem(Row, Column, ListItem(Data, Columns[Column], RowColours));
      // setItem replaced the cell that carried the key; without this the next refresh during an
      // edit would not find the row.
      List.item(Row, 0)->setData(Qt::UserRole, Key);
      return Row;
    }
    return -1;
  }
  List.setRowCount(0);
  if (!Data.Active() || Data.IsEmpty()) return -1;
  // Read before the walk leaves the current row. Without a KeyField nothing is matched and the
  // result is -1.
  const std::string Current = Options.KeyField ? Data.FieldByName(Options.KeyField)->AsString() : std::string();
  const cairn::TBookmark Mark = Data.GetBookmark();
  int Selected = -1;
  int Row = 0;
  for (Data.First(); !Data.Eof(); Data.Next(), ++Row) {
    List.insertRow(Row);
    const auto RowColours = Colours();
    for (int Column = 0; Column < Count; ++Column) List.setItem(Row, Column, ListItem(Data, Columns[Column], RowColours));
    if (Options.KeyField) {
      const std::string Key = Data.FieldByName(Options.KeyField)->AsString();
      List.item(Row, 0)->setData(Qt::UserRole, ToQString(Key));
      if (Key == Current) Selected = Row;
    }
  }
  Data.GotoBookmark(Mark);
  if (Selected >= 0) List.selectRow(Selected);
  return Selected;
}

}  // namespace bv
