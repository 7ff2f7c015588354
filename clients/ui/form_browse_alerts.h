#pragma once
// The alerts browser ("Browse Alerts/Reminders"): the follow-ups of the last two years, one row
// per recipient, coloured by how overdue they are, filtered to the user's own open ones, sorted
// by the column titles; with commands to add, edit, delete, complete an alert and to go to its
// client. The list is a read-only copy: nothing typed into it could be saved.

#include <QAbstractTableModel>
#include <QDialog>
#include <QSortFilterProxyModel>
#include <functional>
#include <optional>
#include <vector>

#include "clients/alerts_rules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace bv {

class TDataModule1;

// The rows as the grid shows them, with their colours for a day.
class TAlertsModel : public QAbstractTableModel {
 public:
  explicit TAlertsModel(QObject* Parent = nullptr) : QAbstractTableModel(Parent) {}
  void SetRows(std::vector<TAlertRow> Rows, cairn::TDateTime Today);
  const TAlertRow& Row(int Index) const { return FRows[size_t(Index)]; }
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

 private:
  std::vector<TAlertRow> FRows;
  cairn::TDateTime FToday = 0;
};

// The filter and the sort orders of the browser.
class TAlertsProxy : public QSortFilterProxyModel {
 public:
  explicit TAlertsProxy(QObject* Parent = nullptr) : QSortFilterProxyModel(Parent) {}
  void SetFilter(bool On, int32_t StaffID, bool Administrator);
  void SetOrder(TAlertSort Sort);
  TAlertSort Order() const { return FSort; }

 protected:
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override;
  bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;

 private:
  const TAlertsModel& Rows() const;
  bool FOn = true;
  int32_t FStaffID = 0;
  bool FAdministrator = false;
  TAlertSort FSort = asAlertDateTime;
};

class TFormBrowseAlerts : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBrowseAlerts(TDataModule1& Module, QWidget* Parent = nullptr);

  // Runs the alert editor modally; exec unless a test answers.
  std::function<int(QDialog& Dialog)> RunDialog;
  // The main window's alert reports.
  std::function<void()> OnReports;

  void RefreshGrid();
  void ActionAddAlertExecute();
  void ActionEditAlertExecute();
  void ActionDeleteAlertExecute();
  void ActionMarkAsCompletedExecute();
  void ActionGoToClientExecute();
  // A title click: its order, or the information that it has none.
  void TitleClicked(int Column);
  const TAlertRow* Selected() const;
  void Select(int32_t RecordID);
  QTableView* Grid() const { return FGrid; }
  TAlertsProxy& Proxy() { return FProxy; }
  TAlertsModel& Model() { return FModel; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void SetControlStates();
  void Search(const QString& Text);
  TDataModule1& FModule;
  TAlertsRules FRules;
  TAlertsModel FModel;
  TAlertsProxy FProxy;
  int32_t nAlertID = 0;
  bool lAppendMode = false;
  bool lEditAlertSaved = false;
  QTableView* FGrid;
  QComboBox* FKey;
  QLineEdit* FSearch;
  QCheckBox* FFilter;
  QPushButton* FAdd;
  QPushButton* FEdit;
  QPushButton* FDelete;
  QPushButton* FComplete;
  QPushButton* FGoTo;
  QPushButton* FReports;
};

}  // namespace bv
