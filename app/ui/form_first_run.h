#pragma once
// The first run on a workstation: asks for the first administrator of the new data directory
// (user ID, full name, the password twice, with a minimum length).

#include <QDialog>
#include <memory>
#include <string>

#include "app/schema.h"

namespace Ui {
class TFormFirstRun;
}

namespace bv {

// Said on standard error when the dialog is cancelled: nothing was made, and how to begin again.
std::string FirstRunCancelledText(const std::string& Directory);

class TFormFirstRun : public QDialog {
  Q_OBJECT
 public:
  explicit TFormFirstRun(QWidget* Parent = nullptr);
  ~TFormFirstRun() override;

  // What was entered (meaningful after OK).
  TFirstAdministrator Administrator() const;
  // Why OK is refused, or "" (the texts shown in LabelProblem).
  QString Problem() const;

 private slots:
  void on_ButtonOK_clicked();
  void on_ButtonCancel_clicked();

 private:
  std::unique_ptr<Ui::TFormFirstRun> ui;
};

}  // namespace bv
