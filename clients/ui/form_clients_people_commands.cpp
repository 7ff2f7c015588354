// The main window's commands over the people around a client: relationships and the register
// of individuals, households, suspensions (with the contractual dates' small rules), the batch
// status changes and the histories.
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/command_actions.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/grid_layout.h"
#include "clients/household_rules.h"
#include "clients/relationship_rules.h"
#include "clients/status_change_rules.h"
#include "clients/suspension_rules.h"
#include "clients/ui/form_add_suspension.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_histories.h"
#include "clients/ui/form_households.h"
#include "clients/ui/form_relationships.h"
#include "clients/ui/form_status_utilities.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// Runs a handler when its widget loses or takes the focus, or is clicked.
class TWidgetEvents : public QObject {
 public:
  // The filter is a child of the widget it watches, so it lives as long as that widget and nobody
  // has to keep or delete it.
  TWidgetEvents(QWidget* Widget, QEvent::Type Type, std::function<void()> Handler)
      : QObject(Widget), FType(Type), FHandler(std::move(Handler)) {
    Widget->installEventFilter(this);
  }
  // The handler runs before the widget itself sees the event, and false lets the widget go on to
  // handle it as usual. The type is the sole test, so with MouseButtonRelease a right button's
  // release runs the handler just as a left one's does.
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == FType) FHandler();
    return false;
  }

 private:
  QEvent::Type FType;
  std::function<void()> FHandler;
};

// Active is asked first so that IsEmpty is put to an open table. The commands that need a client
// begin with this test and quietly do nothing when it fails.
bool ClientCurrent(TDataModule1& Module) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  return Clients.Active() && !Clients.IsEmpty();
}

// No client, a null field and a stored zero all give 0, so callers can't tell them apart.
// ActionEditHouseholdMembersExecute relies on this when it takes a number above 0 as a household.
int32_t ClientField(TDataModule1& Module, const char* Field) {
  if (!ClientCurrent(Module)) return 0;
  const cairn::TField* F = Module.Table("TableClients").FieldByName(Field);
  return F->IsNull() ? 0 : F->AsInteger();
}

// The Record_ID of the current row of a dataset shown in a grid (0 for none).
int32_t CurrentRecord(cairn::TDataSet& DataSet) {
  if (!DataSet.Active() || DataSet.IsEmpty()) return 0;
  return DataSet.FieldByName("Record_ID")->AsInteger();
}

}  // namespace

// A widget looked up by name that isn't found is passed over, and its command is then left
// unconnected. FActions has to be ready before this runs, because the household menu and buttons
// take their actions from it.
void TFormClients::ConnectPeopleCommands() {
  // The command is moved into the connection, which has the form as its context and so ends with
  // it. The inner lambda takes no argument, which drops the checked flag that clicked sends.
  const auto Click = [this](const char* Name, std::function<void()> Command) {
    if (auto* Button = findChild<QPushButton*>(Name))
      connect(Button, &QPushButton::clicked, this, [Command = std::move(Command)] { Command(); });
  };
  // Guard returns a new function that runs the command and stops standard exceptions before they
  // reach Qt's event loop. The EAbort clause has to stay first: an abort ends the command without
  // a message, while other errors are shown in a prompt.
  const auto Guard = [this](std::function<void()> Command) {
    return [this, Command = std::move(Command)] {
      try {
        Command();
      } catch (const cairn::EAbort&) {
      } catch (const std::exception& E) {
        FDataModule.Prompt().Show(pkError, E.what());
      }
    };
  };
  // Suspensions.
  Click("ButtonAddSuspension", [this] { EditHolds(true); });
  // EditHolds catches its own exceptions and is connected bare; DeleteSuspension1Click lets them
  // out and so needs Guard.
  Click("ButtonEditSuspension", [this] { EditHolds(false); });
  Click("ButtonDeleteSuspension", Guard([this] { DeleteSuspension1Click(); }));
  if (auto* Grid = findChild<QTableView*>("wwDBGridSuspends")) {
    connect(Grid, &QTableView::doubleClicked, this, [this] { EditHolds(false); });
  }
  // The contractual dates fill the empty service dates when left; the service dates are
  // limited by the contractual stop date when entered.
  for (const auto& [Name, Start] : {std::pair{"wwDBDateTimePickerContractualStart", true},
                                    std::pair{"wwDBDateTimePickerContractualStop", false}})
    if (auto* Widget = findChild<QWidget*>(Name))
      new TWidgetEvents(Widget, QEvent::FocusOut, Guard([this, Start = Start] {
                          // Focus can leave the picker while no client is current, and then there
                          // is no row to fill. Start is fixed when connecting: true for the
                          // contractual start picker leads to ContractualStartLeft, false for the
                          // stop picker to ContractualStopLeft.
                          if (!ClientCurrent(FDataModule)) return;
                          TSuspensionRules Rules(FDataModule);
                          Start ? Rules.ContractualStartLeft() : Rules.ContractualStopLeft();
                        }));
  for (const char* Name : {"wwDBDateTimePickerStartDate", "wwDBDateTimePickerStop"})
    if (auto* Picker = findChild<TDBDateEdit*>(Name))
      new TWidgetEvents(Picker, QEvent::FocusIn, Guard([this, Picker] {
                          if (!ClientCurrent(FDataModule)) return;
                          // The limit is worked out again at each entry, since the contractual
                          // stop date may have changed or another client may be current. With no
                          // limit the maximum goes back to the far date, which lifts one left from
                          // before.
                          const auto Latest = TSuspensionRules(FDataModule).LatestServiceDate();
                          Picker->setMaximumDate(Latest ? TFormDateSelectionBase::ToQDate(*Latest)
                                                        : QDate(7999, 12, 31));
                        }));

  // Relationships and individuals.
  Click("ButtonAddRelationship", Guard([this] { AddRelationshipClick(); }));
  Click("ButtonEditRelationship", Guard([this] { EditRelationshipClick(); }));
  Click("ButtonDeleteRelationship", Guard([this] { DeleteRelationshipClick(); }));
  if (auto* Grid = findChild<QTableView*>("wwDBGridRelationships")) {
    connect(Grid, &QTableView::doubleClicked, this, Guard([this] { EditRelationshipClick(); }));
  }
  if (auto* Grid = findChild<QTableView*>("wwDBGridAllIndividuals")) {
    auto* Row = new QHBoxLayout;
    for (const auto& [Name, Caption] : {std::pair{"ButtonAddIndividual", "Add Individual"},
                                        {"ButtonEditIndividual", "Edit Individual"},
                                        {"ButtonDeleteIndividual", "Delete Individual"}}) {
      auto* Button = new QPushButton(Caption, Page(6));
      // The name has to be set before the Click calls below, which find the new buttons by it.
      Button->setObjectName(Name);
      Row->addWidget(Button);
    }
    Row->addStretch(1);
    if (auto* Box = qobject_cast<QBoxLayout*>(Page(6)->layout())) Box->addLayout(Row);
    Click("ButtonAddIndividual", Guard([this] { AddIndividualClick(); }));
    Click("ButtonEditIndividual", Guard([this] { EditIndividualClick(); }));
    Click("ButtonDeleteIndividual", Guard([this] { DeleteIndividualClick(); }));
    connect(Grid, &QTableView::doubleClicked, this, Guard([this] { EditIndividualClick(); }));
    // Guard takes functions without arguments, so the clicked column is bound in a lambda made at
    // the moment of the click. Guard is copied into the connection because the local one is gone
    // once this method returns.
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this, Guard](int Column) {
              Guard([this, Column] { SortIndividualsByColumn(Column); })();
            });
  }
  if (auto* Wizard = findChild<QPushButton*>("ButtonRelationshipWizard")) Wizard->setEnabled(false);

  // Households.
  const auto AddAction = [this, Guard](const char* Name, const char* Caption, const char* Key,
                                       void (TFormClients::*Command)()) {
    auto* Action = new QAction(Caption, this);
    Action->setObjectName(Name);
    if (Key) Action->setShortcut(QKeySequence(Key));
    connect(Action, &QAction::triggered, this, Guard([this, Command] { (this->*Command)(); }));
    // Adding the action to the window lets a shortcut work without a menu that shows it. A null
    // Key leaves the action without one.
    addAction(Action);
    return Action;
  };
  // The menu shows the command table's own actions rather than copies, so their enabled and hidden
  // states appear here without further work.
  QMenu* Households = new QMenu("Manage Households", this);
  Households->setObjectName("ManageHouseholds1");
  // The household commands are the command table's (the rights gate decides).
  for (const char* Id : {"ActionEditHouseholdMembers", "ActionEditHouseholds",
                         "ActionHouseholdWizard", "ActionJumpToHeadofHousehold"})
    Households->addAction(FActions->Action(Id));
  // The buttons trigger the same actions as the menu. Qt ignores a trigger on a disabled action,
  // so a disabled command can't be run from its button either.
  for (const auto& [Name, Id] : {std::pair{"ButtonHouseholdMembers", "ActionEditHouseholdMembers"},
                                 {"ButtonHouseholds", "ActionEditHouseholds"},
                                 {"ButtonHouseholdWizard", "ActionHouseholdWizard"}})
    if (auto* Button = findChild<QPushButton*>(Name))
      connect(Button, &QPushButton::clicked, FActions->Action(Id), &QAction::trigger);
  if (auto* Label = findChild<QLabel*>("RzDBLabelHouseholdName")) {
    Label->setToolTip("The household to which this client belongs (if any)");
    // A label has no clicked signal, so the release of a mouse button over it stands for the
    // click.
    new TWidgetEvents(Label, QEvent::MouseButtonRelease,
                      [this] { FActions->Action("ActionEditHouseholdMembers")->trigger(); });
  }

  // Status changes and histories: the menu's are in the command table (form_clients_menus.cpp).
  AddAction("ActionEditStatus", "Edit Status", nullptr, &TFormClients::ActionEditStatusExecute);
  connect(ui->ButtonViewHistory, &QPushButton::clicked, this,
          Guard([this] { ViewStatusHistoryClick(); }));
  if (auto* Label = findChild<QLabel*>("LabelStatus"))
    new TWidgetEvents(Label, QEvent::MouseButtonRelease,
                      Guard([this] { ActionEditStatusExecute(); }));
}

// ---- Suspensions

void TFormClients::EditHolds(bool Adding) {
  try {
    if (!ClientCurrent(FDataModule)) return;
    // The rules do the editing and call back to have the dialog shown on the row they pass. The
    // lambda's result tells them whether the user accepted, and the dialog lives just for that
    // call.
    TSuspensionRules(FDataModule).EditHolds(Adding, [this](cairn::TDataSet& Row) {
      TFormAddSuspension Dialog(Row, FDataModule.DataSource("DataSourceSuspends"),
                                FDataModule.UserIniFileName(), this);
      return RunDialog(Dialog) == QDialog::Accepted;
    });
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  // The reload comes after the catch clauses, so the grid is also brought up to date when the edit
  // was aborted or failed. Without a client the early return skips it.
  ReloadGrid("wwDBGridSuspends");
}

void TFormClients::DeleteSuspension1Click() {
  if (!ClientCurrent(FDataModule)) return;
  // The reload sits in a destructor so that it also runs when DeleteSuspension throws, while the
  // exception still travels on to the caller. The object is made after the client test, so with no
  // client nothing is reloaded.
  struct TReload {
    TFormClients& Form;
    ~TReload() { Form.ReloadGrid("wwDBGridSuspends"); }
  } Reload{*this};
  TSuspensionRules(FDataModule).DeleteSuspension();
}

// ---- Relationships and individuals

void TFormClients::AddRelationshipClick() {
  if (!ClientCurrent(FDataModule)) return;
  // The rules decide when the dialog opens and get true if it was accepted. An exception skips the
  // reload below, unlike in the suspension commands, and goes to the caller.
  TRelationshipRules(FDataModule).AddRelationship([this] {
    TFormRelationship Dialog(FDataModule, this);
    return RunDialog(Dialog) == QDialog::Accepted;
  });
  ReloadGrid("wwDBGridRelationships");
}

void TFormClients::EditRelationshipClick() {
  cairn::TCairnQuery& Shown = FDataModule.Query("QueryRelationships");
  // The record is that of the query's current row, and 0 means a closed or empty query. This takes
  // the place of a client test, as without rows there is nothing to edit.
  const int32_t Record = CurrentRecord(Shown);
  if (Record == 0) return;
  TRelationshipRules(FDataModule).EditRelationship(Record, [this] {
    TFormRelationship Dialog(FDataModule, this);
    return RunDialog(Dialog) == QDialog::Accepted;
  });
  ReloadGrid("wwDBGridRelationships");
}

void TFormClients::DeleteRelationshipClick() {
  const int32_t Record = CurrentRecord(FDataModule.Query("QueryRelationships"));
  if (Record == 0) return;
  TRelationshipRules(FDataModule).DeleteRelationship(Record);
  ReloadGrid("wwDBGridRelationships");
}

void TFormClients::AddIndividualClick() {
  cairn::TCairnTable& Individuals = FDataModule.Table("TableIndividuals");
  if (!Individuals.Active()) FDataModule.OpenTable(Individuals, false);
  // Append makes a new row current, and EditIndividualClick then opens its dialog on it, so adding
  // and editing share one dialog and one reload. The table must be open before Append.
  Individuals.Append();
  EditIndividualClick();
}

void TFormClients::EditIndividualClick() {
  cairn::TCairnTable& Individuals = FDataModule.Table("TableIndividuals");
  if (!Individuals.Active()) FDataModule.OpenTable(Individuals, false);
  TFormIndividual Dialog(FDataModule, this);
  // The dialog's result isn't looked at, so the row is neither posted nor cancelled here. When
  // AddIndividualClick leads here the table is already open on its new row, and the test above
  // leaves it alone.
  RunDialog(Dialog);
  ReloadGrid("wwDBGridAllIndividuals");
}

void TFormClients::DeleteIndividualClick() {
  // The rules hand over a caption and a list of clients, and the lambda shows them in a window.
  // The true passed here and the false in ShowRelatedClientsClick are the one difference in how
  // the two commands make that window.
  TRelationshipRules(FDataModule)
      .DeleteIndividual(
          [this](const std::string& Caption, const std::vector<TRelatedClient>& Clients) {
            TFormRelatedClients List(FDataModule, Caption, Clients, true, this);
            RunDialog(List);
          });
  ReloadGrid("wwDBGridAllIndividuals");
}

void TFormClients::ShowRelatedClientsClick() {
  TRelationshipRules(FDataModule)
      .ShowRelatedClients(
          [this](const std::string& Caption, const std::vector<TRelatedClient>& Clients) {
            TFormRelatedClients List(FDataModule, Caption, Clients, false, this);
            RunDialog(List);
          });
}

void TFormClients::SortIndividualsByColumn(int Column) {
  auto* Grid = findChild<QTableView*>("wwDBGridAllIndividuals");
  if (!Grid) return;
  // The sort goes by the field name the model keeps for the column, not by the caption on screen,
  // and passes it in capitals: Last_Name would go as LAST_NAME. The header sends a logical index,
  // so a column the user has moved still finds its own field.
  const std::string Field = Grid->model()
                                ->headerData(Column, Qt::Horizontal, TGridLayoutView::FieldNameRole)
                                .toString()
                                .toUpper()
                                .toStdString();
  TRelationshipRules(FDataModule).SortIndividuals(Field);
  ReloadGrid("wwDBGridAllIndividuals");
}

// ---- Households

void TFormClients::ActionEditHouseholdMembersExecute() {
  THouseholdRules Rules(FDataModule);
  // The client test stands first, so SaveClientFirst isn't called without a client. A false from
  // it ends the command before a window opens.
  if (!ClientCurrent(FDataModule) || !Rules.SaveClientFirst(SaveBeforeMembersText)) return;
  Rules.FilterOff = [this] { FRzStatusPaneFilter->setText("Filter: Off"); };
  // The household is read after the saving, from the row as it stands then. A null HOUSEHOLD_ID
  // gives 0 and leads to the message and the list of households; 12 would open the members of
  // household 12.
  const int32_t Household = ClientField(FDataModule, "HOUSEHOLD_ID");
  if (Household > 0) {
    TFormHouseholdMembers Members(Rules, Household, ClientField(FDataModule, "PERSON_ID"), this);
    RunDialog(Members);
  } else {
    FDataModule.Prompt().Show(pkInformation, NotYetMemberText);
    TFormHouseholds List(Rules, this);
    List.OnDialogShown = OnDialogShown;
    RunDialog(List);
  }
  BookmarkClients();
}

void TFormClients::ActionEditHouseholdsExecute() {
  THouseholdRules Rules(FDataModule);
  if (!ClientCurrent(FDataModule) || !Rules.SaveClientFirst(SaveBeforeHouseholdsText)) return;
  Rules.FilterOff = [this] { FRzStatusPaneFilter->setText("Filter: Off"); };
  TFormHouseholds List(Rules, this);
  List.OnDialogShown = OnDialogShown;
  RunDialog(List);
  BookmarkClients();
}

void TFormClients::ActionHouseholdWizardExecute() {
  THouseholdRules Rules(FDataModule);
  if (!ClientCurrent(FDataModule) || !Rules.SaveClientFirst(SaveBeforeWizardText)) return;
  TFormHouseholdWizard Wizard(Rules, this);
  RunDialog(Wizard);
  SetControlsState(nullptr, true);
}

void TFormClients::ActionJumpToHeadofHouseholdExecute() {
  // Unlike the other household commands, this one doesn't have the client saved first and opens no
  // window here; the rules make the jump.
  if (!ClientCurrent(FDataModule)) return;
  THouseholdRules Rules(FDataModule);
  Rules.FilterOff = [this] { FRzStatusPaneFilter->setText("Filter: Off"); };
  Rules.JumpToHead();
}

// ---- Status changes and histories

void TFormClients::StopActiveClientsClick() {
  // The batch windows open without a client test, as they aren't tied to the current client.
  // BookmarkClients follows whatever the window's result was.
  TFormStopClients Form(FDataModule, this);
  Form.OnDialogShown = OnDialogShown;
  RunDialog(Form);
  BookmarkClients();
}

void TFormClients::InactivateStoppedClientsClick() {
  TFormInactivateClients Form(FDataModule, this);
  Form.OnDialogShown = OnDialogShown;
  RunDialog(Form);
  BookmarkClients();
}

void TFormClients::ResetFirstServiceDateClick() {
  TFormResetFirstContact Form(FDataModule, this);
  RunDialog(Form);
}

void TFormClients::RecentStopsClick() {
  TFormRecentStops Form(FDataModule, ReportPort(), this);
  RunDialog(Form);
}

void TFormClients::SystemHistoryClick() {
  TFormSystemHistory Form(FDataModule, this);
  RunDialog(Form);
}

void TFormClients::ViewStatusHistoryClick() {
  if (!ClientCurrent(FDataModule)) return;
  TFormClientHistory Form(FDataModule, this);
  RunDialog(Form);
}

void TFormClients::ActionEditStatusExecute() {
  if (!ClientCurrent(FDataModule)) return;
  // Nothing in the client's row is changed here: a yes makes the status box editable, and other
  // answers leave it as it was.
  if (FDataModule.Prompt().Ask(pkWarning, EditStatusText, pbYesNo) == paYes)
    ui->wwDBComboStatus->setEnabled(true);
}

}  // namespace bv
