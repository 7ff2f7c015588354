// The checks around editing and saving a client record: what an edit starts from, the refusals
// and questions before the save, and the save before moving to another client.
#include <string>

#include "app/client_save_history.h"
#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/scramble.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

void TDataModule1::ShowIdentityEditorForState(const TDataSet& Clients) {
  const bool InEdit = Editing(Clients);
  if (ClientWindow.SetSSNEditorVisible) ClientWindow.SetSSNEditorVisible(InEdit);
  if (ClientWindow.SetSSNLabelVisible) ClientWindow.SetSSNLabelVisible(!InEdit);
}

void TDataModule1::TableClientsBeforeOpen(TDataSet&) {
  LogMessage("TableClientsBeforeOpen");
}

void TDataModule1::TableClientsBeforeInsert(TDataSet&) {
  RequireRight(rkWrite);
  // An insert does not lift the filter: there is nothing to put back when it ends.
  TableClientsIsFiltered = false;
  cOldStatus.clear();
  cStartDate.clear();
  cStopDate.clear();
  cReason.clear();
  cOldDeliveryType.clear();
  iOldDietRestr = 0;
  cOldDeliveryDays.clear();
}

void TDataModule1::TableClientsBeforeEdit(TDataSet& Clients) {
  RequireRight(rkWrite);
  // An edit can take the record outside the browse filter; without the filter it stays shown.
  TableClientsIsFiltered = Clients.Filtered();
  if (TableClientsIsFiltered) {
    ClientsBM = Clients.GetBookmark();
    Clients.SetFiltered(false);
    Clients.GotoBookmark(ClientsBM);
  }

  const auto Text = [&Clients](const char* Name) { return Clients.FieldByName(Name)->AsString(); };
  cOldStatus = Text("STATUS");
  cStartDate = Text("START_DTE");
  cStopDate = Text("STOP_DTE");
  cReason = Text("STOP_REASON");
  cOldDeliveryType = Text("DELIVERY_TYPE");
  iOldDietRestr = Clients.FieldByName("DIET_RESTR")->AsInteger();
  cOldDeliveryDays = DeliveryDaysText(Clients);

  // The household review after the save compares with the record as this person's first edit
  // found it.
  const int32_t Person = Clients.FieldByName("PERSON_ID")->AsInteger();
  if (Person == aIDs[CurrentData][1]) return;
  aIDs[CurrentData] = {Clients.FieldByName("HOUSEHOLD_ID")->AsInteger(), Person};
  const TDeliverySnapshot Delivery = ReadDeliverySnapshot(Clients);
  aServiceDates[CurrentData] = {Delivery.StartDate, Delivery.StopDate};
  aStatus[CurrentData] = {Delivery.Status, Delivery.DeliveryType, Text("HOUSEHOLD_ID"),
                          Delivery.Service, Delivery.OngoingFrequency};
  aDeliveryDays[CurrentData] = Delivery.Days;
  aDeliveryRoutes[CurrentData] = Delivery.Routes;
  aDeliveryStops[CurrentData] = Delivery.Stops;
}

void TDataModule1::TableClientsAfterEdit(TDataSet& Clients) {
  ShowIdentityEditorForState(Clients);
}

void TDataModule1::TableClientsBeforeCancel(TDataSet&) {
  TCairnQuery& Alternate = Query("QueryAlternateAddressDisplay");
  if (Editing(Alternate)) Alternate.Cancel();
}

void TDataModule1::RestoreClientsFilter(TDataSet& Clients) {
  if (!TableClientsIsFiltered) return;
  // Done with this edit: a later insert's cancel must not put back a filter since lifted.
  TableClientsIsFiltered = false;
  Clients.SetFiltered(true);
  if (!Clients.BookmarkValid(ClientsBM)) {
    // The client edited no longer matches the filter. Showing another client right after a
    // save invites editing the wrong one: the filter stays off on the same client.
    LogMessage("Client no longer matches the browse filter; the filter is left off");
    Clients.SetFiltered(false);
  }
  Clients.GotoBookmark(ClientsBM);
}

void TDataModule1::TableClientsAfterCancel(TDataSet& Clients) {
  RestoreClientsFilter(Clients);
  ShowIdentityEditorForState(Clients);
}

void TDataModule1::TableClientsAfterScroll(TDataSet&) {
  if (ClientWindow.SetControlsState) ClientWindow.SetControlsState(this, false);
  for (const auto* Hook :
       {&ClientWindow.EnableDisableRelationshipActions,
        &ClientWindow.EnableDisableSuspensionActions, &ClientWindow.EnableDisableNotesActions,
        &ClientWindow.EnableDisableCaseManagementActions, &ClientWindow.EnableDisableNAPISActions})
    if (*Hook) (*Hook)();
}

void TDataModule1::TableClientsBeforePost(TDataSet& Clients) {
  TCairnQuery& Alternate = Query("QueryAlternateAddressDisplay");
  if (Editing(Alternate)) Alternate.Post();

  const TField& Birth = *Clients.FieldByName("DOB");
  if (!Birth.IsNull() && Birth.AsDateTime() > Today()) {
    Prompt().Show(pkWarning, FutureBirthDateText);
    throw EAbort();
  }

  const auto Text = [&Clients](const char* Name) { return Clients.FieldByName(Name)->AsString(); };
  cClient_ID = Text("CLIENT_ID");
  iPerson_ID = Clients.FieldByName("PERSON_ID")->AsInteger();
  iHousehold_ID = Clients.FieldByName("HOUSEHOLD_ID")->AsInteger();
  cNewStatus = Text("STATUS");
  iNewDietRestr = Clients.FieldByName("DIET_RESTR")->AsInteger();
  cNewStartDate = Text("START_DTE");
  cNewStopDate = Text("STOP_DTE");
  cNewFirstMealDate = Text("FIRST_ML_DTE");
  cNewDeliveryType = Text("DELIVERY_TYPE");
  cStopCode = Text("STOP_CODE");
  cStopReason = Text("STOP_REASON");
  cNewDeliveryDays = DeliveryDaysText(Clients);

  if (cOldStatus == "I" && cNewStatus == "A" &&
      Prompt().Ask(pkConfirmation, ReactivateClientText, pbYesNo) != paYes) {
    Clients.FieldByName("STATUS")->SetAsString(cOldStatus);
    cNewStatus = cOldStatus;
  }

  TCairnQuery& Service = Query("QueryGetDefaultDeliveryType");
  Service.Close();
  Service.SetSQLText("select Default_Frequency from Services where Service_ID = :Service_ID");
  Service.ParamByName("Service_ID").SetValue(Clients.FieldByName("SVCS_USED")->Value());
  Service.Open();
  const std::string ServiceType =
      Service.IsEmpty() ? std::string() : Service.FieldByName("Default_Frequency")->AsString();
  Service.Close();
  TField& DeliveryType = *Clients.FieldByName("DELIVERY_TYPE");
  // A service that is not in the table, or has no usual delivery type, gives nothing to align
  // with: asking would only offer to empty the client's delivery type.
  const bool HasService =
      Clients.FieldByName("SVCS_USED")->AsInteger() != 0 && !ServiceType.empty();
  if (HasService && DeliveryType.AsString().empty()) {
    DeliveryType.SetAsString(ServiceType);
  } else if (HasService && DeliveryType.AsString() != cOldDeliveryType &&
             DeliveryType.AsString() != ServiceType &&
             Prompt().Ask(pkWarning, DeliveryTypeOfServiceText, pbYesNo) == paYes) {
    DeliveryType.SetAsString(ServiceType);
  }
  // The delivery type saved is the aligned one; the History row must name that one.
  cNewDeliveryType = DeliveryType.AsString();

  SensitiveFields().RewriteBeforeSave(Clients);
}

void TDataModule1::TableClientsBeforeScroll(TDataSet& Clients) {
  if (Editing(Clients)) Clients.Post();
  TCairnQuery& Alternate = Query("QueryAlternateAddressDisplay");
  if (Editing(Alternate)) {
    if (Prompt().Ask(pkConfirmation, SaveAlternateAddressText, pbYesNo) == paYes)
      Alternate.Post();
    else
      Alternate.Cancel();
  }
}

}  // namespace bv
