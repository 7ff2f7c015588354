/*
 * Asks for a span of dates, the kinds of delivery and the weekdays to prepare. The weekday boxes
 * are loaded from the configuration table on the first showing, while the dates start at today or
 * at what SetDates gives. When the user moves one date past the other, its handler moves the
 * other, so the span is never left reversed by an edit. The caller then reads both dates and the
 * type letter, and asks DayChecked about single dates.
 */
#include "deliveries/ui/form_prepare_date_range.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "deliveries/delivery_support.h"
#include "deliveries/ui/dialog_buttons.h"
#include "engine/access/table.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

// The configuration fields for the weekdays, Monday first. DayBoxes, the short headings and FDays
// run in the same order and are read with the same index, so all four have to change together.
constexpr const char* DayFlags[] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};
constexpr const char* DayBoxes[] = {"CheckBoxMonday",   "CheckBoxTuesday", "CheckBoxWednesday",
                                    "CheckBoxThursday", "CheckBoxFriday",  "CheckBoxSaturday",
                                    "CheckBoxSunday"};

}  // namespace

TFormPrepareDateRange::TFormPrepareDateRange(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormPrepareDateRange");
  setWindowTitle("Prepare a Range of Dates");
  auto* Layout = new QVBoxLayout(this);
  auto* Fields = new QFormLayout;
  // Both pickers are made alike, apart from their name and the display format that
  // RangeDateDisplay gives for the start or the end.
  auto Picker = [this](const char* Name, bool Start) {
    TDBDateEdit* Edit = NewDateEdit(this, Name, cairn::Today());
    Edit->SetShowWeekday(true);
    Edit->SetDisplayFormat(RangeDateDisplay(Start));
    Edit->setMinimumDate(QDate(1950, 1, 1));
    return Edit;
  };
  FStart = Picker("DateTimePickerStart", true);
  FEnd = Picker("DateTimePickerEnd", false);
  auto* StartLabel = new QLabel("&Start of Date Range:", this);
  StartLabel->setBuddy(FStart);
  auto* EndLabel = new QLabel("&End of Date Range:", this);
  EndLabel->setBuddy(FEnd);
  Fields->addRow(StartLabel, FStart);
  Fields->addRow(EndLabel, FEnd);
  FDeliveryType = new QComboBox(this);
  FDeliveryType->setObjectName("wwDBComboBoxDeliveryType");
  // DeliveryTypeLetter returns only the first letter of these captions, so they must go on
  // starting with different letters: A, O, E, S and B.
  for (const char* Text : {"All Delivery Types", "Ongoing Only", "Episodic Only", "Scheduled Only",
                           "Both Episodic and Scheduled"})
    FDeliveryType->addItem(Text);
  FDeliveryType->setCurrentIndex(0);
  auto* TypeLabel = new QLabel("&DeliveryTypes:", this);
  TypeLabel->setBuddy(FDeliveryType);
  Fields->addRow(TypeLabel, FDeliveryType);
  Layout->addLayout(Fields);

  auto* Days = new QGroupBox("Days of the Week to Prepare:", this);
  Days->setObjectName("GroupBoxDays");
  auto* DaysLayout = new QGridLayout(Days);
  // The heading "Mon  Tue  Wed  Thu   Fri   Sat   Sun", a day over each box.
  const char* Short[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int I = 0; I < 7; ++I) {
    auto* Heading = new QLabel(Short[I], Days);
    Heading->setObjectName(QString("LabelDay") + Short[I]);
    Heading->setAlignment(Qt::AlignCenter);
    DaysLayout->addWidget(Heading, 0, I);
    FDays[size_t(I)] = new QCheckBox(Days);
    FDays[size_t(I)]->setObjectName(DayBoxes[I]);
    FDays[size_t(I)]->setAccessibleName(Short[I]);
    FDays[size_t(I)]->setToolTip(Short[I]);
    Heading->setBuddy(FDays[size_t(I)]);
    DaysLayout->addWidget(FDays[size_t(I)], 1, I, Qt::AlignHCenter);
  }
  Layout->addWidget(Days);
  AddOKCancelButtons(*this, *Layout);
  // Done before the handlers are connected, so the opening range is one day, today.
  SetDates(cairn::Today(), cairn::Today());
  connect(FStart, &TDBDateEdit::dateChanged, this,
          &TFormPrepareDateRange::wwDBDateTimePickerStartChange);
  connect(FEnd, &TDBDateEdit::dateChanged, this,
          &TFormPrepareDateRange::wwDBDateTimePickerEndChange);
}

cairn::TDateTime TFormPrepareDateRange::StartDate() const {
  return TFormDateSelectionBase::FromQDate(FStart->date());
}

cairn::TDateTime TFormPrepareDateRange::EndDate() const {
  return TFormDateSelectionBase::FromQDate(FEnd->date());
}

// Blocked signals keep the handlers from acting between the two calls: moving an old range of 1 to
// 3 May to 10 to 12 May would otherwise first push the end to 17 May. The dates are taken as
// given, so the caller must pass Start no later than End.
void TFormPrepareDateRange::SetDates(cairn::TDateTime Start, cairn::TDateTime End) {
  const QSignalBlocker A(FStart), B(FEnd);
  FStart->setDate(TFormDateSelectionBase::ToQDate(Start));
  FEnd->setDate(TFormDateSelectionBase::ToQDate(End));
}

// "Ongoing Only" gives "O" and "Both Episodic and Scheduled" gives "B"; an empty choice gives an
// empty string.
std::string TFormPrepareDateRange::DeliveryTypeLetter() const {
  const QString Text = FDeliveryType->currentText();
  return Text.isEmpty() ? std::string() : FromQString(Text.left(1));
}

// DayOfTheWeek counts from 1 for Monday to 7 for Sunday, so a Wednesday, 3, reads the box at index
// 2.
bool TFormPrepareDateRange::DayChecked(cairn::TDateTime Date) const {
  return FDays[size_t(cairn::DayOfTheWeek(Date) - 1)]->isChecked();
}

void TFormPrepareDateRange::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored. Together with FShown this loads the boxes just once, so days the user has changed
  // are not reset.
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  FormShow();
}

// Takes the weekday ticks from the first record of the configuration table, which is opened if
// needed and left open. On a failure the user sees the error, and boxes not yet reached keep their
// state.
void TFormPrepareDateRange::FormShow() {
  try {
    cairn::TCairnTable& Config = *FModule.TableConfig;
    if (!Config.Active()) FModule.OpenTable(Config, false);
    Config.First();
    for (int I = 0; I < 7; ++I) FDays[size_t(I)]->setChecked(FlagOf(Config.FindField(DayFlags[I])));
  } catch (const std::exception& E) {
    LogError("TFormPrepareDateRange.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormPrepareDateRange::wwDBDateTimePickerStartChange() {
  // Equal dates are a valid range of one day and are left alone. With the end at 5 May, a start of
  // 10 May moves the end to 17 May.
  if (FStart->date() > FEnd->date()) {
    // The end is set by code here, so its own handler is kept out of it.
    const QSignalBlocker Block(FEnd);
    FEnd->setDate(FStart->date().addDays(7));
  }
}

// The mirror of the start's handler, where the date just edited wins: with the start at 20 May, an
// end of 12 May moves the start back to 5 May.
void TFormPrepareDateRange::wwDBDateTimePickerEndChange() {
  if (FEnd->date() < FStart->date()) {
    const QSignalBlocker Block(FStart);
    FStart->setDate(FEnd->date().addDays(-7));
  }
}

}  // namespace bv
