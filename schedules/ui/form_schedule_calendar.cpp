/*
 * Lists the dates that the rules derive from the weekdays and the frequency, and prints the window
 * as a picture. A show that the program asks for restores the window's position and refills the
 * list; the close event saves the position. PrintInProgress is shared by all instances, so a
 * second calendar does not start a job while one is being painted.
 */
#include "schedules/ui/form_schedule_calendar.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "schedules/delivery_verification_rules.h"
#include "ui_form_schedule_calendar.h"

namespace bv {

bool TFormScheduleCalendar::PrintInProgress = false;

TFormScheduleCalendar::TFormScheduleCalendar(TDataModule1& Module, std::array<bool, 7> Days,
                                             std::string Frequency, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FDays(Days),
      FFrequency(std::move(Frequency)),
      ui(std::make_unique<Ui::TFormScheduleCalendar>()) {
  ui->setupUi(this);
  ui->ListBoxDates->setWrapping(true);
  ChoosePrinter = [this](QPrinter& Printer) {
    QPrintDialog Dialog(&Printer, this);
    return Dialog.exec() == QDialog::Accepted;
  };
  connect(ui->ButtonPrint, &QPushButton::clicked, this, [this] { Print(); });
  connect(ui->ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

TFormScheduleCalendar::~TFormScheduleCalendar() = default;

void TFormScheduleCalendar::SetClientName(const QString& Name) { ui->PanelTop->setText(Name); }

void TFormScheduleCalendar::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  // A position that cannot be restored is reported, and the list is still filled.
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, "ScheduleCalendar", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillList();
}

void TFormScheduleCalendar::closeEvent(QCloseEvent* Event) {
  TPositionedWidget Window(*this);
  SaveFormPos(Window, "ScheduleCalendar", FModule.UserIniFileName());
  QDialog::closeEvent(Event);
}

void TFormScheduleCalendar::FillList() {
  SetBusyCursor(FModule, true);
  ui->ListBoxDates->clear();
  // Read once, so both ends of the range rest on the same day even around midnight.
  const cairn::TDateTime Today = cairn::Today();
  for (const std::string& Entry : ScheduleCalendarEntries(FDays, FFrequency, Today, Today + 90))
    ui->ListBoxDates->addItem(ToQString(Entry));
  SetBusyCursor(FModule, false);
}

bool TFormScheduleCalendar::Print() {
  // Hidden before grab() so that the buttons are missing from the printed picture. The method has
  // no early return, so the show() calls at the end bring them back.
  ui->ButtonPrint->hide();
  ui->ButtonClose->hide();
  bool Printed = false;
  if (PrintInProgress) {
    FModule.Prompt().Show(pkWarning, PrintInProgressText);
  } else {
    QPrinter Printer;
    if (ChoosePrinter(Printer)) {
      PrintInProgress = true;
      const QPixmap Picture = grab();
      QPainter Painter;
      if (Painter.begin(&Printer)) {
        const QRect Page = Painter.viewport();
        // The picture grows or shrinks until one side fits: 800 x 600 on a page of 4000 x 6000
        // becomes 4000 x 3000, drawn from the top left corner.
        const QSize Size = Picture.size().scaled(Page.size(), Qt::KeepAspectRatio);
        Painter.drawPixmap(QRect(QPoint(0, 0), Size), Picture);
        // Only a successful end() counts as printed; a failed begin() leaves Printed false.
        Printed = Painter.end();
      }
      PrintInProgress = false;
      if (!Printed) FModule.Prompt().Show(pkError, PrintFailedText);
    }
  }
  ui->ButtonPrint->show();
  ui->ButtonClose->show();
  return Printed;
}

}  // namespace bv
