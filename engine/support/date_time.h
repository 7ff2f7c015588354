#pragma once
// Calendar arithmetic of the engine. Two day counts meet here:
//  - the engine's day number (DATE fields, time stamps): day 1 = 0001-01-01, proleptic Gregorian;
//  - TDateTime: a double of days since 1899-12-30 (day number 693,594), the fraction being the
//    time of day. Before 1899-12-30 the fraction still counts forward within the day, so
//    -1.25 is 1899-12-29 06:00 (the whole part gives the day, the fraction's size the time).
// Nothing here reads the C library's clock or locale directly: "now" comes from an injectable
// clock so tests are deterministic.

#include <cstdint>
#include <functional>

namespace cairn {

using TDateTime = double;

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerHour = 60;
inline constexpr int32_t SecsPerMin = 60;
inline constexpr int32_t MSecsPerSec = 1000;
inline constexpr int32_t SecsPerDay = HoursPerDay * MinsPerHour * SecsPerMin;
inline constexpr int32_t MSecsPerDay = SecsPerDay * MSecsPerSec;  // 86,400,000
// Day number of 1899-12-30, the TDateTime origin.
inline constexpr int32_t DateDelta = 693594;
// Highest day number the calendar routines accept: 9999-12-31.
inline constexpr int32_t MaxDayNumber = 3652059;

// A date-time split into the engine's day number and the milliseconds of the day.
struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight, 0 .. 86,399,999
  int32_t Date = 0;  // day number, 1 = 0001-01-01
};

bool IsLeapYear(int32_t Year);
// Days of the month (28..31); 0 for a month outside 1..12.
int32_t DaysInMonth(int32_t Year, int32_t Month);
// Days of the year (365 or 366).
int32_t DaysInYear(int32_t Year);

// Day numbers <-> calendar dates (years 1..9999). TryEncodeDayNumber checks the date.
bool TryEncodeDayNumber(int32_t Year, int32_t Month, int32_t Day, int32_t& DayNumber);
// Splits a day number 1..MaxDayNumber; false (and the fields untouched) outside that range.
bool DecodeDayNumber(int32_t DayNumber, int32_t& Year, int32_t& Month, int32_t& Day);

// TDateTime dates and times. The Try forms answer false on an impossible value; the plain
// forms raise EConvertError.
bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Value);
TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day);
// Hour 0..23, minute and second 0..59, millisecond 0..999.
bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Value);
TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec);
// Splitting a value outside 0001-01-01 .. 9999-12-31 gives zeros and false.
bool DecodeDate(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day);
void DecodeTime(TDateTime Value, int32_t& Hour, int32_t& Min, int32_t& Sec, int32_t& MSec);
bool DecodeDateTime(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour,
                    int32_t& Min, int32_t& Sec, int32_t& MSec);

// A date plus a time of day. Plain addition is wrong before 1899-12-30, where the fraction of
// a negative value still counts forward within its day: -1 with 06:00 is -1.25, not -0.75.
TDateTime CombineDateTime(TDateTime Date, TDateTime Time);
// The whole day (1899-12-30 is 0) and the time fraction (0 <= t < 1) of a value.
TDateTime DateOf(TDateTime Value);
TDateTime TimeOf(TDateTime Value);

// Time stamps: the value rounded to the millisecond.
TTimeStamp DateTimeToTimeStamp(TDateTime Value);
TDateTime TimeStampToDateTime(const TTimeStamp& Stamp);
// Day number x 86,400,000 + milliseconds: the TIMESTAMP field's stored form.
double TimeStampToMSecs(const TTimeStamp& Stamp);
// False when the count is not a whole, non-negative number of milliseconds within the calendar.
bool TryMSecsToTimeStamp(double MSecs, TTimeStamp& Stamp);

// Weekdays: DayOfWeek counts Sunday 1 .. Saturday 7, DayOfTheWeek (ISO) Monday 1 .. Sunday 7.
int32_t DayOfWeek(TDateTime Value);
int32_t DayOfTheWeek(TDateTime Value);
int32_t DayNumberDayOfWeek(int32_t DayNumber);  // Sunday 1 .. Saturday 7

// The clock. The default reads the system's local wall time; tests install a fixed one.
using TNowFunction = std::function<TDateTime()>;
TDateTime Now();
TDateTime Today();        // Now without its time of day
TDateTime CurrentTime();  // Now without its date
int32_t CurrentYear();
// Installs a clock (an empty function restores the system clock). Not meant to be changed while
// other threads read the time.
void SetNowFunction(TNowFunction Clock);

// Installs a clock for one scope and restores the previous one afterwards (tests).
class TClockOverride {
 public:
  explicit TClockOverride(TNowFunction Clock);
  explicit TClockOverride(TDateTime FixedNow);
  ~TClockOverride();
  TClockOverride(const TClockOverride&) = delete;
  TClockOverride& operator=(const TClockOverride&) = delete;

 private:
  TNowFunction FPrevious;
};

}  // namespace cairn
