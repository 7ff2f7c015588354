#pragma once
// Where the server's two listening sockets plug in. The server manager drives each listener as
// the socket layer's listening socket is driven: it sets the address, port and thread-cache size,
// opens it (which raises when it cannot listen) and closes it. Each accepted connection is the
// listener's to serve: the main listener's with a connection thread of the main protocol, the
// administration listener's with one of the administration protocol; those threads reach the
// server through the server manager and their sessions through TCairnSessionConnection.
//
// A server made without a listener factory gets listeners that accept nothing, so that its state
// (started, stopped, uptime) and everything but the network can be run in-process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace cairn::server {

class TCairnServerManager;

enum TCairnListenerKind : uint8_t { lkMain, lkAdmin };

class TCairnServerListener {
 public:
  virtual ~TCairnServerListener() = default;

  // Empty: all addresses.
  virtual void SetAddress(std::string_view Value) = 0;
  virtual void SetPort(int32_t Value) = 0;
  virtual void SetThreadCacheSize(int32_t Value) = 0;
  // Starts listening; raises when it cannot.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // The port it listens on while open (the one the system chose for port 0); -1 otherwise.
  virtual int32_t LocalPort() { return -1; }
};

// Makes the listener of one kind for a server; called twice while the server is created.
using TCairnServerListenerFactory = std::function<std::unique_ptr<TCairnServerListener>(
    TCairnServerManager& Server, TCairnListenerKind Kind)>;

}  // namespace cairn::server
