#pragma once
// The system configuration form's rules over plain values: its pages and who sees them, the
// choices of its drop-downs (the text shown and the code stored), the main window's tabs in the
// order of the visible-tabs list, the meals of the line-item list, the labels and enablings that
// follow what is typed, the address masks by postal format, and the catalogue of client-window
// components whose visibility the configuration keeps as a check tree.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/check_tree.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

// ---- Pages, in their order on the form
enum TConfigPage : uint8_t {
  cpOrganizationDefaults,
  cpApplicationDefaults,
  cpUserDefinedFields,
  cpMealDeliveries,
  cpNutritionalCounseling,
  cpClientServices,
  cpCaseManagement,
  cpUserPreferences,
  cpSystemUsers,
};
inline constexpr int ConfigPageCount = 9;
const std::array<const char*, ConfigPageCount>& ConfigPageCaptions();

inline constexpr std::string_view UnanticipatedRightsText =
    "An unanticipated Sandivore User Rights error has occurred";

// A rights letter the configuration form does not know.
class EConfigRightsError : public cairn::Exception {
 public:
  EConfigRightsError() : Exception(std::string(UnanticipatedRightsText)) {}
};

struct TConfigPageRights {
  std::array<bool, ConfigPageCount> Shown{};
  TConfigPage Active = cpOrganizationDefaults;
};
// "A" and "W" see every page and start on the organisation's; "R" and "O" only their own
// preferences. Any other letter raises EConfigRightsError.
TConfigPageRights ConfigPagesForRights(std::string_view Letter);

// ---- Drop-down choices: the text shown, the code stored
using TConfigChoices = std::vector<std::pair<std::string_view, std::string_view>>;
const TConfigChoices& YesNoChoices();
const TConfigChoices& IncomeCategoryChoices();
const TConfigChoices& PostalFormatChoices();
const TConfigChoices& FirstServiceDateChoices();
const TConfigChoices& BackupServiceChoices();
const TConfigChoices& LineItemChoices();
const TConfigChoices& CountsChoices();
const TConfigChoices& FundingConfigurationChoices();
const TConfigChoices& CheckboxStateChoices();
const TConfigChoices& NSIDefaultTabChoices();
const TConfigChoices& ScoreFieldChoices();
const TConfigChoices& ScoreComparisonChoices();

// ---- The main window's tabs in the order of the visible-tabs list (item i is bit i of
// Visible_Tabs), with the number DTab stores for each.
struct TClientTabChoice {
  std::string_view Caption;
  int32_t DTab;
};
const std::array<TClientTabChoice, 12>& ClientTabChoices();
// The count label: none or all twelve checked "All tabs are set to be visible.", one "One tab
// set set to be visible.", else n + " tabs are set to be visible.".
std::string VisibleTabsCountText(int Checked);

// ---- The meals of the line-item check list (item i is bit i of MEALS_LINE_ITEMS)
const std::array<std::string_view, 7>& LineItemMeals();
int32_t MealMask(const std::array<bool, 7>& Checked);
std::array<bool, 7> MealsOfMask(int32_t Mask);
// The meal list shows only for "Selected Meals".
bool MealListShown(std::string_view LineItemsCode);

// ---- Labels and enablings
// The translation of a session length in hours: "1 hour " or h + " hours " (nothing for no
// whole hour), then m + " minutes" (nothing under a minute), the minutes read from the value
// written with four decimals.
std::string SessionLengthText(double Hours);

// The checklist memos become bit masks of at most 31 entries.
inline constexpr int MaximumListLines = 31;
inline constexpr std::string_view ListTooLongText =
    "You may have exceeded the allowable number of items in the \r\nlist!";
bool ListTooLong(int LineCount);

struct TSpecialMealPair {
  std::string Label;
  std::string Abbreviation;
  bool Empty() const;
};
// Which of "Special Two" and "Special Three" are enabled: each only while the pair before it
// has a label or an abbreviation.
struct TSpecialMealsEnabled {
  bool Two = false;
  bool Three = false;
};
TSpecialMealsEnabled SpecialMealsEnabled(const TSpecialMealPair& One, const TSpecialMealPair& Two);

// The follow-up comparison, score and days are enabled only while a score is chosen.
bool FollowUpEnabled(std::string_view ScoreFieldName);

// ---- The organisation's address controls by POSTAL_FORMAT. A value not given leaves the
// control as it is.
struct TConfigPostalFormat {
  std::optional<std::string> CityCaption;
  std::optional<std::string> ZipMask;  // "" takes anything
  std::optional<int> PhoneWidth;       // pixels at 96 dots per inch
  std::string PhoneMask;               // "" takes anything
};
TConfigPostalFormat ConfigPostalFormat(std::string_view Format);

// ---- The component tree
// The catalogue of client-window components, groups in square brackets, every node unchecked.
const std::vector<TCheckTreeNode>& ComponentVisibilityCatalogue();
// The catalogue with the check state of the first node of each text taken from the stored
// tree, in the stored tree's order; a node the stored tree lacks keeps its unchecked state.
std::vector<TCheckTreeNode> RepopulateComponentTree(const std::vector<TCheckTreeNode>& Stored);
// The stored tree of a new data directory: the catalogue with every node checked, so that every
// client field shows until the agency hides some.
std::string AllComponentsVisibleTree();
// The check state of a group follows its children: checked when all are, unchecked when none
// is, partly checked otherwise; a leaf keeps its own.
void UpdateGroupStates(std::vector<TCheckTreeNode>& Tree);

}  // namespace bv
