#include "deliveries/ui/deliveries_windows.h"

#include "app/ui/window_catalogue.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_prepare_deliveries.h"

namespace bv {

void RegisterDeliveriesWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Catalogue.RegisterModuleWindow("FormPrepareDeliveries", [](TDataModule1& Module) -> QWidget* {
    auto* Form = new TFormPrepareDeliveries(Module);
    Form->setAttribute(Qt::WA_DeleteOnClose);
    TFormPrepareDeliveries::SetGlobal(Form);
    return Form;
  });
  Catalogue.RegisterDialog(
      "TFormEditDeliveryReportMessages", [](TDataModule1& Module, QWidget* Owner) {
        return std::unique_ptr<QDialog>(new TFormEditDeliveryReportMessages(Module, Owner));
      });
}

}  // namespace bv
