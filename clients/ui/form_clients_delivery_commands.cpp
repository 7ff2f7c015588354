// The main window's commands over recorded deliveries: "Recent Deliveries", the missed,
// excused and comped outcomes of the current client, crediting requests, the batch recordings
// of walk-ins and missed deliveries, and the batch corrections of a date's deliveries.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <memory>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "clients/client_tab_button_rules.h"
#include "clients/ui/form_clients.h"
#include "deliveries/ui/form_batch_recording.h"
#include "deliveries/ui/form_client_deliveries.h"
#include "deliveries/ui/form_credit_walk_ins.h"
#include "deliveries/ui/form_delivery_corrections.h"
#include "deliveries/ui/form_delivery_outcomes.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/ui/form_view_episodic_client_info.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// The submenu of a menu by its name, made when missing.
QMenu* SubMenu(QMenu* Menu, const char* Name, const char* Title) {
  for (QMenu* Sub : Menu->findChildren<QMenu*>(Name, Qt::FindDirectChildrenOnly)) return Sub;
  QMenu* Sub = Menu->addMenu(Title);
  Sub->setObjectName(Name);
  return Sub;
}

QMenu* TopMenu(QMenuBar* Bar, const char* Name, const char* Title) {
  for (QMenu* Menu : Bar->findChildren<QMenu*>(Name, Qt::FindDirectChildrenOnly)) return Menu;
  QMenu* Menu = Bar->addMenu(Title);
  Menu->setObjectName(Name);
  return Menu;
}

}  // namespace

void TFormClients::ConnectDeliveryCommands() {
  struct TCommand {
    const char* Menu;     // the top menu's object name
    const char* Sub;      // its submenu, or nullptr
    const char* SubTitle;
    const char* Name;
    const char* Caption;
    const char* Shortcut;
    void (TFormClients::*Run)();
  };
  const TCommand Commands[] = {
      {"View1", nullptr, nullptr, "ViewRecentDeliveries1", "Recent Deliveries", "",
       &TFormClients::RecentDeliveriesClick},
      {"Reports1", "Process1", "&Process", "CreditWalkIns1", "Episodic events to be Credited", "",
       &TFormClients::CreditWalkInsClick},
      {"Utilities1", "BatchUtilities1", "Batch Record Utilities", "BatchRecordMissedDeliveries1",
       "Batch Record Missed Deliveries", "", &TFormClients::BatchRecordMissedDeliveriesClick},
      {"Utilities1", "BatchUtilities1", "Batch Record Utilities", "BatchRecordWalkInVisits1",
       "Batch Record Walk-In Visits", "Ctrl+Alt+W", &TFormClients::BatchRecordWalkInsClick},
      {"Utilities1", "BatchUpdateUtilities1", "Batch Update Utilities",
       "SummarizeMissedDeliveries1", "Summarize &Missed Deliveries", "",
       &TFormClients::SummarizeMissedDeliveriesClick},
      {"Utilities1", "BatchUpdateUtilities1", "Batch Update Utilities", "DelDeliveries1",
       "&Delete Delivery Credits", "", &TFormClients::DeleteDeliveryCreditsClick},
      {"Utilities1", "BatchUpdateUtilities1", "Batch Update Utilities", "AddApplication2",
       "Reassign delivery or event funding", "", &TFormClients::ReassignFundingClick},
      {"Utilities1", "BatchUpdateUtilities1", "Batch Update Utilities",
       "Shiftdeliveriesfromonedatetoanother1", "Shift deliveries from one date to another", "",
       &TFormClients::ShiftDeliveriesClick},
  };
  for (const TCommand& C : Commands) {
    QMenu* Menu = TopMenu(ui->MenuBar, C.Menu, C.Menu == std::string("Reports1") ? "&Reports" : C.Menu);
    if (C.Sub) Menu = SubMenu(Menu, C.Sub, C.SubTitle);
    auto* Action = new QAction(C.Caption, this);
    Action->setObjectName(C.Name);
    if (*C.Shortcut) Action->setShortcut(QKeySequence(C.Shortcut));
    const auto Run = C.Run;
    connect(Action, &QAction::triggered, this, [this, Run] { (this->*Run)(); });
    Menu->addAction(Action);
    addAction(Action);
  }
  // The client tab's missed-delivery buttons run these dialogs inside their shared transaction.
  if (!MissedMealDialog) MissedMealDialog = [this](int Command) { return ShowMissedMealDialog(Command); };
}

bool TFormClients::CurrentDeliveryClient(int32_t& PersonID, std::string& ClientID) {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return false;
  PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  ClientID = Clients.FieldByName("CLIENT_ID")->AsString();
  return true;
}

void TFormClients::RecentDeliveriesClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    int32_t PersonID = 0;
    std::string ClientID;
    if (!CurrentDeliveryClient(PersonID, ClientID)) return;
    TFormClientDeliveries Form(FDataModule, PersonID, ClientID, this);
    RunDialog(Form);
    SetControlsState(nullptr, true);
  });
}

bool TFormClients::ShowMissedMealDialog(int Command) {
  int32_t PersonID = 0;
  std::string ClientID;
  if (!CurrentDeliveryClient(PersonID, ClientID)) return false;
  std::unique_ptr<QDialog> Form;
  if (Command == mmRecord)
    Form = std::make_unique<TFormMissedDelivery>(FDataModule, PersonID, ClientID, this);
  else if (Command == mmExcuse)
    Form = std::make_unique<TFormExcuseMissedMeals>(FDataModule, PersonID, ClientID, this);
  else
    Form = std::make_unique<TFormDeleteMissedMeals>(FDataModule, PersonID, ClientID, this);
  return RunDialog(*Form) == QDialog::Accepted;
}

void TFormClients::CompDeliveryClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    int32_t PersonID = 0;
    std::string ClientID;
    if (!CurrentDeliveryClient(PersonID, ClientID)) return;
    TFormCompADelivery Form(FDataModule, PersonID, ClientID, this);
    if (RunDialog(Form) == QDialog::Accepted) BookmarkClients();
  });
}

void TFormClients::CreditWalkInsClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormCreditWalkIns Form(FDataModule, this);
    RunDialog(Form);
    BookmarkClients();
  });
}

void TFormClients::BatchRecordWalkInsClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormBatchAddWalkIns Form(FDataModule, this);
    RunDialog(Form);
  });
}

void TFormClients::BatchRecordMissedDeliveriesClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormBatchAddMissedDeliveries Form(FDataModule, this);
    RunDialog(Form);
  });
}

void TFormClients::SummarizeMissedDeliveriesClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormSummarizeMissedDeliveries Form(FDataModule, this);
    RunDialog(Form);
  });
}

void TFormClients::DeleteDeliveryCreditsClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormDeleteDelivery Form(FDataModule, this);
    RunDialog(Form);
    BookmarkClients();
  });
}

void TFormClients::ReassignFundingClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormReassignFunding Form(FDataModule, this);
    RunDialog(Form);
  });
}

void TFormClients::ShiftDeliveriesClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormAssignDeliveriesToNewDate Form(FDataModule, this);
    RunDialog(Form);
  });
}

bool TFormClients::ReviewUncreditedRequests(int32_t PersonID, std::string_view,
                                            cairn::TDateTime UpTo) {
  TFormViewEpisodicClientInfo Review(FDataModule, PersonID, UpTo, this);
  return RunDialog(Review) == QDialog::Accepted;
}

}  // namespace bv
