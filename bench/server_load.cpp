// The database server under load: the built cairn_server on a temporary directory and 127.0.0.1,
// and 1, 8, 32 and 100 clients (or the counts given) each working for a while: 70 % reads (half
// by key, the rest small ranges of ten keys) and 30 % writes (a short transaction that adds one to
// a row's counter). The clients of a level log in all at once. Per level it prints the
// throughput, the median and 99th-percentile latency, the slowest request, the writes' throughput
// and 99th percentile, the lock refusals, the failures, the logins the server turned away and the
// server's processor time per operation; at the end the server's peak memory. Then the server stops
// and the table is checked through a local session: it verifies, and its counters add up to exactly
// the commits the clients were told of.
//
//   server_load_bench [--seconds N] [--clients 1,8,32,100] [--rows N] [--server PROGRAM]
//                     [--hash-iterations N] [--directory DIR]
//
// --server runs another build of the server program (an older one, to compare with);
// --hash-iterations sets the strength of the password hash (default 600,000, a real server's);
// --directory puts the server's files below DIR instead of /tmp (a RAM disk takes the disk's
// syncs out of the figures).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/remote_login.h"
#include "engine/access/remote_message.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/compression.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/sockets.h"

extern char** environ;

namespace {

using namespace cairn;
using TClock = std::chrono::steady_clock;

constexpr const char* AdminPassword = "load-bench-admin";
constexpr const char* CipherPassword = "load-bench-cipher";

// ---- The server as a child process

class TServer {
 public:
  TServer(const std::string& Directory, const std::string& Program, const std::string& Iterations) {
    std::filesystem::create_directories(Directory + "/data");
    std::filesystem::create_directories(Directory + "/temp");
    int Pipe[2];
    if (::pipe(Pipe) != 0) std::abort();
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::vector<std::string> Args{Program,
                                  "--config",
                                  Directory + "/load.scf",
                                  "--database",
                                  "Load=" + Directory + "/data",
                                  "--address",
                                  "127.0.0.1",
                                  "--admin-address",
                                  "127.0.0.1",
                                  "--port",
                                  "0",
                                  "--admin-port",
                                  "0"};
    std::vector<std::string> Env{std::string("CAIRN_ADMIN_PASSWORD=") + AdminPassword,
                                 std::string("CAIRN_ENCRYPTION_PASSWORD=") + CipherPassword,
                                 "CAIRN_CONFIG_PASSWORD=load-bench-config",
                                 "CAIRN_PASSWORD_HASH_ITERATIONS=" + Iterations};
    for (char** E = environ; *E != nullptr; ++E)
      if (std::strncmp(*E, "CAIRN_", 6) != 0) Env.emplace_back(*E);
    std::vector<char*> Argv, Envp;
    for (std::string& A : Args) Argv.push_back(A.data());
    for (std::string& E : Env) Envp.push_back(E.data());
    Argv.push_back(nullptr);
    Envp.push_back(nullptr);
    if (posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data()) != 0) {
      std::fprintf(stderr, "cannot start %s\n", Argv[0]);
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    // Read on for good, so that the server never blocks on a full pipe.
    FReader = std::thread([this, Fd = Pipe[0]] {
      char Buffer[4096];
      std::string Line;
      for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;) {
        for (ssize_t I = 0; I < N; ++I) {
          if (Buffer[I] != '\n') {
            Line += Buffer[I];
            continue;
          }
          int Main = 0, Admin = 0;
          if (std::sscanf(Line.c_str(),
                          "cairn_server: listening on 127.0.0.1:%d, administration on "
                          "127.0.0.1:%d",
                          &Main, &Admin) == 2) {
            FAdminPort = Admin;
            FMainPort = Main;
          }
          Line.clear();
        }
      }
      ::close(Fd);
    });
    const auto Until = TClock::now() + std::chrono::seconds(30);
    while (FMainPort.load() == 0 && TClock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (FMainPort.load() == 0) {
      std::fprintf(stderr, "the server did not start\n");
      std::exit(1);
    }
  }
  ~TServer() { Stop(); }

  int32_t MainPort() const { return FMainPort.load(); }
  int32_t AdminPort() const { return FAdminPort.load(); }
  // Processor time of the server so far, in seconds.
  double CpuSeconds() const {
    std::ifstream Stat("/proc/" + std::to_string(FPid) + "/stat");
    std::string Text((std::istreambuf_iterator<char>(Stat)), {});
    const std::size_t Close = Text.rfind(')');
    if (Close == std::string::npos) return 0;
    std::istringstream Fields(Text.substr(Close + 2));
    std::string Skip;
    for (int I = 0; I < 11; ++I) Fields >> Skip;
    double User = 0, System = 0;
    Fields >> User >> System;
    return (User + System) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // The resident set's peak, in MiB.
  double PeakMemory() const {
    std::ifstream Status("/proc/" + std::to_string(FPid) + "/status");
    for (std::string Line; std::getline(Status, Line);)
      if (Line.rfind("VmHWM:", 0) == 0) return std::atof(Line.c_str() + 6) / 1024.0;
    return 0;
  }
  int Stop() {
    if (FPid <= 0) return FExit;
    ::kill(FPid, SIGTERM);
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    FPid = -1;
    if (FReader.joinable()) FReader.join();
    FExit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return FExit;
  }

 private:
  pid_t FPid = -1;
  int FExit = -1;
  std::thread FReader;
  std::atomic<int32_t> FMainPort{0}, FAdminPort{0};
};

// ---- A client speaking the protocol through the framing module

struct TReply {
  uint16_t Code = 0xFFFF;  // none: the connection failed
  std::vector<uint8_t> Message;
};

class TClient {
 public:
  explicit TClient(int32_t Port) : FPort(Port) {
    FCipher = GetEngineManager().CodecHooks().CryptoInit(MD5DigestOfString(CipherPassword));
  }

  TReply Call(uint16_t Code, const std::function<void(TCairnRequestBuilder&)>& Pack = {}) {
    TCairnRequestBuilder Request(Code);
    if (Pack) Pack(Request);
    TCairnMessageOptions Options;
    Options.PeerEngineVersion = 45000;
    Options.TimeOut = 300000;
    if (FEncrypted) Options.Cipher = &FCipher;
    TCairnOutgoingMessage Out;
    Out.Frame(Request.RequestCode(), Request.Parameters(), Options);
    if (!Out.SendTo(*FSocket, Options, {})) return {};
    for (;;) {
      switch (FIncoming.ReceiveFrom(*FSocket, Options, {})) {
        case rrComplete: {
          const auto Bytes = FIncoming.Bytes();
          return {FIncoming.ReplyHeader().ResultCode, {Bytes.begin(), Bytes.end()}};
        }
        case rrTimedOut:
          if (FIncoming.Partial()) continue;
          return {};
        case rrFailed:
          return {};
      }
    }
  }
  // Connects and logs in as the engine's client does: a server that says it is busy, or closes
  // the connection before its answer, is asked again a little later, a few times; any other
  // refusal is final.
  bool Start(bool Encrypted, const std::string& Process) {
    std::chrono::milliseconds Pause(50);
    for (int32_t Try = 0; Try < 8; ++Try, Pause *= 2) {
      if (Try > 0) std::this_thread::sleep_for(Pause);
      FSocket = std::make_unique<TCairnClientSocketWrapper>();
      FIncoming = {};
      FEncrypted = false;
      try {
        FSocket->Open({}, "127.0.0.1", {}, static_cast<uint16_t>(FPort), 5000, true);
      } catch (const std::exception&) {
        return false;
      }
      const TReply Connected = Call(REQUEST_CONNECTPARAMS, [&](TCairnRequestBuilder& R) {
        R.PackInt64(45000);
        R.PackBoolean(Encrypted);
        R.PackString(Process);
        R.PackInt32(1);
      });
      // Busy, or closed before its answer to make room: the engine's client tries again.
      if (Connected.Code == CAIRN_REMOTEBUSY || Connected.Code == 0xFFFF) continue;
      if (Connected.Code != 0) return false;
      FEncrypted = Encrypted;
      const std::vector<uint8_t> Block = MakeLoginBlock(FCipher, "Admin", AdminPassword);
      const uint16_t LoggedIn = Call(REQUEST_LOGIN, [&](TCairnRequestBuilder& R) {
                                  R.PackInt32(static_cast<int32_t>(Block.size()));
                                  R.Pack(Block);
                                }).Code;
      if (LoggedIn == CAIRN_REMOTEBUSY) continue;
      return LoggedIn == 0;
    }
    return false;
  }

 private:
  int32_t FPort;
  std::unique_ptr<TCairnClientSocketWrapper> FSocket;
  TCairnCryptoData FCipher;
  TCairnIncomingMessage FIncoming;
  bool FEncrypted = false;
};

// A database and a statement of a logged-in client, and the SQL it runs on them.
class TWorker {
 public:
  TWorker(int32_t Port, const std::string& Name) : FClient(Port) {
    FReady = FClient.Start(false, Name);
    if (!FReady) return;
    const TReply Opened = FClient.Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
      R.PackString("Load");
      R.PackBoolean(false);
    });
    FReady = Opened.Code == 0;
    if (!FReady) return;
    FDatabase = TCairnReplyReader(Opened.Message).UnpackInt32();
    const TReply Made =
        FClient.Call(REQUEST_CREATESTMT, [&](TCairnRequestBuilder& R) { R.PackInt32(FDatabase); });
    FReady = Made.Code == 0;
    if (FReady) FStatement = TCairnReplyReader(Made.Message).UnpackInt32();
  }
  bool Ready() const { return FReady; }

  // Prepared and executed: the first failing code, 0 when both went through.
  uint16_t SQL(const std::string& Text) {
    const TReply Prepared = FClient.Call(REQUEST_PREPARESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(FStatement);
      R.PackInt32(static_cast<int32_t>(Text.size()));
      R.PackString(Text);
      R.PackBoolean(false);
      R.PackInt32(-1);
      R.PackInt32(1);
      R.PackInt32(1);
    });
    if (Prepared.Code != 0) return Prepared.Code;
    return FClient
        .Call(REQUEST_EXECUTESTMT,
              [&](TCairnRequestBuilder& R) {
                R.PackInt32(FStatement);
                R.PackUInt16(0);
                R.PackBoolean(false);
                R.PackBoolean(false);
                R.PackBoolean(false);
                R.PackBoolean(false);
              })
        .Code;
  }
  uint16_t StartTransaction() {
    return FClient
        .Call(REQUEST_STARTTRANS,
              [&](TCairnRequestBuilder& R) {
                R.PackInt32(FDatabase);
                R.PackInt32(1);
                R.PackString("Items");
              })
        .Code;
  }
  uint16_t Commit() {
    return FClient
        .Call(REQUEST_COMMITTRANS,
              [&](TCairnRequestBuilder& R) {
                R.PackInt32(FDatabase);
                R.PackBoolean(true);
                R.PackBoolean(true);
              })
        .Code;
  }
  uint16_t Rollback() {
    return FClient
        .Call(REQUEST_ROLLBACKTRANS, [&](TCairnRequestBuilder& R) { R.PackInt32(FDatabase); })
        .Code;
  }
  TClient& Client() { return FClient; }

 private:
  TClient FClient;
  bool FReady = false;
  int32_t FDatabase = 0;
  int32_t FStatement = 0;
};

struct TLevelResult {
  int32_t Clients = 0;
  int64_t Operations = 0;
  int64_t Refused = 0;
  int64_t Failed = 0;
  double Seconds = 0;
  double P50 = 0, P99 = 0, Max = 0;  // ms
  int64_t Writes = 0;
  double WriteP99 = 0;  // ms
  int64_t LoginsRefused = 0;
  double CpuPerOperation = 0;  // ms
};

double Percentile(std::vector<double>& Sorted, double P) {
  if (Sorted.empty()) return 0;
  const std::size_t At =
      std::min(Sorted.size() - 1, static_cast<std::size_t>(P * static_cast<double>(Sorted.size())));
  return Sorted[At];
}

}  // namespace

int main(int argc, char** argv) {
  int32_t Seconds = 60, Rows = 2000;
  std::string Program = CAIRN_SERVER_PROGRAM;
  std::string Parent = "/tmp";
  // A login costs what it costs on a real server: the password's hash of the default strength.
  std::string Iterations = "600000";
  std::vector<int32_t> Levels{1, 8, 32, 100};
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Option = argv[I];
    if (Option == "--seconds") {
      Seconds = std::atoi(argv[I + 1]);
    } else if (Option == "--hash-iterations") {
      Iterations = argv[I + 1];
    } else if (Option == "--directory") {
      Parent = argv[I + 1];
    } else if (Option == "--server") {
      Program = argv[I + 1];
    } else if (Option == "--rows") {
      Rows = std::atoi(argv[I + 1]);
    } else if (Option == "--clients") {
      Levels.clear();
      std::stringstream List(argv[I + 1]);
      for (std::string Item; std::getline(List, Item, ',');)
        Levels.push_back(std::atoi(Item.c_str()));
    }
  }
  std::string Pattern = Parent + "/cairn-load-XXXXXX";
  if (::mkdtemp(Pattern.data()) == nullptr) return 1;
  const std::string Directory = Pattern;
  GetEngineManager().Initialize();

  std::atomic<int64_t> Commits{0};
  std::vector<TLevelResult> Results;
  double Peak = 0;
  {
    TServer Server(Directory, Program, Iterations);
    {
      TClient Admin(Server.AdminPort());
      if (!Admin.Start(true, "LOADADMIN")) return 1;
      const TReply Set = Admin.Call(REQUEST_MODIFYCONFIG, [&](TCairnRequestBuilder& R) {
        R.PackBoolean(false);
        R.PackUInt16(1000);
        R.PackUInt16(300);
        R.PackUInt16(30);
        R.PackUInt16(43200);
        R.PackUInt16(64);
        R.PackString(Directory + "/temp");
        R.PackInt32(1);
        R.PackString("127.0.0.1");
        R.PackInt32(0);
      });
      if (Set.Code != 0) return 1;
    }
    {
      TWorker Maker(Server.MainPort(), "LOADMAKER");
      if (!Maker.Ready() ||
          Maker.SQL("CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Counter INTEGER, "
                    "PRIMARY KEY (ID))") != 0)
        return 1;
      Maker.StartTransaction();
      for (int32_t Id = 1; Id <= Rows; ++Id)
        if (Maker.SQL("INSERT INTO Items VALUES (" + std::to_string(Id) + ", 'Item " +
                      std::to_string(Id) + "', 0)") != 0)
          return 1;
      if (Maker.Commit() != 0) return 1;
    }
    std::printf(
        "clients  ops/s    p50 ms   p99 ms   max ms  writes/s  write p99  lock-refused  failed  "
        "logins refused  cpu ms/op\n");
    int32_t Level = 0;
    for (const int32_t Count : Levels) {
      // Every client of the level logs in at once, as an office does in the morning; those the
      // server turns away (after the retries a busy server asks for) are counted and sit out.
      std::vector<std::unique_ptr<TWorker>> Workers(static_cast<std::size_t>(Count));
      {
        std::vector<std::thread> Logins;
        for (int32_t I = 0; I < Count; ++I)
          Logins.emplace_back([&, I] {
            Workers[static_cast<std::size_t>(I)] = std::make_unique<TWorker>(
                Server.MainPort(), "LOAD" + std::to_string(Level) + "X" + std::to_string(I + 1));
          });
        for (std::thread& T : Logins) T.join();
      }
      ++Level;
      int64_t LoginsRefused = 0;
      for (auto& W : Workers)
        if (!W->Ready()) ++LoginsRefused;
      std::erase_if(Workers, [](const auto& W) { return !W->Ready(); });
      if (Workers.empty()) {
        std::fprintf(stderr, "no client of %d could log in\n", Count);
        return 1;
      }
      const int32_t Working = static_cast<int32_t>(Workers.size());
      std::vector<std::vector<double>> Latencies(static_cast<std::size_t>(Working));
      std::vector<std::vector<double>> WriteLatencies(static_cast<std::size_t>(Working));
      std::atomic<int64_t> Refused{0}, Failed{0};
      const double CpuBefore = Server.CpuSeconds();
      const auto Started = TClock::now();
      const auto Until = Started + std::chrono::seconds(Seconds);
      std::vector<std::thread> Threads;
      for (int32_t I = 0; I < Working; ++I)
        Threads.emplace_back([&, I] {
          TWorker& W = *Workers[static_cast<std::size_t>(I)];
          std::mt19937 Random(static_cast<uint32_t>(I * 7919 + Count));
          std::uniform_int_distribution<int32_t> Key(1, Rows), Kind(0, 99);
          auto& Mine = Latencies[static_cast<std::size_t>(I)];
          auto& MyWrites = WriteLatencies[static_cast<std::size_t>(I)];
          while (TClock::now() < Until) {
            const int32_t Id = Key(Random), What = Kind(Random);
            const auto Begin = TClock::now();
            uint16_t Code = 0;
            if (What < 35) {
              Code = W.SQL("SELECT * FROM Items WHERE ID = " + std::to_string(Id));
            } else if (What < 70) {
              Code = W.SQL("SELECT * FROM Items WHERE ID BETWEEN " + std::to_string(Id) + " AND " +
                           std::to_string(Id + 9));
            } else {
              Code = W.StartTransaction();
              if (Code == 0) {
                Code = W.SQL("UPDATE Items SET Counter = Counter + 1 WHERE ID = " +
                             std::to_string(Id));
                if (Code == 0) {
                  Code = W.Commit();
                  if (Code == 0)
                    ++Commits;
                  else
                    W.Rollback();  // a failed commit leaves its transaction running
                } else {
                  W.Rollback();
                }
              }
            }
            const double Took =
                std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
            Mine.push_back(Took);
            if (What >= 70) MyWrites.push_back(Took);
            if (Code == CAIRN_TRANSLOCK || Code == CAIRN_LOCKED)
              ++Refused;
            else if (Code != 0 && ++Failed == 1)
              std::fprintf(stderr, "first failure: code %u (kind %d)\n", Code, What);
          }
        });
      for (std::thread& T : Threads) T.join();
      TLevelResult R;
      R.Clients = Count;
      R.Seconds = std::chrono::duration<double>(TClock::now() - Started).count();
      std::vector<double> All;
      for (const auto& L : Latencies) All.insert(All.end(), L.begin(), L.end());
      std::sort(All.begin(), All.end());
      std::vector<double> Writes;
      for (const auto& L : WriteLatencies) Writes.insert(Writes.end(), L.begin(), L.end());
      std::sort(Writes.begin(), Writes.end());
      R.Writes = static_cast<int64_t>(Writes.size());
      R.WriteP99 = Percentile(Writes, 0.99);
      R.LoginsRefused = LoginsRefused;
      R.Operations = static_cast<int64_t>(All.size());
      R.Refused = Refused;
      R.Failed = Failed;
      R.P50 = Percentile(All, 0.50);
      R.P99 = Percentile(All, 0.99);
      R.Max = All.empty() ? 0 : All.back();
      R.CpuPerOperation =
          R.Operations == 0 ? 0 : (Server.CpuSeconds() - CpuBefore) * 1000.0 / R.Operations;
      std::printf("%7d  %7.0f  %7.2f  %7.2f  %7.0f  %8.0f  %9.2f  %12lld  %6lld  %14lld  %9.3f\n",
                  R.Clients, R.Operations / R.Seconds, R.P50, R.P99, R.Max, R.Writes / R.Seconds,
                  R.WriteP99, static_cast<long long>(R.Refused), static_cast<long long>(R.Failed),
                  static_cast<long long>(R.LoginsRefused), R.CpuPerOperation);
      std::fflush(stdout);
      Results.push_back(R);
    }
    Peak = Server.PeakMemory();
    if (Server.Stop() != 0) std::fprintf(stderr, "the server did not stop cleanly\n");
  }
  std::printf("server peak memory: %.1f MiB\n", Peak);

  // The table after the server: it verifies, and holds every acknowledged commit.
  bool Sound = true;
  int64_t Sum = 0, Count = 0;
  {
    TCairnSessionManager* Session = nullptr;
    GetEngineManager().StartSession(Session);
    TCairnDatabaseManager* Database = Session->OpenDatabase("Load", Directory + "/data/");
    {
      TCairnCursor Verifier(*Database);
      Verifier.SetTableName("Items");
      Verifier.SetExclusive(true);
      Sound = Verifier.RepairTable(true, false, false, false, false);
    }
    {
      TCairnCursor Cursor(*Database);
      Cursor.SetTableName("Items");
      Cursor.OpenCursor();
      std::vector<uint8_t> Record(Cursor.RecordSize(), 0);
      Cursor.SetToBegin();
      while (Cursor.GetNextRecord(Record) == 0) {
        std::array<uint8_t, 4> Value{};
        bool Blank = false;
        Cursor.GetField(3, Record, Value, Blank);
        Sum += GetI32LE(Value, 0);
        ++Count;
      }
      Cursor.CloseCursor();
    }
    Session->CloseDatabase(Database);
  }
  std::printf("table verifies: %s; rows %lld of %d; counters %lld, acknowledged commits %lld\n",
              Sound ? "yes" : "NO", static_cast<long long>(Count), Rows,
              static_cast<long long>(Sum), static_cast<long long>(Commits.load()));
  std::error_code Ignored;
  std::filesystem::remove_all(Directory, Ignored);
  return Sound && Count == Rows && Sum == Commits.load() ? 0 : 1;
}
