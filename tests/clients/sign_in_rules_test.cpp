/*
 * Checks who can sign in, what a successful sign-in leaves in the data module, and who may change
 * a user's ID, rights and password. The tests share staff rows 2 to 7, set up so that different
 * rows lead to different outcomes. SignInUser returns an outcome with a warning text and, when it
 * accepts, copies the staff row into the module's user fields. SetUserRights depends on the rights
 * of the user signed in at that moment, so the tests sign in again before calling it.
 */
#include "clients/sign_in_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/password_hash.h"
#include "app/user_rights.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// A cheap hash: the sign-in checks any iteration count the stored text names.
std::string QuickHash(const char* Password) { return HashPassword(Password, 10); }

// Only dana is an ordinary user. ivan is inactive, lev and emma have a blank and an empty level,
// nora has no password, and xena has a level letter that the rights step does not know.
class SignInRules : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    AddStaff(2, "dana", "Dana O'Neil", true, "W", QuickHash("dana-secret"));
    AddStaff(3, "ivan", "Ivan Idle", false, "W", QuickHash("ivan-secret"));
    AddStaff(4, "lev", "Lev Nolevel", true, " ", QuickHash("lev-secret"));
    AddStaff(5, "nora", "Nora Nopass", true, "R", "");
    AddStaff(6, "xena", "Xena Odd", true, "X", QuickHash("xena-secret"));
    AddStaff(7, "emma", "Emma Empty", true, "", QuickHash("emma-secret"));
    // Emptied last, so that rights found after a refused sign-in could only have come from that
    // sign-in.
    Module().cUserRights.clear();
  }
  // Values go in as parameters, so the apostrophe in "Dana O'Neil" needs no escaping. Hash is
  // stored as given, and an empty one makes a user without a password.
  void AddStaff(int ID, const char* User, const char* Name, bool Active, const char* Level,
                const std::string& Hash) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    // The query is shared with other code, so it is closed before its text is replaced.
    Query.Close();
    Query.SetSQLText(
        "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password) "
        "values (:ID, :User, :Name, :Active, :Level, :Password)");
    Query.ParamByName("ID").SetAsInteger(ID);
    Query.ParamByName("User").SetAsString(User);
    Query.ParamByName("Name").SetAsString(Name);
    Query.ParamByName("Active").SetAsBoolean(Active);
    Query.ParamByName("Level").SetAsString(Level);
    Query.ParamByName("Password").SetAsString(Hash);
    Query.ExecSQL();
  }
};

TEST_F(SignInRules, RefusesWithTheTextForEachReason) {
  // The password is checked before the state of the row: ivan's correct password reveals that he
  // is inactive, a wrong one gets the same text as an unknown name. A row without a password says
  // so whatever was typed.
  const struct {
    const char* User;
    const char* Password;
    std::string_view Warning;
  } Cases[] = {
      {"dana", "wrong", UserNotLocatedText},
      {"Dana", "dana-secret", UserNotLocatedText},  // letter case matters
      {"nobody", "dana-secret", UserNotLocatedText},
      {"", "", UserNotLocatedText},
      {"ivan", "ivan-secret", UserInactivatedText},
      {"ivan", "wrong", UserNotLocatedText},  // nothing about the row without its password
      {"lev", "lev-secret", UserLevelNotSetText},
      {"emma", "emma-secret", UserLevelNotSetText},
      {"nora", "", UserHasNoPasswordText},
      {"nora", "anything", UserHasNoPasswordText},
      // No built-in administrator name signs in without a staff row.
      {"KETROWUN", "", UserNotLocatedText},
      {"ketrowun", "ketrowun", UserNotLocatedText},
  };
  for (const auto& Case : Cases) {
    const TSignInResult Result = SignInUser(Module(), Case.User, Case.Password);
    EXPECT_EQ(Result.Outcome, soRefused) << Case.User;
    EXPECT_EQ(Result.Warning, Case.Warning) << Case.User << "/" << Case.Password;
    // A refusal must leave the module without a user, and this is checked after each case because
    // all cases share one module.
    EXPECT_EQ(Module().cUserName, "") << Case.User;
    EXPECT_EQ(Module().cUserRights, "") << Case.User;
  }
}

TEST_F(SignInRules, AcceptsTheExactNameWithItsPasswordAndTakesTheRow) {
  const TSignInResult Result = SignInUser(Module(), "dana", "dana-secret");
  EXPECT_EQ(Result.Outcome, soAccepted);
  EXPECT_EQ(Module().cUserName, "dana");
  EXPECT_EQ(Module().cUserFullName, "Dana O'Neil");
  EXPECT_EQ(Module().iStaffID, 2);
  EXPECT_EQ(Module().cUserRights, "W");
  // The rights step, not the sign-in, refuses an unknown letter.
  EXPECT_EQ(SignInUser(Module(), "xena", "xena-secret").Outcome, soAccepted);
  EXPECT_EQ(Module().cUserRights, "X");
  // Position 0 means that the letter is not a known right. The sign-in still accepts it and passes
  // it on unchanged.
  EXPECT_EQ(RightsLetterPosition(Module().cUserRights), 0);
  // Signing in over another user replaces the rights: 'X' from the step before becomes 'A'.
  EXPECT_EQ(SignInUser(Module(), testing::TemplateAdministrator.UserID,
                       testing::TemplateAdministrator.Password)
                .Outcome,
            soAccepted);
  EXPECT_EQ(Module().cUserRights, "A");
}

TEST_F(SignInRules, RefusalsAreLoggedWithoutThePassword) {
  SetLogCapture(true);
  // The result is dropped on purpose: taking the lines empties the capture, so only the two
  // sign-ins below are examined.
  TakeCapturedLog();
  SignInUser(Module(), "dana", "tr0ub4dor-typed");
  SignInUser(Module(), "ivan", "ivan-secret");
  std::string Text;
  for (const std::string& Line : TakeCapturedLog()) Text += Line + "\n";
  SetLogCapture(false);
  // The log is more exact than the screen: it says "wrong password" where the user is only shown
  // UserNotLocatedText.
  EXPECT_NE(Text.find("refused \"dana\": wrong password"), std::string::npos) << Text;
  EXPECT_NE(Text.find("refused \"ivan\": inactive"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("tr0ub4dor"), std::string::npos) << "a typed password reached the log";
  EXPECT_EQ(Text.find("ivan-secret"), std::string::npos);
}

// A user ID is one person's, whatever its letter case; the refusal names who has it and
// changes nothing.
TEST_F(SignInRules, AUserIDIsOneStaffMembersOnly) {
  SignIn("A");
  // The clash ignores letter case, although signing in does not: there "Dana" fails for the stored
  // "dana".
  for (const char* Taken : {"dana", "DANA", "Dana"}) {
    // Caught by hand because the message itself is compared. It repeats the ID as typed and names
    // its owner; reaching ADD_FAILURE means that nothing was thrown.
    try {
      SetUserRights(Module(), 5, Taken, "R", "nora-new-pass");
      ADD_FAILURE() << Taken << " was given twice";
    } catch (const cairn::Exception& E) {
      EXPECT_EQ(std::string(E.what()),
                std::string(DuplicatedUserIDText) + "\r\nThe user ID \"" + Taken +
                    "\" is Dana O'Neil's already: choose another one.");
    }
  }
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  // Staff row 5 must still have its old ID and no password, so the refused call stored no part of
  // the change.
  Query.SetSQLText("select User_ID, Password from Staff where Staff_ID = 5");
  Query.Open();
  EXPECT_EQ(Query.FieldByName("User_ID")->AsString(), "nora");
  EXPECT_EQ(Query.FieldByName("Password")->AsString(), "");
  Query.Close();
  // Keeping one's own ID in another letter case is no clash.
  SetUserRights(Module(), 2, "Dana", "W", "");
}

TEST_F(SignInRules, AnUnopenableStaffTableEndsTheSignIn) {
  // Makes the open fail by naming a table that does not exist. This gives an outcome of its own,
  // distinct from soRefused.
  Module().TableStaff->SetTableName("NoSuchStaff");
  const TSignInResult Result = SignInUser(Module(), "dana", "dana-secret");
  EXPECT_EQ(Result.Outcome, soNoUserTable);
  EXPECT_EQ(Result.Warning, NoUserTableText);
}

TEST_F(SignInRules, OnlyAnAdministratorSetsUserIDRightsAndPassword) {
  SignIn("W");
  // The signed-in user's rights are what fails here, as the same kind of change succeeds for an
  // administrator below.
  EXPECT_THROW(SetUserRights(Module(), 5, "nora", "R", "nora-new-pass"), ERightsRefused);
  SignIn("A");
  // From here the caller is entitled and the values are at fault: an unknown rights letter, no
  // password for a user who has none, one that is too short, and a staff number that does not
  // exist.
  EXPECT_THROW(SetUserRights(Module(), 5, "nora", "Z", "nora-new-pass"), cairn::Exception);
  EXPECT_THROW(SetUserRights(Module(), 5, "nora", "R", ""), cairn::Exception)
      << "a user without a password needs one";
  EXPECT_THROW(SetUserRights(Module(), 5, "nora", "R", "short"), cairn::Exception);
  EXPECT_THROW(SetUserRights(Module(), 99, "ghost", "R", "long enough"), cairn::Exception);
  SetUserRights(Module(), 5, "nora.ohara", "W", "nora-new-pass");
  // Cleared so that the 'W' found after the sign-in must come from nora's row and not from an
  // earlier user.
  Module().cUserRights.clear();
  const TSignInResult Result = SignInUser(Module(), "nora.ohara", "nora-new-pass");
  ASSERT_EQ(Result.Outcome, soAccepted) << Result.Warning;
  EXPECT_EQ(Module().cUserRights, "W");
  // An empty password keeps the one stored.
  SignIn("A");
  SetUserRights(Module(), 5, "nora", "R", "");
  // The password set earlier still works, under the changed ID and with the new right 'R'.
  EXPECT_EQ(SignInUser(Module(), "nora", "nora-new-pass").Outcome, soAccepted);
  EXPECT_EQ(Module().cUserRights, "R");
}

}  // namespace
}  // namespace bv
