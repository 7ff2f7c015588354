#pragma once
// The server's listeners on TCP sockets: a listening socket of the socket layer whose accepted
// connections are each served by a connection thread of the listener's protocol, the main
// protocol's or the administration protocol's, taken from the listener's thread cache.
//
// Thread contract: the server manager opens and closes a listener; its connection threads run on
// their own and end before Close returns.

#include <memory>

#include "engine/server/server_listener.h"
#include "engine/support/sockets.h"

namespace cairn::server {

class TCairnSocketListener final : public TCairnServerListener {
 public:
  TCairnSocketListener(TCairnServerManager& Server, TCairnListenerKind Kind);
  ~TCairnSocketListener() override;

  void SetAddress(std::string_view Value) override { FSocket.SetAddress(Value); }
  void SetPort(int32_t Value) override { FSocket.SetPort(Value); }
  void SetThreadCacheSize(int32_t Value) override { FSocket.SetThreadCacheSize(Value); }
  void Open() override;
  // Ends every connection of the listener and waits for its threads.
  void Close() override { FSocket.Close(); }
  int32_t LocalPort() override;

 private:
  TCairnServerManager& FServer;
  TCairnListenerKind FKind;
  TCairnServerSocket FSocket;
};

// The factory that gives a server its two socket listeners.
TCairnServerListenerFactory SocketListenerFactory();

}  // namespace cairn::server
