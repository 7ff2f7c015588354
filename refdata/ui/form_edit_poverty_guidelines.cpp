/*
 * Edits the poverty guideline for each household size in a grid and in a separate edit box, both
 * working on one query that the dialog owns. The query is opened at the first show, not in the
 * constructor. Each navigator button and the repopulate command first commits the edit box, then
 * acts on the query, then calls Reload to bring the grid back in line. Every way of closing passes
 * through done, which lets FormClose settle a pending edit and may keep the dialog open.
 */
#include "refdata/ui/form_edit_poverty_guidelines.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_edit.h"
#include "app/ui/grid_layout.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "refdata/poverty_guidelines.h"

namespace bv {

using namespace cairn;

TFormEditPovertyGuidelines::TFormEditPovertyGuidelines(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FQuery(NewPovertyGuidelinesQuery(Module)),
      FSource(std::make_unique<TDataSource>()) {
  setObjectName("FormEditPovertyGuidelines");
  setWindowTitle("Edit Poverty Guidelines");
  FSource->SetDataSet(FQuery.get());
  FModel = std::make_unique<TDataSetGridModel>(*FQuery);
  FModel->SetAllFields(true);
  // The guideline is the one column open to typing in the grid, so the household size that
  // identifies a row stays as it is.
  FModel->SetEditableFields({"Poverty_Guideline"});
  FModel->SetOnError([this](const std::exception& E) { FModule.Prompt().Show(pkError, E.what()); });

  auto* Layout = new QVBoxLayout(this);
  FGrid = new QTableView(this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setModel(FModel.get());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->verticalHeader()->hide();
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  Layout->addWidget(FGrid, 1);
  FMenu = new QMenu(this);
  FMenu->setObjectName("PopupMenu1");
  QAction* Repopulate = FMenu->addAction("Repopulate Income Levels with 2019 figures");
  Repopulate->setObjectName("RepopulateIncomeLevels1");
  connect(Repopulate, &QAction::triggered, this,
          &TFormEditPovertyGuidelines::RepopulateIncomeLevels1Click);
  connect(FGrid, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& At) { FMenu->popup(FGrid->viewport()->mapToGlobal(At)); });
  // Connected after setModel, because the view gets a new selection model there and a connection
  // to the earlier one would go silent.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Index) {
            // The query follows the grid's selection just while browsing, so a click on another
            // row does not move it off a record being edited.
            if (Index.isValid() && FQuery->Active() && FQuery->State() == dsBrowse)
              FModel->GotoRow(Index.row());
          });

  auto* Fields = new QFormLayout;
  FLevel = new TDBEdit(this);
  FLevel->setObjectName("DBEditPovertyGuideline");
  FLevel->SetDataSource(FSource.get());
  FLevel->SetDataField("Poverty_Guideline");
  auto* LevelLabel = new QLabel("Poverty &Income Level:", this);
  LevelLabel->setBuddy(FLevel);
  Fields->addRow(LevelLabel, FLevel);
  Layout->addLayout(Fields);

  auto* Bottom = new QHBoxLayout;
  struct TButton {
    const char* Name;
    const char* Caption;
    const char* Hint;
  };
  static constexpr TButton Navigator[] = {
      {"First", "|<", "First record"}, {"Prior", "<", "Prior record"},
      {"Next", ">", "Next record"},    {"Last", ">|", "Last record"},
      {"Post", "Save", "Post edit"},   {"Cancel", "Undo", "Cancel edit"},
  };
  // The names in this table also choose the action in the click handler, so renaming an entry
  // means changing the matching comparison too.
  for (const TButton& B : Navigator) {
    auto* Button = new QPushButton(B.Caption, this);
    Button->setObjectName(QString("Navigator") + B.Name);
    Button->setToolTip(B.Hint);
    // Otherwise a navigator button with the focus would become the default and take the Enter key
    // from Close.
    Button->setAutoDefault(false);
    // Copied into a std::string so that the comparisons below test the text and not pointer
    // values.
    const std::string Name = B.Name;
    connect(Button, &QPushButton::clicked, this, [this, Name] {
      try {
        if (!FQuery->Active()) return;
        // Text still in the edit box has to reach the record before the state is tested; otherwise
        // Save could find no edit to post.
        FLevel->CommitEdit();
        if (Name == "First") FQuery->First();
        if (Name == "Prior") FQuery->Prior();
        if (Name == "Next") FQuery->Next();
        if (Name == "Last") FQuery->Last();
        if (Name == "Post" && FQuery->State() == dsEdit) FQuery->Post();
        if (Name == "Cancel" && FQuery->State() == dsEdit) FQuery->Cancel();
      } catch (const EAbort&) {
      } catch (const std::exception& E) {
        FModule.Prompt().Show(pkError, E.what());
      }
      // Stands outside the try block so that the grid is also brought up to date after a failed
      // action.
      Reload();
    });
    Bottom->addWidget(Button);
  }
  Bottom->addStretch(1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  resize(460, 380);
}

TFormEditPovertyGuidelines::~TFormEditPovertyGuidelines() {
  // Detaches the source from the query before the members are destroyed, so it is not left
  // pointing at a query that has gone.
  FSource->SetDataSet(nullptr);
}

void TFormEditPovertyGuidelines::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog can get several show events, and opening the query belongs to the first alone.
  if (FShown) return;
  FShown = true;
  FormShow();
}

// An error in opening is logged without a prompt. The query then stays inactive, a state that the
// buttons, the repopulate command and FormClose each test for before touching it.
void TFormEditPovertyGuidelines::FormShow() {
  try {
    FQuery->Open();
    if (!FQuery->ResultIsLive()) {
      // A data directory without the index on the size gives a copy: edit the rows unordered.
      FQuery->Close();
      FQuery->SetSQLText(
          "Select Household_Size, Poverty_Guideline from Federal_Poverty_Guidelines");
      FQuery->Open();
    }
  } catch (const std::exception& E) {
    // A data directory without the table shows an empty grid.
    LogError("TFormEditPovertyGuidelines.FormShow", E.what());
  }
  Reload();
}

void TFormEditPovertyGuidelines::Reload() {
  // During an edit the grid is left alone, so callers may call this without checking the state. An
  // inactive query does pass, which lets the model show that there are no rows.
  if (FQuery->Active() && FQuery->State() != dsBrowse) return;
  // Taken before the model reloads so that the same row can be selected again afterwards. A
  // negative row means there is none to select.
  const int Row = FModel->CurrentRecordRow();
  FModel->Reload();
  // Captions and widths are set by position, so they wait until both columns exist. With an
  // average character of 7 pixels the widths are 7 * 13 + 12 = 103 and 7 * 28 + 12 = 208.
  if (FModel->columnCount() == 2) {
    FModel->setHeaderData(0, Qt::Horizontal, "Household Size", Qt::DisplayRole);
    FModel->setHeaderData(1, Qt::Horizontal, "Poverty Income Level Guideline", Qt::DisplayRole);
    const int Char = FGrid->fontMetrics().averageCharWidth();
    FGrid->setColumnWidth(0, Char * 13 + 12);
    FGrid->setColumnWidth(1, Char * 28 + 12);
  }
  if (Row >= 0) FGrid->selectRow(Row);
}

void TFormEditPovertyGuidelines::RepopulateIncomeLevels1Click() {
  if (!FQuery->Active()) return;
  try {
    FLevel->CommitEdit();
    // Posts the pending edit so that the refill does not start in the middle of one. If the post
    // fails, the exception skips the refill and the figures stay.
    if (FQuery->State() == dsEdit) FQuery->Post();
    bv::RepopulateIncomeLevels(*FQuery);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

// Returns false if the user chooses Cancel, leaving the edit and the query open. Yes posts and No
// discards, and after either the query is closed. A failing Post throws before the close, so done
// can keep the dialog open with the edit still there.
bool TFormEditPovertyGuidelines::FormClose() {
  if (!FQuery->Active()) return true;
  FLevel->CommitEdit();
  if (FQuery->State() == dsEdit) {
    const TPromptAnswer Answer = FModule.Prompt().Ask(
        pkConfirmation, SaveYourChangesText, static_cast<TPromptButtons>(pbYes | pbNo | pbCancel));
    if (Answer == paCancel) return false;
    if (Answer == paYes)
      FQuery->Post();
    else
      FQuery->Cancel();
  }
  FQuery->Close();
  return true;
}

// accept, reject and the window's close button all end up here, so this one override guards each
// of them. An EAbort keeps the dialog open silently, and another error keeps it open after a
// message.
void TFormEditPovertyGuidelines::done(int Result) {
  bool Close = true;
  try {
    Close = FormClose();
  } catch (const EAbort&) {
    Close = false;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    Close = false;
  }
  if (Close) QDialog::done(Result);
}

}  // namespace bv
