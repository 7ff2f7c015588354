/*
 * Supplies the fixed data and small decisions of the configuration pages: captions, choice lists,
 * page rights, field formats and the tree of client components that can be shown or hidden. The
 * lists are built on first call and kept, so the returned references stay valid. Some codes are
 * tested again here: MealListShown, FollowUpEnabled and ConfigPostalFormat compare with values the
 * lists offer, so both sides must change together. The component tree is a flat list whose levels
 * give the nesting; RepopulateComponentTree lays stored states over the current catalogue, and
 * UpdateGroupStates then settles the groups.
 */
#include "refdata/config_rules.h"

#include <cmath>

#include "refdata/postal_format.h"

namespace bv {

const std::array<const char*, ConfigPageCount>& ConfigPageCaptions() {
  static const std::array<const char*, ConfigPageCount> Captions = {
      "Organization Defaults", "Application Defaults",   "User-Defined Fields",
      "Meal Deliveries",       "Nutritional Counseling", "Client Services",
      "Case Management",       "User Preferences",       "System Users"};
  return Captions;
}

// The letter must match exactly: a lower-case, empty or unknown one raises EConfigRightsError
// instead of falling back to the narrow rights. Active is set to a page that is also shown.
TConfigPageRights ConfigPagesForRights(std::string_view Letter) {
  TConfigPageRights Rights;
  if (Letter == "A" || Letter == "W") {
    Rights.Shown.fill(true);
    Rights.Active = cpOrganizationDefaults;
  } else if (Letter == "R" || Letter == "O") {
    Rights.Shown[cpUserPreferences] = true;
    Rights.Active = cpUserPreferences;
  } else {
    throw EConfigRightsError();
  }
  return Rights;
}

// As in the lists below, the first text of a pair is the wording and the second its code.
const TConfigChoices& YesNoChoices() {
  static const TConfigChoices Choices = {{"Yes", "Y"}, {"No", "N"}};
  return Choices;
}

const TConfigChoices& IncomeCategoryChoices() {
  static const TConfigChoices Choices = {
      {"Low/Medium/High", "LH"}, {"Above/Below", "AB"}, {"Ranges 1-10", "RA"}};
  return Choices;
}

// These codes are the ones ConfigPostalFormat branches on; a new one needs a branch there, or it
// gets the treatment of an unknown format.
const TConfigChoices& PostalFormatChoices() {
  static const TConfigChoices Choices = {
      {"United States", "USA"}, {"Canada", "CAN"}, {"United Kingdom", "UK"}, {"All Others", "OTH"}};
  return Choices;
}

const TConfigChoices& FirstServiceDateChoices() {
  static const TConfigChoices Choices = {{"Combined in one First Service Date", "C"},
                                         {"Separate First Counseling Date", "S"}};
  return Choices;
}

const TConfigChoices& BackupServiceChoices() {
  static const TConfigChoices Choices = {{"Google Drive", "G"}, {"DropBox", "D"}};
  return Choices;
}

// Code "M" is the one for which MealListShown returns true.
const TConfigChoices& LineItemChoices() {
  static const TConfigChoices Choices = {{"All Delivery Line Items", "A"},
                                         {"Modifications from the Default Items", "I"},
                                         {"All Diet Modifications", "D"},
                                         {"Selected Meals", "M"},
                                         {"No Delivery Line Items", "N"}};
  return Choices;
}

// The empty code is a real choice here, so an empty value finds "No counts" rather than nothing.
const TConfigChoices& CountsChoices() {
  static const TConfigChoices Choices = {{"No counts", ""}, {"Top", "T"}, {"Bottom", "B"}};
  return Choices;
}

const TConfigChoices& FundingConfigurationChoices() {
  static const TConfigChoices Choices = {{"Funding Sources default, Pledged visible", "1"},
                                         {"Funding Sources default, Pledged invisible", "2"},
                                         {"Pledged Amount default, Funding visible", "3"},
                                         {"Pledged Amount default, Funding invisible", "4"}};
  return Choices;
}

const TConfigChoices& CheckboxStateChoices() {
  static const TConfigChoices Choices = {{"Checked/Unchecked", "2"},
                                         {"Checked/Unchecked/Unknown", "3"}};
  return Choices;
}

const TConfigChoices& NSIDefaultTabChoices() {
  static const TConfigChoices Choices = {{"Demographics", "1"}, {"NSI", "2"},    {"ADL", "3"},
                                         {"IADL", "4"},         {"Health", "5"}, {"Other", "6"}};
  return Choices;
}

// The codes are score field names. The empty one of the first choice is what makes FollowUpEnabled
// return false.
const TConfigChoices& ScoreFieldChoices() {
  static const TConfigChoices Choices = {{"No Follow-Up Generated", ""},
                                         {"Demographics Score", "FOOT_FLOAT_Demographics_Score"},
                                         {"NSI Score", "FOOT_Float_NSI_Score"},
                                         {"ADL Score", "FOOT_Float_ADL_Score"},
                                         {"IADL Score", "FOOT_Float_IADL_Score"},
                                         {"Minority Score", "FOOT_Float_Minority_Score"},
                                         {"Impoverished Score", "FOOT_Float_Impoverished_Score"},
                                         {"Frail Score", "FOOT_Float_Frail_Score"},
                                         {"Vulnerable Score", "FOOT_Float_Vulnerable_Score"},
                                         {"Total Score", "FOOT_Float_Total_Score"}};
  return Choices;
}

const TConfigChoices& ScoreComparisonChoices() {
  static const TConfigChoices Choices = {{">=", ">="}, {"<=", "<="}};
  return Choices;
}

// The numbers run against the list order: the entry at position P has number 11 - P, from 11 for
// Client Services down to 0 for Map. Position and number must not be used for one another.
const std::array<TClientTabChoice, 12>& ClientTabChoices() {
  static const std::array<TClientTabChoice, 12> Tabs = {{{"Client Services", 11},
                                                         {"Case Management", 10},
                                                         {"Notes", 9},
                                                         {"Biographic Info", 8},
                                                         {"Status/Dates", 7},
                                                         {"Relationships", 6},
                                                         {"Service/Diet", 5},
                                                         {"Funding/Billing", 4},
                                                         {"Delivery/Route", 3},
                                                         {"Suspensions", 2},
                                                         {"Health/Nutrition", 1},
                                                         {"Map", 0}}};
  return Tabs;
}

// None checked and all 12 checked read the same, as no restriction; the count is written for 2 to
// 11.
std::string VisibleTabsCountText(int Checked) {
  if (Checked <= 0 || Checked >= 12) return "All tabs are set to be visible.";
  if (Checked == 1) return "One tab set set to be visible.";
  return std::to_string(Checked) + " tabs are set to be visible.";
}

// The position of a meal is its bit in MealMask, so reordering or inserting names would change the
// meaning of masks made before.
const std::array<std::string_view, 7>& LineItemMeals() {
  static const std::array<std::string_view, 7> Meals = {
      "Breakfast", "Lunch", "Dinner", "Snack", "Other", "Medical Food", "Specialized Medical Food"};
  return Meals;
}

// Lunch (bit 1) and Snack (bit 3) give 2 + 8 = 10; all seven meals give 127.
int32_t MealMask(const std::array<bool, 7>& Checked) {
  int32_t Mask = 0;
  for (size_t I = 0; I < Checked.size(); ++I)
    if (Checked[I]) Mask |= int32_t(1) << I;
  return Mask;
}

// The inverse of MealMask: 10 checks Lunch and Snack again. Bits above 6 are ignored.
std::array<bool, 7> MealsOfMask(int32_t Mask) {
  std::array<bool, 7> Checked{};
  for (size_t I = 0; I < Checked.size(); ++I) Checked[I] = (Mask >> I) & 1;
  return Checked;
}

bool MealListShown(std::string_view LineItemsCode) {
  return LineItemsCode == "M";
}

std::string SessionLengthText(double Hours) {
  // The finite test comes first because converting a NaN or an infinity to an integer below would
  // be undefined.
  if (!std::isfinite(Hours) || Hours < 0) return {};
  const auto Whole = static_cast<int64_t>(std::trunc(Hours));
  // The fraction as the value written with four decimals shows it.
  const auto Scaled = static_cast<int64_t>(std::llround(Hours * 10000));
  // For 1.5 hours Scaled is 15000, which leaves 5000 here and gives 60 * 5000 / 10000 = 30, so the
  // text is "1 hour 30 minutes".
  const int64_t Fraction = Scaled % 10000;
  // Integer division drops part minutes: 0.33 hours is 19.8 minutes and shows as 19.
  const int64_t Minutes = 60 * Fraction / 10000;
  std::string Text;
  if (Whole == 1)
    Text = "1 hour ";
  else if (Whole >= 2)
    Text = std::to_string(Whole) + " hours ";
  // Below one minute nothing is added, so 0 hours gives an empty text and 2 hours gives "2 hours "
  // with its closing blank.
  if (Minutes >= 1) Text += std::to_string(Minutes) + " minutes";
  return Text;
}

// A list of exactly MaximumListLines lines still passes.
bool ListTooLong(int LineCount) {
  return LineCount > MaximumListLines;
}

// One filled part, label or abbreviation, is enough for the pair to count as used.
bool TSpecialMealPair::Empty() const {
  return Label.empty() && Abbreviation.empty();
}

// The pairs open one after another: the third needs both the first and the second filled. With the
// first empty, the third stays disabled even if the second holds text.
TSpecialMealsEnabled SpecialMealsEnabled(const TSpecialMealPair& One, const TSpecialMealPair& Two) {
  TSpecialMealsEnabled Enabled;
  Enabled.Two = !One.Empty();
  Enabled.Three = Enabled.Two && !Two.Empty();
  return Enabled;
}

bool FollowUpEnabled(std::string_view ScoreFieldName) {
  return !ScoreFieldName.empty();
}

// The four known codes each set their own fields, and whatever a branch does not set keeps the
// initial value of TConfigPostalFormat. An unknown or empty code raises nothing and changes the
// phone mask alone.
TConfigPostalFormat ConfigPostalFormat(std::string_view Format) {
  constexpr std::string_view NorthAmericanPhone = "###-###-####[ x#][#][#][#][#]";
  TConfigPostalFormat Result;
  if (Format == "USA") {
    Result.CityCaption = "City / State / Zip";
    Result.ZipMask = "*5{#}[-*4#]";
    Result.PhoneWidth = 101;
    Result.PhoneMask = NorthAmericanPhone;
  } else if (Format == "CAN") {
    Result.CityCaption = "City / Prov / Postcode";
    Result.ZipMask = std::string(CanadianPostalMask);
    Result.PhoneWidth = 101;
    Result.PhoneMask = NorthAmericanPhone;
  } else if (Format == "UK") {
    Result.CityCaption = "Town /  / Postcode";
    Result.ZipMask = "";
    Result.PhoneWidth = 122;
    Result.PhoneMask = "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]";
  } else if (Format == "OTH") {
    // The city caption and the phone mask are left at their initial values for this format.
    Result.ZipMask = "";
    Result.PhoneWidth = 122;
  } else {
    // The form's own phone mask.
    Result.PhoneMask = "{(*3{#}) ,*3{#}-, }*3{#}-*4{#}";
  }
  return Result;
}

const std::vector<TCheckTreeNode>& ComponentVisibilityCatalogue() {
  static const std::vector<TCheckTreeNode> Tree = [] {
    // Order and level together make the tree: a node belongs to the nearest earlier one with a
    // lower level, so "Record" at level 2 is a child of "Missed Deliveries" at level 1. A new
    // entry must stand below its group, one level deeper. The texts are also the keys by which
    // RepopulateComponentTree finds stored states, so they must stay unique, and a renamed one
    // loses its stored state.
    const std::vector<std::pair<int, const char*>> Lines = {
        {0, "[Client Address]"},
        {1, "Unique Identifier"},
        {1, "Organization Client"},
        {1, "User-Defined Address Drop-Down"},
        {0, "[Client Services Tab]"},
        {1, "User-Defined Numeric Field"},
        {1, "User-Defined Field"},
        {1, "Application Checklist"},
        {1, "Staff Contact"},
        {0, "[Case Management Tab]"},
        {0, "[Biographic Info Tab]"},
        {1, "[Personal Stats]"},
        {2, "Date of Birth"},
        {2, "Social Security Number"},
        {2, "Gender"},
        {2, "Sexual Orientation"},
        {2, "TransGender"},
        {2, "Height"},
        {2, "Usual Weight"},
        {2, "Marital Status"},
        {2, "Rural"},
        {2, "Handicapped/Frail"},
        {2, "Veteran Status"},
        {1, "[Race/Ethnicity]"},
        {2, "Race"},
        {2, "Ethnicity"},
        {2, "Multiple-Choice Ethnicities"},
        {1, "[Households]"},
        {2, "Household Name"},
        {2, "Members Button"},
        {2, "Households Button"},
        {2, "Household Wizard Button"},
        {1, "[Dependents/Household Members]"},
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
        {1, "Housing/Living Arrangement"},
        {1, "[Credit Card]"},
        {2, "Cardholder Name"},
        {2, "Expiration"},
        {2, "Security Code"},
        {2, "Card Number"},
        {1, "[Insurance]"},
        {2, "Plan"},
        {2, "Account Number"},
        {0, "[Status/Dates Tab]"},
        {1, "Contractual Start"},
        {1, "Contractual Stop"},
        {1, "Recertification Date"},
        {1, "Missed Deliveries"},
        {2, "Record"},
        {2, "Excuse"},
        {2, "Delete"},
        {0, "[Service/Diet Tab]"},
        {1, "Other Services Used"},
        {1, "Cold Bag Code"},
        {1, "Cuisine"},
        {1, "Preferences/Dislikes"},
        {0, "[Delivery/Route Tab]"},
        {1, "Preferred Delivery Window"},
        {1, "Cross Street"},
        {0, "[Health/Nutrition Tab]"},
        {1, "HIV Status"},
        {1, "User-Defined Checkbox"},
        {1, "Mental Health DX"},
    };
    std::vector<TCheckTreeNode> Nodes;
    Nodes.reserve(Lines.size());
    for (const auto& [Level, Text] : Lines) {
      TCheckTreeNode Node;
      Node.Level = Level;
      // State 1 is unchecked, 2 checked and 3 partly checked, as UpdateGroupStates assigns them.
      Node.State = 1;
      // The readers give the image numbers no meaning; groups and leaves differ for the eye.
      Node.ImageIndex = Node.SelectedIndex = Text[0] == '[' ? 0 : 1;
      Node.Text = Text;
      Nodes.push_back(std::move(Node));
    }
    return Nodes;
  }();
  return Tree;
}

// The catalogue decides which nodes exist, with their order and levels; Stored gives nothing but
// states, matched by text. A stored node that the catalogue lacks is dropped, and a catalogue node
// not stored stays unchecked. If Stored repeats a text, its last state of 0 or more wins.
std::vector<TCheckTreeNode> RepopulateComponentTree(const std::vector<TCheckTreeNode>& Stored) {
  std::vector<TCheckTreeNode> Tree = ComponentVisibilityCatalogue();
  for (const TCheckTreeNode& Old : Stored) {
    // A negative state leaves the catalogue's own state in place.
    if (Old.State < 0) continue;
    for (TCheckTreeNode& Node : Tree)
      if (Node.Text == Old.Text) {
        Node.State = Old.State;
        break;
      }
  }
  // Stored group states may no longer fit once leaves have come or gone, so they are worked out
  // again from the children. A group without children, such as "[Case Management Tab]", keeps the
  // state just copied.
  UpdateGroupStates(Tree);
  return Tree;
}

std::string AllComponentsVisibleTree() {
  std::vector<TCheckTreeNode> Tree = ComponentVisibilityCatalogue();
  // Groups are set along with their leaves, which is the result UpdateGroupStates would reach, so
  // it need not run.
  for (TCheckTreeNode& Node : Tree) Node.State = 2;
  return WriteCheckTree(Tree);
}

// Sets each node that has children to 2 when all of them are checked, 1 when none is checked even
// in part, and 3 otherwise. With Record checked but Excuse and Delete not, "Missed Deliveries"
// becomes 3, and that in turn makes "[Status/Dates Tab]" 3.
void UpdateGroupStates(std::vector<TCheckTreeNode>& Tree) {
  // From the deepest nodes up, so that a group reads its children's settled states.
  for (size_t I = Tree.size(); I-- > 0;) {
    bool AnyChild = false, AllChecked = true, NoneChecked = true;
    for (size_t J = I + 1; J < Tree.size() && Tree[J].Level > Tree[I].Level; ++J) {
      // Grandchildren are passed over because their states are already summed up in the child
      // above them.
      if (Tree[J].Level != Tree[I].Level + 1) continue;
      AnyChild = true;
      if (Tree[J].State != 2) AllChecked = false;
      if (Tree[J].State == 2 || Tree[J].State == 3) NoneChecked = false;
    }
    // A node without children keeps its own state.
    if (AnyChild) Tree[I].State = AllChecked ? 2 : NoneChecked ? 1 : 3;
  }
}

}  // namespace bv
