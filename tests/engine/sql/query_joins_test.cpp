// Joined SELECT statements: the join tree preparation builds (ON conditions, WHERE comparisons,
// RIGHT OUTER joins turned round), the rows joined reading gives, the driver chosen at execution
// and the errors of invalid joins.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

namespace {

// Ordered joins against a model of their own: two small tables, every join kind the dialect has
// from either side, ORDER BY on each side's indexed and unindexed columns in both directions,
// with and without TOP. A result ordered by an index of the table that drives may stop at its
// TOP rows early; the index must then be the driver's own.
class SQLOrderedJoinTest : public SQLStatementTest {
 protected:
  struct TClient {
    int ID;
    std::optional<std::string> Name;
    std::optional<int> Amount;
  };
  struct TOrder {
    int OrderID;
    std::optional<int> ClientID;
    std::optional<int> Total;
  };
  // A value as the model orders it (NULL lowest) and as the result shows it.
  struct TValue {
    std::optional<int> Number;
    std::optional<std::string> Text;
    bool IsText = false;
    bool IsNull() const { return IsText ? !Text : !Number; }
    std::string Shown() const {
      if (IsNull()) return "";
      return IsText ? *Text : std::to_string(*Number);
    }
    friend bool operator<(const TValue& A, const TValue& B) {
      if (A.IsNull() || B.IsNull()) return A.IsNull() && !B.IsNull();
      return A.IsText ? *A.Text < *B.Text : *A.Number < *B.Number;
    }
  };
  // A joined row: either side may be the NULL row of an outer join.
  struct TJoined {
    const TClient* C = nullptr;
    const TOrder* O = nullptr;
  };

  void SetUp() override {
    // Stored out of key order, so that the physical order serves no ORDER BY by chance; two
    // clients without orders, an order of no client and one without a client.
    Clients = {{5, "EVA", 50}, {2, "BEA", std::nullopt}, {8, "HUGO", 20}, {1, "ANNA", 30},
               {7, std::nullopt, 10}, {3, "CARL", 30}, {6, "BEA", 60}, {4, "DORA", 40}};
    Orders = {{106, 3, 60}, {101, 1, 10}, {109, 6, 30}, {103, 2, std::nullopt}, {110, 9, 100},
              {102, 1, 20}, {108, 5, 80}, {104, 2, 40}, {111, std::nullopt, 50}, {105, 4, 50},
              {107, 3, 70}};
    std::vector<std::vector<std::string>> Rows;
    for (const TClient& C : Clients)
      Rows.push_back({std::to_string(C.ID), C.Name.value_or(""), "",
                      C.Amount ? std::to_string(*C.Amount) : ""});
    Insert("Clients", Rows);
    Rows.clear();
    for (const TOrder& O : Orders)
      Rows.push_back({std::to_string(O.OrderID), O.ClientID ? std::to_string(*O.ClientID) : "",
                      O.Total ? std::to_string(*O.Total) : ""});
    Insert("Orders", Rows);
    // Descending keys of the primary key's column, and an index of the orders' table too.
    Run("CREATE INDEX ByIDDown ON Clients (ID DESC)");
    Run("CREATE INDEX ByTotal ON Orders (Total)");
  }

  static TValue ValueOf(const TJoined& Row, std::string_view Column) {
    TValue V;
    if (Column == "C.ID") {
      if (Row.C) V.Number = Row.C->ID;
    } else if (Column == "C.Name") {
      V.IsText = true;
      if (Row.C) V.Text = Row.C->Name;
    } else if (Column == "C.Amount") {
      if (Row.C) V.Number = Row.C->Amount;
    } else if (Column == "O.OrderID") {
      if (Row.O) V.Number = Row.O->OrderID;
    } else if (Column == "O.Total") {
      if (Row.O) V.Number = Row.O->Total;
    } else if (Column == "O.ClientID") {
      if (Row.O) V.Number = Row.O->ClientID;
    } else {
      ADD_FAILURE() << "no column " << Column;
    }
    return V;
  }

  // The joined rows of a join kind, the clients' table on the left when ClientsFirst.
  std::vector<TJoined> ModelRows(std::string_view Kind, bool ClientsFirst) const {
    // NULL meets NULL in this dialect's comparisons; no client ID is NULL.
    const auto Match = [](const TClient& C, const TOrder& O) { return O.ClientID == C.ID; };
    std::vector<TJoined> Rows;
    if (Kind == "CROSS") {
      for (const TClient& C : Clients)
        for (const TOrder& O : Orders) Rows.push_back({&C, &O});
      return Rows;
    }
    const bool Inner = Kind == "INNER" || Kind == "WHERE";
    // Which side keeps its unmatched rows.
    const bool KeepClients = !Inner && ((Kind == "LEFT") == ClientsFirst);
    const bool KeepOrders = !Inner && !KeepClients;
    for (const TClient& C : Clients) {
      bool Any = false;
      for (const TOrder& O : Orders)
        if (Match(C, O)) {
          Rows.push_back({&C, &O});
          Any = true;
        }
      if (!Any && KeepClients) Rows.push_back({&C, nullptr});
    }
    if (KeepOrders)
      for (const TOrder& O : Orders)
        if (std::none_of(Clients.begin(), Clients.end(),
                         [&](const TClient& C) { return Match(C, O); }))
          Rows.push_back({nullptr, &O});
    return Rows;
  }

  static std::string FromClause(std::string_view Kind, bool ClientsFirst) {
    const std::string First = ClientsFirst ? "Clients C" : "Orders O";
    const std::string Second = ClientsFirst ? "Orders O" : "Clients C";
    if (Kind == "CROSS") return First + ", " + Second;
    if (Kind == "WHERE") return First + ", " + Second + " WHERE C.ID = O.ClientID";
    const std::string Join =
        Kind == "INNER" ? " INNER JOIN " : " " + std::string(Kind) + " OUTER JOIN ";
    return First + Join + Second + " ON C.ID = O.ClientID";
  }

  std::vector<TClient> Clients;
  std::vector<TOrder> Orders;
};

}  // namespace

TEST_F(SQLOrderedJoinTest, OrderedJoinsOfEveryKindGiveTheModelsRowsWithAndWithoutTop) {
  const std::string_view Kinds[] = {"INNER", "LEFT", "RIGHT", "WHERE", "CROSS"};
  // The primary key (and a descending index) of the clients, a secondary index, a column no
  // index serves; the same of the orders.
  const std::string_view Columns[] = {"C.ID",      "C.Name",  "C.Amount",
                                      "O.OrderID", "O.Total", "O.ClientID"};
  const int Tops[] = {-1, 3, 0};
  int Statements = 0;
  for (const std::string_view Kind : Kinds)
    for (const bool ClientsFirst : {true, false})
      for (const std::string_view Column : Columns)
        for (const bool Descending : {false, true})
          for (const int Top : Tops) {
            std::string Text = "SELECT " + std::string(Column) + ", C.ID, O.OrderID FROM " +
                               FromClause(Kind, ClientsFirst) + " ORDER BY 1" +
                               (Descending ? " DESC" : "");
            if (Top >= 0) Text += " TOP " + std::to_string(Top);
            SCOPED_TRACE(Text);
            // The model: every joined row, ordered by the column alone (its ties in any order).
            std::vector<TJoined> Model = ModelRows(Kind, ClientsFirst);
            std::stable_sort(Model.begin(), Model.end(), [&](const TJoined& A, const TJoined& B) {
              return Descending ? ValueOf(B, Column) < ValueOf(A, Column)
                                : ValueOf(A, Column) < ValueOf(B, Column);
            });
            std::vector<std::vector<std::string>> Expected;
            for (const TJoined& Row : Model)
              Expected.push_back({ValueOf(Row, Column).Shown(),
                                  Row.C ? std::to_string(Row.C->ID) : "",
                                  Row.O ? std::to_string(Row.O->OrderID) : ""});
            const size_t Kept = Top < 0 ? Expected.size() : std::min<size_t>(Top, Expected.size());
            std::vector<std::vector<std::string>> Got;
            try {
              Got = Run(Text);
            } catch (const ECairnEngineError& E) {
              ADD_FAILURE() << E.ErrorCode() << " " << E.what();
              continue;
            }
            ++Statements;
            ASSERT_EQ(Got.size(), Kept);
            // The ordering column's values exactly as the model orders them...
            for (size_t I = 0; I < Kept; ++I) EXPECT_EQ(Got[I][0], Expected[I][0]) << "row " << I;
            // ...and the rows themselves the model's: all of them, or under TOP every row before
            // the last kept value's ties and as many of its ties as fit.
            auto Sorted = [](std::vector<std::vector<std::string>> Rows) {
              std::sort(Rows.begin(), Rows.end());
              return Rows;
            };
            if (Top < 0) {
              EXPECT_EQ(Sorted(Got), Sorted(Expected));
              continue;
            }
            for (const auto& Row : Got)
              EXPECT_NE(std::find(Expected.begin(), Expected.end(), Row), Expected.end())
                  << Row[0] << " " << Row[1] << " " << Row[2];
            for (size_t I = 0; I < Kept; ++I) {
              if (Kept < Expected.size() && Expected[I][0] != Expected[Kept - 1][0]) {
                EXPECT_NE(std::find(Got.begin(), Got.end(), Expected[I]), Got.end())
                    << Expected[I][1] << " " << Expected[I][2];
              }
            }
          }
  EXPECT_EQ(Statements, 5 * 2 * 6 * 2 * 3);
}
