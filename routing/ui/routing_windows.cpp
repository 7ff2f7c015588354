/*
 * Enters the routing dialogs in the window catalogue under their class names, each with a function
 * that builds it for a data module and an owner. Registering creates no window. Four dialogs need
 * just those two arguments; the mapping options and the import also work on a deliveries
 * preparation window, which their functions look up at the time of the call.
 */
#include "routing/ui/routing_windows.h"

#include "app/ui/window_catalogue.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "routing/ui/form_batch_geocoder.h"
#include "routing/ui/form_directions_cleaner2.h"
#include "routing/ui/form_mapped_clients.h"
#include "routing/ui/form_mapping_import.h"
#include "routing/ui/form_mapping_options_for_deliveries.h"
#include "routing/ui/form_order_routes.h"

namespace bv {

void RegisterRoutingWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Catalogue.RegisterDialog("TFormOrderRoutes", [](TDataModule1& Module, QWidget* Owner) {
    // Wrapped as a QDialog pointer so that the lambda's deduced return type is the base class, not
    // the concrete window.
    return std::unique_ptr<QDialog>(new TFormOrderRoutes(Module, Owner));
  });
  Catalogue.RegisterDialog("TFormDirectionsCleaner2", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormDirectionsCleaner2(Module, Owner));
  });
  Catalogue.RegisterDialog("TFormBatchGeocoder", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormBatchGeocoder(Module, Owner));
  });
  Catalogue.RegisterDialog("TFormMappedClientsOptions", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormMappedClientsOptions(Module, Owner));
  });
  // The daily run's mapping options, over the prepared deliveries of the window opening it.
  Catalogue.RegisterDialog("TFormMappingOptionsForDeliveries",
                           [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
                             // The cast gives null for a missing owner or one of another class;
                             // then the open preparation window is used. With neither there is no
                             // day to work on, and the caller gets null instead of a dialog.
                             auto* Prepare = qobject_cast<TFormPrepareDeliveries*>(Owner);
                             if (Prepare == nullptr) Prepare = TFormPrepareDeliveries::Global();
                             if (Prepare == nullptr) return nullptr;
                             auto Options = std::make_unique<TFormMappingOptionsForDeliveries>(
                                 Module, Prepare->Rules().MemTableDeliveriesSQLName(), Owner);
                             // Handed over before the dialog is returned, so the caller never
                             // holds one without its rules and date.
                             Options->SetPreparation(Prepare->Rules(), Prepare->PrepareDate());
                             return Options;
                           });
  // The import of routing results into the prepared day of the window opening it.
  Catalogue.RegisterDialog("TFormMappingImport",
                           [](TDataModule1& Module, QWidget* Owner) -> std::unique_ptr<QDialog> {
                             // Same search as for the mapping options, the owner first, so the
                             // import goes to the window it was opened from even if Global() would
                             // give another.
                             auto* Prepare = qobject_cast<TFormPrepareDeliveries*>(Owner);
                             if (Prepare == nullptr) Prepare = TFormPrepareDeliveries::Global();
                             if (Prepare == nullptr) return nullptr;
                             return std::make_unique<TFormMappingImport>(
                                 Module, Prepare->Rules(), Prepare->PrepareDate(), Owner);
                           });
}

}  // namespace bv
