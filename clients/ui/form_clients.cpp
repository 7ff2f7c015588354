/*
 * Runs the main client window from sign-in to closing. The first showing goes through FormShow,
 * which connects, signs the user in, fills the lists, opens the tables and applies the rights;
 * FormActivate follows once with the due alerts and the user's theme. From then on the data module
 * calls back through the ClientWindow functions, and SetControlsState works out the controls again
 * for the current client. Commands live in one table from which the actions are made, and buttons
 * trigger those actions. FEndedProgram keeps the later stages from running after a failed start,
 * and FormClose saves the layout before it closes the database.
 */
#include "clients/ui/form_clients.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/report_port.h"
#include "app/rules_support.h"
#include "app/scramble.h"
#include "app/service_keys.h"
#include "app/ui/application.h"
#include "app/ui/client_after_save_windows.h"
#include "app/ui/command_actions.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_radio_group.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/form_error_notification.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/qz_db_check_list_box.h"
#include "app/ui/rtf_codec.h"
#include "app/ui/screen_fit.h"
#include "app/ui/web_view.h"
#include "clients/client_filter_rules.h"
#include "clients/client_tab_rules.h"
#include "clients/client_window_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_about.h"
#include "clients/ui/form_client_browse.h"
#include "clients/ui/form_custom_filter.h"
#include "clients/ui/form_filter.h"
#include "clients/ui/form_user_rights.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "routing/geocoding_service.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// The current client's balance comes from the billing module's tables: its query follows the
// client table, so it opens once that table is open (and the tables are there: a directory made
// by an older build may lack them until a start or the billing module makes them).
void OpenClientBalanceQuery(TDataModule1& Module) {
  // A balance that cannot be opened is only logged, so it does not stop the sign-in or a refresh
  // that calls this.
  try {
    if (Module.Table("TableClients").Active() && TableExists(Module, "Customer") &&
        TableExists(Module, "CBalance"))
      Module.OpenQuery(Module.Query("QueryCustomerBalance"));
  } catch (const std::exception&) {
    LogException("OpenClientBalanceQuery", std::current_exception());
  }
}

constexpr std::string_view ClientsTransactionLeftOpenText =
    "Stop! Email tech support your CodeSite log file.\r\nA transaction appears to be active where "
    "one should not be.";

// A button that tells there is something behind it shows its caption in bold.
void SetButtonBold(QWidget* Widget, bool Bold) {
  QFont Font = Widget->font();
  Font.setBold(Bold);
  Widget->setFont(Font);
}

}  // namespace

// The order matters: setupUi makes the widgets the rest refers to, and the status bar must exist
// before ShowTransactionStatus colours its pane. The callbacks handed to the data module capture
// this window, so the destructor has to take them back.
TFormClients::TFormClients(TDataModule1& DataModule, QWidget* Parent)
    : QMainWindow(Parent),
      FDataModule(DataModule),
      ui(std::make_unique<Ui::TFormClients>()),
      FSignInPort(SignInWithDialog),
      FCommands(DataModule) {
  ui->setupUi(this);
  FReportPort = std::make_unique<TReportPort>();
  BuildClientPages();
  setObjectName("FormClients");
  setWindowTitle("Brondevalle Clients");
  // Remembered so that each wait cursor can be replaced by the window's own shape.
  DefaultCursor = cursor().shape();
  if (QStyle* Style = style()) fdefaultStyleName = Style->name().toStdString();
  BuildStatusBar();
  ShowTransactionStatus(false);
  auto* BrowserLayout = new QVBoxLayout(ui->PanelBrowser);
  BrowserLayout->setContentsMargins(0, 0, 0, 0);
  ui->RzTabControlAlternateDirections->addTab("Directions");
  ui->RzTabControlAlternateDirections->addTab("Alternate Directions");
  BuildCommands();
  BindClientControls();
  AttachClientAfterSaveWindows(FDataModule, this);
  FGeocoder = std::make_unique<GeocodingService>();
  // The data module gets a plain pointer; the geocoder stays owned by this window.
  FDataModule.AfterSaveHooks.Geocoder = FGeocoder.get();
  FDataModule.SetOpener(this);
  FDataModule.ClientWindow.SetControlsState = [this](cairn::TCairnComponent* Sender, bool Force) {
    SetControlsState(Sender, Force);
  };
  FDataModule.ClientWindow.EnableDisableRelationshipActions = [this] {
    EnableDisableActions("EnableDisableRelationshipActions");
  };
  FDataModule.ClientWindow.EnableDisableSuspensionActions = [this] {
    EnableDisableActions("EnableDisableSuspensionActions");
  };
  FDataModule.ClientWindow.EnableDisableNotesActions = [this] {
    EnableDisableActions("EnableDisableNotesActions");
  };
  FDataModule.ClientWindow.EnableDisableCaseManagementActions = [this] {
    EnableDisableActions("EnableDisableCaseManagementActions");
  };
  FDataModule.ClientWindow.EnableDisableNAPISActions = [this] {
    EnableDisableActions("EnableDisableNAPISActions");
  };
  FDataModule.ClientWindow.SetSSNEditorVisible = [this](bool Visible) {
    ui->wwDBEditSSN->setVisible(Visible);
  };
  FDataModule.ClientWindow.SetSSNLabelVisible = [this](bool Visible) {
    ui->LabelSSN->setVisible(Visible);
  };
  // Each page scrolls within the window, so that the window fits a small or scaled screen with
  // the client's header, the tabs and the navigator in sight.
  for (QWidget* Sheet : FPages) ScrollContent(*Sheet);
}

// Withdraws what the constructor lent to the data module, which outlives this window.
TFormClients::~TFormClients() {
  FDataModule.SetOpener(nullptr);
  // Cleared only if it is still this window's geocoder, so one set by somebody else stays.
  if (FDataModule.AfterSaveHooks.Geocoder == FGeocoder.get())
    FDataModule.AfterSaveHooks.Geocoder = nullptr;
  FDataModule.ClientWindow = {};
  // Deleted here and not left to the parent's cleanup, because its destroyed handler writes
  // FFormClientBrowse and that member must still exist. A null pointer is harmless to delete.
  delete FFormClientBrowse;
}

void TFormClients::BuildStatusBar() {
  const auto Pane = [this](const char* Name, const char* Text, bool Permanent = false) {
    auto* Label = new QLabel(Text, this);
    Label->setObjectName(Name);
    Label->setAutoFillBackground(true);
    Label->setContentsMargins(4, 0, 4, 0);
    // Permanent widgets sit at the right end of the status bar, and temporary messages do not
    // cover them.
    if (Permanent)
      ui->StatusBar->addPermanentWidget(Label);
    else
      ui->StatusBar->addWidget(Label);
    return Label;
  };
  FRzDBStateStatus2 = Pane("RzDBStateStatus2", "Browse");
  FRzStatusPaneFilter = Pane("RzStatusPaneFilter", "Filter: Off");
  FRzStatusPaneTransaction = Pane("RzStatusPaneTransaction", "");
  FRzStatusPaneTransaction->setMinimumWidth(100);
  FRzStatusPaneDataDirectory = Pane("RzStatusPaneDataDirectory", "");
  FRzStatusPaneUser = Pane("RzStatusPaneUser", "", true);
  FRzClockStatus1 = Pane("RzClockStatus1", "", true);
  auto* Clock = new QTimer(this);
  connect(Clock, &QTimer::timeout, this, [this] {
    FRzClockStatus1->setText(QDateTime::currentDateTime().toString("h:mm AP"));
  });
  // A tick every 30 seconds lets the shown minute lag by at most half a minute. The text is also
  // set at once, as the first tick comes only after that interval.
  Clock->start(30000);
  FRzClockStatus1->setText(QDateTime::currentDateTime().toString("h:mm AP"));
}

// Works in a fixed order: the command table is filled, the actions are made from it, and only then
// are buttons tied to actions by their Id. A command added after FActions is created would have no
// action for a button to find.
void TFormClients::BuildCommands() {
  const auto Add = [this](const char* Id, const char* Caption, const char* Shortcut,
                          TRightKind Right, TCommandNeeds Needs, std::function<void()> Handler) {
    FCommands.Add({Id, Caption, Shortcut, Right, std::move(Needs), std::move(Handler)});
  };
  // The handlers below keep a reference to this table, so it must live as long as the commands.
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  Add("FirstClient1", "&First Client", "", rkRead, {}, [&Clients] { Clients.First(); });
  Add("PriorClient1", "&Prior Client", "", rkRead, {}, [&Clients] { Clients.Prior(); });
  Add("NextClient1", "&Next Client", "", rkRead, {}, [&Clients] { Clients.Next(); });
  Add("LastClient1", "&Last Client", "", rkRead, {}, [&Clients] { Clients.Last(); });
  Add("ActionSearch", "&Search", "Ctrl+S", rkRead, {},
      [this] { ui->wwIncrementalSearch1->setFocus(); });
  Add("ActionBrowse", "&Browse", "", rkRead, {}, [this] { ButtonBrowseClick(); });
  Add("StatusFilter1", "Status Filter", "", rkRead, {}, [this] { BitBtnFilterClick(); });
  Add("CustomFilter1", "Custom Filter", "", rkRead, {}, [this] { ButtonCustomFilterClick(); });
  Add("RefreshView1", "Refresh Lists", "", rkRead, {}, [this, &Clients] {
    RefreshListsAndScreen();
    // The client shown as another workstation may have saved it; an edit under way stays.
    if (Clients.Active() && Clients.State() == cairn::dsBrowse) Clients.Refresh();
  });
  Add("Addnewperson1", "Add new &person", "", rkWrite, NeedsBrowsing,
      [this] { BitBtnAddClientClick(); });
  Add("ActionGetMap", "&Get Map", "", rkRead, {}, [this] { ButtonMapClick(); });
  Add("ActionAddEditClientPopUp", "Add Client Pop-Up", "Ctrl+Alt+P", rkWrite, {},
      [this] { ActionAddEditClientPopUpExecute(); });
  Add("ActionDeleteClientPopUp", "Delete Client Pop-Up", "", rkWrite, {},
      [this] { ActionDeleteClientPopUpExecute(); });
  Add("ActionBrowseAlerts", "Edit Alerts and Follow-Ups", "Ctrl+F", rkRead, {}, [this] {
    if (OnBrowseAlerts) OnBrowseAlerts();
  });
  Add("SupportingTableMaintenance1", "&Table Maintenance", "", rkTableMaintenance, {}, {});
  Add("UserPreferences1", "User Preferences", "", rkUserPreferences, {},
      [this] { EditConfiguration1Click(); });
  Add("UserRights1", "User Sign-In and &Rights...", "", rkAdministratorUtility, {},
      [this] { UserRights1Click(); });
  Add("About1", "&About", "", rkReport, {}, [this] { About1Click(); });
  Add("Exit1", "E&xit", "", rkReport, {}, [this] { close(); });
  AddMenuCommands();

  AddPopupCommands();

  // The facts are passed as a function, so each check sees the client who is current at that
  // moment.
  FActions = new TCommandActions(FCommands, FDataModule.Prompt(), [this] { return Facts(); }, this);
  BuildMainMenu();
  // Actions added to the window answer their shortcuts even when their menu is not open.
  for (QAction* Action : FActions->findChildren<QAction*>()) addAction(Action);

  // A button triggers the action and not the handler, so it follows the same path as the menu; a
  // disabled action ignores the trigger.
  const auto Button = [this](QAbstractButton* Widget, const char* Id) {
    connect(Widget, &QAbstractButton::clicked, FActions->Action(Id), &QAction::trigger);
  };
  Button(ui->NavigatorFirst, "FirstClient1");
  Button(ui->NavigatorPrior, "PriorClient1");
  Button(ui->NavigatorNext, "NextClient1");
  Button(ui->NavigatorLast, "LastClient1");
  Button(ui->ButtonBrowse, "ActionBrowse");
  Button(ui->ButtonFilter, "StatusFilter1");
  Button(ui->ButtonCustomFilter, "CustomFilter1");
  Button(ui->ButtonAddClient, "Addnewperson1");
  Button(ui->ButtonGetMap, "ActionGetMap");
  connect(ui->ButtonClose, &QPushButton::clicked, this, &QWidget::close);
  ConnectScheduleCommands();
  ConnectDeliveryCommands();
  ConnectPeopleCommands();
  BuildDeliveryTab();
  BuildPopupMenus();
  BuildInnerPages();
  connect(ui->NavigatorPost, &QToolButton::clicked, this, [this] {
    try {
      cairn::TCairnTable& Table = FDataModule.Table("TableClients");
      // Post is called only for a record being edited or inserted, so a click while browsing does
      // nothing. An EAbort ends the attempt without a message; other failures are shown.
      if (Table.State() == cairn::dsEdit || Table.State() == cairn::dsInsert) Table.Post();
    } catch (const cairn::EAbort&) {
    } catch (const std::exception& E) {
      FDataModule.Prompt().Show(pkError, E.what());
    }
  });
  connect(ui->NavigatorCancel, &QToolButton::clicked, this, [this] {
    cairn::TCairnTable& Table = FDataModule.Table("TableClients");
    if (Table.State() == cairn::dsEdit || Table.State() == cairn::dsInsert) Table.Cancel();
  });
  // Filling the list or choosing an index from code changes the text too; the flag keeps those
  // changes from counting as the user's choice.
  connect(ui->wwKeyCombo1, &QComboBox::currentTextChanged, this, [this] {
    if (!FChangingIndex) wwKeyCombo1Change();
  });
  // textEdited reports typing only, so clearing the box from code starts no search.
  connect(ui->wwIncrementalSearch1, &QLineEdit::textEdited, this,
          &TFormClients::IncrementalSearch);
}

namespace {

// Hears the client record go into and out of editing.
class TClientsStateLink : public cairn::TDataLink {
 public:
  explicit TClientsStateLink(std::function<void()> Changed) : FChanged(std::move(Changed)) {}

 protected:
  void ActiveChanged() override { FChanged(); }
  void EditingChanged() override { FChanged(); }

 private:
  std::function<void()> FChanged;
};

}  // namespace

void TFormClients::BindClientControls() {
  cairn::TDataSource& Source = FDataModule.DataSource("DataSourceClients");
  FStatePaneLink = std::make_unique<TClientsStateLink>([this] {
    // UpdateStatePane writes to the pane without a check, so the check is made here.
    if (FRzDBStateStatus2 != nullptr) UpdateStatePane();
  });
  FStatePaneLink->SetDataSource(&Source);
  // ZIP is tied to two editors, one for the USA postal format and one for the others;
  // ButtonMapClick chooses between them by the same setting.
  const struct {
    TDBEdit* Edit;
    const char* Field;
  } Edits[] = {
      {ui->DBEditClientID, "CLIENT_ID"},  {ui->DBEditFirstName, "FIRST_NAME"},
      {ui->DBEditLastName, "LAST_NAME"},  {ui->DBEditAddress1, "ADDRESS1"},
      {ui->DBEditAddress2, "ADDRESS2"},   {ui->DBEditCity, "CITY"},
      {ui->DBEditState, "STATE"},         {ui->wwDBLookupComboDlgZIPs, "ZIP"},
      {ui->wwDBEditPostal, "ZIP"},        {ui->DBEditPhone, "PHONE"},
      {ui->wwDBDateTimePickerBirthday, "DOB"},
  };
  for (const auto& Edit : Edits) {
    Edit.Edit->SetDataSource(&Source);
    Edit.Edit->SetDataField(Edit.Field);
  }
  ui->DBEditClientID->SetReadOnly(true);
}

void TFormClients::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // Later show events, as after hiding the window, must not sign in again.
  if (FShown) return;
  FShown = true;
  FormShow();
  // The first activation follows the first showing (an offscreen window is never activated).
  if (!FEndedProgram) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool TFormClients::event(QEvent* Event) {
  // Activation can arrive while FormShow still has the sign-in dialog open, hence the test of
  // FShowDone. FActivated stays false after a failed attempt, so the next activation tries again.
  if (Event->type() == QEvent::WindowActivate && FShowDone && !FActivated) FormActivate();
  return QMainWindow::event(Event);
}

// Shows the messages that are not empty and asks for the end of the program. It returns to its
// caller, which must then leave as well.
void TFormClients::EndProgram(std::string_view Title, std::string_view Text) {
  if (!Title.empty()) FDataModule.Prompt().Show(pkError, Title);
  if (!Text.empty()) FDataModule.Prompt().Show(pkError, Text);
  FEndedProgram = true;
  if (FDataModule.Hooks().Terminate) FDataModule.Hooks().Terminate();
  // QCoreApplication::exit has no effect before the event loop runs, so the call is put off until
  // the loop takes it up.
  QTimer::singleShot(0, this, [] { QCoreApplication::exit(1); });
}

void TFormClients::Notice(const std::string& Text) {
  if (FDataModule.Hooks().ShowNotice) FDataModule.Hooks().ShowNotice(Text);
}

void TFormClients::HideNotice() {
  if (FDataModule.Hooks().HideNotice) FDataModule.Hooks().HideNotice();
}

// The start in three stages: the database connection, the sign-in with the opening of the data,
// and the rights. A failure in one of them goes to EndProgram and skips the rest.
void TFormClients::FormShow() {
  if (FDataModule.lGoOn && !FDataModule.CairnDatabase1.Connected()) {
    try {
      FDataModule.CairnDatabase1.Open();
    } catch (...) {
      // Clearing the flag sends a failed connection into the same exit as a data module that was
      // not created properly.
      FDataModule.lGoOn = false;
      LogException("FormShow", std::current_exception());
    }
  }
  if (!FDataModule.lGoOn) {
    if (FDataModule.Hooks().CloseSplash) FDataModule.Hooks().CloseSplash();
    EndProgram(DataModuleErrorTitle, DataModuleCreationErrorText);
    return;
  }
  // The handler is installed only where none is set, and it holds the data module and not the
  // window.
  if (TBrondevalleApplication* App = BrondevalleApp(); App && !App->HasExceptionHandler()) {
    TDataModule1* Module = &FDataModule;
    App->SetOnException([Module](const std::exception_ptr& E) { AppException(*Module, E); });
  }
  setCursor(Qt::WaitCursor);
  std::string Failure;
  // With a user name already present, the sign-in and the loading below are skipped and only the
  // rights are applied.
  if (cUserName.empty()) {
    try {
      // The splash window is closed first so that it cannot cover the sign-in dialog.
      if (FDataModule.Hooks().CloseSplash) FDataModule.Hooks().CloseSplash();
      // A refused sign-in is thrown so that it shares the failure path of the steps below.
      if (!FSignInPort(FDataModule, this)) throw cairn::Exception(UnsuccessfulLogInText);
      // The window keeps its own copies of the signed-in user's details; ApplyRights reads the
      // rights from the data module again.
      cUserName = FDataModule.cUserName;
      cUserFullName = FDataModule.cUserFullName;
      cUserRights = FDataModule.cUserRights;
      iStaffID = FDataModule.iStaffID;
      FRzStatusPaneUser->setText(ToQString(cUserFullName));
      Notice("Populating main form");
      WriteLoginHistory(FDataModule);
      Notice("Loading Plug-Ins");
      Notice("Loading configuration files");
      Notice("Refreshing Lists");
      // This has to come before SetClientIndex: it opens the configuration table that holds
      // DSORT_ORDER and fills the selector in which the index is looked up.
      RefreshListsAndScreen();
      SetTabVisibility();
      SetClientIndex(FDataModule.TableConfig->FieldByName("DSORT_ORDER")->AsString());
      Notice("Setting combo ini files");
      LoadComboHistories();
      Notice("Setting Grid ini Files");
      LoadAllwwDBGridINIFiles();
      FLayout = ReadClientWindowLayout(FDataModule.UserIniFileName());
      ApplyClientLayout(FLayout);
      Notice("Opening tables");
      cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
      if (!Clients.Active()) FDataModule.OpenTable(Clients, false);
      Clients.First();
      // RefreshListsAndScreen tried this already, but the query needs the client table, which may
      // have been opened only just now.
      OpenClientBalanceQuery(FDataModule);
      cairn::TCairnTable& Individuals = FDataModule.Table("TableIndividuals");
      if (!Individuals.Active()) FDataModule.OpenTable(Individuals, false);
      Individuals.SetIndexName("LAST_FIRST");
      cairn::TCairnQuery& ZIPs = FDataModule.Query("QueryZIPs");
      if (!ZIPs.Active()) FDataModule.OpenQuery(ZIPs);
      FDataModule.OpenQuery(FDataModule.Query("QueryHouseholdName"));
    } catch (const std::exception& E) {
      Failure = E.what();
      LogException("FormShow", std::current_exception());
    }
    // The cursor and the notice are put back on success and failure alike, before a message
    // appears.
    setCursor(DefaultCursor);
    HideNotice();
    if (!Failure.empty()) {
      EndProgram("", Failure);
      return;
    }
  }
  Notice("Setting user permissions");
  try {
    ApplyRights();
    // ApplyRights may itself have ended the program, for rights it does not accept.
    if (FEndedProgram) return;
    Notice("Finished Setting permissions");
    // Comes after the configured order, so the user's preferred index wins; an empty preference
    // leaves the configured one.
    SetClientIndex(PreferredClientIndex(FDataModule));
  } catch (const std::exception& E) {
    Failure = E.what();
  }
  HideNotice();
  // Opens the way for FormActivate and for resizeEvent; after a failure FEndedProgram still holds
  // the activation back.
  FShowDone = true;
  if (!Failure.empty()) {
    EndProgram("", Failure);
    return;
  }
  SetControlsState(nullptr, true);
  RestorePosition();
}

// Restores the saved position once. It is called at the end of FormShow and at each later resize,
// and it does nothing until the application data folder is known.
void TFormClients::RestorePosition() {
  if (FResized || FDataModule.cAppDataFolder.empty()) return;
  // Set before the window is placed, because placing it can resize it and resizeEvent would call
  // this again.
  FResized = true;
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, "ClientEdit", FDataModule.UserIniFileName());
  } catch (const std::exception&) {
    // A damaged position leaves the window where it is.
    LogException("FormResize", std::current_exception());
  }
}

// Shapes the window by the position of the user's rights letter: 0 ends the start, 3 makes the
// window read-only, 4 hides the client area, and other positions leave the controls alone.
void TFormClients::ApplyRights() {
  cUserRights = FDataModule.cUserRights;
  findChild<TCardNumberEdit*>("wwDBEditCCNumber")->SetRights(cUserRights);
  switch (RightsLetterPosition(cUserRights)) {
    case 0:
      EndProgram(SignInRightsErrorText, RightsErrorTitle);
      return;
    case 3: {
      // Both layers are closed: the datasets are reopened read-only, and then the controls are set
      // so that they refuse typing.
      ReopenClientDatasetsReadOnly(FDataModule);
      // The controls are found by type through the whole window, so a new control of one of these
      // types is covered without being listed. The two frames are set separately through their own
      // method.
      for (TDBEdit* Edit : findChildren<TDBEdit*>()) Edit->SetReadOnly(true);
      for (TDBCheckBox* Box : findChildren<TDBCheckBox*>()) Box->SetReadOnly(true);
      for (TDBComboBox* Combo : findChildren<TDBComboBox*>()) Combo->SetReadOnly(true);
      for (TDBRichEdit* Edit : findChildren<TDBRichEdit*>()) Edit->SetReadOnly(true);
      for (TDBRadioGroup* Group : findChildren<TDBRadioGroup*>()) Group->SetReadOnly(true);
      for (TQzDbCheckListBox* List : findChildren<TQzDbCheckListBox*>()) List->SetReadOnly(true);
      FFrameFunding->SetReadOnly(true);
      FFrameHealth->SetReadOnly(true);
      ui->ButtonModifyMealItems->setText("View Meal Items");
      for (QWidget* Widget : {static_cast<QWidget*>(ui->ButtonAddClient),
                              static_cast<QWidget*>(ui->ButtonExtraDelivery),
                              static_cast<QWidget*>(ui->ButtonAddrOverride)})
        Widget->hide();
      ui->wwDBComboStatus->setEnabled(false);
      ApplyReadOnlyPages();
      break;
    }
    case 4:
      ui->RzPageControlMain->hide();
      ui->RzPanelClientArea->hide();
      ui->RzPanelNavigateArea->hide();
      break;
    default:
      break;
  }
  ApplyMainMenuRights();
}

// Runs once after a complete FormShow. FActivated is set only at the end, so an error while the
// alerts are checked leaves the work to a later activation.
void TFormClients::FormActivate() {
  if (FActivated || !FShowDone || FEndedProgram) return;
  Notice("Looking for Alerts");
  try {
    if (!lExecutedOnOpenQuery) {
      // Set before the statement runs, so a statement that fails is not repeated at the next
      // activation; only the alert check is.
      lExecutedOnOpenQuery = true;
      FDataModule.Execute_OnOpen_Query();
    }
    if (!lAlertsDue) {
      if (AlertsDue(FDataModule)) {
        FDataModule.Prompt().Show(pkInformation, AlertsDueText);
        FCommands.Run("ActionBrowseAlerts", Facts());
        // Set after the alerts command has run, so a failure in that command brings the message up
        // again next time.
        lAlertsDue = true;
      }
    }
  } catch (const std::exception& E) {
    // The statement's hook showed its error; the activation is tried again next time.
    LogException("FormActivate", std::current_exception());
    HideNotice();
    return;
  }
  HideNotice();
  if (!lLoadedStyle && !FDataModule.cUserName.empty()) {
    lLoadedStyle = true;
    cairn::TCairnQuery& Query = FDataModule.Query("QueryGeneric");
    std::string Theme;
    try {
      // QueryGeneric may still hold other work, so it is closed before its SQL is replaced, and
      // closed again below even if the reading failed.
      Query.Close();
      Query.SetSQLText("select User_ID, Theme from Staff where User_ID = :User_ID");
      Query.ParamByName("User_ID").SetAsString(FDataModule.cUserName);
      Query.Open();
      // The name is compared again in code, exactly; if several rows match, the last one gives the
      // theme.
      for (; !Query.Eof(); Query.Next())
        if (Query.FieldByName("User_ID")->AsString() == FDataModule.cUserName)
          Theme = Query.FieldByName("Theme")->AsString();
    } catch (const std::exception&) {
      LogException("FormActivate", std::current_exception());
    }
    Query.Close();
    // Without a stored theme the style the program started with stays.
    if (!Theme.empty()) ApplyStyle(Theme);
  }
  FActivated = true;
}

void TFormClients::ApplyStyle(const std::string& Name) {
  // The factory returns null for a name it does not know. A created style passes into the
  // application's ownership with setStyle.
  QStyle* Style = QStyleFactory::create(QString::fromStdString(Name));
  if (Style == nullptr) {
    // Reported once: the style stays as it was.
    FDataModule.Prompt().Show(pkError, "The visual style \"" + Name + "\" cannot be applied.");
    return;
  }
  QApplication::setStyle(Style);
}

void TFormClients::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  if (FShowDone) RestorePosition();
}

// Reads the configuration again and rebuilds what depends on it. It runs at sign-in and for the
// Refresh Lists command, so it has to work both before and after the client table is open.
void TFormClients::RefreshListsAndScreen() {
  cairn::TCairnTable& Config = *FDataModule.TableConfig;
  if (!Config.Active()) FDataModule.OpenTable(Config, false);
  // Refresh brings in settings saved at another workstation since the table was opened.
  Config.Refresh();
  FillIndexCombo();
  // The configured layout, pick lists and masks, in their order; each step lets the window paint.
  const auto Step = [](auto&& Routine) {
    Routine();
    // This also delivers waiting clicks and timers, so other handlers of the window can run
    // between two steps; a step must leave the window usable.
    QCoreApplication::processEvents();
  };
  Step([this] { PopulateTheExecuteOnPostQuery(); });
  Step([this] { SetComponentVisibility(); });
  Step([this] { SetPickListCHoicesFromConfig(); });
  Step([this] { SetAndPopulateServiceControls(); });
  Step([this] { ApplyIncomeCategories(); });
  Step([this] {
    cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    // Delivery days are open only for a current row with a client ID; a closed or empty table
    // closes them without its fields being read.
    EnableDeliveryDays(Clients.Active() && !Clients.IsEmpty() &&
                       !Clients.FieldByName("CLIENT_ID")->AsString().empty());
  });
  Step([this] { SetHIVLabelOnRelationshipsGrid(); });
  Step([this] { RefreshLookupTables(); });
  Step([this] { ApplyMasksAndFormatting(); });
  Step([this] { SetMenuLabelsForReports(); });
  Step([this] { SetComponentXY(); });
  Step([this] { PopulateCombos(); });
  Step([this] { SetFundingConfiguration(); });
  Step([this] { SetControlCaptions(); });
  Step([this] { SetDatasetFieldVisibilityAndLabelsFromStoredSettings("QueryNAPIS"); });
  Step([this] { SetDatasetFieldVisibilityAndLabelsFromStoredSettings("QueryAssessments"); });
  Step([this] { SetGridFields("wwDBGridNAPIS"); });
  Step([this] { SetGridFields("wwDBGridAssessments"); });
  ui->ButtonGetMap->setEnabled(MapEnabled(Config.FieldByName("MAPPING")->AsString(),
                                          Config.FieldByName("MAPPING_URL")->AsString()));
  // The action follows the button, so the menu and the button agree on whether a map can be
  // opened.
  FActions->Action("ActionGetMap")->setEnabled(ui->ButtonGetMap->isEnabled());
  OpenClientBalanceQuery(FDataModule);
  ui->DBEditClientBalance->show();
  ui->LabelClientBalance->show();
  // The key and the geocoding settings are read at each refresh, so a change takes effect without
  // a restart.
  FDataModule.GoogleAPIKey = GetAPIKey(FDataModule, "GOOGLEMAPS");
  FGeocoder->SetSettings(ReadGeocodingSettings(DataDirectoryPath(FDataModule)));
  FRzStatusPaneDataDirectory->setText(ToQString(DataDirectoryPath(FDataModule)));
  update();
}

void TFormClients::FillIndexCombo() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  // Clearing and filling the list reports text changes; the flag keeps them from switching the
  // table's index.
  FChangingIndex = true;
  // Kept because clear removes the shown choice; it is put back once the names are in.
  const QString Current = ui->wwKeyCombo1->currentText();
  ui->wwKeyCombo1->clear();
  try {
    cairn::TStringList Names;
    Clients.GetIndexNames(Names);
    for (int32_t I = 0; I < Names.Count(); ++I) ui->wwKeyCombo1->addItem(ToQString(Names[I]));
  } catch (const std::exception&) {
    LogException("FillIndexCombo", std::current_exception());
  }
  if (!Current.isEmpty()) ui->wwKeyCombo1->setCurrentText(Current);
  FChangingIndex = false;
}

// Applies an index chosen by the program and brings the selector and the search box into line with
// it. Failures are logged, not shown, unlike those of a choice made by the user.
void TFormClients::SetClientIndex(const std::string& Index) {
  if (Index.empty()) return;
  // The index selector's change handler stays out of it.
  FChangingIndex = true;
  try {
    // Goes first: if the table refuses the name, the selector and the search field stay with the
    // old order.
    FDataModule.Table("TableClients").SetIndexName(Index);
    // Matching ignores case, so a stored "last_first" finds "LAST_FIRST". If the selector lacks
    // the name, its choice stays.
    const int Found = ui->wwKeyCombo1->findText(ToQString(Index), Qt::MatchFixedString);
    if (Found >= 0) ui->wwKeyCombo1->setCurrentIndex(Found);
    // IncrementalSearch reads this property to know which field the typed text belongs to.
    ui->wwIncrementalSearch1->setProperty("SearchField",
                                          QString::fromStdString(SearchFieldForIndex(Index)));
  } catch (const std::exception&) {
    // A stored index name the table no longer has leaves the order as it is.
    LogException("SetClientIndex", std::current_exception());
  }
  FChangingIndex = false;
}

// Handles the user's own choice of an index: the table is reordered, and the search box is turned
// to the field that belongs to the new order.
void TFormClients::wwKeyCombo1Change() {
  const std::string Index = FromQString(ui->wwKeyCombo1->currentText());
  try {
    FDataModule.Table("TableClients").SetIndexName(Index);
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  // An input mask that suited the earlier field could refuse text for the new one.
  ui->wwIncrementalSearch1->setInputMask("");
  ui->wwIncrementalSearch1->setProperty("SearchField",
                                        QString::fromStdString(SearchFieldForIndex(Index)));
  ui->wwIncrementalSearch1->clear();
}

void TFormClients::IncrementalSearch(const QString& Text) {
  // Emptying the box leaves the current client where it is.
  if (Text.isEmpty()) return;
  const std::string Field =
      ui->wwIncrementalSearch1->property("SearchField").toString().toStdString();
  try {
    // Finds a client whose field begins with the typed text in any case: "smi" finds "Smith".
    // Without a search field it looks in Last_Name.
    FDataModule.Table("TableClients")
        .Locate(Field.empty() ? "Last_Name" : Field, cairn::Variant(FromQString(Text)),
                {cairn::loCaseInsensitive, cairn::loPartialKey});
  } catch (const std::exception& E) {
    // Logged and not shown, because this runs at each keystroke and a message would interrupt the
    // typing.
    LogException("IncrementalSearch", std::current_exception());
  }
}

// Takes a fresh picture of the current client, the connection and the table's state, from which
// the commands decide whether they apply.
TCommandFacts TFormClients::Facts() const {
  TCommandFacts Result;
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  const TClientFacts Client = ReadClientFacts(Clients);
  Result.Client = Client.Client;
  Result.Organization = Client.Organization;
  Result.Active = Client.Active;
  Result.Internet = FDataModule.cConnectionMethod == "Internet";
  Result.State = Clients.State();
  return Result;
}

void TFormClients::UpdateStatePane() {
  switch (FDataModule.Table("TableClients").State()) {
    case cairn::dsEdit:
      FRzDBStateStatus2->setText("Edit");
      break;
    case cairn::dsInsert:
      FRzDBStateStatus2->setText("Insert");
      break;
    case cairn::dsInactive:
      FRzDBStateStatus2->setText("Inactive");
      break;
    default:
      FRzDBStateStatus2->setText("Browse");
  }
}

// Sets the whole window for the table's current row. Both arguments are ignored, so each call does
// the full work; a caller cannot ask for less by passing false.
void TFormClients::SetControlsState(cairn::TCairnComponent*, bool) {
  try {
    // The warning about an open transaction appears only with the diagnostic log on.
    if (FDataModule.CairnDatabase1.Connected() && FDataModule.CairnDatabase1.InTransaction() &&
        DiagnosticLogEnabled())
      FDataModule.Prompt().Show(pkError, ClientsTransactionLeftOpenText);
    cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    UpdateStatePane();
    // With the table closed there is no row to read, so only the state pane is brought up to date.
    if (!Clients.Active()) return;
    const TClientFacts Client = ReadClientFacts(Clients);
    EnableDeliveryDays(Client.Client);
    for (const TEnablingRoutine& Routine : EnablingRoutines()) EnableDisableActions(Routine.Routine);
    RefreshClientPanels();
    const cairn::TField* DOB = Clients.FieldByName("DOB");
    // The age needs a birth date and a visible birth date label; otherwise the previous client's
    // age would remain on screen.
    if (!DOB->IsNull() && ui->LabelDOB->isVisible()) {
      ui->LabelAge->setText(QString::fromStdString(AgeText(DOB->AsDateTime(), cairn::Today())));
      ui->LabelAge->show();
    } else {
      ui->LabelAge->hide();
    }
    const bool Editing = Clients.State() == cairn::dsEdit || Clients.State() == cairn::dsInsert;
    // Only where the configuration shows the identity number.
    const bool Identity = !ui->LabelSSNPrompt->isHidden();
    // isHidden tells whether the prompt itself was hidden, so the answer stays right while its
    // page is not in front. Of the editor and the label at most one shows: the editor while
    // editing, the masked number otherwise.
    ui->wwDBEditSSN->setVisible(Identity && Editing);
    ui->LabelSSN->setVisible(Identity && !Editing);
    // The number is read only when the label will show it. If the reading fails, it stays empty
    // and the label does not keep the previous client's number.
    if (!Editing) {
      std::string Number;
      try {
        Number = FDataModule.SensitiveFields().ClearText(Clients, "SOCIAL_SECURITY_NUMBER");
      } catch (const std::exception&) {
        LogException("SetControlsState", std::current_exception());
      }
      ui->LabelSSN->setText(ToQString(MaskedIdentityNumber(
          Number, FDataModule.TableConfig->Active()
                      ? FDataModule.TableConfig->FieldByName("POSTAL_FORMAT")->AsString()
                      : std::string())));
    }
    const TStatusChoices Choices = ClientStatusChoices(Client.Status, Client.Client);
    ui->wwDBComboStatus->clear();
    for (const std::string& Item : Choices.Items) {
      // An item is a caption, a tab and a code: in "Active\tA" the tab is at 6, giving "Active" to
      // show and "A" as data. Without a tab both parts are the whole text, since npos + 1 wraps to
      // 0.
      const size_t Tab = Item.find('\t');
      ui->wwDBComboStatus->addItem(ToQString(Item.substr(0, Tab)),
                                   ToQString(Item.substr(Tab + 1)));
    }
    // A status that is not among the choices gives -1, which leaves the box without a selection.
    ui->wwDBComboStatus->setCurrentIndex(
        ui->wwDBComboStatus->findData(ToQString(Client.Status)));
    ui->wwDBComboStatus->setEnabled(Choices.Enabled && cUserRights != "R");
    ui->ButtonExtraDelivery->setEnabled(Client.Client);
    ui->ButtonModifyMealItems->setEnabled(Client.Client);
    // The delivery controls that follow the row (the commands among them follow the command
    // table, which asks the same).
    TRowControlFacts Row{Client.Client, Client.Status};
    // With the configuration closed or empty, the row facts keep their default values.
    if (const cairn::TCairnTable& Config = *FDataModule.TableConfig;
        Config.Active() && !Config.IsEmpty()) {
      Row.MaxDietMod = Config.FieldByName("MAXDIETMOD")->AsInteger();
      Row.AlternateAddresses = Config.FieldByName("ENABLE_ALTERNATE_ADDRESSES")->AsBoolean();
    }
    // The controls are looked up by name, so a name that matches no widget is passed over, and
    // several widgets with one name are all set.
    for (const TRowControlState& State : DeliveryControlStates(Row))
      for (QWidget* Control : findChildren<QWidget*>(State.Name))
        Control->setEnabled(State.Enabled);
    // A list closed by the configuration says where it is opened.
    if (QWidget* Diets = findChild<QWidget*>("QzDbCheckListBoxDietRestrictions"))
      Diets->setToolTip(Row.MaxDietMod > 0 ? QString()
                                           : QString::fromLatin1(NoDietModificationsText));
    const bool Internet = FDataModule.cConnectionMethod == "Internet";
    // The application controls only where the client has applications (remotely they count as
    // present, saving the round trip).
    bool Applications = true;
    if (!Internet) {
      // Only the existence of a row counts here, so the query is closed as soon as that is known.
      cairn::TCairnQuery& Query = FDataModule.Query("QueryEnableAppsControls");
      Query.Close();
      Query.ParamByName("Person_ID").SetAsInteger(Client.PersonID);
      Query.Open();
      Applications = !Query.IsEmpty();
      Query.Close();
    }
    for (const char* Name : {"wwDBGridServiceApps", "DBMemoAppComment", "wwDBGridDocUses",
                             "wwDBGridConditionUses", "QzDbCheckListBoxAppUserDef2",
                             "DBEditAppUserDef1"})
      if (auto* Control = findChild<QWidget*>(Name)) Control->setEnabled(Applications);
    // The history button follows the same rule: over the Internet connection it stays enabled
    // without asking.
    bool History = true;
    if (!Internet) {
      cairn::TCairnQuery& Query = FDataModule.Query("QueryEnableHistoryButton");
      Query.Close();
      Query.ParamByName("Person_id").SetAsInteger(Client.PersonID);
      Query.Open();
      History = !Query.IsEmpty();
      Query.Close();
    }
    ui->ButtonViewHistory->setEnabled(History);
    // The browse window follows the client; it selects with its signals blocked, so it does not
    // move the table in return.
    if (FFormClientBrowse) FFormClientBrowse->SelectCurrent();
    BoldScheduledDeliveriesButton(Client.PersonID);
    BoldAddressOverridesButton(Client.PersonID);
    BoldMealsButton(Client.PersonID);
    cairn::TCairnQuery& PopUp = FDataModule.Query("QueryGetClientAlert");
    // Opened anew for each call, so that the pop-up row belongs to the client now shown.
    PopUp.Close();
    FDataModule.OpenQuery(PopUp);
    const bool HasPopUp = !PopUp.IsEmpty();
    // Has to come before the delete command is narrowed. The next step combines the action's
    // present state with there being a pop-up, and a state left from a client without one would
    // keep it disabled.
    FActions->UpdateStates();
    FActions->Action("ActionDeleteClientPopUp")->setEnabled(
        HasPopUp && FActions->Action("ActionDeleteClientPopUp")->isEnabled());
    FActions->Action("ActionAddEditClientPopUp")
        ->setText(QString::fromStdString(ClientPopUpCaption(HasPopUp)));
  } catch (const cairn::EAbort&) {
    // An EAbort passes on without a message. Other errors are shown and then thrown on, so the
    // caller learns that the update is incomplete.
    throw;
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
    throw;
  }
}

// Bold tells that the client has deliveries ahead. Over the Internet connection the query is
// skipped and the font stays as it is.
void TFormClients::BoldScheduledDeliveriesButton(int32_t PersonID) {
  if (FDataModule.cConnectionMethod == "Internet") return;
  cairn::TCairnQuery& Query = FDataModule.Query("QueryCountFutureDeliveries");
  try {
    Query.Close();
    Query.ParamByName("Person_ID").SetAsInteger(PersonID);
    Query.ParamByName("Current_Date").SetAsDate(cairn::Today());
    Query.Open();
    SetButtonBold(ui->ButtonExtraDelivery, !Query.IsEmpty());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  Query.Close();
}

void TFormClients::BoldMealsButton(int32_t PersonID) {
  if (FDataModule.cConnectionMethod == "Internet") return;
  cairn::TCairnQuery& Query = FDataModule.Query("QueryCountCustomItems");
  try {
    Query.Close();
    Query.ParamByName("nPerson_ID").SetAsInteger(PersonID);
    // Custom items are counted for the service the client uses now, so a change of service can
    // change the button.
    Query.ParamByName("nService_ID")
        .SetAsInteger(FDataModule.Table("TableClients").FieldByName("SVCS_USED")->AsInteger());
    Query.Open();
    SetButtonBold(ui->ButtonModifyMealItems, !Query.IsEmpty());
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  Query.Close();
}

void TFormClients::BoldAddressOverridesButton(int32_t PersonID) {
  if (FDataModule.cConnectionMethod == "Internet") {
    // Without the query it is not known whether an override exists, so the window shows the
    // client's own address.
    ui->RzTabControlAlternateDirections->hide();
    FollowAlternateAddress(false);
    return;
  }
  cairn::TCairnQuery& Query = FDataModule.Query("QueryCountAlternateAddresses");
  bool Found = false;
  try {
    Query.Close();
    Query.ParamByName("Person_ID").SetAsInteger(PersonID);
    Query.ParamByName("Expire_Date").SetAsDate(cairn::Today());
    Query.Open();
    Found = !Query.IsEmpty();
    SetButtonBold(ui->ButtonAddrOverride, Found);
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  Query.Close();
  // Called after a failed query too, with Found false, which brings back the client's own
  // directions.
  ShowAlternateAddress(PersonID, Found);
}

// Found says only that the client has an override that has not expired; a second query picks the
// one for today's date and weekday. If it returns no row, RecordID stays 0 and the client's own
// directions show, though the button is bold.
void TFormClients::ShowAlternateAddress(int32_t PersonID, bool Found) {
  int32_t RecordID = 0;
  if (Found) {
    cairn::TCairnQuery& Select = FDataModule.Query("QuerySelectAlternateAddress");
    Select.Close();
    Select.ParamByName("Person_ID").SetAsInteger(PersonID);
    Select.ParamByName("Deliv_Date").SetAsDate(cairn::Today());
    Select.ParamByName("DOW").SetAsString(GetDayAbbreviation(cairn::Today()));
    Select.Open();
    if (!Select.IsEmpty()) RecordID = Select.FieldByName("Record_ID")->AsInteger();
    Select.Close();
  }
  cairn::TCairnQuery& Display = FDataModule.Query("QueryAlternateAddressDisplay");
  QTabBar& Tabs = *ui->RzTabControlAlternateDirections;
  if (RecordID > 0) {
    // This query stays open after the method, because the directions box below reads from it.
    Display.Close();
    Display.ParamByName("Record_ID").SetAsInteger(RecordID);
    Display.Open();
    Tabs.setTabText(1, ToQString(AlternateDirectionsCaption(
                           Display.FieldByName("Addr_Desc")->AsString(),
                           Display.FieldByName("Route")->AsString())));
    Tabs.show();
    Tabs.setCurrentIndex(1);
    // The override's directions show here; they are edited with the override.
    ui->DBRichEditDirections->SetDataSource(&FDataModule.DataSource("DataSourceAlternateAddressDisplay"));
    ui->DBRichEditDirections->SetDataField("Directions");
    ui->DBRichEditDirections->SetReadOnly(true);
  } else {
    Tabs.setCurrentIndex(0);
    Tabs.hide();
    Display.Close();
    ui->DBRichEditDirections->SetDataSource(&FDataModule.DataSource("DataSourceClients"));
    ui->DBRichEditDirections->SetDataField("DIRECTIONS");
    // The other branch makes the box read-only, so it has to be set again here, by the user's
    // rights.
    ui->DBRichEditDirections->SetReadOnly(cUserRights == "R");
  }
  FollowAlternateAddress(RecordID > 0);
}

// Goes to the bookmark of the current record with the scroll handlers detached, so the position
// stays and no handler runs. The handlers are put back after an error too.
void TFormClients::BookmarkClients() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  Clients.SetBeforeScroll({});
  Clients.SetAfterScroll({});
  TDataModule1& Module = FDataModule;
  try {
    const cairn::TBookmark Mark = Clients.GetBookmark();
    Clients.GotoBookmark(Mark);
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
  }
  // These hold the data module and not the window, so they remain valid on the table after the
  // window is gone.
  Clients.SetBeforeScroll([&Module](cairn::TDataSet& D) { Module.TableClientsBeforeScroll(D); });
  Clients.SetAfterScroll([&Module](cairn::TDataSet& D) { Module.TableClientsAfterScroll(D); });
}

void TFormClients::ShowTransactionStatus(bool Open) {
  QPalette Palette = FRzStatusPaneTransaction->palette();
  Palette.setColor(QPalette::Window, Open ? QColor(Qt::yellow) : palette().color(QPalette::Button));
  FRzStatusPaneTransaction->setPalette(Palette);
  FRzStatusPaneTransaction->setText(Open ? "In Transaction" : "");
}

// With the hook set, the dialog is shown without blocking and the hook has to finish it; one left
// unanswered returns Rejected, the initial result.
int TFormClients::RunDialog(QDialog& Dialog) {
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

void TFormClients::BitBtnFilterClick() {
  TFilterForm Dialog(FDataModule.cConnectionMethod, this);
  setCursor(Qt::WaitCursor);
  try {
    const bool OK = RunDialog(Dialog) == QDialog::Accepted;
    // Cancelling is not simply ignored: it yields a filter of its own, which goes through the same
    // steps as an accepted one.
    const TClientStatusFilter Filter = OK ? Dialog.Filter() : ClientFilterCancelled();
    ApplyClientStatusFilter(FDataModule, Filter);
    if (Filter.Action != faKeep) FRzStatusPaneFilter->setText(ToQString(Filter.PaneText));
    // An index orders the table itself, so the selector is closed while the client source shows
    // another dataset.
    ui->wwKeyCombo1->setEnabled(FDataModule.DataSource("DataSourceClients").DataSet() ==
                                &FDataModule.Table("TableClients"));
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  setCursor(DefaultCursor);
}

void TFormClients::ButtonCustomFilterClick() {
  TFormCustomFilter Dialog(FDataModule, this);
  try {
    if (RunDialog(Dialog) == QDialog::Accepted) Dialog.Apply();
    FRzStatusPaneFilter->setText(Dialog.HasConditions() && Dialog.result() == QDialog::Accepted
                                     ? "Filter: Custom"
                                     : "Filter: Off");
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  setCursor(DefaultCursor);
}

void TFormClients::BitBtnAddClientClick() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  const bool WasFiltered = Clients.Filtered();
  // The client table is unfiltered while the new client is entered; the filter is switched on
  // again on both ways out, and an exception then goes on to the caller.
  Clients.SetFiltered(false);
  BookmarkClients();
  try {
    if (OnShowAddNew) OnShowAddNew();
  } catch (...) {
    if (WasFiltered) Clients.SetFiltered(true);
    throw;
  }
  if (WasFiltered) Clients.SetFiltered(true);
}

void TFormClients::ButtonMapClick() {
  cairn::TCairnTable& Config = *FDataModule.TableConfig;
  const bool USA = Config.FieldByName("POSTAL_FORMAT")->AsString() == "USA";
  // The address comes from the editors and not from the table, so typing that is not yet saved is
  // on the map too.
  const std::string Url = MapAddress(
      Config.FieldByName("MAPPING_URL")->AsString(), FromQString(ui->DBEditAddress1->text()),
      FromQString(ui->DBEditCity->text()), FromQString(ui->DBEditState->text()),
      FromQString(USA ? ui->wwDBLookupComboDlgZIPs->text() : ui->wwDBEditPostal->text()));
  WebView().Navigate(Url);
}

TWebView& TFormClients::WebView() {
  // The browser engine starts only when a map is first asked for.
  if (!FWebView) {
    FWebView = NewWebView(ui->PanelBrowser);
    ui->PanelBrowser->layout()->addWidget(FWebView->Widget());
  }
  return *FWebView;
}

void TFormClients::ButtonBrowseClick() {
  if (FFormClientBrowse == nullptr) {
    FFormClientBrowse = new TFormClientBrowse(FDataModule, this);
    // The browse window deletes itself when closed. Clearing the pointer lets the next click make
    // a new one and keeps SetControlsState from using the old one.
    connect(FFormClientBrowse, &QObject::destroyed, this, [this] { FFormClientBrowse = nullptr; });
  }
  FFormClientBrowse->show();
  // An existing window may lie behind others, so it is also brought to the front.
  FFormClientBrowse->raise();
}

void TFormClients::About1Click() {
  TAboutForm About(this);
  RunDialog(About);
}

void TFormClients::UserRights1Click() {
  TFormUserRights Dialog(FDataModule, this);
  RunDialog(Dialog);
}

void TFormClients::closeEvent(QCloseEvent* Event) {
  // The closing work is done once, and only after a complete start; a failed start has no layout
  // or session to save.
  if (!FClosing && FShowDone && !FEndedProgram) FormClose();
  QMainWindow::closeEvent(Event);
}

// The order matters: the layout is read while the controls still hold it, and the record, the
// closing query and the logout history all need the database, which is closed after them. The
// window closes even if a step fails.
void TFormClients::FormClose() {
  FClosing = true;
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  try {
    SaveFormPos(TPositionedWidget(*this), "ClientEdit", FDataModule.UserIniFileName());
    SaveAllwwDBGridINIFiles();
    FLayout = CurrentClientLayout();
    WriteClientWindowLayout(FDataModule.UserIniFileName(), FLayout);
    // The question is asked only for an existing client under edit; the record is posted on yes.
    if (Clients.Active() && Clients.State() == cairn::dsEdit &&
        FDataModule.Prompt().Ask(pkConfirmation, SaveBeforeClosingText, pbYesNo) == paYes)
      Clients.Post();
    FDataModule.Execute_OnClose_Query();
    DeleteLeftoverTemporaryTables(FDataModule);
    WriteLogoutHistory(FDataModule);
    FDataModule.CairnDatabase1.Close();
    FDataModule.CairnSession1.SetActive(false);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("FormClose", std::current_exception());
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
