/*
 * Lists the rows of a billing table in a grid and runs commands on them from menus, buttons, the
 * grid's pop-up menu and keys. Buttons and keys trigger shared actions, whose commands go through
 * Run, where exceptions end as messages. The table is opened late, on the first show or the first
 * command that needs it, so a derived constructor can first set columns and extra fields. Editing
 * happens in separate windows with their own tables; after posting they call GotoID, which
 * refreshes this list and moves it to the row.
 */
#include "billing/ui/form_billing_list.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/db_pipeline.h"
#include "app/report_port.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/ui/billing_help.h"
#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_dialer.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

constexpr int GridRows = 12;

QToolButton* PanelButton(QWidget* Panel, const char* Name, const QString& Caption) {
  auto* Button = new QToolButton(Panel);
  Button->setObjectName(Name);
  Button->setText(Caption);
  Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  Button->setAutoRaise(false);
  // The minimum width follows the font: with an "M" 10 pixels wide, a button is at least 70 pixels
  // wide.
  Button->setMinimumWidth(Button->fontMetrics().horizontalAdvance("M") * 7);
  return Button;
}

}  // namespace

TFormBillingList::TFormBillingList(TDataModule1& Core, const TBillingListMember& Member,
                                   QWidget* Parent)
    : QMainWindow(Parent, Qt::Window), FCore(Core) {
  FRules = std::make_unique<TBillingListRules>(Core, Member);
  FTable = NewModuleTable(Core, "Table1", Member.TableName);
  FTable->SetIndexName(Member.NameIndex);
  // Fields are set up before each opening, the stored ones first, because a lookup field added by
  // AddFields uses a stored field as its key. AddFields is virtual, and the derived version is
  // reached only because the table is not opened in this constructor.
  FTable->SetBeforeOpen([this](TDataSet& D) {
    auto& Table = static_cast<TCairnTable&>(D);
    CreateStoredFields(Table);
    AddFields(Table);
  });
  // The rules can refuse a deletion by throwing from here, which leaves the row in place and takes
  // the error up to Run.
  FTable->SetBeforeDelete([this](TDataSet& Row) { FRules->BeforeDelete(Row); });
  FDataSource = std::make_unique<TDataSource>();
  FDataSource->SetName("DataSource1");
  FDataSource->SetDataSet(FTable.get());
  FReport = std::make_unique<TReportPort>();

  setWindowTitle(ToQString(Member.ListCaption));
  auto* Body = new QWidget(this);
  auto* Layout = new QVBoxLayout(Body);
  FPanel1 = new QWidget(Body);
  FPanel1->setObjectName("Panel1");
  auto* Buttons = new QHBoxLayout(FPanel1);
  Buttons->setContentsMargins(0, 0, 0, 0);
  FNew = PanelButton(FPanel1, "btnNew", "&New");
  FEdit = PanelButton(FPanel1, "btnEdit", "&Edit");
  FDelete = PanelButton(FPanel1, "btnDelete", "&Delete");
  for (QToolButton* Button : {FNew, FEdit, FDelete}) Buttons->addWidget(Button);
  Buttons->addStretch(1);
  FPanel1->installEventFilter(this);
  Layout->addWidget(FPanel1);
  FGrid = new TMultiSelectGrid(Body);
  FGrid->setObjectName("DBGrid1");
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->installEventFilter(this);
  connect(FGrid, &TMultiSelectGrid::RowDoubleClicked, this, [this] { Run([this] { Edit(); }); });
  Layout->addWidget(FGrid, 1);
  setCentralWidget(Body);
  // The menus create the actions that the button connections below look up by name, so this call
  // must precede them.
  BuildMenus();
  connect(FNew, &QToolButton::clicked, Action("ActionNew"), &QAction::trigger);
  connect(FEdit, &QToolButton::clicked, Action("ActionEdit"), &QAction::trigger);
  connect(FDelete, &QToolButton::clicked, Action("ActionDelete"), &QAction::trigger);
  // Only those who may change data add and delete rows.
  const bool Writes = Core.Allows(rkWrite);
  for (const char* Name : {"ActionNew", "ActionDelete"}) Action(Name)->setEnabled(Writes);
  FNew->setEnabled(Writes);
  FDelete->setEnabled(Writes);
}

TFormBillingList::~TFormBillingList() {
  // The grid's model reads the table: it goes first.
  delete centralWidget();
}

// Commands started by these actions share one error path, so a command may simply throw. The
// action is also kept in FActions, where Action() finds it by its object name.
QAction* TFormBillingList::NewAction(const char* Name, const QString& Caption,
                                     void (TFormBillingList::*Command)()) {
  auto* Item = new QAction(Caption, this);
  Item->setObjectName(Name);
  connect(Item, &QAction::triggered, this,
          [this, Command] { Run([this, Command] { (this->*Command)(); }); });
  FActions.push_back(Item);
  return Item;
}

void TFormBillingList::BuildMenus() {
  QAction* New = NewAction("ActionNew", "&New", &TFormBillingList::New);
  QAction* Edit = NewAction("ActionEdit", "&Edit", &TFormBillingList::Edit);
  QAction* Delete = NewAction("ActionDelete", "&Delete", &TFormBillingList::Delete);
  QAction* Print = NewAction("ActionPrint", "&Print...", &TFormBillingList::Print);
  QAction* Close = new QAction("&Close", this);
  Close->setObjectName("ActionClose");
  // Closing is connected directly, as it has no command that could throw and needs no Run.
  connect(Close, &QAction::triggered, this, &QWidget::close);
  FActions.push_back(Close);
  FRefreshAction = NewAction("ActionRefresh", "&Refresh", &TFormBillingList::RefreshList);
  QAction* Help = NewAction("ActionHelp", ToQString(FRules->Member().Plural + " &Help"),
                            &TFormBillingList::ShowHelp);

  QMenu* File = menuBar()->addMenu("&File");
  File->setObjectName("File1");
  File->addAction(Print);
  File->addSeparator();
  File->addAction(Close);
  QMenu* Records = menuBar()->addMenu("&Records");
  Records->setObjectName("Records1");
  Records->addActions({New, Edit, Delete});
  FViewMenu = menuBar()->addMenu("&View");
  FViewMenu->setObjectName("View1");
  FViewMenu->addAction(FRefreshAction);
  QMenu* HelpMenu = menuBar()->addMenu("&Help");
  HelpMenu->setObjectName("Help1");
  HelpMenu->addAction(Help);
  // The grid's pop-up menu.
  FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  FGrid->addActions({New, Edit, Delete});
}

// Only actions in FActions are found; one that a derived class creates with new and puts in a menu
// gives null here unless it is also added to that list.
QAction* TFormBillingList::Action(std::string_view Name) const {
  for (QAction* Item : FActions)
    if (Item->objectName() == ToQString(Name)) return Item;
  return nullptr;
}

void TFormBillingList::SetColumns(std::vector<TBillingListColumn> Columns) {
  // The columns are kept as well as given to the grid, because Print uses them when no report
  // columns were set.
  FColumns = std::move(Columns);
  std::vector<TGridColumn> Layout;
  for (const TBillingListColumn& Column : FColumns)
    Layout.push_back({Column.Field, Column.Width, Column.Title, true});
  FGrid->SetDefaultLayout(std::move(Layout));
}

// Exceptions must not travel through Qt's event loop, so they stop here. EAbort ends a command
// silently; other standard exceptions are shown to the user.
void TFormBillingList::Run(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
}

void TFormBillingList::AddPhoneAndMail(std::string NameField, std::string PhoneField,
                                       std::string MailField) {
  // A closed or empty table gives an empty string, so callers can ask for a value before the first
  // show without reading a row that is not there.
  const auto Value = [this](const std::string& Field) {
    return FTable->Active() && !FTable->IsEmpty() ? FTable->FieldByName(Field)->AsString()
                                                  : std::string();
  };
  auto* Phone = new QAction("Phone", this);
  Phone->setObjectName("ActionPhone");
  connect(Phone, &QAction::triggered, this, [this, Value, NameField, PhoneField] {
    // The values are read when the action runs, not when it is created, so they belong to the
    // current row. Capturing by reference is sound because Run calls the function before it
    // returns.
    Run([&] {
      if (!Value(PhoneField).empty()) DialNumber(FCore, this, Value(NameField), Value(PhoneField));
    });
  });
  auto* Mail = new QAction("E-Mail", this);
  Mail->setObjectName("ActionEMail");
  connect(Mail, &QAction::triggered, this,
          [this, Value, MailField] { Run([&] { OpenMailTo(Value(MailField)); }); });
  FActions.push_back(Phone);
  FActions.push_back(Mail);
  FGrid->addActions({Phone, Mail});
  const auto Follow = [Phone, Mail, Value, PhoneField, MailField] {
    Phone->setEnabled(!Value(PhoneField).empty());
    Mail->setEnabled(!Value(MailField).empty());
  };
  FDataSource->SetOnDataChange([Follow](TDataSource&, TField*) { Follow(); });
  // The table is normally still closed when a derived constructor calls this, so both actions
  // start disabled until a row with values arrives.
  Follow();
}

void TFormBillingList::AddSharedRecordsAction(QAction* Shared) {
  if (Shared == nullptr) return;
  auto* Records = menuBar()->findChild<QMenu*>("Records1");
  // The action goes to the top of the menu. In an empty menu value(0) gives null, which
  // insertAction treats as a request to append.
  Records->insertAction(Records->actions().value(0), Shared);
  // Connected after the main window's own handler, so it runs once the action is done.
  connect(Shared, &QAction::triggered, this, [this] {
    Run([this] {
      // A list whose table was never opened has nothing out of date, and refreshing it would open
      // the table needlessly.
      if (FTable->Active()) RefreshList();
    });
  });
}

QBoxLayout& TFormBillingList::ButtonRow(TButtonRow Where) {
  if (Where == brTop) return *static_cast<QBoxLayout*>(FPanel1->layout());
  // The bottom panel is made on first use, so a list without bottom buttons shows no empty strip.
  // Its stretch goes in first and keeps later buttons apart from those at the right end.
  if (FPanel2 == nullptr) {
    FPanel2 = new QWidget(centralWidget());
    FPanel2->setObjectName("Panel2");
    auto* Row = new QHBoxLayout(FPanel2);
    Row->setContentsMargins(0, 0, 0, 0);
    Row->addStretch(1);
    centralWidget()->layout()->addWidget(FPanel2);
  }
  return *static_cast<QBoxLayout*>(FPanel2->layout());
}

QToolButton* TFormBillingList::RowButton(TButtonRow Where, const char* Name,
                                         const QString& Caption, bool AtEnd) {
  // This call must come before the next line, as it may create the FPanel2 that becomes the
  // button's parent.
  QBoxLayout& Row = ButtonRow(Where);
  auto* Button = PanelButton(Where == brTop ? FPanel1 : FPanel2, Name, Caption);
  // Each row holds its buttons, a stretch, then what stands at its right end.
  if (AtEnd) {
    Row.addWidget(Button);
  } else {
    // The search runs from the right to the stretch. With New, Edit, Delete, stretch and Close it
    // starts at index 4, stops at 3 and inserts there, so the new button follows Delete. In a
    // fresh bottom row the stretch is at 0 and the button goes before it.
    int Stretch = Row.count() - 1;
    while (Stretch > 0 && Row.itemAt(Stretch)->spacerItem() == nullptr) --Stretch;
    Row.insertWidget(Stretch, Button);
  }
  return Button;
}

void TFormBillingList::AddNavigator(TButtonRow Where) {
  for (const auto& [Name, Caption, Step] : {std::tuple{"btnFirst", "|<", 0},
                                            {"btnPrior", "<", 1},
                                            {"btnNext", ">", 2},
                                            {"btnLast", ">|", 3}}) {
    QToolButton* Nav = RowButton(Where, Name, Caption, false);
    Nav->setMinimumWidth(Nav->fontMetrics().horizontalAdvance("M") * 3);
    // The copy is needed because a structured binding cannot be captured by a lambda before C++20.
    const int Move = Step;
    connect(Nav, &QToolButton::clicked, this, [this, Move] {
      const int Rows = FGrid->Model() ? FGrid->Model()->rowCount() : 0;
      if (Rows == 0) return;
      const int Row = FGrid->CurrentRow();
      // Steps stop at the ends instead of wrapping: with 5 rows, next on row 4 stays on 4 and
      // prior on row 0 stays on 0.
      FGrid->SetCurrentRow(Move == 0   ? 0
                           : Move == 1 ? std::max(Row - 1, 0)
                           : Move == 2 ? std::min(Row + 1, Rows - 1)
                                       : Rows - 1);
    });
  }
}

QToolButton* TFormBillingList::AddCloseButton(TButtonRow Where) {
  QToolButton* Close = RowButton(Where, "btnClose", "&Close", true);
  connect(Close, &QToolButton::clicked, this, &QWidget::close);
  return Close;
}

// An empty column list makes the report use the grid's columns.
void TFormBillingList::SetReport(std::string PipelineName,
                                 std::vector<TBillingListColumn> Columns) {
  FReportPipeline = std::move(PipelineName);
  FReportColumns = std::move(Columns);
}

// Can be called at any time; commands call it first because they may run before the list was ever
// shown. The grid is attached only after Open has succeeded.
void TFormBillingList::OpenTable() {
  if (!FTable->Active()) {
    FTable->Open();
    FGrid->SetDataSet(*FTable);
  }
}

void TFormBillingList::FormShow() {
  OpenTable();
  FTable->First();
  FGrid->Reload();
  FGrid->SetCurrentRow(0);
}

void TFormBillingList::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Being restored from the taskbar sends a spontaneous event, which must not reload the rows and
  // throw the user back to the first one.
  if (Event->spontaneous()) return;
  Run([this] { FormShow(); });
  // Sizing happens once, as it leaves intClientHeight above zero, and comes after FormShow so that
  // the grid already has its columns. Later shows keep the size the user chose.
  if (intClientHeight == 0) SizeForTwelveRows();
}

void TFormBillingList::SizeForTwelveRows() {
  // Pending layout work is done now; otherwise the widths and heights read below could be those
  // from before the window was laid out.
  if (QLayout* Layout = centralWidget()->layout()) Layout->activate();
  const QHeaderView* Rows = FGrid->verticalHeader();
  // A 24 pixel header, twelve rows of 30, a frame of 1 on each side and a 16 pixel scroll bar make
  // 24 + 360 + 2 + 16 = 402.
  const int GridHeight = FGrid->horizontalHeader()->sizeHint().height() +
                         GridRows * Rows->defaultSectionSize() + 2 * FGrid->frameWidth() +
                         FGrid->horizontalScrollBar()->sizeHint().height();
  int ColumnsWidth = 0;
  for (int Column = 0; Column < FGrid->horizontalHeader()->count(); ++Column)
    if (!FGrid->isColumnHidden(Column)) ColumnsWidth += FGrid->columnWidth(Column);
  const int GridWidth =
      ColumnsWidth + 2 * FGrid->frameWidth() + FGrid->verticalScrollBar()->sizeHint().width();
  // The window minus its present grid is what surrounds the grid, and the wanted grid is added to
  // that: a 600 pixel window with a 580 pixel grid that should be 400 becomes 420. Narrow lists
  // stop at 320.
  const int Width = std::max(width() - FGrid->width() + GridWidth, 320);
  const int Height = height() - FGrid->height() + GridHeight;
  resize(Width, Height);
  intClientHeight = Height;
  intClientWidth = Width;
}

bool TFormBillingList::eventFilter(QObject* Watched, QEvent* Event) {
  // A double click on the button panel brings back the computed size, once there is one.
  if (Watched == FPanel1 && Event->type() == QEvent::MouseButtonDblClick && intClientHeight > 0) {
    resize(intClientWidth, intClientHeight);
    return true;
  }
  if (Watched == FGrid && Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
      Action("ActionEdit")->trigger();
      // The key is consumed, so the grid does not react to it too.
      return true;
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

TFormBillingEdit* TFormBillingList::LastEditForm() const {
  return FLastEdit;
}

void TFormBillingList::ShowEditForm(TFormBillingEdit* Form) {
  FLastEdit = Form;
  // The window must know its list before the user can press OK, or the posted row would not be
  // selected here.
  Form->SetList(this);
  Form->show();
  Form->raise();
  Form->activateWindow();
}

void TFormBillingList::New() {
  // The result is not tested, so a refusal can stop the command only by throwing, which Run then
  // handles. The check comes before the wait cursor and before any window is made.
  SecurityCheck(FCore, FRules->Member().ListCaption, "", rkWrite);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
  TFormBillingEdit* Form = CreateEditForm();
  Form->StartNew();
  ShowEditForm(Form);
}

void TFormBillingList::Edit() {
  OpenTable();
  if (FTable->IsEmpty()) {
    // With no row to edit the command becomes New, including its check of the write right.
    New();
    return;
  }
  // The grid's row is settled before the ID is read, since that ID alone decides which row the new
  // window opens.
  FGrid->GotoCurrent();
  const TField* ID = FTable->FieldByName(FRules->Member().IDField);
  if (ID->IsNull()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
  TFormBillingEdit* Form = CreateEditForm();
  if (!Form->StartEdit(ID->AsInteger())) {
    // The row can have been deleted elsewhere while this list still shows it. The window was never
    // shown, so closing cannot free it and it is deleted here.
    delete Form;
    return;
  }
  ShowEditForm(Form);
}

void TFormBillingList::Delete() {
  OpenTable();
  if (FTable->IsEmpty()) return;
  FGrid->GotoCurrent();
  if (FTable->FieldByName(FRules->Member().IDField)->IsNull()) return;
  // Remembered before the deletion, because the row number is needed afterwards to select a
  // neighbour.
  const int Row = FGrid->CurrentRow();
  {
    // A refused delete leaves the row where it was.
    TScopeExit Shown([&] {
      FGrid->Reload();
      FGrid->SetCurrentRow(std::min(Row, static_cast<int>(FTable->RecordCount()) - 1));
    });
    FTable->Delete();
    FTable->FlushBuffers();
  }
}

void TFormBillingList::RefreshList() {
  OpenTable();
  FTable->Refresh();
  FGrid->Reload();
}

bool TFormBillingList::GotoID(int32_t ID) {
  OpenTable();
  // The row may have been posted through another table object, so it is read in before the search.
  // The grid is reloaded last, when the table already stands on its final row.
  FTable->Refresh();
  const bool Found = FTable->Locate(FRules->Member().IDField, Variant(ID), {});
  FGrid->Reload();
  return Found;
}

void TFormBillingList::Print() {
  SecurityCheck(FCore, FRules->Member().ListCaption, "", rkReport);
  OpenTable();
  // The folder and the template in it are removed when this method ends, so the report has to load
  // the file before then.
  QTemporaryDir Folder;
  if (!Folder.isValid()) throw Exception("No temporary folder for the report.");
  const std::string FileName = FromQString(Folder.filePath("BillingList.rtm"));
  std::vector<TBillingReportColumn> Columns;
  // The factor scales grid widths for the report, so a column of width 28 gets 72.8.
  for (const TBillingListColumn& Column : FReportColumns.empty() ? FColumns : FReportColumns)
    Columns.push_back({Column.Field, Column.Title, Column.Width * 2.6});
  QFile File(Folder.filePath("BillingList.rtm"));
  const std::string Template =
      BillingListReportTemplate(FRules->Member().ListCaption, FReportPipeline, Columns);
  // A short write counts as a failure just like a file that cannot be opened, so a truncated
  // template is never loaded.
  if (!File.open(QIODevice::WriteOnly) ||
      File.write(Template.data(), static_cast<qint64>(Template.size())) !=
          static_cast<qint64>(Template.size()))
    throw Exception("The report could not be written to " + FileName + ".");
  // Closing writes out buffered data, which must be on disk before the report reads the file by
  // name.
  File.close();
  TDBPipeline Pipeline(FReportPipeline, *FDataSource);
  Pipeline.SetCloseDataSource(false);
  // The report reads through the list's own data source and may move its table, so the place is
  // noted and restored on every way out, including an exception. The bookmark is tested first, as
  // its row may no longer be there.
  const TBookmark Place = FTable->GetBookmark();
  TScopeExit Back([&] {
    if (FTable->Active() && FTable->BookmarkValid(Place)) FTable->GotoBookmark(Place);
  });
  FReport->Reset();
  FReport->LoadFromFile(FileName);
  FReport->Pipelines = {&Pipeline};
  FReport->DocumentName = FRules->Member().ListCaption;
  FReport->Device = rdScreen;
  FReport->Print();
}

void TFormBillingList::ShowHelp() {
  ShowBillingHelp(FCore, FRules->Member().HelpContext);
}

}  // namespace bv
