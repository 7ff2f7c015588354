/*
 * Builds the billing data for a run in the database, runs the generation against it and turns the
 * outcome into short text rows that tests compare. SeedMonth writes the deliveries and all they
 * refer to; a test may then change rows or Options before it calls Generate. The run reads the
 * database and passes its invoices to the recording writer, whose list Written and Lines format.
 * Writer and Warnings keep growing over several runs of one test unless the test clears them.
 */
#pragma once
// The invoice generation tests' fixture: a month of deliveries for two clients under three
// funding codes, the billing customers and items they need, a fixed clock (25 December 2026)
// with US settings, and a writer that records what the run hands it.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/clock.h"
#include "billing/invoice_generation.h"
#include "engine/access/table.h"
#include "tests/billing/billing_test.h"

namespace bv::testing {

class TRecordingInvoiceWriter : public TInvoiceWriter {
 public:
  // The invoice is copied, so it can be examined after the run has ended. The empty result lets
  // the run count the invoice as saved and post its History row. The list is plain memory: a run
  // that is rolled back still leaves here what it wrote before the error.
  std::optional<std::string> Write(const TGeneratedInvoice& Invoice) override {
    Invoices.push_back(Invoice);
    return std::nullopt;
  }
  std::vector<TGeneratedInvoice> Invoices;
};

class TInvoiceGenerationTest : public TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing->cUserName = "Billing Clerk";
    Options.StartDate = cairn::EncodeDate(2026, 11, 1);
    Options.EndDate = cairn::EncodeDate(2026, 11, 30);
    Options.InvoiceDate = cairn::EncodeDate(2026, 12, 24);
    Options.Payers = gpPrivateAndThirdParty;
    Options.PostToHistory = true;
  }

  void Customer(int32_t ID, const std::string& No, const std::string& Type) {
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) values (" +
        std::to_string(ID) + ", '" + No + "', '" + No + "', '" + Type + "')");
  }
  void CoreItem(int32_t ID, const std::string& Meal, const std::string& Name, double Amount) {
    Run("insert into Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) values (" +
        std::to_string(ID) + ", '" + Meal + "', '" + Name + "', " + std::to_string(Amount) + ")");
  }
  // Writes the delivery and its one item row under the same ID, date and person. Status D is an
  // ordinary delivery; a test sets C for a complimentary one.
  void Delivery(int64_t ID, int32_t Person, const std::string& Fund, int Day, int32_t Item,
                int32_t Quantity) {
    // Day is padded to two digits, so 2 gives cast('2026-11-02' as date).
    const std::string Date =
        "cast('2026-11-" + std::string(Day < 10 ? "0" : "") + std::to_string(Day) + "' as date)";
    // Each person other than 5 gets Bob's client ID, so a third client would need a change here.
    const std::string Client = Person == 5 ? "C0005" : "C0006";
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Svcs_Used, "
        "Funding_Desc, Delivery_Status) values (" +
        std::to_string(ID) + ", " + Date + ", " + std::to_string(Person) + ", '" + Client +
        "', 1, '" + Fund + "', 'D')");
    Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Service_ID, Item_ID, "
        "Quantity) values (" +
        std::to_string(ID) + ", " + Date + ", " + std::to_string(Person) + ", 1, " +
        std::to_string(Item) + ", " + std::to_string(Quantity) + ")");
  }

  // Ann Baker (5, "C0005", URN "U-7"): Hot lunch (12, 4.00) on 2 and 3 November under OAA
  // (third party, by item prices: 5.50 funder-wide), Soup (13, 2.00) twice on 2 November under
  // PVT (private pay, by cost). Bob Cole (6, "C0006"): Hot lunch on 2, 3 and 4 November under
  // TIM (third party, by time: 3.00 a day). Customers for both clients and for OAA.
  void SeedMonth() {
    CoreItem(12, "L ", "Hot lunch", 4);
    CoreItem(13, "S ", "Soup", 2);
    // Each delivered item needs two billing items, found by ItemNo: item 12 is billed as 1012
    // (number 12) and its pledge as 2012 (number P12).
    for (const int32_t Item : {12, 13}) {
      Run("insert into Item (ItemID, ItemNo, ItemDescription) values (" +
          std::to_string(1000 + Item) + ", '" + std::to_string(Item) + "', 'Item')");
      Run("insert into Item (ItemID, ItemNo, ItemDescription) values (" +
          std::to_string(2000 + Item) + ", 'P" + std::to_string(Item) + "', 'Pledge')");
    }
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, URN) values "
        "(5, 'C0005', 'Baker', 'Ann', 'U-7')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, URN) values "
        "(6, 'C0006', 'Cole', 'Bob', '')");
    for (const char* Funder :
         {"'OAA', 'Older Americans', '3', 'I', null, ''", "'PVT', 'Private', 'P', 'C', null, ''",
          "'TIM', 'Timed', '3', 'T', 3, 'D'"})
      Run(std::string("insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY, "
                      "REIMBURSEMENT_METHOD, REIMBURSEMENT_RATE, REIMBURSEMENT_PERIOD) values (") +
          Funder + ")");
    // Person 0 makes the price funder-wide and service 0 leaves the service open. Unit holds the
    // item number as text, so 5.50 replaces the 4.00 of item 12.
    Run("insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values (0, "
        "0, 'OAA', '12', 5.5, 'F')");
    // TIM gets no customer here, so Bob's invoice is refused until a test adds one.
    Customer(9000, "C0005", "C");
    Customer(9001, "C0006", "C");
    Customer(9002, "OAA", "F");
    // Expected amounts: OAA 2 x 5.50 = 11.00, PVT 2 x 2.00 = 4.00, TIM 3 days x 3.00 = 9.00.
    Delivery(1, 5, "OAA", 2, 12, 1);
    Delivery(2, 5, "OAA", 3, 12, 1);
    Delivery(3, 5, "PVT", 2, 13, 2);
    Delivery(4, 6, "TIM", 2, 12, 1);
    Delivery(5, 6, "TIM", 3, 12, 1);
    Delivery(6, 6, "TIM", 4, 12, 1);
    Run("update Company set ClientInvoiceLineItems = 'S', FunderInvoiceLineItems = 'S', "
        "FunderInvoicingMethod = 'S', FiscalYear = 2026");
    // The row was changed by SQL behind the open table, so the table must read it again before a
    // run uses it.
    Billing->tblCompany->Refresh();
  }

  TInvoiceGeneration& Generation() {
    // Built on first use and then kept, so a second Generate in a test runs on the same object and
    // writer. The warning text arrives as a view and is copied into a string to outlast the call.
    if (!FGeneration) {
      FGeneration = std::make_unique<TInvoiceGeneration>(*Billing, Writer);
      FGeneration->OnWarning = [this](std::string_view Text) { Warnings.emplace_back(Text); };
    }
    return *FGeneration;
  }
  TGenerationResult Generate() { return Generation().Run(Options); }

  // Type|CustomerNo|Recip_ID|Fund_Cd|Description|GLPeriod/GLYear of each invoice written.
  std::vector<std::string> Written() const {
    std::vector<std::string> Result;
    for (const TGeneratedInvoice& I : Writer.Invoices)
      Result.push_back(I.CustomerType + "|" + I.CustomerNo + "|" + I.Recip_ID.value_or("-") + "|" +
                       I.Fund_Cd + "|" + I.Description + "|" + std::to_string(I.GLPeriod) + "/" +
                       std::to_string(I.GLYear));
    return Result;
  }
  // Quantity|ItemID|UnitPrice|ItemOvDesc of the lines of invoice Index.
  std::vector<std::string> Lines(size_t Index) const {
    std::vector<std::string> Result;
    // An index past the end gives an empty list, so the comparison fails instead of reading
    // outside the vector.
    if (Index >= Writer.Invoices.size()) return Result;
    for (const TGeneratedLine& L : Writer.Invoices[Index].Lines) {
      // A stream drops trailing zeros, so the price reads 5.5 where std::to_string would give
      // 5.500000.
      std::ostringstream Row;
      Row << L.Quantity << "|" << L.ItemID << "|" << L.UnitPrice << "|" << L.ItemOvDesc;
      Result.push_back(Row.str());
    }
    return Result;
  }

  TFixedClockAndLocale Clock{cairn::EncodeDate(2026, 12, 25) + 0.5};
  TGenerateOptions Options;
  TRecordingInvoiceWriter Writer;
  std::vector<std::string> Warnings;
  // Declared last and so destroyed first, while Writer and Warnings, which it uses, still exist.
  std::unique_ptr<TInvoiceGeneration> FGeneration;
};

}  // namespace bv::testing
