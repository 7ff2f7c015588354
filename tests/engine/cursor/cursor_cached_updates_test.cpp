// Cached updates: edits made in the cache cursor reach the table only when applied; conflicts
// with other sessions go to the cache-error handler; a failed or aborted apply changes nothing
// and keeps the cache; a cache with pending changes is not refilled.

#include <gtest/gtest.h>

#include "engine/cursor/record_values.h"
#include "engine/storage/engine_manager.h"
#include "engine/support/platform_exceptions.h"
#include "tests/engine/cursor/bulk_test_helpers.h"

namespace cairn::testing {
namespace {

// What the cache-error handler was told in one call, kept so that a test can check it after the
// apply has returned.
struct TCacheErrorCall {
  int32_t RecordNumber = 0;
  uint16_t Code = 0;
  uint8_t Operation = 0;
  bool Retrying = false;
  TRow OldRow;
};

// Starts each test with four clients and a cache filled from them. Edits go to Cache or to a
// second cursor on the same table, Apply carries the cached ones over, and Calls shows which
// conflicts reached the handler.
class CachedUpdatesTest : public BulkTest {
 protected:
  void SetUp() override {
    Table = Clients(4);
    // The cache is filled here, so what another cursor changes later in a test is a conflict and
    // not part of the cached rows.
    Cache = Table->GetCachedUpdatesCursor();
  }
  // The handler records each question and answers with the next of Answers (fail after them).
  void Answer(std::vector<uint8_t> Answers,
              std::function<void(std::span<uint8_t>)> ChangeRecord = {}) {
    // Answers and ChangeRecord are captured by copy because the handler runs during Apply, long
    // after Answer has returned.
    Table->SetOnCacheError([this, Answers, ChangeRecord](
                               int32_t RecordNumber, uint16_t RecordSize, std::span<uint8_t> Record,
                               std::span<uint8_t> Old, const std::exception& E, uint8_t Operation,
                               bool Retrying, uint8_t& Response) {
      EXPECT_EQ(RecordSize, Table->RecordSize());
      TCacheErrorCall call;
      call.RecordNumber = RecordNumber;
      // The cast is to a reference, so an exception that is no engine error throws std::bad_cast
      // instead of being recorded with a wrong code.
      call.Code = dynamic_cast<const ECairnEngineError&>(E).ErrorCode();
      call.Operation = Operation;
      call.Retrying = Retrying;
      // Decoded during the call, since Old is only a view of a buffer that the fixture does not
      // own.
      call.OldRow = GetRow(*Table, Old);
      // Taken before the push, so the first call has n = 0 and reads the first answer.
      const size_t n = Calls.size();
      Calls.push_back(call);
      // The tests use 1 to abort, 2 to retry and 3 to skip; 0 lets the apply fail.
      Response = n < Answers.size() ? Answers[n] : 0;
      // Changes made to Record here are what a retry then writes.
      if (ChangeRecord) ChangeRecord(Record);
    });
  }
  void Apply() { Cache->ApplyCachedUpdatesToCursor(*Table); }

  std::unique_ptr<TCairnCursor> Table;
  // Not owned: the cursor in Table closes its cache with itself, so this pointer must not be used
  // after Table->CloseCursor().
  TCairnCursor* Cache = nullptr;
  std::vector<TCacheErrorCall> Calls;
};

TEST_F(CachedUpdatesTest, EditsReachTheTableOnlyWhenApplied) {
  EXPECT_EQ(Rows(*Cache), Rows(*Table));
  DeleteRow(*Cache, 1);
  // Rows are addressed by position, not by key. With key 1 deleted, position 1 is now key 2.
  EditRow(*Cache, 1, {"2", "Second", "changed"});
  AppendRow(*Cache, {"9", "C9", "inserted"});
  AppendRow(*Cache, {"10", "Gone", "inserted and deleted"});
  // The cache holds 2, 3, 4, 9 and 10 here, so position 5 is the row just appended. Inserted and
  // deleted within the cache, it must never reach the table.
  DeleteRow(*Cache, 5);
  EXPECT_TRUE(Cache->HasPendingCachedUpdates());
  EXPECT_EQ(Keys(Rows(*Table)), (std::vector<std::string>{"1", "2", "3", "4"}));

  Apply();
  const std::vector<TRow> expected = {{"2", "Second", "changed"},
                                      {"3", "C3", "note 3"},
                                      {"4", "C4", "note 4"},
                                      {"9", "C9", "inserted"}};
  EXPECT_EQ(Rows(*Table), expected);
  EXPECT_EQ(Rows(*Cache), expected);
  EXPECT_FALSE(Cache->HasPendingCachedUpdates());

  // Applied once: a second apply finds nothing to do.
  Apply();
  EXPECT_EQ(Rows(*Table), expected);
}

TEST_F(CachedUpdatesTest, ApplyingWithoutChangesChangesNothing) {
  std::vector<uint8_t> before(Table->RecordSize()), after(Table->RecordSize());
  const std::vector<TRow> rows = Rows(*Table);
  Apply();
  EXPECT_EQ(Rows(*Table), rows);
  EXPECT_TRUE(Calls.empty());
  // The last record ID is still that of the fourth client, so no record was appended and removed
  // again along the way.
  EXPECT_EQ(Table->LastRecordID(), 4);
}

TEST_F(CachedUpdatesTest, ARecordChangedByAnotherSessionGoesToTheHandlerWithTheStoredRecord) {
  // Opened after SetUp filled the cache, so its edit below makes the cached original of row 2 out
  // of date.
  auto other = Open("Clients", 1);
  EditRow(*Cache, 2, {"2", "Mine", "note 2"});
  DeleteRow(*Cache, 3);
  EditRow(*other, 2, {"2", "Theirs", "their note"});
  // Answer 3 skips the one conflicting record and lets the apply go on with the rest.
  Answer({3});
  Apply();
  ASSERT_EQ(Calls.size(), 1u);
  // A record whose stored content has changed is reported with the same code as one that is gone.
  EXPECT_EQ(Calls[0].Code, CAIRN_KEYORRECDELETED);
  EXPECT_EQ(Calls[0].Operation, 1);
  EXPECT_FALSE(Calls[0].Retrying);
  EXPECT_EQ(Calls[0].RecordNumber, 2);
  // The old row is the table's present one, with the other session's values, not the one the cache
  // was filled with.
  EXPECT_EQ(Calls[0].OldRow, (TRow{"2", "Theirs", "their note"}));
  // Skipped: their change stays, and the delete after it was applied.
  EXPECT_EQ(Rows(*Table),
            (std::vector<TRow>{
                {"1", "C1", "note 1"}, {"2", "Theirs", "their note"}, {"4", "C4", "note 4"}}));
}

TEST_F(CachedUpdatesTest, ARetryWritesTheValuesTheHandlerLeftOverTheRecordItWasShown) {
  auto other = Open("Clients", 1);
  EditRow(*Cache, 2, {"2", "Mine", "note 2"});
  EditRow(*other, 2, {"2", "Theirs", "their note"});
  Answer({2}, [this](std::span<uint8_t> Record) {
    // The field is set in the buffer handed to the handler, so the retry writes "Merged" in place
    // of the cached "Mine".
    const std::vector<uint8_t> merged = ValueBytes(*Table->GetFieldDefinitionByPos(2), "Merged");
    Table->PutField(2, Record, std::span<const uint8_t>(merged));
  });
  Apply();
  ASSERT_EQ(Calls.size(), 1u);
  // The note is the cached "note 2", not "their note": a retry writes the whole cached record and
  // merges no fields by itself.
  EXPECT_EQ(Rows(*Table)[1], (TRow{"2", "Merged", "note 2"}));
}

TEST_F(CachedUpdatesTest, AFailedApplyChangesNothingAndKeepsTheCache) {
  auto other = Open("Clients", 1);
  // Comes before the failing insert on purpose: the delete has already been carried out when the
  // insert fails, so it shows whether the apply is undone as a whole.
  DeleteRow(*Cache, 1);
  // The keys 11 and 10 differ, so the clash can come only from the name "Late".
  AppendRow(*Cache, {"11", "Late", "mine"});
  AppendRow(*other, {"10", "Late", "theirs"});
  const std::vector<TRow> before = {{"1", "C1", "note 1"},
                                    {"2", "C2", "note 2"},
                                    {"3", "C3", "note 3"},
                                    {"4", "C4", "note 4"},
                                    {"10", "Late", "theirs"}};

  // No handler: the unique name fails the insert, and the delete before it is undone.
  EXPECT_EQ(CodeOf([&] { Apply(); }), CAIRN_KEYVIOL);
  EXPECT_EQ(Rows(*Table), before);
  // The apply began the transaction itself, so it must also end it when it fails.
  EXPECT_FALSE(Table->DatabaseManager().InTransaction());
  EXPECT_TRUE(Cache->HasPendingCachedUpdates());
  // Filling the cache again would lose the pending edits, so both ways of doing so are refused
  // while there are any.
  EXPECT_EQ(CodeOf([&] { Table->PopulateCachedUpdates(); }), CAIRN_LOADSTREAMERROR);
  EXPECT_EQ(CodeOf([&] { Table->GetCachedUpdatesCursor(); }), CAIRN_LOADSTREAMERROR);

  // Once the conflict is gone the same cache applies whole, and only once.
  EXPECT_NO_THROW(Table->DatabaseManager().StartTransaction());
  // Starting and rolling back an empty transaction proves that the failed apply left the cursor
  // able to begin a new one.
  EXPECT_NO_THROW(Table->DatabaseManager().RollbackTransaction());
  // Renames the other session's row, the fifth by key, which frees the name "Late" for the cached
  // insert.
  EditRow(*other, 5, {"10", "Later", "theirs"});
  EXPECT_NO_THROW(Apply());
  EXPECT_EQ(Keys(Rows(*Table)), (std::vector<std::string>{"2", "3", "4", "10", "11"}));
  Apply();
  EXPECT_EQ(Keys(Rows(*Table)), (std::vector<std::string>{"2", "3", "4", "10", "11"}));
}

// A rollback empties the caches, so the refresh after it reads from disk and its misses take the
// table read lock: the refresh must give it back, whatever failed inside the transaction.
TEST_F(CachedUpdatesTest, ARefreshAfterARollbackLeavesNoLockForOtherSessions) {
  // Name labels a failure; InTransaction is the work done between the start and the rollback.
  struct TCase {
    const char* Name;
    std::function<void()> InTransaction;
  };
  const std::vector<TCase> cases = {
      {"nothing", [] {}},
      {"a delete", [&] { DeleteRow(*Table, 1); }},
      {"an append failing on the unique name",
       [&] {
         // The error is caught inside the step, so the transaction stays open and the loop below
         // does the rollback in every case.
         EXPECT_EQ(CodeOf([&] { AppendRow(*Table, {"11", "Late", "mine"}); }), CAIRN_KEYVIOL);
       }},
      {"a modify failing on the unique name",
       [&] {
         EXPECT_EQ(CodeOf([&] { EditRow(*Table, 1, {"1", "Late", "mine"}); }), CAIRN_KEYVIOL);
       }},
      {"a delete after an append failing", [&] {
         DeleteRow(*Table, 1);
         EXPECT_EQ(CodeOf([&] { AppendRow(*Table, {"11", "Late", "mine"}); }), CAIRN_KEYVIOL);
       }}};
  auto other = Open("Clients", 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Runs before the transaction starts, so the name is already taken when a case tries it. It is
    // added anew in each pass because the pass before deleted it.
    AppendRow(*other, {"10", "Late", "theirs"});
    Table->DatabaseManager().StartTransaction();
    c.InTransaction();
    Table->DatabaseManager().RollbackTransaction();
    Table->ForceRefresh();
    // CodeOf gives 0 when nothing was thrown, so the delete found no lock in its way. It also
    // removes key 10, which the next pass appends again.
    EXPECT_EQ(CodeOf([&] { DeleteRow(*other, 5); }), 0);
    EXPECT_EQ(Keys(Rows(*Table)), (std::vector<std::string>{"1", "2", "3", "4"}));
  }
}

// The same through an apply that fails and rolls its own transaction back.
TEST_F(CachedUpdatesTest, AFailedApplyLeavesNoLockForOtherSessions) {
  auto other = Open("Clients", 1);
  DeleteRow(*Cache, 1);
  AppendRow(*Cache, {"11", "Late", "mine"});
  AppendRow(*other, {"10", "Late", "theirs"});
  EXPECT_EQ(CodeOf([&] { Apply(); }), CAIRN_KEYVIOL);
  // The other session has to write, not just read, for a lock left by the failed apply to show.
  EXPECT_EQ(CodeOf([&] { DeleteRow(*other, 5); }), 0);
}

TEST_F(CachedUpdatesTest, AnAbortEndsTheApplySilentlyWithNothingApplied) {
  auto other = Open("Clients", 1);
  DeleteRow(*Cache, 1);
  // Position 1 of the cache is key 2 once key 1 is deleted; the other cursor still sees key 1, so
  // it reaches the same record at position 2.
  EditRow(*Cache, 1, {"2", "Mine", "note 2"});
  EditRow(*other, 2, {"2", "Theirs", "their note"});
  const std::vector<TRow> before = {{"1", "C1", "note 1"},
                                    {"2", "Theirs", "their note"},
                                    {"3", "C3", "note 3"},
                                    {"4", "C4", "note 4"}};
  Answer({1});
  // An abort surfaces as EAbort and not as the engine error that the handler was shown.
  EXPECT_THROW(Apply(), EAbort);
  EXPECT_EQ(Rows(*Table), before);
  EXPECT_TRUE(Cache->HasPendingCachedUpdates());
}

TEST_F(CachedUpdatesTest, InACallersTransactionTheCallerDecides) {
  Table->DatabaseManager().StartTransaction();
  DeleteRow(*Cache, 1);
  Apply();
  // The apply found a transaction already open, so it works inside it and leaves the commit or
  // rollback to the caller.
  EXPECT_TRUE(Table->DatabaseManager().InTransaction());
  Table->DatabaseManager().RollbackTransaction();
  // The rollback undid the applied delete underneath this cursor, so it is refreshed before its
  // rows are read.
  Table->ForceRefresh();
  EXPECT_EQ(Keys(Rows(*Table)), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(CachedUpdatesTest, TheCacheFollowsTheCursorsOrderAndGoesWithTheCursor) {
  Table->SetIndexName("ByName");
  AppendRow(*Table, {"0", "A first", "n"});
  // No edits are pending, so asking for the cache again refills it, and the row appended to the
  // table since SetUp appears.
  EXPECT_EQ(Keys(Rows(*Table->GetCachedUpdatesCursor())),
            (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  // The name is checked too because key 0 comes first both by key and by name.
  EXPECT_EQ(Cache->IndexName(), "ByName");
  // Counted while the cache is still open, so the difference after the close is the session that
  // goes with it.
  const int32_t sessions = Db.Engine().SessionCount();
  Table->CloseCursor();
  EXPECT_EQ(Table->CachedUpdatesCursor(), nullptr);
  EXPECT_EQ(Db.Engine().SessionCount(), sessions - 1);
}

}  // namespace
}  // namespace cairn::testing
