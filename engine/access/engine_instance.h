#pragma once
// The one process-wide engine: it owns the engine manager (installed as the process's manager
// while the instance lives), keeps the settings the engine takes at activation, the registry of
// every session component, and the start-up and shutdown events. Engine components (engine.h)
// are views on it; the settings' rules are theirs.
//
// Thread contract: activation, deactivation and Active take the instance's section; the registry
// operations take the registry's own. Deactivation holds both while it closes the sessions. The
// settings are plain fields set from the user-interface thread before activation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/functions.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/server_services.h"
#include "engine/storage/signature.h"
#include "engine/support/locale_string_list.h"
#include "engine/support/os_layer.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnSession;
class TCairnEngineInstance;
class TCairnEngineBridges;

enum TEngineType : uint8_t { etClient, etServer };

// The kinds of SQL statements as the components name them. The statement layer's codes differ
// from these ordinals for codes 6 to 17 (SQLStatementTypeOf).
enum TSQLStatementType : uint8_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stCreateIndex,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropIndex,
  stDropTable,
  stRenameTable,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore
};

// The statement layer's code of a statement kind as a TSQLStatementType; stUnknown for any code
// outside 1 to 22.
TSQLStatementType SQLStatementTypeOf(int32_t StatementKind);

// The engine's word lists: the locale string list with its partial searches.
using TCairnStringList = TCairnLocaleStringList;

using TCairnEngineNotifyEvent = std::function<void(TCairnEngineInstance& Sender)>;

class TCairnEngineInstance {
 public:
  static constexpr std::string_view DefaultLockFileName = "cairn.lck";

  // Creates the engine manager and installs it as the process's.
  TCairnEngineInstance();
  // Deactivates, frees the sessions the engine made itself and the engine manager.
  ~TCairnEngineInstance();
  TCairnEngineInstance(const TCairnEngineInstance&) = delete;
  TCairnEngineInstance& operator=(const TCairnEngineInstance&) = delete;

  TCairnEngineManager& EngineManager() { return *FEngineManager; }
  // The application's handlers of the engine's hooks, filled in from the engine component.
  TCairnEngineBridges& Bridges() { return *FBridges; }
  // The custom SQL functions the engine reads at activation.
  TCairnFunctions& Functions() { return FFunctions; }

  // ---- Activation

  // The engine manager is initialised.
  bool Active();
  // Activating: OnStartup, the engine manager's Initialize with the lock file name and the server
  // settings, then the administration and the main listener (nothing on a client engine); any
  // failure leaves the engine inactive. Deactivating: the listeners stop, every session that is
  // not engine-owned closes (the last registered first), the engine manager is reset, then
  // OnShutdown.
  void SetActive(bool Value);

  // ---- Session registry

  void AddSession(TCairnSession* Session);
  void RemoveSession(TCairnSession* Session);
  int32_t SessionCount();
  TCairnSession* GetSession(int32_t Index);
  // An empty name gives the default session; otherwise the first registered session of that
  // name, ignoring case, or none.
  TCairnSession* FindSession(std::string_view SessionName);
  // A registered session other than Except with that (non-empty) name, ignoring case.
  bool SessionNameInUse(std::string_view SessionName, const TCairnSession* Except);
  void GetSessionNames(TStringList& List);
  // The lowest number no session holds, now held.
  int32_t TakeSessionNumber();
  // A negative number is ignored.
  void ReleaseSessionNumber(int32_t Number);
  // Keeps a session the engine made (OpenSession) until the instance goes.
  TCairnSession* KeepSession(std::unique_ptr<TCairnSession> Session);

  // ---- Events

  void SetOnStartup(TCairnEngineNotifyEvent Value) { FOnStartup = std::move(Value); }
  void SetOnShutdown(TCairnEngineNotifyEvent Value) { FOnShutdown = std::move(Value); }

  // ---- The platform's dialogs, when the application provides them (tests stand in for them)

  // Asked for a table password when the session has no handler; it adds what the user types
  // through the session's IDBSession interface. True: try again.
  using TPasswordDialog = std::function<bool(TCairnSession& Session)>;
  // Asked for the remote login when the session has no handler; may change both texts.
  using TRemoteLoginDialog = std::function<bool(std::string& UserName, std::string& Password)>;
  const TPasswordDialog& PasswordDialog() const { return FPasswordDialog; }
  void SetPasswordDialog(TPasswordDialog Value) { FPasswordDialog = std::move(Value); }
  const TRemoteLoginDialog& RemoteLoginDialog() const { return FRemoteLoginDialog; }
  void SetRemoteLoginDialog(TRemoteLoginDialog Value) { FRemoteLoginDialog = std::move(Value); }

 private:
  friend class TCairnEngine;

  void Deactivate();

  std::unique_ptr<TCairnEngineManager> FEngineManager;
  TCairnFunctions FFunctions;
  // After the manager, so that it goes first and empties the manager's slots.
  std::unique_ptr<TCairnEngineBridges> FBridges;
  TCairnCriticalSection FSection;

  TCairnCriticalSection FRegistrySection;
  std::vector<TCairnSession*> FSessions;
  std::vector<bool> FSessionNumbers;
  std::vector<std::unique_ptr<TCairnSession>> FEngineSessions;

  // Settings the engine manager receives at activation; the others it holds itself.
  bool FFilterRecordCounts = true;
  std::string FLockFileName{DefaultLockFileName};
  TCairnServerArguments FServerSettings{
      .ServerName = "DAZORO",
      .ServerDescription = "Cairn Database Server",
      .ServerMainAddress = "",
      .ServerMainPort = 12005,
      .ServerMainThreadCacheSize = 10,
      .ServerAdminAddress = "",
      .ServerAdminPort = 12006,
      .ServerAdminThreadCacheSize = 1,
      .ServerEncryptedOnly = false,
      .ServerEncryptionPassword = std::string(DEFAULT_ENCRYPTION_PASSWORD),
      .ServerConfigFileName = "dazoro.scf",
      .ServerConfigPassword = std::string(DEFAULT_ENCRYPTION_PASSWORD),
  };

  TCairnEngineNotifyEvent FOnStartup;
  TCairnEngineNotifyEvent FOnShutdown;
  TPasswordDialog FPasswordDialog;
  TRemoteLoginDialog FRemoteLoginDialog;
};

}  // namespace cairn
