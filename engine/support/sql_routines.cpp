/*
 * Does date, rounding and decimal arithmetic in plain functions whose one shared object is a
 * constant table of powers of ten, built on first use. Date differences split both values into
 * days and milliseconds, join them in extended precision and truncate once at the end. Week and
 * weekday functions work on day numbers. Rounding scales a value, cuts it and scales it back, in
 * extended precision for floats and in integers for currency.
 */
#include "engine/support/sql_routines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace cairn {
namespace {

// Differences are worked out in extended precision from the time-stamp parts.
struct TStampDifference {
  long double Days;   // dd
  long double MSecs;  // dm
};

// The two parts can differ in sign: from 23:00 to 01:00 the next day gives Days 1 and MSecs
// -79200000, which HoursBetweenDateTimes turns into -22 + 24 = 2. Callers add both parts before
// truncating for that reason.
TStampDifference Difference(TDateTime From, TDateTime To) {
  const TTimeStamp F = DateTimeToTimeStamp(From), T = DateTimeToTimeStamp(To);
  return {static_cast<long double>(T.Date) - F.Date, static_cast<long double>(T.Time) - F.Time};
}

constexpr long double Int64Limit = 9223372036854775808.0L;  // 2^63

int64_t TruncToInt64(long double V) {
  // The negated comparison catches NaN as well, since converting NaN or an out-of-range value to
  // int64_t is undefined. Large values saturate; NaN is not below 0 and gives the maximum.
  if (!(std::fabs(V) < Int64Limit))
    return V < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(V);
}

// Rounds toward negative infinity, as the leap-year terms need before year 1: FloorDiv(-1, 4) is
// -1 where plain division gives 0.
int64_t FloorDiv(int64_t A, int64_t B) {
  int64_t Q = A / B;
  return (A % B != 0 && ((A < 0) != (B < 0))) ? Q - 1 : Q;
}

// Day number (1 = 0001-01-01) of January 1st, for any year (also 0 and 10000, which the week
// rules reach at the ends of the calendar).
int64_t JanuaryFirstDayNumber(int64_t Year) {
  // Counts the days of the complete years since year 1. Year 1 itself gives 1, and year 0 gives
  // -365 - 1 + 1 - 1 + 1 = -365.
  const int64_t Y = Year - 1;
  return 365 * Y + FloorDiv(Y, 4) - FloorDiv(Y, 100) + FloorDiv(Y, 400) + 1;
}

// Sunday 1 .. Saturday 7 of a day number; day 1 was a Monday.
int32_t WeekdayOfDayNumber(int64_t DayNumber) {
  int64_t R = DayNumber % 7;
  if (R < 0) R += 7;
  return static_cast<int32_t>(R) + 1;
}

int32_t YearOf(TDateTime Value) {
  int32_t Y, M, D;
  DecodeDate(Value, Y, M, D);
  return Y;
}

// Powers of ten up to 10^20 are exact in extended precision.
const std::array<long double, 21>& PowersOfTen() {
  static const std::array<long double, 21> Table = [] {
    std::array<long double, 21> T{};
    T[0] = 1.0L;
    for (size_t I = 1; I < T.size(); ++I) T[I] = T[I - 1] * 10.0L;
    return T;
  }();
  return Table;
}

uint32_t FloatDecimals(int32_t Decimals) {
  // The byte cast makes negative counts large: -1 becomes 255 and is capped at 20, the last index
  // of PowersOfTen.
  return std::min<uint32_t>(static_cast<uint8_t>(Decimals), 20);
}

// Currency routines keep at most the four decimals the value has.
int64_t CurrencyUnitOf(int32_t Decimals) {
  // The unit is one step of the last kept decimal: 2 decimals give 100, 0 give 10000, 4 give 1.
  uint32_t D = std::min<uint32_t>(static_cast<uint8_t>(Decimals), 4);
  int64_t Unit = 1;
  for (uint32_t I = D; I < 4; ++I) Unit *= 10;
  return Unit;
}

constexpr int64_t MSecsPerYear = 31536000000LL;  // 365 days
constexpr int64_t MSecsPerHour = 3600000LL;
constexpr int64_t MSecsPerMinute = 60000LL;

}  // namespace

// ---- Date differences ----

int64_t SecondsBetweenDateTimes(TDateTime From, TDateTime To) {
  const TStampDifference D = Difference(From, To);
  return TruncToInt64(D.MSecs / 1000 + D.Days * 86400);
}

int64_t MinutesBetweenDateTimes(TDateTime From, TDateTime To) {
  const TStampDifference D = Difference(From, To);
  return TruncToInt64(D.MSecs / 60000 + D.Days * 1440);
}

int64_t HoursBetweenDateTimes(TDateTime From, TDateTime To) {
  const TStampDifference D = Difference(From, To);
  return TruncToInt64(D.MSecs / 3600000 + D.Days * 24);
}

int64_t DaysBetweenDateTimes(TDateTime From, TDateTime To) {
  const TStampDifference D = Difference(From, To);
  return TruncToInt64(D.MSecs / 86400000 + D.Days);
}

int64_t WeeksBetweenDateTimes(TDateTime From, TDateTime To) {
  const TStampDifference D = Difference(From, To);
  return TruncToInt64(D.Days / 7 + D.MSecs / 1000 / 60 / 60 / 24 / 7);
}

// ---- Weekdays and weeks ----

int32_t IsoDayOfWeek(TDateTime Value) {
  return DayOfTheWeek(Value);
}

int64_t DayOfYearNumber(TDateTime Value) {
  const int64_t Day = DateTimeToTimeStamp(Value).Date;
  return Day - JanuaryFirstDayNumber(YearOf(Value)) + 1;
}

// With January 1st on a Wednesday (4) the next Monday is January 6th, so the result moves back to
// December 30th. On a Friday (6) it is January 4th and stays.
TDateTime StartOfIsoWeekOne(int32_t Year) {
  const int64_t January1 = JanuaryFirstDayNumber(Year);
  // First Monday on or after January 1st (Monday is 2 in Sunday-first numbering).
  int64_t Monday = January1 + (9 - WeekdayOfDayNumber(January1)) % 7;
  if (Monday - January1 > 3) Monday -= 7;  // after January 4th: week 1 began the Monday before
  return static_cast<TDateTime>(Monday - DateDelta);
}

// A date near New Year can belong to a week of the neighbouring year, so three week starts are
// compared. 1 January 2021 precedes January 4th, the start for 2021, and is counted from 30
// December 2019: day 369, week 53.
int32_t IsoWeekNumber(TDateTime Value) {
  const TDateTime D0 = DateOf(Value);
  const int32_t Y = YearOf(Value);
  const TDateTime S = StartOfIsoWeekOne(Y), P = StartOfIsoWeekOne(Y - 1),
                  N = StartOfIsoWeekOne(Y + 1);
  double Days;
  if (Value < N)
    Days = Value < S ? D0 - P + 1 : D0 - S + 1;
  else
    Days = D0 - N + 1;
  const int64_t Count = static_cast<int64_t>(Days);
  return static_cast<int32_t>(Count % 7 == 0 ? Count / 7 : Count / 7 + 1);
}

// In a month starting on a Wednesday, NthSecondWeekday with Monday (2) passes day 6 and stops at
// day 13. A weekday outside 1..7 matches no day and gives false.
bool IsNthWeekdayOfMonth(int32_t Selector, int32_t Weekday, TDateTime Value) {
  if (Selector < NthFirstWeekday || Selector > NthLastWeekday) return false;
  int32_t Y, M, D;
  if (!DecodeDate(Value, Y, M, D)) return false;
  const int32_t Days = DaysInMonth(Y, M);
  int32_t FirstDayNumber;
  if (!TryEncodeDayNumber(Y, M, 1, FirstDayNumber)) return false;
  int32_t Occurrence = 0;
  if (Selector == NthLastWeekday) {
    // Going backward finds a fifth occurrence where there is one; with four, this selector and
    // NthFourthWeekday mean the same day.
    for (int32_t Day = Days; Day >= 1; --Day)
      if (WeekdayOfDayNumber(FirstDayNumber + Day - 1) == Weekday) {
        Occurrence = Day;
        break;
      }
  } else {
    int32_t Wanted = Selector - 31, Seen = 0;
    for (int32_t Day = 1; Day <= Days; ++Day)
      if (WeekdayOfDayNumber(FirstDayNumber + Day - 1) == Weekday && ++Seen == Wanted) {
        Occurrence = Day;
        break;
      }
  }
  return Occurrence != 0 && Occurrence == D;
}

// ---- Millisecond counts ----

int32_t YearsFromMSecs(int64_t MSecs) {
  return static_cast<int32_t>(MSecs / MSecsPerYear);
}

int32_t DaysFromMSecs(int64_t MSecs) {
  return static_cast<int32_t>((MSecs % MSecsPerYear) / MSecsPerDay);
}

int32_t HoursFromMSecs(int64_t MSecs) {
  return static_cast<int32_t>((MSecs % MSecsPerYear % MSecsPerDay) / MSecsPerHour);
}

int32_t MinutesFromMSecs(int64_t MSecs) {
  return static_cast<int32_t>((MSecs % MSecsPerYear % MSecsPerDay % MSecsPerHour) / MSecsPerMinute);
}

int32_t SecondsFromMSecs(int64_t MSecs) {
  return static_cast<int32_t>((MSecs % MSecsPerYear % MSecsPerDay % MSecsPerHour % MSecsPerMinute) /
                              MSecsPerSec);
}

int32_t MSecsFromMSecs(int64_t MSecs) {
  return static_cast<int32_t>(MSecs % MSecsPerYear % MSecsPerDay % MSecsPerHour % MSecsPerMinute %
                              MSecsPerSec);
}

// ---- ROUND and TRUNC ----

double RoundFloatToDecimals(double Value, int32_t Decimals) {
  if (Value == 0) return 0;
  const long double Factor = PowersOfTen()[FloatDecimals(Decimals)];
  const long double Scaled = static_cast<long double>(Value) * Factor;
  if (!(std::fabs(Scaled) < Int64Limit)) return Value;  // beyond 64 bits, or not finite
  // Half a unit is added away from zero before the cut: 0.125 to 2 decimals scales to 12.5,
  // becomes 13 and gives 0.13.
  const long double Whole = Value > 0 ? std::trunc(Scaled + 0.5L) : std::trunc(Scaled - 0.5L);
  return static_cast<double>(Whole / Factor);
}

double TruncFloatToDecimals(double Value, int32_t Decimals) {
  if (Value == 0) return 0;
  const long double Factor = PowersOfTen()[FloatDecimals(Decimals)];
  const long double Scaled = static_cast<long double>(Value) * Factor;
  if (!(std::fabs(Scaled) < Int64Limit)) return Value;
  return static_cast<double>(static_cast<long double>(static_cast<int64_t>(Scaled)) / Factor);
}

// The currency routines work on the scaled integer itself: the results are those of exact
// decimal arithmetic, which the extended-precision formulas reach for every value whose scaled
// products fit their 64-bit mantissa.
TCurrency RoundCurrencyToDecimals(TCurrency Value, int32_t Decimals) {
  if (Value.Value == 0) return TCurrency{};
  const int64_t Unit = CurrencyUnitOf(Decimals);
  const int64_t Q = Value.Value / Unit, R = Value.Value % Unit;
  __int128 Rounded = Q;
  // Doubling the remainder in 128 bits cannot overflow. 1.2350 to 2 decimals is 12350 with unit
  // 100: Q is 123 and R is 50, so Q becomes 124 and the result 12400.
  if (2 * static_cast<__int128>(R < 0 ? -R : R) >= Unit) Rounded += Value.Value > 0 ? 1 : -1;
  Rounded *= Unit;
  // Rounding up the extremes could leave the range: keep the truncated value then.
  if (Rounded > std::numeric_limits<int64_t>::max() ||
      Rounded < std::numeric_limits<int64_t>::min())
    Rounded = static_cast<__int128>(Q) * Unit;
  return TCurrency::FromScaled(static_cast<int64_t>(Rounded));
}

TCurrency TruncCurrencyToDecimals(TCurrency Value, int32_t Decimals) {
  if (Value.Value == 0) return TCurrency{};
  const int64_t Unit = CurrencyUnitOf(Decimals);
  return TCurrency::FromScaled(Value.Value / Unit * Unit);
}

// ---- Decimals of the old table format ----

TCurrency ScaledDigitsToCurrency(int64_t Value) {
  const bool Negative = Value < 0;
  const uint64_t Magnitude =
      Negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  std::string Digits = std::to_string(Magnitude);
  const int32_t Places = Digits.back() - '0';
  Digits.pop_back();
  // At least Places digits are needed, or the subtraction below would go under zero: 73 leaves "7"
  // with 3 places and becomes "007", meaning 0.007.
  Digits = PadStringLeft(Digits, Places, '0');
  const size_t IntegerDigits = Digits.size() - static_cast<size_t>(Places);

  // Whole units, then the decimals scaled to four places, the fifth deciding the rounding.
  unsigned __int128 Scaled = 0;
  for (size_t I = 0; I < IntegerDigits; ++I) Scaled = Scaled * 10 + (Digits[I] - '0');
  for (size_t I = 0; I < 4; ++I) {
    const size_t K = IntegerDigits + I;
    Scaled = Scaled * 10 + (K < Digits.size() ? Digits[K] - '0' : 0);
  }
  // 1234565 stands for 1.23456: four decimals give 12345, and the fifth, a 6, makes it 12346.
  if (IntegerDigits + 4 < Digits.size() && Digits[IntegerDigits + 4] >= '5') ++Scaled;

  constexpr unsigned __int128 Limit = static_cast<unsigned __int128>(1) << 63;
  // A magnitude of exactly 2^63 fits only as a negative number.
  if (Scaled > Limit || (!Negative && Scaled == Limit))
    throw EConvertError("'" + std::to_string(Value) + "' is not a valid currency value");
  const __int128 Signed = Negative ? -static_cast<__int128>(Scaled) : static_cast<__int128>(Scaled);
  return TCurrency::FromScaled(static_cast<int64_t>(Signed));
}

}  // namespace cairn
