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

#include "app/command_table.h"
#include "app/opener.h"
#include "app/report_port.h"
#include "app/ui/grid_layout.h"
#include "clients/client_tab_rules.h"
#include "clients/main_window_rules.h"
#include "clients/ui/sign_in_dialog.h"

class QComboBox;
class QFont;
class QLabel;
class QTextEdit;

namespace cairn {
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace Ui {
class TFormClients;
}

namespace bv {

class TClipboardPort;
class TCommandActions;
class TDataModule1;
class TFormClientBrowse;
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
  // The field list of an evaluation dataset ("QueryNAPIS", "QueryAssessments"); a bad name is shown.
  void SetDatasetFieldVisibilityAndLabelsFromStoredSettings(const std::string& DataSetName);
  // The NAPIS grid's two columns; the assessment grid shows its visible fields.
  void SetGridFields(const std::string& Grid);
  void ApplyIncomeCategories();
  void EnableDeliveryDays(bool HasClientCode);
  void RefreshLookupTables();
  void ApplyMasksAndFormatting();
  void SetMenuLabelsForReports();
  void SetComponentXY();
  void PopulateCombos();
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
  TFormClientBrowse* FFormClientBrowse = nullptr;
  TClientWindowLayout FLayout;
  QLabel* FRzDBStateStatus2;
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
  // The tree's level error is reported once per run.
  bool FReportedTreeError = false;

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
  // The client reports: the template chosen by the sender, all on this client, and the
  // delivery directions of a date.
  void RunSelfContainedReport(const TReportSender& Sender);
  void AllonthisClient1Click();
  void ActionPrintDeliveryDirectionsExecute();
  TReportPort ppGenericReport;
  // Whether the workstation has a printer; the system's printers unless a test answers.
  std::function<bool()> PrinterInstalled;
};

}  // namespace bv
