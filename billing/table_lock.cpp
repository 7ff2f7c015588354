/*
 * Takes a lock on a whole table and gives it up again, asking the user whether to keep trying
 * while another workstation holds it. The constructor opens the table if needed and then locks it,
 * and two flags record which of these steps Release must undo. The destructor goes through Release
 * too, so an early call and the end of the scope share one path.
 */
#include "billing/table_lock.h"

#include "app/prompt_service.h"
#include "engine/access/table.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"

namespace bv {

using cairn::ECairnEngineError;
using cairn::TCairnTable;

std::string TableLockFailedText(std::string_view Description) {
  return "Unable to lock " + std::string(Description) +
         " table... this table is being updated by another job.";
}

void LockWholeTable(TCairnTable& Table, std::string_view Description, TPromptService& Prompt) {
  for (;;) {
    try {
      Table.LockTable();
      return;
    } catch (const ECairnEngineError& E) {
      if (E.ErrorCode() != cairn::CAIRN_LOCKED) throw;
      if (Prompt.Ask(pkError, TableLockFailedText(Description), pbRetryCancel) != paRetry) throw;
    }
  }
}

TWholeTableLock::TWholeTableLock(TCairnTable& Table, std::string_view Description,
                                 TPromptService& Prompt)
    : FTable(Table) {
  if (!FTable.Active()) {
    FTable.Open();
    FOpened = true;
  }
  try {
    LockWholeTable(FTable, Description, Prompt);
    FLocked = true;
  } catch (...) {
    // No destructor runs for an object whose constructor threw, so a table opened here must be
    // closed here.
    if (FOpened) FTable.Close();
    FOpened = false;
    throw;
  }
}

TWholeTableLock::~TWholeTableLock() {
  try {
    Release();
  } catch (...) {
    // A destructor must not throw; the unlock that failed ends with the session.
  }
}

void TWholeTableLock::Release() {
  if (!FLocked && !FOpened) return;
  const bool Locked = FLocked, Opened = FOpened;
  // Cleared before the work, so that if a step below throws, the destructor's own call finds
  // nothing left to do.
  FLocked = FOpened = false;
  if (!FTable.Active()) return;
  // The unlock and the close run even when the flush fails; the flush's error is raised after.
  std::exception_ptr Failure;
  try {
    FTable.FlushBuffers();
  } catch (...) {
    Failure = std::current_exception();
  }
  if (Locked) FTable.UnlockTable();
  if (Opened) FTable.Close();
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace bv
