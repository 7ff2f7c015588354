#pragma once
// "Save Prepared Deliveries to a List": the list of the list module that the prepared day's
// clients go into, a new one (named and described here) or an existing one to be added to or
// replaced, with the list's default fulfilment options (shown, not edited) and the invited and
// confirmed marks the new members get. Only lists made by the user (Reason "LST") take part.
// The dialog writes the list's own row; the caller writes the members.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "engine/support/date_time.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabBar;

namespace bv {

class TDataModule1;

inline constexpr std::string_view SaveListBeforeNavigatingText =
    "Save your changes to the list before navigating?";
inline constexpr std::string_view SaveListBeforeClosingText =
    "Save your changes to the List before closing?";
inline constexpr std::string_view ListNotFoundText = "Error locating the list by Record ID!";
inline constexpr std::string_view DuplicateListText =
    "Not able to save this record- it creates a duplicated Code.";
inline constexpr std::string_view UnableToSaveListText = "Unable to save this record. ";

class TFormSaveDeliveriesAs : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSaveDeliveriesAs(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormSaveDeliveriesAs() override;

  // The results for the caller.
  std::string cSelectedListName;
  std::string cNewOrExistingList;
  std::string cAddOrReplace;

  // The lists made by the user.
  int ListCount() const { return int(FLists.size()); }
  // 0 "Save to a New List ", 1 "Save to an Existing List"; set before showing.
  void SetTab(int Tab);
  int Tab() const;

  QTabBar* RzTabControl1() const { return FTabs; }
  QComboBox* wwDBLookupComboListName() const { return FListName; }
  QLineEdit* DBEditListName() const { return FName; }
  QPlainTextEdit* DBMemo1() const { return FDesc; }
  QCheckBox* RzCheckBoxInvitedState() const { return FInvited; }
  QCheckBox* RzCheckBoxConfirmedState() const { return FConfirmed; }
  QRadioButton* AddItem() const { return FAdd; }
  QRadioButton* ReplaceItem() const { return FReplace; }
  QPushButton* BitBtnOK() const { return FOK; }
  QPushButton* BitBtnCancel() const { return FCancel; }
  QGroupBox* GroupBoxSelectList() const { return FListGroup; }
  QGroupBox* GroupBoxNameAndDescription() const { return FNameGroup; }

  void RzTabControl1Change();
  void wwDBLookupComboListNameChange();
  void RzRadioGroupAddOrReplaceClick();
  void EnableOKButton();
  void BitBtnOKClick();
  void BitBtnCancelClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  struct TListRow {
    int32_t RecordID = 0;
    std::string Name, Desc, AddMode, ServiceMethod, ItemMethod;
    std::optional<int32_t> Service, Item;
    int32_t Quantity = 1;
  };
  void FormShow();
  void LoadLists();
  void ShowRow();
  void SetAddOrReplace(std::string_view AddMode);
  // The edited existing row written; false (told) when it fails.
  bool PostRow();
  // The new row inserted; false (told) when it fails.
  bool InsertRow();
  bool ReportPostError(const std::exception& E);
  void CheckBoxCaptions();

  TDataModule1& FModule;
  std::vector<TListRow> FLists;
  std::optional<TListRow> FRow;
  bool FModified = false;
  bool FShown = false;
  bool FClosed = false;
  bool FLoading = false;
  QTabBar* FTabs;
  QGroupBox* FListGroup;
  QComboBox* FListName;
  QGroupBox* FNameGroup;
  QLineEdit* FName;
  QPlainTextEdit* FDesc;
  QRadioButton* FCurrentService;
  QRadioButton* FSelectedService;
  QComboBox* FService;
  QRadioButton* FDefaultItems;
  QRadioButton* FSpecifiedItem;
  QComboBox* FItem;
  QSpinBox* FQuantity;
  QCheckBox* FInvited;
  QCheckBox* FConfirmed;
  QButtonGroup* FAddOrReplace;
  QRadioButton* FAdd;
  QRadioButton* FReplace;
  QPushButton* FPost;
  QPushButton* FCancelRow;
  QPushButton* FOK;
  QPushButton* FCancel;
};

}  // namespace bv
