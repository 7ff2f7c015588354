#pragma once
// "Clients and Funders": the billing customers with their balances, by name or by customer
// number. Edit opens the customer's window (a new customer on an empty list: the only way the
// list makes one); customers are never deleted here, so New and Delete are off. "Fil&ter" and
// "F&ind" open the filter and find dialogs (form_customers_filter.h); the title says
// "(Filtered)" while a filter is applied. Records offers the billing main window's client
// synchronisation (the list shows its result); below the grid, a navigator and "&Close".

#include "billing/customer_list_rules.h"
#include "billing/ui/form_filtered_list.h"

namespace bv {

class TfrmCustomersFilter;
class TfrmCustomersFind;

class TfrmCustomers : public TFilteredBillingList {
  Q_OBJECT
 public:
  explicit TfrmCustomers(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmCustomers() override;

  // View > Sort by: "CustomerNo" or "CustomerName1", then the first row.
  void SortBy(const std::string& IndexName);
  void FormShow() override;
  // The filter of the dialog's choices (none when nothing is chosen), the "&Filter..." mark
  // and the title; then the first row.
  void ApplyFilter(const TCustomerFilter& Filter);
  // The dialogs, made on first use; shown modally.
  TfrmCustomersFilter& FilterDialog();
  TfrmCustomersFind& FindDialog();
  void ShowFilter() override;
  void ShowFind() override;
  // View > "&Payments": the payment list restricted to the current customer.
  void ShowPayments();
  // "CustomersList.rtm" of the data directory over the list's rows ("DBPipelineCustomer").
  void Print() override;
  std::string ReportTemplatePath() const;

 protected:
  TFormBillingEdit* CreateEditForm() override;
  // "Balance": the customer's balance, looked up in CBalance.
  void AddFields(cairn::TCairnTable& Table) override;
  void ResetFilterDialog() override;

 private:
  std::unique_ptr<cairn::TCairnTable> tblCBalance;
  QAction* FSortByNumber = nullptr;
  QAction* FSortByName = nullptr;
  TfrmCustomersFilter* FFilter = nullptr;
  TfrmCustomersFind* FFind = nullptr;
};

}  // namespace bv
