#pragma once
// The connection components' tests: the engine components made and freed around each test, a
// stand-in dataset bound through the database component's client interface, and a scripted
// remote connector that records what a remote session hands it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/component.h"
#include "engine/access/database.h"
#include "engine/access/database_client.h"
#include "engine/access/engine.h"
#include "engine/access/remote_connector.h"
#include "engine/access/session.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/platform_exceptions.h"
#include "tests/engine/cursor/fake_remote_session.h"
#include "tests/engine/storage/table_test_helpers.h"

namespace cairn::testing {

// The message of the EDatabaseError the call raises; "(none)" when it raises none.
inline std::string ComponentErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EDatabaseError& E) {
    return E.Message();
  }
  return "(none)";
}

// The code of the engine error the call raises; 0 when it raises none.
inline uint16_t EngineErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// Names the session "Remote" and makes it remote, with these credentials.
inline void MakeRemote(TCairnSession& Session, std::string_view User = {},
                       std::string_view Password = {}) {
  Session.SetSessionName("Remote");
  Session.SetSessionType(stRemote);
  Session.SetRemoteUser(User);
  Session.SetRemotePassword(Password);
}

class TComponentsTest : public ::testing::Test {
 protected:
  TComponentsTest() { InitializeEngineComponents(); }
  ~TComponentsTest() override { FinalizeEngineComponents(); }

  static TCairnEngine& Engine() { return *GlobalEngine(); }
  static TCairnEngineManager& Manager() { return EngineInstance()->EngineManager(); }

  // A table of the test fields in the database, closed again.
  static void MakeTable(TCairnDatabase& Database, const std::string& Name) {
    const std::vector<TCairnFieldDefinition> fields = TestFields(false);
    TCairnTableManager* table =
        Database.Handle()->CreateTable(Name, TCairnTableOptions{}, fields, 0, {});
    Database.Handle()->CloseTable(table);
  }

  TTempDirectory FDirectory;
};

// A dataset as the dataset core binds one: it opens its database through its session, registers
// with the database component while open, and hands it back when it closes.
class TStandInDataSet : public TCairnComponent, public TCairnDatabaseClient {
 public:
  TStandInDataSet(TCairnComponent* AOwner, std::string_view DatabaseName,
                  std::vector<std::string>* Closed = nullptr)
      : TCairnComponent(AOwner), FDatabaseName(DatabaseName), FClosed(Closed) {}
  ~TStandInDataSet() override { Close(); }

  std::string SessionName() const override { return FSessionName; }
  void SetSessionName(std::string_view Value) override { FSessionName = Value; }
  std::string DatabaseName() const override { return FDatabaseName; }
  void CloseForReset() override {
    if (FClosed != nullptr) FClosed->push_back(Name());
    Close();
  }

  void Open() {
    FDatabase = GlobalEngine()->GetSessionByName(FSessionName).OpenDatabase(FDatabaseName);
    FDatabase->RegisterClient(this);
  }
  void Close() {
    if (FDatabase == nullptr) return;
    TCairnDatabase* database = FDatabase;
    FDatabase = nullptr;
    database->UnregisterClient(this);
    database->Session()->CloseDatabase(database);
  }
  bool IsOpen() const { return FDatabase != nullptr; }
  TCairnDatabase* Database() const { return FDatabase; }

 private:
  std::string FSessionName;
  std::string FDatabaseName;
  std::vector<std::string>* FClosed;
  TCairnDatabase* FDatabase = nullptr;
};

// Installed while it lives. Connecting gives the session manager a scripted connection; the
// login asks the session's bridge when user name or password is missing, as the connection does.
class TScriptedConnector : public TCairnRemoteConnector {
 public:
  TScriptedConnector() { SetRemoteConnector(this); }
  ~TScriptedConnector() override { SetRemoteConnector(nullptr); }

  void ConnectAndLogin(TCairnSessionManager& Session, const TCairnRemoteSettings& Settings,
                       const TCairnRemoteBridges& Bridges) override {
    ++Connects;
    Given = Settings;
    this->Bridges = Bridges;
    SessionWasRemote = Session.IsRemote();
    if (RefuseConnect) Session.Engine().RaiseError(CAIRN_REMOTECONNECT);
    auto server = std::make_unique<TFakeRemoteSession>();
    Server = server.get();
    Session.SetConnection(std::move(server));
    std::string user = Session.UserName();
    LoginPassword = Settings.Password;
    // The user name the login bridge leaves is the session's to write back.
    if ((user.empty() || LoginPassword.empty()) && !Bridges.OnLogin(user, LoginPassword)) {
      Session.SetConnection(nullptr);
      throw EAbort();
    }
  }
  void Logout(TCairnSessionManager& Session) noexcept override {
    ++Logouts;
    Server = nullptr;
    Session.SetConnection(nullptr);
  }
  void ApplySettings(TCairnSessionManager&, const TCairnRemoteSettings& Settings) override {
    Applied.push_back(Settings);
  }
  int32_t RemoteID(const TCairnSessionManager&) const override { return 77; }

  bool RefuseConnect = false;
  int32_t Connects = 0;
  int32_t Logouts = 0;
  bool SessionWasRemote = false;
  TCairnRemoteSettings Given;
  TCairnRemoteBridges Bridges;
  std::string LoginPassword;
  std::vector<TCairnRemoteSettings> Applied;
  TFakeRemoteSession* Server = nullptr;
};

}  // namespace cairn::testing
