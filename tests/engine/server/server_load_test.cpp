// Many clients at once against a child server on 127.0.0.1, bounded in count and in time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::TWireClient;
using testing::TWireFixture;
using testing::TWireReply;

constexpr int32_t Clients = 50;
constexpr int32_t RequestsPerClient = 1000;
constexpr auto TimeLimit = std::chrono::seconds(120);
// A reply that never comes fails the test; a slow one on a busy machine (commits wait on the
// disk) does not, so the wait per reply is far above the usual one.
constexpr uint32_t ReplyWaitMs = 60000;

class ServerLoad : public TWireFixture {};

// Each client works on the shared database: it opens it, runs transactions on it, lists its
// tables and sets its session up, over and over. No request may fail but by a lock the engine
// could not get in time.
TEST_F(ServerLoad, FiftyClientsAtOnceAreAllServed) {
  StartServer();
  {
    auto Admin = Administrator();
    const TWireReply Reply = Admin->Call(REQUEST_MODIFYCONFIG, [&](TCairnRequestBuilder& R) {
      R.PackBoolean(false);
      R.PackUInt16(Clients + 10);
      R.PackUInt16(300);
      R.PackUInt16(30);
      R.PackUInt16(43200);
      R.PackUInt16(64);
      R.PackString(Dir.Path() + "temp");
      R.PackInt32(1);
      R.PackString("127.0.0.1");
      R.PackInt32(0);
    });
    ASSERT_EQ(Reply.ResultCode, 0);
  }
  const auto Deadline = std::chrono::steady_clock::now() + TimeLimit;
  std::atomic<int64_t> Served{0}, LockRefusals{0}, Failures{0};
  const auto Work = [&](int32_t Number) {
    TWireClient Client(Server.MainPort());
    if (Client.Connect(false, "LOADCLIENT" + std::to_string(Number + 1)).ResultCode != 0 ||
        Client.Login("Admin", testing::TestAdminPassword).ResultCode != 0) {
      ++Failures;
      return;
    }
    const TWireReply Opened = Client.Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
      R.PackString("Meals");
      R.PackBoolean(false);
    });
    if (Opened.ResultCode != 0) {
      ++Failures;
      return;
    }
    const int32_t Database = Opened.Reader().UnpackInt32();
    const auto Ask = [&](const TCairnRequestBuilder& Request) {
      Client.Send(Request);
      return Client.Receive(ReplyWaitMs);
    };
    for (int32_t I = 0; I < RequestsPerClient && std::chrono::steady_clock::now() < Deadline; ++I) {
      std::optional<TWireReply> Reply;
      switch (I % 5) {
        case 0:
          Reply = Ask(testing::Request(REQUEST_STARTTRANS, [&](TCairnRequestBuilder& R) {
            R.PackInt32(Database);
            R.PackInt32(0);
          }));
          break;
        case 1:
          Reply = Ask(testing::Request(
              REQUEST_GETTABLENAMES, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); }));
          break;
        case 2:
          Reply =
              Ask(testing::Request(REQUEST_COMMITTRANS, [&](TCairnRequestBuilder& R) {
                R.PackInt32(Database);
                R.PackBoolean(true);
                R.PackBoolean(false);
              }));
          break;
        case 3:
          Reply =
              Ask(testing::Request(REQUEST_SESSIONPARAMS, [&](TCairnRequestBuilder& R) {
                R.PackBoolean(false);
                R.PackBoolean(false);
                R.PackByte(15);
                R.PackUInt16(100);
                R.PackByte(0);
                R.PackUInt16(20);
              }));
          break;
        default:
          Reply = Ask(testing::Request(REQUEST_GETDBNAMES));
          break;
      }
      if (!Reply) {
        ++Failures;
        return;
      }
      ++Served;
      if (Reply->ResultCode == CAIRN_TRANSLOCK || Reply->ResultCode == CAIRN_LOCKED)
        ++LockRefusals;
      else if (Reply->ResultCode != 0)
        ++Failures;
    }
  };
  const auto Started = std::chrono::steady_clock::now();
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Clients; ++I) Threads.emplace_back(Work, I);
  for (std::thread& T : Threads) T.join();
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();

  EXPECT_EQ(Failures, 0);
  EXPECT_EQ(Served, int64_t{Clients} * RequestsPerClient);
  std::printf("%d clients, %lld requests (%lld lock refusals) in %.2f s: %.0f requests/s\n",
              Clients, static_cast<long long>(Served.load()),
              static_cast<long long>(LockRefusals.load()), Seconds, Served.load() / Seconds);
  EXPECT_EQ(Server.Stop(), 0);
}

}  // namespace
}  // namespace cairn::server
