/*
 * Checks how customers entered by hand are numbered, given defaults and refused, on a real
 * Customer table with TCustomerRules attached. NewCustomer leaves a row in insert state; a test
 * then posts it, which runs the checks through the before-post event, or calls the checks directly
 * through Refusal and cancels the row. The counters and defaults come from the module's own
 * CustCtl and Company tables, which a test changes with SQL beforehand.
 */
#include "billing/customer_rules.h"

#include <gtest/gtest.h>

#include "billing/billing_list_rules.h"
#include "billing/design_table.h"
#include "engine/access/table.h"
#include "tests/billing/billing_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

TEST(CustomerWebPage, TheTypedTextIsStoredByTheRule) {
  struct TCase {
    const char* Typed;
    const char* Stored;
  };
  const TCase Cases[] = {{"", ""},
                         {"http://www.meals.org", "www.meals.org"},
                         {"http://www.mealsonwheelsofthecounty.org", "www.mealsonwheelsofthe"},
                         {"www.meals.org", "www.meals.org"},
                         {"https://meals.org", "https://meals.org"},
                         {"http://", ""}};
  for (const TCase& C : Cases) EXPECT_EQ(WebPageText(C.Typed), C.Stored) << C.Typed;
}

// Holds its own Customer table, opened on the module's session and database, with the rules bound
// to its fields and to its before-post event.
class CustomerRecord : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Customer = Table("Customer");
    Customer->Open();
    Rules = std::make_unique<TCustomerRules>(Module());
    Rules->BindFields(*Customer);
    // The event reads Rules through this fixture at each post, so Rules has to exist for as long
    // as the table can post.
    Customer->SetBeforePost([this](TDataSet& Row) { Rules->CheckCustomer(Row); });
  }
  void TearDown() override {
    // The table goes first because its event still refers to Rules, and both go before the base
    // fixture takes the billing module down.
    Customer.reset();
    Rules.reset();
    TBillingTest::TearDown();
  }
  std::unique_ptr<TCairnTable> Table(const char* Name) {
    auto T = std::make_unique<TCairnTable>();
    T->SetSessionName(Module().CairnDatabase1.SessionName());
    T->SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    T->SetTableName(Name);
    return T;
  }
  TCairnTable& CustCtl() { return *Billing->TableCustCtl; }
  // A new customer numbered and given its defaults.
  bool NewCustomer() {
    // The row must be in insert state before it is numbered, because number, ID and defaults are
    // written into it. The defaults are set even when numbering fails, so a test can go on to see
    // the row refused.
    Customer->Append();
    const bool Numbered = Rules->NumberNewCustomer(CustCtl(), *Customer);
    Rules->SetDefaults(*Customer, Billing->tblCompany.get());
    return Numbered;
  }
  // The refusal of the checks: its field and text ("" when accepted).
  std::string Refusal() {
    // Runs the checks without posting, so the row stays in insert state and can be corrected and
    // checked again.
    try {
      Rules->CheckCustomer(*Customer);
      return "";
    } catch (const EBillingFieldRefused& E) {
      return E.FieldName() + ": " + E.what();
    }
  }
  std::unique_ptr<TCairnTable> Customer;
  std::unique_ptr<TCustomerRules> Rules;
};

// Empty counters start at number 1001 and ID 10000, and the second customer gets the next of each.
// Each Post also passes the checks, which is why a name is filled in first.
TEST_F(CustomerRecord, HandMadeCustomersAreNumberedFromTheCounterWithItsRestartRules) {
  Run("update CustCtl set NextCustomerNo = NULL, NextCustomerID = NULL");
  Run("update Company set DefaultCurrencyID = 1");
  for (const char* Expected : {"1001|10000", "1002|10001"}) {
    ASSERT_TRUE(NewCustomer());
    EXPECT_EQ(Customer->FieldByName("CustomerNo")->AsString() + "|" +
                  Customer->FieldByName("CustomerID")->AsString(),
              Expected);
    Customer->FieldByName("CustomerName")->SetAsString("Hand made");
    Customer->Post();
  }
  EXPECT_EQ(Rows("select CurrencyID, COD, Suspended, PrintStatement, AllowBackorders, "
                 "MailPreference from Customer where CustomerID = 10000"),
            std::vector<std::string>{"1|False|False|True|True|M"});
  // A counter out of its range restarts at 1001; a number another customer has is accepted.
  for (int32_t Counter : {10000001, 500}) {
    // 10000001 lies above the accepted range and 500 below it; both give 1001 and leave 1002 as
    // the next number.
    Run("update CustCtl set NextCustomerNo = " + std::to_string(Counter));
    ASSERT_TRUE(NewCustomer());
    EXPECT_EQ(Customer->FieldByName("CustomerNo")->AsString(), "1001");
    Customer->FieldByName("CustomerName")->SetAsString("Restarted");
    Customer->Post();
    EXPECT_EQ(Rows("select NextCustomerNo from CustCtl"), std::vector<std::string>{"1002"});
  }
  // The first customer and the two restarts all have 1001: the number is not checked for
  // duplicates.
  EXPECT_EQ(Rows("select count(*) from Customer where CustomerNo = '1001'"),
            std::vector<std::string>{"3"});
  // No organisation currency: none given.
  Run("update Company set DefaultCurrencyID = 0");
  // The company table was opened before the SQL update and has to be read again to see the 0.
  Billing->tblCompany->Refresh();
  ASSERT_TRUE(NewCustomer());
  EXPECT_TRUE(Customer->FieldByName("CurrencyID")->IsNull());
  Customer->Cancel();
}

TEST_F(CustomerRecord, ACounterHeldByAnotherWorkstationLeavesTheCustomerWithoutANumber) {
  Run("update CustCtl set NextCustomerNo = 2000, NextCustomerID = 20000");
  {
    // The other workstation holds CustCtl until this block ends; after that the numbering below
    // can succeed.
    testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "CustCtl");
    EXPECT_FALSE(NewCustomer());
    EXPECT_TRUE(Customer->FieldByName("CustomerNo")->IsNull());
    EXPECT_FALSE(CustCtl().Active()) << "closed after the last round";
    Customer->FieldByName("CustomerName")->SetAsString("No number");
    // The customer stays without a number, and the first check stops it from being saved that way.
    EXPECT_EQ(Refusal(), "CustomerNo: Field 'Customer no.' must have a value");
    Customer->Cancel();
  }
  // The failed attempt must not use up a number or an ID, so the next customer gets 2000.
  EXPECT_EQ(Rows("select NextCustomerNo, NextCustomerID from CustCtl"),
            std::vector<std::string>{"2000|20000"});
  ASSERT_TRUE(NewCustomer());
  EXPECT_EQ(Customer->FieldByName("CustomerNo")->AsString(), "2000");
  Customer->Cancel();
}

// The row starts with several faults at once, and each step mends the one just reported. The
// refusal that follows therefore shows which check comes next: number, name, currency given,
// salesman, customer type, currency exists.
TEST_F(CustomerRecord, TheChecksBeforeSavingInOrder) {
  Run("insert into Salesman (SalesmanID, FirstName) values (3, 'Ann')");
  Run("insert into CusType (CustomerTypeID, TypeName, CustomerTypeCD) values (4, 'Client', 'C')");
  ASSERT_TRUE(NewCustomer());
  Customer->FieldByName("CustomerNo")->Clear();
  Customer->FieldByName("CurrencyID")->Clear();
  Customer->FieldByName("SalesmanID")->SetAsInteger(9);
  Customer->FieldByName("CustomerTypeID")->SetAsInteger(8);
  // The first step mends nothing. Currency 0 counts as not given, while customer type 0 counts as
  // none and passes. Currency 6 does not exist, but this shows only after salesman and type are
  // mended, since that lookup comes last.
  const struct {
    std::function<void()> Mend;
    const char* Refusal;
  } Steps[] = {
      {[] {}, "CustomerNo: Field 'Customer no.' must have a value"},
      {[&] { Customer->FieldByName("CustomerNo")->SetAsString("77"); },
       "CustomerName: Field 'Customer Name' must have a value"},
      {[&] { Customer->FieldByName("CustomerName")->SetAsString("Ann Lee"); },
       "CurrencyID: Field 'Currency' must have a value"},
      {[&] { Customer->FieldByName("CurrencyID")->SetAsInteger(0); },
       "CurrencyID: Field 'Currency' must have a value"},
      {[&] { Customer->FieldByName("CurrencyID")->SetAsInteger(6); },
       "SalesmanID: Salesman no longer exists"},
      {[&] { Customer->FieldByName("SalesmanID")->SetAsInteger(3); },
       "CustomerTypeID: Customer Type no longer exists"},
      {[&] { Customer->FieldByName("CustomerTypeID")->SetAsInteger(0); },
       "CurrencyID: Currency no longer exists"},
      {[&] { Customer->FieldByName("CurrencyID")->SetAsInteger(1); }, ""},
  };
  for (const auto& Step : Steps) {
    Step.Mend();
    EXPECT_EQ(Refusal(), Step.Refusal);
    // A refusal must leave the row open for correction, neither posted nor cancelled.
    EXPECT_EQ(Customer->State(), dsInsert);
  }
  // The mail preference follows the e-mail address.
  struct TMail {
    const char* EMail;
    const char* Preference;
    const char* Stored;
  };
  // "E" stands only with an address: without one it becomes "M", and an empty preference becomes
  // "M" even where there is an address.
  for (const TMail& M :
       {TMail{"", "E", "M"}, TMail{"ann@meals.org", "", "M"}, TMail{"ann@meals.org", "E", "E"}}) {
    Customer->FieldByName("EMail")->SetAsString(M.EMail);
    Customer->FieldByName("MailPreference")->SetAsString(M.Preference);
    // The checks also write the corrected preference into the row, so they have to run before it
    // is read.
    EXPECT_EQ(Refusal(), "");
    EXPECT_EQ(Customer->FieldByName("MailPreference")->AsString(), M.Stored) << M.EMail;
  }
  Customer->Cancel();
}

// Customer 10 has an invoice and customer 11 has none. The currency of the first is refused, while
// its name can still be changed and saved.
TEST_F(CustomerRecord, TheCurrencyIsFixedOnceTheCustomerHasInvoices) {
  Run("insert into Currency (CurrencyID, CurrencyName) values (2, 'Euro')");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values "
      "(10, '10', 'Billed', 1)");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values "
      "(11, '11', 'Unbilled', 1)");
  Run("insert into ARInv (ARInvoiceID, CustomerID) values (1, 10)");
  // The rows were inserted with SQL after the table was opened, so it is read again before they
  // are looked up.
  Customer->Refresh();
  ASSERT_TRUE(Customer->Locate("CustomerID", Variant(int32_t{10}), {}));
  Customer->Edit();
  try {
    // The refusal comes from setting the field, before any post, and the field keeps its old
    // value. The record stays in edit state, so the rest of the change can go on.
    Customer->FieldByName("CurrencyID")->SetAsInteger(2);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Currency cannot be changed... \rInvoice(s) already exist");
  }
  EXPECT_EQ(Customer->FieldByName("CurrencyID")->AsInteger(), 1);
  Customer->FieldByName("CustomerName")->SetAsString("Billed still");
  Customer->Post();
  ASSERT_TRUE(Customer->Locate("CustomerID", Variant(int32_t{11}), {}));
  Customer->Edit();
  Customer->FieldByName("CurrencyID")->SetAsInteger(2);
  Customer->Post();
  EXPECT_EQ(Rows("select CustomerID, CurrencyID from Customer order by CustomerID"),
            (std::vector<std::string>{"10|1", "11|2"}));
  // The web page through its field.
  Customer->Edit();
  // Goes in as field text so that the rule bound to the field is applied, not just the function
  // tested above.
  Customer->FieldByName("WebPage")->SetText("http://www.meals.org");
  EXPECT_EQ(Customer->FieldByName("WebPage")->AsString(), "www.meals.org");
  Customer->Cancel();
}

}  // namespace
}  // namespace bv
