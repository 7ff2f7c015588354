#pragma once
// "Modify Checklist Data" (TFormModifyChecklistBase): a reorderable check list, moved by drag and
// drop or the up and down buttons, with "Delete Checked", "Apply Changes" (enabled once the list
// changed) and "&Close without Saving".
//
// "Modify Diet Codes Checklist" (TFormModifyChecklistDietCodes) fills it with the diets and runs
// the restructuring (refdata/diet_restructure.h) inside the transaction it opens when shown:
// deleting checked diets, then Apply renumbers and rewrites every stored mask and commits; No,
// Close without Saving and any failure roll everything back.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace bv {

class TDataModule1;
class TDietRestructure;

class TFormModifyChecklistBase : public QDialog {
  Q_OBJECT
 public:
  explicit TFormModifyChecklistBase(QWidget* Parent = nullptr);
  QListWidget* RzTabbedListBoxBefore() const { return FBefore; }
  QListWidget* RzCheckListAfter() const { return FAfter; }
  QPushButton* ButtonDeleteChecked() const { return FDelete; }
  QPushButton* ButtonMoveUp() const { return FUp; }
  QPushButton* ButtonMoveDown() const { return FDown; }
  QPushButton* ButtonClose() const { return FClose; }
  QPushButton* ButtonApply() const { return FApply; }
  void ButtonMoveUpClick();
  void ButtonMoveDownClick();
  // A drop of the selected item on the item at Target (the last one below the list).
  void MoveSelectedTo(int Target);
  virtual void ButtonDeleteCheckedClick() {}
  virtual void ButtonApplyClick() {}
  virtual void ButtonCloseClick() { accept(); }
  // The items' own texts in list order (the list shows them with the tabs widened).
  std::vector<std::string> ItemTexts() const;
  void AddItem(const std::string& Text);

 private:
  void Move(int From, int To);
  QListWidget* FBefore;
  QListWidget* FAfter;
  QPushButton* FDelete;
  QPushButton* FUp;
  QPushButton* FDown;
  QPushButton* FClose;
  QPushButton* FApply;
};

class TFormModifyChecklistDietCodes : public TFormModifyChecklistBase {
  Q_OBJECT
 public:
  explicit TFormModifyChecklistDietCodes(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormModifyChecklistDietCodes() override;
  TDietRestructure& Rules() const { return *FRules; }
  void FormShow();
  void ButtonDeleteCheckedClick() override;
  void ButtonApplyClick() override;
  void ButtonCloseClick() override;
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void CloseLater();
  TDataModule1& FModule;
  std::unique_ptr<TDietRestructure> FRules;
  bool FShown = false;
};

}  // namespace bv
