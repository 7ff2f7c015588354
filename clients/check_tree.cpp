/*
 * Converts a check tree between its stored text and a flat list of nodes, and supplies a default
 * tree. Each line holds one node: leading tabs give its level, followed by state, two image
 * numbers and text, separated by bars. ReadCheckTree first brings the text to Windows-1252, then
 * splits it into lines and parses each. Nodes stand in depth-first order, so a node's parent is
 * the nearest earlier one at a lower level, and reordering the list changes the tree.
 */
#include "clients/check_tree.h"

#include <charconv>

#include "engine/support/codepage.h"

namespace bv {

namespace {

// The stored text as Windows-1252: a byte-order mark selects UTF-8 or UTF-16.
std::string CheckTreeAnsiText(std::string_view Stored) {
  if (Stored.starts_with("\xEF\xBB\xBF")) return cairn::Utf8ToAnsi(Stored.substr(3));
  const bool Little = Stored.starts_with("\xFF\xFE");
  if (Little || Stored.starts_with("\xFE\xFF")) {
    std::u16string Units;
    // Starts after the two-byte mark and joins bytes in pairs, dropping an odd last byte. In
    // little-endian order the bytes 41 00 become 0x0041. The casts to uint8_t keep bytes from 0x80
    // up from turning negative.
    for (size_t I = 2; I + 1 < Stored.size(); I += 2) {
      const auto A = static_cast<uint8_t>(Stored[I]);
      const auto B = static_cast<uint8_t>(Stored[I + 1]);
      Units.push_back(static_cast<char16_t>(Little ? (B << 8 | A) : (A << 8 | B)));
    }
    return cairn::Utf16ToAnsi(Units);
  }
  return std::string(Stored);
}

// The whole text must be a number that fits an int: "2x", " 2", an empty part or an overflow all
// give Default.
int CheckTreeNumber(std::string_view Text, int Default) {
  int Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size() && !Text.empty() ? Value
                                                                                   : Default;
}

TCheckTreeNode CheckTreeNodeOfLine(std::string_view Line, int Level) {
  TCheckTreeNode Node;
  Node.Level = Level;
  size_t Bars[3];
  size_t Found = 0;
  // Only the first three bars separate parts, so the text may hold more of them: "2|0|0|A|B" gives
  // state 2 and text "A|B".
  for (size_t At = 0; Found < 3; ++Found) {
    At = Line.find('|', At);
    if (At == std::string_view::npos) break;
    Bars[Found] = At++;
  }
  if (Found < 3) {
    // Not the four-part form: the whole line is the text.
    Node.Text.assign(Line);
    return Node;
  }
  // An unreadable state becomes -1, which CheckTreeNodeChecked treats as not checked; unreadable
  // image numbers become 0.
  Node.State = CheckTreeNumber(Line.substr(0, Bars[0]), -1);
  Node.ImageIndex = CheckTreeNumber(Line.substr(Bars[0] + 1, Bars[1] - Bars[0] - 1), 0);
  Node.SelectedIndex = CheckTreeNumber(Line.substr(Bars[1] + 1, Bars[2] - Bars[1] - 1), 0);
  Node.Text.assign(Line.substr(Bars[2] + 1));
  return Node;
}

}  // namespace

// Stops at the first line that is nested too deep, sets Error and still returns the nodes read
// before it, so a caller must look at Error as well as Nodes.
TCheckTreeReadResult ReadCheckTree(std::string_view Stored) {
  TCheckTreeReadResult Result;
  const std::string Text = CheckTreeAnsiText(Stored);
  size_t Start = 0;
  int Previous = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string_view Line(Text.data() + Start, End - Start);
    Start = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    // Blank lines are skipped without touching Previous. A line of tabs alone is not blank here
    // and becomes a node with empty text.
    if (Line.empty()) continue;
    int Tabs = 0;
    while (static_cast<size_t>(Tabs) < Line.size() && Line[Tabs] == '\t') ++Tabs;
    Line.remove_prefix(Tabs);
    // The first line is a top-level node; a deeper line may go one level down.
    const int Level = Result.Nodes.empty() ? 0 : Tabs;
    // After a node at level 0, one tab is accepted and two are an error, while going back up may
    // skip levels. A first line with one tab passes and is stored at level 0.
    if (Tabs > Previous + 1) {
      Result.Error = "Invalid level (" + std::to_string(Tabs) + ") for item \"" +
                     std::string(Line) + "\"";
      break;
    }
    Result.Nodes.push_back(CheckTreeNodeOfLine(Line, Level));
    Previous = Level;
  }
  return Result;
}

// The output carries no byte-order mark, so ReadCheckTree takes the bytes as they are. Level must
// not be negative, since the cast would turn it into a huge count. Bars in Text survive reading
// back, but a line break would split the node in two.
std::string WriteCheckTree(const std::vector<TCheckTreeNode>& Nodes) {
  std::string Text;
  for (const TCheckTreeNode& Node : Nodes) {
    Text.append(static_cast<size_t>(Node.Level), '\t');
    Text += std::to_string(Node.State) + "|" + std::to_string(Node.ImageIndex) + "|" +
            std::to_string(Node.SelectedIndex) + "|" + Node.Text + "\r\n";
  }
  return Text;
}

// State 2 means checked, and "[Households]" alone also accepts 3. The match is on the exact text,
// so renaming that entry in DefaultComponentTree would lose the exception.
bool CheckTreeNodeChecked(const TCheckTreeNode& Node) {
  if (Node.Text == "[Households]") return Node.State == 2 || Node.State == 3;
  return Node.State == 2;
}

// Built once on the first call and then shared by reference, so a caller that wants to change
// states needs its own copy.
const std::vector<TCheckTreeNode>& DefaultComponentTree() {
  // Groups as the configuration form lays them out; the unique identifier, the user-defined
  // address, numeric and text fields, the staff contact, the housing arrangement, the "Delete"
  // button and the preferred delivery window are not in it, so they keep their design.
  static const std::vector<TCheckTreeNode> Tree = [] {
    // Each pair is a level and a text, with a parent ahead of its children: "Number of Children"
    // at 2 belongs to "[Households]" at 1, which belongs to "[Biographic Info Tab]" at 0. A new
    // entry may go at most one level deeper than the one before, or ReadCheckTree would reject the
    // written tree.
    const std::vector<std::pair<int, const char*>> Lines = {
        {0, "[Client Address]"},
        {1, "Organization Client"},
        {1, "Cross Street"},
        {0, "[Biographic Info Tab]"},
        {1, "Date of Birth"},
        {1, "Social Security Number"},
        {1, "Gender"},
        {1, "Sexual Orientation"},
        {1, "TransGender"},
        {1, "Race"},
        {1, "Ethnicity"},
        {1, "Multiple-Choice Ethnicities"},
        {1, "Height"},
        {1, "Usual Weight"},
        {1, "Marital Status"},
        {1, "Rural"},
        {1, "Handicapped/Frail"},
        {1, "Veteran Status"},
        {1, "HIV Status"},
        {1, "Mental Health DX"},
        {1, "[Households]"},
        {2, "Number of Children"},
        {2, "Number Children Receiving"},
        {2, "Number in Household"},
        {2, "Dependent/Caregiver"},
        {1, "[Income]"},
        {2, "Income Category"},
        {2, "Income per Month"},
        {2, "Income Sources"},
        {2, "Poverty Percentage"},
        {1, "[Language]"},
        {2, "Primary Language"},
        {2, "Illiterate"},
        {2, "Ability to Speak English"},
        {2, "Communication Language"},
        {1, "[User-Defined Fields]"},
        {2, "Edit Field 1"},
        {2, "Edit Field 2"},
        {2, "Checklist 1"},
        {2, "User-Defined Checkbox"},
        {0, "[Client Services Tab]"},
        {1, "Application Checklist"},
        {0, "[Status/Dates Tab]"},
        {1, "Contractual Start"},
        {1, "Contractual Stop"},
        {1, "Recertification Date"},
        {0, "[Funding/Billing Tab]"},
        {1, "[Credit Card]"},
        {2, "Card Number"},
        {2, "Security Code"},
        {2, "Expiration"},
        {2, "Cardholder Name"},
        {1, "[Insurance]"},
        {2, "Plan"},
        {2, "Account Number"},
        {0, "[Service/Diet Tab]"},
        {1, "Other Services Used"},
        {1, "Cold Bag Code"},
        {1, "Cuisine"},
        {1, "Preferences/Dislikes"},
        {0, "[Delivery/Route Tab]"},
        {1, "[Missed Deliveries]"},
        {2, "Record"},
        {2, "Excuse"},
    };
    std::vector<TCheckTreeNode> Nodes;
    for (const auto& [Level, Text] : Lines) Nodes.push_back({Level, 1, 0, 0, Text});
    return Nodes;
  }();
  return Tree;
}

}  // namespace bv
