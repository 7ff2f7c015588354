// A prepared lookup whose WHERE is one index condition (an "=" on a primary or secondary key, IN,
// BETWEEN, a prefix): its filter's bitmap is built straight from the index. Each is judged
// against the same condition written twice under OR, which the filter builds from the bitmaps of
// its two halves as before: the rows, the counts and everything the caller then does on the live
// cursor (another index order, the filters switched off and on, an edit that leaves the
// condition, a row changed by another statement between executions) must come out the same.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/support/scope_exit.h"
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

namespace {

// Cards 1 to 40, appended from the highest number down: a unique descending index on Amount
// (1000 - CardID), a unique case-insensitive index on Name beside the plain "ByName" (odd
// numbers upper case, even ones lower case) and a non-unique index on Grade (CardID mod 3).
class KeptLookupTest : public LookupPathTest {
 protected:
  KeptLookupTest() {
    CreateTable("Cards",
                {TestField(1, "CardID", dtInteger), TestField(2, "Name", dtString, 20),
                 TestField(3, "Amount", dtInteger), TestField(4, "Grade", dtInteger)},
                {{1}, {2}}, {"", "ByName"});
    std::vector<std::vector<std::string>> Rows;
    for (int32_t ID = 40; ID >= 1; --ID)
      Rows.push_back({std::to_string(ID), (ID % 2 ? "CARD" : "card") + std::to_string(ID),
                      std::to_string(1000 - ID), std::to_string(ID % 3)});
    Insert("Cards", Rows);
    Run("CREATE UNIQUE INDEX ByAmount ON Cards (Amount DESC)");
    Run("CREATE UNIQUE NOCASE INDEX ByUpperName ON Cards (Name)");
    Run("CREATE INDEX ByGrade ON Cards (Grade)");
  }

  static std::unique_ptr<TCairnStatementManager> Open(TCairnDatabaseManager& On,
                                                      const std::string& Text, bool Live) {
    auto Made = std::make_unique<TCairnStatementManager>(On);
    Made->SetWantLiveResult(Live);
    Made->PrepareStatement(Text);
    return Made;
  }

  // Executes with the values (texts; "" binds NULL); the result cursor.
  static TCairnCursor* Exec(TCairnStatementManager& On, const std::vector<std::string>& Values) {
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    const uint16_t Count = On.GetStatementParameters(Definitions, Record, Blobs);
    for (size_t I = 0; I < Values.size() && I < Count; ++I) {
      const TCairnFieldDefinition& D = Definitions[I];
      std::fill(Record.begin() + D.Offset, Record.begin() + D.Offset + 1 + D.DataSize, 0);
      if (Values[I].empty()) continue;
      Record[D.Offset] = 1;
      if (D.DataType == dtString)
        std::copy(Values[I].begin(), Values[I].end(), Record.begin() + D.Offset + 1);
      else
        PutU32LE(Record, D.Offset + 1u, uint32_t(std::stoi(Values[I])));
    }
    TCairnCursor* Result = nullptr;
    std::string Plan;
    On.ExecuteStatement(Result, Count, Definitions, Record, Blobs, false, Plan);
    return Result;
  }

  static std::string Seen(TCairnCursor& Result) {
    return std::to_string(Result.RecordCount()) + " " + std::to_string(Result.FilterCount()) + " " +
           Text(Rows(Result));
  }
};

struct TKeptCase {
  const char* Where;
  bool Kept;  // the filter stays on the driver for the next value (a column "=" a parameter)
  std::vector<std::vector<std::string>> Values;
  // A canned result keeps it for any column an index serves, the whole key of a unique index
  // or not.
  bool KeptCanned = Kept;
};

const std::vector<TKeptCase>& KeptCases() {
  static const std::vector<TKeptCase> Cases = {
      // Hit, first and last key, misses on both sides, NULL, the same value twice.
      {"CardID = ?", true, {{"20"}, {"1"}, {"40"}, {"0"}, {"41"}, {""}, {"20"}, {"20"}, {"39"}}},
      {"? = CardID", false, {{"7"}, {""}, {"8"}, {"99"}}},
      {"Amount = ?", true, {{"980"}, {"999"}, {"960"}, {"5"}, {""}, {"980"}}},
      {"Name = ?", true, {{"CARD7"}, {"card7"}, {"card8"}, {"nobody"}, {""}, {"CARD7"}}},
      {"Grade = ?", false, {{"1"}, {"0"}, {"2"}, {""}}, true},
      {"CardID = ? AND Amount > 970", false, {{"20"}, {"31"}, {"25"}}},
      {"CardID = ? OR CardID = 3", false, {{"20"}, {"3"}, {""}}},
      {"CardID + 0 = ?", false, {{"20"}, {"21"}}},
  };
  return Cases;
}

}  // namespace

TEST_F(KeptLookupTest, AKeptLookupGivesWhatAFreshStatementGives) {
  // Each value on the statement prepared once against a statement prepared for that value
  // alone: the live transcript (counts, other index, filters off and on, an edit through the
  // result) and the canned rows the same; a live lookup on a whole unique key keeps its filter,
  // a canned one on any indexed column.
  for (const TKeptCase& Case : KeptCases()) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive" : " shared"));
      const std::string Select = std::string("SELECT CardID, Name, Amount FROM Cards") +
                                 (Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Case.Where;
      std::vector<std::string> WantLive, WantCanned;
      // One statement at a time: an exclusive open shuts out every other.
      for (const auto& Values : Case.Values) {
        WantLive.push_back(Text({Transcript(*Exec(*Open(*Database, Select, true), Values))}));
        WantCanned.push_back(Seen(*Exec(*Open(*Database, Select, false), Values)));
      }
      auto Live = Open(*Database, Select, true);
      for (size_t At = 0; At < Case.Values.size(); ++At) {
        SCOPED_TRACE("live, values " + Text({Case.Values[At]}));
        TCairnCursor* Result = Exec(*Live, Case.Values[At]);
        EXPECT_EQ(Live->QueryManager()->KeepsLookupFilter(), Case.Kept);
        EXPECT_EQ(Text({Transcript(*Result)}), WantLive[At]);
      }
      Live.reset();
      auto Canned = Open(*Database, Select, false);
      for (size_t At = 0; At < Case.Values.size(); ++At) {
        SCOPED_TRACE("canned, values " + Text({Case.Values[At]}));
        EXPECT_EQ(Seen(*Exec(*Canned, Case.Values[At])), WantCanned[At]);
        EXPECT_EQ(Canned->QueryManager()->KeepsLookupFilter(), Case.KeptCanned);
      }
    }
  }
}

namespace {

// A value bound with attributes of its own rather than those the statement proposed.
struct TBound {
  uint8_t DataType;
  uint8_t SubType;
  uint16_t DataSize;
  std::string Value;  // "" binds NULL
};

struct TBoundCase {
  const char* Where;
  std::vector<TBound> Values;
};

const std::vector<TBoundCase>& BoundCases() {
  static const std::vector<TBoundCase> Cases = {
      {"CardID = ?",
       {{dtInteger, subNone, 4, "20"},
        {dtInteger, subNone, 4, "21"},
        {dtInteger, subNone, 4, ""},
        {dtSmallInt, subNone, 2, "5"},
        {dtSmallInt, subNone, 2, "6"},
        {dtLargeInt, subNone, 8, "7"},
        {dtFloat, subNone, 8, "8"},
        {dtFloat, subMoney, 8, "9"},
        {dtFloat, subNone, 8, "10"},
        {dtString, subNone, 10, "12"},
        {dtString, subNone, 10, "13"},
        {dtBlob, subMemo, 8, "14"},
        {dtBlob, subNone, 8, "15"},
        {dtInteger, subNone, 4, "30"}}},
      {"Name = ?",
       {{dtString, subNone, 20, "CARD7"},
        {dtString, subNone, 40, "card8"},
        {dtString, subNone, 5, "CARD9"},
        {dtString, subNone, 20, ""},
        {dtBlob, subMemo, 8, "card10"},
        {dtBlob, subMemo, 8, "CARD11"},
        {dtBlob, subNone, 8, "card12"},
        {dtBlob, subGraphic, 8, "card14"},
        {dtInteger, subNone, 4, "13"},
        {dtString, subNone, 20, "CARD15"}}},
  };
  return Cases;
}

}  // namespace

TEST_F(KeptLookupTest, AKeptLookupJudgesAValueBoundWithOtherAttributesAsAFreshStatement) {
  // Executes with the one value; the first row's numbers and the live transcript, or the error
  // the execution raised.
  auto Outcome = [this](TCairnStatementManager& On, const TBound& Bound) -> std::string {
    TCairnFieldDefinition Definition;
    Definition.FieldName = "P";
    Definition.DataType = Bound.DataType;
    Definition.SubType = Bound.SubType;
    Definition.DataSize = Bound.DataSize;
    Definition.Offset = 0;
    const bool Blob = Bound.DataType == dtBlob;
    std::vector<uint8_t> Record(Blob ? 9 : 1u + Bound.DataSize, 0);
    std::vector<std::vector<uint8_t>> Blobs;
    if (!Bound.Value.empty()) {
      Record[0] = 1;
      if (Blob) {
        Blobs.emplace_back(Bound.Value.begin(), Bound.Value.end());
        PutU32LE(Record, 1, uint32_t(Bound.Value.size()));
        PutU32LE(Record, 5, 1);
      } else if (Bound.DataType == dtString) {
        std::copy(Bound.Value.begin(), Bound.Value.end(), Record.begin() + 1);
      } else if (Bound.DataType == dtFloat) {
        const double Number = std::stod(Bound.Value);
        std::memcpy(&Record[1], &Number, sizeof Number);
      } else {
        const int64_t Number = std::stoll(Bound.Value);
        std::memcpy(&Record[1], &Number, Bound.DataSize);  // little-endian, cut to the size
      }
    }
    try {
      TCairnCursor* Result = nullptr;
      std::string Plan;
      const std::vector<TCairnFieldDefinition> Definitions = {Definition};
      On.ExecuteStatement(Result, 1, Definitions, Record, Blobs, false, Plan);
      if (!Result) return std::string("no result");
      // The numbers the row answers with, asked before anything else moves the result.
      std::vector<uint8_t> Row(Result->RecordSize());
      const int32_t Read = Result->GetNextRecord(Row);
      const std::string Numbers = std::to_string(Read) + " at " +
                                  std::to_string(Result->RecordNumber()) + " record " +
                                  std::to_string(Result->PhysicalRecordNumber()) + " ";
      return Numbers + Text({Transcript(*Result)});
    } catch (const ECairnEngineError& E) {
      return "error " + std::to_string(E.ErrorCode());
    }
  };
  // The values come with types, subtypes and sizes of their own, changing from one execution to
  // the next and staying for some: the statement prepared once answers each (rows or error) as
  // a statement prepared for that value alone does.
  for (const TBoundCase& Case : BoundCases()) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive" : " shared"));
      const std::string Select = std::string("SELECT CardID, Name, Amount FROM Cards") +
                                 (Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Case.Where;
      std::vector<std::string> Want;
      for (const TBound& Bound : Case.Values)
        Want.push_back(Outcome(*Open(*Database, Select, true), Bound));
      auto Live = Open(*Database, Select, true);
      int32_t Kept = 0;
      for (size_t At = 0; At < Case.Values.size(); ++At) {
        SCOPED_TRACE("value " + std::to_string(At) + " " + Case.Values[At].Value);
        EXPECT_EQ(Outcome(*Live, Case.Values[At]), Want[At]);
        Kept += Live->QueryManager()->KeepsLookupFilter() ? 1 : 0;
      }
      // The lookup kept its filter from one value to the next for most of them.
      EXPECT_GT(Kept, int32_t(Case.Values.size() / 2));
    }
  }
}

TEST_F(KeptLookupTest, AKeptLookupFollowsAnotherSessionsChanges) {
  // Between executions another session changes the looked-up row, deletes it, adds one and
  // moves one to another key: each execution answers as the table then is.
  TCairnSessionManager Other(InitializedEngine());
  TTempDirectory OtherPrivate;
  Other.SetPrivateDirectory(OtherPrivate.Path());
  TCairnDatabaseManager* OtherData = Other.OpenDatabase("Data", Directory.Path());
  const std::vector<const char*> Changes = {
      "UPDATE Cards SET Name = 'Changed' WHERE CardID = 20",
      "DELETE FROM Cards WHERE CardID = 20",
      "INSERT INTO Cards (CardID, Name, Amount, Grade) VALUES (41, 'New', 1, 1)",
      "UPDATE Cards SET CardID = 45 WHERE CardID = 21",
  };
  const std::string Select = "SELECT CardID, Name, Amount FROM Cards WHERE CardID = ?";
  auto Live = Open(*Database, Select, true);
  for (size_t At = 0; At <= Changes.size(); ++At) {
    for (const char* Value : {"20", "41", "21", "45", "20"}) {
      SCOPED_TRACE(std::string(Value) + " after " + std::to_string(At) + " changes");
      auto Fresh = Open(*Database, Select, true);
      const std::string Want = Seen(*Exec(*Fresh, {Value}));
      Fresh.reset();
      EXPECT_EQ(Seen(*Exec(*Live, {Value})), Want);
    }
    if (At < Changes.size()) Exec(*Open(*OtherData, Changes[At], false), {});
  }
  EXPECT_TRUE(Live->QueryManager()->KeepsLookupFilter());
  // The changes took: the last state is not the first.
  EXPECT_EQ(Seen(*Exec(*Live, {"20"})), "0 1 ");
  EXPECT_EQ(Seen(*Exec(*Live, {"45"})).substr(0, 8), "1 1 45,C");
  Live.reset();
  Other.CloseDatabase(OtherData);
}

TEST_F(KeptLookupTest, AKeptLookupAnswersAfterTheCallerChangedItsResult) {
  // The caller moves the found row to another key through the live result, puts filters of its
  // own on the result (beside the lookup's, or in its place) and the statement runs again.
  const std::string Select = "SELECT CardID, Name, Amount FROM Cards WHERE CardID = ?";
  auto Live = Open(*Database, Select, true);
  auto Fresh = [&](const char* Value) {
    return Seen(*Exec(*Open(*Database, Select, true), {Value}));
  };
  TCairnCursor* Result = Exec(*Live, {"20"});
  std::vector<uint8_t> Record(Result->RecordSize());
  Result->SetToBegin();
  ASSERT_EQ(Result->GetNextRecord(Record), 0);
  std::vector<uint8_t> Key(4);
  PutU32LE(Key, 0, 50);
  Result->PutField(1, Record, std::span<const uint8_t>(Key));
  Result->ModifyRecord(Record);
  for (const char* Value : {"20", "50", "19"}) {
    SCOPED_TRACE(std::string("moved, ") + Value);
    const std::string Want = Fresh(Value);
    EXPECT_EQ(Seen(*Exec(*Live, {Value})), Want);
  }
  // A filter of the caller's beside the lookup's goes with the next execution, as every filter
  // does.
  int32_t Handle = 0;
  Result = Exec(*Live, {"19"});
  Result->AddFilter("Amount > 990", nullptr, true, {}, false, false, false, false, Handle);
  Result->ActivateFilter(Handle);
  EXPECT_EQ(Seen(*Result), "0 2 ");
  EXPECT_EQ(Seen(*Exec(*Live, {"5"})), Fresh("5"));
  // The lookup's filter dropped and one of the caller's in its place.
  Result = Exec(*Live, {"5"});
  Result->DropFilter(0);
  Result->AddFilter("Amount > 990", nullptr, true, {}, false, false, false, false, Handle);
  Result->ActivateFilter(Handle);
  EXPECT_EQ(Result->RecordCount(), 9);
  for (const char* Value : {"5", "6", "50"}) {
    SCOPED_TRACE(std::string("replaced, ") + Value);
    const std::string Want = Fresh(Value);
    EXPECT_EQ(Seen(*Exec(*Live, {Value})), Want);
  }
  // The lookup's filter dropped and one of the caller's left under another handle.
  Result = Exec(*Live, {"6"});
  Result->AddFilter("Amount > 990", nullptr, true, {}, false, false, false, false, Handle);
  Result->ActivateFilter(Handle);
  Result->DropFilter(1);
  EXPECT_EQ(Result->FilterCount(), 1);
  // Finding the lookup's filter gone is no error of the session's: the last error stays what
  // it was.
  EXPECT_THROW(InitializedEngine().RaiseError(CAIRN_NOCURRREC), ECairnEngineError);
  EXPECT_EQ(Seen(*Exec(*Live, {"8"})), Fresh("8"));
  EXPECT_EQ(InitializedEngine().LastErrorNumber(), CAIRN_NOCURRREC);
  for (const char* Value : {"7", "3"}) {
    SCOPED_TRACE(std::string("other handle, ") + Value);
    const std::string Want = Fresh(Value);
    EXPECT_EQ(Seen(*Exec(*Live, {Value})), Want);
  }
  EXPECT_TRUE(Live->QueryManager()->KeepsLookupFilter());
}

namespace {

// A lookup on the result's own index: Tags keyed by a text Tag ("T001" to "T<n>", appended from
// the highest down), a plain "ByName" index, and a unique descending index on Rank (5000 - the
// tag's number). A result ordered by Rank stands on that index, one without an order on the tag
// key. With few tags one visible row is too many for a list of visible keys; with many it is
// not.
class OwnIndexLookupTest : public KeptLookupTest {
 protected:
  static std::string TagOf(int32_t N) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "T%03d", N);
    return Text;
  }

  void MakeTags(int32_t Count) {
    CreateTable("Tags",
                {TestField(1, "Tag", dtString, 12), TestField(2, "Name", dtString, 20),
                 TestField(3, "Amount", dtInteger), TestField(4, "Rank", dtInteger)},
                {{1}, {2}}, {"", "ByName"});
    std::vector<std::vector<std::string>> Rows;
    for (int32_t N = Count; N >= 1; --N)
      Rows.push_back({TagOf(N), "name" + std::to_string(N % 7), std::to_string(N % 5),
                      std::to_string(5000 - N)});
    Insert("Tags", Rows);
    Run("CREATE UNIQUE INDEX ByRank ON Tags (Rank DESC)");
    Statement.reset();
  }
};

struct TOwnIndexCase {
  const char* Where;
  const char* Index;  // the result's index: the lookup's own
  std::vector<std::vector<std::string>> Values;
};

const std::vector<TOwnIndexCase>& OwnIndexCases() {
  static const std::vector<TOwnIndexCase> Cases = {
      // Hit, first and last key, a key of other case, a prefix and a longer key of a real one,
      // misses on both sides, NULL, the same value twice.
      {"Tag = ?",
       "",
       {{"T020"}, {"T001"}, {"LAST"}, {"t020"}, {"T02"}, {"T0200"}, {"A"}, {"Z"}, {""}, {"T020"},
        {"T020"}, {"T019"}}},
      {"Rank = ? ORDER BY Rank DESC",
       "ByRank",
       {{"4980"}, {"4999"}, {"FIRST"}, {"4000"}, {"5000"}, {""}, {"4980"}, {"4981"}}},
  };
  return Cases;
}

}  // namespace

TEST_F(OwnIndexLookupTest, ALookupOnTheResultsOwnIndexGivesWhatAFreshStatementGives) {
  // As for the other kept lookups, on a result whose index is the lookup's: the key found with
  // one descent is where the result's first row stands, and its visible keys are that key.
  for (const int32_t Count : {40, 300}) {
    MakeTags(Count);
    for (const TOwnIndexCase& Case : OwnIndexCases()) {
      for (bool Exclusive : {false, true}) {
        SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive, " : " shared, ") +
                     std::to_string(Count) + " tags");
        const std::string Select = std::string("SELECT Tag, Name, Amount, Rank FROM Tags") +
                                   (Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Case.Where;
        // FIRST and LAST stand for the table's last tag (the highest rank's is the first).
        auto Bound = [&](const std::vector<std::string>& Values) {
          std::vector<std::string> Out = Values;
          for (std::string& Value : Out) {
            if (Value == "LAST") Value = TagOf(Count);
            if (Value == "FIRST") Value = std::to_string(5000 - Count);
          }
          return Out;
        };
        std::vector<std::string> Want;
        for (const auto& Values : Case.Values)
          Want.push_back(Text({Transcript(*Exec(*Open(*Database, Select, true), Bound(Values)))}));
        auto Live = Open(*Database, Select, true);
        for (size_t At = 0; At < Case.Values.size(); ++At) {
          SCOPED_TRACE("values " + Text({Bound(Case.Values[At])}));
          TCairnCursor* Result = Exec(*Live, Bound(Case.Values[At]));
          ASSERT_TRUE(Live->QueryManager()->KeepsLookupFilter());
          EXPECT_EQ(Result->IndexName(), Case.Index);
          EXPECT_EQ(Text({Transcript(*Result)}), Want[At]);
          // The transcript leaves the result on the primary index: the next value is looked up
          // on the order's index again.
          Result->SetIndexName(Case.Index);
        }
      }
    }
    Run("DROP TABLE Tags");
    Statement.reset();
  }
}

TEST_F(OwnIndexLookupTest, ALookupOnTheResultsOwnIndexFollowsAnotherSessionsChanges) {
  // Caches far smaller than the table, so that the lookups miss and read; between executions
  // another session changes a looked-up row, deletes one, re-keys one and adds one.
  const uint32_t DataBufferSize = GetEngineManager().MaxDataBufferSize();
  const uint32_t IndexBufferSize = GetEngineManager().MaxIndexBufferSize();
  GetEngineManager().SetMaxDataBufferSize(4096);
  GetEngineManager().SetMaxIndexBufferSize(8192);
  TScopeExit Restore([&] {
    GetEngineManager().SetMaxDataBufferSize(DataBufferSize);
    GetEngineManager().SetMaxIndexBufferSize(IndexBufferSize);
  });
  MakeTags(300);
  TCairnSessionManager Other(InitializedEngine());
  TTempDirectory OtherPrivate;
  Other.SetPrivateDirectory(OtherPrivate.Path());
  TCairnDatabaseManager* OtherData = Other.OpenDatabase("Data", Directory.Path());
  const std::vector<const char*> Changes = {
      "UPDATE Tags SET Name = 'Changed' WHERE Tag = 'T020'",
      "DELETE FROM Tags WHERE Tag = 'T021'",
      "UPDATE Tags SET Tag = 'T900', Rank = 1 WHERE Tag = 'T022'",
      "INSERT INTO Tags (Tag, Name, Amount, Rank) VALUES ('T021', 'Again', 1, 4979)",
      "UPDATE Tags SET Rank = 4978 WHERE Tag = 'T020'",
  };
  const struct {
    const char* Where;
    std::vector<std::string> Values;
  } Lookups[] = {
      {"Tag = ? ORDER BY Tag", {"T020", "T021", "T022", "T900", "T300"}},
      {"Rank = ? ORDER BY Rank DESC", {"4980", "4979", "4978", "1", "4700"}},
  };
  for (const auto& Lookup : Lookups) {
    const std::string Select = "SELECT Tag, Name, Amount, Rank FROM Tags WHERE " +
                               std::string(Lookup.Where);
    auto Live = Open(*Database, Select, true);
    for (size_t At = 0; At <= Changes.size(); ++At) {
      for (const std::string& Value : Lookup.Values) {
        SCOPED_TRACE(std::string(Lookup.Where) + " " + Value + " after " + std::to_string(At) +
                     " changes");
        auto Fresh = Open(*Database, Select, true);
        const std::string Want = Seen(*Exec(*Fresh, {Value}));
        Fresh.reset();
        EXPECT_EQ(Seen(*Exec(*Live, {Value})), Want);
      }
      if (At < Changes.size()) Exec(*Open(*OtherData, Changes[At], false), {});
    }
    EXPECT_TRUE(Live->QueryManager()->KeepsLookupFilter());
    // The changes took: the re-keyed row is found under its new key.
    EXPECT_EQ(Seen(*Exec(*Live, {Lookup.Values[3]})).substr(0, 9), "1 1 T900,");
    Live.reset();
    // The changes went back for the next lookup's turn.
    Run("DROP TABLE Tags");
    Statement.reset();
    MakeTags(300);
  }
  Other.CloseDatabase(OtherData);
}
