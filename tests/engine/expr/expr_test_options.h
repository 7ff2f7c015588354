#pragma once
// The parse options of an SQL statement's expressions, shared by the expression tests.

#include "engine/expr/expr_parser.h"

namespace cairn {

inline constexpr TCairnParseOptions SQLOptions =
    ParseOption(pmAllowAggregates) | ParseOption(pmAllowExtPredicates) |
    ParseOption(pmAllowParameters) | ParseOption(pmAllowTableQualifier);

}  // namespace cairn
