#pragma once
// The connection thread of the administration listener: remote management of the server's
// users, databases, procedures, scheduled events and settings, its log, its client sessions and
// its main listener. Only encrypted connections and administrators get in; the configuration's
// own operations (through the engine's server administration) raise the errors of each request.
//
// Thread contract: as TCairnBaseServerThread; a request runs under its administration session's
// lock.

#include <cstdint>

#include "engine/server/base_server_thread.h"

namespace cairn::server {

class TCairnAdminSession;

// Clients older than this version (times 10,000) send no maximum connection count for a user.
inline constexpr int64_t UserMaxConnectionsVersion = 40900;

class TCairnAdminThread : public TCairnBaseServerThread {
 public:
  using TCairnBaseServerThread::TCairnBaseServerThread;

 protected:
  bool AdministrationListener() const override { return true; }
  // Also disconnects the administration session the connection served.
  void Reset() override;
  void HandleReceive(uint16_t ARequestCode, bool Callback, uint16_t CallbackType) override;

 private:
  // How this listener's handshakes make and find their sessions.
  THandshakeRules HandshakeRules();
  void HandleLogout();
  // The requests of the table, after login; false for a code that is not one of them.
  bool HandleRequest(uint16_t ARequestCode, TCairnAdminSession& Session);

  void ReplyList(const TStringList& List);
  void ReadList(TStringList& List);
};

}  // namespace cairn::server
