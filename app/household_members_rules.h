#pragma once
// The list of the other members of a client's household with their delivery settings, shown
// after a delivery change was saved, and the copying of the saved client's settings onto one of
// them. The window (TFormShowHouseholdMembers) shows the rows and calls Migrate.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/delivery_request_rules.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

inline constexpr std::string_view MigratedText =
    "Successfully migrated the delivery information to ";
inline constexpr std::string_view MemberNotFoundText =
    "For some reason the selected Household member could not be \r\nlocated in the Clients table.";
inline constexpr std::string_view MigrationFailedText =
    "Unable to migrate the delivery information: ";

// The Freq column of an ongoing frequency ("Every", "A", "E" or "Other").
std::string MemberFrequencyText(std::string_view OngoingFrequency);

struct THouseholdMemberRow {
  int32_t RecordID = 0, HouseholdID = 0, PersonID = 0;
  std::string Role;
  bool HeadOfHousehold = false;
  std::string LastUpdated;
  std::string FullName;  // first, middle and last name joined by blanks
  std::string Status, StartDate, StopDate, Frequency, DefaultRoute, ServiceDesc;
  std::array<bool, 7> Days{};  // Monday to Sunday
};

class TShowHouseholdMembersRules {
 public:
  TShowHouseholdMembersRules(TDataModule1& Module, TDeliveryRequestRules& Requests);
  ~TShowHouseholdMembersRules();

  // Set by the caller before the list is shown.
  int32_t nHousehold_ID = 0;
  int32_t nCurrentPerson_ID = 0;

  // (Re)reads the other members; a household number of 0 or below lists none. Returns the
  // window's caption: the household's name without trailing blanks and " household".
  std::string Open();
  const std::vector<THouseholdMemberRow>& Members() const { return FMembers; }

  // Copies Snapshot onto the member at Index and re-reads the list. Returns the index the
  // selection moves to (the next member, or the same one when nothing was migrated). Every
  // outcome is reported through the prompt service.
  size_t Migrate(size_t Index, const TDeliverySnapshot& Snapshot);

 private:
  TDataModule1& FModule;
  TDeliveryRequestRules& FRequests;
  std::unique_ptr<cairn::TCairnQuery> FQuery;  // QueryHousehold_Members, read-only
  std::vector<THouseholdMemberRow> FMembers;
};

}  // namespace bv
