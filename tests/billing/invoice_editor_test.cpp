/*
 * Drives a TInvoiceEditor against a billing database and checks both the invoice held in memory
 * and the rows it leaves in ARInv and ARInvDet. The usual path is New or Open, then customer,
 * header and line changes that bring tax slots and total up to date at once, and finally Save or
 * Cancel. New takes its numbers from ARInvCtl immediately, while header and lines reach the tables
 * at Save. The fixture resets those tables and fixes clock and locale, so expected keys, dates and
 * amounts are exact. Statements run through the fixture change the data behind the editor's back.
 */
#include "billing/invoice_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/transaction_scope.h"
#include "app/user_rights.h"
#include "billing/billing_list_rules.h"
#include "engine/support/conversions.h"
#include "tests/billing/billing_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

// Currency is held in ten-thousandths, so 7.25 becomes 72500. Rounding instead of truncating keeps
// a double such as 0.3333, which binary cannot hold exactly, from losing its last unit.
TCurrency C(double Value) {
  return TCurrency::FromScaled(std::llround(Value * 10000));
}
std::string Money(std::optional<TCurrency> Value) {
  return Value ? CurrToStr(*Value) : std::string("-");
}

class InvoiceEditor : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Run("delete from ARInv");
    Run("delete from ARInvDet");
    Run("delete from Item");
    Run("delete from Tax");
    Run("delete from Customer");
    Run("update ARInvCtl set NextInvoiceID = 500, NextInvoiceNo = 20001");
    // Default period and year of 0 make New fall back on the clock. The fiscal year must not be 0,
    // or CheckSave refuses the invoice.
    Run("update Company set FiscalYear = 2027, DefaultPeriodPP = 0, DefaultPeriodYYYY = 0");
    // The customers below are given taxes 1 and 2 at most, so codes S and Q fill slots without
    // adding tax.
    for (const char* Row : {
             "(1, 'Goods', 5, 'G', 'GST')",
             "(2, 'Provincial', 7.5, 'P', 'PST')",
             "(3, 'State', 6, 'S', 'State tax')",
             "(4, 'Other', 1, 'Q', 'Other tax')",
         })
      Run(std::string("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values ") +
          Row);
    for (const char* Row : {
             "(10001, '1001', 'Avery Client', 'C', False, 1, 2, NULL, 2, 10, 30, False, NULL)",
             "(10002, '1002', 'Brook Exempt', 'C', False, 1, 2, 'EX-1', NULL, NULL, 15, False, "
             "NULL)",
             "(10003, '1003', 'Cole Suspended', 'C', True, 1, 2, NULL, NULL, NULL, 30, False, "
             "NULL)",
             "(10004, 'CDBG', 'County Funder', 'F', False, NULL, NULL, NULL, NULL, NULL, NULL, "
             "True, NULL)",
             "(10005, '1005', 'Dale Recipient', 'C', False, 1, 2, NULL, NULL, NULL, 30, False, "
             "'Dale at the Annex')",
         })
      Run(std::string("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType, "
                      "Suspended, Tax1ID, Tax2ID, Tax1ExemptionNo, DiscPC, DiscDays, NetDays, COD, "
                      "ShipToName) values ") +
          Row);
    // Together the codes G, P, S and Q make four letters, one more than an invoice has slots for.
    // The 0.125 price of item 6 gives half-cent amounts for the rounding steps.
    for (const char* Row : {
             "(1, 'HOT', 'Hot meal', 7.25, 'G', False)",
             "(2, 'TAX2', 'Two taxes', 10, 'GP', False)",
             "(3, 'OLD', 'Old item', 4, NULL, True)",
             "(4, 'ST', 'State item', 1, 'S', False)",
             "(5, 'Q', 'Q item', 1, 'Q', False)",
             "(6, 'NONE', 'Untaxed', 0.125, NULL, False)",
         })
      Run(std::string("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, TaxCodes, "
                      "Suspended) values ") +
          Row);
  }
  std::vector<std::string> Invoices() {
    return Rows(
        "select ARInvoiceID, InvoiceNo, CustomerID, InvoiceAmount, Owing, "
        "TaxableAmtCode1, TaxableAmount1, TaxableAmtCode2, TaxableAmount2, "
        "TaxableAmtCode3, TaxableAmount3, Posted from ARInv order by ARInvoiceID");
  }
  std::vector<std::string> Lines() {
    return Rows(
        "select ARInvoiceID, Seq, Quantity, ItemID, UnitPrice, TaxCodes, ItemOvDesc from "
        "ARInvDet order by ARInvoiceID, Seq");
  }
  // A new invoice of customer 1001 with the lines given.
  void NewInvoice(TInvoiceEditor& E, std::vector<TNewInvoiceLine> Add) {
    // New takes numbers from the counters even if the invoice is never saved. The customer is set
    // before the lines, so each AddLine already computes with that customer's tax rates.
    E.New();
    E.SetCustomerNo("1001");
    for (const TNewInvoiceLine& L : Add) E.AddLine(L);
  }
  // Turns a refused change into one comparable string. The field refusal is caught first so that
  // its field name is kept; other standard exceptions yield their text alone, and an empty result
  // means that nothing was thrown.
  std::string Refusal(const std::function<void()>& Change) {
    try {
      Change();
    } catch (const EBillingFieldRefused& E) {
      return E.FieldName() + ": " + E.what();
    } catch (const std::exception& E) {
      return E.what();
    }
    return "";
  }
  // As a member it is in place before SetUp runs and lasts until the fixture is destroyed. The
  // half day sets the time to noon, so a test can see that the invoice date drops the time of day.
  TFixedClockAndLocale Clock{EncodeDate(2027, 2, 14) + 0.5};
};

TEST_F(InvoiceEditor, NumberingTakesOneRoundFromTheCounters) {
  struct TCase {
    int32_t NextInvoiceNo;
    const char* InvoiceNo;
  };
  // The usable range is 1001 to 10000000; a counter outside it restarts at 10001. At the upper end
  // 10000000 is still issued and the counter moves to 10000001, so the following invoice would
  // start again at 10001.
  const TCase Cases[] = {
      {0, "10001"}, {1000, "10001"}, {10000001, "10001"}, {1001, "1001"}, {10000000, "10000000"}};
  TInvoiceEditor E(Module());
  for (const TCase& Case : Cases) {
    Run("update ARInvCtl set NextInvoiceID = -7, NextInvoiceNo = " +
        std::to_string(Case.NextInvoiceNo));
    E.New();
    EXPECT_EQ(E.Header().InvoiceNo, Case.InvoiceNo) << Case.NextInvoiceNo;
    // No bound on the internal key.
    EXPECT_EQ(E.Header().ARInvoiceID, -7);
    EXPECT_EQ(Rows("select NextInvoiceID, NextInvoiceNo from ARInvCtl"),
              std::vector<std::string>{"-6|" + std::to_string(std::stoi(Case.InvoiceNo) + 1)});
  }
  // A cancelled invoice's numbers stay used.
  Run("update ARInvCtl set NextInvoiceID = 500, NextInvoiceNo = 20001");
  E.New();
  E.Cancel();
  EXPECT_FALSE(E.Active());
  E.New();
  EXPECT_EQ(E.Header().ARInvoiceID, 501);
  EXPECT_EQ(E.Header().InvoiceNo, "20002");
  EXPECT_EQ(E.Caption(), "New Invoice");
  // The counters held by another workstation: no invoice, no number taken.
  {
    // Other holds ARInvCtl until the block ends, and the counters are read after that. Their
    // values 502 and 20003 count just the two successful New calls since the reset to 500 and
    // 20001.
    testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInvCtl");
    TInvoiceEditor Held(Module());
    EXPECT_ANY_THROW(Held.New());
    EXPECT_FALSE(Held.Active());
  }
  EXPECT_EQ(Rows("select NextInvoiceID, NextInvoiceNo from ARInvCtl"),
            std::vector<std::string>{"502|20003"});
}

TEST_F(InvoiceEditor, ANewInvoiceTakesItsDefaults) {
  Run("insert into Warehse (WarehouseID, WarehouseName) values (7, 'annex')");
  struct TCase {
    int32_t PP, YYYY, Period, Year;
  };
  // Period and year are judged separately: 0 in both takes February 2027 from the clock, while -1
  // with 2025 takes the month from the clock but keeps the stored year.
  const TCase Cases[] = {{0, 0, 2, 2027}, {11, 2026, 11, 2026}, {-1, 2025, 2, 2025}};
  TInvoiceEditor E(Module());
  for (const TCase& Case : Cases) {
    Run("update Company set DefaultPeriodPP = " + std::to_string(Case.PP) +
        ", DefaultPeriodYYYY = " + std::to_string(Case.YYYY));
    E.New();
    const TInvoiceHeader& H = E.Header();
    EXPECT_EQ(H.GLPeriod, Case.Period) << Case.PP;
    EXPECT_EQ(H.GLYear, Case.Year) << Case.YYYY;
    EXPECT_EQ(H.InvoiceDate, EncodeDate(2027, 2, 14));
    EXPECT_FALSE(H.Printed);
    EXPECT_FALSE(H.Posted);
    // The first location by name.
    EXPECT_EQ(H.WarehouseID, 7);
    EXPECT_FALSE(H.CustomerID);
    EXPECT_FALSE(H.InvoiceAmount);
  }
}

TEST_F(InvoiceEditor, TheCustomerBringsTermsTaxesAndRecipient) {
  TInvoiceEditor E(Module());
  E.New();
  E.AddLine({.ItemID = 1, .Quantity = 2});
  EXPECT_EQ(Money(E.Header().InvoiceAmount), "14.5");
  // Unknown and suspended numbers are refused and change nothing.
  EXPECT_EQ(Refusal([&] { E.SetCustomerNo("9999"); }), "CustomerNo: Customer no. 9999 not found.");
  EXPECT_EQ(Refusal([&] { E.SetCustomerNo("1003"); }),
            "CustomerNo: Customer no. 1003 has been suspended.");
  EXPECT_EQ(Refusal([&] { E.SetCustomerID(10003); }),
            "CustomerNo: Customer '1003: Cole Suspended' has been suspended");
  EXPECT_EQ(Refusal([&] { E.SetCustomerID(777); }), "CustomerNo: Customer not found");
  EXPECT_FALSE(E.Header().CustomerID);

  E.SetCustomerNo("1001");
  // H refers to the editor's live header, so the checks after later SetCustomerNo calls see the
  // new values without fetching it again.
  const TInvoiceHeader& H = E.Header();
  EXPECT_EQ(H.CustomerID, 10001);
  EXPECT_EQ(H.Recip_ID, "1001");
  EXPECT_EQ(H.CustomerType, "C");
  EXPECT_EQ(H.Tax1ID, 1);
  EXPECT_EQ(H.Tax1Code, "G");
  EXPECT_EQ(H.Tax1Rate, 5);
  EXPECT_EQ(H.Tax2Code, "P");
  EXPECT_EQ(H.NetDays, 30);
  EXPECT_EQ(E.TermsText(), "Terms: 2% 10   Net 30");
  EXPECT_EQ(E.Caption(), "Invoice 20001");
  EXPECT_EQ(E.DeliveredToName(), "Same");
  // The taxes and the total follow the customer: 14.50 coded G at 5 %.
  EXPECT_EQ(Money(E.Tax1Amount()), "0.73");
  EXPECT_EQ(Money(H.InvoiceAmount), "15.23");
  EXPECT_EQ(E.TaxesText(), "GST: 0.73     ");

  // An exemption number empties that tax.
  E.SetCustomerNo("1002");
  EXPECT_FALSE(H.Tax1ID);
  EXPECT_EQ(H.Tax1Code, "");
  EXPECT_EQ(H.Tax2ID, 2);
  EXPECT_EQ(Money(H.InvoiceAmount), "14.5");
  EXPECT_EQ(E.TermsText(), "Terms: Net 15");
  E.SetCustomerNo("CDBG");
  EXPECT_EQ(H.CustomerType, "F");
  EXPECT_EQ(E.TermsText(), "Terms: C.O.D.");
  E.SetRecipID("1005");
  EXPECT_EQ(E.DeliveredToName(), "Dale at the Annex");
  // No customer: terms and taxes go.
  E.SetCustomerNo("");
  EXPECT_FALSE(H.CustomerID);
  EXPECT_FALSE(H.NetDays);
  EXPECT_EQ(E.TermsText(), "Terms: Net 0");
  EXPECT_EQ(E.Caption(), "New Invoice");
}

TEST_F(InvoiceEditor, LineChangesKeepSlotsTaxesAndTotal) {
  // Each step on an invoice of customer 1001 (G at 5 %, P at 7.5 %); then the line amounts,
  // slots, taxes and invoice amount.
  enum TKind { Insert, Edit, Delete };
  struct TStep {
    TKind Kind;
    size_t Index;
    int32_t ItemID;
    std::optional<double> Quantity;
    std::optional<double> UnitPrice;
    const char* TaxCodes;
    const char* Amounts;  // line amounts
    const char* Slots;    // code=amount per slot
    const char* Taxes;
    const char* Total;
  };
  // Half cents round away from zero: 14.50 at 5 % is 0.725 and becomes 0.73, and -0.125 becomes
  // -0.13. In the third step 3 x 0.3333 = 0.9999 shows as 1, and 20 + 1 + 1 + 1.5 gives 23.5. Code
  // S fills the third slot but adds no tax, because this customer is charged only G and P.
  const TStep Steps[] = {
      {Insert, 0, 1, 2, 7.25, "G", "14.5", "G=14.5 -=- -=-", "0.73 0", "15.23"},
      {Edit, 0, 1, 2, 10, "GP", "20", "G=20 P=20 -=-", "1 1.5", "22.5"},
      {Insert, 1, 6, 3, 0.3333, "", "20 1", "G=20 P=20 -=-", "1 1.5", "23.5"},
      {Edit, 1, 6, 1, 0.125, "S", "20 0.13", "G=20 P=20 S=0.13", "1 1.5", "22.63"},
      {Edit, 1, 6, -1, 0.125, "S", "20 -0.13", "G=20 P=20 S=-0.13", "1 1.5", "22.37"},
      // A slot back at exactly zero loses its code; a free slot is taken again.
      {Edit, 1, 6, 0, 0.125, "S", "20 0", "G=20 P=20 S=0", "1 1.5", "22.5"},
      {Edit, 1, 6, 1, 2, "Q", "20 2", "G=20 P=20 Q=2", "1 1.5", "24.5"},
      // An empty quantity or price gives no amount.
      {Edit, 1, 6, std::nullopt, 2, "Q", "20 -", "G=20 P=20 Q=0", "1 1.5", "22.5"},
      {Delete, 0, 0, 0, 0, "", "-", "-=0 -=0 Q=0", "0 0", "0"},
      {Delete, 0, 0, 0, 0, "", "", "-=- -=- -=-", "0 0", "-"},
  };
  TInvoiceEditor E(Module());
  NewInvoice(E, {});
  int Number = 0;
  for (const TStep& S : Steps) {
    ++Number;
    if (S.Kind == Delete) {
      // Removing the G and P line leaves a line without an amount, so slots and total read 0.
      // Removing that one as well empties them, which shows as dashes.
      E.DeleteLine(S.Index);
    } else {
      // An insert starts from an empty line and an edit from a copy of the posted one. WithItem
      // returns a line filled from the item without posting it; the step's own values are then
      // written over it, so the item's price and codes do not decide the outcome.
      TInvoiceLine L = S.Kind == Edit ? E.Lines()[S.Index] : TInvoiceLine();
      if (L.ItemID != S.ItemID) L = E.WithItem(L, S.ItemID);
      L.Quantity = S.Quantity;
      L.UnitPrice = S.UnitPrice ? std::optional<TCurrency>(C(*S.UnitPrice)) : std::nullopt;
      L.TaxCodes = S.TaxCodes;
      // An index equal to the line count appends; a lower one replaces that line.
      E.PostLine(S.Index, L);
    }
    std::string Amounts, Slots;
    for (const TInvoiceLine& L : E.Lines())
      Amounts += (Amounts.empty() ? "" : " ") + Money(ExtAmount(L));
    for (const TTaxSlot& Slot : E.Header().Slots)
      Slots += (Slots.empty() ? "" : " ") + (Slot.Code.empty() ? std::string("-") : Slot.Code) +
               "=" + Money(Slot.Amount);
    EXPECT_EQ(Amounts, S.Amounts) << "step " << Number;
    EXPECT_EQ(Slots, S.Slots) << "step " << Number;
    EXPECT_EQ(Money(E.Tax1Amount()) + " " + Money(E.Tax2Amount()), S.Taxes) << "step " << Number;
    EXPECT_EQ(Money(E.Header().InvoiceAmount), S.Total) << "step " << Number;
  }
  EXPECT_EQ(E.NextDetailLineNo(), 3);
}

TEST_F(InvoiceEditor, AFourthTaxLetterIsRefusedAndChangesNothing) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {{.ItemID = 2, .Quantity = 1}, {.ItemID = 4, .Quantity = 1}});
  const TInvoiceHeader Before = E.Header();
  EXPECT_EQ(Refusal([&] { E.AddLine({.ItemID = 5, .Quantity = 1}); }),
            "Lines: Too many taxes...\rMore than 3 tax codes were encountered while processing "
            "the items on this invoice. \rPlease check the items to ensure the tax codes are "
            "correct");
  EXPECT_EQ(E.Lines().size(), 2u);
  EXPECT_EQ(Money(E.Header().InvoiceAmount), Money(Before.InvoiceAmount));
  EXPECT_EQ(E.Header().Slots[2].Code, "S");
  EXPECT_EQ(E.NextDetailLineNo(), 3);
  // Editing a line to carry the fourth letter is refused too.
  TInvoiceLine First = E.Lines()[0];
  // First is a copy, so its new codes could reach the invoice only through PostLine, and the
  // refusal leaves the posted line with GP.
  First.TaxCodes = "GPQ";
  EXPECT_EQ(Refusal([&] { E.PostLine(0, First); }).substr(0, 23), "Lines: Too many taxes..");
  EXPECT_EQ(E.Lines()[0].TaxCodes, "GP");
  // S is held by this line alone, so the old amount has to leave its slot before the new code is
  // placed; the other way round, Q would find all three slots taken.
  TInvoiceLine L = E.Lines()[1];
  L.TaxCodes = "Q";
  // Taking S off frees its slot for Q.
  E.PostLine(1, L);
  EXPECT_EQ(E.Header().Slots[2].Code, "Q");
}

TEST_F(InvoiceEditor, ItemAndLineRefusals) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {});
  EXPECT_EQ(Refusal([&] { E.WithItem({}, 99); }),
            "ItemID: Item not found...\r\nPress Esc or enter a different item no");
  EXPECT_EQ(Refusal([&] { E.WithItem({}, 3); }), "ItemID: Item has been suspended");
  // Designated values must follow the member order of the type: TInvoiceLine has Quantity before
  // ItemID, while TNewInvoiceLine, used by AddLine, has ItemID first.
  EXPECT_EQ(Refusal([&] { E.PostLine(0, {.Quantity = 1}); }),
            "ItemID: Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  EXPECT_EQ(Refusal([&] { E.PostLine(0, {.Quantity = 1, .ItemID = 99}); }),
            "ItemID: Item not found...\r\nMake changes or press Esc to undo");
  EXPECT_EQ(
      Refusal([&] { E.PostLine(0, {.Quantity = 1, .ItemID = 1, .TaxCodes = "G1"}); }).substr(0, 10),
      "TaxCodes: ");
  EXPECT_TRUE(E.Lines().empty());
  EXPECT_EQ(ItemNameSuspendedText("OLD", "Old item"), "Item 'OLD: Old item' has been suspended");
  // The item brings price and codes; the line's own replace them; codes become capitals.
  E.AddLine({.ItemID = 1, .Quantity = 3, .UnitPrice = C(2.5), .ItemOvDesc = "Lunch 2/1"});
  E.PostLine(1, {.Quantity = 1, .ItemID = 6, .UnitPrice = C(1), .TaxCodes = "gp"});
  EXPECT_EQ(E.Lines()[0].UnitPrice, C(2.5));
  EXPECT_EQ(E.Lines()[0].TaxCodes, "G");
  EXPECT_EQ(E.Lines()[0].Seq, 1);
  EXPECT_EQ(E.Lines()[1].TaxCodes, "GP");
  EXPECT_EQ(E.Lines()[1].Seq, 2);
}

TEST_F(InvoiceEditor, HeaderChecksRunInOrder) {
  TInvoiceEditor E(Module());
  E.New();
  const auto Check = [&] {
    std::optional<TInvoiceRefusal> R = E.CheckSave();
    return R ? R->Field + ": " + R->Text : std::string();
  };
  // The lines are missing here as well, so this also shows the customer being checked before them.
  // The next step does the same for the fiscal year, which is reported while the invoice is still
  // without lines.
  EXPECT_EQ(Check(), "CustomerNo: Field 'Customer' must have a value");
  E.SetCustomerNo("1001");
  Run("update Company set FiscalYear = 0");
  EXPECT_EQ(Check(), "GLPeriod: Current fiscal year is not yet defined...\rSee \"Your Company\"");
  Run("update Company set FiscalYear = 2027");
  EXPECT_EQ(Check(), "Lines: Items have not been entered");
  E.AddLine({.ItemID = 1, .Quantity = 1});
  Run("update Customer set CustomerID = 20001 where CustomerID = 10001");
  EXPECT_EQ(Check(), "CustomerNo: Customer no longer exists");
  Run("update Customer set CustomerID = 10001 where CustomerID = 20001");
  Run("delete from Warehse");
  EXPECT_EQ(Check(), "WarehouseID: Warehouse no longer exists");
  Run("insert into Warehse (WarehouseID, WarehouseName) values (1, 'Office')");
  E.SetInvoiceNo("");
  EXPECT_EQ(Check(), "InvoiceNo: Field 'Invoice no.' must have a value");
  E.SetInvoiceNo("A-1");
  E.SetInvoiceDateText("");
  EXPECT_EQ(Check(), "InvoiceDate: Field 'Invoice Date' must have a value");
  E.SetInvoiceDateText("3/5/27");
  EXPECT_EQ(E.Header().InvoiceDate, EncodeDate(2027, 3, 5));
  EXPECT_EQ(Check(), "");
  // Save raises the same refusal and writes nothing.
  E.SetCustomerNo("");
  EXPECT_EQ(Refusal([&] { E.Save(); }), "CustomerNo: Field 'Customer' must have a value");
  EXPECT_TRUE(Invoices().empty());
}

TEST_F(InvoiceEditor, PeriodAndYearEntries) {
  struct TCase {
    const char* Typed;
    std::optional<int32_t> Year;
    bool Refused;
  };
  // Years 0 to 49 fall in 2000 to 2049 and 50 to 99 in 1950 to 1999. The refused entries come last
  // and expect 1999, because a refusal keeps the year set before.
  const TCase Cases[] = {{"49", 2049, false}, {"50", 1950, false},       {"0", 2000, false},
                         {"99", 1999, false}, {"", std::nullopt, false}, {"100", 1999, true},
                         {"-1", 1999, true},  {"2a", 1999, true}};
  TInvoiceEditor E(Module());
  E.New();
  for (const TCase& Case : Cases) {
    if (Case.Refused)
      EXPECT_EQ(Refusal([&] { E.SetGLYearText(Case.Typed); }),
                "GLYear: Period invalid...\rEnter year as 2 digits")
          << Case.Typed;
    else
      E.SetGLYearText(Case.Typed);
    EXPECT_EQ(E.Header().GLYear, Case.Year) << Case.Typed;
    // The empty entry clears the year; 1999 is put back so that the refusals that follow have a
    // value to leave unchanged.
    if (!Case.Refused && !Case.Year) E.SetGLYear(1999);
  }
  EXPECT_EQ(Refusal([&] { E.SetGLPeriod(13); }),
            "GLPeriod: 13 is not a valid value for field 'Period'. The allowed range is 1 to 12");
  E.SetGLPeriod(12);
  EXPECT_EQ(E.Header().GLPeriod, 12);
}

TEST_F(InvoiceEditor, SavingWritesHeaderAndLinesTogether) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {{.ItemID = 2, .Quantity = 1}, {.ItemID = 1, .Quantity = 2}});
  E.SetDescription(std::string(70, 'x'));
  E.Save();
  EXPECT_FALSE(E.Inserting());
  EXPECT_FALSE(E.Modified());
  // Code G covers both lines: 10 + 14.50 = 24.50 at 5 % is 1.225, rounded to 1.23. P covers 10 at
  // 7.5 %, which is 0.75. The total is 24.50 + 1.98 = 26.48.
  EXPECT_EQ(Invoices(),
            std::vector<std::string>{"500|20001|10001|26.48|26.48|G|24.5|P|10|-|-|False"});
  EXPECT_EQ(Lines(), (std::vector<std::string>{"500|1|1|2|10|GP|-", "500|2|2|1|7.25|G|-"}));
  EXPECT_EQ(Rows("select Description from ARInv"), std::vector<std::string>{std::string(60, 'x')});
  // Stored amounts that drifted from the lines are recomputed at the next save.
  Run("update ARInv set InvoiceAmount = 1, TaxableAmount1 = 3, PaidAmount = 5");
  // A fresh editor starts from the stored slot, so the first tax is 3 at 5 %, or 0.15. Saving with
  // the remaining 14.50 gives 15.23, and the 5 already paid leaves 10.23 owing.
  TInvoiceEditor Again(Module());
  Again.Open(500);
  EXPECT_EQ(Money(Again.Tax1Amount()), "0.15");
  Again.DeleteLine(0);
  Again.Save();
  EXPECT_EQ(Invoices(),
            std::vector<std::string>{"500|20001|10001|15.23|10.23|G|14.5|-|-|-|-|False"});
  EXPECT_EQ(Lines(), std::vector<std::string>{"500|2|2|1|7.25|G|-"});
  // A run's transaction is joined: its rollback takes the invoice back.
  {
    // This local hides the fixture's Run, so no statement can be issued by that name inside the
    // block. Nothing commits the scope, so it rolls back when it is destroyed, which happens after
    // InRun has gone because locals are destroyed in reverse order.
    TTransactionScope Run(Module());
    TInvoiceEditor InRun(Module());
    NewInvoice(InRun, {{.ItemID = 1, .Quantity = 1}});
    InRun.Save();
    EXPECT_EQ(Invoices().size(), 2u);
  }
  EXPECT_EQ(Invoices().size(), 1u);
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(InvoiceEditor, ADuplicateKeyNamesTheInvoiceNumber) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {{.ItemID = 1, .Quantity = 1}});
  E.Save();
  // Only the key counter is set back, so the next invoice has the unused number 20002 but key 500.
  // The clash is on the key, and the message still speaks of the invoice number.
  Run("update ARInvCtl set NextInvoiceID = 500");
  NewInvoice(E, {{.ItemID = 1, .Quantity = 4}});
  EXPECT_EQ(Refusal([&] { E.Save(); }), "InvoiceNo: Invoice no. already exists");
  // The failed save leaves the invoice open for another try. The stored line still shows quantity
  // 1, not 4, so nothing of the second invoice was written.
  EXPECT_TRUE(E.Inserting());
  EXPECT_EQ(E.Lines().size(), 1u);
  EXPECT_EQ(Lines(), std::vector<std::string>{"500|1|1|1|7.25|G|-"});
}

TEST_F(InvoiceEditor, APostedInvoiceRefusesEveryChange) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {{.ItemID = 1, .Quantity = 1}});
  E.Save();
  Run("update ARInv set Posted = True");
  const std::vector<std::string> Before = Invoices(), BeforeLines = Lines();
  E.Open(500);
  // Posting an unchanged line is refused too, and so is WithItem, although it only returns a
  // filled line.
  const std::vector<std::function<void()>> Changes = {
      [&] { E.SetCustomerNo("1002"); },     [&] { E.SetCustomerID(std::nullopt); },
      [&] { E.SetDescription("changed"); }, [&] { E.SetInvoiceDateText("1/1/27"); },
      [&] { E.SetGLYearText("26"); },       [&] { E.SetPrinted(true); },
      [&] { E.SetRecipID("1005"); },        [&] { E.AddLine({.ItemID = 1, .Quantity = 1}); },
      [&] { E.PostLine(0, E.Lines()[0]); }, [&] { E.DeleteLine(0); },
      [&] { E.WithItem({}, 1); },           [&] { E.Save(); },
  };
  for (size_t I = 0; I < Changes.size(); ++I)
    EXPECT_EQ(Refusal(Changes[I]), PostedInvoiceText) << "change " << I;
  EXPECT_FALSE(E.Modified());
  EXPECT_EQ(Invoices(), Before);
  EXPECT_EQ(Lines(), BeforeLines);
  // Posted by another workstation after it was opened: the save is refused too.
  Run("update ARInv set Posted = False");
  E.Open(500);
  E.SetDescription("changed");
  // The editor loaded the invoice while it was unposted and has accepted a change, so Save has to
  // look at the stored flag again instead of relying on its own header.
  Run("update ARInv set Posted = True");
  EXPECT_EQ(Refusal([&] { E.Save(); }), PostedInvoiceText);
  EXPECT_EQ(Invoices(), Before);
}

TEST_F(InvoiceEditor, CancelLeavesTheTablesAsTheyWere) {
  TInvoiceEditor E(Module());
  NewInvoice(
      E,
      {{.ItemID = 1, .Quantity = 1}, {.ItemID = 2, .Quantity = 2}, {.ItemID = 6, .Quantity = 8}});
  E.Save();
  const std::vector<std::string> Before = Invoices(), BeforeLines = Lines();
  E.Open(500);
  E.AddLine({.ItemID = 1, .Quantity = 5});
  E.AddLine({.ItemID = 4, .Quantity = 5});
  E.DeleteLine(0);
  E.SetCustomerNo("1002");
  EXPECT_TRUE(E.Modified());
  // Cancelling changes to a saved invoice brings back its stored state and keeps it loaded,
  // whereas cancelling a new one leaves the editor inactive.
  E.Cancel();
  EXPECT_EQ(Invoices(), Before);
  EXPECT_EQ(Lines(), BeforeLines);
  EXPECT_EQ(E.Lines().size(), 3u);
  EXPECT_EQ(E.Header().CustomerID, 10001);
  EXPECT_FALSE(E.Modified());
  // A new invoice leaves no header and no line.
  NewInvoice(E, {{.ItemID = 1, .Quantity = 1}});
  E.Cancel();
  EXPECT_EQ(Invoices(), Before);
  EXPECT_EQ(Lines(), BeforeLines);
}

TEST_F(InvoiceEditor, ACopyIsANewInvoiceWithTheLines) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {{.ItemID = 1, .Quantity = 2, .UnitPrice = C(6)}, {.ItemID = 2, .Quantity = 1}});
  E.SetDescription("February meals");
  E.SetRecipID("1005");
  E.Save();
  std::vector<std::string> Asked;
  // The question comes only for the line whose price differs from the item's, 6 against 7.25; the
  // second line took the default 10 and raises none. Answering false keeps the 6, so the total is
  // 12 + 10 plus taxes of 1.10 and 0.75, or 23.85.
  E.NewCopy(500, [&](const std::string& Question) {
    Asked.push_back(Question);
    return false;
  });
  EXPECT_EQ(Asked, std::vector<std::string>{"'Hot meal' default price is not same as original "
                                            "invoice price.\rUse latest default price?"});
  EXPECT_TRUE(E.Inserting());
  EXPECT_EQ(E.Caption(), "New (copied) Invoice");
  EXPECT_EQ(E.Header().ARInvoiceID, 501);
  EXPECT_EQ(E.Header().CustomerID, 10001);
  EXPECT_EQ(E.Header().Recip_ID, "");
  EXPECT_EQ(E.Header().Description, "February meals");
  EXPECT_EQ(E.Lines()[0].UnitPrice, C(6));
  EXPECT_EQ(E.NextDetailLineNo(), 3);
  EXPECT_EQ(Money(E.Header().InvoiceAmount), "23.85");
  E.Save();
  EXPECT_EQ(Rows("select count(*) from ARInvDet where ARInvoiceID = 501"),
            std::vector<std::string>{"2"});
}

TEST_F(InvoiceEditor, ChangingInvoicesNeedsTheRightToWrite) {
  TInvoiceEditor E(Module());
  NewInvoice(E, {{.ItemID = 1, .Quantity = 1}});
  E.Save();
  const std::vector<std::string> Before = Invoices(), BeforeLines = Lines();
  SignIn("R");
  TInvoiceEditor ReadOnly(Module());
  // The right is checked before the counters are touched, so a refused New uses up no number.
  EXPECT_THROW(ReadOnly.New(), ERightsRefused);
  EXPECT_FALSE(ReadOnly.Active());
  EXPECT_EQ(Rows("select NextInvoiceID, NextInvoiceNo from ARInvCtl"),
            std::vector<std::string>{"501|20002"});
  // Reading is allowed; saving is not.
  ReadOnly.Open(500);
  // Edits in memory need no right to write; Save is where it is checked, and the refused changes
  // stay in the editor as modified.
  ReadOnly.AddLine({.ItemID = 2, .Quantity = 1});
  EXPECT_THROW(ReadOnly.Save(), ERightsRefused);
  EXPECT_TRUE(ReadOnly.Modified());
  EXPECT_EQ(Invoices(), Before);
  EXPECT_EQ(Lines(), BeforeLines);
}

}  // namespace
}  // namespace bv
