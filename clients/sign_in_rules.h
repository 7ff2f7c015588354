#pragma once
// Staff sign in with their user ID and password. Every user is a staff row: there is no
// built-in administrator. A refusal is logged with the name and the reason, never the password.

#include <string>
#include <string_view>

namespace bv {

class TDataModule1;

enum TSignInOutcome : uint8_t {
  soAccepted,
  soRefused,      // Warning holds the text to show; the dialog stays open
  soNoUserTable,  // the staff table cannot be opened: the program ends
};

struct TSignInResult {
  TSignInOutcome Outcome = soRefused;
  std::string Warning;
};

// Matches Staff.User_ID exactly (letter case matters) and checks the password against the stored
// hash. Accepted: the module's cUserName, cUserFullName, iStaffID and cUserRights are set.
TSignInResult SignInUser(TDataModule1& Module, std::string_view UserName,
                         std::string_view Password);

inline constexpr std::string_view UserNotLocatedText =
    "That User ID could not be located! Please try again...";
inline constexpr std::string_view UserInactivatedText = "That User ID is inactivated.";
inline constexpr std::string_view UserLevelNotSetText =
    "That User ID has not yet had its access level set.";
inline constexpr std::string_view UserHasNoPasswordText =
    "That User ID has no password yet. Please ask your administrator to set one.";
inline constexpr std::string_view NoUserTableText =
    "Unable to open the User table! Terminating the application.";
inline constexpr std::string_view UnsuccessfulLogInText = "Unsuccessful log-in attempt.";

inline constexpr std::string_view DuplicatedUserIDText =
    "Not able to save this record- it creates a duplicated Code.";

// Sets a staff member's user ID, rights letter and password (stored as a hash) in the staff
// table, as an "A" user may; the gate refuses anyone else. An empty password keeps the stored
// one. Raises with the reason when a value is refused. A user ID is one staff member's only,
// whatever its letter case (DuplicatedUserIDText, naming who has it); staff who do not sign in
// have none, as many as there are.
void SetUserRights(TDataModule1& Module, int32_t StaffID, std::string_view UserID,
                   std::string_view AccessLevel, std::string_view Password);
// Why a user's settings cannot be stored, or "".
std::string UserRightsRefusal(std::string_view UserID, std::string_view AccessLevel,
                              std::string_view Password, bool HasStoredPassword);

}  // namespace bv
