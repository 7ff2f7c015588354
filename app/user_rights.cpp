/*
 * Turns a rights letter into its place in "AWRO" and decides by that place. The match is exact, so
 * "a" or "AW" gives 0 and is refused everything.
 */
#include "app/user_rights.h"

namespace bv {

int RightsLetterPosition(std::string_view Letter) {
  if (Letter.size() != 1) return 0;
  const size_t Position = std::string_view("AWRO").find(Letter[0]);
  return Position == std::string_view::npos ? 0 : static_cast<int>(Position) + 1;
}

bool RightsAllow(std::string_view Letter, TRightKind Kind) {
  switch (RightsLetterPosition(Letter)) {
    case 1:
      return true;
    case 2:
      // Written as exclusions, so a kind added to TRightKind would be granted to "W" but refused
      // to "R" and "O".
      return Kind != rkTableMaintenance && Kind != rkAdministratorUtility;
    case 3:
      return Kind == rkRead || Kind == rkReport || Kind == rkUserPreferences;
    case 4:
      return Kind == rkReport;
    default:
      return false;
  }
}

}  // namespace bv
