// Callbacks to the client in the middle of a request: the reply being built is held aside, the
// callback goes out as a reply of its own, and for the kinds that need an answer the thread
// waits for it while serving the nested requests a callback allows. No answer, a bad message or
// a lost connection gives each kind its safe value: no retry, a rejected record, stop.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/support/scope_exit.h"

namespace cairn::server {

namespace {

bool AwaitsAnswer(uint16_t Kind) {
  return Kind != CallbackProgress && Kind != CallbackSteppedProgress && Kind != CallbackLog;
}

// The values of From's fields but the BLOBs into Record, both records of the cursor.
void TakeFieldValues(TCairnCursor& Cursor, std::span<const uint8_t> From,
                     std::span<uint8_t> Record) {
  for (int32_t Pos = 1; Pos <= Cursor.FieldCount(); ++Pos) {
    const TCairnFieldDefinition& Field = *Cursor.GetFieldDefinitionByPos(Pos);
    if (Field.DataType == dtBlob || Field.ExpressionField) continue;
    std::vector<uint8_t> Value(Field.DataSize, 0);
    bool Blank = true;
    Cursor.GetField(Pos, From, Value, Blank);
    if (Blank)
      Cursor.PutField(Pos, Record, std::nullopt);
    else
      Cursor.PutField(Pos, Record, std::span<const uint8_t>(Value));
  }
}

}  // namespace

bool TCairnServerThread::SendCallback(uint16_t Kind,
                                      const std::function<void(TCairnRequestBuilder&)>& Payload,
                                      const std::function<void(TCairnRequestReader&)>& Answer) {
  const bool Awaits = AwaitsAnswer(Kind);
  // A thread that is ending asks nothing: the operation takes the safe value.
  if (Awaits && Terminated()) return false;
  SaveReply();
  TScopeExit Restore([this] { RestoreReply(); });
  BeginReply(RemoteCallbackResultCode);
  Reply().PackUInt16(Kind);
  if (Payload) Payload(Reply());
  EncodeReply();
  const bool Sent = Send();
  if (!Awaits) return true;
  if (!Sent) CloseConnection();
  if (ReceiveCallback(Kind) != 1) return false;
  try {
    if (Answer) Answer(Request());
  } catch (const std::exception&) {
    // An answer that does not hold together is no answer.
    return false;
  }
  return true;
}

bool TCairnServerThread::CallbackPasswordNeeded() {
  bool Retry = false;
  SendCallback(CallbackPassword, {}, [&](TCairnRequestReader& R) { Retry = R.UnpackBoolean(); });
  return Retry;
}

bool TCairnServerThread::CallbackFilterRecord(TCairnServerSession& Session, TCairnCursor& Cursor,
                                              std::span<const uint8_t> Record,
                                              int32_t RecordNumber) {
  int32_t Handle = 0;
  if (ClientVersion() >= FilterCallbackCursorVersion) Handle = Session.CursorHandle(Cursor);
  bool Passes = false;
  SendCallback(
      CallbackFilter,
      [&](TCairnRequestBuilder& R) {
        R.Pack(Record.first(std::min<std::size_t>(Record.size(), Cursor.RecordSize())));
        R.PackInt32(RecordNumber);
        if (ClientVersion() >= FilterCallbackCursorVersion) R.PackInt32(Handle);
      },
      [&](TCairnRequestReader& R) { Passes = R.UnpackBoolean(); });
  return Passes;
}

void TCairnServerThread::CallbackProgressDone(uint16_t PercentDone) {
  SendCallback(CallbackProgress, [&](TCairnRequestBuilder& R) { R.PackUInt16(PercentDone); }, {});
}

void TCairnServerThread::CallbackSteppedProgressDone(std::string_view Step, uint16_t PercentDone) {
  SendCallback(CallbackSteppedProgress,
               [&](TCairnRequestBuilder& R) {
                 R.PackString(Step);
                 R.PackUInt16(PercentDone);
               },
               {});
}

void TCairnServerThread::CallbackLogMessage(std::string_view Message) {
  SendCallback(CallbackLog, [&](TCairnRequestBuilder& R) { R.PackString(Message); }, {});
}

void TCairnServerThread::CallbackDataLostAsk(uint8_t Cause, std::string_view Context,
                                             bool& Continue, bool& StopAsking) {
  bool NewContinue = false;
  bool NewStopAsking = StopAsking;
  const bool Answered = SendCallback(
      CallbackDataLost,
      [&](TCairnRequestBuilder& R) {
        R.PackByte(Cause);
        R.PackString(Context);
        R.PackBoolean(Continue);
        R.PackBoolean(StopAsking);
      },
      [&](TCairnRequestReader& R) {
        NewContinue = R.UnpackBoolean();
        NewStopAsking = R.UnpackBoolean();
      });
  // Without an answer the operation stops rather than lose data nobody agreed to lose.
  Continue = Answered && NewContinue;
  StopAsking = Answered ? NewStopAsking : StopAsking;
}

void TCairnServerThread::CallbackAskAbort(uint16_t Kind,
                                          const std::function<void(TCairnRequestBuilder&)>& Head,
                                          bool& Abort) {
  bool NewAbort = true;
  const bool Answered = SendCallback(
      Kind,
      [&](TCairnRequestBuilder& R) {
        Head(R);
        R.PackBoolean(Abort);
      },
      [&](TCairnRequestReader& R) { NewAbort = R.UnpackBoolean(); });
  // Nobody left to watch the operation: it stops.
  Abort = !Answered || NewAbort;
}

void TCairnServerThread::CallbackAbortProgressAsk(uint16_t PercentDone, bool& Abort) {
  CallbackAskAbort(
      CallbackAbortProgress, [&](TCairnRequestBuilder& R) { R.PackUInt16(PercentDone); }, Abort);
}

void TCairnServerThread::CallbackProcedureProgressAsk(std::string_view Status, uint16_t PercentDone,
                                                      bool& Abort) {
  CallbackAskAbort(
      CallbackProcedureProgress,
      [&](TCairnRequestBuilder& R) {
        R.PackString(Status);
        R.PackUInt16(PercentDone);
      },
      Abort);
}

uint8_t TCairnServerThread::CallbackCacheErrorAsk(TCairnCursor& Cursor, int32_t RecordNumber,
                                                  std::span<uint8_t> Record,
                                                  std::span<const uint8_t> OldRecord,
                                                  const std::exception& E, uint8_t OperationType,
                                                  bool Retrying) {
  const std::size_t Size = Cursor.RecordSize();
  // Each buffer goes as exactly one record of the cursor.
  auto Sized = [Size](std::span<const uint8_t> Bytes) {
    std::vector<uint8_t> Copy(Size, 0);
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), Size), Copy.begin());
    return Copy;
  };
  uint8_t Response = 0;
  SendCallback(
      CallbackCacheError,
      [&](TCairnRequestBuilder& R) {
        R.Pack(Sized(Record));
        R.Pack(Sized(OldRecord));
        R.PackInt32(RecordNumber);
        R.PackByte(OperationType);
        if (ClientVersion() >= CacheErrorRetryingVersion) R.PackBoolean(Retrying);
        PackErrorContext(E);
        // The callback's result code is its own: the handler gets the error's code after the
        // context, where a reader of the context alone stops.
        R.PackUInt16(ErrorCodeOf(E));
      },
      [&](TCairnRequestReader& R) {
        const uint8_t Answer = R.UnpackByte();
        // A retry may bring the record with the values the client's handler fixed; only the
        // fields' values are taken from it, never its BLOB references.
        if (Answer == CacheResponseRetry && R.Remaining() > 0) {
          std::vector<uint8_t> Fixed = R.UnpackBytes(Size);
          if (Fixed.size() != Size) TCairnReplyReader::RaiseReplyCorrupt();
          TakeFieldValues(Cursor, Fixed, Record);
        }
        Response = Answer;
      });
  return Response;
}

// ---- Installing the senders for one request

TCairnServerThread::TCursorEvents::TCursorEvents(TCairnServerThread& Thread, TCairnCursor& Cursor)
    : FCursor(Cursor) {
  FCursor.SetOnProgress([&Thread](uint16_t Percent) { Thread.CallbackProgressDone(Percent); });
  FCursor.SetOnSteppedProgress([&Thread](std::string_view Step, uint16_t Percent) {
    Thread.CallbackSteppedProgressDone(Step, Percent);
  });
  FCursor.SetOnLog([&Thread](std::string_view Message) { Thread.CallbackLogMessage(Message); });
  FCursor.SetOnDataLost(
      [&Thread](uint8_t Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
        Thread.CallbackDataLostAsk(Cause, Context, Continue, StopAsking);
      });
}

TCairnServerThread::TCursorEvents::TCursorEvents(TCairnServerThread& Thread, TCairnCursor& Cursor,
                                                 const TEventsWanted& Wanted)
    : TCursorEvents(Thread, Cursor) {
  if (!Wanted.Progress) FCursor.SetOnProgress({});
  if (!Wanted.SteppedProgress) FCursor.SetOnSteppedProgress({});
  if (!Wanted.Log) FCursor.SetOnLog({});
  if (!Wanted.DataLost) FCursor.SetOnDataLost({});
}

TCairnServerThread::TCursorEvents::~TCursorEvents() {
  FCursor.SetOnProgress({});
  FCursor.SetOnSteppedProgress({});
  FCursor.SetOnLog({});
  FCursor.SetOnDataLost({});
}

TCairnServerThread::TSessionEvents::TSessionEvents(TCairnServerThread& Thread,
                                                   TCairnSessionManager& Session)
    : FSession(Session) {
  FSession.SetOnPassword(
      [&Thread](TCairnSessionManager&) { return Thread.CallbackPasswordNeeded(); });
  FSession.SetOnProcedureProgress(
      [&Thread](std::string_view Status, uint16_t PercentDone, bool& Abort) {
        Thread.CallbackProcedureProgressAsk(Status, PercentDone, Abort);
      });
}

TCairnServerThread::TSessionEvents::~TSessionEvents() {
  FSession.SetOnPassword({});
  FSession.SetOnProcedureProgress({});
}

TCairnFilterEvent ClientFilterEvent(TCairnServerSession& Session) {
  // The filter outlives the request that added it, and the session may be served by another
  // connection by the time a record is tested: the connection is looked up at each call.
  return [&Session](TCairnCursor& Cursor, int32_t, std::span<const uint8_t> Record,
                    int32_t RecordNumber) {
    auto* Thread = dynamic_cast<TCairnServerThread*>(Session.Thread());
    if (Thread == nullptr) return false;
    return Thread->CallbackFilterRecord(Session, Cursor, Record, RecordNumber);
  };
}

}  // namespace cairn::server
