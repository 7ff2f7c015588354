#pragma once
// "Funding Sources Maintenance": each source's code, name, address and contact, who is billed,
// and how it reimburses: a rate per period of time, or rate rows per meal or item (the source's
// own Pricing rows, kept in the grid of the per-item group). The e-mail edit's button hands a
// message to the source's address to the mail program.

#include <functional>
#include <memory>

#include "app/mail_message.h"
#include "refdata/ui/form_edit_base.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace bv {

class TFundingSourceRules;

class TFormEditFundingSources : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditFundingSources(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditFundingSources() override;

  cairn::TCairnQuery& QueryReimbursementRates() const { return *FRates; }
  QGroupBox* GroupMethod() const { return FGroupMethod; }
  QGroupBox* GroupTimePeriod() const { return FGroupTime; }
  QGroupBox* GroupPerItem() const { return FGroupItem; }
  QLabel* CityLabel() const { return FCityLabel; }
  TDBComboBox* UnitChoice() const { return FUnit; }

  void ActionAddReimbursementItemExecute();
  void ActionDeleteReimbursementItemExecute();
  void RzDBButtonEditEmailButtonClick();
  // Where the mail goes; the mail program unless a test stands in.
  std::function<void(const TMailMessage& Message)> MailProgram;

 protected:
  void FormShow() override;
  bool FormClose() override;
  void DataSource1DataChange(cairn::TField* Field) override;
  void Table1EditError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                       cairn::TDataAction& Action) override;

 private:
  TFundingSourceRules& Funding() const;
  // The groups shown for a billed party and a method.
  void ApplyVisibility(const QString& BilledParty, const QString& Method);
  void QueryReimbursementRatesEditError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                                        cairn::TDataAction& Action);
  void RefreshRates();
  std::unique_ptr<cairn::TCairnQuery> FMasterFundCdLookup;
  std::unique_ptr<cairn::TCairnQuery> FRates;
  std::unique_ptr<cairn::TDataSource> FRatesSource;
  TDBComboBox* FBilledParty;
  TDBComboBox* FMethod;
  TDBComboBox* FUnit;
  TDBEdit* FEmail;
  TDBEdit* FState;
  TDBEdit* FZip;
  TDBEdit* FPhone;
  TDBEdit* FFax;
  QGroupBox* FGroupMethod;
  QGroupBox* FGroupTime;
  QGroupBox* FGroupItem;
  QLabel* FCityLabel;
  QTableWidget* FRatesGrid;
  bool FUpperState = false;
};

}  // namespace bv
