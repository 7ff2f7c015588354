// The invoice window with a customer and lines, and its recipient lookup, on a real (virtual) X
// display. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QTest>

#include "app/clock.h"
#include "billing/invoice_editor.h"
#include "billing/ui/form_ar_invoice.h"
#include "billing/ui/form_lookup_recipient.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Stores an invoice through TInvoiceEditor without any window, then opens it by ID in the invoice
// window and pictures it, followed by the recipient lookup. The editor has to save first, because
// the window loads the stored invoice. Customers, tax and item prices are in place before the
// editor starts, as it looks the customer up by number and the lines by item ID.
class InvoiceScreenshot : public testing::TBillingWindowTest {
 protected:
  static void Save(QWidget& Window, const QString& File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File);
  }
};

TEST_F(InvoiceScreenshot, TheInvoiceWindowAndItsRecipientLookup) {
  // Midday on 14 February 2027, in the fiscal year set below. Declared first, so it is in force
  // before the modules open and is the last local to be destroyed.
  TFixedClockAndLocale Clock{cairn::EncodeDate(2027, 2, 14) + 0.5};
  OpenModules();
  Run("update Company set FiscalYear = 2027");
  Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values (1, 'Sales', 5, "
      "'G', 'Sales tax')");
  for (const char* Row :
       {"(10001, '1001', 'Zoe Brown', 'C', False, 1, 30, '4 Elm St', 'Springfield', 'IL', "
        "'62704', 'Zoe Brown', '4 Elm St', 'Springfield', 'IL', '62704')",
        "(10002, '1002', 'Sam Green', 'C', False, 1, 30, '8 Oak Rd', 'Springfield', 'IL', "
        "'62701', 'Sam Green', '8 Oak Rd', 'Springfield', 'IL', '62701')"})
    Run(std::string("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType, "
                    "Suspended, Tax1ID, NetDays, AddressLine1, City, StateProv, ZipCode, "
                    "ShipToName, ShipToAddressLine1, ShipToCity, ShipToStateProv, "
                    "ShipToZipCode) values ") +
        Row);
  // There is no where clause: all items get the same tax code and price, so it does not matter
  // which ones the loop below picks.
  Run("update Item set TaxCodes = 'G', UnitPrice = 7.25");
  TInvoiceEditor E(Module());
  E.New();
  E.SetCustomerNo("1001");
  E.SetDescription("Meals, 1/1 - 1/31/2027");
  int32_t Count = 0;
  for (const std::string& ID : Rows("select ItemID from Item order by ItemID")) {
    // Takes at most the first three items by ID. Count is raised before it is used, so the
    // quantities are 21, 22 and 23, and the second line alone carries its own description.
    if (++Count > 3) break;
    E.AddLine({.ItemID = std::stoi(ID),
               .Quantity = 20.0 + Count,
               .UnitPrice = {},
               .ItemOvDesc = Count == 2 ? "Lunch, weekdays" : "",
               .TaxCodes = {}});
  }
  // Has to come before OpenInvoice, which reads the stored invoice by the ID in this editor's
  // header.
  E.Save();
  auto* Form = new TfrmARInvoice(Module());
  ASSERT_TRUE(Form->OpenInvoice(E.Header().ARInvoiceID));
  // A line being added below the stored ones.
  Form->AppendLine();
  Save(*Form, "ar_invoice.png");
  TfrmLookupRecipient Lookup(Module(), Form);
  // Customer 1002 is not the invoice's own customer 1001, so the lookup shows a different
  // recipient.
  Lookup.SetCustomerNo("1002");
  Save(Lookup, "lookup_recipient.png");
  Lookup.close();
}

}  // namespace
}  // namespace bv
