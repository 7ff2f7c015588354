#pragma once
// The members of one list as the member window edits them: an in-memory copy filled through a
// provider from the data module's member query, with a log of the user's changes that one update
// rule writes back; the bulk marks, quantities, hiding and removal; the Confirmed filters; the
// sort orders with the grouping a column title sets; the footers; the member's client record;
// and the grid's rows for exports and reports.
//
// Hidden members (RecVisible False) stay in the copy, left out by its standing filter, so that
// the count pane counts them while the grid does not show them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/grid_export.h"

namespace cairn {
class TCairnQuery;
class TClientDataSet;
class TDataSet;
class TDataSetProvider;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModuleLists;
class TReportPort;

inline constexpr std::string_view MembersRightsErrorText = "Sandivore User-Rights Error";
inline constexpr std::string_view RemoveMemberText = "Remove the selected member from the list?";
inline constexpr std::string_view RemoveMembersText = "Remove the selected members from the list?";
inline constexpr std::string_view RemoveAllMembersText = "Remove all members from the list?";
inline constexpr std::string_view SaveBeforePrintingText =
    "Save your changes before printing the report?";
inline constexpr std::string_view SaveBeforeClosingMembersText =
    "Save your changes before closing the window?";
inline constexpr std::string_view FinishedExportingText = "Finished exporting the data.";

// The sort orders of the copy, in the order of the sort drop-down's entries.
struct TMemberSortOrder {
  const char* IndexName;
  const char* Field;
  bool CaseInsensitive;
  const char* Entry;  // the drop-down's text
};
const std::vector<TMemberSortOrder>& MemberSortOrders();
// The place of the order of that name in MemberSortOrders, or none.
std::optional<int> MemberSortOrderIndex(std::string_view IndexName);

// The member grid's columns in their order: title as stored ("~" breaks a title's line), the
// field, check boxes storing "Y"/"N" or the client's weekday flags, the columns the user may
// not change, and the band over the day columns.
enum TMemberColumnKind : uint8_t { mcText, mcCheckYN, mcCheckFlag };
struct TMemberColumn {
  const char* Title;
  const char* Field;
  TMemberColumnKind Kind;
  bool ReadOnly;
  const char* Band;  // "" for none
};
const std::vector<TMemberColumn>& MemberGridColumns();

// The three Confirmed filters of the copy; at most one is on.
enum TConfirmedFilter : uint8_t { cfNone, cfConfirmedYes, cfConfirmedNo, cfConfirmedUnknown };
// The copy's filter text and the filter pane's text of each.
std::string_view ConfirmedFilterText(TConfirmedFilter Filter);
std::string_view ConfirmedFilterPaneText(TConfirmedFilter Filter);

// The three exports of the member window: the writer's type letter, the save dialog's default
// extension and filter.
struct TMemberExport {
  const char* Letter;
  const char* DefaultExt;
  const char* Filter;
};
inline constexpr TMemberExport SylkExport = {"S", "slk",
                                             "Sylk Files *.slk|*.slk|All Files *.*|*.*"};
inline constexpr TMemberExport DelimitedExport = {
    "T", "txt", "Delimited Text *.txt|*.txt|Comma-Separated Values *.csv|*.csv|All Files *.*|*.*"};
inline constexpr TMemberExport XmlExport = {"X", "XML", "XML Files *.xml|*.xml|All Files *.*|*.*"};

// The three reports of the member window, by their template files.
enum TMemberReport : uint8_t { mrAllInfo, mrPhoneList, mrAddressLabels };
std::string_view MemberReportTemplate(TMemberReport Report);

// What the update rule writes for one of the four list fields: the new value, else the old one,
// else none (the caller gives the field's default).
struct TMemberUpdate {
  bool RecVisible = true;
  std::string Invited = "Y";
  std::string Confirmed;
  std::optional<int32_t> Quantity;
};

class TListMembersRules {
 public:
  TListMembersRules(TDataModuleLists& Lists, int32_t ListID);
  ~TListMembersRules();
  TListMembersRules(const TListMembersRules&) = delete;
  TListMembersRules& operator=(const TListMembersRules&) = delete;

  int32_t CurrentListID() const { return nCurrentListID; }
  cairn::TClientDataSet& ClientDataSetListMembers() const { return *FCopy; }
  cairn::TDataSetProvider& DataSetProvider1() const { return *FProvider; }
  cairn::TDataSource& DataSourceListMembers() const { return *FSource; }
  // The current member's client record, following the copy's current row.
  cairn::TCairnQuery& QueryClientRecord() const { return *FClientRecord; }
  TDataModuleLists& Lists() const { return FLists; }

  // "List Members - " + the list's name.
  std::string Caption();
  // By the lists window's letter: a reading one makes the copy read-only; another letter than
  // "AWRO" raises MembersRightsErrorText.
  void ApplyRights(std::string_view Rights);
  bool ReadOnly() const { return FReadOnly; }

  // Writes the change log back, reads the members again (sorted by last name), opens the
  // member's client record and counts the members.
  void RefreshListMembers();
  // The update rule over the change log; errors are shown after it and the rows count as
  // handled either way.
  void ApplyChanges();
  // All members of the list, hidden ones included; "Members: " + that or, with a Confirmed
  // filter on, the filtered count.
  int32_t MemberCount() const { return FMemberCount; }
  std::string CountPaneText();

  // ---- Filters
  // Turning one on turns the others off; turning the one on off shows every visible member.
  void ToggleConfirmedFilter(TConfirmedFilter Filter);
  TConfirmedFilter ConfirmedFilter() const { return FFilter; }
  std::string FilterPaneText() const { return std::string(ConfirmedFilterPaneText(FFilter)); }

  // ---- Sorting and grouping
  void SetSortOrder(int Index);
  int SortOrder() const { return FSortOrder; }
  // A column title's click: the column's order and grouping; false (nothing changed) for a
  // column without one.
  bool SortByColumn(std::string_view Field);
  // The field the grid sets rows off by ("" for none).
  const std::string& GroupingField() const { return FGroupingField; }
  // Moves to the first member whose sorted field begins with the text (case ignored); false
  // when none does.
  bool IncrementalSearch(std::string_view Text);

  // ---- Footers: "0" when there is nothing to count.
  std::string SumQuantityText();
  std::string CountClientsText();

  // ---- Marks, quantities, visibility (each ends with RefreshListMembers)
  void SetAllInvited(bool Checked);
  void SetAllConfirmed(bool Checked);
  void SetSelectedConfirmed(const std::vector<int32_t>& RecordIDs, bool Checked);
  // Quantity: 0 to 999.
  void SetSelectedQuantity(const std::vector<int32_t>& RecordIDs, int32_t Quantity);
  void HideSelected(const std::vector<int32_t>& RecordIDs);
  void MakeAllVisible();

  // ---- Removal: asks first (the singular question for fewer than two rows, which removes the
  // current one); answers whether anything was removed.
  bool RemoveSelected(const std::vector<int32_t>& RecordIDs, std::optional<int32_t> Current);
  bool RemoveAll();

  // Hides the members whose client is delivered on any of the days (Sunday first, as
  // DayOfWeek counts); members hidden already stay hidden. Reloads.
  void HideDeliveryDays(const std::vector<bool>& SundayFirst);

  // ---- Closing: the pending grid edit saved or dropped as the user answers, the change log
  // written back, the copy and the client record closed.
  void CloseMembers();

  // ---- Exports and reports
  // The grid's rows as shown (filter and order), a header row of the titles without "~".
  TGridExport GridRows();
  // "T" delimited, "S" SYLK, "X" XML.
  void Export(std::string_view TypeLetter, const std::string& FileName);
  // Prints the template from the data directory on screen; a missing one warns with its full
  // name, and any error is shown as a warning.
  void PrintReport(TMemberReport Report, TReportPort& Port);

  // Engine progress of the statements over the whole list, in percent.
  std::function<void(int Percent)> OnProgress;

 private:
  void LoadCopy();
  void ApplyFilter();
  // Runs Change on each row of the copy whose key is among the ids, hidden rows included.
  void ForEachRow(const std::vector<int32_t>& RecordIDs,
                  const std::function<void(cairn::TDataSet& Row)>& Change);
  void ExecOverList(std::string_view SQL, std::string_view Field, std::string_view Value);
  void RemoveMember(int32_t RecordID);
  void PrintMemberReport(TMemberReport Report, TReportPort& Port);
  void PostPending();
  // The row count and quantity sum of the rows the filter passes.
  void Totals(int32_t& Count, std::optional<int64_t>& Sum);

  TDataModuleLists& FLists;
  int32_t nCurrentListID;
  std::unique_ptr<cairn::TDataSetProvider> FProvider;
  std::unique_ptr<cairn::TClientDataSet> FCopy;
  std::unique_ptr<cairn::TDataSource> FSource;
  std::unique_ptr<cairn::TCairnQuery> FClientRecord;
  std::unique_ptr<cairn::TCairnQuery> FUpdate;
  std::vector<std::string> FUpdateErrors;
  TConfirmedFilter FFilter = cfNone;
  int FSortOrder = 2;
  std::string FGroupingField;
  int32_t FMemberCount = 0;
  bool FReadOnly = false;
};

// The update rule's values from a changed row's old and new values (unassigned or null where
// the row has none).
struct TMemberValues {
  std::optional<bool> RecVisible;
  std::optional<std::string> Invited, Confirmed;
  std::optional<int32_t> Quantity;
};
TMemberUpdate MemberUpdateValues(const TMemberValues& Old, const TMemberValues& New);

}  // namespace bv
