#pragma once
// An engine that runs as a server with a host keeping its log in memory, a server made on it
// over a configuration file in a temporary directory, and a stand-in for a connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/server/server_host.h"
#include "engine/server/server_manager.h"
#include "engine/server/socket_listener.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/server_admin.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::server::testing {

using cairn::testing::TTempDirectory;

template <typename Call>
ECairnEngineError Raised(Call&& C) {
  try {
    C();
  } catch (const ECairnEngineError& E) {
    return E;
  }
  throw std::logic_error("no engine error was raised");
}

inline std::vector<std::string> Items(const TStringList& List) {
  std::vector<std::string> Result;
  for (int32_t I = 0; I < List.Count(); ++I) Result.push_back(List[I]);
  return Result;
}

// A connection as a session sees it; closing it only counts (and may run a hook).
class TFakeConnection : public TCairnSessionConnection {
 public:
  std::string Address = "127.0.0.1";
  std::string Process = "DELIVERY01-4711";
  uint32_t ClientThreadTag = 7;
  std::string UniqueID;
  bool Encrypted = false;
  std::atomic<int32_t> SessionHandle{0};
  std::atomic<int32_t> Closed{0};
  std::function<void()> OnClose;

  std::string ClientAddress() const override { return Address; }
  std::string ClientProcess() const override { return Process; }
  uint32_t ClientThread() const override { return ClientThreadTag; }
  std::string ClientUniqueID() const override { return UniqueID; }
  bool ClientEncrypted() const override { return Encrypted; }
  int64_t ClientVersion() const override { return 45000; }
  uint32_t ThreadID() const override { return 99; }
  uint16_t RequestCode() const override { return 0; }
  void SetSessionHandle(int32_t Handle) override { SessionHandle = Handle; }
  void CloseConnection() override {
    ++Closed;
    if (OnClose) OnClose();
  }
};

// The engine, its host and a temporary directory for the configuration; Make builds the server.
class TServerFixture : public ::testing::Test {
 protected:
  TServerFixture() { Engine.SetIsServer(true); }

  std::string ConfigFile() const { return Dir.File("dazoro.scf"); }

  TCairnServerArguments Arguments() const {
    TCairnServerArguments A;
    A.ServerName = "DAZORO";
    A.ServerDescription = "Cairn Database Server";
    A.ServerMainPort = 12005;
    A.ServerMainThreadCacheSize = 10;
    A.ServerAdminPort = 12006;
    A.ServerAdminThreadCacheSize = 1;
    A.ServerConfigFileName = ConfigFile();
    return A;
  }

  TCairnServerManager& Make(const TCairnServerArguments& A, TCairnServerOptions Options = {}) {
    Server.reset();
    Server = std::make_unique<TCairnServerManager>(Engine, A, Options);
    return *Server;
  }
  TCairnServerManager& Make() { return Make(Arguments()); }
  // A server whose listeners take sockets on free ports of 127.0.0.1.
  TCairnServerManager& MakeListening(std::string_view EncryptionPassword) {
    TCairnServerArguments A = Arguments();
    A.ServerMainAddress = A.ServerAdminAddress = "127.0.0.1";
    A.ServerMainPort = A.ServerAdminPort = 0;
    A.ServerEncryptionPassword = std::string(EncryptionPassword);
    TCairnServerOptions Options;
    Options.ListenerFactory = SocketListenerFactory();
    return Make(A, Options);
  }

  std::vector<std::string> LogTexts() const {
    std::vector<std::string> Texts;
    for (int32_t I = 1; I <= Host.LogStore().Count(); ++I)
      Texts.push_back(Host.LogStore().Record(I).Text);
    return Texts;
  }
  bool Logged(const std::string& Text) const {
    const auto Texts = LogTexts();
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
  }
  int32_t CountLogged(const std::string& Text) const {
    const auto Texts = LogTexts();
    return static_cast<int32_t>(std::count(Texts.begin(), Texts.end(), Text));
  }

  TTempDirectory Dir;
  TCairnEngineManager Engine;
  mutable TCairnServerHost Host{Engine, ""};
  std::unique_ptr<TCairnServerManager> Server;
};

}  // namespace cairn::server::testing
