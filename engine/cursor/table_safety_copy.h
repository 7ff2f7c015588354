#pragma once
// The table as it was before an operation that changes it in place (an index build, an index
// rebuild of a restructure): the index file's backup, and, when the operation may leave records
// out, copies of the data and BLOB files. Restoring puts all of them back, so that a stopped or
// failed operation never leaves an index pointing at records it removed.

#include <string>

namespace cairn {

class TCairnCursor;
class TCairnDatabaseManager;

class TCairnTableSafetyCopy {
 public:
  // Backs up the open table of Cursor into Database's directory: the index file under the index
  // backup name, with WholeTable the data and BLOB files under a name Database gives out.
  TCairnTableSafetyCopy(TCairnCursor& Cursor, TCairnDatabaseManager& Database, bool WholeTable);
  // Neither restored nor kept: the table is put back.
  ~TCairnTableSafetyCopy();
  TCairnTableSafetyCopy(const TCairnTableSafetyCopy&) = delete;
  TCairnTableSafetyCopy& operator=(const TCairnTableSafetyCopy&) = delete;

  // Puts the table back as it was, drops the cursor's buffers and reads the headers and index
  // definitions again.
  void Restore();
  // The operation succeeded: the copies go, the index backup too when RemoveIndexBackup (else it
  // is kept beside the table).
  void Discard(bool RemoveIndexBackup = true);

 private:
  TCairnCursor& FCursor;
  TCairnDatabaseManager& FDatabase;
  std::string FCopyName;
  bool FDone = false;
};

}  // namespace cairn
