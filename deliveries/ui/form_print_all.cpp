#include "deliveries/ui/form_print_all.h"

#include "app/data_module1.h"
#include "app/prompt_service.h"

namespace bv {

TFormPrintAll::TFormPrintAll(TDataModule1& Module, QObject* Parent)
    : QObject(Parent), FModule(Module) {
  setObjectName("FormPrintAll");
}

void TFormPrintAll::GetItemsForDeliveryReport(int32_t PersonID, std::string_view ScheduleType,
                                              cairn::TDateTime Date, std::string_view Day,
                                              int32_t ServiceID) {
  TDeliveryReportItems R =
      DeliveryReportItems(FModule, PersonID, ScheduleType, Date, Day, ServiceID);
  if (R.OtherService) FModule.Prompt().Show(pkInformation, OtherServiceRequestText);
  FItems = std::move(R.Items);
}

}  // namespace bv
