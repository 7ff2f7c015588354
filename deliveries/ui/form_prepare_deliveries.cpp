/*
 * Builds and runs the window where a day's deliveries are prepared, edited in a grid and saved.
 * The window keeps little data itself: FRules holds the in-memory tables, and the grid, the status
 * panes and the row actions are brought in line with its deliveries table after a step changes it.
 * BuildFrame must run before BuildPreparation, which adds to its panels and menus, and FormCreate
 * comes last; the first show then opens the tables, and closing saves the layout and releases
 * them. Named actions in FActions drive menus, buttons and shortcuts alike. A second constructor
 * builds the frame alone, so shared methods test for missing actions and controls.
 */
#include "deliveries/ui/form_prepare_deliveries.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/grid_layout.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/delivery_support.h"
#include "deliveries/prepared_day_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "deliveries/ui/form_confirm_delivery_items.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_edit_delivery_report_messages.h"
#include "deliveries/ui/form_quick_edit_client.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

// Set only through SetGlobal. It does not own the window; the destructor clears it if it still
// points at the window being destroyed.
TFormPrepareDeliveries* PrepareDeliveriesForm = nullptr;

// Used twice: as the key of the saved window position and, together with GridName, to form the
// section of the saved grid layout. Changing either name loses the layouts users have kept.
constexpr std::string_view PreparePositionKey = "FormPrepareDeliveries";
constexpr std::string_view GridName = "wwDBGridDeliveries";

// The grid's columns until the user keeps a layout of their own.
const std::vector<TGridColumn>& DefaultColumns() {
  // Built once, on first use, and shared by later calls. Route_ID and Stop are the two rows with
  // false in the last place, and the same two are passed to SetEditableFields, so keep both lists
  // in step.
  static const std::vector<TGridColumn> Columns = {
      {"Delivery_Date", 14, "Delivery Date", true},
      {"Route_ID", 8, "Route", false},
      {"Stop", 7, "Stop", false},
      {"Delivery_Type", 11, "Deliv Type", true},
      {"Services_Used_Named", 16, "Service", true},
      {"Client_ID", 10, "Client ID", true},
      {"Diet_Restrictions_Named", 16, "Diet", true},
      {"Full_Name", 24, "Full Name", true},
      {"First_Name", 12, "First Name", true},
      {"Last_Name", 14, "Last Name", true},
      {"Address1", 26, "Address1", true},
      {"City", 14, "City", true},
      {"State", 7, "State", true},
      {"ZIP", 9, "ZIP", true},
      {"Household_Name", 16, "Household", true},
      {"Address_Override", 6, "Address Override", true},
      {"Address_Overridden", 6, "Address Overridden", true},
      {"Latitude", 10, "Latitude", true},
      {"Longitude", 10, "Longitude", true},
      {"Cross_Street", 16, "Cross Street", true},
      {"Household_ID", 8, "Household ID", true},
      {"Phone", 12, "Phone", true},
      {"Phone_Desc", 10, "Phone Desc", true},
      {"New_Stop", 6, "New Stop", true},
      {"Number_Meals", 6, "Number Meals", true},
      {"Number_Labels", 6, "Number Labels", true},
      {"Record_ID", 6, "Record ID", true},
      {"Deliv_ID", 8, "Deliv ID", true},
      {"Person_ID", 8, "Person ID", true},
      {"Svcs_Used", 5, "Svcs", true},
      {"Cuisine_ID", 6, "Cuisine ID", true},
      {"Diet_Restr", 6, "Diet Restr", true},
      {"Cold_Bag_ID", 6, "Cold Bag ID", true},
      {"Pushpin_Name", 14, "Pushpin", true},
      {"Congregate", 6, "Congregate", true},
      {"AddressOverrideID", 8, "AddressOverrideID", true},
  };
  return Columns;
}

// One row becomes one QAction. An empty Shortcut means no key, and Enabled is the state the action
// starts with, before EnableActions has seen any rows.
struct TActionRow {
  const char* Name;
  const char* Caption;
  const char* Shortcut;
  bool Enabled;
};
// The names are the keys for Action() and must match the handler and menu lists in
// BuildPreparation, where a misspelt name would give a null action. They start with "Action"
// because ActionButton cuts those six letters off.
constexpr TActionRow PreparationActions[] = {
    {"ActionPrepare", "Prepare!", "Ctrl+P", true},
    {"ActionSaveData", "Save Data", "", false},
    {"ActionPopulateGridWithPreviouslySavedDeliveries",
     "Populate Grid With Previously Saved Deliveries", "Ctrl+Alt+P", true},
    {"ActionApplyRouteChanges", "Apply Route Changes", "", false},
    {"ActionMapRoutes", "Send to &Mapping", "Ctrl+M", false},
    {"ActionSaveAs", "Save As", "", false},
    {"ActionExportData", "Export Data", "Ctrl+E", false},
    {"ActionQuickClientsListing", "Quick Clients Listing", "Ctrl+L", false},
    {"ActionResetRoutes", "Reset &routes of selected clients", "Ctrl+R", false},
    {"ActionResetStops", "Reset &stops of selected clients", "Ctrl+S", false},
    {"ActionIncrementStops", "&Increment/Decrement stops of selected clients", "Ctrl+I", false},
    {"ActionRemoveDeliveries", "&Remove selected clients' deliveries", "Ctrl+Del", false},
    {"ActionPrintReport", "Print Report", "", true},
    {"ActionEditReportMessages", "Edit Report Driver Messages", "", true},
    {"ActionPrepareDateRange", "Prepare Range of Dates", "", true},
    {"ActionImportMappingFile", "Import Map File", "", true},
    {"ActionRetrieveFromArcLogistics", "Retrieve from ArcLogistics", "Ctrl+A", true},
};

// The actions that act on the prepared rows.
constexpr const char* RowActions[] = {
    "ActionApplyRouteChanges", "ActionMapRoutes",           "ActionSaveAs",      "ActionSaveData",
    "ActionExportData",        "ActionQuickClientsListing", "ActionResetRoutes", "ActionResetStops",
    "ActionIncrementStops",    "ActionRemoveDeliveries"};

// States other than browse, edit and insert also read "Inactive", not just a closed table.
QString StateText(cairn::TDataSetState State) {
  switch (State) {
    case cairn::dsBrowse:
      return "Browse";
    case cairn::dsEdit:
      return "Edit";
    case cairn::dsInsert:
      return "Insert";
    default:
      return "Inactive";
  }
}

}  // namespace

TFormPrepareDeliveries* TFormPrepareDeliveries::Global() {
  return PrepareDeliveriesForm;
}

// Stores the pointer without taking ownership; pass nullptr to clear it.
void TFormPrepareDeliveries::SetGlobal(TFormPrepareDeliveries* Form) {
  PrepareDeliveriesForm = Form;
}

// FDayRules is built from *FRules, so FRules must stay declared before it in the class: members
// are initialised in order of declaration. FormCreate runs after BuildPreparation so that the
// proposed date already reaches the connected change handler.
TFormPrepareDeliveries::TFormPrepareDeliveries(TDataModule1& Module, QWidget* Parent)
    : TBaseForm(Parent),
      FModule(Module),
      FRules(std::make_unique<TPrepareDeliveriesRules>(Module)),
      FDayRules(std::make_unique<TPreparedDayRules>(*FRules)),
      FReportPort(std::make_unique<TReportPort>()) {
  FPreparation = true;
  BuildFrame();
  BuildPreparation();
  FormCreate();
}

// Builds the frame without the preparation actions, the delivery type box, FDayRules or
// FReportPort. Action() then returns nullptr for the preparation names, and code that both kinds
// of window may run has to check for that.
TFormPrepareDeliveries::TFormPrepareDeliveries(TDataModule1& Module, QWidget* Parent, TFrameOnly)
    : TBaseForm(Parent),
      FModule(Module),
      FRules(std::make_unique<TPrepareDeliveriesRules>(Module)) {
  BuildFrame();
  FormCreate();
}

// Qt would delete the grid as a child only in the base class destructor, after the members, FRules
// among them, are gone. Deleting it here also takes it off the parent's list of children, so it is
// not deleted twice.
TFormPrepareDeliveries::~TFormPrepareDeliveries() {
  if (PrepareDeliveriesForm == this) PrepareDeliveriesForm = nullptr;
  // The grid reads the rules' table: it goes first.
  delete wwDBGridDeliveries;
  wwDBGridDeliveries = nullptr;
}

// Creates what both constructors need: menu bar, date edit, grid, record navigator, Close and
// status bar. The top and bottom panels are kept in members so that BuildPreparation can insert
// its own controls around these.
void TFormPrepareDeliveries::BuildFrame() {
  setObjectName("FormPrepareDeliveries");
  setWindowTitle("Daily Deliveries Preparation");
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
  auto* Layout = new QVBoxLayout(this);
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu1");
  MenuFile = MainMenu->addMenu("&File");
  MenuActions = MainMenu->addMenu("&Actions");
  Layout->setMenuBar(MainMenu);

  FTopPanel = new QHBoxLayout;
  // The day of the week shown after the date, as staff check it before they prepare.
  DateTimePicker1 = NewDateEdit(this, "DateTimePicker1", cairn::Today());
  DateTimePicker1->SetShowWeekday(true);
  DateTimePicker1->SetDisplayFormat(PreparationDateDisplay());
  // The arrow key handling in eventFilter reads this limit back, so stepping down stops at this
  // day as well.
  DateTimePicker1->setMinimumDate(QDate(1950, 1, 1));
  // Measured with a long weekday name so that the day after the date is not cut off; the 48 pixels
  // leave room beyond the text.
  DateTimePicker1->setMinimumWidth(
      DateTimePicker1->fontMetrics().horizontalAdvance("12/31/2026  Wednesday") + 48);
  // Lets eventFilter see Up and Down before the date edit does, so that they step by whole days.
  DateTimePicker1->installEventFilter(this);
  FTopPanel->addWidget(DateTimePicker1);
  Layout->addLayout(FTopPanel);

  wwDBGridDeliveries = new TMultiSelectGrid(this);
  wwDBGridDeliveries->setObjectName(QString::fromUtf8(GridName.data(), int(GridName.size())));
  wwDBGridDeliveries->setContextMenuPolicy(Qt::CustomContextMenu);
  // An error raised inside the grid is shown through the same prompt as the window's own errors.
  wwDBGridDeliveries->SetOnError(
      [this](const std::exception& E) { FModule.Prompt().Show(pkError, E.what()); });
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu1");
  connect(wwDBGridDeliveries, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
    PopupMenu->popup(wwDBGridDeliveries->viewport()->mapToGlobal(P));
  });
  Layout->addWidget(wwDBGridDeliveries, 1);
  // While no day is shown (the grid hidden) the commands and the status stay at the bottom.
  Layout->addStretch(0);

  FBottomPanel = new QHBoxLayout;
  // The record navigator: first, prior, next, last.
  auto* Navigator = new QWidget(this);
  Navigator->setObjectName("DBNavigator1");
  auto* NavLayout = new QHBoxLayout(Navigator);
  NavLayout->setContentsMargins(0, 0, 0, 0);
  // Step is added to the current row and the sum is clamped, so a step far larger than the table
  // means "to the end".
  struct TMove {
    const char* Name;
    const char* Text;
    const char* Tip;
    int Step;
  };
  // With 40 rows and row 5 current, Last gives 5 + 1000000, clamped to 39, and First gives 5 -
  // 1000000, clamped to 0. Prior on row 0 stays at 0.
  for (TMove Move :
       {TMove{"NavigatorFirst", "|<", "First", -1000000}, TMove{"NavigatorPrior", "<", "Prior", -1},
        TMove{"NavigatorNext", ">", "Next", 1}, TMove{"NavigatorLast", ">|", "Last", 1000000}}) {
    auto* Button = new QToolButton(Navigator);
    Button->setObjectName(Move.Name);
    Button->setText(Move.Text);
    Button->setToolTip(Move.Tip);
    connect(Button, &QToolButton::clicked, this, [this, Move] {
      TDataSetGridModel* Model = wwDBGridDeliveries->Model();
      const int Count = Model ? Model->rowCount() : 0;
      // Needed before the clamp: with no rows its upper bound would be -1, below the lower bound
      // 0, which std::clamp does not allow.
      if (Count == 0) return;
      wwDBGridDeliveries->SetCurrentRow(
          std::clamp(wwDBGridDeliveries->CurrentRow() + Move.Step, 0, Count - 1));
    });
    NavLayout->addWidget(Button);
  }
  FBottomPanel->addWidget(Navigator);
  FBottomPanel->addStretch();
  ButtonClose = new QPushButton("&Close", this);
  ButtonClose->setObjectName("ButtonClose");
  ButtonClose->setAutoDefault(false);
  FBottomPanel->addWidget(ButtonClose);
  connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
  MenuFile->addAction("Close", this, &QWidget::close)->setObjectName("Close1");
  Layout->addLayout(FBottomPanel);

  auto* Status = new QStatusBar(this);
  Status->setObjectName("RzStatusBar1");
  Status->setSizeGripEnabled(true);
  RzStatusPaneState = new QLabel(Status);
  RzStatusPaneState->setObjectName("RzStatusPaneState");
  RzStatusPaneClientCount = new QLabel("Client Count:", Status);
  RzStatusPaneClientCount->setObjectName("RzStatusPaneClientCount");
  RzStatusPaneTransaction = new QLabel("OK: No Active Transaction", Status);
  RzStatusPaneTransaction->setObjectName("RzStatusPaneTransaction");
  RzStatusPanelUserName = new QLabel(ToQString(FModule.cUserFullName), Status);
  RzStatusPanelUserName->setObjectName("RzStatusPanelUserName");
  Status->addWidget(RzStatusPaneState);
  // The state pane takes just the width of its text; the three panes with stretch 1 share the
  // rest.
  Status->addWidget(RzStatusPaneClientCount, 1);
  Status->addWidget(RzStatusPaneTransaction, 1);
  Status->addWidget(RzStatusPanelUserName, 1);
  Layout->addWidget(Status);
  resize(1040, 600);
}

// Creates an action, hangs it on the window and files it in FActions under its name. The caller
// passes "" for no shortcut, not a null pointer, since the first character is read.
QAction* TFormPrepareDeliveries::AddAction(const char* Name, const char* Caption,
                                           const char* Shortcut, bool Enabled) {
  auto* A = new QAction(Caption, this);
  A->setObjectName(Name);
  if (*Shortcut) A->setShortcut(QKeySequence(Shortcut));
  A->setShortcutContext(Qt::WindowShortcut);
  A->setEnabled(Enabled);
  // Adding the action to the window itself makes its shortcut work even where no menu holds it.
  addAction(A);
  FActions[Name] = A;
  return A;
}

// Returns nullptr for an unknown name, which is the normal answer in a window built as a frame
// only.
QAction* TFormPrepareDeliveries::Action(std::string_view Name) const {
  const auto It = FActions.find(Name);
  return It == FActions.end() ? nullptr : It->second;
}

// Makes a button that stands for an action: its name is the action's with "Action" replaced, so
// "ActionSaveAs" gives "ButtonSaveAs". An empty Caption takes the action's text. The action must
// not be null.
QPushButton* TFormPrepareDeliveries::ActionButton(QAction* A, const QString& Caption) {
  auto* Button = new QPushButton(Caption.isEmpty() ? A->text() : Caption, this);
  Button->setObjectName(QString("Button") + A->objectName().mid(6));
  Button->setAutoDefault(false);
  Button->setEnabled(A->isEnabled());
  // A QPushButton does not follow a QAction by itself. This copies the enabled state on each
  // change, so code need only switch the action and not the button.
  connect(A, &QAction::changed, Button, [Button, A] { Button->setEnabled(A->isEnabled()); });
  connect(Button, &QPushButton::clicked, A, &QAction::trigger);
  return Button;
}

// Tells the user that the command has nothing behind it here, naming it by its menu text.
void TFormPrepareDeliveries::NotAvailable(QAction* A) {
  FModule.Prompt().Show(pkInformation, NotAvailableText(FromQString(A->text())));
}

// Adds the preparation controls, menus and handlers to the finished frame. The order inside
// matters too: the actions must exist before buttons, menus and connections look them up by name.
void TFormPrepareDeliveries::BuildPreparation() {
  auto* Caption = new QLabel("Prepare Deliveries &for:", this);
  Caption->setBuddy(DateTimePicker1);
  // Position 0 puts the label before the date edit that BuildFrame has already added; as its
  // buddy, the date edit gets the focus on Alt+F.
  FTopPanel->insertWidget(0, Caption);
  wwDBComboBoxDeliveryType = new QComboBox(this);
  wwDBComboBoxDeliveryType->setObjectName("wwDBComboBoxDeliveryType");
  // The position in this list is cast to TDeliveryKindChoice when preparing, so the texts must
  // stay in the order of that type's values.
  for (const char* Text : DeliveryKindChoiceTexts) wwDBComboBoxDeliveryType->addItem(Text);
  wwDBComboBoxDeliveryType->setCurrentIndex(0);
  FTopPanel->addWidget(wwDBComboBoxDeliveryType);
  for (const TActionRow& Row : PreparationActions)
    AddAction(Row.Name, Row.Caption, Row.Shortcut, Row.Enabled);
  ButtonPrepare = ActionButton(Action("ActionPrepare"));
  ButtonPrepare->setObjectName("ButtonPrepare");
  ButtonPrepareAndSave = new QPushButton("Prepare and Save", this);
  ButtonPrepareAndSave->setObjectName("ButtonPrepareAndSave");
  ButtonPrepareAndSave->setDefault(true);
  FTopPanel->addWidget(ButtonPrepareAndSave);
  FTopPanel->addWidget(ButtonPrepare);
  FTopPanel->addStretch();

  // The bottom panel's buttons, before Close.
  int At = FBottomPanel->count() - 1;
  // At this point the panel holds the navigator, the stretch and Close, so At starts at 2. The six
  // buttons take places 2 to 7 in the order listed and Close moves to 8.
  for (const auto& [Name, Caption] : std::initializer_list<std::pair<const char*, QString>>{
           {"ActionApplyRouteChanges", {}},
           {"ActionMapRoutes", "Send to &Routing"},
           {"ActionImportMappingFile", {}},
           {"ActionSaveAs", {}},
           {"ActionSaveData", {}},
           {"ActionPrintReport", {}}})
    FBottomPanel->insertWidget(At++, ActionButton(Action(Name), Caption));

  // Menus: Actions, the grid's pop-up and the window's own.
  auto Add = [this](QMenu* Menu, const char* Name) { Menu->addAction(Action(Name)); };
  for (const char* Name : {"ActionPrepare", "ActionPrepareDateRange",
                           "ActionPopulateGridWithPreviouslySavedDeliveries"})
    Add(MenuActions, Name);
  MenuActions->addSeparator();
  Add(MenuActions, "ActionSaveData");
  Add(MenuActions, "ActionSaveAs");
  MenuActions->addSeparator();
  for (const char* Name :
       {"ActionResetRoutes", "ActionResetStops", "ActionIncrementStops", "ActionRemoveDeliveries"})
    Add(MenuActions, Name);
  MenuActions->addSeparator();
  // A separate item, because its caption differs from the action's; choosing it triggers
  // ActionPrintReport.
  QAction* Print = MenuActions->addAction("Print Delivery Reports");
  Print->setObjectName("PrintDeliveryReports1");
  connect(Print, &QAction::triggered, Action("ActionPrintReport"), &QAction::trigger);
  for (const char* Name :
       {"ActionEditReportMessages", "ActionExportData", "ActionQuickClientsListing",
        "ActionMapRoutes", "ActionRetrieveFromArcLogistics"})
    Add(MenuActions, Name);
  for (const char* Name :
       {"ActionResetRoutes", "ActionResetStops", "ActionIncrementStops", "ActionRemoveDeliveries",
        "ActionEditReportMessages", "ActionExportData", "ActionQuickClientsListing",
        "ActionMapRoutes", "ActionRetrieveFromArcLogistics",
        "ActionPopulateGridWithPreviouslySavedDeliveries"})
    Add(PopupMenu, Name);
  PopupMenu->addAction("&Close", this, &QWidget::close);
  // The retrieval has no handler: its menu items stay disabled.
  Action("ActionRetrieveFromArcLogistics")->setEnabled(false);
  // A right click on the window outside the grid offers just the loading of saved deliveries. The
  // grid has its own, longer menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  auto* FormPopup = new QMenu(this);
  FormPopup->setObjectName("PopupMenuForm");
  FormPopup->addAction(Action("ActionPopulateGridWithPreviouslySavedDeliveries"));
  connect(this, &QWidget::customContextMenuRequested, this,
          [this, FormPopup](const QPoint& P) { FormPopup->popup(mapToGlobal(P)); });

  connect(Action("ActionPrepare"), &QAction::triggered, this,
          &TFormPrepareDeliveries::ActionPrepareExecute);
  connect(Action("ActionSaveData"), &QAction::triggered, this,
          &TFormPrepareDeliveries::ActionSaveDataExecute);
  connect(Action("ActionEditReportMessages"), &QAction::triggered, this,
          &TFormPrepareDeliveries::ActionEditReportMessagesExecute);
  using THandler = void (TFormPrepareDeliveries::*)();
  // Pairs each remaining action with its handler, all of them methods without parameters. An
  // action added to the table above does nothing until it is connected here or just before.
  for (const auto& [Name, Handler] : std::initializer_list<std::pair<const char*, THandler>>{
           {"ActionPopulateGridWithPreviouslySavedDeliveries",
            &TFormPrepareDeliveries::ActionPopulateGridWithPreviouslySavedDeliveriesExecute},
           {"ActionApplyRouteChanges", &TFormPrepareDeliveries::ActionApplyRouteChangesExecute},
           {"ActionSaveAs", &TFormPrepareDeliveries::ActionSaveAsExecute},
           {"ActionExportData", &TFormPrepareDeliveries::ActionExportDataExecute},
           {"ActionQuickClientsListing", &TFormPrepareDeliveries::ActionQuickClientsListingExecute},
           {"ActionResetRoutes", &TFormPrepareDeliveries::ActionResetRoutesExecute},
           {"ActionResetStops", &TFormPrepareDeliveries::ActionResetStopsExecute},
           {"ActionIncrementStops", &TFormPrepareDeliveries::ActionIncrementStopsExecute},
           {"ActionRemoveDeliveries", &TFormPrepareDeliveries::ActionRemoveDeliveriesExecute},
           {"ActionPrepareDateRange", &TFormPrepareDeliveries::ActionPrepareDateRangeExecute},
           {"ActionImportMappingFile", &TFormPrepareDeliveries::ActionImportMappingFileExecute},
           {"ActionMapRoutes", &TFormPrepareDeliveries::ActionMapRoutesExecute},
           {"ActionPrintReport", &TFormPrepareDeliveries::ActionPrintReportExecute}})
    connect(Action(Name), &QAction::triggered, this, Handler);
  connect(ButtonPrepareAndSave, &QPushButton::clicked, this,
          &TFormPrepareDeliveries::ButtonPrepareAndSaveClick);
  // Connected before FormCreate sets the proposed date, so the handler can already run during
  // construction and must cope with that.
  connect(DateTimePicker1, &TDBDateEdit::dateChanged, this,
          &TFormPrepareDeliveries::DateTimePicker1Change);
  connect(wwDBGridDeliveries, &TMultiSelectGrid::RowDoubleClicked, this,
          &TFormPrepareDeliveries::wwDBGridDeliveriesDblClick);

  wwDBGridDeliveries->SetDefaultLayout(DefaultColumns());
  wwDBGridDeliveries->SetEditableFields({"Route_ID", "Stop"});
  // The row actions take the rows chosen with the mouse, a plain click's row too.
  wwDBGridDeliveries->SetClickSelects(true);
  // The list is built when the grid calls this, not now, so it reflects the routes loaded by then.
  // A closed table gives an empty list. Reading it moves the routes table's cursor to the end.
  wwDBGridDeliveries->SetLookupEditor("Route_ID", [this] {
    std::vector<TGridLookupItem> Items;
    cairn::TCairnTable& Routes = FRules->MemTableRoutes();
    if (!Routes.Active()) return Items;
    for (Routes.First(); !Routes.Eof(); Routes.Next()) {
      const QString Code = ToQString(Routes.FieldByName("Route_ID")->AsString());
      Items.push_back(
          {Code, Code + " - " + ToQString(Routes.FieldByName("Route_Desc")->AsString())});
    }
    return Items;
  });
  wwDBGridDeliveries->SetSpinEditor("Stop", 0, 999, 1, 1);
  // After a successful save the Save action is off; an edited row turns it on again.
  FRules->OnRowEdited = [this] { Action("ActionSaveData")->setEnabled(true); };
  FMemSource = std::make_unique<cairn::TDataSource>();
  // Keeps the first status pane showing whether the deliveries table is being browsed or edited.
  FMemSource->SetOnStateChange([this](cairn::TDataSource& Source) {
    RzStatusPaneState->setText(StateText(Source.State()));
  });
  FMemSource->SetDataSet(&FRules->MemTableDeliveries());
  // The grid stays hidden until FormShow or a preparation finds rows to show.
  wwDBGridDeliveries->hide();
}

// Runs at the end of both constructors. A failure is logged and shown but not passed on, so the
// window still opens; EAbort counts as a silent cancel, as in the other handlers here.
void TFormPrepareDeliveries::FormCreate() {
  try {
    FRules->LoadDietCodes();
    DateTimePicker1->setDate(TFormDateSelectionBase::ToQDate(FRules->ProposedDate()));
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("TFormPrepareDeliveries.FormCreate", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormPrepareDeliveries::showEvent(QShowEvent* Event) {
  TBaseForm::showEvent(Event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. Without this test and FShown the tables would be opened again and the actions reset.
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  if (FPreparation) FormShow();
}

// Restores the position, opens the tables and brings the controls in line with what was found. If
// opening fails, the error is shown and the rest still runs, with a closed table counting as 0
// rows.
void TFormPrepareDeliveries::FormShow() {
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, PreparePositionKey, FModule.UserIniFileName());
    FRules->Open();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("TFormPrepareDeliveries.FormShow", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
  const int Rows = Mem.Active() ? Mem.RecordCount() : 0;
  // Passing 0 switches the row actions off whatever the table holds, and the next line then
  // decides Save alone. With 12 rows already there, Save is on while the others wait for a
  // preparation.
  EnableActions(0);
  Action("ActionSaveData")->setEnabled(Rows > 0);
  if (Mem.Active()) {
    wwDBGridDeliveries->SetDataSet(Mem);
    // A layout that cannot be read is logged without a message, since the window can be used
    // without it.
    try {
      wwDBGridDeliveries->LoadLayout(TIniFile(FModule.UserIniFileName()),
                                     GridLayoutSection(PreparePositionKey, GridName));
    } catch (const std::exception& E) {
      LogError("TFormPrepareDeliveries.FormShow", E.what());
    }
  }
  wwDBGridDeliveries->setVisible(Rows > 0);
  RzStatusPanelUserName->setText(ToQString(FModule.cUserFullName));
  SetClientCount(Rows);
}

void TFormPrepareDeliveries::keyPressEvent(QKeyEvent* Event) {
  // Not a dialog: Escape would close the day's rows without a word.
  if (FPreparation && Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  TBaseForm::keyPressEvent(Event);
}

// Makes plain Up and Down in the date edit move one day forward or back; other keys and objects go
// on to the base class. Returning true means the key is used up and the date edit does not see it.
bool TFormPrepareDeliveries::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != DateTimePicker1 || Event->type() != QEvent::KeyPress)
    return TBaseForm::eventFilter(Watched, Event);
  auto* Key = static_cast<QKeyEvent*>(Event);
  // Arrow keys on the numeric keypad carry KeypadModifier, so that one is ignored in the test.
  // With Ctrl, Shift or Alt held the key keeps its usual meaning.
  if ((Key->key() != Qt::Key_Up && Key->key() != Qt::Key_Down) ||
      (Key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return TBaseForm::eventFilter(Watched, Event);
  // A day typed so far is read first; a refusal keeps it for correction.
  if (!DateTimePicker1->CheckDate()) return true;
  const QDate Shown = DateTimePicker1->date();
  if (!Shown.isValid()) return true;
  // Works on the whole date, so Up on 31 January gives 1 February, and Down on 1 January gives 31
  // December of the year before.
  const QDate Next = Shown.addDays(Key->key() == Qt::Key_Up ? 1 : -1);
  const QDate Earliest = DateTimePicker1->minimumDate(), Latest = DateTimePicker1->maximumDate();
  // At either limit the key is swallowed and the date stays as it is.
  if ((Earliest.isValid() && Next < Earliest) || (Latest.isValid() && Next > Latest)) return true;
  DateTimePicker1->setDate(Next);
  DateTimePicker1->selectAll();
  return true;
}

// Cleaning up and saving the position have separate try blocks, so a failure in the first does not
// lose the second. Neither failure stops the window from closing.
void TFormPrepareDeliveries::closeEvent(QCloseEvent* Event) {
  if (FPreparation && !FCleanedUp) {
    try {
      FormCleanUp();
    } catch (const std::exception& E) {
      LogException("TFormPrepareDeliveries.FormClose", std::current_exception());
      FModule.Prompt().Show(pkError, E.what());
    }
    try {
      TPositionedWidget Window(*this);
      SaveFormPos(Window, PreparePositionKey, FModule.UserIniFileName());
    } catch (const std::exception& E) {
      LogError("TFormPrepareDeliveries.FormClose", E.what());
    }
  }
  TBaseForm::closeEvent(Event);
}

void TFormPrepareDeliveries::FormCleanUp() {
  // Set before the work starts, so a clean-up that fails part way is not run again by a second
  // close.
  FCleanedUp = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor puts the cursor back on an exception too, which closeEvent then reports with a
  // normal cursor.
  struct TRestore {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } Restore;
  // The layout has to be written while the grid still has its model; with no model there is
  // nothing to save.
  if (wwDBGridDeliveries->Model()) {
    TIniFile Ini(FModule.UserIniFileName());
    wwDBGridDeliveries->SaveLayout(Ini, GridLayoutSection(PreparePositionKey, GridName));
  }
  // The grid shows nothing once its table is gone.
  wwDBGridDeliveries->setModel(nullptr);
  FRules->CleanUp();
}

// Goes through the date edit, so a changed date has the same effect as one picked by the user:
// Save and Save As are switched off.
void TFormPrepareDeliveries::SetPrepareDate(cairn::TDateTime Date) {
  DateTimePicker1->setDate(TFormDateSelectionBase::ToQDate(Date));
}

cairn::TDateTime TFormPrepareDeliveries::PrepareDate() const {
  return TFormDateSelectionBase::FromQDate(DateTimePicker1->date());
}

void TFormPrepareDeliveries::SetDeliveryType(std::string_view Text) {
  // The box is missing in a window built as a frame only; the call then does nothing.
  if (wwDBComboBoxDeliveryType)
    wwDBComboBoxDeliveryType->setCurrentIndex(DeliveryKindOfLetter(Text));
}

std::string TFormPrepareDeliveries::ConvertDietCode(int32_t Mask) {
  return FRules->ConvertDietCode(Mask);
}

void TFormPrepareDeliveries::UpdateQueryText(std::string& SQL, std::string_view Token,
                                             std::string_view Replacement) {
  ReplaceAllText(SQL, Token, Replacement);
}

// Switches the row actions on for a count above 0 and off otherwise. Save Data is one of them, so
// callers that want another state for it must set it after this call. The import stays on, as it
// does not depend on rows.
void TFormPrepareDeliveries::EnableActions(int iRecordCount) {
  for (const char* Name : RowActions)
    if (QAction* A = Action(Name)) A->setEnabled(iRecordCount > 0);
  if (QAction* A = Action("ActionImportMappingFile")) A->setEnabled(true);
}

// Prepares the chosen day and kind through FRules, then sets the count, actions and grid from the
// table, whether the run ended, was cancelled or failed. Errors are shown here and not passed to
// the caller.
void TFormPrepareDeliveries::ActionPrepareExecute() {
  // A date typed wrong is told at the date and prepares nothing.
  if (!DateTimePicker1->CheckDate()) return;
  // Takes the earlier day out of the title; the new day is added only once the preparation has
  // succeeded.
  setWindowTitle("Daily Run Preparation");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Keeps a second run from being started while this one is going on. ButtonPrepare follows the
  // action, but ButtonPrepareAndSave belongs to none and is switched by itself.
  Action("ActionPrepare")->setEnabled(false);
  ButtonPrepareAndSave->setEnabled(false);
  wwDBGridDeliveries->hide();
  const cairn::TDateTime Date = PrepareDate();
  try {
    FRules->Prepare(Date,
                    static_cast<TDeliveryKindChoice>(wwDBComboBoxDeliveryType->currentIndex()));
    setWindowTitle("Daily Run Preparation: " +
                   ToQString(cairn::FormatDateTime(cairn::FormatSettings().LongDateFormat, Date)));
  } catch (const cairn::EAbort&) {
    // Cancelled: the rows added so far stay, as after a failure.
  } catch (const std::exception& E) {
    LogException("TFormPrepareDeliveries.ActionPrepareExecute", std::current_exception());
    // The wait cursor is lifted while the message is open, then set again so that the restore at
    // the end still has its partner.
    QApplication::restoreOverrideCursor();
    FModule.Prompt().Show(pkError, E.what());
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
  const int Rows = Mem.Active() ? Mem.RecordCount() : 0;
  SetClientCount(Rows);
  EnableActions(Rows);
  Action("ActionSaveData")->setEnabled(Rows > 0);
  if (Mem.Active()) {
    // When the grid already shows this table a reload is enough; otherwise, as when it was not
    // open at FormShow, the table is attached now.
    if (wwDBGridDeliveries->Model() && &wwDBGridDeliveries->Model()->DataSet() == &Mem)
      wwDBGridDeliveries->Reload();
    else
      wwDBGridDeliveries->SetDataSet(Mem);
  }
  wwDBGridDeliveries->setVisible(Rows > 0);
  QApplication::restoreOverrideCursor();
  Action("ActionPrepare")->setEnabled(true);
  ButtonPrepareAndSave->setEnabled(true);
}

// Connects the save rules to this window through callbacks, runs the save and returns whether the
// rows were saved. Exceptions pass to the caller after the Save action has been set.
bool TFormPrepareDeliveries::SaveData() {
  TSaveDeliveriesRules Save(*FRules);
  Save.AskSpecialMeals = [this](cairn::TDateTime Date) {
    return FModule.Opener().SetSpecialMealQualifications(Date);
  };
  Save.ConfirmItems = [this]() -> std::optional<TConfirmedItems> {
    TFormConfirmDeliveryItems Dialog(FModule, GetDayAbbreviation(PrepareDate()), PrepareDate(),
                                     this);
    // With no items to confirm, the dialog is not shown and the rules get nullopt, the same answer
    // as when the user cancels.
    if (Dialog.CheckListItems()->count() == 0) return std::nullopt;
    if (RunDialog(Dialog) != QDialog::Accepted) return std::nullopt;
    return TConfirmedItems{ItemIDList(Dialog.cOngoingItemIDList),
                           ItemIDList(Dialog.cEpisodicItemIDList)};
  };
  Save.ShowTransactionPane = [this](std::string_view Text) {
    SetTransactionPane(ToQString(std::string(Text)));
  };
  const QString Kind = wwDBComboBoxDeliveryType ? wwDBComboBoxDeliveryType->currentText() : "";
  bool Saved = false;
  // Saved, the rows are saved again only once edited or prepared anew; rolled back, nothing of
  // them was kept, so they can be saved again as they are.
  const auto AfterSave = [&] {
    // If the save stopped before its transaction, the Save action keeps the state it had.
    if (!Save.ReachedTransaction()) return;
    cairn::TCairnTable& Mem = FRules->MemTableDeliveries();
    Action("ActionSaveData")->setEnabled(!Saved && Mem.Active() && Mem.RecordCount() > 0);
  };
  try {
    Saved = Save.Save(PrepareDate(), FromQString(Kind));
  } catch (...) {
    // Saved is still false here, so after a failure within the transaction the action is on again
    // if the table has rows.
    AfterSave();
    throw;
  }
  AfterSave();
  // The counts of the items written, and coordinates found.
  if (wwDBGridDeliveries->Model()) wwDBGridDeliveries->Reload();
  return Saved;
}

void TFormPrepareDeliveries::ActionSaveDataExecute() {
  // The date is read from the control more than once during a save, also when the confirmation
  // dialog is built. Locking it keeps one save on one day.
  DateTimePicker1->setEnabled(false);
  bool Saved = false;
  try {
    Saved = SaveData();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("TFormPrepareDeliveries.ActionSaveDataExecute", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  DateTimePicker1->setEnabled(true);
  if (Saved) {
    FRules->lSaved = true;
    Action("ActionSaveData")->setEnabled(false);
  }
}

void TFormPrepareDeliveries::ButtonPrepareAndSaveClick() {
  ActionPrepareExecute();
  ActionSaveDataExecute();
}

// The rows in the grid belong to the day they were prepared for, so they must not be saved under
// the new one. Preparing again turns both actions back on if there are rows. The null checks cover
// a window without the actions.
void TFormPrepareDeliveries::DateTimePicker1Change() {
  if (QAction* A = Action("ActionSaveAs")) A->setEnabled(false);
  if (QAction* A = Action("ActionSaveData")) A->setEnabled(false);
}

// Sorts the deliveries by the clicked column by choosing one of the table's indexes. The name is
// put in capitals first, so "City" and "CITY" find the same entry.
void TFormPrepareDeliveries::wwDBGridDeliveriesTitleButtonClick(std::string_view FieldName) {
  const std::string Field = [&] {
    std::string U(FieldName);
    for (char& C : U) C = char(std::toupper(static_cast<unsigned char>(C)));
    return U;
  }();
  // Keys must be in capitals to match. The index need not bear the column's name: Full_Name sorts
  // by Last_Name, and Route_ID and Stop share one index.
  static const std::map<std::string, const char*, std::less<>> Indexes = {
      {"FULL_NAME", "Last_Name"},
      {"ROUTE_ID", "RouteStopClient"},
      {"STOP", "RouteStopClient"},
      {"DIET_RESTRICTIONS_NAMED", "Diet_Restrictions_Named"},
      {"SERVICES_USED_NAMED", "Services_Used"},
      {"CITY", "City"},
      {"CLIENT_ID", "Client_ID"},
      {"DELIVERY_TYPE", "Delivery_Type"},
      {"HOUSEHOLD_NAME", "Household_Name"}};
  const auto It = Indexes.find(Field);
  // A column without an index leaves the present order alone.
  if (It == Indexes.end()) return;
  FRules->MemTableDeliveries().SetIndexName(It->second);
  wwDBGridDeliveries->Reload();
}

// Opens the mapping options beside this window without blocking it. The dialog is made by name
// through the catalogue; a null result leads to the "not available" message, an exception to an
// error message.
void TFormPrepareDeliveries::ActionMapRoutesExecute() {
  // One options window at a time: a new use replaces the one open.
  if (FMappingOptions) FMappingOptions->close();
  std::unique_ptr<QDialog> Options;
  try {
    Options = TWindowCatalogue::Instance().CreateDialog("TFormMappingOptionsForDeliveries", FModule,
                                                        this);
  } catch (const std::exception& E) {
    LogError("TFormPrepareDeliveries.ActionMapRoutesExecute", E.what());
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  if (!Options) {
    NotAvailable(Action("ActionMapRoutes"));
    return;
  }
  // The unique_ptr gives up the dialog here, and WA_DeleteOnClose deletes it when it closes.
  FMappingOptions = Options.release();
  FMappingOptions->setAttribute(Qt::WA_DeleteOnClose);
  FMappingOptions->show();
}

// Runs a dialog and returns its result. With OnDialogShown set, the dialog is shown without its
// own event loop and the callback must accept or reject it before returning; a new dialog left
// alone gives 0, which is Rejected.
int TFormPrepareDeliveries::RunDialog(QDialog& Dialog) {
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

// Opens the client of the double-clicked row for a quick edit, looked up by the row's Person_ID. A
// row whose Person_ID is not a whole number is ignored.
void TFormPrepareDeliveries::wwDBGridDeliveriesDblClick() {
  const int Row = wwDBGridDeliveries->CurrentRow();
  if (Row < 0 || !wwDBGridDeliveries->Model()) return;
  try {
    const std::optional<int32_t> Person =
        WholeNumber(wwDBGridDeliveries->Model()->Cell(Row, "Person_ID"));
    if (!Person) return;
    cairn::TCairnQuery& Client = FRules->OpenClientNameAndAddress(*Person);
    // Closes the query on every way out, cancelling an edit still open. It is declared before
    // Dialog and Source and so is destroyed after them. The catch is needed because an exception
    // leaving a destructor would end the program.
    struct TClose {
      cairn::TCairnQuery& Query;
      ~TClose() {
        try {
          if (Query.Active() && Query.State() != cairn::dsBrowse) Query.Cancel();
          Query.Close();
        } catch (const std::exception& E) {
          LogError("TFormPrepareDeliveries.wwDBGridDeliveriesDblClick", E.what());
        }
      }
    } Close{Client};
    TFormQuickEditClient Dialog(FModule, this);
    cairn::TDataSource Source;
    Source.SetDataSet(&Client);
    Dialog.SetDataSource(&Source);
    if (RunDialog(Dialog) == QDialog::Accepted) {
      // Entries still held in the dialog's controls go to the record first, so that Post includes
      // them. Post follows only if the record is being edited; without changes there is nothing to
      // write.
      Dialog.UpdateRecord();
      if (Client.State() == cairn::dsEdit) Client.Post();
    } else if (Client.State() == cairn::dsEdit) {
      Client.Cancel();
    }
    // Source is declared after Dialog and so is destroyed first; the dialog must let go of it
    // before that.
    Dialog.SetDataSource(nullptr);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("TFormPrepareDeliveries.wwDBGridDeliveriesDblClick", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormPrepareDeliveries::ActionEditReportMessagesExecute() {
  try {
    TFormEditDeliveryReportMessages Dialog(FModule, this);
    RunDialog(Dialog);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormPrepareDeliveries::SetClientCount(int Count) {
  RzStatusPaneClientCount->setText("Client Count: " + QString::number(Count));
}

// The save rules reach this through the ShowTransactionPane callback, so the pane can follow a
// save while it runs.
void TFormPrepareDeliveries::SetTransactionPane(const QString& Text) {
  RzStatusPaneTransaction->setText(Text);
}

}  // namespace bv
