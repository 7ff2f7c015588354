#pragma once
// Where a remote session component meets its connection to the server: it connects and logs in
// through the connector on activation, hands it changed live settings, and logs out through it on
// deactivation. The remote connection implements the built-in connector; until it does, the
// built-in connector fails every connect as an unreachable server does (11280), so a remote
// session's activation fails cleanly and leaves the session inactive. Tests install a scripted
// one.
//
// Thread contract: the connector is called on the thread that owns the session; the bridges it
// is given may run on the ping thread as well.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/session_manager.h"

namespace cairn {

// Scoped, so that the connection's own trace kinds (with members of the same names) can live
// beside it in one translation unit.
enum class TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

// One step of a remote session as the trace event reports it.
struct TTraceRecord {
  double DateTime = 0;
  TTraceEventType EventType = TTraceEventType::teConnect;
  uint32_t ElapsedTime = 0;
  bool RemoteEncryption = false;
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress;
  int32_t RemotePort = 0;
  std::string RemoteService;
  std::string RemoteUser;
  uint16_t RemoteRequestID = 0;
  std::string RemoteRequestName;
  uint32_t RemoteRequestSize = 0;
  uint16_t RemoteReplyResultID = 0;
  std::string RemoteReplyResultName;
  uint32_t RemoteReplySize = 0;
};

// The settings of a remote session beyond those the session manager keeps itself (IsRemote,
// IsEncrypted, EncryptPassword, Host, Address, Port, Service, UserName).
struct TCairnRemoteSettings {
  uint8_t Compression = 0;
  bool Tracing = false;
  // Secret: never traced or logged.
  std::string Password;
  // Seconds.
  uint16_t TimeOut = 300;
  bool Ping = true;
  uint16_t PingInterval = 60;
};

// The session component's answers to its connection. Each is set.
struct TCairnRemoteBridges {
  std::function<void(int32_t NumBytes, uint16_t PercentDone)> OnSend;
  std::function<void(int32_t NumBytes, uint16_t PercentDone)> OnReceive;
  std::function<void(const TTraceRecord& TraceRecord)> OnTrace;
  std::function<void(bool& StayConnected)> OnTimeout;
  std::function<void(bool& Continue, bool& StopAsking)> OnReconnect;
  // Asked during login when user name or password is missing (and after a refused login); may
  // change both. False declines the login.
  std::function<bool(std::string& UserName, std::string& Password)> OnLogin;
};

class TCairnRemoteConnector {
 public:
  virtual ~TCairnRemoteConnector() = default;

  // Connects the remote session manager to its server, installs the bridges on the connection
  // (all but OnLogin from then until Logout), logs in (asking OnLogin when the credentials are
  // missing) and sends the session parameters; the login bridge is removed afterwards, also on
  // failure. A failure raises, with the session left disconnected.
  virtual void ConnectAndLogin(TCairnSessionManager& Session, const TCairnRemoteSettings& Settings,
                               const TCairnRemoteBridges& Bridges) = 0;
  // Logs out, disconnects and removes the bridges. Never raises.
  virtual void Logout(TCairnSessionManager& Session) noexcept = 0;
  // The live settings of a connected session changed.
  virtual void ApplySettings(TCairnSessionManager& Session,
                             const TCairnRemoteSettings& Settings) = 0;
  // The server's number of the session; 0 while not connected.
  virtual int32_t RemoteID(const TCairnSessionManager& Session) const = 0;
};

// The connector sessions use: the one installed, else the built-in one.
TCairnRemoteConnector& GetRemoteConnector();
// Installs a connector (nullptr returns to the built-in one); the caller keeps it alive.
void SetRemoteConnector(TCairnRemoteConnector* Value);

}  // namespace cairn
