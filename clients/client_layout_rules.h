#pragma once
// The main window's configuration-driven layout as rules over plain values and datasets: the
// tabs a staff member sees and their captions, the evaluation datasets' field lists, the
// captions and menu labels the configuration sets, the HIV-aware column title kept in the user
// ini file, and the statement run after each client save.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

class TPromptService;

// ---- Tabs: page index -> caption; item k of the staff member's check list shows page 11 - k.
constexpr int ClientTabCount = 12;
const std::array<const char*, ClientTabCount>& ClientTabCaptions();
constexpr int BiographicInfoPage = 8;

struct TTabLayout {
  std::array<bool, ClientTabCount> Shown{};
  std::array<std::string, ClientTabCount> Captions;  // numbered, cut to 25 characters
  int OpenPage = BiographicInfoPage;
};
// VisibleTabs and DTab of the signed-in staff member's row; none without a row.
TTabLayout ClientTabLayout(std::optional<int32_t> VisibleTabs, std::optional<int32_t> DTab);

// ---- The evaluation datasets' fields
// What a visible-field list did to the dataset: the fields' tags, and the messages of a bad line.
struct TFieldListResult {
  std::map<std::string, int32_t> Tags;  // by upper-case field name
  std::vector<std::string> Errors;      // the two messages of a bad line, in order
};
// Hides every field of the dataset, then applies the lines ("label TAB field TAB tag") in order;
// an empty list or an empty first line shows the four summary fields only. NapisQuery is the
// module's NAPIS query (its labels carry a section prefix).
TFieldListResult ApplyVisibleFieldList(cairn::TDataSet& DataSet, std::string_view DataSetName,
                                       std::string_view List, const cairn::TDataSet* NapisQuery);
// The statement that reads a dataset's list: the assessment list when its name holds "ASSESS".
std::string VisibleFieldListSQL(std::string_view DataSetName);
// The NAPIS grid's selected columns ("field TAB width TAB title"); none for other datasets.
std::vector<std::string> EvaluationGridColumns(std::string_view DataSetName);

// ---- Captions
std::string FirstServiceCaption(std::string_view Method);
// The report menu's caption for item Number (1 to 5).
std::string ReportMenuCaption(int Number, std::string_view Label);

// ---- The HIV-aware column of the relationships grid, kept as "width;;title;;flag".
// The entry to write for the configured short label, or none when it already holds the title.
std::optional<std::string> HivAwareEntry(std::string_view Entry, std::string_view ShortLabel);
// The part before the first ";;" is a non-zero number.
bool HivAwareWidthGood(std::string_view Entry);
constexpr const char* HivAwareFallback = "5;;Aware;;F";

// ---- The statement run after each client save: every ":Staff_ID" (any case) -> the number.
std::string ExecuteOnPostSQL(std::string_view Stored, int32_t StaffID);

}  // namespace bv
