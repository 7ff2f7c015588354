#pragma once
// The current client's list memberships: the lists the client is not on beside the lists the
// client is on, with ">" and "<" (Ctrl+A, Ctrl+R, or a double-click) moving the client between
// them and one click ticking a membership's Invited, Confirmed or Visible mark. The rights letter
// decides whether the lists can be changed, only read, or are hidden.

#include <QDialog>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace bv {

class TDataModule1;
class TListMembershipRules;

class TFormListMembership : public QDialog {
  Q_OBJECT
 public:
  explicit TFormListMembership(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormListMembership() override;

  TListMembershipRules& Rules() const { return *FRules; }
  QTableWidget* GridAvailableLists() const { return FAvailable; }
  QTableWidget* GridListsBelongedTo() const { return FMembers; }
  QAction* ActionAddToList() const { return FAdd; }
  QAction* ActionRemoveFromList() const { return FRemove; }
  QLabel* PanelNoLists() const { return FNoLists; }
  QWidget* PanelButtons() const { return FButtons; }

  void ActionAddToListExecute();
  void ActionRemoveFromListExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void ApplyRights();
  void Reload();
  void MarkClicked(QTableWidgetItem* Item);
  TDataModule1& FModule;
  std::unique_ptr<TListMembershipRules> FRules;
  QTableWidget* FAvailable;
  QTableWidget* FMembers;
  QLabel* FNoLists;
  QWidget* FButtons;
  QAction* FAdd;
  QAction* FRemove;
  QPushButton* FAddButton;
  QPushButton* FRemoveButton;
  bool FReadOnly = false;
  bool FHidden = false;
  bool FFilling = false;
};

}  // namespace bv
