// Requests as the server reads them. The main server runs in this process on a free port of
// 127.0.0.1, with the database "Meals" holding the sample table Clients in a scratch folder and
// a user that may read, write, create, alter and maintain there. Each input is a session on a
// connection that has made its handshake and logged in (the server's handles then start from 1
// every time, as the seeds expect): every part goes as one framed request (its first two bytes
// the request code, little-endian, the rest the parameter block) and its reply is read; a part
// that gets no reply, or a connection the server closed, ends the session. Then the session
// logs out, whatever it left behind is removed, and a fresh connection makes its handshake, has
// a plain request answered and logs in: a server that no longer does any of that is a finding of
// the input just run, as is any crash or sanitizer report in its handlers. That connection is
// the next input's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/remote_login.h"
#include "engine/access/remote_message.h"
#include "engine/server/server_host.h"
#include "engine/server/server_manager.h"
#include "engine/server/socket_listener.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/os_layer.h"
#include "engine/support/sockets.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"

using namespace cairn;
using namespace cairn::fuzz;

namespace {

constexpr std::size_t MaxParts = 16;
constexpr const char* EncryptionPassword = "request-fuzz-cipher";
constexpr const char* UserName = "Fuzz";
constexpr const char* UserPassword = "fuzz-pw";
// Waits for a reply to a fuzzed request; the handshake, login and logout wait longer.
constexpr uint32_t PartTimeOut = 500;
constexpr uint32_t SureTimeOut = 20000;

// Everything but backup, restore, drop and rename: those would write outside the scratch
// folder or take the sample table away from every later input.
constexpr int32_t FuzzRights = RightBit(drRead) | RightBit(drInsert) | RightBit(drUpdate) |
                               RightBit(drDelete) | RightBit(drCreate) | RightBit(drAlter) |
                               RightBit(drMaintain);

[[noreturn]] void ServerBroken(const char* What, int Code = -1) {
  std::fprintf(stderr, "fuzz finding: the server %s (%d)\n", What, Code);
  std::abort();
}

// The server engine, its host and the running main server, made once per process. At the
// process's end the listener stops before the scratch folder and the client's engine go (they
// were made first, so they are taken down after it); the rest is left to the exit.
struct TFuzzServer {
  TCairnEngineManager Engine;
  std::unique_ptr<server::TCairnServerHost> Host;
  server::TCairnServerManager* Server = nullptr;  // the engine's
  int32_t Port = 0;
  // The engine's sessions and open disk files while no client is served.
  int32_t IdleSessions = 0;
  int32_t IdleFiles = 0;

  static TFuzzServer& Get() {
    static TFuzzServer* instance = new TFuzzServer();
    return *instance;
  }

  void ResetPassword() { Server->Configuration().ModifyUserPassword(UserName, UserPassword); }

  // Removes the sessions an input left: one whose connection the server closed stays as a dead
  // session with its databases, cursors and locks. Returns once none is registered, so that the
  // next session gets the first handle.
  void RemoveLeftSessions() {
    const uint32_t start = TickCount();
    for (;;) {
      std::vector<int32_t> handles;
      Server->BeginSessionScan();
      int32_t handle = 0;
      server::TCairnBaseSession* session = nullptr;
      while (Server->NextSession(handle, session, 0, false, 0)) handles.push_back(handle);
      Server->EndSessionScan();
      if (handles.empty()) return;
      for (const int32_t left : handles) {
        try {
          Server->RemoveServerSession(left);
        } catch (const ECairnEngineError&) {
          // Still busy with the input's last request: tried again.
        }
      }
      WaitABit(start, "kept a session of an ended connection");
    }
  }

  // Returns once the engine has freed what the removed sessions held: their engine sessions,
  // their files and their in-memory tables. Only the session of the next input's connection is
  // left, so that no input finds what an earlier one left.
  void AwaitFreedSessions() {
    const uint32_t start = TickCount();
    while (Engine.SessionCount() > IdleSessions + 1 ||
           Engine.RegisteredFileCount(false) > IdleFiles)
      WaitABit(start, "kept what an ended session held");
    // The last session of the client process takes its in-memory tables along, unless the next
    // session is made first.
    Server->DeleteAllMemoryFiles();
  }

 private:
  // A short wait for the server's threads; a finding once they have had SureTimeOut.
  static void WaitABit(uint32_t Start, const char* What) {
    if (TickDifference(Start, TickCount()) > SureTimeOut) ServerBroken(What);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  TFuzzServer() {
    GetEngineManager();
    const std::string folder = ScratchDirectory() + "meals";
    std::filesystem::create_directories(folder);
    MakeTable(folder);
    // As the server program starts one: the engine makes the server as it initializes.
    // The log goes nowhere: kept in memory it would grow with every input.
    Host = std::make_unique<server::TCairnServerHost>(Engine, "/dev/null");
    server::TCairnServerOptions options;
    options.ListenerFactory = server::SocketListenerFactory();
    server::InstallServerManagerFactory(Engine, std::move(options));
    Engine.SetIsServer(true);
    Engine.Initialize("cairn.lck", "FUZZ", "Cairn Database Server", "127.0.0.1", 0, 4, "127.0.0.1",
                      0, 1, false, EncryptionPassword, ScratchDirectory() + "fuzz.scf");
    Server = static_cast<server::TCairnServerManager*>(Engine.ServerAdmin().Server());
    if (Server == nullptr) ServerBroken("was not made");
    server::TCairnServerConfiguration& config = Server->Configuration();
    // One iteration: the login of every input checks the same hash, only quicker, and the
    // password requests of the fuzzed sessions hash as quickly.
    config.SetPasswordHashIterations(1);
    bool directoryError = false;
    if (!config.AddDatabase("Meals", "", folder, directoryError) ||
        !config.AddUser(UserName, UserPassword, "", false, 5) ||
        !config.AddDatabaseUser("Meals", UserName, FuzzRights))
      ServerBroken("refused its fuzz configuration");
    // Room for the connections of sessions that time out while their server threads still
    // work; the server's temporary files go to the scratch folder.
    bool denyLogins = false;
    uint16_t maxConnect = 0, connectTimeout = 0, deadInterval = 0, deadExpires = 0, maxDead = 0;
    std::string temporary;
    TStringList authorized, blocked;
    config.GetServer(denyLogins, maxConnect, connectTimeout, deadInterval, deadExpires, maxDead,
                     temporary, authorized, blocked);
    config.ModifyServer(false, 64, connectTimeout, deadInterval, deadExpires, maxDead,
                        ScratchDirectory(), authorized, blocked);
    Server->StartMainServer();
    Port = Server->ListeningMainPort();
    if (Port <= 0) ServerBroken("did not listen");
    IdleSessions = Engine.SessionCount();
    IdleFiles = Engine.RegisteredFileCount(false);
    std::atexit([] { Get().Server->StopMainServer(); });
  }

  // The sample table, made by an engine of its own that is gone before the server opens it.
  static void MakeTable(const std::string& Folder) {
    TCairnEngineManager maker;
    maker.Initialize();
    TCairnSessionManager* session = nullptr;
    maker.StartSession(session);
    TCairnDatabaseManager* database = session->OpenDatabase("Meals", Folder + "/");
    MakeSampleTable(*database, "Clients", true, 12);
    session->CloseDatabase(database);
  }
};

// The message buffers every connection of the process uses in turn, and the cipher state each
// starts from: made once, as buffers this large cost an allocation of whole pages each time and
// the cipher's key schedule is slow to build.
struct TMessageBuffers {
  TCairnIncomingMessage Incoming;
  TCairnOutgoingMessage Outgoing;
  const TCairnCryptoData Cipher =
      GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString(EncryptionPassword));

  static TMessageBuffers& Get() {
    static TMessageBuffers* instance = new TMessageBuffers();
    return *instance;
  }
};

// One connection, framing with the module client and server share.
class TConnection {
 public:
  explicit TConnection(int32_t Port)
      : FCipher(TMessageBuffers::Get().Cipher),
        FIncoming(TMessageBuffers::Get().Incoming),
        FOutgoing(TMessageBuffers::Get().Outgoing) {
    FIncoming.Discard();  // what an earlier connection left half read
    FSocket.Open({}, "127.0.0.1", {}, static_cast<uint16_t>(Port), 5000, true);
  }
  ~TConnection() {
    try {
      FSocket.Close();
    } catch (...) {
    }
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool Send(uint16_t Code, std::span<const uint8_t> Block) {
    FOutgoing.Frame(Code, Block, Options(SureTimeOut));
    return FOutgoing.SendTo(FSocket, Options(SureTimeOut), {});
  }

  // The result code of the reply; none when no reply came in time or the connection closed.
  std::optional<uint16_t> Receive(uint32_t TimeOut) {
    for (;;) {
      switch (FIncoming.ReceiveFrom(FSocket, Options(TimeOut), {})) {
        case rrComplete:
          return FIncoming.ReplyHeader().ResultCode;
        case rrTimedOut:
          if (FIncoming.Partial()) continue;
          return std::nullopt;
        case rrFailed:
          return std::nullopt;
      }
    }
  }

  std::optional<uint16_t> Call(const TCairnRequestBuilder& Request, uint32_t TimeOut) {
    if (!Send(Request.RequestCode(), Request.Parameters())) return std::nullopt;
    return Receive(TimeOut);
  }

  // The handshake and the login: false when either went unanswered or was refused.
  std::optional<uint16_t> Handshake() {
    TCairnRequestBuilder connect(REQUEST_CONNECTPARAMS);
    connect.PackInt64(45000);
    connect.PackBoolean(false);
    connect.PackString("FUZZ4711");
    connect.PackInt32(7);
    return Call(connect, SureTimeOut);
  }

  // A plain request before the login is refused, but answered.
  bool LogIn(std::optional<uint16_t>& ConnectResult, std::optional<uint16_t>& LoginResult) {
    ConnectResult = Handshake();
    if (ConnectResult != std::optional<uint16_t>(0)) return false;
    if (!Call(TCairnRequestBuilder(REQUEST_GETDATETIME), SureTimeOut).has_value())
      ServerBroken("left a plain request unanswered");
    TCairnRequestBuilder login(REQUEST_LOGIN);
    // The block's size, then the block, as the client library sends them.
    const std::vector<uint8_t> block = MakeLoginBlock(FCipher, UserName, UserPassword);
    login.PackInt32(static_cast<int32_t>(block.size()));
    login.Pack(block);
    LoginResult = Call(login, SureTimeOut);
    return LoginResult == std::optional<uint16_t>(0);
  }

  // Logs out and waits for the server to close the connection, so that the session goes before
  // the next one comes. A server that answers instead (inside a callback wait it refuses the
  // logout), or sends a reply that came too late, is left by closing from this side: its
  // session, then dead, is removed with the others.
  void LogOut() {
    if (!FSocket.Connected() || !Send(REQUEST_LOGOUT, {})) return;
    if (!FSocket.WaitForData(SureTimeOut)) return;
    uint8_t buffer[64];
    try {
      FSocket.ReceiveBuffer(buffer);
    } catch (const ECairnSocketException&) {
    }
  }

 private:
  TCairnMessageOptions Options(uint32_t TimeOut) {
    TCairnMessageOptions options;
    options.PeerEngineVersion = 45000;
    options.TimeOut = TimeOut;
    return options;
  }

  TCairnClientSocketWrapper FSocket;
  TCairnCryptoData FCipher;
  TCairnIncomingMessage& FIncoming;
  TCairnOutgoingMessage& FOutgoing;
};

// A logged-in connection, or a finding. A fuzzed request may have changed the user's password:
// it is set back once before the login counts as refused.
std::unique_ptr<TConnection> LoggedIn(TFuzzServer& Fuzz) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto connection = std::make_unique<TConnection>(Fuzz.Port);
    std::optional<uint16_t> handshake, login;
    if (connection->LogIn(handshake, login)) return connection;
    if (!login.has_value() || attempt > 0)
      ServerBroken(
          handshake != std::optional<uint16_t>(0) ? "refused a handshake on a fresh connection"
                                                  : "refused a login on a fresh connection",
          handshake != std::optional<uint16_t>(0) ? handshake.value_or(-1) : login.value_or(-1));
    Fuzz.ResetPassword();
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzServer& fuzz = TFuzzServer::Get();
  // The connection the previous input's check left logged in; the process's first input makes
  // its own.
  static std::unique_ptr<TConnection> next;
  const auto parts = SplitParts({Data, Size}, MaxParts);
  {
    std::unique_ptr<TConnection> connection = next ? std::move(next) : LoggedIn(fuzz);
    for (const auto& part : parts) {
      if (part.size() < 2) continue;
      const uint16_t code = static_cast<uint16_t>(part[0] | (part[1] << 8));
      if (!connection->Send(code, part.subspan(2))) break;
      // A ping is never answered: there is nothing to wait for.
      if (code == REQUEST_PING) continue;
      const std::optional<uint16_t> result = connection->Receive(PartTimeOut);
      if (!result.has_value()) break;
    }
    connection->LogOut();
  }
  fuzz.RemoveLeftSessions();
  // Whatever the session did, a fresh connection is served: its handshake, a plain request and
  // its login are answered. The removed sessions are freed meanwhile.
  next = LoggedIn(fuzz);
  fuzz.AwaitFreedSessions();
  return 0;
}
