// A server procedure end to end: a remote session of this process calls it on a server that
// runs in this process, over a socket on 127.0.0.1, and the engine component's handler answers
// it through the server session's RemoteParams. BLOB and memo values go both ways.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/access/admin_types.h"
#include "engine/access/engine.h"
#include "engine/access/engine_bridges.h"
#include "engine/access/params.h"
#include "engine/access/session.h"
#include "engine/server/server_config.h"
#include "engine/server/server_manager.h"
#include "engine/server/socket_listener.h"
#include "engine/storage/server_admin.h"
#include "tests/engine/access/components_fixture.h"

namespace cairn::testing {
namespace {

// Used both for the server's user entry and for the client's login, which must agree for Client to
// open.
constexpr std::string_view CookPassword = "stew-of-the-day";

// The constructor turns the inherited engine into a listening server and leaves Client configured
// but closed. A test installs its handler first and opens Client afterwards, so the call finds the
// handler in place.
class ServerProcedureCalls : public TComponentsTest {
 protected:
  ServerProcedureCalls() {
    // Type, addresses and ports are set while the engine is inactive; it is activated again once
    // they are in place.
    Engine().SetActive(false);
    server::TCairnServerOptions options;
    options.ListenerFactory = server::SocketListenerFactory();
    server::InstallServerManagerFactory(Manager(), std::move(options));
    Engine().SetEngineType(etServer);
    Engine().SetServerMainAddress("127.0.0.1");
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // running server below.
    Engine().SetServerMainPort(0);
    Engine().SetServerAdminAddress("127.0.0.1");
    Engine().SetServerAdminPort(0);
    Engine().SetServerConfigFileName(FDirectory.File("procedures.scf"));
    Engine().SetActive(true);
    Engine().StartMainServer();
    Engine().AddServerUser("Cook", CookPassword, "", false, 4);
    Engine().AddServerProcedure("Reverse", "");
    TProcedureRights execute;
    execute.set(prExecute);
    Engine().AddServerProcedureUser("Reverse", "Cook", execute);
    // If the server is of another type the cast gives null, FPort stays 0 and SetUp stops the
    // test.
    auto* server = dynamic_cast<server::TCairnServerManager*>(Manager().ServerAdmin().Server());
    if (server != nullptr) FPort = server->ListeningMainPort();

    Client.SetSessionName("Client");
    Client.SetSessionType(stRemote);
    Client.SetRemoteAddress("127.0.0.1");
    Client.SetRemotePort(FPort);
    Client.SetRemoteUser("Cook");
    Client.SetRemotePassword(CookPassword);
  }
  // The client closes while its server still runs. The handler is cleared because it can hold
  // references to locals of the test body, which are gone by the time this runs.
  ~ServerProcedureCalls() override {
    Client.Close();
    EngineInstance()->Bridges().SetOnServerProcedure({});
    Engine().SetActive(false);
    Engine().SetEngineType(etClient);
    Manager().ServerAdmin().SetServerManagerFactory({});
  }
  // A fatal failure in SetUp keeps the test body from running, which one in the constructor could
  // not do.
  void SetUp() override { ASSERT_GT(FPort, 0) << "the server did not listen"; }

  TCairnSession Client;
  int32_t FPort = 0;
};

// A memo takes its value as a memo, anything else as a BLOB (which makes it one).
void SetBytes(TCairnParam& Param, TFieldType Type, const std::string& Bytes) {
  if (Type == ftMemo)
    Param.SetAsMemo(Bytes);
  else
    Param.SetAsBlob(Bytes);
}

// Gives back each input under the name "Back" + its name, of its type, with its bytes in
// reverse order; the input's length as "Length" + its name; no value stays no value.
void ReverseEach(TCairnSession& Session) {
  // One list brings the inputs and takes the outputs, so the inputs are copied out before it is
  // cleared.
  TCairnParams& params = Session.RemoteParams();
  struct TInput {
    std::string Name;
    TFieldType Type;
    // Keeps a null apart from an empty value: "Empty" gives length 0, "None" gives -1.
    std::optional<std::string> Bytes;
  };
  std::vector<TInput> inputs;
  for (int32_t i = 0; i < params.Count(); ++i) {
    const TCairnParam& p = *params.Items(i);
    inputs.push_back({p.Name(), p.DataType(),
                      p.IsNull() ? std::nullopt : std::optional<std::string>(p.AsBlob())});
  }
  // Without this the inputs would stay beside the outputs, and the caller's count of two per input
  // would not hold.
  params.Clear();
  for (const TInput& input : inputs) {
    TCairnParam& back = params.CreateParam(input.Type, "Back" + input.Name);
    if (input.Bytes)
      SetBytes(back, input.Type, std::string(input.Bytes->rbegin(), input.Bytes->rend()));
    params.CreateParam(ftInteger, "Length" + input.Name)
        .SetAsInteger(input.Bytes ? static_cast<int32_t>(input.Bytes->size()) : -1);
  }
}

TEST_F(ServerProcedureCalls, BlobAndMemoInputsReachTheHandlerAndItsBlobOutputsTheCaller) {
  std::vector<std::string> names;
  EngineInstance()->Bridges().SetOnServerProcedure(
      [&](TCairnEngineInstance&, TCairnSession& Session, std::string_view Name) {
        names.emplace_back(Name);
        ReverseEach(Session);
      });
  std::string binary;
  // The values run 0 to 255 and then 0 to 43, so bytes 0 and 256 are zero; code that took a zero
  // as the end would cut the value short.
  for (int32_t i = 0; i < 300; ++i) binary += static_cast<char>(i % 256);  // zero bytes among them
  // Longer than 65535, so a 16-bit length could not carry it. The "!" added below makes the
  // reversed value differ from the original.
  const std::string long_memo(70000, 'm');
  const struct {
    const char* Name;
    TFieldType Type;
    std::optional<std::string> Value;
  } inputs[] = {
      {"Memo", ftMemo, std::string("soup of it")},  // ten bytes
      {"Blob", ftBlob, binary},
      {"Long", ftMemo, long_memo + "!"},
      {"Empty", ftBlob, std::string()},
      {"None", ftMemo, std::nullopt},
  };
  Client.Open();
  TCairnParams& params = Client.RemoteParams();
  params.Clear();
  for (const auto& input : inputs) {
    TCairnParam& p = params.CreateParam(input.Type, input.Name);
    if (input.Value) SetBytes(p, input.Type, *input.Value);
  }
  // The outputs replace the inputs in the list that params refers to, so the checks read the same
  // reference.
  Client.CallRemoteProcedure("Reverse");

  EXPECT_EQ(names, std::vector<std::string>{"Reverse"});
  // Five inputs give ten outputs, a "Back" and a "Length" for each.
  ASSERT_EQ(params.Count(), 2 * static_cast<int32_t>(std::size(inputs)));
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.Name);
    const TCairnParam& back = params.ParamByName(std::string("Back") + input.Name);
    EXPECT_EQ(back.DataType(), input.Type);
    const int32_t length = params.ParamByName(std::string("Length") + input.Name).AsInteger();
    if (!input.Value) {
      EXPECT_TRUE(back.IsNull());
      EXPECT_EQ(length, -1);
      // The checks below dereference Value, which is empty here.
      continue;
    }
    EXPECT_EQ(length, static_cast<int32_t>(input.Value->size()));
    EXPECT_EQ(back.AsBlob(), std::string(input.Value->rbegin(), input.Value->rend()));
  }
}

TEST_F(ServerProcedureCalls, AFailingHandlerKeepsTheCallersInputs) {
  EngineInstance()->Bridges().SetOnServerProcedure(
      [](TCairnEngineInstance&, TCairnSession&, std::string_view) {
        throw EDatabaseError("the kitchen is closed");
      });
  Client.Open();
  TCairnParams& params = Client.RemoteParams();
  params.Clear();
  params.CreateParam(ftMemo, "Steps").SetAsMemo("soup of it");
  EXPECT_THROW(Client.CallRemoteProcedure("Reverse"), std::exception);
  // The exception reaches the caller before any output replaces the list, so the one input is
  // still there with its value.
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.ParamByName("Steps").AsBlob(), "soup of it");
}

}  // namespace
}  // namespace cairn::testing
