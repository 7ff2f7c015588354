/*
 * Guards a table during an in-place change by holding backups that are either put back or dropped.
 * The constructor backs up the index first, then, for a whole table, the data under FCopyName;
 * Restore and Discard also start with the index and touch the data only if that name is set.
 * Either call sets FDone, which keeps the destructor from restoring again.
 */
#include "engine/cursor/table_safety_copy.h"

#include <exception>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

TCairnTableManager& Table(TCairnCursor& Cursor) {
  if (Cursor.TableManager() == nullptr) throw Exception("The cursor is not open");
  return *Cursor.TableManager();
}

}  // namespace

TCairnTableSafetyCopy::TCairnTableSafetyCopy(TCairnCursor& Cursor, TCairnDatabaseManager& Database,
                                             bool WholeTable)
    : FCursor(Cursor), FDatabase(Database) {
  FCursor.InternalBackupIndex(FDatabase);
  if (!WholeTable) return;
  try {
    FCopyName = FDatabase.GetTempTableName();
    if (FCopyName.empty()) FDatabase.SessionManager().Engine().RaiseError(CAIRN_OSEACCES);
    Table(FCursor).InternalBackupData(FDatabase, FCopyName);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the backups made so
    // far are dropped here, as a default Discard would do.
    try {
      FCursor.InternalRestoreIndex(FDatabase, true, true);
      if (!FCopyName.empty()) Table(FCursor).InternalRestoreData(FDatabase, FCopyName, true);
    } catch (...) {
      // The copy's own failure is the one to report.
    }
    throw;
  }
}

TCairnTableSafetyCopy::~TCairnTableSafetyCopy() {
  if (FDone) return;
  try {
    Restore();
  } catch (...) {
    // Nothing can report it here; the callers restore or discard on every path of their own.
  }
}

void TCairnTableSafetyCopy::Restore() {
  // Set first, so that a failure below does not make the destructor try again. Each step runs even
  // if an earlier one failed, and the first failure is rethrown at the end.
  FDone = true;
  std::exception_ptr failure;
  try {
    FCursor.InternalRestoreIndex(FDatabase, false, true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!FCopyName.empty()) {
    try {
      Table(FCursor).InternalRestoreData(FDatabase, FCopyName, false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  try {
    FCursor.FreeBuffers(false, true, true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TCairnTableSafetyCopy::Discard(bool RemoveIndexBackup) {
  FDone = true;
  FCursor.InternalRestoreIndex(FDatabase, true, RemoveIndexBackup);
  if (!FCopyName.empty()) Table(FCursor).InternalRestoreData(FDatabase, FCopyName, true);
}

}  // namespace cairn
