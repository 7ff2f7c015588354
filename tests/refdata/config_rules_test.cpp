// The configuration form's rules over plain values: pages by rights, the labels that follow
// what is typed, the postal masks and the component tree's catalogue.
#include "refdata/config_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "clients/component_visibility.h"

namespace bv {
namespace {

// A rights letter yields one flag per page plus the page to open first. A and W show every page
// and start on the organization defaults; R and O leave one page, which must then be the active
// one too.
TEST(ConfigRules, RightsLettersChooseThePagesAndTheFirstOne) {
  for (const char* Letter : {"A", "W"}) {
    const TConfigPageRights Rights = ConfigPagesForRights(Letter);
    EXPECT_TRUE(std::all_of(Rights.Shown.begin(), Rights.Shown.end(), [](bool S) { return S; }));
    EXPECT_EQ(Rights.Active, cpOrganizationDefaults);
  }
  for (const char* Letter : {"R", "O"}) {
    const TConfigPageRights Rights = ConfigPagesForRights(Letter);
    for (int Page = 0; Page < ConfigPageCount; ++Page)
      EXPECT_EQ(Rights.Shown[static_cast<size_t>(Page)], Page == cpUserPreferences) << Letter;
    EXPECT_EQ(Rights.Active, cpUserPreferences);
  }
  // The letter has to match whole and in upper case: "", "a" and "AW" throw just as an unknown
  // letter does, so such rights get no pages at all.
  for (const char* Letter : {"", "X", "a", "AW"}) {
    try {
      ConfigPagesForRights(Letter);
      ADD_FAILURE() << "no error for \"" << Letter << "\"";
    } catch (const EConfigRightsError& E) {
      EXPECT_STREQ(E.what(), "An unanticipated Sandivore User Rights error has occurred");
    }
  }
  EXPECT_STREQ(ConfigPageCaptions()[cpUserPreferences], "User Preferences");
}

TEST(ConfigRules, TheLabelsThatFollowWhatIsTyped) {
  // Checking no tab reads the same as checking all twelve; 11 is the last count shown as a number,
  // and 1 has its own wording.
  const std::pair<int, const char*> Tabs[] = {
      {0, "All tabs are set to be visible."}, {1, "One tab set set to be visible."},
      {2, "2 tabs are set to be visible."},   {3, "3 tabs are set to be visible."},
      {11, "11 tabs are set to be visible."}, {12, "All tabs are set to be visible."}};
  for (const auto& [Checked, Text] : Tabs) EXPECT_EQ(VisibleTabsCountText(Checked), Text);

  // The fraction of an hour becomes minutes: 1.1 is one hour and 0.1 * 60 = 6 minutes. Whole hours
  // keep their trailing blank, and 0.01, which is 0.6 of a minute, gives an empty text rather than
  // a rounded-up minute.
  const std::pair<double, const char*> Lengths[] = {
      {0.25, "15 minutes"}, {1.5, "1 hour 30 minutes"}, {2, "2 hours "},   {1, "1 hour "}, {0, ""},
      {0.01, ""},           {1.1, "1 hour 6 minutes"},  {0.1, "6 minutes"}};
  for (const auto& [Hours, Text] : Lengths) EXPECT_EQ(SessionLengthText(Hours), Text) << Hours;

  EXPECT_FALSE(ListTooLong(31));
  EXPECT_TRUE(ListTooLong(32));

  // A pair counts as filled when either half has text. Two follows the first pair alone; Three
  // needs both pairs, so the first case, with only the second pair filled, enables neither.
  struct Special {
    TSpecialMealPair One, Two;
    bool TwoEnabled, ThreeEnabled;
  } Specials[] = {{{"", ""}, {"Kosher", "K"}, false, false},
                  {{"Halal", ""}, {"", ""}, true, false},
                  {{"", "H"}, {"", "K"}, true, true},
                  {{"Halal", "H"}, {"Kosher", ""}, true, true}};
  for (const Special& S : Specials) {
    const TSpecialMealsEnabled E = SpecialMealsEnabled(S.One, S.Two);
    EXPECT_EQ(E.Two, S.TwoEnabled);
    EXPECT_EQ(E.Three, S.ThreeEnabled);
  }

  EXPECT_TRUE(MealListShown("M"));
  for (const char* Code : {"A", "I", "D", "N", ""}) EXPECT_FALSE(MealListShown(Code));
  EXPECT_FALSE(FollowUpEnabled(""));
  EXPECT_TRUE(FollowUpEnabled("FOOT_Float_NSI_Score"));
  // Element i becomes bit i: positions 0, 2 and 6 give 1 + 4 + 64 = 69, and MealsOfMask must turn
  // 69 back into the same seven flags.
  const std::array<bool, 7> Meals = {true, false, true, false, false, false, true};
  EXPECT_EQ(MealMask(Meals), 1 + 4 + 64);
  EXPECT_EQ(MealsOfMask(MealMask(Meals)), Meals);
}

TEST(ConfigRules, PostalFormatsSetCaptionsMasksAndPhoneWidth) {
  const TConfigPostalFormat USA = ConfigPostalFormat("USA");
  EXPECT_EQ(USA.CityCaption, "City / State / Zip");
  EXPECT_EQ(USA.ZipMask, "*5{#}[-*4#]");
  EXPECT_EQ(USA.PhoneWidth, 101);
  EXPECT_EQ(USA.PhoneMask, "###-###-####[ x#][#][#][#][#]");
  const TConfigPostalFormat CAN = ConfigPostalFormat("CAN");
  EXPECT_EQ(CAN.CityCaption, "City / Prov / Postcode");
  EXPECT_EQ(CAN.PhoneMask, USA.PhoneMask);
  const TConfigPostalFormat UK = ConfigPostalFormat("UK");
  EXPECT_EQ(UK.CityCaption, "Town /  / Postcode");
  EXPECT_EQ(UK.ZipMask, "");
  EXPECT_EQ(UK.PhoneWidth, 122);
  const TConfigPostalFormat Other = ConfigPostalFormat("OTH");
  // No value and an empty text are different answers: OTH has no city caption but an empty zip
  // mask, while an empty country has neither zip mask nor phone width, yet still a phone mask.
  // Code that uses these members has to check for a value first.
  EXPECT_EQ(Other.CityCaption, std::nullopt);
  EXPECT_EQ(Other.ZipMask, "");
  EXPECT_EQ(Other.PhoneMask, "");
  const TConfigPostalFormat Unknown = ConfigPostalFormat("");
  EXPECT_EQ(Unknown.CityCaption, std::nullopt);
  EXPECT_EQ(Unknown.ZipMask, std::nullopt);
  EXPECT_EQ(Unknown.PhoneWidth, std::nullopt);
  EXPECT_EQ(Unknown.PhoneMask, "{(*3{#}) ,*3{#}-, }*3{#}-*4{#}");
}

TEST(ConfigRules, TheCatalogueIsTheClientWindowsComponentsInGroups) {
  const std::vector<TCheckTreeNode>& Tree = ComponentVisibilityCatalogue();
  std::vector<std::string> Top;
  for (const TCheckTreeNode& Node : Tree) {
    if (Node.Level == 0) Top.push_back(Node.Text);
    EXPECT_EQ(Node.State, 1) << Node.Text;
  }
  EXPECT_EQ(Top, (std::vector<std::string>{"[Client Address]", "[Client Services Tab]",
                                           "[Case Management Tab]", "[Biographic Info Tab]",
                                           "[Status/Dates Tab]", "[Service/Diet Tab]",
                                           "[Delivery/Route Tab]", "[Health/Nutrition Tab]"}));
  // The client window shows or hides a control by its node's text.
  for (const char* Text :
       {"Unique Identifier", "Staff Contact", "Veteran Status", "Multiple-Choice Ethnicities",
        "Checklist 1", "Card Number", "Delete", "Preferred Delivery Window", "Mental Health DX"}) {
    // The text is the key in both lists, so renaming a node in the catalogue alone would cut it
    // off from its control; each sample must be found in the tree and in the visibility table.
    EXPECT_TRUE(std::any_of(Tree.begin(), Tree.end(), [&](const TCheckTreeNode& N) {
      return N.Text == Text;
    })) << Text;
    EXPECT_TRUE(std::any_of(ComponentVisibilityTable().begin(), ComponentVisibilityTable().end(),
                            [&](const TVisibilityEntry& E) { return std::string(E.Text) == Text; }))
        << Text;
  }
  // "Missed Deliveries" is a group of three buttons at the third level.
  const auto Missed = std::find_if(Tree.begin(), Tree.end(), [](const TCheckTreeNode& N) {
    return N.Text == "Missed Deliveries";
  });
  // ASSERT, because the next lines dereference the iterator. The tree is a flat list with each
  // group ahead of its members: Missed + 3 is the last of the three buttons, and levels count from
  // 0.
  ASSERT_NE(Missed, Tree.end());
  EXPECT_EQ(Missed->Level, 1);
  EXPECT_EQ((Missed + 3)->Text, "Delete");
  EXPECT_EQ((Missed + 3)->Level, 2);
}

TEST(ConfigRules, RepopulatingKeepsTheStoredStateOfEveryNodeByText) {
  // A stored tree of an older catalogue: one renamed node, one gone, groups as they were.
  const std::vector<TCheckTreeNode> Stored =
      ReadCheckTree(
          "2|0|0|[Client Address]\r\n\t2|1|1|Unique Identifier\r\n\t2|1|1|Organization "
          "Client\r\n\t2|1|1|User-Defined Address Drop-Down\r\n3|0|0|[Biographic Info "
          "Tab]\r\n\t3|0|0|[Personal Stats]\r\n\t\t2|1|1|Gender\r\n\t\t2|1|1|Birth "
          "Date\r\n2|1|1|Old Node\r\n")
          .Nodes;
  // The result has the current catalogue's nodes; the stored tree only supplies states, looked up
  // by text. In a stored line the first number is the state and the leading tabs give the depth.
  const std::vector<TCheckTreeNode> Tree = RepopulateComponentTree(Stored);
  const auto State = [&Tree](const std::string& Text) {
    for (const TCheckTreeNode& N : Tree)
      if (N.Text == Text) return N.State;
    return -9;
  };
  EXPECT_EQ(State("Unique Identifier"), 2);
  EXPECT_EQ(State("Gender"), 2);
  // Renamed: back in the default state; the group of a part-checked list is part-checked.
  EXPECT_EQ(State("Date of Birth"), 1);
  // Stored as 0 but expected as 3: the group's state is worked out from its children, here Gender
  // at 2 and Date of Birth at 1, and not copied.
  EXPECT_EQ(State("[Personal Stats]"), 3);
  EXPECT_EQ(State("[Client Address]"), 2);
  EXPECT_EQ(State("Old Node"), -9);
  EXPECT_EQ(State("Cross Street"), 1);
  // Written and read back node for node.
  EXPECT_EQ(ReadCheckTree(WriteCheckTree(Tree)).Nodes, Tree);
  const std::string Text = WriteCheckTree(Tree);
  EXPECT_TRUE(Text.starts_with("2|0|0|[Client Address]\r\n\t2|1|1|Unique Identifier\r\n"));
  EXPECT_NE(Text.find("\t\t2|1|1|Gender\r\n"), std::string::npos);
}

}  // namespace
}  // namespace bv
