#pragma once
// The custom filter of the client table: conditions on the offered fields, joined by "and" or
// "or", written as the table's filter expression. Typed values are quoted by the engine's own
// rule, so a value never changes what the expression does.

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The fields the custom filter offers, in the order shown.
const std::vector<std::string>& CustomFilterFields();

enum TFilterOperator : uint8_t {
  foEquals,
  foNotEquals,
  foLess,
  foGreater,
  foStartsWith,  // LIKE 'value%'
  foContains,    // LIKE '%value%'
  foIsNull,
};
const std::vector<std::string>& FilterOperatorNames();

enum TFilterValueKind : uint8_t { fvText, fvNumber, fvDate, fvBoolean };

struct TFilterCondition {
  std::string Field;
  TFilterOperator Operator = foEquals;
  TFilterValueKind Kind = fvText;
  std::string Value;  // dates as "M/d/yyyy"
};

// The expression; "" for no conditions. Raises cairn::EConvertError for a value that is not a
// number, a date or a yes/no where the field needs one, and for a field not offered.
std::string CustomFilterExpression(const std::vector<TFilterCondition>& Conditions,
                                   bool MatchAll, bool CaseSensitive);

}  // namespace bv
