#pragma once
// The intake dialog: staff search by name and phone before anyone is added, then add the person
// as a new name, make a found name a client or a guardian's dependent, open the found person in
// the main window, or start the activation wizard for the found client. Closing brings the main
// window back to the current client.

#include <QDialog>
#include <functional>
#include <memory>

#include "clients/intake_rules.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace cairn {
class TCairnTable;
}

namespace bv {

class TDataModule1;
class TFormActivationWizard;

class TFormAddNew : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAddNew(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormAddNew() override;

  TIntakeRules& Rules() { return FRules; }
  // The guardian look-up: shown over the open table, left on the chosen guardian; true on OK.
  // The dialog's own unless a test answers.
  std::function<bool(cairn::TCairnTable& Guardians)> GuardianLookup;
  // Runs the activation wizard modally and answers its result; exec unless a test answers.
  std::function<int(TFormActivationWizard& Wizard)> RunWizard;
  // After "Edit Existing" found the person: the main window's first field takes the focus.
  std::function<void()> OnEditExisting;

  void FormShow();
  void EditFirstChange();
  void ButtonSearchClick();
  void ButtonAddNewClick();
  void ButtonMakeClientClick(bool Dependent);
  void ButtonEditExistingClick();
  void ButtonActivateWizardClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void FillGrid();
  void GridRowChanged();
  void UpdateButtons();
  bool ShowGuardianLookup(cairn::TCairnTable& Guardians);

  TDataModule1& FModule;
  TIntakeRules FRules;
  bool FFilling = false;
  QLineEdit* FFirst;
  QLineEdit* FLast;
  QLineEdit* FPhone;
  QTableWidget* FGrid;
  QPushButton* FSearch;
  QPushButton* FAddNew;
  QPushButton* FMakeClient;
  QPushButton* FMakeDependent;
  QPushButton* FEditExisting;
  QPushButton* FWizard;
  QPushButton* FClose;
};

}  // namespace bv
