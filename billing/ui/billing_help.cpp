/*
 * Opens the help page named in the settings, or tells the user that there is none; a failure to
 * open it is shown, not raised.
 */
#include "billing/ui/billing_help.h"

#include "app/data_module1.h"
#include "app/helpers.h"

namespace bv {

void ShowBillingHelp(TDataModule1& Module, int32_t Context) {
  std::string Address = Module.Settings().Setting(BillingHelpAddressSetting);
  if (Address.empty()) {
    Module.Prompt().Show(pkInformation, NoBillingHelpText);
    return;
  }
  // An address that already has a query gets one more parameter: "page?a=1" becomes
  // "page?a=1&context=430".
  if (Context > 0)
    Address += (Address.find('?') == std::string::npos ? "?context=" : "&context=") +
               std::to_string(Context);
  try {
    OpenDocument(Address);
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
