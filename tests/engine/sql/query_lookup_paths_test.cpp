// A prepared lookup whose WHERE is one index condition (an "=" on a primary or secondary key, IN,
// BETWEEN, a prefix): its filter's bitmap is built straight from the index. Each is judged
// against the same condition written twice under OR, which the filter builds from the bitmaps of
// its two halves as before: the rows, the counts and everything the caller then does on the live
// cursor (another index order, the filters switched off and on, an edit that leaves the
// condition, a row changed by another statement between executions) must come out the same.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Clients 1 to 60, appended from the highest ID down so that key order and record order differ;
// Amount = ID mod 7 (NULL on every tenth) under a descending index, names under a
// case-insensitive index of their own.
class LookupPathTest : public SQLStatementTest {
 protected:
  LookupPathTest() {
    std::vector<std::vector<std::string>> Rows;
    static const char* const Names[] = {"anna", "Bert", "carla", "Dirk", "ELENA", "frank"};
    for (int32_t ID = 60; ID >= 1; --ID)
      Rows.push_back({std::to_string(ID), Names[ID % 6] + std::to_string(ID % 4), "C",
                      ID % 10 == 0 ? std::string() : std::to_string(ID % 7)});
    Insert("Clients", Rows);
    Run("CREATE INDEX ByAmount ON Clients (Amount DESC)");
    Run("CREATE NOCASE INDEX ByUpperName ON Clients (Name)");
  }

  static std::string Text(const TRows& Rows) {
    std::string Out;
    for (const auto& Row : Rows) {
      for (const auto& Value : Row) Out += Value + ",";
      Out += ";";
    }
    return Out;
  }

  // What a caller sees on the live result, step by step; the table is left as it was found.
  std::vector<std::string> Transcript(TCairnCursor& Result) {
    std::vector<std::string> Seen;
    auto Look = [&](const char* Step) {
      Seen.push_back(std::string(Step) + " " + std::to_string(Result.RecordCount()) + " " +
                     std::to_string(Result.FilterCount()) + " " + Text(Rows(Result)));
    };
    Look("executed");
    Result.SetIndexName("ByName");
    Look("by name");
    Result.SetIndexName("");
    Look("by key");
    Result.DeactivateFilter(0);
    Look("filters off");
    Result.ActivateFilter(0);
    Look("filters on");
    // An edit through the result that moves its first row's Amount out of every condition here,
    // and back.
    std::vector<uint8_t> Record(Result.RecordSize());
    Result.SetToBegin();
    if (Result.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Old(4), Value(4);
      bool Blank = false;
      Result.GetField(3, Record, Old, Blank);
      PutU32LE(Value, 0, 9999);
      Result.PutField(3, Record, std::span<const uint8_t>(Value));
      Result.ModifyRecord(Record);
      Look("edited");
      // The edited row found again with the filters off, and put back.
      Result.DeactivateFilter(0);
      Result.SetToBegin();
      bool Found = false;
      while (!Found && Result.GetNextRecord(Record) == 0) {
        bool IsBlank = false;
        std::vector<uint8_t> Now(4);
        Result.GetField(3, Record, Now, IsBlank);
        Found = !IsBlank && GetI32LE(Now, 0) == 9999;
      }
      EXPECT_TRUE(Found);
      Result.PutField(3, Record, Blank ? std::nullopt : std::optional(std::span<const uint8_t>(Old)));
      Result.ModifyRecord(Record);
      Result.ActivateFilter(0);
      Look("restored");
    }
    return Seen;
  }
};

struct TLookupCase {
  const char* Where;    // the condition on its own
  const char* Twice;    // the same condition twice under OR
  int32_t Parameters;   // "?" in Where
  std::vector<std::vector<std::string>> Values;  // "" binds NULL
};

const std::vector<TLookupCase>& LookupCases() {
  static const std::vector<TLookupCase> Cases = {
      {"ID = ?", "(ID = ? OR ID = ?)", 1, {{"30"}, {"1"}, {"60"}, {"0"}, {"61"}, {""}, {"30"}}},
      {"Amount = ?", "(Amount = ? OR Amount = ?)", 1, {{"3"}, {"0"}, {"6"}, {"7"}, {""}}},
      {"Name = ?", "(Name = ? OR Name = ?)", 1, {{"Bert1"}, {"bert1"}, {"Zed"}, {""}}},
      {"UPPER(Name) = UPPER(?)", "(UPPER(Name) = UPPER(?) OR UPPER(Name) = UPPER(?))", 1,
       {{"bert1"}, {"ELENA3"}, {"nobody"}}},
      {"ID >= ?", "(ID >= ? OR ID >= ?)", 1, {{"55"}, {"1"}, {"61"}}},
      {"ID IN (?, ?)", "(ID IN (?, ?) OR ID IN (?, ?))", 2, {{"5", "59"}, {"0", "60"}, {"", "7"}}},
      {"ID BETWEEN ? AND ?", "(ID BETWEEN ? AND ? OR ID BETWEEN ? AND ?)", 2,
       {{"10", "14"}, {"58", "99"}, {"20", "10"}}},
      {"Name LIKE 'Dirk%'", "(Name LIKE 'Dirk%' OR Name LIKE 'Dirk%')", 0, {{}}},
  };
  return Cases;
}

// The values bound to the doubled condition: the single one's, twice.
std::vector<std::string> Doubled(const std::vector<std::string>& Values) {
  std::vector<std::string> Both = Values;
  Both.insert(Both.end(), Values.begin(), Values.end());
  return Both;
}

}  // namespace

TEST_F(LookupPathTest, ALoneIndexConditionGivesTheCursorItsCombinedFormGives) {
  for (const TLookupCase& Case : LookupCases()) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive" : " shared"));
      const std::string From =
          std::string("SELECT ID, Name, Amount FROM Clients") + (Exclusive ? " EXCLUSIVE" : "");
      // The combined form's transcripts first, each from a fresh statement.
      std::vector<std::vector<std::string>> Want;
      for (const auto& Values : Case.Values) {
        Prepare(From + " WHERE " + Case.Twice, true);
        Execute(Doubled(Values));
        ASSERT_NE(LastResult, nullptr);
        Want.push_back(Transcript(*LastResult));
      }
      Statement.reset();
      // The lone form prepared once and executed with each value in turn.
      Prepare(From + " WHERE " + Case.Where, true);
      for (size_t At = 0; At < Case.Values.size(); ++At) {
        SCOPED_TRACE("values " + Text({Case.Values[At]}));
        Execute(Case.Values[At]);
        ASSERT_NE(LastResult, nullptr);
        EXPECT_EQ(Transcript(*LastResult), Want[At]);
      }
      Statement.reset();
    }
  }
}

TEST_F(LookupPathTest, ACannedLookupGivesTheRowsItsCombinedFormGives) {
  // The canned result reads its source through the same filters: rows and counts equal, each
  // value after the others on one prepared statement.
  for (const TLookupCase& Case : LookupCases()) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive" : " shared"));
      const std::string From =
          std::string("SELECT ID, Name, Amount FROM Clients") + (Exclusive ? " EXCLUSIVE" : "");
      std::vector<std::string> Want;
      for (const auto& Values : Case.Values) {
        Prepare(From + " WHERE " + Case.Twice);
        const TRows Rows = Execute(Doubled(Values));
        ASSERT_NE(LastResult, nullptr);
        Want.push_back(std::to_string(LastResult->RecordCount()) + " " + Text(Rows));
      }
      Prepare(From + " WHERE " + Case.Where);
      for (size_t At = 0; At < Case.Values.size(); ++At) {
        SCOPED_TRACE("values " + Text({Case.Values[At]}));
        const TRows Rows = Execute(Case.Values[At]);
        ASSERT_NE(LastResult, nullptr);
        EXPECT_EQ(std::to_string(LastResult->RecordCount()) + " " + Text(Rows), Want[At]);
      }
      Statement.reset();
    }
  }
}

TEST_F(LookupPathTest, ALookupExecutedAgainSeesAnotherStatementsChanges) {
  // Between executions another statement changes an Amount, deletes a row, adds one and moves
  // one to another key: each execution of the prepared lookups answers as the table is then, as
  // a fresh statement of the combined form does.
  const std::vector<const char*> Changes = {
      "UPDATE Clients SET Amount = 3 WHERE ID = 11",
      "DELETE FROM Clients WHERE ID = 17",
      "INSERT INTO Clients (ID, Name, Code, Amount) VALUES (61, 'Greta', 'G', 3)",
      "UPDATE Clients SET ID = 62 WHERE ID = 24",
  };
  struct TLookup {
    const char* Where;
    std::vector<int32_t> Values;
    std::unique_ptr<TCairnStatementManager> Statement;
  };
  std::vector<TLookup> Lookups;
  Lookups.push_back({"Amount = ?", {3, 4}, nullptr});
  Lookups.push_back({"ID = ?", {11, 17, 24, 61, 62}, nullptr});
  auto Open = [&](const std::string& Text) {
    auto Made = std::make_unique<TCairnStatementManager>(*Database);
    Made->SetWantLiveResult(true);
    Made->PrepareStatement(Text);
    return Made;
  };
  auto Run = [](TCairnStatementManager& On, int32_t Value) {
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    const uint16_t Count = On.GetStatementParameters(Definitions, Record, Blobs);
    for (uint16_t I = 0; I < Count; ++I) {
      Record[Definitions[I].Offset] = 1;
      PutU32LE(Record, Definitions[I].Offset + 1u, uint32_t(Value));
    }
    TCairnCursor* Result = nullptr;
    std::string Plan;
    On.ExecuteStatement(Result, Count, Definitions, Record, Blobs, false, Plan);
    return Result ? std::to_string(Result->RecordCount()) + " " + Text(Rows(*Result))
                  : std::string("none");
  };
  const std::string Select = "SELECT ID, Name, Amount FROM Clients WHERE ";
  for (TLookup& Lookup : Lookups) Lookup.Statement = Open(Select + Lookup.Where);
  for (size_t At = 0; At <= Changes.size(); ++At) {
    for (TLookup& Lookup : Lookups) {
      for (int32_t Value : Lookup.Values) {
        SCOPED_TRACE(std::string(Lookup.Where) + " " + std::to_string(Value) + " after " +
                     std::to_string(At) + " changes");
        const auto Fresh = Open(Select + "(" + Lookup.Where + ") OR (" + Lookup.Where + ")");
        const std::string Want = Run(*Fresh, Value);
        EXPECT_EQ(Run(*Lookup.Statement, Value), Want);
      }
    }
    if (At < Changes.size()) Run(*Open(Changes[At]), 0);
  }
  // The changes took: the last state is not the first.
  EXPECT_EQ(Run(*Lookups[1].Statement, 17), "0 ");
  EXPECT_EQ(Run(*Lookups[1].Statement, 62).substr(0, 5), "1 62,");
}
