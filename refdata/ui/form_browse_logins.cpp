/*
 * The dialog shows login activity in two read-only grids, one with all events and one with the
 * most recent per user. The first showing and the Refresh button take the same path: the activity
 * object rereads its datasets for the chosen number of days, then both grid models reload and
 * their columns are laid out again. Row colours are worked out from the cell text of each row.
 * Whichever way the dialog closes, the activity is closed with it.
 */
#include "refdata/ui/form_browse_logins.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "refdata/login_activity.h"

namespace bv {

using namespace cairn;

namespace {

const QColor SignInColour(Qt::yellow);
const QColor SignOutColour(Qt::green);

QTableView* NewGrid(QWidget* Parent, const char* Name, TDataSetGridModel& Model) {
  auto* Grid = new QTableView(Parent);
  Grid->setObjectName(Name);
  Grid->setModel(&Model);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  Grid->horizontalHeader()->setStretchLastSection(true);
  return Grid;
}

// The columns shown and their titles; the grid hides every other field.
void ShowColumns(QTableView& Grid, TDataSetGridModel& Model,
                 std::initializer_list<std::pair<const char*, const char*>> Columns) {
  // Everything is hidden first, so only the listed fields can show, whatever columns the model has
  // after a reload.
  for (int C = 0; C < Model.columnCount(); ++C) Grid.setColumnHidden(C, true);
  int Visual = 0;
  for (const auto& [Field, Title] : Columns) {
    const int C = Model.ColumnOf(Field);
    // A field the model lacks is skipped without using up a position, so the remaining columns
    // stay side by side.
    if (C < 0) continue;
    Grid.setColumnHidden(C, false);
    Model.setHeaderData(C, Qt::Horizontal, Title, Qt::DisplayRole);
    // Sections move by visual position while C is the model's index, so the grid follows the order
    // of the list and not that of the dataset.
    Grid.horizontalHeader()->moveSection(Grid.horizontalHeader()->visualIndex(C), Visual++);
  }
  Grid.resizeColumnsToContents();
}

}  // namespace

TFormBrowseLogins::TFormBrowseLogins(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FActivity(std::make_unique<TLoginActivity>(Module)) {
  setObjectName("FormBrowseLogins");
  setWindowTitle("User Login Activity");
  // Both models read datasets that belong to FActivity. It is declared before them in the class,
  // so it is created first and destroyed after them.
  FAllModel = std::make_unique<TDataSetGridModel>(FActivity->QueryLogIns());
  FAllModel->SetAllFields(true);
  FAllModel->SetRowColours([](const TDataSetGridModel& Model, int Row) {
    // Any action other than exactly "Logged In" gets the sign-out colour.
    return std::pair{QColor(Qt::black),
                     Model.Cell(Row, "Action") == "Logged In" ? SignInColour : SignOutColour};
  });
  FRecentModel = std::make_unique<TDataSetGridModel>(FActivity->MemTableMostRecentEvents());
  FRecentModel->SetAllFields(true);
  FRecentModel->SetRowColours([](const TDataSetGridModel& Model, int Row) {
    // An empty logout time means no sign-out is on record for that sign-in, so the row keeps the
    // sign-in colour.
    return std::pair{QColor(Qt::black),
                     Model.Cell(Row, "Logout_Time").empty() ? SignInColour : SignOutColour};
  });

  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  auto* Label = new QLabel("&Limit to the past number of days:", this);
  FRecency = new QSpinBox(this);
  FRecency->setObjectName("wwDBSpinEditRecency");
  FRecency->setRange(MinimumLoginRecency, MaximumLoginRecency);
  FRecency->setValue(1);
  Label->setBuddy(FRecency);
  Top->addWidget(Label);
  Top->addWidget(FRecency);
  auto* Refresh = new QPushButton("&Refresh", this);
  Refresh->setObjectName("ButtonRefresh");
  Refresh->setAutoDefault(false);
  connect(Refresh, &QPushButton::clicked, this, &TFormBrowseLogins::ButtonRefreshClick);
  Top->addWidget(Refresh);
  Top->addStretch(1);
  Layout->addLayout(Top);

  FPages = new QTabWidget(this);
  FPages->setObjectName("RzPageControl1");
  FAll = NewGrid(FPages, "wwDBGridAllActivity", *FAllModel);
  FPages->addTab(FAll, "&All Activity");
  FRecent = NewGrid(FPages, "wwDBGridMostRecentEvents", *FRecentModel);
  FPages->addTab(FRecent, "&Most Recent Activity");
  Layout->addWidget(FPages, 1);

  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch(1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, [this] { done(1); });
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  resize(560, 420);
}

// Defined here, where the types held by the unique pointers are complete; the header only declares
// them.
TFormBrowseLogins::~TFormBrowseLogins() = default;

void TFormBrowseLogins::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only the first showing selects the first tab and loads the data; a later one keeps the tab and
  // rows as they were.
  if (FShown) return;
  FShown = true;
  FPages->setCurrentIndex(0);
  ButtonRefreshClick();
}

void TFormBrowseLogins::ButtonRefreshClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Restores the cursor on every way out of the method, including an exception from the reloads
  // below.
  TScopeExit Restored([] { QApplication::restoreOverrideCursor(); });
  try {
    FActivity->Refresh(FRecency->value());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormBrowseLogins.ButtonRefreshClick", std::current_exception());
  }
  // Runs after a failed refresh too, so the grids show what the datasets hold at that point.
  FAllModel->Reload();
  ShowColumns(*FAll, *FAllModel,
              {{"User", "User"}, {"Action", "Action"}, {"Tran_Date", "Date/Time"}});
  FRecentModel->Reload();
  ShowColumns(*FRecent, *FRecentModel,
              {{"User", "User"}, {"Login_Time", "Log-in"}, {"Logout_Time", "Log-out"}});
}

// Qt routes Escape and the window's close button through here as well as the Close button, so the
// cleanup sits in one place. A failure to close the activity is reported, but the dialog still
// ends.
void TFormBrowseLogins::done(int Result) {
  try {
    FActivity->Close();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  QDialog::done(Result);
}

}  // namespace bv
