/*
 * Keeps households, their member rows and the clients' HOUSEHOLD_ID in step. THouseholdRules works
 * on the current client: it settles pending edits with a question, then writes member and
 * household rows through direct statements and refreshes or posts the client table.
 * THouseholdMembersRules edits one household's members in a live query, whose before-post handler
 * fills the keys and updates the person's client row through THouseholdRules. Open must come
 * before the other member commands, and Close ends the editing with a clean-up of rows that have
 * no person.
 */
#include "clients/household_rules.h"

#include <vector>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/transaction_scope.h"
#include "clients/module_query.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"
#include "schedules/statement.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;

namespace {

constexpr const char* RoleSection = "wwDBComboBoxRole";

// Reads null as 0, so a client with no household and one with household 0 are treated alike by the
// checks below.
int32_t NumberOf(const TDataSet& DataSet, const char* Field) {
  const cairn::TField* F = DataSet.FieldByName(Field);
  return F->IsNull() ? 0 : F->AsInteger();
}

// Yes posts, No cancels.
void SaveOrCancel(TDataModule1& Module, TDataSet& DataSet, std::string_view Question,
                  TPromptKind Kind = pkConfirmation) {
  if (!Editing(DataSet)) return;
  if (Module.Prompt().Ask(Kind, Question, pbYesNo) == paYes)
    DataSet.Post();
  else
    DataSet.Cancel();
}

TCairnTable& Clients(TDataModule1& Module) {
  return Module.Table("TableClients");
}

}  // namespace

// The outer trim removes the joining blank when one part is empty: "Smith" with no address gives
// "Smith", and two blank parts give the default name.
std::string SuggestedHouseholdName(std::string_view LastName, std::string_view Address1) {
  const std::string Name = std::string(cairn::TrimBlanks(
      std::string(cairn::TrimBlanks(LastName)) + " " + std::string(cairn::TrimBlanks(Address1))));
  return Name.empty() ? std::string(NewHouseholdName) : Name;
}

// The whole string must match, case included. No view is the answer that makes CheckRights end the
// program.
std::optional<THouseholdView> HouseholdViewFor(std::string_view Rights) {
  if (Rights == "A" || Rights == "W") return THouseholdView{};
  if (Rights == "R") return THouseholdView{true, false};
  if (Rights == "O") return THouseholdView{true, true};
  return std::nullopt;
}

// Only the values matter; the keys are mere positions, which AddRoleToHistory numbers anew on each
// write.
std::vector<std::string> ReadRoleHistory(const std::string& IniFile) {
  std::vector<std::string> Roles;
  for (const auto& [Key, Value] : TIniFile(IniFile).ReadSectionValues(RoleSection))
    Roles.push_back(Value);
  return Roles;
}

// The role is trimmed and then compared exactly, so "Son" and "son" are two entries while " Son "
// adds nothing to "Son". A new role goes last and the whole section is rewritten: after "Spouse"
// and "Child", adding "Parent" writes the keys 0, 1 and 2.
void AddRoleToHistory(TDataModule1& Module, const std::string& IniFile, std::string_view Role) {
  const std::string Trimmed(cairn::TrimBlanks(Role));
  if (Trimmed.empty()) return;
  std::vector<std::string> Roles = ReadRoleHistory(IniFile);
  for (const std::string& Known : Roles)
    if (Known == Trimmed) return;
  Roles.push_back(Trimmed);
  std::vector<std::pair<std::string, std::string>> Values;
  for (size_t I = 0; I < Roles.size(); ++I) Values.emplace_back(std::to_string(I), Roles[I]);
  try {
    TIniFile(IniFile).WriteSection(RoleSection, Values);
  } catch (const std::exception&) {
    LogException("AddRoleToHistory", std::current_exception());
    Module.Prompt().Show(pkError, std::string(RoleIniError) + IniFile);
  }
}

// ---- THouseholdRules

bool THouseholdRules::SaveClientFirst(std::string_view Question) {
  TCairnTable& Client = Clients(FModule);
  if (!Editing(Client)) return true;
  switch (FModule.Prompt().Ask(pkConfirmation, Question,
                               static_cast<TPromptButtons>(pbYesNo | pbCancel))) {
    case paYes:
      Client.Post();
      return true;
    case paNo:
      Client.Cancel();
      return true;
    // Any other answer leaves the client in edit with its changes, and the caller must drop its
    // command.
    default:
      return false;
  }
}

std::optional<THouseholdView> THouseholdRules::CheckRights() {
  std::optional<THouseholdView> View = HouseholdViewFor(FModule.cUserRights);
  if (!View) {
    FModule.Prompt().Show(pkError, HouseholdRightsErrorText);
    // The hook may be unset, and the call may return, so callers still have to test the result for
    // no view.
    if (FModule.Hooks().Terminate) FModule.Hooks().Terminate();
  }
  return View;
}

// An empty table has a null maximum, which counts as 0 and gives 1; a maximum of 41 gives 42.
// Names cannot be bound as parameters and become part of the SQL text, so pass fixed table and
// column names only.
int32_t THouseholdRules::NextNumber(std::string_view Table, std::string_view Column) {
  TStatement S(FModule);
  return S.Integer("Select Max(" + std::string(Column) + ") from " + std::string(Table), {})
             .value_or(0) +
         1;
}

std::string THouseholdRules::HouseholdName(int32_t HouseholdID) {
  std::string Name;
  TStatement S(FModule);
  S.ForEach("Select Household_Name from Households where Household_ID = :Household_ID",
            {{"Household_ID", HouseholdID}},
            [&](TDataSet& D) { Name = D.Fields()[0]->AsString(); });
  return Name;
}

// Writes straight to the table, so a client record already loaded does not show the change until
// it is refreshed. An empty HouseholdID needs the second statement, with NULL in its text.
void THouseholdRules::SetPersonsHousehold(int32_t PersonID, std::optional<int32_t> HouseholdID) {
  TStatement S(FModule);
  if (HouseholdID)
    S.Exec("Update Clients set Household_ID = :Household_ID where Person_ID = :Person_ID",
           {{"Household_ID", *HouseholdID}, {"Person_ID", PersonID}});
  else
    S.Exec("Update Clients set Household_ID = NULL where Person_ID = :Person_ID",
           {{"Person_ID", PersonID}});
}

int32_t THouseholdRules::InsertHousehold(std::string_view Name) {
  // The table gives no numbers of its own: the new row takes the next one, and is found again
  // by its name, time stamp and user.
  const cairn::TDateTime Stamp = cairn::Now();
  TStatement S(FModule);
  S.Exec(
      "Insert into Households (Household_ID, Household_Name, Create_Date, Last_Updated, User) "
      "values (:Household_ID, :Household_Name, :Create_Date, :Last_Updated, :User)",
      {{"Household_ID", NextNumber("Households", "Household_ID")},
       {"Household_Name", std::string(Name)},
       {"Create_Date", TDateValue{cairn::DateOf(Stamp)}},
       {"Last_Updated", TStampValue{Stamp}},
       {"User", FModule.cUserFullName}});
  // The same Stamp value serves the insert and this search; a second call of Now would not match
  // the row. When no row is found the result is -1, which FinishWizard treats as a failure.
  return S
      .Integer(
          "Select Household_ID from Households where Household_Name = :Household_Name and "
          "Last_Updated = :Last_Updated and User = :User",
          {{"Household_Name", std::string(Name)},
           {"Last_Updated", TStampValue{Stamp}},
           {"User", FModule.cUserFullName}})
      .value_or(-1);
}

// Creates the household row only. The current client lends its name and address but does not
// become a member; that takes AddPersonTo.
int32_t THouseholdRules::NewHousehold() {
  TCairnTable& Client = Clients(FModule);
  return InsertHousehold(SuggestedHouseholdName(Client.FieldByName("LAST_NAME")->AsString(),
                                                Client.FieldByName("ADDRESS1")->AsString()));
}

// Callers first check that the client has no household and settle its pending edits, because the
// Post here would save whatever else is still being edited. The member row is inserted before the
// client's HOUSEHOLD_ID is set.
void THouseholdRules::JoinCurrentClient(int32_t HouseholdID, std::string_view Role, bool Head) {
  TCairnTable& Client = Clients(FModule);
  TStatement S(FModule);
  S.Exec(
      "Insert into Household_Members (Record_ID, Household_ID, Person_ID, Role, "
      "Head_of_Household, Last_Updated) values (:Record_ID, :Household_ID, :Person_ID, :Role, "
      ":Head_of_Household, :Last_Updated)",
      {{"Record_ID", NextNumber("Household_Members", "Record_ID")},
       {"Household_ID", HouseholdID},
       {"Person_ID", Client.FieldByName("PERSON_ID")->AsInteger()},
       {"Role", std::string(Role)},
       {"Head_of_Household", Head},
       {"Last_Updated", TStampValue{cairn::Now()}}});
  Client.Edit();
  Client.FieldByName("HOUSEHOLD_ID")->SetAsInteger(HouseholdID);
  Client.Post();
  Client.FlushBuffers();
}

bool THouseholdRules::AddPersonTo(int32_t HouseholdID) {
  TCairnTable& Client = Clients(FModule);
  // Tested before the save question, so a client who is refused is not asked about their edits.
  if (NumberOf(Client, "HOUSEHOLD_ID") != 0) {
    FModule.Prompt().Show(pkWarning, AlreadyMemberText);
    return false;
  }
  SaveOrCancel(FModule, Client, SaveBeforeAddingText);
  JoinCurrentClient(HouseholdID, "", false);
  return true;
}

bool THouseholdRules::DeleteHousehold(int32_t HouseholdID) {
  if (FModule.Prompt().Ask(pkWarning, DeleteHouseholdText, pbYesNo) != paYes) return false;
  TCairnTable& Client = Clients(FModule);
  // The client's open edit matters only when that client is in this household, as the statements
  // below then change the very row being edited.
  if (NumberOf(Client, "HOUSEHOLD_ID") == HouseholdID)
    SaveOrCancel(FModule, Client, SaveBeforeDeletingText);
  // All three or none: members without a household, or a household whose members' clients
  // point nowhere, would be left by a failure half way.
  TTransactionScope Scope(FModule);
  TStatement S(FModule);
  for (const char* SQL :
       {"Update Clients set Household_ID = NULL where Household_ID = :Household_ID",
        "Delete from Household_Members where Household_ID = :Household_ID",
        "Delete from Households where Household_ID = :Household_ID"})
    S.Exec(SQL, {{"Household_ID", HouseholdID}});
  Scope.Commit();
  // The statements went past the client table, whose loaded record may still hold the deleted
  // household's number.
  if (Client.Active()) Client.Refresh();
  return true;
}

// Does nothing, and shows no notice, when no filter is set. FilterOff is optional; when set, it
// brings the window's filter display in line with the table.
void THouseholdRules::LiftClientFilter(std::string_view Notice) {
  TCairnTable& Client = Clients(FModule);
  if (!Client.Filtered()) return;
  FModule.Prompt().Show(pkInformation, Notice);
  Client.SetFiltered(false);
  if (FilterOff) FilterOff();
}

void THouseholdRules::JumpToHead() {
  TCairnTable& Client = Clients(FModule);
  if (NumberOf(Client, "HOUSEHOLD_ID") == 0) {
    FModule.Prompt().Show(pkInformation, NotInHouseholdText);
    return;
  }
  // A filter could hide the head's row from the Locate below.
  LiftClientFilter(FilterOffForHeadText);
  TCairnQuery& Heads = FModule.Query("QueryGetHeadOfHouseholdPersonID");
  const std::string Index = Client.IndexName();
  // Closes the query and puts the former index back on each return from here on. Errors are logged
  // and not passed on, since an exception leaving a destructor would end the program.
  struct TRestore {
    TCairnQuery& Heads;
    TCairnTable& Client;
    std::string Index;
    ~TRestore() {
      Heads.Close();
      try {
        if (Client.IndexName() != Index) Client.SetIndexName(Index);
      } catch (...) {
        LogException("JumpToHead", std::current_exception());
      }
    }
  } Restore{Heads, Client, Index};
  Heads.Close();
  Heads.ParamByName("Household_ID").SetAsInteger(NumberOf(Client, "HOUSEHOLD_ID"));
  Heads.ParamByName("Person_ID").SetAsInteger(NumberOf(Client, "PERSON_ID"));
  FModule.OpenQuery(Heads);
  if (Heads.IsEmpty()) {
    FModule.Prompt().Show(pkInformation, NoHeadText);
    return;
  }
  const int32_t Head = Heads.FieldByName("Person_ID")->AsInteger();
  Client.SetIndexName("Person_ID");
  // Taken after the index switch and used before the index is restored, so the bookmark is set and
  // followed under the same index.
  const cairn::TBookmark Place = Client.GetBookmark();
  bool Found = false;
  try {
    // An error during the search is logged and then handled like a head that was not found: the
    // message appears and the cursor returns to the former client.
    Found = Client.Locate("PERSON_ID", cairn::Variant(Head), {});
  } catch (const std::exception&) {
    LogException("JumpToHead", std::current_exception());
  }
  if (!Found) {
    FModule.Prompt().Show(pkError, HeadNotLocatedText);
    Client.GotoBookmark(Place);
  }
}

// Refuses a client who has a household before creating anything, so a refusal leaves no empty
// household behind.
bool THouseholdRules::FinishWizard(bool NewHousehold, std::string_view NewName, int32_t ExistingID,
                                   std::string_view Role, bool Head) {
  TCairnTable& Client = Clients(FModule);
  // Settled first, because JoinCurrentClient posts the client record at the end.
  if (Client.State() == cairn::dsEdit) SaveOrCancel(FModule, Client, SaveBeforeWizardFinishText);
  // One household per person, as in the households editor.
  if (NumberOf(Client, "HOUSEHOLD_ID") != 0) {
    FModule.Prompt().Show(pkWarning, AlreadyMemberText);
    return false;
  }
  int32_t HouseholdID = ExistingID;
  if (NewHousehold) {
    try {
      HouseholdID = InsertHousehold(NewName);
    } catch (const std::exception& E) {
      LogException("FinishWizard", std::current_exception());
      FModule.Prompt().Show(pkError, E.what());
      HouseholdID = -1;
    }
  }
  // Catches three cases at once: an insert that failed, a new row not found again (-1), and an
  // existing household number of 0 or below. After a failed insert the user sees the error itself
  // and then this message.
  if (HouseholdID < 1) {
    FModule.Prompt().Show(pkError, WizardFailedText);
    return false;
  }
  JoinCurrentClient(HouseholdID, Role, Head);
  return true;
}

// ---- THouseholdMembersRules

THouseholdMembersRules::THouseholdMembersRules(THouseholdRules& Households, int32_t HouseholdID)
    : FHouseholds(Households),
      FHouseholdID(HouseholdID),
      FMembers(NewModuleQuery(
          Households.Module(), "QueryHousehold_Members",
          "Select Record_ID, Household_ID, Person_ID, Role, head_of_household, Last_Updated from "
          "Household_Members where Household_ID = :Household_ID",
          true)) {
  // The handler holds this object's address. That stays valid because the object owns the query
  // and can be neither copied nor moved.
  FMembers->SetBeforePost([this](TDataSet& Row) { BeforePost(Row); });
  FMembers->SetAfterOpen(
      [](TDataSet& D) { TDataModule1::QueryAfterOpen(static_cast<TCairnQuery&>(D)); });
  Households.Module().BindErrorHandlers(*FMembers);
}

// Defined here because the header only declares TCairnQuery, and the unique_ptr needs the full
// type to delete it.
THouseholdMembersRules::~THouseholdMembersRules() = default;

std::string THouseholdMembersRules::Open(int32_t CurrentPersonID) {
  FMembers->Close();
  FMembers->ParamByName("Household_ID").SetAsInteger(FHouseholdID);
  FHouseholds.Module().OpenQuery(*FMembers);
  // A person who is not among the members is no error; the result of the search is not used.
  if (CurrentPersonID > 0) FMembers->Locate("Person_ID", cairn::Variant(CurrentPersonID), {});
  std::string Name = FHouseholds.HouseholdName(FHouseholdID);
  while (!Name.empty() && Name.back() == ' ') Name.pop_back();
  return Name + " household";
}

// Runs for each post of a member row, whichever command caused it. The household is filled in
// first because the client update at the end reads it from the row. A row that has its Record_ID
// keeps it, and a row without a person may be posted but changes no client.
void THouseholdMembersRules::BeforePost(TDataSet& Row) {
  if (NumberOf(Row, "Household_ID") == 0)
    Row.FieldByName("Household_ID")->SetAsInteger(FHouseholdID);
  if (Row.FieldByName("Record_ID")->IsNull())
    Row.FieldByName("Record_ID")
        ->SetAsInteger(FHouseholds.NextNumber("Household_Members", "Record_ID"));
  Row.FieldByName("Last_Updated")->SetAsDateTime(cairn::Now());
  if (NumberOf(Row, "Person_ID") > 0)
    FHouseholds.SetPersonsHousehold(NumberOf(Row, "Person_ID"), NumberOf(Row, "Household_ID"));
}

void THouseholdMembersRules::AddMember() {
  if (FHouseholdID <= 0) return;
  // Posting the pending row first sends it through BeforePost, so its person gets the household
  // before the new row starts.
  if (Editing(*FMembers)) FMembers->Post();
  FMembers->Append();
}

// Exchanging the person of a saved row would leave the former person's HOUSEHOLD_ID pointing here,
// as BeforePost only sets the new person's.
bool THouseholdMembersRules::PersonEditable() const {
  return FMembers->State() == cairn::dsInsert;
}

bool THouseholdMembersRules::RemoveSelected() {
  TDataModule1& Module = FHouseholds.Module();
  if (Module.Prompt().Ask(pkConfirmation, RemoveMemberText, pbYesNo) != paYes) return false;
  TCairnTable& Client = Clients(Module);
  // When the member is also the current client, their open edit is settled before the client row
  // changes underneath it.
  if (NumberOf(*FMembers, "Person_ID") == NumberOf(Client, "PERSON_ID"))
    SaveOrCancel(Module, Client, SaveBeforeRemovingText);
  if (Editing(*FMembers)) FMembers->Post();
  if (FMembers->IsEmpty()) return false;
  // Read before the Delete, after which the cursor no longer stands on this member.
  const int32_t Person = NumberOf(*FMembers, "Person_ID");
  FMembers->Delete();
  // A row without a person has no client to clear. The Refresh below then shows the current client
  // without the household if it was the one removed.
  if (Person > 0) FHouseholds.SetPersonsHousehold(Person, std::nullopt);
  if (Client.Active()) Client.Refresh();
  return true;
}

bool THouseholdMembersRules::LocateSelected() {
  TDataModule1& Module = FHouseholds.Module();
  // The filter goes off before the search, as it could hide the member's client row; it stays off
  // even when nothing is found.
  FHouseholds.LiftClientFilter(FilterOffForMemberText);
  TCairnTable& Client = Clients(Module);
  if (!FMembers->IsEmpty() &&
      Client.Locate("PERSON_ID", cairn::Variant(NumberOf(*FMembers, "Person_ID")), {}))
    return true;
  Module.Prompt().Show(pkInformation, MemberNotLocatedText);
  return false;
}

void THouseholdMembersRules::Close() {
  TDataModule1& Module = FHouseholds.Module();
  if (FMembers->Active()) {
    // A row without a person is not offered for saving: it would go below anyway.
    if (Editing(*FMembers) && NumberOf(*FMembers, "Person_ID") == 0) FMembers->Cancel();
    // A Yes posts through BeforePost, so the last edited member also updates their client row.
    SaveOrCancel(Module, *FMembers, SaveMemberText, pkWarning);
    // Rows added and left without a person go.
    TStatement S(Module);
    // Covers rows that were posted earlier without a person, such as the first of two rows when
    // AddMember is called twice in a row. The condition on Household_ID keeps other households'
    // rows out of it.
    S.Exec(
        "Delete from Household_Members where Household_ID = :Household_ID and (Person_ID is "
        "null or Person_ID = 0)",
        {{"Household_ID", FHouseholdID}});
  }
  FMembers->Close();
}

}  // namespace bv
