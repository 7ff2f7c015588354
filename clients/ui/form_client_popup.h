#pragma once
// The client's pop-up alert ("Client Pop-Up Alert"): an always-on-top window with a blinking red
// "!" pane, the pop-up text and who made it and when; and its small editor ("Pop-Up Alert for
// ..."), which edits the pop-up row of the current client.

#include <QDialog>
#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QTextEdit;

namespace bv {

class TDataModule1;

class TFormClientPopUp : public QWidget {
  Q_OBJECT
 public:
  explicit TFormClientPopUp(TDataModule1& Module, QWidget* Parent = nullptr);
  // Reads the pop-up row of the current client into the window.
  void ShowPopUp();
  bool Blinking() const { return FTimer.isActive(); }
  void ToggleBlinking();
  QString Text() const;
  QString CreatedBy() const;
  QString LastUpdated() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TDataModule1& FModule;
  QTimer FTimer;
  QLabel* FBang;
  QTextEdit* FText;
  QLabel* FCreatedBy;
  QLabel* FLastUpdated;
  bool FLit = true;
};

class TFormEditAlertPopUp : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditAlertPopUp(TDataModule1& Module, QWidget* Parent = nullptr);
  QPlainTextEdit* Memo() const { return FMemo; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TDataModule1& FModule;
  QPlainTextEdit* FMemo;
};

}  // namespace bv
