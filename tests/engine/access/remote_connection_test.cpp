// The remote connection over a real socket: connecting, logging in and out, pinging,
// reconnecting, compression, encryption, callbacks and the failures of each.

#include "engine/access/remote_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/access/remote_request.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/support/os_layer.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/string_list.h"
#include "tests/engine/access/loopback_fixture.h"

namespace cairn {
namespace {

using testing::CurrencyBytes;
using testing::RequestItems;
using testing::TModelServer;
using testing::TReceivedRequest;
using testing::TReplyItems;
using testing::TScriptedConnection;

// Turns an engine error into its code so a test can compare it in one line; 0 means that nothing
// was thrown. Message receives what() and ErrorMessage() joined, so a search finds text from
// either, and it stays untouched when Call succeeds. Exceptions of another type pass through and
// fail the test.
uint16_t ErrorOf(const std::function<void()>& Call, std::string* Message = nullptr) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    if (Message != nullptr) *Message = std::string(E.what()) + " / " + E.ErrorMessage();
    return E.ErrorCode();
  }
  return 0;
}

// Tells a silent abort from a reported failure: EAbort gives true, a normal return gives false,
// and an exception of another type escapes to the test.
bool Aborts(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EAbort&) {
    return true;
  }
  return false;
}

// Gives the bare characters with no length or terminator, the form in which RequestItems hands
// back a packed string.
std::vector<uint8_t> Text(std::string_view Value) {
  return {Value.begin(), Value.end()};
}

// Each test runs against both server kinds. Tests that script replies or inspect what the server
// received call RequireScriptedServer, or check Scripted() first, because they depend on the model
// server. The others judge by the client's own trace through SentCodes, which works with either
// kind.
class RemoteConnection : public testing::TLoopbackTest {
 protected:
  void Open() { OpenRemoteSession(Session()); }
  // Runs one request of the session outside any database, as the session's own requests do.
  void Request(const TCairnRequestBuilder& Request, const TCairnCallbackServer& Serve = {},
               const std::function<void(TCairnReplyReader&)>& Unpack = {}) {
    RunRemoteRequest(Session(), Request, Serve, Unpack);
  }
  TCairnDatabaseManager& OpenDatabase() { return *Session().OpenDatabase("Agency", ""); }
};

// ---- Connect, login, logout

TEST_P(RemoteConnection, OpensLogsInSendsTheSessionParametersAndLogsOut) {
  Open();
  EXPECT_TRUE(Connection().Connected());
  EXPECT_TRUE(Session().LoggedIn());
  EXPECT_GE(Connection().RemoteEngineVersion(), ClientEngineVersion);
  EXPECT_NE(Connection().RemoteID(), 0);
  // The order matters: the introduction comes first, then the login, and the session parameters
  // follow once the login is accepted.
  std::vector<uint16_t> expected = {REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_SESSIONPARAMS};
  EXPECT_EQ(SentCodes(), expected);

  // Connecting again does nothing.
  Connection().Connect();
  EXPECT_EQ(SentCodes().size(), 3u);

  CloseRemoteSession(Session());
  EXPECT_FALSE(Connection().Connected());
  EXPECT_FALSE(Session().LoggedIn());
  // The trace has not been cleared since the start, so the logout is expected as a fourth code
  // after the first three.
  expected.push_back(REQUEST_LOGOUT);
  EXPECT_EQ(SentCodes(), expected);
  // Nothing was waited for after the logout: the last trace is the disconnection.
  EXPECT_EQ(Trace().back().EventType, TTraceEventType::teDisconnect);

  // And the session can start again.
  Open();
  EXPECT_TRUE(Session().LoggedIn());
}

TEST_P(RemoteConnection, ConnectParametersIntroduceTheClientAndTheServerAnswersItsIdentity) {
  RequireScriptedServer();
  Connection().Connect();
  const std::vector<TReceivedRequest> connects = Received(REQUEST_CONNECTPARAMS);
  ASSERT_EQ(connects.size(), 1u);
  const auto items = RequestItems(connects[0]);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], CurrencyBytes(ClientEngineVersion));
  // The encryption flag: 0 for this clear session, 1 in the encrypted test further down.
  EXPECT_EQ(items[1], std::vector<uint8_t>{0});
  EXPECT_EQ(items[2], Text(GetComputerNameText() + std::to_string(CurrentProcessID())));
  EXPECT_EQ(items[3].size(), 4u);
  // The session number and the unique ID learnt here are what a later REQUEST_RECONNECT sends back
  // to identify the session.
  EXPECT_EQ(Connection().RemoteID(), TModelServer::SessionNumber);
  EXPECT_EQ(Connection().RemoteEngineVersion(), ClientEngineVersion);
  EXPECT_EQ(Connection().RemoteEngineBuildNumber(), 7);
  EXPECT_EQ(Connection().RemoteUniqueID(), "U-17");
  // The introduction is never compressed or enciphered: the oldest form.
  EXPECT_EQ(connects[0].Header.RequestCompression, 0);
}

TEST_P(RemoteConnection, OldServersAnswerWithoutBuildNumberOrUniqueID) {
  RequireScriptedServer();
  // Set before opening, because the client learns the server's version from the reply to its
  // introduction. A server this old leaves out the later items, and the client must then report 0
  // and an empty text instead of failing to unpack.
  Model().Version = 41600;
  Open();
  EXPECT_EQ(Connection().RemoteEngineVersion(), 41600);
  EXPECT_EQ(Connection().RemoteEngineBuildNumber(), 0);
  EXPECT_EQ(Connection().RemoteUniqueID(), "");
}

TEST_P(RemoteConnection, RefusedConnectionsRaiseTheServersCodeAndLeaveItDisconnected) {
  RequireScriptedServer();
  // One connection object goes through all four refusals, so each failed attempt must also leave
  // it fit to connect again.
  for (uint16_t code : {CAIRN_REMOTEENCRYPTREQ, CAIRN_REMOTEMAXCONNECT, CAIRN_REMOTEADDRESSBLOCK,
                        CAIRN_REMOTEVERSION}) {
    Model().ConnectRefusal = code;
    std::string message;
    EXPECT_EQ(ErrorOf([&] { Connection().Connect(); }, &message), code);
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_FALSE(Connection().Connected()) << code;
  }
}

TEST_P(RemoteConnection, UnreachableServersGive11280) {
  Session().SetPort(FreePort());  // nobody listens there
  EXPECT_EQ(ErrorOf([&] { Connection().Connect(); }), CAIRN_REMOTECONNECT);
  EXPECT_FALSE(Connection().Connected());

  // A number above 255, an address of three parts and a name in place of numbers all end in the
  // same code as a port where nobody listens.
  for (const char* address : {"300.1.2.3", "127.0.0", "kitchen"}) {
    Session().SetAddress(address);
    EXPECT_EQ(ErrorOf([&] { Connection().Connect(); }), CAIRN_REMOTECONNECT) << address;
    EXPECT_FALSE(Connection().Connected()) << address;
  }

  Session().SetAddress("");
  std::string message;
  EXPECT_EQ(ErrorOf([&] { Connection().Connect(); }, &message), CAIRN_REMOTECONNECT);
  EXPECT_NE(message.find("No socket address specified"), std::string::npos) << message;
  EXPECT_FALSE(Connection().Connected());
}

TEST_P(RemoteConnection, LoginTriesThreeTimesThenGives11287) {
  RequireScriptedServer();
  Session().SetUserName("");
  int32_t asked = 0;
  // Returning true means "try these credentials" and false means "give up". Since the answer is
  // wrong each time, the handler is asked and a login sent three times before the error is raised
  // and the connection closed.
  Connection().SetOnLogin([&](std::string& UserName, std::string& Password) {
    ++asked;
    UserName = "Admin";
    Password = "wrong";
    return true;
  });
  Connection().Connect();
  EXPECT_EQ(ErrorOf([&] { Connection().Login(); }), CAIRN_REMOTEINVLOGIN);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Received(REQUEST_LOGIN).size(), 3u);
  EXPECT_FALSE(Connection().Connected());
  EXPECT_FALSE(Session().LoggedIn());
}

TEST_P(RemoteConnection, WrongCredentialsWithoutAHandlerAbortSilentlyAfterOneTry) {
  RequireScriptedServer();
  // With no handler there is nobody to ask for a better password, so one refused request ends the
  // login. It ends in EAbort, not in the engine error that three failed tries give.
  Connection().SetPassword("wrong");
  Connection().Connect();
  EXPECT_TRUE(Aborts([&] { Connection().Login(); }));
  EXPECT_EQ(Received(REQUEST_LOGIN).size(), 1u);
  // Both credentials are cleared after the refusal, so the rejected pair is not kept for a later
  // login.
  EXPECT_EQ(Session().UserName(), "");
  EXPECT_EQ(Connection().Password(), "");
  EXPECT_FALSE(Connection().Connected());
}

TEST_P(RemoteConnection, ALoginHandlerFillsMissingCredentials) {
  Session().SetUserName("");
  Connection().SetPassword("");
  Connection().SetOnLogin([&](std::string& UserName, std::string& Password) {
    // The fixture's own credentials are used here, not literals, because this test also logs in to
    // the real server program.
    UserName = FUserName;
    Password = FPassword;
    return true;
  });
  Open();
  EXPECT_TRUE(Session().LoggedIn());
  // A declining handler aborts silently.
  CloseRemoteSession(Session());
  // The name is cleared again so that the second login has to ask the handler, which now declines.
  Session().SetUserName("");
  Connection().SetOnLogin([](std::string&, std::string&) { return false; });
  Connection().Connect();
  EXPECT_TRUE(Aborts([&] { Connection().Login(); }));
  EXPECT_FALSE(Connection().Connected());
}

TEST_P(RemoteConnection, OtherLoginRefusalsNameTheUser) {
  RequireScriptedServer();
  // A hook sees each request before the model does. Returning true means it has dealt with the
  // request; returning false leaves the model to give its normal answer.
  Model().SetHook([](const TReceivedRequest& R, TScriptedConnection& C) {
    if (R.Header.RequestCode != REQUEST_LOGIN) return false;
    C.Reply(CAIRN_REMOTEMAXCONNECT);
    return true;
  });
  Connection().Connect();
  std::string message;
  // A refusal that is not about the credentials raises its own code, even with no login handler,
  // where a wrong password would abort silently.
  EXPECT_EQ(ErrorOf([&] { Connection().Login(); }, &message), CAIRN_REMOTEMAXCONNECT);
  EXPECT_FALSE(Connection().Connected());
}

TEST_P(RemoteConnection, CredentialsTravelEnciphered) {
  RequireScriptedServer();
  Open();
  EXPECT_EQ(Model().LastLogin(), std::make_pair(std::string("Admin"), std::string("secret")));
  const std::vector<TReceivedRequest> logins = Received(REQUEST_LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  const std::vector<uint8_t> secret = Text("secret");
  // The search returns the end of the block when the text is not in it, so this proves that the
  // password is not readable on the wire. The session is not encrypted here, so the login block
  // has to be enciphered on its own.
  EXPECT_EQ(
      std::search(logins[0].Block.begin(), logins[0].Block.end(), secret.begin(), secret.end()),
      logins[0].Block.end());
  // Size, then the block in whole cipher blocks: 1 + 5 + 1 + 6 rounded up to 16.
  const auto items = RequestItems(logins[0]);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(GetI32LE(items[0], 0), 16);
  EXPECT_EQ(items[1].size(), 16u);
}

// ---- Requests of the session over the connection

TEST_P(RemoteConnection, OpenDatabaseSendsTheKeepOpenFlagOnlyToNewServers) {
  RequireScriptedServer();
  struct TCase {
    int32_t Version;
    std::size_t Items;
  };
  // The older server must receive one item and the newer one two. The session is opened afresh in
  // each turn because the version is learnt while connecting.
  for (const TCase c : {TCase{41600, 1}, TCase{45000, 2}}) {
    Model().Version = c.Version;
    Open();
    TCairnDatabaseManager& database = OpenDatabase();
    EXPECT_EQ(database.RemoteID(), TModelServer::DatabaseID);
    const std::vector<TReceivedRequest> opens = Received(REQUEST_OPENDATADIR);
    ASSERT_FALSE(opens.empty());
    // Requests from both turns pile up in the list, so the last one belongs to this turn.
    EXPECT_EQ(RequestItems(opens.back()).size(), c.Items) << c.Version;
    Session().CloseDatabase(&database);
    CloseRemoteSession(Session());
  }
}

TEST_P(RemoteConnection, ALockWaitChangeWhileLoggedInSendsOneRequest) {
  Open();
  // Opening has already sent session parameters once; clearing the trace leaves just the requests
  // caused by the calls below.
  ClearTrace();
  Session().SetLockWait(250);
  // The same value again is no change, so it must not cause a second request.
  Session().SetLockWait(250);
  EXPECT_EQ(SentCodes(), std::vector<uint16_t>{REQUEST_SESSIONPARAMS});
}

TEST_P(RemoteConnection, AnErrorReplyRaisesTheServersCodeAndContext) {
  RequireScriptedServer();
  TCairnErrorContext context;
  context.TableName = "Orders";
  context.Line = 3;
  context.Column = 9;
  std::unique_ptr<ECairnEngineError> serverError;
  try {
    // The engine raises the error itself, so it carries its code and context as a genuine one
    // would. It is copied because the caught object ends with the handler, while the hook needs it
    // later.
    GetEngineManager().RaiseError(CAIRN_SQLPARSE, context);
  } catch (const ECairnEngineError& E) {
    serverError = std::make_unique<ECairnEngineError>(E);
  }
  ASSERT_TRUE(serverError);
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    if (R.Header.RequestCode != REQUEST_GETTABLENAMES) return false;
    // The builder serves here just to pack items; its parameters become the body of the error
    // reply.
    TCairnRequestBuilder results(CAIRN_SQLPARSE);
    PackRemoteError(results, *serverError, ClientEngineVersion);
    C.Reply(CAIRN_SQLPARSE, results.Parameters());
    return true;
  });
  Open();
  TCairnDatabaseManager& database = OpenDatabase();
  TStringList names;
  try {
    database.ListTableNames(names);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_SQLPARSE);
    EXPECT_EQ(E.ErrorTableName(), "Orders");
    // The test put no remote name into the context; the address shows which server the error came
    // from.
    EXPECT_EQ(E.ErrorRemoteName(), "127.0.0.1");
    EXPECT_EQ(E.ErrorLine(), 3);
    EXPECT_EQ(E.ErrorColumn(), 9);
  }
  // The session goes on.
  Session().SetLockWait(300);
  EXPECT_TRUE(Connection().Connected());
}

TEST_P(RemoteConnection, AGarbledReplyHeaderLosesTheConnectionWithoutACrash) {
  RequireScriptedServer();
  // Shared between the test and the hook, which answers on the server's side, hence atomic. It
  // starts false because opening the session sends the same request code and must succeed.
  std::atomic<bool> garble{false};
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    if (R.Header.RequestCode != REQUEST_SESSIONPARAMS || !garble) return false;
    std::vector<uint8_t> garbage(64, 0xA5);
    C.Socket().SendBuffer(garbage);
    return true;
  });
  Open();
  garble = true;
  // The reply is lost; the session reconnects, but does not send its parameters again.
  EXPECT_EQ(ErrorOf([&] { Session().SetLockWait(250); }), CAIRN_REMOTECOMMLOST);
  EXPECT_TRUE(Connection().Connected());
  // One came from opening and one is the request whose reply was garbled. A third would mean that
  // the session had repeated a request of unknown outcome.
  EXPECT_EQ(Received(REQUEST_SESSIONPARAMS).size(), 2u);
  // An application that will not reconnect hears of it as a silent abort.
  Connection().SetOnReconnect([](bool& Continue, bool&) { Continue = false; });
  // The reply is garbled again, but now the reconnect is declined, so the caller gets EAbort in
  // place of CAIRN_REMOTECOMMLOST and the connection stays closed.
  EXPECT_TRUE(Aborts([&] { Session().SetLockWait(260); }));
  EXPECT_FALSE(Connection().Connected());
}

// ---- Callbacks

TEST_P(RemoteConnection, PasswordAndProcedureCallbacksAreAnsweredWithoutWaiting) {
  RequireScriptedServer();
  // Drives one request through two callbacks. At 0 the table names request is answered by callback
  // type 0, which asks for a password; at 1 the client's answer is met by type 7, which reports
  // procedure progress; at 2 the next answer brings the real reply with one table name.
  std::atomic<int32_t> stage{0};
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    if (R.Header.RequestCode == REQUEST_GETTABLENAMES) {
      C.Reply(RemoteCallbackResultCode, TReplyItems().UInt16(0).Data());
      stage = 1;
      return true;
    }
    if (R.Header.RequestCode == REQUEST_CALLBACKRESPONSE && stage == 1) {
      stage = 2;
      C.Reply(RemoteCallbackResultCode,
              TReplyItems().UInt16(7).Text("Step").UInt16(40).Byte(0).Data());
      return true;
    }
    if (R.Header.RequestCode == REQUEST_CALLBACKRESPONSE && stage == 2) {
      C.Reply(0, TReplyItems().Int32(1).Text("Orders").Data());
      return true;
    }
    return false;
  });
  Open();
  int32_t asked = 0;
  Session().SetOnPassword([&](TCairnSessionManager&) {
    ++asked;
    return true;
  });
  std::string status;
  Session().SetOnProcedureProgress([&](std::string_view Status, uint16_t, bool& Abort) {
    status = Status;
    // Abort is handed in as false from the zero byte of the callback and goes back to the server
    // as the 1 in the second answer.
    Abort = true;
  });
  TStringList names;
  OpenDatabase().ListTableNames(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "Orders");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(status, "Step");
  const std::vector<TReceivedRequest> answers = Received(REQUEST_CALLBACKRESPONSE);
  ASSERT_EQ(answers.size(), 2u);
  // Each answer is a single byte: the first 1 is the password handler's true, the second is the
  // Abort flag set by the progress handler.
  EXPECT_EQ(RequestItems(answers[0]), std::vector<std::vector<uint8_t>>{{1}});
  EXPECT_EQ(RequestItems(answers[1]), std::vector<std::vector<uint8_t>>{{1}});
}

TEST_P(RemoteConnection, OtherCallbacksGoBackToTheCallerWithTheirType) {
  RequireScriptedServer();
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    if (R.Header.RequestCode != REQUEST_GETTABLENAMES) return false;
    // The callback and the final reply are sent one after the other, with no answer read in
    // between, so the client must take the first as a callback and go on reading until the real
    // reply.
    C.Reply(RemoteCallbackResultCode, TReplyItems().UInt16(CallbackLog).Text("a line").Data());
    C.Reply(0, TReplyItems().Int32(0).Data());
    return true;
  });
  Open();
  std::vector<uint16_t> types;
  std::string line;
  // The request is built by hand because ListTableNames offers no place for a callback handler of
  // the test's own.
  TCairnRequestBuilder request(REQUEST_GETTABLENAMES);
  request.PackInt32(TModelServer::DatabaseID);
  // The type has already been unpacked when the handler is called, so the reader stands at the
  // first item after it, here the log line.
  Request(request, [&](uint16_t CallbackType, TCairnReplyReader& Reply) {
    types.push_back(CallbackType);
    line = Reply.UnpackString();
    return true;
  });
  EXPECT_EQ(types, std::vector<uint16_t>{CallbackLog});
  EXPECT_EQ(line, "a line");
}

TEST_P(RemoteConnection, ACursorTalksToTheServerThroughTheConnection) {
  RequireScriptedServer();
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    switch (R.Header.RequestCode) {
      case REQUEST_CREATECURSOR:
        // The server's number for the new cursor. The cursor must keep it and send it as the first
        // item of its later requests, which is checked on REQUEST_SETTOBEGIN below.
        C.Reply(0, TReplyItems().Int32(77).Data());
        return true;
      case REQUEST_SETTOBEGIN:
        // A progress callback at 40 per cent comes ahead of the real reply and must reach the
        // cursor's own OnProgress handler.
        C.Reply(RemoteCallbackResultCode, TReplyItems().UInt16(CallbackProgress).UInt16(40).Data());
        C.Reply(0, TReplyItems().CursorInfo(1, 5, 20, {0, 0, 0, 5}, true, false).Data());
        return true;
      default:
        return false;
    }
  });
  Open();
  TCairnDatabaseManager& database = OpenDatabase();
  std::vector<uint16_t> progress;
  {
    // The cursor lives in an inner scope so that it is destroyed while the connection is still
    // open; its destruction sends the one REQUEST_FREECURSOR counted at the end.
    TCairnCursor cursor(database, false, &Connection());
    EXPECT_EQ(cursor.RemoteID(), 77);
    cursor.SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
    cursor.SetToBegin();
    // The header is indexed by byte, so this compares the low byte of the request code, which is
    // stored first.
    EXPECT_EQ(cursor.LastRequestHeader()[TCairnRequestHeader::OffsetRequestCode],
              REQUEST_SETTOBEGIN & 0xFF);
  }
  EXPECT_EQ(progress, std::vector<uint16_t>{40});
  const std::vector<TReceivedRequest> creates = Received(REQUEST_CREATECURSOR);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(GetI32LE(RequestItems(creates[0])[0], 0), TModelServer::DatabaseID);
  const std::vector<TReceivedRequest> positions = Received(REQUEST_SETTOBEGIN);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(GetI32LE(RequestItems(positions[0])[0], 0), 77);
  EXPECT_EQ(Received(REQUEST_FREECURSOR).size(), 1u);
}

// ---- Time-outs and reconnecting

TEST_P(RemoteConnection, ATimeOutAsksWhetherToStayConnected) {
  RequireScriptedServer();
  // Stays false while the session opens, so that the parameters sent then are answered at once.
  std::atomic<bool> slow{false};
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    if (R.Header.RequestCode != REQUEST_SESSIONPARAMS || !slow) return false;
    // Longer than the time-out of one second set below but shorter than two: the first wait runs
    // out at 1000 ms, the handler chooses to stay, and the reply arrives during the next wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    C.Reply(0);
    return true;
  });
  Open();
  Connection().SetTimeOut(1);
  slow = true;
  int32_t asked = 0;
  Connection().SetOnTimeout([&](bool& StayConnected) {
    ++asked;
    StayConnected = true;
  });
  Session().SetLockWait(250);
  // At least once, not exactly once, because the count depends on how the waits fall against the
  // delay.
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(Connection().Connected());

  // Without staying, the wait is given up: the request's outcome is unknown.
  Connection().SetOnTimeout([&](bool&) { ++asked; });
  EXPECT_EQ(ErrorOf([&] { Session().SetLockWait(260); }), CAIRN_REMOTECOMMLOST);
  // Unlike the garbled reply above, a wait that is given up leaves the connection closed, with no
  // reconnect.
  EXPECT_FALSE(Connection().Connected());
}

TEST_P(RemoteConnection, ALostConnectionIsReattachedAndTheUnsentRequestGoesAgainUnchanged) {
  Open();
  int32_t asked = 0;
  Connection().SetOnReconnect([&](bool& Continue, bool&) {
    ++asked;
    Continue = true;
  });
  ClearTrace();
  // Cuts the socket without telling the connection, so the loss is discovered by the next request
  // and not here.
  Connection().ChaosDisconnect();
  EXPECT_TRUE(Connection().Connected());  // the session does not know yet
  Session().SetLockWait(250);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Connection().Connected());
  // The reconnect goes first and the waiting request follows it. There is no new login, since the
  // server still knows the session.
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_SESSIONPARAMS}));
  // What follows looks at the bytes the server received, which the model server alone can show.
  if (!Scripted()) return;
  const std::vector<TReceivedRequest> reconnects = Received(REQUEST_RECONNECT);
  ASSERT_EQ(reconnects.size(), 1u);
  const auto items = RequestItems(reconnects[0]);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0], CurrencyBytes(ClientEngineVersion));
  // The session number and, in the last item, the unique ID are those the server gave at the first
  // connect; together they let it find the session again.
  EXPECT_EQ(GetI32LE(items[1], 0), TModelServer::SessionNumber);
  EXPECT_EQ(items[5], Text("U-17"));
  // The request went out again as it was framed the first time.
  const std::vector<TReceivedRequest> params = Received(REQUEST_SESSIONPARAMS);
  // One from opening and one after the reconnect; the attempt on the dead socket never reached the
  // server.
  ASSERT_EQ(params.size(), 2u);
  const std::vector<std::vector<uint8_t>> resent = RequestItems(params[1]);
  EXPECT_EQ(GetU16LE(resent[3], 0), 250);
}

TEST_P(RemoteConnection, DecliningAndStopAskingAbortEveryLaterReconnectUntilTheNextConnect) {
  Open();
  int32_t asked = 0;
  Connection().SetOnReconnect([&](bool& Continue, bool& StopAsking) {
    ++asked;
    Continue = false;
    StopAsking = true;
  });
  Connection().ChaosDisconnect();
  // The handler is asked this once. It declines, so the request that found the connection lost
  // fails with an engine error.
  EXPECT_EQ(ErrorOf([&] { Session().SetLockWait(250); }), CAIRN_REMOTECOMMLOST);
  EXPECT_FALSE(Connection().Connected());
  // StopAsking is now in force: both calls abort without consulting the handler, which is why the
  // count stays at 1.
  EXPECT_TRUE(Aborts([&] { Connection().HandleReconnect(); }));
  EXPECT_TRUE(Aborts([&] { Connection().CheckForConnection(true); }));
  EXPECT_EQ(asked, 1);
  // A new connection asks again.
  Connection().Connect();
  Connection().Disconnect();
  EXPECT_TRUE(Aborts([&] { Connection().HandleReconnect(); }));
  EXPECT_EQ(asked, 2);
}

TEST_P(RemoteConnection, ARefusedReconnectRaisesTheServersCode) {
  RequireScriptedServer();
  Open();
  // The server refuses the session's return. The caller must see the server's own code, both
  // through a request that reconnects by itself and through a direct call to Reconnect.
  Model().ReconnectRefusal = CAIRN_REMOTECONNECT;
  Connection().ChaosDisconnect();
  EXPECT_EQ(ErrorOf([&] { Session().SetLockWait(250); }), CAIRN_REMOTECONNECT);
  EXPECT_FALSE(Connection().Connected());
  EXPECT_EQ(ErrorOf([&] { Connection().Reconnect(); }), CAIRN_REMOTECONNECT);
  EXPECT_FALSE(Connection().Connected());
}

TEST_P(RemoteConnection, ALostReplyIsAskedForAgainOnlyWhenRepeatingItChangesNothing) {
  RequireScriptedServer();
  // The first request of each code is taken and its connection dropped without a reply.
  std::mutex section;
  std::vector<uint16_t> dropped;
  Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
    const uint16_t code = R.Header.RequestCode;
    if (code != REQUEST_GETTABLENAMES && code != REQUEST_STARTTRANS) return false;
    // The client returns on a new connection after the drop, so the lock keeps the list right even
    // if calls for the two connections overlap.
    std::lock_guard<std::mutex> guard(section);
    // The first request of a code is recorded and dropped; the second finds its code in the list
    // and is answered.
    if (std::find(dropped.begin(), dropped.end(), code) == dropped.end()) {
      dropped.push_back(code);
      C.Close();
    } else {
      C.Reply(0, TReplyItems().Int32(0).Data());
    }
    return true;
  });
  Open();
  TCairnDatabaseManager& database = OpenDatabase();
  TStringList names;
  database.ListTableNames(names);
  // Listing tables changes nothing on the server, so the client may ask again after the reconnect:
  // one dropped and one answered.
  EXPECT_EQ(Received(REQUEST_GETTABLENAMES).size(), 2u);
  EXPECT_EQ(ErrorOf([&] { database.StartTransaction(); }), CAIRN_REMOTECOMMLOST);
  // The server may have started the transaction before the reply was lost, and sending the request
  // again could start another. It is therefore sent once and the caller gets the error.
  EXPECT_EQ(Received(REQUEST_STARTTRANS).size(), 1u);
  EXPECT_TRUE(Connection().Connected());  // reconnected, but not sent again
}

TEST_P(RemoteConnection, LogoutReconnectsOnceAndSwallowsEveryError) {
  Open();
  Connection().ChaosDisconnect();
  ClearTrace();
  CloseRemoteSession(Session());
  // The connection is restored just to deliver the logout, so that the session also ends on the
  // server.
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_LOGOUT}));
  EXPECT_FALSE(Connection().Connected());
  EXPECT_FALSE(Session().LoggedIn());

  // With the server gone nothing is raised.
  Open();
  // Pointing the session at a port where nobody listens has the effect of a vanished server, and
  // works for both server kinds.
  Session().SetPort(FreePort());
  Connection().ChaosDisconnect();
  ClearTrace();
  EXPECT_NO_THROW(CloseRemoteSession(Session()));
  // The reconnect fails before any request can be sent, and closing still has to leave the session
  // logged out and disconnected.
  EXPECT_TRUE(SentCodes().empty());
  EXPECT_FALSE(Connection().Connected());
}

// ---- Pinging

TEST_P(RemoteConnection, PingsGoOutOnTheTimerNeverDuringARequestAndSilently) {
  Open();
  int32_t sendEvents = 0;
  // Counts the send events so the test can show that pings raise none: the count must still be 0
  // at the end.
  Connection().SetOnSend([&](int32_t, uint16_t) { ++sendEvents; });
  Connection().SetPingInterval(3600);  // ticks come from the test
  Connection().SetPing(true);
  ASSERT_TRUE(Connection().PingThreadRunning());
  // The interval is set in seconds and the timer counts in milliseconds.
  EXPECT_EQ(Connection().PingTimer().Interval(), 3600 * 1000);
  EXPECT_TRUE(Connection().PingTimer().Enabled());
  ClearTrace();

  Connection().PingTimer().FireTimer();
  ASSERT_TRUE(WaitForSent(REQUEST_PING, 1));
  EXPECT_EQ(sendEvents, 0);

  // A tick during a request waits for it; a second tick meanwhile is swallowed.
  Connection().StartRemoteRequest();
  Connection().PingTimer().FireTimer();
  Connection().PingTimer().FireTimer();
  EXPECT_TRUE(Connection().Pinging());
  // Gives the ping thread time to send wrongly. The trace must still hold just the first ping
  // after this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(SentCodes(), std::vector<uint16_t>{REQUEST_PING});
  Connection().EndRemoteRequest();
  ASSERT_TRUE(WaitForSent(REQUEST_PING, 2));
  // The ping shows in the trace before its reply is in and the flag is cleared, so the flag is
  // polled for up to 200 times 10 ms, two seconds.
  for (int i = 0; i < 200 && Connection().Pinging(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Connection().Pinging());
  // Three ticks gave two pings: one at once, one held back by the request, and one swallowed while
  // that one waited.
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{REQUEST_PING, REQUEST_PING}));
  EXPECT_EQ(sendEvents, 0);
}

TEST_P(RemoteConnection, StoppingAWaitingPingClearsItSoPingsResume) {
  Open();
  Connection().SetPingInterval(3600);
  Connection().SetPing(true);
  Connection().StartRemoteRequest();
  Connection().PingTimer().FireTimer();
  EXPECT_TRUE(Connection().Pinging());
  // Stopping from inside the request does not wait for it.
  Connection().SetPing(false);
  // A flag left set would swallow each later tick, and pinging would stop for good without an
  // error.
  EXPECT_FALSE(Connection().Pinging());
  EXPECT_FALSE(Connection().PingThreadRunning());
  EXPECT_FALSE(Connection().PingTimer().Enabled());
  // Started again while the request is still open, so the new thread must work normally once the
  // request ends.
  Connection().SetPing(true);
  Connection().EndRemoteRequest();
  ClearTrace();
  Connection().PingTimer().FireTimer();
  EXPECT_TRUE(WaitForSent(REQUEST_PING, 1));
}

TEST_P(RemoteConnection, ANewIntervalRestartsTheOnePingThread) {
  // The wish to ping is remembered before there is a session; the thread itself starts with the
  // login.
  Connection().SetPing(true);
  EXPECT_FALSE(Connection().PingThreadRunning());  // not before the login
  Open();
  ASSERT_TRUE(Connection().PingThreadRunning());
  EXPECT_EQ(Connection().PingTimer().Interval(), 60 * 1000);
  // The running thread is replaced at once, so the new interval takes effect without a new login.
  Connection().SetPingInterval(90);
  EXPECT_TRUE(Connection().PingThreadRunning());
  EXPECT_EQ(Connection().PingTimer().Interval(), 90 * 1000);
  CloseRemoteSession(Session());
  EXPECT_FALSE(Connection().PingThreadRunning());
}

TEST_P(RemoteConnection, APingAfterALostConnectionReconnectsWithoutAsking) {
  Open();
  int32_t asked = 0;
  // Counts questions to the application. A ping runs in the background, so it must restore the
  // connection without asking, and the count stays at 0.
  Connection().SetOnReconnect([&](bool&, bool&) { ++asked; });
  Connection().SetPingInterval(3600);
  Connection().SetPing(true);
  Connection().ChaosDisconnect();
  ClearTrace();
  Connection().PingTimer().FireTimer();
  ASSERT_TRUE(WaitForSent(REQUEST_PING, 1));
  // The ping finds the connection lost, reconnects and is then sent, all from one tick.
  EXPECT_EQ(SentCodes(), (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_PING}));
  EXPECT_EQ(asked, 0);
}

// ---- Progress and tracing

TEST_P(RemoteConnection, TracesEveryStepWithItsNames) {
  Open();
  CloseRemoteSession(Session());
  const std::vector<TTraceRecord> trace = Trace();
  // One connect, three requests with their replies, the logout request without a reply, and one
  // disconnect: 1 + 6 + 1 + 1 = 9.
  ASSERT_GE(trace.size(), 9u);
  EXPECT_EQ(trace[0].EventType, TTraceEventType::teConnect);
  EXPECT_EQ(trace[0].RemoteAddress, "127.0.0.1");
  EXPECT_EQ(trace[1].EventType, TTraceEventType::teRequest);
  EXPECT_EQ(trace[1].RemoteRequestName, "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(trace[1].RemoteRequestSize % 8, 0);
  EXPECT_EQ(trace[2].EventType, TTraceEventType::teReply);
  EXPECT_EQ(trace[2].RemoteReplyResultID, 0);
  // Entries 1 and 2 are the introduction and its reply, so the login request comes next at 3.
  EXPECT_EQ(trace[3].RemoteRequestName, "REQUEST_LOGIN");
  EXPECT_EQ(trace[3].RemoteUser, FUserName);
  EXPECT_EQ(trace.back().EventType, TTraceEventType::teDisconnect);
}

TEST_P(RemoteConnection, ProgressStepsByTheSessionsPercentage) {
  Open();
  Session().SetProgress(4);  // every 25 per cent
  std::vector<std::pair<int32_t, uint16_t>> sent;
  std::vector<std::pair<int32_t, uint16_t>> received;
  Connection().SetOnSend([&](int32_t N, uint16_t P) { sent.emplace_back(N, P); });
  Connection().SetOnReceive([&](int32_t N, uint16_t P) { received.emplace_back(N, P); });
  TCairnRequestBuilder request(REQUEST_SESSIONPARAMS);
  // A mebibyte of data makes the request travel in many pieces, so there are steps to report
  // between 0 and 100. The real server could not be sent such made-up parameters, so it gets an
  // ordinary request and just the first and last events are checked.
  request.Pack(std::vector<uint8_t>(1 << 20, 7));
  if (Scripted())
    Request(request);
  else
    Session().SetLockWait(250);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), std::make_pair(0, uint16_t{0}));
  EXPECT_EQ(sent.back().second, 100);
  if (Scripted()) {
    // 0, three steps of at least 25 over 17 pieces, then the whole at 100.
    ASSERT_EQ(sent.size(), 5u);
    // With five events this compares 2 with 1 and 3 with 2. The final step to 100 is left out
    // because it covers whatever remains, which may be less than 25.
    for (std::size_t i = 2; i + 1 < sent.size(); ++i)
      EXPECT_GE(sent[i].second - sent[i - 1].second, 25);
    // The last event reports the whole message on the wire, counted from the packed bytes plus
    // four for the item's own size.
    EXPECT_EQ(sent.back().first, static_cast<int32_t>(RemoteMessageTotalSize((1 << 20) + 4)));
  }
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.front().second, 0);
  EXPECT_EQ(received.back().second, 100);
  EXPECT_TRUE(Connection().Connected());
}

// ---- Compression and encryption

TEST_P(RemoteConnection, CompressionFollowsTheBlockSizeAndRepliesAreInflated) {
  Connection().SetCompression(6);
  std::vector<std::string> tables;
  for (int i = 0; i < 400; ++i) tables.push_back("Table" + std::to_string(i));
  if (Scripted()) {
    // The model compresses its replies as well; 400 similar names make one large enough to test
    // inflating.
    Model().ReplyCompression = 6;
    Model().SetHook([&](const TReceivedRequest& R, TScriptedConnection& C) {
      if (R.Header.RequestCode != REQUEST_GETTABLENAMES) return false;
      TReplyItems reply;
      reply.Int32(static_cast<int32_t>(tables.size()));
      for (const std::string& table : tables) reply.Text(table);
      C.Reply(0, reply.Data());
      return true;
    });
  }
  Open();
  TStringList names;
  OpenDatabase().ListTableNames(names);
  // The real server lists its own tables, so with it the test shows just that a compressed session
  // works.
  if (!Scripted()) return;
  ASSERT_EQ(names.Count(), 400);
  EXPECT_EQ(names[399], "Table399");
  // The session parameters (34 bytes) go at level 1, a database id alone uncompressed.
  EXPECT_EQ(Received(REQUEST_SESSIONPARAMS)[0].Header.RequestCompression, 61);
  // With compression set to 6, the header holds 61 for level 1, 60 for no compression, and plain 6
  // for the large block below.
  EXPECT_EQ(Received(REQUEST_GETTABLENAMES)[0].Header.RequestCompression, 60);
  TCairnRequestBuilder large(REQUEST_GETTABLENAMES);
  large.Pack(std::vector<uint8_t>(4096, 1));
  // The hook answers by request code alone, so the meaningless block is accepted; the empty
  // handler leaves the reply unread.
  Request(large, {}, [](TCairnReplyReader&) {});
  EXPECT_EQ(Received(REQUEST_GETTABLENAMES)[1].Header.RequestCompression, 6);
  // Entry 0 was the listing above, so this is the large request: 4096 equal bytes must come down
  // to less than a quarter on the wire.
  EXPECT_LT(Received(REQUEST_GETTABLENAMES)[1].WireSize, 1024u);
}

TEST_P(RemoteConnection, AnEncryptedSessionEnciphersEverythingAfterTheIntroduction) {
  // Must be set before opening, because the introduction tells the server whether the session is
  // encrypted.
  Session().SetIsEncrypted(true);
  Open();
  Session().AddPassword("Pantry door");
  EXPECT_TRUE(Connection().IsEncrypted());
  if (!Scripted()) return;
  const std::vector<TReceivedRequest> passwords = Received(REQUEST_ADDPASSWORD);
  ASSERT_EQ(passwords.size(), 1u);
  // The model hands over requests already deciphered, so finding the exact text shows that both
  // sides used the cipher in the same way.
  EXPECT_EQ(RequestItems(passwords[0]), std::vector<std::vector<uint8_t>>{Text("Pantry door")});
  // The introduction can be read without the cipher, and it carries the flag 1 that announces
  // encryption for what follows.
  EXPECT_EQ(RequestItems(Received(REQUEST_CONNECTPARAMS)[0])[1], std::vector<uint8_t>{1});
}

TEST_P(RemoteConnection, APasswordIsNotSentOverAClearConnection) {
  Open();
  ClearTrace();
  EXPECT_EQ(ErrorOf([&] { Session().AddPassword("Pantry door"); }), CAIRN_REMOTEENCRYPTREQ);
  // The refusal comes from the client itself: nothing was sent, so the password did not leave the
  // process.
  EXPECT_TRUE(SentCodes().empty());
}

// Runs each test once per server kind, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteConnection,
                         ::testing::Values(testing::TServerKind::Scripted,
                                           testing::TServerKind::Program),
                         testing::ServerKindParamName);

}  // namespace
}  // namespace cairn
