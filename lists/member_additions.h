#pragma once
// Adding members to a list (every client of a status, every active client of a service, or one
// client) and copying selected members onto another list. A person is on a list at most once:
// every path leaves out or refuses those already on the target list. Each run is one
// transaction, so that a failure adds nobody.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDataModuleLists;

inline constexpr std::string_view NoNewNamesText = "There were no new names to add.";
inline constexpr std::string_view AlreadyListMemberText =
    "That person is already a member of this list!";
// "Successfully added " + n + " new members to the list."
std::string AddedMembersText(int32_t Count);

enum TAddMethod : uint8_t { amStatus, amService, amClient };
enum TDeliveryTypeChoice : uint8_t { dtAll, dtOngoing, dtEpisodic };

// The status drop-down's entries ("No Status" ... "Inactive"); the dialog starts at "Active".
const std::vector<std::string>& AddStatusEntries();
inline constexpr int ActiveStatusEntry = 3;
// The condition of an entry's status: a blank or no value for "No Status".
std::string StatusCondition(int Entry);
// A service entry as the drop-down shows it: the description, three blanks and the number in
// square brackets.
std::string ServiceEntryText(std::string_view Description, int32_t ServiceID);
// The number of an entry: the digits after the first "   [" up to the "]"; none when there are
// none. (A number cut to three characters would name another service.)
std::optional<int32_t> ServiceIDOfEntry(std::string_view Entry);

// A mark from a two-state box ("Y", "N") or a three-state one (none: unknown, written empty).
std::string MarkText(std::optional<bool> Checked);

struct TAddMembersRequest {
  TAddMethod Method = amStatus;
  int StatusEntry = ActiveStatusEntry;
  std::string ServiceEntry;
  std::optional<int32_t> PersonID;  // the client method's pick
  TDeliveryTypeChoice DeliveryType = dtAll;
  bool Invited = false;
  std::optional<bool> Confirmed;  // unknown
};

// The candidates of the status or service method, with the delivery-type condition and the
// persons already on the list left out.
std::string AddCandidateSQL(const TAddMembersRequest& Request);

// A selected member as the copy takes it.
struct TCopiedMember {
  int32_t PersonID = 0;
  std::string ClientID;
  std::string Invited;
  std::string Confirmed;
};

class TMemberAdditions {
 public:
  explicit TMemberAdditions(TDataModuleLists& Lists) : FLists(Lists) {}

  // The status and service methods: adds the candidates and tells how many ("There were no new
  // names to add." for none); the client method: refuses a member already on the list, else
  // adds the one client without a message. Answers the number added.
  int32_t AddMembers(int32_t ListID, const TAddMembersRequest& Request,
                     const std::function<void(int Percent)>& Progress = {});
  // Puts the rows on the target list: on an existing list a person already on it is skipped.
  // Invited and Confirmed: none keeps each row's own mark, else the mark given. Quantity and
  // visibility are not copied (the copy is visible). Answers the number copied.
  int32_t CopyMembers(int32_t TargetListID, bool ExistingTarget,
                      const std::vector<TCopiedMember>& Rows, std::optional<std::string> Invited,
                      std::optional<std::string> Confirmed,
                      const std::function<void(int Percent)>& Progress = {});

 private:
  TDataModuleLists& FLists;
};

}  // namespace bv
