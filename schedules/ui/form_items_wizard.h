#pragma once
// The items wizard's window: six pages without tabs, moved through by Start, Prior and Next;
// Finish writes the client's items and Exit leaves them. The activation wizard's descendant
// writes nothing itself and keeps its lists between showings.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "schedules/items_wizard_rules.h"

class QTableWidget;

namespace Ui {
class TFormItemsWizard;
}

namespace bv {

class TDataModule1;

class TFormItemsWizard : public QDialog {
  Q_OBJECT
 public:
  TFormItemsWizard(TDataModule1& Module, TItemsWizardRules& Rules, QWidget* Parent = nullptr);
  ~TFormItemsWizard() override;

  TItemsWizardRules& Rules() { return FRules; }
  // The row editor: shown modally with the row's item and quantity, true on OK. Tests answer
  // it themselves.
  std::function<bool(int32_t& ItemID, int32_t& Quantity)> EditItemDialog;
  // Brings the page, its buttons and its lists in line with the rules.
  void ShowPage();

 protected:
  void showEvent(QShowEvent* Event) override;
  virtual void FinishClicked();
  virtual void ExitClicked();

 private slots:
  void on_BitBtnStart_clicked();
  void on_BitBtnPrior_clicked();
  void on_BitBtnNext_clicked();
  void on_BitBtnFinish_clicked();
  void on_BitBtnExit_clicked();
  void on_ComboBoxDaySpecificYesNo_currentIndexChanged(int Index);

 private:
  void ReadChoices();
  void RebuildMethods();
  void FillGrid(QTableWidget& Grid, const TWizardList& List, int Current);
  TWizardList& CurrentList();
  QTableWidget& CurrentGrid();
  void AddOrEdit(bool Add);
  void DeleteItem();
  void Move(bool Up);
  TDataModule1& FModule;
  TItemsWizardRules& FRules;
  std::vector<std::pair<int32_t, std::string>> FItems;
  bool FShowing = false;

 protected:
  std::unique_ptr<Ui::TFormItemsWizard> ui;
};

// The activation wizard's wizard: Finish is reported and accepted once a starting option was
// chosen; nothing is written here.
class TFormItemsWizardForActivationWizard : public TFormItemsWizard {
  Q_OBJECT
 public:
  using TFormItemsWizard::TFormItemsWizard;

 protected:
  void showEvent(QShowEvent* Event) override;
  void FinishClicked() override;
  void ExitClicked() override;
};

}  // namespace bv
