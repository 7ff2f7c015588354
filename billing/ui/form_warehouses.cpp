#include "billing/ui/form_warehouses.h"

namespace bv {

TfrmWarehouse::TfrmWarehouse(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, LocationMember(), Parent) {
  setObjectName("frmWarehouse");
  AddEdit("&Name:", "WarehouseName");
}

TfrmWarehouses::TfrmWarehouses(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, LocationMember(), Parent) {
  setObjectName("frmWarehouses");
  // The width is in characters of the window's font, which follows the screen's scale.
  SetColumns({{"WarehouseName", "Name", 28}});
}

TFormBillingEdit* TfrmWarehouses::CreateEditForm() {
  return new TfrmWarehouse(Core(), parentWidget());
}

}  // namespace bv
