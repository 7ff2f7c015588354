#pragma once
// The progress of an editor's long change (a code carried into its users, the rows a delete
// takes with it): the notice window with the step and its percent and a Cancel button, modal
// while it shows. Every editor reaches it through here.

#include <QPointer>
#include <memory>
#include <string>

class QPushButton;
class QWidget;

namespace bv {

class TFormMessage;

class TChangeProgressWindow {
 public:
  explicit TChangeProgressWindow(QWidget* Parent);
  ~TChangeProgressWindow();

  // Shows the step and percent (the window appears with the first step) and lets the window
  // answer; false once Cancel was pressed.
  bool Step(const std::string& Step, int Percent);
  // The change is over: the window goes.
  void End();
  TFormMessage* Window() const { return FWindow.get(); }
  QPushButton* CancelButton() const { return FCancel; }

 private:
  QWidget* FParent;
  std::unique_ptr<TFormMessage> FWindow;
  QPushButton* FCancel = nullptr;
  bool FCancelled = false;
};

}  // namespace bv
