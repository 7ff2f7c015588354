/*
 * Works through the member window's rules for one list, comparing what is shown with what is
 * stored. TListMembersRules keeps a client-side copy of the rows: edits made in the copy reach
 * List_Members through ApplyChanges, while the calls that mark, hide or remove members show in the
 * table without it. Shown reads the copy under its filter and sort order; Marks and Column read
 * the database. Open must have refreshed the copy before rows can be looked up by name. Sorting,
 * filtering, exports and reports are checked on the same four members.
 */
#include "lists/list_members_rules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/report_port.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "tests/lists/lists_test.h"

namespace bv {
namespace {

using cairn::TClientDataSet;

// Gala has four members, of whom Moss is hidden; the marks of the other three are "Y", "N" and
// empty, one for each confirmed filter. Member 7 is also in list 2, so a change that spills over
// into another list would show.
class ListMembers : public testing::TListsTest {
 protected:
  void SetUp() override {
    testing::TListsTest::SetUp();
    Service(1, "Hot Meals");
    List(1, "Gala");
    List(2, "Other");
    Client(7, "A", "O", 1, "lee");
    Client(8, "A", "O", 1, "Adams");
    Client(9, "A", "O", 1, "Moss");
    Client(10, "A", "O", 1, "Baker");
    Member(1, 7, "Y", true, "2");
    Member(1, 8, "N");
    Member(1, 9, "Y", false);  // hidden
    Member(1, 10, "");
    Member(2, 7, "Y");
  }
  // Builds a new rules object each time, so a test that reopens sees what was stored and nothing
  // remembered by the earlier object.
  std::unique_ptr<TListMembersRules> Open(const char* Rights = "A") {
    auto Rules = std::make_unique<TListMembersRules>(Lists(), 1);
    Rules->ApplyRights(Rights);
    Rules->RefreshListMembers();
    return Rules;
  }
  // The shown members' last names in the copy's order.
  static std::vector<std::string> Shown(TListMembersRules& Rules, const char* Field = "Last_Name") {
    // The walk leaves the copy at its end. A test that depends on the current row has to position
    // it after calling this.
    TClientDataSet& Copy = Rules.ClientDataSetListMembers();
    std::vector<std::string> Names;
    for (Copy.First(); !Copy.Eof(); Copy.Next())
      Names.push_back(Copy.FieldByName(Field)->AsString());
    return Names;
  }
  // Searches the shown rows only, so a hidden member is not found: the test is marked as failed
  // and 0 returned. On success the copy stays on the row found.
  static int32_t KeyOf(TListMembersRules& Rules, const char* LastName) {
    TClientDataSet& Copy = Rules.ClientDataSetListMembers();
    for (Copy.First(); !Copy.Eof(); Copy.Next())
      if (Copy.FieldByName("Last_Name")->AsString() == LastName)
        return Copy.FieldByName("Record_ID")->AsInteger();
    ADD_FAILURE() << LastName;
    return 0;
  }
  // Reads the table and not the copy, so hidden members are included; an empty place stands for no
  // value.
  std::vector<std::string> Marks() {
    return Column(
        "select Person_ID, RecVisible, Invited, Confirmed, Quantity, Updated_By from "
        "List_Members where List_ID = 1 order by Person_ID");
  }
};

TEST_F(ListMembers, HiddenMembersAreCountedButNotShownAndTheCopySortsByLastName) {
  auto Rules = Open();
  EXPECT_EQ(Rules->Caption(), "List Members - Gala");
  // Case ignored: "lee" between "Baker" and the end.
  EXPECT_EQ(Shown(*Rules), (std::vector<std::string>{"Adams", "Baker", "lee"}));
  // The pane counts 4 with the hidden member, while the two footers below cover the three shown
  // rows. Only "lee" has a quantity, which makes the sum 2.
  EXPECT_EQ(Rules->CountPaneText(), "Members: 4");
  EXPECT_EQ(Rules->FilterPaneText(), "Filter: None");
  EXPECT_EQ(Rules->SumQuantityText(), "2");
  EXPECT_EQ(Rules->CountClientsText(), "3");
  EXPECT_EQ(MemberSortOrders()[static_cast<size_t>(Rules->SortOrder())].Entry,
            std::string("Last Name"));
  // The member's client record follows the current row.
  Rules->ClientDataSetListMembers().First();
  // Adams is first by last name, so the client query has to stand on person 8.
  EXPECT_EQ(Rules->QueryClientRecord().FieldByName("PERSON_ID")->AsInteger(), 8);
}

TEST_F(ListMembers, TheUpdateRuleWritesTheListFieldsOfChangedRows) {
  auto Rules = Open();
  TClientDataSet& Copy = Rules->ClientDataSetListMembers();
  // Moving the clock five minutes on makes the written stamp 10:35, which cannot be mistaken for
  // the fixture's 10:30.
  Clock.SetNow(NowStamp() + cairn::EncodeTime(0, 5, 0, 0));
  ASSERT_TRUE(Copy.Locate("Person_ID", cairn::Variant(8), {}));
  Copy.Edit();
  Copy.FieldByName("Quantity")->SetAsInteger(4);
  Copy.FieldByName("Last_Name")->SetAsString("Changed");  // a client field: written nowhere
  Copy.Post();
  ASSERT_TRUE(Copy.Locate("Person_ID", cairn::Variant(7), {}));
  Copy.Edit();
  Copy.FieldByName("Confirmed")->Clear();  // an emptied mark writes the old one again
  Copy.FieldByName("Quantity")->Clear();
  Copy.Post();
  Rules->ApplyChanges();
  // Row 7 keeps "Y" and 2 although both were emptied, yet it carries "(List)" because it was a
  // changed row. Rows 9 and 10 were not edited and have no updater.
  EXPECT_EQ(Marks(), (std::vector<std::string>{"7|True|N|Y|2|(List)", "8|True|N|N|4|(List)",
                                               "9|False|N|Y||", "10|True|N|||"}));
  EXPECT_EQ(Column("select Last_Update from List_Members where Person_ID = 8"),
            (std::vector<std::string>{"3/4/2026 10:35:00 AM"}));
  EXPECT_EQ(Column("select Last_Name from Clients where Person_ID = 8"),
            (std::vector<std::string>{"Adams"}));
  // Applied changes leave the copy's change log, so applying again would not write them a second
  // time.
  EXPECT_EQ(Copy.ChangeCount(), 0);
}

TEST(ListMemberUpdate, EmptyValuesKeepTheOldOnesAndBothEmptyGiveTheDefaults) {
  const TMemberValues None;
  const TMemberValues Old{false, "N", "Y", 3};
  const TMemberValues New{true, "Y", "N", 0};
  // "-" stands for no quantity, so that a missing one is not confused with a quantity of 0.
  const auto Text = [](const TMemberUpdate& U) {
    return std::string(U.RecVisible ? "T" : "F") + "|" + U.Invited + "|" + U.Confirmed + "|" +
           (U.Quantity ? std::to_string(*U.Quantity) : "-");
  };
  // The new 0 replaces the old 3: zero is a value here, not an empty one.
  EXPECT_EQ(Text(MemberUpdateValues(Old, New)), "T|Y|N|0");
  // With nothing new the old values stay, including the false visibility, so an update cannot
  // bring a hidden member back by accident.
  EXPECT_EQ(Text(MemberUpdateValues(Old, None)), "F|N|Y|3");
  EXPECT_EQ(Text(MemberUpdateValues(None, None)), "T|Y||-");
  // A mark of one blank counts as empty, so Invited falls back to "Y" just as in the case before.
  EXPECT_EQ(Text(MemberUpdateValues(TMemberValues{{}, " ", "", {}}, TMemberValues{})), "T|Y||-");
}

TEST_F(ListMembers, MarksForAllReachHiddenMembersAndSelectedOnlyTheRowsChosen) {
  auto Rules = Open();
  // Marking everyone changes Moss as well and leaves Updated_By empty; the calls for selected rows
  // below write "(List)" there.
  Rules->SetAllInvited(true);
  Rules->SetSelectedConfirmed({KeyOf(*Rules, "Baker"), KeyOf(*Rules, "Adams")}, true);
  Rules->SetSelectedQuantity({KeyOf(*Rules, "Baker")}, 999);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"7|True|Y|Y|2|", "8|True|Y|Y||(List)",
                                               "9|False|Y|Y||", "10|True|Y|Y|999|(List)"}));
  Rules->SetAllConfirmed(false);
  // The query spans both lists to show that member 7 keeps "Y" in list 2 while the four marks of
  // list 1 turn to "N".
  EXPECT_EQ(Column("select List_ID, Person_ID, Confirmed from List_Members order by List_ID, "
                   "Person_ID"),
            (std::vector<std::string>{"1|7|N", "1|8|N", "1|9|N", "1|10|N", "2|7|Y"}));
  // 999, written above, is accepted, whereas 1000 and -1 throw. The sum of 1001, made of 2 and
  // 999, shows that neither refused value was stored.
  EXPECT_THROW(Rules->SetSelectedQuantity({KeyOf(*Rules, "Baker")}, 1000), std::exception);
  EXPECT_THROW(Rules->SetSelectedQuantity({KeyOf(*Rules, "Baker")}, -1), std::exception);
  EXPECT_EQ(Rules->SumQuantityText(), "1001");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembers, HiddenRowsStayHiddenAcrossReopeningUntilAllAreMadeVisible) {
  auto Rules = Open();
  Rules->HideSelected({KeyOf(*Rules, "Baker"), KeyOf(*Rules, "lee")});
  EXPECT_EQ(Shown(*Rules), (std::vector<std::string>{"Adams"}));
  // The first object is gone before the second is built, so the hiding has to come from RecVisible
  // in the table.
  Rules.reset();
  Rules = Open();
  EXPECT_EQ(Shown(*Rules), (std::vector<std::string>{"Adams"}));
  EXPECT_EQ(Rules->CountPaneText(), "Members: 4");
  // This also brings back Moss, who was hidden by the fixture and not by this test.
  Rules->MakeAllVisible();
  EXPECT_EQ(Shown(*Rules), (std::vector<std::string>{"Adams", "Baker", "lee", "Moss"}));
}

TEST_F(ListMembers, HidingByDeliveryDaysHidesAnyMemberDeliveredOnACheckedDay) {
  Run("update Clients set MONDAY = True where PERSON_ID = 7");
  Run("update Clients set FRIDAY = True where PERSON_ID = 10");
  Run("update Clients set TUESDAY = True where PERSON_ID = 8");
  // Member 9 delivers on neither checked day but was hidden from the start. It still appears among
  // the hidden below, since hiding by days does not show anyone again.
  Run("update Clients set MONDAY = False, FRIDAY = False where PERSON_ID = 9");
  auto Rules = Open();
  Rules->SetSortOrder(*MemberSortOrderIndex("City"));
  std::vector<int> Progress;
  Rules->OnProgress = [&Progress](int P) { Progress.push_back(P); };
  //                       Sun    Mon   Tue    Wed    Thu    Fri   Sat
  Rules->HideDeliveryDays({false, true, false, false, false, true, false});
  // Lee delivers on Monday and Baker on Friday, and one matching day is enough. Adams delivers on
  // Tuesday, which is not checked, and stays.
  EXPECT_EQ(Shown(*Rules), (std::vector<std::string>{"Adams"}));
  EXPECT_EQ(Column("select Person_ID from List_Members where List_ID = 1 and RecVisible = False "
                   "order by Person_ID"),
            (std::vector<std::string>{"7", "9", "10"}));
  // Progress climbs to 100 and is then set back to 0, so a bar bound to it ends empty.
  EXPECT_EQ(Progress.back(), 0);
  EXPECT_EQ(*std::max_element(Progress.begin(), Progress.end()), 100);
  // The hiding must leave the chosen order as it was; City is set beforehand because it differs
  // from the Last Name order a fresh window starts with.
  EXPECT_EQ(Rules->SortOrder(), *MemberSortOrderIndex("City"));
}

TEST_F(ListMembers, RemovalAsksTheSingularOrPluralQuestion) {
  Member(2, 8, "N");
  auto Rules = Open();
  Prompt.Expect(pkConfirmation, RemoveMemberText, paNo);
  // With nothing selected the current row, given as the second argument, is the one concerned, and
  // the question is the singular one.
  EXPECT_FALSE(Rules->RemoveSelected({}, KeyOf(*Rules, "Adams")));
  Prompt.Expect(pkConfirmation, RemoveMemberText, paYes);
  // With a single row selected the current row decides: Adams is selected, but "lee" is current
  // and is the one removed.
  EXPECT_TRUE(Rules->RemoveSelected({KeyOf(*Rules, "Adams")}, KeyOf(*Rules, "lee")));
  EXPECT_EQ(Shown(*Rules), (std::vector<std::string>{"Adams", "Baker"}));
  EXPECT_EQ(Column("select Person_ID from List_Members where List_ID = 1 order by Person_ID"),
            (std::vector<std::string>{"8", "9", "10"}));
  Prompt.Expect(pkConfirmation, RemoveMembersText, paYes);
  // Two selected rows are both removed and bring the plural question; no current row is needed
  // then. Moss, who is hidden, remains.
  EXPECT_TRUE(Rules->RemoveSelected({KeyOf(*Rules, "Adams"), KeyOf(*Rules, "Baker")}, {}));
  EXPECT_EQ(Column("select Person_ID from List_Members where List_ID = 1"),
            (std::vector<std::string>{"9"}));
  Prompt.Expect(pkConfirmation, RemoveAllMembersText, paYes);
  // Removing all takes the hidden Moss too, while both members of list 2 stay.
  EXPECT_TRUE(Rules->RemoveAll());
  EXPECT_EQ(Column("select List_ID, Person_ID from List_Members order by List_ID, Person_ID"),
            (std::vector<std::string>{"2|7", "2|8"}));
  // An empty list shows "0" in both footers.
  EXPECT_EQ(Rules->SumQuantityText(), "0");
  EXPECT_EQ(Rules->CountClientsText(), "0");
  EXPECT_EQ(Rules->CountPaneText(), "Members: 0");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListMembers, TheConfirmedFiltersAndTheirPanes) {
  auto Rules = Open();
  struct TCase {
    TConfirmedFilter Filter;
    std::vector<std::string> Names;
    const char* Pane;
    const char* Count;
  };
  const TCase Cases[] = {
      {cfConfirmedYes, {"lee"}, "Filter: Confirmed is Yes", "Members: 1"},
      {cfConfirmedNo, {"Adams"}, "Filter: Confirmed is No", "Members: 1"},
      {cfConfirmedUnknown, {"Baker"}, "Filter: Confirmed is Not Known", "Members: 1"},
  };
  for (const TCase& C : Cases) {
    // Each case switches straight from the previous filter to the next, so a new toggle replaces
    // the active one instead of adding to it.
    Rules->ToggleConfirmedFilter(C.Filter);
    EXPECT_EQ(Rules->ConfirmedFilter(), C.Filter);
    EXPECT_EQ(Shown(*Rules), C.Names) << C.Pane;
    EXPECT_EQ(Rules->FilterPaneText(), C.Pane);
    // Under a filter the pane counts shown rows: Moss also has "Y", but hidden he is left out and
    // the count for Yes is 1, not 2.
    EXPECT_EQ(Rules->CountPaneText(), C.Count) << C.Pane;
    EXPECT_EQ(Rules->ClientDataSetListMembers().Filter(), ConfirmedFilterText(C.Filter));
  }
  // The active toggle turned off again: every visible member.
  Rules->ToggleConfirmedFilter(cfConfirmedUnknown);
  EXPECT_EQ(Rules->ConfirmedFilter(), cfNone);
  EXPECT_EQ(Rules->FilterPaneText(), "Filter: None");
  // With no confirmed filter the copy still has this one, which is what keeps hidden members out
  // of sight.
  EXPECT_EQ(Rules->ClientDataSetListMembers().Filter(), "RecVisible=True");
  EXPECT_EQ(Shown(*Rules).size(), 3u);
}

TEST_F(ListMembers, AColumnTitleSortsAndGroupsByItsColumn) {
  Run("update Clients set CITY = 'york' where PERSON_ID = 7");
  Run("update Clients set CITY = 'Albany' where PERSON_ID = 8");
  Run("update Clients set CITY = 'Boston' where PERSON_ID = 10");
  auto Rules = Open();
  struct TCase {
    const char* Field;
    bool Sorts;
    const char* Order;
    const char* Grouping;
  };
  // The cases build on each other: the last two columns have no order, so SortByColumn returns
  // false and the order and grouping of the Service case before them remain. Client_ID and
  // Start_Dte sort without grouping.
  const TCase Cases[] = {
      {"City", true, "City", "City"},
      {"Client_ID", true, "Client_ID", ""},
      {"Def_Rte", true, "Default_Route", "Def_Rte"},
      {"Monday", true, "Monday", "Monday"},
      {"Start_Dte", true, "Start_Date", ""},
      {"Service_Desc", true, "Service", "Service_Desc"},
      {"Address1", false, "Service", "Service_Desc"},  // changes nothing
      {"Add_Dte", false, "Service", "Service_Desc"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Rules->SortByColumn(C.Field), C.Sorts) << C.Field;
    EXPECT_EQ(MemberSortOrders()[static_cast<size_t>(Rules->SortOrder())].IndexName,
              std::string(C.Order))
        << C.Field;
    EXPECT_EQ(Rules->GroupingField(), C.Grouping) << C.Field;
  }
  Rules->SortByColumn("City");
  EXPECT_EQ(Shown(*Rules, "City"), (std::vector<std::string>{"Albany", "Boston", "york"}));
  // The search finds in the sorted column, case ignored.
  ASSERT_TRUE(Rules->IncrementalSearch("BO"));
  EXPECT_EQ(Rules->ClientDataSetListMembers().FieldByName("City")->AsString(), "Boston");
  // A search without a match returns false and leaves the current row where the last hit put it.
  EXPECT_FALSE(Rules->IncrementalSearch("ZZ"));
  EXPECT_EQ(Rules->ClientDataSetListMembers().FieldByName("City")->AsString(), "Boston");
  // Every drop-down entry has its order.
  for (size_t I = 0; I < MemberSortOrders().size(); ++I) {
    // A sort order is an index into MemberSortOrders; reading three rows under each one shows that
    // its index can be used on the copy.
    Rules->SetSortOrder(static_cast<int>(I));
    EXPECT_EQ(Rules->SortOrder(), static_cast<int>(I));
    EXPECT_EQ(Shown(*Rules).size(), 3u) << MemberSortOrders()[I].Entry;
  }
}

TEST_F(ListMembers, AReadingUserChangesNothing) {
  SignInAs("R");
  auto Rules = Open("R");
  EXPECT_TRUE(Rules->ReadOnly());
  // The copy itself refuses to be edited, before the rules are asked to write anything.
  EXPECT_ANY_THROW(Rules->ClientDataSetListMembers().Edit());
  EXPECT_THROW(Rules->SetAllInvited(true), ERightsRefused);
  EXPECT_THROW(Rules->HideSelected({KeyOf(*Rules, "Adams")}), ERightsRefused);
  EXPECT_THROW(Rules->RemoveAll(), ERightsRefused);
  EXPECT_EQ(Column("select count(*) from List_Members where Invited = 'Y'"),
            (std::vector<std::string>{"0"}));
  // A letter the rules do not know ends in an exception with the rights error text; ADD_FAILURE is
  // reached only if none is thrown.
  TListMembersRules Other(Lists(), 1);
  try {
    Other.ApplyRights("Z");
    ADD_FAILURE();
  } catch (const std::exception& E) {
    EXPECT_EQ(E.what(), MembersRightsErrorText);
  }
}

TEST_F(ListMembers, ExportsWriteTheShownRowsInTheirOrder) {
  auto Rules = Open();
  // The filter leaves Adams alone, so the grid and the file must follow what is shown and not the
  // whole list.
  Rules->ToggleConfirmedFilter(cfConfirmedNo);
  const TGridExport Grid = Rules->GridRows();
  ASSERT_EQ(Grid.Columns.size(), MemberGridColumns().size());
  EXPECT_EQ(Grid.Columns[5], "Invited");
  ASSERT_EQ(Grid.Rows.size(), 1u);
  // Columns are addressed by position: 0 is the client number, 2 the last name, 5 Invited and 6
  // the confirmed mark. A new column placed before these would shift them.
  EXPECT_EQ(Grid.Rows[0][0], "C8");
  EXPECT_EQ(Grid.Rows[0][2], "Adams");
  EXPECT_EQ(Grid.Rows[0][6], "N");
  QTemporaryDir Folder;
  const std::string File = Folder.path().toStdString() + "/members.csv";
  Rules->Export("T", File);
  std::ifstream In(File, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  // The first 28 characters cover two quoted headings and the start of the third, enough to show
  // the quoting, the commas and the heading row.
  EXPECT_EQ(Text.str().substr(0, 28), "\"Client_ID\",\"First Name\",\"La");
  EXPECT_NE(Text.str().find("\"C8\",\"First8\",\"Adams\""), std::string::npos);
}

TEST_F(ListMembers, AMissingTemplateWarnsWithItsFullName) {
  auto Rules = Open();
  TReportPort Port;
  TRecordingPrinter Printer;
  Printer.Attach(Port);
  std::string Path = DataDirectoryPath(Module());
  // The warning must contain the full file name, so the expected path gets a slash where the
  // directory has none.
  if (!Path.empty() && Path.back() != '/') Path += '/';
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Path + "ListMembersAllInfo.rtm");
  Rules->PrintReport(mrAllInfo, Port);
  EXPECT_TRUE(Printer.Printed.empty());
  // With the template in place the report reads the shown members; the labels the member query.
  for (TMemberReport R : {mrPhoneList, mrAddressLabels})
    std::ofstream(Path + std::string(MemberReportTemplate(R))) << "template";
  // The last row is made current so that the check after printing can tell whether the position
  // was kept; a copy left on its first row would give Adams.
  Rules->ClientDataSetListMembers().Last();
  Rules->PrintReport(mrPhoneList, Port);
  Rules->PrintReport(mrAddressLabels, Port);
  ASSERT_EQ(Printer.Printed.size(), 2u);
  // The phone list gets the three shown rows, the address labels all four members including the
  // hidden one.
  EXPECT_EQ(Printer.Printed[0].Rows["DBPipelineListMembers"].size(), 3u);
  EXPECT_EQ(Printer.Printed[1].Rows["DBPipelineListMembers"].size(), 4u);
  EXPECT_EQ(Printer.Printed[0].Parameters.at("List_Name"), "Gala");
  // The member query opened for the labels is closed again after printing.
  EXPECT_FALSE(Lists().QueryListMembers().Active());
  EXPECT_EQ(Rules->ClientDataSetListMembers().FieldByName("Last_Name")->AsString(), "lee");
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
