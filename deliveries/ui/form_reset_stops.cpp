/*
 * Wraps a generated form around one number and gives callers and descendants access to its
 * controls. OK follows the spin edit through valueChanged, so its state before the first change is
 * the one setupUi gave it.
 */
#include "deliveries/ui/form_reset_stops.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QShowEvent>

#include "ui_form_reset_stops.h"

namespace bv {

TFormResetStops::TFormResetStops(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormResetStops>()) {
  ui->setupUi(this);
  setObjectName("FormResetStops");
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // SetValue passes through here too: going from 3 to 0 disables OK, while setting the value
  // already shown emits nothing.
  connect(ui->wwDBSpinEditStop, &QDoubleSpinBox::valueChanged, this,
          [this](double Value) { ui->ButtonOK->setEnabled(Value != 0); });
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TFormResetStops::~TFormResetStops() = default;

double TFormResetStops::Value() const {
  return ui->wwDBSpinEditStop->value();
}

void TFormResetStops::SetValue(double Value) {
  ui->wwDBSpinEditStop->setValue(Value);
}

QDoubleSpinBox* TFormResetStops::wwDBSpinEditStop() const {
  return ui->wwDBSpinEditStop;
}

QGroupBox* TFormResetStops::GroupBoxStopNumber() const {
  return ui->GroupBoxStopNumber;
}

QPushButton* TFormResetStops::ButtonOK() const {
  return ui->ButtonOK;
}

void TFormResetStops::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ui->wwDBSpinEditStop->setFocus();
  // Selecting the text lets the first typed digit replace the old value.
  ui->wwDBSpinEditStop->selectAll();
}

}  // namespace bv
