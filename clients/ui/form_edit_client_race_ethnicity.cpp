/*
 * Moves ethnic identities between a grid of available ones and a grid of those assigned to the
 * client. The grids are copies: FillGrids reads them from two queries owned by the rules object,
 * in query order, and a grid row number is later used to put the matching query back on its
 * record. Each add or remove positions a query, lets the rules object do the change and then
 * refills both grids, which also updates the buttons. Ticking the primary box writes straight to
 * the assigned query. Changes are made as they happen, so Close has nothing left to save.
 */
#include "clients/ui/form_edit_client_race_ethnicity.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "clients/ethnicity_rules.h"
#include "engine/access/query.h"

namespace bv {

using namespace cairn;

namespace {

// Widths are in characters and are multiplied by the font's average character width: 20 with a
// 7-pixel average gives 140 pixels. The last column's width is only a start, since it stretches to
// fill the grid.
QTableWidget* NewChoiceGrid(const char* Name, const QStringList& Titles,
                            const std::vector<int>& Widths, QWidget* Parent) {
  auto* Grid = new QTableWidget(0, int(Titles.size()), Parent);
  Grid->setObjectName(Name);
  Grid->setHorizontalHeaderLabels(Titles);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Turns off typing in the cells; a check box can still be ticked, because that depends on the
  // item's flags.
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  const int Char = Grid->fontMetrics().averageCharWidth();
  for (size_t C = 0; C < Widths.size(); ++C) Grid->setColumnWidth(int(C), Widths[C] * Char);
  Grid->horizontalHeader()->setStretchLastSection(true);
  return Grid;
}

// The grid's selected row, or -1.
int SelectedRow(const QTableWidget& Grid) {
  // Selection is single and by whole rows, so the first range is the selected row.
  const QList<QTableWidgetSelectionRange> Ranges = Grid.selectedRanges();
  return Ranges.isEmpty() ? -1 : Ranges.first().topRow();
}

// Puts the query on its Row-th record.
void MoveTo(TDataSet& Query, int Row) {
  // Row counts from 0, so row 2 is the first record and two steps on. This finds the right record
  // only while the query still has the order and rows the grid was filled from.
  Query.First();
  Query.MoveBy(Row);
}

}  // namespace

TFormEditClientRaceEthnicity::TFormEditClientRaceEthnicity(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::make_unique<TClientEthnicityRules>(Module)) {
  setObjectName("FormEditClientRaceEthnicity");
  setWindowTitle("Manage Race/Ethnic Identities");
  auto* Layout = new QVBoxLayout(this);
  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setObjectName("Splitter1");
  FAvailable = NewChoiceGrid(
      "wwDBGridAvailable", {"Ethnic\nCategory", "Available\nEthnic Identity"}, {20, 30}, FSplitter);
  auto* Middle = new QWidget(FSplitter);
  auto* Buttons = new QVBoxLayout(Middle);
  Buttons->addStretch(1);
  FAddButton = new QPushButton(">", Middle);
  FAddButton->setObjectName("ButtonAddEthnicity");
  FAddButton->setToolTip("Assign Race to Client (Ctrl+A)");
  FRemoveButton = new QPushButton("<", Middle);
  FRemoveButton->setObjectName("ButtonRemoveEthnicity");
  FRemoveButton->setToolTip("Remove Race from Client (Ctrl+R)");
  for (QPushButton* B : {FAddButton, FRemoveButton}) {
    // Keeps Enter from pressing the arrow buttons; it goes to Close, the default button.
    B->setAutoDefault(false);
    B->setFixedWidth(40);
    Buttons->addWidget(B);
  }
  Buttons->addStretch(1);
  FAssigned = NewChoiceGrid("wwDBGridAssigned", {"Assigned\nEthnic Identity", "Primary\nIdentity"},
                            {35, 10}, FSplitter);
  FSplitter->addWidget(FAvailable);
  FSplitter->addWidget(Middle);
  FSplitter->addWidget(FAssigned);
  // The indexes follow the order in which the widgets were added: 0 and 2 are the grids, 1 is the
  // column of buttons, which gets no share of extra width.
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(2, 1);
  Layout->addWidget(FSplitter, 1);

  FAdd = new QAction("Assign Race to Client", this);
  FAdd->setObjectName("ActionAddEthnicity");
  FAdd->setShortcut(QKeySequence("Ctrl+A"));
  FRemove = new QAction("Remove Race from Client", this);
  FRemove->setObjectName("ActionRemoveEthnicity");
  FRemove->setShortcut(QKeySequence("Ctrl+R"));
  addAction(FAdd);
  addAction(FRemove);
  connect(FAdd, &QAction::triggered, this,
          &TFormEditClientRaceEthnicity::ActionAddEthnicityExecute);
  connect(FRemove, &QAction::triggered, this,
          &TFormEditClientRaceEthnicity::ActionRemoveEthnicityExecute);
  // Buttons and double-clicks all go through the two actions. Triggering a disabled action does
  // nothing, so the limits set in EnableActions hold for each of these ways.
  connect(FAddButton, &QPushButton::clicked, FAdd, &QAction::trigger);
  connect(FRemoveButton, &QPushButton::clicked, FRemove, &QAction::trigger);
  connect(FAvailable, &QTableWidget::cellDoubleClicked, FAdd, &QAction::trigger);
  // Column 1 holds the primary check box, where quick clicks mean ticking and must not remove the
  // identity.
  connect(FAssigned, &QTableWidget::cellDoubleClicked, this, [this](int, int Column) {
    if (Column != 1) FRemove->trigger();
  });
  // itemChanged also fires when the program changes an item; FFilling keeps a refill from being
  // written back to the query as if the user had ticked the boxes.
  connect(FAssigned, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (!FFilling && Item->column() == 1) PrimaryToggled(Item->row());
  });

  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch(1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  resize(720, 360);
  // The splitter's two grids share the width.
  QTimer::singleShot(0, this, [this] {
    const int Half = (FSplitter->width() - 60) / 2;
    FSplitter->setSizes({Half, 60, Half});
  });
}

// Defined here because the unique_ptr needs the complete TClientEthnicityRules to delete it.
TFormEditClientRaceEthnicity::~TFormEditClientRaceEthnicity() = default;

void TFormEditClientRaceEthnicity::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  try {
    FRules->Show();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Runs after a failure too: a query that did not open leaves its grid empty, and the buttons are
  // set to match.
  FillGrids();
}

// Rebuilds both grids from scratch. Its loops leave the queries past their last record, which is
// why the actions call MoveTo before using one.
void TFormEditClientRaceEthnicity::FillGrids() {
  FFilling = true;
  TCairnQuery& Available = FRules->QueryAvailableRaceEthnicities();
  FAvailable->setRowCount(0);
  if (Available.Active())
    for (Available.First(); !Available.Eof(); Available.Next()) {
      const int Row = FAvailable->rowCount();
      FAvailable->insertRow(Row);
      FAvailable->setItem(
          Row, 0,
          new QTableWidgetItem(ToQString(Available.FieldByName("Ethnic_Category")->AsString())));
      FAvailable->setItem(
          Row, 1,
          new QTableWidgetItem(ToQString(Available.FieldByName("Ethnic_Identity")->AsString())));
    }
  // The identities' names, by their number.
  std::map<int32_t, std::string> Names;
  TCairnQuery& Identities = FModule.Query("QueryEthnicIdentities");
  // Closed and opened again, so the names are read fresh at each fill. An assigned number that has
  // no name in the map shows as an empty cell.
  Identities.Close();
  FModule.OpenQuery(Identities);
  for (Identities.First(); !Identities.Eof(); Identities.Next())
    Names[Identities.FieldByName("Record_ID")->AsInteger()] =
        Identities.FieldByName("Ethnic_Identity")->AsString();
  TCairnQuery& Assigned = FRules->QueryClientEthnicities();
  FAssigned->setRowCount(0);
  if (Assigned.Active())
    for (Assigned.First(); !Assigned.Eof(); Assigned.Next()) {
      const int Row = FAssigned->rowCount();
      FAssigned->insertRow(Row);
      FAssigned->setItem(
          Row, 0,
          new QTableWidgetItem(ToQString(Names[Assigned.FieldByName("Ethnic_ID")->AsInteger()])));
      auto* Primary = new QTableWidgetItem;
      // ItemIsEditable is left out on purpose of the grid's use: the cell offers a check box and
      // no text to edit.
      Primary->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      Primary->setCheckState(Assigned.FieldByName("Primary")->AsBoolean() ? Qt::Checked
                                                                          : Qt::Unchecked);
      FAssigned->setItem(Row, 1, Primary);
    }
  // Emptying the grid lost the selection. Selecting the first row again lets the user press Ctrl+A
  // several times to assign one identity after another.
  if (FAvailable->rowCount() > 0) FAvailable->selectRow(0);
  if (FAssigned->rowCount() > 0) FAssigned->selectRow(0);
  FFilling = false;
  // Comes last, when the queries hold their new state.
  EnableActions();
}

void TFormEditClientRaceEthnicity::PrimaryToggled(int Row) {
  try {
    TCairnQuery& Assigned = FRules->QueryClientEthnicities();
    // The grid row is the record's position in the query, so the query must stand there before
    // Edit.
    MoveTo(Assigned, Row);
    Assigned.Edit();
    Assigned.FieldByName("Primary")->SetAsBoolean(FAssigned->item(Row, 1)->checkState() ==
                                                  Qt::Checked);
    Assigned.Post();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormEditClientRaceEthnicity::ActionAddEthnicityExecute() {
  try {
    const int Row = SelectedRow(*FAvailable);
    // With nothing selected no identity is assigned, but the grids are still refilled.
    if (Row >= 0) {
      MoveTo(FRules->QueryAvailableRaceEthnicities(), Row);
      FRules->AssignSelected();
    }
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Refilled after an error or a silent EAbort as well, so the grids show what the queries hold
  // and not what was attempted.
  FillGrids();
}

void TFormEditClientRaceEthnicity::ActionRemoveEthnicityExecute() {
  try {
    const int Row = SelectedRow(*FAssigned);
    if (Row >= 0) MoveTo(FRules->QueryClientEthnicities(), Row);
    FRules->RemoveSelected();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillGrids();
}

void TFormEditClientRaceEthnicity::EnableActions() {
  // The rules object decides what is allowed, and the buttons copy their actions so that both
  // always agree.
  FAdd->setEnabled(FRules->CanAssign());
  FRemove->setEnabled(FRules->CanRemove());
  FAddButton->setEnabled(FAdd->isEnabled());
  FRemoveButton->setEnabled(FRemove->isEnabled());
}

void TFormEditClientRaceEthnicity::done(int Result) {
  try {
    // An error while closing is shown but does not stop the dialog from closing.
    FRules->Close();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  QDialog::done(Result);
}

}  // namespace bv
