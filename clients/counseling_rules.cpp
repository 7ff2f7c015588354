/*
 * Fills in, checks, saves and deletes counseling events, case-management events and daily-living
 * evaluations through the data module's queries. Look-ups share one scratch query, which
 * OpenScratch closes and reuses, so a result must be read before the next look-up starts. The add
 * and edit methods put a row in edit state, run the dialog passed in by the caller, and then post
 * or cancel by its answer. The CanClose methods check the required choices, show one warning and
 * return false when something is missing.
 */
#include "clients/counseling_rules.h"

#include <cmath>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "clients/client_tab_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TDataSet;

namespace {

// The scratch query with SQL, bound by Bind and open; closed when the guard ends.
TCairnQuery& OpenScratch(TDataModule1& Module, std::string_view SQL,
                         const std::function<void(TCairnQuery&)>& Bind = {}) {
  // The text must be set before Bind, which looks its parameters up by name, and the values must
  // be bound before Open. The reference returned is the shared query itself, and closing it is
  // left to the caller, which sets its own scope guard.
  TCairnQuery& Query = Module.Query("QueryTempHolder");
  Query.Close();
  Query.SetSQLText(SQL);
  if (Bind) Bind(Query);
  Query.Open();
  return Query;
}

// Null is tested first, and a stored 0 counts as not filled in, just like null.
bool ZeroOrEmpty(const cairn::TField& Field) {
  return Field.IsNull() || Field.AsFloat() == 0;
}

}  // namespace

bool IsGroupEventType(std::string_view Description) {
  // Finds the word in any ASCII case and at any position, so "Support group" matches here but not
  // in IsExactGroupEventType.
  return AsciiUpperCase(Description).find("GROUP") != std::string::npos;
}

bool IsExactGroupEventType(std::string_view Description) {
  // Case matters here: "Support Group" matches, "Support group" and "GROUP" do not.
  return Description.find("Group") != std::string_view::npos;
}

std::string TimeSpentText(double Hours) {
  const int64_t H = int64_t(std::trunc(Hours));
  // Rounding to four decimals removes the noise of the subtraction: 2.3 hours leave
  // 0.2999999999999998, which becomes 0.3 and then 18 minutes, so the text is "2 hours 18
  // minutes".
  const double Fraction = std::round((Hours - double(H)) * 10000) / 10000;
  const int64_t M = int64_t(std::trunc(Fraction * 60 + 1e-9));
  std::string Text;
  if (H >= 2)
    Text = std::to_string(H) + " hours ";
  else if (H == 1)
    Text = "1 hour ";
  // The minutes are left out below one whole minute. An exact 2 therefore gives "2 hours " with
  // its final blank, and 0 gives an empty text.
  if (M >= 1) Text += std::to_string(M) + " minutes";
  return Text;
}

// ---- Counseling

std::string TCounselingEventRules::FundingFor(std::string_view Description) {
  // The fund is sought in three steps: the event type names its service, then the client's own
  // funding for that service or for service 0 is tried, then the service's default funding source.
  // An event type that is not found ends the search with an empty result.
  TCairnQuery* Query =
      &OpenScratch(FModule, "select Service_ID from EventCds where Event_Desc = :Event_Desc",
                   [&](TCairnQuery& Q) { Q.ParamByName("Event_Desc").SetAsString(Description); });
  // One guard serves all three look-ups, because each OpenScratch call returns the same query
  // object.
  cairn::TScopeExit Close([&] { Query->Close(); });
  if (Query->IsEmpty()) return "";
  // Copied out now, since the next look-up closes this result.
  const int32_t ServiceID = Query->Fields()[0]->AsInteger();
  const int32_t PersonID = FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger();
  Query = &OpenScratch(FModule,
                       "select Fund_CD from FundUses where (Person_ID = :Person_id) and "
                       "((Service_ID = :Service_ID) or (Service_ID = 0)) ",
                       [&](TCairnQuery& Q) {
                         Q.ParamByName("Person_id").SetAsInteger(PersonID);
                         Q.ParamByName("Service_ID").SetAsInteger(ServiceID);
                       });
  // The first row alone is read; if there is none, or its code is empty, the service's default is
  // tried next.
  if (!Query->IsEmpty() && !Query->Fields()[0]->AsString().empty())
    return Query->Fields()[0]->AsString();
  Query =
      &OpenScratch(FModule,
                   "select F.Fund_CD from Services S join FundSrcs F on F.Fund_ID = "
                   "S.Default_Funding_Source where S.Service_ID = :Service_ID",
                   [&](TCairnQuery& Q) { Q.ParamByName("Service_ID").SetAsInteger(ServiceID); });
  // The returned string is built before the guard closes the query.
  return Query->IsEmpty() ? std::string() : Query->Fields()[0]->AsString();
}

void TCounselingEventRules::EventTypeChosen(std::string_view Description) {
  TCairnQuery& Row = FModule.Query("QueryCounselingEvents");
  // Defaults are filled in just while the row is being entered or edited; choosing a type
  // otherwise changes nothing.
  if (!Editing(Row)) return;
  {
    // The inner block ends the use of the scratch query before FundingFor below takes it over for
    // its own look-ups.
    TCairnQuery& Defaults = OpenScratch(
        FModule,
        "select Default_Hours, Default_Sessions from EventCds where Event_Desc = :Event_Desc",
        [&](TCairnQuery& Q) { Q.ParamByName("Event_Desc").SetAsString(Description); });
    cairn::TScopeExit Close([&] { Defaults.Close(); });
    if (!Defaults.IsEmpty()) {
      // The defaults fill gaps and do not overwrite: 1.5 hours already entered stay, while null or
      // 0 takes the event type's Default_Hours. The number of sessions follows the same rule.
      if (ZeroOrEmpty(*Row.FieldByName("Time_Spent")))
        Row.FieldByName("Time_Spent")->SetAsFloat(Defaults.Fields()[0]->AsFloat());
      if (ZeroOrEmpty(*Row.FieldByName("Num_Sessions")))
        Row.FieldByName("Num_Sessions")->SetAsInteger(Defaults.Fields()[1]->AsInteger());
    }
  }
  // A fund already chosen is kept, even when the new event type would lead to another one.
  if (Row.FieldByName("Funding_Desc")->AsString().empty()) {
    const std::string Fund = FundingFor(Description);
    if (!Fund.empty()) Row.FieldByName("Funding_Desc")->SetAsString(Fund);
  }
}

bool TCounselingEventRules::CanClose(bool Cancelled, std::string_view EventDescription,
                                     bool HasLocation, bool HasCounselor) {
  // Leaving by cancel needs no complete entry, so nothing is checked.
  if (Cancelled) return true;
  const std::string Org = FModule.Table("TableClients").FieldByName("ORG_CLIENT")->AsString();
  const bool Organisation = Org == "Y";
  std::string_view Warning;
  // The first rule that fails supplies the single warning, so the order sets which one the user
  // sees. An empty description cannot contain "Group" and so falls through to the event type
  // warning.
  if (IsExactGroupEventType(EventDescription) && !Organisation)
    Warning = GroupForIndividualText;
  else if (EventDescription.empty())
    Warning = EventTypeRequiredText;
  else if (!HasLocation)
    Warning = LocationRequiredText;
  else if (!HasCounselor)
    Warning = CounselorRequiredText;
  if (Warning.empty()) return true;
  FModule.Prompt().Show(pkWarning, Warning);
  return false;
}

void TCounselingEventRules::Closing(std::string_view EventDescription) {
  // The two head counts belong to group events; for other types they are cleared below, so that
  // numbers entered before the type was changed do not stay behind.
  if (IsExactGroupEventType(EventDescription)) return;
  TCairnQuery& Row = FModule.Query("QueryCounselingEvents");
  // A row being added to an empty result still has to be handled, so an empty query is skipped
  // just when it is not in edit state.
  if (!Row.Active() || (Row.IsEmpty() && !Editing(Row))) return;
  // Opens the row if needed for the two Clear calls; it is not posted here, so saving is left to
  // the caller.
  if (!Editing(Row)) Row.Edit();
  Row.FieldByName("Num_Consumers")->Clear();
  Row.FieldByName("Num_Professionals")->Clear();
}

// ---- Case management

int32_t TCaseManagementRules::DefaultEventID() {
  TCairnQuery& Query = FModule.Query("QueryGetCaseManagementEventCode");
  Query.Close();
  FModule.OpenQuery(Query);
  cairn::TScopeExit Close([&] { Query.Close(); });
  // Without a configured event code the result is -1, which AddEvent then stores as the Event_ID.
  return Query.IsEmpty() ? -1 : Query.Fields()[0]->AsInteger();
}

void TCaseManagementRules::AddEvent(const std::function<bool()>& ShowDialog) {
  TCairnQuery& Events = FModule.Query("QueryCaseManagement");
  // The guard reports the change on every way out of the method, whether the event was saved,
  // cancelled or failed with an error.
  cairn::TScopeExit Changed([&] {
    if (OnChanged) OnChanged();
  });
  try {
    // Looked up before Append, so an error in the look-up does not leave a new row half entered.
    const int32_t EventID = DefaultEventID();
    if (!Events.Active()) FModule.OpenQuery(Events);
    Events.Append();
    cairn::TDataSet& Config = FModule.DataSet("TableConfig");
    Events.FieldByName("Event_ID")->SetAsInteger(EventID);
    Events.FieldByName("Counselor_ID")->SetAsInteger(FModule.iStaffID);
    Events.FieldByName("Contact_Type")
        ->SetAsString(Config.FieldByName("CASE_MGT_DEFAULT_EVENT")->AsString());
    Events.FieldByName("Contact_Method")
        ->SetAsString(Config.FieldByName("CASE_MGT_DEFAULT_CONT_METHOD")->AsString());
    Events.FieldByName("Time_Spent")
        ->SetAsFloat(Config.FieldByName("CASE_MGT_DEFAULT_LENGTH")->AsFloat());
    Events.FieldByName("Fllw_Compl")->SetAsBoolean(false);
    if (ShowDialog()) {
      // The state is tested again because the dialog may already have posted or cancelled the row
      // itself.
      if (Editing(Events)) Events.Post();
    } else if (Editing(Events)) {
      Events.Cancel();
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    // An EAbort ends the method without a message; other standard exceptions are shown with their
    // text.
    FModule.Prompt().Show(pkError, std::string(AddCaseManagementErrorText) + E.what());
  }
}

void TCaseManagementRules::EditEvent(const std::function<bool()>& ShowDialog) {
  TCairnQuery& Events = FModule.Query("QueryCaseManagement");
  try {
    if (!Events.Active() || Events.IsEmpty() || (Events.Eof() && Events.Bof())) return;
    if (!Editing(Events)) Events.Edit();
    if (ShowDialog()) {
      // Posting depends on the row still being in edit state, but the flush below runs whenever
      // the dialog was accepted.
      if (Editing(Events)) Events.Post();
      // The edited event reaches the disk before the dialog is gone.
      Events.FlushBuffers();
    } else if (Editing(Events)) {
      Events.Cancel();
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TCaseManagementRules::DeleteEvent() {
  TCairnQuery& Events = FModule.Query("QueryCaseManagement");
  try {
    if (!Events.Active() || Events.IsEmpty()) return;
    if (FModule.Prompt().Ask(pkConfirmation, DeleteCaseManagementText, pbYesNo) != paYes) return;
    // The linked note is handled while the event is still the current row, because its number is
    // read from that row. A null or zero Note_ID means there is no note to delete.
    const cairn::TField& NoteID = *Events.FieldByName("Note_ID");
    if (!NoteID.IsNull() && NoteID.AsInteger() > 0) {
      TCairnQuery& Delete = FModule.Query("QueryTempHolder");
      Delete.Close();
      Delete.SetSQLText("Delete from Notes where Record_ID = :Record_ID");
      Delete.ParamByName("Record_ID").SetAsInteger(NoteID.AsInteger());
      ExecAndClose(Delete);
      TCairnQuery& Notes = FModule.Query("QueryNotes");
      // The note was deleted by a separate statement, so an open notes query has to be refreshed
      // to drop it.
      if (Notes.Active()) Notes.Refresh();
    }
    Events.Delete();
    if (OnChanged) OnChanged();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

std::vector<TCodeChoice> TCaseManagementRules::ContactChoices(std::string_view Usage) {
  TCairnQuery& Query = OpenScratch(
      FModule, "Select Contact_CD, Contact_Desc from Case_Management_Choices where Usage = :Usage",
      [&](TCairnQuery& Q) { Q.ParamByName("Usage").SetAsString(Usage); });
  cairn::TScopeExit Close([&] { Query.Close(); });
  std::vector<TCodeChoice> Choices;
  // The query selects the code first and the description second, while a choice takes the
  // description first, hence the swapped indexes. No matching row gives an empty list.
  for (Query.First(); !Query.Eof(); Query.Next())
    Choices.push_back({Query.Fields()[1]->AsString(), Query.Fields()[0]->AsString()});
  return Choices;
}

std::vector<std::string> TCaseManagementRules::Referrals(bool From) {
  cairn::TDataSet& Config = FModule.DataSet("TableConfig");
  // The list is a configuration memo with one referral on each line, split by MemoLines.
  return MemoLines(
      Config.FieldByName(From ? "CASE_MGT_REFERRALS_FROM" : "CASE_MGT_REFERRALS_TO")->AsString());
}

bool TCaseManagementRules::CanClose(bool Cancelled, bool HasContactType, bool HasCaseManager) {
  if (Cancelled) return true;
  // Contact type comes before case manager; if both are missing, the user is told of the first
  // alone.
  if (!HasContactType) {
    FModule.Prompt().Show(pkWarning, ContactTypeRequiredText);
    return false;
  }
  if (!HasCaseManager) {
    FModule.Prompt().Show(pkWarning, CaseManagerRequiredText);
    return false;
  }
  return true;
}

// ---- Daily-living evaluations

void TNAPISRules::AddOrEdit(bool Add, const std::function<bool()>& ShowDialog) {
  TCairnQuery& List = FModule.Query("QueryNAPIS");
  if (Add) {
    try {
      // The record number is drawn before the list is opened and the row appended, so a failure
      // here adds no row.
      const int32_t RecordID = FModule.GetUniqueID(*FModule.TableIDNumbers, "NSI_ADL_IADL_ID");
      if (!List.Active()) FModule.OpenQuery(List);
      List.Append();
      List.FieldByName("Record_ID")->SetAsInteger(RecordID);
      List.FieldByName("Person_ID")
          ->SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
      List.FieldByName("User_ID")->SetAsString(FModule.cUserName);
      List.FieldByName("Create_Date")->SetAsDateTime(cairn::Today());
      List.FieldByName("HEAD_DATE__Assessment_Date")->SetAsDateTime(cairn::Today());
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, std::string(AppendNAPISErrorText) + E.what());
    }
  } else if (!List.Active() || List.IsEmpty()) {
    // Editing needs an existing row; without one the dialog is not shown and no change is
    // reported.
    return;
  }
  const bool OK = ShowDialog();
  if (Editing(List)) {
    if (OK)
      List.Post();
    else
      List.Cancel();
  }
  // Runs after a cancelled dialog as well as after a saved one.
  if (OnChanged) OnChanged();
}

void TNAPISRules::Delete() {
  TCairnQuery& List = FModule.Query("QueryNAPIS");
  try {
    if (!List.Active() || List.IsEmpty()) return;
    if (FModule.Prompt().Ask(pkConfirmation, DeleteNAPISText, pbOKCancel) != paOK) return;
    const cairn::TCairnTable& Client = FModule.Table("TableClients");
    const cairn::TField& Date = *List.FieldByName("HEAD_DATE__Assessment_Date");
    // The assessment date may be null, so it is held as an optional and copied out before the row
    // is deleted.
    std::optional<cairn::TDateTime> When;
    if (!Date.IsNull()) When = Date.AsDateTime();
    // The history entry is written first, while the evaluation's values are at hand. With a date
    // its text is the date, a blank and the deletion text; without one it is the deletion text
    // alone, and no date is passed on.
    AddHistoryRow(FModule, Client.FieldByName("PERSON_ID")->AsInteger(),
                  Client.FieldByName("CLIENT_ID")->AsString(),
                  When ? cairn::DateToStr(*When) + " " + std::string(NAPISDeletedText)
                       : std::string(NAPISDeletedText),
                  When);
    List.Delete();
    if (OnChanged) OnChanged();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
