#pragma once
// The main data module: the engine, the main session and database (local on a data directory
// or remote on the database server), the temporary session and database for scratch tables, and
// the core tables the whole program shares. Its start-up reads the workstation settings, makes
// the session local or remote, binds the database and seeds the two one-row tables.
//
// It is GUI-free: it talks to the user through the prompt service and reaches the windows only
// through the hooks the program gives it (closing the splash, ending the program, the main
// window's connection flag).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_module1_datasets.h"
#include "app/delivery_request_rules.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/user_rights.h"
#include "app/workstation_settings.h"
#include "engine/access/component.h"
#include "engine/access/database.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/engine.h"
#include "engine/access/session.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

class TCodeTableRules;
class TServiceRules;
class TClientDetailRules;
class TDeliveryRequestRules;
class TDBPipeline;
class TPipelineRegistry;
class TSensitiveFields;
class TGeocoder;

// What the module needs of the program around it; empty hooks do nothing.
struct TDataModuleHooks {
  std::function<void()> CloseSplash;
  // Asks the application to end (its message loop ends as soon as it runs).
  std::function<void()> Terminate;
  // Clears the main window's lDataConnectionGood when the main window exists.
  std::function<void()> ClearDataConnectionGood;
  // Opens the error report for an error no handler can name (the application's handler).
  std::function<void(const std::exception_ptr&)> ShowErrorReport;
  // Lets the windows repaint between tries of a long wait.
  std::function<void()> ProcessMessages;
  // Shows the notice window with this title line (the other lines hidden) and the hourglass;
  // HideNotice hides it and restores the cursor.
  std::function<void(const std::string& Title)> ShowNotice;
  std::function<void()> HideNotice;
  // The notice window as the modal progress of a long loop (TNoticeProgress, notice_progress.h):
  // no other window takes input meanwhile, so no handler runs again inside the loop.
  // BeginProgress shows the title line, a count of Total steps (0: not known) and, when
  // CanCancel, a Cancel button; StepProgress shows the count done of the total (which may have
  // grown), its percent and the step's text, lets the windows repaint and answers false once
  // Cancel was pressed; EndProgress hides it.
  std::function<void(const std::string& Title, int64_t Total, bool CanCancel)> BeginProgress;
  std::function<bool(int64_t Done, int64_t Total, const std::string& Step)> StepProgress;
  std::function<void()> EndProgress;
  // The hourglass while a stored statement runs, then the main window's own cursor.
  std::function<void(bool Busy)> SetBusyCursor;
  // The main window's transaction indicator ("In Transaction" while Open).
  std::function<void(bool Open)> ShowTransactionStatus;
  // Once connected, before the one-row tables open: brings the database's tables up to the
  // schema (the program's start; tests leave it empty).
  std::function<void(cairn::TCairnDatabase& Database)> UpdateSchema;
};

// A number outside the range a setting allows.
class ERangeError : public cairn::Exception {
 public:
  using Exception::Exception;
};

// Where the module finds the per-user folder and the temporary folder.
struct TDataModuleEnvironment {
  std::string AppData;        // the user's data folder ("" when there is none)
  std::string TempDirectory;  // the system's temporary folder
};

class TDataModule1 : public cairn::TCairnComponent {
 public:
  TDataModule1(TPromptService& Prompt, TWorkstationSettings& Settings, TDataModuleHooks Hooks = {});
  // DataModuleDestroy, then the components in reverse order.
  ~TDataModule1() override;

  // The start-up: the per-user folder, then the session and the database. Errors are logged and
  // passed on as the start-up's rules say; lGoOn tells whether the program may go on.
  void DataModuleCreate(const TDataModuleEnvironment& Environment);
  void DataModuleDestroy();

  // ---- Shared state
  std::string cMode;
  std::string cConnectionMethod;
  std::string cAppDataFolder;
  bool lGoOn = true;
  // Set by the sign-in of the main window.
  std::string cUserName;
  std::string cUserFullName;
  int32_t iStaffID = 0;
  // The signed-in user's rights letter ("A", "W", "R" or "O"); "" allows nothing.
  std::string cUserRights;
  // The rights gate: whether the signed-in user may do this, and the same as a refusal
  // (ERightsRefused, logged) for every command and change that needs it.
  bool Allows(TRightKind Kind) const { return RightsAllow(cUserRights, Kind); }
  void RequireRight(TRightKind Kind) const;
  // The main window, through which windows of every folder reach it; a do-nothing opener until
  // the main window gives itself (and after it is gone).
  TOpener& Opener() const { return FOpener ? *FOpener : FNoOpener; }
  void SetOpener(TOpener* Opener) { FOpener = Opener; }
  // The transaction scopes under way on the main database (transaction_scope.h).
  int TransactionScopeDepth = 0;
  bool TransactionFailedInside = false;
  // The status of the application whose editing began last ("" for a new one), and the flag the
  // main window sets before it appends an application.
  std::string cOldAppStatus;
  bool lNewApp = false;

  TPromptService& Prompt() const { return FPrompt; }
  TWorkstationSettings& Settings() const { return FSettings; }
  const TDataModuleHooks& Hooks() const { return FHooks; }
  // The message of a start-up error the module has shown already, so that the program's own
  // display of the error it passes on does not show it a second time.
  const std::string& ShownStartError() const { return FShownStartError; }
  // The user ini file "Brondevalle.ini" in the per-user folder.
  std::string UserIniFileName() const { return cAppDataFolder + "Brondevalle.ini"; }

  // ---- Components
  cairn::TCairnEngine CairnEngine1;
  cairn::TCairnSession CairnSession1;
  cairn::TCairnDatabase CairnDatabase1;
  cairn::TCairnSession SessionTemp1;
  cairn::TCairnDatabase DatabaseTemp1;
  std::unique_ptr<cairn::TCairnTable> TableConfig;
  std::unique_ptr<cairn::TCairnTable> TableIDNumbers;
  std::unique_ptr<cairn::TCairnTable> TableStaff;
  // "Select Query_Lines from Queries where Query_Name = :Query_Name".
  std::unique_ptr<cairn::TCairnQuery> QueryGetSQLStatement;
  // Holds the statement run after a client is saved; the stored statements of opening and
  // closing borrow it.
  std::unique_ptr<cairn::TCairnQuery> QueryExecuteOnPost;
  std::unique_ptr<cairn::TCairnQuery> QueryGetLastID;
  // The shared components of DataModule1Tables and DataModule1Queries, by component name.
  cairn::TCairnTable& Table(std::string_view Component) const;
  cairn::TCairnQuery& Query(std::string_view Component) const;
  // What every shared query does once open: a live one the engine could answer only with a copy
  // refuses edits (a change to the copy would never reach the table), and stored fields take
  // their labels. Rules that set their own after-open handler call it first.
  static void QueryAfterOpen(cairn::TCairnQuery& Query);
  // Any of the module's datasets by component name: the tables, the queries and the one-row
  // tables.
  cairn::TDataSet& DataSet(std::string_view Component) const;
  // The data sources of DataModule1DataSources; detail queries follow their masters through them.
  cairn::TDataSource& DataSource(std::string_view Component) const;
  // The report pipelines over the notes and the current screening.
  TDBPipeline& Pipeline(std::string_view Name) const;
  // Every data module's report pipelines by name, which templates read without the caller
  // handing them over; this module's own are there from its creation.
  TPipelineRegistry& ReportPipelines() const { return *FReportPipelines; }
  TCodeTableRules& CodeTableRules() const;
  TServiceRules& ServiceRules() const;
  TClientDetailRules& ClientDetailRules() const;
  // The rules of the episodic and scheduled delivery-request queries, bound at creation.
  TDeliveryRequestRules& DeliveryRequestRules() const;
  // The workstation's reading and writing of the stored identity and card fields, made on first
  // use; a data directory without a key check value takes a new installation key then.
  TSensitiveFields& SensitiveFields();
  // The calculated fields of the current client, computed for each row read.
  void TableClientsCalcFields(cairn::TDataSet& Clients);

  // ---- The client record's edit and save checks (data_module1_client_save.cpp).
  // Text fields hold the field's display text (dates as the date field's text). They live for
  // the whole run, each overwritten only by the handler named beside it; the after-save
  // follow-ups read them.
  //
  // Before edit: whether the client table was filtered, and the record edited, to show it again
  // with the filter back on after the save or cancel.
  bool TableClientsIsFiltered = false;
  cairn::TBookmark ClientsBM;
  // Before edit, cleared before insert: the values when editing began, so that a new record
  // compares against empty values and a diet mask of 0.
  std::string cOldStatus, cStartDate, cStopDate, cReason, cOldDeliveryType;
  int32_t iOldDietRestr = 0;
  std::string cOldDeliveryDays;
  // Before save: the record being saved and its values (cNewStatus after the reactivation
  // question).
  std::string cClient_ID;
  int32_t iPerson_ID = 0;
  int32_t iHousehold_ID = 0;
  std::string cNewStatus;
  int32_t iNewDietRestr = 0;
  std::string cNewDeliveryType;
  std::string cNewStartDate, cNewStopDate, cNewFirstMealDate;
  std::string cStopCode, cStopReason;
  std::string cNewDeliveryDays;

  // The household snapshot: row CurrentData is filled from the record at a person's first edit
  // (editing the same person again leaves it); the after-save follow-ups compare it with
  // PriorData and advance it. Columns in the order given beside each array.
  enum THouseholdSnapshotRow : uint8_t { PriorData = 0, CurrentData = 1 };
  template <class T, size_t N>
  using TSnapshot = std::array<std::array<T, N>, 2>;
  // Household, person.
  TSnapshot<int32_t, 2> aIDs{};
  // Start date, stop date.
  TSnapshot<std::string, 2> aServiceDates{};
  // Status, delivery type, household number as text, service number as text, ongoing frequency.
  TSnapshot<std::string, 5> aStatus{};
  // Monday to Sunday.
  TSnapshot<bool, 7> aDeliveryDays{};
  // Monday to Sunday routes, then the default route.
  TSnapshot<std::string, 8> aDeliveryRoutes{};
  // Monday to Sunday stops, then the default stop.
  TSnapshot<double, 8> aDeliveryStops{};

  // What the client handlers need of the main window, set by the main window once it exists;
  // empty hooks do nothing.
  struct TClientWindowHooks {
    // Brings the window's controls in line with the current client (Sender, lForceUpdate).
    std::function<void(cairn::TCairnComponent* Sender, bool lForceUpdate)> SetControlsState;
    // Enable or disable the actions of one tab for the current client.
    std::function<void()> EnableDisableRelationshipActions;
    std::function<void()> EnableDisableSuspensionActions;
    std::function<void()> EnableDisableNotesActions;
    std::function<void()> EnableDisableCaseManagementActions;
    std::function<void()> EnableDisableNAPISActions;
    // The identity-number editor and the label with the masked number.
    std::function<void(bool Visible)> SetSSNEditorVisible;
    std::function<void(bool Visible)> SetSSNLabelVisible;
  };
  TClientWindowHooks ClientWindow;

  // The window's identity-number editor shows while the client table is in edit or insert
  // state, its masked label otherwise. Called when an edit or insert begins and when it is
  // cancelled; the after-save follow-ups call it at their end.
  void ShowIdentityEditorForState(const cairn::TDataSet& Clients);

  void TableClientsBeforeOpen(cairn::TDataSet& Clients);
  void TableClientsBeforeInsert(cairn::TDataSet& Clients);
  void TableClientsBeforeEdit(cairn::TDataSet& Clients);
  void TableClientsAfterEdit(cairn::TDataSet& Clients);
  // Cancels the alternate-address editor with the client's edit.
  void TableClientsBeforeCancel(cairn::TDataSet& Clients);
  // When the edit ending now lifted the browse filter: puts it back on and shows the client
  // edited. A client that no longer matches stays shown with the filter left off. The cancel
  // and the after-save follow-ups end with it.
  void RestoreClientsFilter(cairn::TDataSet& Clients);
  void TableClientsAfterCancel(cairn::TDataSet& Clients);
  // The window's controls and actions follow the current client.
  void TableClientsAfterScroll(cairn::TDataSet& Clients);
  // The alternate address first; a future birth date is refused (warning, then EAbort, the row
  // stays in edit); a reactivation is confirmed; the delivery type is aligned with the service;
  // the sensitive fields are left encrypted.
  void TableClientsBeforePost(cairn::TDataSet& Clients);
  // Moving to another client saves the edited one; a refused save keeps the row and its edit.
  void TableClientsBeforeScroll(cairn::TDataSet& Clients);

  // ---- Dataset helpers (dataset_helpers.cpp). They raise plain errors with fixed texts and
  // show nothing themselves (the splash is hidden first).
  bool OpenTable(cairn::TCairnTable& Table, bool Exclusive);
  // Posts a pending row first; a row that cannot be saved is reported (the error is raised and
  // the table stays open in its edit), never silently cancelled.
  void CloseTable(cairn::TCairnTable& Table);
  // "O" open, "R" refresh, "C" close, "RO" reopen read-only; another text does nothing.
  void SetOneTable(cairn::TCairnTable& Table, std::string_view Action,
                   cairn::TCairnComponent* Owner = nullptr);
  void SetAllTables(std::string_view Action, const std::vector<cairn::TCairnTable*>& Tables);
  // Closes every table and query of the module (a table's pending row saved first), adding
  // each that was open to Closed, tables before queries, so that they can be opened again also
  // when a save fails on the way.
  void CloseAllDataSets(std::vector<cairn::TDataSet*>& Closed);
  // The shared row error handlers: fixed texts and retry questions for lock failures.
  void TablePostError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                      cairn::TDataAction& Action);
  void TableEditError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                      cairn::TDataAction& Action);
  void TableDeleteError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                        cairn::TDataAction& Action);
  // The next number of a counter of the one-row counter table: puts the row into edit mode (which
  // locks it) in at most 100 tries, adds one, posts, flushes and closes the table. Raises
  // "Cannot get next unique number. (btGetUniqueNumber)" when the row stays locked.
  int32_t GetUniqueID(cairn::TCairnTable& Table, std::string_view FieldName);
  // Takes a number from a one-row counter table: puts its row in edit under the row's lock (up to
  // 100 tries), lets Take read and set the counter, posts and flushes; LockedText when the row
  // stays locked. Take's answer is returned; any failure cancels the edit.
  int32_t WithCounterRow(cairn::TCairnTable& Table, std::string_view LockedText,
                         const std::function<int32_t()>& Take);
  // Opens a table, upgrading an old format or repairing damaged data first. Before either, the
  // table's files are copied to "Backups/<time>/" of the data directory, since both rewrite them
  // in place; without a reachable data directory (a remote one) nothing is changed and the
  // damage is reported.
  void OpenTableWithUpgrade(cairn::TCairnTable& Table);

  // Prepares (unless prepared) and opens; raises the fixed texts of the engine's failures.
  bool OpenQuery(cairn::TCairnQuery& Query);
  bool PrepareQuery(cairn::TCairnQuery& Query);
  // As SetOneTable; "RO" reopens the query's result read-only.
  void SetOneQuery(cairn::TCairnQuery& Query, std::string_view Action,
                   cairn::TCairnComponent* Owner = nullptr);

  // ---- Stored statements (table Queries)
  // The text of the stored statement, or "" when there is none or no table Queries.
  std::string GetSQLStatement(cairn::TCairnQuery& Query, std::string_view StatementName);
  // Runs "EXECUTE_ON_OPEN" for the signed-in user when the staff row asks for it, keeping the
  // statement QueryExecuteOnPost holds. Errors are shown, logged and passed on.
  void Execute_OnOpen_Query();
  // Runs "EXECUTE_ON_CLOSE" the same way; errors are shown and logged, and closing goes on.
  void Execute_OnClose_Query();
  // One more than the highest identifier of a code table ("Race", "Staff" or "EventCds"), 1
  // for an empty table.
  int32_t NextCodeTableID(std::string_view TableName);
  // The number of a new code: Query runs SQL (the maximum of the code field) and reads Column
  // ("Max Of " and the argument as written); one above it, or 1 when it is not positive.
  static int32_t NextCodeID(cairn::TCairnQuery& Query, std::string_view SQL,
                            std::string_view Column);
  void TableStaffAfterInsert(cairn::TDataSet& DataSet);

  // Binds the three handlers to a table or live query.
  void BindErrorHandlers(cairn::TDataSet& DataSet, bool Delete = true);

  // ---- The follow-ups after a client record is saved (data_module1_client_after_save.cpp).
  // The mapping service key, read by the main window from the data directory ("": no geocoding).
  std::string GoogleAPIKey;
  // What the follow-ups reach of the program around them. Each may stay empty: no geocoding,
  // no start-date dialog, no household list.
  struct TClientAfterSaveHooks {
    TGeocoder* Geocoder = nullptr;
    // The start-date dialog, shown modally with the dates given; RecertDate is null when the
    // agency does not recertify (its row is hidden). True on OK, with the dates as entered.
    std::function<bool(cairn::TDateTime& StartDate, cairn::TDateTime* RecertDate)> ResetStartDate;
    // The list of the household's other members, shown modally; Saved holds the delivery
    // settings of the client just saved, for copying onto a member.
    std::function<void(int32_t HouseholdID, int32_t PersonID, const TDeliverySnapshot& Saved)>
        ShowHouseholdMembers;
  };
  TClientAfterSaveHooks AfterSaveHooks;
  // Runs after every successful save of a client record: the stored statement, the History
  // rows, the deletions and questions a status change calls for, the dates that follow from
  // others, the geocoding of a changed address, the household review and the browse filter.
  // The table's before-edit, before-save and after-save handlers are detached while it runs
  // and attached again afterwards, also when a step fails.
  void TableClientsAfterPost(cairn::TDataSet& Clients);
  // Geocoding requests still waiting for their reply.
  size_t PendingGeocodeRequests() const { return FGeocodeRequests.size(); }

 private:
  struct TGeocodeRequest;
  void AttachClientHandlers(bool BeforeEdit, bool BeforePost, bool AfterPost);
  void RequestGeocoding(int32_t PersonID, const std::string& Address);
  void ReviewHousehold(cairn::TCairnTable& Clients, int32_t PersonID);
  std::vector<std::shared_ptr<TGeocodeRequest>> FGeocodeRequests;
  // Runs of TableClientsAfterPost under way: a member saved from the household list runs one
  // inside the run that shows the list.
  int FAfterPostDepth = 0;

 public:

  // ---- Event handlers (bound to the components by the constructor)
  void CairnSession1Startup(cairn::TCairnSession& Sender);
  void CairnDatabase1BeforeConnect(cairn::TCairnDatabase& Sender);
  void CairnDatabase1AfterConnect(cairn::TCairnDatabase& Sender);
  void SessionTemp1Startup(cairn::TCairnSession& Sender);
  void DatabaseTemp1BeforeConnect(cairn::TCairnDatabase& Sender);

 private:
  void RowError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E, cairn::TDataAction& Action,
                bool Posting);
  void CloseSplash() const;
  void Terminate() const;
  // The warning when the temporary folder is missing.
  void CheckTempDirectory(const std::string& Folder) const;
  // The "Server Port" setting as a port; anything else is reported by name and raised.
  int32_t ServerPort(std::string_view Setting) const;
  // The data directory (or the server's database) the start-up's messages name.
  std::string StartDirectoryText(cairn::TCairnDatabase& Database) const;
  // Runs a stored statement for the signed-in user when FlagField of the user's staff row is set.
  void RunStoredStatementForUser(std::string_view StatementName, std::string_view FlagField);

  TPromptService& FPrompt;
  TWorkstationSettings& FSettings;
  TDataModuleHooks FHooks;
  TOpener* FOpener = nullptr;
  mutable TNoOpener FNoOpener;
  std::string FTempDirectory;
  std::string FShownStartError;
  std::string FLoginRefusal;  // why the server's login was not made, once it was refused
  void CreateDatasets();
  void CreateClientFields();
  void CreatePipelines();
  std::map<std::string, std::unique_ptr<cairn::TCairnTable>> FTables;
  std::map<std::string, std::unique_ptr<cairn::TCairnQuery>> FQueries;
  // After the datasets, so that the sources and pipelines go before what they stand over.
  std::map<std::string, std::unique_ptr<cairn::TDataSource>> FDataSources;
  std::map<std::string, std::unique_ptr<TDBPipeline>> FPipelines;
  std::unique_ptr<TPipelineRegistry> FReportPipelines;
  std::unique_ptr<TCodeTableRules> FCodeTableRules;
  std::unique_ptr<TServiceRules> FServiceRules;
  std::unique_ptr<TClientDetailRules> FClientDetailRules;
  std::unique_ptr<TDeliveryRequestRules> FDeliveryRequestRules;
  std::unique_ptr<TSensitiveFields> FSensitiveFields;
};

inline constexpr std::string_view FutureBirthDateText =
    "You have entered a birth date that is in the future!";
inline constexpr std::string_view ReactivateClientText =
    "You are activating a Client who had previously been inactive. \r\nAre you sure you want to "
    "do this?";
inline constexpr std::string_view DeliveryTypeOfServiceText =
    "This client's delivery frequency is different than that for \r\ntheir service. Should their "
    "frequency be set to that of their \r\nservice?";
inline constexpr std::string_view SaveAlternateAddressText =
    "Save your changes to the Alternate Address?";

// The wording of a client's ongoing frequency: "Every Wk", "Odd Wks", "Even Wks", else "Other".
std::string OngoingFrequencyDesc(std::string_view Frequency);

// The remote compression level of a setting: 6 when empty or not a number; a number outside
// 0 to 255 raises.
uint8_t CompressionLevel(std::string_view Setting);

// Whether the dataset has a record being edited or inserted.
inline bool Editing(const cairn::TDataSet& DataSet) {
  return DataSet.State() == cairn::dsEdit || DataSet.State() == cairn::dsInsert;
}

}  // namespace bv
