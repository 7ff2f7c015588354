/*
 * Decides whether a typed name and password may sign in, and stores the user ID, rights letter and
 * password which that decision reads. Signing in runs a fixed chain of tests on one located Staff
 * row, and the module's user fields are filled in only after the last test has passed. Storing
 * demands the caller's right first and has the values judged next; the search for a duplicate user
 * ID and the update then share one transaction.
 */
#include "clients/sign_in_rules.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/password_hash.h"
#include "app/schema.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

namespace {

// Gives the log and the user separate texts, so they can differ: a wrong password is logged as
// such, while the user sees the same UserNotLocatedText as for an unknown name.
TSignInResult RefuseSignIn(std::string_view UserName, std::string_view Reason,
                           std::string_view Warning) {
  // The name and the reason only: what was typed as a password never reaches the log.
  LogError("SignIn", "refused \"" + std::string(UserName) + "\": " + std::string(Reason));
  return {soRefused, std::string(Warning)};
}

}  // namespace

TSignInResult SignInUser(TDataModule1& Module, std::string_view UserName,
                         std::string_view Password) {
  cairn::TCairnTable& Staff = *Module.TableStaff;
  // Any failure to open or refresh the table becomes soNoUserTable, which ends the program,
  // whereas a refusal leaves the dialog open for another try.
  try {
    Module.OpenTable(Staff, false);
    Staff.Refresh();
  } catch (...) {
    LogException("SignIn", std::current_exception());
    return {soNoUserTable, std::string(NoUserTableText)};
  }
  // The user ID index ignores letter case; the name must match as typed.
  if (UserName.empty() || !Staff.Locate("User_ID", cairn::Variant(std::string(UserName)), {}) ||
      Staff.FieldByName("User_ID")->AsString() != UserName)
    return RefuseSignIn(UserName, "no such user", UserNotLocatedText);
  // Locate has left the table on the matching row, and every field below is read from that row, so
  // nothing may move the table before the last of them.
  const std::string Stored = Staff.FieldByName("Password")->AsString();
  if (Stored.empty()) return RefuseSignIn(UserName, "no password set", UserHasNoPasswordText);
  // Tested before the Active flag and the access level, so the texts about those two appear only
  // to someone who gave the right password.
  if (!VerifyPassword(Password, Stored))
    return RefuseSignIn(UserName, "wrong password", UserNotLocatedText);
  const std::string Level = Staff.FieldByName("Access_Level")->AsString();
  if (!Staff.FieldByName("Active")->AsBoolean())
    return RefuseSignIn(UserName, "inactive", UserInactivatedText);
  if (Level.empty() || Level == " ")
    return RefuseSignIn(UserName, "no access level", UserLevelNotSetText);
  // Catches a level that sorts below a single blank, such as one beginning with a tab character (9
  // against 32).
  if (!(Level > " ")) return RefuseSignIn(UserName, "unusable access level", UserNotLocatedText);

  Module.cUserName = std::string(UserName);
  Module.cUserFullName = Staff.FieldByName("Staff_Name")->AsString();
  Module.iStaffID = Staff.FieldByName("Staff_ID")->AsInteger();
  Module.cUserRights = Level;
  LogMessage("SignIn: \"" + Module.cUserName + "\" signed in with rights \"" + Level + "\"");
  return {soAccepted, ""};
}

std::string UserRightsRefusal(std::string_view UserID, std::string_view AccessLevel,
                              std::string_view Password, bool HasStoredPassword) {
  // The settings are put in the shape of a first administrator, so that FirstAdministratorRefusal
  // judges the user ID and password here too.
  TFirstAdministrator Candidate{std::string(UserID), std::string(Password), ""};
  if (RightsLetterPosition(AccessLevel) == 0) return "The access level must be A, W, R or O.";
  if (Password.empty()) {
    if (!HasStoredPassword) return "Please enter a password for this user.";
    // An empty password means the stored one stays. A filler of exactly the minimum length stands
    // in for it, so the length rule does not refuse a password that is not being changed; the
    // filler is never stored.
    Candidate.Password = std::string(MinimumPasswordLength, 'x');
  }
  return FirstAdministratorRefusal(Candidate);
}

void SetUserRights(TDataModule1& Module, int32_t StaffID, std::string_view UserID,
                   std::string_view AccessLevel, std::string_view Password) {
  Module.RequireRight(rkAdministratorUtility);
  // One query object serves all three statements below, so each result is read into locals and the
  // query closed before the next text is set.
  cairn::TCairnQuery& Query = Module.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select Password from Staff where Staff_ID = :Staff_ID");
  Query.ParamByName("Staff_ID").SetAsInteger(StaffID);
  Query.Open();
  const bool Found = !Query.IsEmpty();
  const bool HasPassword = Found && !Query.FieldByName("Password")->AsString().empty();
  Query.Close();
  if (!Found) throw cairn::Exception("That staff member could not be found.");
  const std::string Refusal = UserRightsRefusal(UserID, AccessLevel, Password, HasPassword);
  if (!Refusal.empty()) throw cairn::Exception(Refusal);

  TTransactionScope Scope(Module);
  // The user ID index lets any number of staff go without one, so the rule keeps them apart.
  Query.SetSQLText(
      "select Staff_Name from Staff where Upper(User_ID) = Upper(:User_ID) and Staff_ID <> "
      ":Staff_ID");
  Query.ParamByName("User_ID").SetAsString(std::string(UserID));
  // Leaves out the staff member being edited, who may keep the same user ID or change only its
  // letter case. For anyone else "jsmith" collides with "JSmith".
  Query.ParamByName("Staff_ID").SetAsInteger(StaffID);
  Query.Open();
  const bool Taken = !Query.IsEmpty();
  const std::string Holder = Taken ? Query.FieldByName("Staff_Name")->AsString() : std::string();
  Query.Close();
  if (Taken)
    throw cairn::Exception(std::string(DuplicatedUserIDText) + "\r\nThe user ID \"" +
                           std::string(UserID) + "\" is " + Holder +
                           "'s already: choose another one.");
  Query.SetSQLText(Password.empty()
                       ? "update Staff set User_ID = :User_ID, Access_Level = :Access_Level, "
                         "Last_Updated = current_timestamp where Staff_ID = :Staff_ID"
                       : "update Staff set User_ID = :User_ID, Access_Level = :Access_Level, "
                         "Password = :Password, Last_Updated = current_timestamp where "
                         "Staff_ID = :Staff_ID");
  Query.ParamByName("User_ID").SetAsString(std::string(UserID));
  Query.ParamByName("Access_Level").SetAsString(std::string(AccessLevel));
  // Must follow the same test as the choice of statement above: the shorter update has no
  // :Password parameter to bind.
  if (!Password.empty()) Query.ParamByName("Password").SetAsString(HashPassword(Password));
  Query.ParamByName("Staff_ID").SetAsInteger(StaffID);
  Query.ExecSQL();
  Scope.Commit();
  LogMessage("SetUserRights: staff " + std::to_string(StaffID) + " is \"" + std::string(UserID) +
             "\" with rights \"" + std::string(AccessLevel) + "\"");
}

}  // namespace bv
