/*
 * Adds clients to a list, either one by ID, all that match a status or service, or rows copied
 * from elsewhere. Each path first collects the new memberships in memory, leaving out persons
 * already on the target list, and then hands them to one insert routine that writes them in a
 * single transaction. The request's marks become the stored "Y", "N" or empty text on the way. The
 * SQL pieces are joined as plain text, so their leading and trailing spaces matter.
 */
#include "lists/member_additions.h"

#include <charconv>
#include <unordered_set>

#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"
#include "schedules/statement.h"

namespace bv {

using namespace cairn;

namespace {

constexpr std::string_view MemberOfListSQL =
    "Select  Person_ID from List_Members where List_ID = :List_ID and Person_ID = :Person_ID";
constexpr std::string_view ListPersonsSQL =
    "Select Person_ID from List_Members where List_ID = :List_ID";
constexpr std::string_view NotOnListSQL =
    " and not Person_ID in (Select Person_ID from List_Members where List_ID = :List_ID) ";

struct TNewMember {
  int32_t PersonID = 0;
  std::string ClientID;
  std::string Invited;
  std::string Confirmed;
};

// Writes the memberships in one transaction, as rows of the table (one statement per member
// would cost the statement's set-up every time): visible, Updated_By left empty, dated today.
void InsertMembers(TDataModule1& Module, int32_t ListID, const std::vector<TNewMember>& Members,
                   const std::function<void(int Percent)>& Progress) {
  const std::unique_ptr<TCairnTable> Owned =
      NewModuleTable(Module, "TableListMembers", "List_Members");
  TCairnTable& Table = *Owned;
  // Declared before the transaction scope and therefore destroyed after it, so progress returns to
  // 0 once the transaction has ended, on success and on failure alike.
  TScopeExit Reset([&Progress] {
    if (Progress) Progress(0);
  });
  TTransactionScope Scope(Module);
  Module.OpenTable(Table, false);
  // Covers an exception inside the loop: a row appended but not yet posted is cancelled before the
  // table is closed.
  TScopeExit Close([&Table] {
    if (Table.State() == dsInsert) Table.Cancel();
    Table.Close();
  });
  // The fields are looked up once, since looking them up by name inside the loop would repeat the
  // search for every member.
  TField& List = *Table.FieldByName("List_ID");
  TField& Person = *Table.FieldByName("Person_ID");
  TField& Client = *Table.FieldByName("Client_ID");
  TField& Visible = *Table.FieldByName("RecVisible");
  TField& Invited = *Table.FieldByName("Invited");
  TField& Confirmed = *Table.FieldByName("Confirmed");
  TField& Created = *Table.FieldByName("Create_Date");
  TField& Updated = *Table.FieldByName("Last_Update");
  // Taken once so that a run passing midnight gives all its rows the same creation date;
  // Last_Update takes the time of each row instead.
  const TDateTime Today = cairn::Today();
  const size_t Count = Members.size();
  for (size_t I = 0; I < Count; ++I) {
    const TNewMember& M = Members[I];
    Table.Append();
    List.SetAsInteger(ListID);
    Person.SetAsInteger(M.PersonID);
    Client.SetAsString(M.ClientID);
    Visible.SetAsBoolean(true);
    Invited.SetAsString(M.Invited);
    Confirmed.SetAsString(M.Confirmed);
    Created.SetAsDateTime(Today);
    Updated.SetAsDateTime(Now());
    Table.Post();
    // Reports the share finished after each post: three members give 33, 66 and 100. An empty list
    // never reaches the division.
    if (Progress) Progress(static_cast<int>((I + 1) * 100 / Count));
  }
  // On the normal path the table is closed here, ahead of the commit. Dismissing the guard first
  // keeps it from closing the table a second time.
  Close.Dismiss();
  Table.Close();
  Scope.Commit();
}

}  // namespace

std::string AddedMembersText(int32_t Count) {
  return "Successfully added " + std::to_string(Count) + " new members to the list.";
}

const std::vector<std::string>& AddStatusEntries() {
  // The order is a contract with StatusCondition, which takes the position in this list: entry 2,
  // "Wait Listed", selects status 'W'. Change both together.
  static const std::vector<std::string> Entries = {"No Status", "Never Started", "Wait Listed",
                                                   "Active",    "Stopped",       "Inactive"};
  return Entries;
}

std::string StatusCondition(int Entry) {
  switch (Entry) {
    case 0:
      // The parentheses are needed because further "and" conditions follow. Without them those
      // would bind only to the null test, and clients with a blank status would skip the other
      // conditions.
      return "(Status = ' ' or Status is Null) ";
    case 1:
      return "Status = 'N' ";
    case 2:
      return "Status = 'W' ";
    case 3:
      return "Status = 'A' ";
    case 4:
      return "Status = 'S' ";
    case 5:
      return "Status = 'I' ";
    default:
      // Empty marks an entry outside 0 to 5. AddMembers tests for it before building the
      // statement, which would otherwise have nothing between "where" and "and".
      return {};
  }
}

// ServiceIDOfEntry reads the number back out of this text, so the three spaces and the brackets
// must stay the same in both.
std::string ServiceEntryText(std::string_view Description, int32_t ServiceID) {
  return std::string(Description) + "   [" + std::to_string(ServiceID) + "]";
}

// Takes the text between the separator and the next "]", so "Lunch   [12]" gives 12. None is
// returned when the separator is missing, the brackets are empty, the number does not fit 32 bits,
// or anything but the number stands there, as in "[12a]".
std::optional<int32_t> ServiceIDOfEntry(std::string_view Entry) {
  const size_t Open = Entry.find("   [");
  if (Open == std::string_view::npos) return std::nullopt;
  std::string_view Code = Entry.substr(Open + 4);
  Code = Code.substr(0, Code.find(']'));
  int32_t Value = 0;
  const auto [End, Error] = std::from_chars(Code.data(), Code.data() + Code.size(), Value);
  if (Code.empty() || Error != std::errc() || End != Code.data() + Code.size()) return std::nullopt;
  return Value;
}

// An unset choice is stored as empty text, which keeps it apart from an explicit "N".
std::string MarkText(std::optional<bool> Checked) {
  if (!Checked) return {};
  return *Checked ? "Y" : "N";
}

// The caller must bind List_ID for both methods and Svcs_Used for the service method only. Status
// entry 3 with ongoing delivery yields the conditions Status = 'A', Delivery_Type = 'O' and not
// yet on the list; a delivery type other than the two tested adds no condition.
std::string AddCandidateSQL(const TAddMembersRequest& Request) {
  std::string SQL;
  if (Request.Method == amService)
    SQL =
        "Select Person_ID, Client_ID from Clients where Clients.Status='A'  and "
        "Clients.Svcs_Used = :Svcs_Used ";
  else
    SQL = "Select Person_ID, Client_ID from Clients where " + StatusCondition(Request.StatusEntry);
  if (Request.DeliveryType == dtOngoing) SQL += "and Clients.Delivery_Type = 'O' ";
  if (Request.DeliveryType == dtEpisodic) SQL += "and Clients.Delivery_Type = 'E' ";
  return SQL + std::string(NotOnListSQL);
}

int32_t TMemberAdditions::AddMembers(int32_t ListID, const TAddMembersRequest& Request,
                                     const std::function<void(int Percent)>& Progress) {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  TStatement Statement(Module);
  const std::string Invited = MarkText(Request.Invited);
  const std::string Confirmed = MarkText(Request.Confirmed);
  // A single client is checked for membership separately so that the user can be told about it.
  // The other methods exclude existing members inside their statement.
  if (Request.Method == amClient) {
    if (!Request.PersonID) return 0;
    bool Present = false;
    Statement.ForEach(MemberOfListSQL, {{"List_ID", ListID}, {"Person_ID", *Request.PersonID}},
                      [&Present](TDataSet&) { Present = true; });
    if (Present) {
      Module.Prompt().Show(pkInformation, AlreadyListMemberText);
      return 0;
    }
    std::vector<TNewMember> One;
    Statement.ForEach(
        "Select Person_ID, Client_ID from Clients where Person_ID = :Person_ID",
        {{"Person_ID", *Request.PersonID}}, [&](TDataSet& Row) {
          // Keeps the first row only, so at most one membership is written. With no such client
          // the list stays empty and the result is 0 without a message.
          if (One.empty())
            One.push_back({Row.FieldByName("Person_ID")->AsInteger(),
                           Row.FieldByName("Client_ID")->AsString(), Invited, Confirmed});
        });
    if (One.empty()) return 0;
    InsertMembers(Module, ListID, One, Progress);
    return 1;
  }
  // Candidates are gathered completely before anything is inserted, because their statement itself
  // reads List_Members, the table the insert writes to.
  std::vector<TNewMember> Candidates;
  const auto Take = [&](TDataSet& Row) {
    Candidates.push_back({Row.FieldByName("Person_ID")->AsInteger(),
                          Row.FieldByName("Client_ID")->AsString(), Invited, Confirmed});
  };
  if (Request.Method == amService) {
    // No number in the entry: no service, and the statement would be incomplete.
    const std::optional<int32_t> Service = ServiceIDOfEntry(Request.ServiceEntry);
    if (!Service) throw Exception("No service has been chosen.");
    Statement.ForEach(AddCandidateSQL(Request), {{"Svcs_Used", *Service}, {"List_ID", ListID}},
                      Take);
  } else {
    if (StatusCondition(Request.StatusEntry).empty()) throw Exception("No status has been chosen.");
    Statement.ForEach(AddCandidateSQL(Request), {{"List_ID", ListID}}, Take);
  }
  if (Candidates.empty()) {
    Module.Prompt().Show(pkInformation, NoNewNamesText);
    return 0;
  }
  InsertMembers(Module, ListID, Candidates, Progress);
  const int32_t Count = static_cast<int32_t>(Candidates.size());
  Module.Prompt().Show(pkInformation, AddedMembersText(Count));
  return Count;
}

int32_t TMemberAdditions::CopyMembers(int32_t TargetListID, bool ExistingTarget,
                                      const std::vector<TCopiedMember>& Rows,
                                      std::optional<std::string> Invited,
                                      std::optional<std::string> Confirmed,
                                      const std::function<void(int Percent)>& Progress) {
  TDataModule1& Module = FLists.Module();
  Module.RequireRight(rkWrite);
  // Holds everyone who must not be added again. It starts with the target's members when the
  // target exists and empty otherwise, and grows with each row taken.
  std::unordered_set<int32_t> Present;
  if (ExistingTarget) {
    TStatement Statement(Module);
    Statement.ForEach(ListPersonsSQL, {{"List_ID", TargetListID}}, [&Present](TDataSet& Row) {
      Present.insert(Row.FieldByName("Person_ID")->AsInteger());
    });
  }
  std::vector<TNewMember> Copies;
  for (const TCopiedMember& Row : Rows) {
    if (Present.contains(Row.PersonID)) continue;
    // Recording the person at once also drops repeats within the rows, the first one winning. With
    // 5 on the target and rows for 5, 7 and 7, one copy of 7 is written and the result is 1.
    Present.insert(Row.PersonID);
    // A given mark replaces the row's own, even when it is empty text; only an unset one keeps
    // what the row had.
    Copies.push_back({Row.PersonID, Row.ClientID, Invited ? *Invited : Row.Invited,
                      Confirmed ? *Confirmed : Row.Confirmed});
  }
  if (!Copies.empty()) InsertMembers(Module, TargetListID, Copies, Progress);
  return static_cast<int32_t>(Copies.size());
}

}  // namespace bv
