#pragma once
// The list half of the billing list and edit form convention: one billing table in a grid,
// with New, Edit and Delete, the base of every billing list (currencies, banks and locations
// first; salesmen, customer types, taxes, item types, then customers, items, invoices and
// payments, which add their own numbering, filters and commands).
//
// The window has its own table on the member's table in its name order (Table1), the grid
// DBGrid1, the button panel Panel1 with "&New", "&Edit" and "&Delete", a menu bar (File:
// "&Print...", "&Close"; Records: "&New", "&Edit", "&Delete"; View: the list's own entries,
// then "&Refresh"; Help: "<Plural> &Help") and the same three commands on the grid's pop-up
// menu. A double click or Enter in the grid is Edit; Edit on an empty list is New. Delete runs
// the member's rules (question, usage tests, dependent rows) and flushes the table.
//
// New and Edit make the member's edit window (CreateEditForm), which moves the list to the row
// it posts. Print previews the list's own report: the title, a heading row and a line per row.
// Without the right to change data New and Delete are disabled (and refused by the rules).
//
// The first show sizes the window for twelve grid rows and remembers that size; a double click
// on the button panel brings it back. Every show moves to the first row. Closing only hides a
// list: the billing main window keeps it.
//
// A member derives from it, gives its columns and its edit window:
//
//   class TfrmCurrencies : public TFormBillingList {
//    public:
//     TfrmCurrencies(TDataModule1& Core, QWidget* Parent)
//         : TFormBillingList(Core, CurrencyMember(), Parent) {
//       setObjectName("frmCurrencies");
//       SetColumns({{"CurrencyName", "Name", 20}, {"ExchangeRate", "Exchange Rate", 12}});
//     }
//    protected:
//     TFormBillingEdit* CreateEditForm() override { return new TfrmCurrency(Core(),
//     parentWidget()); }
//   };

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_list_rules.h"

class QBoxLayout;
class QMenu;
class QToolButton;

namespace cairn {
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TFormBillingEdit;
class TMultiSelectGrid;
class TReportPort;

// A column of the list: its field, title and width in characters (also the report's column).
struct TBillingListColumn {
  std::string Field;
  std::string Title;
  int Width = 20;
};

class TFormBillingList : public QMainWindow {
  Q_OBJECT
 public:
  TFormBillingList(TDataModule1& Core, const TBillingListMember& Member, QWidget* Parent = nullptr);
  ~TFormBillingList() override;

  cairn::TCairnTable& Table1() const { return *FTable; }
  cairn::TDataSource& DataSource1() const { return *FDataSource; }
  TBillingListRules& Rules() const { return *FRules; }
  TDataModule1& Core() const { return FCore; }
  TMultiSelectGrid* DBGrid1() const { return FGrid; }
  QWidget* Panel1() const { return FPanel1; }
  QToolButton* btnNew() const { return FNew; }
  QToolButton* btnEdit() const { return FEdit; }
  QToolButton* btnDelete() const { return FDelete; }
  // The menu and pop-up items by their action names: "ActionNew", "ActionEdit", "ActionDelete",
  // "ActionPrint", "ActionClose", "ActionRefresh", "ActionHelp".
  QAction* Action(std::string_view Name) const;
  QMenu* ViewMenu() const { return FViewMenu; }
  // The report port the list prints through (tests attach their printer to it).
  TReportPort& ReportPort() const { return *FReport; }

  // ---- Commands (a member may replace them: the invoice list opens another folder's window)
  virtual void New();
  virtual void Edit();
  virtual void Delete();
  virtual void Print();
  void RefreshList();
  void ShowHelp();
  // Moves the list to the row with this ID, read again first; false when there is none.
  bool GotoID(int32_t ID);
  // The edit window New or Edit opened last, while it is open.
  TFormBillingEdit* LastEditForm() const;
  // The billing main window's commands on a list ("PostInvoices" ...); false for one the list
  // does not know.
  virtual bool RunCommand(std::string_view Command) { return false; }
  // What the main window asks before it shows the list again: drop the list's filter (its
  // filter dialog reset, its filter menu item unchecked, the table unfiltered).
  virtual void ClearFilter() {}
  // The show handler, run on every show and again when the main window opens a visible list.
  virtual void FormShow();

 protected:
  // The member's edit window (parented to the list's own parent, so that it outlives a hidden
  // list and goes with the billing main window).
  virtual TFormBillingEdit* CreateEditForm() = 0;
  // Fields beside the stored ones (lookups), added to the table before each open.
  virtual void AddFields(cairn::TCairnTable& Table) {}
  // The grid's shown columns and the report's, in order.
  void SetColumns(std::vector<TBillingListColumn> Columns);
  const std::vector<TBillingListColumn>& Columns() const { return FColumns; }
  // Opens the table (adding the fields) unless it is open, and shows its rows.
  void OpenTable();
  // "Phone" and "E-Mail" ("ActionPhone", "ActionEMail") on the grid's pop-up menu: the dialer
  // with the current row's name and number, the mail handler with its address; each enabled
  // only while the row has one.
  void AddPhoneAndMail(std::string NameField, std::string PhoneField, std::string MailField);
  // An action of the billing main window (a synchronisation) at the top of the Records menu;
  // the list reads its table again once the action has run. Nothing without one.
  void AddSharedRecordsAction(QAction* Shared);
  // A navigator ("btnFirst", "btnPrior", "btnNext", "btnLast": first, prior, next, last row)
  // after the buttons, and a "&Close" button ("btnClose") at the right end, of the button panel
  // (Panel1) or of a panel below the grid (Panel2, made on first use).
  enum TButtonRow : uint8_t { brTop, brBottom };
  void AddNavigator(TButtonRow Where);
  QToolButton* AddCloseButton(TButtonRow Where);
  // The list's own report: its data pipeline's name and columns (by default
  // "DBPipelineBillingList" and the grid's columns).
  void SetReport(std::string PipelineName, std::vector<TBillingListColumn> Columns);

  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildMenus();
  QAction* NewAction(const char* Name, const QString& Caption, void (TFormBillingList::*Command)());
  void Run(const std::function<void()>& Command);
  void ShowEditForm(TFormBillingEdit* Form);
  void SizeForTwelveRows();
  QBoxLayout& ButtonRow(TButtonRow Where);
  QToolButton* RowButton(TButtonRow Where, const char* Name, const QString& Caption, bool AtEnd);
  TDataModule1& FCore;
  std::unique_ptr<TBillingListRules> FRules;
  std::unique_ptr<cairn::TCairnTable> FTable;
  std::unique_ptr<cairn::TDataSource> FDataSource;
  std::unique_ptr<TReportPort> FReport;
  std::vector<TBillingListColumn> FColumns;
  std::string FReportPipeline = "DBPipelineBillingList";
  std::vector<TBillingListColumn> FReportColumns;
  TMultiSelectGrid* FGrid;
  QWidget* FPanel1;
  QWidget* FPanel2 = nullptr;
  QToolButton* FNew;
  QToolButton* FEdit;
  QToolButton* FDelete;
  QMenu* FViewMenu = nullptr;
  QAction* FRefreshAction = nullptr;
  std::vector<QAction*> FActions;
  QPointer<TFormBillingEdit> FLastEdit;
  int intClientHeight = 0;
  int intClientWidth = 0;
};

}  // namespace bv
