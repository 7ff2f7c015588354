/*
 * Edits the stop and resume dates of a row in two interchangeable views: a calendar with a marked
 * span of days, and a pair of date pickers. FSelection holds the dates for the calendar and the
 * pickers hold their own, and only the view on show is current. SetCalendarView therefore converts
 * from the view being left to the one being entered. FormShow loads both from the row, and done
 * writes the current one back.
 */
#include "clients/ui/form_add_suspension.h"

#include <QActionGroup>
#include <QApplication>
#include <QCalendarWidget>
#include <QShowEvent>
#include <QTextCharFormat>
#include <algorithm>

#include "app/diagnostic_log.h"
#include "app/ui/form_date_selection_base.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "ui_form_add_suspension.h"

namespace bv {

namespace {

QDate ToDate(cairn::TDateTime Value) {
  return TFormDateSelectionBase::ToQDate(Value);
}
cairn::TDateTime FromDate(const QDate& Date) {
  return TFormDateSelectionBase::FromQDate(Date);
}

}  // namespace

// Row is kept by reference and written again in done, so it must outlive the dialog.
TFormAddSuspension::TFormAddSuspension(cairn::TDataSet& Row, cairn::TDataSource& Source,
                                       std::string UserIniFile, QWidget* Parent)
    : QDialog(Parent),
      FRow(Row),
      FUserIniFile(std::move(UserIniFile)),
      ui(std::make_unique<Ui::TFormAddSuspension>()) {
  ui->setupUi(this);
  addAction(ui->ViewasCalendar1);
  addAction(ui->ViewasDates1);
  // An action group is exclusive by default, so checking one view unchecks the other.
  auto* Views = new QActionGroup(this);
  Views->addAction(ui->ViewasCalendar1);
  Views->addAction(ui->ViewasDates1);
  ui->DBEditReason->SetDataSource(&Source);
  ui->DBEditReason->SetDataField("REASON");
  ui->DBEditUser->SetDataSource(&Source);
  ui->DBEditUser->SetDataField("USER");
  // Today is not marked.
  QTextCharFormat Plain;
  ui->MonthCalendar1->setDateTextFormat(QDate::currentDate(), Plain);
  // triggered fires for the user's choice but not for setChecked, so SetCalendarView can set the
  // check mark without calling itself again.
  connect(ui->ViewasCalendar1, &QAction::triggered, this, [this] { SetCalendarView(true); });
  connect(ui->ViewasDates1, &QAction::triggered, this, [this] { SetCalendarView(false); });
  connect(ui->MonthCalendar1, &QCalendarWidget::clicked, this, [this](const QDate& Day) {
    SelectDay(Day, QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });
  for (TDBDateEdit* Picker : {ui->DateTimePickerStopDate, ui->DateTimePickerResumeDate})
    Picker->SetShowWeekday(true);
  connect(ui->DateTimePickerStopDate, &TDBDateEdit::dateChanged, this,
          [this] { StopDateChanged(); });
  connect(ui->DateTimePickerResumeDate, &TDBDateEdit::dateChanged, this,
          [this] { ResumeDateChanged(); });
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormAddSuspension::~TFormAddSuspension() = default;

// Each show reloads the dates from the row, dropping what an earlier showing left in the controls.
void TFormAddSuspension::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// Setting the first picker signals a change while the second still has its old date. FLoading
// stops the handlers from adjusting that half-set pair.
void TFormAddSuspension::SetPickers(TSuspensionDates Dates) {
  FLoading = true;
  ui->DateTimePickerStopDate->setDate(ToDate(Dates.Stop));
  ui->DateTimePickerResumeDate->setDate(ToDate(Dates.Resume));
  FLoading = false;
}

// Both views are loaded before the remembered one is chosen, so SetCalendarView finds matching
// dates whichever way it converts.
void TFormAddSuspension::FormShow() {
  const TSuspensionDates Dates{FRow.FieldByName("Stop_Dt")->AsDateTime(),
                               FRow.FieldByName("Resume_Dt")->AsDateTime()};
  SetPickers(Dates);
  FSelection = SelectionForDates(Dates);
  PaintSelection();
  ui->MonthCalendar1->setSelectedDate(ToDate(FSelection.First));
  SetCalendarView(ReadSuspensionCalendarView(FUserIniFile));
}

// Dates are converted only when the view really changes; asking for the view already on show just
// refreshes the check mark and layout.
void TFormAddSuspension::SetCalendarView(bool Calendar) {
  if (Calendar && !FCalendarView) {
    FSelection = SelectionForDates({FromDate(ui->DateTimePickerStopDate->date()),
                                    FromDate(ui->DateTimePickerResumeDate->date())});
    PaintSelection();
    ui->MonthCalendar1->setSelectedDate(ToDate(FSelection.First));
  } else if (!Calendar && FCalendarView) {
    SetPickers(DatesForSelection(FSelection));
  }
  FCalendarView = Calendar;
  (Calendar ? ui->ViewasCalendar1 : ui->ViewasDates1)->setChecked(true);
  ui->RzGroupBoxCalendar->setVisible(Calendar);
  ui->RzGroupBoxDates->setVisible(!Calendar);
  adjustSize();
}

// A plain click starts a new one-day span, and a Shift-click moves one end of the present span.
void TFormAddSuspension::SelectDay(const QDate& Day, bool Extend) {
  const cairn::TDateTime Date = FromDate(Day);
  if (!Extend) {
    FSelection = {Date, Date};
  } else if (Date < FSelection.First) {
    // The limit counts both end days, hence the minus one. If it were 10 and the span ended on the
    // 20th, First could go back no further than the 11th.
    FSelection = {std::max(Date, FSelection.Last - (MaxSuspensionCalendarDays - 1)),
                  FSelection.Last};
  } else {
    // Also shortens: with a span from the 5th to the 12th, a Shift-click on the 8th leaves the 5th
    // to the 8th.
    FSelection.Last = std::min(Date, FSelection.First + (MaxSuspensionCalendarDays - 1));
  }
  PaintSelection();
  // The calendar's own mark stays inside the selection.
  ui->MonthCalendar1->setSelectedDate(ToDate(std::clamp(Date, FSelection.First, FSelection.Last)));
}

// The calendar keeps a day's format until it is overwritten, so the span painted last is reset
// first, then the new one is marked. In the other order, days common to both would lose their
// mark. An FPainted whose Last lies before First has nothing to reset.
void TFormAddSuspension::PaintSelection() {
  QCalendarWidget& Calendar = *ui->MonthCalendar1;
  const QTextCharFormat Plain;
  for (QDate Day = ToDate(FPainted.First);
       FPainted.Last >= FPainted.First && Day <= ToDate(FPainted.Last); Day = Day.addDays(1))
    Calendar.setDateTextFormat(Day, Plain);
  QTextCharFormat Chosen;
  Chosen.setBackground(palette().highlight());
  Chosen.setForeground(palette().highlightedText());
  for (QDate Day = ToDate(FSelection.First); Day <= ToDate(FSelection.Last); Day = Day.addDays(1))
    Calendar.setDateTextFormat(Day, Chosen);
  FPainted = FSelection;
}

void TFormAddSuspension::StopDateChanged() {
  if (FLoading) return;
  // The bv:: prefix is needed: inside the class the plain name finds this method, not the free
  // function that adjusts the pair.
  SetPickers(bv::StopDateChanged({FromDate(ui->DateTimePickerStopDate->date()),
                                  FromDate(ui->DateTimePickerResumeDate->date())}));
}

void TFormAddSuspension::ResumeDateChanged() {
  if (FLoading) return;
  SetPickers(bv::ResumeDateChanged({FromDate(ui->DateTimePickerStopDate->date()),
                                    FromDate(ui->DateTimePickerResumeDate->date())}));
}

// Runs for OK and Cancel alike, so the row gets the dates either way. Nothing is posted here;
// keeping or dropping the edit is up to the caller, by the result.
void TFormAddSuspension::done(int Result) {
  try {
    // Failing to store the preferred view is only logged, so it can't keep the dates from being
    // written or the dialog from closing.
    WriteSuspensionCalendarView(FUserIniFile, FCalendarView);
  } catch (const std::exception&) {
    LogException("FormAddSuspension", std::current_exception());
  }
  const TSuspensionDates Dates =
      FCalendarView ? DatesForSelection(FSelection)
                    : TSuspensionDates{FromDate(ui->DateTimePickerStopDate->date()),
                                       FromDate(ui->DateTimePickerResumeDate->date())};
  // The fields are set before the base call, so the row is complete when the dialog reports its
  // result.
  FRow.FieldByName("Stop_Dt")->SetAsDateTime(Dates.Stop);
  FRow.FieldByName("Resume_Dt")->SetAsDateTime(Dates.Resume);
  QDialog::done(Result);
}

}  // namespace bv
