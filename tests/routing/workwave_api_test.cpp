/*
 * Drives TWorkwaveAPI against an HTTP server run inside the test and checks both directions: the
 * exact request each operation sends, and the objects, text or exceptions a reply turns into. The
 * fixture builds a client from its own server address, key and time-out; a test sets the reply,
 * makes the call, then looks at the recorded requests or the captured log. The key must go out in
 * its header and stay out of the log. The last test leaves the server aside and reads connection
 * settings from an ini file in a temporary folder.
 */
#include "routing/workwave_api.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>

#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "engine/support/date_time.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::TFakeHttpServer;
using testing::TFakeRequest;

// Two neighbouring days, so that swapped date arguments show up in the expected text:
// eligibleOn=20240115 beside assignedOn=20240116.
const cairn::TDateTime Jan15 = cairn::EncodeDate(2024, 1, 15);
const cairn::TDateTime Jan16 = cairn::EncodeDate(2024, 1, 16);

class WorkwaveAPI : public ::testing::Test {
 protected:
  // The first take is dropped on purpose: lines captured before the test began must not count when
  // a test searches the log for the key.
  void SetUp() override {
    SetLogCapture(true);
    TakeCapturedLog();
  }
  void TearDown() override { SetLogCapture(false); }
  // The key is read through the fixture at the time the client asks for it, so the fixture must
  // outlive the client. The time-out is copied here, so a test that changes Timeout has to do so
  // before calling API().
  TWorkwaveAPI API() {
    TWorkwaveConnection Connection;
    Connection.PrefURL = Server.BaseURL() + "/api/v1/";
    Connection.APIKey = [this] { return Key; };
    Connection.TimeoutMs = Timeout;
    return TWorkwaveAPI(Connection);
  }
  // Uses EXPECT rather than ASSERT because a function that returns a value cannot contain ASSERT.
  // If nothing arrived, the caller compares against an empty static request instead of reading the
  // back of an empty list.
  const TFakeRequest& OnlyRequest() {
    EXPECT_EQ(Server.Requests().size(), 1u);
    static const TFakeRequest None;
    return Server.Requests().empty() ? None : Server.Requests().back();
  }
  TFakeHttpServer Server;
  std::string Key = "ww-key-42";
  int Timeout = 5000;
};

// Every operation that exchanges: its method, resource (under PrefURL) and query, its body, and
// the headers every request carries.
TEST_F(WorkwaveAPI, EveryOperationSendsItsRequest) {
  // Both inputs are captured by reference in the cases below and also serialised into the expected
  // bodies, so they must stay unchanged and alive until the loop ends.
  TOrderInputList Orders;
  Orders.Add().name = "Ada";
  TOrderStepInput StepInput;
  StepInput.notes = "n";
  struct TCase {
    const char* Name;
    std::function<void(TWorkwaveAPI&)> Call;
    const char* Method;
    std::string Target;
    std::string Body;
  };
  // The targets are compared in their encoded form. An id is one path segment, so "T 1" becomes
  // T%201 and the slash in "A/1" becomes %2F, which keeps it from splitting the path.
  const std::string Base = "/api/v1/territories/";
  // A date of 0 means different things: ListOrders and ListCurrentRoutes leave the parameter out,
  // while ListApprovedRoutes sends date=today. Some GET requests carry a body, and that is
  // expected here too.
  const TCase Cases[] = {
      {"TerritoryList", [](TWorkwaveAPI& A) { A.TerritoryList(); }, "GET", "/api/v1/territories",
       ""},
      {"AddOrders", [&](TWorkwaveAPI& A) { A.AddOrders("T 1", Orders); }, "POST",
       Base + "T%201/orders", CompactText(Orders.GetJSONObject())},
      {"GetOrders",
       [](TWorkwaveAPI& A) {
         A.GetOrders("T", {"o-1", "o-2"});
       },
       "GET", Base + "T/orders", R"({"ids":["o-1","o-2"]})"},
      {"ListOrders assigned", [](TWorkwaveAPI& A) { A.ListOrders("T", oiAssigned, 0, 0); }, "GET",
       Base + "T/orders?include=assigned", ""},
      {"ListOrders with dates",
       [](TWorkwaveAPI& A) { A.ListOrders("T", oiUnassigned, Jan15, Jan16); }, "GET",
       Base + "T/orders?include=unassigned&eligibleOn=20240115&assignedOn=20240116", ""},
      {"ListOrders all, assigned date", [](TWorkwaveAPI& A) { A.ListOrders("T", oiAll, 0, Jan16); },
       "GET", Base + "T/orders?include=all&assignedOn=20240116", ""},
      {"ReplaceAnOrderStep",
       [&](TWorkwaveAPI& A) { A.ReplaceAnOrderStep("T", "A/1", ostPickup, StepInput); }, "POST",
       Base + "T/orders/A%2F1/pickup", CompactText(StepInput.GetJSONObject())},
      {"BuildRoutes", [](TWorkwaveAPI& A) { A.BuildRoutes("T", Jan15, Jan15); }, "POST",
       Base + "T/scheduling/buildroutes", R"({"from":"20240115","to":"20240115"})"},
      {"FitInUnassignedOrders", [](TWorkwaveAPI& A) { A.FitInUnassignedOrders("T", Jan15, Jan16); },
       "POST", Base + "T/scheduling/fitin", R"({"from":"20240115","to":"20240116"})"},
      {"AssignAnOrderStep",
       [](TWorkwaveAPI& A) { A.AssignAnOrderStep("T", "A1", ostDelivery, "R7", 3600); }, "POST",
       Base + "T/scheduling/assign/A1/delivery/to/R7/after/3600", ""},
      {"ListApprovedRoutes today", [](TWorkwaveAPI& A) { A.ListApprovedRoutes("T", 0); }, "GET",
       Base + "T/approved/routes?date=today", ""},
      {"ListApprovedRoutes dated", [](TWorkwaveAPI& A) { A.ListApprovedRoutes("T", Jan15); }, "GET",
       Base + "T/approved/routes?date=20240115", ""},
      {"GetApprovedRoute", [](TWorkwaveAPI& A) { A.GetApprovedRoute("T", "r 7"); }, "GET",
       Base + "T/approved/routes/r%207", ""},
      {"GetApprovedRoutes", [](TWorkwaveAPI& A) { A.GetApprovedRoutes("T", Jan15); }, "GET",
       Base + "T/approved/routes?date=20240115", "{}"},
      {"ApproveAndDispatch", [](TWorkwaveAPI& A) { A.ApproveAndDispatch("T", Jan16); }, "POST",
       Base + "T/approved/20240116", "{}"},
      {"ListCurrentRoutes both", [](TWorkwaveAPI& A) { A.ListCurrentRoutes("T", Jan15, "v&1"); },
       "GET", Base + "T/toa/routes?date=20240115&vehicle=v%261", ""},
      {"ListCurrentRoutes date", [](TWorkwaveAPI& A) { A.ListCurrentRoutes("T", Jan15, ""); },
       "GET", Base + "T/toa/routes?date=20240115", ""},
      {"ListCurrentRoutes vehicle", [](TWorkwaveAPI& A) { A.ListCurrentRoutes("T", 0, "v1"); },
       "GET", Base + "T/toa/routes?vehicle=v1", ""},
      {"ListCurrentRoutes neither", [](TWorkwaveAPI& A) { A.ListCurrentRoutes("T", 0, ""); }, "GET",
       Base + "T/toa/routes", ""},
      {"VehicleList", [](TWorkwaveAPI& A) { A.VehicleList("T"); }, "GET", Base + "T/vehicles", ""},
      {"ReplaceVehicleSettings",
       [](TWorkwaveAPI& A) {
         A.ReplaceVehicleSettings("T", "v/1", Jan15, R"({"available":true})");
       },
       "POST", Base + "T/vehicles/v%2F1/20240115", R"({"available":true})"},
      {"DriverList", [](TWorkwaveAPI& A) { A.DriverList("T"); }, "GET", Base + "T/drivers", ""},
  };
  // The whole table runs a second time with an empty key, since the key header is expected even
  // when its value is empty.
  for (const std::string& UsedKey : {std::string("ww-key-42"), std::string()}) {
    Key = UsedKey;
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Key.empty() ? " without a key" : ""));
      // Without this the recorded requests would pile up from case to case and OnlyRequest would
      // fail from the second one on.
      Server.ClearRequests();
      TWorkwaveAPI Client = API();
      C.Call(Client);
      const TFakeRequest& Sent = OnlyRequest();
      EXPECT_EQ(Sent.Method, C.Method);
      EXPECT_EQ(Sent.Target, C.Target);
      EXPECT_EQ(Sent.Body, C.Body);
      EXPECT_EQ(Sent.Header("Accept"), "application/json");
      EXPECT_EQ(Sent.Header("X-WorkWave-Key"), Key) << "the key header goes with every request";
      if (C.Body.empty())
        EXPECT_FALSE(Sent.Header("Content-Type")) << "a content type without a body";
      else
        EXPECT_EQ(Sent.Header("Content-Type"), "application/json");
    }
  }
  // Checked once after both rounds, so that it covers the log lines of every operation in the
  // table.
  for (const std::string& Line : TakeCapturedLog())
    EXPECT_EQ(Line.find("ww-key-42"), std::string::npos) << Line;
}

TEST_F(WorkwaveAPI, RepliesAreReadIntoTheirClasses) {
  // One handler serves all the calls by the end of the path; whatever matches no earlier test gets
  // the routes reply, which both route operations below use.
  Server.SetHandler([](const TFakeRequest& Sent) {
    if (Sent.Path.ends_with("/vehicles"))
      return TFakeHttpServer::Json(
          R"({"vehicles":{"v-9":{"id":"v-9","externalId":"R9"},"v-1":{"id":"v-1"}}})");
    if (Sent.Path.ends_with("/drivers"))
      return TFakeHttpServer::Json(R"({"drivers":{"d":{"id":"d","name":"Bea"}}})");
    if (Sent.Path.ends_with("/territories"))
      return TFakeHttpServer::Json(
          R"({"territories":{"t-1":{"id":"t-1","name":"Home","center":[1,2],)"
          R"("timeZoneCode":"CST","languageCode":"en"}}})");
    return TFakeHttpServer::Json(
        R"({"routes":{"r":{"id":"r","revision":1,"date":"20240115","vehicleId":"v-9"}}})");
  });
  TWorkwaveAPI Client = API();
  Client.TerritoryList();
  // The territories land in a list reached through static methods, not in the client, so the end
  // of this test has to empty it again.
  ASSERT_EQ(TTerritoryList::Count(), 1);
  EXPECT_EQ(TTerritoryList::GetTerritory(0).id, "t-1");
  const auto Vehicles = Client.VehicleList("t-1");
  ASSERT_EQ(Vehicles->Count(), 2);
  // The reply names v-9 before v-1, and index 0 is v-9: the order of the reply is kept, where
  // sorting by id would put v-1 first.
  EXPECT_EQ(Vehicles->GetVehicle(0).externalId, "R9");
  EXPECT_EQ(Client.DriverList("t-1")->GetDriver(0).name, "Bea");
  EXPECT_EQ(Client.ListCurrentRoutes("t-1", Jan15, "")->routes.at("r").vehicleId, "v-9");
  EXPECT_EQ(Client.GetApprovedRoutes("t-1", Jan15),
            R"({"routes":{"r":{"id":"r","revision":1,"date":"20240115","vehicleId":"v-9"}}})")
      << "given back unread";
  // Valid JSON of the wrong shape: an array where the reader needs an object must raise, not give
  // an empty list.
  Server.Reply(TFakeHttpServer::Json("[]"));
  EXPECT_THROW(Client.VehicleList("t-1"), EJSONReadError);
  // Puts the shared territory list back to empty, so that no later test in this process finds t-1
  // in it.
  TTerritoryList::Update("{}");
}

// These calls return an empty string or default settings without touching the network. The two
// that take orders keep the body they built, which LastUnsentBody gives back.
TEST_F(WorkwaveAPI, TheFourOperationsWithoutAnExchangeSendNothing) {
  TWorkwaveAPI Client = API();
  TOrderInputList Orders;
  Orders.Add().name = "Ada";
  EXPECT_EQ(Client.AddOrder("T", Orders), "");
  EXPECT_EQ(Client.LastUnsentBody(), CompactText(Orders.GetJSONObject()));
  // A reference into Orders, whose address is passed on below, so Orders must not grow or go away
  // before ReplaceOrders has run.
  const TOrderInput& Only = Orders.GetOrderInput(0);
  EXPECT_EQ(Client.ReplaceOrders({&Only}), "");
  EXPECT_EQ(Client.LastUnsentBody(), "{\"orders\":[" + CompactText(Only.GetJSONObject()) + "]}");
  EXPECT_EQ(Client.ApproveRoutes("T", Jan15), "");
  const auto Settings = Client.VehicleSettings("T", "v", Jan15);
  EXPECT_TRUE(Settings->available);
  EXPECT_EQ(Settings->speedFactor, 100);
  EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(WorkwaveAPI, StatusesOutside200To208RaiseWithTheBodyExactly) {
  TWorkwaveAPI Client = API();
  // Samples the accepted range with both its ends, 200 and 208. 204 carries no body in HTTP, so
  // the result there is an empty string.
  for (const int Status : {200, 201, 204, 208}) {
    Server.Reply(TFakeHttpServer::Status(Status, Status == 204 ? "" : R"({"requestId":"q"})"));
    EXPECT_EQ(Client.BuildRoutes("T", Jan15, Jan15), Status == 204 ? "" : R"({"requestId":"q"})")
        << Status;
  }
  // 199 and 209 lie just outside the accepted range. 302 must come back as a status of its own
  // rather than being followed.
  for (const int Status : {199, 209, 302, 401, 500}) {
    // The odd spacing and the final newline are deliberate: comparing with what() then shows that
    // the body is neither trimmed nor rewritten.
    const std::string Body = "{\"errorCode\":" + std::to_string(Status) + ",\"message\": \"no\"}\n";
    Server.Reply(TFakeHttpServer::Status(Status, Body));
    try {
      Client.BuildRoutes("T", Jan15, Jan15);
      // Reached when the call did not throw; without it a wrongly accepted status would pass
      // unnoticed.
      ADD_FAILURE() << Status << " passed";
    } catch (const EExecMethodAPI& E) {
      EXPECT_EQ(E.Status(), Status);
      // HTTP gives an informational or redirect status no body of its own.
      if (Status != 199 && Status != 302) {
        EXPECT_EQ(E.what(), Body) << Status;
      }
    }
  }
}

// The limits are checked before anything is sent: a load of 1000001 and a custom field key of 51
// characters each raise their own exception, and the server sees no request.
TEST_F(WorkwaveAPI, AFailedLimitCheckSendsNothing) {
  TOrderInputList Orders;
  Orders.Add().loads["meals"] = 1000001;
  EXPECT_THROW(API().AddOrders("T", Orders), EInvalidLoadValue);
  TOrderStepInput Step;
  Step.customFields[std::string(51, 'k')] = "v";
  EXPECT_THROW(API().ReplaceAnOrderStep("T", "o", ostDelivery, Step),
               EInvalidCustomFieldsKeyLength);
  EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(WorkwaveAPI, TransportFailuresAndTheKeyInTheLog) {
  Server.Reply(TFakeHttpServer::NoReply());
  // A short time-out against a server that stays silent. The bound of 5000 ms below is loose, to
  // allow for a slow machine.
  Timeout = 300;
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_THROW(API().TerritoryList(), EHttpError);
  EXPECT_LT(Clock.elapsed(), 5000);
  // The reply itself repeats the key, so the log check further down also covers text that came
  // from the server. The status must still be logged.
  Server.Reply(TFakeHttpServer::Status(401, "the key ww-key-42 is not valid"));
  EXPECT_THROW(API().DriverList("T"), EExecMethodAPI);
  // Taken before the server closes, because the port is needed at the end as an address where
  // nothing listens.
  const std::string Port = std::to_string(Server.Port());
  Server.Close();
  // Much longer than the 5000 ms allowed below, so a refused connection that sat out its time-out
  // would be caught.
  Timeout = 20000;
  Clock.restart();
  EXPECT_THROW(API().DriverList("T"), EHttpError);
  EXPECT_LT(Clock.elapsed(), 5000) << "a refused connection waited for the time-out";
  bool LoggedRefusal = false;
  for (const std::string& Line : TakeCapturedLog()) {
    EXPECT_EQ(Line.find("ww-key-42"), std::string::npos) << Line;
    LoggedRefusal = LoggedRefusal || Line.find("status 401") != std::string::npos;
  }
  EXPECT_TRUE(LoggedRefusal);

  for (const std::string& Address :
       {std::string("http://wwrm.example.com/api/v1/"), "http://127.0.0.1:" + Port + "/api/"}) {
    // No key source is set on this connection, and the call must still end in an exception for
    // either address.
    TWorkwaveConnection Connection;
    Connection.PrefURL = Address;
    EXPECT_THROW(TWorkwaveAPI(Connection).TerritoryList(), cairn::Exception) << Address;
  }
}

TEST_F(WorkwaveAPI, TheBusyCallbackShowsTheCallAndItsCancelEndsIt) {
  Server.Reply(TFakeHttpServer::NoReply());
  TWorkwaveConnection Connection;
  Connection.PrefURL = Server.BaseURL() + "/api/v1/";
  Connection.TimeoutMs = 20000;
  std::vector<std::string> Steps;
  // Returning false asks for the call to be cancelled, here once 200 ms have passed. The step is
  // noted just at the start, so the repeated calls while waiting add nothing to Steps.
  Connection.OnBusy = [&](const THttpBusy& Busy) {
    if (Busy.State == hbStarted) Steps.emplace_back(Busy.Step);
    return Busy.ElapsedMs < 200;
  };
  QElapsedTimer Clock;
  Clock.start();
  // A cancel surfaces as EAbort, not as the EHttpError of a time-out, so callers can tell the two
  // apart.
  EXPECT_THROW(TWorkwaveAPI(Connection).ListCurrentRoutes("T-1", Jan15, ""), cairn::EAbort);
  EXPECT_LT(Clock.elapsed(), 5000) << "the cancel waited for the time-out";
  // The step shows the resource alone: neither the base address nor the date query appears in it.
  EXPECT_EQ(Steps, (std::vector<std::string>{"Route optimisation: territories/T-1/toa/routes"}));
}

TEST(WorkwaveConnection, IsReadFromTheDataDirectoryWithItsDefaults) {
  QTemporaryDir Folder;
  const std::string Directory = Folder.path().toStdString();
  // The folder is still empty, so both values are the built-in defaults.
  EXPECT_EQ(ReadWorkwaveConnection(Directory).PrefURL, "https://wwrm.workwave.com/api/v1/");
  EXPECT_EQ(ReadWorkwaveConnection(Directory).TimeoutMs, 30000);
  TIniFile Ini(Directory + "/Brondevalle.ini");
  Ini.WriteString("WorkWave", "PrefURL", "https://ww.example.org/api/v1/");
  Ini.WriteString("WorkWave", "TimeoutSeconds", "45");
  EXPECT_EQ(ReadWorkwaveConnection(Directory).PrefURL, "https://ww.example.org/api/v1/");
  // The ini file holds seconds and the connection milliseconds, so 45 becomes 45000. The new value
  // appears at once because each call reads the file again.
  EXPECT_EQ(ReadWorkwaveConnection(Directory).TimeoutMs, 45000);
  Ini.WriteString("WorkWave", "TimeoutSeconds", "0");
  // Zero counts as not set and gives the default of 30 seconds, not an endless or immediate
  // time-out.
  EXPECT_EQ(ReadWorkwaveConnection(Directory).TimeoutMs, 30000);
  EXPECT_EQ(WorkwaveDate(Jan15), "20240115");
}

}  // namespace
}  // namespace bv
