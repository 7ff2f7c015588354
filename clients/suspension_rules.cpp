/*
 * Adds, edits and deletes a client's suspensions and carries their effect to the contractual stop
 * date, the household members and the scheduled deliveries. EditHolds and DeleteSuspension drive
 * the work: each measures the suspension in days and passes the difference to ChangeContractStop,
 * which asks before moving the date. Household members who take the same suspension share its
 * group number, and a later deletion uses that number to find their rows. The small date functions
 * keep the stop and resume dates in order and convert them to and from a calendar selection.
 */
#include "clients/suspension_rules.h"

#include <cmath>
#include <vector>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;
using cairn::TDateTime;

namespace {

constexpr const char* IniSection = "FormAddSuspension";
constexpr const char* IniKey = "CalendarOrDates";

// Calling Edit only when needed keeps the changes already pending in a row that is being edited.
void EnsureEditing(TDataSet& DataSet) {
  if (!Editing(DataSet)) DataSet.Edit();
}

// A missing household reads as 0, which is why callers test for 1 or more before treating the
// client as a member of one.
int32_t HouseholdOf(const TDataSet& Client) {
  const cairn::TField* Field = Client.FieldByName("HOUSEHOLD_ID");
  return Field->IsNull() ? 0 : Field->AsInteger();
}

// Whether the client has a contractual stop date of today or later.
bool ContractStopAhead(const TDataSet& Client) {
  const cairn::TField* Stop = Client.FieldByName("CONTRACTUAL_STOP_DTE");
  return !Stop->IsNull() && cairn::DateOf(Stop->AsDateTime()) >= cairn::Today();
}

void EnableSuspensionActions(TDataModule1& Module) {
  if (Module.ClientWindow.EnableDisableSuspensionActions)
    Module.ClientWindow.EnableDisableSuspensionActions();
}

}  // namespace

std::string ContractStopQuestion(bool Extend, int Days) {
  return std::string("Should the Contractual Stop Date be ") + (Extend ? "extended" : "reduced") +
         " by " + std::to_string(Days) + " day(s)?";
}

// The wording follows the number: 1 gives "by 1 day, now" and 2 gives "by 2 days, now", each
// followed by the new date.
std::string ContractStopEvent(bool Extend, int Days, TDateTime NewStop) {
  return std::string("Contract Stop ") + (Extend ? "extended" : "reduced") + " by " +
         std::to_string(Days) + " day" + (Days == 1 ? ", now " : "s, now ") +
         cairn::DateToStr(NewStop);
}

std::string MemberDatesChangedText(std::string_view FirstName, std::string_view LastName) {
  return "The dates of the suspension for " + std::string(cairn::TrimBlanks(FirstName)) + " " +
         std::string(cairn::TrimBlanks(LastName)) +
         " were changed. That \r\nsuspension will have to be manually deleted!";
}

// Counts the days without service: the stop day is included and the resume day is not, so the 10th
// to the 13th is 3 days. Times of day are dropped first, so they cannot shorten the count.
int SuspensionDays(TDateTime Stop, TDateTime Resume) {
  return static_cast<int>(std::trunc(cairn::DateOf(Resume) - cairn::DateOf(Stop)));
}

// The date just changed wins and the other one follows. With a resume date of the 10th, moving the
// stop to the 12th sets the resume to the 13th. Equal dates are left as they are.
TSuspensionDates StopDateChanged(TSuspensionDates Dates) {
  if (Dates.Resume < Dates.Stop) Dates.Resume = Dates.Stop + 1;
  return Dates;
}

// The mirror of StopDateChanged: with a stop date of the 12th, moving the resume to the 10th sets
// the stop to the 9th.
TSuspensionDates ResumeDateChanged(TSuspensionDates Dates) {
  if (Dates.Stop > Dates.Resume) Dates.Stop = Dates.Resume - 1;
  return Dates;
}

// The calendar marks the suspended days themselves, so its last day is the day before the resume
// date: the 10th to the 13th shows as the 10th to the 12th.
TCalendarSelection SelectionForDates(TSuspensionDates Dates) {
  // Equal dates suspend no day; the calendar still shows the stop day.
  return {Dates.Stop, std::max(Dates.Stop, Dates.Resume - 1)};
}

// Adds back the day that SelectionForDates takes off: the 10th to the 12th gives a resume date of
// the 13th. A single marked day gives a suspension of one day.
TSuspensionDates DatesForSelection(TCalendarSelection Selection) {
  return {Selection.First, Selection.Last + 1};
}

// A user with no stored choice gets the calendar; any stored value other than "Calendar" selects
// the date boxes.
bool ReadSuspensionCalendarView(const std::string& UserIniFile) {
  return TIniFile(UserIniFile).ReadString(IniSection, IniKey, "Calendar") == "Calendar";
}

void WriteSuspensionCalendarView(const std::string& UserIniFile, bool Calendar) {
  TIniFile(UserIniFile).WriteString(IniSection, IniKey, Calendar ? "Calendar" : "Dates");
}

// Change is a signed number of days. Nothing happens when it is 0, when the contractual stop date
// is missing or already past, or when the user declines. With PostClient false the client row is
// left in editing with the new date unposted, although the history row is added either way.
void TSuspensionRules::ChangeContractStop(int Change, bool PostClient) {
  TCairnTable& Client = FModule.Table("TableClients");
  if (Change == 0 || !ContractStopAhead(Client)) return;
  const bool Extend = Change > 0;
  const int Days = Extend ? Change : -Change;
  if (FModule.Prompt().Ask(pkConfirmation, ContractStopQuestion(Extend, Days), pbYesNo) != paYes)
    return;
  EnsureEditing(Client);
  cairn::TField* Stop = Client.FieldByName("CONTRACTUAL_STOP_DTE");
  const TDateTime NewStop = Stop->AsDateTime() + Change;
  Stop->SetAsDateTime(NewStop);
  const int32_t PersonID = Client.FieldByName("PERSON_ID")->AsInteger();
  const std::string ClientID = Client.FieldByName("CLIENT_ID")->AsString();
  if (PostClient) Client.Post();
  AddHistoryRow(FModule, PersonID, ClientID, ContractStopEvent(Extend, Days, NewStop),
                std::nullopt);
}

void TSuspensionRules::EditHolds(bool Adding, const TDialog& Dialog) {
  TCairnQuery& Suspends = FModule.Query("QuerySuspends");
  if (!Suspends.Active()) FModule.OpenQuery(Suspends);
  if (Adding) {
    try {
      Suspends.Append();
    } catch (const std::exception& E) {
      throw cairn::Exception(std::string(AddSuspensionFailedText) + E.what());
    }
  } else if (Suspends.IsEmpty()) {
    return;
  }
  TCairnQuery& Scheduled = FModule.Query("QueryCheckForScheduledDeliveries");
  try {
    EnsureEditing(Suspends);
    // A new suspension counts from 0, so its whole length is offered as an extension. Editing
    // offers only the difference: from 3 days to 5 asks for 2 more, and from 5 to 3 asks for 2
    // fewer.
    const int DaysBefore = Adding ? 0
                                  : SuspensionDays(Suspends.FieldByName("Stop_Dt")->AsDateTime(),
                                                   Suspends.FieldByName("Resume_Dt")->AsDateTime());
    // The dates are kept as well as the length, because a suspension can move without growing:
    // from the 10th to 13th to the 11th to 14th changes no contract date, yet the household still
    // has to be told.
    const std::string StopBefore = Suspends.FieldByName("Stop_Dt")->AsString();
    const std::string ResumeBefore = Suspends.FieldByName("Resume_Dt")->AsString();
    if (!Dialog(Suspends)) {
      Suspends.Cancel();
    } else {
      Suspends.Post();
      FModule.Opener().BookmarkClients();
      const int DaysAfter = SuspensionDays(Suspends.FieldByName("Stop_Dt")->AsDateTime(),
                                           Suspends.FieldByName("Resume_Dt")->AsDateTime());
      ChangeContractStop(DaysAfter - DaysBefore, false);
      if (HouseholdOf(FModule.Table("TableClients")) >= 1) {
        if (Adding) {
          AddHouseholdSuspensions(Suspends);
        } else if (Suspends.FieldByName("Stop_Dt")->AsString() != StopBefore ||
                   Suspends.FieldByName("Resume_Dt")->AsString() != ResumeBefore) {
          FModule.Prompt().Show(pkInformation, HouseholdSuspensionChangedText);
        }
      }
      WarnScheduledDeliveries(Suspends);
    }
  } catch (const cairn::EAbort&) {
    if (Editing(Suspends)) Suspends.Cancel();
    EnableSuspensionActions(FModule);
    Scheduled.Close();
    throw;
  } catch (const std::exception& E) {
    LogException("EditHolds", std::current_exception());
    if (Editing(Suspends)) Suspends.Cancel();
    FModule.Prompt().Show(pkError, E.what());
  }
  EnableSuspensionActions(FModule);
  Scheduled.Close();
}

void TSuspensionRules::AddHouseholdSuspensions(TDataSet& Suspension) {
  TCairnTable& Client = FModule.Table("TableClients");
  TCairnQuery& Members = FModule.Query("QueryHouseholdMembersExcludingCurrentMember");
  // Closes the members query on every return below, including the early ones and an exception.
  struct TCloser {
    TCairnQuery& Query;
    ~TCloser() { Query.Close(); }
  } Closer{Members};
  Members.Close();
  Members.ParamByName("Household_ID").SetAsInteger(HouseholdOf(Client));
  Members.ParamByName("Person_ID").SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger());
  FModule.OpenQuery(Members);
  if (Members.IsEmpty()) return;
  if (FModule.Prompt().Ask(pkConfirmation, HouseholdSameSuspensionText, pbYesNo) != paYes) return;
  // The members are read into a list first, so the inserts below do not depend on the position of
  // the open query.
  std::vector<int32_t> Persons;
  for (Members.First(); !Members.Eof(); Members.Next())
    Persons.push_back(Members.FieldByName("Person_ID")->AsInteger());
  // The suspension was already posted by EditHolds, so it is opened again just to receive the
  // group number. This happens only after the user agrees; a declined question leaves the row
  // ungrouped.
  Suspension.Edit();
  const int32_t Group = FModule.GetUniqueID(*FModule.TableIDNumbers, "SUSPENSION_GROUP_ID");
  Suspension.FieldByName("GROUP_ID")->SetAsInteger(Group);
  Suspension.Post();
  TCairnQuery& Lookup = FModule.Query("QueryLookUpClientByPersonID");
  TCairnQuery& Insert = FModule.Query("QueryInsertSuspension");
  for (int32_t Person : Persons) {
    Lookup.Close();
    Lookup.ParamByName("Person_ID").SetAsInteger(Person);
    FModule.OpenQuery(Lookup);
    const std::string ClientID =
        Lookup.IsEmpty() ? "" : Lookup.FieldByName("Client_ID")->AsString();
    Lookup.Close();
    // A member who is not found, or whose client code is blank, gets no suspension; the others
    // still do.
    if (cairn::TrimBlanks(ClientID).empty()) continue;
    Insert.ParamByName("Person_ID").SetAsInteger(Person);
    Insert.ParamByName("Client_ID").SetAsString(ClientID);
    Insert.ParamByName("Group_ID").SetAsInteger(Group);
    Insert.ParamByName("Tran_Type").SetAsString("SUSP");
    // The dates, reason and user come from the suspension just posted, so every member's row
    // starts with the same dates. DeleteSuspension relies on that match to recognise them later.
    Insert.ParamByName("Stop_Dt").SetAsDateTime(Suspension.FieldByName("Stop_Dt")->AsDateTime());
    Insert.ParamByName("Resume_Dt")
        .SetAsDateTime(Suspension.FieldByName("Resume_Dt")->AsDateTime());
    Insert.ParamByName("Reason").SetAsString(Suspension.FieldByName("REASON")->AsString());
    Insert.ParamByName("User").SetAsString(Suspension.FieldByName("USER")->AsString());
    ExecAndClose(Insert);
  }
}

void TSuspensionRules::WarnScheduledDeliveries(TDataSet& Suspension) {
  // No warning is needed when the configuration has this setting on, so the search for deliveries
  // is skipped.
  if (FModule.TableConfig->FieldByName("SUSPEND_SCHEDULED_DELIVERIES")->AsBoolean()) return;
  TCairnQuery& Scheduled = FModule.Query("QueryCheckForScheduledDeliveries");
  Scheduled.Close();
  Scheduled.ParamByName("Person_ID")
      .SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
  Scheduled.ParamByName("Stop_Dt").SetAsDate(Suspension.FieldByName("Stop_Dt")->AsDateTime());
  Scheduled.ParamByName("Resume_Dt").SetAsDate(Suspension.FieldByName("Resume_Dt")->AsDateTime());
  FModule.OpenQuery(Scheduled);
  if (!Scheduled.IsEmpty()) FModule.Prompt().Show(pkWarning, ScheduledDeliveriesInSuspensionText);
}

void TSuspensionRules::DeleteSuspension() {
  cairn::TCairnDatabase& Database = FModule.CairnDatabase1;
  // Work left in a transaction that is still open is discarded here, before the user is asked
  // anything.
  if (Database.InTransaction()) Database.Rollback();
  TCairnQuery& Suspends = FModule.Query("QuerySuspends");
  if (!Suspends.Active()) FModule.OpenQuery(Suspends);
  if (Suspends.IsEmpty()) return;
  if (FModule.Prompt().Ask(pkConfirmation, DeleteSuspensionText, pbYesNo) != paYes) return;
  TCairnTable& Client = FModule.Table("TableClients");
  TCairnQuery& Group = FModule.Query("QuerySelectSuspensionGroupForDeletion");
  TCairnQuery& Single = FModule.Query("QuerySelectSuspensionForDeletion");
  TCairnQuery& Lookup = FModule.Query("QueryLookUpClientByPersonID");
  auto CloseQueries = [&] {
    Group.Close();
    Single.Close();
    Lookup.Close();
  };
  try {
    TTransactionScope Scope(FModule);
    // Everything needed from the row is read before Delete, after which the query no longer stands
    // on it.
    const std::string Stop = Suspends.FieldByName("Stop_Dt")->AsString();
    const std::string Resume = Suspends.FieldByName("Resume_Dt")->AsString();
    const int Days = SuspensionDays(Suspends.FieldByName("Stop_Dt")->AsDateTime(),
                                    Suspends.FieldByName("Resume_Dt")->AsDateTime());
    const cairn::TField* GroupField = Suspends.FieldByName("GROUP_ID");
    const int32_t GroupID = GroupField->IsNull() ? 0 : GroupField->AsInteger();
    Suspends.Delete();
    // The days are taken back from the contract: deleting a suspension of 5 days asks to reduce
    // the stop date by 5. The client is posted at once, so the change belongs to the same
    // transaction as the deletion.
    ChangeContractStop(-Days, true);
    FModule.Opener().BookmarkClients();
    const bool InHousehold = HouseholdOf(Client) >= 1;
    // A grouped suspension offers to delete the other members' rows too. An ungrouped one in a
    // household only shows a message, since no number links it to theirs.
    if (InHousehold && GroupID >= 1) {
      if (FModule.Prompt().Ask(pkConfirmation, HouseholdDeleteGroupText, pbYesNo) == paYes) {
        struct TRow {
          int32_t RecordID, PersonID;
          std::string Stop, Resume;
        };
        // The group is copied and its query closed before any row is deleted, so the loop does not
        // walk a result that its own deletions are changing.
        std::vector<TRow> Rows;
        Group.Close();
        Group.ParamByName("Group_ID").SetAsInteger(GroupID);
        FModule.OpenQuery(Group);
        for (Group.First(); !Group.Eof(); Group.Next())
          Rows.push_back({Group.FieldByName("Record_ID")->AsInteger(),
                          Group.FieldByName("Person_ID")->AsInteger(),
                          Group.FieldByName("Stop_Dt")->AsString(),
                          Group.FieldByName("Resume_Dt")->AsString()});
        Group.Close();
        for (const TRow& Row : Rows) {
          // Only rows still carrying the deleted suspension's dates are removed. If it ran from
          // the 10th to the 13th, a member's row with the same dates goes, while one since changed
          // to the 15th stays and its owner is named in a message.
          if (Row.Stop == Stop && Row.Resume == Resume) {
            Single.Close();
            Single.ParamByName("Record_ID").SetAsInteger(Row.RecordID);
            FModule.OpenQuery(Single);
            if (!Single.IsEmpty()) Single.Delete();
            Single.Close();
            continue;
          }
          Lookup.Close();
          Lookup.ParamByName("Person_ID").SetAsInteger(Row.PersonID);
          FModule.OpenQuery(Lookup);
          const std::string First =
              Lookup.IsEmpty() ? "" : Lookup.FieldByName("First_Name")->AsString();
          const std::string Last =
              Lookup.IsEmpty() ? "" : Lookup.FieldByName("Last_Name")->AsString();
          Lookup.Close();
          FModule.Prompt().Show(pkInformation, MemberDatesChangedText(First, Last));
        }
      }
    } else if (InHousehold) {
      FModule.Prompt().Show(pkInformation, HouseholdDeleteUngroupedText);
    }
    Scope.Commit();
  } catch (const cairn::EAbort&) {
    CloseQueries();
    Suspends.Refresh();
    EnableSuspensionActions(FModule);
    throw;
  } catch (const std::exception& E) {
    LogException("DeleteSuspension", std::current_exception());
    CloseQueries();
    // The failure may have come between the edit and the post in ChangeContractStop, which would
    // leave the client row in editing with the reduced date.
    if (Editing(Client)) Client.Cancel();
    // The rolled-back row shows again.
    try {
      Suspends.Close();
      FModule.OpenQuery(Suspends);
    } catch (...) {
      LogException("DeleteSuspension", std::current_exception());
    }
    EnableSuspensionActions(FModule);
    throw cairn::Exception(std::string(DeleteSuspensionFailedText) + E.what());
  }
  CloseQueries();
  EnableSuspensionActions(FModule);
}

// Fills the target date only when it is empty and the source is set, so a date already entered is
// never overwritten. The client is put into editing but not posted here.
void TSuspensionRules::CopyContractDate(const char* From, const char* To) {
  TCairnTable& Client = FModule.Table("TableClients");
  if (!Client.FieldByName(To)->IsNull() || Client.FieldByName(From)->IsNull()) return;
  EnsureEditing(Client);
  Client.FieldByName(To)->SetAsDateTime(Client.FieldByName(From)->AsDateTime());
}

void TSuspensionRules::ContractualStartLeft() {
  CopyContractDate("CONTRACTUAL_START_DTE", "START_DTE");
}

void TSuspensionRules::ContractualStopLeft() {
  CopyContractDate("CONTRACTUAL_STOP_DTE", "STOP_DTE");
}

// An empty result means that no limit applies, either because the configuration allows contract
// dates to be bypassed or because the client has no contractual stop date. Otherwise the limit is
// that date without its time of day.
std::optional<TDateTime> TSuspensionRules::LatestServiceDate() const {
  if (FModule.TableConfig->FieldByName("ALLOW_BYPASSING_CONTRACT_DATES")->AsBoolean())
    return std::nullopt;
  const cairn::TField* Stop = FModule.Table("TableClients").FieldByName("CONTRACTUAL_STOP_DTE");
  if (Stop->IsNull()) return std::nullopt;
  return cairn::DateOf(Stop->AsDateTime());
}

}  // namespace bv
