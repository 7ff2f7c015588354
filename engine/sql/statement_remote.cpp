// The remote branch of a statement: each operation is one request to the statement on the server,
// the server's progress, log and data-loss callbacks are served while it runs, and a SELECT's
// result is read through the proxy database "Remote_Query" and a cursor over the server's.

#include <algorithm>

#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

// Server versions (times 10,000) from which requests and replies carry more.
constexpr int32_t TableNameVersion = 40100;
// Checked with a strict greater-than in RemotePrepare, unlike the other versions: a server at
// exactly 40300 is read as sending no parameter count. ParameterNodesVersion is compared the same
// way.
constexpr int32_t ParameterCountVersion = 40300;
constexpr int32_t TransactionTablesVersion = 40600;
constexpr int32_t OffsetsVersion = 40900;
constexpr int32_t PlanVersion = 41100;
constexpr int32_t ResultDatabaseIDVersion = 42400;
constexpr int32_t ParameterNodesVersion = 44600;
// ServeCallback can see this value only while it lies between CallbackProgress and
// CallbackDataLost, because ReceiveReply hands back messages with any other code unserved.
constexpr uint16_t CallbackAbortProgress = 3;

constexpr std::string_view RemoteQueryDatabaseName = "Remote_Query";

// Pairs StartRemoteRequest with EndRemoteRequest on every way out of an exchange, including errors
// thrown by a callback handler or while the reply is unpacked. If the start itself throws, no
// object exists and the end is not called.
class TRequestScope {
 public:
  explicit TRequestScope(TCairnRemoteSession& Session) : FSession(Session) {
    FSession.StartRemoteRequest();
  }
  ~TRequestScope() {
    // The destructor may run while another exception unwinds the stack; one escaping from here
    // would terminate the process.
    try {
      FSession.EndRemoteRequest();
    } catch (...) {
      // Ending never masks the exchange's own outcome.
    }
  }
  TRequestScope(const TRequestScope&) = delete;
  TRequestScope& operator=(const TRequestScope&) = delete;

 private:
  TCairnRemoteSession& FSession;
};

[[noreturn]] void RaiseConnectionLost(TCairnRemoteSession& Session) {
  TCairnErrorContext Context;
  Context.RemoteName = Session.RemoteLocation();
  GetEngineManager().RaiseError(CAIRN_REMOTECOMMLOST, Context);
}

}  // namespace

TCairnRemoteSession& TCairnStatementManager::Connection() const {
  return SessionManager().RemoteConnection();
}

// ---- the exchange ----

void TCairnStatementManager::RemoteRequest(uint16_t RequestCode,
                                           const std::function<void(TCairnRequestBuilder&)>& Pack,
                                           const std::function<void(TCairnReplyReader&)>& Unpack) {
  TCairnRemoteSession& Session = Connection();
  // Declared before the connection check, so packing, both attempts and unpacking all lie inside
  // one started request.
  TRequestScope Scope(Session);
  Session.CheckForConnection();
  // Built once, ahead of the loop: a second attempt sends the same bytes and Pack is not called
  // again.
  TCairnRequestBuilder Request(RequestCode);
  if (Pack) Pack(Request);
  std::span<const uint8_t> Reply;
  // At most two rounds. The first transport failure reconnects and, for a repeatable request,
  // comes round again; a failure in the second round goes to the caller.
  for (int32_t Attempt = 1;; ++Attempt) {
    // Tells an exception raised while serving a callback from one raised by the transport. Only
    // the latter may lead to a reconnect, since the connection is not what failed in the former.
    bool HandlerFailed = false;
    try {
      Session.Send(RequestCode, Request.Parameters());
      Reply = ReceiveReply(HandlerFailed);
      break;
    } catch (const EAbort&) {
      // An abort out of a callback handler passes through unchanged, so the caller sees the
      // cancellation; one from sending or receiving becomes the connection-lost error instead.
      if (HandlerFailed) throw;
      RaiseConnectionLost(Session);
    } catch (...) {
      if (HandlerFailed || Attempt > 1) throw;
      // The reconnect comes before the test for repeatability, so a request that may not be sent
      // again still leaves the session reconnected for the next one.
      Session.HandleReconnect();
      // A statement request that may have reached the server is not sent again: running an
      // INSERT twice is worse than not knowing whether it ran.
      if (!IsRepeatableRequest(RequestCode)) RaiseConnectionLost(Session);
    }
  }
  // Must precede Unpack: when this throws, no field of the statement has been changed from the
  // reply.
  Session.CheckForException();
  TCairnReplyReader Reader(Reply);
  if (Unpack) Unpack(Reader);
}

// Receives messages until one is not a callback to serve, and returns that one. The reader made
// here is only for looking at the message; RemoteRequest starts a fresh one, so Unpack begins at
// the first item.
std::span<const uint8_t> TCairnStatementManager::ReceiveReply(bool& HandlerFailed) {
  TCairnRemoteSession& Session = Connection();
  for (;;) {
    uint16_t CallbackType = 0;
    std::span<const uint8_t> Message = Session.Receive(CallbackType);
    TCairnReplyReader Reply(Message);
    if (Reply.Header().ResultCode != RemoteCallbackResultCode) return Message;
    if (CallbackType < CallbackProgress || CallbackType > CallbackDataLost) return Message;
    // Receive stays outside this try, so a broken connection leaves HandlerFailed false and can be
    // retried. Sending an answer happens inside it: a failure there counts as the handler's and
    // ends the request.
    try {
      ServeCallback(CallbackType, Reply);
    } catch (...) {
      HandlerFailed = true;
      throw;
    }
  }
}

void TCairnStatementManager::ServeCallback(uint16_t CallbackType, TCairnReplyReader& Reply) {
  TCairnRemoteSession& Session = Connection();
  // Answers go straight through Session.Send. RemoteRequest would open a second request scope and
  // wait for a reply of its own while the outer exchange is still running.
  auto Answer = [&Session](std::initializer_list<uint8_t> Bytes) {
    TCairnRequestBuilder Response(REQUEST_CALLBACKRESPONSE);
    for (uint8_t Byte : Bytes) Response.PackByte(Byte);
    Session.Send(REQUEST_CALLBACKRESPONSE, Response.Parameters());
  };
  switch (CallbackType) {
    case CallbackProgress:
      DoProgress(Reply.UnpackUInt16());
      break;
    case CallbackAbortProgress: {
      const uint16_t Percent = Reply.UnpackUInt16();
      // Starts with the value the server sent; whatever it holds after DoAbortProgress is
      // answered, as a byte of 1 or 0.
      bool Abort = Reply.UnpackBoolean();
      DoAbortProgress(Percent, Abort);
      Answer({uint8_t(Abort ? 1 : 0)});
      break;
    }
    case CallbackSteppedProgress: {
      // Unpacked in a statement of its own because C++ does not fix the order in which arguments
      // are evaluated, and the string comes before the number in the message.
      const std::string Step = Reply.UnpackString();
      DoSteppedProgress(Step, Reply.UnpackUInt16());
      break;
    }
    case CallbackLog:
      DoLog(Reply.UnpackString());
      break;
    case CallbackDataLost: {
      const uint8_t Cause = Reply.UnpackByte();
      const std::string Context = Reply.UnpackString();
      bool Continue = Reply.UnpackBoolean();
      bool StopAsking = Reply.UnpackBoolean();
      DoDataLost(Cause, Context, Continue, StopAsking);
      Answer({uint8_t(Continue ? 1 : 0), uint8_t(StopAsking ? 1 : 0)});
      break;
    }
    default:
      break;
  }
}

// ---- life cycle ----

void TCairnStatementManager::RemoteCreate() {
  // Looked up before RemoteRequest, so this call runs outside the request scope of the create.
  const int32_t DatabaseID = Connection().DatabaseRemoteID(FDatabaseManager);
  RemoteRequest(
      REQUEST_CREATESTMT, [&](TCairnRequestBuilder& R) { R.PackInt32(DatabaseID); },
      [&](TCairnReplyReader& R) { FRemoteID = R.UnpackInt32(); });
}

void TCairnStatementManager::RemoteFree() noexcept {
  // Zero means no statement on the server, so a second call, or a call after a create that never
  // got its number, sends nothing.
  if (FRemoteID == 0) return;
  try {
    RemoteRequest(REQUEST_FREESTMT, [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); }, {});
  } catch (...) {
    // A statement goes whether or not the server heard of it.
  }
  FRemoteID = 0;
}

void TCairnStatementManager::FreeRemoteParameters() {
  // RemotePrepare puts each node into both lists, so they are emptied together. This one goes
  // first and never refers to nodes already dropped from FRemoteParameters.
  FConstantParameters.clear();
  FRemoteParameters.clear();
}

void TCairnStatementManager::CloseRemoteResult() noexcept {
  try {
    // The cursor is built on the database closed below, so it has to be closed and destroyed
    // first.
    if (FRemoteResultCursor && FRemoteResultCursor->IsOpen()) FRemoteResultCursor->CloseCursor();
  } catch (...) {
    // The proxy goes regardless.
  }
  FRemoteResultCursor.reset();
  // The member is null before CloseDatabase runs, so a throw there cannot lead to a second close
  // of the same database.
  if (TCairnDatabaseManager* Database = std::exchange(FRemoteResultDatabaseManager, nullptr)) {
    try {
      SessionManager().CloseDatabase(Database, true);
    } catch (...) {
      // Nothing on the server to tell.
    }
  }
  FRemoteResultDatabaseManagerName.clear();
}

void TCairnStatementManager::OpenRemoteResult(TCairnReplyReader& Reply) {
  CloseRemoteResult();
  TCairnSessionManager& Session = SessionManager();
  // A live result works on the database the reply names, so its name must be read before anything
  // else; any other result uses the fixed proxy name and takes no name from the reply.
  if (FIsLiveResult) {
    FRemoteResultDatabaseManagerName = Reply.UnpackString();
    FRemoteResultDatabaseManager =
        Session.OpenDatabase(FRemoteResultDatabaseManagerName, "", false, true);
    // The server's number of that database is known from its own open already; the one sent
    // along is read past.
    if (RemoteEngineVersion() >= ResultDatabaseIDVersion) Reply.UnpackInt32();
  } else {
    FRemoteResultDatabaseManagerName = std::string(RemoteQueryDatabaseName);
    FRemoteResultDatabaseManager = Session.OpenDatabase(RemoteQueryDatabaseName, "", false, true);
  }
  FRemoteResultCursor =
      std::make_unique<TCairnCursor>(*FRemoteResultDatabaseManager, true, &Connection());
  TCairnCursor& Cursor = *FRemoteResultCursor;
  Cursor.UnpackResultSetInfo(Reply);
  // The open reads the rest of this reply from the cursor's own copy of it.
  Cursor.CopyReplyLocally(Reply.Message());
  while (Cursor.LocalRemaining() > int32_t(Reply.Remaining())) Cursor.LocalSkip();
  // The loop above brought the copy level with Reply, and the loop below brings Reply level with
  // the copy. With 12 left in the copy and 5 in Reply, the copy is skipped down to 5; if the open
  // takes it to 2, Reply is skipped down to 2. Without that, the field list would be read from the
  // wrong place.
  Cursor.OpenCursor(true);
  while (int32_t(Reply.Remaining()) > Cursor.LocalRemaining()) Reply.Skip();
  // Only a live result needs a field mapping here. For a select of all columns nothing more is
  // read from the reply.
  if (FIsLiveResult) {
    if (FSelectAllColumns)
      Cursor.SetDefaultFieldMapping();
    else
      Cursor.UnpackResultSetFields(Reply);
  }
}

// ---- statements ----

void TCairnStatementManager::RemotePrepare(std::string_view SQLText, int32_t SQLLineOffset,
                                           int32_t SQLColumnOffset) {
  // Read once and used by both lambdas, so the request and its reply are laid out for the same
  // version.
  const int32_t Version = RemoteEngineVersion();
  RemoteRequest(
      REQUEST_PREPARESTMT,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        R.PackInt32(int32_t(SQLText.size()));
        R.PackString(SQLText);
        R.PackBoolean(FWantLiveResult);
        R.PackInt32(FMaxNumOfRows);
        if (Version >= OffsetsVersion) {
          R.PackInt32(SQLLineOffset);
          R.PackInt32(SQLColumnOffset);
        }
      },
      [&](TCairnReplyReader& R) {
        FStatementType = R.UnpackByte();
        FIsLiveResult = R.UnpackBoolean();
        FInplaceResult = R.UnpackBoolean();
        FSelectAllColumns = R.UnpackBoolean();
        if (Version > ParameterCountVersion) {
          FreeRemoteParameters();
          const int32_t Count = R.UnpackInt32();
          // Checked before the count is stored or used, so a damaged reply can neither set
          // FParametersCount out of range nor drive the loop below.
          if (Count < 0 || Count > TCairnExprParser::MaxParameters)
            TCairnReplyReader::RaiseReplyCorrupt();
          FParametersCount = Count;
          if (Version > ParameterNodesVersion) {
            for (int32_t I = 0; I < Count; ++I) {
              const int32_t Size = R.UnpackInt32();
              // A negative size is taken as 0 and gives an empty vector rather than a huge
              // unsigned length. If no node comes of it, the check below raises.
              const std::vector<uint8_t> Packed = R.UnpackBytes(size_t(std::max(0, Size)));
              TCairnExprToken* Node = nullptr;
              UnpackExprTokens(Packed, Node);
              if (!Node) TCairnReplyReader::RaiseReplyCorrupt();
              FRemoteParameters.emplace_back(Node);
              FConstantParameters.push_back(Node);
            }
          }
        }
        if (FStatementType == qtSelect) {
          OpenRemoteResult(R);
        } else {
          // An older server sends no name; the field is emptied so that the name from a previous
          // prepare does not linger.
          FTableName = Version >= TableNameVersion ? R.UnpackString() : std::string();
        }
      });
}

void TCairnStatementManager::PackParameters(TCairnRequestBuilder& Request, uint16_t ParamCount,
                                            std::span<const TCairnFieldDefinition> ParamDefinitions,
                                            std::span<const uint8_t> RecordBuffer,
                                            std::span<const std::vector<uint8_t>> BlobBuffers) {
  // The smaller of the two counts, so neither loop reads past the definitions. It cannot exceed
  // ParamCount and therefore fits in 16 bits.
  const uint16_t Count = uint16_t(std::min<size_t>(ParamCount, ParamDefinitions.size()));
  Request.PackUInt16(Count);
  std::array<uint8_t, FieldDefinitionSize> Bytes{};
  for (uint16_t I = 0; I < Count; ++I) {
    ParamDefinitions[I].WriteTo(Bytes, fiComplete);
    Request.Pack(Bytes);
  }
  for (uint16_t I = 0; I < Count; ++I) {
    const TCairnFieldDefinition& Definition = ParamDefinitions[I];
    // In the record a BLOB takes 8 bytes after its leading byte: a 4-byte length, then a 4-byte
    // slot number. Other types take their DataSize.
    const size_t Size = Definition.DataType == dtBlob ? 8 : Definition.DataSize;
    // Every field has one byte ahead of its data. At offset 10 with a size of 8 it covers bytes 10
    // to 18, so the record must have at least 19; the test comes before iterators are formed from
    // the offset.
    if (size_t(Definition.Offset) + 1 + Size > RecordBuffer.size())
      TCairnReplyReader::RaiseReplyCorrupt();
    std::vector<uint8_t> Value(RecordBuffer.begin() + Definition.Offset,
                               RecordBuffer.begin() + Definition.Offset + 1 + std::ptrdiff_t(Size));
    if (Definition.DataType != dtBlob) {
      Request.Pack(Value);
      continue;
    }
    // The slot means nothing on the server: it travels as 0, the bytes follow on their own.
    const uint32_t Length = GetU32LE(Value, 1);
    // Slots count from 1. With two buffers, slot 2 is BlobBuffers[1], while slots 0 and 3 name
    // none and leave the value empty.
    const uint32_t Slot = GetU32LE(Value, 5);
    std::span<const uint8_t> Blob;
    if (Slot >= 1 && Slot <= BlobBuffers.size())
      Blob = std::span<const uint8_t>(BlobBuffers[Slot - 1])
                 .first(std::min<size_t>(Length, BlobBuffers[Slot - 1].size()));
    // The length is replaced by the number of bytes really sent: a stated 500 over a buffer of 300
    // goes out as 300, so the server never expects more than follows.
    PutU32LE(Value, 1, uint32_t(Blob.size()));
    PutU32LE(Value, 5, 0);
    Request.Pack(Value);
    // Packed even when empty, so each BLOB parameter gives the same number of items.
    Request.Pack(Blob);
  }
}

// Sends the parameters and flags, reads the outcome into the statement, then brings the local
// transaction state in line. RemotePrepare must have run, since FStatementType decides how the
// reply is read. ResultSet and PlanText keep the caller's values when the reply brings none.
bool TCairnStatementManager::RemoteExecute(TCairnCursor*& ResultSet, uint16_t ParamCount,
                                           std::span<const TCairnFieldDefinition> ParamDefinitions,
                                           std::span<const uint8_t> RecordBuffer,
                                           std::span<const std::vector<uint8_t>> BlobBuffers,
                                           bool GenPlan, std::string& PlanText, bool SendProgress,
                                           bool SendDataLost, bool SendLog) {
  const int32_t Version = RemoteEngineVersion();
  // Filled while the reply is unpacked but used after RemoteRequest returns, so the local
  // transaction starts once the request has ended.
  std::vector<std::string> TransactionTables;
  RemoteRequest(
      REQUEST_EXECUTESTMT,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        PackParameters(R, ParamCount, ParamDefinitions, RecordBuffer, BlobBuffers);
        if (Version >= PlanVersion) R.PackBoolean(GenPlan);
        R.PackBoolean(SendProgress);
        R.PackBoolean(SendDataLost);
        R.PackBoolean(SendLog);
      },
      [&](TCairnReplyReader& R) {
        FExecutionTime = R.UnpackDouble();
        FRowsAffected = R.UnpackInt32();
        if (Version >= PlanVersion && GenPlan) {
          const int32_t Length = R.UnpackInt32();
          PlanText = R.UnpackString(size_t(std::max(0, Length)));
        }
        if (FStatementType == qtSelect && FRemoteResultCursor) {
          TCairnCursor& Cursor = *FRemoteResultCursor;
          // The cursor opened at prepare serves every execution. BLOBs, filters and the range left
          // from the last use are removed before the new cursor state is unpacked over it.
          Cursor.FreeAllBlobs(true, true);
          if (Cursor.FilterCount() > 0) Cursor.DropFilter(0, true);
          Cursor.SetFiltersInEffect(false);
          Cursor.SetRangeActive(false);
          Cursor.UnpackCursorInfo(R);
          // The statement keeps ownership: the pointer is good only until CloseRemoteResult runs,
          // which the next prepare of a SELECT also causes.
          ResultSet = &Cursor;
        } else if (FStatementType == qtStartTransaction && Version >= TransactionTablesVersion) {
          const int32_t Count = R.UnpackInt32();
          if (Count < 0) TCairnReplyReader::RaiseReplyCorrupt();
          for (int32_t I = 0; I < Count; ++I) TransactionTables.push_back(R.UnpackString());
        }
      });
  // The local database mirrors the server's transaction state.
  switch (FStatementType) {
    case qtStartTransaction:
      // Skipped when the local database is already in a transaction. The null pointer marks a
      // server that sends no table list, as distinct from one that sent an empty list.
      if (!FDatabaseManager.InTransaction())
        FDatabaseManager.StartTransaction(
            true, Version >= TransactionTablesVersion ? &TransactionTables : nullptr);
      break;
    case qtRollback:
      if (FDatabaseManager.InTransaction()) FDatabaseManager.RollbackTransaction(true);
      break;
    case qtCommit:
      if (FDatabaseManager.InTransaction()) FDatabaseManager.CommitTransaction(false, true, true);
      break;
    default:
      break;
  }
  // Failure is reported by exceptions only; false is never returned.
  return true;
}

void TCairnStatementManager::RemoteSaveResult(std::string_view NewDatabaseName,
                                              std::string_view NewTableName, bool SendProgress) {
  // No Unpack is given, as nothing is read from the reply here. Progress, when asked for, arrives
  // as callbacks served in ReceiveReply before the final reply.
  RemoteRequest(REQUEST_SAVERESULT,
                [&](TCairnRequestBuilder& R) {
                  R.PackInt32(FRemoteID);
                  R.PackString(NewDatabaseName);
                  R.PackString(NewTableName);
                  R.PackBoolean(SendProgress);
                },
                {});
}

}  // namespace cairn
