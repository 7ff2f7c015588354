/*
 * Walks an expression tree from the leaves up, checks that operand and argument types fit
 * together, and writes the resulting type, sub type, size and decimals into operator and function
 * nodes. VerifyExpression keeps the run's switches in members and starts VerifyToken, which links
 * a node to its parent and passes it to the method for its kind. Those methods verify children
 * first, convert string constants that stand beside dates, infer parameter types if asked, then
 * check and set the result. Bare Boolean or integer conditions are rewritten as comparisons with
 * TRUE. A mismatch throws, leaving the tree partly changed.
 */
#include "engine/sql/expr/expr_verifier.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/access/support/conversions.h"
#include "engine/sql/expr/expr_errors.h"
#include "engine/sql/expr/expr_functions.h"
#include "engine/sql/expr/expr_tree.h"
#include "engine/sql/expr/function_catalogue.h"

namespace cairn {

namespace {

// Engine data types and sub types.
constexpr uint8_t ftUnknown = 0;
// These values double as positions in a TCairnTypeSet: checks test a node's DataType() and
// SubType() directly against the sets, so two entries of one list must not share a number.
constexpr uint8_t ftString = 1;
constexpr uint8_t ftDate = 2;
constexpr uint8_t ftBlob = 3;
constexpr uint8_t ftBoolean = 4;
constexpr uint8_t ftSmallInt = 5;
constexpr uint8_t ftInteger = 6;
constexpr uint8_t ftFloat = 7;
constexpr uint8_t ftDecimal = 8;
constexpr uint8_t ftBytes = 9;
constexpr uint8_t ftTime = 10;
constexpr uint8_t ftTimestamp = 11;
constexpr uint8_t ftWord = 12;
constexpr uint8_t ftVarBytes = 15;
constexpr uint8_t ftLargeInt = 18;

constexpr uint8_t stNone = 0;
constexpr uint8_t stMoney = 21;
constexpr uint8_t stMemo = 22;
constexpr uint8_t stGraphic = 26;
constexpr uint8_t stAutoInc = 29;
constexpr uint8_t stFixed = 31;
constexpr uint8_t stWide = 32;
constexpr uint8_t stGUID = 50;

// A parameter in a string, integer, float or millisecond place gets these sizes.
constexpr int32_t StringParamSize = 512;

// AutoInc is a sub type of ftInteger, so it counts as an integer here.
bool IsIntegerType(uint8_t T) {
  return T == ftSmallInt || T == ftInteger || T == ftWord || T == ftLargeInt;
}
bool IsNumericType(uint8_t T) {
  return IsIntegerType(T) || T == ftFloat || T == ftDecimal;
}
bool IsStringOrMemoNode(const TCairnExprToken* N) {
  return N->DataType() == ftString || (N->DataType() == ftBlob && N->SubType() == stMemo);
}

// A is taken by value, so the shared static sets passed in stay unchanged while the copy is
// widened.
TCairnTypeSet Union(TCairnTypeSet A, const TCairnTypeSet& B) {
  return A |= B;
}

const TCairnTypeSet& IntegerTypes() {
  static const TCairnTypeSet S = MakeTypeSet({ftSmallInt, ftInteger, ftWord, ftLargeInt});
  return S;
}
const TCairnTypeSet& NumericTypes() {
  static const TCairnTypeSet S =
      MakeTypeSet({ftSmallInt, ftInteger, ftFloat, ftDecimal, ftWord, ftLargeInt});
  return S;
}
const TCairnTypeSet& AllTypes() {
  static const TCairnTypeSet S =
      MakeTypeSet({ftString, ftDate, ftBlob, ftBoolean, ftSmallInt, ftInteger, ftFloat, ftDecimal,
                   ftBytes, ftTime, ftTimestamp, ftWord, ftVarBytes, ftLargeInt});
  return S;
}
const TCairnTypeSet& DateTimeTypes() {
  static const TCairnTypeSet S = MakeTypeSet({ftDate, ftTime, ftTimestamp});
  return S;
}

// A sub type set is tested separately from the type set it goes with, so a check admits every
// pairing of the two. SubNumber with NumericTypes accepts Currency (ftFloat with stMoney) and
// AutoInc, while SubInteger shuts money out.
const TCairnTypeSet SubPlain = MakeTypeSet({stNone});
const TCairnTypeSet SubNumber = MakeTypeSet({stNone, stMoney, stAutoInc});
const TCairnTypeSet SubInteger = MakeTypeSet({stNone, stAutoInc});
const TCairnTypeSet SubString = MakeTypeSet({stNone, stFixed, stGUID});
const TCairnTypeSet SubStringOrMemo = MakeTypeSet({stNone, stMemo, stFixed, stGUID});
const TCairnTypeSet SubAnyEqual =
    MakeTypeSet({stNone, stMoney, stMemo, stGraphic, stAutoInc, stFixed, stGUID});

// Names of (type, sub type) pairs in the order messages list them.
struct TTypeName {
  uint8_t DataType;
  uint8_t SubType;
  const char* Name;
};
// ExpectedTypesText scans this table from the top, so a pair without a row is never named in a
// message, even where a check accepts it.
constexpr TTypeName TypeNames[] = {
    {ftString, stFixed, "FixedChar"},   {ftString, stGUID, "GUID"},
    {ftString, stNone, "String"},       {ftBytes, stNone, "Bytes"},
    {ftVarBytes, stNone, "VarBytes"},   {ftBoolean, stNone, "Boolean"},
    {ftSmallInt, stNone, "SmallInt"},   {ftWord, stNone, "Word"},
    {ftInteger, stAutoInc, "AutoInc"},  {ftInteger, stNone, "Integer"},
    {ftLargeInt, stNone, "LargeInt"},   {ftFloat, stMoney, "Currency"},
    {ftFloat, stNone, "Float"},         {ftDecimal, stNone, "BCD"},
    {ftDate, stNone, "Date"},           {ftTime, stNone, "Time"},
    {ftTimestamp, stNone, "Timestamp"}, {ftBlob, stMemo, "Memo"},
    {ftBlob, stGraphic, "Graphic"},     {ftBlob, stNone, "BLOB"},
};

// "a, b, c" with ", or " before the last of several.
std::string JoinWithOr(const std::vector<std::string>& Items) {
  // Two names give "column name, or constant value"; a single name stands alone, and an empty list
  // gives empty text.
  std::string Text;
  for (size_t I = 0; I < Items.size(); ++I) {
    if (I > 0) Text += (Items.size() > 1 && I + 1 == Items.size()) ? ", or " : ", ";
    Text += Items[I];
  }
  return Text;
}

int32_t StoredSizeOfType(uint8_t DataType) {
  switch (DataType) {
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftBlob:
    case ftFloat:
    case ftTimestamp:
    case ftLargeInt:
      return 8;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftDecimal:
      return 34;
    default:
      return 0;
  }
}

// The value of an integer constant, when the node is one.
std::optional<int64_t> ConstantIntegerValue(const TCairnExprToken* N) {
  // A parameter or a NULL has no usable value at this stage. Callers that need a number choose
  // their own fallback for nullopt, such as 0 for a length or -1 for a scale.
  if (!N || N->TokenType() != etCONST || N->IsParameter() || N->IsNull()) return std::nullopt;
  switch (N->DataType()) {
    case ftSmallInt:
      return N->Int16Value();
    case ftWord:
      return N->WordValue();
    case ftInteger:
      return N->Int32Value();
    case ftLargeInt:
      return N->Int64Value();
    default:
      return std::nullopt;
  }
}

bool IsStringConstant(const TCairnExprToken* N) {
  return N && N->TokenType() == etCONST && !N->IsParameter() && !N->IsNull() &&
         N->DataType() == ftString;
}

// Converts a STRING constant's text in place into a DATE, TIME or TIMESTAMP value.
bool ConvertConstantToDateTime(TCairnExprToken* N, uint8_t DataType) {
  // The text is taken out before the node changes, and the zero-filled buffer gives it a closing
  // zero byte. At least 8 bytes are needed because the converted value is read back from the same
  // buffer: a two-character text would otherwise give 3 bytes, too few for an 8-byte TIMESTAMP.
  const std::string Text = N->StringValue();
  std::vector<uint8_t> Buffer(std::max<size_t>(Text.size() + 1, 8), 0);
  std::memcpy(Buffer.data(), Text.data(), Text.size());
  // Nothing on the node has changed yet, so after a failure it is still the same string constant
  // and the caller may try another type, as the EXTRACT functions do.
  if (!EngineTextToDateTimeValue(Buffer, DataType)) return false;
  const int32_t Size = StoredSizeOfType(DataType);
  N->SetDataType(DataType);
  N->SetSubType(stNone);
  N->SetDataDecimals(0);
  N->SetDataSize(Size);
  std::memcpy(N->Value(), Buffer.data(), size_t(Size));
  N->SetIsNull(false);
  return true;
}

void SetResult(TCairnExprToken* N, uint8_t DataType, uint8_t SubType, int32_t Size,
               uint8_t Decimals = 0) {
  N->SetDataType(DataType);
  N->SetSubType(SubType);
  // Size sums such as 0 + 0 - 1 can come out negative; they stop at zero here.
  N->SetDataSize(std::max(Size, 0));
  N->SetDataDecimals(Decimals);
}

void SetResultLike(TCairnExprToken* N, const TCairnExprToken* From) {
  SetResult(N, From->DataType(), From->SubType(), From->DataSize(), From->DataDecimals());
}

// The string functions' result: the type of the given string argument (a BLOB gives memo) and
// its size.
void SetStringResult(TCairnExprToken* N, const TCairnExprToken* Str) {
  if (Str->DataType() == ftBlob)
    SetResult(N, ftBlob, stMemo, Str->DataSize());
  else
    SetResult(N, Str->DataType(), Str->SubType(), Str->DataSize());
}

// Result type of a binary operator for one order of its operand types; 0 when not listed.
uint8_t ResultTypeOnce(TCairnExprOperator Op, uint8_t L, uint8_t R) {
  const bool LInt = IsIntegerType(L), RInt = IsIntegerType(R);
  // Small types widen: SmallInt with Word is typed Integer. LargeInt appears only when one side
  // already is LargeInt.
  const uint8_t IntResult = (L == ftLargeInt || R == ftLargeInt) ? ftLargeInt : ftInteger;
  switch (Op) {
    case eoADD:
      if (L == ftString && R == ftString) return ftString;
      if ((L == ftString && R == ftBlob) || (L == ftBlob && R == ftString) ||
          (L == ftBlob && R == ftBlob))
        return ftBlob;
      if (L == ftDate && RInt) return ftDate;
      if (LInt && RInt) return IntResult;
      if (LInt && R == ftFloat) return ftFloat;
      if (LInt && R == ftDecimal) return ftDecimal;
      if (LInt && R == ftTime) return ftTime;
      if (LInt && R == ftTimestamp) return ftTimestamp;
      if (L == ftFloat && IsNumericType(R)) return ftFloat;
      if (L == ftDecimal && (RInt || R == ftDecimal)) return ftDecimal;
      if (L == ftDecimal && R == ftFloat) return ftFloat;
      if (L == ftTime && RInt) return ftTime;
      if (L == ftTimestamp && RInt) return ftTimestamp;
      return ftUnknown;
    case eoSUB:
      // The difference of two dates or two times is typed Integer, while a timestamp minus a date,
      // time or timestamp is typed Float. Taking an integer away keeps the left side's type.
      if (L == ftDate && R == ftDate) return ftInteger;
      if (L == ftDate && RInt) return ftDate;
      if (L == ftTime && R == ftTime) return ftInteger;
      if (L == ftTime && RInt) return ftTime;
      if (L == ftTimestamp && (R == ftDate || R == ftTime || R == ftTimestamp)) return ftFloat;
      if (L == ftTimestamp && RInt) return ftTimestamp;
      // Pairs of numbers are not listed above; subtraction types them exactly as multiplication
      // does.
      [[fallthrough]];
    case eoMUL:
      if (LInt && RInt) return IntResult;
      if (LInt && R == ftFloat) return ftFloat;
      if (LInt && R == ftDecimal) return ftDecimal;
      if (L == ftFloat && IsNumericType(R)) return ftFloat;
      if (L == ftDecimal && (RInt || R == ftDecimal)) return ftDecimal;
      if (L == ftDecimal && R == ftFloat) return ftFloat;
      return ftUnknown;
    case eoDIV:
      // Division of two integers is typed Float, so 7 / 2 is not an Integer as 7 * 2 would be.
      if (LInt && (RInt || R == ftFloat)) return ftFloat;
      if (LInt && R == ftDecimal) return ftDecimal;
      if (L == ftFloat && IsNumericType(R)) return ftFloat;
      if (L == ftDecimal && (RInt || R == ftDecimal)) return ftDecimal;
      if (L == ftDecimal && R == ftFloat) return ftFloat;
      return ftUnknown;
    case eoMOD:
      if (LInt && RInt) return IntResult;
      return ftUnknown;
    default:
      return ftUnknown;
  }
}

// Comparisons, AND and OR are Boolean whatever their operands. For the other operators a pair
// missing from the list is looked up again with its sides swapped: Integer + Date is not listed,
// but Date + Integer is, and gives ftDate.
uint8_t BinaryResultType(TCairnExprOperator Op, uint8_t L, uint8_t R) {
  switch (Op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
    case eoAND:
    case eoOR:
      return ftBoolean;
    default:
      break;
  }
  const uint8_t Type = ResultTypeOnce(Op, L, R);
  return Type != ftUnknown ? Type : ResultTypeOnce(Op, R, L);
}

// What the right operand of = or <> (or, with Ordering, of <, >, <=, >=) must be, given the left.
// False when the left's type puts no constraint on the right.
bool ComparisonRightSets(const TCairnExprToken* L, const TCairnExprToken* R, bool Ordering,
                         TCairnTypeSet& Types, TCairnTypeSet& Subs) {
  const uint8_t T = L->DataType();
  if (T == ftDate || T == ftTimestamp) {
    Types = MakeTypeSet({ftDate, ftTimestamp});
    Subs = SubPlain;
  } else if (T == ftBlob && L->SubType() != stMemo) {
    // Empty sets together with a true result mean that the right side is checked and no known type
    // can pass, so a non-memo BLOB cannot be compared.
    Types.reset();
    Subs.reset();
  } else if (IsStringOrMemoNode(L)) {
    // A string on the right is judged by the string sub types alone; anything else on the right is
    // judged against strings and BLOBs together.
    if (R->DataType() == ftString) {
      Types = MakeTypeSet({ftString});
      Subs = SubString;
    } else {
      Types = MakeTypeSet({ftString, ftBlob});
      Subs = SubStringOrMemo;
    }
  } else if (T == ftBoolean) {
    Types = Union(MakeTypeSet({ftBoolean}), IntegerTypes());
    Subs = SubInteger;
  } else if (IsIntegerType(T)) {
    // An integer may be tested for equality with a Boolean, the form TransformBoolean produces
    // when it adds "= TRUE". Ordering leaves Boolean out.
    Types = Ordering ? NumericTypes() : Union(MakeTypeSet({ftBoolean}), NumericTypes());
    Subs = SubNumber;
  } else if (T == ftFloat || T == ftDecimal) {
    Types = NumericTypes();
    Subs = SubNumber;
  } else if (T == ftBytes || T == ftVarBytes) {
    if (Ordering) return false;
    Types = MakeTypeSet({ftBytes, ftVarBytes});
    Subs = SubPlain;
  } else if (T == ftTime) {
    Types = MakeTypeSet({ftTime});
    Subs = SubPlain;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---- message words ----

std::string ExpectedTypesText(const TCairnTypeSet& DataTypes, const TCairnTypeSet& SubTypes) {
  // NULL always opens the text, followed by each table row whose type and sub type are both in the
  // sets. IntegerTypes with SubInteger gives "NULL, SmallInt, Word, AutoInc, Integer, or
  // LargeInt".
  std::string Text = "NULL";
  int32_t Count = 0;
  for (const auto& Entry : TypeNames) {
    if (DataTypes.test(Entry.DataType) && SubTypes.test(Entry.SubType)) {
      Text += ", ";
      Text += Entry.Name;
      ++Count;
    }
  }
  // One match leaves the text as, say, "NULL, Boolean". With more, the last blank is the one
  // before the final name, because no name in the table contains a blank; a name with one would
  // put the "or" in its middle.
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
  // These names do contain blanks, so they are collected first and joined afterwards instead of
  // patching the last blank as ExpectedTypesText does.
  std::vector<std::string> Names;
  for (const auto& Entry : KindNames)
    if (ExprTokenTypeInSet(TokenTypes, Entry.Kind)) Names.emplace_back(Entry.Name);
  return JoinWithOr(Names);
}

// ---- verifier ----

RURADIREdorUrederov::RURADIREdorUrederov(TCairnBaseObject* Owner) : FOwner(Owner) {}
RURADIREdorUrederov::~RURADIREdorUrederov() = default;

// The switches stay in members for the whole walk, so one object can work on only one expression
// at a time. The root gets a null parent, which TransformBoolean takes to mean that the expression
// itself is a condition.
void RURADIREdorUrederov::VerifyExpression(TCairnExprToken* Expression, bool TransformBooleans,
                                           bool AllowUnknownTypes, bool SetupParameters) {
  FTransformBooleans = TransformBooleans;
  FAllowUnknownTypes = AllowUnknownTypes;
  FSetupParameters = SetupParameters;
  VerifyToken(Expression, nullptr);
}

// The parent link is set before the dispatch because TransformBoolean looks upward to decide
// whether to rewrite. A rewrite changes the node's contents and not its address, so pointers held
// by the caller stay valid after this returns. A null node is ignored.
void RURADIREdorUrederov::VerifyToken(TCairnExprToken* ExpToken, TCairnExprToken* Parent) {
  if (!ExpToken) return;
  // Long condition chains make deep trees even where the grammar bounds nesting; the walk is
  // recursive, so refuse a tree deeper than any that may travel between engines.
  struct TDepthGuard {
    // The destructor lowers the count on every way out, a thrown error included, so an error deep
    // in one tree does not use up depth for the next. A node at exactly MaxVerifyDepth is still
    // accepted.
    int32_t& Depth;
    explicit TDepthGuard(int32_t& D) : Depth(D) { ++Depth; }
    ~TDepthGuard() { --Depth; }
  } Guard(FDepth);
  if (FDepth > MaxVerifyDepth)
    GeneralError(ExpToken->Line(), ExpToken->Column(), "Expression nested too deeply");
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
      TransformBoolean(ExpToken);
      break;
    case etFUNC:
      VerifyFunction(ExpToken);
      break;
    default:
      break;
  }
}

// NOT needs a Boolean operand. With TransformBooleans set, an integer column below it has already
// become "= TRUE" when the check runs; without it the column is refused. Other unary operators
// take numbers and pass on the operand's type, size and decimals. A missing operand leaves the
// node as it was.
void RURADIREdorUrederov::VerifyUnary(TCairnExprToken* ExpToken) {
  TCairnExprToken* Operand = ExpToken->LeftExpToken();
  if (!Operand) return;
  VerifyToken(Operand, ExpToken);
  CheckUnaryTypes(Operand, ExpToken->TokenOperator());
  if (ExpToken->TokenOperator() == eoNOT)
    SetResult(ExpToken, ftBoolean, stNone, 2);
  else
    SetResultLike(ExpToken, Operand);
}

// The order matters. Both sides get their types, then a string constant facing a date, time or
// timestamp is converted, and only then is the pair checked; checking first would refuse a DATE
// column compared with a date written as text. A missing operand leaves the node as it was.
void RURADIREdorUrederov::VerifyBinary(TCairnExprToken* ExpToken) {
  TCairnExprToken* L = ExpToken->LeftExpToken();
  TCairnExprToken* R = ExpToken->RightExpToken();
  if (!L || !R) return;
  VerifyToken(L, ExpToken);
  VerifyToken(R, ExpToken);
  VerifyDateTimeLiteral(L, R);
  VerifyDateTimeLiteral(R, L);
  const TCairnExprOperator Op = ExpToken->TokenOperator();
  if (FSetupParameters)
    CheckBinaryParamTypes(Op, L, R);
  else
    CheckBinaryTypes(Op, L, R);

  const uint8_t LT = L->DataType(), RT = R->DataType();
  const uint8_t Type = BinaryResultType(Op, LT, RT);
  uint8_t SubType = stNone;
  // An addition with a BLOB on either side of text yields a memo.
  if (Op == eoADD && (LT == ftBlob || (LT == ftString && RT == ftBlob))) {
    SubType = stMemo;
  } else if (Op == eoADD || Op == eoSUB || Op == eoMUL || Op == eoDIV) {
    // Currency survives arithmetic with any numeric partner: Currency * Integer and Integer -
    // Currency are both Float with stMoney.
    const bool LMoney = LT == ftFloat && L->SubType() == stMoney;
    const bool RMoney = RT == ftFloat && R->SubType() == stMoney;
    if ((LMoney && IsNumericType(RT)) || (RMoney && IsNumericType(LT))) SubType = stMoney;
  }
  const bool LText = LT == ftString || LT == ftBlob, RText = RT == ftString || RT == ftBlob;
  if (Op == eoADD && LText && RText) {
    // Each size counts a closing zero byte and the joined text needs only one, so sizes 4 and 3
    // give 6. The sum is made in 64 bits and capped, because two very large sizes would overflow
    // 32 bits.
    const int64_t Size = int64_t(L->DataSize()) + R->DataSize() - 1;
    SetResult(ExpToken, Type, SubType, int32_t(std::min<int64_t>(Size, INT32_MAX)));
    return;
  }
  switch (Type) {
    case ftString:
      SetResult(ExpToken, Type, SubType, std::max(L->DataSize(), R->DataSize()));
      break;
    case ftDecimal:
      // The larger scale wins, so operands with 2 and 4 decimals give a result with 4.
      SetResult(ExpToken, Type, SubType, 34, std::max(L->DataDecimals(), R->DataDecimals()));
      break;
    default:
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
    // A parameter on one side takes the other side's attributes before the string checks run, so
    // in Name LIKE ? the parameter is described as Name is. With two parameters nothing is copied.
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
    // The value is verified once, above, and then paired with each argument as if by "=". In Qty
    // BETWEEN ? AND ? both parameters therefore take their type from Qty.
    for (int32_t I = 1; I < ExpToken->ArgumentCount(); ++I) {
      TCairnExprToken* Argument = ExpToken->GetArgumentExpToken(I);
      if (!Argument || !Value) continue;
      VerifyToken(Argument, ExpToken);
      VerifyDateTimeLiteral(Value, Argument);
      // This direction may convert the value itself: a string constant tested against DATE columns
      // becomes a DATE at the first of them, and the later arguments are then compared with a
      // date.
      VerifyDateTimeLiteral(Argument, Value);
      if (FSetupParameters)
        CheckBinaryParamTypes(eoEQ, Value, Argument);
      else
        CheckBinaryTypes(eoEQ, Value, Argument);
    }
  }
  SetResult(ExpToken, ftBoolean, stNone, 2);
}

// A star is passed over before any lookup, since it names no single column. The callback runs
// before TransformBoolean because that step reads the node's data type. A false answer raises an
// error; with no callback set, the field keeps the type it came with.
void RURADIREdorUrederov::VerifyField(TCairnExprToken* ExpToken) {
  if (ExpToken->FieldName() == "*") return;
  if (FOnVerifyField && !FOnVerifyField(*ExpToken))
    ExpectedTokenTypesError(ExpToken, ExprTokenTypeBit(etFIELD));
  TransformBoolean(ExpToken);
}

// Gives a parameter the type its place calls for and marks it NULL, as it has no value yet. It
// does nothing for other nodes, for null pointers or when the run does not set up parameters, so
// callers can pass optional arguments untested. It has to come before the type check, which would
// otherwise judge the parameter by its old type.
void RURADIREdorUrederov::SetupParameter(TCairnExprToken* ExpToken, uint8_t DataType,
                                         uint8_t SubType, int32_t DataSize) {
  if (!FSetupParameters || !ExpToken || !ExpToken->IsParameter()) return;
  ExpToken->SetDataType(DataType);
  ExpToken->SetSubType(SubType);
  ExpToken->SetDataDecimals(0);
  ExpToken->SetDataSize(DataSize);
  ExpToken->SetIsNull(true);
}

// Arguments are verified first, because the results below are derived from their finished types.
// Within a case, parameters are set up before the type checks and the result is set after them.
void RURADIREdorUrederov::VerifyFunction(TCairnExprToken* ExpToken) {
  for (int32_t I = 0; I < ExpToken->ArgumentCount(); ++I)
    VerifyToken(ExpToken->GetArgumentExpToken(I), ExpToken);

  // These may be null. Cases with optional arguments test the pointer, and the others call Need
  // before they use it.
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
      // Sums outgrow their inputs, so the smaller integers go up a step: SmallInt and Word to
      // Integer, Integer to LargeInt. Other types, such as LargeInt, Currency or a date under AVG,
      // keep the argument's own description.
      switch (A0->DataType()) {
        case ftSmallInt:
        case ftWord:
          SetResult(ExpToken, ftInteger, stNone, 4);
          break;
        case ftInteger:
          SetResult(ExpToken, ftLargeInt, stNone, 8);
          break;
        case ftUnknown:
          SetResult(ExpToken, ftFloat, stNone, 8);
          break;
        default:
          SetResultLike(ExpToken, A0);
          break;
      }
      break;
    case eoSTDDEV:
      if (!Need(1)) return;
      CheckNumericTypes(A0);
      SetResult(ExpToken, ftFloat, stNone, 8);
      break;
    case eoMIN:
    case eoMAX:
      if (!Need(1)) return;
      CheckStringNumericDateTimeTypes(A0);
      if (A0->DataType() == ftUnknown) {
        SetResult(ExpToken, ftFloat, stNone, 8);
      } else {
        SetResultLike(ExpToken, A0);
        // The result is just a number, so MAX over an AutoInc column is a plain Integer.
        if (ExpToken->SubType() == stAutoInc) ExpToken->SetSubType(stNone);
      }
      break;
    case eoCOUNT:
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoLIST:
      if (!Need(1)) return;
      CheckStringTypes(A0);
      if (A1) CheckStringTypes(A1);
      SetResult(ExpToken, ftBlob, stMemo, 8);
      break;

    // ---- strings ----
    case eoUPPER:
    case eoLOWER:
      if (!Need(1)) return;
      SetupParameter(A0, ftString, stNone, StringParamSize);
      CheckStringTypes(A0);
      SetStringResult(ExpToken, A0);
      break;
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
      if (!Need(2)) return;
      SetupParameter(A0, ftString, stNone, StringParamSize);
      SetupParameter(A1, ftInteger, stNone, 4);
      CheckStringTypes(A0);
      CheckIntegerTypes(A1);
      SetStringResult(ExpToken, A0);
      if (ExpToken->TokenOperator() == eoREPEAT) {
        // Only a constant count lets the size be worked out now. A string of size 4 repeated 5
        // times needs 3 * 5 + 1 = 16 bytes; a count of -2 is raised to 0 and leaves 1 byte for the
        // end of the text.
        if (const auto Count = ConstantIntegerValue(A1)) {
          // Computed wide and clamped: a large or negative count must not wrap the size.
          const int64_t N = std::clamp<int64_t>(*Count, 0, INT32_MAX);
          const int64_t Size = (int64_t(std::max(A0->DataSize(), 1)) - 1) * N + 1;
          // Sized no larger than evaluation may ever fill: the node's buffer is allocated now,
          // and a longer result raises at evaluation.
          const int64_t Limit =
              std::max<int64_t>(MaxStringFunctionResultSize + 1, A0->DataSize());
          ExpToken->SetDataSize(int32_t(std::min<int64_t>(Size, std::min<int64_t>(Limit, INT32_MAX))));
        }
      }
      break;
    case eoCONCAT: {
      if (!Need(2)) return;
      SetupParameter(A0, ftString, stNone, StringParamSize);
      SetupParameter(A1, ftString, stNone, StringParamSize);
      CheckStringTypes(A0);
      CheckStringTypes(A1);
      const int64_t Size = int64_t(A0->DataSize()) + A1->DataSize() - 1;
      const int32_t Clamped = int32_t(std::clamp<int64_t>(Size, 0, INT32_MAX));
      // One BLOB argument makes the whole result a memo. Otherwise the result is a plain string,
      // even when both arguments are FixedChar or GUID.
      if (A0->DataType() == ftBlob || A1->DataType() == ftBlob)
        SetResult(ExpToken, ftBlob, stMemo, Clamped);
      else
        SetResult(ExpToken, ftString, stNone, Clamped);
      break;
    }
    case eoLENGTH:
      if (!Need(1)) return;
      SetupParameter(A0, ftString, stNone, StringParamSize);
      CheckStringTypes(A0);
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoSUBSTRING:
      if (!Need(2)) return;
      SetupParameter(A0, ftString, stNone, StringParamSize);
      SetupParameter(A1, ftInteger, stNone, 4);
      SetupParameter(A2, ftInteger, stNone, 4);
      CheckStringTypes(A0);
      CheckIntegerTypes(A1);
      if (A2) CheckIntegerTypes(A2);
      SetStringResult(ExpToken, A0);
      break;
    case eoREPLACE:
      if (!Need(3)) return;
      for (TCairnExprToken* A : {A0, A1, A2}) {
        SetupParameter(A, ftString, stNone, StringParamSize);
        CheckStringTypes(A);
      }
      // The third argument supplies the result's type and size here, and the second does so for
      // the trim functions below, so the argument order must be kept.
      SetStringResult(ExpToken, A2);
      break;
    case eoPOS:
    case eoOCCURS:
      if (!Need(2)) return;
      for (TCairnExprToken* A : {A0, A1}) {
        SetupParameter(A, ftString, stNone, StringParamSize);
        CheckStringTypes(A);
      }
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      if (!Need(2)) return;
      for (TCairnExprToken* A : {A0, A1}) {
        SetupParameter(A, ftString, stNone, StringParamSize);
        CheckStringTypes(A);
      }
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
      SetupParameter(A0, ftTimestamp, stNone, 8);
      // DATE, TIME and TIMESTAMP are tried in turn, and the first type that accepts the text stays
      // on the node because && stops there. This works only as long as a failed conversion leaves
      // the string untouched. A string that is not a constant goes on to the check below, which
      // refuses it.
      if (IsStringConstant(A0) && !ConvertConstantToDateTime(A0, ftDate) &&
          !ConvertConstantToDateTime(A0, ftTime) && !ConvertConstantToDateTime(A0, ftTimestamp))
        ExpectedTypesError(A0, DateTimeTypes(), SubPlain);
      CheckDateTimeTypes(A0);
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
      if (!Need(1)) return;
      SetupParameter(A0, ftLargeInt, stNone, 8);
      CheckNumericTypes(A0);
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoCURDATE:
      SetResult(ExpToken, ftDate, stNone, 4);
      break;
    case eoCURTIME:
      SetResult(ExpToken, ftTime, stNone, 4);
      break;
    case eoCURTIMESTAMP:
      SetResult(ExpToken, ftTimestamp, stNone, 8);
      break;
    case eoCURGUID:
      // The size equals the one VerifyDataTypeToken gives a GUID, but the sub type is plain.
      SetResult(ExpToken, ftString, stNone, 39);
      break;

    // ---- numbers ----
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
      if (!Need(1)) return;
      SetupParameter(A0, ftFloat, stNone, 8);
      CheckNumericTypes(A0);
      if (A1) {
        SetupParameter(A1, ftInteger, stNone, 4);
        CheckIntegerTypes(A1);
      }
      // The result follows the number given: a Decimal stays a Decimal with its decimals, while a
      // parameter set up above makes the result Float.
      SetResultLike(ExpToken, A0);
      break;
    case eoMOD:
      if (!Need(2)) return;
      SetupParameter(A0, ftInteger, stNone, 4);
      SetupParameter(A1, ftInteger, stNone, 4);
      CheckIntegerTypes(A0);
      CheckIntegerTypes(A1);
      if (A0->DataType() == ftLargeInt || A1->DataType() == ftLargeInt)
        SetResult(ExpToken, ftLargeInt, stNone, 8);
      else
        SetResult(ExpToken, ftInteger, stNone, 4);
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
      // Going by the actual argument count lets functions of one and two arguments share this
      // case.
      for (int32_t I = 0; I < ExpToken->ArgumentCount(); ++I) {
        TCairnExprToken* A = ExpToken->GetArgumentExpToken(I);
        SetupParameter(A, ftFloat, stNone, 8);
        if (A) CheckNumericTypes(A);
      }
      SetResult(ExpToken, ftFloat, stNone, 8);
      break;
    case eoCEILING:
    case eoFLOOR:
      if (!Need(1)) return;
      SetupParameter(A0, ftFloat, stNone, 8);
      CheckNumericTypes(A0);
      SetResult(ExpToken, ftLargeInt, stNone, 8);
      break;
    case eoSIGN:
      if (!Need(1)) return;
      SetupParameter(A0, ftFloat, stNone, 8);
      CheckNumericTypes(A0);
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoPI:
      SetResult(ExpToken, ftFloat, stNone, 8);
      break;
    case eoRAND:
      if (A0) {
        SetupParameter(A0, ftInteger, stNone, 4);
        CheckIntegerTypes(A0);
      }
      SetResult(ExpToken, ftFloat, stNone, 8);
      break;

    // ---- conditions ----
    case eoIF:
      if (!Need(3)) return;
      CheckBooleanTypes(A0);
      // The numbers are a starting position and a count: arguments 1 and 2 decide the type, and
      // the condition in argument 0 has no say in it.
      ApplyBranchRule(ExpToken, 1, 2, "IF");
      break;
    case eoIFNULL:
      if (!Need(3)) return;
      ApplyBranchRule(ExpToken, 1, 2, "IFNULL");
      break;
    case eoNULLIF:
      if (!Need(2)) return;
      ApplyBranchRule(ExpToken, 0, 2, "NULLIF");
      // Once the work node is there the list holds three arguments, so verifying the same tree
      // again does not add another.
      if (ExpToken->ArgumentCount() == 2) {
        // Evaluation keeps the comparison of the two values here.
        auto Work = std::make_unique<TCairnExprToken>();
        Work->SetTokenType(etCONST);
        Work->SetDataType(ftBoolean);
        Work->SetDataSize(2);
        Work->SetLine(ExpToken->Line());
        Work->SetColumn(ExpToken->Column());
        Work->SetSourceObject(ExpToken->SourceObject());
        Work->SetUpperExpToken(ExpToken);
        ExpToken->AddArgumentExpToken(Work.release());
      }
      break;
    case eoCOALESCE:
      if (!Need(1)) return;
      ApplyBranchRule(ExpToken, 0, ExpToken->ArgumentCount(), "COALESCE");
      break;
    case eoCASEOPTION:
      for (int32_t I = 0; I < ExpToken->ArgumentCount(); ++I)
        if (TCairnExprToken* Condition = ExpToken->GetArgumentExpToken(I))
          CheckBooleanTypes(Condition);
      SetResult(ExpToken, ftBoolean, stNone, 2);
      break;
    case eoCASERESULT:
      if (!Need(1)) return;
      ApplyBranchRule(ExpToken, 0, ExpToken->ArgumentCount(), "CASE..THEN");
      break;
    case eoCASE:
      if (!A1) return;
      // Argument 1 was verified in the loop at the top, so its type is final. It was not itself
      // rewritten as "= TRUE", because its parent is a CASE and not NOT, AND or OR; only the CASE
      // as a whole can be.
      SetResultLike(ExpToken, A1);
      TransformBoolean(ExpToken);
      break;

    // ---- text search, identity, conversion ----
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      if (!Need(2)) return;
      SetupParameter(A0, ftString, stNone, StringParamSize);
      CheckStringTypes(A0);
      CheckFieldTokenType(A1);
      if (ExpToken->TokenOperator() == eoTEXTSEARCH) {
        SetResult(ExpToken, ftBoolean, stNone, 2);
        TransformBoolean(ExpToken);
      } else {
        SetResult(ExpToken, ftInteger, stNone, 4);
      }
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      if (!Need(1)) return;
      CheckConstantTokenType(A0);
      SetupParameter(A0, ftString, stNone, StringParamSize);
      CheckStringTypes(A0);
      // A node that already has a data source keeps it, so a repeated pass does not ask again. A
      // parameter is skipped too, as it has no table name to look up yet.
      if (FOnAddSourceTable && !ExpToken->DataSource() && IsStringConstant(A0))
        ExpToken->SetDataSource(FOnAddSourceTable(*ExpToken, A0->StringValue()));
      SetResult(ExpToken, ftInteger, stNone, 4);
      break;
    case eoCAST:
      if (!Need(1)) return;
      // A parameter or a NULL constant is not held to its source type. The node is passed as its
      // own target because its data type is the one being cast to. Its size is filled in next,
      // before TransformBoolean can turn the node into a comparison.
      if (!A0->IsParameter() && !(A0->TokenType() == etCONST && A0->IsNull()))
        CheckCastTypes(A0, ExpToken, FAllowUnknownTypes);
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
  // An unknown name leaves the node with the type it came with, and only the Boolean rewriting
  // below still applies.
  const auto Info = FindCustomFunction(ExpToken->TokenLiteral());
  if (Info) {
    // Only positions present on both sides are compared; surplus arguments and surplus declared
    // parameters are passed over here.
    const int32_t Count =
        std::min<int32_t>(ExpToken->ArgumentCount(), int32_t(Info->Params.size()));
    for (int32_t I = 0; I < Count; ++I) {
      TCairnExprToken* Argument = ExpToken->GetArgumentExpToken(I);
      if (!Argument) continue;
      const TCairnCustomFunctionParam& Param = Info->Params[size_t(I)];
      // A temporary constant stands for the declared parameter, so the ordinary argument check can
      // do the comparing. It carries the function's name and the argument's position, which an
      // error about the declared side would show.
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

// Settles one type for a set of alternative values: neighbours are checked in pairs, then the
// widest branch describes the node. FirstArgument is a position and ArgumentCount the number of
// branches from there. Missing arguments are skipped, and if none is present the node is left
// alone.
void RURADIREdorUrederov::ApplyBranchRule(TCairnExprToken* ExpToken, int32_t FirstArgument,
                                          int32_t ArgumentCount, std::string_view Name) {
  std::vector<TCairnExprToken*> Branches;
  for (int32_t I = FirstArgument; I < FirstArgument + ArgumentCount; ++I)
    if (TCairnExprToken* A = ExpToken->GetArgumentExpToken(I)) Branches.push_back(A);
  if (Branches.empty()) return;

  const bool AllNull = std::all_of(Branches.begin(), Branches.end(), [](const TCairnExprToken* A) {
    return A->TokenType() == etCONST && A->IsNull();
  });
  // NULL constants alone offer no type to choose from, so this raises before the pairs are looked
  // at. One other branch is enough: COALESCE(NULL, 5) passes.
  if (AllNull)
    GeneralError(Branches.front(), "At least one of the " + std::string(Name) +
                                       " expression arguments must be a non-NULL value");

  // Three branches give two pairs, 0 with 1 and 1 with 2. Unknown types are allowed in each pair
  // whatever the run's own setting, so a branch without a type does not by itself raise an error.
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
  // The largest size wins, then the higher number of decimals at equal size, and on a full tie the
  // earlier branch stays. Integer (4 bytes) beside LargeInt (8) gives LargeInt. Kinds are not
  // looked at here, which is why the pair checks have to come first.
  for (const TCairnExprToken* A : Branches) {
    if (A->DataSize() > Chosen->DataSize() ||
        (A->DataSize() >= Chosen->DataSize() && A->DataDecimals() > Chosen->DataDecimals()))
      Chosen = A;
  }
  SetResultLike(ExpToken, Chosen);
  TransformBoolean(ExpToken);
}

// Turns a bare Boolean or integer value that stands as a condition into "value = TRUE" within the
// same node. A column Flag alone or under AND becomes Flag = TRUE; inside Flag = 1 or an argument
// list it is left as it is. A second pass adds nothing: comparisons are not sent here, and the
// value now has the comparison as its parent.
void RURADIREdorUrederov::TransformBoolean(TCairnExprToken* ExpToken) {
  // A "?" parameter keeps its identity: the statement's parameter list points at it, and the
  // values bound later must land in the node itself, not in a comparison built around it.
  if (!FTransformBooleans || ExpToken->IsParameter()) return;
  const uint8_t T = ExpToken->DataType();
  if (T != ftBoolean && T != ftSmallInt && T != ftInteger && T != ftWord && T != ftLargeInt) return;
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
  // The copy has to be made before the node is reset further down, where its column, function and
  // arguments are cleared.
  Value->Copy(*ExpToken);
  Value->SetLine(ExpToken->Line());
  Value->SetColumn(ExpToken->Column());
  Value->SetFunctionDefinition(ExpToken->FunctionDefinition());
  Value->SetParamExpToken(ExpToken->ParamExpToken());
  Value->SetUpperExpToken(ExpToken);
  // What hung below the old node belongs below the copy now, so the upward links have to follow. A
  // link left on the old node would make a later look at the parent find "=" instead of the
  // function or operator really above it.
  if (Value->LeftExpToken()) Value->LeftExpToken()->SetUpperExpToken(Value.get());
  if (Value->RightExpToken()) Value->RightExpToken()->SetUpperExpToken(Value.get());
  for (TCairnExprToken* Argument : Value->ArgumentExpTokens())
    if (Argument) Argument->SetUpperExpToken(Value.get());

  auto True = std::make_unique<TCairnExprToken>();
  True->SetTokenType(etCONST);
  True->SetTokenLiteral("TRUE");
  True->SetDataType(ftBoolean);
  True->SetBooleanValue(true);
  True->SetLine(ExpToken->Line());
  True->SetColumn(ExpToken->Column());
  True->SetSourceObject(ExpToken->SourceObject());
  True->SetUpperExpToken(ExpToken);

  // From here the node becomes the operator. The settings that described the former column,
  // constant or function are cleared, so that no field name, data source or function definition
  // stays behind on what is now "=".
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
  SetResult(ExpToken, ftBoolean, stNone, 2);
  // Until here the unique_ptr objects hold both children, so an exception on the way frees them;
  // release() then leaves them to the node.
  ExpToken->SetLeftExpToken(Value.release());
  ExpToken->SetRightExpToken(True.release());
}

// Works in one direction only, from a date, time or timestamp on the left to a string constant on
// the right, so callers call it twice with the sides swapped. Once a constant has been converted,
// the second call finds no string and returns.
void RURADIREdorUrederov::VerifyDateTimeLiteral(TCairnExprToken* Left, TCairnExprToken* Right) {
  if (!Left || !Right) return;
  const uint8_t T = Left->DataType();
  if (T != ftDate && T != ftTime && T != ftTimestamp) return;
  if (!IsStringConstant(Right)) return;
  // The constant gets exactly the left side's type, and text that does not convert to it raises.
  // The conversion resets the decimals to 0, so they are copied from the left afterwards.
  if (!ConvertConstantToDateTime(Right, T)) ExpectedTypesError(Right, DateTimeTypes(), SubPlain);
  Right->SetDataDecimals(Left->DataDecimals());
}

// Works out size and scale for the type that a cast node already carries as its data type.
// Argument 0 is the value being cast, 1 the length and 2 the scale; each may be missing.
void RURADIREdorUrederov::VerifyDataTypeToken(TCairnExprToken* ExpToken) {
  if (!ExpToken) return;
  TCairnExprToken* Source = ExpToken->GetArgumentExpToken(0);
  TCairnExprToken* Length = ExpToken->GetArgumentExpToken(1);
  TCairnExprToken* Scale = ExpToken->GetArgumentExpToken(2);
  static const std::string LengthMessage =
      "Length argument must be greater than 0 and less than or equal to " +
      std::to_string(MaxDeclaredLength);

  auto LengthValue = [this](TCairnExprToken* N) -> int64_t {
    // The type is checked first, so a length that is no integer raises here. An integer expression
    // that is not a constant comes back as 0 and then fails the callers' lower limit.
    CheckIntegerTypes(N);
    return ConstantIntegerValue(N).value_or(0);
  };

  switch (ExpToken->DataType()) {
    case ftString:
      if (ExpToken->SubType() == stGUID) {
        ExpToken->SetDataSize(39);
      } else if (Length) {
        const int64_t N = LengthValue(Length);
        // A wide string counts twice against the limit, so it may be declared only half as long as
        // others.
        const int64_t Measured = ExpToken->SubType() == stWide ? 2 * N : N;
        if (Measured < 1 || Measured > MaxDeclaredLength) GeneralError(ExpToken, LengthMessage);
        ExpToken->SetDataSize(int32_t(N + 1));
      } else {
        ExpToken->SetDataSize(Source ? Source->DataSize() : 10);
      }
      break;
    case ftBytes:
    case ftVarBytes: {
      // For byte strings the size is the length itself, with no closing zero added. A size taken
      // over from the source has to pass the same limits as a written length.
      const int64_t N = Length ? LengthValue(Length) : (Source ? Source->DataSize() : 10);
      if (N < 1 || N > MaxDeclaredLength) GeneralError(ExpToken, LengthMessage);
      ExpToken->SetDataSize(int32_t(N));
      break;
    }
    case ftDecimal:
      ExpToken->SetDataSize(34);
      // The scale counts only when both arguments are there; otherwise the node keeps its
      // decimals.
      if (Length && Scale) {
        // A scale that is no integer constant has no valid value.
        CheckIntegerTypes(Scale);
        const int64_t N = ConstantIntegerValue(Scale).value_or(-1);
        if (N < 0 || N > 4)
          GeneralError(Scale,
                       "Scale argument must be an integer less than or equal to 4 but greater "
                       "than or equal to 0");
        ExpToken->SetDataDecimals(uint8_t(N));
      }
      break;
    case ftBlob:
      if (Source) ExpToken->SetDataSize(Source->DataSize());
      break;
    default:
      // A size of 0 means the type has no fixed size to offer, and the node's present size is
      // kept.
      if (const int32_t Size = StoredSizeOfType(ExpToken->DataType())) ExpToken->SetDataSize(Size);
      break;
  }
}

// ---- checks ----

void RURADIREdorUrederov::CheckTypes(TCairnExprToken* ExpToken, const TCairnTypeSet& ValidDataTypes,
                                     const TCairnTypeSet& ValidSubTypes, bool AllowUnknownTypes) {
  // A missing node passes, so optional arguments can be checked without a test first. A mismatch
  // throws, which lets the code after a check rely on the type it asked for.
  if (!ExpToken) return;
  if (ValidDataTypes.test(ExpToken->DataType()) && ValidSubTypes.test(ExpToken->SubType())) return;
  if (AllowUnknownTypes && ExpToken->DataType() == ftUnknown) return;
  ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

void RURADIREdorUrederov::CheckUnaryTypes(TCairnExprToken* ExpToken, TCairnExprOperator Operator) {
  if (Operator == eoNOT)
    CheckTypesDefault(ExpToken, MakeTypeSet({ftBoolean}), SubPlain);
  else
    CheckTypesDefault(ExpToken, NumericTypes(), SubNumber);
}

// Infers a parameter's type from the operand opposite and then runs the ordinary check on the
// pair: in Price > ? the parameter takes over Price's attributes. With two parameters neither has
// a type to give, so this raises.
void RURADIREdorUrederov::CheckBinaryParamTypes(TCairnExprOperator Operator, TCairnExprToken* Left,
                                                TCairnExprToken* Right) {
  if (Left->IsParameter() && Right->IsParameter())
    GeneralError(Left, "Cannot infer parameter type");
  if (Left->IsParameter())
    Left->CopyAttributes(*Right);
  else if (Right->IsParameter())
    Right->CopyAttributes(*Left);
  CheckBinaryTypes(Operator, Left, Right);
}

// Checks in two steps: the left operand against what the operator accepts, then the right against
// sets chosen by the left's type. CheckRight stays false when the left's type gives no rule, as
// with an unknown type, and the right is then not tested.
void RURADIREdorUrederov::CheckBinaryTypes(TCairnExprOperator Operator, TCairnExprToken* Left,
                                           TCairnExprToken* Right) {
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
      // This is a copy of the shared set, so taking Boolean out here leaves equality tests free to
      // accept it.
      TCairnTypeSet Ordered = AllTypes();
      Ordered.reset(ftBoolean);
      CheckTypesDefault(Left, Ordered,
                        MakeTypeSet({stNone, stMoney, stMemo, stAutoInc, stFixed, stGUID}));
      CheckRight = ComparisonRightSets(Left, Right, true, Types, Subs);
      break;
    }
    case eoAND:
    case eoOR:
      CheckTypesDefault(Left, MakeTypeSet({ftBoolean}), SubPlain);
      Types = MakeTypeSet({ftBoolean});
      Subs = SubPlain;
      CheckRight = LT == ftBoolean;
      break;
    case eoADD:
      CheckTypesDefault(
          Left, Union(MakeTypeSet({ftString, ftDate, ftBlob, ftTime, ftTimestamp}), NumericTypes()),
          MakeTypeSet({stNone, stMoney, stMemo, stAutoInc, stFixed, stGUID}));
      // Only whole numbers may be added to a date, time or timestamp; two dates can be subtracted
      // but not added.
      if (LT == ftDate || LT == ftTime || LT == ftTimestamp) {
        Types = IntegerTypes();
        Subs = SubInteger;
        CheckRight = true;
      } else if (LT == ftBlob && Left->SubType() != stMemo) {
        CheckRight = true;  // empty sets: nothing may be added to a non-memo BLOB
      } else if (IsStringOrMemoNode(Left)) {
        // Joining accepts the same right-hand sides as an equality test with this left operand
        // would.
        CheckRight = ComparisonRightSets(Left, Right, false, Types, Subs);
      } else if (IsIntegerType(LT)) {
        // The mirrored order is open as well, so Integer + Date passes here.
        Types = Union(MakeTypeSet({ftDate, ftTime, ftTimestamp}), NumericTypes());
        Subs = SubNumber;
        CheckRight = true;
      } else if (LT == ftFloat || LT == ftDecimal) {
        Types = NumericTypes();
        Subs = SubNumber;
        CheckRight = true;
      }
      break;
    case eoSUB:
      CheckTypesDefault(Left, Union(DateTimeTypes(), NumericTypes()), SubNumber);
      CheckRight = true;
      if (LT == ftDate) {
        Types = Union(MakeTypeSet({ftDate}), IntegerTypes());
        Subs = SubInteger;
      } else if (IsNumericType(LT)) {
        // A number on the left takes only numbers on the right, so 5 - DateColumn is refused.
        // BinaryResultType depends on this: its second lookup with swapped sides would type that
        // expression as a date.
        Types = NumericTypes();
        Subs = SubNumber;
      } else if (LT == ftTime) {
        Types = Union(MakeTypeSet({ftTime}), IntegerTypes());
        Subs = SubInteger;
      } else if (LT == ftTimestamp) {
        // A timestamp may have a date, a time or another timestamp taken from it, whereas a date
        // allows only dates and a time only times, besides integers.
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
  // A parameter on the left takes its right neighbour's description first, so the check below
  // judges the inferred type.
  if (Left->IsParameter()) Left->CopyAttributes(*Right);
  CheckArgumentTypes(Left, Right, AllowUnknownTypes);
}

// Decides whether two values can serve as the same argument or branch. It runs close to the
// equality rule but treats BLOBs differently: a non-memo BLOB on the left accepts plain, memo and
// graphic BLOBs, and a memo on the left accepts strings and memos. A left side of unknown type
// sets no rule for the right.
void RURADIREdorUrederov::CheckArgumentTypes(TCairnExprToken* Left, TCairnExprToken* Right,
                                             bool AllowUnknownTypes) {
  CheckTypes(Left, AllTypes(), SubAnyEqual, AllowUnknownTypes);
  TCairnTypeSet Types, Subs;
  const uint8_t LT = Left->DataType();
  if (LT == ftString) {
    if (Right->DataType() == ftString) {
      Types = MakeTypeSet({ftString});
      Subs = SubString;
    } else {
      Types = MakeTypeSet({ftString, ftBlob});
      Subs = SubStringOrMemo;
    }
  } else if (LT == ftDate || LT == ftTimestamp) {
    Types = MakeTypeSet({ftDate, ftTimestamp});
    Subs = SubPlain;
  } else if (LT == ftBlob) {
    if (Left->SubType() != stMemo) {
      Types = MakeTypeSet({ftBlob});
      Subs = MakeTypeSet({stNone, stMemo, stGraphic});
    } else if (Right->DataType() == ftString) {
      Types = MakeTypeSet({ftString});
      Subs = SubString;
    } else {
      Types = MakeTypeSet({ftBlob});
      Subs = MakeTypeSet({stMemo});
    }
  } else if (LT == ftBoolean) {
    Types = Union(MakeTypeSet({ftBoolean}), IntegerTypes());
    Subs = SubInteger;
  } else if (IsIntegerType(LT)) {
    Types = Union(MakeTypeSet({ftBoolean}), NumericTypes());
    Subs = SubNumber;
  } else if (LT == ftFloat || LT == ftDecimal) {
    Types = NumericTypes();
    Subs = SubNumber;
  } else if (LT == ftBytes || LT == ftVarBytes) {
    Types = MakeTypeSet({ftBytes, ftVarBytes});
    Subs = SubPlain;
  } else if (LT == ftTime) {
    Types = MakeTypeSet({ftTime});
    Subs = SubPlain;
  } else {
    return;
  }
  CheckTypes(Right, Types, Subs, AllowUnknownTypes);
}

// Refuses sources that have no conversion to the target. A date can become a timestamp but not a
// time or a number, a time can become a timestamp but not a date, and a timestamp can become
// either.
void RURADIREdorUrederov::CheckCastTypes(TCairnExprToken* SourceToken, TCairnExprToken* TargetToken,
                                         bool AllowUnknownTypes) {
  // Memo and GUID are left out, so a GUID string cannot be cast to a date, time or timestamp.
  const TCairnTypeSet SubCast = MakeTypeSet({stNone, stFixed});
  switch (TargetToken->DataType()) {
    case ftDate:
      CheckTypes(SourceToken, MakeTypeSet({ftString, ftDate, ftBytes, ftTimestamp, ftVarBytes}),
                 SubCast, AllowUnknownTypes);
      break;
    case ftBoolean:
    case ftSmallInt:
    case ftInteger:
    case ftFloat:
    case ftDecimal:
    case ftWord:
    case ftLargeInt:
      CheckTypes(SourceToken,
                 Union(MakeTypeSet({ftString, ftBoolean, ftBytes, ftVarBytes}), NumericTypes()),
                 MakeTypeSet({stNone, stMoney, stAutoInc, stFixed}), AllowUnknownTypes);
      break;
    case ftTime:
      CheckTypes(SourceToken, MakeTypeSet({ftString, ftBytes, ftTime, ftTimestamp, ftVarBytes}),
                 SubCast, AllowUnknownTypes);
      break;
    case ftTimestamp:
      CheckTypes(SourceToken,
                 MakeTypeSet({ftString, ftDate, ftBytes, ftTime, ftTimestamp, ftVarBytes}), SubCast,
                 AllowUnknownTypes);
      break;
    default:
      break;  // strings, BLOBs and byte strings take anything
  }
}

// The node's own type picks the set: a string may be plain, FixedChar or GUID, and anything else
// has to be a memo BLOB to pass.
void RURADIREdorUrederov::CheckStringTypes(TCairnExprToken* ExpToken) {
  if (!ExpToken) return;
  if (ExpToken->DataType() == ftString)
    CheckTypesDefault(ExpToken, MakeTypeSet({ftString}), SubString);
  else
    CheckTypesDefault(ExpToken, MakeTypeSet({ftBlob}), MakeTypeSet({stMemo}));
}

void RURADIREdorUrederov::CheckBlobTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, MakeTypeSet({ftBlob}), MakeTypeSet({stNone, stMemo, stGraphic}));
}

// BLOBs, byte strings and Booleans are left out, so MIN and MAX refuse them.
void RURADIREdorUrederov::CheckStringNumericDateTimeTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken,
                    Union(Union(MakeTypeSet({ftString}), DateTimeTypes()), NumericTypes()),
                    MakeTypeSet({stNone, stMoney, stAutoInc, stFixed, stGUID}));
}

// Integers pass as conditions, AutoInc included, so IF(Quantity, 1, 0) is accepted without any
// rewriting of Quantity.
void RURADIREdorUrederov::CheckBooleanTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, Union(MakeTypeSet({ftBoolean}), IntegerTypes()), SubInteger);
}

void RURADIREdorUrederov::CheckNumericTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, NumericTypes(), SubNumber);
}

// Serves AVG, which takes dates and times as well as numbers; SUM uses the purely numeric check.
void RURADIREdorUrederov::CheckNumericDateTimeTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, Union(DateTimeTypes(), NumericTypes()), SubNumber);
}

void RURADIREdorUrederov::CheckIntegerTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, IntegerTypes(), SubInteger);
}

void RURADIREdorUrederov::CheckDateTimeTypes(TCairnExprToken* ExpToken) {
  CheckTypesDefault(ExpToken, DateTimeTypes(), SubPlain);
}

// Looks at the kind of node and not at its data type, so an expression of a fitting type still
// fails unless it is a plain column. A missing node passes.
void RURADIREdorUrederov::CheckFieldTokenType(TCairnExprToken* ExpToken) {
  if (ExpToken && ExpToken->TokenType() != etFIELD)
    ExpectedTokenTypesError(ExpToken, ExprTokenTypeBit(etFIELD));
}

void RURADIREdorUrederov::CheckConstantTokenType(TCairnExprToken* ExpToken) {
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
  // Position and text come from the offending node itself. A Boolean check that meets the constant
  // 5 reads "Expected NULL, Boolean expression but instead found 5".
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
  // The context is appended here, and FormatExprErrorText puts the line and column after it for
  // filter and SQL errors. RaiseExprError throws, so no check continues past this call.
  RaiseExprError(FErrorCode, FErrorDBName, FErrorTableName,
                 std::string(ErrorMessage) + " in " + FErrorContext, Line, Column);
}

void RURADIREdorUrederov::GeneralError(const TCairnExprToken* ExpToken,
                                       std::string_view ErrorMessage) {
  // An error about a whole expression is placed at the token FindLastPositionToken picks, or at
  // the node itself when it finds none.
  const TCairnExprToken* At = FindLastPositionToken(ExpToken);
  if (!At) At = ExpToken;
  GeneralError(At->Line(), At->Column(), ErrorMessage);
}

}  // namespace cairn
