// A walk through a table while another process appends and modifies records: the walk sees the
// other process's changes at its next change check, also where its reads come in runs of blocks
// or through a memory map of a file that has grown since the map was made.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/support/scope_exit.h"
#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/cursor/other_process.h"

namespace cairn::testing {
namespace {

constexpr int32_t InitialCount = 1500;  // IDs 10, 20, ... spread over many more blocks than cached
constexpr int32_t AddedCount = 600;   // the other process's appends: the files grow past the map
constexpr int32_t ModifiedID = 7510;  // a record the walk has not reached when the other writes

struct TWalkCase {
  const char* Name;
  bool Strict;    // strict detection: every read checks; otherwise the table's check is called
  bool Physical;  // the walk in physical order, otherwise in key order
  bool Mapped;    // misses read through the file's memory map
  // A data cache far smaller than the table: the walk keeps the records it reads itself.
  bool SmallCache = false;
};

class TwoProcessWalkTest : public CursorTableTest, public ::testing::WithParamInterface<TWalkCase> {
 protected:
  // The other process appends AddedCount records (odd IDs between the walk's, and past its end)
  // and renames ModifiedID.
  static bool OtherProcessWork(TCairnCursor& Cursor) {
    for (int32_t i = 0; i < AddedCount; ++i) {
      const int32_t id = i % 2 == 0 ? 5 + 20 * i : InitialCount * 10 + 10 * i;
      Append(Cursor, id, "Added " + std::to_string(id));
    }
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record) == 0 && IDOf(Cursor, record) != ModifiedID) {
    }
    if (IDOf(Cursor, record) != ModifiedID || Cursor.GetCurrentRecord(record, true) != 0)
      return false;
    PutText(Cursor, record, FieldName, std::string("Renamed") + std::string(13, '\0'));
    Cursor.ModifyRecord(record);
    return true;
  }

  static std::string NameOf(TCairnCursor& Cursor, std::span<const uint8_t> Record) {
    std::vector<uint8_t> value(21, 0);
    bool blank = true;
    Cursor.GetField(FieldName, Record, value, blank);
    return blank ? std::string() : std::string(reinterpret_cast<const char*>(value.data()));
  }
};

TEST_P(TwoProcessWalkTest, TheWalkSeesTheOtherProcesssChangesAtItsNextCheck) {
  const TWalkCase& c = GetParam();
  GetEngineManager().SetMappedReads(c.Mapped);
  const uint32_t savedCount = GetEngineManager().MaxDataBufferCount();
  if (c.SmallCache) GetEngineManager().SetMaxDataBufferCount(64);
  TScopeExit restore([&] { GetEngineManager().SetMaxDataBufferCount(savedCount); });
  CreateClients();
  auto cursor = A.Open();
  A.Database->StartTransaction();
  for (int32_t i = 1; i <= InitialCount; ++i) Append(*cursor, 10 * i, "Name " + std::to_string(i));
  A.Database->CommitTransaction();
  A.Session->FStrictChangeDetection = c.Strict;
  if (c.Physical) cursor->SetIndexPos(PhysicalOrderPos);

  // Half the walk, so that the cache and the map hold the table as it was.
  std::vector<int32_t> seen;
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  for (int32_t i = 0; i < InitialCount / 2; ++i) {
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    seen.push_back(IDOf(*cursor, record));
  }

  ASSERT_TRUE(RunInOtherProcess(Directory.Path(), "Clients", OtherProcessWork));

  // Without strict detection the table's check (which a cache miss also makes) finds the change.
  if (!c.Strict) {
    EXPECT_TRUE(cursor->TableManager()->PerformChangeDetection());
  }
  std::string renamed;
  while (cursor->GetNextRecord(record) == 0) {
    const int32_t id = IDOf(*cursor, record);
    if (id == ModifiedID) renamed = NameOf(*cursor, record);
    seen.push_back(id);
  }
  EXPECT_EQ(renamed, "Renamed");
  EXPECT_FALSE(cursor->PerformChangeDetection());

  // Every record of both processes exactly once: the walk neither lost its place nor read a
  // block from before the change.
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= InitialCount; ++i) expected.push_back(10 * i);
  std::vector<int32_t> added;
  for (int32_t i = 0; i < AddedCount; ++i)
    added.push_back(i % 2 == 0 ? 5 + 20 * i : InitialCount * 10 + 10 * i);
  if (c.Physical) {
    // Physical order: the first records, then the other process's appends where the walk went
    // on (records it had passed before the change are not visited again).
    const int32_t passedID = seen[InitialCount / 2 - 1];
    std::vector<int32_t> rest(seen.begin() + InitialCount / 2, seen.end());
    std::vector<int32_t> restExpected(expected.begin() + InitialCount / 2, expected.end());
    restExpected.insert(restExpected.end(), added.begin(), added.end());
    EXPECT_EQ(rest, restExpected) << "after record " << passedID;
  } else {
    // Key order: the rest of the walk is every key above the last one passed, in order.
    const int32_t passedID = seen[InitialCount / 2 - 1];
    std::vector<int32_t> all = expected;
    all.insert(all.end(), added.begin(), added.end());
    std::sort(all.begin(), all.end());
    std::vector<int32_t> restExpected(std::upper_bound(all.begin(), all.end(), passedID),
                                      all.end());
    EXPECT_EQ(std::vector<int32_t>(seen.begin() + InitialCount / 2, seen.end()), restExpected);
  }
  cursor->CloseCursor();
  GetEngineManager().SetMappedReads(true);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, TwoProcessWalkTest,
    ::testing::Values(TWalkCase{"KeyOrderChecked", false, false, true},
                      TWalkCase{"KeyOrderStrict", true, false, true},
                      TWalkCase{"PhysicalOrderChecked", false, true, true},
                      TWalkCase{"PhysicalOrderStrict", true, true, true},
                      TWalkCase{"KeyOrderCheckedUnmapped", false, false, false},
                      TWalkCase{"PhysicalOrderStrictUnmapped", true, true, false},
                      TWalkCase{"KeyOrderCheckedSmallCache", false, false, true, true},
                      TWalkCase{"KeyOrderStrictSmallCacheUnmapped", true, false, false, true},
                      TWalkCase{"PhysicalOrderCheckedSmallCache", false, true, true, true},
                      TWalkCase{"PhysicalOrderStrictSmallCache", true, true, true, true}),
    [](const ::testing::TestParamInfo<TWalkCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace cairn::testing
