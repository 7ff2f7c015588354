#pragma once
// The main window as far as the program's core needs it until the client records land: it
// connects the database on its first showing, ends the program after a failed start-up, and
// installs the application-wide error handler.

#include <QMainWindow>
#include <memory>

class QCloseEvent;
class QLabel;

namespace Ui {
class TFormClients;
}

namespace bv {

class TDataModule1;

class TFormClients : public QMainWindow {
  Q_OBJECT
 public:
  explicit TFormClients(TDataModule1& DataModule, QWidget* Parent = nullptr);
  ~TFormClients() override;

  bool lDataConnectionGood = true;
  Qt::CursorShape DefaultCursor = Qt::ArrowCursor;

  // The first showing: connects, reports a failed start-up and ends the program, else installs
  // the error handler and closes the splash.
  void FormShow();
  // "In Transaction" on a yellow fill, or an empty caption.
  void ShowTransactionStatus(bool Open);
  // The start-up failed and the window ended the program.
  bool EndedProgram() const { return FEndedProgram; }

 protected:
  void showEvent(QShowEvent* Event) override;
  // Writes the window's position to the user's "Brondevalle.ini"; the next start restores it.
  void closeEvent(QCloseEvent* Event) override;

 private:
  TDataModule1& FDataModule;
  std::unique_ptr<Ui::TFormClients> ui;
  QLabel* FRzStatusPaneTransaction;
  bool FShown = false;
  bool FEndedProgram = false;
};

}  // namespace bv
