/*
 * Shows the client table as a grid and keeps the grid's selection and the table's current record
 * in step. The model holds a text copy of the rows, each with a bookmark, so painting and export
 * never move the table's cursor. Selecting a grid row goes through MoveTo to the table;
 * SelectCurrent goes the other way with the selection's signals blocked, so the two directions do
 * not answer each other. An edit is posted to the table first and then copied back. A new sort
 * order needs a full reload, because the copy keeps the order in which it was read.
 */
#include "clients/ui/form_client_browse.h"

#include <QKeyEvent>
#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/grid_export.h"
#include "app/helpers.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "clients/client_window_rules.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

namespace {

// An entry's position in the array below is the model's column number, so reordering entries
// reorders the grid, the cells of each row and the export together.
struct TBrowseColumn {
  const char* Field;
  int Width;  // characters
  const char* Title;
  bool ReadOnly;
};

// A '~' in a title becomes a line break in the header and a space in the export: "Client~ID" is
// exported as "Client ID".
const TBrowseColumn BrowseColumns[] = {
    {"PERSON_ID", 6, "Person~ID", true},
    {"CLIENT_ID", 8, "Client~ID", true},
    {"FIRST_NAME", 9, "First", false},
    {"LAST_NAME", 12, "Last", false},
    {"PHONE", 12, "Phone", false},
    {"ADDRESS1", 22, "Address", false},
    {"CITY", 13, "City", false},
    {"ZIP", 7, "Zip", false},
    {"HOUSEHOLD_ID", 8, "Household~ID", true},
    {"DOB", 10, "Birthdate", false},
    {"STATUS", 5, "Stat", true},
    {"DEF_RTE", 7, "Rte", true},
    {"DEF_STOP", 7, "Stop", true},
    {"MONDAY", 2, "Mo", false},
    {"TUESDAY", 2, "Tu", false},
    {"WEDNESDAY", 2, "We", false},
    {"THURSDAY", 2, "Th", false},
    {"FRIDAY", 2, "Fr", false},
    {"SATURDAY", 2, "Sa", false},
    {"SUNDAY", 2, "Su", false},
    {"DELIVERY_TYPE", 8, "Delivery~Type", false},
    {"ONGOING_FREQUENCY_DESC", 8, "Frequency", false},
};

}  // namespace

// The client rows as the grid shows them, read once per reload with the table's scroll handlers
// detached; a row is reached again through its bookmark.
class TClientBrowseModel : public QAbstractTableModel {
 public:
  explicit TClientBrowseModel(TDataModule1& Module, QObject* Parent)
      : QAbstractTableModel(Parent), FModule(Module) {}

  int rowCount(const QModelIndex& = {}) const override { return int(FRows.size()); }
  int columnCount(const QModelIndex& = {}) const override { return int(std::size(BrowseColumns)); }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (!Index.isValid()) return {};
    if (Role == Qt::DisplayRole || Role == Qt::EditRole)
      return ToQString(FRows[Index.row()].Cells[Index.column()]);
    return {};
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole)
      return QString(BrowseColumns[Section].Title).replace('~', '\n');
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  }
  // A cell can be edited only if its column, the table and the field all allow it. The table is
  // asked each time, so reopening it read-only takes effect without a reload.
  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    Qt::ItemFlags Flags = QAbstractTableModel::flags(Index);
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    const cairn::TField* Field = Clients.FindField(BrowseColumns[Index.column()].Field);
    if (!BrowseColumns[Index.column()].ReadOnly && !Clients.ReadOnly() && Field != nullptr &&
        !Field->ReadOnly())
      Flags |= Qt::ItemIsEditable;
    return Flags;
  }
  // Writes one cell through the table; false tells the view that the old value stands.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
    if (Role != Qt::EditRole || !Index.isValid()) return false;
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    try {
      // Edit works on the table's current record, so the table has to be on this row first.
      MoveTo(Index.row());
      Clients.Edit();
      Clients.FieldByName(BrowseColumns[Index.column()].Field)
          ->SetText(FromQString(Value.toString()));
      Clients.Post();
    } catch (const std::exception& E) {
      // A refused value or post can leave the record in editing, so the edit is dropped here. The
      // state is tested because the failure may have come before Edit took effect.
      if (Clients.State() == cairn::dsEdit) Clients.Cancel();
      FModule.Prompt().Show(pkError, E.what());
      return false;
    }
    // The whole row is read again, not just the typed cell, so other fields changed by the post
    // show too. The row keeps its place until the next Reload, even if its sort key changed.
    FRows[Index.row()] = ReadRow(Clients);
    emit dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
    return true;
  }

  void Reload() {
    beginResetModel();
    FRows.clear();
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (Clients.Active()) {
      TDataModule1& Module = FModule;
      // With the handlers attached, reading 500 clients would run them some 500 times and drag the
      // other windows along.
      Clients.SetBeforeScroll({});
      Clients.SetAfterScroll({});
      try {
        // An empty table has no record to mark; the empty bookmark then skips the return below.
        const cairn::TBookmark Current = Clients.IsEmpty() ? cairn::TBookmark() : Clients.GetBookmark();
        for (Clients.First(); !Clients.Eof(); Clients.Next()) FRows.push_back(ReadRow(Clients));
        if (!Current.empty()) Clients.GotoBookmark(Current);
      } catch (const std::exception&) {
        // A failed read keeps the rows read so far, and the handlers are still put back below.
        LogException("TFormClientBrowse.Reload", std::current_exception());
      }
      // The handlers hold the data module and not this model, since they stay on the table after
      // the browse window is gone.
      Clients.SetBeforeScroll([&Module](cairn::TDataSet& D) { Module.TableClientsBeforeScroll(D); });
      Clients.SetAfterScroll([&Module](cairn::TDataSet& D) { Module.TableClientsAfterScroll(D); });
    }
    endResetModel();
  }
  // The current row of the client table becomes this one (its scroll handlers run).
  void MoveTo(int Row) {
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    // A row outside the copy is ignored, which includes the -1 of an invalid index.
    if (Row < 0 || Row >= rowCount()) return;
    // Going to the record that is already current would run the scroll handlers for nothing.
    if (Clients.GetBookmark() != FRows[Row].Mark) Clients.GotoBookmark(FRows[Row].Mark);
  }
  // Matches the table's current client by PERSON_ID. The result is -1 when the table is closed or
  // empty, or when the client is not in the copy, as after an addition made since the last Reload.
  int CurrentRow() const {
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return -1;
    const int32_t Person = Clients.FieldByName("PERSON_ID")->AsInteger();
    for (size_t I = 0; I < FRows.size(); ++I)
      if (FRows[I].Person == Person) return int(I);
    return -1;
  }
  std::vector<std::vector<std::string>> Cells() const {
    std::vector<std::vector<std::string>> Result;
    for (const TRow& Row : FRows) Result.push_back(Row.Cells);
    return Result;
  }

 private:
  struct TRow {
    cairn::TBookmark Mark;
    int32_t Person = 0;
    std::vector<std::string> Cells;
  };
  // Reads the table's current record without moving it; the caller does the positioning.
  static TRow ReadRow(cairn::TCairnTable& Clients) {
    TRow Row;
    Row.Mark = Clients.GetBookmark();
    Row.Person = Clients.FieldByName("PERSON_ID")->AsInteger();
    for (const TBrowseColumn& Column : BrowseColumns) {
      const cairn::TField* Field = Clients.FindField(Column.Field);
      // A field the table lacks still gets an empty cell. Without it, a missing ZIP at position 7
      // would shift HOUSEHOLD_ID from 8 to 7 and put every later value under the wrong title.
      Row.Cells.push_back(Field ? Field->DisplayText() : std::string());
    }
    return Row;
  }
  TDataModule1& FModule;
  std::vector<TRow> FRows;
};

TFormClientBrowse::TFormClientBrowse(TDataModule1& Module, QWidget* Parent)
    : QMainWindow(Parent, Qt::Window | Qt::WindowStaysOnTopHint), FModule(Module) {
  setObjectName("FormClientBrowse");
  setWindowTitle("Brondevalle Clients - Browse Mode");
  // Closing destroys the window, so whoever keeps a pointer to it must clear it on the destroyed
  // signal.
  setAttribute(Qt::WA_DeleteOnClose);
  FModel = new TClientBrowseModel(FModule, this);
  FGrid = new QTableView(this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setModel(FModel);
  FGrid->setAlternatingRowColors(true);
  FGrid->setWordWrap(true);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->horizontalHeader()->setSectionsClickable(true);
  FGrid->verticalHeader()->hide();
  // Column widths are counted in digits plus two for the margins: a Width of 6 with a 7-pixel '0'
  // gives 8 * 7 = 56 pixels.
  const int CharWidth = FGrid->fontMetrics().horizontalAdvance('0');
  for (int I = 0; I < int(std::size(BrowseColumns)); ++I)
    FGrid->setColumnWidth(I, (BrowseColumns[I].Width + 2) * CharWidth);
  setCentralWidget(FGrid);
  FRzStatusPaneSortOrder = new QLabel(this);
  FRzStatusPaneSortOrder->setObjectName("RzStatusPaneSortOrder");
  statusBar()->addWidget(FRzStatusPaneSortOrder);

  auto* Navigator = addToolBar("Navigator");
  Navigator->setObjectName("DBNavigator1");
  // Each action is also added to the window itself, so its shortcut works wherever the focus is
  // within the window.
  const auto Action = [this](const char* Name, const char* Caption, const char* Keys,
                             auto Slot) {
    auto* A = new QAction(Caption, this);
    A->setObjectName(Name);
    A->setShortcut(QKeySequence(Keys));
    connect(A, &QAction::triggered, this, Slot);
    addAction(A);
    return A;
  };
  QAction* Export = Action("ActionExport", "&Export Data", "Ctrl+E",
                           [this] { ActionExportExecute(); });
  QAction* Close = Action("ActionClose", "&Close", "Ctrl+C", [this] { close(); });
  QAction* First = Action("ActionFirst", "Go to First Record", "Ctrl+F", [this] { GoToFirst(); });
  QAction* Last = Action("ActionLast", "Go to Last Record", "Ctrl+L", [this] { GoToLast(); });
  for (QAction* A : {First, Last, Export, Close}) Navigator->addAction(A);
  // Under this policy the grid builds its context menu from its own action list, which the next
  // line fills.
  FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (QAction* A : {Export, Close, First, Last}) FGrid->addAction(A);
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int Section) { TitleClick(BrowseColumns[Section].Field); });
  connect(FGrid, &QTableView::doubleClicked, this, [this] { close(); });
  // The selection model exists only after setModel, so this connection has to come later than that
  // call.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current) {
            // The comparison stops the echo when the table is already on the selected client.
            if (Current.isValid() && Current.row() != FModel->CurrentRow())
              FModel->MoveTo(Current.row());
          });
  resize(900, 480);
  Reload();
}

TFormClientBrowse::~TFormClientBrowse() = default;

void TFormClientBrowse::Reload() {
  FModel->Reload();
  // The model's reset clears the view's selection, so it has to be set again.
  SelectCurrent();
}

void TFormClientBrowse::SelectCurrent() {
  const int Row = FModel->CurrentRow();
  if (Row < 0) return;
  // Without the blocker, selecting the row would report a row change and send the table a move it
  // has just made.
  const QSignalBlocker Blocker(FGrid->selectionModel());
  FGrid->selectRow(Row);
  FGrid->setCurrentIndex(FModel->index(Row, 0));
  FGrid->scrollTo(FModel->index(Row, 0));
}

void TFormClientBrowse::TitleClick(const std::string& FieldName) {
  const std::optional<TBrowseSort> Sort = BrowseSortForColumn(FieldName);
  // A column without a sort order ignores the click.
  if (!Sort) return;
  try {
    // The index is changed first: if the table refuses it, the status text and the rows stay as
    // they were.
    FModule.Table("TableClients").SetIndexName(Sort->IndexName);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  FRzStatusPaneSortOrder->setText(ToQString(Sort->PaneText));
  Reload();
}

void TFormClientBrowse::GoToFirst() {
  FModule.Table("TableClients").First();
  SelectCurrent();
}

void TFormClientBrowse::GoToLast() {
  FModule.Table("TableClients").Last();
  SelectCurrent();
}

TGridExport TFormClientBrowse::GridContents() const {
  TGridExport Grid;
  Grid.Title = "Brondevalle Clients";
  for (const TBrowseColumn& Column : BrowseColumns) {
    std::string Title = Column.Title;
    for (char& C : Title)
      if (C == '~') C = ' ';
    Grid.Columns.push_back(Title);
  }
  Grid.Rows = FModel->Cells();
  return Grid;
}

void TFormClientBrowse::ActionExportExecute() {
  TFormGridExportOptions Dialog(this);
  // The export takes every row of the copy, so the choice of selected records is closed.
  Dialog.RzCheckBoxSelectedRecordsOnly()->setEnabled(false);
  try {
    int Result;
    if (OnDialogShown) {
      Dialog.show();
      OnDialogShown(Dialog);
      // The hook has to accept the dialog for the export to go on; an unanswered dialog counts as
      // cancelled.
      Result = Dialog.result();
    } else {
      Result = Dialog.exec();
    }
    if (Result != QDialog::Accepted) return;
    setCursor(Qt::WaitCursor);
    WriteGridExport(GridContents(), Dialog.GetExportType(), Dialog.GetFileName());
    unsetCursor();
    FModule.Prompt().Show(pkInformation, "Finished exporting the data.");
  } catch (const std::exception& E) {
    unsetCursor();
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClientBrowse::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // A window gets a show event each time it is shown; the saved position applies to the first
  // only, so later moves by the user stay.
  if (FPlaced) return;
  FPlaced = true;
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, "ClientBrowse", FModule.UserIniFileName());
  } catch (const std::exception&) {
    LogException("TFormClientBrowse.FormShow", std::current_exception());
  }
}

// The position is saved before the base class handles the close, and a failure to save is logged
// without keeping the window open.
void TFormClientBrowse::closeEvent(QCloseEvent* Event) {
  try {
    SaveFormPos(TPositionedWidget(*this), "ClientBrowse", FModule.UserIniFileName());
  } catch (const std::exception&) {
    LogException("TFormClientBrowse.FormClose", std::current_exception());
  }
  QMainWindow::closeEvent(Event);
}

void TFormClientBrowse::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(Event);
}

}  // namespace bv
