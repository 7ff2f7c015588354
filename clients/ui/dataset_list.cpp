#include "clients/ui/dataset_list.h"

#include <QTableWidget>
#include <optional>

#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

int FillDataSetList(QTableWidget& List, cairn::TDataSet& Data, const std::vector<TListColumn>& Columns,
                    const TDataSetListOptions& Options) {
  List.setRowCount(0);
  List.setColumnCount(static_cast<int>(Columns.size()));
  for (int Column = 0; Column < static_cast<int>(Columns.size()); ++Column) {
    QTableWidgetItem* Header = List.horizontalHeaderItem(Column);
    if (!Header) List.setHorizontalHeaderItem(Column, Header = new QTableWidgetItem(Columns[Column].Field));
    Header->setData(TGridLayoutView::FieldNameRole, QString::fromLatin1(Columns[Column].Field));
  }
  if (!Data.Active() || Data.State() == cairn::dsEdit || Data.State() == cairn::dsInsert) return -1;
  if (Data.IsEmpty()) return -1;
  const std::string Current = Options.KeyField ? Data.FieldByName(Options.KeyField)->AsString() : std::string();
  const cairn::TBookmark Mark = Data.GetBookmark();
  int Selected = -1;
  int Row = 0;
  for (Data.First(); !Data.Eof(); Data.Next(), ++Row) {
    List.insertRow(Row);
    const auto Colours = Options.Colours ? std::optional(Options.Colours(Data)) : std::nullopt;
    for (int Column = 0; Column < static_cast<int>(Columns.size()); ++Column) {
      const TListColumn& C = Columns[Column];
      auto* Item = new QTableWidgetItem(ToQString(C.Text ? C.Text(Data) : Data.FieldByName(C.Field)->AsString()));
      if (Colours) {
        Item->setForeground(Colours->first);
        Item->setBackground(Colours->second);
      }
      List.setItem(Row, Column, Item);
    }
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
