// The delivery report options' rules without a database: the catalogue and its user-defined
// entries, the selection and enabled controls, the date conditions and the separate-dates
// pickers, the limitation lines, the label codes and orders, and the SQL texts' tokens.

#include "deliveries/delivery_report_rules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "app/helpers.h"

namespace bv {
namespace {

using cairn::EncodeDate;

TEST(DeliveryReportCatalogue, TheBuiltInCaptionsKeepTheirOrderAndIrregularBlanks) {
  const std::vector<std::string> Captions = DeliveryReportCaptions();
  ASSERT_EQ(Captions.size(), size_t(NATIVEREPORTCOUNT));
  EXPECT_EQ(Captions[0], "Daily Run Sheets");
  EXPECT_EQ(Captions[3], "Delivery Labels with Addresses");
  // The doubled blanks belong to the captions and are compared exactly, so tidying them would
  // break the test.
  EXPECT_EQ(Captions[6], "Client Count by Service / Diet /  Route");
  EXPECT_EQ(Captions[7], "Client Count by Route /  Service / Diet");
  EXPECT_EQ(Captions[8], "Item Count by Center / Route /  Diet");
  EXPECT_EQ(Captions[13], "Item Count by Route /  Item / Cuisine / Diet");
  EXPECT_EQ(Captions[24], "Bar-Code Listing");
  // The flag swaps the template of report 0. An index with no template, such as 25, gives an empty
  // text instead of failing.
  EXPECT_EQ(DeliveryReportTemplate(0, false), "DailyRunRAP190506.rtm");
  EXPECT_EQ(DeliveryReportTemplate(0, true), "DailyRunRAPMultiDay.rtm");
  EXPECT_EQ(DeliveryReportTemplate(1, true), "LabelDaily210119B.rtm");
  EXPECT_EQ(DeliveryReportTemplate(2, true), "LabelPreferences210119.rtm");
  EXPECT_EQ(DeliveryReportTemplate(13, false), "ItemCntDietDistRteSvc.rtm");
  EXPECT_EQ(DeliveryReportTemplate(25, false), "");
}

TEST(DeliveryReportCatalogue, UserTemplatesAreFoundWithoutRegardToCaseAndSorted) {
  // The folder and its files are removed when this object is destroyed.
  QTemporaryDir Folder;
  const std::string Dir = Folder.path().toStdString();
  // Three of the six names qualify, in mixed case for prefix and extension. The others lack a name
  // after the prefix, have a different prefix, or end in .txt.
  for (const char* Name :
       {"USERREPORTDELIVERYzeta.rtm", "userreportdeliveryAlpha.RTM", "USERREPORTDELIVERYBeta.rtm",
        "USERREPORTDELIVERY.rtm", "USERREPORTCLIENTS1.rtm", "USERREPORTDELIVERYGamma.txt"})
    std::ofstream(Dir + "/" + Name) << "{}";
  EXPECT_EQ(UserDeliveryReportEntries(Dir),
            (std::vector<std::string>{"Alpha (User-Defined)", "Beta (User-Defined)",
                                      "zeta (User-Defined)"}));
  // An existing file is returned with its spelling on disk, which matters where file names are
  // case-sensitive.
  EXPECT_EQ(UserDeliveryReportFile(Dir, "Alpha (User-Defined)"),
            Dir + "/userreportdeliveryAlpha.RTM");
  // When nothing matches, the path is put together from the standard prefix, the entry's name and
  // .rtm, so a returned path doesn't prove that the file exists.
  EXPECT_EQ(UserDeliveryReportFile(Dir, "Gone (User-Defined)"),
            Dir + "/USERREPORTDELIVERYGone.rtm");
  EXPECT_TRUE(UserDeliveryReportEntries(Dir + "/missing").empty());
}

TEST(DeliveryReportCatalogue, SelectionFallsBackFromPreferenceToStoredIndexToUnchanged) {
  struct TCase {
    // Count is an exclusive limit. With 27 reports, preference 30 is out of range and stored index
    // 5 is taken; 30 and 40 both fail, so the current 0 stays. Index 26 is the last valid one,
    // while 27 is refused and leaves 9.
    int Preference, Ini, Count, Current, Expected;
  } Cases[] = {{3, 5, 27, 0, 3},
               {30, 5, 27, 0, 5},
               {30, 40, 27, 0, 0},
               {-1, 26, 27, 2, 26},
               {27, 27, 27, 9, 9}};
  for (const TCase& C : Cases)
    EXPECT_EQ(SelectedDeliveryReport(C.Preference, C.Ini, C.Count, C.Current), C.Expected)
        << C.Preference << " " << C.Ini;
}

TEST(DeliveryReportCatalogue, EachReportEnablesTheControlsThatFitIt) {
  // Range pickers, lists and duplex are separate switches: report 24 keeps its lists without the
  // pickers, and from the cases tested duplex goes with report 0 alone. Indexes 25 and 30 enable
  // none of them.
  struct TCase {
    int Index;
    bool Pickers, Lists, Duplex;
  } Cases[] = {{0, true, true, true},    {1, true, true, false},    {23, true, true, false},
               {24, false, true, false}, {25, false, false, false}, {30, false, false, false}};
  for (const TCase& C : Cases) {
    const TDeliveryReportControls Controls = DeliveryReportControls(C.Index);
    EXPECT_EQ(Controls.RangePickers, C.Pickers) << C.Index;
    EXPECT_EQ(Controls.Lists, C.Lists) << C.Index;
    EXPECT_EQ(Controls.Duplex, C.Duplex) << C.Index;
  }
}

TEST(DeliveryReportDates, TheThreeFormsOfTheConditionAndTheirBounds) {
  const auto Mar = [](int D) { return EncodeDate(2024, 3, D); };
  const TDeliveryDateLogic Range = RangeDateLogic(Mar(1), Mar(5));
  // cDateLogic keeps the &FieldName token so that it can be used for different date columns; the
  // other texts have a column already filled in.
  EXPECT_EQ(Range.cDateLogic, "(&FieldName >= '2024-03-01') and (&FieldName <= '2024-03-05' )");
  EXPECT_EQ(Range.cDeliveriesDateLogic,
            "(Deliveries.Deliv_Dt >= '2024-03-01') and (Deliveries.Deliv_Dt <= '2024-03-05' )");
  EXPECT_EQ(Range.dMinDeliveryDate, Mar(1));
  EXPECT_EQ(Range.dMaxDeliveryDate, Mar(5));

  // 06:00 and 18:00 of one day. The times are dropped before comparing, so this becomes a single
  // equality and both bounds fall on midnight.
  const TDeliveryDateLogic Single = RangeDateLogic(Mar(1) + 0.25, Mar(1) + 0.75);
  EXPECT_EQ(Single.cDateLogic, "(&FieldName = '2024-03-01' )");
  EXPECT_EQ(Single.cDeliveredItemsDateLogic, "(Delivered_Items.Deliv_Dt = '2024-03-01' )");
  EXPECT_EQ(Single.dMinDeliveryDate, Mar(1));
  EXPECT_EQ(Single.dMaxDeliveryDate, Mar(1));

  const cairn::TDateTime Now = Mar(10);
  // The 0 is an empty picker and is skipped. The condition keeps the order in which the dates were
  // picked, 4, 1, 7, while the bounds are found by value, 1 and 7.
  const TDeliveryDateLogic Separate = SeparateDatesLogic({Mar(4), Mar(1), Mar(7), 0}, Now);
  EXPECT_EQ(Separate.cDateLogic,
            "( (&FieldName = '2024-03-04') or (&FieldName = '2024-03-01') or (&FieldName = "
            "'2024-03-07') )");
  EXPECT_EQ(Separate.dMinDeliveryDate, Mar(1));
  EXPECT_EQ(Separate.dMaxDeliveryDate, Mar(7));
  EXPECT_EQ(Separate.Dates.size(), 3u);

  const TDeliveryDateLogic None = SeparateDatesLogic({0, 0, 0, 0}, Now);
  EXPECT_EQ(None.cDateLogic, " )");
  EXPECT_TRUE(None.Dates.empty());
  // With no date to narrow them the bounds keep their starting values, 1000 days either side of
  // Now with the minimum above the maximum, so they enclose no day.
  EXPECT_EQ(None.dMinDeliveryDate, Now + 1000);
  EXPECT_EQ(None.dMaxDeliveryDate, Now - 1000);
}

TEST(DeliveryReportDates, SeparatePickersAreAlwaysAPrefixAndProposeTheNextDay) {
  const cairn::TDateTime D = EncodeDate(2024, 3, 1);
  EXPECT_FALSE(PickerDateSet(0));
  // The dividing line is 1/1/1900: an earlier value counts as an empty picker, not just 0.
  EXPECT_FALSE(PickerDateSet(EncodeDate(1899, 12, 31)));
  EXPECT_TRUE(PickerDateSet(EncodeDate(1900, 1, 1)));
  // Clearing the second clears the third and fourth.
  const auto After = SeparateDatesAfterChange({D, 0, D + 2, D + 3});
  EXPECT_EQ(After, (std::array<cairn::TDateTime, 4>{D, 0, 0, 0}));
  // The pickers already set are enabled, and the next empty one, so that dates can be entered just
  // in sequence. With nothing set the first alone is open.
  EXPECT_EQ(SeparatePickersEnabled(After), (std::array<bool, 4>{true, true, false, false}));
  EXPECT_EQ(SeparatePickersEnabled({0, 0, 0, 0}), (std::array<bool, 4>{true, false, false, false}));
  // The proposal is the previous picker's date plus one day, and is given just when that picker is
  // set and this one is still empty.
  EXPECT_EQ(ProposedSeparateDate(After, 1), D + 1);
  EXPECT_EQ(ProposedSeparateDate(After, 2), std::nullopt) << "the previous picker is empty";
  EXPECT_EQ(ProposedSeparateDate({D, D + 5, 0, 0}, 1), std::nullopt) << "already set";
}

TEST(DeliveryReportLimitations, ServiceCodesAreReadAsThePartReadsThem) {
  // The code is read from at most three characters after the first opening bracket: "[1234]" gives
  // 123 and "Two [3] and [4]" gives 3. A leading blank is accepted, and a part that is no number
  // gives 0 rather than an error.
  struct TCase {
    const char* Item;
    int32_t Code;
  } Cases[] = {{"Home Meals  [12]", 12}, {"Frozen  [5]", 5}, {"Big  [1234]", 123},
               {"No brackets", 0},       {"Odd  [x1]", 0},   {"Blank  [ 7]", 7},
               {"Two [3] and [4]", 3},   {"Empty  []", 0}};
  for (const TCase& C : Cases)
    EXPECT_EQ(ExtractServiceID(C.Item, srAfterBracket), C.Code) << C.Item;
}

TEST(DeliveryReportLimitations, LinesOfServicesRoutesAndMeals) {
  TDeliveryLimitations Limits;
  // No choice means no limit, so nothing is added to the statement, not even an empty pair of
  // brackets.
  EXPECT_TRUE(Limits.ServiceLines("Deliveries.Svcs_Used").empty());
  EXPECT_TRUE(Limits.RouteLines("Deliveries.route_id").empty());
  Limits.ServiceIDs = {1, 12};
  // The lines begin with " and ", so they can follow only an existing condition. The brackets hold
  // the "or" terms together against it.
  EXPECT_EQ(Limits.ServiceLines("Deliveries.Svcs_Used"),
            (std::vector<std::string>{" and ( ", " (Deliveries.Svcs_Used = 1)", " or ",
                                      " (Deliveries.Svcs_Used = 12)", " ) "}));
  Limits.RoutesLimited = true;
  Limits.ExcludeRoutes = true;
  // A quote within a route id is doubled in the SQL literal, giving 'O''Neil'.
  Limits.RouteIDs = {"R1", "O'Neil"};
  EXPECT_EQ(Limits.RouteLines("Deliveries.route_id"),
            (std::vector<std::string>{" and not ( ", " (Deliveries.route_id = 'R1')", " or ",
                                      " (Deliveries.route_id = 'O''Neil')", " ) "}));
  // Checked centres without any route: an include matches nothing, an exclude adds nothing.
  Limits.RouteIDs.clear();
  // In this mode an empty route list no longer means "no limit" by itself; the include and exclude
  // settings decide what it does.
  Limits.CentersMode = true;
  EXPECT_TRUE(Limits.RouteLines("Deliveries.route_id").empty());
  Limits.ExcludeRoutes = false;
  EXPECT_EQ(Limits.RouteLines("Deliveries.route_id"),
            (std::vector<std::string>{" and (Deliveries.route_id = '^%$#@')"}));

  EXPECT_TRUE(MealLimitationLines("Items.Meal", 0).empty());
  EXPECT_EQ(
      MealLimitationLines("Items.Meal", 1 | 4 | 64),
      (std::vector<std::string>{" and ( ", " (Items.Meal = 'B')", " or ", " (Items.Meal = 'D')",
                                " or ", " (Items.Meal = 'SM')", " ) "}));
}

TEST(DeliveryReportLimitations, TheItemIsReadFromTheLastBracketsAsANumber) {
  EXPECT_EQ(ItemIDOfEntry("Soup     [10]"), 10);
  // Unlike a service code, an item id is taken from the last brackets and isn't cut to three
  // digits, so a name may contain brackets itself.
  EXPECT_EQ(ItemIDOfEntry("Soup [large]     [1234567]"), 1234567);
  // The text in the brackets has to be a number as a whole. ItemLimitationLine then works from
  // that number, so entry text never gets into the statement.
  EXPECT_EQ(ItemIDOfEntry("Soup [x'; drop table Items]"), std::nullopt);
  EXPECT_EQ(ItemIDOfEntry("Soup"), std::nullopt);
  EXPECT_EQ(ItemLimitationLine("Delivered_Items.Item_ID", 10), " and Delivered_Items.Item_ID = 10");
}

TEST(DeliveryReportLabels, CodesGiveTheirSelectionAndSortsTheirOrder) {
  EXPECT_EQ(LabelSelectionLine(" ", false), "");
  EXPECT_EQ(LabelSelectionLine("", true), "");
  EXPECT_EQ(LabelSelectionLine("D", false), "and (Deliveries.diet_restr > 0)");
  // "S" can be applied in two ways. With true the diet becomes the parameter :nLabelDiet; with
  // false the line stays empty and LabelDietFilterOn is true, so the limit comes from a filter.
  // The two functions must stay opposites for this code, or the limit would be applied twice or
  // not at all.
  EXPECT_EQ(LabelSelectionLine("S", true), "and (Deliveries.diet_restr = :nLabelDiet) ");
  EXPECT_EQ(LabelSelectionLine("S", false), "") << "filtered instead";
  EXPECT_EQ(LabelSelectionLine("9", false),
            "and (Deliveries.diet_restr > 0) and not (Deliveries.Label3_Created = true) ");
  EXPECT_TRUE(LabelDietFilterOn("S", false));
  EXPECT_FALSE(LabelDietFilterOn("S", true));
  EXPECT_FALSE(LabelDietFilterOn("D", false));
  // "S" needs a diet to go with it: with 0 it falls back to "A", while 6 lets it stand.
  EXPECT_EQ(AcceptedLabelLimit("S", 0), "A");
  EXPECT_EQ(AcceptedLabelLimit("S", 6), "S");
  EXPECT_EQ(LabelOrderLine(2), " order by Last_Name, First_Name nocase ");
  // An unknown sort number is treated as 0, so an order line still results.
  EXPECT_EQ(LabelOrderLine(9), LabelOrderLine(0));
  EXPECT_EQ(LabelCopyIndex(3), "Diet_Descr_Client_ID");
  // Indexes outside the known sorts, negative ones included, give an empty name.
  EXPECT_EQ(LabelCopyIndex(5), "");
  EXPECT_EQ(LabelCopyIndex(-1), "");
}

TEST(DeliveryReportSQLText, TokensAreReplacedAndTheFillerTextQuoted) {
  TDeliveryReportSQL R;
  R.Dates = RangeDateLogic(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 1));
  // The weekday of this date chooses the Fri_ columns and the 'FRI' literal in the statement.
  R.Picker1 = EncodeDate(2024, 3, 1);  // a Friday
  const std::string Master = DeliveriesMasterSQL(R, true, "Call O'Hara");
  // The test for null is on the Friday route in both expressions, so route and stop come from the
  // same source: without a Friday route the default stop is used, even if a Friday stop is stored.
  EXPECT_NE(Master.find("IfNull( Clients.Fri_Rte then Clients.Def_Rte else Clients.Fri_Rte) as "
                        "Def_Rte, IfNull(Clients.Fri_Rte then Clients.Def_Stop else "
                        "Clients.Fri_Stop) as Def_Stop"),
            std::string::npos);
  EXPECT_NE(Master.find(" 'FRI', "), std::string::npos);
  // The filler text is put inside an SQL literal, so its quote is doubled. An empty text brings
  // the "No Delivery!" wording instead.
  EXPECT_NE(Master.find("'          *** Call O''Hara *** '"), std::string::npos);
  EXPECT_NE(Master.find("Deliveries where (Deliveries.Deliv_Dt = '2024-03-01' ))"),
            std::string::npos);
  EXPECT_NE(Master.find("order by Deliv_Dt, Route_ID"), std::string::npos);
  EXPECT_NE(DeliveriesMasterSQL(R, true, "").find("'          *** No Delivery! ***'"),
            std::string::npos);
  // With false the second half of the union is left out, and the filler text passed along has no
  // effect.
  EXPECT_EQ(DeliveriesMasterSQL(R, false, "x").find("Union"), std::string::npos);

  // Both tokens turn into a comparison with the parameter :Deliv_Dt, each on its own table, rather
  // than the fixed dates of R.Dates. The order line follows, and both parts end in a line break.
  const std::string Counts = DeliveryCountsSQL(
      R, "select * from Deliveries where &DateLogic1 and &DateLogic2", "order by Stop");
  EXPECT_EQ(Counts,
            "select * from Deliveries where Deliveries.Deliv_Dt = :Deliv_Dt and "
            "Delivered_Items.Deliv_Dt = :Deliv_Dt\norder by Stop\n");
  R.SeparateDates = true;
  R.Dates = SeparateDatesLogic({EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 4), 0, 0}, 0);
  // The date condition gets a further pair of brackets here. Without brackets, "and" would bind to
  // the first date alone, and the second would match deliveries of other persons.
  EXPECT_NE(LabelItemsSQL(R, "where  &DataSourceField\n")
                .find("(Delivered_Items.Person_ID = :Person_ID) and (( (Delivered_Items.Deliv_Dt "
                      "= '2024-03-01') or (Delivered_Items.Deliv_Dt = '2024-03-04') ))"),
            std::string::npos);
  // The first two lines are kept and the third is replaced by the date and route conditions, so
  // the statement passed in needs its where clause on line three.
  EXPECT_EQ(DeliveryStopsCountSQL(R, "a\nb\nwhere anything"),
            "a\nb\nwhere ( (Deliveries.Deliv_Dt = '2024-03-01') or (Deliveries.Deliv_Dt = "
            "'2024-03-04') ) and Route_ID =  :Route_ID\n");
  // "S" with false leaves the diet to the filter, so no parameter may appear in the text, and sort
  // -1 adds no order line.
  const std::string Labels = LabelsSQL(R, "S", false, -1);
  EXPECT_NE(Labels.find("Cast( 0 as LargeInt) as Deliv_ID"), std::string::npos);
  EXPECT_EQ(Labels.find("nLabelDiet"), std::string::npos);
  EXPECT_EQ(Labels.find("order by"), std::string::npos);
  EXPECT_NE(Labels.find("NoJoinOptimize"), std::string::npos);
}

}  // namespace
}  // namespace bv
