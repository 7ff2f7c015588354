// Conditions that indexes serve return exactly the rows a record-by-record judgement gives: every
// kind of range at its boundaries, NULL keys, a descending and a case-insensitive index, ranges
// combined with conditions no index serves, live and canned results, and a live result whose
// rows are changed (by itself, by another cursor, without its bitmaps kept) and read again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

// One row of the Items table; Amount is NULL on every seventh row.
struct TItem {
  int32_t ID;
  std::string Name;
  std::optional<int32_t> Amount;
};

const char* const Names[] = {"anna", "Anna", "BERT", "bert", "Carla", "dirk", "Elena", "frans"};

std::vector<TItem> MakeItems() {
  std::vector<TItem> Items;
  for (int32_t ID = 1; ID <= 400; ++ID)
    Items.push_back({ID, std::string(Names[ID % 8]) + std::to_string(ID % 5),
                     ID % 7 == 0 ? std::nullopt : std::optional<int32_t>(ID % 23)});
  // Appended in a shuffled order, so that key order and record order differ.
  std::mt19937 Random(4711);
  std::shuffle(Items.begin(), Items.end(), Random);
  return Items;
}

std::string Lower(std::string Text) {
  for (char& C : Text) C = char(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

class RangePathTest : public SQLStatementTest {
 protected:
  RangePathTest() : Items(MakeItems()) {
    CreateTable("Items",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 20),
                 TestField(3, "Amount", dtInteger)},
                {{1}}, {""});
    std::vector<std::vector<std::string>> Rows;
    for (const TItem& Item : Items)
      Rows.push_back({std::to_string(Item.ID), Item.Name,
                      Item.Amount ? std::to_string(*Item.Amount) : std::string()});
    Insert("Items", Rows);
    Run("CREATE NOCASE INDEX ByName ON Items (Name)");
    Run("CREATE INDEX ByAmount ON Items (Amount DESC)");
  }

  // The IDs the rows hold, in ascending order.
  static std::vector<int32_t> IDs(const std::vector<std::vector<std::string>>& Rows) {
    std::vector<int32_t> Result;
    for (const auto& Row : Rows) Result.push_back(std::stoi(Row.at(0)));
    std::sort(Result.begin(), Result.end());
    return Result;
  }

  std::vector<int32_t> Expected(const std::function<bool(const TItem&)>& Holds) const {
    std::vector<int32_t> Result;
    for (const TItem& Item : Items)
      if (Holds(Item)) Result.push_back(Item.ID);
    std::sort(Result.begin(), Result.end());
    return Result;
  }

  // The live result's rows read from the start, IDs in the order the cursor gives them.
  static std::vector<int32_t> ReadIDs(TCairnCursor& Cursor) {
    std::vector<int32_t> Result;
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      bool Blank = true;
      Cursor.GetField(1, Record, Value, Blank);
      Result.push_back(GetI32LE(Value, 0));
    }
    return Result;
  }

  TCairnCursor& ExecuteLive(std::string_view Text) {
    Prepare(Text, true);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    Statement->GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Result = nullptr;
    Statement->ExecuteStatement(Result, 0, Definitions, Record, Blobs, false, Plan);
    EXPECT_TRUE(Statement->QueryManager()->IsLiveResult());
    return *Result;
  }

  // Sets Amount of the row with the ID through the cursor, which stands anywhere.
  static void SetAmount(TCairnCursor& Cursor, int32_t ID, int32_t Amount, bool RefreshFilter) {
    std::vector<uint8_t> Record(Cursor.RecordSize());
    std::vector<uint8_t> Value(4);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      bool Blank = true;
      Cursor.GetField(1, Record, Value, Blank);
      if (GetI32LE(Value, 0) != ID) continue;
      PutU32LE(Value, 0, uint32_t(Amount));
      Cursor.PutField(3, Record, std::span<const uint8_t>(Value));
      Cursor.ModifyRecord(Record, true, RefreshFilter);
      return;
    }
    ADD_FAILURE() << "no row " << ID << " to change";
  }

  std::vector<TItem> Items;
};

struct TRangeCase {
  const char* Where;
  std::function<bool(const TItem&)> Holds;
};

const std::vector<TRangeCase>& RangeCases() {
  auto Amount = [](const TItem& I, auto Test) { return I.Amount && Test(*I.Amount); };
  static const std::vector<TRangeCase> Cases = {
      {"ID >= 100 AND ID < 200", [](const TItem& I) { return I.ID >= 100 && I.ID < 200; }},
      {"ID > 100 AND ID <= 200", [](const TItem& I) { return I.ID > 100 && I.ID <= 200; }},
      {"ID BETWEEN 1 AND 1", [](const TItem& I) { return I.ID == 1; }},
      {"ID BETWEEN 395 AND 900", [](const TItem& I) { return I.ID >= 395; }},
      {"ID < 1", [](const TItem&) { return false; }},
      {"ID >= 400", [](const TItem& I) { return I.ID >= 400; }},
      {"ID > 400", [](const TItem&) { return false; }},
      {"ID = 250", [](const TItem& I) { return I.ID == 250; }},
      // Fractions against the whole-number key: no key of the index, only the records judge.
      {"ID < 100.5", [](const TItem& I) { return I.ID <= 100; }},
      {"ID >= 390.5 AND ID <= 400.0", [](const TItem& I) { return I.ID >= 391; }},
      {"ID = 250.5", [](const TItem&) { return false; }},
      {"ID BETWEEN 10.5 AND 20", [](const TItem& I) { return I.ID >= 11 && I.ID <= 20; }},
      {"ID IN (7.5, 8, 9.0)", [](const TItem& I) { return I.ID == 8 || I.ID == 9; }},
      {"ID <> 250 AND ID > 240 AND ID < 260",
       [](const TItem& I) { return I.ID != 250 && I.ID > 240 && I.ID < 260; }},
      {"ID >= 300 OR ID < 20", [](const TItem& I) { return I.ID >= 300 || I.ID < 20; }},
      // The descending index, its NULL keys and its edges.
      {"Amount >= 5 AND Amount < 9",
       [=](const TItem& I) { return Amount(I, [](int32_t A) { return A >= 5 && A < 9; }); }},
      {"Amount > 20", [=](const TItem& I) { return Amount(I, [](int32_t A) { return A > 20; }); }},
      {"Amount <= 0", [=](const TItem& I) { return Amount(I, [](int32_t A) { return A <= 0; }); }},
      {"Amount IS NULL", [](const TItem& I) { return !I.Amount; }},
      {"Amount IS NOT NULL AND ID < 50", [](const TItem& I) { return I.Amount && I.ID < 50; }},
      // The case-insensitive index.
      {"UPPER(Name) = 'ANNA1'", [](const TItem& I) { return Lower(I.Name) == "anna1"; }},
      {"UPPER(Name) >= 'BERT' AND UPPER(Name) < 'CARLA'",
       [](const TItem& I) { return Lower(I.Name) >= "bert" && Lower(I.Name) < "carla"; }},
      {"UPPER(Name) LIKE 'E%'", [](const TItem& I) { return Lower(I.Name)[0] == 'e'; }},
      // Ranges with conditions no index serves.
      {"ID >= 100 AND ID < 300 AND Name LIKE '%2'",
       [](const TItem& I) { return I.ID >= 100 && I.ID < 300 && I.Name.back() == '2'; }},
      {"ID < 150 AND (Amount = 3 OR Amount IS NULL)",
       [](const TItem& I) { return I.ID < 150 && (!I.Amount || *I.Amount == 3); }},
      {"Amount BETWEEN 10 AND 12 AND ID > 200",
       [=](const TItem& I) {
         return I.ID > 200 && Amount(I, [](int32_t A) { return A >= 10 && A <= 12; });
       }},
  };
  return Cases;
}

}  // namespace

TEST_F(RangePathTest, ServedConditionsGiveTheRowsEachRowsOwnJudgementGives) {
  for (const TRangeCase& Case : RangeCases()) {
    for (bool Live : {true, false}) {
      for (bool Exclusive : {false, true}) {
        SCOPED_TRACE(std::string(Case.Where) + (Live ? " live" : " canned") +
                     (Exclusive ? " exclusive" : " shared"));
        const std::string Text = std::string("SELECT ID, Name, Amount FROM Items") +
                                 (Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Case.Where;
        const auto Rows = Run(Text, Live);
        EXPECT_EQ(IDs(Rows), Expected(Case.Holds));
        // Each row carries its own values, not those of a neighbour in key order.
        for (const auto& Row : Rows) {
          const int32_t ID = std::stoi(Row.at(0));
          const auto Item = std::find_if(Items.begin(), Items.end(),
                                         [&](const TItem& I) { return I.ID == ID; });
          ASSERT_NE(Item, Items.end());
          EXPECT_EQ(Row.at(1), Item->Name);
          EXPECT_EQ(Row.at(2), Item->Amount ? std::to_string(*Item->Amount) : "");
        }
      }
    }
  }
}

TEST_F(RangePathTest, ALiveRangeWalksItsRowsInTheOrderOfAnyIndexBothWays) {
  // The live result read in the order of the index the condition uses, of another index, and
  // in physical order: the rows, their order, and the same rows backwards.
  struct TWalkCase {
    const char* Where;
    const char* Index;  // "" the primary index, "-" physical order
    std::function<bool(const TItem&)> Holds;
  };
  auto Amount = [](const TItem& I, int32_t Low, int32_t High) {
    return I.Amount && *I.Amount >= Low && *I.Amount <= High;
  };
  const std::vector<TWalkCase> Cases = {
      {"ID >= 37 AND ID <= 311", "", [](const TItem& I) { return I.ID >= 37 && I.ID <= 311; }},
      {"ID > 37 AND ID < 311", "ByName", [](const TItem& I) { return I.ID > 37 && I.ID < 311; }},
      {"ID > 390", "-", [](const TItem& I) { return I.ID > 390; }},
      {"Amount BETWEEN 4 AND 9", "ByAmount", [=](const TItem& I) { return Amount(I, 4, 9); }},
      {"Amount > 4 AND Amount <= 9", "ByAmount", [=](const TItem& I) { return Amount(I, 5, 9); }},
      {"Amount < 2", "ByAmount", [=](const TItem& I) { return Amount(I, -1, 1); }},
      {"Amount >= 22", "ByAmount", [=](const TItem& I) { return Amount(I, 22, 99); }},
      {"Amount IS NULL", "ByAmount", [](const TItem& I) { return !I.Amount; }},
      {"Amount < NULL", "ByAmount", [](const TItem&) { return false; }},
      {"Amount > 3 AND Amount < 3", "ByAmount", [](const TItem&) { return false; }},
      {"Amount >= 3 AND ID < 100 AND Amount < 6", "ByAmount",
       [=](const TItem& I) { return I.ID < 100 && Amount(I, 3, 5); }},
      {"UPPER(Name) >= 'BERT' AND UPPER(Name) <= 'CARLA4'", "ByName",
       [](const TItem& I) { return Lower(I.Name) >= "bert" && Lower(I.Name) <= "carla4"; }},
      {"UPPER(Name) LIKE 'DI%'", "ByName", [](const TItem& I) { return Lower(I.Name)[0] == 'd'; }},
      {"UPPER(Name) = 'ANNA0'", "ByName", [](const TItem& I) { return Lower(I.Name) == "anna0"; }},
  };
  for (bool Exclusive : {false, true}) {
    for (const TWalkCase& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Where) + " on " + Case.Index +
                   (Exclusive ? " exclusive" : " shared"));
      TCairnCursor& Result = ExecuteLive(std::string("SELECT * FROM Items") +
                                         (Exclusive ? " EXCLUSIVE" : "") + " WHERE " +
                                         Case.Where);
      const std::string Index = Case.Index;
      if (Index == "-")
        Result.SetCurrentIndexPos(PhysicalOrderPos);
      else
        Result.SetIndexName(Index);
      const std::vector<int32_t> Forward = ReadIDs(Result);
      std::vector<int32_t> Sorted = Forward;
      std::sort(Sorted.begin(), Sorted.end());
      EXPECT_EQ(Sorted, Expected(Case.Holds));
      EXPECT_EQ(Result.RecordCount(), int32_t(Forward.size()));
      // The order of the index: ascending IDs, names without regard to case, amounts
      // descending with NULL last.
      auto ItemOf = [&](int32_t ID) {
        return *std::find_if(Items.begin(), Items.end(), [&](const TItem& I) { return I.ID == ID; });
      };
      for (size_t At = 1; At < Forward.size(); ++At) {
        const TItem A = ItemOf(Forward[At - 1]);
        const TItem B = ItemOf(Forward[At]);
        if (Index.empty()) EXPECT_LT(A.ID, B.ID);
        if (Index == "ByName") EXPECT_LE(Lower(A.Name), Lower(B.Name));
        if (Index == "ByAmount") EXPECT_GE(A.Amount.value_or(-1), B.Amount.value_or(-1));
      }
      std::vector<int32_t> Backwards;
      std::vector<uint8_t> Record(Result.RecordSize());
      std::vector<uint8_t> Value(4);
      Result.SetToEnd();
      while (Result.GetPriorRecord(Record) == 0) {
        bool Blank = true;
        Result.GetField(1, Record, Value, Blank);
        Backwards.push_back(GetI32LE(Value, 0));
      }
      std::reverse(Backwards.begin(), Backwards.end());
      EXPECT_EQ(Backwards, Forward);
      Statement.reset();
    }
  }
}

TEST_F(RangePathTest, ALiveResultChangedAndReadAgainShowsTheChangedRows) {
  // Amount >= 20 holds for 20, 21 and 22. A row leaves the result through the result itself
  // (its bitmaps kept, and not kept) or through another cursor of the session; a row joins it
  // through another cursor, or through the result with its filter set aside.
  struct TChange {
    const char* Who;
    int32_t ID;
    int32_t Amount;
  };
  // The changes stay: the exclusive runs change other rows. An exclusive table has no other
  // cursor.
  const std::vector<TChange> Shared = {{"result", 20, 1},         {"result unkept", 43, 2},
                                       {"other cursor", 44, 3},   {"other cursor", 3, 20},
                                       {"result unfiltered", 1, 21}, {"result unfiltered", 66, 4}};
  const std::vector<TChange> Alone = {{"result", 67, 5},
                                      {"result unkept", 89, 6},
                                      {"result unfiltered", 4, 22},
                                      {"result unfiltered", 113, 7}};
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    for (const TChange& Change : Exclusive ? Alone : Shared) {
      const std::string Who = Change.Who;
      SCOPED_TRACE(Who + " " + std::to_string(Change.ID));
      TCairnCursor& Result = ExecuteLive(std::string("SELECT * FROM Items") +
                                         (Exclusive ? " EXCLUSIVE" : "") +
                                         " WHERE Amount >= 20");
      std::vector<int32_t> Before = ReadIDs(Result);
      std::sort(Before.begin(), Before.end());
      ASSERT_EQ(Before, Expected([](const TItem& I) { return I.Amount && *I.Amount >= 20; }));
      if (Who == "other cursor") {
        TCairnCursor Other(*Database);
        Other.SetTableName("Items");
        Other.OpenCursor();
        SetAmount(Other, Change.ID, Change.Amount, true);
        Other.CloseCursor();
      } else if (Who == "result unfiltered") {
        Result.DeactivateFilter(0);
        SetAmount(Result, Change.ID, Change.Amount, true);
        Result.ActivateFilter(0);
      } else {
        SetAmount(Result, Change.ID, Change.Amount, Who == "result");
      }
      for (TItem& Item : Items)
        if (Item.ID == Change.ID) Item.Amount = Change.Amount;
      const std::vector<int32_t> Want =
          Expected([](const TItem& I) { return I.Amount && *I.Amount >= 20; });
      // Read twice: the first read may rebuild what the second then relies on.
      for (int Pass = 0; Pass < 2; ++Pass) {
        std::vector<int32_t> After = ReadIDs(Result);
        std::sort(After.begin(), After.end());
        EXPECT_EQ(After, Want) << "pass " << Pass;
        EXPECT_EQ(Result.RecordCount(), int32_t(Want.size())) << "pass " << Pass;
      }
      Statement.reset();
    }
  }
}

TEST_F(RangePathTest, CountOfARangeIsTheNumberOfRowsTheConditionHoldsFor) {
  // Counted from the keys where one index answers the whole condition, from the rows otherwise:
  // the same number either way.
  for (const TRangeCase& Case : RangeCases()) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive" : " shared"));
      const auto Rows = Run(std::string("SELECT COUNT(*) FROM Items") +
                            (Exclusive ? " EXCLUSIVE" : "") + " WHERE " + Case.Where);
      ASSERT_EQ(Rows.size(), 1u);
      EXPECT_EQ(Rows[0].at(0), std::to_string(Expected(Case.Holds).size()));
    }
  }
  // An UPDATE and a DELETE by a range change exactly the rows of the range.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Items WHERE Amount = 99"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  Run("UPDATE Items SET Amount = 99 WHERE ID >= 120 AND ID < 140");
  EXPECT_EQ(Statement->RowsAffected(), 20);
  EXPECT_EQ(IDs(Run("SELECT ID FROM Items WHERE Amount = 99")),
            Expected([](const TItem& I) { return I.ID >= 120 && I.ID < 140; }));
  // After rows went and came the count follows them.
  Run("DELETE FROM Items WHERE ID BETWEEN 150 AND 159");
  EXPECT_EQ(Statement->RowsAffected(), 10);
  Run("INSERT INTO Items VALUES (1000, 'zed', 5)");
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Items WHERE ID >= 100 AND ID <= 1000"),
            (std::vector<std::vector<std::string>>{{"292"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM Items WHERE ID > 999"),
            (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(RangePathTest, ACannedResultExecutedAgainHoldsOnlyItsNewRows) {
  // A prepared canned statement executed again and again with results of every size around the
  // point where its table is emptied whole instead of row by row, while its rows were edited
  // through the result in between: each execution gives exactly the rows a fresh statement
  // gives, in the same order, and the table's slots do not pile up.
  const std::string Text =
      "SELECT ID, Name, Amount FROM Items WHERE ID >= ? AND ID < ? ORDER BY Name, ID";
  const std::vector<std::pair<int32_t, int32_t>> Ranges = {
      {1, 1},    {5, 6},     {10, 25}, {10, 26},  {10, 27}, {30, 90}, {7, 10},
      {500, 600}, {200, 216}, {3, 5},   {100, 400}, {1, 17}, {50, 52}, {1, 1}};
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    std::vector<std::vector<std::vector<std::string>>> Fresh;
    for (const auto& [Low, High] : Ranges) {
      Prepare(Text);
      Fresh.push_back(Execute({std::to_string(Low), std::to_string(High)}));
    }
    Prepare(Exclusive ? "SELECT ID, Name, Amount FROM Items EXCLUSIVE WHERE ID >= ? AND ID < ? "
                        "ORDER BY Name, ID"
                      : Text);
    int64_t MostSlots = 0;
    for (size_t At = 0; At < Ranges.size(); ++At) {
      const int32_t Low = Ranges[At].first;
      const int32_t High = Ranges[At].second;
      SCOPED_TRACE(std::to_string(Low) + " to " + std::to_string(High));
      const auto Rows = Execute({std::to_string(Low), std::to_string(High)});
      EXPECT_EQ(Rows, Fresh[At]);
      EXPECT_EQ(IDs(Rows), Expected([&](const TItem& I) { return I.ID >= Low && I.ID < High; }));
      ASSERT_NE(LastResult, nullptr);
      if (Rows.size() <= 20) MostSlots = std::max(MostSlots, LastResult->PhysicalRecordsUsed());
      // The result's first row changed and its last deleted through the result itself.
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
    }
    // Small results reuse the slots of the rows before them.
    EXPECT_LE(MostSlots, 40);
  }
  // Single-row results executed again follow the table.
  for (const char* Aggregate : {"MIN(ID)", "MAX(ID)", "COUNT(*)", "MIN(Amount)", "MAX(Amount)"}) {
    SCOPED_TRACE(Aggregate);
    Prepare(std::string("SELECT ") + Aggregate + " FROM Items");
    const auto Before = Execute();
    Prepare(std::string("SELECT ") + Aggregate + " FROM Items");
    EXPECT_EQ(Execute(), Before);
    EXPECT_EQ(Execute(), Before);
  }
  Prepare("SELECT MAX(ID), MIN(Amount) FROM Items");
  EXPECT_EQ(Execute(), (std::vector<std::vector<std::string>>{{"400", "0"}}));
  auto Again = std::make_unique<TCairnStatementManager>(*Database);
  Again->PrepareStatement("INSERT INTO Items VALUES (401, 'zed', -5)");
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Blobs;
  Again->GetStatementParameters(Definitions, Record, Blobs);
  TCairnCursor* Ignored = nullptr;
  std::string IgnoredPlan;
  Again->ExecuteStatement(Ignored, 0, Definitions, Record, Blobs, false, IgnoredPlan);
  EXPECT_EQ(Execute(), (std::vector<std::vector<std::string>>{{"401", "-5"}}));
  // An AUTOINC column of the result numbers the rows that come without a value anew each
  // time, as a fresh statement does.
  Run("CREATE TABLE Tags (Tag AUTOINC, ItemID INTEGER)");
  Run("INSERT INTO Tags (ItemID) VALUES (3)");
  Run("INSERT INTO Tags (ItemID) VALUES (5)");
  const std::string Joined =
      "SELECT Items.ID, Tags.Tag FROM Items LEFT OUTER JOIN Tags ON Tags.ItemID = Items.ID "
      "WHERE Items.ID < 8";
  const auto First = Run(Joined);
  ASSERT_EQ(First.size(), 7u);
  for (int Pass = 0; Pass < 3; ++Pass) EXPECT_EQ(Execute(), First) << "pass " << Pass;
}

TEST_F(RangePathTest, ALiveResultExecutedAgainFromAnyPositionShowsItsNewRows) {
  // A prepared live statement executed again with new values while the result stands on a row
  // of the last execution, before its first row or after its last: the new rows from the start,
  // their count, and the same rows backwards.
  struct TRun {
    int32_t Low, High;
    int32_t ReadFirst;  // rows read before the next execution; -1 reads to the end
  };
  const std::vector<TRun> Runs = {{250, 251, 1},  {100, 200, 40}, {100, 200, -1}, {390, 500, 0},
                                  {1, 2, 1},      {401, 500, 0},  {37, 38, -1},   {5, 300, 150},
                                  {250, 251, 0}};
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    Prepare(std::string("SELECT * FROM Items") + (Exclusive ? " EXCLUSIVE" : "") +
                " WHERE ID >= ? AND ID < ?",
            true);
    for (const TRun& Run : Runs) {
      SCOPED_TRACE(std::to_string(Run.Low) + " to " + std::to_string(Run.High));
      const auto Rows = Execute({std::to_string(Run.Low), std::to_string(Run.High)});
      ASSERT_NE(LastResult, nullptr);
      TCairnCursor& Result = *LastResult;
      const std::vector<int32_t> Want =
          Expected([&](const TItem& I) { return I.ID >= Run.Low && I.ID < Run.High; });
      EXPECT_EQ(IDs(Rows), Want);
      EXPECT_EQ(Result.RecordCount(), int32_t(Want.size()));
      std::vector<int32_t> Backwards;
      std::vector<uint8_t> Record(Result.RecordSize());
      std::vector<uint8_t> Value(4);
      Result.SetToEnd();
      while (Result.GetPriorRecord(Record) == 0) {
        bool Blank = true;
        Result.GetField(1, Record, Value, Blank);
        Backwards.push_back(GetI32LE(Value, 0));
      }
      std::reverse(Backwards.begin(), Backwards.end());
      EXPECT_EQ(Backwards, Want);
      // Where the next execution finds the result.
      Result.SetToBegin();
      for (int32_t I = 0; Run.ReadFirst < 0 || I < Run.ReadFirst; ++I)
        if (Result.GetNextRecord(Record) != 0) break;
    }
    Statement.reset();
  }
}

TEST_F(RangePathTest, ALivePlanEstimatesItsConditionsAsACannedOneDoes) {
  // Without a plan a live result skips the estimate of a lone condition; asked for a plan it
  // gives the count and cost a canned result gives.
  const std::vector<TRangeCase> Cases = {
      {"ID = 250", [](const TItem& I) { return I.ID == 250; }},
      {"ID >= 400", [](const TItem& I) { return I.ID >= 400; }},
      {"Amount IS NULL", [](const TItem& I) { return !I.Amount; }},
      {"Amount <= 2", [](const TItem& I) { return I.Amount && *I.Amount <= 2; }},
      {"ID >= 100 AND ID < 200", [](const TItem& I) { return I.ID >= 100 && I.ID < 200; }},
  };
  for (const TRangeCase& Case : Cases) {
    SCOPED_TRACE(Case.Where);
    auto CoversLine = [&](bool Live) {
      Prepare(std::string("SELECT * FROM Items WHERE ") + Case.Where, Live);
      Execute({}, true);
      // " covers N rows or index keys, costs M" of the first filter.
      const size_t At = Plan.find(" covers ");
      const size_t Cost = Plan.find("costs ", At);
      if (At == std::string::npos || Cost == std::string::npos) return std::string();
      return Plan.substr(At, Plan.find_first_not_of("0123456789", Cost + 6) - At);
    };
    const std::string Live = CoversLine(true);
    EXPECT_EQ(Live, CoversLine(false));
    EXPECT_NE(Live.find("costs "), std::string::npos);
    if (std::string(Case.Where).find(" AND ") == std::string::npos)
      EXPECT_EQ(Live.substr(0, Live.find(" rows")),
                " covers " + std::to_string(Expected(Case.Holds).size()));
  }
}

TEST_F(RangePathTest, AnInSubSelectAnsweredFromItsValuesGivesTheRowsItsFilterGives) {
  // Without a plan a SELECT answers IN and NOT IN from the sub-select's values read once; with
  // a plan the filter on the sub-select's result answers each row, as before. Both give the same
  // rows, for NULLs on either side, values of other widths and kinds, a live and a canned
  // sub-select result, and a live and a canned outer result.
  struct TInCase {
    const char* Where;
    std::function<bool(const TItem&)> Holds;  // null: only the two ways are compared
  };
  auto AmountIn = [this](const std::function<bool(const TItem&)>& Inner) {
    std::vector<int32_t> Values;
    for (const TItem& I : Items)
      if (Inner(I) && I.Amount) Values.push_back(*I.Amount);
    return Values;
  };
  const std::vector<int32_t> SmallAmounts = AmountIn([](const TItem& I) { return I.ID < 30; });
  auto Contains = [](const std::vector<int32_t>& Values, int32_t V) {
    return std::find(Values.begin(), Values.end(), V) != Values.end();
  };
  const std::vector<TInCase> Cases = {
      {"Amount IN (SELECT ID FROM Items WHERE ID < 10)",
       [](const TItem& I) { return I.Amount && *I.Amount >= 1 && *I.Amount < 10; }},
      {"ID NOT IN (SELECT Amount FROM Items WHERE ID > 300)", nullptr},
      {"ID IN (SELECT Amount FROM Items WHERE ID < 30)",
       [=](const TItem& I) { return Contains(SmallAmounts, I.ID); }},
      {"Amount IN (SELECT Amount FROM Items WHERE ID < 30)", nullptr},
      {"Amount NOT IN (SELECT Amount FROM Items WHERE ID < 30)", nullptr},
      // A NULL outer value is found where the sub-select holds a NULL.
      {"Amount IN (SELECT Amount FROM Items WHERE ID BETWEEN 7 AND 14)",
       [](const TItem& I) { return !I.Amount || (*I.Amount >= 8 && *I.Amount <= 13); }},
      {"ID + 1 IN (SELECT ID FROM Items WHERE ID > 390)",
       [](const TItem& I) { return I.ID + 1 > 390 && I.ID + 1 <= 400; }},
      {"ID IN (SELECT DISTINCT ID + 0 FROM Items WHERE ID BETWEEN 5 AND 9)",
       [](const TItem& I) { return I.ID >= 5 && I.ID <= 9; }},
      {"CAST(ID AS SMALLINT) IN (SELECT CAST(Amount AS LARGEINT) FROM Items WHERE ID < 30)",
       [=](const TItem& I) { return Contains(SmallAmounts, I.ID); }},
      {"ID IN (SELECT ID FROM Items WHERE ID < 0)", [](const TItem&) { return false; }},
      {"Name IN (SELECT Name FROM Items WHERE ID < 12)", nullptr},
      {"ID NOT IN (SELECT ID FROM Items WHERE ID > 5) AND ID IN (SELECT ID FROM Items)",
       [](const TItem& I) { return I.ID <= 5; }},
  };
  for (const TInCase& Case : Cases) {
    for (bool Live : {true, false}) {
      SCOPED_TRACE(std::string(Case.Where) + (Live ? " live" : " canned"));
      const std::string Text = std::string("SELECT ID FROM Items WHERE ") + Case.Where;
      Prepare(Text, Live);
      const auto Hashed = Execute();
      Prepare(Text, Live);
      const auto Filtered = Execute({}, true);
      EXPECT_EQ(IDs(Hashed), IDs(Filtered));
      if (Case.Holds) EXPECT_EQ(IDs(Hashed), Expected(Case.Holds));
    }
  }
}

TEST_F(RangePathTest, TopRowsOfAnOrderAreTheFirstRowsOfTheWholeOrder) {
  // A full TOP passes a row whose order key would not enter it without building the rest of
  // it: the rows kept are the first of the whole result in its order, ties kept in the order
  // the rows came, for plain, descending, NULL-holding and calculated keys.
  const std::vector<const char*> Orders = {"Amount", "Amount DESC", "Name, ID DESC",
                                           "Seven, Name", "Seven DESC, Amount"};
  for (const char* Order : Orders) {
    const std::string Tail =
        std::string(" ID, Name, Amount, ID MOD 7 AS Seven FROM Items WHERE ID > 20 ORDER BY ") +
        Order;
    const auto Whole = Run("SELECT" + Tail);
    ASSERT_EQ(Whole.size(), 380u);
    for (int32_t Top : {1, 7, 50, 379, 380, 500}) {
      SCOPED_TRACE(std::string(Order) + " TOP " + std::to_string(Top));
      const auto Rows = Run("SELECT" + Tail + " TOP " + std::to_string(Top));
      const auto Want = std::vector<std::vector<std::string>>(
          Whole.begin(), Whole.begin() + std::min<size_t>(size_t(Top), Whole.size()));
      EXPECT_EQ(Rows, Want);
    }
    // A caller's row limit counts every row the TOP was offered, built or not: the TOP of the
    // first rows is what the ordered first rows begin with. (An order the index ByAmount serves
    // walks that index instead and keeps no TOP of its own.)
    if (std::string(Order) == "Amount DESC") continue;
    for (int32_t Limit : {5, 60}) {
      SCOPED_TRACE(std::string(Order) + " limit " + std::to_string(Limit));
      Prepare("SELECT" + Tail);
      Statement->SetMaxNumOfRows(Limit);
      const auto Limited = Execute();
      ASSERT_EQ(Limited.size(), size_t(Limit));
      Prepare("SELECT" + Tail + " TOP 3");
      Statement->SetMaxNumOfRows(Limit);
      EXPECT_EQ(Execute(), std::vector<std::vector<std::string>>(Limited.begin(),
                                                                 Limited.begin() + 3));
    }
  }
}

TEST_F(RangePathTest, ConditionsOfOneIndexAndedGiveTheRowsOfEachConditionAlone) {
  // Several conditions on the first field of one index, ANDed (alone, inside a larger AND, an
  // OR or a NOT): the same rows as the twin statement in which no index serves any condition,
  // live and canned, shared and exclusive, and as the model.
  struct TChainCase {
    const char* Where;
    const char* Twin;  // the same conditions on "ID + 0" or "Amount + 0"
    std::function<bool(const TItem&)> Holds;
  };
  auto Amount = [](const TItem& I, int32_t Low, int32_t High) {
    return I.Amount && *I.Amount >= Low && *I.Amount <= High;
  };
  const std::vector<TChainCase> Cases = {
      {"ID >= 100 AND ID <= 100", "ID + 0 >= 100 AND ID + 0 <= 100",
       [](const TItem& I) { return I.ID == 100; }},
      {"ID > 100 AND ID < 101", "ID + 0 > 100 AND ID + 0 < 101",
       [](const TItem&) { return false; }},
      {"ID >= 1 AND ID <= 400", "ID + 0 >= 1 AND ID + 0 <= 400", [](const TItem&) { return true; }},
      {"ID > 0 AND ID < 999", "ID + 0 > 0 AND ID + 0 < 999", [](const TItem&) { return true; }},
      {"ID > 300 AND ID < 200", "ID + 0 > 300 AND ID + 0 < 200",
       [](const TItem&) { return false; }},
      {"ID >= 50 AND ID < 60 AND ID > 55", "ID + 0 >= 50 AND ID + 0 < 60 AND ID + 0 > 55",
       [](const TItem& I) { return I.ID > 55 && I.ID < 60; }},
      {"ID < 300 AND ID >= 200 AND ID <= 250 AND ID > 210",
       "ID + 0 < 300 AND ID + 0 >= 200 AND ID + 0 <= 250 AND ID + 0 > 210",
       [](const TItem& I) { return I.ID > 210 && I.ID <= 250; }},
      {"ID BETWEEN 10 AND 30 AND ID < 20", "ID + 0 BETWEEN 10 AND 30 AND ID + 0 < 20",
       [](const TItem& I) { return I.ID >= 10 && I.ID < 20; }},
      {"ID BETWEEN 10 AND 30 AND ID BETWEEN 25 AND 90",
       "ID + 0 BETWEEN 10 AND 30 AND ID + 0 BETWEEN 25 AND 90",
       [](const TItem& I) { return I.ID >= 25 && I.ID <= 30; }},
      {"ID = 77 AND ID >= 77", "ID + 0 = 77 AND ID + 0 >= 77",
       [](const TItem& I) { return I.ID == 77; }},
      {"ID = 77 AND ID > 77", "ID + 0 = 77 AND ID + 0 > 77", [](const TItem&) { return false; }},
      {"ID >= 395 AND ID <= 500", "ID + 0 >= 395 AND ID + 0 <= 500",
       [](const TItem& I) { return I.ID >= 395; }},
      // One wide side and one narrow: the costs leave the wide side to the narrow side's
      // records, and the keys both ranges share are walked all the same.
      {"ID >= 1 AND ID <= 2", "ID + 0 >= 1 AND ID + 0 <= 2",
       [](const TItem& I) { return I.ID <= 2; }},
      {"ID > 0 AND ID >= 399", "ID + 0 > 0 AND ID + 0 >= 399",
       [](const TItem& I) { return I.ID >= 399; }},
      {"ID <= 400 AND ID >= 400 AND ID > 3", "ID + 0 <= 400 AND ID + 0 >= 400 AND ID + 0 > 3",
       [](const TItem& I) { return I.ID == 400; }},
      {"Amount >= 0 AND Amount <= 0", "Amount + 0 >= 0 AND Amount + 0 <= 0",
       [=](const TItem& I) { return Amount(I, 0, 0); }},
      // A case-sensitive range beside the case-insensitive index: the records judge it.
      {"Name >= 'B' AND Name < 'C'",
       "CAST(Name AS VARCHAR(20)) >= 'B' AND CAST(Name AS VARCHAR(20)) < 'C'",
       [](const TItem& I) { return I.Name >= "B" && I.Name < "C"; }},
      {"Name >= 'B' AND Name < 'C' AND ID > 1",
       "CAST(Name AS VARCHAR(20)) >= 'B' AND CAST(Name AS VARCHAR(20)) < 'C' AND ID > 1",
       [](const TItem& I) { return I.Name >= "B" && I.Name < "C" && I.ID > 1; }},
      // A condition that is no single range, or one only the records judge, beside the others.
      {"ID > 240 AND ID < 260 AND ID <> 250", "ID + 0 > 240 AND ID + 0 < 260 AND ID + 0 <> 250",
       [](const TItem& I) { return I.ID > 240 && I.ID < 260 && I.ID != 250; }},
      {"ID >= 10 AND ID < 12.5", "ID + 0 >= 10 AND ID + 0 < 12.5",
       [](const TItem& I) { return I.ID >= 10 && I.ID <= 12; }},
      // The descending index with its NULL keys.
      {"Amount >= 3 AND Amount <= 3", "Amount + 0 >= 3 AND Amount + 0 <= 3",
       [=](const TItem& I) { return Amount(I, 3, 3); }},
      {"Amount > 4 AND Amount < 9 AND Amount >= 6",
       "Amount + 0 > 4 AND Amount + 0 < 9 AND Amount + 0 >= 6",
       [=](const TItem& I) { return Amount(I, 6, 8); }},
      {"Amount <= 5 AND Amount >= 0", "Amount + 0 <= 5 AND Amount + 0 >= 0",
       [=](const TItem& I) { return Amount(I, 0, 5); }},
      {"Amount IS NULL AND Amount <= 5", "Amount + 0 IS NULL AND Amount + 0 <= 5",
       [](const TItem&) { return false; }},
      {"Amount < 22 AND Amount > 20", "Amount + 0 < 22 AND Amount + 0 > 20",
       [=](const TItem& I) { return Amount(I, 21, 21); }},
      // Chains of one index within other conditions.
      {"ID >= 100 AND ID < 200 AND Amount = 3", "ID + 0 >= 100 AND ID + 0 < 200 AND Amount = 3",
       [](const TItem& I) { return I.ID >= 100 && I.ID < 200 && I.Amount == 3; }},
      {"Amount >= 2 AND Amount < 4 AND ID > 50 AND ID <= 350",
       "Amount + 0 >= 2 AND Amount + 0 < 4 AND ID + 0 > 50 AND ID + 0 <= 350",
       [=](const TItem& I) { return Amount(I, 2, 3) && I.ID > 50 && I.ID <= 350; }},
      {"(ID >= 100 AND ID < 120) OR (ID > 390 AND ID <= 400)",
       "(ID + 0 >= 100 AND ID + 0 < 120) OR (ID + 0 > 390 AND ID + 0 <= 400)",
       [](const TItem& I) { return (I.ID >= 100 && I.ID < 120) || I.ID > 390; }},
      {"NOT (ID >= 10 AND ID <= 390)", "NOT (ID + 0 >= 10 AND ID + 0 <= 390)",
       [](const TItem& I) { return I.ID < 10 || I.ID > 390; }},
  };
  for (const TChainCase& Case : Cases) {
    for (bool Live : {true, false}) {
      for (bool Exclusive : {false, true}) {
        SCOPED_TRACE(std::string(Case.Where) + (Live ? " live" : " canned") +
                     (Exclusive ? " exclusive" : " shared"));
        const std::string From =
            std::string("SELECT ID, Name, Amount FROM Items") + (Exclusive ? " EXCLUSIVE" : "");
        auto Sorted = [](std::vector<std::vector<std::string>> Rows) {
          std::sort(Rows.begin(), Rows.end());
          return Rows;
        };
        const auto Served = Run(From + " WHERE " + Case.Where, Live);
        EXPECT_EQ(Sorted(Served), Sorted(Run(From + " WHERE " + Case.Twin, Live)));
        EXPECT_EQ(IDs(Served), Expected(Case.Holds));
      }
    }
  }
}

TEST_F(RangePathTest, ARangeOfOneIndexFollowsAnotherSessionsChangesBetweenExecutions) {
  // A prepared statement with a range of two bounds on the descending index, executed again and
  // again while another session moves rows into and out of it, deletes one and adds one: every
  // execution gives the rows the model holds then, live (read forwards and backwards) and
  // canned.
  TCairnSessionManager Other(InitializedEngine());
  Other.SetPrivateDirectory(Private.Path());
  TCairnDatabaseManager* OtherDatabase = Other.OpenDatabase("Data", Directory.Path());
  struct TStep {
    const char* Change;  // run by the other session before the execution; "" none
    int32_t Low, High;
  };
  const std::vector<TStep> Steps = {
      {"", 5, 8},
      {"UPDATE Items SET Amount = 6 WHERE ID = 23", 5, 8},
      {"UPDATE Items SET Amount = 15 WHERE ID BETWEEN 1 AND 40 AND Amount = 7", 5, 8},
      {"DELETE FROM Items WHERE ID = 30", 0, 22},
      {"INSERT INTO Items VALUES (777, 'zed', 8)", 8, 8},
      {"UPDATE Items SET Amount = NULL WHERE ID = 777", 8, 8},
      {"", 9, 8},
      {"UPDATE Items SET Amount = 9 WHERE Amount IS NULL AND ID < 50", 9, 9},
  };
  auto Change = [&](const std::string& Text) {
    TCairnStatementManager Changer(*OtherDatabase);
    Changer.PrepareStatement(Text);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    Changer.GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Ignored = nullptr;
    std::string IgnoredPlan;
    Changer.ExecuteStatement(Ignored, 0, Definitions, Record, Blobs, false, IgnoredPlan);
  };
  auto Model = [&](int32_t Low, int32_t High) {
    std::vector<int32_t> Result;
    for (const auto& Row : Run("SELECT ID, Amount FROM Items"))
      if (!Row.at(1).empty() && std::stoi(Row.at(1)) >= Low && std::stoi(Row.at(1)) <= High)
        Result.push_back(std::stoi(Row.at(0)));
    std::sort(Result.begin(), Result.end());
    return Result;
  };
  for (bool Live : {true, false}) {
    SCOPED_TRACE(Live ? "live" : "canned");
    auto Kept = std::make_unique<TCairnStatementManager>(*Database);
    Kept->SetWantLiveResult(Live);
    Kept->PrepareStatement("SELECT ID, Amount FROM Items WHERE Amount >= ? AND Amount <= ?");
    for (const TStep& Step : Steps) {
      SCOPED_TRACE(std::string(Step.Change) + " then " + std::to_string(Step.Low) + " to " +
                   std::to_string(Step.High));
      if (*Step.Change != '\0') Change(Step.Change);
      const std::vector<int32_t> Want = Model(Step.Low, Step.High);
      std::swap(Statement, Kept);
      const auto Rows = Execute({std::to_string(Step.Low), std::to_string(Step.High)});
      std::swap(Statement, Kept);
      EXPECT_EQ(IDs(Rows), Want);
      ASSERT_NE(LastResult, nullptr);
      if (!Live) continue;
      EXPECT_EQ(LastResult->RecordCount(), int32_t(Want.size()));
      std::vector<int32_t> Backwards;
      std::vector<uint8_t> Record(LastResult->RecordSize());
      std::vector<uint8_t> Value(4);
      LastResult->SetToEnd();
      while (LastResult->GetPriorRecord(Record) == 0) {
        bool Blank = true;
        LastResult->GetField(1, Record, Value, Blank);
        Backwards.push_back(GetI32LE(Value, 0));
      }
      std::sort(Backwards.begin(), Backwards.end());
      EXPECT_EQ(Backwards, Want);
    }
    // The next pass starts from the rows as they are now; the added row goes first.
    Change("DELETE FROM Items WHERE ID = 777");
  }
  Other.CloseDatabase(OtherDatabase);
}

TEST_F(RangePathTest, ALiveRangeOfTwoBoundsFollowsItsKeysWhenRowsAreRenumbered) {
  // A live `ID >= 100 AND ID < 110`: rows leave it and join it by a change of their key, made
  // through the result (with its filter, or with it set aside to reach a row outside) or
  // through another cursor, and are deleted through it. Each read after a change gives the
  // model's rows and count, twice.
  struct TChange {
    const char* Who;
    int32_t From, To;  // To 0 deletes the row
  };
  // The changes stay: the exclusive run changes other rows, and has no other cursor.
  const std::vector<TChange> Shared = {
      {"result", 105, 1105}, {"other cursor", 300, 105},  {"other cursor", 109, 2109},
      {"result", 100, 0},    {"other cursor", 1105, 100}, {"result unfiltered", 301, 109}};
  const std::vector<TChange> Alone = {{"result", 102, 1102},
                                      {"result", 104, 0},
                                      {"result unfiltered", 350, 104},
                                      {"result unfiltered", 1102, 990}};
  auto SetID = [](TCairnCursor& Cursor, int32_t From, int32_t To, bool RefreshFilter) {
    std::vector<uint8_t> Record(Cursor.RecordSize());
    std::vector<uint8_t> Value(4);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      bool Blank = true;
      Cursor.GetField(1, Record, Value, Blank);
      if (GetI32LE(Value, 0) != From) continue;
      if (To == 0) {
        Cursor.DeleteRecord(Record, RefreshFilter);
        return;
      }
      PutU32LE(Value, 0, uint32_t(To));
      Cursor.PutField(1, Record, std::span<const uint8_t>(Value));
      Cursor.ModifyRecord(Record, true, RefreshFilter);
      return;
    }
    ADD_FAILURE() << "no row " << From << " to change";
  };
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    std::vector<int32_t> Keys;
    for (const auto& Row : Run("SELECT ID FROM Items")) Keys.push_back(std::stoi(Row.at(0)));
    TCairnCursor& Result =
        ExecuteLive(std::string("SELECT * FROM Items") + (Exclusive ? " EXCLUSIVE" : "") +
                    " WHERE ID >= 100 AND ID < 110");
    auto Want = [&] {
      std::vector<int32_t> In;
      for (int32_t Key : Keys)
        if (Key >= 100 && Key < 110) In.push_back(Key);
      std::sort(In.begin(), In.end());
      return In;
    };
    ASSERT_EQ(ReadIDs(Result), Want());
    for (const TChange& Change : Exclusive ? Alone : Shared) {
      const std::string Who = Change.Who;
      SCOPED_TRACE(Who + " " + std::to_string(Change.From) + " to " + std::to_string(Change.To));
      if (Who == "other cursor") {
        TCairnCursor Other(*Database);
        Other.SetTableName("Items");
        Other.OpenCursor();
        SetID(Other, Change.From, Change.To, true);
        Other.CloseCursor();
      } else {
        // The rows outside the range are reached with the filters set aside.
        const bool Inside = Change.From >= 100 && Change.From < 110;
        if (!Inside) Result.DeactivateFilter(0);
        SetID(Result, Change.From, Change.To, true);
        if (!Inside) Result.ActivateFilter(0);
      }
      const auto At = std::find(Keys.begin(), Keys.end(), Change.From);
      ASSERT_NE(At, Keys.end());
      if (Change.To == 0)
        Keys.erase(At);
      else
        *At = Change.To;
      for (int Pass = 0; Pass < 2; ++Pass) {
        EXPECT_EQ(ReadIDs(Result), Want()) << "pass " << Pass;
        EXPECT_EQ(Result.RecordCount(), int32_t(Want().size())) << "pass " << Pass;
      }
    }
    Statement.reset();
  }
}
