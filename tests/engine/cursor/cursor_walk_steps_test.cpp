// A walk read one record at a time in index order: every row the range and the filters leave,
// in order both ways, with the end flags, record numbers and bookmarks of each step, on the
// ascending primary index, a descending index and a case-insensitive one; through caches that
// hold the table and through caches far smaller than it; shared, exclusive and inside a
// transaction; and with another session's inserts, updates, deletes and re-keys between two steps
// of the walk. The expected rows come from a model of the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/support/scope_exit.h"
#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

constexpr int32_t StepRows = 3000;
constexpr int32_t StepScorePrime = 3001;  // above every ID: a score is a permutation of the IDs
constexpr int32_t StepFieldScore = 3;

// The order an index shows: the primary one, Score descending, Name without regard to case.
enum TStepIndex { siPrimary, siScoreDown, siNameNoCase };

struct TStepRow {
  int32_t ID = 0;
  int32_t Score = 0;
  std::string Name;
};

// What a walk case asks of the table: the index, a filter, and a range of IDs on the primary
// index (set through SetRange).
struct TStepCase {
  const char* Name;
  TStepIndex Index;
  const char* Filter;  // empty: none
  std::function<bool(const TStepRow&)> Holds;
  std::optional<std::pair<int32_t, int32_t>> IDRange;
};

struct TStepSeen {
  int32_t ID;
  int32_t RecordNumber;
  std::vector<uint8_t> Bookmark;
};

// Where a walk runs.
enum TStepMode { smShared, smExclusive, smTransaction, smSmallCaches };

class WalkStepsTest : public CursorTableTest, public ::testing::WithParamInterface<TStepMode> {
 public:
  static int32_t ScoreOf(int32_t ID) {
    return static_cast<int32_t>((int64_t{ID} * 53) % StepScorePrime);
  }
  // Distinct without regard to case, in three spellings of case, so that a case-sensitive order
  // would differ from the index's.
  static std::string NameOf(int32_t ID) {
    static const char* const prefixes[] = {"ab", "AB", "Ab"};
    char text[16];
    std::snprintf(text, sizeof text, "%s%04d", prefixes[ID % 3],
                  static_cast<int>((int64_t{ID} * 37) % StepScorePrime));
    return text;
  }
  static std::string Upper(std::string Text) {
    for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Text;
  }

  void CreateWalkTable() {
    std::vector<TCairnFieldDefinition> fields = {TestField(1, "ID", dtInteger),
                                                 TestField(2, "Name", dtString, 20),
                                                 TestField(3, "Score", dtInteger)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByScore";
    indexes[1].KeyFields[0] = 3;
    indexes[1].KeyDescending = true;
    indexes[1].KeyDescendingFields[0] = true;
    indexes[2].IndexName = "ByName";
    indexes[2].KeyFields[0] = 2;
    indexes[2].KeyCaseInsensitive = true;
    TCairnTableOptions options;
    TCairnDefinitionErrors errors(GetEngineManager(), "Clients", "Data");
    ValidateTableDefinition(errors, options, fields, 2, indexes, false);
    TCairnTableManager* table = A.Database->CreateTable("Clients", options, fields, 2, indexes);
    A.Database->CloseTable(table);
  }

  static void Store(TCairnCursor& Cursor, const TStepRow& Row, std::vector<uint8_t>& Record) {
    PutInteger(Cursor, Record, FieldID, Row.ID);
    std::vector<uint8_t> name(21, 0);
    std::copy(Row.Name.begin(), Row.Name.end(), name.begin());
    const TCairnFieldDefinition& definition = *Cursor.GetFieldDefinitionByPos(FieldName);
    Record[definition.Offset] = 1;
    std::copy(name.begin(), name.end() - 1, Record.begin() + definition.Offset + 1);
    PutInteger(Cursor, Record, StepFieldScore, Row.Score);
  }

  // The table in a shuffled order of appends (records lie in the file in no index's order),
  // every 13th ID deleted again.
  void Fill(TCairnCursor& Cursor) {
    A.Database->StartTransaction();
    std::vector<uint8_t> record(Cursor.RecordSize());
    for (int32_t i = 0; i < StepRows; ++i) {
      const int32_t id = static_cast<int32_t>((int64_t{i} * 7919) % StepRows) + 1;
      const TStepRow row{id, ScoreOf(id), NameOf(id)};
      Cursor.InitRecord(record);
      Store(Cursor, row, record);
      Cursor.AppendRecord(record);
      Model[id] = row;
    }
    A.Database->CommitTransaction();
    for (int32_t id = 13; id <= StepRows; id += 13) Delete(Cursor, id);
  }

  // Positions Cursor (on the primary index) on ID.
  static bool Seek(TCairnCursor& Cursor, int32_t ID) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.InitRecord(record);
    PutInteger(Cursor, record, FieldID, ID);
    return Cursor.Find(false, record, 1, false, 0);
  }
  void Delete(TCairnCursor& Cursor, int32_t ID) {
    ASSERT_TRUE(Seek(Cursor, ID)) << ID;
    std::vector<uint8_t> record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(record), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(record, true), 0);
    Cursor.DeleteRecord(record);
    Model.erase(ID);
  }
  // Gives the row of ID the values of Row (its ID may change: a re-key).
  void Modify(TCairnCursor& Cursor, int32_t ID, const TStepRow& Row) {
    ASSERT_TRUE(Seek(Cursor, ID)) << ID;
    std::vector<uint8_t> record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(record), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(record, true), 0);
    Store(Cursor, Row, record);
    Cursor.ModifyRecord(record);
    Model.erase(ID);
    Model[Row.ID] = Row;
  }
  void Insert(TCairnCursor& Cursor, const TStepRow& Row) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.InitRecord(record);
    Store(Cursor, Row, record);
    Cursor.AppendRecord(record);
    Model[Row.ID] = Row;
  }

  // The IDs the case shows, in the index's order.
  std::vector<int32_t> Expected(const TStepCase& Case) const {
    std::vector<TStepRow> rows;
    for (const auto& [id, row] : Model) {
      if (Case.IDRange && (id < Case.IDRange->first || id > Case.IDRange->second)) continue;
      if (Case.Holds && !Case.Holds(row)) continue;
      rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const TStepRow& L, const TStepRow& R) {
      switch (Case.Index) {
        case siPrimary:
          return L.ID < R.ID;
        case siScoreDown:
          return L.Score > R.Score;
        case siNameNoCase:
          return Upper(L.Name) < Upper(R.Name);
      }
      return false;
    });
    std::vector<int32_t> ids;
    for (const TStepRow& row : rows) ids.push_back(row.ID);
    return ids;
  }

  // Sets the case's order, range and filter on Cursor.
  static void Apply(TCairnCursor& Cursor, const TStepCase& Case) {
    Cursor.SetIndexName(Case.Index == siPrimary     ? ""
                        : Case.Index == siScoreDown ? "ByScore"
                                                    : "ByName");
    if (Case.IDRange) {
      std::vector<uint8_t> low(Cursor.RecordSize()), high(Cursor.RecordSize());
      Cursor.InitRecord(low);
      Cursor.InitRecord(high);
      PutInteger(Cursor, low, FieldID, Case.IDRange->first);
      PutInteger(Cursor, high, FieldID, Case.IDRange->second);
      Cursor.SetRange(false, low, 1, high, 1);
    }
    if (*Case.Filter != '\0') {
      int32_t handle = 0;
      Cursor.AddFilter(Case.Filter, nullptr, false, {}, false, true, false, true, handle);
      Cursor.ActivateFilter(handle);
    }
  }

  // One walk in a direction from its end, each step with the cursor's record number and bookmark;
  // then the flags at the far end: one more step there stays there, and a step back delivers the
  // last row again.
  static std::vector<TStepSeen> Walk(TCairnCursor& Cursor, bool Forward,
                                     std::vector<int32_t>& Ids) {
    std::vector<TStepSeen> steps;
    std::vector<uint8_t> record(Cursor.RecordSize());
    if (Forward)
      Cursor.SetToBegin();
    else
      Cursor.SetToEnd();
    for (;;) {
      const uint16_t result =
          Forward ? Cursor.GetNextRecord(record) : Cursor.GetPriorRecord(record);
      if (result != 0) {
        EXPECT_EQ(result, Forward ? CAIRN_EOF : CAIRN_BOF);
        break;
      }
      std::vector<uint8_t> bookmark(Cursor.BookmarkSize());
      Cursor.GetBookmark(bookmark);
      steps.push_back({IDOf(Cursor, record), Cursor.RecordNumber(), bookmark});
      Ids.push_back(steps.back().ID);
      if (steps.size() > StepRows + 5) break;
    }
    EXPECT_EQ(Forward ? Cursor.Eof() : Cursor.Bof(), true);
    EXPECT_EQ(Forward ? Cursor.GetNextRecord(record) : Cursor.GetPriorRecord(record),
              Forward ? CAIRN_EOF : CAIRN_BOF);
    if (!steps.empty()) {
      EXPECT_EQ(Forward ? Cursor.GetPriorRecord(record) : Cursor.GetNextRecord(record), 0);
      EXPECT_EQ(IDOf(Cursor, record), steps.back().ID);
    }
    return steps;
  }

  std::map<int32_t, TStepRow> Model;
};

const std::vector<TStepCase>& StepCases() {
  static const std::vector<TStepCase> cases = {
      {"PrimaryWhole", siPrimary, "", {}, {}},
      {"PrimaryKeyRangeFilter",
       siPrimary,
       "ID >= 1000 AND ID < 2200",
       [](const TStepRow& R) { return R.ID >= 1000 && R.ID < 2200; },
       {}},
      {"PrimaryOtherColumn",
       siPrimary,
       "Score >= 800 AND Score < 2000",
       [](const TStepRow& R) { return R.Score >= 800 && R.Score < 2000; },
       {}},
      // Few visible rows far apart: the walk passes whole leaves without one.
      {"PrimaryFewFarApart",
       siPrimary,
       "Score < 25",
       [](const TStepRow& R) { return R.Score < 25; },
       {}},
      {"PrimaryKeyRangeAndOtherColumn",
       siPrimary,
       "ID >= 500 AND ID < 2600 AND Score < 1500",
       [](const TStepRow& R) { return R.ID >= 500 && R.ID < 2600 && R.Score < 1500; },
       {}},
      {"PrimaryRangeOnly", siPrimary, "", {}, std::make_pair(400, 2700)},
      {"PrimaryRangeAndFilter", siPrimary, "Score < 1800",
       [](const TStepRow& R) { return R.Score < 1800; }, std::make_pair(400, 2700)},
      // The range and the filter's key range each end the walk on one side.
      {"PrimaryRangeAndKeyRange", siPrimary, "ID >= 1000 AND ID < 2900",
       [](const TStepRow& R) { return R.ID >= 1000 && R.ID < 2900; }, std::make_pair(400, 2700)},
      {"ScoreDownWhole", siScoreDown, "", {}, {}},
      {"ScoreDownKeyRange",
       siScoreDown,
       "Score >= 700 AND Score < 2400",
       [](const TStepRow& R) { return R.Score >= 700 && R.Score < 2400; },
       {}},
      {"ScoreDownOtherColumn",
       siScoreDown,
       "ID < 1500",
       [](const TStepRow& R) { return R.ID < 1500; },
       {}},
      {"NameNoCaseWhole", siNameNoCase, "", {}, {}},
      {"NameNoCaseKeyRange",
       siNameNoCase,
       "UPPER(Name) >= 'AB1000' AND UPPER(Name) < 'AB2000'",
       [](const TStepRow& R) {
         return WalkStepsTest::Upper(R.Name) >= "AB1000" && WalkStepsTest::Upper(R.Name) < "AB2000";
       },
       {}},
      {"NameNoCaseOtherColumn",
       siNameNoCase,
       "ID >= 300 AND ID < 2500",
       [](const TStepRow& R) { return R.ID >= 300 && R.ID < 2500; },
       {}},
  };
  return cases;
}

TEST_P(WalkStepsTest, EveryStepDeliversTheModelsRowsWithTheirFlagsNumbersAndBookmarks) {
  const TStepMode mode = GetParam();
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedData = engine.MaxDataBufferCount();
  const uint32_t savedIndex = engine.MaxIndexBufferCount();
  if (mode == smSmallCaches) {
    engine.SetMaxDataBufferCount(64);
    engine.SetMaxIndexBufferCount(0);  // the smallest it allows
  }
  TScopeExit restore([&] {
    engine.SetMaxDataBufferCount(savedData);
    engine.SetMaxIndexBufferCount(savedIndex);
  });
  CreateWalkTable();
  {
    auto filler = A.Open();
    Fill(*filler);
  }
  for (const TStepCase& c : StepCases()) {
    SCOPED_TRACE(c.Name);
    auto cursor = A.Open(mode == smExclusive);
    if (mode == smTransaction) A.Database->StartTransaction();
    Apply(*cursor, c);
    const std::vector<int32_t> expected = Expected(c);
    ASSERT_FALSE(expected.empty());
    std::vector<int32_t> forward, backward;
    const std::vector<TStepSeen> steps = Walk(*cursor, true, forward);
    EXPECT_EQ(forward, expected);
    Walk(*cursor, false, backward);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    // A bookmark of a step finds its row again, with the record number the step had: the
    // walk's count of entries agrees with the tree's.
    std::vector<uint8_t> record(cursor->RecordSize());
    for (size_t i = 0; i < steps.size(); i += 7) {
      ASSERT_TRUE(cursor->SetToBookmark(steps[i].Bookmark, false, false)) << steps[i].ID;
      ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
      EXPECT_EQ(IDOf(*cursor, record), steps[i].ID);
      EXPECT_EQ(cursor->RecordNumber(), steps[i].RecordNumber) << steps[i].ID;
    }
    if (mode == smTransaction) A.Database->CommitTransaction();
    cursor->CloseCursor();
  }
}

std::string ModeName(const ::testing::TestParamInfo<TStepMode>& Info) {
  static const char* const names[] = {"Shared", "Exclusive", "InTransaction", "SmallCaches"};
  return names[Info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, WalkStepsTest,
                         ::testing::Values(smShared, smExclusive, smTransaction, smSmallCaches),
                         ModeName);

// Another session's change between two steps of a walk: the walk's next step sees it (under
// strict detection through its read lock, otherwise once the table's check has found it), and
// goes on with the rows of the changed table past the last one it delivered.
class WalkChangeTest : public WalkStepsTest {};

TEST_P(WalkChangeTest, AnotherSessionsChangeBetweenStepsShowsAtTheNextStep) {
  const bool strict = GetParam() == smShared;  // Shared: strict; SmallCaches: checked, small
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedData = engine.MaxDataBufferCount();
  const uint32_t savedIndex = engine.MaxIndexBufferCount();
  if (!strict) {
    engine.SetMaxDataBufferCount(64);
    engine.SetMaxIndexBufferCount(0);
  }
  TScopeExit restore([&] {
    engine.SetMaxDataBufferCount(savedData);
    engine.SetMaxIndexBufferCount(savedIndex);
  });
  CreateWalkTable();
  {
    auto filler = A.Open();
    Fill(*filler);
  }
  A.Session->FStrictChangeDetection = strict;
  struct TChange {
    const char* Name;
    std::function<void(WalkStepsTest&, TCairnCursor&, int32_t)> Make;  // past the ID reached
  };
  const std::vector<TChange> changes = {
      {"Insert",
       [](WalkStepsTest& T, TCairnCursor& B, int32_t At) {
         T.Insert(B, {At * 0 + StepRows + 7, 5, "zz0001"});
         T.Insert(B, {StepRows + 8, 2999, "AA0001"});
       }},
      {"UpdateLeavesAndEnters",
       [](WalkStepsTest& T, TCairnCursor& B, int32_t At) {
         // Rows ahead of the walk: one leaves the filter, one comes into it.
         for (int32_t id = At + 20;; ++id)
           if (T.Model.count(id) != 0 && T.Model[id].Score < 1500) {
             T.Modify(B, id, {id, 2990, T.Model[id].Name});
             break;
           }
         for (int32_t id = At + 30;; ++id)
           if (T.Model.count(id) != 0 && T.Model[id].Score >= 1500) {
             T.Modify(B, id, {id, 3, T.Model[id].Name});
             break;
           }
       }},
      {"DeleteAhead",
       [](WalkStepsTest& T, TCairnCursor& B, int32_t At) {
         for (int32_t id = At + 1, deleted = 0; deleted < 40; ++id)
           if (T.Model.count(id) != 0) {
             T.Delete(B, id);
             ++deleted;
           }
       }},
      {"ReKey",
       [](WalkStepsTest& T, TCairnCursor& B, int32_t At) {
         // A row ahead moves behind the walk, one behind it moves ahead.
         int32_t ahead = At + 50;
         while (T.Model.count(ahead) == 0) ++ahead;
         TStepRow moved = T.Model[ahead];
         moved.ID = 13;  // a deleted ID, behind the walk
         T.Modify(B, ahead, moved);
         int32_t behind = 2;
         while (T.Model.count(behind) == 0) ++behind;
         TStepRow back = T.Model[behind];
         back.ID = At + 52 + 13 - (At + 52) % 13;  // a deleted ID ahead of the walk
         T.Modify(B, behind, back);
       }},
  };
  const TStepCase cases[] = {
      {"PrimaryOtherColumn",
       siPrimary,
       "Score < 1500",
       [](const TStepRow& R) { return R.Score < 1500; },
       {}},
      {"PrimaryKeyRange",
       siPrimary,
       "ID >= 200 AND ID < 2900",
       [](const TStepRow& R) { return R.ID >= 200 && R.ID < 2900; },
       {}},
      {"PrimaryWhole", siPrimary, "", {}, {}},
  };
  for (const TStepCase& c : cases) {
    for (const TChange& change : changes) {
      SCOPED_TRACE(std::string(c.Name) + " " + change.Name);
      const std::map<int32_t, TStepRow> saved = Model;
      auto walker = A.Open();
      Apply(*walker, c);
      std::vector<int32_t> seen;
      std::vector<uint8_t> record(walker->RecordSize());
      walker->SetToBegin();
      const std::vector<int32_t> before = Expected(c);
      for (size_t i = 0; i < before.size() / 3; ++i) {
        ASSERT_EQ(walker->GetNextRecord(record), 0);
        seen.push_back(IDOf(*walker, record));
      }
      {
        auto writer = B.Open();
        change.Make(*this, *writer, seen.back());
        writer->CloseCursor();
      }
      if (!strict) walker->TableManager()->PerformChangeDetection();
      while (walker->GetNextRecord(record) == 0) seen.push_back(IDOf(*walker, record));
      // The first third as it was, then every row of the changed table past the last of it.
      std::vector<int32_t> expected(before.begin(), before.begin() + before.size() / 3);
      for (int32_t id : Expected(c))
        if (id > expected.back()) expected.push_back(id);
      EXPECT_EQ(seen, expected);
      walker->CloseCursor();
      // The table as it was, for the next change.
      auto restorer = A.Open();
      std::vector<int32_t> added;
      for (const auto& [id, row] : Model)
        if (saved.count(id) == 0) added.push_back(id);
      for (int32_t id : added) Delete(*restorer, id);
      std::vector<int32_t> missing;
      for (const auto& [id, row] : saved)
        if (Model.count(id) == 0) missing.push_back(id);
      for (int32_t id : missing) Insert(*restorer, saved.at(id));
      for (const auto& [id, row] : saved)
        if (Model.at(id).Score != row.Score) Modify(*restorer, id, row);
      restorer->CloseCursor();
      ASSERT_EQ(Model.size(), saved.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Detection, WalkChangeTest, ::testing::Values(smShared, smSmallCaches),
                         [](const ::testing::TestParamInfo<TStepMode>& Info) {
                           return std::string(Info.param == smShared ? "Strict"
                                                                     : "CheckedSmallCaches");
                         });

// Without strict detection another session's change is met by the walk's next miss, which may
// come inside a step (reading the next leaf's records): the record the step stands on is then
// judged as it now is. Every row delivered holds for the filter as delivered, the order holds,
// and the end of the walk shows the changed table.
TEST_F(WalkStepsTest, AChangeMetInsideAStepIsJudgedAsTheRecordNowIs) {
  TCairnEngineManager& engine = GetEngineManager();
  const uint32_t savedData = engine.MaxDataBufferCount();
  engine.SetMaxDataBufferCount(64);
  TScopeExit restore([&] { engine.SetMaxDataBufferCount(savedData); });
  CreateWalkTable();
  {
    auto filler = A.Open();
    Fill(*filler);
  }
  const TStepCase c{"PrimaryOtherColumn",
                    siPrimary,
                    "Score < 1500",
                    [](const TStepRow& R) { return R.Score < 1500; },
                    {}};
  auto walker = A.Open();
  Apply(*walker, c);
  std::vector<uint8_t> record(walker->RecordSize());
  std::vector<int32_t> seen;
  const auto scoreOf = [&] {
    std::array<uint8_t, 4> value{};
    bool blank = true;
    walker->GetField(StepFieldScore, record, value, blank);
    return static_cast<int32_t>(value[0] | (value[1] << 8) | (value[2] << 16) |
                                (static_cast<uint32_t>(value[3]) << 24));
  };
  walker->SetToBegin();
  while (seen.size() < 100 && walker->GetNextRecord(record) == 0)
    seen.push_back(IDOf(*walker, record));
  {
    // Every visible row ahead of the walk leaves the filter, but for the last ones.
    auto writer = B.Open();
    B.Database->StartTransaction();
    std::vector<int32_t> ahead;
    for (const auto& [id, row] : Model)
      if (id > seen.back() && id < StepRows - 300 && row.Score < 1500) ahead.push_back(id);
    for (int32_t id : ahead) Modify(*writer, id, {id, 2990, Model[id].Name});
    B.Database->CommitTransaction();
    writer->CloseCursor();
  }
  while (walker->GetNextRecord(record) == 0) {
    EXPECT_LT(scoreOf(), 1500) << IDOf(*walker, record);
    EXPECT_GT(IDOf(*walker, record), seen.back());
    seen.push_back(IDOf(*walker, record));
  }
  // The last rows are the changed table's.
  const std::vector<int32_t> now = Expected(c);
  std::vector<int32_t> tail;
  for (int32_t id : now)
    if (id >= StepRows - 300) tail.push_back(id);
  ASSERT_GE(seen.size(), tail.size());
  EXPECT_EQ(std::vector<int32_t>(seen.end() - static_cast<std::ptrdiff_t>(tail.size()), seen.end()),
            tail);
  EXPECT_FALSE(walker->PerformChangeDetection());
  walker->CloseCursor();
}

// A temporary table that holds its writes raises its stamps only as the hold ends: rows the
// walking cursor itself appends meanwhile (without repositioning it, as a result being built
// does), with the keys of the walk's index put in one by one or held back and put in together,
// land in the leaf it stands on, and a walk from either end shows them. Each appended row sorts
// among the first rows of the walk's direction, or behind every row.
TEST_F(WalkStepsTest, RowsTheCursorAppendsWhileItHoldsItsWritesShowInItsWalk) {
  const TStepCase cases[] = {
      {"PrimaryWhole", siPrimary, "", {}, {}},
      {"PrimaryRange", siPrimary, "", {}, std::make_pair(5, StepRows - 5)},
      {"ScoreDownWhole", siScoreDown, "", {}, {}},
      {"NameNoCaseWhole", siNameNoCase, "", {}, {}},
  };
  int32_t nextID = StepRows + 1;
  for (const TStepCase& c : cases) {
    for (const int variant : {0, 1, 2, 3}) {
      const bool forward = variant % 2 == 0;
      const bool deferred = variant >= 2;
      SCOPED_TRACE(std::string(c.Name) + (forward ? " forward" : " backward") +
                   (deferred ? " deferred" : ""));
      // A temporary table goes as its cursor closes: each case fills its own.
      Model.clear();
      CreateWalkTable();
      {
        auto filler = A.Open();
        Fill(*filler);
      }
      auto cursor = std::make_unique<TCairnCursor>(*A.Database);
      cursor->SetTableName("Clients");
      cursor->SetExclusive(true);
      cursor->SetTemporary(true);
      cursor->OpenCursor();
      Apply(*cursor, c);
      cursor->HoldWrites();
      ASSERT_TRUE(cursor->HoldingWrites());
      std::vector<uint8_t> record(cursor->RecordSize());
      const auto step = [&] {
        return forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record);
      };
      if (forward)
        cursor->SetToBegin();
      else
        cursor->SetToEnd();
      for (int i = 0; i < 5; ++i) ASSERT_EQ(step(), 0);
      // Rows keyed as the rows 2 and 16 steps ahead (on the primary index: a deleted ID next to
      // theirs), and one behind every row in the walk's direction.
      std::vector<int32_t> order = Expected(c);
      if (!forward) std::reverse(order.begin(), order.end());
      std::vector<TStepRow> added;
      for (const size_t ahead : {size_t{6}, size_t{20}}) {
        TStepRow row = Model.at(order[ahead]);
        if (c.Index == siPrimary) {
          row.ID += forward ? 13 - row.ID % 13 : -(row.ID % 13);
          ASSERT_EQ(Model.count(row.ID), 0u) << row.ID;
        } else {
          row.ID = nextID++;
        }
        added.push_back(row);
      }
      // Behind every row: a new ID above every one, or 0 below; the lowest or highest score.
      const TStepRow last{c.Index == siPrimary && !forward ? 0 : nextID++,
                          forward ? 0 : StepScorePrime, forward ? "zz9999" : "AA0000"};
      if (!c.IDRange) added.push_back(last);
      if (deferred) ASSERT_TRUE(cursor->DeferIndexKeys(cursor->IndexPos()));
      for (const TStepRow& row : added) {
        std::vector<uint8_t> appended(cursor->RecordSize());
        cursor->InitRecord(appended);
        Store(*cursor, row, appended);
        cursor->AppendRecord(appended, false);
        Model[row.ID] = row;
      }
      cursor->InsertDeferredKeys();
      // Walks from the ends, first from the one the cursor stands near: while the writes are
      // still held and once the hold has ended.
      for (const bool held : {true, false}) {
        if (!held) cursor->EndHeldWrites();
        for (const bool from : {forward, !forward}) {
          std::vector<int32_t> ids;
          Walk(*cursor, from, ids);
          if (!from) std::reverse(ids.begin(), ids.end());
          EXPECT_EQ(ids, Expected(c)) << (held ? "held " : "") << (from ? "forward" : "backward");
        }
      }
      cursor->CloseCursor();
    }
  }
}

}  // namespace
}  // namespace cairn::testing
