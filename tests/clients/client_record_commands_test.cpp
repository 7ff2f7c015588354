/*
 * Checks commands that act on the current client: filling the URN by a statement stored in the
 * Queries table, and reading or writing the county and coordinates. SetUp makes client 7 current
 * and client 8 a bystander that must stay unchanged. The tests compare two views, the open table
 * with its pending edit and the stored rows read by SQL, to tell what was saved from what was
 * merely typed.
 */
#include "clients/client_record_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/user_rights.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnTable;

class ClientRecordCommands : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, COUNTY, LATITUDE, LONGITUDE) "
        "values (7, '12.0', 'Lee', 'Sangamon', 39.78, -89.65)");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME) values (8, '13.0', 'Moss')");
    Module().OpenTable(Clients(), false);
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  TCairnTable& Clients() { return Module().Table("TableClients"); }
  // Adds the statement under the name the command looks it up by. The table object is local to
  // this call, so the cursors the module holds are not moved.
  void Store(const std::string& Lines) {
    TCairnTable Queries;
    Queries.SetSessionName("CairnSession1");
    Queries.SetDatabaseName("Brondevalle");
    Queries.SetTableName("Queries");
    Queries.Open();
    Queries.Append();
    Queries.FieldByName("QUERY_NAME")->SetAsString(PopulateURNStatement);
    Queries.FieldByName("QUERY_LINES")->SetAsString(Lines);
    Queries.Post();
    Queries.Close();
  }
  // Reads the stored rows by a separate select, so an edit still open in the table does not show.
  // An empty URN leaves nothing between the bars, as in "7||Lee".
  std::vector<std::string> URNs() {
    return Column("select PERSON_ID, URN, LAST_NAME from Clients order by PERSON_ID");
  }
};

// Uses the parameter twice, so the update touches a row only if both places receive the person
// number.
constexpr const char* FillURN =
    "update Clients set URN = 'U-' + CLIENT_ID where PERSON_ID = :Person_ID and "
    ":Person_ID > 0";

TEST_F(ClientRecordCommands, WithoutAStatementNothingHappens) {
  // An edit is left open on purpose: with no stored statement, the command must neither ask about
  // saving nor end the edit.
  Clients().Edit();
  Clients().FieldByName("LAST_NAME")->SetAsString("Lane");
  PopulateURN(Module());  // no question either
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  Clients().Cancel();
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7||Lee", "8||Moss"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ClientRecordCommands, TheURNIsFilledForTheClientOnceAndTheClientStaysCurrent) {
  Store(FillURN);
  PopulateURN(Module());
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7|U-12.0|Lee", "8||Moss"}));
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 7);
  EXPECT_EQ(Clients().FieldByName("URN")->AsString(), "U-12.0") << "the clients are read again";
  // Puts in a value the statement would overwrite, so "changed" surviving the second call proves
  // that nothing ran. The refresh lets the open table see it first.
  Run("update Clients set URN = 'changed' where PERSON_ID = 7");
  Clients().Refresh();
  Prompt.Expect(pkWarning, URNAlreadyPopulatedText);
  PopulateURN(Module());
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7|changed|Lee", "8||Moss"})) << "nothing ran";
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ClientRecordCommands, AnEditIsSavedFirstOnYesAndKeptUntouchedOnNo) {
  Store(FillURN);
  Clients().Edit();
  Clients().FieldByName("LAST_NAME")->SetAsString("Lane");
  // Answering no must leave the edit open and the stored rows alone. The second call then answers
  // yes, and the result "7|U-12.0|Lane" shows both the typed name and the URN stored.
  Prompt.Expect(pkConfirmation, SaveBeforeURNText, paNo);
  PopulateURN(Module());
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  EXPECT_EQ(Clients().FieldByName("LAST_NAME")->AsString(), "Lane");
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7||Lee", "8||Moss"}));
  Prompt.Expect(pkConfirmation, SaveBeforeURNText, paYes);
  PopulateURN(Module());
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7|U-12.0|Lane", "8||Moss"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ClientRecordCommands, AFailingStatementShowsItsErrorAndLeavesTheClient) {
  Store("update NoSuchTable set URN = 'x' where PERSON_ID = :Person_ID");
  Prompt.Clear();
  PopulateURN(Module());
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  // The error text comes from the database engine, so only its kind is checked; rfind from
  // position 0 is a prefix test.
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: ", 0), 0u) << Prompt.Asked()[0];
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 7);
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7||Lee", "8||Moss"}));
  EXPECT_FALSE(Module().Query("QueryTempHolder").Active());
  Prompt.Clear();
}

TEST_F(ClientRecordCommands, OnlyAUserWhoMayChangeDataRunsTheStatement) {
  Store(FillURN);
  // The refusal is an exception and not a prompt, and it must come before the statement runs, as
  // the unchanged rows and the inactive query show.
  for (const char* Letter : {"R", "O", ""}) {
    SignIn(Letter);
    EXPECT_THROW(PopulateURN(Module()), ERightsRefused) << Letter;
  }
  EXPECT_EQ(URNs(), (std::vector<std::string>{"7||Lee", "8||Moss"}));
  EXPECT_FALSE(Module().Query("QueryTempHolder").Active());
}

TEST_F(ClientRecordCommands, GeoDataIsWrittenIntoTheEditWithoutSaving) {
  const TClientGeoData Read = ReadClientGeoData(Module());
  EXPECT_EQ(Read.County, "Sangamon");
  EXPECT_DOUBLE_EQ(Read.Latitude, 39.78);
  EXPECT_DOUBLE_EQ(Read.Longitude, -89.65);
  TClientGeoData Changed = Read;
  Changed.County = "Menard";
  Changed.Latitude = 40.0123;
  Changed.Longitude = -89.8;
  // Puts the table into edit state by itself and leaves posting to the caller, so the select below
  // still finds "Sangamon". Cancel then drops the edit.
  WriteClientGeoData(Module(), Changed);
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  EXPECT_EQ(Clients().FieldByName("COUNTY")->AsString(), "Menard");
  EXPECT_DOUBLE_EQ(Clients().FieldByName("LATITUDE")->AsFloat(), 40.0123);
  EXPECT_EQ(Column("select COUNTY from Clients where PERSON_ID = 7"),
            (std::vector<std::string>{"Sangamon"}));
  Clients().Cancel();
}

}  // namespace
}  // namespace bv
