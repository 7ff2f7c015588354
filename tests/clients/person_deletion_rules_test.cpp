/*
 * Tests the deletion of a client together with its rows in the related tables, done as one
 * transaction that either completes or leaves the data as it was. Person 7 is the usual victim,
 * person 8 has the same rows and must keep them, and person 6 is a bare client that comes before
 * both. A test queues the answers on Prompt, runs DeleteCurrentPerson on the row where
 * TableClients stands, and compares row counts for persons 7 and 8. The OnStatement hook sees the
 * SQL text of the statements, which lets tests record their order or throw at a chosen one.
 */
#include "clients/person_deletion_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/user_rights.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "tests/app/client_rules_test.h"
#include "tests/clients/row_inserts.h"

namespace bv {
namespace {

// Every table the deletion reaches by the person's number.
const char* const PersonTables[] = {"Suspends",    "Default_Items",     "EpisodicDeliveries",
                                    "History",     "Address_Overrides", "Events",
                                    "Notes",       "Household_Members", "Relationships",
                                    "ServiceApps", "DocUses",           "ConditionUses",
                                    "Assessments", "Client_Diseases",   "FundUses",
                                    "Pricing",     "Special_Diets",     "Alerts",
                                    "NAPIS",       "Client_Ethnicities"};

class PersonDeletion : public testing::TClientRulesTest {
 protected:
  // Hides the inherited Run so that an insert with several value lists is sent as one insert per
  // row: "(3, 7), (3, 9)" becomes two statements. The qualified call reaches the base version and
  // avoids endless recursion.
  void Run(const std::string& SQL) {
    for (const std::string& Row : testing::OneInsertPerRow(SQL)) TClientRulesTest::Run(Row);
  }
  void SetUp() override {
    SignIn("A");
    // Person 7 is on screen, between 6 and 8 in client order.
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (6, '11.0')");
    Seed(7);
    Seed(8);
    // The table is opened afresh after seeding, so that it shows the new rows before the cursor is
    // set on person 7.
    Clients().Close();
    Module().OpenTable(Clients(), false);
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // A client with one row in every table of the person; its delivery and note are numbered
  // after the person.
  void Seed(int Person) {
    // Person 7 gets client number 12.0, note 57 and delivery 7; person 8 gets 13.0, 58 and 8. With
    // 11.0 for person 6 this fixes the order 6, 7, 8.
    const std::string P = std::to_string(Person);
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (" + P + ", '" +
        std::to_string(Person + 5) + ".0', " + (Person == 7 ? "'Jo', 'Smith'" : "'Cy', 'After'") +
        ")");
    // Notes is left out here because its row needs a known Record_ID for Alert_Recipients to refer
    // to. The string_view makes this a comparison of text; two plain char pointers would be
    // compared by address.
    for (const char* Table : PersonTables)
      if (std::string_view(Table) != "Notes")
        Run("insert into " + std::string(Table) + " (Person_ID) values (" + P + ")");
    Run("insert into Notes (Record_ID, Person_ID) values (5" + P + ", " + P + ")");
    Run("insert into Alert_Recipients (Alert_ID, Recipient_ID) values (5" + P + ", 1)");
    Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID) values (" + P + ", " + P + ", '" +
        std::to_string(Person + 5) + ".0')");
    Run("insert into Delivered_Items (Deliv_ID, Person_ID) values (" + P + ", " + P + ")");
  }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
  // The list members are in every directory the schema made; the affiliations come later.
  void AddListTables() {
    Run("CREATE TABLE Affiliations (Affiliation_ID INTEGER, Person_ID INTEGER)");
    // List 1 holds both persons, and only the row of person 7 may go. This differs from the
    // affiliations below, where a whole group goes with one member.
    Run("insert into List_Members (List_ID, Person_ID) values (1, 7), (1, 8)");
    // Group 3 holds 7 and 9: it goes whole; group 4 (8 and 9) stays.
    Run("insert into Affiliations values (3, 7), (3, 9), (4, 8), (4, 9)");
  }
  // The argument starts with the table name and may go on with a condition, as in "Notes where
  // Person_ID = 7".
  int Count(const std::string& Where) {
    return std::stoi(Column("select count(*) from " + Where).at(0));
  }
  // "table:person 7 rows/person 8 rows" for each table of the person.
  std::vector<std::string> PersonRows() {
    std::vector<std::string> Rows;
    for (const char* Table : PersonTables)
      Rows.push_back(std::string(Table) + ":" +
                     std::to_string(Count(std::string(Table) + " where Person_ID = 7")) + "/" +
                     std::to_string(Count(std::string(Table) + " where Person_ID = 8")));
    Rows.push_back("Clients:" + std::to_string(Count("Clients where Person_ID = 7")) + "/" +
                   std::to_string(Count("Clients where Person_ID = 8")));
    // These rows are seeded without a person number, so they are counted by the numbers of the
    // notes they belong to, 57 and 58.
    Rows.push_back(
        "Alert_Recipients:" + std::to_string(Count("Alert_Recipients where Alert_ID = 57")) + "/" +
        std::to_string(Count("Alert_Recipients where Alert_ID = 58")));
    return Rows;
  }
  // Builds the list that PersonRows should return, in the same order. Seven is the count for
  // person 7: "0" after a deletion, "1" when nothing changed. Person 8 is expected to keep one row
  // throughout.
  static std::vector<std::string> Expected(const std::string& Seven) {
    std::vector<std::string> Rows;
    for (const char* Table : PersonTables) Rows.push_back(std::string(Table) + ":" + Seven + "/1");
    Rows.push_back("Clients:" + Seven + "/1");
    Rows.push_back("Alert_Recipients:" + Seven + "/1");
    return Rows;
  }
  // The order matters: the deletion itself is confirmed first, then the fate of the deliveries.
  // Only the second answer varies between tests.
  void ExpectQuestions(TPromptAnswer Deliveries) {
    Prompt.Expect(pkWarning, DeletePersonQuestionText, paYes);
    Prompt.Expect(pkConfirmation, DeleteDeliveriesQuestionText, Deliveries);
  }
};

// The whole cascade, with the deliveries deleted or kept.
TEST_F(PersonDeletion, EverythingOfThePersonGoesAndTheNextClientShows) {
  // Both rounds use the same database, and paYes has to come first: that round creates
  // Affiliations, and the second only adds to it. The second also seeds person 7 again, because
  // the first deleted it.
  for (TPromptAnswer Answer : {paYes, paNo}) {
    SCOPED_TRACE(Answer == paYes ? "deliveries deleted" : "deliveries kept");
    if (Answer == paNo) {
      Seed(7);
      Run("insert into List_Members (List_ID, Person_ID) values (1, 7)");
      Run("insert into Affiliations values (3, 7), (3, 9)");
      // The rows were inserted by SQL behind the open table, and the first round left the cursor
      // on another client, so the table is refreshed and positioned again.
      Clients().Refresh();
      ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(7), {}));
      // Drops the notices of the first round, so that the check below sees only those of this one.
      Notices.clear();
    } else {
      AddListTables();
    }
    ExpectQuestions(Answer);
    TPersonDeletionRules Rules(Module());
    EXPECT_TRUE(Rules.DeleteCurrentPerson());
    EXPECT_EQ(PersonRows(), Expected("0"));
    // Kept deliveries are detached rather than left pointing at a missing client: 7|7|12.0 becomes
    // 7|0|0.0. Their items get person 0 in the same way.
    EXPECT_EQ(Column("select Deliv_ID, Person_ID, Client_ID from Deliveries order by Deliv_ID"),
              (Answer == paYes ? std::vector<std::string>{"8|8|13.0"}
                               : std::vector<std::string>{"7|0|0.0", "8|8|13.0"}));
    EXPECT_EQ(Column("select Deliv_ID, Person_ID from Delivered_Items order by Deliv_ID"),
              (Answer == paYes ? std::vector<std::string>{"8|8"}
                               : std::vector<std::string>{"7|0", "8|8"}));
    EXPECT_EQ(Column("select List_ID, Person_ID from List_Members"),
              std::vector<std::string>{"1|8"});
    // Group 3 went whole with the person; group 4 stays.
    EXPECT_EQ(Column("select Affiliation_ID, Person_ID from Affiliations order by Person_ID"),
              (std::vector<std::string>{"4|8", "4|9"}));
    // The audit row names the person only in its text.
    EXPECT_EQ(Column("select Person_ID, Client_ID, User, Event, Event_Date from History where "
                     "Event like '%deleted%'"),
              std::vector<std::string>{"||Ada Admin|Jo Smith deleted. PID 7 CID 12.0|"});
    // Person 8 follows person 7 in client order, so the cursor must land there and not jump back
    // to the first client.
    EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 8);
    EXPECT_EQ(Count("Clients"), 2);
    EXPECT_EQ(Notices, (std::vector<std::string>{"show Deleting selected individual...", "hide"}));
    EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
    // Removes the audit row, since the second round expects to find exactly one.
    Run("delete from History where Event like '%deleted%'");
  }
}

TEST_F(PersonDeletion, StatementsRunInOrderAndTheOptionalTablesOnlyWhenPresent) {
  // An older directory has neither optional table.
  Run("DROP TABLE List_Members");
  // The first round runs without List_Members and Affiliations. The second creates both and seeds
  // person 7 again, so the same deletion can be compared with two more statements in it.
  for (bool WithLists : {false, true}) {
    if (WithLists) {
      Run("CREATE TABLE List_Members (List_ID INTEGER, Person_ID INTEGER)");
      AddListTables();
      Seed(7);
      Clients().Refresh();
      ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(7), {}));
    }
    ExpectQuestions(paYes);
    TPersonDeletionRules Rules(Module());
    std::vector<std::string> Tables;
    Rules.OnStatement = [&](std::string_view SQL) {
      // The table each statement acts on: the word after "from", "Update" or "into".
      std::string S(SQL);
      // rfind with position 0 tests for a prefix. "Delete from Suspends where ..." loses its first
      // two words and is cut at the next blank, which leaves "Suspends". The match depends on
      // case, so the words must be spelled as in the statements.
      for (const char* Word : {"Delete from ", "Update ", "Insert into "})
        if (S.rfind(Word, 0) == 0) {
          S = S.substr(std::string(Word).size());
          Tables.push_back(S.substr(0, S.find(' ')));
        }
    };
    ASSERT_TRUE(Rules.DeleteCurrentPerson());
    // Alert_Recipients has to come before Notes, because its rows are tied to the person only
    // through the note numbers. Names are compared as text, so "Napis" is written here as the
    // statement spells it.
    std::vector<std::string> Order = {"Clients",       "Suspends",
                                      "Deliveries",    "Delivered_Items",
                                      "Default_Items", "EpisodicDeliveries",
                                      "History",       "Address_Overrides",
                                      "Events",        "Alert_Recipients",
                                      "Notes",         "Household_Members",
                                      "Relationships", "ServiceApps",
                                      "DocUses",       "ConditionUses",
                                      "Assessments",   "Client_Diseases",
                                      "FundUses",      "Pricing",
                                      "Special_Diets", "Alerts",
                                      "Napis",         "Client_Ethnicities"};
    if (WithLists) {
      Order.push_back("List_Members");
      Order.push_back("Affiliations");
    }
    // History appears twice: first for deleting the person's rows, and last for the audit row,
    // which therefore cannot be swept away by that delete.
    Order.push_back("History");
    EXPECT_EQ(Tables, Order);
  }
}

TEST_F(PersonDeletion, APersonWithoutNumberLosesOnlyTheClientAndSuspensionRows) {
  // Number 0 is also what kept deliveries of deleted persons carry. A cascade by person number 0
  // would reach those rows as well, so only the client and its suspensions may go.
  Run("update Clients set PERSON_ID = 0 where PERSON_ID = 7");
  Run("update Suspends set Person_ID = 0 where Person_ID = 7");
  Clients().Refresh();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(0), {}));
  // No deliveries question is queued, because none is asked for a person without a number.
  Prompt.Expect(pkWarning, DeletePersonQuestionText, paYes);
  TPersonDeletionRules Rules(Module());
  ASSERT_TRUE(Rules.DeleteCurrentPerson());
  EXPECT_EQ(Count("Clients where PERSON_ID = 0"), 0);
  EXPECT_EQ(Count("Suspends where Person_ID = 0"), 0);
  // The rows still filed under number 7 are untouched.
  EXPECT_EQ(Count("Deliveries where Person_ID = 7"), 1);
  EXPECT_EQ(Count("Notes where Person_ID = 7"), 1);
}

TEST_F(PersonDeletion, DeletingTheLastClientShowsOneThatRemains) {
  // Person 8 has the highest client number, so there is no next row to move to after the deletion.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(8), {}));
  Prompt.Expect(pkWarning, DeletePersonQuestionText, paYes);
  Prompt.Expect(pkConfirmation, DeleteDeliveriesQuestionText, paYes);
  TPersonDeletionRules Rules(Module());
  ASSERT_TRUE(Rules.DeleteCurrentPerson());
  EXPECT_EQ(Count("Clients where PERSON_ID = 8"), 0);
  // Which neighbour is shown is left open; the cursor only has to stand on one of the two
  // remaining clients.
  const int Shown = Clients().FieldByName("PERSON_ID")->AsInteger();
  EXPECT_TRUE(Shown == 6 || Shown == 7) << Shown;
}

TEST_F(PersonDeletion, DecliningChangesNothingAndShowsNoNotice) {
  // Only the first question is queued: a refusal ends the call with false, before the deliveries
  // question and before the progress notice.
  Prompt.Expect(pkWarning, DeletePersonQuestionText, paNo);
  TPersonDeletionRules Rules(Module());
  EXPECT_FALSE(Rules.DeleteCurrentPerson());
  EXPECT_EQ(PersonRows(), Expected("1"));
  EXPECT_TRUE(Notices.empty());
}

TEST_F(PersonDeletion, TheRightsGateIsAskedBeforeTheQuestion) {
  // No answer is queued, since the refusal is thrown before any question. An exception, rather
  // than false, tells missing rights apart from a user who declined.
  Module().cUserRights = "R";
  TPersonDeletionRules Rules(Module());
  EXPECT_THROW(Rules.DeleteCurrentPerson(), ERightsRefused);
  EXPECT_EQ(PersonRows(), Expected("1"));
}

TEST_F(PersonDeletion, AFailedStatementKeepsEverythingAndIsPassedOnTranslated) {
  struct TCase {
    std::string FailAt;  // the start of the failing statement
    std::function<void()> Throw;
    std::string Error;
  };
  // The cases fail early, midway and late in the sequence. They cover an engine error with a text
  // of its own, one reported by its number, and an exception from outside the engine, whose
  // message is appended after a line break.
  const TCase Cases[] = {
      {"Delete from Suspends",
       [] { throw cairn::ECairnEngineError(11013, cairn::TCairnLastError{}, "locked"); },
       "Unable to open table in exclusive mode."},
      {"Delete from Notes",
       [] { throw cairn::ECairnEngineError(10258, cairn::TCairnLastError{}, "locked"); },
       "Unknown or unexpected database engine error # 10258"},
      {"Delete from Client_Ethnicities", [] { throw std::runtime_error("disk gone"); },
       "Unknown or unexpected error has occurred while deleting records: \r\ndisk gone"},
  };
  for (const TCase& C : Cases) {
    Prompt.Expect(pkWarning, DeletePersonQuestionText, paYes);
    // Suspensions go before the deliveries question.
    if (C.FailAt != "Delete from Suspends")
      Prompt.Expect(pkConfirmation, DeleteDeliveriesQuestionText, paYes);
    // The user is warned about the failed transaction, and the caller still receives the error
    // afterwards.
    Prompt.Expect(pkWarning, DeleteTransactionErrorText);
    TPersonDeletionRules Rules(Module());
    // Throwing from the hook stands in for a failing statement, which allows a failure at any
    // chosen point without damaging the tables.
    Rules.OnStatement = [&](std::string_view SQL) {
      if (SQL.rfind(C.FailAt, 0) == 0) C.Throw();
    };
    // Only cairn::Exception is caught, so the runtime_error of the last case must arrive
    // converted; otherwise it would escape and fail the test.
    try {
      Rules.DeleteCurrentPerson();
      ADD_FAILURE() << "no error for " << C.FailAt;
    } catch (const cairn::Exception& E) {
      EXPECT_EQ(std::string(E.what()), C.Error);
    }
    EXPECT_EQ(PersonRows(), Expected("1")) << C.FailAt;
    EXPECT_EQ(Column("select Deliv_ID, Person_ID from Deliveries order by Deliv_ID"),
              (std::vector<std::string>{"7|7", "8|8"}));
    // No audit row may claim a deletion that was undone.
    EXPECT_EQ(Count("History where Event like '%deleted%'"), 0);
    EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
    // After the rollback the client table must be open again. The cursor is put back on person 7,
    // since the next case deletes the current row.
    EXPECT_TRUE(Clients().Active());
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(7), {}));
  }
}

TEST_F(PersonDeletion, AnEngineFailureHalfwayRollsBackTheRowsAlreadyDeleted) {
  // This makes the engine itself fail partway: the tables up to Pricing have been handled by then,
  // while Alerts and those after it have not.
  Run("DROP TABLE Special_Diets");
  // Keeping the deliveries means they are updated rather than deleted, so this run also checks
  // that a changed row gets its old values back.
  ExpectQuestions(paNo);
  Prompt.Expect(pkWarning, DeleteTransactionErrorText);
  TPersonDeletionRules Rules(Module());
  try {
    Rules.DeleteCurrentPerson();
    ADD_FAILURE() << "no error";
  } catch (const cairn::Exception& E) {
    // Only the beginning is compared, which leaves the engine's error number open.
    EXPECT_EQ(std::string(E.what()).rfind("Unknown or unexpected database engine error # ", 0), 0u)
        << E.what();
  }
  // PersonRows cannot be used here, because it would also count rows in the dropped table. These
  // samples come from tables handled before the failure.
  for (const char* Where : {"Clients where PERSON_ID = 7", "Suspends where Person_ID = 7",
                            "History where Person_ID = 7", "Notes where Person_ID = 7",
                            "Alert_Recipients where Alert_ID = 57", "Pricing where Person_ID = 7"})
    EXPECT_EQ(Count(Where), 1) << Where;
  // The detached form would read 7|0|0.0, so 7|7|12.0 shows that the update was undone.
  EXPECT_EQ(Column("select Deliv_ID, Person_ID, Client_ID from Deliveries order by Deliv_ID"),
            (std::vector<std::string>{"7|7|12.0", "8|8|13.0"}));
}

TEST_F(PersonDeletion, AFailedAuditRowOrCommitKeepsEverything) {
  ExpectQuestions(paYes);
  // A failure at this stage is reported in an error prompt made of the fixed text and the reason.
  // Unlike a failed delete, it makes the call return false and throws nothing to the caller.
  Prompt.Expect(pkError, std::string(DeleteCommitErrorText) + "History is full");
  TPersonDeletionRules Rules(Module());
  Rules.OnStatement = [](std::string_view SQL) {
    // The audit row is written last, so the deletes have already run when this throws, and they
    // all have to be rolled back.
    if (SQL.rfind("Insert into History", 0) == 0) throw std::runtime_error("History is full");
  };
  EXPECT_FALSE(Rules.DeleteCurrentPerson());
  EXPECT_EQ(PersonRows(), Expected("1"));
  EXPECT_EQ(Count("Deliveries where Person_ID = 7"), 1);
  // An open transaction left behind would affect whatever is run next on this database.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

}  // namespace
}  // namespace bv
