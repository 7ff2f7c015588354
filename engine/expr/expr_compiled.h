#pragma once
// A condition of whole-number, date and time columns compared with constants (joined by AND, OR
// and NOT), judged straight on a record's bytes: a scan of a table that no index serves asks it
// once per record, where the tree walk would copy every column into its node and box every
// intermediate truth.
//
// Compile works the constants' parts out once: for each comparison the truth when the column's
// value lies below, on and above the constant and when the column is blank, the last three by
// asking EvaluateComparison itself with the column node set so, so that the NULL rules and a
// constant clamped into its column's type come out exactly as the tree walk has them. The
// constants must therefore keep their values while the compiled form is used (one scan).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/expr/expr_token.h"
#include "engine/support/utils.h"

namespace cairn {

// Where a column's value lies in the record: its has-value byte (0 = blank) and its value, in
// the record's little-endian form, of the column's data type.
struct TCairnCompiledFieldPlace {
  uint32_t FlagOffset = 0;
  uint32_t ValueOffset = 0;
  uint8_t DataType = 0;
};

// The place of a column node's value; false for a column the compiled form cannot read (the
// tree walk then judges).
using TCairnFieldPlacer =
    std::function<bool(const TCairnExprToken& Field, TCairnCompiledFieldPlace& Place)>;

class TCairnCompiledCondition {
 public:
  // True when every node of Tree has a shape the compiled form knows; on false the form is empty
  // and the tree walk must judge. May write the column nodes' values (they are scratch for each
  // record anyway).
  bool Compile(TCairnExprToken& Tree, const TCairnFieldPlacer& Placer);
  bool Compiled() const { return !FSteps.empty(); }
  void Clear() {
    FSteps.clear();
    FRecordSizeNeeded = 0;
  }
  // Bytes a record must have for Holds to read it.
  uint32_t RecordSizeNeeded() const { return FRecordSizeNeeded; }
  // What the tree walk's root would say of the record: not NULL and true.
  bool Holds(std::span<const uint8_t> Record) const { return Judge(0, Record.data()); }

 private:
  enum class TStepKind : uint8_t { Compare, And, Or, Not };
  struct TStep {
    TStepKind Kind = TStepKind::Compare;
    uint8_t DataType = 0;
    // The truths below, on and above the constant and for a blank column.
    bool Below = false, On = false, Above = false, Blank = false;
    uint32_t FlagOffset = 0, ValueOffset = 0;
    int64_t Constant = 0;
    // Operand steps: the left (or only) one follows this step; Right is the index of the right.
    uint32_t Right = 0;
  };
  std::vector<TStep> FSteps;
  uint32_t FRecordSizeNeeded = 0;

  bool Add(TCairnExprToken& Node, const TCairnFieldPlacer& Placer, int32_t Depth);
  bool AddComparison(TCairnExprToken& Node, TCairnExprToken& Field, TCairnExprToken& Constant,
                     bool FieldLeft, const TCairnFieldPlacer& Placer);
  bool Judge(uint32_t At, const uint8_t* Record) const;
};

// A whole-number value of one column or of columns and constants joined by +, -, * and MOD,
// worked out straight from a record's bytes: a result column or an aggregate's argument of that
// shape is asked once per source row, where the tree walk would copy each column into its node
// and store every intermediate value in its own. The arithmetic is the tree walk's: a NULL
// operand or a MOD by 0 gives NULL, each node wraps in its own width (INTEGER or LARGEINT), and
// x MOD -1 is 0. Other shapes (DIV, dates and times in arithmetic, any other type or function)
// stay with the tree walk. Constants are read at Compile: compile again for new parameter values.
class TCairnCompiledValue {
 public:
  // True when Tree has a shape the compiled form knows; on false the form is empty.
  bool Compile(const TCairnExprToken& Tree, const TCairnFieldPlacer& Placer);
  bool Compiled() const { return !FSteps.empty(); }
  void Clear() {
    FSteps.clear();
    FRecordSizeNeeded = 0;
    FLone = FWithConstant = false;
  }
  // The type the value has, the tree's own: the column's for a lone column.
  uint8_t DataType() const { return FSteps.empty() ? uint8_t(0) : FSteps.front().DataType; }
  uint32_t RecordSizeNeeded() const { return FRecordSizeNeeded; }
  // False for NULL; else the value, as the tree walk's root would hold it in DataType().
  bool Evaluate(const uint8_t* Record, int64_t& Value) const {
    // A lone column, or one column and a constant, without walking the steps.
    if (FLone || FWithConstant) {
      const TStep& Leaf = FSteps[FLone ? 0 : 1];
      if (Record[Leaf.FlagOffset] == 0) return false;
      Value = ReadWholeNumber(Leaf.DataType, Record + Leaf.ValueOffset);
      return FLone || Apply(FSteps[0], Value, FSteps[2].Constant, Value);
    }
    return Work(0, Record, Value);
  }

 private:
  enum class TStepKind : uint8_t { Field, Constant, Add, Subtract, Multiply, Modulo };
  struct TStep {
    TStepKind Kind = TStepKind::Field;
    uint8_t DataType = 0;
    uint32_t FlagOffset = 0, ValueOffset = 0;
    int64_t Constant = 0;
    // Operand steps: the left one follows this step; Right is the index of the right.
    uint32_t Right = 0;
  };
  std::vector<TStep> FSteps;
  uint32_t FRecordSizeNeeded = 0;

  bool Add(const TCairnExprToken& Node, const TCairnFieldPlacer& Placer, int32_t Depth);
  bool FLone = false;          // the steps are one column
  bool FWithConstant = false;  // the steps are an operation on a column and a constant
  bool Work(uint32_t At, const uint8_t* Record, int64_t& Value) const;
  // The operation of Step on A and B, as its node works it; false for NULL.
  static bool Apply(const TStep& Step, int64_t A, int64_t B, int64_t& Value);
};

}  // namespace cairn
