#pragma once
// The administrator's small dialog for a staff member's sign-in: user ID, rights letter and
// password (typed twice; left empty it keeps the stored one).

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;

namespace bv {

class TDataModule1;

class TFormUserRights : public QDialog {
  Q_OBJECT
 public:
  TFormUserRights(TDataModule1& Module, QWidget* Parent = nullptr);

  // Saves through the rules; a refusal is shown in the dialog, which stays open.
  void ButtonOKClick();

 private:
  void LoadStaff(int Index);
  TDataModule1& FModule;
  QComboBox* FStaff;
  QLineEdit* FUserID;
  QComboBox* FLevel;
  QLineEdit* FPassword;
  QLineEdit* FPasswordAgain;
  QLabel* FProblem;
};

}  // namespace bv
