#pragma once
// The history windows: "Client Status History" (the current client's History rows, following
// the client), "System History" (rows that belong to no client, with a filter) and "Recent
// Stops and Suspensions" (the report of clients stopped or suspended recently who still have a
// delivery on a chosen date).

#include <QDialog>
#include <memory>

#include "clients/status_change_rules.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TDataSetGridModel;
class TReportPort;

class TFormClientHistory : public QDialog {
  Q_OBJECT
 public:
  explicit TFormClientHistory(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormClientHistory() override;
  cairn::TCairnQuery& QueryHistory() const { return *FQuery; }
  // Reads the current client's rows again (the window follows the main window's client).
  void Refresh();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  std::unique_ptr<cairn::TDataSource> FSource;
  TDataSetGridModel* FModel;
  bool FReloadPending = false;
};

class TFormSystemHistory : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSystemHistory(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormSystemHistory() override;
  cairn::TCairnQuery& QueryHistory() const { return *FQuery; }
  void ButtonFilterClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  TDataSetGridModel* FModel;
  QLineEdit* FFilterValue;
  QPushButton* FFilter;
};

class TFormRecentStops : public QDialog {
  Q_OBJECT
 public:
  TFormRecentStops(TDataModule1& Module, TReportPort& Report, QWidget* Parent = nullptr);
  ~TFormRecentStops() override;
  void SetDates(cairn::TDateTime DeliveryDate, cairn::TDateTime RecencyDate);
  // Runs the report; the dialog stays open.
  void BtnOKClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  TReportPort& FReport;
  TDBDateEdit* FDelivery;
  TDBDateEdit* FRecency;
  QRadioButton* FScreen;
  std::unique_ptr<cairn::TCairnQuery> FStopped;
  std::unique_ptr<cairn::TDataSource> FStoppedSource;
};

}  // namespace bv
