#pragma once
// The intelligent browse's rules: its options (kept in the user's ini file, dates as "m/d/yyyy"),
// the five views' statements with their decodings (ages at the run's end date, the ZIP by the
// organisation's postal format), "All Services" built step by step in an in-memory table, the
// disease filter (the chosen diseases bound as parameters), the placeholder client row kept
// while a browse is open, the footers and group summaries of each view, and the household
// member statistics of the browsed clients.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TIniFile;

enum TBrowseService : uint8_t { bsMeals, bsCounseling, bsAllServices, bsAllClients, bsAssessments };
enum TDiseaseFiltering : uint8_t { dfNone, dfAllAssigned, dfPrimaryOnly };

inline constexpr std::string_view BrowseOptionsSection = "FormDateRange2";
inline constexpr std::string_view HouseholdListNotEmptyText =
    "The Household IDs listing is not empty, as it should be!";

struct TBrowseOptions {
  TBrowseService Service = bsMeals;
  TDiseaseFiltering Diseases = dfNone;
  bool UnduplicatedClients = true;
  cairn::TDateTime Start = 0;
  cairn::TDateTime End = 0;
};

// The texts of the options dialog's choices, in their order.
const std::vector<std::string>& BrowseServiceNames();
const std::vector<std::string>& DiseaseFilteringNames();

// A date as "m/d/yyyy", whatever the workstation's date format.
std::string BrowseDateText(cairn::TDateTime Date);
// "m/d/yyyy" read back; a missing or unreadable date, or one before 1 January 1900, is Today.
cairn::TDateTime ReadBrowseDate(std::string_view Text, cairn::TDateTime Today);

// Section "FormDateRange2": "ServiceSelection", "IncludeDiseases", "UnduplicatedClients",
// "StartDate", "EndDate"; unreadable choices take the defaults.
TBrowseOptions ReadBrowseOptions(const TIniFile& Ini, cairn::TDateTime Today);
void WriteBrowseOptions(TIniFile& Ini, const TBrowseOptions& Options);

// The window's caption for a run.
std::string BrowseCaption(const TBrowseOptions& Options);

// The ZIP column of a client by the postal format: "USA" five characters, "CAN" three, any other
// format the whole code.
std::string ZipColumn(std::string_view PostalFormat);

// The statement of a view with parameters dStart and dEnd (the range, both ends included) where
// it has a range; ages at End. "All Services" is its final select over the in-memory table.
std::string ViewStatement(TBrowseService Service, bool UnduplicatedClients,
                          std::string_view PostalFormat, cairn::TDateTime End);
// "All Services" in the order it runs: the persons served in the range into the in-memory
// table, its index, the two flag updates; each one execution, the range as date literals.
std::vector<std::string> AllServicesSteps(cairn::TDateTime Start, cairn::TDateTime End);

// One summary of a footer or a group: its kind over a column, shown in a pattern whose "#" run
// stands for the value ("Deliveries=######", "Avg=$####").
enum TSummaryKind : uint8_t { skSum, skCount, skAverage, skMin, skMax, skDistinctCount };
struct TSummaryDef {
  std::string Column;
  TSummaryKind Kind;
  std::string Pattern;
};
struct TViewSummaries {
  std::vector<TSummaryDef> Footer;
  std::vector<TSummaryDef> Group;
};
const TViewSummaries& ViewSummaries(TBrowseService Service);
// The household statistics' footer and group summaries.
const TViewSummaries& HouseholdSummaries();

// A loaded view: its columns and each row's values as text ("" for no value).
struct TBrowseTable {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
  int ColumnIndex(std::string_view Name) const;  // -1 when missing, case ignored
};

// A summary over the rows given (all when none): the value put into its pattern.
std::string SummaryText(const TSummaryDef& Def, const TBrowseTable& Table,
                        const std::vector<size_t>* RowIndexes = nullptr);

// The user-defined columns' captions from the configuration's labels (their defaults when empty).
struct TUserDefinedColumn {
  int Number;
  std::string Column;
  std::string Caption;
};
std::vector<TUserDefinedColumn> UserDefinedColumns(TDataModule1& Module);

struct TDisease {
  int32_t ID = 0;
  std::string Name;
};

class TIntelligentBrowse {
 public:
  // Inserts the placeholder client row (Person_ID 0, "0.0", "Deleted").
  explicit TIntelligentBrowse(TDataModule1& Module);
  // Close, unless closed already.
  ~TIntelligentBrowse();
  // Closes the statements and in-memory tables and deletes the placeholder row again.
  void Close();

  // Runs the options' view; the table replaces the previous one (kept when the run fails). The
  // diseases chosen stay chosen while the options filter by disease.
  const TBrowseTable& Run(const TBrowseOptions& Options);
  const TBrowseTable& Table() const { return FTable; }
  const TBrowseOptions& Options() const { return FOptions; }

  // The distinct diseases assigned to any client, by name.
  std::vector<TDisease> Diseases();
  // Each client's diseases: disease, rank, diagnosis date and flag, by rank.
  TBrowseTable ClientDiseases(int32_t PersonID);
  // The persons passing the disease filter for the chosen diseases (bound as parameters);
  // "Primary Disease Only" keeps a disease of rank 1 only. No diseases switches it off.
  void SetDiseaseFilter(const std::vector<int32_t>& DiseaseIDs);
  bool DiseaseFilterActive() const { return FFilterActive; }
  // Whether the view's row passes: always while the filter is off.
  bool Accepts(size_t Row) const;
  std::vector<size_t> AcceptedRows() const;

  // The household members of the accepted rows' clients with their deliveries and meals in the
  // range (counselled persons without deliveries with zeros after "All Services").
  TBrowseTable HouseholdStatistics();
  void CloseHouseholdStatistics();

 private:
  void Exec(const std::string& SQL);
  TBrowseTable Load(cairn::TCairnQuery& Query);
  int32_t PersonOf(size_t Row) const;

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  TBrowseOptions FOptions;
  TBrowseTable FTable;
  bool FFilterActive = false;
  bool FClosed = false;
  std::set<int32_t> FFilterPersons;
  std::vector<int32_t> FFilterIDs;
};

}  // namespace bv
