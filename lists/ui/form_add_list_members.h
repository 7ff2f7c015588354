#pragma once
// "Add List Members": every client of a status, every active client of a delivery service, or
// one client looked up by name; the delivery types taken and the marks the new members get.

#include <QDialog>
#include <memory>

#include "lists/member_additions.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;

namespace bv {

class TDataModuleLists;
class TDataSetGridModel;

class TFormAddListMembers : public QDialog {
  Q_OBJECT
 public:
  // Reads the client look-up again so that it is current.
  explicit TFormAddListMembers(TDataModuleLists& Lists, QWidget* Parent = nullptr);
  ~TFormAddListMembers() override;

  // The additions as chosen.
  TAddMembersRequest Request() const;

  QRadioButton* RadioButtonStatus() const { return FByStatus; }
  QRadioButton* RadioButtonService() const { return FByService; }
  QRadioButton* RadioButtonClient() const { return FByClient; }
  QComboBox* ComboBoxStatus() const { return FStatus; }
  QComboBox* ComboBoxService() const { return FService; }
  QComboBox* LookupClient() const { return FClient; }
  QRadioButton* DeliveryType(TDeliveryTypeChoice Choice) const { return FTypes[Choice]; }
  QCheckBox* CheckBoxInvited() const { return FInvited; }
  QCheckBox* CheckBoxConfirmed() const { return FConfirmed; }
  QGroupBox* GroupDeliveryType() const { return FTypeGroup; }

 private:
  void MethodChosen(TAddMethod Method);
  void UpdateCaptions();
  TDataModuleLists& FLists;
  TDataSetGridModel* FClients;
  QRadioButton* FByStatus;
  QRadioButton* FByService;
  QRadioButton* FByClient;
  QComboBox* FStatus;
  QComboBox* FService;
  QComboBox* FClient;
  QGroupBox* FTypeGroup;
  QRadioButton* FTypes[3];
  QGroupBox* FInvitedGroup;
  QGroupBox* FConfirmedGroup;
  QCheckBox* FInvited;
  QCheckBox* FConfirmed;
  bool FClearing = false;
};

}  // namespace bv
