/*
 * Lists the other members of a client's household and copies a saved delivery snapshot onto the
 * one picked. Open reads the household's name and then its members through one query object and
 * keeps them as rows in FMembers. Migrate takes an index into those rows, finds the person in the
 * clients table, passes the snapshot on and calls Open again, so indexes taken earlier may no
 * longer fit. The household and person numbers must be set before Open.
 */
#include "app/household_members_rules.h"

#include "app/data_module1.h"
#include "app/text_routines.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"

namespace bv {

namespace {

// A member without a client row is listed too, so that Migrate can say it is missing.
constexpr std::string_view MembersSQL =
    "select H.Record_ID, H.Household_ID, H.Person_ID, H.Role, H.Head_of_Household, "
    "H.Last_Updated, C.FIRST_NAME, C.MID_NAME, C.LAST_NAME, C.STATUS, C.START_DTE, C.STOP_DTE, "
    "C.ONGOING_FREQUENCY, C.DEF_RTE, S.SERVICE_DESC, C.MONDAY, C.TUESDAY, C.WEDNESDAY, "
    "C.THURSDAY, C.FRIDAY, C.SATURDAY, C.SUNDAY from Household_Members H left outer join Clients C "
    "on C.PERSON_ID = H.Person_ID left outer join SERVICES S on S.SERVICE_ID = C.SVCS_USED where "
    "H.Household_ID = :Household_ID and H.Person_ID <> :Person_ID order by H.Record_ID";
constexpr std::string_view HouseholdNameSQL =
    "Select Household_Name from Households where Household_ID = :Household_ID";

// A null date gives an empty text; both dates are null for a member without a client row, because
// of the outer join.
std::string FieldDateText(const cairn::TField* F) {
  return F->IsNull() ? std::string() : cairn::DateToStr(F->AsDateTime());
}

// Without a household the parameter stays empty, so nothing matches.
void BindHousehold(cairn::TCairnQuery& Query, int32_t HouseholdID) {
  if (HouseholdID > 0)
    Query.ParamByName("Household_ID").SetAsInteger(HouseholdID);
  else
    Query.ParamByName("Household_ID").Clear();
}

}  // namespace

// The comparison is exact, so an empty code or a lower-case "a" ends in "Other".
std::string MemberFrequencyText(std::string_view OngoingFrequency) {
  if (OngoingFrequency == "A") return "Every";
  if (OngoingFrequency == "O") return "A";
  if (OngoingFrequency == "B") return "E";
  return "Other";
}

TShowHouseholdMembersRules::TShowHouseholdMembersRules(TDataModule1& Module,
                                                       TDeliveryRequestRules& Requests)
    : FModule(Module), FRequests(Requests), FQuery(std::make_unique<cairn::TCairnQuery>()) {
  const cairn::TCairnQuery& Any = Module.Query("QueryInsertHistory");
  FQuery->SetName("QueryHousehold_Members");
  FQuery->SetSessionName(Any.SessionName());
  FQuery->SetDatabaseName(Any.DatabaseName());
}

// Defined here because the header only declares TCairnQuery, and unique_ptr needs the complete
// type to delete it.
TShowHouseholdMembersRules::~TShowHouseholdMembersRules() = default;

std::string TShowHouseholdMembersRules::Open() {
  // Emptied first, so that a query that raises leaves no rows of an earlier household behind.
  FMembers.clear();
  std::string HouseholdName;
  FQuery->Close();
  FQuery->SetSQLText(HouseholdNameSQL);
  BindHousehold(*FQuery, nHousehold_ID);
  FQuery->Open();
  if (!FQuery->IsEmpty()) HouseholdName = FQuery->FieldByName("Household_Name")->AsString();
  FQuery->Close();

  FQuery->SetSQLText(MembersSQL);
  BindHousehold(*FQuery, nHousehold_ID);
  FQuery->ParamByName("Person_ID").SetAsInteger(nCurrentPerson_ID);
  FQuery->Open();
  for (; !FQuery->Eof(); FQuery->Next()) {
    auto Text = [&](const char* Name) { return FQuery->FieldByName(Name)->AsString(); };
    THouseholdMemberRow R;
    R.RecordID = FQuery->FieldByName("Record_ID")->AsInteger();
    R.HouseholdID = FQuery->FieldByName("Household_ID")->AsInteger();
    R.PersonID = FQuery->FieldByName("Person_ID")->AsInteger();
    R.Role = Text("Role");
    R.HeadOfHousehold = FQuery->FieldByName("Head_of_Household")->AsBoolean();
    R.LastUpdated = Text("Last_Updated");
    // Empty parts are skipped together with their blank: "Ann", no middle name and "Lee" give "Ann
    // Lee".
    for (const char* Part : {"FIRST_NAME", "MID_NAME", "LAST_NAME"}) {
      const std::string Name = Text(Part);
      if (Name.empty()) continue;
      if (!R.FullName.empty()) R.FullName += ' ';
      R.FullName += Name;
    }
    R.Status = Text("STATUS");
    R.StartDate = FieldDateText(FQuery->FieldByName("START_DTE"));
    R.StopDate = FieldDateText(FQuery->FieldByName("STOP_DTE"));
    R.Frequency = MemberFrequencyText(Text("ONGOING_FREQUENCY"));
    R.DefaultRoute = Text("DEF_RTE");
    R.ServiceDesc = Text("SERVICE_DESC");
    for (size_t I = 0; I < 7; ++I)
      R.Days[I] = FQuery->FieldByName(DeliveryDayFields[I])->AsBoolean();
    FMembers.push_back(std::move(R));
  }
  FQuery->Close();
  return TrimTrailingSpaces(HouseholdName) + " household";
}

size_t TShowHouseholdMembersRules::Migrate(size_t Index, const TDeliverySnapshot& Snapshot) {
  if (Index >= FMembers.size()) return Index;
  // A copy, not a reference: Open clears FMembers, and the person's number and name are still
  // needed after it.
  const THouseholdMemberRow Member = FMembers[Index];
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  if (!Clients.Active()) FModule.OpenTable(Clients, false);
  if (!Clients.Locate("PERSON_ID", cairn::Variant(Member.PersonID), {})) {
    FModule.Prompt().Show(pkWarning, MemberNotFoundText);
    return Index;
  }
  try {
    FRequests.MigrateDeliveryInfo(Snapshot);
  } catch (const EAbort&) {
    return Index;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, std::string(MigrationFailedText) + "\r\n" + E.what());
    return Index;
  }
  // Outside the try, so an error while rereading goes to the caller and is not shown as a failed
  // migration.
  Open();
  size_t Same = Index;
  for (size_t I = 0; I < FMembers.size(); ++I)
    if (FMembers[I].PersonID == Member.PersonID) Same = I;
  FModule.Prompt().Show(pkInformation, std::string(MigratedText) + Member.FullName);
  // With four rows, a migration at index 1 returns 2, and one at index 3 returns 3 because no row
  // follows.
  return Same + 1 < FMembers.size() ? Same + 1 : Same;
}

}  // namespace bv
