// A cursor's only filter `Field = constant` on a unique index of one field, reset for one value
// after another: after each reset the cursor must stand, count, list and walk as a cursor that
// stood on the same record and was given a filter of that value afresh. The lookup takes the
// cursor's own index when the cursor is on the filter's, another index when it is not.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/engine_manager.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::MakeField;
using testing::TCursorDatabase;

// Items: ID INTEGER under the primary index, Code VARCHAR(10) "C<id>" under a unique index and,
// upper-cased, under a unique case-insensitive one, Rank INTEGER (1000 - ID) under a unique
// descending index. Appended from the highest ID down, so that key order and record order
// differ.
class OneKeyFilterTest : public ::testing::Test {
 protected:
  OneKeyFilterTest() {
    Db.Session().FLockProtocol = 0;
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
  }

  void MakeTable(const std::string& Name, int32_t Count) {
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger),
                                                 MakeField(2, "Code", dtString, 10),
                                                 MakeField(3, "Rank", dtInteger)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    indexes[1].IndexName = "ByCode";
    indexes[1].KeyFields[0] = 2;
    indexes[1].KeyUnique = true;
    indexes[2].IndexName = "ByUpperCode";
    indexes[2].KeyFields[0] = 2;
    indexes[2].KeyUnique = true;
    indexes[2].KeyCaseInsensitive = true;
    indexes[3].IndexName = "ByRank";
    indexes[3].KeyFields[0] = 3;
    indexes[3].KeyUnique = true;
    indexes[3].KeyDescending = true;
    indexes[3].KeyDescendingFields[0] = true;
    TCairnCursor maker(Db.Database());
    maker.SetTableName(Name);
    maker.SetExclusive(true);
    ASSERT_EQ(CodeOf([&] { maker.CreateTable({}, {}, false, fields, 3, indexes, false); }), 0);
    TCairnCursor writer(Db.Database());
    writer.SetTableName(Name);
    writer.OpenCursor();
    std::vector<uint8_t> record(writer.RecordSize());
    for (int32_t id = Count; id >= 1; --id) {
      writer.InitRecord(record);
      writer.PutField(1, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&id), 4));
      const std::string code = "C" + std::to_string(id);
      writer.PutField(2, record,
                      std::span(reinterpret_cast<const uint8_t*>(code.c_str()), code.size() + 1));
      int32_t rank = 1000 - id;
      writer.PutField(3, record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&rank), 4));
      writer.AppendRecord(record);
    }
    writer.CloseCursor();
  }

  std::unique_ptr<TCairnCursor> Open(const std::string& Name, const char* Index, bool Exclusive) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    cursor->SetIndexName(Index);
    return cursor;
  }

  static int32_t IDOf(TCairnCursor& C, std::span<const uint8_t> Record) {
    int32_t value;
    std::memcpy(&value, &Record[C.GetFieldDefinition(1)->Offset + 1], 4);
    return value;
  }

  // Where the cursor stands and what it shows: the count, the key list's length, the current
  // record and flags, then every row forwards and backwards.
  static std::string State(TCairnCursor& C) {
    std::vector<uint8_t> record(C.RecordSize());
    std::vector<uint8_t> bookmark(static_cast<size_t>(C.BookmarkSize()));
    C.GetBookmark(bookmark);
    std::string out = std::to_string(C.RecordCount()) + " keys " +
                      std::to_string(C.FilterKeys().size()) + " mark";
    for (const uint8_t Byte : bookmark) out += " " + std::to_string(Byte);
    out += " at ";
    const uint16_t code = C.GetCurrentRecord(record, false);
    out += std::to_string(code) + (code == 0 ? ":" + std::to_string(IDOf(C, record)) : "") +
           (C.Bof() ? " bof" : "") + (C.Eof() ? " eof" : "") + " no " +
           std::to_string(C.RecordNumber()) + " |";
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0) out += " " + std::to_string(IDOf(C, record));
    out += " |";
    C.SetToEnd();
    while (C.GetPriorRecord(record) == 0) out += " " + std::to_string(IDOf(C, record));
    return out;
  }

  // Walks the cursor onto the record with the ID, or leaves it nowhere for 0.
  static void StandOn(TCairnCursor& C, int32_t ID) {
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0)
      if (ID != 0 && IDOf(C, record) == ID) return;
    C.ClearPosition();
  }

  TCursorDatabase Db;
};

struct TOneKeyCase {
  const char* Index;   // the cursor's index
  const char* Field;   // the filter's column and
  const char* Column;  // how the filter names it
  bool Text;
  std::vector<std::string> Values;  // "" for NULL
};

const std::vector<TOneKeyCase>& OneKeyCases() {
  // Hits, the first and last keys, misses on both sides and between keys, NULL, another case
  // of a text key, a prefix and an extension of one, the same value twice in a row.
  static const std::vector<TOneKeyCase> Cases = {
      {"", "ID", "ID", false, {"20", "1", "150", "0", "151", "", "20", "20", "19", "-5"}},
      {"ByRank", "Rank", "Rank", false, {"980", "999", "850", "1000", "849", "", "980", "981"}},
      {"ByCode", "Code", "Code", true, {"C20", "C1", "C99", "c20", "C2", "C200", "", "A", "D", "C20"}},
      {"ByUpperCode", "Code", "UPPER(Code)", true, {"C20", "c21", "C150", "x", "", "C21"}},
      // The filter's index is not the cursor's.
      {"", "Rank", "Rank", false, {"980", "999", "2000", "", "980"}},
      {"ByRank", "Code", "Code", true, {"C20", "c20", "C150", ""}},
  };
  return Cases;
}

// The filter, with a constant of the column's type: the condition alone, or twice under OR (which
// the one-key reset leaves to the way every other filter is reset).
std::string Condition(const TOneKeyCase& Case, bool Twice) {
  std::string constant = Case.Text ? "'C0'" : "0";
  if (std::string_view(Case.Column).substr(0, 5) == "UPPER") constant = "UPPER(" + constant + ")";
  const std::string once = std::string(Case.Column) + " = " + constant;
  return Twice ? "(" + once + " OR " + once + ")" : once;
}

// Every constant of the tree takes its value from Parameter.
void BindConstants(TCairnExprToken* Node, TCairnExprToken* Parameter) {
  if (Node == nullptr) return;
  if (Node->TokenType() == etCONST) Node->SetParamExpToken(Parameter);
  BindConstants(Node->LeftExpToken(), Parameter);
  BindConstants(Node->RightExpToken(), Parameter);
  for (TCairnExprToken* Argument : Node->ArgumentExpTokens()) BindConstants(Argument, Parameter);
}

}  // namespace

TEST_F(OneKeyFilterTest, AResetOneKeyFilterAnswersAsTheSameConditionTwiceUnderOr) {
  // Reset from where the row the value before found left the cursor, or from nowhere (as a
  // statement's next execution starts). With few rows one visible row is too many for a key
  // list, with many it is not; with caches far smaller than the table the lookups miss.
  Db.Engine().SetFilterIndexThreshhold(1);
  for (const int32_t Count : {40, 150}) {
    for (const bool SmallCaches : {false, true}) {
      Db.Engine().SetMaxDataBufferSize(SmallCaches ? 4096 : 1 << 20);
      Db.Engine().SetMaxIndexBufferSize(SmallCaches ? 8192 : 1 << 20);
      const std::string table = "Items" + std::to_string(Count) + (SmallCaches ? "s" : "");
      MakeTable(table, Count);
      for (const TOneKeyCase& Case : OneKeyCases()) {
        for (const bool Exclusive : {false, true}) {
          for (const auto& Mode : std::vector<std::pair<bool, bool>>{
                   {false, false}, {true, false}, {false, true}, {true, true}}) {
            // Plain names, not a structured binding: the lambda below captures them.
            const bool Positioned = Mode.first;
            const bool ToBegin = Mode.second;
            SCOPED_TRACE(table + " " + Case.Index + " " + Case.Column +
                         (Exclusive ? " exclusive" : " shared") +
                         (Positioned ? " positioned" : " nowhere") +
                         (ToBegin ? ", set to the beginning" : ""));
            // The transcript of one cursor through every value; one cursor at a time, as an
            // exclusive one shuts out the others.
            auto run = [&](bool Twice) {
              std::vector<std::string> seen;
              auto cursor = Open(table, Case.Index, Exclusive);
              int32_t handle = 0;
              cursor->AddFilter(Condition(Case, Twice), nullptr, true, {}, false, false, false,
                                false, handle);
              cursor->ActivateFilter(handle);
              TCairnExprTree parameter(new TCairnExprToken);
              parameter->SetTokenType(etCONST);
              parameter->SetIsParameter(true);
              BindConstants(cursor->FindFilter(handle)->FilterTokens(), parameter.get());
              int32_t stoodOn = 0;
              for (std::string value : Case.Values) {
                // An UPPER(?) gives the upper-cased text.
                if (std::string_view(Case.Column).substr(0, 5) == "UPPER")
                  for (char& c : value) c = static_cast<char>(std::toupper(c));
                if (Case.Text) {
                  parameter->SetDataType(dtString);
                  parameter->SetStringValue(value);
                } else {
                  parameter->SetDataType(dtInteger);
                  parameter->SetDataSize(4);
                  parameter->SetInt32Value(value.empty() ? 0 : std::stoi(value));
                }
                parameter->SetIsNull(value.empty());
                StandOn(*cursor, Positioned ? stoodOn : 0);
                // The condition alone as a statement resets it, before its first row in the same
                // read; the doubled one as two calls.
                if (ToBegin && !Twice) {
                  cursor->ResetFilterToBegin(handle, {}, {}, 0, true);
                } else {
                  cursor->ResetFilter(handle, {}, {}, 0, true);
                  if (ToBegin) cursor->SetToBegin();
                }
                seen.push_back("'" + value + "': " + State(*cursor));
                std::vector<uint8_t> record(cursor->RecordSize());
                cursor->SetToBegin();
                if (cursor->GetNextRecord(record) == 0) stoodOn = IDOf(*cursor, record);
              }
              BindConstants(cursor->FindFilter(handle)->FilterTokens(), nullptr);
              return seen;
            };
            const std::vector<std::string> want = run(true);
            const std::vector<std::string> got = run(false);
            ASSERT_EQ(got.size(), want.size());
            for (size_t At = 0; At < got.size(); ++At) EXPECT_EQ(got[At], want[At]);
          }
        }
      }
    }
  }
}

TEST_F(OneKeyFilterTest, AUniqueKeyIsFoundWithoutMovingACursorThatStandsOnARecord) {
  // Each key against the record a walk of the index meets it on; a cursor standing on a row
  // goes on from that row afterwards, one standing nowhere starts from the beginning.
  MakeTable("Items", 150);
  for (const char* Index : {"", "ByRank", "ByCode"}) {
    SCOPED_TRACE(std::string("index '") + Index + "'");
    auto cursor = Open("Items", Index, false);
    std::vector<std::vector<uint8_t>> keys;
    std::vector<int32_t> records;
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      const std::span<const uint8_t> key = cursor->GetCurrentKey();
      keys.emplace_back(key.begin(), key.end());
      records.push_back(cursor->PhysicalRecordNumber());
    }
    ASSERT_EQ(records.size(), 150u);
    std::vector<uint8_t> found;
    for (const size_t At : {size_t{0}, size_t{1}, size_t{77}, size_t{149}}) {
      for (const auto& [Standing, KeepLeaf] :
           std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {false, true},
                                              {false, false}}) {
        // Standing on the 10th row; the key looked up is another row's.
        cursor->SetToBegin();
        for (int32_t Step = 0; Step < 10; ++Step) ASSERT_EQ(cursor->GetNextRecord(record), 0);
        if (!Standing) cursor->ClearPosition();
        std::vector<uint8_t> search(keys[At]);
        search.resize(TempKeyBufferSize, 0);
        EXPECT_EQ(cursor->FindUniqueKeyRecord(search, found, KeepLeaf), records[At]);
        EXPECT_EQ(found, keys[At]);
        ASSERT_EQ(cursor->GetNextRecord(record), 0);
        EXPECT_EQ(cursor->PhysicalRecordNumber(), records[Standing ? 10 : 0]);
      }
    }
    // The NULL key, which no row has, one beyond every key and, of the codes, one between two.
    std::vector<std::vector<uint8_t>> missing = {std::vector<uint8_t>(TempKeyBufferSize, 0),
                                                 std::vector<uint8_t>(TempKeyBufferSize, 0xFF)};
    if (std::string_view(Index) == "ByCode") {
      missing.push_back(keys[0]);
      missing.back()[3] = '~';  // "C1~": after "C19", before "C2"
      missing.back().resize(TempKeyBufferSize, 0);
    }
    for (const auto& Key : missing) {
      found.assign(3, 1);
      EXPECT_EQ(cursor->FindUniqueKeyRecord(Key, found, true), 0);
      EXPECT_TRUE(found.empty());
    }
  }
}

}  // namespace cairn

namespace cairn {
namespace {

TEST(FilterRecordNumbers, AreSortedAsAComparisonSortSortsThem) {
  // Few and many numbers, dense and spread over a wide span, in order, reversed and shuffled,
  // with repeats, negative and near the ends of the range of numbers.
  std::vector<std::vector<int32_t>> cases = {{}, {7}, {3, 1, 2}};
  std::vector<int32_t> dense(5000);
  for (size_t i = 0; i < dense.size(); ++i) dense[i] = int32_t(100 + i);
  cases.push_back(dense);
  cases.emplace_back(dense.rbegin(), dense.rend());
  std::vector<int32_t> shuffled = dense;
  for (size_t i = 0; i < shuffled.size(); ++i) std::swap(shuffled[i], shuffled[(i * 7919) % shuffled.size()]);
  cases.push_back(shuffled);
  std::vector<int32_t> repeats = shuffled;
  repeats[4000] = repeats[17];
  cases.push_back(repeats);
  std::vector<int32_t> spread;
  for (int32_t i = 0; i < 1000; ++i) spread.push_back(int32_t((i * 104729LL) % 2000000000) - 5);
  cases.push_back(spread);
  std::vector<int32_t> edges = {INT32_MAX, INT32_MIN, 0, -1, 1};
  for (int32_t i = 0; i < 100; ++i) edges.push_back(INT32_MAX - 300 + (i * 37) % 300);
  cases.push_back(edges);
  std::vector<int32_t> top;
  for (int32_t i = 0; i < 200; ++i) top.push_back(INT32_MAX - (i * 13) % 200);
  cases.push_back(top);
  TCursorDatabase db;
  db.CreateClients();
  TCairnCursor cursor(db.Database());
  cursor.SetTableName("Clients");
  cursor.OpenCursor();
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<int32_t> got = cases[c];
    std::vector<int32_t> want = cases[c];
    std::sort(want.begin(), want.end());
    cursor.Filters().SortRecordNumbers(got);
    EXPECT_EQ(got, want) << "case " << c;
  }
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

TEST_F(OneKeyFilterTest, KeyListsMadeOneAfterAnotherHoldTheVisibleKeysInOrder) {
  // Ranges of one cursor's filters, wider and narrower in turn, each list made in the buffers
  // the one before left: every list is the keys of the rows the cursor shows, in its order.
  Db.Engine().SetFilterIndexThreshhold(20);
  MakeTable("Items", 300);
  for (const char* Index : {"", "ByRank", "ByCode"}) {
    auto cursor = Open("Items", Index, false);
    for (const auto& [Low, High] : std::vector<std::pair<int32_t, int32_t>>{
             {10, 60}, {100, 105}, {1, 59}, {200, 201}, {150, 150}, {5, 64}, {290, 400}}) {
      SCOPED_TRACE(std::string(Index) + " " + std::to_string(Low) + ".." + std::to_string(High));
      int32_t handle = 0;
      cursor->AddFilter("ID >= " + std::to_string(Low) + " AND ID <= " + std::to_string(High),
                        nullptr, true, {}, false, false, false, false, handle);
      cursor->ActivateFilter(handle);
      std::vector<std::vector<uint8_t>> shown;
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record) == 0) {
        const std::span<const uint8_t> key = cursor->GetCurrentKey();
        shown.emplace_back(key.begin(), key.end());
      }
      EXPECT_EQ(int32_t(shown.size()), std::max(0, std::min(High, 300) - Low + 1));
      EXPECT_EQ(cursor->FilterKeys(), shown);
      cursor->DropFilter(handle);
    }
  }
}

TEST_F(OneKeyFilterTest, ARangeFilterMadeAgainShowsWhatAFreshCursorShows) {
  // One cursor's filters one after another, as a prepared range and a prepared lookup executed
  // in turn leave them: the same range again (whose bits the filter before hands on), another
  // range, a one-key filter reset to a value (which moves the visible bits by itself), a write
  // of the cursor's own. After each the cursor shows what a cursor given that filter afresh
  // shows, through the key list and through the bitmap, on the cursor's own index and others.
  MakeTable("Items", 300);
  const std::string Same = "ID >= 40 AND ID < 90";
  int32_t Deletes = 0;
  for (const uint8_t Threshold : {uint8_t{1}, uint8_t{25}}) {
    Db.Engine().SetFilterIndexThreshhold(Threshold);
    for (const char* Index : {"", "ByRank", "ByUpperCode"}) {
      SCOPED_TRACE(std::string(Index) + (Threshold == 1 ? " bitmap" : " key list"));
      auto cursor = Open("Items", Index, false);
      // What the cursor shows: its count, key list and rows (where it stood before differs).
      auto shows = [](TCairnCursor& C) {
        std::string state = State(C);
        const size_t mark = state.find(" mark");
        return state.erase(mark, state.find(" |") - mark);
      };
      auto fresh = [&](const std::string& Filter) {
        auto other = Open("Items", Index, false);
        int32_t handle = 0;
        other->AddFilter(Filter, nullptr, true, {}, false, false, false, false, handle);
        other->ActivateFilter(handle);
        return shows(*other);
      };
      auto range = [&](const std::string& Filter) {
        SCOPED_TRACE(Filter);
        // From nowhere, as a statement's next execution starts.
        cursor->ClearPosition();
        int32_t handle = 0;
        cursor->AddFilter(Filter, nullptr, true, {}, false, false, false, false, handle);
        cursor->ActivateFilter(handle);
        EXPECT_EQ(shows(*cursor), fresh(Filter));
        cursor->DropFilter(handle);
      };
      auto lookup = [&](int32_t ID) {
        cursor->ClearPosition();
        int32_t handle = 0;
        cursor->AddFilter("ID = 0", nullptr, true, {}, false, false, false, false, handle);
        cursor->ActivateFilter(handle);
        TCairnExprTree parameter(new TCairnExprToken);
        parameter->SetTokenType(etCONST);
        parameter->SetIsParameter(true);
        parameter->SetDataType(dtInteger);
        parameter->SetDataSize(4);
        parameter->SetInt32Value(ID);
        BindConstants(cursor->FindFilter(handle)->FilterTokens(), parameter.get());
        cursor->ResetFilter(handle, {}, {}, 0, true);
        EXPECT_EQ(shows(*cursor), fresh("ID = " + std::to_string(ID)));
        BindConstants(cursor->FindFilter(handle)->FilterTokens(), nullptr);
        cursor->DropFilter(handle);
      };
      range(Same);
      range(Same);
      lookup(5);
      range(Same);
      lookup(60);
      range(Same);
      range("ID >= 41 AND ID < 90");
      range(Same);
      range("ID >= 40 AND ID < 90 AND Rank > 920");
      range(Same);
      // As many rows as the filter before, but not the same ones.
      range("ID >= 40 AND ID < 90 AND Rank <> 940");
      range("ID >= 40 AND ID < 90 AND Rank <> 939");
      range(Same);
      {
        // The cursor's own write: a row of the range deleted, another for each index.
        SCOPED_TRACE("after a delete");
        const int32_t deleted = 50 + Deletes++;
        StandOn(*cursor, deleted);
        std::vector<uint8_t> record(cursor->RecordSize());
        ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
        ASSERT_EQ(IDOf(*cursor, record), deleted);
        cursor->DeleteRecord(record);
        range(Same);
        range(Same);
      }
    }
  }
  Db.Engine().SetFilterIndexThreshhold(20);
}

}  // namespace
}  // namespace cairn
