#pragma once
// The customer list's dialogs (billing_search_dialog.h), each made once and shown modally.
//
// "Customers Filter": currency, customer type (by its code) and a hidden salesman, and
// "Suspended" Yes / No / All. OK applies the filter to the list (or removes it when nothing is
// chosen) and renews its title; Cancel puts back the choices the dialog was shown with; Reset
// empties the choices without applying them. Delete in a box empties it.
//
// "Find Customer": a customer number and a name. Each key in the number box picks the customer
// of exactly that number (or none); leaving it with a number nobody has warns
// "Client ID <number> not found". Choosing a name writes its number; Delete in the name box
// empties both. OK moves the list to the chosen customer, or refuses with "'<name>' not found"
// when the list does not show it (its filter) and stays open.

#include "billing/customer_list_rules.h"
#include "billing/ui/billing_search_dialog.h"

namespace bv {

class TfrmCustomers;

class TfrmCustomersFilter : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmCustomersFilter(TDataModule1& Core, TfrmCustomers& List);

  // The choices (0 or "" when nothing is chosen); setting one selects it.
  int32_t SalesmanID() const;
  void SetSalesmanID(int32_t Value);
  int32_t CurrencyID() const;
  void SetCurrencyID(int32_t Value);
  std::string CustomerTypeCD() const;
  void SetCustomerTypeCD(const std::string& Value);
  TSuspendedChoice Suspended() const;
  void SetSuspended(TSuspendedChoice Value);
  TCustomerFilter Filter() const;

  QComboBox* ComboCurrency() const { return FCurrency; }
  QComboBox* ComboType() const { return FType; }
  QComboBox* ComboSalesman() const { return FSalesman; }
  QRadioButton* RadioSuspended(TSuspendedChoice Choice) const;

 protected:
  void RememberShown() override { FShown = Filter(); }
  void RestoreShown() override;
  bool Apply() override;

 private:
  TfrmCustomers& FList;
  QComboBox* FCurrency;
  QComboBox* FType;
  QComboBox* FSalesman;
  QButtonGroup* FSuspended;
  TCustomerFilter FShown;
};

class TfrmCustomersFind : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmCustomersFind(TDataModule1& Core, TfrmCustomers& List);

  QLineEdit* EditNumber() const { return FNumber; }
  QComboBox* ComboName() const { return FName; }
  // Leaving the number box: false (after the warning) when no customer has the number.
  using TBillingSearchDialog::CheckNumber;

 protected:
  bool Apply() override;

 private:
  TfrmCustomers& FList;
  QLineEdit* FNumber;
  QComboBox* FName;
};

}  // namespace bv
