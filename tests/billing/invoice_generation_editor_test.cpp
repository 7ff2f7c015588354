// The invoice generation writing through the invoice editor: the invoices as stored, their
// numbers, totals and lines, and a failed run leaving nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "billing/invoice_editor_writer.h"
#include "billing/invoice_generation.h"
#include "tests/billing/invoice_generation_helpers.h"

namespace bv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class InvoiceGenerationThroughTheEditor : public testing::TInvoiceGenerationTest {
 protected:
  TGenerationResult GenerateStored() {
    TEditorInvoiceWriter Editor(Module());
    TInvoiceGeneration Run(*Billing, Editor);
    return Run.Run(Options);
  }
};

TEST_F(InvoiceGenerationThroughTheEditor, StoresNumberedInvoicesWithTheirLinesAndTotals) {
  SeedMonth();
  Customer(9003, "TIM", "F");
  // A 5 % tax on the soup shows the editor's rules at work on the client invoice.
  Run("insert into Tax (TaxID, TaxName, Rate, TaxCode) values (1, 'Sales', 5, 'G')");
  Run("update Item set TaxCodes = 'G' where ItemNo = '13'");
  Run("update Customer set Tax1ID = 1 where CustomerNo = 'C0005'");
  const TGenerationResult Result = GenerateStored();
  EXPECT_EQ(Result.Count, 3);
  EXPECT_THAT(Result.Refusals, IsEmpty());
  EXPECT_THAT(Rows("select InvoiceNo, CustomerID, CustomerType, Recip_ID, Fund_Cd, Description, "
                   "InvoiceDate, GLPeriod, GLYear, InvoiceAmount, Posted from ARInv order by "
                   "InvoiceNo"),
              ElementsAre("10001|9002|F|C0005|OAA|11/1-11/30/26, Baker, Ann (U-7)|12/24/2026|12|"
                          "2026|11|False",
                          "10002|9000|C|C0005|PVT|Meals, 11/1 - 11/30/2026|12/24/2026|12|2026|4.2|"
                          "False",
                          "10003|9003|F|C0006|TIM|11/1-11/30/26, Cole, Bob|12/24/2026|12|2026|9|"
                          "False"));
  // The line's own price and text replace the item's; the item brings its tax codes.
  EXPECT_THAT(Rows("select I.InvoiceNo, D.Seq, D.Quantity, D.ItemID, D.UnitPrice, D.TaxCodes, "
                   "D.ItemOvDesc from ARInvDet D join ARInv I on I.ARInvoiceID = D.ARInvoiceID "
                   "order by I.InvoiceNo, D.Seq"),
              ElementsAre("10001|1|2|1012|5.5|-|Hot lunch; Baker, Ann (U-7)",
                          "10002|1|2|1013|2|G|-", "10003|1|3|1012|3|-|Deliveries, by Day"));
}

TEST_F(InvoiceGenerationThroughTheEditor, AFailedRunLeavesNoInvoiceAndNoHistory) {
  SeedMonth();
  Customer(9003, "TIM", "F");
  CoreItem(14, "D ", "Roast", 6);
  Run("update Delivered_Items set Item_ID = 14 where Person_ID = 6");
  EXPECT_ANY_THROW(GenerateStored());
  EXPECT_THAT(Rows("select InvoiceNo from ARInv"), IsEmpty());
  EXPECT_THAT(Rows("select Seq from ARInvDet"), IsEmpty());
  EXPECT_THAT(Rows("select Event from History"), IsEmpty());
  // Mended, the run bills once.
  Run("update Delivered_Items set Item_ID = 12 where Person_ID = 6");
  EXPECT_EQ(GenerateStored().Count, 3);
  EXPECT_EQ(Rows("select InvoiceNo from ARInv").size(), 3u);
}

}  // namespace
}  // namespace bv
