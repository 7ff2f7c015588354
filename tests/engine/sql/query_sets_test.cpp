// UNION, INTERSECT and EXCEPT over small tables, with and without ALL, the checks of the members
// at preparation and the conversion of their values; IN and NOT IN sub-selects answered through a
// filter on the sub-select's result; and the plan lines of join filters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;
using TValues = std::vector<std::string>;

namespace {

constexpr const char* TypeMismatch =
    "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation";

class SQLSetTest : public SQLStatementTest {
 protected:
  SQLSetTest() {
    CreateTable("T", {TestField(1, "A", dtInteger), TestField(2, "B", dtString, 10)}, {{}}, {""});
    CreateTable("U", {TestField(1, "C", dtInteger), TestField(2, "D", dtString, 10)}, {{}}, {""});
    CreateTable("Mixed",
                {TestField(1, "S", dtSmallInt), TestField(2, "F", dtFloat),
                 TestField(3, "M", dtBlob, 0, subMemo)},
                {{}}, {""});
  }

  void Fill(std::string_view Table, const TValues& Values) {
    TRows Rows;
    for (const std::string& V : Values) Rows.push_back({V});
    Insert(Table, Rows);
  }

  // SMALLINT, FLOAT and memo values through a cursor; an empty text leaves the field NULL.
  void InsertMixed(int16_t S, double F, std::string_view Memo) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Mixed");
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Cursor.InitRecord(Record);
    std::vector<uint8_t> Small(2), Float(8);
    PutU16LE(Small, 0, uint16_t(S));
    std::memcpy(Float.data(), &F, 8);
    Cursor.PutField(1, Record, std::span<const uint8_t>(Small));
    Cursor.PutField(2, Record, std::span<const uint8_t>(Float));
    if (!Memo.empty())
      Cursor.WriteWholeBlob(3, Record,
                            std::span(reinterpret_cast<const uint8_t*>(Memo.data()), Memo.size()));
    Cursor.AppendRecord(Record);
    Cursor.CloseCursor();
  }

  // The first column of every result row; SMALLINT, FLOAT and memo columns as text too.
  TValues Values(std::string_view Text) {
    Prepare(Text);
    Execute();
    TCairnCursor& Result = *Statement->ResultCursor();
    TValues Out;
    std::vector<uint8_t> Record(Result.RecordSize());
    const TCairnFieldDefinition& Field = *Result.GetFieldDefinition(1);
    Result.SetToBegin();
    while (Result.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(std::max<size_t>(Field.DataSize, 8), 0);
      bool Blank = true;
      Result.GetField(1, Record, Value, Blank);
      if (Blank) {
        Out.emplace_back();
      } else if (Field.DataType == dtBlob) {
        const std::vector<uint8_t> Bytes = Result.ReadWholeBlob(1, Record);
        Out.emplace_back(Bytes.begin(), Bytes.end());
      } else if (Field.DataType == dtSmallInt) {
        Out.push_back(std::to_string(int16_t(GetU16LE(Value, 0))));
      } else if (Field.DataType == dtFloat) {
        double F = 0;
        std::memcpy(&F, Value.data(), 8);
        char Text[32];
        std::snprintf(Text, sizeof Text, "%g", F);
        Out.emplace_back(Text);
      } else if (Field.DataType == dtInteger) {
        Out.push_back(std::to_string(int32_t(GetU32LE(Value, 0))));
      } else {
        Out.emplace_back(reinterpret_cast<const char*>(Value.data()));
      }
    }
    return Out;
  }

  TSQLFailure ExecuteFailure(std::string_view Text) {
    Prepare(Text);
    return FailureOf([&] { Execute(); });
  }

  // Exact line sequences, the lines joined by CR LF.
  bool PlanHas(std::string_view Text) const { return Plan.find(Text) != std::string::npos; }
  size_t PlanCount(std::string_view Text) const {
    size_t Count = 0;
    for (size_t At = Plan.find(Text); At != std::string::npos; At = Plan.find(Text, At + 1))
      ++Count;
    return Count;
  }
};

}  // namespace

// ---- set operations ----

TEST_F(SQLSetTest, SetOperationsWithAndWithoutAll) {
  const struct {
    TValues T, U;
    const char* Operation;
    TValues Result;
  } Cases[] = {
      // A distinct merge first reduces the rows already in the result.
      {{"1", "1", "2"}, {"2", "3"}, "UNION", {"1", "2", "3"}},
      {{"1", "1", "2"}, {"2", "3"}, "UNION ALL", {"1", "1", "2", "2", "3"}},
      {{"1", "1", "2"}, {"1", "1", "1"}, "INTERSECT", {"1"}},
      {{"1", "1", "2"}, {"1", "1", "1"}, "INTERSECT ALL", {"1", "1"}},
      {{"1", "1", "2"}, {"1"}, "EXCEPT", {"2"}},
      {{"1", "1", "2"}, {"1"}, "EXCEPT ALL", {"1", "2"}},
      {{"1", "2", "1", "3"}, {"1", "1", "2", "4"}, "INTERSECT ALL", {"1", "2", "1"}},
      {{"1", "2", "1", "1"}, {"1", "1", "4"}, "EXCEPT ALL", {"2", "1"}},
      // NULLs are equal to each other here, as their hashes are.
      {{"", "", "5"}, {""}, "UNION", {"", "5"}},
      {{"5"}, {}, "INTERSECT", {}},
      {{}, {"5", "5"}, "UNION", {"5"}},
  };
  int Made = 0;
  for (const auto& C : Cases) {
    // Fresh tables each time: the free slots of emptied ones would change the physical order.
    const std::string T = "T" + std::to_string(++Made), U = "U" + std::to_string(Made);
    CreateTable(T, {TestField(1, "A", dtInteger)}, {{}}, {""});
    CreateTable(U, {TestField(1, "C", dtInteger)}, {{}}, {""});
    Fill(T, C.T);
    Fill(U, C.U);
    const std::string Text = "SELECT A FROM " + T + " " + C.Operation + " SELECT C FROM " + U;
    EXPECT_EQ(Values(Text), C.Result) << Text;
    EXPECT_EQ(Statement->RowsAffected(), int32_t(C.Result.size())) << Text;
  }
}

TEST_F(SQLSetTest, MembersMergeLeftToRightAndIntersectMarksStartAfresh) {
  Fill("T", {"1", "2", "3"});
  Fill("U", {"1", "2", "3", "4"});
  const struct {
    const char* Text;
    TValues Result;
  } Cases[] = {
      // (T UNION U) EXCEPT {2}, not T UNION (U EXCEPT {2}).
      {"SELECT A FROM T UNION SELECT C FROM U EXCEPT SELECT C FROM U WHERE C = 2", {"1", "3", "4"}},
      // Marks set by the first INTERSECT do not count for the second.
      {"SELECT A FROM T INTERSECT SELECT C FROM U WHERE C < 3 "
       "INTERSECT SELECT C FROM U WHERE C > 1",
       {"2"}},
      {"SELECT A FROM T INTERSECT ALL SELECT C FROM U WHERE C < 3 "
       "INTERSECT ALL SELECT C FROM U WHERE C > 1",
       {"2"}},
      // Nor do they after another merge between the two.
      {"SELECT A FROM T INTERSECT SELECT C FROM U WHERE C < 3 UNION SELECT C FROM U WHERE C = 4 "
       "INTERSECT SELECT C FROM U WHERE C > 3",
       {"4"}},
      {"SELECT A FROM T UNION ALL SELECT C FROM U UNION ALL SELECT A FROM T",
       {"1", "2", "3", "1", "2", "3", "4", "1", "2", "3"}},
      // A UNION ALL after a distinct merge keeps the reduced rows and adds its own.
      {"SELECT A FROM T UNION SELECT A FROM T UNION ALL SELECT C FROM U WHERE C = 1",
       {"1", "2", "3", "1"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Values(C.Text), C.Result) << C.Text;
}

TEST_F(SQLSetTest, OrderByAndTopApplyToTheMergedRows) {
  Fill("T", {"2", "5", "1"});
  Fill("U", {"4", "3", "5"});
  EXPECT_EQ(Values("SELECT A FROM T UNION SELECT C FROM U ORDER BY A DESC"),
            (TValues{"5", "4", "3", "2", "1"}));
  EXPECT_EQ(Values("SELECT A FROM T UNION SELECT C FROM U ORDER BY 1 TOP 2"), (TValues{"1", "2"}));
  // Without ORDER BY the primary index is the order of the rows as they came.
  EXPECT_EQ(Values("SELECT A FROM T UNION ALL SELECT C FROM U TOP 4"),
            (TValues{"2", "5", "1", "4"}));
  EXPECT_EQ(Statement->RowsAffected(), 4);
}

TEST_F(SQLSetTest, ARepeatedExecutionMergesAgainFromAFreshResult) {
  Fill("T", {"1", "1", "2"});
  Fill("U", {"2", "3"});
  Prepare("SELECT A FROM T UNION SELECT C FROM U");
  EXPECT_EQ(Column(Execute({}, true), 0), (TValues{"1", "2", "3"}));
  EXPECT_TRUE(PlanHas("UNION query\r\n")) << Plan;
  EXPECT_TRUE(
      PlanHasUnwrapped("Result set will be merged with another result set by the UNION, "
                       "INTERSECT, or EXCEPT operations, and any distinct merging will use a "
                       "temporary index"))
      << Plan;
  Fill("U", {"4"});
  EXPECT_EQ(Column(Execute(), 0), (TValues{"1", "2", "3", "4"}));
  // The temporary index is gone once the merge is done.
  TCairnCursor& Result = *Statement->ResultCursor();
  for (int32_t Position = 1; Position <= Result.IndexCount(); ++Position)
    EXPECT_NE(Result.GetIndexDefinition(Position)->IndexName, "Merge");
  EXPECT_EQ(Result.IndexPos(), PrimaryIndexPos);
}

// A first SELECT with repeated rows keeps the copy that came first, on every execution: the
// re-executed result's few rows go into the slots the last execution freed, in another order
// than they came, and the merge must not keep whichever copy sits first there. The copies are
// equal, so the one kept shows in the order of the rows.
TEST_F(SQLSetTest, AReExecutedMergeKeepsTheSameCopiesInTheSameOrder) {
  const struct {
    TValues T;
    const char* Operation;
    TValues Result;
  } Cases[] = {
      {{"1", "2", "1"}, "UNION SELECT C FROM $U", {"1", "2", "3"}},
      {{"2", "1", "3", "1", "2"}, "UNION SELECT C FROM $U", {"2", "1", "3"}},
      {{"5", "4", "5", "4", "6", "5"}, "UNION SELECT C FROM $U WHERE C = 9", {"5", "4", "6"}},
      {{"1", "2", "1", "4"}, "EXCEPT SELECT C FROM $U WHERE C = 3", {"1", "2", "4"}},
      {{"3", "2", "3", "1", "2"}, "INTERSECT SELECT A FROM $T", {"3", "2", "1"}},
      {{"3", "2", "3", "1", "2"},
       "UNION ALL SELECT C FROM $U UNION SELECT C FROM $U",
       {"3", "2", "1"}},
  };
  int Made = 0;
  for (const auto& C : Cases) {
    const std::string T = "R" + std::to_string(++Made), U = "S" + std::to_string(Made);
    CreateTable(T, {TestField(1, "A", dtInteger)}, {{}}, {""});
    CreateTable(U, {TestField(1, "C", dtInteger)}, {{}}, {""});
    Fill(T, C.T);
    Fill(U, {"3"});
    std::string Text = "SELECT A FROM " + T + " " + C.Operation;
    for (const auto& [Mark, Name] : {std::pair{"$T", T}, std::pair{"$U", U}})
      for (size_t At = Text.find(Mark); At != std::string::npos; At = Text.find(Mark))
        Text.replace(At, 2, Name);
    Prepare(Text);
    for (int Run = 1; Run <= 4; ++Run)
      EXPECT_EQ(Column(Execute(), 0), C.Result) << Text << ", execution " << Run;
  }
}

// Each member's rows wait in its cache for the merge and are written out after it, on every
// path: the merged rows are those of a model of the set operations over the rows as inserted,
// and no member is left holding writes, also after a merge that fails halfway.
TEST_F(SQLSetTest, MembersHandTheirRowsToTheMergeAndWriteThemOutAfter) {
  const TValues First = {"5", "1", "5", "2", "9", "1"};
  const TValues Second = {"2", "7", "5", "7"};
  Fill("T", First);
  Fill("U", Second);
  auto Contains = [](const TValues& In, const std::string& V) {
    return std::find(In.begin(), In.end(), V) != In.end();
  };
  auto Distinct = [&](const TValues& In) {
    TValues Out;
    for (const std::string& V : In)
      if (!Contains(Out, V)) Out.push_back(V);
    return Out;
  };
  TValues Union = First, All = First, Intersect, Except, ExceptAll = First;
  Union.insert(Union.end(), Second.begin(), Second.end());
  Union = Distinct(Union);
  All.insert(All.end(), Second.begin(), Second.end());
  for (const std::string& V : Distinct(First)) (Contains(Second, V) ? Intersect : Except).push_back(V);
  for (const std::string& V : Second)
    if (auto At = std::find(ExceptAll.begin(), ExceptAll.end(), V); At != ExceptAll.end())
      ExceptAll.erase(At);
  TValues Chain = All;
  Chain.insert(Chain.end(), Second.begin(), Second.end());
  const struct {
    const char* Text;
    TValues Want;
  } Cases[] = {
      {"SELECT A FROM T UNION SELECT C FROM U WHERE C IN (SELECT C FROM U)", Union},
      {"SELECT A FROM T UNION ALL SELECT C FROM U WHERE C IN (SELECT C FROM U)", All},
      {"SELECT A FROM T INTERSECT SELECT C FROM U WHERE C IN (SELECT C FROM U)", Intersect},
      {"SELECT A FROM T EXCEPT SELECT C FROM U WHERE C IN (SELECT C FROM U)", Except},
      {"SELECT A FROM T EXCEPT ALL SELECT C FROM U WHERE C IN (SELECT C FROM U)", ExceptAll},
      {"SELECT A FROM T UNION ALL SELECT C FROM U WHERE C IN (SELECT C FROM U) UNION ALL "
       "SELECT C FROM U WHERE C IN (SELECT C FROM U)",
       Chain},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(Values(Case.Text), Case.Want);
    ASSERT_FALSE(Query().FMergeQueries.empty());
    for (const auto& Member : Query().FMergeQueries) {
      // A member with its own result table (its sub-select keeps it from reading in place).
      ASSERT_FALSE(Member->FLiveResult);
      EXPECT_FALSE(Member->ResultCursor()->HoldingWrites());
      EXPECT_EQ(Rows(*Member->ResultCursor()).size(), Second.size());
    }
    // Again, from the rows written out the first time (the same rows; which of two equal rows
    // of the first SELECT a distinct merge keeps follows the slots the rows took).
    TValues Again = Column(Execute(), 0), Want = Case.Want;
    std::sort(Again.begin(), Again.end());
    std::sort(Want.begin(), Want.end());
    EXPECT_EQ(Again, Want);
    for (const auto& Member : Query().FMergeQueries)
      EXPECT_FALSE(Member->ResultCursor()->HoldingWrites());
  }
  // A value a SMALLINT cannot hold stops the merge of the first member.
  Fill("T", {"70000"});
  InsertMixed(2, 3.0, "x");
  const TSQLFailure Failure =
      ExecuteFailure("SELECT S FROM Mixed UNION ALL SELECT A FROM T WHERE A IN (SELECT A FROM T) "
                     "UNION ALL SELECT C FROM U WHERE C IN (SELECT C FROM U)");
  EXPECT_EQ(Failure.Message, TypeMismatch);
  ASSERT_EQ(Query().FMergeQueries.size(), 2u);
  for (const auto& Member : Query().FMergeQueries)
    EXPECT_FALSE(Member->ResultCursor()->HoldingWrites());
}

TEST_F(SQLSetTest, LaterMembersConvertToTheFirstMembersTypes) {
  Fill("T", {"1", "2", "70000"});
  InsertMixed(2, 3.0, "x");
  InsertMixed(-4, 2.75, "y");
  // SMALLINT and FLOAT values become INTEGERs; 3.0 and the first member's 2 are then equal.
  EXPECT_EQ(Values("SELECT A FROM T WHERE A < 10 UNION SELECT F FROM Mixed"),
            (TValues{"1", "2", "3"}));
  EXPECT_EQ(Values("SELECT A FROM T WHERE A < 10 UNION ALL SELECT S FROM Mixed"),
            (TValues{"1", "2", "2", "-4"}));
  EXPECT_EQ(Values("SELECT F FROM Mixed UNION ALL SELECT A FROM T WHERE A = 1"),
            (TValues{"3", "2.75", "1"}));
  // A value the first member's column cannot hold stops the merge with its own error.
  const TSQLFailure Failure =
      ExecuteFailure("SELECT S FROM Mixed UNION ALL SELECT A FROM T WHERE A > 1");
  EXPECT_EQ(Failure.Code, CAIRN_SQLEXEC);
  EXPECT_EQ(Failure.Message, TypeMismatch);
  // The rows merged before the failing one stay.
  EXPECT_EQ(Rows(*Query().ResultCursor()).size(), 3u);
}

TEST_F(SQLSetTest, BlobColumnsMergeOnlyWithAll) {
  InsertMixed(1, 1, "first memo");
  InsertMixed(2, 2, "second memo");
  EXPECT_EQ(Values("SELECT M FROM Mixed WHERE S = 1 UNION ALL SELECT M FROM Mixed"),
            (TValues{"first memo", "first memo", "second memo"}));
  // A memo meets a text column as text.
  Insert("T", {{"1", "abc"}});
  EXPECT_EQ(Values("SELECT M FROM Mixed WHERE S = 2 UNION ALL SELECT B FROM T"),
            (TValues{"second memo", "abc"}));
  for (const char* Kind : {"UNION", "INTERSECT", "EXCEPT"}) {
    const TSQLFailure Failure =
        PrepareFailure(std::string("SELECT S, M FROM Mixed ") + Kind + " SELECT S, M FROM Mixed");
    EXPECT_EQ(Failure.Code, CAIRN_SQLPARSE) << Kind;
    EXPECT_EQ(Failure.Message,
              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause "
              "on queries containing BLOB columns in SELECT SQL statement")
        << Kind;
    EXPECT_EQ(Failure.Column, 11) << Kind;
  }
}

TEST_F(SQLSetTest, MembersThatDoNotMatchTheFirstAreRefused) {
  const struct {
    const char* Text;
    const char* Message;  // null: the verifier's own type message
    int32_t Column;
  } Cases[] = {
      {"SELECT A, B FROM T UNION SELECT C FROM U",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
       "must match in SELECT SQL statement",
       11},
      {"SELECT A FROM T EXCEPT ALL SELECT C, D FROM U",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
       "must match in SELECT SQL statement",
       38},
      {"SELECT A FROM T UNION SELECT D FROM U", nullptr, 30},
      {"SELECT B FROM T INTERSECT SELECT C FROM U", nullptr, 34},
  };
  for (const auto& C : Cases) {
    const TSQLFailure Failure = PrepareFailure(C.Text);
    EXPECT_EQ(Failure.Code, CAIRN_SQLPARSE) << C.Text;
    if (C.Message) {
      EXPECT_EQ(Failure.Message, C.Message) << C.Text;
    }
    EXPECT_EQ(Failure.Column, C.Column) << C.Text << ": " << Failure.Message;
  }
}

// ---- IN sub-selects ----

TEST_F(SQLSetTest, InSubSelectsFilterTheSubSelectsResultForEachRow) {
  FillClients();
  Insert("Orders", {{"10", "1", "10"}, {"11", "1", "110"}, {"12", "3", "120"}, {"13", "9", "130"}});
  const struct {
    const char* Text;
    TValues Result;
    bool LiveSubSelect;
  } Cases[] = {
      // Orders.ClientID has no index: the sub-select is canned.
      {"SELECT ID FROM Clients WHERE ID IN (SELECT ClientID FROM Orders)", {"1", "3"}, false},
      {"SELECT ID FROM Clients WHERE ID NOT IN (SELECT ClientID FROM Orders)",
       {"2", "4", "5"},
       false},
      // Clients.ID is the primary key: the sub-select is the table itself.
      {"SELECT OrderID FROM Orders WHERE ClientID IN (SELECT ID FROM Clients)",
       {"10", "11", "12"},
       true},
      {"SELECT OrderID FROM Orders WHERE ClientID NOT IN (SELECT ID FROM Clients WHERE ID > 1)",
       {"10", "11", "13"},
       true},
      // The outer value is converted to the sub-select column's type.
      {"SELECT ID FROM Clients WHERE Amount / 10 IN (SELECT ClientID FROM Orders)",
       {"1", "3"},
       false},
      {"SELECT ID FROM Clients WHERE ID IN (SELECT ClientID FROM Orders WHERE Total > 100) "
       "AND Name <> 'Carla'",
       {"1"},
       false},
      // Nothing to match: NOT IN holds for every row.
      {"SELECT ID FROM Clients WHERE ID NOT IN (SELECT ClientID FROM Orders WHERE Total > 999)",
       {"1", "2", "3", "4", "5"},
       false},
      {"SELECT ID FROM Clients WHERE ID IN (SELECT ID FROM Clients WHERE ID > 99)", {}, true},
      // Texts, through the index ByName of a live sub-select.
      {"SELECT ID FROM Clients WHERE Name IN (SELECT Name FROM Clients WHERE ID < 3)",
       {"1", "2"},
       true},
      // Over joined rows the condition is tested on each of them.
      {"SELECT C.ID, O.OrderID FROM Clients C JOIN Orders O ON C.ID = O.ClientID "
       "WHERE O.Total IN (SELECT Total FROM Orders WHERE Total > 100)",
       {"1", "3"},
       false},
  };
  for (const auto& C : Cases) {
    Prepare(C.Text);
    ASSERT_EQ(Query().FSubQueries.size(), 1u) << C.Text;
    EXPECT_EQ(Query().FSubQueries[0]->IsLiveResult(), C.LiveSubSelect) << C.Text;
    EXPECT_EQ(Column(Execute(), 0), C.Result) << C.Text;
    // A second execution starts without the first one's filter.
    EXPECT_EQ(Column(Execute(), 0), C.Result) << C.Text;
  }
}

TEST_F(SQLSetTest, AnInSubSelectRunsOnceAndBuildsItsFilterOnce) {
  FillClients();
  Insert("Orders", {{"10", "1", "10"}, {"12", "3", "120"}});
  Prepare("SELECT ID FROM Clients WHERE ID IN (SELECT ClientID FROM Orders)");
  EXPECT_EQ(Column(Execute({}, true), 0), (TValues{"1", "3"}));
  // Five outer rows, one sub-query run and one filter, refolded for each row.
  EXPECT_EQ(PlanCount("Sub-query\r\n"), 1u) << Plan;
  EXPECT_EQ(PlanCount("Sub-Query Execution"), 1u) << Plan;
  EXPECT_TRUE(
      PlanHas("Sub-Query Execution\r\n-------------------\r\n\r\nThe expression:\r\n\r\n"
              "ID IN SELECT ClientID FROM Orders\r\n\r\nis OPTIMIZED and is estimated "
              "to cost "))
      << Plan;
  EXPECT_TRUE(PlanHas(" bytes per candidate row\r\n\r\n")) << Plan;
}

TEST_F(SQLSetTest, AnInSubSelectDeliversOneColumn) {
  const TSQLFailure Failure =
      PrepareFailure("SELECT ID FROM Clients WHERE ID IN (SELECT OrderID, Total FROM Orders)");
  EXPECT_EQ(Failure.Code, CAIRN_SQLPARSE);
  EXPECT_EQ(Failure.Message,
            "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL "
            "statement");
  EXPECT_EQ(Failure.Column, 53);
}

// ---- join filters in the plan ----

TEST_F(SQLSetTest, JoinExecutionPlanTellsWhetherCostsCount) {
  FillClients();
  Insert("Orders", {{"10", "1", "10"}, {"12", "3", "120"}});
  const char* Text =
      "SELECT C.Name, O.OrderID FROM Clients C LEFT OUTER JOIN Orders O ON C.ID = O.ClientID";
  Prepare(Text);
  EXPECT_EQ(Execute({}, true).size(), 5u);
  EXPECT_TRUE(
      PlanHas("Join Execution\r\n--------------\r\n\r\nCosts ARE NOT being taken into "
              "account when executing this join\r\n"))
      << Plan;
  EXPECT_TRUE(PlanHas("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement")) << Plan;
  // Orders.ClientID has no index: the join filter is read record by record.
  EXPECT_TRUE(PlanHas("The expression:\r\n\r\nC.ID = O.ClientID\r\n\r\nis UN-OPTIMIZED\r\n\r\n"))
      << Plan;
  // The join section follows the scan condition's.
  Prepare(std::string(Text) + " WHERE C.Amount < O.Total JOINOPTIMIZECOSTS");
  Execute({}, true);
  const size_t Scan = Plan.find("Scan Expression Execution");
  const size_t Join = Plan.find("Join Execution");
  ASSERT_NE(Scan, std::string::npos) << Plan;
  ASSERT_NE(Join, std::string::npos) << Plan;
  EXPECT_LT(Scan, Join);
  EXPECT_TRUE(
      PlanHas("Costs ARE being taken into account when executing this join\r\n"
              "Remove the JOINOPTIMIZECOSTS clause"))
      << Plan;
  EXPECT_TRUE(PlanHas("\r\n\r\nis UN-OPTIMIZED and is estimated to cost ")) << Plan;
  // The inner join on the primary key is answered from the index.
  Prepare(
      "SELECT O.OrderID, C.Name FROM Orders O JOIN Clients C ON O.ClientID = C.ID "
      "NOJOINOPTIMIZE");
  Execute({}, true);
  EXPECT_TRUE(PlanHas("O.ClientID = C.ID\r\n\r\nis OPTIMIZED\r\n\r\n")) << Plan;
}
