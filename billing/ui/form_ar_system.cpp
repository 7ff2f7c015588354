/*
 * Builds the billing main window and routes its menu entries and buttons to the billing forms,
 * synchronisation and reports. Each command is a named action created by BuildActions; menus and
 * buttons find it by name and follow its enabled state, which ApplyStates sets from the user's
 * rights and the company settings. Handlers run through Guarded, which turns exceptions into
 * messages. Forms come from factories registered by component name and are looked up among the
 * window's own children before a new one is made. Reports share a single TReportPort, which is
 * reset before each template is loaded.
 */
#include "billing/ui/form_ar_system.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <filesystem>
#include <map>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/report_port.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "app/ui/window_screen.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_sync.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/invoice_print.h"
#include "billing/ui/billing_help.h"
#include "billing/ui/form_about_ar_system.h"
#include "billing/ui/form_billing_list.h"
#include "clients/main_window_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The window that Current returns: set at the end of the constructor and cleared by the
// destructor.
TFormARSystem* CurrentWindow = nullptr;

std::map<std::string, TFormARSystem::TFormFactory, std::less<>>& FormFactories() {
  // A local static is created on first use, so other files can register forms during their own
  // static initialisation, whatever order that happens in. The transparent std::less allows
  // lookups by string_view without building a string.
  static std::map<std::string, TFormARSystem::TFormFactory, std::less<>> Factories;
  return Factories;
}

// An hourglass for a scope.
class TBusy {
 public:
  // Qt keeps override cursors on a stack, so these scopes may nest as long as each set is matched
  // by one restore.
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
};

// The openings of the action table: window, caption, access check and right.
TFormARSystem::TFormOpening Opening(const char* Component, const char* Caption,
                                    const char* ShortName, const char* Title,
                                    TRightKind Right = rkRead) {
  // Fields not set here, such as Prepare and RerunShow, keep the defaults of TFormOpening; callers
  // change them afterwards.
  TFormARSystem::TFormOpening O;
  O.ComponentName = Component;
  O.Caption = Caption;
  O.ShortName = ShortName;
  O.Title = Title;
  O.Right = Right;
  return O;
}

// A menu item or button that runs an action under a caption of its own and follows its state.
void Follow(QAction* Item, QAction* Action) {
  // The state is copied once at the start because the changed signal reports only later changes.
  Item->setEnabled(Action->isEnabled());
  QObject::connect(Action, &QAction::changed, Item,
                   [Item, Action] { Item->setEnabled(Action->isEnabled()); });
  QObject::connect(Item, &QAction::triggered, Action, &QAction::trigger);
}

// Openings and list commands share these names, so a command finds the list window already open
// instead of making a second one.
constexpr const char* InvoicesForm = "frmARInvoices";
constexpr const char* PaymentsForm = "frmARPayments";

}  // namespace

// ---- The registry of billing windows

void TFormARSystem::RegisterBillingForm(const std::string& ComponentName, TFormFactory Factory) {
  // Registering a name again replaces its earlier factory.
  FormFactories()[ComponentName] = std::move(Factory);
}

void TFormARSystem::UnregisterBillingForm(std::string_view ComponentName) {
  // An unknown name is ignored, so unregistering twice does no harm.
  if (auto It = FormFactories().find(ComponentName); It != FormFactories().end())
    FormFactories().erase(It);
}

bool TFormARSystem::HasBillingForm(std::string_view ComponentName) {
  const auto It = FormFactories().find(ComponentName);
  // An empty factory counts as no form, as it does in MakeForm.
  return It != FormFactories().end() && It->second;
}

namespace {
std::map<std::string, TFormARSystem::TListCommand, std::less<>>& ListCommands() {
  // Commands kept here are the fallback of RunListCommand, used when the list form is missing or
  // does not handle the command itself.
  static std::map<std::string, TFormARSystem::TListCommand, std::less<>> Commands;
  return Commands;
}
}  // namespace

void TFormARSystem::RegisterListCommand(const std::string& Command, TListCommand Run) {
  ListCommands()[Command] = std::move(Run);
}

TFormARSystem* TFormARSystem::Current() {
  return CurrentWindow;
}

// ---- Creation

TFormARSystem::TFormARSystem(TDataModule1& Core, QWidget* Parent)
    : QMainWindow(Parent), FCore(Core) {
  setObjectName("FormARSystem");
  setWindowTitle("Brondevalle Corvestra");
  // Closing frees the window. FormARSystemShowModal depends on this, since its loop ends only when
  // the window is destroyed.
  setAttribute(Qt::WA_DeleteOnClose);
  FBilling = std::make_unique<TDataModuleCorvestra>(Core);
  // The data module is set up before BuildButtons, which reads the organisation's name from its
  // company table.
  FBilling->DataModuleCreate();
  FLookUps = std::make_unique<TdmLookUps>(Core);
  FSync = std::make_unique<TBillingSync>(*FBilling);
  FReportTemplateHolder = std::make_unique<TReportPort>();
  FReportTemplateHolder->Device = rdScreen;
  FReportTemplateHolder->ArchiveFileName = "($MyDocuments)\\ReportArchive.raf";
  FReportTemplateHolder->ExportFileName = "($MyDocuments)\\Report.pdf";

  const TWindowScreen Screen(*this);
  SetFontFactor(ScreenScale(Screen));

  // The actions must exist first: the menus and buttons look them up by name and use the result
  // without a null check.
  BuildActions();
  BuildMenus();
  BuildButtons();
  FProgressBar = new QProgressBar(this);
  FProgressBar->setObjectName("RzProgressBar1");
  FProgressBar->setRange(0, 100);
  FProgressBar->setValue(0);
  // The percent shows while a run is under way.
  FProgressBar->setTextVisible(false);
  connect(FProgressBar, &QProgressBar::valueChanged, FProgressBar,
          [this](int Value) { FProgressBar->setTextVisible(Value > 0); });
  QStatusBar* Status = statusBar();
  // RzStatusBar1 finds the bar by this object name.
  Status->setObjectName("RzStatusBar1");
  Status->setMinimumHeight(ScaledPixels(22, Screen));
  Status->addWidget(FProgressBar, 1);
  for (const char* Pane : {"RzStatusPane1", "RzStatusPane2"}) {
    auto* Label = new QLabel(this);
    Label->setObjectName(Pane);
    Label->setMinimumWidth(fontMetrics().horizontalAdvance("M") * 8);
    Status->addPermanentWidget(Label);
  }
  FSync->OnProgress = [this](int Percent) {
    if (FProgressBar) FProgressBar->setValue(Percent);
  };
  // Each call with true adds a cursor to Qt's stack and each call with false removes one, so the
  // calls must come in pairs.
  FSync->OnBusy = [](bool Busy) {
    if (Busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  // Kept as a replaceable function; PrinterDefined asks it instead of asking Qt directly.
  CurrentPrinterName = [] { return QPrinterInfo::defaultPrinterName().toStdString(); };
  if (const QScreen* Shown = screen()) move(Shown->availableGeometry().topLeft());
  resize(sizeHint().expandedTo(QSize(560, 360)));
  // Set last, so Current does not return a window that is still being built.
  CurrentWindow = this;
}

TFormARSystem::~TFormARSystem() {
  // A window created later may have taken the place, and its pointer must then stay. Clearing
  // comes before the child windows are deleted, so their destructors no longer get this window
  // from Current.
  if (CurrentWindow == this) CurrentWindow = nullptr;
  // The billing windows read the data modules: they go first.
  for (QWidget* Child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (Child->isWindow()) delete Child;
}

QStatusBar* TFormARSystem::RzStatusBar1() const {
  return findChild<QStatusBar*>("RzStatusBar1");
}

QAction* TFormARSystem::NewAction(const char* Name, const QString& Caption,
                                  std::function<void()> Handler) {
  auto* Item = new QAction(Caption, this);
  Item->setObjectName(Name);
  // Every action runs inside Guarded because an exception must not pass out of a Qt slot into the
  // event loop.
  connect(Item, &QAction::triggered, this, [this, Handler] { Guarded(Handler); });
  FActions.push_back(Item);
  return Item;
}

// Searches by object name and returns null for an unknown one. Several callers use the result
// directly, so renaming an action means changing each place that names it.
QAction* TFormARSystem::Action(std::string_view Name) const {
  const QString Wanted = ToQString(Name);
  for (QAction* Item : FActions)
    if (Item->objectName() == Wanted) return Item;
  return nullptr;
}

// EAbort ends the command silently, as a cancelled step; other standard exceptions are logged
// under the window's name and shown to the user.
void TFormARSystem::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogException(objectName().toStdString(), std::current_exception());
    FCore.Prompt().Show(pkError, E.what());
  }
}

void TFormARSystem::BuildActions() {
  // The opening is captured by value because the action runs long after the local variable is
  // gone.
  const auto Open = [this](TFormOpening O) { return [this, O] { OpenBillingForm(O); }; };
  const auto Command = [this](TFormOpening O, const char* Name) {
    // Only the pointer to the command name is kept, so callers must pass string literals or other
    // text that outlives the window.
    return [this, O, Name] { RunListCommand(O, Name); };
  };
  NewAction("ActionSynchronizeClients", "Synchronize Clients",
            [this] { ActionSynchronizeClientsExecute(); });
  NewAction("ActionSynchronizeItems", "Synchronize Items",
            [this] { ActionSynchronizeItemsExecute(); });
  TFormOpening Customers =
      Opening("frmCustomers", "Edit Clients/Customers", "Customers", "Clients/Customers");
  // An open list shows the customers as they are now.
  Customers.Prepare = [](QWidget& Form, bool Existed) {
    // Only a list that was already open needs this. A failed refresh is logged and the window
    // still comes to the front with the rows it has.
    if (auto* List = qobject_cast<TFormBillingList*>(&Form); List && Existed) {
      try {
        if (List->Table1().Active()) List->Table1().Refresh();
      } catch (const std::exception& E) {
        LogError("frmCustomers", E.what());
      }
    }
  };
  NewAction("ActionEditCustomers", "Edit Clients/Customers", Open(Customers));
  NewAction("ActionEditInvoices", "Edit Invoices",
            Open(Opening(InvoicesForm, "Edit Invoices", "ARInvoices", "AR Invoices")));
  // A new invoice straight from the menu, in the invoice window the catalogue opens; an invoice
  // already open in its window stays there.
  NewAction("ActionNewInvoice", "New Invoice", [this] {
    TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
    // Without a registered invoice window the user gets a message instead of a menu entry that
    // does nothing.
    if (!Catalogue.HasModuleWindow(InvoiceWindowName)) {
      FCore.Prompt().Show(pkInformation, NotAvailableText("New Invoice"));
      return;
    }
    Catalogue.ShowModuleWindow(InvoiceWindowName, FCore);
  });
  NewAction("ActionEditPayments", "Edit Payments",
            Open(Opening(PaymentsForm, "Edit Payments", "ARPayments", "AR Payments")));
  NewAction("ActionEditItems", "Edit Items", Open(Opening("frmItems", "Edit Items", "Items", "")));
  NewAction("ActionEditTaxes", "Edit Taxes", Open(Opening("frmTaxes", "Edit Taxes", "Taxes", "")));
  NewAction("ActionEditLocations", "Edit Locations",
            Open(Opening("frmWarehouses", "Edit Locations", "Warehouses", "")));
  NewAction("ActionEditOrganizationSetup", "Edit Organization Setup",
            Open(Opening("frmCompany", "Edit Organization Setup", "YourCompany", "Your Company")));
  NewAction("ActionEditBanks", "Edit Banks", Open(Opening("frmBanks", "Edit Banks", "Banks", "")));
  NewAction("ActionEditCurrencies", "Edit Currencies",
            Open(Opening("frmCurrencies", "Edit Currencies", "Currencies", "")));
  // Although it belongs to the invoice list, the print setup asks for the write right, while
  // opening the list asks only for read.
  NewAction("ActionEditInvoicePrintSetup", "Edit Invoice Print Setup",
            Command(Opening(InvoicesForm, "Edit Invoice Print Setup", "ARInvoices", "AR Invoices",
                            rkWrite),
                    "InvoicePrintSetup"));
  TFormOpening ItemTypes = Opening("frmItemTypes", "Edit Item Types", "ItemTypes", "Item Types");
  ItemTypes.Prepare = [](QWidget& Form, bool) {
    // Runs on every opening, so a list that is already open also returns to its first row.
    if (auto* List = qobject_cast<TFormBillingList*>(&Form); List && List->Table1().Active())
      List->Table1().First();
  };
  NewAction("ActionEditItemTypes", "Edit Item Types", Open(ItemTypes));
  TFormOpening Generate =
      Opening("FormGenerateInvoices", "Generate Invoices", "GenerateInvoices", "", rkWrite);
  // The generation runs the main window's synchronisations under its own actions.
  Generate.Prepare = [this](QWidget& Form, bool Existed) {
    // The connections are made once, when the form is created. Repeating them on later openings
    // would start the same synchronisation several times per click.
    if (Existed) return;
    for (const char* Name : {"ActionSynchronizeClients", "ActionSynchronizeItems"})
      if (auto* Own = Form.findChild<QAction*>(Name)) {
        QAction* Mine = Action(Name);
        connect(Own, &QAction::triggered, Mine, &QAction::trigger);
      }
  };
  NewAction("ActionGenerateInvoices", "Generate Invoices", Open(Generate));
  NewAction("ActionPostInvoices", "Post Invoices...",
            Command(Opening(InvoicesForm, "Post Invoices...", "ARInvoices", "AR Invoices", rkWrite),
                    "PostInvoices"));
  // Payments are posted and entered through the payment list (made, not shown, when it is not
  // open), which then shows what they did.
  NewAction("ActionPostPayments", "Post Payments...",
            Command(Opening(PaymentsForm, "Post Payments...", "ARPayments", "AR Payments", rkWrite),
                    "PostPayments"));
  NewAction("ActionNewPayment", "New Payment",
            Command(Opening(PaymentsForm, "New Payment", "ARPayments", "AR Payments", rkWrite),
                    "NewPayment"));
  NewAction(
      "ActionPrintInvoices", "Print Invoices...",
      Command(Opening(InvoicesForm, "Print Invoices...", "ARInvoices", "AR Invoices", rkReport),
              "PrintUnprintedInvoices"));
  NewAction("ActionEmailInvoices", "E-mail Unemailed Invoices...",
            Command(Opening(InvoicesForm, "E-mail Unemailed Invoices...", "ARInvoices",
                            "AR Invoices", rkReport),
                    "EmailUnemailedInvoices"));
  TFormOpening Reports =
      Opening("frmARReports", "Print Statements / Reports...", "ARReports", "AR Reports", rkReport);
  // With this off, a window that is already visible is only brought forward and its show routine
  // is not run again.
  Reports.RerunShow = false;
  NewAction("ActionPrintStatements", "Print Statements / Reports...", Open(Reports));
  NewAction("ActionPrintPayments", "Print Payments",
            Command(Opening(PaymentsForm, "Print Payments", "ARPayments", "AR Payments", rkReport),
                    "PrintPayments"));

  // The menu items without an action of the table.
  NewAction("Exit1", "E&xit", [this] { close(); });
  NewAction("Report11", "Report &1", [this] { PrintGenericReport(1); });
  NewAction("Report21", "Report &2", [this] { PrintGenericReport(2); });
  NewAction("ExportInvoices1", "&Invoices", [] {})->setEnabled(false);
  TFormOpening Export =
      Opening("FormExportStatements", "Statements", "ExportStatements", "", rkReport);
  NewAction("ExportStatements1", "&Statements", Open(Export));
  TFormOpening Reset = Opening("FormResetBalances", "Reset Balances", "ResetBalances", "", rkWrite);
  Reset.RerunShow = false;
  NewAction("ResetBalances1", "&Reset Balances", Open(Reset));
  NewAction("ReportDesigner1", "Report &Designer", [this] { OpenReportDesigner(); });
  NewAction("HelpTopics1", "&Help Topics", [this] { ShowBillingHelp(FCore, 0); });
  NewAction("About1", "&About", [this] { ShowAbout(); });
}

void TFormARSystem::BuildMenus() {
  // Adds an entry with its own caption and object name that mirrors an action. This lets one
  // action appear under different texts, as with Payments and Accept Payments, which both run
  // ActionEditPayments.
  const auto Item = [this](QMenu* Menu, const char* Name, const QString& Caption,
                           const char* ActionName) {
    QAction* Linked = Action(ActionName);
    auto* Entry = Menu->addAction(Caption);
    Entry->setObjectName(Name);
    Follow(Entry, Linked);
  };
  // Adds the action itself, so the entry shares its caption, name and state and needs no Follow.
  const auto Own = [this](QMenu* Menu, const char* ActionName) {
    Menu->addAction(Action(ActionName));
  };
  const auto SubMenu = [](QMenu* Parent, const char* Name, const QString& Caption) {
    QMenu* Menu = Parent->addMenu(Caption);
    Menu->setObjectName(Name);
    return Menu;
  };
  const auto TopMenu = [this](const char* Name, const QString& Caption) {
    QMenu* Menu = menuBar()->addMenu(Caption);
    Menu->setObjectName(Name);
    return Menu;
  };

  QMenu* File = TopMenu("File1", "&File");
  Own(File, "Exit1");

  QMenu* Edit = TopMenu("Edit1", "&Edit");
  Item(Edit, "ClientsFunders1", "&Clients/Funders", "ActionEditCustomers");
  Item(Edit, "Invoices1", "&Invoices", "ActionEditInvoices");
  Item(Edit, "NewInvoice1", "New In&voice", "ActionNewInvoice");
  Item(Edit, "Payments1", "&Payments", "ActionEditPayments");
  QMenu* Other = SubMenu(Edit, "Other1", "&Other");
  Item(Other, "Items1", "&Items", "ActionEditItems");
  Item(Other, "Taxes1", "&Taxes", "ActionEditTaxes");
  Item(Other, "Locations1", "&Locations", "ActionEditLocations");
  Item(Other, "OrganizationSetup1", "&Organization Setup", "ActionEditOrganizationSetup");
  Item(Other, "Banks1", "&Banks", "ActionEditBanks");
  Item(Other, "Currencies1", "&Currencies", "ActionEditCurrencies");
  Item(Other, "InvoicePrintSetup1", "Invoice &Print Setup", "ActionEditInvoicePrintSetup");
  Item(Other, "ItemTypes1", "Item T&ypes", "ActionEditItemTypes");

  QMenu* Print = TopMenu("Print1", "&Print");
  Item(Print, "UnprintedInvoices1", "&Unprinted Invoices", "ActionPrintInvoices");
  Item(Print, "EmailInvoices1", "&E-mail Unemailed Invoices", "ActionEmailInvoices");
  Item(Print, "StatementsandReports1", "&Statements and Reports", "ActionPrintStatements");
  QMenu* UserDefined = SubMenu(Print, "UserDefinedReports1", "User-&Defined Reports");
  Own(UserDefined, "Report11");
  Own(UserDefined, "Report21");

  QMenu* Utilities = TopMenu("Utilities1", "&Utilities");
  Item(Utilities, "GenerateInvoices1", "&Generate Invoices", "ActionGenerateInvoices");
  Item(Utilities, "PostInvoices1", "Post &Invoices...", "ActionPostInvoices");
  Item(Utilities, "AcceptPayments1", "&Accept Payments", "ActionEditPayments");
  Item(Utilities, "NewPayment1", "&New Payment", "ActionNewPayment");
  Item(Utilities, "PostPayments1", "Post &Payments...", "ActionPostPayments");
  Utilities->addSeparator();
  QMenu* Synchronize = SubMenu(Utilities, "Synchronize1", "S&ynchronize");
  Item(Synchronize, "SynchronizeClientsFunders1", "&Clients/Funders", "ActionSynchronizeClients");
  Item(Synchronize, "SynchronizeItems1", "&Items", "ActionSynchronizeItems");
  QMenu* Export = SubMenu(Utilities, "Export1", "&Export");
  Own(Export, "ExportInvoices1");
  Own(Export, "ExportStatements1");
  Own(Utilities, "ResetBalances1");
  Utilities->addSeparator();
  Own(Utilities, "ReportDesigner1");

  QMenu* Help = TopMenu("Help1", "&Help");
  Own(Help, "HelpTopics1");
  Help->addSeparator();
  Own(Help, "About1");
}

void TFormARSystem::BuildButtons() {
  auto* Body = new QWidget(this);
  auto* Layout = new QVBoxLayout(Body);
  auto* Heading = new QLabel("Brondevalle Corvestra", Body);
  Heading->setObjectName("LabelHeading");
  QFont Bigger = Heading->font();
  Bigger.setPointSizeF(Bigger.pointSizeF() * 1.6);
  Bigger.setBold(true);
  Heading->setFont(Bigger);
  Layout->addWidget(Heading);
  // Whose billing this is: the organisation's name as the billing module keeps it.
  auto* Organization = new QLabel(Body);
  Organization->setObjectName("LabelOrganization");
  // With the company table closed, the label stays empty and the window still opens.
  if (FBilling->tblCompany->Active())
    Organization->setText(ToQString(FBilling->tblCompany->FieldByName("CompanyName")->AsString()));
  Layout->addWidget(Organization);
  auto* Tasks = new QGroupBox("Billing", Body);
  Tasks->setObjectName("GroupBoxTasks");
  auto* Grid = new QGridLayout(Tasks);
  struct TButton {
    const char* Name;
    const char* Caption;
    const char* Action;
  };
  // The last column must match an action name from BuildActions exactly, because the lookup result
  // is used unchecked.
  static constexpr TButton Buttons[] = {
      {"btnGenerateInvoices", "&Generate Invoices", "ActionGenerateInvoices"},
      {"btnEditInvoices", "Edit &Invoices", "ActionEditInvoices"},
      {"btnPrintInvoices", "P&rint Invoices...", "ActionPrintInvoices"},
      {"btnPostInvoices", "P&ost Invoices...", "ActionPostInvoices"},
      {"btnAcceptPayments", "&Accept Payments", "ActionEditPayments"},
      {"btnPostPayments", "Post Pa&yments...", "ActionPostPayments"},
      {"btnPrintStatements", "Print &Statements / Reports...", "ActionPrintStatements"},
  };
  int Index = 0;
  // Two and a half text lines in whole-number arithmetic: a font height of 17 gives 85 / 2 = 42
  // pixels.
  const int Height = fontMetrics().height() * 5 / 2;
  for (const TButton& B : Buttons) {
    auto* Button = new QPushButton(B.Caption, Tasks);
    Button->setObjectName(B.Name);
    Button->setMinimumHeight(Height);
    Button->setAutoDefault(false);
    QAction* Linked = Action(B.Action);
    // DatabaseOptionsEnabled reads this property to find the action behind each button.
    Button->setProperty("Action", B.Action);
    Button->setEnabled(Linked->isEnabled());
    connect(Linked, &QAction::changed, Button, [this, Button, Linked] {
      // A button needs both conditions. Without FDatabaseOptions here, a change in rights would
      // enable a button while the database options are switched off.
      Button->setEnabled(FDatabaseOptions && Linked->isEnabled());
    });
    connect(Button, &QPushButton::clicked, Linked, &QAction::trigger);
    // Fills two columns row by row: index 3 goes to row 1, column 1, and the seventh button, index
    // 6, to row 3, column 0.
    Grid->addWidget(Button, Index / 2, Index % 2);
    ++Index;
  }
  Layout->addWidget(Tasks);
  Layout->addStretch(1);
  setCentralWidget(Body);
}

// ---- Showing and closing

void TFormARSystem::ApplyStates() {
  // Only the actions are set here; menu entries and buttons follow through the changed signal.
  const bool Writes = FCore.Allows(rkWrite);
  bool SuppressPosting = false;
  if (FBilling->tblCompany->Active()) {
    // Reads the row again so that a SuppressPosting value changed since the table was opened takes
    // effect. With the table closed, posting counts as not suppressed.
    FBilling->tblCompany->Refresh();
    SuppressPosting = FBilling->tblCompany->FieldByName("SuppressPosting")->AsBoolean();
  }
  const auto Enable = [this](const char* Name, bool Value) { Action(Name)->setEnabled(Value); };
  Enable("ActionPostInvoices", !SuppressPosting && Writes);
  Enable("ActionEditPayments", !SuppressPosting && FCore.Allows(rkRead));
  Enable("ActionPostPayments", !SuppressPosting && Writes);
  Enable("ActionNewPayment", !SuppressPosting && Writes);
  // Suppressed posting also turns off statements and the payment list, whatever rights the user
  // has.
  Enable("ActionPrintStatements", !SuppressPosting && FCore.Allows(rkReport));
  for (const char* Name :
       {"ActionSynchronizeClients", "ActionSynchronizeItems", "ActionGenerateInvoices",
        "ActionEditInvoicePrintSetup", "ResetBalances1", "ActionNewInvoice"})
    Enable(Name, Writes);
  for (const char* Name : {"ActionEditCustomers", "ActionEditInvoices", "ActionEditItems",
                           "ActionEditTaxes", "ActionEditLocations", "ActionEditOrganizationSetup",
                           "ActionEditBanks", "ActionEditCurrencies", "ActionEditItemTypes"})
    Enable(Name, FCore.Allows(rkRead));
}

void TFormARSystem::FormShow() {
  // The states are settled before the prompt and synchronisation below, which can take a while.
  ApplyStates();
  // A meal item added in the core since the module was last opened becomes a billing item now
  // (for those who may change data).
  if (FCore.Allows(rkWrite) && FSync->HasNewCoreItems()) {
    FCore.Prompt().Show(pkInformation, NewDeliveryItemText);
    FSync->SynchronizeItems();
  }
  TPositionedWidget Position(*this);
  SetFormPos(Position, "FormARSystem", FCore.UserIniFileName());
}

void TFormARSystem::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // The set-up runs once per window. Spontaneous events come from the window system, and later
  // calls of show must not synchronise or move the window again.
  if (Event->spontaneous() || FShown) return;
  // Set before FormShow, whose prompt may handle events, so another show in the meantime does not
  // start the set-up a second time.
  FShown = true;
  Guarded([this] { FormShow(); });
}

void TFormARSystem::closeEvent(QCloseEvent* Event) {
  // An edit window with unsaved changes asks first; Cancel there keeps everything open.
  for (QWidget* Child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (Child->isWindow() && Child->isVisible() && Child->testAttribute(Qt::WA_DeleteOnClose) &&
        !Child->close()) {
      Event->ignore();
      return;
    }
  // A position that cannot be saved is only logged; it must not keep the window from closing.
  try {
    SaveFormPos(TPositionedWidget(*this), "FormARSystem", FCore.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("FormARSystem", E.what());
  }
  Event->accept();
}

// ---- Entries for a host program

QAction* TFormARSystem::SetMenu(QMenu& HostMenu) {
  // Owned by the window, so the entry leaves the host's menu when the window is freed.
  auto* Item = new QAction("Corvestra", this);
  Item->setObjectName("Corvestra1");
  connect(Item, &QAction::triggered, this, [this] { FormARSystemShowModal(); });
  HostMenu.addAction(Item);
  // The window owns this action, so the pointer is valid only until the window is closed and
  // freed.
  return Item;
}

void TFormARSystem::FormARSystemShowModal() {
  // Closing frees the window: the loop ends with it.
  QEventLoop Loop;
  // Closing leads to destruction through WA_DeleteOnClose, and destruction ends the loop. If that
  // attribute were removed, this method would not return after the window is closed.
  connect(this, &QObject::destroyed, &Loop, &QEventLoop::quit);
  // Modality has to be set before show, as Qt does not apply a change to a visible window.
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  // The window no longer exists when this returns, so no code after it may touch a member.
  Loop.exec();
}

void TFormARSystem::DatabaseOptionsEnabled(bool Enabled) {
  // Kept for the buttons' changed handlers, which combine it with the state of their actions.
  FDatabaseOptions = Enabled;
  const QList<QAction*> Menus = menuBar()->actions();
  if (!Menus.isEmpty() && Menus.first()->menu() != nullptr) {
    const QList<QAction*> Items = Menus.first()->menu()->actions();
    for (qsizetype I = 0; I < Items.size() && I < 6; ++I) Items[I]->setEnabled(Enabled);
  }
  for (QPushButton* Button : findChildren<QPushButton*>()) {
    const QAction* Linked = Action(Button->property("Action").toString().toStdString());
    // A button with no matching action is left alone. Enabling never overrides rights: with
    // Enabled true, a button whose action is disabled stays disabled.
    if (Linked != nullptr) Button->setEnabled(Enabled && Linked->isEnabled());
  }
}

bool TFormARSystem::PrinterDefined() const {
  try {
    // A missing function, an empty printer name or any exception all count as no printer.
    return CurrentPrinterName && !CurrentPrinterName().empty();
  } catch (...) {
    return false;
  }
}

// ---- Billing windows

QWidget* TFormARSystem::FindFormByName(std::string_view AName) {
  // Searches the top-level windows of the whole program, hidden ones included, so a match may
  // belong to another owner. OwnForm looks only at this window's direct children.
  const QString Name = ToQString(AName);
  for (QWidget* Window : QApplication::allWidgets())
    if (Window->isWindow() && Window->objectName() == Name) return Window;
  return nullptr;
}

QWidget* TFormARSystem::OwnForm(std::string_view ComponentName) const {
  return findChild<QWidget*>(ToQString(ComponentName), Qt::FindDirectChildrenOnly);
}

QWidget* TFormARSystem::MakeForm(std::string_view ComponentName) {
  const auto It = FormFactories().find(ComponentName);
  if (It == FormFactories().end() || !It->second) return nullptr;
  // The factory receives this window and has to make it the form's direct parent; otherwise
  // OwnForm would not find the form next time and the destructor would not delete it.
  QWidget* Form = It->second(*this);
  if (Form == nullptr) return nullptr;
  // The lookup key becomes the object name, whatever name the form gave itself.
  Form->setObjectName(ToQString(ComponentName));
  return Form;
}

QWidget* TFormARSystem::OpenBillingForm(const TFormOpening& O) {
  // No result is checked, so a refusal can stop the opening only by throwing.
  SecurityCheck(FCore, O.ShortName, O.Title, static_cast<TRightKind>(O.Right));
  QWidget* Form = nullptr;
  bool Existed = true;
  {
    // The inner block ends the hourglass before the message for a missing form is shown.
    TBusy Busy;
    Form = OwnForm(O.ComponentName);
    if (Form == nullptr) {
      Existed = false;
      Form = MakeForm(O.ComponentName);
    }
    if (Form != nullptr) {
      if (auto* Modal = qobject_cast<QDialog*>(Form)) {
        // Dialogs are used once: this pointer frees the dialog when the branch ends, so the method
        // returns null even though the dialog was shown.
        std::unique_ptr<QDialog> Owned(Modal);
        QApplication::restoreOverrideCursor();
        // The hourglass is lifted while the user works in the dialog and put back on leaving, so
        // the restore in TBusy's destructor still has its own cursor to remove.
        TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
        if (O.Prepare) O.Prepare(*Modal, false);
        RunDialog(*Modal);
        return nullptr;
      }
      auto* List = qobject_cast<TFormBillingList*>(Form);
      if (List) {
        // Errors of the filter's reset leave the list as it is.
        try {
          // Opening a list from a menu or button drops the filter left from earlier use.
          List->ClearFilter();
        } catch (const std::exception& E) {
          LogError(O.ComponentName, E.what());
        }
      }
      if (O.Prepare) O.Prepare(*Form, Existed);
      if (Form->isMinimized()) Form->showNormal();
      // Calling show on a visible widget sends no show event, so an open list has its show routine
      // called directly.
      if (Form->isVisible() && O.RerunShow && List) List->FormShow();
      Form->show();
      Form->raise();
      Form->activateWindow();
    }
  }
  if (Form == nullptr) FCore.Prompt().Show(pkInformation, NotAvailableText(O.Caption));
  return Form;
}

bool TFormARSystem::RunListCommand(const TFormOpening& O, std::string_view Command) {
  SecurityCheck(FCore, O.ShortName, O.Title, static_cast<TRightKind>(O.Right));
  QWidget* Form = OwnForm(O.ComponentName);
  if (Form == nullptr) {
    TBusy Busy;
    // The form is made but not shown, so the command can run without the list appearing.
    Form = MakeForm(O.ComponentName);
  }
  auto* List = qobject_cast<TFormBillingList*>(Form);
  // The list has the first chance. If the form is missing, is no billing list or does not know the
  // command, a registered fallback is tried, and only then is the user told it is unavailable.
  if (List == nullptr || !List->RunCommand(Command)) {
    if (const auto It = ListCommands().find(Command); It != ListCommands().end() && It->second) {
      It->second(*this);
      return true;
    }
    FCore.Prompt().Show(pkInformation, NotAvailableText(O.Caption));
    return false;
  }
  return true;
}

// ---- Synchronisation

void TFormARSystem::ActionSynchronizeClientsExecute() {
  // The run has shown and logged what stopped it; the action ends there.
  try {
    FSync->SynchronizeClients();
  } catch (const std::exception&) {
  }
}

void TFormARSystem::ActionSynchronizeItemsExecute() {
  // Exceptions pass on to the caller; when started from the action, Guarded logs and shows them.
  FSync->SynchronizeItems();
}

// ---- Reports

int TFormARSystem::RunDialog(QDialog& Dialog) {
  // With a handler set, the dialog is shown without blocking and its result is read as soon as the
  // handler returns. The handler must therefore finish the dialog itself; one left open gives its
  // initial result, Rejected.
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

void TFormARSystem::PrintReport(const std::string& ReportName, std::string_view DefaultDestination,
                                const std::string& ExportFileName, bool lDuplex,
                                bool lShowPrintDialog, bool lShowDestination) {
  // The error code version does not throw, so a missing file and an unreadable path both end in
  // the template message below.
  std::error_code Error;
  if (!std::filesystem::is_regular_file(ReportName, Error))
    throw Exception(ReportTemplateNotFound(ReportName));
  TReportPort& Report = *FReportTemplateHolder;
  // The port is shared by the reports, so settings from an earlier one are cleared before loading.
  Report.Reset();
  Report.LoadFromFile(ReportName);
  // Any text other than exactly Screen means the printer.
  const bool ToScreen = DefaultDestination == "Screen";
  TFormReportDestination Destination(this);
  if (!lShowDestination) {
    // The choice is the caller's: the dialog shows it and only confirms.
    Destination.SetItemIndex(ToScreen ? 0 : 1);
    if (auto* Group = Destination.findChild<QGroupBox*>("RadioGroupReportDestination"))
      Group->setEnabled(false);
  }
  if (RunDialog(Destination) != QDialog::Accepted) return;
  // When the destination was fixed by the caller, it is taken from the argument and not from the
  // dialog.
  Report.Device = lShowDestination ? (Destination.ItemIndex() == 1 ? rdPrinter : rdScreen)
                                   : (ToScreen ? rdScreen : rdPrinter);
  // An empty name leaves the port's own export name in place.
  if (!ExportFileName.empty()) Report.ExportFileName = ExportFileName;
  Report.AllowEmail = true;
  Report.ShowPrintDialog = lShowPrintDialog;
  static_cast<void>(lDuplex);
  Report.Print();
}

void TFormARSystem::PrintGenericReport(int Which) {
  SecurityCheck(FCore, "UserDefinedReports", "User-Defined Reports", rkReport);
  TFormReportDestination Destination(this);
  // Cancelling ends here, before the shared port is reset or a template loaded.
  if (RunDialog(Destination) != QDialog::Accepted) return;
  if (Which != 1 && Which != 2) {
    FCore.Prompt().Show(pkWarning, ReportChoiceNotSelectionText);
    return;
  }
  // Report 1 becomes UserDefinedCorvestraReport01.rtm in the data directory; the fixed 0 suits the
  // single digits accepted above.
  const std::string FileName =
      DataDirectoryPath(FCore) + "/UserDefinedCorvestraReport0" + std::to_string(Which) + ".rtm";
  TReportPort& Report = *FReportTemplateHolder;
  Report.Reset();
  // Here the load result decides, unlike PrintReport, which checks for the file beforehand.
  if (!Report.LoadFromFile(FileName)) {
    // The program ships no such report: the agency makes its own.
    FCore.Prompt().Show(pkWarning, DesignedReportMissingText(FileName));
    return;
  }
  Report.Device = Destination.ItemIndex() == 1 ? rdPrinter : rdScreen;
  Report.Print();
}

void TFormARSystem::OpenReportDesigner() {
  SecurityCheck(FCore, "ReportDesigner", "Report Designer", rkReport);
  // Although the dialog is given this window as parent, the unique_ptr frees it at the end of the
  // method, so designers do not pile up as children.
  std::unique_ptr<QDialog> Designer =
      TWindowCatalogue::Instance().CreateDialog("TmyEndUserSolution", FCore, this);
  if (!Designer) {
    FCore.Prompt().Show(pkInformation, NotAvailableText("Report &Designer"));
    return;
  }
  RunDialog(*Designer);
}

void TFormARSystem::ShowAbout() {
  TFormAboutARSystem About(this);
  RunDialog(About);
}

}  // namespace bv
