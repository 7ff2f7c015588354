#pragma once
// The small date dialog that several windows derive their date choices from: a month calendar
// in its group, OK and Cancel. It opens on today; a double-click on a day is OK. The caller
// reads the date chosen after OK.

#include <QDate>
#include <QDialog>
#include <memory>

#include "engine/support/date_time.h"

class QCalendarWidget;
class QGroupBox;

namespace Ui {
class TFormDateSelectionBase;
}

namespace bv {

class TFormDateSelectionBase : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDateSelectionBase(QWidget* Parent = nullptr);
  ~TFormDateSelectionBase() override;

  QCalendarWidget* MonthCalendar1() const;
  QGroupBox* GroupBoxSelectDate() const;
  cairn::TDateTime SelectedDate() const;
  void SetSelectedDate(cairn::TDateTime Date);

  static QDate ToQDate(cairn::TDateTime Value);
  static cairn::TDateTime FromQDate(const QDate& Date);

 protected:
  void showEvent(QShowEvent* Event) override;
  // Sets the calendar when shown: today here.
  virtual void FormShow();

 private:
  std::unique_ptr<Ui::TFormDateSelectionBase> ui;
};

}  // namespace bv
