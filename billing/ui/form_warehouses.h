#pragma once
// The locations (the table Warehse): the list "Locations" and the edit window "Location". A
// location that inventory history, receipts or adjustments name cannot be deleted; deleting one
// deletes its inventory balances.

#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"

namespace bv {

class TfrmWarehouse : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmWarehouse(TDataModule1& Core, QWidget* Parent = nullptr);
};

class TfrmWarehouses : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmWarehouses(TDataModule1& Core, QWidget* Parent = nullptr);

 protected:
  TFormBillingEdit* CreateEditForm() override;
};

}  // namespace bv
