/*
 * Pins down the one-line texts that the billing look-ups compose and the state of the tables that
 * show them. The first test calls the text functions directly; the fixture tests open a billing
 * database, fill rows, build a TdmLookUps on its module and read such texts back as calculated
 * fields. A table goes through OpenLookUp before its fields are read. TdmLookUps::Current is a
 * shared reference that construction sets and destruction clears.
 */
#include "billing/dm_look_ups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/table.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

using namespace cairn;

TEST(BillingLookUpTexts, AddressesNamesAndTermsAsTheWindowsShowThem) {
  struct TAddressCase {
    TAddressParts Parts;
    const char* Expected;
  };
  // An empty part after the first drops out together with its separator, so the first case has one
  // comma between street and city, not two.
  const TAddressCase Addresses[] = {
      {{"12 Main St", "", "Springfield", "", "62701", ""}, "12 Main St, Springfield, 62701"},
      {{"12 Main St", "Apt 2", "Springfield", "IL", "62701", "USA"},
       "12 Main St, Apt 2, Springfield, IL, 62701, USA"},
      // An empty first line keeps the separator before what follows.
      {{"", "", "Springfield", "", "", ""}, ", Springfield"},
      {{"", "", "", "", "", ""}, ""},
  };
  for (const TAddressCase& Case : Addresses) EXPECT_EQ(OneLineAddress(Case.Parts), Case.Expected);
  EXPECT_EQ(SalesmanFullName("Ann", "Lee"), "Ann Lee");
  EXPECT_EQ(SalesmanFullName("", "Lee"), "Lee");
  EXPECT_EQ(SalesmanFullName("Ann", ""), "Ann");
  EXPECT_EQ(SalesmanFullName("", ""), "");
  // A missing day count prints as 0, but a discount rate of 0 removes the whole discount part, so
  // 10 discount days alone leave just Net and Delay.
  EXPECT_EQ(VendorTerms(2, 10, 30, std::nullopt), "Terms: 2% 10   Net 30   Delay 0");
  EXPECT_EQ(VendorTerms(1.5, std::nullopt, 45, 5), "Terms: 1.5% 0   Net 45   Delay 5");
  EXPECT_EQ(VendorTerms(0, 10, std::nullopt, std::nullopt), "Terms: Net 0   Delay 0");
}

class BillingLookUps : public testing::TBillingTest {};

TEST_F(BillingLookUps, TheTablesCarryTheirCalculatedTextsAndStayReadOnly) {
  OpenBilling();
  Run("insert into Customer (CustomerID, CustomerName, AddressLine1, City, ZipCode, "
      "ShipToCity, ShipToStateProv) values (1, 'Smith, Jane', '12 Main St', 'Springfield', "
      "'62701', 'Ostvale', 'IN')");
  Run("insert into Salesman (SalesmanID, LastName) values (1, 'Lee')");
  Run("insert into GLAccnt (GLAccountID, AccountName) values (1, 'Receivables')");
  // The payables table the module never makes, as an older installation may hold it.
  Run("create table Vendor (VendorID INTEGER, VendorName VARCHAR(40), AddressLine1 VARCHAR(35), "
      "City VARCHAR(35), DiscPC FLOAT, DiscDays SMALLINT, NetDays SMALLINT, DelayDays SMALLINT)");
  Run("create index VendorName1 on Vendor (VendorName)");
  // The empty first line and the NULL delay give ", Capital" and "Delay 0" in the fields read
  // below.
  Run("insert into Vendor values (1, 'Grocer', '', 'Capital', 2, 10, 30, NULL)");
  TdmLookUps LookUps(Module());
  EXPECT_EQ(TdmLookUps::Current(), &LookUps);
  for (TCairnTable* Table : {LookUps.tblCustomer.get(), LookUps.tblSalesman.get(),
                             LookUps.tblGLAccnt.get(), LookUps.tblVendor.get()})
    TdmLookUps::OpenLookUp(*Table);
  EXPECT_EQ(LookUps.tblCustomer->FieldByName("Address")->AsString(),
            "12 Main St, Springfield, 62701");
  EXPECT_EQ(LookUps.tblCustomer->FieldByName("ShipToAddress")->AsString(), ", Ostvale, IN");
  EXPECT_EQ(LookUps.tblSalesman->FieldByName("FullName")->AsString(), "Lee");
  EXPECT_EQ(LookUps.tblGLAccnt->FieldByName("AccountName30")->AsString(), "Receivables");
  EXPECT_EQ(LookUps.tblVendor->FieldByName("Address")->AsString(), ", Capital");
  EXPECT_EQ(LookUps.tblVendor->FieldByName("Terms")->AsString(), "Terms: 2% 10   Net 30   Delay 0");
  EXPECT_EQ(LookUps.dsCustomer->DataSet(), LookUps.tblCustomer.get());
  EXPECT_FALSE(LookUps.tblCustomer->CanModify());
  // The clients-only filter is there for the windows that switch it on.
  TdmLookUps::OpenLookUp(*LookUps.tblRecipient);
  EXPECT_EQ(LookUps.tblRecipient->Filter(), "CustomerType='C'");
  EXPECT_FALSE(LookUps.tblRecipient->Filtered());
  EXPECT_TRUE(LookUps.tblRecipient->CanModify());
}

TEST_F(BillingLookUps, WithoutThePayablesTableTheVendorsCannotBeOpened) {
  OpenBilling();
  TdmLookUps LookUps(Module());
  // Building the module without a Vendor table succeeds; the failure comes when that one table is
  // opened, and the currency table can still be opened afterwards.
  EXPECT_THROW(TdmLookUps::OpenLookUp(*LookUps.tblVendor), std::exception);
  TdmLookUps::OpenLookUp(*LookUps.tblCurrency);
  EXPECT_EQ(LookUps.tblCurrency->FieldByName("CurrencyName")->AsString(), "US $");
  {
    TdmLookUps Newer(Module());
    EXPECT_EQ(TdmLookUps::Current(), &Newer) << "a new module replaces the reference";
  }
  // Destroying the newer module leaves no current one: the reference does not fall back to
  // LookUps, which is still alive here.
  EXPECT_EQ(TdmLookUps::Current(), nullptr);
}

}  // namespace
}  // namespace bv
