#include "clients/ui/frame_health.h"

#include <map>

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/ui/qt_text.h"
#include "clients/ui/dataset_list.h"
#include "clients/main_window_rules.h"
#include "deliveries/ui/form_diet_report_criteria.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_client_cuisine.h"

namespace bv {

namespace {

constexpr const char* DiseaseFields[] = {"Sort_Order",     "Disease_ID",          "Diagonosis_Date",
                                         "User_Boolean",   "Secondary_Conditions", "Comments",
                                         "Create_Date",    "Last_Updated",         "User"};

}  // namespace

TFrameHealth::TFrameHealth(TDataModule1& Module, TReportPort& Report, QWidget* Parent)
    : QWidget(Parent), FModule(Module), FReport(Report), FRules(Module) {
  setObjectName("FrameHealth");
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
  Layout->addWidget(FDiseases, 1);
  auto* Buttons = new QVBoxLayout;
  Layout->addLayout(Buttons);
  // The diseases' shortcuts are their pop-up menu's, which the main window builds.
  struct TCommand {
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
  for (const TCommand& C : Commands) {
    auto* Act = new QAction(C.Text, this);
    Act->setObjectName(C.Action);
    connect(Act, &QAction::triggered, this, C.Run);
    auto* Button = new QPushButton(C.Text, this);
    Button->setObjectName(QString(C.Action).replace("Action", "Button"));
    connect(Button, &QPushButton::clicked, Act, &QAction::trigger);
    // The main window enables the commands by their actions.
    connect(Act, &QAction::changed, Button, [Act, Button] { Button->setEnabled(Act->isEnabled()); });
    Buttons->addWidget(Button);
  }
  Buttons->addStretch();
  connect(FDiseases, &QTableWidget::itemSelectionChanged, this, &TFrameHealth::DiseaseSelected);
}

TFrameHealth::~TFrameHealth() = default;

QAction* TFrameHealth::Action(const char* Name) const { return findChild<QAction*>(Name); }

void TFrameHealth::SetReadOnly(bool Value) {
  FReadOnly = Value;
  if (!Value) return;
  for (const char* Name : {"ActionAddDisease", "ActionDeleteDisease", "ActionMoveDiseaseUp", "ActionMoveDiseaseDown",
                           "ActionEditClientCuisine", "ActionGetColdBagCode"})
    Action(Name)->setEnabled(false);
}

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

void TFrameHealth::ButtonPrintHealthClick() {
  if (OnPrintHealth) OnPrintHealth();
}

void TFrameHealth::ActionEditClientCuisineExecute() {
  FRules.EditClientCuisine([this] {
    TFormEditClientCuisine Dialog(FModule, this);
    return RunDialog(Dialog) == QDialog::Accepted;
  });
}

void TFrameHealth::ActionGetColdBagCodeExecute() { FRules.GetColdBagCode(); }

void TFrameHealth::ClientsBySelectedDietClick() {
  try {
    TFormDietReportCriteria Dialog(FModule, this);
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    if (!FDietReport) FDietReport = std::make_unique<TDietReport>(FModule);
    FReport.Reset();
    FDietReport->Run(Dialog.Criteria(), FReport);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFrameHealth::DiseaseSelected() {
  if (FFilling) return;
  const QList<QTableWidgetItem*> Items = FDiseases->selectedItems();
  cairn::TCairnQuery& List = FModule.Query("QueryClientDiseases");
  if (Items.isEmpty() || !List.Active()) return;
  const int32_t Record = FDiseases->item(Items.first()->row(), 0)->data(Qt::UserRole).toInt();
  if (List.State() == cairn::dsBrowse) List.Locate("Record_ID", cairn::Variant(Record), {});
}

void TFrameHealth::Refresh() {
  FFilling = true;
  cairn::TCairnQuery& List = FModule.Query("QueryClientDiseases");
  // The disease shows by its name.
  std::map<int32_t, std::string> Names;
  if (List.Active()) {
    try {
      cairn::TCairnQuery& Lookup = FModule.Query("QueryDiseaseLookup");
      if (!Lookup.Active()) FModule.OpenQuery(Lookup);
      for (Lookup.First(); !Lookup.Eof(); Lookup.Next())
        Names[Lookup.FieldByName("DISEASE_ID")->AsInteger()] = Lookup.FieldByName("DISEASE")->AsString();
    } catch (const std::exception&) {
      // Without the list the numbers show.
    }
  }
  std::vector<TListColumn> Columns;
  for (const char* Field : DiseaseFields) Columns.push_back({Field});
  Columns[1].Text = [&Names](cairn::TDataSet& Row) {
    const cairn::TField* ID = Row.FieldByName("Disease_ID");
    const auto Name = Names.find(ID->AsInteger());
    return Name != Names.end() ? Name->second : ID->AsString();
  };
  FillDataSetList(*FDiseases, List, Columns, {.KeyField = "Record_ID"});
  FDiseases->resizeColumnsToContents();
  FFilling = false;
}

}  // namespace bv
