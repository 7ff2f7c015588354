#pragma once
// "Order Stops within Routes": staff pick a route and a weekday view, retrieve its clients by
// stop, renumber them by hand or with the bulk commands, edit each client's directions and make
// the changes permanent. The rules (TOrderRoutesRules) hold the copy and the save; this window
// shows them and asks the dialogs.

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/report_port.h"

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;

namespace cairn {
class TDataSource;
}

namespace bv {

class TDataModule1;
class TDBRichEdit;
class TFormGoogleRouting;
class TMultiSelectGrid;
class TOrderRoutesRules;

class TFormOrderRoutes : public QDialog {
  Q_OBJECT
 public:
  explicit TFormOrderRoutes(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormOrderRoutes() override;

  // The one open stop-ordering window, else null.
  static TFormOrderRoutes* Global();

  TOrderRoutesRules& Rules() const { return *FRules; }
  QAction* Action(const char* Name) const;
  QComboBox* RzComboBoxRoutes() const { return FRoutes; }
  QComboBox* RzComboBoxDay() const { return FDay; }
  QCheckBox* CheckBoxActiveOnly() const { return FActiveOnly; }
  TMultiSelectGrid* wwDBGridRoute() const { return FGrid; }
  TDBRichEdit* DBRichEditdirections() const { return FDirections; }
  QMenu* PopupMenu() const { return FPopup; }
  TReportPort& ReportPort() { return FReportPort; }

  // Tests answer the command dialogs here instead of running them.
  std::function<void(QDialog&)> OnDialogShown;
  // Tests take the directions window here before it shows.
  std::function<void(TFormGoogleRouting&)> OnDirectionsWindow;
  TFormGoogleRouting* DirectionsWindow() const;

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QAction* AddAction(const char* Name, const char* Caption, const char* Shortcut,
                     std::function<void()> Work);
  void BuildGrid();
  void FormShow();
  void Command(const char* Name, const std::function<void()>& Work);
  int RunDialog(QDialog& Dialog);
  void Retrieve();
  void ShowRows();
  void EnableActions(bool AnyRow, bool MoreRows);
  std::vector<std::vector<uint8_t>> Selection() const;
  void ResetStops();
  void ResetRoutes();
  void IncrementStops();
  void Move(bool Up);
  void AssignArbitraryStops();
  void SendToMapping();
  void PrintListing();
  // The current row's client in the quick edit window; OK saves it.
  void ViewClientInfo();
  // The grid to a file in the form the export dialog gives.
  void ExportRecords();

  TDataModule1& FModule;
  std::unique_ptr<TOrderRoutesRules> FRules;
  QComboBox* FRoutes = nullptr;
  QComboBox* FDay = nullptr;
  QCheckBox* FActiveOnly = nullptr;
  TMultiSelectGrid* FGrid = nullptr;
  TDBRichEdit* FDirections = nullptr;
  std::unique_ptr<cairn::TDataSource> FDirectionsSource;
  QMenu* FPopup = nullptr;
  QAction* FIncludeEpisodics = nullptr;
  TReportPort FReportPort;
  QPointer<TFormGoogleRouting> FDirectionsWindow;
  bool FShown = false;
  bool FLayoutLoaded = false;
  bool FClosed = false;
};

}  // namespace bv
