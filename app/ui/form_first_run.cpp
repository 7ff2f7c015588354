/*
 * Collects the first administrator's details and closes with OK only when nothing is wrong with
 * them. OK asks Problem for a text, shows it in the label and accepts the dialog on an empty one,
 * which also clears an earlier refusal.
 */
#include "app/ui/form_first_run.h"

#include "app/text_routines.h"
#include "engine/support/codepage.h"
#include "ui_form_first_run.h"

namespace bv {

std::string FirstRunCancelledText(const std::string& Directory) {
  // An empty Directory makes the sentence read "no data directory was named"; otherwise the path
  // follows "at".
  return "brondevalle: the first run was cancelled, so nothing was created: no data directory " +
         (Directory.empty() ? std::string("was named") : "at " + Directory) +
         ", no administrator and no settings.\nTo set Brondevalle up, run the same command again "
         "(bash scripts/run.sh) and enter the first administrator's user ID and password.\n";
}

TFormFirstRun::TFormFirstRun(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormFirstRun>()) {
  ui->setupUi(this);
}

TFormFirstRun::~TFormFirstRun() = default;

TFirstAdministrator TFormFirstRun::Administrator() const {
  // The engine keeps Windows-1252 text; Problem() has refused what it cannot hold.
  const auto Engine = [](const QString& Text) {
    return cairn::Utf8ToAnsi(Text.trimmed().toStdString());
  };
  // The password is taken as typed, in UTF-8 and with any blanks at its ends; only the two names
  // are trimmed and converted.
  return {Engine(ui->EditUserID->text()), ui->EditPassword->text().toStdString(),
          Engine(ui->EditFullName->text())};
}

QString TFormFirstRun::Problem() const {
  if (ui->EditPassword->text() != ui->EditPasswordAgain->text()) return "The two passwords differ.";
  try {
    // Called only for the exception it throws on text it refuses. The trimming matches
    // Administrator, so the text checked is the text kept.
    EngineTextOf(ui->EditUserID->text().trimmed().toStdString(), "user ID");
    EngineTextOf(ui->EditFullName->text().trimmed().toStdString(), "full name");
  } catch (const std::exception& E) {
    return QString::fromStdString(E.what());
  }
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
