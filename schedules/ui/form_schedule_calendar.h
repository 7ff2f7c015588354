#pragma once
// The coming delivery dates of the client's ongoing weekly schedule (today and the next 90
// days), from the weekday boxes and the frequency the main window shows, and their printing.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QPrinter;

namespace Ui {
class TFormScheduleCalendar;
}

namespace bv {

class TDataModule1;

class TFormScheduleCalendar : public QDialog {
  Q_OBJECT
 public:
  // Days: the weekday boxes, Sunday first; Frequency: the schedule drop-down's code.
  TFormScheduleCalendar(TDataModule1& Module, std::array<bool, 7> Days, std::string Frequency,
                        QWidget* Parent = nullptr);
  ~TFormScheduleCalendar() override;

  void SetClientName(const QString& Name);
  void FillList();
  // Hides the buttons, asks for the printer and prints the window's picture; returns whether
  // a page was printed.
  bool Print();
  // The print dialog: true when a printer was chosen.
  std::function<bool(QPrinter& Printer)> ChoosePrinter;
  // Whether a print job of the program is running.
  static bool PrintInProgress;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  TDataModule1& FModule;
  std::array<bool, 7> FDays;
  std::string FFrequency;
  std::unique_ptr<Ui::TFormScheduleCalendar> ui;
};

}  // namespace bv
