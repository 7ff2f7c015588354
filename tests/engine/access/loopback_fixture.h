#pragma once
// A remote session over a real TCP connection on 127.0.0.1, to either of two servers:
// - the model server on the scripted test server, which answers the connection's requests the
//   way a database server does (connect, reconnect, login, logout, ping, session parameters,
//   databases, passwords) and lets a test answer any request its own way;
// - the built server program, started as a child on temporary files (its configuration, and the
//   database "Agency" published from a folder of its own) on a free port, and stopped with
//   SIGTERM. Its credentials are the administrator's.
// Cases that need a scripted answer or look at the requests on the server side call
// RequireScriptedServer, which skips them against the program. What the client itself sent is
// visible in both modes through the trace records.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/access/remote_connection.h"
#include "engine/access/remote_message.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/signature.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/byte_order.h"
#include "tests/engine/access/remote_test_server.h"
#include "tests/engine/cursor/fake_remote_session.h"
#include "tests/engine/support/server_process.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::testing {

// The parameters of a request, item by item.
inline std::vector<std::vector<uint8_t>> RequestItems(const TReceivedRequest& Request) {
  std::vector<std::vector<uint8_t>> items;
  std::size_t at = 0;
  const std::vector<uint8_t>& block = Request.Block;
  while (at + 4 <= block.size()) {
    const std::size_t length = GetU32LE(block, at);
    at += 4;
    if (at + length > block.size()) break;
    items.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(at),
                       block.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return items;
}

inline std::vector<uint8_t> CurrencyBytes(int64_t ScaledValue) {
  std::vector<uint8_t> bytes(8);
  PutU64LE(bytes, 0, static_cast<uint64_t>(ScaledValue));
  return bytes;
}

// Answers like a database server; Hook answers first when it wants to.
class TModelServer {
 public:
  using THook = std::function<bool(const TReceivedRequest& Request, TScriptedConnection& Reply)>;

  static constexpr int32_t SessionNumber = 17;
  static constexpr int32_t DatabaseID = 31;

  // Settings read by the server thread; set them before the client connects.
  int32_t Version = ClientEngineVersion;
  int32_t BuildNumber = 7;
  std::string UniqueID = "U-17";
  uint16_t ConnectRefusal = 0;
  uint16_t ReconnectRefusal = 0;
  std::string UserName = "Admin";
  std::string Password = "secret";
  std::string EncryptPassword;
  // Replies framed at this level (to a client of 4.50).
  uint8_t ReplyCompression = 0;

  explicit TModelServer(std::string AEncryptPassword)
      : EncryptPassword(std::move(AEncryptPassword)),
        FServer([this](const TReceivedRequest& R, TScriptedConnection& C) { Answer(R, C); }) {}

  uint16_t Port() const { return FServer.Port(); }
  std::vector<TReceivedRequest> Requests() const { return FServer.Requests(); }
  void SetHook(THook Value) {
    std::lock_guard<std::mutex> guard(FSection);
    FHook = std::move(Value);
  }
  // The credentials of the last login as the server deciphered them.
  std::pair<std::string, std::string> LastLogin() const {
    std::lock_guard<std::mutex> guard(FSection);
    return FLastLogin;
  }

 private:
  TCairnCryptoData NewKey() const {
    return GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString(EncryptPassword));
  }

  // Messages after the connect exchange are enciphered when the client said so.
  void Introduced(TScriptedConnection& Connection, bool Encrypted) {
    Connection.Options().PeerEngineVersion = ClientEngineVersion;
    Connection.Options().Compression = ReplyCompression;
    if (!Encrypted) return;
    std::lock_guard<std::mutex> guard(FSection);
    FKeys.push_back(NewKey());
    Connection.Options().Cipher = &FKeys.back();
  }

  void Answer(const TReceivedRequest& Request, TScriptedConnection& Connection) {
    THook hook;
    {
      std::lock_guard<std::mutex> guard(FSection);
      hook = FHook;
    }
    if (hook && hook(Request, Connection)) return;
    const std::vector<std::vector<uint8_t>> items = RequestItems(Request);
    switch (Request.Header.RequestCode) {
      case REQUEST_CONNECTPARAMS: {
        if (ConnectRefusal != 0) return Connection.Reply(ConnectRefusal);
        TReplyItems reply;
        reply.Int32(SessionNumber).Bytes(CurrencyBytes(Version));
        if (Version >= BuildNumberVersion) reply.Int32(BuildNumber);
        reply.Text("Model server");
        if (Version >= UniqueSessionIDVersion) reply.Text(UniqueID);
        Connection.Reply(0, reply.Data());
        Introduced(Connection, items.size() > 1 && items[1] == std::vector<uint8_t>{1});
        return;
      }
      case REQUEST_RECONNECT:
        Connection.Reply(ReconnectRefusal);
        if (ReconnectRefusal == 0)
          Introduced(Connection, items.size() > 2 && items[2] == std::vector<uint8_t>{1});
        return;
      case REQUEST_LOGIN: {
        std::vector<uint8_t> block = items.size() > 1 ? items[1] : std::vector<uint8_t>{};
        TCairnCryptoData key = NewKey();
        GetEngineManager().CodecHooks().Decrypt(key, block);
        std::string user;
        std::string password;
        if (!block.empty() && block[0] + 1u < block.size()) {
          user.assign(block.begin() + 1, block.begin() + 1 + block[0]);
          const std::size_t at = 1 + block[0];
          if (at + 1 + block[at] <= block.size())
            password.assign(block.begin() + static_cast<std::ptrdiff_t>(at + 1),
                            block.begin() + static_cast<std::ptrdiff_t>(at + 1 + block[at]));
        }
        {
          std::lock_guard<std::mutex> guard(FSection);
          FLastLogin = {user, password};
        }
        const bool valid = user == UserName && password == Password;
        return Connection.Reply(valid ? 0 : CAIRN_REMOTEINVLOGIN);
      }
      case REQUEST_PING:
      case REQUEST_LOGOUT:
      case REQUEST_CALLBACKRESPONSE:
        return;  // nothing comes back
      case REQUEST_OPENDATADIR:
        return Connection.Reply(0, TReplyItems().Int32(DatabaseID).Byte(0).Data());
      default:
        return Connection.Reply(0);
    }
  }

  mutable std::mutex FSection;
  THook FHook;
  std::list<TCairnCryptoData> FKeys;
  std::pair<std::string, std::string> FLastLogin;
  TScriptedServer FServer;
};

// The servers a remote session can talk to.
enum class TServerKind { Scripted, Program };

inline std::string ServerKindName(TServerKind Kind) {
  return Kind == TServerKind::Scripted ? "Scripted" : "Program";
}

// The built server program on temporary files: its configuration and the database "Agency".
class TServerProgram {
 public:
  static constexpr const char* DatabaseName = "Agency";

  TServerProgram() {
    std::filesystem::create_directories(DatabaseFolder());
    FProcess.Start({"--config", FFiles.File("loopback.scf"), "--database",
                    std::string(DatabaseName) + "=" + DatabaseFolder(), "--address", "127.0.0.1",
                    "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0",
                    // Backups and exports outside the database go to the files' folder.
                    "--exchange-folder", OtherFolder()});
  }
  ~TServerProgram() { FProcess.Stop(); }

  bool Started() const { return FProcess.Started(); }
  uint16_t Port() const { return static_cast<uint16_t>(FProcess.MainPort()); }
  std::string Output() const { return FProcess.Output(); }
  // The folder of "Agency", with a trailing "/".
  std::string DatabaseFolder() const { return FFiles.Path() + "agency/"; }
  // A folder of the server's machine outside every database folder: the exchange folder.
  std::string OtherFolder() const { return FFiles.Path(); }

 private:
  TTempDirectory FFiles;
  server::testing::TServerProcess FProcess;
};

// The server a test talks to.
class TLoopbackServer {
 public:
  explicit TLoopbackServer(TServerKind Kind = TServerKind::Scripted) {
    if (Kind == TServerKind::Scripted) {
      FEncryptPassword = DEFAULT_ENCRYPTION_PASSWORD;
      FModel = std::make_unique<TModelServer>(FEncryptPassword);
      FPort = FModel->Port();
      FUserName = FModel->UserName;
      FPassword = FModel->Password;
    } else {
      FEncryptPassword = server::testing::TestEncryptionPassword;
      FProgram = std::make_unique<TServerProgram>();
      FPort = FProgram->Port();
      FUserName = "Admin";
      FPassword = server::testing::TestAdminPassword;
    }
  }
  // For SetUp: a server program must be up first.
  void ExpectReady() const {
    if (!FProgram) return;
    ASSERT_TRUE(FProgram->Started()) << "the server program did not start: " << FProgram->Output();
  }

  // For TearDown: what a failing case's server program said.
  void ShowOutputOnFailure() const {
    if (FProgram && ::testing::Test::HasFailure())
      std::cerr << "The server program's output:\n" << FProgram->Output();
  }

  bool Scripted() const { return FModel != nullptr; }
  TModelServer& Model() { return *FModel; }
  TServerProgram& Program() { return *FProgram; }
  uint16_t Port() const { return FPort; }
  const std::string& UserName() const { return FUserName; }
  const std::string& Password() const { return FPassword; }
  const std::string& EncryptPassword() const { return FEncryptPassword; }
  // The database the server publishes.
  std::string DatabaseName() const { return Scripted() ? "Agency" : TServerProgram::DatabaseName; }

  static uint16_t FreePort() {
    TCairnServerSocket probe;
    probe.SetAddress("127.0.0.1");
    probe.Open();
    const auto port = static_cast<uint16_t>(probe.SocketWrapper().LocalPort());
    probe.Close();
    return port;
  }

 private:
  std::string FEncryptPassword;
  std::unique_ptr<TModelServer> FModel;
  std::unique_ptr<TServerProgram> FProgram;
  uint16_t FPort = 0;
  std::string FUserName;
  std::string FPassword;
};

// A connection case, run against each kind of server.
class TLoopbackTest : public ::testing::TestWithParam<TServerKind> {
 protected:
  TLoopbackTest() : FServer(GetParam()) {
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FUserName = FServer.UserName();
    FPassword = FServer.Password();
    FSession->SetAddress("127.0.0.1");
    FSession->SetPort(FServer.Port());
    FSession->SetEncryptPassword(FServer.EncryptPassword());
    FSession->SetUserName(FUserName);
    FConnection = &AttachRemoteConnection(*FSession);
    FConnection->SetPassword(FPassword);
    FConnection->SetTimeOut(20);
    FConnection->SetTracing(true);
    FConnection->SetOnTrace([this](const TTraceRecord& Record) {
      std::lock_guard<std::mutex> guard(FTraceSection);
      FTrace.push_back(Record);
    });
  }
  ~TLoopbackTest() override {
    // The cases' handlers point into their bodies, which are gone by now.
    FConnection->SetOnSend({});
    FConnection->SetOnReceive({});
    FConnection->SetOnReconnect({});
    FConnection->SetOnTimeout({});
    FConnection->SetOnLogin({});
    FSession->SetOnPassword({});
    FSession->SetOnProcedureProgress({});
    CloseRemoteSession(*FSession);
    FSession->SetConnection(nullptr);
  }
  void SetUp() override { FServer.ExpectReady(); }
  void TearDown() override { FServer.ShowOutputOnFailure(); }

  bool Scripted() const { return FServer.Scripted(); }
  TModelServer& Model() { return FServer.Model(); }
  TCairnSessionManager& Session() { return *FSession; }
  TCairnRemoteConnection& Connection() { return *FConnection; }

  // The codes of the requests the client sent, as traced.
  std::vector<uint16_t> SentCodes() {
    std::lock_guard<std::mutex> guard(FTraceSection);
    std::vector<uint16_t> codes;
    for (const TTraceRecord& record : FTrace)
      if (record.EventType == TTraceEventType::teRequest) codes.push_back(record.RemoteRequestID);
    return codes;
  }
  std::vector<TTraceRecord> Trace() {
    std::lock_guard<std::mutex> guard(FTraceSection);
    return FTrace;
  }
  void ClearTrace() {
    std::lock_guard<std::mutex> guard(FTraceSection);
    FTrace.clear();
  }
  // The requests of one code the model server received.
  std::vector<TReceivedRequest> Received(uint16_t Code) {
    std::vector<TReceivedRequest> found;
    for (const TReceivedRequest& request : Model().Requests())
      if (request.Header.RequestCode == Code) found.push_back(request);
    return found;
  }
  // Waits (up to 20 s) until the client has sent Count requests of Code.
  bool WaitForSent(uint16_t Code, std::size_t Count) {
    for (int i = 0; i < 2000; ++i) {
      const std::vector<uint16_t> codes = SentCodes();
      if (static_cast<std::size_t>(std::count(codes.begin(), codes.end(), Code)) >= Count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static uint16_t FreePort() { return TLoopbackServer::FreePort(); }

  TLoopbackServer FServer;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnRemoteConnection* FConnection = nullptr;
  std::string FUserName;
  std::string FPassword;
  std::mutex FTraceSection;
  std::vector<TTraceRecord> FTrace;
};

// Names the instances of a case after the server kind.
inline std::string ServerKindParamName(const ::testing::TestParamInfo<TServerKind>& Info) {
  return ServerKindName(Info.param);
}

#define RequireScriptedServer() \
  if (!Scripted()) GTEST_SKIP() << "needs the scripted server's answers"

}  // namespace cairn::testing
