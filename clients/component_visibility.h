#pragma once
// Which client-record controls of the main window show, by the configuration's visibility tree:
// the node table (node text -> controls), the identity-number and recertification rules, and
// what follows the walk (screen width, missed-delivery buttons, the other-information panel).
// The controls are named as the window's widgets; the window reads and applies the map.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clients/check_tree.h"

namespace bv {

// Control name -> visible.
using TControlVisibility = std::map<std::string, bool>;

struct TVisibilityEntry {
  const char* Text;
  std::vector<const char*> Controls;
};
// The node table, in the order the entries are compared.
const std::vector<TVisibilityEntry>& ComponentVisibilityTable();
// Every control the table and the after-walk rules change, with its design visibility
// (the user-defined address group and the identity-number edit start hidden).
TControlVisibility DesignComponentVisibility();

// The screen width from which the user-defined address and the delivery window show.
constexpr int MinimumWideScreen = 975;

extern const char* const RecertificationWarning;

// Walks the tree (null column: pass DefaultComponentTree()) and changes Controls; the
// recertification warning is added to Warnings at most once.
void ApplyComponentVisibility(const std::vector<TCheckTreeNode>& Tree, int32_t RecertWeeks,
                              int ScreenWidth, TControlVisibility& Controls,
                              std::vector<std::string>& Warnings);

}  // namespace bv
