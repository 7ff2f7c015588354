/*
 * Checks the household rules against a test database: suggesting names, creating, joining and
 * deleting households, jumping to the head, running the wizard and editing members. The fixture
 * signs in and places the module's client table on person 7, because the rules act on that table's
 * current row. Membership is kept in two places, a member row and the household number on the
 * client, so many tests read both back through SQL. A test scripts the expected questions and
 * their answers before the call that raises them, and then looks at the prompt failures.
 */
#include "clients/household_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

// Both parts are trimmed and joined by one blank, and an empty part leaves no stray blank behind.
// When nothing remains, the fixed name is used. Rights letters outside A, W, R and O give no view
// at all rather than a default one.
TEST(HouseholdTexts, SuggestedNameAndRightsLetters) {
  EXPECT_EQ(SuggestedHouseholdName("Lee ", " 4 Elm St"), "Lee 4 Elm St");
  EXPECT_EQ(SuggestedHouseholdName("", "4 Elm St"), "4 Elm St");
  EXPECT_EQ(SuggestedHouseholdName("  ", ""), "New Household");
  // O is both read-only and hidden, so code that looks only at ReadOnly still blocks changes for
  // it.
  struct TCase {
    const char* Letter;
    bool Known, ReadOnly, Hidden;
  } Cases[] = {{"A", true, false, false}, {"W", true, false, false},  {"R", true, true, false},
               {"O", true, true, true},   {"X", false, false, false}, {"", false, false, false}};
  for (const TCase& C : Cases) {
    const auto View = HouseholdViewFor(C.Letter);
    ASSERT_EQ(View.has_value(), C.Known) << C.Letter;
    // An unknown letter has no view to dereference, so the remaining checks apply to known letters
    // only.
    if (!View) continue;
    EXPECT_EQ(View->ReadOnly, C.ReadOnly) << C.Letter;
    EXPECT_EQ(View->Hidden, C.Hidden) << C.Letter;
  }
}

// Person 7 as the current client; households 4 ("Lee house", members 7 and 8) exists.
class Households : public testing::TClientRulesTest {
 protected:
  // No household is created here. A test that needs one calls LeeHouse, and the others start with
  // clients who belong to none.
  void SetUp() override {
    SignIn("A");
    Client(7, "Lee", "4 Elm St");
    Client(8, "Lee", "");
    Client(9, "Ng", "");
    Locate(7);
  }
  // The client code is the person number with ".0", so person 7 gets '7.0'. The texts are pasted
  // between quotes as they are, so a name passed here must not contain an apostrophe.
  void Client(int Person, const char* Last, const char* Address) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, ADDRESS1, STATUS) values (" +
        std::to_string(Person) + ", '" + std::to_string(Person) + ".0', '" + Last + "', '" +
        Address + "', 'A')");
  }
  // Makes a person the current client. The refresh comes first because Run changes rows through
  // SQL, behind the back of the open table. A failed ASSERT leaves only this helper; the test
  // itself runs on.
  void Locate(int Person) {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    Clients.Refresh();
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(Person), {}));
  }
  // Writes household 4 directly, without the rules, in all three places: the household, its member
  // rows and the clients' household numbers. Call Locate afterwards so that the open client table
  // sees the new numbers.
  void LeeHouse() {
    Run("insert into Households (Household_ID, Household_Name) values (4, 'Lee house  ')");
    // The values are record, household, person and head flag, which makes person 8 the only head.
    for (const char* Row : {"1, 4, 7, False", "2, 4, 8, True"})
      Run(std::string("insert into Household_Members (Record_ID, Household_ID, Person_ID, "
                      "Head_of_Household) values (") +
          Row + ")");
    Run("update Clients set HOUSEHOLD_ID = 4 where PERSON_ID in (7, 8)");
  }
  // The trailing underscore is needed, because a member function named like its class would be
  // taken for a constructor.
  std::vector<std::string> Households_() {
    return Column(
        "select Household_ID, Household_Name, User from Households order by Household_ID");
  }
  std::vector<std::string> Members() {
    return Column(
        "select Household_ID, Person_ID, Role, Head_of_Household from Household_Members "
        "order by Person_ID");
  }
  // A client without a household shows nothing after the bar, as in "7|".
  std::vector<std::string> ClientHouseholds() {
    return Column("select PERSON_ID, HOUSEHOLD_ID from Clients order by PERSON_ID");
  }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
};

// Person 7 is refused for already being a member, although household 5 does not exist yet. Person
// 9 then gets household 5, named just "Ng" because that client has no address, and joins it with
// the head flag stored as False.
TEST_F(Households, AddPersonRefusesAMemberAndJoinsAnyoneElse) {
  LeeHouse();
  Locate(7);
  THouseholdRules Rules(Module());
  Prompt.Expect(pkWarning, AlreadyMemberText);
  EXPECT_FALSE(Rules.AddPersonTo(5));
  Locate(9);
  const int32_t New = Rules.NewHousehold();
  EXPECT_EQ(New, 5);
  EXPECT_TRUE(Rules.AddPersonTo(New));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Households_(), (std::vector<std::string>{"4|Lee house|", "5|Ng|Ada Admin"}));
  EXPECT_EQ(Members(), (std::vector<std::string>{"4|7||False", "4|8||True", "5|9||False"}));
  EXPECT_EQ(ClientHouseholds(), (std::vector<std::string>{"7|4", "8|4", "9|5"}));
}

// Household 6 with person 9 is the control: its rows must survive the deletion of household 4. A
// No to the first question must leave both households in place.
TEST_F(Households, DeleteClearsTheMembersAndRollsBackAsAWhole) {
  LeeHouse();
  Run("insert into Households (Household_ID, Household_Name) values (6, 'Other')");
  Run("insert into Household_Members (Record_ID, Household_ID, Person_ID) values (3, 6, 9)");
  Run("update Clients set HOUSEHOLD_ID = 6 where PERSON_ID = 9");
  Locate(7);
  THouseholdRules Rules(Module());
  Prompt.Expect(pkWarning, DeleteHouseholdText, paNo);
  EXPECT_FALSE(Rules.DeleteHousehold(4));
  EXPECT_EQ(Households_().size(), 2u);

  // An open edit is what brings up the second question, about saving. Answering No there gives up
  // the edit but not the deletion.
  Clients().Edit();
  Prompt.Expect(pkWarning, DeleteHouseholdText, paYes);
  Prompt.Expect(pkConfirmation, SaveBeforeDeletingText, paNo);
  EXPECT_TRUE(Rules.DeleteHousehold(4));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(ClientHouseholds(), (std::vector<std::string>{"7|", "8|", "9|6"}));
  EXPECT_EQ(Members(), std::vector<std::string>{"6|9||"});
  EXPECT_EQ(Households_(), std::vector<std::string>{"6|Other|"});
  // Read from the open table without a refresh by the test, so the rules themselves must bring the
  // current row up to date.
  EXPECT_TRUE(Clients().FieldByName("HOUSEHOLD_ID")->IsNull());
}

// The clients and member rows are changed before the household itself, so their old values
// afterwards show that the earlier statements were undone. The exception must reach the caller,
// and no transaction may stay open.
TEST_F(Households, AFailedDeleteLeavesNoStatementDone) {
  LeeHouse();
  Locate(7);
  // The last statement fails: its table is gone.
  Run("drop table Households");
  THouseholdRules Rules(Module());
  Prompt.Expect(pkWarning, DeleteHouseholdText, paYes);
  EXPECT_ANY_THROW(Rules.DeleteHousehold(4));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(ClientHouseholds(), (std::vector<std::string>{"7|4", "8|4", "9|"}));
  EXPECT_EQ(Members(), (std::vector<std::string>{"4|7||False", "4|8||True"}));
}

// Three cases in turn: a client without a household, the only head asking for a head, and an
// ordinary member. Only the last one moves, from person 7 to person 8.
TEST_F(Households, JumpToHeadSkipsTheCurrentClient) {
  THouseholdRules Rules(Module());
  Prompt.Expect(pkInformation, NotInHouseholdText);
  Rules.JumpToHead();
  LeeHouse();
  Locate(8);  // the only head
  Prompt.Expect(pkInformation, NoHeadText);
  Rules.JumpToHead();
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 8);
  // The jump must hand the table back with the index it had before, or the user's sort order would
  // change.
  const std::string Index = Clients().IndexName();
  Locate(7);
  Rules.JumpToHead();
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 8);
  EXPECT_EQ(Clients().IndexName(), Index);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// With true the wizard creates a household under the given name; with false it joins the given
// number, and -1 is refused with an error. The final list holds only households 4 and 5, so
// neither refused call left a household behind.
TEST_F(Households, TheWizardCreatesOrJoinsAndRefusesAMember) {
  LeeHouse();
  Locate(7);
  THouseholdRules Rules(Module());
  Prompt.Expect(pkWarning, AlreadyMemberText);
  EXPECT_FALSE(Rules.FinishWizard(true, "Lee 4 Elm St", 0, "Mother", true));
  Locate(9);
  Prompt.Expect(pkError, WizardFailedText);
  EXPECT_FALSE(Rules.FinishWizard(false, "", -1, "Son", false));
  // The apostrophe must reach the table unchanged.
  EXPECT_TRUE(Rules.FinishWizard(true, "Ng's", 0, "Son", true));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Households_(), (std::vector<std::string>{"4|Lee house|", "5|Ng's|Ada Admin"}));
  EXPECT_EQ(Members().back(), "5|9|Son|True");
  EXPECT_EQ(ClientHouseholds().back(), "9|5");
}

// The first editor adds members and the second removes one. After each, the clients' household
// numbers must agree with the member rows.
TEST_F(Households, MembersEditorKeepsClientsInStepAndDropsRowsWithoutAPerson) {
  LeeHouse();
  Locate(7);
  THouseholdRules Rules(Module());
  {
    THouseholdMembersRules Editor(Rules, 4);
    // Opens on the row of person 8 and returns the caption, built from the household name without
    // its trailing blanks.
    EXPECT_EQ(Editor.Open(8), "Lee house household");
    EXPECT_EQ(Editor.Members().FieldByName("Person_ID")->AsInteger(), 8);
    Editor.AddMember();
    // The person can be chosen only while the row is new. Once posted it is fixed, as the check
    // after Post shows.
    EXPECT_TRUE(Editor.PersonEditable());
    Editor.AddMember();  // the first stays without a person
    Editor.Members().FieldByName("Person_ID")->SetAsInteger(9);
    Editor.Members().FieldByName("Role")->SetAsString("Lodger");
    Editor.Members().Post();
    EXPECT_FALSE(Editor.PersonEditable());
    // Another row without a person, this time left for Close to drop.
    Editor.AddMember();
    Editor.Close();
  }
  EXPECT_EQ(Members(), (std::vector<std::string>{"4|7||False", "4|8||True", "4|9|Lodger|"}));
  EXPECT_EQ(ClientHouseholds(), (std::vector<std::string>{"7|4", "8|4", "9|4"}));
  {
    THouseholdMembersRules Editor(Rules, 4);
    Editor.Open(7);
    // The client is in edit, so removing asks twice: whether to remove, then whether to save. No
    // to the second still removes the member.
    Clients().Edit();
    Prompt.Expect(pkConfirmation, RemoveMemberText, paYes);
    Prompt.Expect(pkConfirmation, SaveBeforeRemovingText, paNo);
    EXPECT_TRUE(Editor.RemoveSelected());
    Editor.Close();
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Members(), (std::vector<std::string>{"4|8||True", "4|9|Lodger|"}));
  EXPECT_EQ(ClientHouseholds(), (std::vector<std::string>{"7|", "8|4", "9|4"}));
}

// The filter shows only person 7, so person 8 could not be found while it is on. The rules tell
// the user, switch it off and call FilterOff exactly once.
TEST_F(Households, LocatingAMemberLiftsTheFilterFirst) {
  LeeHouse();
  Locate(7);
  Clients().SetFilter("PERSON_ID = 7");
  Clients().SetFiltered(true);
  THouseholdRules Rules(Module());
  int FilterOff = 0;
  Rules.FilterOff = [&] { ++FilterOff; };
  THouseholdMembersRules Editor(Rules, 4);
  Editor.Open(8);
  Prompt.Expect(pkInformation, FilterOffForMemberText);
  EXPECT_TRUE(Editor.LocateSelected());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_FALSE(Clients().Filtered());
  EXPECT_EQ(FilterOff, 1);
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 8);
  Editor.Close();
}

// True means the caller may go on. Cancel stops it, No goes on without storing the edit, and Yes
// stores it first.
TEST_F(Households, SavingTheClientFirstAnswersYesNoAndCancel) {
  THouseholdRules Rules(Module());
  EXPECT_TRUE(Rules.SaveClientFirst(SaveBeforeMembersText));  // not edited: nothing asked
  struct TCase {
    TPromptAnswer Answer;
    bool GoesOn;
    const char* Stored;
  } Cases[] = {{paCancel, false, "Lee"}, {paNo, true, "Lee"}, {paYes, true, "Lea"}};
  // Yes comes last because it changes the stored name to "Lea", while the cases before it expect
  // "Lee".
  for (const TCase& C : Cases) {
    Clients().Edit();
    Clients().FieldByName("LAST_NAME")->SetAsString("Lea");
    Prompt.Expect(pkConfirmation, SaveBeforeHouseholdsText, C.Answer);
    EXPECT_EQ(Rules.SaveClientFirst(SaveBeforeHouseholdsText), C.GoesOn);
    EXPECT_EQ(Column("select LAST_NAME from Clients where PERSON_ID = 7"),
              std::vector<std::string>{C.Stored});
    // An edit left open by one answer must be dropped before the next case starts its own.
    if (Clients().State() != cairn::dsBrowse) Clients().Cancel();
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The letter is read at each call: the same rules object fails on Z, ending the program once, and
// accepts O after the change.
TEST_F(Households, AnUnknownRightsLetterEndsTheProgram) {
  THouseholdRules Rules(Module());
  Module().cUserRights = "Z";
  Prompt.Expect(pkError, HouseholdRightsErrorText);
  EXPECT_FALSE(Rules.CheckRights().has_value());
  EXPECT_EQ(TerminateCount, 1);
  Module().cUserRights = "O";
  ASSERT_TRUE(Rules.CheckRights().has_value());
  EXPECT_TRUE(Rules.CheckRights()->Hidden);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The head, person 8, is outside the filter on person 7, so the jump must lift the filter before
// it searches.
TEST_F(Households, JumpToHeadLiftsTheFilterFirst) {
  LeeHouse();
  Locate(7);
  Clients().SetFilter("PERSON_ID = 7");
  Clients().SetFiltered(true);
  THouseholdRules Rules(Module());
  Prompt.Expect(pkInformation, FilterOffForHeadText);
  Rules.JumpToHead();
  EXPECT_FALSE(Clients().Filtered());
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 8);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Roles are trimmed, and repeated or empty ones are skipped, so four calls leave two entries.
TEST_F(Households, TheRoleHistoryKeepsEachRoleOnceAndReportsAFailedWrite) {
  const std::string File = DataDirectory + "/Brondevalle.ini";
  for (const char* Role : {"Mother", " Son ", "Mother", ""}) AddRoleToHistory(Module(), File, Role);
  EXPECT_EQ(ReadRoleHistory(File), (std::vector<std::string>{"Mother", "Son"}));
  // The folder does not exist, so the write fails. The user sees the error text followed by the
  // path, and no exception reaches the caller.
  const std::string Unwritable = DataDirectory + "/no/such/folder/Brondevalle.ini";
  Prompt.Expect(pkError, std::string(RoleIniError) + Unwritable);
  AddRoleToHistory(Module(), Unwritable, "Aunt");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
