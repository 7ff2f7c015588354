#pragma once
// The alert report options ("Alerts/Follow-Up Reports"): reminders and details of client alerts
// by staff member, department, client and due date, limited to the current, a selected or every
// recipient, to alerts due now, over-due or any, to incomplete ones and to clients of chosen
// statuses, then the agency's own templates. OK prints and leaves the window open; closing keeps
// the choices in the user's "Brondevalle.ini".

#include "deliveries/ui/choice_report_dialog.h"

class QButtonGroup;

namespace bv {

class TCheckedComboBox;

class TFormAlertsRepChoice : public TChoiceReportDialog {
  Q_OBJECT
 public:
  TFormAlertsRepChoice(TDataModule1& Module, TDataModule3& Data, TReportPort& Report,
                       QWidget* Parent = nullptr);

  QButtonGroup* RzRadioGroupDueDates() const { return FDueDates; }
  QButtonGroup* RzRadioGroupStaffMember() const { return FStaffMember; }
  QButtonGroup* RzRadioGroupCompletion() const { return FCompletion; }
  QButtonGroup* RzRadioGroupClientStatus() const { return FClientStatus; }
  QComboBox* wwDBLookupComboSelectedUser() const { return FStaff; }
  TCheckedComboBox* CheckedComboBoxClientStatus() const { return FStatuses; }

  void FormShow();
  void FormClose();
  void BitBtnOKClick();
  void RzComboBoxReportNameChange();
  void RzRadioGroupStaffMemberClick();
  void wwDBLookupComboSelectedUserChange();
  void RzRadioGroupClientStatusClick();
  void CheckedComboBoxClientStatusChange();
  void EnableOKButton();
  // What the controls ask for.
  TAlertChoices Choices() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  QButtonGroup* FDueDates;
  QButtonGroup* FStaffMember;
  QButtonGroup* FCompletion;
  QButtonGroup* FClientStatus;
  TCheckedComboBox* FStatuses;
};

}  // namespace bv
