#pragma once
// The billing items and item types.
//
// "Items": the items by number or description with their unit prices. Items come from the
// synchronisation with the core meal items, so New, Delete and Copy are offered only on the
// grid's pop-up menu (with Totals and History, off); an item an invoice line uses cannot be
// deleted. Records offers the billing main window's item synchronisation; "&Close" ends the
// buttons. "Item": number,
// description, unit price, type and suspended flag shown as the synchronisation keeps them; the
// tax codes (capitals, at most three) and the notes are staff's own.
//
// "Item Types" and "Item Type": the types' names; the six system-defined types cannot be
// deleted, another only while no item has it.

#include "billing/customer_list_rules.h"
#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_filtered_list.h"

namespace bv {

class TDBComboBox;
class TfrmItemsFilter;
class TfrmItemsFind;

class TfrmItem : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmItem(TDataModule1& Core, QWidget* Parent = nullptr);
  // A new item with the copied item's settings, captioned "New (copied) Item".
  void StartCopy(const cairn::TDataSet& From);

 protected:
  void UpdateCaption() override;

 private:
  TDBComboBox* FType = nullptr;
  bool FCopy = false;
};

class TfrmItems : public TFilteredBillingList {
  Q_OBJECT
 public:
  explicit TfrmItems(TDataModule1& Core, QWidget* Parent = nullptr);
  // View > Sort by: "ItemNo" or "ItemDescription1", then the first row.
  void SortBy(const std::string& IndexName);
  // Pop-up "Copy": a new item with the current item's settings (nothing on an empty list).
  void Copy();
  void FormShow() override;
  // The filter of the dialog's choices, the filter mark and the title ("Items (Filtered)").
  void ApplyFilter(const TItemFilter& Filter);
  TfrmItemsFilter& FilterDialog();
  TfrmItemsFind& FindDialog();
  void ShowFilter() override;
  void ShowFind() override;

 protected:
  TFormBillingEdit* CreateEditForm() override;
  // The unit price as money.
  void AddFields(cairn::TCairnTable& Table) override;
  void ResetFilterDialog() override;

 private:
  QAction* FSortByNumber = nullptr;
  QAction* FSortByDescription = nullptr;
  TfrmItemsFilter* FFilter = nullptr;
  TfrmItemsFind* FFind = nullptr;
};

class TfrmItemType : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmItemType(TDataModule1& Core, QWidget* Parent = nullptr);
};

class TfrmItemTypes : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmItemTypes(TDataModule1& Core, QWidget* Parent = nullptr);

 protected:
  TFormBillingEdit* CreateEditForm() override;
};

}  // namespace bv
