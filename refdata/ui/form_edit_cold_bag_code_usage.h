#pragma once
// "Cold Bag Code Usage": the cold-bag code each combination of diets gets, with the bag codes'
// own editor behind "...", and "Check Diet Combos", which lists the combinations clients have
// that no row covers yet ("Cold Bag Diet Combinations") and makes a row for each one checked.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "refdata/ui/form_edit_base.h"

class QListWidget;
class QMenu;

namespace bv {

class TQzDbCheckListBox;

class TFormDietCombinations : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDietCombinations(QWidget* Parent = nullptr);
  QListWidget* RzCheckListDietCombinations() const { return FList; }
  QPushButton* ButtonCreateChecked() const { return FCreate; }
  QMenu* PopupMenu() const { return FMenu; }
  void SetItems(const std::vector<std::string>& Items);
  std::vector<std::string> CheckedItems() const;
  int iItemsChecked = 0;
  // The three commands of the pop-up menu.
  void CheckAll();
  void UncheckAll();
  void ReverseChecks();

 private:
  void Recount();
  void SetAll(const std::function<Qt::CheckState(Qt::CheckState)>& State);
  QListWidget* FList;
  QPushButton* FCreate;
  QMenu* FMenu;
};

class TFormEditColdBagCodeUsage : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditColdBagCodeUsage(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditColdBagCodeUsage() override;
  TQzDbCheckListBox* Diets() const { return FDiets; }
  TDBComboBox* BagCode() const { return FBagCode; }
  void ActionEditBagCodesExecute();
  void ActionCheckAllDietCombinationsExecute();
  // The two dialogs run modally unless a test stands in (the answer: the dialog's result).
  std::function<void(QDialog& Editor)> RunBagCodes;
  std::function<int(TFormDietCombinations& Dialog)> RunCombinations;

 protected:
  void FormShow() override;
  bool FormClose() override;

 private:
  void FillBagCodes();
  std::unique_ptr<cairn::TCairnQuery> FBagCodes;
  std::unique_ptr<cairn::TCairnQuery> FDistinctCombinations;
  TDBComboBox* FBagCode;
  TQzDbCheckListBox* FDiets;
};

}  // namespace bv
