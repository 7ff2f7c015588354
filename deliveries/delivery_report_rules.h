#pragma once
// The rules of the delivery report options: the catalogue of the built-in reports and the
// agency's own templates, which controls each report offers, the date condition of the chosen
// dates, the service, route, meal and item limitations, the label selection and order, and the
// SQL texts of the run sheets and labels. Every value reaches the SQL quoted by the engine's
// rule or as a number; the texts keep the layout the stored statements and templates rely on.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

// ---- Catalogue
inline constexpr int NATIVEREPORTCOUNT = 25;
inline constexpr std::string_view UserReportPrefix = "USERREPORTDELIVERY";
inline constexpr std::string_view UserDefinedSuffix = " (User-Defined)";
inline constexpr std::string_view UserDefinedExportName = "User-Defined Report";

struct TDeliveryReportDef {
  const char* Caption;
  const char* Template;  // in the data directory
};
// The 25 built-in reports in list order.
const std::vector<TDeliveryReportDef>& DeliveryReportDefs();
std::vector<std::string> DeliveryReportCaptions();
// The template file name of a built-in report ("" outside 0..24); reports 0 and 1 have their
// own for the separate-dates page.
std::string DeliveryReportTemplate(int Index, bool SeparateDates);
// The list entries of the agency's templates in Directory: "USERREPORTDELIVERY" + name +
// ".rtm" (found without regard to case) as name + " (User-Defined)", sorted by name.
std::vector<std::string> UserDeliveryReportEntries(const std::string& Directory);
// The template file of a user-defined entry.
std::string UserDeliveryReportFile(const std::string& Directory, std::string_view Entry);
// The same for the templates of another report dialog's prefix.
std::vector<std::string> UserReportEntries(const std::string& Directory, std::string_view Prefix);
std::string UserReportFile(const std::string& Directory, std::string_view Prefix,
                           std::string_view Entry);
// The report selected on show: the staff preference, else the stored index, else Current.
int SelectedDeliveryReport(int Preference, int IniIndex, int Count, int Current);

// What the chosen report offers: the range pickers, the service and route lists, duplex.
struct TDeliveryReportControls {
  bool RangePickers = false;
  bool Lists = false;
  bool Duplex = false;
};
TDeliveryReportControls DeliveryReportControls(int Index);

// ---- Dates
// A picker holds a date when its year is 1900 or later (the empty picker holds day zero).
bool PickerDateSet(cairn::TDateTime Date);
// 'YYYY-MM-DD'.
std::string QuotedDate(cairn::TDateTime Date);

struct TDeliveryDateLogic {
  // With "&FieldName" standing for the column.
  std::string cDateLogic;
  std::string cDeliveriesDateLogic;
  std::string cDeliveredItemsDateLogic;
  cairn::TDateTime dMinDeliveryDate = 0;
  cairn::TDateTime dMaxDeliveryDate = 0;
  // Every date the condition names, in order.
  std::vector<cairn::TDateTime> Dates;
};
TDeliveryDateLogic RangeDateLogic(cairn::TDateTime Start, cairn::TDateTime End);
// The set pickers among the four (always a prefix); Now bounds an empty choice.
TDeliveryDateLogic SeparateDatesLogic(const std::array<cairn::TDateTime, 4>& Pickers,
                                      cairn::TDateTime Now);
// The condition with "&FieldName" replaced by Field.
std::string DateLogicFor(const std::string& cDateLogic, std::string_view Field);

// The separate pickers after one changed: an empty picker empties those after it.
std::array<cairn::TDateTime, 4> SeparateDatesAfterChange(std::array<cairn::TDateTime, 4> Pickers);
// Picker i (1..3) is enabled only when picker i - 1 holds a date; the first always is.
std::array<bool, 4> SeparatePickersEnabled(const std::array<cairn::TDateTime, 4>& Pickers);
// The date entering picker Index (1..3) proposes: the previous date plus one day, when the
// picker is empty and the previous one set; nothing otherwise.
std::optional<cairn::TDateTime> ProposedSeparateDate(const std::array<cairn::TDateTime, 4>& Pickers,
                                                     int Index);

// ---- Limitations (lines appended to a query's text ending inside its where clause)
// A coded list item "Name  [12]" gives its code through ExtractServiceID (app/helpers.h),
// read only after the bracket.

struct TDeliveryLimitations {
  // The checked services' codes; empty when none or all are checked (no condition).
  std::vector<int32_t> ServiceIDs;
  // Routes limited when some but not all entries are checked.
  bool RoutesLimited = false;
  bool ExcludeRoutes = false;
  bool CentersMode = false;
  // The route codes of the checked routes, or of the routes of the checked centres.
  std::vector<std::string> RouteIDs;

  std::vector<std::string> ServiceLines(std::string_view Field) const;
  std::vector<std::string> RouteLines(std::string_view Field) const;
};

// The meal codes by bit of the configured meal mask.
inline constexpr std::array<const char*, 7> MealCodes = {"B", "L", "D", "S", "O", "MF", "SM"};
std::vector<std::string> MealLimitationLines(std::string_view Field, int32_t MealsLineItems);
// The item of an item-list entry "Name     [12]": the number in its last brackets (an item name
// may hold brackets of its own).
std::optional<int32_t> ItemIDOfEntry(std::string_view Entry);
std::string ItemLimitationLine(std::string_view Field, int32_t ItemID);

// ---- Labels
// The selection line of a label code (" ", "A", "D", "S", "I", "1".."9"); "S" with match-any
// gives none, its diets are filtered instead.
std::string LabelSelectionLine(std::string_view Code, bool FilterAll);
bool LabelDietFilterOn(std::string_view Code, bool FilterAll);
// What OK of the label dialog gives: "S" without a diet becomes "A".
std::string AcceptedLabelLimit(std::string_view Code, int32_t Diet);
// The order line of one label per delivery, by sort index (others as index 0).
std::string LabelOrderLine(int SortIndex);
// The label table's index when labels are copied; "" for the sorts it cannot give.
std::string LabelCopyIndex(int SortIndex);
inline constexpr std::string_view InvalidCopySortText =
    "You have chosen a sort order that is not valid\r\n"
    "when printing more than one copy of each label.\r\n"
    "The sort will set to Route/Stop instead.";

// ---- SQL of the run sheets and labels
// The lines as one text, each ended by a line break, as the query texts are built.
std::string LinesText(const std::vector<std::string>& Lines);
void AppendLines(std::vector<std::string>& Lines, const std::vector<std::string>& More);
struct TDeliveryReportSQL {
  TDeliveryDateLogic Dates;
  bool SeparateDates = false;
  cairn::TDateTime Picker1 = 0;
  TDeliveryLimitations Limits;
};

inline constexpr std::string_view NoDeliveryText = "          *** No Delivery! ***";
inline constexpr std::string_view MissingCountsQueryText =
    "Route/Item Counts report is set to visible but supporting query is missing.";

// The run sheet's master: one row per delivery, and with Filler one row per active or stopped
// client without a delivery (parameter Deliv_Date = picker 1).
std::string DeliveriesMasterSQL(const TDeliveryReportSQL& R, bool Filler,
                                std::string_view NoDeliveryLabel);
// The counts of the stored selection and sort.
std::string DeliveryCountsSQL(const TDeliveryReportSQL& R, std::string_view Selection,
                              std::string_view Sort);
// MealsLineItems 0: no meal limitation.
std::string DeliveryDetailsSQL(const TDeliveryReportSQL& R, int32_t MealsLineItems);
std::string DeliveryIDItemsSQL(const TDeliveryReportSQL& R);
std::string AddressOverridesSQL(const TDeliveryReportSQL& R, const std::string& ResourceText);
std::string DeliveryStopsCountSQL(const TDeliveryReportSQL& R, const std::string& ResourceText);
std::string CustomItemsFlagSQL(const TDeliveryReportSQL& R, const std::string& ResourceText);
// The label query; SortIndex < 0 for the copies (no order line).
std::string LabelsSQL(const TDeliveryReportSQL& R, std::string_view LabelLimit, bool FilterAll,
                      int SortIndex);
std::string LabelItemsSQL(const TDeliveryReportSQL& R, const std::string& ResourceText);

}  // namespace bv
