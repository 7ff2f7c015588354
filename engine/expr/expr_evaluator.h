#pragma once
// Evaluation of expression trees against one record, the execution copy that filters and SQL
// conditions run (column-free parts folded into constants of the column's type, string
// comparisons prepared as prefix and case-insensitive comparisons an index can serve), and the
// small tree services the cursor, the filter optimiser and the query manager use.
//
// Evaluation writes every node's value into the node itself and keeps no state elsewhere, so the
// same tree is evaluated again for the next record; one tree serves one evaluation at a time.
// The deep copy, equality, freeing, last-position and aggregate-name routines live in
// expr_tree.h.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "engine/support/base_object.h"
#include "engine/expr/expr_token.h"
#include "engine/expr/expr_tree.h"

namespace cairn {

// Supplies a column's value for a column node (etFIELD): sets the node's data source to the
// supplier when it is empty, copies the value of the node's field number from RecordBuffer into
// the node's value buffer (strings: size = length + 1; BLOBs: their bytes and length, a memo with
// a zero byte after it), and sets the NULL flag from the field's blank state. Callers are the
// cursor (table filters) and the query manager (SQL).
using TCairnFieldValueCallback =
    std::function<void(TCairnBaseObject* CallbackObject, std::span<const uint8_t> RecordBuffer,
                       TCairnExprToken& FieldToken)>;

// What an IN or NOT IN sub-select needs of the sub-query it names. The sub-select node's source
// object (the sub-query) implements it.
class TCairnSubSelectSource {
 public:
  // Applies the IN node (its argument 0 already evaluated) as a filter to the sub-query's result.
  virtual void BuildSubSelectFilter(TCairnExprToken& InExpToken) = 0;
  // The number of records of the filtered result.
  virtual int64_t GetSubSelectRecordCount() = 0;

 protected:
  ~TCairnSubSelectSource() = default;
};

// Deepest tree evaluated or optimised: the depth a verified or unpacked tree may have. A deeper
// one raises 11949 instead of exhausting the stack.
inline constexpr int32_t MaxEvaluateDepth = MaxUnpackDepth;

// Computes every node's value bottom-up; the root's value, NULL flag and data attributes are the
// result. LocaleID 0 compares bytewise. A column node without a callback raises 11949 "Internal
// error: Column "x" specified illegally". Errors of operators, functions and the callback pass
// through; the nodes keep the values they had reached.
void EvaluateExprTokens(TCairnExprToken* Tree, std::span<const uint8_t> RecordBuffer,
                        uint32_t LocaleID, const TCairnFieldValueCallback& FieldValueCallback,
                        TCairnBaseObject* CallbackObject);

// Builds the execution copy of Tree (the caller owns it; free it with FreeExprTokens). Column-free
// parts are folded into constants (evaluated in place in Tree, which keeps its shape); constants
// compared with a column take the column's type, flagged InvalidValue when they had to be
// clamped. String = and <> against a constant become comparison nodes (etCOMPARE): with
// CaseInsensitive, or when the constant ends in a run of "*" (a prefix unless NoPartialMatch).
// LIKE against a pattern whose only wildcards are one trailing run of "%" becomes a prefix
// comparison; LIKE '%' becomes IS NOT NULL and NOT LIKE '%' IS NULL. Null, etNULL and etTUPLE
// give null.
TCairnExprToken* OptimizeExprTokens(TCairnExprToken* Tree, uint32_t LocaleID, bool CaseInsensitive,
                                    bool NoPartialMatch,
                                    const TCairnFieldValueCallback& FieldValueCallback,
                                    TCairnBaseObject* CallbackObject);

// Evaluates Node and returns a new constant with its value. A non-string result of another type
// than Template's is converted into Template's type (clamped and flagged InvalidValue when it does
// not fit); the constant takes Template's type, sub type, size and decimals. Never fails on a
// value that does not fit. The constant's ParamExpToken names Node (not owned), so that a caller
// holding both trees can fold it again when the statement's parameters change.
TCairnExprToken* FoldConstantExpression(const TCairnExprToken& Template, TCairnExprToken& Node,
                                        std::span<const uint8_t> RecordBuffer, uint32_t LocaleID,
                                        const TCairnFieldValueCallback& FieldValueCallback,
                                        TCairnBaseObject* CallbackObject);

// True when the pattern's wildcards, escaped ones aside, form one run at its end ('abc*',
// 'abc**', '***'; not 'a*b', '*abc' or 'ab*c*'). Escape 0 means no escape character.
bool IsTrailingWildcardPattern(std::string_view Pattern, char Wildcard, char Escape);

// ---- rewrites ----

// > and <, >= and <= exchanged; = and <> and every other operator stay.
void MirrorComparisonOperator(TCairnExprToken* ExpToken);
// Exchanges the left and right operands; returns the node.
TCairnExprToken* SwapExprOperands(TCairnExprToken* ExpToken);
// 5 < x becomes x > 5.
void ReverseComparison(TCairnExprToken* ExpToken);
// A takes B's place under B's parent and B takes A's place under A's parent (each parent's left,
// right or argument reference, whichever pointed at the node); the parent links are exchanged.
void ExchangeExprTokens(TCairnExprToken* A, TCairnExprToken* B);
// Condition becomes ExpToken when it is null, else a new AND node of the old condition and
// ExpToken.
void AndExprTokens(TCairnExprToken*& Condition, TCairnExprToken* ExpToken);

// ---- searches (depth first; each stops at the first hit) ----

// A unary NOT node; a unary node's operand is not searched.
bool ExprContainsNot(const TCairnExprToken* Tree);
// A column node.
bool ExprReferencesFields(const TCairnExprToken* Tree);
// A column node outside the arguments of aggregate calls.
bool ExprReferencesFieldsOutsideAggregates(const TCairnExprToken* Tree);
// A constant node.
bool ExprContainsConstant(const TCairnExprToken* Tree);
// A TEXTSEARCH call.
bool ExprContainsTextSearch(const TCairnExprToken* Tree);
// An aggregate call; comparison (etCOMPARE) nodes are not searched.
bool ExprContainsAggregate(const TCairnExprToken* Tree);
// The first column node, or null.
TCairnExprToken* FindFirstFieldToken(TCairnExprToken* Tree);

// True for the aggregate operators SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV and LIST.
bool IsAggregateOperator(TCairnExprOperator Operator);
// SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST (without regard to case) -> operator; else 0.
inline TCairnExprOperator AggregateOperatorByName(std::string_view Name) {
  return AggregateNameToOperator(Name);
}

}  // namespace cairn
