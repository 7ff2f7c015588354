/*
 * Checks HTTP exchanges against a local server: what is sent, how replies and failures come back,
 * and what reaches the log. A test sets the server's reply first, builds a request through the
 * fixture, runs it, and then looks at what the server recorded. Any status counts as a reply,
 * while an exchange that fails throws from ExecuteHttp or fills Error in the outcome that
 * StartHttp hands to its callback. Log capture is switched by a free function and so outlasts a
 * fixture object unless TearDown turns it off.
 */
#include "routing/http_exchange.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/diagnostic_log.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::TFakeHttpServer;
using testing::TFakeRequest;

class HttpExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogCapture(true);
    // Drops lines captured earlier, so that a test reads only its own.
    TakeCapturedLog();
  }
  void TearDown() override { SetLogCapture(false); }
  THttpRequest Request(const std::string& Target, std::string Method = "GET") {
    THttpRequest R;
    R.Method = std::move(Method);
    R.URL = Server.BaseURL() + Target;
    R.TimeoutMs = 5000;
    return R;
  }
  // The captured lines are taken out as they are read, so a test calls this once and keeps the
  // text.
  static std::string Log() {
    std::string All;
    for (const std::string& Line : TakeCapturedLog()) All += Line + "\n";
    return All;
  }
  TFakeHttpServer Server;
};

TEST_F(HttpExchange, SendsMethodTargetHeadersAndABodyOnlyWhenGiven) {
  struct TCase {
    const char* Method;
    std::string Body;
  };
  // Method and body are crossed because the body alone decides: a GET may carry one and a POST may
  // go without.
  for (const TCase& C : {TCase{"GET", ""}, TCase{"GET", R"({"ids":["a"]})"}, TCase{"POST", ""},
                         TCase{"POST", R"({"from":"1","to":"2"})"}}) {
    SCOPED_TRACE(std::string(C.Method) + " " + C.Body);
    // Clears the previous pass, so that index 0 is the request of this case.
    Server.ClearRequests();
    Server.Reply(TFakeHttpServer::Json(R"({"ok":true})", 201));
    THttpRequest R = Request("/api/v1/territories/T%2F1?date=today", C.Method);
    R.Headers = {{"Accept", "application/json"}, {"X-Test", "value 1"}};
    R.Body = C.Body;
    R.ContentType = "application/json";
    const THttpResponse Reply = ExecuteHttp(R);
    EXPECT_EQ(Reply.Status, 201);
    EXPECT_EQ(Reply.Body, R"({"ok":true})");
    ASSERT_EQ(Server.Requests().size(), 1u);
    const TFakeRequest& Sent = Server.Requests()[0];
    EXPECT_EQ(Sent.Method, C.Method);
    // The escaped slash has to arrive as it was given; decoded, it would split the identifier T/1
    // into two path segments.
    EXPECT_EQ(Sent.Path, "/api/v1/territories/T%2F1");
    EXPECT_EQ(Sent.Query, "date=today");
    EXPECT_EQ(Sent.Header("Accept"), "application/json");
    EXPECT_EQ(Sent.Header("X-Test"), "value 1");
    EXPECT_EQ(Sent.Body, C.Body);
    EXPECT_EQ(Sent.HasBody, !C.Body.empty());
    // ContentType is set in all four cases, but the header goes out only together with a body.
    EXPECT_EQ(Sent.Header("Content-Type").has_value(), !C.Body.empty());
  }
}

TEST_F(HttpExchange, AnyStatusIsTheServicesAnswer) {
  // Error statuses do not throw, so a caller has to look at Status itself. A 204 reply has no body
  // by the HTTP standard, so the text given for it does not arrive.
  for (const int Status : {204, 208, 400, 404, 500}) {
    Server.Reply(TFakeHttpServer::Status(Status, "reply " + std::to_string(Status)));
    const THttpResponse Reply = ExecuteHttp(Request("/x"));
    EXPECT_EQ(Reply.Status, Status);
    EXPECT_EQ(Reply.Body, Status == 204 ? "" : "reply " + std::to_string(Status));
  }
}

TEST_F(HttpExchange, OnlyHttpsOrLoopbackAddressesAreUsed) {
  struct TCase {
    std::string URL;
    bool Refused;
  };
  // Plain http is accepted for loopback, by number or by name, and refused elsewhere. Another
  // scheme is refused even on loopback.
  for (const TCase& C :
       {TCase{"http://example.com/api/v1/", true}, TCase{"ftp://127.0.0.1/x", true},
        TCase{"not a url", true},
        TCase{"http://127.0.0.1:" + std::to_string(Server.Port()) + "/x", false},
        TCase{"http://localhost:" + std::to_string(Server.Port()) + "/x", false}}) {
    SCOPED_TRACE(C.URL);
    THttpRequest R;
    R.URL = C.URL;
    R.Secrets = {"k-secret"};
    if (C.Refused) {
      EXPECT_THROW(ExecuteHttp(R), EHttpError);
    } else {
      EXPECT_EQ(ExecuteHttp(R).Status, 200);
    }
  }
  try {
    THttpRequest R;
    // No Secrets are listed for this request, so the key stays out of the message only because the
    // query is cut from the quoted address.
    R.URL = "http://example.com/geocode?key=k-secret";
    ExecuteHttp(R);
    FAIL() << "a plain address elsewhere was used";
  } catch (const EHttpError& E) {
    EXPECT_STREQ(
        E.what(),
        "The web service address \"http://example.com/geocode\" must begin with https://.");
  }
}

TEST_F(HttpExchange, ASilentServiceTimesOutAndARefusedConnectionFailsAtOnce) {
  Server.Reply(TFakeHttpServer::NoReply());
  THttpRequest R = Request("/slow");
  R.TimeoutMs = 300;
  QElapsedTimer Clock;
  Clock.start();
  try {
    ExecuteHttp(R);
    FAIL() << "no answer came, yet the exchange succeeded";
  } catch (const EHttpError& E) {
    EXPECT_STREQ(E.what(), "The web service did not answer within 0.3 seconds.");
  }
  // The lower bound shows that the exchange waited its full time; the upper one leaves room for a
  // slow machine.
  EXPECT_GE(Clock.elapsed(), 300);
  EXPECT_LT(Clock.elapsed(), 5000) << "the time-out was not kept";
  EXPECT_EQ(Server.Requests().size(), 1u);

  // The address is put together while the server still listens. Once it is closed, the port
  // refuses connections.
  const std::string Closed = Server.BaseURL() + "/x";
  Server.Close();
  R = THttpRequest();
  R.URL = Closed;
  // With a limit of 20 seconds, a failure within 5 can only come from the refusal and not from the
  // time-out.
  R.TimeoutMs = 20000;
  Clock.restart();
  EXPECT_THROW(ExecuteHttp(R), EHttpError);
  EXPECT_LT(Clock.elapsed(), 5000) << "a refused connection waited for the time-out";
}

TEST_F(HttpExchange, RedirectsAreFollowedOnlyWithinTheSameOrigin) {
  // A second server has the same host but its own port, which is enough to make it another origin.
  TFakeHttpServer Other;
  Server.SetHandler([&](const TFakeRequest& Sent) {
    if (Sent.Path == "/moved") return TFakeHttpServer::Redirect("/here");
    if (Sent.Path == "/away") return TFakeHttpServer::Redirect(Other.BaseURL() + "/stolen");
    return TFakeHttpServer::Json("\"arrived\"");
  });
  THttpRequest R = Request("/moved");
  R.Headers = {{"X-WorkWave-Key", "k-1"}};
  EXPECT_EQ(ExecuteHttp(R).Body, "\"arrived\"");
  // The followed redirect counts as a second request, and the headers of the first go along with
  // it.
  ASSERT_EQ(Server.Requests().size(), 2u);
  EXPECT_EQ(Server.Requests()[1].Path, "/here");
  EXPECT_EQ(Server.Requests()[1].Header("X-WorkWave-Key"), "k-1");

  R = Request("/away");
  R.Headers = {{"X-WorkWave-Key", "k-1"}};
  // Either ending is accepted, the bare 302 or an exception; what matters is that the second
  // server is not contacted.
  try {
    const THttpResponse Reply = ExecuteHttp(R);
    EXPECT_EQ(Reply.Status, 302) << "a redirect elsewhere is not the service's answer";
  } catch (const EHttpError&) {
  }
  EXPECT_TRUE(Other.Requests().empty()) << "the key went to another host";
}

TEST_F(HttpExchange, TheLogHoldsNeitherTheQueryNorASecret) {
  // The reply repeats the key in its body, so a log that quoted the body would give it away.
  Server.Reply(TFakeHttpServer::Status(403, "bad key k-secret-9"));
  THttpRequest R = Request("/geocode/json?address=12+Oak+St&key=k-secret-9");
  R.Headers = {{"X-WorkWave-Key", "k-secret-9"}};
  R.Secrets = {"k-secret-9"};
  EXPECT_EQ(ExecuteHttp(R).Status, 403);
  // A second exchange that times out puts the log lines of a failure to the same test.
  Server.Reply(TFakeHttpServer::NoReply());
  R.TimeoutMs = 200;
  EXPECT_THROW(ExecuteHttp(R), EHttpError);
  // The local variable hides the member function of the same name from its own initialiser on,
  // hence this->.
  const std::string Log = this->Log();
  EXPECT_NE(Log.find("HTTP GET " + Server.BaseURL() + "/geocode/json: 403"), std::string::npos)
      << Log;
  EXPECT_EQ(Log.find("k-secret-9"), std::string::npos) << Log;
  // The street is not among the Secrets; it stays out of the log because the query is left off.
  EXPECT_EQ(Log.find("Oak"), std::string::npos) << Log;
  // Both occurrences are replaced, not just the first.
  EXPECT_EQ(WithholdSecrets("a k1 b k1", {"k1", ""}), "a (withheld) b (withheld)");
}

TEST_F(HttpExchange, TheBusyCallbackHearsEveryStateAndCanCancel) {
  Server.Reply(TFakeHttpServer::NoReply());
  std::vector<THttpBusyState> States;
  THttpRequest R = Request("/wait");
  R.Step = "Waiting for the service";
  R.TimeoutMs = 20000;
  R.OnBusy = [&](const THttpBusy& Busy) {
    EXPECT_EQ(Busy.Step, "Waiting for the service");
    EXPECT_EQ(Busy.TimeoutMs, 20000);
    // Repeats of a state are folded into one, because the number of waiting reports depends on
    // timing.
    if (States.empty() || States.back() != Busy.State) States.push_back(Busy.State);
    // Returning false cancels the exchange, here after 250 ms and long before the time-out. It
    // then ends in EAbort and not EHttpError, and hbFinished is still reported, so a display
    // opened at the start can be closed there.
    return Busy.ElapsedMs < 250;
  };
  EXPECT_THROW(ExecuteHttp(R), cairn::EAbort);
  EXPECT_EQ(States, (std::vector<THttpBusyState>{hbStarted, hbWaiting, hbFinished}));

  States.clear();
  Server.Reply(TFakeHttpServer::Json("{}"));
  R.OnBusy = [&](const THttpBusy& Busy) {
    States.push_back(Busy.State);
    return true;
  };
  EXPECT_EQ(ExecuteHttp(R).Status, 200);
  // A quick reply may leave no time for a waiting report, so only the first and the last state are
  // certain.
  ASSERT_GE(States.size(), 2u);
  EXPECT_EQ(States.front(), hbStarted);
  EXPECT_EQ(States.back(), hbFinished);
}

TEST_F(HttpExchange, AReplyBeyondItsLimitFails) {
  Server.Reply(TFakeHttpServer::Json(std::string(5000, 'x')));
  THttpRequest R = Request("/big");
  // The limit is inclusive: 5000 bytes fail against 4096 and pass against exactly 5000.
  R.MaxReplyBytes = 4096;
  EXPECT_THROW(ExecuteHttp(R), EHttpError);
  R.MaxReplyBytes = 5000;
  EXPECT_EQ(ExecuteHttp(R).Body.size(), 5000u);
}

TEST_F(HttpExchange, AStartedExchangeAnswersLaterExactlyOnce) {
  Server.Reply(TFakeHttpServer::Json("[1]"));
  int Calls = 0;
  THttpOutcome Got;
  QEventLoop Loop;
  auto Call = StartHttp(Request("/later"), [&](const THttpOutcome& O) {
    ++Calls;
    Got = O;
    Loop.quit();
  });
  EXPECT_EQ(Calls, 0) << "answered from inside the call";
  Call.reset();  // the exchange runs to its end without its handle
  // Ends the loop if no callback comes, so that the count below fails and the test does not hang.
  QTimer::singleShot(5000, &Loop, &QEventLoop::quit);
  Loop.exec();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Got.Response.Body, "[1]");

  THttpRequest Refused;
  Refused.URL = "http://example.org/";
  Calls = 0;
  // Unlike ExecuteHttp, which throws for such an address, StartHttp returns normally and reports
  // the refusal through the callback, once and after the call.
  auto Never = StartHttp(Refused, [&](const THttpOutcome& O) {
    ++Calls;
    Got = O;
    Loop.quit();
  });
  EXPECT_EQ(Calls, 0);
  QTimer::singleShot(5000, &Loop, &QEventLoop::quit);
  Loop.exec();
  EXPECT_EQ(Calls, 1);
  EXPECT_FALSE(Got.Error.empty());
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("A-z_0.9~"), "A-z_0.9~");
  // A space becomes %20 here, not the plus sign seen in the geocoding queries, and a real plus is
  // escaped as %2B.
  EXPECT_EQ(PercentEncode("a/b c?d&e=f+g#"), "a%2Fb%20c%3Fd%26e%3Df%2Bg%23");
  EXPECT_EQ(PercentEncode("Caf\xE9"), "Caf%C3%A9");  // Windows-1252 é as UTF-8
}

}  // namespace
}  // namespace bv
