// The main window's commands over recorded deliveries: "Recent Deliveries", the missed,
// excused and comped outcomes of the current client, crediting requests, the batch recordings
// of walk-ins and missed deliveries, and the batch corrections of a date's deliveries.
#include <QAction>
#include <QApplication>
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
#include "schedules/ui/form_set_special_meals.h"
#include "schedules/ui/form_view_episodic_client_info.h"
#include "schedules/ui/special_meals_for_preparation.h"
#include "ui_form_clients.h"

namespace bv {

// Fills the callback only while it is empty, so a dialog function assigned before this call, such
// as a test's, stays in place.
void TFormClients::ConnectDeliveryCommands() {
  // The menu's delivery commands are in the command table (form_clients_menus.cpp).
  // The client tab's missed-delivery buttons run these dialogs inside their shared transaction.
  if (!MissedMealDialog)
    MissedMealDialog = [this](int Command) { return ShowMissedMealDialog(Command); };
}

// Reads the identifiers from the current row of TableClients. When the table is closed or empty it
// returns false and leaves both arguments as they were, so callers must test the result before
// using them. The open check comes first, so a closed table is not asked for its row state.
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
    // This return leaves just the lambda, which ends the command without a message when there is
    // no current client.
    if (!CurrentDeliveryClient(PersonID, ClientID)) return;
    TFormClientDeliveries Form(FDataModule, PersonID, ClientID, this);
    RunDialog(Form);
    // Runs whatever the dialog's result, since that result is not looked at here.
    SetControlsState(nullptr, true);
  });
}

// Unlike the click handlers it has no ShowingErrors wrapper, so an exception from a dialog passes
// to the caller. False means either no current client or a dialog that was not accepted; the two
// cannot be told apart.
bool TFormClients::ShowMissedMealDialog(int Command) {
  int32_t PersonID = 0;
  std::string ClientID;
  if (!CurrentDeliveryClient(PersonID, ClientID)) return false;
  std::unique_ptr<QDialog> Form;
  // A command that is neither mmRecord nor mmExcuse falls through to the delete dialog, so a new
  // command number needs its own branch before the last one.
  if (Command == mmRecord)
    Form = std::make_unique<TFormMissedDelivery>(FDataModule, PersonID, ClientID, this);
  else if (Command == mmExcuse)
    Form = std::make_unique<TFormExcuseMissedMeals>(FDataModule, PersonID, ClientID, this);
  else
    Form = std::make_unique<TFormDeleteMissedMeals>(FDataModule, PersonID, ClientID, this);
  // The result is read while Form still owns the dialog; the dialog is destroyed on return instead
  // of staying with the window.
  return RunDialog(*Form) == QDialog::Accepted;
}

void TFormClients::CompDeliveryClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    int32_t PersonID = 0;
    std::string ClientID;
    if (!CurrentDeliveryClient(PersonID, ClientID)) return;
    TFormCompADelivery Form(FDataModule, PersonID, ClientID, this);
    // A cancelled dialog skips BookmarkClients, unlike the crediting and deleting commands, which
    // call it after either result.
    if (RunDialog(Form) == QDialog::Accepted) BookmarkClients();
  });
}

// Works without a current client, so an empty client table does not stop it.
void TFormClients::CreditWalkInsClick() {
  ShowingErrors(FDataModule.Prompt(), [&] {
    TFormCreditWalkIns Form(FDataModule, this);
    RunDialog(Form);
    // An exception from the dialog leaves the lambda before this line, so the call is then
    // skipped.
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

// The client's text identifier is left unnamed because the review is built from PersonID and UpTo
// alone. Errors reach the caller, and true means the user accepted the review.
bool TFormClients::ReviewUncreditedRequests(int32_t PersonID, std::string_view,
                                            cairn::TDateTime UpTo) {
  TFormViewEpisodicClientInfo Review(FDataModule, PersonID, UpTo, this);
  return RunDialog(Review) == QDialog::Accepted;
}

bool TFormClients::SetSpecialMealQualifications(cairn::TDateTime Date) {
  // Over the window that saves, the daily preparation.
  QWidget* Parent = QApplication::activeWindow() ? QApplication::activeWindow() : this;
  // The callback sends the dialog through RunDialog, so OnDialogShown can answer it like this
  // window's other dialogs, and reduces the result to true for Accepted and false for anything
  // else.
  return ShowSpecialMealsForPreparation(
      FDataModule, Date, Parent,
      [this](TFormSetSpecialMeals& Dialog) { return RunDialog(Dialog) == QDialog::Accepted; });
}

}  // namespace bv
