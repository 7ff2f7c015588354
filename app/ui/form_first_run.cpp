#include "app/ui/form_first_run.h"

#include "ui_form_first_run.h"

namespace bv {

TFormFirstRun::TFormFirstRun(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormFirstRun>()) {
  ui->setupUi(this);
}

TFormFirstRun::~TFormFirstRun() = default;

TFirstAdministrator TFormFirstRun::Administrator() const {
  return {ui->EditUserID->text().trimmed().toStdString(), ui->EditPassword->text().toStdString(),
          ui->EditFullName->text().trimmed().toStdString()};
}

QString TFormFirstRun::Problem() const {
  if (ui->EditPassword->text() != ui->EditPasswordAgain->text()) return "The two passwords differ.";
  return QString::fromStdString(FirstAdministratorRefusal(Administrator()));
}

void TFormFirstRun::on_ButtonOK_clicked() {
  const QString Text = Problem();
  ui->LabelProblem->setText(Text);
  if (Text.isEmpty()) accept();
}

void TFormFirstRun::on_ButtonCancel_clicked() {
  reject();
}

}  // namespace bv
