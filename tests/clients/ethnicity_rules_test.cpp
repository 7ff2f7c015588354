/*
 * Tests the list of ethnic categories, the guard on deleting an identity, and the moving of
 * identities between a client's available and assigned lists. The fixture sets up clients 7 and 8
 * and three identities, and makes client 7 current. Client 8 is there to show that one client's
 * rows neither affect nor suffer from work on another's. The assignment rules act on the current
 * row of two queries, so the tests place the cursor before each command.
 */
#include "clients/ethnicity_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"
#include "tests/clients/row_inserts.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class Ethnicities : public testing::TClientRulesTest {
 protected:
  // Hides the base class's Run so that a test may list several rows in one insert. The text is
  // split into single-row inserts, and the qualified call is needed to reach the base version
  // instead of calling this one again.
  void Run(const std::string& SQL) {
    for (const std::string& Row : testing::OneInsertPerRow(SQL)) TClientRulesTest::Run(Row);
  }
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0'), (8, '13.0')");
    Run("insert into Ethnic_Identities (Record_ID, Ethnic_Category, Ethnic_Identity) values (1, "
        "'Race', 'White'), (2, 'Ethnicity', 'Hispanic'), (3, 'Race', 'Asian')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // The rows' order is by Sort alone, all 1 here; a scan finds the identity's row.
  static bool SeekIdentity(TCairnQuery& Query, int Identity) {
    for (Query.First(); !Query.Eof(); Query.Next())
      if (Query.FieldByName("Ethnic_ID")->AsInteger() == Identity) return true;
    return false;
  }
  // Walks the whole query and leaves the cursor at its end, so a caller has to position it again
  // before acting on a row.
  static std::vector<std::string> Names(TCairnQuery& Query, const char* Field) {
    std::vector<std::string> Values;
    for (Query.First(); !Query.Eof(); Query.Next())
      Values.push_back(Query.FieldByName(Field)->AsString());
    return Values;
  }
};

TEST_F(Ethnicities, CategoriesAreTheMemoLinesAndSavingReplacesThemAll) {
  cairn::TCairnTable& Config = *Module().TableConfig;
  if (!Config.Active()) Module().OpenTable(Config, false);
  Config.Edit();
  Config.FieldByName("ETHNIC_CATEGORIES")->SetAsString("Race\r\nEthnicity");
  Config.Post();
  // Closed on purpose, so that EthnicCategories has to get the value from the stored row. The line
  // breaks in the memo separate the categories.
  Config.Close();
  EXPECT_EQ(EthnicCategories(Module()), (std::vector<std::string>{"Race", "Ethnicity"}));
  // The empty list matters as well: it must read back as no categories, not as one empty line.
  // Saving replaces what was there, so "Race" and "Ethnicity" do not return.
  for (const std::vector<std::string>& Lines :
       {std::vector<std::string>{"Tribe"}, std::vector<std::string>{}}) {
    SaveEthnicCategories(Module(), Lines);
    Module().TableConfig->Close();
    EXPECT_EQ(EthnicCategories(Module()), Lines);
  }
}

TEST_F(Ethnicities, AnIdentityInUseIsNotDeletedUntilTheLastClientLosesIt) {
  Run("insert into Client_Ethnicities (Person_ID, Ethnic_ID, Sort) values (7, 2, 1), (8, 2, 1)");
  TEthnicIdentityRules Rules(Module());
  auto Table = NewTable("Table1", "Ethnic_Identities");
  // The handler refers to Rules, which is declared before Table and therefore outlives it.
  Table->SetBeforeDelete([&](cairn::TDataSet& D) { Rules.BeforeDelete(D); });
  Table->Open();
  // The values are the clients still holding identity 2. The first pass removes nobody, the second
  // takes it from client 8, the third from client 7, and only then does the delete go through.
  for (int Clients : {2, 1, 0}) {
    if (Clients < 2)
      Run("delete from Client_Ethnicities where Person_ID = " +
          std::to_string(Clients == 1 ? 8 : 7));
    ASSERT_TRUE(Table->Locate("Record_ID", cairn::Variant(2), {}));
    EXPECT_EQ(Rules.UsageCount(2), Clients);
    if (Clients > 0) Prompt.Expect(pkWarning, IdentityInUseText);
    // A refused delete ends in EAbort, raised after the warning. Another kind of exception is not
    // caught and would fail the test.
    try {
      Table->Delete();
    } catch (const cairn::EAbort&) {
    }
    EXPECT_EQ(Column("select count(*) from Ethnic_Identities where Record_ID = 2").at(0),
              Clients > 0 ? "1" : "0");
  }
}

TEST_F(Ethnicities, AssigningAndRemovingMoveIdentitiesBetweenTheLists) {
  Run("insert into Client_Ethnicities (Person_ID, Ethnic_ID, Sort) values (8, 3, 1)");
  TClientEthnicityRules Rules(Module());
  Rules.Show();
  TCairnQuery& Available = Rules.QueryAvailableRaceEthnicities();
  // The order is by category and then by name: Hispanic under Ethnicity, then Asian and White
  // under Race. Asian is offered although client 8 has it, since only the current client's own
  // rows count.
  EXPECT_EQ(Names(Available, "Ethnic_Identity"),
            (std::vector<std::string>{"Hispanic", "Asian", "White"}));
  EXPECT_TRUE(Rules.CanAssign());
  EXPECT_FALSE(Rules.CanRemove());

  // Every identity assigned: the available list is empty and its command off.
  for (int I = 0; I < 3; ++I) {
    // An assigned identity leaves the list, so the first row is a different one on each pass.
    Available.First();
    Rules.AssignSelected();
  }
  EXPECT_TRUE(Available.IsEmpty());
  EXPECT_FALSE(Rules.CanAssign());
  EXPECT_TRUE(Rules.CanRemove());
  EXPECT_EQ(Column("select Ethnic_ID, Primary, Sort from Client_Ethnicities where Person_ID = 7 "
                   "order by Ethnic_ID"),
            (std::vector<std::string>{"1|F|1", "2|F|1", "3|F|1"}));

  TCairnQuery& Assigned = Rules.QueryClientEthnicities();
  // Identity 3 is the one client 8 also holds. Removing it here shows that the delete is limited
  // to client 7.
  ASSERT_TRUE(SeekIdentity(Assigned, 3));
  Prompt.Expect(pkConfirmation, RemoveEthnicityText, paNo);
  Rules.RemoveSelected();
  EXPECT_TRUE(Available.IsEmpty());
  // Positioned again after the refused removal, so the second attempt does not depend on where the
  // first one left the cursor.
  ASSERT_TRUE(SeekIdentity(Assigned, 3));
  Prompt.Expect(pkConfirmation, RemoveEthnicityText, paYes);
  Rules.RemoveSelected();
  EXPECT_EQ(Names(Available, "Ethnic_Identity"), std::vector<std::string>{"Asian"});
  // The other client keeps its row.
  EXPECT_EQ(Column("select Ethnic_ID from Client_Ethnicities where Person_ID = 8"),
            std::vector<std::string>{"3"});
  Rules.Close();
  EXPECT_FALSE(Available.Active());
}

}  // namespace
}  // namespace bv
