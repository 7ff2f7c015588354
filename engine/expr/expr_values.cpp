/*
 * Reads, writes and converts typed values stored as little-endian bytes in expression nodes and
 * field buffers. The three converters differ in how they fail: ConvertFieldData rewrites a buffer
 * in place and answers false, ConvertExprValue writes to a separate target and clamps numbers
 * while setting a flag, and CastExprValue works from node to node, using ConvertFieldData when no
 * BLOB is involved and turning its failure into NULL. DECIMAL values pass through TCurrency, a
 * scaled 64-bit integer, on their way between BCD records and other types. The numeric readers
 * answer 0 for types they do not handle, so a caller has to know the type beforehand.
 */
#include "engine/expr/expr_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "engine/expr/expr_bytes.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/sql_routines.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// ---- little-endian access ----

using expr_bytes::GetDouble;
using expr_bytes::GetInt16;
using expr_bytes::GetInt32;
using expr_bytes::GetInt64;
using expr_bytes::GetLE;
using expr_bytes::PutDouble;
using expr_bytes::PutLE;

// Writes an integer into the target type keeping the target width's low bits.
void PutIntegerBits(std::span<uint8_t> B, uint8_t TargetType, int64_t V) {
  // No range check is made: 70000 in a 2-byte target is stored as 4464, and -1 stored as dtWord
  // reads back as 65535.
  PutLE(B, FixedDataTypeSize(TargetType), uint64_t(V));
}

bool IsRawTarget(uint8_t T) {
  return T == dtBytes || T == dtVarBytes;
}

// The text ends at the first zero byte or at Limit, whichever comes first, so a value that fills
// its field without an end mark is still read in full. The view points into B and lives only as
// long as those bytes.
std::string_view BufferText(std::span<const uint8_t> B, size_t Limit) {
  Limit = std::min(Limit, B.size());
  const char* P = reinterpret_cast<const char*>(B.data());
  const size_t Len =
      Limit ? size_t(std::find(B.begin(), B.begin() + Limit, uint8_t(0)) - B.begin()) : 0;
  return std::string_view(P, Len);
}

// Writes a text as a string of TargetSize bytes: cut to fit, zero-terminated and zero-padded.
void PutText(std::span<uint8_t> B, size_t TargetSize, std::string_view Text) {
  TargetSize = std::min(TargetSize, B.size());
  if (TargetSize == 0) return;
  // One byte is kept for the end mark, so a TargetSize of 5 stores 12345 as 1234 and a zero. The
  // cut is not reported to the caller.
  const size_t N = std::min(Text.size(), TargetSize - 1);
  std::fill(B.begin(), B.begin() + TargetSize, uint8_t(0));
  if (N > 0) std::memcpy(B.data(), Text.data(), N);
}

// The engine's float text: 15 significant digits, "." whatever the regional settings.
std::string EngineFloatText(double Value) {
  std::string Text = FloatToText(Value);
  const char Sep = FormatSettings().DecimalSeparator;
  if (Sep != '.') std::replace(Text.begin(), Text.end(), Sep, '.');
  return Text;
}

// Fixed-point text with exactly Places decimals and the regional decimal separator.
std::string FixedPointText(TCurrency Value, int32_t Places) {
  Places = std::clamp(Places, 0, 32);
  // The scaled value carries four decimals, so fewer places need rounding first, while more places
  // are filled with zeros further down.
  if (Places < 4) Value = RoundCurrencyToDecimals(Value, Places);
  const bool Negative = Value.Value < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the lowest int64_t, whose
  // positive counterpart does not fit the signed type.
  const uint64_t Magnitude = Negative ? uint64_t(0) - uint64_t(Value.Value) : uint64_t(Value.Value);
  std::string Text = std::to_string(Magnitude / uint64_t(TCurrency::Scale));
  if (Places > 0) {
    std::string Digits = std::to_string(Magnitude % uint64_t(TCurrency::Scale));
    // Puts back the leading zeros that to_string drops. A scaled value of 500 has the fraction
    // text 500, which becomes 0500, and with six places the result is 0, the separator and 050000.
    Digits.insert(0, 4 - Digits.size(), '0');
    if (Places < 4)
      Digits.resize(size_t(Places));
    else
      Digits.append(size_t(Places - 4), '0');
    Text += FormatSettings().DecimalSeparator;
    Text += Digits;
  }
  return Negative && Magnitude != 0 ? "-" + Text : Text;
}

bool ParseInt32(std::string_view Text, int32_t& Value) {
  // Parsed at 64 bits first, so a number outside the 32-bit range is refused instead of wrapping.
  int64_t V = 0;
  if (!TryTextToInt64(Text, V) || V < INT32_MIN || V > INT32_MAX) return false;
  Value = int32_t(V);
  return true;
}

// A BCD value as a scaled integer; nullopt for a malformed record.
std::optional<TCurrency> TryBcdValue(std::span<const uint8_t> B) {
  try {
    return ExprBcdValue(B);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// Turns an exception from the BCD conversion into false, so callers can treat a value that cannot
// be stored as an ordinary failed conversion.
bool TryStoreBcd(std::span<uint8_t> B, int32_t Decimals, TCurrency Value) {
  try {
    SetExprBcdValue(B, Decimals, Value);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Scaled integers from the other numeric forms; false when beyond the currency range.
bool TryScaleInteger(int64_t V, TCurrency& C) {
  // The limit is tested before the multiplication because the product itself could overflow. A
  // signed overflow would be undefined and could not be detected afterwards.
  constexpr int64_t Limit = INT64_MAX / TCurrency::Scale;
  if (V > Limit || V < -Limit) return false;
  C = TCurrency::FromScaled(V * TCurrency::Scale);
  return true;
}
bool TryScaleFloat(long double V, TCurrency& C) {
  const long double Scaled = std::nearbyint(V * TCurrency::Scale);  // half to even
  // The upper bound is exclusive because 2 to the power 63 is the first value int64_t cannot hold,
  // while its negative still fits. Without this test the cast below would be undefined.
  if (!std::isfinite(Scaled) || Scaled < -9223372036854775808.0L ||
      Scaled >= 9223372036854775808.0L)
    return false;
  C = TCurrency::FromScaled(int64_t(Scaled));
  return true;
}

TDateTime DayNumberToDateTime(int32_t Day) {
  return TimeStampToDateTime(TTimeStamp{0, Day});
}

bool ValidDay(int32_t Day) {
  return Day >= 1 && Day <= MaxDayNumber;
}

int32_t TodayDayNumber() {
  return DateTimeToTimeStamp(Today()).Date;
}

// The day and time of a stored timestamp; false when it is no calendar instant.
bool SplitTimestamp(double MSecs, TTimeStamp& Stamp) {
  if (!std::isfinite(MSecs)) return false;
  // Rounding to whole milliseconds comes before the split, so a time of 86399999.6 becomes
  // midnight of the next day instead of a time of day that equals a full day.
  return TryMSecsToTimeStamp(std::round(MSecs), Stamp) && ValidDay(Stamp.Date);
}

// ---- ConvertFieldData by source type ----
// Each answers the result with the buffer holding the source on entry. Target bytes are zeroed
// by the caller before a write; Source holds a copy of the source bytes.

using TValueBytes = std::vector<uint8_t>;

bool FromString(std::string_view Text, std::span<uint8_t> B, size_t TargetSize, uint8_t Target,
                int32_t TargetDecimals) {
  // B arrives zeroed, and ConvertFieldData has already checked that it holds the target type's
  // fixed width, so the cases below write without testing the size again.
  switch (Target) {
    case dtDate:
    case dtTime:
    case dtTimestamp: {
      // The text is parsed in place and the result replaces it, so the work buffer must hold the
      // text with its end mark and also the widest result, the 8-byte timestamp.
      std::vector<uint8_t> Work(std::max<size_t>(Text.size() + 1, 8), 0);
      // An empty text may have no storage at all.
      if (!Text.empty()) std::memcpy(Work.data(), Text.data(), Text.size());
      if (!EngineTextToDateTimeValue(Work, Target)) return false;
      std::memcpy(B.data(), Work.data(), FixedDataTypeSize(Target));
      return true;
    }
    case dtBoolean: {
      std::string Upper = AnsiUpperCase(Text);
      // Letter case does not matter, but only the two whole words are accepted; a text of 1 or 0
      // fails.
      if (Upper != "TRUE" && Upper != "FALSE") return false;
      PutLE(B, 2, Upper == "TRUE" ? 1 : 0);
      return true;
    }
    case dtSmallInt:
    case dtWord: {
      int32_t V = 0;
      if (!ParseInt32(Text, V)) return false;
      // A text of 40000 for dtSmallInt is stored and reads back as -25536, whereas 3000000000 has
      // already failed in ParseInt32.
      PutLE(B, 2, uint64_t(uint32_t(V)));  // low 16 bits, no range check
      return true;
    }
    case dtInteger: {
      int32_t V = 0;
      if (!ParseInt32(Text, V)) return false;
      PutLE(B, 4, uint32_t(V));
      return true;
    }
    case dtLargeInt: {
      int64_t V = 0;
      if (!TryTextToInt64(Text, V)) return false;
      PutLE(B, 8, uint64_t(V));
      return true;
    }
    case dtFloat: {
      try {
        const double V = EngineTextToFloat(Text);
        if (!std::isfinite(V)) return false;
        PutDouble(B, V);
        return true;
      } catch (const Exception&) {
        return false;
      }
    }
    case dtDecimal: {
      TCurrency V;
      if (!TryStrToCurr(Text, V)) return false;
      return TryStoreBcd(B, TargetDecimals, V);
    }
    case dtBytes:
    case dtVarBytes:
      // Raw bytes need no end mark, so a text as long as the target fills it completely; after a
      // shorter one the zeros written by the caller remain.
      if (!Text.empty()) std::memcpy(B.data(), Text.data(), std::min(Text.size(), TargetSize));
      return true;
    default:
      return false;
  }
}

// Integer and boolean sources share every target.
bool FromInteger(int64_t V, std::span<uint8_t> B, size_t TargetSize, uint8_t Target,
                 int32_t TargetDecimals) {
  switch (Target) {
    case dtString:
      PutText(B, TargetSize, Int64ToText(V));
      return true;
    case dtBoolean:
      PutLE(B, 2, V != 0 ? 1 : 0);
      return true;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
      PutIntegerBits(B, Target, V);
      return true;
    case dtFloat:
      PutDouble(B, double(V));
      return true;
    case dtDecimal: {
      TCurrency C;
      // An integer that fits dtLargeInt can still fail here, because the scaled form multiplies it
      // first.
      if (!TryScaleInteger(V, C)) return false;
      return TryStoreBcd(B, TargetDecimals, C);
    }
    default:
      return false;
  }
}

}  // namespace

// ---- type classes ----

bool IsExprIntegerType(uint8_t DataType) {
  // dtBoolean is left out on purpose of this class, so code that also accepts booleans, such as
  // ConvertExprValue, has to test for them separately.
  return DataType == dtSmallInt || DataType == dtInteger || DataType == dtWord ||
         DataType == dtLargeInt;
}

bool IsExprNumericType(uint8_t DataType) {
  return IsExprIntegerType(DataType) || DataType == dtFloat || DataType == dtDecimal;
}

bool IsExprStringOrMemo(uint8_t DataType, uint8_t SubType) {
  return DataType == dtString || (DataType == dtBlob && SubType == subMemo);
}

// ---- small value readers ----

uint16_t NormalizeBoolean(uint16_t Value) {
  // Gives true a single stored form: 0 and 1 stay as they are and a larger value such as 65535
  // becomes 1, so two true values compare as equal.
  return Value >= 2 ? 1 : Value;
}

int32_t CompareResultSign(int32_t Value) {
  return Value < 0 ? -1 : (Value > 0 ? 1 : 0);
}

double ExprValueAsFloat(uint8_t DataType, std::span<const uint8_t> ValueBuffer) {
  switch (DataType) {
    case dtSmallInt:
      return GetInt16(ValueBuffer);
    case dtInteger:
      return GetInt32(ValueBuffer);
    case dtFloat:
      return GetDouble(ValueBuffer);
    case dtWord:
      return double(GetLE(ValueBuffer, 2));
    case dtLargeInt:
      return double(GetInt64(ValueBuffer));
    case dtDecimal:
      // The scaled integer is turned into a double before the division, so beyond 2 to the power
      // 53 its lowest digits can be rounded away.
      return double(ExprBcdValue(ValueBuffer).Value) / TCurrency::Scale;
    default:
      return 0;
  }
}

int32_t ExprValueAsInteger(uint8_t DataType, std::span<const uint8_t> ValueBuffer) {
  switch (DataType) {
    case dtSmallInt:
      return GetInt16(ValueBuffer);
    case dtInteger:
      return GetInt32(ValueBuffer);
    case dtWord:
      return int32_t(GetLE(ValueBuffer, 2));
    case dtLargeInt:
      // Keeps the low 32 bits only, so 4294967297 gives 1. ExprValueAsInt64 returns the full
      // value.
      return int32_t(uint32_t(GetLE(ValueBuffer, 8)));
    default:
      return 0;
  }
}

// Unlike ExprValueAsInteger this also reads dtBoolean, as a signed 16-bit number, so a stored
// 65535 comes back as -1. Float and decimal values give 0.
int64_t ExprValueAsInt64(uint8_t DataType, std::span<const uint8_t> ValueBuffer) {
  switch (DataType) {
    case dtBoolean:
    case dtSmallInt:
      return GetInt16(ValueBuffer);
    case dtInteger:
      return GetInt32(ValueBuffer);
    case dtWord:
      return int64_t(GetLE(ValueBuffer, 2));
    case dtLargeInt:
      return GetInt64(ValueBuffer);
    default:
      return 0;
  }
}

std::string_view ExprTextValue(const TCairnExprToken& Node) {
  // A negative data size counts as empty. The view refers to the node's own buffer, so it must not
  // be kept across a change of the node's value or size.
  return BufferText(Node.ValueBuffer(), size_t(std::max(Node.DataSize(), 0)));
}

// ---- DECIMAL values ----

TCurrency ExprBcdValue(std::span<const uint8_t> ValueBuffer) {
  // A buffer too short for a record reads as zero, while a malformed record of full length can
  // raise; TryBcdValue exists for callers that need to survive that.
  if (ValueBuffer.size() < BcdRecordSize) return TCurrency();
  return BcdValueToCurrency(TCairnBcd::ReadFrom(ValueBuffer.first<BcdRecordSize>()));
}

void SetExprBcdValue(std::span<uint8_t> ValueBuffer, int32_t Decimals, TCurrency Value) {
  // Nothing is written and nothing is raised when the buffer cannot hold a whole record, so the
  // caller has to provide the room beforehand.
  if (ValueBuffer.size() < BcdRecordSize) return;
  TCairnBcd Bcd;
  CurrencyToBcdValue(std::clamp(Decimals, 0, 32), Bcd, Value);
  Bcd.WriteTo(ValueBuffer.first<BcdRecordSize>());
}

// ---- floating results ----

void RaiseInvalidFloatOperation() {
  throw Exception(SInvalidFloatOperation);
}

void RaiseFloatOverflow() {
  throw Exception(SFloatOverflow);
}

double CheckFloatResult(long double Value) {
  // NaN is tested first so that an invalid operation and an overflow raise different errors. The
  // second test looks at the narrowed value, because 1e400 may be finite as a long double and turn
  // infinite only as a double.
  if (std::isnan(Value)) RaiseInvalidFloatOperation();
  const double D = double(Value);
  if (!std::isfinite(D)) RaiseFloatOverflow();
  return D;
}

int64_t RoundFloatToInt64(long double Value) {
  // Follows the current rounding mode, by default half to even, so 2.5 gives 2 and 3.5 gives 4.
  // NaN and infinity pass through unchanged and are caught by the test below.
  const long double R = std::nearbyint(Value);
  if (!std::isfinite(R) || R < -9223372036854775808.0L || R >= 9223372036854775808.0L)
    RaiseInvalidFloatOperation();
  return int64_t(R);
}

bool TryTruncFloatToInt64(long double Value, int64_t& Result) {
  // Cuts toward zero, so -2.7 gives -2. On failure Result keeps the caller's value.
  const long double T = std::trunc(Value);
  if (!std::isfinite(T) || T < -9223372036854775808.0L || T >= 9223372036854775808.0L) return false;
  Result = int64_t(T);
  return true;
}

// ---- node helpers ----

void SetExprNull(TCairnExprToken& Node, bool ZeroFill) {
  Node.SetIsNull(true);
  // Without ZeroFill the previous value's bytes stay in place behind the null flag. The fill stops
  // at the declared size or the end of the buffer, whichever is shorter.
  if (ZeroFill) {
    auto B = Node.ValueBuffer();
    std::fill(B.begin(),
              B.begin() + std::min<size_t>(B.size(), size_t(std::max(Node.DataSize(), 0))),
              uint8_t(0));
  }
}

void SetExprBooleanResult(TCairnExprToken& Node, uint16_t Value) {
  // The size is raised before the write so that two bytes are there to write to; a larger size is
  // left alone.
  if (Node.DataSize() < 2) Node.SetDataSize(2);
  PutLE(Node.ValueBuffer(), 2, NormalizeBoolean(Value));
  Node.SetIsNull(false);
}

// ---- ConvertFieldData ----

bool ConvertFieldData(uint8_t SourceType, int32_t SourceSize, int32_t SourceDecimals,
                      std::span<uint8_t> Buffer, int32_t TargetDecimals, int32_t TargetSize,
                      uint8_t TargetType) {
  // The conversion works in place: Buffer holds the source on entry and the target after true.
  // After false the source bytes may already be gone, because the target area is zeroed before
  // most conversions are tried.
  if (SourceSize < 0 || TargetSize < 0) return false;
  if (SourceType == TargetType) {
    // Equal types need no conversion, but a string going into a shorter field must end inside it:
    // from 10 bytes to 5, the byte at index 4 becomes the end mark.
    if (SourceType == dtString && TargetSize < SourceSize && TargetSize > 0 &&
        size_t(TargetSize) <= Buffer.size())
      Buffer[size_t(TargetSize) - 1] = 0;
    return true;
  }
  // A BLOB source, and any source the engine has no conversions for, stays as it is.
  switch (SourceType) {
    case dtString:
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtDecimal:
    case dtBytes:
    case dtTime:
    case dtTimestamp:
    case dtWord:
    case dtVarBytes:
    case dtLargeInt:
      break;
    default:
      return true;
  }
  const size_t TSize = size_t(TargetSize);
  const size_t SSize = size_t(SourceSize);
  // Both values must fit the buffer, and fixed-size targets need their whole width.
  if (Buffer.size() < std::max(SSize, TSize) || TSize < FixedDataTypeSize(TargetType)) return false;
  const size_t SourceFixed = FixedDataTypeSize(SourceType);
  // The readers take the type's whole width, so a shorter source would be read past its end. A
  // width of zero means the type has no fixed width to check.
  if (SourceFixed != 0 && SSize < SourceFixed) return false;

  // A copy is needed because source and target share the start of Buffer, and the target is
  // cleared before the source has been read.
  const TValueBytes Source(Buffer.begin(), Buffer.begin() + SSize);
  const std::span<const uint8_t> S(Source);

  if (SourceType == dtBytes || SourceType == dtVarBytes) {
    if (TargetType == dtBlob) return false;
    // The bytes are read as a value of the target type.
    if (TSize > SSize)
      std::fill(Buffer.begin() + SSize, Buffer.begin() + TSize, uint8_t(0));
    else if (TSize < SSize && TSize > 0)
      Buffer[TSize - 1] = 0;
    return true;
  }

  const auto Target = Buffer.first(TSize);
  std::fill(Target.begin(), Target.end(), uint8_t(0));
  // Other types hand over their stored bytes unchanged, so the integer 1 arrives as 1, 0, 0, 0. A
  // string goes through FromString instead, which stops at the end mark.
  if (IsRawTarget(TargetType) && SourceType != dtString) {
    std::memcpy(Target.data(), Source.data(), std::min(SSize, TSize));
    return true;
  }

  // The text, date and time routines report bad values by raising; callers of this function expect
  // only true or false, so an Exception is turned into false below.
  try {
    switch (SourceType) {
      case dtString:
        return FromString(BufferText(S, SSize), Target, TSize, TargetType, TargetDecimals);

      case dtDate: {
        const int32_t Day = GetInt32(S);
        if (TargetType == dtString) {
          if (!ValidDay(Day)) return false;
          PutText(Target, TSize, DateToEngineText(DayNumberToDateTime(Day)));
          return true;
        }
        if (TargetType == dtTimestamp) {
          // A timestamp counts milliseconds on the same day numbering, so day 2 becomes 172800000.
          PutDouble(Target, double(Day) * MSecsPerDay);
          return true;
        }
        return false;
      }

      case dtBoolean: {
        // Reduced to 0 or 1 before the conversion, so a true stored as 65535 still becomes the
        // integer 1.
        const bool V = GetLE(S, 2) != 0;
        if (TargetType == dtString) {
          PutText(Target, TSize, BooleanToText(V));
          return true;
        }
        return FromInteger(V ? 1 : 0, Target, TSize, TargetType, TargetDecimals);
      }

      case dtSmallInt:
      case dtInteger:
      case dtWord:
      case dtLargeInt:
        return FromInteger(ExprValueAsInt64(SourceType, S), Target, TSize, TargetType,
                           TargetDecimals);

      case dtFloat: {
        const double V = GetDouble(S);
        switch (TargetType) {
          case dtString:
            if (!std::isfinite(V)) return false;
            PutText(Target, TSize, EngineFloatText(V));
            return true;
          case dtBoolean:
            PutLE(Target, 2, V != 0 ? 1 : 0);
            return true;
          case dtSmallInt:
          case dtInteger:
          case dtWord:
          case dtLargeInt: {
            int64_t I = 0;
            // Fails only when the value is NaN or beyond 64 bits. A narrower target then keeps the
            // low bits, so 70000.9 becomes 4464 in two bytes, where ConvertExprValue would clamp.
            if (!TryTruncFloatToInt64(V, I)) return false;
            PutIntegerBits(Target, TargetType, I);
            return true;
          }
          case dtDecimal: {
            TCurrency C;
            if (!TryScaleFloat(V, C)) return false;
            return TryStoreBcd(Target, TargetDecimals, C);
          }
          default:
            return false;
        }
      }

      case dtDecimal: {
        const auto C = TryBcdValue(S);
        if (!C) return false;
        switch (TargetType) {
          case dtString:
            PutText(Target, TSize, FixedPointText(*C, SourceDecimals));
            return true;
          case dtBoolean:
            PutLE(Target, 2, C->Value != 0 ? 1 : 0);
            return true;
          case dtSmallInt:
          case dtInteger:
          case dtWord:
          case dtLargeInt:
            // Integer division drops the fraction toward zero, so -1.75, held as -17500, gives -1.
            PutIntegerBits(Target, TargetType, C->Value / TCurrency::Scale);
            return true;
          case dtFloat:
            PutDouble(Target, double(C->Value) / TCurrency::Scale);
            return true;
          default:
            return false;
        }
      }

      case dtTime: {
        const int32_t MSecs = GetInt32(S);
        if (MSecs < 0 || MSecs >= MSecsPerDay) return false;
        if (TargetType == dtString) {
          PutText(Target, TSize, TimeToEngineText(true, TimeStampToDateTime({MSecs, DateDelta})));
          return true;
        }
        if (TargetType == dtTimestamp) {
          // A time has no day of its own, so today's is added; the same input therefore gives
          // different results on different days.
          PutDouble(Target, double(TodayDayNumber()) * MSecsPerDay + MSecs);
          return true;
        }
        return false;
      }

      case dtTimestamp: {
        TTimeStamp Stamp;
        if (!SplitTimestamp(GetDouble(S), Stamp)) return false;
        switch (TargetType) {
          case dtString:
            PutText(Target, TSize, DateTimeToEngineText(true, TimeStampToDateTime(Stamp)));
            return true;
          case dtDate:
            PutLE(Target, 4, uint32_t(Stamp.Date));
            return true;
          case dtTime:
            PutLE(Target, 4, uint32_t(Stamp.Time));
            return true;
          default:
            return false;
        }
      }
    }
  } catch (const Exception&) {
    return false;
  }
  return false;
}

// ---- ConvertExprValue ----

void ConvertExprValue(uint8_t SourceType, std::span<const uint8_t> SourceValue, uint8_t TargetType,
                      bool& OutOfRange, std::span<uint8_t> TargetBuffer, int32_t TargetDecimals) {
  // A false flag does not prove that a value was written. Type pairs without a conversion and
  // malformed decimals return early and leave TargetBuffer as it was, so the caller has to know
  // which pairs are handled.
  OutOfRange = false;
  // The source as an integer (exact), a float or a scaled integer, whichever it is.
  const bool SourceInteger = IsExprIntegerType(SourceType);
  const bool SourceBoolean = SourceType == dtBoolean;

  // Truncated toward zero, clamped into [Low, High]; flags a clamp.
  auto TruncClamp = [&](int64_t Low, int64_t High) -> std::optional<int64_t> {
    int64_t V = 0;
    if (SourceInteger) {
      V = ExprValueAsInt64(SourceType, SourceValue);
    } else if (SourceType == dtFloat) {
      const double F = GetDouble(SourceValue);
      // NaN has no side to clamp to, so it becomes 0 with the flag set.
      if (std::isnan(F)) {
        OutOfRange = true;
        return 0;
      }
      if (!TryTruncFloatToInt64(F, V)) {
        OutOfRange = true;
        // Infinities come here too, and the sign alone picks the end of the range: -1e30 gives
        // Low.
        return F < 0 ? Low : High;
      }
    } else if (SourceType == dtDecimal) {
      const auto C = TryBcdValue(SourceValue);
      // No value, as opposed to a clamped one, makes the caller skip the write.
      if (!C) return std::nullopt;
      V = C->Value / TCurrency::Scale;
    } else if (SourceBoolean) {
      V = GetLE(SourceValue, 2) != 0 ? 1 : 0;
    } else {
      return std::nullopt;
    }
    // For dtSmallInt 300000 becomes 32767, and for dtWord an integer -5 becomes 0, both with the
    // flag set.
    if (V < Low) {
      OutOfRange = true;
      return Low;
    }
    if (V > High) {
      OutOfRange = true;
      return High;
    }
    return V;
  };

  switch (TargetType) {
    case dtDate:
      if (SourceType == dtTimestamp) {
        const double MSecs = GetDouble(SourceValue);
        if (!std::isfinite(MSecs)) return;
        // Floor, unlike truncation, puts instants before day zero on the earlier day: -1
        // millisecond gives day -1, not 0. The clamp that follows keeps the cast to 32 bits
        // defined for huge values.
        const long double Day = std::floor(std::round((long double)MSecs) / MSecsPerDay);
        PutLE(TargetBuffer, 4,
              uint32_t(int32_t(std::clamp<long double>(Day, INT32_MIN, INT32_MAX))));
      }
      return;
    case dtBoolean:
      if (SourceInteger) PutLE(TargetBuffer, 2, ExprValueAsInt64(SourceType, SourceValue) != 0);
      return;
    case dtSmallInt:
      if (SourceType == dtSmallInt ||
          !(SourceInteger || SourceBoolean || SourceType == dtFloat || SourceType == dtDecimal))
        return;
      if (auto V = TruncClamp(INT16_MIN, INT16_MAX)) PutLE(TargetBuffer, 2, uint64_t(*V));
      return;
    case dtInteger:
      if (SourceType == dtInteger ||
          !(SourceInteger || SourceBoolean || SourceType == dtFloat || SourceType == dtDecimal))
        return;
      if (auto V = TruncClamp(INT32_MIN, INT32_MAX)) PutLE(TargetBuffer, 4, uint64_t(*V));
      return;
    case dtWord:
      // Handled ahead of the clamping, so a dtSmallInt of -1 gives 65535 without the flag, while a
      // dtInteger of -1 is clamped to 0 and flagged.
      if (SourceType == dtSmallInt) {
        // Its 16 bits unchanged.
        PutLE(TargetBuffer, 2, GetLE(SourceValue, 2));
        return;
      }
      if (SourceType == dtWord ||
          !(SourceInteger || SourceBoolean || SourceType == dtFloat || SourceType == dtDecimal))
        return;
      if (auto V = TruncClamp(0, UINT16_MAX)) PutLE(TargetBuffer, 2, uint64_t(*V));
      return;
    case dtLargeInt:
      if (SourceType == dtLargeInt ||
          !(SourceInteger || SourceBoolean || SourceType == dtFloat || SourceType == dtDecimal))
        return;
      // The limits are those of int64_t itself, so only a dtFloat source can set the flag here.
      if (auto V = TruncClamp(INT64_MIN, INT64_MAX)) PutLE(TargetBuffer, 8, uint64_t(*V));
      return;
    case dtFloat:
      if (SourceInteger || SourceType == dtDecimal) {
        // Tested beforehand because ExprValueAsFloat would let the exception for a malformed
        // record through.
        if (SourceType == dtDecimal && !TryBcdValue(SourceValue)) return;
        PutDouble(TargetBuffer, ExprValueAsFloat(SourceType, SourceValue));
      }
      return;
    case dtDecimal: {
      TCurrency C;
      if (SourceInteger) {
        const int64_t V = ExprValueAsInt64(SourceType, SourceValue);
        if (!TryScaleInteger(V, C)) {
          OutOfRange = true;
          C = V < 0 ? MinCurrencyValue : MaxCurrencyValue;
        }
      } else if (SourceType == dtFloat) {
        const double F = GetDouble(SourceValue);
        if (std::isnan(F)) {
          OutOfRange = true;
        } else if (!TryScaleFloat(F, C)) {
          OutOfRange = true;
          C = F < 0 ? MinCurrencyValue : MaxCurrencyValue;
        }
      } else {
        return;
      }
      // SetExprBcdValue converts before it writes, so a value the BCD form refuses sets the flag
      // and leaves the target bytes unchanged.
      if (!TryStoreBcd(TargetBuffer, TargetDecimals, C)) OutOfRange = true;
      return;
    }
    case dtTimestamp:
      if (SourceType == dtDate)
        PutDouble(TargetBuffer, double(GetInt32(SourceValue)) * MSecsPerDay);
      return;
    default:
      return;  // strings, BLOBs, bytes and times are never converted
  }
}

// ---- CastExprValue ----

void CastExprValue(TCairnExprToken& Result, const TCairnExprToken& Source) {
  // Reads the data size at the moment of the call, which is why the BLOB paths set the new size
  // first and zero afterwards.
  const auto ZeroResult = [&Result] {
    auto B = Result.ValueBuffer();
    std::fill(B.begin(),
              B.begin() + std::min<size_t>(B.size(), size_t(std::max(Result.DataSize(), 0))),
              uint8_t(0));
  };
  const bool ResultBlob = Result.DataType() == dtBlob;
  const bool SourceBlob = Source.DataType() == dtBlob;

  if (Source.IsNull()) {
    // A null BLOB shrinks to a single zero byte, whatever size an earlier value had.
    if (ResultBlob) Result.SetDataSize(1);
    ZeroResult();
    Result.SetIsNull(true);
  } else if (!ResultBlob && !SourceBlob) {
    constexpr size_t WorkSize = 513;
    const size_t ResultSize = size_t(std::max(Result.DataSize(), 0));
    // ConvertFieldData is told this size, so a longer source is converted from its first 513 bytes
    // only.
    const size_t SourceSize =
        std::min({size_t(std::max(Source.DataSize(), 0)), WorkSize, Source.ValueBuffer().size()});
    // One byte more than any value it holds, so a text cut at 513 bytes still ends.
    TValueBytes Work(std::max(WorkSize, ResultSize) + 1, 0);
    std::memcpy(Work.data(), Source.Value(), SourceSize);
    // Converting in Work leaves Source untouched and gives ConvertFieldData a buffer that covers
    // both sizes, which it requires.
    if (ConvertFieldData(Source.DataType(), int32_t(SourceSize), Source.DataDecimals(), Work,
                         Result.DataDecimals(), int32_t(ResultSize), Result.DataType())) {
      auto B = Result.ValueBuffer();
      const size_t N = std::min(ResultSize, B.size());
      std::memcpy(B.data(), Work.data(), N);
      // ConvertFieldData can return raw bytes or an equal-sized string without setting an end
      // mark, so a string result is ended here regardless of its source.
      if (Result.DataType() == dtString && N > 0) B[N - 1] = 0;
      Result.SetIsNull(false);
    } else {
      // A failed cast raises no error; the result is NULL with its bytes cleared.
      ZeroResult();
      Result.SetIsNull(true);
    }
  } else if (SourceBlob && Result.DataType() == dtString) {
    ZeroResult();
    auto B = Result.ValueBuffer();
    const size_t N =
        std::min({size_t(std::max(Source.DataSize(), 0)), size_t(std::max(Result.DataSize(), 0)),
                  B.size(), Source.ValueBuffer().size()});
    std::memcpy(B.data(), Source.Value(), N);
    // A string always ends within its size, however long the BLOB was.
    const size_t Size = std::min<size_t>(size_t(std::max(Result.DataSize(), 0)), B.size());
    if (Size > 0) B[Size - 1] = 0;
    Result.SetIsNull(false);
  } else {
    const bool MemoResult = ResultBlob && Result.SubType() == subMemo;
    const bool SourceText =
        Source.DataType() == dtString || (SourceBlob && Source.SubType() == subMemo);
    // For a string this is the size of the field, not of the text: abc in a 20-byte string has
    // size 20 here and becomes 3 when the result is a binary BLOB.
    int32_t SourceSize = std::max(Source.DataSize(), 0);
    // A binary value takes a text's bytes without the end mark that ends the text.
    if (ResultBlob && !MemoResult && Source.DataType() == dtString)
      SourceSize = int32_t(strnlen(reinterpret_cast<const char*>(Source.Value()),
                                   std::min(size_t(SourceSize), Source.ValueBuffer().size())));
    // A memo made from something other than text gets one extra byte for its end mark, so 10 bytes
    // give a size of 11. A text source keeps its size, and its last byte is overwritten by the
    // mark below.
    const int32_t Size = SourceSize + ((MemoResult && !SourceText) ? 1 : 0);
    Result.SetDataSize(Size);
    ZeroResult();
    auto B = Result.ValueBuffer();
    std::memcpy(B.data(), Source.Value(),
                std::min({size_t(SourceSize), B.size(), Source.ValueBuffer().size()}));
    if (MemoResult && Size > 0 && size_t(Size) <= B.size()) B[size_t(Size) - 1] = 0;
    Result.SetIsNull(false);
  }
  // Same-type and raw sources arrive with their two bytes unchanged, so a true stored as 65535 is
  // brought to 1 here. A NULL result holds zeros and stays as it is.
  if (Result.DataType() == dtBoolean) {
    auto B = Result.ValueBuffer();
    PutLE(B, 2, NormalizeBoolean(uint16_t(GetLE(B, 2))));
  }
}

}  // namespace cairn
