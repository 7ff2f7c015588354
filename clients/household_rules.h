#pragma once
// Households: the main window's household commands, the households editor (new household, add
// the current client, delete a household), the members editor (add, remove, locate, the clean-up
// when it closes), the jump to the head of the household and the household wizard. A member's
// Clients.HOUSEHOLD_ID always follows its member row.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view SaveBeforeMembersText =
    "Save your edits to the Client \r\nbefore editing the Household?";
inline constexpr std::string_view SaveBeforeHouseholdsText =
    "Save your edits to the Client \r\nbefore displaying the Households?";
inline constexpr std::string_view SaveBeforeWizardText =
    "Save your edits to the Client before\r\nstarting the Household Wizard?";
inline constexpr std::string_view NotYetMemberText =
    "This client is not yet a member of a household.\r\nInstead of the household members, \r\nall "
    "households will be displayed.";
inline constexpr std::string_view HouseholdRightsErrorText =
    "An unanticipated User Permissions error has occurred... the application will now terminate.";
inline constexpr std::string_view SaveHouseholdText = "Save your changes to this household?";
inline constexpr std::string_view NewHouseholdName = "New Household";
inline constexpr std::string_view AlreadyMemberText =
    "This person is already a member of a household.\n\rRemove them from their current household "
    "before attempting to add them to a new household.";
inline constexpr std::string_view SaveBeforeAddingText =
    "Save your changes to the Client's information\r\nbefore adding them to the household?";
inline constexpr std::string_view DeleteHouseholdText =
    "Delete the selected household and all associated member information?";
inline constexpr std::string_view SaveBeforeDeletingText =
    "Save your changes to the Client's information\r\nbefore deleting this household?";
inline constexpr std::string_view RemoveMemberText =
    "Remove the selected individual from the household?";
inline constexpr std::string_view SaveBeforeRemovingText =
    "Save your changes to the Client's information\r\nbefore removing them from the household?";
inline constexpr std::string_view FilterOffForMemberText =
    "You have a filter currently active. The filter will now be turned \r\noff in order to locate "
    "the Household Member.";
inline constexpr std::string_view MemberNotLocatedText =
    "Unable to locate the household member using the Person ID!";
inline constexpr std::string_view SaveMemberText = "Save your changes to this household member?";
inline constexpr std::string_view RoleIniError = "Error writing to the ini file:\r\n";
inline constexpr std::string_view NotInHouseholdText =
    "This client is not a member of a household.";
inline constexpr std::string_view FilterOffForHeadText =
    "You have a filter active. In order to ensure locating the\r\nHead of Household, the filter "
    "will now be inactivated.";
inline constexpr std::string_view NoHeadText =
    "A Head of Household does not appear to have been assigned.\r\nIf the current client is a "
    "Head of Household, they were not included in the search.";
inline constexpr std::string_view HeadNotLocatedText =
    "The Head of Household could not be located\r\ndue to an unexpected error.";
inline constexpr std::string_view SaveBeforeWizardFinishText =
    "Save your changes to this Client before adding the Houseshold \r\ninformation?";
inline constexpr std::string_view WizardFailedText =
    "There was a problem creating or locating the Household, \r\ntherefore the member was not "
    "added to it.";

// The suggested name of a new household: last name and address line joined by one blank, or
// "New Household" when that is blank.
std::string SuggestedHouseholdName(std::string_view LastName, std::string_view Address1);

// What a rights letter lets the household windows show: read-only grids, or no commands and
// no households at all. None for a letter other than A, W, R and O.
struct THouseholdView {
  bool ReadOnly = false;
  bool Hidden = false;
};
std::optional<THouseholdView> HouseholdViewFor(std::string_view Rights);

class THouseholdRules {
 public:
  explicit THouseholdRules(TDataModule1& Module) : FModule(Module) {}

  // Asks with Yes, No and Cancel whether to save the client being edited (Yes posts, No
  // cancels); false when the user cancels the command. Nothing is asked when it is not edited.
  bool SaveClientFirst(std::string_view Question);
  // The rights check of both windows: the view, or the error and the end of the program.
  std::optional<THouseholdView> CheckRights();

  // A new household named after the current client; its number.
  int32_t NewHousehold();
  // Adds the current client to the household: refused (with the warning) for a client in a
  // household. True when added.
  bool AddPersonTo(int32_t HouseholdID);
  // Asks, then clears the members' HOUSEHOLD_ID and deletes the members and the household in
  // one transaction. True when deleted.
  bool DeleteHousehold(int32_t HouseholdID);
  // Makes the head of the current client's household the current client.
  void JumpToHead();

  // The wizard's Finish: a new household (NewName) or the existing one, with the member's role.
  // The client must belong to no household.
  bool FinishWizard(bool NewHousehold, std::string_view NewName, int32_t ExistingID,
                    std::string_view Role, bool Head);

  // The name of a household ("" when there is none).
  std::string HouseholdName(int32_t HouseholdID);
  // The number the household table or the member table gives its next row.
  int32_t NextNumber(std::string_view Table, std::string_view Column);
  // Sets a person's HOUSEHOLD_ID (none: NULL) through the statement, not the client record.
  void SetPersonsHousehold(int32_t PersonID, std::optional<int32_t> HouseholdID);
  // Inserts a member row and posts the current client with its household.
  void JoinCurrentClient(int32_t HouseholdID, std::string_view Role, bool Head);
  // Removes the filter of the client table (and the main window's filter pane) after the notice.
  void LiftClientFilter(std::string_view Notice);

  // The main window's filter pane ("Filter: Off"), set by the window.
  std::function<void()> FilterOff;

  TDataModule1& Module() const { return FModule; }

 private:
  int32_t InsertHousehold(std::string_view Name);
  TDataModule1& FModule;
};

// The members editor of one household: its live member rows, a member added and left without a
// person never survives the closing.
class THouseholdMembersRules {
 public:
  THouseholdMembersRules(THouseholdRules& Households, int32_t HouseholdID);
  ~THouseholdMembersRules();

  cairn::TCairnQuery& Members() const { return *FMembers; }
  int32_t HouseholdID() const { return FHouseholdID; }
  // Opens the members and selects the person's row when above 0; the caption.
  std::string Open(int32_t CurrentPersonID);
  // A new member row; the window lets the user choose its person.
  void AddMember();
  // Whether the person of the current row may still be chosen (a saved row's may not).
  bool PersonEditable() const;
  bool RemoveSelected();
  // Makes the selected member the main window's current client; true when found.
  bool LocateSelected();
  // The close question, then the clean-up.
  void Close();

 private:
  void BeforePost(cairn::TDataSet& Row);
  THouseholdRules& FHouseholds;
  int32_t FHouseholdID;
  std::unique_ptr<cairn::TCairnQuery> FMembers;
};

// The role history of the members editor, section "wwDBComboBoxRole" of the data directory's
// "Brondevalle.ini"; a failed write shows the error with the file's path.
std::vector<std::string> ReadRoleHistory(const std::string& IniFile);
void AddRoleToHistory(TDataModule1& Module, const std::string& IniFile, std::string_view Role);

}  // namespace bv
