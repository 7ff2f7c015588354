#pragma once
// The custom and filtered-client mail merges as merge files (app/merge_file.h): a stored
// statement of table Queries run with its one parameter and written whole, or sixteen columns of
// each client the main window's filter shows, in its order. Both can add a History row for each
// person written.
//
//   const std::vector<std::string> Names = MergeQueryNames(Core);
//   TCustomMerge Merge(Core, SQL);
//   if (const auto Name = Merge.ParameterName()) Merge.SetParameter(AskedText);
//   const size_t Rows = Merge.Run(FileName, {.PostToHistory = true});

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/query_runner.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TIniFile;

inline constexpr std::string_view NoQueryRecordsText = "The query returned no records to export!";
inline constexpr std::string_view FinishedMergeText = "Finished creating the mail-merge file.";
inline constexpr std::string_view ExportingClientDataText = "Exporting client data...";
inline constexpr std::string_view NoFilteredClientsText =
    "There are no client records matching that filter!";
inline constexpr std::string_view MergeHistoryDefaultText =
    "Client data exported to mail-merge file.";

// The names of table Queries holding "SELECT", "EXPORT" or "MERGE" in any letter case, sorted.
std::vector<std::string> MergeQueryNames(TDataModule1& Core);
// Whether the statement mentions PERSON_ID, in any letter case (the History box's state).
bool MentionsPersonID(std::string_view SQL);

// Why a stored statement cannot feed a merge, or "" when it can: a merge only reads, so its text
// must be one SELECT (words inside string literals and comments aside) without INTO.
inline constexpr std::string_view MergeSelectOnlyText =
    "Only a single SELECT statement (without INTO) can be used for a mail merge.";
std::string MergeStatementRefusal(std::string_view SQL);

// The name a statement's first parameter is asked by: after the first colon, up to the next
// double quote when the name begins with one (quotes dropped), else up to the first blank or
// line break. None without a colon.
std::optional<std::string> QueryParameterName(std::string_view SQL);

// The History row of a merge: the text of "History entry:", or the default when it is empty.
std::string MergeHistoryEvent(std::string_view Entry);

struct TMergeOptions {
  bool PostToHistory = false;
  std::string HistoryEntry;
};

class TCustomMerge {
 public:
  TCustomMerge(TDataModule1& Core, std::string SQL);
  ~TCustomMerge();

  // The prompt's name when the statement has a parameter (the engine found one in its text:
  // a colon inside a string literal is none).
  std::optional<std::string> ParameterName() const;
  // The first parameter's value, typed as the stored-query runner types it (SetParameterValue).
  void SetParameter(std::string_view Entered);
  // Runs the statement and writes its columns and rows; returns the rows written. With no rows
  // the file is left empty. History rows (PostToHistory) only when the result has a PERSON_ID
  // column; CLIENT_ID fills their client code when present.
  size_t Run(const std::string& FileName, const TMergeOptions& Options);

 private:
  TDataModule1& FCore;
  std::string FSQL;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
};

// The sixteen column names of the filtered-client merge.
std::vector<std::string> FilteredClientsHeader();
// Writes every client of the module's client table as the main window filters it, in its order,
// and returns the clients written (none: the file is left empty). The table's current row is
// kept, and the window's controls do not follow the walk. A History row that cannot be added is
// reported and the export goes on.
size_t FilteredClientsMerge(TDataModule1& Core, const std::string& FileName,
                            const TMergeOptions& Options);

// The custom merge's settings, section "CustomMailMerge" of the data directory's ini.
inline constexpr const char* CustomMergeSection = "CustomMailMerge";
struct TCustomMergeSettings {
  std::string DataFileName, MasterFileName, HistoryEntry;
  bool PostToHistory = false;
  bool LaunchWord = false;
  int QueryNameItemIndex = 0;
};
TCustomMergeSettings ReadCustomMergeSettings(const TIniFile& Ini);
void WriteCustomMergeSettings(TIniFile& Ini, const TCustomMergeSettings& Settings);

}  // namespace bv
