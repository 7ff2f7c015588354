/*
 * Checks the conversions between calendar dates, day numbers, TDateTime values and time stamps. A
 * day number is 1 for 0001-01-01, while a TDateTime is 0.0 at 1899-12-30; DateDelta, the day
 * number of that origin, links the two scales. Encoding is tested against decoding, first on fixed
 * dates and then over the whole supported range, followed by refused input, times before the
 * origin and weekday numbering. The tests share no data; only the last one replaces the clock, and
 * it does so inside a block.
 */
#include "engine/support/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

struct DayCase {
  int32_t Year, Month, Day, DayNumber;
};

TEST(DateTime, DayNumbersOfKnownDates) {
  // The rows sit at the edges of the leap year rules: 4 years hold 4 * 365 + 1 = 1461 days, 100
  // years hold 36500 + 24 = 36524, and 400 years hold 146000 + 97 = 146097.
  const DayCase Cases[] = {
      {1, 1, 1, 1},          {1, 12, 31, 365},          {2, 1, 1, 366},
      {4, 12, 31, 1461},     {100, 12, 31, 36524},      {400, 12, 31, 146097},
      {401, 1, 1, 146098},   {1899, 12, 30, DateDelta}, {1900, 3, 1, 693655},
      {2000, 2, 29, 730179}, {2024, 2, 29, 738945},     {9999, 12, 31, MaxDayNumber},
  };
  for (const DayCase& C : Cases) {
    int32_t N = 0;
    ASSERT_TRUE(TryEncodeDayNumber(C.Year, C.Month, C.Day, N)) << C.Year << "-" << C.Month;
    EXPECT_EQ(N, C.DayNumber) << C.Year << "-" << C.Month << "-" << C.Day;
    int32_t Y = 0, M = 0, D = 0;
    // Decoding starts from the table's number, not from N, so a wrong encoding can't hide or cause
    // a decoding failure.
    ASSERT_TRUE(DecodeDayNumber(C.DayNumber, Y, M, D));
    EXPECT_EQ(Y, C.Year);
    EXPECT_EQ(M, C.Month);
    EXPECT_EQ(D, C.Day);
  }
}

TEST(DateTime, EveryDayNumberRoundTripsAndFollowsItsPredecessor) {
  int32_t PY = 0, PM = 0, PD = 0;
  ASSERT_TRUE(DecodeDayNumber(1, PY, PM, PD));
  // Starts at 2 because day 1 was decoded above as the first predecessor. Together with the fixed
  // dates this rules out gaps and repeats up to MaxDayNumber.
  for (int32_t N = 2; N <= MaxDayNumber; ++N) {
    int32_t Y = 0, M = 0, D = 0;
    ASSERT_TRUE(DecodeDayNumber(N, Y, M, D));
    const bool NextDay = Y == PY && M == PM && D == PD + 1;
    // The month may only roll over from its last day, which ties DecodeDayNumber to DaysInMonth.
    // For example, 2023-02-28 may be followed by 2023-03-01, but 2024-02-28 may not.
    const bool NextMonth = Y == PY && M == PM + 1 && D == 1 && PD == DaysInMonth(PY, PM);
    const bool NextYear = Y == PY + 1 && M == 1 && D == 1 && PM == 12 && PD == 31;
    ASSERT_TRUE(NextDay || NextMonth || NextYear) << N;
    int32_t Back = 0;
    ASSERT_TRUE(TryEncodeDayNumber(Y, M, D, Back));
    ASSERT_EQ(Back, N);
    PY = Y, PM = M, PD = D;
  }
}

TEST(DateTime, ImpossibleDatesAndTimesAreRefused) {
  int32_t N = 0;
  TDateTime V = 0;
  EXPECT_FALSE(TryEncodeDayNumber(2023, 2, 29, N));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; 2000 is divisible by 400
  // and has one.
  EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, N));
  EXPECT_TRUE(TryEncodeDayNumber(2000, 2, 29, N));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 4, 31, N));
  EXPECT_FALSE(TryEncodeDayNumber(0, 1, 1, N));
  EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, N));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 13, 1, N));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 1, 0, N));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, V));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, V));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, V));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, V));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, V));
  // EncodeDate and EncodeTime report bad input by throwing, where the Try functions return false.
  EXPECT_THROW(EncodeDate(2024, 2, 30), EConvertError);
  EXPECT_THROW(EncodeTime(25, 0, 0, 0), EConvertError);
  // Starting from 1 makes the final check meaningful: Y can only be 0 there if a refused decode
  // cleared it.
  int32_t Y = 1, M = 1, D = 1;
  EXPECT_FALSE(DecodeDayNumber(0, Y, M, D));
  EXPECT_FALSE(DecodeDayNumber(MaxDayNumber + 1, Y, M, D));
  EXPECT_FALSE(DecodeDate(1.0e300, Y, M, D));
  EXPECT_EQ(Y, 0);
}

TEST(DateTime, TDateTimeOriginAndTimeOfDay) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  int32_t H = 0, Mi = 0, S = 0, Ms = 0;
  // The last millisecond of a day is a fraction just below 1, so decoding must neither lose a
  // millisecond to truncation nor round up to the next day.
  DecodeTime(EncodeTime(23, 59, 59, 999), H, Mi, S, Ms);
  EXPECT_EQ(H, 23);
  EXPECT_EQ(Mi, 59);
  EXPECT_EQ(S, 59);
  EXPECT_EQ(Ms, 999);
}

TEST(DateTime, ValuesBeforeTheOriginKeepTheirTimeOfDay) {
  // 1899-12-29 06:00 is -1.25: plain addition of date and time would give 1899-12-30 18:00.
  const TDateTime V = CombineDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_DOUBLE_EQ(V, -1.25);
  int32_t Y = 0, M = 0, D = 0, H = 0, Mi = 0, S = 0, Ms = 0;
  ASSERT_TRUE(DecodeDateTime(V, Y, M, D, H, Mi, S, Ms));
  EXPECT_EQ(D, 29);
  EXPECT_EQ(H, 6);
  // The date part is cut towards zero and the time is the size of the fraction, so -1.25 splits
  // into -1.0 and 0.25. Rounding down would give -2.0 and 0.75, a different day and time.
  EXPECT_DOUBLE_EQ(DateOf(V), -1.0);
  EXPECT_DOUBLE_EQ(TimeOf(V), 0.25);
  const TTimeStamp Stamp = DateTimeToTimeStamp(V);
  // A time stamp counts days on the day number scale and holds the time as positive milliseconds
  // since midnight, so the sign problem of TDateTime doesn't arise here.
  EXPECT_EQ(Stamp.Date, DateDelta - 1);
  EXPECT_EQ(Stamp.Time, 6 * 3600000);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(Stamp), V);
}

TEST(DateTime, TimeStampMilliseconds) {
  const TDateTime V = CombineDateTime(EncodeDate(2024, 3, 5), EncodeTime(10, 20, 30, 5));
  const TTimeStamp Stamp = DateTimeToTimeStamp(V);
  const double MSecs = TimeStampToMSecs(Stamp);
  int32_t N = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 3, 5, N));
  // 10:20:30.005 is 36000000 + 1200000 + 30000 + 5 = 37230005 ms. The sum is a whole number far
  // below 2^53, so a double holds it exactly and EXPECT_EQ is fitting.
  EXPECT_EQ(MSecs, static_cast<double>(N) * MSecsPerDay + 37230005.0);
  TTimeStamp Back;
  ASSERT_TRUE(TryMSecsToTimeStamp(MSecs, Back));
  EXPECT_EQ(Back.Date, N);
  EXPECT_EQ(Back.Time, 37230005);
  EXPECT_FALSE(TryMSecsToTimeStamp(-1.0, Back));
  EXPECT_FALSE(TryMSecsToTimeStamp(0.5, Back));
  EXPECT_FALSE(TryMSecsToTimeStamp(1.0e30, Back));
  // Ordered comparisons with NaN are false, so a range check that only looks for values too low or
  // too high would let it through.
  EXPECT_FALSE(TryMSecsToTimeStamp(std::nan(""), Back));
}

TEST(DateTime, Weekdays) {
  // 2024-03-03 was a Sunday, 2024-03-04 a Monday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9)), 7);
  // The two functions number the same Sunday differently: DayOfWeek runs from Sunday = 1 to
  // Saturday = 7, DayOfTheWeek from Monday = 1 to Sunday = 7.
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 3)), 7);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 4)), 1);
  EXPECT_EQ(DayNumberDayOfWeek(1), 2);                // 0001-01-01 was a Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // a Saturday
}

TEST(DateTime, ClockCanBeFixedForAScope) {
  const TDateTime Fixed = CombineDateTime(EncodeDate(2026, 7, 1), EncodeTime(8, 30, 0, 0));
  {
    // The override lasts as long as this object, so the inner block decides when the real clock
    // returns.
    TClockOverride Clock(Fixed);
    EXPECT_EQ(Now(), Fixed);
    EXPECT_EQ(Today(), EncodeDate(2026, 7, 1));
    EXPECT_DOUBLE_EQ(CurrentTime(), EncodeTime(8, 30, 0, 0));
    EXPECT_EQ(CurrentYear(), 2026);
  }
  EXPECT_NE(Now(), Fixed);
  EXPECT_GT(CurrentYear(), 2020);
}

}  // namespace
}  // namespace cairn
