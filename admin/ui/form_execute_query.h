#pragma once
// "Execute Update Query Utility": runs one of the stored statements or a typed one on the main
// database. A statement that changes data runs after the warning and is recorded in History;
// any other opens in the result grid, which can be exported. A statement's one parameter is
// asked in "Query Parameter".

#include <QDialog>
#include <memory>

#include "admin/query_runner.h"
#include "admin/ui/result_export.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace bv {

class TDataModule1;
class TDataSetGridModel;

class TFormQueryParameter : public QDialog {
  Q_OBJECT
 public:
  explicit TFormQueryParameter(QWidget* Parent = nullptr);
  QLabel* Label1() const { return FLabel; }
  QLineEdit* EditParameter() const { return FEdit; }
  QPushButton* ButtonOK() const { return FOK; }

 private:
  QLabel* FLabel;
  QLineEdit* FEdit;
  QPushButton* FOK;
};

class TFormExecuteQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TFormExecuteQuery(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormExecuteQuery() override;

  TQueryRunner& Runner() { return FRunner; }
  // Tests see the nested dialogs (parameter, export options) shown instead of run.
  TDialogHook OnDialogShown;

  void ButtonLoadClick();
  void ButtonExecuteClick();
  void ExportResultsClick();
  void PasteClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void MemoSQLChange();
  void ShowError(const char* Context);

  TDataModule1& FModule;
  TQueryRunner FRunner;
  std::unique_ptr<TDataSetGridModel> FModel;
  bool FShown = false;
  QGroupBox* FLoadGroup;
  QComboBox* FQueries;
  QPushButton* FLoad;
  QTabWidget* FPages;
  QPlainTextEdit* FMemo;
  QTableView* FGrid;
  QPushButton* FExecute;
  QProgressBar* FProgress;
  QPushButton* FClose;
};

}  // namespace bv
