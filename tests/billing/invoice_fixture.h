/*
 * Seeds the billing database by building SQL insert statements as text and running them through
 * the base fixture. Set-up stores the currency, items and tax that later rows name by ID. A test
 * then adds a customer, its invoices and their lines, linking each row to its parent by the ID it
 * passes in. Text goes between quotes as it is, so an argument must hold no apostrophe.
 */
#pragma once
// Invoices to print and post: customers with their currency and e-mail preference, items, and
// invoices with their lines, written straight into the billing tables.

#include <string>

#include "app/report_template.h"
#include "clients/main_window_rules.h"
#include "tests/billing/billing_test.h"

namespace bv::testing {

// A derived fixture that overrides SetUp must call this one, since tests name its rows by fixed
// ID: currency 7, items 901 and 902, tax 1.
class TInvoiceTest : public TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    InstallReportTemplates(DataDirectoryPath(Module()));
    Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (7, 'Euro', 1.25)");
    Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice) values "
        "(901, 'M1', 'Hot meal', 4.5)");
    Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice) values "
        "(902, 'M2', 'Frozen meal', 3.35)");
    Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values "
        "(1, 'GST', 5, 'G', 'Goods tax')");
  }
  // A customer; Currency 0 leaves it empty.
  void AddCustomer(int32_t ID, const std::string& No, const std::string& Name, int32_t Currency,
                   const std::string& Email = "", const std::string& Preference = "P") {
    // Contact and ship-to name are built from No, so customer A1 gets "Contact A1" and "Recipient
    // A1". The ship-to address has its own street, city and ZIP code, so a printed text shows
    // which of the two was used.
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, AddressLine1, "
        "AddressLine2, City, StateProv, ZipCode, Country, EMail, MailPreference, CurrencyID, "
        "ShipToName, ShipToAddressLine1, ShipToCity, ShipToStateProv, ShipToZipCode) values (" +
        std::to_string(ID) + ", '" + No + "', '" + Name + "', 'Contact " + No +
        "', '1 Main St', '', 'Springfield', 'IL', '62701', 'USA', '" + Email + "', '" + Preference +
        "', " + (Currency ? std::to_string(Currency) : std::string("NULL")) + ", 'Recipient " + No +
        "', '9 Elm St', 'Shelbyville', 'IL', '62565')");
  }
  // An invoice dated 1 March 2024 due in 30 days; Amount is InvoiceAmount and Owing.
  void AddInvoice(int32_t ID, const std::string& No, int32_t Customer, double Amount,
                  bool Printed = false, bool Posted = false, const std::string& Recipient = "") {
    // Amount is not worked out from the lines; a test that compares totals must pass one that
    // agrees with its AddLine calls and the 5 % tax.
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, NetDays, DiscPC, COD, Printed, Posted, Recip_ID, Tax1ID, Tax1Code, Tax1Rate) "
        "values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + No + "', '2024-03-01', " +
        std::to_string(Amount) + ", " + std::to_string(Amount) + ", 30, 0, False, " +
        (Printed ? "True" : "False") + ", " + (Posted ? "True" : "False") + ", " +
        (Recipient.empty() ? std::string("NULL") : "'" + Recipient + "'") + ", 1, 'G', 5)");
  }
  void AddLine(int32_t Invoice, int32_t Seq, double Quantity, int32_t Item, double Price,
               const std::string& Description = "") {
    // An empty Description is stored as NULL, not as an empty text. Numbers pass through
    // std::to_string, which writes six decimals: 3.35 becomes 3.350000.
    Run("insert into ARInvDet (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice, ItemOvDesc) "
        "values (" +
        std::to_string(Invoice) + ", " + std::to_string(Seq) + ", " + std::to_string(Quantity) +
        ", " + std::to_string(Item) + ", " + std::to_string(Price) + ", " +
        (Description.empty() ? std::string("NULL") : "'" + Description + "'") + ")");
  }
  // "InvoiceNo:Printed" of every invoice, by number.
  std::vector<std::string> PrintedFlags() {
    return Rows("select InvoiceNo, Printed from ARInv order by InvoiceNo");
  }
};

}  // namespace bv::testing
