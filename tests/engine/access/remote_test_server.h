#pragma once
// A small scripted database server for wire tests: it listens on 127.0.0.1 (any free port) on the
// engine's listener, reads each request with the shared message reader and hands it to the
// test's handler, which answers with any number of replies (none for a ping or a logout, several
// for callbacks) or closes the connection. Every request is kept for the test to check.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/access/remote_message.h"
#include "engine/support/sockets.h"

namespace cairn::testing {

struct TReceivedRequest {
  TCairnRequestHeader Header;  // as unpacked: total 27 + block, the compression byte as sent
  std::vector<uint8_t> Block;  // inflated and deciphered
  std::size_t WireSize = 0;    // the total as it came over the wire
};

// One accepted connection, as the handler sees it.
class TScriptedConnection {
 public:
  TScriptedConnection(TCairnSocketWrapper& Socket, TCairnMessageOptions& Options)
      : FSocket(Socket), FOptions(Options) {}

  void Reply(uint16_t ResultCode, std::span<const uint8_t> Results = {}) {
    TCairnOutgoingMessage reply;
    reply.Frame(ResultCode, Results, FOptions);
    reply.SendTo(FSocket, FOptions, {});
  }
  void Close() { FSocket.Close(); }
  // The framing of this connection's messages from now on.
  TCairnMessageOptions& Options() { return FOptions; }
  TCairnSocketWrapper& Socket() { return FSocket; }

 private:
  TCairnSocketWrapper& FSocket;
  TCairnMessageOptions& FOptions;
};

class TScriptedServer {
 public:
  using THandler =
      std::function<void(const TReceivedRequest& Request, TScriptedConnection& Connection)>;

  // Options: how requests are read and replies framed; Key, when given, is the cipher state of
  // every connection (each gets its own copy).
  explicit TScriptedServer(THandler Handler, TCairnMessageOptions Options = {},
                           std::optional<TCairnCryptoData> Key = std::nullopt)
      : FHandler(std::move(Handler)), FOptions(Options), FKey(std::move(Key)) {
    TCairnServerSocketWrapper& listener = FServer.SocketWrapper();
    listener.SetOnGetThread(
        [this, &listener](TCairnBaseObject*, std::unique_ptr<TCairnServerClientThread>& Thread) {
          Thread = std::make_unique<TThread>(&listener, *this);
        });
    FServer.SetAddress("127.0.0.1");
    FServer.Open();
    FPort = static_cast<uint16_t>(listener.LocalPort());
  }
  ~TScriptedServer() { FServer.Close(); }

  uint16_t Port() const { return FPort; }
  std::vector<TReceivedRequest> Requests() const {
    std::lock_guard<std::mutex> guard(FSection);
    return FRequests;
  }
  TCairnServerSocket& Socket() { return FServer; }

 private:
  class TThread : public TCairnServerClientThread {
   public:
    TThread(TCairnServerSocketWrapper* Listener, TScriptedServer& Server)
        : TCairnServerClientThread(Listener), FServer(Server) {}
    ~TThread() override { TerminateAndWait(); }

   protected:
    void ClientExecute() override {
      TCairnMessageOptions options = FServer.FOptions;
      options.TimeOut = INFINITE_TIMEOUT;  // an idle client is no failure here
      TCairnCryptoData key;
      if (FServer.FKey) {
        key = *FServer.FKey;
        options.Cipher = &key;
      }
      TCairnSocketWrapper& socket = *ClientSocketWrapper();
      TScriptedConnection connection(socket, options);
      TCairnIncomingMessage request;
      while (request.ReceiveFrom(socket, options, {}) == rrComplete) {
        TReceivedRequest received{request.RequestHeader(),
                                  {request.Block().begin(), request.Block().end()},
                                  request.WireSize()};
        {
          std::lock_guard<std::mutex> guard(FServer.FSection);
          FServer.FRequests.push_back(received);
        }
        FServer.FHandler(received, connection);
      }
    }

   private:
    TScriptedServer& FServer;
  };

  THandler FHandler;
  TCairnMessageOptions FOptions;
  std::optional<TCairnCryptoData> FKey;
  TCairnServerSocket FServer;
  uint16_t FPort = 0;
  mutable std::mutex FSection;
  std::vector<TReceivedRequest> FRequests;
};

}  // namespace cairn::testing
