#pragma once
// The one exchange every remote branch of a session and its databases follows: the connection's
// lock for the whole exchange, a connection check (asking the application before it reconnects),
// one request, its replies with the server callbacks the caller serves, and the server's error
// raised. A request whose reply was lost is sent again after the reconnect only when repeating
// it cannot change the outcome (IsRepeatableRequest); any other fails with 11276, since whether
// the server ran it is unknown.

#include <cstdint>
#include <functional>

namespace cairn {

class TCairnReplyReader;
class TCairnRequestBuilder;
class TCairnSessionManager;

// Serves one callback reply of the given type and answers true, or answers false for a type it
// does not serve, which then ends the exchange as its reply.
using TCairnCallbackServer = std::function<bool(uint16_t CallbackType, TCairnReplyReader& Reply)>;

// Runs Request over the session's connection (11280 without one) and hands the final reply to
// Unpack. A callback handler's failure ends the exchange at once, without a retry.
void RunRemoteRequest(TCairnSessionManager& Session, const TCairnRequestBuilder& Request,
                      const TCairnCallbackServer& ServeCallback,
                      const std::function<void(TCairnReplyReader&)>& Unpack,
                      bool CheckConnection = true);

}  // namespace cairn
