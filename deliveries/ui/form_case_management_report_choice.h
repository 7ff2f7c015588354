#pragma once
// The case-management report options ("Case Management Reports"): the case-management events of
// a period by case manager, client and date, and the referrals received or made, limited to the
// current, a selected or every case manager, to incomplete follow-ups and to chosen kinds of
// contact, then the agency's own templates. OK prints and leaves the window open; closing keeps
// the choices in the data directory's "Brondevalle.ini".

#include "deliveries/ui/choice_report_dialog.h"

class QButtonGroup;

namespace bv {

class TCheckedComboBox;
class TDBDateEdit;

class TFormCaseManagementReportChoice : public TChoiceReportDialog {
  Q_OBJECT
 public:
  TFormCaseManagementReportChoice(TDataModule1& Module, TDataModule3& Data, TReportPort& Report,
                                  QWidget* Parent = nullptr);
  ~TFormCaseManagementReportChoice() override;

  TDBDateEdit* wwDBDateTimePicker1() const { return FBegin; }
  TDBDateEdit* wwDBDateTimePicker2() const { return FEnd; }
  TCheckedComboBox* CheckedComboBoxEventType() const { return FEventTypes; }
  QButtonGroup* RzRadioGroupCaseManager() const { return FCaseManager; }
  QComboBox* wwDBLookupComboDlgCaseManager() const { return FStaff; }
  QButtonGroup* RzRadioGroupCompletion() const { return FCompletion; }

  void FormShow();
  void FormClose();
  void BitBtnOKClick();
  void RzComboBoxReportNameChange();
  void RzRadioGroupCaseManagerClick();
  void wwDBLookupComboDlgCaseManagerChange();
  void CheckedComboBoxEventTypeChange();
  void EnableOKButton();
  // What the controls ask for; the checked event types' codes are looked up (raises
  // EventTypeTranslationText for a text that is not found).
  TCaseManagementChoices Choices();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TDBDateEdit* FBegin;
  TDBDateEdit* FEnd;
  TCheckedComboBox* FEventTypes;
  QButtonGroup* FCaseManager;
  QButtonGroup* FCompletion;
  std::unique_ptr<cairn::TCairnQuery> FQueryEventCodeTranslations;
};

}  // namespace bv
