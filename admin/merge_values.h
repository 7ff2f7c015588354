#pragma once
// Values as the merge files write them: money in the currency format (symbol, grouping and the
// currency decimals of the format settings), dates in the short date format, date-times with
// their time when they have one, no value as an empty field, anything else as its text.

#include <string>

#include "engine/support/currency.h"

namespace cairn {
class TField;
}

namespace bv {

std::string CurrencyText(cairn::TCurrency Value);
std::string MergeValueText(const cairn::TField& Field);
// First, middle and last name joined by single blanks, empty parts left out.
std::string JoinedName(const std::string& First, const std::string& Middle,
                       const std::string& Last);

}  // namespace bv
