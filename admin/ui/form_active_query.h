#pragma once
// "Query Builder": the database's tables and their fields as a tree of picks beside the SQL
// text. Picking gives the SELECT; leaving the text rebuilds the picks from it. The text runs
// (executed when it changes data, otherwise opened on the "Results" page), loads from and
// saves to ".sql" files.

#include <QDialog>
#include <memory>
#include <vector>

#include "admin/query_design.h"
#include "admin/ui/result_export.h"

class QAction;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TDataSetGridModel;
class TFileDialogPort;
class TQtFileDialogs;

class TFormActiveQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TFormActiveQuery(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormActiveQuery() override;

  // The file dialogs (tests give scripted ones); by default the platform's.
  void SetFileDialogs(TFileDialogPort* Dialogs) { FDialogs = Dialogs; }
  TDialogHook OnDialogShown;
  bool lUpdateQuery() const { return FUpdateQuery; }
  const TQueryDesign& Design() const { return FDesign; }
  cairn::TCairnQuery& Statement() const { return *FStatement; }

  void ActionExecuteExecute();
  void ActionLoadExecute();
  void ActionSaveExecute();
  void ActionExportExecute();
  void ActionNewQueryExecute();
  // The text has lost the focus: the picks follow it.
  void MemoSQLExit();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FillTree();
  void TreeItemChanged(QTreeWidgetItem* Item);
  // The tree's checks as the design says.
  void ShowDesign();
  void MemoSQLChange();
  void SetActionStates();
  std::vector<std::string> Lines() const;
  void SetText(const std::string& Text);
  void ShowError(const char* Context);

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FStatement;
  std::unique_ptr<TDataSetGridModel> FModel;
  std::unique_ptr<TQtFileDialogs> FPlatformDialogs;
  TFileDialogPort* FDialogs = nullptr;
  std::vector<TTableMetadata> FMetadata;
  TQueryDesign FDesign;
  bool FUpdateQuery = false;
  bool FExecutable = false;
  int FSyncing = 0;  // the tree or the text is being set from the other
  QTabWidget* FPages;
  QTreeWidget* FTree;
  QPlainTextEdit* FMemo;
  QTableView* FGrid;
  QAction* FExecute;
  QAction* FLoad;
  QAction* FSave;
  QAction* FExport;
  QAction* FNewQuery;
  QAction* FAddTable;
  QAction* FRemoveTable;
  QAction* FClose;
  QPushButton* FExecuteButton;
  QPushButton* FLoadButton;
  QPushButton* FSaveButton;
  QPushButton* FExportButton;
};

}  // namespace bv
