/*
 * Checks the text form of the check tree and what its nodes do to the client window's controls.
 * ReadCheckTree turns stored lines into nodes of depth, state, two indexes and text, and
 * WriteCheckTree turns them back. ApplyComponentVisibility then takes the nodes in order and shows
 * or hides controls, starting from the design state and also weighing the recertification weeks
 * and the window width. No database or window is involved: controls are just names with a visible
 * flag.
 */
#include "clients/check_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "clients/component_visibility.h"

namespace bv {
namespace {

using Nodes = std::vector<TCheckTreeNode>;

TEST(CheckTree, ReadsDepthStateIndexesAndText) {
  // Node texts come out in Windows-1252 whatever the stored encoding, so the two UTF-8 bytes C3 A9
  // become the single byte E9. The literals are split after the marks so that the hex escape
  // doesn't swallow the digit 2, and the UTF-16 text is given its length of 16 because it contains
  // zero bytes.
  const struct {
    const char* Name;
    std::string Stored;
    Nodes Expected;
  } Cases[] = {
      {"four parts, depth by tabs",
       "1|0|0|[Client Address]\r\n\t2|3|4|Rural\r\n\t\t3|0|0|[Households]\r\n1|0|0|Race\r\n",
       {{0, 1, 0, 0, "[Client Address]"},
        {1, 2, 3, 4, "Rural"},
        {2, 3, 0, 0, "[Households]"},
        {0, 1, 0, 0, "Race"}}},
      {"a line without a bar has state -1", "Gender\r\n\tHeight", {{0, -1, 0, 0, "Gender"},
                                                                   {1, -1, 0, 0, "Height"}}},
      {"bars inside the text stay", "2|0|0|A|B\r\n", {{0, 2, 0, 0, "A|B"}}},
      {"a smaller level climbs back several levels",
       "1|0|0|A\r\n\t1|0|0|B\r\n\t\t1|0|0|C\r\n1|0|0|D\r\n",
       {{0, 1, 0, 0, "A"}, {1, 1, 0, 0, "B"}, {2, 1, 0, 0, "C"}, {0, 1, 0, 0, "D"}}},
      {"UTF-8 mark", "\xEF\xBB\xBF" "2|0|0|Caf\xC3\xA9\r\n", {{0, 2, 0, 0, "Caf\xE9"}}},
      {"UTF-16 mark", std::string("\xFF\xFE" "2\0|\0" "0\0|\0" "0\0|\0" "\xE9\0", 16),
       {{0, 2, 0, 0, "\xE9"}}},
      {"Windows-1252 without a mark", "2|0|0|Caf\xE9\r\n", {{0, 2, 0, 0, "Caf\xE9"}}},
      {"empty", "", {}},
  };
  for (const auto& Case : Cases) {
    const TCheckTreeReadResult Result = ReadCheckTree(Case.Stored);
    EXPECT_EQ(Result.Nodes, Case.Expected) << Case.Name;
    EXPECT_EQ(Result.Error, "") << Case.Name;
  }
}

TEST(CheckTree, ALineTooDeepIsReportedOnceAndTheNodesBeforeItKept) {
  // Race sits at depth 2 straight below a node of depth 0, which skips a level. Reading stops
  // there: even Height, which would be valid on its own, is not returned.
  const TCheckTreeReadResult Result =
      ReadCheckTree("2|0|0|Rural\r\n\t\t2|0|0|Race\r\n\t\t\t2|0|0|Gender\r\n2|0|0|Height\r\n");
  EXPECT_EQ(Result.Nodes, (Nodes{{0, 2, 0, 0, "Rural"}}));
  EXPECT_NE(Result.Error.find("Race"), std::string::npos) << Result.Error;
  // Gender is too deep as well, but comes after the stop and must not appear in the message.
  EXPECT_EQ(Result.Error.find("Gender"), std::string::npos) << "reported once";
}

TEST(CheckTree, WritesWhatItReadsWithCrLfAndNoMark) {
  const Nodes Tree = {{0, 3, 1, 2, "[Households]"}, {1, 2, 0, 0, "Caf\xE9"}, {1, 1, 0, 0, "x"}};
  const std::string Stored = WriteCheckTree(Tree);
  // Depth becomes leading tabs and the last line gets its CRLF too. The byte E9 is written as it
  // is, and without a mark it is read back as Windows-1252, so the round trip is exact.
  EXPECT_EQ(Stored, "3|1|2|[Households]\r\n\t2|0|0|Caf\xE9\r\n\t1|0|0|x\r\n");
  EXPECT_EQ(ReadCheckTree(Stored).Nodes, Tree);
  EXPECT_EQ(ReadCheckTree(WriteCheckTree(DefaultComponentTree())).Nodes, DefaultComponentTree());
}

TEST(CheckTree, OnlyStateTwoCountsExceptForTheHouseholdsGroup) {
  // State 3 is a partly checked group. It counts as checked for [Households] alone; [Income] in
  // the same state does not.
  const struct {
    const char* Text;
    int State;
    bool Checked;
  } Cases[] = {{"Rural", 2, true},         {"Rural", 3, false},       {"Rural", 1, false},
               {"Rural", -1, false},       {"[Households]", 2, true}, {"[Households]", 3, true},
               {"[Households]", 1, false}, {"[Income]", 3, false}};
  for (const auto& Case : Cases)
    EXPECT_EQ(CheckTreeNodeChecked({0, Case.State, 0, 0, Case.Text}), Case.Checked)
        << Case.Text << " " << Case.State;
}

TEST(CheckTree, TheDefaultTreeIsUncheckedAndLacksTheEightDesignEntries) {
  // Collects the texts in a set, so the count below is 0 or 1 even if a text occurs twice.
  std::set<std::string> Texts;
  for (const TCheckTreeNode& Node : DefaultComponentTree()) {
    EXPECT_EQ(Node.State, 1) << Node.Text;
    Texts.insert(Node.Text);
  }
  // Entries that the visibility table knows but the default tree lacks. No node of that tree names
  // them, so applying it leaves their controls as designed.
  const std::set<std::string> Absent = {"Unique Identifier", "User-Defined Address Drop-Down",
                                        "User-Defined Numeric Field", "User-Defined Field",
                                        "Staff Contact", "Housing/Living Arrangement", "Delete",
                                        "Preferred Delivery Window"};
  // Ties the two tables together: a new visibility entry must be added to the default tree or to
  // this list.
  for (const TVisibilityEntry& Entry : ComponentVisibilityTable())
    EXPECT_EQ(Texts.count(Entry.Text), Absent.count(Entry.Text) ? 0u : 1u) << Entry.Text;
  // A valid tree: it reads back without a level error.
  EXPECT_EQ(ReadCheckTree(WriteCheckTree(DefaultComponentTree())).Error, "");
}

// ---- The node table over the controls

TControlVisibility Walk(const Nodes& Tree, int32_t RecertWeeks = 0, int Width = 1280,
                        std::vector<std::string>* Warnings = nullptr) {
  // Starts from a fresh design state on each call, so cases can't affect one another. The default
  // width of 1280 lies above the narrow-screen limit, and the default of 0 weeks lets an unchecked
  // recertification node hide its controls.
  TControlVisibility Controls = DesignComponentVisibility();
  std::vector<std::string> Ignored;
  ApplyComponentVisibility(Tree, RecertWeeks, Width, Controls, Warnings ? *Warnings : Ignored);
  return Controls;
}

// State 2 is checked and 1 unchecked; depth 0 and the indexes make no difference to these cases.
TCheckTreeNode On(const char* Text) { return {0, 2, 0, 0, Text}; }
TCheckTreeNode Off(const char* Text) { return {0, 1, 0, 0, Text}; }

TEST(ComponentVisibility, TheNodeTableDrivesItsControlsAndTheFollowers) {
  const struct {
    const char* Name;
    Nodes Tree;
    std::vector<std::pair<const char*, bool>> Expected;
  } Cases[] = {
      {"follows the first control",
       {On("Income Category"), Off("Date of Birth")},
       {{"wwDBComboIncome", true}, {"LabelIncomeCategory", true}, {"LabelDOB", false},
        {"LabelAge", false}, {"wwDBDateTimePickerBirthday", false}}},
      {"one control only", {Off("Rural")}, {{"DBCheckBoxRural", false}, {"DBCheckBoxIlliterate", true}}},
      {"the later of two nodes wins", {On("Gender"), Off("Gender")}, {{"DBComboBoxGender", false}}},
      {"the later of two nodes wins, other way", {Off("Gender"), On("Gender")}, {{"LabelGender", true}}},
      {"an unknown text changes nothing", {Off("gender"), Off("Nothing")}, {{"DBComboBoxGender", true}}},
      {"identity number checked shows the edit that starts hidden",
       {On("Social Security Number")},
       {{"wwDBEditSSN", true}, {"LabelSSN", true}, {"LabelSSNPrompt", true}}},
      {"identity number unchecked", {Off("Social Security Number")},
       {{"wwDBEditSSN", false}, {"LabelSSN", false}, {"LabelSSNPrompt", false}}},
      {"households partly checked", {{0, 3, 0, 0, "[Households]"}},
       {{"RzDBLabelHouseholdName", true}, {"ButtonHouseholdWizard", true}}},
      {"households unchecked", {Off("[Households]")},
       {{"LabelMemberOfHousehold", false}, {"ButtonHouseholds", false}}},
      {"a hidden Record hides Excuse and Clear and the group",
       {Off("Record"), On("Excuse"), On("Delete")},
       {{"ButtonExcuseMissedMeal", false}, {"ButtonDeleteMissedMeal", false},
        {"RzGroupBoxMissedDeliveries", false}}},
      {"the missed group shows for any shown button",
       {On("Record"), Off("Excuse"), Off("Delete")},
       {{"ButtonMissedMeal", true}, {"ButtonExcuseMissedMeal", false},
        {"RzGroupBoxMissedDeliveries", true}}},
      {"the other-information panel hides with its three controls",
       {Off("User-Defined Field"), Off("Application Checklist"), Off("User-Defined Numeric Field")},
       {{"RzSizePanelOtherInformation", false}, {"DBTextAppUserDefLabel", false}}},
      {"one of the three keeps the panel",
       {Off("User-Defined Field"), On("Application Checklist"), Off("User-Defined Numeric Field")},
       {{"RzSizePanelOtherInformation", true}}},
  };
  for (const auto& Case : Cases) {
    // Controls that no node of the case names keep their design value, which is why Off("Rural")
    // leaves DBCheckBoxIlliterate shown.
    const TControlVisibility Controls = Walk(Case.Tree);
    for (const auto& [Control, Visible] : Case.Expected)
      EXPECT_EQ(Controls.at(Control), Visible) << Case.Name << ": " << Control;
  }
}

TEST(ComponentVisibility, ANullColumnHidesTheDefaultTreesControlsAndKeepsTheEight) {
  // Every node of the default tree is unchecked, so the controls it names disappear, and with them
  // the group around the missed-meal buttons.
  const TControlVisibility Controls = Walk(DefaultComponentTree());
  for (const char* Hidden : {"wwDBDateTimePickerBirthday", "DBComboBoxGender", "wwDBComboIncome",
                             "DBEdit_Income_per_Month", "wwDBEditSSN", "ButtonMissedMeal",
                             "ButtonDeleteMissedMeal", "RzGroupBoxMissedDeliveries"})
    EXPECT_FALSE(Controls.at(Hidden)) << Hidden;
  // These belong to the entries missing from the default tree. DBEditAppUserDef1 staying visible
  // in turn keeps the other-information panel.
  for (const char* Kept : {"DBEditURN", "LabelURN", "wwDBLookupComboStaffContact",
                           "RzDBComboBoxWindowStart", "LabelWindowTo", "wwDBComboBoxHousing",
                           "DBEditAppUserDef1", "RzSizePanelOtherInformation"})
    EXPECT_TRUE(Controls.at(Kept)) << Kept;
  EXPECT_FALSE(Controls.at("RzGroupBoxUserDef5")) << "starts hidden and stays so";
}

TEST(ComponentVisibility, RecertificationFollowsTheWeeksWhenUnchecked) {
  // For an unchecked node the weeks decide: 0 hides the date, a positive number forces it visible
  // with a warning, and a negative one leaves the design state as it was. Two such nodes still
  // give one warning. A checked node shows the date without a warning.
  const struct {
    int32_t Weeks;
    bool DesignVisible;
    Nodes Tree;
    bool Visible;
    size_t Warnings;
  } Cases[] = {
      {0, true, {Off("Recertification Date")}, false, 0},
      {4, true, {Off("Recertification Date"), Off("Recertification Date")}, true, 1},
      {4, false, {Off("Recertification Date")}, true, 1},
      {-1, false, {Off("Recertification Date")}, false, 0},
      {-1, true, {Off("Recertification Date")}, true, 0},
      {4, false, {On("Recertification Date")}, true, 0},
      {0, false, {On("Recertification Date")}, true, 0},
  };
  for (const auto& Case : Cases) {
    TControlVisibility Controls = DesignComponentVisibility();
    // The design state is overwritten for both controls, to tell "left alone" from "set" in the
    // rows with -1 weeks.
    Controls["wwDBDateTimePickerReCert"] = Case.DesignVisible;
    Controls["LabelRecertificationDate"] = Case.DesignVisible;
    std::vector<std::string> Warnings;
    ApplyComponentVisibility(Case.Tree, Case.Weeks, 1280, Controls, Warnings);
    EXPECT_EQ(Controls["wwDBDateTimePickerReCert"], Case.Visible) << Case.Weeks;
    EXPECT_EQ(Controls["LabelRecertificationDate"], Case.Visible) << Case.Weeks;
    // Stops here on a wrong count, before the first warning is looked at.
    ASSERT_EQ(Warnings.size(), Case.Warnings) << Case.Weeks;
    if (!Warnings.empty()) {
      EXPECT_EQ(Warnings[0], RecertificationWarning);
    }
  }
}

TEST(ComponentVisibility, ANarrowScreenHidesTheAddressDropDownAndTheDeliveryWindow) {
  // Both nodes are checked, so a hidden control can only be the work of the width.
  const Nodes Tree = {On("User-Defined Address Drop-Down"), On("Preferred Delivery Window")};
  // The last width that is too narrow and the first that is wide enough.
  for (const int Width : {974, 975}) {
    const TControlVisibility Controls = Walk(Tree, 0, Width);
    for (const char* Name : {"RzGroupBoxUserDef5", "LabelPreferredWindow",
                             "RzDBComboBoxWindowStart", "RzDBComboBoxWindowEnd"})
      EXPECT_EQ(Controls.at(Name), Width >= 975) << Name << " at " << Width;
    EXPECT_TRUE(Controls.at("LabelWindowTo")) << "not among the four";
  }
}

}  // namespace
}  // namespace bv
