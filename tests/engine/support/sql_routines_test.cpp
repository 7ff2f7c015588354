/*
 * Checks date arithmetic, ISO week numbering, splitting of milliseconds and decimal rounding
 * against fixed expected values. A date is a whole day number and a time of day is a fraction of a
 * day, so the tests build moments by adding the two. One sweep recomputes the ISO week from
 * IsoDayOfWeek and DayOfYearNumber, so a fault in either shows up there as a week mismatch too.
 * The tests share no state and can run in any order.
 */
#include "engine/support/sql_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

TDateTime Date(int32_t Y, int32_t M, int32_t D) {
  return EncodeDate(Y, M, D);
}

// Labels the failing day in the long sweep. Parts are not padded: 1 March 2024 gives 2024-3-1.
std::string DateToEngineTextForTest(TDateTime Value) {
  int32_t Y, M, D;
  DecodeDate(Value, Y, M, D);
  return std::to_string(Y) + "-" + std::to_string(M) + "-" + std::to_string(D);
}

TEST(SqlRoutines, DateDifferencesTruncateTowardZero) {
  const TDateTime From = Date(2024, 3, 1) + EncodeTime(10, 0, 0, 0);
  // A day has 86400 seconds. The half second keeps floating-point error away from a whole second,
  // and tells truncation from flooring: the reverse difference of -1.5 gives -1, not -2.
  const TDateTime To = From + 1.5 / 86400;  // 1.5 seconds later
  EXPECT_EQ(SecondsBetweenDateTimes(From, To), 1);
  EXPECT_EQ(SecondsBetweenDateTimes(To, From), -1);

  // One millisecond short of 15 days, so each unit sits just below its next step: 14 days, 23
  // hours, 59 minutes, 59 seconds.
  const TDateTime Later = Date(2024, 3, 16) + EncodeTime(9, 59, 59, 999);  // just under 15 days
  EXPECT_EQ(DaysBetweenDateTimes(From, Later), 14);
  EXPECT_EQ(HoursBetweenDateTimes(From, Later), 14 * 24 + 23);
  EXPECT_EQ(MinutesBetweenDateTimes(From, Later), (14 * 24 + 23) * 60 + 59);
  EXPECT_EQ(SecondsBetweenDateTimes(From, Later), ((14 * 24 + 23) * 60 + 59) * 60 + 59);
  EXPECT_EQ(WeeksBetweenDateTimes(From, Later), 2);
  // Midnight on the 15th is 13 days and 14 hours after From, so the second week is not complete.
  EXPECT_EQ(WeeksBetweenDateTimes(From, Date(2024, 3, 15)), 1);
  EXPECT_EQ(WeeksBetweenDateTimes(Later, From), -2);
  // Across the TDateTime origin the day and time parts are still counted correctly.
  EXPECT_EQ(HoursBetweenDateTimes(CombineDateTime(-1, EncodeTime(6, 0, 0, 0)), 0.25), 24);
}

TEST(SqlRoutines, WeekdaysAndDayOfYear) {
  EXPECT_EQ(IsoDayOfWeek(Date(2024, 3, 3)), 7);  // Sunday
  EXPECT_EQ(IsoDayOfWeek(Date(2024, 3, 4)), 1);  // Monday
  EXPECT_EQ(IsoDayOfWeek(Date(2024, 3, 9)), 6);  // Saturday
  EXPECT_EQ(DayOfYearNumber(Date(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfYearNumber(Date(2023, 12, 31) + 0.75), 365);
  EXPECT_EQ(DayOfYearNumber(Date(2023, 1, 1)), 1);
  // Before the origin day numbers are negative while the time fraction still counts forward, so
  // adding 0.5 would land on another day; CombineDateTime joins the parts. 1850 is no leap year:
  // 31 + 28 + 1 = 60.
  EXPECT_EQ(DayOfYearNumber(CombineDateTime(Date(1850, 3, 1), 0.5)),
            60);  // before the TDateTime origin
}

// ISO week one is the week holding 4 January, and it starts on a Monday. In 2021 that day is
// itself a Monday; in 2020 it is a Saturday, so the start goes back five days to 30 December 2019.
TEST(SqlRoutines, StartOfIsoWeekOne) {
  EXPECT_EQ(StartOfIsoWeekOne(2021), Date(2021, 1, 4));
  EXPECT_EQ(StartOfIsoWeekOne(2020), Date(2019, 12, 30));
  EXPECT_EQ(StartOfIsoWeekOne(2015), Date(2014, 12, 29));
  EXPECT_EQ(StartOfIsoWeekOne(2018), Date(2018, 1, 1));
  EXPECT_EQ(StartOfIsoWeekOne(2026), Date(2025, 12, 29));
}

TEST(SqlRoutines, IsoWeekNumber) {
  struct Case {
    int32_t Y, M, D, Week;
  };
  // Mostly days around New Year, where the week may belong to the neighbouring year: Friday 1
  // January 2021 is still in week 53 of 2020, and Monday 30 December 2019 is already in week 1 of
  // 2020.
  const Case Cases[] = {
      {2021, 1, 1, 53},  {2021, 1, 3, 53},  {2021, 1, 4, 1},  {2020, 12, 31, 53},
      {2019, 12, 30, 1}, {2018, 12, 31, 1}, {2016, 1, 3, 53}, {2017, 1, 1, 52},
      {2024, 12, 30, 1}, {2024, 6, 15, 24}, {2026, 1, 1, 1},  {2027, 1, 3, 53},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(IsoWeekNumber(Date(C.Y, C.M, C.D)), C.Week) << C.Y << "-" << C.M << "-" << C.D;
    EXPECT_EQ(IsoWeekNumber(Date(C.Y, C.M, C.D) + 0.99), C.Week) << "with a time of day";
  }
  // The ends of the calendar do not fail.
  EXPECT_EQ(IsoWeekNumber(Date(1, 1, 1)), 1);
  EXPECT_EQ(IsoWeekNumber(Date(9999, 12, 31)), 52);
}

// ISO weeks by the Thursday rule: a week belongs to the year of its Thursday.
TEST(SqlRoutines, IsoWeekNumberAgreesWithTheThursdayRuleForThirtyYears) {
  for (TDateTime Day = Date(2000, 1, 1); Day <= Date(2030, 12, 31); Day += 1) {
    // Subtracting the ISO weekday gives the Sunday before, and 4 more gives the Thursday. Friday 1
    // January 2021: back 5, on 4, is 31 December 2020, day 366, and 365 / 7 + 1 = 53.
    const TDateTime Thursday = Day - IsoDayOfWeek(Day) + 4;
    const int64_t Expected = (DayOfYearNumber(Thursday) - 1) / 7 + 1;
    ASSERT_EQ(IsoWeekNumber(Day), Expected) << DateToEngineTextForTest(Day);
  }
}

TEST(SqlRoutines, IsNthWeekdayOfMonth) {
  // Weekdays are numbered differently here than in IsoDayOfWeek: Monday is 2 and Tuesday 3. The
  // first argument picks the occurrence: 32 to 35 for the first to the fourth, 36 for the last; 31
  // and 37 match no day.
  const int32_t Monday = 2;
  EXPECT_TRUE(IsNthWeekdayOfMonth(32, Monday, Date(2021, 3, 1)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(33, Monday, Date(2021, 3, 1)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(33, Monday, Date(2021, 3, 8) + 0.5));
  EXPECT_TRUE(IsNthWeekdayOfMonth(34, Monday, Date(2021, 3, 15)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, Monday, Date(2021, 3, 29)));
  // March 2021 has five Mondays, so the fourth (22nd) and the last (29th) are different days.
  EXPECT_FALSE(IsNthWeekdayOfMonth(35, Monday, Date(2021, 3, 29)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(35, Monday, Date(2021, 3, 22)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(36, Monday, Date(2021, 3, 22)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(32, 3, Date(2021, 3, 1)));  // a Monday is no Tuesday
  for (int32_t Day = 1; Day <= 31; ++Day) {
    EXPECT_FALSE(IsNthWeekdayOfMonth(31, Monday, Date(2021, 3, Day)));
    EXPECT_FALSE(IsNthWeekdayOfMonth(37, Monday, Date(2021, 3, Day)));
  }
  // February 2021 has exactly four Mondays: the fourth is also the last.
  EXPECT_TRUE(IsNthWeekdayOfMonth(35, Monday, Date(2021, 2, 22)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, Monday, Date(2021, 2, 22)));
}

TEST(SqlRoutines, MillisecondBreakdown) {
  // A year is a fixed 365 days: 365 * 86400000 = 31536000000. Leap years play no part.
  EXPECT_EQ(YearsFromMSecs(31536000000LL), 1);
  EXPECT_EQ(DaysFromMSecs(31536000000LL), 0);
  EXPECT_EQ(MSecsFromMSecs(86400999), 999);
  // Each function returns what is left after the larger units are taken out, so the hours come
  // back as 4, not as the total. For -M the parts carry the minus sign.
  const int64_t M = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6 * 1000 + 7;
  EXPECT_EQ(YearsFromMSecs(M), 2);
  EXPECT_EQ(DaysFromMSecs(M), 3);
  EXPECT_EQ(HoursFromMSecs(M), 4);
  EXPECT_EQ(MinutesFromMSecs(M), 5);
  EXPECT_EQ(SecondsFromMSecs(M), 6);
  EXPECT_EQ(MSecsFromMSecs(M), 7);
  EXPECT_EQ(HoursFromMSecs(-M), -4);
  EXPECT_EQ(MSecsFromMSecs(-M), -7);
  // The lowest int64_t has no positive counterpart, so negating it first would overflow.
  const int64_t Low = std::numeric_limits<int64_t>::min();
  EXPECT_LE(YearsFromMSecs(Low), 0);
  EXPECT_LE(MSecsFromMSecs(Low), 0);
}

TEST(SqlRoutines, RoundAndTruncFloats) {
  EXPECT_DOUBLE_EQ(TruncFloatToDecimals(1.999, 2), 1.99);
  EXPECT_DOUBLE_EQ(TruncFloatToDecimals(-1.999, 2), -1.99);
  EXPECT_EQ(TruncFloatToDecimals(-7.9), -7);
  EXPECT_EQ(RoundFloatToDecimals(2.5, 0), 3);
  EXPECT_EQ(RoundFloatToDecimals(-2.5, 0), -3);
  EXPECT_EQ(RoundFloatToDecimals(0.4), 0);
  // 1.25 is exact in binary, so this is a true half: 12.5 goes to 13. Halves move away from zero
  // on both sides.
  EXPECT_DOUBLE_EQ(RoundFloatToDecimals(1.25, 1), 1.3);
  EXPECT_DOUBLE_EQ(RoundFloatToDecimals(-1.25, 1), -1.3);
  EXPECT_EQ(RoundFloatToDecimals(0.0, 3), 0);
  // Decimals above 20 act as 20.
  EXPECT_EQ(RoundFloatToDecimals(0.123456789, 25), RoundFloatToDecimals(0.123456789, 20));
  EXPECT_EQ(TruncFloatToDecimals(0.123456789, 99), TruncFloatToDecimals(0.123456789, 20));
  // Decimals are read as an unsigned byte: -1 is 255, capped at 20.
  EXPECT_EQ(TruncFloatToDecimals(0.123456789, -1), TruncFloatToDecimals(0.123456789, 20));
}

TEST(SqlRoutines, RoundAndTruncBeyondTheIntegerRangeReturnTheValue) {
  // These exceed the int64_t limit of about 9.22e18, so they cannot pass through an integer on the
  // way.
  const double Huge[] = {1e19, -1e19, 1e300, std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::infinity()};
  for (double X : Huge) {
    EXPECT_EQ(RoundFloatToDecimals(X, 0), X);
    EXPECT_EQ(TruncFloatToDecimals(X, 0), X);
  }
  EXPECT_EQ(TruncFloatToDecimals(1e10, 15), 1e10);  // 1e25 scaled
  EXPECT_TRUE(std::isnan(RoundFloatToDecimals(std::nan(""), 2)));
  EXPECT_EQ(TruncFloatToDecimals(9e18, 0), 9e18);  // just inside the range
}

TEST(SqlRoutines, RoundAndTruncCurrency) {
  // Currency is held in ten-thousandths. llround is needed because V * 10000 may land just beside
  // the whole number.
  auto C = [](double V) { return TCurrency::FromScaled(std::llround(V * 10000)); };
  EXPECT_EQ(TruncCurrencyToDecimals(C(12.3456), 2), C(12.34));
  EXPECT_EQ(TruncCurrencyToDecimals(C(-12.3456), 2), C(-12.34));
  EXPECT_EQ(RoundCurrencyToDecimals(C(12.345), 2), C(12.35));
  EXPECT_EQ(RoundCurrencyToDecimals(C(-12.345), 2), C(-12.35));
  EXPECT_EQ(RoundCurrencyToDecimals(C(12.3449), 2), C(12.34));
  EXPECT_EQ(RoundCurrencyToDecimals(C(2.5)), C(3));
  EXPECT_EQ(RoundCurrencyToDecimals(C(-2.5)), C(-3));
  EXPECT_EQ(TruncCurrencyToDecimals(C(-2.9)), C(-2));
  EXPECT_EQ(RoundCurrencyToDecimals(C(1.2345), 9), C(1.2345));  // above 4 acts as 4
  EXPECT_EQ(TruncCurrencyToDecimals(C(1.2345), 4), C(1.2345));
  // At the ends of the range rounding up has no room: the value is truncated instead.
  const TCurrency Max = MaxCurrencyValue, Min = MinCurrencyValue;
  // The next whole unit, 9223372036854780000, is above the int64_t maximum of 9223372036854775807.
  EXPECT_EQ(RoundCurrencyToDecimals(Max, 0).Value, 9223372036854770000LL);
  EXPECT_EQ(RoundCurrencyToDecimals(Min, 0).Value, -9223372036854770000LL);
  EXPECT_EQ(TruncCurrencyToDecimals(Min, 2).Value, -9223372036854775800LL);
}

TEST(SqlRoutines, ScaledDigitsToCurrency) {
  struct Case {
    int64_t Stored;
    int64_t Scaled;
  };
  // The last digit of Stored is the number of decimal places and the digits before it are the
  // value: 12342 is 1234 with 2 places, 12.34, scaled to 123400. 123456 is 12345 with 6 places,
  // 0.012345, which keeps 123.
  const Case Cases[] = {
      {12342, 123400},
      {123453, 123450},
      {-12342, -123400},
      {5, 0},
      {0, 0},
      {1230, 1230000},
      {123456, 123},
      {-1234567, -123},
      {151, 15000},
      {-12, -100},
      {std::numeric_limits<int64_t>::min(), -92233720368548LL},  // 8 places: 92233720.36854775
  };
  for (const Case& C : Cases)
    EXPECT_EQ(ScaledDigitsToCurrency(C.Stored).Value, C.Scaled) << C.Stored;
  // 18 whole digits do not fit a currency value.
  EXPECT_THROW(ScaledDigitsToCurrency(9223372036854775800LL), EConvertError);
}

}  // namespace
}  // namespace cairn
