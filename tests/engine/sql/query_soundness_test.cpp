// Statements that once freed memory still in use, wrote damaged or wrong records, gave wrong
// rows or hung: definition statements inside a transaction, aggregates kept under a name, the
// auto-increment counter after an update, a named result used by the statements after it, BLOB
// columns of a large joined result, a simple CASE over a parameter, joins that WHERE comparisons
// make, WHERE on the target of an OUTER join, "=" with a trailing "*", NULLIF's type, names that
// can be no folder and parameters of join conditions.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

namespace {

class SQLSoundnessTest : public SQLStatementTest {
 protected:
  void SetUp() override { FillClients(); }

  // The table opens exclusively and its verification finds nothing.
  void ExpectVerifies(std::string_view Table) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Table);
    Cursor.SetExclusive(true);
    std::vector<std::string> Log;
    Cursor.SetOnLog([&](std::string_view Line) { Log.emplace_back(Line); });
    EXPECT_TRUE(Cursor.RepairTable(true, false, false, true, false))
        << ::testing::PrintToString(Log);
  }

  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  // Tables a (INTEGER), b (INTEGER) named as given, each holding the given rows.
  void CreatePairs(const std::vector<std::string>& Names, const TRows& Rows) {
    for (const std::string& Name : Names) {
      Run("CREATE TABLE " + Name + " (a INTEGER, b INTEGER)");
      for (const auto& Row : Rows) Run("INSERT INTO " + Name + " VALUES (" + Row[0] + ", " + Row[1] + ")");
    }
  }
};

}  // namespace

TEST_F(SQLSoundnessTest, CreateIndexInsideATransactionOnATableWithRows) {
  // The index build commits the transaction first; the table it works on stays its own.
  for (const char* Text : {"CREATE INDEX ByAmount ON Clients (Amount)",
                           "CREATE UNIQUE NOCASE INDEX ByAmount ON Clients (Code)"}) {
    SCOPED_TRACE(Text);
    Run("START TRANSACTION");
    Run(Text);
    EXPECT_FALSE(Database->InTransaction());
    EXPECT_EQ(Column(Run("SELECT ID FROM Clients"), 0),
              (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    Run("DROP INDEX Clients.ByAmount");
    Statement.reset();
    ExpectVerifies("Clients");
  }
}

TEST_F(SQLSoundnessTest, AggregatesKeptUnderANameVerifyAndReadBack) {
  // AVG and STDDEV keep hidden counts beside their values; the records must verify as any
  // table's do.
  struct TCase {
    const char* Text;
    TRows Rows;
  };
  const TCase Cases[] = {
      {"SELECT AVG(Amount) INTO \"G\" FROM Clients", {{"32"}}},
      {"SELECT Name, AVG(Amount) INTO \"G\" FROM Clients WHERE ID < 4 GROUP BY Name",
       {{"Anna", "10"}, {"Bert", ""}, {"Carla", "30"}}},
      {"SELECT COUNT(*), STDDEV(Amount) INTO \"G\" FROM Clients WHERE Amount > 35",
       {{"2", "7.07107"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    Run(C.Text);
    Statement.reset();
    ExpectVerifies("G");
    EXPECT_EQ(Run("SELECT * FROM G"), C.Rows);
  }
}

TEST_F(SQLSoundnessTest, AnUpdateWritingTheAutoIncrementColumnLiftsTheCounter) {
  Run("CREATE TABLE Dishes (ID AUTOINC, Name VARCHAR(20), PRIMARY KEY (ID))");
  Run("INSERT INTO Dishes (Name) VALUES ('Soup')");
  Run("INSERT INTO Dishes (Name) VALUES ('Pie')");
  Run("UPDATE Dishes SET ID = ID + 5");
  Run("INSERT INTO Dishes (Name) VALUES ('Tea')");
  // A value lower than the counter leaves it; an update of another column too.
  Run("UPDATE Dishes SET ID = 40 WHERE Name = 'Soup'");
  Run("UPDATE Dishes SET ID = 3 WHERE Name = 'Pie'");
  Run("UPDATE Dishes SET Name = 'Cake' WHERE ID = 3");
  Run("INSERT INTO Dishes (Name) VALUES ('Jam')");
  EXPECT_EQ(Run("SELECT ID, Name FROM Dishes"),
            (TRows{{"3", "Cake"}, {"8", "Tea"}, {"40", "Soup"}, {"41", "Jam"}}));
}

TEST_F(SQLSoundnessTest, ANamedResultIsATableForTheStatementsAfterIt) {
  // The statement that made the table keeps its result, as a query component keeps it while
  // the later statements of its text run.
  for (const std::string Name : {"M1", "Memory\\M1"}) {
    SCOPED_TRACE(Name);
    TCairnStatementManager Maker(*Database);
    Maker.PrepareStatement("SELECT ID, Name INTO \"" + Name + "\" FROM Clients WHERE ID < 4");
    TCairnCursor* Made = nullptr;
    std::string Ignored;
    Maker.ExecuteStatement(Made, 0, {}, {}, {}, false, Ignored);
    ASSERT_NE(Made, nullptr);
    const std::string Table = "\"" + Name + "\"";
    Run("UPDATE " + Table + " SET Name = 'Ann' WHERE ID = 1");
    Run("INSERT INTO " + Table + " (ID, Name) VALUES (9, 'Ivo')");
    Run("DELETE FROM " + Table + " WHERE ID = 2");
    Run("CREATE INDEX ByName ON " + Table + " (Name)");
    EXPECT_EQ(Run("SELECT ID, Name FROM " + Table),
              (TRows{{"1", "Ann"}, {"3", "Carla"}, {"9", "Ivo"}}));
    // The maker's result shows the table as it now is; run again it is made anew.
    EXPECT_EQ(Rows(*Made), (TRows{{"1", "Ann"}, {"3", "Carla"}, {"9", "Ivo"}}));
    Statement.reset();
    Maker.ExecuteStatement(Made, 0, {}, {}, {}, false, Ignored);
    EXPECT_EQ(Rows(*Made), (TRows{{"1", "Anna"}, {"2", "Bert"}, {"3", "Carla"}}));
  }
}

TEST_F(SQLSoundnessTest, AJoinedResultOfManyRowsWithAMemoColumn) {
  // 12 x 5 x 5 rows, more than a cursor has BLOB handles: each row's value is written and let go.
  Run("CREATE TABLE Notes (ID INTEGER, Notes MEMO)");
  for (int I = 0; I < 12; ++I)
    Run("INSERT INTO Notes VALUES (" + std::to_string(I) + ", 'note " + std::to_string(I) + "')");
  Insert("Orders", {{"10", "1", "1"}, {"11", "1", "2"}, {"12", "3", "3"}, {"13", "3", "4"},
                    {"14", "5", "5"}});
  const TRows Result = Run("SELECT a0.Notes, a0.ID FROM Notes a0, Orders a1, Clients a2");
  ASSERT_EQ(Result.size(), 300u);
  for (const auto& Row : Result) EXPECT_EQ(Row[0], "note " + Row[1]);
  Statement.reset();
  ExpectVerifies("Notes");
}

TEST_F(SQLSoundnessTest, ASimpleCaseOverAParameter) {
  struct TCase {
    const char* Text;
    std::string Value;
    size_t Rows;
  };
  const TCase Cases[] = {
      {"SELECT ID FROM Clients WHERE CASE ? WHEN 1 THEN 'y' END = 'y'", "1", 5},
      {"SELECT ID FROM Clients WHERE CASE ? WHEN 1 THEN 'y' END = 'y'", "2", 0},
      // Every WHEN compares the one parameter's value.
      {"SELECT ID FROM Clients WHERE CASE ? WHEN 1 THEN 'y' WHEN 2 THEN 'z' END = 'z'", "2", 5},
      {"SELECT ID FROM Clients WHERE CASE ? + 1 WHEN 2 THEN 'y' WHEN 3 THEN 'z' END = 'z'", "2",
       5},
      {"SELECT ID FROM Clients WHERE CASE ? WHEN 1 THEN 'y' WHEN 2 THEN 'z' END = 'z'", "1", 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Text) + " with " + C.Value);
    Prepare(C.Text);
    EXPECT_EQ(Statement->ParametersCount(), 1);
    EXPECT_EQ(Execute({C.Value}).size(), C.Rows);
  }
}

TEST_F(SQLSoundnessTest, WhereComparisonsThatBecomeJoinsKeepTheRows) {
  // Six tables whose comparisons move one table under another: the tree stays one tree.
  CreatePairs({"p", "q", "r", "s", "u", "v"}, {{"1", "2"}, {"2", "1"}});
  EXPECT_EQ(Sorted(Run("SELECT p.a, q.a, r.a, s.a, u.a, v.a FROM p, q, r, s, u, v WHERE "
                       "u.b = v.a AND v.a = 1 AND s.b = r.a AND q.b = s.a")),
            (TRows{{"1", "1", "1", "2", "2", "1"},
                   {"1", "2", "2", "1", "2", "1"},
                   {"2", "1", "1", "2", "2", "1"},
                   {"2", "2", "2", "1", "2", "1"}}));
  CreatePairs({"w"}, {{"1", "1"}, {"2", "2"}});
  CreatePairs({"x", "y", "z"}, {{"1", "2"}, {"2", "1"}});
  const TRows Right = {{"1", "1", "1", "2"}, {"1", "2", "2", "1"}, {"2", "1", "1", "2"},
                       {"2", "2", "2", "1"}};
  for (const char* Text :
       {"SELECT w.a, x.a, y.a, z.a FROM w, x, y, z WHERE z.b = y.a AND x.b = z.a",
        "SELECT w.a, x.a, y.a, z.a FROM w, x, y, z WHERE z.b = y.a AND x.b = z.a NOJOINOPTIMIZE",
        "SELECT w.a, x.a, y.a, z.a FROM w, x, y, z WHERE z.b = y.a AND x.b = z.a NOWHEREJOINS",
        "SELECT w.a, x.a, y.a, z.a FROM w, y INNER JOIN z ON z.b = y.a INNER JOIN x ON "
        "x.b = z.a"}) {
    SCOPED_TRACE(Text);
    EXPECT_EQ(Sorted(Run(Text)), Right);
  }
}

TEST_F(SQLSoundnessTest, ALargeEquiJoinIsPlannedAndJoinedWhole) {
  // 32 tables of (1,1) and (2,2) and 32 equalities between them in no particular order: each
  // group of tables the equalities connect takes one value of its own.
  const int N = 32;
  std::vector<std::string> Names;
  for (int I = 0; I < N; ++I) Names.push_back("J" + std::to_string(I));
  CreatePairs(Names, {{"1", "1"}, {"2", "2"}});
  std::vector<int> Group(N);
  std::iota(Group.begin(), Group.end(), 0);
  auto Root = [&](int I) {
    while (Group[I] != I) I = Group[I];
    return I;
  };
  std::string From, Where;
  for (int I = 0; I < N; ++I) From += (I ? ", J" : "J") + std::to_string(I);
  unsigned Seed = 12345;
  auto Next = [&] {
    Seed = Seed * 1103515245 + 12345;
    return int((Seed >> 16) % N);
  };
  for (int I = 0; I < N; ++I) {
    const int X = Next();
    int Y = Next();
    if (Y == X) Y = (Y + 1) % N;
    Where += (Where.empty() ? "J" : " AND J") + std::to_string(X) + ".a = J" + std::to_string(Y) +
             ".b";
    Group[Root(X)] = Root(Y);
  }
  int Groups = 0;
  for (int I = 0; I < N; ++I) Groups += Root(I) == I ? 1 : 0;
  EXPECT_EQ(Run("SELECT COUNT(*) FROM " + From + " WHERE " + Where),
            (TRows{{std::to_string(1 << Groups)}}));
}

TEST_F(SQLSoundnessTest, WhereOnTheTargetOfAnOuterJoinTestsTheJoinedRows) {
  // Order 12 has no total; clients 2, 4 and 5 have no orders.
  Insert("Orders", {{"10", "1", "10"}, {"11", "1", "110"}, {"12", "3", ""}});
  const std::string Join =
      "SELECT C.ID, O.OrderID FROM Clients C LEFT OUTER JOIN Orders O ON C.ID = O.ClientID ";
  EXPECT_EQ(Run(Join + "WHERE O.Total IS NULL"),
            (TRows{{"2", ""}, {"3", "12"}, {"4", ""}, {"5", ""}}));
  EXPECT_EQ(Run(Join + "WHERE O.Total = 10"), (TRows{{"1", "10"}}));
  EXPECT_EQ(Run(Join + "WHERE O.Total > 5 AND C.ID < 3"), (TRows{{"1", "10"}, {"1", "11"}}));
  Prepare(Join + "WHERE O.Total = 10");
  Execute({}, true);
  EXPECT_TRUE(PlanHasUnwrapped("being the target of an OUTER join"));
}

TEST_F(SQLSoundnessTest, EqualsWithATrailingStarIsNoPrefixMatch) {
  Insert("Clients", {{"6", "An*", "Z*", "60"}});
  struct TCase {
    const char* Where;
    std::vector<std::string> IDs;
  };
  const TCase Cases[] = {
      {"Name = 'An*'", {"6"}},
      {"Name = '*'", {}},
      {"Name <> 'An*'", {"1", "2", "3", "4", "5"}},
      {"Code = 'Z*'", {"6"}},
      {"Code = 'A*'", {}},
      {"UPPER(Name) = 'AN*'", {"6"}},
  };
  for (const TCase& C : Cases) {
    for (const bool Live : {false, true}) {
      SCOPED_TRACE(std::string(C.Where) + (Live ? ", live" : ", canned"));
      EXPECT_EQ(Column(Run(std::string("SELECT ID FROM Clients WHERE ") + C.Where +
                               " ORDER BY ID",
                           Live),
                       0),
                C.IDs);
    }
  }
}

TEST_F(SQLSoundnessTest, NullIfGivesItsValueInTheCommonType) {
  EXPECT_EQ(Run("SELECT NULLIF(Amount, 1.5), COALESCE(Amount, 1.5), NULLIF(Amount, 10) FROM "
                "Clients WHERE ID < 4"),
            (TRows{{"30", "30", "30"}, {"10", "10", ""}, {"", "1.5", ""}}));
}

TEST_F(SQLSoundnessTest, ANameThatCanBeNoFolderFailsAtOnce) {
  // Far too long for the system, and a folder that is not there: the name's error, no wait on
  // a lock that can never be taken.
  for (const std::string Folder : {"/tmp/" + std::string(300, 'a') + "/x", std::string("/nonexistent-cairn-folder/x")}) {
    SCOPED_TRACE(Folder.size());
    const TSQLFailure Failure = FailureOf([&] { Run("SELECT * FROM \"" + Folder + "\""); });
    EXPECT_EQ(Failure.Code, CAIRN_OSENOENT);
  }
}

TEST_F(SQLSoundnessTest, AParameterOfAJoinConditionKeepsTheValueItIsGiven) {
  // Order totals 10 and 110 for client 1, 7 for client 3. Each statement runs with its value,
  // then with -1000, then with its value again: every execution sees the value it is given.
  Insert("Orders", {{"10", "1", "10"}, {"11", "1", "110"}, {"12", "3", "7"}});
  const std::string Inner =
      "SELECT C.ID, O.OrderID FROM Clients C INNER JOIN Orders O ON C.ID = O.ClientID AND ";
  const std::string Outer =
      "SELECT C.ID, O.OrderID FROM Clients C LEFT OUTER JOIN Orders O ON C.ID = O.ClientID AND ";
  struct TCase {
    std::string Text;
    std::string Value;
    TRows Rows;
    size_t RowsForMinus1000;
  };
  const TCase Cases[] = {
      {Inner + "O.Total > ?", "5", {{"1", "10"}, {"1", "11"}, {"3", "12"}}, 3},
      {Inner + "O.Total > ?", "8", {{"1", "10"}, {"1", "11"}}, 3},
      {Inner + "? < O.Total NOJOINOPTIMIZE", "100", {{"1", "11"}}, 3},
      {Inner + "O.Total > ? + 100", "5", {{"1", "11"}}, 3},
      {Outer + "O.Total > ?", "8",
       {{"1", "10"}, {"1", "11"}, {"2", ""}, {"3", ""}, {"4", ""}, {"5", ""}}, 6},
      {Outer + "O.Total < ?", "8", {{"1", ""}, {"2", ""}, {"3", "12"}, {"4", ""}, {"5", ""}}, 5},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text + " with " + C.Value);
    Prepare(C.Text);
    ASSERT_EQ(Statement->ParametersCount(), 1);
    EXPECT_EQ(Sorted(Execute({C.Value})), C.Rows);
    EXPECT_EQ(Execute({"-1000"}).size(), C.RowsForMinus1000);
    EXPECT_EQ(Sorted(Execute({C.Value})), C.Rows);
  }
}

TEST_F(SQLSoundnessTest, ATableRenamedToALongNameStaysATable) {
  // Table names are cut to 60 characters wherever a table is named: the renamed table opens by
  // its new name, long or cut, and keeps its rows.
  const std::string Long60 = "Custo99999999999Custo999999999999999999999999m99999999999999";
  ASSERT_EQ(Long60.size(), 60u);
  for (const std::string& Suffix : {std::string("mers"), std::string(200, '\xb4')}) {
    SCOPED_TRACE(Suffix.size());
    const std::string From = "\"Renamed" + std::to_string(Suffix.size()) + "\"";
    Run("SELECT ID, Name INTO " + From + " FROM Clients");
    Statement.reset();
    Run("RENAME TABLE " + From + " TO \"" + Long60 + Suffix + "\"");
    EXPECT_EQ(Run("SELECT COUNT(*) FROM \"" + Long60 + Suffix + "\""), (TRows{{"5"}}));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM \"" + Long60 + "\""), (TRows{{"5"}}));
    Statement.reset();
    ExpectVerifies(Long60);
    Run("DROP TABLE \"" + Long60 + "\"");
  }
}

TEST_F(SQLSoundnessTest, AChangeByASubSelectTakesItsRows) {
  // An IN sub-select in the WHERE of an UPDATE or DELETE is tested on each candidate row, as in a
  // SELECT, also when it reads the table being changed.
  struct TCase {
    std::string Text;
    std::vector<std::string> Values;
    std::vector<std::string> OrdersLeft;
  };
  const TCase Cases[] = {
      {"DELETE FROM Orders WHERE ClientID IN (SELECT ID FROM Clients WHERE ID = 1)", {}, {"12"}},
      {"DELETE FROM Orders WHERE ClientID IN (SELECT ID FROM Clients WHERE ID = ?)", {"1"}, {"12"}},
      {"DELETE FROM Orders WHERE OrderID IN (SELECT OrderID FROM Orders WHERE ClientID = ?)",
       {"1"},
       {"12"}},
      {"DELETE FROM Orders WHERE ClientID NOT IN (SELECT ID FROM Clients WHERE ID < ?)", {"2"},
       {"10", "11"}},
      {"UPDATE Orders SET ClientID = 0 WHERE ClientID IN (SELECT ID FROM Clients WHERE ID = ?)",
       {"1"},
       {"12"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    Run("DELETE FROM Orders");
    Insert("Orders", {{"10", "1", "10"}, {"11", "1", "110"}, {"12", "3", "7"}});
    Prepare(C.Text);
    Execute(C.Values);
    Statement.reset();
    EXPECT_EQ(Column(Run("SELECT OrderID FROM Orders WHERE ClientID <> 0"), 0), C.OrdersLeft);
  }
}
