#pragma once
// What a remote connection tells the one who drives it: the trace record of each step and the
// handlers for logging in, reconnecting, time-outs, tracing and progress. The connection fires
// them and the session component passes them on to its own events, so both speak these types.

#include <cstdint>
#include <functional>
#include <string>

namespace cairn {

// Scoped: the bare names would clash with other kinds of the engine.
enum class TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

// One step of a remote session.
struct TTraceRecord {
  double DateTime = 0;  // when the step ended
  TTraceEventType EventType = TTraceEventType::teConnect;
  uint32_t ElapsedTime = 0;  // ms the step took
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress;
  int32_t RemotePort = 0;
  std::string RemoteService;
  std::string RemoteUser;
  uint16_t RemoteRequestID = 0;  // requests only
  std::string RemoteRequestName;
  uint32_t RemoteRequestSize = 0;
  uint16_t RemoteReplyResultID = 0;  // replies only
  std::string RemoteReplyResultName;
  uint32_t RemoteReplySize = 0;  // 27 plus the result block as unpacked
};

// Asked during login when user name or password is missing (and after a refused login); may
// change both. False declines the login.
using TCairnLoginEvent = std::function<bool(std::string& UserName, std::string& Password)>;
using TCairnReconnectEvent = std::function<void(bool& Continue, bool& StopAsking)>;
using TCairnTimeoutEvent = std::function<void(bool& StayConnected)>;
using TCairnTraceEvent = std::function<void(const TTraceRecord& TraceRecord)>;
using TCairnRemoteProgressEvent = std::function<void(int32_t NumBytes, uint16_t PercentDone)>;

}  // namespace cairn
