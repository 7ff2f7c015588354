#pragma once
// The federal poverty income level of each household size (Federal_Poverty_Guidelines), edited
// in a grid over a live query, with the built-in 2019 levels for the sizes 1 to 8.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

inline constexpr std::array<int32_t, 8> PovertyGuidelines2019 = {12140, 16460, 20780, 25100,
                                                                 29420, 33740, 38060, 42380};
inline constexpr std::string_view SaveYourChangesText =
    "Save your changes before closing the window?";

// The window's live query, "Select Household_Size, Poverty_Guideline from
// Federal_Poverty_Guidelines" in household-size order.
std::unique_ptr<cairn::TCairnQuery> NewPovertyGuidelinesQuery(TDataModule1& Module);

// Writes the 2019 level into the row of each household size from 1 to 8 that exists (no row is
// added); answers the rows written. The query is left on its first row.
int RepopulateIncomeLevels(cairn::TCairnQuery& Query);

}  // namespace bv
