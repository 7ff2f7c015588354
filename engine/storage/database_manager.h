#pragma once
// The engine side of one open database of a session: a data directory, the in-memory database
// "Memory", or a database of a remote server. It keeps the database's open tables (one shared
// table manager per table, sorted by name), the lists of the cursors and SQL statements opened on
// it, the directory's lock file, the transaction state and backup and restore. Table names come
// from SQL text and from remote peers, so the database keeps them inside its directory.
//
// Every operation has a local branch and, for a remote session, one request to the server sent
// through the database's own send-and-receive, which serves the server's stepped-progress and log
// callbacks while it waits (engine/access/database_remote.cpp). Backup and restore are in
// database_backup.cpp, the tables' side of transactions in table_transaction.cpp.
//
// Thread contract: a database belongs to the thread of its session; nothing here locks. The lock
// file keeps it apart from other sessions and processes.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/database_events.h"
#include "engine/support/threads.h"

namespace cairn {

class TCairnDatabaseLockManager;
class TCairnDatabaseTransaction;
class TCairnReplyReader;
class TCairnRequestBuilder;
class TCairnSessionManager;
class TCairnTableManager;
class TStringList;
struct TCairnFieldDefinition;
struct TCairnIndexDefinition;
struct TCairnTableOptions;

inline constexpr size_t MaxDatabaseNameLength = 60;
// Table names are compared, and listed in transactions, by their first 60 characters.
inline constexpr size_t MaxTableNameKeyLength = 60;

class TCairnDatabaseManager : public TCairnHandleObject {
 public:
  // The name is cut to its first 60 characters. NewDirectory ends with a path separator, or is
  // empty for a remote database and for "Memory" without a path.
  TCairnDatabaseManager(TCairnSessionManager& Owner, std::string_view NewName,
                        std::string_view NewDirectory);
  // Resets without the cursors, then empties the lists: the statements and cursors are only
  // forgotten (their creators own them), the tables are closed before the lock file.
  ~TCairnDatabaseManager() override;
  TCairnDatabaseManager(const TCairnDatabaseManager&) = delete;
  TCairnDatabaseManager& operator=(const TCairnDatabaseManager&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& Directory() const { return FDirectory; }
  TCairnSessionManager& SessionManager() const { return FSessionManager; }
  // The name is "Memory" in any letter case.
  bool GetInMemory() const;
  bool IsRemote() const;
  bool IsEncrypted() const;
  bool Connected() const;
  // The database's name, or the directory without its separator when it has none. Every error
  // of the database names it.
  std::string ProperDatabaseName() const;
  int32_t ProgressPercent() const;
  // The server's version times 10,000 (41100 is 4.11) and build number.
  double RemoteEngineVersion() const;
  int32_t RemoteEngineBuildNumber() const;
  // The server's number of the database (a remote database only).
  int32_t RemoteID() const { return FRemoteID; }
  // A remote database's from the server's reply; a local one's from the lock file.
  bool ReadOnly();

  // The full name of a table's file in the database's directory. A table name that could
  // reach another directory (one holding "/", "\", ":" or "..") raises 11013 naming it.
  std::string TableFileName(std::string_view TableName, std::string_view Extension) const;
  // 11013 naming the table and the database when the database is read-only.
  void CheckNotReadOnly(std::string_view TableName);

  // ---- Use by the session

  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  bool Resetting() const { return FResetting; }
  // Frees the callback object, rolls back a local transaction and resets every statement; with
  // AResetCursors every cursor and then every table too.
  void Reset(bool AResetCursors);
  // Closed shared tables keep their files open.
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }

  // ---- Cursors and statements opened on the database. Removal tells the session first; while
  // the lists are emptied (FFreeing) it changes nothing.

  void AddCursor(TCairnDatabaseCursor* Cursor);
  void RemoveCursor(TCairnDatabaseCursor* Cursor);
  // The open cursor whose remote number is ID, none when there is none (a server's filter
  // callback names its cursor so).
  TCairnDatabaseCursor* FindCursorByRemoteID(int32_t ID) const;
  const std::vector<TCairnDatabaseCursor*>& Cursors() const { return FCursorList; }
  void AddStatementManager(TCairnDatabaseStatement* Statement);
  void RemoveStatementManager(TCairnDatabaseStatement* Statement);
  const std::vector<TCairnDatabaseStatement*>& StatementManagers() const {
    return FStatementManagerList;
  }
  void SetCursorEventHandlers(const TCairnDatabaseEventHandlers& Handlers);
  void SetStatementEventHandlers(const TCairnDatabaseEventHandlers& Handlers);

  // ---- Events of backup and restore

  void SetOnSteppedProgress(TCairnSteppedProgressEvent Value) {
    FOnSteppedProgress = std::move(Value);
  }
  void SetOnLog(TCairnLogEvent Value) { FOnLog = std::move(Value); }
  // A copy's progress as a step: the file's name without its extension and " (data)",
  // " (indexes)" or " (BLOBs)" by the extension; a file of another extension gives none.
  void CopyProgress(std::string_view FileName, uint16_t PercentDone);
  void DoSteppedProgress(std::string_view Step, uint16_t PercentDone);
  void DoLog(std::string_view LogMessage);
  // An object the application hangs on the database; freed by the next reset.
  TCairnBaseObject* CallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
  void SetCallbackDatabaseObject(std::unique_ptr<TCairnBaseObject> Value) {
    FCallbackDatabaseObject = std::move(Value);
  }

  // ---- Tables

  // The names of the database's tables, without extension, in name order (request 50 remote).
  void ListTableNames(TStringList& TableNameList);
  // Creates the table's files through an exclusive manager and returns it open (one use). 11013
  // on a read-only database and when a manager of that name is in use or in a transaction.
  // KeepInMemory: a temporary table whose files stay in memory, the manager's alone, until they
  // outgrow the engine's result memory (TCairnTableManager::KeepInMemory); the directory is not
  // asked whether it can be written before then.
  TCairnTableManager* CreateTable(std::string_view NewTableName, const TCairnTableOptions& Options,
                                  std::span<const TCairnFieldDefinition> FieldDefinitions,
                                  int32_t NumberOfIndexes,
                                  std::span<const TCairnIndexDefinition> IndexDefinitions,
                                  bool IsTemporary = false, bool UseTemporaryFlag = false,
                                  bool IsResultSet = false, bool KeepInMemory = false);
  // The table's shared manager, opened and counted as used. ExistingErrorTableName is the name
  // its errors give. 11013 when another user of the database holds it exclusively or it is asked
  // exclusively while in use. A system open counts no use and returns an open table at once.
  // Counts a client use unless exactly one of IsResultSet and IsSourceTable is set; joins a
  // running database-wide transaction unless it is for a result set.
  TCairnTableManager* OpenTable(std::string_view ExistingTableName,
                                std::string_view ExistingErrorTableName = {},
                                bool IsExclusive = false, bool IsTemporary = false,
                                bool IsResultSet = false, bool IsSourceTable = false,
                                bool IsSystemOpen = false, bool DoHeaderChecks = true);
  // Releases one use (and client use, by OpenTable's rule); the manager leaves the database when
  // no use and no transaction remain, unless the database keeps its shared tables open. 11010
  // naming it when the manager is not this database's.
  void CloseTable(TCairnTableManager* ExistingTableManager, bool FreeIfTemporary = true,
                  bool IsResultSet = false, bool IsSourceTable = false, bool IsSystemOpen = false);
  // 11013 on a read-only database and while a cursor uses the table.
  void DeleteTable(std::string_view ExistingTableName);
  void RenameTable(std::string_view ExistingTableName, TCairnDatabaseManager& NewDatabaseManager,
                   std::string_view NewTableName, bool BackupExtensions);
  // Open here, or (unless OpenOnly) its data file exists (request 450 remote). The name may carry
  // the data extension; IsTemporary looks for the temporary one.
  bool TableExists(std::string_view SearchTableName, bool OpenOnly = false,
                   bool IsTemporary = false);
  // A table name not yet used in the directory (five digits of the thread id and the first free
  // counter value). Locally its data file is reserved, so no other thread or process gets the
  // same name, and creating the table takes the reservation over; a remote database asks the
  // server whether each name exists (request 450).
  std::string GetTempTableName();
  // A table name for a table kept in memory (CreateTable's KeepInMemory), formed as
  // GetTempTableName's but from a counter of this database and without a look at the directory:
  // unused only among the tables this database has open, which is all such a table needs.
  std::string GetMemoryTableName();
  // Binary search by name, trimmed and without regard to case: true and the position when
  // found, else false and the insertion point.
  bool FindTableManager(std::string_view TableName, int32_t& Position) const;
  TCairnTableManager* FindTableManager(std::string_view TableName) const;
  int32_t TableManagerCount() const { return static_cast<int32_t>(FTableManagers.size()); }
  TCairnTableManager* TableManager(int32_t Index) const {
    return FTableManagers[static_cast<size_t>(Index)].get();
  }
  bool HasOpenTables() const { return !FTableManagers.empty(); }
  // A transaction is open, or a table or the lock file holds a lock that others could wait for.
  bool HoldsWork() const;

  // The database's lock file, opened on first use (a local database only).
  TCairnDatabaseLockManager& LockManager();

  // ---- Transactions. A local database fires the engine's transaction trigger after each start,
  // ending commit and rollback unless SuppressTriggers.

  // All tables of the database when TablesList is null, else the listed ones. 11013 on a
  // read-only database and 10229 while a transaction runs: callers that may find one running
  // test InTransaction first.
  void StartTransaction(bool NoRemoteCall = false,
                        const std::vector<std::string>* TablesList = nullptr);
  // The table list comes second: a list given first would be taken for NoRemoteCall.
  void StartTransaction(const std::vector<std::string>* TablesList) = delete;
  // Nothing outside a transaction or on a read-only database. Without ReleaseLocks the changes
  // are written and the transaction keeps running with its locks. Ending closes the tables no
  // cursor uses any more.
  void CommitTransaction(bool ForceFlush = true, bool ReleaseLocks = true,
                         bool NoRemoteCall = false);
  void RollbackTransaction(bool NoRemoteCall = false);
  // Commits a running transaction with a forced flush (before a backup or a restore).
  void CheckTransaction();
  bool InTransaction() const;
  bool RestrictedTransaction() const;
  TCairnDatabaseTransaction& Transaction() { return *FTransaction; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }

  // ---- Backup and restore (database_backup.cpp; remote: the work runs on the server with the
  // name taken as a server path). None raises: a failure is logged and the result is false.

  // One backup file of the listed tables; Compression 0 to 9.
  bool Backup(std::string_view BackupName, std::string_view BackupDescription, uint8_t Compression,
              const std::vector<std::string>& BackupTables, bool SendProgress = true,
              bool SendLog = true);
  // The head of a backup file: false for a missing, busy or foreign file.
  bool BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                  double& BackupDateTime, std::vector<std::string>& BackupTables);
  // The listed tables from a backup file; false when one of them is not in it.
  bool Restore(std::string_view BackupName, const std::vector<std::string>& BackupTables,
               bool SendProgress = true, bool SendLog = true);

  // ---- The database's send-and-receive (engine/access/database_remote.cpp): one request whose
  // first parameter is the database's remote number, the server's stepped-progress and log
  // callbacks served while it runs, the server's error raised.
  void RemoteRequest(uint16_t RequestCode, const std::function<void(TCairnRequestBuilder&)>& Pack,
                     const std::function<void(TCairnReplyReader&)>& Unpack);

  // The rights of the session's user on the database (a server session sets them).
  int32_t FServerRights = 0;

 private:
  friend class TCairnSessionManager;

  // The access error for a table that is open elsewhere or in a transaction.
  [[noreturn]] void RaiseTableInUse(std::string_view TableName) const;
  // Opened tables that no cursor uses any more leave the list after a transaction.
  void CloseUnusedTables() noexcept;
  void FireTransactionTrigger(uint8_t TriggerType, const std::vector<std::string>* TablesList);
  void RemoveTableManagerAt(int32_t Position);
  void SetRemoteState(int32_t RemoteID, bool ReadOnly);

  bool LocalBackup(std::string_view BackupName, std::string_view BackupDescription,
                   uint8_t Compression, const std::vector<std::string>& BackupTables);
  bool LocalBackupInfo(std::string_view BackupName, std::string& BackupDescription,
                       double& BackupDateTime, std::vector<std::string>& BackupTables);
  bool LocalRestore(std::string_view BackupName, const std::vector<std::string>& BackupTables);

  // The remote branches (engine/access/database_remote.cpp).
  void RemoteListTableNames(TStringList& TableNameList);
  bool RemoteTableExists(std::string_view SearchTableName);
  void RemoteStartTransaction(const std::vector<std::string>* TablesList);
  void RemoteCommitTransaction(bool ForceFlush, bool ReleaseLocks);
  void RemoteRollbackTransaction();
  bool RemoteBackup(std::string_view BackupName, std::string_view BackupDescription,
                    uint8_t Compression, const std::vector<std::string>& BackupTables,
                    bool SendProgress, bool SendLog);
  bool RemoteBackupInfo(std::string_view BackupName, std::string& BackupDescription,
                        double& BackupDateTime, std::vector<std::string>& BackupTables);
  bool RemoteRestore(std::string_view BackupName, const std::vector<std::string>& BackupTables,
                     bool SendProgress, bool SendLog);

  TCairnSessionManager& FSessionManager;
  int32_t FRemoteID = 0;
  std::string FName;
  std::string FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  bool FFreeing = false;
  uint16_t FUseCount = 0;
  uint32_t FMemoryTableCounter = 0;
  bool FResetting = false;
  bool FSuppressTriggers = false;
  TCairnSteppedProgressEvent FOnSteppedProgress;
  TCairnLogEvent FOnLog;
  std::unique_ptr<TCairnBaseObject> FCallbackDatabaseObject;
  std::vector<TCairnDatabaseCursor*> FCursorList;
  std::vector<TCairnDatabaseStatement*> FStatementManagerList;
  // Declared before the tables so that they go first.
  std::unique_ptr<TCairnDatabaseLockManager> FLockManager;
  // Sorted by name.
  std::vector<std::unique_ptr<TCairnTableManager>> FTableManagers;
  std::unique_ptr<TCairnDatabaseTransaction> FTransaction;
};

// True when a table name stays a plain name inside its database's directory.
bool IsPlainTableName(std::string_view TableName);
// The name without leading and trailing blanks, as table names are compared.
std::string TrimTableName(std::string_view TableName);
// A directory trimmed, with a path separator added unless it is empty or ends with one.
std::string WithTrailingSeparator(std::string_view Directory);

}  // namespace cairn
