#include "billing/invoice_generation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/clock.h"
#include "engine/support/conversions.h"
#include "tests/billing/billing_test.h"
#include "tests/billing/invoice_generation_helpers.h"

namespace bv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InvoiceGeneration : public testing::TInvoiceGenerationTest {};

TEST_F(InvoiceGeneration, PricesEachPairAndWritesFunderBeforeClient) {
  SeedMonth();
  const TGenerationResult Result = Generate();
  EXPECT_FALSE(Result.NoPairs);
  // Ann: OAA (third party, by item price) goes to the funder, PVT (private pay, by cost) to her;
  // Bob's TIM funder has no billing customer: refused before anything of it is written.
  EXPECT_THAT(Written(), ElementsAre("F|OAA|C0005|OAA|11/1-11/30/26, Baker, Ann (U-7)|12/2026",
                                     "C|C0005|C0005|PVT|Meals, 11/1 - 11/30/2026|12/2026"));
  EXPECT_THAT(Lines(0), ElementsAre("2|1012|5.5|Hot lunch; Baker, Ann (U-7)"));
  EXPECT_THAT(Lines(1), ElementsAre("2|1013|2|"));
  EXPECT_EQ(Result.Count, 2);
  ASSERT_EQ(Result.Refusals.size(), 1u);
  EXPECT_EQ(Result.Refusals[0], "Field 'Customer' must have a value: funder TIM for Cole, Bob");
  // One History row per saved invoice and the run's own row (the engine keeps no trailing blank).
  const auto History =
      ElementsAre("5|C0005|Billing Clerk|3rd Party (OAA) billed, 11/1 - 11/30/2026- $11.00",
                  "-|-|Billing Clerk|Invoices for 11/1/2026-11/30/2026 generated.",
                  "5|C0005|Billing Clerk|invoice generated, 11/1 - 11/30/2026- $4.00");
  EXPECT_THAT(Rows("select Person_ID, Client_ID, User, Event from History order by Event"),
              History);
  // The same run again (after the guard's warning): the client rows are not written twice.
  Generate();
  EXPECT_EQ(Writer.Invoices.size(), 4u);
  EXPECT_THAT(Rows("select Person_ID, Client_ID, User, Event from History where Person_ID is not "
                   "null order by Event"),
              ElementsAre("5|C0005|Billing Clerk|3rd Party (OAA) billed, 11/1 - 11/30/2026- $11.00",
                          "5|C0005|Billing Clerk|invoice generated, 11/1 - 11/30/2026- $4.00"));
  EXPECT_TRUE(InvoicesGeneratedBefore(Module(), Options.StartDate, Options.EndDate));
}

TEST_F(InvoiceGeneration, TimeMethodCountsDistinctDaysOncePerPair) {
  SeedMonth();
  Customer(9003, "TIM", "F");
  Generate();
  // Bob's three delivery days under TIM at 3.00 a day; the second item row is not billed again.
  ASSERT_EQ(Written().size(), 3u);
  EXPECT_EQ(Written()[2], "F|TIM|C0006|TIM|11/1-11/30/26, Cole, Bob|12/2026");
  EXPECT_THAT(Lines(2), ElementsAre("3|1012|3|Deliveries, by Day"));
}

TEST_F(InvoiceGeneration, DetailedLinesAndOneFunderInvoiceForAllClients) {
  SeedMonth();
  Customer(9003, "TIM", "F");
  Run("update Company set ClientInvoiceLineItems = 'D', FunderInvoiceLineItems = 'D', "
      "FunderInvoicingMethod = 'O'");
  Billing->tblCompany->Refresh();
  Generate();
  // The client invoice comes first; the funder invoices, one per code, after all pairs.
  EXPECT_THAT(Written(), ElementsAre("C|C0005|C0005|PVT|Meals, 11/1 - 11/30/2026|12/2026",
                                     "F|OAA|-|OAA|Client Meals, 11/1 - 11/30/2026|12/2026",
                                     "F|TIM|-|TIM|Client Meals, 11/1 - 11/30/2026|12/2026"));
  EXPECT_THAT(Lines(0), ElementsAre("2|1013|2|Soup(s), Mon 11/2/26"));
  EXPECT_THAT(Lines(1), ElementsAre("1|1012|5.5|Hot lunch; Baker,Ann (U-7); Mon 11/2/26",
                                    "1|1012|5.5|Hot lunch; Baker,Ann (U-7); Tue 11/3/26"));
  // By time each date line counts one day.
  EXPECT_THAT(Lines(2), ElementsAre("1|1012|3|Hot lunch; Cole,Bob; Mon 11/2/26",
                                    "1|1012|3|Hot lunch; Cole,Bob; Tue 11/3/26",
                                    "1|1012|3|Hot lunch; Cole,Bob; Wed 11/4/26"));
  // Invoices for all clients carry no person in History.
  EXPECT_THAT(Rows("select Person_ID, Event from History where Event like '3rd%' order by Event"),
              ElementsAre("-|3rd Party (OAA) billed, 11/1 - 11/30/2026- $11.00",
                          "-|3rd Party (TIM) billed, 11/1 - 11/30/2026- $9.00"));
}

TEST_F(InvoiceGeneration, PayersChoiceComplimentaryRowsAndPledges) {
  SeedMonth();
  // Ann's PVT delivery is complimentary: a line at 0 and so no invoice.
  Run("update Deliveries set Delivery_Status = 'C' where Deliv_ID = 3");
  Run("update Clients set Pledge_Method = 'T', Pledge_Period = 'MO', Pledge_Amount = 20 "
      "where Person_ID = 5");
  Options.Payers = gpPrivatePayOnly;
  Options.Choice = gcBillingAndPledges;
  Options.PledgeOption = poMonthly;
  Options.PostToHistory = false;
  Generate();
  // OAA is third party: not billed, but the month's pledge is added once per pair.
  EXPECT_THAT(Written(),
              ElementsAre("C|C0005|C0005|OAA|Meals and Pledges, 11/1 - 11/30/2026|12/2026",
                          "C|C0005|C0005|PVT|Meals and Pledges, 11/1 - 11/30/2026|12/2026"));
  EXPECT_THAT(Lines(0), ElementsAre("1|2012|20|Pledge per Month"));
  EXPECT_THAT(Lines(1), ElementsAre("2|1013|0|Comp: ", "1|2013|20|Pledge per Month"));
  EXPECT_THAT(Rows("select Event from History"),
              ElementsAre("Invoices for 11/1/2026-11/30/2026 generated."));
}

TEST_F(InvoiceGeneration, SelectionReadsBothFormsAndTheItemCondition) {
  SeedMonth();
  for (const bool Consolidated : {false, true}) {
    Run(std::string("update Config set Consolidate_Deliveries = ") +
        (Consolidated ? "true" : "false"));
    Module().TableConfig->Close();
    Writer.Invoices.clear();
    Options.ItemChoice = icIncludeOnly;
    Options.CheckedItems = {13};
    Generate();
    // Only the soup is selected: Ann's private-pay invoice alone.
    EXPECT_THAT(Written(), ElementsAre("C|C0005|C0005|PVT|Meals, 11/1 - 11/30/2026|12/2026"))
        << Consolidated;
    Writer.Invoices.clear();
    Options.ItemChoice = icExclude;
    Generate();
    EXPECT_EQ(Written().size(), 1u) << Consolidated;
    EXPECT_EQ(Written()[0].substr(0, 6), "F|OAA|") << Consolidated;
  }
  // The memory tables are gone after every run.
  for (const char* Table : {"MemDeliveries", "MemUniqDeliveries"})
    EXPECT_ANY_THROW(Rows(std::string("select count(*) from \"\\Memory\\") + Table + "\""))
        << Table;
}

TEST_F(InvoiceGeneration, NoDeliveriesInThePeriod) {
  SeedMonth();
  Options.StartDate = cairn::EncodeDate(2026, 10, 1);
  Options.EndDate = cairn::EncodeDate(2026, 10, 31);
  const TGenerationResult Result = Generate();
  EXPECT_TRUE(Result.NoPairs);
  EXPECT_EQ(Result.Count, 0);
  EXPECT_THAT(Written(), IsEmpty());
  EXPECT_THAT(Rows("select Event from History"), IsEmpty());
}

TEST_F(InvoiceGeneration, AnErrorRollsTheWholeRunBack) {
  SeedMonth();
  // Bob's item has no billing item: his pair fails after Ann's invoices and History rows.
  Customer(9003, "TIM", "F");
  CoreItem(14, "D ", "Roast", 6);
  Run("update Delivered_Items set Item_ID = 14 where Person_ID = 6");
  try {
    Generate();
    FAIL() << "no error";
  } catch (const std::exception& E) {
    EXPECT_THAT(E.what(), ::testing::HasSubstr("Roast [14]"));
  }
  EXPECT_EQ(Writer.Invoices.size(), 2u);
  EXPECT_THAT(Rows("select Event from History"), IsEmpty());
  EXPECT_FALSE(InvoicesGeneratedBefore(Module(), Options.StartDate, Options.EndDate));
}

}  // namespace
}  // namespace bv
