// A walk in physical order without a filter reads the records by their status byte: another
// process's appends, deletes and reuses of deleted slots show at the walk's next change check in
// the places of their slots, and the record count follows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/cursor/other_process.h"

namespace cairn::testing {
namespace {

constexpr int32_t FirstCount = 200;  // IDs 10, 20, ... in slots 1 to 200
constexpr int32_t Passed = 100;      // slots the walk has passed when the other process writes

class PhysicalWalkTest : public CursorTableTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Positions on the record with ID and deletes it.
  static bool DeleteID(TCairnCursor& Cursor, int32_t ID) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record) == 0) {
      if (IDOf(Cursor, record) != ID) continue;
      // The delete takes and gives back its own record lock: a lock taken here would stay.
      if (Cursor.GetCurrentRecord(record, false) != 0) return false;
      Cursor.DeleteRecord(record);
      return true;
    }
    return false;
  }

  // The other process. Deleted slots are reused last freed first: 1605 takes slot 160 (deleted
  // before the walk began), 2010 and 2020 go to the end, 1405 takes slot 140 after its delete,
  // slot 170 stays deleted ahead of the walk and slot 50 is deleted behind it.
  static bool OtherProcessWork(TCairnCursor& Cursor) {
    Append(Cursor, 1605, "Reused");
    Append(Cursor, 2010, "Added");
    Append(Cursor, 2020, "Added");
    if (!DeleteID(Cursor, 1700) || !DeleteID(Cursor, 1400)) return false;
    Append(Cursor, 1405, "Reused");
    return DeleteID(Cursor, 500);
  }
};

TEST_P(PhysicalWalkTest, TheWalkSeesAppendsDeletesAndReusedSlotsInTheirPlaces) {
  const bool strict = GetParam();
  CreateClients();
  auto cursor = A.Open();
  A.Database->StartTransaction();
  for (int32_t i = 1; i <= FirstCount; ++i) Append(*cursor, 10 * i, "Name " + std::to_string(i));
  A.Database->CommitTransaction();
  ASSERT_TRUE(DeleteID(*cursor, 1600));
  A.Session->FStrictChangeDetection = strict;
  cursor->SetIndexPos(PhysicalOrderPos);
  EXPECT_EQ(cursor->RecordCount(), FirstCount - 1);

  std::vector<int32_t> seen;
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  for (int32_t i = 0; i < Passed; ++i) {
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    seen.push_back(IDOf(*cursor, record));
  }
  ASSERT_EQ(seen.back(), 10 * Passed);

  ASSERT_TRUE(RunInOtherProcess(Directory.Path(), "Clients", OtherProcessWork));

  if (!strict) EXPECT_TRUE(cursor->TableManager()->PerformChangeDetection());
  std::vector<int32_t> rest;
  while (cursor->GetNextRecord(record) == 0) rest.push_back(IDOf(*cursor, record));

  std::vector<int32_t> expected;
  for (int32_t slot = Passed + 1; slot <= FirstCount; ++slot) {
    if (slot == 170) continue;
    expected.push_back(slot == 140 ? 1405 : slot == 160 ? 1605 : 10 * slot);
  }
  expected.push_back(2010);
  expected.push_back(2020);
  EXPECT_EQ(rest, expected);
  // 199 + three appends - two deletes + one append - one delete.
  EXPECT_EQ(cursor->RecordCount(), FirstCount);

  // Backward from the end: the slot deleted behind the walk is gone as well.
  std::vector<int32_t> backward;
  cursor->SetToEnd();
  while (cursor->GetPriorRecord(record) == 0) backward.push_back(IDOf(*cursor, record));
  ASSERT_EQ(static_cast<int32_t>(backward.size()), FirstCount);
  EXPECT_EQ(backward.front(), 2020);
  EXPECT_EQ(std::count(backward.begin(), backward.end(), 500), 0);
  EXPECT_EQ(std::count(backward.begin(), backward.end(), 1700), 0);
  EXPECT_EQ(backward.back(), 10);
  cursor->CloseCursor();
}

// Records read a block at a time are those the walk reads one by one, with their slot numbers:
// blocks of every size, the block that meets the end short, and no more after it; under strict
// detection another process's writes between two blocks show in their places (without it, a
// block already in the cache shows them only once a read locks the table).
TEST_P(PhysicalWalkTest, BlocksReadTheRecordsOfTheWalkInTheirPlaces) {
  const bool strict = GetParam();
  CreateClients();
  {
    auto writer = A.Open();
    A.Database->StartTransaction();
    for (int32_t i = 1; i <= FirstCount; ++i) Append(*writer, 10 * i, "Name " + std::to_string(i));
    A.Database->CommitTransaction();
    ASSERT_TRUE(DeleteID(*writer, 1600));
    writer->CloseCursor();
  }
  A.Session->FStrictChangeDetection = strict;
  // The walk one record at a time, before the other process and after it.
  auto Walk = [&](std::vector<int32_t>& IDs, std::vector<int32_t>& Slots) {
    auto cursor = A.Open();
    cursor->SetIndexPos(PhysicalOrderPos);
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      IDs.push_back(IDOf(*cursor, record));
      Slots.push_back(cursor->PhysicalRecordNumber());
    }
    cursor->CloseCursor();
  };
  std::vector<int32_t> beforeIDs, beforeSlots;
  Walk(beforeIDs, beforeSlots);
  ASSERT_EQ(beforeIDs.size(), size_t(FirstCount - 1));
  bool otherDone = false;
  std::vector<int32_t> afterIDs, afterSlots;
  for (const size_t size : {size_t{1}, size_t{7}, size_t{64}, size_t{500}}) {
    SCOPED_TRACE(size);
    auto cursor = A.Open();
    cursor->SetIndexPos(PhysicalOrderPos);
    const size_t recordSize = cursor->RecordSize();
    std::vector<uint8_t> block(size * recordSize + 3);
    std::vector<int32_t> numbers(size);
    std::vector<int32_t> ids, slots;
    cursor->SetToBegin();
    // The other process writes once the walk has passed its first slots, on the first walk.
    if (!strict) otherDone = true;
    const size_t passed = otherDone ? SIZE_MAX : size_t(Passed);
    for (;;) {
      const size_t read = cursor->GetNextRecords(block, numbers);
      ASSERT_LE(read, size);
      for (size_t i = 0; i < read; ++i) {
        ids.push_back(IDOf(*cursor, std::span(block).subspan(i * recordSize, recordSize)));
        slots.push_back(numbers[i]);
      }
      if (read > 0) EXPECT_EQ(cursor->PhysicalRecordNumber(), numbers[read - 1]);
      if (read < size) break;
      if (!otherDone && ids.size() >= passed) {
        ASSERT_TRUE(RunInOtherProcess(Directory.Path(), "Clients", OtherProcessWork));
        otherDone = true;
      }
    }
    // At the end every later call reads nothing.
    EXPECT_EQ(cursor->GetNextRecords(block, numbers), 0u);
    cursor->CloseCursor();
    if (passed != SIZE_MAX) {
      // The first walk: the slots it passed as they were, the rest as the other process left
      // them, which a walk one by one from the start now reads.
      Walk(afterIDs, afterSlots);
      const size_t cut = size_t(std::find(beforeSlots.begin(), beforeSlots.end(),
                                          slots[std::min(ids.size(), passed) - 1]) -
                                beforeSlots.begin()) +
                         1;
      std::vector<int32_t> wantIDs(beforeIDs.begin(), beforeIDs.begin() + std::ptrdiff_t(cut));
      std::vector<int32_t> wantSlots(beforeSlots.begin(),
                                     beforeSlots.begin() + std::ptrdiff_t(cut));
      for (size_t i = 0; i < afterSlots.size(); ++i)
        if (afterSlots[i] > wantSlots.back()) {
          wantIDs.push_back(afterIDs[i]);
          wantSlots.push_back(afterSlots[i]);
        }
      EXPECT_EQ(ids, wantIDs);
      EXPECT_EQ(slots, wantSlots);
    } else if (strict) {
      EXPECT_EQ(ids, afterIDs);
      EXPECT_EQ(slots, afterSlots);
    } else {
      EXPECT_EQ(ids, beforeIDs);
      EXPECT_EQ(slots, beforeSlots);
    }
  }
  // With an active filter the records come one by one through it.
  auto cursor = A.Open();
  int32_t handle = 0;
  cursor->AddFilter("ID > 1900", nullptr, true, {}, false, false, false, false, handle);
  cursor->ActivateFilter(handle);
  cursor->SetIndexPos(PhysicalOrderPos);
  std::vector<uint8_t> block(64 * cursor->RecordSize());
  std::vector<int32_t> numbers(64);
  cursor->SetToBegin();
  std::vector<int32_t> ids;
  const size_t read = cursor->GetNextRecords(block, numbers);
  for (size_t i = 0; i < read; ++i)
    ids.push_back(
        IDOf(*cursor, std::span(block).subspan(i * cursor->RecordSize(), cursor->RecordSize())));
  std::vector<int32_t> want;
  for (const int32_t id : strict ? afterIDs : beforeIDs)
    if (id > 1900) want.push_back(id);
  EXPECT_EQ(ids, want);
  EXPECT_EQ(want.size(), strict ? 12u : 10u);
  cursor->CloseCursor();
}

// The statement layer moves a cursor out of physical order without refreshing its filters: the
// walk by status byte kept no bitmap, and the key order must still find every live record.
TEST_F(CursorTableTest, KeyOrderAfterAWalkByStatusSeesEveryLiveRecord) {
  CreateClients();
  auto cursor = A.Open();
  for (int32_t i = 1; i <= 20; ++i) Append(*cursor, i, "Name " + std::to_string(i));
  cursor->SetIndexPos(PhysicalOrderPos);
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  int32_t walked = 0;
  while (cursor->GetNextRecord(record) == 0) ++walked;
  ASSERT_EQ(walked, 20);

  cursor->SetCurrentIndexPos(PrimaryIndexPos);
  std::vector<int32_t> keyed;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) keyed.push_back(IDOf(*cursor, record));
  ASSERT_EQ(keyed.size(), 20u);
  EXPECT_EQ(keyed.front(), 1);
  EXPECT_EQ(keyed.back(), 20);
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(IDOf(*cursor, record), 20);
  cursor->CloseCursor();
}

// Leaving physical order by the statement layer's direct index switch: without an active filter
// the index order no longer tests records for visibility (no live-record bitmap is built for it),
// while an active filter keeps deciding what the index order shows.
TEST_F(CursorTableTest, LeavingPhysicalOrderKeepsFiltersInEffectOnlyForAnActiveFilter) {
  struct TCase {
    const char* Filter;  // empty: no filter
    bool Activate;
    bool InEffect;
    std::vector<int32_t> Keyed;
  };
  const TCase cases[] = {
      {"", false, false, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"ID > 5", true, true, {6, 7, 8}},
      {"ID > 5", false, false, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  CreateClients();
  {
    auto writer = A.Open();
    for (int32_t id : {8, 3, 6, 1, 5, 2, 7, 4}) Append(*writer, id, "Name " + std::to_string(id));
    writer->CloseCursor();
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Filter) + (c.Activate ? " active" : " inactive"));
    auto cursor = A.Open();
    if (*c.Filter != 0) {
      int32_t handle = 0;
      cursor->AddFilter(c.Filter, nullptr, true, {}, false, false, false, false, handle);
      if (c.Activate) cursor->ActivateFilter(handle);
    }
    cursor->SetIndexPos(PhysicalOrderPos);
    ASSERT_TRUE(cursor->FiltersInEffect());
    ASSERT_EQ(ScanForward(*cursor).size(), c.Keyed.size());

    cursor->SetCurrentIndexPos(PrimaryIndexPos);
    EXPECT_EQ(cursor->FiltersInEffect(), c.InEffect);
    EXPECT_EQ(ScanForward(*cursor), c.Keyed);
    if (!c.InEffect) EXPECT_EQ(cursor->FilterBitmap().TotalBitsSet(), 0);
    // Back in physical order the walk is the one of the slots again.
    cursor->SetCurrentIndexPos(PhysicalOrderPos);
    EXPECT_TRUE(cursor->FiltersInEffect());
    EXPECT_EQ(ScanForward(*cursor).size(), c.Keyed.size());
    cursor->CloseCursor();
  }
}

// A rewrite in physical order under a filter leaves the cursor on its record while the record
// stays visible, and on the nearest visible one (the next, else the one before) once it leaves
// the filter; the walk goes on from there. Slots 1 to 20 hold IDs 10 to 200 and the filter shows
// slots 6 to 14.
TEST_F(CursorTableTest, ARewriteInPhysicalOrderLeavesTheCursorOnTheNearestVisibleRecord) {
  const struct {
    int32_t ID;      // the record rewritten
    int32_t NewID;   // its new ID (its name changes too)
    int32_t Stands;  // the ID under the cursor afterwards
    int32_t Next;    // the ID a step forward reads then; 0 for none
  } cases[] = {
      {80, 80, 80, 90},     // only the name changes
      {80, 85, 85, 90},     // the filtered field changes, the record stays visible
      {80, 1000, 90, 100},  // the record leaves the filter: the next visible one
      {60, 1000, 70, 80},   // the first visible record leaves
      {140, 1000, 130, 0},  // the last one leaves: the one before it
      {140, 145, 145, 0},   // the last one stays
  };
  CreateClients();
  for (const bool exclusive : {false, true}) {
    for (const bool transaction : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ID) + " to " + std::to_string(c.NewID) +
                     (exclusive ? ", exclusive" : ", shared") +
                     (transaction ? ", in a transaction" : ""));
        {
          auto writer = A.Open(true);
          writer->EmptyTable();
          for (int32_t slot = 1; slot <= 20; ++slot)
            Append(*writer, 10 * slot, "Name " + std::to_string(slot));
          writer->CloseCursor();
        }
        auto cursor = A.Open(exclusive);
        int32_t handle = 0;
        cursor->AddFilter("ID > 50 AND ID < 150", nullptr, true, {}, false, false, false, false,
                          handle);
        cursor->ActivateFilter(handle);
        cursor->SetIndexPos(PhysicalOrderPos);
        std::vector<uint8_t> record(cursor->RecordSize());
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record) == 0 && IDOf(*cursor, record) != c.ID) {
        }
        ASSERT_EQ(IDOf(*cursor, record), c.ID);
        if (transaction) A.Database->StartTransaction();
        cursor->GetCurrentRecord(record, true);
        PutInteger(*cursor, record, FieldID, c.NewID);
        PutText(*cursor, record, FieldName, "Changed");
        cursor->ModifyRecord(record);
        EXPECT_EQ(CurrentID(*cursor), c.Stands);
        EXPECT_EQ(cursor->GetNextRecord(record) == 0 ? IDOf(*cursor, record) : 0, c.Next);
        if (transaction) A.Database->CommitTransaction();
        cursor->CloseCursor();
      }
    }
  }
}

// A miss of a walk in physical order under a filter reads the file's run from the current
// record to the last visible record within the most records a read may take, in the walk's
// direction: the run holds every visible record it can reach. Slots 1 to 40 hold IDs 10 to 400.
TEST_F(CursorTableTest, AFilteredWalksReadAheadReachesTheLastVisibleRecordWithinItsMost) {
  const struct {
    const char* Filter;
    int32_t Slot;  // the record the cursor stands on
    bool Backward;
    int32_t Most;
    int32_t Count;
  } cases[] = {
      {"ID >= 100 AND ID <= 150", 10, false, 4, 4},                     // slots 11 to 13 in reach
      {"ID >= 100 AND ID <= 150", 10, false, 100, 6},                   // up to slot 15
      {"ID >= 100 AND ID <= 150", 15, false, 100, 1},                   // nothing visible beyond
      {"ID >= 100 AND ID <= 150", 15, true, 3, 3},                      // slots 14 and 13
      {"ID >= 100 AND ID <= 150", 12, true, 100, 3},                    // down to slot 10
      {"ID = 50 OR ID = 120 OR ID = 130 OR ID = 400", 5, false, 8, 8},  // slot 12 just in reach
      {"ID = 50 OR ID = 120 OR ID = 130 OR ID = 400", 5, false, 7, 1},  // slot 12 out of reach
      {"ID = 50 OR ID = 120 OR ID = 130 OR ID = 400", 5, false, 100, 36},
      {"ID = 50 OR ID = 120 OR ID = 130 OR ID = 400", 40, true, 30, 29},  // slot 12
  };
  CreateClients();
  {
    auto writer = A.Open();
    A.Database->StartTransaction();
    for (int32_t slot = 1; slot <= 40; ++slot)
      Append(*writer, 10 * slot, "Name " + std::to_string(slot));
    A.Database->CommitTransaction();
    writer->CloseCursor();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Filter) + " from slot " + std::to_string(c.Slot) +
                 (c.Backward ? " backward" : " forward") + ", most " + std::to_string(c.Most));
    auto cursor = A.Open();
    int32_t handle = 0;
    cursor->AddFilter(c.Filter, nullptr, true, {}, false, false, false, false, handle);
    cursor->ActivateFilter(handle);
    cursor->SetIndexPos(PhysicalOrderPos);
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0 && IDOf(*cursor, record) != 10 * c.Slot) {
    }
    ASSERT_EQ(IDOf(*cursor, record), 10 * c.Slot);
    EXPECT_EQ(cursor->GetReadAheadCount(c.Most, c.Backward ? DirectionBackward : DirectionForward),
              c.Count);
    cursor->CloseCursor();
  }
}

INSTANTIATE_TEST_SUITE_P(Detection, PhysicalWalkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Strict" : "Checked");
                         });

}  // namespace
}  // namespace cairn::testing
