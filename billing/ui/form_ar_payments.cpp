/*
 * Drives the list window of received customer payments: it builds the menus, grid columns and
 * navigator, shapes the payments table, and sends the work on to payment windows, dialogs, reports
 * and the rules object. The grid and Table1 hold separate positions, so commands on the current
 * payment call GotoCurrent before they read its fields, and CurrentChanged afterwards brings the
 * ticks and the Delete button into line. What the list shows depends on three shared things: the
 * filter tick, the unreconciled tick and the filter dialog's choices. The view methods turn these
 * into the table's filter and finish through FormShow, which rebuilds the caption from the ticks,
 * so the ticks have to be right before it runs.
 */
#include "billing/ui/form_ar_payments.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/report_pipeline.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "billing/ar_system_routines.h"
#include "billing/dm_look_ups.h"
#include "billing/payment_editor.h"
#include "billing/ui/form_ar_payment.h"
#include "billing/ui/form_ar_payments_filter.h"
#include "billing/ui/form_ar_payments_post.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_customer.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The date index is also the member's NameIndex below, which is why the constructor ticks "Date"
// in the sort menu without calling SortBy.
constexpr const char* ByDateIndex = "PaymentDateChequeNoDESC";
constexpr const char* ByChequeIndex = "ChequeNo";

}  // namespace

// The description is built once, on the first call, and lives until the program ends, so the
// reference can be kept by whoever receives it.
const TBillingListMember& PaymentMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "ARPmt";
    M.IDField = "PaymentID";
    M.NameField = "ChequeNo";
    M.NameIndex = ByDateIndex;
    M.ListCaption = "AR Payments";
    M.EditCaption = "AR Payment";
    M.Plural = "AR Payments";
    M.HelpContext = 230;
    return M;
  }();
  return Member;
}

// The order of the steps matters in the menus: entries are placed relative to actions the base
// window has already made, such as ActionRefresh, and these are looked up by object name. Renaming
// one in the base would break the lookups here.
TfrmARPayments::TfrmARPayments(TDataModule1& Core, QWidget* Parent)
    : TFilteredBillingList(Core, PaymentMember(), Parent), FRules(Core) {
  setObjectName("frmARPayments");
  SetColumns({{"PaymentDate", "Date", 10},
              {"ChequeNo", "Check no.", 9},
              {"ChequeAmount", "Amount", 12},
              {"CustomerNo", "Customer no.", 10},
              {"CustomerName", "Name", 26},
              {"Periodppyyyy", "Period", 8},
              {"PostedText", "Posted", 6},
              {"ReconciledText", "Reconciled", 9}});
  // The list offers its rows, filtered and ordered, to the payment report templates.
  FPipeline = std::make_unique<TDBPipeline>("DBPipelineARPmt", DataSource1());
  FPipeline->SetCloseDataSource(false);
  // The registry is handed a pipeline that this window owns, so the destructor has to take it out
  // again before FPipeline is destroyed.
  Core.ReportPipelines().Register(*FPipeline);

  // File > Print: the three reports in place of the plain list print.
  QMenu* File = menuBar()->findChild<QMenu*>("File1");
  // This takes the action out of the menu without deleting it. The first remaining entry is then
  // read after the removal, so the new submenu lands at the top; the menu must still hold at least
  // one entry at that point.
  File->removeAction(Action("ActionPrint"));
  auto* Print = new QMenu("&Print", File);
  Print->setObjectName("Print1");
  File->insertMenu(File->actions().first(), Print);
  // Makes a named menu entry whose command runs guarded, because an exception must not travel out
  // through Qt's event handling. EAbort ends the command silently; other standard exceptions are
  // shown as an error. The command is captured by value since it runs long after the constructor
  // has returned.
  const auto Entry = [this](QMenu* Menu, const char* Name, const QString& Caption,
                            std::function<void()> Command) {
    QAction* Item = Menu->addAction(Caption);
    Item->setObjectName(Name);
    connect(Item, &QAction::triggered, this, [this, Command] {
      try {
        Command();
      } catch (const EAbort&) {
      } catch (const std::exception& E) {
        this->Core().Prompt().Show(pkError, E.what());
      }
    });
    return Item;
  };
  Entry(Print, "FilteredList1", "Filtered List...", [this] { PrintFilteredList(); });
  QMenu* Period = Print->addMenu("Payments in time period");
  Period->setObjectName("PaymentsInTimePeriod1");
  Entry(Period, "byDate1", "by Date", [this] { PrintPeriod(true); });
  Entry(Period, "byID1", "by ID", [this] { PrintPeriod(false); });

  QMenu* Records = menuBar()->findChild<QMenu*>("Records1");
  Records->addSeparator();
  Entry(Records, "Post1", "&Post...", [this] { Post(); });
  // Qt inverts the tick on a click before the command runs. ToggleReconciled does not read it;
  // CurrentChanged sets it again from the stored field, and setChecked does not fire triggered, so
  // the command is not started twice.
  FReconciled = Entry(Records, "Reconciled1", "&Reconciled", [this] { ToggleReconciled(); });
  FReconciled->setCheckable(true);

  FUnreconciled =
      Entry(ViewMenu(), "Unreconciled1", "&Unreconciled", [this] { ToggleUnreconciled(); });
  FUnreconciled->setCheckable(true);
  // Entry has already appended the action. Inserting an action that a menu holds moves it, so it
  // ends up first and not listed twice.
  ViewMenu()->insertAction(ViewMenu()->actions().first(), FUnreconciled);
  QMenu* Sort = new QMenu("&Sort by", this);
  Sort->setObjectName("SortBy1");
  // An action group is exclusive by default: ticking one order unticks the other, so SortBy only
  // has to tick the one it applied.
  auto* Group = new QActionGroup(this);
  FSortByDate = Entry(Sort, "SortByDate1", "&Date", [this] { SortBy(ByDateIndex); });
  FSortByCheque = Entry(Sort, "SortByChequeNo1", "C&heck no.", [this] { SortBy(ByChequeIndex); });
  for (QAction* Item : {FSortByDate, FSortByCheque}) {
    Item->setCheckable(true);
    Group->addAction(Item);
  }
  FSortByDate->setChecked(true);
  // Both this submenu and "Payer" are inserted directly before Refresh, so the later one comes
  // between them: Sort by, Payer, Refresh.
  ViewMenu()->insertMenu(Action("ActionRefresh"), Sort);
  QAction* Payer = Entry(ViewMenu(), "Payer1", "&Payer", [this] { ShowPayer(); });
  ViewMenu()->insertAction(Action("ActionRefresh"), Payer);

  // The pop-up menu: New, Edit, Delete from the list, then these.
  auto* Popup = new QMenu(this);
  // A second action beside the one in the Records menu, so CurrentChanged has to set both ticks
  // together.
  FReconciledPopup = Entry(Popup, "PopupReconciled", "Reconciled", [this] { ToggleReconciled(); });
  FReconciledPopup->setCheckable(true);
  DBGrid1()->addAction(FReconciledPopup);
  AddPhoneAndMail("CustomerName", "Phone", "EMail");
  DBGrid1()->addAction(Entry(Popup, "PopupPayer", "Payer", [this] { ShowPayer(); }));
  connect(DBGrid1(), &TMultiSelectGrid::CurrentRowChanged, this, [this] { CurrentChanged(); });

  // At the bottom: the navigator and "&Close".
  auto* Bottom = new QHBoxLayout;
  // Steps of -1 and 1 are relative, while -2 and 2 stand for the first and last row. The result is
  // held within the list: with 5 rows and row 4 current, a step of 1 gives 5 and is brought back
  // to 4. An empty list returns early because the upper bound would be -1, below the lower one,
  // which std::clamp does not permit.
  const auto Move = [this](int Step) {
    const int Rows = DBGrid1()->model() ? DBGrid1()->model()->rowCount() : 0;
    if (Rows == 0) return;
    const int Row = Step == -2 ? 0 : Step == 2 ? Rows - 1 : DBGrid1()->CurrentRow() + Step;
    DBGrid1()->SetCurrentRow(std::clamp(Row, 0, Rows - 1));
    CurrentChanged();
  };
  for (const auto& [Name, Caption, Step] :
       {std::tuple{"NavigatorFirst", "|<", -2}, std::tuple{"NavigatorPrior", "<", -1},
        std::tuple{"NavigatorNext", ">", 1}, std::tuple{"NavigatorLast", ">|", 2}}) {
    auto* Button = new QToolButton(centralWidget());
    Button->setObjectName(Name);
    Button->setText(Caption);
    // Step is copied by name because a C++17 lambda cannot capture a structured binding directly.
    // Move is copied too, as the local one is gone once the constructor ends.
    connect(Button, &QToolButton::clicked, this, [Move, Step = Step] { Move(Step); });
    Bottom->addWidget(Button);
  }
  Bottom->addStretch(1);
  auto* Close = new QPushButton("&Close", centralWidget());
  Close->setObjectName("btnClose");
  connect(Close, &QPushButton::clicked, this, &QWidget::close);
  Bottom->addWidget(Close);
  // The cast is unchecked, so the base window's central layout has to be a box layout.
  static_cast<QBoxLayout*>(centralWidget()->layout())->addLayout(Bottom);
}

// The table is closed here, while this class's members still exist, because its row filter handler
// captures this object and reads FFilter.
TfrmARPayments::~TfrmARPayments() {
  Core().ReportPipelines().Unregister(*FPipeline);
  if (Table1().Active()) Table1().Close();
}

// Adds the fields that the payments table does not store, then sets the handlers that fill them
// and filter the rows. With the look-ups module present, the customer fields are looked up by
// CustomerID in its customer table, which is opened first. Without it they become calculated
// fields that the handler below does not fill.
void TfrmARPayments::AddFields(TCairnTable& Table) {
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (LookUps) TdmLookUps::OpenLookUp(*LookUps->tblCustomer);
  for (const auto& [Name, Size] : {std::pair{"CustomerNo", 10}, std::pair{"CustomerName", 40},
                                   std::pair{"Phone", 20}, std::pair{"EMail", 65}}) {
    auto* Field = Table.Fields().Add<TStringField>(Name, LookUps ? fkLookup : fkCalculated);
    Field->SetSize(Size);
    if (!LookUps) continue;
    Field->SetKeyFields("CustomerID");
    Field->SetLookupDataSet(LookUps->tblCustomer.get());
    Field->SetLookupKeyFields("CustomerID");
    // The result field has the same name as the list's field, so each name in the loop above must
    // also exist in the customer table.
    Field->SetLookupResultField(Name);
  }
  Table.Fields().Add<TStringField>("Periodppyyyy", fkCalculated)->SetSize(7);
  // The marks as "Yes" and "No", in words rather than boxes.
  for (const char* Name : {"PostedText", "ReconciledText"})
    Table.Fields().Add<TStringField>(Name, fkCalculated)->SetSize(3);
  // Runs for each row whose calculated fields are needed. A GLPeriod that is null or 0 counts as
  // no period, and PeriodText is told so through its last argument.
  Table.SetOnCalcFields([](TDataSet& Row) {
    const TField* Period = Row.FieldByName("GLPeriod");
    Row.FieldByName("Periodppyyyy")
        ->SetAsString(PeriodText(Period->AsInteger(), Row.FieldByName("GLYear")->AsInteger(),
                                 !Period->IsNull() && Period->AsInteger() != 0));
    for (const char* Name : {"Posted", "Reconciled"})
      Row.FieldByName(std::string(Name) + "Text")
          ->SetAsString(Row.FieldByName(Name)->AsBoolean() ? "Yes" : "No");
  });
  if (auto* Date = dynamic_cast<TDateTimeField*>(Table.FieldByName("PaymentDate")))
    Date->SetDisplayFormat("dd mmm yy");
  if (auto* Amount = dynamic_cast<TNumericField*>(Table.FieldByName("ChequeAmount")))
    Amount->SetDisplayFormat(MoneyDisplayFormat);
  for (const char* Name : {"Posted", "Reconciled"})
    static_cast<TBooleanField*>(Table.FieldByName(Name))->SetDisplayValues("Yes;No");
  // The filter dialog's currency hides the payments of customers of another currency.
  Table.SetOnFilterRecord([this](TDataSet& Row, bool& Accept) {
    // FFilter is read when a row is tested and not when the handler is set, so a dialog made later
    // takes effect as well. A currency of 0 or below means no restriction. The handler can only
    // reject a row; it does not turn a rejected one back into an accepted one.
    if (!FFilter || FFilter->CurrencyID() <= 0) return;
    TdmLookUps* Look = TdmLookUps::Current();
    if (!Look) return;
    TCairnTable& Customers = *Look->tblCustomer;
    TdmLookUps::OpenLookUp(Customers);
    const Variant Currency = Customers.Lookup(
        "CustomerID", Variant(Row.FieldByName("CustomerID")->AsInteger()), "CurrencyID");
    // A payment whose customer is not found or has no currency is hidden too. With currency 2
    // chosen, customers with currency 1 and with none both drop out.
    if (Currency.IsNull() || Currency.AsInteger() != FFilter->CurrencyID()) Accept = false;
  });
}

// Serves as the redisplay step of the view methods as well as the first showing, so it has to stay
// harmless when repeated. The caption is made from the two ticks as they stand at this moment.
void TfrmARPayments::FormShow() {
  OpenTable();
  if (TDataSetGridModel* Model = DBGrid1()->Model())
    for (const char* Name : {"PaymentDate", "ChequeAmount"})
      Model->SetFieldText(Name, [](const TField& Field) { return Field.DisplayText(); });
  TFilteredBillingList::FormShow();
  setWindowTitle(
      ToQString(PaymentsCaption(Unreconciled(), findChild<QAction*>("ActionFilter")->isChecked())));
  CurrentChanged();
}

// The menu tick is the only record of this view; there is no separate flag to keep in step.
bool TfrmARPayments::Unreconciled() const {
  return FUnreconciled->isChecked();
}

void TfrmARPayments::SetFilterMark(bool Checked) {
  findChild<QAction*>("ActionFilter")->setChecked(Checked);
}

// Call this after anything that may change the current row or its marks. With a closed or empty
// table the row counts as neither posted nor reconciled, so Delete stays enabled for staff with
// the write right, and Delete itself returns when there is no row.
void TfrmARPayments::CurrentChanged() {
  const bool Has = Table1().Active() && !Table1().IsEmpty();
  if (Has) DBGrid1()->GotoCurrent();
  const bool Posted = Has && Table1().FieldByName("Posted")->AsBoolean();
  const bool Writes = Core().Allows(rkWrite);
  btnDelete()->setEnabled(Writes && !Posted);
  Action("ActionDelete")->setEnabled(Writes && !Posted);
  const bool Reconciled = Has && Table1().FieldByName("Reconciled")->AsBoolean();
  FReconciled->setChecked(Reconciled);
  FReconciledPopup->setChecked(Reconciled);
}

// ---- New, Edit, Delete

QWidget* TfrmARPayments::DialogOwner() {
  return isVisible() || parentWidget() == nullptr ? this : parentWidget();
}

// Uses an open payment window if the owner has one, otherwise makes one and loads it. PaymentID
// matters only for a window made here.
void TfrmARPayments::OpenPaymentWindow(std::optional<int32_t> PaymentID) {
  // Made beside the main window's other windows, where posting looks for an open one.
  QWidget* Owner = TFormARSystem::Current();
  if (Owner == nullptr) Owner = parentWidget();
  // A payment window already in use is brought forward as it is; its save moves this list too.
  TfrmARPayment* Window =
      Owner ? Owner->findChild<TfrmARPayment*>("frmARPayment", Qt::FindDirectChildrenOnly)
            : nullptr;
  if (Window == nullptr) {
    Window = new TfrmARPayment(Core(), Owner);
    if (!PaymentID) {
      Window->StartNew();
    } else if (!Window->StartEdit(*PaymentID)) {
      delete Window;
      // Deleted elsewhere meanwhile: the list shows it gone.
      RefreshList();
      StayNearCurrentRow(DBGrid1()->CurrentRow());
      Core().Prompt().Show(pkWarning, "The payment is no longer there.");
      return;
    }
  }
  // The same window can come through here several times while it is open. The unique connection
  // keeps one save from moving the list more than once.
  connect(Window, &TfrmARPayment::PaymentSaved, this, &TfrmARPayments::ShowSavedPayment,
          Qt::UniqueConnection);
  if (Window->isMinimized()) Window->showNormal();
  Window->show();
  Window->raise();
  Window->activateWindow();
}

void TfrmARPayments::ShowSavedPayment(int32_t PaymentID) {
  if (!Table1().Active()) return;
  // The row is noted before GotoID searches, so there is a place to fall back on when the payment
  // is not found.
  const int Row = DBGrid1()->CurrentRow();
  // A filter may hide it (or it is gone); the list then stays about where it was.
  if (GotoID(PaymentID))
    CurrentChanged();
  else
    StayNearCurrentRow(Row);
}

// Holds the row within the list as it is now: row 7 in a list that has shrunk to 5 rows becomes 4.
// The inner max keeps the upper bound at 0 for an empty list, so the clamp's limits stay in order.
void TfrmARPayments::StayNearCurrentRow(int Row) {
  DBGrid1()->SetCurrentRow(
      std::clamp(Row, 0, std::max(0, static_cast<int>(Table1().RecordCount()) - 1)));
  CurrentChanged();
}

void TfrmARPayments::New() {
  SecurityCheck(Core(), "ARPayments", "AR Payments", rkWrite);
  OpenPaymentWindow(std::nullopt);
}

// On an empty list this goes to New, and so through New's check of the write right; opening a
// stored payment makes no such check here.
void TfrmARPayments::Edit() {
  OpenTable();
  if (Table1().IsEmpty()) {
    New();
    return;
  }
  DBGrid1()->GotoCurrent();
  OpenPaymentWindow(Table1().FieldByName("PaymentID")->AsInteger());
}

void TfrmARPayments::Delete() {
  OpenTable();
  if (Table1().IsEmpty()) return;
  DBGrid1()->GotoCurrent();
  if (Table1().FieldByName("Posted")->AsBoolean()) {
    Core().Prompt().Show(pkWarning, PostedPaymentNotDeletedText);
    return;
  }
  const int Row = DBGrid1()->CurrentRow();
  // Runs when the method is left by any route, including an exception from DeletePayment, so the
  // list always shows what is really stored. After the last of 5 rows (row 4) is deleted, 4 remain
  // and row 3 becomes current; when nothing remains, the row passed is -1.
  TScopeExit Shown([&] {
    RefreshList();
    DBGrid1()->SetCurrentRow(std::min(Row, static_cast<int>(Table1().RecordCount()) - 1));
    CurrentChanged();
  });
  FRules.DeletePayment(Table1().FieldByName("PaymentID")->AsInteger(),
                       Table1().FieldByName("ChequeNo")->AsString());
}

void TfrmARPayments::ToggleReconciled() {
  OpenTable();
  if (Table1().IsEmpty()) return;
  DBGrid1()->GotoCurrent();
  // The ID and row are read before the refresh, since afterwards the table may stand on another
  // payment.
  const int32_t ID = Table1().FieldByName("PaymentID")->AsInteger();
  const int Row = DBGrid1()->CurrentRow();
  FRules.ToggleReconciled(ID);
  RefreshList();
  // The unreconciled view may hide it now; otherwise the list stays on it.
  if (!Table1().Locate("PaymentID", Variant(ID), {}))
    DBGrid1()->SetCurrentRow(std::min(Row, static_cast<int>(Table1().RecordCount()) - 1));
  // Locate moves the table, not the grid. The grid is reloaded before CurrentChanged, which works
  // from the grid's row.
  DBGrid1()->Reload();
  CurrentChanged();
}

// ---- Views

void TfrmARPayments::ToggleUnreconciled() {
  // The entry is checkable: its tick is already inverted.
  OpenTable();
  // The dialog's choices count only while the filter tick is on. A dialog that exists but is not
  // in force is ignored, leaving just the unreconciled part, if that is ticked.
  const bool Marked = findChild<QAction*>("ActionFilter")->isChecked();
  std::string Text;
  if (Marked && FFilter)
    Text = PaymentFilterText(FFilter->Filter(), Unreconciled(), false);
  else if (Unreconciled())
    Text = "Reconciled <> true";
  Table1().SetFiltered(false);
  if (!Text.empty()) Table1().SetFilter(Text);
  // The dialog's currency alone filters row by row, with no text.
  Table1().SetFiltered(!Text.empty() || (Marked && FFilter && FFilter->CurrencyID() > 0));
  FormShow();
}

void TfrmARPayments::ApplyFilter(const TPaymentFilter& Filter) {
  OpenTable();
  const bool Wanted = FilterWanted(Filter);
  std::string Text;
  if (Wanted)
    Text = PaymentFilterText(Filter, Unreconciled(), true);
  else if (Unreconciled())
    Text = "Reconciled <> true";
  Table1().SetFiltered(false);
  if (!Text.empty()) Table1().SetFilter(Text);
  Table1().SetFiltered(Wanted || !Text.empty());
  // Set before FormShow, which reads the tick for the caption. ToggleUnreconciled reads it later
  // to decide whether the dialog's choices still apply.
  SetFilterMark(Wanted);
  Table1().Refresh();
  FormShow();
}

// The dialog is reset and given the customer even though it is not shown, because a later
// ToggleUnreconciled rebuilds the filter text from the dialog and would otherwise lose the
// customer.
void TfrmARPayments::ShowCustomer(int32_t CustomerID) {
  TfrmARPaymentsFilter& Dialog = FilterDialog();
  Dialog.Reset();
  Dialog.SetCustomerID(CustomerID);
  OpenTable();
  Table1().SetFiltered(false);
  Table1().SetFilter(CustomerPaymentsFilterText(CustomerID, Unreconciled()));
  Table1().SetFiltered(true);
  SetFilterMark(true);
  Table1().Close();
  OpenTable();
  FormShow();
}

void TfrmARPayments::ClearFilter() {
  // The unreconciled view is part of the same table filter, so its tick goes as well. Setting it
  // from code does not fire triggered, so ToggleUnreconciled does not run in between.
  FUnreconciled->setChecked(false);
  TFilteredBillingList::ClearFilter();
}

void TfrmARPayments::ResetFilterDialog() {
  if (FFilter) FFilter->Reset();
}

// Any name other than the cheque index ticks "Date", so a further index would need its own entry
// and choice here. The list starts again at its first row and does not follow the payment that was
// current.
void TfrmARPayments::SortBy(const std::string& IndexName) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
  OpenTable();
  Table1().SetIndexName(IndexName);
  (IndexName == ByChequeIndex ? FSortByCheque : FSortByDate)->setChecked(true);
  Table1().First();
  DBGrid1()->Reload();
  DBGrid1()->SetCurrentRow(0);
  CurrentChanged();
}

// Made on first use and then kept, so the choices survive between showings. The row filter and
// ToggleUnreconciled read them through FFilter, where null means that no choices have been made.
TfrmARPaymentsFilter& TfrmARPayments::FilterDialog() {
  if (!FFilter) FFilter = new TfrmARPaymentsFilter(Core(), *this);
  return *FFilter;
}

TfrmARPaymentsFind& TfrmARPayments::FindDialog() {
  if (!FFind) FFind = new TfrmARPaymentsFind(Core(), *this);
  return *FFind;
}

int TfrmARPayments::Exec(QDialog& Dialog) {
  if (RunDialog) return RunDialog(Dialog);
  // Otherwise as the main window shows its dialogs.
  if (TFormARSystem* Main = TFormARSystem::Current(); Main && Main->OnDialogShown) {
    // The dialog is shown without waiting and its result is read as soon as the hook returns, so
    // the hook has to have finished the dialog by then.
    Dialog.show();
    Main->OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

void TfrmARPayments::ShowFilter() {
  Exec(FilterDialog());
}

void TfrmARPayments::ShowFind() {
  Exec(FindDialog());
}

// A customer ID of 0 or below, or an empty cheque number, matches every row: 0 with "1042" finds
// the first payment numbered 1042 of any customer. Cheque numbers are compared exactly, including
// case.
bool TfrmARPayments::LocatePayment(int32_t CustomerID, const std::string& ChequeNo) {
  OpenTable();
  // In the list's order, through its filter: the first row that matches.
  TCairnTable& Table = Table1();
  const TBookmark Place = Table.GetBookmark();
  bool Found = false;
  // The table advances only after a miss, so on success it is left standing on the matching row.
  for (Table.First(); !Table.Eof() && !Found;) {
    Found = (CustomerID <= 0 || Table.FieldByName("CustomerID")->AsInteger() == CustomerID) &&
            (ChequeNo.empty() || Table.FieldByName("ChequeNo")->AsString() == ChequeNo);
    if (!Found) Table.Next();
  }
  // A failed search has run to the end of the table, so the former place is restored if its
  // bookmark still holds.
  if (!Found && Table.BookmarkValid(Place)) Table.GotoBookmark(Place);
  DBGrid1()->Reload();
  CurrentChanged();
  return Found;
}

// ---- The customer

void TfrmARPayments::ShowPayer() {
  OpenTable();
  if (Table1().IsEmpty()) return;
  DBGrid1()->GotoCurrent();
  // Each call makes a new form under the list's parent, not under the list, and discards it when
  // the customer cannot be loaded.
  auto* Form = new TfrmCustomer(Core(), parentWidget());
  if (!Form->StartEdit(Table1().FieldByName("CustomerID")->AsInteger())) {
    delete Form;
    return;
  }
  Form->show();
  Form->raise();
  Form->activateWindow();
}

// ---- Posting and reports

bool TfrmARPayments::Post() {
  SecurityCheck(Core(), "ARPayments", "AR Payments", rkWrite);
  TfrmARPaymentsPost Dialog(Core(), DialogOwner());
  const bool Posted = Exec(Dialog) == QDialog::Accepted;
  // The list is read again whatever the dialog's answer was. The table can be closed when the main
  // window runs this as a command; it is then left closed, and CurrentChanged copes with that.
  if (Table1().Active()) RefreshList();
  CurrentChanged();
  return Posted;
}

void TfrmARPayments::closeEvent(QCloseEvent* Event) {
  // The list only hides; unposted payments are offered for posting first, to staff who may.
  try {
    // The right is tested first, so the count is not made for staff who could not post. Post's
    // answer is not used: cancelling the dialog or an error still lets the event go on to the base
    // class.
    if (Core().Allows(rkWrite) && FRules.UnpostedCount() > 0) Post();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Core().Prompt().Show(pkError, E.what());
  }
  TFilteredBillingList::closeEvent(Event);
}

void TfrmARPayments::PrintFilteredList() {
  SecurityCheck(Core(), "ARPayments", "AR Payments", rkReport);
  TFormARSystem* Main = TFormARSystem::Current();
  if (!Main) throw Exception(NotAvailableText("Filtered List..."));
  OpenTable();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
  const TBookmark Place = Table1().GetBookmark();
  // The report reads its rows from this same table through the registered pipeline and so moves
  // it. The place is put back even when printing throws, provided the table is still open and the
  // bookmark holds.
  TScopeExit Back([&] {
    if (Table1().Active() && Table1().BookmarkValid(Place)) Table1().GotoBookmark(Place);
  });
  Main->PrintReport(DataDirectoryPath(Core()) + "/PaymentsFiltered.rtm", "Screen", "", false, true,
                    true);
}

// Unlike PrintFilteredList, this neither opens the list's table nor keeps its place; ByDate only
// selects the template.
void TfrmARPayments::PrintPeriod(bool ByDate) {
  SecurityCheck(Core(), "ARPayments", "AR Payments", rkReport);
  TFormARSystem* Main = TFormARSystem::Current();
  if (!Main) throw Exception(NotAvailableText("Payments in time period"));
  Main->PrintReport(DataDirectoryPath(Core()) + (ByDate ? "/PaymentsInTimePeriodByDate.rtm"
                                                        : "/PaymentsInTimePeriodByID.rtm"),
                    "Screen", "Payments.pdf", false, true, false);
}

// True means that the command was recognised, not that it succeeded: a cancelled posting also
// gives true. False tells the caller that the name is not one of this list's.
bool TfrmARPayments::RunCommand(std::string_view Command) {
  // Errors reach the main window, which runs its commands guarded.
  if (Command == "PostPayments") {
    Post();
    return true;
  }
  if (Command == "NewPayment") {
    New();
    return true;
  }
  // Printing shows its own errors here, so a failed report still counts as a handled command.
  if (Command == "PrintPayments") {
    try {
      PrintFilteredList();
    } catch (const EAbort&) {
    } catch (const std::exception& E) {
      Core().Prompt().Show(pkError, E.what());
    }
    return true;
  }
  return false;
}

}  // namespace bv
