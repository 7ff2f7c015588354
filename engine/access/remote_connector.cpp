// The built-in connector: the session component's settings and events go onto the session's
// remote connection, which connects, logs in, reconnects, pings and logs out.

#include "engine/access/remote_connector.h"

#include <atomic>

#include "engine/access/remote_connection.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

TCairnRemoteConnection* ConnectionOf(const TCairnSessionManager& Session) {
  return dynamic_cast<TCairnRemoteConnection*>(Session.Connection());
}

void ApplyTo(TCairnRemoteConnection& Connection, const TCairnRemoteSettings& Settings) {
  Connection.SetCompression(Settings.Compression);
  Connection.SetTracing(Settings.Tracing);
  Connection.SetTimeOut(Settings.TimeOut);
  Connection.SetPingInterval(Settings.PingInterval);
  Connection.SetPing(Settings.Ping);
}

void InstallBridges(TCairnRemoteConnection& Connection, const TCairnRemoteBridges& Bridges) {
  Connection.SetOnSend(Bridges.OnSend);
  Connection.SetOnReceive(Bridges.OnReceive);
  Connection.SetOnTrace(Bridges.OnTrace);
  Connection.SetOnTimeout(Bridges.OnTimeout);
  Connection.SetOnReconnect(Bridges.OnReconnect);
}

class TBuiltInRemoteConnector final : public TCairnRemoteConnector {
 public:
  void ConnectAndLogin(TCairnSessionManager& Session, const TCairnRemoteSettings& Settings,
                       const TCairnRemoteBridges& Bridges) override {
    TCairnRemoteConnection& connection = AttachRemoteConnection(Session);
    connection.SetPassword(Settings.Password);
    ApplyTo(connection, Settings);
    InstallBridges(connection, Bridges);
    connection.SetOnLogin(Bridges.OnLogin);
    // The login handler belongs to the component's activation only.
    TScopeExit loginDone([&connection] { connection.SetOnLogin({}); });
    OpenRemoteSession(Session);
  }

  void Logout(TCairnSessionManager& Session) noexcept override {
    TCairnRemoteConnection* connection = ConnectionOf(Session);
    if (connection == nullptr) return;
    try {
      CloseRemoteSession(Session);
    } catch (...) {
      // Logging out never fails: the server ends a session whose connection is gone.
    }
    // The handlers point into the component; the password goes with the connection.
    connection->SetOnLogin({});
    InstallBridges(*connection, TCairnRemoteBridges{});
    Session.SetConnection(nullptr);
  }

  void ApplySettings(TCairnSessionManager& Session, const TCairnRemoteSettings& Settings) override {
    if (TCairnRemoteConnection* connection = ConnectionOf(Session)) ApplyTo(*connection, Settings);
  }

  int32_t RemoteID(const TCairnSessionManager& Session) const override {
    const TCairnRemoteConnection* connection = ConnectionOf(Session);
    return connection != nullptr && connection->Connected() ? connection->RemoteID() : 0;
  }
};

std::atomic<TCairnRemoteConnector*> InstalledConnector{nullptr};

}  // namespace

TCairnRemoteConnector& GetRemoteConnector() {
  static TBuiltInRemoteConnector builtIn;
  TCairnRemoteConnector* installed = InstalledConnector.load();
  return installed != nullptr ? *installed : builtIn;
}

void SetRemoteConnector(TCairnRemoteConnector* Value) {
  InstalledConnector.store(Value);
}

}  // namespace cairn
