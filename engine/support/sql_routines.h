#pragma once
// Arithmetic behind SQL functions: date differences (server uptime, dead sessions, event
// intervals), ISO weeks and weekdays (EXTRACT), the n-th weekday of a month (monthly scheduled
// events), the breakdown of millisecond counts (YEARSFROMMSECS ...), ROUND and TRUNC of floats
// and currency values, and the decimals of the old table format.
//
// Dates are TDateTime values (date_time.h). Weekdays are numbered Sunday 1 .. Saturday 7 unless
// said otherwise; ISO numbering is Monday 1 .. Sunday 7.

#include <cstdint>

#include "engine/support/currency.h"
#include "engine/support/date_time.h"

namespace cairn {

// To - From truncated toward zero; callers pass the earlier value first.
int64_t SecondsBetweenDateTimes(TDateTime From, TDateTime To);
int64_t MinutesBetweenDateTimes(TDateTime From, TDateTime To);
int64_t HoursBetweenDateTimes(TDateTime From, TDateTime To);
int64_t DaysBetweenDateTimes(TDateTime From, TDateTime To);
int64_t WeeksBetweenDateTimes(TDateTime From, TDateTime To);

int32_t IsoDayOfWeek(TDateTime Value);     // Monday 1 .. Sunday 7
int64_t DayOfYearNumber(TDateTime Value);  // 1 for January 1st
// The Monday that starts ISO week 1 of the year.
TDateTime StartOfIsoWeekOne(int32_t Year);
int32_t IsoWeekNumber(TDateTime Value);  // 1 .. 53

// Selectors of the occurrence of a weekday in its month.
enum : int32_t {
  NthFirstWeekday = 32,
  NthSecondWeekday = 33,
  NthThirdWeekday = 34,
  NthFourthWeekday = 35,
  NthLastWeekday = 36,
};
// True when Value is that occurrence of the weekday (1 Sunday .. 7 Saturday) in its month; any
// other selector gives false.
bool IsNthWeekdayOfMonth(int32_t Selector, int32_t Weekday, TDateTime Value);

// A millisecond count broken down into 365-day years, days, hours, minutes, seconds and the
// remaining milliseconds; every division truncates toward zero.
int32_t YearsFromMSecs(int64_t MSecs);
int32_t DaysFromMSecs(int64_t MSecs);
int32_t HoursFromMSecs(int64_t MSecs);
int32_t MinutesFromMSecs(int64_t MSecs);
int32_t SecondsFromMSecs(int64_t MSecs);
int32_t MSecsFromMSecs(int64_t MSecs);

// ROUND (half away from zero) and TRUNC (toward zero) to a number of decimals. The decimals are
// taken as an unsigned byte and capped at 20 for floats, at 4 for currency values. A float whose
// scaled value is beyond the 64-bit range (or is not finite) is returned unchanged: it has no
// decimals left to cut.
double RoundFloatToDecimals(double Value, int32_t Decimals = 0);
double TruncFloatToDecimals(double Value, int32_t Decimals = 0);
TCurrency RoundCurrencyToDecimals(TCurrency Value, int32_t Decimals = 0);
TCurrency TruncCurrencyToDecimals(TCurrency Value, int32_t Decimals = 0);

// The old table format's decimal: an integer whose last digit is the number of decimals of the
// digits before it (12342 is 12.34). Raises EConvertError when the value does not fit.
TCurrency ScaledDigitsToCurrency(int64_t Value);

}  // namespace cairn
