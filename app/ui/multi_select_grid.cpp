/*
 * Shows a dataset in a table where staff can choose several rows, edit cells, and see grouped rows
 * and footer texts. SetDataSet builds the model and connects it; from then on a change of current
 * row moves the dataset's record too. A highlighted row isn't necessarily a chosen one: FOrder
 * holds the highlighted rows in the order they were picked, FExplicit tells whether the user or a
 * caller meant them, and SelectedRows combines both. Settings such as editable fields, the error
 * handler and the default layout are kept in the grid, so they may be given before the dataset or
 * outlast a change of it.
 */
#include "app/ui/multi_select_grid.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/grid_export.h"
#include "app/ini_file.h"
#include "app/ui/field_cell_delegate.h"
#include "app/ui/grouped_header.h"
#include "app/ui/qt_text.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// The key for the maps of editors and footer texts, which makes field names match without regard
// to case. The cast to unsigned char is needed because std::toupper is undefined for negative
// values, which bytes above 0x7F may be.
std::string UpperName(std::string_view Name) {
  std::string Upper(Name);
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Upper;
}

// Qt passes no event when a selection changes without the mouse or keyboard; that counts as no
// modifier.
Qt::KeyboardModifiers ModifiersOf(const QEvent* Event) {
  if (!Event) return Qt::NoModifier;
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return static_cast<const QMouseEvent*>(Event)->modifiers();
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return static_cast<const QKeyEvent*>(Event)->modifiers();
    default:
      return Qt::NoModifier;
  }
}

}  // namespace

// The editors of the fields given one: a drop-down list of codes or a number spin box; the
// other editable fields get the program's cell editor for what they hold (the shared date edit,
// a number or a text bounded by the field), which refuses a wrong value in the cell.
class TMultiSelectGrid::TDelegate : public TFieldCellDelegate {
 public:
  // Items decides the kind: when set, the field gets a drop-down list and the numbers are ignored;
  // otherwise a spin box uses them.
  struct TEditor {
    std::function<std::vector<TGridLookupItem>()> Items;  // set for a look-up
    double Minimum = 0, Maximum = 0, Step = 1;
    int Decimals = 0;
  };
  TDelegate(TMultiSelectGrid& Grid) : TFieldCellDelegate(&Grid), FGrid(Grid) {}

  // Each column's cell editor from its field's type and size.
  void DescribeColumns() {
    // Until a dataset is set there are no columns to describe.
    TDataSetGridModel* Model = FGrid.Model();
    if (!Model) return;
    for (int C = 0; C < Model->columnCount(); ++C) {
      const cairn::TField* Field = Model->DataSet().FindField(Model->ColumnField(C));
      // A column without a matching field is left undescribed.
      if (!Field) continue;
      TColumn Column;
      Column.AllowEmpty = !Field->Required();
      switch (Field->DataType()) {
        case cairn::ftDate:
        case cairn::ftDateTime:
          Column.Kind = ckDate;
          break;
        case cairn::ftSmallint:
        case cairn::ftInteger:
        case cairn::ftWord:
        case cairn::ftLargeint:
        case cairn::ftAutoInc:
          Column.Kind = ckWholeNumber;
          break;
        case cairn::ftFloat:
        case cairn::ftCurrency:
        case cairn::ftBCD:
          Column.Kind = ckNumber;
          break;
        default:
          Column.Kind = ckText;
          // Only a string field's size is passed on as a length; other types that land here pass
          // 0.
          Column.MaxLength = Field->DataType() == cairn::ftString ? Field->Size() : 0;
      }
      SetColumn(C, Column);
    }
  }
  std::map<std::string, TEditor> Editors;  // by upper-case field name

  // Null means the field has no editor of its own, and the callers then fall back to
  // TFieldCellDelegate.
  const TEditor* Find(const QModelIndex& Index) const {
    if (!FGrid.Model()) return nullptr;
    const auto It = Editors.find(UpperName(FGrid.Model()->ColumnField(Index.column())));
    return It == Editors.end() ? nullptr : &It->second;
  }

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override {
    const TEditor* Editor = Find(Index);
    if (!Editor) return TFieldCellDelegate::createEditor(Parent, Option, Index);
    if (Editor->Items) {
      auto* Combo = new QComboBox(Parent);
      Combo->setObjectName("GridLookupEditor");
      // Items is called each time an editor opens, so the list may change between edits. The user
      // sees the text; the code travels as the entry's data.
      for (const TGridLookupItem& Item : Editor->Items()) Combo->addItem(Item.Text, Item.Code);
      return Combo;
    }
    auto* Spin = new QDoubleSpinBox(Parent);
    Spin->setObjectName("GridSpinEditor");
    Spin->setRange(Editor->Minimum, Editor->Maximum);
    Spin->setDecimals(Editor->Decimals);
    Spin->setSingleStep(Editor->Step);
    return Spin;
  }

  void setEditorData(QWidget* Widget, const QModelIndex& Index) const override {
    // Find is tested along with the widget's type, so an editor of the same type made by the base
    // class still goes to the base class.
    if (auto* Combo = qobject_cast<QComboBox*>(Widget); Combo && Find(Index)) {
      // Codes may be padded with blanks in the data. One that isn't in the list gives index -1, an
      // empty choice, and setModelData then writes nothing.
      const QString Code = Index.data(Qt::EditRole).toString().trimmed();
      Combo->setCurrentIndex(Combo->findData(Code));
      return;
    }
    if (auto* Spin = qobject_cast<QDoubleSpinBox*>(Widget); Spin && Find(Index)) {
      Spin->setValue(Index.data(Qt::EditRole).toDouble());
      return;
    }
    TFieldCellDelegate::setEditorData(Widget, Index);
  }

  // Grouped rows: each group on its own shade, and a line above its first row.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    if (FGrid.GroupField().empty()) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    // Odd-numbered groups are shaded, before the cell is painted so that its text lies on top.
    // Selected cells are skipped to keep their highlight.
    if (FGrid.GroupOf(Index.row()) % 2 == 1 && !(Option.state & QStyle::State_Selected))
      Painter->fillRect(Option.rect, Option.palette.alternateBase());
    QStyledItemDelegate::paint(Painter, Option, Index);
    // The first row starts a group too, but needs no line under the header.
    if (Index.row() > 0 && FGrid.StartsGroup(Index.row())) {
      Painter->save();
      Painter->setPen(QPen(Option.palette.color(QPalette::Mid), 2));
      Painter->drawLine(Option.rect.topLeft(), Option.rect.topRight());
      Painter->restore();
    }
  }

  void setModelData(QWidget* Widget, QAbstractItemModel* Model,
                    const QModelIndex& Index) const override {
    if (auto* Combo = qobject_cast<QComboBox*>(Widget); Combo && Find(Index)) {
      // Writes only a real change, so opening and leaving a cell doesn't touch the record.
      if (Combo->currentIndex() >= 0 && Combo->currentData() != Index.data(Qt::EditRole))
        Model->setData(Index, Combo->currentData(), Qt::EditRole);
      return;
    }
    if (auto* Spin = qobject_cast<QDoubleSpinBox*>(Widget); Spin && Find(Index)) {
      // Takes over digits typed but not yet turned into the value.
      Spin->interpretText();
      // An empty cell reads as 0, so accepting 0 there would look like no change; the test for
      // empty text makes sure it is written.
      if (Spin->value() != Index.data(Qt::EditRole).toDouble() || Index.data().toString().isEmpty())
        Model->setData(Index, Spin->value(), Qt::EditRole);
      return;
    }
    TFieldCellDelegate::setModelData(Widget, Model, Index);
  }

 private:
  TMultiSelectGrid& FGrid;
};

// The footer line under the viewport: each text under its column, following the columns' widths,
// order and scrolling.
class TMultiSelectGrid::TFooter : public QWidget {
 public:
  explicit TFooter(TMultiSelectGrid& Grid) : QWidget(&Grid), FGrid(Grid) {
    setObjectName("GridFooter");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
  }
  int LineHeight() const { return fontMetrics().height() + 8; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    Painter.setPen(palette().color(QPalette::Mid));
    Painter.drawLine(0, 0, width(), 0);
    Painter.setPen(palette().color(QPalette::ButtonText));
    QFont Bold = font();
    Bold.setBold(true);
    Painter.setFont(Bold);
    const QHeaderView* Header = FGrid.horizontalHeader();
    // Section positions count from the viewport's left edge; this shifts them into the footer's
    // own coordinates.
    const int Left = FGrid.viewport()->x() - x();
    // Without a model the loop ends at once and just the background and the line are painted.
    for (int Logical = 0; FGrid.Model() && Logical < FGrid.Model()->columnCount(); ++Logical) {
      if (Header->isSectionHidden(Logical)) continue;
      const QString Text = FGrid.FooterText(FGrid.Model()->ColumnField(Logical));
      if (Text.isEmpty()) continue;
      const QRect Cell(Left + Header->sectionViewportPosition(Logical), 0,
                       Header->sectionSize(Logical), height());
      Painter.drawText(Cell.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, Text);
    }
  }

 private:
  TMultiSelectGrid& FGrid;
};

// The grid is the parent of both helpers, so Qt deletes them with it.
TMultiSelectGrid::TMultiSelectGrid(QWidget* Parent)
    : QTableView(Parent), FDelegate(new TDelegate(*this)), FFooter(new TFooter(*this)) {
  FFooter->hide();
  setItemDelegate(FDelegate);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A double click isn't among the triggers, since it is reported through RowDoubleClicked instead
  // of opening an editor.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                  QAbstractItemView::SelectedClicked);
  setAlternatingRowColors(true);
  // Tab moves on to the window's next control rather than through the cells.
  setTabKeyNavigation(false);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  // Its groups' titles, when the window gives any (SetColumnGroup).
  setHorizontalHeader(new TGroupedHeader(this));
  // These settings and connections belong to the header object, so they must come after
  // setHorizontalHeader has put the new one in place.
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Logical) {
    if (FModel) emit TitleClicked(ToQString(FModel->ColumnField(Logical)));
  });
  // The footer follows the columns.
  connect(horizontalHeader(), &QHeaderView::sectionResized, FFooter, [this] { FFooter->update(); });
  connect(horizontalHeader(), &QHeaderView::sectionMoved, FFooter, [this] { FFooter->update(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, FFooter, [this] { FFooter->update(); });
}

TMultiSelectGrid::~TMultiSelectGrid() = default;

// Replaces the model, in an order that matters: settings first, then setModel, then the
// connections, and only then the reload, so that its signals already reach the grid. Column
// descriptions and the layout come last, as both need the model's columns.
void TMultiSelectGrid::SetDataSet(cairn::TDataSet& DataSet) {
  TDataSetGridModel* Old = FModel;
  FModel = new TDataSetGridModel(DataSet, this);
  FModel->SetAllFields(true);
  FModel->SetEditableFields(FEditable);
  FModel->SetOnError(FOnError);
  setModel(FModel);
  // Deleted only after setModel has switched the view over, so the view never points at a dead
  // model.
  delete Old;
  // setModel creates a new selection model, so the connections are made anew for each dataset.
  ConnectSelection();
  // The groups are read again with the rows.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { ReadGroups(); });
  connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { ReadGroups(); });
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { ReadGroups(); });
  connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { ReadGroups(); });
  FModel->Reload();
  FDelegate->DescribeColumns();
  if (!FDefaultLayout.empty()) TGridLayoutView::Apply(*this, FDefaultLayout);
  SetCurrentRow(FModel->CurrentRecordRow());
}

void TMultiSelectGrid::ConnectSelection() {
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TMultiSelectGrid::SelectionChange);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current) {
            const int Row = Current.isValid() ? Current.row() : -1;
            // The dataset follows the grid, as its commands act on its current record.
            try {
              // Moving to another record can raise. Exceptions must not travel through Qt's signal
              // delivery, so this one is handed to the error handler here.
              if (Row >= 0) FModel->GotoRow(Row);
            } catch (const std::exception& E) {
              if (FOnError) FOnError(E);
            }
            // Sent even when the dataset's move raised, with -1 when no row is current.
            emit CurrentRowChanged(Row);
          });
}

// Reads the rows again and returns to the dataset's current record with nothing chosen.
void TMultiSelectGrid::Reload() {
  if (!FModel) return;
  // The old row numbers mean nothing once the rows are read again, so they are dropped before the
  // model signals anything.
  FOrder.clear();
  FExplicit = false;
  FModel->Reload();
  FDelegate->DescribeColumns();
  clearSelection();
  FOrder.clear();
  SetCurrentRow(FModel->CurrentRecordRow());
  emit SelectedRowsChanged();
}

// Keeps FOrder in step with Qt's selection while preserving the order of picking. Choosing rows 5,
// 2 and 7 gives 5, 2, 7; dropping 2 leaves 5, 7, and choosing it again puts it at the end.
void TMultiSelectGrid::SelectionChange(const QItemSelection& Selected,
                                       const QItemSelection& Deselected) {
  for (const QItemSelectionRange& Range : Deselected)
    for (int Row = Range.top(); Row <= Range.bottom(); ++Row)
      if (!selectionModel()->isRowSelected(Row, {}))
        FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), Row), FOrder.end());
  // A row already listed keeps its place, so a range that grows over it doesn't count it twice.
  for (const QItemSelectionRange& Range : Selected)
    for (int Row = Range.top(); Row <= Range.bottom(); ++Row)
      if (std::find(FOrder.begin(), FOrder.end(), Row) == FOrder.end()) FOrder.push_back(Row);
  emit SelectedRowsChanged();
}

// The view asks this before it changes the selection, which makes it the place to note whether the
// user means to choose rows. The flags are returned as the base class gives them; only FExplicit
// is updated. When a command neither selects nor toggles, FExplicit stays as it was.
QItemSelectionModel::SelectionFlags TMultiSelectGrid::selectionCommand(const QModelIndex& Index,
                                                                       const QEvent* Event) const {
  const QItemSelectionModel::SelectionFlags Flags = QTableView::selectionCommand(Index, Event);
  const Qt::KeyboardModifiers Modifiers = ModifiersOf(Event);
  // A press on a row already highlighted leaves its choice to the release (a drag may follow).
  const bool Click = Event && (Event->type() == QEvent::MouseButtonPress ||
                               Event->type() == QEvent::MouseButtonRelease);
  if (Modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) {
    // Ctrl or Shift makes a choice of the rows, whether it comes with a click or with the keys.
    if (Flags & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)) FExplicit = true;
  } else if ((Flags & QItemSelectionModel::Clear) && (Flags & QItemSelectionModel::Select)) {
    // A plain click chooses its row where the window says so; a move by the keys never does.
    FExplicit = FClickSelects && Click;
  }
  return Flags;
}

// The chosen rows in the order they were picked. Moving to row 4 with the arrow keys highlights it
// but returns nothing; dragging over rows 4 to 6 returns all three, and a Ctrl+click on row 4
// returns it alone.
std::vector<int> TMultiSelectGrid::SelectedRows() const {
  if (!FModel) return {};
  // A drag over several rows selects them without a modifier.
  if (!FExplicit && FOrder.size() <= 1) return {};
  std::vector<int> Rows;
  // Rows removed since they were picked may still be listed, so numbers outside the model are left
  // out.
  for (int Row : FOrder)
    if (Row >= 0 && Row < FModel->rowCount()) Rows.push_back(Row);
  return Rows;
}

// In the same order as SelectedRows, and empty when that is.
std::vector<cairn::TBookmark> TMultiSelectGrid::SelectedBookmarks() const {
  std::vector<cairn::TBookmark> Marks;
  for (int Row : SelectedRows()) Marks.push_back(FModel->RowBookmark(Row));
  return Marks;
}

// Adds to the rows already highlighted instead of replacing them, and ignores a row outside the
// model.
void TMultiSelectGrid::AddToSelection(int Row) {
  if (!FModel || Row < 0 || Row >= FModel->rowCount()) return;
  // Set before the selection changes, because listeners to SelectedRowsChanged may ask for
  // SelectedRows during the call.
  FExplicit = true;
  selectionModel()->select(FModel->index(Row, 0),
                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The current row stays where it is. The closing signal goes out even if nothing was highlighted,
// since FExplicit may have changed.
void TMultiSelectGrid::UnselectAll() {
  clearSelection();
  FOrder.clear();
  FExplicit = false;
  emit SelectedRowsChanged();
}

void TMultiSelectGrid::selectAll() {
  // Needed for a grid of one row, which would otherwise count as merely highlighted.
  FExplicit = true;
  QTableView::selectAll();
}

int TMultiSelectGrid::CurrentRow() const {
  const QModelIndex Current = currentIndex();
  return Current.isValid() ? Current.row() : -1;
}

// Makes a row current, highlights it alone and scrolls to it, without counting it as chosen. The
// dataset follows through currentRowChanged.
void TMultiSelectGrid::SetCurrentRow(int Row) {
  if (!FModel || Row < 0 || Row >= FModel->rowCount()) return;
  // Keeps the current column where it can, so the view doesn't jump sideways.
  int Column = currentIndex().isValid() ? currentIndex().column() : -1;
  if (Column < 0 || isColumnHidden(Column)) Column = horizontalHeader()->logicalIndex(0);
  // Looks for the first visible column in display order, and gives up when all are hidden, as a
  // current cell needs a column that can be shown.
  for (int Visual = 0; Column < 0 || isColumnHidden(Column); ++Visual) {
    if (Visual >= horizontalHeader()->count()) return;
    Column = horizontalHeader()->logicalIndex(Visual);
  }
  const QModelIndex Index = FModel->index(Row, Column);
  // Cleared before the selection moves, so that listeners don't take this row for a choice.
  FExplicit = false;
  selectionModel()->setCurrentIndex(
      Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(Index);
}

// Puts the dataset on the grid's current row before a command acts on it; false without a model.
bool TMultiSelectGrid::GotoCurrent() {
  return FModel && FModel->GotoRow(CurrentRow());
}

void TMultiSelectGrid::SetEditableFields(std::vector<std::string> Fields) {
  // The model is served first, because the next line moves the list into the member that
  // SetDataSet hands to later models.
  if (FModel) FModel->SetEditableFields(Fields);
  FEditable = std::move(Fields);
}

void TMultiSelectGrid::SetOnError(TDataSetGridModel::TErrorHandler Handler) {
  if (FModel) FModel->SetOnError(Handler);
  FOnError = std::move(Handler);
}

// Takes the place of an editor given to the field earlier, of either kind. The function is kept
// and called at each edit, so whatever it refers to must stay alive.
void TMultiSelectGrid::SetLookupEditor(std::string Field,
                                       std::function<std::vector<TGridLookupItem>()> Items) {
  TDelegate::TEditor Editor;
  Editor.Items = std::move(Items);
  FDelegate->Editors[UpperName(Field)] = std::move(Editor);
}

void TMultiSelectGrid::SetSpinEditor(std::string Field, double Minimum, double Maximum,
                                     int Decimals, double Step) {
  // Items stays unset, which is what makes createEditor build a spin box.
  TDelegate::TEditor Editor;
  Editor.Minimum = Minimum;
  Editor.Maximum = Maximum;
  Editor.Decimals = Decimals;
  Editor.Step = Step;
  FDelegate->Editors[UpperName(Field)] = std::move(Editor);
}

// An empty text removes the field's entry, and the footer disappears with the last one.
void TMultiSelectGrid::SetFooterText(std::string_view Field, const QString& Text) {
  if (Text.isEmpty())
    FFooterTexts.erase(UpperName(Field));
  else
    FFooterTexts[UpperName(Field)] = Text;
  const bool Shown = !FFooterTexts.empty();
  if (Shown != FFooter->isVisible()) {
    FFooter->setVisible(Shown);
    // Showing or hiding the footer changes the space left for the rows, which updateGeometries
    // divides; a changed text needs just the repaint below.
    updateGeometries();
  }
  FFooter->update();
}

QString TMultiSelectGrid::FooterText(std::string_view Field) const {
  const auto It = FFooterTexts.find(UpperName(Field));
  return It == FFooterTexts.end() ? QString() : It->second;
}

void TMultiSelectGrid::updateGeometries() {
  // The table view sets the margins of its headers; the footer's goes below them.
  QTableView::updateGeometries();
  const int Footer = FFooter && FFooter->isVisible() ? FFooter->LineHeight() : 0;
  QMargins Margins = viewportMargins();
  if (Margins.bottom() != Footer) {
    Margins.setBottom(Footer);
    setViewportMargins(Margins);
  }
  if (Footer > 0) {
    // Read after the margin is set, since that resizes the viewport. QRect::bottom is the last
    // pixel inside, so a viewport with top 24 and height 200 ends at 223 and the footer starts at
    // 224.
    const QRect View = viewport()->geometry();
    FFooter->setGeometry(frameWidth(), View.bottom() + 1, width() - 2 * frameWidth(), Footer);
  }
}

void TMultiSelectGrid::SetGroupField(std::string_view Field) {
  // The alternating colours are remembered only when grouping starts. Going from one group field
  // to another would otherwise store the false set below, and they wouldn't return when grouping
  // ends.
  if (FGroupField.empty() && !Field.empty()) FAlternating = alternatingRowColors();
  FGroupField.assign(Field);
  setAlternatingRowColors(FGroupField.empty() ? FAlternating : false);
  ReadGroups();
  viewport()->update();
}

// Numbers the groups by comparing each row with the one before: values A, A, B, A give 0, 0, 1, 2.
// Rows must therefore be sorted by the field for each value to form a single group. It reads every
// row and runs after each change of data.
void TMultiSelectGrid::ReadGroups() {
  FGroups.clear();
  if (!FModel || FGroupField.empty()) return;
  int Group = 0;
  std::string Previous;
  for (int Row = 0; Row < FModel->rowCount(); ++Row) {
    const std::string Value = FModel->Cell(Row, FGroupField);
    if (Row > 0 && Value != Previous) ++Group;
    FGroups.push_back(Group);
    Previous = Value;
  }
}

// A row outside the list, or any row while grouping is off, counts as group 0 and so stays
// unshaded.
int TMultiSelectGrid::GroupOf(int Row) const {
  return Row >= 0 && Row < static_cast<int>(FGroups.size()) ? FGroups[static_cast<size_t>(Row)] : 0;
}

// Row 0 is tested first, as it has no row before it to compare with.
bool TMultiSelectGrid::StartsGroup(int Row) const {
  if (Row < 0 || Row >= static_cast<int>(FGroups.size())) return false;
  return Row == 0 || FGroups[static_cast<size_t>(Row)] != FGroups[static_cast<size_t>(Row) - 1];
}

// Applied at once when there is a model; otherwise SetDataSet applies it.
void TMultiSelectGrid::SetDefaultLayout(std::vector<TGridColumn> Columns) {
  FDefaultLayout = std::move(Columns);
  if (FModel) TGridLayoutView::Apply(*this, FDefaultLayout);
}

void TMultiSelectGrid::LoadLayout(const TIniFile& File, std::string_view Section) {
  const std::vector<TGridColumn> Saved = LoadGridLayout(File, Section);
  // An empty section means nothing was saved, so the default is used; if that is empty too, the
  // columns stay as they are.
  TGridLayoutView::Apply(*this, Saved.empty() ? FDefaultLayout : Saved);
}

void TMultiSelectGrid::SaveLayout(TIniFile& File, std::string_view Section) const {
  TGridLayoutView::Save(*this, File, Section);
}

void TMultiSelectGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The row under the mouse is the one meant: the double click's first press may have moved the
  // dataset and read the rows again, which drops the index the view itself would compare.
  const QModelIndex Index = indexAt(Event->position().toPoint());
  if (Event->button() == Qt::LeftButton && Index.isValid()) {
    // The base class isn't called for this click, so its own double-click handling, including the
    // doubleClicked signal, doesn't run.
    Event->accept();
    emit RowDoubleClicked(Index.row());
    return;
  }
  QTableView::mouseDoubleClickEvent(Event);
}

void TMultiSelectGrid::SetColumnGroup(const QString& Title, const QStringList& Fields) {
  // The cast holds because the constructor installs a TGroupedHeader; setting another kind of
  // header on the grid would break it.
  static_cast<TGroupedHeader*>(horizontalHeader())->SetGroup(Title, Fields);
}

// Copies the visible columns and the wanted rows as text. Without a model the result has its title
// but no columns or rows.
TGridExport ExportContents(const TMultiSelectGrid& Grid, std::string Title, bool SelectedOnly) {
  TGridExport Export;
  Export.Title = std::move(Title);
  TDataSetGridModel* Model = Grid.Model();
  if (!Model) return Export;
  std::vector<std::string> Fields;
  // In the order staff see them.
  const QHeaderView* Header = Grid.horizontalHeader();
  for (int Visual = 0; Visual < Model->columnCount(); ++Visual) {
    const int Column = Header->logicalIndex(Visual);
    if (Column < 0 || Grid.isColumnHidden(Column)) continue;
    // The field and its title are added together, so that each row's cells line up with the
    // titles.
    Fields.push_back(Model->ColumnField(Column));
    Export.Columns.push_back(FromQString(
        Model->headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString().replace('\n', ' ')));
  }
  std::vector<int> Rows;
  if (SelectedOnly) {
    // These come in the order of picking, not from top to bottom, and a row that is only
    // highlighted isn't exported.
    Rows = Grid.SelectedRows();
  } else {
    for (int Row = 0; Row < Model->rowCount(); ++Row) Rows.push_back(Row);
  }
  for (int Row : Rows) {
    std::vector<std::string> Cells;
    for (const std::string& Field : Fields) Cells.push_back(Model->Cell(Row, Field));
    Export.Rows.push_back(std::move(Cells));
  }
  return Export;
}

}  // namespace bv
