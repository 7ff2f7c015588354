// The built server under a client's write load, killed with SIGKILL at random moments and
// started again, over and over: each start after a kill says in its log that the last run did
// not stop cleanly, every insert the server acknowledged is in the table it serves, the table
// verifies clean once the server has opened it, and a clean stop leaves nothing to report.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "engine/access/query.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/engine_exception.h"
#include "tests/engine/access/components_fixture.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn {
namespace {

using server::testing::TestEncryptionPassword;
using server::testing::TServerProcess;
using testing::TComponentsTest;

constexpr const char* UncleanLine = "did not stop cleanly";

class ServerKill : public TComponentsTest {
 protected:
  ServerKill() { std::filesystem::create_directories(FDirectory.Path() + "meals"); }

  void StartServer(TServerProcess& Server) {
    Server.Start({"--config", FDirectory.File("kill.scf"), "--database",
                  "Meals=" + FDirectory.Path() + "meals", "--address", "127.0.0.1",
                  "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0"});
  }

  // A session on the server's main port, as user Admin.
  void Aim(TCairnSession& Session, int32_t Port) {
    Session.SetSessionName("Work");
    Session.SetSessionType(stRemote);
    Session.SetRemoteAddress("127.0.0.1");
    Session.SetRemotePort(Port);
    Session.SetRemoteEncryption(true);
    Session.SetRemoteEncryptionPassword(TestEncryptionPassword);
    Session.SetRemoteUser("Admin");
    Session.SetRemotePassword(server::testing::TestAdminPassword);
  }

  static void Run(const std::string& SQL) {
    TCairnQuery query;
    query.SetSessionName("Work");
    query.SetDatabaseName("Meals");
    query.SetSQLText(SQL);
    query.ExecSQL();
  }

  // The IDs the server serves, in key order; each ID once.
  static std::vector<int32_t> ServedIDs() {
    TCairnQuery query;
    query.SetSessionName("Work");
    query.SetDatabaseName("Meals");
    query.SetSQLText("SELECT ID FROM Orders ORDER BY ID");
    query.Open();
    std::vector<int32_t> ids;
    for (; !query.Eof(); query.Next()) ids.push_back(query.FieldByName("ID")->AsInteger());
    query.Close();
    return ids;
  }

  // The engine's own verification of the table, opened in this process beside the server.
  bool VerifiesClean(std::vector<std::string>& Log) {
    TCairnEngineManager engine;
    engine.Initialize();
    TCairnSessionManager* session = nullptr;
    engine.StartSession(session);
    TCairnDatabaseManager* database = session->OpenDatabase("Meals", FDirectory.Path() + "meals");
    TCairnCursor verifier(*database);
    verifier.SetTableName("Orders");
    verifier.SetExclusive(true);
    verifier.SetOnLog([&](std::string_view Line) { Log.emplace_back(Line); });
    // The server lets the table go once it has seen its client leave, which a loaded machine
    // can keep it from for a moment: until then the exclusive open is refused.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      try {
        return verifier.RepairTable(true, false, false, true, false);
      } catch (const ECairnEngineError& E) {
        if (E.ErrorCode() != CAIRN_OSEACCES || std::chrono::steady_clock::now() > until) throw;
        Log.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  testing::TTempDirectory FDirectory;
};

TEST_F(ServerKill, EveryRestartAfterAKillServesEveryAcknowledgedInsertFromAVerifiedTable) {
  {
    TServerProcess server;
    StartServer(server);
    ASSERT_TRUE(server.Started()) << server.Output();
    EXPECT_EQ(server.Output().find(UncleanLine), std::string::npos);
    TCairnSession session;
    Aim(session, server.MainPort());
    session.Open();
    Run("CREATE TABLE Orders (ID INTEGER, Meal VARCHAR(30), Notes MEMO, PRIMARY KEY (ID))");
    Run("CREATE INDEX ByMeal ON Orders (Meal)");
    session.Close();
    ASSERT_EQ(server.Stop(), 0);
  }
  std::mt19937 random(20261217);
  std::set<int32_t> acked;
  int32_t next = 1;
  constexpr int32_t Kills = 32;
  bool killedBefore = false;
  for (int32_t round = 0; round < Kills; ++round) {
    TServerProcess server;
    StartServer(server);
    ASSERT_TRUE(server.Started()) << "round " << round << ": " << server.Output();
    if (killedBefore)
      EXPECT_TRUE(server.WaitForOutput(UncleanLine)) << "round " << round << ": " << server.Output();
    {
      TCairnSession session;
      Aim(session, server.MainPort());
      session.Open();
      // The server opens the table for the first time since the kill: what it serves must hold
      // every acknowledged insert, each once.
      const std::vector<int32_t> ids = ServedIDs();
      const std::set<int32_t> served(ids.begin(), ids.end());
      ASSERT_EQ(served.size(), ids.size()) << "round " << round << ": an ID served twice";
      for (const int32_t id : acked)
        ASSERT_EQ(served.count(id), 1u) << "round " << round << ": order " << id << " is gone";
      acked = served;
      if (!ids.empty()) next = std::max(next, ids.back() + 1);
      // With its client gone the server lets the table go: it verifies clean as served.
      session.Close();
      std::vector<std::string> log;
      ASSERT_TRUE(VerifiesClean(log)) << "round " << round << ": " << ::testing::PrintToString(log);
      session.Open();

      // The load: inserts, one after another, each counted once the server answered it.
      std::atomic<bool> stop{false};
      std::atomic<int32_t> done{0};
      std::vector<int32_t> answered;
      std::thread writer([&] {
        try {
          for (int32_t id = next; !stop; ++id) {
            Run("INSERT INTO Orders VALUES (" + std::to_string(id) + ", 'Soup " +
                std::to_string(id) + "', '" + std::string(300 + id % 500, 'n') + "')");
            answered.push_back(id);
            ++done;
          }
        } catch (...) {
          // The server went.
        }
      });
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (done < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      ::kill(server.ProcessId(), SIGKILL);
      server.WaitForExit();
      stop = true;
      writer.join();
      ASSERT_GE(answered.size(), 5u) << "round " << round << ": the load hardly ran";
      acked.insert(answered.begin(), answered.end());
      next = answered.back() + 2;
      try {
        session.Close();
      } catch (...) {
        // Its server is gone.
      }
    }
    killedBefore = true;
  }
  // A last start recovers and serves everything; a clean stop then leaves the table verifying
  // clean and nothing for the next start to report.
  {
    TServerProcess server;
    StartServer(server);
    ASSERT_TRUE(server.Started()) << server.Output();
    EXPECT_TRUE(server.WaitForOutput(UncleanLine)) << server.Output();
    TCairnSession session;
    Aim(session, server.MainPort());
    session.Open();
    const std::vector<int32_t> ids = ServedIDs();
    const std::set<int32_t> served(ids.begin(), ids.end());
    for (const int32_t id : acked) ASSERT_EQ(served.count(id), 1u) << "order " << id << " is gone";
    session.Close();
    ASSERT_EQ(server.Stop(), 0);
  }
  std::vector<std::string> log;
  EXPECT_TRUE(VerifiesClean(log)) << ::testing::PrintToString(log);
  EXPECT_FALSE(std::filesystem::exists(FDirectory.Path() + "meals/Orders.jnl"));
  {
    TServerProcess server;
    StartServer(server);
    ASSERT_TRUE(server.Started()) << server.Output();
    ASSERT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Output().find(UncleanLine), std::string::npos) << server.Output();
  }
  std::printf("kills: %d, acknowledged inserts checked: %zu\n", Kills, acked.size());
}

}  // namespace
}  // namespace cairn
