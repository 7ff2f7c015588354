#pragma once
// The whole-table lock a billing run holds on a table (the invoices while they print or post, the
// balances while they post, the payments while they post), so that no other workstation changes
// them meanwhile.
//
// While another workstation holds a lock on the table the error
//   "Unable to lock " + Description + " table... this table is being updated by another job."
// offers Retry (try again, as often as the user likes) and Cancel (the lock error is raised again).
// Other errors (a missing table, a damaged file) are raised at once, without the question.
//
// Use:
//   TWholeTableLock Invoices(*tblARInv, "Invoices", Prompt);            // opens and locks
//   TWholeTableLock Balances(*tblCBalance, "Customer Balance", Prompt);  // after the invoices
//   ... post ...
//   // leaving the scope flushes, unlocks and closes, the balances first: in every case
//
// Thread contract: the user-interface thread only, as every dataset.

#include <string>
#include <string_view>

namespace cairn {
class TCairnTable;
}

namespace bv {

class TPromptService;

// "Unable to lock Invoices table... this table is being updated by another job."
std::string TableLockFailedText(std::string_view Description);

// Locks the whole of Table, which must be open, asking Retry/Cancel while it is held elsewhere.
void LockWholeTable(cairn::TCairnTable& Table, std::string_view Description,
                    TPromptService& Prompt);

// Opens Table when closed and locks it whole (LockWholeTable); on leaving, flushes its buffers,
// unlocks it and closes it when it opened it. A lock that fails closes what it opened.
class TWholeTableLock {
 public:
  TWholeTableLock(cairn::TCairnTable& Table, std::string_view Description, TPromptService& Prompt);
  ~TWholeTableLock();
  TWholeTableLock(const TWholeTableLock&) = delete;
  TWholeTableLock& operator=(const TWholeTableLock&) = delete;

  // Flushes, unlocks and closes now (what the destructor does); a second call does nothing.
  void Release();

 private:
  cairn::TCairnTable& FTable;
  bool FOpened = false;
  bool FLocked = false;
};

}  // namespace bv
