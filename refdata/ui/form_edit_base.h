#pragma once
// The base of the code-table editors: the edit page TabEdit (active on opening, on every insert
// and on a double click of the grid) and the browse page with its grid over Table1, a navigator
// and a close button. Showing opens the table; the rules object (TCodeEditorRules or an editor's
// own) stamps the "CREATE" fields after an insert and the "UPDATE" fields before a post, numbers
// new codes, guards deletes and carries changed codes. A failed save shows the duplicated-code
// message or "Unable to save this record. " and its reason, once, and leaves the record open; a
// failed edit asks to retry a lock and refreshes a changed record. Closing offers to save a
// pending edit, then closes the table.
//
// An editor derives from it, lays out its controls on the edit page (the Add helpers), gives it
// its rules and overrides the handlers it needs, calling these first.

#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/grid_layout.h"
#include "engine/access/dataset/dataset.h"

class QCheckBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

class TChangeProgressWindow;
class TCodeEditorRules;
class TCodeTable;
class TDataModule1;
class TDataSetGridModel;
class TDBCheckBox;
class TDBComboBox;
class TDBEdit;
struct TCodeEditorDef;

inline constexpr std::string_view SaveBeforeClosingWindowText =
    "Save changes to data before closing window?";

// A choice of a drop-down: the text shown and the code stored.
using TChoiceList = std::vector<std::pair<QString, QString>>;

class TFormEditBase : public QDialog {
  Q_OBJECT
 public:
  // An editor of the family: caption, table, order and filter from its row.
  TFormEditBase(TDataModule1& Module, const TCodeEditorDef& Def, QWidget* Parent = nullptr);
  // An editor of a table outside the family, with the shared stamps only.
  TFormEditBase(TDataModule1& Module, std::string_view TableName, QWidget* Parent = nullptr);
  ~TFormEditBase() override;

  cairn::TCairnTable& Table1() const;
  TCodeTable& CodeTable() const { return *FTable1; }
  cairn::TDataSource* DataSource1() const { return FDataSource1.get(); }
  cairn::TCairnQuery& QueryGetLastID() const { return *FQueryGetLastID; }
  cairn::TCairnQuery& QueryGetRecordCount() const { return *FQueryGetRecordCount; }
  cairn::TCairnQuery& QueryCheckForUsage() const { return *FQueryCheckForUsage; }
  QTabWidget* RzPageControl1() const { return FPages; }
  QWidget* TabEdit() const { return FTabEdit; }
  QWidget* TabBrowse() const { return FTabBrowse; }
  QTableView* wwDBGrid2() const { return FGrid; }
  QPushButton* ButtonClose() const { return FButtonClose; }
  TCodeEditorRules& Rules() const { return *FRules; }
  // The browse grid read again (after the table's rows change).
  void RefreshGrid();
  // The browse grid's title of a field's column (the field's name otherwise).
  void SetColumnTitle(const std::string& Field, const QString& Title) { FTitles[Field] = Title; }
  // The grid shows these columns only, in this order (widths in characters).
  void SetGridColumns(std::vector<TGridColumn> Columns) { FColumns = std::move(Columns); }
  // The navigator's delete: asks, then deletes through the rules (the delete and the rows it
  // takes with it as one change).
  void DeleteRecord();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  // The edit page's fields, for descendants to fill.
  QFormLayout* EditFields() const { return FEditFields; }
  // The bottom bar beside the navigator, for a search box.
  QHBoxLayout* BottomBar() const { return FBottom; }
  TDataModule1& Module() const { return FModule; }
  // Replaces the rules (the shared ones by default); the form keeps them.
  void SetRules(std::unique_ptr<TCodeEditorRules> Rules);
  // A rules object of the editor's kind over the form's table and queries.
  template <class TRules, class... TArgs>
  void UseRules(const TCodeEditorDef& Def, TArgs&&... Args) {
    SetRules(std::make_unique<TRules>(FModule, Def, *FTable1, *FQueryGetLastID,
                                      *FQueryCheckForUsage, std::forward<TArgs>(Args)...));
  }

  // Controls of the edit page, bound to a field of Table1 and added with their caption.
  TDBEdit* AddEdit(const QString& Caption, const char* Field, const char* Name,
                   bool ReadOnly = false, int MaxLength = 0);
  TDBCheckBox* AddCheck(const QString& Caption, const char* Field, const char* Name);
  // A drop-down list of choices; Clearable adds an empty first choice that clears the field.
  TDBComboBox* AddChoice(const QString& Caption, const char* Field, const char* Name,
                         const TChoiceList& Choices, bool Clearable = false);
  // Refills a drop-down's choices, keeping the row's value shown.
  static void FillChoices(TDBComboBox& Combo, const TChoiceList& Choices, bool Clearable);
  // The edit takes the picture mask (app/ui/picture_mask.h); an empty one takes anything.
  static void SetPictureMask(QLineEdit& Edit, const std::string& Mask);
  // An incremental search box on the bottom bar: the first row whose Field begins with what is
  // typed (the table's order is that field's index).
  void AddSearch(const QString& Caption, const char* Field);

  virtual void FormShow();
  // Closing: false keeps the window open (a pending save was refused).
  virtual bool FormClose();
  virtual void Table1BeforeInsert(cairn::TDataSet& DataSet);
  virtual void Table1AfterInsert(cairn::TDataSet& DataSet);
  virtual void Table1BeforePost(cairn::TDataSet& DataSet);
  virtual void Table1BeforeDelete(cairn::TDataSet& DataSet);
  virtual void Table1PostError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                               cairn::TDataAction& Action);
  virtual void Table1EditError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                               cairn::TDataAction& Action);
  // The current record changed or moved (Field: nullptr), or one of its fields changed.
  virtual void DataSource1DataChange(cairn::TField* Field) {}

 private:
  void Build();
  void BuildNavigator(QWidget* Bar);
  void Navigate(const char* Button);
  TDataModule1& FModule;
  std::unique_ptr<TCodeEditorDef> FOwnDef;
  std::unique_ptr<TCodeTable> FTable1;
  std::unique_ptr<cairn::TDataSource> FDataSource1;
  std::unique_ptr<cairn::TCairnQuery> FQueryGetLastID;
  std::unique_ptr<cairn::TCairnQuery> FQueryGetRecordCount;
  std::unique_ptr<cairn::TCairnQuery> FQueryCheckForUsage;
  std::unique_ptr<TCodeEditorRules> FRules;
  std::unique_ptr<TChangeProgressWindow> FProgress;
  // A code was saved or deleted: the main window's lists are read again when the editor closes.
  bool FSaved = false;
  std::unique_ptr<TDataSetGridModel> FModel;
  QTabWidget* FPages = nullptr;
  QWidget* FTabEdit = nullptr;
  QWidget* FTabBrowse = nullptr;
  QTableView* FGrid = nullptr;
  QFormLayout* FEditFields = nullptr;
  QHBoxLayout* FBottom = nullptr;
  QPushButton* FButtonClose = nullptr;
  bool FShown = false;
  std::map<std::string, QString> FTitles;
  std::vector<TGridColumn> FColumns;
};

}  // namespace bv
