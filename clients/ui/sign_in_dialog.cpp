/*
 * Runs the sign-in dialog: each press of OK passes the typed name and password to SignInUser and
 * acts on the outcome. Run drives the modal loop and repeats exec while OKBtnClick sets FRetry, so
 * a refusal hides the dialog, shows its message and comes back. Acceptance, cancelling or a staff
 * table that cannot be opened ends the loop.
 */
#include "clients/ui/sign_in_dialog.h"

#include <QPushButton>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "clients/sign_in_rules.h"
#include "ui_sign_in_dialog.h"

namespace bv {

TSignInDialog::TSignInDialog(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), ui(std::make_unique<Ui::TSignInDialog>()) {
  ui->setupUi(this);
  setObjectName("SignInDialog");
  connect(ui->EditUserName, &QLineEdit::textChanged, this,
          [this](const QString& Text) { ui->OKBtn->setEnabled(!Text.isEmpty()); });
  connect(ui->OKBtn, &QPushButton::clicked, this, &TSignInDialog::OKBtnClick);
  connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here, where Ui::TSignInDialog is complete; unique_ptr cannot delete the type the
// header only declares.
TSignInDialog::~TSignInDialog() = default;

void TSignInDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ui->EditUserName->setFocus();
}

void TSignInDialog::OKBtnClick() {
  const TSignInResult Result =
      SignInUser(FModule, FromQString(ui->EditUserName->text()),
                 FromQString(ui->EditPassword->text()));
  ui->EditPassword->clear();
  switch (Result.Outcome) {
    case soAccepted:
      accept();
      return;
    case soNoUserTable:
      hide();
      FModule.Prompt().Show(pkError, Result.Warning);
      FEndedProgram = true;
      if (FModule.Hooks().Terminate) FModule.Hooks().Terminate();
      reject();
      return;
    case soRefused:
      break;
  }
  ui->OKBtn->setEnabled(false);
  ui->EditUserName->clear();
  // Hiding a modal dialog ends its loop; Run shows it again.
  const bool WasVisible = isVisible();
  // True only under Run, whose exec ends with this hide and is then repeated; otherwise the show
  // below brings the dialog back.
  FRetry = FModal;
  hide();
  FModule.Prompt().Show(pkWarning, Result.Warning);
  if (WasVisible && !FModal) show();
  ui->EditUserName->setFocus();
}

bool TSignInDialog::Run() {
  FModal = true;
  int Result;
  do {
    FRetry = false;
    Result = exec();
  } while (FRetry);
  FModal = false;
  return Result == QDialog::Accepted;
}

bool SignInWithDialog(TDataModule1& Module, QWidget* Owner) {
  TSignInDialog Dialog(Module, Owner);
  return Dialog.Run();
}

}  // namespace bv
