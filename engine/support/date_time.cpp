/*
 * Converts between calendar fields, day numbers and TDateTime values, and supplies the current
 * time. Splitting a TDateTime goes through DateTimeToTimeStamp, which rounds to whole milliseconds
 * first, so the date and time parts of one value agree. Now, and the functions built on it, read
 * one shared clock slot guarded by a mutex; while the slot is empty the system clock answers.
 */
#include "engine/support/date_time.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>

#include "engine/support/platform_exceptions.h"

namespace cairn {

namespace {

// 400 x 365 plus 97 leap days: one day more than four 36,524-day centuries, which is why
// DecodeDayNumber has to correct a quotient of 4.
constexpr int32_t DaysPer400Years = 146097;
constexpr int32_t DaysPer100Years = 36524;
constexpr int32_t DaysPer4Years = 1461;

// Row 0 is an ordinary year, row 1 a leap year; the column is the month minus one.
constexpr int32_t MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Beyond this many days (either side of 1899-12-30) no value is a calendar date; the bound also
// keeps the millisecond product well inside 64 bits.
constexpr double MaxDateTimeMagnitude = 1.0e7;

std::mutex& ClockLock() {
  static std::mutex Lock;
  return Lock;
}

// Read or replaced only while ClockLock is held. As local statics, both are built on first use, so
// static initialisers elsewhere can already ask for the time.
TNowFunction& ClockSlot() {
  static TNowFunction Clock;
  return Clock;
}

TDateTime SystemNow() {
  timespec Spec{};
  clock_gettime(CLOCK_REALTIME, &Spec);
  std::tm Local{};
  localtime_r(&Spec.tv_sec, &Local);
  TDateTime Date = 0;
  TDateTime Time = 0;
  // Without the cap TryEncodeTime would refuse second 60 and leave Time at 0, which is midnight.
  const int32_t Sec = Local.tm_sec > 59 ? 59 : Local.tm_sec;  // a leap second reads as :59
  TryEncodeDate(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Date);
  TryEncodeTime(Local.tm_hour, Local.tm_min, Sec, static_cast<int32_t>(Spec.tv_nsec / 1000000),
                Time);
  return CombineDateTime(Date, Time);
}

}  // namespace

bool IsLeapYear(int32_t Year) {
  return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
}

int32_t DaysInMonth(int32_t Year, int32_t Month) {
  if (Month < 1 || Month > 12) return 0;
  return MonthDays[IsLeapYear(Year) ? 1 : 0][Month - 1];
}

int32_t DaysInYear(int32_t Year) {
  return IsLeapYear(Year) ? 366 : 365;
}

bool TryEncodeDayNumber(int32_t Year, int32_t Month, int32_t Day, int32_t& DayNumber) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return false;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  const int32_t* Table = MonthDays[IsLeapYear(Year) ? 1 : 0];
  int32_t DayOfYear = Day;
  for (int32_t I = 0; I < Month - 1; ++I) DayOfYear += Table[I];
  const int32_t Y = Year - 1;
  // Days of the full years before this one, plus the day of the year. For 1899-12-30: 692,770 +
  // 474 - 18 + 4 + 364 = 693,594, which is DateDelta.
  DayNumber = Y * 365 + Y / 4 - Y / 100 + Y / 400 + DayOfYear;
  return true;
}

// Peels off 400-, 100-, 4- and 1-year blocks from a zero-based day count, then walks the months.
// Day 693,594 passes 1601, 1801 and 1897 to reach 1899 with 363 days left; taking off the 334 days
// up to November leaves 29, so December 30.
bool DecodeDayNumber(int32_t DayNumber, int32_t& Year, int32_t& Month, int32_t& Day) {
  if (DayNumber < 1 || DayNumber > MaxDayNumber) return false;
  int32_t T = DayNumber - 1;
  int32_t Y = 1;
  Y += (T / DaysPer400Years) * 400;
  T %= DaysPer400Years;
  int32_t I = T / DaysPer100Years;
  T %= DaysPer100Years;
  // Day 146,097 gives quotient 4 and remainder 0 here; stepping back to century 3 with 36,524 days
  // left, and likewise in the year step below, yields 0400-12-31 instead of a day in year 401.
  if (I == 4) {  // the last day of a 400-year cycle
    --I;
    T += DaysPer100Years;
  }
  Y += I * 100;
  Y += (T / DaysPer4Years) * 4;
  T %= DaysPer4Years;
  I = T / 365;
  T %= 365;
  if (I == 4) {  // the last day of a leap 4-year cycle
    --I;
    T += 365;
  }
  Y += I;
  const int32_t* Table = MonthDays[IsLeapYear(Y) ? 1 : 0];
  int32_t M = 0;
  while (T >= Table[M]) {
    T -= Table[M];
    ++M;
  }
  Year = Y;
  Month = M + 1;
  Day = T + 1;
  return true;
}

bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Value) {
  int32_t DayNumber = 0;
  if (!TryEncodeDayNumber(Year, Month, Day, DayNumber)) return false;
  Value = static_cast<double>(DayNumber - DateDelta);
  return true;
}

TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day) {
  TDateTime Value = 0;
  if (!TryEncodeDate(Year, Month, Day, Value))
    throw EConvertError("Invalid argument to date encode");
  return Value;
}

bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Value) {
  if (Hour < 0 || Hour >= HoursPerDay || Min < 0 || Min >= MinsPerHour || Sec < 0 ||
      Sec >= SecsPerMin || MSec < 0 || MSec >= MSecsPerSec)
    return false;
  const int32_t MSecs = ((Hour * MinsPerHour + Min) * SecsPerMin + Sec) * MSecsPerSec + MSec;
  Value = static_cast<double>(MSecs) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec) {
  TDateTime Value = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, Value))
    throw EConvertError("Invalid argument to time encode");
  return Value;
}

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
  TTimeStamp Stamp;
  if (!(std::fabs(Value) < MaxDateTimeMagnitude)) return Stamp;  // also NaN: day 0 is no date
  // Rounding comes before the split so that a carry reaches the day: 0.999999999 becomes
  // 86,400,000 ms, day 1 at midnight.
  const int64_t MSecs = std::llround(Value * MSecsPerDay);
  // Division truncates toward zero, as the format needs for negative values: -1.25 is -108,000,000
  // ms, giving day -1 and, from the absolute value, 21,600,000 ms or 06:00.
  Stamp.Date = static_cast<int32_t>(DateDelta + MSecs / MSecsPerDay);
  Stamp.Time = static_cast<int32_t>((MSecs < 0 ? -MSecs : MSecs) % MSecsPerDay);
  return Stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Stamp) {
  int64_t MSecs = static_cast<int64_t>(Stamp.Date - int64_t{DateDelta}) * MSecsPerDay;
  // Mirrors the split above: before the origin the time is subtracted, so day -1 with 21,600,000
  // ms returns to -1.25.
  if (MSecs >= 0)
    MSecs += Stamp.Time;
  else
    MSecs -= Stamp.Time;
  return static_cast<double>(MSecs) / MSecsPerDay;
}

double TimeStampToMSecs(const TTimeStamp& Stamp) {
  return static_cast<double>(Stamp.Date) * MSecsPerDay + Stamp.Time;
}

bool TryMSecsToTimeStamp(double MSecs, TTimeStamp& Stamp) {
  constexpr double Limit = (static_cast<double>(MaxDayNumber) + 1.0) * MSecsPerDay;
  // The negated range test also refuses NaN, and it must precede the cast, which is undefined for
  // doubles beyond int64_t.
  if (!(MSecs >= 0.0 && MSecs < Limit) || MSecs != std::floor(MSecs)) return false;
  const int64_t Whole = static_cast<int64_t>(MSecs);
  const auto Date = static_cast<int32_t>(Whole / MSecsPerDay);
  // Counts below 86,400,000 would be day 0, which is not a calendar date.
  if (Date < 1) return false;
  Stamp.Date = Date;
  Stamp.Time = static_cast<int32_t>(Whole % MSecsPerDay);
  return true;
}

bool DecodeDate(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day) {
  if (DecodeDayNumber(DateTimeToTimeStamp(Value).Date, Year, Month, Day)) return true;
  // DecodeDayNumber leaves its outputs untouched on failure, so they are cleared here.
  Year = Month = Day = 0;
  return false;
}

void DecodeTime(TDateTime Value, int32_t& Hour, int32_t& Min, int32_t& Sec, int32_t& MSec) {
  int32_t T = DateTimeToTimeStamp(Value).Time;
  MSec = T % MSecsPerSec;
  T /= MSecsPerSec;
  Sec = T % SecsPerMin;
  T /= SecsPerMin;
  Min = T % MinsPerHour;
  Hour = T / MinsPerHour;
}

bool DecodeDateTime(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour,
                    int32_t& Min, int32_t& Sec, int32_t& MSec) {
  DecodeTime(Value, Hour, Min, Sec, MSec);
  return DecodeDate(Value, Year, Month, Day);
}

// Date is expected to be a whole day; the sign of Time is ignored.
TDateTime CombineDateTime(TDateTime Date, TDateTime Time) {
  const double Fraction = std::fabs(Time);
  return Date < 0 ? Date - Fraction : Date + Fraction;
}

TDateTime DateOf(TDateTime Value) {
  const TTimeStamp Stamp = DateTimeToTimeStamp(Value);
  return static_cast<double>(Stamp.Date - DateDelta);
}

TDateTime TimeOf(TDateTime Value) {
  return static_cast<double>(DateTimeToTimeStamp(Value).Time) / MSecsPerDay;
}

int32_t DayNumberDayOfWeek(int32_t DayNumber) {
  // Day 1, 0001-01-01, was a Monday.
  int32_t R = DayNumber % 7;
  // C++ remainders keep the sign of the dividend: day -1 gives -1, then 6, so Saturday.
  if (R < 0) R += 7;
  return R + 1;
}

int32_t DayOfWeek(TDateTime Value) {
  return DayNumberDayOfWeek(DateTimeToTimeStamp(Value).Date);
}

int32_t DayOfTheWeek(TDateTime Value) {
  // Sunday 1 becomes 6 % 7 + 1 = 7, and Monday 2 becomes 7 % 7 + 1 = 1.
  return (DayOfWeek(Value) + 5) % 7 + 1;
}

// The clock is copied under the lock but called after its release, so a clock that itself installs
// another one cannot deadlock.
TDateTime Now() {
  TNowFunction Clock;
  {
    std::lock_guard<std::mutex> Guard(ClockLock());
    Clock = ClockSlot();
  }
  return Clock ? Clock() : SystemNow();
}

TDateTime Today() {
  return DateOf(Now());
}

TDateTime CurrentTime() {
  return TimeOf(Now());
}

// Answers 0 when the installed clock returns a value outside the calendar.
int32_t CurrentYear() {
  int32_t Year = 0, Month = 0, Day = 0;
  DecodeDate(Now(), Year, Month, Day);
  return Year;
}

void SetNowFunction(TNowFunction Clock) {
  std::lock_guard<std::mutex> Guard(ClockLock());
  ClockSlot() = std::move(Clock);
}

// Saving the old clock and installing the new one happen under a single lock, so no other change
// can slip between them.
TClockOverride::TClockOverride(TNowFunction Clock) {
  std::lock_guard<std::mutex> Guard(ClockLock());
  FPrevious = std::exchange(ClockSlot(), std::move(Clock));
}

TClockOverride::TClockOverride(TDateTime FixedNow)
    : TClockOverride(TNowFunction([FixedNow] { return FixedNow; })) {}

// Nested overrides must end in reverse order of creation, or an outer clock is put back too early.
// A SetNowFunction call made within the scope is undone here.
TClockOverride::~TClockOverride() {
  std::lock_guard<std::mutex> Guard(ClockLock());
  ClockSlot() = std::move(FPrevious);
}

}  // namespace cairn
