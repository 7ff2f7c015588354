// Joins read through a key search of the joined table's index give exactly the rows that judging
// every pair of rows gives (the NOWHEREJOINS form of the same statement), in the order the filter
// path gave them: both orders of FROM, duplicates and NULLs on the searched side, several join
// conditions, conditions on either table, a case-insensitive and a descending index, converted
// values, whole-number and date keys whose equality the search decides, NULL on both sides
// (NULL = NULL holds), LEFT OUTER JOIN with its unmatched half, shared and exclusive tables, and a
// prepared join executed again and again while its result is edited in between; a driver read
// through its filter's bitmap gives the rows, their order and the progress of the cursor's own
// walk; an IN sub-select's values, close together or spread wide, answer each outer value; and
// a join on a column without an index searches that column's values, gathered from the records
// as the table is at each search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

const char* const PersonNames[] = {"anna",  "Anna", "BERT",  "bert",
                                   "Carla", "dirk", "Elena", "frans"};

std::string Upper(std::string Text) {
  for (char& C : Text) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Text;
}

// People: ID (primary), Name under a case-insensitive index, Region under a descending index
// (NULL on every sixth row). Visits: OrderID (primary), ClientID under an index with duplicates,
// NULLs and values no person has, Owner (a name in capitals), Qty without an index.
class JoinPathTest : public SQLStatementTest {
 protected:
  JoinPathTest() {
    CreateTable("People",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20),
                 TestField(3, "Region", dtInteger)},
                {{1}}, {""});
    CreateTable("Visits",
                {TestField(1, "OrderID", dtInteger), TestField(2, "ClientID", dtInteger),
                 TestField(3, "Owner", dtString, 20), TestField(4, "Qty", dtInteger)},
                {{1}}, {""});
    std::vector<int32_t> IDs;
    for (int32_t ID = 1; ID <= 60; ++ID) IDs.push_back(ID);
    std::mt19937 Random(1234);
    std::shuffle(IDs.begin(), IDs.end(), Random);
    TRows People;
    for (int32_t ID : IDs)
      People.push_back({std::to_string(ID),
                        std::string(PersonNames[ID % 8]) + std::to_string(ID % 3),
                        ID % 6 == 0 ? "" : std::to_string(ID % 5)});
    Insert("People", People);
    TRows Visits;
    for (int32_t K = 1; K <= 300; ++K) Visits.push_back(VisitRow(K));
    std::shuffle(Visits.begin(), Visits.end(), Random);
    Insert("Visits", Visits);
    Run("CREATE NOCASE INDEX ByName ON People (Name)");
    Run("CREATE INDEX ByRegion ON People (Region DESC)");
    Run("CREATE INDEX ByClient ON Visits (ClientID)");
    // Slots freed and taken again: record order is no longer the order of the keys' RecordIDs.
    Run("DELETE FROM Visits WHERE OrderID < 40");
    TRows Later;
    for (int32_t K = 301; K <= 340; ++K) Later.push_back(VisitRow(K));
    Insert("Visits", Later);
  }

  static std::vector<std::string> VisitRow(int32_t K) {
    return {std::to_string(K), K % 9 == 0 ? "" : std::to_string((K * 7) % 70),
            Upper(PersonNames[K % 8]) + std::to_string(K % 3), std::to_string(K % 13)};
  }

  static TRows Sorted(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  // The statement with "{x}" after each table replaced: nothing, or EXCLUSIVE.
  static std::string Opened(std::string Text, bool Exclusive) {
    for (size_t At; (At = Text.find("{x}")) != std::string::npos;)
      Text.replace(At, 3, Exclusive ? " EXCLUSIVE" : "");
    return Text;
  }

  // The rows of a statement of its own, run beside the fixture's prepared one.
  TRows RunBeside(const std::string& Text) { return RunOn(*Database, Text); }

  // The rows of a statement run on the database (of this session or another).
  static TRows RunOn(TCairnDatabaseManager& On, const std::string& Text) {
    TCairnStatementManager Other(On);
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

  // Kinds: ID (primary, its rows stored in the order Seed shuffles them), S SMALLINT, L LARGEINT
  // and D DATE, each under an index, NULL in all three on every eighth row.
  void CreateKinds(uint32_t Seed) {
    CreateTable("Kinds",
                {TestField(1, "ID", dtInteger), TestField(2, "S", dtSmallInt),
                 TestField(3, "L", dtLargeInt), TestField(4, "D", dtDate)},
                {{1}, {2}, {3}, {4}}, {"", "ByS", "ByL", "ByD"});
    std::vector<int32_t> IDs;
    for (int32_t ID = 1; ID <= 40; ++ID) IDs.push_back(ID);
    std::shuffle(IDs.begin(), IDs.end(), std::mt19937(Seed));
    TRows Kinds;
    for (int32_t ID : IDs) Kinds.push_back({std::to_string(ID)});
    Insert("Kinds", Kinds);
    Run("UPDATE Kinds SET S = CAST(ID MOD 7 AS SMALLINT), L = CAST(ID AS LARGEINT) * 1000000000, "
        "D = CURRENT_DATE + ID MOD 5 WHERE ID MOD 8 <> 0");
  }

  // Whether the last plan says that a key search read the table.
  bool PlanShowsKeySearch() const { return PlanHasUnwrapped("will be read by a key search of"); }
};

struct TJoinCase {
  const char* Name;
  const char* Keyed;   // read through the key search
  const char* Judged;  // the same rows, every pair judged
  bool SelfJoin;       // opens one table twice: shared only
};

const std::vector<TJoinCase>& JoinCases() {
  static const std::vector<TJoinCase> Cases = {
      {"searched side has duplicates and NULLs",
       "SELECT P.ID, V.OrderID, V.Qty FROM People P{x} JOIN Visits V{x} ON V.ClientID = P.ID "
       "NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID, V.Qty FROM People P{x}, Visits V{x} WHERE V.ClientID = P.ID "
       "NOWHEREJOINS",
       false},
      {"other order of FROM, no reordering",
       "SELECT V.OrderID, P.Name FROM Visits V{x} JOIN People P{x} ON P.ID = V.ClientID "
       "NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.Name FROM Visits V{x}, People P{x} WHERE P.ID = V.ClientID "
       "NOWHEREJOINS",
       false},
      {"other order of FROM, reordered",
       "SELECT V.OrderID, P.Name FROM Visits V{x} JOIN People P{x} ON P.ID = V.ClientID",
       "SELECT V.OrderID, P.Name FROM Visits V{x}, People P{x} WHERE P.ID = V.ClientID "
       "NOWHEREJOINS",
       false},
      {"FROM a, b WHERE",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE P.ID = V.ClientID",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE P.ID = V.ClientID "
       "NOWHEREJOINS",
       false},
      {"FROM b, a WHERE with conditions on both tables",
       "SELECT P.ID, V.OrderID FROM Visits V{x}, People P{x} WHERE V.ClientID = P.ID AND "
       "V.Qty >= 6 AND P.Region <> 2",
       "SELECT P.ID, V.OrderID FROM Visits V{x}, People P{x} WHERE V.ClientID = P.ID AND "
       "V.Qty >= 6 AND P.Region <> 2 NOWHEREJOINS",
       false},
      {"several join conditions",
       "SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.ClientID = P.ID AND "
       "V.Qty > P.Region",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE V.ClientID = P.ID AND "
       "V.Qty > P.Region NOWHEREJOINS",
       false},
      {"a condition on the searched table only",
       "SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.ClientID = P.ID "
       "WHERE V.Qty BETWEEN 3 AND 7 AND P.ID > 10",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE V.ClientID = P.ID AND "
       "V.Qty BETWEEN 3 AND 7 AND P.ID > 10 NOWHEREJOINS",
       false},
      {"a condition an index serves on the searched table",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID = V.ClientID "
       "WHERE P.Region = 3 OR P.Region IS NULL NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID = V.ClientID AND "
       "(P.Region = 3 OR P.Region IS NULL) NOWHEREJOINS",
       false},
      {"case-insensitive index",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON UPPER(P.Name) = "
       "UPPER(V.Owner) NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE UPPER(P.Name) = "
       "UPPER(V.Owner) NOWHEREJOINS",
       false},
      {"descending index with NULL keys",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.Region = V.Qty "
       "NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.Region = V.Qty "
       "NOWHEREJOINS",
       false},
      {"converted values",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID = V.Qty / 2 "
       "NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID = V.Qty / 2 "
       "NOWHEREJOINS",
       false},
      {"a table joined to itself",
       "SELECT A.ID, B.ID FROM People A JOIN People B ON B.ID = A.ID + 7 WHERE A.ID <= 55",
       "SELECT A.ID, B.ID FROM People A, People B WHERE B.ID = A.ID + 7 AND A.ID <= 55 "
       "NOWHEREJOINS",
       true},
      {"three tables",
       "SELECT V.OrderID, P.ID, Q.ID FROM Visits V{x} JOIN People P{x} ON P.ID = V.ClientID "
       "JOIN People Q ON Q.ID = P.ID + 1",
       "SELECT V.OrderID, P.ID, Q.ID FROM Visits V{x}, People P{x}, People Q WHERE "
       "P.ID = V.ClientID AND Q.ID = P.ID + 1 NOWHEREJOINS",
       true},
  };
  return Cases;
}

}  // namespace

TEST_F(JoinPathTest, AKeySearchJoinGivesTheRowsOfEveryPairJudged) {
  for (const TJoinCase& Case : JoinCases()) {
    for (bool Exclusive : {false, true}) {
      if (Exclusive && Case.SelfJoin) continue;
      SCOPED_TRACE(std::string(Case.Name) + (Exclusive ? " exclusive" : " shared"));
      const TRows Judged = Run(Opened(Case.Judged, Exclusive));
      Prepare(Opened(Case.Keyed, Exclusive));
      const TRows Keyed = Execute({}, true);
      EXPECT_TRUE(PlanShowsKeySearch()) << Plan;
      EXPECT_FALSE(Keyed.empty());
      // Without reordering the driver stays the first table and both walk their records in
      // record order: the rows come in the same order.
      if (std::string(Case.Keyed).find("NOJOINOPTIMIZE") != std::string::npos)
        EXPECT_EQ(Keyed, Judged);
      else
        EXPECT_EQ(Sorted(Keyed), Sorted(Judged));
    }
  }
}

TEST_F(JoinPathTest, AWholeNumberKeyDecidesItsEqualityOnlyForAValueOfTheColumnsType) {
  // A record the search finds for a value of the column's own type holds that value, so its
  // condition is not evaluated again; a value of another type is folded, and its rows are
  // still judged by the condition: a SMALLINT, LARGEINT or DATE column against values of their
  // own type, against wider values whose low bits name other keys, and a condition with a
  // second conjunct. Every eighth row is NULL in all three, and NULL = NULL holds, so those
  // rows pair with each other. Each gives the rows of every pair judged, in the same order.
  CreateKinds(99);
  struct TKindCase {
    const char* Condition;
    bool Decides;  // the join's whole condition is the searched equality
    bool Found;    // some pair meets it
  };
  const std::vector<TKindCase> Cases = {
      {"B.S = A.S", true, true},
      {"B.L = A.L", true, true},
      {"B.L = A.L + 3000000000", true, true},
      {"B.D = A.D", true, true},
      {"B.S = A.ID + 65536", true, false},
      {"B.S = A.ID - 65536 * 2", true, false},
      {"B.ID = A.ID + 4294967296", true, false},
      {"B.ID = A.L / 1000000000", true, true},
      {"B.L = A.ID", true, false},
      {"B.ID = A.S", true, true},
      {"B.S = A.S AND B.ID > A.ID", false, true},
  };
  for (const TKindCase& Case : Cases) {
    SCOPED_TRACE(Case.Condition);
    const TRows Judged = Run(std::string("SELECT A.ID, B.ID FROM Kinds A, Kinds B WHERE ") +
                             Case.Condition + " NOWHEREJOINS");
    Prepare(std::string("SELECT A.ID, B.ID FROM Kinds A JOIN Kinds B ON ") + Case.Condition +
            " NOJOINOPTIMIZE");
    const TRows Keyed = Execute({}, true);
    EXPECT_TRUE(PlanShowsKeySearch()) << Plan;
    EXPECT_EQ(Keyed, Judged);
    EXPECT_EQ(Judged.empty(), !Case.Found);
    const TCairnSourceTable& Driver = *Query().MasterSourceTable();
    ASSERT_EQ(Driver.FJoins.size(), 1u);
    EXPECT_EQ(Driver.FJoins[0]->FKeyDecides, Case.Decides);
  }
}

TEST_F(JoinPathTest, ALeftOuterJoinKeepsItsUnmatchedRowsWithNulls) {
  // Every person once per visit of theirs, and once with NULLs when there is none; visits with
  // a NULL or unknown ClientID never match. The model is worked out from the rows as stored.
  const TRows People = Run("SELECT ID FROM People");
  const TRows Visits = Run("SELECT OrderID, ClientID, Qty FROM Visits");
  for (const char* Extra : {"", " AND V.Qty < 5"}) {
    TRows Want;
    for (const auto& Person : People) {
      bool Matched = false;
      for (const auto& Visit : Visits) {
        if (Visit[1] != Person[0] || (*Extra && std::stoi(Visit[2]) >= 5)) continue;
        Want.push_back({Person[0], Visit[0]});
        Matched = true;
      }
      if (!Matched) Want.push_back({Person[0], ""});
    }
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Extra) + (Exclusive ? " exclusive" : " shared"));
      Prepare(Opened(std::string("SELECT P.ID, V.OrderID FROM People P{x} LEFT OUTER JOIN "
                                 "Visits V{x} ON V.ClientID = P.ID") +
                         Extra,
                     Exclusive));
      const TRows Rows = Execute({}, true);
      EXPECT_TRUE(PlanShowsKeySearch()) << Plan;
      EXPECT_EQ(Sorted(Rows), Sorted(Want));
      // Both halves are there.
      EXPECT_TRUE(
          std::any_of(Rows.begin(), Rows.end(), [](const auto& R) { return R[1].empty(); }));
      EXPECT_TRUE(
          std::any_of(Rows.begin(), Rows.end(), [](const auto& R) { return !R[1].empty(); }));
    }
  }
}

TEST_F(JoinPathTest, APreparedJoinExecutedAgainSearchesWithTheNewValues) {
  // Re-executed with ranges at the table's edges and beyond, its result edited and a row deleted
  // through it in between: each execution gives what a fresh statement judging every pair gives.
  const std::string Keyed =
      "SELECT P.ID, V.OrderID, V.Qty FROM People P{x} JOIN Visits V{x} ON V.ClientID = P.ID "
      "WHERE P.ID >= ? AND P.ID < ? ORDER BY P.ID, V.OrderID";
  const std::string Judged =
      "SELECT P.ID, V.OrderID, V.Qty FROM People P{x}, Visits V{x} WHERE V.ClientID = P.ID AND "
      "P.ID >= ? AND P.ID < ? ORDER BY P.ID, V.OrderID NOWHEREJOINS";
  const std::vector<std::pair<int32_t, int32_t>> Ranges = {{1, 2},   {0, 61}, {59, 200}, {7, 7},
                                                           {60, 61}, {-5, 1}, {14, 29},  {1, 2}};
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    std::vector<TRows> Fresh;
    for (const auto& [Low, High] : Ranges) {
      Prepare(Opened(Judged, Exclusive));
      Fresh.push_back(Execute({std::to_string(Low), std::to_string(High)}));
    }
    Prepare(Opened(Keyed, Exclusive));
    for (size_t At = 0; At < Ranges.size(); ++At) {
      SCOPED_TRACE(std::to_string(Ranges[At].first) + " to " + std::to_string(Ranges[At].second));
      EXPECT_EQ(Execute({std::to_string(Ranges[At].first), std::to_string(Ranges[At].second)}),
                Fresh[At]);
      ASSERT_NE(LastResult, nullptr);
      std::vector<uint8_t> Record(LastResult->RecordSize());
      LastResult->SetToBegin();
      if (LastResult->GetNextRecord(Record) != 0) continue;
      std::vector<uint8_t> Value(4);
      PutU32LE(Value, 0, 9999);
      LastResult->PutField(3, Record, std::span<const uint8_t>(Value));
      LastResult->ModifyRecord(Record);
      LastResult->SetToEnd();
      ASSERT_EQ(LastResult->GetPriorRecord(Record), 0);
      LastResult->DeleteRecord(Record);
      // The edited result reads back as edited.
      const TRows Edited = Rows(*LastResult);
      ASSERT_EQ(Edited.size(), Fresh[At].size() - 1);
      EXPECT_EQ(Edited.front()[2], "9999");
    }
  }
}

TEST_F(JoinPathTest, AJoinSeesTheSearchedTablesRowsAsTheyAreNow) {
  // A visit moved to the person, one deleted and one added by another statement between two
  // executions of the prepared join: the second execution searches the keys as they are now.
  const char* const Judged =
      "SELECT V.OrderID FROM People P, Visits V WHERE V.ClientID = P.ID AND P.ID = 14 "
      "NOWHEREJOINS";
  Prepare("SELECT V.OrderID FROM People P JOIN Visits V ON V.ClientID = P.ID WHERE P.ID = 14");
  const TRows Before = Execute();
  EXPECT_EQ(Sorted(Before), Sorted(RunBeside(Judged)));
  RunBeside("UPDATE Visits SET ClientID = 14 WHERE OrderID = 200");
  RunBeside("DELETE FROM Visits WHERE OrderID = 42");
  RunBeside("INSERT INTO Visits VALUES (500, 14, 'ANNA0', 1)");
  const TRows After = Execute();
  EXPECT_EQ(Sorted(After), Sorted(RunBeside(Judged)));
  const auto Has = [&](const char* ID) {
    return std::find(After.begin(), After.end(), std::vector<std::string>{ID}) != After.end();
  };
  EXPECT_TRUE(Has("500"));
  EXPECT_TRUE(Has("200"));
  EXPECT_FALSE(Has("42"));
  EXPECT_EQ(After.size(), Before.size() + 1);
}

TEST_F(JoinPathTest, EachOuterRowSearchesOnlyTheKeysOfItsOwnValue) {
  // Two people, so that the join searches twice: after the statement the search holds the
  // records of the last person's visits alone, not those of both.
  auto VisitsOf = [this](int32_t ID) {
    return Run("SELECT OrderID FROM Visits WHERE ClientID = " + std::to_string(ID)).size();
  };
  const size_t Of14 = VisitsOf(14);
  const size_t Of21 = VisitsOf(21);
  ASSERT_GT(Of14, 0u);
  ASSERT_GT(Of21, 0u);
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    Prepare(
        Opened("SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.ClientID = "
               "P.ID WHERE P.ID = 14 OR P.ID = 21 NOJOINOPTIMIZE",
               Exclusive));
    EXPECT_EQ(Execute().size(), Of14 + Of21);
    const TCairnSourceTable& Driver = *Query().MasterSourceTable();
    ASSERT_EQ(Driver.FJoins.size(), 1u);
    const TCairnKeySearch* Search = Driver.FJoins[0]->FKeySearch.get();
    ASSERT_NE(Search, nullptr);
    EXPECT_TRUE(Search->Count() == Of14 || Search->Count() == Of21) << Search->Count();
  }
}

// A join on a column without an index reads its target through the values of that column,
// gathered once from the target's records, and gives the rows every pair judged gives, in the
// same order: NULLs on both sides (NULL = NULL holds), a further condition, a converted value,
// a LEFT OUTER JOIN, an UPDATE through the join, shared and exclusive; after another
// statement's changes and inside a transaction that changes the target (both gather the values
// again), each execution still gives what a fresh statement gives.
TEST_F(JoinPathTest, AJoinOnAColumnWithoutAnIndexSearchesItsValuesAsPairsJudgedFindThem) {
  Run("UPDATE Visits SET Qty = NULL WHERE OrderID MOD 11 = 0");
  const struct {
    const char* Searched;
    const char* Judged;
  } Cases[] = {
      {"SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.Qty = P.Region "
       "NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE V.Qty = P.Region "
       "NOWHEREJOINS"},
      {"SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.Qty = P.Region AND "
       "V.OrderID > P.ID * 4 NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE V.Qty = P.Region AND "
       "V.OrderID > P.ID * 4 NOWHEREJOINS"},
      {"SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.Qty = P.ID / 5 "
       "NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE V.Qty = P.ID / 5 "
       "NOWHEREJOINS"},
      // "+ 0" on the target's side leaves the condition to the filter's scan.
      {"SELECT P.ID, V.OrderID FROM People P{x} LEFT OUTER JOIN Visits V{x} ON V.Qty = "
       "P.Region + 9",
       "SELECT P.ID, V.OrderID FROM People P{x} LEFT OUTER JOIN Visits V{x} ON V.Qty + 0 = "
       "P.Region + 9"},
  };
  for (bool Exclusive : {false, true}) {
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Searched) + (Exclusive ? " exclusive" : " shared"));
      Prepare(Opened(Case.Judged, Exclusive));
      const TRows Judged = Execute({}, true);
      EXPECT_FALSE(PlanHasUnwrapped("will be read by a search")) << Plan;
      Prepare(Opened(Case.Searched, Exclusive));
      const TRows Searched = Execute({}, true);
      EXPECT_TRUE(PlanHasUnwrapped("will be read by a search of the Qty values of its records"))
          << Plan;
      const TCairnSourceTable& Driver = *Query().MasterSourceTable();
      ASSERT_EQ(Driver.FJoins.size(), 1u);
      ASSERT_NE(Driver.FJoins[0]->FKeySearch, nullptr);
      EXPECT_NE(Driver.FJoins[0]->FKeySearch->ValueField(), nullptr);
      EXPECT_FALSE(Searched.empty());
      EXPECT_EQ(Searched, Judged);
    }
  }
  // Both halves of the outer join are there.
  const TRows Outer =
      Run("SELECT P.ID, V.OrderID FROM People P LEFT OUTER JOIN Visits V ON V.Qty = P.Region + 9");
  EXPECT_TRUE(std::any_of(Outer.begin(), Outer.end(), [](const auto& R) { return R[1].empty(); }));
  EXPECT_TRUE(std::any_of(Outer.begin(), Outer.end(), [](const auto& R) { return !R[1].empty(); }));
  const std::string Searched =
      "SELECT P.ID, V.OrderID FROM People P JOIN Visits V ON V.Qty = P.Region NOJOINOPTIMIZE";
  const std::string Judged =
      "SELECT P.ID, V.OrderID FROM People P, Visits V WHERE V.Qty = P.Region NOWHEREJOINS";
  Prepare(Searched);
  const TRows First = Execute();
  RunBeside("UPDATE Visits SET Qty = 2 WHERE OrderID = 77");
  RunBeside("DELETE FROM Visits WHERE Qty = 3 AND OrderID > 200");
  RunBeside("INSERT INTO Visits VALUES (600, 5, 'ANNA0', 4)");
  const TRows Second = Execute();
  EXPECT_EQ(Second, RunBeside(Judged));
  EXPECT_NE(Second, First);
  Database->StartTransaction();
  RunBeside("UPDATE Visits SET Qty = 1 WHERE OrderID < 120");
  EXPECT_EQ(Execute(), RunBeside(Judged));
  Database->RollbackTransaction();
  EXPECT_EQ(Execute(), Second);
  // The joined table is read so for each row an UPDATE changes, too.
  const TRows Changed = Sorted(
      Run("SELECT DISTINCT P.ID FROM People P, Visits V WHERE V.Qty = P.Region AND V.OrderID < 100 "
          "NOWHEREJOINS"));
  ASSERT_FALSE(Changed.empty());
  Run("UPDATE People SET Name = 'joined' FROM People INNER JOIN Visits ON Qty = Region WHERE "
      "OrderID < 100");
  EXPECT_EQ(Sorted(Run("SELECT ID FROM People WHERE Name = 'joined'")), Changed);
}

TEST_F(JoinPathTest, AnInSubSelectProbingTheOuterIndexGivesTheRowsOfEveryRowJudged) {
  // Where the outer column has an index and the sub-select few values, the outer rows are those
  // the values find in the index; "+ 0" keeps the outer side from the index, so that every
  // outer row is judged. Both give the same rows, in the same order.
  struct TInCase {
    const char* Probed;
    const char* Judged;
  };
  const std::vector<TInCase> Cases = {
      {"SELECT OrderID, Qty FROM Visits{x} WHERE ClientID IN (SELECT ID FROM People{x} WHERE "
       "Region = 1)",
       "SELECT OrderID, Qty FROM Visits{x} WHERE ClientID + 0 IN (SELECT ID FROM People{x} "
       "WHERE Region = 1)"},
      // The sub-select holds NULLs, which the outer NULLs find.
      {"SELECT OrderID FROM Visits{x} WHERE ClientID IN (SELECT Region FROM People{x} WHERE "
       "ID > 40)",
       "SELECT OrderID FROM Visits{x} WHERE ClientID + 0 IN (SELECT Region FROM People{x} "
       "WHERE ID > 40)"},
      // The descending index, and a further condition.
      {"SELECT ID, Name FROM People{x} WHERE Region IN (SELECT Qty FROM Visits{x} WHERE "
       "OrderID < 60) AND ID > 20",
       "SELECT ID, Name FROM People{x} WHERE Region + 0 IN (SELECT Qty FROM Visits{x} WHERE "
       "OrderID < 60) AND ID > 20"},
      {"SELECT ID FROM People{x} WHERE ID IN (SELECT ClientID FROM Visits{x} WHERE Qty = 3)",
       "SELECT ID FROM People{x} WHERE ID + 0 IN (SELECT ClientID FROM Visits{x} WHERE Qty = 3)"},
      // Ordered by the index the outer column has: the rows come in its order.
      {"SELECT OrderID, ClientID FROM Visits{x} WHERE ClientID IN (SELECT ID FROM People{x} "
       "WHERE ID < 12) ORDER BY ClientID",
       "SELECT OrderID, ClientID FROM Visits{x} WHERE ClientID + 0 IN (SELECT ID FROM People{x} "
       "WHERE ID < 12) ORDER BY ClientID"},
      {"SELECT OrderID, ClientID FROM Visits{x} WHERE ClientID IN (SELECT ID FROM People{x} "
       "WHERE ID > 40) ORDER BY ClientID TOP 5",
       "SELECT OrderID, ClientID FROM Visits{x} WHERE ClientID + 0 IN (SELECT ID FROM People{x} "
       "WHERE ID > 40) ORDER BY ClientID TOP 5"},
  };
  for (const TInCase& Case : Cases) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Probed) + (Exclusive ? " exclusive" : " shared"));
      const TRows Judged = Run(Opened(Case.Judged, Exclusive));
      const TRows Probed = Run(Opened(Case.Probed, Exclusive));
      EXPECT_FALSE(Probed.empty());
      EXPECT_EQ(Probed, Judged);
      // The plan names the probe, and the rows stay the same with it.
      Prepare(Opened(Case.Probed, Exclusive));
      EXPECT_EQ(Execute({}, true), Judged);
      if (std::string(Case.Probed).find("ORDER BY") == std::string::npos)
        EXPECT_TRUE(PlanHasUnwrapped("by a key search of")) << Plan;
    }
  }
  // A prepared probe executed again takes the sub-select's new values each time.
  Prepare(
      "SELECT OrderID FROM Visits WHERE ClientID IN (SELECT ID FROM People WHERE ID >= ? "
      "AND ID < ?)");
  for (const auto& [Low, High] :
       std::vector<std::pair<int, int>>{{1, 5}, {30, 31}, {58, 90}, {3, 3}}) {
    SCOPED_TRACE(std::to_string(Low) + " to " + std::to_string(High));
    const TRows Probed = Execute({std::to_string(Low), std::to_string(High)});
    EXPECT_EQ(Probed, RunBeside("SELECT OrderID FROM Visits WHERE ClientID + 0 IN (SELECT ID "
                                "FROM People WHERE ID >= " +
                                std::to_string(Low) + " AND ID < " + std::to_string(High) + ")"));
  }
}

TEST_F(JoinPathTest, AnInSubSelectsValuesAnswerEveryOuterValueWhetherCloseOrSpread) {
  // The sub-select's whole-number values answer each outer value from memory: values close
  // together as bits from the least on, values spread wide by a search of their sorted list.
  // Both, with negative values and NOT IN, against the visits worked out from the rows as
  // stored (the people's IDs are 1 to 60, the visits' ClientIDs multiples of 7).
  struct TSetCase {
    const char* Text;
    std::function<bool(int32_t ClientID)> Holds;
  };
  const std::vector<TSetCase> Cases = {
      {"ClientID - 100 IN (SELECT ID - 100 FROM People WHERE ID > 14)",
       [](int32_t C) { return C > 14 && C <= 60; }},
      {"ClientID - 100 IN (SELECT ID - 100 FROM People WHERE ID MOD 2 = 0)",
       [](int32_t C) { return C >= 1 && C <= 60 && C % 2 == 0; }},
      {"ClientID * 100000 IN (SELECT ID * 100000 FROM People WHERE ID <= 35)",
       [](int32_t C) { return C >= 1 && C <= 35; }},
      {"ClientID * -100000 IN (SELECT ID * -100000 FROM People WHERE ID MOD 3 = 0)",
       [](int32_t C) { return C >= 1 && C <= 60 && C % 3 == 0; }},
      {"ClientID - 100 NOT IN (SELECT ID - 100 FROM People WHERE ID > 14)",
       [](int32_t C) { return !(C > 14 && C <= 60); }},
      {"ClientID * 100000 NOT IN (SELECT ID * 100000 FROM People WHERE ID <= 35)",
       [](int32_t C) { return !(C >= 1 && C <= 35); }},
  };
  TRows Visits = Run("SELECT OrderID, ClientID FROM Visits WHERE ClientID IS NOT NULL");
  ASSERT_FALSE(Visits.empty());
  for (const TSetCase& Case : Cases) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Text) + (Exclusive ? " exclusive" : " shared"));
      TRows Want;
      for (const auto& Visit : Visits)
        if (Case.Holds(std::stoi(Visit[1]))) Want.push_back({Visit[0]});
      ASSERT_FALSE(Want.empty());
      ASSERT_LT(Want.size(), Visits.size());
      std::string Text = std::string(
                             "SELECT OrderID FROM Visits{x} WHERE ClientID IS NOT NULL "
                             "AND ") +
                         Case.Text;
      Text.replace(Text.find("People"), 6, "People{x}");
      EXPECT_EQ(Sorted(Run(Opened(Text, Exclusive))), Sorted(Want));
    }
  }
}

TEST_F(JoinPathTest, AJoinFilterStaysTrueAfterAFractionAmongTheOuterValues) {
  // The filter of a range join is folded from each outer row: after a row whose value is a
  // fraction (no key of the whole-number column) the rows after it still find their matches.
  for (const char* Condition : {"P.ID < V.Qty / 2", "P.ID >= V.Qty / 2 + 50", "P.ID = V.Qty / 2"}) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Condition) + (Exclusive ? " exclusive" : " shared"));
      const TRows Joined = Run(Opened(std::string("SELECT V.OrderID, P.ID FROM Visits V{x} JOIN "
                                                  "People P{x} ON ") +
                                          Condition + " NOJOINOPTIMIZE",
                                      Exclusive));
      const TRows Judged = Run(Opened(std::string("SELECT V.OrderID, P.ID FROM Visits V{x}, "
                                                  "People P{x} WHERE ") +
                                          Condition + " NOWHEREJOINS",
                                      Exclusive));
      EXPECT_FALSE(Judged.empty());
      EXPECT_EQ(Joined, Judged);
    }
  }
}

TEST_F(JoinPathTest, AnUpdateAndADeleteThroughAJoinChangeTheRowsEveryPairJudgedFinds) {
  // The target drives; the joined table is read by its key search for each target row.
  const TRows Removed = Sorted(
      Run("SELECT V.OrderID FROM Visits V, People P WHERE P.ID = V.ClientID AND P.Region = 1 "
          "NOWHEREJOINS"));
  const TRows All = Sorted(Run("SELECT OrderID FROM Visits"));
  TRows Kept;
  std::set_difference(All.begin(), All.end(), Removed.begin(), Removed.end(),
                      std::back_inserter(Kept));
  ASSERT_FALSE(Removed.empty());
  Run("DELETE FROM Visits INNER JOIN People ON ID = ClientID WHERE Region = 1");
  EXPECT_EQ(Statement->RowsAffected(), int32_t(Removed.size()));
  EXPECT_EQ(Sorted(Run("SELECT OrderID FROM Visits")), Kept);
  const TRows Updated = Sorted(
      Run("SELECT DISTINCT P.ID FROM People P, Visits V WHERE V.ClientID = P.ID AND V.Qty = 3 "
          "NOWHEREJOINS"));
  ASSERT_FALSE(Updated.empty());
  Run("UPDATE People SET Region = 99 FROM People INNER JOIN Visits ON ClientID = ID WHERE "
      "Qty = 3");
  EXPECT_EQ(Sorted(Run("SELECT ID FROM People WHERE Region = 99")), Updated);
}

TEST_F(JoinPathTest, AKeySearchFindsExactlyTheRecordsOfItsKeys) {
  // On the descending index of Region: equal keys, closed ranges (their ends included, a range
  // turned round holding nothing), the NULL keys, and the cursor's active filter, each against
  // the rows as stored; the records come in record order, each once.
  std::vector<std::pair<int32_t, std::optional<int32_t>>> People;
  for (const auto& Row : Run("SELECT ID, Region FROM People"))
    People.emplace_back(std::stoi(Row[0]),
                        Row[1].empty() ? std::nullopt : std::optional<int32_t>(std::stoi(Row[1])));
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("People");
  Cursor.OpenCursor();
  const int32_t ByRegion = Cursor.Filters().IndexPosForField(3, false);
  ASSERT_GT(ByRegion, 0);
  auto Value = [](int32_t V) {
    auto Token = std::make_unique<TCairnExprToken>();
    Token->SetTokenType(etCONST);
    Token->SetDataType(dtInteger);
    Token->SetDataSize(4);
    PutU32LE(Token->ValueBuffer(), 0, uint32_t(V));
    return Token;
  };
  struct TSearchCase {
    const char* Name;
    std::function<void(TCairnKeySearch&)> Add;
    std::function<bool(int32_t ID, std::optional<int32_t> Region)> Holds;
  };
  const std::vector<TSearchCase> Cases = {
      {"= 2", [&](TCairnKeySearch& S) { S.AddEqualKeys(*Value(2)); },
       [](int32_t, std::optional<int32_t> R) { return R == 2; }},
      {"1 to 3", [&](TCairnKeySearch& S) { S.AddKeysBetween(*Value(1), *Value(3)); },
       [](int32_t, std::optional<int32_t> R) { return R && *R >= 1 && *R <= 3; }},
      {"4 to 4", [&](TCairnKeySearch& S) { S.AddKeysBetween(*Value(4), *Value(4)); },
       [](int32_t, std::optional<int32_t> R) { return R == 4; }},
      {"3 to 1", [&](TCairnKeySearch& S) { S.AddKeysBetween(*Value(3), *Value(1)); },
       [](int32_t, std::optional<int32_t>) { return false; }},
      {"NULL", [&](TCairnKeySearch& S) { S.AddNullKeys(); },
       [](int32_t, std::optional<int32_t> R) { return !R; }},
      {"= 0 twice and NULL",
       [&](TCairnKeySearch& S) {
         S.AddEqualKeys(*Value(0));
         S.AddEqualKeys(*Value(0));
         S.AddNullKeys();
       },
       [](int32_t, std::optional<int32_t> R) { return !R || *R == 0; }},
  };
  for (bool Filtered : {false, true}) {
    if (Filtered) {
      int32_t Handle = 0;
      Cursor.AddFilter("ID > 30", nullptr, false, {}, false, false, false, false, Handle);
      Cursor.ActivateFilter(Handle);
    }
    for (const TSearchCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (Filtered ? " filtered" : ""));
      TCairnKeySearch Search(Cursor, uint8_t(ByRegion));
      Case.Add(Search);
      Search.Finish();
      std::vector<int32_t> Found;
      std::vector<int32_t> Numbers;
      std::vector<uint8_t> Record(Cursor.RecordSize());
      while (Search.ReadNext(Record)) {
        std::vector<uint8_t> Field(4);
        bool Blank = true;
        Cursor.GetField(1, Record, Field, Blank);
        Found.push_back(GetI32LE(Field, 0));
        Numbers.push_back(TCairnCursor::GetRecordNo(Record));
      }
      std::vector<int32_t> Want;
      for (const auto& [ID, Region] : People)
        if (Case.Holds(ID, Region) && (!Filtered || ID > 30)) Want.push_back(ID);
      std::sort(Found.begin(), Found.end());
      std::sort(Want.begin(), Want.end());
      EXPECT_EQ(Found, Want);
      EXPECT_TRUE(std::is_sorted(Numbers.begin(), Numbers.end()));
      EXPECT_EQ(std::adjacent_find(Numbers.begin(), Numbers.end()), Numbers.end());
      // Read again from the first record found.
      Search.Rewind();
      size_t Again = 0;
      while (Search.ReadNext(Record)) ++Again;
      EXPECT_EQ(Again, Want.size());
    }
  }
  Cursor.CloseCursor();
}

// The tables a SELECT joins to its driver are read a block at a time, but for a statement with a
// MEMO column, whose values are read row by row. Both give the same rows in the same order: a
// table joined without a condition, one joined by a condition no search serves, and a driver
// joined to both, over slots freed and taken again.
TEST_F(JoinPathTest, JoinedTablesReadInBlocksGiveTheRowsReadOneByOneGive) {
  CreateTable("Notes",
              {TestField(1, "ID", dtInteger), TestField(2, "Memo", dtBlob, 0, subMemo),
               TestField(3, "Rank", dtInteger)},
              {{1}}, {""});
  std::vector<int32_t> IDs;
  for (int32_t ID = 1; ID <= 40; ++ID) IDs.push_back(ID);
  std::shuffle(IDs.begin(), IDs.end(), std::mt19937(7));
  auto Add = [&](int32_t ID) {
    Run("INSERT INTO Notes VALUES (" + std::to_string(ID) + ", 'note " + std::to_string(ID) +
        "', " + std::to_string(ID % 7) + ")");
  };
  for (int32_t ID : IDs) Add(ID);
  Run("DELETE FROM Notes WHERE ID MOD 5 = 0");
  Add(41);
  Add(42);
  const struct {
    const char* Columns;
    const char* Rest;
  } Cases[] = {
      {"P.ID, N.ID", " FROM People P, Notes N WHERE P.ID < 8"},
      {"P.ID, N.ID, N.Rank", " FROM People P JOIN Notes N ON N.Rank > P.Region + 2"},
      {"V.OrderID, N.ID, P.ID",
       " FROM Visits V JOIN Notes N ON N.Rank = V.Qty + 0 JOIN People P ON P.ID = V.ClientID "
       "WHERE V.OrderID < 90"},
      {"N.ID, P.ID", " FROM Notes N, People P WHERE P.Region = N.Rank + 0"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Columns) + Case.Rest);
    const TRows Blocks = Run(std::string("SELECT ") + Case.Columns + Case.Rest);
    EXPECT_FALSE(Blocks.empty());
    TRows OneByOne = Run(std::string("SELECT ") + Case.Columns + ", N.Memo" + Case.Rest);
    for (auto& Row : OneByOne) Row.pop_back();
    EXPECT_EQ(Blocks, OneByOne);
  }
}

// A search of the values of a column without an index finds the records that hold the value
// (NULL: those that hold NULL) as the table is at each search: after another statement's
// changes, inside a transaction and after its rollback, each record once, in record order.
TEST_F(JoinPathTest, AValueSearchFindsTheRecordsOfItsValueAsTheTableIsNow) {
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Visits");
  Cursor.OpenCursor();
  const TCairnFieldDefinition* Qty = Cursor.GetFieldDefinitionByPos(4);
  ASSERT_TRUE(TCairnKeySearch::CanSearchValues(Cursor, *Qty));
  TCairnKeySearch Search(Cursor, *Qty);
  auto Found = [&](std::optional<int32_t> Value) {
    Search.Clear();
    if (Value) {
      std::array<uint8_t, 4> Stored{};
      PutU32LE(Stored, 0, uint32_t(*Value));
      Search.AddEqualStoredValue(Stored);
    } else {
      Search.AddNullKeys();
    }
    Search.Finish();
    std::vector<int32_t> IDs;
    std::vector<int32_t> Numbers;
    std::vector<uint8_t> Record(Cursor.RecordSize());
    while (Search.ReadNext(Record)) {
      std::vector<uint8_t> Field(4);
      bool Blank = true;
      Cursor.GetField(1, Record, Field, Blank);
      IDs.push_back(GetI32LE(Field, 0));
      Numbers.push_back(TCairnCursor::GetRecordNo(Record));
    }
    EXPECT_TRUE(std::is_sorted(Numbers.begin(), Numbers.end()));
    EXPECT_EQ(std::adjacent_find(Numbers.begin(), Numbers.end()), Numbers.end());
    std::sort(IDs.begin(), IDs.end());
    return IDs;
  };
  auto Want = [&](std::optional<int32_t> Value) {
    const std::string Condition = Value ? "Qty = " + std::to_string(*Value) : "Qty IS NULL";
    std::vector<int32_t> IDs;
    for (const auto& Row : RunBeside("SELECT OrderID FROM Visits WHERE " + Condition))
      IDs.push_back(std::stoi(Row[0]));
    std::sort(IDs.begin(), IDs.end());
    return IDs;
  };
  auto ExpectEveryValue = [&](const char* When) {
    SCOPED_TRACE(When);
    const std::optional<int32_t> Values[] = {4, 0, 12, 77, std::nullopt};
    for (const std::optional<int32_t> Value : Values) EXPECT_EQ(Found(Value), Want(Value));
  };
  ExpectEveryValue("as filled");
  EXPECT_FALSE(Found(4).empty());
  RunBeside("UPDATE Visits SET Qty = 4 WHERE OrderID < 60");
  RunBeside("UPDATE Visits SET Qty = NULL WHERE OrderID > 320");
  RunBeside("DELETE FROM Visits WHERE Qty = 12");
  RunBeside("INSERT INTO Visits VALUES (700, 3, 'ANNA0', 77)");
  ExpectEveryValue("after other statements");
  EXPECT_EQ(Found(77), std::vector<int32_t>{700});
  Database->StartTransaction();
  RunBeside("UPDATE Visits SET Qty = 77 WHERE OrderID BETWEEN 100 AND 110");
  ExpectEveryValue("in a transaction");
  Database->RollbackTransaction();
  ExpectEveryValue("rolled back");
  EXPECT_EQ(Found(77), std::vector<int32_t>{700});
  Cursor.CloseCursor();
}

namespace {

struct TWalkCase {
  const char* Name;
  const char* Walked;  // the driver's filter names its rows: read through its bitmap
  const char* Judged;  // the same rows with no filter on the driver: the cursor walks the table
};

const std::vector<TWalkCase>& WalkCases() {
  // "+ 0" keeps a condition from every index, so a single table judges it on each row; a
  // condition mixing both tables stays off the driver. The results' orders keep ties in the
  // order the driver's rows came in.
  static const std::vector<TWalkCase> Cases = {
      {"ordered by an unindexed column",
       "SELECT OrderID, ClientID, Qty FROM Visits{x} WHERE OrderID >= 50 AND OrderID < 200 "
       "ORDER BY Qty",
       "SELECT OrderID, ClientID, Qty FROM Visits{x} WHERE OrderID + 0 >= 50 AND OrderID + 0 < "
       "200 ORDER BY Qty"},
      {"a secondary index with NULL keys",
       "SELECT Qty, OrderID FROM Visits{x} WHERE ClientID = 14 OR ClientID IS NULL ORDER BY Qty",
       "SELECT Qty, OrderID FROM Visits{x} WHERE ClientID + 0 = 14 OR ClientID + 0 IS NULL "
       "ORDER BY Qty"},
      {"an indexed and an unindexed condition",
       "SELECT OrderID, Owner FROM Visits{x} WHERE Qty = 4 AND OrderID < 300 ORDER BY Owner",
       "SELECT OrderID, Owner FROM Visits{x} WHERE Qty = 4 AND OrderID + 0 < 300 ORDER BY Owner"},
      {"DISTINCT", "SELECT DISTINCT Qty FROM Visits{x} WHERE ClientID BETWEEN 10 AND 40",
       "SELECT DISTINCT Qty FROM Visits{x} WHERE ClientID + 0 BETWEEN 10 AND 40"},
      {"GROUP BY",
       "SELECT Qty, COUNT(*), MIN(OrderID), LIST(Owner) FROM Visits{x} WHERE ClientID > 30 "
       "GROUP BY Qty",
       "SELECT Qty, COUNT(*), MIN(OrderID), LIST(Owner) FROM Visits{x} WHERE ClientID + 0 > 30 "
       "GROUP BY Qty"},
      {"TOP of an unindexed order",
       "SELECT OrderID, Owner FROM Visits{x} WHERE OrderID > 100 ORDER BY Owner TOP 7",
       "SELECT OrderID, Owner FROM Visits{x} WHERE OrderID + 0 > 100 ORDER BY Owner TOP 7"},
      {"the descending index", "SELECT ID, Name FROM People{x} WHERE Region >= 2 ORDER BY Name",
       "SELECT ID, Name FROM People{x} WHERE Region + 0 >= 2 ORDER BY Name"},
      {"a join's driver",
       "SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.ClientID = P.ID WHERE "
       "P.ID > 20 NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.ClientID = P.ID WHERE "
       "(P.ID > 20 OR P.ID = V.Qty + 1000) NOJOINOPTIMIZE"},
      {"a LEFT OUTER JOIN's driver",
       "SELECT P.ID, V.OrderID FROM People P{x} LEFT OUTER JOIN Visits V{x} ON V.ClientID = "
       "P.ID WHERE P.Region = 1 NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID FROM People P{x} LEFT OUTER JOIN Visits V{x} ON V.ClientID = "
       "P.ID WHERE (P.Region = 1 OR P.ID = V.Qty + 1000) NOJOINOPTIMIZE"},
  };
  return Cases;
}

}  // namespace

TEST_F(JoinPathTest, ADriverReadThroughItsFilterBitmapGivesTheRowsOfTheCursorsWalk) {
  for (const TWalkCase& Case : WalkCases()) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (Exclusive ? " exclusive" : " shared"));
      Prepare(Opened(Case.Judged, Exclusive));
      const TRows Judged = Execute();
      EXPECT_EQ(Query().MasterSourceTable()->VisibleWalk(), nullptr);
      Prepare(Opened(Case.Walked, Exclusive));
      const TRows Walked = Execute();
      const TCairnKeySearch* Walk = Query().MasterSourceTable()->VisibleWalk();
      ASSERT_NE(Walk, nullptr);
      EXPECT_GT(Walk->Count(), 0u);
      EXPECT_FALSE(Walked.empty());
      EXPECT_EQ(Walked, Judged);
      // Executed again, the same rows once.
      EXPECT_EQ(Execute(), Judged);
    }
  }
}

TEST_F(JoinPathTest, AWalkedDriverReadsItsTableAsItIsAtEachExecution) {
  // Another statement deletes from the range, inserts into it, moves a row out of it and one
  // into it between executions; the result is edited in between. Each execution gives what a
  // fresh statement that walks the table gives.
  const std::string Walked =
      "SELECT OrderID, ClientID, Qty FROM Visits WHERE OrderID >= ? AND OrderID < ? ORDER BY Qty";
  auto Judged = [this](int32_t Low, int32_t High) {
    return RunBeside(
        "SELECT OrderID, ClientID, Qty FROM Visits WHERE OrderID + 0 >= " + std::to_string(Low) +
        " AND OrderID + 0 < " + std::to_string(High) + " ORDER BY Qty");
  };
  const std::vector<const char*> Changes = {
      "DELETE FROM Visits WHERE OrderID = 101",
      "INSERT INTO Visits VALUES (101, 14, 'ANNA0', 5)",
      "UPDATE Visits SET OrderID = 1000 WHERE OrderID = 150",
      "UPDATE Visits SET OrderID = 150 WHERE OrderID = 320",
      "DELETE FROM Visits WHERE OrderID >= 100 AND OrderID < 200",
  };
  Prepare(Walked);
  for (size_t At = 0; At <= Changes.size(); ++At) {
    SCOPED_TRACE(At == 0 ? std::string("before") : Changes[At - 1]);
    const TRows Got = Execute({"100", "200"});
    EXPECT_EQ(Got, Judged(100, 200));
    if (At > 0 && At < Changes.size())
      EXPECT_NE(Query().MasterSourceTable()->VisibleWalk(), nullptr);
    ASSERT_NE(LastResult, nullptr);
    std::vector<uint8_t> Record(LastResult->RecordSize());
    LastResult->SetToBegin();
    if (LastResult->GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      PutU32LE(Value, 0, 9999);
      LastResult->PutField(3, Record, std::span<const uint8_t>(Value));
      LastResult->ModifyRecord(Record);
      // The edited result reads back as edited.
      const TRows Edited = Rows(*LastResult);
      ASSERT_EQ(Edited.size(), Got.size());
      EXPECT_TRUE(std::any_of(Edited.begin(), Edited.end(),
                              [](const auto& Row) { return Row[2] == "9999"; }));
    }
    if (At < Changes.size()) RunBeside(Changes[At]);
  }
}

TEST_F(JoinPathTest, AWalkedDriverReportsProgressRowByRow) {
  // The progress count follows the records the walk reads: the steps come as the rows go by,
  // not all at the end, and an abort at the first report leaves part of the result.
  const char* const Text = "SELECT ID, Name FROM People WHERE ID > 0 ORDER BY Name";
  std::vector<uint16_t> Reports;
  Prepare(Text);
  Statement->SetOnAbortProgress([&](uint16_t Percent, bool&) { Reports.push_back(Percent); });
  EXPECT_EQ(Execute().size(), 60u);
  ASSERT_NE(Query().MasterSourceTable()->VisibleWalk(), nullptr);
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports.back(), 100);
  EXPECT_GE(Reports.size(), 19u);
  EXPECT_TRUE(std::is_sorted(Reports.begin(), Reports.end()));
  Reports.clear();
  Prepare(Text);
  Statement->SetOnAbortProgress([&](uint16_t Percent, bool& Abort) {
    Reports.push_back(Percent);
    Abort = true;
  });
  const size_t Partial = Execute().size();
  EXPECT_EQ(Reports.size(), 1u);
  EXPECT_GT(Partial, 0u);
  EXPECT_LT(Partial, 60u);
}

TEST_F(JoinPathTest, AnInSubSelectsLiveResultGivesTheValuesOfItsCannedForm) {
  // A live sub-select's values are read through its filter's bitmap; "+ 0" in its column makes
  // the same sub-select canned, whose result table its cursor walks. Both give the same rows:
  // NULLs among the values, the descending index, a condition no index serves, no values at all.
  struct TInCase {
    const char* Live;
    const char* Canned;
  };
  const std::vector<TInCase> Cases = {
      {"SELECT OrderID, Qty FROM Visits{x} WHERE ClientID IN (SELECT ID FROM People{x} WHERE "
       "Region = 1)",
       "SELECT OrderID, Qty FROM Visits{x} WHERE ClientID IN (SELECT ID + 0 FROM People{x} "
       "WHERE Region = 1)"},
      {"SELECT OrderID FROM Visits{x} WHERE Qty IN (SELECT Region FROM People{x} WHERE "
       "Region >= 2 OR Region IS NULL)",
       "SELECT OrderID FROM Visits{x} WHERE Qty IN (SELECT Region + 0 FROM People{x} WHERE "
       "Region >= 2 OR Region IS NULL)"},
      {"SELECT ID, Name FROM People{x} WHERE ID IN (SELECT ClientID FROM Visits{x} WHERE "
       "ClientID < 30 AND Qty > 6)",
       "SELECT ID, Name FROM People{x} WHERE ID IN (SELECT ClientID + 0 FROM Visits{x} WHERE "
       "ClientID < 30 AND Qty > 6)"},
      {"SELECT ID FROM People{x} WHERE ID NOT IN (SELECT ClientID FROM Visits{x} WHERE "
       "ClientID > 40)",
       "SELECT ID FROM People{x} WHERE ID NOT IN (SELECT ClientID + 0 FROM Visits{x} WHERE "
       "ClientID > 40)"},
      {"SELECT ID FROM People{x} WHERE ID IN (SELECT ClientID FROM Visits{x} WHERE "
       "ClientID > 1000)",
       "SELECT ID FROM People{x} WHERE ID IN (SELECT ClientID + 0 FROM Visits{x} WHERE "
       "ClientID > 1000)"},
  };
  for (const TInCase& Case : Cases) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Live) + (Exclusive ? " exclusive" : " shared"));
      Prepare(Opened(Case.Canned, Exclusive));
      const TRows Canned = Execute();
      ASSERT_EQ(Query().FSubQueries.size(), 1u);
      EXPECT_FALSE(Query().FSubQueries[0]->FLiveResult);
      Prepare(Opened(Case.Live, Exclusive));
      EXPECT_EQ(Execute(), Canned);
      ASSERT_EQ(Query().FSubQueries.size(), 1u);
      EXPECT_TRUE(Query().FSubQueries[0]->FLiveResult);
      // Again, after another statement changed the searched values.
      if (Exclusive) continue;
      RunBeside("UPDATE People SET Region = 1 WHERE ID = 33");
      RunBeside("UPDATE Visits SET ClientID = 2, Qty = 9 WHERE OrderID = 250");
      const TRows Again = Execute();
      Prepare(Opened(Case.Canned, Exclusive));
      EXPECT_EQ(Again, Execute());
    }
  }
}

TEST_F(JoinPathTest, AVisibleRecordWalkReadsTheRecordsOfTheCursorsPhysicalWalk) {
  // Without an active filter the bitmap answers for nothing; with one, the walk reads the
  // records the cursor's physical walk reads, in the same order, also after another statement
  // deleted and changed records (the walk then declines, or skips what is gone).
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Visits");
  Cursor.OpenCursor();
  Cursor.SetCurrentIndexPos(PhysicalOrderPos);
  std::vector<uint8_t> Record(Cursor.RecordSize());
  auto CursorWalk = [&] {
    std::vector<int32_t> Numbers;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) Numbers.push_back(TCairnCursor::GetRecordNo(Record));
    return Numbers;
  };
  {
    TCairnKeySearch Walk(Cursor, PhysicalOrderPos);
    EXPECT_FALSE(Walk.AddVisibleRecords());
    EXPECT_EQ(Walk.Count(), 0u);
  }
  int32_t Handle = 0;
  Cursor.AddFilter("ClientID > 30 AND Qty <> 4", nullptr, false, {}, false, false, false, false,
                   Handle);
  Cursor.ActivateFilter(Handle);
  // The last changes come inside a transaction, whose writes move no stamp the cursor sees.
  const std::vector<const char*> Changes = {
      "",
      "DELETE FROM Visits WHERE OrderID = 120",
      "UPDATE Visits SET Qty = 4 WHERE OrderID = 130",
      "UPDATE Visits SET ClientID = 60, Qty = 1 WHERE ClientID = 5",
      "UPDATE Visits SET ClientID = 61, Qty = 1 WHERE ClientID = 7",
      "DELETE FROM Visits WHERE ClientID = 35"};
  for (size_t At = 0; At < Changes.size(); ++At) {
    const char* Change = Changes[At];
    SCOPED_TRACE(Change);
    if (At == 4) Database->StartTransaction();
    if (*Change) RunBeside(Change);
    TCairnKeySearch Walk(Cursor, PhysicalOrderPos);
    std::vector<int32_t> Walked;
    if (Walk.AddVisibleRecords()) {
      Walk.Finish();
      while (Walk.ReadNext(Record)) {
        Walked.push_back(TCairnCursor::GetRecordNo(Record));
        EXPECT_EQ(Walk.CurrentRecord(), Walked.back());
      }
    } else {
      EXPECT_NE(*Change, '\0') << "a freshly filtered cursor's bitmap answers";
      Walked = CursorWalk();
    }
    const std::vector<int32_t> Want = CursorWalk();
    EXPECT_FALSE(Want.empty());
    EXPECT_EQ(Walked, Want);
  }
  Database->RollbackTransaction();
  Cursor.CloseCursor();
}

// A join whose condition bounds an indexed column of its target from below and from above reads
// the keys between the bounds for each outer row, and gives the rows every pair judged gives, in
// the same order where the joins keep their order: inclusive and exclusive bounds, bounds that
// cross (nothing between), NULL bounds and NULL keys (NULL >= NULL holds), a descending index, a
// further condition, a bound that keeps a type of its own (a fraction), FROM a, b WHERE, day keys,
// a table joined to itself, shared and exclusive; a LEFT OUTER JOIN keeps the rows whose range
// holds nothing.
TEST_F(JoinPathTest, ARangeJoinReadsTheKeysBetweenItsBoundsAsPairsJudgedFindThem) {
  CreateTable("Stays", {TestField(1, "ID", dtInteger), TestField(2, "D", dtDate)}, {{1}, {2}},
              {"", "ByD"});
  TRows Stays;
  for (int32_t ID = 40; ID >= 1; --ID) Stays.push_back({std::to_string(ID)});
  Insert("Stays", Stays);
  Run("UPDATE Stays SET D = CURRENT_DATE + ID MOD 9 WHERE ID MOD 7 <> 0");
  const std::vector<TJoinCase> Cases = {
      {"inclusive bounds",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID >= V.Qty AND "
       "P.ID <= V.Qty + 2 NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID >= V.Qty AND "
       "P.ID <= V.Qty + 2 NOWHEREJOINS",
       false},
      {"exclusive bounds",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID > V.Qty AND "
       "P.ID < V.Qty * 2 NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID > V.Qty AND "
       "P.ID < V.Qty * 2 NOWHEREJOINS",
       false},
      {"bounds that cross",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID >= V.Qty * 5 AND "
       "P.ID <= V.Qty + 10 NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID >= V.Qty * 5 AND "
       "P.ID <= V.Qty + 10 NOWHEREJOINS",
       false},
      {"NULL bounds and NULL keys",
       "SELECT P.ID, V.OrderID FROM People P{x} JOIN Visits V{x} ON V.ClientID >= P.Region AND "
       "V.ClientID <= P.Region + 3 NOJOINOPTIMIZE",
       "SELECT P.ID, V.OrderID FROM People P{x}, Visits V{x} WHERE V.ClientID >= P.Region AND "
       "V.ClientID <= P.Region + 3 NOWHEREJOINS",
       false},
      {"descending index",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.Region >= V.Qty AND "
       "P.Region <= V.Qty + 1 NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.Region >= V.Qty AND "
       "P.Region <= V.Qty + 1 NOWHEREJOINS",
       false},
      {"a further condition",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID >= V.Qty AND "
       "P.ID <= V.Qty + 20 AND P.Region <> 2 NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID >= V.Qty AND "
       "P.ID <= V.Qty + 20 AND P.Region <> 2 NOWHEREJOINS",
       false},
      {"a fraction as a bound",
       "SELECT V.OrderID, P.ID FROM Visits V{x} JOIN People P{x} ON P.ID >= V.Qty / 4 AND "
       "P.ID <= V.Qty / 4 + 1 NOJOINOPTIMIZE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID >= V.Qty / 4 AND "
       "P.ID <= V.Qty / 4 + 1 NOWHEREJOINS",
       false},
      {"FROM a, b WHERE",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID >= V.Qty AND "
       "P.ID <= V.ClientID",
       "SELECT V.OrderID, P.ID FROM Visits V{x}, People P{x} WHERE P.ID >= V.Qty AND "
       "P.ID <= V.ClientID NOWHEREJOINS",
       false},
      {"day keys",
       "SELECT A.ID, B.ID FROM Stays A JOIN Stays B ON B.D >= A.D AND B.D <= A.D + 1 "
       "NOJOINOPTIMIZE",
       "SELECT A.ID, B.ID FROM Stays A, Stays B WHERE B.D >= A.D AND B.D <= A.D + 1 "
       "NOWHEREJOINS",
       true},
      {"a table joined to itself",
       "SELECT A.ID, B.ID FROM People A JOIN People B ON B.ID >= A.ID - 1 AND B.ID < A.ID + 2 "
       "WHERE A.ID <= 55",
       "SELECT A.ID, B.ID FROM People A, People B WHERE B.ID >= A.ID - 1 AND B.ID < A.ID + 2 "
       "AND A.ID <= 55 NOWHEREJOINS",
       true},
  };
  for (const TJoinCase& Case : Cases) {
    for (bool Exclusive : {false, true}) {
      if (Exclusive && Case.SelfJoin) continue;
      SCOPED_TRACE(std::string(Case.Name) + (Exclusive ? " exclusive" : " shared"));
      const TRows Judged = Run(Opened(Case.Judged, Exclusive));
      Prepare(Opened(Case.Keyed, Exclusive));
      const TRows Keyed = Execute({}, true);
      EXPECT_TRUE(PlanHasUnwrapped("between the bounds of its")) << Plan;
      EXPECT_FALSE(Keyed.empty());
      if (std::string(Case.Keyed).find("NOJOINOPTIMIZE") != std::string::npos)
        EXPECT_EQ(Keyed, Judged);
      else
        EXPECT_EQ(Sorted(Keyed), Sorted(Judged));
    }
  }
  // Every person with each visit whose client lies in [ID, ID + 2), or once with NULLs.
  const TRows People = Run("SELECT ID FROM People");
  const TRows Visits = Run("SELECT OrderID, ClientID FROM Visits");
  TRows Want;
  for (const auto& Person : People) {
    bool Matched = false;
    for (const auto& Visit : Visits) {
      if (Visit[1].empty() || std::stoi(Visit[1]) < std::stoi(Person[0]) ||
          std::stoi(Visit[1]) >= std::stoi(Person[0]) + 2)
        continue;
      Want.push_back({Person[0], Visit[0]});
      Matched = true;
    }
    if (!Matched) Want.push_back({Person[0], ""});
  }
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "left outer exclusive" : "left outer shared");
    Prepare(
        Opened("SELECT P.ID, V.OrderID FROM People P{x} LEFT OUTER JOIN Visits V{x} ON "
               "V.ClientID >= P.ID AND V.ClientID < P.ID + 2",
               Exclusive));
    const TRows Rows = Execute({}, true);
    EXPECT_TRUE(PlanHasUnwrapped("between the bounds of its")) << Plan;
    EXPECT_EQ(Sorted(Rows), Sorted(Want));
    EXPECT_TRUE(std::any_of(Rows.begin(), Rows.end(), [](const auto& R) { return R[1].empty(); }));
  }
}

TEST_F(JoinPathTest, ARangeOfWholeNumbersDecidesItsBoundsByTheNumbersItsRecordsHold) {
  // SMALLINT, LARGEINT and DATE columns under indexes, NULL on every eighth row, bounded by
  // values of their own type, by wider values beyond what the column holds (which bound nothing
  // beyond its own range), by fractions, by open bounds at the edge of a value, and with a third
  // conjunct that the bounds cannot decide: each gives the rows of every pair judged, in the same
  // order, and the bounds alone decide where they are the whole condition.
  CreateKinds(7);
  const struct {
    const char* Condition;
    bool Decides;
    bool Found;
  } Cases[] = {
      {"B.S >= A.S AND B.S <= A.S + 1", true, true},
      {"B.S > A.ID - 70000 AND B.S < A.ID + 70000", true, true},
      {"B.S > A.ID + 70000 AND B.S < A.ID + 80000", true, false},
      {"B.S > A.S AND B.S < A.S + 1", true, false},
      {"B.L >= A.L AND B.L < A.L + 2000000000", true, true},
      {"B.L > A.L - 1 AND B.L <= A.L", true, true},
      {"B.ID > A.L AND B.ID <= A.ID + 2", true, false},
      {"B.ID >= A.L / 1000000000 AND B.ID < A.L / 1000000000 + 2", true, true},
      {"B.D >= A.D AND B.D < A.D + 2", true, true},
      {"B.ID > A.S AND B.ID < A.S + 3 AND B.ID <> 5", false, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Condition);
    const TRows Judged = Run(std::string("SELECT A.ID, B.ID FROM Kinds A, Kinds B WHERE ") +
                             Case.Condition + " NOWHEREJOINS");
    Prepare(std::string("SELECT A.ID, B.ID FROM Kinds A JOIN Kinds B ON ") + Case.Condition +
            " NOJOINOPTIMIZE");
    const TRows Keyed = Execute({}, true);
    EXPECT_TRUE(PlanHasUnwrapped("between the bounds of its")) << Plan;
    EXPECT_EQ(Keyed, Judged);
    EXPECT_EQ(Judged.empty(), !Case.Found);
    const TCairnSourceTable& Driver = *Query().MasterSourceTable();
    ASSERT_EQ(Driver.FJoins.size(), 1u);
    EXPECT_EQ(Driver.FJoins[0]->FKeyDecides, Case.Decides);
  }
}

TEST_F(JoinPathTest, ACompoundKeyJoinSearchesTheKeysEqualOverEveryFieldItsConditionNames) {
  // An index on three fields of Lines (C, Q, D), NULL in C and in D on some rows: a join naming
  // the first two or all three walks the keys equal over them, a join naming the first and the
  // third only the first's; values of another type (a day moved by a number) and NULLs (NULL =
  // NULL holds) fall back to the fields before them. Each gives the rows of every pair judged,
  // in the same order; the driver from another table, shared and exclusive.
  CreateTable("Lines",
              {TestField(1, "ID", dtInteger), TestField(2, "C", dtInteger),
               TestField(3, "Q", dtInteger), TestField(4, "D", dtDate)},
              {{1}, {2, 3, 4}}, {"", "ByCQD"});
  std::vector<int32_t> IDs;
  for (int32_t ID = 1; ID <= 120; ++ID) IDs.push_back(ID);
  std::shuffle(IDs.begin(), IDs.end(), std::mt19937(11));
  TRows Lines;
  for (int32_t ID : IDs) Lines.push_back({std::to_string(ID)});
  Insert("Lines", Lines);
  Run("UPDATE Lines SET C = ID MOD 5, Q = ID MOD 3 WHERE ID MOD 13 <> 0");
  Run("UPDATE Lines SET Q = ID MOD 3 WHERE ID MOD 13 = 0");
  Run("UPDATE Lines SET D = CURRENT_DATE + ID MOD 4 WHERE ID MOD 11 <> 0");
  const struct {
    const char* Condition;
    const char* Plan;
    bool SelfJoin;
  } Cases[] = {
      {"B.C = A.C AND B.Q = A.Q", "over its first 2 key fields", true},
      {"B.Q = A.Q AND B.C = A.C AND B.D = A.D", "over its first 3 key fields", true},
      {"B.C = A.C AND B.D = A.D", "ByCQD for each row", true},
      {"B.C = A.C AND B.Q = A.Q AND B.D = A.D + 1", "over its first 3 key fields", true},
      {"B.C = A.C AND B.Q = A.Q AND B.ID > A.ID", "over its first 2 key fields", true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Condition);
    const TRows Judged = Run(std::string("SELECT A.ID, B.ID FROM Lines A, Lines B WHERE ") +
                             Case.Condition + " NOWHEREJOINS");
    Prepare(std::string("SELECT A.ID, B.ID FROM Lines A JOIN Lines B ON ") + Case.Condition +
            " NOJOINOPTIMIZE");
    const TRows Keyed = Execute({}, true);
    EXPECT_TRUE(PlanHasUnwrapped(Case.Plan)) << Plan;
    EXPECT_FALSE(Judged.empty());
    EXPECT_EQ(Keyed, Judged);
  }
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "from People exclusive" : "from People shared");
    const TRows Judged =
        Run(Opened("SELECT P.ID, L.ID FROM People P{x}, Lines L{x} WHERE "
                   "L.C = P.Region AND L.Q = P.ID MOD 3 NOWHEREJOINS",
                   Exclusive));
    Prepare(
        Opened("SELECT P.ID, L.ID FROM People P{x} JOIN Lines L{x} ON L.C = P.Region AND "
               "L.Q = P.ID MOD 3 NOJOINOPTIMIZE",
               Exclusive));
    const TRows Keyed = Execute({}, true);
    EXPECT_TRUE(PlanHasUnwrapped("over its first 2 key fields")) << Plan;
    EXPECT_FALSE(Judged.empty());
    EXPECT_EQ(Keyed, Judged);
  }
  // The search itself finds exactly the records of the keys equal over the values given, one,
  // two or three of them, and those between two whole-number bounds of the first field.
  const TRows Stored = Run("SELECT ID, C, Q, D FROM Lines");
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Lines");
  Cursor.OpenCursor();
  const int32_t ByCQD = Cursor.Filters().IndexPosForField(2, false);
  ASSERT_GT(ByCQD, 0);
  std::vector<uint8_t> Day(4);
  {
    TCairnCursor Probe(*Database);
    Probe.SetTableName("Lines");
    Probe.OpenCursor();
    std::vector<uint8_t> Record(Probe.RecordSize());
    // A record whose D is today + 2 (ID MOD 4 = 2) gives that day's stored bytes.
    while (Probe.GetNextRecord(Record) == 0) {
      const TCairnFieldDefinition& D = *Probe.GetFieldDefinition(4);
      const TCairnFieldDefinition& ID = *Probe.GetFieldDefinition(1);
      if (Record[D.Offset] == 0 || ReadWholeNumber(dtInteger, &Record[ID.Offset + 1u]) % 4 != 2)
        continue;
      std::copy_n(Record.begin() + D.Offset + 1, 4, Day.begin());
      break;
    }
  }
  const auto Bytes = [](int32_t V) {
    std::vector<uint8_t> B(4);
    PutU32LE(B, 0, uint32_t(V));
    return B;
  };
  const struct {
    const char* Name;
    int32_t Fields;  // 1 to 3: C = 2, Q = 1, D = today + 2; 0: C between 1 and 3
  } Searches[] = {{"C", 1}, {"C and Q", 2}, {"C, Q and D", 3}, {"C 1 to 3", 0}};
  for (const auto& Case : Searches) {
    SCOPED_TRACE(Case.Name);
    TCairnKeySearch Search(Cursor, uint8_t(ByCQD));
    ASSERT_NE(Search.NextKeyField(0), nullptr);
    ASSERT_NE(Search.NextKeyField(1), nullptr);
    EXPECT_EQ(Search.NextKeyField(2), nullptr);
    if (Case.Fields == 0) {
      ASSERT_TRUE(Search.AddWholeNumbersBetween(1, 3));
    } else {
      if (Case.Fields >= 2) Search.AddNextKeyValue(Bytes(1));
      if (Case.Fields >= 3) Search.AddNextKeyValue(Day);
      Search.AddEqualStoredValue(Bytes(2));
    }
    Search.Finish();
    size_t Want = 0;
    for (const auto& Row : Stored) {
      const bool Holds = Case.Fields == 0
                             ? !Row[1].empty() && std::stoi(Row[1]) >= 1 && std::stoi(Row[1]) <= 3
                             : Row[1] == "2" && (Case.Fields < 2 || Row[2] == "1") &&
                                   (Case.Fields < 3 ||
                                    (std::stoi(Row[0]) % 11 != 0 && std::stoi(Row[0]) % 4 == 2));
      Want += Holds ? 1 : 0;
    }
    EXPECT_GT(Want, 0u);
    EXPECT_EQ(Search.Count(), Want);
  }
}

TEST_F(JoinPathTest, ARangeJoinWalkedFromItsKeptLeafGivesThePairsJudgedInEveryOuterOrder) {
  // Marks: K under an index of many leaves, each value on three rows (runs of equal keys cross
  // leaves) and NULL on every fiftieth. Probes, in record order: values ascending, then
  // descending, then shuffled, and NULLs, so that each search starts in the leaf the last one
  // kept, after it or before it. Bounds that are a column plus or minus a constant (read from the
  // driver's record), closed and open, narrow and across leaves, crossing, from two columns,
  // wrapping around past the high end of INTEGER as the evaluation wraps: each
  // gives the rows of every pair judged, in the same order. After another session's changes move
  // keys and split leaves, the prepared join searches them as they are then.
  CreateTable("Marks", {TestField(1, "ID", dtInteger), TestField(2, "K", dtInteger)}, {{1}, {2}},
              {"", "ByK"});
  std::mt19937 Random(86);
  TRows Marks;
  for (int32_t ID = 1; ID <= 3000; ++ID)
    Marks.push_back({std::to_string(ID), ID % 50 == 0 ? "" : std::to_string(ID / 3)});
  // Keys at the low end of INTEGER, which a bound that wraps around past its high end reaches.
  for (int32_t K = 0; K < 3; ++K)
    Marks.push_back({std::to_string(3001 + K), std::to_string(-2147483640 + K)});
  std::shuffle(Marks.begin(), Marks.end(), Random);
  Insert("Marks", Marks);
  CreateTable("Probes", {TestField(1, "ID", dtInteger), TestField(2, "V", dtInteger)}, {{1}}, {""});
  TRows Probes;
  const auto Probe = [&](const std::string& V) {
    Probes.push_back({std::to_string(Probes.size() + 1), V});
  };
  for (int32_t V = -5; V <= 1010; V += 19) Probe(std::to_string(V));
  for (int32_t V = 1010; V >= -5; V -= 23) Probe(std::to_string(V));
  for (int32_t N = 0; N < 40; ++N) Probe(std::to_string(int32_t(Random() % 1016) - 5));
  Probe("");
  Probe("500");
  Probe("2147483640");
  const std::string Wrapping = Probes.back()[0];
  Insert("Probes", Probes);
  const char* const Conditions[] = {
      "M.K >= P.V AND M.K <= P.V + 2", "M.K > P.V - 3 AND M.K < P.V + 40",
      "M.K >= P.V AND M.K <= P.V",     "M.K >= P.V + 5 AND M.K <= P.V",
      "M.K >= P.ID AND M.K < P.V",     "M.K >= P.V + 10 AND M.K <= P.V + 20",
  };
  const auto Check = [&](const char* Condition, bool Exclusive) {
    SCOPED_TRACE(std::string(Condition) + (Exclusive ? " exclusive" : " shared"));
    const TRows Judged =
        Run(Opened(std::string("SELECT P.ID, M.ID FROM Probes P{x}, Marks M{x} WHERE ") +
                       Condition + " NOWHEREJOINS",
                   Exclusive));
    Prepare(Opened(std::string("SELECT P.ID, M.ID FROM Probes P{x} JOIN Marks M{x} ON ") +
                       Condition + " NOJOINOPTIMIZE",
                   Exclusive));
    const TRows Keyed = Execute({}, true);
    EXPECT_TRUE(PlanHasUnwrapped("between the bounds of its")) << Plan;
    EXPECT_EQ(Keyed, Judged);
    const TCairnSourceTable& Driver = *Query().MasterSourceTable();
    EXPECT_NE(Driver.FJoins.at(0)->FKeyStored.Field, nullptr);
    EXPECT_NE(Driver.FJoins.at(0)->FKeyHighStored.Field, nullptr);
    return Judged;
  };
  size_t Found = 0;
  for (const char* Condition : Conditions)
    for (bool Exclusive : {false, true}) {
      const TRows Rows = Check(Condition, Exclusive);
      Found += Rows.size();
      // The wrapped bounds meet the keys at the low end.
      if (Condition == Conditions[5])
        for (const char* Mark : {"3001", "3002", "3003"})
          EXPECT_NE(std::find(Rows.begin(), Rows.end(), std::vector<std::string>{Wrapping, Mark}),
                    Rows.end());
    }
  EXPECT_GT(Found, 10000u);

  TTempDirectory OtherPrivate;
  TCairnSessionManager Other(InitializedEngine());
  Other.SetPrivateDirectory(OtherPrivate.Path());
  TCairnDatabaseManager* OtherDatabase = Other.OpenDatabase("Data", Directory.Path());
  const auto RunOther = [&](const std::string& Text) { RunOn(*OtherDatabase, Text); };
  for (const char* Condition : {Conditions[0], Conditions[1]}) {
    SCOPED_TRACE(std::string(Condition) + " after the other session's changes");
    const std::string Judged = std::string("SELECT P.ID, M.ID FROM Probes P, Marks M WHERE ") +
                               Condition + " NOWHEREJOINS";
    Prepare(std::string("SELECT P.ID, M.ID FROM Probes P JOIN Marks M ON ") + Condition +
            " NOJOINOPTIMIZE");
    EXPECT_EQ(Execute(), RunBeside(Judged));
    RunOther("DELETE FROM Marks WHERE K >= 100 AND K < 160");
    RunOther("UPDATE Marks SET K = K + 1 WHERE ID MOD 7 = 0");
    for (int32_t N = 0; N < 400; ++N)
      RunOther("INSERT INTO Marks VALUES (" + std::to_string(Marks.size() + 1 + N) + ", " +
               std::to_string(300 + N % 4) + ")");
    Marks.resize(Marks.size() + 400);
    const TRows After = Execute();
    EXPECT_EQ(After, RunBeside(Judged));
    EXPECT_TRUE(std::any_of(After.begin(), After.end(),
                            [&](const auto& Row) { return std::stoi(Row[1]) > 3000; }));
  }
  Other.CloseDatabase(OtherDatabase);
}
