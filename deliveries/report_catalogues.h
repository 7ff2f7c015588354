#pragma once
// The report lists of the five report-choice dialogs (delivery, counselling, agency, alerts and
// case management): each dialog's built-in reports in their fixed order, with the template each
// prints, followed by the user-defined templates of the data directory, the files
// "USERREPORT" + kind + name + ".rtm", each listed as the name and " (User-Defined)".
//
// The dialogs fill their report lists from here and the configuration form offers the same
// lists for a staff member's preferred reports, so that a stored preference (an index into the
// list) means the same report in both.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deliveries/delivery_report_rules.h"

namespace bv {

enum TReportChoiceKind : uint8_t {
  rcDelivery,
  rcCounseling,
  rcAgency,
  rcAlerts,
  rcCaseManagement,
};
inline constexpr std::array<TReportChoiceKind, 5> ReportChoiceKinds = {
    rcDelivery, rcCounseling, rcAgency, rcAlerts, rcCaseManagement};

struct TBuiltInReport {
  std::string_view Caption;
  // The template's file name in the data directory; empty for the alerts list's separator,
  // which runs nothing.
  std::string_view Template;
  // The delivery run sheets and daily labels print another template for separate dates.
  std::string_view SeparateDatesTemplate;
};

struct TReportCatalogue {
  // "DELIVERY", "COUNSELING", "AGENCY", "ALERTS", "CASEMANAGEMENT".
  std::string_view Kind;
  // The dialog's caption.
  std::string_view Dialog;
  std::vector<TBuiltInReport> BuiltIn;

  // "USERREPORT" + Kind: how the user-defined templates of this dialog begin.
  std::string UserReportPrefix() const;
  int BuiltInCount() const { return static_cast<int>(BuiltIn.size()); }
};

const TReportCatalogue& ReportCatalogue(TReportChoiceKind Kind);

// UserDefinedSuffix, " (User-Defined)", is the delivery report options' own (included above).
// The alerts list's fourth entry, which separates the reminders from the details.
inline constexpr std::string_view AlertsSeparator =
    "----------------------------------------------------------------------";

// Name + " (User-Defined)".
std::string UserDefinedEntry(std::string_view Name);
// The name of a user-defined entry (the entry without " (User-Defined)"); none for an entry
// without that ending.
std::optional<std::string> UserDefinedName(std::string_view Entry);

// The names of the kind's user-defined templates in the directory ("/" separators), in name
// order regardless of letter case: the file name without the prefix and ".rtm". Prefix and
// extension are matched without regard to letter case, as the file systems the agencies share
// their data on do; a directory that cannot be read gives none.
std::vector<std::string> UserDefinedReportNames(const std::string& DataDirectory,
                                                TReportChoiceKind Kind);

// The whole list: the built-in captions, then the user-defined entries.
std::vector<std::string> ReportChoiceEntries(const std::string& DataDirectory,
                                             TReportChoiceKind Kind);

// The template an entry of the list prints: a built-in index gives its own template (the
// separate-dates one when asked and there is one), a user-defined entry
// DataDirectory + "/USERREPORT" + kind + name + ".rtm". Empty for the separator and for an
// index past the built-ins whose entry is not user-defined.
std::string ReportChoiceTemplate(const std::string& DataDirectory, TReportChoiceKind Kind,
                                 int Index, std::string_view Entry, bool SeparateDates = false);

}  // namespace bv
