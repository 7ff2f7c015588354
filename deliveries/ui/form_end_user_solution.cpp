/*
 * Manages user-made reports: a tree of folders, the reports in them, each report's template as a
 * drawing and as text, and the table and field aliases of the data dictionary. Choosing a folder
 * runs FillItems, which selects a report and runs LoadItem, which fills the text and, if it is in
 * view, the design page. FFilling silences the list handlers during refills, FSyncing silences the
 * page and text handlers, and FTextChanged says that the design lags behind the text. The SQL
 * written here goes through one shared query, so a result must be read before Statement is called
 * again.
 */
#include "deliveries/ui/form_end_user_solution.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/named_button.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "deliveries/designed_report_data.h"
#include "deliveries/report_designer_data.h"
#include "deliveries/ui/form_data_dictionary.h"
#include "deliveries/ui/report_band_editor.h"
#include "deliveries/ui/report_component_palette.h"
#include "deliveries/ui/report_component_properties.h"
#include "deliveries/ui/report_design_page.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

namespace {

void FillGrid(QTableWidget* Grid, const std::vector<std::vector<std::string>>& Rows) {
  // Rows must exist before setItem can place a cell in them, so the count is set first. The grid
  // owns the new items and deletes those they replace; values beyond its last column are dropped.
  Grid->setRowCount(int(Rows.size()));
  for (int R = 0; R < int(Rows.size()); ++R)
    for (int C = 0; C < int(Rows[size_t(R)].size()) && C < Grid->columnCount(); ++C)
      Grid->setItem(R, C, new QTableWidgetItem(ToQString(Rows[size_t(R)][size_t(C)])));
}

// The kind's value is the index into the table, so the names must stand in the order of the
// enumeration. A new kind needs a name here too, or the index would run past the eighth entry.
const char* KindName(TReportComponentKind Kind) {
  static const char* const Names[] = {"text",  "calc",    "line",      "shape",
                                      "image", "barcode", "subreport", "crosstab"};
  return Names[Kind];
}

// Declared ahead because AddBand and AddLevel call each other: a level holds bands, and a
// component in a band may hold a level of its own.
void AddLevel(QTreeWidgetItem* Parent, const TReportLevel& Level);

// Adds a band and its components below Parent; a band the template lacks adds no line. Creating an
// item with a parent appends it there, so the order of the calls is the order on screen.
void AddBand(QTreeWidgetItem* Parent, const char* Caption, const std::optional<TReportBand>& Band) {
  if (!Band) return;
  auto* Item = new QTreeWidgetItem(Parent, {Caption, QString("height %1").arg(Band->Height)});
  for (const TReportComponent& C : Band->Components) {
    auto* Component = new QTreeWidgetItem(
        Item, {QString("%1 %2").arg(KindName(C.Kind), ToQString(C.Name)),
               QString("%1, %2  %3 x %4").arg(C.Left).arg(C.Top).arg(C.Width).arg(C.Height)});
    if (C.Child) AddLevel(Component, *C.Child);
  }
}

// Lists a level's bands from the top of the report to the bottom, with group footers mirroring the
// headers. Two groups give group 1 header, group 2 header, detail, group 2 footer, group 1 footer.
void AddLevel(QTreeWidgetItem* Parent, const TReportLevel& Level) {
  if (!Level.Pipeline.empty())
    new QTreeWidgetItem(Parent, {"pipeline " + ToQString(Level.Pipeline), ""});
  AddBand(Parent, "title", Level.Title);
  AddBand(Parent, "page header", Level.PageHeader);
  for (size_t G = 0; G < Level.Groups.size(); ++G) {
    const QString Name = QString("group %1 ").arg(G + 1);
    // The temporary byte array behind constData lasts until the call returns, and AddBand copies
    // the caption into its item, so the pointer is not kept too long.
    AddBand(Parent, (Name + "header").toUtf8().constData(), Level.Groups[G].Header);
  }
  AddBand(Parent, "detail", Level.Detail);
  // The index is unsigned, so it is tested before it is lowered. With two groups the body sees 1,
  // then 0; with none it does not run.
  for (size_t G = Level.Groups.size(); G-- > 0;) {
    const QString Name = QString("group %1 ").arg(G + 1);
    AddBand(Parent, (Name + "footer").toUtf8().constData(), Level.Groups[G].Footer);
  }
  AddBand(Parent, "summary", Level.Summary);
  AddBand(Parent, "page footer", Level.PageFooter);
}

// The text a new report starts with. NewReport saves it at once through CheckTemplate, so it must
// remain a template that ParseReportTemplate accepts.
constexpr const char* NewTemplate =
    "{\n \"brondevalleReport\": 1,\n \"title\": {\"height\": 10, \"components\": [\n  {\"type\": "
    "\"text\", \"text\": \"New report\", \"width\": 100, \"height\": 8}]}\n}\n";

}  // namespace

// FDesignedData is built from *FSession, and members are initialised in the order of their
// declaration, so FSession has to be declared before it in the class.
TmyEndUserSolution::TmyEndUserSolution(TDataModule1& Module, TReportPort& Report, QWidget* Parent)
    : TBaseForm(Parent),
      FModule(Module),
      FReport(Report),
      FSession(std::make_unique<TdaCairnSession>(Module.CairnSession1)),
      FDataSet(std::make_unique<TdaCairnDataSet>()),
      FQuery(std::make_unique<cairn::TCairnQuery>()),
      FTableTable(std::make_unique<cairn::TCairnTable>()),
      FFieldTable(std::make_unique<cairn::TCairnTable>()),
      FJoinTable(std::make_unique<cairn::TCairnTable>()),
      FDesignedData(
          std::make_unique<TDesignedReportData>(*FSession, Module.CairnDatabase1.Name())) {
  setObjectName("myEndUserSolution");
  setWindowTitle("End User Reporting Solution");
  FQuery->SetName("QueryDesigner");
  FQuery->SetSessionName(Module.CairnSession1.SessionName());
  FQuery->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  // The three dictionary tables differ only in their names, so one loop ties them to the module's
  // session and database. The component names become TablerbTable, TablerbField and TablerbJoin.
  const std::pair<cairn::TCairnTable*, const char*> Dictionary[] = {
      {FTableTable.get(), "rbTable"}, {FFieldTable.get(), "rbField"}, {FJoinTable.get(), "rbJoin"}};
  for (const auto& [Table, Name] : Dictionary) {
    Table->SetName(std::string("Table") + Name);
    Table->SetSessionName(Module.CairnSession1.SessionName());
    Table->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Table->SetTableName(Name);
  }
  FDataSet->SetDatabase(&Module.CairnDatabase1);

  auto* Layout = new QVBoxLayout(this);
  auto* Split = new QSplitter(Qt::Horizontal, this);
  auto* Explorer = new QWidget(Split);
  Explorer->setObjectName("ppReportExplorer1");
  auto* ExplorerLayout = new QVBoxLayout(Explorer);
  ExplorerLayout->setContentsMargins(0, 0, 0, 0);
  ExplorerLayout->addWidget(new QLabel("Folders", Explorer));
  FFolders = new QTreeWidget(Explorer);
  FFolders->setObjectName("TreeFolders");
  FFolders->setHeaderHidden(true);
  ExplorerLayout->addWidget(FFolders);
  auto* AddFolder = NewNamedButton("ButtonNewFolder", "New &Folder...", Explorer);
  ExplorerLayout->addWidget(AddFolder);
  ExplorerLayout->addWidget(new QLabel("Reports", Explorer));
  FItems = new QListWidget(Explorer);
  FItems->setObjectName("ListReports");
  ExplorerLayout->addWidget(FItems);
  auto* ItemButtons = new QHBoxLayout;
  auto* AddReport = NewNamedButton("ButtonNewReport", "&New Report", Explorer);
  auto* Delete = NewNamedButton("ButtonDeleteReport", "&Delete", Explorer);
  ItemButtons->addWidget(AddReport);
  ItemButtons->addWidget(Delete);
  ExplorerLayout->addLayout(ItemButtons);
  // The recycle bin's own commands, shown while it is open.
  auto* BinButtons = new QHBoxLayout;
  FRestore = NewNamedButton("ButtonRestoreReport", "&Restore", Explorer);
  FEmptyBin = NewNamedButton("ButtonEmptyRecycleBin", "&Empty Recycle Bin", Explorer);
  BinButtons->addWidget(FRestore);
  BinButtons->addWidget(FEmptyBin);
  ExplorerLayout->addLayout(BinButtons);
  // Hidden until FillItems finds the recycle bin chosen; it shows or hides both buttons on each
  // refill.
  FRestore->hide();
  FEmptyBin->hide();

  // The report: its name above its pages, its commands below them.
  auto* ReportPane = new QWidget(Split);
  auto* ReportLayout = new QVBoxLayout(ReportPane);
  ReportLayout->setContentsMargins(0, 0, 0, 0);
  auto* NameRow = new QHBoxLayout;
  auto* NameLabel = new QLabel("&Name:", ReportPane);
  FName = new QLineEdit(ReportPane);
  FName->setObjectName("EditReportName");
  // The same 60 characters at which SaveReport cuts the name, so a typed name is seen as it will
  // be stored.
  FName->setMaxLength(60);
  NameLabel->setBuddy(FName);
  NameRow->addWidget(NameLabel);
  NameRow->addWidget(FName);
  ReportLayout->addLayout(NameRow);
  FPages = new QTabWidget(ReportPane);
  FPages->setObjectName("ppDesigner1");
  FDesign = new TReportDesignPage(FPages);
  FPages->addTab(FDesign, "&Design");
  FTextPage = new QWidget(FPages);
  auto* TextLayout = new QVBoxLayout(FTextPage);
  FTemplate = new QPlainTextEdit(FTextPage);
  FTemplate->setObjectName("EditTemplate");
  FTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
  FTemplate->setFont(QFont("Liberation Mono"));
  FBands = new QTreeWidget(FTextPage);
  FBands->setObjectName("TreeBands");
  FBands->setHeaderLabels({"Band / component", "Place (mm)"});
  FBands->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  auto* DesignSplit = new QSplitter(Qt::Horizontal, FTextPage);
  DesignSplit->addWidget(FTemplate);
  DesignSplit->addWidget(FBands);
  DesignSplit->setStretchFactor(0, 3);
  DesignSplit->setStretchFactor(1, 2);
  TextLayout->addWidget(DesignSplit);
  FPages->addTab(FTextPage, "&Template");
  auto* DesignButtons = new QHBoxLayout;
  auto* Check = NewNamedButton("ButtonCheckTemplate", "C&heck", ReportPane);
  FSave = NewNamedButton("ButtonSave", "&Save", ReportPane);
  FPreview = NewNamedButton("ButtonPreview", "&Preview", ReportPane);
  DesignButtons->addStretch();
  DesignButtons->addWidget(Check);
  DesignButtons->addWidget(FSave);
  DesignButtons->addWidget(FPreview);

  auto* Data = new QWidget(FPages);
  auto* DataLayout = new QGridLayout(Data);
  DataLayout->addWidget(new QLabel("Tables", Data), 0, 0);
  DataLayout->addWidget(new QLabel("Fields", Data), 0, 1);
  FTables = new QListWidget(Data);
  FTables->setObjectName("ListTables");
  DataLayout->addWidget(FTables, 1, 0);
  FFields = new QTableWidget(0, 4, Data);
  FFields->setObjectName("GridFields");
  FFields->setHorizontalHeaderLabels({"Field", "Alias", "Type", "Length"});
  FFields->horizontalHeader()->setStretchLastSection(true);
  // The alias column is the data dictionary's, edited in place.
  FFields->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  DataLayout->addWidget(FFields, 1, 1);
  auto* AliasRow = new QHBoxLayout;
  auto* AliasLabel = new QLabel("Table a&lias:", Data);
  FTableAlias = new QLineEdit(Data);
  FTableAlias->setObjectName("EditTableAlias");
  FTableAlias->setMaxLength(60);
  AliasLabel->setBuddy(FTableAlias);
  auto* SaveAlias = NewNamedButton("ButtonSaveTableAlias", "Save Al&ias", Data);
  AliasRow->addWidget(AliasLabel);
  AliasRow->addWidget(FTableAlias, 1);
  AliasRow->addWidget(SaveAlias);
  auto* OpenDictionary = NewNamedButton("ButtonDataDictionary", "Data Dictionar&y...", Data);
  AliasRow->addWidget(OpenDictionary);
  DataLayout->addLayout(AliasRow, 2, 1);
  auto* SQLLabel = new QLabel("S&QL:", Data);
  FSQL = new QPlainTextEdit(Data);
  FSQL->setObjectName("EditSQL");
  SQLLabel->setBuddy(FSQL);
  DataLayout->addWidget(SQLLabel, 3, 0, 1, 2);
  DataLayout->addWidget(FSQL, 4, 0, 1, 2);
  FCheckSQL = NewNamedButton("ButtonCheckSQL", "Check S&QL", Data);
  DataLayout->addWidget(FCheckSQL, 5, 1, Qt::AlignRight);
  FSQLFields = new QTableWidget(0, 3, Data);
  FSQLFields->setObjectName("GridSQLFields");
  FSQLFields->setHorizontalHeaderLabels({"Field", "Type", "Length"});
  FSQLFields->horizontalHeader()->setStretchLastSection(true);
  FSQLFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataLayout->addWidget(FSQLFields, 6, 0, 1, 2);
  AddDataViewPage(*DataLayout, *Data, 7);
  DataLayout->setRowStretch(1, 3);
  DataLayout->setRowStretch(4, 1);
  DataLayout->setRowStretch(6, 2);
  DataLayout->setColumnStretch(1, 2);
  for (QTableWidget* Grid : {FFields, FSQLFields}) Grid->verticalHeader()->hide();
  FPages->addTab(Data, "D&ata");
  ReportLayout->addWidget(FPages);
  ReportLayout->addLayout(DesignButtons);
  Split->addWidget(Explorer);
  Split->addWidget(ReportPane);
  Split->setStretchFactor(1, 3);
  Layout->addWidget(Split);

  auto* Bottom = new QHBoxLayout;
  FStatus = new QLabel(this);
  FStatus->setObjectName("StatusPanel");
  Bottom->addWidget(FStatus, 1);
  auto* Close = NewNamedButton("ButtonClose", "&Close", this);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  resize(1280, 760);

  connect(AddFolder, &QPushButton::clicked, this, [this] {
    bool OK = false;
    const QString Name =
        QInputDialog::getText(this, "New Folder", "Folder name:", QLineEdit::Normal, "", &OK);
    if (OK && !Name.trimmed().isEmpty()) NewFolder(FromQString(Name.trimmed()));
  });
  // A name already in the box serves the new report too; a blank box gives "New Report".
  connect(AddReport, &QPushButton::clicked, this, [this] {
    NewReport(FName->text().trimmed().isEmpty() ? "New Report" : FromQString(FName->text()));
  });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteReport(); });
  connect(FRestore, &QPushButton::clicked, this, [this] { RestoreReport(); });
  connect(FEmptyBin, &QPushButton::clicked, this, [this] { EmptyRecycleBin(); });
  connect(Check, &QPushButton::clicked, this, [this] { CheckTemplate(); });
  connect(FSave, &QPushButton::clicked, this, [this] { SaveReport(); });
  connect(FPreview, &QPushButton::clicked, this, [this] { PreviewReport(); });
  connect(FCheckSQL, &QPushButton::clicked, this, [this] { CheckSQL(); });
  connect(SaveAlias, &QPushButton::clicked, this, [this] { SaveTableAlias(); });
  connect(OpenDictionary, &QPushButton::clicked, this, [this] { OpenDataDictionary(); });
  // Saves an alias as soon as its cell is edited. ShowTable also changes cells while it fills the
  // grid, and FFilling keeps those from being written back. The field is identified by column 0 of
  // the same row.
  connect(FFields, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (FFilling || Item->column() != 1) return;
    const QTableWidgetItem* Name = FFields->item(Item->row(), 0);
    if (Name) SaveFieldAlias(FromQString(Name->text()), FromQString(Item->text()));
  });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  // FillFolders changes the current folder while it builds the tree and calls FillItems itself at
  // the end, so the handler stays out until then.
  connect(FFolders, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FFilling) FillItems(0);
  });
  connect(FItems, &QListWidget::currentRowChanged, this, [this] {
    if (!FFilling) LoadItem();
  });
  connect(FTables, &QListWidget::currentTextChanged, this,
          [this](const QString& Table) { ShowTable(FromQString(Table)); });
  // The design page and the text are one template: an edit on either shows on the other.
  FDesign->Editor()->OnError = [this](const std::string& Text) {
    FModule.Prompt().Show(pkError, Text);
  };
  connect(FDesign->Editor(), &TReportBandEditor::Changed, this, [this] { DesignChanged(); });
  connect(FDesign->Palette(), &TReportComponentPalette::FieldsChosen, FDesign->Properties(),
          &TReportComponentProperties::SetFieldChoices);
  // Typing, and loading another report, make the design out of date. Text that DesignChanged
  // writes came from the design, so FSyncing keeps it from setting the flag.
  connect(FTemplate, &QPlainTextEdit::textChanged, this, [this] {
    if (!FSyncing) FTextChanged = true;
  });
  connect(FPages, &QTabWidget::currentChanged, this, [this](int Page) {
    // Acts only when the design page was chosen and the text cannot be shown there. Since the
    // conditions are tested from left to right, ShowDesign runs only for that page.
    if (FSyncing || FPages->widget(Page) != FDesign || ShowDesign(false)) return;
    // A text the format refuses stays on its page, its fault named.
    FSyncing = true;
    // Changing the page fires this same handler again; FSyncing makes that second run return at
    // once.
    FPages->setCurrentWidget(FTextPage);
    FSyncing = false;
  });
  // Runs last, because it fills the widgets made above and leads on to the handlers' methods,
  // which use all the page pointers.
  FormCreate();
}

TmyEndUserSolution::~TmyEndUserSolution() = default;

// Closing by button, Escape or code comes through here, so the window's place is saved and the
// tables are closed before the dialog ends.
void TmyEndUserSolution::done(int Result) {
  FormClose();
  TBaseForm::done(Result);
}

void TmyEndUserSolution::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // The constructor has already run FormCreate, so on the first show the table is normally open
  // and nothing is repeated. After done has closed the tables, showing the same form again opens
  // and fills everything afresh.
  if (!Event->spontaneous() && !FTableTable->Active()) FormCreate();
}

void TmyEndUserSolution::Status(const QString& Text) {
  FStatus->setText(Text);
}

// Readies the one shared query for new SQL by closing and unpreparing what it held. Every caller
// gets the same object back, so a reference from an earlier call now means the new statement, and
// its rows and parameters are gone. Set parameters after this call, not before.
cairn::TCairnQuery& TmyEndUserSolution::Statement(const std::string& SQL) {
  FQuery->Close();
  if (FQuery->Prepared()) FQuery->UnPrepare();
  FQuery->SetSQLText(SQL);
  return *FQuery;
}

void TmyEndUserSolution::FormCreate() {
  try {
    // The designer keeps its window where the user left it, in the user's "Brondevalle.ini".
    TPositionedWidget Window(*this);
    // Placing the window has its own try block: a failure there is only logged and does not stop
    // the data from loading.
    SetFormPos(Window, "TmyEndUserSolution", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TmyEndUserSolution.FormCreate", E.what());
  }
  try {
    // FillTables and ShowTable walk these tables directly, so they must be open before anything is
    // filled.
    for (cairn::TCairnTable* Table : {FTableTable.get(), FFieldTable.get(), FJoinTable.get()})
      FModule.OpenTable(*Table, false);
    FillDesignData();
    FillFolders(0);
    FillTables();
  } catch (const std::exception& E) {
    LogError("TmyEndUserSolution.FormCreate", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TmyEndUserSolution::FormClose() {
  try {
    TPositionedWidget Window(*this);
    SaveFormPos(Window, "TmyEndUserSolution", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TmyEndUserSolution.FormClose", E.what());
  }
  for (cairn::TCairnTable* Table : {FTableTable.get(), FFieldTable.get(), FJoinTable.get()}) {
    // Each table is closed in its own try block, so one that fails does not leave the others open.
    try {
      FModule.CloseTable(*Table);
    } catch (const std::exception& E) {
      LogError("TmyEndUserSolution.FormClose", E.what());
    }
  }
  FQuery->Close();
}

// ---- Explorer

void TmyEndUserSolution::FillFolders(int32_t Select) {
  // Clearing and refilling the tree moves its current item; FFilling keeps that from loading a
  // report list for each step.
  FFilling = true;
  FFolders->clear();
  cairn::TCairnQuery& Query =
      Statement("Select FolderId, Name, ParentId from rbFolder order by Name");
  FModule.OpenQuery(Query);
  struct TFolder {
    std::string Name;
    int32_t Parent;
  };
  // The rows are copied out so that the query can be closed before the tree is built. The map
  // finds a folder by its id but sorts by id, so Order keeps the names' order from the SQL.
  std::map<int32_t, TFolder> Folders;
  std::vector<int32_t> Order;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    const int32_t ID = Query.FieldByName("FolderId")->AsInteger();
    Folders[ID] = {Query.FieldByName("Name")->AsString(),
                   Query.FieldByName("ParentId")->AsInteger()};
    Order.push_back(ID);
  }
  Query.Close();
  std::map<int32_t, QTreeWidgetItem*> Made;
  // Parents first: a folder's item is made once its parent's is.
  QTreeWidgetItem* Chosen = nullptr;
  // Each pass makes the folders whose parent already has an item. If Alpha lies in Zeta, the first
  // pass skips Alpha and makes Zeta, and the second makes Alpha. The limit on passes ends the
  // search when folders name each other as parents; those get no item, where an open loop would
  // not end.
  for (size_t Pass = 0; Pass <= Order.size() && Made.size() < Order.size(); ++Pass)
    for (int32_t ID : Order) {
      if (Made.count(ID)) continue;
      const TFolder& Folder = Folders[ID];
      // A folder stands at the top if its parent's id is not in the table, such as the 0 that
      // NewFolder may write, or if it names itself as parent.
      const bool Root = !Folders.count(Folder.Parent) || Folder.Parent == ID;
      if (!Root && !Made.count(Folder.Parent)) continue;
      auto* Item = Root ? new QTreeWidgetItem(FFolders) : new QTreeWidgetItem(Made[Folder.Parent]);
      Item->setText(0, ToQString(Folder.Name));
      Item->setData(0, Qt::UserRole, ID);
      Made[ID] = Item;
      // The first folder made is the fallback, and the wanted one replaces it when its turn comes.
      // A Select that matches no folder, such as 0, therefore still leaves a folder chosen.
      if (ID == Select || !Chosen) Chosen = Item;
    }
  // Deleted reports wait in the recycle bin until it is emptied.
  auto* Bin = new QTreeWidgetItem(FFolders);
  Bin->setText(0, "Recycle Bin");
  // The bin is not a row of rbFolder; its constant id is what InRecycleBin compares with, so that
  // id must differ from the id of any real folder.
  Bin->setData(0, Qt::UserRole, RecycleBinFolder);
  if (Select == RecycleBinFolder) Chosen = Bin;
  FFolders->expandAll();
  if (Chosen) FFolders->setCurrentItem(Chosen);
  FFilling = false;
  FillItems(0);
}

// Gives 0 when no folder is chosen, which SaveReport takes as a reason to refuse.
int32_t TmyEndUserSolution::CurrentFolder() const {
  const QTreeWidgetItem* Item = FFolders->currentItem();
  return Item ? Item->data(0, Qt::UserRole).toInt() : 0;
}

// Gives 0 when no report is chosen. LoadItem then empties the pages, and SaveReport inserts a new
// row where it would otherwise update one.
int32_t TmyEndUserSolution::CurrentItem() const {
  const QListWidgetItem* Item = FItems->currentItem();
  return Item ? Item->data(Qt::UserRole).toInt() : 0;
}

// Refills the report list and selects the report with the id Select. With 0, or an id not in the
// list, the first report is selected.
void TmyEndUserSolution::FillItems(int32_t Select) {
  FFilling = true;
  FItems->clear();
  const bool Bin = InRecycleBin();
  FRestore->setVisible(Bin);
  FEmptyBin->setVisible(Bin);
  // The bin lists deleted reports from all folders, while a folder lists only its own that are not
  // deleted. The bin's SQL has no FolderId parameter, hence the condition on setting it below.
  cairn::TCairnQuery& Query =
      Bin ? Statement(
                "Select ItemId, Name from rbItem where ItemType = :ItemType and Deleted is not "
                "null order by Name")
          : Statement(
                "Select ItemId, Name from rbItem where FolderId = :FolderId and ItemType = "
                ":ItemType and Deleted is null order by Name");
  if (!Bin) Query.ParamByName("FolderId").SetAsInteger(CurrentFolder());
  Query.ParamByName("ItemType").SetAsInteger(ReportItemType);
  FModule.OpenQuery(Query);
  int Row = 0;
  for (Query.First(); !Query.Eof(); Query.Next()) {
    auto* Item = new QListWidgetItem(ToQString(Query.FieldByName("Name")->AsString()), FItems);
    const int32_t ID = Query.FieldByName("ItemId")->AsInteger();
    Item->setData(Qt::UserRole, ID);
    if (ID == Select) Row = FItems->count() - 1;
  }
  Query.Close();
  // An empty list gets row -1, so CurrentItem gives 0 and LoadItem clears the pages.
  FItems->setCurrentRow(FItems->count() ? Row : -1);
  FFilling = false;
  // Called directly because the row handler was silenced, and because a refill can end on the same
  // row number with a different report in it.
  LoadItem();
}

void TmyEndUserSolution::LoadItem() {
  const int32_t ID = CurrentItem();
  if (ID == 0) {
    FName->clear();
    FTemplate->clear();
    FBands->clear();
    FDesign->Editor()->Clear();
    // The design has just been emptied, so it must be loaded again before it may count as showing
    // the text.
    FTextChanged = true;
    return;
  }
  cairn::TCairnQuery& Query = Statement("Select Name, Template from rbItem where ItemId = :ItemId");
  Query.ParamByName("ItemId").SetAsInteger(ID);
  FModule.OpenQuery(Query);
  if (!Query.Eof()) {
    FName->setText(ToQString(Query.FieldByName("Name")->AsString()));
    // Setting the text fires textChanged, which marks the design as out of date; the comparison
    // below may take that back.
    FTemplate->setPlainText(QString::fromUtf8(Query.FieldByName("Template")->AsString()));
  }
  Query.Close();
  ShowOutline();
  // A report that reads as the design already shows it (just saved) keeps its undo history.
  const TReportLayout& Layout = FDesign->Editor()->Layout();
  if (Layout.Loaded() && FTemplate->toPlainText().toStdString() == Layout.Text())
    FTextChanged = false;
  // The drawing is made now only if its page is in view; otherwise it waits until the user turns
  // to that page. The quiet form is used because the user only chose a report, so an unreadable
  // template gives a status line and the text page, not a message box.
  if (FPages->currentWidget() == FDesign && !ShowDesign(true)) {
    FSyncing = true;
    FPages->setCurrentWidget(FTextPage);
    FSyncing = false;
  }
}

// Brings the design page up to the text and tells whether it now shows it. Returns at once when
// nothing has changed, which also spares the editor's undo history. On failure FTextChanged stays
// set, so the next visit to the page tries again.
bool TmyEndUserSolution::ShowDesign(bool Quiet) {
  if (!FTextChanged) return true;
  try {
    FDesign->Editor()->LoadTemplate(FTemplate->toPlainText().toStdString(),
                                    FromQString(FName->text()));
    FTextChanged = false;
    FillDesignData();
    return true;
  } catch (const std::exception& E) {
    // Without this the page would go on showing the drawing of an earlier text.
    FDesign->Editor()->Clear();
    if (Quiet)
      Status("The template cannot be drawn; it is shown as text.");
    else
      FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

// Carries an edit on the design page over to the text. The text then equals the design, so
// FTextChanged is cleared and turning the pages does not load the template again.
void TmyEndUserSolution::DesignChanged() {
  FSyncing = true;
  FTemplate->setPlainText(QString::fromStdString(FDesign->Editor()->Layout().Text()));
  FSyncing = false;
  FTextChanged = false;
  ShowOutline();
  FillDesignData();
}

void TmyEndUserSolution::FillDesignData() {
  const TPipelineRegistry& Registry = FModule.ReportPipelines();
  std::vector<std::string> Names = Registry.Names();
  // The views' SQL counts too: a changed view offers its fields afresh.
  std::vector<std::string> Shown = Names;
  const TReportLayout& Layout = FDesign->Editor()->Layout();
  if (Layout.Loaded())
    for (const TReportDataView& View : Layout.Template().DataViews) {
      Names.push_back(View.Name);
      // The name and the SQL joined form the entry to compare. A view whose SQL changed under the
      // same name therefore still differs from the last list, though the palette is given the bare
      // name.
      Shown.push_back(View.Name + "\n" + View.SQL);
    }
  if (Shown == FDesignPipelines) return;  // the choices made in the palette stay
  FDesignPipelines = std::move(Shown);
  // The palette keeps this function and calls it later, so it asks the editor for the layout at
  // that moment and does not hold on to the one seen here. A data view is looked for before the
  // registry, so it wins over a pipeline of the same name. An unknown name gives an empty list.
  FDesign->Palette()->SetData(std::move(Names), [this, &Registry](const std::string& Name) {
    // A data view's fields are those its SELECT gives, read without its rows.
    const TReportLayout& Shown = FDesign->Editor()->Layout();
    if (Shown.Loaded())
      for (const TReportDataView& View : Shown.Template().DataViews)
        if (View.Name == Name) {
          std::vector<std::string> Fields;
          for (const TdaField& Field :
               FDataSet->GetFieldsForSQL(View.SQL, [](const std::string&) {}))
            Fields.push_back(Field.FieldName);
          return Fields;
        }
    const TReportPipeline* Pipeline = Registry.Find(Name);
    return Pipeline ? Pipeline->FieldNames() : std::vector<std::string>();
  });
}

// Adds a folder inside the current one and selects it. Returns the new id, or 0 after a failure,
// which has then been shown.
int32_t TmyEndUserSolution::NewFolder(const std::string& Name) {
  try {
    cairn::TCairnQuery& Insert =
        Statement("insert into rbFolder (Name, ParentId) values (:Name, :ParentId)");
    Insert.ParamByName("Name").SetAsString(Name.substr(0, 60));
    // The bin holds no folders, so a folder made while it is open goes to the top level with
    // parent 0.
    Insert.ParamByName("ParentId").SetAsInteger(InRecycleBin() ? 0 : CurrentFolder());
    Insert.ExecSQL();
    // The insert hands back no id here, so the highest one is read for FillFolders to select. This
    // reuses the shared query, so the insert must have been executed by now.
    cairn::TCairnQuery& Last = Statement("Select Max(FolderId) as Last_ID from rbFolder");
    FModule.OpenQuery(Last);
    const int32_t ID = Last.Fields()[0]->AsInteger();
    Last.Close();
    FillFolders(ID);
    Status("Folder \"" + ToQString(Name) + "\" added.");
    return ID;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return 0;
  }
}

void TmyEndUserSolution::NewReport(const std::string& Name) {
  // Dropping the selection makes CurrentItem give 0, so SaveReport inserts a row and does not
  // overwrite the report that was open. It has to come first: it also runs LoadItem, which would
  // clear the name and text set below.
  FItems->setCurrentRow(-1);
  FName->setText(ToQString(Name));
  FTemplate->setPlainText(NewTemplate);
  SaveReport();
}

// Redraws the outline without complaint: a text that cannot be parsed leaves it empty, since this
// runs on every load. CheckTemplate is the one that tells the user what is wrong.
void TmyEndUserSolution::ShowOutline() {
  FBands->clear();
  try {
    AddLevel(FBands->invisibleRootItem(),
             ParseReportTemplate(FromQString(FTemplate->toPlainText()), FromQString(FName->text()))
                 .Main);
    FBands->expandAll();
  } catch (const std::exception&) {
    FBands->clear();
  }
  FillDataViews();
}

// Parses the text as it stands in the editor, saved or not, and reports the result. SaveReport and
// PreviewReport go on only if it returns true. Parsing comes before the outline is cleared, so a
// failure leaves the old outline in place.
bool TmyEndUserSolution::CheckTemplate() {
  try {
    const TReportTemplate Template =
        ParseReportTemplate(FromQString(FTemplate->toPlainText()), FromQString(FName->text()));
    FBands->clear();
    AddLevel(FBands->invisibleRootItem(), Template.Main);
    FBands->expandAll();
    QStringList Pipelines;
    for (const std::string& Name : TemplatePipelines(Template)) Pipelines << ToQString(Name);
    FillDataViews();
    Status(Pipelines.isEmpty() ? "The template is sound."
                               : "The template is sound; it reads " + Pipelines.join(", ") + ".");
    return true;
  } catch (const std::exception& E) {
    Status("The template is not sound.");
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

bool TmyEndUserSolution::SaveReport() {
  // The simple conditions come before the template check, so a missing name or folder is reported
  // without parsing anything. No row is written unless all of them hold.
  const std::string Name = FromQString(FName->text().trimmed());
  if (Name.empty()) {
    FModule.Prompt().Show(pkWarning, "Please give the report a name.");
    return false;
  }
  if (CurrentFolder() == 0) {
    FModule.Prompt().Show(pkWarning, "Please create or choose a folder for the report.");
    return false;
  }
  if (InRecycleBin()) {
    FModule.Prompt().Show(pkWarning,
                          "A report in the recycle bin is restored before it is changed.");
    return false;
  }
  if (!CheckTemplate()) return false;
  try {
    const QByteArray Template = FTemplate->toPlainText().toUtf8();
    // Decides between the two statements: an id updates that row, 0 inserts a new one. The update
    // does not touch FolderId, so saving does not move a report.
    int32_t ID = CurrentItem();
    cairn::TCairnQuery& Write =
        ID ? Statement(
                 "update rbItem set Name = :Name, Size = :Size, Modified = :Modified, "
                 "Template = :Template where ItemId = :ItemId")
           : Statement(
                 "insert into rbItem (FolderId, Name, Size, ItemType, Modified, Template) "
                 "values (:FolderId, :Name, :Size, :ItemType, :Modified, :Template)");
    if (ID) {
      Write.ParamByName("ItemId").SetAsInteger(ID);
    } else {
      Write.ParamByName("FolderId").SetAsInteger(CurrentFolder());
      Write.ParamByName("ItemType").SetAsInteger(ReportItemType);
    }
    Write.ParamByName("Name").SetAsString(Name.substr(0, 60));
    // The size counts the bytes of the UTF-8 text, not its characters: a template with one é is
    // one byte longer than its character count.
    Write.ParamByName("Size").SetAsInteger(int32_t(Template.size()));
    Write.ParamByName("Modified").SetAsDateTime(cairn::Now());
    // The length is passed along with the data, so the blob does not depend on a terminating zero.
    Write.ParamByName("Template").SetAsBlob(std::string_view(Template.data(), Template.size()));
    Write.ExecSQL();
    if (!ID) {
      cairn::TCairnQuery& Last = Statement("Select Max(ItemId) as Last_ID from rbItem");
      FModule.OpenQuery(Last);
      ID = Last.Fields()[0]->AsInteger();
      Last.Close();
    }
    // Reads the list back and selects the saved report, which also loads it again. LoadItem finds
    // the text equal to the design and keeps the undo history. The status is set afterwards
    // because loading may write a status of its own.
    FillItems(ID);
    Status("Report \"" + ToQString(Name) + "\" saved.");
    return true;
  } catch (const std::exception& E) {
    LogError("TmyEndUserSolution.SaveReport", E.what());
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

bool TmyEndUserSolution::InRecycleBin() const {
  return CurrentFolder() == RecycleBinFolder;
}

// Deletes in two stages. In a folder only the Deleted time is set, and the row keeps its FolderId,
// which RestoreReport depends on; in the bin the row itself is removed.
void TmyEndUserSolution::DeleteReport() {
  const int32_t ID = CurrentItem();
  if (ID == 0) return;
  // In a folder the report goes to the recycle bin; in the bin it goes for good.
  const bool Bin = InRecycleBin();
  const std::string Name = FromQString(FName->text());
  if (FModule.Prompt().Ask(pkConfirmation,
                           Bin ? "Delete the report \"" + Name + "\" for good?"
                               : "Delete the report \"" + Name + "\"?",
                           pbYesNo) != paYes)
    return;
  try {
    cairn::TCairnQuery& Delete =
        Bin ? Statement("delete from rbItem where ItemId = :ItemId")
            : Statement("update rbItem set Deleted = :Deleted where ItemId = :ItemId");
    Delete.ParamByName("ItemId").SetAsInteger(ID);
    // Only the update has a Deleted parameter, so it is set only for that statement.
    if (!Bin) Delete.ParamByName("Deleted").SetAsDateTime(cairn::Now());
    Delete.ExecSQL();
    FillItems(0);
    Status(Bin ? "Report deleted." : "Report moved to the recycle bin.");
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Clearing the Deleted time is enough to bring a report back, because deleting left its FolderId
// as it was. The bin stays open with its list refilled.
void TmyEndUserSolution::RestoreReport() {
  const int32_t ID = CurrentItem();
  if (ID == 0 || !InRecycleBin()) return;
  try {
    cairn::TCairnQuery& Restore =
        Statement("update rbItem set Deleted = null where ItemId = :ItemId");
    Restore.ParamByName("ItemId").SetAsInteger(ID);
    Restore.ExecSQL();
    FillItems(0);
    Status("Report restored to its folder.");
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TmyEndUserSolution::EmptyRecycleBin() {
  // An empty bin ends here, before the question, so the count shown is at least 1 and the wording
  // only has to tell one report from several.
  if (!InRecycleBin() || FItems->count() == 0) return;
  if (FModule.Prompt().Ask(pkConfirmation,
                           "Empty the recycle bin? Its " + std::to_string(FItems->count()) +
                               (FItems->count() == 1 ? " report is" : " reports are") +
                               " deleted for good.",
                           pbYesNo) != paYes)
    return;
  try {
    // The condition is the one by which FillItems lists the bin, so what goes is what the bin
    // shows, from all folders at once.
    cairn::TCairnQuery& Empty = Statement(
        "delete from rbItem where ItemType = :ItemType and Deleted is not null");
    Empty.ParamByName("ItemType").SetAsInteger(ReportItemType);
    Empty.ExecSQL();
    FillItems(0);
    Status("The recycle bin is empty.");
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Prints to the screen what the editor holds now, so unsaved changes can be tried. The report port
// loads from a path, so the text goes through a temporary file.
void TmyEndUserSolution::PreviewReport() {
  if (!CheckTemplate()) return;
  try {
    // The folder and its file are removed when this object goes out of scope, at the end of the
    // try block, so loading and printing have to happen inside it.
    QTemporaryDir Folder;
    const QString File = Folder.path() + "/" + "Designed Report.rtm";
    QFile Out(File);
    if (!Out.open(QIODevice::WriteOnly))
      throw cairn::Exception("Cannot write " + FromQString(File));
    Out.write(FTemplate->toPlainText().toUtf8());
    // Closing writes out what is still buffered; without it the file read back by its path could
    // be incomplete.
    Out.close();
    FReport.Reset();
    // A refused load returns false, and turning that into an exception brings it to the same log
    // and message as other failures.
    if (!FReport.LoadFromFile(FromQString(File)))
      throw cairn::Exception(ReportTemplateNotFound(FromQString(File)));
    // The report's own data views print as pipelines of their names.
    FDesignedData->Attach(LoadReportTemplate(FromQString(File)).DataViews, FReport);
    FReport.DocumentName = "Brondevalle Report";
    FReport.Device = rdScreen;
    FReport.AllowEmail = true;
    FReport.ExportFileName = "($MyDocuments)\\Report.pdf";
    FReport.ArchiveFileName = "($MyDocuments)\\ReportArchive.raf";
    FReport.Info.XLSApplication = "Brondevalle";
    FReport.Info.XLSAuthor = "Brondevalle";
    FReport.Print();
  } catch (const std::exception& E) {
    LogError("TmyEndUserSolution.PreviewReport", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// ---- Data dictionary and query check

void TmyEndUserSolution::FillTables() {
  FTables->clear();
  // The aliases are gathered in one walk over the dictionary. The list itself comes from the
  // database, so a table without a dictionary row is still listed, only without a tool tip.
  std::map<std::string, std::string> Aliases;
  for (FTableTable->First(); !FTableTable->Eof(); FTableTable->Next())
    Aliases[FTableTable->FieldByName("TableName")->AsString()] =
        FTableTable->FieldByName("TableAlias")->AsString();
  for (const std::string& Table : FSession->GetTableNames(FModule.CairnDatabase1.DatabaseName())) {
    auto* Item = new QListWidgetItem(ToQString(Table), FTables);
    const auto Alias = Aliases.find(Table);
    if (Alias != Aliases.end() && !Alias->second.empty())
      Item->setToolTip(ToQString(Alias->second));
  }
}

// Shows a table's fields, its alias and the number of its joins. The dictionary tables are walked
// from the first row to the last each time, so their current row is moved by this call.
void TmyEndUserSolution::ShowTable(const std::string& TableName) {
  FDataSet->SetDataName(TableName);
  std::map<std::string, std::string> Aliases;
  for (FFieldTable->First(); !FFieldTable->Eof(); FFieldTable->Next())
    if (FFieldTable->FieldByName("TableName")->AsString() == TableName)
      Aliases[FFieldTable->FieldByName("FieldName")->AsString()] =
          FFieldTable->FieldByName("FieldAlias")->AsString();
  std::vector<std::vector<std::string>> Rows;
  for (const TdaField& Field : FDataSet->GetFieldsForTable()) {
    const auto Alias = Aliases.find(Field.FieldName);
    // The alias from the dictionary comes first; a field with no row there shows the alias that
    // the data set gives.
    Rows.push_back({Field.FieldName, Alias != Aliases.end() ? Alias->second : Field.FieldAlias,
                    DataTypeName(Field.DataType), std::to_string(Field.Length)});
  }
  FDataSet->SetActive(false);
  // The table that the two alias-saving methods write to, so it has to change together with the
  // grid.
  FShownTable = TableName;
  // Filling the alias column looks like an edit to the grid's handler; without the flag, showing a
  // table would rewrite its aliases.
  FFilling = true;
  FillGrid(FFields, Rows);
  // Leaves column 1, the alias, as the only one the user can edit, because SaveFieldAlias writes
  // nothing else and reads the field name from column 0.
  for (int R = 0; R < FFields->rowCount(); ++R)
    for (int C : {0, 2, 3})
      if (QTableWidgetItem* Item = FFields->item(R, C))
        Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
  FFilling = false;
  FTableAlias->clear();
  for (FTableTable->First(); !FTableTable->Eof(); FTableTable->Next())
    if (FTableTable->FieldByName("TableName")->AsString() == TableName)
      FTableAlias->setText(ToQString(FTableTable->FieldByName("TableAlias")->AsString()));
  // A table may stand on either side of a join. One joined to itself meets both tests but is
  // counted once.
  int Joins = 0;
  for (FJoinTable->First(); !FJoinTable->Eof(); FJoinTable->Next())
    if (FJoinTable->FieldByName("TableName1")->AsString() == TableName ||
        FJoinTable->FieldByName("TableName2")->AsString() == TableName)
      ++Joins;
  Status(ToQString(TableName) + ": " + QString::number(Rows.size()) + " fields, " +
         QString::number(Joins) + " joins in the data dictionary.");
}

void TmyEndUserSolution::OpenDataDictionary() {
  TFormDataDictionary Dialog(FModule, *FSession, this);
  if (!FShownTable.empty())
    if (const auto Found = Dialog.TableList()->findItems(ToQString(FShownTable), Qt::MatchExactly);
        !Found.isEmpty())
      Dialog.TableList()->setCurrentItem(Found.front());
  // A handler set on the form takes the dialog in place of exec, so it can be worked without a
  // modal loop.
  if (OnDataDictionary)
    OnDataDictionary(Dialog);
  else
    Dialog.exec();
  // The aliases, flags and joins as the dictionary now has them.
  try {
    for (cairn::TCairnTable* Table : {FTableTable.get(), FFieldTable.get(), FJoinTable.get()})
      if (Table->Active()) Table->Refresh();
    FillTables();
    if (!FShownTable.empty()) ShowTable(FShownTable);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TmyEndUserSolution::SaveTableAlias() {
  if (FShownTable.empty()) return;
  try {
    // The old row is deleted and a new one inserted, which works whether or not the table had an
    // alias. A blank alias stops after the delete, so clearing the box removes the alias.
    cairn::TCairnQuery& Delete = Statement("delete from rbTable where TableName = :TableName");
    Delete.ParamByName("TableName").SetAsString(FShownTable);
    Delete.ExecSQL();
    const std::string Alias = FromQString(FTableAlias->text().trimmed());
    if (!Alias.empty()) {
      cairn::TCairnQuery& Insert =
          Statement("insert into rbTable (TableName, TableAlias) values (:TableName, :TableAlias)");
      Insert.ParamByName("TableName").SetAsString(FShownTable);
      Insert.ParamByName("TableAlias").SetAsString(Alias);
      Insert.ExecSQL();
    }
    // The change went through the shared query and not through this table, so the table must read
    // its rows again before FillTables walks it.
    FTableTable->Refresh();
    FillTables();
    Status("The alias of " + ToQString(FShownTable) + " is saved.");
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TmyEndUserSolution::SaveFieldAlias(const std::string& FieldName, const std::string& Alias) {
  if (FShownTable.empty()) return;
  try {
    cairn::TCairnQuery& Delete =
        Statement("delete from rbField where TableName = :TableName and FieldName = :FieldName");
    Delete.ParamByName("TableName").SetAsString(FShownTable);
    Delete.ParamByName("FieldName").SetAsString(FieldName);
    Delete.ExecSQL();
    // An alias that is empty or equal to the field name needs no row, so only the delete takes
    // effect. For a field Zip, "Postcode" is stored, while "Zip" removes the stored alias.
    if (!Alias.empty() && Alias != FieldName) {
      cairn::TCairnQuery& Insert = Statement(
          "insert into rbField (TableName, FieldName, FieldAlias, Selectable, Searchable, "
          "Sortable) values (:TableName, :FieldName, :FieldAlias, 'T', 'T', 'T')");
      Insert.ParamByName("TableName").SetAsString(FShownTable);
      Insert.ParamByName("FieldName").SetAsString(FieldName);
      Insert.ParamByName("FieldAlias").SetAsString(Alias.substr(0, 60));
      Insert.ExecSQL();
    }
    // ShowTable reads the aliases from this open table, so it has to pick up what the query wrote.
    FFieldTable->Refresh();
    Status("The alias of " + ToQString(FieldName) + " is saved.");
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TmyEndUserSolution::CheckSQL() {
  // The grid is emptied first, so a statement that fails does not leave the fields of an earlier
  // one on show.
  FSQLFields->setRowCount(0);
  try {
    // Trouble can arrive in two ways: as a text passed to the callback, which is shown at once and
    // noted here, or as an exception caught below. The note keeps the status from giving a field
    // count after a message.
    bool Shown = false;
    const std::vector<TdaField> Fields =
        FDataSet->GetFieldsForSQL(FromQString(FSQL->toPlainText()), [&](const std::string& Text) {
          Shown = true;
          FModule.Prompt().Show(pkError, Text);
        });
    std::vector<std::vector<std::string>> Rows;
    for (const TdaField& Field : Fields)
      Rows.push_back({Field.FieldName, DataTypeName(Field.DataType), std::to_string(Field.Length)});
    FillGrid(FSQLFields, Rows);
    Status(Shown ? "The SQL could not be read." : QString::number(Rows.size()) + " fields.");
  } catch (const std::exception& E) {
    Status("The SQL could not be run.");
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
