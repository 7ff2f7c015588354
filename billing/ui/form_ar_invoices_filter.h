#pragma once
// The invoice list's dialogs (billing_search_dialog.h), each made once and kept.
//
// "AR Invoices Filter": a customer and a currency (by name), a description, and "Posted?" and
// "Printed?" Yes / No / All. OK applies the filter to the list (or removes it when nothing is
// chosen); Cancel puts back the choices the dialog was shown with (the description aside);
// Reset empties everything and checks both "All". Delete in a box empties it.
//
// "Find Invoice": a customer number, a customer (by name) and an invoice number. Typing a
// number picks the customer of exactly that number (or none); choosing a customer writes its
// number; Delete in the customer box empties both. OK looks for the invoice of the customer,
// the invoice alone or the customer's first invoice, and closes on the row found; a search
// that finds nothing warns and stays open. Closing empties the three fields.

#include "billing/invoice_list_rules.h"
#include "billing/ui/billing_search_dialog.h"

namespace bv {

class TfrmARInvoices;

class TfrmARInvoicesFilter : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmARInvoicesFilter(TDataModule1& Core, TfrmARInvoices& List);

  int32_t CustomerID() const;
  void SetCustomerID(int32_t Value);
  int32_t CurrencyID() const;
  void SetCurrencyID(int32_t Value);
  TInvoiceFilter Filter() const;
  void SetFilter(const TInvoiceFilter& Filter);

  QComboBox* ComboCustomer() const { return FCustomer; }
  QComboBox* ComboCurrency() const { return FCurrency; }
  QLineEdit* EditDescription() const { return FDescription; }
  QRadioButton* RadioPosted(TYesNoAll Choice) const;
  QRadioButton* RadioPrinted(TYesNoAll Choice) const;

 protected:
  void RememberShown() override { FShown = Filter(); }
  void RestoreShown() override;
  bool Apply() override;
  void ResetOwn() override;

 private:
  TfrmARInvoices& FList;
  QComboBox* FCustomer;
  QComboBox* FCurrency;
  QLineEdit* FDescription;
  QButtonGroup* FPosted;
  QButtonGroup* FPrinted;
  TInvoiceFilter FShown;
};

class TfrmARInvoicesFind : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmARInvoicesFind(TDataModule1& Core, TfrmARInvoices& List);

  QLineEdit* EditCustomerNo() const { return FNumber; }
  QComboBox* ComboCustomer() const { return FCustomer; }
  QLineEdit* EditInvoiceNo() const { return FInvoiceNo; }

 protected:
  bool Apply() override;
  void hideEvent(QHideEvent* Event) override;

 private:
  TfrmARInvoices& FList;
  QLineEdit* FNumber;
  QComboBox* FCustomer;
  QLineEdit* FInvoiceNo;
};

}  // namespace bv
