#include "app/ui/form_reset_start_date.h"

#include <cmath>

#include "ui_form_reset_start_date.h"

namespace bv {

namespace {

const QDate DayZero(1899, 12, 30);

QDate ToDate(cairn::TDateTime Value) {
  return DayZero.addDays(qint64(std::floor(Value)));
}
cairn::TDateTime FromDate(const QDate& Date) {
  return double(DayZero.daysTo(Date));
}

}  // namespace

TFormResetStartDate::TFormResetStartDate(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormResetStartDate>()) {
  ui->setupUi(this);
  ui->ButtonCancel->setDefault(true);
}

TFormResetStartDate::~TFormResetStartDate() = default;

cairn::TDateTime TFormResetStartDate::StartDate() const {
  return FromDate(ui->RzDateTimeEditStartDate->date());
}
void TFormResetStartDate::SetStartDate(cairn::TDateTime Value) {
  ui->RzDateTimeEditStartDate->setDate(ToDate(Value));
}
cairn::TDateTime TFormResetStartDate::RecertificationDate() const {
  return FromDate(ui->RzDateTimeEditRecertificationDate->date());
}
void TFormResetStartDate::SetRecertificationDate(cairn::TDateTime Value) {
  ui->RzDateTimeEditRecertificationDate->setDate(ToDate(Value));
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
