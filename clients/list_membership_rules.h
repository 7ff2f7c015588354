#pragma once
// The client's memberships of the list module's lists: the lists the client is not on and the
// lists the client is on, side by side, and the moves between them. The three queries belong to
// the rules and read and write the list tables directly; the marks of a membership are edited in
// place and carry the editor's full name and the time.

#include <memory>
#include <string>
#include <string_view>

namespace cairn {
class TCairnQuery;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view ListMembershipCaptionPrefix = "List Memberships for ";
inline constexpr std::string_view RemoveFromListText = "Remove the client from this list?";
inline constexpr std::string_view NoListsAvailableText =
    "There are either no lists defined or this client is a member of all available lists.";
inline constexpr std::string_view ListMembershipRightsErrorText =
    "An unanticipated User Permissions error has occurred... the application will now terminate.";

// What a rights letter lets the user do with the memberships.
enum TListMembershipAccess : uint8_t {
  lmaChange,    // "A", "W": both lists shown and changed
  lmaReadOnly,  // "R": both lists shown, nothing moved or ticked
  lmaHidden,    // "O": neither list shown
  lmaInvalid,   // any other letter: the program ends
};
TListMembershipAccess ListMembershipAccess(std::string_view Rights);

class TListMembershipRules {
 public:
  // For the main clients table's current client.
  explicit TListMembershipRules(TDataModule1& Module);
  ~TListMembershipRules();

  // "List Memberships for " + first name + " " + last name.
  std::string Caption() const;
  // Opens the three queries.
  void Open();
  cairn::TCairnQuery& QueryAvailableLists() const { return *FAvailable; }
  cairn::TCairnQuery& QueryMemberOfLists() const { return *FMembers; }
  cairn::TCairnQuery& QueryListNameLookUp() const { return *FLookUp; }
  // The name of a list of the module ("" for another).
  std::string ListName(int32_t ListID) const;
  bool CanAdd() const;
  bool CanRemove() const;

  // Moves to the available list, or to the client's membership of a list; false when absent.
  bool SelectAvailable(int32_t ListID);
  bool SelectMembership(int32_t ListID);
  // Puts the client on the available list under the cursor; an error is shown and both lists
  // are read again.
  void AddToList();
  // Asks, then takes the client off the membership under the cursor; likewise.
  void RemoveFromList();
  // Posts a pending change of a membership's marks.
  void PostPending();

 private:
  void ReadBoth();
  TDataModule1& FModule;
  int32_t FPersonID = 0;
  std::string FClientID;
  std::unique_ptr<cairn::TCairnQuery> FAvailable;
  std::unique_ptr<cairn::TCairnQuery> FMembers;
  std::unique_ptr<cairn::TCairnQuery> FLookUp;
};

}  // namespace bv
