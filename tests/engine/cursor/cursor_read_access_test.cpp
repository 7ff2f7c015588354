// Change detection: a cursor rebuilds its position when someone else wrote the table, never
// after its own writes.

#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

class ReadAccessTest : public CursorTableTest {
 protected:
  void SetUp() override {
    CreateClients();
    Cursor = A.Open();
    for (auto [id, name] : {std::pair{10, "Anna"}, {20, "Bert"}, {30, "Carla"}})
      Append(*Cursor, id, name);
    Cursor->SetToBegin();
    ASSERT_EQ(Cursor->GetNextRecord({}), 0);
    ASSERT_EQ(Cursor->GetNextRecord({}), 0);
    ASSERT_EQ(CurrentID(*Cursor), 20);
  }
  // Deletes the record with this ID through another cursor.
  static void DeleteThrough(TCairnCursor& Other, int32_t ID) {
    std::vector<uint8_t> record(Other.RecordSize());
    Other.SetToBegin();
    while (Other.GetNextRecord(record) == 0)
      if (IDOf(Other, record) == ID) break;
    ASSERT_EQ(IDOf(Other, record), ID);
    Other.DeleteRecord(record);
  }
  std::unique_ptr<TCairnCursor> Cursor;
};

TEST_F(ReadAccessTest, OwnWritesDoNotLookLikeChanges) {
  Append(*Cursor, 40, "Dora");
  EXPECT_FALSE(Cursor->PerformChangeDetection());
  auto exclusive = B.Open();  // a second shared user: the table stays shared
  EXPECT_FALSE(exclusive->PerformChangeDetection());
}

TEST_F(ReadAccessTest, AnotherSessionsWriteRepositionsOnTheNextRead) {
  // Under strict change detection every read takes the read lock and looks at the headers.
  A.Session->FStrictChangeDetection = true;
  auto other = B.Open();
  DeleteThrough(*other, 20);
  EXPECT_EQ(CurrentID(*Cursor), 30) << "the record under the cursor is gone";
  EXPECT_EQ(ScanForward(*Cursor), (std::vector<int32_t>{10, 30}));
}

TEST_F(ReadAccessTest, AnotherCursorOfTheSessionIsSeenUnlessDetectionIsOff) {
  auto sibling = A.Open();
  Cursor->SetNoCursorChangeDetection(true);
  DeleteThrough(*sibling, 20);
  EXPECT_TRUE(Cursor->PerformChangeDetection());
  EXPECT_EQ(CurrentID(*Cursor), 20) << "switched off: the stale record stays";
  Cursor->Refresh();
  EXPECT_FALSE(Cursor->PerformChangeDetection());
  EXPECT_EQ(CurrentID(*Cursor), 30);

  Cursor->SetNoCursorChangeDetection(false);
  EXPECT_EQ(Cursor->RecordCount(), 2);
  DeleteThrough(*sibling, 10);
  EXPECT_EQ(CurrentID(*Cursor), 30);
  EXPECT_EQ(Cursor->RecordCount(), 1) << "the read rebuilt the cursor's state";
  EXPECT_FALSE(Cursor->PerformChangeDetection());
}

// The positioning operations (moves, finds, ranges) begin like every read: a change found at
// their start rebuilds the range, the filters and the position before they move.
TEST_F(ReadAccessTest, PositioningAfterAnotherSessionsWriteRebuildsFiltersAndCounts) {
  A.Session->FStrictChangeDetection = true;
  auto other = B.Open();
  Append(*other, 25, "Dirk");
  Cursor->SetToRecordNumber(2);
  EXPECT_EQ(Cursor->RecordCount(), 4) << "the move saw the new record";
  EXPECT_EQ(CurrentID(*Cursor), 20);

  int32_t handle = 0;
  Cursor->AddFilter("ID > 15", nullptr, true, {}, false, false, false, false, handle);
  Cursor->ActivateFilter(handle);
  ASSERT_EQ(Cursor->RecordCount(), 3);
  Append(*other, 35, "Emil");
  Append(*other, 40, "Fritz");
  DeleteThrough(*other, 20);
  Cursor->SetToEnd();
  EXPECT_EQ(Cursor->RecordCount(), 4) << "the filter was rebuilt by the move";
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(Cursor->RecordSize());
  while (Cursor->GetPriorRecord(record) == 0) ids.push_back(IDOf(*Cursor, record));
  EXPECT_EQ(ids, (std::vector<int32_t>{40, 35, 30, 25}));
  EXPECT_FALSE(Cursor->PerformChangeDetection());
}

// Without strict detection a change by another cursor of the same session is seen by the next
// move through the stamps alone.
TEST_F(ReadAccessTest, PositioningSeesASiblingCursorsWriteWithoutStrictDetection) {
  auto sibling = A.Open();
  int32_t handle = 0;
  Cursor->AddFilter("ID < 25", nullptr, true, {}, false, false, false, false, handle);
  Cursor->ActivateFilter(handle);
  ASSERT_EQ(Cursor->RecordCount(), 2);
  Append(*sibling, 5, "Abel");
  EXPECT_TRUE(Cursor->PerformChangeDetection());
  EXPECT_TRUE(Cursor->SetToRecordNumber(1));
  EXPECT_EQ(Cursor->RecordCount(), 3);
  EXPECT_EQ(CurrentID(*Cursor), 5);
  EXPECT_FALSE(Cursor->PerformChangeDetection());
}

TEST_F(ReadAccessTest, RefreshWithoutChangesKeepsThePosition) {
  Cursor->Refresh();
  EXPECT_EQ(CurrentID(*Cursor), 20);
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  EXPECT_EQ(CurrentID(*Cursor), 30);
}

TEST_F(ReadAccessTest, ExclusiveCursorNeverDetects) {
  Cursor.reset();
  auto exclusive = A.Open(true);
  Append(*exclusive, 40, "Dora");
  EXPECT_FALSE(exclusive->PerformChangeDetection());
  EXPECT_FALSE(exclusive->ReadLockTableOnly());
  EXPECT_EQ(exclusive->TableManager()->TableLockManager(), nullptr);
  EXPECT_EQ(ScanForward(*exclusive), (std::vector<int32_t>{10, 20, 30, 40}));
}

}  // namespace
}  // namespace cairn::testing
