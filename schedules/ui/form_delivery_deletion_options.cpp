/*
 * Asks whether to delete the current request or a date range and hands the answer back through its
 * getters. The caller runs the dialog and reads them after it is accepted; the dialog itself
 * deletes nothing. Two handlers keep the beginning from passing the ending.
 */
#include "schedules/ui/form_delivery_deletion_options.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/ui/form_date_selection_base.h"
#include "ui_form_delivery_deletion_options.h"

namespace bv {

TFormDeliveryDeletionOptions::TFormDeliveryDeletionOptions(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormDeliveryDeletionOptions>()) {
  ui->setupUi(this);
  const QDate Today = TFormDateSelectionBase::ToQDate(cairn::Today());
  ui->DateTimePickerBeginning->setDate(Today);
  ui->DateTimePickerEnding->setDate(Today.addDays(1));
  connect(ui->RadioButtonRange, &QRadioButton::toggled, this, [this] { EnableRange(); });
  // A beginning past the ending pulls the ending along: with an ending of the 5th, picking the
  // 10th sets both to the 10th. The ending's own handler then finds the dates equal and stops.
  connect(ui->DateTimePickerBeginning, &TDBDateEdit::dateChanged, this, [this](const QDate& D) {
    if (D.isValid() && D > ui->DateTimePickerEnding->date()) ui->DateTimePickerEnding->setDate(D);
  });
  connect(ui->DateTimePickerEnding, &TDBDateEdit::dateChanged, this, [this](const QDate& D) {
    if (D.isValid() && D < ui->DateTimePickerBeginning->date())
      ui->DateTimePickerBeginning->setDate(D);
  });
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The toggled signal reports changes only, so the starting state has to be applied by hand.
  EnableRange();
}

TFormDeliveryDeletionOptions::~TFormDeliveryDeletionOptions() = default;

void TFormDeliveryDeletionOptions::EnableRange() {
  const bool Range = ui->RadioButtonRange->isChecked();
  ui->DateTimePickerBeginning->setEnabled(Range);
  ui->DateTimePickerEnding->setEnabled(Range);
}

bool TFormDeliveryDeletionOptions::RangeChosen() const {
  return ui->RadioButtonRange->isChecked();
}
cairn::TDateTime TFormDeliveryDeletionOptions::Beginning() const {
  return TFormDateSelectionBase::FromQDate(ui->DateTimePickerBeginning->date());
}
cairn::TDateTime TFormDeliveryDeletionOptions::Ending() const {
  return TFormDateSelectionBase::FromQDate(ui->DateTimePickerEnding->date());
}
bool TFormDeliveryDeletionOptions::DeleteFulfilled() const {
  return ui->CheckBoxDeleteFulfilled->isChecked();
}

}  // namespace bv
