/*
 * Checks how the expression operators compute on constant nodes: arithmetic, sign and NOT,
 * comparisons, and the LIKE, BETWEEN and IN predicates. Small builders wrap a C++ value in a token
 * of a given data type, and a second token, already typed and sized, receives the result. Binary
 * and Cmp hand such pairs to EvaluateBinaryOperator and return the outcome for the test to read.
 * NULL is a flag on the token beside its bytes, so many cases check the flag as well as the value.
 * Locale 0 compares text bytewise, while 1033 compares it linguistically.
 */
#include "engine/expr/expr_operators.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"
#include "engine/expr/expr_values.h"

using namespace cairn;

namespace {

using PNode = std::shared_ptr<TCairnExprToken>;

PNode Typed(uint8_t DataType, uint8_t SubType = 0) {
  auto N = std::make_shared<TCairnExprToken>();
  N->SetTokenType(etCONST);
  N->SetDataType(DataType);
  N->SetSubType(SubType);
  return N;
}
PNode Int(int32_t V) {
  auto N = Typed(dtInteger);
  N->SetInt32Value(V);
  return N;
}
PNode Small(int16_t V) {
  auto N = Typed(dtSmallInt);
  N->SetInt16Value(V);
  return N;
}
PNode Word(uint16_t V) {
  auto N = Typed(dtWord);
  N->SetWordValue(V);
  return N;
}
PNode Large(int64_t V) {
  auto N = Typed(dtLargeInt);
  N->SetInt64Value(V);
  return N;
}
PNode Flt(double V) {
  auto N = Typed(dtFloat);
  N->SetFloatValue(V);
  return N;
}
// Keeps the word as given instead of reducing it to 0 or 1, so a test can pass 0xFFFF or 2 as a
// true value.
PNode Bool(uint16_t V) {
  auto N = Typed(dtBoolean);
  N->SetWordValue(V);
  return N;
}
PNode Str(std::string_view S) {
  auto N = Typed(dtString);
  N->SetStringValue(S);
  return N;
}
PNode Memo(std::string_view S) {
  auto N = Typed(dtString);
  N->SetStringValue(S);
  // The text is stored while the token is still a string; retyping it as a memo blob afterwards
  // leaves that text in place for the operators to read.
  N->SetDataType(dtBlob);
  N->SetSubType(subMemo);
  return N;
}
// Scaled counts ten-thousandths, so Dec(15000, 1) is 1.5 and Dec(5, 4) is 0.0005. Places is the
// number of decimals recorded with the value and doesn't change Scaled: Dec(10000, 0) is still 1.
PNode Dec(int64_t Scaled, uint8_t Places) {
  auto N = Typed(dtDecimal);
  N->SetDataSize(int32_t(BcdRecordSize));
  N->SetDataDecimals(Places);
  // Writes the BCD record straight into the token's buffer, past the value setters, so the size is
  // given by hand first.
  SetExprBcdValue(N->ValueBuffer(), Places, TCurrency::FromScaled(Scaled));
  return N;
}
// An impossible date marks the running test as failed but doesn't stop it; the caller goes on with
// whatever N holds.
int32_t DayNo(int32_t Y, int32_t M, int32_t D) {
  int32_t N = 0;
  EXPECT_TRUE(TryEncodeDayNumber(Y, M, D, N));
  return N;
}
PNode Date(int32_t Y, int32_t M, int32_t D) {
  auto N = Typed(dtDate);
  N->SetInt32Value(DayNo(Y, M, D));
  return N;
}
PNode Time(int32_t MSecs) {
  auto N = Typed(dtTime);
  N->SetInt32Value(MSecs);
  return N;
}
PNode Stamp(int32_t Y, int32_t M, int32_t D, int32_t MSecs) {
  auto N = Typed(dtTimestamp);
  // A timestamp is a double counting milliseconds: day number times the length of a day, plus the
  // time. The cast comes before the product because a 32-bit one would overflow from day 25 on.
  N->SetFloatValue(double(DayNo(Y, M, D)) * MSecsPerDay + MSecs);
  return N;
}
// A NULL of a type, as a blank column holds it: zero bytes.
PNode Null(uint8_t DataType, uint8_t SubType = 0) {
  auto N = Typed(DataType, SubType);
  // A string gets one byte, the terminator alone, so its text reads as empty; the other types get
  // 8 bytes, enough for the widest plain number used here.
  N->SetDataSize(DataType == dtString ? 1 : 8);
  N->SetIsNull(true);
  return N;
}

// A result node typed as the verifier would type it.
PNode Result(uint8_t DataType, int32_t Size = 8, uint8_t Decimals = 0) {
  auto N = Typed(DataType);
  N->SetDataSize(Size);
  N->SetDataDecimals(Decimals);
  return N;
}

PNode Binary(TCairnExprOperator Op, const PNode& L, const PNode& R, uint8_t ResultType,
             uint32_t Locale = 0) {
  auto N = Result(ResultType, ResultType == dtDecimal ? 34 : 8);
  // The larger count of decimals wins: operands with 1 and 4 places give a result declared with 4.
  if (ResultType == dtDecimal) N->SetDataDecimals(std::max(L->DataDecimals(), R->DataDecimals()));
  EvaluateBinaryOperator(Op, *L, *R, Locale, *N);
  return N;
}

// Evaluates the comparison twice, through a result node and through EvaluateComparison, and
// expects both to agree. The result must be exactly 0 or 1 and not NULL, even when an operand is
// NULL.
bool Cmp(TCairnExprOperator Op, const PNode& L, const PNode& R, uint32_t Locale = 0) {
  auto N = Result(dtBoolean, 2);
  EvaluateBinaryOperator(Op, *L, *R, Locale, *N);
  EXPECT_FALSE(N->IsNull());
  EXPECT_LE(N->WordValue(), 1);
  EXPECT_EQ(N->WordValue() != 0, EvaluateComparison(Op, *L, *R, Locale));
  return N->WordValue() != 0;
}

// Under this locale an accented letter equals its plain form, but upper and lower case still
// differ.
constexpr uint32_t EnglishUS = 1033;

TEST(ExprArithmetic, IntegersWrapAndDivideAsFloats) {
  struct Case {
    const char* Name;
    TCairnExprOperator Op;
    PNode L, R;
    uint8_t Type;
    std::function<void(const TCairnExprToken&)> Check;
  };
  auto IsInt = [](int64_t V) {
    return [V](const TCairnExprToken& N) {
      // ASSERT returns from this checker alone, so a NULL result skips the value read and the loop
      // goes on with the next row.
      ASSERT_FALSE(N.IsNull());
      // Reads the member that matches the result type; a 32-bit value is widened with its sign, so
      // one expected int64_t serves both widths.
      EXPECT_EQ(N.DataType() == dtLargeInt ? N.Int64Value() : N.Int32Value(), V);
    };
  };
  auto IsFloat = [](double V) {
    return [V](const TCairnExprToken& N) {
      ASSERT_FALSE(N.IsNull());
      EXPECT_EQ(N.FloatValue(), V);
    };
  };
  auto IsNull = [](const TCairnExprToken& N) { EXPECT_TRUE(N.IsNull()); };
  // Overflow keeps the low bits: 65536 * 65536 is 2^32, whose low 32 bits are 0. MOD takes the
  // sign of the left operand. The smallest integer MOD -1 needs care because the plain C++
  // remainder is undefined there. A zero divisor gives NULL instead of an error, for floats too.
  const Case Cases[] = {
      {"7 / 2", eoDIV, Int(7), Int(2), dtFloat, IsFloat(3.5)},
      {"7 MOD 2", eoMOD, Int(7), Int(2), dtInteger, IsInt(1)},
      {"-7 MOD 2", eoMOD, Int(-7), Int(2), dtInteger, IsInt(-1)},
      {"7 MOD -2", eoMOD, Int(7), Int(-2), dtInteger, IsInt(1)},
      {"min MOD -1", eoMOD, Int(INT32_MIN), Int(-1), dtInteger, IsInt(0)},
      {"largeint min MOD -1", eoMOD, Large(INT64_MIN), Int(-1), dtLargeInt, IsInt(0)},
      {"5 / 0", eoDIV, Int(5), Int(0), dtFloat, IsNull},
      {"5 MOD 0", eoMOD, Int(5), Int(0), dtInteger, IsNull},
      {"5.0 / 0.0", eoDIV, Flt(5), Flt(0), dtFloat, IsNull},
      {"max + 1 wraps", eoADD, Int(INT32_MAX), Int(1), dtInteger, IsInt(INT32_MIN)},
      {"min - 1 wraps", eoSUB, Int(INT32_MIN), Int(1), dtInteger, IsInt(INT32_MAX)},
      {"product wraps", eoMUL, Int(65536), Int(65536), dtInteger, IsInt(0)},
      {"largeint wraps", eoADD, Large(INT64_MAX), Int(1), dtLargeInt, IsInt(INT64_MIN)},
      {"word + smallint", eoADD, Word(65535), Small(-1), dtInteger, IsInt(65534)},
      {"integer * largeint", eoMUL, Int(-3), Large(1ll << 40), dtLargeInt, IsInt(-(3ll << 40))},
      {"float + integer", eoADD, Flt(0.5), Int(2), dtFloat, IsFloat(2.5)},
      {"5 + NULL", eoADD, Int(5), Null(dtInteger), dtInteger, IsNull},
      {"NULL * 2.0", eoMUL, Null(dtFloat), Flt(2), dtFloat, IsNull},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto N = Binary(C.Op, C.L, C.R, C.Type);
    C.Check(*N);
  }
}

TEST(ExprArithmetic, FloatOverflowRaisesInsteadOfInfinity) {
  try {
    // The true product is 1e600, past the largest double of about 1.8e308.
    Binary(eoMUL, Flt(1e300), Flt(1e300), dtFloat);
    // FAIL leaves the whole test, so the DECIMAL check below runs only once this one has thrown.
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Floating point overflow");
  }
  // A DECIMAL result beyond the scaled integer's range.
  try {
    // 900000000000000000 is near the top of the 64-bit range; a hundred times that is 9e19, while
    // the limit is about 9.2e18.
    Binary(eoMUL, Dec(900000000000000000, 0), Int(100), dtDecimal);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Invalid floating point operation");
  }
}

TEST(ExprArithmetic, DecimalsThroughTheScaledInteger) {
  // 10.25 * 2.00 is 20.50, stored as 205000. Multiplying the two scaled numbers directly would
  // carry the factor 10000 twice, so one has to be divided out.
  auto Product = Binary(eoMUL, Dec(102500, 2), Dec(20000, 2), dtDecimal);
  EXPECT_EQ(ExprBcdValue(Product->ValueBuffer()).Value, 205000);
  EXPECT_EQ(Product->Value()[1] & BcdPlacesMask, 2);  // the left operand's places

  struct Case {
    const char* Name;
    TCairnExprOperator Op;
    PNode L, R;
    int64_t Scaled;
  };
  // Integers are brought to the same scale first: 1.5 + 2 is 15000 + 20000. Quotients are rounded
  // to the places stored: 2 / 3 gives 0.6667 with four places, while 1 / 3 gives 0 with none.
  const Case Cases[] = {
      {"bcd + integer", eoADD, Dec(15000, 1), Int(2), 35000},
      {"integer - bcd", eoSUB, Int(2), Dec(15000, 1), 5000},
      {"bcd * integer", eoMUL, Dec(15000, 1), Int(-3), -45000},
      {"bcd / integer", eoDIV, Dec(10000, 4), Int(3), 3333},
      {"bcd / bcd", eoDIV, Dec(20000, 4), Dec(30000, 0), 6667},
      {"integer / bcd", eoDIV, Int(1), Dec(80000, 4), 1250},
      // The value is stored with the BCD operand's places.
      {"bcd / integer, no places", eoDIV, Dec(10000, 0), Int(3), 0},
      {"bcd * bcd rounds", eoMUL, Dec(5, 4), Dec(5000, 4), 2},  // 0.00025 -> 0.0002 (even)
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto N = Binary(C.Op, C.L, C.R, dtDecimal);
    ASSERT_FALSE(N->IsNull());
    EXPECT_EQ(ExprBcdValue(N->ValueBuffer()).Value, C.Scaled);
  }
  // A decimal zero divisor gives NULL, just as an integer or float zero does.
  EXPECT_TRUE(Binary(eoDIV, Dec(10000, 0), Dec(0, 2), dtDecimal)->IsNull());
  // With a float operand and a float result the value leaves the scaled form: 1.5 * 0.5 is 0.75,
  // not 7500.
  EXPECT_EQ(Binary(eoMUL, Dec(15000, 1), Flt(0.5), dtFloat)->FloatValue(), 0.75);
}

TEST(ExprArithmetic, DatesTimesAndTimestamps) {
  auto Next = Binary(eoADD, Date(2024, 2, 28), Int(1), dtDate);
  EXPECT_EQ(Next->Int32Value(), DayNo(2024, 2, 29));
  // The day count may stand on the left of a sum: two days after 31 December is 2 January of the
  // next year.
  EXPECT_EQ(Binary(eoADD, Int(2), Date(2024, 12, 31), dtDate)->Int32Value(), DayNo(2025, 1, 2));
  EXPECT_EQ(Binary(eoSUB, Date(2024, 3, 1), Large(1), dtDate)->Int32Value(), DayNo(2024, 2, 29));
  // The difference of two dates is a number of days; this span contains 29 February 2024, hence
  // 366 rather than 365.
  auto Days = Binary(eoSUB, Date(2024, 3, 1), Date(2023, 3, 1), dtInteger);
  EXPECT_EQ(Days->Int32Value(), 366);
  EXPECT_EQ(Binary(eoADD, Time(5000), Int(1000), dtTime)->Int32Value(), 6000);
  // Times are plain millisecond counts, and their difference is an integer that may go below zero.
  EXPECT_EQ(Binary(eoSUB, Time(5000), Time(8000), dtInteger)->Int32Value(), -3000);
  EXPECT_EQ(Binary(eoSUB, Stamp(2024, 1, 2, 500), Stamp(2024, 1, 1, 0), dtFloat)->FloatValue(),
            double(MSecsPerDay) + 500);
  // A date counts as midnight of its day, so only the 500 milliseconds remain.
  EXPECT_EQ(Binary(eoSUB, Stamp(2024, 1, 2, 500), Date(2024, 1, 2), dtFloat)->FloatValue(), 500);
  EXPECT_EQ(Binary(eoSUB, Stamp(2024, 1, 2, 500), Time(100), dtFloat)->FloatValue(),
            double(DayNo(2024, 1, 2)) * MSecsPerDay + 400);
  // The integer added to a timestamp means milliseconds, whereas the one added to a date means
  // days; -1 here lands one millisecond before midnight.
  EXPECT_EQ(Binary(eoADD, Stamp(2024, 1, 2, 0), Int(-1), dtTimestamp)->FloatValue(),
            double(DayNo(2024, 1, 2)) * MSecsPerDay - 1);
  EXPECT_TRUE(Binary(eoADD, Null(dtDate), Int(1), dtDate)->IsNull());
}

TEST(ExprArithmetic, ConcatenationTreatsNullAsEmpty) {
  // Both sizes include a terminator and the joined text needs just one: 4 for abc, 1 for the empty
  // text, less 1.
  auto N = Result(dtString, 4 + 1 - 1);
  EvaluateBinaryOperator(eoADD, *Str("abc"), *Null(dtString), 0, *N);
  EXPECT_FALSE(N->IsNull());
  EXPECT_EQ(N->StringValue(), "abc");
  auto M = Result(dtBlob, 4 + 4 - 1);
  M->SetSubType(subMemo);
  EvaluateBinaryOperator(eoADD, *Str("abc"), *Memo("def"), 0, *M);
  EXPECT_EQ(M->StringValue(), "abcdef");
  // A node sized too small by its caller still gets the whole text.
  auto Small = Result(dtString, 2);
  // The text xyz needs 4 bytes with its terminator but the node was given 2, so the size can't be
  // used to cut the text.
  EvaluateBinaryOperator(eoADD, *Str("xy"), *Str("z"), 0, *Small);
  EXPECT_EQ(Small->StringValue(), "xyz");
}

TEST(ExprUnary, NotMinusAndPlus) {
  auto R = Result(dtBoolean, 2);
  EvaluateUnaryOperator(eoNOT, *Null(dtBoolean), *R);  // a NULL boolean column holds 0
  EXPECT_FALSE(R->IsNull());
  EXPECT_EQ(R->WordValue(), 1);
  // Truth is any bit set, not the value 1: a bitwise complement would give 0 here but 0xFFFE for a
  // stored 1.
  EvaluateUnaryOperator(eoNOT, *Bool(0xFFFF), *R);
  EXPECT_EQ(R->WordValue(), 0);

  auto S = Result(dtSmallInt, 2);
  // 32768 doesn't fit in 16 bits, so negating the smallest value wraps back to itself; the 32-bit
  // and 64-bit cases below do the same.
  EvaluateUnaryOperator(eoMINUS, *Small(INT16_MIN), *S);
  EXPECT_EQ(S->Int16Value(), INT16_MIN);
  auto I = Result(dtInteger, 4);
  EvaluateUnaryOperator(eoMINUS, *Int(INT32_MIN), *I);
  EXPECT_EQ(I->Int32Value(), INT32_MIN);
  EvaluateUnaryOperator(eoMINUS, *Int(7), *I);
  EXPECT_EQ(I->Int32Value(), -7);
  // The node still holds -7 from the call before, so this also shows that a reused result is
  // turned to NULL.
  EvaluateUnaryOperator(eoMINUS, *Null(dtInteger), *I);
  EXPECT_TRUE(I->IsNull());
  auto L = Result(dtLargeInt, 8);
  EvaluateUnaryOperator(eoMINUS, *Large(INT64_MIN), *L);
  EXPECT_EQ(L->Int64Value(), INT64_MIN);
  auto F = Result(dtFloat, 8);
  EvaluateUnaryOperator(eoMINUS, *Flt(2.5), *F);
  EXPECT_EQ(F->FloatValue(), -2.5);
  auto D = Result(dtDecimal, 34, 3);
  EvaluateUnaryOperator(eoMINUS, *Dec(12340, 3), *D);
  EXPECT_EQ(ExprBcdValue(D->ValueBuffer()).Value, -12340);
  EXPECT_EQ(D->Value()[1] & BcdPlacesMask, 3);
  auto OnePlace = Dec(15000, 4);
  // The record was written with 4 places but the token now declares 1; the declared count must win
  // when the value is encoded again.
  OnePlace->SetDataDecimals(1);
  EvaluateUnaryOperator(eoPLUS, *OnePlace, *D);
  EXPECT_EQ(D->Value()[1] & BcdPlacesMask, 1);  // re-encoded with the operand's places
  EXPECT_EQ(ExprBcdValue(D->ValueBuffer()).Value, 15000);
}

TEST(ExprComparison, NullRules) {
  const auto N = Null(dtInteger);
  struct Case {
    TCairnExprOperator Op;
    PNode L, R;
    bool Expected;
  };
  // Two NULLs count as equal, so EQ, GE and LE hold for them. Against a value, NULL is unequal but
  // neither smaller nor greater: NULL > 5 and NULL <= 5 are both false, so one ordering can't be
  // had by negating its opposite.
  const Case Cases[] = {
      {eoEQ, N, N, true},       {eoEQ, N, Int(5), false},     {eoEQ, Int(5), N, false},
      {eoNE, N, N, false},      {eoNE, N, Int(5), true},      {eoNE, Int(5), N, true},
      {eoGT, N, Int(5), false}, {eoLT, N, Int(5), false},     {eoGT, N, N, false},
      {eoGE, N, N, true},       {eoLE, N, N, true},           {eoGE, Int(5), N, false},
      {eoLE, N, Int(5), false}, {eoEQ, Int(5), Int(5), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << int(C.Op) << (C.L->IsNull() ? " NULL" : " 5")
                                    << (C.R->IsNull() ? " NULL" : " 5"));
    EXPECT_EQ(Cmp(C.Op, C.L, C.R), C.Expected);
  }
  // AND and OR know no NULL.
  auto R = Result(dtBoolean, 2);
  // A bitwise AND of 0xFFFF and 2 would leave 2; the expected 1 shows that both sides are reduced
  // to truth values first.
  EvaluateBinaryOperator(eoAND, *Bool(0xFFFF), *Bool(2), 0, *R);
  EXPECT_EQ(R->WordValue(), 1);
  EvaluateBinaryOperator(eoOR, *Null(dtBoolean), *Null(dtBoolean), 0, *R);
  EXPECT_FALSE(R->IsNull());
  EXPECT_EQ(R->WordValue(), 0);
}

TEST(ExprComparison, StringsByLocale) {
  EXPECT_FALSE(Cmp(eoEQ, Str("abc"), Str("ABC"), 0));
  EXPECT_FALSE(Cmp(eoEQ, Str("r\xE9sum\xE9"), Str("resume"), 0));
  EXPECT_FALSE(Cmp(eoEQ, Str("abc"), Str("ABC"), EnglishUS));
  EXPECT_TRUE(Cmp(eoEQ, Str("r\xE9sum\xE9"), Str("resume"), EnglishUS));
  EXPECT_TRUE(Cmp(eoLT, Str("ab"), Str("abc"), 0));
  EXPECT_TRUE(Cmp(eoGT, Str("b"), Str("B"), 0));  // bytewise: 'b' is 0x62, 'B' 0x42
  EXPECT_TRUE(Cmp(eoLT, Str("\xE9"), Str("f"), EnglishUS));
  // Byte 0xE9 lies above f (0x66) only when bytes are read as unsigned; as a signed char it would
  // be negative and sort first.
  EXPECT_FALSE(Cmp(eoLT, Str("\xE9"), Str("f"), 0));
  // No trimming: a trailing blank makes another text.
  EXPECT_FALSE(Cmp(eoEQ, Str("abc "), Str("abc"), 0));
  EXPECT_TRUE(Cmp(eoEQ, Memo("abc"), Str("abc"), EnglishUS));

  // Ordering of strings reads the texts: a NULL string is the empty text.
  const auto NullName = Null(dtString);
  EXPECT_TRUE(Cmp(eoLT, NullName, Str("a")));
  EXPECT_FALSE(Cmp(eoEQ, NullName, Str("a")));
  // The text rule also covers an untyped NULL beside a string: a >= empty is true, where the NULL
  // rule for numbers would say false.
  EXPECT_TRUE(Cmp(eoGE, Str("a"), Null(dtNone)));
}

TEST(ExprComparison, NumbersAcrossTypes) {
  // Both operands hold the bits 0xFFFF, so they must be widened by their own types before they are
  // compared.
  EXPECT_TRUE(Cmp(eoGT, Word(65535), Small(-1)));
  // Cutting the 64-bit minimum down to 32 bits would leave 0 and make the two equal.
  EXPECT_TRUE(Cmp(eoLT, Large(INT64_MIN), Int(0)));
  EXPECT_TRUE(Cmp(eoEQ, Flt(2.0), Int(2)));
  EXPECT_TRUE(Cmp(eoGT, Flt(2.5), Large(2)));
  EXPECT_TRUE(Cmp(eoEQ, Dec(25000, 1), Flt(2.5)));
  EXPECT_TRUE(Cmp(eoLT, Int(2), Dec(20001, 4)));
  // The places recorded differ, 0 and 4, but only the scaled value 2.0 decides.
  EXPECT_TRUE(Cmp(eoEQ, Dec(20000, 0), Dec(20000, 4)));
  EXPECT_TRUE(Cmp(eoEQ, Bool(1), Int(7)));  // truth values
  EXPECT_TRUE(Cmp(eoNE, Int(0), Bool(0xFFFF)));
  EXPECT_TRUE(Cmp(eoEQ, Date(2024, 1, 2), Stamp(2024, 1, 2, 0)));
  EXPECT_TRUE(Cmp(eoLT, Date(2024, 1, 2), Stamp(2024, 1, 2, 1)));
  EXPECT_TRUE(Cmp(eoGT, Time(2), Time(1)));
  // Fixed and variable byte fields compare with each other by content; changing the last byte from
  // 4 to 3 makes them equal.
  auto A = Typed(dtBytes), B = Typed(dtVarBytes);
  A->SetDataSize(3);
  B->SetDataSize(3);
  std::memcpy(A->Value(), "\x01\x02\x03", 3);
  std::memcpy(B->Value(), "\x01\x02\x04", 3);
  EXPECT_TRUE(Cmp(eoNE, A, B));
  B->Value()[2] = 3;
  EXPECT_TRUE(Cmp(eoEQ, A, B));
}

TEST(ExprComparison, ClampedConstantNeverMatchesTheEdge) {
  // SMALLINT column against 40000: the folded constant holds 32767, flagged.
  auto Clamped = Small(32767);
  // Edge and Clamped hold the same 32767; the flag says that the real constant lies beyond it, so
  // the edge value must compare as smaller, not equal.
  Clamped->SetInvalidValue(true);
  const auto Edge = Small(32767), Low = Small(-5);
  EXPECT_FALSE(Cmp(eoEQ, Edge, Clamped));
  EXPECT_TRUE(Cmp(eoNE, Edge, Clamped));
  EXPECT_TRUE(Cmp(eoLT, Edge, Clamped));
  EXPECT_FALSE(Cmp(eoGE, Edge, Clamped));
  EXPECT_TRUE(Cmp(eoLT, Low, Clamped));
  EXPECT_TRUE(Cmp(eoGT, Clamped, Edge));  // the constant on the left
  // Against -40000 the constant sits on the bottom edge.
  auto Bottom = Small(INT16_MIN);
  Bottom->SetInvalidValue(true);
  // The same flag on the lowest value means the constant lies below it: -32768 is greater than
  // -40000.
  EXPECT_TRUE(Cmp(eoGT, Small(INT16_MIN), Bottom));
  EXPECT_FALSE(Cmp(eoLE, Small(INT16_MIN), Bottom));
}

TEST(ExprComparison, CompareStringOperandsPartialAndCase) {
  struct Case {
    TCairnExprOperator Op;
    // How many leading characters must match; 0 compares the whole texts.
    int32_t Partial;
    bool NoCase;
    uint32_t Locale;
    PNode L, R;
    bool Expected;
  };
  const Case Cases[] = {
      {eoEQ, 2, false, 0, Str("abc"), Str("ab"), true},
      {eoEQ, 3, false, 0, Str("ab"), Str("abc"), false},  // shorter text: no prefix match
      {eoEQ, 0, true, 0, Str("\xE9t\xE9"), Str("\xC9T\xC9"), true},
      {eoEQ, 0, false, 0, Str("abc"), Str("ABC"), false},
      {eoEQ, 0, true, EnglishUS, Str("abc"), Str("ABC"), true},
      {eoNE, 0, true, EnglishUS, Str("abc"), Str("ABD"), true},
      {eoEQ, 2, false, 0, Null(dtString), Str("ab"), false},
      {eoNE, 2, false, 0, Str("ab"), Null(dtString), true},
      {eoEQ, 0, false, 0, Null(dtString), Null(dtString), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.L->StringValue() << " / " << C.R->StringValue());
    auto R = Result(dtBoolean, 2);
    // The right operand is passed before the left, the reverse of the table's order.
    CompareStringOperands(C.Op, C.Partial, C.NoCase, C.Locale, *R, *C.R, *C.L);
    EXPECT_FALSE(R->IsNull());
    EXPECT_EQ(R->WordValue() != 0, C.Expected);
  }
}

TEST(ExprPredicates, LikeBetweenAndIn) {
  struct LikeCase {
    PNode Value, Pattern;
    const char* Escape;
    bool Like;
  };
  // A % may match nothing, so a%% accepts both a and ab. In xaybz the first % takes x, the second
  // takes y and the underscore takes z.
  const LikeCase Cases[] = {
      {Str("a_c"), Str("a\\_c"), "\\", true},     {Str("abc"), Str("a\\_c"), "\\", false},
      {Str("abc"), Str("a_c"), nullptr, true},    {Str("a%"), Str("a\\%"), "\\", true},
      {Str("ab"), Str("a\\%"), "\\", false},      {Str("a"), Str("a%%"), nullptr, true},
      {Str("ab"), Str("a%%"), nullptr, true},     {Str("xaybz"), Str("%a%b_"), nullptr, true},
      {Str("Abc"), Str("a%"), nullptr, false},  // case-sensitive
      {Null(dtString), Str("%"), nullptr, false}, {Str("abc"), Null(dtString), nullptr, false},
  };
  for (const LikeCase& C : Cases) {
    SCOPED_TRACE(testing::Message()
                 << C.Value->StringValue() << " LIKE " << C.Pattern->StringValue());
    // The token lives in this local so that the raw pointer stays valid for both calls; a null
    // pointer means no escape character.
    PNode Escape = C.Escape ? Str(C.Escape) : nullptr;
    EXPECT_EQ(EvaluateLikeOperator(eoLIKE, 0, *C.Value, *C.Pattern, Escape.get()), C.Like);
    // NOT LIKE is the plain negation, so a NULL value or pattern, which doesn't match, makes it
    // true.
    EXPECT_EQ(EvaluateLikeOperator(eoNOTLIKE, 0, *C.Value, *C.Pattern, Escape.get()), !C.Like);
  }
  EXPECT_TRUE(EvaluateLikeOperator(eoLIKE, EnglishUS, *Str("r\xE9sum\xE9"), *Str("res%"), nullptr));

  const auto N = Null(dtInteger);
  // Follows from the comparison rules: NULL >= NULL and NULL <= NULL both hold. With a single NULL
  // bound the range fails and NOT BETWEEN succeeds.
  EXPECT_TRUE(EvaluateBetweenOperator(eoBETWEEN, 0, *N, *N, *N));
  EXPECT_FALSE(EvaluateBetweenOperator(eoNOTBETWEEN, 0, *N, *N, *N));
  EXPECT_FALSE(EvaluateBetweenOperator(eoBETWEEN, 0, *Int(5), *N, *Int(9)));
  EXPECT_TRUE(EvaluateBetweenOperator(eoNOTBETWEEN, 0, *Int(5), *N, *Int(9)));
  EXPECT_TRUE(EvaluateBetweenOperator(eoBETWEEN, 0, *Int(9), *Int(5), *Int(9)));
  EXPECT_FALSE(EvaluateBetweenOperator(eoBETWEEN, 0, *Str("b"), *Str("A"), *Str("B")));

  // List items are matched by equality, so NULL finds NULL and the integer 2 finds 2.0.
  EXPECT_TRUE(EvaluateInListItem(0, *N, *N));
  EXPECT_FALSE(EvaluateInListItem(0, *N, *Int(1)));
  EXPECT_TRUE(EvaluateInListItem(0, *Int(2), *Flt(2.0)));
  EXPECT_FALSE(EvaluateInListItem(0, *Str("a"), *Str("A")));
}

}  // namespace
