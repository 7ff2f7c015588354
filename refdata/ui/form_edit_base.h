#pragma once
// The base of the code-table editors: a browse page (a grid; a double click opens the edit
// page) and the edit page TabEdit over Table1, a navigator and a close button. Showing opens the
// table; inserting shows the edit page and dates the "CREATE" fields; saving stamps the "UPDATE"
// fields; failed saves and edits get the data module's answers (duplicate code, locks, a record
// changed underneath). Closing offers to save a pending edit, then closes the table.
// Descendants add their own handlers by overriding the Table1 methods and calling these first.

#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QFormLayout;
class QPushButton;
class QTabWidget;
class QTableView;

namespace cairn {
class TCairnTable;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDataSetGridModel;

inline constexpr std::string_view SaveBeforeClosingWindowText =
    "Save changes to data before closing window?";

class TFormEditBase : public QDialog {
  Q_OBJECT
 public:
  TFormEditBase(TDataModule1& Module, std::string_view TableName, QWidget* Parent = nullptr);
  ~TFormEditBase() override;

  cairn::TCairnTable& Table1() const { return *FTable1; }
  cairn::TDataSource* DataSource1() const { return FDataSource1.get(); }
  QTabWidget* RzPageControl1() const { return FPages; }
  QWidget* TabEdit() const { return FTabEdit; }
  QTableView* wwDBGrid2() const { return FGrid; }
  // The browse grid read again (after the table's rows change).
  void RefreshGrid();
  // The browse grid's title of a field's column (the field's name otherwise).
  void SetColumnTitle(const std::string& Field, const QString& Title) { FTitles[Field] = Title; }
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  // The edit page's fields, for descendants to fill.
  QFormLayout* EditFields() const { return FEditFields; }
  TDataModule1& Module() const { return FModule; }
  virtual void FormShow();
  virtual void Table1BeforeInsert(cairn::TDataSet& DataSet);
  virtual void Table1AfterInsert(cairn::TDataSet& DataSet);
  virtual void Table1BeforePost(cairn::TDataSet& DataSet);
  virtual void Table1BeforeDelete(cairn::TDataSet& DataSet);

 private:
  void BuildNavigator(QWidget* Bar);
  void Navigate(const char* Button);
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnTable> FTable1;
  std::unique_ptr<cairn::TDataSource> FDataSource1;
  std::unique_ptr<TDataSetGridModel> FModel;
  QTabWidget* FPages;
  QWidget* FTabEdit;
  QTableView* FGrid;
  QFormLayout* FEditFields;
  bool FShown = false;
  std::map<std::string, QString> FTitles;
};

}  // namespace bv
