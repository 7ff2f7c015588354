/*
 * Turns a rights letter into full or read-only access, keeps the shown list's service and item
 * fields in step with their method letters, and deletes a list with its members. Everything works
 * on the current row of the queries reached through the lists data module, so the class holds no
 * state but that reference. The field rules leave their changes as a pending edit, which is later
 * posted or cancelled by a settling question, or posted by the deletion.
 */
#include "lists/lists_rules.h"

#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "app/user_rights.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/list_fulfilment.h"
#include "schedules/statement.h"

namespace bv {

using namespace cairn;

TListsAccess ListsAccess(std::string_view Rights) {
  switch (RightsLetterPosition(Rights)) {
    case 1:
    case 2:
      return laChange;
    case 3:
    case 4:
      return laReadOnly;
    default:
      throw Exception(SandivoreRightsErrorText);
  }
}

bool GetIsModuleInstalled(std::string_view ModuleName) {
  return ModuleName == "Sandivore";
}

TListsAccess TListsRules::ApplyRights(std::string_view Rights) {
  // An unknown letter throws here, before either query has been reopened.
  const TListsAccess Access = ListsAccess(Rights);
  if (Access == laReadOnly) {
    FLists.ReopenReadOnly(FLists.QueryLists());
    FLists.ReopenReadOnly(FLists.QueryListMembers());
  }
  return Access;
}

void TListsRules::OpenQueries() {
  TDataModule1& Module = FLists.Module();
  // Queries that are already open are skipped, so a repeated call does not reopen them. Only the
  // lists are checked afterwards.
  for (TCairnQuery* Query : {&FLists.QueryItems(), &FLists.QueryServices(), &FLists.QueryLists()})
    if (!Query->Active()) Module.OpenQuery(*Query);
  if (!FLists.QueryLists().Active()) throw Exception(ListsNotOpenText);
}

bool TListsRules::ServiceChoiceChanged() {
  TCairnQuery& Lists = FLists.QueryLists();
  if (!Lists.Active() || Lists.IsEmpty()) return false;
  TField& Used = *Lists.FieldByName("Service_Used");
  if (Lists.FieldByName("Service_Method")->AsString() != "C" || Used.IsNull()) return false;
  // An edit already under way is joined rather than started again. Once the field is cleared, a
  // repeated call finds it null and returns false.
  if (!FLists.ListEditing()) Lists.Edit();
  Used.Clear();
  return true;
}

bool TListsRules::ItemsChoiceChanged() {
  TCairnQuery& Lists = FLists.QueryLists();
  if (!Lists.Active() || Lists.IsEmpty()) return false;
  TField& Item = *Lists.FieldByName("Item_to_Deliver");
  if (Lists.FieldByName("Item_Method")->AsString() != "D" || Item.IsNull()) return false;
  if (!FLists.ListEditing()) Lists.Edit();
  Item.Clear();
  Lists.FieldByName("Quantity")->Clear();
  return true;
}

void TListsRules::ServicePicked() {
  TCairnQuery& Lists = FLists.QueryLists();
  // Leaving early when the method is already "S" keeps the list out of edit, so Settle has no
  // question to ask for an unchanged row.
  if (Lists.FieldByName("Service_Method")->AsString() == "S") return;
  if (!FLists.ListEditing()) Lists.Edit();
  Lists.FieldByName("Service_Method")->SetAsString("S");
}

void TListsRules::ItemPicked() {
  TCairnQuery& Lists = FLists.QueryLists();
  if (Lists.FieldByName("Item_Method")->AsString() == "S") return;
  if (!FLists.ListEditing()) Lists.Edit();
  Lists.FieldByName("Item_Method")->SetAsString("S");
}

// True means the caller may go on: nothing was pending, or the edit was dropped or posted. Only an
// EAbort from Post gives false; other exceptions pass through to the caller.
bool TListsRules::Settle(std::string_view Question) {
  if (!FLists.ListEditing()) return true;
  TDataModule1& Module = FLists.Module();
  if (Module.Prompt().Ask(pkConfirmation, Question, pbYesNo) != paYes) {
    FLists.QueryLists().Cancel();
    return true;
  }
  try {
    FLists.QueryLists().Post();
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

bool TListsRules::SettleBeforeMembers() {
  return Settle(SaveListBeforeMembersText);
}

bool TListsRules::SettleBeforeClosing() {
  return Settle(SaveBeforeClosingListsText);
}

bool TListsRules::DeleteList() {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  TCairnQuery& Lists = FLists.QueryLists();
  if (!Lists.Active() || (Lists.IsEmpty() && !FLists.ListEditing())) return false;
  if (Module.Prompt().Ask(pkWarning, DeleteListQuestionText, pbYesNo) != paYes) return false;
  // A pending edit is posted first, so the ID and name read next come from the saved row. Both are
  // kept in locals because the History text and the request removal need them after the row is
  // gone.
  if (FLists.ListEditing()) Lists.Post();
  const std::optional<int32_t> ListID = FLists.CurrentListID();
  const std::string Name = FLists.CurrentListName();
  if (!ListID) return false;
  {
    TTransactionScope Scope(Module);
    TStatement Statement(Module);
    Statement.Exec("Delete from List_Members where List_ID = :List_ID", {{"List_ID", *ListID}});
    Statement.Exec("Delete from Lists where Record_ID = :Record_ID", {{"Record_ID", *ListID}});
    Scope.Commit();
  }
  // The deletion is already committed when this is asked. The answer decides only about the
  // requests; the History row is written either way.
  const bool Requests = Module.Prompt().Ask(pkWarning, CancelPendingQuestionText, pbYesNo) == paYes;
  {
    TTransactionScope Scope(Module);
    if (Requests) TListFulfilment(FLists).RemovePendingRequests(*ListID);
    AddListHistoryRow(Module, Name + " list deleted.");
    Scope.Commit();
  }
  FLists.ReopenLists();
  if (FLists.QueryListMembers().Active()) FLists.QueryListMembers().Refresh();
  return true;
}

}  // namespace bv
