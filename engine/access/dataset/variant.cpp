/*
 * Converts a variant's value between types and compares variants. FType decides which member holds
 * the value: FInt for integers, booleans and currency in ten-thousandths, FDouble for floats and
 * dates, FString for text, FBytes for DECIMAL records and byte arrays, FItems for variant arrays.
 * The As methods read that member, often by way of one another, and end in ConvertError when no
 * reading exists. Empty reads as zero, false or nothing, while Null raises in each of them.
 */
#include "engine/access/dataset/variant.h"

#include <cmath>
#include <limits>

#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"

namespace cairn {

namespace {

bool IsIntegerKind(uint16_t T) {
  switch (T) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// Half to even, as the platform rounds floats into integers; false beyond the int64 range.
bool RoundToInt64(double Value, int64_t& Result) {
  const double R = std::nearbyint(Value);
  // Written as a negated range test so that NaN fails too. The upper bound is excluded because
  // 2^63 is a double but not an int64.
  if (!(R >= -9223372036854775808.0 && R < 9223372036854775808.0)) return false;
  Result = static_cast<int64_t>(R);
  return true;
}

// Ten-thousandths to whole units, half to even.
int64_t CurrencyToInt64(int64_t Scaled) {
  int64_t Whole = Scaled / TCurrency::Scale;
  const int64_t Rest = Scaled % TCurrency::Scale;
  const int64_t Twice = 2 * (Rest < 0 ? -Rest : Rest);
  // 2.5 (25000) stays 2 as 2 is even, and 3.5 becomes 4. The sign comes from Scaled because Whole
  // loses it below one unit: -0.6 has Whole 0 and must give -1.
  if (Twice > TCurrency::Scale || (Twice == TCurrency::Scale && Whole % 2 != 0))
    Whole += Scaled < 0 ? -1 : 1;
  return Whole;
}

bool DoubleToCurrency(double Value, TCurrency& Result) {
  int64_t Scaled = 0;
  if (!RoundToInt64(Value * TCurrency::Scale, Scaled)) return false;
  Result = TCurrency::FromScaled(Scaled);
  return true;
}

}  // namespace

// The record's digits with Separator before its places; leading integer zeros dropped.
std::string BcdDigitsText(const TCairnBcd& Bcd, char Separator) {
  if (Bcd.Precision == 0) return "0";
  const uint8_t Places = Bcd.SignSpecialPlaces & BcdPlacesMask;
  // Checked before the loop, since more places than digits would make Precision - Places negative
  // and the cast below a huge count.
  if (Bcd.Precision > BcdMaxDigits || Places > Bcd.Precision)
    throw EConvertError("Invalid decimal record");
  std::string Integer;
  std::string Fraction;
  for (size_t K = 0; K < Bcd.Precision; ++K) {
    const uint8_t Byte = Bcd.Fraction[K / 2];
    // Two digits per byte, the high half first. Precision 5 with 2 places and bytes 01 23 40 gives
    // the digits 0 1 2 3 4, which read as 12.34.
    const uint8_t Digit = (K % 2 == 0) ? (Byte >> 4) : (Byte & 0x0F);
    if (Digit > 9) throw EConvertError("Invalid decimal record");
    if (K < static_cast<size_t>(Bcd.Precision - Places)) {
      if (!Integer.empty() || Digit != 0) Integer += static_cast<char>('0' + Digit);
    } else {
      Fraction += static_cast<char>('0' + Digit);
    }
  }
  if (Integer.empty()) Integer = "0";
  std::string Text = (Bcd.SignSpecialPlaces & BcdSignBit) ? "-" + Integer : Integer;
  if (!Fraction.empty()) Text += Separator + Fraction;
  return Text;
}

// A DECIMAL is kept as its serialized record, and AsBcd reads it back from those bytes.
Variant::Variant(const TCairnBcd& Value) : FType(varBcd), FBytes(BcdRecordSize) {
  Value.WriteTo(std::span<uint8_t, BcdRecordSize>(FBytes.data(), BcdRecordSize));
}

Variant Variant::FromDateTime(TDateTime Value) {
  Variant V;
  V.FType = varDate;
  V.FDouble = Value;
  return V;
}

Variant Variant::ByteArray(std::vector<uint8_t> Bytes) {
  Variant V;
  V.FType = varArray | varByte;
  V.FBytes = std::move(Bytes);
  return V;
}

Variant Variant::Array(std::vector<Variant> Items) {
  Variant V;
  V.FType = varArray | varVariant;
  V.FItems = std::move(Items);
  return V;
}

bool Variant::IsOrdinal() const {
  return IsIntegerKind(FType) || FType == varBoolean;
}

// Throws on every call, so the accessors need no return after it.
void Variant::ConvertError(uint16_t Target) const {
  throw EVariantError("Could not convert variant of type (" + VarTypeName(FType) + ") into type (" +
                      VarTypeName(Target) + ")");
}

int64_t Variant::AsInt64() const {
  if (IsIntegerKind(FType) || FType == varBoolean) return FInt;
  int64_t Result = 0;
  switch (FType) {
    case varEmpty:
      return 0;
    case varCurrency:
      return CurrencyToInt64(FInt);
    case varBcd:
      // The currency's Value is already in ten-thousandths, so a DECIMAL rounds to whole units as
      // a currency does.
      return CurrencyToInt64(AsCurrency().Value);
    case varSingle:
    case varDouble:
    case varDate:
      if (RoundToInt64(FDouble, Result)) return Result;
      break;
    case varString: {
      // Whole-number text goes first because a double holds integers exactly only up to 2^53; text
      // it refuses is then read as a float and rounded half to even.
      if (TryTextToInt64(FString, Result)) return Result;
      double D = 0;
      if (TryStrToFloat(FString, D) && RoundToInt64(D, Result)) return Result;
      break;
    }
    default:
      break;
  }
  ConvertError(varInt64);
}

int32_t Variant::AsInteger() const {
  int64_t Value = 0;
  try {
    Value = AsInt64();
  } catch (const EVariantError&) {
    // Raised again so that the message names Integer, the type the caller asked for, and not
    // Int64.
    ConvertError(varInteger);
  }
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
    ConvertError(varInteger);
  return static_cast<int32_t>(Value);
}

double Variant::AsFloat() const {
  if (IsIntegerKind(FType) || FType == varBoolean) return static_cast<double>(FInt);
  switch (FType) {
    case varEmpty:
      return 0;
    case varSingle:
    case varDouble:
    case varDate:
      return FDouble;
    case varCurrency:
      return TCurrency::FromScaled(FInt).ToDouble();
    case varBcd:
      // Always a point here, whatever the user's decimal separator, as this text is only parsed
      // again.
      return EngineTextToFloat(BcdDigitsText(AsBcd(), '.'));
    case varString: {
      double D = 0;
      if (TryStrToFloat(FString, D)) return D;
      break;
    }
    default:
      break;
  }
  ConvertError(varDouble);
}

TCurrency Variant::AsCurrency() const {
  TCurrency Result;
  if (IsIntegerKind(FType) || FType == varBoolean) {
    // Tested before multiplying, since the product by Scale could overflow int64.
    if (FInt > MaxCurrencyValue.Value / TCurrency::Scale ||
        FInt < MinCurrencyValue.Value / TCurrency::Scale)
      ConvertError(varCurrency);
    return TCurrency::FromScaled(FInt * TCurrency::Scale);
  }
  switch (FType) {
    case varEmpty:
      return Result;
    case varCurrency:
      return TCurrency::FromScaled(FInt);
    case varBcd:
      try {
        return BcdValueToCurrency(AsBcd());
      } catch (const EConvertError&) {
      }
      break;
    case varSingle:
    case varDouble:
    case varDate:
      if (DoubleToCurrency(FDouble, Result)) return Result;
      break;
    case varString:
      if (TryStrToCurr(FString, Result)) return Result;
      break;
    default:
      break;
  }
  ConvertError(varCurrency);
}

TCairnBcd Variant::AsBcd() const {
  if (FType == varBcd)
    return TCairnBcd::ReadFrom(
        std::span<const uint8_t, BcdRecordSize>(FBytes.data(), BcdRecordSize));
  TCairnBcd Bcd;
  TCurrency Value;
  try {
    Value = AsCurrency();
  } catch (const EVariantError&) {
    ConvertError(varBcd);
  }
  CurrencyToBcdValue(4, Bcd, Value);
  return Bcd;
}

TDateTime Variant::AsDateTime() const {
  if (FType == varString) {
    TDateTime D = 0;
    if (TryStrToDateTime(FString, D)) return D;
  } else if (FType != varBoolean && FType != varNull && !IsArray()) {
    return AsFloat();  // a date-time is its day count
  }
  ConvertError(varDate);
}

bool Variant::AsBoolean() const {
  // Currency is tested in its scaled form, so 0.0001 is true and isn't rounded away.
  if (IsIntegerKind(FType) || FType == varBoolean || FType == varCurrency) return FInt != 0;
  switch (FType) {
    case varEmpty:
      return false;
    case varSingle:
    case varDouble:
    case varDate:
      return FDouble != 0;
    case varString:
      try {
        return TextToBoolean(FString);
      } catch (const EConvertError&) {
      }
      break;
    default:
      break;
  }
  ConvertError(varBoolean);
}

std::string Variant::AsString() const {
  if (IsIntegerKind(FType)) return std::to_string(FInt);
  switch (FType) {
    case varEmpty:
      return {};
    case varString:
      return FString;
    case varBoolean:
      return BooleanToText(FInt != 0);
    case varSingle:
    case varDouble:
      return FloatToStr(FDouble);
    case varCurrency:
      return CurrToStr(TCurrency::FromScaled(FInt));
    case varDate:
      return DateTimeToStr(FDouble);
    case varBcd:
      return BcdToText(AsBcd());
    default:
      break;
  }
  ConvertError(varString);
}

std::vector<uint8_t> Variant::AsBytes() const {
  if (FType == (varArray | varByte)) return FBytes;
  // The text's bytes as stored, with no terminator or length added.
  if (FType == varString) return std::vector<uint8_t>(FString.begin(), FString.end());
  if (FType == varEmpty) return {};
  ConvertError(varArray | varByte);
}

// A value that is no array counts 0 items and doesn't raise.
int32_t Variant::ArrayCount() const {
  if (FType == (varArray | varVariant)) return static_cast<int32_t>(FItems.size());
  if (FType == (varArray | varByte)) return static_cast<int32_t>(FBytes.size());
  return 0;
}

const Variant& Variant::CheckedItem(int32_t Index) const {
  // Byte arrays raise here even though ArrayCount counts them: they hold no Variant to refer to,
  // so their content is read through AsBytes.
  if (FType != (varArray | varVariant) || Index < 0 || Index >= static_cast<int32_t>(FItems.size()))
    throw EVariantError("Variant or safe array index out of bounds");
  return FItems[static_cast<size_t>(Index)];
}

const Variant& Variant::operator[](int32_t Index) const {
  return CheckedItem(Index);
}

Variant& Variant::operator[](int32_t Index) {
  // Casting const away is sound because this overload is only reached on a non-const variant.
  return const_cast<Variant&>(CheckedItem(Index));
}

// The order of the tests matters: Empty, Null, arrays, text and booleans are settled by type
// first, so the conversions below get only numbers and dates. Empty differs from Null, the text
// "1" from the integer 1, and True from 1, while integers of different widths are equal when their
// values are.
bool operator==(const Variant& A, const Variant& B) {
  if (A.FType == varEmpty || B.FType == varEmpty || A.FType == varNull || B.FType == varNull)
    return A.FType == B.FType;
  if (A.IsArray() || B.IsArray())
    return A.FType == B.FType && A.FItems == B.FItems && A.FBytes == B.FBytes;
  if (A.FType == varString || B.FType == varString)
    return A.FType == B.FType && A.FString == B.FString;
  if (A.FType == varBoolean || B.FType == varBoolean) return A.FType == B.FType && A.FInt == B.FInt;
  if (IsIntegerKind(A.FType) && IsIntegerKind(B.FType)) return A.FInt == B.FInt;
  if (A.IsFloat() || B.IsFloat()) return A.AsFloat() == B.AsFloat();
  // Currency, DECIMAL and integers: by amount.
  try {
    return A.AsCurrency() == B.AsCurrency();
  } catch (const EVariantError&) {
    // For amounts outside the currency range: the integer 10^15 would need 10^19 ten-thousandths,
    // more than int64 holds, so both sides compare as doubles.
    return A.AsFloat() == B.AsFloat();
  }
}

Variant Null() {
  Variant V;
  V.FType = varNull;
  return V;
}

Variant Unassigned() {
  return Variant();
}

Variant VarArrayOf(std::initializer_list<Variant> Items) {
  return Variant::Array(std::vector<Variant>(Items));
}

std::string VarToStr(const Variant& Value) {
  // The clear test comes first because AsString raises for Null.
  return Value.IsClear() ? std::string() : Value.AsString();
}

std::string VarTypeName(uint16_t VarType) {
  switch (VarType) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "SmallInt";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    case varBcd:
      return "FMTBcd";
    case varArray | varByte:
      return "Array Byte";
    case varArray | varVariant:
      return "Array Variant";
    default:
      // Codes without a name still give a text, so ConvertError can build its message for them.
      return "Unknown";
  }
}

std::string BcdToText(const TCairnBcd& Bcd) {
  // Text for the user takes the decimal separator from the format settings, unlike the fixed point
  // in AsFloat.
  return BcdDigitsText(Bcd, FormatSettings().DecimalSeparator);
}

}  // namespace cairn
