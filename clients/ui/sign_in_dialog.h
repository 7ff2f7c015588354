#pragma once
// The sign-in dialog: user ID and password, OK only with a name typed. A refusal is shown with
// the dialog hidden, which then stays open for another try; Cancel closes it.

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TSignInDialog;
}

namespace bv {

class TDataModule1;

class TSignInDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSignInDialog(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TSignInDialog() override;

  // The staff table could not be opened: the program was asked to end.
  bool EndedProgram() const { return FEndedProgram; }
  // Shows the dialog modally until someone signs in (true) or it is cancelled.
  bool Run();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void OKBtnClick();
  TDataModule1& FModule;
  std::unique_ptr<Ui::TSignInDialog> ui;
  bool FEndedProgram = false;
  bool FModal = false;
  bool FRetry = false;
};

// How the main window learns who signs in: true once someone has. The program shows the dialog
// modally; window tests answer in its place.
using TSignInPort = std::function<bool(TDataModule1& Module, QWidget* Owner)>;
bool SignInWithDialog(TDataModule1& Module, QWidget* Owner);

}  // namespace bv
