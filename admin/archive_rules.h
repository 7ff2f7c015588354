#pragma once
// Moving old rows of the six history tables into their archive twins of the same data directory
// and back, and the dates an archive holds. Each table's move is one transaction of the main
// database (the copy and the delete together); a move of the row limit or more is refused. A
// request restored keeps its items: they are pointed at the number it receives on its return.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

enum TArchiveAction : uint8_t { aaArchive = 0, aaRestore = 1, aaShowStats = 2 };

// One entry of the list "Files to Archive:".
struct TArchiveEntry {
  const char* Caption;       // the list's text
  const char* WorkingTable;  // as the schema names it
  const char* ArchiveTable;
  const char* DateColumn;
  const char* Columns;        // the moved columns, quoted, comma-separated
  const char* LimitNoun;      // "delivery records" ...: the refusal of too many rows
  const char* StatsNoun;      // "delivery" ...: "Earliest delivery archived: "
  const char* ArchivedLabel;  // "Deliveries archived (" ...: the History row's event
  const char* RestoredLabel;
  bool Compact;        // the working table is compacted after archiving
  bool TimeStamped;    // the date column holds a time too (History's Tran_Date)
  bool KeepsRecordID;  // a request: the archive keeps its Record_ID as Original_Record_ID
};

inline constexpr int ArchiveEntryCount = 6;
const std::array<TArchiveEntry, ArchiveEntryCount>& ArchiveEntries();

// The program's limit: a move of this many rows or more is refused.
inline constexpr int64_t ArchiveRowLimit = 300000;

inline constexpr const char* CompletedArchiveText = "Completed all archive actions.";
inline constexpr const char* CompletedRestoreText = "Completed all restore actions.";
inline constexpr const char* NoEntriesText = "There were no entries in that time period.";
inline constexpr const char* NothingArchivedText = "Nothing archived";

// The texts the run shows.
std::string MissingArchiveText(const TArchiveEntry& Entry);
std::string TooManyRowsText(const TArchiveEntry& Entry, TArchiveAction Action);
std::string StatisticsText(const TArchiveEntry& Entry, const std::string& Earliest,
                           const std::string& Latest);
std::string ArchiveHistoryEvent(const TArchiveEntry& Entry, TArchiveAction Action, int64_t Count,
                                cairn::TDateTime Start, cairn::TDateTime End);

// What one entry of a run did.
enum TArchiveOutcome : uint8_t {
  aoMissingTable,  // the archive table's file is not in the data directory
  aoNoRows,
  aoTooMany,
  aoMoved,
  aoMoveFailed,  // rolled back whole
  aoShownStats,
};
struct TArchiveEntryResult {
  int Entry = 0;
  TArchiveOutcome Outcome = aoNoRows;
  int64_t Count = 0;
};

class TArchiveRun {
 public:
  // RowLimit: the program's is ArchiveRowLimit (the refusal's text names it whatever the value).
  explicit TArchiveRun(TDataModule1& Module, int64_t RowLimit = ArchiveRowLimit);

  // Processes the entries (indexes into ArchiveEntries, taken in list order) with the dates
  // inclusive, showing every outcome through the module's prompts, then the closing text. An
  // error outside a move is shown and ends the run.
  std::vector<TArchiveEntryResult> Run(TArchiveAction Action, cairn::TDateTime Start,
                                       cairn::TDateTime End, std::vector<int> Entries);

  // The rows of the entry's source table in the range (the working table when archiving, the
  // archive when restoring).
  int64_t CountRows(const TArchiveEntry& Entry, TArchiveAction Action, cairn::TDateTime Start,
                    cairn::TDateTime End);
  // Copies and deletes the range in one transaction; false (rolled back, the warning shown)
  // when it failed.
  bool MoveData(const TArchiveEntry& Entry, TArchiveAction Action, cairn::TDateTime Start,
                cairn::TDateTime End);
  // Optimises the working table with every dataset of the module closed, then reopens those
  // that were open.
  void CompactTable(const TArchiveEntry& Entry);

 private:
  bool ArchiveFileExists(const TArchiveEntry& Entry) const;
  void ShowStatistics(const TArchiveEntry& Entry);
  void Status(const std::string& Line, int Percent);
  TDataModule1& FModule;
  int64_t FRowLimit;
  std::string FStatus;
};

}  // namespace bv
