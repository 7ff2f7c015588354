// The session's settings, passwords, open databases and hooks, and the local branches of its
// operations.

#include "engine/storage/session_manager.h"

#include <algorithm>
#include <utility>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/server_admin.h"
#include "engine/support/os_layer.h"
#include "engine/support/utils.h"

namespace cairn {

// The engine is kept by reference and must outlive the session. The private directory starts as
// the temporary one, so the current directory is used only after the setting is cleared or if no
// temporary path was found.
TCairnSessionManager::TCairnSessionManager(TCairnEngineManager& AEngine)
    : FEngine(AEngine),
      FPrivateDirectory(GetTempDirectory()),
      FPasswordList(AEngine.CodecHooks()) {}

TCairnSessionManager::~TCairnSessionManager() {
  // Only a borrowed pointer: the database itself is freed with the others by FreeObjects, so no
  // use is given back here.
  FPrivateDatabase = nullptr;
  ResetDatabases(false);
  ResetDatabases(true);
  FCallbackSessionObject.reset();
  // The databases are freed while the connection and the password list still exist, because they
  // may use both on their way out.
  FDatabaseManagers.FreeObjects();
  FConnection.reset();
  FPasswordList.DeleteAllPasswords();
}

// Works through a copy of the handle list. An exception from one database is swallowed, so the
// rest are still reset and none leaves the destructor.
void TCairnSessionManager::ResetDatabases(bool AResetCursors) noexcept {
  for (TCairnDatabaseManager* database : DatabaseManagers()) {
    try {
      database->Reset(AResetCursors);
    } catch (...) {
      // The session goes regardless; each database is reset on its own.
    }
  }
}

// ---- Settings

void TCairnSessionManager::ResendSessionParams() {
  // Before login there is nothing to resend to, so the change is only stored.
  if (FIsRemote && FLoggedIn) SetSessionParams();
}

// The new value is stored before the resend because SetSessionParams sends the current settings,
// not an argument. The template is defined in this source file, so only the setters here can use
// it.
template <class T>
void TCairnSessionManager::ChangeSetting(T& Setting, T Value) {
  if (Value == Setting) return;
  Setting = Value;
  ResendSessionParams();
}

void TCairnSessionManager::SetLockRetries(uint8_t Value) {
  ChangeSetting(FLockRetries, Value);
}

void TCairnSessionManager::SetLockWait(uint16_t Value) {
  ChangeSetting(FLockWait, Value);
}

void TCairnSessionManager::SetLockProtocol(uint8_t Value) {
  ChangeSetting(FLockProtocol, Value);
}

void TCairnSessionManager::SetStrictChangeDetection(bool Value) {
  ChangeSetting(FStrictChangeDetection, Value);
}

void TCairnSessionManager::SetForceBufferFlush(bool Value) {
  ChangeSetting(FForceBufferFlush, Value);
}

void TCairnSessionManager::SetProgress(uint16_t Value) {
  ChangeSetting(FProgress, Value);
}

int32_t TCairnSessionManager::GetProgressPercent() const {
  // Integer division, with zero handled apart: the default 20 gives 5, 30 gives 3, and a value
  // above 100 gives 0.
  return FProgress == 0 ? 100 : 100 / FProgress;
}

void TCairnSessionManager::SetIsRemote(bool Value) {
  // While connected the call is ignored without an error. A changed mode would send later calls
  // down the other branch, although the open databases were opened under the old one.
  if (!Connected()) FIsRemote = Value;
}

void TCairnSessionManager::SetIsEncrypted(bool Value) {
  if (!Connected()) FIsEncrypted = Value;
}

void TCairnSessionManager::SetEncryptPassword(std::string_view Value) {
  if (!Connected()) FEncryptPassword = Value;
}

// ---- The connection

void TCairnSessionManager::SetConnection(std::unique_ptr<TCairnRemoteSession> Value) {
  // The session takes ownership, and a connection it held before is destroyed. Null leaves it
  // without one, after which RemoteConnection raises.
  FConnection = std::move(Value);
}

TCairnRemoteSession& TCairnSessionManager::RemoteConnection() const {
  if (!FConnection) {
    TCairnErrorContext context;
    context.RemoteName = GetRemoteLocation();
    // RaiseError has to leave by an exception, since the line after this block dereferences the
    // pointer.
    FEngine.RaiseError(CAIRN_REMOTECONNECT, context);
  }
  return *FConnection;
}

bool TCairnSessionManager::Connected() const {
  // Holding a connection object is not enough: it may exist while its link is down, and then the
  // connection settings can be changed again.
  return FConnection && FConnection->Connected();
}

int32_t TCairnSessionManager::RemoteEngineVersion() const {
  return FConnection ? FConnection->RemoteEngineVersion() : 0;
}

int32_t TCairnSessionManager::RemoteEngineBuildNumber() const {
  return FConnection ? FConnection->RemoteEngineBuildNumber() : 0;
}

std::string TCairnSessionManager::GetRemoteLocation() const {
  if (!FIsRemote) return std::string();
  return FHost.empty() ? FAddress : FHost;
}

// ---- Directories and the engine's own calls

std::string TCairnSessionManager::GetPrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return WithTrailingSeparator(GetCurrentDirectoryPath());
}

void TCairnSessionManager::SetPrivateDirectory(std::string_view Value) {
  // The separator is added before the comparison, so the same directory given with and without its
  // trailing separator counts as unchanged and keeps the private database open.
  const std::string directory = WithTrailingSeparator(Value);
  if (directory == FPrivateDirectory) return;
  FPrivateDirectory = directory;
  // Gives back only the session's own use. Callers still working in the old directory's database
  // keep it until they close it, while the next OpenPrivateDatabase opens the new one.
  ReleasePrivateDatabase();
}

TCairnDatabaseManager* TCairnSessionManager::OpenPrivateDatabase() {
  if (FPrivateDatabase == nullptr) {
    // CompareNames is false, so a local database already open on this directory is shared whatever
    // its name. The use OpenDatabase counts belongs to the session; the increment below is the
    // caller's. After a first open of a new database the count is therefore 2.
    FPrivateDatabase = OpenDatabase("", GetPrivateDirectory(), false, false, false);
  }
  FPrivateDatabase->IncUseCount();
  return FPrivateDatabase;
}

void TCairnSessionManager::ReleasePrivateDatabase() {
  // The member is cleared before the close, so nothing reached from CloseDatabase finds a pointer
  // whose use is being given back.
  TCairnDatabaseManager* held = std::exchange(FPrivateDatabase, nullptr);
  if (held != nullptr) CloseDatabase(held);
}

void TCairnSessionManager::SetInsideEngine(bool Value) {
  // A repeated true must not get through: it would save the handler set inside the engine over the
  // one to be restored. Calls therefore do not nest, and the first false ends the state.
  if (Value == FInsideEngine) return;
  FInsideEngine = Value;
  if (Value) {
    // Copied, not moved, so the handler stays in force inside the engine until someone replaces
    // it.
    FSaveOnPassword = FOnPassword;
  } else {
    FOnPassword = std::move(FSaveOnPassword);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    FSaveOnPassword = nullptr;
  }
}

bool TCairnSessionManager::IsServer() const {
  // During a trigger or server procedure the session answers false, so engine work done for the
  // handler is not treated as a client's request.
  return FEngine.IsServer() && !FInsideEngine;
}

// ---- Passwords

void TCairnSessionManager::AddPassword(std::string_view Value) {
  if (FIsRemote)
    RemotePasswordRequest(REQUEST_ADDPASSWORD, Value);
  else
    FPasswordList.AddPassword(Value);
}

void TCairnSessionManager::DeletePassword(std::string_view Value) {
  if (FIsRemote)
    RemotePasswordRequest(REQUEST_DELPASSWORD, Value);
  else
    FPasswordList.DeletePassword(Value);
}

void TCairnSessionManager::DeleteAllPasswords() {
  // The request names no password, so an empty value goes with it.
  if (FIsRemote)
    RemotePasswordRequest(REQUEST_DELALLPASSWORDS, {});
  else
    FPasswordList.DeleteAllPasswords();
}

// Looks only in the local list, with no request to the server. A remote session's AddPassword does
// not fill that list, so a password added that way is not found here.
bool TCairnSessionManager::CheckForPassword(std::string_view Value) const {
  return FPasswordList.CheckForPassword(Value);
}

TCairnPassword* TCairnSessionManager::GetDataPassword(std::string_view Value) {
  return FPasswordList.GetDataPassword(Value);
}

TCairnPassword* TCairnSessionManager::FindPasswordByDigest(const TMD5Digest& StoredDigest) {
  return FPasswordList.FindPasswordByDigest(StoredDigest);
}

bool TCairnSessionManager::AskForPassword() {
  // The handler adds its password to this same session, so after true the caller has to search the
  // list again.
  return FOnPassword && FOnPassword(*this);
}

// ---- Databases

std::vector<TCairnDatabaseManager*> TCairnSessionManager::DatabaseManagers() const {
  std::vector<TCairnDatabaseManager*> databases;
  int32_t handle = 0;
  TCairnHandleObject* object = nullptr;
  // NextObject moves the handle forward itself, starting from 0. The cast holds because
  // RegisterDatabase is the only place here that adds objects, and it adds databases.
  while (FDatabaseManagers.NextObject(handle, object))
    databases.push_back(static_cast<TCairnDatabaseManager*>(object));
  return databases;
}

bool TCairnSessionManager::HasOpenDirectories() const {
  int32_t handle = 0;
  TCairnHandleObject* object = nullptr;
  return FDatabaseManagers.NextObject(handle, object);
}

// The first match in handle order wins; null when none matches.
TCairnDatabaseManager* TCairnSessionManager::FindDatabase(
    const std::function<bool(TCairnDatabaseManager&)>& Match) {
  for (TCairnDatabaseManager* database : DatabaseManagers())
    if (Match(*database)) return database;
  return nullptr;
}

TCairnDatabaseManager* TCairnSessionManager::FindDatabaseByName(std::string_view Name) {
  // Compared as the database keeps names: cut to their first 60 characters.
  const std::string_view name = TrimBlanks(Name).substr(0, MaxDatabaseNameLength);
  return FindDatabase([&](TCairnDatabaseManager& Database) {
    return CompareTextNoCase(TrimBlanks(Database.Name()), name) == 0;
  });
}

TCairnDatabaseManager* TCairnSessionManager::RegisterDatabase(
    std::unique_ptr<TCairnDatabaseManager> Database, bool KeepSharedTablesOpen) {
  // This is the opener's use, so each successful open is matched by one CloseDatabase. The
  // keep-open flag is set only here: a later open that shares the database does not change it.
  Database->IncUseCount();
  Database->SetKeepTablesOpen(KeepSharedTablesOpen);
  return FDatabaseManagers.AddObject(std::move(Database));
}

TCairnDatabaseManager* TCairnSessionManager::OpenDatabase(std::string_view DatabaseName,
                                                          std::string_view DatabasePath,
                                                          bool KeepSharedTablesOpen,
                                                          bool NoRemoteCall, bool CompareNames) {
  const std::string name(TrimBlanks(DatabaseName));
  // A view into the local name, cut as the database cuts it. Comparing the full text would miss an
  // open database with a long name and register a second one.
  const std::string_view keptName = std::string_view(name).substr(0, MaxDatabaseNameLength);
  if (FIsRemote) {
    if (!NoRemoteCall) return OpenRemoteDatabase(name, KeepSharedTablesOpen);
    if (TCairnDatabaseManager* open = FindDatabaseByName(name)) {
      open->IncUseCount();
      return open;
    }
    // Registered without a directory, because the files are on the server's side.
    return RegisterDatabase(std::make_unique<TCairnDatabaseManager>(*this, DatabaseName, ""),
                            KeepSharedTablesOpen);
  }

  std::string directory = WithTrailingSeparator(DatabasePath);
  // An empty path means the current directory, except for the in-memory database, whose empty
  // directory is what later opens match on.
  if (directory.empty() && !IsMemoryDatabaseName(DatabaseName))
    directory = WithTrailingSeparator(GetCurrentDirectoryPath());
  // With CompareNames, two names on one directory give two databases; without it, the second open
  // gets the first database and its name is ignored.
  TCairnDatabaseManager* open = FindDatabase([&](TCairnDatabaseManager& Database) {
    return CompareTextNoCase(TrimBlanks(Database.Directory()), directory) == 0 &&
           (!CompareNames || CompareTextNoCase(TrimBlanks(Database.Name()), keptName) == 0);
  });
  if (open != nullptr) {
    open->IncUseCount();
    return open;
  }
  return RegisterDatabase(std::make_unique<TCairnDatabaseManager>(*this, DatabaseName, directory),
                          KeepSharedTablesOpen);
}

void TCairnSessionManager::CloseDatabase(TCairnDatabaseManager* ExistingDatabaseManager,
                                         bool NoRemoteCall) {
  // Only a database this session holds, and only while it is in use. The pointer is looked up
  // before it is followed: a database closed already (here or by its last user) is freed.
  const std::vector<TCairnDatabaseManager*> held = DatabaseManagers();
  if (ExistingDatabaseManager == nullptr ||
      std::find(held.begin(), held.end(), ExistingDatabaseManager) == held.end() ||
      ExistingDatabaseManager->UseCount() == 0)
    return;
  ExistingDatabaseManager->DecUseCount();
  // Other users keep the database open. One in the middle of its own Reset is left alone too,
  // since freeing it here would destroy it under the running call.
  if (ExistingDatabaseManager->UseCount() > 0 || ExistingDatabaseManager->Resetting()) return;
  // A statement still made on it points at it: the last one to go closes it (a statement's
  // query can hold the last use of another statement's database).
  if (!ExistingDatabaseManager->StatementManagers().empty()) return;
  // The server's cursors of it go first: a client may still hold handles of them.
  if (FOnFreeDatabase) FOnFreeDatabase(*ExistingDatabaseManager);
  // The private database can lose its last use through an ordinary close. Left set, the pointer
  // would make OpenPrivateDatabase hand out freed memory.
  if (ExistingDatabaseManager == FPrivateDatabase) FPrivateDatabase = nullptr;
  // Ownership moves here before the list lets go, so the database is freed when this function
  // ends, even if Reset raises. Once it is out of the list, no search can find it and no second
  // close gets past the check above.
  std::unique_ptr<TCairnDatabaseManager> closing(ExistingDatabaseManager);
  FDatabaseManagers.RemoveObject(ExistingDatabaseManager);
  if (FIsRemote && !NoRemoteCall) {
    try {
      RemoteCloseDatabase(*closing);
    } catch (...) {
      // The server drops its side with the session; the local database goes regardless.
    }
  }
  // Runs after the server was told, and last, because the object is destroyed on return.
  closing->Reset(false);
}

void TCairnSessionManager::SetDatabaseEventHandlers(const TCairnDatabaseEventHandlers& Handlers) {
  // Reaches only the databases open at this moment; one opened later needs another call.
  for (TCairnDatabaseManager* database : DatabaseManagers()) {
    database->SetOnSteppedProgress(Handlers.SteppedProgress);
    database->SetCursorEventHandlers(Handlers);
    database->SetStatementEventHandlers(Handlers);
  }
}

// ---- The server's hooks

void TCairnSessionManager::DoGetPath(std::string_view DatabaseName, std::string& Path) {
  // Without a handler Path keeps the value the caller put in, so the caller must set its default
  // first. DoGetRights treats Rights the same way.
  if (FOnGetPath) FOnGetPath(DatabaseName, Path);
}

void TCairnSessionManager::DoGetRights(std::string_view DatabaseName, int32_t& Rights) {
  if (FOnGetRights) FOnGetRights(DatabaseName, Rights);
}

void TCairnSessionManager::DoCheckRights(TCairnDatabaseManager& DatabaseManager,
                                         uint8_t RightToCheck) {
  // The handler refuses by raising, not by a result. With no handler set, the call returns and the
  // caller goes on.
  if (FOnCheckRights) FOnCheckRights(DatabaseManager, RightToCheck);
}

void TCairnSessionManager::DoProcedureProgress(std::string_view Status, uint16_t PercentDone,
                                               bool& Abort) {
  // Abort is the handler's answer to the caller; without a handler it stays as passed, so it
  // should start false.
  if (FOnProcedureProgress) FOnProcedureProgress(Status, PercentDone, Abort);
}

void TCairnSessionManager::DoRemoveCursor(TCairnDatabaseCursor& Cursor) {
  if (FOnRemoveCursor) FOnRemoveCursor(Cursor);
}

void TCairnSessionManager::DoRemoveStatementManager(TCairnDatabaseStatement& Statement) {
  if (FOnRemoveStatementManager) FOnRemoveStatementManager(Statement);
}

void TCairnSessionManager::ServerProcedure(
    std::string_view ProcedureName, uint16_t InParamCount,
    std::span<const TCairnFieldDefinition* const> InParamDefinitions,
    std::span<const uint8_t> InRecordBuffer, std::span<const std::vector<uint8_t>> InBlobBuffers,
    uint16_t& OutParamCount, std::vector<TCairnFieldDefinition>& OutParamDefinitions,
    std::vector<uint8_t>& OutRecordBuffer, uint16_t& OutBlobCount,
    std::vector<std::vector<uint8_t>>& OutBlobBuffers) {
  // Passes this session along so that the procedure runs on its behalf. The inputs are views, so
  // the caller's buffers must stay alive until the call returns; results come back through the
  // reference parameters.
  FEngine.ServerAdmin().ServerProcedure(
      this, ProcedureName, InParamCount, InParamDefinitions, InRecordBuffer, InBlobBuffers,
      OutParamCount, OutParamDefinitions, OutRecordBuffer, OutBlobCount, OutBlobBuffers);
}

}  // namespace cairn
