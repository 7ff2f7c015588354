// Grouped, aggregated and distinct SELECT results end to end: the aggregate values with their
// NULL and type rules, expressions over aggregates, HAVING, running sums, DISTINCT, TOP and the
// errors of preparation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include "engine/expr/expr_values.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

namespace {

// "Values": N INTEGER primary key, G INTEGER (the group), I INTEGER, W SMALLINT, L LARGEINT,
// F FLOAT, D DECIMAL(2 places), S VARCHAR(10) with an index of its own, M MEMO.
// Each group of rows is one case of the tests below.
struct TValueRow {
  int32_t G;
  std::optional<int32_t> I;
  std::optional<double> F;
  std::optional<std::string> S;
  std::optional<int64_t> L = std::nullopt;
  std::optional<int16_t> W = std::nullopt;
  std::optional<int64_t> D = std::nullopt;  // scaled by 10,000
  bool ShortDecimal = false;                // D written with as few digits as it needs, not with 32
};

// A non-negative DECIMAL with two places in the fewest digits (1.50 as the three digits 150).
std::array<uint8_t, BcdRecordSize> ShortDecimalRecord(int64_t Scaled) {
  const std::string Digits = std::to_string(Scaled / 100);
  std::array<uint8_t, BcdRecordSize> Bytes{};
  Bytes[0] = uint8_t(std::max<size_t>(Digits.size(), 3));
  Bytes[1] = 2;
  const std::string Padded = std::string(Bytes[0] - Digits.size(), '0') + Digits;
  for (size_t K = 0; K < Padded.size(); ++K)
    Bytes[2 + K / 2] |= uint8_t((Padded[K] - '0') << (K % 2 == 0 ? 4 : 0));
  return Bytes;
}

class GroupingTest : public SQLStatementTest {
 protected:
  GroupingTest() {
    std::vector<TCairnFieldDefinition> Fields = {
        TestField(1, "N", dtInteger),         TestField(2, "G", dtInteger),
        TestField(3, "I", dtInteger),         TestField(4, "W", dtSmallInt),
        TestField(5, "L", dtLargeInt),        TestField(6, "F", dtFloat),
        TestField(7, "D", dtDecimal),         TestField(8, "S", dtString, 10),
        TestField(9, "M", dtBlob, 0, subMemo)};
    Fields[6].Decimals = 2;
    CreateTable("Values", Fields, {{1}, {8}}, {"", "ByS"});
  }

  void AddValues(const std::vector<TValueRow>& Rows) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Values");
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    for (const TValueRow& Row : Rows) {
      Cursor.InitRecord(Record);
      std::array<uint8_t, BcdRecordSize> Bytes{};
      auto Put = [&](int32_t Field, size_t Size) {
        Cursor.PutField(Field, Record, std::span<const uint8_t>(Bytes.data(), Size));
      };
      PutI32LE(Bytes, 0, ++FLastN);
      Put(1, 4);
      PutI32LE(Bytes, 0, Row.G);
      Put(2, 4);
      if (Row.I) PutI32LE(Bytes, 0, *Row.I), Put(3, 4);
      if (Row.W) PutU16LE(Bytes, 0, uint16_t(*Row.W)), Put(4, 2);
      if (Row.L) PutU64LE(Bytes, 0, uint64_t(*Row.L)), Put(5, 8);
      if (Row.F) PutF64LE(Bytes, 0, *Row.F), Put(6, 8);
      if (Row.D && Row.ShortDecimal) Bytes = ShortDecimalRecord(*Row.D), Put(7, BcdRecordSize);
      if (Row.D && !Row.ShortDecimal)
        SetExprBcdValue(Bytes, 2, TCurrency::FromScaled(*Row.D)), Put(7, BcdRecordSize);
      if (Row.S) {
        Bytes.fill(0);
        std::memcpy(Bytes.data(), Row.S->data(), Row.S->size());
        Put(8, Row.S->size() + 1);
      }
      Cursor.AppendRecord(Record);
    }
    Cursor.CloseCursor();
  }

  TRows Select(std::string_view Text) {
    Prepare(Text);
    Execute();
    return Rows(*Statement->ResultCursor());
  }

  uint8_t ResultType(int32_t Field) {
    return Statement->ResultCursor()->GetFieldDefinition(Field)->DataType;
  }

 private:
  int32_t FLastN = 0;
};

}  // namespace

// ---- aggregate values ----

class AggregateValueTest : public GroupingTest {
 protected:
  AggregateValueTest() {
    AddValues({
        // 1: integers 1 and 2, floats 1 and 2, decimals 1.25 and 2.50.
        {1, 1, 1.0, "a", std::nullopt, std::nullopt, 12500},
        {1, 2, 2.0, "b", std::nullopt, std::nullopt, 25000},
        // 2: NULL, -5, -3 in that order; texts "a", NULL, "b".
        {2, std::nullopt, std::nullopt, "a"},
        {2, -5, -5.0, std::nullopt},
        {2, -3, -3.0, "b"},
        // 3: one value.
        {3, 7, 7.0, "x"},
        // 4: NULL then 4; texts NULL then "b".
        {4, std::nullopt, std::nullopt, std::nullopt},
        {4, 4, 4.0, "b"},
        // 5: 2 and 4.
        {5, 2, 2.0, "p"},
        {5, 4, 4.0, "q"},
        // 6: only NULLs.
        {6, std::nullopt, std::nullopt, std::nullopt},
        {6, std::nullopt, std::nullopt, std::nullopt},
    });
  }
};

TEST_F(AggregateValueTest, OneRowOfAggregatesFollowsTheNullAndTypeRules) {
  const struct {
    const char* Select;  // the select list over "Values WHERE G = <Group>"
    int32_t Group;
    std::vector<std::string> Row;
  } Cases[] = {
      {"COUNT(*), COUNT(I), COUNT(S)", 2, {"3", "2", "2"}},
      // A group of NULLs counts 0, and its other aggregates are NULL.
      {"COUNT(I), SUM(I), AVG(F), MIN(I), MAX(S), STDDEV(F), LIST(S)",
       6,
       {"0", "", "", "", "", "", ""}},
      {"SUM(I), AVG(I), AVG(F), SUM(D), AVG(D)", 1, {"3", "1", "1.5", "3.7500", "1.8800"}},
      {"MIN(I), MAX(I), MIN(S), MAX(S), MAX(F)", 2, {"-5", "-3", "a", "b", "-3"}},
      {"STDDEV(F), STDDEV(I), COUNT(*)", 3, {"0", "0", "1"}},
      {"STDDEV(F), STDDEV(I), STDDEV(D)", 5, {"1.41421", "1.41421", ""}},
      // NULLs take no part in an average.
      {"AVG(I), SUM(I), AVG(F)", 4, {"4", "4", "4"}},
      {"LIST(S)", 2, {"a,b"}},
      {"LIST(S)", 4, {",b"}},
      {"LIST(S, '')", 1, {"ab"}},
      {"LIST(S, ' + ')", 5, {"p + q"}},
      // Expressions over aggregates read the group's finished values.
      {"SUM(I) * 10 / COUNT(I), MAX(I) - MIN(I)", 5, {"30", "2"}},
      {"'n=' || CAST(COUNT(*) AS VARCHAR(5))", 2, {"n=3"}},
  };
  for (const auto& C : Cases) {
    const std::string Text =
        std::string("SELECT ") + C.Select + " FROM Values WHERE G = " + std::to_string(C.Group);
    EXPECT_EQ(Select(Text), (TRows{C.Row})) << Text;
  }
}

TEST_F(AggregateValueTest, SumsWidenTheirType) {
  Select("SELECT SUM(I), SUM(W), SUM(F), COUNT(I), AVG(I), MIN(I) FROM Values");
  EXPECT_EQ(ResultType(1), dtLargeInt);
  EXPECT_EQ(ResultType(2), dtInteger);
  EXPECT_EQ(ResultType(3), dtFloat);
  EXPECT_EQ(ResultType(4), dtInteger);
  EXPECT_EQ(ResultType(5), dtLargeInt);
  EXPECT_EQ(ResultType(6), dtInteger);
  // Small integers widen before they are added: no 16-bit wrap.
  AddValues({{9, 0, 0.0, "w", std::nullopt, 30000}, {9, 0, 0.0, "w", std::nullopt, 30000}});
  EXPECT_EQ(Select("SELECT SUM(W) FROM Values WHERE G = 9"), (TRows{{"60000"}}));
}

TEST_F(AggregateValueTest, AnEmptySelectionGivesOneRow) {
  EXPECT_EQ(Select("SELECT COUNT(I), COUNT(*), SUM(I), MIN(F), AVG(I) FROM Values WHERE G = 99"),
            (TRows{{"0", "0", "", "", ""}}));
  // MIN and MAX of an indexed column read the index; all NULL or nothing is one NULL row.
  EXPECT_EQ(Select("SELECT MIN(S) FROM Values WHERE G = 6"), (TRows{{""}}));
  EXPECT_TRUE(Query().FSimpleFunctionResult);
  EXPECT_EQ(Select("SELECT MAX(S) FROM Values WHERE G = 99"), (TRows{{""}}));
  EXPECT_EQ(Select("SELECT MAX(S) FROM Values WHERE G = 2"), (TRows{{"b"}}));
}

// A list of COUNT(*) alone counts the rows the rest of the statement accepts, as a count beside
// other aggregates does and as many rows as the same statement lists; an abort leaves no row.
TEST_F(AggregateValueTest, CountsOfEveryRowAloneCountTheRowsTheStatementAccepts) {
  for (const char* From :
       {"Values", "Values WHERE I > 0", "Values WHERE S IS NULL OR G = 5",
        "Values A, Values B WHERE A.G = B.G", "Values A, Values B", "Values WHERE G = 99"}) {
    SCOPED_TRACE(From);
    const std::string Rows = std::to_string(Select(std::string("SELECT * FROM ") + From).size());
    EXPECT_EQ(Select(std::string("SELECT COUNT(*) FROM ") + From), (TRows{{Rows}}));
    EXPECT_EQ(Select(std::string("SELECT COUNT(*), COUNT(*) AS Again FROM ") + From),
              (TRows{{Rows, Rows}}));
    EXPECT_EQ(Select(std::string("SELECT COUNT(*), SUM(0) FROM ") + From).front().front(), Rows);
  }
  Prepare("SELECT COUNT(*) FROM Values A, Values B");
  Statement->SetOnAbortProgress([](uint16_t, bool& Abort) { Abort = true; });
  EXPECT_TRUE(Execute().empty());
  EXPECT_FALSE(Finished);
  Statement->SetOnAbortProgress(nullptr);
  EXPECT_EQ(Execute(), (TRows{{"144"}}));
}

TEST_F(AggregateValueTest, SumsThatOverflowRaiseInsteadOfWrapping) {
  AddValues({{8, 0, 1e308, "o", INT64_MAX / 2 + 1}, {8, 0, 1e308, "o", INT64_MAX / 2 + 1}});
  for (const char* Text : {"SELECT SUM(L) FROM Values WHERE G = 8",
                           "SELECT G, SUM(F) FROM Values WHERE G = 8 GROUP BY G",
                           "SELECT G, RUNSUM(L) FROM Values GROUP BY G"}) {
    Prepare(Text);
    const TSQLFailure Failure = FailureOf([&] { Execute(); });
    EXPECT_EQ(Failure.Code, CAIRN_SQLEXEC) << Text;
    // The result's own transaction ended with the failure.
    EXPECT_FALSE(Statement->ResultCursor()->DatabaseManager().InTransaction()) << Text;
  }
}

// ---- groups ----

TEST_F(AggregateValueTest, GroupsFoldTheirRowsAndKeepTheirKeyOrder) {
  EXPECT_EQ(Select("SELECT G, COUNT(*), COUNT(I), SUM(I), MIN(S), LIST(S) FROM Values GROUP BY G"),
            (TRows{{"1", "2", "2", "3", "a", "a,b"},
                   {"2", "3", "2", "-8", "a", "a,b"},
                   {"3", "1", "1", "7", "x", "x"},
                   {"4", "2", "1", "4", "b", ",b"},
                   {"5", "2", "2", "6", "p", "p,q"},
                   {"6", "2", "0", "", "", ""}}));
  // Run again: the result starts from nothing.
  EXPECT_EQ(Execute().size(), 6u);
  // Grouped by an expression column's position, ordered by an aggregate.
  EXPECT_EQ(Select("SELECT UPPER(S) AS U, COUNT(*) AS T FROM Values WHERE S IS NOT NULL GROUP BY "
                   "1 ORDER BY T"),
            (TRows{{"X", "1"}, {"P", "1"}, {"Q", "1"}, {"A", "2"}, {"B", "3"}}));
}

TEST_F(AggregateValueTest, GroupsBeyondTheMemoryBudgetGoThroughSortedRuns) {
  const std::string Text =
      "SELECT G, COUNT(*), COUNT(I), SUM(I), MIN(S), AVG(F) FROM Values GROUP BY G";
  const TRows InMemory = Select(Text);
  ASSERT_EQ(InMemory.size(), 6u);
  Prepare(Text);
  // Room for one group: each new group sends the one before it to a run.
  Query().FHashMemoryBudget = 1;
  Execute();
  EXPECT_EQ(Rows(*Statement->ResultCursor()), InMemory);
  EXPECT_GT(Query().FSpillRuns, 0u);
}

// Each group's aggregates equal the one aggregate row over the group's rows alone, which folds
// whole result rows: values taken straight from the source and values that go through their
// result column agree over every type, NULLs, widening sums, expressions and the runs on file.
TEST_F(GroupingTest, GroupedFoldsEqualTheOneRowAggregatesOfEachGroup) {
  constexpr int32_t Groups = 6;  // group 5 holds NULLs only
  std::vector<TValueRow> Source;
  for (int32_t K = 0; K < 90; ++K) {
    const int32_t G = K % Groups;
    const bool Blank = G == 5 || K % 7 == 0;
    TValueRow Row{G};
    if (!Blank) {
      Row.I = (K * 7) % 23 - 11;
      Row.F = K * 0.25 - 3;
      Row.S = std::string(1, char('a' + K % 5)) + std::to_string(K % 4);
      Row.L = int64_t(K) * 1000000000007LL - 20000000000000LL;
      Row.W = int16_t(20000 + K * 97);
      Row.D = int64_t(K) * 12345 - 300000;
      Row.ShortDecimal = K % 3 == 0 && *Row.D >= 0;
    }
    Source.push_back(Row);
  }
  AddValues(Source);
  const char* const Lists[] = {
      "COUNT(*), COUNT(I), COUNT(W), COUNT(S), COUNT(D)",
      "SUM(I), SUM(W), SUM(L), SUM(F), SUM(D)",
      "MIN(I), MAX(I), MIN(W), MAX(W), MIN(L), MAX(L), MIN(F), MAX(F)",
      "MIN(D), MAX(D), MIN(S), MAX(S)",
      "AVG(I), AVG(W), AVG(L), AVG(F), AVG(D)",
      "STDDEV(I), STDDEV(F), STDDEV(W)",
      "SUM(I * 2), MIN(I + W), MAX(F / 2), SUM(W + 1), AVG(I MOD 4), COUNT(I + W)",
      "SUM(W * 2), MIN(UPPER(S)), MAX(L - I), SUM(CAST(W AS SMALLINT))",
      "SUM(I) - MIN(W), MAX(S) || 'x', COUNT(*) * 2, AVG(F) + 1",
  };
  for (const char* List : Lists) {
    TRows Want;
    for (int32_t G = 0; G < Groups; ++G) {
      const TRows One =
          Select(std::string("SELECT ") + List + " FROM Values WHERE G = " + std::to_string(G));
      ASSERT_EQ(One.size(), 1u) << List;
      Want.push_back({std::to_string(G)});
      Want.back().insert(Want.back().end(), One[0].begin(), One[0].end());
    }
    const std::string Text = std::string("SELECT G, ") + List + " FROM Values GROUP BY G";
    EXPECT_EQ(Select(Text), Want) << Text;
    // Room for one group: every group goes through the runs on file.
    Prepare(Text);
    Query().FHashMemoryBudget = 1;
    Execute();
    EXPECT_EQ(Rows(*Statement->ResultCursor()), Want) << Text << " past the budget";
  }
}

TEST_F(AggregateValueTest, AnAbortKeepsTheGroupsBuiltSoFarWithoutTheirFinalPass) {
  Prepare("SELECT G, AVG(I) FROM Values GROUP BY G");
  Statement->SetOnAbortProgress([](uint16_t, bool& Abort) { Abort = true; });
  Execute();
  EXPECT_FALSE(Finished);
  // The two rows read before the abort took effect; their average was never divided.
  EXPECT_EQ(Rows(*Statement->ResultCursor()), (TRows{{"1", "3"}}));
}

TEST_F(AggregateValueTest, RunningSumsAddUpInResultOrder) {
  EXPECT_EQ(
      Select("SELECT G, SUM(I), RUNSUM(I) FROM Values WHERE G <> 2 GROUP BY G"),
      (TRows{
          {"1", "3", "3"}, {"3", "7", "10"}, {"4", "4", "14"}, {"5", "6", "20"}, {"6", "", "20"}}));
  EXPECT_EQ(Select("SELECT G, RUNSUM(I) FROM Values WHERE G <> 2 GROUP BY G ORDER BY G DESC"),
            (TRows{{"6", ""}, {"5", "6"}, {"4", "10"}, {"3", "17"}, {"1", "20"}}));
}

TEST_F(AggregateValueTest, HavingKeepsTheGroupsItAccepts) {
  EXPECT_EQ(Select("SELECT G, COUNT(*) FROM Values GROUP BY G HAVING COUNT(*) > 1 AND G > 1"),
            (TRows{{"2", "3"}, {"4", "2"}, {"5", "2"}, {"6", "2"}}));
  // A hidden aggregate of an expression serves the condition too.
  EXPECT_EQ(Select("SELECT G, MAX(I) - MIN(I) AS R FROM Values GROUP BY G HAVING MAX(I) > 3"),
            (TRows{{"3", "0"}, {"4", "0"}, {"5", "2"}}));
  EXPECT_EQ(Select("SELECT G, AVG(F) AS A FROM Values GROUP BY G HAVING A >= 3"),
            (TRows{{"3", "7"}, {"4", "4"}, {"5", "3"}}));
}

TEST_F(GroupingTest, GroupsFollowTheLocalesKeyOrder) {
  AddValues(
      {{1, 1, 1.0, "b"}, {1, 1, 1.0, "B"}, {1, 1, 1.0, "a"}, {1, 1, 1.0, "A"}, {1, 1, 1.0, "b"}});
  EXPECT_EQ(Select("SELECT S, COUNT(*) FROM Values GROUP BY S"),
            (TRows{{"A", "1"}, {"B", "1"}, {"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(Select("SELECT S, COUNT(*) FROM Values GROUP BY S LOCALE CODE 1033"),
            (TRows{{"a", "1"}, {"A", "1"}, {"b", "2"}, {"B", "1"}}));
}

TEST_F(GroupingTest, TextsTheLocaleHoldsEqualFormOneGroup) {
  // A control character is ignored by the locale's comparison though its bytes differ: the two
  // texts are one group, under every memory bound.
  AddValues({{1, 1, 1.0, "ab"}, {1, 2, 1.0, "a\001b"}, {1, 3, 1.0, "ab"}, {1, 4, 1.0, "b"}});
  const std::string Text = "SELECT S, COUNT(*), SUM(I) FROM Values GROUP BY S LOCALE CODE 1033";
  const TRows Grouped = Select(Text);
  ASSERT_EQ(Grouped.size(), 2u);
  EXPECT_EQ(Grouped[0][1], "3");
  EXPECT_EQ(Grouped[0][2], "6");
  EXPECT_EQ(Grouped[1], (std::vector<std::string>{"b", "1", "4"}));
  Prepare(Text);
  Query().FHashMemoryBudget = 1;
  Execute();
  EXPECT_EQ(Rows(*Statement->ResultCursor()), Grouped);
}

TEST_F(GroupingTest, GroupsOfAJoin) {
  FillClients();
  Insert("Orders", {{"1", "3", "5"}, {"2", "1", "7"}, {"3", "3", "11"}, {"4", "9", "13"}});
  EXPECT_EQ(Select("SELECT C.Name, COUNT(*), SUM(O.Total) AS T FROM Clients C JOIN Orders O ON "
                   "O.ClientID = C.ID GROUP BY C.Name"),
            (TRows{{"Anna", "1", "7"}, {"Carla", "2", "16"}}));
  EXPECT_EQ(Select("SELECT C.Name, COUNT(O.OrderID) FROM Clients C LEFT OUTER JOIN Orders O ON "
                   "O.ClientID = C.ID WHERE C.ID < 4 GROUP BY C.Name"),
            (TRows{{"Anna", "1"}, {"Bert", "0"}, {"Carla", "2"}}));
}

// ---- limits ----

TEST_F(AggregateValueTest, ACallersRowLimitCapsTheGroupsNotTheRowsSummed) {
  Statement.reset();
  Prepare("SELECT G, COUNT(*), SUM(I) FROM Values GROUP BY G");
  Statement->SetMaxNumOfRows(2);
  Execute();
  EXPECT_EQ(Rows(*Statement->ResultCursor()), (TRows{{"1", "2", "3"}, {"2", "3", "-8"}}));
  Prepare("SELECT COUNT(I), SUM(I) FROM Values");
  Statement->SetMaxNumOfRows(1);
  Execute();
  EXPECT_EQ(Rows(*Statement->ResultCursor()), (TRows{{"8", "12"}}));
}

TEST_F(GroupingTest, TopKeepsTheLargestAndAmongTiesTheRowsGeneratedFirst) {
  // Generated in physical order: N 1..7.
  AddValues({{1, 20, 0, "a"},
             {1, 50, 0, "b"},
             {1, 30, 0, "c"},
             {1, 50, 0, "d"},
             {1, 10, 0, "e"},
             {1, 40, 0, "f"},
             {1, 30, 0, "g"}});
  const struct {
    const char* Text;
    TRows Rows;
  } Cases[] = {
      {"SELECT S, I * 2 FROM Values ORDER BY 2 DESC TOP 2", {{"b", "100"}, {"d", "100"}}},
      // Ties at the cut: the row generated first stays.
      {"SELECT S, I * 2 FROM Values ORDER BY 2 DESC TOP 1", {{"b", "100"}}},
      {"SELECT S, I * 2 FROM Values ORDER BY 2 DESC TOP 4",
       {{"b", "100"}, {"d", "100"}, {"f", "80"}, {"c", "60"}}},
      {"SELECT S, I * 2 FROM Values ORDER BY 2 TOP 3", {{"e", "20"}, {"a", "40"}, {"c", "60"}}},
      {"SELECT S, I * 2 FROM Values ORDER BY 2 TOP 4",
       {{"e", "20"}, {"a", "40"}, {"c", "60"}, {"g", "60"}}},
      {"SELECT S, I * 2 FROM Values ORDER BY 2 TOP 0", {}},
      {"SELECT S, I FROM Values ORDER BY I DESC TOP 1", {{"b", "50"}}},
      // Grouped and distinct results are cut after they are built.
      {"SELECT I, COUNT(*) FROM Values GROUP BY I TOP 2", {{"10", "1"}, {"20", "1"}}},
      {"SELECT I, COUNT(*) AS C FROM Values GROUP BY I ORDER BY C DESC TOP 1", {{"50", "2"}}},
      {"SELECT DISTINCT I FROM Values ORDER BY I DESC TOP 2", {{"50"}, {"40"}}},
      {"SELECT DISTINCT G FROM Values TOP 3", {{"1"}}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Select(C.Text), C.Rows) << C.Text;
}

// A TOP over a plain number column is turned away on the source record's value once it is full:
// the rows kept must be the first rows of the whole order, ties (the row generated first stays),
// NULLs, descending orders and orders of several columns included.
TEST_F(GroupingTest, TopOfAnOrderIsTheStartOfTheWholeOrder) {
  std::vector<TValueRow> Rows;
  for (int32_t K = 0; K < 90; ++K) {
    // Among equal I values the later rows have the smaller S.
    TValueRow Row{K % 4, std::nullopt, 0, std::string(1, char('a' + (89 - K) / 4 % 26))};
    if (K % 9 != 4) Row.I = (K * 37) % 23 - 11;
    if (K % 7 != 3) Row.W = int16_t((K * 11) % 13 * (K % 2 == 0 ? 1 : -1000));
    if (K % 5 != 1) Row.L = int64_t((K * 13) % 17) * 3000000000LL - 20000000000LL;
    Rows.push_back(Row);
  }
  AddValues(Rows);
  const char* Orders[] = {"I",     "W",     "L",       "N",        "S DESC",     "I DESC",
                          "W DESC", "I, S", "I, N DESC", "W, I",   "L DESC, I", "S, I",
                          "G, S",  "G",      "G, S DESC", "G DESC, S"};
  for (const char* Order : Orders) {
    const TRows Whole = Select(std::string("SELECT N, G, I, W, L, S FROM Values ORDER BY ") + Order);
    ASSERT_EQ(Whole.size(), 90u) << Order;
    for (size_t Top : {1, 2, 5, 12, 40, 89, 95}) {
      const std::string Text = std::string("SELECT N, G, I, W, L, S FROM Values ORDER BY ") + Order +
                               " TOP " + std::to_string(Top);
      const TRows Start(Whole.begin(), Whole.begin() + std::min(Top, Whole.size()));
      EXPECT_EQ(Select(Text), Start) << Text;
    }
  }
}

// ---- DISTINCT ----

TEST_F(GroupingTest, DistinctComparesWholeRowsByteForByte) {
  AddValues({{1, 1, 1.5, "a"},
             {1, 1, 1.5, "A"},
             {2, 1, 1.5, "a"},
             {1, 1, 1.5, "a"},
             {1, std::nullopt, std::nullopt, std::nullopt},
             {1, std::nullopt, std::nullopt, std::nullopt},
             {3, 2, 0, "b", std::nullopt, std::nullopt, 15000},
             {3, 2, 0, "b", std::nullopt, std::nullopt, 15000, true}});
  const struct {
    const char* Text;
    TRows Rows;
  } Cases[] = {
      // Unlike a group, a distinct row tells case apart even under a locale.
      {"SELECT DISTINCT S FROM Values WHERE G = 1 LOCALE CODE 1033", {{"a"}, {"A"}, {""}}},
      {"SELECT DISTINCT G, S FROM Values ORDER BY G, S",
       {{"1", ""}, {"1", "A"}, {"1", "a"}, {"2", "a"}, {"3", "b"}}},
      {"SELECT DISTINCT I, F, D FROM Values ORDER BY I",
       {{"", "", ""}, {"1", "1.5", ""}, {"2", "0", "1.5000"}}},
      // Equal DECIMALs written with other digit counts are one row.
      {"SELECT DISTINCT D FROM Values WHERE G = 3", {{"1.5000"}}},
      // Expression columns: equal values of different origin are one row.
      {"SELECT DISTINCT UPPER(S) AS U FROM Values ORDER BY U", {{""}, {"A"}, {"B"}}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Select(C.Text), C.Rows) << C.Text;
}

// ---- errors of preparation ----

TEST_F(GroupingTest, PreparationErrorsNameTheOffendingItem) {
  std::string ManyGroups = "SELECT N FROM Values GROUP BY N";
  for (int I = 1; I < 129; ++I) ManyGroups += ", N";
  const struct {
    std::string Text;
    const char* Message;
    int32_t Column;
  } Cases[] = {
      {"SELECT SUM(MAX(I)) FROM Values", "Invalid nesting of aggregate functions", 12},
      {"SELECT G, G + COUNT(*) FROM Values GROUP BY G",
       "Invalid use of non-aggregated column in expression", 11},
      {"SELECT G, COUNT(*) FROM Values GROUP BY G HAVING SUM(I) > 1",
       "Expression in HAVING clause not found in source columns", 50},
      {"SELECT G, LIST(S) AS L FROM Values GROUP BY G ORDER BY L",
       "Invalid ORDER BY BLOB column name", 56},
      {"SELECT G, LIST(S) FROM Values GROUP BY G ORDER BY 2", "Invalid ORDER BY BLOB column number",
       51},
      {"SELECT G, M FROM Values GROUP BY M", "Invalid GROUP BY BLOB column name", 34},
      {"SELECT G, M FROM Values GROUP BY 2", "Invalid GROUP BY BLOB column number", 34},
      {"SELECT DISTINCT G, M FROM Values", "Invalid DISTINCT BLOB column", 20},
      {"SELECT N, G, I, W FROM Values ORDER BY 5", "Expected column number but instead found 5",
       40},
      {ManyGroups, "Maximum number of GROUP BY columns (128) exceeded",
       int32_t(std::string("SELECT N FROM Values GROUP BY N").size() + 128 * 3 - 0)},
  };
  for (const auto& C : Cases) {
    const TSQLFailure Failure = PrepareFailure(C.Text);
    EXPECT_EQ(Failure.Code, CAIRN_SQLPARSE) << C.Text;
    EXPECT_EQ(Failure.Message, std::string(C.Message) + " in SELECT SQL statement") << C.Text;
    EXPECT_EQ(Failure.Column, C.Column) << C.Text;
  }
}

// ---- MIN and MAX from one end of an index, re-executed ----

namespace {

// "Marks": ID the primary key, Name under a case-insensitive index, Score under a descending one.
class EdgeAggregateTest : public SQLStatementTest {
 protected:
  EdgeAggregateTest() {
    CreateTable("Marks",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 12),
                 TestField(3, "Score", dtInteger)},
                {{1}}, {""});
    RunBeside("CREATE NOCASE INDEX ByName ON Marks (Name)");
    RunBeside("CREATE INDEX ByScore ON Marks (Score DESC)");
  }

  // The rows of a statement of its own, beside the fixture's prepared one.
  TRows RunBeside(const std::string& Text) {
    TCairnStatementManager Other(*Database);
    Other.PrepareStatement(Text);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    Other.GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Result = nullptr;
    std::string Ignored;
    Other.ExecuteStatement(Result, 0, Definitions, Record, Blobs, false, Ignored);
    return Result ? Rows(*Result) : TRows{};
  }

  // Overwrites the first field of the last result's one row, as a caller editing it would.
  void EditResult(int32_t Value) {
    ASSERT_NE(LastResult, nullptr);
    std::vector<uint8_t> Record(LastResult->RecordSize());
    LastResult->SetToBegin();
    ASSERT_EQ(LastResult->GetNextRecord(Record), 0);
    std::vector<uint8_t> Bytes(4);
    PutU32LE(Bytes, 0, uint32_t(Value));
    LastResult->PutField(1, Record, std::span<const uint8_t>(Bytes));
    LastResult->ModifyRecord(Record);
  }
};

struct TEdgeCase {
  const char* Edge;    // one aggregate row, read from one end of an index where Simple says so
  const char* Folded;  // the same value folded over every row
  bool Simple;
};

const TEdgeCase EdgeCases[] = {
    {"SELECT MIN(ID) FROM Marks{x}", "SELECT MIN(ID + 0) FROM Marks{x}", true},
    {"SELECT MAX(ID) FROM Marks{x}", "SELECT MAX(ID + 0) FROM Marks{x}", true},
    {"SELECT MIN(Score) FROM Marks{x}", "SELECT MIN(Score + 0) FROM Marks{x}", true},
    {"SELECT MAX(Score) FROM Marks{x}", "SELECT MAX(Score + 0) FROM Marks{x}", true},
    // The case-insensitive index does not order MIN's case-sensitive comparison: folded.
    {"SELECT MIN(Name) FROM Marks{x}", "SELECT MIN(CAST(Name AS VARCHAR(12))) FROM Marks{x}",
     false},
    {"SELECT MAX(Name), COUNT(*) FROM Marks{x}",
     "SELECT MAX(CAST(Name AS VARCHAR(12))), COUNT(ID + 0) FROM Marks{x}", false},
    {"SELECT MAX(Score) FROM Marks{x} WHERE ID > 3",
     "SELECT MAX(Score + 0) FROM Marks{x} WHERE ID > 3", true},
    {"SELECT COUNT(*) FROM Marks{x} WHERE ID > 3",
     "SELECT COUNT(ID + 0) FROM Marks{x} WHERE ID > 3", true},
};

std::string WithTables(std::string Text, bool Exclusive) {
  const size_t At = Text.find("{x}");
  Text.replace(At, 3, Exclusive ? " EXCLUSIVE" : "");
  return Text;
}

}  // namespace

TEST_F(EdgeAggregateTest, AReExecutedEdgeAggregateFollowsEveryChangeOfItsTable) {
  // Each step changes the table through another statement; the prepared statement is executed
  // again after each and must give what the fold over the rows gives.
  const char* const Steps[] = {
      "",  // the empty table
      "INSERT INTO Marks (ID, Name, Score) VALUES (5, 'delta', 40);"
      "INSERT INTO Marks (ID, Name, Score) VALUES (2, 'Bravo', NULL);"
      "INSERT INTO Marks (ID, Name, Score) VALUES (7, 'echo', 15);"
      "INSERT INTO Marks (ID, Name, Score) VALUES (3, 'Alpha', 70);"
      "INSERT INTO Marks (ID, Name, Score) VALUES (9, 'golf', NULL)",
      "UPDATE Marks SET Score = 5 WHERE ID = 9",
      "UPDATE Marks SET Name = 'Zulu' WHERE ID = 3",
      "DELETE FROM Marks WHERE ID = 2",
      "DELETE FROM Marks WHERE ID = 9",
      "UPDATE Marks SET Score = NULL, Name = NULL",
      "INSERT INTO Marks (ID, Name, Score) VALUES (1, 'kilo', 99)",
      "DELETE FROM Marks",
  };
  for (const TEdgeCase& Case : EdgeCases)
    for (const bool Live : {false, true}) {
      RunBeside("DELETE FROM Marks");
      Prepare(WithTables(Case.Edge, false), Live);
      EXPECT_EQ(Query().FSimpleFunctionResult, Case.Simple) << Case.Edge;
      for (const char* Step : Steps) {
        SCOPED_TRACE(std::string(Case.Edge) + (Live ? " live" : " canned") + " after: " + Step);
        // A step of several statements holds them apart by semicolons.
        for (std::string Rest = Step; !Rest.empty();) {
          const size_t End = std::min(Rest.find(';'), Rest.size());
          RunBeside(Rest.substr(0, End));
          Rest.erase(0, std::min(End + 1, Rest.size()));
        }
        const TRows Want = RunBeside(WithTables(Case.Folded, false));
        ASSERT_EQ(Want.size(), 1u);
        EXPECT_EQ(Execute(), Want);
        // Executed twice over an unchanged table, and once more after the caller edited its
        // row: the stored row is the one the table gives.
        EXPECT_EQ(Execute(), Want);
        EditResult(-123);
        EXPECT_EQ(Execute(), Want);
        EXPECT_EQ(Statement->RowsAffected(), 1);
      }
    }
}

TEST_F(EdgeAggregateTest, AnExclusiveReadGivesTheSharedRowsAndAStopOrNoRowsLeavesNone) {
  RunBeside("INSERT INTO Marks (ID, Name, Score) VALUES (4, 'mike', 12)");
  RunBeside("INSERT INTO Marks (ID, Name, Score) VALUES (6, 'Lima', 30)");
  RunBeside("INSERT INTO Marks (ID, Name, Score) VALUES (8, 'oscar', NULL)");
  for (const TEdgeCase& Case : EdgeCases) {
    // The exclusive statement of the case before lets go of the table first.
    Statement.reset();
    const TRows Want = RunBeside(WithTables(Case.Folded, false));
    Prepare(WithTables(Case.Edge, true));
    EXPECT_EQ(Execute(), Want) << Case.Edge;
    EXPECT_EQ(Execute(), Want) << Case.Edge;
    // A stopped execution leaves no row behind, also where the last one left its row.
    Statement->SetOnAbortProgress([](uint16_t, bool& Abort) { Abort = true; });
    EXPECT_EQ(Execute(), TRows{}) << Case.Edge;
    EXPECT_FALSE(Finished);
    Statement->SetOnAbortProgress(nullptr);
    EXPECT_EQ(Execute(), Want) << Case.Edge;
    // TOP 0 asks for no row.
    Prepare(WithTables(Case.Edge, true) + " TOP 0");
    EXPECT_EQ(Execute(), TRows{}) << Case.Edge;
  }
}

TEST_F(EdgeAggregateTest, AnotherSessionsChangesReachTheNextExecution) {
  TTempDirectory OtherPrivate;
  TCairnSessionManager Other(InitializedEngine());
  Other.SetPrivateDirectory(OtherPrivate.Path());
  TCairnDatabaseManager* OtherDatabase = Other.OpenDatabase("Data", Directory.Path());
  auto RunOther = [&](const std::string& Text) {
    TCairnStatementManager Change(*OtherDatabase);
    Change.PrepareStatement(Text);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    Change.GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Result = nullptr;
    std::string Ignored;
    Change.ExecuteStatement(Result, 0, Definitions, Record, Blobs, false, Ignored);
  };
  const char* const Changes[] = {
      "INSERT INTO Marks (ID, Name, Score) VALUES (10, 'papa', 50)",
      "INSERT INTO Marks (ID, Name, Score) VALUES (4, 'Quebec', NULL)",
      "UPDATE Marks SET Score = 1, Name = 'alpha' WHERE ID = 4",
      "UPDATE Marks SET Score = 80 WHERE ID = 10",
      "DELETE FROM Marks WHERE ID = 4",
      "DELETE FROM Marks",
  };
  for (const TEdgeCase& Case : EdgeCases) {
    RunBeside("DELETE FROM Marks");
    Prepare(WithTables(Case.Edge, false));
    std::set<TRows> Seen;
    for (const char* Change : Changes) {
      SCOPED_TRACE(std::string(Case.Edge) + " after another session's " + Change);
      RunOther(Change);
      const TRows Want = RunBeside(WithTables(Case.Folded, false));
      ASSERT_EQ(Want.size(), 1u);
      EXPECT_EQ(Execute(), Want);
      Seen.insert(Want);
    }
    // The other session's changes were seen at all: the values moved.
    EXPECT_GE(Seen.size(), 2u) << Case.Edge;
  }
  Statement.reset();
  Other.CloseDatabase(OtherDatabase);
}

// The one row a re-execution finds equal stays where it is, with its RecordID; whatever the
// caller did to the result between executions (its rows, their slots, their values) the next
// execution leaves exactly the row the table gives.
TEST_F(EdgeAggregateTest, AKeptRowIsTheResultsOnlyRowWhateverTheCallerDidToIt) {
  RunBeside("INSERT INTO Marks (ID, Name, Score) VALUES (4, 'mike', 12)");
  RunBeside("INSERT INTO Marks (ID, Name, Score) VALUES (6, 'Lima', 30)");
  auto Append = [&](int32_t Value) {
    std::vector<uint8_t> Record(LastResult->RecordSize());
    LastResult->InitRecord(Record);
    std::vector<uint8_t> Bytes(4);
    PutU32LE(Bytes, 0, uint32_t(Value));
    LastResult->PutField(1, Record, std::span<const uint8_t>(Bytes));
    LastResult->AppendRecord(Record);
  };
  auto DeleteFirst = [&] {
    std::vector<uint8_t> Record(LastResult->RecordSize());
    LastResult->SetToBegin();
    ASSERT_EQ(LastResult->GetNextRecord(Record), 0);
    LastResult->DeleteRecord(Record, false);
  };
  // The result's rows as (value, RecordID).
  auto Stored = [&] {
    std::vector<std::pair<std::string, int32_t>> Result;
    std::vector<uint8_t> Record(LastResult->RecordSize());
    const size_t At = LastResult->GetFieldDefinition(1)->Offset;
    LastResult->SetToBegin();
    while (LastResult->GetNextRecord(Record) == 0)
      Result.emplace_back(Record[At] ? std::to_string(int32_t(GetU32LE(Record, At + 1))) : "",
                          TCairnCursor::GetRecordID(Record));
    return Result;
  };
  struct TCallerCase {
    const char* Name;
    std::function<void()> Act;
  };
  const TCallerCase Cases[] = {
      {"did nothing", [] {}},
      {"edited the row", [&] { EditResult(-5); }},
      {"put the value back after an edit", [&] { EditResult(-5); EditResult(4); }},
      {"deleted the row", [&] { DeleteFirst(); }},
      {"replaced the row by another value", [&] { DeleteFirst(); Append(77); }},
      {"replaced the row by the same value", [&] { DeleteFirst(); Append(4); }},
      // The kept row's slot is free while the one row left lies in another slot.
      {"added another value and deleted the row", [&] { Append(77); DeleteFirst(); }},
      {"added the same value and deleted the row", [&] { Append(4); DeleteFirst(); }},
      {"added a copy of the row", [&] { Append(4); }},
      {"added another value", [&] { Append(-1); }},
  };
  for (const bool Exclusive : {false, true}) {
    Statement.reset();
    const TRows Want = RunBeside("SELECT MIN(ID + 0) FROM Marks");
    ASSERT_EQ(Want.size(), 1u);
    Prepare(WithTables("SELECT MIN(ID) FROM Marks{x}", Exclusive));
    ASSERT_TRUE(Query().FSimpleFunctionResult);
    ASSERT_EQ(Execute(), Want);
    for (const TCallerCase& Case : Cases) {
      SCOPED_TRACE(std::string(Exclusive ? "exclusive: " : "shared: ") + "the caller " + Case.Name);
      // Each case twice: first from the row the execution made or kept, then from the row the
      // case itself left behind through the execution after it.
      for (int32_t Round = 0; Round < 2; ++Round) {
        Case.Act();
        const auto Before = Stored();
        EXPECT_EQ(Execute(), Want);
        EXPECT_EQ(Statement->RowsAffected(), 1);
        const auto After = Stored();
        ASSERT_EQ(After.size(), 1u);
        EXPECT_EQ(After.front().first, Want.front().front());
        // A lone row of the right value is the one kept; any other state gives a new row.
        if (Before.size() == 1 && Before.front().first == Want.front().front())
          EXPECT_EQ(After.front().second, Before.front().second);
        else
          for (const auto& Row : Before) EXPECT_NE(After.front().second, Row.second);
      }
    }
  }
}
