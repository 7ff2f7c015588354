/*
 * Shows two dates for editing and hands them back, converting between the program's date type and
 * Qt's through TFormDateSelectionBase's static helpers. The dates live in the two date edits, so
 * the caller sets them before showing the dialog and reads them after it is accepted.
 */
#include "app/ui/form_reset_start_date.h"

#include "app/ui/form_date_selection_base.h"
#include "ui_form_reset_start_date.h"

namespace bv {

TFormResetStartDate::TFormResetStartDate(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormResetStartDate>()) {
  ui->setupUi(this);
  // Enter pressed in a date field therefore cancels; the new dates need a deliberate OK.
  ui->ButtonCancel->setDefault(true);
}

// Defined here, where the Ui class is complete, as the unique_ptr needs that to delete it.
TFormResetStartDate::~TFormResetStartDate() = default;

cairn::TDateTime TFormResetStartDate::StartDate() const {
  return TFormDateSelectionBase::FromQDate(ui->RzDateTimeEditStartDate->date());
}
void TFormResetStartDate::SetStartDate(cairn::TDateTime Value) {
  ui->RzDateTimeEditStartDate->setDate(TFormDateSelectionBase::ToQDate(Value));
}
cairn::TDateTime TFormResetStartDate::RecertificationDate() const {
  return TFormDateSelectionBase::FromQDate(ui->RzDateTimeEditRecertificationDate->date());
}
void TFormResetStartDate::SetRecertificationDate(cairn::TDateTime Value) {
  ui->RzDateTimeEditRecertificationDate->setDate(TFormDateSelectionBase::ToQDate(Value));
}

void TFormResetStartDate::SetRecertificationShown(bool Shown) {
  ui->LabelRecertificationDate->setVisible(Shown);
  ui->RzDateTimeEditRecertificationDate->setVisible(Shown);
}

void TFormResetStartDate::on_ButtonOK_clicked() {
  accept();
}
void TFormResetStartDate::on_ButtonCancel_clicked() {
  reject();
}

}  // namespace bv
