/*
 * Carries one request to the server and brings back its final reply. RunRemoteRequest keeps the
 * connection's scope open from before the connection check until Unpack has returned.
 * ReceiveFinalReply passes callback replies to ServeCallback until a message ends the exchange.
 * HandlerFailed travels back by reference, since the exception alone does not show whether the
 * connection or the caller's handler failed.
 */
#include "engine/access/remote_request.h"

#include <span>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

[[noreturn]] void RaiseConnectionLost(TCairnSessionManager& Session,
                                      TCairnRemoteSession& Connection) {
  TCairnErrorContext context;
  context.RemoteName = Connection.RemoteLocation();
  Session.Engine().RaiseError(CAIRN_REMOTECOMMLOST, context);
}

// The replies up to the final one; HandlerFailed tells a handler's failure from the connection's.
std::span<const uint8_t> ReceiveFinalReply(TCairnRemoteSession& Connection,
                                           const TCairnCallbackServer& ServeCallback,
                                           bool& HandlerFailed) {
  for (;;) {
    uint16_t callbackType = 0;
    std::span<const uint8_t> message = Connection.Receive(callbackType);
    TCairnReplyReader reply(message);
    // With an empty ServeCallback even a callback reply is returned as the final one.
    if (reply.Header().ResultCode != RemoteCallbackResultCode || !ServeCallback) return message;
    bool served = false;
    try {
      served = ServeCallback(callbackType, reply);
    } catch (...) {
      HandlerFailed = true;
      throw;
    }
    if (!served) return message;
  }
}

}  // namespace

void RunRemoteRequest(TCairnSessionManager& Session, const TCairnRequestBuilder& Request,
                      const TCairnCallbackServer& ServeCallback,
                      const std::function<void(TCairnReplyReader&)>& Unpack, bool CheckConnection) {
  TCairnRemoteSession& connection = Session.RemoteConnection();
  TCairnRemoteRequestScope scope(connection);
  if (CheckConnection) connection.CheckForConnection();
  std::span<const uint8_t> reply;
  for (int32_t attempt = 1;; ++attempt) {
    bool handlerFailed = false;
    try {
      connection.Send(Request.RequestCode(), Request.Parameters());
      reply = ReceiveFinalReply(connection, ServeCallback, handlerFailed);
      break;
    } catch (const EAbort&) {
      if (handlerFailed) throw;
      // The wait was given up: whether the server ran the request is unknown.
      RaiseConnectionLost(Session, connection);
    } catch (...) {
      // A failure at attempt 1 reconnects and may loop to attempt 2; a failure there goes to the
      // caller, so a request is sent at most twice.
      if (handlerFailed || attempt > 1) throw;
      connection.HandleReconnect();
      if (!IsRepeatableRequest(Request.RequestCode())) RaiseConnectionLost(Session, connection);
    }
  }
  // Stays outside the loop's try: raised inside it, an error would be handled as a broken
  // connection and could cause a resend.
  connection.CheckForException();
  TCairnReplyReader reader(reply);
  if (Unpack) Unpack(reader);
}

}  // namespace cairn
