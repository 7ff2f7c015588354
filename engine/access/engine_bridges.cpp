#include "engine/access/engine_bridges.h"

#include <memory>

#include "engine/access/database.h"
#include "engine/access/session.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/base_object.h"

namespace cairn {

namespace {

// Keeps a component in an engine object's callback slot, which takes engine objects only.
template <class TWrapped>
class TCallbackHolder final : public TCairnBaseObject {
 public:
  explicit TCallbackHolder(std::unique_ptr<TWrapped> AWrapped) : FWrapped(std::move(AWrapped)) {}
  TWrapped& Wrapped() const { return *FWrapped; }

 private:
  std::unique_ptr<TWrapped> FWrapped;
};

}  // namespace

// The session's component goes first among the wrappers a session manager frees, while its
// databases are still there: their components, which belong to it, go with it.
class TCallbackSessionHolder final : public TCairnBaseObject {
 public:
  TCallbackSessionHolder(TCairnSessionManager& AManager, std::unique_ptr<TCairnSession> AWrapped)
      : FManager(AManager), FWrapped(std::move(AWrapped)) {}
  ~TCallbackSessionHolder() override {
    for (TCairnDatabaseManager* database : FManager.DatabaseManagers())
      if (dynamic_cast<TCallbackHolder<TCairnDatabase>*>(database->CallbackDatabaseObject()))
        database->SetCallbackDatabaseObject(nullptr);
  }
  TCairnSession& Wrapped() const { return *FWrapped; }

 private:
  TCairnSessionManager& FManager;
  std::unique_ptr<TCairnSession> FWrapped;
};

TCairnSession& CallbackSession(TCairnSessionManager& Session) {
  if (auto* holder = dynamic_cast<TCallbackSessionHolder*>(Session.CallbackSessionObject()))
    return holder->Wrapped();
  auto wrapper = std::make_unique<TCairnSession>(nullptr);
  wrapper->AcquireSessionManager(Session);
  auto holder = std::make_unique<TCallbackSessionHolder>(Session, std::move(wrapper));
  TCairnSession& session = holder->Wrapped();
  Session.SetCallbackSessionObject(std::move(holder));
  return session;
}

TCairnDatabase& CallbackDatabase(TCairnDatabaseManager& Database) {
  if (auto* holder =
          dynamic_cast<TCallbackHolder<TCairnDatabase>*>(Database.CallbackDatabaseObject()))
    return holder->Wrapped();
  TCairnSession& session = CallbackSession(Database.SessionManager());
  auto wrapper = std::make_unique<TCairnDatabase>(&session);
  wrapper->AcquireDatabaseManager(Database);
  auto holder = std::make_unique<TCallbackHolder<TCairnDatabase>>(std::move(wrapper));
  TCairnDatabase& database = holder->Wrapped();
  Database.SetCallbackDatabaseObject(std::move(holder));
  return database;
}

void WrapTriggerException(TCairnEngineManager& Engine, uint16_t ErrorCode,
                          std::string_view TableName, std::string_view DatabaseName,
                          const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const ECairnEngineError&) {
    throw;
  } catch (const std::exception& E) {
    TCairnErrorContext context;
    context.TableName = TableName;
    context.DatabaseName = DatabaseName;
    context.Message = E.what();
    Engine.RaiseError(ErrorCode, context);
  }
}

TCairnEngineBridges::TCairnEngineBridges(TCairnEngineInstance& Sender, TCairnEngineManager& Engine)
    : FSender(Sender), FEngine(Engine) {
  TCairnEngineEvents& events = FEngine.Events();
  events.SetOnRecordLockTrigger([this](uint8_t TriggerType, TCairnSessionManager* Session,
                                       TCairnDatabaseManager* Database, TCairnCursor* Cursor,
                                       int32_t RecordNumber) {
    const TCairnRecordLockHandler& handler =
        TriggerType == RecordLockTaken ? FRecordLock : FRecordUnlock;
    if (!handler || Session == nullptr || Database == nullptr || Cursor == nullptr) return;
    const std::string table = Cursor->ProperTableName();
    WrapTriggerException(FEngine, CAIRN_TRIGGERERROR, table, {}, [&] {
      handler(FSender, CallbackSession(*Session), CallbackDatabase(*Database), table, RecordNumber);
    });
  });
  events.SetOnTransactionTrigger([this](uint8_t TriggerType, TCairnSessionManager* Session,
                                        TCairnDatabaseManager* Database,
                                        const TStringList* Tables) {
    const TCairnTransactionHandler& handler = TriggerType == TransactionStarted ? FStartTransaction
                                              : TriggerType == TransactionCommitted ? FCommit
                                                                                    : FRollback;
    if (!handler || Session == nullptr || Database == nullptr) return;
    WrapTriggerException(FEngine, CAIRN_TRANSTRIGGERERROR, {}, Database->ProperDatabaseName(), [&] {
      handler(FSender, CallbackSession(*Session), CallbackDatabase(*Database),
              TriggerType == TransactionStarted ? Tables : nullptr);
    });
  });
  events.SetOnSQLTrigger([this](TCairnSessionManager* Session, TCairnDatabaseManager* Database,
                                uint8_t StatementType, std::string_view SQL, double ExecutionTime,
                                int32_t RowsAffected) {
    if (!FSQLTrigger || Session == nullptr || Database == nullptr) return;
    WrapTriggerException(FEngine, CAIRN_SQLTRIGGERERROR, {}, Database->ProperDatabaseName(), [&] {
      FSQLTrigger(FSender, CallbackSession(*Session), CallbackDatabase(*Database),
                  SQLStatementTypeOf(StatementType), SQL, ExecutionTime, RowsAffected);
    });
  });
}

TCairnEngineBridges::~TCairnEngineBridges() {
  TCairnEngineEvents& events = FEngine.Events();
  events.SetOnRecordLockTrigger({});
  events.SetOnTransactionTrigger({});
  events.SetOnSQLTrigger({});
}

}  // namespace cairn
