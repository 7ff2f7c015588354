// The server's sessions.

#include "engine/server/server_session.h"

#include "engine/support/date_time.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/server/server_manager.h"
#include "engine/server/server_paths.h"
#include "engine/server/server_random.h"

namespace cairn::server {

using TStateGuard = std::lock_guard<std::mutex>;

TCairnBaseSession::TCairnBaseSession(TCairnServerManager& Owner)
    : FServerManager(Owner),
      FUserUniqueID(NewGuidText()),
      FCreated(Now()),
      FLastConnected(FCreated) {}

TCairnBaseSession::~TCairnBaseSession() = default;

void TCairnBaseSession::Connect(TCairnSessionConnection& Connection) {
  TCairnSessionConnection* Previous;
  {
    TStateGuard Guard(FStateSection);
    Previous = FThread;
    FThread = &Connection;
    FUserAddress = Connection.ClientAddress();
    FLastAddress = FUserAddress;
    FUserProcess = Connection.ClientProcess();
    FUserThread = Connection.ClientThread();
    FIsEncrypted = Connection.ClientEncrypted();
    FLastConnected = Now();
  }
  // The old connection no longer serves the session: its end must not disconnect the new one.
  if (Previous != nullptr && Previous != &Connection) {
    Previous->SetSessionHandle(0);
    Previous->CloseConnection();
  }
  Connection.SetSessionHandle(Handle());
}

void TCairnBaseSession::Disconnect() {
  TCairnSessionConnection* Connection = Thread();
  if (UserName().empty())
    DisplayLogout();
  else if (Connection != nullptr)
    DisplayDisconnect();
  if (Connection == nullptr) return;
  Connection->CloseConnection();
  Connection->SetSessionHandle(0);
  TStateGuard Guard(FStateSection);
  FLastConnected = Now();
  FUserAddress.clear();
  FIsEncrypted = false;
  FThread = nullptr;
}

void TCairnBaseSession::Lock(uint32_t WaitTimeout) {
  FServerManager.LockSession(*this, WaitTimeout);
}

bool TCairnBaseSession::TryLock(uint32_t WaitTimeout) {
  return FServerManager.TryLockSession(*this, WaitTimeout);
}

void TCairnBaseSession::Unlock() {
  FServerManager.UnlockSession(*this);
}

void TCairnBaseSession::CancelProgress() {
  // Under the state lock, so that the connection cannot be detached and gone meanwhile.
  TStateGuard Guard(FStateSection);
  if (FThread != nullptr) FThread->CloseConnection();
}

bool TCairnBaseSession::Connected() const {
  TStateGuard Guard(FStateSection);
  return FThread != nullptr;
}

TCairnSessionConnection* TCairnBaseSession::Thread() const {
  TStateGuard Guard(FStateSection);
  return FThread;
}

TCairnSessionInfo TCairnBaseSession::Info() const {
  TStateGuard Guard(FStateSection);
  return {Handle(),     FCreated,     FLastConnected,    FUserName,
          FUserAddress, FLastAddress, FUserUniqueID,     FUserProcess,
          FUserThread,  FIsEncrypted, FThread != nullptr};
}

std::string TCairnBaseSession::UserName() const {
  TStateGuard Guard(FStateSection);
  return FUserName;
}

void TCairnBaseSession::SetUserName(std::string_view Value) {
  TStateGuard Guard(FStateSection);
  FUserName = Value;
}

double TCairnBaseSession::LastConnected() const {
  TStateGuard Guard(FStateSection);
  return FLastConnected;
}

bool TCairnBaseSession::MatchesIdentity(uint32_t ClientThread, std::string_view ClientProcess,
                                        std::string_view ClientUniqueID) const {
  if (!ClientUniqueID.empty()) return CompareTextNoCase(ClientUniqueID, FUserUniqueID) == 0;
  if (ClientProcess.empty()) return true;
  TStateGuard Guard(FStateSection);
  return CompareTextNoCase(ClientProcess, FUserProcess) == 0 && ClientThread == FUserThread;
}

// ---- Client sessions

TCairnServerSession::TCairnServerSession(TCairnServerManager& Owner) : TCairnBaseSession(Owner) {
  TCairnEngineManager& Engine = Owner.Engine();
  Engine.StartSession(FSessionManager);
  FSessionManager->SetPrivateDirectory(
      ExpandServerPath(Owner.Configuration().TemporaryDirectory()));
}

TCairnServerSession::~TCairnServerSession() {
  ServerManager().Engine().CloseSession(FSessionManager);
}

void TCairnServerSession::DisplayConnect() {
  const TCairnSessionInfo State = Info();
  FUserData = ServerManager().DisplayConnect(State.IsEncrypted, State.UserAddress);
}

void TCairnServerSession::DisplayReconnect() {
  const TCairnSessionInfo State = Info();
  ServerManager().DisplayReconnect(State.IsEncrypted, State.UserAddress, FUserData.get());
}

void TCairnServerSession::DisplayLogin() {
  ServerManager().DisplayLogin(UserName(), FUserData.get());
}

void TCairnServerSession::DisplayLogout() {
  ServerManager().DisplayLogout(FUserData);
}

void TCairnServerSession::DisplayDisconnect() {
  ServerManager().DisplayDisconnect(FUserData.get(), Info().LastAddress);
}

}  // namespace cairn::server
