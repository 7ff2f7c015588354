/*
 * Checks merges fed by a user's own SELECT or by the filtered clients table. The CustomMergeRules
 * tests cover the text rules alone: finding a parameter, refusing statements and wording the
 * history entry. The CustomMerge tests then run against three clients, giving any parameter its
 * value before Run, and compare the merge file and the History table afterwards. The last test
 * covers the stored settings.
 */
#include "admin/custom_merge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ini_file.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/admin/merge_test.h"

namespace bv {
namespace {

// A plain name ends at a blank, a line break or the end of the statement. A quoted one runs to its
// closing quote and may contain blanks, as in "Start date". No parameter gives nullopt, not an
// empty name.
TEST(CustomMergeRules, TheParameterNameRunsToABlankOrTheClosingQuote) {
  const struct {
    const char* SQL;
    std::optional<std::string> Name;
  } Cases[] = {
      {"select * from Clients where Person_ID = :PID", "PID"},
      {"select * from Clients where Person_ID = :PID order by Last_Name", "PID"},
      {"select * from Clients where Person_ID = :PID\r\norder by Last_Name", "PID"},
      {"select * from Clients where Start_Dte > :\"Start date\" order by 1", "Start date"},
      {"select * from Clients", std::nullopt},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.SQL);
    EXPECT_EQ(QueryParameterName(C.SQL), C.Name);
  }
}

// One trailing semicolon is accepted, but a second statement after it is not. Semicolons and words
// inside string literals, quoted names and comments do not count, so "into" as a column name
// passes while a real INTO is refused. A leading comment that says select does not help a DROP,
// and empty text is refused too.
TEST(CustomMergeRules, OnlyOneSelectWithoutIntoFeedsAMerge) {
  const struct {
    const char* SQL;
    bool Allowed;
  } Cases[] = {
      {"select * from Clients", true},
      {"  SELECT Client_ID from Clients;  \r\n", true},
      {"select 'a; delete from Clients' as Note, \"into\" from Clients", true},
      {"select * from Clients -- ; drop table Clients", true},
      {"select * from Clients where Person_ID in (select Person_ID from History)", true},
      {"delete from Clients", false},
      {"select * from Clients; delete from Clients", false},
      {"update Clients set Status = 'I'", false},
      {"select * into \"\\Memory\\Copy\" from Clients", false},
      {"drop table Clients", false},
      {"/* select */ drop table Clients", false},
      {"", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.SQL);
    // The function returns the reason for refusing, so an empty text means the statement may run.
    EXPECT_EQ(MergeStatementRefusal(C.SQL).empty(), C.Allowed);
  }
}

TEST(CustomMergeRules, TheHistoryTextAndThePersonColumn) {
  EXPECT_EQ(MergeHistoryEvent(""), "Client data exported to mail-merge file.");
  EXPECT_EQ(MergeHistoryEvent("Spring letter"), "Spring letter");
  // The search ignores case, since a query may spell the column either way.
  EXPECT_TRUE(MentionsPersonID("select person_id from Clients"));
  EXPECT_FALSE(MentionsPersonID("select Client_ID from Clients"));
}

// Ann and Bob are active and Cy is inactive, which the tests on Status rely on. Bob's last name
// holds a tab that must come out as a blank, and Cy's service 9 has no row in SERVICES.
class CustomMerge : public testing::TMergeTest {
 protected:
  void SetUp() override {
    TMergeTest::SetUp();
    Run("insert into SERVICES (Service_ID, Service_Desc) values (1, 'Home Delivered')");
    Run("insert into SERVICES (Service_ID, Service_Desc) values (2, 'Congregate')");
    Client({10, "C10", "Ann", "", "Lee"});
    Client({20, "C20", "Bob", "Q", "Ray\tTab", "E", "", "", 0, "A", 2});
    Client({30, "C30", "Cy", "", "Nox", "E", "", "", 0, "I", 9});
  }
};

TEST_F(CustomMerge, OffersOnlyMergeNamesSorted) {
  ASSERT_TRUE(QueriesTableExists(Module()));
  // The stored names share the same SQL, so the name alone decides what is offered. Capitals sort
  // before small letters, which puts "select actives" after "Zip export".
  for (const char* Name :
       {"Zip export", "EXECUTE_ON_OPEN", "Address merge", "select actives", "Update stops"})
    StoreQuery(Name, "select * from Clients");
  EXPECT_EQ(MergeQueryNames(Module()),
            (std::vector<std::string>{"Address merge", "Zip export", "select actives"}));
}

TEST_F(CustomMerge, WritesTheWholeResultAndHistoryForItsPersons) {
  TCustomMerge Merge(Module(),
                     "select Person_ID, Last_Name, Pledge_Amount, DOB, Mid_Name from Clients "
                     "where Status = :Status order by Person_ID");
  ASSERT_EQ(Merge.ParameterName(), std::optional<std::string>("Status"));
  Merge.SetParameter("A");
  // The amount changes after the merge was created and its parameter set, yet the file shows
  // $12.50, so the data must be read when Run is called.
  Run("update Clients set Pledge_Amount = 12.5 where Person_ID = 10");
  EXPECT_EQ(Merge.Run(MergeFile, {true, ""}), 2u);
  EXPECT_EQ(testing::ReadMergeLines(MergeFile),
            (std::vector<std::vector<std::string>>{
                {"Person_ID", "Last_Name", "Pledge_Amount", "DOB", "Mid_Name"},
                {"10", "Lee", "$12.50", "5/6/1940", ""},
                {"20", "Ray Tab", "$0.00", "5/6/1940", "Q"}}));
  // No CLIENT_ID column: the rows name the person only.
  EXPECT_EQ(Rows("select Person_ID, Client_ID, Event, User from History order by Person_ID"),
            (std::vector<std::string>{"10|-|Client data exported to mail-merge file.|Ada Admin",
                                      "20|-|Client data exported to mail-merge file.|Ada Admin"}));
}

TEST_F(CustomMerge, HistoryNeedsAPersonColumnAndTakesTheClientCode) {
  TCustomMerge WithCode(Module(), "select Client_ID, PERSON_ID from Clients where Person_ID = 30");
  EXPECT_FALSE(WithCode.ParameterName());
  EXPECT_EQ(WithCode.Run(MergeFile, {true, "Spring letter"}), 1u);
  // Person_ID stands only in the where clause here, not among the result columns. The merge still
  // writes its line, but it posts no history, so the entry for person 30 remains the only one.
  TCustomMerge NoPerson(Module(),
                        "select Client_ID from Clients where Person_ID > 0 and Person_ID < 20");
  EXPECT_EQ(NoPerson.Run(MergeFile, {true, ""}), 1u);
  EXPECT_EQ(Rows("select Person_ID, Client_ID, Event from History"),
            std::vector<std::string>{"30|C30|Spring letter"});
}

// The colon in 'Note: none' belongs to the data. Taking it for a parameter would ask the user for
// a value that the statement has no place for.
TEST_F(CustomMerge, AColonInsideAStringLiteralIsNoParameter) {
  TCustomMerge Merge(Module(),
                     "select Client_ID, 'Note: none' as Note from Clients where "
                     "Person_ID = 10");
  EXPECT_FALSE(Merge.ParameterName());
  EXPECT_EQ(Merge.Run(MergeFile, {}), 1u);
  EXPECT_EQ(testing::ReadMergeLines(MergeFile)[1], (std::vector<std::string>{"C10", "Note: none"}));
}

TEST_F(CustomMerge, AStatementThatWouldChangeDataIsRefusedAndRunsNothing) {
  // Creating the merge with such a statement does not throw; the refusal comes from Run.
  TCustomMerge Merge(Module(), "select Client_ID from Clients; delete from Clients");
  try {
    Merge.Run(MergeFile, {});
    // Reached only if Run returns normally. ADD_FAILURE records the failure without throwing, so
    // the handler below does not catch it.
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()), MergeSelectOnlyText);
  }
  // All three clients are still there, so the second statement did not run either.
  EXPECT_EQ(Rows("select count(*) from Clients"), std::vector<std::string>{"3"});
}

TEST_F(CustomMerge, AQuotedParameterNameIsAskedWhole) {
  TCustomMerge Merge(Module(),
                     "select Client_ID from Clients where Last_Name = :\"Last name\" order by 1");
  EXPECT_EQ(Merge.ParameterName(), std::optional<std::string>("Last name"));
  Merge.SetParameter("Nox");
  EXPECT_EQ(Merge.Run(MergeFile, {}), 1u);
  EXPECT_EQ(testing::ReadMergeLines(MergeFile)[1], std::vector<std::string>{"C30"});
}

TEST_F(CustomMerge, ADateParameterAndAnEmptyResult) {
  TCustomMerge Merge(Module(), "select Client_ID from Clients where DOB > :Born");
  // The value is given as text and has to be compared as a date. No client was born after it, so
  // the file is created with no bytes, not even a header, and no history is posted although it was
  // asked for.
  Merge.SetParameter("3/15/2024");
  EXPECT_EQ(Merge.Run(MergeFile, {true, ""}), 0u);
  EXPECT_TRUE(std::filesystem::exists(MergeFile));
  EXPECT_EQ(testing::FileBytes(MergeFile), "");
  EXPECT_EQ(Rows("select count(*) from History"), std::vector<std::string>{"0"});
}

TEST_F(CustomMerge, TheFilteredClientsInTheTablesOrderWithTheCurrentClientKept) {
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  if (!Clients.Active()) Module().OpenTable(Clients, false);
  Clients.SetFilter("Status = 'A'");
  Clients.SetFiltered(true);
  Clients.First();
  // Moves off the first record, so that a merge which merely returned to the top would be caught
  // by the check of the current client below.
  Clients.Next();
  const std::string Current = Clients.FieldByName("CLIENT_ID")->AsString();
  EXPECT_EQ(FilteredClientsMerge(Module(), MergeFile, {true, ""}), 2u);
  const auto Lines = testing::ReadMergeLines(MergeFile);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], FilteredClientsHeader());
  EXPECT_EQ(Lines[0].size(), 16u);
  // The full name skips the missing middle name without leaving a double blank. The service is
  // written as its description, looked up from the client's service number.
  EXPECT_EQ(Lines[1], (std::vector<std::string>{"C10", "Ann Lee", "Ann", "", "Lee", "10 Elm St", "",
                                                "Springfield", "IL", "62701", "555-0100", "H", "R1",
                                                "3", "Home Delivered", "A"}));
  EXPECT_EQ(Lines[2][1], "Bob Q Ray Tab");
  EXPECT_EQ(Lines[2][14], "Congregate");
  EXPECT_EQ(Clients.FieldByName("CLIENT_ID")->AsString(), Current);
  EXPECT_EQ(Rows("select Person_ID, Client_ID from History order by Person_ID"),
            (std::vector<std::string>{"10|C10", "20|C20"}));
  // A filter that matches nobody: no header, an empty file.
  Clients.SetFilter("Status = 'Z'");
  EXPECT_EQ(FilteredClientsMerge(Module(), MergeFile, {}), 0u);
  EXPECT_EQ(testing::FileBytes(MergeFile), "");
}

// Unlike the client bills, posting to history and launching Word are both off until the user turns
// them on. The written values differ from these defaults, so a flag or index that was not stored
// would show up.
TEST_F(CustomMerge, SettingsKeepTheirDefaultsAndValues) {
  TIniFile Ini(TempDirectory + "/Brondevalle.ini");
  const TCustomMergeSettings Defaults = ReadCustomMergeSettings(Ini);
  EXPECT_FALSE(Defaults.PostToHistory);
  EXPECT_FALSE(Defaults.LaunchWord);
  EXPECT_EQ(Defaults.QueryNameItemIndex, 0);
  WriteCustomMergeSettings(Ini, {"/tmp/d.txt", "/tmp/m.doc", "Sent", true, true, 2});
  const TCustomMergeSettings Back = ReadCustomMergeSettings(Ini);
  EXPECT_EQ(Back.DataFileName, "/tmp/d.txt");
  EXPECT_EQ(Back.MasterFileName, "/tmp/m.doc");
  EXPECT_EQ(Back.HistoryEntry, "Sent");
  EXPECT_TRUE(Back.PostToHistory);
  EXPECT_TRUE(Back.LaunchWord);
  EXPECT_EQ(Back.QueryNameItemIndex, 2);
}

}  // namespace
}  // namespace bv
