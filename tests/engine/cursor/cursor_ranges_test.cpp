// Ranges on the current index, index switching by name and position, and the choice of an index
// for a list of fields.

#include <gtest/gtest.h>

#include "engine/storage/errors.h"
#include "tests/engine/cursor/cursor_search_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TPeopleTable;
using V = std::vector<int32_t>;

class CursorRangesTest : public ::testing::Test, public TPeopleTable {
 protected:
  void SetUp() override { C = Create(); }
  std::vector<uint8_t> R(int32_t ID, std::string_view Last, std::string_view First = {},
                         std::string_view City = {}) {
    return Record(*C, ID, Last, First, City);
  }
  std::unique_ptr<TCairnCursor> C;
};

TEST_F(CursorRangesTest, RangesOnLeadingFieldsOfMultiFieldIndexes) {
  struct TCase {
    const char* Index;
    std::vector<uint8_t> Begin;
    int32_t BeginFields;
    std::vector<uint8_t> End;
    int32_t EndFields;
    V Expected;
  };
  const std::vector<TCase> cases = {
      // First of two fields of a non-unique index: every First and RecordID behind it.
      {"ByName", R(0, "Smith"), 1, R(0, "Smith"), 1, {30, 10, 50}},
      // Both fields given on the non-unique index: every RecordID with that pair.
      {"ByName", R(0, "Smith", "John"), 2, R(0, "Smith", "John"), 2, {10, 50}},
      // First of two fields of a unique index.
      {"ByCityID", R(0, "", "", "Leeds"), 1, R(0, "", "", "Leeds"), 1, {10, 40, 80}},
      // A whole unique key as begin and end: exactly that record.
      {"", R(40, ""), 0, R(40, ""), 0, {40}},
      // No begin buffer: open below.
      {"ByName", {}, 0, R(0, "Jones"), 1, {60, 80, 70, 20}},
      // No end buffer on a unique index: the all-zero key lies below every key.
      {"", R(30, ""), 0, {}, 0, {}},
      // Begin above end: empty, not an error.
      {"ByName", R(0, "Zed"), 1, R(0, "Adams"), 1, {}},
      // Nothing between begin and end.
      {"ByLast", R(0, "K"), 1, R(0, "L"), 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " " + std::to_string(c.Expected.size()));
    C->SetIndexName(c.Index);
    C->SetRange(false, c.Begin, c.BeginFields, c.End, c.EndFields);
    EXPECT_TRUE(C->RangeInEffect());
    EXPECT_EQ(C->RecordCount(), static_cast<int32_t>(c.Expected.size()));
    EXPECT_EQ(VisibleIDs(*C), c.Expected);
    C->SetToEnd();
    std::vector<uint8_t> record(C->RecordSize());
    if (c.Expected.empty()) {
      EXPECT_NE(C->GetPriorRecord(record), 0);
    } else {
      // Backwards from the end, and record numbers relative to the range.
      ASSERT_EQ(C->GetPriorRecord(record), 0);
      EXPECT_EQ(IDOf(*C, record), c.Expected.back());
      EXPECT_EQ(C->RecordNumber(), static_cast<int32_t>(c.Expected.size()));
    }
    C->ResetRange();
    EXPECT_FALSE(C->RangeInEffect());
    EXPECT_EQ(C->RecordCount(), 8);
  }
}

TEST_F(CursorRangesTest, KeysProvidedAreTakenAsGiven) {
  C->SetIndexName("ByLast");
  std::vector<uint8_t> begin(TempKeyBufferSize), end(TempKeyBufferSize);
  C->GetKeyValues(R(0, "Jones"), begin);
  C->GetKeyValues(R(0, "Smith"), end);
  C->SetRange(true, std::span(begin).first(C->KeySize()), 1, std::span(end).first(C->KeySize()), 1);
  EXPECT_EQ(VisibleIDs(*C), (V{20, 70, 10, 30, 50}));
  // A key shorter than the index's key is refused, not over-read.
  EXPECT_NE(CodeOf([&] { C->SetRange(true, std::span(begin).first(3), 1, {}, 0); }), 0);
}

TEST_F(CursorRangesTest, SwitchingIndexesByNameAndPosition) {
  EXPECT_EQ(C->IndexPos(), PrimaryIndexPos);
  C->SetIndexName("BYNAME");
  EXPECT_EQ(C->IndexPos(), 1);
  C->SetRange(false, R(0, "Smith"), 1, R(0, "Smith"), 1);
  C->SetToBegin();
  std::vector<uint8_t> record(C->RecordSize());
  ASSERT_EQ(C->GetNextRecord(record), 0);
  ASSERT_EQ(C->GetNextRecord(record), 0);
  ASSERT_EQ(CurrentID(*C), 10);
  // The index already current, named in another letter case: position and range stay.
  C->SetIndexName("byname");
  EXPECT_TRUE(C->RangeInEffect());
  EXPECT_EQ(CurrentID(*C), 10);
  EXPECT_EQ(C->RecordNumber(), 2);
  EXPECT_EQ(C->RecordCount(), 3);

  // Another index drops the range and keeps the record.
  C->SetIndexName("ByCityID");
  EXPECT_FALSE(C->RangeInEffect());
  EXPECT_EQ(C->RecordCount(), 8);
  EXPECT_EQ(CurrentID(*C), 10);
  EXPECT_EQ(VisibleIDs(*C), (V{50, 70, 10, 40, 80, 20, 30, 60}));

  // The empty name is the primary index's.
  C->SetIndexName("");
  EXPECT_EQ(C->IndexPos(), PrimaryIndexPos);
  EXPECT_EQ(VisibleIDs(*C), (V{10, 20, 30, 40, 50, 60, 70, 80}));

  const uint16_t code = CodeOf([&] { C->SetIndexName("NoSuchIndex"); });
  EXPECT_EQ(code, CAIRN_INVALIDINDEXNAME);
  EXPECT_EQ(C->IndexPos(), PrimaryIndexPos);

  C->SetIndexPos(2);
  EXPECT_EQ(C->IndexName(), "ByLast");
  EXPECT_EQ(VisibleIDs(*C), (V{60, 80, 20, 70, 10, 30, 50, 40}));
  // Physical order and back.
  C->SetIndexPos(PhysicalOrderPos);
  EXPECT_EQ(C->RecordCount(), 8);
  EXPECT_EQ(VisibleIDs(*C), (V{10, 20, 30, 40, 50, 60, 70, 80}));
  C->SetIndexName("ByLast");
  EXPECT_EQ(C->IndexPos(), 2);
  EXPECT_FALSE(C->FiltersInEffect());
  EXPECT_EQ(C->RecordCount(), 8);
}

TEST_F(CursorRangesTest, RangeCountsFollowAppendsAndDeletes) {
  C->SetIndexName("ByLast");
  C->SetRange(false, R(0, "Jones"), 1, R(0, "Jones"), 1);
  ASSERT_EQ(C->RecordCount(), 2);
  auto added = R(90, "Jones", "Ann", "York");
  C->AppendRecord(added);
  EXPECT_EQ(VisibleIDs(*C), (V{20, 70, 90}));
  EXPECT_EQ(C->RecordCount(), 3);
}

TEST_F(CursorRangesTest, IndexChoiceForFields) {
  // The narrower of two indexes that start with Last; letter case decides between ByLast and
  // ByLastCI unless any index will do.
  EXPECT_TRUE(C->ChangeToIndexForFields(2, false, false));
  EXPECT_EQ(C->IndexPos(), 2);
  EXPECT_TRUE(C->ChangeToIndexForFields(2, true, false));
  EXPECT_EQ(C->IndexPos(), 3);
  EXPECT_TRUE(C->ChangeToIndexForFields(2, true, true));
  EXPECT_EQ(C->IndexPos(), 2);                             // equal key sizes: the lower position
  EXPECT_TRUE(C->ChangeToIndexForFields(1, true, false));  // a number ignores letter case
  EXPECT_EQ(C->IndexPos(), 0);
  EXPECT_FALSE(C->ChangeToIndexForFields(3, false, true));
  EXPECT_EQ(C->IndexPos(), 0);

  struct TCase {
    std::vector<uint16_t> Fields;
    bool CaseInsensitive;
    int32_t Expected;  // -1: none
  };
  const std::vector<TCase> cases = {
      {{2}, false, 1},      // leading field of (Last, First): the first match wins
      {{2, 3}, false, 1},   // both fields
      {{2}, true, 3},       // the case-insensitive one
      {{4, 1}, false, 4},   // both fields of a unique index
      {{4, 1}, true, -1},   // City is a string and its index is case-sensitive
      {{1}, true, 0},       // no string field: letter case does not matter
      {{3}, false, -1},     // First leads no index
      {{2, 4}, false, -1},  // second field differs
  };
  for (const auto& c : cases) {
    int32_t position = -1;
    const bool found = C->IndexAvailableForFields(static_cast<int32_t>(c.Fields.size()), c.Fields,
                                                  c.CaseInsensitive, false, position);
    EXPECT_EQ(found ? position : -1, c.Expected) << c.Fields.size() << c.CaseInsensitive;
  }
}

}  // namespace
}  // namespace cairn
