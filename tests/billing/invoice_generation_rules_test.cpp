/*
 * Checks the rules that invoice generation is built from by calling them directly with values in
 * memory, without a billing database. They cover the texts, the choice of price and pledge, the
 * item filter, the dates and the window's settings. Where many inputs matter, a test keeps a table
 * of cases and sends each row through the same call, so a new rule can be added as one more row.
 * The fixture's fixed clock and locale must be in place while texts are formatted, as the expected
 * strings depend on them.
 */
#include "billing/invoice_generation_rules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/ini_file.h"

namespace bv {
namespace {

using cairn::EncodeDate;

// 25 December 2026, US conventions.
class InvoiceGenerationRules : public ::testing::Test {
 protected:
  // The half day added to the date makes the time noon. As a member, the object lives through the
  // whole test body, so dates and money are formatted the same on every machine.
  TFixedClockAndLocale Clock{EncodeDate(2026, 12, 25) + 0.5};
  const cairn::TDateTime Start = EncodeDate(2026, 11, 1);
  const cairn::TDateTime End = EncodeDate(2026, 11, 30);
  // The third part is shown in brackets after the name, "Baker, Ann (U-7)"; when it is empty, as
  // for Bob, the brackets go too: "Cole, Bob".
  const TClientName Ann{"Ann", "Baker", "U-7"};
  const TClientName NoURN{"Bob", "Cole", ""};
};

TEST_F(InvoiceGenerationRules, RunTextsFollowTheShortDateFormat) {
  EXPECT_EQ(GeneratedEventText(Start, End), "Invoices for 11/1/2026-11/30/2026 generated.");
  EXPECT_EQ(ProceedQuestionText(Start, End),
            "Proceed with generating invoices for 11/1/2026-11/30/2026?");
  EXPECT_EQ(GeneratedAgainWarningText(Start, End),
            "Invoices have been generated at least once \r\nfor 11/1/2026-11/30/2026!\r\nAre you "
            "sure that you want to generate invoices\r\nagain for those same dates?");
  // Only the count 1 is spelled out and takes the singular; 0 is written as a digit with the
  // plural.
  EXPECT_EQ(CompletedText(0), "Completed generating 0 invoices.");
  EXPECT_EQ(CompletedText(1), "Completed generating one invoice.");
  EXPECT_EQ(CompletedText(12), "Completed generating 12 invoices.");
  // The year is given once, at the end of the range, and the wording before the comma follows the
  // billing choice.
  EXPECT_EQ(ClientInvoiceDescription(gcMealBillingOnly, Start, End), "Meals, 11/1 - 11/30/2026");
  EXPECT_EQ(ClientInvoiceDescription(gcPledgesOnly, Start, End), "Pledges, 11/1 - 11/30/2026");
  EXPECT_EQ(ClientInvoiceDescription(gcBillingAndPledges, Start, End),
            "Meals and Pledges, 11/1 - 11/30/2026");
  // The flag chooses between an invoice for one client, which names the client and uses a
  // two-digit year to save room, and one for all clients, which leaves the name out.
  EXPECT_EQ(FunderInvoiceDescription(true, Start, End, Ann), "11/1-11/30/26, Baker, Ann (U-7)");
  EXPECT_EQ(FunderInvoiceDescription(false, Start, End, Ann), "Client Meals, 11/1 - 11/30/2026");
  // ARInv.Description holds 60 characters.
  const TClientName Long{std::string(30, 'F'), std::string(30, 'L'), "U"};
  // Uncut, the text would have 81 characters: 15 for the dates and comma, 62 for the name and 4
  // for " (U)". The result must be cut to the column's width.
  EXPECT_EQ(FunderInvoiceDescription(true, Start, End, Long).size(), 60u);
  // The trailing blank belongs to the text the function returns, even though History rows read
  // back from the database come without it. Amounts have two decimals and a comma for thousands.
  EXPECT_EQ(ClientHistoryEvent(Start, End, 15.23), "invoice generated, 11/1 - 11/30/2026- $15.23 ");
  EXPECT_EQ(FunderHistoryEvent("OAA", Start, End, 1234.5),
            "3rd Party (OAA) billed, 11/1 - 11/30/2026- $1,234.50 ");
}

TEST_F(InvoiceGenerationRules, SyncChecksComeInOrder) {
  struct Case {
    int64_t Customers, BillingItems, CoreItems;
    TSyncCheck Expected;
  };
  // Empty tables are looked at before counts are compared, so 0 billing items give scNoItems, not
  // scItemsBehind. With 5 core items, 16 billing items are too few and 17 are enough, which pins
  // the limit from both sides. Only when nothing is wrong does the check end in scAskCustomers.
  for (const Case& C : std::vector<Case>{{0, 0, 5, scBothEmpty},
                                         {0, 30, 5, scNoCustomers},
                                         {4, 0, 5, scNoItems},
                                         {4, 16, 5, scItemsBehind},
                                         {4, 17, 5, scAskCustomers}})
    EXPECT_EQ(FirstSyncCheck(C.Customers, C.BillingItems, C.CoreItems), C.Expected)
        << C.Customers << " " << C.BillingItems << " " << C.CoreItems;
  EXPECT_EQ(SyncCheckText(scBothEmpty),
            "The Customer and Item tables are both empty.\r\nSynchronize Customers and Items "
            "before generating invoices!");
  EXPECT_EQ(SyncCheckText(scNoItems),
            "The Item table is empty.\r\nSynchronize Items before generating invoices!");
  EXPECT_EQ(SyncCheckText(scItemsBehind), "Synchronize Items generating invoices?");
}

TEST_F(InvoiceGenerationRules, ItemConditionCountsNumberedNodesOnly) {
  // Category nodes such as [L ] and [MF] and a node without brackets carry no number and are
  // passed over; the numbers found keep the order of the nodes.
  const std::vector<std::string> Nodes{"Lunches     [L ]", "Hot lunch     [12]",    "Uncategorized",
                                       "Big     [12345]",  "Medical Food     [MF]", "Soup     [7]"};
  // A five-digit number is cut to its first four.
  EXPECT_EQ(CheckedItemNumbers(Nodes), (std::vector<int32_t>{12, 1234, 7}));
  // The blank that pads a category inside the brackets is trimmed.
  EXPECT_EQ(ExtractIDFromString("Lunches     [L ]"), "L");
  // A text without brackets just loses its last character. What remains is no number, so such a
  // node is not counted as an item.
  EXPECT_EQ(ExtractIDFromString("Plain"), "Plai");
  // The condition starts with " and", so it can only be appended to a where clause that already
  // has a term. An empty list gives an empty text, which means no restriction, even for
  // icIncludeOnly.
  EXPECT_EQ(ItemCondition(icIncludeOnly, {12, 7}),
            " and (  (Delivered_Items.Item_ID = 12) or (Delivered_Items.Item_ID = 7) )");
  EXPECT_EQ(ItemCondition(icExclude, {3}), " and not (  (Delivered_Items.Item_ID = 3) )");
  EXPECT_EQ(ItemCondition(icIncludeOnly, {}), "");
  // "Include all delivered items" ignores what stays checked.
  EXPECT_EQ(ItemCondition(icIncludeAll, {12}), "");
}

TEST_F(InvoiceGenerationRules, BilledPartyAndPayersChoice) {
  struct Case {
    const char* Party;
    bool PrivateOnly, Both, ThirdOnly;
  };
  // Party 3 is billed only when third parties are included, P only when private payers are, and N
  // under no choice. An empty party counts as P, while an unknown one such as X is billed under
  // every choice.
  for (const Case& C : std::vector<Case>{{"3", false, true, true},
                                         {"P", true, true, false},
                                         {"", true, true, false},
                                         {"N", false, false, false},
                                         {"X", true, true, true}}) {
    const std::string Party = BilledPartyOf(C.Party);
    EXPECT_EQ(IsBilled(Party, gpPrivatePayOnly), C.PrivateOnly) << C.Party;
    EXPECT_EQ(IsBilled(Party, gpPrivateAndThirdParty), C.Both) << C.Party;
    EXPECT_EQ(IsBilled(Party, gpThirdPartyOnly), C.ThirdOnly) << C.Party;
  }
  EXPECT_EQ(BilledPartyOf(" "), "P");
  // The first method that is not blank wins, and C is used when both are blank.
  EXPECT_EQ(ReimbursementMethodOf("T", "I"), "T");
  EXPECT_EQ(ReimbursementMethodOf("", "I"), "I");
  EXPECT_EQ(ReimbursementMethodOf(" ", ""), "C");
  EXPECT_EQ(PeriodWord("D"), "Day");
  EXPECT_EQ(PeriodWord("M"), "Month");
  EXPECT_EQ(PeriodWord("Y"), "Year");
  EXPECT_EQ(PeriodWord("W"), "Unspecified Period");
}

TEST_F(InvoiceGenerationRules, ItemMethodSearchesTheFourKindsInOrder) {
  // Client 5, service 2, item 12 of category "L ", billed amount 4.00.
  const TItemRow Row{5, 2, 12, "Hot lunch", "L ", false, 3, 4.0};
  // Returns its argument unchanged; it gives the braced lists in the table below the type
  // std::vector<TPriceRow>.
  auto Rows = [](std::vector<TPriceRow> R) { return R; };
  // The amounts tell which row was chosen: 5.0 to 6.5 mark rows that may match, and 9.0 marks rows
  // that must not. Person 0 makes a row funder-wide. FunderItem has service 9 while the delivery
  // has service 2, since the service is not compared for funder rows.
  const TPriceRow ClientItem{5, 2, "12", 6.5, "F"}, ClientAnyService{5, 0, "12", 6.25, "F"},
      ClientCategory{5, 2, "L", 6.0, "F"}, FunderItem{0, 9, "12", 5.5, "F"},
      FunderCategory{0, 0, "L", 5.0, "F"}, Empty{5, 2, "12", std::nullopt, "F"},
      OtherService{5, 3, "12", 9.0, "F"}, OtherClient{6, 2, "12", 9.0, "F"},
      Pledge{5, 2, "12", 9.0, "P"}, BadUnit{5, 2, "12a", 9.0, "F"};
  struct Case {
    const char* Name;
    std::vector<TPriceRow> Prices;
    const char* Party;
    double Expected;
  };
  // The first case lists all four kinds from last to first, so 6.5 shows that the kind decides and
  // not the position in the list. A row that matches without an amount lets the search go on, and
  // if nothing else is found the charge is 0, not the billed 4.00. That amount is used only when
  // no row matches at all. For party X funder rows are left out, so the same 5.50 row that serves
  // P gives 4.00 there.
  for (const Case& C : std::vector<Case>{
           {"client item first", Rows({FunderCategory, FunderItem, ClientCategory, ClientItem}),
            "3", 6.5},
           {"client item of any service", Rows({ClientAnyService, FunderItem}), "P", 6.25},
           {"client category", Rows({FunderItem, ClientCategory}), "3", 6.0},
           {"funder item, any service", Rows({FunderCategory, FunderItem}), "P", 5.5},
           {"funder category", Rows({FunderCategory}), "3", 5.0},
           {"no row: billed amount", Rows({OtherService, OtherClient, Pledge}), "3", 4.0},
           {"rows with empty amounts only give 0", Rows({Empty}), "3", 0},
           {"empty row skipped for the next kind", Rows({Empty, ClientCategory}), "P", 6.0},
           {"a unit that is no number matches nothing", Rows({BadUnit}), "3", 4.0},
           {"other parties: client rows only", Rows({FunderItem, FunderCategory}), "X", 4.0},
           {"other parties: client category", Rows({ClientCategory}), "X", 6.0},
       })
    EXPECT_DOUBLE_EQ(ItemMethodCharge(C.Prices, Row, C.Party), C.Expected) << C.Name;
}

TEST_F(InvoiceGenerationRules, TimeMethodRateAndPeriod) {
  // Each row holds method, rate and period. Only rows with method T count, so the 99.0 of SrcOther
  // must never show up as a charge.
  const TTimeRow UseDay{"T", 3.0, "D"}, UseNoRate{"T", std::nullopt, "M"}, SrcMonth{"T", 40.0, "M"},
      SrcOther{"I", 99.0, "D"}, SrcNoPeriod{"T", 40.0, ""};
  struct Case {
    const char* Name;
    std::optional<TTimeRow> Use, Src;
    double Charge;
    const char* Word;
    size_t Warnings;
  };
  // Rate and period belong together: the client's row is used when it has a rate, otherwise the
  // funder's. UseNoRate with SrcMonth therefore gives 40.0 by Month. A rate without a period is
  // not charged: SrcNoPeriod has 40.0 but yields 0 and both warnings.
  for (const Case& C : std::vector<Case>{
           {"client's rate", UseDay, SrcMonth, 3.0, "Day", 0},
           {"funder's rate when the client's is empty", UseNoRate, SrcMonth, 40.0, "Month", 0},
           {"a row of another method does not count", std::nullopt, SrcOther, 0,
            "Unspecified Period", 1},
           {"no period: both warnings, no charge", std::nullopt, SrcNoPeriod, 0,
            "Unspecified Period", 2},
           {"no rate: the last row's period", UseNoRate, std::nullopt, 0, "Month", 1},
       }) {
    const TTimeCharge T = TimeMethodCharge(C.Use, C.Src, Ann);
    EXPECT_DOUBLE_EQ(T.Charge, C.Charge) << C.Name;
    EXPECT_EQ(T.PeriodWord, C.Word) << C.Name;
    EXPECT_EQ(T.Warnings.size(), C.Warnings) << C.Name;
  }
  // The period warning comes before the amount warning. Both name the client first name first and
  // without the bracketed part, unlike the invoice texts.
  const TTimeCharge Both = TimeMethodCharge(std::nullopt, SrcNoPeriod, Ann);
  ASSERT_EQ(Both.Warnings.size(), 2u);
  EXPECT_EQ(Both.Warnings[0], "A billing period was not specified for Ann Baker");
  EXPECT_EQ(Both.Warnings[1], "A billing amount for the period was not specified for Ann Baker");
}

TEST_F(InvoiceGenerationRules, LineTexts) {
  const TItemRow Row{5, 2, 12, "Hot lunch with a very long name for texts", "L ", false, 3, 4};
  // Differs from Row in the flag alone, so a changed line text can only come from it. The mark is
  // "Comp: " for a private payer and the shorter "Cmp:" for a third party.
  TItemRow Comp = Row;
  Comp.Complimentary = true;
  const cairn::TDateTime Day = EncodeDate(2026, 11, 3);  // a Tuesday
  // Long enough for the detailed third-party line to cut the first name, to "Mary Elizabeth".
  const TClientName LongFirst{"Mary Elizabeth Ann", "Baker", ""};
  struct Case {
    std::string Actual, Expected;
  };
  // Without a time period, only a third party's line names the item and client; for P and X the
  // text stays empty. By time it is the other way round: the private payer's line names the client
  // and the third party's does not.
  for (const Case& C : std::vector<Case>{
           {MethodLineText("I", "3", Row, Ann, ""),
            "Hot lunch with a very long name for; Baker, Ann (U-7)"},
           {MethodLineText("C", "3", Row, NoURN, ""),
            "Hot lunch with a very long name for texts; Cole, Bob"},
           {MethodLineText("I", "P", Row, Ann, ""), ""},
           {MethodLineText("C", "X", Row, Ann, ""), ""},
           {MethodLineText("T", "3", Row, Ann, "Day"), "Deliveries, by Day"},
           {MethodLineText("T", "P", Row, Ann, "Month"),
            "Deliveries, by Month to Baker, Ann (U-7)"},
           {DetailedLineText("P", Row, Ann, Day),
            "Hot lunch with a very long name for texts(s), Tue 11/3/26"},
           {DetailedLineText("P", Comp, Ann, Day),
            "Comp: Hot lunch with a very long name for texts(s), Tue 11/3/26"},
           {DetailedLineText("3", Row, Ann, Day),
            "Hot lunch with a very long name for texts; Baker,Ann (U-7); Tue 11/3/26"},
           {DetailedLineText("3", Comp, LongFirst, Day),
            "Cmp:Hot lunch with a very long name for texts; Baker,Mary Elizabeth; Tue 11/3/26"},
       })
    EXPECT_EQ(C.Actual, C.Expected);
}

TEST_F(InvoiceGenerationRules, PledgeOptions) {
  const TItemRow Row{5, 2, 12, "Hot lunch", "L ", false, 3, 4};
  // For client 5 and item 12 the number row has no amount and the 9.0 row belongs to client 6,
  // which leaves the category row at 1.5.
  const std::vector<TPriceRow> Rows{
      {5, 0, "L", 1.5, "P"}, {5, 0, "12", std::nullopt, "P"}, {6, 0, "12", 9.0, "P"}};
  struct Case {
    const char* Name;
    TPledgeOption Option;
    TPledgeFields Client;
    std::vector<TPriceRow> Prices;
    double Charge;
    const char* Text;
  };
  // The option must agree with the client's own method and period: per item needs I, the others
  // need T with DY, MO or YR. A mismatch is no error but gives charge 0 and an empty text. Only
  // the per-item pledge looks at the price rows; the others take the amount from the client.
  for (const Case& C : std::vector<Case>{
           {"per item, by category after an empty number row",
            poPerItem,
            {"I", "", {}},
            Rows,
            1.5,
            "Pledge per item: Hot lunch"},
           {"per item by number",
            poPerItem,
            {"I", "", {}},
            {{5, 0, "12", 2.0, "P"}},
            2.0,
            "Pledge per item: Hot lunch"},
           {"per item needs method I", poPerItem, {"T", "DY", 7.0}, Rows, 0, ""},
           {"per day", poPerDay, {"T", "DY", 2.5}, {}, 2.5, "Days, at a Pledge per Day"},
           {"monthly", poMonthly, {"T", "MO", 20.0}, {}, 20.0, "Pledge per Month"},
           {"yearly", poYearly, {"T", "YR", 200.0}, {}, 200.0, "Pledge per Year"},
           {"period must agree", poMonthly, {"T", "DY", 2.5}, {}, 0, ""},
       }) {
    const TPledgeCharge P = PledgeChargeOf(C.Option, C.Client, C.Prices, Row);
    EXPECT_DOUBLE_EQ(P.Charge, C.Charge) << C.Name;
    EXPECT_EQ(P.Text, C.Text) << C.Name;
  }
}

TEST_F(InvoiceGenerationRules, DatesAndPeriods) {
  cairn::TDateTime From = 0, To = 0;
  // January is chosen to make the step back cross into the year before.
  PreviousMonth(EncodeDate(2027, 1, 10), From, To);
  EXPECT_EQ(From, EncodeDate(2026, 12, 1));
  EXPECT_EQ(To, EncodeDate(2026, 12, 31));
  // A start after the end moves the end to the start's month end, and the other way round.
  EXPECT_EQ(EndAfterStartChanged(EncodeDate(2024, 2, 10), EncodeDate(2024, 1, 31)),
            EncodeDate(2024, 2, 29));
  // An end that already lies after the start is left alone.
  EXPECT_EQ(EndAfterStartChanged(EncodeDate(2024, 2, 10), EncodeDate(2024, 3, 1)),
            EncodeDate(2024, 3, 1));
  // The start moves to the first day of the end's month, so 20 January gives 1 January.
  EXPECT_EQ(StartAfterEndChanged(EncodeDate(2024, 2, 10), EncodeDate(2024, 1, 20)),
            EncodeDate(2024, 1, 1));
  // 0 means no period is set, and the month is taken from the invoice date; another value wins
  // over the date. The year works the same way.
  EXPECT_EQ(InvoiceGLPeriod(0, EncodeDate(2026, 12, 5)), 12);
  EXPECT_EQ(InvoiceGLPeriod(3, EncodeDate(2026, 12, 5)), 3);
  EXPECT_EQ(InvoiceGLYear(0, EncodeDate(2026, 12, 5)), 2026);
  EXPECT_EQ(InvoiceGLYear(2025, EncodeDate(2026, 12, 5)), 2025);
}

TEST_F(InvoiceGenerationRules, WindowSettingsRoundTripThroughTheIniFile) {
  // The directory and the file in it are deleted when Dir goes out of scope, so no settings carry
  // over to another run.
  QTemporaryDir Dir;
  TIniFile Ini(Dir.path().toStdString() + "/Brondevalle.ini");
  // Nothing kept yet: the defaults.
  TGenerateInvoicesSettings S = ReadGenerateInvoicesSettings(Ini);
  EXPECT_EQ(S.ItemChoice, icIncludeAll);
  EXPECT_EQ(S.Choice, gcMealBillingOnly);
  EXPECT_TRUE(S.PostToHistory);
  // These differ from the three defaults checked above, so a setting that was not saved would show
  // when read back.
  S = {icExclude, gcBillingAndPledges, poYearly, gpThirdPartyOnly, false};
  WriteGenerateInvoicesSettings(Ini, S);
  // Each radio button has its own True or False entry, so the button not chosen must be written as
  // False as well. Lists are stored as an index from 0: poYearly is the fourth, hence 3.
  EXPECT_EQ(Ini.ReadString("FormGenerateInvoices", "RadioButtonExclude", ""), "True");
  EXPECT_EQ(Ini.ReadString("FormGenerateInvoices", "RadioButtonIncludeAll", ""), "False");
  EXPECT_EQ(Ini.ReadString("FormGenerateInvoices", "RzComboBoxTimePledgeOption", ""), "3");
  EXPECT_EQ(Ini.ReadString("FormGenerateInvoices", "wwCheckBoxPostToHistory", ""), "False");
  const TGenerateInvoicesSettings Back = ReadGenerateInvoicesSettings(Ini);
  EXPECT_EQ(Back.ItemChoice, icExclude);
  EXPECT_EQ(Back.Choice, gcBillingAndPledges);
  EXPECT_EQ(Back.PledgeOption, poYearly);
  EXPECT_EQ(Back.Payers, gpThirdPartyOnly);
  EXPECT_FALSE(Back.PostToHistory);
  // An index that is no index of its list reads as the first.
  Ini.WriteString("FormGenerateInvoices", "RzComboBoxBillingMethod", "7");
  // The 7 tests a number beyond the list and the x a text that is no number.
  Ini.WriteString("FormGenerateInvoices", "RzComboBoxPayersToInclude", "x");
  EXPECT_EQ(ReadGenerateInvoicesSettings(Ini).Choice, gcMealBillingOnly);
  EXPECT_EQ(ReadGenerateInvoicesSettings(Ini).Payers, gpPrivatePayOnly);
  // CheckedItemNumbers reads the number back out of these brackets, so the two formats must change
  // together.
  EXPECT_EQ(ItemNodeText("Hot lunch", 12), "Hot lunch     [12]");
  EXPECT_EQ(MealCategories().size(), 8u);
}

}  // namespace
}  // namespace bv
