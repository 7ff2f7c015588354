#pragma once
// The payment list's dialogs (billing_search_dialog.h), each made once and shown modally.
//
// "AR Payments Filter": a day (none at first), a customer, a hidden currency, and "Posted"
// Yes / No / All. OK applies the filter to the list (or removes it when nothing is chosen), a
// day that is no date refused first; Cancel puts back the choices the dialog was shown with,
// the day included; Reset empties them without applying anything. Delete in a box empties it.
//
// "Find Payment": a customer number with its name, and a cheque number. Each key in the number
// box picks the customer of exactly that number; leaving it with a number nobody has refuses
// with "Customer no. '<number>' not found". OK moves the list to the payment found, or refuses
// ("Cheque '<no>' not found for '<name>'", "Cheque '<no>' not found", "No cheques found for
// '<name>'") and stays open with the searched box selected.

#include "billing/payment_list_rules.h"
#include "billing/ui/billing_search_dialog.h"

class QCheckBox;

namespace bv {

class TDBDateEdit;
class TfrmARPayments;

class TfrmARPaymentsFilter : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmARPaymentsFilter(TDataModule1& Core, TfrmARPayments& List);

  int32_t CustomerID() const;
  void SetCustomerID(int32_t Value);
  int32_t CurrencyID() const;
  void SetCurrencyID(int32_t Value);
  TSuspendedChoice Posted() const;
  void SetPosted(TSuspendedChoice Value);
  // 0: no day.
  cairn::TDateTime Date() const;
  void SetDate(cairn::TDateTime Value);
  TPaymentFilter Filter() const;

  QComboBox* ComboCustomer() const { return FCustomer; }
  QComboBox* ComboCurrency() const { return FCurrency; }
  QCheckBox* CheckDate() const { return FUseDate; }
  TDBDateEdit* EditDate() const { return FDate; }
  QRadioButton* RadioPosted(TSuspendedChoice Choice) const;

 protected:
  void RememberShown() override { FShown = Filter(); }
  void RestoreShown() override;
  bool Apply() override;
  void ResetOwn() override { SetDate(0); }

 private:
  TfrmARPayments& FList;
  QCheckBox* FUseDate;
  TDBDateEdit* FDate;
  QComboBox* FCustomer;
  QComboBox* FCurrency;
  QButtonGroup* FPosted;
  TPaymentFilter FShown;
};

class TfrmARPaymentsFind : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmARPaymentsFind(TDataModule1& Core, TfrmARPayments& List);

  QLineEdit* EditCustomerNo() const { return FNumber; }
  QComboBox* ComboName() const { return FName; }
  QLineEdit* EditChequeNo() const { return FCheque; }
  // Leaving the number box: false (after the error) when no customer has the number.
  using TBillingSearchDialog::CheckNumber;

 protected:
  bool Apply() override;
  void hideEvent(QHideEvent* Event) override;

 private:
  TfrmARPayments& FList;
  QLineEdit* FNumber;
  QComboBox* FName;
  QLineEdit* FCheque;
};

}  // namespace bv
