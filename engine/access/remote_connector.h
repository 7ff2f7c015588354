#pragma once
// Where a remote session component meets its connection to the server: it connects and logs in
// through the connector on activation, hands it changed live settings, and logs out through it on
// deactivation. The built-in connector works over the remote connection; tests that need answers
// no server gives install a scripted one.
//
// Thread contract: the connector is called on the thread that owns the session; the bridges it
// is given may run on the ping thread as well.

#include <cstdint>
#include <string>

#include "engine/access/remote_events.h"
#include "engine/storage/session_manager.h"

namespace cairn {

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
  TCairnRemoteProgressEvent OnSend;
  TCairnRemoteProgressEvent OnReceive;
  TCairnTraceEvent OnTrace;
  TCairnTimeoutEvent OnTimeout;
  TCairnReconnectEvent OnReconnect;
  TCairnLoginEvent OnLogin;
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
