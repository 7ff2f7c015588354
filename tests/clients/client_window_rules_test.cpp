/*
 * Tests the rules of the client window that need no database: status choices, enabled controls,
 * age, masked identity numbers, search fields, captions, map addresses and browse sorting. Each
 * function gets plain values and returns what the window should show, so tables of cases cover it.
 * Texts are compared exactly, since they appear on screen as they are.
 */
#include "clients/client_window_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {
namespace {

using Items = std::vector<std::string>;

TEST(ClientWindowRules, StatusListFollowsTheStatusAndWhetherTheRowIsAClient) {
  const Items Four = {"Active\tA", "Inactive\tI", "Stopped\tS", "Wait List\tW"};
  const struct {
    const char* Status;
    bool Client;
    Items Expected;
    bool Enabled;
  } Cases[] = {
      {"A", true, Four, false},
      {"I", true, Four, false},
      {"S", false, Four, false},
      {"W", true, Four, true},
      {"W", false, {"Wait List\tW", "No Status\t"}, true},
      {"N", true, {"Active\tA", "Wait List\tW", "Never Started\tN"}, true},
      {"", true, {"Wait List\tW"}, true},
      {"X", false, {"Wait List\tW"}, true},
  };
  for (const auto& Case : Cases) {
    const TStatusChoices Choices = ClientStatusChoices(Case.Status, Case.Client);
    EXPECT_EQ(Choices.Items, Case.Expected) << Case.Status << Case.Client;
    EXPECT_EQ(Choices.Enabled, Case.Enabled) << Case.Status << Case.Client;
  }
}

TEST(ClientWindowRules, DeliveryControlsFollowTheClientCodeTheWaitListAndTheConfiguration) {
  // Expected lists just the controls that matter for a case, so a control added to the rules does
  // not break the test.
  struct TCase {
    TRowControlFacts Facts;
    std::map<std::string, bool> Expected;
  } Cases[] = {
      {{true, "A", 2, true},
       {{"ButtonClearAltRoutes", true},
        {"ActionEditRoutesAndStops", true},
        {"wwDBComboBoxSchedule", true},
        {"DBLookupComboDefaultRoute", true},
        {"QzDbCheckListBoxDietRestrictions", true},
        {"ActionAddressOverride", true}}},
      {{false, "W", 2, true},
       {{"ButtonClearAltRoutes", false},
        {"ActionEditRoutesAndStops", false},
        {"wwDBComboBoxSchedule", false},
        {"DBLookupComboDefaultRoute", true},
        {"wwDBSpinEditDefStop", true},
        {"ActionAddressOverride", false}}},
      {{false, "", 0, true},
       {{"DBLookupComboDefaultRoute", false},
        {"QzDbCheckListBoxDietRestrictions", false},
        {"wwDBGridSuspends", false}}},
      {{true, "S", 0, false},
       {{"ActionAddressOverride", false},
        {"ButtonAlternateAddresses", false},
        {"QzDbCheckListBoxDietRestrictions", false},
        {"RzDBRadioGroupServices", true}}},
  };
  for (const TCase& C : Cases) {
    // The states are put into a map by name, so their order does not matter here. The at call
    // below throws when an expected control is missing, instead of quietly reading it as disabled.
    std::map<std::string, bool> Got;
    for (const TRowControlState& S : DeliveryControlStates(C.Facts)) Got[S.Name] = S.Enabled;
    for (const auto& [Name, Enabled] : C.Expected)
      EXPECT_EQ(Got.at(Name), Enabled)
          << Name << " client " << C.Facts.Client << " status '" << C.Facts.Status << "'";
  }
}

TEST(ClientWindowRules, AgeCountsYearsOf365AndAQuarterDays) {
  const cairn::TDateTime Today = cairn::EncodeDate(2026, 12, 15);
  EXPECT_EQ(AgeText(cairn::EncodeDate(1950, 6, 1), Today), "(76)");
  EXPECT_EQ(AgeText(cairn::EncodeDate(2026, 12, 14), Today), "(0)");
  // 29 February: the 365.25-day year puts the birthday a day off the calendar's.
  EXPECT_EQ(AgeText(cairn::EncodeDate(1952, 2, 29), cairn::EncodeDate(2026, 2, 28)), "(73)");
  // From 29 February 1952 to this day there are 27029 days, just over 74 x 365.25 = 27028.5. The
  // day before there are 27028, just under, so the age there is still 73.
  EXPECT_EQ(AgeText(cairn::EncodeDate(1952, 2, 29), cairn::EncodeDate(2026, 3, 1)), "(74)");
}

TEST(ClientWindowRules, IdentityNumberIsMaskedByPostalFormat) {
  // The mask replaces a fixed number of leading characters: 7 for USA, 8 for CAN and 5 for any
  // other format shown here. A number shorter than that still gets the full mask with nothing
  // after it, so "123" becomes "xxx-xx-". "AB123456789" loses "AB123" and keeps "456789".
  const struct {
    const char* Number;
    const char* Format;
    const char* Expected;
  } Cases[] = {
      {"123-45-6789", "USA", "xxx-xx-6789"}, {"123-45-67", "USA", "xxx-xx-67"},
      {"123", "USA", "xxx-xx-"},             {"123-456-789", "CAN", "xxx-xxx-789"},
      {"123-456-7", "CAN", "xxx-xxx-7"},      {"AB123456789", "GBR", "xxxxx456789"},
      {"", "", "xxxxx"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(MaskedIdentityNumber(Case.Number, Case.Format), Case.Expected)
        << Case.Number << " " << Case.Format;
}

TEST(ClientWindowRules, SearchFieldFollowsTheIndex) {
  // Index names are matched without regard to case, as the two spellings of LAST_FIRST show. Names
  // that need no translation, such as CLIENT_ID and Phone, come back unchanged. An index over two
  // fields gives its first one, because a search has to start there.
  const std::pair<const char*, const char*> Cases[] = {
      {"LAST_FIRST", "LAST_NAME"},    {"Last_First", "LAST_NAME"}, {"FIRST_LAST", "FIRST_NAME"},
      {"DEF_RTE", "Def_Rte"},         {"Def_Rte_Def_Stop", "Def_Rte"},
      {"ADDRESS", "Address1"},        {"USER_DEFINED4", "User_Def4"},
      {"CLIENT_ID", "CLIENT_ID"},     {"Phone", "Phone"},
  };
  for (const auto& [Index, Field] : Cases) EXPECT_EQ(SearchFieldForIndex(Index), Field) << Index;
}

TEST(ClientWindowRules, CaptionsOfTheDirectionsTabAndThePopUpCommand) {
  EXPECT_EQ(AlternateDirectionsCaption("Daughter's house", ""),
            "Alternate Directions: Daughter's house");
  // The colon belongs to the name and the comma to the route, so a part that is missing takes its
  // punctuation with it.
  EXPECT_EQ(AlternateDirectionsCaption("", ""), "Alternate Directions");
  EXPECT_EQ(AlternateDirectionsCaption("Summer", "R12"), "Alternate Directions: Summer, Route: R12");
  EXPECT_EQ(AlternateDirectionsCaption("", "R12"), "Alternate Directions, Route: R12");
  EXPECT_EQ(ClientPopUpCaption(true), "Edit Client Pop-Up");
  EXPECT_EQ(ClientPopUpCaption(false), "Add Client Pop-Up");
}

TEST(ClientWindowRules, MapAddressFillsEveryPlaceholderPercentEncoded) {
  // AXXX stands here twice, so replacing just the first occurrence would fail.
  const std::string Template = "https://maps.example/?q=AXXX,CXXX,SXXX+ZXXX&again=AXXX";
  EXPECT_EQ(MapAddress(Template, "12 O'Neil St", "Mill Town", "NY", "10001"),
            "https://maps.example/?q=12+O%27Neil+St,Mill+Town,NY+10001&again=12+O%27Neil+St");
  // A value cannot add parameters of its own or leave the query; Windows-1252 goes as UTF-8.
  EXPECT_EQ(MapAddress("q=AXXX", "1 Main&key=x#f", "", "", ""), "q=1+Main%26key%3Dx%23f");
  // The hex escape ends at the n, which is no hex digit. Byte FC is ü in Windows-1252 and becomes
  // the two UTF-8 bytes C3 BC.
  EXPECT_EQ(MapAddress("q=CXXX", "", "M\xfcnchen", "", ""), "q=M%C3%BCnchen");
  // Without placeholders the template comes back as it is, and the address is not appended.
  EXPECT_EQ(MapAddress("https://maps.example/", "1 Main", "X", "Y", "Z"),
            "https://maps.example/");
}

TEST(ClientWindowRules, BrowseTitlesSortByTheirIndex) {
  // Pane text and index name are separate values: LAST_NAME sorts by an index over two fields, and
  // the pane names both. The lower-case first_name shows that case in the field name is ignored.
  const struct {
    const char* Field;
    const char* Index;
    const char* Pane;
  } Cases[] = {
      {"PERSON_ID", "Person_ID", "Sort: Person ID"},
      {"CLIENT_ID", "Client_ID", "Sort: Client ID"},
      {"LAST_NAME", "Last_First", "Sort: Last Name/First Name"},
      {"first_name", "First_Last", "Sort: First Name/Last Name"},
      {"PHONE", "Phone", "Sort: Phone"},
      {"ZIP", "ZIP", "Sort: ZIP"},
      {"DEF_RTE", "Def_Rte", "Sort: Default Route"},
      {"STATUS", "Status", "Sort: Status"},
      {"HOUSEHOLD_ID", "Household_ID", "Sort: Household ID"},
  };
  for (const auto& Case : Cases) {
    const auto Sort = BrowseSortForColumn(Case.Field);
    // Stops the test for a column without a sort, because the lines below read the optional.
    ASSERT_TRUE(Sort.has_value()) << Case.Field;
    EXPECT_EQ(Sort->IndexName, Case.Index);
    EXPECT_EQ(Sort->PaneText, Case.Pane);
  }
  // These columns have no sort of their own, so clicking their titles has to be handled as no
  // change of order.
  for (const char* Unsorted : {"DOB", "CITY", "MONDAY", ""})
    EXPECT_FALSE(BrowseSortForColumn(Unsorted).has_value()) << Unsorted;
}

TEST(ClientWindowRules, GetMapNeedsMappingOrATemplate) {
  EXPECT_TRUE(MapEnabled("M", ""));
  EXPECT_TRUE(MapEnabled("Q", "https://maps.example/?q=AXXX"));
  EXPECT_FALSE(MapEnabled("Q", ""));
  EXPECT_FALSE(MapEnabled("", "https://maps.example/?q=AXXX"));
  // A template alone is not enough: the setting has to be one that allows maps, and N does not.
  EXPECT_FALSE(MapEnabled("N", "x"));
}

}  // namespace
}  // namespace bv
