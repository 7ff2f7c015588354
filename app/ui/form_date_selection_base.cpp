/*
 * Joins a month calendar to the engine's day-number dates, converting to and from QDate only at
 * the calendar. FormShow sets the day each time the program shows the window, so a date set before
 * that is replaced unless a derived class overrides FormShow.
 */
#include "app/ui/form_date_selection_base.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QShowEvent>
#include <cmath>

#include "ui_form_date_selection_base.h"

namespace bv {

namespace {
const QDate DayZero(1899, 12, 30);
}

// The fraction, which is the time of day, is dropped: 2.75 becomes day 2, counted from DayZero,
// which is 1 January 1900.
QDate TFormDateSelectionBase::ToQDate(cairn::TDateTime Value) {
  return DayZero.addDays(static_cast<qint64>(std::floor(Value)));
}

cairn::TDateTime TFormDateSelectionBase::FromQDate(const QDate& Date) {
  return static_cast<cairn::TDateTime>(DayZero.daysTo(Date));
}

TFormDateSelectionBase::TFormDateSelectionBase(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormDateSelectionBase>()) {
  ui->setupUi(this);
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->MonthCalendar1, &QCalendarWidget::activated, this, &QDialog::accept);
}

TFormDateSelectionBase::~TFormDateSelectionBase() = default;

QCalendarWidget* TFormDateSelectionBase::MonthCalendar1() const {
  return ui->MonthCalendar1;
}

QGroupBox* TFormDateSelectionBase::GroupBoxSelectDate() const {
  return ui->GroupBoxSelectDate;
}

cairn::TDateTime TFormDateSelectionBase::SelectedDate() const {
  return FromQDate(ui->MonthCalendar1->selectedDate());
}

void TFormDateSelectionBase::SetSelectedDate(cairn::TDateTime Date) {
  ui->MonthCalendar1->setSelectedDate(ToQDate(Date));
}

void TFormDateSelectionBase::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show comes from the window system, as when a minimized window is restored.
  // Resetting the calendar then would lose the day the user picked.
  if (!Event->spontaneous()) FormShow();
}

void TFormDateSelectionBase::FormShow() {
  SetSelectedDate(cairn::Today());
}

}  // namespace bv
