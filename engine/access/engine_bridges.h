#pragma once
// The bridges between the engine's notifying hooks and the application's handlers: record-lock,
// transaction and SQL triggers, handed the session and database components that stand for the
// engine's objects. Those components are made on first use and kept in the engine object they
// stand for (its callback object), so a handler never gets the program's own session component.
//
// A handler's plain exception becomes an engine error naming where it happened: 11314 with the
// table for a record-lock trigger, 11315 for a transaction trigger and 11316 for the SQL trigger
// with the database, the exception's message as the error's; engine errors pass unchanged.
//
// Not here yet: the row triggers and the row-error bridge, which hand out a record component
// kept in the cursor; they plug in through WrapTriggerException with the cursor's table name.
//
// Thread contract: in a server engine the hooks run on the connection threads at once; each
// thread works on its own session and database, so on its own wrappers. No lock is taken here.

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/access/engine_instance.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnDatabase;
class TCairnDatabaseManager;
class TCairnEngineManager;
class TCairnSession;
class TCairnSessionManager;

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

// The session component standing for an engine session, made and stored on first use.
TCairnSession& CallbackSession(TCairnSessionManager& Session);
// The database component standing for an engine database, owned by its session's component.
TCairnDatabase& CallbackDatabase(TCairnDatabaseManager& Database);

// Runs Handler; a non-engine exception becomes ErrorCode (11314, 11315 or 11316) with the table
// or database name given and the exception's message.
void WrapTriggerException(TCairnEngineManager& Engine, uint16_t ErrorCode,
                          std::string_view TableName, std::string_view DatabaseName,
                          const std::function<void()>& Handler);

class TCairnEngineBridges {
 public:
  // Fills the engine's record-lock, transaction and SQL hook slots; they stay for the bridge's
  // life and are emptied by its destructor.
  TCairnEngineBridges(TCairnEngineInstance& Sender, TCairnEngineManager& Engine);
  ~TCairnEngineBridges();
  TCairnEngineBridges(const TCairnEngineBridges&) = delete;
  TCairnEngineBridges& operator=(const TCairnEngineBridges&) = delete;

  void SetRecordLockTrigger(TCairnRecordLockHandler Value) { FRecordLock = std::move(Value); }
  void SetRecordUnlockTrigger(TCairnRecordLockHandler Value) { FRecordUnlock = std::move(Value); }
  void SetStartTransactionTrigger(TCairnTransactionHandler Value) {
    FStartTransaction = std::move(Value);
  }
  void SetCommitTrigger(TCairnTransactionHandler Value) { FCommit = std::move(Value); }
  void SetRollbackTrigger(TCairnTransactionHandler Value) { FRollback = std::move(Value); }
  void SetSQLTrigger(TCairnSQLTriggerHandler Value) { FSQLTrigger = std::move(Value); }

 private:
  TCairnEngineInstance& FSender;
  TCairnEngineManager& FEngine;
  TCairnRecordLockHandler FRecordLock;
  TCairnRecordLockHandler FRecordUnlock;
  TCairnTransactionHandler FStartTransaction;
  TCairnTransactionHandler FCommit;
  TCairnTransactionHandler FRollback;
  TCairnSQLTriggerHandler FSQLTrigger;
};

}  // namespace cairn
