#pragma once
// Why a client does or does not receive a delivery on a date, condition by condition, and the
// dates of the coming weeks that the client's ongoing weekly schedule gives a delivery. Both read
// the client as the main window shows it (unsaved edits included) and change nothing.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"
#include "schedules/delivery_requests_rules.h"

namespace bv {

class TDataModule1;

// One condition: its row caption (some rows change it by the outcome), whether it passed, and
// the reason shown when it failed.
struct TVerificationRow {
  std::string Caption;
  bool Passed = false;
  std::string Reason;
};

struct TVerification {
  std::array<TVerificationRow, 7> Rows;
  bool Qualifies = false;
};

// Every condition is evaluated; the verdict is all of them.
TVerification VerifyDeliveryConditions(TDataModule1& Module, const TRequestClient& Client,
                                       cairn::TDateTime Date);

inline constexpr std::string_view QualifiesHint = "Client qualifies for a delivery on this date.";
inline constexpr std::string_view NotQualifiesHint =
    "Client does not qualify for a delivery on this date.";

// The calendar's entries from Start to End: "DAY\t" + short date for each date whose weekday is
// checked (Sunday first) and that the frequency gives. A start after the end lists Start and
// the day after.
std::vector<std::string> ScheduleCalendarEntries(const std::array<bool, 7>& DayFlags,
                                                 std::string_view Frequency,
                                                 cairn::TDateTime Start, cairn::TDateTime End);

inline constexpr std::string_view PrintInProgressText =
    "A print job is already in progress.\r\nPlease try again after printing is completed.";
inline constexpr std::string_view PrintFailedText = "Print job cancelled or error encountered!";

}  // namespace bv
