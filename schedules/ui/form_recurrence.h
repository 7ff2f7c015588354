#pragma once
// The auto-scheduler's dialog: a daily, weekly or monthly pattern, its range, the service and
// route of the requests and the days they are limited to. OK asks, makes the requests and
// reports; the caller reloads its list afterwards.

#include <QDialog>
#include <memory>

#include "schedules/recurrence_rules.h"

namespace Ui {
class TFormRecurrence;
}

namespace bv {

class TDataModule1;

class TFormRecurrence : public QDialog {
  Q_OBJECT
 public:
  TFormRecurrence(TDataModule1& Module, TRequestClient Client, QWidget* Parent = nullptr);
  ~TFormRecurrence() override;

  void SetDeliveryType(const std::string& Kind) { FRules.SetDeliveryType(Kind); }
  // The pattern the controls hold.
  TRecurrencePattern Pattern() const;
  TDayLimit Limit() const;
  void EnableOKButton();
  // The OK button: the run, or none when the question was declined.
  std::optional<TRecurrenceRun> Generate();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TRecurrenceRules FRules;
  bool FDatesSet[2] = {false, false};  // start, end: an empty date control has none
  std::unique_ptr<Ui::TFormRecurrence> ui;
};

}  // namespace bv
