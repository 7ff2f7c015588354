// The checks around editing and saving a client record: what an edit starts from, the refusals
// and questions before the save, and the save before moving to another client.
#include <string>

#include "app/data_module1.h"
#include "app/scramble.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

namespace {

bool Editing(const TDataSet& D) {
  return D.State() == dsEdit || D.State() == dsInsert;
}

}  // namespace

void TDataModule1::TableClientsBeforeInsert(TDataSet&) {
  cOldStatus.clear();
  cOldDeliveryType.clear();
}

void TDataModule1::TableClientsBeforeEdit(TDataSet& Clients) {
  cOldStatus = Clients.FieldByName("STATUS")->AsString();
  cOldDeliveryType = Clients.FieldByName("DELIVERY_TYPE")->AsString();
}

void TDataModule1::TableClientsBeforePost(TDataSet& Clients) {
  TCairnQuery& Alternate = Query("QueryAlternateAddressDisplay");
  if (Editing(Alternate)) Alternate.Post();

  const TField& Birth = *Clients.FieldByName("DOB");
  if (!Birth.IsNull() && Birth.AsDateTime() > Today()) {
    Prompt().Show(pkWarning, FutureBirthDateText);
    throw EAbort();
  }

  cNewStatus = Clients.FieldByName("STATUS")->AsString();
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
