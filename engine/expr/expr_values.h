#pragma once
// Values while an expression is evaluated, and the conversions between data types.
//
// Every node holds its value in its value buffer in the engine's stored form (little-endian):
// strings and memos as text ended by a zero byte (the data size counts it), DATE and TIME as
// signed 32-bit day numbers and milliseconds, TIMESTAMP as a double of milliseconds since day 0,
// BOOLEAN and SMALLINT as 16-bit, WORD unsigned 16-bit, INTEGER 32-bit, LARGEINT 64-bit, FLOAT a
// double and DECIMAL the 34-byte BCD record. DECIMAL values are computed on as 64-bit integers
// scaled by 10,000 (TCurrency).
//
// The empty text and NULL are one value for strings: a NULL node's buffer still reads as text, the
// empty one.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/support/currency.h"
#include "engine/expr/expr_token.h"

namespace cairn {

// ---- Type classes ----

// SMALLINT, INTEGER, WORD and LARGEINT.
bool IsExprIntegerType(uint8_t DataType);
// The integer types, FLOAT and DECIMAL.
bool IsExprNumericType(uint8_t DataType);
// A string, or a BLOB of the memo sub type.
bool IsExprStringOrMemo(uint8_t DataType, uint8_t SubType);
inline bool IsExprStringOrMemo(const TCairnExprToken& Node) {
  return IsExprStringOrMemo(Node.DataType(), Node.SubType());
}

// ---- Small value readers ----

// 0 and 1 stay; every other value (read unsigned) is 1. Every boolean that leaves an operator, a
// function or a conversion passes through here.
uint16_t NormalizeBoolean(uint16_t Value);
// -1, 0 or 1 by the sign.
int32_t CompareResultSign(int32_t Value);
// SMALLINT, INTEGER, FLOAT, WORD and LARGEINT as their value, DECIMAL as its scaled integer /
// 10,000; 0 for every other type (and for a buffer too short for the type).
double ExprValueAsFloat(uint8_t DataType, std::span<const uint8_t> ValueBuffer);
// SMALLINT (sign-extended), INTEGER and WORD; LARGEINT by its low 32 bits; 0 for every other type.
int32_t ExprValueAsInteger(uint8_t DataType, std::span<const uint8_t> ValueBuffer);
// The integer types and BOOLEAN with all their bits (LARGEINT whole); 0 for every other type.
int64_t ExprValueAsInt64(uint8_t DataType, std::span<const uint8_t> ValueBuffer);

// The node's text: its value bytes up to the first zero byte within the data size (empty for a
// NULL string, whose buffer is zero).
std::string_view ExprTextValue(const TCairnExprToken& Node);

// ---- DECIMAL values ----

// The BCD record's value as a scaled integer (0 when its precision byte is 0). A record the
// buffer cannot hold reads as 0; a malformed one raises EConvertError.
TCurrency ExprBcdValue(std::span<const uint8_t> ValueBuffer);
// Zero-fills 34 bytes and stores the value with precision 32 and the given places (nothing when
// the buffer is shorter than a record).
void SetExprBcdValue(std::span<uint8_t> ValueBuffer, int32_t Decimals, TCurrency Value);

// ---- Floating results ----
// The run time's errors for invalid operations and overflow; a NaN or an infinity never reaches
// a node.
inline constexpr std::string_view SInvalidFloatOperation = "Invalid floating point operation";
inline constexpr std::string_view SFloatOverflow = "Floating point overflow";
[[noreturn]] void RaiseInvalidFloatOperation();  // Exception(SInvalidFloatOperation)
[[noreturn]] void RaiseFloatOverflow();          // Exception(SFloatOverflow)
// The value as a double: a NaN raises the invalid-operation error, an infinite value (or one
// beyond the double range) the overflow error.
double CheckFloatResult(long double Value);
// A floating value rounded (half to even, as the run time stores floats into integers) to a
// 64-bit integer; a NaN or a value outside the 64-bit range raises the invalid-operation error.
int64_t RoundFloatToInt64(long double Value);
// Truncated toward zero; false (Value untouched) for a NaN or a value outside the 64-bit range.
bool TryTruncFloatToInt64(long double Value, int64_t& Result);

// ---- Node helpers ----

// The node becomes NULL; with ZeroFill its data-size bytes are cleared.
void SetExprNull(TCairnExprToken& Node, bool ZeroFill = true);
// Writes a boolean result (normalized) into the node's first two bytes and clears its NULL flag;
// the node's data type is left alone.
void SetExprBooleanResult(TCairnExprToken& Node, uint16_t Value);

// ---- Conversions ----

// Converts a field-sized value in place. On entry Buffer holds the source value (SourceSize
// bytes, strings counting their terminator); on return TargetSize bytes of the target value.
// False when the value does not convert (bad text, a float beyond the 64-bit range, a pair the
// engine does not convert, a buffer shorter than either size); the target bytes are then of no
// use. Never raises.
bool ConvertFieldData(uint8_t SourceType, int32_t SourceSize, int32_t SourceDecimals,
                      std::span<uint8_t> Buffer, int32_t TargetDecimals, int32_t TargetSize,
                      uint8_t TargetType);

// Converts a constant into a column's type for comparisons and index bounds: values that do not
// fit are clamped and OutOfRange set (it is cleared on entry). Pairs the engine does not convert
// write nothing. Never raises.
void ConvertExprValue(uint8_t SourceType, std::span<const uint8_t> SourceValue, uint8_t TargetType,
                      bool& OutOfRange, std::span<uint8_t> TargetBuffer, int32_t TargetDecimals);

// CAST and the functions that return one of their arguments: converts Source's evaluated value
// into Result's data type, sub type, size and decimals; a value that does not convert makes
// Result NULL.
void CastExprValue(TCairnExprToken& Result, const TCairnExprToken& Source);

}  // namespace cairn
