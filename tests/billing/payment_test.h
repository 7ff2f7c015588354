#pragma once
// The payment tests' fixture: two customers in two currencies, each with a bank, and invoices of
// the first: 200.00 at 2 % for 10 days dated 1 March 2026 (posted), 150.00 at 2 % (posted), 80.00
// (not posted) and 60.00 owing nothing (posted); ledger accounts 500 (the currency's write-off
// account), 510 (suspended). The organisation's fiscal year is 2026, its default period 2026/12.

#include <string>

#include "billing/data_module_corvestra.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/billing/billing_test.h"

namespace bv::testing {

// Base: the billing fixture or the billing window fixture.
template <class TBase>
class TPaymentSeed : public TBase {
 protected:
  using TBase::Run;
  void SeedPayments() {
    Run("update Company set FiscalYear = 2026, DefaultPeriodYYYY = 2026, DefaultPeriodPP = 12, "
        "EPeriodFromYYYY = null, EPeriodFromPP = null, EPeriodToYYYY = null, EPeriodToPP = null, "
        "WPeriodFromYYYY = null, WPeriodFromPP = null, WPeriodToYYYY = null, WPeriodToPP = null");
    RefreshCompany();
    Run("update ARPmtCtl set NextPaymentID = 1");
    Run("insert into GLAccnt (GLAccountID, GLAccount, AccountName, Suspended) values "
        "(500, '500', 'Bad debts', false)");
    Run("insert into GLAccnt (GLAccountID, GLAccount, AccountName, Suspended) values "
        "(510, '510', 'Old debts', true)");
    Run("update Currency set DfltWriteOffGLAccountID = 500 where CurrencyID = 1");
    Run("insert into Currency (CurrencyID, CurrencyName) values (2, 'Euro')");
    Run("insert into Bank (BankID, BankName, CurrencyID) values (2, 'Euro Account', 2)");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID, AddressLine1, "
        "City) values (10, '1001', 'Ann Smith', 1, '1 Elm St', 'Springfield')");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values "
        "(11, '1002', 'Euro Funder', 2)");
    Invoice(1, "10001", "2026-03-01", "200.00", "200.00", 2, 10, true);
    Invoice(2, "10002", "2026-03-05", "150.00", "150.00", 2, 10, true);
    Invoice(3, "10003", "2026-03-06", "80.00", "80.00", 0, 0, false);
    Invoice(4, "10004", "2026-02-01", "60.00", "0.00", 0, 0, true);
  }
  void Invoice(int ID, const char* No, const char* Date, const char* Amount, const char* Owing,
               int DiscPC, int DiscDays, bool Posted, int Customer = 10) {
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, DiscPC, DiscDays, Posted) values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + No + "', '" + Date + "', " +
        Amount + ", 0, 0, 0, " + Owing + ", " + std::to_string(DiscPC) + ", " +
        std::to_string(DiscDays) + ", " + (Posted ? "true" : "false") + ")");
  }
  // The organisation row the billing module alive holds, read again.
  static void RefreshCompany() {
    if (TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current())
      if (Billing->tblCompany->Active()) Billing->tblCompany->Refresh();
  }
  static cairn::TCurrency Money(double Value) {
    return cairn::TCurrency::FromScaled(
        static_cast<int64_t>(Value * 10000 + (Value < 0 ? -0.5 : 0.5)));
  }
  static cairn::TDateTime Day(int Year, int Month, int DayOfMonth) {
    return cairn::EncodeDate(Year, Month, DayOfMonth);
  }
};

using TPaymentTest = TPaymentSeed<TBillingTest>;

}  // namespace bv::testing
