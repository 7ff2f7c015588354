/*
 * Runs a session's life around one pointer, FHandle: null means inactive, and the setters and
 * run-time queries go by it. Activate gets a manager from the engine, copies the stored settings
 * into it and, for a remote session, connects and logs in; Deactivate undoes this and also cleans
 * up after a failed activation. FDatabases refers to the bound databases without owning them,
 * while FTemporaryDatabases owns those made by OpenDatabase; both lists change under
 * FDatabaseSection. OpenDatabase and CloseDatabase count uses, so each successful open needs its
 * close.
 */
#include "engine/access/session.h"

#include <algorithm>
#include <mutex>

#include "engine/access/component_errors.h"
#include "engine/access/database.h"
#include "engine/access/database_client.h"
#include "engine/access/engine.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/signature.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Raises when there is no engine instance. Code that has to go on without one, such as the
// destructor and GetPassword, asks EngineInstance() itself and tests for null.
TCairnEngineInstance& Engine() {
  TCairnEngineInstance* engine = EngineInstance();
  if (engine == nullptr) DatabaseError(SEngineNotInitialized);
  return *engine;
}

}  // namespace

TCairnSession::TCairnSession(TCairnComponent* AOwner)
    : TCairnComponent(AOwner),
      FPrivateDir(GetTempDirectory()),
      FRemoteEncryptionPassword(DEFAULT_ENCRYPTION_PASSWORD),
      FRemoteParams(std::make_unique<TCairnParams>(this)) {
  // FAutoSessionName is still false here, so the search cannot find this object itself.
  // Registration comes last, so that a refused session is not left in the engine's list.
  if (FindAutoSession(AOwner) != nullptr) DatabaseError(SAutoSessionExists);
  Engine().AddSession(this);
}

TCairnSession::~TCairnSession() {
  MarkDestroying();
  try {
    SetActive(false);
  } catch (...) {
    // Deactivation frees the session manager whatever a database did on the way.
  }
  // The engine may already be gone, and Engine() would then raise out of a destructor. The number
  // is given back only when automatically named; otherwise it is -1 and was not taken.
  if (TCairnEngineInstance* engine = EngineInstance()) {
    if (FAutoSessionName) engine->ReleaseSessionNumber(FSessionNumber);
    engine->RemoveSession(this);
  }
  while (!FTemporaryDatabases.empty()) FreeTemporaryDatabase(FTemporaryDatabases.back().get());
  // Works on a copy, because databases leave FDatabases themselves through RemoveDatabase, which
  // would upset an iteration over the list. The section is released before the calls, which run
  // from the last database added to the first.
  std::vector<TCairnDatabase*> remaining;
  {
    std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
    remaining = FDatabases;
  }
  for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) (*it)->SessionRemoved(*this);
}

std::string_view TCairnSession::EngineVersion() {
  return CairnEngineVersion;
}

// ---- Activation

TCairnSessionManager* TCairnSession::Handle() {
  if (!Active()) SetActive(true);
  return FHandle;
}

void TCairnSession::SetActive(bool Value) {
  // Opening an active session or closing an inactive one ends here, so OnStartup and OnShutdown do
  // not fire a second time.
  if (Value == Active()) return;
  if (Value)
    Activate();
  else
    Deactivate();
}

void TCairnSession::Activate() {
  TCairnEngineInstance& engine = Engine();
  engine.SetActive(true);
  // FHandle is still null, so the handler may change connection settings and the session name. For
  // that reason the name is checked only afterwards.
  if (FOnStartup) FOnStartup(*this);
  if (FSessionName.empty()) DatabaseError(SSessionNameMissing);
  TCairnSession* defaultSession = DefaultSession();
  // The default session is active before any other one starts. The comparison with this keeps the
  // default session from activating itself recursively.
  if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);

  TCairnSessionManager* handle = nullptr;
  engine.EngineManager().StartSession(handle);
  // From here on Active() is true and Deactivate has something to undo. If StartSession raises,
  // FHandle stays null and no cleanup is needed.
  FHandle = handle;
  try {
    // The number is appended as it stands: session name "Main" without automatic naming gives
    // "Main_-1", while an automatic "Session1_1" with number 0 gives "Session1_1_0".
    handle->SetName(FSessionName + "_" + std::to_string(FSessionNumber));
    handle->SetPrivateDirectory(FPrivateDir);
    handle->SetStrictChangeDetection(FStrictChangeDetection);
    handle->SetForceBufferFlush(FForceBufferFlush);
    handle->SetLockRetries(FLockRetryCount);
    handle->SetLockWait(FLockWaitTime);
    handle->SetLockProtocol(FLockProtocol);
    handle->SetProgress(FProgressSteps);
    handle->SetOnPassword([this](TCairnSessionManager&) { return GetPassword(); });
    handle->SetInsideEngine(true);
    if (FSessionType == stLocal)
      handle->SetIsRemote(false);
    else
      ConnectRemote();
  } catch (...) {
    try {
      // Closes the databases and the manager just started. OnShutdown is called on this way too,
      // although the session did not finish opening.
      Deactivate();
    } catch (...) {
      // The failure of the activation is the one to report.
    }
    throw;
  }
}

// Needs FHandle set, as AnswerRemoteLogin writes the user name to it during the login. Host, port,
// encryption and user have to be in the manager before ConnectAndLogin uses it.
void TCairnSession::ConnectRemote() {
  TCairnSessionManager& handle = *FHandle;
  handle.SetIsEncrypted(FRemoteEncryption);
  handle.SetEncryptPassword(FRemoteEncryptionPassword);
  handle.SetHost(FRemoteHost);
  handle.SetAddress(FRemoteAddress);
  handle.SetPort(FRemotePort);
  handle.SetService(FRemoteService);
  handle.SetUserName(FRemoteUser);
  // Set before connecting, so when ConnectAndLogin fails Deactivate sees a remote manager and
  // calls Logout on it as well.
  handle.SetIsRemote(true);
  GetRemoteConnector().ConnectAndLogin(handle, FRemote, RemoteBridges());
  handle.SetOnProcedureProgress([this](std::string_view Status, uint16_t PercentDone, bool& Abort) {
    if (FOnRemoteProcedureProgress) FOnRemoteProcedureProgress(*this, Status, PercentDone, Abort);
  });
}

void TCairnSession::Deactivate() {
  {
    // Held while databases are closed and freed, and FreeTemporaryDatabase enters it again, so
    // TCairnCriticalSection has to be reentrant for the same thread.
    std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
    // Closing or freeing a database can change FDatabases, so the loop runs over a copy, the last
    // added first.
    const std::vector<TCairnDatabase*> databases = FDatabases;
    for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
      TCairnDatabase* database = *it;
      // A database whose own handle was acquired is left alone, neither closed nor freed here.
      if (database->AcquiredHandle()) continue;
      if (database->Temporary())
        FreeTemporaryDatabase(database);
      else
        database->Close();
    }
  }
  TCairnSessionManager* handle = FHandle;
  // An acquired manager belongs to the engine, so this branch neither logs out nor calls
  // CloseSession. FHandle is cleared before OnShutdown, whose handler therefore sees an inactive
  // session.
  if (FAcquired) {
    FAcquired = false;
    FHandle = nullptr;
    if (FOnShutdown) FOnShutdown(*this);
    // The manager's callback object may own this component (the wrapper of a server-side
    // session): letting it go can free this session, so it comes last.
    handle->SetCallbackSessionObject(nullptr);
    return;
  }
  if (handle != nullptr) {
    if (handle->IsRemote()) {
      // Logout needs the manager, so it comes before CloseSession. The progress callback captures
      // this component and is removed before the manager is closed.
      GetRemoteConnector().Logout(*handle);
      handle->SetOnProcedureProgress(nullptr);
    }
    handle->Engine().CloseSession(handle);
  }
  // Cleared only after CloseSession has returned, so Active() stays true while the manager closes
  // and is false by the time OnShutdown runs.
  FHandle = nullptr;
  if (FOnShutdown) FOnShutdown(*this);
}

// Settings flow the other way here: the manager's values overwrite the component's. The name is
// stored directly, without SetSessionName's check for duplicates, and neither OnStartup nor the
// default session is involved.
void TCairnSession::AcquireSessionManager(TCairnSessionManager& Session) {
  CheckInactive();
  FHandle = &Session;
  FAcquired = true;
  FSessionName = Session.Name();
  FPrivateDir = Session.GetPrivateDirectory();
  FStrictChangeDetection = Session.FStrictChangeDetection;
  FForceBufferFlush = Session.FForceBufferFlush;
  FLockRetryCount = Session.FLockRetries;
  FLockWaitTime = Session.FLockWait;
  // Reduces the manager's value to the two protocols: whatever is not lpOptimistic is taken as
  // lpPessimistic.
  FLockProtocol = Session.FLockProtocol == lpOptimistic ? lpOptimistic : lpPessimistic;
  FProgressSteps = Session.Progress();
  Session.SetOnPassword([this](TCairnSessionManager&) { return GetPassword(); });
}

// ---- Remote bridges

TCairnRemoteBridges TCairnSession::RemoteBridges() {
  // Each bridge looks up its event when it is called, so a handler assigned after connecting still
  // takes effect. Without a handler the reference arguments keep the values the caller put in
  // them. The bridges capture this, so the session has to outlive their use.
  TCairnRemoteBridges bridges;
  bridges.OnSend = [this](int32_t NumBytes, uint16_t PercentDone) {
    if (FOnRemoteSendProgress) FOnRemoteSendProgress(*this, NumBytes, PercentDone);
  };
  bridges.OnReceive = [this](int32_t NumBytes, uint16_t PercentDone) {
    if (FOnRemoteReceiveProgress) FOnRemoteReceiveProgress(*this, NumBytes, PercentDone);
  };
  bridges.OnTrace = [this](const TTraceRecord& Trace) {
    if (FOnRemoteTrace) FOnRemoteTrace(*this, Trace);
  };
  bridges.OnTimeout = [this](bool& StayConnected) {
    if (FOnRemoteTimeout) FOnRemoteTimeout(*this, StayConnected);
  };
  bridges.OnReconnect = [this](bool& Continue, bool& StopAsking) {
    if (FOnRemoteReconnect) FOnRemoteReconnect(*this, Continue, StopAsking);
  };
  bridges.OnLogin = [this](std::string& UserName, std::string& Password) {
    return AnswerRemoteLogin(UserName, Password);
  };
  return bridges;
}

// The OnRemoteLogin event has precedence, then the engine's login dialog; with neither the login
// is refused.
bool TCairnSession::AnswerRemoteLogin(std::string& UserName, std::string& Password) {
  // Whatever the handler or the dialog left is the session manager's user from now on, also
  // when it raised; the password goes back to the connection through the reference.
  TScopeExit keepUser([this, &UserName] {
    if (FHandle != nullptr) FHandle->SetUserName(UserName);
  });
  // Starts as true, so a handler that fills in the data and leaves Continue alone accepts the
  // login. GetPassword starts from false instead.
  bool answer = true;
  if (FOnRemoteLogin) {
    FOnRemoteLogin(*this, UserName, Password, answer);
    return answer;
  }
  const TCairnEngineInstance* engine = EngineInstance();
  if (engine != nullptr && engine->RemoteLoginDialog())
    return engine->RemoteLoginDialog()(UserName, Password);
  return false;
}

// ---- Settings

void TCairnSession::CheckInactive() {
  if (Active()) DatabaseError(SSessionActive);
}

// The value's type may differ from the setting's, so a string_view is compared with the stored
// std::string without making a string first. The comparison precedes CheckInactive, which lets an
// equal value pass on an active session.
template <class T, class V>
void TCairnSession::SetConnectionSetting(T& Setting, const V& Value) {
  if (Setting == Value) return;
  CheckInactive();
  Setting = Value;
}

// A is deduced from the manager's setter, and the cast bridges a parameter type that differs from
// the stored one. While inactive only the field changes; Activate copies it to the manager later.
// An acquired manager receives the change too.
template <class T, class A>
void TCairnSession::SetLiveSetting(T& Setting, const T& Value,
                                   void (TCairnSessionManager::*Apply)(A)) {
  if (Setting == Value) return;
  Setting = Value;
  if (FHandle != nullptr) (FHandle->*Apply)(static_cast<A>(Value));
}

// Changes one member of FRemote but hands over the whole structure, since the connector takes the
// remote settings together.
template <class T>
void TCairnSession::SetRemoteSetting(T TCairnRemoteSettings::*Setting, T Value) {
  if (FRemote.*Setting == Value) return;
  FRemote.*Setting = Value;
  ApplyRemoteSettings();
}

void TCairnSession::ApplyRemoteSettings() {
  // An inactive session needs no call, as ConnectAndLogin receives FRemote later. An acquired
  // manager is left out because this component did not make its connection.
  if (FHandle != nullptr && !FAcquired && FHandle->IsRemote())
    GetRemoteConnector().ApplySettings(*FHandle, FRemote);
}

void TCairnSession::SetPrivateDir(std::string_view Value) {
  SetLiveSetting(FPrivateDir, std::string(Value), &TCairnSessionManager::SetPrivateDirectory);
}

void TCairnSession::SetProgressSteps(uint16_t Value) {
  if (Value > MaxProgressSteps) return;
  SetLiveSetting(FProgressSteps, Value, &TCairnSessionManager::SetProgress);
}

void TCairnSession::SetForceBufferFlush(bool Value) {
  SetLiveSetting(FForceBufferFlush, Value, &TCairnSessionManager::SetForceBufferFlush);
}

void TCairnSession::SetStrictChangeDetection(bool Value) {
  SetLiveSetting(FStrictChangeDetection, Value, &TCairnSessionManager::SetStrictChangeDetection);
}

void TCairnSession::SetLockRetryCount(uint8_t Value) {
  SetLiveSetting(FLockRetryCount, Value, &TCairnSessionManager::SetLockRetries);
}

void TCairnSession::SetLockWaitTime(uint16_t Value) {
  SetLiveSetting(FLockWaitTime, Value, &TCairnSessionManager::SetLockWait);
}

void TCairnSession::SetLockProtocol(TLockProtocol Value) {
  SetLiveSetting(FLockProtocol, Value, &TCairnSessionManager::SetLockProtocol);
}

void TCairnSession::SetRemoteCompression(uint8_t Value) {
  SetRemoteSetting(&TCairnRemoteSettings::Compression, Value);
}

void TCairnSession::SetRemoteTrace(bool Value) {
  SetRemoteSetting(&TCairnRemoteSettings::Tracing, Value);
}

void TCairnSession::SetRemoteTimeout(uint16_t Value) {
  // The minimum is applied before the comparison with the stored value: 10 is stored as 60, and a
  // following 20 also becomes 60 and changes nothing.
  SetRemoteSetting(&TCairnRemoteSettings::TimeOut, std::max(Value, MinRemoteTimeout));
}

void TCairnSession::SetRemotePing(bool Value) {
  SetRemoteSetting(&TCairnRemoteSettings::Ping, Value);
}

void TCairnSession::SetRemotePingInterval(uint16_t Value) {
  SetRemoteSetting(&TCairnRemoteSettings::PingInterval, std::max(Value, MinRemotePingInterval));
}

void TCairnSession::SetSessionType(TSessionType Value) {
  SetConnectionSetting(FSessionType, Value);
}

void TCairnSession::SetRemoteEncryption(bool Value) {
  SetConnectionSetting(FRemoteEncryption, Value);
}

void TCairnSession::SetRemoteEncryptionPassword(std::string_view Value) {
  SetConnectionSetting(FRemoteEncryptionPassword, Value);
}

void TCairnSession::SetRemoteHost(std::string_view Value) {
  SetConnectionSetting(FRemoteHost, Value);
}

void TCairnSession::SetRemoteAddress(std::string_view Value) {
  SetConnectionSetting(FRemoteAddress, Value);
}

void TCairnSession::SetRemotePort(int32_t Value) {
  SetConnectionSetting(FRemotePort, Value);
}

void TCairnSession::SetRemoteService(std::string_view Value) {
  SetConnectionSetting(FRemoteService, Value);
}

void TCairnSession::SetRemoteUser(std::string_view Value) {
  SetConnectionSetting(FRemoteUser, Value);
}

void TCairnSession::SetRemotePassword(std::string_view Value) {
  // The password lies in FRemote beside the live settings but is used for the login, so it takes
  // the route that refuses a change while active.
  SetConnectionSetting(FRemote.Password, Value);
}

// ---- Name

void TCairnSession::SetSessionName(std::string_view Value) {
  if (Value == FSessionName) return;
  // An automatic name cannot be replaced by hand; FRenaming lets UpdateAutoSessionName through.
  // The inactive check below applies to both.
  if (FAutoSessionName && !FRenaming) DatabaseError(SAutoSessionActive);
  CheckInactive();
  if (Engine().SessionNameInUse(Value, this)) DatabaseErrorFmt(SSessionNameExists, {Value});
  FSessionName = Value;
}

TCairnSession* TCairnSession::FindAutoSession(const TCairnComponent* Owner) {
  if (Owner == nullptr) return nullptr;
  for (int32_t i = 0; i < Owner->ComponentCount(); ++i)
    if (auto* session = dynamic_cast<TCairnSession*>(Owner->Components(i));
        session != nullptr && session->FAutoSessionName)
      return session;
  return nullptr;
}

void TCairnSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  TCairnEngineInstance& engine = Engine();
  // Turning the option off returns the number but keeps the current name as an ordinary one. It is
  // also allowed on an active session.
  if (!Value) {
    engine.ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
    return;
  }
  CheckInactive();
  // UpdateAutoSessionName points the owner's databases and datasets at this session, so no second
  // session may stand beside it.
  if (Owner() != nullptr)
    for (int32_t i = 0; i < Owner()->ComponentCount(); ++i)
      if (TCairnComponent* other = Owner()->Components(i);
          other != this && dynamic_cast<TCairnSession*>(other) != nullptr)
        DatabaseError(SAutoSessionExclusive);
  FSessionNumber = engine.TakeSessionNumber();
  FAutoSessionName = true;
  // If the name is refused, for instance because another session has it, the number goes back to
  // the engine and the session is as before, not automatically named.
  try {
    UpdateAutoSessionName();
  } catch (...) {
    engine.ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
    throw;
  }
}

void TCairnSession::Renamed() {
  // The automatic name is built from the component's name and has to follow it. On an active
  // session the change is refused by SetSessionName and raises from here.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TCairnSession::UpdateAutoSessionName() {
  // Numbers count from 0 in the field and from 1 in the name when the engine hands out 0 first:
  // component "Session1" with number 0 becomes "Session1_1".
  const std::string name = Name() + "_" + std::to_string(FSessionNumber + 1);
  FRenaming = true;
  try {
    SetSessionName(name);
  } catch (...) {
    // Reset on failure as well; left set, it would let later calls of SetSessionName overwrite an
    // automatic name.
    FRenaming = false;
    throw;
  }
  FRenaming = false;
  if (Owner() == nullptr) return;
  // The databases and datasets placed beside the session follow it.
  for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
    TCairnComponent* component = Owner()->Components(i);
    if (auto* database = dynamic_cast<TCairnDatabase*>(component)) {
      // Names that differ only in case count as equal, so a component already bound to this
      // session is not assigned again.
      if (CompareTextNoCase(database->SessionName(), name) != 0) database->SetSessionName(name);
    } else if (auto* dataSet = dynamic_cast<TCairnDatabaseClient*>(component)) {
      if (CompareTextNoCase(dataSet->SessionName(), name) != 0) dataSet->SetSessionName(name);
    }
  }
}

// ---- Run-time state

std::string TCairnSession::CurrentRemoteUser() const {
  return FHandle != nullptr ? FHandle->UserName() : std::string();
}

int32_t TCairnSession::CurrentRemoteID() const {
  // 0 stands both for an inactive session and for a local one; the connector is asked only about a
  // remote manager.
  if (FHandle == nullptr || !FHandle->IsRemote()) return 0;
  return GetRemoteConnector().RemoteID(*FHandle);
}

std::string TCairnSession::CurrentServerUser() const {
  return FHandle != nullptr && FHandle->InsideEngine() ? FHandle->UserName() : std::string();
}

std::string TCairnSession::CurrentServerUserAddress() const {
  return FHandle != nullptr && FHandle->InsideEngine() ? FHandle->Address() : std::string();
}

// ---- Databases

void TCairnSession::AddDatabase(TCairnDatabase* Database) {
  std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
  FDatabases.push_back(Database);
}

void TCairnSession::RemoveDatabase(TCairnDatabase* Database) {
  std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
  // Removes every entry for the database and does nothing when there is none, so a repeated
  // removal has no effect.
  std::erase(FDatabases, Database);
}

// Returns the first match in the order of adding, or null. The section covers only the search, so
// it does not keep the returned database alive afterwards.
TCairnDatabase* TCairnSession::FindDatabase(std::string_view DatabaseName) {
  // Stored names read "/" as "\"; the name looked for does too.
  const std::string name = ForwardToBackslashes(DatabaseName);
  std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
  for (TCairnDatabase* database : FDatabases) {
    // Without this an empty name would find a permanent component whose name has not been set yet.
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (CompareTextNoCase(database->DatabaseName(), name) == 0) return database;
  }
  return nullptr;
}

TCairnDatabase* TCairnSession::GetDatabase(int32_t Index) {
  std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
  // at() raises std::out_of_range for a bad index. A negative one is caught too, since -1 becomes
  // the largest size_t.
  return FDatabases.at(static_cast<size_t>(Index));
}

int32_t TCairnSession::DatabaseCount() {
  std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
  return static_cast<int32_t>(FDatabases.size());
}

// Activates the session if necessary, then looks for a component of that name before making a
// temporary one. A database made here belongs to FTemporaryDatabases before it is opened.
TCairnDatabase* TCairnSession::OpenDatabase(std::string_view DatabaseName) {
  SetActive(true);
  TCairnDatabase* database = FindDatabase(DatabaseName);
  TCairnDatabase* created = nullptr;
  if (database == nullptr) {
    auto made = std::make_unique<TCairnDatabase>(this);
    made->FTemporary = true;
    made->SetDatabaseName(DatabaseName);
    // On a remote session the name is that of a database on the server. On a local one a name with
    // a path is also the directory, except for the in-memory database's name.
    if (FSessionType == stRemote)
      made->SetRemoteDatabase(DatabaseName);
    else if (NameHasPath(DatabaseName) && !IsMemoryDatabaseName(DatabaseName))
      made->SetDirectory(DatabaseName);
    made->SetKeepConnection(FKeepConnections);
    created = made.get();
    std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
    FTemporaryDatabases.push_back(std::move(made));
    database = created;
  }
  try {
    database->Open();
  } catch (...) {
    // Only a database made by this call is freed; one that was found remains as it was.
    if (created != nullptr) FreeTemporaryDatabase(created);
    throw;
  }
  // Counted only after Open succeeded, so a caller that got an exception must not call
  // CloseDatabase.
  ++database->FRefCount;
  return database;
}

void TCairnSession::CloseDatabase(TCairnDatabase* Database) {
  // A close without a matching open is ignored, so the count does not fall below zero.
  if (Database == nullptr || Database->FRefCount <= 0) return;
  // The use is given back even when the connection is kept. From 2 the count goes to 1 and the
  // database stays open; from 1 it goes to 0 and only KeepConnection still holds it. A temporary
  // database kept this way is found again by OpenDatabase or freed by DropConnections.
  if (--Database->FRefCount > 0 || Database->KeepConnection()) return;
  // A database whose datasets close because it disconnects is not closed or freed from under
  // that disconnect.
  if (Database->FDisconnecting) return;
  // A temporary database already in its destructor must not be freed a second time.
  if (!Database->Temporary())
    Database->Close();
  else if (!Database->Destroying())
    FreeTemporaryDatabase(Database);
}

void TCairnSession::FreeTemporaryDatabase(TCairnDatabase* Database) {
  // Declared outside the guarded block, so the database is destroyed after its entry is gone and
  // this guard is released. Deactivate and DropConnections hold the section themselves, so there
  // the destructor still runs inside it. A database not in the list is ignored.
  std::unique_ptr<TCairnDatabase> freed;
  {
    std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
    auto it = std::find_if(FTemporaryDatabases.begin(), FTemporaryDatabases.end(),
                           [&](const auto& Owned) { return Owned.get() == Database; });
    if (it == FTemporaryDatabases.end()) return;
    freed = std::move(*it);
    FTemporaryDatabases.erase(it);
  }
}

void TCairnSession::DropConnections() {
  std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
  // Collected first, because FreeTemporaryDatabase erases from the list this loop walks. The
  // section is entered again there and has to allow it.
  std::vector<TCairnDatabase*> unused;
  for (const auto& database : FTemporaryDatabases)
    if (database->FRefCount == 0) unused.push_back(database.get());
  for (auto it = unused.rbegin(); it != unused.rend(); ++it) FreeTemporaryDatabase(*it);
}

void TCairnSession::GetDatabaseNames(TStringList& List) {
  // Gathered in a list of its own, so that the section is already released when the caller's list
  // is changed.
  TStringList names;
  names.SetSorted(true);
  names.SetDuplicates(dupIgnore);
  {
    std::lock_guard<TCairnCriticalSection> guard(FDatabaseSection);
    for (const TCairnDatabase* database : FDatabases)
      if (!database->Temporary()) names.Add(database->DatabaseName());
  }
  List.Assign(names);
}

void TCairnSession::GetTableNames(std::string_view DatabaseName, TStringList& List) {
  // Cleared first, so the list is empty if the database cannot be opened. Once OpenDatabase has
  // succeeded, its use is given back both after a failure and at the normal end.
  List.Clear();
  TCairnDatabase* database = OpenDatabase(DatabaseName);
  try {
    database->Handle()->ListTableNames(List);
  } catch (...) {
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
}

// ---- Passwords

void TCairnSession::AddPassword(std::string_view Password) {
  // Does not activate the session, unlike Handle(). Passwords go straight to the session manager
  // and are not stored in the component, so Activate has none to pass to a new manager.
  if (!Active()) DatabaseError(SSessionInactive);
  FHandle->AddPassword(Password);
}

void TCairnSession::RemovePassword(std::string_view Password) {
  if (!Active()) DatabaseError(SSessionInactive);
  FHandle->DeletePassword(Password);
}

void TCairnSession::RemoveAllPasswords() {
  if (!Active()) DatabaseError(SSessionInactive);
  FHandle->DeleteAllPasswords();
}

// The OnPassword event decides alone when it is set, and a handler that leaves Continue untouched
// answers false. Otherwise the engine's dialog is asked, but not on a server engine, where the
// answer is false.
bool TCairnSession::GetPassword() {
  if (FOnPassword) {
    bool answer = false;
    FOnPassword(*this, answer);
    return answer;
  }
  TCairnEngineInstance* engine = EngineInstance();
  if (engine == nullptr || engine->EngineManager().IsServer()) return false;
  if (engine->PasswordDialog()) return engine->PasswordDialog()(*this);
  return false;
}

}  // namespace cairn
