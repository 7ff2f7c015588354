#pragma once
// "Customer": one billing customer (a client or a funder) on five pages. "Address": name,
// address, phone (with its dial button), fax, contact, e-mail (mail button), web page (browser
// button), the read-only client ID and "Suspended"; "Deliver-to" (hidden for a funder); "Terms,
// etc." with the discount, net days, credit limit, currency (Delete empties it, the button opens
// the currency list), message, statement and mail preferences; "Sales" with the two taxes,
// exemption and tax numbers, internal contact and customer type; "Notes".
//
// A new customer is numbered from the counter table and given its first settings
// (customer_rules.h); saving runs the customer's checks in order, the refused field taking the
// focus, and a duplicate internal key answers "Customer no. already exists" at the client ID.

#include "billing/customer_rules.h"
#include "billing/ui/form_billing_edit.h"

class QAction;
class QGroupBox;
class QToolButton;

namespace bv {

class TDBComboBox;
class TDBEdit;
class TDBRichEdit;

class TfrmCustomer : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmCustomer(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmCustomer() override;

  TCustomerRules& CustomerRules() const { return *FCustomerRules; }
  QGroupBox* GroupBoxDeliverTo() const { return FDeliverTo; }
  TDBComboBox* ComboMailPreference() const { return FMailPreference; }
  TDBComboBox* ComboCurrency() const { return FCurrency; }
  QToolButton* btnDial() const { return FDial; }
  QToolButton* btnMail() const { return FMail; }
  QToolButton* btnBrowse() const { return FBrowse; }
  QToolButton* btnCurrencies() const { return FCurrencies; }
  TDBEdit* Edit(const std::string& Field) const;

 protected:
  void UpdateCaption() override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QWidget* NewPage(const char* Name, const QString& Caption);
  TDBEdit* NewEdit(QWidget* Parent, const std::string& Field, const QString& Hint = {});
  TDBComboBox* NewLookup(QWidget* Parent, const char* Name, const std::string& Field);
  QToolButton* NewButton(QWidget* Parent, const char* Name, const QString& Hint);
  void FillLookups();
  void UpdateButtons();
  std::unique_ptr<TCustomerRules> FCustomerRules;
  QGroupBox* FDeliverTo = nullptr;
  TDBComboBox* FMailPreference = nullptr;
  TDBComboBox* FCurrency = nullptr;
  TDBComboBox* FTax1 = nullptr;
  TDBComboBox* FTax2 = nullptr;
  TDBComboBox* FSalesman = nullptr;
  TDBComboBox* FCustomerType = nullptr;
  QToolButton* FDial = nullptr;
  QToolButton* FMail = nullptr;
  QToolButton* FBrowse = nullptr;
  QToolButton* FCurrencies = nullptr;
  TDBRichEdit* FNotes = nullptr;
};

}  // namespace bv
