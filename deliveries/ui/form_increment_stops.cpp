#include "deliveries/ui/form_increment_stops.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QShowEvent>

#include "ui_form_increment_stops.h"

namespace bv {

TFormIncrementStops::TFormIncrementStops(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormIncrementStops>()) {
  ui->setupUi(this);
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->wwDBSpinEditStop, &QDoubleSpinBox::valueChanged, this,
          [this](double Value) { ui->ButtonOK->setEnabled(Value != 0); });
}

TFormIncrementStops::~TFormIncrementStops() = default;

double TFormIncrementStops::Value() const {
  return ui->wwDBSpinEditStop->value();
}

void TFormIncrementStops::SetValue(double Value) {
  ui->wwDBSpinEditStop->setValue(Value);
}

QDoubleSpinBox* TFormIncrementStops::wwDBSpinEditStop() const {
  return ui->wwDBSpinEditStop;
}

QGroupBox* TFormIncrementStops::GroupBoxStopNumber() const {
  return ui->GroupBoxStopNumber;
}

QPushButton* TFormIncrementStops::ButtonOK() const {
  return ui->ButtonOK;
}

void TFormIncrementStops::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ui->wwDBSpinEditStop->setFocus();
  ui->wwDBSpinEditStop->selectAll();
}

}  // namespace bv
