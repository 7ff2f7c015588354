#pragma once
// The rules of the counseling report options: the four built-in reports over counseling events
// (events whose code belongs to a service of type "C") and the agency's own templates, the event
// and location lists as coded items, the location clause, the SQL of the session listings and of
// the six summary queries, and the messages of a failed event-code list. Codes reach the SQL as
// numbers read from between the brackets; dates as the parameters dStart and dEnd.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deliveries/delivery_report_rules.h"

namespace bv {

inline constexpr std::string_view CounselingUserReportPrefix = "USERREPORTCOUNSELING";
inline constexpr int CounselingBuiltIns = 4;
// The four built-ins in list order.
const std::vector<TDeliveryReportDef>& CounselingReportDefs();
// The template of an entry: a built-in's in Directory, else the agency's own one.
std::string CounselingReportTemplate(int Index, std::string_view Entry,
                                     const std::string& Directory);

// What the chosen entry offers: the dates for the built-ins, the event and location lists for
// the session listings (1 to 3).
struct TCounselingControls {
  bool Dates = false;
  bool Lists = false;
};
TCounselingControls CounselingControls(int Index);

inline constexpr const char* CounselingEventsSQL =
    "select event_id, event_desc from eventcds, services where\n"
    "eventcds.service_id = services.service_id and\n"
    "services.service_type='C'";
inline constexpr const char* CounselingLocationsSQL =
    "Select Location_ID, Location from Locations Order by Location";
// "Name     [12]": the text, five blanks and the code in brackets.
std::string CodedItem(std::string_view Text, std::string_view Code);

// The lines of a session listing (1 to 3) before its limitations, and its order line.
std::vector<std::string> CounselingReportLines(int Index);
std::string CounselingReportOrder(int Index);

// The location clause: nothing when no item or every item is checked; otherwise the checked
// items' codes as an "or" group inside " and ( " (" and not ( " to exclude them) and " ) ",
// each piece a line of its own.
std::vector<std::string> LocationLimitationLines(std::string_view Field,
                                                 const std::vector<std::string>& Items,
                                                 const std::vector<bool>& Checked, bool Exclude);

// The six queries of the summary with demographics, in the order they are opened.
const std::vector<std::pair<const char*, std::string>>& CounselingSummaryQueries();

// Why the event codes could not be listed, by engine error code.
std::string EventCodesErrorText(int32_t Code);
inline constexpr std::string_view UnexpectedReportsFormText =
    "Unexpected error encountered while creating the Reports form: ";

}  // namespace bv
