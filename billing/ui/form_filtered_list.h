#pragma once
// A billing list with a filter dialog and a find dialog (customers, items): "Fil&ter" and
// "F&ind" beside Edit, View "&Filter..." ticked while a filter is applied, Records "&Find..."
// (Ctrl+F), and the title's " (Filtered)". The member shows its own dialogs.

#include "billing/ui/form_billing_list.h"

namespace bv {

class TFilteredBillingList : public TFormBillingList {
  Q_OBJECT
 public:
  TFilteredBillingList(TDataModule1& Core, const TBillingListMember& Member, QWidget* Parent);

  virtual void ShowFilter() = 0;
  virtual void ShowFind() = 0;
  // The filter text ("" none) on the table, the mark, then the show handler (first row, title).
  void ApplyFilterText(const std::string& Text);
  bool FilterApplied() const;
  void ClearFilter() override;
  void FormShow() override;

 protected:
  // What ClearFilter resets beside the list: the member's dialog.
  virtual void ResetFilterDialog() {}

 private:
  QAction* FFilterMark = nullptr;
};

}  // namespace bv
