#pragma once
// The rules of the lists window: the rights letter it was handed, the fulfilment defaults of the
// shown list kept consistent, deleting a list with its members (and, when asked, its pending
// requests), and the questions asked before the members are edited and the window closes.

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

class TDataModuleLists;

inline constexpr std::string_view SandivoreRightsErrorText =
    "An unanticipated Sandivore User Rights error has occurred";
inline constexpr std::string_view ListsNotOpenText = "QueryLists not open!";
inline constexpr std::string_view SaveListBeforeMembersText =
    "Save your changes to the list before editing the members?";
inline constexpr std::string_view DeleteListQuestionText =
    "Delete the selected list and all list members?";
inline constexpr std::string_view SaveBeforeClosingListsText =
    "Save your changes before closing this window?";
inline constexpr std::string_view SandivoreModuleName = "Brondevalle Sandivore Plug-In";

// What a rights letter lets the user do in the module.
enum TListsAccess : uint8_t {
  laChange,    // "A", "W"
  laReadOnly,  // "R", "O": the lists and members are shown read-only
};
// By the letter's place in "AWRO"; another letter raises SandivoreRightsErrorText.
TListsAccess ListsAccess(std::string_view Rights);

// The host operation of the plug-in surface: true exactly for "Sandivore".
bool GetIsModuleInstalled(std::string_view ModuleName);

class TListsRules {
 public:
  explicit TListsRules(TDataModuleLists& Lists) : FLists(Lists) {}

  // Applies the letter: a reading one reopens the list and member queries read-only. Raises
  // SandivoreRightsErrorText for a letter outside "AWRO".
  TListsAccess ApplyRights(std::string_view Rights);
  // Opens the items, services and lists; "QueryLists not open!" when the lists stay closed.
  void OpenQueries();

  // The shown list's fulfilment defaults: client's own service takes no service, the service's
  // defaults take no item or quantity. Each puts the list into edit only when it has to clear
  // something; answers whether it did.
  bool ServiceChoiceChanged();
  bool ItemsChoiceChanged();
  // Picking a service or an item (or a quantity) selects the specified method of its group.
  void ServicePicked();
  void ItemPicked();

  // Before the members are edited: a pending edit of the list is saved or dropped as the user
  // answers. False when a save was refused (the list stays in its edit).
  bool SettleBeforeMembers();
  // Asks twice; deletes the members and the list, and the pending requests when asked; the
  // History row. Answers whether the list was deleted.
  bool DeleteList();
  // Before the window closes: a pending edit saved or dropped as the user answers. False when
  // a save was refused.
  bool SettleBeforeClosing();

 private:
  bool Settle(std::string_view Question);
  TDataModuleLists& FLists;
};

}  // namespace bv
