#pragma once
// The banks: the list "Banks" (name and the currency's name) and the edit window "Bank", whose
// currency is picked from the currency names (Delete empties it) or from the currency list its
// button opens. A bank that a payment names cannot be deleted, and a bank whose currency was
// deleted meanwhile cannot be saved.

#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"

class QToolButton;

namespace bv {

class TDBComboBox;
class TfrmCurrencies;

class TfrmBank : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmBank(TDataModule1& Core, QWidget* Parent = nullptr);

  TDBComboBox* DBLookupComboBoxCurrency() const { return FCurrency; }
  QToolButton* btnCurrencies() const { return FCurrencies; }
  // The currency list, found or made, shown on the bank's currency (its first row without one).
  TfrmCurrencies* OpenCurrencies();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  // The currency names of the lookup module, read again.
  void FillCurrencies();
  TDBComboBox* FCurrency;
  QToolButton* FCurrencies;
};

class TfrmBanks : public TFormBillingList {
  Q_OBJECT
 public:
  explicit TfrmBanks(TDataModule1& Core, QWidget* Parent = nullptr);
  void FormShow() override;

 protected:
  TFormBillingEdit* CreateEditForm() override;
  // "CurrencyName": the currency's name, looked up in the lookup module's currencies.
  void AddFields(cairn::TCairnTable& Table) override;
};

}  // namespace bv
