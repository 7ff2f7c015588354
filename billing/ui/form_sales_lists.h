#pragma once
// The salesmen ("Salesmen" / "Salesman"), customer types ("Customer Types" / "Customer Type")
// and taxes ("Taxes" / "Tax"): billing lists of the list and edit form convention, opened from
// the buttons of the customer window and, for the taxes, from the billing main window.

#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"

class QToolButton;

namespace bv {

class TfrmSalesman : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmSalesman(TDataModule1& Core, QWidget* Parent = nullptr);
  QToolButton* btnMail() const { return FMail; }

 protected:
  void UpdateCaption() override;

 private:
  QToolButton* FMail = nullptr;
};

class TfrmSalesmen : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmSalesmen(TDataModule1& Core, QWidget* Parent = nullptr);

 protected:
  TFormBillingEdit* CreateEditForm() override;
  // "FullName": the first and last name.
  void AddFields(cairn::TCairnTable& Table) override;
};

class TfrmCusType : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmCusType(TDataModule1& Core, QWidget* Parent = nullptr);
};

class TfrmCusTypes : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmCusTypes(TDataModule1& Core, QWidget* Parent = nullptr);

 protected:
  TFormBillingEdit* CreateEditForm() override;
};

class TfrmTax : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmTax(TDataModule1& Core, QWidget* Parent = nullptr);
};

class TfrmTaxes : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmTaxes(TDataModule1& Core, QWidget* Parent = nullptr);

 protected:
  TFormBillingEdit* CreateEditForm() override;
};

}  // namespace bv
