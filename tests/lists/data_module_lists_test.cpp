/*
 * Drives the data module for lists through its own queries, the way an editor would: append or
 * edit, set fields, post. The stored rows are then read back with separate SQL, so a check does
 * not rely on what the query still holds in memory. Clock, user name and prompts come from the
 * shared fixture, which lets the tests move the time, switch the user and state beforehand which
 * message a refused save must show. The remaining tests cover which rows the queries offer, name
 * lookups, and an opening that fails.
 */
#include "lists/data_module_lists.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/engine_exception.h"
#include "tests/lists/lists_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class ListData : public testing::TListsTest {
 protected:
  // Each row comes back as one text with its columns joined by a bar, and a null shows as nothing
  // between two bars. The fixed order makes the lists comparable.
  std::vector<std::string> ListRows() {
    return Column(
        "select List_Name, List_Desc, Reason, Active_Only, Checkbox_Setting, Service_Method, "
        "Service_Used, Item_Method, Item_to_Deliver, Quantity, Create_Date, Updated_By, "
        "Last_Update, Add_Mode from Lists order by List_Name");
  }
  static std::vector<std::string> Names(TCairnQuery& Query) {
    std::vector<std::string> Result;
    // Leaves the query at its end, so a caller that reads fields afterwards has to move to a row
    // first.
    for (Query.First(); !Query.Eof(); Query.Next())
      Result.push_back(Query.FieldByName("List_Name")->AsString());
    return Result;
  }
};

TEST_F(ListData, ANewListCarriesTheDefaultsAndEverySaveTheEditorAndTime) {
  // The local variable hides the fixture method of the same name from here on, even in its own
  // initializer, so this-> is required.
  TCairnQuery& Lists = this->Lists().QueryLists();
  Lists.Append();
  // Rule 1 on the row as it is started.
  EXPECT_EQ(Lists.FieldByName("Reason")->AsString(), "LST");
  EXPECT_EQ(Lists.FieldByName("Updated_By")->AsString(), "kim");
  EXPECT_TRUE(Lists.FieldByName("Item_to_Deliver")->IsNull());
  Lists.FieldByName("List_Name")->SetAsString("Picnic O'Hara");
  // Moves the clock an hour on between starting the row and saving it. The expected 11:30 can then
  // only be a time taken at the save.
  Clock.SetNow(NowStamp() + cairn::EncodeTime(1, 0, 0, 0));
  Lists.Post();
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"Picnic O'Hara||LST|Y|I|C||S|||3/4/2026|kim|"
                                                  "3/4/2026 11:30:00 AM|A"}));
  EXPECT_TRUE(
      this->Lists().QueryListLookup().Locate("List_Name", cairn::Variant("Picnic O'Hara"), {}))
      << "the pickers offer it at once";
  // Rule 2 on an edit by another user; rule 3 lets a second session see it at once.
  Module().cUserName = "lee";
  Lists.Edit();
  Lists.FieldByName("List_Desc")->SetAsString("Summer");
  Lists.Post();
  EXPECT_EQ(Column("select List_Desc, Updated_By from Lists"),
            (std::vector<std::string>{"Summer|lee"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListData, ARefusedSaveShowsItsTextAndLeavesTheRowInItsMode) {
  List(1, "Gala");
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const TCase Cases[] = {
      {"Gala", std::string(DuplicateListNameText)},
      {"", std::string(BlankListNameText)},
      {"   ", std::string(BlankListNameText)},
  };
  TCairnQuery& Lists = this->Lists().QueryLists();
  for (const TCase& C : Cases) {
    Lists.Append();
    Lists.FieldByName("List_Name")->SetAsString(C.Name);
    // The expected message has to be announced before the save that shows it. EAbort then tells
    // the caller to stop without a second message.
    Prompt.Expect(pkError, C.Text);
    EXPECT_THROW(Lists.Post(), cairn::EAbort) << C.Name;
    EXPECT_EQ(Lists.State(), cairn::dsInsert) << C.Name;
    // The refused row is still pending in insert state and has to be dropped before the next case
    // starts.
    Lists.Cancel();
  }
  // An edit refused keeps its edit state too.
  List(2, "Fair");
  // The second list was written straight to the table, behind the open query, which has to be read
  // again before Locate can find it.
  this->Lists().ReopenLists();
  ASSERT_TRUE(Lists.Locate("List_Name", cairn::Variant("Fair"), {}));
  Lists.Edit();
  Lists.FieldByName("List_Name")->SetAsString("Gala");
  Prompt.Expect(pkError, DuplicateListNameText);
  EXPECT_THROW(Lists.Post(), cairn::EAbort);
  EXPECT_EQ(Lists.State(), cairn::dsEdit);
  EXPECT_EQ(Column("select Record_ID, List_Name from Lists order by Record_ID"),
            (std::vector<std::string>{"1|Gala", "2|Fair"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListData, ANameOfFiftyCharactersWithApostrophesIsKeptWhole) {
  const std::string Name = "O'Hara's \"Best\" Summer Picnic for Shut-Ins, 2026!!";
  // Guards the sample itself: shortened by accident, it would no longer reach the length under
  // test.
  ASSERT_EQ(Name.size(), 50u);
  TCairnQuery& Lists = this->Lists().QueryLists();
  Lists.Append();
  Lists.FieldByName("List_Name")->SetAsString(Name);
  Lists.Post();
  EXPECT_EQ(Column("select List_Name from Lists"), (std::vector<std::string>{Name}));
  // The apostrophes also have to survive the lookup by name, not just the save.
  EXPECT_EQ(this->Lists().ListIDFromName(Name), this->Lists().CurrentListID());
  EXPECT_EQ(this->Lists().CurrentListName(), Name);
}

TEST_F(ListData, AnyOtherFailureShowsItsOwnMessage) {
  const auto Engine = [](uint16_t Code) {
    return cairn::ECairnEngineError(Code, cairn::TCairnLastError{}, "the engine's text");
  };
  // Only the codes for a duplicate and a blank name are replaced by the module's own texts;
  // another code keeps the engine's message.
  EXPECT_EQ(ListPostErrorText(Engine(10258)), Engine(10258).what());
  EXPECT_EQ(ListPostErrorText(Engine(9729)), DuplicateListNameText);
  EXPECT_EQ(ListPostErrorText(Engine(9732)), BlankListNameText);
  EXPECT_EQ(ListPostErrorText(cairn::Exception("plain")), "plain");
}

TEST_F(ListData, OnlyTheModulesOwnListsAppearAndTheAssignedServiceIsLookedUp) {
  Service(4, "Frozen");
  List(1, "Zoo");
  List(2, "Routing", "RTE");
  List(3, "Art");
  Run("update Lists set Service_Used = 4 where Record_ID = 3");
  EXPECT_EQ(Names(Lists().QueryLists()), (std::vector<std::string>{"Art", "Zoo"}));
  EXPECT_EQ(Names(Lists().QueryListLookup()), (std::vector<std::string>{"Art", "Zoo"}));
  TCairnQuery& Lists = this->Lists().QueryLists();
  // Collecting the names above left this query at its end. Art is first by name, and it is the row
  // that was given service 4.
  Lists.First();
  EXPECT_EQ(Lists.FieldByName("Service_Used_Named")->AsString(), "Frozen");
  EXPECT_EQ(Lists.FieldByName("Service_Used_Named")->DisplayLabel(), "Assigned Service");
  // The picker of the whole table still finds the other kind by name.
  EXPECT_EQ(this->Lists().ListIDFromName("Routing"), 2);
  EXPECT_EQ(this->Lists().ListIDFromName("None"), std::nullopt);
}

TEST_F(ListData, AMembershipWithoutAClientRowIsNotAMember) {
  List(1, "Gala");
  Client(7, "A");
  Member(1, 7);
  Member(1, 8);  // no client 8
  TCairnQuery& Members = Lists().QueryListMembers();
  // The parameter has to be set before the opening, because it decides which list's members are
  // fetched.
  Members.ParamByName("List_ID").SetAsInteger(1);
  Module().OpenQuery(Members);
  ASSERT_EQ(Members.RecordCount(), 1);
  EXPECT_EQ(Members.FieldByName("Person_ID")->AsInteger(), 7);
  EXPECT_EQ(Members.FieldByName("List_Name")->AsString(), "Gala");
  EXPECT_EQ(Members.FieldByName("Last_Name")->AsString(), "Last7");
  Members.Close();
}

TEST_F(ListData, OptionCodesAreReadByTheirPlaces) {
  struct TCase {
    std::string_view Codes, Code;
    int Position;
  };
  const TCase Cases[] = {{"CUNI", "C", 1}, {"CUNI", "I", 4}, {"CUNI", "", 0}, {"CUNI", "X", 0},
                         {"CS", "S", 2},   {"DS", "D", 1},   {"AR", "R", 2},  {"CUNI", "CU", 0}};
  for (const TCase& C : Cases) EXPECT_EQ(OptionPosition(C.Codes, C.Code), C.Position) << C.Code;
}

TEST_F(ListData, AFailedOpeningIsShownAndTheModuleIsMadeAllTheSame) {
  Run("drop table Items");
  // A second module beside the fixture's, made after the table is gone. The constructor must
  // return normally; the failed query shows up once as a prompt, services are open and lists stay
  // closed.
  TDataModuleLists Lists(Module());
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  // rfind with position 0 can only match at the very start, so this tests the beginning of the
  // message and leaves the engine's wording after it open.
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: Query QueryItems", 0), 0u) << Prompt.Asked()[0];
  EXPECT_TRUE(Lists.QueryServices().Active());
  EXPECT_FALSE(Lists.QueryLists().Active());
  Prompt.Clear();
}

}  // namespace
}  // namespace bv
