// The remote branch of a cursor: the one request pattern every public operation follows, the
// server callbacks served while a request is outstanding, and the unpacking of cursor state.

#include <algorithm>
#include <exception>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/table_manager.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

// Server versions (times 10,000) from which callbacks carry more.
constexpr int32_t FilterCallbackCursorIDVersion = 44000;
constexpr int32_t CacheErrorRetryingVersion = 41900;

}  // namespace

bool TCairnCursor::KeepsLastRequestHeader(uint16_t RequestCode) {
  // Flushes, unlocks, semaphores, the data header, BLOB and full-text parameter requests,
  // filter requests and callback answers leave the read-ahead copy of a reply valid.
  static constexpr uint16_t Kept[] = {
      REQUEST_FLUSHBUFFERS,  REQUEST_FLUSHOSBUFFERS,    REQUEST_UNLOCKTABLE,
      REQUEST_UNLOCKRECORD,  REQUEST_LOCKSEMAPHORE,     REQUEST_UNLOCKSEMAPHORE,
      REQUEST_GETDATAHEADER, REQUEST_OPENBLOB,          REQUEST_FREEBLOB,
      REQUEST_FREEALLBLOBS,  REQUEST_GETBLOB,           REQUEST_PUTBLOB,
      REQUEST_TRUNCATEBLOB,  REQUEST_GETBLOBSIZE,       REQUEST_TEXTINDEXPARAMS,
      REQUEST_ADDEXPRFILTER, REQUEST_ADDCALLBACKFILTER, REQUEST_CALLBACKRESPONSE};
  return std::find(std::begin(Kept), std::end(Kept), RequestCode) != std::end(Kept);
}

void TCairnCursor::RemoteRequest(uint16_t RequestCode, TCairnRequestRepeat Repeat,
                                 const std::function<void(TCairnRequestBuilder&)>& Pack,
                                 const std::function<void(TCairnReplyReader&)>& Unpack) {
  TCairnRemoteSession& session = *FRemoteSession;
  TCairnRemoteRequestScope scope(session);
  session.CheckForConnection();
  TCairnRequestBuilder request(RequestCode);
  if (Pack) Pack(request);
  std::span<const uint8_t> reply;
  for (int32_t attempt = 1;; ++attempt) {
    bool handlerFailed = false;
    try {
      session.Send(RequestCode, request.Parameters());
      if (!KeepsLastRequestHeader(RequestCode)) FLastRequestHeader = session.LastRequestHeader();
      reply = ReceiveReply(handlerFailed);
      break;
    } catch (const EAbort&) {
      if (handlerFailed) throw;
      // The session gave up waiting: whether the server ran the request is unknown.
      RaiseCursorError(CAIRN_REMOTECOMMLOST);
    } catch (...) {
      if (handlerFailed || attempt > 1) throw;
      session.HandleReconnect();
      // Only a request whose repetition cannot change the outcome is sent again; for any other
      // the caller must learn that its outcome is unknown.
      const bool repeatable =
          Repeat == rrRepeatable || (Repeat == rrByRequestCode && IsRepeatableRequest(RequestCode));
      if (!repeatable) RaiseCursorError(CAIRN_REMOTECOMMLOST);
    }
  }
  session.CheckForException();
  TCairnReplyReader reader(reply);
  if (Unpack) Unpack(reader);
}

std::span<const uint8_t> TCairnCursor::ReceiveReply(bool& HandlerFailed) {
  TCairnRemoteSession& session = *FRemoteSession;
  for (;;) {
    uint16_t callbackType = 0;
    std::span<const uint8_t> message = session.Receive(callbackType);
    TCairnReplyReader reply(message);
    if (reply.Header().ResultCode != RemoteCallbackResultCode) return message;
    switch (callbackType) {
      case CallbackFilter:
      case CallbackProgress:
      case CallbackSteppedProgress:
      case CallbackLog:
      case CallbackDataLost:
      case CallbackCacheError:
        break;
      default:
        return message;
    }
    try {
      ServeCallback(callbackType, reply);
    } catch (...) {
      HandlerFailed = true;
      throw;
    }
  }
}

void TCairnCursor::SendCallbackResponse(std::span<const uint8_t> Answer) {
  // Answers wait for no reply of their own and leave the last request header alone.
  TCairnRequestBuilder response(REQUEST_CALLBACKRESPONSE);
  for (uint8_t byte : Answer) response.PackByte(byte);
  FRemoteSession->Send(REQUEST_CALLBACKRESPONSE, response.Parameters());
}

void TCairnCursor::ServeCallback(uint16_t CallbackType, TCairnReplyReader& Reply) {
  const int32_t version = RemoteEngineVersion();
  switch (CallbackType) {
    case CallbackFilter: {
      std::vector<uint8_t> record(FRecordSize);
      Reply.Unpack(record);
      const int32_t recordNumber = Reply.UnpackInt32();
      const int32_t cursorID =
          version >= FilterCallbackCursorIDVersion ? Reply.UnpackInt32() : FRemoteID;
      TCairnCursor* target = FindCursorByRemoteID(FDatabaseManager, cursorID);
      bool answer = false;
      std::exception_ptr failure;
      try {
        if (target != nullptr && target->FOnFilter)
          answer = target->FOnFilter(*target, target->FRecordSize, record, recordNumber);
      } catch (...) {
        // The server waits for an answer whatever happens here: it gets False, then the
        // handler's failure goes on to the caller.
        failure = std::current_exception();
        answer = false;
      }
      const uint8_t byte = answer ? 1 : 0;
      SendCallbackResponse(std::span<const uint8_t>(&byte, 1));
      if (failure) std::rethrow_exception(failure);
      break;
    }
    case CallbackProgress: {
      const uint16_t percent = Reply.UnpackUInt16();
      if (FOnProgress) FOnProgress(percent);
      break;
    }
    case CallbackSteppedProgress: {
      const std::string step = Reply.UnpackString();
      const uint16_t percent = Reply.UnpackUInt16();
      if (FOnSteppedProgress) FOnSteppedProgress(step, percent);
      break;
    }
    case CallbackLog: {
      const std::string message = Reply.UnpackString();
      if (FOnLog) FOnLog(message);
      break;
    }
    case CallbackDataLost: {
      const uint8_t cause = Reply.UnpackByte();
      const std::string context = Reply.UnpackString();
      bool continueOn = Reply.UnpackBoolean();
      bool stopAsking = Reply.UnpackBoolean();
      if (FOnDataLost) FOnDataLost(cause, context, continueOn, stopAsking);
      const std::array<uint8_t, 2> answer{uint8_t(continueOn ? 1 : 0), uint8_t(stopAsking ? 1 : 0)};
      SendCallbackResponse(answer);
      break;
    }
    case CallbackCacheError:
      ServeCacheErrorCallback(Reply);
      break;
    default:
      break;
  }
}

void TCairnCursor::ServeCacheErrorCallback(TCairnReplyReader& Reply) {
  // Sized without giving up their storage: on a retry the handler may still point into them.
  FCacheErrorRecord.resize(FRecordSize);
  FCacheErrorOldRecord.resize(FRecordSize);
  Reply.Unpack(FCacheErrorRecord);
  Reply.Unpack(FCacheErrorOldRecord);
  const int32_t recordNumber = Reply.UnpackInt32();
  const uint8_t operation = Reply.UnpackByte();
  const bool retrying =
      RemoteEngineVersion() >= CacheErrorRetryingVersion ? Reply.UnpackBoolean() : false;
  uint8_t response = CacheResponseFail;
  try {
    FRemoteSession->UnpackException(Reply);
  } catch (const std::exception& E) {
    if (FOnCacheError)
      FOnCacheError(recordNumber, FRecordSize, FCacheErrorRecord, FCacheErrorOldRecord, E,
                    operation, retrying, response);
  }
  if (response == CacheResponseAbort) FRemoteLoadAborted = true;
  TCairnRequestBuilder answer(REQUEST_CALLBACKRESPONSE);
  answer.PackByte(response);
  // A retry goes on with the values the handler fixed in the record.
  if (response == CacheResponseRetry) answer.Pack(FCacheErrorRecord);
  FRemoteSession->Send(REQUEST_CALLBACKRESPONSE, answer.Parameters());
}

// ---- Cursor state from replies

void TCairnCursor::UnpackCursorInfo(TCairnReplyReader& Reply) {
  FSequenceNumber = Reply.UnpackInt32();
  FCurRecordNumber = Reply.UnpackInt32();
  FRecordCount = Reply.UnpackInt32();
  if (FTableManager != nullptr) {
    FTableManager->DataFile().LocalUnpackVariableTableInfo(Reply.Message(), Reply.Position());
  } else {
    for (int32_t i = 0; i < 4; ++i) Reply.Skip();
  }
  std::vector<uint8_t> bookmark = Reply.UnpackBytes(FBookmarkBuffer.size());
  FBookmarkBuffer.fill(0);
  std::copy(bookmark.begin(), bookmark.end(), FBookmarkBuffer.begin());
  FBOF = Reply.UnpackBoolean();
  FEOF = Reply.UnpackBoolean();
}

void TCairnCursor::UnpackResultSetCursorInfo(TCairnReplyReader& Reply) {
  UnpackCursorInfo(Reply);
  const int32_t position = Reply.UnpackInt32();
  if (position < 0 || (position > FullTextIndexPos && position != NoIndexSelectedPos &&
                       position != PhysicalOrderPos))
    TCairnReplyReader::RaiseReplyCorrupt();
  SetCurrentIndexPos(static_cast<uint8_t>(position));
}

void TCairnCursor::UnpackResultSetInfo(TCairnReplyReader& Reply) {
  FRemoteID = Reply.UnpackInt32();
  FTableName = Reply.UnpackString(MaxTableNameLength);
  FExclusive = Reply.UnpackBoolean();
  FTemporary = Reply.UnpackBoolean();
  FResultSet = Reply.UnpackBoolean();
  FSourceTable = Reply.UnpackBoolean();
}

void TCairnCursor::UnpackResultSetFields(TCairnReplyReader& Reply) {
  const uint16_t count = Reply.UnpackUInt16();
  if (count > MaxTableFieldCount) TCairnReplyReader::RaiseReplyCorrupt();
  std::vector<TCairnFieldDefinition> definitions(count);
  for (uint16_t i = 0; i < count; ++i) {
    std::array<uint8_t, FieldDefinitionSize> bytes{};
    Reply.Unpack(bytes);
    // Names and texts are cut to their room by the reader; the compiled expression of the
    // server's process never crosses over.
    definitions[i].ReadFrom(bytes, fiComplete);
    definitions[i].ExpressionTokens = nullptr;
    if (definitions[i].ExpressionField) {
      // The packed expression follows; rebuilding it into a tree is the expression layer's.
      Reply.Skip();
    }
  }
  SetFieldMapping(std::move(definitions));
}

void TCairnCursor::OpenRemote(bool NoRemoteCall) {
  auto unpackOpen = [&](TCairnReplyReader& R) {
    TCairnTableManager& table = *FTableManager;
    // The server describes the table to the first cursor on it, and with every result set and
    // source table; later cursors share the description the table manager holds.
    if (FResultSet != FSourceTable || table.ClientUseCount() == 1)
      table.UnpackStaticTableInfo(R, RemoteEngineVersion());
    if (table.ReadOnly() || table.MarkedReadOnly()) FReadOnly = true;
    FMarkedReadOnly = table.MarkedReadOnly();
    UnpackCursorInfo(R);
    const int32_t position = R.UnpackInt32();
    if (position < 0 || (position > FullTextIndexPos && position != NoIndexSelectedPos &&
                         position != PhysicalOrderPos))
      TCairnReplyReader::RaiseReplyCorrupt();
    FLocaleID = table.LocaleID();
    FFieldCount = table.FieldCount();
    FRecordSize = table.RecordSize();
    LoadFieldDefinitions();
    FFiltersInEffect = false;
    FRangeInEffect = false;
    SetCurrentIndexPos(static_cast<uint8_t>(position));
  };
  if (NoRemoteCall) {
    // The reply that produced the cursor (a query's execution) already holds the values.
    if (FLocalReceiveBuffer.empty()) TCairnReplyReader::RaiseReplyCorrupt();
    TCairnReplyReader reader(
        std::span<const uint8_t>(FLocalReceiveBuffer).first(static_cast<size_t>(FLocalTotalSize)));
    reader.Position() = static_cast<size_t>(FLocalUnpackPos);
    unpackOpen(reader);
    FLocalUnpackPos = static_cast<int32_t>(reader.Position());
    return;
  }
  RemoteRequest(
      REQUEST_OPENCURSOR, rrByRequestCode,
      [&](TCairnRequestBuilder& R) {
        R.PackInt32(FRemoteID);
        R.PackString(FTableName);
        R.PackBoolean(FExclusive);
        R.PackBoolean(FReadOnly);
      },
      unpackOpen);
}

// ---- The cursor's own copy of a reply

void TCairnCursor::CopyReplyLocally(std::span<const uint8_t> Message) {
  TCairnReplyReader reader(Message);
  FLocalReceiveBuffer.assign(Message.begin(), Message.end());
  FLocalTotalSize = static_cast<int32_t>(reader.Message().size());
  FLocalUnpackPos = static_cast<int32_t>(RemoteHeaderSize);
}

std::vector<uint8_t> TCairnCursor::LocalUnpack() {
  if (FLocalTotalSize < static_cast<int32_t>(RemoteHeaderSize))
    TCairnReplyReader::RaiseReplyCorrupt();
  TCairnReplyReader reader(
      std::span<const uint8_t>(FLocalReceiveBuffer).first(static_cast<size_t>(FLocalTotalSize)));
  reader.Position() = static_cast<size_t>(FLocalUnpackPos);
  std::vector<uint8_t> item = reader.UnpackBytes(reader.Remaining());
  FLocalUnpackPos = static_cast<int32_t>(reader.Position());
  return item;
}

int32_t TCairnCursor::LocalSkip() {
  if (FLocalTotalSize < static_cast<int32_t>(RemoteHeaderSize))
    TCairnReplyReader::RaiseReplyCorrupt();
  TCairnReplyReader reader(
      std::span<const uint8_t>(FLocalReceiveBuffer).first(static_cast<size_t>(FLocalTotalSize)));
  reader.Position() = static_cast<size_t>(FLocalUnpackPos);
  const auto length = reader.Skip();
  FLocalUnpackPos = static_cast<int32_t>(reader.Position());
  return static_cast<int32_t>(length);
}

int32_t TCairnCursor::LocalRemaining() const {
  return std::max(0, FLocalTotalSize - FLocalUnpackPos);
}

}  // namespace cairn
