#pragma once
// Transactions over the tables of one database. The engine keeps no log: a transaction's changes
// live in the table managers' caches (dirty buffers and headers with raised stamps) until commit
// writes them; rollback throws the caches away and re-reads the headers. The transaction bytes of
// the lock file keep other sessions from writing the tables involved and from starting
// transactions on them, and locks released inside the transaction stay taken until it ends.
//
// A database-wide transaction covers every open table of the database under the database
// transaction range; a restricted one covers the listed tables, whose transaction bytes are taken
// in ascending table ID so that two sessions with overlapping lists wait for each other instead
// of deadlocking. Commit and rollback run from the last table to the first.

#include <string>
#include <vector>

#include "engine/storage/table_journal.h"

namespace cairn {

class TCairnDatabaseManager;
class TCairnTableManager;

class TCairnDatabaseTransaction {
 public:
  explicit TCairnDatabaseTransaction(TCairnDatabaseManager& ADatabaseManager);
  TCairnDatabaseTransaction(const TCairnDatabaseTransaction&) = delete;
  TCairnDatabaseTransaction& operator=(const TCairnDatabaseTransaction&) = delete;

  // 10229 when a transaction runs already. A failed start rolls back the tables already started
  // and re-raises. A remote database takes no lock of the lock file: the server holds them.
  void StartTransaction(const std::vector<std::string>* TablesList);
  // Nothing outside a transaction. With ReleaseLocks the transaction ends once every table has
  // committed; without, the changes are written and the transaction keeps running with its
  // locks. A table that fails keeps the transaction running, so that the caller can retry or
  // roll back.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  void RollbackTransaction();

  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const { return FRestrictedTransaction; }
  // The tables of a restricted transaction in the order they were started.
  const std::vector<TCairnTableManager*>& TransactionTableManagers() const {
    return FTransactionTableManagers;
  }
  // A table opened while a database-wide transaction runs joins it.
  void JoinTransaction(TCairnTableManager& TableManager);
  // A table manager leaving the database leaves the transaction's list.
  void RemoveTableManager(TCairnTableManager* TableManager);

  // A listed name stands for its file-name part without a trailing data extension.
  std::string ListedTableName(const std::string& Name) const;

 private:
  // The tables the transaction covers, in start order.
  std::vector<TCairnTableManager*> CoveredTables() const;
  void RollbackTables(const std::vector<TCairnTableManager*>& Tables) noexcept;
  void EndTransaction();

  TCairnDatabaseManager& FDatabaseManager;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  bool FDatabaseLocked = false;
  std::vector<TCairnTableManager*> FTransactionTableManagers;
  // The database journal of commits over several tables, kept from one to the next.
  TCairnDatabaseJournal FCommitJournal;
};

}  // namespace cairn
