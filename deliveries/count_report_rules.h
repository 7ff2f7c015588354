#pragma once
// The count, kitchen and detail reports of the delivery report options (reports 4 to 24): which
// query of the report data module each fills, its template, export name and date condition, and
// the SQL text of each. A report's text comes in two parts: the head, which ends inside the where
// clause with the limitations, and the tail (grouping, order, engine directives), so that the
// item limitation's dialog can put its line in between. Dates reach the SQL as the chosen-dates
// condition the options built or as the parameters dStart and dEnd; routes and services through
// the limitations' quoting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deliveries/delivery_report_rules.h"
#include "engine/support/date_time.h"

namespace bv {

// Where a report's dates come from: the page shown (chosen), the range pickers whatever page is
// shown (range), the birthday month and days, or none.
enum TCountDateKind { cdChosen, cdRange, cdBirthdays, cdNone };

struct TCountReportDef {
  int Index;
  const char* Query;       // of the report data module
  const char* Template;    // in the data directory
  const char* ExportName;  // "" for the chosen report's caption
  TCountDateKind Dates;
  bool PassOn;  // a failure reaches the application's handler instead of a message box
};
// Reports 4 to 24 in index order.
const std::vector<TCountReportDef>& CountReportDefs();
// Null outside 4..24.
const TCountReportDef* CountReportDef(int Index);

struct TCountReportInput {
  std::string cDeliveriesDateLogic;
  std::string cDeliveredItemsDateLogic;
  cairn::TDateTime Picker1 = 0, Picker2 = 0;
  TDeliveryLimitations Limits;
  // Report 15's second conditions: every checked service, and the checked routes of the routes
  // mode (none in centres mode).
  std::vector<int32_t> CheckedServiceIDs;
  std::vector<std::string> CheckedRoutes;
  bool ExcludeRoutes = false;
  // Report 20: the delivery's diets exactly the chosen ones, and the sort index.
  bool DietAll = false;
  int DietSortIndex = 0;
};

struct TCountReportText {
  std::vector<std::string> Head;
  std::vector<std::string> Tail;
  std::string Text() const;
};
// The report's SQL; Index 4..24.
TCountReportText CountReportSQL(int Index, const TCountReportInput& In);

// The range pickers' condition on each column, joined by " and ": from :dStart to :dEnd, both
// ends included, or "= :dStart" when the two dates are one day.
std::string RangePickerCondition(const std::vector<std::string_view>& Columns,
                                 cairn::TDateTime Picker1, cairn::TDateTime Picker2);
// Whether that condition names dEnd.
bool RangePickerHasEnd(cairn::TDateTime Picker1, cairn::TDateTime Picker2);

// Birthdays: the month of picker 2 and the day bounds of pickers 1 and 2; the notice when the
// two pickers lie in different months.
struct TBirthdayBounds {
  int32_t Month = 0, LowDay = 0, HighDay = 0;
  std::optional<std::string> Notice;
};
TBirthdayBounds BirthdayBounds(cairn::TDateTime Picker1, cairn::TDateTime Picker2);

// The special-meal columns of reports 18 and 19: the diet description when the label was made,
// else " Standard" (its blank sorts it first); their aliases quoted as each report writes them.
std::string SpecialMealColumns(bool SquareBrackets);

// Report 20's order line by the diet dialog's sort index; "" for any other index.
std::string DietRestrictionsOrderLine(int SortIndex);
// Reports 21 to 23: the order line and the template.
std::string DeliveryDetailsOrderLine(int Index);

// The third line of QueryLabelItems for the delivery details: the delivery, and on the
// separate-dates page also its chosen dates.
std::string DeliveryDetailItemsCondition(bool SeparateDates,
                                         const std::string& cDeliveredItemsDateLogic);

}  // namespace bv
