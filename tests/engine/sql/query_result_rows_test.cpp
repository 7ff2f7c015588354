// Result rows as their statements give them: prepared key lookups executed again and again with
// every kind of value (live and canned, shared and exclusive, with filters of the caller's on
// top), and the AUTOINC column of a canned result, which keeps the values its rows bring.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Clients 1 to 90 with Amount = ID mod 7, NULL on every tenth; appended from the highest ID down
// so that key order and record order differ.
class ResultRowsTest : public SQLStatementTest {
 protected:
  ResultRowsTest() {
    std::vector<std::vector<std::string>> Rows;
    for (int32_t ID = 90; ID >= 1; --ID)
      Rows.push_back({std::to_string(ID), "N" + std::to_string(ID % 9), "C",
                      ID % 10 == 0 ? std::string() : std::to_string(ID % 7)});
    Insert("Clients", Rows);
    Run("CREATE INDEX ByAmount ON Clients (Amount DESC)");
  }

  // The rows each client's own values give for a condition on it, in ID order.
  static TRows Expected(const std::function<bool(int32_t, std::optional<int32_t>)>& Holds) {
    TRows Result;
    for (int32_t ID = 1; ID <= 90; ++ID) {
      const std::optional<int32_t> Amount =
          ID % 10 == 0 ? std::nullopt : std::optional<int32_t>(ID % 7);
      if (Holds(ID, Amount))
        Result.push_back({std::to_string(ID), "N" + std::to_string(ID % 9),
                          Amount ? std::to_string(*Amount) : std::string()});
    }
    return Result;
  }

  static TRows SortedByID(TRows Rows) {
    std::sort(Rows.begin(), Rows.end(), [](const auto& A, const auto& B) {
      return std::stoi(A.at(0)) < std::stoi(B.at(0));
    });
    return Rows;
  }
};

}  // namespace

TEST_F(ResultRowsTest, APreparedLookupExecutedAgainGivesEachValuesOwnRows) {
  // One prepared statement, the values in turn: present and absent keys, the ends, a NULL, and
  // a value again after others; the indexed Amount (descending, with NULL keys) the same way.
  // A NULL value asks for the NULL keys: "= NULL" is the engine's IS NULL.
  using TValue = std::optional<int32_t>;
  auto Same = [](TValue A, TValue V) { return V ? A && *A == *V : !A; };
  struct TLookup {
    const char* Where;
    std::vector<std::string> Values;  // "" binds NULL
    std::function<bool(int32_t, TValue, TValue)> Holds;
  };
  const std::vector<TLookup> Lookups = {
      {"ID = ?",
       {"45", "1", "90", "0", "91", "", "45", "-3"},
       [=](int32_t ID, TValue, TValue V) { return Same(ID, V); }},
      {"Amount = ?",
       {"3", "0", "6", "7", "", "3"},
       [=](int32_t, TValue A, TValue V) { return Same(A, V); }},
      {"ID = ? AND Amount > 2",
       {"45", "44", "7", "0", ""},
       [=](int32_t ID, TValue A, TValue V) { return Same(ID, V) && A && *A > 2; }},
      {"Amount = ? AND ID >= 20 AND ID < 60",
       {"2", "5", "", "0"},
       [=](int32_t ID, TValue A, TValue V) { return Same(A, V) && ID >= 20 && ID < 60; }},
  };
  for (const TLookup& Lookup : Lookups) {
    for (bool Live : {true, false}) {
      for (bool Exclusive : {false, true}) {
        SCOPED_TRACE(std::string(Lookup.Where) + (Live ? " live" : " canned") +
                     (Exclusive ? " exclusive" : " shared"));
        Prepare(std::string("SELECT ID, Name, Amount FROM Clients") +
                    (Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Lookup.Where,
                Live);
        for (const std::string& Value : Lookup.Values) {
          SCOPED_TRACE("value " + (Value.empty() ? std::string("NULL") : Value));
          const TRows Rows = Execute({Value});
          const TValue V = Value.empty() ? std::nullopt : TValue(std::stoi(Value));
          const TRows Want =
              Expected([&](int32_t ID, TValue A) { return Lookup.Holds(ID, A, V); });
          EXPECT_EQ(SortedByID(Rows), Want);
          ASSERT_NE(LastResult, nullptr);
          EXPECT_EQ(LastResult->RecordCount(), int32_t(Want.size()));
        }
        Statement.reset();
      }
    }
  }
}

TEST_F(ResultRowsTest, AFilterOfTheCallersOnALiveResultNarrowsItsRows) {
  // The result's own condition and one more filter the caller puts on its cursor, and that
  // filter taken off again: each time the rows both (or the condition alone) let through.
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    Prepare(std::string("SELECT ID, Name, Amount FROM Clients") + (Exclusive ? " EXCLUSIVE" : "") +
                " WHERE ID >= ? AND ID < ?",
            true);
    Execute({"20", "70"});
    TCairnCursor& Result = *LastResult;
    int32_t Handle = 0;
    Result.AddFilter("Amount > 3", nullptr, true, {}, false, false, false, false, Handle);
    Result.ActivateFilter(Handle);
    EXPECT_EQ(SortedByID(Rows(Result)), Expected([](int32_t ID, std::optional<int32_t> A) {
                return ID >= 20 && ID < 70 && A && *A > 3;
              }));
    EXPECT_EQ(Result.RecordCount(), int32_t(Rows(Result).size()));
    Result.DropFilter(Handle);
    EXPECT_EQ(SortedByID(Rows(Result)),
              Expected([](int32_t ID, std::optional<int32_t>) { return ID >= 20 && ID < 70; }));
    Statement.reset();
  }
}

TEST_F(ResultRowsTest, AnAutoIncColumnOfACannedResultKeepsTheValuesItsRowsBring) {
  // Tags 1 and 2 belong to clients 3 and 5; the other clients' rows of the outer join come
  // without a tag, and stay so: a number there could repeat a real tag.
  Run("CREATE TABLE Tags (Tag AUTOINC, ClientID INTEGER)");
  Run("INSERT INTO Tags (ClientID) VALUES (3)");
  Run("INSERT INTO Tags (ClientID) VALUES (5)");
  const int32_t LastAutoInc = Session->FSessionLastAutoInc;
  ASSERT_EQ(LastAutoInc, 2);
  const TRows Want = {{"1", ""}, {"2", ""}, {"3", "1"}, {"4", ""}, {"5", "2"}, {"6", ""}};
  Prepare(
      "SELECT Clients.ID, Tags.Tag FROM Clients LEFT OUTER JOIN Tags ON Tags.ClientID = "
      "Clients.ID WHERE Clients.ID < 7 ORDER BY Clients.ID");
  for (int Pass = 0; Pass < 3; ++Pass) EXPECT_EQ(Execute(), Want) << "pass " << Pass;
  EXPECT_EQ(Session->FSessionLastAutoInc, LastAutoInc) << "a SELECT numbers nothing";
  // The plain column as well, read from its table alone.
  EXPECT_EQ(Run("SELECT Tag, ClientID FROM Tags ORDER BY Tag DESC"),
            (TRows{{"2", "5"}, {"1", "3"}}));
  EXPECT_EQ(Session->FSessionLastAutoInc, LastAutoInc);
  // A table made by INTO is a table like any other: its appends number the rows without a tag,
  // and the tags given stay theirs.
  Run("SELECT Clients.ID, Tags.Tag INTO Tagged FROM Clients LEFT OUTER JOIN Tags ON "
      "Tags.ClientID = Clients.ID WHERE Clients.ID < 7");
  const TRows Copied = Run("SELECT ID, Tag FROM Tagged ORDER BY ID");
  ASSERT_EQ(Copied.size(), Want.size());
  for (size_t I = 0; I < Copied.size(); ++I) {
    EXPECT_EQ(Copied[I][0], Want[I][0]);
    if (Want[I][1].empty())
      EXPECT_FALSE(Copied[I][1].empty()) << "client " << Want[I][0] << " numbered";
    else
      EXPECT_EQ(Copied[I][1], Want[I][1]);
  }
}

// A DISTINCT result's "Distinct" index holds every row once and in key order, whether the rows
// were found new in memory or past the bound: its keys, which go in after the rows, are all
// there (a row deleted through the result finds its key) and the index is sound; the rows are
// the model's distinct values.
TEST_F(ResultRowsTest, ADistinctResultsIndexHoldsEveryRowOnceInKeyOrder) {
  const struct {
    const char* Text;
    std::function<std::vector<std::string>(int32_t)> Row;  // a client's row, by its ID
    bool Any;
  } Cases[] = {
      {"SELECT DISTINCT Name FROM Clients",
       [](int32_t ID) { return std::vector<std::string>{"N" + std::to_string(ID % 9)}; }, true},
      {"SELECT DISTINCT Amount, Name FROM Clients",
       [](int32_t ID) {
         return std::vector<std::string>{ID % 10 == 0 ? "" : std::to_string(ID % 7),
                                         "N" + std::to_string(ID % 9)};
       },
       true},
      {"SELECT DISTINCT Amount FROM Clients ORDER BY Amount",
       [](int32_t ID) {
         return std::vector<std::string>{ID % 10 == 0 ? "" : std::to_string(ID % 7)};
       },
       true},
      {"SELECT DISTINCT Name FROM Clients WHERE ID > 500",
       [](int32_t ID) { return std::vector<std::string>{"N" + std::to_string(ID % 9)}; }, false},
  };
  for (const auto& Case : Cases) {
    for (const size_t Budget : {TCairnQueryManager::DefaultHashMemoryBudget, size_t{1}}) {
      SCOPED_TRACE(std::string(Case.Text) + (Budget == 1 ? ", past the bound" : ""));
      Prepare(Case.Text);
      Query().FHashMemoryBudget = Budget;
      const TRows Rows = Execute();
      TRows Want;
      for (int32_t ID = 1; Case.Any && ID <= 90; ++ID)
        if (std::find(Want.begin(), Want.end(), Case.Row(ID)) == Want.end())
          Want.push_back(Case.Row(ID));
      TRows Sorted = Rows;
      std::sort(Sorted.begin(), Sorted.end());
      std::sort(Want.begin(), Want.end());
      EXPECT_EQ(Sorted, Want);

      TCairnCursor& Result = *Statement->ResultCursor();
      EXPECT_FALSE(Result.DeferringIndexKeys());
      Result.SetIndexName("Distinct");
      std::vector<uint8_t> Record(Result.RecordSize());
      std::vector<std::array<uint8_t, RecordHashSize>> Hashes;
      Result.SetToBegin();
      while (Result.GetNextRecord(Record) == 0) Hashes.push_back(TCairnCursor::GetRecordHash(Record));
      EXPECT_EQ(Hashes.size(), Rows.size());
      EXPECT_TRUE(std::is_sorted(Hashes.begin(), Hashes.end()));
      EXPECT_EQ(std::adjacent_find(Hashes.begin(), Hashes.end()), Hashes.end());
      if (!Rows.empty()) {
        // Through the index, from the last key down.
        Result.SetToEnd();
        ASSERT_EQ(Result.GetPriorRecord(Record), 0);
        EXPECT_EQ(TCairnCursor::GetRecordHash(Record), Hashes.back());
        Result.DeleteRecord(Record, false);
        Result.SetIndexName("");
        EXPECT_EQ(ResultRowsTest::Rows(Result).size(), Rows.size() - 1);
      }
      TCairnTableManager& Table = *Result.TableManager();
      for (int32_t Position = 0; Position <= Table.IndexCount(); ++Position) {
        TCairnIndexKey Keys;
        Keys.SetTableLocale(0, *Result.CharMap());
        Keys.LoadKeyDefinition(uint8_t(Position), Table.GetIndexDefinition(Position),
                               [&](uint16_t N) { return Table.FindFieldDefinition(N); });
        TCairnBTree Tree(Table.IndexFile(), Keys, nullptr);
        EXPECT_TRUE(Tree.VerifyIndex(Table.RecordCount(), int32_t(Table.PhysicalRecordsUsed())))
            << "index " << Position;
      }
    }
  }
}

// Results written in key order, against it and in runs of both, of a few levels of index pages:
// each index of the result is sound and, walked in key order, gives the rows of the model in the
// model's order; a row appended through the result afterwards, in front of the rows and behind
// them, and a row deleted, leave it so.
TEST_F(ResultRowsTest, AResultWrittenInAnyKeyOrderKeepsEachIndexSound) {
  // 91 to 2000 come after 90 down to 1: key order first against record order, then with it; the
  // names repeat, so DISTINCT of them with the ID keys by the record order alone.
  TRows More;
  for (int32_t ID = 91; ID <= 2000; ++ID)
    More.push_back({std::to_string(ID), "N" + std::to_string(ID % 9), "C", std::to_string(ID % 7)});
  Insert("Clients", More);
  auto IDs = [](int32_t From, int32_t To) {
    TRows Out;
    for (int32_t ID = From; ID <= To; ++ID) Out.push_back({std::to_string(ID)});
    return Out;
  };
  const struct {
    const char* Text;
    TRows Want;  // the rows, in the order of the result's primary index
  } Cases[] = {
      // Keyed by the driver's ID: 90 down to 41, then 91 up.
      {"SELECT A.ID FROM Clients A JOIN Clients B ON B.ID = A.ID WHERE A.ID > 40", IDs(41, 2000)},
      // Keyed by the driver's ID, all of it in order.
      {"SELECT ID FROM Clients WHERE ID >= 91 AND Code = 'C'", IDs(91, 2000)},
      // A UNION keyed by the driver's ID: the first SELECT's rows 90 down to 41, then 91 up,
      // the second's all repeats; then the second's rows, all new, keyed in front of the first's.
      {"SELECT ID FROM Clients WHERE ID > 40 AND Code = 'C' UNION SELECT ID FROM Clients WHERE "
       "ID > 1500",
       IDs(41, 2000)},
      {"SELECT ID FROM Clients WHERE ID > 1000 UNION SELECT ID FROM Clients WHERE ID > 40 AND ID "
       "<= 1000",
       IDs(41, 2000)},
      // Keyed by the record's own identifier: rows in the order they came.
      {"SELECT DISTINCT ID + 0 FROM Clients WHERE ID > 100 OR ID < 11",
       [] {
         TRows Out;
         for (int32_t ID = 10; ID >= 1; --ID) Out.push_back({std::to_string(ID)});
         for (int32_t ID = 101; ID <= 2000; ++ID) Out.push_back({std::to_string(ID)});
         return Out;
       }()},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    Prepare(Case.Text);
    TRows Rows = Execute();
    TCairnCursor& Result = *Statement->ResultCursor();
    TCairnTableManager& Table = *Result.TableManager();
    auto CheckIndexes = [&](const TRows& Want, const char* Step) {
      SCOPED_TRACE(Step);
      Result.SetIndexName("");
      // The trees are read here behind the cursor's back: an index it left for its first reader
      // is built first, as any reader through the cursor would have it built.
      Result.BuildUnbuiltIndexes();
      EXPECT_EQ(ResultRowsTest::Rows(Result), Want);
      for (int32_t Position = 0; Position <= Table.IndexCount(); ++Position) {
        TCairnIndexKey Keys;
        Keys.SetTableLocale(0, *Result.CharMap());
        Keys.LoadKeyDefinition(uint8_t(Position), Table.GetIndexDefinition(Position),
                               [&](uint16_t N) { return Table.FindFieldDefinition(N); });
        TCairnBTree Tree(Table.IndexFile(), Keys, nullptr);
        int32_t Depth = 0;
        Tree.WalkPages([&](const TCairnPage&, int32_t Level) { Depth = std::max(Depth, Level); });
        if (Position == 0) EXPECT_GE(Depth, 2) << "a result of one page";
        EXPECT_TRUE(Tree.VerifyIndex(Table.RecordCount(), int32_t(Table.PhysicalRecordsUsed())))
            << "index " << Position;
      }
    };
    CheckIndexes(Case.Want, "as written");
    if (std::string_view(Case.Text).find("DISTINCT") != std::string_view::npos) continue;
    // Rows through the result, behind every key and in front of them, then one deleted.
    std::vector<uint8_t> Record(Result.RecordSize());
    for (const int32_t ID : {5000, 5001, 3}) {
      Result.InitRecord(Record);
      std::vector<uint8_t> Value(4);
      PutU32LE(Value, 0, uint32_t(ID));
      Result.PutField(1, Record, std::span<const uint8_t>(Value));
      Result.AppendRecord(Record);
    }
    TRows Want = Case.Want;
    Want.insert(Want.begin(), {"3"});
    Want.push_back({"5000"});
    Want.push_back({"5001"});
    CheckIndexes(Want, "after appends through the result");
    Result.SetIndexName("");
    Result.SetToEnd();
    ASSERT_EQ(Result.GetPriorRecord(Record), 0);
    Result.DeleteRecord(Record, false);
    Want.pop_back();
    Result.InitRecord(Record);
    std::vector<uint8_t> Value(4);
    PutU32LE(Value, 0, uint32_t(4000));
    Result.PutField(1, Record, std::span<const uint8_t>(Value));
    Result.AppendRecord(Record);
    Want.insert(Want.end() - 1, {"4000"});
    CheckIndexes(Want, "after a delete and an append");
  }
}

// The primary index of a result taken in after its rows, as a UNION writes them, against the
// same writes with each key put in at once: a row that brings its own RecordID is checked against
// the keys held back too, an append that repositions the cursor finds its row in the index, and
// the index is sound once they are all in.
TEST_F(ResultRowsTest, AResultsPrimaryKeysTakenInAfterItsRowsActAsKeysPutInAtOnce) {
  auto Writes = [&](bool Defer) {
    SCOPED_TRACE(Defer ? "deferred" : "at once");
    Prepare("SELECT ID FROM Clients WHERE ID > 40 UNION SELECT ID FROM Clients WHERE ID < 5");
    Execute();
    TCairnCursor& Result = *Statement->ResultCursor();
    Result.SetIndexName("");
    Result.HoldWrites();
    std::vector<uint8_t> Record(Result.RecordSize());
    auto Row = [&](int32_t ID) {
      Result.InitRecord(Record);
      std::vector<uint8_t> Value(4);
      PutU32LE(Value, 0, uint32_t(ID));
      Result.PutField(1, Record, std::span<const uint8_t>(Value));
      return std::span<uint8_t>(Record);
    };
    if (Defer) EXPECT_TRUE(Result.DeferIndexKeys(uint8_t(PrimaryIndexPos)));
    for (const int32_t ID : {700, 300, 500}) Result.AppendRecord(Row(ID), false);
    TRows Seen;
    const int32_t Given = Result.LastRecordID();
    Result.SetSuppressRecordIDs(true);
    const std::span<uint8_t> Same = Row(500);
    TCairnCursor::PutRecordID(Same, Given);
    Seen.push_back({std::to_string(FailureOf([&] { Result.AppendRecord(Same, false); }).Code)});
    Result.SetSuppressRecordIDs(false);
    // Nothing reads the index while its keys are held: the append's reposition is the first.
    Result.AppendRecord(Row(600), true);
    for (int32_t N = 0; N < 3 && Result.GetNextRecord(Record) == 0; ++N)
      Seen.push_back({std::to_string(GetU32LE(Record, Result.GetFieldDefinition(1)->Offset + 1))});
    Result.InsertDeferredKeys();
    Result.EndHeldWrites();
    const TRows All = Rows(Result);
    Seen.insert(Seen.end(), All.begin(), All.end());
    TCairnTableManager& Table = *Result.TableManager();
    TCairnIndexKey Keys;
    Keys.SetTableLocale(0, *Result.CharMap());
    Keys.LoadKeyDefinition(uint8_t(PrimaryIndexPos), Table.GetIndexDefinition(PrimaryIndexPos),
                           [&](uint16_t N) { return Table.FindFieldDefinition(N); });
    TCairnBTree Tree(Table.IndexFile(), Keys, nullptr);
    EXPECT_TRUE(Tree.VerifyIndex(Table.RecordCount(), int32_t(Table.PhysicalRecordsUsed())));
    return Seen;
  };
  const TRows AtOnce = Writes(false);
  ASSERT_EQ(AtOnce.front(), std::vector<std::string>{std::to_string(CAIRN_KEYVIOL)});
  TRows Want;
  for (const int32_t ID : {1, 2, 3, 4}) Want.push_back({std::to_string(ID)});
  for (int32_t ID = 41; ID <= 90; ++ID) Want.push_back({std::to_string(ID)});
  for (const int32_t ID : {300, 500, 600, 700}) Want.push_back({std::to_string(ID)});
  EXPECT_TRUE(std::equal(Want.begin(), Want.end(), AtOnce.end() - std::ptrdiff_t(Want.size())));
  EXPECT_EQ(Writes(true), AtOnce);
}
