/*
 * Creates, completes and deletes follow-up alerts, edits their recipients and supplies the rows of
 * the alert browser. An alert is a Notes row with an Alert_DateTime, and Alert_Recipients rows
 * link it to staff through Alert_ID. TAlertsRules runs its short statements on the module's shared
 * QueryGeneric, while TAlertRecipients owns two queries and recomputes the user's rights after
 * each post or delete. The browser loads rows with codes already turned into words, and the
 * filter, colour, sort and command functions work on those words. An iStaffID of zero or less
 * counts as no staff identity throughout.
 */
#include "clients/alerts_rules.h"

#include <algorithm>
#include <cmath>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;
using cairn::TDateTime;

namespace {

// The session and database names are copied from the module, so the new query runs on the
// connection the module already uses. The caller owns the query and must still give it SQL and
// open it.
std::unique_ptr<TCairnQuery> NewNamedQuery(TDataModule1& Module, std::string_view Name) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  return Query;
}

// Runs a statement with one whole-number parameter on the module's scratch query.
void RunWithID(TDataModule1& Module, std::string_view SQL, std::string_view Param, int32_t ID) {
  // QueryGeneric is shared by many callers, so it is closed before its SQL is replaced, and
  // whatever it held before is lost. Don't keep a result open in it across a call to this
  // function.
  TCairnQuery& Statement = Module.Query("QueryGeneric");
  Statement.Close();
  Statement.SetSQLText(SQL);
  Statement.ParamByName(Param).SetAsInteger(ID);
  ExecAndClose(Statement);
}

// Accepts the null pointer that FindField gives for an absent column, so an absent column and an
// empty date both come back as no value.
std::optional<TDateTime> DateOrNone(const cairn::TField* Field) {
  if (Field == nullptr || Field->IsNull()) return std::nullopt;
  return Field->AsDateTime();
}

std::string FieldTextIfAny(TDataSet& DataSet, std::string_view Name) {
  const cairn::TField* Field = DataSet.FindField(Name);
  return Field == nullptr ? std::string() : Field->AsString();
}

}  // namespace

bool AlertsAdministrator(const TDataModule1& Module) {
  return Module.cUserRights == "A";
}

// The comparison is strict and keeps the time of day: a date exactly AlertDateDaysBack days before
// Today is refused, and one minute later is accepted. No date at all is refused too.
bool AlertDateAllowsOK(std::optional<TDateTime> AlertDate, TDateTime Today) {
  return AlertDate && *AlertDate > Today - AlertDateDaysBack;
}

// The Creator test asks for a positive iStaffID first, so a user without a staff number does not
// match alerts whose creator is 0. The note's user is compared by full name and counts only in the
// note dialog, as does the creator's right to change the status; elsewhere that takes a recipient
// or an administrator.
TAlertRights AlertRightsFor(const TDataModule1& Module, int32_t CreatorID,
                            std::string_view NoteUser, bool Recipient, bool NoteDialog) {
  const bool Admin = AlertsAdministrator(Module);
  const bool Creator = Module.iStaffID > 0 && CreatorID == Module.iStaffID;
  const bool NoteOwner = NoteDialog && !NoteUser.empty() && NoteUser == Module.cUserFullName;
  TAlertRights Rights;
  Rights.EditRecipients = Creator || Admin || NoteOwner;
  Rights.ChangeStatus = Recipient || Admin || (NoteDialog && Creator);
  return Rights;
}

// Positions 1 and 2 keep the defaults of TAlertWindowRights. Position 3 turns the window read-only
// but leaves Edit and Grid at their defaults, position 4 takes those away as well, and any other
// position also sets Terminate.
TAlertWindowRights AlertWindowRights(std::string_view RightsLetter) {
  TAlertWindowRights Rights;
  switch (RightsLetterPosition(RightsLetter)) {
    case 1:
      break;
    case 2:
      break;
    case 3:
      Rights.ReadOnly = true;
      Rights.Add = Rights.Delete = Rights.MarkComplete = false;
      break;
    case 4:
      Rights.ReadOnly = true;
      Rights.Add = Rights.Edit = Rights.Delete = Rights.MarkComplete = Rights.Grid = false;
      break;
    default:
      Rights.Terminate = true;
      Rights.ReadOnly = true;
      Rights.Add = Rights.Edit = Rights.Delete = Rights.MarkComplete = Rights.Grid = false;
  }
  return Rights;
}

// ---- Alert rows

int32_t TAlertsRules::AddAlert(TDateTime AlertDateTime) {
  // Needs TableClients to stand on the client the alert is for, because Person_ID is taken from
  // its current record. Any failure is shown to the user and becomes -1, which callers test for
  // before using the number.
  try {
    TCairnTable Notes;
    Notes.SetName("TableNotes");
    Notes.SetSessionName(FModule.CairnSession1.SessionName());
    Notes.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
    Notes.SetTableName("Notes");
    Notes.Open();
    // Set up only after Open has succeeded; it closes the table on the normal return and when a
    // field or the post throws.
    cairn::TScopeExit CloseNotes([&] { Notes.Close(); });
    const cairn::TCairnTable& Client = FModule.Table("TableClients");
    Notes.Append();
    Notes.FieldByName("Person_ID")->SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger());
    Notes.FieldByName("Alert_DateTime")->SetAsDateTime(AlertDateTime);
    Notes.FieldByName("Creator_ID")->SetAsInteger(FModule.iStaffID);
    Notes.FieldByName("User")->SetAsString(FModule.cUserFullName);
    Notes.FieldByName("Create_Date")->SetAsDateTime(cairn::Today());
    Notes.FieldByName("Last_Updated")->SetAsDateTime(cairn::Now());
    Notes.Post();
    // Record_ID is not assigned here, so it is read back from the posted row while the table is
    // still open.
    return Notes.FieldByName("Record_ID")->AsInteger();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return -1;
  }
}

void TAlertsRules::AddRecipient(int32_t RecipientID, int32_t AlertID,
                                std::string_view Responsibility) {
  // A failed insert is shown here and goes no further, so in CreateAlert the editor still opens
  // after it.
  try {
    TCairnQuery& Insert = FModule.Query("QueryGeneric");
    Insert.Close();
    Insert.SetSQLText(
        "Insert into Alert_Recipients (Alert_ID, Recipient_ID, Responsibility_Code) values "
        "(:Alert_ID, :Recipient_ID, :Responsibility_Code)");
    Insert.ParamByName("Alert_ID").SetAsInteger(AlertID);
    Insert.ParamByName("Recipient_ID").SetAsInteger(RecipientID);
    Insert.ParamByName("Responsibility_Code").SetAsString(Responsibility);
    ExecAndClose(Insert);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Recipients go first, so a failure between the two statements leaves an alert without recipients
// and not recipient rows pointing at a missing alert.
void TAlertsRules::DeleteAlert(int32_t AlertID) {
  RunWithID(FModule, "Delete from Alert_Recipients where Alert_ID = :Alert_ID", "Alert_ID",
            AlertID);
  RunWithID(FModule, "Delete from Notes where Record_ID = :Record_ID;", "Record_ID", AlertID);
}

// The alert is written before the editor opens, since the editor needs its number and recipients
// need an Alert_ID to refer to. ShowEditor returning false therefore means deleting what was just
// written.
int32_t TAlertsRules::CreateAlert(TDateTime AlertDateTime,
                                  const std::function<bool(int32_t AlertID)>& ShowEditor) {
  // Declared outside the try so both handlers can return it: when the editor aborts or fails after
  // the insert, the alert stays and its number is returned. An abort is silent, any other error is
  // shown.
  int32_t AlertID = -1;
  try {
    AlertID = AddAlert(AlertDateTime);
    if (AlertID < 0) return -1;
    if (FModule.iStaffID > 0) AddRecipient(FModule.iStaffID, AlertID, "O");
    if (!ShowEditor(AlertID)) {
      DeleteAlert(AlertID);
      return -1;
    }
    return AlertID;
  } catch (const cairn::EAbort&) {
    return AlertID;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return AlertID;
  }
}

int32_t TAlertsRules::CreateAlertNoInteraction(TDateTime AlertDateTime) {
  const int32_t AlertID = AddAlert(AlertDateTime);
  if (AlertID >= 0 && FModule.iStaffID > 0) AddRecipient(FModule.iStaffID, AlertID, "O");
  return AlertID;
}

// Code C is what DecodeStatus turns into "Completed", the word on which AlertRowShown drops a row
// from the browser.
void TAlertsRules::MarkComplete(int32_t AlertID) {
  RunWithID(FModule, "Update Notes set Status = 'C' where Record_ID = :Record_ID", "Record_ID",
            AlertID);
}

// Turns an alert back into a plain note: its recipients go, but the Notes row and its text stay.
// With Alert_DateTime NULL the date condition in LoadAlertRows no longer matches it.
void TAlertsRules::RemoveFollowUp(int32_t AlertID) {
  RunWithID(FModule, "Delete from Alert_Recipients where Alert_ID = :Alert_ID", "Alert_ID",
            AlertID);
  TCairnQuery& Update = FModule.Query("QueryGeneric");
  Update.Close();
  Update.SetSQLText(
      "Update Notes set Alert_DateTime = NULL, Priority = :Empty, Status = :Empty where "
      "Record_ID = :Record_ID");
  Update.ParamByName("Empty").SetAsString("");
  Update.ParamByName("Record_ID").SetAsInteger(AlertID);
  ExecAndClose(Update);
}

// BelongsToNote decides how much is lost: a note's follow-up is only stripped from the note, while
// a free-standing alert is deleted whole. False means the user declined and nothing was changed.
bool TAlertsRules::DeleteFollowUp(int32_t AlertID, bool BelongsToNote) {
  if (BelongsToNote) {
    if (FModule.Prompt().Ask(pkConfirmation, FollowUpOfNoteText, pbYesNo) != paYes) return false;
    RemoveFollowUp(AlertID);
    return true;
  }
  if (FModule.Prompt().Ask(pkConfirmation, DeleteFollowUpText, pbYesNo) != paYes) return false;
  DeleteAlert(AlertID);
  return true;
}

// Keeps at most 15 characters and trims blanks the cut leaves at the end. "Leave at front door" is
// cut to "Leave at front " and gives "Pop-Up (Leave at front) deleted". Shorter text is taken
// whole.
std::string TAlertsRules::PopUpDeletedEvent(std::string_view Text) {
  std::string Start(Text.substr(0, 15));
  while (!Start.empty() && (Start.back() == ' ' || Start.back() == '\t')) Start.pop_back();
  return "Pop-Up (" + Start + ") deleted";
}

bool TAlertsRules::DeletePopUp() {
  if (FModule.Prompt().Ask(pkConfirmation, DeletePopUpText, pbYesNo) != paYes) return false;
  TCairnTable& Client = FModule.Table("TableClients");
  const int32_t PersonID = Client.FieldByName("PERSON_ID")->AsInteger();
  TCairnQuery& PopUp = FModule.Query("QueryGetClientAlert");
  std::string Text;
  // The note text must be read before the query is closed and the row deleted, as the history
  // entry quotes it. If the query is closed or empty, the entry is written with nothing between
  // the brackets.
  if (PopUp.Active() && !PopUp.IsEmpty()) Text = PopUp.FieldByName("Note")->AsString();
  AddHistoryRow(FModule, PersonID, Client.FieldByName("CLIENT_ID")->AsString(),
                PopUpDeletedEvent(Text), std::nullopt);
  PopUp.Close();
  TCairnQuery& Delete = FModule.Query("QueryGeneric");
  Delete.Close();
  // The Client_PopUp condition spares the person's other rows in Alerts.
  Delete.SetSQLText("Delete from Alerts where Person_ID = :Person_ID and Client_PopUp = True");
  Delete.ParamByName("Person_ID").SetAsInteger(PersonID);
  ExecAndClose(Delete);
  return true;
}

// ---- Recipients

TAlertRecipients::TAlertRecipients(TDataModule1& Module)
    : FModule(Module),
      FRecipients(NewNamedQuery(Module, "QueryAlertRecipients")),
      FStaff(NewNamedQuery(Module, "QueryStaff")),
      FRecipientsSource(std::make_unique<cairn::TDataSource>()),
      FStaffSource(std::make_unique<cairn::TDataSource>()) {
  FRecipients->SetSQLText("Select * from Alert_Recipients where Alert_ID = :Alert_ID");
  FRecipients->SetRequestLive(true);
  // Lists active staff who are not yet recipients of this alert. The "is not null" condition
  // matters: a single NULL in a NOT IN list keeps the test from ever being true, which would empty
  // the staff list. Sort_Name makes the order ignore case.
  FStaff->SetSQLText(
      "Select Staff_ID, Staff_Name, Upper(Staff_Name) as Sort_Name from Staff where Active and "
      "Staff_ID not in (Select Recipient_ID from Alert_Recipients where Alert_ID = :Alert_ID and "
      "Recipient_ID is not null) order by Sort_Name");
  FRecipientsSource->SetDataSet(FRecipients.get());
  FStaffSource->SetDataSet(FStaff.get());
  // These handlers capture this object, and they run on every post, insert or delete made through
  // FRecipients, not just those made by the methods below. AfterInsert ties each new row to the
  // alert last given to Open.
  FRecipients->SetBeforePost([this](TDataSet& Row) { BeforePost(Row); });
  FRecipients->SetAfterInsert(
      [this](TDataSet& Row) { Row.FieldByName("Alert_ID")->SetAsInteger(FAlertID); });
  FRecipients->SetAfterPost([this](TDataSet&) { RefreshRights(); });
  FRecipients->SetAfterDelete([this](TDataSet&) { RefreshRights(); });
  FModule.BindErrorHandlers(*FRecipients);
}

// The data sources go first, while the datasets they point at still exist.
TAlertRecipients::~TAlertRecipients() {
  FRecipientsSource.reset();
  FStaffSource.reset();
}

void TAlertRecipients::Open(int32_t AlertID, int32_t CreatorID, std::string_view NoteUser,
                            bool NoteDialog) {
  // The four values are stored before anything opens, because RefreshRights and the AfterInsert
  // handler read them. Both queries are closed before their parameter changes, so Open can be
  // called again for another alert.
  FAlertID = AlertID;
  FCreatorID = CreatorID;
  FNoteUser.assign(NoteUser);
  FNoteDialog = NoteDialog;
  FStaff->Close();
  FStaff->ParamByName("Alert_ID").SetAsInteger(AlertID);
  FModule.OpenQuery(*FStaff);
  FRecipients->Close();
  FRecipients->ParamByName("Alert_ID").SetAsInteger(AlertID);
  FModule.OpenQuery(*FRecipients);
  RefreshRights();
}

void TAlertRecipients::Close() {
  FRecipients->Close();
  FStaff->Close();
}

bool TAlertRecipients::HasRecipients() const {
  return FRecipients->Active() && !FRecipients->IsEmpty();
}

bool TAlertRecipients::Editing() const {
  // The bv:: prefix is required: inside the class the member of the same name hides the namespace
  // function.
  return bv::Editing(*FRecipients);
}

void TAlertRecipients::RefreshRights() {
  bool Recipient = false;
  // The walk moves the cursor, so it is skipped while a row is being edited. The bookmark puts the
  // cursor back on the user's row afterwards, which DeleteRecipient also relies on between its
  // Post and its Delete.
  if (FModule.iStaffID > 0 && FRecipients->Active() && !Editing()) {
    const cairn::TBookmark Mark = FRecipients->GetBookmark();
    for (FRecipients->First(); !FRecipients->Eof(); FRecipients->Next())
      if (FRecipients->FieldByName("Recipient_ID")->AsInteger() == FModule.iStaffID)
        Recipient = true;
    FRecipients->GotoBookmark(Mark);
  }
  FRights = AlertRightsFor(FModule, FCreatorID, FNoteUser, Recipient, FNoteDialog);
  // Reopening the staff query drops a person just added from the list of candidates and brings
  // back one just removed.
  if (FStaff->Active() && !Editing()) {
    FStaff->Close();
    FModule.OpenQuery(*FStaff);
  }
}

void TAlertRecipients::AddRecipient(bool FirstIsMe) {
  // Asked before Append, so the new row cannot count as an existing recipient. The first recipient
  // is proposed as owner, code O; later ones start without a responsibility. The row is left
  // unposted for the user to complete.
  const bool First = !HasRecipients();
  FRecipients->Append();
  if (!First) return;
  if (FirstIsMe && FModule.iStaffID > 0)
    FRecipients->FieldByName("Recipient_ID")->SetAsInteger(FModule.iStaffID);
  FRecipients->FieldByName("Responsibility_Code")->SetAsString("O");
}

// Only the alert's creator or an administrator may delete, which is narrower than EditRecipients,
// as that also admits the note's user. False means refused or declined.
bool TAlertRecipients::DeleteRecipient() {
  const bool Creator = FModule.iStaffID > 0 && FCreatorID == FModule.iStaffID;
  if (!Creator && !AlertsAdministrator(FModule)) {
    FModule.Prompt().Show(pkWarning, NotAlertCreatorText);
    return false;
  }
  if (FModule.Prompt().Ask(pkConfirmation, DeleteRecipientText, pbYesNo) != paYes) return false;
  if (Editing()) {
    // A half-filled row must be posted before it can be deleted, and BeforePost would reject it,
    // so its checks are off for this one Post. The scope exit turns them on again even if Post
    // throws, and before the Delete below.
    FChecking = false;
    cairn::TScopeExit Restore([&] { FChecking = true; });
    FRecipients->Post();
  }
  if (!FRecipients->IsEmpty()) FRecipients->Delete();
  return true;
}

// Throwing from here stops the post and leaves the row in edit. EAbort carries no text because the
// warning has already been shown. A recipient number of 0 counts as missing, like NULL.
void TAlertRecipients::BeforePost(TDataSet& Row) {
  if (!FChecking) return;
  const cairn::TField& Recipient = *Row.FieldByName("Recipient_ID");
  if (Recipient.IsNull() || Recipient.AsInteger() == 0) {
    FModule.Prompt().Show(pkWarning, RecipientRequiredText);
    throw cairn::EAbort("");
  }
  if (Row.FieldByName("Responsibility_Code")->AsString().empty()) {
    FModule.Prompt().Show(pkWarning, ResponsibilityRequiredText);
    throw cairn::EAbort("");
  }
}

// With OK the Post goes through BeforePost, so an incomplete row can raise EAbort out of this
// call. Without OK the pending row is discarded.
void TAlertRecipients::Settle(bool OK) {
  if (!Editing()) return;
  if (OK)
    FRecipients->Post();
  else
    FRecipients->Cancel();
}

// Only OK is held back by an unsaved row; closing any other way is allowed.
bool TAlertRecipients::CanClose(bool OKPressed) {
  if (!OKPressed || !Editing()) return true;
  FModule.Prompt().Show(pkInformation, SaveRecipientsFirstText);
  return false;
}

// ---- The browser

std::string DecodePriority(std::string_view Code) {
  if (Code == "1") return "High";
  if (Code == "2") return "Normal";
  if (Code == "3") return "Low";
  return "";
}

// The words are data for later code: AlertRowShown, AlertRowColour and AlertRowCommands compare
// the status with "Completed". Change the wording there as well. An unknown code gives an empty
// text.
std::string DecodeStatus(std::string_view Code) {
  if (Code == "N") return "Not Started";
  if (Code == "I") return "In Progress";
  if (Code == "D") return "Deferred";
  if (Code == "C") return "Completed";
  return "";
}

// AlertRowCommands compares the result with "Owner", so the two must stay in step.
std::string DecodeResponsibility(std::string_view Code) {
  if (Code == "O") return "Owner";
  if (Code == "D") return "Delegated To";
  if (Code == "C") return "Carbon Copy";
  return "";
}

// Returns one row for each pair of alert and recipient, so an alert with three recipients appears
// three times with the same Record_ID. Alerts dated exactly Since are included, and notes without
// an alert date are not.
std::vector<TAlertRow> LoadAlertRows(TDataModule1& Module, TDateTime Since) {
  std::unique_ptr<TCairnQuery> Query = NewNamedQuery(Module, "QueryBrowseAlerts");
  Query->SetSQLText(
      "Select N.Record_ID, N.Person_ID, C.First_Name, C.Last_Name, C.Status as ClientStatus, "
      "N.Subject, N.Category, N.Department, N.Alert_DateTime, N.Note_Date, N.Priority, "
      "N.Status, R.Recipient_ID, S.Staff_Name, R.Responsibility_Code, N.Create_Date, "
      "N.Last_Updated, N.User, N.Creator_ID, S.Staff_ID from Notes N left outer join Clients C on "
      "C.Person_ID = N.Person_ID left outer join Alert_Recipients R on N.Record_ID = R.Alert_ID "
      "inner join Staff S on S.Staff_ID = R.Recipient_ID where N.Alert_DateTime >= :DateSince "
      "NOJOINOPTIMIZE");
  Query->ParamByName("DateSince").SetAsDateTime(Since);
  Query->Open();
  cairn::TScopeExit Close([&] { Query->Close(); });
  std::vector<TAlertRow> Rows;
  TCairnQuery& Q = *Query;
  for (Q.First(); !Q.Eof(); Q.Next()) {
    // The engine keeps an alert without recipients after the inner join that follows the outer
    // ones (its Staff columns empty); such an alert is not listed.
    if (Q.FieldByName("Staff_ID")->IsNull()) continue;
    TAlertRow Row;
    Row.Record_ID = Q.FieldByName("Record_ID")->AsInteger();
    Row.Person_ID = Q.FieldByName("Person_ID")->AsInteger();
    Row.First_Name = FieldTextIfAny(Q, "First_Name");
    Row.Last_Name = FieldTextIfAny(Q, "Last_Name");
    Row.ClientStatus = FieldTextIfAny(Q, "ClientStatus");
    Row.Subject = FieldTextIfAny(Q, "Subject");
    Row.Category = FieldTextIfAny(Q, "Category");
    Row.Department = FieldTextIfAny(Q, "Department");
    Row.Alert_DateTime = DateOrNone(Q.FindField("Alert_DateTime"));
    Row.Note_Date = DateOrNone(Q.FindField("Note_Date"));
    Row.Priority = DecodePriority(FieldTextIfAny(Q, "Priority"));
    Row.Status = DecodeStatus(FieldTextIfAny(Q, "Status"));
    Row.Recipient_ID = Q.FieldByName("Recipient_ID")->AsInteger();
    Row.Staff_Name = FieldTextIfAny(Q, "Staff_Name");
    Row.Responsibility_Code = DecodeResponsibility(FieldTextIfAny(Q, "Responsibility_Code"));
    Row.Create_Date = DateOrNone(Q.FindField("Create_Date"));
    Row.Last_Updated = DateOrNone(Q.FindField("Last_Updated"));
    Row.User = FieldTextIfAny(Q, "User");
    Row.Creator_ID = Q.FieldByName("Creator_ID")->AsInteger();
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

// Expects a decoded status. Administrators see everyone's alerts, others just those they created
// or receive, and completed ones are hidden from both.
bool AlertRowShown(const TAlertRow& Row, int32_t StaffID, bool Administrator) {
  const bool Mine = StaffID > 0 && (Row.Creator_ID == StaffID || Row.Recipient_ID == StaffID);
  return (Mine || Administrator) && Row.Status != "Completed";
}

TAlertColour AlertRowColour(const TAlertRow& Row, TDateTime Today) {
  if (!Row.Alert_DateTime) return acDefault;
  // Both sides are floored to whole days, so the time of day plays no part. An alert at 14:30 on
  // the 10th gives 0 on the 10th and 7 on the 17th, both due soon; on the 18th it gives 8 and is
  // overdue. Future alerts give a negative number and keep the default colour, as do those more
  // than 365 days old.
  const double Days = std::floor(Today) - std::floor(*Row.Alert_DateTime);
  if (Days >= 0 && Days <= 7) return acDueSoon;
  if (Days >= 8 && Days <= 365 && Row.Status != "Completed") return acOverdue;
  return acDefault;
}

// The position in this list is the column number AlertCellText switches on, from 0 for "First" to
// 12 for "Alert ID", so a column added or moved here must be changed there too. "Created" has no
// sort order.
const std::vector<TAlertColumn>& AlertColumns() {
  static const std::vector<TAlertColumn> Columns = {
      {"First", asFirstLast},
      {"Last", asLastFirst},
      {"Client~Status", asClientStatus},
      {"Subject", asSubject},
      {"Category", asCategory},
      {"Department", asDepartment},
      {"Respons~ibility", asResponsibility},
      {"Alert Date/Time", asAlertDateTime},
      {"Priority", asPriority},
      {"Compl~Status", asStatus},
      {"Staff Member", asStaffName},
      {"Created", std::nullopt},
      {"Alert ID", asAlertID},
  };
  return Columns;
}

namespace {

// Folds ASCII letters only; other characters are compared as they stand.
int CompareText(std::string_view A, std::string_view B) {
  const std::string UA = AsciiUpperCase(A), UB = AsciiUpperCase(B);
  return UA < UB ? -1 : UA > UB ? 1 : 0;
}

}  // namespace

bool AlertRowLess(const TAlertRow& A, const TAlertRow& B, TAlertSort Sort) {
  // The second key decides only when the first ties: Pair(0, -1) is true, Pair(1, -1) is false.
  // Equal rows give false both ways, as a sort's comparison must.
  const auto Pair = [](int First, int Second) { return First != 0 ? First < 0 : Second < 0; };
  switch (Sort) {
    case asFirstLast:
      return Pair(CompareText(A.First_Name, B.First_Name), CompareText(A.Last_Name, B.Last_Name));
    case asLastFirst:
      return Pair(CompareText(A.Last_Name, B.Last_Name), CompareText(A.First_Name, B.First_Name));
    case asClientStatus:
      return CompareText(A.ClientStatus, B.ClientStatus) < 0;
    case asSubject:
      return CompareText(A.Subject, B.Subject) < 0;
    case asCategory:
      return CompareText(A.Category, B.Category) < 0;
    case asDepartment:
      return CompareText(A.Department, B.Department) < 0;
    case asStaffName:
      return Pair(CompareText(A.Staff_Name, B.Staff_Name),
                  CompareText(A.Responsibility_Code, B.Responsibility_Code));
    case asResponsibility:
      return Pair(CompareText(A.Responsibility_Code, B.Responsibility_Code),
                  CompareText(A.Staff_Name, B.Staff_Name));
    case asAlertDateTime: {
      const double DA = A.Alert_DateTime.value_or(-1e9), DB = B.Alert_DateTime.value_or(-1e9);
      if (DA != DB) return DA > DB;
      return A.Record_ID > B.Record_ID;
    }
    case asPriority:
      return CompareText(A.Priority, B.Priority) < 0;
    case asStatus:
      return CompareText(A.Status, B.Status) < 0;
    case asAlertID:
      return A.Record_ID < B.Record_ID;
  }
  return false;
}

std::string AlertCellText(const TAlertRow& Row, size_t Column) {
  // An absent date gives an empty cell. The alert date is shown with its time, the creation date
  // without.
  const auto Date = [](const std::optional<TDateTime>& Value, bool Time) {
    if (!Value) return std::string();
    return Time ? cairn::DateTimeToStr(*Value) : cairn::DateToStr(*Value);
  };
  switch (Column) {
    case 0:
      return Row.First_Name;
    case 1:
      return Row.Last_Name;
    case 2:
      return Row.ClientStatus;
    case 3:
      return Row.Subject;
    case 4:
      return Row.Category;
    case 5:
      return Row.Department;
    case 6:
      return Row.Responsibility_Code;
    case 7:
      return Date(Row.Alert_DateTime, true);
    case 8:
      return Row.Priority;
    case 9:
      return Row.Status;
    case 10:
      return Row.Staff_Name;
    case 11:
      return Date(Row.Create_Date, false);
    case 12:
      return std::to_string(Row.Record_ID);
    default:
      return "";
  }
}

// Without a selected row the default commands are returned. Creating an alert or receiving it as
// "Owner" gives the right to delete and complete it; a delegated or carbon copy recipient gets
// neither unless an administrator.
TAlertRowCommands AlertRowCommands(const TAlertRow* Row, int32_t StaffID, bool Administrator) {
  TAlertRowCommands Commands;
  if (Row == nullptr) return Commands;
  const bool Owner =
      StaffID > 0 && (Row->Creator_ID == StaffID ||
                      (Row->Recipient_ID == StaffID && Row->Responsibility_Code == "Owner"));
  Commands.Delete = Owner || Administrator;
  Commands.MarkComplete = Commands.Delete && Row->Status != "Completed";
  // A note without a client has no positive Person_ID, so there is no client to go to.
  Commands.GoToClient = Row->Person_ID > 0;
  return Commands;
}

}  // namespace bv
