/*
 * These tests fix the text forms of dates, times, numbers, booleans and currency, and the
 * conversions that overwrite a field buffer with its stored value or turn it back into text.
 * Engine text has one fixed form whatever the format settings, formatted text follows a caller's
 * pattern, and the platform-style functions follow the current settings. Small helpers build
 * values and buffers, and decode the stored bytes independently of the code under test. Tests that
 * need other settings or a fixed clock install an override object for the length of a scope.
 */
#include "engine/support/conversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

// The code passed with a buffer selects its stored form: ftDate and ftTime use a 4-byte integer,
// ftTimestamp and ftFloat an 8-byte double, ftDecimal a 34-byte record. ftString leaves the buffer
// as it is.
constexpr uint8_t ftString = 1, ftDate = 2, ftFloat = 7, ftDecimal = 8, ftTime = 10,
                  ftTimestamp = 11;

// Time parts left out are zero, so At(2024, 3, 5) is midnight of that day.
TDateTime At(int32_t Y, int32_t Mo, int32_t D, int32_t H = 0, int32_t Mi = 0, int32_t S = 0,
             int32_t Ms = 0) {
  return CombineDateTime(EncodeDate(Y, Mo, D), EncodeTime(H, Mi, S, Ms));
}

// Drops the date and gives the time of day in whole milliseconds, so tests compare integers
// instead of fractions of a day: 10:15 gives 36900000.
int32_t MSecsOf(TDateTime V) {
  return DateTimeToTimeStamp(V).Time;
}

// Returns the text of the EConvertError that the call throws. A call that does not throw yields
// "(no error)", which then fails the comparison, and an exception of another type passes through
// to the test.
template <typename F>
std::string ConversionMessage(F&& Call) {
  try {
    Call();
  } catch (const EConvertError& E) {
    return E.what();
  }
  return "(no error)";
}

// Builds a zero-terminated field buffer whose spare bytes are 0xEE, so they cannot pass for a
// terminator or a zero value. Size must be greater than the text length, because the terminator is
// written without a check.
std::vector<uint8_t> TextBuffer(std::string_view Text, size_t Size = 64) {
  std::vector<uint8_t> B(Size, 0xEE);
  std::memcpy(B.data(), Text.data(), Text.size());
  B[Text.size()] = 0;
  return B;
}

// Reads up to the first zero byte, so the buffer must contain one.
std::string TextOf(const std::vector<uint8_t>& B) {
  return std::string(reinterpret_cast<const char*>(B.data()));
}

// Assembles the value from its lowest byte up, so the expected layout is little-endian on every
// host. The top byte is widened to unsigned first because shifting a byte of 0x80 or more by 24
// would not fit a signed int.
int32_t Int32At(const std::vector<uint8_t>& B) {
  return static_cast<int32_t>(B[0] | (B[1] << 8) | (B[2] << 16) |
                              (static_cast<uint32_t>(B[3]) << 24));
}

// Collects the bits from byte 7 down to byte 0, again little-endian, then copies them into a
// double without breaking the aliasing rules.
double DoubleAt(const std::vector<uint8_t>& B) {
  uint64_t U = 0;
  for (int I = 7; I >= 0; --I) U = (U << 8) | B[static_cast<size_t>(I)];
  double D;
  std::memcpy(&D, &U, 8);
  return D;
}

// Both separators are exchanged, so code that wrongly uses the settings misreads or rejects a
// point.
TFormatSettings CommaSettings() {
  TFormatSettings S;
  S.DecimalSeparator = ',';
  S.ThousandSeparator = '.';
  return S;
}

// ---- engine text forms ----

TEST(EngineText, DatesReadYearMonthDay) {
  // Reading accepts a month and day of one digit, while writing pads the year to four digits and
  // the others to two.
  EXPECT_EQ(EngineTextToDate("2024-2-5"), EncodeDate(2024, 2, 5));
  EXPECT_EQ(EngineTextToDate("0001-01-01"), EncodeDate(1, 1, 1));
  EXPECT_EQ(DateToEngineText(EncodeDate(812, 3, 7)), "0812-03-07");
  EXPECT_EQ(DateToEngineText(At(2024, 12, 31, 23, 59)), "2024-12-31");
  for (const char* Bad :
       {"2024-02-30", "2024-13-01", "2024/01/01", "2024-01", "x-1-1", "", "2024-01-01x"})
    EXPECT_EQ(ConversionMessage([&] { EngineTextToDate(Bad); }),
              std::string("'") + Bad + "' is not a valid date");
}

struct TimeReadCase {
  const char* Text;
  int32_t MSecs;  // -1: invalid
};

TEST(EngineText, TimesReadWithAndWithoutMarker) {
  // The digits after the last point count milliseconds, not a decimal fraction. 10:20:30 is
  // 36000000 + 1200000 + 30000 = 37230000, so ".5" adds 5 and ".500" adds 500; four digits are
  // refused. A marker cannot follow an hour above 12.
  const TimeReadCase Cases[] = {
      {"12:00 AM", 0},
      {"12:00 PM", 12 * 3600000},
      {"1:05 PM", 13 * 3600000 + 5 * 60000},
      {"1:05 pm", 13 * 3600000 + 5 * 60000},
      {"13:05", 13 * 3600000 + 5 * 60000},
      {"10:20:30.5", 37230005},
      {"10:20:30.500", 37230500},
      {"10:20:30", 37230000},
      {"  08:07  ", 8 * 3600000 + 7 * 60000},
      {"13:05 PM", -1},
      {"1005", -1},
      {"10:60", -1},
      {"24:00", -1},
      {"10:20:30.1000", -1},
      {"10:xx", -1},
      {"", -1},
  };
  for (const TimeReadCase& C : Cases) {
    if (C.MSecs < 0) {
      EXPECT_EQ(ConversionMessage([&] { EngineTextToTime(C.Text); }),
                std::string("'") + C.Text + "' is not a valid time");
    } else {
      EXPECT_EQ(MSecsOf(EngineTextToTime(C.Text)), C.MSecs) << C.Text;
    }
  }
}

struct TimeWriteCase {
  int32_t H, M, S, Ms;
  const char* Military;
  const char* Civil;
};

TEST(EngineText, TimesWriteSecondsWheneverAnythingBelowTheMinute) {
  // Milliseconds are written without padding, 5 as ".5", which matches how the reader counts them.
  // In the civil form hour 0 becomes 12 AM and hour 13 becomes 01 PM.
  const TimeWriteCase Cases[] = {
      {10, 20, 30, 5, "10:20:30.5", "10:20:30.5 AM"},
      {10, 20, 0, 500, "10:20:00.500", "10:20:00.500 AM"},  // not "10:20": milliseconds kept
      {10, 20, 0, 0, "10:20", "10:20 AM"},
      {0, 0, 0, 0, "00:00", "12:00 AM"},
      {12, 0, 0, 0, "12:00", "12:00 PM"},
      {13, 5, 0, 0, "13:05", "01:05 PM"},
      {23, 59, 59, 999, "23:59:59.999", "11:59:59.999 PM"},
  };
  for (const TimeWriteCase& C : Cases) {
    const TDateTime V = EncodeTime(C.H, C.M, C.S, C.Ms);
    EXPECT_EQ(TimeToEngineText(true, V), C.Military);
    EXPECT_EQ(TimeToEngineText(false, V), C.Civil);
  }
}

TEST(EngineText, EveryMillisecondOfAMinuteRoundTrips) {
  // Steps of 7 keep the loop short yet reach each of the 1000 possible millisecond parts, since 7
  // and 1000 share no factor and the loop makes more than 1000 steps.
  for (int32_t Ms = 0; Ms < 60000; Ms += 7) {
    const int32_t Stored = 15 * 3600000 + 42 * 60000 + Ms;
    // A time is a fraction of a day, so the cast forces a floating point division.
    const TDateTime V = static_cast<double>(Stored) / MSecsPerDay;
    for (const bool Military : {true, false}) {
      const std::string Text = TimeToEngineText(Military, V);
      ASSERT_EQ(MSecsOf(EngineTextToTime(Text)), Stored) << Text;
    }
  }
}

TEST(EngineText, DateTimesAndTheirParts) {
  EXPECT_EQ(EngineTextToDateTime("2024-03-05 10:20:30.5"), At(2024, 3, 5, 10, 20, 30, 5));
  EXPECT_EQ(MSecsOf(EngineTextToDateTime("10:15")), 10 * 3600000 + 15 * 60000);
  // A text with only a time gets date zero, and one with only a date gets midnight.
  EXPECT_EQ(DateOf(EngineTextToDateTime("10:15")), 0.0);
  EXPECT_EQ(EngineTextToDateTime("2024-03-05"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(DateTimeToEngineText(false, At(2024, 3, 5, 13, 5)), "2024-03-05 01:05 PM");
  EXPECT_EQ(DateTimeToEngineText(true, At(2024, 3, 5, 13, 5)), "2024-03-05 13:05");
  // Before 1899-12-30 the time still reads forward within its day.
  const TDateTime Old = EngineTextToDateTime("1850-06-01 18:00");
  EXPECT_EQ(DateTimeToEngineText(true, Old), "1850-06-01 18:00");
  // The message quotes the whole text even when just one part is wrong, unlike
  // FormattedTextToDateTime, which can name the failing part.
  for (const char* Bad : {"2024-03-05 25:00", "2024-02-30 10:00", "10:61", "yesterday"})
    EXPECT_EQ(ConversionMessage([&] { EngineTextToDateTime(Bad); }),
              std::string("'") + Bad + "' is not a valid date and time");
}

TEST(EngineText, Booleans) {
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(BooleanToText(false), "False");
  EXPECT_TRUE(TextToBoolean("true"));
  EXPECT_TRUE(TextToBoolean("TrUe"));
  EXPECT_FALSE(TextToBoolean("FALSE"));
  EXPECT_EQ(ConversionMessage([] { TextToBoolean("yes"); }), "'yes' is not a valid boolean");
  // Case is ignored but blanks are not, although the time and float readers accept blanks around
  // the value.
  EXPECT_EQ(ConversionMessage([] { TextToBoolean(" true"); }), "' true' is not a valid boolean");
}

TEST(EngineText, FloatsUseAPointWhateverTheSeparator) {
  // The override needs a name: an unnamed temporary would be destroyed at the end of this
  // statement, before the checks below.
  TFormatSettingsOverride Comma(CommaSettings());
  EXPECT_EQ(FloatToEngineText(1.5), "1.5");
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(EngineTextToFloat("1.5"), 1.5);
  EXPECT_EQ(FloatToEngineText(1e20), "1E20");
  EXPECT_EQ(FloatToEngineText(-2.5e-7), "-2.5E-7");
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);  // "." is no separator here
}

TEST(EngineText, FloatsReadBackExactly) {
  // The list includes the smallest subnormal, the largest finite double and an integer above 2^53,
  // where too few written digits would change the value.
  const double Values[] = {0.0,
                           -0.0,
                           0.1,
                           1.0 / 3.0,
                           -123456.789,
                           1e20,
                           1e-300,
                           5e-324,
                           1.7976931348623157e308,
                           123456789012345678.0};
  for (const double V : Values) {
    const double Back = EngineTextToFloat(FloatToEngineText(V));
    EXPECT_EQ(Back, V) << FloatToEngineText(V);
    // Zero and negative zero compare equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(Back), std::signbit(V));
  }
}

TEST(EngineText, FloatTextsThePlatformParserRefuses) {
  EXPECT_EQ(EngineTextToFloat(" +2.50e1 "), 25.0);
  EXPECT_EQ(EngineTextToFloat(".5"), 0.5);
  EXPECT_EQ(EngineTextToFloat("5."), 5.0);
  EXPECT_EQ(EngineTextToFloat("1e-400"), 0.0);  // underflow reads as zero
  // Overflow such as "1e400" is refused, though underflow is accepted. Group separators,
  // hexadecimal and the names of special values are refused too.
  for (const char* Bad :
       {"", "abc", "1e", "1e400", "1.2.3", "inf", "nan", "1,000", "--1", "0x10", "1 2"})
    EXPECT_EQ(ConversionMessage([&] { EngineTextToFloat(Bad); }),
              std::string("'") + Bad + "' is not a valid floating point value")
        << Bad;
}

TEST(EngineText, Currency) {
  // A currency value is an integer count of ten-thousandths, so 125000 stands for 12.5. Trailing
  // zeros and a bare point are not written.
  EXPECT_EQ(CurrencyToEngineText(TCurrency::FromScaled(125000)), "12.5");
  EXPECT_EQ(CurrencyToEngineText(TCurrency::FromScaled(-1)), "-0.0001");
  EXPECT_EQ(CurrencyToEngineText(TCurrency::FromScaled(120000)), "12");
  EXPECT_EQ(CurrencyToEngineText(MinCurrencyValue), "-922337203685477.5808");
  EXPECT_EQ(CurrencyToEngineText(MaxCurrencyValue), "922337203685477.5807");
  EXPECT_EQ(EngineTextToCurrency("12.3456").Value, 123456);
  EXPECT_EQ(EngineTextToCurrency("-12.34").Value, -123400);
  EXPECT_EQ(EngineTextToCurrency("1.5E2").Value, 1500000);
  // In units of 0.0001 these three texts are 0.5, 1.5 and 0.51. The first two are ties and go to
  // the even neighbours 0 and 2, while the third is past the half and goes to 1.
  EXPECT_EQ(EngineTextToCurrency("0.00005").Value, 0);  // half to even
  EXPECT_EQ(EngineTextToCurrency("0.00015").Value, 2);
  EXPECT_EQ(EngineTextToCurrency("0.000051").Value, 1);
  EXPECT_EQ(EngineTextToCurrency("922337203685477.5807"), MaxCurrencyValue);
  EXPECT_EQ(EngineTextToCurrency("-922337203685477.5808"), MinCurrencyValue);
  // Scaled, this is 9223372036854775808, one more than a signed 64-bit integer can hold.
  EXPECT_THROW(EngineTextToCurrency("922337203685477.5808"), EConvertError);
  EXPECT_THROW(EngineTextToCurrency("1e300"), EConvertError);
  EXPECT_THROW(EngineTextToCurrency("12,5"), EConvertError);
  TFormatSettingsOverride Comma(CommaSettings());
  EXPECT_EQ(CurrencyToEngineText(TCurrency::FromScaled(125000)), "12.5");
  EXPECT_EQ(CurrToStr(TCurrency::FromScaled(125000)), "12,5");
  EXPECT_EQ(EngineTextToCurrency("12.5").Value, 125000);
}

// ---- formatted parsing ----

TEST(FormattedText, DatesFollowThePatternOrder) {
  EXPECT_EQ(FormattedTextToDate("05/03/2024", "dd/mm/yyyy"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(FormattedTextToDate("3/5/2024", "m/d/yyyy"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(FormattedTextToDate("2024-03-05", "yyyy-mm-dd"), EncodeDate(2024, 3, 5));
  // Letter case and blanks in the pattern do not matter.
  EXPECT_EQ(FormattedTextToDate("2024.3.5", " YYYY . MM . DD "), EncodeDate(2024, 3, 5));
  EXPECT_EQ(ConversionMessage([] { FormattedTextToDate("31/02/2024", "dd/mm/yyyy"); }),
            "'31/02/2024' is not a valid date");
  EXPECT_THROW(FormattedTextToDate("2024-03-05", "dd/mm/yyyy"), EConvertError);
  EXPECT_THROW(FormattedTextToDate("03/2024", "mm/yyyy"), EConvertError);  // no day
}

TEST(FormattedText, TwoDigitYearsFollowTheCenturyWindow) {
  // The window is counted from the current year, so the clock is pinned to keep the expected years
  // stable.
  TClockOverride Clock(EncodeDate(2026, 6, 1));
  TFormatSettings S;
  // With the year 2026 and a window of 50, the hundred years start at 1976. So 76 reads as 1976,
  // while 75 would fall before the start and becomes 2075.
  S.TwoDigitYearCenturyWindow = 50;
  {
    TFormatSettingsOverride Window(S);
    EXPECT_EQ(FormattedTextToDate("1/2/80", "d/m/yy"), EncodeDate(1980, 2, 1));
    EXPECT_EQ(FormattedTextToDate("1/2/20", "d/m/yy"), EncodeDate(2020, 2, 1));
    EXPECT_EQ(FormattedTextToDate("1/2/76", "d/m/yy"), EncodeDate(1976, 2, 1));
    EXPECT_EQ(FormattedTextToDate("1/2/75", "d/m/yy"), EncodeDate(2075, 2, 1));
    // Four digits are taken literally, so 0080 is the year 80 and the window plays no part.
    EXPECT_EQ(FormattedTextToDate("1/2/0080", "d/m/yyyy"), EncodeDate(80, 2, 1));
  }
  // A window of zero puts every two-digit year in the current century, so 80 becomes 2080.
  S.TwoDigitYearCenturyWindow = 0;
  TFormatSettingsOverride NoWindow(S);
  EXPECT_EQ(FormattedTextToDate("1/2/80", "d/m/yy"), EncodeDate(2080, 2, 1));
}

TEST(FormattedText, Times) {
  EXPECT_EQ(MSecsOf(FormattedTextToTime("10:20:30.500", "hh:mm:ss.zzz")), 37230500);
  EXPECT_EQ(MSecsOf(FormattedTextToTime("10.20.30", "hh.mm.ss")), 37230000);
  EXPECT_EQ(MSecsOf(FormattedTextToTime("1:05 pm", "h:mm AM/PM")), 13 * 3600000 + 5 * 60000);
  EXPECT_EQ(MSecsOf(FormattedTextToTime("12:30 PM", "hh:mm ampm")), 12 * 3600000 + 30 * 60000);
  EXPECT_EQ(MSecsOf(FormattedTextToTime("12:30 am", "hh:mm ampm")), 30 * 60000);
  // Under a 12-hour pattern an unmarked 12 is the hour after midnight.
  EXPECT_EQ(MSecsOf(FormattedTextToTime("12:30", "hh:mm AM/PM")), 30 * 60000);
  // Without a marker in the pattern, the same text is half past noon.
  EXPECT_EQ(MSecsOf(FormattedTextToTime("12:30", "hh:mm")), 12 * 3600000 + 30 * 60000);
  EXPECT_EQ(ConversionMessage([] { FormattedTextToTime("10:75", "hh:mm"); }),
            "'10:75' is not a valid time");
  EXPECT_THROW(FormattedTextToTime("10:20", "hh:mm:ss"), EConvertError);  // seconds missing
  EXPECT_THROW(FormattedTextToTime("ten:20", "hh:mm"), EConvertError);
}

TEST(FormattedText, DateTimesNeedBothPartsAndBothPatterns) {
  EXPECT_EQ(FormattedTextToDateTime("05/03/2024 10:20:30", "dd/mm/yyyy", "hh:mm:ss"),
            At(2024, 3, 5, 10, 20, 30));
  // If a part or a pattern is missing, the message quotes the whole text. Once both parts are
  // found, it quotes only the one that fails.
  EXPECT_EQ(ConversionMessage([] { FormattedTextToDateTime("05/03/2024", "dd/mm/yyyy", "hh:mm"); }),
            "'05/03/2024' is not a valid date and time");
  EXPECT_EQ(ConversionMessage([] { FormattedTextToDateTime("05/03/2024 10:20", "", "hh:mm"); }),
            "'05/03/2024 10:20' is not a valid date and time");
  EXPECT_EQ(
      ConversionMessage([] { FormattedTextToDateTime("05/13/2024 10:20", "dd/mm/yyyy", "hh:mm"); }),
      "'05/13/2024' is not a valid date");
  EXPECT_EQ(
      ConversionMessage([] { FormattedTextToDateTime("05/03/2024 10:99", "dd/mm/yyyy", "hh:mm"); }),
      "'10:99' is not a valid time");
}

// ---- in-place buffer conversions ----

TEST(BufferConversion, EngineTextsBecomeStoredValues) {
  auto Date = TextBuffer("2024-03-05");
  ASSERT_TRUE(EngineTextToDateTimeValue(Date, ftDate));
  int32_t Day = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 3, 5, Day));
  EXPECT_EQ(Int32At(Date), Day);

  auto Time = TextBuffer("10:20:30.5");
  ASSERT_TRUE(EngineTextToDateTimeValue(Time, ftTime));
  EXPECT_EQ(Int32At(Time), 37230005);

  auto Stamp = TextBuffer("2024-03-05 10:20:30.5");
  ASSERT_TRUE(EngineTextToDateTimeValue(Stamp, ftTimestamp));
  // A timestamp is the day number times the milliseconds of a day, plus the time. For day 738950
  // that is 63845280000000 + 37230005 = 63845317230005, which a double holds exactly.
  EXPECT_EQ(DoubleAt(Stamp), static_cast<double>(Day) * 86400000.0 + 37230005.0);

  auto First = TextBuffer("0001-01-01");
  ASSERT_TRUE(EngineTextToDateTimeValue(First, ftDate));
  // Day numbers count from 1 at 0001-01-01, not from the zero date of TDateTime.
  EXPECT_EQ(Int32At(First), 1);
}

TEST(BufferConversion, AFailedParseLeavesTheText) {
  auto B = TextBuffer("10:15");
  EXPECT_FALSE(EngineTextToDateTimeValue(B, ftDate));
  EXPECT_EQ(TextOf(B), "10:15");
  auto Other = TextBuffer("anything");
  // A type that is neither date nor time counts as success and changes nothing.
  EXPECT_TRUE(EngineTextToDateTimeValue(Other, ftString));
  EXPECT_EQ(TextOf(Other), "anything");
  // A buffer too small for the stored form is refused, not overrun.
  std::vector<uint8_t> Small = {'1', ':', '2', 0};
  EXPECT_FALSE(EngineTextToDateTimeValue(std::span<uint8_t>(Small.data(), 4), ftTimestamp));
  EXPECT_EQ(TextOf(Small), "1:2");
  // A text without terminator is read only as far as the span goes.
  std::vector<uint8_t> Unterminated = {'2', '0', '2', '4', '-', '1', '-', '1'};
  EXPECT_TRUE(EngineTextToDateTimeValue(Unterminated, ftDate));
}

TEST(BufferConversion, FormattedTextsRoundTrip) {
  struct Case {
    uint8_t Type;
    const char* Text;
    const char* DateFormat;
    const char* TimeFormat;
  };
  const Case Cases[] = {
      {ftDate, "05/03/2024", "dd/mm/yyyy", "hh:mm"},
      {ftDate, "2024-03-05", "yyyy-mm-dd", ""},
      {ftTime, "10:20:30.005", "", "hh:mm:ss.zzz"},
      {ftTime, "01:05 PM", "", "hh:mm AM/PM"},
      {ftTime, "12:30 am", "", "hh:mm am/pm"},
      {ftTimestamp, "05/03/2024 23:59:59", "dd/mm/yyyy", "hh:mm:ss"},
      {ftTimestamp, "3/5/2024 1:05 PM", "m/d/yyyy", "h:mm AMPM"},
  };
  // Each buffer goes from text to stored value and back in place. The result must equal the input,
  // so each text is already in the form its pattern writes, including padding and the case of the
  // marker.
  for (const Case& C : Cases) {
    auto B = TextBuffer(C.Text);
    ASSERT_TRUE(FormattedTextToDateTimeValue(B, C.Type, C.DateFormat, C.TimeFormat)) << C.Text;
    ASSERT_TRUE(DateTimeValueToFormattedText(B, C.Type, C.DateFormat, C.TimeFormat)) << C.Text;
    EXPECT_EQ(TextOf(B), C.Text);
  }
}

TEST(BufferConversion, FormattingFailuresGiveEmptyText) {
  std::vector<uint8_t> Bad(16, 0);
  // The bytes form the little-endian value 2147483647.
  Bad[0] = 0xFF, Bad[1] = 0xFF, Bad[2] = 0xFF, Bad[3] = 0x7F;  // day number beyond 9999-12-31
  EXPECT_FALSE(DateTimeValueToFormattedText(Bad, ftDate, "yyyy-mm-dd", ""));
  EXPECT_EQ(Bad[0], 0);
  auto Day = TextBuffer("2024-03-05", 16);
  ASSERT_TRUE(EngineTextToDateTimeValue(Day, ftDate));
  // Nine bytes cannot hold "2024-03-05" and its terminator.
  const uint8_t Beyond = Day[9];
  EXPECT_FALSE(
      DateTimeValueToFormattedText(std::span<uint8_t>(Day.data(), 9), ftDate, "yyyy-mm-dd", ""));
  EXPECT_EQ(Day[0], 0);
  EXPECT_EQ(Day[9], Beyond);  // nothing written past the span
  auto Negative = TextBuffer("", 16);
  // A timestamp counts up from a positive day number, so a negative one has no date.
  const double Minus = -5.0;
  std::memcpy(Negative.data(), &Minus, 8);
  EXPECT_FALSE(DateTimeValueToFormattedText(Negative, ftTimestamp, "yyyy-mm-dd", "hh:mm"));
  EXPECT_EQ(Negative[0], 0);
}

TEST(BufferConversion, NumbersWithTheCallersSeparator) {
  auto B = TextBuffer("1;25");
  ASSERT_TRUE(TextToNumberValue(B, ftFloat, 0, ';'));
  EXPECT_EQ(DoubleAt(B), 1.25);
  ASSERT_TRUE(NumberValueToText(B, ftFloat, ';'));
  EXPECT_EQ(TextOf(B), "1;25");

  auto Bad = TextBuffer("1;2;5");
  EXPECT_FALSE(TextToNumberValue(Bad, ftFloat, 0, ';'));
  // A number that cannot be read is replaced by zero, whereas a failed date parse keeps the text.
  EXPECT_EQ(DoubleAt(Bad), 0.0);

  // The separator passed by the caller wins over the one in the current settings.
  TFormatSettingsOverride Comma(CommaSettings());
  auto Dot = TextBuffer("2.5");
  ASSERT_TRUE(TextToNumberValue(Dot, ftFloat, 0, '.'));
  EXPECT_EQ(DoubleAt(Dot), 2.5);
  ASSERT_TRUE(NumberValueToText(Dot, ftFloat, '.'));
  EXPECT_EQ(TextOf(Dot), "2.5");

  auto Untouched = TextBuffer("2.5");
  EXPECT_TRUE(TextToNumberValue(Untouched, ftString, 0, '.'));
  EXPECT_EQ(TextOf(Untouched), "2.5");
}

TEST(BufferConversion, DecimalsThroughTheBcdRecord) {
  auto B = TextBuffer("-12,345", 40);
  ASSERT_TRUE(TextToNumberValue(B, ftDecimal, 3, ','));
  EXPECT_EQ(B[0], 32);        // precision
  // The high bit marks a negative value and the low bits hold the number of decimal places, here
  // 0x83.
  EXPECT_EQ(B[1], 0x80 | 3);  // sign and places
  ASSERT_TRUE(NumberValueToText(B, ftDecimal, ','));
  EXPECT_EQ(TextOf(B), "-12,345");

  // Ties in a decimal round away from zero, so 2.25 becomes 2.3; the half-to-even rule of currency
  // would give 2.2.
  auto Rounded = TextBuffer("2.25", 40);
  ASSERT_TRUE(TextToNumberValue(Rounded, ftDecimal, 1, '.'));
  ASSERT_TRUE(NumberValueToText(Rounded, ftDecimal, '.'));
  EXPECT_EQ(TextOf(Rounded), "2.3");

  // A bad text stores zero and answers false.
  auto Bad = TextBuffer("twelve", 40);
  EXPECT_FALSE(TextToNumberValue(Bad, ftDecimal, 2, '.'));
  ASSERT_TRUE(NumberValueToText(Bad, ftDecimal, '.'));
  EXPECT_EQ(TextOf(Bad), "0");

  // The 34-byte record does not fit a smaller buffer.
  auto Short = TextBuffer("1", 33);
  EXPECT_FALSE(TextToNumberValue(Short, ftDecimal, 2, '.'));
  // When the record does not fit, the text stays, since not even a zero can be stored.
  EXPECT_EQ(TextOf(Short), "1");

  // A malformed record converts to empty text.
  std::vector<uint8_t> Corrupt(34, 0xFF);
  EXPECT_FALSE(NumberValueToText(Corrupt, ftDecimal, '.'));
  EXPECT_EQ(Corrupt[0], 0);
}

// ---- platform-style conversions ----

TEST(LocalFormats, DefaultsWriteAndReadBack) {
  const TDateTime V = At(2024, 3, 5, 13, 5, 9);
  EXPECT_EQ(DateToStr(V), "3/5/2024");
  EXPECT_EQ(TimeToStr(V), "1:05:09 PM");
  EXPECT_EQ(DateTimeToStr(V), "3/5/2024 1:05:09 PM");
  // A time of midnight is left out of the text.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), "3/5/2024");
  EXPECT_EQ(StrToDateTime("3/5/2024 1:05:09 PM"), V);
  EXPECT_EQ(StrToDate("3/5/2024"), EncodeDate(2024, 3, 5));
  EXPECT_EQ(MSecsOf(StrToTime("1:05 PM")), 13 * 3600000 + 5 * 60000);
  TDateTime Out = 0;
  // The Try forms report bad text by returning false instead of throwing.
  EXPECT_FALSE(TryStrToDate("2024-03-05", Out));
  EXPECT_FALSE(TryStrToTime("noon", Out));
  EXPECT_THROW(StrToDateTime("3/5/2024 25:00"), EConvertError);
}

TEST(LocalFormats, FormatDateTimePatterns) {
  const TDateTime V = At(2024, 3, 5, 9, 7, 3, 45);
  EXPECT_EQ(FormatDateTime("dddd d mmmm yyyy", V), "Tuesday 5 March 2024");
  EXPECT_EQ(FormatDateTime("ddd dd-mmm-yy", V), "Tue 05-Mar-24");
  // Here mm after the hour means minutes, while in "mm/dd" below it is the month; nn is minutes as
  // well.
  EXPECT_EQ(FormatDateTime("hh:mm:ss.zzz", V), "09:07:03.045");
  EXPECT_EQ(FormatDateTime("h:nn a/p", V), "9:07 a");
  // Text in single or double quotes is copied literally, so its letters are not read as pattern
  // codes.
  EXPECT_EQ(FormatDateTime("'at' hh\"h\"", V), "at 09h");
  EXPECT_EQ(FormatDateTime("mm/dd", V), "03/05");
  std::string Text;
  EXPECT_FALSE(TryFormatDateTime("yyyy", 1.0e9, Text));
}

TEST(BufferHelpers, GUIDsAreRegistryFormAndDistinct) {
  std::set<std::string> Seen;
  for (int I = 0; I < 200; ++I) {
    const std::string G = NewGUIDString();
    // Two braces, four hyphens and 32 hexadecimal digits make 38. Groups of 8, 4, 4, 4 and 12
    // digits put the hyphens at 9, 14, 19 and 24.
    ASSERT_EQ(G.size(), 38u);
    EXPECT_EQ(G.front(), '{');
    EXPECT_EQ(G.back(), '}');
    for (size_t P = 1; P < 37; ++P) {
      if (P == 9 || P == 14 || P == 19 || P == 24)
        EXPECT_EQ(G[P], '-');
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(G[P]))) << G;
    }
    Seen.insert(G);
  }
  // A set drops duplicates, so 200 entries prove that all were distinct.
  EXPECT_EQ(Seen.size(), 200u);
}

TEST(BufferHelpers, ResizeBufferGrowsWithZerosAndShrinksOnlyWhenAsked) {
  std::vector<uint8_t> B;
  ResizeBuffer(4, B, false);
  EXPECT_EQ(B, (std::vector<uint8_t>{0, 0, 0, 0}));
  B[0] = 7;
  ResizeBuffer(6, B, false);
  EXPECT_EQ(B, (std::vector<uint8_t>{7, 0, 0, 0, 0, 0}));
  // Without the shrink flag a smaller size is ignored and the buffer keeps its six bytes.
  ResizeBuffer(2, B, false);
  EXPECT_EQ(B.size(), 6u);
  ResizeBuffer(2, B, true);
  EXPECT_EQ(B, (std::vector<uint8_t>{7, 0}));
  // Size zero empties the buffer even without the shrink flag, and a negative size is treated as
  // zero.
  ResizeBuffer(0, B, false);
  EXPECT_TRUE(B.empty());
  ResizeBuffer(-5, B, true);
  EXPECT_TRUE(B.empty());
}

TEST(BufferHelpers, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(512, 512), 512);
  EXPECT_EQ(RoundUpToMultiple(513, 512), 1024);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
  EXPECT_EQ(RoundUpToMultiple(1, 8), 8);
  // A multiple of zero returns the value unchanged, as there is nothing to round to.
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
}

}  // namespace
}  // namespace cairn
