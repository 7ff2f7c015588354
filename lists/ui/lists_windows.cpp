/*
 * Registers, under the name "FormLists", a factory that builds a TFormLists on the module it
 * receives.
 */
#include "lists/ui/lists_windows.h"

#include "app/ui/window_catalogue.h"
#include "lists/ui/form_lists.h"

namespace bv {

void RegisterListsWindows() {
  TWindowCatalogue::Instance().RegisterModuleWindow(
      "FormLists", [](TDataModule1& Module) -> QWidget* { return new TFormLists(Module); });
}

}  // namespace bv
