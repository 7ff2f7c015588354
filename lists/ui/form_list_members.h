#pragma once
// "List Members": one list's members in the multi-select grid, with the Invited and Confirmed
// check boxes and the quantity edited in place, and the bulk commands on them: adding, removing,
// copying to another list, the marks, quantities, hiding and showing, the Confirmed filters,
// sorting and grouping by a column, the member's client record, the printed reports and the
// exports. The lists window shows it modally for its current list.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/report_port.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;

namespace cairn {
class TDataSource;
}

namespace bv {

class TDataModuleLists;
class TFileDialogPort;
class TListMembersRules;
class TMultiSelectGrid;
struct TMemberExport;

class TFormListMembers : public QDialog {
  Q_OBJECT
 public:
  // Rights: the lists window's letter.
  TFormListMembers(TDataModuleLists& Lists, int32_t ListID, const QString& Rights,
                   QWidget* Parent = nullptr);
  ~TFormListMembers() override;

  TListMembersRules& Rules() const { return *FRules; }
  TMultiSelectGrid* Grid() const { return FGrid; }
  QAction* Action(const char* Name) const;
  QMenu* Menu(const char* Name) const;
  QComboBox* ComboBoxSort() const { return FSort; }
  QLineEdit* EditSearch() const { return FSearch; }
  QLabel* PaneFilter() const { return FPaneFilter; }
  QLabel* PaneCount() const { return FPaneCount; }
  QProgressBar* ProgressBar() const { return FProgress; }
  // The port the reports print through; the program's printer stands behind it.
  TReportPort& ReportPort() { return FReportPort; }
  // Runs the window's modal dialogs: exec() unless a test takes them (shown, then handed over).
  std::function<void(QDialog& Dialog)> OnDialogShown;
  // The save dialog of the exports (the platform's by default).
  void SetFileDialogs(TFileDialogPort* Dialogs) { FFileDialogs = Dialogs; }

  // ---- The commands (those on the selected rows take the current row when none is picked)
  void AddNamesToList();
  void RemoveSelectedNames();
  void RemoveAllNames();
  void CopySelectedNames();
  void ViewCurrentMember();
  void SetSelectedQuantities();
  void HideDeliveryDays();
  void ToggleFilter(int Filter);
  void PrintReport(int Report);
  void ExportRows(const TMemberExport& Export);

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildMenus(QMenuBar& Bar);
  void BuildGrid();
  void FormShow();
  // The copy read again and shown: the grid, its footers, the panes and the sort drop-down.
  void Reload();
  void ShowRows();
  void UpdateFooters();
  void ShowProgress(int Percent);
  void UpdatePanes();
  int RunDialog(QDialog& Dialog);
  // The rows picked, else the current one; their keys; and the current row's key.
  std::vector<int> SelectedOrCurrentRows() const;
  std::vector<int32_t> SelectedIDs() const;
  std::optional<int32_t> CurrentID() const;
  // Runs a command: errors shown (and logged), the cursor and the progress bar reset.
  void Command(const char* Name, const std::function<void()>& Work);

  TDataModuleLists& FLists;
  std::unique_ptr<TListMembersRules> FRules;
  std::unique_ptr<cairn::TDataSource> FClientRecordSource;
  std::unique_ptr<TFileDialogPort> FOwnFileDialogs;
  TFileDialogPort* FFileDialogs = nullptr;
  TReportPort FReportPort;
  QString FRights;
  bool FShown = false;
  bool FReadOnly = false;
  bool FSorting = false;
  TMultiSelectGrid* FGrid = nullptr;
  QComboBox* FSort = nullptr;
  QLineEdit* FSearch = nullptr;
  QLabel* FPaneFilter = nullptr;
  QLabel* FPaneCount = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton* FAddButton = nullptr;
  QPushButton* FRemoveButton = nullptr;
};

}  // namespace bv
