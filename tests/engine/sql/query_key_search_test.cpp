// The equality search of a join's key search over indexes of many leaves: runs of equal keys
// that cross leaf boundaries, values searched in the index's order (so that each search starts
// in the leaf the last one ended in), against it and in no order, on a unique, a non-unique, a
// descending and a case-insensitive index, with NULL keys; a search after the table changed
// under a kept leaf; joins through the statement manager whose outer rows come in the index's
// order, against every pair judged; and an IN (sub-select) whose candidate rows are judged from
// the sub-select's values, for outer columns of each whole-number kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/key_search.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

constexpr int32_t ItemCount = 3000;

// Items: ID (primary), Grp under an index with runs of about 400 equal keys (NULL on every
// 97th row), Rank under a descending index, Tag under a case-insensitive index. A leaf holds a
// few hundred keys, so the runs of Grp and of Rank cross leaves. Rows go in shuffled, so that
// the record order is not the keys' order.
class KeySearchTest : public SQLStatementTest {
 protected:
  KeySearchTest() {
    CreateTable("Items",
                {TestField(1, "ID", dtInteger), TestField(2, "Grp", dtInteger),
                 TestField(3, "Rank", dtInteger), TestField(4, "Tag", dtString, 12)},
                {{1}}, {""});
    std::vector<int32_t> IDs;
    for (int32_t ID = 1; ID <= ItemCount; ++ID) IDs.push_back(ID);
    std::shuffle(IDs.begin(), IDs.end(), std::mt19937(4711));
    TRows Rows;
    for (int32_t ID : IDs) Rows.push_back(ItemRow(ID));
    Insert("Items", Rows);
    Run("CREATE INDEX ByGrp ON Items (Grp)");
    Run("CREATE INDEX ByRank ON Items (Rank DESC)");
    Run("CREATE NOCASE INDEX ByTag ON Items (Tag)");
  }

  static std::vector<std::string> ItemRow(int32_t ID) {
    static const char* const Tags[] = {"alpha", "Alpha", "BETA", "beta", "Gamma", "delta"};
    return {std::to_string(ID), ID % 97 == 0 ? "" : std::to_string(ID % 7),
            std::to_string(ID % 5 * 10 - 20), std::string(Tags[ID % 6]) + std::to_string(ID % 4)};
  }

  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  static std::unique_ptr<TCairnExprToken> IntegerValue(int32_t Value) {
    auto Token = std::make_unique<TCairnExprToken>();
    Token->SetTokenType(etCONST);
    Token->SetDataType(dtInteger);
    Token->SetDataSize(4);
    PutU32LE(Token->ValueBuffer(), 0, uint32_t(Value));
    return Token;
  }

  static std::unique_ptr<TCairnExprToken> TextValue(const std::string& Value) {
    auto Token = std::make_unique<TCairnExprToken>();
    Token->SetTokenType(etCONST);
    Token->SetStringValue(Value);
    return Token;
  }

  // The IDs of the records one search finds, in the order read.
  static std::vector<int32_t> ReadIDs(TCairnCursor& Cursor, TCairnKeySearch& Search) {
    std::vector<int32_t> IDs;
    std::vector<uint8_t> Record(Cursor.RecordSize());
    std::vector<uint8_t> Field(4);
    while (Search.ReadNext(Record)) {
      bool Blank = true;
      Cursor.GetField(1, Record, Field, Blank);
      IDs.push_back(GetI32LE(Field, 0));
    }
    return IDs;
  }

  // A statement of its own, beside the fixture's prepared one.
  void RunBeside(const std::string& Text) { RunBesideRows(Text); }

  // The rows of a statement of its own, beside the fixture's prepared one.
  TRows RunBesideRows(const std::string& Text) {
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

  // Every row's ID and one column's text as stored ("" for NULL).
  std::vector<std::pair<int32_t, std::string>> StoredColumn(const std::string& Column) {
    std::vector<std::pair<int32_t, std::string>> Stored;
    for (const auto& Row : Run("SELECT ID, " + Column + " FROM Items"))
      Stored.emplace_back(std::stoi(Row[0]), Row[1]);
    return Stored;
  }
};

std::string UpperText(std::string Text) {
  for (char& C : Text) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Text;
}

TEST_F(KeySearchTest, EqualSearchesInAnyOrderFindExactlyTheRecordsOfTheirKey) {
  // One search object per case, cleared between its values as a join clears it for each outer
  // row, with the kept leaf allowed: each value's records against the rows as stored, in record
  // order and each once. The values go in the index's order, against it, shuffled, and each
  // twice in a row; NULL searches nothing.
  struct TIndexCase {
    const char* Column;
    bool Text;
    std::vector<std::string> Values;  // "" is NULL
  };
  std::vector<std::string> IDs, Groups, Ranks, Tags;
  for (int32_t ID = -2; ID <= ItemCount + 2; ID += 1) IDs.push_back(std::to_string(ID));
  for (int32_t G = -1; G <= 8; ++G) Groups.push_back(std::to_string(G));
  Groups.push_back("");
  for (int32_t R = -30; R <= 30; R += 5) Ranks.push_back(std::to_string(R));
  for (const char* Tag : {"alpha", "ALPHA", "Beta", "gamma", "DELTA", "epsilon"})
    for (int32_t N = 0; N <= 4; ++N) Tags.push_back(Tag + std::to_string(N));
  const std::vector<TIndexCase> Cases = {
      {"ID", false, IDs}, {"Grp", false, Groups}, {"Rank", false, Ranks}, {"Tag", true, Tags}};
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Items");
  Cursor.OpenCursor();
  for (const TIndexCase& Case : Cases) {
    const auto Stored = StoredColumn(Case.Column);
    const int32_t Position = Cursor.Filters().IndexPosForField(
        uint16_t(Cursor.GetPhysicalFieldNumber(Case.Column)), Case.Text);
    ASSERT_GE(Position, 0) << Case.Column;
    std::vector<std::vector<std::string>> Orders = {Case.Values, Case.Values, Case.Values, {}};
    std::reverse(Orders[1].begin(), Orders[1].end());
    std::shuffle(Orders[2].begin(), Orders[2].end(), std::mt19937(17));
    for (const std::string& Value : Case.Values) Orders[3].insert(Orders[3].end(), 2, Value);
    for (size_t Order = 0; Order < Orders.size(); ++Order) {
      TCairnKeySearch Search(Cursor, uint8_t(Position));
      Search.SetPageReuse(true);
      size_t Found = 0;
      for (const std::string& Value : Orders[Order]) {
        SCOPED_TRACE(std::string(Case.Column) + " = '" + Value + "', order " +
                     std::to_string(Order));
        Search.Clear();
        if (Value.empty()) {
          TCairnExprToken Null;
          Null.SetTokenType(etCONST);
          Null.SetDataType(Case.Text ? dtString : dtInteger);
          Null.SetIsNull(true);
          Search.AddEqualKeys(Null);
        } else {
          Search.AddEqualKeys(Case.Text ? *TextValue(Value) : *IntegerValue(std::stoi(Value)));
        }
        Search.Finish();
        std::vector<int32_t> Want;
        for (const auto& [ID, Text] : Stored)
          if (!Value.empty() && !Text.empty() &&
              (Case.Text ? UpperText(Text) == UpperText(Value) : Text == Value))
            Want.push_back(ID);
        std::vector<int32_t> Got = ReadIDs(Cursor, Search);
        EXPECT_EQ(Search.Count(), Want.size());
        std::sort(Want.begin(), Want.end());
        std::vector<int32_t> Ordered = Got;
        std::sort(Ordered.begin(), Ordered.end());
        ASSERT_EQ(Ordered, Want);
        Found += Got.size();
      }
      // The runs were met: most values have records.
      EXPECT_GT(Found, Orders[Order].size() / 2);
    }
  }
  Cursor.CloseCursor();
}

TEST_F(KeySearchTest, ASearchAfterTheTableChangedFindsTheRecordsAsTheyAreNow) {
  // Searches of neighbouring keys, so that each starts in the leaf the last one ended in; then
  // another statement changes the table under that leaf (a block of rows deleted, so that
  // leaves empty and go back to the free pages, and rows added at the end of the keys, which
  // take those pages again; keys moved between runs; the whole table emptied and filled
  // again); the next searches
  // of the same objects find what the table holds now. On the primary index and on the index
  // with runs, outside and inside a transaction.
  Run("CREATE TABLE Copied (ID INTEGER, Grp INTEGER)");
  Run("INSERT INTO Copied (ID, Grp) SELECT ID, Grp FROM Items");
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Items");
  Cursor.OpenCursor();
  const int32_t ByGrp = Cursor.Filters().IndexPosForField(2, false);
  ASSERT_GT(ByGrp, 0);
  TCairnKeySearch ByID(Cursor, 0);
  TCairnKeySearch ByGroup(Cursor, uint8_t(ByGrp));
  ByID.SetPageReuse(true);
  ByGroup.SetPageReuse(true);
  auto SearchFor = [&](TCairnKeySearch& Search, int32_t Value) {
    Search.Clear();
    Search.AddEqualKeys(*IntegerValue(Value));
    Search.Finish();
    std::vector<int32_t> Got = ReadIDs(Cursor, Search);
    std::sort(Got.begin(), Got.end());
    return Got;
  };
  auto Stored = [&](bool Group, int32_t Value) {
    std::vector<int32_t> Want;
    for (const auto& [ID, Text] : StoredColumn("Grp"))
      if (Group ? Text == std::to_string(Value) : ID == Value) Want.push_back(ID);
    std::sort(Want.begin(), Want.end());
    return Want;
  };
  auto Check = [&](int32_t ID, int32_t Group) {
    EXPECT_EQ(SearchFor(ByID, ID), Stored(false, ID)) << "ID " << ID;
    EXPECT_EQ(SearchFor(ByID, ID + 1), Stored(false, ID + 1)) << "ID " << ID + 1;
    EXPECT_EQ(SearchFor(ByGroup, Group), Stored(true, Group)) << "Grp " << Group;
    EXPECT_EQ(SearchFor(ByGroup, Group + 1), Stored(true, Group + 1)) << "Grp " << Group + 1;
  };
  std::mt19937 Random(2024);
  for (bool InTransaction : {false, true}) {
    if (InTransaction) Database->StartTransaction();
    for (int32_t Step = 0; Step < 24; ++Step) {
      const int32_t ID = int32_t(Random() % ItemCount) + 1;
      const int32_t Group = int32_t(Random() % 6);
      const std::string Low = std::to_string(ID - 400);
      const std::string High = std::to_string(ID + 400);
      const std::vector<std::string> Changes = {
          "DELETE FROM Items WHERE ID >= " + Low + " AND ID <= " + High,
          "INSERT INTO Items (ID, Grp) SELECT ID + " + std::to_string(10000 * (Step + 1)) +
              ", Grp FROM Copied WHERE ID >= " + Low + " AND ID <= " + High,
          "UPDATE Items SET Grp = " + std::to_string(Group + 1) +
              " WHERE Grp = " + std::to_string(Group) + " AND ID > " + std::to_string(ID),
          "DELETE FROM Items", "INSERT INTO Items (ID, Grp) SELECT ID, Grp FROM Copied"};
      const std::string& Change = Changes[size_t(Step) % Changes.size()];
      SCOPED_TRACE(Change + (InTransaction ? " in a transaction" : ""));
      Check(ID, Group);
      RunBeside(Change);
      Check(ID + 1, Group);
    }
    if (InTransaction) Database->RollbackTransaction();
  }
  Cursor.CloseCursor();
}

TEST_F(KeySearchTest, AJoinWhoseOuterRowsComeInTheIndexsOrderGivesTheRowsOfEveryPairJudged) {
  // Keys lists values in ascending order, one record each, so that the join searches them in
  // the order of the searched index: each search mostly starts where the last one stopped.
  // Against the same join with every pair judged: inner and LEFT OUTER joins, a unique, a
  // non-unique, a descending and a case-insensitive index, runs across leaves, values no row
  // has, and NULL (NULL = NULL holds).
  CreateTable("Keys",
              {TestField(1, "N", dtInteger), TestField(2, "V", dtInteger),
               TestField(3, "T", dtString, 12), TestField(4, "G", dtInteger)},
              {{1}}, {""});
  TRows Keys;
  const char* const Tags[] = {"ALPHA1", "alpha2", "beta0", "BETA3", "gamma2", "zeta"};
  for (int32_t N = 1; N <= 150; ++N)
    Keys.push_back({std::to_string(N), N % 50 == 0 ? "" : std::to_string(N * 23 - 200),
                    Tags[N * 6 / 151], N % 50 == 0 ? "" : std::to_string(N * 9 / 150 - 1)});
  Insert("Keys", Keys);
  struct TJoinCase {
    const char* On;
    const char* Kind;
  };
  const std::vector<TJoinCase> Cases = {
      {"I.ID = K.V", "JOIN"},
      {"I.ID = K.V", "LEFT OUTER JOIN"},
      {"I.Grp = K.N - 1", "JOIN"},
      {"I.Grp = K.G", "LEFT OUTER JOIN"},
      {"I.Grp = K.G", "JOIN"},
      {"I.Rank = K.N - 30", "JOIN"},
      {"UPPER(I.Tag) = UPPER(K.T)", "JOIN"},
  };
  for (const TJoinCase& Case : Cases) {
    // The same rows with the condition judged on every pair: the outer join's unmatched rows
    // added from the inner join's.
    TRows Judged = Run(std::string("SELECT K.N, I.ID FROM Keys K, Items I WHERE ") + Case.On +
                       " NOWHEREJOINS");
    if (std::string(Case.Kind) == "LEFT OUTER JOIN") {
      std::map<std::string, bool> Matched;
      for (const auto& Row : Judged) Matched[Row[0]] = true;
      for (const auto& Key : Keys)
        if (!Matched[Key[0]]) Judged.push_back({Key[0], ""});
    }
    EXPECT_GT(Judged.size(), 100u) << Case.On;
    for (bool Exclusive : {false, true}) {
      const std::string X = Exclusive ? " EXCLUSIVE" : "";
      const std::string Select =
          "SELECT K.N, I.ID FROM Keys K" + X + " " + Case.Kind + " Items I" + X + " ON " + Case.On;
      SCOPED_TRACE(Select);
      Prepare(Select + " NOJOINOPTIMIZE");
      const TRows Keyed = Execute({}, true);
      EXPECT_TRUE(PlanHasUnwrapped("will be read by a key search of")) << Plan;
      EXPECT_EQ(Sorted(Keyed), Sorted(Judged));
      // Executed again, the same rows in the same order.
      EXPECT_EQ(Execute(), Keyed);
    }
  }
}

TEST_F(KeySearchTest, AnInSubSelectJudgesEachRowAsItsEvaluationWould) {
  // A scan condition that is one IN (sub-select) on an indexed column of the driver: each
  // candidate row is judged from the sub-select's values. Outer columns of each whole-number
  // kind, against sub-select values of the same kind and width and of others, NULLs on both
  // sides, negative values, few values and many; against the same condition kept from the
  // index with "+ 0", which every row evaluates against the values of a canned sub-select, and
  // with its plan.
  CreateTable("Kinds",
              {TestField(1, "ID", dtInteger), TestField(2, "S", dtSmallInt),
               TestField(3, "L", dtLargeInt), TestField(4, "D", dtDate), TestField(5, "T", dtTime)},
              {{1}, {2}, {3}, {4}, {5}}, {"", "ByS", "ByL", "ByD", "ByT"});
  TRows Kinds;
  for (int32_t ID = 1; ID <= 300; ++ID) Kinds.push_back({std::to_string(ID)});
  Insert("Kinds", Kinds);
  Run("UPDATE Kinds SET S = CAST(ID MOD 40 - 20 AS SMALLINT), L = CAST(ID AS LARGEINT) * "
      "1000000007, D = CURRENT_DATE + ID MOD 30, T = CAST('10:00:00' AS TIME) + ID MOD 20 * "
      "1000 WHERE ID MOD 11 <> 0");
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"S", "SELECT S FROM Kinds WHERE ID BETWEEN 30 AND 45"},
      {"S", "SELECT ID - 25 FROM Kinds WHERE ID < 60"},
      {"S", "SELECT S FROM Kinds WHERE ID >= 20 AND ID <= 24"},
      {"L", "SELECT L FROM Kinds WHERE ID < 60"},
      {"D", "SELECT D FROM Kinds WHERE ID BETWEEN 50 AND 58"},
      {"T", "SELECT T FROM Kinds WHERE ID BETWEEN 100 AND 106"},
      {"ID", "SELECT S + 30 FROM Kinds WHERE ID > 280"},
      // Many of the table's rows.
      {"S", "SELECT S FROM Kinds WHERE ID > 100"},
      {"D", "SELECT D FROM Kinds WHERE ID > 50"},
      {"T", "SELECT T FROM Kinds WHERE ID > 50"},
      {"ID", "SELECT ID FROM Kinds WHERE ID > 250"},
  };
  for (const auto& [Column, Sub] : Cases) {
    const std::string Probed = "SELECT ID FROM Kinds WHERE " + Column + " IN (" + Sub + ")";
    // "+ 0" in the sub-select's column makes its result canned, whose values come from its
    // records.
    std::string Canned = Sub;
    Canned.insert(Canned.find(" FROM"), " + 0");
    const std::string Judged = "SELECT ID FROM Kinds WHERE " + Column + " + 0 IN (" + Canned + ")";
    SCOPED_TRACE(Probed);
    const TRows Want = Run(Judged);
    EXPECT_EQ(Run(Probed), Want);
    Prepare(Probed);
    EXPECT_EQ(Execute({}, true), Want);
    EXPECT_EQ(Execute(), Want);
  }
}

}  // namespace

namespace {

TEST_F(KeySearchTest, AJoinOnAColumnPlusOrMinusAConstantGivesTheRowsOfEveryPairJudged) {
  // The searched value worked out from the outer record: a column of each whole-number type
  // plus or minus a constant or a parameter, into INTEGER and LARGEINT keys, with NULLs and with
  // sums that pass INTEGER's edge and wrap round, against every pair judged; inner and LEFT
  // OUTER joins.
  CreateTable(
      "Nums",
      {TestField(1, "ID", dtInteger), TestField(2, "I", dtInteger), TestField(3, "S", dtSmallInt),
       TestField(4, "W", dtWord), TestField(5, "L", dtLargeInt)},
      {{1}, {5}}, {"", "ByL"});
  std::vector<int64_t> IDs;
  for (int64_t ID = 1; ID <= 40; ++ID) IDs.push_back(ID);
  for (int64_t K = 0; K < 10; ++K) {
    IDs.push_back(2147483600 + K);
    IDs.push_back(-2147482696 + K);
  }
  TRows Rows;
  for (int64_t ID : IDs)
    Rows.push_back({std::to_string(ID), ID % 7 == 0 ? "" : std::to_string(ID)});
  std::shuffle(Rows.begin(), Rows.end(), std::mt19937(5));
  Insert("Nums", Rows);
  Run("UPDATE Nums SET S = CAST(ID MOD 50 - 10 AS SMALLINT), W = CAST(ID MOD 30 AS WORD), L = "
      "CAST(ID AS LARGEINT) * 3 WHERE ID MOD 9 <> 0");
  // With whether some pair meets the condition.
  const std::vector<std::pair<const char*, bool>> Conditions = {
      {"B.ID = A.ID + 5", true},     {"B.ID = A.ID - 7", true},        {"B.ID = A.I + 1000", true},
      {"B.ID = A.I - 1000", true},   {"B.ID = A.S + 12", true},        {"B.ID = A.W - 3", true},
      {"B.L = A.L + 9", true},       {"B.L = A.L - 6442450800", true}, {"B.L = A.ID + 1", true},
      {"B.ID = A.S + 70000", false},
  };
  for (const auto& [Condition, Found] : Conditions) {
    const TRows Judged = Run(std::string("SELECT A.ID, B.ID FROM Nums A, Nums B WHERE ") +
                             Condition + " NOWHEREJOINS");
    EXPECT_EQ(Judged.empty(), !Found) << Condition;
    // The outer join adds each row of A that found nothing, with NULL.
    TRows Outer = Judged;
    std::map<std::string, bool> Matched;
    for (const auto& Row : Judged) Matched[Row[0]] = true;
    for (int64_t ID : IDs)
      if (!Matched[std::to_string(ID)]) Outer.push_back({std::to_string(ID), ""});
    for (const char* Kind : {"JOIN", "LEFT OUTER JOIN"}) {
      const std::string Select = std::string("SELECT A.ID, B.ID FROM Nums A ") + Kind +
                                 " Nums B ON " + Condition + " NOJOINOPTIMIZE";
      SCOPED_TRACE(Select);
      Prepare(Select);
      const TRows Keyed = Execute({}, true);
      EXPECT_TRUE(PlanHasUnwrapped("will be read by a key search of")) << Plan;
      EXPECT_EQ(Sorted(Keyed), Sorted(std::string(Kind) == "JOIN" ? Judged : Outer));
      EXPECT_EQ(Execute(), Keyed);
    }
  }
  // A parameter as the constant, executed with other values.
  Prepare("SELECT A.ID, B.ID FROM Nums A JOIN Nums B ON B.ID = A.ID + ? NOJOINOPTIMIZE");
  for (const char* Shift : {"3", "-20", "0", "2147483000"}) {
    SCOPED_TRACE(Shift);
    const TRows Keyed = Execute({Shift});
    EXPECT_EQ(Sorted(Keyed),
              Sorted(RunBesideRows(std::string("SELECT A.ID, B.ID FROM Nums A, Nums B WHERE B.ID "
                                               "= A.ID + ") +
                                   Shift + " NOWHEREJOINS")));
  }
}

}  // namespace

namespace {

TEST_F(KeySearchTest, VisibleKeyValuesAreTheKeysOfExactlyTheVisibleRecords) {
  // The values of the visible records read from an index's keys, against the column as the
  // filtered rows give it: on the unique index and on the one with runs of equal keys and
  // NULLs, bounded and not; bounds that leave a visible record out, a descending index and a
  // cursor without a filter give nothing; then another statement changes the table, and the
  // keys read next are those of the rows as they are now.
  struct TValuesCase {
    const char* Filter;  // null: none
    const char* Column;
    std::optional<int64_t> Low;
    int64_t High;
    bool Read;
  };
  constexpr int64_t Open = INT64_MAX;
  const std::vector<TValuesCase> Cases = {
      {"ID >= 100 AND ID < 900", "ID", 100, 899, true},
      {"ID >= 100 AND ID < 900", "ID", std::nullopt, Open, true},
      {"ID >= 100 AND ID < 900", "ID", 50, 2000, true},
      {"Grp >= 2 AND Grp <= 4", "Grp", 2, 4, true},
      {"Grp = 3 AND ID > 2500", "Grp", 3, 3, true},
      {"ID < 500", "Grp", std::nullopt, Open, true},
      {"ID < 500 AND Grp > 0", "Grp", 1, Open, true},
      {"ID >= 100 AND ID < 900", "ID", 101, 899, false},
      {"ID >= 100 AND ID < 900", "ID", 100, 898, false},
      {"ID < 500", "Grp", 0, Open, false},
      {"Rank >= 0", "Rank", std::nullopt, Open, false},
      {nullptr, "ID", std::nullopt, Open, false},
  };
  Run("CREATE TABLE Kept (ID INTEGER, Grp INTEGER, Rank INTEGER)");
  Run("INSERT INTO Kept (ID, Grp, Rank) SELECT ID, Grp, Rank FROM Items");
  // The column's values in the rows the filter lets through, and whether one is NULL.
  auto Model = [&](const TValuesCase& Case) {
    std::vector<int64_t> Values;
    bool HasNull = false;
    for (const auto& Row : Run(std::string("SELECT ") + Case.Column + " FROM Items" +
                               (Case.Filter ? std::string(" WHERE ") + Case.Filter : "")))
      if (Row[0].empty())
        HasNull = true;
      else
        Values.push_back(std::stoll(Row[0]));
    std::sort(Values.begin(), Values.end());
    return std::make_pair(Values, HasNull);
  };
  for (const TValuesCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Filter ? Case.Filter : "no filter") + ", " + Case.Column);
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Items");
    Cursor.OpenCursor();
    if (Case.Filter) {
      int32_t Handle = 0;
      Cursor.AddFilter(Case.Filter, nullptr, false, {}, false, false, false, false, Handle);
      Cursor.ActivateFilter(Handle);
    }
    const int32_t Position = Cursor.Filters().IndexPosForField(
        uint16_t(Cursor.GetPhysicalFieldNumber(Case.Column)), false);
    ASSERT_GE(Position, 0);
    TCairnKeySearch Search(Cursor, uint8_t(Position));
    auto ReadAndCheck = [&](bool Read) {
      // Values held before stay; a failed read adds nothing to them.
      std::vector<int64_t> Values = {-7};
      bool HasNull = false;
      ASSERT_EQ(Search.VisibleKeyValues(Case.Low, Case.High, Values, HasNull), Read);
      if (!Read) {
        EXPECT_EQ(Values, std::vector<int64_t>{-7});
        EXPECT_FALSE(HasNull);
        return;
      }
      ASSERT_EQ(Values.front(), -7);
      Values.erase(Values.begin());
      std::sort(Values.begin(), Values.end());
      const auto [Want, WantNull] = Model(Case);
      EXPECT_EQ(Values, Want);
      EXPECT_EQ(HasNull, WantNull);
      EXPECT_FALSE(Want.empty());
    };
    ReadAndCheck(Case.Read);
    if (!Case.Read) {
      Cursor.CloseCursor();
      continue;
    }
    RunBeside("DELETE FROM Items WHERE ID MOD 13 = 5");
    RunBeside("INSERT INTO Items (ID, Grp) VALUES (148, 3)");
    RunBeside("INSERT INTO Items (ID, Grp) VALUES (161, NULL)");
    RunBeside("UPDATE Items SET Grp = 4, ID = ID + 10000 WHERE ID = 150 OR ID = 2600");
    // The walk's change check sees the table changed and brings the bitmaps up to date first.
    ReadAndCheck(true);
    Cursor.CloseCursor();
    RunBeside("DELETE FROM Items");
    RunBeside("INSERT INTO Items (ID, Grp, Rank) SELECT ID, Grp, Rank FROM Kept");
  }
}

}  // namespace

namespace {

TEST_F(KeySearchTest, AnInSubSelectWhoseValuesAreIndexKeysGivesTheRowsOfItsRecordsValues) {
  // A sub-select whose column is the first field of an index of its table takes its values
  // from the keys of its visible records; "+ 0" in its column makes its result canned, whose
  // values come from its records. Both give the same rows: with runs of equal values and NULLs,
  // an empty sub-select, NOT IN, an outer column of another whole-number type, bounds from
  // both sides of the comparison and from another column; and a prepared statement executed
  // again after another statement changed the table.
  CreateTable("Wide", {TestField(1, "ID", dtInteger), TestField(2, "L", dtLargeInt)}, {{1}}, {""});
  Run("INSERT INTO Wide (ID, L) SELECT ID, CAST(ID MOD 9 AS LARGEINT) FROM Items WHERE ID <= 400");
  const std::vector<std::string> Cases = {
      "SELECT ID FROM Items WHERE ID IN (SELECT ID FROM Items WHERE ID >= 100 AND ID < 1400)",
      "SELECT ID FROM Items WHERE ID IN (SELECT ID FROM Items WHERE 2000 < ID)",
      "SELECT ID, Grp FROM Items WHERE Grp IN (SELECT Grp FROM Items WHERE Grp >= 2 AND Grp < 5)",
      "SELECT ID FROM Items WHERE Grp IN (SELECT Grp FROM Items WHERE ID < 400)",
      "SELECT ID FROM Items WHERE ID NOT IN (SELECT ID FROM Items WHERE ID > 50)",
      "SELECT ID FROM Items WHERE Grp NOT IN (SELECT Grp FROM Items WHERE ID < 1000)",
      "SELECT ID FROM Items WHERE ID IN (SELECT ID FROM Items WHERE ID > 5000)",
      "SELECT ID FROM Items WHERE ID IN (SELECT ID FROM Items WHERE ID = 77)",
      "SELECT ID FROM Items WHERE ID IN (SELECT ID FROM Items WHERE ID > 10 AND ID <= 900 AND "
      "Grp = 3)",
      "SELECT ID, L FROM Wide WHERE L IN (SELECT ID FROM Items WHERE ID <= 4)",
      "SELECT ID FROM Items WHERE Grp IN (SELECT ID FROM Wide WHERE ID BETWEEN 2 AND 3)",
  };
  for (const std::string& Probed : Cases) {
    SCOPED_TRACE(Probed);
    std::string Canned = Probed;
    const size_t Sub = Canned.find("(SELECT ") + 8;
    Canned.insert(Canned.find(" FROM", Sub), " + 0");
    const TRows Want = Run(Canned);
    EXPECT_EQ(Run(Probed), Want);
    // Nothing is IN an empty sub-select, nor NOT IN one that holds a NULL.
    const bool Empty =
        Probed.find("5000") != std::string::npos || Probed.find("Grp NOT IN") != std::string::npos;
    EXPECT_EQ(Want.empty(), Empty);
  }
  const std::string Probed =
      "SELECT ID, Grp FROM Items WHERE Grp IN (SELECT Grp FROM Items WHERE ID >= ? AND ID < ?)";
  std::string Canned = Probed;
  Canned.replace(Canned.find("SELECT Grp FROM"), 15, "SELECT Grp + 0 FROM");
  Prepare(Probed);
  const std::vector<std::string> Changes = {"UPDATE Items SET Grp = 11 WHERE ID = 120",
                                            "UPDATE Items SET Grp = NULL WHERE ID = 121",
                                            "DELETE FROM Items WHERE ID >= 100 AND ID < 110",
                                            "INSERT INTO Items (ID, Grp) VALUES (105, 12)"};
  for (const std::string& Change : Changes) {
    SCOPED_TRACE(Change);
    RunBeside(Change);
    const TRows Want = RunBesideRows(
        Canned.replace(Canned.find("?"), 1, "100").replace(Canned.find("?"), 1, "130"));
    Canned.replace(Canned.find(">= 100"), 6, ">= ?").replace(Canned.find("< 130"), 5, "< ?");
    EXPECT_EQ(Execute({"100", "130"}), Want);
  }
}

}  // namespace

TEST_F(KeySearchTest, RecordsReadWithARangeSearchAreTheRecordsReadNextReadsAfterIt) {
  // Searches of the keys between two whole numbers on the primary index: one object reads the
  // records it finds with the search (a few of them as one batch), another reads each when asked
  // for it. Ranges of none, one, two, a batch and a record more or less than a batch, and many,
  // in the index's order and shuffled: both give the IDs within the range, in record order;
  // after a rewind before any read, after one read and after the last, the same again; a second
  // range added before Finish adds its records; and after another statement deletes and adds
  // records in the range, the next search reads them as they are.
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Items");
  Cursor.OpenCursor();
  std::vector<uint8_t> Row(Cursor.RecordSize());
  TCairnKeySearch Read(Cursor, 0);
  Read.SetPageReuse(true);
  Read.SetBatchReads(true);
  Read.SetReadsWithSearch(&Row);
  TCairnKeySearch Plain(Cursor, 0);
  // Both objects search the ranges, then put their records in order.
  const auto Search = [&](std::initializer_list<std::pair<int64_t, int64_t>> Ranges) {
    for (TCairnKeySearch* Each : {&Read, &Plain}) {
      Each->Clear();
      for (const auto& [Low, High] : Ranges) ASSERT_TRUE(Each->AddWholeNumbersBetween(Low, High));
      Each->Finish();
    }
  };
  const auto Want = [&](int64_t Low, int64_t High) {
    std::vector<int32_t> IDs;
    for (const auto& [ID, Group] : StoredColumn("Grp"))
      if (ID >= Low && ID <= High) IDs.push_back(ID);
    std::sort(IDs.begin(), IDs.end());
    return IDs;
  };
  const auto SortedIDs = [](std::vector<int32_t> IDs) {
    std::sort(IDs.begin(), IDs.end());
    return IDs;
  };
  std::vector<std::pair<int64_t, int64_t>> Ranges;
  for (int64_t Size : {0, 1, 2, 3, 63, 64, 65, 200})
    for (int64_t Low : {int64_t(-5), int64_t(1), int64_t(700), int64_t(ItemCount - 1)})
      Ranges.emplace_back(Low, Low + Size - 1);
  std::vector<std::pair<int64_t, int64_t>> Shuffled = Ranges;
  std::shuffle(Shuffled.begin(), Shuffled.end(), std::mt19937(86));
  Ranges.insert(Ranges.end(), Shuffled.begin(), Shuffled.end());
  size_t Batched = 0;
  for (const auto& [Low, High] : Ranges) {
    SCOPED_TRACE(std::to_string(Low) + " to " + std::to_string(High));
    Search({{Low, High}});
    const std::vector<int32_t> Expected = ReadIDs(Cursor, Plain);
    EXPECT_EQ(SortedIDs(Expected), Want(Low, High));
    Read.Rewind();
    EXPECT_EQ(ReadIDs(Cursor, Read), Expected);
    Read.Rewind();
    EXPECT_EQ(ReadIDs(Cursor, Read), Expected);
    Read.Rewind();
    if (!Expected.empty()) {
      ASSERT_TRUE(Read.ReadNext(Row));
      Read.Rewind();
    }
    EXPECT_EQ(ReadIDs(Cursor, Read), Expected);
    if (Expected.size() > 1 && Expected.size() <= 64) ++Batched;
  }
  EXPECT_GT(Batched, 8u);
  // Two ranges in one search.
  Search({{10, 14}, {2000, 2002}});
  const std::vector<int32_t> Both = ReadIDs(Cursor, Plain);
  EXPECT_EQ(Both.size(), 8u);
  EXPECT_EQ(ReadIDs(Cursor, Read), Both);
  // The table changed between two searches.
  RunBeside("DELETE FROM Items WHERE ID >= 500 AND ID <= 503");
  RunBeside("INSERT INTO Items (ID, Grp) VALUES (-3, 1)");
  RunBeside("INSERT INTO Items (ID, Grp) VALUES (-4, 2)");
  for (const auto& [Low, High] : {std::pair<int64_t, int64_t>{498, 506}, {-5, 2}}) {
    Search({{Low, High}});
    const std::vector<int32_t> Expected = ReadIDs(Cursor, Plain);
    EXPECT_EQ(SortedIDs(Expected), Want(Low, High));
    EXPECT_EQ(ReadIDs(Cursor, Read), Expected);
  }
  Cursor.CloseCursor();
}
