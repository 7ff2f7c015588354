/*
 * Reads a recurrence pattern off the dialog's controls and hands it to the rules, which make the
 * requests. The constructor wires the controls so that editing a value also picks the option it
 * belongs to, then asks the rules again whether OK may be pressed. Pattern() and Limit() keep no
 * copy and read the controls afresh at each call. The two FDatesSet flags decide whether the start
 * and the end enter the pattern, so the date handlers have to keep them up to date.
 */
#include "schedules/ui/form_recurrence.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>

#include "app/data_module1.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "ui_form_recurrence.h"

namespace bv {

namespace {

// Monday first: the position here is the index into P.WeekDays. The names must match the object
// names in the form, since the boxes found by them are used directly.
const char* const DayBoxes[7] = {"CheckBoxMonday", "CheckBoxTuesday",  "CheckBoxWednesday",
                                 "CheckBoxThursday", "CheckBoxFriday", "CheckBoxSaturday",
                                 "CheckBoxSunday"};

}  // namespace

TFormRecurrence::TFormRecurrence(TDataModule1& Module, TRequestClient Client, QWidget* Parent)
    : QDialog(Parent), FRules(Module, std::move(Client)), ui(std::make_unique<Ui::TFormRecurrence>()) {
  ui->setupUi(this);
  // The dates show blank until one is set.
  for (TDBDateEdit* D : {ui->DateTimePickerStart, ui->DateTimePickerEnd}) D->SetAllowEmpty(true);
  const auto Enable = [this] { EnableOKButton(); };
  connect(ui->RzSpinEditDaily, &QSpinBox::valueChanged, this, [this, Enable] {
    ui->RadioButtonDailyEvery->setChecked(true);
    Enable();
  });
  for (QSpinBox* S : {ui->RzSpinEditDayOfMonth, ui->RzSpinEditMonthRecurrence1})
    connect(S, &QSpinBox::valueChanged, this, [this, Enable] {
      ui->RadioButtonMonthDay->setChecked(true);
      Enable();
    });
  connect(ui->RzSpinEditMonthRecurrence2, &QSpinBox::valueChanged, this, [this, Enable] {
    ui->RadioButtonMonthThe->setChecked(true);
    Enable();
  });
  for (QComboBox* C : {ui->RzComboBoxInstance, ui->RzComboBoxDayOfMonth})
    connect(C, &QComboBox::currentIndexChanged, this, [this, Enable] {
      ui->RadioButtonMonthThe->setChecked(true);
      Enable();
    });
  connect(ui->RzSpinEditNumberOfOccurrences, &QSpinBox::valueChanged, this, [this, Enable] {
    // A count needs a first day, so an unset start becomes today; one already chosen is kept.
    if (!FDatesSet[0]) {
      FDatesSet[0] = true;
      ui->DateTimePickerStart->setDate(TFormDateSelectionBase::ToQDate(cairn::Today()));
    }
    ui->RadioButtonEndAfter->setChecked(true);
    Enable();
  });
  connect(ui->DateTimePickerStart, &TDBDateEdit::dateChanged, this, [this, Enable] {
    FDatesSet[0] = true;
    TRecurrencePattern P = Pattern();
    RecurrenceStartChanged(P);
    // An end that was never set stays blank, even if the rule put one into P.
    if (P.End && FDatesSet[1]) {
      // The rule may have moved the end to suit the new start. Unblocked, setting it would run the
      // end handler, which switches the range to End By and writes the start back.
      const QSignalBlocker Block(ui->DateTimePickerEnd);
      ui->DateTimePickerEnd->setDate(TFormDateSelectionBase::ToQDate(*P.End));
    }
    Enable();
  });
  connect(ui->DateTimePickerEnd, &TDBDateEdit::dateChanged, this, [this, Enable] {
    FDatesSet[1] = true;
    // Checked before Pattern() is read, so that the rule sees the range as ending by a date.
    ui->RadioButtonEndBy->setChecked(true);
    TRecurrencePattern P = Pattern();
    RecurrenceEndChanged(P);
    if (P.Start) {
      const QSignalBlocker Block(ui->DateTimePickerStart);
      // The rule can supply a start where none was set. The flag goes up by hand, because the
      // blocked signal cannot run the start handler that would do it.
      FDatesSet[0] = true;
      ui->DateTimePickerStart->setDate(TFormDateSelectionBase::ToQDate(*P.Start));
    }
    Enable();
  });
  for (const char* Box : DayBoxes)
    connect(findChild<QCheckBox*>(Box), &QCheckBox::toggled, this, Enable);
  connect(ui->RzSpinEditEveryNumberOfWeeks, &QSpinBox::valueChanged, this, Enable);
  connect(ui->PageControlRecurrence, &QTabWidget::currentChanged, this, Enable);
  for (QRadioButton* R : {ui->RadioButtonEndAfter, ui->RadioButtonEndBy})
    connect(R, &QRadioButton::toggled, this, Enable);
  // The editor reloads its list after OK whatever was answered on the way.
  connect(ui->ButtonOK, &QPushButton::clicked, this, [this] {
    // A limit that leaves no weekday keeps the dialog open for another choice.
    if (!FRules.DaysToScheduleOn(FromQString(ui->ComboBoxService->currentText()), Limit()))
      return;
    Generate();
    accept();
  });
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormRecurrence::~TFormRecurrence() = default;

// Show events from the window system, such as a restore after minimizing, stop at the
// spontaneous() test; refilling the lists there would throw away the user's choice of service and
// route.
void TFormRecurrence::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  setWindowTitle(ToQString(FRules.Caption()));
  int Selected = 0;
  ui->ComboBoxService->clear();
  for (const std::string& E : FRules.ServiceEntries(&Selected))
    ui->ComboBoxService->addItem(ToQString(E));
  ui->ComboBoxService->setCurrentIndex(Selected);
  ui->ComboBoxRoute->clear();
  for (const std::string& E : FRules.RouteEntries()) ui->ComboBoxRoute->addItem(ToQString(E));
  ui->ComboBoxRoute->setCurrentIndex(0);
  EnableOKButton();
}

TRecurrencePattern TFormRecurrence::Pattern() const {
  TRecurrencePattern P;
  // The tab pages must stand in the order of TRecurrenceTab, as the page index is cast straight to
  // it; the instance list below relies on TMonthInstance the same way.
  P.Tab = TRecurrenceTab(ui->PageControlRecurrence->currentIndex());
  P.Daily = ui->RadioButtonDailyEvery->isChecked()     ? doEvery
            : ui->RadioButtonEveryWeekday->isChecked() ? doEveryWeekday
                                                       : doEveryWeekendDay;
  P.DailyEvery = ui->RzSpinEditDaily->value();
  P.EveryWeeks = ui->RzSpinEditEveryNumberOfWeeks->value();
  for (size_t D = 0; D < 7; ++D) P.WeekDays[D] = findChild<QCheckBox*>(DayBoxes[D])->isChecked();
  P.Monthly = ui->RadioButtonMonthDay->isChecked() ? moDay : moThe;
  P.DayOfMonth = ui->RzSpinEditDayOfMonth->value();
  P.MonthEvery1 = ui->RzSpinEditMonthRecurrence1->value();
  P.Instance = TMonthInstance(ui->RzComboBoxInstance->currentIndex());
  P.Kind = ui->RzComboBoxDayOfMonth->currentIndex();
  P.MonthEvery2 = ui->RzSpinEditMonthRecurrence2->value();
  if (FDatesSet[0]) P.Start = ui->DateTimePickerStart->Value();
  if (FDatesSet[1]) P.End = ui->DateTimePickerEnd->Value();
  P.RangeEnd = ui->RadioButtonEndAfter->isChecked() ? reEndAfter
               : ui->RadioButtonEndBy->isChecked()  ? reEndBy
                                                    : reNone;
  P.Occurrences = ui->RzSpinEditNumberOfOccurrences->value();
  return P;
}

void TFormRecurrence::EnableOKButton() { ui->ButtonOK->setEnabled(RecurrenceOKEnabled(Pattern())); }

TDayLimit TFormRecurrence::Limit() const {
  return ui->RadioButtonServiceDays->isChecked()  ? dlServiceDays
         : ui->RadioButtonAgencyDays->isChecked() ? dlAgencyDays
                                                  : dlNoLimitation;
}

std::optional<TRecurrenceRun> TFormRecurrence::Generate() {
  // Disabled while the rules work, so a second click cannot start another run. EnableOKButton()
  // then works the state out from the pattern instead of simply switching it back on.
  ui->ButtonOK->setEnabled(false);
  const std::optional<TRecurrenceRun> Run =
      FRules.Generate(Pattern(), FromQString(ui->ComboBoxService->currentText()),
                      FromQString(ui->ComboBoxRoute->currentText()), Limit());
  EnableOKButton();
  return Run;
}

}  // namespace bv
