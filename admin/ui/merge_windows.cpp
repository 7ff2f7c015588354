/*
 * Registers three export dialogs with the single window catalogue under their class names, each
 * with a factory that builds the dialog from a data module and an owner widget and passes its
 * ownership to the caller as a QDialog.
 */
#include "admin/ui/merge_windows.h"

#include <memory>

#include "admin/ui/form_client_bills.h"
#include "admin/ui/form_custom_merge.h"
#include "app/ui/window_catalogue.h"

namespace bv {

void RegisterMergeWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  Catalogue.RegisterDialog("TFormClientBills", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormClientBills(Module, Owner));
  });
  Catalogue.RegisterDialog("TFormCustomMerge", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormCustomMerge(Module, Owner));
  });
  Catalogue.RegisterDialog("TFormFilteredClientsMerge", [](TDataModule1& Module, QWidget* Owner) {
    return std::unique_ptr<QDialog>(new TFormFilteredClientsMerge(Module, Owner));
  });
}

}  // namespace bv
