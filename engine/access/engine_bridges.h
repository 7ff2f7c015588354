#pragma once
// The bridges between the engine's hooks and the application's handlers. The engine instance
// owns one set for its life.
//
// Notifying hooks (row triggers, row errors, record-lock, transaction and SQL triggers, the
// server's notifications) are filled once and stay; each looks whether its events have handlers
// and does nothing when none has. Their handlers get session, database and record components
// that stand for the engine's objects: made on first use and kept in the engine object they
// stand for (its callback object), so a handler never gets the program's own session component.
//
// Replacing hooks (cipher, compression, the full-text filters) are in the engine's slot only
// while their event has a handler; without one the engine does its own work.
//
// A trigger handler's plain exception becomes an engine error naming where it happened: 11314
// with the table for a row or record-lock trigger, 11315 for a transaction trigger and 11316 for
// the SQL trigger with the database, the exception's message as the error's; engine errors pass
// unchanged.
//
// Thread contract: in a server engine the hooks run on the connection threads at once; each
// thread works on its own session, database and cursor, so on its own wrappers. No lock is taken
// here. Handlers are set from the user-interface thread before the engine is active.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/variant.h"
#include "engine/access/engine_instance.h"
#include "engine/storage/compression.h"
#include "engine/storage/server_admin.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnCursor;
class TCairnDatabase;
class TCairnDatabaseManager;
class TCairnEngineManager;
class TCairnParams;
class TCairnRecordWrapper;
class TCairnSession;
class TCairnSessionManager;

// CurrentRecord shows the row; before a write it is in edit, so the handler may change it.
using TCairnRowTriggerHandler = std::function<void(
    TCairnEngineInstance& Sender, TCairnSession& Session, TCairnDatabase& Database,
    std::string_view TableName, TCairnRecordWrapper& CurrentRecord)>;
// Action comes in as fail; abort ends the operation silently, retry runs it again with the
// record still in edit.
using TCairnRowErrorHandler = std::function<void(
    TCairnEngineInstance& Sender, TCairnSession& Session, TCairnDatabase& Database,
    std::string_view TableName, TCairnRecordWrapper& CurrentRecord, const std::exception& E,
    TDataAction& Action)>;
using TCairnRecordLockHandler =
    std::function<void(TCairnEngineInstance& Sender, TCairnSession& Session,
                       TCairnDatabase& Database, std::string_view TableName, int32_t RecordNumber)>;
// Tables: the start of a transaction restricted to named tables; null otherwise.
using TCairnTransactionHandler =
    std::function<void(TCairnEngineInstance& Sender, TCairnSession& Session,
                       TCairnDatabase& Database, const TStringList* Tables)>;
using TCairnSQLTriggerHandler =
    std::function<void(TCairnEngineInstance& Sender, TCairnSession& Session,
                       TCairnDatabase& Database, TSQLStatementType StatementType,
                       std::string_view SQL, double ExecutionTime, int32_t RowsAffected)>;

using TCairnCryptoInitHandler = std::function<void(
    TCairnEngineInstance& Sender, std::span<const uint8_t> Key, TCairnCryptoData& OutData)>;
using TCairnCryptoBlockHandler = std::function<void(
    TCairnEngineInstance& Sender, std::span<uint8_t> Data, std::span<uint8_t, 8> BlockBuffer)>;
using TCairnCryptoResetHandler =
    std::function<void(TCairnEngineInstance& Sender, std::span<uint8_t> Data)>;
using TCairnCompressHandler =
    std::function<void(TCairnEngineInstance& Sender, std::span<const uint8_t> InBuffer,
                       uint8_t Level, std::vector<uint8_t>& OutBuffer)>;
using TCairnDecompressHandler =
    std::function<void(TCairnEngineInstance& Sender, std::span<const uint8_t> InBuffer,
                       std::vector<uint8_t>& OutBuffer)>;
using TCairnTextIndexFilterHandler =
    std::function<void(TCairnEngineInstance& Sender, std::string_view TableName,
                       std::string_view FieldName, std::string& TextToIndex)>;
using TCairnTextIndexTokenFilterHandler =
    std::function<void(TCairnEngineInstance& Sender, std::string_view TableName,
                       std::string_view FieldName, std::string_view TextIndexToken, bool& Include)>;

using TCairnServerNotifyHandler = std::function<void(TCairnEngineInstance& Sender)>;
using TCairnServerLogEventHandler =
    std::function<void(TCairnEngineInstance& Sender, const TCairnLogRecord& LogRecord)>;
using TCairnServerLogCountHandler =
    std::function<void(TCairnEngineInstance& Sender, int32_t& LogCount)>;
using TCairnServerLogRecordHandler =
    std::function<void(TCairnEngineInstance& Sender, int32_t Number, TCairnLogRecord& LogRecord)>;
using TCairnServerConnectHandler =
    std::function<void(TCairnEngineInstance& Sender, bool IsEncrypted,
                       std::string_view ConnectAddress, TCairnServerUserData& UserData)>;
using TCairnServerReconnectHandler =
    std::function<void(TCairnEngineInstance& Sender, bool IsEncrypted,
                       std::string_view ConnectAddress, TCairnBaseObject* UserData)>;
using TCairnServerLoginHandler = std::function<void(
    TCairnEngineInstance& Sender, std::string_view UserName, TCairnBaseObject* UserData)>;
using TCairnServerLogoutHandler =
    std::function<void(TCairnEngineInstance& Sender, TCairnServerUserData& UserData)>;
using TCairnServerDisconnectHandler = std::function<void(
    TCairnEngineInstance& Sender, TCairnBaseObject* UserData, std::string_view LastConnectAddress)>;
using TCairnServerScheduledEventHandler =
    std::function<void(TCairnEngineInstance& Sender, std::string_view EventName, bool& Completed)>;
// Result comes in Null; Null or Empty gives SQL NULL.
using TCairnCustomFunctionHandler =
    std::function<void(TCairnEngineInstance& Sender, std::string_view FunctionName,
                       TCairnParams& FunctionParams, Variant& Result)>;

// Reads its inputs from ServerSession's RemoteParams and leaves its outputs there.
using TCairnServerProcedureHandler = std::function<void(
    TCairnEngineInstance& Sender, TCairnSession& ServerSession, std::string_view ProcedureName)>;

// The session component standing for an engine session, made and stored on first use.
TCairnSession& CallbackSession(TCairnSessionManager& Session);
// The database component standing for an engine database, owned by its session's component.
TCairnDatabase& CallbackDatabase(TCairnDatabaseManager& Database);

// The record component of a cursor, made and stored on first use.
TCairnRecordWrapper& CallbackRecord(TCairnCursor& Cursor);

// A custom function's result as the engine takes it: none for NULL. A BLOB result, or a string
// result longer than 512 characters, is the text itself (a string or memo with a terminating
// zero); any other is stored by the variant's own type and converted to the result type, none
// when that fails or the number does not fit an integer result type.
std::optional<std::vector<uint8_t>> CustomFunctionResult(const Variant& Result,
                                                         uint8_t ResultDataType,
                                                         uint8_t ResultSubType);

// Runs Handler; a non-engine exception becomes ErrorCode (11314, 11315 or 11316) with the table
// or database name given and the exception's message.
void WrapTriggerException(TCairnEngineManager& Engine, uint16_t ErrorCode,
                          std::string_view TableName, std::string_view DatabaseName,
                          const std::function<void()>& Handler);

class TCairnEngineBridges {
 public:
  // Fills the engine's notifying hook slots; they stay for the bridge's life and are emptied,
  // with the replacing ones, by its destructor.
  TCairnEngineBridges(TCairnEngineInstance& Sender, TCairnEngineManager& Engine);
  ~TCairnEngineBridges();
  TCairnEngineBridges(const TCairnEngineBridges&) = delete;
  TCairnEngineBridges& operator=(const TCairnEngineBridges&) = delete;

  // ---- Row triggers and row errors

  void SetBeforeInsertTrigger(TCairnRowTriggerHandler Value) { FRowTriggers[0] = std::move(Value); }
  void SetAfterInsertTrigger(TCairnRowTriggerHandler Value) { FRowTriggers[1] = std::move(Value); }
  void SetBeforeUpdateTrigger(TCairnRowTriggerHandler Value) { FRowTriggers[2] = std::move(Value); }
  void SetAfterUpdateTrigger(TCairnRowTriggerHandler Value) { FRowTriggers[3] = std::move(Value); }
  void SetBeforeDeleteTrigger(TCairnRowTriggerHandler Value) { FRowTriggers[4] = std::move(Value); }
  void SetAfterDeleteTrigger(TCairnRowTriggerHandler Value) { FRowTriggers[5] = std::move(Value); }
  void SetOnInsertError(TCairnRowErrorHandler Value) { FOnInsertError = std::move(Value); }
  void SetOnUpdateError(TCairnRowErrorHandler Value) { FOnUpdateError = std::move(Value); }
  void SetOnDeleteError(TCairnRowErrorHandler Value) { FOnDeleteError = std::move(Value); }

  // ---- Record-lock, transaction and SQL triggers

  void SetRecordLockTrigger(TCairnRecordLockHandler Value) { FRecordLock = std::move(Value); }
  void SetRecordUnlockTrigger(TCairnRecordLockHandler Value) { FRecordUnlock = std::move(Value); }
  void SetStartTransactionTrigger(TCairnTransactionHandler Value) {
    FStartTransaction = std::move(Value);
  }
  void SetCommitTrigger(TCairnTransactionHandler Value) { FCommit = std::move(Value); }
  void SetRollbackTrigger(TCairnTransactionHandler Value) { FRollback = std::move(Value); }
  void SetSQLTrigger(TCairnSQLTriggerHandler Value) { FSQLTrigger = std::move(Value); }

  // ---- Replacing hooks: an empty handler gives the engine its own work back

  void SetOnCryptoInit(TCairnCryptoInitHandler Value);
  void SetOnEncryptBlock(TCairnCryptoBlockHandler Value);
  void SetOnDecryptBlock(TCairnCryptoBlockHandler Value);
  void SetOnCryptoReset(TCairnCryptoResetHandler Value);
  void SetOnCompress(TCairnCompressHandler Value);
  void SetOnDecompress(TCairnDecompressHandler Value);
  void SetOnTextIndexFilter(TCairnTextIndexFilterHandler Value);
  void SetOnTextIndexTokenFilter(TCairnTextIndexTokenFilterHandler Value);
  void SetOnCustomFunction(TCairnCustomFunctionHandler Value);

  // ---- A server engine's notifications

  void SetOnServerStart(TCairnServerNotifyHandler Value) { FOnServerStart = std::move(Value); }
  void SetOnServerStop(TCairnServerNotifyHandler Value) { FOnServerStop = std::move(Value); }
  void SetOnServerLogEvent(TCairnServerLogEventHandler Value) {
    FOnServerLogEvent = std::move(Value);
  }
  void SetOnServerLogCount(TCairnServerLogCountHandler Value) {
    FOnServerLogCount = std::move(Value);
  }
  void SetOnServerLogRecord(TCairnServerLogRecordHandler Value) {
    FOnServerLogRecord = std::move(Value);
  }
  void SetOnServerConnect(TCairnServerConnectHandler Value) { FOnServerConnect = std::move(Value); }
  void SetOnServerReconnect(TCairnServerReconnectHandler Value) {
    FOnServerReconnect = std::move(Value);
  }
  void SetOnServerLogin(TCairnServerLoginHandler Value) { FOnServerLogin = std::move(Value); }
  void SetOnServerLogout(TCairnServerLogoutHandler Value) { FOnServerLogout = std::move(Value); }
  void SetOnServerDisconnect(TCairnServerDisconnectHandler Value) {
    FOnServerDisconnect = std::move(Value);
  }
  void SetOnServerScheduledEvent(TCairnServerScheduledEventHandler Value) {
    FOnServerScheduledEvent = std::move(Value);
  }
  void SetOnServerProcedure(TCairnServerProcedureHandler Value) {
    FOnServerProcedure = std::move(Value);
  }

 private:
  void RowTrigger(uint8_t TriggerType, TCairnSessionManager* Session,
                  TCairnDatabaseManager* Database, TCairnCursor* Cursor, int32_t RecordNumber,
                  std::span<uint8_t> RecordBuffer, std::span<uint8_t> OldRecordBuffer);
  void RowError(uint8_t ErrorType, TCairnSessionManager* Session, TCairnDatabaseManager* Database,
                TCairnCursor* Cursor, int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                const std::exception& E, uint8_t& Response);
  void InstallServerBridges();

  TCairnEngineInstance& FSender;
  TCairnEngineManager& FEngine;
  // Indexed by the engine's trigger type: before and after insert, update, delete.
  std::array<TCairnRowTriggerHandler, 6> FRowTriggers;
  TCairnRowErrorHandler FOnInsertError;
  TCairnRowErrorHandler FOnUpdateError;
  TCairnRowErrorHandler FOnDeleteError;
  TCairnRecordLockHandler FRecordLock;
  TCairnRecordLockHandler FRecordUnlock;
  TCairnTransactionHandler FStartTransaction;
  TCairnTransactionHandler FCommit;
  TCairnTransactionHandler FRollback;
  TCairnSQLTriggerHandler FSQLTrigger;

  TCairnServerNotifyHandler FOnServerStart;
  TCairnServerNotifyHandler FOnServerStop;
  TCairnServerLogEventHandler FOnServerLogEvent;
  TCairnServerLogCountHandler FOnServerLogCount;
  TCairnServerLogRecordHandler FOnServerLogRecord;
  TCairnServerConnectHandler FOnServerConnect;
  TCairnServerReconnectHandler FOnServerReconnect;
  TCairnServerLoginHandler FOnServerLogin;
  TCairnServerLogoutHandler FOnServerLogout;
  TCairnServerDisconnectHandler FOnServerDisconnect;
  TCairnServerScheduledEventHandler FOnServerScheduledEvent;
  TCairnServerProcedureHandler FOnServerProcedure;
};

}  // namespace cairn
