#pragma once
// "Reset Selected Balances": the bulk reset of receivables (billing/balance_reset.h). A choice
// of accounts, for "Selected Account Balance" a customer picked from a list of bill-to names,
// clients and numbers; Reset (enabled once the choice is complete) asks before it runs the reset
// in one transaction and says how it went. The choice is kept in the data directory's
// "Brondevalle.ini" (section "FormResetBalances") from one closing to the next showing.

#include <QWidget>

#include "billing/balance_reset.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace bv {

class TDataModule1;

class TFormResetBalances : public QWidget {
  Q_OBJECT
 public:
  explicit TFormResetBalances(TDataModule1& Core, QWidget* Parent = nullptr);

  QComboBox* RzComboBoxCandidates() const { return FCandidates; }
  QComboBox* wwDBLookupComboDlgSelectedCandidate() const { return FCustomer; }
  QLabel* LabelSelectedName() const { return FSelectedName; }
  QPushButton* ButtonReset() const { return FReset; }
  // The customer chosen in the lookup, 0 for none.
  int32_t SelectedCustomerID() const;
  void ChooseCustomer(int32_t CustomerID);

  void EnableResetButton();
  void ButtonResetClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void ChoiceChanged();
  void FillCustomers();
  std::string IniFileName() const;
  TDataModule1& FCore;
  QComboBox* FCandidates;
  QLabel* FSelectedLabel;
  QComboBox* FCustomer;
  QLabel* FSelectedName;
  QPushButton* FReset;
};

}  // namespace bv
