/*
 * Connects the handlers set on an engine component to the callback slots of the engine underneath.
 * When the engine calls a slot, the bridge finds or makes the component that stands for the
 * session, database or cursor, stores it in that object's callback slot for reuse, and calls the
 * handler with the engine instance first. Notifying hooks are installed once and look up their
 * handler at each call, while replacing hooks fill a slot only while a handler exists. Row
 * triggers and row errors share one record component per cursor, whose edit can stay open from one
 * callback to the next. The bridges capture references to their owner, so the destructor has to
 * empty the slots before those references go stale.
 */
#include "engine/access/engine_bridges.h"

#include <algorithm>
#include <memory>

#include "engine/access/database.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/params.h"
#include "engine/access/record_data_set.h"
#include "engine/access/session.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/custom_functions.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/text_indexing.h"
#include "engine/support/base_object.h"

namespace cairn {

namespace {

// Keeps a component in an engine object's callback slot, which takes engine objects only.
template <class TWrapped>
class TCallbackHolder final : public TCairnBaseObject {
 public:
  // Takes ownership of the component. AWrapped must not be null, because Wrapped() dereferences it
  // without a test.
  explicit TCallbackHolder(std::unique_ptr<TWrapped> AWrapped) : FWrapped(std::move(AWrapped)) {}
  TWrapped& Wrapped() const { return *FWrapped; }

 private:
  std::unique_ptr<TWrapped> FWrapped;
};

using TRecordHolder = TCallbackHolder<TCairnRecordWrapper>;

// The cursor's record component when one was made.
TCairnRecordWrapper* ExistingRecord(const TCairnCursor& Cursor) {
  // The cast gives null both for an empty slot and for one that holds another kind of object. This
  // lookup does not create anything, so cleanup code can ask for a record without making one.
  auto* holder = dynamic_cast<TRecordHolder*>(Cursor.CallbackRecordObject());
  return holder != nullptr ? &holder->Wrapped() : nullptr;
}

// Ends the record's edit on a path that already carries an error: a failed post must not hide
// it, and the record is left out of edit either way.
void EndEditQuietly(TCairnRecordWrapper& Record) noexcept {
  // The function is noexcept, so an exception that got out would end the process. That is why the
  // fallback Cancel has its own catch: it too may fail while the first failure is being handled.
  try {
    Record.EndRecordEdit();
  } catch (...) {
    try {
      Record.RecordDataSet().Cancel();
    } catch (...) {
    }
  }
}

// A handler of the component's kind called with the engine instance before the hook's own
// arguments.
template <class THandler>
auto WithSender(TCairnEngineInstance& Sender, THandler Handler) {
  // The handler is moved into the closure, but Sender is held by reference and must outlive the
  // slot. What the handler returns is dropped, so results have to travel through reference
  // arguments.
  return [&Sender, Handler = std::move(Handler)](auto&&... Args) {
    Handler(Sender, std::forward<decltype(Args)>(Args)...);
  };
}

// A replacing hook's slot value: the bridge while there is a handler, else empty.
template <class TSlot, class THandler>
TSlot Replacing(TCairnEngineInstance& Sender, THandler Handler) {
  // Without this test an empty handler would be wrapped in a callable that is itself not empty,
  // and the slot would look occupied.
  if (!Handler) return TSlot{};
  return TSlot(WithSender(Sender, std::move(Handler)));
}

// A notifying hook: it calls the handler the field holds at the time, if any.
template <class THandler>
auto Notifying(TCairnEngineInstance& Sender, const THandler& Handler) {
  // Handler is captured by reference, so assigning the field later takes effect without installing
  // the hook again. For the same reason the argument has to be the field itself and not a
  // temporary, and the field must live as long as the slot is filled.
  return [&Sender, &Handler](auto&&... Args) {
    if (Handler) Handler(Sender, std::forward<decltype(Args)>(Args)...);
  };
}

}  // namespace

// The session's component goes first among the wrappers a session manager frees, while its
// databases are still there: their components, which belong to it, go with it.
class TCallbackSessionHolder final : public TCairnBaseObject {
 public:
  TCallbackSessionHolder(TCairnSessionManager& AManager, std::unique_ptr<TCairnSession> AWrapped)
      : FManager(AManager), FWrapped(std::move(AWrapped)) {}
  // A destructor's body runs before its members are destroyed, so the database components are
  // released while FWrapped, the session they were built on, still exists. Slots that hold some
  // other kind of object are left alone.
  ~TCallbackSessionHolder() override {
    for (TCairnDatabaseManager* database : FManager.DatabaseManagers())
      if (dynamic_cast<TCallbackHolder<TCairnDatabase>*>(database->CallbackDatabaseObject()))
        database->SetCallbackDatabaseObject(nullptr);
  }
  TCairnSession& Wrapped() const { return *FWrapped; }

 private:
  // Used in the destructor, so the manager and its list of databases must still be usable when
  // this holder is freed.
  TCairnSessionManager& FManager;
  std::unique_ptr<TCairnSession> FWrapped;
};

// Gives the same component for a session on each callback, making it on first use. The manager's
// slot owns it, so callers get a reference and must not free it.
TCairnSession& CallbackSession(TCairnSessionManager& Session) {
  if (auto* holder = dynamic_cast<TCallbackSessionHolder*>(Session.CallbackSessionObject()))
    return holder->Wrapped();
  auto wrapper = std::make_unique<TCairnSession>(nullptr);
  // The component is tied to the manager before it is stored. If this throws, the local pointer
  // frees it and the slot stays as it was, so a later callback starts again.
  wrapper->AcquireSessionManager(Session);
  auto holder = std::make_unique<TCallbackSessionHolder>(Session, std::move(wrapper));
  // Taken before the holder is moved into the slot, since the local pointer is null afterwards.
  // The component itself does not move, so the reference stays good.
  TCairnSession& session = holder->Wrapped();
  Session.SetCallbackSessionObject(std::move(holder));
  return session;
}

TCairnDatabase& CallbackDatabase(TCairnDatabaseManager& Database) {
  if (auto* holder =
          dynamic_cast<TCallbackHolder<TCairnDatabase>*>(Database.CallbackDatabaseObject()))
    return holder->Wrapped();
  // The session component is needed first because the database component is constructed on it. A
  // callback that asks for the database alone therefore creates both.
  TCairnSession& session = CallbackSession(Database.SessionManager());
  auto wrapper = std::make_unique<TCairnDatabase>(&session);
  wrapper->AcquireDatabaseManager(Database);
  auto holder = std::make_unique<TCallbackHolder<TCairnDatabase>>(std::move(wrapper));
  TCairnDatabase& database = holder->Wrapped();
  Database.SetCallbackDatabaseObject(std::move(holder));
  return database;
}

// A new record component is not yet bound to a row. RowTrigger and RowError call BindRecord on it
// before a handler gets it, unless it is still in an edit begun earlier.
TCairnRecordWrapper& CallbackRecord(TCairnCursor& Cursor) {
  if (TCairnRecordWrapper* record = ExistingRecord(Cursor)) return *record;
  auto holder = std::make_unique<TRecordHolder>(std::make_unique<TCairnRecordWrapper>());
  TCairnRecordWrapper& record = holder->Wrapped();
  Cursor.SetCallbackRecordObject(std::move(holder));
  return record;
}

// Turns a handler's Variant into bytes of the declared result type. Long text and BLOB results are
// copied directly; other values are packed as a parameter of their own type and then converted to
// the result type. An empty optional means no value, and it covers null results, unsupported types
// and failed conversions alike.
std::optional<std::vector<uint8_t>> CustomFunctionResult(const Variant& Result,
                                                         uint8_t ResultDataType,
                                                         uint8_t ResultSubType) {
  if (Result.IsEmpty() || Result.IsNull()) return std::nullopt;
  const bool text = Result.VarType() == varString;
  // Text above MaxStringParamLength skips the parameter route and is returned at its full length.
  // Shorter text for a string result goes through the conversion below.
  if (ResultDataType == dtBlob ||
      (ResultDataType == dtString && text && Result.AsString().size() > MaxStringParamLength)) {
    // Matters for BLOB results only, since the string case has already required text. A number is
    // not turned into text for a BLOB: it counts as no value.
    if (!text) return std::nullopt;
    const std::string value = Result.AsString();
    std::vector<uint8_t> bytes(value.begin(), value.end());
    // A string or memo result gets a closing zero, other BLOB sub types do not. For example, "abc"
    // gives 4 bytes as a memo and 3 as another BLOB.
    if (ResultDataType == dtString || ResultSubType == subMemo) bytes.push_back(0);
    return bytes;
  }
  // Stored by its own type first, in the engine's layout of that type.
  TFieldType own = ftUnknown;
  // Small types are widened to one that holds them: a varByte of 200 fits a 16-bit smallint.
  // Variant types not listed here end as no value.
  switch (Result.VarType()) {
    case varSmallint:
    case varShortInt:
    case varByte:
      own = ftSmallint;
      break;
    case varInteger:
      own = ftInteger;
      break;
    case varSingle:
    case varDouble:
      own = ftFloat;
      break;
    case varCurrency:
      own = ftBCD;
      break;
    case varDate:
      own = ftDateTime;
      break;
    case varBoolean:
      own = ftBoolean;
      break;
    case varInt64:
      own = ftLargeint;
      break;
    case varString:
      own = ftString;
      break;
    default:
      return std::nullopt;
  }
  // A list of one parameter is used so that PackParams does the encoding, the same call that
  // encodes procedure results.
  TCairnParams stored;
  stored.CreateParam(own, "Result").SetValue(Result);
  std::vector<TCairnFieldDefinition> definitions;
  std::vector<uint8_t> record;
  std::vector<std::vector<uint8_t>> blobs;
  stored.PackParams(definitions, record, blobs);
  // The code below reads the value from the record buffer. A BLOB is refused because its content
  // is returned in blobs instead.
  if (definitions.size() != 1 || definitions[0].DataType == dtBlob) return std::nullopt;
  const TCairnFieldDefinition& source = definitions[0];
  // The byte at Offset says whether there is a value, and the value follows it. With Offset 0 and
  // DataSize 4, byte 0 is the flag and bytes 1 to 4 are the value.
  if (record.empty() || record[source.Offset] == 0) return std::nullopt;
  const std::span<const uint8_t> value =
      std::span<const uint8_t>(record).subspan(source.Offset + 1u, source.DataSize);
  int32_t sourceSize = source.DataSize;
  // A string's size is counted up to and including its zero byte: "abc" stops at 4. The bound is
  // tested before the byte is read, and if no zero is found the size ends one past the value.
  if (source.DataType == dtString) {
    sourceSize = 1;
    while (sourceSize <= static_cast<int32_t>(value.size()) && value[sourceSize - 1] != 0)
      ++sourceSize;
  }
  // A size of zero means the result type has no fixed-size form to convert into, so no value is
  // returned.
  const int32_t targetSize = GetMaxFieldSize(ResultDataType, ResultSubType);
  if (targetSize == 0) return std::nullopt;
  // The conversion works in place, so the buffer has to hold the source as well as the target. The
  // extra byte beyond value.size() stays zero and ends a string that fills its whole field.
  std::vector<uint8_t> buffer(std::max<size_t>({513, value.size() + 1, size_t(targetSize)}), 0);
  std::copy(value.begin(), value.end(), buffer.begin());
  // A number the result type cannot hold is no value rather than its low bits.
  TCairnFieldDefinition target;
  target.DataType = ResultDataType;
  target.SubType = ResultSubType;
  target.DataSize = static_cast<uint16_t>(targetSize);
  target.DataDecimals = ResultDataType == dtDecimal ? ParamBcdPlaces : 0;
  // Overwrites the source bytes in buffer with the converted value. A false result leaves buffer
  // unusable as a value, so it is not returned.
  if (!ConvertValueForField(source.DataType, sourceSize, source.DataDecimals, buffer, target))
    return std::nullopt;
  // Drops the working space. Results on this path have exactly targetSize bytes, whereas those of
  // the BLOB path above vary with the text.
  buffer.resize(static_cast<size_t>(targetSize));
  return buffer;
}

// Runs a handler and turns an ordinary exception into an engine error that names the table or
// database. Something thrown that is not a std::exception passes through unchanged.
void WrapTriggerException(TCairnEngineManager& Engine, uint16_t ErrorCode,
                          std::string_view TableName, std::string_view DatabaseName,
                          const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const ECairnEngineError&) {
    // An engine error keeps its own code and context. This clause stands before the general one so
    // that such an error is not wrapped a second time.
    throw;
  } catch (const std::exception& E) {
    // The error is raised inside the catch block, while E and the text of what() still exist.
    TCairnErrorContext context;
    context.TableName = TableName;
    context.DatabaseName = DatabaseName;
    context.Message = E.what();
    Engine.RaiseError(ErrorCode, context);
  }
}

// Fills the slots that depend on handler fields. The closures capture this, so the object must
// stay at its address while they are installed. The codec, text index and custom function slots
// are not filled here; they wait for their SetOn methods.
TCairnEngineBridges::TCairnEngineBridges(TCairnEngineInstance& Sender, TCairnEngineManager& Engine)
    : FSender(Sender), FEngine(Engine) {
  TCairnEngineEvents& events = FEngine.Events();
  events.SetOnTrigger([this](uint8_t TriggerType, TCairnSessionManager* Session,
                             TCairnDatabaseManager* Database, TCairnCursor* Cursor,
                             int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                             std::span<uint8_t> OldRecordBuffer) {
    RowTrigger(TriggerType, Session, Database, Cursor, RecordNumber, RecordBuffer, OldRecordBuffer);
  });
  events.SetOnError([this](uint8_t ErrorType, TCairnSessionManager* Session,
                           TCairnDatabaseManager* Database, TCairnCursor* Cursor,
                           int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                           const std::exception& E, uint8_t& Response) {
    RowError(ErrorType, Session, Database, Cursor, RecordNumber, RecordBuffer, E, Response);
  });
  events.SetOnRecordLockTrigger([this](uint8_t TriggerType, TCairnSessionManager* Session,
                                       TCairnDatabaseManager* Database, TCairnCursor* Cursor,
                                       int32_t RecordNumber) {
    // Any type other than RecordLockTaken counts as an unlock. The handler is picked at the time
    // of the call, so a change to either field applies to the next lock.
    const TCairnRecordLockHandler& handler =
        TriggerType == RecordLockTaken ? FRecordLock : FRecordUnlock;
    // Tested before the wrappers are requested, so that without a handler no components are
    // created for it.
    if (!handler || Session == nullptr || Database == nullptr || Cursor == nullptr) return;
    const std::string table = Cursor->ProperTableName();
    WrapTriggerException(FEngine, CAIRN_TRIGGERERROR, table, {}, [&] {
      handler(FSender, CallbackSession(*Session), CallbackDatabase(*Database), table, RecordNumber);
    });
  });
  events.SetOnTransactionTrigger([this](uint8_t TriggerType, TCairnSessionManager* Session,
                                        TCairnDatabaseManager* Database,
                                        const TStringList* Tables) {
    // The last branch takes every type that is neither a start nor a commit, so a new transaction
    // event would reach the rollback handler unless it is added here.
    const TCairnTransactionHandler& handler = TriggerType == TransactionStarted ? FStartTransaction
                                              : TriggerType == TransactionCommitted ? FCommit
                                                                                    : FRollback;
    if (!handler || Session == nullptr || Database == nullptr) return;
    WrapTriggerException(FEngine, CAIRN_TRANSTRIGGERERROR, {}, Database->ProperDatabaseName(), [&] {
      // The table list goes along with a start only. For commit and rollback the argument is null,
      // and a handler shared by the three has to test it.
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
  // The list is asked for once, while the engine is being activated.
  FEngine.CustomFunctions().SetOnGetCustomFunctions(
      [this](uint16_t& FunctionCount, TCairnFunctionDefinitionSlots& FunctionDefinitions) {
        FunctionCount = FSender.Functions().BuildFunctionDefinitions(FunctionDefinitions);
      });
  InstallServerBridges();
}

// Each slot that this class can fill is emptied, including those set through the replacing
// methods, because their closures refer to the sender or to this object. FEngine must therefore
// outlive the bridges, and a new slot needs a line here as well.
TCairnEngineBridges::~TCairnEngineBridges() {
  TCairnEngineEvents& events = FEngine.Events();
  events.SetOnTrigger({});
  events.SetOnError({});
  events.SetOnRecordLockTrigger({});
  events.SetOnTransactionTrigger({});
  events.SetOnSQLTrigger({});
  FEngine.CustomFunctions().SetOnGetCustomFunctions({});
  FEngine.CustomFunctions().SetOnCustomFunction({});
  TCairnCodecHooks& codec = FEngine.CodecHooks();
  codec.SetOnCryptoInit({});
  codec.SetOnEncryptBlock({});
  codec.SetOnDecryptBlock({});
  codec.SetOnCryptoReset({});
  codec.SetOnCompress({});
  codec.SetOnDecompress({});
  FEngine.TextIndexing().SetOnTextIndexFilter({});
  FEngine.TextIndexing().SetOnTextIndexTokenFilter({});
  TCairnServerAdmin& admin = FEngine.ServerAdmin();
  admin.SetOnServerStart({});
  admin.SetOnServerStop({});
  admin.SetOnServerLogEvent({});
  admin.SetOnServerLogCount({});
  admin.SetOnServerLogRecord({});
  admin.SetOnServerConnect({});
  admin.SetOnServerReconnect({});
  admin.SetOnServerLogin({});
  admin.SetOnServerLogout({});
  admin.SetOnServerDisconnect({});
  admin.SetOnServerScheduledEvent({});
  admin.SetOnServerProcedure({});
}

// Called from the constructor. The closures refer to the handler fields, so assigning a handler
// afterwards needs no second call.
void TCairnEngineBridges::InstallServerBridges() {
  TCairnServerAdmin& admin = FEngine.ServerAdmin();
  admin.SetOnServerStart(Notifying(FSender, FOnServerStart));
  admin.SetOnServerStop(Notifying(FSender, FOnServerStop));
  admin.SetOnServerLogEvent(Notifying(FSender, FOnServerLogEvent));
  admin.SetOnServerLogCount(Notifying(FSender, FOnServerLogCount));
  admin.SetOnServerLogRecord(Notifying(FSender, FOnServerLogRecord));
  admin.SetOnServerConnect(Notifying(FSender, FOnServerConnect));
  admin.SetOnServerReconnect(Notifying(FSender, FOnServerReconnect));
  admin.SetOnServerLogin(Notifying(FSender, FOnServerLogin));
  admin.SetOnServerLogout(Notifying(FSender, FOnServerLogout));
  admin.SetOnServerDisconnect(Notifying(FSender, FOnServerDisconnect));
  admin.SetOnServerScheduledEvent(Notifying(FSender, FOnServerScheduledEvent));
  // One parameter list serves both directions: the inputs are unpacked into the session's
  // RemoteParams, the handler works on them through the session, and what the list holds
  // afterwards is packed as the output.
  admin.SetOnServerProcedure(
      [this](TCairnSessionManager* Session, std::string_view ProcedureName, uint16_t InParamCount,
             std::span<const TCairnFieldDefinition* const> InParamDefinitions,
             std::span<const uint8_t> InRecordBuffer,
             std::span<const std::vector<uint8_t>> InBlobBuffers, uint16_t& OutParamCount,
             std::vector<TCairnFieldDefinition>& OutParamDefinitions,
             std::vector<uint8_t>& OutRecordBuffer, uint16_t& OutBlobCount,
             std::vector<std::vector<uint8_t>>& OutBlobBuffers) {
        if (!FOnServerProcedure || Session == nullptr) return;
        TCairnSession& session = CallbackSession(*Session);
        std::vector<TCairnFieldDefinition> inputs;
        inputs.reserve(InParamDefinitions.size());
        // Null entries are skipped, so inputs can be shorter than the count given.
        for (const TCairnFieldDefinition* definition : InParamDefinitions)
          if (definition != nullptr) inputs.push_back(*definition);
        TCairnParams& params = session.RemoteParams();
        // The count is held to the definitions that were copied. With InParamCount 3 and one null
        // entry, 2 parameters are unpacked.
        params.UnpackParams(std::min<int32_t>(InParamCount, static_cast<int32_t>(inputs.size())),
                            inputs, true, InRecordBuffer, InBlobBuffers);
        FOnServerProcedure(FSender, session, ProcedureName);
        const int32_t count =
            params.PackParams(OutParamDefinitions, OutRecordBuffer, OutBlobBuffers);
        // The client has room for this many of each.
        if (count > MaxProcedureParams ||
            OutBlobBuffers.size() > static_cast<size_t>(MaxProcedureParams))
          DatabaseErrorFmt(STooManyParameters, {std::to_string(MaxProcedureParams)});
        // Narrowed after the limit test, which compares the full-width counts. Exactly
        // MaxProcedureParams of each is still accepted.
        OutParamCount = static_cast<uint16_t>(count);
        OutBlobCount = static_cast<uint16_t>(OutBlobBuffers.size());
      });
}

// ---- Row triggers

void TCairnEngineBridges::RowTrigger(uint8_t TriggerType, TCairnSessionManager* Session,
                                     TCairnDatabaseManager* Database, TCairnCursor* Cursor,
                                     int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                     std::span<uint8_t> OldRecordBuffer) {
  // TriggerType is used as an index into FRowTriggers further down, so a value above the last
  // trigger has to be turned away here.
  if (TriggerType > TriggerAfterDelete || Session == nullptr || Database == nullptr ||
      Cursor == nullptr)
    return;
  // Goes on if any row handler is set, not just the one for this type: a before-trigger may have
  // to copy BLOBs for its after-handler, and an after-trigger has to close an edit that the
  // before-trigger opened.
  if (std::none_of(FRowTriggers.begin(), FRowTriggers.end(),
                   [](const TCairnRowTriggerHandler& Handler) { return bool(Handler); }))
    return;
  const std::string table = Cursor->ProperTableName();
  uint8_t* old = OldRecordBuffer.empty() ? nullptr : OldRecordBuffer.data();
  WrapTriggerException(FEngine, CAIRN_TRIGGERERROR, table, {}, [&] {
    TCairnSession& session = CallbackSession(*Session);
    TCairnDatabase& database = CallbackDatabase(*Database);
    TCairnRecordWrapper& record = CallbackRecord(*Cursor);
    const TCairnRowTriggerHandler& handler = FRowTriggers[TriggerType];
    // Before and after handlers alternate in FRowTriggers: an even type is a before-trigger and
    // the next odd one its after-trigger. Type 2 is paired with type 3, for example, which is why
    // TriggerType + 1 below finds the matching after-handler.
    const bool before = TriggerType % 2 == 0;
    if (!before) {
      // The before-trigger's edit is over once the row is written.
      record.EndRecordEdit();
      // Comes after EndRecordEdit, because the edit has to be closed even when there is no
      // after-handler.
      if (!handler) return;
      record.BindRecord(Cursor, RecordNumber, false, RecordBuffer.data(), old);
      handler(FSender, session, database, table, record);
      return;
    }
    // Handlers of an update or delete read the row's BLOBs: the cursor's own copies, so that
    // neither the write nor another reader changes them under the handler.
    if (TriggerType != TriggerBeforeInsert && (handler || FRowTriggers[TriggerType + 1]) &&
        Cursor->BlobFieldCount() > 0 && old != nullptr)
      Cursor->CreateBlobCopies(OldRecordBuffer, true);
    // Comes after the BLOB copies, which an after-handler may need even when there is no
    // before-handler.
    if (!handler) return;
    // A retry finds the record still in edit with the handler's changes of the first attempt.
    if (!record.InRecordEdit()) {
      record.BindRecord(Cursor, RecordNumber, false, RecordBuffer.data(), old);
      // The edit stays open when the handler returns normally. It is closed by the after-trigger
      // once the row is written, or by RowError if the write fails without a retry.
      record.BeginRecordEdit();
    }
    try {
      handler(FSender, session, database, table, record);
    } catch (...) {
      // When the handler throws no write follows to close the edit, so it is closed here. The
      // rethrown exception then reaches WrapTriggerException.
      EndEditQuietly(record);
      throw;
    }
  });
}

// ---- Row errors

void TCairnEngineBridges::RowError(uint8_t ErrorType, TCairnSessionManager* Session,
                                   TCairnDatabaseManager* Database, TCairnCursor* Cursor,
                                   int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                                   const std::exception& E, uint8_t& Response) {
  // The answer is daFail unless a handler changes it, so an error without a matching handler is
  // not retried. An unknown ErrorType leaves handler null and ends the same way.
  TDataAction action = daFail;
  const TCairnRowErrorHandler* handler = ErrorType == ErrorOnInsert   ? &FOnInsertError
                                         : ErrorType == ErrorOnUpdate ? &FOnUpdateError
                                         : ErrorType == ErrorOnDelete ? &FOnDeleteError
                                                                      : nullptr;
  if ((FOnInsertError || FOnUpdateError || FOnDeleteError) && Session != nullptr &&
      Database != nullptr && Cursor != nullptr) {
    TCairnSession& session = CallbackSession(*Session);
    TCairnDatabase& database = CallbackDatabase(*Database);
    TCairnRecordWrapper& record = CallbackRecord(*Cursor);
    if (handler != nullptr && *handler) {
      // If the before-trigger left the record in edit, the handler gets it with those changes
      // still in place, since binding again would start over from RecordBuffer. No old row is
      // passed in this callback, hence the null.
      if (!record.InRecordEdit()) {
        record.BindRecord(Cursor, RecordNumber, false, RecordBuffer.data(), nullptr);
        record.BeginRecordEdit();
      }
      (*handler)(FSender, session, database, Cursor->ProperTableName(), record, E, action);
    }
  }
  // The handler is called without WrapTriggerException, so what it throws leaves with its own type
  // and this line is not reached.
  Response = static_cast<uint8_t>(action);
  // On a retry the before-trigger sees the record as the handler left it; otherwise the edit is
  // over with the failed write.
  if (action == daRetry || Cursor == nullptr) return;
  // Uses the lookup that does not create a record. It also runs when no error handler is set,
  // because a before-trigger may have opened an edit on its own.
  if (TCairnRecordWrapper* record = ExistingRecord(*Cursor)) EndEditQuietly(*record);
}

// ---- Replacing hooks

void TCairnEngineBridges::SetOnCryptoInit(TCairnCryptoInitHandler Value) {
  // Here the handler itself goes into the slot and is not kept in a field. An empty Value
  // therefore empties the slot, and a new one replaces the old closure.
  FEngine.CodecHooks().SetOnCryptoInit(Replacing<TCairnCryptoInitEvent>(FSender, std::move(Value)));
}

// Encryption and decryption take the same handler type but fill slots of different types, so the
// slot type is given explicitly. A block written by one has to be readable by the other, so the
// two handlers must match.
void TCairnEngineBridges::SetOnEncryptBlock(TCairnCryptoBlockHandler Value) {
  FEngine.CodecHooks().SetOnEncryptBlock(
      Replacing<TCairnEncryptBlockEvent>(FSender, std::move(Value)));
}

void TCairnEngineBridges::SetOnDecryptBlock(TCairnCryptoBlockHandler Value) {
  FEngine.CodecHooks().SetOnDecryptBlock(
      Replacing<TCairnDecryptBlockEvent>(FSender, std::move(Value)));
}

void TCairnEngineBridges::SetOnCryptoReset(TCairnCryptoResetHandler Value) {
  FEngine.CodecHooks().SetOnCryptoReset(
      Replacing<TCairnCryptoResetEvent>(FSender, std::move(Value)));
}

// Has to match the handler given to SetOnDecompress, which must be able to restore what this one
// produces.
void TCairnEngineBridges::SetOnCompress(TCairnCompressHandler Value) {
  FEngine.CodecHooks().SetOnCompress(Replacing<TCairnCompressEvent>(FSender, std::move(Value)));
}

void TCairnEngineBridges::SetOnDecompress(TCairnDecompressHandler Value) {
  FEngine.CodecHooks().SetOnDecompress(Replacing<TCairnDecompressEvent>(FSender, std::move(Value)));
}

void TCairnEngineBridges::SetOnTextIndexFilter(TCairnTextIndexFilterHandler Value) {
  FEngine.TextIndexing().SetOnTextIndexFilter(
      Replacing<TCairnTextIndexFilterEvent>(FSender, std::move(Value)));
}

// Does not use Replacing, because the engine's raw buffers first have to become parameters and the
// handler's Variant has to become bytes again. The test for an empty handler is therefore made
// here.
void TCairnEngineBridges::SetOnCustomFunction(TCairnCustomFunctionHandler Value) {
  if (!Value) {
    FEngine.CustomFunctions().SetOnCustomFunction({});
    return;
  }
  FEngine.CustomFunctions().SetOnCustomFunction(
      [this, handler = std::move(Value)](
          std::string_view FunctionName, uint16_t InParamCount,
          std::span<const TCairnFieldDefinition* const> InParamDefinitions,
          std::span<const uint8_t> InRecordBuffer,
          std::span<const std::vector<uint8_t>> InBlobBuffers, uint8_t ResultDataType,
          uint8_t ResultSubType, std::optional<std::vector<uint8_t>>& ResultBuffer) {
        std::vector<TCairnFieldDefinition> arguments;
        for (const TCairnFieldDefinition* definition : InParamDefinitions)
          if (definition != nullptr) arguments.push_back(*definition);
        TCairnParams params;
        // Skipped null definitions can make the list shorter than InParamCount, so the smaller
        // number is used, as for server procedures.
        params.UnpackParams(std::min<int32_t>(InParamCount, static_cast<int32_t>(arguments.size())),
                            arguments, true, InRecordBuffer, InBlobBuffers);
        // Starting from Null means that a handler which assigns nothing yields no value:
        // CustomFunctionResult turns it into an empty optional.
        Variant result = Null();
        handler(FSender, FunctionName, params, result);
        ResultBuffer = CustomFunctionResult(result, ResultDataType, ResultSubType);
      });
}

// Works on the token filter slot, which is separate from the one SetOnTextIndexFilter fills, so
// either can be set or emptied without touching the other.
void TCairnEngineBridges::SetOnTextIndexTokenFilter(TCairnTextIndexTokenFilterHandler Value) {
  FEngine.TextIndexing().SetOnTextIndexTokenFilter(
      Replacing<TCairnTextIndexTokenFilterEvent>(FSender, std::move(Value)));
}

}  // namespace cairn
