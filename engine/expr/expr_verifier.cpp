/*
 * Walks an expression tree before evaluation, gives operator and function nodes their result type,
 * sub type, size and decimals, and raises an error where an operand does not fit. VerifyExpression
 * stores the options in members and starts VerifyToken, which links a node to its parent and
 * dispatches on its kind. Operands are verified before the node above them is typed, because its
 * type is derived from theirs. The tree is edited in place on the way: date literals are
 * converted, parameters take on types, and values in boolean places become comparisons with TRUE.
 * Failed checks end in GeneralError, which adds the stored context.
 */
#include "engine/expr/expr_verifier.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/support/conversions.h"
#include "engine/support/utils.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/function_catalogue.h"

namespace cairn {

namespace {

// A parameter in a string, integer, float or millisecond place gets these sizes.
constexpr int32_t StringParamSize = 512;

bool IsIntegerType(uint8_t T) {
  return T == dtSmallInt || T == dtInteger || T == dtWord || T == dtLargeInt;
}
bool IsNumericType(uint8_t T) {
  return IsIntegerType(T) || T == dtFloat || T == dtDecimal;
}
// A BLOB counts as text here only with the memo sub type; a graphic or plain BLOB does not.
bool IsStringOrMemoNode(const TCairnExprToken* N) {
  return N->DataType() == dtString || (N->DataType() == dtBlob && N->SubType() == subMemo);
}

// A is taken by value so that |= works on a copy. Callers pass the shared sets returned by the
// functions below, and those must stay as they are.
TCairnTypeSet Union(TCairnTypeSet A, const TCairnTypeSet& B) {
  return A |= B;
}

// Built once, on the first call, and handed out by reference from then on, so a check does not
// assemble the set again.
const TCairnTypeSet& IntegerTypes() {
  static const TCairnTypeSet S = MakeTypeSet({dtSmallInt, dtInteger, dtWord, dtLargeInt});
  return S;
}
const TCairnTypeSet& NumericTypes() {
  static const TCairnTypeSet S =
      MakeTypeSet({dtSmallInt, dtInteger, dtFloat, dtDecimal, dtWord, dtLargeInt});
  return S;
}
const TCairnTypeSet& AllTypes() {
  static const TCairnTypeSet S =
      MakeTypeSet({dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtDecimal,
                   dtBytes, dtTime, dtTimestamp, dtWord, dtVarBytes, dtLargeInt});
  return S;
}
const TCairnTypeSet& DateTimeTypes() {
  static const TCairnTypeSet S = MakeTypeSet({dtDate, dtTime, dtTimestamp});
  return S;
}

// The sub type sets are the second half of a check: a node passes when its data type is in one set
// and its sub type in the other. Paired with SubPlain, for instance, an AutoInc integer fails even
// where dtInteger is listed.
const TCairnTypeSet SubPlain = MakeTypeSet({subNone});
const TCairnTypeSet SubNumber = MakeTypeSet({subNone, subMoney, subAutoInc});
const TCairnTypeSet SubInteger = MakeTypeSet({subNone, subAutoInc});
const TCairnTypeSet SubString = MakeTypeSet({subNone, subFixed, subGUID});
const TCairnTypeSet SubStringOrMemo = MakeTypeSet({subNone, subMemo, subFixed, subGUID});
const TCairnTypeSet SubAnyEqual =
    MakeTypeSet({subNone, subMoney, subMemo, subGraphic, subAutoInc, subFixed, subGUID});

// Names of (type, sub type) pairs in the order messages list them.
struct TTypeName {
  uint8_t DataType;
  uint8_t SubType;
  const char* Name;
};
// An entry is named in a message when both its data type and its sub type are in the sets asked
// for, so integers with SubInteger show up as both AutoInc and Integer. Names must stay free of
// blanks, because ExpectedTypesText finds the last name by the last blank.
constexpr TTypeName TypeNames[] = {
    {dtString, subFixed, "FixedChar"},   {dtString, subGUID, "GUID"},
    {dtString, subNone, "String"},       {dtBytes, subNone, "Bytes"},
    {dtVarBytes, subNone, "VarBytes"},   {dtBoolean, subNone, "Boolean"},
    {dtSmallInt, subNone, "SmallInt"},   {dtWord, subNone, "Word"},
    {dtInteger, subAutoInc, "AutoInc"},  {dtInteger, subNone, "Integer"},
    {dtLargeInt, subNone, "LargeInt"},   {dtFloat, subMoney, "Currency"},
    {dtFloat, subNone, "Float"},         {dtDecimal, subNone, "BCD"},
    {dtDate, subNone, "Date"},           {dtTime, subNone, "Time"},
    {dtTimestamp, subNone, "Timestamp"}, {dtBlob, subMemo, "Memo"},
    {dtBlob, subGraphic, "Graphic"},     {dtBlob, subNone, "BLOB"},
};

// "a, b, c" with ", or " before the last of several.
std::string JoinWithOr(const std::vector<std::string>& Items) {
  std::string Text;
  for (size_t I = 0; I < Items.size(); ++I) {
    // Works by position and not by searching the text, since the items may contain blanks
    // themselves. Two items give "column name, or constant value"; a single item is returned as it
    // is, and no items give an empty text.
    if (I > 0) Text += (Items.size() > 1 && I + 1 == Items.size()) ? ", or " : ", ";
    Text += Items[I];
  }
  return Text;
}

// Size in bytes of a value whose type alone fixes it. 0 means that the size depends on the
// declaration or the data, as for strings and byte strings, or that there is no type;
// VerifyDataTypeToken then leaves the node's size alone.
int32_t StoredSizeOfType(uint8_t DataType) {
  switch (DataType) {
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBlob:
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      return 8;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtDecimal:
      return 34;
    default:
      return 0;
  }
}

// The value of an integer constant, when the node is one.
std::optional<int64_t> ConstantIntegerValue(const TCairnExprToken* N) {
  // Parameters and NULL constants are excluded because their value is not known at this point.
  // Callers treat the empty result as "not computable now", either by leaving a size alone or by
  // substituting a value that fails their range check.
  if (!N || N->TokenType() != etCONST || N->IsParameter() || N->IsNull()) return std::nullopt;
  switch (N->DataType()) {
    case dtSmallInt:
      return N->Int16Value();
    case dtWord:
      return N->WordValue();
    case dtInteger:
      return N->Int32Value();
    case dtLargeInt:
      return N->Int64Value();
    default:
      return std::nullopt;
  }
}

// Parameters are left out because their text is not there yet, and NULL because there is nothing
// to convert. Both may still carry the string type.
bool IsPlainStringConstant(const TCairnExprToken* N) {
  return N && N->TokenType() == etCONST && !N->IsParameter() && !N->IsNull() &&
         N->DataType() == dtString;
}

// Converts a STRING constant's text in place into a DATE, TIME or TIMESTAMP value.
bool ConvertConstantToDateTime(TCairnExprToken* N, uint8_t DataType) {
  const std::string Text = N->StringValue();
  // The conversion overwrites the text with the binary value in the same buffer, so it needs at
  // least 8 bytes for a TIMESTAMP even when the text is shorter. A text of 10 characters gets 11
  // bytes, a text of 3 characters gets 8.
  std::vector<uint8_t> Buffer(std::max<size_t>(Text.size() + 1, 8), 0);
  std::memcpy(Buffer.data(), Text.data(), Text.size());
  // On failure the node has not been touched yet, so a caller can try one type after another on
  // the same constant, as the EXTRACT functions do.
  if (!EngineTextToDateTimeValue(Buffer, DataType)) return false;
  const int32_t Size = StoredSizeOfType(DataType);
  N->SetDataType(DataType);
  N->SetSubType(subNone);
  N->SetDataDecimals(0);
  // The size has to be set before the copy, so that the node's value buffer is the one for the new
  // type when the bytes are written.
  N->SetDataSize(Size);
  std::memcpy(N->Value(), Buffer.data(), size_t(Size));
  N->SetIsNull(false);
  return true;
}

void SetResult(TCairnExprToken* N, uint8_t DataType, uint8_t SubType, int32_t Size,
               uint8_t Decimals = 0) {
  N->SetDataType(DataType);
  N->SetSubType(SubType);
  // Size sums can fall below zero: joining two operands of size 0 gives 0 + 0 - 1 = -1, which is
  // stored as 0.
  N->SetDataSize(std::max(Size, 0));
  N->SetDataDecimals(Decimals);
}

void SetResultLike(TCairnExprToken* N, const TCairnExprToken* From) {
  SetResult(N, From->DataType(), From->SubType(), From->DataSize(), From->DataDecimals());
}

// The string functions' result: the type of the given string argument (a BLOB gives memo) and
// its size.
void SetStringResult(TCairnExprToken* N, const TCairnExprToken* Str) {
  // A memo result is written with subMemo outright, while a string keeps the sub type of its
  // argument, so UPPER of a FixedChar column is again FixedChar. The decimals become 0 in both
  // cases.
  if (Str->DataType() == dtBlob)
    SetResult(N, dtBlob, subMemo, Str->DataSize());
  else
    SetResult(N, Str->DataType(), Str->SubType(), Str->DataSize());
}

// Result type of a binary operator for one order of its operand types; 0 when not listed.
uint8_t ResultTypeOnce(TCairnExprOperator Op, uint8_t L, uint8_t R) {
  const bool LInt = IsIntegerType(L), RInt = IsIntegerType(R);
  // One LARGEINT operand is enough to widen the result; the other integer pairs give INTEGER, so
  // SMALLINT + WORD is already 32-bit.
  const uint8_t IntResult = (L == dtLargeInt || R == dtLargeInt) ? dtLargeInt : dtInteger;
  switch (Op) {
    case eoADD:
      if (L == dtString && R == dtString) return dtString;
      // Text joined with a memo on either side gives a BLOB; VerifyBinary adds the memo sub type,
      // as this function knows data types only.
      if ((L == dtString && R == dtBlob) || (L == dtBlob && R == dtString) ||
          (L == dtBlob && R == dtBlob))
        return dtBlob;
      // A day number plus a number of days is again a DATE. The reverse order, integer + DATE, is
      // not listed here and is found by the swapped second attempt in BinaryResultType.
      if (L == dtDate && RInt) return dtDate;
      if (LInt && RInt) return IntResult;
      if (LInt && R == dtFloat) return dtFloat;
      if (LInt && R == dtDecimal) return dtDecimal;
      if (LInt && R == dtTime) return dtTime;
      if (LInt && R == dtTimestamp) return dtTimestamp;
      if (L == dtFloat && IsNumericType(R)) return dtFloat;
      if (L == dtDecimal && (RInt || R == dtDecimal)) return dtDecimal;
      if (L == dtDecimal && R == dtFloat) return dtFloat;
      if (L == dtTime && RInt) return dtTime;
      if (L == dtTimestamp && RInt) return dtTimestamp;
      return dtNone;
    case eoSUB:
      // Two DATEs or two TIMEs differ by a whole number of days or milliseconds, hence INTEGER. A
      // difference that starts from a TIMESTAMP is FLOAT, because timestamps are stored as
      // doubles.
      if (L == dtDate && R == dtDate) return dtInteger;
      if (L == dtDate && RInt) return dtDate;
      if (L == dtTime && R == dtTime) return dtInteger;
      if (L == dtTime && RInt) return dtTime;
      if (L == dtTimestamp && (R == dtDate || R == dtTime || R == dtTimestamp)) return dtFloat;
      if (L == dtTimestamp && RInt) return dtTimestamp;
      // With the date and time cases dealt with, subtraction of numbers follows the same table as
      // multiplication.
      [[fallthrough]];
    case eoMUL:
      if (LInt && RInt) return IntResult;
      if (LInt && R == dtFloat) return dtFloat;
      if (LInt && R == dtDecimal) return dtDecimal;
      if (L == dtFloat && IsNumericType(R)) return dtFloat;
      if (L == dtDecimal && (RInt || R == dtDecimal)) return dtDecimal;
      if (L == dtDecimal && R == dtFloat) return dtFloat;
      return dtNone;
    case eoDIV:
      // Dividing two integers is typed FLOAT, so that 7 / 2 can hold 3.5; this is where DIV
      // differs from the integer rule of MUL and MOD.
      if (LInt && (RInt || R == dtFloat)) return dtFloat;
      if (LInt && R == dtDecimal) return dtDecimal;
      if (L == dtFloat && IsNumericType(R)) return dtFloat;
      if (L == dtDecimal && (RInt || R == dtDecimal)) return dtDecimal;
      if (L == dtDecimal && R == dtFloat) return dtFloat;
      return dtNone;
    case eoMOD:
      if (LInt && RInt) return IntResult;
      return dtNone;
    default:
      return dtNone;
  }
}

uint8_t BinaryResultType(TCairnExprOperator Op, uint8_t L, uint8_t R) {
  switch (Op) {
    // Comparisons, AND and OR are BOOLEAN whatever the operands are; whether the operands fit is
    // the business of CheckBinaryTypes.
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
    case eoAND:
    case eoOR:
      return dtBoolean;
    default:
      break;
  }
  const uint8_t Type = ResultTypeOnce(Op, L, R);
  // Swapping the operands covers pairs listed in one order only: 5 + DATE finds nothing as
  // (INTEGER, DATE) but gives DATE as (DATE, INTEGER). The order matters for subtraction, yet
  // CheckBinaryTypes has refused 5 - DATE before VerifyBinary gets here.
  return Type != dtNone ? Type : ResultTypeOnce(Op, R, L);
}

// What the right operand of = or <> (or, with Ordering, of <, >, <=, >=) must be, given the left.
// False when the left's type puts no constraint on the right.
bool ComparisonRightSets(const TCairnExprToken* L, const TCairnExprToken* R, bool Ordering,
                         TCairnTypeSet& Types, TCairnTypeSet& Subs) {
  const uint8_t T = L->DataType();
  if (T == dtDate || T == dtTimestamp) {
    Types = MakeTypeSet({dtDate, dtTimestamp});
    Subs = SubPlain;
  } else if (T == dtBlob && L->SubType() != subMemo) {
    // Empty sets combined with a true result mean that the right side is checked and no listed
    // type can satisfy it, so a graphic or plain BLOB is not comparable.
    Types.reset();
    Subs.reset();
  } else if (IsStringOrMemoNode(L)) {
    // The narrower pair for a string on the right keeps the error text short: it names string
    // types alone. Any other right operand is measured against strings and BLOBs together.
    if (R->DataType() == dtString) {
      Types = MakeTypeSet({dtString});
      Subs = SubString;
    } else {
      Types = MakeTypeSet({dtString, dtBlob});
      Subs = SubStringOrMemo;
    }
  } else if (T == dtBoolean) {
    // Integers are accepted beside a BOOLEAN, which is what lets TransformBoolean compare an
    // integer column with TRUE; the integer branch below allows the same pair the other way round.
    Types = Union(MakeTypeSet({dtBoolean}), IntegerTypes());
    Subs = SubInteger;
  } else if (IsIntegerType(T)) {
    // A BOOLEAN may be tested for equality with an integer but not for order, so Ordering drops it
    // from the set.
    Types = Ordering ? NumericTypes() : Union(MakeTypeSet({dtBoolean}), NumericTypes());
    Subs = SubNumber;
  } else if (T == dtFloat || T == dtDecimal) {
    Types = NumericTypes();
    Subs = SubNumber;
  } else if (T == dtBytes || T == dtVarBytes) {
    if (Ordering) return false;
    Types = MakeTypeSet({dtBytes, dtVarBytes});
    Subs = SubPlain;
  } else if (T == dtTime) {
    Types = MakeTypeSet({dtTime});
    Subs = SubPlain;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---- message words ----

std::string ExpectedTypesText(const TCairnTypeSet& DataTypes, const TCairnTypeSet& SubTypes) {
  // NULL heads the list and is not counted, so Count is the number of type names that follow it.
  std::string Text = "NULL";
  int32_t Count = 0;
  for (const auto& Entry : TypeNames) {
    if (DataTypes.test(Entry.DataType) && SubTypes.test(Entry.SubType)) {
      Text += ", ";
      Text += Entry.Name;
      ++Count;
    }
  }
  // The last blank is the one before the last name, and replacing it with " or " keeps the comma.
  // DATE, TIME and TIMESTAMP give "NULL, Date, Time, or Timestamp"; a single type gives "NULL,
  // Boolean" with no "or".
  if (Count > 1) {
    const size_t LastBlank = Text.rfind(' ');
    Text.replace(LastBlank, 1, " or ");
  }
  return Text;
}

std::string ExpectedTokenTypesText(TCairnExprTokenTypeSet TokenTypes) {
  static constexpr struct {
    TCairnExprTokenType Kind;
    const char* Name;
  } KindNames[] = {{etUNARY, "unary operator"},     {etBINARY, "binary operator"},
                   {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
                   {etFIELD, "column name"},        {etCONST, "constant value"},
                   {etFUNC, "function name"}};
  std::vector<std::string> Names;
  for (const auto& Entry : KindNames)
    if (ExprTokenTypeInSet(TokenTypes, Entry.Kind)) Names.emplace_back(Entry.Name);
  return JoinWithOr(Names);
}

// ---- verifier ----

RURADIREdorUrederov::RURADIREdorUrederov(TCairnBaseObject* Owner) : FOwner(Owner) {}
RURADIREdorUrederov::~RURADIREdorUrederov() = default;

// The options are kept in members because the whole recursive walk reads them. The tree is changed
// in place, but the root node itself is never replaced, so the caller's pointer stays good even
// when the root turns into a comparison with TRUE.
void RURADIREdorUrederov::VerifyExpression(TCairnExprToken* Expression, bool TransformBooleans,
                                           bool AllowUnknownTypes, bool SetupParameters) {
  FTransformBooleans = TransformBooleans;
  FAllowUnknownTypes = AllowUnknownTypes;
  FSetupParameters = SetupParameters;
  VerifyToken(Expression, nullptr);
}

// Verifies one node and what hangs below it. A null token is accepted and skipped, so callers may
// pass optional arguments such as a missing ESCAPE.
void RURADIREdorUrederov::VerifyToken(TCairnExprToken* ExpToken, TCairnExprToken* Parent) {
  if (!ExpToken) return;
  // Long condition chains make deep trees even where the grammar bounds nesting; the walk is
  // recursive, so refuse a tree deeper than any that may travel between engines.
  struct TDepthGuard {
    int32_t& Depth;
    // Counting in a constructor and destructor brings the depth back down even when an error is
    // raised further below. The same verifier can then be used again without starting from a
    // leftover depth.
    explicit TDepthGuard(int32_t& D) : Depth(D) { ++Depth; }
    ~TDepthGuard() { --Depth; }
  } Guard(FDepth);
  if (FDepth > MaxVerifyDepth)
    GeneralError(ExpToken->Line(), ExpToken->Column(), "Expression nested too deeply");
  // The parent link must be in place before the dispatch, because TransformBoolean reads it to
  // decide whether the node stands where a condition is expected.
  ExpToken->SetUpperExpToken(Parent);
  switch (ExpToken->TokenType()) {
    case etUNARY:
      VerifyUnary(ExpToken);
      break;
    case etBINARY:
      VerifyBinary(ExpToken);
      break;
    case etEXTBINARY:
      VerifyExtBinary(ExpToken);
      break;
    case etFIELD:
      VerifyField(ExpToken);
      break;
    case etCONST:
      // A constant arrives with its type already set; all that can be left to do is to turn it
      // into a comparison when it stands in a boolean place.
      TransformBoolean(ExpToken);
      break;
    case etFUNC:
      VerifyFunction(ExpToken);
      break;
    default:
      break;
  }
}

void RURADIREdorUrederov::VerifyUnary(TCairnExprToken* ExpToken) {
  TCairnExprToken* Operand = ExpToken->LeftExpToken();
  if (!Operand) return;
  // Under NOT this may already have rewritten the operand: with boolean transformation on, NOT
  // applied to an integer column becomes NOT (column = TRUE). CheckUnaryTypes then sees the
  // BOOLEAN it insists on.
  VerifyToken(Operand, ExpToken);
  CheckUnaryTypes(Operand, ExpToken->TokenOperator());
  if (ExpToken->TokenOperator() == eoNOT)
    SetResult(ExpToken, dtBoolean, subNone, 2);
  else
    SetResultLike(ExpToken, Operand);
}

void RURADIREdorUrederov::VerifyBinary(TCairnExprToken* ExpToken) {
  TCairnExprToken* L = ExpToken->LeftExpToken();
  TCairnExprToken* R = ExpToken->RightExpToken();
  if (!L || !R) return;
  VerifyToken(L, ExpToken);
  VerifyToken(R, ExpToken);
  // Either side may be the literal, so both directions are tried. This has to come before the type
  // checks, which would refuse a string beside a DATE, while the converted constant passes.
  VerifyDateTimeLiteral(L, R);
  VerifyDateTimeLiteral(R, L);
  const TCairnExprOperator Op = ExpToken->TokenOperator();
  if (FSetupParameters)
    CheckBinaryParamTypes(Op, L, R);
  else
    CheckBinaryTypes(Op, L, R);

  // The types are read only now, since the literal conversion and the parameter setup above can
  // both have changed them.
  const uint8_t LT = L->DataType(), RT = R->DataType();
  const uint8_t Type = BinaryResultType(Op, LT, RT);
  uint8_t SubType = subNone;
  // Joining anything textual with a BLOB yields a memo, so the sub type follows from the data
  // types alone.
  if (Op == eoADD && (LT == dtBlob || (LT == dtString && RT == dtBlob))) {
    SubType = subMemo;
  } else if (Op == eoADD || Op == eoSUB || Op == eoMUL || Op == eoDIV) {
    // Money survives arithmetic with any number: a Currency column times an INTEGER is FLOAT with
    // subMoney. It is lost when the other side is not numeric.
    const bool LMoney = LT == dtFloat && L->SubType() == subMoney;
    const bool RMoney = RT == dtFloat && R->SubType() == subMoney;
    if ((LMoney && IsNumericType(RT)) || (RMoney && IsNumericType(LT))) SubType = subMoney;
  }
  const bool LText = LT == dtString || LT == dtBlob, RText = RT == dtString || RT == dtBlob;
  if (Op == eoADD && LText && RText) {
    // Each text size counts its terminating zero, and the joined text needs just one: sizes 11 and
    // 21 give 31. The sum is formed in 64 bits and cut to the 32-bit maximum so that two huge
    // sizes cannot wrap.
    const int64_t Size = int64_t(L->DataSize()) + R->DataSize() - 1;
    SetResult(ExpToken, Type, SubType, int32_t(std::min<int64_t>(Size, INT32_MAX)));
    return;
  }
  switch (Type) {
    case dtString:
      SetResult(ExpToken, Type, SubType, std::max(L->DataSize(), R->DataSize()));
      break;
    case dtDecimal:
      // The result keeps the larger number of decimals: 2 and 4 places give 4. The size is that of
      // the BCD record.
      SetResult(ExpToken, Type, SubType, 34, std::max(L->DataDecimals(), R->DataDecimals()));
      break;
    default:
      // A pair without a listed result type ends here as dtNone with size 0, which can happen
      // where operands of unknown type are let through.
      SetResult(ExpToken, Type, SubType, StoredSizeOfType(Type));
      break;
  }
}

void RURADIREdorUrederov::VerifyExtBinary(TCairnExprToken* ExpToken) {
  const TCairnExprOperator Op = ExpToken->TokenOperator();
  TCairnExprToken* Value = ExpToken->GetArgumentExpToken(0);
  if (Op == eoLIKE || Op == eoNOTLIKE) {
    TCairnExprToken* Pattern = ExpToken->GetArgumentExpToken(1);
    TCairnExprToken* Escape = ExpToken->GetArgumentExpToken(2);
    VerifyToken(Value, ExpToken);
    VerifyToken(Pattern, ExpToken);
    VerifyToken(Escape, ExpToken);
    // Value and pattern describe each other when exactly one of them is a parameter. With two
    // parameters neither has a type to offer, and both go to the string checks as they are.
    if (FSetupParameters && Value && Pattern) {
      if (Value->IsParameter() && !Pattern->IsParameter())
        Value->CopyAttributes(*Pattern);
      else if (Pattern->IsParameter() && !Value->IsParameter())
        Pattern->CopyAttributes(*Value);
    }
    if (Value) CheckStringTypes(Value);
    if (Pattern) CheckStringTypes(Pattern);
    if (Escape) CheckStringTypes(Escape);
  } else {
    // BETWEEN, IN and the sub-select forms: every further argument is compared with the value.
    VerifyToken(Value, ExpToken);
    // Starts at 1 because argument 0 is the value itself. Each further argument is checked against
    // the value on its own, using the rules of "=".
    for (int32_t I = 1; I < ExpToken->ArgumentCount(); ++I) {
      TCairnExprToken* Argument = ExpToken->GetArgumentExpToken(I);
      if (!Argument || !Value) continue;
      VerifyToken(Argument, ExpToken);
      // A literal on the value side is converted by the first date argument it meets, and from
      // then on it is itself a date that converts the literals after it.
      VerifyDateTimeLiteral(Value, Argument);
      VerifyDateTimeLiteral(Argument, Value);
      if (FSetupParameters)
        CheckBinaryParamTypes(eoEQ, Value, Argument);
      else
        CheckBinaryTypes(eoEQ, Value, Argument);
    }
  }
  SetResult(ExpToken, dtBoolean, subNone, 2);
}

void RURADIREdorUrederov::VerifyField(TCairnExprToken* ExpToken) {
  // "*" stands for no single column, so it is neither looked up nor given a type; COUNT below
  // accepts it by not checking its argument.
  if (ExpToken->FieldName() == "*") return;
  // The callback ties the node to a column and must fill in its type, because TransformBoolean
  // right after it decides by the data type. A false answer is reported as a missing column name.
  if (FOnVerifyField && !FOnVerifyField(*ExpToken))
    ExpectedTokenTypesError(ExpToken, ExprTokenTypeBit(etFIELD));
  TransformBoolean(ExpToken);
}

void RURADIREdorUrederov::SetupParameter(TCairnExprToken* ExpToken, uint8_t DataType,
                                         uint8_t SubType, int32_t DataSize) {
  // Does nothing for arguments that are not parameters, so VerifyFunction can call it on each
  // argument without asking first. It has to run before the matching type check, which would
  // otherwise judge the parameter by whatever type it had.
  if (!FSetupParameters || !ExpToken || !ExpToken->IsParameter()) return;
  ExpToken->SetDataType(DataType);
  ExpToken->SetSubType(SubType);
  ExpToken->SetDataDecimals(0);
  ExpToken->SetDataSize(DataSize);
  // No value is bound yet, so the parameter reads as NULL until one arrives.
  ExpToken->SetIsNull(true);
}

void RURADIREdorUrederov::VerifyFunction(TCairnExprToken* ExpToken) {
  // The arguments come first because the cases below read their types, and some of them copy type
  // and size from an argument.
  for (int32_t I = 0; I < ExpToken->ArgumentCount(); ++I)
    VerifyToken(ExpToken->GetArgumentExpToken(I), ExpToken);

  TCairnExprToken* A0 = ExpToken->GetArgumentExpToken(0);
  TCairnExprToken* A1 = ExpToken->GetArgumentExpToken(1);
  TCairnExprToken* A2 = ExpToken->GetArgumentExpToken(2);
  // Arguments the grammar guarantees; a tree from elsewhere that lacks them is not typed further.
  auto Need = [ExpToken](int32_t Count) { return ExpToken->ArgumentCount() >= Count; };

  switch (ExpToken->TokenOperator()) {
    // ---- aggregates ----
    case eoSUM:
    case eoRUNSUM:
    case eoAVG:
      if (!Need(1)) return;
      if (ExpToken->TokenOperator() == eoAVG)
        CheckNumericDateTimeTypes(A0);
      else
        CheckNumericTypes(A0);
      // Sums are widened one step, since many small values outgrow their own type: SMALLINT and
      // WORD give INTEGER, INTEGER gives LARGEINT. LARGEINT, FLOAT, DECIMAL and, for AVG, the date
      // types keep the argument's description. An argument without a type gives FLOAT.
      switch (A0->DataType()) {
        case dtSmallInt:
        case dtWord:
          SetResult(ExpToken, dtInteger, subNone, 4);
          break;
        case dtInteger:
          SetResult(ExpToken, dtLargeInt, subNone, 8);
          break;
        case dtNone:
          SetResult(ExpToken, dtFloat, subNone, 8);
          break;
        default:
          SetResultLike(ExpToken, A0);
          break;
      }
      break;
    case eoSTDDEV:
      if (!Need(1)) return;
      CheckNumericTypes(A0);
      SetResult(ExpToken, dtFloat, subNone, 8);
      break;
    case eoMIN:
    case eoMAX:
      if (!Need(1)) return;
      CheckStringNumericDateTimeTypes(A0);
      if (A0->DataType() == dtNone) {
        SetResult(ExpToken, dtFloat, subNone, 8);
      } else {
        SetResultLike(ExpToken, A0);
        // The smallest or largest value of an AutoInc column is an ordinary integer, so the sub
        // type is not passed on to the result.
        if (ExpToken->SubType() == subAutoInc) ExpToken->SetSubType(subNone);
      }
      break;
    case eoCOUNT:
      // The argument is not checked, as rows can be counted for any type and for "*".
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoLIST:
      if (!Need(1)) return;
      CheckStringTypes(A0);
      if (A1) CheckStringTypes(A1);
      SetResult(ExpToken, dtBlob, subMemo, 8);
      break;

    // ---- strings ----
    case eoUPPER:
    case eoLOWER:
      if (!Need(1)) return;
      SetupParameter(A0, dtString, subNone, StringParamSize);
      CheckStringTypes(A0);
      SetStringResult(ExpToken, A0);
      break;
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
      if (!Need(2)) return;
      SetupParameter(A0, dtString, subNone, StringParamSize);
      SetupParameter(A1, dtInteger, subNone, 4);
      CheckStringTypes(A0);
      CheckIntegerTypes(A1);
      SetStringResult(ExpToken, A0);
      if (ExpToken->TokenOperator() == eoREPEAT) {
        // Only a constant count is known now and can size the result; for a computed count the
        // size set from the string argument stays.
        if (const auto Count = ConstantIntegerValue(A1)) {
          // Computed wide and clamped: a large or negative count must not wrap the size.
          const int64_t N = std::clamp<int64_t>(*Count, 0, INT32_MAX);
          // The terminator is taken off before multiplying and added once afterwards: size 11
          // repeated 3 times gives 10 * 3 + 1 = 31, and a count of 0 or below gives 1, the empty
          // text. Both factors fit in 31 bits, so the 64-bit product cannot overflow.
          const int64_t Size = (int64_t(std::max(A0->DataSize(), 1)) - 1) * N + 1;
          // Sized no larger than evaluation may ever fill: the node's buffer is allocated now,
          // and a longer result raises at evaluation.
          const int64_t Limit = std::max<int64_t>(MaxStringFunctionResultSize + 1, A0->DataSize());
          ExpToken->SetDataSize(
              int32_t(std::min<int64_t>(Size, std::min<int64_t>(Limit, INT32_MAX))));
        }
      }
      break;
    case eoCONCAT: {
      if (!Need(2)) return;
      SetupParameter(A0, dtString, subNone, StringParamSize);
      SetupParameter(A1, dtString, subNone, StringParamSize);
      CheckStringTypes(A0);
      CheckStringTypes(A1);
      // Only one of the two terminators is kept, as for the + operator: sizes 11 and 21 give 31.
      // The result is a memo as soon as one side is a BLOB.
      const int64_t Size = int64_t(A0->DataSize()) + A1->DataSize() - 1;
      const int32_t Clamped = int32_t(std::clamp<int64_t>(Size, 0, INT32_MAX));
      if (A0->DataType() == dtBlob || A1->DataType() == dtBlob)
        SetResult(ExpToken, dtBlob, subMemo, Clamped);
      else
        SetResult(ExpToken, dtString, subNone, Clamped);
      break;
    }
    case eoLENGTH:
      if (!Need(1)) return;
      SetupParameter(A0, dtString, subNone, StringParamSize);
      CheckStringTypes(A0);
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoSUBSTRING:
      if (!Need(2)) return;
      SetupParameter(A0, dtString, subNone, StringParamSize);
      SetupParameter(A1, dtInteger, subNone, 4);
      SetupParameter(A2, dtInteger, subNone, 4);
      CheckStringTypes(A0);
      CheckIntegerTypes(A1);
      if (A2) CheckIntegerTypes(A2);
      SetStringResult(ExpToken, A0);
      break;
    case eoREPLACE:
      if (!Need(3)) return;
      for (TCairnExprToken* A : {A0, A1, A2}) {
        SetupParameter(A, dtString, subNone, StringParamSize);
        CheckStringTypes(A);
      }
      // The result is shaped after the third argument here, not the first as in most of the string
      // functions above.
      SetStringResult(ExpToken, A2);
      break;
    case eoPOS:
    case eoOCCURS:
      if (!Need(2)) return;
      for (TCairnExprToken* A : {A0, A1}) {
        SetupParameter(A, dtString, subNone, StringParamSize);
        CheckStringTypes(A);
      }
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      if (!Need(2)) return;
      for (TCairnExprToken* A : {A0, A1}) {
        SetupParameter(A, dtString, subNone, StringParamSize);
        CheckStringTypes(A);
      }
      // The second argument gives the result its type and size; the first is checked as text but
      // has no influence on them.
      SetStringResult(ExpToken, A1);
      break;

    // ---- dates and times ----
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
      if (!Need(1)) return;
      SetupParameter(A0, dtTimestamp, subNone, 8);
      // The attempts run from DATE through TIME to TIMESTAMP and stop at the first that succeeds.
      // This works because a failed attempt leaves the constant as text. If none fits, the message
      // names the three types, and CheckDateTimeTypes below then covers columns and computed
      // values.
      if (IsPlainStringConstant(A0) && !ConvertConstantToDateTime(A0, dtDate) &&
          !ConvertConstantToDateTime(A0, dtTime) && !ConvertConstantToDateTime(A0, dtTimestamp))
        ExpectedTypesError(A0, DateTimeTypes(), SubPlain);
      CheckDateTimeTypes(A0);
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
      if (!Need(1)) return;
      SetupParameter(A0, dtLargeInt, subNone, 8);
      CheckNumericTypes(A0);
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoCURDATE:
      SetResult(ExpToken, dtDate, subNone, 4);
      break;
    case eoCURTIME:
      SetResult(ExpToken, dtTime, subNone, 4);
      break;
    case eoCURTIMESTAMP:
      SetResult(ExpToken, dtTimestamp, subNone, 8);
      break;
    case eoCURGUID:
      SetResult(ExpToken, dtString, subNone, 39);
      break;

    // ---- numbers ----
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
      if (!Need(1)) return;
      SetupParameter(A0, dtFloat, subNone, 8);
      CheckNumericTypes(A0);
      if (A1) {
        SetupParameter(A1, dtInteger, subNone, 4);
        CheckIntegerTypes(A1);
      }
      // ABS, ROUND and TRUNCATE return the kind of number they were given, including its sub type
      // and decimals, so a DECIMAL argument stays DECIMAL.
      SetResultLike(ExpToken, A0);
      break;
    case eoMOD:
      if (!Need(2)) return;
      SetupParameter(A0, dtInteger, subNone, 4);
      SetupParameter(A1, dtInteger, subNone, 4);
      CheckIntegerTypes(A0);
      CheckIntegerTypes(A1);
      if (A0->DataType() == dtLargeInt || A1->DataType() == dtLargeInt)
        SetResult(ExpToken, dtLargeInt, subNone, 8);
      else
        SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
    case eoATAN2:
    case eoPOWER:
      // The loop serves the functions with one argument and those with two alike; each argument
      // may be any number, and the result is FLOAT regardless.
      for (int32_t I = 0; I < ExpToken->ArgumentCount(); ++I) {
        TCairnExprToken* A = ExpToken->GetArgumentExpToken(I);
        SetupParameter(A, dtFloat, subNone, 8);
        if (A) CheckNumericTypes(A);
      }
      SetResult(ExpToken, dtFloat, subNone, 8);
      break;
    case eoCEILING:
    case eoFLOOR:
      if (!Need(1)) return;
      SetupParameter(A0, dtFloat, subNone, 8);
      CheckNumericTypes(A0);
      SetResult(ExpToken, dtLargeInt, subNone, 8);
      break;
    case eoSIGN:
      if (!Need(1)) return;
      SetupParameter(A0, dtFloat, subNone, 8);
      CheckNumericTypes(A0);
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoPI:
      SetResult(ExpToken, dtFloat, subNone, 8);
      break;
    case eoRAND:
      if (A0) {
        SetupParameter(A0, dtInteger, subNone, 4);
        CheckIntegerTypes(A0);
      }
      SetResult(ExpToken, dtFloat, subNone, 8);
      break;

    // ---- conditions ----
    case eoIF:
      if (!Need(3)) return;
      // The condition may be a BOOLEAN or an integer. It takes no part in the branch rule, which
      // looks at arguments 1 and 2 alone.
      CheckBooleanTypes(A0);
      ApplyBranchRule(ExpToken, 1, 2, "IF");
      break;
    case eoIFNULL:
      if (!Need(3)) return;
      // Argument 0 is left out, as it is only tested for NULL and need not match the type of the
      // two branches.
      ApplyBranchRule(ExpToken, 1, 2, "IFNULL");
      break;
    case eoNULLIF:
      if (!Need(2)) return;
      ApplyBranchRule(ExpToken, 0, 2, "NULLIF");
      // The extra node is added only while there are exactly two arguments. Verifying the same
      // tree again finds three and does not add another.
      if (ExpToken->ArgumentCount() == 2) {
        // Evaluation keeps the comparison of the two values here.
        auto Work = std::make_unique<TCairnExprToken>();
        Work->SetTokenType(etCONST);
        Work->SetDataType(dtBoolean);
        Work->SetDataSize(2);
        Work->SetLine(ExpToken->Line());
        Work->SetColumn(ExpToken->Column());
        Work->SetSourceObject(ExpToken->SourceObject());
        Work->SetUpperExpToken(ExpToken);
        // Ownership passes from the unique_ptr to the function node here, so nothing may be done
        // through Work afterwards.
        ExpToken->AddArgumentExpToken(Work.release());
      }
      break;
    case eoCOALESCE:
      if (!Need(1)) return;
      ApplyBranchRule(ExpToken, 0, ExpToken->ArgumentCount(), "COALESCE");
      break;
    case eoCASEOPTION:
      // Each argument is a condition and may be an integer as well as a BOOLEAN; the node as a
      // whole is BOOLEAN.
      for (int32_t I = 0; I < ExpToken->ArgumentCount(); ++I)
        if (TCairnExprToken* Condition = ExpToken->GetArgumentExpToken(I))
          CheckBooleanTypes(Condition);
      SetResult(ExpToken, dtBoolean, subNone, 2);
      break;
    case eoCASERESULT:
      if (!Need(1)) return;
      ApplyBranchRule(ExpToken, 0, ExpToken->ArgumentCount(), "CASE..THEN");
      break;
    case eoCASE:
      if (!A1) return;
      // The second argument was verified by the loop at the top and carries the type agreed on by
      // its branches, so CASE just repeats it.
      SetResultLike(ExpToken, A1);
      TransformBoolean(ExpToken);
      break;

    // ---- text search, identity, conversion ----
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      if (!Need(2)) return;
      SetupParameter(A0, dtString, subNone, StringParamSize);
      CheckStringTypes(A0);
      // The argument must still be a column node here. It is, because a column below a function is
      // not in a boolean place and so has not been rewritten into a comparison.
      CheckFieldTokenType(A1);
      if (ExpToken->TokenOperator() == eoTEXTSEARCH) {
        SetResult(ExpToken, dtBoolean, subNone, 2);
        // Must follow SetResult, as the decision depends on the BOOLEAN type just assigned.
        // TEXTOCCURS returns a count and is not transformed.
        TransformBoolean(ExpToken);
      } else {
        SetResult(ExpToken, dtInteger, subNone, 4);
      }
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      if (!Need(1)) return;
      CheckConstantTokenType(A0);
      SetupParameter(A0, dtString, subNone, StringParamSize);
      CheckStringTypes(A0);
      // The table is attached once: a node that already has a data source keeps it when verified
      // again. A parameter gives no table name at this point, so no source is looked up for it.
      if (FOnAddSourceTable && !ExpToken->DataSource() && IsPlainStringConstant(A0))
        ExpToken->SetDataSource(FOnAddSourceTable(*ExpToken, A0->StringValue()));
      SetResult(ExpToken, dtInteger, subNone, 4);
      break;
    case eoCAST:
      if (!Need(1)) return;
      // A parameter or a NULL constant has no type worth judging, and either can be cast to any
      // target. For the rest, the target type is the one already stored in the CAST node.
      if (!A0->IsParameter() && !(A0->TokenType() == etCONST && A0->IsNull()))
        CheckCastTypes(A0, ExpToken, FAllowUnknownTypes);
      // The size can be settled only after the source has been accepted, because without a
      // declared length it is taken from the source.
      VerifyDataTypeToken(ExpToken);
      TransformBoolean(ExpToken);
      break;
    case eoCUSTOMFUNC:
      VerifyCustomFunction(ExpToken);
      break;
    default:
      break;
  }
}

void RURADIREdorUrederov::VerifyCustomFunction(TCairnExprToken* ExpToken) {
  // The function is looked up by the name in the token. When it is not found, the arguments go
  // unchecked here and the node keeps the type it came with.
  const auto Info = FindCustomFunction(ExpToken->TokenLiteral());
  if (Info) {
    // The shorter of the two lists bounds the loop, so neither missing nor surplus arguments cause
    // a read past the declared parameters.
    const int32_t Count =
        std::min<int32_t>(ExpToken->ArgumentCount(), int32_t(Info->Params.size()));
    for (int32_t I = 0; I < Count; ++I) {
      TCairnExprToken* Argument = ExpToken->GetArgumentExpToken(I);
      if (!Argument) continue;
      const TCairnCustomFunctionParam& Param = Info->Params[size_t(I)];
      // Stands in for the declared parameter so that the ordinary two-sided argument check can be
      // used. It borrows the position of the argument and the name of the function, which gives an
      // error on the declared side a place and a word as well.
      TCairnExprToken Declared;
      Declared.SetTokenType(etCONST);
      Declared.SetTokenLiteral(ExpToken->TokenLiteral());
      Declared.SetLine(Argument->Line());
      Declared.SetColumn(Argument->Column());
      Declared.SetDataType(Param.DataType);
      Declared.SetSubType(Param.SubType);
      Declared.SetDataSize(MaxFieldSizeOfType(Param.DataType, Param.SubType));
      // A parameter passed to a custom function is described by the declared type.
      if (FSetupParameters && Argument->IsParameter()) Argument->CopyAttributes(Declared);
      // The argument is the right-hand side, so a mismatch is reported at the argument.
      CheckArgumentTypes(&Declared, Argument, FAllowUnknownTypes);
    }
    SetResult(ExpToken, Info->ResultType, Info->ResultSubType,
              MaxFieldSizeOfType(Info->ResultType, Info->ResultSubType));
  }
  TransformBoolean(ExpToken);
}

// Finds one common type for arguments that are alternatives of each other, such as the two results
// of IF. Neighbours are checked in pairs, then the branch with the largest value decides the type
// of the node. Name appears only in the error text.
void RURADIREdorUrederov::ApplyBranchRule(TCairnExprToken* ExpToken, int32_t FirstArgument,
                                          int32_t ArgumentCount, std::string_view Name) {
  std::vector<TCairnExprToken*> Branches;
  for (int32_t I = FirstArgument; I < FirstArgument + ArgumentCount; ++I)
    if (TCairnExprToken* A = ExpToken->GetArgumentExpToken(I)) Branches.push_back(A);
  if (Branches.empty()) return;

  // With nothing but NULL constants there is no branch to take a type from, so this is refused
  // before the choice below.
  const bool AllNull = std::all_of(Branches.begin(), Branches.end(), [](const TCairnExprToken* A) {
    return A->TokenType() == etCONST && A->IsNull();
  });
  if (AllNull)
    GeneralError(Branches.front(), "At least one of the " + std::string(Name) +
                                       " expression arguments must be a non-NULL value");

  // Checking neighbours is enough work for n branches in n - 1 steps: A, B, C are tested as A with
  // B and B with C. Unknown types are let through regardless of the caller's option, so that a
  // NULL may stand between typed branches. A single branch skips the loop.
  for (size_t I = 0; I + 1 < Branches.size(); ++I) {
    TCairnExprToken* A = Branches[I];
    TCairnExprToken* B = Branches[I + 1];
    VerifyDateTimeLiteral(A, B);
    VerifyDateTimeLiteral(B, A);
    if (FSetupParameters)
      CheckArgumentParamTypes(A, B, true);
    else
      CheckArgumentTypes(A, B, true);
  }

  const TCairnExprToken* Chosen = Branches.front();
  for (const TCairnExprToken* A : Branches) {
    // A larger size wins, and at equal size more decimals win; otherwise the earlier branch stays.
    // SMALLINT (2) beside INTEGER (4) gives INTEGER, and two DECIMALs of 34 bytes with 2 and 4
    // places give 4.
    if (A->DataSize() > Chosen->DataSize() ||
        (A->DataSize() >= Chosen->DataSize() && A->DataDecimals() > Chosen->DataDecimals()))
      Chosen = A;
  }
  SetResultLike(ExpToken, Chosen);
  // The IF or CASE result may itself stand in a condition, and its type is known only from here
  // on.
  TransformBoolean(ExpToken);
}

// Turns a BOOLEAN or integer value that stands as a condition into "value = TRUE", so that an AND,
// OR or NOT above it gets a BOOLEAN. Verifying the tree again does not wrap it twice: the node is
// then a comparison, and a value below "=" is not in a boolean place.
void RURADIREdorUrederov::TransformBoolean(TCairnExprToken* ExpToken) {
  // A "?" parameter keeps its identity: the statement's parameter list points at it, and the
  // values bound later must land in the node itself, not in a comparison built around it.
  if (!FTransformBooleans || ExpToken->IsParameter()) return;
  const uint8_t T = ExpToken->DataType();
  if (T != dtBoolean && T != dtSmallInt && T != dtInteger && T != dtWord && T != dtLargeInt) return;
  // A node without a parent is the whole expression and counts as a condition. Below a parent,
  // only the operands of NOT, AND and OR do; a column inside a function or a comparison stays as
  // it is.
  if (const TCairnExprToken* Parent = ExpToken->UpperExpToken()) {
    const bool BooleanPlace =
        (Parent->TokenType() == etUNARY && Parent->TokenOperator() == eoNOT) ||
        (Parent->TokenType() == etBINARY &&
         (Parent->TokenOperator() == eoAND || Parent->TokenOperator() == eoOR));
    if (!BooleanPlace) return;
  }

  // The node keeps its identity (its parent and the caller point at it) and becomes "= TRUE";
  // a copy takes over what it was.
  auto Value = std::make_unique<TCairnExprToken>();
  // The copy has to be made before anything on the original is cleared below, as it is the only
  // record of the old node.
  Value->Copy(*ExpToken);
  Value->SetLine(ExpToken->Line());
  Value->SetColumn(ExpToken->Column());
  Value->SetFunctionDefinition(ExpToken->FunctionDefinition());
  Value->SetParamExpToken(ExpToken->ParamExpToken());
  Value->SetUpperExpToken(ExpToken);
  // Whatever hung below the old node now belongs below the copy, so the upward links are moved to
  // it. Left alone, they would name the comparison as parent and skip a level.
  if (Value->LeftExpToken()) Value->LeftExpToken()->SetUpperExpToken(Value.get());
  if (Value->RightExpToken()) Value->RightExpToken()->SetUpperExpToken(Value.get());
  for (TCairnExprToken* Argument : Value->ArgumentExpTokens())
    if (Argument) Argument->SetUpperExpToken(Value.get());

  auto True = std::make_unique<TCairnExprToken>();
  True->SetTokenType(etCONST);
  True->SetTokenLiteral("TRUE");
  True->SetDataType(dtBoolean);
  True->SetBooleanValue(true);
  True->SetLine(ExpToken->Line());
  True->SetColumn(ExpToken->Column());
  True->SetSourceObject(ExpToken->SourceObject());
  True->SetUpperExpToken(ExpToken);

  // From here the original node is rewritten. Each trace of the former column, constant or
  // function is cleared, so that later code does not take the "=" for a field or a function call.
  ExpToken->SetTokenType(etBINARY);
  ExpToken->SetTokenOperator(eoEQ);
  ExpToken->SetTokenLiteral("=");
  ExpToken->ClearArgumentExpTokens();
  ExpToken->SetFieldName("");
  ExpToken->SetFieldNumber(0);
  ExpToken->SetSourceAlias("");
  ExpToken->SetDataSource(nullptr);
  ExpToken->SetIsParameter(false);
  ExpToken->SetIsNull(false);
  ExpToken->SetInvalidValue(false);
  ExpToken->SetPartialLength(0);
  ExpToken->SetCaseInsensitive(false);
  ExpToken->SetFunctionDefinition(nullptr);
  ExpToken->SetParamExpToken(nullptr);
  SetResult(ExpToken, dtBoolean, subNone, 2);
  // Both operands are handed over by release, which makes the comparison node their owner; their
  // parent links were set to it above.
  ExpToken->SetLeftExpToken(Value.release());
  ExpToken->SetRightExpToken(True.release());
}

// Converts a string constant on the right to the date type on the left. It looks in one direction
// only, so callers run it a second time with the sides exchanged. Columns, parameters and NULL
// constants are left for the type checks.
void RURADIREdorUrederov::VerifyDateTimeLiteral(TCairnExprToken* Left, TCairnExprToken* Right) {
  if (!Left || !Right) return;
  const uint8_t T = Left->DataType();
  if (T != dtDate && T != dtTime && T != dtTimestamp) return;
  if (!IsPlainStringConstant(Right)) return;
  // The literal takes exactly the type of the other side: beside a TIME column the text has to
  // read as a TIME. Text that does not convert is reported at the literal, not at the operator.
  if (!ConvertConstantToDateTime(Right, T)) ExpectedTypesError(Right, DateTimeTypes(), SubPlain);
  // Has to come after the conversion, which resets the decimals to 0.
  Right->SetDataDecimals(Left->DataDecimals());
}

// Settles the size and decimals of a CAST target from its declared length and scale, or from the
// source when none is given. The data type and sub type themselves are taken as they stand in the
// node.
void RURADIREdorUrederov::VerifyDataTypeToken(TCairnExprToken* ExpToken) {
  if (!ExpToken) return;
  TCairnExprToken* Source = ExpToken->GetArgumentExpToken(0);
  TCairnExprToken* Length = ExpToken->GetArgumentExpToken(1);
  TCairnExprToken* Scale = ExpToken->GetArgumentExpToken(2);
  static const std::string LengthMessage =
      "Length argument must be greater than 0 and less than or equal to " +
      std::to_string(MaxDeclaredLength);

  // A length that is an integer expression but not a constant passes the type check and then
  // yields 0, which falls below the minimum of 1 and raises the length error.
  auto LengthValue = [this](TCairnExprToken* N) -> int64_t {
    CheckIntegerTypes(N);
    return ConstantIntegerValue(N).value_or(0);
  };

  switch (ExpToken->DataType()) {
    case dtString:
      if (ExpToken->SubType() == subGUID) {
        ExpToken->SetDataSize(39);
      } else if (Length) {
        const int64_t N = LengthValue(Length);
        // A wide string counts double against the limit, so a length of 20 is measured as 40.
        const int64_t Measured = ExpToken->SubType() == subWide ? 2 * N : N;
        if (Measured < 1 || Measured > MaxDeclaredLength) GeneralError(ExpToken, LengthMessage);
        // One byte more than the declared length, for the terminating zero: a length of 20 is
        // stored as 21. The source's size used below already counts its terminator and is taken
        // unchanged.
        ExpToken->SetDataSize(int32_t(N + 1));
      } else {
        ExpToken->SetDataSize(Source ? Source->DataSize() : 10);
      }
      break;
    case dtBytes:
    case dtVarBytes: {
      // Byte strings have no terminator, so the length is stored as given. A size inherited from
      // the source has to pass the same range check as a written one.
      const int64_t N = Length ? LengthValue(Length) : (Source ? Source->DataSize() : 10);
      if (N < 1 || N > MaxDeclaredLength) GeneralError(ExpToken, LengthMessage);
      ExpToken->SetDataSize(int32_t(N));
      break;
    }
    case dtDecimal:
      ExpToken->SetDataSize(34);
      // The scale is used only when a length was given with it; otherwise the decimals of the node
      // stay as they were.
      if (Length && Scale) {
        // A scale that is no integer constant has no valid value.
        CheckIntegerTypes(Scale);
        // The substitute is -1 and not 0, because 0 is a valid scale and would let a computed
        // scale slip through. The upper bound of 4 agrees with DECIMAL values being computed as
        // integers scaled by 10,000.
        const int64_t N = ConstantIntegerValue(Scale).value_or(-1);
        if (N < 0 || N > 4)
          GeneralError(Scale,
                       "Scale argument must be an integer less than or equal to 4 but greater "
                       "than or equal to 0");
        ExpToken->SetDataDecimals(uint8_t(N));
      }
      break;
    case dtBlob:
      if (Source) ExpToken->SetDataSize(Source->DataSize());
      break;
    default:
      // Types with a fixed size get it whatever length was written; for a type without one the
      // size is not touched.
      if (const int32_t Size = StoredSizeOfType(ExpToken->DataType())) ExpToken->SetDataSize(Size);
      break;
  }
}

// ---- checks ----

void RURADIREdorUrederov::CheckTypes(TCairnExprToken* ExpToken, const TCairnTypeSet& ValidDataTypes,
                                     const TCairnTypeSet& ValidSubTypes, bool AllowUnknownTypes) {
  if (!ExpToken) return;
  if (ValidDataTypes.test(ExpToken->DataType()) && ValidSubTypes.test(ExpToken->SubType())) return;
  // dtNone is what an operand has whose type is not known; it passes only where the caller permits
  // it.
  if (AllowUnknownTypes && ExpToken->DataType() == dtNone) return;
  ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

void RURADIREdorUrederov::CheckUnaryTypes(TCairnExprToken* ExpToken, TCairnExprOperator Operator) {
  // NOT takes a BOOLEAN and no integer, unlike CheckBooleanTypes; an integer column gets through
  // only after TransformBoolean has made it a comparison. Other unary operators need a number.
  if (Operator == eoNOT)
    CheckTypesDefault(ExpToken, MakeTypeSet({dtBoolean}), SubPlain);
  else
    CheckTypesDefault(ExpToken, NumericTypes(), SubNumber);
}

void RURADIREdorUrederov::CheckBinaryParamTypes(TCairnExprOperator Operator, TCairnExprToken* Left,
                                                TCairnExprToken* Right) {
  // Two parameters cannot describe each other, so "? = ?" is refused. The error has to stop the
  // method here, or the left would copy an empty description from the right.
  if (Left->IsParameter() && Right->IsParameter())
    GeneralError(Left, "Cannot infer parameter type");
  // The parameter takes the description of the other operand, so in a comparison with a column it
  // gets the type of that column. The regular check afterwards still decides whether the operator
  // accepts the pair.
  if (Left->IsParameter())
    Left->CopyAttributes(*Right);
  else if (Right->IsParameter())
    Right->CopyAttributes(*Left);
  CheckBinaryTypes(Operator, Left, Right);
}

void RURADIREdorUrederov::CheckBinaryTypes(TCairnExprOperator Operator, TCairnExprToken* Left,
                                           TCairnExprToken* Right) {
  // The left operand is first held against what the operator accepts at all; then Types and Subs
  // are filled with what may stand on the right of that left type. CheckRight stays or becomes
  // false when the left has no known type, since nothing can then be demanded of the right.
  TCairnTypeSet Types, Subs;
  bool CheckRight = false;
  const uint8_t LT = Left->DataType();
  switch (Operator) {
    case eoEQ:
    case eoNE:
      CheckTypesDefault(Left, AllTypes(), SubAnyEqual);
      CheckRight = ComparisonRightSets(Left, Right, false, Types, Subs);
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE: {
      TCairnTypeSet Ordered = AllTypes();
      // BOOLEAN values have no order, and the sub type list leaves out graphics for the same
      // reason.
      Ordered.reset(dtBoolean);
      CheckTypesDefault(Left, Ordered,
                        MakeTypeSet({subNone, subMoney, subMemo, subAutoInc, subFixed, subGUID}));
      CheckRight = ComparisonRightSets(Left, Right, true, Types, Subs);
      break;
    }
    case eoAND:
    case eoOR:
      CheckTypesDefault(Left, MakeTypeSet({dtBoolean}), SubPlain);
      Types = MakeTypeSet({dtBoolean});
      Subs = SubPlain;
      CheckRight = LT == dtBoolean;
      break;
    case eoADD:
      CheckTypesDefault(
          Left, Union(MakeTypeSet({dtString, dtDate, dtBlob, dtTime, dtTimestamp}), NumericTypes()),
          MakeTypeSet({subNone, subMoney, subMemo, subAutoInc, subFixed, subGUID}));
      // Only a count may be added to a date or time, so DATE + DATE is refused here although both
      // operands pass the left-side check.
      if (LT == dtDate || LT == dtTime || LT == dtTimestamp) {
        Types = IntegerTypes();
        Subs = SubInteger;
        CheckRight = true;
      } else if (LT == dtBlob && Left->SubType() != subMemo) {
        CheckRight = true;  // empty sets: nothing may be added to a non-memo BLOB
      } else if (IsStringOrMemoNode(Left)) {
        CheckRight = ComparisonRightSets(Left, Right, false, Types, Subs);
      } else if (IsIntegerType(LT)) {
        // The mirror of the case above: an integer on the left may be followed by a date or time,
        // which makes 5 + DATE valid.
        Types = Union(MakeTypeSet({dtDate, dtTime, dtTimestamp}), NumericTypes());
        Subs = SubNumber;
        CheckRight = true;
      } else if (LT == dtFloat || LT == dtDecimal) {
        Types = NumericTypes();
        Subs = SubNumber;
        CheckRight = true;
      }
      break;
    case eoSUB:
      CheckTypesDefault(Left, Union(DateTimeTypes(), NumericTypes()), SubNumber);
      CheckRight = true;
      if (LT == dtDate) {
        Types = Union(MakeTypeSet({dtDate}), IntegerTypes());
        Subs = SubInteger;
      } else if (IsNumericType(LT)) {
        // Numbers may only be followed by numbers, so 5 - DATE is an error while 5 + DATE is not.
        Types = NumericTypes();
        Subs = SubNumber;
      } else if (LT == dtTime) {
        Types = Union(MakeTypeSet({dtTime}), IntegerTypes());
        Subs = SubInteger;
      } else if (LT == dtTimestamp) {
        // A TIMESTAMP is the widest left side of a subtraction: a DATE, a TIME, another TIMESTAMP
        // or an integer may follow it. A DATE or TIME accepts its own type and integers only.
        Types = Union(DateTimeTypes(), IntegerTypes());
        Subs = SubInteger;
      } else {
        CheckRight = false;
      }
      break;
    case eoMUL:
    case eoDIV:
      CheckTypesDefault(Left, NumericTypes(), SubNumber);
      Types = NumericTypes();
      Subs = SubNumber;
      CheckRight = IsNumericType(LT);
      break;
    case eoMOD:
      CheckTypesDefault(Left, IntegerTypes(), SubInteger);
      Types = IntegerTypes();
      Subs = SubInteger;
      CheckRight = IsIntegerType(LT);
      break;
    default:
      break;
  }
  if (CheckRight) CheckTypesDefault(Right, Types, Subs);
}

void RURADIREdorUrederov::CheckArgumentParamTypes(TCairnExprToken* Left, TCairnExprToken* Right,
                                                  bool AllowUnknownTypes) {
  // Runs before the check, so that a parameter on the left is judged by the description of its
  // right-hand neighbour.
  if (Left->IsParameter()) Left->CopyAttributes(*Right);
  CheckArgumentTypes(Left, Right, AllowUnknownTypes);
}

// Checks two values that stand for the same thing, such as two branches or a declared and a passed
// argument. It resembles the rules for "=", but the left side decides in more detail which BLOBs
// may follow, and the unknown-type option comes from the caller.
void RURADIREdorUrederov::CheckArgumentTypes(TCairnExprToken* Left, TCairnExprToken* Right,
                                             bool AllowUnknownTypes) {
  CheckTypes(Left, AllTypes(), SubAnyEqual, AllowUnknownTypes);
  TCairnTypeSet Types, Subs;
  const uint8_t LT = Left->DataType();
  if (LT == dtString) {
    if (Right->DataType() == dtString) {
      Types = MakeTypeSet({dtString});
      Subs = SubString;
    } else {
      Types = MakeTypeSet({dtString, dtBlob});
      Subs = SubStringOrMemo;
    }
  } else if (LT == dtDate || LT == dtTimestamp) {
    Types = MakeTypeSet({dtDate, dtTimestamp});
    Subs = SubPlain;
  } else if (LT == dtBlob) {
    // A plain or graphic BLOB accepts any BLOB but no string, whereas the memo branches below
    // accept strings and memos and refuse the other BLOBs.
    if (Left->SubType() != subMemo) {
      Types = MakeTypeSet({dtBlob});
      Subs = MakeTypeSet({subNone, subMemo, subGraphic});
    } else if (Right->DataType() == dtString) {
      Types = MakeTypeSet({dtString});
      Subs = SubString;
    } else {
      Types = MakeTypeSet({dtBlob});
      Subs = MakeTypeSet({subMemo});
    }
  } else if (LT == dtBoolean) {
    // BOOLEAN and integers may be mixed in either order, as in comparisons, so IF may return TRUE
    // in one branch and 0 in the other.
    Types = Union(MakeTypeSet({dtBoolean}), IntegerTypes());
    Subs = SubInteger;
  } else if (IsIntegerType(LT)) {
    Types = Union(MakeTypeSet({dtBoolean}), NumericTypes());
    Subs = SubNumber;
  } else if (LT == dtFloat || LT == dtDecimal) {
    Types = NumericTypes();
    Subs = SubNumber;
  } else if (LT == dtBytes || LT == dtVarBytes) {
    Types = MakeTypeSet({dtBytes, dtVarBytes});
    Subs = SubPlain;
  } else if (LT == dtTime) {
    Types = MakeTypeSet({dtTime});
    Subs = SubPlain;
  } else {
    return;
  }
  CheckTypes(Right, Types, Subs, AllowUnknownTypes);
}

// Decides by the target type which sources can be converted at all. Whether a particular text
// really holds a date or a number is not known here and is left to evaluation.
void RURADIREdorUrederov::CheckCastTypes(TCairnExprToken* SourceToken, TCairnExprToken* TargetToken,
                                         bool AllowUnknownTypes) {
  const TCairnTypeSet SubCast = MakeTypeSet({subNone, subFixed});
  switch (TargetToken->DataType()) {
    case dtDate:
      CheckTypes(SourceToken, MakeTypeSet({dtString, dtDate, dtBytes, dtTimestamp, dtVarBytes}),
                 SubCast, AllowUnknownTypes);
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtDecimal:
    case dtWord:
    case dtLargeInt:
      // Numbers and BOOLEAN share one rule: they can be made from each other, from text and from
      // byte strings, but not from dates, times or BLOBs.
      CheckTypes(SourceToken,
                 Union(MakeTypeSet({dtString, dtBoolean, dtBytes, dtVarBytes}), NumericTypes()),
                 MakeTypeSet({subNone, subMoney, subAutoInc, subFixed}), AllowUnknownTypes);
      break;
    case dtTime:
      CheckTypes(SourceToken, MakeTypeSet({dtString, dtBytes, dtTime, dtTimestamp, dtVarBytes}),
                 SubCast, AllowUnknownTypes);
      break;
    case dtTimestamp:
      CheckTypes(SourceToken,
                 MakeTypeSet({dtString, dtDate, dtBytes, dtTime, dtTimestamp, dtVarBytes}), SubCast,
                 AllowUnknownTypes);
      break;
    default:
      break;  // strings, BLOBs and byte strings take anything
  }
}

void RURADIREdorUrederov::CheckStringTypes(TCairnExprToken* ExpToken) {
  if (!ExpToken) return;
  // Two separate checks, since one with both types and the joined sub types would also accept a
  // plain BLOB, dtBlob with subNone. An operand that is no string is reported against the memo
  // rule, so the message reads "NULL, Memo".
  if (ExpToken->DataType() == dtString)
    CheckTypesDefault(ExpToken, MakeTypeSet({dtString}), SubString);
  else
    CheckTypesDefault(ExpToken, MakeTypeSet({dtBlob}), MakeTypeSet({subMemo}));
}

void RURADIREdorUrederov::CheckBlobTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, MakeTypeSet({dtBlob}), MakeTypeSet({subNone, subMemo, subGraphic}));
}

void RURADIREdorUrederov::CheckStringNumericDateTimeTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken,
                    Union(Union(MakeTypeSet({dtString}), DateTimeTypes()), NumericTypes()),
                    MakeTypeSet({subNone, subMoney, subAutoInc, subFixed, subGUID}));
}

void RURADIREdorUrederov::CheckBooleanTypes(TCairnExprToken* ExpToken) {
  // Accepts integers beside BOOLEAN, because the conditions of IF and CASE are not rewritten into
  // comparisons: their parent is a function, not NOT, AND or OR.
  CheckTypesDefault(ExpToken, Union(MakeTypeSet({dtBoolean}), IntegerTypes()), SubInteger);
}

void RURADIREdorUrederov::CheckNumericTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, NumericTypes(), SubNumber);
}

void RURADIREdorUrederov::CheckNumericDateTimeTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, Union(DateTimeTypes(), NumericTypes()), SubNumber);
}

void RURADIREdorUrederov::CheckIntegerTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, IntegerTypes(), SubInteger);
}

void RURADIREdorUrederov::CheckDateTimeTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, DateTimeTypes(), SubPlain);
}

void RURADIREdorUrederov::CheckFieldTokenType(TCairnExprToken* ExpToken) {
  // Looks at the kind of node and not at its type, so an expression of the right type that is not
  // a plain column is still refused. A null token passes.
  if (ExpToken && ExpToken->TokenType() != etFIELD)
    ExpectedTokenTypesError(ExpToken, ExprTokenTypeBit(etFIELD));
}

void RURADIREdorUrederov::CheckConstantTokenType(TCairnExprToken* ExpToken) {
  // Asks for the node kind alone; a parameter or a NULL constant is told apart later, by
  // IsPlainStringConstant.
  if (ExpToken && ExpToken->TokenType() != etCONST)
    ExpectedTokenTypesError(ExpToken, ExprTokenTypeBit(etCONST));
}

void RURADIREdorUrederov::CheckFieldConstantTokenType(TCairnExprToken* ExpToken) {
  if (ExpToken && ExpToken->TokenType() != etFIELD && ExpToken->TokenType() != etCONST)
    ExpectedTokenTypesError(ExpToken, ExprTokenTypeBit(etFIELD) | ExprTokenTypeBit(etCONST));
}

// ---- errors ----

void RURADIREdorUrederov::ExpectedTypesError(const TCairnExprToken* ExpToken,
                                             const TCairnTypeSet& ExpectedDataTypes,
                                             const TCairnTypeSet& ExpectedSubTypes) {
  // Uses the position of the operand at fault and quotes its token, so callers pass the offending
  // operand and not the operator above it.
  GeneralError(ExpToken->Line(), ExpToken->Column(),
               "Expected " + ExpectedTypesText(ExpectedDataTypes, ExpectedSubTypes) +
                   " expression but instead found " + ExpToken->TokenLiteral());
}

void RURADIREdorUrederov::ExpectedTokenTypesError(const TCairnExprToken* ExpToken,
                                                  TCairnExprTokenTypeSet ExpectedTokenTypes) {
  GeneralError(ExpToken->Line(), ExpToken->Column(),
               "Expected " + ExpectedTokenTypesText(ExpectedTokenTypes) + " but instead found " +
                   ExpToken->TokenLiteral());
}

void RURADIREdorUrederov::ExpectedExpressionError(const TCairnExprToken* ExpToken,
                                                  std::string_view ExpectedExpression) {
  GeneralError(ExpToken->Line(), ExpToken->Column(),
               "Expected " + std::string(ExpectedExpression) + " but instead found " +
                   ExpToken->TokenLiteral());
}

void RURADIREdorUrederov::GeneralError(int32_t Line, int32_t Column,
                                       std::string_view ErrorMessage) {
  // The other error helpers end here. The checks go on as if they had passed once a call comes
  // back, so this must leave by raising and not return.
  RaiseExprError(FErrorCode, FErrorDBName, FErrorTableName,
                 std::string(ErrorMessage) + " in " + FErrorContext, Line, Column);
}

void RURADIREdorUrederov::GeneralError(const TCairnExprToken* ExpToken,
                                       std::string_view ErrorMessage) {
  // Used for faults of a whole expression: the position comes from a token found through the node,
  // and from the node itself when the search finds none.
  const TCairnExprToken* At = FindLastPositionToken(ExpToken);
  if (!At) At = ExpToken;
  GeneralError(At->Line(), At->Column(), ErrorMessage);
}

}  // namespace cairn
