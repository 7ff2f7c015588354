#pragma once
// The two "Delivery Statistics" windows: meals per day of chosen delivery services
// (TFormChartCountOfMeals) and delivered quantities per day of chosen meal items
// (TFormChartCountOfItems), each a stacked bar chart over the dates of a range, with its
// "Chart Options" dialog (TFormChartMealsOptions, TFormChartItemsOptions) and a landscape
// print. One family: the kind decides the texts and the data.

#include <QDialog>
#include <memory>
#include <vector>

#include "admin/delivery_chart.h"
#include "admin/ui/result_export.h"

class QAction;
class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;

class QChart;
class QChartView;
class QBarCategoryAxis;
class QCategoryAxis;

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TDateRangePair;

class TFormChartOptions : public QDialog {
  Q_OBJECT
 public:
  TFormChartOptions(TDataModule1& Module, TChartKind Kind, QWidget* Parent = nullptr);

  TDBDateEdit* DateTimePickerStart() const { return FStart; }
  TDBDateEdit* DateTimePickerEnd() const { return FEnd; }
  QListWidget* CheckListBox1() const { return FList; }
  QPushButton* ButtonOK() const { return FOK; }
  int iItemsChecked() const { return FChecked; }
  // The checked entries in list order, each with its own identifier.
  std::vector<TChartEntry> CheckedEntries() const;
  cairn::TDateTime StartDate() const;
  cairn::TDateTime EndDate() const;

  void CheckAll(bool Checked);
  void ReverseCheckmarks();
  // OK: both dates read first; a refused one keeps the dialog open on it.
  void accept() override;

 private:
  void CountChecked(bool WarnOnSeventh);

  TDataModule1& FModule;
  std::vector<TChartEntry> FEntries;
  int FChecked = 0;
  int FSetting = 0;
  TDBDateEdit* FStart;
  TDBDateEdit* FEnd;
  TDateRangePair* FPeriod;
  QListWidget* FList;
  QPushButton* FOK;
};

class TFormChartMealsOptions : public TFormChartOptions {
  Q_OBJECT
 public:
  explicit TFormChartMealsOptions(TDataModule1& Module, QWidget* Parent = nullptr)
      : TFormChartOptions(Module, ckMeals, Parent) {}
};

class TFormChartItemsOptions : public TFormChartOptions {
  Q_OBJECT
 public:
  explicit TFormChartItemsOptions(TDataModule1& Module, QWidget* Parent = nullptr)
      : TFormChartOptions(Module, ckItems, Parent) {}
};

class TFormDeliveryChart : public QDialog {
  Q_OBJECT
 public:
  TFormDeliveryChart(TDataModule1& Module, TChartKind Kind, QWidget* Parent = nullptr);
  ~TFormDeliveryChart() override;

  // Tests see the options dialog shown instead of run.
  TDialogHook OnDialogShown;
  // The print dialog; tests answer it (true: print on the printer given).
  std::function<bool(QPrinter& Printer)> OnPrintDialog;

  void ActionSetOptionsExecute();
  void ActionPrintExecute();
  // The chart on the printer's page, turned to landscape.
  void PrintChart(QPrinter& Printer);
  QChart* Chart() const { return FChart; }
  const TChartData& Data() const { return FData; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void ShowData();

  TDataModule1& FModule;
  TDeliveryChart FRules;
  TChartData FData;
  bool FShown = false;
  QChart* FChart;
  QChartView* FView;
  QBarCategoryAxis* FDates;
  QCategoryAxis* FValues;
  QLabel* FFoot;
};

class TFormChartCountOfMeals : public TFormDeliveryChart {
  Q_OBJECT
 public:
  explicit TFormChartCountOfMeals(TDataModule1& Module, QWidget* Parent = nullptr)
      : TFormDeliveryChart(Module, ckMeals, Parent) {}
};

class TFormChartCountOfItems : public TFormDeliveryChart {
  Q_OBJECT
 public:
  explicit TFormChartCountOfItems(TDataModule1& Module, QWidget* Parent = nullptr)
      : TFormDeliveryChart(Module, ckItems, Parent) {}
};

}  // namespace bv
