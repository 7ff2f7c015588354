#pragma once
// An engine database as the storage layer sees it: a directory, or the in-memory database, with
// the names of the files of its tables. Table names come from SQL text and from remote peers, so
// the database keeps them inside its directory.
//
// It also keeps, in their simplest local form, what the table layer needs of a database: its lock
// file, its open tables found by name, the creation, deletion and renaming of tables, a
// transaction over its tables and the passwords its tables are opened with. The session layer
// gives these their full form.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"

namespace cairn {

class TCairnDatabaseLockManager;
class TCairnDatabaseTransaction;
class TCairnPasswordList;
class TCairnSessionManager;
class TCairnTableManager;
struct TCairnFieldDefinition;
struct TCairnIndexDefinition;
struct TCairnTableOptions;

class TCairnDatabaseManager : public TCairnBaseObject {
 public:
  TCairnDatabaseManager(TCairnSessionManager& ASessionManager, std::string_view AName,
                        std::string_view ADirectory);
  // Rolls back a running transaction and closes every table before the lock file goes.
  ~TCairnDatabaseManager() override;
  TCairnDatabaseManager(const TCairnDatabaseManager&) = delete;
  TCairnDatabaseManager& operator=(const TCairnDatabaseManager&) = delete;

  const std::string& Name() const { return FName; }
  // Ends with a path separator.
  const std::string& Directory() const { return FDirectory; }
  TCairnSessionManager& SessionManager() const { return FSessionManager; }
  bool GetInMemory() const;

  // The full name of a table's file in the database's directory. A table name that could
  // reach another directory (one holding "/", "\", ":" or "..") raises 11013 naming it.
  std::string TableFileName(std::string_view TableName, std::string_view Extension) const;
  // A table name not yet used in the directory (five digits of the thread id and the first free
  // counter value). Its data file is reserved, so no other thread or process gets the same name;
  // creating the table takes the reservation over.
  std::string GetTempTableName();
  std::string ProperDatabaseName() const;

  // ---- Tables

  // The table's manager, opened and counted as used; 11013 when another user of the database
  // holds it exclusively or it is asked exclusively while in use. Joins a running database-wide
  // transaction.
  TCairnTableManager* OpenTable(std::string_view TableName, bool IsExclusive = false,
                                bool DoHeaderChecks = true, bool IsSystemOpen = false);
  // Releases one use; the manager leaves the database when no use and no transaction remain
  // (its files stay open when the database keeps tables open and it is shared). 11010 when the
  // manager is not this database's.
  void CloseTable(TCairnTableManager* TableManager, bool IsSystemOpen = false);
  // Creates the table's files through an exclusive manager and returns it open (one use). 11013
  // when a manager of that name is in use or in a transaction.
  TCairnTableManager* CreateTable(std::string_view TableName, const TCairnTableOptions& Options,
                                  std::span<const TCairnFieldDefinition> FieldDefinitions,
                                  int32_t NumberOfIndexes,
                                  std::span<const TCairnIndexDefinition> IndexDefinitions);
  // 11013 while a cursor uses the table.
  void DeleteTable(std::string_view TableName);
  void RenameTable(std::string_view TableName, TCairnDatabaseManager& NewDatabaseManager,
                   std::string_view NewTableName, bool BackupExtensions);
  bool TableExists(std::string_view TableName);
  // Binary search by name, trimmed and without regard to case: true and the position when
  // found, else false and the insertion point.
  bool FindTableManager(std::string_view TableName, int32_t& Position) const;
  TCairnTableManager* FindTableManager(std::string_view TableName) const;
  int32_t TableManagerCount() const { return static_cast<int32_t>(FTableManagers.size()); }
  TCairnTableManager* TableManager(int32_t Index) const {
    return FTableManagers[static_cast<size_t>(Index)].get();
  }

  // Closed shared tables keep their files open.
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { FKeepTablesOpen = Value; }

  // The database's lock file, opened on first use.
  TCairnDatabaseLockManager& LockManager();
  // The passwords its tables are opened and created with.
  TCairnPasswordList& Passwords();

  // ---- Transactions (table_transaction.h)

  // All tables of the database when TablesList is null, else the listed ones.
  void StartTransaction(const std::vector<std::string>* TablesList = nullptr);
  void CommitTransaction(bool ForceFlush = true, bool ReleaseLocks = true);
  void RollbackTransaction();
  bool InTransaction() const;
  bool RestrictedTransaction() const;
  TCairnDatabaseTransaction& Transaction() { return *FTransaction; }

 private:
  // The access error for a table that is open elsewhere or in a transaction.
  [[noreturn]] void RaiseTableInUse(std::string_view TableName) const;
  TCairnSessionManager& FSessionManager;
  std::string FName;
  std::string FDirectory;
  bool FKeepTablesOpen = false;
  std::unique_ptr<TCairnPasswordList> FPasswords;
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

}  // namespace cairn
