// The server against clients that die, linger, flood or probe: a child server on 127.0.0.1 with
// the Meals database and its Dishes table, driven over TCP. Each case holds the server to what a
// sound server does when a client misbehaves, and checks the database after the server stopped.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "engine/access/remote_connection.h"
#include "tests/engine/server/cursor_wire_fixture.h"

namespace cairn::server {
namespace {

class HostileClients : public TWireFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(MealsDirectory());
    Dishes.Create(MealsDirectory() + "/");
  }

  static int32_t OpenMeals(TWireClient& Client) {
    const TWireReply Opened = Client.Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
      R.PackString("Meals");
      R.PackBoolean(false);
    });
    EXPECT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
    return Opened.ResultCode == 0 ? Opened.Reader().UnpackInt32() : 0;
  }
  static TWireReply StartTransaction(TWireClient& Client, int32_t Database) {
    return Client.Call(REQUEST_STARTTRANS, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackInt32(0);
    });
  }
  static TWireReply Commit(TWireClient& Client, int32_t Database) {
    return Client.Call(REQUEST_COMMITTRANS, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackBoolean(true);
      R.PackBoolean(true);
    });
  }
  // A statement of the database: its handle, 0 when none was made.
  static int32_t MakeStatement(TWireClient& Client, int32_t Database) {
    const TWireReply Made =
        Client.Call(REQUEST_CREATESTMT, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); });
    EXPECT_EQ(Made.ResultCode, 0) << Made.ErrorMessage();
    return Made.ResultCode == 0 ? Made.Reader().UnpackInt32() : 0;
  }
  // The text prepared and executed on the statement, each reply waited for at most ReplyWait
  // ms: the first refusal or the execute's reply; none when a reply did not come in time.
  static std::optional<TWireReply> RunStatement(TWireClient& Client, int32_t Statement,
                                                const std::string& Text,
                                                uint32_t ReplyWait = 10000) {
    Client.Send(Request(REQUEST_PREPARESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Statement);
      R.PackInt32(static_cast<int32_t>(Text.size()));
      R.PackString(Text);
      R.PackBoolean(false);
      R.PackInt32(-1);
      R.PackInt32(1);
      R.PackInt32(1);
    }));
    const std::optional<TWireReply> Prepared = Client.Receive(ReplyWait);
    if (!Prepared || Prepared->ResultCode != 0) return Prepared;
    Client.Send(Request(REQUEST_EXECUTESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Statement);
      R.PackUInt16(0);
      R.PackBoolean(false);
      R.PackBoolean(false);
      R.PackBoolean(false);
      R.PackBoolean(false);
    }));
    return Client.Receive(ReplyWait);
  }
  // A statement without a result, prepared and executed: the execute's reply.
  static TWireReply ExecuteSQL(TWireClient& Client, int32_t Database, const std::string& Text) {
    const int32_t Statement = MakeStatement(Client, Database);
    if (Statement == 0) return TWireReply{CAIRN_REMOTEINVREQUEST};
    std::optional<TWireReply> Reply = RunStatement(Client, Statement, Text);
    EXPECT_TRUE(Reply.has_value()) << Text;
    return Reply ? std::move(*Reply) : TWireReply{CAIRN_REMOTECOMMLOST};
  }

  std::vector<std::pair<int32_t, std::string>> DishesOnDisk() { return RowsOnDisk("Dishes"); }
  // A table of Meals with an INTEGER and a VARCHAR(20) first, as a local session reads it (the
  // server stopped): the two values, in the order the records were added.
  std::vector<std::pair<int32_t, std::string>> RowsOnDisk(const std::string& Table) {
    TCairnEngineManager Engine;
    Engine.Initialize();
    TCairnSessionManager* Session = nullptr;
    Engine.StartSession(Session);
    TCairnDatabaseManager* Database = Session->OpenDatabase("Meals", MealsDirectory() + "/");
    std::map<int32_t, std::pair<int32_t, std::string>> ByRecordID;
    {
      TCairnCursor Cursor(*Database);
      Cursor.SetTableName(Table);
      Cursor.OpenCursor();
      std::vector<uint8_t> Record(Cursor.RecordSize(), 0);
      Cursor.SetToBegin();
      while (Cursor.GetNextRecord(Record) == 0) {
        std::array<uint8_t, 4> RecordID{}, Id{};
        std::array<uint8_t, 21> Name{};
        bool Blank = false;
        Cursor.GetField(-1, Record, RecordID, Blank);
        Cursor.GetField(1, Record, Id, Blank);
        Cursor.GetField(2, Record, Name, Blank);
        ByRecordID[GetI32LE(RecordID, 0)] = {
            GetI32LE(Id, 0), std::string(reinterpret_cast<const char*>(Name.data()))};
      }
      Cursor.CloseCursor();
    }
    Session->CloseDatabase(Database);
    std::vector<std::pair<int32_t, std::string>> Rows;
    for (const auto& Entry : ByRecordID) Rows.push_back(Entry.second);
    return Rows;
  }
  static std::vector<std::pair<int32_t, std::string>> UntouchedDishes() {
    std::vector<std::pair<int32_t, std::string>> Rows;
    for (int32_t Id = 1; Id <= DishCount; ++Id) Rows.emplace_back(Id, "Dish " + std::to_string(Id));
    return Rows;
  }

  TDishes Dishes;
};

// A client killed inside a transaction: its session is rolled back and its locks released soon,
// so another writer gets the database; a dead session without work stays for its client.
TEST_F(HostileClients, AClientKilledInATransactionIsRolledBackAndReleasesTheDatabaseSoon) {
  StartServer({"--dead-work-timeout", "2"});
  ModifyServer(10, 1);

  auto Idle = LoggedIn("Admin", testing::TestAdminPassword, "IDLE4711");
  OpenMeals(*Idle);
  const int32_t IdleHandle = Idle->Handle();
  const std::string IdleID = Idle->UniqueID();
  Idle->Close();

  auto Killed = LoggedIn("Admin", testing::TestAdminPassword, "KILLED4711");
  const int32_t KilledDatabase = OpenMeals(*Killed);
  ASSERT_EQ(StartTransaction(*Killed, KilledDatabase).ResultCode, 0);
  const TWireReply Deleted = ExecuteSQL(*Killed, KilledDatabase, "DELETE FROM Dishes WHERE ID < 3");
  ASSERT_EQ(Deleted.ResultCode, 0) << Deleted.ErrorMessage();
  Killed->Close();

  // Another writer waits for the dead session's transaction lock, which goes within seconds,
  // not after the engine's lock wait.
  auto Writer = LoggedIn("Admin", testing::TestAdminPassword, "WRITER4711");
  const int32_t Database = OpenMeals(*Writer);
  const auto Started = std::chrono::steady_clock::now();
  const TWireReply Began = StartTransaction(*Writer, Database);
  ASSERT_EQ(Began.ResultCode, 0) << Began.ErrorMessage();
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(30));
  ASSERT_EQ(Commit(*Writer, Database).ResultCode, 0);
  EXPECT_TRUE(
      Server.WaitForOutput("Dead session holding a transaction or locks rolled back and removed"));

  // The dead session that held nothing is still there for its client.
  TWireClient Back(Server.MainPort());
  EXPECT_EQ(Back.Reconnect(IdleHandle, IdleID, false, "IDLE4711").ResultCode, 0);
  Back.Close();
  Writer->Close();
  ASSERT_EQ(Server.Stop(), 0);
  // Nothing of the killed client's transaction reached the table.
  EXPECT_EQ(DishesOnDisk(), UntouchedDishes());
}

// Writers queued for the database's transaction lock get it in the order they asked, each as the
// one before lets go; none of them is refused while the holder stays within the lock wait.
TEST_F(HostileClients, WritersWaitingForTheTransactionLockAreServedInTheOrderTheyCame) {
  StartServer();
  ModifyServer(20, 30);
  constexpr int32_t Writers = 6;
  auto Holder = LoggedIn("Admin", testing::TestAdminPassword, "HOLDER4711");
  const int32_t HolderDatabase = OpenMeals(*Holder);
  ASSERT_EQ(StartTransaction(*Holder, HolderDatabase).ResultCode, 0);

  std::vector<std::unique_ptr<TWireClient>> Clients;
  std::vector<int32_t> Databases;
  for (int32_t I = 0; I < Writers; ++I) {
    Clients.push_back(LoggedIn("Admin", testing::TestAdminPassword, "WRITER" + std::to_string(I)));
    Databases.push_back(OpenMeals(*Clients.back()));
  }
  // Each asks in turn, well after the one before is waiting; once it has the lock it adds its
  // dish and commits, which lets the next one in.
  std::vector<std::thread> Threads;
  std::vector<uint16_t> Results(Writers, 0xFFFF);
  for (int32_t I = 0; I < Writers; ++I) {
    Threads.emplace_back([&, I] {
      TWireClient& Client = *Clients[static_cast<size_t>(I)];
      const int32_t Database = Databases[static_cast<size_t>(I)];
      const std::optional<TWireReply> Began = [&]() -> std::optional<TWireReply> {
        Client.Send(Request(REQUEST_STARTTRANS, [&](TCairnRequestBuilder& R) {
          R.PackInt32(Database);
          R.PackInt32(0);
        }));
        return Client.Receive(60000);
      }();
      if (!Began || Began->ResultCode != 0) {
        Results[static_cast<size_t>(I)] = Began ? Began->ResultCode : 0xFFFE;
        return;
      }
      const std::string Id = std::to_string(100 + I);
      const TWireReply Added =
          ExecuteSQL(Client, Database,
                     "INSERT INTO Dishes (ID, Name) VALUES (" + Id + ", 'Writer " + Id + "')");
      Results[static_cast<size_t>(I)] =
          Added.ResultCode != 0 ? Added.ResultCode : Commit(Client, Database).ResultCode;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  ASSERT_EQ(Commit(*Holder, HolderDatabase).ResultCode, 0);
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Results, std::vector<uint16_t>(Writers, 0));
  for (auto& Client : Clients) Client->Close();
  Holder->Close();
  ASSERT_EQ(Server.Stop(), 0);

  std::vector<std::pair<int32_t, std::string>> Expected = UntouchedDishes();
  for (int32_t I = 0; I < Writers; ++I)
    Expected.emplace_back(100 + I, "Writer " + std::to_string(100 + I));
  EXPECT_EQ(DishesOnDisk(), Expected);
}

// Handshakes that never log in do not take the places of the connection limit: real clients
// still log in beside them, and the limit still holds for logged-in sessions.
TEST_F(HostileClients, HandshakesThatNeverLogInLeaveTheConnectionLimitToRealClients) {
  StartServer();
  ModifyServer(2, 30);
  std::vector<std::unique_ptr<TWireClient>> Anonymous;
  for (int32_t I = 0; I < 4; ++I) {
    Anonymous.push_back(std::make_unique<TWireClient>(Server.MainPort()));
    ASSERT_EQ(Anonymous.back()->Connect(false, "IDLER" + std::to_string(I)).ResultCode, 0);
  }
  std::vector<std::unique_ptr<TWireClient>> Real;
  for (int32_t I = 0; I < 2; ++I) {
    Real.push_back(std::make_unique<TWireClient>(Server.MainPort()));
    ASSERT_EQ(Real.back()->Connect(false, "REAL" + std::to_string(I)).ResultCode, 0);
    EXPECT_EQ(Real.back()->Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  }
  // A third logged-in session is one too many, whether it came before the limit was reached
  // (an idle handshake logging in late) or after.
  EXPECT_EQ(Anonymous[0]->Login("Admin", testing::TestAdminPassword).ResultCode,
            CAIRN_REMOTEMAXCONNECT);
  TWireClient Late(Server.MainPort());
  EXPECT_EQ(Late.Connect(false, "LATE").ResultCode, CAIRN_REMOTEMAXCONNECT);
  // Once one is gone, its place is free again (as soon as the server has seen it go).
  Real[0]->Close();
  ASSERT_TRUE(Server.WaitForOutput("Connection closed [user Admin"));
  uint16_t Again = CAIRN_REMOTEMAXCONNECT;
  for (int32_t Try = 0; Try < 50 && Again == CAIRN_REMOTEMAXCONNECT; ++Try) {
    if (Try > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Again = Anonymous[1]->Login("Admin", testing::TestAdminPassword).ResultCode;
  }
  EXPECT_EQ(Again, 0);
}

// A burst of clients connecting while the server is not accepting (here: stopped for the moment)
// is queued whole by the system, so none of them waits for a dropped handshake to be retried.
TEST_F(HostileClients, ABurstOfConnectsIsQueuedWholeWhileTheServerIsBusy) {
  StartServer();
  constexpr int32_t Burst = 100;
  ASSERT_EQ(::kill(Server.ProcessId(), SIGSTOP), 0);
  std::vector<int> Sockets;
  for (int32_t I = 0; I < Burst; ++I) {
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(Socket, 0);
    Sockets.push_back(Socket);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Server.MainPort()));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int Result =
        ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
    ASSERT_TRUE(Result == 0 || errno == EINPROGRESS);
  }
  // A connection the system queued is writable at once; one whose handshake was dropped stays
  // pending until a retry, a second or more later. Waited for, not timed: well within the wait
  // every queued one has come.
  std::vector<pollfd> Pending;
  for (int Socket : Sockets) Pending.push_back({Socket, POLLOUT, 0});
  int32_t Established = 0;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (Established < Burst && std::chrono::steady_clock::now() < Until) {
    ::poll(Pending.data(), Pending.size(), 50);
    Established = 0;
    for (const pollfd& P : Pending) {
      int Error = -1;
      socklen_t Size = sizeof Error;
      if ((P.revents & POLLOUT) != 0 &&
          ::getsockopt(P.fd, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 && Error == 0)
        ++Established;
    }
  }
  ASSERT_EQ(::kill(Server.ProcessId(), SIGCONT), 0);
  EXPECT_EQ(Established, Burst);
  for (int Socket : Sockets) ::close(Socket);
  // And the server serves on as before.
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  EXPECT_NE(OpenMeals(*Client), 0);
}

// Before login a request is small, counted after inflation: a compressed handshake that would
// inflate to megabytes ends its connection unanswered, and the server serves on.
TEST_F(HostileClients, ARequestBeforeLoginThatInflatesBeyondAFewKilobytesEndsItsConnection) {
  StartServer();
  const struct {
    std::size_t Padding;
    bool Served;
  } Cases[] = {{1000, true}, {4u << 20, false}};
  for (const auto& Case : Cases) {
    TWireClient Client(Server.MainPort());
    Client.SetCompression(9);
    const std::optional<TWireReply> Reply =
        Client.TryCall(Request(REQUEST_CONNECTPARAMS, [&](TCairnRequestBuilder& R) {
          R.PackInt64(45000);
          R.PackBoolean(false);
          R.PackString("BOMB4711");
          R.PackInt32(7);
          R.Pack(std::vector<uint8_t>(Case.Padding, 0));
        }));
    EXPECT_EQ(Reply.has_value() && Reply->ResultCode == 0, Case.Served) << Case.Padding;
    if (!Case.Served) EXPECT_TRUE(Client.ClosedByServer()) << Case.Padding;
  }
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  EXPECT_NE(OpenMeals(*Client), 0);
}

// A connection has a short time from its first byte to its login, which neither silence nor
// pings stretch; once logged in, the connection's own idle time-out applies.
TEST_F(HostileClients, AConnectionThatDoesNotLogInInTimeIsClosed) {
  StartServer({"--login-timeout", "2"});
  auto Member = LoggedIn("Admin", testing::TestAdminPassword, "MEMBER4711");
  TWireClient Silent(Server.MainPort());
  ASSERT_EQ(Silent.Connect(false, "SILENT4711").ResultCode, 0);
  TWireClient Pinger(Server.MainPort());
  ASSERT_EQ(Pinger.Connect(false, "PINGER4711").ResultCode, 0);
  bool PingerClosed = false;
  for (int32_t I = 0; I < 40 && !PingerClosed; ++I) {
    Pinger.Send(Request(REQUEST_PING));
    PingerClosed = Pinger.ClosedByServer(200);
  }
  EXPECT_TRUE(PingerClosed);
  EXPECT_TRUE(Silent.ClosedByServer(8000));
  EXPECT_TRUE(Server.WaitForOutput("Connection closed, no login in time"));
  // The logged-in one, as long idle, is served.
  EXPECT_EQ(Member->Call(REQUEST_GETDBNAMES).ResultCode, 0);
}

// Connections that have not logged in are bounded per listener: one beyond the bound is answered
// busy and closed (introduced connections, just made, are not closed for it), and a place comes
// free when one of them logs in.
TEST_F(HostileClients, PendingConnectionsAreBoundedPerListenerAndOneBeyondIsClosedAtOnce) {
  StartServer({"--max-pending-connections", "3"});
  std::vector<std::unique_ptr<TWireClient>> Pending;
  for (int32_t I = 0; I < 3; ++I) {
    Pending.push_back(std::make_unique<TWireClient>(Server.MainPort()));
    ASSERT_EQ(Pending.back()->Connect(false, "PENDING" + std::to_string(I)).ResultCode, 0);
  }
  // One beyond that asks is told the server is busy, which the engine's client tries again
  // after; one that says nothing is closed all the same.
  TWireClient Asking(Server.MainPort());
  const std::optional<TWireReply> Answer =
      Asking.TryCall(Request(REQUEST_CONNECTPARAMS, [](TCairnRequestBuilder& R) {
        R.PackInt64(45000);
        R.PackBoolean(false);
        R.PackString("ASKING4711");
        R.PackInt32(7);
      }));
  ASSERT_TRUE(Answer.has_value());
  EXPECT_EQ(Answer->ResultCode, CAIRN_REMOTEBUSY);
  EXPECT_TRUE(Asking.ClosedByServer());
  TWireClient Beyond(Server.MainPort());
  EXPECT_TRUE(Beyond.ClosedByServer());
  EXPECT_TRUE(Server.WaitForOutput("Connection rejected, too many connections not logged in"));
  // The administration listener counts its own.
  Administrator();
  ASSERT_EQ(Pending[0]->Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  TWireClient Next(Server.MainPort());
  EXPECT_EQ(Next.Connect(false, "NEXT4711").ResultCode, 0);
}

// The bound per client address makes its own connections pay for a newcomer: one that failed a
// login is closed to make room, and one idle for a second; but a newcomer that has failed
// nothing is not kept out for the address's sake when its others are all logging in or new.
TEST_F(HostileClients, AnAddresssBoundClosesItsFailedConnectionsButNeverKeepsANewcomerOut) {
  StartServer({"--max-pending-per-address", "3"});
  std::vector<std::unique_ptr<TWireClient>> Pending;
  for (int32_t I = 0; I < 3; ++I) {
    Pending.push_back(std::make_unique<TWireClient>(Server.MainPort()));
    ASSERT_EQ(Pending.back()->Connect(false, "PENDING" + std::to_string(I)).ResultCode, 0);
  }
  TWireClient Newcomer(Server.MainPort());
  ASSERT_EQ(Newcomer.Connect(false, "NEWCOMER4711").ResultCode, 0);
  ASSERT_EQ(Pending[1]->Login("Admin", "wrong").ResultCode, CAIRN_REMOTEINVLOGIN);
  TWireClient Next(Server.MainPort());
  ASSERT_EQ(Next.Connect(false, "NEXT4711").ResultCode, 0);
  // The one that failed went for it; the others serve on.
  EXPECT_TRUE(Pending[1]->ClosedByServer());
  for (const std::size_t I : {std::size_t{0}, std::size_t{2}})
    EXPECT_EQ(Pending[I]->Login("Admin", testing::TestAdminPassword).ResultCode, 0) << I;
  EXPECT_EQ(Newcomer.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  EXPECT_EQ(Next.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
}

// On a server every file a statement or request names must lie (links followed) inside a
// published database directory or the exchange folder: another directory's table, a file
// elsewhere, a link out of a published directory and a path relative to the server's working
// directory are all refused with the path, and left as they were.
TEST_F(HostileClients, FilesOutsideThePublishedDirectoriesAndTheExchangeFolderAreRefused) {
  const std::string Exchange = Dir.Path() + "exchange";
  const std::string Other = Dir.Path() + "other";
  std::filesystem::create_directories(Exchange);
  std::filesystem::create_directories(Other);
  TDishes OtherDishes;
  OtherDishes.Create(Other + "/");
  const std::string Secret = Dir.File("secret.txt");
  { std::ofstream(Secret) << "1,\"Secret\"\r\n"; }
  std::filesystem::create_directory_symlink(Other, MealsDirectory() + "/outside");
  StartServer({"--exchange-folder", Exchange});
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);

  const struct {
    std::string Text;
    bool Allowed;
  } Cases[] = {
      {"EXPORT TABLE Dishes TO \"" + Other + "/Dishes.dat\"", false},
      {"EXPORT TABLE Dishes TO \"" + MealsDirectory() + "/outside/Dishes.dat\"", false},
      {"EXPORT TABLE Dishes TO \"" + Exchange + "/../secret.txt\"", false},
      {"EXPORT TABLE Dishes TO \"" + Exchange + "x/dishes.txt\"", false},
      {"EXPORT TABLE Dishes TO \"dishes-here.txt\"", false},
      {"IMPORT TABLE Dishes FROM \"" + Secret + "\"", false},
      {"EXPORT TABLE Dishes TO \"" + Exchange + "/dishes.txt\"", true},
      {"EXPORT TABLE Dishes TO \"" + MealsDirectory() + "/dishes.txt\"", true},
  };
  for (const auto& Case : Cases) {
    const TWireReply Executed = ExecuteSQL(*Client, Database, Case.Text);
    if (Case.Allowed) {
      EXPECT_EQ(Executed.ResultCode, 0) << Case.Text << ": " << Executed.ErrorMessage();
    } else {
      EXPECT_EQ(Executed.ResultCode, CAIRN_OSEACCES) << Case.Text;
      EXPECT_NE(Executed.ErrorMessage().find("outside the published directories"),
                std::string::npos)
          << Case.Text << ": " << Executed.ErrorMessage();
    }
  }
  const auto Backup = [&](const std::string& File) {
    return Client->Call(REQUEST_BACKUP, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackString(File);
      R.PackString("nightly");
      R.PackByte(6);
      R.PackInt32(1);
      R.PackString("Dishes");
      R.PackBoolean(false);
      R.PackBoolean(false);
    });
  };
  EXPECT_EQ(Backup(Other + "/meals.bkp").ResultCode, CAIRN_OSEACCES);
  EXPECT_EQ(Backup(Secret).ResultCode, CAIRN_OSEACCES);
  const TWireReply Kept = Backup(Exchange + "/meals.bkp");
  EXPECT_EQ(Kept.ResultCode, 0) << Kept.ErrorMessage();
  Client->Close();
  ASSERT_EQ(Server.Stop(), 0);

  EXPECT_FALSE(std::filesystem::exists(Other + "/meals.bkp"));
  EXPECT_TRUE(std::filesystem::exists(Exchange + "/meals.bkp"));
  EXPECT_TRUE(std::filesystem::exists(Exchange + "/dishes.txt"));
  std::ifstream SecretFile(Secret);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(SecretFile), {}), "1,\"Secret\"\r\n");
  // The other directory's table still has all its records.
  TCairnEngineManager Engine;
  Engine.Initialize();
  TCairnSessionManager* Session = nullptr;
  Engine.StartSession(Session);
  TCairnDatabaseManager* OtherDatabase = Session->OpenDatabase("Other", Other + "/");
  {
    TCairnCursor Cursor(*OtherDatabase);
    Cursor.SetTableName("Dishes");
    Cursor.OpenCursor();
    EXPECT_EQ(Cursor.RecordCount(), DishCount);
    Cursor.CloseCursor();
  }
  Session->CloseDatabase(OtherDatabase);
}

// A reconnection to a session made on an encrypted connection must be encrypted too, and the
// other way round: a plain one is refused without harm to the session or its live connection.
TEST_F(HostileClients, AReconnectionMustUseTheEncryptionTheSessionWasMadeWith) {
  StartServer();
  for (const bool Encrypted : {true, false}) {
    TWireClient Owner(Server.MainPort());
    ASSERT_EQ(Owner.Connect(Encrypted, "OWNER4711").ResultCode, 0);
    ASSERT_EQ(Owner.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
    const int32_t Handle = Owner.Handle();
    const std::string UniqueID = Owner.UniqueID();
    // The other kind, while the owner is connected and after it is gone.
    TWireClient Live(Server.MainPort());
    EXPECT_EQ(Live.Reconnect(Handle, UniqueID, !Encrypted, "OWNER4711").ResultCode,
              CAIRN_REMOTECONNECT)
        << Encrypted;
    EXPECT_EQ(Owner.Call(REQUEST_GETDBNAMES).ResultCode, 0) << Encrypted;
    Owner.Close();
    TWireClient Dead(Server.MainPort());
    EXPECT_EQ(Dead.Reconnect(Handle, UniqueID, !Encrypted, "OWNER4711").ResultCode,
              CAIRN_REMOTECONNECT)
        << Encrypted;
    EXPECT_TRUE(Dead.ClosedByServer()) << Encrypted;
    // Its own kind gets it back.
    TWireClient Back(Server.MainPort());
    ASSERT_EQ(Back.Reconnect(Handle, UniqueID, Encrypted, "OWNER4711").ResultCode, 0) << Encrypted;
    EXPECT_EQ(Back.Call(REQUEST_GETDBNAMES).ResultCode, 0) << Encrypted;
  }
}

// In-memory tables belong to their user: another user whose client sends the same process text
// neither sees nor reaches them.
TEST_F(HostileClients, AnotherUserWithTheSameProcessTextDoesNotReachTheInMemoryTables) {
  StartServer();
  AddMealsUser("Nosy", "pw");
  const auto OpenMemory = [](TWireClient& Client) {
    const TWireReply Opened = Client.Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
      R.PackString("Memory");
      R.PackBoolean(false);
    });
    EXPECT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
    return Opened.ResultCode == 0 ? Opened.Reader().UnpackInt32() : 0;
  };
  const auto TableNames = [](TWireClient& Client, int32_t Database) {
    const TWireReply Listed =
        Client.Call(REQUEST_GETTABLENAMES, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); });
    EXPECT_EQ(Listed.ResultCode, 0);
    TReplyItems R = Listed.Reader();
    return testing::ListOf(R);
  };
  auto Owner = LoggedIn("Admin", testing::TestAdminPassword, "SHARED4711");
  const int32_t Mine = OpenMemory(*Owner);
  ASSERT_EQ(ExecuteSQL(*Owner, Mine, "CREATE TABLE Secrets (ID INTEGER)").ResultCode, 0);
  ASSERT_EQ(ExecuteSQL(*Owner, Mine, "INSERT INTO Secrets (ID) VALUES (7)").ResultCode, 0);
  ASSERT_EQ(TableNames(*Owner, Mine), std::vector<std::string>{"Secrets"});

  auto Nosy = LoggedIn("Nosy", "pw", "SHARED4711");
  const int32_t Theirs = OpenMemory(*Nosy);
  EXPECT_EQ(TableNames(*Nosy, Theirs), std::vector<std::string>{});
  EXPECT_NE(ExecuteSQL(*Nosy, Theirs, "DELETE FROM Secrets").ResultCode, 0);
  // The owner's table is as it was.
  const TWireReply Counted = ExecuteSQL(*Owner, Mine, "DELETE FROM Secrets WHERE ID = 7");
  ASSERT_EQ(Counted.ResultCode, 0) << Counted.ErrorMessage();
  TReplyItems R = Counted.Reader();
  R.UnpackDouble();
  EXPECT_EQ(R.UnpackInt32(), 1);
}

// A failing statement is logged with its table password masked, whatever comments stand
// between its words.
TEST_F(HostileClients, ATablePasswordNeverReachesTheLogWhateverCommentsStandInTheStatement) {
  StartServer();
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  for (const std::string Gap : {" /* the kitchen's */ ", " -- the kitchen's\n ", "/**/"}) {
    // Dishes exists already: the statement fails and is logged.
    const std::string Text =
        "CREATE TABLE Dishes (A INTEGER) ENCRYPTED" + Gap + "WITH 'topsecret4711'";
    EXPECT_NE(ExecuteSQL(*Client, Database, Text).ResultCode, 0) << Text;
  }
  ASSERT_TRUE(Server.WaitForOutput("ENCRYPTED/**/WITH '****'"));
  // Every one of them was logged (the last one after the others), none with its password.
  const std::string Output = Server.Output();
  std::size_t Logged = 0;
  for (std::size_t At = Output.find("Additional info [CREATE TABLE Dishes");
       At != std::string::npos; At = Output.find("Additional info [CREATE TABLE Dishes", At + 1))
    ++Logged;
  EXPECT_EQ(Logged, 3u);
  EXPECT_EQ(Output.find("topsecret"), std::string::npos) << Output;
}

// An address of this machine that is not a loopback one; empty when it has none.
std::string OutsideAddress() {
  ifaddrs* List = nullptr;
  if (::getifaddrs(&List) != 0) return {};
  std::string Found;
  for (ifaddrs* At = List; At != nullptr && Found.empty(); At = At->ifa_next) {
    if (At->ifa_addr == nullptr || At->ifa_addr->sa_family != AF_INET) continue;
    const auto* Address = reinterpret_cast<const sockaddr_in*>(At->ifa_addr);
    if ((ntohl(Address->sin_addr.s_addr) >> 24) == 127) continue;
    char Text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &Address->sin_addr, Text, sizeof Text) != nullptr) Found = Text;
  }
  ::freeifaddrs(List);
  return Found;
}

// With a built-in password in force (the administrator's or the encryption password unset) the
// server listens on loopback addresses only and says so; any other address needs both set.
TEST_F(HostileClients, WithABuiltInPasswordTheServerListensOnLoopbackOnly) {
  const std::string Outside = OutsideAddress();
  for (const char* Unset : {"CAIRN_ADMIN_PASSWORD", "CAIRN_ENCRYPTION_PASSWORD"}) {
    testing::TServerProcess Open;
    Open.Start(
        {"--config", Dir.File(std::string(Unset) + ".scf"), "--port", "0", "--admin-port", "0"},
        {Unset});
    ASSERT_TRUE(Open.Started()) << Open.Output();
    EXPECT_NE(Open.StartLine().find("listening on 127.0.0.1:"), std::string::npos)
        << Open.StartLine();
    EXPECT_NE(Open.StartLine().find("administration on 127.0.0.1:"), std::string::npos)
        << Open.StartLine();
    EXPECT_TRUE(Open.WaitForOutput("listening on loopback addresses only")) << Unset;
    TWireClient Local(Open.MainPort());
    EXPECT_EQ(Local.Connect().ResultCode, 0);
    if (!Outside.empty()) {
      // Not reachable from outside this machine.
      const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in Address{};
      Address.sin_family = AF_INET;
      Address.sin_port = htons(static_cast<uint16_t>(Open.MainPort()));
      ::inet_pton(AF_INET, Outside.c_str(), &Address.sin_addr);
      EXPECT_NE(::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0)
          << Outside;
      ::close(Socket);
    }
    EXPECT_EQ(Open.Stop(), 0);

    testing::TServerProcess Refused;
    Refused.Start({"--config", Dir.File(std::string(Unset) + ".scf"), "--address", "0.0.0.0",
                   "--port", "0", "--admin-port", "0"},
                  {Unset});
    if (Refused.Started()) {
      ADD_FAILURE() << "listening on 0.0.0.0 with " << Unset << " unset";
      Refused.Stop();
      continue;
    }
    EXPECT_EQ(Refused.WaitForExit(), 1);
    EXPECT_NE(
        Refused.Output().find("needs both CAIRN_ADMIN_PASSWORD and CAIRN_ENCRYPTION_PASSWORD set"),
        std::string::npos)
        << Refused.Output();
  }
}

// Wrong passwords from one address are answered later and later, logged once in a while with
// their count, and the log file stays within its bound however many records come.
TEST_F(HostileClients, WrongPasswordsAreAnsweredLaterAndTheLogStaysBounded) {
  StartServer({"--max-log-size", "65536"});
  TWireClient Guesser(Server.MainPort());
  ASSERT_EQ(Guesser.Connect(false, "GUESSER4711").ResultCode, 0);
  constexpr int32_t Guesses = 6;
  const auto Started = std::chrono::steady_clock::now();
  for (int32_t I = 0; I < Guesses; ++I)
    EXPECT_EQ(Guesser.Login("Admin", "guess" + std::to_string(I)).ResultCode, CAIRN_REMOTEINVLOGIN);
  // Each failure after the first waited twice as long as the one before: 0.1 s, 0.2 s, ... at
  // the least.
  EXPECT_GE(std::chrono::steady_clock::now() - Started, std::chrono::milliseconds(3100));
  // The right password still gets in, after its wait, and the address starts afresh.
  EXPECT_EQ(Guesser.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  ASSERT_TRUE(Server.WaitForOutput("Login [user Admin]"));
  const std::string Output = Server.Output();
  std::size_t Logged = 0;
  for (std::size_t At = Output.find("Invalid login"); At != std::string::npos;
       At = Output.find("Invalid login", At + 1))
    ++Logged;
  EXPECT_EQ(Logged, 1u) << Output;

  // Over a thousand records (each connection logs its start and its end) in a log of 64 KiB.
  for (int32_t I = 0; I < 600; ++I) {
    TWireClient Client(Server.MainPort());
    ASSERT_EQ(Client.Connect(false, "MANY" + std::to_string(I)).ResultCode, 0);
  }
  ASSERT_EQ(Server.Stop(), 0);
  const std::string Log = Dir.File("wire.log");
  ASSERT_TRUE(std::filesystem::exists(Log + ".1"));
  EXPECT_LE(std::filesystem::file_size(Log), 65536u);
  EXPECT_LE(std::filesystem::file_size(Log + ".1"), 65536u);
  EXPECT_GT(std::filesystem::file_size(Log + ".1"), 60000u);
  // Both are text, a line a record, that tail and less read.
  for (const std::string& File : {Log, Log + ".1"}) {
    std::ifstream In(File, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(In)), {});
    EXPECT_EQ(Text.find('\0'), std::string::npos) << File;
    EXPECT_EQ(Text.back(), '\n') << File;
    EXPECT_NE(Text.find("\tInformation\tConnect\tConnection accepted\t"), std::string::npos)
        << File;
  }
}

// Clients writing one table through single statements outside transactions, each on rows of its
// own, through the server: no reply may wait longer than a few seconds (a wait of two sessions
// on each other would wait out the engine's lock time), and every statement goes through.
class SingleStatementWriters : public HostileClients,
                               public ::testing::WithParamInterface<int32_t> {};

TEST_P(SingleStatementWriters, ThroughTheServerNeverWaitOnEachOther) {
  StartServer();
  ModifyServer(20, 30);
  const int32_t Writers = GetParam();
  const int32_t Rounds = 1200 / Writers;
  constexpr uint32_t LongestReply = 3000;
  std::vector<std::string> Failures(static_cast<size_t>(Writers));
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Writers; ++I)
    Threads.emplace_back([&, I] {
      std::string& Failure = Failures[static_cast<size_t>(I)];
      auto Client = LoggedIn("Admin", testing::TestAdminPassword, "WRITER" + std::to_string(I));
      const int32_t Statement = MakeStatement(*Client, OpenMeals(*Client));
      const int32_t First = (I + 1) * 1000;
      for (int32_t Round = 0; Round < Rounds && Failure.empty(); ++Round) {
        const std::string ID = std::to_string(First + Round);
        for (const std::string& Text :
             {"INSERT INTO Dishes (ID, Name) VALUES (" + ID + ", 'New')",
              "UPDATE Dishes SET Name = 'Round " + std::to_string(Round) + "' WHERE ID = " + ID,
              "DELETE FROM Dishes WHERE ID = " + std::to_string(First + Round - 2)}) {
          const std::optional<TWireReply> Reply =
              RunStatement(*Client, Statement, Text, LongestReply);
          if (!Reply)
            Failure = Text + ": no reply within " + std::to_string(LongestReply) + " ms";
          else if (Reply->ResultCode != 0)
            Failure = Text + ": " + std::to_string(Reply->ResultCode) + " " + Reply->ErrorMessage();
          if (!Failure.empty()) break;
        }
      }
    });
  for (std::thread& T : Threads) T.join();
  for (int32_t I = 0; I < Writers; ++I)
    EXPECT_EQ(Failures[static_cast<size_t>(I)], "") << "writer " << I + 1;
  ASSERT_EQ(Server.Stop(), 0);
  // The dishes as they were, and each writer's last two.
  std::vector<std::pair<int32_t, std::string>> Expected = UntouchedDishes();
  for (int32_t I = 0; I < Writers; ++I)
    for (int32_t Round = Rounds - 2; Round < Rounds; ++Round)
      Expected.emplace_back((I + 1) * 1000 + Round, "Round " + std::to_string(Round));
  std::vector<std::pair<int32_t, std::string>> Rows = DishesOnDisk();
  std::sort(Rows.begin(), Rows.end());
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Rows, Expected);
}

INSTANTIATE_TEST_SUITE_P(TwoAndEight, SingleStatementWriters, ::testing::Values(2, 8));

// A plain TCP connection to the port that sends nothing, as an idler does.
int IdleConnection(int32_t Port) {
  const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    ::close(Socket);
    return -1;
  }
  return Socket;
}

// Connections from an address that send nothing, and dial again the moment they are closed, may
// fill the address's places for those not logged in: each real client still gets in, an idler
// making room for it, and the server says so in its log.
TEST_F(HostileClients, IdlersFillingTheAddressesPlacesNeverKeepARealClientOut) {
  StartServer({"--max-pending-per-address", "8"});
  std::atomic<bool> Done{false};
  std::thread Idlers([&] {
    std::vector<int> Sockets;
    while (!Done) {
      // Closed ones dial again; there are always as many as the address may have.
      for (int& Socket : Sockets) {
        pollfd Poll{Socket, POLLIN, 0};
        char Byte = 0;
        if (::poll(&Poll, 1, 0) > 0 && ::recv(Socket, &Byte, 1, MSG_DONTWAIT) <= 0) {
          ::close(Socket);
          Socket = IdleConnection(Server.MainPort());
        }
      }
      while (Sockets.size() < 8) Sockets.push_back(IdleConnection(Server.MainPort()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int Socket : Sockets) ::close(Socket);
  });
  // Past the second an idler may stay before it is closed for a newer one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  int32_t Admitted = 0;
  for (int32_t I = 0; I < 10; ++I) {
    TWireClient Real(Server.MainPort());
    const std::optional<TWireReply> Connected =
        Real.TryCall(Request(REQUEST_CONNECTPARAMS, [&](TCairnRequestBuilder& R) {
          R.PackInt64(45000);
          R.PackBoolean(false);
          R.PackString("REAL" + std::to_string(I));
          R.PackInt32(7);
        }));
    if (Connected && Connected->ResultCode == 0 &&
        Real.Login("Admin", testing::TestAdminPassword).ResultCode == 0)
      ++Admitted;
    Real.Close();
  }
  Done = true;
  Idlers.join();
  EXPECT_EQ(Admitted, 10);
  EXPECT_TRUE(Server.WaitForOutput("not logged in closed to make room for newer ones"));
}

// A hundred clients of the engine logging in at once through one address, more than the places
// for connections not logged in: those turned away are told the server is busy and come back, and
// the logins wait their turn for the password checks; every one gets in.
TEST_F(HostileClients, AHundredClientsLoggingInAtOnceAllGetIn) {
  // Password checks at their real cost: logins last long enough to fill the places.
  StartServer({"--max-pending-per-address", "16", "--login-timeout", "60"},
              {"CAIRN_PASSWORD_HASH_ITERATIONS"});
  ModifyServer(150, 30);
  AddMealsUser("Office", "office-pw", 0, 150);
  constexpr int32_t Clients = 100;
  TCairnEngineManager Engine;
  Engine.Initialize();
  std::vector<std::string> Failures(Clients);
  std::vector<std::unique_ptr<TCairnSessionManager>> Sessions;
  for (int32_t I = 0; I < Clients; ++I) {
    Sessions.push_back(std::make_unique<TCairnSessionManager>(Engine));
    TCairnSessionManager& Session = *Sessions.back();
    Session.SetAddress("127.0.0.1");
    Session.SetPort(Server.MainPort());
    Session.SetEncryptPassword(testing::TestEncryptionPassword);
    Session.SetUserName("Office");
    AttachRemoteConnection(Session).SetPassword("office-pw");
  }
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Clients; ++I)
    Threads.emplace_back([&, I] {
      try {
        OpenRemoteSession(*Sessions[static_cast<size_t>(I)]);
      } catch (const std::exception& E) {
        Failures[static_cast<size_t>(I)] = E.what();
      }
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Failures, std::vector<std::string>(Clients));
  for (auto& Session : Sessions) CloseRemoteSession(*Session);
}

// Wrong passwords from many connections of one address cost the server few password checks:
// each connection's first guess is checked (it might be the right password), and past it each
// connection waits its own delay, then its turn behind the others, one check of the address and
// of the user name at a time; a guess whose turn does not come within the connection's time to
// log in is refused unchecked, and the connection closes. Another user of the address, and a
// new connection of the guessed user, are not held up.
TEST_F(HostileClients, GuessesFromManyConnectionsCostTheServerFewPasswordChecks) {
  StartServer({"--login-timeout", "4"}, {}, {"CAIRN_PASSWORD_HASH_ITERATIONS=150000"});
  AddMealsUser("Nosy", "nosy-pw");
  // What one check costs here, from a few logins.
  const double Before = Server.CpuSeconds();
  for (int32_t I = 0; I < 3; ++I) LoggedIn("Nosy", "nosy-pw")->Close();
  const double PerCheck = (Server.CpuSeconds() - Before) / 3;
  constexpr int32_t Connections = 50, GuessesEach = 3;
  std::atomic<int32_t> Refused{0};
  const double Start = Server.CpuSeconds();
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Connections; ++I)
    Threads.emplace_back([&, I] {
      TWireClient Guesser(Server.MainPort());
      Guesser.SetCloseExpected(true);
      if (Guesser.Connect(false, "GUESSER" + std::to_string(I)).ResultCode != 0) return;
      for (int32_t G = 0; G < GuessesEach; ++G) {
        const uint16_t Code = Guesser.Login("Admin", "guess" + std::to_string(G)).ResultCode;
        if (Code == CAIRN_REMOTEINVLOGIN || Code == CAIRN_REMOTELOGINDELAYED ||
            Code == CAIRN_REMOTEBUSY || Code == CAIRN_REMOTECOMMLOST)
          ++Refused;
      }
    });
  for (std::thread& T : Threads) T.join();
  const double Spent = Server.CpuSeconds() - Start;
  EXPECT_EQ(Refused, Connections * GuessesEach);
  // Each guess checked would cost 150 checks; the first guesses cost 50.
  EXPECT_LT(Spent, (Connections + 20) * PerCheck) << Spent << " s for checks of " << PerCheck << " s";
  // Another user of the address gets in at once; the guessed user stays slowed for a connection
  // that has failed.
  const auto Asked = std::chrono::steady_clock::now();
  EXPECT_EQ(LoggedIn("Nosy", "nosy-pw")->Call(REQUEST_GETDBNAMES).ResultCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - Asked, std::chrono::milliseconds(1000));
  TWireClient Late(Server.MainPort());
  ASSERT_EQ(Late.Connect(false, "LATE4711").ResultCode, 0);
  EXPECT_EQ(Late.Login("Admin", "one more").ResultCode, CAIRN_REMOTEINVLOGIN);
  // The next check of that user on this connection comes long after the failure, as after all
  // those before.
  const auto Again = std::chrono::steady_clock::now();
  EXPECT_NE(Late.Login("Admin", "and another").ResultCode, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - Again, std::chrono::milliseconds(1000));
}

// A client killed inside a transaction, with the server's own settings: its transaction is
// rolled back and its locks go within seconds, well before a waiting writer's lock time.
TEST_F(HostileClients, AKilledClientsLocksGoWithinSecondsByDefault) {
  StartServer();
  auto Killed = LoggedIn("Admin", testing::TestAdminPassword, "KILLED4711");
  const int32_t KilledDatabase = OpenMeals(*Killed);
  ASSERT_EQ(StartTransaction(*Killed, KilledDatabase).ResultCode, 0);
  ASSERT_EQ(ExecuteSQL(*Killed, KilledDatabase, "DELETE FROM Dishes WHERE ID < 3").ResultCode, 0);
  Killed->Close();
  auto Writer = LoggedIn("Admin", testing::TestAdminPassword, "WRITER4711");
  const int32_t Database = OpenMeals(*Writer);
  const auto Started = std::chrono::steady_clock::now();
  Writer->Send(Request(REQUEST_STARTTRANS, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Database);
    R.PackInt32(0);
  }));
  const std::optional<TWireReply> Began = Writer->Receive(100000);
  ASSERT_TRUE(Began.has_value());
  EXPECT_EQ(Began->ResultCode, 0) << Began->ErrorMessage();
  EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(20));
  ASSERT_EQ(Commit(*Writer, Database).ResultCode, 0);
  Writer->Close();
  ASSERT_EQ(Server.Stop(), 0);
  EXPECT_EQ(DishesOnDisk(), UntouchedDishes());
}

// A client stopped inside its transaction with its connection up (a suspended laptop, a program
// waiting in a dialog): once it has sent nothing for the idle setting, its transaction is rolled
// back and its locks go to the writer waiting for them, well within the writer's lock wait, and
// its next request is told so. A client that keeps sending inside its transaction is left alone.
TEST_F(HostileClients, AStoppedHoldersTransactionIsRolledBackWithinTheIdleSettingAndItIsTold) {
  const std::string Other = Dir.Path() + "other";
  std::filesystem::create_directories(Other);
  TDishes OtherDishes;
  OtherDishes.Create(Other + "/");
  StartServer({"--idle-transaction-timeout", "3", "--database", "Other=" + Other});
  ModifyServer(20, 30);
  auto Holder = LoggedIn("Admin", testing::TestAdminPassword, "HOLDER4711");
  const int32_t HolderDatabase = OpenMeals(*Holder);
  ASSERT_EQ(StartTransaction(*Holder, HolderDatabase).ResultCode, 0);
  ASSERT_EQ(ExecuteSQL(*Holder, HolderDatabase, "DELETE FROM Dishes WHERE ID < 3").ResultCode, 0);
  // The holder stops here. A writer asks for the database meanwhile.
  std::optional<TWireReply> Began;
  std::chrono::steady_clock::duration Waited{};
  std::thread Writer([&] {
    auto Client = LoggedIn("Admin", testing::TestAdminPassword, "WRITER4711");
    const int32_t Database = OpenMeals(*Client);
    const auto Asked = std::chrono::steady_clock::now();
    Client->Send(Request(REQUEST_STARTTRANS, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackInt32(0);
    }));
    Began = Client->Receive(60000);
    Waited = std::chrono::steady_clock::now() - Asked;
    if (!Began || Began->ResultCode != 0) return;
    EXPECT_EQ(ExecuteSQL(*Client, Database, "UPDATE Dishes SET Name = 'Writer' WHERE ID = 4")
                  .ResultCode,
              0);
    EXPECT_EQ(Commit(*Client, Database).ResultCode, 0);
  });
  // Another keeps its own transaction going with a request a second, longer than the setting.
  auto Busy = LoggedIn("Admin", testing::TestAdminPassword, "BUSY4711");
  const TWireReply Opened = Busy->Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
    R.PackString("Other");
    R.PackBoolean(false);
  });
  ASSERT_EQ(Opened.ResultCode, 0) << Opened.ErrorMessage();
  const int32_t BusyDatabase = Opened.Reader().UnpackInt32();
  ASSERT_EQ(StartTransaction(*Busy, BusyDatabase).ResultCode, 0);
  for (int32_t Second = 1; Second <= 5; ++Second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string Text =
        "UPDATE Dishes SET Name = 'Busy " + std::to_string(Second) + "' WHERE ID = 1";
    ASSERT_EQ(ExecuteSQL(*Busy, BusyDatabase, Text).ResultCode, 0) << Text;
  }
  EXPECT_EQ(Commit(*Busy, BusyDatabase).ResultCode, 0);
  Writer.join();
  ASSERT_TRUE(Began.has_value());
  EXPECT_EQ(Began->ResultCode, 0) << Began->ErrorMessage();
  // It waited for the holder's locks until the holder had been idle for its time, not for the
  // writer's own lock wait.
  EXPECT_GE(Waited, std::chrono::seconds(2));
  EXPECT_LT(Waited, std::chrono::seconds(10));
  EXPECT_TRUE(Server.WaitForOutput(
      "Transaction without a request for 3 seconds rolled back and its locks released [Meals]"));
  // The holder comes back to commit: it is told, once, what became of its transaction.
  const TWireReply Told = Commit(*Holder, HolderDatabase);
  EXPECT_EQ(Told.ResultCode, CAIRN_REMOTEIDLEROLLBACK);
  EXPECT_NE(Told.ErrorMessage().find("3"), std::string::npos) << Told.ErrorMessage();
  EXPECT_EQ(Holder
                ->Call(REQUEST_ROLLBACKTRANS,
                       [&](TCairnRequestBuilder& R) { R.PackInt32(HolderDatabase); })
                .ResultCode,
            0);
  EXPECT_EQ(Holder->Call(REQUEST_GETDBNAMES).ResultCode, 0);
  Holder->Close();
  Busy->Close();
  ASSERT_EQ(Server.Stop(), 0);
  // The holder's deletion never reached the table; the writer's change did.
  std::vector<std::pair<int32_t, std::string>> Expected = UntouchedDishes();
  Expected[3].second = "Writer";
  EXPECT_EQ(DishesOnDisk(), Expected);
}

// A client idle beyond the setting outside any transaction is left alone and told nothing; the
// transaction it starts afterwards is idle from that request's end, not from the earlier pause,
// and is rolled back once it has been idle for the setting.
TEST_F(HostileClients, ATransactionStartedAfterALongPauseIsIdleFromItsOwnLastRequest) {
  StartServer({"--idle-transaction-timeout", "2"});
  ModifyServer(20, 30);
  auto Holder = LoggedIn("Admin", testing::TestAdminPassword, "HOLDER4712");
  const int32_t Database = OpenMeals(*Holder);
  // Past the setting, and past the check once a second, without a transaction.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const TWireReply Names = Holder->Call(REQUEST_GETDBNAMES);
  EXPECT_EQ(Names.ResultCode, 0) << Names.ErrorMessage();
  ASSERT_EQ(StartTransaction(*Holder, Database).ResultCode, 0);
  ASSERT_EQ(ExecuteSQL(*Holder, Database, "DELETE FROM Dishes WHERE ID < 3").ResultCode, 0);
  const auto LastRequest = std::chrono::steady_clock::now();
  EXPECT_EQ(Server.Output().find("Transaction without a request"), std::string::npos);
  ASSERT_TRUE(Server.WaitForOutput(
      "Transaction without a request for 2 seconds rolled back and its locks released [Meals]"));
  EXPECT_GE(std::chrono::steady_clock::now() - LastRequest, std::chrono::milliseconds(1800));
  const TWireReply Told = Commit(*Holder, Database);
  EXPECT_EQ(Told.ResultCode, CAIRN_REMOTEIDLEROLLBACK);
  Holder->Close();
  ASSERT_EQ(Server.Stop(), 0);
  EXPECT_EQ(DishesOnDisk(), UntouchedDishes());
}

// A folder of the user's directory swapped, in a loop, with a link to another database's
// directory while exports, imports and backups name files in it: each one either works on the
// user's own folder (whatever its name at that moment) or is refused naming the file, and
// nothing of the other directory is read or written.
TEST_F(HostileClients, ARacedLinkNeverLeadsAFileOutOfTheUsersDirectories) {
  const std::string Meals = MealsDirectory();
  const std::string Other = Dir.Path() + "other";
  const std::string Exchange = Dir.Path() + "exchange";
  for (const std::string& Folder : {Other, Exchange, Meals + "/sub"})
    std::filesystem::create_directories(Folder);
  TDishes OtherDishes;
  OtherDishes.Create(Other + "/");
  { std::ofstream(Meals + "/sub/in.txt") << "100,\"Mine\"\r\n"; }
  { std::ofstream(Other + "/in.txt") << "200,\"Theirs\"\r\n"; }
  std::filesystem::create_directory_symlink(Other, Meals + "/swap");
  const auto Listing = [](const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
      Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  const std::vector<std::string> OtherBefore = Listing(Other);
  StartServer({"--database", "Other=" + Other, "--exchange-folder", Exchange});
  ModifyServer(20, 30);
  AddMealsUser("Cook", "cook-pw", AllDatabaseRights);
  {
    auto Maker = LoggedIn("Cook", "cook-pw", "MAKER4711");
    const TWireReply Made = ExecuteSQL(*Maker, OpenMeals(*Maker),
                                       "CREATE TABLE Imported (ID INTEGER, Name VARCHAR(20))");
    ASSERT_EQ(Made.ResultCode, 0) << Made.ErrorMessage();
  }

  std::atomic<bool> Done{false};
  std::thread Swapper([&] {
    while (!Done) {
      ::renameat2(AT_FDCWD, (Meals + "/sub").c_str(), AT_FDCWD, (Meals + "/swap").c_str(),
                  RENAME_EXCHANGE);
      std::this_thread::yield();
    }
  });
  // Each kind of work on a connection of its own: what worked, what was refused naming the file
  // as given, and anything else.
  struct TOutcome {
    int32_t Worked = 0;
    int32_t Refused = 0;
    std::vector<std::string> Unexpected;
  };
  using TWork = std::function<TWireReply(TWireClient&, int32_t Database, const std::string& File)>;
  const auto Run = [&](const std::string& Process, int32_t Count, const std::string& Stem,
                       const TWork& Work, TOutcome& Outcome) {
    auto Client = LoggedIn("Cook", "cook-pw", Process);
    const int32_t Database = OpenMeals(*Client);
    for (int32_t I = 0; I < Count; ++I) {
      const std::string File =
          Meals + "/sub/" + (Stem == "in" ? std::string("in.txt") : Stem + std::to_string(I));
      const TWireReply Reply = Work(*Client, Database, File);
      std::string Named;
      if (Reply.ResultCode == CAIRN_OSEACCES) {
        TReplyItems R = Reply.Reader();
        R.UnpackString();
        R.UnpackString();
        Named = R.UnpackString();
      }
      if (Reply.ResultCode == 0)
        ++Outcome.Worked;
      else if (Reply.ResultCode == CAIRN_OSEACCES && Named == File)
        ++Outcome.Refused;
      else
        Outcome.Unexpected.push_back(File + ": " + std::to_string(Reply.ResultCode) + " " +
                                     Reply.ErrorMessage());
    }
  };
  TOutcome Exports, Imports, Backups;
  std::vector<std::thread> Workers;
  Workers.emplace_back([&] {
    Run("EXPORTS4711", 400, "e", [&](TWireClient& Client, int32_t Database, const std::string& File) {
      return ExecuteSQL(Client, Database, "EXPORT TABLE Dishes TO \"" + File + "\"");
    }, Exports);
  });
  Workers.emplace_back([&] {
    Run("IMPORTS4711", 300, "in", [&](TWireClient& Client, int32_t Database, const std::string& File) {
      return ExecuteSQL(Client, Database, "IMPORT TABLE Imported FROM \"" + File + "\"");
    }, Imports);
  });
  Workers.emplace_back([&] {
    Run("BACKUPS4711", 60, "b", [&](TWireClient& Client, int32_t Database, const std::string& File) {
      TWireReply Reply = Client.Call(REQUEST_BACKUP, [&](TCairnRequestBuilder& R) {
        R.PackInt32(Database);
        R.PackString(File);
        R.PackString("raced");
        R.PackByte(1);
        R.PackInt32(1);
        R.PackString("Dishes");
        R.PackBoolean(false);
        R.PackBoolean(false);
      });
      // A backup that ran but did not succeed is no outcome of the race's.
      if (Reply.ResultCode == 0 && !Reply.Reader().UnpackBoolean()) Reply.ResultCode = 0xFFFF;
      return Reply;
    }, Backups);
  });
  for (std::thread& T : Workers) T.join();
  Done = true;
  Swapper.join();
  ASSERT_EQ(Server.Stop(), 0);

  for (const TOutcome* Outcome : {&Exports, &Imports, &Backups})
    EXPECT_EQ(Outcome->Unexpected, std::vector<std::string>());
  EXPECT_EQ(Exports.Worked + Exports.Refused, 400);
  EXPECT_EQ(Imports.Worked + Imports.Refused, 300);
  EXPECT_EQ(Backups.Worked + Backups.Refused, 60);
  // The other directory as it was.
  EXPECT_EQ(Listing(Other), OtherBefore);
  std::ifstream Theirs(Other + "/in.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Theirs), {}), "200,\"Theirs\"\r\n");
  // Every export and backup that worked is in the user's folder, under whichever name it has now.
  const std::string Own =
      std::filesystem::is_symlink(Meals + "/sub") ? Meals + "/swap" : Meals + "/sub";
  int32_t Exported = 0, BackedUp = 0;
  for (const std::string& Name : Listing(Own)) {
    if (Name.starts_with("e")) ++Exported;
    if (Name.starts_with("b")) ++BackedUp;
  }
  EXPECT_EQ(Exported, Exports.Worked);
  EXPECT_EQ(BackedUp, Backups.Worked);
  // Every import that worked read the user's own file.
  const std::vector<std::pair<int32_t, std::string>> Mine(
      static_cast<std::size_t>(Imports.Worked), {100, "Mine"});
  EXPECT_EQ(RowsOnDisk("Imported"), Mine);
  EXPECT_EQ(DishesOnDisk(), UntouchedDishes());
}

// A user reaches the files of the databases it has rights on and of the exchange folder only;
// in any published directory no file may take a name the engine uses for its own. Each
// refusal names the file, and leaves everything as it was.
TEST_F(HostileClients, FilesOfAnotherUsersDatabaseAndEngineNamesAreRefusedByName) {
  const std::string Other = Dir.Path() + "other";
  const std::string Exchange = Dir.Path() + "exchange";
  std::filesystem::create_directories(Other);
  std::filesystem::create_directories(Exchange);
  TDishes OtherDishes;
  OtherDishes.Create(Other + "/");
  { std::ofstream(Other + "/theirs.txt") << "9,\"Theirs\"\r\n"; }
  const std::string Meals = MealsDirectory();
  // A link to their file, and one that leads nowhere.
  std::filesystem::create_symlink(Other + "/theirs.txt", Meals + "/linked.txt");
  std::filesystem::create_symlink(Meals + "/nowhere/gone.txt", Meals + "/dangling.txt");
  StartServer({"--database", "Other=" + Other, "--exchange-folder", Exchange});
  AddMealsUser("Cook", "cook-pw", AllDatabaseRights);
  auto Cook = LoggedIn("Cook", "cook-pw");
  const int32_t Database = OpenMeals(*Cook);
  const struct {
    std::string File;
    bool Import;
  } Refused[] = {
      {Other + "/mine.txt", false},         {Other + "/theirs.txt", true},
      {Meals + "/Dishes.jnl", false},       {Meals + "/Dishes.swj", false},
      {Meals + "/cairn-7.cjn", false},      {Meals + "/Dishes.dat.swp", false},
      {Meals + "/cairn.lck", false},        {Meals + "/Copy.idx", false},
      {Exchange + "/../secret.txt", false}, {Meals + "/Dishes.dat~1", false},
      {Meals + "/Dishes.idx~12", false},    {Meals + "/Dishes.blb~3", false},
      {Meals + "/Small.DAT~1000", false},   {Meals + "/linked.txt", true},
      {Meals + "/linked.txt", false},       {Meals + "/dangling.txt", true},
      {Meals + "/dangling.txt", false},
  };
  std::vector<bool> Existed;
  for (const auto& Case : Refused) Existed.push_back(std::filesystem::exists(Case.File));
  for (const auto& Case : Refused) {
    const std::string Text = Case.Import ? "IMPORT TABLE Dishes FROM \"" + Case.File + "\""
                                         : "EXPORT TABLE Dishes TO \"" + Case.File + "\"";
    const TWireReply Executed = ExecuteSQL(*Cook, Database, Text);
    EXPECT_EQ(Executed.ResultCode, CAIRN_OSEACCES) << Text;
    TReplyItems R = Executed.Reader();
    R.UnpackString();
    R.UnpackString();
    EXPECT_EQ(R.UnpackString(), Case.File) << Text;
  }
  const TWireReply Backup = Cook->Call(REQUEST_BACKUP, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Database);
    R.PackString(Other + "/meals.bkp");
    R.PackString("nightly");
    R.PackByte(6);
    R.PackInt32(1);
    R.PackString("Dishes");
    R.PackBoolean(false);
    R.PackBoolean(false);
  });
  EXPECT_EQ(Backup.ResultCode, CAIRN_OSEACCES);
  // Its own database's directory and the exchange folder are the user's.
  for (const std::string& File : {Meals + "/dishes.txt", Exchange + "/dishes.txt"}) {
    const TWireReply Executed =
        ExecuteSQL(*Cook, Database, "EXPORT TABLE Dishes TO \"" + File + "\"");
    EXPECT_EQ(Executed.ResultCode, 0) << File << ": " << Executed.ErrorMessage();
  }
  // The names the engine sets a table's files aside under were not taken: its table changes.
  const TWireReply Altered =
      ExecuteSQL(*Cook, Database, "ALTER TABLE Dishes ADD COLUMN Extra INTEGER");
  EXPECT_EQ(Altered.ResultCode, 0) << Altered.ErrorMessage();
  Cook->Close();
  ASSERT_EQ(Server.Stop(), 0);
  for (size_t I = 0; I < std::size(Refused); ++I)
    EXPECT_EQ(std::filesystem::exists(Refused[I].File), Existed[I]) << Refused[I].File;
  EXPECT_FALSE(std::filesystem::exists(Other + "/meals.bkp"));
  EXPECT_FALSE(std::filesystem::exists(Meals + "/nowhere"));
  EXPECT_TRUE(std::filesystem::exists(Meals + "/dishes.txt"));
  std::ifstream Theirs(Other + "/theirs.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Theirs), {}), "9,\"Theirs\"\r\n");
  EXPECT_EQ(DishesOnDisk(), UntouchedDishes());
}

// A file made on this system, its lines ended by LF alone, is imported through the server as one
// ended by CR LF is.
TEST_F(HostileClients, AnImportOnTheServerReadsLinesEndedByLfAlone) {
  { std::ofstream(MealsDirectory() + "/more.txt") << "6,\"Dish 6\"\n7,\"Dish 7\"\n"; }
  StartServer();
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  const TWireReply Imported = ExecuteSQL(
      *Client, Database,
      "IMPORT TABLE Dishes FROM \"" + MealsDirectory() + "/more.txt\" COLUMNS (ID, Name)");
  EXPECT_EQ(Imported.ResultCode, 0) << Imported.ErrorMessage();
  Client->Close();
  ASSERT_EQ(Server.Stop(), 0);
  std::vector<std::pair<int32_t, std::string>> Expected = UntouchedDishes();
  Expected.emplace_back(6, "Dish 6");
  Expected.emplace_back(7, "Dish 7");
  EXPECT_EQ(DishesOnDisk(), Expected);
}

// Files other programs write, imported through the server: a UTF-8 byte-order mark before the
// first row, lines ended by CR alone, and quoted texts that hold line ends.
TEST_F(HostileClients, AnImportOnTheServerReadsWhatOtherProgramsWrite) {
  const struct {
    const char* File;
    std::string Text;
    std::vector<std::pair<int32_t, std::string>> Rows;
  } Cases[] = {
      {"bom.txt", "\xEF\xBB\xBF" "6,\"Cr\xC3\xA8me\"\r\n", {{6, "Cr\xE8me"}}},
      {"cr.txt", "7,\"Dish 7\"\r8,\"Dish 8\"\r", {{7, "Dish 7"}, {8, "Dish 8"}}},
      {"quoted.txt", "9,\"Two\r\nlines\"\r\n10,\"x\"\r\n", {{9, "Two\r\nlines"}, {10, "x"}}},
  };
  for (const auto& Case : Cases) std::ofstream(MealsDirectory() + "/" + Case.File) << Case.Text;
  StartServer();
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Database = OpenMeals(*Client);
  std::vector<std::pair<int32_t, std::string>> Expected = UntouchedDishes();
  for (const auto& Case : Cases) {
    const TWireReply Imported =
        ExecuteSQL(*Client, Database,
                   "IMPORT TABLE Dishes FROM \"" + MealsDirectory() + "/" + Case.File +
                       "\" COLUMNS (ID, Name)");
    EXPECT_EQ(Imported.ResultCode, 0) << Case.File << ": " << Imported.ErrorMessage();
    Expected.insert(Expected.end(), Case.Rows.begin(), Case.Rows.end());
  }
  Client->Close();
  ASSERT_EQ(Server.Stop(), 0);
  EXPECT_EQ(DishesOnDisk(), Expected);
}

// The count of connections not logged in that were closed to make room is logged the first
// time at once and then once a minute; a server stopped sooner logs the rest as it stops.
TEST_F(HostileClients, TheConnectionsClosedToMakeRoomAreAllCountedInTheLogByTheEnd) {
  StartServer({"--max-pending-per-address", "2"});
  std::vector<int> Idlers;
  for (int32_t I = 0; I < 2; ++I) Idlers.push_back(IdleConnection(Server.MainPort()));
  int32_t Closed = 0;
  for (int32_t Round = 0; Round < 3; ++Round) {
    // Past the second an idler may stay, each newcomer closes the oldest.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Idlers.push_back(IdleConnection(Server.MainPort()));
    pollfd Poll{Idlers[static_cast<std::size_t>(Round)], POLLIN, 0};
    char Byte = 0;
    if (::poll(&Poll, 1, 5000) > 0 &&
        ::recv(Idlers[static_cast<std::size_t>(Round)], &Byte, 1, MSG_DONTWAIT) <= 0)
      ++Closed;
  }
  EXPECT_EQ(Closed, 3);
  ASSERT_TRUE(Server.WaitForOutput("1 connection not logged in closed to make room"));
  ASSERT_EQ(Server.Stop(), 0);
  for (int Socket : Idlers) ::close(Socket);
  EXPECT_NE(Server.Output().find("2 connections not logged in closed to make room"),
            std::string::npos)
      << Server.Output();
}

// An encrypted session's unique ID, which proves the session at a reconnection, never travels
// in clear: the plain handshake's reply carries none, the enciphered login reply does, and the
// reconnection sends it enciphered. The engine's client reconnects so.
TEST_F(HostileClients, AnEncryptedSessionsUniqueIDNeverTravelsInClear) {
  StartServer();
  TWireClient Owner(Server.MainPort());
  const TWireReply Connected = Owner.Connect(true, "OWNER4711");
  ASSERT_EQ(Connected.ResultCode, 0);
  {
    TReplyItems R = Connected.Reader();
    R.UnpackInt32();
    R.UnpackInt64();
    R.UnpackInt32();
    R.UnpackString();
    EXPECT_EQ(R.UnpackString(), "");
  }
  ASSERT_EQ(Owner.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  const std::string UniqueID = Owner.UniqueID();
  EXPECT_EQ(UniqueID.size(), 38u) << UniqueID;
  Owner.Close();
  // In clear it proves nothing; enciphered it gets the session back.
  TWireClient Plain(Server.MainPort());
  EXPECT_EQ(Plain
                .Call(Request(REQUEST_RECONNECT,
                              [&](TCairnRequestBuilder& R) {
                                R.PackInt64(45000);
                                R.PackInt32(Owner.Handle());
                                R.PackBoolean(true);
                                R.PackString("OWNER4711");
                                R.PackInt32(7);
                                R.PackString(UniqueID);
                              }))
                .ResultCode,
            CAIRN_REMOTECONNECT);
  TWireClient Back(Server.MainPort());
  EXPECT_EQ(Back.Reconnect(Owner.Handle(), UniqueID, true, "OWNER4711").ResultCode, 0);
  EXPECT_EQ(Back.Call(REQUEST_GETDBNAMES).ResultCode, 0);
  Back.Close();

  // The engine's encrypted session: a lost connection comes back to the same session.
  TCairnEngineManager Engine;
  Engine.Initialize();
  TCairnSessionManager Session(Engine);
  Session.SetAddress("127.0.0.1");
  Session.SetPort(Server.MainPort());
  Session.SetEncryptPassword(testing::TestEncryptionPassword);
  Session.SetIsEncrypted(true);
  Session.SetUserName("Admin");
  TCairnRemoteConnection& Connection = AttachRemoteConnection(Session);
  Connection.SetPassword(testing::TestAdminPassword);
  OpenRemoteSession(Session);
  const int32_t Handle = Connection.RemoteID();
  Connection.ChaosDisconnect();
  TCairnDatabaseManager* Meals = Session.OpenDatabase("Meals", "");
  EXPECT_NE(Meals, nullptr);
  EXPECT_EQ(Connection.RemoteID(), Handle);
  EXPECT_TRUE(Server.WaitForOutput("Re-connection accepted"));
  CloseRemoteSession(Session);
}

}  // namespace
}  // namespace cairn::server
