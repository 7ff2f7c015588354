// The server's listeners on TCP sockets.

#include "engine/server/socket_listener.h"

#include "engine/server/admin_thread.h"
#include "engine/server/server_thread.h"

namespace cairn::server {

TCairnSocketListener::TCairnSocketListener(TCairnServerManager& Server, TCairnListenerKind Kind)
    : FServer(Server), FKind(Kind) {
  FSocket.SocketWrapper().SetOnGetThread(
      [this](TCairnBaseObject*, std::unique_ptr<TCairnServerClientThread>& Thread) {
        TCairnServerSocketWrapper* Listener = &FSocket.SocketWrapper();
        if (FKind == lkMain)
          Thread = std::make_unique<TCairnServerThread>(FServer, Listener);
        else
          Thread = std::make_unique<TCairnAdminThread>(FServer, Listener);
      });
}

TCairnSocketListener::~TCairnSocketListener() {
  try {
    FSocket.Close();
  } catch (...) {
    // Closing leaves nothing to undo.
  }
}

void TCairnSocketListener::Open() {
  // Requests and replies are small and answered at once: no delay for coalescing.
  FSocket.Open(/*NoDelay=*/true);
}

int32_t TCairnSocketListener::LocalPort() {
  return FSocket.Opened() ? FSocket.SocketWrapper().LocalPort() : -1;
}

TCairnServerListenerFactory SocketListenerFactory() {
  return [](TCairnServerManager& Server, TCairnListenerKind Kind) {
    return std::unique_ptr<TCairnServerListener>(
        std::make_unique<TCairnSocketListener>(Server, Kind));
  };
}

}  // namespace cairn::server
