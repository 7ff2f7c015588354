/*
 * Switches the engine on and off and keeps the registry of session components working on it.
 * SetActive and Deactivate run under FSection, which also covers Active, so a state query waits
 * until a switch in progress is done. The session list, the owned sessions and the session numbers
 * are guarded by FRegistrySection instead. Deactivate takes the second lock while SetActive holds
 * the first, so code needing both must take FSection first. FSessions only points at sessions,
 * while those in FEngineSessions are owned here and freed by the destructor.
 */
#include "engine/access/engine_instance.h"

#include <algorithm>
#include <mutex>

#include "engine/access/engine.h"
#include "engine/access/engine_bridges.h"
#include "engine/access/session.h"
#include "engine/storage/server_admin.h"
#include "engine/support/utils.h"

namespace cairn {

// Code 4 gives stDelete and 22, the last entry, stRestore; 0, negative codes and anything from 23
// up give stUnknown. The order of the table is the mapping, so a new type must go at the position
// of its code.
TSQLStatementType SQLStatementTypeOf(int32_t StatementKind) {
  // Indexed by the statement layer's code.
  static constexpr TSQLStatementType Types[] = {
      stUnknown,           stSelect,      stInsert,      stUpdate,           stDelete,
      stCreateTable,       stAlterTable,  stEmptyTable,  stOptimizeTable,    stExportTable,
      stImportTable,       stVerifyTable, stRepairTable, stUpgradeTable,     stDropTable,
      stRenameTable,       stCreateIndex, stDropIndex,   stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,      stRestore};
  if (StatementKind < 1 || StatementKind >= static_cast<int32_t>(std::size(Types)))
    return stUnknown;
  return Types[StatementKind];
}

// The bridges are built from *FEngineManager, so the class must declare FEngineManager before
// FBridges: members are initialised in declaration order, whatever this list says.
TCairnEngineInstance::TCairnEngineInstance()
    : FEngineManager(std::make_unique<TCairnEngineManager>()),
      FBridges(std::make_unique<TCairnEngineBridges>(*this, *FEngineManager)) {
  SetEngineManager(FEngineManager.get());
}

TCairnEngineInstance::~TCairnEngineInstance() {
  try {
    SetActive(false);
  } catch (...) {
    // The instance goes regardless; the manager's own destructor drops what is left.
  }
  {
    std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
    // Each session is moved out and popped before it is destroyed, so the vector never holds a
    // half-destroyed entry while the session's destructor runs.
    while (!FEngineSessions.empty()) {
      std::unique_ptr<TCairnSession> session = std::move(FEngineSessions.back());
      FEngineSessions.pop_back();
      session.reset();
    }
    FSessions.clear();
  }
  // The bridges empty the engine's hook slots as they go, so they must be freed while the manager
  // still exists; FEngineManager itself is freed only after this body.
  FBridges.reset();
  SetEngineManager(nullptr);
}

// ---- Activation

bool TCairnEngineInstance::Active() {
  std::lock_guard<TCairnCriticalSection> guard(FSection);
  return FEngineManager->Initialized();
}

void TCairnEngineInstance::SetActive(bool Value) {
  std::lock_guard<TCairnCriticalSection> guard(FSection);
  // Asking for the current state does nothing, so the startup and shutdown handlers run only on a
  // real change.
  if (Value == FEngineManager->Initialized()) return;
  if (!Value) {
    Deactivate();
    return;
  }
  // Runs before the settings are read, so the handler can still change the lock file name or the
  // server arguments for this activation.
  if (FOnStartup) FOnStartup(*this);
  const TCairnServerArguments& server = FServerSettings;
  FEngineManager->Initialize(
      FLockFileName, server.ServerName, server.ServerDescription, server.ServerMainAddress,
      server.ServerMainPort, server.ServerMainThreadCacheSize, server.ServerAdminAddress,
      server.ServerAdminPort, server.ServerAdminThreadCacheSize, server.ServerEncryptedOnly,
      server.ServerEncryptionPassword, server.ServerConfigFileName, server.ServerConfigPassword);
  try {
    FEngineManager->ServerAdmin().StartAdminServer();
    FEngineManager->ServerAdmin().StartMainServer();
  } catch (...) {
    // A server that cannot listen is not an active engine.
    FEngineManager->ServerAdmin().StopAdminServer();
    FEngineManager->Reset();
    throw;
  }
}

void TCairnEngineInstance::Deactivate() {
  // The listeners stop first, outside the registry: stopping waits for the server's threads, and
  // a thread ending a client's session frees that session's callback component, which leaves
  // the registry.
  FEngineManager->ServerAdmin().StopMainServer();
  FEngineManager->ServerAdmin().StopAdminServer();
  std::lock_guard<TCairnCriticalSection> registry(FRegistrySection);
  // The last registered first. An engine-owned session's manager is not closed here; the reset
  // frees it, so such a component only lets go of it (deactivating it closes nothing).
  const std::vector<TCairnSession*> sessions = FSessions;
  // Both passes walk a copy, so a session leaving FSessions does not invalidate the iterators.
  // With A and C acquired and A, B, C, D registered in that order, the sequence is D, B, C, A.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
    if (!(*it)->Acquired()) (*it)->SetActive(false);
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
    if ((*it)->Acquired()) (*it)->SetActive(false);
  FEngineManager->Reset();
  // The shutdown handler finds the engine already reset, with both locks still held by this
  // thread.
  if (FOnShutdown) FOnShutdown(*this);
}

// ---- Session registry

void TCairnEngineInstance::AddSession(TCairnSession* Session) {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  FSessions.push_back(Session);
}

void TCairnEngineInstance::RemoveSession(TCairnSession* Session) {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  std::erase(FSessions, Session);
}

int32_t TCairnEngineInstance::SessionCount() {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  return static_cast<int32_t>(FSessions.size());
}

TCairnSession* TCairnEngineInstance::GetSession(int32_t Index) {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  // An index out of range throws std::out_of_range; a negative one becomes a huge size_t and
  // throws as well.
  return FSessions.at(static_cast<size_t>(Index));
}

TCairnSession* TCairnEngineInstance::FindSession(std::string_view SessionName) {
  if (SessionName.empty()) return DefaultSession();
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  // If names are equal, the session registered first is found. The lock ends with the search and
  // does not keep the returned session alive.
  for (TCairnSession* session : FSessions)
    if (CompareTextNoCase(session->SessionName(), SessionName) == 0) return session;
  return nullptr;
}

bool TCairnEngineInstance::SessionNameInUse(std::string_view SessionName,
                                            const TCairnSession* Except) {
  // An empty name never counts as taken, so many sessions may be unnamed. Except lets a session
  // test a name without colliding with itself.
  if (SessionName.empty()) return false;
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  return std::any_of(FSessions.begin(), FSessions.end(), [&](const TCairnSession* Session) {
    return Session != Except && CompareTextNoCase(Session->SessionName(), SessionName) == 0;
  });
}

void TCairnEngineInstance::GetSessionNames(TStringList& List) {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  List.Clear();
  for (const TCairnSession* session : FSessions) List.Add(session->SessionName());
}

int32_t TCairnEngineInstance::TakeSessionNumber() {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  const auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  // The lowest free number is taken: {true, false, true} gives 1, while {true, true} gives 2 and
  // grows the list. It is computed before push_back, which may invalidate the iterator.
  const auto number = static_cast<int32_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *free = true;
  return number;
}

void TCairnEngineInstance::ReleaseSessionNumber(int32_t Number) {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<size_t>(Number)] = false;
}

TCairnSession* TCairnEngineInstance::KeepSession(std::unique_ptr<TCairnSession> Session) {
  std::lock_guard<TCairnCriticalSection> guard(FRegistrySection);
  FEngineSessions.push_back(std::move(Session));
  // The pointer stays good when the vector grows, since only the unique_ptr moves and not the
  // session.
  return FEngineSessions.back().get();
}

}  // namespace cairn
