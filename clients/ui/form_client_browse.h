#pragma once
// The browse window: the client table as a grid sharing the main window's current client,
// sorted by a click on a column title, and exported through the grid-export dialog.

#include <QMainWindow>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QTableView;

namespace bv {

class TDataModule1;
class TClientBrowseModel;
struct TGridExport;

class TFormClientBrowse : public QMainWindow {
  Q_OBJECT
 public:
  TFormClientBrowse(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormClientBrowse() override;

  // Reads the client table's rows again and selects the current client.
  void Reload();
  // A click on the title of a column (by field name).
  void TitleClick(const std::string& FieldName);
  // Selects the client table's current row (the main window moved it).
  void SelectCurrent();
  void GoToFirst();
  void GoToLast();
  // "&Export Data": the dialog, then the file and "Finished exporting the data.".
  void ActionExportExecute();
  // The grid as it stands, for the export.
  TGridExport GridContents() const;
  QTableView* Grid() const { return FGrid; }
  // Tests answer the export dialog here (shown, not run).
  std::function<void(QDialog& Dialog)> OnDialogShown;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // Escape that no control took closes the window, as it closes the dialogs.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  TDataModule1& FModule;
  TClientBrowseModel* FModel;
  QTableView* FGrid;
  QLabel* FRzStatusPaneSortOrder;
  bool FPlaced = false;
};

}  // namespace bv
