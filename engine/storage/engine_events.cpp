// Raising the engine's events.

#include "engine/storage/engine_events.h"

#include "engine/support/platform_exceptions.h"
#include "engine/storage/session_manager.h"

namespace cairn {

// A null session leaves FWasInside at its default of false and sets no flag, so the destructor has
// to test the session again before it touches anything.
TCairnInsideEngineScope::TCairnInsideEngineScope(TCairnSessionManager* Session, bool ClearAfter)
    : FSession(Session), FClearAfter(ClearAfter) {
  if (!FSession) return;
  // The old state is read before the flag goes up; the other way round each scope would believe it
  // was nested and the flag would never come down by itself.
  FWasInside = FSession->InsideEngine();
  FSession->SetInsideEngine(true);
}

TCairnInsideEngineScope::~TCairnInsideEngineScope() {
  // Say a handler calls back into the engine and raises a second event: the inner scope found the
  // flag set and leaves it, and the outer one, which found it clear, clears it.
  if (FSession && (FClearAfter || !FWasInside)) FSession->SetInsideEngine(false);
}

void TCairnEngineEvents::Trigger(uint8_t TriggerType, TCairnSessionManager* SessionManager,
                                 TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor,
                                 int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                 std::span<uint8_t> OldRecordBuffer) const {
  // The slot is tested before the scope is built, so an event without a handler never touches the
  // session's flag. The other events keep the same order.
  if (!FOnTrigger) return;
  TCairnInsideEngineScope Inside(SessionManager);
  FOnTrigger(TriggerType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer,
             OldRecordBuffer);
}

void TCairnEngineEvents::Error(uint8_t ErrorType, TCairnSessionManager* SessionManager,
                               TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor,
                               int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                               const std::exception& E, uint8_t& Response) const {
  // Set ahead of the slot test, so that a retry left in the caller's variable by an earlier round
  // cannot pass for an answer when no handler is there.
  Response = ErrorResponseFail;
  if (!FOnError) return;
  TCairnInsideEngineScope Inside(SessionManager);
  FOnError(ErrorType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer, E,
           Response);
}

void TCairnEngineEvents::RecordLockTrigger(uint8_t TriggerType,
                                           TCairnSessionManager* SessionManager,
                                           TCairnDatabaseManager* DatabaseManager,
                                           TCairnCursor* Cursor, int32_t RecordNumber) const {
  if (!FOnRecordLockTrigger) return;
  TCairnInsideEngineScope Inside(SessionManager);
  FOnRecordLockTrigger(TriggerType, SessionManager, DatabaseManager, Cursor, RecordNumber);
}

void TCairnEngineEvents::TransactionTrigger(uint8_t TriggerType,
                                            TCairnSessionManager* SessionManager,
                                            TCairnDatabaseManager* DatabaseManager,
                                            const TStringList* Tables) const {
  if (!FOnTransactionTrigger) return;
  TCairnInsideEngineScope Inside(SessionManager);
  // A handler has to test Tables even for a start, as a null from the caller is passed through.
  FOnTransactionTrigger(TriggerType, SessionManager, DatabaseManager,
                        TriggerType == TransactionStarted ? Tables : nullptr);
}

void TCairnEngineEvents::SQLTrigger(TCairnSessionManager* SessionManager,
                                    TCairnDatabaseManager* DatabaseManager, uint8_t StatementType,
                                    std::string_view SQL, double ExecutionTime,
                                    int32_t RowsAffected) const {
  if (!FOnSQLTrigger) return;
  TCairnInsideEngineScope Inside(SessionManager);
  FOnSQLTrigger(SessionManager, DatabaseManager, StatementType, SQL, ExecutionTime, RowsAffected);
}

void TCairnEngineEvents::RunRecordChange(uint8_t ErrorType, TCairnSessionManager* SessionManager,
                                         TCairnDatabaseManager* DatabaseManager,
                                         TCairnCursor* Cursor, int32_t RecordNumber,
                                         std::span<uint8_t> RecordBuffer,
                                         const std::function<void()>& BeforeTrigger,
                                         const std::function<void()>& Change) const {
  // Retries counts the repeats already made. With a limit of 2 the change runs at 0, 1 and 2,
  // three times in all, and the third failure goes on; with a limit of 0 the first failure does,
  // even if the handler asks for a retry.
  for (uint32_t Retries = 0;; ++Retries) {
    if (BeforeTrigger) BeforeTrigger();
    uint8_t Response = ErrorResponseFail;
    // The before-trigger stands outside the try, so its exception never reaches the error event.
    // An exception of the change that does not derive from std::exception passes by the event as
    // well.
    try {
      Change();
      return;
    } catch (const std::exception& E) {
      // An exception thrown by the handler itself leaves the loop here and takes the place of E.
      Error(ErrorType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer, E,
            Response);
      // Tested ahead of the retry limit, so an abort is honoured however many retries have been
      // used.
      if (Response == ErrorResponseAbort) Abort();
      // An answer other than abort and retry counts as fail. The bare throw passes on the original
      // exception object with its full type, which throwing E would cut down to std::exception.
      if (Response != ErrorResponseRetry || Retries >= FErrorRetryLimit) throw;
    }
  }
}

}  // namespace cairn
