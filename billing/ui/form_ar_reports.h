#pragma once
// "AR Reports": the wizard of the receivables reports. Its first page lists the four reports;
// Next (or a double click) shows the chosen report's options: the general-ledger year (typed as
// two digits) for the history, the as-of date, the minimum owing and the minimum days old for
// the others, and a customer for all. Next on the options ("&Preview", "&Print" for labels)
// checks the value being edited, runs the report through the billing main window's report
// holder and returns to the list; Back returns to the list; Cancel closes the wizard.
//
// The values are kept for the whole run of the program (receivables_reports.h) and reset to
// today, the organisation's default period and no minimums each time the wizard is shown.

#include <QWidget>

#include "billing/receivables_reports.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TReportPort;

class TfrmARReports : public QWidget {
  Q_OBJECT
 public:
  TfrmARReports(TDataModule1& Core, QWidget* Parent);

  // ---- The wizard's values (also read by the statement filter)
  cairn::TDateTime GetAsOfDate1() const;
  void SetAsOfDate1(cairn::TDateTime Value);
  int32_t GetGLYear() const { return ARReportOptions().GLYear; }
  void SetGLYear(int32_t Value);
  int32_t GetGLPeriod() const { return ARReportOptions().GLPeriod; }
  void SetGLPeriod(int32_t Value) { ARReportOptions().GLPeriod = Value; }
  double GetMinOwing() const { return ARReportOptions().MinOwing; }
  void SetMinOwing(double Value);
  int32_t GetMinDays() const { return ARReportOptions().MinDays; }
  void SetMinDays(int32_t Value);
  int32_t GetCustomerID() const;
  void SetCustomerID(int32_t Value);
  int32_t GetCurrencyID() const;
  void SetCurrencyID(int32_t Value);

  QListWidget* ListReports() const { return FList; }
  QPushButton* btnBack() const { return FBack; }
  QPushButton* btnNext() const { return FNext; }
  QLabel* LabelTitle() const { return FTitle; }
  TDBDateEdit* EditAsOf() const { return FAsOf; }
  QLineEdit* EditYear() const { return FYear; }
  QComboBox* ComboCustomer() const { return FCustomer; }
  QLineEdit* EditMinOwing() const { return FMinOwing; }
  QLineEdit* EditMinDays() const { return FMinDays; }
  bool OnOptions() const;
  TARReport Chosen() const;

  void Next();
  void Back();
  // The report the options are shown for, run with the wizard's values; false when a value was
  // refused (after its message, the focus in its edit).
  bool RunReport();
  // The port the reports print through: the billing main window's report holder, unless given.
  void SetReportPort(TReportPort* Port) { FPort = Port; }

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The edit left: its value checked and stored; false (after the message, the focus back in
  // the edit with its text selected) when refused.
  bool Leave(QObject* Edit);
  void ShowYear(bool Editing);
  void ShowMinOwing(bool Editing);
  TReportPort& Port() const;
  std::string TemplateFile(const char* Name) const;

  TDataModule1& FCore;
  TReportPort* FPort = nullptr;
  QStackedWidget* FPages;
  QListWidget* FList;
  QLabel* FTitle;
  TDBDateEdit* FAsOf;
  QLineEdit* FYear;
  QComboBox* FCustomer;
  QComboBox* FCurrency;
  QLineEdit* FMinOwing;
  QLineEdit* FMinDays;
  QPushButton* FBack;
  QPushButton* FNext;
  QWidget* FYearRow[2] = {};
  QWidget* FOtherRows[6] = {};
  bool FLeaving = false;
};

}  // namespace bv
