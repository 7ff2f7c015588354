#pragma once
// The currencies: the list "Currencies" (name and exchange rate) and the edit window
// "Currency". A currency a bank, vendor or customer uses cannot be deleted.

#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"

namespace bv {

class TfrmCurrency : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmCurrency(TDataModule1& Core, QWidget* Parent = nullptr);
};

class TfrmCurrencies : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmCurrencies(TDataModule1& Core, QWidget* Parent = nullptr);

 protected:
  TFormBillingEdit* CreateEditForm() override;
};

}  // namespace bv
