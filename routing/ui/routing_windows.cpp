#include "routing/ui/routing_windows.h"

#include "app/ui/window_catalogue.h"
#include "routing/ui/form_directions_cleaner2.h"
#include "routing/ui/form_order_routes.h"

namespace bv {

void RegisterRoutingWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Catalogue.RegisterDialog("TFormOrderRoutes", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormOrderRoutes(Module, Owner));
  });
  Catalogue.RegisterDialog("TFormDirectionsCleaner2", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormDirectionsCleaner2(Module, Owner));
  });
}

}  // namespace bv
