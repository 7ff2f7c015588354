/*
 * Tests the rules that fill and steer the controls on the client tabs: pick lists, postal and
 * funding layouts, delivery windows, weight and poverty figures, combo histories and button
 * states. Most are plain functions, checked with tables of input and expected result, where a
 * missing optional means that nothing is to be changed or shown. The last two tests use the
 * database engine, because they check the state of a live query and the rows that reach the table.
 * List items hold the shown text and the stored code, parted by a tab.
 */
#include "clients/client_tab_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using Items = std::vector<std::string>;

// The setting is matched by case: "ab" does not give the Below and Above list that "AB" gives, but
// falls back to Low, Medium and High.
TEST(ClientTabRules, IncomeCategoriesBySetting) {
  const Items Ranges = {"Range 1\t1", "Range 2\t2", "Range 3\t3", "Range 4\t4", "Range 5\t5",
                        "Range 6\t6", "Range 7\t7", "Range 8\t8", "Range 9\t9"};
  const Items LowMediumHigh = {"Low\tL", "Medium\tM", "High\tH"};
  const struct {
    const char* Setting;
    Items Expected;
  } Cases[] = {{"AB", {"Below\tB", "Above\tA"}}, {"RA", Ranges}, {"LH", LowMediumHigh},
               {"", LowMediumHigh},               {"ab", LowMediumHigh}};
  for (const auto& Case : Cases) EXPECT_EQ(IncomeCategoryItems(Case.Setting), Case.Expected) << Case.Setting;
}

TEST(ClientTabRules, FixedListsStoreTheirCodes) {
  // One sample item per list is enough to catch a swapped code, and the count catches an added or
  // lost item. The labels are compared letter by letter, so changing one in the rules means
  // changing it here.
  const struct {
    const char* Control;
    size_t Count;
    const char* Item;
  } Cases[] = {{"wwDBComboStatus", 5, "Not Yet Started\tN"},
               {"DBComboBoxGender", 6, "Transgender F to M\tS"},
               {"wwDBComboBoxTransGender", 7, "Male to Femaile\tM"},
               {"wwDBComboBoxSexualOrientation", 15, "Doesn't Understand Question\tDU"},
               {"wwDBComboBoxPhoneDesc", 16, "GrandSon's\tN"},
               {"wwDBComboBoxHIV", 6, "Pediatric AIDS\t5"},
               {"wwDBComboBoxVetStatus", 6, "Don't Know\t9"},
               {"wwDBComboBoxEnglishProficiency", 6, "Not At All\t0"},
               {"wwDBComboBoxFrameSize", 3, "Large\tL"},
               {"wwDBComboBoxDeliveryType", 2, "Episodic\tE"},
               {"wwDBComboBoxSchedule", 7, "B Weeks\tE"}};
  // A list added to the rules fails here until it gets a line in the table above.
  ASSERT_EQ(FixedPickLists().size(), std::size(Cases));
  for (const auto& Case : Cases) {
    // Building a std::string makes this a comparison of text; two plain character pointers would
    // be compared by address.
    const auto List = std::find_if(FixedPickLists().begin(), FixedPickLists().end(),
                                   [&](const TFixedPickList& L) { return std::string(L.Control) == Case.Control; });
    // Stops the test when the control has no list, because the lines below dereference the
    // iterator.
    ASSERT_NE(List, FixedPickLists().end()) << Case.Control;
    EXPECT_EQ(List->Items.size(), Case.Count) << Case.Control;
    EXPECT_NE(std::find(List->Items.begin(), List->Items.end(), Case.Item), List->Items.end())
        << Case.Control << ": " << Case.Item;
  }
  // The apostrophe must come through as it is, neither doubled nor escaped.
  EXPECT_EQ(FundingSourceItem("County O'Hare", "CO"), "County O'Hare (CO)\tCO");
  // A line may end in CR LF or in LF alone. The blank line in the middle is kept, while the break
  // at the very end adds no further line.
  EXPECT_EQ(MemoLines("a\r\nb\n\r\nc\r\n"), (Items{"a", "b", "", "c"}));
  // The caption is cut to 28 characters, even in the middle of a word.
  EXPECT_EQ(ServiceRadioCaption("Home-Delivered Meals For Weekdays And Weekends"),
            "Home-Delivered Meals For Wee");
}

TEST(ClientTabRules, PostalFormatsAndFundingLayouts) {
  const auto Usa = PostalLayout("USA");
  // PostalLayout returns an optional, so the test has to stop here before it reads through an
  // empty one.
  ASSERT_TRUE(Usa);
  EXPECT_EQ(Usa->CityStateZipCaption, "City/State/ZIP");
  EXPECT_TRUE(Usa->ZipLookup);
  EXPECT_EQ(Usa->IdentityMask, "###-##-####");
  const auto Can = PostalLayout("CAN");
  ASSERT_TRUE(Can);
  EXPECT_EQ(Can->CityStateZipCaption, "City/Prov/Postal");
  EXPECT_FALSE(Can->ZipLookup);
  EXPECT_EQ(Can->IdentityMask, "###-###-###");
  EXPECT_EQ(PostalLayout("UK")->CityStateZipCaption, "Town/ /Postcode");
  EXPECT_EQ(PostalLayout("UK")->IdentityMask, "");
  // OTH is a known format that has no masks, which differs from an unknown one: that gives no
  // layout at all, as the next loop checks.
  EXPECT_EQ(PostalLayout("OTH")->PostalMask, "");
  EXPECT_EQ(PostalLayout("OTH")->PhoneMask, "");
  // "usa" fails because the code is matched by case, and GBR because the United Kingdom is listed
  // as UK.
  for (const char* Other : {"", "usa", "GBR"}) EXPECT_FALSE(PostalLayout(Other)) << Other;

  const struct {
    const char* Setting;
    int Page;
    bool Funding, Pledges;
  } Cases[] = {{"1", 0, true, true}, {"2", 0, true, false}, {"3", 1, true, true}, {"4", 1, false, true}};
  // Settings 1 and 2 share page 0 and differ in the pledges tab; 3 and 4 share page 1 and differ
  // in the funding tab.
  for (const auto& Case : Cases) {
    const auto Layout = FundingLayout(Case.Setting);
    ASSERT_TRUE(Layout) << Case.Setting;
    EXPECT_EQ(Layout->Page, Case.Page) << Case.Setting;
    EXPECT_EQ(Layout->FundingTab, Case.Funding) << Case.Setting;
    EXPECT_EQ(Layout->PledgesTab, Case.Pledges) << Case.Setting;
  }
  EXPECT_FALSE(FundingLayout("5"));
  EXPECT_FALSE(FundingLayout(""));
}

TEST(ClientTabRules, WeekdayBoxesNeedAnAgencyDayAndAClientCode) {
  const std::array<bool, 7> Agency = {true, true, false, true, true, false, true};
  EXPECT_EQ(DeliveryDaysEnabled(Agency, true), Agency);
  // The braces give seven false values: without a client code the agency's days do not count.
  EXPECT_EQ(DeliveryDaysEnabled(Agency, false), (std::array<bool, 7>{}));
}

TEST(ClientTabRules, TheDeliveryWindowKeepsStartBeforeEnd) {
  // "No Pref." and three times: four items in each list.
  const struct {
    int Start, End;
    std::optional<int> NewEnd;
  } StartCases[] = {{1, 0, 2}, {2, 2, 3}, {3, 1, 3}, {1, 3, std::nullopt}, {-1, 0, std::nullopt}, {0, 0, 1}};
  // Arguments are list positions, with -1 for no selection. An end at or before the start moves to
  // the item after it, so start 2 with end 2 gives 3. For start 3 that would be 4, past the last
  // of the four items, so it stays at 3. An end that is already later is left alone.
  for (const auto& Case : StartCases)
    EXPECT_EQ(WindowEndForStart(Case.Start, Case.End, 4), Case.NewEnd) << Case.Start << "," << Case.End;
  const struct {
    int Start, End;
    std::optional<int> NewStart;
  } EndCases[] = {{3, 0, 0}, {3, 1, 1}, {3, 2, 1}, {-1, 3, 2}, {1, 3, std::nullopt}, {2, 2, 1}};
  // The other direction: start 3 with end 2 moves back to 1. End 1 gives start 1 rather than 0, so
  // a chosen time does not turn into "No Pref."; start 0 comes only with end 0. With nothing
  // selected as start, end 3 gives 2.
  for (const auto& Case : EndCases)
    EXPECT_EQ(WindowStartForEnd(Case.Start, Case.End), Case.NewStart) << Case.Start << "," << Case.End;
}

TEST(ClientTabRules, IdealWeightFromTheTypedHeight) {
  // The expected weights start at 106 for M and 100 for F and add 6 or 5 for each inch above five
  // feet: 5'6" gives 106 + 6 x 6 = 142 for M, and 5'2" gives 100 + 2 x 5 = 110 for F. Shorter
  // heights stay at the start value, as does "x'6"", whose feet cannot be read. Sex U gives no
  // weight.
  const struct {
    const char* Height;
    const char* Sex;
    std::optional<int32_t> Weight;
  } Cases[] = {{"5'6\"", "M", 142},  {"5' 2\"", "F", 110}, {"4'11\"", "M", 106},
               {"4'11\"", "F", 100}, {"6'0\"", "M", 178}, {"5'11\"", "F", 155},
               {"5'", "M", 106},     {"x'6\"", "F", 100}, {"5'6\"", "U", std::nullopt},
               {"5'6\"", "", std::nullopt}, {"", "M", std::nullopt}};
  for (const auto& Case : Cases)
    EXPECT_EQ(IdealWeight(Case.Height, Case.Sex), Case.Weight) << Case.Height << " " << Case.Sex;
}

TEST(ClientTabRules, PovertyPercentageFromTheStoredIncome) {
  // The monthly income loses its cents before it is multiplied: 1250 x 12 = 15000, where 1250.75 x
  // 12 would be 15009.
  EXPECT_EQ(PovertyInputs(1250.75, 2).YearlyIncome, 15000);
  EXPECT_EQ(PovertyPercentage(15000, 17240), 87);
  // Halves go to the even neighbour: 12 x 100 / 2400 x 100 = 50; 1 / 8 x 100 = 12.5 -> 12.
  EXPECT_EQ(PovertyPercentage(1, 8), 12);
  // 3 / 8 is 37.5 percent, and the even neighbour here is the upper one, 38.
  EXPECT_EQ(PovertyPercentage(3, 8), 38);
  EXPECT_EQ(PovertyPercentage(24000, 24000), 100);
  // Income is judged after the cents are cut, so 0.99 counts as not entered.
  const struct {
    double Income;
    int32_t Size;
    const char* Warning;
  } Cases[] = {
      {0, 0, "Not able to calculate a Poverty level. Both income and household size must be entered."},
      {0, 3, "Not able to calculate a Poverty level. Income must be entered."},
      {0.99, 3, "Not able to calculate a Poverty level. Income must be entered."},
      {100, 0, "Not able to calculate a Poverty level. Household size must be entered."},
      {100, 2, ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(PovertyInputsWarning(PovertyInputs(Case.Income, Case.Size)), Case.Warning)
        << Case.Income << " " << Case.Size;
}

TEST(ClientTabRules, DeliveryWeeksCaptionsByScheduleCode) {
  // The letter in the caption is not the stored code: O stands for the "A" weeks and E for the "B"
  // weeks. Code 5 has no caption.
  const struct {
    const char* Code;
    std::optional<std::string> Caption;
  } Cases[] = {{"A", "All Delivery Weeks"},
               {"O", "\"A\" Delivery Weeks"},
               {"E", "\"B\" Delivery Weeks"},
               {"1", "First Week of the Month Deliveries"},
               {"2", "Second Week of the Month Deliveries"},
               {"3", "Third Week of the Month Deliveries"},
               {"4", "Fourth Week of the Month Deliveries"},
               {"5", std::nullopt},
               {"", std::nullopt}};
  for (const auto& Case : Cases) EXPECT_EQ(DeliveryWeeksCaption(Case.Code), Case.Caption) << Case.Code;
}

TEST(ClientTabRules, ComboHistoriesKeepTheirLimitInTheSharedFile) {
  Items History;
  // New items go to the front. After 30 plans with a limit of 25, plans 0 to 4 have fallen off the
  // end, which leaves Plan 5 last.
  for (int I = 0; I < 30; ++I) History = AddHistoryItem(History, "Plan " + std::to_string(I), InsuranceHistoryLimit);
  ASSERT_EQ(History.size(), 25u);
  EXPECT_EQ(History.front(), "Plan 29");
  EXPECT_EQ(History.back(), "Plan 5");
  History = AddHistoryItem(History, "Plan 10", InsuranceHistoryLimit);
  EXPECT_EQ(History.size(), 25u) << "a value met again moves to the front";
  EXPECT_EQ(History.front(), "Plan 10");
  Items Unlimited;
  // A limit of 0 means no limit.
  for (int I = 0; I < 30; ++I) Unlimited = AddHistoryItem(Unlimited, std::to_string(I), 0);
  EXPECT_EQ(Unlimited.size(), 30u);

  // The file lives in a temporary folder that is deleted with this object, so the test leaves
  // nothing behind.
  QTemporaryDir Dir;
  TIniFile File(Dir.filePath("Brondevalle.ini").toStdString());
  File.SetShared(true);
  SaveComboHistory(File, "wwDBComboBoxInsurancePlan", History);
  SaveComboHistory(File, "wwDBComboBoxHousing", {"O'Neil House", "Group Home"});
  EXPECT_EQ(LoadComboHistory(File, "wwDBComboBoxInsurancePlan"), History);
  EXPECT_EQ(LoadComboHistory(File, "wwDBComboBoxHousing"), (Items{"O'Neil House", "Group Home"}));
  // The new list is shorter than the stored one, so an entry left over from the old list would
  // show up in the next check. The other combo's history must not change.
  SaveComboHistory(File, "wwDBComboBoxHousing", {"Alone"});
  EXPECT_EQ(LoadComboHistory(File, "wwDBComboBoxHousing"), (Items{"Alone"})) << "replaced whole";
  EXPECT_EQ(LoadComboHistory(File, "wwDBComboBoxInsurancePlan"), History);
  EXPECT_EQ(IniWriteError("/data/agency"), "Error writing to the ini file:\r\n/data/agency/Brondevalle.ini");
}

TEST(ClientTabRules, AddCommandsNeedAClientTheOthersARowOfTheirQuery) {
  // RowsIn names the queries that have rows. The second case has rows but no client, which shows
  // that the two conditions are independent. In the funding case just the rates query has rows, so
  // of the two delete buttons one is enabled. In the NAPIS case the rows belong to an unrelated
  // query and enable nothing.
  const struct {
    const char* Routine;
    bool Client;
    std::vector<const char*> RowsIn;
    std::vector<std::pair<std::string, bool>> States;
  } Cases[] = {
      {"EnableDisableNotesActions", true, {},
       {{"ActionAddNote", true}, {"ActionEditNote", false}, {"ActionAttachFile", false},
        {"ActionViewFile", false}, {"ActionRemoveFile", false}, {"ActionPrintNotes", false}}},
      {"EnableDisableNotesActions", false, {"QueryNotes"},
       {{"ActionAddNote", false}, {"ActionEditNote", true}, {"ActionAttachFile", true},
        {"ActionViewFile", true}, {"ActionRemoveFile", true}, {"ActionPrintNotes", true}}},
      {"EnableDisableFundingActions", true, {"QueryClientSpecificFundingRates"},
       {{"ButtonAddFundUse", true}, {"ButtonAddItemRate", true}, {"ButtonDeleteFundUse", false},
        {"ButtonDeleteItemRate", true}}},
      {"EnableDisableDiseases", true, {"QueryClientDiseases"},
       {{"ButtonAddDisease", true}, {"ActionDeleteDisease", true}}},
      {"EnableDisableNAPISActions", true, {"QueryNotes"},
       {{"ButtonAddADL", true}, {"ButtonEditADL", false}, {"ButtonDeleteADL", false}}},
  };
  for (const auto& Case : Cases) {
    const auto States = EnablingStates(EnablingRoutine(Case.Routine), Case.Client, [&](const char* Query) {
      return std::find_if(Case.RowsIn.begin(), Case.RowsIn.end(),
                          [&](const char* Q) { return std::string(Q) == Query; }) != Case.RowsIn.end();
    });
    // Vectors are compared by position, so the order of the controls within a routine counts too.
    EXPECT_EQ(States, Case.States) << Case.Routine;
  }
  // The table above samples four of the nine routines; an unknown name throws instead of giving an
  // empty list.
  EXPECT_EQ(EnablingRoutines().size(), 9u);
  EXPECT_THROW(EnablingRoutine("EnableDisableNothing"), std::out_of_range);
}

// ---- Against the real engine

class ClientTabs : public testing::TSqlAppTest {};

TEST_F(ClientTabs, ReversingFundedDaysInvertsOnlyTheChosenDays) {
  SignIn("W");
  Run("insert into FundUses (Person_ID, Fund_CD, Monday, Tuesday, Wednesday, Thursday, Friday, "
      "Saturday, Sunday) values (7, 'CO', true, false, true, false, true, true, false)");
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  // Reads the seven flags from Monday to Sunday as a string of 0 and 1, so the last two characters
  // are the weekend.
  const auto Days = [&] {
    std::string Flags;
    for (const char* Name : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
      Flags += Query.FieldByName(Name)->AsBoolean() ? '1' : '0';
    return Flags;
  };
  // Each case starts from the result of the one before. From 1010110, Weekends turns the final 10
  // into 01; Weekdays then turns 10101 into 01010; All inverts the whole week, which happens to
  // lead back to the start.
  const struct {
    TFundedDays Kind;
    const char* After;
  } Cases[] = {{TFundedDays::Weekends, "1010101"}, {TFundedDays::Weekdays, "0101001"},
               {TFundedDays::All, "1010110"}};
  // QueryGeneric is shared in the module, so it is closed before it gets a new statement.
  Query.Close();
  Query.SetSQLText("select * from FundUses where Person_ID = 7");
  // Asks for an editable result, because the rule changes the fields of this query directly.
  Query.SetRequestLive(true);
  Query.Open();
  ASSERT_EQ(Days(), "1010110");
  for (const auto& Case : Cases) {
    ReverseFundedDays(Query, Case.Kind);
    EXPECT_EQ(Query.State(), cairn::dsEdit) << "nothing is posted here";
    // The rule leaves the row in edit state, and saving is up to the caller.
    Query.Post();
    EXPECT_EQ(Days(), Case.After);
  }
  Query.Close();
}

TEST_F(ClientTabs, TheResultingRatesDropABlankNewRateAndSaveAnyOther) {
  SignIn("W");
  cairn::TCairnQuery& Rates = Module().Query("QueryGeneric");
  Rates.Close();
  Rates.SetSQLText("select * from Pricing where Person_ID = 7");
  Rates.SetRequestLive(true);
  Rates.Open();
  // Counts through a second query, so the number reflects what is stored in the table and not what
  // the rates query holds.
  const auto Count = [this] {
    cairn::TCairnQuery& Q = Module().Query("QueryLookUpClientByPersonID");
    Q.Close();
    Q.SetSQLText("select count(*) as N from Pricing where Person_ID = 7");
    Q.Open();
    const int32_t N = Q.FieldByName("N")->AsInteger();
    Q.Close();
    return N;
  };
  // Rows is the running total of stored rates, since kept rows stay for the next case: 0, then 1,
  // then 2. An amount of 0 counts as blank unless an item is given.
  const struct {
    const char* Name;
    const char* ItemID;  // empty: none
    double Amount;
    int32_t Rows;
  } Cases[] = {{"a blank new rate is dropped", "", 0, 0},
               {"an amount keeps it", "", 2.5, 1},
               {"an item keeps it", "12", 0, 2}};
  for (const auto& Case : Cases) {
    Rates.Append();
    Rates.FieldByName("Person_ID")->SetAsInteger(7);
    Rates.FieldByName("Method")->SetAsString("F");
    // Skipped for the cases without an item, so the field keeps the value of a fresh row instead
    // of being assigned.
    if (*Case.ItemID) Rates.FieldByName("Item_ID")->SetAsString(Case.ItemID);
    Rates.FieldByName("Amount")->SetAsFloat(Case.Amount);
    SettleClientRateForResultingRates(Rates);
    EXPECT_EQ(Rates.State(), cairn::dsBrowse) << Case.Name;
    EXPECT_EQ(Count(), Case.Rows) << Case.Name;
  }
  // Amount 4 is put into a rate that already exists, so settling must save the change rather than
  // treat the row as new.
  Rates.Edit();
  Rates.FieldByName("Amount")->SetAsFloat(4);
  SettleClientRateForResultingRates(Rates);
  EXPECT_EQ(Rates.State(), cairn::dsBrowse) << "an edit is saved";
  Rates.Close();
  EXPECT_TRUE(ClientSpecificRate("E"));
  EXPECT_FALSE(ClientSpecificRate("I"));
  // The colour holds one byte per channel, from the lowest up 160, 160 and 164, which makes
  // 0xA4A0A0.
  EXPECT_EQ(ClientSpecificRateGrey, 160u + 160u * 256u + 164u * 65536u);
}

}  // namespace
}  // namespace bv
