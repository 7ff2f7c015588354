/*
 * Computes one operator at a time over operand nodes that already hold their values, and either
 * writes a result node or returns a truth value. EvaluateBinaryOperator strips the operator code
 * to its low seven bits, hands comparisons to EvaluateComparison, and picks text, temporal,
 * floating, DECIMAL or integer arithmetic from the operand types and the result type. A comparison
 * has two steps: CompareValues reduces the pair to a sign and ApplySign turns that sign into the
 * operator's truth. BETWEEN and IN items go through EvaluateComparison as well. The Store helpers
 * size the result buffer, write it and then clear the NULL flag, so a node that was NULL before
 * can be filled again.
 */
#include "engine/expr/expr_operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/support/date_time.h"
#include "engine/support/utils.h"
#include "engine/expr/expr_bytes.h"
#include "engine/expr/expr_values.h"

namespace cairn {

namespace {

using int128 = __int128;

// ---- value access ----

using expr_bytes::GetDouble;
using expr_bytes::GetInt32;
using expr_bytes::GetLE;
using expr_bytes::PutLE;

bool IsTemporal(uint8_t T) {
  return T == dtDate || T == dtTime || T == dtTimestamp;
}

// Reads the low two bytes without sign. NOT, AND and OR test this word against zero, and unary
// minus on the 16-bit types works on these bits.
uint16_t WordOf(const TCairnExprToken& N) {
  return uint16_t(GetLE(N.ValueBuffer(), 2));
}

int64_t IntegerOf(const TCairnExprToken& N) {
  return ExprValueAsInt64(N.DataType(), N.ValueBuffer());
}

TCurrency BcdOf(const TCairnExprToken& N) {
  return ExprBcdValue(N.ValueBuffer());
}

// A number as an extended floating value: the integer types exactly, FLOAT, DECIMAL's value.
long double NumberOf(const TCairnExprToken& N) {
  switch (N.DataType()) {
    case dtFloat:
      return GetDouble(N.ValueBuffer());
    case dtDecimal:
      // A DECIMAL is held as an integer counted in units of 1/Scale, so dividing by Scale gives
      // the real value.
      return (long double)BcdOf(N).Value / TCurrency::Scale;
    default:
      return (long double)IntegerOf(N);
  }
}

// A date, time or timestamp in milliseconds (a date as its midnight).
long double MSecsOf(const TCairnExprToken& N) {
  switch (N.DataType()) {
    case dtDate:
      // Dates are whole days; the multiplication is done in floating arithmetic because the
      // milliseconds of a present-day date do not fit in 32 bits.
      return (long double)GetInt32(N.ValueBuffer()) * MSecsPerDay;
    case dtTime:
      return GetInt32(N.ValueBuffer());
    case dtTimestamp:
      return GetDouble(N.ValueBuffer());
    default:
      return (long double)IntegerOf(N);
  }
}

// The result node can hold a value of the type (its size set when it has none).
std::span<uint8_t> ResultBytes(TCairnExprToken& Result, uint8_t DataType) {
  const int32_t Need = int32_t(FixedDataTypeSize(DataType));
  // The buffer only grows. A node that is already larger keeps its size, so the writers pass the
  // width of the type rather than the size of the node.
  if (Result.DataSize() < Need) Result.SetDataSize(Need);
  return Result.ValueBuffer();
}

// Takes the value as raw bits and writes as many low bytes as the type is wide. Callers compute in
// unsigned arithmetic and leave the sign to the reader of the type.
void StoreInteger(TCairnExprToken& Result, uint8_t DataType, uint64_t Bits) {
  PutLE(ResultBytes(Result, DataType), FixedDataTypeSize(DataType), Bits);
  Result.SetIsNull(false);
}

void StoreFloat(TCairnExprToken& Result, uint8_t DataType, long double Value) {
  // Checked before the buffer is touched, so an overflow or invalid operation raises while the
  // result still holds its old value.
  const double D = CheckFloatResult(Value);
  uint64_t Bits;
  std::memcpy(&Bits, &D, sizeof Bits);
  // FLOAT and TIMESTAMP both hold an 8-byte floating value, so one writer serves both; DataType
  // only decides how much room is ensured.
  PutLE(ResultBytes(Result, DataType), 8, Bits);
  Result.SetIsNull(false);
}

// Scaled is the value already multiplied by TCurrency::Scale. The callers work in 128 bits, and
// this is the one place where a result is narrowed to the 64 bits that are stored.
void StoreBcd(TCairnExprToken& Result, int32_t Decimals, int128 Scaled) {
  // The range test comes before the cast: once narrowed, an overflow could no longer be told from
  // a valid value.
  if (Scaled > INT64_MAX || Scaled < INT64_MIN) RaiseInvalidFloatOperation();
  SetExprBcdValue(ResultBytes(Result, dtDecimal), Decimals, TCurrency::FromScaled(int64_t(Scaled)));
  Result.SetIsNull(false);
}

// N / D rounded half to even, as the run time rounds a floating result into an integer.
int128 RoundDiv(int128 N, int128 D) {
  int128 Q = N / D, R = N % D;
  const int128 AR = R < 0 ? -R : R, AD = D < 0 ? -D : D;
  // The tie case rounds to the even quotient: 5/2 has Q = 2, R = 1 and stays 2, 7/2 has Q = 3 and
  // becomes 4, -7/2 goes from -3 to -4. The direction comes from the operands' signs because Q may
  // be 0 and have no sign: -2/3 has Q = 0 and becomes -1.
  if (2 * AR > AD || (2 * AR == AD && (Q & 1) != 0)) Q += ((N < 0) != (D < 0)) ? -1 : 1;
  return Q;
}

// ---- comparisons ----

bool IsOrdering(uint8_t Op) {
  return Op == eoGT || Op == eoLT || Op == eoGE || Op == eoLE;
}

int32_t Sign3(long double A, long double B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}
// A separate overload for integers, so that 64-bit values are compared exactly and not through a
// floating conversion.
int32_t Sign3(int64_t A, int64_t B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Locale comparison; an id the collation layer does not know compares bytewise.
int32_t CompareTexts(uint32_t LocaleID, std::string_view A, std::string_view B, uint32_t Length,
                     bool CaseInsensitive) {
  int32_t R = CompareLocaleStrings(LocaleID, A, B, Length, CaseInsensitive);
  // -2 is the answer for an unknown locale id and not an ordering, so it has to be caught before
  // the sign is taken.
  if (R == -2) R = CompareLocaleStrings(0, A, B, Length, CaseInsensitive);
  return CompareResultSign(R);
}

// The NULL rules; nullopt when both operands have values.
std::optional<bool> NullRule(uint8_t Op, bool LNull, bool RNull) {
  if (!LNull && !RNull) return std::nullopt;
  const bool Both = LNull && RNull;
  switch (Op) {
    case eoEQ:
    case eoGE:
    case eoLE:
      return Both;
    case eoNE:
      return !Both;
    default:
      return false;
  }
}

// Which edge of its type a clamped constant sits on: +1 the top (the real value lies above every
// value of the type), -1 the bottom.
int32_t ClampedEdge(const TCairnExprToken& N) {
  // Meant for a node whose InvalidValue flag is set, so its value is one of the two edges: if it
  // is not the maximum of an integer type, it must be the minimum.
  switch (N.DataType()) {
    case dtSmallInt:
      return IntegerOf(N) == INT16_MAX ? 1 : -1;
    case dtInteger:
      return IntegerOf(N) == INT32_MAX ? 1 : -1;
    case dtWord:
      return IntegerOf(N) == UINT16_MAX ? 1 : -1;
    case dtLargeInt:
      return IntegerOf(N) == INT64_MAX ? 1 : -1;
    // For DECIMAL and floating values no exact limit is compared; the sign of the value is enough
    // to tell the upper edge from the lower.
    case dtDecimal:
      return BcdOf(N).Value > 0 ? 1 : -1;
    default:
      return NumberOf(N) > 0 ? 1 : -1;
  }
}

// Sign of Left - Right for two operands with values; nullopt for a pair that has no comparison.
std::optional<int32_t> CompareValues(const TCairnExprToken& L, const TCairnExprToken& R,
                                     uint32_t LocaleID) {
  const uint8_t LT = L.DataType(), RT = R.DataType();
  if (IsExprStringOrMemo(L) && IsExprStringOrMemo(R))
    return CompareTexts(LocaleID, ExprTextValue(L), ExprTextValue(R), 0, false);
  if (IsExprNumericType(LT) && IsExprNumericType(RT)) {
    // Both sides carry the same scale, so the stored integers can be compared exactly.
    if (LT == dtDecimal && RT == dtDecimal) return Sign3(BcdOf(L).Value, BcdOf(R).Value);
    // The other side is scaled up instead of dividing the DECIMAL down, which keeps the stored
    // integer whole: 3 against a DECIMAL 3 compares 3 * Scale with 3 * Scale.
    if (LT == dtDecimal) return Sign3((long double)BcdOf(L).Value, NumberOf(R) * TCurrency::Scale);
    if (RT == dtDecimal) return Sign3(NumberOf(L) * TCurrency::Scale, (long double)BcdOf(R).Value);
    if (LT == dtFloat || RT == dtFloat) return Sign3(NumberOf(L), NumberOf(R));
    return Sign3(IntegerOf(L), IntegerOf(R));
  }
  // A boolean pairs with a boolean or an integer, and both sides are first reduced to 0 or 1. TRUE
  // = 5 therefore holds, since any nonzero integer counts as true.
  const bool LBool = LT == dtBoolean, RBool = RT == dtBoolean;
  if ((LBool && (RBool || IsExprIntegerType(RT))) || (RBool && IsExprIntegerType(LT)))
    return Sign3(int64_t(IntegerOf(L) != 0), int64_t(IntegerOf(R) != 0));
  // Two dates are compared as day numbers. As soon as a timestamp is involved both sides become
  // milliseconds with the date at midnight, so a date equals a timestamp of the same day only when
  // that timestamp is exactly midnight.
  if ((LT == dtDate || LT == dtTimestamp) && (RT == dtDate || RT == dtTimestamp)) {
    if (LT == dtDate && RT == dtDate)
      return Sign3(int64_t(GetInt32(L.ValueBuffer())), int64_t(GetInt32(R.ValueBuffer())));
    return Sign3(MSecsOf(L), MSecsOf(R));
  }
  if (LT == dtTime && RT == dtTime)
    return Sign3(int64_t(GetInt32(L.ValueBuffer())), int64_t(GetInt32(R.ValueBuffer())));
  if ((LT == dtBytes || LT == dtVarBytes) && (RT == dtBytes || RT == dtVarBytes)) {
    const auto Count = uint16_t(std::clamp(L.DataSize(), 0, int32_t(UINT16_MAX)));
    return CompareResultSign(CompareBytes(L.ValueBuffer(), R.ValueBuffer(), Count, false));
  }
  // Reached by pairs with no common ground, such as a text and a number. EvaluateComparison then
  // lets <> hold and every other operator fail.
  return std::nullopt;
}

// ---- arithmetic ----

// The result type of an arithmetic operator when the node carries none (the verifier's table).
uint8_t DeriveArithmeticType(uint8_t Op, uint8_t LT, uint8_t RT) {
  const bool LInt = IsExprIntegerType(LT), RInt = IsExprIntegerType(RT);
  // Two dates give a count of days and two times a count of milliseconds, both INTEGER. A
  // timestamp minus a date, time or timestamp gives milliseconds as FLOAT.
  if (Op == eoSUB) {
    if (LT == dtDate && RT == dtDate) return dtInteger;
    if (LT == dtTime && RT == dtTime) return dtInteger;
    if (LT == dtTimestamp && IsTemporal(RT)) return dtFloat;
  }
  // Moving a date, time or timestamp by an integer keeps its type, whichever side the integer is
  // on.
  if (IsTemporal(LT) && RInt) return LT;
  if (IsTemporal(RT) && LInt) return RT;
  if (LT == dtFloat || RT == dtFloat) return dtFloat;
  // Tested before the division rule, so DECIMAL / INTEGER stays DECIMAL while INTEGER / INTEGER
  // becomes FLOAT.
  if (LT == dtDecimal || RT == dtDecimal) return dtDecimal;
  if (Op == eoDIV) return dtFloat;
  // Small types widen: SMALLINT + WORD gives INTEGER, and one LARGEINT operand is enough to make
  // the result LARGEINT.
  return (LT == dtLargeInt || RT == dtLargeInt) ? dtLargeInt : dtInteger;
}

// Joins the two texts without looking at the NULL flags, and the result is marked as having a
// value even when both texts are empty.
void Concatenate(const TCairnExprToken& L, const TCairnExprToken& R, TCairnExprToken& Result) {
  const std::string_view A = ExprTextValue(L), B = ExprTextValue(R);
  const size_t Length = A.size() + B.size();
  // The tree walk sizes the node; a node sized too small still gets the whole text.
  if (size_t(std::max(Result.DataSize(), 0)) < Length + 1) Result.SetDataSize(int32_t(Length + 1));
  std::string Text;
  Text.reserve(Length);
  Text.append(A).append(B);  // A or B may be Result's own buffer
  auto Bytes = Result.ValueBuffer();
  // Clearing the whole node first provides the terminator and wipes older, longer content: 'ab' +
  // 'cd' in a node of six bytes ends as abcd and two zero bytes.
  std::fill(Bytes.begin(), Bytes.begin() + Result.DataSize(), uint8_t(0));
  std::memcpy(Bytes.data(), Text.data(), Length);
  Result.SetIsNull(false);
}

void Temporal(uint8_t Op, const TCairnExprToken& L, const TCairnExprToken& R, uint8_t Type,
              TCairnExprToken& Result) {
  const bool Add = Op == eoADD;
  if (Type == dtFloat || Type == dtTimestamp) {
    // Milliseconds: timestamp - date/time/timestamp, timestamp +- an integer count.
    const long double A = MSecsOf(L), B = MSecsOf(R);
    // An integer operand counts as milliseconds here, so a timestamp + 1000 lies one second later.
    // The same sum serves both types, a difference being stored as FLOAT and a moved timestamp as
    // TIMESTAMP.
    StoreFloat(Result, Type, Add ? A + B : A - B);
    return;
  }
  // Days or milliseconds in 32 bits, wrapping; a largeint contributes its low 32 bits.
  const auto Bits32 = [](const TCairnExprToken& N) {
    return IsTemporal(N.DataType()) ? uint32_t(GetInt32(N.ValueBuffer()))
                                    : uint32_t(ExprValueAsInteger(N.DataType(), N.ValueBuffer()));
  };
  // Unsigned operands make the wrap-around well defined. Day 10 minus day 3 stores 7, and day 3
  // minus day 10 stores the bits of -7.
  const uint32_t A = Bits32(L), B = Bits32(R);
  StoreInteger(Result, Type, Add ? A + B : A - B);
}

void FloatArithmetic(uint8_t Op, const TCairnExprToken& L, const TCairnExprToken& R,
                     TCairnExprToken& Result) {
  const long double A = NumberOf(L), B = NumberOf(R);
  long double V = 0;
  switch (Op) {
    case eoADD:
      V = A + B;
      break;
    case eoSUB:
      V = A - B;
      break;
    case eoMUL:
      V = A * B;
      break;
    case eoDIV:
      // Tested before dividing, so a zero divisor ends as NULL and never reaches the check in
      // StoreFloat that would raise.
      if (B == 0) {
        Result.SetIsNull(true);
        return;
      }
      V = A / B;
      break;
    default:
      return;
  }
  StoreFloat(Result, dtFloat, V);
}

void BcdArithmetic(uint8_t Op, const TCairnExprToken& L, const TCairnExprToken& R,
                   TCairnExprToken& Result) {
  const bool LBcd = L.DataType() == dtDecimal, RBcd = R.DataType() == dtDecimal;
  // The number of decimals follows the left operand when that is a DECIMAL, otherwise the right
  // one. The caller guarantees that at least one of them is.
  const int32_t Decimals = LBcd ? L.DataDecimals() : R.DataDecimals();
  constexpr int128 Scale = TCurrency::Scale;
  // A and B are the raw integers: scaled for a DECIMAL, plain for an integer type. SA and SB bring
  // both to the common scale, which addition and subtraction need; multiplication and division
  // work from the raw pair.
  const int128 A = LBcd ? int128(BcdOf(L).Value) : int128(IntegerOf(L));
  const int128 B = RBcd ? int128(BcdOf(R).Value) : int128(IntegerOf(R));
  const int128 SA = LBcd ? A : A * Scale, SB = RBcd ? B : B * Scale;
  int128 V = 0;
  switch (Op) {
    case eoADD:
      V = SA + SB;
      break;
    case eoSUB:
      V = SA - SB;
      break;
    case eoMUL:
      // The product of two scaled values contains Scale twice, so one factor is divided out with
      // rounding. With an integer on one side it is contained once and the plain product is
      // already right.
      V = (LBcd && RBcd) ? RoundDiv(A * B, Scale) : A * B;
      break;
    case eoDIV:
      if (B == 0) {
        Result.SetIsNull(true);
        return;
      }
      // The quotient must keep Scale exactly once. Between two DECIMALs it cancels and is
      // multiplied in beforehand; DECIMAL by integer keeps it; integer by DECIMAL needs it twice,
      // one to cancel and one to stay. For 1 / 0.5, A is 1 and B is Scale / 2, so Scale * Scale /
      // B gives 2 * Scale.
      if (LBcd && RBcd)
        V = RoundDiv(A * Scale, B);
      else if (LBcd)
        V = RoundDiv(A, B);
      else
        V = RoundDiv(A * Scale * Scale, B);
      break;
    default:
      return;
  }
  StoreBcd(Result, Decimals, V);
}

void IntegerArithmetic(uint8_t Op, const TCairnExprToken& L, const TCairnExprToken& R, uint8_t Type,
                       TCairnExprToken& Result) {
  const int64_t A = IntegerOf(L), B = IntegerOf(R);
  if (Op == eoDIV) {
    if (B == 0) {
      Result.SetIsNull(true);
      return;
    }
    // Division of integers is not truncated: 7 / 2 stores 3.5.
    StoreFloat(Result, dtFloat, (long double)A / (long double)B);
    return;
  }
  const bool Wide = Type == dtLargeInt;
  if (Op == eoMOD) {
    if (B == 0) {
      SetExprNull(Result);
      return;
    }
    // Truncated division, the remainder taking the dividend's sign; x MOD -1 is 0 (its
    // quotient is the one that may not fit).
    const int64_t D = Wide ? B : int64_t(int32_t(B));
    const int64_t N = Wide ? A : int64_t(int32_t(A));
    if (D == 0) {
      SetExprNull(Result);
      return;
    }
    // The sign follows the dividend: -7 MOD 3 is -1 and 7 MOD -3 is 1.
    StoreInteger(Result, Type, uint64_t(D == -1 ? 0 : N % D));
    return;
  }
  // Two's-complement wrap-around in the result's width.
  const uint64_t UA = uint64_t(A), UB = uint64_t(B);
  uint64_t V = 0;
  switch (Op) {
    case eoADD:
      V = UA + UB;
      break;
    case eoSUB:
      V = UA - UB;
      break;
    case eoMUL:
      V = UA * UB;
      break;
    default:
      return;
  }
  // Keeps the low 32 bits for an INTEGER: 2147483647 + 1 becomes the bits of -2147483648.
  if (!Wide) V = uint64_t(uint32_t(V));
  StoreInteger(Result, Type, V);
}

}  // namespace

// Expects the bare operator code. The callers here mask off the top bit first, since a code that
// still carried it would match no case and give false.
bool ApplySign(uint8_t Op, int32_t Sign) {
  switch (Op) {
    case eoEQ:
      return Sign == 0;
    case eoNE:
      return Sign != 0;
    case eoGT:
      return Sign > 0;
    case eoLT:
      return Sign < 0;
    case eoGE:
      return Sign >= 0;
    case eoLE:
      return Sign <= 0;
    default:
      return false;
  }
}

// ---- unary operators ----

void EvaluateUnaryOperator(TCairnExprOperator Operator, const TCairnExprToken& Operand,
                           TCairnExprToken& Result) {
  if (Operator == eoNOT) {
    // NULL is not looked at: a NULL boolean column holds 0, so NOT gives true.
    SetExprBooleanResult(Result, WordOf(Operand) == 0 ? 1 : 0);
    return;
  }
  // Any other operator leaves Result untouched.
  if (Operator != eoMINUS && Operator != eoPLUS) return;
  if (Operand.IsNull()) {
    SetExprNull(Result);
    return;
  }
  const uint8_t T = Operand.DataType();
  const bool Minus = Operator == eoMINUS;
  switch (T) {
    case dtDate:
    case dtTime:
    case dtInteger: {
      const uint32_t V = uint32_t(GetInt32(Operand.ValueBuffer()));
      // Subtracting from an unsigned zero wraps instead of overflowing, so the negation of
      // -2147483648 is -2147483648 again.
      StoreInteger(Result, T, Minus ? 0u - V : V);
      break;
    }
    case dtSmallInt:
    case dtWord: {
      const uint16_t V = WordOf(Operand);
      // The cast brings the difference back to 16 bits: minus a WORD of 1 is 65535, and minus a
      // SMALLINT of -32768 stays -32768.
      StoreInteger(Result, T, uint16_t(Minus ? 0u - V : V));
      break;
    }
    case dtLargeInt: {
      const uint64_t V = uint64_t(IntegerOf(Operand));
      StoreInteger(Result, T, Minus ? 0u - V : V);
      break;
    }
    case dtFloat:
    case dtTimestamp: {
      const long double V = GetDouble(Operand.ValueBuffer());
      StoreFloat(Result, T, Minus ? -V : V);
      break;
    }
    case dtDecimal: {
      // Held in 128 bits so that the lowest 64-bit value can be negated; the outcome is one above
      // the 64-bit maximum and StoreBcd raises.
      const int128 V = BcdOf(Operand).Value;
      StoreBcd(Result, Operand.DataDecimals(), Minus ? -V : V);
      break;
    }
    default:
      if (!Minus) {
        // Any other value is copied as it is.
        const int32_t Size = std::max(Operand.DataSize(), 0);
        if (Result.DataSize() < Size) Result.SetDataSize(Size);
        auto B = Result.ValueBuffer();
        // The copy is limited by the operand's size and by both buffers, so it can neither read
        // past the one nor write past the other.
        std::memcpy(B.data(), Operand.Value(),
                    std::min({size_t(Size), B.size(), Operand.ValueBuffer().size()}));
        Result.SetIsNull(false);
      }
      break;
  }
}

// ---- comparisons ----

bool EvaluateComparison(TCairnExprOperator Operator, const TCairnExprToken& Left,
                        const TCairnExprToken& Right, uint32_t LocaleID) {
  const uint8_t Op = uint8_t(Operator) & 0x7F;
  // Ordering of strings reads the texts whatever the NULL flags say (NULL reads as empty).
  if (IsOrdering(Op) && IsExprStringOrMemo(Left) &&
      (IsExprStringOrMemo(Right) || Right.DataType() == dtNone)) {
    // A right operand without a data type is taken as the empty text. This branch has to come
    // before NullRule, which would make > and < fail on a NULL that counts here as a text.
    const std::string_view RText =
        Right.DataType() == dtNone ? std::string_view() : ExprTextValue(Right);
    return ApplySign(Op, CompareTexts(LocaleID, ExprTextValue(Left), RText, 0, false));
  }
  if (const auto Rule = NullRule(Op, Left.IsNull(), Right.IsNull())) return *Rule;
  auto Sign = CompareValues(Left, Right, LocaleID);
  // With no comparison possible, the two count as different.
  if (!Sign) return Op == eoNE;
  // A constant clamped into the other side's type lies beyond its edge, never on it.
  if (*Sign == 0 && Left.InvalidValue() != Right.InvalidValue())
    Sign = Right.InvalidValue() ? -ClampedEdge(Right) : ClampedEdge(Left);
  // Take a SMALLINT 32767 against a constant 40000 that was clamped to 32767: the sign 0 is
  // replaced by -1, so < holds and = fails. If both sides or neither are flagged, a 0 stays as it
  // is.
  return ApplySign(Op, *Sign);
}

// Right comes before Left in the parameter list. NullRule is applied here whatever the operator,
// whereas EvaluateComparison bypasses it for orderings of texts.
void CompareStringOperands(TCairnExprOperator Operator, int32_t PartialLength, bool CaseInsensitive,
                           uint32_t LocaleID, TCairnExprToken& Result, const TCairnExprToken& Right,
                           const TCairnExprToken& Left) {
  const uint8_t Op = uint8_t(Operator) & 0x7F;
  bool Value = false;
  if (const auto Rule = NullRule(Op, Left.IsNull(), Right.IsNull())) {
    Value = *Rule;
  } else {
    // A length of 0 tells CompareTexts to use the whole texts, the same value EvaluateComparison
    // passes.
    const uint32_t Length = PartialLength > 0 ? uint32_t(PartialLength) : 0;
    const int32_t Sign =
        CompareTexts(LocaleID, ExprTextValue(Left), ExprTextValue(Right), Length, CaseInsensitive);
    Value = ApplySign(Op, Sign);
  }
  SetExprBooleanResult(Result, Value ? 1 : 0);
}

// ---- binary operators ----

void EvaluateBinaryOperator(TCairnExprOperator Operator, const TCairnExprToken& Left,
                            const TCairnExprToken& Right, uint32_t LocaleID,
                            TCairnExprToken& Result) {
  const uint8_t Op = uint8_t(Operator) & 0x7F;
  switch (Op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      SetExprBooleanResult(
          Result, EvaluateComparison(TCairnExprOperator(Op), Left, Right, LocaleID) ? 1 : 0);
      return;
    case eoAND:
      // Both operands have been evaluated by now, so && saves a read and nothing more. Any nonzero
      // word counts as true.
      SetExprBooleanResult(Result, (WordOf(Left) != 0 && WordOf(Right) != 0) ? 1 : 0);
      return;
    case eoOR:
      SetExprBooleanResult(Result, (WordOf(Left) != 0 || WordOf(Right) != 0) ? 1 : 0);
      return;
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      break;
    default:
      return;
  }
  // Must stay ahead of the NULL test below, which would otherwise turn a text joined with a NULL
  // text into NULL.
  if (Op == eoADD && IsExprStringOrMemo(Left) && IsExprStringOrMemo(Right)) {
    Concatenate(Left, Right, Result);
    return;
  }
  if (Left.IsNull() || Right.IsNull()) {
    SetExprNull(Result);
    return;
  }
  const uint8_t LT = Left.DataType(), RT = Right.DataType();
  uint8_t Type = Result.DataType();
  if (Type == dtNone) {
    Type = DeriveArithmeticType(Op, LT, RT);
    // The derived type is written into the node, so the value stored next can be read back
    // correctly and a later evaluation finds the type already set.
    Result.SetDataType(Type);
  }
  // Tested before the numeric branches: a timestamp difference has the type FLOAT and would
  // otherwise be computed by FloatArithmetic on the raw numbers, with a date counting as days.
  if (IsTemporal(LT) || IsTemporal(RT)) {
    if (Op == eoADD || Op == eoSUB) Temporal(Op, Left, Right, Type, Result);
    return;
  }
  if (Op == eoMOD) {
    if (IsExprIntegerType(LT) && IsExprIntegerType(RT))
      IntegerArithmetic(Op, Left, Right, Type == dtLargeInt ? dtLargeInt : dtInteger, Result);
    return;
  }
  // A FLOAT result type also draws DECIMAL operands into floating arithmetic. Integer division has
  // this type too, but goes to IntegerArithmetic, which reads both operands as 64-bit integers.
  if (LT == dtFloat || RT == dtFloat || Type == dtFloat) {
    if (Op == eoDIV && IsExprIntegerType(LT) && IsExprIntegerType(RT))
      IntegerArithmetic(Op, Left, Right, Type, Result);
    else
      FloatArithmetic(Op, Left, Right, Result);
    return;
  }
  if (LT == dtDecimal || RT == dtDecimal) {
    BcdArithmetic(Op, Left, Right, Result);
    return;
  }
  IntegerArithmetic(Op, Left, Right, Type == dtLargeInt ? dtLargeInt : dtInteger, Result);
}

// ---- predicates ----

bool EvaluateLikeOperator(TCairnExprOperator Operator, uint32_t LocaleID,
                          const TCairnExprToken& Value, const TCairnExprToken& Pattern,
                          const TCairnExprToken* Escape) {
  bool Match = false;
  if (!Value.IsNull() && !Pattern.IsNull()) {
    // A zero byte stands for no escape character; it stays when ESCAPE is absent, NULL or empty.
    char EscapeChar = '\0';
    if (Escape && !Escape->IsNull()) {
      const std::string_view E = ExprTextValue(*Escape);
      if (!E.empty()) EscapeChar = E.front();
    }
    Match = MatchLikePattern(LocaleID, ExprTextValue(Value), ExprTextValue(Pattern), EscapeChar);
  }
  return (uint8_t(Operator) & 0x7F) == eoNOTLIKE ? !Match : Match;
}

bool EvaluateBetweenOperator(TCairnExprOperator Operator, uint32_t LocaleID,
                             const TCairnExprToken& Value, const TCairnExprToken& Low,
                             const TCairnExprToken& High) {
  // The upper bound is not compared once the lower test fails. A NULL number fails against a bound
  // that has a value, so NOT BETWEEN holds for it.
  const bool Inside = EvaluateComparison(eoGE, Value, Low, LocaleID) &&
                      EvaluateComparison(eoLE, Value, High, LocaleID);
  return (uint8_t(Operator) & 0x7F) == eoNOTBETWEEN ? !Inside : Inside;
}

bool EvaluateInListItem(uint32_t LocaleID, const TCairnExprToken& Value,
                        const TCairnExprToken& Item) {
  // Since = holds for two NULLs, a NULL value matches a NULL item.
  return EvaluateComparison(eoEQ, Value, Item, LocaleID);
}

}  // namespace cairn
