/*
 * Asks the user for a period and a kind of service and remembers the answers between showings. The
 * constructor builds the widgets with today's dates and a disabled OK; the show event then loads
 * the stored choices and the hide event writes them back. Loading and saving both go through
 * FSection, so a descendant that changes it in its constructor gets settings of its own. The
 * service box enables OK, and OK closes the dialog through done, which hides it and so also saves.
 */
#include "deliveries/ui/form_date_range.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/support/conversions.h"

namespace bv {

namespace {

// Day 0 of a TDateTime is 30 December 1899 and the cast drops the time of day: 2.75 becomes 2,
// which is 1 January 1900.
QDate QDateOf(cairn::TDateTime Date) {
  return QDate(1899, 12, 30).addDays(int64_t(Date));
}

// The inverse of QDateOf: 1 January 1900 gives 2, with no time part.
cairn::TDateTime DateOf(const QDate& Date) {
  return cairn::TDateTime(QDate(1899, 12, 30).daysTo(Date));
}

}  // namespace

TFormDateRange::TFormDateRange(TDataModule1& Module, QWidget* Parent)
    : TBaseForm(Parent), FModule(Module) {
  setObjectName("FormDateRange");
  setWindowTitle("Date Range");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* Layout = new QVBoxLayout(this);
  FDateRange = new QGroupBox("Select a Date Range for the analysis:", this);
  FDateRange->setObjectName("GroupBoxDateRange");
  auto* Dates = new QGridLayout(FDateRange);
  auto* From = new QLabel("From", FDateRange);
  From->setObjectName("LabelDatePrompt");
  auto* To = new QLabel("To (and including)", FDateRange);
  To->setObjectName("LabelEndDate");
  FStart = new TDBDateEdit(FDateRange);
  FStart->setObjectName("DateTimePickerStart");
  FEnd = new TDBDateEdit(FDateRange);
  FEnd->setObjectName("DateTimePickerEnd");
  for (TDBDateEdit* Picker : {FStart, FEnd}) Picker->setMinimumDate(QDate(1900, 1, 1));
  From->setBuddy(FStart);
  To->setBuddy(FEnd);
  Dates->addWidget(From, 0, 0);
  Dates->addWidget(FStart, 0, 1);
  Dates->addWidget(To, 1, 0);
  Dates->addWidget(FEnd, 1, 1);
  Layout->addWidget(FDateRange);

  FServiceGroup = new QGroupBox("Select a Service for the analysis:", this);
  FServiceGroup->setObjectName("GroupBoxService");
  auto* Services = new QVBoxLayout(FServiceGroup);
  FService = new QComboBox(FServiceGroup);
  FService->setObjectName("ComboBoxService");
  FService->addItems({"Counseling Services", "Meal Delivery Services", "All Services"});
  Services->addWidget(FService);
  Layout->addWidget(FServiceGroup);

  auto* Buttons = new QDialogButtonBox(this);
  FOK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  FCancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  FCancel->setObjectName("ButtonCancel");
  connect(FOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  // activated is emitted for a choice by the user, not for setCurrentIndex, so restoring a service
  // in FormShow leaves OK as it was.
  connect(FService, &QComboBox::activated, this, [this] { ComboBoxServiceChange(); });

  // FormCreate: the period is today until the settings say otherwise.
  const QDate Today = QDateOf(cairn::Today());
  FStart->setDate(Today);
  FEnd->setDate(Today);
}

void TFormDateRange::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // A spontaneous event comes from the window system, such as a restore after minimizing. Loading
  // then would overwrite choices the user is still making.
  if (!Event->spontaneous()) FormShow();
}

void TFormDateRange::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous()) FormHide();
  TBaseForm::hideEvent(Event);
}

// Loads service, start and end in that order. A failure is logged and the widgets not yet reached
// keep their present values.
void TFormDateRange::FormShow() {
  try {
    const TIniFile Ini(FModule.UserIniFileName());
    const int Service = StoredIndex(Ini.ReadString(FSection, "ServiceSelection", "0"));
    // An index outside the list selects nothing: with three entries, 2 shows the last one and 3
    // becomes -1.
    FService->setCurrentIndex(Service >= 0 && Service < FService->count() ? Service : -1);
    const cairn::TDateTime Today = cairn::Today();
    FStart->setDate(QDateOf(StoredDateOr(Ini.ReadString(FSection, "StartDate", ""), Today)));
    FEnd->setDate(QDateOf(StoredDateOr(Ini.ReadString(FSection, "EndDate", ""), Today)));
  } catch (const std::exception& E) {
    LogError("TFormDateRange.FormShow", E.what());
  }
  // BitBtnOKClick disables Cancel, so a dialog shown a second time needs it enabled again.
  FCancel->setEnabled(true);
}

// Runs for Cancel as well as OK, so the choices are kept either way. A failed write is logged and
// does not stop the dialog from closing.
void TFormDateRange::FormHide() {
  try {
    TIniFile Ini(FModule.UserIniFileName());
    Ini.WriteString(FSection, "ServiceSelection", std::to_string(FService->currentIndex()));
    Ini.WriteString(FSection, "StartDate", cairn::DateToStr(DateOf(FStart->date())));
    Ini.WriteString(FSection, "EndDate", cairn::DateToStr(DateOf(FEnd->date())));
  } catch (const std::exception& E) {
    LogError("TFormDateRange.FormHide", E.what());
  }
}

void TFormDateRange::ComboBoxServiceChange() {
  FOK->setEnabled(!FService->currentText().isEmpty());
}

void TFormDateRange::BitBtnOKClick() {
  FOK->setEnabled(false);
  FCancel->setEnabled(false);
  done(Accepted);
}

// With start 10 May and end 3 May, the end becomes 10 May. Where both handlers are bound, the
// strict comparison stops them from calling each other endlessly, as equal dates change nothing.
void TFormDateRange::DateTimePickerStartChange() {
  if (FEnd->date() < FStart->date()) FEnd->setDate(FStart->date());
}

void TFormDateRange::DateTimePickerEndChange() {
  if (FStart->date() > FEnd->date()) FStart->setDate(FEnd->date());
}

}  // namespace bv
