/*
 * Checks the rules behind a two-sided view of one client's lists: those still available and those
 * the client is on. Opening the rules fills both queries for the current client, and adding or
 * removing moves a list from one side to the other. The tests compare the queries with the stored
 * List_Members rows, so a stale side is noticed as well as a wrong write. The clock is fixed,
 * which allows exact comparison of the date and time stamps.
 */
#include "clients/list_membership_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/user_rights.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

// Each test starts with person 7 as the current client and no memberships. Person 8 is there to
// show that other clients' rows do not count.
class ListMembership : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    Clock.SetNow(cairn::EncodeDate(2026, 3, 4) + cairn::EncodeTime(10, 30, 0, 0));
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (7, '12.0', "
        "'Ann', 'Lee')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (8, '13.0')");
    // Lists 1 to 3 are the module's; list 4 is another kind and never shows.
    Run("insert into Lists (Record_ID, List_Name, Reason) values (1, 'Picnic', 'LST')");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (2, 'Gala', 'LST')");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (3, 'Winter', 'LST')");
    Run("insert into Lists (Record_ID, List_Name, Reason) values (4, 'Routing', 'RTE')");
    // The rules take the client from this table's current row, so it must be open and placed
    // before they are opened.
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Writes a membership without the rules. Client code, creation date, editor and last update stay
  // empty, so a value found there later was put in by the rules.
  void Member(int List, int Person) {
    Run("insert into List_Members (List_ID, Person_ID, Invited, Confirmed, RecVisible) values (" +
        std::to_string(List) + ", " + std::to_string(Person) + ", 'N', 'Y', True)");
  }
  static std::vector<std::string> Names(TCairnQuery& Query, const char* Field) {
    std::vector<std::string> Result;
    for (Query.First(); !Query.Eof(); Query.Next())
      Result.push_back(Query.FieldByName(Field)->AsString());
    return Result;
  }
  std::vector<std::string> Memberships() {
    return Column("select List_ID, Person_ID, Client_ID, Invited, Confirmed, RecVisible, "
                  "Create_Date, Updated_By, Last_Update from List_Members order by Person_ID, "
                  "List_ID");
  }
};

// Only the current client's memberships decide the side. Person 7 is on list 2, which leaves
// Picnic and Winter available.
TEST_F(ListMembership, TheTwoSidesSplitTheModulesListsByMembership) {
  Member(2, 7);
  Member(1, 8);  // another client's membership leaves list 1 available
  TListMembershipRules Rules(Module());
  EXPECT_EQ(Rules.Caption(), "List Memberships for Ann Lee");
  Rules.Open();
  EXPECT_EQ(Names(Rules.QueryAvailableLists(), "List_Name"),
            (std::vector<std::string>{"Picnic", "Winter"}));
  EXPECT_EQ(Names(Rules.QueryMemberOfLists(), "List_ID"), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(Rules.CanAdd());
  EXPECT_TRUE(Rules.CanRemove());
}

// A new member starts as not invited, with the confirmation left empty, and gets the client code,
// the creation date, the user and the time.
TEST_F(ListMembership, AddingMovesTheListAcrossWithTheNewMembersMarks) {
  TListMembershipRules Rules(Module());
  Rules.Open();
  EXPECT_FALSE(Rules.CanRemove());
  ASSERT_TRUE(Rules.SelectAvailable(3));
  Rules.AddToList();
  EXPECT_EQ(Memberships(), (std::vector<std::string>{
                               "3|7|12.0|N||True|3/4/2026|Ada Admin|3/4/2026 10:30:00 AM"}));
  // The available side is sorted by name, so Gala (2) comes before Picnic (1).
  EXPECT_EQ(Names(Rules.QueryAvailableLists(), "List_Name"),
            (std::vector<std::string>{"Gala", "Picnic"}));
  EXPECT_TRUE(Rules.CanRemove());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembership, OnEveryListNothingIsLeftToAdd) {
  for (int List : {1, 2, 3}) Member(List, 7);
  TListMembershipRules Rules(Module());
  Rules.Open();
  EXPECT_FALSE(Rules.CanAdd());
  Rules.AddToList();  // does nothing
  EXPECT_EQ(Memberships().size(), 3u);
}

// Only the editor and the time of the last update are stamped. The creation date and client code,
// empty from the direct insert, must stay empty.
TEST_F(ListMembership, AnEditedMarkIsStampedWithTheEditorAndTime) {
  Member(1, 7);
  TListMembershipRules Rules(Module());
  Rules.Open();
  // Moved to the next day so that the new stamp cannot be confused with the time set at the start.
  Clock.SetNow(cairn::EncodeDate(2026, 3, 5) + cairn::EncodeTime(8, 0, 0, 0));
  TCairnQuery& Members = Rules.QueryMemberOfLists();
  Members.Edit();
  Members.FieldByName("Invited")->SetAsString("Y");
  // The edit is still open here; this call is what writes it.
  Rules.PostPending();
  EXPECT_EQ(Memberships(),
            (std::vector<std::string>{"1|7||Y|Y|True||Ada Admin|3/5/2026 8:00:00 AM"}));
}

TEST_F(ListMembership, RemovingAsksAndOnlyYesRemoves) {
  Member(1, 7);
  Member(2, 7);
  TListMembershipRules Rules(Module());
  Rules.Open();
  EXPECT_EQ(Names(Rules.QueryMemberOfLists(), "List_ID"), (std::vector<std::string>{"1", "2"}));
  ASSERT_TRUE(Rules.SelectMembership(2));
  Prompt.Expect(pkConfirmation, RemoveFromListText, paNo);
  Rules.RemoveFromList();
  EXPECT_EQ(Memberships().size(), 2u);
  // Selected again so that the second attempt does not depend on where the refused one left the
  // current row.
  ASSERT_TRUE(Rules.SelectMembership(2));
  Prompt.Expect(pkConfirmation, RemoveFromListText, paYes);
  Rules.RemoveFromList();
  EXPECT_EQ(Column("select List_ID from List_Members"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Names(Rules.QueryAvailableLists(), "List_Name"),
            (std::vector<std::string>{"Gala", "Winter"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The membership is inserted after Open, so the available side still offers list 1 when the add is
// tried. Afterwards both sides must show the stored state, with list 1 on the member side.
TEST_F(ListMembership, AFailedAddShowsItsErrorAndRereadsBothSides) {
  TListMembershipRules Rules(Module());
  Rules.Open();
  ASSERT_TRUE(Rules.SelectAvailable(1));
  Member(1, 7);  // another workstation got there first: the unique key refuses the second row
  Prompt.Clear();
  Rules.AddToList();
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  // Finding the prefix at position 0 means the message starts with it. The rest of the text is
  // left open.
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: ", 0), 0u) << Prompt.Asked()[0];
  EXPECT_EQ(Memberships().size(), 1u);
  EXPECT_EQ(Names(Rules.QueryAvailableLists(), "List_Name"),
            (std::vector<std::string>{"Gala", "Winter"}));
  EXPECT_EQ(Names(Rules.QueryMemberOfLists(), "List_ID"), (std::vector<std::string>{"1"}));
  Prompt.Clear();
}

// Both letters are refused inside the rules themselves, not just by disabled buttons. The two
// recorded errors come from the add and the remove, so no confirmation was asked before the
// refusal.
TEST_F(ListMembership, AReadingUserChangesNothingWhateverAsks) {
  Member(1, 7);
  for (const char* Letter : {"R", "O"}) {
    SignIn(Letter);
    TListMembershipRules Rules(Module());
    Rules.Open();
    Prompt.Clear();
    ASSERT_TRUE(Rules.SelectAvailable(2));
    Rules.AddToList();
    ASSERT_TRUE(Rules.SelectMembership(1));
    Rules.RemoveFromList();
    // Editing the query directly goes round both methods, so it must be refused as well, here by
    // an exception.
    EXPECT_THROW(Rules.QueryMemberOfLists().Edit(), ERightsRefused);
    EXPECT_EQ(Prompt.Asked(), (std::vector<std::string>{
                                  "error: " + std::string(RightsRefusedText),
                                  "error: " + std::string(RightsRefusedText)}))
        << Letter;
    EXPECT_EQ(Column("select List_ID, Invited from List_Members"),
              (std::vector<std::string>{"1|N"}));
  }
  Prompt.Clear();
}

// The whole text must be one known letter: "AW" is invalid although A and W each allow changes.
TEST(ListMembershipAccess, ByRightsLetter) {
  const std::pair<const char*, TListMembershipAccess> Cases[] = {
      {"A", lmaChange}, {"W", lmaChange}, {"R", lmaReadOnly},
      {"O", lmaHidden}, {"", lmaInvalid}, {"X", lmaInvalid}, {"AW", lmaInvalid}};
  for (const auto& [Letter, Access] : Cases) EXPECT_EQ(ListMembershipAccess(Letter), Access) << Letter;
}

}  // namespace
}  // namespace bv
