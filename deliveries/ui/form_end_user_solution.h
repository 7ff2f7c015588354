#pragma once
// The report designer ("End User Reporting Solution"): the agency's own reports, kept in the
// database, not in files. On the left the report explorer (folders of rbFolder, the reports of
// the chosen folder from rbItem); on the right the chosen report, drawn on the design page (bands
// and components edited with the mouse, the keys, the palette and the property panel) and as
// template text on the template page, the two kept in step; it can be checked against the report
// layer's format, saved (into rbItem.Template) and previewed through the shared report; and the
// data page, where the database's tables and fields are listed with the
// data dictionary's aliases (rbTable, rbField, joins of rbJoin) and an SQL text is checked for the
// fields it gives (one SELECT, read-only).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/base_form.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TFormDataDictionary;
class TReportDesignPage;
class TReportPort;
class TdaCairnDataSet;
class TdaCairnSession;
class TDesignedReportData;

// The kind of a report item in rbItem.
inline constexpr int32_t ReportItemType = 1;
// The explorer's recycle bin among the folders: the reports deleted and not yet purged.
inline constexpr int32_t RecycleBinFolder = -1;

class TmyEndUserSolution : public TBaseForm {
  Q_OBJECT
 public:
  TmyEndUserSolution(TDataModule1& Module, TReportPort& Report, QWidget* Parent = nullptr);
  ~TmyEndUserSolution() override;

  QTreeWidget* FolderTree() const { return FFolders; }
  QListWidget* ItemList() const { return FItems; }
  QLineEdit* ReportName() const { return FName; }
  QPlainTextEdit* TemplateEdit() const { return FTemplate; }
  QListWidget* TableList() const { return FTables; }
  QTableWidget* FieldGrid() const { return FFields; }
  QPlainTextEdit* SQLEdit() const { return FSQL; }
  QTableWidget* SQLFieldGrid() const { return FSQLFields; }
  // The report's own data views (the template's "dataViews"), made in the query designer.
  QListWidget* DataViewList() const { return FDataViews; }
  QLabel* StatusPanel() const { return FStatus; }
  // The bands of the checked template with their components.
  QTreeWidget* BandTree() const { return FBands; }
  QLineEdit* TableAlias() const { return FTableAlias; }
  QPushButton* ButtonSave() const { return FSave; }
  QPushButton* ButtonPreview() const { return FPreview; }
  QPushButton* ButtonCheckSQL() const { return FCheckSQL; }
  QTabWidget* Pages() const { return FPages; }
  TReportDesignPage* DesignPage() const { return FDesign; }

  // The explorer's commands; the folder or item chosen is the current one of its list.
  int32_t NewFolder(const std::string& Name);
  void NewReport(const std::string& Name);
  bool SaveReport();
  // In a folder: moves the report to the recycle bin (rbItem.Deleted set); in the bin: deletes
  // it for good. Restore puts it back in its folder; emptying the bin deletes what it holds.
  void DeleteReport();
  void RestoreReport();
  void EmptyRecycleBin();
  bool InRecycleBin() const;
  bool CheckTemplate();
  void PreviewReport();
  void CheckSQL();
  void ShowTable(const std::string& TableName);
  // The data dictionary's alias of the table shown, and of one of its fields ("" removes it).
  void SaveTableAlias();
  void SaveFieldAlias(const std::string& FieldName, const std::string& Alias);
  // The data dictionary's window (aliases, field flags and joins), shown modally unless
  // OnDataDictionary shows it.
  void OpenDataDictionary();
  std::function<void(TFormDataDictionary& Dialog)> OnDataDictionary;
  // The query designer over a new data view or the chosen one; the template takes what it made.
  void NewDataView();
  void EditDataView();
  void RemoveDataView();
  int32_t CurrentFolder() const;
  int32_t CurrentItem() const;

 protected:
  void FormCreate();
  void FormClose();
  void done(int Result) override;
  // Shown again after a close: the dictionary is opened again.
  void showEvent(QShowEvent* Event) override;

 private:
  void FillFolders(int32_t Select);
  void FillItems(int32_t Select);
  void LoadItem();
  void AddDataViewPage(QGridLayout& Layout, QWidget& Page, int Row);
  void FillDataViews();
  void OpenQueryDesigner(int Row);
  void FillTables();
  // The outline of the template text as it stands; empty when it cannot be read.
  void ShowOutline();
  // The design page loads the template text when the text changed since; false (the report
  // layer's error shown unless Quiet) when the text is not a sound template.
  bool ShowDesign(bool Quiet);
  void DesignChanged();
  // The report's pipelines (the program's and the template's own data views) and their fields,
  // for the palette and the property panel.
  void FillDesignData();
  std::vector<std::string> FDesignPipelines;  // as last given to the palette
  void Status(const QString& Text);
  cairn::TCairnQuery& Statement(const std::string& SQL);

  TDataModule1& FModule;
  TReportPort& FReport;
  std::unique_ptr<TdaCairnSession> FSession;
  std::unique_ptr<TdaCairnDataSet> FDataSet;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  std::unique_ptr<cairn::TCairnTable> FTableTable, FFieldTable, FJoinTable;
  std::unique_ptr<TDesignedReportData> FDesignedData;
  QListWidget* FDataViews = nullptr;
  QTreeWidget* FFolders;
  QListWidget* FItems;
  QLineEdit* FName;
  QPlainTextEdit* FTemplate;
  QTabWidget* FPages;
  QListWidget* FTables;
  QTableWidget* FFields;
  QPlainTextEdit* FSQL;
  QTableWidget* FSQLFields;
  QLabel* FStatus;
  QTreeWidget* FBands;
  QLineEdit* FTableAlias;
  std::string FShownTable;
  QPushButton* FSave;
  QPushButton* FPreview;
  QPushButton* FCheckSQL;
  QPushButton* FRestore;
  QPushButton* FEmptyBin;
  bool FFilling = false;
  TReportDesignPage* FDesign;
  QWidget* FTextPage;
  bool FTextChanged = true;  // the text was edited since the design page last read it
  bool FSyncing = false;
};

}  // namespace bv
