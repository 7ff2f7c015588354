#pragma once
// The platform's variant: one value of any of the kinds fields and parameters hold. It is
// unassigned (empty) or null, an integer of one of six widths, a single or double float, a
// currency amount, a DECIMAL record, a date-time, a boolean, an 8-bit string, a byte array or an
// array of variants. Field values, lookups, locate keys and parameter values travel as variants.
//
// Conversions follow the platform: an unassigned value converts to zero, "" or false; a null
// value converts to nothing (EVariantError), except through VarToStr, which gives "". Floats
// become integers by rounding half to even; strings become numbers, dates and booleans through
// the engine's format settings. A boolean converts to 1 or 0 (the platform's -1 would surprise
// every caller here; no stored form depends on it).
//
// Type codes are the platform's, kept so that code comparing variant types reads the same.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/support/currency.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace cairn {

// A conversion a variant cannot make, or an array index outside the array.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varBcd = 0x0110,
  varArray = 0x2000,  // combined: varArray | varVariant, varArray | varByte
};

class Variant {
 public:
  Variant() = default;
  Variant(bool Value) : FType(varBoolean) { FInt = Value ? 1 : 0; }
  // Integers keep their width: int16_t is varSmallint, int32_t varInteger, uint8_t varByte ...
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
      Variant(T Value)
      : FType(IntegerType<T>()) {
    FInt = static_cast<int64_t>(Value);
  }
  Variant(float Value) : FType(varSingle) { FDouble = Value; }
  Variant(double Value) : FType(varDouble) { FDouble = Value; }
  Variant(TCurrency Value) : FType(varCurrency) { FInt = Value.Value; }
  Variant(const TCairnBcd& Value);
  Variant(std::string Value) : FType(varString), FString(std::move(Value)) {}
  Variant(std::string_view Value) : FType(varString), FString(Value) {}
  Variant(const char* Value) : FType(varString), FString(Value) {}

  static Variant FromDateTime(TDateTime Value);
  static Variant ByteArray(std::vector<uint8_t> Bytes);
  static Variant Array(std::vector<Variant> Items);

  uint16_t VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  // Empty or null: no value at all.
  bool IsClear() const { return FType == varEmpty || FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }
  bool IsByteArray() const { return FType == (varArray | varByte); }
  bool IsString() const { return FType == varString; }
  bool IsOrdinal() const;  // the integer kinds and boolean
  bool IsFloat() const { return FType == varSingle || FType == varDouble || FType == varDate; }

  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  TCurrency AsCurrency() const;
  TCairnBcd AsBcd() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;
  // A string value's text where it is held, for readers that need no copy; nullptr for any
  // other kind.
  const std::string* StringValue() const { return FType == varString ? &FString : nullptr; }
  // A byte array's bytes, or a string's bytes.
  std::vector<uint8_t> AsBytes() const;

  // Arrays of variants: the element count and the elements (0-based; a non-array counts 0).
  int32_t ArrayCount() const;
  const Variant& operator[](int32_t Index) const;
  Variant& operator[](int32_t Index);

  // Same kind of value and the same value: numbers compare by value across the integer,
  // currency and float kinds, strings byte by byte, arrays element by element; empty equals
  // only empty and null only null.
  friend bool operator==(const Variant& A, const Variant& B);

 private:
  template <class T>
  static constexpr uint16_t IntegerType() {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) return varShortInt;
      if constexpr (sizeof(T) == 2) return varSmallint;
      if constexpr (sizeof(T) == 4) return varInteger;
      return varInt64;
    } else {
      if constexpr (sizeof(T) == 1) return varByte;
      if constexpr (sizeof(T) == 2) return varWord;
      if constexpr (sizeof(T) == 4) return varLongWord;
      return varInt64;
    }
  }
  friend Variant Null();
  [[noreturn]] void ConvertError(uint16_t Target) const;
  const Variant& CheckedItem(int32_t Index) const;

  uint16_t FType = varEmpty;
  union {
    int64_t FInt = 0;  // the integer kinds, boolean and currency (scaled by 10,000)
    double FDouble;    // single, double and date
  };
  std::string FString;
  std::vector<uint8_t> FBytes;  // byte arrays; a DECIMAL record's 34 bytes
  std::vector<Variant> FItems;
};

Variant Null();
Variant Unassigned();
Variant VarArrayOf(std::initializer_list<Variant> Items);
// "" for an empty or null value, else AsString.
std::string VarToStr(const Variant& Value);
// The type's name as conversion errors write it ("Null", "String", "Int64" ...).
std::string VarTypeName(uint16_t VarType);
// The DECIMAL record's digits with Separator before its places ("-12.50"; "0" for precision 0).
// Raises EConvertError for a malformed record.
std::string BcdDigitsText(const TCairnBcd& Bcd, char Separator);
// The DECIMAL record as decimal text with the format settings' separator: "-12.50" keeps its
// places, "0" for a record of precision 0.
std::string BcdToText(const TCairnBcd& Bcd);

}  // namespace cairn
