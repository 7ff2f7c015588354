#pragma once
// What the operators of the expression language compute: NOT, unary minus and plus, the
// comparisons, AND and OR, + - * / MOD and string concatenation, and the predicates LIKE, IN
// (list) and BETWEEN. The tree walk evaluates the operands and calls these; they read the
// operands' values and write the result node (a boolean result is always 0 or 1).
//
// NULL rules: = holds for two NULLs and fails for one, <> the reverse, > and < fail on any NULL,
// >= and <= fail on one NULL and hold on two. Ordering comparisons of strings ignore the NULL flags
// and compare texts (a NULL string reads as the empty text). Arithmetic on a NULL gives NULL,
// except concatenation, where NULL contributes the empty text. AND, OR and NOT know no NULL.
// Division and MOD by zero give NULL; floating overflow and invalid operations raise.

#include <cstdint>

#include "engine/expr/expr_token.h"

namespace cairn {

// NOT, unary minus and unary plus.
void EvaluateUnaryOperator(TCairnExprOperator Operator, const TCairnExprToken& Operand,
                           TCairnExprToken& Result);

// Comparisons, AND, OR and the arithmetic operators (the operator code's low 7 bits count).
// Result's data type is the one the verifier gave it; when it has none it is derived from the
// operands. Result's data size must already be set for concatenation (left + right - 1).
void EvaluateBinaryOperator(TCairnExprOperator Operator, const TCairnExprToken& Left,
                            const TCairnExprToken& Right, uint32_t LocaleID,
                            TCairnExprToken& Result);

// = and <> between two string or memo operands of a comparison node: over at most PartialLength
// characters of each text when it is above 0, optionally case-insensitive.
void CompareStringOperands(TCairnExprOperator Operator, int32_t PartialLength, bool CaseInsensitive,
                           uint32_t LocaleID, TCairnExprToken& Result, const TCairnExprToken& Right,
                           const TCairnExprToken& Left);

// Whether a comparison's sign (below 0, 0, above 0 for less, equal, greater) satisfies = <> > <
// >= or <=; false for any other operator.
bool ApplySign(uint8_t Op, int32_t Sign);

// The truth of Left <op> Right for = <> > < >= <= under the rules above (strings case-sensitive,
// whole texts). A constant flagged as clamped into its column's type (InvalidValue) compares as
// lying beyond the edge it was clamped to, never equal to it.
bool EvaluateComparison(TCairnExprOperator Operator, const TCairnExprToken& Left,
                        const TCairnExprToken& Right, uint32_t LocaleID);

// LIKE and NOT LIKE on evaluated arguments; Escape is the ESCAPE argument or null (its first
// byte is the escape character). A NULL value or pattern: LIKE false, NOT LIKE true.
bool EvaluateLikeOperator(TCairnExprOperator Operator, uint32_t LocaleID,
                          const TCairnExprToken& Value, const TCairnExprToken& Pattern,
                          const TCairnExprToken* Escape);

// BETWEEN and NOT BETWEEN on evaluated arguments: Value >= Low and then Value <= High.
bool EvaluateBetweenOperator(TCairnExprOperator Operator, uint32_t LocaleID,
                             const TCairnExprToken& Value, const TCairnExprToken& Low,
                             const TCairnExprToken& High);

// One item of an IN list: Value = Item (the tree walk stops at the first true item and inverts
// for NOT IN).
bool EvaluateInListItem(uint32_t LocaleID, const TCairnExprToken& Value,
                        const TCairnExprToken& Item);

}  // namespace cairn
