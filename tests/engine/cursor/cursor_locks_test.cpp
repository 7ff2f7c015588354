// Cursor locks: record and table locks between sessions with their triggers, semaphores, the
// edit-start check and the short cut of exclusive cursors.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/storage/engine_events.h"
#include "engine/storage/lock_manager.h"
#include "engine/support/os_layer.h"
#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/cursor/other_process.h"

namespace cairn::testing {
namespace {

class CursorLocksTest : public CursorTableTest {
 protected:
  void SetUp() override {
    CreateClients();
    Cursor = A.Open();
    // Records 1, 2 and 3 in this order.
    for (auto [id, name] : {std::pair{10, "Anna"}, {20, "Bert"}, {30, "Carla"}})
      Append(*Cursor, id, name);
    InitializedEngine().Events().SetOnRecordLockTrigger(
        [this](uint8_t Type, TCairnSessionManager*, TCairnDatabaseManager*, TCairnCursor* Source,
               int32_t RecordNumber) {
          if (Source == Cursor.get()) Triggers.push_back({Type, RecordNumber});
        });
  }
  void TearDown() override { InitializedEngine().Events().SetOnRecordLockTrigger(nullptr); }
  // Positions on the record with this ID and returns it as the caller read it.
  static std::vector<uint8_t> ReadRecord(TCairnCursor& C, int32_t ID) {
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0 && IDOf(C, record) != ID) {
    }
    return record;
  }

  std::unique_ptr<TCairnCursor> Cursor;
  std::vector<std::pair<uint8_t, int32_t>> Triggers;
};

TEST_F(CursorLocksTest, RecordAndTableLocksBetweenSessions) {
  auto other = B.Open();
  Cursor->LockRecord(2);
  EXPECT_EQ(Triggers, (std::vector<std::pair<uint8_t, int32_t>>{{RecordLockTaken, 2}}));
  EXPECT_EQ(ErrorOf([&] { other->LockRecord(2); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(ErrorOf([&] { Cursor->LockTable(); }), CAIRN_LOCKED) << "while holding a record";
  EXPECT_EQ(ErrorOf([&] { other->LockTable(); }), CAIRN_LOCKED) << "another session's record";
  Cursor->UnlockRecord(2);
  EXPECT_EQ(Triggers.back(), (std::pair<uint8_t, int32_t>{RecordLockReleased, 2}));
  EXPECT_EQ(ErrorOf([&] { Cursor->UnlockRecord(2); }), CAIRN_UNLOCKFAILED);

  Cursor->SetSuppressTriggers(true);
  Cursor->LockRecord(3);
  Cursor->UnlockRecord(3);
  EXPECT_EQ(Triggers.size(), 2u) << "suppressed triggers fire none";

  Cursor->LockTable();
  EXPECT_TRUE(Cursor->TableIsLocked());
  EXPECT_EQ(ErrorOf([&] { other->LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(ErrorOf([&] { other->LockRecord(1); }), CAIRN_RECLOCKFAILED);
  Cursor->UnlockTable();
  other->LockRecord(1);
  other->UnlockRecord(1);
}

TEST_F(CursorLocksTest, SemaphoresAreNumberedOneTo1024AndHeldPerSession) {
  auto other = B.Open();
  EXPECT_FALSE(Cursor->LockSemaphore(0));
  EXPECT_FALSE(Cursor->LockSemaphore(1025));
  EXPECT_TRUE(Cursor->LockSemaphore(1));
  EXPECT_FALSE(other->LockSemaphore(1)) << "refused after the retries";
  EXPECT_FALSE(other->UnlockSemaphore(1));
  EXPECT_TRUE(Cursor->UnlockSemaphore(1));
  EXPECT_TRUE(other->LockSemaphore(1));
  EXPECT_TRUE(other->LockSemaphore(1024));
}

TEST_F(CursorLocksTest, ExclusiveCursorTakesNoLocks) {
  Cursor.reset();
  auto exclusive = A.Open(true);
  Cursor = std::move(exclusive);
  ReadRecord(*Cursor, 20);
  Cursor->LockRecord();
  Cursor->LockTable();
  EXPECT_FALSE(Cursor->RecordIsLocked());
  EXPECT_FALSE(Cursor->TableIsLocked());
  Cursor->UnlockRecord(7);  // nothing held, nothing to refuse
  EXPECT_TRUE(Triggers.empty());
  EXPECT_TRUE(Cursor->LockSemaphore(5)) << "semaphores are asked for all the same";
}

TEST_F(CursorLocksTest, PessimisticEditLocksTheRecordItReads) {
  auto other = B.Open();
  std::vector<uint8_t> record = ReadRecord(*Cursor, 20);
  ASSERT_EQ(Cursor->GetCurrentRecord(record, true), 0);
  EXPECT_TRUE(Cursor->RecordIsLocked());
  EXPECT_EQ(ErrorOf([&] { other->LockRecord(2); }), CAIRN_RECLOCKFAILED);
  Cursor->CancelRecord();
  EXPECT_FALSE(Cursor->RecordIsLocked());
  other->LockRecord(2);
  other->UnlockRecord(2);
}

TEST_F(CursorLocksTest, RecordChangedSinceItWasReadGives8708AndLeavesNoLock) {
  auto other = B.Open();
  std::vector<uint8_t> seen = ReadRecord(*Cursor, 20);
  // Another workstation renames Bert in the meantime.
  std::vector<uint8_t> theirs = ReadRecord(*other, 20);
  ASSERT_EQ(other->GetCurrentRecord(theirs, true), 0);
  PutText(*other, theirs, FieldName, "Berta");
  other->ModifyRecord(theirs);

  EXPECT_EQ(ErrorOf([&] { Cursor->GetCurrentRecord(seen, true); }), CAIRN_KEYORRECDELETED);
  EXPECT_FALSE(Cursor->RecordIsLocked());
  other->LockRecord(2);
  other->UnlockRecord(2);
  // Read again, the edit starts.
  ASSERT_EQ(Cursor->GetCurrentRecord(seen), 0);
  EXPECT_EQ(Cursor->GetCurrentRecord(seen, true), 0);
  Cursor->CancelRecord();
}

TEST_F(CursorLocksTest, OptimisticEditTakesNoLockButStillChecks) {
  A.Session->FLockProtocol = 1;
  std::vector<uint8_t> record = ReadRecord(*Cursor, 20);
  ASSERT_EQ(Cursor->GetCurrentRecord(record, true), 0);
  EXPECT_FALSE(Cursor->RecordIsLocked());
  EXPECT_TRUE(Triggers.empty());
  record[Cursor->GetFieldDefinitionByPos(FieldName)->Offset + 1] = 'X';
  // The caller's buffer no longer matches the stored record's hash.
  TCairnCursor::PutRecordHash(record, {});
  EXPECT_EQ(ErrorOf([&] { Cursor->GetCurrentRecord(record, true); }), CAIRN_KEYORRECDELETED);
}

TEST_F(CursorLocksTest, AModifyOfARecordDeletedMeanwhileIsRefusedAndChangesNothing) {
  // The editing cursor's record is deleted by a second cursor of its session or (the editor's
  // locking optimistic) by another session's; the editor then stands on the next record, which
  // its post must not overwrite. The first and the last record each in turn.
  for (const bool SameSession : {true, false}) {
    for (const int32_t ID : {10, 30}) {
      SCOPED_TRACE(std::to_string(ID) + (SameSession ? " one session" : " two sessions"));
      A.Session->FLockProtocol = SameSession ? 0 : 1;
      std::unique_ptr<TCairnCursor> Deleter = SameSession ? A.Open() : B.Open();
      std::vector<uint8_t> record = ReadRecord(*Cursor, ID);
      ASSERT_EQ(Cursor->GetCurrentRecord(record, true), 0);
      std::vector<uint8_t> doomed = ReadRecord(*Deleter, ID);
      Deleter->DeleteRecord(doomed);
      PutText(*Cursor, record, FieldName, "Zoe");
      EXPECT_EQ(ErrorOf([&] { Cursor->ModifyRecord(record); }), CAIRN_KEYORRECDELETED);
      Cursor->CancelRecord();
      std::vector<int32_t> left = {10, 20, 30};
      std::erase(left, ID);
      EXPECT_EQ(ScanForward(*Cursor), left);
      std::vector<uint8_t> seen(Cursor->RecordSize());
      Cursor->SetToBegin();
      while (Cursor->GetNextRecord(seen) == 0)
        EXPECT_NE(seen[Cursor->GetFieldDefinitionByPos(FieldName)->Offset + 1], 'Z');
      Append(*Cursor, ID, ID == 10 ? "Anna" : "Carla");
    }
  }
}

// A transaction's appends through a shared cursor, over several reserved slot runs: to every
// other session and process each appended record stays locked until the transaction ends, with
// and without a record-lock trigger watching (which sees each append's lock and release).
struct TAppendLockCase {
  const char* Name;
  bool Watched;
  bool Commit;
};

class CursorAppendLocksTest : public CursorLocksTest,
                              public ::testing::WithParamInterface<TAppendLockCase> {};

TEST_P(CursorAppendLocksTest, AppendedRecordsStayLockedToOthersUntilTheTransactionEnds) {
  const TAppendLockCase& c = GetParam();
  if (!c.Watched) InitializedEngine().Events().SetOnRecordLockTrigger(nullptr);
  auto other = B.Open();
  constexpr int32_t Count = 2 * AppendSlotRun + 10;
  // Records 1 to 3 are the fixture's; the appends take the numbers after them.
  constexpr int32_t First = 4, Last = Count + 3;
  const std::vector<int32_t> probes = {First, First + 1, AppendSlotRun + 3, AppendSlotRun + 4,
                                       2 * AppendSlotRun + 4, Last};
  A.Database->StartTransaction();
  for (int32_t i = 1; i <= Count; ++i) Append(*Cursor, 100 + i, "Appended");

  std::vector<std::pair<uint8_t, int32_t>> expected;
  if (c.Watched)
    for (int32_t n = First; n <= Last; ++n) {
      expected.push_back({RecordLockTaken, n});
      expected.push_back({RecordLockReleased, n});
    }
  EXPECT_EQ(Triggers, expected);
  for (int32_t n : probes) {
    EXPECT_TRUE(Cursor->TableManager()->CheckForTransactionRecordLock(n)) << n;
    EXPECT_EQ(ErrorOf([&] { other->LockRecord(n); }), CAIRN_RECLOCKFAILED) << n;
  }
  EXPECT_EQ(ErrorOf([&] { other->LockTable(); }), CAIRN_LOCKED);
  // Another process waits through its retries for each appended record and then gives up; a
  // record from before the transaction it locks at once.
  const auto otherProcessLocks = [&probes](bool ExpectRefused) {
    return [&probes, ExpectRefused](TCairnCursor& C) {
      C.Session().FLockRetries = 2;
      C.Session().FLockWait = 5;
      for (int32_t n : probes) {
        const uint32_t start = TickCount();
        const uint16_t error = ErrorOf([&] { C.LockRecord(n); });
        if (ExpectRefused != (error == CAIRN_RECLOCKFAILED)) return false;
        if (ExpectRefused && TickDifference(start, TickCount()) < 10) return false;
        if (!ExpectRefused) C.UnlockRecord(n);
      }
      C.LockRecord(1);
      C.UnlockRecord(1);
      return true;
    };
  };
  EXPECT_TRUE(RunInOtherProcess(Directory.Path(), "Clients", otherProcessLocks(true)));

  if (c.Commit)
    A.Database->CommitTransaction();
  else
    A.Database->RollbackTransaction();
  for (int32_t n : probes) {
    EXPECT_FALSE(Cursor->TableManager()->CheckForTransactionRecordLock(n)) << n;
    EXPECT_EQ(ErrorOf([&] { other->LockRecord(n); }), 0) << n;
    other->UnlockRecord(n);
  }
  EXPECT_TRUE(RunInOtherProcess(Directory.Path(), "Clients", otherProcessLocks(false)));
}

INSTANTIATE_TEST_SUITE_P(
    Appends, CursorAppendLocksTest,
    ::testing::Values(TAppendLockCase{"Committed", false, true},
                      TAppendLockCase{"RolledBack", false, false},
                      TAppendLockCase{"WatchedCommitted", true, true},
                      TAppendLockCase{"WatchedRolledBack", true, false}),
    [](const ::testing::TestParamInfo<TAppendLockCase>& Info) {
      return std::string(Info.param.Name);
    });

}  // namespace
}  // namespace cairn::testing
