/*
 * Checks which clients are put on a list, with which marks and messages, and how a target list is
 * chosen or created before names are saved to it. The tests seed eight clients whose status,
 * delivery type and service differ just enough for each selection to give a distinct set of person
 * numbers. A request goes through TMemberAdditions, and the rows are then read back by statement,
 * so the stored result is compared as well as the returned count. The save dialog's rules are
 * driven without a window, through the same calls a window would make.
 */
#include "lists/member_additions.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/save_to_list_rules.h"
#include "tests/lists/lists_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class MemberAdditions : public testing::TListsTest {
 protected:
  // Persons 6 and 8 use services 1234 and 123, so a comparison on part of the number would show
  // up. Person 7 shares 1234 with 6 but has status I, which separates active from inactive
  // clients.
  void SetUp() override {
    testing::TListsTest::SetUp();
    Service(1, "Hot Meals");
    Service(1234, "Frozen Weekend");
    Service(123, "Other");
    List(1, "Gala");
    List(2, "Picnic");
    Client(1, "A", "O", 1);
    Client(2, "A", "E", 1);
    Client(3, "S", "O", 1);
    Client(4, "", "O", 1);   // no status at all
    Client(5, " ", "E", 1);  // a blank status
    Client(6, "A", "O", 1234);
    Client(7, "I", "O", 1234);
    Client(8, "A", "O", 123);
  }
  // The expectation is registered before the call because the message comes up inside AddMembers.
  // With an empty Message none is announced, and the closing check of Prompt.Failures() covers
  // that case. The target is list 1 throughout.
  int32_t Add(const TAddMembersRequest& Request, const std::string& Message) {
    if (!Message.empty()) Prompt.Expect(pkInformation, Message);
    return TMemberAdditions(Lists()).AddMembers(1, Request);
  }
  // The nine columns are joined with bars in select order and a null reads as empty text, so a row
  // without stamps ends in "||||".
  std::vector<std::string> Members(int List = 1) {
    return Column(
        "select Person_ID, Client_ID, RecVisible, Invited, Confirmed, Quantity, "
        "Create_Date, Updated_By, Last_Update from List_Members where List_ID = " +
        std::to_string(List) + " order by Person_ID");
  }
  std::vector<std::string> Persons(int List = 1) {
    return Column("select Person_ID from List_Members where List_ID = " + std::to_string(List) +
                  " order by Person_ID");
  }
};

// StatusEntry is a position in AddStatusEntries(), not a status letter: 3 selects the clients with
// A, 4 those with S and 5 those with I. Entry 3 gives 1, 2, 6 and 8, which the delivery type then
// splits into 1, 6, 8 for ongoing and 2 for episodic.
TEST_F(MemberAdditions, TheStatusAndDeliveryTypeChooseTheClientsAdded) {
  struct TCase {
    int Status;
    TDeliveryTypeChoice Type;
    std::vector<std::string> Persons;
  };
  const TCase Cases[] = {
      {0, dtAll, {"4", "5"}},  // "No Status": a blank or no value
      {3, dtAll, {"1", "2", "6", "8"}},
      {3, dtOngoing, {"1", "6", "8"}},
      {3, dtEpisodic, {"2"}},
      {4, dtAll, {"3"}},
      {5, dtAll, {"7"}},
      {1, dtAll, {}},
  };
  for (const TCase& C : Cases) {
    TAddMembersRequest R;
    R.StatusEntry = C.Status;
    R.DeliveryType = C.Type;
    Add(R, C.Persons.empty() ? std::string(NoNewNamesText) : AddedMembersText(C.Persons.size()));
    EXPECT_EQ(Persons(), C.Persons) << AddStatusEntries()[static_cast<size_t>(C.Status)];
    // Members already present are skipped, so the list must be emptied or the next case would find
    // fewer clients to add.
    Run("delete from List_Members");
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The request keeps its default status and delivery type, which together select 1, 2, 6 and 8.
// Person 1 is a member already, so three are added, and that row keeps its old marks and its empty
// dates.
TEST_F(MemberAdditions, MembersPresentAreLeftOutAndTheMarksComeFromTheBoxes) {
  Member(1, 1, "Y");
  TAddMembersRequest R;
  R.Invited = true;
  R.Confirmed = false;
  EXPECT_EQ(Add(R, AddedMembersText(3)), 3);
  EXPECT_EQ(Members(), (std::vector<std::string>{
                           "1|C1|True|N|Y||||",
                           "2|C2|True|Y|N||3/4/2026||3/4/2026 10:30:00 AM",
                           "6|C6|True|Y|N||3/4/2026||3/4/2026 10:30:00 AM",
                           "8|C8|True|Y|N||3/4/2026||3/4/2026 10:30:00 AM",
                       }));
  // The same status again adds nobody; an unknown Confirmed box writes no mark.
  EXPECT_EQ(Add(R, std::string(NoNewNamesText)), 0);
  R.StatusEntry = 4;
  R.Invited = false;
  // A box without a value differs from an unticked one: false was stored as N above, while here
  // Confirmed reads back empty.
  R.Confirmed.reset();
  Add(R, AddedMembersText(1));
  EXPECT_EQ(Column("select Invited, Confirmed from List_Members where Person_ID = 3"),
            (std::vector<std::string>{"N|"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(MemberAdditions, TheServiceMethodTakesActiveClientsOfTheWholeNumber) {
  TAddMembersRequest R;
  R.Method = amService;
  R.StatusEntry = 5;  // the status chosen before plays no part
  R.ServiceEntry = ServiceEntryText("Frozen Weekend", 1234);
  EXPECT_EQ(R.ServiceEntry, "Frozen Weekend   [1234]");
  Add(R, AddedMembersText(1));
  // 123 would be another service's clients, and the inactive 7 is left out.
  EXPECT_EQ(Persons(), (std::vector<std::string>{"6"}));
  // With no bracketed number there is no service to look for, so the call throws instead of adding
  // nobody. No prompt is announced for it.
  R.ServiceEntry = "Nothing";
  EXPECT_ANY_THROW(TMemberAdditions(Lists()).AddMembers(1, R));
  EXPECT_TRUE(Prompt.Failures().empty());
}

// The number counts only when three spaces and a bracket come before it. "A [b]   [56]" therefore
// gives 56 despite the earlier bracket, "Meals [7]" with its single space gives nothing, and so
// does an empty pair of brackets.
TEST_F(MemberAdditions, ServiceEntriesAreReadUpToTheirBracket) {
  EXPECT_EQ(ServiceIDOfEntry("Hot Meals   [1]"), 1);
  EXPECT_EQ(ServiceIDOfEntry("Frozen   [1234]"), 1234);
  EXPECT_EQ(ServiceIDOfEntry("A [b]   [56]"), 56);
  EXPECT_EQ(ServiceIDOfEntry("Meals [7]"), std::nullopt);
  EXPECT_EQ(ServiceIDOfEntry("Meals   []"), std::nullopt);
  EXPECT_EQ(MarkText(true), "Y");
  EXPECT_EQ(MarkText(false), "N");
  EXPECT_EQ(MarkText(std::nullopt), "");
}

// Person 3 has status S and is still added, because naming one client bypasses the status choice.
// Success is silent; only the repeated attempt brings up a message, and it returns 0.
TEST_F(MemberAdditions, OneClientIsAddedOnceWithoutAMessage) {
  TAddMembersRequest R;
  R.Method = amClient;
  R.PersonID = 3;
  R.Invited = true;
  EXPECT_EQ(Add(R, ""), 1);
  EXPECT_EQ(Persons(), (std::vector<std::string>{"3"}));
  EXPECT_EQ(Add(R, std::string(AlreadyListMemberText)), 0);
  EXPECT_EQ(Persons(), (std::vector<std::string>{"3"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(MemberAdditions, CopiesSkipPresentMembersOnlyOnAnExistingList) {
  Member(2, 1, "N");
  const std::vector<TCopiedMember> Rows = {{1, "C1", "Y", "Y"}, {2, "C2", "N", ""}};
  TMemberAdditions Additions(Lists());
  // The flag true says the list exists already, so person 1 is skipped and the count is 1. With no
  // marks passed, the new row takes those of its source: N, and nothing for Confirmed.
  EXPECT_EQ(Additions.CopyMembers(2, true, Rows, std::nullopt, std::nullopt), 1);
  EXPECT_EQ(Members(2), (std::vector<std::string>{
                            "1|C1|True|N|N||||",
                            "2|C2|True|N|||3/4/2026||3/4/2026 10:30:00 AM",
                        }));
  // A new list takes them all, with the marks given.
  List(3, "Fresh");
  // Marks that are passed replace those of each source row. Person 1 came with Y for Confirmed and
  // is stored without it, since an empty string is a mark given, unlike std::nullopt.
  EXPECT_EQ(Additions.CopyMembers(3, false, Rows, std::string("Y"), std::string("")), 2);
  EXPECT_EQ(Column("select Person_ID, Invited, Confirmed from List_Members where List_ID = 3 "
                   "order by Person_ID"),
            (std::vector<std::string>{"1|Y|", "2|Y|"}));
}

// Both entry points refuse by exception, not by message, so no prompt is expected.
TEST_F(MemberAdditions, AReadingUserAddsNobody) {
  SignInAs("O");
  TAddMembersRequest R;
  EXPECT_THROW(TMemberAdditions(Lists()).AddMembers(1, R), ERightsRefused);
  EXPECT_THROW(TMemberAdditions(Lists()).CopyMembers(2, true, {{1, "C1", "Y", "Y"}}, {}, {}),
               ERightsRefused);
  EXPECT_TRUE(Persons().empty());
}

// Inherits the seeded clients and lists, so Gala and Picnic exist before a test begins.
class SaveToList : public MemberAdditions {};

// PickList(3) is refused because list 3 has the reason RTE, and the position stays on list 2. The
// service chosen next therefore belongs to Picnic, and moving to list 1 has to ask first; the
// answer Yes writes "S|1" to it.
TEST_F(SaveToList, TheDialogOpensOnTheExistingListsWithTheFirstSelected) {
  List(3, "Routing", "RTE");
  TSaveToListRules Rules(Lists());
  EXPECT_TRUE(Rules.Open());
  EXPECT_EQ(Rules.QueryLists().FieldByName("List_Name")->AsString(), "Gala");
  // Only the module's lists.
  EXPECT_EQ(Rules.QueryListNames().RecordCount(), 2);
  EXPECT_TRUE(Rules.PickList(2));
  Prompt.Expect(pkError, ListByRecordIDErrorText);
  EXPECT_FALSE(Rules.PickList(3));
  Rules.ServicePicked();
  Rules.QueryLists().FieldByName("Service_Used")->SetAsInteger(1);
  Prompt.Expect(pkConfirmation, SaveListBeforeNavigatingText, paYes);
  EXPECT_TRUE(Rules.PickList(1));
  EXPECT_EQ(Column("select Service_Method, Service_Used from Lists where Record_ID = 2"),
            (std::vector<std::string>{"S|1"}));
  ASSERT_TRUE(Rules.Accept(false));
  EXPECT_EQ(Rules.cNewOrExistingList, "E");
  EXPECT_EQ(Rules.cSelectedListName, "Gala");
  EXPECT_EQ(Rules.TargetListID, 1);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(SaveToList, ANewListTakesTheDefaultsButNoEditorAndARefusedNameCancels) {
  // Leaves Gala as the only list, one short of the two that make Open() start on the existing
  // ones.
  Run("delete from Lists where Record_ID = 2");
  TSaveToListRules Rules(Lists());
  EXPECT_FALSE(Rules.Open()) << "fewer than two lists open on the new list";
  Rules.ShowNewList();
  // This local name hides the fixture's Lists(), which is why the later lookup is written with
  // this->.
  TCairnQuery& Lists = Rules.QueryLists();
  EXPECT_EQ(Lists.State(), cairn::dsInsert);
  Lists.FieldByName("List_Name")->SetAsString("Gala");
  Prompt.Expect(pkError, DuplicateListNameText);
  EXPECT_FALSE(Rules.Accept(true));
  // A refused name leaves no choice and no target behind, so a caller can't mistake it for an
  // accepted one. ShowNewList then starts again with a new row.
  EXPECT_EQ(Rules.cNewOrExistingList, "");
  EXPECT_EQ(Rules.TargetListID, std::nullopt);
  Rules.ShowNewList();
  Lists.FieldByName("List_Name")->SetAsString("Fresh");
  ASSERT_TRUE(Rules.Accept(true));
  EXPECT_EQ(Rules.cNewOrExistingList, "N");
  // The creation date is filled in while Updated_By and Last_Update stay empty, hence the two bars
  // at the end.
  EXPECT_EQ(Column("select List_Name, Reason, Checkbox_Setting, Service_Method, Item_Method, "
                   "Add_Mode, Active_Only, Create_Date, Updated_By, Last_Update from Lists "
                   "where List_Name = 'Fresh'"),
            (std::vector<std::string>{"Fresh|LST|I|C|S|A|Y|3/4/2026||"}));
  EXPECT_EQ(Rules.TargetListID, this->Lists().ListIDFromName("Fresh"));
  // Going back to the existing lists drops a list started.
  Rules.ShowNewList();
  Rules.ShowExistingList(1);
  EXPECT_EQ(Lists.State(), cairn::dsBrowse);
  EXPECT_EQ(Lists.FieldByName("List_Name")->AsString(), "Gala");
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
