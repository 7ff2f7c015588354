/*
 * Turns an expression tree into a flat vector of steps in prefix order, so that a condition or a
 * value can be worked out from raw record bytes without touching the tree's nodes. In both classes
 * a recursive Add pushes an operator's step before its operands: the left operand lies at the next
 * index, and the right operand's index is written into the step once the left subtree is in.
 * Compile has to succeed before anything is judged or worked out, and a shape it does not know
 * empties the form. Neither Judge nor Work checks a bound, so the caller compares the record's
 * size with RecordSizeNeeded first.
 */
#include "engine/expr/expr_compiled.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_values.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Deeper trees are left to the tree walk, which knows their limit and its error.
constexpr int32_t MaxCompiledDepth = 64;

// The operators whose answer depends only on how two values are ordered, which is what lets
// AddComparison reduce a comparison to one truth each for below, on and above.
bool IsComparison(uint8_t Op) {
  return Op == eoEQ || Op == eoNE || Op == eoGT || Op == eoLT || Op == eoGE || Op == eoLE;
}

}  // namespace

bool TCairnCompiledCondition::Compile(TCairnExprToken& Tree, const TCairnFieldPlacer& Placer) {
  Clear();
  // A failure deep in the tree leaves the steps pushed so far and a raised FRecordSizeNeeded
  // behind; without the second Clear, Compiled() would answer true for half a condition.
  if (!Add(Tree, Placer, 0)) {
    Clear();
    return false;
  }
  return true;
}

bool TCairnCompiledCondition::Add(TCairnExprToken& Node, const TCairnFieldPlacer& Placer,
                                  int32_t Depth) {
  // The root has depth 0. Judge later recurses through the same nesting with no check of its own,
  // so this limit bounds its stack use too.
  if (Depth > MaxCompiledDepth) return false;
  TCairnExprToken* Left = Node.LeftExpToken();
  TCairnExprToken* Right = Node.RightExpToken();
  if (Node.TokenType() == etUNARY) {
    // NOT reads its operand's truth; any other unary node is a value, not a condition.
    if (Node.TokenOperator() != eoNOT || Left == nullptr) return false;
    TStep Step;
    Step.Kind = TStepKind::Not;
    FSteps.push_back(Step);
    return Add(*Left, Placer, Depth + 1);
  }
  if (Node.TokenType() != etBINARY || Left == nullptr || Right == nullptr) return false;
  const uint8_t Op = uint8_t(Node.TokenOperator()) & 0x7F;
  if (Op == eoAND || Op == eoOR) {
    // An index is kept, not a reference, because the recursive Add may reallocate FSteps. For two
    // plain comparisons a AND b the steps become And at 0, a at 1 and b at 2, and Right is set to
    // 2.
    const size_t At = FSteps.size();
    TStep Step;
    Step.Kind = Op == eoAND ? TStepKind::And : TStepKind::Or;
    FSteps.push_back(Step);
    if (!Add(*Left, Placer, Depth + 1)) return false;
    FSteps[At].Right = uint32_t(FSteps.size());
    return Add(*Right, Placer, Depth + 1);
  }
  if (!IsComparison(Op)) return false;
  // The side the column stands on is passed along and the operator left as written, so 30 < Age is
  // not rewritten as Age > 30 first.
  if (Left->TokenType() == etFIELD && Right->TokenType() == etCONST)
    return AddComparison(Node, *Left, *Right, true, Placer);
  if (Left->TokenType() == etCONST && Right->TokenType() == etFIELD)
    return AddComparison(Node, *Right, *Left, false, Placer);
  return false;
}

bool TCairnCompiledCondition::AddComparison(TCairnExprToken& Node, TCairnExprToken& Field,
                                            TCairnExprToken& Constant, bool FieldLeft,
                                            const TCairnFieldPlacer& Placer) {
  const uint8_t Type = Field.DataType();
  const uint32_t Size = WholeNumberWidth(Type);
  // Both sides must have one type: the constant's bytes are copied into the column node and read
  // with the column's type below.
  if (Size == 0 || Constant.DataType() != Type) return false;
  if (!Constant.IsNull() && Constant.ValueBuffer().size() < Size) return false;
  TCairnCompiledFieldPlace Place;
  // The record's bytes are read by the place's type, so a place that disagrees with the node is
  // refused.
  if (!Placer(Field, Place) || Place.DataType != Type) return false;
  const uint8_t Op = uint8_t(Node.TokenOperator()) & 0x7F;
  const TCairnExprOperator Operator = TCairnExprOperator(Op);
  // Captures by reference, so each call judges the column node in the state it has at that moment;
  // the operands keep their written order.
  auto Truth = [&] {
    return FieldLeft ? EvaluateComparison(Operator, Field, Constant, 0)
                     : EvaluateComparison(Operator, Constant, Field, 0);
  };
  TStep Step;
  Step.DataType = Type;
  Step.FlagOffset = Place.FlagOffset;
  Step.ValueOffset = Place.ValueOffset;
  // The column node as the field reader leaves it, holding the value asked about.
  Field.SetDataSize(int32_t(Size));
  // Checked after SetDataSize because the fill and the copy below write Size bytes into this
  // buffer.
  if (Field.ValueBuffer().size() < Size) return false;
  Field.SetInvalidValue(false);
  std::fill_n(Field.Value(), Size, uint8_t{0});
  Field.SetIsNull(true);
  // Asked while the column node is marked NULL; the flag is cleared only afterwards, for the other
  // three truths.
  Step.Blank = Truth();
  Field.SetIsNull(false);
  if (Constant.IsNull()) {
    // The NULL rules alone decide for every value.
    Step.Below = Step.On = Step.Above = Truth();
  } else {
    std::memcpy(Field.Value(), Constant.Value(), Size);
    Step.Constant = ReadWholeNumber(Type, Constant.Value());
    Step.On = Truth();
    // The sign is that of the left operand against the right. In Age < 30 a value below the
    // constant gives -1; in 30 < Age the constant is on the left, so the same value gives 1.
    Step.Below = ApplySign(Op, FieldLeft ? -1 : 1);
    Step.Above = ApplySign(Op, FieldLeft ? 1 : -1);
  }
  // Keeps the largest end over all comparisons: a flag at 4 and a 4-byte value at 5 need max(5, 9)
  // = 9 bytes.
  FRecordSizeNeeded =
      std::max({FRecordSizeNeeded, Place.FlagOffset + 1, Place.ValueOffset + Size});
  FSteps.push_back(Step);
  return true;
}

// Recurses from step 0. AND and OR stop at a deciding left operand, so the right one's bytes are
// then not read.
bool TCairnCompiledCondition::Judge(uint32_t At, const uint8_t* Record) const {
  const TStep& Step = FSteps[At];
  switch (Step.Kind) {
    case TStepKind::Compare: {
      if (Record[Step.FlagOffset] == 0) return Step.Blank;
      const int64_t Value = ReadWholeNumber(Step.DataType, Record + Step.ValueOffset);
      return Value < Step.Constant ? Step.Below : (Value > Step.Constant ? Step.Above : Step.On);
    }
    case TStepKind::And:
      return Judge(At + 1, Record) && Judge(Step.Right, Record);
    case TStepKind::Or:
      return Judge(At + 1, Record) || Judge(Step.Right, Record);
    case TStepKind::Not:
      // Plain negation is enough because NULL was already turned into true or false at Compile: a
      // blank column whose Blank is false makes NOT answer true.
      return !Judge(At + 1, Record);
  }
  return false;
}

// ---- values ----

bool TCairnCompiledValue::Compile(const TCairnExprToken& Tree, const TCairnFieldPlacer& Placer) {
  Clear();
  // A lone column of any whole-number type; arithmetic takes the integer kinds only (dates and
  // times go through the tree walk's own rules for them).
  bool Known = false;
  if (Tree.TokenType() == etFIELD) {
    TCairnCompiledFieldPlace Place;
    // The order of the tests matters: Place.DataType means something only after Placer has filled
    // Place.
    Known = WholeNumberWidth(Tree.DataType()) != 0 && Placer(Tree, Place) &&
            Place.DataType == Tree.DataType();
    if (Known) {
      TStep Step;
      Step.DataType = Place.DataType;
      Step.FlagOffset = Place.FlagOffset;
      Step.ValueOffset = Place.ValueOffset;
      FSteps.push_back(Step);
      FRecordSizeNeeded =
          std::max(Place.FlagOffset + 1, Place.ValueOffset + WholeNumberWidth(Step.DataType));
    }
  } else {
    // A lone constant is not compiled; a root must be a column or a binary operation.
    Known = Tree.TokenType() == etBINARY && Add(Tree, Placer, 0);
  }
  if (!Known) {
    Clear();
    return false;
  }
  // These two shapes let Evaluate skip the recursion. A constant on the left, as in 5 - Qty, is
  // not one of them, since Evaluate hands the column to Apply as the first operand and the order
  // counts for - and MOD.
  FLone = FSteps.size() == 1;
  FWithConstant = FSteps.size() == 3 && FSteps[1].Kind == TStepKind::Field &&
                  FSteps[2].Kind == TStepKind::Constant;
  return true;
}

bool TCairnCompiledValue::Add(const TCairnExprToken& Node, const TCairnFieldPlacer& Placer,
                              int32_t Depth) {
  // Tested at each node, so a single operand of another type refuses the whole tree.
  if (Depth > MaxCompiledDepth || !IsExprIntegerType(Node.DataType())) return false;
  TStep Step;
  Step.DataType = Node.DataType();
  switch (Node.TokenType()) {
    case etFIELD: {
      TCairnCompiledFieldPlace Place;
      if (!Placer(Node, Place) || Place.DataType != Node.DataType()) return false;
      Step.Kind = TStepKind::Field;
      Step.FlagOffset = Place.FlagOffset;
      Step.ValueOffset = Place.ValueOffset;
      FRecordSizeNeeded = std::max({FRecordSizeNeeded, Place.FlagOffset + 1,
                                    Place.ValueOffset + WholeNumberWidth(Step.DataType)});
      FSteps.push_back(Step);
      return true;
    }
    case etCONST: {
      // A NULL constant makes the whole value NULL: rare enough to leave to the tree walk.
      if (Node.IsNull() || Node.ValueBuffer().size() < WholeNumberWidth(Step.DataType))
        return false;
      Step.Kind = TStepKind::Constant;
      Step.Constant = ExprValueAsInt64(Step.DataType, Node.ValueBuffer());
      FSteps.push_back(Step);
      return true;
    }
    case etBINARY:
      break;
    default:
      return false;
  }
  // The node's own width: the tree walk works INTEGER and LARGEINT results so.
  if (Step.DataType != dtInteger && Step.DataType != dtLargeInt) return false;
  const TCairnExprToken* Left = Node.LeftExpToken();
  const TCairnExprToken* Right = Node.RightExpToken();
  if (Left == nullptr || Right == nullptr) return false;
  switch (uint8_t(Node.TokenOperator()) & 0x7F) {
    case eoADD:
      Step.Kind = TStepKind::Add;
      break;
    case eoSUB:
      Step.Kind = TStepKind::Subtract;
      break;
    case eoMUL:
      Step.Kind = TStepKind::Multiply;
      break;
    case eoMOD:
      Step.Kind = TStepKind::Modulo;
      break;
    default:
      return false;
  }
  // Right is filled in through the index, as FSteps may move while the left operand is added.
  const size_t At = FSteps.size();
  FSteps.push_back(Step);
  if (!Add(*Left, Placer, Depth + 1)) return false;
  FSteps[At].Right = uint32_t(FSteps.size());
  return Add(*Right, Placer, Depth + 1);
}

bool TCairnCompiledValue::Work(uint32_t At, const uint8_t* Record, int64_t& Value) const {
  const TStep& Step = FSteps[At];
  // Columns and constants are read in place: most values are one operation on them.
  auto Operand = [&](uint32_t Of, int64_t& Into) {
    const TStep& Leaf = FSteps[Of];
    switch (Leaf.Kind) {
      case TStepKind::Field:
        if (Record[Leaf.FlagOffset] == 0) return false;
        Into = ReadWholeNumber(Leaf.DataType, Record + Leaf.ValueOffset);
        return true;
      case TStepKind::Constant:
        Into = Leaf.Constant;
        return true;
      default:
        return Work(Of, Record, Into);
    }
  };
  if (Step.Kind == TStepKind::Field || Step.Kind == TStepKind::Constant)
    return Operand(At, Value);
  int64_t A = 0, B = 0;
  // A NULL operand ends the work at once, and the false passes up through each enclosing
  // operation.
  if (!Operand(At + 1, A) || !Operand(Step.Right, B)) return false;
  return Apply(Step, A, B, Value);
}

bool TCairnCompiledValue::Apply(const TStep& Step, int64_t A, int64_t B, int64_t& Value) {
  const bool Wide = Step.DataType == dtLargeInt;
  // Unsigned, since signed overflow is undefined while unsigned arithmetic wraps. The cut to the
  // node's width follows: 2147483647 + 1 in an INTEGER node gives the bits 2147483648, stored as
  // -2147483648.
  uint64_t Bits = 0;
  switch (Step.Kind) {
    case TStepKind::Add:
      Bits = uint64_t(A) + uint64_t(B);
      break;
    case TStepKind::Subtract:
      Bits = uint64_t(A) - uint64_t(B);
      break;
    case TStepKind::Multiply:
      Bits = uint64_t(A) * uint64_t(B);
      break;
    default: {
      // Truncated division in the node's width, the remainder taking the dividend's sign.
      const int64_t D = Wide ? B : int64_t(int32_t(B));
      const int64_t N = Wide ? A : int64_t(int32_t(A));
      if (D == 0) return false;
      // A divisor of -1 is answered without dividing, because the smallest value % -1 overflows.
      // Otherwise the sign follows N: -7 MOD 3 is -1.
      Bits = uint64_t(D == -1 ? 0 : N % D);
      break;
    }
  }
  // Wrapped in the node's width, as it stores the value.
  Value = Wide ? int64_t(Bits) : int64_t(int32_t(uint32_t(Bits)));
  return true;
}

}  // namespace cairn
