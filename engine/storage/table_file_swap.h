#pragma once
// Putting a table's new files in place of its old ones as one step. A restore, and any table
// maintenance that rebuilds a table's files (optimize, restructure, upgrade), writes the new files
// under other names and swaps them in only once all of them are written, so that a table never
// ends up with a data file and an index file from different times, and a process that dies at any
// point of the swap leaves a table that the next open finishes or undoes.
//
// On disk the swap keeps a journal beside the table (the table's name with ".swj"), held open by
// its writer while the swap runs:
//  1. The journal is written and synced, naming every file of the swap: the table's file, the new
//     file beside it, where the old one goes aside, its backup name. From here a process that
//     dies leaves the journal, and the next open removes the new files beside the table.
//  2. The new files are written (a restore) or brought beside the table (a rebuild in another
//     directory: moved, or, across file systems (11025), copied), then each is synced.
//  3. A record marking the journal ready, with each new file's size, is added and synced. From
//     here the next open finishes the swap as long as every new file is whole.
//  4. The old files go aside, each under a name of its own; the new files take the table's names.
//  5. Only then are the old ones deleted or kept under their backup names, and the journal goes.
// A failure in steps 2-4 puts back what moved and removes the new files; where even that fails
// (a disk that stays full), the journal stays for the next opener, which finds the new files gone
// and puts the old ones back. Neither the engine's file registry nor the operating-system layer
// moves or deletes a file that another handle holds open, and a rename never replaces an existing
// file, so a table open elsewhere makes the swap fail (11013) with the table as it was. In memory
// the same steps run without a journal.
//
// A repair, which writes the table in place, arms a swap of its copies of the table (the backup
// files) before it writes (steps 1-3 only): a repair that dies leaves the table to be put back
// from the copies at its next open, a failed one copies them back or, on a disk too full for
// that, carries the swap out, and one that went through drops the journal.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/support/os_layer.h"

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

// The swap journal's place beside the table: the table's name with this extension.
inline constexpr std::string_view TableSwapJournalExtension = ".swj";

// One swap of a table's files. Failures raise the file registry's code with Context (the table
// and its database).
class TCairnTableSwap {
 public:
  TCairnTableSwap(TCairnEngineManager& Engine, bool InMemory, std::string_view JournalName,
                  const TCairnErrorContext& Context);
  // A swap begun and not carried out: its new files beside the table and its journal go.
  ~TCairnTableSwap();
  TCairnTableSwap(const TCairnTableSwap&) = delete;
  TCairnTableSwap& operator=(const TCairnTableSwap&) = delete;

  // Step 1. A swap the table was left in is finished or undone first.
  void Begin(std::span<const TCairnTableFileSwap> Files);
  // Steps 2-5; the new files named beside the table must be complete by now.
  void CarryOut();
  // Steps 2 and 3 alone, for a swap kept ready while the table is written in place: a repair
  // arms the swap that puts its copies of the table back before it writes. From here the swap only
  // goes forward: a failure of CarryOut, or a swap neither carried out nor dropped, leaves the
  // journal for the next open to finish.
  void Arm();
  // The end of an armed swap not needed: the journal goes, every file stays as it is.
  void Drop() noexcept;

  // Tests see each step: after the journal is written (0) and after each later step (1, 2, ...).
  using TStepHook = void (*)(int32_t Step);
  static void SetStepHook(TStepHook Hook);

 private:
  struct TEntry {
    std::string Target;  // the table's file, as the directory spells it
    std::string Beside;  // the new file beside the table; empty: the table is to have none
    std::string Origin;  // where the new file is brought from; empty: written beside
    std::string Aside;   // where the old file goes aside; empty: there is none
    std::string Backup;  // where the old file is kept; empty: deleted
    bool Copied = false;
    int64_t Size = -1;
  };
  void WriteJournal(std::span<const uint8_t> Bytes, bool Append);
  // Steps 2 and 3.
  void MakeReady();
  void Stage(TEntry& Entry);
  // After a failure: what moved goes back and the new files go; false when something could not,
  // and the journal must stay.
  bool Undo(size_t AsideCount, size_t MovedInCount) noexcept;
  void EndJournal(bool Remove) noexcept;
  void Step();

  TCairnEngineManager& FEngine;
  bool FInMemory;
  std::string FJournalName;
  TCairnErrorContext FContext;
  std::vector<TEntry> FEntries;
  TOSFileHandle FJournalHandle = INVALID_OS_FILE_HANDLE;
  bool FBegun = false;
  bool FStaged = false;
  bool FArmed = false;
  int32_t FStep = 0;
};

// Begin and CarryOut in one, for new files already complete.
void SwapInTableFiles(TCairnEngineManager& Engine, bool InMemory, std::string_view JournalName,
                      std::span<const TCairnTableFileSwap> Files,
                      const TCairnErrorContext& Context);

// Finishes or undoes the swap whose journal a process that died left beside a table, as its
// steps tell; false when there is no journal. A swap finished removes the table's rollback
// journal (the table's name with ".jnl"), which belonged to the files it replaced. Raises 11013 while a living swap holds it, and the
// registry's code when a file cannot be moved.
bool RecoverTableSwap(TCairnEngineManager& Engine, const std::string& JournalName,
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
