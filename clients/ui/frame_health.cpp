/*
 * Lists a client's diseases with an editor row beneath and a column of commands beside them. Each
 * command is an action with a button that follows it, so enabling or disabling the action is
 * enough. Most disease commands go through the health rules and then Refresh, which reads the
 * query again and rebuilds the list and the disease choices. Both the navigator's post and the
 * move to another row pass through PostDisease, which refuses a row that names no disease.
 */
#include "clients/ui/frame_health.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_spin_edit.h"
#include "app/ui/field_errors.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "clients/ui/dataset_list.h"
#include "clients/ui/row_editors.h"
#include "deliveries/ui/form_diet_report_criteria.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_client_cuisine.h"

namespace bv {

namespace {

// Both the list's columns and their headings follow this order, and Refresh replaces the text of
// index 1, the disease. The spelling of a name must stay as the dataset has it.
constexpr const char* DiseaseFields[] = {"Sort_Order",   "Disease_ID",           "Diagonosis_Date",
                                         "User_Boolean", "Secondary_Conditions", "Comments",
                                         "Create_Date",  "Last_Updated",         "User"};

}  // namespace

TFrameHealth::TFrameHealth(TDataModule1& Module, TReportPort& Report, QWidget* Parent)
    : QWidget(Parent), FModule(Module), FReport(Report), FRules(Module) {
  setObjectName("FrameHealth");
  // Both dialogs of the frame are run through this callable, with a modal exec as its default.
  RunDialog = [](QDialog& Dialog) { return Dialog.exec(); };
  auto* Layout = new QHBoxLayout(this);
  FDiseases = new QTableWidget(0, int(std::size(DiseaseFields)), this);
  FDiseases->setObjectName("wwDBGridDiseases");
  FDiseases->setHorizontalHeaderLabels({"Rank", "Disease", "Dx Date", "Flag",
                                        "Secondary Conditions", "Comments/Mobility Factors",
                                        "Created", "Updated", "User"});
  FDiseases->setSelectionBehavior(QAbstractItemView::SelectRows);
  FDiseases->setSelectionMode(QAbstractItemView::SingleSelection);
  FDiseases->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FDiseases->verticalHeader()->hide();
  auto* Column = new QVBoxLayout;
  Column->addWidget(FDiseases, 1);
  Column->addWidget(NewDiseaseEditor());
  Layout->addLayout(Column, 1);
  auto* Buttons = new QVBoxLayout;
  Layout->addLayout(Buttons);
  // The diseases' shortcuts are their pop-up menu's, which the main window builds.
  struct TCommand {
    // The action's object name. The main window and SetReadOnly find the action by it, and the
    // button's name is made from it.
    const char* Action;
    const char* Text;
    void (TFrameHealth::*Run)();
  };
  const TCommand Commands[] = {
      {"ActionAddDisease", "&Add Disease", &TFrameHealth::ButtonAddDiseaseClick},
      {"ActionDeleteDisease", "&Delete Disease", &TFrameHealth::ActionDeleteDiseaseExecute},
      {"ActionMoveDiseaseUp", "Move Disease &Up", &TFrameHealth::ActionMoveDiseaseUpExecute},
      {"ActionMoveDiseaseDown", "Move Disease Do&wn", &TFrameHealth::ActionMoveDiseaseDownExecute},
      {"ActionPrintHealth", "&Print Report", &TFrameHealth::ButtonPrintHealthClick},
      {"ActionEditClientCuisine", "Edit &Cuisine", &TFrameHealth::ActionEditClientCuisineExecute},
      {"ActionGetColdBagCode", "&Get Code", &TFrameHealth::ActionGetColdBagCodeExecute},
      {"ActionClientsBySelectedDiet", "Clients by &Selected Diet",
       &TFrameHealth::ClientsBySelectedDietClick},
  };
  // Makes one action and one button for each entry, in table order from top to bottom.
  for (const TCommand& C : Commands) {
    auto* Act = new QAction(C.Text, this);
    Act->setObjectName(C.Action);
    connect(Act, &QAction::triggered, this, C.Run);
    auto* Button = new QPushButton(C.Text, this);
    // ActionAddDisease gives a button named ButtonAddDisease.
    Button->setObjectName(QString(C.Action).replace("Action", "Button"));
    // The button triggers the action rather than the method, so a menu entry or shortcut takes the
    // same path and a disabled action does nothing.
    connect(Button, &QPushButton::clicked, Act, &QAction::trigger);
    // The main window enables the commands by their actions.
    connect(Act, &QAction::changed, Button,
            [Act, Button] { Button->setEnabled(Act->isEnabled()); });
    Buttons->addWidget(Button);
  }
  Buttons->addStretch();
  connect(FDiseases, &QTableWidget::itemSelectionChanged, this, &TFrameHealth::DiseaseSelected);
}

TFrameHealth::~TFrameHealth() = default;

// Builds the bound editors for the current disease row. The disease combo box is kept in a member
// because PostDisease commits it and Refresh fills it; the others work through their fields alone.
QWidget* TFrameHealth::NewDiseaseEditor() {
  cairn::TCairnQuery& List = FModule.Query("QueryClientDiseases");
  TRowEditors Row(this, "PanelDiseaseEditor", FModule.DataSource("DataSourceClientDiseases"));
  QWidget* Editors = &Row.Panel();
  QGridLayout* Grid = &Row.Grid();
  FDiseaseLookup = Row.Add<TDBComboBox>("wwDBLookupComboDisease", "Disease_ID", "D&isease:", 0, 0);
  FDiseaseLookup->setMinimumContentsLength(18);
  Row.Add<TDBDateEdit>("wwDBDateTimePickerDxDate", "Diagonosis_Date", "D&x Date:", 0, 2);
  Row.Add<TDBSpinEdit>("wwDBSpinEditDiseaseRank", "Sort_Order", "Ran&k:", 0, 4)->setRange(0, 999);
  Row.AddBox<TDBCheckBox>("wwCheckBoxDiseaseFlag", "User_Boolean", "Fla&g", 0, 6);
  Row.Add<TDBEdit>("DBEditSecondaryConditions", "Secondary_Conditions", "Secondary Conditions:", 1,
                   0, 3);
  Row.Add<TDBEdit>("DBEditDiseaseComments", "Comments", "Comments/Mobility Factors:", 2, 0, 3);
  const auto Changed = [this] { Refresh(); };
  // Its post first asks for the disease, which a row must name.
  auto* Navigator = NewRowNavigator(Editors, "DBNavigatorDiseases", FModule, List, Changed,
                                    [this] { return PostDisease(); });
  Grid->addWidget(Navigator, 1, 4, 1, 3, Qt::AlignLeft);
  Grid->setColumnStretch(1, 2);
  Grid->setColumnStretch(3, 1);
  CancelOnEscape(*Editors, List, Changed);
  return Editors;
}

// Saves the row in edit and returns whether the user may leave it. With nothing in edit there is
// nothing to save, so the answer is true.
bool TFrameHealth::PostDisease() {
  cairn::TCairnQuery& List = FModule.Query("QueryClientDiseases");
  if (!RowEditing(List)) return true;
  // Without a disease the data module would drop the row once saved.
  if (!FDiseaseLookup->Commit()) return false;
  // Read after the combo box has committed, since a choice just made may not have reached the
  // field before that.
  const cairn::TField* Disease = List.FieldByName("Disease_ID");
  // An ID of 0 counts as no disease, the same as null. The error is reported at the combo box and
  // the row stays in edit.
  if (Disease->IsNull() || Disease->AsInteger() == 0) {
    ReportFieldError(*FDiseaseLookup, cairn::FormatDbText(cairn::SFieldRequired, {"Disease"}));
    return false;
  }
  return PostRow(FModule, List);
}

// Returns null when no action has that name, so callers must use names from the table in the
// constructor.
QAction* TFrameHealth::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

// True switches off the changing commands and the editors; false records the state and enables
// nothing again. Printing and the diet report stay available, as they do not change the client's
// data.
void TFrameHealth::SetReadOnly(bool Value) {
  FReadOnly = Value;
  if (!Value) return;
  for (const char* Name :
       {"ActionAddDisease", "ActionDeleteDisease", "ActionMoveDiseaseUp", "ActionMoveDiseaseDown",
        "ActionEditClientCuisine", "ActionGetColdBagCode"})
    Action(Name)->setEnabled(false);
  for (TDBEdit* Edit : findChildren<TDBEdit*>()) Edit->SetReadOnly(true);
  for (TDBComboBox* Combo : findChildren<TDBComboBox*>()) Combo->SetReadOnly(true);
  for (TDBCheckBox* Box : findChildren<TDBCheckBox*>()) Box->SetReadOnly(true);
  for (TDBSpinEdit* Spin : findChildren<TDBSpinEdit*>()) Spin->SetReadOnly(true);
}

// Fills the list again after the action, so a row added, deleted or moved shows at once.
template <class F>
void TFrameHealth::Command(F Action) {
  ShowingErrors(FModule.Prompt(), Action);
  Refresh();
}

void TFrameHealth::ButtonAddDiseaseClick() {
  Command([this] { FRules.AddDisease(); });
}
void TFrameHealth::ActionDeleteDiseaseExecute() {
  Command([this] { FRules.DeleteDisease(); });
}
void TFrameHealth::ActionMoveDiseaseUpExecute() {
  Command([this] { FRules.MoveDiseaseUp(); });
}
void TFrameHealth::ActionMoveDiseaseDownExecute() {
  Command([this] { FRules.MoveDiseaseDown(); });
}

// The printing itself is left to the callback; without one the click does nothing.
void TFrameHealth::ButtonPrintHealthClick() {
  if (OnPrintHealth) OnPrintHealth();
}

// The rule decides whether to call back. The dialog exists just for that call, and the rule learns
// whether it was accepted.
void TFrameHealth::ActionEditClientCuisineExecute() {
  FRules.EditClientCuisine([this] {
    TFormEditClientCuisine Dialog(FModule, this);
    return RunDialog(Dialog) == QDialog::Accepted;
  });
}

void TFrameHealth::ActionGetColdBagCodeExecute() {
  FRules.GetColdBagCode();
}

void TFrameHealth::ClientsBySelectedDietClick() {
  try {
    TFormDietReportCriteria Dialog(FModule, this);
    // Cancelling returns before the report port is reset, so an earlier report is left as it was.
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    // Made on the first accepted dialog and used again for later runs.
    if (!FDietReport) FDietReport = std::make_unique<TDietReport>(FModule);
    FReport.Reset();
    FDietReport->Run(Dialog.Criteria(), FReport);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Posts the edited row before moving to the picked one. FFilling keeps the selection changes of
// Refresh from coming back here.
void TFrameHealth::DiseaseSelected() {
  if (FFilling) return;
  const QList<QTableWidgetItem*> Items = FDiseases->selectedItems();
  cairn::TCairnQuery& List = FModule.Query("QueryClientDiseases");
  if (Items.isEmpty() || !List.Active()) return;
  const int32_t Record = FDiseases->item(Items.first()->row(), 0)->data(Qt::UserRole).toInt();
  // Leaving the row saves it; a refused save keeps the user on it.
  const bool Left = !RowEditing(List) || List.FieldByName("Record_ID")->AsInteger() != Record;
  // Left is false just when the edited row itself is picked. With row 7 in edit, picking 7 posts
  // nothing, while picking 9 must first get past PostDisease.
  if (Left && !PostDisease()) {
    Refresh();
    return;
  }
  // Moves when no edit or insert is under way, so picking the edited row again does not disturb
  // the typing.
  if (List.State() == cairn::dsBrowse) List.Locate("Record_ID", cairn::Variant(Record), {});
  if (Left) Refresh();
}

// Loads the disease names, fills the list with them and then rebuilds the combo box from the same
// names.
void TFrameHealth::Refresh() {
  FFilling = true;
  cairn::TCairnQuery& List = FModule.Query("QueryClientDiseases");
  // The disease shows by its name.
  std::map<int32_t, std::string> Names;
  if (List.Active()) {
    try {
      cairn::TCairnQuery& Lookup = FModule.Query("QueryDiseaseLookup");
      // Opened once and left open, so later refreshes walk the rows already there.
      if (!Lookup.Active()) FModule.OpenQuery(Lookup);
      for (Lookup.First(); !Lookup.Eof(); Lookup.Next())
        Names[Lookup.FieldByName("DISEASE_ID")->AsInteger()] =
            Lookup.FieldByName("DISEASE")->AsString();
    } catch (const std::exception&) {
      // Without the list the numbers show.
    }
  }
  std::vector<TListColumn> Columns;
  for (const char* Field : DiseaseFields) Columns.push_back({Field});
  // The column refers to the local map, which lives until the list is filled. An ID without a name
  // shows as its number.
  Columns[1].Text = [&Names](cairn::TDataSet& Row) {
    const cairn::TField* ID = Row.FieldByName("Disease_ID");
    const auto Name = Names.find(ID->AsInteger());
    return Name != Names.end() ? Name->second : ID->AsString();
  };
  FillDataSetList(*FDiseases, List, Columns, {.KeyField = "Record_ID"});
  if (List.Active()) {
    // Clearing and adding entries changes the current index. Blocked signals keep that from
    // looking like a choice by the user, until the block ends.
    const QSignalBlocker Quiet(FDiseaseLookup);
    FDiseaseLookup->clear();
    for (const auto& [ID, Name] : Names)
      FDiseaseLookup->addItem(ToQString(Name), ToQString(std::to_string(ID)));
    // The map is in order of ID; sorting the model puts the choices in order of name. Each entry
    // keeps its ID as data, so the order does not affect what is stored.
    FDiseaseLookup->model()->sort(0);
  }
  FDiseases->resizeColumnsToContents();
  FFilling = false;
}

}  // namespace bv
