/*
 * Drives the server manager inside the test process, with fake connections throughout and fake
 * listeners where starting and stopping matter. A typical test builds a server, connects sessions
 * to it, takes the connections away again, and then reads the outcome from the session registry,
 * from the fields of the fake connection and from the log store of the host. Connecting hands back
 * a locked session, so a test unlocks it before the server is to work on it further, and leaves or
 * takes a lock where it needs a busy session. Rules that depend on time run under an overridden
 * clock, with the clean-up called directly.
 */
#include "engine/server/server_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/file.h"
#include "engine/storage/session_manager.h"
#include "engine/support/date_time.h"
#include "tests/engine/server/server_test_helpers.h"

namespace cairn::server {
namespace {

using testing::Raised;
using testing::TFakeConnection;
using testing::TServerFixture;

// A listener that records how it was set up and can be told to fail.
class TFakeListener : public TCairnServerListener {
 public:
  // Starts with a value that no test expects, so a setter that was not called shows up in the
  // comparison.
  std::string Address = "unset";
  // The settings start at -1 for the same reason. The two counters let a test tell a repeated
  // start or stop from a single one.
  int32_t Port = -1, ThreadCacheSize = -1, Opens = 0, Closes = 0;
  bool FailOpen = false;

  void SetAddress(std::string_view Value) override { Address = Value; }
  void SetPort(int32_t Value) override { Port = Value; }
  void SetThreadCacheSize(int32_t Value) override { ThreadCacheSize = Value; }
  void Open() override {
    // Throws before counting, so a failed open leaves Opens as it was. The server logs this
    // message in brackets.
    if (FailOpen) throw Exception("Address already in use");
    ++Opens;
  }
  void Close() override { ++Closes; }
};

class ServerManager : public TServerFixture {
 protected:
  // Gives the server fake listeners and notes each one in the fixture by its kind, so that a test
  // can inspect it after Make. The factory captures the fixture itself, so the options must not be
  // used beyond the test.
  TCairnServerOptions WithFakeListeners() {
    TCairnServerOptions Options;
    Options.ListenerFactory = [this](TCairnServerManager&, TCairnListenerKind Kind) {
      auto Listener = std::make_unique<TFakeListener>();
      (Kind == lkMain ? Main : AdminListener) = Listener.get();
      // Ownership goes to the caller here. The pointer noted above stays usable only while the
      // caller keeps the listener.
      return Listener;
    };
    return Options;
  }

  // A session that logged in as the user and lost its connection.
  int32_t DeadSession(TFakeConnection& Connection, const char* User, bool Admin = false) {
    // The cast gives both branches of the conditional one type, as the two connect calls return
    // different session classes.
    TCairnBaseSession* Session =
        Admin ? static_cast<TCairnBaseSession*>(Server->ConnectAdminSession(Connection))
              : Server->ConnectServerSession(Connection);
    // A user name is what lets the session outlive its connection: one lost before login is freed
    // at once and would never become a dead session.
    Session->SetUserName(User);
    // The clean-up passes over a session that is locked, so the lock from connecting must not be
    // kept.
    Session->Unlock();
    const int32_t Handle = Session->Handle();
    EXPECT_TRUE(Admin ? Server->DisconnectAdminSession(Handle)
                      : Server->DisconnectServerSession(Handle));
    return Handle;
  }
  // Mind the order: this helper takes the maximum first and the expiry second, while ModifyServer
  // wants the expiry before the maximum. The remaining settings are the same for every caller.
  void SetDeadSessionRules(uint16_t MaxDead, uint16_t Expires) {
    TStringList Authorized, Blocked;
    Authorized.Add("*");
    Server->Configuration().ModifyServer(false, 5, 300, 30, Expires, MaxDead, GetTempDirectory(),
                                         Authorized, Blocked);
  }
  // Tells whether a handle is in the registry, for client and administration sessions alike,
  // connected or dead. The last argument keeps the session from being held afterwards, so a test
  // can ask about a session and still have the clean-up remove it.
  bool Registered(int32_t Handle) {
    TCairnBaseSession* Session = nullptr;
    return Server->FindAndLockSession(Handle, Session, 0, {}, {}, false, 0, false);
  }

  // Both are null until the factory has run and are not owned here: the listeners belong to
  // whoever called the factory.
  TFakeListener* Main = nullptr;
  TFakeListener* AdminListener = nullptr;
};

// Outer blanks are dropped and the suffix is matched in any case but written in lower case, so
// meals.SCF becomes meals.scf. Another extension is kept as part of the name, so meals.cfg becomes
// meals.cfg.scf.
TEST_F(ServerManager, TheConfigurationFileNameAlwaysEndsInScf) {
  struct TCase {
    std::string Given, Used;
  } const Cases[] = {
      {Dir.Path() + "meals.cfg", Dir.Path() + "meals.cfg.scf"},
      {Dir.Path() + "meals.SCF", Dir.Path() + "meals.scf"},
      {Dir.Path() + "meals", Dir.Path() + "meals.scf"},
      {"  " + Dir.Path() + "meals.scf  ", Dir.Path() + "meals.scf"},
      {"", "dazoro.scf"},
  };
  for (const auto& C : Cases) {
    TCairnServerArguments A = Arguments();
    A.ServerConfigFileName = C.Given;
    EXPECT_EQ(Make(A).ConfigFileName(), C.Used) << C.Given;
    // The manager and its configuration each report the name, and the two must agree.
    EXPECT_EQ(Server->Configuration().FileName(), C.Used);
  }
  // Unsaved changes are written when the server is destroyed, so it has to go before the absence
  // of the file proves anything.
  Server.reset();
  EXPECT_FALSE(std::filesystem::exists("dazoro.scf"));  // nothing changed: nothing written
}

TEST_F(ServerManager, UptimeIsMinusOneWhileTheMainListenerIsStopped) {
  int32_t Starts = 0;
  Engine.ServerAdmin().SetOnServerStart([&] { ++Starts; });
  TCairnServerArguments A = Arguments();
  A.ServerMainAddress = "127.0.0.1";
  Make(A, WithFakeListeners());
  EXPECT_EQ(Server->GetUpTime(), -1);
  EXPECT_TRUE(Server->Stopped());

  const TDateTime Start = EncodeDate(2024, 5, 1) + EncodeTime(8, 0, 0, 0);
  {
    // The scope ends the override right after the start. The moment set here is the one the uptime
    // below is measured from.
    TClockOverride Clock(Start);
    Server->StartMainServer();
  }
  EXPECT_EQ(Main->Address, "127.0.0.1");
  EXPECT_EQ(Main->Port, 12005);
  EXPECT_EQ(Main->ThreadCacheSize, 10);
  EXPECT_EQ(Main->Opens, 1);
  EXPECT_EQ(Starts, 1);
  {
    // 1 minute 30.999 seconds after the start counts as 90: the fraction is cut, not rounded.
    TClockOverride Clock(Start + EncodeTime(0, 1, 30, 999));
    EXPECT_EQ(Server->GetUpTime(), 90);
    Server->StartMainServer();  // running already: nothing happens
  }
  EXPECT_EQ(Main->Opens, 1);
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(CountLogged("Starting server on address 127.0.0.1 and port 12005"), 1);

  Server->StopMainServer();
  EXPECT_EQ(Server->GetUpTime(), -1);
  EXPECT_EQ(Main->Closes, 1);
  EXPECT_TRUE(Logged("Stopping server on address 127.0.0.1 and port 12005"));
  // Stopping a stopped server is harmless: the listener is not closed a second time.
  Server->StopMainServer();
  EXPECT_EQ(Main->Closes, 1);

  // The main listener is stopped by now, so this also shows that the administration side starts
  // without it, with its own port and thread cache size.
  Server->StartAdminServer();
  EXPECT_EQ(AdminListener->Address, "");
  EXPECT_EQ(AdminListener->Port, 12006);
  EXPECT_EQ(AdminListener->ThreadCacheSize, 1);
  EXPECT_TRUE(Logged("Starting admin server on all addresses and port 12006"));
}

// The error of the listener is logged with its text and then passed on to the caller, for the main
// and the administration listener alike.
TEST_F(ServerManager, AListenerThatCannotOpenIsLoggedAndRaised) {
  Make(Arguments(), WithFakeListeners());
  // Both listeners exist as soon as Make returns, before any start, and this line relies on that.
  Main->FailOpen = AdminListener->FailOpen = true;
  EXPECT_THROW(Server->StartMainServer(), Exception);
  EXPECT_TRUE(Logged("Internal error starting server [Address already in use]"));
  EXPECT_EQ(Server->GetUpTime(), -1);
  EXPECT_THROW(Server->StartAdminServer(), Exception);
  EXPECT_TRUE(Logged("Internal error starting admin server [Address already in use]"));
  // The failed start must leave nothing half done: once the listener can open, the same server
  // starts.
  Main->FailOpen = false;
  Server->StartMainServer();
  EXPECT_GE(Server->GetUpTime(), 0);
}

TEST_F(ServerManager, BuiltInPasswordsInUseAreWarnedOfButNeverLogged) {
  Make();
  const std::vector<std::string> Warnings = {
      "The connection encryption password is the built-in default; set one of your own",
      "The configuration file password is the built-in default; set one of your own",
      "The user Admin has the built-in default password; change it or remove the user"};
  for (const std::string& Warning : Warnings) EXPECT_TRUE(Logged(Warning)) << Warning;
  // Goes through each stored record, numbered from 1 to the count, because a password could turn
  // up in a record other than the warnings.
  for (int32_t I = 1; I <= Host.LogStore().Count(); ++I) {
    const TCairnLogRecord Record = Host.LogStore().Record(I);
    EXPECT_EQ(Record.Text.find("quibrontask"), std::string::npos);
    EXPECT_EQ(Record.Text.find("PLvorty"), std::string::npos);
  }

  // The log store belongs to the host and outlives the server, so the warnings of the first run
  // are still in it. A count of 1 after the second run therefore means that it added none.
  Server.reset();
  // Takes away whatever the first server saved, so that the second one starts from its own
  // passwords and not from stored users.
  std::filesystem::remove(ConfigFile());
  TCairnServerArguments A = Arguments();
  A.ServerEncryptionPassword = "wire-secret";
  A.ServerConfigPassword = "file-secret";
  TCairnServerOptions Options;
  Options.DefaultAdminPassword = "admin-secret";
  Make(A, Options);
  // Passwords of its own: no warning a second time.
  for (const std::string& Warning : Warnings) EXPECT_EQ(CountLogged(Warning), 1) << Warning;
}

TEST_F(ServerManager, ADamagedConfigurationFileMakesNoServer) {
  // The length is given because the text holds zero bytes: 2 bytes, 6 zeros and 8 letters make 16.
  // Without it the string would end after the first two bytes.
  Dir.WriteFile("dazoro.scf", std::string("\xC8\xAF\0\0\0\0\0\0garbage!", 16));
  // Make itself raises, so no server is ever assigned and the pointer stays null.
  const ECairnEngineError E = Raised([&] { Make(); });
  EXPECT_EQ(E.ErrorCode(), 9217);
  EXPECT_EQ(Server, nullptr);
  // A damaged file must not be treated like a missing one, which would bring up a server with the
  // default Admin user and log this warning.
  EXPECT_FALSE(
      Logged("The user Admin has the built-in default password; change it or remove the user"));
  bool Stopped = false;
  for (const std::string& Text : LogTexts())
    Stopped |= Text.starts_with("Configuration file corrupted or invalid, server not started");
  EXPECT_TRUE(Stopped);
}

// Client and administration sessions draw their handles from one range that starts at 1, so the 2
// freed by a lost client goes to the next administration session. A handle does not tell the kind
// of its session, which is why the calls for client sessions have to check it.
TEST_F(ServerManager, SessionsTakeTheLowestFreeHandle) {
  Make();
  TFakeConnection C1, C2, C3, C4;
  std::vector<int32_t> Handles;
  for (TFakeConnection* C : {&C1, &C2, &C3}) {
    TCairnServerSession* Session = Server->ConnectServerSession(*C);
    Handles.push_back(Session->Handle());
    EXPECT_EQ(C->SessionHandle, Session->Handle());
    Session->Unlock();
  }
  EXPECT_EQ(Handles, (std::vector<int32_t>{1, 2, 3}));
  // Lost before login: freed at once, and its handle is free again.
  EXPECT_TRUE(Server->DisconnectServerSession(2));
  // A session handle of 0 marks a connection that has no session.
  EXPECT_EQ(C2.SessionHandle, 0);
  EXPECT_FALSE(Registered(2));
  EXPECT_EQ(Server->GetServerSessionCount(), 2);
  TCairnAdminSession* Admin = Server->ConnectAdminSession(C4);
  EXPECT_EQ(Admin->Handle(), 2);
  Admin->Unlock();
  EXPECT_EQ(Server->GetServerSessionCount(), 2);  // administration sessions are not counted
  EXPECT_FALSE(Server->DisconnectServerSession(0));
  EXPECT_FALSE(Server->DisconnectServerSession(9));
  EXPECT_FALSE(Server->DisconnectServerSession(2));  // not a client session
  EXPECT_TRUE(Registered(2));
}

// The registry is filled with administration sessions added directly, without connections. These
// do not count as client sessions, so the count of 0 at the end shows that the refused client left
// nothing behind.
TEST_F(ServerManager, TheRegistryHoldsAtMost4096Sessions) {
  Make();
  for (int32_t I = 1; I <= MaxServerSessions; ++I)
    ASSERT_EQ(Server->AddSession(std::make_unique<TCairnAdminSession>(*Server), false)->Handle(),
              I);
  TFakeConnection Connection;
  try {
    Server->ConnectServerSession(Connection);
    FAIL() << "a full registry took another session";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Handle objects container capacity (4096) exceeded");
  }
  EXPECT_EQ(Connection.SessionHandle, 0);
  EXPECT_EQ(Server->GetServerSessionCount(), 0);
}

TEST_F(ServerManager, AFailedConnectEventLeavesNoSession) {
  Engine.ServerAdmin().SetOnServerConnect(
      [](bool, std::string_view, TCairnServerUserData&) { throw Exception("host refused"); });
  Make();
  TFakeConnection Connection;
  EXPECT_THROW(Server->ConnectServerSession(Connection), Exception);
  // The first session would have been given handle 1, so a leftover would be found there.
  EXPECT_FALSE(Registered(1));
  EXPECT_EQ(Connection.SessionHandle, 0);
  EXPECT_EQ(Engine.SessionCount(), 0);  // its engine session went with it
}

TEST_F(ServerManager, ALoggedInSessionOutlivesItsConnectionUntilItsClientReconnects) {
  int32_t Reconnects = 0, Disconnects = 0;
  Engine.ServerAdmin().SetOnServerReconnect(
      [&](bool, std::string_view, TCairnBaseObject*) { ++Reconnects; });
  Engine.ServerAdmin().SetOnServerDisconnect([&](TCairnBaseObject*, std::string_view Last) {
    ++Disconnects;
    EXPECT_EQ(Last, "10.0.0.5");
  });
  Make();
  ASSERT_TRUE(Server->Configuration().AddUser("Jones", "pw", "", false, 2));
  TFakeConnection First;
  First.Address = "10.0.0.5";
  TCairnServerSession* Session = Server->ConnectServerSession(First);
  Server->LoginServerSession(*Session, "Jones");
  ASSERT_TRUE(Server->Configuration().CheckUserMaxConnections("Jones"));
  // What the client has open stays with the session while it is dead.
  TCairnDatabaseManager* Database = Session->SessionManager().OpenDatabase("Memory", "");
  // The plain pointer is kept to check after the reconnect that the handle still leads to this
  // very object. The session owns it from the next line on.
  TCairnCursor* Cursor = new TCairnCursor(*Database);
  const int32_t CursorHandle = Session->AddCursor(std::unique_ptr<TCairnCursor>(Cursor));
  Session->Unlock();
  const int32_t Handle = Session->Handle();
  EXPECT_EQ(Server->GetConnectedServerSessionCount(), 1);

  ASSERT_TRUE(Server->DisconnectServerSession(Handle));
  EXPECT_EQ(First.Closed, 1);
  EXPECT_EQ(Disconnects, 1);
  EXPECT_TRUE(Logged("Connection closed"));
  EXPECT_EQ(Server->Configuration().UserConnections("Jones"), 0);
  // A dead session still counts as a session but no longer as a connected one.
  EXPECT_EQ(Server->GetServerSessionCount(), 1);
  EXPECT_EQ(Server->GetConnectedServerSessionCount(), 0);
  int32_t Id = 0;
  double Created = 0, Last = 0;
  std::string User, Address, LastAddress;
  // Starts as the opposite of the expected answer, so the call has to write it.
  bool Encrypted = true;
  ASSERT_TRUE(
      Server->GetServerSessionInfo(1, Id, Created, Last, User, Address, Encrypted, LastAddress));
  EXPECT_EQ(Id, Handle);
  EXPECT_EQ(User, "Jones");
  EXPECT_EQ(Address, "");
  EXPECT_EQ(LastAddress, "10.0.0.5");
  EXPECT_FALSE(Encrypted);
  // The number runs from 1 to the count of sessions: with one session, both 2 and 0 are refused.
  EXPECT_FALSE(
      Server->GetServerSessionInfo(2, Id, Created, Last, User, Address, Encrypted, LastAddress));
  EXPECT_FALSE(
      Server->GetServerSessionInfo(0, Id, Created, Last, User, Address, Encrypted, LastAddress));

  // Another client (another unique ID) cannot take it over.
  TFakeConnection Stranger;
  Stranger.UniqueID = "{00000000-0000-4000-8000-000000000000}";
  TCairnServerSession* Found = nullptr;
  EXPECT_FALSE(Server->ReconnectServerSession(Stranger, Handle, Found));
  EXPECT_FALSE(Server->ReconnectServerSession(Stranger, 0, Found));
  TFakeConnection OtherProcess;
  // Knowing the handle is not enough: another process tag is turned away as well.
  OtherProcess.Process = "KITCHEN02-99";
  EXPECT_FALSE(Server->ReconnectServerSession(OtherProcess, Handle, Found));
  // A refused attempt has no side effects: no event is raised and the session stays dead.
  EXPECT_EQ(Reconnects, 0);
  EXPECT_EQ(Server->GetConnectedServerSessionCount(), 0);

  // Its own client does, by unique ID (any case) as by process and thread.
  TFakeConnection Again;
  Again.Address = "10.0.0.6";
  Again.UniqueID = Session->UniqueID();
  for (char& C : Again.UniqueID) C = static_cast<char>(std::tolower(C));
  ASSERT_TRUE(Server->ReconnectServerSession(Again, Handle, Found));
  EXPECT_EQ(Found, Session);
  EXPECT_EQ(Again.SessionHandle, Handle);
  EXPECT_EQ(Reconnects, 1);
  EXPECT_EQ(Server->GetConnectedServerSessionCount(), 1);
  EXPECT_EQ(Session->Info().UserAddress, "10.0.0.6");
  // The same cursor under the same handle, and the one database still open, show that the session
  // was resumed and not made anew.
  EXPECT_EQ(Session->FindCursor(CursorHandle), Cursor);
  EXPECT_EQ(Session->SessionManager().DatabaseManagers().size(), 1u);
}

TEST_F(ServerManager, AReconnectTakesOverASessionItsOldConnectionStillHolds) {
  Make();
  TFakeConnection Old;
  TCairnServerSession* Session = Server->ConnectServerSession(Old);
  Server->LoginServerSession(*Session, "Jones");
  Session->Unlock();
  const int32_t Handle = Session->Handle();

  // The old connection's thread is inside a request until its socket is closed.
  std::atomic<bool> Holding{false}, ClosedOld{false};
  // Closing the old connection is what ends the loop in the thread below, which then unlocks the
  // session. If the server only waited for the lock, neither side would get on.
  Old.OnClose = [&] { ClosedOld = true; };
  std::thread Request([&] {
    TCairnServerSession* Held = Server->AcquireServerSession(Handle, true);
    // Set only once the session is locked. The main thread waits for it, so the reconnect is
    // certain to meet a busy session.
    Holding = true;
    while (!ClosedOld) YieldThread();
    Held->Unlock();
  });
  while (!Holding) YieldThread();

  TFakeConnection New;  // the same process and thread tag as the old one
  TCairnServerSession* Found = nullptr;
  // The result is kept and checked after the join: a failed assertion here would leave the test
  // with the thread still joinable, and destroying such a thread ends the program.
  const bool Reconnected = Server->ReconnectServerSession(New, Handle, Found);
  Request.join();
  ASSERT_TRUE(Reconnected);
  EXPECT_GE(Old.Closed, 1);
  EXPECT_EQ(Old.SessionHandle, 0);  // its end no longer disconnects the session
  EXPECT_EQ(New.SessionHandle, Handle);
  EXPECT_EQ(Session->Thread(), &New);
}

// The disconnect that names its connection acts only if the session still belongs to that
// connection. The handle alone would not do, since a freed handle goes to the next session at
// once.
TEST_F(ServerManager, AConnectionEndingAfterItsSessionWentLeavesTheNextSessionOfItsHandleAlone) {
  Make();
  TFakeConnection Old;
  TCairnServerSession* Removed = Server->ConnectServerSession(Old);
  Server->LoginServerSession(*Removed, "Jones");
  Removed->Unlock();
  const int32_t Handle = Removed->Handle();
  ASSERT_TRUE(Server->RemoveServerSession(Handle));
  TFakeConnection New;
  New.Process = "DELIVERY02-815";
  TCairnServerSession* Next = Server->ConnectServerSession(New);
  Server->LoginServerSession(*Next, "Smith");
  Next->Unlock();
  ASSERT_EQ(Next->Handle(), Handle);  // the lowest free handle again

  // The old connection's thread ends with the handle it had read before the removal.
  EXPECT_FALSE(Server->DisconnectServerSession(Handle, Old));
  EXPECT_EQ(New.Closed, 0);
  EXPECT_TRUE(Next->Connected());
  // Its own connection's end still makes it a dead session.
  EXPECT_TRUE(Server->DisconnectServerSession(Handle, New));
  EXPECT_EQ(New.Closed, 1);
  EXPECT_TRUE(Registered(Handle));
  EXPECT_FALSE(Next->Connected());
}

TEST_F(ServerManager, ASessionThatStaysBusyGivesTheLockErrorWithItsHandle) {
  Make();
  TFakeConnection Connection;
  TCairnServerSession* Session = Server->ConnectServerSession(Connection);  // stays locked
  TCairnBaseSession* Found = nullptr;
  // The attempt has to come from another thread, as this one holds the lock.
  std::thread Other([&] {
    const ECairnEngineError E = Raised(
        [&] { Server->FindAndLockSession(Session->Handle(), Found, 0, {}, {}, false, 20, true); });
    EXPECT_EQ(E.ErrorCode(), 10243);
    EXPECT_EQ(E.ErrorMessage(), "");
    EXPECT_NE(std::string(E.what()).find("(ID: 1)"), std::string::npos) << E.what();
  });
  // Joined before the unlock below, so the session stays busy for the whole wait.
  Other.join();
  EXPECT_EQ(Connection.Closed, 0);  // without cancel nothing is closed
  Session->Unlock();
}

TEST_F(ServerManager, RemovingASessionLogsItOutAndFreesIt) {
  int32_t Logouts = 0;
  Engine.ServerAdmin().SetOnServerLogout([&](TCairnServerUserData&) { ++Logouts; });
  Make();
  ASSERT_TRUE(Server->Configuration().AddUser("Jones", "pw", "", false, 2));
  TFakeConnection Connection;
  TCairnServerSession* Session = Server->ConnectServerSession(Connection);
  Server->LoginServerSession(*Session, "Jones");
  ASSERT_TRUE(Server->Configuration().CheckUserMaxConnections("Jones"));
  Session->Unlock();
  const int32_t Handle = Session->Handle();
  TFakeConnection AdminConnection;
  TCairnAdminSession* Admin = Server->ConnectAdminSession(AdminConnection);
  Admin->Unlock();
  // The call for client sessions refuses the handle of an administration session and leaves that
  // session in place.
  EXPECT_FALSE(Server->RemoveServerSession(Admin->Handle()));

  // Unlike a lost connection, a removal keeps no dead session: the connection is closed, the
  // logout event is raised once and the handle is free.
  ASSERT_TRUE(Server->RemoveServerSession(Handle));
  EXPECT_FALSE(Registered(Handle));
  EXPECT_EQ(Connection.Closed, 1);
  EXPECT_EQ(Logouts, 1);
  EXPECT_EQ(Server->Configuration().UserConnections("Jones"), 0);
  EXPECT_TRUE(Logged("Connection closed"));
  EXPECT_TRUE(Logged("Logout"));
  // The administration session is still registered here, so it has no engine session of its own.
  EXPECT_EQ(Engine.SessionCount(), 0);
  EXPECT_FALSE(Server->RemoveServerSession(Handle));

  ASSERT_TRUE(Server->RemoveAdminSession(Admin->Handle()));
  EXPECT_TRUE(Logged("Admin connection closed"));
}

TEST_F(ServerManager, WithMaxDeadSessionsZeroEveryDeadSessionGoesAtTheNextTick) {
  int32_t Logouts = 0;
  Engine.ServerAdmin().SetOnServerLogout([&](TCairnServerUserData&) { ++Logouts; });
  Make();
  // A maximum of 0 leaves room for no dead session. The expiry of 0 switches the age rule off, so
  // the count alone removes them.
  SetDeadSessionRules(0, 0);
  TFakeConnection C1, C2, Live;
  const int32_t H1 = DeadSession(C1, "Jones");
  const int32_t H2 = DeadSession(C2, "Smith");
  TCairnServerSession* Connected = Server->ConnectServerSession(Live);
  Connected->Unlock();
  EXPECT_EQ(Server->GetServerSessionCount(), 3);

  // The clean-up runs on its timer, every DeadSessionInterval seconds; here one tick at once.
  EXPECT_TRUE(Server->DeadSessionTimer().Enabled());
  // The interval of 30 seconds set by SetDeadSessionRules, in milliseconds: 30 x 1000.
  EXPECT_EQ(Server->DeadSessionTimer().Interval(), 30000);
  Server->DeadSessionTimer().FireTimer();
  EXPECT_FALSE(Registered(H1));
  EXPECT_FALSE(Registered(H2));
  EXPECT_TRUE(Registered(Connected->Handle()));
  EXPECT_EQ(CountLogged("Dead session removed"), 2);
  EXPECT_EQ(Logouts, 2);
  EXPECT_EQ(Engine.SessionCount(), 1);
}

TEST_F(ServerManager, DeadSessionsBeyondTheMaximumOrTooOldAreRemoved) {
  Make();
  SetDeadSessionRules(2, 0);
  TFakeConnection C1, C2, C3;
  const TDateTime Lost = EncodeDate(2024, 5, 1) + EncodeTime(8, 0, 0, 0);
  int32_t H1, H2, H3;
  {
    // All three are lost at the same frozen instant, so their ages are equal and cannot decide
    // which of them is one too many.
    TClockOverride Clock(Lost);
    H1 = DeadSession(C1, "A");
    H2 = DeadSession(C2, "B");
    H3 = DeadSession(C3, "C");
  }
  {
    // With an expiry of 0 age does not count: only the third, beyond the maximum, goes.
    TClockOverride Clock(Lost + 400);
    Server->RemoveDeadSessions();
  }
  EXPECT_TRUE(Registered(H1));
  EXPECT_TRUE(Registered(H2));
  EXPECT_FALSE(Registered(H3));

  // With room for 64 the two that are left are far below the maximum, so only their age can remove
  // them now.
  SetDeadSessionRules(64, 600);
  {
    TClockOverride Clock(Lost + EncodeTime(0, 10, 0, 0));  // exactly 600 s: not older
    Server->RemoveDeadSessions();
  }
  EXPECT_TRUE(Registered(H1));
  {
    // 601 seconds, one past the expiry of 600.
    TClockOverride Clock(Lost + EncodeTime(0, 10, 1, 0));
    Server->RemoveDeadSessions();
  }
  EXPECT_FALSE(Registered(H1));
  EXPECT_FALSE(Registered(H2));
}

TEST_F(ServerManager, DeadAdministrationSessionsAgeOutWithoutCountingAgainstTheMaximum) {
  Make();
  SetDeadSessionRules(1, 100);
  TFakeConnection C1, A1, A2;
  const TDateTime Lost = EncodeDate(2024, 5, 1) + EncodeTime(8, 0, 0, 0);
  int32_t Admin1, Admin2, Client;
  {
    TClockOverride Clock(Lost);
    // The administration sessions come first and take the lower handles. If they were counted, the
    // client session would be the third against a maximum of 1.
    Admin1 = DeadSession(A1, "Admin", true);
    Admin2 = DeadSession(A2, "Admin", true);
    Client = DeadSession(C1, "Jones");
  }
  {
    TClockOverride Clock(Lost + EncodeTime(0, 0, 50, 0));
    Server->RemoveDeadSessions();
  }
  // Two dead administration sessions and one dead client session: the client's is the only one
  // counted, so nothing exceeds the maximum of 1.
  EXPECT_TRUE(Registered(Admin1));
  EXPECT_TRUE(Registered(Admin2));
  EXPECT_TRUE(Registered(Client));

  // Past the expiry they go too, but one busy in a request is passed over.
  TCairnAdminSession* Busy = Server->AcquireAdminSession(Admin2, true);
  ASSERT_NE(Busy, nullptr);
  {
    // 120 seconds after the loss, past the expiry of 100. The earlier pass at 50 seconds was still
    // within it.
    TClockOverride Clock(Lost + EncodeTime(0, 2, 0, 0));
    Server->RemoveDeadSessions();
  }
  EXPECT_FALSE(Registered(Admin1));
  EXPECT_TRUE(Registered(Admin2));
  EXPECT_FALSE(Registered(Client));
  EXPECT_TRUE(Logged("Dead admin session removed"));
  Busy->Unlock();
  {
    // The same moment as before is enough: the removal was only put off while the session was
    // busy.
    TClockOverride Clock(Lost + EncodeTime(0, 2, 0, 0));
    Server->RemoveDeadSessions();
  }
  EXPECT_FALSE(Registered(Admin2));
}

TEST_F(ServerManager, InMemoryFilesArePurgedOnceNoClientSessionIsLeft) {
  Make();
  const auto MakeMemoryFile = [&](const char* Name) {
    TCairnFile* File = nullptr;
    const int32_t Handle = Engine.CreateFile(Name, true, File, false, false);
    // A failed assertion leaves only this lambda, not the test. The count of 3 checked after the
    // loop is what stops the test then.
    ASSERT_GT(Handle, 0) << Name;
    // Closing an in-memory file does not remove it: it stays registered until the clean-up purges
    // it.
    Engine.CloseFile(File, true, Handle);
  };
  for (const char* Name : {"DELIVERY01-4711\\Routes.dat", "DELIVERY01-4711\\Routes.idx", "Loose"})
    MakeMemoryFile(Name);
  ASSERT_EQ(Engine.RegisteredFileCount(true), 3);

  TFakeConnection ClientConnection, AdminConnection;
  TCairnServerSession* Client = Server->ConnectServerSession(ClientConnection);
  Client->Unlock();
  TCairnAdminSession* Admin = Server->ConnectAdminSession(AdminConnection);
  Admin->Unlock();
  Server->RemoveDeadSessions();
  EXPECT_EQ(Engine.RegisteredFileCount(true), 3);  // a client may still use them

  // Only an administration session left: it does not hold the files back.
  ASSERT_TRUE(Server->DisconnectServerSession(Client->Handle()));
  Server->RemoveDeadSessions();
  EXPECT_EQ(Engine.RegisteredFileCount(true), 0);
  EXPECT_TRUE(Registered(Admin->Handle()));
}

TEST_F(ServerManager, ConnectionsAreCountedAgainstTheConfiguredMaximum) {
  Make();
  // Held by pointer because sessions keep referring to their connections, which must not move when
  // the vector grows.
  std::vector<std::unique_ptr<TFakeConnection>> Connections;
  // Sessions that have not logged in take no place: they are bounded apart.
  Connections.push_back(std::make_unique<TFakeConnection>());
  Server->ConnectServerSession(*Connections.back())->Unlock();
  for (int I = 0; I < 5; ++I) {
    // Asked with 0 to 4 sessions logged in, so there is room each time. With the fifth the answer
    // turns to false.
    EXPECT_TRUE(Server->CheckMaxConnections());
    Connections.push_back(std::make_unique<TFakeConnection>());
    TCairnServerSession* Session = Server->ConnectServerSession(*Connections.back());
    Server->LoginServerSession(*Session, "Jones");
    Session->Unlock();
  }
  EXPECT_FALSE(Server->CheckMaxConnections());
  EXPECT_EQ(Server->GetLoggedInConnectedSessionCount(), 5);
  EXPECT_EQ(Server->GetConnectedServerSessionCount(), 6);
  TFakeConnection AdminConnection;
  Server->ConnectAdminSession(AdminConnection)->Unlock();
  EXPECT_FALSE(Server->CheckMaxConnections());
  // A dead session is not connected.
  ASSERT_TRUE(Server->DisconnectServerSession(2));
  EXPECT_TRUE(Server->CheckMaxConnections());
  // Handles 1 to 6 are client sessions and 7 the administration session. Each acquire call gives
  // null for the other kind.
  EXPECT_EQ(Server->AcquireServerSession(7, false), nullptr);  // the administration session
  EXPECT_EQ(Server->AcquireAdminSession(2, false), nullptr);
}

TEST_F(ServerManager, LogRecordsCarryTheConnectionAndAreCutToTheirFields) {
  Make();
  TFakeConnection Connection;
  // The values are longer than their fields on purpose: the address is cut from 70 to 60
  // characters, the user from 40 to 30 and the text from 300 to 255.
  Connection.Address = std::string(70, '9');
  Connection.Encrypted = true;
  Server->LogEvent(lcWarning, leLogin, Connection, 12, std::string(40, 'u'), "{id}",
                   std::string(300, 't'));
  // Records are numbered from 1, so the count is also the number of the newest one.
  const TCairnLogRecord Record = Host.LogStore().Record(Host.LogStore().Count());
  EXPECT_EQ(Record.Category, lcWarning);
  EXPECT_EQ(Record.EventType, leLogin);
  EXPECT_EQ(Record.Text, std::string(255, 't'));
  EXPECT_EQ(Record.ClientAddress, std::string(60, '9'));
  EXPECT_EQ(Record.ClientUser, std::string(30, 'u'));
  EXPECT_TRUE(Record.ClientEncrypted);
  EXPECT_EQ(Record.ClientSession, 12);
  EXPECT_EQ(Record.ClientThread, 99);
  EXPECT_EQ(Record.ClientRequestName, "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(Record.ServerVersion.Value, 45000);
  EXPECT_EQ(Record.ClientVersion.Value, 45000);

  // Without a connection the client fields keep their defaults, while the server version is filled
  // in all the same.
  Server->LogEvent(lcInformation, leServerStart, "Plain");
  const TCairnLogRecord Plain = Host.LogStore().Record(Host.LogStore().Count());
  EXPECT_EQ(Plain.ClientRequestName, "");
  EXPECT_EQ(Plain.ClientThread, 0);
  EXPECT_EQ(Plain.ClientVersion.Value, 0);
  EXPECT_EQ(Plain.ServerVersion.Value, 45000);
  // The log requests read what the host stored.
  EXPECT_EQ(Server->GetLogCount(), Host.LogStore().Count());
  EXPECT_EQ(Server->GetLogRecord(Server->GetLogCount()), Plain);
}

TEST_F(ServerManager, ChangesNotYetSavedAreWrittenWhenTheServerGoes) {
  Make();
  // The directory does not exist yet, so the save that follows the new user fails. The user is
  // added all the same, and the change stays marked as unsaved.
  Server->Configuration().SetFileName(Dir.Path() + "later/dazoro.scf");
  ASSERT_TRUE(Server->Configuration().AddUser("Jones", "pw", "", false, 1));  // cannot be saved
  EXPECT_TRUE(Server->Configuration().IsDirty());
  std::filesystem::create_directory(Dir.Path() + "later");
  // With the directory in place, the write made while the server is destroyed succeeds.
  Server.reset();
  EXPECT_TRUE(std::filesystem::exists(Dir.Path() + "later/dazoro.scf"));
}

}  // namespace
}  // namespace cairn::server
