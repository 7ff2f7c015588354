#pragma once
// Putting a table's new files in place of its old ones as one step. A restore, and any table
// maintenance that rebuilds a table's files (optimize, restructure), writes the new files under
// other names and swaps them in only once all of them are written, so that a table never ends up
// with a data file and an index file from different times.
//
// New files written in another directory (a work database in the private directory) are first
// brought beside the table under temporary names: moved, or, when the move would cross file
// systems (11025), copied and synced, the originals being deleted only once the swap succeeded.
// Then the old files go aside, each under a name of its own; the new files take the table's
// names; only then are the old ones deleted or kept under their backup names. A failure on the way
// puts back what was moved. Neither the engine's file registry nor the operating-system layer
// moves or deletes a file that another handle holds open, and a rename never replaces an existing
// file, so a table open elsewhere makes the swap fail (11013) with the table as it was.

#include <span>
#include <string>
#include <string_view>

#include "engine/support/engine_exception.h"

namespace cairn {

class TCairnEngineManager;
class TCairnEngineFile;

// The name a table file's replacement is written under until it is swapped in: the file's name
// with ".swp" appended, which no table's mask matches.
std::string SwapFileName(std::string_view FileName);

struct TCairnTableFileSwap {
  // The table's file; an existing one keeps the letter case it has.
  std::string FileName;
  // The complete file that takes its place, beside the table or in another directory; empty when
  // the table is to have no such file.
  std::string NewFileName;
  // Where the old file is kept once the swap succeeded, replacing a file of that name; empty: the
  // old file is deleted.
  std::string BackupFileName;
};

// Failures raise the file registry's code with Context (the table and its database).
void SwapInTableFiles(TCairnEngineManager& Engine, bool InMemory,
                      std::span<const TCairnTableFileSwap> Files,
                      const TCairnErrorContext& Context);

// An existing file's name as the directory (or the in-memory registry) spells it, found without
// regard to case; the name itself when there is no such file.
std::string ExistingFileSpelling(TCairnEngineManager& Engine, bool InMemory,
                                 std::string_view FileName);

// Copies the whole of an open file into Target, which ends where the copy ends.
void CopyFileContents(TCairnEngineFile& Source, TCairnEngineFile& Target);
// Copies a closed file by name into a new file of another name (replacing one that no handle
// holds open) and syncs the copy to the disk.
void CopyFileByName(TCairnEngineManager& Engine, std::string_view SourceName, bool SourceInMemory,
                    std::string_view TargetName, bool TargetInMemory);

}  // namespace cairn
