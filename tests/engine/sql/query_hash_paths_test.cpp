// Grouping, DISTINCT and UNION give exactly the rows, in exactly the order, whether their groups
// and digests stay in memory or pass the memory bound: the groups then go through sorted runs on
// file, the distinct rows beyond it too, and a UNION to the "Merge" index. NULL groups, text
// grouped as the index compares it, aggregates over NULLs, HAVING, ORDER BY ties, TOP, RUNSUM,
// UNION ALL against UNION, results asked live or canned. Nothing stays behind in the private
// folder and no file stays open, also when a statement fails or is stopped halfway.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

const char* const Names[] = {"anna", "Anna", "BERT", "bert", "Carla", "dirk", "Elena", "frans"};

// Budgets in bytes: the default, one that holds nothing, and two that hold some groups and
// digests but not all of them.
const size_t Budgets[] = {TCairnQueryManager::DefaultHashMemoryBudget, 1, 3000, 20000};

class HashPathTest : public SQLStatementTest {
 protected:
  HashPathTest() {
    CreateTable("Items",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 12),
                 TestField(3, "G", dtInteger), TestField(4, "Amount", dtInteger),
                 TestField(5, "F", dtFloat), TestField(6, "L", dtLargeInt)},
                {{1}}, {""});
    std::vector<int32_t> IDs;
    for (int32_t ID = 1; ID <= 400; ++ID) IDs.push_back(ID);
    // Appended in a shuffled order, so that key order and record order differ.
    std::mt19937 Random(4711);
    std::shuffle(IDs.begin(), IDs.end(), Random);
    for (const int32_t ID : IDs)
      AddItem(ID, std::string(Names[ID % 8]) + std::to_string(ID % 3),
              ID % 9 == 0 ? std::nullopt : std::optional<int32_t>(ID % 17),
              ID % 7 == 0 ? std::nullopt : std::optional<int32_t>((ID * 37) % 101 - 20),
              (ID % 11) * 0.5, ID);
  }

  void AddItem(int32_t ID, const std::string& Name, std::optional<int32_t> G,
               std::optional<int32_t> Amount, double F, int64_t L) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Items");
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Cursor.InitRecord(Record);
    std::array<uint8_t, 16> Bytes{};
    auto Put = [&](int32_t Field, size_t Size) {
      Cursor.PutField(Field, Record, std::span<const uint8_t>(Bytes.data(), Size));
    };
    PutI32LE(Bytes, 0, ID), Put(1, 4);
    Cursor.PutField(2, Record,
                    std::span(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1));
    if (G) PutI32LE(Bytes, 0, *G), Put(3, 4);
    if (Amount) PutI32LE(Bytes, 0, *Amount), Put(4, 4);
    PutF64LE(Bytes, 0, F), Put(5, 8);
    PutU64LE(Bytes, 0, uint64_t(L)), Put(6, 8);
    Cursor.AppendRecord(Record);
    Cursor.CloseCursor();
  }

  // The names in the private folder and the count of open files, which the execution must
  // leave as it found them.
  struct TFiles {
    std::set<std::string> Names;
    size_t Open = 0;
    bool operator==(const TFiles&) const = default;
  };
  TFiles Files() const {
    TFiles Result;
    for (const auto& Entry : std::filesystem::directory_iterator(Private.Path()))
      Result.Names.insert(Entry.path().filename().string());
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++Result.Open;
    return Result;
  }

  // The rows of the statement under the budget; the files are checked around the execution.
  TRows RowsWith(const std::string& Text, size_t Budget, bool Live) {
    Prepare(Text, Live);
    Query().FHashMemoryBudget = Budget;
    const TFiles Before = Files();
    TRows Rows = Execute();
    EXPECT_EQ(Files(), Before) << Text << " with " << Budget;
    // Each row holds the hash of what it holds: later merges and digests rely on it.
    TCairnCursor& Result = *Statement->ResultCursor();
    std::vector<uint8_t> Record(Result.RecordSize());
    size_t Wrong = 0;
    for (Result.SetToBegin(); Result.GetNextRecord(Record) == 0;)
      if (TCairnCursor::GetRecordHash(Record) != Result.CalcRecordHash(Record)) ++Wrong;
    EXPECT_EQ(Wrong, 0u) << Text << " with " << Budget;
    return Rows;
  }

  // The record IDs of the last result's rows, in their order.
  std::vector<std::string> RecordIDs() {
    TCairnCursor& Result = *Statement->ResultCursor();
    std::vector<uint8_t> Record(Result.RecordSize());
    std::vector<std::string> IDs;
    for (Result.SetToBegin(); Result.GetNextRecord(Record) == 0;)
      IDs.push_back(std::to_string(TCairnCursor::GetRecordID(Record)));
    return IDs;
  }
};

struct THashCase {
  const char* Text;
  bool Sorts;  // grouping or DISTINCT: a budget of one byte sorts runs out to files; a UNION
               // alone never does
};

const THashCase Cases[] = {
    // Groups: NULL groups, aggregates over NULLs, text grouped as the index compares it.
    {"SELECT G, COUNT(*), COUNT(Amount), SUM(Amount), MIN(Name), MAX(Name), AVG(Amount), "
     "AVG(F), STDDEV(F), MIN(Amount), MAX(L) FROM Items GROUP BY G",
     true},
    {"SELECT Name, COUNT(*), SUM(L) FROM Items GROUP BY Name", true},
    {"SELECT Amount, G, COUNT(*) FROM Items WHERE ID > 30 GROUP BY Amount, G", true},
    // Ties of the order fall to the order the groups began in.
    {"SELECT G, COUNT(*) AS C FROM Items GROUP BY G ORDER BY C", true},
    {"SELECT G, SUM(Amount) AS S FROM Items GROUP BY G HAVING SUM(Amount) > 100 ORDER BY S DESC",
     true},
    {"SELECT G, MAX(Amount) - MIN(Amount) AS R FROM Items GROUP BY G HAVING MAX(Amount) > 70",
     true},
    {"SELECT G, SUM(Amount), RUNSUM(Amount) FROM Items GROUP BY G", true},
    {"SELECT UPPER(Name) AS U, MIN(ID), MAX(ID), COUNT(G) FROM Items GROUP BY 1", true},
    {"SELECT G, COUNT(*) AS C FROM Items GROUP BY G ORDER BY C DESC TOP 3", true},
    // Distinct rows: in the order they first came, the source's record order, an order with
    // ties, a case-insensitive order, TOP.
    {"SELECT DISTINCT Name FROM Items", true},
    {"SELECT DISTINCT G, Amount FROM Items", true},
    {"SELECT DISTINCT Amount, G FROM Items ORDER BY G", true},
    {"SELECT DISTINCT Name, G FROM Items WHERE Amount IS NULL ORDER BY Name NOCASE", true},
    {"SELECT DISTINCT Amount FROM Items ORDER BY Amount DESC TOP 7", true},
    {"SELECT DISTINCT Name FROM Items TOP 5", true},
    {"SELECT DISTINCT ID, G FROM Items WHERE ID < 50", true},
    // Unions: repeats within and across the members, a first member with repeats of its own,
    // more members, UNION ALL.
    {"SELECT Name, G FROM Items WHERE ID < 100 UNION SELECT Name, G FROM Items WHERE ID >= 50",
     false},
    {"SELECT G FROM Items UNION SELECT Amount FROM Items", false},
    {"SELECT DISTINCT G FROM Items UNION SELECT Amount FROM Items WHERE ID > 200 ORDER BY 1", true},
    {"SELECT Name, G FROM Items WHERE ID < 100 UNION ALL SELECT Name, G FROM Items WHERE ID >= 90",
     false},
    {"SELECT ID FROM Items WHERE ID < 20 UNION ALL SELECT ID FROM Items WHERE ID < 30 UNION "
     "SELECT G FROM Items",
     false},
    {"SELECT G, Amount FROM Items WHERE ID < 150 UNION SELECT Amount, G FROM Items UNION ALL "
     "SELECT G, G FROM Items WHERE ID < 10",
     false},
    // Members with results of their own (a sub-select, a join), read in key order while their
    // rows keep the source's record order.
    {"SELECT Name, ID FROM Items WHERE ID < 60 UNION ALL SELECT Name, ID FROM Items WHERE ID IN "
     "(SELECT ID FROM Items WHERE ID >= 40) UNION SELECT Name, G FROM Items WHERE G IN (SELECT "
     "Amount FROM Items)",
     false},
    {"SELECT G, ID FROM Items WHERE ID > 380 UNION SELECT A.G, B.ID FROM Items A JOIN Items B ON "
     "B.ID = A.Amount WHERE A.ID < 200",
     false},
    // Narrow rows, whose digests pass their bound midway through the merge while the rows are
    // still held; wide rows, whose bound is passed first; a merge that goes on past the rows
    // held into an EXCEPT and an INTERSECT.
    {"SELECT L FROM Items WHERE ID < 120 UNION SELECT L * 2 FROM Items WHERE ID < 300", false},
    {"SELECT Name, G, Amount, F, L, ID FROM Items WHERE ID < 60 UNION SELECT Name, G, Amount, F, "
     "L, ID - ID MOD 2 FROM Items WHERE ID >= 30 AND ID < 250 UNION ALL SELECT Name, G, Amount, "
     "F, L, ID FROM Items WHERE ID > 390",
     false},
    {"SELECT G, Amount FROM Items WHERE ID < 200 UNION SELECT Amount, G FROM Items WHERE ID > 100 "
     "EXCEPT SELECT G, Amount FROM Items WHERE ID MOD 5 = 0 INTERSECT SELECT G, Amount FROM Items "
     "WHERE ID > 20 UNION SELECT G, G FROM Items",
     false},
};

TEST_F(HashPathTest, EveryBudgetGivesTheRowsOfTheWholeMemoryPath) {
  for (const THashCase& C : Cases) {
    for (const bool Live : {false, true}) {
      const TRows InMemory = RowsWith(C.Text, Budgets[0], Live);
      ASSERT_FALSE(InMemory.empty()) << C.Text;
      EXPECT_EQ(Query().FSpillRuns, 0u) << C.Text;
      for (const size_t Budget : std::span(Budgets).subspan(1)) {
        EXPECT_EQ(RowsWith(C.Text, Budget, Live), InMemory) << C.Text << " with " << Budget;
        if (Budget == 1 && C.Sorts) {
          EXPECT_GT(Query().FSpillRuns, 0u) << C.Text;
        } else if (!C.Sorts) {
          EXPECT_EQ(Query().FSpillRuns, 0u) << C.Text;
        }
      }
    }
  }
}

TEST_F(HashPathTest, AUnionOverAnAutoIncColumnFindsItsRepeatsAsTheIndexDoes) {
  // The result's first column is AUTOINC, as the first SELECT's is: the NULL groups the second
  // brings are numbered on appending, so the hashes the index holds are of the numbered rows.
  CreateTable("Seq", {TestField(1, "ID", dtInteger, 0, subAutoInc), TestField(2, "X", dtInteger)},
              {{1}}, {""});
  Insert("Seq", {{"", "1"}, {"", "2"}, {"", "3"}});
  const std::string Text = "SELECT ID FROM Seq UNION SELECT G FROM Items WHERE ID < 40";
  // A bound of one byte always takes the index.
  const TRows ByIndex = RowsWith(Text, 1, false);
  ASSERT_TRUE(Statement->ResultCursor()->HasAutoIncFields());
  EXPECT_EQ(RowsWith(Text, Budgets[0], false), ByIndex);
}

TEST_F(HashPathTest, AReExecutedStatementStartsFromNothing) {
  for (const char* Text :
       {"SELECT G, COUNT(*) FROM Items GROUP BY G", "SELECT DISTINCT Name FROM Items",
        "SELECT G FROM Items WHERE ID < 30 UNION SELECT Amount FROM Items"}) {
    const TRows InMemory = RowsWith(Text, Budgets[0], false);
    for (const size_t Budget : Budgets) {
      Prepare(Text);
      Query().FHashMemoryBudget = Budget;
      EXPECT_EQ(Execute(), InMemory) << Text << " with " << Budget;
      EXPECT_EQ(Execute(), InMemory) << Text << " again with " << Budget;
    }
  }
}

TEST_F(HashPathTest, AFailureHalfwayLeavesNoFileBehindOrOpen) {
  // Two sums that overflow together, far apart in the table, in a group of their own.
  AddItem(1001, "big", 99, 1, 0, INT64_MAX / 2 + 1);
  for (int32_t ID = 1002; ID < 1040; ++ID) AddItem(ID, "filler", 100 + ID, 1, 0, 1);
  AddItem(1040, "big", 99, 1, 0, INT64_MAX / 2 + 1);
  for (const size_t Budget : Budgets) {
    Prepare("SELECT G, SUM(L) FROM Items GROUP BY G");
    Query().FHashMemoryBudget = Budget;
    const TFiles Before = Files();
    const TSQLFailure Failure = FailureOf([&] { Execute(); });
    EXPECT_EQ(Failure.Code, CAIRN_SQLEXEC) << Budget;
    EXPECT_NE(Failure.Message.find("Numeric overflow"), std::string::npos) << Failure.Message;
    EXPECT_EQ(Files(), Before) << Budget;
    EXPECT_FALSE(Statement->ResultCursor()->DatabaseManager().InTransaction()) << Budget;
  }
}

// A member whose rows the merge takes from memory gives them in its result's order, the order
// of the source's record IDs, also where the physical order differs: rows deleted and added
// again sit in freed slots with newer record IDs. A bound of one byte writes every member row to
// its table, as the merge read them before.
TEST_F(HashPathTest, MembersGiveTheirRowsInTheirResultsOrderFromMemory) {
  Prepare("DELETE FROM Items WHERE ID < 120 AND Amount > 10");
  Execute();
  for (int32_t ID = 119; ID >= 1; ID -= 3)
    AddItem(1000 + ID, "again" + std::to_string(ID % 4), ID % 5, ID % 13, 0, ID);
  for (const char* Text : {
           "SELECT Name, ID FROM Items WHERE ID < 30 UNION ALL SELECT Name, G FROM Items WHERE G "
           "IN (SELECT Amount FROM Items WHERE ID < 100)",
           "SELECT G FROM Items WHERE ID > 390 UNION SELECT Amount FROM Items WHERE G IN (SELECT "
           "G FROM Items WHERE ID < 20)",
       }) {
    const TRows FromTables = RowsWith(Text, 1, false);
    ASSERT_FALSE(FromTables.empty()) << Text;
    EXPECT_EQ(RowsWith(Text, Budgets[0], false), FromTables) << Text;
    EXPECT_TRUE(Query().FMergeQueries[0]->FHandedRows.empty()) << Text;
  }
}

// A live member, its table seen through its filters in physical order, gives the merge the rows
// its bitmap names, read in record order from memory: exactly the rows, order, copies and record
// IDs of its cursor's own walk, which a bound of one byte keeps to. Ranges, filters on
// unindexed columns, NULLs, an OR, no rows at all, a table without a key of its own, EXCEPT and
// INTERSECT members; each statement again after another session changed the table.
TEST_F(HashPathTest, LiveMembersReadByTheirBitmapGiveTheRowsOfTheCursorsWalk) {
  CreateTable("Loose", {TestField(1, "N", dtInteger), TestField(2, "S", dtString, 12)}, {{}}, {""});
  TRows Loose;
  for (int32_t N = 60; N >= 1; --N)
    Loose.push_back({N % 6 == 0 ? std::string() : std::to_string(N % 23), Names[N % 8]});
  Insert("Loose", Loose);
  Run("CREATE INDEX ByName ON Items (Name DESC)");
  const char* const Texts[] = {
      "SELECT Name, G FROM Items WHERE ID < 100 UNION SELECT Name, G FROM Items WHERE ID >= 50 "
      "AND ID < 300",
      "SELECT ID, Amount FROM Items WHERE ID > 390 UNION ALL SELECT ID, Amount FROM Items WHERE "
      "Amount > 40",
      "SELECT G FROM Items WHERE ID < 5 UNION SELECT G FROM Items WHERE G IS NULL OR ID BETWEEN "
      "10 AND 20",
      "SELECT Name, ID FROM Items WHERE ID < 3 UNION SELECT Name, ID FROM Items WHERE Name >= "
      "'b' AND ID > 200",
      "SELECT Name, G FROM Items WHERE ID < 10 UNION SELECT Name, G FROM Items WHERE ID > 5000",
      "SELECT N, S FROM Loose WHERE N < 3 UNION ALL SELECT N, S FROM Loose WHERE N > 10 OR N IS "
      "NULL",
      "SELECT G, Amount FROM Items WHERE ID < 200 EXCEPT SELECT G, Amount FROM Items WHERE ID > "
      "150",
      "SELECT G, Amount FROM Items WHERE ID < 300 INTERSECT SELECT G, Amount FROM Items WHERE ID "
      "> 100 AND ID < 250",
  };
  // Rows deleted, changed and added in the freed slots, some inside the members' ranges.
  std::set<int32_t> Present;
  for (int32_t ID = 1; ID <= 400; ++ID) Present.insert(ID);
  int32_t NextID = 100000;
  auto Change = [&](int32_t Step) {
    const int32_t Mod = Step % 11;
    Run("DELETE FROM Items WHERE ID MOD 13 = " + std::to_string(Mod));
    std::erase_if(Present, [&](int32_t ID) { return ID % 13 == Mod; });
    Run("UPDATE Items SET G = NULL, Amount = Amount + 7 WHERE ID MOD 11 = " + std::to_string(Mod));
    for (int32_t N = 0; N < 5; ++N, ++NextID) {
      // Two inside the ranges, in slots the delete freed; three far above them.
      int32_t ID = NextID;
      if (N < 2)
        for (ID = 1 + (NextID * 7) % 290; Present.count(ID) > 0;) ID = ID % 399 + 1;
      Present.insert(ID);
      AddItem(ID, "new" + std::to_string(NextID % 5), NextID % 4,
              NextID % 6 == 0 ? std::nullopt : std::optional<int32_t>(NextID % 50), 0, NextID);
    }
    Run("UPDATE Loose SET N = N + 1 WHERE N MOD 4 = " + std::to_string(Step % 4));
  };
  for (int32_t Step = 0; Step < 3; ++Step) {
    if (Step > 0) Change(Step);
    for (const char* Text : Texts) {
      for (const bool Live : {false, true}) {
        SCOPED_TRACE(std::string(Text) + (Live ? ", live" : "") + ", step " +
                     std::to_string(Step));
        const TRows Walked = RowsWith(Text, 1, Live);
        EXPECT_EQ(Query().FMembersReadByBitmap, 0u);
        const std::vector<std::string> WalkedIDs = RecordIDs();
        Prepare(Text, Live);
        Query().FHashMemoryBudget = Budgets[0];
        EXPECT_EQ(Execute(), Walked);
        EXPECT_EQ(RecordIDs(), WalkedIDs);
        EXPECT_EQ(Query().FMembersReadByBitmap, 1u);
        // Again on the same statement, once another session changed the table.
        Change(Step + 7);
        const TRows Fresh = RowsWith(Text, 1, Live);
        Prepare(Text, Live);
        Execute();
        EXPECT_EQ(Execute(), Fresh);
        EXPECT_EQ(Query().FMembersReadByBitmap, 1u);
      }
    }
  }
}

TEST_F(HashPathTest, AStoppedStatementKeepsTheRowsReadSoFarUnderEveryBudget) {
  for (const char* Text :
       {"SELECT G, COUNT(*), SUM(Amount) FROM Items GROUP BY G",
        "SELECT DISTINCT Name, G FROM Items",
        "SELECT Name, G FROM Items UNION SELECT Name, G FROM Items WHERE ID < 9"}) {
    std::optional<TRows> First;
    for (const size_t Budget : Budgets) {
      Prepare(Text);
      Query().FHashMemoryBudget = Budget;
      // Stopped at the first report after a tenth of the rows.
      Statement->SetOnAbortProgress(
          [](uint16_t Percent, bool& Abort) { Abort = Percent >= 10 && Percent < 100; });
      const TFiles Before = Files();
      const TRows Rows = Execute();
      EXPECT_FALSE(Finished) << Text;
      EXPECT_EQ(Files(), Before) << Text << " with " << Budget;
      if (!First) {
        First = Rows;
        EXPECT_FALSE(Rows.empty()) << Text;
        continue;
      }
      EXPECT_EQ(Rows, *First) << Text << " with " << Budget;
    }
  }
}

}  // namespace
