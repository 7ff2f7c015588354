#pragma once
// The stored text of a check tree (the configuration's component-visibility tree): one line per
// node in depth-first order, lines separated by CR LF, one TAB per level of depth, then
// "state|image|selected|text" (state 1 unchecked, 2 checked, 3 partly checked). A line without
// a bar is a node of that whole text with state -1. The text is Windows-1252 without a byte-order
// mark; a mark, when present, selects UTF-8 or UTF-16 on reading.
//
// Beside the codec lives the configuration form's built-in default tree, so that the main window
// and the configuration form read the same one.

#include <string>
#include <string_view>
#include <vector>

namespace bv {

struct TCheckTreeNode {
  int Level = 0;
  int State = -1;
  int ImageIndex = 0;
  int SelectedIndex = 0;
  std::string Text;  // Windows-1252

  bool operator==(const TCheckTreeNode&) const = default;
};

struct TCheckTreeReadResult {
  std::vector<TCheckTreeNode> Nodes;  // every node read, in tree order
  // A line more than one level deeper than the one before: the tree component's invalid-level
  // error, reported once; that line and the rest are not read.
  std::string Error;
};

// Reads the stored text. An empty text gives no nodes.
TCheckTreeReadResult ReadCheckTree(std::string_view Stored);
// The stored text of the nodes (Windows-1252, CR LF after every line, no mark).
std::string WriteCheckTree(const std::vector<TCheckTreeNode>& Nodes);

// A node counts as checked only with state 2; the group "[Households]" with 2 or 3.
bool CheckTreeNodeChecked(const TCheckTreeNode& Node);

// The configuration form's default tree: groups with their controls, every node unchecked.
const std::vector<TCheckTreeNode>& DefaultComponentTree();

}  // namespace bv
