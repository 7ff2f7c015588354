// Key search on the current index and Locate through an index or record by record.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/storage/errors.h"
#include "tests/engine/cursor/cursor_search_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TPeopleTable;

class CursorKeySearchTest : public ::testing::Test, public TPeopleTable {
 protected:
  void SetUp() override { C = Create(); }
  std::vector<uint8_t> R(int32_t ID, std::string_view Last, std::string_view First = {},
                         std::string_view City = {}) {
    return Record(*C, ID, Last, First, City);
  }
  // Stands on the record with the ID in the primary order.
  void StandOn(int32_t ID) {
    C->SetIndexName("");
    ASSERT_TRUE(C->Find(false, R(ID, ""), 0, false, 0));
    ASSERT_EQ(CurrentID(*C), ID);
  }
  std::unique_ptr<TCairnCursor> C;
};

TEST_F(CursorKeySearchTest, FindOnWholeAndPartialKeys) {
  struct TCase {
    const char* Index;
    std::vector<uint8_t> Buffer;
    int32_t Fields;
    bool SoftSeek;
    uint16_t Partial;
    bool Expected;
    int32_t ExpectedID;  // the record the cursor stands on afterwards
  };
  const std::vector<TCase> cases = {
      {"", R(30, ""), 0, false, 0, true, 30},
      // Soft seek on a missing key: the next greater key, and False.
      {"", R(35, ""), 0, true, 0, false, 40},
      // Every key smaller: the last record, and False.
      {"", R(99, ""), 0, true, 0, false, 80},
      // First of two fields of a non-unique index: the first record with that value.
      {"ByName", R(0, "Smith"), 1, false, 0, true, 30},
      // The whole key of a non-unique index ignores the RecordID suffix.
      {"ByName", R(0, "Smith", "John"), 0, false, 0, true, 10},
      {"ByName", R(0, "Smith", "Zed"), 0, false, 0, false, 40},
      // First of two fields of a unique index.
      {"ByCityID", R(0, "", "", "Leeds"), 1, false, 0, true, 10},
      // Two characters of the first field.
      {"ByLast", R(0, "Joxx"), 0, false, 2, true, 20},
      {"ByName", R(0, "Smith", "Jo"), 1, false, 2, true, 10},
      {"ByLast", R(0, "Kx"), 0, true, 1, false, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + " " + std::to_string(c.ExpectedID));
    C->SetIndexName(c.Index);
    C->SetToBegin();
    std::vector<uint8_t> found(C->RecordSize());
    EXPECT_EQ(C->Find(false, c.Buffer, c.Fields, c.SoftSeek, c.Partial, found), c.Expected);
    EXPECT_EQ(CurrentID(*C), c.ExpectedID);
    EXPECT_EQ(IDOf(*C, found), c.ExpectedID);
    EXPECT_FALSE(C->Bof() && C->Eof());
  }
  // A key given as a key, and no buffer at all.
  C->SetIndexName("ByLast");
  std::vector<uint8_t> key(TempKeyBufferSize);
  C->GetKeyValues(R(0, "Jones"), key);
  EXPECT_TRUE(C->Find(true, std::span(key).first(C->KeySize()), 1, false, 0));
  EXPECT_EQ(CurrentID(*C), 20);
  EXPECT_FALSE(C->Find(false, {}, 0, false, 0));
}

TEST_F(CursorKeySearchTest, ExactFindAndCompareFind) {
  C->SetIndexName("ByName");
  std::vector<uint8_t> found(C->RecordSize());
  EXPECT_TRUE(C->ExactFind(R(0, "Jones", "Mary"), found));
  EXPECT_EQ(IDOf(*C, found), 20);
  EXPECT_EQ(CurrentID(*C), 20);
  EXPECT_FALSE(C->ExactFind(R(0, "Jones", "Zed"), found));
  EXPECT_EQ(CurrentID(*C), 20);

  // The first key at or after the search key, and whether it matches on the leading fields.
  EXPECT_TRUE(C->CompareFind(R(0, "Smith", "Zed"), 1));
  EXPECT_EQ(CurrentID(*C), 30);
  EXPECT_FALSE(C->CompareFind(R(0, "Taylor"), 1));
  EXPECT_EQ(CurrentID(*C), 40);
  // The whole key of a non-unique index holds a RecordID, so a record buffer's key finds its
  // place but no equal key.
  EXPECT_FALSE(C->CompareFind(R(0, "Jones", "Bob"), 0));
  EXPECT_EQ(CurrentID(*C), 70);
  EXPECT_FALSE(C->CompareFind(R(0, "zzz"), 1));
  EXPECT_EQ(CurrentID(*C), 40);  // the last record
  EXPECT_FALSE(C->CompareFind({}, 1));
  C->SetIndexName("");
  EXPECT_TRUE(C->CompareFind(R(30, ""), 0));
  EXPECT_EQ(CurrentID(*C), 30);
}

TEST_F(CursorKeySearchTest, LocateThroughALeadingIndex) {
  StandOn(80);
  std::vector<uint8_t> found(C->RecordSize());
  const std::vector<uint16_t> lastFirst = {2, 3};
  // ByName serves (Last, First); the cursor stays in its own order and stands on the record.
  EXPECT_TRUE(C->Locate(2, lastFirst, R(0, "Smith", "John"), false, 0, found));
  EXPECT_EQ(C->IndexPos(), PrimaryIndexPos);
  EXPECT_EQ(IDOf(*C, found), 10);
  EXPECT_EQ(CurrentID(*C), 10);
  EXPECT_EQ(C->RecordNumber(), 1);
  std::vector<uint8_t> next(C->RecordSize());
  ASSERT_EQ(C->GetNextRecord(next), 0);
  EXPECT_EQ(IDOf(*C, next), 20);

  // Case-insensitive with two characters of the last field: ByLastCI, first by RecordID.
  const std::vector<uint16_t> last = {2};
  EXPECT_TRUE(C->Locate(1, last, R(0, "BRxx"), true, 2, found));
  EXPECT_EQ(IDOf(*C, found), 40);
  EXPECT_EQ(CurrentID(*C), 40);
  // Case-sensitively only "Brown" starts with "Br".
  EXPECT_TRUE(C->Locate(1, last, R(0, "Brxx"), false, 2, found));
  EXPECT_EQ(IDOf(*C, found), 80);

  // Nothing found: the cursor stays where it stood.
  StandOn(50);
  EXPECT_FALSE(C->Locate(2, lastFirst, R(0, "Nobody", "X"), false, 0, found));
  EXPECT_EQ(CurrentID(*C), 50);
  EXPECT_EQ(C->RecordNumber(), 5);
  ASSERT_EQ(C->GetNextRecord(next), 0);
  EXPECT_EQ(IDOf(*C, next), 60);
  EXPECT_FALSE(C->Locate(2, lastFirst, {}, false, 0, found));
}

TEST_F(CursorKeySearchTest, LocateRecordByRecordWithoutAServingIndex) {
  StandOn(50);
  std::vector<uint8_t> found(C->RecordSize());
  const std::vector<uint16_t> cityFirst = {4, 3};
  int32_t unused = 0;
  ASSERT_FALSE(C->IndexAvailableForFields(2, cityFirst, false, false, unused));
  EXPECT_TRUE(C->Locate(2, cityFirst, R(0, "", "Anna", "York"), false, 0, found));
  EXPECT_EQ(IDOf(*C, found), 30);
  EXPECT_EQ(CurrentID(*C), 30);
  // In any letter case, a partial last field.
  EXPECT_TRUE(C->Locate(2, std::vector<uint16_t>{4, 2}, R(0, "BR", "", "leeds"), true, 2, found));
  EXPECT_EQ(IDOf(*C, found), 40);
  // A blank value asks for NULL, which no York record has.
  EXPECT_FALSE(C->Locate(2, cityFirst, R(0, "", "", "York"), false, 0, found));
  EXPECT_EQ(C->FilterCount(), 0);
  EXPECT_FALSE(C->FiltersInEffect());

  // Nothing found: the cursor stays.
  StandOn(50);
  EXPECT_FALSE(C->Locate(2, cityFirst, R(0, "", "Zoe", "Hull"), false, 0, found));
  EXPECT_EQ(CurrentID(*C), 50);
  EXPECT_EQ(C->RecordCount(), 8);

  // A range on another index than the serving one: only records inside the range are found.
  C->SetRange(false, R(40, ""), 0, R(80, ""), 0);
  const std::vector<uint16_t> lastFirst = {2, 3};
  EXPECT_TRUE(C->Locate(2, lastFirst, R(0, "Smith", "John"), false, 0, found));
  EXPECT_EQ(IDOf(*C, found), 50);
  EXPECT_EQ(C->IndexPos(), PrimaryIndexPos);
  EXPECT_FALSE(C->Locate(2, lastFirst, R(0, "Smith", "Anna"), false, 0, found));
  EXPECT_EQ(CurrentID(*C), 50);
}

TEST_F(CursorKeySearchTest, LocateFindsOnlyVisibleRecords) {
  int32_t handle = 0;
  C->AddFilter("City = 'York'", nullptr, false, {}, true, true, false, false, handle);
  C->ActivateFilter(handle);
  ASSERT_EQ(C->RecordCount(), 3);
  std::vector<uint8_t> found(C->RecordSize());
  const std::vector<uint16_t> lastFirst = {2, 3};
  const std::vector<uint16_t> first = {3};
  for (bool throughIndex : {true, false}) {
    SCOPED_TRACE(throughIndex);
    const auto& fields = throughIndex ? lastFirst : first;
    C->SetToBegin();
    std::vector<uint8_t> next(C->RecordSize());
    ASSERT_EQ(C->GetNextRecord(next), 0);
    ASSERT_EQ(CurrentID(*C), 20);
    // Smith John lives in Leeds and Hull: hidden, and the cursor stays.
    EXPECT_FALSE(C->Locate(throughIndex ? 2 : 1, fields,
                           throughIndex ? R(0, "Smith", "John") : R(0, "", "John"), false, 0,
                           found));
    EXPECT_EQ(CurrentID(*C), 20);
    EXPECT_TRUE(C->Locate(throughIndex ? 2 : 1, fields,
                          throughIndex ? R(0, "Smith", "Anna") : R(0, "", "Anna"), false, 0,
                          found));
    EXPECT_EQ(IDOf(*C, found), 30);
    EXPECT_EQ(C->FilterCount(), 1);
  }
}

TEST_F(CursorKeySearchTest, LocateThroughATemporaryFilterDropsItOnEveryWayOut) {
  // A callback filter that lets everything through watches how many filters the cursor has
  // while records are judged, and fails on demand.
  int32_t most = 0;
  bool fail = false;
  int32_t handle = 0;
  C->AddFilter(
      {}, nullptr, false,
      [&](TCairnCursor& Cursor, int32_t, std::span<const uint8_t>, int32_t) {
        most = std::max(most, Cursor.FilterCount());
        if (fail) Cursor.RaiseCursorError(CAIRN_READERR);
        return true;
      },
      true, false, false, false, handle);
  C->ActivateFilter(handle);
  std::vector<uint8_t> found(C->RecordSize());
  const std::vector<uint16_t> cityFirst = {4, 3};

  struct TCase {
    const char* Step;
    std::vector<uint8_t> Wanted;
    bool CaseInsensitive;
    uint16_t Partial;
    int32_t Expected;  // 0: not found
  };
  const std::vector<TCase> cases = {
      {"found", R(0, "", "Bob", "Hull"), false, 0, 70},
      {"letter case and a partial last field", R(0, "", "JOxx", "hull"), true, 2, 50},
      {"the partial match keeps to the letter case", R(0, "", "JOxx", "Hull"), false, 2, 0},
      {"not found", R(0, "", "Carl", "York"), false, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Step);
    StandOn(20);
    most = 0;
    const bool result = C->Locate(2, cityFirst, c.Wanted, c.CaseInsensitive, c.Partial, found);
    EXPECT_EQ(result, c.Expected != 0);
    EXPECT_EQ(C->FilterCount(), 1);
    EXPECT_EQ(CurrentID(*C), c.Expected != 0 ? c.Expected : 20);
    if (c.Expected != 0) {
      EXPECT_EQ(IDOf(*C, found), c.Expected);
      EXPECT_EQ(most, 2) << "the record found was judged with the temporary filter in place";
    }
    EXPECT_EQ(C->RecordCount(), 8);
  }

  // A failure while the filter is in place reaches the caller, and leaves neither the filter nor
  // a moved cursor behind.
  StandOn(30);
  fail = true;
  EXPECT_EQ(CodeOf([&] { C->Locate(2, cityFirst, R(0, "", "Bob", "Hull"), false, 0, found); }),
            CAIRN_READERR);
  fail = false;
  EXPECT_EQ(C->FilterCount(), 1);
  EXPECT_EQ(CurrentID(*C), 30);
  EXPECT_EQ(C->RecordCount(), 8);
}

}  // namespace
}  // namespace cairn
