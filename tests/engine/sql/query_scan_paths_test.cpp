// Statements whose conditions and orders no index serves read the whole table: a live result over
// an unindexed range walks the key order through the visible records, a canned ORDER BY ... TOP
// and a plain SELECT read the table in file order a block at a time. On a table smaller and one
// far larger than the data cache, shared and exclusive, with deleted rows and NULLs, every such
// statement returns exactly the rows the table's values say, in the order asked for, also after
// the rows change between executions.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/support/scope_exit.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

// One row of People: Score is NULL on every seventh row; Code (ID * 7919 mod 10007) is unique.
struct TPerson {
  int32_t ID;
  std::string Name;
  std::optional<int32_t> Score;
  int32_t Code;
};

struct TScanPathCase {
  const char* Name;
  int32_t Total;
  bool SmallCache;
  bool Exclusive;
  bool Shuffled;  // appended out of key order; else in it, so that both orders agree
};

class ScanPathTest : public SQLStatementTest, public ::testing::WithParamInterface<TScanPathCase> {
 protected:
  void Fill(int32_t Total, bool Shuffled) {
    CreateTable("People",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20),
                 TestField(3, "Score", dtInteger), TestField(4, "Code", dtInteger)},
                {{1}}, {""});
    std::vector<TPerson> people;
    for (int32_t id = 1; id <= Total; ++id)
      people.push_back({id, "p" + std::to_string(id % 13),
                        id % 7 == 0 ? std::nullopt : std::optional<int32_t>(id % 29),
                        int32_t(int64_t{id} * 7919 % 10007)});
    // A shuffled order makes key order and file order differ.
    std::mt19937 random(1215);
    if (Shuffled) std::shuffle(people.begin(), people.end(), random);
    std::vector<std::vector<std::string>> rows;
    for (const TPerson& p : people) {
      rows.push_back({std::to_string(p.ID), p.Name, p.Score ? std::to_string(*p.Score) : "",
                      std::to_string(p.Code)});
      People[p.ID] = p;
    }
    Insert("People", rows);
  }

  std::string Table() const { return GetParam().Exclusive ? "People EXCLUSIVE" : "People"; }

  // The IDs of the live rows that hold, ascending.
  std::vector<std::string> IDsWhere(const std::function<bool(const TPerson&)>& Holds) const {
    std::vector<std::string> ids;
    for (const auto& [id, p] : People)
      if (Holds(p)) ids.push_back(std::to_string(id));
    return ids;
  }
  static std::vector<std::string> Column(const std::vector<std::vector<std::string>>& Rows,
                                         size_t Index) {
    std::vector<std::string> values;
    for (const auto& row : Rows) values.push_back(row.at(Index));
    return values;
  }

  // Every statement of the case against the rows.
  void ExpectStatements() {
    const auto inRange = [](const TPerson& P) { return P.Score && *P.Score >= 5 && *P.Score < 12; };
    {
      SCOPED_TRACE("live unindexed range");
      const auto rows = Run("SELECT ID, Score FROM " + Table() + " WHERE Score >= 5 AND Score < 12",
                            true);
      EXPECT_TRUE(Statement->QueryManager()->IsLiveResult());
      EXPECT_EQ(Column(rows, 0), IDsWhere(inRange));
    }
    {
      SCOPED_TRACE("live unindexed range ordered by the key, read backwards too");
      Prepare("SELECT ID FROM " + Table() + " WHERE Score >= 5 AND Score < 12 ORDER BY ID", true);
      const auto rows = Execute();
      EXPECT_EQ(Column(rows, 0), IDsWhere(inRange));
      std::vector<std::string> backward;
      std::vector<uint8_t> record(LastResult->RecordSize());
      LastResult->SetToEnd();
      while (LastResult->GetPriorRecord(record) == 0) {
        std::vector<uint8_t> value(4);
        bool blank = true;
        LastResult->GetField(1, record, value, blank);
        backward.push_back(std::to_string(GetI32LE(value, 0)));
      }
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, IDsWhere(inRange));
    }
    {
      SCOPED_TRACE("live NULL test");
      const auto rows = Run("SELECT ID FROM " + Table() + " WHERE Score IS NULL", true);
      EXPECT_EQ(Column(rows, 0), IDsWhere([](const TPerson& P) { return !P.Score; }));
    }
    std::vector<const TPerson*> byCode;
    for (const auto& [id, p] : People) byCode.push_back(&p);
    std::sort(byCode.begin(), byCode.end(),
              [](const TPerson* A, const TPerson* B) { return A->Code < B->Code; });
    for (const bool descending : {false, true}) {
      SCOPED_TRACE(descending ? "canned TOP, descending" : "canned TOP");
      const auto rows = Run("SELECT ID, Code FROM " + Table() + " ORDER BY Code" +
                            (descending ? " DESC" : "") + " TOP 10");
      std::vector<std::string> expected;
      for (size_t i = 0; i < 10 && i < byCode.size(); ++i)
        expected.push_back(
            std::to_string((descending ? byCode[byCode.size() - 1 - i] : byCode[i])->ID));
      EXPECT_EQ(Column(rows, 0), expected);
    }
    {
      SCOPED_TRACE("canned whole table");
      auto rows = Run("SELECT ID, Name, Score FROM " + Table());
      std::sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) {
        return std::stoi(A.at(0)) < std::stoi(B.at(0));
      });
      std::vector<std::vector<std::string>> expected;
      for (const auto& [id, p] : People)
        expected.push_back(
            {std::to_string(id), p.Name, p.Score ? std::to_string(*p.Score) : std::string()});
      EXPECT_EQ(rows, expected);
    }
  }

  std::map<int32_t, TPerson> People;
};

TEST_P(ScanPathTest, StatementsOverTheWholeTableReturnTheRowsItsValuesSay) {
  const TScanPathCase& c = GetParam();
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t saved = engine.MaxDataBufferCount();
  if (c.SmallCache) engine.SetMaxDataBufferCount(0);  // the smallest it allows
  TScopeExit restore([&] { engine.SetMaxDataBufferCount(saved); });
  Fill(c.Total, c.Shuffled);
  Run("DELETE FROM " + Table() + " WHERE ID MOD 9 = 0");
  for (int32_t id = 9; id <= c.Total; id += 9) People.erase(id);
  {
    SCOPED_TRACE("filled");
    ExpectStatements();
  }
  // Rows move into and out of the range, lose their Score and change their order.
  Run("UPDATE " + Table() + " SET Score = ID MOD 11, Code = 10007 + ID WHERE ID MOD 4 = 1");
  Run("UPDATE " + Table() + " SET Score = NULL WHERE ID MOD 10 = 3");
  for (auto& [id, p] : People) {
    if (id % 4 == 1) {
      p.Score = id % 11;
      p.Code = 10007 + id;
    }
    if (id % 10 == 3) p.Score.reset();
  }
  SCOPED_TRACE("changed");
  ExpectStatements();
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ScanPathTest,
    ::testing::Values(TScanPathCase{"SmallShared", 300, false, false, true},
                      TScanPathCase{"SmallExclusive", 300, false, true, true},
                      TScanPathCase{"LargeShared", 4000, true, false, true},
                      TScanPathCase{"LargeExclusive", 4000, true, true, true},
                      TScanPathCase{"LargeSharedInKeyOrder", 4000, true, false, false},
                      TScanPathCase{"SmallExclusiveInKeyOrder", 300, false, true, false}),
    [](const ::testing::TestParamInfo<TScanPathCase>& Info) {
      return std::string(Info.param.Name);
    });

}  // namespace
