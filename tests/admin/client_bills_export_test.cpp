/*
 * Checks how deliveries, pledges and settings turn into client bills, from single rules up to a
 * whole export against a database. The ClientBillsRules tests call the rule functions directly
 * with rows and pledges built in memory. Most of the ClientBillsExport tests work on the tables
 * that SetUp fills: they adjust the shared Options, run the exporter and read the merge file back.
 * The figures they expect rest on those clients and deliveries, so a changed fixture row can shift
 * totals, invoice numbers and line counts in several tests at once.
 */
#include "admin/client_bills_export.h"

#include <gtest/gtest.h>

#include "admin/merge_values.h"
#include "app/ini_file.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "tests/admin/merge_test.h"

namespace bv {
namespace {

using cairn::TCurrency;

// Currency is held in ten-thousandths, so 42.5 becomes 425000. The cast cuts toward zero; adding
// half a unit with the sign of the amount beforehand makes it round to the nearest unit, so a
// product that falls just short of a whole unit does not lose one.
TCurrency Money(double Amount) {
  return TCurrency::FromScaled(static_cast<int64_t>(Amount * 10000 + (Amount < 0 ? -0.5 : 0.5)));
}

// Digits are gathered from anywhere in the text, not just from its end: "A1B2" gives prefix "AB"
// and number 12. Without digits numbering starts at 1, while "00" is a real zero. A number above
// 2147483647 falls back to 1 as well. Leading zeros are lost, since First is a plain integer.
TEST(ClientBillsRules, InvoiceNumbersTakeTheDigitsAndKeepTheRestAsPrefix) {
  const struct {
    const char* Text;
    const char* Prefix;
    int64_t First;
  } Cases[] = {{"INV-0100", "INV-", 100},
               {"A1B2", "AB", 12},
               {"", "", 1},
               {"ABC", "ABC", 1},
               {"00", "", 0},
               {"2147483647", "", 2147483647},
               {"2147483648", "", 1},
               {"99999999999999999999", "", 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TInvoiceNumbering N = ParseInvoiceNumbering(C.Text);
    EXPECT_EQ(N.Prefix, C.Prefix);
    EXPECT_EQ(N.First, C.First);
  }
}

// The 59 columns are 18 fields about the client, ten groups of four and the total. With groups
// counted from 0, group g starts at 18 + 4g and its charge stands at 21 + 4g, so the tenth charge
// is at 21 + 36 = 57. The export tests below slice lines by these same positions.
TEST(ClientBillsRules, TheHeaderHasTheFiftyNineColumns) {
  const std::vector<std::string> H = ClientBillsHeader();
  ASSERT_EQ(H.size(), 59u);
  EXPECT_EQ(H[0], "InvoiceNumber");
  EXPECT_EQ(H[8], "BillTo");
  EXPECT_EQ(H[17], "Language");
  EXPECT_EQ(H[18], "Qty1");
  EXPECT_EQ(H[21], "Charge1");
  EXPECT_EQ(H[57], "Charge10");
  EXPECT_EQ(H[58], "Total Charge");
}

// The French wording needs both the Canadian postal format and a client whose language is F;
// either one alone gives the English line.
TEST(ClientBillsRules, CareOfLineAndHistoryEvent) {
  // The expected texts contain a dollar sign and month-first dates, so the format must not depend
  // on the machine running the test.
  TFixedClockAndLocale Clock(46370.5);
  EXPECT_EQ(CareOfLine("CAN", "F", "Luc", "Roy"), "Care de Luc Roy");
  EXPECT_EQ(CareOfLine("CAN", "E", "Luc", "Roy"), "In Care Of Luc Roy");
  EXPECT_EQ(CareOfLine("USA", "F", "Luc", "Roy"), "In Care Of Luc Roy");
  // The start date is written without its year, the end date with it, and the text ends in a blank
  // that belongs to the expected value.
  EXPECT_EQ(
      BillExportedEvent(cairn::EncodeDate(2024, 3, 1), cairn::EncodeDate(2024, 3, 31), Money(42.5)),
      "Bill exported, 3/1 - 3/31/2024- $42.50 ");
}

// Amounts and the end date follow the settings, but the start date does not: it stays "3/1" with a
// slash even though the date separator is a dot.
TEST(ClientBillsRules, MoneyAndDatesFollowTheInjectedSettings) {
  cairn::TFormatSettings German;
  German.DecimalSeparator = ',';
  German.ThousandSeparator = '.';
  German.CurrencyString = "EUR";
  German.CurrencyFormat = 3;  // amount, blank, symbol
  German.CurrencyDecimals = 2;
  German.DateSeparator = '.';
  German.ShortDateFormat = "dd.mm.yyyy";
  // A named local lives until the end of the test, so the override is still in place for both
  // checks below.
  const cairn::TFormatSettingsOverride Settings(German);
  EXPECT_EQ(CurrencyText(Money(1234.5)), "1.234,50 EUR");
  EXPECT_EQ(
      BillExportedEvent(cairn::EncodeDate(2024, 3, 1), cairn::EncodeDate(2024, 3, 31), Money(42.5)),
      "Bill exported, 3/1 - 31.03.2024- 42,50 EUR ");
}

// One row of a client: funding, complimentary, item, meal code, quantity, unit and total.
TBillItemRow Row(const char* Funding, bool Comp, int32_t Item, const char* MealItem,
                 const char* Meal, int64_t Quantity, double Unit) {
  TBillItemRow R;
  R.Funding_Desc = Funding;
  R.Comp = Comp;
  R.Item_ID = Item;
  R.Meal_Item = MealItem;
  R.Meal = Meal;
  R.Quantity = Quantity;
  // A complimentary row carries zero for both unit and total whatever Unit the caller passes, so
  // the 4.25 given for the complimentary lunch below has no effect.
  R.Unit_Charge = Comp ? TCurrency() : Money(Unit);
  R.Total_Charge = Comp ? TCurrency() : Money(Unit * static_cast<double>(Quantity));
  return R;
}

using TGroup = std::vector<std::string>;

// Runs one set of items through the combinations of method, pledge option and pledger. A time
// pledger gets a charge only when the option fits the pledger's own unit: MO with poMonthly gives
// $25.00, but MO with poPerDay gives one empty group and a total of 0. An item pledger is charged
// per item under poPerItem and poPerDay alike, and not at all under poYearly.
TEST(ClientBillsRules, EachMethodAndPledgeOptionMakesItsGroups) {
  TFixedClockAndLocale Clock(46370.5);
  // The trailing blanks in "Lunch " and "L " are deliberate: the expected texts read "Lunch ---"
  // and "L - Pledge", so names and categories must be trimmed. Item 1 appears both charged and
  // complimentary and has to stay two separate groups. Juice has no pledge of its own or for its
  // category.
  const std::vector<TBillItemRow> Items = {
      Row("---", false, 1, "Lunch ", "L ", 10, 4.25), Row("---", false, 2, "Dinner", "D ", 2, 5),
      Row("---", false, 5, "Salad", "L ", 3, 2), Row("---", true, 1, "Lunch", "L ", 1, 4.25),
      Row("---", false, 7, "Juice", "O ", 4, 1)};
  // Lunch pledged per item; the lunch category (Salad's) per category; Dinner's category too.
  const std::vector<TPledgeUnit> Pledges = {
      {"1", Money(1.5)}, {"L", Money(0.75)}, {"D ", Money(2)}};
  // A pledge for the item itself wins over one for its category. Lunch is item 1 in category L and
  // takes 1.50, not 0.75; Salad, item 5, has only the category's 0.75. The total is 10 x 1.50 + 2
  // x 2 + 3 x 0.75 = 21.25.
  const TPledger ItemPledger{"I", "", Money(0)};
  const TPledger DayPledger{"T", "DY", Money(3)};
  const TPledger MonthPledger{"T", "MO", Money(25)};
  const TPledger YearPledger{"T", "YR", Money(300)};
  // Four blank fields still count as a group, which differs from having no group at all. Under
  // poPerItem the unpledged Juice ends up like this, while under poPerDay an item pledger's Juice
  // says "no pledge made" instead.
  const TGroup Empty = {"", "", "", ""};
  const struct {
    const char* Name;
    TBillsMethod Method;
    TPledgeOption Option;
    TPledger Pledger;
    // Matters for daily pledges only: 3 days at $3.00 make $9.00, and a single day switches the
    // wording from "Days" to "Day". Monthly and yearly pledges are charged once and leave the
    // quantity blank, even with 3 days given here.
    int64_t Days;
    std::vector<TGroup> Groups;
    double Total;
  } Cases[] = {
      {"cost per item",
       bmCostPerItem,
       poPerItem,
       ItemPledger,
       3,
       {{"10", "Lunch ---", "$4.25", "$42.50"},
        {"2", "Dinner ---", "$5.00", "$10.00"},
        {"3", "Salad ---", "$2.00", "$6.00"},
        {"1", "Lunch --- (Complimentary)", "$0.00", "$0.00"},
        {"4", "Juice ---", "$1.00", "$4.00"}},
       62.5},
      {"per-item pledges of an item pledger",
       bmPledgedAmount,
       poPerItem,
       ItemPledger,
       3,
       {{"10", "Lunch ---- Pledge for each", "$1.50", "$15.00"},
        {"2", "D - Pledge for each:", "$2.00", "$4.00"},
        {"3", "L - Pledge for each:", "$0.75", "$2.25"},
        {"1", "Lunch --- (Complimentary)", "$0.00", "$0.00"},
        Empty},
       21.25},
      {"per-item pledges of a time pledger", bmPledgedAmount, poPerItem, DayPledger, 3, {Empty}, 0},
      {"per-day pledges of a daily pledger",
       bmPledgedAmount,
       poPerDay,
       DayPledger,
       3,
       {{"3", "Days at a Pledge Per Day of", "$3.00", "$9.00"}},
       9},
      {"per-day pledges of a daily pledger delivered once",
       bmPledgedAmount,
       poPerDay,
       DayPledger,
       1,
       {{"1", "Day at a Pledge Per Day of", "$3.00", "$3.00"}},
       3},
      {"per-day pledges of an item pledger",
       bmPledgedAmount,
       poPerDay,
       ItemPledger,
       3,
       {{"10", "Lunch ---- Pledge for each", "$1.50", "$15.00"},
        {"2", "D - Pledge for each:", "$2.00", "$4.00"},
        {"3", "L - Pledge for each:", "$0.75", "$2.25"},
        {"1", "Lunch --- (Complimentary)", "$0.00", "$0.00"},
        {"4", "Juice ---- no pledge made", "", ""}},
       21.25},
      {"per-day pledges of a monthly pledger",
       bmPledgedAmount,
       poPerDay,
       MonthPledger,
       3,
       {Empty},
       0},
      {"monthly pledges",
       bmPledgedAmount,
       poMonthly,
       MonthPledger,
       3,
       {{"", "Monthly Pledge", "$25.00", "$25.00"}},
       25},
      {"monthly pledges of a yearly pledger",
       bmPledgedAmount,
       poMonthly,
       YearPledger,
       3,
       {Empty},
       0},
      {"yearly pledges",
       bmPledgedAmount,
       poYearly,
       YearPledger,
       3,
       {{"", "Yearly Pledge", "$300.00", "$300.00"}},
       300},
      {"yearly pledges of an item pledger", bmPledgedAmount, poYearly, ItemPledger, 3, {Empty}, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TBillGroups G = BillItemGroups(C.Method, C.Option, C.Pledger, Items, Pledges, C.Days);
    EXPECT_EQ(G.Groups, C.Groups);
    // The total is compared as currency, apart from the formatted texts in the groups, so a wrong
    // sum cannot hide behind a correct charge text.
    EXPECT_EQ(G.Total, Money(C.Total));
  }
  // A client without rows gets no group at all.
  EXPECT_TRUE(
      BillItemGroups(bmPledgedAmount, poMonthly, MonthPledger, {}, Pledges, 0).Groups.empty());
}

// Only the displayed text is rounded to cents. The total keeps 3.7035, so adding up several groups
// does not add up their rounding. The row's own price of 4 plays no part, because the pledge
// replaces it.
TEST(ClientBillsRules, ProductsKeepFourDecimals) {
  TFixedClockAndLocale Clock(46370.5);
  const TBillGroups G = BillItemGroups(bmPledgedAmount, poPerItem, {"I", "", Money(0)},
                                       {Row("---", false, 1, "Lunch", "L ", 3, 4)},
                                       {{"1", TCurrency::FromScaled(12345)}}, 1);
  EXPECT_EQ(G.Total, TCurrency::FromScaled(37035));  // 3 x 1.2345
  ASSERT_EQ(G.Groups.size(), 1u);
  EXPECT_EQ(G.Groups[0][3], "$3.70");
}

// Sets up four clients who each stand for one case: Ann has several groups, Bob a bill of zero,
// Cleo French as her language and Dan a daily pledge. Tests change Options or add rows, then call
// Export.
class ClientBillsExport : public testing::TMergeTest {
 protected:
  void SetUp() override {
    TMergeTest::SetUp();
    Run("update Config set Postal_Format = 'USA'");
    Run("insert into SERVICES (Service_ID, Service_Desc) values (1, 'Home Delivered')");
    Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (1, 'Lunch', 'L ', "
        "4.25)");
    Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (2, 'Dinner', 'D ', "
        "5)");
    // The zero price is what makes Bob's bill come to nothing, although he does have a delivery in
    // the period.
    Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (3, 'Milk', 'O ', 0)");
    // The tab inside the middle name would split the field in two if the exporter wrote it
    // unchanged.
    Client({100, "C100", "Ann", "M\tJ", "Lee"});
    Client({200, "C200", "Bob", "", "Zero"});
    Client({300, "C300", "Cleo", "", "Roy", "F"});
    // The values after the language make Dan a time pledger with $3 per day; the cost-per-item
    // tests ignore them and charge his lunches at 4.25.
    Client({400, "C400", "Dan", "", "Day", "E", "T", "DY", 3});
    // Ann: lunches on two days (one complimentary), a dinner; one lunch the day before the month.
    Delivery(1, "2026-11-02", 100, "OAA", "", {{1, 2}, {2, 1}});
    // Status C makes the delivery complimentary. It is the same item as the day before, so it must
    // show up as a group of its own rather than raise that quantity to 3.
    Delivery(2, "2026-11-03", 100, "OAA", "C", {{1, 1}});
    // Five lunches would add $21.25 to Ann's bill, so a start date that lets in the day before is
    // noticed at once.
    Delivery(3, "2026-10-31", 100, "OAA", "", {{1, 5}});
    // Bob: milk only, which costs nothing.
    Delivery(4, "2026-11-05", 200, "OAA", "", {{3, 3}});
    // Cleo: one dinner.
    Delivery(5, "2026-11-30", 300, "PVT", "", {{2, 1}});
    // Dan: a lunch on each of two days.
    Delivery(6, "2026-11-02", 400, "OAA", "", {{1, 1}});
    Delivery(7, "2026-11-09", 400, "OAA", "", {{1, 1}});
    Options.Start = cairn::EncodeDate(2026, 11, 1);
    // The end date itself is billed: Cleo's only delivery falls on the 30th, and she still gets
    // her $5.00.
    Options.End = cairn::EncodeDate(2026, 11, 30);
    Options.StartingInvoiceNumber = "INV-0100";
  }
  // Writes the delivery and then one Delivered_Items row for each pair of item and quantity,
  // repeating the same ID, date and person in both tables. The client code is built as "C" plus
  // the person number, so it fits only clients created with a code of that form.
  void Delivery(int ID, const std::string& Date, int Person, const std::string& Funding,
                const std::string& Status, std::vector<std::pair<int, int>> Items) {
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Funding_Desc, "
        "Delivery_Status) values (" +
        std::to_string(ID) + ", '" + Date + "', " + std::to_string(Person) + ", 'C" +
        std::to_string(Person) + "', '" + Funding + "', '" + Status + "')");
    for (const auto& [Item, Quantity] : Items)
      Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Item_ID, Quantity) values "
          "(" +
          std::to_string(ID) + ", '" + Date + "', " + std::to_string(Person) + ", " +
          std::to_string(Item) + ", " + std::to_string(Quantity) + ")");
  }
  // Links a person to a payer through a Relationships row marked 'Bill-To'. Indiv also serves as
  // that row's Record_ID, so give each call within a test a different one. The address is the same
  // for every payer.
  void BillTo(int Person, int Indiv, const std::string& First, const std::string& Last) {
    Run("insert into Individuals (Indiv_ID, First_Name, Last_Name, Address1, City, State, ZIP) "
        "values (" +
        std::to_string(Indiv) + ", '" + First + "', '" + Last +
        "', '9 Oak Ave', 'Ottawa', 'ON', 'K1A 0B1')");
    Run("insert into Relationships (Record_ID, Person_ID, Indiv_ID, Relationship) values (" +
        std::to_string(Indiv) + ", " + std::to_string(Person) + ", " + std::to_string(Indiv) +
        ", 'Bill-To')");
  }
  // Builds a new exporter for each call, so a test may change Options and export again. The result
  // is the number of client lines written, without the header.
  size_t Export(bool* NoClients = nullptr) {
    return TClientBillsExport(Module()).Run(MergeFile, Options, NoClients);
  }
  // SetUp fills in only the period and the starting number. The remaining defaults matter: bills
  // are by cost per item and history is posted unless a test says otherwise.
  TClientBillsOptions Options;
};

TEST_F(ClientBillsExport, CostPerItemWritesOneLinePerChargedClientWithTenGroups) {
  Options.PostToHistory = false;
  EXPECT_EQ(Export(), 3u);
  const auto Lines = testing::ReadMergeLines(MergeFile);
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], ClientBillsHeader());
  // Lines keep their full width even when a client has fewer than ten groups, so the total stays
  // in the last column.
  for (const auto& Line : Lines) EXPECT_EQ(Line.size(), 59u);
  const auto& Ann = Lines[1];
  // The first 18 fields come before the groups. The number reads INV-100 although the option says
  // INV-0100, because the zeros are not kept.
  const std::vector<std::string> Head(Ann.begin(), Ann.begin() + 18);
  EXPECT_EQ(Head,
            (std::vector<std::string>{"INV-100", "C100", "11/1/2026", "11/30/2026", "Ann M J Lee",
                                      "Ann", "M J", "Lee", "", "100 Elm St", "", "Springfield",
                                      "IL", "62701", "Home Delivered", "5/6/1940", "R1", "E"}))
      << "a TAB in a value becomes a blank";
  const std::vector<std::string> Groups(Ann.begin() + 18, Ann.begin() + 30);
  // Two lunches at 4.25 make 8.50, and with the dinner's 5.00 the bill is 13.50. The complimentary
  // lunch is listed but adds nothing.
  EXPECT_EQ(Groups, (std::vector<std::string>{"2", "Lunch OAA", "$4.25", "$8.50",   //
                                              "1", "Dinner OAA", "$5.00", "$5.00",  //
                                              "1", "Lunch OAA (Complimentary)", "$0.00", "$0.00"}));
  // Three groups fill positions 18 to 29, so the other seven must be blank up to 57.
  for (size_t I = 30; I < 58; ++I) EXPECT_EQ(Ann[I], "") << I;
  EXPECT_EQ(Ann[58], "$13.50");
  // Bob's milk costs nothing: no line, no number.
  EXPECT_EQ(Lines[2][0], "INV-101");
  EXPECT_EQ(Lines[2][1], "C300");
  EXPECT_EQ(Lines[2][58], "$5.00");
  EXPECT_EQ(Lines[3][0], "INV-102");
  EXPECT_EQ(Lines[3][1], "C400");
  EXPECT_EQ(Rows("select count(*) from History"), std::vector<std::string>{"0"});
}

TEST_F(ClientBillsExport, TheBillToPersonGivesTheCareOfLineAndTheAddress) {
  BillTo(300, 7, "Luc", "Roy");
  BillTo(100, 8, "Mia", "Lee");
  // SetUp chose the USA format, under which Cleo's French line could not appear.
  Run("update Config set Postal_Format = 'CAN'");
  Options.PostToHistory = false;
  ASSERT_EQ(Export(), 3u);
  const auto Lines = testing::ReadMergeLines(MergeFile);
  // Takes the care-of line, both address lines, city, state and postal code, at positions 8 to 13.
  const auto Fields = [](const std::vector<std::string>& Line) {
    return std::vector<std::string>(Line.begin() + 8, Line.begin() + 14);
  };
  EXPECT_EQ(Fields(Lines[1]), (std::vector<std::string>{"In Care Of Mia Lee", "9 Oak Ave", "",
                                                        "Ottawa", "ON", "K1A 0B1"}));
  EXPECT_EQ(Fields(Lines[2]), (std::vector<std::string>{"Care de Luc Roy", "9 Oak Ave", "",
                                                        "Ottawa", "ON", "K1A 0B1"}));
  // Dan has no payer, so the care-of field stays blank and his own address is used.
  EXPECT_EQ(Lines[3][8], "");
  EXPECT_EQ(Lines[3][9], "400 Elm St");
}

// A client left with no charge drops out of the file. With only item 2 included, Dan has nothing
// to pay; with item 2 excluded, Cleo's single dinner is gone. Excluding an empty list bills
// everything, and icIncludeAll ignores the checked items.
TEST_F(ClientBillsExport, CheckedItemsIncludeOrExcludeAndCategoriesAddNothing) {
  Options.PostToHistory = false;
  const struct {
    TItemChoice Choice;
    std::vector<int32_t> Items;
    std::vector<std::string> Totals;  // client code: total
  } Cases[] = {
      {icIncludeOnly, {2}, {"C100 $5.00", "C300 $5.00"}},
      {icExclude, {2}, {"C100 $8.50", "C400 $8.50"}},
      {icExclude, {}, {"C100 $13.50", "C300 $5.00", "C400 $8.50"}},
      {icIncludeAll, {2}, {"C100 $13.50", "C300 $5.00", "C400 $8.50"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Choice));
    Options.ItemChoice = C.Choice;
    Options.CheckedItems = C.Items;
    Export();
    std::vector<std::string> Totals;
    const auto Lines = testing::ReadMergeLines(MergeFile);
    // Starts at 1 to skip the header and joins the client code with the total from the last
    // column.
    for (size_t I = 1; I < Lines.size(); ++I) Totals.push_back(Lines[I][1] + " " + Lines[I][58]);
    EXPECT_EQ(Totals, C.Totals);
  }
}

TEST_F(ClientBillsExport, PledgesOnlyForClientsWithPledgeRowsAndHistoryForEachWritten) {
  // Ann pledges per lunch; Dan per day (his Pricing row makes him a pledger).
  Run("update Clients set Pledge_Method = 'I' where Person_ID = 100");
  Run("insert into Pricing (Person_ID, Method, Unit, Amount) values (100, 'P', '1', 2)");
  Run("insert into Pricing (Person_ID, Method, Unit, Amount) values (400, 'D', '', 3)");
  // Under this method a client needs a Pricing row to be billed, so Cleo is left out despite her
  // dinner. The deliveries' funding OAA does not appear either; the item texts show "---" in its
  // place.
  Options.Method = bmPledgedAmount;
  Options.PledgeOption = poPerDay;
  // An empty start has no prefix and begins at 1, so the two bills are numbered "1" and "2".
  Options.StartingInvoiceNumber = "";
  EXPECT_EQ(Export(), 2u);
  const auto Lines = testing::ReadMergeLines(MergeFile);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1][0], "1");
  EXPECT_EQ(std::vector<std::string>(Lines[1].begin() + 18, Lines[1].begin() + 30),
            (std::vector<std::string>{"2", "Lunch ---- Pledge for each", "$2.00", "$4.00",  //
                                      "1", "Dinner ---- no pledge made", "", "",            //
                                      "1", "Lunch --- (Complimentary)", "$0.00", "$0.00"}));
  EXPECT_EQ(Lines[1][58], "$4.00");
  EXPECT_EQ(Lines[2][0], "2");
  // Dan's lunches fall on two different days, which gives 2 x $3.00.
  EXPECT_EQ(std::vector<std::string>(Lines[2].begin() + 18, Lines[2].begin() + 22),
            (std::vector<std::string>{"2", "Days at a Pledge Per Day of", "$3.00", "$6.00"}));
  // The event's closing blank is not kept: the engine stores text without trailing blanks.
  EXPECT_EQ(
      Rows("select Person_ID, Client_ID, Event, User, Event_Date from History order by "
           "Person_ID"),
      (std::vector<std::string>{"100|C100|Bill exported, 11/1 - 11/30/2026- $4.00|Ada Admin|-",
                                "400|C400|Bill exported, 11/1 - 11/30/2026- $6.00|Ada Admin|-"}));
}

TEST_F(ClientBillsExport, APeriodWithoutDeliveredItemsLeavesTheFileEmpty) {
  Options.Start = cairn::EncodeDate(2025, 1, 1);
  Options.End = cairn::EncodeDate(2025, 1, 31);
  bool NoClients = false;
  EXPECT_EQ(Export(&NoClients), 0u);
  EXPECT_TRUE(NoClients);
  EXPECT_TRUE(std::filesystem::exists(MergeFile));
  EXPECT_EQ(testing::FileBytes(MergeFile), "");
  // Clients all charged nothing: the header alone, and no message of clients.
  Options.Start = cairn::EncodeDate(2026, 11, 5);
  Options.End = cairn::EncodeDate(2026, 11, 5);
  // NoClients is still true from the first export, so this also shows that Run sets it back to
  // false. Only Bob has a delivery on that day, and his milk is free.
  EXPECT_EQ(Export(&NoClients), 0u);
  EXPECT_FALSE(NoClients);
  EXPECT_EQ(testing::ReadMergeLines(MergeFile).size(), 1u);
}

TEST_F(ClientBillsExport, TheItemTreeKeepsEachItemsNumberBesideItsText) {
  // The empty category sends the item to the last node. Its unclosed bracket would mislead code
  // that reads the number back out of the caption, which is why each node also holds Item_ID
  // itself.
  Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (12, 'Soup [x', '', 1)");
  const std::vector<TMealCategoryNode> Tree = ClientBillsItemTree(Module());
  ASSERT_EQ(Tree.size(), 8u);
  EXPECT_EQ(Tree[1].Caption, "Lunches     [L ]");
  ASSERT_EQ(Tree[1].Items.size(), 1u);
  EXPECT_EQ(Tree[1].Items[0].Text, "Lunch     [1]");
  EXPECT_EQ(Tree[1].Items[0].Item_ID, 1);
  EXPECT_EQ(Tree[7].Caption, "Uncategorized           []");
  ASSERT_EQ(Tree[7].Items.size(), 1u);
  EXPECT_EQ(Tree[7].Items[0].Item_ID, 12) << "a bracket in the name does not confuse the number";
}

// Only the exact text "True" counts as true: "true" and "Yes" both read as false, although the
// default for a missing entry is true. A pledge option outside the known range, such as 7, falls
// back to poPerItem.
TEST_F(ClientBillsExport, SettingsReadTrueOnlyAsTrue) {
  TIniFile Ini(TempDirectory + "/Brondevalle.ini");
  TClientBillsSettings Defaults = ReadClientBillsSettings(Ini);
  EXPECT_EQ(Defaults.ItemChoice, icIncludeAll);
  EXPECT_TRUE(Defaults.PostToHistory);
  EXPECT_TRUE(Defaults.LaunchWord);
  Ini.WriteString(ClientBillsSection, "wwCheckBoxPostToHistory", "true");
  Ini.WriteString(ClientBillsSection, "wwCheckBoxLaunchWord", "Yes");
  Ini.WriteString(ClientBillsSection, "RzComboBoxTimePledgeOption", "7");
  const TClientBillsSettings Read = ReadClientBillsSettings(Ini);
  EXPECT_FALSE(Read.PostToHistory);
  EXPECT_FALSE(Read.LaunchWord);
  EXPECT_EQ(Read.PledgeOption, poPerItem);
  TClientBillsSettings S;
  S.ItemChoice = icExclude;
  S.Method = bmPledgedAmount;
  S.PledgeOption = poYearly;
  S.PostToHistory = false;
  S.ExportFileName = "/tmp/bills.txt";
  S.LaunchWord = false;
  S.MergeMasterFileName = "/tmp/bills.doc";
  // Writes into the same file, so it also has to replace the odd values placed there above.
  WriteClientBillsSettings(Ini, S);
  const TClientBillsSettings Back = ReadClientBillsSettings(Ini);
  EXPECT_EQ(Back.ItemChoice, icExclude);
  EXPECT_EQ(Back.Method, bmPledgedAmount);
  EXPECT_EQ(Back.PledgeOption, poYearly);
  EXPECT_FALSE(Back.PostToHistory);
  EXPECT_EQ(Back.ExportFileName, "/tmp/bills.txt");
  EXPECT_FALSE(Back.LaunchWord);
  EXPECT_EQ(Back.MergeMasterFileName, "/tmp/bills.doc");
  // The item choice is stored under the name of its radio button, and in the exact spelling that
  // reading accepts.
  EXPECT_EQ(Ini.ReadString(ClientBillsSection, "RzRadioButtonExclude", ""), "True");
}

}  // namespace
}  // namespace bv
