#include "engine/expr/expr_compiled.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/expr_operators.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Deeper trees are left to the tree walk, which knows their limit and its error.
constexpr int32_t MaxCompiledDepth = 64;

bool IsComparison(uint8_t Op) {
  return Op == eoEQ || Op == eoNE || Op == eoGT || Op == eoLT || Op == eoGE || Op == eoLE;
}

}  // namespace

bool TCairnCompiledCondition::Compile(TCairnExprToken& Tree, const TCairnFieldPlacer& Placer) {
  Clear();
  if (!Add(Tree, Placer, 0)) {
    Clear();
    return false;
  }
  return true;
}

bool TCairnCompiledCondition::Add(TCairnExprToken& Node, const TCairnFieldPlacer& Placer,
                                  int32_t Depth) {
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
    const size_t At = FSteps.size();
    TStep Step;
    Step.Kind = Op == eoAND ? TStepKind::And : TStepKind::Or;
    FSteps.push_back(Step);
    if (!Add(*Left, Placer, Depth + 1)) return false;
    FSteps[At].Right = uint32_t(FSteps.size());
    return Add(*Right, Placer, Depth + 1);
  }
  if (!IsComparison(Op)) return false;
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
  if (Size == 0 || Constant.DataType() != Type) return false;
  if (!Constant.IsNull() && Constant.ValueBuffer().size() < Size) return false;
  TCairnCompiledFieldPlace Place;
  if (!Placer(Field, Place) || Place.DataType != Type) return false;
  const uint8_t Op = uint8_t(Node.TokenOperator()) & 0x7F;
  const TCairnExprOperator Operator = TCairnExprOperator(Op);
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
  if (Field.ValueBuffer().size() < Size) return false;
  Field.SetInvalidValue(false);
  std::fill_n(Field.Value(), Size, uint8_t{0});
  Field.SetIsNull(true);
  Step.Blank = Truth();
  Field.SetIsNull(false);
  if (Constant.IsNull()) {
    // The NULL rules alone decide for every value.
    Step.Below = Step.On = Step.Above = Truth();
  } else {
    std::memcpy(Field.Value(), Constant.Value(), Size);
    Step.Constant = ReadWholeNumber(Type, Constant.Value());
    Step.On = Truth();
    Step.Below = ApplySign(Op, FieldLeft ? -1 : 1);
    Step.Above = ApplySign(Op, FieldLeft ? 1 : -1);
  }
  FRecordSizeNeeded =
      std::max({FRecordSizeNeeded, Place.FlagOffset + 1, Place.ValueOffset + Size});
  FSteps.push_back(Step);
  return true;
}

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
      return !Judge(At + 1, Record);
  }
  return false;
}

}  // namespace cairn
