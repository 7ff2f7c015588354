/*
 * Tests one client against the delivery conditions for a chosen date and shows the outcome of each
 * and the verdict. Opening the dialog or changing the date leads to Verify, which has
 * VerifyDeliveryConditions fill FResult and then writes it to seven sets of labels. The labels are
 * found by name and number, so the form's names and the loops must agree.
 */
#include "schedules/ui/form_delivery_verification.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "ui_form_delivery_verification.h"

namespace bv {

TFormDeliveryVerification::TFormDeliveryVerification(TDataModule1& Module, TRequestClient Client,
                                                     QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FClient(std::move(Client)),
      ui(std::make_unique<Ui::TFormDeliveryVerification>()) {
  ui->setupUi(this);
  for (int I = 0; I < 7; ++I)
    findChild<QLabel*>("LabelTick" + QString::number(I))->setStyleSheet("color: green;");
  ui->DateTimePickerDeliveryDate->SetShowWeekday(true);
  connect(ui->DateTimePickerDeliveryDate, &TDBDateEdit::dateChanged, this, [this] { Verify(); });
  connect(ui->ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

TFormDeliveryVerification::~TFormDeliveryVerification() = default;

void TFormDeliveryVerification::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  // Blocked so that setting the date does not run Verify through dateChanged as well; the call
  // below runs it once, even when the picker already stood on today.
  const QSignalBlocker Block(ui->DateTimePickerDeliveryDate);
  ui->DateTimePickerDeliveryDate->setDate(TFormDateSelectionBase::ToQDate(cairn::Today()));
  Verify();
}

void TFormDeliveryVerification::Verify() {
  FResult = VerifyDeliveryConditions(
      FModule, FClient, TFormDateSelectionBase::FromQDate(ui->DateTimePickerDeliveryDate->date()));
  for (int I = 0; I < 7; ++I) {
    const TVerificationRow& Row = FResult.Rows[size_t(I)];
    const QString N = QString::number(I);
    // Row 0 goes to LabelCondition0, LabelTick0 and LabelReason0, and so on up to 6; findChild
    // gives null for a missing name.
    findChild<QLabel*>("LabelCondition" + N)->setText(ToQString(Row.Caption));
    findChild<QLabel*>("LabelTick" + N)->setVisible(Row.Passed);
    QLabel* Reason = findChild<QLabel*>("LabelReason" + N);
    Reason->setText(ToQString(Row.Reason));
    Reason->setVisible(!Row.Passed);
  }
  ui->ImageVerdict->setText(FResult.Qualifies ? "✔" : "✘");
  ui->ImageVerdict->setStyleSheet(FResult.Qualifies ? "color: green; font-weight: bold;"
                                                    : "color: red; font-weight: bold;");
  ui->ImageVerdict->setToolTip(
      ToQString(FResult.Qualifies ? QualifiesHint : NotQualifiesHint));
}

}  // namespace bv
