#pragma once
// The main window: it signs the user in on its first showing, applies the user's rights, shows
// the current client of the client table and moves through it (navigator, index, search, status
// and custom filters, browse), and on closing saves its layout and writes the sign-out. Other
// windows reach it through the opener interface it gives the data module.

#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "app/mail_message.h"
#include "app/opener.h"
#include "app/ui/grid_layout.h"
#include "clients/client_tab_rules.h"
#include "clients/main_window_rules.h"
#include "clients/ui/sign_in_dialog.h"
#include "engine/support/date_time.h"

class QColor;
class QAction;
class QComboBox;
class QMenu;
class QPrinter;
class QFont;
class QLabel;
class QTextEdit;

namespace cairn {
class TCairnTable;
class TDataLink;
class TDataSource;
}  // namespace cairn

namespace Ui {
class TFormClients;
}

namespace bv {

class TClipboardPort;
class TCommandActions;
class TDBPipeline;
class TReportPipeline;
class TDataModule1;
class TDataSetGridModel;
class TFileDialogPort;
class TFormBrowseAlerts;
class TFormClientPopUp;
class TFormClientBrowse;
class TFrameDeliveryRequests;
class TFrameFunding;
class GeocodingService;
class TFrameHealth;
class TReportPort;
class TWebView;
struct TReportSender;

class TFormClients : public QMainWindow, public TOpener {
  Q_OBJECT
 public:
  explicit TFormClients(TDataModule1& DataModule, QWidget* Parent = nullptr);
  ~TFormClients() override;

  // ---- The signed-in user (copies of the data module's after the sign-in).
  std::string cUserName;
  std::string cUserFullName;
  std::string cUserRights;
  int32_t iStaffID = 0;
  bool lAlertsDue = false;
  bool lExecutedOnOpenQuery = false;
  bool lLoadedStyle = false;
  std::string fdefaultStyleName;
  bool lDataConnectionGood = true;
  Qt::CursorShape DefaultCursor = Qt::ArrowCursor;

  // Who signs in; the sign-in dialog unless a test answers.
  void SetSignInPort(TSignInPort Port) { FSignInPort = std::move(Port); }

  // The first showing: connection, sign-in, the sign-in row, configuration, tables and rights.
  // Runs once.
  void FormShow();
  // The first activation: the start-up statement, the alerts due and the user's style. Runs
  // once (again after a failed start-up statement, which then does not run again).
  void FormActivate();
  // The shutdown steps in order; a failing step is shown and the later ones are skipped.
  void FormClose();
  void RefreshListsAndScreen();
  // The start-up failed and the window ended the program.
  bool EndedProgram() const { return FEndedProgram; }

  // ---- TOpener
  void SetControlsState(cairn::TCairnComponent* Sender, bool ForceUpdate) override;
  void BookmarkClients() override;
  void ShowTransactionStatus(bool Open) override;
  void RestoreDefaultCursor() override { setCursor(DefaultCursor); }
  void BoldScheduledDeliveriesButton(int32_t PersonID) override;
  void BoldAddressOverridesButton(int32_t PersonID) override;
  void BoldMealsButton(int32_t PersonID) override;

  // ---- Navigation and filters
  void wwKeyCombo1Change();
  void BitBtnFilterClick();
  void ButtonCustomFilterClick();
  void BitBtnAddClientClick();
  void ButtonMapClick();
  void ButtonBrowseClick();
  void About1Click();
  void UserRights1Click();
  // The item commands (form_clients_schedule_commands.cpp).
  void ModifyItemsClick();
  void ItemsWizardClick();
  void SpecialMealsClick();
  // ---- The delivery tab's requests and the alternate address (form_clients_delivery_tab.cpp).
  void wwDBComboBoxDeliveryTypeChange();
  // "Permanent"/"Alternate": the address edits and the directions show the client record or
  // the alternate address in force today; a pending edit of the shown address is saved first.
  void RzTabControlAlternateAddressChange();
  void RzTabControlAlternateDirectionsChange();
  TFrameDeliveryRequests& FrameDeliveryRequests() const { return *FFrameDeliveryRequests; }

  // ---- Recorded deliveries (form_clients_delivery_commands.cpp): the recent deliveries, the
  // missed, excused and comped outcomes, crediting requests, the batch recordings and the
  // batch corrections of deliveries.
  void RecentDeliveriesClick();
  // The dialog of a missed-delivery button (0 record, 1 excuse, 2 clear); true on OK.
  bool ShowMissedMealDialog(int Command);
  void CompDeliveryClick();
  void CreditWalkInsClick();
  void BatchRecordWalkInsClick();
  void BatchRecordMissedDeliveriesClick();
  void SummarizeMissedDeliveriesClick();
  void DeleteDeliveryCreditsClick();
  void ReassignFundingClick();
  void ShiftDeliveriesClick();
  bool ReviewUncreditedRequests(int32_t PersonID, std::string_view ClientID,
                                cairn::TDateTime UpTo) override;
  bool SetSpecialMealQualifications(cairn::TDateTime Date) override;

  const TCommandTable& Commands() const { return FCommands; }
  TCommandActions& Actions() const { return *FActions; }
  // What the commands of windows not built into this one run: the alerts list, the add-client
  // dialog. Empty ones do nothing.
  std::function<void()> OnBrowseAlerts;
  std::function<void()> OnShowAddNew;
  // The map view of the Map tab, made on first use.
  TWebView& WebView();

  // ---- The configuration-driven layout (the order RefreshListsAndScreen runs them in)
  void PopulateTheExecuteOnPostQuery();
  void SetComponentVisibility();
  void SetPickListCHoicesFromConfig();
  void SetAndPopulateServiceControls();
  void SetFundingConfiguration();
  void SetHIVLabelOnRelationshipsGrid();
  // The preferred delivery window: a chosen start or end keeps the other after or before it.
  void RzComboBoxWindowStartOnClick();
  void RzComboBoxWindowEndOnClick();
  // A new value typed into a free-text combo joins its history in the shared ini file.
  void AddComboHistoryItem(QComboBox& Combo, const std::string& Value);
  void LoadComboHistories();
  // The funding tab: going to the resulting item rates settles the rate being entered and reads
  // them again; the funding uses' menu reverses their weekdays, weekends or all days.
  void RzPageControllItemRatesChange();
  void ReverseFundedDaysClick(TFundedDays Days);
  // The eleven grids' layouts: loaded from the user ini file at the first show, saved at close.
  void LoadAllwwDBGridINIFiles();
  void SaveAllwwDBGridINIFiles();
  // Reads a grid's dataset again and lays it out as loaded.
  void ReloadGrid(const std::string& Grid);
  // The notes grid's own columns and titles, or the user's kept layout of it.
  void ShowNotesColumns();
  // The grid's codes shown by their names (services, staff, documents ...).
  void ShowCodeNames(const std::string& Grid, TDataSetGridModel& Model);
  // The field list of an evaluation dataset ("QueryNAPIS", "QueryAssessments"); a bad name is shown.
  void SetDatasetFieldVisibilityAndLabelsFromStoredSettings(std::string_view DataSetName) override;
  void RecreateNAPISForm() override;
  bool UserDefinedClientFieldShown(int Number) const override;
  // The NAPIS grid's two columns; the assessment grid shows its visible fields.
  void SetGridFields(const std::string& Grid);
  void ApplyIncomeCategories();
  void EnableDeliveryDays(bool HasClientCode);
  void RefreshLookupTables();
  void ApplyMasksAndFormatting();
  void SetMenuLabelsForReports();
  void SetComponentXY();
  void PopulateCombos() override;
  void RefreshLists() override { RefreshListsAndScreen(); }
  void SetControlCaptions();
  // The staff member's tabs, their numbered captions and the page opened first.
  void SetTabVisibility();
  // The enabling routines by name ("EnableDisableNotesActions" ...).
  void EnableDisableActions(std::string_view Routine);
  // Leaving a tab settles the detail datasets' pending edits; entering one opens its own.
  void RzPageControlMainPageChange();
  // Pages by their index: 0 "Map" ... 11 "Client Services" (shown from 11 down).
  QWidget* Page(int Index) const { return FPages[static_cast<size_t>(Index)]; }
  int ActivePage() const;
  void SetActivePage(int Index);
  // ---- Calculators
  void ActionCalculateIdealWeightExecute();
  void LabelPovertyPercentageClick();
  // ---- Rich-text commands of the directions and preferences texts
  void Regular1Click();
  void Larager1Click();
  void Smaller1Click();
  void ActionFontExecute();
  // The font dialog; a test answers it (true: the font chosen).
  std::function<bool(QFont& Font)> FontDialog;
  // The screen width the layout is fitted to; the primary screen's unless a test answers.
  std::function<int()> ScreenWidth;
  TFormClientBrowse* FormClientBrowse() const { return FFormClientBrowse; }
  // Where the status filter and custom filter dialogs are created, so tests can answer them:
  // called with the dialog shown (not run); answering closes it.
  std::function<void(QDialog& Dialog)> OnDialogShown;
  GeocodingService& Geocoder() const { return *FGeocoder; }

  // ---- The client tabs' panels and small commands (form_clients_tabs.cpp)
  TFrameFunding& FrameFunding() const { return *FFrameFunding; }
  TFrameHealth& FrameHealth() const { return *FFrameHealth; }
  // Where the health panel's reports go.
  TReportPort& ReportPort() const { return *FReportPort; }
  // A click on the masked identity number: the client goes into edit, which shows its editor.
  void LabelSSNClick();
  // Ctrl+E: the client goes into edit.
  void ActionEditClientsExecute();
  // A click on "Schedule:": the calendar of the delivery weeks of the schedule shown.
  void LabelWeeklyScheduleClick();

  // ---- People commands: relationships and individuals, households, suspensions, status
  // changes and histories (form_clients_people_commands.cpp).
  void ConnectPeopleCommands();
  void EditHolds(bool Adding);
  void DeleteSuspension1Click();
  void AddRelationshipClick();
  void EditRelationshipClick();
  void DeleteRelationshipClick();
  void AddIndividualClick();
  void EditIndividualClick();
  void DeleteIndividualClick();
  void ShowRelatedClientsClick();
  void SortIndividualsByColumn(int Column);
  void ActionEditHouseholdMembersExecute();
  void ActionEditHouseholdsExecute();
  void ActionHouseholdWizardExecute();
  void ActionJumpToHeadofHouseholdExecute();
  void StopActiveClientsClick();
  void InactivateStoppedClientsClick();
  void ResetFirstServiceDateClick();
  void RecentStopsClick();
  void SystemHistoryClick();
  void ViewStatusHistoryClick();
  void ActionEditStatusExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool event(QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void EndProgram(std::string_view Title, std::string_view Text);
  void ApplyRights();
  void BuildCommands();
  void ConnectScheduleCommands();
  void ConnectDeliveryCommands();
  // The main window's current client: its Person_ID and Client_ID; none without one.
  bool CurrentDeliveryClient(int32_t& PersonID, std::string& ClientID);
  void BuildDeliveryTab();
  // The address tabs show with the alternate address in force today, on its tab; without one
  // they hide on the client's.
  void FollowAlternateAddress(bool Shown);
  void BuildStatusBar();
  void BindClientControls();
  void FillIndexCombo();
  void SetClientIndex(const std::string& Index);
  void IncrementalSearch(const QString& Text);
  void Notice(const std::string& Text);
  void HideNotice();
  void ApplyStyle(const std::string& Name);
  // The position stored under "ClientEdit", once, when the first show is done.
  void RestorePosition();
  void ShowAlternateAddress(int32_t PersonID, bool Found);
  // Runs a modal dialog, or hands it to OnDialogShown.
  int RunDialog(QDialog& Dialog);
  TCommandFacts Facts() const;
  void UpdateStatePane();
  void BuildClientPages();
  // The directions text when it has the focus, else the preferences text.
  QTextEdit& RichTextTarget() const;

  TDataModule1& FDataModule;
  std::unique_ptr<Ui::TFormClients> ui;
  TSignInPort FSignInPort;
  TCommandTable FCommands;
  TCommandActions* FActions = nullptr;
  std::unique_ptr<TWebView> FWebView;
  // The geocoder of a saved client's changed address (the data module's after-save hook).
  std::unique_ptr<GeocodingService> FGeocoder;
  // Keeps the state pane on the client record's state as it goes into and out of editing.
  std::unique_ptr<cairn::TDataLink> FStatePaneLink;
  TFormClientBrowse* FFormClientBrowse = nullptr;
  TFrameDeliveryRequests* FFrameDeliveryRequests = nullptr;
  TClientWindowLayout FLayout;
  QLabel* FRzDBStateStatus2 = nullptr;
  QLabel* FRzStatusPaneFilter;
  QLabel* FRzStatusPaneTransaction;
  QLabel* FRzStatusPaneDataDirectory;
  QLabel* FRzStatusPaneUser;
  QLabel* FRzClockStatus1;
  bool FShown = false;
  bool FShowDone = false;
  bool FActivated = false;
  bool FResized = false;
  bool FClosing = false;
  bool FEndedProgram = false;
  bool FChangingIndex = false;
  std::array<QWidget*, 12> FPages{};
  std::map<std::string, std::vector<TGridColumn>> FGridLayouts;
  void ApplyFieldList(const std::string& DataSetName);
  // The evaluation datasets' stored field lists, and whether a bad name is still to be shown.
  std::map<std::string, std::pair<std::string, bool>> FFieldLists;
  // The evaluation datasets' field tags, by upper-case field name.
  std::map<std::string, std::map<std::string, int32_t>> FFieldTags;
  bool FPageChangeAttached = true;
  // ---- The client tabs' panels (form_clients_tabs.cpp)
  void ConnectClientTabCommands();
  // The panels of the page shown list the current client's rows again.
  void RefreshClientPanels();
  // The service page's cold bag codes and the client's cuisine by name.
  void ShowColdBagAndCuisine();
  std::unique_ptr<TReportPort> FReportPort;
  TFrameFunding* FFrameFunding = nullptr;
  TFrameHealth* FFrameHealth = nullptr;
  // The tree's level error is reported once per run.
  bool FReportedTreeError = false;

  // ---- The client tabs' buttons and field events (form_clients_tab_buttons.cpp)
 public:
  // Connects the buttons, menu items and field events to their rules; done at the first show
  // (the tabs' widgets exist by then), or earlier by a caller that needs them.
  void ConnectTabButtons();
  void ButtonAddConsultationClick();
  void ButtonEditConsultationClick();
  void ButtonDeleteConsultationClick();
  // 0 "Record", 1 "Excuse", 2 "Clear".
  void MissedMealClick(int Command);
  void RzDBButtonEditEmailButtonClick();
  void ZipLookupCloseUp();
  void ActionAddApplicationExecute();
  void ButtonDeleteApplicationClick();
  void ActionAddDocumentExecute();
  void ActionDeleteDocumentExecute();
  void ActionAddConditionExecute();
  void ActionDeleteConditionExecute();
  void ActionShowApplicationColumnHeadingsExecute(bool Show);
  void DeleteCurrentPerson1Click();
  void Screen1Click();
  void EthnicIdentitiesClick();
  void ClientEthnicitiesClick();
  // The dialogs other windows provide: the counseling event over the current event row, and the
  // three missed-meal dialogs; true when they end with OK. Empty: the command adds nothing.
  std::function<bool()> CounselingEventDialog;
  std::function<bool(int Command)> MissedMealDialog;
  // The print dialog over the printer (true: chosen); a QPrintDialog unless a test answers.
  std::function<bool(QPrinter& Printer)> ChoosePrinter;
  // Where a message for the mail program goes; the desktop's mail program unless a test answers.
  std::function<void(const TMailMessage& Message)> MailProgram;

 private:
  struct TTabButtons;
  struct TTabButtonsDeleter {
    void operator()(TTabButtons* Buttons) const;
  };
  static std::unique_ptr<TTabButtons, TTabButtonsDeleter> MakeTabButtons(TFormClients* Form);
  std::unique_ptr<TTabButtons, TTabButtonsDeleter> FTabButtons = MakeTabButtons(this);

  // ---- Notes, alerts, pop-ups, assessments, contact events and evaluations
  // (form_clients_notes_commands.cpp). They connect to the window's buttons on its first show.
 public:
  // A follow-up alert of the current client due then, completed in the alert editor; its
  // number, or -1 when it was not created or the editor was cancelled.
  int32_t CreateAlert(cairn::TDateTime AlertDateTime);
  int32_t CreateAlertNoInteraction(cairn::TDateTime AlertDateTime);
  void ActionAddNoteExecute();
  void ActionEditNoteExecute();
  void ActionFilterNotesExecute();
  // Puts the notes category filter's history (kept in the data directory) before the
  // configured categories.
  void ShowCategoryFilterHistory();
  void ActionPrintNotesExecute();
  void ActionAttachFileExecute();
  void ActionViewFileExecute();
  void ActionRemoveFileExecute();
  void wwDBGridNotesRowChanged();
  void ActionBrowseAlertsExecute();
  void ActionCreateAlertExecute();
  void ActionAddEditClientPopUpExecute();
  void ActionDeleteClientPopUpExecute();
  // The pop-up window follows the current client (its part of SetControlsState).
  void ShowClientPopUp();
  void ButtonAddAssessmentClick();
  void ButtonEditAssessmentClick();
  void ButtonDeleteAssessmentClick();
  void BitBtnAddCaseManagementClick();
  void BitBtnEditCaseManagementClick();
  void BitBtnDeleteCaseManagementClick();
  // The counseling dialog over the current counseling row; true on OK.
  bool ShowCounselingEvent();
  // Add (true) or edit the current evaluation in "Manage NAPIS Entry", and delete it.
  void BitBtnAddADLClick(bool Add);
  void BitBtnDeleteADLClick();
  // The file dialogs the attachment commands use; the platform's unless a test sets its own.
  void SetFileDialogs(TFileDialogPort* Dialogs);
  TFormBrowseAlerts* FormBrowseAlerts() const;
  TFormClientPopUp* FormClientPopUp() const;

 private:
  struct TNotesCommands;
  static TNotesCommands* NewNotesCommands(TFormClients& Window);
  static void DeleteNotesCommands(TNotesCommands* Commands);
  std::unique_ptr<TNotesCommands, void (*)(TNotesCommands*)> FNotesCommands{
      NewNotesCommands(*this), &DeleteNotesCommands};

  // ---- List membership, the record commands and the clipboard
  //      (form_clients_list_commands.cpp)
 public:
  void ActionEditListMembershipExecute();
  void ActionPopulateURNExecute();
  void ActionCopyNameAndAddressToClipboardExecute();
  void ActionCopyIndividualNameAndAddressToClipboardExecute();
  void ActionEditGeoDataExecute();
  // Where the copy commands put their text: the system clipboard unless a test gives its own.
  TClipboardPort* Clipboard = nullptr;
  // The client reports, through ReportPort(): the template chosen by the sender, all on this
  // client, and the delivery directions of a date.
  // Pipelines: the data the report reads beside its own (the notes').
  void RunSelfContainedReport(const TReportSender& Sender,
                              const std::vector<TReportPipeline*>& Pipelines = {});
  void AllonthisClient1Click();
  void ActionPrintDeliveryDirectionsExecute();
  // Whether the workstation has a printer; the system's printers unless a test answers.
  std::function<bool()> PrinterInstalled;

  // ---- The pop-up menus of the window's controls, the commands only they and the buttons
  //      reach, and the application comment (form_clients_popups.cpp)
 public:
  // A pop-up menu by its name ("PopupMenuGeneral" ...); nullptr for none.
  QMenu* PopupMenu(const std::string& Name) const;
  // The comment of the current service application in its own window; typing edits the
  // application row, which the window leaves unposted.
  void ActionEditApplicationCommentExecute();
  // The reports of the notes: all of the client's, or the current note only.
  void PrintNotes(bool CurrentOnly);
  // The colour dialog of the rich-text menus; a test answers it (true: the colour chosen).
  std::function<bool(QColor& Color)> ColorDialog;

 private:
  void AddPopupCommands();
  void BuildPopupMenus();
  // The rich-text edit a pop-up item works on: the one whose menu ran it, else the focused one.
  QTextEdit& PopupTextEdit() const;
  // The control whose pop-up item is running.
  QWidget* FPopupControl = nullptr;
  // ---- The main menu bar (form_clients_menus.cpp): the menu map, the menu's commands in the
  // command table, the rights letter's own menu rules, and the windows its commands open through
  // the window catalogue (app/ui/window_catalogue.h).
 public:
  struct TMenuItemInfo {
    std::string Item;
    std::string Parent;   // "" for the menu bar
    std::string Command;  // "" for a submenu or an item that does nothing
    bool Submenu = false;
    bool Hidden = false;    // at design time
    bool Disabled = false;  // at design time
  };
  // The menu map in menu order.
  std::vector<TMenuItemInfo> MainMenuItems() const;
  // A menu item's action (a submenu's menu action) by its name, or null.
  QAction* MenuItem(std::string_view Item) const;
  // The caption an item shows from now on (the configurable report captions).
  void SetMenuItemCaption(std::string_view Item, const std::string& Caption);
  // The program's one delivery report options dialog, shown modally by "Delivery Reports &&
  // Labels"; it is neither made nor freed here.
  QDialog* DeliveryReportChoice = nullptr;
  // Opens the registered dialog of the form class modally and frees it; without one it says the
  // command is not available. True when a dialog ran.
  bool OpenCatalogueDialog(std::string_view FormClass, std::string_view Caption);
  // The single module window of the component name: found or made once, restored when
  // minimised, shown and brought forward; null (and said so) when none is registered.
  QWidget* OpenModuleWindow(std::string_view ComponentName, std::string_view Caption);
  // The configuration form (table maintenance or user preferences), then the pick lists again.
  void EditConfiguration1Click();
  // A pending client edit is saved or dropped first, then the route ordering dialog.
  void OrderStopsbyRoute1Click();
  // The maker's web address (the workstation setting "Help Web Address") to the desktop.
  void Brondevalleontheweb1Click();

 private:
  void AddMenuCommands();
  void BuildMainMenu();
  void ApplyMainMenuRights();
  void UpdateMenuItems();
  struct TMainMenu;
  std::shared_ptr<TMainMenu> FMainMenu;

  // ---- The pages' inner page controls and splitters, the editors of the rows their grids
  //      show, the commands a reader does not see, and the saved layout
  //      (form_clients_pages.cpp).
 public:
  // "Clear Routes && Stops": the client goes into edit and its fourteen weekday route and stop
  // columns are emptied.
  void ButtonClearAltRoutesClick();
  // The splitters, the other-information panel and the inner pages as the user left them (the
  // values read at the first show for a splitter not laid out yet).
  TClientWindowLayout CurrentClientLayout() const;
  // Held through the window's resizes until the user moves a splitter (a page not shown yet gets
  // its position once it has its size).
  void ApplyClientLayout(const TClientWindowLayout& Layout);

 private:
  void BuildInnerPages();
  void BuildApplicationEditor();
  void FillApplicationLookups();
  // The selected application was posted or cancelled: its lists are read again.
  void ApplicationChanged();
  // The "R" letter: the write commands hidden, the row editors and double-clicks taken away.
  void ApplyReadOnlyPages();
  struct TPageLayout;
  std::shared_ptr<TPageLayout> FPageLayout;
};

inline constexpr std::string_view SaveBeforeRoutesText =
    "Save your changes to the Client before working on Routes?";
inline constexpr std::string_view HelpWebAddressSetting = "Help Web Address";
inline constexpr std::string_view DefaultHelpWebAddress = "https://www.brondevalle.com/";

}  // namespace bv
