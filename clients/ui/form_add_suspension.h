#pragma once
// The suspension dialog over the current row of the suspension query: the suspended days picked
// on a month calendar (at most 62 of them) or as stop and resume dates, the reason and who
// entered it. Closing writes the shown view's dates into the row; the caller posts or cancels.

#include <QDialog>
#include <memory>
#include <string>

#include "clients/suspension_rules.h"

class QDate;

namespace cairn {
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace Ui {
class TFormAddSuspension;
}

namespace bv {

class TFormAddSuspension : public QDialog {
  Q_OBJECT
 public:
  // The row edited, its data source (for the reason and user edits) and the user ini file that
  // keeps the view chosen.
  TFormAddSuspension(cairn::TDataSet& Row, cairn::TDataSource& Source, std::string UserIniFile,
                     QWidget* Parent = nullptr);
  ~TFormAddSuspension() override;

  bool CalendarView() const { return FCalendarView; }
  void SetCalendarView(bool Calendar);
  TCalendarSelection Selection() const { return FSelection; }
  // A click on a day: a new selection, or with Extend the selection reaching it (kept within
  // 62 days).
  void SelectDay(const QDate& Day, bool Extend);
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormShow();
  void StopDateChanged();
  void ResumeDateChanged();
  void SetPickers(TSuspensionDates Dates);
  void PaintSelection();
  cairn::TDataSet& FRow;
  std::string FUserIniFile;
  std::unique_ptr<Ui::TFormAddSuspension> ui;
  TCalendarSelection FSelection;
  TCalendarSelection FPainted;
  bool FCalendarView = true;
  bool FLoading = false;
};

}  // namespace bv
