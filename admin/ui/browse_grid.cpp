/*
 * Shows a table in a tree view with a text filter, optional grouping, summaries and a saved
 * layout. SetTable, the filter box and the group box all lead to Rebuild, which picks the rows to
 * show into FShown and fills the model from them. Each data row carries its table row number under
 * TableRowRole, and selection and export use it to get back to the table. FFilling is true while
 * code changes the controls, so that their signals do not start extra rebuilds. WriteExcelWorkbook
 * writes what Contents returns and needs no widget.
 */
#include "admin/ui/browse_grid.h"

#include <xlsxwriter.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <sstream>

#include "app/ini_file.h"
#include "app/ui/qt_text.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

constexpr int TableRowRole = Qt::UserRole + 1;

// The whole text must be a number: "120" is read, while "120px" and an empty text are refused.
bool ReadInt(std::string_view Text, int& Value) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size();
}
// The sort value is kept apart from the shown text, which CellItem leaves as it was.
constexpr int SortRole = Qt::UserRole + 2;

QStandardItem* CellItem(const std::string& Text) {
  auto* Item = new QStandardItem(ToQString(Text));
  Item->setEditable(false);
  double Number = 0;
  if (!Text.empty() && cairn::TryStrToFloat(Text, Number)) {
    // Stored as a number, 9 sorts before 10; as text, "10" would come first. Other text is stored
    // in capitals so that sorting ignores case.
    Item->setData(Number, SortRole);
    Item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else {
    Item->setData(ToQString(Text).toUpper(), SortRole);
  }
  return Item;
}

}  // namespace

TBrowseGrid::TBrowseGrid(QWidget* Parent) : QWidget(Parent) {
  FFilter = new QLineEdit(this);
  FFilter->setObjectName("EditFilter");
  FFilter->setPlaceholderText("Filter: rows holding this text");
  FFilter->setClearButtonEnabled(true);
  FGroupBy = new QComboBox(this);
  FGroupBy->setObjectName("ComboBoxGroupBy");
  FGroupBy->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* GroupLabel = new QLabel("&Group by:", this);
  GroupLabel->setBuddy(FGroupBy);
  auto* Top = new QHBoxLayout;
  Top->addWidget(FFilter, 1);
  Top->addWidget(GroupLabel);
  Top->addWidget(FGroupBy);

  FModel = new QStandardItemModel(this);
  FModel->setSortRole(SortRole);
  FTree = new QTreeView(this);
  FTree->setObjectName("TreeViewBrowse");
  FTree->setModel(FModel);
  FTree->setSortingEnabled(true);
  FTree->setAlternatingRowColors(true);
  FTree->setUniformRowHeights(true);
  FTree->header()->setSectionsMovable(true);
  FTree->header()->setContextMenuPolicy(Qt::CustomContextMenu);
  // Column -1 means no sorting, so rows stay in table order until the user clicks a header.
  FTree->sortByColumn(-1, Qt::AscendingOrder);
  FFooter = new QLabel(this);
  FFooter->setObjectName("LabelFooter");
  FFooter->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FFooter->setFrameShape(QFrame::StyledPanel);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addLayout(Top);
  Layout->addWidget(FTree, 1);
  Layout->addWidget(FFooter);

  connect(FFilter, &QLineEdit::textChanged, this, [this] { Refilter(); });
  // Clearing and refilling the box also changes its index, and the flag keeps those changes from
  // rebuilding a half-filled grid.
  connect(FGroupBy, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFilling) Rebuild();
  });
  connect(FTree->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    const int Column = FTree->header()->logicalIndexAt(At);
    // The index is -1 when the click falls beyond the last column.
    if (Column < 0 || !FTable) return;
    QMenu Menu(this);
    Menu.addAction("Group by this column",
                   [this, Column] { SetGroupColumn(FTable->Columns[Column]); });
    Menu.addAction("Remove the grouping", [this] { SetGroupColumn(""); });
    Menu.exec(FTree->header()->mapToGlobal(At));
  });
  // The view gets its selection model from setModel, so this connection has to come after that
  // call.
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current) { emit CurrentRowChanged(TableRow(Current)); });
}

std::string TBrowseGrid::Caption(size_t Column) const {
  const std::string& Name = FTable->Columns[Column];
  auto Found = FCaptions.find(Name);
  return Found != FCaptions.end() ? Found->second : Name;
}

// Keeps the pointer and copies no rows, so the table must stay alive and unchanged until another
// SetTable or Clear.
void TBrowseGrid::SetTable(const TBrowseTable* Table, const TViewSummaries& Summaries,
                           std::function<bool(size_t)> Accept) {
  // Read before the box is cleared, so the grouping survives a new table that has the same column.
  const std::string Group = GroupColumn();
  FTable = Table;
  FSummaries = Summaries;
  FAccept = std::move(Accept);
  FFilling = true;
  FGroupBy->clear();
  FGroupBy->addItem("(no grouping)", QString());
  if (FTable)
    for (size_t C = 0; C < FTable->Columns.size(); ++C)
      FGroupBy->addItem(ToQString(Caption(C)), ToQString(FTable->Columns[C]));
  const int Kept = FGroupBy->findData(ToQString(Group));
  // Index 0 is "(no grouping)"; it is also the choice when the old group column is gone and
  // findData gives -1.
  FGroupBy->setCurrentIndex(Kept > 0 ? Kept : 0);
  FFilling = false;
  Rebuild();
}

void TBrowseGrid::Clear() {
  SetTable(nullptr, {});
}

void TBrowseGrid::SetColumnCaption(const std::string& Column, const std::string& Caption) {
  // Stored by column name even when no table is set, so a caption can be given in advance and also
  // applies to later tables.
  FCaptions[Column] = Caption;
  if (!FTable) return;
  const int C = FTable->ColumnIndex(Column);
  if (C < 0) return;
  FModel->setHeaderData(C, Qt::Horizontal, ToQString(Caption));
  const int Item = FGroupBy->findData(ToQString(FTable->Columns[C]));
  if (Item > 0) FGroupBy->setItemText(Item, ToQString(Caption));
}

void TBrowseGrid::SetColumnHidden(const std::string& Column, bool Hidden) {
  if (Hidden)
    FHidden.insert(Column);
  else
    FHidden.erase(Column);
  // The choice is already in FHidden, and Rebuild applies it once there is a table.
  if (!FTable) return;
  const int C = FTable->ColumnIndex(Column);
  if (C >= 0) FTree->setColumnHidden(C, Hidden);
}

void TBrowseGrid::Refilter() {
  if (!FFilling) Rebuild();
}

void TBrowseGrid::SetGroupColumn(const std::string& Column) {
  const int Item = Column.empty() ? 0 : FGroupBy->findData(ToQString(Column));
  if (Item < 0) return;
  // Setting the index a combo box already has sends no signal, so the rebuild is called directly.
  // In the other branch the signal does it, and a second call would only repeat the work.
  if (FGroupBy->currentIndex() == Item)
    Rebuild();
  else
    FGroupBy->setCurrentIndex(Item);
}

std::string TBrowseGrid::GroupColumn() const {
  return FromQString(FGroupBy->currentData().toString());
}

void TBrowseGrid::SetFilterText(const QString& Text) {
  FFilter->setText(Text);
}

int TBrowseGrid::TableRow(const QModelIndex& Index) const {
  if (!Index.isValid()) return -1;
  // The row number sits only on the item in column 0, so a cell in another column is first led
  // back there. A group row has no number and gives -1.
  const QVariant Row = FModel->itemFromIndex(Index.siblingAtColumn(0))->data(TableRowRole);
  return Row.isValid() ? Row.toInt() : -1;
}

void TBrowseGrid::Rebuild() {
  // Saved first because clearing the model removes the columns, and with them their order and
  // widths.
  const QByteArray Header = FTree->header()->saveState();
  const bool HadColumns = FModel->columnCount() > 0;
  FModel->clear();
  FShown.clear();
  if (!FTable) {
    FFooter->clear();
    return;
  }
  QStringList Captions;
  for (size_t C = 0; C < FTable->Columns.size(); ++C) Captions << ToQString(Caption(C));
  FModel->setHorizontalHeaderLabels(Captions);
  const QString Filter = FFilter->text().trimmed();
  for (size_t R = 0; R < FTable->Rows.size(); ++R) {
    // The caller's test comes before the filter, and a row must pass both.
    if (FAccept && !FAccept(R)) continue;
    if (!Filter.isEmpty()) {
      bool Holds = false;
      // The values of hidden columns are searched too, so a row can match on text that is not
      // visible.
      for (const std::string& Value : FTable->Rows[R])
        if (ToQString(Value).contains(Filter, Qt::CaseInsensitive)) {
          Holds = true;
          break;
        }
      if (!Holds) continue;
    }
    FShown.push_back(R);
  }
  auto RowItems = [this](size_t R) {
    QList<QStandardItem*> Items;
    for (const std::string& Value : FTable->Rows[R]) Items << CellItem(Value);
    // Needs at least one value in the row, since the number is stored on the first item.
    Items[0]->setData(static_cast<int>(R), TableRowRole);
    return Items;
  };
  const int Group = FTable->ColumnIndex(GroupColumn());
  if (Group < 0) {
    for (size_t R : FShown) FModel->appendRow(RowItems(R));
  } else {
    // Groups in the order of their first row, each with its summaries in the group row.
    std::vector<std::string> Order;
    // The map collects the members but sorts its keys, so Order keeps the order of first
    // appearance. Keys B, A, B give group B with 2 rows, then A with 1.
    std::map<std::string, std::vector<size_t>> Groups;
    for (size_t R : FShown) {
      const std::string& Key = FTable->Rows[R][Group];
      if (!Groups.count(Key)) Order.push_back(Key);
      Groups[Key].push_back(R);
    }
    for (const std::string& Key : Order) {
      const std::vector<size_t>& Members = Groups[Key];
      std::string Text = Caption(Group) + ": " + (Key.empty() ? "(none)" : Key) + " (" +
                         std::to_string(Members.size()) + ")";
      for (const TSummaryDef& Def : FSummaries.Group)
        Text += "   " + SummaryText(Def, *FTable, &Members);
      auto* GroupItem = new QStandardItem(ToQString(Text));
      GroupItem->setEditable(false);
      GroupItem->setData(ToQString(Key).toUpper(), SortRole);
      QFont Bold = GroupItem->font();
      Bold.setBold(true);
      GroupItem->setFont(Bold);
      for (size_t R : Members) GroupItem->appendRow(RowItems(R));
      FModel->appendRow(GroupItem);
      // The span is set by row number, so the group row must already be in the model.
      FTree->setFirstColumnSpanned(FModel->rowCount() - 1, QModelIndex(), true);
    }
    FTree->expandAll();
  }
  // Skipped on the first fill, when the saved state describes no columns.
  if (HadColumns) FTree->header()->restoreState(Header);
  // Applied after restoreState, which brings back the old visibility as well; FHidden has the last
  // word.
  for (size_t C = 0; C < FTable->Columns.size(); ++C)
    FTree->setColumnHidden(static_cast<int>(C), FHidden.count(FTable->Columns[C]) > 0);
  // Only the first fill fits the widths to the contents, so widths the user has set survive later
  // rebuilds.
  if (!HadColumns) FTree->header()->resizeSections(QHeaderView::ResizeToContents);
  FFooter->setText(ToQString(FooterText()));
}

std::string TBrowseGrid::FooterText() const {
  if (!FTable) return "";
  std::string Text;
  // The footer is computed over FShown, so it covers the rows that passed the filter and not the
  // whole table.
  for (const TSummaryDef& Def : FSummaries.Footer)
    Text += (Text.empty() ? "" : "    ") + SummaryText(Def, *FTable, &FShown);
  return Text;
}

// Walks the model instead of the table, so rows come out filtered, grouped and sorted as on
// screen. Hidden columns are left out, and the others keep the table's order even if the user
// moved them.
TGridExport TBrowseGrid::Contents(const std::string& Title, bool ExpandGroups) const {
  TGridExport Grid;
  Grid.Title = Title;
  if (!FTable) return Grid;
  std::vector<size_t> Columns;
  for (size_t C = 0; C < FTable->Columns.size(); ++C)
    if (!FHidden.count(FTable->Columns[C])) {
      Columns.push_back(C);
      Grid.Columns.push_back(Caption(C));
    }
  auto Row = [&](size_t R) {
    std::vector<std::string> Values;
    for (size_t C : Columns) Values.push_back(FTable->Rows[R][C]);
    return Values;
  };
  for (int G = 0; G < FModel->rowCount(); ++G) {
    QStandardItem* Item = FModel->item(G);
    const QVariant TableRow = Item->data(TableRowRole);
    // A top-level item with a row number is a data row of an ungrouped grid; one without is a
    // group row.
    if (TableRow.isValid()) {
      Grid.Rows.push_back(Row(TableRow.toInt()));
      continue;
    }
    std::vector<std::string> GroupRow(Columns.size());
    // With all columns hidden there is no cell to hold the group's text.
    if (!GroupRow.empty()) GroupRow[0] = FromQString(Item->text());
    Grid.Rows.push_back(GroupRow);
    if (ExpandGroups)
      for (int R = 0; R < Item->rowCount(); ++R)
        Grid.Rows.push_back(Row(Item->child(R)->data(TableRowRole).toInt()));
  }
  return Grid;
}

void TBrowseGrid::SaveLayout(TIniFile& Ini, const std::string& Section) const {
  if (!FTable) return;
  std::string Columns;
  for (int C = 0; C < FModel->columnCount(); ++C) {
    const int Visual = FTree->header()->visualIndex(C);
    // Each entry is name, visual position and width, such as "City:2:120", with commas between
    // entries. RestoreLayout reads this same form, so the two must change together.
    Columns += (C ? "," : "") + FTable->Columns[C] + ":" + std::to_string(Visual) + ":" +
               std::to_string(FTree->header()->sectionSize(C));
  }
  Ini.WriteSection(
      Section,
      {{"GroupBy", GroupColumn()}, {"Filter", FromQString(FFilter->text())}, {"Columns", Columns}});
}

// Returns false when an entry is damaged, yet still applies the good ones. Without a table nothing
// is read, and the answer is true.
bool TBrowseGrid::RestoreLayout(const TIniFile& Ini, const std::string& Section, bool WithFilter) {
  if (!FTable) return true;
  bool Sound = true;
  const std::string Columns = Ini.ReadString(Section, "Columns", "");
  std::stringstream Entries(Columns);
  std::string Entry;
  std::vector<std::pair<int, int>> Moves;  // logical, visual
  while (std::getline(Entries, Entry, ',')) {
    // In "City:2:120" the colons are at 4 and 6, so the position is "2" and the width "120". A ==
    // B means there is only one colon and a part is missing.
    const size_t A = Entry.find(':'), B = Entry.rfind(':');
    int Visual = 0, Width = 0;
    if (A == std::string::npos || A == B || !ReadInt(Entry.substr(A + 1, B - A - 1), Visual) ||
        !ReadInt(Entry.substr(B + 1), Width) || Width < 0 || Width > 5000) {
      Sound = false;
      continue;
    }
    const int C = FTable->ColumnIndex(Entry.substr(0, A));
    if (C < 0) continue;  // a column the view no longer has
    FTree->header()->resizeSection(C, Width);
    Moves.emplace_back(C, Visual);
  }
  // Placing columns from left to right keeps a later move from disturbing one already placed. For
  // A, B, C saved with C at 0, A at 1 and B at 2, moving C to 0 already gives C, A, B, and the
  // other two moves change nothing.
  std::sort(Moves.begin(), Moves.end(),
            [](const auto& L, const auto& R) { return L.second < R.second; });
  for (const auto& [Logical, Visual] : Moves)
    if (Visual >= 0 && Visual < FModel->columnCount())
      FTree->header()->moveSection(FTree->header()->visualIndex(Logical), Visual);
  // Group and filter are set under the flag, so one rebuild at the end covers both.
  FFilling = true;
  const std::string Group = Ini.ReadString(Section, "GroupBy", "");
  const int Item = Group.empty() ? 0 : FGroupBy->findData(ToQString(Group));
  // A saved group column that no longer exists falls back to no grouping.
  FGroupBy->setCurrentIndex(Item >= 0 ? Item : 0);
  FFilter->setText(WithFilter ? ToQString(Ini.ReadString(Section, "Filter", "")) : QString());
  FFilling = false;
  Rebuild();
  return Sound;
}

void WriteExcelWorkbook(const TGridExport& Grid, const std::string& FileName) {
  lxw_workbook* Workbook = workbook_new(FileName.c_str());
  if (!Workbook) throw cairn::Exception("The file " + FileName + " could not be created.");
  lxw_worksheet* Sheet = workbook_add_worksheet(Workbook, nullptr);
  lxw_format* Bold = workbook_add_format(Workbook);
  format_set_bold(Bold);
  // The workbook library expects UTF-8, so each text is converted before it is written.
  auto Text = [](const std::string& Value) { return ToQString(Value).toUtf8().toStdString(); };
  for (size_t C = 0; C < Grid.Columns.size(); ++C)
    worksheet_write_string(Sheet, 0, static_cast<lxw_col_t>(C), Text(Grid.Columns[C]).c_str(),
                           Bold);
  for (size_t R = 0; R < Grid.Rows.size(); ++R)
    for (size_t C = 0; C < Grid.Rows[R].size(); ++C) {
      const std::string& Value = Grid.Rows[R][C];
      if (Value.empty()) continue;
      double Number = 0;
      // Row 0 holds the captions, so data row R goes to sheet row R + 1.
      const auto Row = static_cast<lxw_row_t>(R + 1);
      const auto Col = static_cast<lxw_col_t>(C);
      // Text that reads as a number is written as a number cell, so the spreadsheet can calculate
      // with it.
      if (cairn::TryStrToFloat(Value, Number))
        worksheet_write_number(Sheet, Row, Col, Number, nullptr);
      else
        worksheet_write_string(Sheet, Row, Col, Text(Value).c_str(), nullptr);
    }
  // Closing is what writes the file and frees the workbook, so a path that cannot be written shows
  // up here, and the pointers must not be used afterwards.
  if (workbook_close(Workbook) != LXW_NO_ERROR)
    throw cairn::Exception("The file " + FileName + " could not be written.");
}

}  // namespace bv
