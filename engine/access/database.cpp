/*
 * Keeps a database component's names, session membership and engine handle in step, and passes
 * transactions, backups and restores on to that handle. A non-null FHandle is the connected state:
 * changes to names, directory or session are refused while it is set, and the engine work requires
 * it. Connecting binds to the session named by FSessionName, activates it, and only then opens
 * through that session's engine handle. Disconnecting runs the other way: datasets close first,
 * then the handle is closed, or merely let go when the engine had lent it.
 */
#include "engine/access/database.h"

#include <algorithm>

#include "engine/access/component_errors.h"
#include "engine/access/engine.h"
#include "engine/access/session.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// "/" read as "\", then the surrounding separators removed: the name the engine database gets.
std::string StrippedName(std::string_view Name) {
  return StripBackslashes(ForwardToBackslashes(Name));
}

// "C:/data/" becomes "C:\data", and "/" becomes "\". An empty value stays empty, so it is not
// mistaken for the root.
std::string NormalizedDirectory(std::string_view Value) {
  const std::string directory = ForwardToBackslashes(Value);
  std::string stripped = StripTrailingBackslashes(directory);
  // The root itself keeps its separator: without it the name would be the current directory.
  if (stripped.empty() && !TrimBlanks(directory).empty()) stripped = "\\";
  return stripped;
}

}  // namespace

TCairnDatabase::TCairnDatabase(TCairnComponent* AOwner) : TCairnComponent(AOwner) {
  // The owner itself is tried first, then a session found through the owner, then the default one.
  // Failing all three throws before the component has entered any session's list.
  TCairnSession* session = dynamic_cast<TCairnSession*>(AOwner);
  if (session == nullptr) session = TCairnSession::FindAutoSession(AOwner);
  if (session == nullptr) session = DefaultSession();
  if (session == nullptr) DatabaseError(SEngineNotInitialized);
  // Named after its session as well, so that connecting binds it to that same session.
  FSessionName = session->SessionName();
  MoveToSession(session);
}

TCairnDatabase::~TCairnDatabase() {
  // Marked first, so that a BindToSession reached from here on only detaches the component instead
  // of looking for a session.
  MarkDestroying();
  try {
    // No events: the handlers' owner may be going too.
    DoDisconnect();
  } catch (...) {
    // The component goes regardless.
  }
  // Leaves the session's list, which would otherwise keep a pointer to a destroyed component.
  MoveToSession(nullptr);
}

std::string_view TCairnDatabase::EngineVersion() {
  return CairnEngineVersion;
}

// ---- Connection

void TCairnDatabase::SetConnected(bool Value) {
  // Asking for the present state does nothing and raises no event. The events after connecting and
  // disconnecting come only when the step did not throw.
  if (Value == Connected()) return;
  if (Value) {
    DoConnect();
    if (FAfterConnect) FAfterConnect(*this);
  } else {
    if (FBeforeDisconnect) FBeforeDisconnect(*this);
    DoDisconnect();
    if (FAfterDisconnect) FAfterDisconnect(*this);
  }
}

void TCairnDatabase::DoConnect() {
  if (Connected()) return;
  // Raised before the name is checked and the session bound, so a handler can still set either of
  // them.
  if (FBeforeConnect) FBeforeConnect(*this);
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(SDatabaseNameMissing);
  // Throws when the session does not exist and activates it otherwise; its engine handle is
  // dereferenced on the next line.
  BindToSession(true);
  TCairnSessionManager& engineSession = *FSession->Handle();
  const std::string name = StrippedName(FDatabaseName);
  // A remote session opens FRemoteDatabase and uses neither FDirectory nor the component's own
  // name, though a permanent component still needs that name to get this far.
  if (FSession->SessionType() == stRemote) {
    FHandle = engineSession.OpenDatabase(FRemoteDatabase, "", FKeepTablesOpen);
  } else if (CompareTextNoCase(name, "Memory") == 0) {
    // Only a server's sessions place the in-memory database somewhere.
    std::string path;
    engineSession.DoGetPath(name, path);
    FHandle = engineSession.OpenDatabase(name, path, FKeepTablesOpen);
  } else {
    FHandle = engineSession.OpenDatabase(name, FDirectory, FKeepTablesOpen);
  }
  // Opened here, so DoDisconnect has to close it through the session manager.
  FAcquiredHandle = false;
}

void TCairnDatabase::DoDisconnect() {
  if (Connected()) {
    FDisconnecting = true;
    // Resets the flag even when closing a dataset throws. In that case FHandle is still set and
    // the component stays connected.
    TScopeExit done([this] { FDisconnecting = false; });
    CloseDataSets();
    // A handed-over database belongs to the engine, so it is forgotten here and not closed.
    if (FAcquiredHandle)
      FAcquiredHandle = false;
    else if (FSession != nullptr && FSession->SessionManager() != nullptr)
      FSession->SessionManager()->CloseDatabase(FHandle);
  }
  FHandle = nullptr;
  FRefCount = 0;
}

// The name is written directly, without the path and duplicate checks of SetDatabaseName, and no
// connect event is raised.
void TCairnDatabase::AcquireDatabaseManager(TCairnDatabaseManager& Database) {
  FHandle = &Database;
  FAcquiredHandle = true;
  FDatabaseName = Database.Name();
  FDirectory = NormalizedDirectory(Database.Directory());
}

void TCairnDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError(SDatabaseClosed);
}

void TCairnDatabase::CheckDisconnected() const {
  if (Connected()) DatabaseError(SDatabaseOpen);
}

// ---- Names and the session

void TCairnDatabase::SetDatabaseName(std::string_view Value) {
  const std::string name = ForwardToBackslashes(Value);
  // Compared before the connection check, so setting the same name again is allowed while
  // connected. The other setters do likewise.
  if (name == FDatabaseName) return;
  CheckDisconnected();
  // "a/b" has become "a\b" by now and is refused, as is "C:data"; a temporary component may have
  // either.
  if (!FTemporary && name.find_first_of(":\\") != std::string::npos)
    DatabaseErrorFmt(SDatabaseNameInvalid, {name});
  // Checked before the assignment, so a refused name leaves the old one in place.
  ValidateName(name);
  FDatabaseName = name;
}

void TCairnDatabase::SetDirectory(std::string_view Value) {
  std::string directory = NormalizedDirectory(Value);
  if (directory == FDirectory) return;
  CheckDisconnected();
  FDirectory = std::move(directory);
}

void TCairnDatabase::SetRemoteDatabase(std::string_view Value) {
  std::string name = StrippedName(Value);
  if (name == FRemoteDatabase) return;
  CheckDisconnected();
  FRemoteDatabase = std::move(name);
}

void TCairnDatabase::SetSessionName(std::string_view Value) {
  if (Value == FSessionName) return;
  CheckDisconnected();
  FSessionName = Value;
  // When no session has that name yet, the component stays where it is; connecting looks the name
  // up again and then insists on it.
  BindToSession(false);
}

void TCairnDatabase::SetKeepConnection(bool Value) {
  FKeepConnection = Value;
  // With uses still counted, the connection is left open here.
  if (!Value && FRefCount == 0) Close();
}

void TCairnDatabase::SetKeepTablesOpen(bool Value) {
  if (Value == FKeepTablesOpen) return;
  CheckDisconnected();
  FKeepTablesOpen = Value;
}

void TCairnDatabase::ValidateName(std::string_view Name) {
  // Without a session there are no other components to clash with.
  if (Name.empty() || FSession == nullptr) return;
  TCairnDatabase* other = FSession->FindDatabase(Name);
  if (other == nullptr || other == this) return;
  // A temporary database with uses counted is as much in the way as a permanent one, and ends in
  // the error below.
  if (other->Temporary() && other->RefCount() == 0) {
    // An unused temporary database gives way to the component that takes its name.
    FSession->FreeTemporaryDatabase(other);
    return;
  }
  DatabaseErrorFmt(SDatabaseNameExists, {Name});
}

void TCairnDatabase::BindToSession(bool Activate) {
  if (Destroying()) {
    MoveToSession(nullptr);
    return;
  }
  TCairnEngineInstance* engine = EngineInstance();
  TCairnSession* session = engine != nullptr ? engine->FindSession(FSessionName) : nullptr;
  if (Activate && session == nullptr) DatabaseErrorFmt(SSessionNameInvalid, {FSessionName});
  // Moved before the name is validated, because ValidateName searches FSession and must see the
  // new session's databases.
  if (session != nullptr && session != FSession) MoveToSession(session);
  try {
    ValidateName(FDatabaseName);
  } catch (...) {
    // The component has already moved, so a clashing name is dropped rather than left in the new
    // session twice.
    FDatabaseName.clear();
    throw;
  }
  // The session cannot be null here: with Activate set, a missing one has thrown above.
  if (Activate) session->SetActive(true);
}

// Leaves the old list before entering the new one; either side may be null.
void TCairnDatabase::MoveToSession(TCairnSession* Session) {
  if (FSession != nullptr) FSession->RemoveDatabase(this);
  FSession = Session;
  if (FSession != nullptr) FSession->AddDatabase(this);
}

void TCairnDatabase::SessionRemoved(TCairnSession& Session) {
  try {
    // Closed while FSession still points to the departing session, since the disconnect closes the
    // handle through its session manager.
    Close();
    if (&Session != DefaultSession()) {
      // Bound to the default session from now on.
      FSessionName.clear();
      BindToSession(false);
    }
  } catch (...) {
    // The session goes regardless; the component keeps what it could.
  }
  // Still true when the default session itself goes, or when closing or rebinding failed. Clearing
  // it keeps FSession from pointing to a session that is gone.
  if (FSession == &Session) MoveToSession(nullptr);
}

// ---- Datasets

void TCairnDatabase::RegisterClient(TCairnDatabaseClient* DataSet) {
  // Registering twice keeps one entry, and removing an unknown client does nothing.
  if (std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
    FDataSets.push_back(DataSet);
}

void TCairnDatabase::UnregisterClient(TCairnDatabaseClient* DataSet) {
  std::erase(FDataSets, DataSet);
}

TCairnDatabaseClient& TCairnDatabase::GetDataSet(int32_t Index) const {
  // A negative index turns into a huge size_t, so at() throws for it as for one past the end.
  return *FDataSets.at(static_cast<size_t>(Index));
}

void TCairnDatabase::CloseDataSets() {
  // The list is read afresh on each pass because closing may change it. With A and B registered, B
  // closes and unregisters, the back is now A, and nothing more is popped.
  while (!FDataSets.empty()) {
    TCairnDatabaseClient* last = FDataSets.back();
    last->CloseForReset();
    // A dataset that did not unregister while closing is let go here, so that this ends.
    if (!FDataSets.empty() && FDataSets.back() == last) FDataSets.pop_back();
  }
}

// ---- Transactions

void TCairnDatabase::CheckTransactionState(bool Wanted) const {
  // Wanted is the state the caller needs: false to start a transaction, true to commit or roll
  // back.
  CheckConnected();
  const bool running = FHandle->InTransaction();
  if (running && !Wanted) DatabaseErrorFmt(SDatabaseInTransaction, {FDatabaseName});
  if (!running && Wanted) DatabaseErrorFmt(SDatabaseNoTransaction, {FDatabaseName});
}

void TCairnDatabase::StartTransaction(const std::vector<std::string>* Tables) {
  CheckTransactionState(false);
  // Raised before the engine starts, so a handler that throws prevents the transaction. The commit
  // and rollback events follow the engine's success instead.
  if (FOnStartTransaction) FOnStartTransaction(*this);
  FHandle->StartTransaction(false, Tables);
}

void TCairnDatabase::Commit(bool ForceFlush) {
  CheckTransactionState(true);
  FHandle->CommitTransaction(ForceFlush, true);
  if (FOnCommit) FOnCommit(*this);
}

void TCairnDatabase::Rollback() {
  CheckTransactionState(true);
  FHandle->RollbackTransaction();
  if (FOnRollback) FOnRollback(*this);
}

bool TCairnDatabase::InTransaction() const {
  // A disconnected component answers false instead of raising an error.
  return Connected() && FHandle->InTransaction();
}

// ---- Backup and restore

bool TCairnDatabase::WithBackupEvents(
    const TSteppedProgressEvent& Progress, const TLogEvent& Log,
    const std::function<bool(bool SendProgress, bool SendLog)>& Run) {
  TCairnDatabaseManager& database = *FHandle;
  database.SetOnSteppedProgress([this, &Progress](std::string_view Step, uint16_t PercentDone) {
    if (Progress) Progress(*this, Step, PercentDone);
  });
  database.SetOnLog([this, &Log](std::string_view LogMessage) {
    if (Log) Log(*this, LogMessage);
  });
  // The callbacks refer to this call's arguments, so they must be gone from the engine database
  // when it returns or throws.
  TScopeExit clear([&database] {
    database.SetOnSteppedProgress(nullptr);
    database.SetOnLog(nullptr);
  });
  // The flags tell the engine whether there is a handler to send progress or log messages to.
  return Run(static_cast<bool>(Progress), static_cast<bool>(Log));
}

bool TCairnDatabase::Backup(std::string_view BackupName, std::string_view BackupDescription,
                            uint8_t Compression, const std::vector<std::string>* Tables) {
  CheckConnected();
  // Declared outside the branch because Tables may point to it until the backup ends. Only a null
  // Tables is filled in; an empty list goes to the engine as it is.
  std::vector<std::string> allTables;
  if (Tables == nullptr) {
    TStringList names;
    FHandle->ListTableNames(names);
    for (int32_t i = 0; i < names.Count(); ++i) allTables.push_back(names[i]);
    Tables = &allTables;
  }
  return WithBackupEvents(FOnBackupProgress, FOnBackupLog, [&](bool SendProgress, bool SendLog) {
    return FHandle->Backup(BackupName, BackupDescription, Compression, *Tables, SendProgress,
                           SendLog);
  });
}

bool TCairnDatabase::BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                                double& BackupDateTime, std::vector<std::string>& BackupTables) {
  CheckConnected();
  return FHandle->BackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TCairnDatabase::Restore(std::string_view BackupName, const std::vector<std::string>* Tables) {
  CheckConnected();
  std::vector<std::string> allTables;
  if (Tables == nullptr) {
    // A file whose head cannot be read restores nothing; the restore itself says why.
    std::string description;
    double dateTime = 0;
    // The table list comes from the backup file, not from the open database, so tables the
    // database lacks are included.
    FHandle->BackupInfo(BackupName, description, dateTime, allTables);
    Tables = &allTables;
  }
  return WithBackupEvents(FOnRestoreProgress, FOnRestoreLog, [&](bool SendProgress, bool SendLog) {
    return FHandle->Restore(BackupName, *Tables, SendProgress, SendLog);
  });
}

}  // namespace cairn
