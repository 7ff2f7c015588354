/*
 * Checks how raw field values are read, converted and cast between the engine's data types, from
 * single value readers up to whole expression nodes. Small helpers build a source value as
 * little-endian bytes, a terminated text or a BCD record, and others read the result back.
 * ConvertFieldData is driven through Convert, which works in one shared buffer and reports failure
 * by its return value. ConvertExprValue writes to a separate target and clamps with a flag, while
 * CastExprValue works on nodes and turns bad values into NULL. The table tests state the expected
 * number, so a new conversion rule usually means a new row.
 */
#include "engine/expr/expr_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

using namespace cairn;

namespace {

using Buffer = std::vector<uint8_t>;

// The lowest byte goes first. A negative value must be cast to the unsigned type of its width
// before the call: uint16_t(-3) is 0xFFFD and gives the bytes FD FF.
Buffer LE(uint64_t V, size_t Width) {
  Buffer B(Width);
  for (size_t I = 0; I < Width; ++I) B[I] = uint8_t(V >> (8 * I));
  return B;
}
// The result is unsigned and not sign-extended, so callers cast or shift it when the type is
// signed. B must hold at least Width bytes, as the index is not checked.
uint64_t ReadLE(const Buffer& B, size_t Width) {
  uint64_t V = 0;
  // The test comes before the decrement, so the body runs from Width - 1 down to 0 and the
  // unsigned index does not wrap inside it.
  for (size_t I = Width; I-- > 0;) V = (V << 8) | B[I];
  return V;
}
// Copies the bits of the double through memcpy, which avoids the undefined behaviour of reading it
// through a pointer of another type.
Buffer Dbl(double D) {
  uint64_t Bits;
  std::memcpy(&Bits, &D, 8);
  return LE(Bits, 8);
}
double ReadDbl(const Buffer& B) {
  const uint64_t Bits = ReadLE(B, 8);
  double D;
  std::memcpy(&D, &Bits, 8);
  return D;
}
// The terminator becomes part of the vector, so the source size that Convert passes on counts it:
// "abc" is four bytes.
Buffer Text(std::string_view S) {
  Buffer B(S.begin(), S.end());
  B.push_back(0);
  return B;
}
// Scaled counts ten-thousandths whatever Places says: 35000 is 3.5 and -5 is -0.0005. Places is
// stored beside the value and does not rescale it.
Buffer Bcd(int64_t Scaled, int32_t Places) {
  Buffer B(BcdRecordSize);
  SetExprBcdValue(B, Places, TCurrency::FromScaled(Scaled));
  return B;
}
// strnlen stops at the end of the buffer, so a result without a terminator shows up as a wrong
// text and not as a read past the vector.
std::string ReadText(const Buffer& B) {
  return std::string(reinterpret_cast<const char*>(B.data()),
                     strnlen(reinterpret_cast<const char*>(B.data()), B.size()));
}
// A date that cannot be encoded is recorded as a test failure, but the calling test carries on
// with whatever N holds.
int32_t Day(int32_t Y, int32_t M, int32_t D) {
  int32_t N = 0;
  EXPECT_TRUE(TryEncodeDayNumber(Y, M, D, N));
  return N;
}

// Runs ConvertFieldData on a copy of the source in a buffer large enough for both sides.
struct TConverted {
  bool Ok;
  // Cut to the target size even when Ok is false, so a test can also look at what a refused
  // conversion left behind.
  Buffer Bytes;
};
TConverted Convert(uint8_t SourceType, const Buffer& Source, uint8_t TargetType, int32_t TargetSize,
                   int32_t SourceDecimals = 0, int32_t TargetDecimals = 0) {
  // Source and target share this one buffer, since the conversion works in place. The 0xAA filling
  // keeps a target byte that was not written from passing for a zero.
  Buffer B(std::max<size_t>(Source.size(), size_t(TargetSize)) + 8, 0xAA);
  std::copy(Source.begin(), Source.end(), B.begin());
  const bool Ok = ConvertFieldData(SourceType, int32_t(Source.size()), SourceDecimals, B,
                                   TargetDecimals, TargetSize, TargetType);
  B.resize(size_t(TargetSize));
  return {Ok, B};
}

TEST(ExprValues, NormalizeBooleanAndSign) {
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(2), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(CompareResultSign(-77), -1);
  EXPECT_EQ(CompareResultSign(0), 0);
  EXPECT_EQ(CompareResultSign(INT32_MAX), 1);
}

// The type decides how the same bytes are read: FF FF is 65535 as a word, while FD FF is -3 as a
// smallint. Integer reads of a largeint keep the low 32 bits, so 0x100000005 gives 5. Types a
// reader does not cover, such as a date read as a float or a BCD read as an integer, give zero and
// no error.
TEST(ExprValues, ValueReadersByType) {
  EXPECT_EQ(ExprValueAsFloat(dtSmallInt, LE(uint16_t(-3), 2)), -3.0);
  EXPECT_EQ(ExprValueAsFloat(dtWord, LE(65535, 2)), 65535.0);
  EXPECT_EQ(ExprValueAsFloat(dtDecimal, Bcd(35000, 2)), 3.5);
  EXPECT_EQ(ExprValueAsFloat(dtDate, LE(700000, 4)), 0.0);
  EXPECT_EQ(ExprValueAsInteger(dtSmallInt, LE(uint16_t(-3), 2)), -3);
  EXPECT_EQ(ExprValueAsInteger(dtWord, LE(65535, 2)), 65535);
  EXPECT_EQ(ExprValueAsInteger(dtLargeInt, LE(0x1'0000'0005ull, 8)), 5);
  EXPECT_EQ(ExprValueAsInteger(dtFloat, Dbl(7.0)), 0);
  EXPECT_EQ(ExprValueAsInteger(dtDecimal, Bcd(70000, 0)), 0);
  // A buffer too short for its type reads as zero rather than past its end.
  EXPECT_EQ(ExprValueAsInteger(dtInteger, Buffer{1, 2}), 0);
}

TEST(ExprValues, FloatResultsNeverCarryNanOrInfinity) {
  EXPECT_EQ(CheckFloatResult(2.5L), 2.5);
  try {
    CheckFloatResult(std::nanl(""));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Invalid floating point operation");
  }
  try {
    CheckFloatResult(1e308L * 10);  // fits the extended type, not a double
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Floating point overflow");
  }
  // 1e19 lies above the largest 64-bit integer, about 9.22e18, so rounding throws where the Try
  // form below returns false.
  EXPECT_THROW(RoundFloatToInt64(1e19L), Exception);
  EXPECT_EQ(RoundFloatToInt64(2.5L), 2);  // half to even
  // Starts at 7 so that the check after the call can tell an untouched output from one set to
  // zero.
  int64_t V = 7;
  EXPECT_FALSE(TryTruncFloatToInt64(-1e19L, V));
  EXPECT_EQ(V, 7);
}

TEST(ConvertFieldData, NumbersKeepLowBitsOrTruncate) {
  struct Case {
    const char* Name;
    uint8_t SourceType;
    Buffer Source;
    uint8_t TargetType;
    int32_t TargetSize;
    bool Ok;
    int64_t Expected;  // the target read as a signed value of its width
  };
  // Integers that are too wide lose their high bits: 70000 - 65536 = 4464. Text is stricter, since
  // '99999999999' does not fit even 32 bits and is refused. Floats and BCD values drop the
  // fraction towards zero, so -3.99 gives -3, but 1e30 to largeint fails.
  const Case Cases[] = {
      {"'70000' to smallint", dtString, Text("70000"), dtSmallInt, 2, true, 4464},
      {"'-7' to integer", dtString, Text("-7"), dtInteger, 4, true, -7},
      {"' 12' to largeint", dtString, Text("9000000000"), dtLargeInt, 8, true, 9000000000},
      {"'abc' to integer", dtString, Text("abc"), dtInteger, 4, false, 0},
      {"'99999999999' to integer", dtString, Text("99999999999"), dtInteger, 4, false, 0},
      {"integer 70000 to smallint", dtInteger, LE(70000, 4), dtSmallInt, 2, true, 4464},
      {"integer -1 to word", dtInteger, LE(uint32_t(-1), 4), dtWord, 2, true, -1},
      {"word 65535 to smallint", dtWord, LE(65535, 2), dtSmallInt, 2, true, -1},
      {"smallint -2 to largeint", dtSmallInt, LE(uint16_t(-2), 2), dtLargeInt, 8, true, -2},
      {"word 65535 to integer", dtWord, LE(65535, 2), dtInteger, 4, true, 65535},
      {"float 12.5 to integer", dtFloat, Dbl(12.5), dtInteger, 4, true, 12},
      {"float -12.5 to integer", dtFloat, Dbl(-12.5), dtInteger, 4, true, -12},
      {"float 1e30 to largeint", dtFloat, Dbl(1e30), dtLargeInt, 8, false, 0},
      {"BCD -3.99 to integer", dtDecimal, Bcd(-39900, 2), dtInteger, 4, true, -3},
      {"boolean 7 to integer", dtBoolean, LE(7, 2), dtInteger, 4, true, 1},
      {"'TrUe' to boolean", dtString, Text("TrUe"), dtBoolean, 2, true, 1},
      {"'maybe' to boolean", dtString, Text("maybe"), dtBoolean, 2, false, 0},
      {"date to integer", dtDate, LE(700000, 4), dtInteger, 4, false, 0},
      {"bytes read as integer", dtBytes, Buffer{0x01, 0x02, 0x00, 0x00}, dtInteger, 4, true, 0x201},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TConverted R = Convert(C.SourceType, C.Source, C.TargetType, C.TargetSize);
    ASSERT_EQ(R.Ok, C.Ok);
    // Expected has no meaning for a refused row, so those rows end after the check of Ok.
    if (!C.Ok) continue;
    const size_t W = size_t(C.TargetSize);
    const uint64_t Raw = ReadLE(R.Bytes, W);
    // Moves the sign bit of the narrow value to bit 63 and shifts back to spread it. For two
    // bytes, 0xFFFF goes up and down by 48 bits and becomes -1, which is why the word row expects
    // -1 and not 65535.
    const int64_t Signed = W == 8 ? int64_t(Raw) : int64_t(Raw << (64 - 8 * W)) >> (64 - 8 * W);
    EXPECT_EQ(Signed, C.Expected);
  }
}

TEST(ConvertFieldData, FailedPairsZeroTheTargetAndBlobsStay) {
  // The low bytes of 700000 are 60 AE, so the two zeros expected below must have been written by
  // the failed call.
  const TConverted R = Convert(dtDate, LE(700000, 4), dtBoolean, 2);
  EXPECT_FALSE(R.Ok);
  EXPECT_EQ(R.Bytes, Buffer(2, 0));
  // A BLOB source is left alone.
  const Buffer Blob = {9, 8, 7};
  const TConverted B = Convert(dtBlob, Blob, dtInteger, 4);
  EXPECT_TRUE(B.Ok);
  // Three bytes are compared because the source had three; the fourth byte of the target is still
  // filling.
  EXPECT_EQ(Buffer(B.Bytes.begin(), B.Bytes.begin() + 3), Blob);
  EXPECT_FALSE(Convert(dtString, Text("x"), dtBlob, 8).Ok);
  // A buffer shorter than the target is refused rather than overrun.
  Buffer Small = {1, 0, 0, 0};
  EXPECT_FALSE(ConvertFieldData(dtInteger, 4, 0, Small, 0, 8, dtLargeInt));
}

TEST(ConvertFieldData, TextForms) {
  TFormatSettings Comma;
  Comma.DecimalSeparator = ',';
  // The target size includes the terminator, so five bytes hold four letters.
  EXPECT_EQ(ReadText(Convert(dtString, Text("abcdefghij"), dtString, 5).Bytes), "abcd");
  EXPECT_EQ(ReadText(Convert(dtDate, LE(uint32_t(Day(2024, 2, 29)), 4), dtString, 11).Bytes),
            "2024-02-29");
  EXPECT_EQ(ReadText(Convert(dtBoolean, LE(1, 2), dtString, 6).Bytes), "True");
  EXPECT_EQ(ReadText(Convert(dtLargeInt, LE(uint64_t(INT64_MIN), 8), dtString, 21).Bytes),
            "-9223372036854775808");
  // The sum is not exactly 0.3 as a double. The text is rounded to fewer digits than would be
  // needed to show the difference.
  EXPECT_EQ(ReadText(Convert(dtFloat, Dbl(0.1 + 0.2), dtString, 30).Bytes), "0.3");
  // Milliseconds are written whenever they are not zero, so the text reads back to the time;
  // ".5" is five milliseconds.
  EXPECT_EQ(ReadText(Convert(dtTime, LE(10 * 3600000 + 500, 4), dtString, 20).Bytes),
            "10:00:00.500");
  EXPECT_EQ(ReadText(Convert(dtTime, LE(10 * 3600000 + 1005, 4), dtString, 20).Bytes),
            "10:00:01.5");
  // A timestamp is a count of milliseconds held in a double: the day number times the length of a
  // day, plus the time within the day.
  const double Stamp = double(Day(2024, 5, 6)) * MSecsPerDay + 13 * 3600000.0 + 7000;
  EXPECT_EQ(ReadText(Convert(dtTimestamp, Dbl(Stamp), dtString, 30).Bytes), "2024-05-06 13:00:07");
  // The source decimals, passed last here, set the number of digits, so 3.5 is written with a
  // trailing zero. In the next line -0.0005 rounds to zero at no decimals, and the minus sign goes
  // with it.
  EXPECT_EQ(ReadText(Convert(dtDecimal, Bcd(35000, 2), dtString, 20, 2).Bytes), "3.50");
  EXPECT_EQ(ReadText(Convert(dtDecimal, Bcd(-5, 0), dtString, 20, 0).Bytes), "0");
  {
    // The override holds for this block. BCD text follows its decimal separator both when written
    // and when read, so "1,25" is read back as 12500 ten-thousandths.
    TFormatSettingsOverride Scope(Comma);
    EXPECT_EQ(ReadText(Convert(dtDecimal, Bcd(35000, 2), dtString, 20, 2).Bytes), "3,50");
    // The float text keeps "." whatever the regional settings.
    EXPECT_EQ(ReadText(Convert(dtFloat, Dbl(2.25), dtString, 30).Bytes), "2.25");
    const TConverted C = Convert(dtString, Text("1,25"), dtDecimal, 34, 0, 2);
    ASSERT_TRUE(C.Ok);
    EXPECT_EQ(ExprBcdValue(C.Bytes).Value, 12500);
  }
}

TEST(ConvertFieldData, DatesAndTimes) {
  TConverted D = Convert(dtString, Text("2024-03-01"), dtDate, 4);
  ASSERT_TRUE(D.Ok);
  EXPECT_EQ(int32_t(ReadLE(D.Bytes, 4)), Day(2024, 3, 1));
  EXPECT_FALSE(Convert(dtString, Text("2024-13-45"), dtDate, 4).Ok);
  EXPECT_FALSE(Convert(dtString, Text("25:00"), dtTime, 4).Ok);
  TConverted T = Convert(dtString, Text("1:30 PM"), dtTime, 4);
  ASSERT_TRUE(T.Ok);
  EXPECT_EQ(int32_t(ReadLE(T.Bytes, 4)), 13 * 3600000 + 30 * 60000);

  // The day of a timestamp rounds its milliseconds first.
  const double LastMs = double(Day(2024, 5, 6)) * MSecsPerDay + MSecsPerDay - 0.6;
  EXPECT_EQ(int32_t(ReadLE(Convert(dtTimestamp, Dbl(LastMs), dtDate, 4).Bytes, 4)),
            Day(2024, 5, 6));
  const double NextDay = double(Day(2024, 5, 6)) * MSecsPerDay + MSecsPerDay - 0.5;
  EXPECT_EQ(int32_t(ReadLE(Convert(dtTimestamp, Dbl(NextDay), dtDate, 4).Bytes, 4)),
            Day(2024, 5, 7));
  EXPECT_EQ(ReadDbl(Convert(dtDate, LE(uint32_t(Day(2024, 1, 2)), 4), dtTimestamp, 8).Bytes),
            double(Day(2024, 1, 2)) * MSecsPerDay);

  // A time becomes a timestamp on the day the conversion runs.
  TClockOverride Clock(EncodeDate(2030, 7, 8) + EncodeTime(23, 59, 0, 0));
  EXPECT_EQ(ReadDbl(Convert(dtTime, LE(1000, 4), dtTimestamp, 8).Bytes),
            double(Day(2030, 7, 8)) * MSecsPerDay + 1000);
}

TEST(ConvertFieldData, DecimalsAndFloats) {
  TConverted A = Convert(dtInteger, LE(uint32_t(-12), 4), dtDecimal, 34, 0, 2);
  ASSERT_TRUE(A.Ok);
  EXPECT_EQ(ExprBcdValue(A.Bytes).Value, -120000);
  // The second byte of a BCD record carries the number of places under a mask, apart from the
  // value, which stays in ten-thousandths.
  EXPECT_EQ(A.Bytes[1] & BcdPlacesMask, 2);
  TConverted F = Convert(dtFloat, Dbl(1.23456), dtDecimal, 34, 0, 4);
  ASSERT_TRUE(F.Ok);
  EXPECT_EQ(ExprBcdValue(F.Bytes).Value, 12346);
  // A BCD value counts ten-thousandths in 64 bits, so INT64_MAX times 10000 has no room and the
  // conversion is refused.
  EXPECT_FALSE(Convert(dtLargeInt, LE(uint64_t(INT64_MAX), 8), dtDecimal, 34).Ok);
  EXPECT_EQ(ReadDbl(Convert(dtDecimal, Bcd(-12345, 4), dtFloat, 8, 4).Bytes), -1.2345);
  EXPECT_EQ(ReadDbl(Convert(dtString, Text("-2.5E3"), dtFloat, 8).Bytes), -2500.0);
}

TEST(ConvertExprValue, ClampsAndFlags) {
  struct Case {
    const char* Name;
    uint8_t SourceType;
    Buffer Source;
    uint8_t TargetType;
    // True when the value had to be clamped to the range of the target. Losing a fraction does not
    // count, as the 99.9 row shows.
    bool Flag;
    int64_t Expected;
  };
  // Out-of-range values stop at the nearest limit, unlike the wrapping of ConvertFieldData.
  // Smallint to word is the exception: -5 keeps its bits and becomes 65536 - 5 = 65531 without a
  // flag, while an integer -5 is clamped to 0. A largeint of 2^40 is a true boolean although its
  // low 16 bits are all zero.
  const Case Cases[] = {
      {"float 40000.7 to smallint", dtFloat, Dbl(40000.7), dtSmallInt, true, 32767},
      {"float -40000.7 to smallint", dtFloat, Dbl(-40000.7), dtSmallInt, true, -32768},
      {"float 99.9 to smallint", dtFloat, Dbl(99.9), dtSmallInt, false, 99},
      {"integer -5 to word", dtInteger, LE(uint32_t(-5), 4), dtWord, true, 0},
      {"smallint -5 to word", dtSmallInt, LE(uint16_t(-5), 2), dtWord, false, 65531},
      {"word 40000 to smallint", dtWord, LE(40000, 2), dtSmallInt, true, 32767},
      {"largeint to integer", dtLargeInt, LE(1ull << 40, 8), dtInteger, true, INT32_MAX},
      {"BCD -3e9 to integer", dtDecimal, Bcd(-30000000000000, 0), dtInteger, true, INT32_MIN},
      {"float 1e30 to largeint", dtFloat, Dbl(1e30), dtLargeInt, true, INT64_MAX},
      {"float -1e30 to largeint", dtFloat, Dbl(-1e30), dtLargeInt, true, INT64_MIN},
      {"boolean to integer", dtBoolean, LE(1, 2), dtInteger, false, 1},
      {"largeint to boolean", dtLargeInt, LE(1ull << 40, 8), dtBoolean, false, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Buffer Target(8, 0);
    // Starts as the opposite of the expected flag, so a call that does not set it fails the check.
    bool Flag = !C.Flag;
    ConvertExprValue(C.SourceType, C.Source, C.TargetType, Flag, Target, 0);
    EXPECT_EQ(Flag, C.Flag);
    const size_t W = C.TargetType == dtLargeInt ? 8 : (C.TargetType == dtInteger ? 4 : 2);
    const uint64_t Raw = ReadLE(Target, W);
    // A word is compared unsigned here, which lets the table say 65531; the other narrow types are
    // sign-extended.
    const int64_t Value = C.TargetType == dtWord ? int64_t(Raw)
                          : W == 8               ? int64_t(Raw)
                                                 : int64_t(Raw << (64 - 8 * W)) >> (64 - 8 * W);
    EXPECT_EQ(Value, C.Expected);
  }
}

TEST(ConvertExprValue, OtherTargetsAndUnconvertedPairs) {
  bool Flag = true;
  Buffer Target(BcdRecordSize, 0);
  ConvertExprValue(dtFloat, Dbl(2.5), dtDecimal, Flag, Target, 2);
  EXPECT_FALSE(Flag);
  EXPECT_EQ(ExprBcdValue(Target).Value, 25000);
  Buffer F(8, 0);
  ConvertExprValue(dtDecimal, Bcd(15000, 1), dtFloat, Flag, F, 0);
  EXPECT_EQ(ReadDbl(F), 1.5);
  Buffer D(4, 0);
  const double Stamp = double(Day(2024, 5, 6)) * MSecsPerDay + 5000;
  ConvertExprValue(dtTimestamp, Dbl(Stamp), dtDate, Flag, D, 0);
  EXPECT_EQ(int32_t(ReadLE(D, 4)), Day(2024, 5, 6));
  // Strings, times and pairs not listed are never written.
  Buffer Untouched(8, 0x5A);
  ConvertExprValue(dtInteger, LE(5, 4), dtString, Flag, Untouched, 0);
  ConvertExprValue(dtDate, LE(5, 4), dtInteger, Flag, Untouched, 0);
  ConvertExprValue(dtInteger, LE(5, 4), dtTime, Flag, Untouched, 0);
  EXPECT_FALSE(Flag);
  EXPECT_EQ(Untouched, Buffer(8, 0x5A));
}

// ---- CastExprValue ----

std::unique_ptr<TCairnExprToken> Node(uint8_t DataType, int32_t Size, uint8_t SubType = 0) {
  auto N = std::make_unique<TCairnExprToken>();
  N->SetTokenType(etCONST);
  N->SetDataType(DataType);
  N->SetSubType(SubType);
  N->SetDataSize(Size);
  return N;
}

TEST(CastExprValue, BadValuesBecomeNull) {
  auto Source = Node(dtString, 0);
  Source->SetStringValue("abc");
  auto Result = Node(dtInteger, 4);
  // Fills the value with a pattern first, so the zero checked below shows that a failed cast
  // clears the value as well as marking it NULL.
  std::memset(Result->Value(), 0x77, 4);
  CastExprValue(*Result, *Source);
  EXPECT_TRUE(Result->IsNull());
  EXPECT_EQ(Result->Int32Value(), 0);

  Source->SetStringValue("2024-13-45");
  auto Date = Node(dtDate, 4);
  CastExprValue(*Date, *Source);
  EXPECT_TRUE(Date->IsNull());

  // A NULL source gives NULL; a BLOB result shrinks to one byte.
  auto Null = Node(dtInteger, 4);
  Null->SetIsNull(true);
  auto Memo = Node(dtBlob, 40, subMemo);
  CastExprValue(*Memo, *Null);
  EXPECT_TRUE(Memo->IsNull());
  EXPECT_EQ(Memo->DataSize(), 1);
}

TEST(CastExprValue, StringsAreCutAndBlobsCopied) {
  auto Source = Node(dtString, 0);
  Source->SetStringValue("abcdefghij");
  // Size 5 counts the terminator, which leaves four letters.
  auto Fixed = Node(dtString, 5, subFixed);
  CastExprValue(*Fixed, *Source);
  EXPECT_FALSE(Fixed->IsNull());
  EXPECT_EQ(Fixed->StringValue(), "abcd");

  auto Number = Node(dtFloat, 8);
  Number->SetFloatValue(-12.5);
  auto Int = Node(dtInteger, 4);
  CastExprValue(*Int, *Number);
  EXPECT_EQ(Int->Int32Value(), -12);

  // A text longer than the work buffer still converts to a terminated string.
  auto Long = Node(dtString, 0);
  Long->SetStringValue(std::string(700, 'x'));
  auto Wide = Node(dtString, 600);
  CastExprValue(*Wide, *Long);
  // The result is shorter than both the 700 letters of the source and the 599 that the target
  // could hold, so the work buffer sets the limit.
  EXPECT_EQ(Wide->StringValue().size(), 513u);

  // A memo cast to a string is cut to the string and ends within it.
  auto Memo = Node(dtBlob, 0, subMemo);
  Memo->SetStringValue("long memo text");
  // Setting the type again after the text makes sure that the cast sees a BLOB source.
  Memo->SetDataType(dtBlob);
  auto Short = Node(dtString, 5);
  CastExprValue(*Short, *Memo);
  EXPECT_EQ(Short->StringValue(), "long");

  // A string into a memo keeps its terminator; other bytes into a memo get one added.
  auto Into = Node(dtBlob, 1, subMemo);
  CastExprValue(*Into, *Source);
  // The memo started at size 1 and grows to the ten letters plus the terminator that the string
  // already had.
  EXPECT_EQ(Into->DataSize(), 11);
  EXPECT_EQ(Into->StringValue(), "abcdefghij");
  auto Raw = Node(dtBlob, 3);
  std::memcpy(Raw->Value(), "xyz", 3);
  auto Memo2 = Node(dtBlob, 1, subMemo);
  CastExprValue(*Memo2, *Raw);
  // Three raw bytes plus the added terminator, which the next line finds at index 3.
  EXPECT_EQ(Memo2->DataSize(), 4);
  EXPECT_EQ(Memo2->Value()[3], 0);
}

TEST(CastExprValue, BooleanResultsAreNormalized) {
  // Bytes read as a boolean may hold any bits; the result is 0 or 1.
  auto Bytes = Node(dtBytes, 2);
  Bytes->Value()[0] = 0xFF;
  Bytes->Value()[1] = 0xFF;
  auto Result = Node(dtBoolean, 2);
  CastExprValue(*Result, *Bytes);
  EXPECT_FALSE(Result->IsNull());
  EXPECT_EQ(Result->WordValue(), 1);
}

}  // namespace
