#pragma once
// Follow-up alerts (rows of Notes with an alert date and their staff recipients), the client's
// pop-up alert, and the alerts browser's list: who may change what, the date rule of the
// editors, creating and deleting alerts, the recipients' checks, and the browser's rows, filter,
// colours, sort orders and command states.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view RecipientRequiredText = "A Recipient must be specified!";
inline constexpr std::string_view ResponsibilityRequiredText =
    "A Responsibility Level must be specified!";
inline constexpr std::string_view NotAlertCreatorText =
    "You did not create this Alert, so you do not have permission to \r\nmodify the Recipients!";
inline constexpr std::string_view DeleteRecipientText = "Delete the selected Alert Recipient?";
inline constexpr std::string_view SaveRecipientsFirstText =
    "Please save your changes to the Alert Recipients before closing \r\nthis window!";
inline constexpr std::string_view PermissionsErrorText =
    "An unanticipated User Permissions error has occurred... Brondevalle will now terminate.";
inline constexpr std::string_view DeletePopUpText = "Delete this Client's pop-up alert?";
inline constexpr std::string_view FollowUpOfNoteText =
    "This Follow-Up is attached to a Note, therefore it can't be \r\ndeleted. You can remove the "
    "Follow-Up status from the Note, \r\nhowever. Remove the Follow-Up status?";
inline constexpr std::string_view DeleteFollowUpText =
    "Delete the currently selected Alert/Follow-Up?";
inline constexpr std::string_view NotSortableText = "That column is not sortable!";
inline constexpr std::string_view ClientNotFoundText =
    "The Client could not be located by the Person ID.";
inline constexpr std::string_view EditAlertCaption = "Edit Follow-Up Alert/Reminder";
inline constexpr std::string_view BrowseAlertsCaption = "Browse Alerts/Reminders";
inline constexpr std::string_view PopUpCaption = "Client Pop-Up Alert";
// How far back an alert date may lie for its editor to accept it, and how far back the browser
// lists alerts.
inline constexpr int32_t AlertDateDaysBack = 3650;
inline constexpr int32_t BrowseDaysBack = 730;

// The signed-in user holds the administrator's extra rights over alerts: users with rights "A".
bool AlertsAdministrator(const TDataModule1& Module);

// The editors' OK: the alert date is later than today minus 3650 days (none keeps OK off).
bool AlertDateAllowsOK(std::optional<cairn::TDateTime> AlertDate, cairn::TDateTime Today);

// Who may change an alert: its recipients (add, delete, edit them) and its status and date.
struct TAlertRights {
  bool EditRecipients = false;
  bool ChangeStatus = false;
};
// CreatorID: the alert's Creator_ID; NoteUser: the note's User in the note dialog (else empty);
// Recipient: I am one of its recipients; NoteDialog: the note dialog opening its alert part,
// where the creator may also change status and date.
TAlertRights AlertRightsFor(const TDataModule1& Module, int32_t CreatorID,
                            std::string_view NoteUser, bool Recipient, bool NoteDialog);

// What a rights letter leaves of a window over alerts. Terminate: no known letter, so the
// program ends after PermissionsErrorText.
struct TAlertWindowRights {
  bool Terminate = false;
  bool ReadOnly = false;
  bool Add = true, Edit = true, Delete = true, MarkComplete = true, Grid = true;
};
TAlertWindowRights AlertWindowRights(std::string_view RightsLetter);

// Alert rows, their recipients and the client's pop-up.
class TAlertsRules {
 public:
  explicit TAlertsRules(TDataModule1& Module) : FModule(Module) {}

  // A stand-alone alert of the current client due then; its Record_ID, -1 (error shown) when
  // the row could not be written.
  int32_t AddAlert(cairn::TDateTime AlertDateTime);
  void AddRecipient(int32_t RecipientID, int32_t AlertID, std::string_view Responsibility);
  // The alert row and its recipients.
  void DeleteAlert(int32_t AlertID);
  // The row and its owner (the signed-in staff member, when there is one), then the editor
  // (ShowEditor: the alert's number, true for the append mode; true on OK). A cancel removes
  // both and answers -1, so that no caller keeps the number of a deleted alert.
  int32_t CreateAlert(cairn::TDateTime AlertDateTime,
                      const std::function<bool(int32_t AlertID)>& ShowEditor);
  // The same without an editor.
  int32_t CreateAlertNoInteraction(cairn::TDateTime AlertDateTime);
  // Sets the status "C".
  void MarkComplete(int32_t AlertID);
  // Returns a note's follow-up to a plain note: no recipients, no alert date, priority or status.
  void RemoveFollowUp(int32_t AlertID);
  // The browser's delete: a note's follow-up is removed from the note, a stand-alone alert
  // deleted, each after its question. True when something changed.
  bool DeleteFollowUp(int32_t AlertID, bool BelongsToNote);

  // The pop-up's History event: its first 15 characters without trailing blanks.
  static std::string PopUpDeletedEvent(std::string_view Text);
  // After DeletePopUpText: History, then the current client's pop-up rows. False when declined.
  bool DeletePopUp();

 private:
  TDataModule1& FModule;
};

// The recipients of one alert as an editor edits them, with the staff that may still be added.
// The alert part of the note dialog uses it with the note's row; the alert editor with its own.
class TAlertRecipients {
 public:
  explicit TAlertRecipients(TDataModule1& Module);
  ~TAlertRecipients();

  cairn::TCairnQuery& Recipients() const { return *FRecipients; }
  cairn::TCairnQuery& Staff() const { return *FStaff; }
  cairn::TDataSource& RecipientsSource() const { return *FRecipientsSource; }
  cairn::TDataSource& StaffSource() const { return *FStaffSource; }

  // Opens both for the alert; CreatorID and NoteUser set the rights.
  void Open(int32_t AlertID, int32_t CreatorID, std::string_view NoteUser, bool NoteDialog);
  void Close();
  int32_t AlertID() const { return FAlertID; }
  const TAlertRights& Rights() const { return FRights; }
  bool HasRecipients() const;
  bool Editing() const;
  // A new row; the first recipient of an alert is its owner ("O"; in the note dialog also the
  // signed-in staff member when FirstIsMe).
  void AddRecipient(bool FirstIsMe);
  // The rights check, the question, then the delete. False when refused or declined.
  bool DeleteRecipient();
  // Before a recipient row is posted: both columns are required (warning, then EAbort).
  void BeforePost(cairn::TDataSet& Row);
  // Posts (OK) or cancels a pending recipient edit.
  void Settle(bool OK);
  // OK is refused while a recipient row is being edited.
  bool CanClose(bool OKPressed);

 private:
  void RefreshRights();
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FRecipients;
  std::unique_ptr<cairn::TCairnQuery> FStaff;
  std::unique_ptr<cairn::TDataSource> FRecipientsSource;
  std::unique_ptr<cairn::TDataSource> FStaffSource;
  int32_t FAlertID = 0;
  int32_t FCreatorID = 0;
  std::string FNoteUser;
  bool FNoteDialog = false;
  TAlertRights FRights;
  bool FChecking = true;
};

// ---- The alerts browser

struct TAlertRow {
  int32_t Record_ID = 0;
  int32_t Person_ID = 0;
  std::string First_Name, Last_Name, ClientStatus, Subject, Category, Department;
  std::optional<cairn::TDateTime> Alert_DateTime, Note_Date;
  std::string Priority;  // decoded: "High", "Normal", "Low" or ""
  std::string Status;    // decoded: "Not Started", "In Progress", "Deferred", "Completed" or ""
  int32_t Recipient_ID = 0;
  std::string Staff_Name;
  std::string Responsibility_Code;  // decoded: "Owner", "Delegated To", "Carbon Copy" or ""
  std::optional<cairn::TDateTime> Create_Date, Last_Updated;
  std::string User;
  int32_t Creator_ID = 0;
};

std::string DecodePriority(std::string_view Code);
std::string DecodeStatus(std::string_view Code);
std::string DecodeResponsibility(std::string_view Code);

// One row per alert and recipient of the alerts due since Since (alerts without recipients are
// not listed).
std::vector<TAlertRow> LoadAlertRows(TDataModule1& Module, cairn::TDateTime Since);
// The filter: mine (created or received) or any for the administrator, and not completed.
bool AlertRowShown(const TAlertRow& Row, int32_t StaffID, bool Administrator);

enum TAlertColour : uint8_t { acDefault, acDueSoon, acOverdue };
// 0 to 7 days past: due soon (black on yellow); 8 to 365 days past and not completed: overdue
// (red); anything else the default colours.
TAlertColour AlertRowColour(const TAlertRow& Row, cairn::TDateTime Today);

// The sort orders of the browser's columns.
enum TAlertSort : uint8_t {
  asFirstLast,
  asLastFirst,
  asClientStatus,
  asSubject,
  asCategory,
  asDepartment,
  asStaffName,
  asResponsibility,
  asAlertDateTime,
  asPriority,
  asStatus,
  asAlertID,
};
// The grid's columns, left to right.
struct TAlertColumn {
  const char* Title;               // with "~" where the title breaks
  std::optional<TAlertSort> Sort;  // none: not sortable
};
const std::vector<TAlertColumn>& AlertColumns();
// Whether A comes before B in that order (texts ignore case; the date order is descending).
bool AlertRowLess(const TAlertRow& A, const TAlertRow& B, TAlertSort Sort);
// A column's text in the grid.
std::string AlertCellText(const TAlertRow& Row, size_t Column);

struct TAlertRowCommands {
  bool Delete = false, MarkComplete = false, GoToClient = false;
};
TAlertRowCommands AlertRowCommands(const TAlertRow* Row, int32_t StaffID, bool Administrator);

}  // namespace bv
