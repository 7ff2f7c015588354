/*
 * Runs a query builder dialog in which a tree of tables and fields, a list of joins and an SQL
 * text box are views of one statement. FDesign links them: a tick or a join choice changes it and
 * rewrites the text, while text that loses the focus is parsed back into it. Metadata loaded at
 * construction fills the tree and decides which joins are offered and accepted. Executing sends
 * the text, not the design, to FStatement, and FModel shows that same query on the results page.
 * FSyncing is raised while code fills the controls, so that their change signals are not taken for
 * user edits.
 */
#include "admin/ui/form_active_query.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <tuple>

#include "admin/query_files.h"
#include "admin/statement_kinds.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/qt_text.h"
#include "engine/access/query.h"

namespace bv {

namespace {

// Field items carry both roles and table items only TableRole, so a valid FieldRole is what tells
// the two kinds apart in TreeItemChanged.
constexpr int TableRole = Qt::UserRole;
constexpr int FieldRole = Qt::UserRole + 1;

// The columns of the joins.
enum TJoinColumn { jcTable, jcKind, jcOther, jcField, jcCount };
// The order matters: ShowJoins and JoinEdited treat index 1 as the left outer join and index 0 as
// the inner one.
const char* const JoinKindCaptions[] = {"Inner join", "Left outer join"};

// A field item of a join's drop-down: "Table.Field", the two names kept apart.
void AddFieldChoice(QComboBox& Box, const std::string& Table, const std::string& Field) {
  // The names are stored as a list because a caption such as "a.b.c" could not be split back with
  // certainty into table and field.
  Box.addItem(ToQString(Table + "." + Field), QStringList{ToQString(Table), ToQString(Field)});
}

// Finds the first item holding this table and field, ignoring letter case, or -1. ShowJoins uses
// it both to keep duplicates out of a list and to select a join's field, where -1 means no
// selection.
int FindFieldChoice(const QComboBox& Box, const std::string& Table, const std::string& Field) {
  for (int I = 0; I < Box.count(); ++I) {
    const QStringList Names = Box.itemData(I).toStringList();
    if (Names.size() == 2 && Names[0].compare(ToQString(Table), Qt::CaseInsensitive) == 0 &&
        Names[1].compare(ToQString(Field), Qt::CaseInsensitive) == 0)
      return I;
  }
  return -1;
}

// With nothing selected the current data is invalid and converts to an empty list, so the caller
// gets two empty names.
std::pair<std::string, std::string> ChosenField(const QComboBox& Box) {
  const QStringList Names = Box.currentData().toStringList();
  if (Names.size() != 2) return {};
  return {FromQString(Names[0]), FromQString(Names[1])};
}

// A QPushButton cannot take a QAction as its own, so the click and the enabled state are wired by
// hand. SetActionStates then needs to touch only the actions, and their buttons follow.
QPushButton* QueryActionButton(const char* Name, const QString& Text, QAction* Action,
                               QWidget* Parent) {
  auto* B = new QPushButton(Text, Parent);
  B->setObjectName(Name);
  QObject::connect(B, &QPushButton::clicked, Action, &QAction::trigger);
  // The button is the context object, so the connection ends when the button is destroyed and the
  // lambda cannot use a dead pointer.
  QObject::connect(Action, &QAction::changed, B,
                   [B, Action] { B->setEnabled(Action->isEnabled()); });
  // The changed signal reports later changes only; this copies the state the action already has.
  B->setEnabled(Action->isEnabled());
  return B;
}

}  // namespace

TFormActiveQuery::TFormActiveQuery(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FStatement(std::make_unique<cairn::TCairnQuery>()),
      FPlatformDialogs(std::make_unique<TQtFileDialogs>(this)) {
  setObjectName("FormActiveQuery");
  setWindowTitle("Query Builder");
  resize(820, 600);
  // The query takes its session and database from the module's connection, so statements run
  // against the database the application has open.
  FStatement->SetSessionName(Module.CairnDatabase1.SessionName());
  FStatement->SetDatabaseName(Module.CairnDatabase1.DatabaseName());

  // A null Slot leaves the action unconnected. FClose needs that because close returns bool and
  // does not fit the void member pointer taken here, so it is connected separately below.
  auto MakeAction = [this](const char* Name, const char* Text, void (TFormActiveQuery::*Slot)()) {
    auto* A = new QAction(Text, this);
    A->setObjectName(Name);
    if (Slot) connect(A, &QAction::triggered, this, Slot);
    return A;
  };
  FLoad = MakeAction("ActionLoad", "Load from File", &TFormActiveQuery::ActionLoadExecute);
  FSave = MakeAction("ActionSave", "Save to File", &TFormActiveQuery::ActionSaveExecute);
  FExport = MakeAction("ActionExport", "Export", &TFormActiveQuery::ActionExportExecute);
  FClose = MakeAction("ActionClose", "Close", nullptr);
  connect(FClose, &QAction::triggered, this, &QDialog::close);
  FAddTable = MakeAction("ActionAddTable", "Add Table", nullptr);
  FRemoveTable = MakeAction("ActionRemoveTable", "Remove Table", nullptr);
  FAddTable->setEnabled(false);
  FRemoveTable->setEnabled(false);
  FExecute = MakeAction("ActionExecute", "Execute", &TFormActiveQuery::ActionExecuteExecute);
  FNewQuery = MakeAction("ActionNewQuery", "New Query", &TFormActiveQuery::ActionNewQueryExecute);

  auto* Menus = new QMenuBar(this);
  QMenu* File = Menus->addMenu("File");
  File->addActions({FLoad, FSave, FExport});
  File->addSeparator();
  File->addAction(FClose);
  QMenu* Query = Menus->addMenu("Query");
  Query->addActions({FAddTable, FRemoveTable});
  Query->addSeparator();
  Query->addActions({FExecute, FNewQuery});

  FPages = new QTabWidget(this);
  FPages->setObjectName("PageControl1");
  auto* Designer = new QWidget;
  auto* Splitter = new QSplitter(Qt::Vertical, Designer);
  Splitter->setObjectName("Splitter1");
  FTree = new QTreeWidget(Splitter);
  FTree->setObjectName("TreeTables");
  FTree->setHeaderLabel("Tables and fields");
  FMemo = new QPlainTextEdit(Splitter);
  FMemo->setObjectName("MemoSQL");
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont Fixed("Liberation Mono");
  Fixed.setStyleHint(QFont::Monospace);
  FMemo->setFont(Fixed);
  // The dialog watches the box's events to learn when it loses the focus; eventFilter then parses
  // the text.
  FMemo->installEventFilter(this);
  FJoinsBox = new QGroupBox("Joins");
  FJoinsBox->setObjectName("GroupBoxJoins");
  FJoins = new QTableWidget(0, jcCount, FJoinsBox);
  FJoins->setObjectName("GridJoins");
  FJoins->setHorizontalHeaderLabels(
      {"Table", "Join", "On the field of a table before it", "= its field"});
  FJoins->verticalHeader()->hide();
  FJoins->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  FJoins->horizontalHeader()->setSectionResizeMode(jcTable, QHeaderView::ResizeToContents);
  FJoins->horizontalHeader()->setSectionResizeMode(jcKind, QHeaderView::ResizeToContents);
  FJoins->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FJoins->setSelectionMode(QAbstractItemView::NoSelection);
  FDesignProblem = new QLabel(FJoinsBox);
  FDesignProblem->setObjectName("LabelDesignProblem");
  FDesignProblem->setWordWrap(true);
  FDesignProblem->setStyleSheet("color: #a00000;");
  FDesignProblem->hide();
  auto* JoinsLayout = new QVBoxLayout(FJoinsBox);
  JoinsLayout->addWidget(FJoins, 1);
  JoinsLayout->addWidget(FDesignProblem);
  FJoinsBox->hide();
  // As tall as its rows: the tables and the text keep the room.
  FJoins->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // Inserting at 1 puts the joins between the tree and the text, which moves the text from index 1
  // to 2. The stretch factors below count on that order, and factor 0 keeps the joins from
  // claiming spare height.
  Splitter->insertWidget(1, FJoinsBox);
  Splitter->setStretchFactor(0, 3);
  Splitter->setStretchFactor(1, 0);
  Splitter->setStretchFactor(2, 2);
  FExecuteButton = QueryActionButton("ButtonExecute", "Execute", FExecute, Designer);
  FLoadButton = QueryActionButton("ButtonLoad", "Load from File", FLoad, Designer);
  FSaveButton = QueryActionButton("ButtonSave", "Save to File", FSave, Designer);
  auto* DesignerButtons = new QHBoxLayout;
  DesignerButtons->addWidget(FExecuteButton);
  DesignerButtons->addWidget(FLoadButton);
  DesignerButtons->addWidget(FSaveButton);
  DesignerButtons->addStretch();
  DesignerButtons->addWidget(QueryActionButton("ButtonClose", "Close", FClose, Designer));
  auto* DesignerLayout = new QVBoxLayout(Designer);
  DesignerLayout->addWidget(Splitter, 1);
  DesignerLayout->addLayout(DesignerButtons);
  FPages->addTab(Designer, "Query Designer");

  auto* Results = new QWidget;
  FGrid = new QTableView(Results);
  FGrid->setObjectName("DBGridResults");
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 6);
  // The model is bound to this one query object, so running or closing FStatement is followed by
  // Reload rather than by a new model.
  FModel = std::make_unique<TDataSetGridModel>(*FStatement);
  FModel->SetAllFields(true);
  FGrid->setModel(FModel.get());
  FExportButton = QueryActionButton("ButtonExport", "Export", FExport, Results);
  auto* ResultButtons = new QHBoxLayout;
  ResultButtons->addWidget(FExportButton);
  ResultButtons->addStretch();
  ResultButtons->addWidget(QueryActionButton("ButtonCloseResults", "Close", FClose, Results));
  auto* ResultLayout = new QVBoxLayout(Results);
  ResultLayout->addWidget(FGrid, 1);
  ResultLayout->addLayout(ResultButtons);
  FPages->addTab(Results, "Results");

  auto* Layout = new QVBoxLayout(this);
  Layout->setMenuBar(Menus);
  Layout->addWidget(FPages);

  connect(FMemo, &QPlainTextEdit::textChanged, this, &TFormActiveQuery::MemoSQLChange);
  connect(FTree, &QTreeWidget::itemChanged, this, &TFormActiveQuery::TreeItemChanged);
  // A failure to load the metadata is reported but does not stop the dialog from opening: the tree
  // is then filled from whatever FMetadata holds, and SQL can still be typed and run.
  try {
    FMetadata = LoadMetadata(FModule);
  } catch (const std::exception&) {
    ShowError("TFormActiveQuery.FormCreate");
  }
  FillTree();
  SetActionStates();
}

TFormActiveQuery::~TFormActiveQuery() = default;

// Call this only from inside a catch block: it rethrows the exception being handled to reach its
// message, and with none in flight the bare throw would end the program. The exception is logged
// before the user sees the prompt.
void TFormActiveQuery::ShowError(const char* Context) {
  try {
    throw;
  } catch (const std::exception& E) {
    LogException(Context, std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormActiveQuery::FillTree() {
  // Setting a check state emits itemChanged, and TreeItemChanged would take it as a tick by the
  // user. A counter rather than a flag lets guarded blocks nest without an inner one lifting the
  // guard too early.
  ++FSyncing;
  FTree->clear();
  for (const TTableMetadata& Table : FMetadata) {
    auto* TableItem = new QTreeWidgetItem(FTree, {ToQString(Table.Name)});
    TableItem->setData(0, TableRole, ToQString(Table.Name));
    TableItem->setCheckState(0, Qt::Unchecked);
    for (const std::string& Field : Table.Fields) {
      auto* FieldItem = new QTreeWidgetItem(TableItem, {ToQString(Field)});
      FieldItem->setData(0, TableRole, ToQString(Table.Name));
      FieldItem->setData(0, FieldRole, ToQString(Field));
      FieldItem->setCheckState(0, Qt::Unchecked);
    }
  }
  --FSyncing;
}

// Makes the tree's ticks match FDesign and then rebuilds the join rows. It leaves the SQL text
// alone, which lets MemoSQLExit use it without reformatting what the user typed.
void TFormActiveQuery::ShowDesign() {
  ++FSyncing;
  for (int T = 0; T < FTree->topLevelItemCount(); ++T) {
    QTreeWidgetItem* TableItem = FTree->topLevelItem(T);
    // A null result means the table is not in the design; its own tick and those of its fields are
    // then cleared.
    TDesignTable* Table = FDesign.Find(FromQString(TableItem->data(0, TableRole).toString()));
    TableItem->setCheckState(0, Table ? Qt::Checked : Qt::Unchecked);
    for (int F = 0; F < TableItem->childCount(); ++F) {
      QTreeWidgetItem* FieldItem = TableItem->child(F);
      bool Picked = false;
      if (Table) {
        const std::string Field = FromQString(FieldItem->data(0, FieldRole).toString());
        // The names are compared exactly, letter case included, unlike the comparisons made for
        // the joins.
        for (const std::string& P : Table->Fields)
          if (P == Field) Picked = true;
      }
      FieldItem->setCheckState(0, Picked ? Qt::Checked : Qt::Unchecked);
    }
  }
  --FSyncing;
  ShowJoins();
}

// Rebuilds the join rows from FDesign, one for each table after the first, and refreshes the
// message about the design's problem. Row r stands for Tables[r + 1]: with three tables, rows 0
// and 1 stand for Tables[1] and Tables[2], and row 1 can join to fields of Tables[0] or Tables[1].
void TFormActiveQuery::ShowJoins() {
  ++FSyncing;
  // A single table has nothing to join, and a design with From filled in gets no editable rows
  // either.
  const bool Joinable = FDesign.Tables.size() > 1 && FDesign.From.empty();
  // Dropping the rows also removes their drop-downs, so pointers to these must not be kept across
  // a call.
  FJoins->setRowCount(0);
  if (Joinable) {
    FJoins->setRowCount(static_cast<int>(FDesign.Tables.size()) - 1);
    for (size_t I = 1; I < FDesign.Tables.size(); ++I) {
      const int Row = static_cast<int>(I) - 1;
      const std::string& Table = FDesign.Tables[I].Name;
      const TDesignJoin* Join = FDesign.JoinOf(Table);
      FJoins->setItem(Row, jcTable, new QTableWidgetItem(ToQString(Table)));
      auto* Kind = new QComboBox(FJoins);
      Kind->setObjectName(QString("ComboJoinKind%1").arg(Row));
      for (const char* Caption : JoinKindCaptions) Kind->addItem(Caption);
      Kind->setCurrentIndex(Join && Join->Kind == jkLeftOuter ? 1 : 0);
      // The tables before it, the offered fields first.
      auto* Other = new QComboBox(FJoins);
      Other->setObjectName(QString("ComboJoinOther%1").arg(Row));
      Other->setPlaceholderText("(choose a field)");
      // Suggested fields go in first to stand at the top of the list. The loop after this adds the
      // remaining fields of the earlier tables, and the lookup keeps a suggested one from
      // appearing twice.
      for (const TDesignJoin& Offer : JoinOffers(FDesign, Table, FMetadata))
        if (FindFieldChoice(*Other, Offer.OtherTable, Offer.OtherField) < 0)
          AddFieldChoice(*Other, Offer.OtherTable, Offer.OtherField);
      for (size_t B = 0; B < I; ++B)
        for (const TTableMetadata& M : FMetadata)
          if (QString::fromStdString(M.Name).compare(ToQString(FDesign.Tables[B].Name),
                                                     Qt::CaseInsensitive) == 0)
            for (const std::string& Field : M.Fields)
              if (FindFieldChoice(*Other, M.Name, Field) < 0) AddFieldChoice(*Other, M.Name, Field);
      auto* Own = new QComboBox(FJoins);
      Own->setObjectName(QString("ComboJoinField%1").arg(Row));
      Own->setPlaceholderText("(choose a field)");
      for (const TTableMetadata& M : FMetadata)
        if (QString::fromStdString(M.Name).compare(ToQString(Table), Qt::CaseInsensitive) == 0)
          for (const std::string& Field : M.Fields) AddFieldChoice(*Own, M.Name, Field);
      // The index is set explicitly even without a join: -1 selects nothing and shows the
      // placeholder, so no field looks chosen that the design does not hold. A join field missing
      // from the list gives -1 as well.
      Other->setCurrentIndex(Join ? FindFieldChoice(*Other, Join->OtherTable, Join->OtherField)
                                  : -1);
      Own->setCurrentIndex(Join ? FindFieldChoice(*Own, Join->Table, Join->Field) : -1);
      FJoins->setCellWidget(Row, jcKind, Kind);
      FJoins->setCellWidget(Row, jcOther, Other);
      FJoins->setCellWidget(Row, jcField, Own);
      // After the drop-down is done with the choice: the row is made anew from the design.
      connect(
          Kind, &QComboBox::activated, this, [this, Row] { JoinEdited(Row, false); },
          Qt::QueuedConnection);
      connect(
          Other, &QComboBox::activated, this, [this, Row] { JoinEdited(Row, true); },
          Qt::QueuedConnection);
      connect(
          Own, &QComboBox::activated, this, [this, Row] { JoinEdited(Row, false); },
          Qt::QueuedConnection);
    }
    FJoins->resizeRowsToContents();
  }
  FJoinsBox->setVisible(Joinable);
  const std::string Problem = DesignProblem(FDesign, FMetadata);
  FDesignProblem->setText(ToQString(Problem));
  FDesignProblem->setVisible(!Problem.empty());
  --FSyncing;
}

// Builds a join from the row's three drop-downs and then sets it, drops it or refuses it.
// OtherChosen is true only when the other side's field was picked, the one case in which the
// table's own field may be changed to match.
void TFormActiveQuery::JoinEdited(int Row, bool OtherChosen) {
  if (FSyncing) return;
  const size_t Index = static_cast<size_t>(Row) + 1;
  // The call arrives through the event queue, so the design may have fewer tables by now than when
  // the row was made.
  if (Index >= FDesign.Tables.size()) return;
  auto* Kind = qobject_cast<QComboBox*>(FJoins->cellWidget(Row, jcKind));
  auto* Other = qobject_cast<QComboBox*>(FJoins->cellWidget(Row, jcOther));
  auto* Own = qobject_cast<QComboBox*>(FJoins->cellWidget(Row, jcField));
  if (!Kind || !Other || !Own) return;
  TDesignJoin Join;
  Join.Kind = Kind->currentIndex() == 1 ? jkLeftOuter : jkInner;
  Join.Table = FDesign.Tables[Index].Name;
  std::tie(Join.OtherTable, Join.OtherField) = ChosenField(*Other);
  // Only the field name is taken from this choice; the table is already known from the row.
  Join.Field = ChosenField(*Own).second;
  if (OtherChosen && !Join.OtherField.empty()) {
    // The field of the same name follows the other side when there is one that fits; a field
    // that no longer fits is let go, for the user to choose.
    TDesignJoin SameName = Join;
    // If the user picks "A.Id" in the row of table B, this tries B's "Id". When B has that field
    // and JoinProblem accepts the pair, the own side switches to it; otherwise the present own
    // field stays if it still fits.
    SameName.Field = Join.OtherField;
    const int Same = FindFieldChoice(*Own, Join.Table, SameName.Field);
    if (Same >= 0 && JoinProblem(SameName, FMetadata).empty()) {
      Own->setCurrentIndex(Same);
      Join.Field = ChosenField(*Own).second;
    } else if (!Join.Field.empty() && !JoinProblem(Join, FMetadata).empty()) {
      Own->setCurrentIndex(-1);
      Join.Field.clear();
    }
  }
  // A join needs a field on both sides. A half-made choice is no error, so the join is dropped
  // without a warning.
  if (Join.Field.empty() || Join.OtherField.empty()) {
    FDesign.DropJoin(Join.Table);
  } else if (const std::string Problem = JoinProblem(Join, FMetadata); !Problem.empty()) {
    // Refused: the join stays as it was.
    FModule.Prompt().Show(pkWarning, Problem);
    // The drop-downs already show the refused choice; rebuilding them from the unchanged design
    // puts the previous one back.
    ShowJoins();
    return;
  } else {
    FDesign.SetJoin(Join);
  }
  DesignChanged();
}

// The common end of an edit made in the tree or the joins: the controls are redrawn and the text
// is generated afresh from FDesign, replacing what the box held. FDesign must be up to date before
// the call.
void TFormActiveQuery::DesignChanged() {
  ShowDesign();
  SetText(DesignSQL(FDesign));
  SetActionStates();
}

// Passes the tick to the design, as a field or as a whole table. DesignChanged then redraws the
// tree, so any further effect on other tables or fields shows in their ticks.
void TFormActiveQuery::TreeItemChanged(QTreeWidgetItem* Item) {
  if (FSyncing) return;
  const std::string Table = FromQString(Item->data(0, TableRole).toString());
  const bool Picked = Item->checkState(0) == Qt::Checked;
  if (Item->data(0, FieldRole).isValid())
    FDesign.SetField(Table, FromQString(Item->data(0, FieldRole).toString()), Picked);
  else
    FDesign.SetTable(Table, Picked);
  // A table picked after another is joined to it as their shared fields suggest.
  OfferJoins(FDesign, FMetadata);
  DesignChanged();
}

void TFormActiveQuery::SetText(const std::string& Text) {
  ++FSyncing;
  FMemo->setPlainText(ToQString(Text));
  --FSyncing;
  MemoSQLChange();
}

// Empty text gives one empty line, not an empty list, because split keeps empty parts.
std::vector<std::string> TFormActiveQuery::Lines() const {
  std::vector<std::string> Result;
  for (const QString& Line : FMemo->toPlainText().split('\n')) Result.push_back(FromQString(Line));
  return Result;
}

// Scans the text after each change and keeps the result for SetActionStates. It does not parse the
// design, which waits until the box loses the focus, so half-typed SQL does not disturb the ticks.
void TFormActiveQuery::MemoSQLChange() {
  const TLineScan Scan = ScanStatementLines(Lines());
  FUpdateQuery = Scan.ChangesData;
  FExecutable = Scan.Executable;
  SetActionStates();
}

// Rebuilds the design from the text. Text that ParseDesign cannot turn into a design gives an
// empty one: the text stays and can still be run, but the ticks clear, and the next tick generates
// new text from that empty design.
void TFormActiveQuery::MemoSQLExit() {
  std::string Text;
  for (const std::string& Line : Lines()) Text += Line + "\n";
  const std::optional<TQueryDesign> Parsed = ParseDesign(Text, FMetadata);
  FDesign = Parsed ? *Parsed : TQueryDesign{};
  ShowDesign();
  SetActionStates();
}

bool TFormActiveQuery::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FMemo && Event->type() == QEvent::FocusOut) MemoSQLExit();
  // The event is passed on, so the text box still does its own focus handling.
  return QDialog::eventFilter(Watched, Event);
}

// Execute relies on FExecutable from the latest scan, so MemoSQLChange has to run after a text
// change. Export needs an open result, and Save needs text that is more than white space.
void TFormActiveQuery::SetActionStates() {
  FExecute->setEnabled(FExecutable);
  FExport->setEnabled(FStatement->Active());
  FSave->setEnabled(!FMemo->toPlainText().trimmed().isEmpty());
}

void TFormActiveQuery::ActionExecuteExecute() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    FModel->Reload();
    RunQueryText(FModule, *FStatement, Lines());
    FModel->Reload();
    // Reached only when the run succeeded; after an error the user stays on the current page.
    FPages->setCurrentIndex(1);
  } catch (const std::exception&) {
    // The wait cursor is taken off before ShowError, or it would remain over the message while the
    // user answers it.
    QApplication::restoreOverrideCursor();
    FModel->Reload();
    SetActionStates();
    ShowError("TFormActiveQuery.ActionExecuteExecute");
    return;
  }
  QApplication::restoreOverrideCursor();
  SetActionStates();
}

void TFormActiveQuery::ActionLoadExecute() {
  SetText("");
  TFileDialogPort& Dialogs = FDialogs ? *FDialogs : *FPlatformDialogs;
  const std::optional<std::string> File =
      Dialogs.OpenFile({"", "Quer text files|*.sql", "", "sql"});
  if (!File) return;
  try {
    std::vector<std::string> Read = ReadQueryFile(*File);
    std::string Text;
    // Newlines go between lines only: "a" and "b" become "a\nb", which Lines splits into two
    // again. A trailing newline would add a third, empty line.
    for (size_t I = 0; I < Read.size(); ++I) Text += (I ? "\n" : "") + Read[I];
    SetText(Text);
    // Setting the text from code causes no loss of focus, so the parse is called directly to bring
    // the ticks and joins in line with the loaded statement.
    MemoSQLExit();
  } catch (const std::exception&) {
    ShowError("TFormActiveQuery.ActionLoadExecute");
  }
}

void TFormActiveQuery::ActionSaveExecute() {
  TFileDialogPort& Dialogs = FDialogs ? *FDialogs : *FPlatformDialogs;
  const std::optional<std::string> File =
      Dialogs.SaveFile({"Save Query text", "Quer text files|*.sql", "", "sql"});
  if (!File) return;
  try {
    WriteQueryFile(*File, Lines());
  } catch (const std::exception&) {
    ShowError("TFormActiveQuery.ActionSaveExecute");
  }
}

void TFormActiveQuery::ActionExportExecute() {
  if (!FStatement->Active()) return;
  ExportGrid(this, FModule, *FModel, "Query Results", OnDialogShown,
             "TFormActiveQuery.ActionExportExecute");
}

void TFormActiveQuery::ActionNewQueryExecute() {
  // The old result is closed before its SQL is cleared, and the model is reloaded after both so
  // that the grid follows.
  FStatement->Close();
  FStatement->ClearSQL();
  FModel->Reload();
  FDesign = {};
  ShowDesign();
  // SetText also rescans the empty text and updates the actions, so no separate call to
  // SetActionStates is needed.
  SetText("");
  FPages->setCurrentIndex(0);
}

// Closing the window closes the result too, and the model is reloaded to match. The text and the
// design are left as they are.
void TFormActiveQuery::closeEvent(QCloseEvent* Event) {
  FStatement->Close();
  FModel->Reload();
  QDialog::closeEvent(Event);
}

}  // namespace bv
