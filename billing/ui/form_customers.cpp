/*
 * Shows the billing customers as a filtered list and leads from a row to its edit window, invoices
 * and payments. The constructor builds the menus and buttons and prepares a second, read-only
 * table of balances, which AddFields joins to the list as a lookup column. Actions on the current
 * customer open the table, move it to the grid's row and then read CustomerID. The filter and find
 * dialogs are made on first use and call back into the list. Printing runs over the same table as
 * the grid and returns to the row it left.
 */
#include "billing/ui/form_customers.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <filesystem>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/report_port.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "billing/ar_system_routines.h"
#include "billing/customer_rules.h"
#include "billing/ui/form_ar_invoices.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_customers_filter.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

TfrmCustomers::TfrmCustomers(TDataModule1& Core, QWidget* Parent)
    : TFilteredBillingList(Core, CustomerMember(), Parent) {
  setObjectName("frmCustomers");
  // Prepared here but not opened: AddFields opens it when it defines the Balance field, and
  // FormShow refreshes it. It takes the session and database names of the core's own database.
  tblCBalance = std::make_unique<TCairnTable>();
  tblCBalance->SetName("tblCBalance");
  tblCBalance->SetSessionName(Core.CairnDatabase1.SessionName());
  tblCBalance->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  tblCBalance->SetTableName("CBalance");
  tblCBalance->SetReadOnly(true);
  SetColumns({{"CustomerNo", "Client ID", 10},
              {"CustomerName", "Recipient/Funder", 28},
              {"Contact", "Contact/Bill-To", 20},
              {"Phone", "Phone", 14},
              {"EMail", "EMail", 20},
              {"CustomerType", "Type", 5},
              {"Balance", "Balance", 12}});
  // Customers come from the synchronisation and are never deleted from the list.
  for (QToolButton* Button : {btnNew(), btnDelete()}) Button->setEnabled(false);
  // Off on the buttons and the pop-up menu, not in the Records menu.
  auto* Records = menuBar()->findChild<QMenu*>("Records1");
  for (const char* Name : {"ActionNew", "ActionDelete"}) {
    Action(Name)->setEnabled(false);
    Records->removeAction(Action(Name));
  }
  QMenu* Sort = new QMenu("&Sort by", this);
  auto* Group = new QActionGroup(this);
  FSortByNumber = Sort->addAction("C&ustomer no.");
  FSortByNumber->setObjectName("SortByCustomerNo1");
  FSortByName = Sort->addAction("&Name");
  FSortByName->setObjectName("SortByName1");
  // An action group is exclusive by default, so checking one order unchecks the other. SortBy
  // relies on this and checks just the chosen item.
  for (QAction* Item : {FSortByNumber, FSortByName}) {
    Item->setCheckable(true);
    Group->addAction(Item);
  }
  // setChecked does not emit triggered, so marking the initial order neither sorts nor opens the
  // table during construction.
  FSortByName->setChecked(true);
  AddPhoneAndMail("CustomerName", "Phone", "EMail");
  connect(FSortByNumber, &QAction::triggered, this, [this] { SortBy("CustomerNo"); });
  connect(FSortByName, &QAction::triggered, this, [this] { SortBy("CustomerName1"); });
  // Sort by, Invoices and Payments are each inserted directly before Refresh, so the order of
  // these calls is their order in the menu.
  ViewMenu()->insertMenu(Action("ActionRefresh"), Sort);
  // The current customer's invoices in the invoice list.
  auto* Invoices = new QAction("&Invoices", this);
  Invoices->setObjectName("ActionInvoices");
  connect(Invoices, &QAction::triggered, this, [this] {
    try {
      OpenTable();
      // If the table cannot be moved to the grid's row, nothing opens: CustomerID would be read
      // from whatever record the table happens to stand on.
      if (Table1().IsEmpty() || !DBGrid1()->GotoCurrent()) return;
      TfrmARInvoices::OpenForCustomer(Table1().FieldByName("CustomerID")->AsInteger());
    } catch (const std::exception& E) {
      // Core alone would name the constructor's parameter, which the lambda does not capture;
      // this->Core() calls the accessor. The error is shown here because an exception must not
      // leave a Qt slot.
      this->Core().Prompt().Show(pkError, E.what());
    }
  });
  ViewMenu()->insertAction(Action("ActionRefresh"), Invoices);
  DBGrid1()->addAction(Invoices);
  auto* InvoicesButton = new QToolButton(Panel1());
  InvoicesButton->setObjectName("btnInvoices");
  InvoicesButton->setText("&Invoices");
  InvoicesButton->setMinimumWidth(btnEdit()->minimumWidth());
  connect(InvoicesButton, &QToolButton::clicked, Invoices, &QAction::trigger);
  auto* Buttons = static_cast<QHBoxLayout*>(Panel1()->layout());
  // Inserting at count() - 1 keeps the layout's last item last: with five items the button takes
  // index 4 and the last item moves to 5.
  Buttons->insertWidget(Buttons->count() - 1, InvoicesButton);
  // The current customer's payments, in the payment list.
  for (const auto& [Name, Caption] :
       {std::pair{"Payments1", "&Payments"}, std::pair{"PopupPayments", "Payments"}}) {
    auto* Payments = new QAction(Caption, this);
    Payments->setObjectName(Name);
    connect(Payments, &QAction::triggered, this, [this] {
      try {
        // EAbort is caught ahead of std::exception and ends the action without a message; the
        // messages of other errors are shown.
        ShowPayments();
      } catch (const EAbort&) {
      } catch (const std::exception& E) {
        this->Core().Prompt().Show(pkError, E.what());
      }
    });
    // Name is a plain character pointer; the string_view makes this a comparison of text and not
    // of addresses.
    if (std::string_view(Name) == "Payments1")
      ViewMenu()->insertAction(Action("ActionRefresh"), Payments);
    else
      DBGrid1()->addAction(Payments);
  }
  auto* PaymentsButton = new QToolButton(Panel1());
  PaymentsButton->setObjectName("btnPayments");
  PaymentsButton->setText("&Payments");
  PaymentsButton->setMinimumWidth(btnEdit()->minimumWidth());
  // The action is found by the object name given in the loop above, so this has to follow the
  // loop, and a renamed action must be renamed here too.
  connect(PaymentsButton, &QToolButton::clicked, findChild<QAction*>("Payments1"),
          &QAction::trigger);
  Buttons->insertWidget(Buttons->count() - 1, PaymentsButton);
  // Customers come from the synchronisation: Records offers it.
  if (TFormARSystem* Main = TFormARSystem::Current())
    AddSharedRecordsAction(Main->Action("ActionSynchronizeClients"));
  AddNavigator(brBottom);
  AddCloseButton(brBottom);
}

void TfrmCustomers::ShowPayments() {
  OpenTable();
  if (Table1().IsEmpty()) return;
  DBGrid1()->GotoCurrent();
  const int32_t ID = Table1().FieldByName("CustomerID")->AsInteger();
  TFormARSystem* Main = TFormARSystem::Current();
  // Thrown, not shown: the handler of the Payments actions catches it and displays the text.
  if (!Main) throw Exception(NotAvailableText("&Payments"));
  if (auto* Open = qobject_cast<TfrmARPayments*>(TFormARSystem::FindFormByName("frmARPayments"))) {
    // A payment list that is already open is reused without passing through OpenBillingForm, so
    // the right is checked here before the list changes to the new customer.
    SecurityCheck(Core(), "ARPayments", "AR Payments");
    Open->ShowCustomer(ID);
    if (Open->isMinimized()) Open->showNormal();
    Open->show();
    Open->raise();
    Open->activateWindow();
    return;
  }
  TFormARSystem::TFormOpening Opening;
  Opening.ComponentName = "frmARPayments";
  Opening.Caption = "&Payments";
  Opening.ShortName = "ARPayments";
  Opening.Title = "AR Payments";
  Opening.Right = rkRead;
  // ID is captured by value, so the function does not depend on this method's locals whenever it
  // is run. The cast is needed because Prepare receives a plain QWidget.
  Opening.Prepare = [ID](QWidget& Form, bool) {
    if (auto* List = qobject_cast<TfrmARPayments*>(&Form)) List->ShowCustomer(ID);
  };
  Main->OpenBillingForm(Opening);
}

void TfrmCustomers::ApplyFilter(const TCustomerFilter& Filter) {
  ApplyFilterText(FilterWanted(Filter) ? CustomerFilterText(Filter) : std::string());
}

void TfrmCustomers::ResetFilterDialog() {
  // With no dialog made yet there are no choices to empty, so none is made for this.
  if (FFilter) FFilter->Reset();
}

TfrmCustomersFilter& TfrmCustomers::FilterDialog() {
  if (!FFilter) FFilter = new TfrmCustomersFilter(Core(), *this);
  return *FFilter;
}

TfrmCustomersFind& TfrmCustomers::FindDialog() {
  if (!FFind) FFind = new TfrmCustomersFind(Core(), *this);
  return *FFind;
}

void TfrmCustomers::ShowFilter() {
  FilterDialog().exec();
}

void TfrmCustomers::ShowFind() {
  FindDialog().exec();
}

TfrmCustomers::~TfrmCustomers() {
  // Closed while tblCBalance still exists: the members of this class are destroyed before the base
  // class, and the table's Balance field looks its values up in tblCBalance.
  if (Table1().Active()) Table1().Close();
}

void TfrmCustomers::AddFields(TCairnTable& Table) {
  // The lookup source has to be open before rows are read through it. For each row its CustomerID
  // is searched in CBalance, and the Balance of the record found is the field's value.
  if (!tblCBalance->Active()) tblCBalance->Open();
  auto* Balance = Table.Fields().Add<TCurrencyField>("Balance", fkLookup);
  // The section after the semicolon is for negative amounts, so -1234.5 reads (1,234.50).
  Balance->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
  Balance->SetKeyFields("CustomerID");
  Balance->SetLookupDataSet(tblCBalance.get());
  Balance->SetLookupKeyFields("CustomerID");
  Balance->SetLookupResultField("Balance");
}

void TfrmCustomers::SortBy(const std::string& IndexName) {
  OpenTable();
  Table1().SetIndexName(IndexName);
  (IndexName == "CustomerNo" ? FSortByNumber : FSortByName)->setChecked(true);
  // The table goes to its first record before the grid reloads and takes row 0, so both stand on
  // the same customer in the new order.
  Table1().First();
  DBGrid1()->Reload();
  DBGrid1()->SetCurrentRow(0);
}

void TfrmCustomers::FormShow() {
  // Refreshed before the rows are shown, so that they look up current balances. A table not yet
  // active is skipped, as AddFields opens it.
  if (tblCBalance->Active()) tblCBalance->Refresh();
  OpenTable();
  // The balance as money, in its display format.
  if (TDataSetGridModel* Model = DBGrid1()->Model())
    Model->SetFieldText("Balance", [](const TField& Field) { return Field.DisplayText(); });
  TFilteredBillingList::FormShow();
}

std::string TfrmCustomers::ReportTemplatePath() const {
  return DataDirectoryFile(Core(), "CustomersList.rtm");
}

void TfrmCustomers::Print() {
  SecurityCheck(Core(), CustomerMember().ListCaption, "", rkReport);
  const std::string Template = ReportTemplatePath();
  std::error_code Error;
  // The overload with an error code returns false for a path that cannot be examined instead of
  // throwing, so that case ends in the same message as a missing template.
  if (!std::filesystem::is_regular_file(Template, Error)) {
    Core().Prompt().Show(pkError, TemplateMissingText(Template));
    return;
  }
  OpenTable();
  // The rows as the list shows them: its filter and order, back at the same row afterwards.
  TDBPipeline Pipeline("DBPipelineCustomer", DataSource1());
  // The pipeline reads the list's own data source, which the grid still needs after printing.
  Pipeline.SetCloseDataSource(false);
  const TBookmark Place = Table1().GetBookmark();
  // The scope exit also runs when loading or printing throws. The bookmark is tested first, since
  // the table may have been closed or the record may be gone by then.
  TScopeExit Back([&] {
    if (Table1().Active() && Table1().BookmarkValid(Place)) Table1().GotoBookmark(Place);
  });
  ReportPort().Reset();
  ReportPort().LoadFromFile(Template);
  ReportPort().Pipelines = {&Pipeline};
  ReportPort().DocumentName = CustomerMember().ListCaption;
  ReportPort().Device = rdPrinter;
  ReportPort().ShowPrintDialog = true;
  ReportPort().Print();
}

TFormBillingEdit* TfrmCustomers::CreateEditForm() {
  // The edit window gets the list's parent, not the list, so Qt does not delete it together with
  // the list.
  return new TfrmCustomer(Core(), parentWidget());
}

}  // namespace bv
