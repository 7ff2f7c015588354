#pragma once
// "Query Builder": the database's tables and their fields as a tree of picks beside the SQL
// text, and under "Joins" how each table after the first is joined to one before it (the join
// the tables' shared fields suggest is offered at once; the kind and the two fields can be
// changed, a pair of fields holding different kinds of value is refused). Picking gives the
// SELECT; leaving the text rebuilds the picks from it; a table not joined gives no SQL and is
// named under the joins. The text runs
// (executed when it changes data, otherwise opened on the "Results" page), loads from and
// saves to ".sql" files.

#include <QDialog>
#include <memory>
#include <vector>

#include "admin/query_design.h"
#include "admin/ui/result_export.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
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
  // The tree's checks, the joins and the design's problem as the design says.
  void ShowDesign();
  void ShowJoins();
  // A join's kind or one of its fields chosen in row Row of the joins (OtherChosen: the field of
  // the table before it).
  void JoinEdited(int Row, bool OtherChosen);
  // The design changed by the picks or the joins: the text follows.
  void DesignChanged();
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
  QGroupBox* FJoinsBox;
  QTableWidget* FJoins;
  QLabel* FDesignProblem;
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
