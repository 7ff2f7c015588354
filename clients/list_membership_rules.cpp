/*
 * Shows which lists a client is on and which it could still join, and moves it between the two.
 * The constructor fixes the person from the current row of TableClients; Open must come next,
 * since it opens the look-up and reads both lists for that person. Adding or removing changes
 * FMembers alone, and ReadBoth then reruns both queries so the available side follows. Handlers on
 * FMembers check the write right and stamp inserts and edits, so changes made directly on the
 * query pass through them too.
 */
#include "clients/list_membership_rules.h"

#include <exception>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TDataSet;

namespace {

constexpr const char* AvailableSQL =
    "Select Record_ID, List_Name from Lists where Reason = 'LST' and Record_ID not in (Select "
    "List_ID from List_Members where Person_ID = :Person_ID) order by List_Name";
// Reason is not tested here, unlike in the other two statements, so a membership in a list of
// another kind can appear, and ListName answers "" for it.
constexpr const char* MembersSQL =
    "Select Person_ID, Client_ID, List_ID, Invited, Confirmed, RecVisible, Create_Date, "
    "Updated_By, Last_Update from List_Members where Person_ID = :Person_ID";
constexpr const char* LookUpSQL = "Select Record_ID, List_Name from Lists where Reason = 'LST'";

std::unique_ptr<TCairnQuery> MakeQuery(TDataModule1& Module, const char* Name, const char* SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

}  // namespace

TListMembershipAccess ListMembershipAccess(std::string_view Rights) {
  if (Rights == "A" || Rights == "W") return lmaChange;
  if (Rights == "R") return lmaReadOnly;
  if (Rights == "O") return lmaHidden;
  return lmaInvalid;
}

TListMembershipRules::TListMembershipRules(TDataModule1& Module)
    : FModule(Module),
      FAvailable(MakeQuery(Module, "QueryAvailableLists", AvailableSQL)),
      FMembers(MakeQuery(Module, "QueryMemberOfLists", MembersSQL)),
      FLookUp(MakeQuery(Module, "QueryListNameLookUp", LookUpSQL)) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  FPersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  FClientID = Clients.FieldByName("CLIENT_ID")->AsString();
  FMembers->SetRequestLive(true);
  // The rights gate on every change, whatever the window lets through.
  const auto Gate = [this](TDataSet&) { FModule.RequireRight(rkWrite); };
  FMembers->SetBeforeInsert(Gate);
  FMembers->SetBeforeEdit(Gate);
  FMembers->SetBeforeDelete(Gate);
  // Runs as part of Append, before AddToList sets its own fields, so a new membership already
  // carries the person and the stamps.
  FMembers->SetAfterInsert([this](TDataSet& D) {
    D.FieldByName("Person_ID")->SetAsInteger(FPersonID);
    D.FieldByName("Client_ID")->SetAsString(FClientID);
    D.FieldByName("Create_Date")->SetAsDateTime(cairn::DateOf(cairn::Now()));
    D.FieldByName("Updated_By")->SetAsString(FModule.cUserFullName);
    D.FieldByName("Last_Update")->SetAsDateTime(cairn::Now());
  });
  // The stamp is set as the edit begins, so Last_Update holds the time the edit started, not that
  // of Post.
  FMembers->SetAfterEdit([this](TDataSet& D) {
    D.FieldByName("Last_Update")->SetAsDateTime(cairn::Now());
    D.FieldByName("Updated_By")->SetAsString(FModule.cUserFullName);
  });
}

TListMembershipRules::~TListMembershipRules() = default;

std::string TListMembershipRules::Caption() const {
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  return std::string(ListMembershipCaptionPrefix) + Clients.FieldByName("FIRST_NAME")->AsString() +
         " " + Clients.FieldByName("LAST_NAME")->AsString();
}

void TListMembershipRules::Open() {
  FLookUp->Open();
  ReadBoth();
}

void TListMembershipRules::ReadBoth() {
  for (TCairnQuery* Query : {FMembers.get(), FAvailable.get()}) {
    // A row whose Post failed is still in edit or insert here; cancelling it drops the change
    // before Close. The parameter is then set while the query is closed, so Open reads with it.
    if (Editing(*Query)) Query->Cancel();
    Query->Close();
    Query->ParamByName("Person_ID").SetAsInteger(FPersonID);
    Query->Open();
  }
}

std::string TListMembershipRules::ListName(int32_t ListID) const {
  return FLookUp->Locate("Record_ID", cairn::Variant(ListID), {})
             ? FLookUp->FieldByName("List_Name")->AsString()
             : std::string();
}

bool TListMembershipRules::SelectAvailable(int32_t ListID) {
  return FAvailable->Locate("Record_ID", cairn::Variant(ListID), {});
}

bool TListMembershipRules::SelectMembership(int32_t ListID) {
  // Staying on the current row leaves an edit in progress open. The IsEmpty test keeps an empty
  // result from passing for a match.
  if (FMembers->FieldByName("List_ID")->AsInteger() == ListID && !FMembers->IsEmpty()) return true;
  PostPending();
  return FMembers->Locate("List_ID", cairn::Variant(ListID), {});
}

bool TListMembershipRules::CanAdd() const { return FAvailable->Active() && !FAvailable->IsEmpty(); }

bool TListMembershipRules::CanRemove() const { return FMembers->Active() && !FMembers->IsEmpty(); }

void TListMembershipRules::AddToList() {
  try {
    if (!CanAdd()) return;
    // An earlier edit is saved first; if that fails, the new membership is not started and the
    // reread below drops the edit.
    PostPending();
    const int32_t ListID = FAvailable->FieldByName("Record_ID")->AsInteger();
    FMembers->Append();
    FMembers->FieldByName("List_ID")->SetAsInteger(ListID);
    FMembers->FieldByName("RecVisible")->SetAsBoolean(true);
    FMembers->FieldByName("Invited")->SetAsString("N");
    FMembers->FieldByName("Confirmed")->SetAsString(" ");
    FMembers->Post();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  ReadBoth();
}

void TListMembershipRules::RemoveFromList() {
  // Checked before the question, so a user without the right is not asked to confirm something the
  // gate would refuse.
  if (!FModule.Allows(rkWrite)) {
    FModule.Prompt().Show(pkError, RightsRefusedText);
    return;
  }
  if (FModule.Prompt().Ask(pkConfirmation, RemoveFromListText, pbYesNo) != paYes) return;
  try {
    PostPending();
    if (!FMembers->IsEmpty()) FMembers->Delete();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  ReadBoth();
}

void TListMembershipRules::PostPending() {
  if (Editing(*FMembers)) FMembers->Post();
}

}  // namespace bv
