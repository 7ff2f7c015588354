// The session component over the real remote connection to a server on 127.0.0.1: activation
// connects, logs in and sends the session parameters with the component's settings; live settings
// reach the connection; the connection's trace reaches the component's event; databases open on
// the server; refused logins and unreachable servers leave the session inactive; closing logs
// out.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/access/remote_connection.h"
#include "engine/storage/request_codes.h"
#include "tests/engine/access/loopback_fixture.h"

namespace cairn {
namespace {

using testing::EngineErrorOf;
using testing::MakeRemote;
using testing::TComponentsTest;
using testing::TLoopbackServer;

// Opens remote sessions against a loopback server of either kind and reads the outcome in two
// places: the session component's state and the trace records reported on the way. Aim points a
// session at the server and collects its trace in FTrace; Requests and Trace hand out copies, from
// which the tests check what was sent, in what order, and how the connection ended. The trace
// callback keeps a pointer to the fixture, so a session must not outlive it; the tests hold theirs
// as locals.
class SessionOverLoopback : public TComponentsTest,
                            public ::testing::WithParamInterface<testing::TServerKind> {
 protected:
  void SetUp() override { FServer.ExpectReady(); }

  // A remote session aimed at the server, tracing into FTrace.
  void Aim(TCairnSession& Session, std::string_view User, std::string_view Password) {
    MakeRemote(Session, User, Password);
    Session.SetRemoteAddress("127.0.0.1");
    Session.SetRemotePort(FServer.Port());
    Session.SetRemoteEncryptionPassword(FServer.EncryptPassword());
    Session.SetRemoteTrace(true);
    Session.SetOnRemoteTrace([this](TCairnSession&, const TTraceRecord& Record) {
      std::lock_guard<std::mutex> guard(FSection);
      FTrace.push_back(Record);
    });
  }
  // Picks the request codes out of the trace in the order they were recorded, leaving out replies
  // and connect events, so a test can compare the whole conversation with a list.
  std::vector<uint16_t> Requests() {
    std::lock_guard<std::mutex> guard(FSection);
    std::vector<uint16_t> codes;
    for (const TTraceRecord& record : FTrace)
      if (record.EventType == TTraceEventType::teRequest) codes.push_back(record.RemoteRequestID);
    return codes;
  }
  std::vector<TTraceRecord> Trace() {
    std::lock_guard<std::mutex> guard(FSection);
    return FTrace;
  }
  // Gives null when the connection is of another type. After a reconnect it is asked again, so
  // that no pointer taken before Close is used.
  static TCairnRemoteConnection* ConnectionOf(TCairnSession& Session) {
    return dynamic_cast<TCairnRemoteConnection*>(Session.SessionManager()->Connection());
  }

  TLoopbackServer FServer{GetParam()};
  // Guards FTrace, because trace records may arrive on a thread other than the test's, such as the
  // ping thread.
  std::mutex FSection;
  std::vector<TTraceRecord> FTrace;
};

TEST_P(SessionOverLoopback, ActivationConnectsLogsInWithTheSettingsAndCloseLogsOut) {
  TCairnSession session;
  Aim(session, FServer.UserName(), FServer.Password());
  session.SetRemoteCompression(3);
  session.SetRemoteTimeout(90);
  session.SetRemotePing(false);
  session.Open();
  ASSERT_TRUE(session.Active());
  TCairnRemoteConnection* connection = ConnectionOf(session);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->LoggedIn());
  EXPECT_EQ(connection->Compression(), 3);
  EXPECT_EQ(connection->TimeOut(), 90);
  EXPECT_FALSE(connection->Ping());
  EXPECT_FALSE(connection->PingThreadRunning());
  EXPECT_EQ(session.CurrentRemoteUser(), FServer.UserName());
  EXPECT_NE(session.CurrentRemoteID(), 0);
  // The scripted server gives a fixed session number and remembers the last login, so exact values
  // can be checked; from the server program the test expects no more than a nonzero ID.
  if (FServer.Scripted()) {
    EXPECT_EQ(session.CurrentRemoteID(), testing::TModelServer::SessionNumber);
    EXPECT_EQ(FServer.Model().LastLogin(), std::make_pair(FServer.UserName(), FServer.Password()));
  }
  EXPECT_EQ(Requests(),
            (std::vector<uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_SESSIONPARAMS}));
  const std::vector<TTraceRecord> trace = Trace();
  // One connect event and a request with its reply for each of the three requests make 1 + 3 * 2 =
  // 7 records; index 2 is thus the reply to the first request.
  ASSERT_GE(trace.size(), 7u);
  EXPECT_EQ(trace[0].EventType, TTraceEventType::teConnect);
  EXPECT_EQ(trace[2].EventType, TTraceEventType::teReply);
  EXPECT_EQ(trace[2].RemoteReplyResultID, 0);
  EXPECT_EQ(trace[0].RemotePort, FServer.Port());

  // Live settings go to the connection at once; pinging starts with them.
  session.SetRemoteCompression(7);
  session.SetRemotePingInterval(45);
  session.SetRemotePing(true);
  EXPECT_EQ(connection->Compression(), 7);
  EXPECT_EQ(connection->PingInterval(), 45);
  EXPECT_TRUE(connection->PingThreadRunning());
  session.SetRemoteTrace(false);
  EXPECT_FALSE(connection->Tracing());
  // Tracing is switched on again because the checks after Close need the logout and the disconnect
  // in the trace.
  session.SetRemoteTrace(true);

  session.Close();
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(session.CurrentRemoteID(), 0);
  EXPECT_EQ(Requests().back(), REQUEST_LOGOUT);
  EXPECT_EQ(Trace().back().EventType, TTraceEventType::teDisconnect);

  // And it connects again.
  session.Open();
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(ConnectionOf(session)->LoggedIn());
}

TEST_P(SessionOverLoopback, TheLoginEventSuppliesMissingCredentials) {
  TCairnSession session;
  Aim(session, "", "");
  int32_t asked = 0;
  session.SetOnRemoteLogin([&](TCairnSession&, std::string& User, std::string& Password, bool&) {
    ++asked;
    User = FServer.UserName();
    Password = FServer.Password();
  });
  session.Open();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(ConnectionOf(session)->LoggedIn());
  EXPECT_EQ(session.CurrentRemoteUser(), FServer.UserName());
}

// Without a handler one refusal ends in EAbort; with a handler that keeps giving a wrong password,
// three login requests go out before CAIRN_REMOTEINVLOGIN is raised.
TEST_P(SessionOverLoopback, RefusedLoginsLeaveTheSessionInactive) {
  struct TCase {
    const char* What;
    bool Handler;
    uint16_t Code;  // 0: a silent abort
    std::size_t Logins;
  };
  for (const TCase& c : {TCase{"no handler: the first refusal ends it", false, 0, 1},
                         TCase{"a handler that is always wrong", true, CAIRN_REMOTEINVLOGIN, 3}}) {
    // The cases share the trace, so it starts empty to keep the first case's login out of the
    // second one's count.
    FTrace.clear();
    TCairnSession session;
    Aim(session, FServer.UserName(), "wrong");
    if (c.Handler)
      session.SetOnRemoteLogin([](TCairnSession&, std::string&, std::string& Password, bool&) {
        Password = "still wrong";
      });
    bool aborted = false;
    uint16_t code = 0;
    try {
      session.Open();
    } catch (const ECairnEngineError& E) {
      code = E.ErrorCode();
    } catch (const EAbort&) {
      aborted = true;
    }
    EXPECT_EQ(code, c.Code) << c.What;
    EXPECT_EQ(aborted, c.Code == 0) << c.What;
    EXPECT_FALSE(session.Active()) << c.What;
    const std::vector<uint16_t> sent = Requests();
    EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), REQUEST_LOGIN)),
              c.Logins)
        << c.What;
    EXPECT_EQ(Trace().back().EventType, TTraceEventType::teDisconnect) << c.What;
    EXPECT_EQ(Manager().SessionCount(), 1) << c.What;
  }
}

TEST_P(SessionOverLoopback, AnUnreachableServerFailsTheActivationCleanly) {
  TCairnSession session;
  Aim(session, FServer.UserName(), FServer.Password());
  // Replaces the port set by Aim, so it has to come after that call.
  session.SetRemotePort(TLoopbackServer::FreePort());  // nobody listens there
  bool shutdown = false;
  // The shutdown event is expected even though the session did not become active.
  session.SetOnShutdown([&](TCairnSession&) { shutdown = true; });
  EXPECT_EQ(EngineErrorOf([&] { session.Open(); }), CAIRN_REMOTECONNECT);
  EXPECT_FALSE(session.Active());
  EXPECT_TRUE(shutdown);
  // Only the default session's manager is left.
  EXPECT_EQ(Manager().SessionCount(), 1);
}

TEST_P(SessionOverLoopback, ARemoteDatabaseOpensOnTheServerAndClosesWithTheSession) {
  TCairnSession session;
  Aim(session, FServer.UserName(), FServer.Password());
  session.Open();
  TCairnDatabase* database = session.OpenDatabase(FServer.DatabaseName());
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_TRUE(database->Connected());
  EXPECT_NE(database->Handle()->RemoteID(), 0);
  if (FServer.Scripted()) {
    EXPECT_EQ(database->Handle()->RemoteID(), testing::TModelServer::DatabaseID);
  }
  const std::vector<uint16_t> sent = Requests();
  // Searched for anywhere in the list, since other requests may follow the opening.
  EXPECT_NE(std::find(sent.begin(), sent.end(), REQUEST_OPENDATADIR), sent.end());
  // Closing the session also removes the database that OpenDatabase made, so the database pointer
  // must not be used from here on.
  session.Close();
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_EQ(Requests().back(), REQUEST_LOGOUT);
}

INSTANTIATE_TEST_SUITE_P(Servers, SessionOverLoopback,
                         ::testing::Values(testing::TServerKind::Scripted,
                                           testing::TServerKind::Program),
                         testing::ServerKindParamName);

}  // namespace
}  // namespace cairn
