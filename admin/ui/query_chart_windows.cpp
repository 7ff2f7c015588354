/*
 * Enters four dialogs in the single window catalogue through one template that turns a form class
 * into a factory for it.
 */
#include "admin/ui/query_chart_windows.h"

#include <memory>

#include "admin/ui/form_active_query.h"
#include "admin/ui/form_delivery_charts.h"
#include "admin/ui/form_execute_query.h"
#include "app/ui/window_catalogue.h"

namespace bv {

namespace {

// The text in FormClass is the catalogue key and TForm the type built; nothing checks that they
// agree, so each call must name the same class twice.
template <class TForm>
void Register(TWindowCatalogue& Catalogue, const char* FormClass) {
  Catalogue.RegisterDialog(FormClass, [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(std::make_unique<TForm>(Module, Owner));
  });
}

}  // namespace

void RegisterQueryAndChartWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Register<TFormExecuteQuery>(Catalogue, "TFormExecuteQuery");
  Register<TFormActiveQuery>(Catalogue, "TFormActiveQuery");
  Register<TFormChartCountOfMeals>(Catalogue, "TFormChartCountOfMeals");
  Register<TFormChartCountOfItems>(Catalogue, "TFormChartCountOfItems");
}

}  // namespace bv
