#include "engine/storage/table_transaction.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_journal.h"
#include "engine/storage/table_manager.h"
#include "engine/support/os_layer.h"
#include "engine/support/utils.h"

namespace cairn {

// ---- One table's part

void TCairnTableManager::StartTransaction() {
  if (FReadOnly || FInTransaction) return;
  if (!IsRemote()) {
    // Inside the transaction nothing is written, so what an exclusive table has cached goes first.
    if (FExclusive) FlushBuffers(false, false, false, false, false);
    if (RestrictedTransaction()) {
      if (FTableManagerLocks != nullptr && FTableManagerLocks->TransLock())
        PerformChangeDetection();
    } else {
      // The database transaction range already covers the table's byte.
      if (FTableManagerLocks != nullptr) FTableManagerLocks->SetLockState(lsTransLocked, true);
      PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

void TCairnTableManager::RollbackTransaction() {
  if (FReadOnly || !FInTransaction) return;
  FInTransaction = false;
  std::exception_ptr failure;
  if (!IsRemote()) {
    try {
      FreeBuffers(true, true, false);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    UnlockAll(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!IsRemote() && RestrictedTransaction() && FTableManagerLocks != nullptr) {
    try {
      FTableManagerLocks->TransUnlock();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TCairnTableManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  // The flush writes only outside the transaction.
  FInTransaction = false;
  if (!ReleaseLocks) {
    // The writes in place keep readers out as every flush does: no other session reads a page
    // half written, and a journal only ever stands while its writer holds the write area.
    const bool restricted = !IsRemote() && RestrictedTransaction() && FTableManagerLocks != nullptr;
    bool tookWriteLock = false;
    try {
      if (restricted) {
        tookWriteLock = !FTableManagerLocks->InLockState(lsWriteLocked);
        FTableManagerLocks->WriteLock(false);
      }
      if (!IsRemote()) FlushBuffers(false, false, false, false, ForceFlush);
    } catch (...) {
      FInTransaction = true;
      if (tookWriteLock && FTableManagerLocks->InLockState(lsWriteLocked)) {
        try {
          FTableManagerLocks->WriteUnlock(false);
        } catch (...) {
        }
      }
      throw;
    }
    FInTransaction = true;
    if (tookWriteLock) FTableManagerLocks->WriteUnlock(false);
    return;
  }
  if (!IsRemote()) {
    const bool restricted = RestrictedTransaction() && FTableManagerLocks != nullptr;
    bool tookWriteLock = false;
    if (restricted) {
      try {
        // WriteLock answers whether it took the transaction byte, not the lock itself.
        tookWriteLock = !FTableManagerLocks->InLockState(lsWriteLocked);
        FTableManagerLocks->WriteLock(false);
      } catch (...) {
        // The changes stay cached: the caller may retry or roll back.
        FInTransaction = true;
        throw;
      }
    }
    std::exception_ptr failure;
    try {
      FlushBuffers(true, false, false, false, ForceFlush);
    } catch (...) {
      failure = std::current_exception();
    }
    // The record and table locks go while the transaction byte still keeps other writers out:
    // the writer the byte lets in next finds its records free instead of retrying on them. On a
    // failed flush too: the table is out of its transaction, and its locks must not outlive it.
    try {
      UnlockAll(true);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (restricted) {
      try {
        if (tookWriteLock) FTableManagerLocks->WriteUnlock(false);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      try {
        FTableManagerLocks->TransUnlock();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }
  UnlockAll(true);
}

void TCairnTableManager::StartUnitCommit(bool ForceFlush) {
  FInTransaction = false;
  FUnitWriteLock = false;
  if (RestrictedTransaction() && FTableManagerLocks != nullptr) {
    try {
      FUnitWriteLock = !FTableManagerLocks->InLockState(lsWriteLocked);
      FTableManagerLocks->WriteLock(false);
    } catch (...) {
      // The changes stay cached: the caller may retry or roll back.
      FUnitWriteLock = false;
      FInTransaction = true;
      throw;
    }
  }
  FJournal.SetStaged(true);
  FlushBuffers(true, false, false, false, ForceFlush);
}

void TCairnTableManager::EndUnitCommit() {
  FJournal.SetStaged(false);
  std::exception_ptr failure;
  // As at the end of a commit of its own: the record and table locks first, then the write lock
  // and the transaction byte.
  try {
    UnlockAll(true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (RestrictedTransaction() && FTableManagerLocks != nullptr) {
    try {
      if (FUnitWriteLock) FTableManagerLocks->WriteUnlock(false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    FUnitWriteLock = false;
    try {
      FTableManagerLocks->TransUnlock();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- The database's transaction

namespace {

// The tables of one commit as one unit: each table's journal stays after its flush until every
// table is written, and the database journal holding the commit decides after a crash that all
// of them go back or none. Clearing it is the commit. A commit that writes one table alone needs
// none: that table's journal decides. A commit that ends the transaction takes each step of the
// tables' flushes for all of them at once, so that every journal is synced together, then every
// table file: each file waits for the disk once.
class TCommitUnit {
  static std::string LeafName(const std::string& Name) {
    const size_t slash = Name.find_last_of("/\\");
    return slash == std::string::npos ? Name : Name.substr(slash + 1);
  }

 public:
  TCommitUnit(TCairnDatabaseManager& Database, TCairnDatabaseJournal& Journal,
              const std::vector<TCairnTableManager*>& Tables, bool ForceFlush, bool Staged)
      : FJournal(Journal) {
    for (TCairnTableManager* table : Tables)
      if (table->InTransaction() && table->Journal().Attached() && table->HasWritesToFlush())
        FTables.push_back(table);
    if (FTables.size() < 2) {
      FTables.clear();
      return;
    }
    const bool synced = ForceFlush || Database.SessionManager().FForceBufferFlush;
    // The journals name one another without their folder, the database's: a folder copied or
    // moved whole after a crash still finds its journals.
    std::vector<std::string> journals;
    for (TCairnTableManager* table : FTables)
      journals.push_back(LeafName(table->Journal().FileName()));
    TCairnErrorContext context;
    context.DatabaseName = Database.ProperDatabaseName();
    const uint64_t commit = FJournal.Begin(Database.SessionManager().Engine(), context,
                                           Database.Directory(), journals, synced);
    for (TCairnTableManager* table : FTables)
      table->Journal().SetDatabaseJournal(LeafName(FJournal.FileName()), commit);
    FStaged = Staged;
    if (!Staged) {
      try {
        FJournal.Sync();
      } catch (...) {
        Abandon();
        throw;
      }
    }
  }
  // Whether the commit takes its tables' steps together (CommitStaged).
  bool Staged() const { return FStaged; }
  ~TCommitUnit() {
    if (!FTables.empty()) Abandon();
  }
  TCommitUnit(const TCommitUnit&) = delete;
  TCommitUnit& operator=(const TCommitUnit&) = delete;

  // Every table is written: the commit stands.
  void Commit() {
    if (FTables.empty()) return;
    try {
      FJournal.Commit();
    } catch (...) {
      Abandon();
      throw;
    }
    for (TCairnTableManager* table : FTables) {
      table->Journal().SetDatabaseJournal({});
      try {
        // The database journal no longer holds the commit: the table journal covers nothing
        // whether or not its cleared header reaches the disk.
        table->Journal().Remove(false);
      } catch (...) {
        // Its commit is through: the next flush or opener drops it without rolling back.
        table->Journal().Forget();
      }
    }
    FTables.clear();
  }

  // Every table of Tables (the transaction's, in start order) commits, the last first; those of
  // the unit in steps taken together: the journals written, then synced (the database journal's
  // with them), then the writes in place, then the files synced, then the database journal
  // cleared. A failure takes back every table of the unit; the locks go in any case.
  void CommitStaged(const std::vector<TCairnTableManager*>& Tables, bool ForceFlush) {
    std::vector<TCairnTableManager*> started;
    std::exception_ptr failure;
    try {
      for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) {
        TCairnTableManager* table = *it;
        if (std::find(FTables.begin(), FTables.end(), table) == FTables.end()) {
          table->CommitTransaction(ForceFlush, true);
          continue;
        }
        started.push_back(table);
        table->StartUnitCommit(ForceFlush);
      }
      std::vector<TCairnSyncEntry> syncs;
      FJournal.AddSync(syncs);
      for (TCairnTableManager* table : FTables) table->Journal().AddJournalSync(syncs);
      SyncTogether(syncs);
      FJournal.Synced();
      for (TCairnTableManager* table : FTables) table->Journal().JournalSynced();
      for (TCairnTableManager* table : FTables) table->Journal().WriteStaged();
      syncs.clear();
      for (TCairnTableManager* table : FTables) table->Journal().AddFilesSync(syncs);
      SyncTogether(syncs);
      for (TCairnTableManager* table : FTables) table->Journal().FilesSynced();
      Commit();
    } catch (...) {
      failure = std::current_exception();
      if (!FTables.empty()) Abandon();
    }
    // A table whose write lock could not be taken is still in the transaction, with its locks.
    for (TCairnTableManager* table : started) {
      if (table->InTransaction()) continue;
      try {
        table->EndUnitCommit();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

  // A table failed: the tables written before it go back.
  void Abandon() noexcept {
    bool whole = true;
    for (TCairnTableManager* table : FTables) {
      TCairnTableJournal& journal = table->Journal();
      journal.SetDatabaseJournal({});
      if (journal.Open()) {
        if (!journal.RollBack()) whole = false;
        try {
          table->FreeBuffers(true, true, true);
        } catch (...) {
        }
      }
    }
    FTables.clear();
    // A table that could not go back is left to the next opener, with the database journal that
    // makes it roll back.
    FJournal.Abandon(whole);
  }

 private:
  TCairnDatabaseJournal& FJournal;
  std::vector<TCairnTableManager*> FTables;
  bool FStaged = false;
};

}  // namespace

TCairnDatabaseTransaction::TCairnDatabaseTransaction(TCairnDatabaseManager& ADatabaseManager)
    : FDatabaseManager(ADatabaseManager) {}

std::string TCairnDatabaseTransaction::ListedTableName(const std::string& Name) const {
  const std::string& extension = FDatabaseManager.SessionManager().Engine().DataExtension();
  return TableNameFromFileName(TrimTableName(Name), extension);
}

std::vector<TCairnTableManager*> TCairnDatabaseTransaction::CoveredTables() const {
  if (FRestrictedTransaction) return FTransactionTableManagers;
  std::vector<TCairnTableManager*> tables;
  for (int32_t i = 0; i < FDatabaseManager.TableManagerCount(); ++i)
    tables.push_back(FDatabaseManager.TableManager(i));
  return tables;
}

void TCairnDatabaseTransaction::RollbackTables(
    const std::vector<TCairnTableManager*>& Tables) noexcept {
  for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) {
    try {
      (*it)->RollbackTransaction();
    } catch (...) {
      // Every table is rolled back; the first failure is not worth stopping for.
    }
  }
}

void TCairnDatabaseTransaction::EndTransaction() {
  FInTransaction = false;
  FRestrictedTransaction = false;
  FTransactionTableManagers.clear();
}

void TCairnDatabaseTransaction::StartTransaction(const std::vector<std::string>* TablesList) {
  if (FInTransaction) {
    TCairnErrorContext context;
    context.DatabaseName = FDatabaseManager.ProperDatabaseName();
    FDatabaseManager.SessionManager().Engine().RaiseError(CAIRN_TRANSLOCK, context);
  }
  if (TablesList != nullptr) {
    FRestrictedTransaction = true;
    std::vector<TCairnTableManager*> tables;
    try {
      for (const std::string& listed : *TablesList) {
        const std::string name = ListedTableName(listed);
        TCairnTableManager* table = FDatabaseManager.FindTableManager(name);
        if (table == nullptr || !table->IsOpen())
          table = FDatabaseManager.OpenTable(name, {}, false, false, false, false, true, true);
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
      }
    } catch (...) {
      FRestrictedTransaction = false;
      throw;
    }
    // One order for every session: tables without a lock-file entry first, then by table ID.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TCairnTableManager* A, const TCairnTableManager* B) {
                       return A->TableID() < B->TableID();
                     });
    std::vector<TCairnTableManager*> started;
    try {
      for (TCairnTableManager* table : tables) {
        started.push_back(table);
        table->StartTransaction();
      }
    } catch (...) {
      RollbackTables(started);
      EndTransaction();
      throw;
    }
    FTransactionTableManagers = std::move(tables);
    FInTransaction = true;
    return;
  }

  FRestrictedTransaction = false;
  // The server holds a remote database's locks.
  const bool local = !FDatabaseManager.IsRemote();
  if (local) {
    FDatabaseManager.LockManager().TransLockDatabase();
    FDatabaseLocked = true;
  }
  const std::vector<TCairnTableManager*> tables = CoveredTables();
  try {
    for (TCairnTableManager* table : tables) table->StartTransaction();
  } catch (...) {
    RollbackTables(tables);
    if (local) {
      try {
        FDatabaseManager.LockManager().TransUnlockDatabase();
      } catch (...) {
      }
    }
    FDatabaseLocked = false;
    EndTransaction();
    throw;
  }
  FInTransaction = true;
}

void TCairnDatabaseTransaction::JoinTransaction(TCairnTableManager& TableManager) {
  if (FInTransaction && !FRestrictedTransaction) TableManager.StartTransaction();
}

void TCairnDatabaseTransaction::RemoveTableManager(TCairnTableManager* TableManager) {
  FTransactionTableManagers.erase(
      std::remove(FTransactionTableManagers.begin(), FTransactionTableManagers.end(), TableManager),
      FTransactionTableManagers.end());
}

void TCairnDatabaseTransaction::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (!FInTransaction) return;
  const std::vector<TCairnTableManager*> tables = CoveredTables();
  if (FRestrictedTransaction || FDatabaseManager.IsRemote()) {
    std::optional<TCommitUnit> unit;
    if (!FDatabaseManager.IsRemote())
      unit.emplace(FDatabaseManager, FCommitJournal, tables, ForceFlush, ReleaseLocks);
    if (unit && unit->Staged()) {
      unit->CommitStaged(tables, ForceFlush);
    } else {
      for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        (*it)->CommitTransaction(ForceFlush, ReleaseLocks);
      if (unit) unit->Commit();
    }
    if (ReleaseLocks) EndTransaction();
    return;
  }

  TCairnDatabaseLockManager& locks = FDatabaseManager.LockManager();
  // Readers of other sessions stay out while the changes of all tables are written.
  locks.TransWriteLockDatabase();
  std::exception_ptr failure;
  try {
    TCommitUnit unit(FDatabaseManager, FCommitJournal, tables, ForceFlush, ReleaseLocks);
    if (unit.Staged()) {
      unit.CommitStaged(tables, ForceFlush);
    } else {
      for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        (*it)->CommitTransaction(ForceFlush, ReleaseLocks);
      unit.Commit();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    locks.TransWriteUnlockDatabase();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // A failed table keeps the transaction, and its range, for the caller's rollback.
  if (failure) std::rethrow_exception(failure);
  if (ReleaseLocks) {
    locks.TransUnlockDatabase();
    FDatabaseLocked = false;
    EndTransaction();
  }
}

void TCairnDatabaseTransaction::RollbackTransaction() {
  if (!FInTransaction) return;
  RollbackTables(CoveredTables());
  const bool databaseWide = !FRestrictedTransaction;
  EndTransaction();
  if (databaseWide && FDatabaseLocked) {
    FDatabaseLocked = false;
    FDatabaseManager.LockManager().TransUnlockDatabase();
  }
}

}  // namespace cairn
