// The session component: activation with the engine and the default session, the settings it
// copies into its session manager and the live ones it hands on, names (given, missing,
// duplicate, automatic), remote sessions through a connector, table passwords and the remote
// login answer, and sessions kept apart from each other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/storage/signature.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn {
namespace {

using testing::ComponentErrorOf;
using testing::EngineErrorOf;
using testing::MakeRemote;
using testing::TComponentsTest;
using testing::TScriptedConnector;
using testing::TSessionKindTest;
using testing::TStandInDataSet;
using testing::TTempDirectory;

// Takes the session component through opening, use and closing, and compares it with the session
// manager it works through. Settings made before Open are copied into that manager; afterwards
// some setters pass straight through, while connection settings and names are refused. For remote
// sessions a scripted connector takes the place of the server link: it records the parameters
// given to it and exposes the bridges through which the connection calls back into the session's
// events. The last group runs the same cases once per session kind, local and remote.
class SessionComponent : public TComponentsTest {};

TEST_F(SessionComponent, ActivationCopiesTheSettingsAndLiveOnesAreHandedOnAtOnce) {
  TCairnSession session;
  session.SetSessionName("Work");
  session.SetLockProtocol(lpOptimistic);
  session.SetLockRetryCount(3);
  session.SetLockWaitTime(250);
  session.SetStrictChangeDetection(true);
  session.SetPrivateDir(FDirectory.Path());
  // 101 is out of range and is dropped without an error, so the 20 from before remains; 100 is the
  // largest value shown to be accepted.
  session.SetProgressSteps(101);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(100);
  session.Open();
  TCairnSessionManager& manager = *session.SessionManager();
  // The manager holds the protocol as a number, with lpOptimistic arriving as 1.
  EXPECT_EQ(manager.FLockProtocol, 1);
  EXPECT_EQ(manager.FLockRetries, 3);
  EXPECT_EQ(manager.FLockWait, 250);
  EXPECT_TRUE(manager.FStrictChangeDetection);
  EXPECT_FALSE(manager.FForceBufferFlush);
  EXPECT_EQ(manager.Progress(), 100);
  EXPECT_EQ(manager.GetPrivateDirectory(), FDirectory.Path());
  EXPECT_FALSE(manager.IsRemote());
  EXPECT_TRUE(manager.InsideEngine());

  // From here on the session is open, and each setter must reach the same manager at once, without
  // closing and opening again.
  session.SetForceBufferFlush(true);
  session.SetLockRetryCount(9);
  session.SetProgressSteps(10);
  session.SetPrivateDir("/var/tmp");
  EXPECT_TRUE(manager.FForceBufferFlush);
  EXPECT_EQ(manager.FLockRetries, 9);
  EXPECT_EQ(manager.Progress(), 10);
  // The manager gives the directory back with a closing slash, so "/var/tmp" is read as
  // "/var/tmp/".
  EXPECT_EQ(manager.GetPrivateDirectory(), "/var/tmp/");
}

TEST_F(SessionComponent, ConnectionSettingsAreTakenOnlyWhileInactive) {
  TCairnSession session;
  session.SetSessionName("Work");
  session.Open();
  // Pairs a call that sets the value the session already has with one that sets a different value.
  // The lambdas refer to the session above, so the cases must not outlive it.
  struct TCase {
    const char* Setting;
    std::function<void()> SetEqual;
    std::function<void()> SetOther;
  };
  const std::vector<TCase> cases = {
      {"RemoteAddress", [&] { session.SetRemoteAddress("127.0.0.1"); },
       [&] { session.SetRemoteAddress("10.0.0.7"); }},
      {"SessionType", [&] { session.SetSessionType(stLocal); },
       [&] { session.SetSessionType(stRemote); }},
      {"RemotePort", [&] { session.SetRemotePort(12005); }, [&] { session.SetRemotePort(1); }},
      {"RemoteEncryption", [&] { session.SetRemoteEncryption(false); },
       [&] { session.SetRemoteEncryption(true); }},
      {"RemoteUser", [&] { session.SetRemoteUser(""); }, [&] { session.SetRemoteUser("amy"); }},
      {"RemotePassword", [&] { session.SetRemotePassword(""); },
       [&] { session.SetRemotePassword("x"); }},
      {"SessionName", [&] { session.SetSessionName("Work"); },
       [&] { session.SetSessionName("Other"); }},
      {"AutoSessionName", [&] { session.SetAutoSessionName(false); },
       [&] { session.SetAutoSessionName(true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Setting);
    // An equal value passes on an active session, so assigning the same settings again does no
    // harm; only a real change is refused.
    EXPECT_EQ(ComponentErrorOf(c.SetEqual), "(none)");
    EXPECT_EQ(ComponentErrorOf(c.SetOther), "Cannot perform this operation on an active session");
  }
  // The refused calls must have left the old values in place, not raised after storing the new
  // ones.
  EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(session.SessionName(), "Work");
  EXPECT_FALSE(session.AutoSessionName());
}

TEST_F(SessionComponent, ANameIsNeededAndOnlyOneSessionMayHaveIt) {
  TCairnSession unnamed;
  EXPECT_EQ(ComponentErrorOf([&] { unnamed.Open(); }), "Session name is missing");
  EXPECT_FALSE(unnamed.Active());
  // The missing name is noticed before any session is started. Even the default session, which
  // normally opens first, is not there.
  EXPECT_EQ(Manager().SessionCount(), 0);

  TCairnSession work;
  work.SetSessionName("Work");
  // The name counts as taken although "Work" was never opened, and the comparison ignores case.
  EXPECT_EQ(ComponentErrorOf([&] { unnamed.SetSessionName("WORK"); }),
            "Session name 'WORK' already exists");
  EXPECT_EQ(unnamed.SessionName(), "");

  // The start-up handler may still name the session.
  unnamed.SetOnStartup([](TCairnSession& S) { S.SetSessionName("Late"); });
  // The handler has to run before the check for a missing name, or this Open would fail as the
  // first one did.
  unnamed.Open();
  EXPECT_TRUE(unnamed.Active());
  // The manager's name is the session name, an underscore and a number, which is -1 for a session
  // without an automatic name.
  EXPECT_EQ(unnamed.SessionManager()->Name(), "Late_-1");
}

TEST_F(SessionComponent, AnAutomaticNameComesFromTheComponentAndTheLowestFreeNumber) {
  // Two owners are needed, because an auto-session has to be the only session of its owner.
  TCairnComponent moduleA;
  TCairnComponent moduleB;
  TCairnSession first(&moduleA);
  first.SetName("CairnSession1");
  first.SetAutoSessionName(true);
  EXPECT_EQ(first.SessionName(), "CairnSession1_1");
  TCairnSession second(&moduleB);
  second.SetName("CairnSession1");
  second.SetAutoSessionName(true);
  // Both components have the same name, so only the number keeps the sessions apart: 1 is taken
  // and 2 is the next free one.
  EXPECT_EQ(second.SessionName(), "CairnSession1_2");

  // Switching the automatic name off keeps the text of the name but gives the number back, which
  // the third session relies on further down.
  first.SetAutoSessionName(false);
  EXPECT_EQ(first.SessionName(), "CairnSession1_1");
  EXPECT_EQ(first.SessionNumber(), -1);
  // Renaming the component rebuilds the session name around the number it already holds, so 2
  // stays.
  second.SetName("Reports");
  EXPECT_EQ(second.SessionName(), "Reports_2");
  EXPECT_EQ(ComponentErrorOf([&] { second.SetSessionName("Mine"); }),
            "Cannot perform this operation on the active auto-session");

  TCairnComponent moduleC;
  TCairnSession third(&moduleC);
  third.SetName("Other");
  third.SetAutoSessionName(true);
  // Number 1 was released by the first session and is used again, although 2 is still held.
  EXPECT_EQ(third.SessionName(), "Other_1");

  second.Open();
  // The manager adds a number of its own to the full session name, so the 2 here belongs to the
  // session name and the 1 is the addition.
  EXPECT_EQ(second.SessionManager()->Name(), "Reports_2_1");
}

TEST_F(SessionComponent, AnAutoSessionIsTheOnlySessionOfItsOwnerAndHandsItsNameOn) {
  // Declared first and therefore destroyed last, after the components that it owns.
  TCairnComponent module;
  TCairnDatabase database(&module);
  database.SetDatabaseName("Agency");
  TStandInDataSet dataSet(&module, "Agency");
  TCairnSession session(&module);
  session.SetName("CairnSession1");
  // Switching this on is what hands the name to the database and the dataset, which were placed
  // under the same owner earlier.
  session.SetAutoSessionName(true);
  EXPECT_EQ(database.SessionName(), "CairnSession1_1");
  EXPECT_EQ(database.Session(), &session);
  EXPECT_EQ(dataSet.SessionName(), "CairnSession1_1");

  // The constructor itself raises, so a second session cannot exist beside the auto-session even
  // for a moment.
  EXPECT_EQ(ComponentErrorOf([&] { TCairnSession another(&module); }),
            "This auto-session already exists");
  // A database placed later belongs to it, and connects through it.
  TCairnDatabase later(&module);
  EXPECT_EQ(later.Session(), &session);
  EXPECT_EQ(later.SessionName(), "CairnSession1_1");
  later.SetDatabaseName("Later");
  later.SetDirectory(FDirectory.Path());
  // Nothing opens the session explicitly; opening the database activates it, as the check on
  // Active below shows.
  later.Open();
  EXPECT_EQ(later.Session(), &session);
  EXPECT_TRUE(session.Active());

  TCairnComponent crowded;
  // Two ordinary sessions may share an owner, but then neither can become automatic. The refused
  // call must leave the flag false.
  TCairnSession one(&crowded);
  TCairnSession two(&crowded);
  EXPECT_EQ(ComponentErrorOf([&] { two.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  EXPECT_FALSE(two.AutoSessionName());
}

TEST_F(SessionComponent, RemoteTimeoutAndPingIntervalHaveTheirMinimums) {
  TCairnSession session;
  // Values below the minimum are raised to it and not refused: 10 becomes 60 and 5 becomes 30,
  // while 600 is kept as given.
  session.SetRemoteTimeout(10);
  session.SetRemotePingInterval(5);
  EXPECT_EQ(session.RemoteTimeout(), 60);
  EXPECT_EQ(session.RemotePingInterval(), 30);
  session.SetRemoteTimeout(600);
  EXPECT_EQ(session.RemoteTimeout(), 600);
}

TEST_F(SessionComponent, ARemoteSessionHandsItsSettingsToTheConnector) {
  // The connector is never passed to the session; creating it is enough for Open to find it. Being
  // declared first, it also outlives the session.
  TScriptedConnector connector;
  TCairnSession session;
  MakeRemote(session, "amy", "secret");
  session.SetRemoteHost("server.agency");
  session.SetRemotePort(13005);
  session.SetRemoteCompression(6);
  // Below the minimum, so the connector must be given 60 and not 10.
  session.SetRemoteTimeout(10);
  session.SetRemotePing(false);
  session.Open();
  ASSERT_TRUE(session.Active());
  TCairnSessionManager& manager = *session.SessionManager();
  EXPECT_TRUE(connector.SessionWasRemote);
  EXPECT_EQ(manager.Host(), "server.agency");
  EXPECT_EQ(manager.Address(), "127.0.0.1");
  EXPECT_EQ(manager.Port(), 13005);
  EXPECT_EQ(manager.UserName(), "amy");
  EXPECT_FALSE(manager.IsEncrypted());
  // With encryption off the manager still holds the default password.
  EXPECT_EQ(manager.EncryptPassword(), DEFAULT_ENCRYPTION_PASSWORD);
  EXPECT_EQ(connector.Given.Password, "secret");
  EXPECT_EQ(connector.Given.Compression, 6);
  EXPECT_EQ(connector.Given.TimeOut, 60);
  EXPECT_FALSE(connector.Given.Ping);
  // No ping interval was set, so this is the component's default. It is handed over even though
  // pinging is off.
  EXPECT_EQ(connector.Given.PingInterval, 60);
  EXPECT_EQ(session.CurrentRemoteUser(), "amy");
  EXPECT_EQ(session.CurrentRemoteID(), 77);

  session.SetRemoteTrace(true);
  // 5 is raised to 30 and applied. The 30 on the next line equals the value now held and applies
  // nothing, so together with the trace setting there are two applications, not three.
  session.SetRemotePingInterval(5);
  session.SetRemotePingInterval(30);
  ASSERT_EQ(connector.Applied.size(), 2u);
  EXPECT_TRUE(connector.Applied[0].Tracing);
  EXPECT_EQ(connector.Applied[1].PingInterval, 30);

  session.Close();
  // Closing logs out exactly once, and the user number falls from 77 back to 0.
  EXPECT_EQ(connector.Logouts, 1);
  EXPECT_EQ(session.CurrentRemoteID(), 0);
}

TEST_F(SessionComponent, TheRemoteLoginEventMayChangeTheCredentials) {
  TScriptedConnector connector;
  TCairnSession session;
  MakeRemote(session, "amy");
  std::string offeredUser;
  // A marker that tells a handler which was never called from one that was offered an empty
  // password.
  std::string offeredPassword = "(not asked)";
  // The handler edits user and password in place. Continue arrives as true, so a handler that
  // leaves it alone accepts the login.
  session.SetOnRemoteLogin(
      [&](TCairnSession&, std::string& User, std::string& Password, bool& Continue) {
        offeredUser = User;
        offeredPassword = Password;
        EXPECT_TRUE(Continue);
        User = "bob";
        Password = "typed";
      });
  session.Open();
  EXPECT_EQ(offeredUser, "amy");
  EXPECT_EQ(offeredPassword, "");
  // The name typed in the handler replaces the configured one everywhere: in the manager, at the
  // login and as the current user.
  EXPECT_EQ(session.SessionManager()->UserName(), "bob");
  EXPECT_EQ(connector.LoginPassword, "typed");
  EXPECT_EQ(session.CurrentRemoteUser(), "bob");

  // A handler that raises still leaves its user name in the session manager.
  session.SetOnRemoteLogin([](TCairnSession&, std::string& User, std::string&, bool&) {
    User = "dora";
    throw EAbort();
  });
  std::string user = "bob";
  std::string password;
  // The bridge is called directly, as the connection would do it. The exception must pass through,
  // but the changed name has to be stored on the way out.
  EXPECT_THROW(connector.Bridges.OnLogin(user, password), EAbort);
  EXPECT_EQ(session.SessionManager()->UserName(), "dora");
}

TEST_F(SessionComponent, WithoutALoginHandlerTheDialogAnswersOrTheLoginIsDeclined) {
  TScriptedConnector connector;
  TCairnSession session;
  MakeRemote(session);
  // No handler and no dialog means that nobody can supply a login, so the open is abandoned.
  EXPECT_THROW(session.Open(), EAbort);
  EXPECT_FALSE(session.Active());
  // The default session was started first and stays; the manager of the session that failed must
  // be gone.
  EXPECT_EQ(Manager().SessionCount(), 1);

  // The dialog belongs to the engine and not to one session. It fills in both strings and returns
  // true to accept.
  EngineInstance()->SetRemoteLoginDialog([](std::string& User, std::string& Password) {
    User = "carol";
    Password = "pw";
    return true;
  });
  session.Open();
  EXPECT_EQ(session.CurrentRemoteUser(), "carol");

  // A handler that declines is the answer, whatever the dialog would say.
  session.Close();
  session.SetOnRemoteLogin(
      [](TCairnSession&, std::string&, std::string&, bool& Continue) { Continue = false; });
  // The dialog from above is still installed and would accept, so the failure can come only from
  // the handler's answer.
  EXPECT_THROW(session.Open(), EAbort);
  EXPECT_FALSE(session.Active());
}

TEST_F(SessionComponent, TheRemoteBridgesReachTheSessionsEvents) {
  TScriptedConnector connector;
  TCairnSession session;
  MakeRemote(session, "amy", "pw");
  int32_t sent = 0;
  std::string traced;
  // All the handlers are in place before Open, and each answers differently from the value it is
  // given, so a bridge that failed to reach its event would leave the old value and be noticed.
  session.SetOnRemoteTimeout([](TCairnSession&, bool& StayConnected) { StayConnected = false; });
  session.SetOnRemoteSendProgress(
      [&](TCairnSession&, int32_t NumBytes, uint16_t) { sent = NumBytes; });
  session.SetOnRemoteTrace(
      [&](TCairnSession&, const TTraceRecord& Trace) { traced = Trace.RemoteRequestName; });
  session.SetOnRemoteReconnect([](TCairnSession&, bool& Continue, bool& StopAsking) {
    Continue = false;
    StopAsking = true;
  });
  session.SetOnRemoteProcedureProgress([](TCairnSession&, std::string_view, uint16_t PercentDone,
                                          bool& Abort) { Abort = PercentDone > 50; });
  session.Open();
  bool stay = true;
  connector.Bridges.OnTimeout(stay);
  EXPECT_FALSE(stay);
  connector.Bridges.OnSend(512, 50);
  EXPECT_EQ(sent, 512);
  TTraceRecord trace;
  trace.RemoteRequestName = "REQUEST_PING";
  connector.Bridges.OnTrace(trace);
  EXPECT_EQ(traced, "REQUEST_PING");
  bool again = true;
  bool stop = false;
  connector.Bridges.OnReconnect(again, stop);
  EXPECT_FALSE(again);
  EXPECT_TRUE(stop);
  bool abort = false;
  // Procedure progress comes in through the session manager and not through a bridge of the
  // connector. 80 is above the handler's limit of 50, so it asks to abort.
  session.SessionManager()->DoProcedureProgress("Running", 80, abort);
  EXPECT_TRUE(abort);
  // Unassigned events leave the connection's values alone.
  session.SetOnRemoteTimeout(nullptr);
  // Put back to true first, because the earlier timeout call left it false.
  stay = true;
  connector.Bridges.OnTimeout(stay);
  EXPECT_TRUE(stay);
}

TEST_F(SessionComponent, TheEngineAsksThePasswordHandlerOrTheDialog) {
  TCairnSession session;
  session.SetSessionName("Work");
  session.Open();
  TCairnSessionManager& manager = *session.SessionManager();
  // With neither a handler nor a dialog the answer is no.
  EXPECT_FALSE(manager.AskForPassword());

  // The dialog adds the password to the session itself; the returned true only tells the engine to
  // go on.
  EngineInstance()->SetPasswordDialog([](TCairnSession& Asking) {
    static_cast<IDBSession&>(Asking).AddPassword("typed");
    return true;
  });
  EXPECT_TRUE(manager.AskForPassword());
  EXPECT_TRUE(manager.CheckForPassword("typed"));

  int32_t asked = 0;
  // Once a handler is assigned it is asked in place of the dialog. Unlike the remote login,
  // Continue starts as false here, so a handler has to agree explicitly.
  session.SetOnPassword([&](TCairnSession& Sender, bool& Continue) {
    ++asked;
    EXPECT_FALSE(Continue);
    Sender.AddPassword("given");
    // The first call agrees and the second declines. The dialog is still there and would say yes,
    // which shows that the handler's refusal is final.
    Continue = asked == 1;
  });
  EXPECT_TRUE(manager.AskForPassword());
  EXPECT_FALSE(manager.AskForPassword());
  EXPECT_TRUE(manager.CheckForPassword("given"));
}

TEST_F(SessionComponent, AServerEngineAsksNoDialog) {
  // Chosen before the session is opened, while the engine is not yet running.
  Engine().SetEngineType(etServer);
  bool shown = false;
  // The assignment is also the returned value, so if the dialog were shown it would both set the
  // flag and accept.
  EngineInstance()->SetPasswordDialog([&](TCairnSession&) { return shown = true; });
  TCairnSession session;
  session.SetSessionName("Work");
  session.Open();
  EXPECT_FALSE(session.GetPassword());
  EXPECT_FALSE(shown);
}

TEST_F(SessionComponent, SessionsKeepTheirOwnLockSettingsAndPrivateDirectories) {
  TTempDirectory other;
  TCairnSession pessimistic;
  pessimistic.SetSessionName("Main");
  pessimistic.SetPrivateDir(FDirectory.Path());
  TCairnSession optimistic;
  optimistic.SetSessionName("Temp");
  optimistic.SetLockProtocol(lpOptimistic);
  optimistic.SetPrivateDir(other.Path());
  // Both sessions are open at the same time from here, so a setting shared between them by mistake
  // would show in the comparisons.
  pessimistic.Open();
  optimistic.Open();
  EXPECT_EQ(pessimistic.SessionManager()->FLockProtocol, 0);
  EXPECT_EQ(optimistic.SessionManager()->FLockProtocol, 1);
  EXPECT_EQ(pessimistic.SessionManager()->GetPrivateDirectory(), FDirectory.Path());
  EXPECT_EQ(optimistic.SessionManager()->GetPrivateDirectory(), other.Path());
  optimistic.SetLockRetryCount(2);
  // 15 is the default and must survive the change made to the other session.
  EXPECT_EQ(pessimistic.SessionManager()->FLockRetries, 15);
}

TEST_F(SessionComponent, AnAcquiredSessionManagerOnlyLetsGoWhenTheSessionCloses) {
  // The engine is activated by hand, because the manager is started directly and not by opening a
  // session component.
  Engine().SetActive(true);
  TCairnSessionManager* engineOwned = nullptr;
  Manager().StartSession(engineOwned);
  engineOwned->SetName("Trigger_3");
  engineOwned->SetLockRetries(4);
  TCairnSession session;
  // Settings flow the other way here: the component takes over the name and the 4 retries from a
  // manager that already exists, and becomes active without Open.
  session.AcquireSessionManager(*engineOwned);
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(session.Acquired());
  EXPECT_EQ(session.SessionName(), "Trigger_3");
  EXPECT_EQ(session.LockRetryCount(), 4);
  session.Close();
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(session.Acquired());
  // Close only detaches the component. The engine still owns the manager, so the count remains 1.
  EXPECT_EQ(Manager().SessionCount(), 1);
}

// The cases that run on a local and on a remote session of the server program.
class SessionOnKind : public TSessionKindTest {};

TEST_P(SessionOnKind, OpeningActivatesTheEngineAndTheDefaultSessionFirst) {
  // The fixture must not have started the engine, or the test could not tell that Open does it.
  EXPECT_FALSE(Engine().Active());
  Session.Open();
  EXPECT_TRUE(Engine().Active());
  ASSERT_TRUE(DefaultSession()->Active());
  EXPECT_EQ(DefaultSession()->SessionManager()->Name(), "Default_-1");
  EXPECT_EQ(Session.SessionManager()->Name(), "Work_-1");
  EXPECT_EQ(Session.SessionManager()->IsRemote(), Remote());
  // One is the default session and the other is this one. Close ends only the latter, so engine
  // and default session keep running.
  EXPECT_EQ(Manager().SessionCount(), 2);
  Session.Close();
  EXPECT_FALSE(Session.Active());
  EXPECT_EQ(Session.SessionManager(), nullptr);
  EXPECT_TRUE(Engine().Active());
  EXPECT_TRUE(DefaultSession()->Active());
  EXPECT_EQ(Manager().SessionCount(), 1);
}

TEST_P(SessionOnKind, TablePasswordsReachTheSessionManagersList) {
  // Both kinds refuse passwords before they are opened, since there is no session manager to take
  // them.
  EXPECT_EQ(ComponentErrorOf([&] { Session.AddPassword("secret"); }),
            "Cannot perform this operation on an inactive session");
  EXPECT_EQ(ComponentErrorOf([&] { Session.RemoveAllPasswords(); }),
            "Cannot perform this operation on an inactive session");
  if (Remote()) {
    // A table password goes to the server only over an enciphered connection.
    Session.Open();
    EXPECT_EQ(EngineErrorOf([&] { Session.AddPassword("secret"); }), CAIRN_REMOTEENCRYPTREQ);
    // Encryption cannot be changed on an active session, so it has to be closed first and opened
    // again below.
    Session.Close();
    Session.SetRemoteEncryption(true);
  }
  Session.Open();
  Session.AddPassword("secret");
  Session.AddPassword("other");
  // A remote session hands them to the server and keeps none itself.
  TCairnSessionManager& manager = *Session.SessionManager();
  // The local list knows the password exactly when the session is local, hence the negated
  // Remote().
  EXPECT_EQ(manager.CheckForPassword("secret"), !Remote());
  Session.RemovePassword("secret");
  EXPECT_FALSE(manager.CheckForPassword("secret"));
  EXPECT_EQ(manager.CheckForPassword("other"), !Remote());
  Session.RemoveAllPasswords();
  EXPECT_FALSE(manager.CheckForPassword("other"));
}

TEST_P(SessionOnKind, GetTableNamesOpensAndReleasesTheDatabase) {
  // With connections not kept, the database that GetTableNames opens for itself must be released
  // again, which the count of 0 checks at the end.
  Session.SetKeepConnections(false);
  MakeTable("Clients");
  MakeTable("Routes");
  // A local session names the database by its directory, a remote one by the server's name.
  const std::string name = Remote() ? FServer->DatabaseName() : FDirectory.Path();
  TStringList names;
  // An entry left from before must be cleared: two names are expected afterwards, not three.
  names.Add("stale");
  Session.GetTableNames(name, names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Clients");
  EXPECT_EQ(names[1], "Routes");
  EXPECT_EQ(Session.DatabaseCount(), 0);
}

// Supplies the session kinds to the TEST_P cases above; gtest does not run them without an
// instantiation.
INSTANTIATE_FOR_SESSION_KINDS(SessionOnKind);

}  // namespace
}  // namespace cairn
