// Joined SELECT statements: the join tree preparation builds (ON conditions, WHERE comparisons,
// RIGHT OUTER joins turned round), the rows joined reading gives, the driver chosen at execution
// and the errors of invalid joins.

#include <gtest/gtest.h>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

namespace {

class SQLJoinTest : public SQLStatementTest {
 protected:
  void SetUp() override {
    FillClients();
    // Order 13 belongs to no client; Anna's first order totals her amount.
    Insert("Orders",
           {{"10", "1", "10"}, {"11", "1", "110"}, {"12", "3", "120"}, {"13", "9", "130"}});
  }
  // The plan's text with its wrapping undone.
  bool PlanHas(std::string_view Text) const { return PlanHasUnwrapped(Text); }
  TCairnJoin& OnlyJoin() {
    TCairnJoin* Found = nullptr;
    for (const auto& Table : Query().FSourceTables)
      for (const auto& Join : Table->FJoins) {
        EXPECT_EQ(Found, nullptr) << "more than one join";
        Found = Join.get();
      }
    EXPECT_NE(Found, nullptr);
    return *Found;
  }
};

}  // namespace

TEST_F(SQLJoinTest, InnerAndLeftOuterJoinRows) {
  EXPECT_EQ(Run("SELECT C.ID, O.OrderID FROM Clients C INNER JOIN Orders O ON C.ID = O.ClientID"),
            (TRows{{"1", "10"}, {"1", "11"}, {"3", "12"}}));
  EXPECT_EQ(Run("SELECT C.ID, O.OrderID FROM Clients C JOIN Orders O ON O.ClientID = C.ID"),
            (TRows{{"1", "10"}, {"1", "11"}, {"3", "12"}}));
  // A client without orders comes once with the order's columns NULL.
  EXPECT_EQ(Run("SELECT C.ID, O.OrderID, O.Total FROM Clients C LEFT OUTER JOIN Orders O "
                "ON C.ID = O.ClientID"),
            (TRows{{"1", "10", "10"},
                   {"1", "11", "110"},
                   {"2", "", ""},
                   {"3", "12", "120"},
                   {"4", "", ""},
                   {"5", "", ""}}));
  // A single-table term of the ON condition decides per target row.
  EXPECT_EQ(Run("SELECT C.ID, O.OrderID FROM Clients C LEFT OUTER JOIN Orders O "
                "ON C.ID = O.ClientID AND O.Total > 100"),
            (TRows{{"1", "11"}, {"2", ""}, {"3", "12"}, {"4", ""}, {"5", ""}}));
  EXPECT_EQ(Statement->RowsAffected(), 5);
}

TEST_F(SQLJoinTest, ThreeTablesCombineEveryMatchOfEachJoin) {
  // Two orders of Anna against both of them: four rows, the second join turning fastest.
  EXPECT_EQ(Run("SELECT A.OrderID, B.OrderID FROM Clients C JOIN Orders A ON C.ID = A.ClientID "
                "JOIN Orders B ON C.ID = B.ClientID WHERE C.ID = 1 NOJOINOPTIMIZE"),
            (TRows{{"10", "10"}, {"10", "11"}, {"11", "10"}, {"11", "11"}}));
  // An inner join with nothing to match removes its driving row.
  EXPECT_EQ(Run("SELECT C.Name FROM Clients C JOIN Orders A ON C.ID = A.ClientID "
                "JOIN Orders B ON B.OrderID = A.OrderID + 2"),
            (TRows{{"Anna"}, {"Anna"}}));
}

TEST_F(SQLJoinTest, WhereComparisonBetweenTwoTablesBecomesAnInnerJoin) {
  const char* Text = "SELECT C.ID, O.OrderID FROM Clients C, Orders O WHERE C.ID = O.ClientID";
  Prepare(Text);
  EXPECT_FALSE(Query().FWhereExpressionTokens);
  EXPECT_FALSE(Query().FHasWhereExpression);
  EXPECT_FALSE(Query().FScanExpressionTokens);
  EXPECT_EQ(OnlyJoin().FJoinType, jtInner);
  EXPECT_EQ(Execute(), (TRows{{"1", "10"}, {"1", "11"}, {"3", "12"}}));

  // NOWHEREJOINS keeps it as a condition over every combination.
  Prepare(std::string(Text) + " NOWHEREJOINS");
  EXPECT_EQ(OnlyJoin().FJoinType, jtNone);
  EXPECT_TRUE(Query().FScanExpressionTokens);
  EXPECT_EQ(Execute({}, true), (TRows{{"1", "10"}, {"1", "11"}, {"3", "12"}}));
  EXPECT_NE(Plan.find("CARTESIAN JOIN"), std::string::npos);

  // An OR between the tables stays a condition; the join stays cartesian.
  Prepare(
      "SELECT C.ID, O.OrderID FROM Clients C, Orders O "
      "WHERE C.ID = O.ClientID OR C.Amount = 10");
  EXPECT_EQ(OnlyJoin().FJoinType, jtNone);
  EXPECT_EQ(Execute(), (TRows{{"1", "10"}, {"1", "11"}, {"1", "12"}, {"1", "13"}, {"3", "12"}}));

  // A single-table part stays in WHERE beside the new join.
  Prepare(
      "SELECT C.ID, O.OrderID FROM Clients C, Orders O WHERE C.ID = O.ClientID AND "
      "O.Total > 100");
  EXPECT_EQ(OnlyJoin().FJoinType, jtInner);
  EXPECT_TRUE(Query().FWhereExpressionTokens);
  EXPECT_EQ(Execute(), (TRows{{"1", "11"}, {"3", "12"}}));
}

TEST_F(SQLJoinTest, WhereComparisonOverALeftOuterJoinStaysACondition) {
  Prepare(
      "SELECT C.ID, O.OrderID FROM Clients C LEFT OUTER JOIN Orders O ON C.ID = O.ClientID "
      "WHERE C.Amount = O.Total");
  EXPECT_EQ(OnlyJoin().FJoinType, jtLeftOuter);
  EXPECT_TRUE(Query().FScanExpressionTokens);
  // NULL equals NULL in a comparison here: Bert's missing amount meets his missing order.
  EXPECT_EQ(Execute(), (TRows{{"1", "10"}, {"2", ""}}));
}

TEST_F(SQLJoinTest, RightOuterJoinIsTurnedIntoALeftOuterJoinFromTheOtherTable) {
  Prepare("SELECT C.ID, O.OrderID FROM Orders O RIGHT OUTER JOIN Clients C ON O.ClientID = C.ID");
  ASSERT_EQ(Query().FSourceTables.size(), 2u);
  EXPECT_EQ(Query().FSourceTables[0]->AliasName(), "C");
  EXPECT_EQ(Query().FSourceTables[0]->FJoinOrder, 1);
  TCairnJoin& Join = OnlyJoin();
  EXPECT_EQ(Join.FJoinType, jtLeftOuter);
  EXPECT_EQ(Join.FSourceTable->AliasName(), "C");
  EXPECT_EQ(Join.FTargetTable->AliasName(), "O");
  EXPECT_EQ(Execute(),
            (TRows{{"1", "10"}, {"1", "11"}, {"2", ""}, {"3", "12"}, {"4", ""}, {"5", ""}}));
}

TEST_F(SQLJoinTest, TheSmallerInnerJoinedTableDrivesUnlessNoJoinOptimize) {
  Insert("Clients", {{"6", "Fritz", "F1", "60"}, {"7", "Greta", "G1", "70"}});
  const char* Text =
      "SELECT C.Name, O.OrderID FROM Clients C INNER JOIN Orders O ON C.ID = O.ClientID";
  Prepare(Text);
  EXPECT_EQ(Execute({}, true), (TRows{{"Anna", "10"}, {"Anna", "11"}, {"Carla", "12"}}));
  EXPECT_TRUE(PlanHas("Optimized Join Ordering")) << Plan;
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "O");
  // The next execution starts from the changed order and keeps it.
  EXPECT_EQ(Execute(), (TRows{{"Anna", "10"}, {"Anna", "11"}, {"Carla", "12"}}));

  // The FROM order: the clients as stored (Carla first).
  Prepare(std::string(Text) + " NOJOINOPTIMIZE");
  EXPECT_EQ(Execute({}, true), (TRows{{"Carla", "12"}, {"Anna", "10"}, {"Anna", "11"}}));
  EXPECT_TRUE(
      PlanHas("The joins have not been attempted to be optimized due to the inclusion "
              "of the NOJOINOPTIMIZE clause"))
      << Plan;
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "C");

  // The outer join's target never drives.
  Prepare("SELECT C.Name FROM Clients C LEFT OUTER JOIN Orders O ON C.ID = O.ClientID");
  Execute({}, true);
  EXPECT_EQ(Query().MasterSourceTable()->AliasName(), "C");
  EXPECT_TRUE(
      PlanHas("The joins are already in optimal order and cannot be optimized any "
              "further"))
      << Plan;
}

TEST_F(SQLJoinTest, InvalidJoinsAreRefusedWithTheirMessages) {
  const struct {
    const char* Text;
    const char* Message;
  } Cases[] = {
      {"SELECT * FROM Clients C JOIN Orders O ON 1 = 1",
       "JOIN clause expression for table O is invalid"},
      {"SELECT * FROM Clients C JOIN Orders O ON O.ClientID = P.OrderID "
       "JOIN Orders P ON P.OrderID = C.ID",
       "Table correlation name P in JOIN clause expression is invalid"},
      {"SELECT * FROM Clients C, Orders P LEFT OUTER JOIN Orders O ON P.OrderID = O.OrderID "
       "WHERE C.ID = O.ClientID",
       "Table correlation name O is the target of multiple join conditions in the WHERE or JOIN "
       "clause"},
      {"DELETE FROM Clients RIGHT OUTER JOIN Orders ON Clients.ID = Orders.ClientID",
       "Orders table cannot be the target of a RIGHT OUTER JOIN"},
  };
  for (const auto& C : Cases) {
    const TSQLFailure Failure = PrepareFailure(C.Text);
    EXPECT_NE(Failure.Message.find(C.Message), std::string::npos) << C.Text << "\n"
                                                                  << Failure.Message;
    EXPECT_GT(Failure.Line, 0) << C.Text;
  }
}

TEST_F(SQLJoinTest, AJoinTargetWithoutMatchesKeepsServingTheLaterRows) {
  // Clients are read as stored (3, 1, 4, 2, 5): Dirk's empty match comes before Bert's and
  // Elena's (the result comes in ID order), and the statement runs twice from the state the first
  // run left.
  Insert("Orders", {{"14", "5", "140"}});
  Prepare(
      "SELECT C.ID, O.OrderID FROM Clients C INNER JOIN Orders O ON C.ID = O.ClientID "
      "NOJOINOPTIMIZE");
  const TRows Expected{{"1", "10"}, {"1", "11"}, {"3", "12"}, {"5", "14"}};
  EXPECT_EQ(Execute(), Expected);
  EXPECT_EQ(Execute(), Expected);
}
