#pragma once
// The engine's own format settings: the decimal separator, the two-digit-year window and the
// local date and time formats that the platform-style conversions read. One process-wide set,
// owned by the engine and never taken from the C locale, so results do not depend on the
// machine a test or a server runs on.
//
// Format patterns use the letters of the date-time formatter (conversions.h): d, m, y for the
// date; h, m (minutes after an h), s, z and am/pm, a/p or ampm for the time. Separators in a
// pattern are written as they appear in the text.

#include <array>
#include <cstdint>
#include <string>

namespace cairn {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  // Years: a two-digit year is placed in the hundred years ending this many years ahead of the
  // current year minus the window (0: no window, the current century).
  int32_t TwoDigitYearCenturyWindow = 50;
  // Currency: the symbol, its placement for positive (0 to 3) and negative (0 to 15) amounts in
  // the platform's numbering, and the decimals shown.
  std::string CurrencyString = "$";
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  int32_t CurrencyDecimals = 2;
  // The separators a locale writes between date and time parts (the patterns below spell theirs
  // out).
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  // Sunday first, as the platform's weekday numbers (1 = Sunday).
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
};

// The process-wide settings. Set them at start-up (or in a test) before other threads convert.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& Settings);

// Replaces the settings for one scope and restores the previous ones afterwards (tests).
class TFormatSettingsOverride {
 public:
  explicit TFormatSettingsOverride(const TFormatSettings& Settings);
  ~TFormatSettingsOverride();
  TFormatSettingsOverride(const TFormatSettingsOverride&) = delete;
  TFormatSettingsOverride& operator=(const TFormatSettingsOverride&) = delete;

 private:
  TFormatSettings FPrevious;
};

}  // namespace cairn
