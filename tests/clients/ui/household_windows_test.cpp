/*
 * Runs the household form, its members dialog and the household wizard against freshly seeded
 * tables, then reads the result back with SQL. Start comes first in each test: it signs in with
 * the given rights, inserts two clients and household 3, and leaves TableClients on person 7. The
 * windows take that current row as the person to act on, so no test passes a person number for the
 * first member. The dialog opened by the form is worked inside a callback, which lets one test
 * body drive both windows.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/data_module1.h"
#include "clients/ui/form_households.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

class HouseholdWindows : public testing::TClientRulesTest {
 protected:
  void Start(const char* Rights) {
    SignIn(Rights);
    // Person 7 has a last name and a street but no first name, which is what makes the wizard's
    // proposed name exactly "Lee 4 Elm". Neither client has a household yet, so both can still be
    // joined to one.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, ADDRESS1, STATUS) values (7, "
        "'7.0', 'Lee', '4 Elm', 'A')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (8, "
        "'8.0', 'Bo', 'Ash', 'A')");
    Run("insert into Households (Household_ID, Household_Name) values (3, 'Ash home')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
};

TEST_F(HouseholdWindows, AReadOnlyUserSeesNoCommands) {
  Start("R");
  THouseholdRules Rules(Module());
  TFormHouseholds Form(Rules);
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Households Maintenance");
  for (const char* Name :
       {"ButtonAddPerson", "ButtonEditMembers", "ButtonNewHousehold", "ButtonDeleteHousehold"})
    EXPECT_FALSE(Form.findChild<QPushButton*>(Name)->isVisible()) << Name;
  EXPECT_TRUE(Form.findChild<QTableView*>("wwDBGridHouseholds")->isVisible());
  // The missing rights hide the commands but not the data: the row is the household that Start
  // inserted.
  EXPECT_EQ(Form.findChild<QTableView*>("wwDBGridHouseholds")->model()->rowCount(), 1);
}

TEST_F(HouseholdWindows, AddPersonOpensTheMembersForTheNewMember) {
  Start("A");
  THouseholdRules Rules(Module());
  TFormHouseholds Form(Rules);
  Form.show();
  // The form needs a current household before a person can be added; the person comes from
  // TableClients, the household from this row.
  ASSERT_TRUE(Form.SelectHousehold(3));
  int Shown = 0;
  Form.OnDialogShown = [&](QDialog& Dialog) {
    // Counted so that the checks inside the callback cannot be skipped unnoticed; the count is
    // compared after the click.
    ++Shown;
    auto& Members = static_cast<TFormHouseholdMembers&>(Dialog);
    EXPECT_EQ(Members.windowTitle(), "Ash home household");
    EXPECT_EQ(Members.Members().Members().FieldByName("Person_ID")->AsInteger(), 7);
    EXPECT_EQ(Members.LookupCount(), 1);  // person 8 has no household
    // Members added and left without a person go when the dialog closes.
    Members.AddMemberClick();
    // Of the three added members only this second one gets a person. The first and third stay
    // blank, so just persons 7 and 8 may remain in the table.
    Members.AddMemberClick();
    Members.ChoosePerson(8);
    Members.AddMemberClick();
    // Leaving by reject is not an undo here: person 8 is still expected among the members below.
    Members.reject();
  };
  Form.AddPersonClick();
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(Column("select Household_ID, Person_ID from Household_Members order by Person_ID"),
            (std::vector<std::string>{"3|7", "3|8"}));
  // Membership is held twice, as a Household_Members row and as HOUSEHOLD_ID in Clients, and the
  // two must agree.
  EXPECT_EQ(Column("select PERSON_ID, HOUSEHOLD_ID from Clients order by PERSON_ID"),
            (std::vector<std::string>{"7|3", "8|3"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(HouseholdWindows, TheWizardWalksItsFivePagesAndCreatesTheHousehold) {
  Start("A");
  THouseholdRules Rules(Module());
  TFormHouseholdWizard Wizard(Rules);
  Wizard.show();
  EXPECT_EQ(Wizard.PageIndex(), 0);
  EXPECT_EQ(Wizard.NewName(), "Lee 4 Elm");
  Wizard.Start();
  // Prior leads from page 1 back to the start page, so Start has to be pressed a second time.
  Wizard.Prior();
  EXPECT_EQ(Wizard.PageIndex(), 0);
  Wizard.Start();
  // One more Next than needed would show little; six from page 1 would reach 7, but the index
  // stops at 4, the last of the five pages.
  for (int I = 0; I < 6; ++I) Wizard.Next();
  EXPECT_EQ(Wizard.PageIndex(), 4);
  EXPECT_EQ(Wizard.cTask, "NewHousehold");
  Wizard.SetRole("Mother", true);
  Wizard.Finish();
  EXPECT_EQ(Wizard.cWhichButton, "Finish");
  // The new household follows the seeded number 3 and so becomes 4.
  EXPECT_EQ(Column("select Household_ID, Household_Name from Households order by Household_ID"),
            (std::vector<std::string>{"3|Ash home", "4|Lee 4 Elm"}));
  // The test sets only the role; the True for head of household comes from the wizard.
  EXPECT_EQ(
      Column("select Household_ID, Person_ID, Role, Head_of_Household from Household_Members"),
      std::vector<std::string>{"4|7|Mother|True"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(HouseholdWindows, TheWizardJoinsAnExistingHousehold) {
  Start("A");
  THouseholdRules Rules(Module());
  TFormHouseholdWizard Wizard(Rules);
  Wizard.show();
  Wizard.Start();
  // The choice is made before Next, which leaves the page with cTask already naming the task.
  Wizard.ChooseExisting(true);
  Wizard.Next();
  EXPECT_EQ(Wizard.cTask, "ExistingHousehold");
  ASSERT_TRUE(Wizard.SelectExisting(3));
  Wizard.Next();
  Wizard.Next();
  Wizard.Finish();
  EXPECT_EQ(Column("select PERSON_ID, HOUSEHOLD_ID from Clients where PERSON_ID = 7"),
            std::vector<std::string>{"7|3"});
}

}  // namespace
}  // namespace bv
