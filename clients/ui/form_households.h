#pragma once
// The household windows: "Households Maintenance" (the households with their members, new,
// add the current client, edit members, delete), "Household Members" (one household's members:
// add, remove, locate, role and head) and the "Household Wizard" that puts the current client
// into a new or an existing household.

#include <QDialog>
#include <functional>
#include <memory>

#include "clients/household_rules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataSetGridModel;
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;

class TFormHouseholdMembers : public QDialog {
  Q_OBJECT
 public:
  TFormHouseholdMembers(THouseholdRules& Rules, int32_t nHousehold_ID, int32_t nCurrentPerson_ID,
                        QWidget* Parent = nullptr);
  ~TFormHouseholdMembers() override;
  THouseholdMembersRules& Members() { return FMembers; }
  void AddMemberClick();
  void RemoveSelectedClick();
  void LocateSelectedClick();
  // The lookup's persons: the clients without a household.
  int LookupCount() const;
  void ChoosePerson(int32_t PersonID);
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void SetEnabledStates();
  void FillLookup();
  THouseholdRules& FRules;
  THouseholdMembersRules FMembers;
  int32_t FCurrentPerson;
  std::unique_ptr<cairn::TDataSource> FSource;
  TDataSetGridModel* FModel;
  QTableView* FGrid;
  TDBComboBox* FLookup;
  TDBEdit* FRole;
  TDBCheckBox* FHead;
  QPushButton* FAdd;
  QPushButton* FRemove;
  bool FClosed = false;
};

class TFormHouseholds : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHouseholds(THouseholdRules& Rules, QWidget* Parent = nullptr);
  ~TFormHouseholds() override;
  cairn::TCairnQuery& QueryHouseholds() const { return *FHouseholds; }
  // The selected household's number (0 for none).
  int32_t SelectedHousehold() const;
  bool SelectHousehold(int32_t HouseholdID);
  void NewHouseholdClick();
  void AddPersonClick();
  void EditMembersClick();
  void DeleteHouseholdClick();
  // Runs the members dialog modally, unless a test answers it (called with it shown).
  std::function<void(QDialog& Dialog)> OnDialogShown;
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Reopen(int32_t Select);
  void ShowMembers();
  void SetEnabledStates();
  void RunMembers(int32_t PersonID);
  THouseholdRules& FRules;
  std::unique_ptr<cairn::TCairnQuery> FHouseholds;
  std::unique_ptr<cairn::TCairnQuery> FMembers;
  std::unique_ptr<cairn::TDataSource> FSource;
  TDataSetGridModel* FModel;
  TDataSetGridModel* FMembersModel;
  QTableView* FGrid;
  QTableView* FMembersGrid;
  QLineEdit* FSearch;
  TDBEdit* FName;
  QPushButton* FAddPerson;
  QPushButton* FEditMembers;
  QPushButton* FNew;
  QPushButton* FDelete;
  bool FReadOnly = false;
};

class TFormHouseholdWizard : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHouseholdWizard(THouseholdRules& Rules, QWidget* Parent = nullptr);
  ~TFormHouseholdWizard() override;
  std::string cWhichButton = "None";
  std::string cTask = "NewHousehold";
  int PageIndex() const;
  void Start();
  void Next();
  void Prior();
  void Exit();
  void Finish();
  // Page 3's choices.
  void SetNewName(const std::string& Name);
  std::string NewName() const;
  bool SelectExisting(int32_t HouseholdID);
  void SetRole(const std::string& Role, bool Head);
  void ChooseExisting(bool Existing);

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void ShowPage(int Index);
  THouseholdRules& FRules;
  std::unique_ptr<cairn::TCairnQuery> FHouseholds;
  TDataSetGridModel* FModel;
  QStackedWidget* FPages;
  QRadioButton* FNewChoice;
  QRadioButton* FExistingChoice;
  QWidget* FNewPanel;
  QWidget* FExistingPanel;
  QLineEdit* FName;
  QLineEdit* FSearch;
  QTableView* FGrid;
  QLineEdit* FRole;
  QCheckBox* FHead;
  QPushButton *FStart, *FPrior, *FNext, *FFinish, *FExit;
};

}  // namespace bv
