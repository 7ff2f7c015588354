#pragma once
// The client's funding tab: the funding uses with their add and delete commands, which rate
// panel the reimbursement method shows, the client's own item rates, and the pledges page. Its
// commands are the funding rules'; the main window places it on its "Funding" tab. The card
// number edit of the biographic tab colours itself by the card check.

#include <QLineEdit>
#include <QWidget>

#include "clients/funding_rules.h"
#include "engine/access/dataset/data_link.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

class TCardNumberEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TCardNumberEdit(QWidget* Parent = nullptr);
  // Sets the colour for the text now shown.
  void ValidateText();
  // Shows the stored number: in clear, and editable, only while a user who may change it edits
  // the row; otherwise masked to its last four digits and read-only.
  void ShowNumber(std::string_view Clear, std::string_view Rights, bool Editing);
  TCardColour Colour() const { return FColour; }

  // Bound to the clear form of the number: shown by ShowNumber for the signed-in user's rights
  // letter as the row is shown and its editing begins or ends; what is typed is written back when
  // the record is updated.
  void SetDataSource(cairn::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
  void SetRights(std::string Rights);

 protected:
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  void DataChange();
  void ShowColour(TCardColour Colour);
  TCardColour FColour = ccNormal;
  cairn::TFieldDataLink FDataLink;
  std::string FRights;
  bool FShowing = false;
};

class TFrameFunding : public QWidget {
  Q_OBJECT
 public:
  explicit TFrameFunding(TDataModule1& Module, QWidget* Parent = nullptr);

  // Lists the current client's funding uses, item rates and pledges again.
  void Refresh();
  // A user who may only read: the commands and editors are disabled for good.
  void SetReadOnly(bool Value);
  bool ReadOnly() const { return FReadOnly; }

  void ButtonAddFundUseClick();
  void ButtonDeleteFundUseClick();
  void ButtonAddItemRateClick();
  void ButtonDeleteItemRateClick();
  void ButtonAddPledgeItemClick();
  void ButtonDeletePledgeItemClick();
  void ReimbursementMethodChange();
  void PledgeMethodChange();

 private:
  // Runs a command; an error reaches the user as its message.
  template <class F>
  void Command(F Action);
  void FundUseSelected();
  void ShowRatePanels();
  // The list of rates with the selected rate's amount and navigator below it.
  QVBoxLayout* RateColumn(QWidget* Parent, QTableWidget& List, const char* Spin, const char* Source,
                          double Minimum, const char* Navigator, cairn::TDataSet& Rates);
  void RateSelected(QTableWidget& List, cairn::TCairnQuery& Rates);
  void StartAmountAtZero(cairn::TDataSet& Rates);
  // Leaving the edited row for the one with the key Record posts it; false when refused.
  bool LeaveRow(cairn::TDataSet& DataSet, int32_t Record, const char* KeyField);

  TDataModule1& FModule;
  TFundingRules FRules;
  bool FFilling = false;
  bool FReadOnly = false;
  QTableWidget* FFundUses;
  QTableWidget* FItemRates;
  QTableWidget* FResultingRates;
  QTableWidget* FPledges;
  QComboBox* FMethod;
  QComboBox* FPledgeMethod;
  QGroupBox* FTimeRates;
  QTabWidget* FItemRatePages;
  QGroupBox* FPledgedAmount;
  QGroupBox* FPledgeItems;
  QDoubleSpinBox* FClientRate;
  QLabel* FFunderRate;
  QDoubleSpinBox* FPledgeAmount;
  QComboBox* FPledgePeriod;
  QLabel* FPledgeUpdated;
};

}  // namespace bv
