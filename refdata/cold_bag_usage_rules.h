#pragma once
// Which cold-bag code each combination of diets gets: a combination's text (the diet codes of
// its bits, joined by " / "), the combinations clients have that the usage table lacks, and the
// rows made for those the user picks.

#include <cstdint>
#include <string>
#include <vector>

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view AllCombinationsCoveredText =
    "All client diet combinations are currently covered by a Cold Bag \r\ncode.";
inline constexpr std::string_view CombinationsCreatedText =
    "Finished creating records for the missing diet combinations.";

// The codes of the diets whose bits are set, in the order of the diet numbers: bits 0 to the
// number of diet rows - 1 only, each naming the diet numbered bit + 1; a bit whose diet is
// missing or has no code adds nothing. Empty for a mask below 1.
std::string ColdBagCombinationText(TDataModule1& Module, int32_t Mask);

// The dialog's items for the masks clients have and the usage table lacks: the text, a TAB and
// the mask, sorted by text. Query is the editor's select of those masks.
std::vector<std::string> MissingCombinationItems(TDataModule1& Module, cairn::TCairnQuery& Query);

// Appends one usage row per item (its mask after the TAB, null when none follows), each posted;
// a pending edit of the table is saved first.
void CreateCombinationRows(cairn::TCairnTable& Usage, const std::vector<std::string>& Items);

}  // namespace bv
