#pragma once
// The database component: how the program names a database and connects to it, a directory of
// table files, the in-memory database "Memory", or a database on a server. It belongs to a
// session component and opens and closes that session's engine database, closes the datasets
// registered with it, brackets transactions and drives backup and restore. Datasets name it by
// its DatabaseName; a session makes a temporary one for a name no component has, and such a
// component, unlike a permanent one, may be named by a path.
//
// Names pass through "\" as the path separator ("/" is read as "\"); the engine maps them to the
// operating system's form.
//
// Thread contract: the component is used on the thread that owns its session; only the
// session's list of databases is locked (by the session).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/component.h"
#include "engine/access/database_client.h"

namespace cairn {

class TCairnDatabaseManager;
class TCairnSession;
class TCairnDatabase;
class TCairnParams;
class TCairnQuery;

using TCairnDatabaseNotifyEvent = std::function<void(TCairnDatabase& Sender)>;
using TSteppedProgressEvent =
    std::function<void(TCairnDatabase& Sender, std::string_view Step, uint16_t PercentDone)>;
using TLogEvent = std::function<void(TCairnDatabase& Sender, std::string_view LogMessage)>;

class TCairnDatabase : public TCairnComponent {
 public:
  // Belongs to its owner when that is a session (to the automatically named session placed on
  // the same owner, when there is one), else to the default session.
  explicit TCairnDatabase(TCairnComponent* AOwner = nullptr);
  // Disconnects and leaves its session.
  ~TCairnDatabase() override;

  static std::string_view EngineVersion();

  // ---- Connection

  // The engine database is open.
  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  TCairnDatabaseManager* Handle() const { return FHandle; }
  TCairnSession* Session() const { return FSession; }
  // Made by a session for a name no component had; the session frees it.
  bool Temporary() const { return FTemporary; }
  // Uses counted by the session's OpenDatabase and CloseDatabase.
  int32_t RefCount() const { return FRefCount; }
  // The engine database was handed over by the engine (a trigger's), not opened here.
  bool AcquiredHandle() const { return FAcquiredHandle; }
  // Takes an engine database as this component's, with its name and directory.
  void AcquireDatabaseManager(TCairnDatabaseManager& Database);

  // ---- Names (changed only while disconnected)

  const std::string& DatabaseName() const { return FDatabaseName; }
  // A permanent component refuses a path ("Database name '%s' is not valid"); a name another
  // component of the session has is refused unless that one is an unused temporary one, which
  // is freed.
  void SetDatabaseName(std::string_view Value);
  const std::string& Directory() const { return FDirectory; }
  // Trailing separators are removed (a lone root separator stays).
  void SetDirectory(std::string_view Value);
  const std::string& RemoteDatabase() const { return FRemoteDatabase; }
  // Leading and trailing separators are removed.
  void SetRemoteDatabase(std::string_view Value);
  const std::string& SessionName() const { return FSessionName; }
  // Binds to that session (an empty name: the default session) without activating it.
  void SetSessionName(std::string_view Value);
  bool KeepConnection() const { return FKeepConnection; }
  // Switching it off while no dataset uses the database disconnects.
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  // "Database name '%s' already exists" when another component of the session has the name,
  // unless that one is an unused temporary one, which is freed.
  void ValidateName(std::string_view Name);
  // Finds the session named SessionName (with Activate: "Session name '%s' is not valid" when
  // there is none, and the session is activated) and moves to it.
  void BindToSession(bool Activate);

  // ---- Datasets

  void RegisterClient(TCairnDatabaseClient* DataSet);
  void UnregisterClient(TCairnDatabaseClient* DataSet);
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TCairnDatabaseClient& GetDataSet(int32_t Index) const;
  // Closes the registered datasets, the last registered first.
  void CloseDataSets();

  // ---- Statements: the database connects, then a query (the given one, or one of its own)
  // runs the statement; the result is its count of rows affected.
  int32_t Execute(std::string_view SQL, const TCairnParams* Params = nullptr,
                  TCairnQuery* Query = nullptr);

  // ---- Transactions: a connected database only

  // All tables when Tables is null, else the listed ones.
  void StartTransaction(const std::vector<std::string>* Tables = nullptr);
  void Commit(bool ForceFlush = true);
  void Rollback();
  bool InTransaction() const;

  // ---- Backup and restore: a connected database only. Tables null: all tables (of the
  // database for a backup, of the backup file for a restore). The result is the engine's: false
  // with the reason in the log.

  bool Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
              const std::vector<std::string>* Tables = nullptr);
  bool BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                  double& BackupDateTime, std::vector<std::string>& BackupTables);
  bool Restore(std::string_view BackupName, const std::vector<std::string>* Tables = nullptr);

  // ---- Events

  void SetBeforeConnect(TCairnDatabaseNotifyEvent Value) { FBeforeConnect = std::move(Value); }
  void SetAfterConnect(TCairnDatabaseNotifyEvent Value) { FAfterConnect = std::move(Value); }
  void SetBeforeDisconnect(TCairnDatabaseNotifyEvent Value) {
    FBeforeDisconnect = std::move(Value);
  }
  void SetAfterDisconnect(TCairnDatabaseNotifyEvent Value) { FAfterDisconnect = std::move(Value); }
  void SetOnBackupProgress(TSteppedProgressEvent Value) { FOnBackupProgress = std::move(Value); }
  void SetOnBackupLog(TLogEvent Value) { FOnBackupLog = std::move(Value); }
  void SetOnRestoreProgress(TSteppedProgressEvent Value) { FOnRestoreProgress = std::move(Value); }
  void SetOnRestoreLog(TLogEvent Value) { FOnRestoreLog = std::move(Value); }
  void SetOnStartTransaction(TCairnDatabaseNotifyEvent Value) {
    FOnStartTransaction = std::move(Value);
  }
  void SetOnCommit(TCairnDatabaseNotifyEvent Value) { FOnCommit = std::move(Value); }
  void SetOnRollback(TCairnDatabaseNotifyEvent Value) { FOnRollback = std::move(Value); }

 private:
  friend class TCairnSession;

  void DoConnect();
  void DoDisconnect();
  void CheckConnected() const;
  void CheckDisconnected() const;
  void CheckTransactionState(bool Wanted) const;
  // Its session is going away.
  void SessionRemoved(TCairnSession& Session);
  void MoveToSession(TCairnSession* Session);
  // Runs a backup or restore with the engine database's progress and log pointed at the events.
  bool WithBackupEvents(const TSteppedProgressEvent& Progress, const TLogEvent& Log,
                        const std::function<bool(bool SendProgress, bool SendLog)>& Run);

  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  int32_t FRefCount = 0;
  bool FAcquiredHandle = false;
  // Set while the datasets close on the way to disconnecting: their releases leave the rest to
  // the disconnect under way.
  bool FDisconnecting = false;
  TCairnDatabaseManager* FHandle = nullptr;
  TCairnSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
  std::string FRemoteDatabase;
  std::vector<TCairnDatabaseClient*> FDataSets;
  TCairnDatabaseNotifyEvent FBeforeConnect;
  TCairnDatabaseNotifyEvent FAfterConnect;
  TCairnDatabaseNotifyEvent FBeforeDisconnect;
  TCairnDatabaseNotifyEvent FAfterDisconnect;
  TSteppedProgressEvent FOnBackupProgress;
  TSteppedProgressEvent FOnRestoreProgress;
  TLogEvent FOnBackupLog;
  TLogEvent FOnRestoreLog;
  TCairnDatabaseNotifyEvent FOnStartTransaction;
  TCairnDatabaseNotifyEvent FOnCommit;
  TCairnDatabaseNotifyEvent FOnRollback;
};

}  // namespace cairn
