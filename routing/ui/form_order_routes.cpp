/*
 * Lists the clients of a route by stop, lets the user change routes and stops of selected rows,
 * and passes the rows on to a report, an export or the directions window. Commands are QActions
 * that the menus, buttons and grid trigger; Command() runs their work and turns exceptions into a
 * log entry and a prompt. TOrderRoutesRules holds the data and makes the changes, while the window
 * gathers selections and dialog answers, calls the rules and refreshes through ShowRows. The first
 * show fills the route list, Retrieve brings in the rows, and done() posts, asks and closes once.
 */
#include "routing/ui/form_order_routes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "app/grid_export.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/grid_layout.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "deliveries/ui/form_increment_stops.h"
#include "deliveries/ui/form_quick_edit_client.h"
#include "deliveries/ui/form_report_destination.h"
#include "deliveries/ui/form_reset_routes.h"
#include "deliveries/ui/form_reset_stops.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_google_routing.h"
#include "routing/ui/form_mapping_options_for_order_routes.h"

namespace bv {

using namespace cairn;

namespace {

constexpr const char* OrderRoutesPositionKey = "OrderRoutesByStop";
constexpr const char* GridName = "wwDBGridRoute";

// A QPointer turns null by itself when the window is destroyed, so Global() gives null instead of
// a dangling pointer. With several windows it holds the one constructed last.
QPointer<TFormOrderRoutes> GlobalForm;

// The hourglass while a command runs.
struct TBusy {
  // Qt keeps override cursors on a stack, so each set needs one restore. Doing it in the
  // destructor keeps the pair matched when the work throws.
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TFormOrderRoutes* TFormOrderRoutes::Global() {
  return GlobalForm.data();
}

// FRules is made in the initialiser list because the body already connects the grid and the
// directions text to its datasets.
TFormOrderRoutes::TFormOrderRoutes(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::make_unique<TOrderRoutesRules>(Module)) {
  setObjectName("FormOrderRoutes");
  setWindowTitle("Order Stops within Routes");
  GlobalForm = this;

  // The actions come first: the menu, buttons, popup and grid below look them up by name with
  // Action(), which gives null for one not yet made.
  AddAction("ActionRetrieveRecords", "Retrieve", "Ctrl+R", [this] { Retrieve(); });
  AddAction("ActionMoveUp", "Move &Up", "Ctrl+U", [this] { Move(true); });
  AddAction("ActionMoveDown", "Move &Down", "Ctrl+D", [this] { Move(false); });
  AddAction("ActionResetRoutesOfSelectedClients", "Reset &routes of selected clients", "",
            [this] { ResetRoutes(); });
  AddAction("ActionResetSelectedClientsToCommonStop", "Reset &stops of selected clients", "Ctrl+S",
            [this] { ResetStops(); });
  AddAction("ActionIncrementStopsOfSelectedClients", "&Increment stops of selected clients",
            "Ctrl+I", [this] { IncrementStops(); });
  AddAction("ActionAssignArbitraryStops", "Assign Arbitrary Stops", "Ctrl+A",
            [this] { AssignArbitraryStops(); });
  AddAction("ActionSendToMapping", "Send to &Mapping", "Ctrl+M", [this] { SendToMapping(); });
  AddAction("ActionPrintReport", "&Print Listing", "Ctrl+P", [this] { PrintListing(); });
  AddAction("ActionExportRecords", "&Export Data", "Ctrl+E", [this] { ExportRecords(); });
  AddAction("ActionViewClientInfo", "View Client Address Info", "Ctrl+V",
            [this] { ViewClientInfo(); });
  // Made apart from AddAction because it is a setting, not a command: it has no work to run, and
  // each toggle is copied to the rules at once.
  FIncludeEpisodics =
      new QAction("Apply route changes to future Episodic/Scheduled Deliveries", this);
  FIncludeEpisodics->setObjectName("IncludeEpisodics");
  FIncludeEpisodics->setCheckable(true);
  connect(FIncludeEpisodics, &QAction::toggled, this,
          [this](bool Checked) { FRules->IncludeEpisodics = Checked; });

  auto* Layout = new QVBoxLayout(this);
  auto* Bar = new QMenuBar(this);
  QMenu* File = Bar->addMenu("&File");
  QAction* Close = File->addAction("Close");
  Close->setObjectName("Close1");
  connect(Close, &QAction::triggered, this, &QDialog::accept);
  QMenu* Edit = Bar->addMenu("&Edit");
  QAction* Address = Edit->addAction("Selected Client Address");
  Address->setObjectName("SelectedClientAddress1");
  connect(Address, &QAction::triggered, Action("ActionViewClientInfo"), &QAction::trigger);
  Layout->setMenuBar(Bar);

  // The route, its view and the retrieval.
  auto* Top = new QHBoxLayout;
  FRoutes = new QComboBox(this);
  FRoutes->setObjectName("RzComboBoxRoutes");
  FRoutes->setMinimumContentsLength(24);
  auto* RouteLabel = new QLabel("Select a &Route:", this);
  RouteLabel->setBuddy(FRoutes);
  FDay = new QComboBox(this);
  FDay->setObjectName("RzComboBoxDay");
  for (const std::string& Caption : RouteDayViewCaptions()) FDay->addItem(ToQString(Caption));
  FDay->setPlaceholderText(RouteDayViewNoChoiceText);
  // Adding the first caption made it current. Index -1 brings up the placeholder and reaches the
  // rules as DayIndex -1 if the user retrieves without choosing.
  FDay->setCurrentIndex(-1);
  FActiveOnly = new QCheckBox("Active &Clients Only", this);
  FActiveOnly->setObjectName("CheckBoxActiveOnly");
  FActiveOnly->setChecked(true);
  auto* RetrieveButton = new QPushButton("Retrieve", this);
  RetrieveButton->setObjectName("ButtonRetrieve");
  RetrieveButton->setDefault(true);
  connect(RetrieveButton, &QPushButton::clicked, Action("ActionRetrieveRecords"),
          &QAction::trigger);
  Top->addWidget(RouteLabel);
  Top->addWidget(FRoutes, 1);
  Top->addWidget(FDay);
  Top->addWidget(FActiveOnly);
  Top->addWidget(RetrieveButton);
  Layout->addLayout(Top);

  // The rows above, the current client's directions below.
  auto* Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->setObjectName("Splitter1");
  BuildGrid();
  Splitter->addWidget(FGrid);
  auto* DirectionsBox = new QGroupBox("Directions", Splitter);
  auto* DirectionsLayout = new QVBoxLayout(DirectionsBox);
  FDirections = new TDBRichEdit(DirectionsBox);
  FDirections->setObjectName("DBRichEditdirections");
  FDirectionsSource = std::make_unique<TDataSource>();
  // The text box edits this dataset through the data source. The source belongs to the window and
  // must outlive the box that points to it, which the destructor sees to.
  FDirectionsSource->SetDataSet(&FRules->QueryClientDirections());
  FDirections->SetDataSource(FDirectionsSource.get());
  FDirections->SetDataField("Directions");
  DirectionsLayout->addWidget(FDirections);
  Splitter->addWidget(DirectionsBox);
  // Extra height is shared three to one: of 400 added pixels the grid takes about 300 and the
  // directions about 100, within their size limits.
  Splitter->setStretchFactor(0, 3);
  Splitter->setStretchFactor(1, 1);
  Layout->addWidget(Splitter, 1);

  auto* Buttons = new QHBoxLayout;
  // Ties a button to an action both ways: a click triggers the action, and the action's changed
  // signal carries its enabled state to the button. EnableActions therefore deals with actions
  // alone.
  const auto AddButton = [&](const char* Name, const QString& Caption, const char* ActionName) {
    auto* Button = new QPushButton(Caption, this);
    Button->setObjectName(Name);
    // Without this a focused button would become the default, and Enter would no longer mean
    // Retrieve.
    Button->setAutoDefault(false);
    QAction* A = Action(ActionName);
    connect(Button, &QPushButton::clicked, A, &QAction::trigger);
    connect(A, &QAction::changed, Button, [Button, A] { Button->setEnabled(A->isEnabled()); });
    Button->setEnabled(A->isEnabled());
    Buttons->addWidget(Button);
  };
  AddButton("ButtonMoveUp", QString::fromUtf8("\u25B2 Up"), "ActionMoveUp");
  AddButton("ButtonMoveDown", QString::fromUtf8("\u25BC Down"), "ActionMoveDown");
  AddButton("ButtonResetRoutes", "Reset &routes", "ActionResetRoutesOfSelectedClients");
  AddButton("ButtonResetStops", "Reset &stops", "ActionResetSelectedClientsToCommonStop");
  AddButton("ButtonIncrementStops", "&Increment stops", "ActionIncrementStopsOfSelectedClients");
  AddButton("ButtonAssignArbitraryStops", "Assign Arbitrary Stops", "ActionAssignArbitraryStops");
  AddButton("ButtonSendToMapping", "Send to &Mapping", "ActionSendToMapping");
  Buttons->addStretch(1);
  auto* CloseButton = new QPushButton("&Close", this);
  CloseButton->setObjectName("ButtonClose");
  CloseButton->setAutoDefault(false);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  Buttons->addWidget(CloseButton);
  Layout->addLayout(Buttons);

  FPopup = new QMenu(this);
  FPopup->setObjectName("PopupMenu1");
  for (const char* Name : {"ActionMoveUp", "ActionMoveDown", "ActionResetRoutesOfSelectedClients",
                           "ActionResetSelectedClientsToCommonStop",
                           "ActionIncrementStopsOfSelectedClients", "ActionAssignArbitraryStops"})
    FPopup->addAction(Action(Name));
  FPopup->addSeparator();
  FPopup->addAction(FIncludeEpisodics);
  FPopup->addSeparator();
  for (const char* Name :
       {"ActionSendToMapping", "ActionViewClientInfo", "ActionPrintReport", "ActionExportRecords"})
    FPopup->addAction(Action(Name));
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal gives the position in viewport coordinates, since the grid is a scroll area, so the
  // viewport does the mapping; using the grid would shift the menu by the headers.
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FPopup->popup(FGrid->viewport()->mapToGlobal(At)); });

  // The directions font comes from the configuration. An empty name or a size of zero or less
  // leaves that part of the default, and a failure is logged without stopping the window from
  // opening.
  try {
    const TCairnTable& Config = *FModule.TableConfig;
    if (Config.Active()) {
      QFont Font = FDirections->font();
      const std::string Name = Config.FieldByName("DELIV_DEFAULT_FONT_NAME")->AsString();
      if (!Name.empty()) Font.setFamily(ToQString(Name));
      const int Size = Config.FieldByName("DELIV_DEFAULT_FONT_SIZE")->AsInteger();
      if (Size > 0) Font.setPointSize(Size);
      FDirections->setFont(Font);
    }
  } catch (const std::exception& E) {
    LogError("TFormOrderRoutes.FormCreate", E.what());
  }
  // There are no rows before the first Retrieve, so the commands that need some start disabled.
  EnableActions(false, false);
  resize(1000, 640);
}

// Qt would delete the child widgets in the base class destructor, after FRules and the other
// members are gone. They are deleted by hand here while the datasets still exist; deleting a null
// pointer does nothing.
TFormOrderRoutes::~TFormOrderRoutes() {
  // The directions window works on this window's tables.
  delete FDirectionsWindow;
  // The controls go before the datasets they show.
  delete FGrid;
  delete FDirections;
  FDirectionsSource.reset();
  // A newer window may have taken the global place, and then it must stay there.
  if (GlobalForm == this) GlobalForm = nullptr;
}

// Null before the first mapping and again after that window closes, because it deletes itself on
// closing.
TFormGoogleRouting* TFormOrderRoutes::DirectionsWindow() const {
  return FDirectionsWindow.data();
}

QAction* TFormOrderRoutes::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

// Makes a named action whose trigger runs Work through Command(), so the work needs no error
// handling of its own. The name serves for Action() lookups and as the command's name in the log.
QAction* TFormOrderRoutes::AddAction(const char* Name, const char* Caption, const char* Shortcut,
                                     std::function<void()> Work) {
  auto* A = new QAction(Caption, this);
  A->setObjectName(Name);
  if (*Shortcut) A->setShortcut(QKeySequence(Shortcut));
  // The shortcut works only while the focus is in this window or one of its children, so the same
  // keys stay free for other windows. This context needs the action added to the widget, as the
  // next line does.
  A->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(A);
  // Copied because the lambda outlives this call and must not depend on the caller's pointer.
  const std::string Command = Name;
  connect(A, &QAction::triggered, this,
          [this, Command, Work] { this->Command(Command.c_str(), Work); });
  return A;
}

void TFormOrderRoutes::BuildGrid() {
  FGrid = new TMultiSelectGrid(this);
  FGrid->setObjectName(GridName);
  // The last value is false for just the three fields that SetEditableFields names below; a change
  // to one list needs the other looked at.
  FGrid->SetDefaultLayout({{"Route", 8, "Route", false},
                           {"Stop", 7, "Stop", false},
                           {"client_id", 8, "Client~ID", true},
                           {"status", 4, "Stat", true},
                           {"Sched", 12, "Sched", true},
                           {"Freq", 13, "Freq", true},
                           {"first_name", 12, "First", true},
                           {"last_name", 14, "Last", true},
                           {"address1", 22, "Address", true},
                           {"cross_Street", 16, "Cross Street", false},
                           {"city", 14, "City", true},
                           {"Household_ID", 9, "Household~ID", true},
                           {"Waypoint", 8, "Waypoint", true},
                           {"Record_ID", 8, "Record_ID", true}});
  FGrid->SetColumnGroup("Routing", {"Route", "Stop"});
  FGrid->SetColumnGroup("Name", {"first_name", "last_name"});
  FGrid->SetEditableFields({"Route", "Stop", "cross_Street"});
  // The bulk commands take the rows chosen with the mouse, a plain click's row too.
  FGrid->SetClickSelects(true);
  FGrid->SetSpinEditor("Stop", 0, 999, 1, 1);
  // The grid calls this back for the choices of the Route editor. First() is needed at each call,
  // because an earlier pass, here or in FormShow, leaves the shared query at its end. An item
  // pairs the bare code with a text such as "N1 - North".
  FGrid->SetLookupEditor("Route", [this] {
    std::vector<TGridLookupItem> Items;
    TCairnQuery& Routes = FModule.Query("QueryRoutes");
    if (!Routes.Active()) FModule.OpenQuery(Routes);
    for (Routes.First(); !Routes.Eof(); Routes.Next()) {
      const QString Code = ToQString(Routes.FieldByName("Route_ID")->AsString());
      Items.push_back(
          {Code, Code + " - " + ToQString(Routes.FieldByName("Route_Desc")->AsString())});
    }
    return Items;
  });
  FGrid->SetOnError([this](const std::exception& E) {
    LogError("TFormOrderRoutes.Grid", E.what());
    FModule.Prompt().Show(pkError, E.what());
  });
  FGrid->SetDataSet(FRules->ClientDataSetClientsByRouteStop());
  connect(FGrid, &TMultiSelectGrid::RowDoubleClicked, Action("ActionViewClientInfo"),
          &QAction::trigger);
  // Sorting has no action of its own, so it goes through Command() directly. Capturing Field by
  // reference works because Command() runs the work before it returns.
  connect(FGrid, &TMultiSelectGrid::TitleClicked, this, [this](const QString& Field) {
    Command("Sort", [&] {
      FRules->SortByColumn(FromQString(Field));
      ShowRows();
    });
  });
}

// Normally modal. With OnDialogShown set, the dialog is shown without its own event loop and the
// hook must finish it before returning; one left unfinished has result 0, which callers take as
// cancelled.
int TFormOrderRoutes::RunDialog(QDialog& Dialog) {
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

// EAbort ends a command without a message; other standard exceptions are logged and shown. Nothing
// tells the caller which happened, so code after a Command() call runs in either case.
void TFormOrderRoutes::Command(const char* Name, const std::function<void()>& Work) {
  try {
    // Lives inside the try block, so the normal cursor is back before a catch block shows its
    // prompt.
    TBusy Busy;
    Work();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogError(std::string("TFormOrderRoutes.") + Name, E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormOrderRoutes::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Qt sends a show event each time the window appears again; the position and the route list are
  // set up the first time only.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormOrderRoutes::FormShow() {
  // Has its own try block so that an unusable saved position is logged and the route list is still
  // filled.
  try {
    TPositionedWidget Position(*this);
    SetFormPos(Position, OrderRoutesPositionKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormOrderRoutes.SetFormPos", E.what());
  }
  Command("FormShow", [this] {
    TCairnQuery& Routes = FModule.Query("QueryRoutes");
    if (!Routes.Active()) FModule.OpenQuery(Routes);
    QStringList Entries;
    for (Routes.First(); !Routes.Eof(); Routes.Next())
      Entries << ToQString(Routes.FieldByName("Route_ID")->AsString() + " - " +
                           Routes.FieldByName("Route_Desc")->AsString());
    // Sorted as text, not by number: "10 - East" comes before "2 - West".
    Entries.sort();
    FRoutes->clear();
    FRoutes->addItems(Entries);
    if (!Entries.isEmpty()) FRoutes->setCurrentIndex(0);
  });
  FRoutes->setFocus();
}

// The two move commands depend on MoreRows, the others on AnyRow. Buttons follow through the link
// made by AddButton.
void TFormOrderRoutes::EnableActions(bool AnyRow, bool MoreRows) {
  Action("ActionMoveUp")->setEnabled(MoreRows);
  Action("ActionMoveDown")->setEnabled(MoreRows);
  for (const char* Name :
       {"ActionResetRoutesOfSelectedClients", "ActionResetSelectedClientsToCommonStop",
        "ActionIncrementStopsOfSelectedClients", "ActionAssignArbitraryStops",
        "ActionSendToMapping", "ActionPrintReport", "ActionExportRecords", "ActionViewClientInfo"})
    Action(Name)->setEnabled(AnyRow);
}

void TFormOrderRoutes::Retrieve() {
  // Hands over text still being typed in the directions before the retrieval changes the dataset
  // beneath it.
  FDirections->UpdateRecord();
  FRules->DayIndex = FDay->currentIndex();
  FRules->ActiveOnly = FActiveOnly->isChecked();
  // The destructor refreshes the grid on leaving the function, also when the retrieval throws, so
  // the grid does not go on showing rows from before. The first row becomes current if none is.
  struct TEnd {
    TFormOrderRoutes& Form;
    ~TEnd() {
      Form.FGrid->Reload();
      Form.FGrid->SetGroupField(Form.FRules->GroupingField());
      if (Form.FGrid->Model()->rowCount() > 0 && Form.FGrid->CurrentRow() < 0)
        Form.FGrid->SetCurrentRow(0);
    }
  } End{*this};
  const TOrderRoutesActions Actions = FRules->Retrieve(FromQString(FRoutes->currentText()));
  EnableActions(Actions.AnyRow, Actions.MoreRows);
  // The columns are there once the copy has been opened.
  if (!FLayoutLoaded) {
    FLayoutLoaded = true;
    FGrid->Reload();
    FGrid->LoadLayout(TIniFile(FModule.UserIniFileName()),
                      GridLayoutSection(objectName().toStdString(), GridName));
  }
}

// Refreshes after the rules have changed the data and puts the grid back on the dataset's current
// record. If that record is no longer found but one was current before, the first row is taken.
void TFormOrderRoutes::ShowRows() {
  const int Row = FGrid->Model() ? FGrid->Model()->CurrentRecordRow() : -1;
  FGrid->Reload();
  FGrid->SetGroupField(FRules->GroupingField());
  // The route codes whole, however wide their letters ("NORTH", not "NOR...").
  if (TDataSetGridModel* Model = FGrid->Model()) {
    const int Route = Model->ColumnOf("Route");
    if (Route >= 0) {
      const int Width = FGrid->columnWidth(Route);
      FGrid->resizeColumnToContents(Route);
      // The column may grow but not shrink: at width 80, contents of 110 widen it to 110, while
      // contents of 60 bring it back to 80.
      if (FGrid->columnWidth(Route) < Width) FGrid->setColumnWidth(Route, Width);
    }
  }
  const int Current = FGrid->Model()->CurrentRecordRow();
  if (Current >= 0)
    FGrid->SetCurrentRow(Current);
  else if (Row >= 0 && FGrid->Model()->rowCount() > 0)
    FGrid->SetCurrentRow(0);
}

void TFormOrderRoutes::ViewClientInfo() {
  if (!FGrid->Model() || FGrid->Model()->rowCount() == 0) return;
  // A missing or non-numeric person_id gives no value, and the command then ends without opening a
  // dialog.
  const std::optional<int32_t> Person =
      WholeNumber(FGrid->Model()->Cell(FGrid->CurrentRow(), "person_id"));
  if (!Person) return;
  // The client's own record, edited in place and saved on OK.
  const std::unique_ptr<cairn::TCairnQuery> Client = std::make_unique<cairn::TCairnQuery>();
  // A query of its own, on the module's session and database, leaves the datasets behind the grid
  // where they are.
  Client->SetName("QueryClientNameAndAddress");
  Client->SetSessionName(FModule.CairnDatabase1.SessionName());
  Client->SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  Client->SetSQLText(ClientNameAndAddressSQL());
  Client->SetRequestLive(true);
  Client->ParamByName("Person_ID").SetAsInteger(*Person);
  FModule.OpenQuery(*Client);
  cairn::TDataSource Source;
  Source.SetDataSet(Client.get());
  TFormQuickEditClient Dialog(FModule, this);
  Dialog.SetDataSource(&Source);
  if (RunDialog(Dialog) == QDialog::Accepted) {
    // Brings in the control still being edited before the state is tested; otherwise the last
    // change could be missed. Post runs only if the record is in edit state, so OK without a
    // change writes nothing.
    Dialog.UpdateRecord();
    if (Client->State() == cairn::dsEdit) Client->Post();
  } else if (Client->State() == cairn::dsEdit) {
    Client->Cancel();
  }
  // Unlinked first, so that closing the query does not reach the dialog's controls.
  Dialog.SetDataSource(nullptr);
  Client->Close();
}

void TFormOrderRoutes::ExportRecords() {
  TFormGridExportOptions Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  // Both conditions count: with no row selected the whole grid is exported, even if the box is
  // ticked.
  const bool SelectedOnly =
      !FGrid->SelectedRows().empty() && Dialog.RzCheckBoxSelectedRecordsOnly()->isChecked();
  WriteGridExport(ExportContents(*FGrid, "Order Stops within Routes", SelectedOnly),
                  Dialog.GetExportType(), Dialog.GetFileName());
  FModule.Prompt().Show(pkInformation, "Finished exporting the data.");
}

// Bookmarks identify records, whereas row numbers would point to other clients once a changed stop
// or route reorders the rows.
std::vector<std::vector<uint8_t>> TFormOrderRoutes::Selection() const {
  return FGrid->SelectedBookmarks();
}

// The three bulk commands share one course: note the selection, ask for the value, and let the
// rules apply it on OK. The refresh and the clearing of the selection follow on cancel as well.
void TFormOrderRoutes::ResetStops() {
  TFormResetStops Dialog(this);
  // Taken before the dialog opens, so the change applies to the rows chosen when the command
  // began.
  const auto Selected = Selection();
  if (RunDialog(Dialog) == QDialog::Accepted) FRules->ResetStops(Selected, Dialog.Value());
  ShowRows();
  FGrid->UnselectAll();
}

void TFormOrderRoutes::ResetRoutes() {
  TFormResetRoutes Dialog(FModule, this);
  const auto Selected = Selection();
  if (RunDialog(Dialog) == QDialog::Accepted) FRules->ResetRoutes(Selected, Dialog.RouteCode());
  ShowRows();
  FGrid->UnselectAll();
}

void TFormOrderRoutes::IncrementStops() {
  TFormIncrementStops Dialog(this);
  const auto Selected = Selection();
  if (RunDialog(Dialog) == QDialog::Accepted) FRules->IncrementStops(Selected, Dialog.Value());
  ShowRows();
  FGrid->UnselectAll();
}

// The rules are given only the number of selected rows, no bookmarks, so GotoCurrent has to set
// the dataset's position before the call. The selection is not cleared here, unlike in the bulk
// commands.
void TFormOrderRoutes::Move(bool Up) {
  const size_t Selected = FGrid->SelectedRows().size();
  FGrid->GotoCurrent();
  if (Up)
    FRules->MoveUp(Selected);
  else
    FRules->MoveDown(Selected);
  ShowRows();
}

void TFormOrderRoutes::SendToMapping() {
  // Text still being typed in the directions goes to its record before the mapping starts.
  FDirections->UpdateRecord();
  TFormMappingOptionsForOrderRoutes Options(FModule, this);
  if (RunDialog(Options) != QDialog::Accepted) return;
  TMappingRequest Request = Options.Request();
  const TGeocodeLookup Lookup = GeocoderLookup(FModule.AfterSaveHooks.Geocoder);
  QProgressDialog Progress("Geocoding the stops", "&Cancel", 0, 100, this);
  Progress.setWindowTitle("Send to Mapping");
  // The progress window appears only if the work is expected to take longer than half a second.
  Progress.setMinimumDuration(500);
  const bool Ready = FRules->SendToMapping(FromQString(FRoutes->currentText()), Request, Lookup,
                                           [&Progress](int Done, int Total) {
                                             // Qt shows a range of 0 to 0 as an endless busy bar,
                                             // so a total of 0 becomes a maximum of 1.
                                             Progress.setMaximum(std::max(Total, 1));
                                             Progress.setValue(Done);
                                             // False after Cancel is how the rules learn that the
                                             // user wants to stop.
                                             return !Progress.wasCanceled();
                                           });
  Progress.reset();
  // Refreshes before the test below, so the grid is up to date also when no directions window
  // follows.
  ShowRows();
  if (!Ready) return;
  // One directions window: a new mapping replaces the one open.
  delete FDirectionsWindow;
  // The new window works on this window's rules object, so it has to be gone before the rules are;
  // the destructor and done() both delete it early.
  auto* Window = new TFormGoogleRouting(FModule, *FRules, Request.Optimize, this);
  // Closing deletes the window, and the QPointer then turns null, which makes the delete above
  // harmless the next time.
  Window->setAttribute(Qt::WA_DeleteOnClose);
  Window->setWindowTitle(ToQString("Directions for route " + FRules->cRoute));
  Window->OnTransferred = [this] { ShowRows(); };
  FDirectionsWindow = Window;
  if (OnDirectionsWindow)
    OnDirectionsWindow(*Window);
  else
    Window->show();
}

void TFormOrderRoutes::PrintListing() {
  TFormReportDestination Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  // The rules get the chosen destination as the index of the dialog's item, so that order and
  // their reading of it must agree.
  FRules->PrintListing(FReportPort, Dialog.ItemIndex());
  ShowRows();
}

// Takes no selection and asks for no value; the rules work from their own state, and the selected
// rows stay selected.
void TFormOrderRoutes::AssignArbitraryStops() {
  FRules->AssignArbitraryStops();
  ShowRows();
}

// The closing steps run once, under FClosed; a further call only passes the result on. They are
// split into separate steps so that a failure in one is reported and the next still runs, and the
// window closes in the end.
void TFormOrderRoutes::done(int Result) {
  if (!FClosed) {
    FClosed = true;
    try {
      TIniFile Ini(FModule.UserIniFileName());
      Ini.WriteString("FormOrderRoutes", "IncludeEpisodics",
                      FIncludeEpisodics->isChecked() ? "1" : "0");
    } catch (const std::exception& E) {
      LogError("TFormOrderRoutes.FormClose", E.what());
    }
    // Goes before the steps below because it works on the tables they post and close.
    delete FDirectionsWindow;
    // The order matters: typed directions go into the record, the pending record is posted, and
    // only then is the user asked about keeping the changes, so the answer covers the last edit
    // too.
    Command("FormClose", [this] {
      FDirections->UpdateRecord();
      FRules->PostPending();
      FRules->AskToMakeChangesPermanent();
    });
    try {
      FRules->CloseAll();
      TIniFile Ini(FModule.UserIniFileName());
      // Without a retrieval the saved layout was never loaded, and saving now would overwrite it
      // with the default columns.
      if (FLayoutLoaded)
        FGrid->SaveLayout(Ini, GridLayoutSection(objectName().toStdString(), GridName));
      TPositionedWidget Position(*this);
      SaveFormPos(Position, OrderRoutesPositionKey, FModule.UserIniFileName());
    } catch (const std::exception& E) {
      LogError("TFormOrderRoutes.FormClose", E.what());
    }
  }
  QDialog::done(Result);
}

}  // namespace bv
