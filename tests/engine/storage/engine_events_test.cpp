/*
 * Checks how the engine raises its events: the arguments reach the handler, the session is marked
 * as inside the engine while the handler runs, and that mark is put back afterwards, also when the
 * handler throws. A test installs a handler on the engine's event object and then raises the event
 * itself, so no table or database is needed. The second fixture covers RunRecordChange, which runs
 * a before step and then the change, and lets the error handler's response choose between retry,
 * abort and fail.
 */
#include "engine/storage/engine_events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/support/platform_exceptions.h"
#include "engine/support/string_list.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace cairn {
namespace {

class EngineEventsTest : public ::testing::Test {
 protected:
  // The order of these members matters: the session is built on the engine and the reference
  // points into it, so the engine has to be constructed first and destroyed last.
  TCairnEngineManager M;
  TCairnSessionManager Session{M};
  TCairnEngineEvents& Events = M.Events();
  // Stand-ins: the events pass these through without looking at them.
  TCairnDatabaseManager* Database = reinterpret_cast<TCairnDatabaseManager*>(0x1000);
  TCairnCursor* Cursor = reinterpret_cast<TCairnCursor*>(0x2000);
};

TEST_F(EngineEventsTest, TriggerRunsInsideTheEngineWithItsArguments) {
  std::vector<uint8_t> Record{1, 2, 3}, Old{4, 5};
  bool InsideSeen = false;
  Events.SetOnTrigger([&](uint8_t Type, TCairnSessionManager* S, TCairnDatabaseManager* D,
                          TCairnCursor* C, int32_t RecordNumber, std::span<uint8_t> Buffer,
                          std::span<uint8_t> OldBuffer) {
    // The flag is copied here because it is cleared again by the time Trigger returns.
    InsideSeen = S->InsideEngine();
    EXPECT_EQ(Type, TriggerBeforeUpdate);
    EXPECT_EQ(S, &Session);
    EXPECT_EQ(D, Database);
    EXPECT_EQ(C, Cursor);
    EXPECT_EQ(RecordNumber, 17);
    // Equal addresses mean the handler works on the caller's buffer and not on a copy. That is why
    // writing 9 here shows up in Record[0], which began as 1.
    EXPECT_EQ(Buffer.data(), Record.data());
    EXPECT_EQ(OldBuffer.size(), 2u);
    Buffer[0] = 9;  // a before-trigger may change the new values
  });
  Events.Trigger(TriggerBeforeUpdate, &Session, Database, Cursor, 17, Record, Old);
  EXPECT_TRUE(InsideSeen);
  EXPECT_FALSE(Session.InsideEngine());
  EXPECT_EQ(Record[0], 9);
}

// The exception must arrive with its own type and text, not wrapped in an engine error, and the
// session must not stay marked as inside the engine.
TEST_F(EngineEventsTest, HandlerExceptionPassesUnchangedAndTheFlagIsRestored) {
  Events.SetOnTrigger([](uint8_t, TCairnSessionManager*, TCairnDatabaseManager*, TCairnCursor*,
                         int32_t, std::span<uint8_t>,
                         std::span<uint8_t>) { throw std::out_of_range("credit limit"); });
  try {
    Events.Trigger(TriggerBeforeInsert, &Session, Database, Cursor, -1, {}, {});
    FAIL() << "the handler's exception was lost";
  } catch (const std::out_of_range& E) {
    EXPECT_STREQ(E.what(), "credit limit");
  }
  EXPECT_FALSE(Session.InsideEngine());
}

// The inner event records its value first, the outer handler second, after the inner one has
// returned. The second true is the important one: an inner event that simply cleared the flag
// would give false there.
TEST_F(EngineEventsTest, NestedEventsLeaveTheFlagAsTheOutermostFoundIt) {
  std::vector<bool> Seen;
  Events.SetOnRecordLockTrigger([&](uint8_t, TCairnSessionManager* S, TCairnDatabaseManager*,
                                    TCairnCursor*, int32_t) { Seen.push_back(S->InsideEngine()); });
  Events.SetOnTrigger([&](uint8_t, TCairnSessionManager* S, TCairnDatabaseManager* D,
                          TCairnCursor* C, int32_t N, std::span<uint8_t>, std::span<uint8_t>) {
    // A handler that writes through its own cursor raises further events.
    Events.RecordLockTrigger(RecordLockTaken, S, D, C, N);
    Seen.push_back(S->InsideEngine());
  });
  Events.Trigger(TriggerAfterInsert, &Session, Database, Cursor, 3, {}, {});
  EXPECT_EQ(Seen, (std::vector<bool>{true, true}));
  EXPECT_FALSE(Session.InsideEngine());

  // Already inside: the event leaves the flag set, also when it fails.
  Session.SetInsideEngine(true);
  Events.SetOnSQLTrigger([](TCairnSessionManager*, TCairnDatabaseManager*, uint8_t,
                            std::string_view, double, int32_t) { throw std::runtime_error("x"); });
  EXPECT_THROW(Events.SQLTrigger(&Session, Database, 1, "DELETE FROM Meals", 0.5, 3),
               std::runtime_error);
  EXPECT_TRUE(Session.InsideEngine());
}

TEST_F(EngineEventsTest, EmptySlotsDoNothing) {
  // Starting from Retry shows that Error itself sets the response to Fail when no handler is
  // installed. Left at Retry, it would tell a caller to repeat a change nobody had decided on.
  uint8_t Response = ErrorResponseRetry;
  std::runtime_error E("disk full");
  Events.Trigger(TriggerBeforeInsert, &Session, Database, Cursor, -1, {}, {});
  Events.RecordLockTrigger(RecordLockReleased, &Session, Database, Cursor, 1);
  Events.TransactionTrigger(TransactionStarted, &Session, Database, nullptr);
  Events.SQLTrigger(&Session, Database, 1, "SELECT 1", 0, 0);
  Events.Error(ErrorOnInsert, &Session, Database, Cursor, -1, {}, E, Response);
  EXPECT_EQ(Response, ErrorResponseFail);
  EXPECT_FALSE(Session.InsideEngine());
}

// The commit and the rollback are given the list too, but the handler must receive null for them.
// Pointers are stored and compared, so the start has to pass on the very same list.
TEST_F(EngineEventsTest, TransactionTriggerNamesTablesOnlyForARestrictedStart) {
  TStringList Tables;
  Tables.Add("Clients");
  Tables.Add("Rounds");
  std::vector<std::pair<uint8_t, const TStringList*>> Calls;
  Events.SetOnTransactionTrigger(
      [&](uint8_t Type, TCairnSessionManager* S, TCairnDatabaseManager* D, const TStringList* T) {
        EXPECT_TRUE(S->InsideEngine());
        EXPECT_EQ(D, Database);
        Calls.emplace_back(Type, T);
      });
  Events.TransactionTrigger(TransactionStarted, &Session, Database, &Tables);
  Events.TransactionTrigger(TransactionCommitted, &Session, Database, &Tables);
  Events.TransactionTrigger(TransactionStarted, &Session, Database, nullptr);
  Events.TransactionTrigger(TransactionRolledBack, &Session, Database, &Tables);
  ASSERT_EQ(Calls.size(), 4u);
  EXPECT_EQ(Calls[0], std::make_pair(TransactionStarted, static_cast<const TStringList*>(&Tables)));
  EXPECT_EQ(Calls[1].second, nullptr);
  EXPECT_EQ(Calls[2].second, nullptr);
  EXPECT_EQ(Calls[3].second, nullptr);
}

TEST_F(EngineEventsTest, SQLTriggerPassesTheStatement) {
  std::string SQL;
  double Time = 0;
  int32_t Rows = 0;
  uint8_t Kind = 0;
  Events.SetOnSQLTrigger([&](TCairnSessionManager*, TCairnDatabaseManager*, uint8_t Type,
                             std::string_view Text, double ExecutionTime, int32_t RowsAffected) {
    Kind = Type;
    // The text arrives as a view, so it is copied into a string to remain valid after the call.
    SQL = Text;
    Time = ExecutionTime;
    Rows = RowsAffected;
  });
  Events.SQLTrigger(&Session, Database, 4, "UPDATE Rounds SET Driver=NULL", 0.25, 12);
  EXPECT_EQ(Kind, 4);
  EXPECT_EQ(SQL, "UPDATE Rounds SET Driver=NULL");
  // An exact comparison works because 0.25 has an exact binary form.
  EXPECT_EQ(Time, 0.25);
  EXPECT_EQ(Rows, 12);
}

// The frame of a record change with an error handler answering from a script.
class RecordChangeTest : public EngineEventsTest {
 protected:
  void SetUp() override {
    Events.SetOnError([this](uint8_t Type, TCairnSessionManager* S, TCairnDatabaseManager*,
                             TCairnCursor*, int32_t RecordNumber, std::span<uint8_t>,
                             const std::exception& E, uint8_t& Response) {
      // The response must be back at Fail on each call, even after the previous answer was Retry,
      // so a handler that leaves it alone lets the error through.
      EXPECT_EQ(Response, ErrorResponseFail);
      EXPECT_TRUE(S->InsideEngine());
      EXPECT_EQ(Type, ErrorOnUpdate);
      EXPECT_EQ(RecordNumber, 8);
      Messages.push_back(E.what());
      // Answers are used up from the front; once they run out, the handler answers Fail.
      Response = Answers.empty() ? ErrorResponseFail : Answers.front();
      if (!Answers.empty()) Answers.erase(Answers.begin());
    });
  }
  void Run() {
    Events.RunRecordChange(
        ErrorOnUpdate, &Session, Database, Cursor, 8, {}, [this] { ++Before; },
        [this] {
          ++Attempts;
          // The attempt is counted before the check, so with Failures at 2 the attempts 1 and 2
          // throw and the third succeeds.
          if (Attempts <= Failures) throw std::runtime_error("locked by another user");
        });
  }
  std::vector<uint8_t> Answers;
  std::vector<std::string> Messages;
  int Before = 0, Attempts = 0, Failures = 0;
};

// Each retry repeats the whole frame and not just the change: two failures give three before
// steps, three attempts and two error messages.
TEST_F(RecordChangeTest, RetryRunsTheBeforeTriggerAgainUntilTheChangeSucceeds) {
  Failures = 2;
  Answers = {ErrorResponseRetry, ErrorResponseRetry};
  Run();
  EXPECT_EQ(Before, 3);
  EXPECT_EQ(Attempts, 3);
  EXPECT_EQ(Messages.size(), 2u);
}

// Ten failures outlast the script, so the answers decide the end. Retry then Fail makes two rounds
// and raises the original error; Abort stops after one attempt with EAbort, which replaces that
// error.
TEST_F(RecordChangeTest, FailRaisesTheErrorAndAbortEndsSilently) {
  Failures = 10;
  Answers = {ErrorResponseRetry, ErrorResponseFail};
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_EQ(Before, 2);

  Before = Attempts = 0;
  Answers = {ErrorResponseAbort};
  EXPECT_THROW(Run(), EAbort);
  EXPECT_EQ(Attempts, 1);
  EXPECT_FALSE(Session.InsideEngine());
}

// A limit of 5 allows the first attempt and five retries, six in all. The script holds far more
// retries than that, so it is the limit that ends the loop.
TEST_F(RecordChangeTest, ErrorThatNeverClearsStopsAtTheRetryLimit) {
  Events.SetErrorRetryLimit(5);
  Failures = 1000;
  Answers.assign(1000, ErrorResponseRetry);
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_EQ(Attempts, 6);
}

// This handler replaces the one from SetUp. The before step runs outside the part whose errors are
// offered to the handler, so its exception ends the call at once and the change is not attempted.
TEST_F(RecordChangeTest, BeforeTriggerFailureGoesStraightToTheCaller) {
  Events.SetOnError([](uint8_t, TCairnSessionManager*, TCairnDatabaseManager*, TCairnCursor*,
                       int32_t, std::span<uint8_t>, const std::exception&, uint8_t& Response) {
    ADD_FAILURE() << "the error event saw a before-trigger's exception";
    Response = ErrorResponseRetry;
  });
  int Changes = 0;
  EXPECT_THROW(Events.RunRecordChange(
                   ErrorOnInsert, &Session, Database, Cursor, -1, {},
                   [] { throw std::invalid_argument("no round"); }, [&] { ++Changes; }),
               std::invalid_argument);
  EXPECT_EQ(Changes, 0);
}

// Without a session there is no flag to set or restore, but the handler still has to be called.
TEST_F(EngineEventsTest, NullSessionIsLeftAlone) {
  int Calls = 0;
  Events.SetOnRecordLockTrigger(
      [&](uint8_t, TCairnSessionManager* S, TCairnDatabaseManager*, TCairnCursor*, int32_t) {
        EXPECT_EQ(S, nullptr);
        ++Calls;
      });
  Events.RecordLockTrigger(RecordLockTaken, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(Calls, 1);
}

}  // namespace
}  // namespace cairn
