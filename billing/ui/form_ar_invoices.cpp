/*
 * Shows the AR invoices in a filtered, sorted grid and starts the work on them, from entry to
 * printing and posting. The commands made here run inside Guard, which turns an exception into a
 * message. A command on the current invoice calls CurrentID first, which moves Table1 to the
 * grid's row, so the fields read afterwards belong to that invoice. The filter and the outstanding
 * mark meet in ApplyMarks, which ends in FormShow to show the result. CurrentChanged brings the
 * Delete command and the payments window in line with the current row.
 */
#include "billing/ui/form_ar_invoices.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <memory>
#include <unordered_map>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/db_pipeline.h"
#include "app/report_pipeline.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/data_module_corvestra.h"
#include "billing/report_rows.h"
#include "billing/ui/form_ar_invoice.h"
#include "billing/ui/form_ar_invoice_payments.h"
#include "billing/ui/form_ar_invoices_filter.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "billing/ui/form_invoices_post.h"
#include "billing/ui/form_invoices_print.h"
#include "billing/ui/form_select_delete_date.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

// Negative amounts stand in parentheses and the third decimal shows only when it is not zero:
// -1234.5 gives (1,234.50), 0.125 gives 0.125.
constexpr const char* InvoicesMoneyFormat = "#,###,##0.00#;(#,###,##0.00#)";

// The billing main window's user name comes first; the core module's full name serves when that
// window is not open.
std::string UserName(TDataModule1& Core) {
  if (TFormARSystem* Main = TFormARSystem::Current()) return Main->Billing().cUserName;
  return Core.cUserFullName;
}

// Runs a command for a Qt signal or event, where an exception must not escape into the event loop.
// EAbort ends the command without a message, so its handler stands before the general one.
void Guard(TDataModule1& Core, const std::function<void()>& Command) {
  try {
    Command();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Core.Prompt().Show(pkError, E.what());
  }
}

// The billing main window's hook for the nested dialogs (tests answer them there).
TDialogShownHook DialogHook() {
  if (TFormARSystem* Main = TFormARSystem::Current()) return Main->OnDialogShown;
  return {};
}

// A pipeline registered with the core module while a report prints through the main window's
// report routine (which hands the template only the registered pipelines).
class TRegisteredPipeline {
 public:
  // Keeps references only, so the pipeline must outlive this object. Declared after the pipeline,
  // it is destroyed first and unregisters while the pipeline still exists, also when printing
  // throws.
  TRegisteredPipeline(TDataModule1& Core, TReportPipeline& Pipeline)
      : FCore(Core), FPipeline(Pipeline) {
    Core.ReportPipelines().Register(Pipeline);
  }
  ~TRegisteredPipeline() { FCore.ReportPipelines().Unregister(FPipeline); }

 private:
  TDataModule1& FCore;
  TReportPipeline& FPipeline;
};

}  // namespace

TfrmARInvoices::TfrmARInvoices(TDataModule1& Core, QWidget* Parent)
    : TFilteredBillingList(Core, InvoiceMember(), Parent) {
  setObjectName("frmARInvoices");
  // The user name is read once, here; the rules object keeps working with what UserName gave at
  // construction.
  FInvoiceRules = std::make_unique<TInvoiceListRules>(Core, UserName(Core));
  // The source of the lookup fields made in AddFields, which opens it when needed.
  tblCustomer = NewModuleTable(Core, "tblCustomer", "Customer");
  tblCustomer->SetReadOnly(true);
  SetColumns({{"InvoiceDate", "Date", 10},
              {"Age", "Age", 5},
              {"CustomerNo", "ID no.", 8},
              {"CustomerName", "Name", 24},
              {"Description", "Description", 24},
              {"InvoiceNo", "Invoice no.", 10},
              {"InvoiceAmount", "Amount", 11},
              {"Owing", "Owing", 11},
              {"PrintedText", "Printed", 7},
              {"PostedText", "Posted", 7},
              {"Periodppyyyy", "Period", 8}});

  // ---- Buttons: Copy after Find, a navigator, Close at the end.
  auto* Buttons = static_cast<QHBoxLayout*>(Panel1()->layout());
  const auto Button = [this](const char* Name, const QString& Caption) {
    auto* B = new QToolButton(Panel1());
    B->setObjectName(Name);
    B->setText(Caption);
    B->setMinimumWidth(btnEdit()->minimumWidth());
    return B;
  };
  QToolButton* CopyButton = Button("btnCopy", "&Copy");
  // One past the index of Find, so Copy lands directly to its right.
  Buttons->insertWidget(Buttons->indexOf(Panel1()->findChild<QToolButton*>("btnFind")) + 1,
                        CopyButton);
  AddNavigator(brTop);
  AddCloseButton(brTop);

  // ---- Actions
  const auto Command = [this](const char* Name, const QString& Caption, auto Member) {
    auto* A = new QAction(Caption, this);
    A->setObjectName(Name);
    // Each triggered command goes through Guard. Member is a pointer to a member function, which
    // lets one helper serve commands with different methods.
    connect(A, &QAction::triggered, this,
            [this, Member] { Guard(this->Core(), [&] { (this->*Member)(); }); });
    return A;
  };
  QAction* CopyAction = Command("ActionCopy", "&Copy", &TfrmARInvoices::Copy);
  connect(CopyButton, &QToolButton::clicked, CopyAction, &QAction::trigger);
  FDeleteByDate =
      Command("ActionDeleteByDate", "Specified Invoice Date", &TfrmARInvoices::DeleteByDate);
  QAction* ByID = nullptr;
  QAction* ByName = nullptr;
  for (const auto& [Name, Caption, Target, Named] :
       {std::tuple{"ActionPrintPeriodByID", "by Client/Funder ID...", &ByID, false},
        std::tuple{"ActionPrintPeriodByName", "by Client/Funder Name...", &ByName, true}}) {
    *Target = new QAction(Caption, this);
    (*Target)->setObjectName(Name);
    // A structured binding cannot be captured by a lambda before C++20, so the flag is copied into
    // a plain variable first.
    const bool ByNameWanted = Named;
    connect(*Target, &QAction::triggered, this, [this, ByNameWanted] {
      Guard(this->Core(), [&] { PrintInTimePeriod(ByNameWanted); });
    });
  }
  QAction* PrintSelected = Command("ActionPrintSelected", "Print &Selected Invoice...",
                                   &TfrmARInvoices::PrintSelectedInvoice);
  QAction* PrintAll = Command("ActionPrintAll", "Print &All Unprinted Invoices...",
                              &TfrmARInvoices::PrintAllUnprinted);
  QAction* EmailAll = Command("ActionEmailAll", "&Email All UnEmailed Invoices...",
                              &TfrmARInvoices::EmailUnemailed);
  QAction* Setup =
      Command("ActionPrintSetup", "&Invoice Print Setup...", &TfrmARInvoices::PrintSetup);
  QAction* PostAction = Command("ActionPost", "&Post...", &TfrmARInvoices::Post);
  FOutstanding = new QAction("Balance Outstanding", this);
  FOutstanding->setObjectName("ActionOutstanding");
  FOutstanding->setCheckable(true);
  FOutstanding->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  // Connected to triggered and not to toggled: setChecked does not emit triggered, so
  // SetOutstanding, FilterToCustomer and ClearFilter can set the mark without starting another
  // pass over the filter.
  connect(FOutstanding, &QAction::triggered, this,
          [this](bool On) { Guard(this->Core(), [&] { SetOutstanding(On); }); });
  FCustomer = Command("ActionCustomer", "&Customer", &TfrmARInvoices::ShowCustomer);
  QAction* Payments = Command("ActionPayments", "&Payment(s)", &TfrmARInvoices::ShowPayments);

  // ---- Menus
  QAction* PrintList = Action("ActionPrint");
  PrintList->setText("&Print List...");
  auto* File = menuBar()->findChild<QMenu*>("File1");
  QAction* CloseEntry = Action("ActionClose");
  QMenu* Period = new QMenu("Print List in time period", File);
  Period->setObjectName("PrintListInTimePeriod1");
  Period->addActions({ByID, ByName});
  File->insertMenu(CloseEntry, Period);
  File->insertActions(CloseEntry, {PrintSelected, PrintAll, EmailAll, Setup});
  File->insertSeparator(CloseEntry);
  auto* Records = menuBar()->findChild<QMenu*>("Records1");
  QAction* DeleteAction = Action("ActionDelete");
  // Only takes the action out of this menu; the action lives on and goes into the Delete submenu
  // below under a new text.
  Records->removeAction(DeleteAction);
  QAction* Find = findChild<QAction*>("ActionFind");
  Records->insertAction(Find, CopyAction);
  QMenu* DeleteMenu = new QMenu("&Delete", Records);
  DeleteMenu->setObjectName("Delete1");
  DeleteAction->setText("Selected Invoice");
  DeleteMenu->addActions({DeleteAction, FDeleteByDate});
  Records->insertMenu(Find, DeleteMenu);
  Records->addSeparator();
  Records->addAction(PostAction);
  QMenu* View = ViewMenu();
  QAction* Refresh = Action("ActionRefresh");
  View->insertAction(View->actions().first(), FOutstanding);
  QMenu* Sort = new QMenu("&Sort by", View);
  Sort->setObjectName("SortBy1");
  // An action group is exclusive by default, so checking one order clears the other.
  auto* Group = new QActionGroup(this);
  FSortByDate = Sort->addAction("&Date");
  FSortByDate->setObjectName("SortByDate1");
  FSortByNumber = Sort->addAction("&Invoice no.");
  FSortByNumber->setObjectName("SortByInvoiceNo1");
  for (QAction* Item : {FSortByDate, FSortByNumber}) {
    Item->setCheckable(true);
    Group->addAction(Item);
  }
  // Sets the mark alone. No sort runs here, because setChecked does not emit triggered.
  FSortByDate->setChecked(true);
  connect(FSortByDate, &QAction::triggered, this,
          [this] { Guard(this->Core(), [this] { SortBy(InvoiceDateIndex); }); });
  connect(FSortByNumber, &QAction::triggered, this,
          [this] { Guard(this->Core(), [this] { SortBy(InvoiceNoIndex); }); });
  View->insertMenu(Refresh, Sort);
  View->insertActions(Refresh, {FCustomer, Payments});
  // The grid's pop-up menu: New, Edit, Delete (the base's), then the rest.
  DBGrid1()->addActions({CopyAction, PrintSelected, FCustomer, Payments});
  // Names fields that AddFields creates as lookups into the customer table.
  AddPhoneAndMail("CustomerName", "Phone", "EMail");
  PrintSelected->setText("Print &Selected Invoice...");
  // Only those who may change data copy, delete by date and post.
  const bool Writes = Core.Allows(rkWrite);
  // This is set once, from the rights at construction. The Delete action depends on the row as
  // well and is handled in CurrentChanged.
  for (QAction* Item : {CopyAction, FDeleteByDate, PostAction}) Item->setEnabled(Writes);
  CopyButton->setEnabled(Writes);
  // Moving in the grid updates the Delete command and an open payments window.
  connect(DBGrid1(), &TMultiSelectGrid::CurrentRowChanged, this, [this] { CurrentChanged(); });
}

TfrmARInvoices::~TfrmARInvoices() {
  // The payments window deletes itself when closed, so there may be none left to delete.
  if (FPayments) delete FPayments.data();
  // Closed in the destructor's body, while tblCustomer, which the lookup fields read, still
  // exists: members are destroyed only after the body has run.
  if (Table1().Active()) Table1().Close();
}

// Adds the lookup and calculated fields to an invoice table. Print uses it for its own table too,
// so list and report show the same values. The stored fields must exist before the call, since the
// display formats at the end are set on three of them.
void TfrmARInvoices::AddFields(TCairnTable& Table) {
  if (!tblCustomer->Active()) tblCustomer->Open();
  // A size of 0 marks the integer field; the others are strings of the given length. Each takes
  // its value from the customer row with the invoice's CustomerID.
  for (const auto& [Name, Size] : {std::pair{"CustomerNo", 10},
                                   {"CustomerName", 40},
                                   {"CurrencyID", 0},
                                   {"Phone", 20},
                                   {"EMail", 65}}) {
    TField* Field = Size == 0
                        ? static_cast<TField*>(Table.Fields().Add<TIntegerField>(Name, fkLookup))
                        : Table.Fields().Add<TStringField>(Name, fkLookup);
    if (Size > 0) static_cast<TStringField*>(Field)->SetSize(Size);
    Field->SetKeyFields("CustomerID");
    Field->SetLookupDataSet(tblCustomer.get());
    Field->SetLookupKeyFields("CustomerID");
    Field->SetLookupResultField(Name);
  }
  Table.Fields().Add<TStringField>("Periodppyyyy", fkCalculated)->SetSize(7);
  Table.Fields().Add<TIntegerField>("Age", fkCalculated);
  // The two flags as the list shows them.
  for (const char* Flag : {"PrintedText", "PostedText"})
    Table.Fields().Add<TStringField>(Flag, fkCalculated)->SetSize(3);
  // Runs for each row as its fields are calculated. It uses only the row passed in and captures
  // nothing, so it works for whichever table it is set on.
  Table.SetOnCalcFields([](TDataSet& Row) {
    // Keeps a missing period or year apart from zero when it is passed to PeriodText.
    const auto Number = [&Row](const char* Name) {
      const TField* F = Row.FieldByName(Name);
      return F->IsNull() ? std::nullopt : std::optional<int32_t>(F->AsInteger());
    };
    Row.FieldByName("Periodppyyyy")->SetAsString(PeriodText(Number("GLPeriod"), Number("GLYear")));
    for (const auto& [Flag, Shown] :
         {std::pair{"Printed", "PrintedText"}, {"Posted", "PostedText"}})
      Row.FieldByName(Shown)->SetAsString(Row.FieldByName(Flag)->AsBoolean() ? "Yes" : "No");
    const TField* Date = Row.FieldByName("InvoiceDate");
    // Without an invoice date no age is set.
    if (!Date->IsNull())
      Row.FieldByName("Age")->SetAsInteger(AgeInDays(Today(), Date->AsDateTime()));
  });
  static_cast<TDateTimeField*>(Table.FieldByName("InvoiceDate"))->SetDisplayFormat("dd mmm yy");
  for (const char* Money : {"InvoiceAmount", "Owing"})
    static_cast<TFloatField*>(Table.FieldByName(Money))->SetDisplayFormat(InvoicesMoneyFormat);
}

// Also called by ApplyMarks, so it must stand being run again on an open list.
void TfrmARInvoices::FormShow() {
  // Customers are read again before the invoices are shown, so the looked-up names and numbers are
  // current.
  if (tblCustomer->Active()) tblCustomer->Refresh();
  OpenTable();
  if (TDataSetGridModel* Model = DBGrid1()->Model())
    for (const char* Field : {"InvoiceDate", "InvoiceAmount", "Owing"})
      Model->SetFieldText(Field, [](const TField& F) { return F.DisplayText(); });
  TFilteredBillingList::FormShow();
  setWindowTitle(ToQString(InvoicesCaption(Outstanding(), FFilterOn)));
  CurrentChanged();
}

// Besides returning the key, this places Table1 on the grid's current row. Callers rely on that
// when they read further fields such as InvoiceNo or CustomerID. An empty list or a null key gives
// no value.
std::optional<int32_t> TfrmARInvoices::CurrentID() {
  OpenTable();
  if (Table1().IsEmpty()) return std::nullopt;
  DBGrid1()->GotoCurrent();
  const TField* ID = Table1().FieldByName("ARInvoiceID");
  return ID->IsNull() ? std::nullopt : std::optional<int32_t>(ID->AsInteger());
}

void TfrmARInvoices::CurrentChanged() {
  if (!Table1().Active()) return;
  const bool Empty = Table1().IsEmpty();
  if (!Empty) DBGrid1()->GotoCurrent();
  // An empty list counts as not posted, so Delete stays enabled for a user who may write; Delete
  // itself returns when there is no current invoice.
  const bool Posted = !Empty && Table1().FieldByName("Posted")->AsBoolean();
  const bool Writes = Core().Allows(rkWrite);
  Action("ActionDelete")->setEnabled(Writes && !Posted);
  btnDelete()->setEnabled(Writes && !Posted);
  if (FPayments) {
    const TField* ID = Empty ? nullptr : Table1().FieldByName("ARInvoiceID");
    // Without a row the payments window gets no ID and an empty number, which empties its grid.
    FPayments->ShowInvoice(ID == nullptr || ID->IsNull() ? std::nullopt
                                                         : std::optional<int32_t>(ID->AsInteger()),
                           Empty ? std::string() : Table1().FieldByName("InvoiceNo")->AsString());
  }
}

// ---- The invoice window and the print and posting dialogs

QWidget* TfrmARInvoices::DialogOwner() {
  // A list that is not on screen hands its dialogs to its parent; without a parent the list has to
  // own them itself.
  return isVisible() || parentWidget() == nullptr ? this : parentWidget();
}

// Throws when the billing main window is missing, and returns nullptr when OpenInvoiceWindow
// refused or failed. The callers need not tell the user anything in the second case.
TfrmARInvoice* TfrmARInvoices::ShowInvoiceWindow(TInvoiceOpening How, int32_t ARInvoiceID) {
  TFormARSystem* Main = TFormARSystem::Current();
  if (Main == nullptr) throw Exception("The billing main window is not open.");
  TfrmARInvoice* Window = OpenInvoiceWindow(*Main, How, ARInvoiceID);
  if (Window == nullptr) return nullptr;
  // A window already in use is brought forward as it is; its next save moves this list too.
  Window->OnSaved = [List = QPointer<TfrmARInvoices>(this)](int32_t ID) {
    // List is a QPointer that turns null when this list is destroyed, so a save in an invoice
    // window that outlives the list does nothing here.
    if (List) Guard(List->Core(), [&] { List->ShowSavedInvoice(ID); });
  };
  return Window;
}

void TfrmARInvoices::ShowSavedInvoice(int32_t ARInvoiceID) {
  // The customers are read again before moving, so that the saved invoice's row looks up current
  // customer data.
  if (tblCustomer->Active()) tblCustomer->Refresh();
  GotoID(ARInvoiceID);
  CurrentChanged();
}

void TfrmARInvoices::New() {
  SecurityCheck(Core(), "ARInvoices", "AR Invoices", rkWrite);
  ShowInvoiceWindow(ioNew, 0);
}

// On an empty list this starts a new invoice. Opening an existing one needs no check here, since
// OpenInvoiceWindow makes its own for reading.
void TfrmARInvoices::Edit() {
  const std::optional<int32_t> ID = CurrentID();
  if (!ID) {
    New();
    return;
  }
  ShowInvoiceWindow(ioExisting, *ID);
}

void TfrmARInvoices::Copy() {
  SecurityCheck(Core(), "ARInvoices", "AR Invoices", rkWrite);
  const std::optional<int32_t> ID = CurrentID();
  if (!ID) {
    Core().Prompt().Show(pkWarning, NoInvoiceToCopyText);
    return;
  }
  ShowInvoiceWindow(ioCopy, *ID);
}

void TfrmARInvoices::Delete() {
  SecurityCheck(Core(), "ARInvoices", "AR Invoices", rkWrite);
  const std::optional<int32_t> ID = CurrentID();
  if (!ID) return;
  // Noted before the deletion, because the grid is reloaded afterwards.
  const int Row = DBGrid1()->CurrentRow();
  // False means nothing is to be reloaded, and the list keeps its place.
  if (!FInvoiceRules->DeleteInvoice(*ID)) return;
  Table1().Refresh();
  DBGrid1()->Reload();
  // Stays at the same row number, which now holds the next invoice, or goes to the new last row.
  // Deleting row 4 of 0 to 4 leaves four records, so min(4, 3) = 3; deleting the only one gives
  // -1, no row.
  DBGrid1()->SetCurrentRow(std::min(Row, static_cast<int>(Table1().RecordCount()) - 1));
  CurrentChanged();
}

void TfrmARInvoices::DeleteByDate() {
  SecurityCheck(Core(), "ARInvoices", "AR Invoices", rkWrite);
  TFormSelectDeleteDate Dialog(this);
  if (Dialog.exec() != QDialog::Accepted) return;
  DeleteUnpostedOfDate(Dialog.SelectedDate());
}

// Kept apart from DeleteByDate so that the run can be started for a date without the dialog.
void TfrmARInvoices::DeleteUnpostedOfDate(TDateTime Date) {
  // The list reads the table again once the run is over, whatever became of it.
  TScopeExit Reopen([this] {
    // Refresh needs an open table, so a table closed by this point is opened first.
    if (!Table1().Active()) OpenTable();
    Table1().Refresh();
    DBGrid1()->Reload();
    DBGrid1()->SetCurrentRow(0);
    CurrentChanged();
  });
  FInvoiceRules->DeleteUnpostedOfDate(Date);
}

void TfrmARInvoices::PrintSelectedInvoice() {
  const std::optional<int32_t> ID = CurrentID();
  if (!ID) return;
  // The bv:: is needed: inside the class the plain name finds this method, which takes no
  // arguments. Number and printed flag are read from the row CurrentID moved to.
  if (bv::PrintSelectedInvoice(Core(), DialogOwner(), *ID,
                               Table1().FieldByName("InvoiceNo")->AsString(),
                               Table1().FieldByName("Printed")->AsBoolean(), DialogHook()))
    RefreshList();
}

void TfrmARInvoices::PrintAllUnprinted() {
  if (PrintUnprintedInvoices(Core(), DialogOwner(), DialogHook())) RefreshList();
}

void TfrmARInvoices::EmailUnemailed() {
  if (EmailUnemailedInvoices(Core(), DialogOwner(), DialogHook())) RefreshList();
}

void TfrmARInvoices::PrintSetup() {
  EditInvoicePrintSetup(Core(), DialogOwner(), DialogHook());
}

void TfrmARInvoices::Post() {
  if (PostInvoices(Core(), DialogOwner(), DialogHook())) RefreshList();
}

// Returns whether the command is known, not whether it did anything. There is no Guard here, so an
// exception reaches the caller.
bool TfrmARInvoices::RunCommand(std::string_view Command) {
  if (Command == "PostInvoices")
    Post();
  else if (Command == "PrintUnprintedInvoices")
    PrintAllUnprinted();
  else if (Command == "EmailUnemailedInvoices")
    EmailUnemailed();
  else if (Command == "InvoicePrintSetup")
    PrintSetup();
  else
    return false;
  return true;
}

// ---- Printing the list

void TfrmARInvoices::PrintListing(const std::string& Template, std::string_view Destination) {
  // The report finds its data through the registered pipelines, so the caller must have registered
  // its own before this call and keep it registered until it returns.
  TFormARSystem* Main = TFormARSystem::Current();
  if (Main == nullptr) throw Exception("The billing main window is not open.");
  Main->PrintReport(Template, Destination, "Invoice Listing.pdf", false, true, true);
}

void TfrmARInvoices::Print() {
  SecurityCheck(Core(), "ARInvoices", "AR Invoices", rkReport);
  OpenTable();
  // The print data table: the list's index, filter and record filter, with its lookups.
  const std::unique_ptr<TCairnTable> Data = NewModuleTable(Core(), "tblARInv", "ARInv");
  Data->SetReadOnly(true);
  Data->SetIndexName(Table1().IndexName());
  // The fields are built before the table opens, and the stored ones first, because AddFields
  // formats some of them.
  Data->SetBeforeOpen([this](TDataSet& D) {
    auto& T = static_cast<TCairnTable&>(D);
    CreateStoredFields(T);
    AddFields(T);
  });
  Data->SetFilter(Table1().Filter());
  // A currency handler carries a shared pointer to its map, so this copy filters by the same
  // currencies as the list does.
  Data->SetOnFilterRecord(Table1().OnFilterRecord());
  Data->SetFiltered(Table1().Filtered());
  Data->Open();
  TScopeExit Close([&] { Data->Close(); });
  // Source, Pipeline and Registered are destroyed in the reverse order, and only then does the
  // scope exit close the data they read.
  TDataSource Source;
  Source.SetDataSet(Data.get());
  TDBPipeline Pipeline("DBPipelineARInv", Source);
  Pipeline.SetCloseDataSource(false);
  TRegisteredPipeline Registered(Core(), Pipeline);
  PrintListing(DataDirectoryPath(Core()) + "/InvoiceList20210304.rtm", "Printer");
}

void TfrmARInvoices::PrintInTimePeriod(bool ByName) {
  SecurityCheck(Core(), "ARInvoices", "AR Invoices", rkReport);
  OpenTable();
  // The listed invoices by customer (number or name), then date and number.
  TRowsPipeline Rows("DBPipelineARInv", {"InvoiceDate", "InvoiceNo", "CustomerID", "CustomerNo",
                                         "CustomerName", "Description", "InvoiceAmount", "Owing",
                                         "Printed", "Posted", "Age", "Periodppyyyy"});
  struct TKeyed {
    // Tuples compare from left to right: customer first, then date, then invoice number. The
    // number is text, so "10" comes before "9".
    std::tuple<std::string, double, std::string> Key;
    std::vector<TReportValue> Row;
  };
  std::vector<TKeyed> Keyed;
  // The loop below walks the list's own table, so the report holds just the filtered invoices. The
  // scope exit puts the table back on its row, also after an exception.
  const TBookmark Place = Table1().GetBookmark();
  TScopeExit Back([&] {
    if (Table1().BookmarkValid(Place)) Table1().GotoBookmark(Place);
  });
  for (Table1().First(); !Table1().Eof(); Table1().Next()) {
    TKeyed Row;
    // Values are taken in the order of the pipeline's field names, so each one lands under its own
    // column.
    for (const std::string& Field : Rows.FieldNames())
      Row.Row.push_back(TDBPipeline::ValueOf(*Table1().FieldByName(Field)));
    const TField* Date = Table1().FieldByName("InvoiceDate");
    // Upper case makes the order ignore case: "Adams" and "ADAMS" sort as one name. A missing date
    // counts as 0.0 and so comes before later dates.
    Row.Key = {
        AnsiUpperCase(Table1().FieldByName(ByName ? "CustomerName" : "CustomerNo")->AsString()),
        Date->IsNull() ? 0.0 : Date->AsDateTime(), Table1().FieldByName("InvoiceNo")->AsString()};
    Keyed.push_back(std::move(Row));
  }
  // Invoices with equal keys keep the order they have in the list.
  std::stable_sort(Keyed.begin(), Keyed.end(),
                   [](const TKeyed& A, const TKeyed& B) { return A.Key < B.Key; });
  for (TKeyed& Row : Keyed) Rows.Rows.push_back(std::move(Row.Row));
  TRegisteredPipeline Registered(Core(), Rows);
  PrintListing(DataDirectoryPath(Core()) + (ByName ? "/InvoiceListInTimePeriodByName.rtm"
                                                   : "/InvoiceListInTimePeriodByID.rtm"),
               "Screen");
}

// ---- Sort, filter, outstanding view

void TfrmARInvoices::SortBy(std::string_view IndexName) {
  // An index can only be chosen for a table that exists and is open here; afterwards the list
  // starts again from its first row, since the old row number would mean another invoice.
  OpenTable();
  Table1().SetIndexName(IndexName);
  (IndexName == InvoiceNoIndex ? FSortByNumber : FSortByDate)->setChecked(true);
  Table1().First();
  DBGrid1()->Reload();
  DBGrid1()->SetCurrentRow(0);
  CurrentChanged();
}

bool TfrmARInvoices::Outstanding() const {
  return FOutstanding->isChecked();
}

// The mark is set before ApplyMarks, which reads it through Outstanding. False is passed on as
// WithDescription; ApplyFilter passes true.
void TfrmARInvoices::SetOutstanding(bool Value) {
  FOutstanding->setChecked(Value);
  ApplyMarks(false);
}

void TfrmARInvoices::ApplyFilter(const TInvoiceFilter& Filter) {
  // FFilter and FFilterOn must both be set before ApplyMarks, which builds the condition from
  // them. A filter that FilterWanted turns down is stored but not applied.
  FFilter = Filter;
  FFilterOn = FilterWanted(Filter);
  ApplyMarks(true);
}

void TfrmARInvoices::FilterToCustomer(int32_t CustomerID, bool Outstanding) {
  TInvoiceFilter Filter;
  Filter.CustomerID = CustomerID;
  // The dialog gets the same filter, so it shows what is in force when it is opened next. The
  // outstanding mark is only set here; ApplyFilter then applies both in one pass.
  FilterDialog().SetFilter(Filter);
  FOutstanding->setChecked(Outstanding);
  ApplyFilter(Filter);
}

TfrmARInvoices* TfrmARInvoices::OpenForCustomer(int32_t CustomerID) {
  TFormARSystem* Main = TFormARSystem::Current();
  if (Main == nullptr) return nullptr;
  const auto* Existing = Main->findChild<TfrmARInvoices*>("frmARInvoices");
  // Read from a list that is already open, before the form is opened, and passed on by value, so
  // that its outstanding mark survives the new filter. With no list open it is false.
  const bool Outstanding = Existing && Existing->Outstanding();
  TFormARSystem::TFormOpening Opening{
      "frmARInvoices", "Edit Invoices", "ARInvoices", "AR Invoices", rkRead, {}, true};
  Opening.Prepare = [CustomerID, Outstanding](QWidget& Form, bool) {
    if (auto* List = qobject_cast<TfrmARInvoices*>(&Form))
      List->FilterToCustomer(CustomerID, Outstanding);
  };
  return qobject_cast<TfrmARInvoices*>(Main->OpenBillingForm(Opening));
}

void TfrmARInvoices::ApplyMarks(bool WithDescription) {
  OpenTable();
  TCairnTable& Table = Table1();
  const std::string Text =
      InvoiceListFilterText(FFilter, FFilterOn, Outstanding(), WithDescription);
  // 0 stands for no condition on the currency.
  const int32_t Currency = FFilterOn ? FFilter.CurrencyID : 0;
  // Filtering is off while the text and the row handler change, so the table is not filtered by a
  // new text with an old handler.
  Table.SetFiltered(false);
  Table.SetFilter(Text);
  if (Currency > 0) {
    // Each customer's currency, read once for the filter.
    auto Currencies = std::make_shared<std::unordered_map<int32_t, int32_t>>();
    const std::unique_ptr<TCairnQuery> Read = NewModuleQuery(
        Core(), "qryCustomerCurrency", "SELECT CustomerID, CurrencyID FROM Customer");
    Read->Open();
    // Customers without a currency are left out of the map, so their invoices pass the handler
    // below.
    for (; !Read->Eof(); Read->Next())
      if (!Read->Fields()[1]->IsNull())
        (*Currencies)[Read->Fields()[0]->AsInteger()] = Read->Fields()[1]->AsInteger();
    Read->Close();
    Table.SetOnFilterRecord([Currency, Currencies](TDataSet& Row, bool& Accept) {
      // A customer whose currency is not known keeps its invoices.
      const TField* Customer = Row.FieldByName("CustomerID");
      const auto Found =
          Customer->IsNull() ? Currencies->end() : Currencies->find(Customer->AsInteger());
      // With currency 2 wanted, a customer mapped to 2 is kept, one mapped to 1 is dropped, and
      // one not in the map is kept.
      Accept = Found == Currencies->end() || Found->second == Currency;
    });
  } else {
    // Without this, the handler of an earlier currency filter would go on dropping rows.
    Table.SetOnFilterRecord(nullptr);
  }
  // Either condition is enough: a currency filters through the handler even when the text is
  // empty.
  Table.SetFiltered(!Text.empty() || Currency > 0);
  if (auto* Mark = findChild<QAction*>("ActionFilter")) Mark->setChecked(FFilterOn);
  FormShow();
}

// Takes the marks and the filter off without reloading the grid. The filter text stays in the
// table but has no effect until filtering is switched on again, and ApplyMarks replaces it first.
void TfrmARInvoices::ClearFilter() {
  if (FFilterDialog) FFilterDialog->Reset();
  FFilter = {};
  FFilterOn = false;
  FOutstanding->setChecked(false);
  if (auto* Mark = findChild<QAction*>("ActionFilter")) Mark->setChecked(false);
  if (Table1().Active()) {
    Table1().SetFiltered(false);
    Table1().SetOnFilterRecord(nullptr);
  }
}

TfrmARInvoicesFilter& TfrmARInvoices::FilterDialog() {
  // Made at first use and then used again. ClearFilter therefore resets it only if it already
  // exists.
  if (!FFilterDialog) FFilterDialog = new TfrmARInvoicesFilter(Core(), *this);
  return *FFilterDialog;
}

TfrmARInvoicesFind& TfrmARInvoices::FindDialog() {
  if (!FFindDialog) FFindDialog = new TfrmARInvoicesFind(Core(), *this);
  return *FFindDialog;
}

void TfrmARInvoices::ShowFilter() {
  FilterDialog().exec();
  // Clicking a checkable action flips its mark, so the mark is set back to the real state, also
  // when the dialog was cancelled.
  if (auto* Mark = findChild<QAction*>("ActionFilter")) Mark->setChecked(FFilterOn);
}

void TfrmARInvoices::ShowFind() {
  FindDialog().exec();
}

// ---- The current invoice's customer and payments

void TfrmARInvoices::ShowCustomer() {
  if (!CurrentID()) return;
  const TField* Customer = Table1().FieldByName("CustomerID");
  if (Customer->IsNull()) return;
  // The form belongs to the list's parent and not to the list, so closing the list does not
  // destroy it.
  auto* Form = new TfrmCustomer(Core(), parentWidget());
  if (!Form->StartEdit(Customer->AsInteger())) {
    // The form was never shown, so no closing would free it; it has to be deleted here.
    delete Form;
    return;
  }
  Form->show();
  Form->raise();
  Form->activateWindow();
}

TfrmARInvoicePayments* TfrmARInvoices::PaymentsView() const {
  return FPayments.data();
}

void TfrmARInvoices::ShowPayments() {
  if (!CurrentID()) return;
  // One window serves all invoices. A closed one has deleted itself, so a new one is made.
  if (!FPayments) FPayments = new TfrmARInvoicePayments(Core(), this);
  // Fills the window before it is shown, through the same path that later follows the grid.
  CurrentChanged();
  FPayments->show();
  FPayments->raise();
  // The list keeps the focus.
  activateWindow();
  DBGrid1()->setFocus(Qt::OtherFocusReason);
}

// ---- Closing offers posting

void TfrmARInvoices::closeEvent(QCloseEvent* Event) {
  if (FPayments) FPayments->close();
  // An error while counting or posting is shown, and closing goes on.
  Guard(Core(), [this] {
    // Without the main window or an open company table the setting cannot be read and counts as
    // not set.
    const bool Suppressed = [] {
      TFormARSystem* Main = TFormARSystem::Current();
      if (Main == nullptr || !Main->Billing().tblCompany->Active()) return false;
      return Main->Billing().tblCompany->FieldByName("SuppressPosting")->AsBoolean();
    }();
    // The count comes last, so the invoices are counted only when posting is not suppressed and
    // the user may write. The return leaves only the lambda; the base's closeEvent still runs.
    if (Suppressed || !Core().Allows(rkWrite) || FInvoiceRules->CountWaitingForPosting() == 0)
      return;
    // Owned by the parent, as the list itself is closing.
    PostInvoices(Core(), parentWidget(), DialogHook());
  });
  TFilteredBillingList::closeEvent(Event);
}

}  // namespace bv
