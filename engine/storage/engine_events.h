#pragma once
// The engine's events: triggers before and after each record change, the handler that decides
// what happens when a record change fails, and notifications of record locks, transactions and
// executed SQL statements. The data-access layer fills the slots; the engine raises each event
// through the operations here, with the session marked as running inside the engine for the
// duration of the handler.

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string_view>

namespace cairn {

class TCairnSessionManager;
class TCairnDatabaseManager;
class TCairnCursor;
class TStringList;

// Record trigger types.
inline constexpr uint8_t TriggerBeforeInsert = 0;
inline constexpr uint8_t TriggerAfterInsert = 1;
inline constexpr uint8_t TriggerBeforeUpdate = 2;
inline constexpr uint8_t TriggerAfterUpdate = 3;
inline constexpr uint8_t TriggerBeforeDelete = 4;
inline constexpr uint8_t TriggerAfterDelete = 5;
// Error event types (2 is not used).
inline constexpr uint8_t ErrorOnInsert = 0;
inline constexpr uint8_t ErrorOnUpdate = 1;
inline constexpr uint8_t ErrorOnDelete = 3;
// Answers of the error event.
inline constexpr uint8_t ErrorResponseFail = 0;   // the error goes on to the caller
inline constexpr uint8_t ErrorResponseAbort = 1;  // the operation ends with a silent abort
inline constexpr uint8_t ErrorResponseRetry = 2;  // the whole operation runs again
// Record lock trigger types.
inline constexpr uint8_t RecordLockTaken = 0;
inline constexpr uint8_t RecordLockReleased = 1;
// Transaction trigger types.
inline constexpr uint8_t TransactionStarted = 0;
inline constexpr uint8_t TransactionCommitted = 1;
inline constexpr uint8_t TransactionRolledBack = 2;

using TCairnTriggerEvent = std::function<void(
    uint8_t TriggerType, TCairnSessionManager* SessionManager, TCairnDatabaseManager* DataDirectory,
    TCairnCursor* DataCursor, int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
    std::span<uint8_t> OldRecordBuffer)>;
using TCairnErrorEvent = std::function<void(
    uint8_t ErrorType, TCairnSessionManager* SessionManager, TCairnDatabaseManager* DataDirectory,
    TCairnCursor* DataCursor, int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
    const std::exception& E, uint8_t& Response)>;
using TCairnRecordLockTriggerEvent = std::function<void(
    uint8_t TriggerType, TCairnSessionManager* SessionManager, TCairnDatabaseManager* DataDirectory,
    TCairnCursor* DataCursor, int32_t RecordNumber)>;
// Tables is null except for the start of a transaction restricted to named tables.
using TCairnTransactionTriggerEvent =
    std::function<void(uint8_t TriggerType, TCairnSessionManager* SessionManager,
                       TCairnDatabaseManager* DataDirectory, const TStringList* Tables)>;
using TCairnSQLTriggerEvent = std::function<void(
    TCairnSessionManager* SessionManager, TCairnDatabaseManager* DataDirectory,
    uint8_t StatementType, std::string_view SQL, double ExecutionTime, int32_t RowsAffected)>;

// Marks a session as running inside the engine while it lives. Nested scopes leave the flag as
// the outermost one found it; with ClearAfter the flag is cleared at the end whatever it was
// before (a server procedure). A null session is left alone.
class TCairnInsideEngineScope {
 public:
  explicit TCairnInsideEngineScope(TCairnSessionManager* Session, bool ClearAfter = false);
  ~TCairnInsideEngineScope();
  TCairnInsideEngineScope(const TCairnInsideEngineScope&) = delete;
  TCairnInsideEngineScope& operator=(const TCairnInsideEngineScope&) = delete;

 private:
  TCairnSessionManager* FSession;
  bool FWasInside = false;
  bool FClearAfter;
};

class TCairnEngineEvents {
 public:
  // Retries the error event may ask for in a row before the error goes on to the caller, so
  // that an error that never clears cannot hold the session for ever.
  static constexpr uint32_t DefaultErrorRetryLimit = 100;

  // Each does nothing when its slot is empty; otherwise it calls the handler inside the engine
  // (TCairnInsideEngineScope). A handler's exception goes on to the caller unchanged.
  void Trigger(uint8_t TriggerType, TCairnSessionManager* SessionManager,
               TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor, int32_t RecordNumber,
               std::span<uint8_t> RecordBuffer, std::span<uint8_t> OldRecordBuffer) const;
  // Response comes back as the handler set it; it is 0 (fail) when the handler is called and
  // when there is no handler.
  void Error(uint8_t ErrorType, TCairnSessionManager* SessionManager,
             TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor, int32_t RecordNumber,
             std::span<uint8_t> RecordBuffer, const std::exception& E, uint8_t& Response) const;
  void RecordLockTrigger(uint8_t TriggerType, TCairnSessionManager* SessionManager,
                         TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor,
                         int32_t RecordNumber) const;
  // Commits and rollbacks carry no table names, whatever the caller passes.
  void TransactionTrigger(uint8_t TriggerType, TCairnSessionManager* SessionManager,
                          TCairnDatabaseManager* DatabaseManager, const TStringList* Tables) const;
  void SQLTrigger(TCairnSessionManager* SessionManager, TCairnDatabaseManager* DatabaseManager,
                  uint8_t StatementType, std::string_view SQL, double ExecutionTime,
                  int32_t RowsAffected) const;

  // The frame of a record change: the before-trigger (its exception goes straight to the
  // caller), then the change; an exception of the change is offered to the error event, whose
  // answer re-raises it (fail), ends with a silent abort (abort) or runs everything again from
  // the before-trigger (retry). After ErrorRetryLimit retries in a row the error goes on.
  void RunRecordChange(uint8_t ErrorType, TCairnSessionManager* SessionManager,
                       TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor,
                       int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                       const std::function<void()>& BeforeTrigger,
                       const std::function<void()>& Change) const;

  uint32_t ErrorRetryLimit() const { return FErrorRetryLimit; }
  void SetErrorRetryLimit(uint32_t Value) { FErrorRetryLimit = Value; }

  const TCairnTriggerEvent& OnTrigger() const { return FOnTrigger; }
  void SetOnTrigger(TCairnTriggerEvent Value) { FOnTrigger = std::move(Value); }
  const TCairnErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TCairnErrorEvent Value) { FOnError = std::move(Value); }
  const TCairnRecordLockTriggerEvent& OnRecordLockTrigger() const { return FOnRecordLockTrigger; }
  void SetOnRecordLockTrigger(TCairnRecordLockTriggerEvent Value) {
    FOnRecordLockTrigger = std::move(Value);
  }
  const TCairnTransactionTriggerEvent& OnTransactionTrigger() const {
    return FOnTransactionTrigger;
  }
  void SetOnTransactionTrigger(TCairnTransactionTriggerEvent Value) {
    FOnTransactionTrigger = std::move(Value);
  }
  const TCairnSQLTriggerEvent& OnSQLTrigger() const { return FOnSQLTrigger; }
  void SetOnSQLTrigger(TCairnSQLTriggerEvent Value) { FOnSQLTrigger = std::move(Value); }

 private:
  uint32_t FErrorRetryLimit = DefaultErrorRetryLimit;
  TCairnTriggerEvent FOnTrigger;
  TCairnErrorEvent FOnError;
  TCairnRecordLockTriggerEvent FOnRecordLockTrigger;
  TCairnTransactionTriggerEvent FOnTransactionTrigger;
  TCairnSQLTriggerEvent FOnSQLTrigger;
};

}  // namespace cairn
