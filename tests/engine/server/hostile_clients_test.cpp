// The server against clients that die, linger, flood or probe: a child server on 127.0.0.1 with
// the Meals database and its Dishes table, driven over TCP. Each case holds the server to what a
// sound server does when a client misbehaves, and checks the database after the server stopped.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "tests/engine/server/cursor_wire_fixture.h"

namespace cairn::server {
namespace {

class HostileClients : public TWireFixture {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(MealsDirectory());
    Dishes.Create(MealsDirectory() + "/");
  }

  // The connection settings, with the dead-session timer every DeadInterval seconds.
  void ModifyServer(uint16_t MaxConnections, uint16_t DeadInterval) {
    auto Admin = Administrator();
    const TWireReply Reply = Admin->Call(REQUEST_MODIFYCONFIG, [&](TCairnRequestBuilder& R) {
      R.PackBoolean(false);
      R.PackUInt16(MaxConnections);
      R.PackUInt16(300);
      R.PackUInt16(DeadInterval);
      R.PackUInt16(43200);
      R.PackUInt16(64);
      R.PackString(Dir.Path() + "temp");
      R.PackInt32(1);
      R.PackString("127.0.0.1");
      R.PackInt32(0);
    });
    ASSERT_EQ(Reply.ResultCode, 0) << Reply.ErrorMessage();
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
  // A statement without a result, prepared and executed: the execute's reply.
  static TWireReply ExecuteSQL(TWireClient& Client, int32_t Database, const std::string& Text) {
    const TWireReply Made =
        Client.Call(REQUEST_CREATESTMT, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); });
    if (Made.ResultCode != 0) return Made;
    const int32_t Statement = Made.Reader().UnpackInt32();
    const TWireReply Prepared = Client.Call(REQUEST_PREPARESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Statement);
      R.PackInt32(static_cast<int32_t>(Text.size()));
      R.PackString(Text);
      R.PackBoolean(false);
      R.PackInt32(-1);
      R.PackInt32(1);
      R.PackInt32(1);
    });
    if (Prepared.ResultCode != 0) return Prepared;
    return Client.Call(REQUEST_EXECUTESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Statement);
      R.PackUInt16(0);
      R.PackBoolean(false);
      R.PackBoolean(false);
      R.PackBoolean(false);
      R.PackBoolean(false);
    });
  }

  // Dishes as a local session reads them (the server stopped): ID and name, in the order the
  // records were added.
  std::vector<std::pair<int32_t, std::string>> DishesOnDisk() {
    TCairnEngineManager Engine;
    Engine.Initialize();
    TCairnSessionManager* Session = nullptr;
    Engine.StartSession(Session);
    TCairnDatabaseManager* Database = Session->OpenDatabase("Meals", MealsDirectory() + "/");
    std::map<int32_t, std::pair<int32_t, std::string>> ByRecordID;
    {
      TCairnCursor Cursor(*Database);
      Cursor.SetTableName("Dishes");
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
        ByRecordID[GetI32LE(RecordID, 0)] = {GetI32LE(Id, 0),
                                             std::string(reinterpret_cast<const char*>(Name.data()))};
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
      const TWireReply Added = ExecuteSQL(Client, Database,
                                          "INSERT INTO Dishes (ID, Name) VALUES (" + Id +
                                              ", 'Writer " + Id + "')");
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
    const int Result = ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address);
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

// Connections that have not logged in are bounded per listener and per client address: one
// beyond the bound is closed at once, and a place comes free when one of them logs in.
class PendingConnections : public HostileClients,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(PendingConnections, AreBoundedAndOneBeyondIsClosedAtOnce) {
  StartServer({GetParam(), "3"});
  std::vector<std::unique_ptr<TWireClient>> Pending;
  for (int32_t I = 0; I < 3; ++I) {
    Pending.push_back(std::make_unique<TWireClient>(Server.MainPort()));
    ASSERT_EQ(Pending.back()->Connect(false, "PENDING" + std::to_string(I)).ResultCode, 0);
  }
  TWireClient Beyond(Server.MainPort());
  EXPECT_TRUE(Beyond.ClosedByServer());
  EXPECT_TRUE(Server.WaitForOutput("Connection rejected, too many connections not logged in"));
  // The administration listener counts its own.
  Administrator();
  ASSERT_EQ(Pending[0]->Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  TWireClient Next(Server.MainPort());
  EXPECT_EQ(Next.Connect(false, "NEXT4711").ResultCode, 0);
}

INSTANTIATE_TEST_SUITE_P(PerListenerAndPerAddress, PendingConnections,
                         ::testing::Values("--max-pending-connections",
                                           "--max-pending-per-address"));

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
  {
    auto Admin = Administrator();
    ASSERT_EQ(Admin
                  ->Call(REQUEST_ADDUSER,
                         [&](TCairnRequestBuilder& R) {
                           R.PackString("Nosy");
                           R.PackString("pw");
                           R.PackString("");
                           R.PackBoolean(false);
                           R.PackUInt16(10);
                         })
                  .ResultCode,
              0);
  }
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
    EXPECT_FALSE(Refused.Started());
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

  // Hundreds of records (each connection logs its start and its end) in a log of 64 KiB.
  for (int32_t I = 0; I < 200; ++I) {
    TWireClient Client(Server.MainPort());
    ASSERT_EQ(Client.Connect(false, "MANY" + std::to_string(I)).ResultCode, 0);
  }
  ASSERT_EQ(Server.Stop(), 0);
  const std::string Log = Dir.File("wire.log");
  ASSERT_TRUE(std::filesystem::exists(Log + ".1"));
  EXPECT_LE(std::filesystem::file_size(Log), 65536u);
  EXPECT_LE(std::filesystem::file_size(Log + ".1"), 65536u);
  EXPECT_GT(std::filesystem::file_size(Log + ".1"), 60000u);
}

}  // namespace
}  // namespace cairn::server
