#include "refdata/ui/form_edit_base.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

namespace {

bool Editing(const TDataSet& DataSet) {
  return DataSet.State() == dsEdit || DataSet.State() == dsInsert;
}

// Every field whose name holds Part (case ignored) set to now.
void StampFields(TDataSet& DataSet, std::string_view Part) {
  for (int I = 0; I < DataSet.FieldCount(); ++I) {
    TField* Field = DataSet.Fields()[I];
    QString Name = ToQString(Field->FieldName());
    if (Name.contains(ToQString(Part), Qt::CaseInsensitive)) Field->SetAsDateTime(Now());
  }
}

struct TNavigatorButton {
  const char* Name;
  const char* Caption;
  const char* Hint;
};
constexpr TNavigatorButton NavigatorButtons[] = {
    {"First", "|<", "First record"},   {"Prior", "<", "Prior record"},
    {"Next", ">", "Next record"},      {"Last", ">|", "Last record"},
    {"Insert", "+", "Insert record"},  {"Delete", "-", "Delete record"},
    {"Edit", "Edit", "Edit record"},   {"Post", "Save", "Post edit"},
    {"Cancel", "Undo", "Cancel edit"}, {"Refresh", "Refresh", "Refresh data"},
};

}  // namespace

TFormEditBase::TFormEditBase(TDataModule1& Module, std::string_view TableName, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  FTable1 = std::make_unique<TCairnTable>();
  FTable1->SetName("Table1");
  FTable1->SetSessionName(Module.CairnSession1.SessionName());
  FTable1->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FTable1->SetTableName(TableName);
  FDataSource1 = std::make_unique<TDataSource>();
  FDataSource1->SetDataSet(FTable1.get());
  Module.BindErrorHandlers(*FTable1, false);
  FTable1->SetBeforeInsert([this](TDataSet& D) { Table1BeforeInsert(D); });
  FTable1->SetAfterInsert([this](TDataSet& D) { Table1AfterInsert(D); });
  FTable1->SetBeforePost([this](TDataSet& D) { Table1BeforePost(D); });
  FTable1->SetBeforeDelete([this](TDataSet& D) { Table1BeforeDelete(D); });
  FTable1->SetAfterPost([this](TDataSet&) { RefreshGrid(); });
  FTable1->SetAfterDelete([this](TDataSet&) { RefreshGrid(); });

  auto* Layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("RzPageControl1");
  auto* Browse = new QWidget(FPages);
  Browse->setObjectName("TabBrowse");
  auto* BrowseLayout = new QVBoxLayout(Browse);
  FModel = std::make_unique<TDataSetGridModel>(*FTable1);
  FGrid = new QTableView(Browse);
  FGrid->setObjectName("wwDBGrid2");
  FGrid->setModel(FModel.get());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->verticalHeader()->hide();
  BrowseLayout->addWidget(FGrid);
  connect(FGrid, &QTableView::doubleClicked, this, [this] { FPages->setCurrentWidget(FTabEdit); });
  connect(FGrid, &QTableView::clicked, this, [this](const QModelIndex& Index) {
    FTable1->First();
    FTable1->MoveBy(Index.row());
  });
  FPages->addTab(Browse, "&Browse");
  FTabEdit = new QWidget(FPages);
  FTabEdit->setObjectName("TabEdit");
  FEditFields = new QFormLayout(FTabEdit);
  FPages->addTab(FTabEdit, "&Edit");
  Layout->addWidget(FPages, 1);

  auto* Bar = new QWidget(this);
  Bar->setObjectName("DBNavigator1");
  BuildNavigator(Bar);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(Bar);
  Bottom->addStretch(1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  resize(560, 420);
}

TFormEditBase::~TFormEditBase() = default;

void TFormEditBase::BuildNavigator(QWidget* Bar) {
  auto* Row = new QHBoxLayout(Bar);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->setSpacing(2);
  for (const TNavigatorButton& B : NavigatorButtons) {
    auto* Button = new QPushButton(B.Caption, Bar);
    Button->setObjectName(QString("Navigator") + B.Name);
    Button->setToolTip(B.Hint);
    Button->setAutoDefault(false);
    const char* Name = B.Name;
    connect(Button, &QPushButton::clicked, this, [this, Name] { Navigate(Name); });
    Row->addWidget(Button);
  }
}

void TFormEditBase::Navigate(const char* Button) {
  const std::string_view B = Button;
  try {
    if (B == "First") FTable1->First();
    if (B == "Prior") FTable1->Prior();
    if (B == "Next") FTable1->Next();
    if (B == "Last") FTable1->Last();
    if (B == "Insert") FTable1->Append();
    if (B == "Delete" && !FTable1->IsEmpty() &&
        FModule.Prompt().Ask(pkConfirmation, "Delete record?", pbOKCancel) == paOK)
      FTable1->Delete();
    if (B == "Edit") FTable1->Edit();
    if (B == "Post" && Editing(*FTable1)) FTable1->Post();
    if (B == "Cancel" && Editing(*FTable1)) FTable1->Cancel();
    if (B == "Refresh") FTable1->Refresh();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  if (B == "Refresh" || B == "Cancel") RefreshGrid();
}

void TFormEditBase::RefreshGrid() {
  FModel->Reload();
  for (int C = 0; C < FModel->columnCount(); ++C) {
    const auto It = FTitles.find(FromQString(
        FModel->headerData(C, Qt::Horizontal, TGridLayoutView::FieldNameRole).toString()));
    if (It != FTitles.end()) FModel->setHeaderData(C, Qt::Horizontal, It->second, Qt::DisplayRole);
  }
  FGrid->resizeColumnsToContents();
  const int Row = FTable1->Active() ? FTable1->RecNo() - 1 : -1;
  if (Row >= 0 && Row < FModel->rowCount()) FGrid->selectRow(Row);
}

void TFormEditBase::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormEditBase::FormShow() {
  FModule.OpenTable(*FTable1, false);
  RefreshGrid();
}

void TFormEditBase::Table1BeforeInsert(TDataSet&) {
  FPages->setCurrentWidget(FTabEdit);
}

void TFormEditBase::Table1AfterInsert(TDataSet& DataSet) {
  FPages->setCurrentWidget(FTabEdit);
  StampFields(DataSet, "CREATE");
}

void TFormEditBase::Table1BeforePost(TDataSet& DataSet) {
  StampFields(DataSet, "UPDATE");
}

void TFormEditBase::Table1BeforeDelete(TDataSet&) {}

void TFormEditBase::done(int Result) {
  if (FTable1->Active()) {
    if (Editing(*FTable1)) {
      if (FModule.Prompt().Ask(pkConfirmation, SaveBeforeClosingWindowText, pbYesNo) == paYes) {
        try {
          FTable1->Post();
        } catch (const EAbort&) {
          return;  // the save was refused: the window stays
        } catch (const std::exception& E) {
          FModule.Prompt().Show(pkError, E.what());
          return;
        }
      } else {
        FTable1->Cancel();
      }
    }
    FTable1->Close();
  }
  QDialog::done(Result);
}

}  // namespace bv
