#pragma once
// "Clients and Funders": the billing customers with their balances, by name or by customer
// number. Edit opens the customer's window (a new customer on an empty list: the only way the
// list makes one); customers are never deleted here, so New and Delete are off.

#include "billing/ui/form_billing_list.h"

namespace bv {

class TfrmCustomers : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmCustomers(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmCustomers() override;

  // View > Sort by: "CustomerNo" or "CustomerName1", then the first row.
  void SortBy(const std::string& IndexName);
  void FormShow() override;

 protected:
  TFormBillingEdit* CreateEditForm() override;
  // "Balance": the customer's balance, looked up in CBalance.
  void AddFields(cairn::TCairnTable& Table) override;

 private:
  std::unique_ptr<cairn::TCairnTable> tblCBalance;
  QAction* FSortByNumber = nullptr;
  QAction* FSortByName = nullptr;
};

}  // namespace bv
