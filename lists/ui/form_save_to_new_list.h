#pragma once
// "Save to Another List": the target of a copy of the selected members, a new list named here or
// an existing one picked by name, with the list's fulfilment defaults and how the copies' marks
// are set. OK is enabled only while the list has a name.

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace bv {

class TDataModuleLists;
class TDBComboBox;
class TDBEdit;
class TSaveToListRules;

class TFormSaveToNewList : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSaveToNewList(TDataModuleLists& Lists, QWidget* Parent = nullptr);
  ~TFormSaveToNewList() override;

  TSaveToListRules& Rules() const { return *FRules; }
  // "N" new, "E" existing, "" after Cancel; the target's name and key.
  const std::string& cNewOrExistingList() const;
  const std::string& cSelectedListName() const;
  std::optional<int32_t> TargetListID() const;
  // The marks the copies take: none keeps each member's own.
  std::optional<std::string> InvitedMark() const;
  std::optional<std::string> ConfirmedMark() const;

  QTabWidget* PageControl() const { return FPages; }
  TDBEdit* EditListName() const { return FName; }
  QComboBox* ComboBoxLists() const { return FPicker; }
  QPushButton* ButtonOK() const { return FOK; }
  QRadioButton* RadioInvitedAsIs() const { return FInvitedAsIs; }
  QRadioButton* RadioInvitedPopulated() const { return FInvitedSet; }
  QCheckBox* CheckBoxInvited() const { return FInvited; }
  QRadioButton* RadioConfirmedAsIs() const { return FConfirmedAsIs; }
  QRadioButton* RadioConfirmedPopulated() const { return FConfirmedSet; }
  QCheckBox* CheckBoxConfirmed() const { return FConfirmed; }

  void done(int Result) override;

 private:
  void CheckOK();
  void UpdateCaptions();
  void FillPicker();
  std::unique_ptr<TSaveToListRules> FRules;
  QTabWidget* FPages;
  TDBEdit* FName;
  QComboBox* FPicker;
  TDBComboBox* FServicePicker;
  TDBComboBox* FItemPicker;
  QPushButton* FOK;
  QRadioButton* FInvitedAsIs;
  QRadioButton* FInvitedSet;
  QCheckBox* FInvited;
  QRadioButton* FConfirmedAsIs;
  QRadioButton* FConfirmedSet;
  QCheckBox* FConfirmed;
  bool FSwitching = false;
};

}  // namespace bv
