#pragma once
// The text form of an expression tree: one line of SQL-like text for query plans. Every operand
// and operator is separated by one blank and no parentheses are added, so the text shows the
// tree's own grouping only through its order. The packed byte form is in expr_tree.h.

#include <string>

#include "engine/expr/expr_token.h"

namespace cairn {

// The rendering of the tree; null gives the empty text.
std::string ExprTokensToText(const TCairnExprToken* Tree);
inline void ExprTokensToText(const TCairnExprToken* Tree, std::string& Text) {
  Text = ExprTokensToText(Tree);
}

}  // namespace cairn
