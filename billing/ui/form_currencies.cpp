/*
 * Builds the currency edit window and the currency list on the same member description; the list
 * supplies the edit window through CreateEditForm.
 */
#include "billing/ui/form_currencies.h"

#include "billing/dm_look_ups.h"

namespace bv {

TfrmCurrency::TfrmCurrency(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, CurrencyMember(), Parent) {
  setObjectName("frmCurrency");
  // The window is built with or without a lookup module; only the opening of tblGLAccnt depends on
  // it.
  if (TdmLookUps* LookUps = TdmLookUps::Current()) TdmLookUps::OpenLookUp(*LookUps->tblGLAccnt);
  AddEdit("&Name:", "CurrencyName");
  AddEdit("&Exchange Rate:", "ExchangeRate", "Factor by which to multiply foreign amount");
}

TfrmCurrencies::TfrmCurrencies(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, CurrencyMember(), Parent) {
  setObjectName("frmCurrencies");
  SetColumns({{"CurrencyName", "Name", 24}, {"ExchangeRate", "Exchange Rate", 14}});
}

TFormBillingEdit* TfrmCurrencies::CreateEditForm() {
  return new TfrmCurrency(Core(), parentWidget());
}

}  // namespace bv
