// The built-in connector. The remote connection (connect, login, reconnect, ping, logout) fills
// it in; until then a remote session cannot reach any server, and says so as an unreachable
// server does.

#include "engine/access/remote_connector.h"

#include <atomic>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

class TBuiltInRemoteConnector final : public TCairnRemoteConnector {
 public:
  void ConnectAndLogin(TCairnSessionManager& Session, const TCairnRemoteSettings&,
                       const TCairnRemoteBridges&) override {
    TCairnErrorContext context;
    context.RemoteName = Session.GetRemoteLocation();
    Session.Engine().RaiseError(CAIRN_REMOTECONNECT, context);
  }
  void Logout(TCairnSessionManager&) noexcept override {}
  void ApplySettings(TCairnSessionManager&, const TCairnRemoteSettings&) override {}
  int32_t RemoteID(const TCairnSessionManager&) const override { return 0; }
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
