#pragma once
// Putting a table's new files in place of its old ones as one step. A restore (and any table
// maintenance that rebuilds a table's files) writes the new files under other names and swaps
// them in only once all of them are written, so that a table never ends up with a data file and
// an index file from different times.
//
// The old files go aside first, each under a name of its own; then the new files take the
// table's names; only then are the old ones deleted. A failure on the way puts back what was
// moved. Neither the engine's file registry nor the operating-system layer moves or deletes a file
// that another handle holds open, and a rename never replaces an existing file, so a table open
// elsewhere makes the swap fail (11013) with the table as it was.

#include <span>
#include <string>
#include <string_view>

#include "engine/support/engine_exception.h"

namespace cairn {

class TCairnEngineManager;

// The name a table file's replacement is written under until it is swapped in: the file's name
// with ".swp" appended, which no table's mask matches.
std::string SwapFileName(std::string_view FileName);

struct TCairnTableFileSwap {
  // The table's file; an existing one keeps the letter case it has.
  std::string FileName;
  // The complete file that takes its place; empty when the table is to have no such file.
  std::string NewFileName;
};

// Failures raise the file registry's code with Context (the table and its database).
void SwapInTableFiles(TCairnEngineManager& Engine, bool InMemory,
                      std::span<const TCairnTableFileSwap> Files,
                      const TCairnErrorContext& Context);

// An existing file's name as the directory (or the in-memory registry) spells it, found without
// regard to case; the name itself when there is no such file.
std::string ExistingFileSpelling(TCairnEngineManager& Engine, bool InMemory,
                                 std::string_view FileName);

}  // namespace cairn
