/*
 * Adds and deletes the current client's service applications, and the document and condition rows
 * under the selected one, through named queries of the data module. Documents and conditions share
 * one add and one delete routine, which take their SQL, field and parameter names from a constant
 * table chosen by a flag. Both routines end by rereading the applications and selecting the same
 * one again. Deleting a whole application runs in one transaction, whereas single rows are added
 * and deleted without one being opened here.
 */
#include "clients/service_application_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// Does nothing for a closed data set or one that is merely browsing, so it can be called on each
// list without checking it first.
void PostPending(TDataSet& DataSet) {
  if (DataSet.Active() && Editing(DataSet)) DataSet.Post();
}

bool HasRow(const TDataSet& DataSet) {
  return DataSet.Active() && !DataSet.IsEmpty();
}

// What differs between documents and conditions.
struct TRequirementKind {
  const char* UsesQuery;  // the list of the selected application
  // Doubles as the parameter name in DeleteSQL, so the two strings have to agree: DocUse_ID is
  // read from the list and bound to :DocUse_ID.
  const char* KeyField;   // of that list
  const char* DeleteSQL;
  // Used three ways: as a field of the uses list, as a field of the pick list and as the parameter
  // of NameSQL. Renaming it in one place breaks the others.
  const char* RefField;  // the document or condition
  const char* NameSQL;
  const char* PickSQL;
  const char* InsertQuery;
  const char* InsertRefParam;
};

const TRequirementKind DocumentKind{
    "QueryDocs",
    "DocUse_ID",
    "Delete from DocUses where DocUse_ID = :DocUse_ID",
    "Doc_ID",
    "Select Doc_Name from Docs where Doc_ID = :Doc_ID",
    "Select Doc_ID, Doc_Name, Doc_Description, Requirement_Level from Docs order by Doc_Name",
    "QueryInsertDocUse",
    "nDoc_ID"};
const TRequirementKind ConditionKind{
    "QueryConditions",
    "ConditionUse_ID",
    "Delete from ConditionUses where ConditionUse_ID = :ConditionUse_ID",
    "Condition_ID",
    "Select Condition from Conditions where Condition_ID = :Condition_ID",
    "Select Condition_ID, Condition, Requirement_Level from Conditions order by Condition",
    "QueryInsertConditionUse",
    "nCondition_ID"};

}  // namespace

std::string RequirementDeletedEvent(std::string_view Name, bool Document) {
  // A shorter name is taken whole. Blanks are trimmed after the cut, because the cut itself can
  // end on one. The longest result is 50 characters: 35 of the name plus the 15 of " cond.
  // deleted.".
  std::string_view Kept = Name.substr(0, 35);
  while (!Kept.empty() && Kept.back() == ' ') Kept.remove_suffix(1);
  return std::string(Kept) + (Document ? " doc deleted." : " cond. deleted.");
}

const TLookupRequest& DocumentLookup() {
  static const TLookupRequest Request{
      "Look Up a Document", {{"Doc_Name", 30, "Document"}, {"Doc_Description", 35, "Description"}}};
  return Request;
}

const TLookupRequest& ConditionLookup() {
  static const TLookupRequest Request{"Look Up a Condition", {{"Condition", 45, "Condition"}}};
  return Request;
}

void TServiceApplicationRules::AddApplication() {
  FModule.RequireRight(rkWrite);
  TCairnQuery& Apps = FModule.Query("QueryServiceApps");
  // The flag is down while an earlier application is posted and goes up just before the new row is
  // appended, so the two posts run with different values.
  FModule.lNewApp = false;
  if (Editing(Apps)) {
    if (FModule.Prompt().Ask(pkConfirmation, SaveApplicationFirstText, pbYesNo) == paYes) {
      Apps.Post();
      Apps.FlushBuffers();
    } else {
      // Any answer other than Yes drops the pending edit; there is no answer that stops the
      // adding.
      Apps.Cancel();
    }
  }
  if (!Apps.Active()) FModule.OpenQuery(Apps);
  FModule.lNewApp = true;
  Apps.Append();
  Apps.FieldByName("Person_ID")
      ->SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
  Apps.FieldByName("App_Date")->SetAsDateTime(Today());
  Apps.Post();
  Apps.FlushBuffers();
  FModule.Opener().BookmarkClients();
  FModule.Opener().SetControlsState(nullptr, true);
}

bool TServiceApplicationRules::DeleteApplication() {
  TCairnQuery& Apps = FModule.Query("QueryServiceApps");
  if (!HasRow(Apps)) return false;
  if (FModule.Prompt().Ask(pkConfirmation, DeleteApplicationText, pbOKCancel) != paOK) return false;
  // Declared after the question, so declining refreshes nothing, while every later way out does,
  // including an exception passed on.
  TScopeExit Refresh([this] { FModule.Opener().SetControlsState(nullptr, true); });
  bool Deleted = false;
  try {
    TTransactionScope Transaction(FModule);
    // Pending edits are posted inside the transaction, so a failed delete takes them back too.
    PostPending(Apps);
    PostPending(FModule.Query("QueryDocs"));
    PostPending(FModule.Query("QueryConditions"));
    // Read before the list is closed and reopened below, as the selected row is lost then.
    const int32_t AppID = Apps.FieldByName("App_ID")->AsInteger();
    for (const char* Statement :
         {"QueryDeleteServiceApp", "QueryDeleteServiceDocs", "QueryDeleteServiceConditions"}) {
      TCairnQuery& Delete = FModule.Query(Statement);
      Delete.Close();
      Delete.ParamByName("nApp_ID").SetAsInteger(AppID);
      ExecAndClose(Delete);
    }
    Apps.Close();
    FModule.OpenQuery(Apps);
    FModule.Opener().BookmarkClients();
    TCairnTable& Client = FModule.Table("TableClients");
    AddHistoryRow(FModule, Client.FieldByName("PERSON_ID")->AsInteger(),
                  Client.FieldByName("CLIENT_ID")->AsString(), ApplicationDeletedEvent,
                  std::nullopt);
    Transaction.Commit();
    Deleted = true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  if (!Deleted) {
    // The list shows the rows as the rollback left them.
    Apps.Close();
    FModule.OpenQuery(Apps);
  }
  return Deleted;
}

// Reopening loses the position, so callers read App_ID beforehand and pass it in. If the
// application is no longer in the list, no error is raised here.
void TServiceApplicationRules::ReturnToApplication(int32_t AppID) {
  TCairnQuery& Apps = FModule.Query("QueryServiceApps");
  Apps.Close();
  FModule.OpenQuery(Apps);
  Apps.Locate("App_ID", Variant(AppID), {});
}

bool TServiceApplicationRules::AddRequirement(const TLookupPort& Pick, bool Document) {
  const TRequirementKind& Kind = Document ? DocumentKind : ConditionKind;
  TCairnQuery& Apps = FModule.Query("QueryServiceApps");
  if (!HasRow(Apps)) return false;
  TCairnQuery& List = FModule.Query("QueryDocumentConditionLookUp");
  // The list stays open until the insert has read the picked row from it, then closes on every
  // exit, including a cancelled pick.
  TScopeExit CloseList([&] { List.Close(); });
  try {
    FModule.RequireRight(rkWrite);
    List.Close();
    List.SetSQLText(Kind.PickSQL);
    FModule.OpenQuery(List);
    if (!Pick(List, Document ? DocumentLookup() : ConditionLookup())) return false;
    const int32_t AppID = Apps.FieldByName("App_ID")->AsInteger();
    TCairnQuery& Insert = FModule.Query(Kind.InsertQuery);
    Insert.Close();
    Insert.ParamByName("nApp_ID").SetAsInteger(AppID);
    Insert.ParamByName("nPerson_ID")
        .SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
    Insert.ParamByName("nService_ID").SetAsInteger(Apps.FieldByName("Service_ID")->AsInteger());
    Insert.ParamByName(Kind.InsertRefParam)
        .SetAsInteger(List.FieldByName(Kind.RefField)->AsInteger());
    Insert.ParamByName("cRequirement_Level")
        .SetAsString(List.FieldByName("Requirement_Level")->AsString());
    Insert.ParamByName("nSort_Order").SetAsInteger(AddedRequirementSortOrder);
    ExecAndClose(Insert);
    ReturnToApplication(AppID);
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

bool TServiceApplicationRules::DeleteRequirement(bool Document) {
  const TRequirementKind& Kind = Document ? DocumentKind : ConditionKind;
  TCairnQuery& Uses = FModule.Query(Kind.UsesQuery);
  if (!HasRow(Uses)) return false;
  if (FModule.Prompt().Ask(pkConfirmation, Document ? DeleteDocumentText : DeleteConditionText,
                           pbYesNo) != paYes)
    return false;
  TCairnQuery& Name = FModule.Query("QueryGetDocOrConditionNameFromID");
  TScopeExit CloseName([&] { Name.Close(); });
  try {
    FModule.RequireRight(rkWrite);
    const int32_t AppID = FModule.Query("QueryServiceApps").FieldByName("App_ID")->AsInteger();
    const int32_t UseID = Uses.FieldByName(Kind.KeyField)->AsInteger();
    // Both numbers are taken while the row still exists; the name is looked up only after the
    // delete.
    const int32_t RefID = Uses.FieldByName(Kind.RefField)->AsInteger();
    TCairnQuery& Delete = FModule.Query("QueryDeleteDocOrConditionUse");
    Delete.Close();
    Delete.SetSQLText(Kind.DeleteSQL);
    Delete.ParamByName(Kind.KeyField).SetAsInteger(UseID);
    ExecAndClose(Delete);
    Name.Close();
    Name.SetSQLText(Kind.NameSQL);
    Name.ParamByName(Kind.RefField).SetAsInteger(RefID);
    Name.Open();
    // Without a name there is no History row, but the deletion stands and the result is still
    // true.
    if (!Name.IsEmpty()) {
      TCairnTable& Client = FModule.Table("TableClients");
      AddHistoryRow(FModule, Client.FieldByName("PERSON_ID")->AsInteger(),
                    Client.FieldByName("CLIENT_ID")->AsString(),
                    RequirementDeletedEvent(Name.Fields()[0]->AsString(), Document), std::nullopt);
    }
    ReturnToApplication(AppID);
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

}  // namespace bv
