// Logins through an office's one address while others of it, or of many addresses, give wrong
// passwords: a child server on 127.0.0.1 and many real clients, each login one try unless the
// engine's own client makes it. A wrong password slows the connection that gave it and further
// guesses of its user name, never a right password on a connection that has not failed.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/access/remote_connection.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using namespace testing;
using TClock = std::chrono::steady_clock;

// Connections that guess a user's password, each guess right after the answer to the one before,
// each connection dialling again from its address as soon as the server closes it, until Stop.
class TGuessers {
 public:
  TGuessers(int32_t Port, int32_t Count, std::vector<std::string> Users,
            std::vector<std::string> Addresses = {"127.0.0.1"}) {
    for (int32_t I = 0; I < Count; ++I)
      FThreads.emplace_back([=, this] {
        const std::string& Address = Addresses[static_cast<std::size_t>(I) % Addresses.size()];
        const std::string& User = Users[static_cast<std::size_t>(I) % Users.size()];
        for (int32_t Guess = 0; !FDone;) {
          TWireClient Guesser(Port, Address);
          Guesser.SetCloseExpected(true);
          if (Guesser.Connect(false, "GUESSER" + std::to_string(I)).ResultCode != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
          }
          ++FConnections;
          while (!FDone) {
            const uint16_t Code = Guesser.Login(User, "guess" + std::to_string(Guess++)).ResultCode;
            if (Code == 0) ++FAdmitted;
            if (Code == CAIRN_REMOTEINVLOGIN) ++FRefused;
            if (Code != CAIRN_REMOTEINVLOGIN) break;  // closed, or its time to log in is up
          }
        }
      });
  }
  ~TGuessers() { Stop(); }
  void Stop() {
    FDone = true;
    for (std::thread& T : FThreads)
      if (T.joinable()) T.join();
  }
  // Connections that guessed; guesses answered as wrong; guesses let in (never).
  int32_t Connections() const { return FConnections; }
  int32_t Refused() const { return FRefused; }
  int32_t Admitted() const { return FAdmitted; }

 private:
  std::atomic<bool> FDone{false};
  std::atomic<int32_t> FConnections{0}, FRefused{0}, FAdmitted{0};
  std::vector<std::thread> FThreads;
};

class LoginGate : public TWireFixture {
 protected:
  // One try: a new connection from the address, its handshake and one login. The result code,
  // 11276 when the server closed the connection before an answer.
  uint16_t LogInOnce(const std::string& User, const std::string& Password,
                     const std::string& Address = "127.0.0.1") {
    TWireClient Client(Server.MainPort(), Address);
    Client.SetCloseExpected(true);
    const uint16_t Connected = Client.Connect(false, "OFFICE4711").ResultCode;
    return Connected != 0 ? Connected : Client.Login(User, Password).ResultCode;
  }
};

// After one mistyped password, a hundred clients of the same address logging in at once, more
// than the places for connections not logged in, each get in at its first try: the mistake slowed
// nobody but the connection that made it.
TEST_F(LoginGate, AfterOneWrongPasswordAHundredClientsLoggingInAtOnceAllGetIn) {
  // Checks that cost enough for a hundred of them to take seconds one after another.
  StartServer({}, {}, {"CAIRN_PASSWORD_HASH_ITERATIONS=150000"});
  ModifyServer(150, 30);
  AddMealsUser("Office", "office-pw", 0, 150);
  {
    TWireClient Typo(Server.MainPort());
    ASSERT_EQ(Typo.Connect().ResultCode, 0);
    ASSERT_EQ(Typo.Login("Office", "office-p").ResultCode, CAIRN_REMOTEINVLOGIN);
  }
  constexpr int32_t Clients = 100;
  std::vector<std::unique_ptr<TWireClient>> Logged(Clients);
  std::vector<uint16_t> Codes(Clients, CAIRN_REMOTECOMMLOST);
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Clients; ++I)
    Threads.emplace_back([&, I] {
      auto Client = std::make_unique<TWireClient>(Server.MainPort());
      Client->SetCloseExpected(true);
      const uint16_t Connected = Client->Connect(false, "OFFICE" + std::to_string(I)).ResultCode;
      Codes[static_cast<std::size_t>(I)] =
          Connected != 0 ? Connected : Client->Login("Office", "office-pw").ResultCode;
      Logged[static_cast<std::size_t>(I)] = std::move(Client);
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Codes, std::vector<uint16_t>(Clients, 0));
}

// While fifty connections of the office's address guess one user's password, every login of
// another user and every right login of the guessed user from a new connection gets in at its
// first try; the engine's client that mistyped first gets in too, on a fresh connection once the
// slowed one's time is up. None of the guesses gets in.
TEST_F(LoginGate, WhileFiftyConnectionsGuessAUsersPasswordEveryOtherLoginGetsIn) {
  StartServer({"--login-timeout", "3"});
  ModifyServer(150, 30);
  AddMealsUser("Office", "office-pw", 0, 150);
  AddMealsUser("Clerk", "clerk-pw", 0, 150);
  TGuessers Guessers(Server.MainPort(), 50, {"Office"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<std::string> Failures;
  for (int32_t Round = 0; Round < 10; ++Round) {
    for (const auto& [User, Password] : {std::pair{"Clerk", "clerk-pw"}, {"Office", "office-pw"}})
      if (const uint16_t Code = LogInOnce(User, Password); Code != 0)
        Failures.push_back(std::string(User) + " round " + std::to_string(Round) + ": " +
                           std::to_string(Code));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The engine's client: a wrong password first, then the right one when asked again.
  TCairnEngineManager Engine;
  Engine.Initialize();
  TCairnSessionManager Session(Engine);
  Session.SetAddress("127.0.0.1");
  Session.SetPort(Server.MainPort());
  Session.SetEncryptPassword(TestEncryptionPassword);
  Session.SetUserName("Office");
  TCairnRemoteConnection& Connection = AttachRemoteConnection(Session);
  Connection.SetPassword("office-p");
  int32_t Asked = 0;
  Connection.SetOnLogin([&](std::string& UserName, std::string& Password) {
    ++Asked;
    UserName = "Office";
    Password = "office-pw";
    return true;
  });
  try {
    OpenRemoteSession(Session);
  } catch (const std::exception& E) {
    Failures.push_back(std::string("the engine's client: ") + E.what());
  }
  EXPECT_EQ(Asked, 1);
  CloseRemoteSession(Session);
  Guessers.Stop();
  EXPECT_EQ(Failures, std::vector<std::string>());
  EXPECT_EQ(Guessers.Admitted(), 0);
  EXPECT_GT(Guessers.Refused(), 0);
}

// Sixty-four connections that keep guessing fill their address's places for connections not
// logged in; a new client of the address still gets in at its first try, a guesser closed to make
// room for it.
TEST_F(LoginGate, SixtyFourGuessingConnectionsNeverKeepAFreshClientOut) {
  StartServer({"--max-pending-per-address", "64", "--login-timeout", "3"});
  ModifyServer(150, 30);
  AddMealsUser("Office", "office-pw", 0, 150);
  TGuessers Guessers(Server.MainPort(), 64, {"Office", "Admin"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<uint16_t> Codes;
  for (int32_t I = 0; I < 10; ++I) {
    Codes.push_back(LogInOnce("Office", "office-pw"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Guessers.Stop();
  EXPECT_EQ(Codes, std::vector<uint16_t>(10, 0));
  EXPECT_EQ(Guessers.Admitted(), 0);
  EXPECT_TRUE(Server.WaitForOutput("not logged in closed to make room for newer ones"));
}

// A storm of guesses from many addresses at several users: a right login of each user gets in at
// its first try, from a quiet address and from one of the storm's alike, and the storm costs the
// server a check for each connection's first guess (which might have been the right password)
// and for the rest no more than one check of each user name at a time, each after its delay.
TEST_F(LoginGate, AStormOfGuessesFromManyAddressesLeavesRightLoginsWorkingAndCostsFewChecks) {
  StartServer({"--login-timeout", "3"}, {}, {"CAIRN_PASSWORD_HASH_ITERATIONS=150000"});
  ModifyServer(150, 30, "127.0.0.*");
  const std::vector<std::string> Users{"Office", "Clerk", "Cook"};
  for (const std::string& User : Users) AddMealsUser(User, User + "-pw", 0, 150);
  // What one check costs, from some logins (the clock counts hundredths of a second).
  const double Before = Server.CpuSeconds();
  for (int32_t I = 0; I < 12; ++I) ASSERT_EQ(LogInOnce("Office", "Office-pw"), 0);
  const double PerCheck = (Server.CpuSeconds() - Before) / 12;
  std::vector<std::string> Addresses;
  for (int32_t I = 2; I < 14; ++I) Addresses.push_back("127.0.0." + std::to_string(I));
  const double Start = Server.CpuSeconds();
  const auto Started = TClock::now();
  std::vector<std::string> Failures;
  {
    TGuessers Guessers(Server.MainPort(), 36, Users, Addresses);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int32_t Round = 0; Round < 3; ++Round)
      for (const std::string& User : Users)
        for (const std::string& From : {std::string("127.0.0.1"), Addresses.front()})
          if (const uint16_t Code = LogInOnce(User, User + "-pw", From); Code != 0)
            Failures.push_back(User + " from " + From + ": " + std::to_string(Code));
    Guessers.Stop();
    const double Seconds = std::chrono::duration<double>(TClock::now() - Started).count();
    const double Spent = Server.CpuSeconds() - Start;
    // The right logins' checks, each connection's first guess, and per user name one check per
    // two seconds at the most once its failures are many (the delays before add up to less); a
    // few more for the clock's coarseness.
    const double Checks = 18 + Guessers.Connections() +
                          static_cast<double>(Users.size()) * (Seconds / 2 + 5) + 6;
    EXPECT_LT(Spent, Checks * PerCheck)
        << Spent << " s for " << Guessers.Refused() << " guesses on " << Guessers.Connections()
        << " connections in " << Seconds << " s, a check " << PerCheck << " s";
    EXPECT_EQ(Guessers.Admitted(), 0);
  }
  EXPECT_EQ(Failures, std::vector<std::string>());
}

}  // namespace
}  // namespace cairn::server
