/*
 * Compares the filter, caption and not-found texts of the billing lists with whole strings,
 * without a database. An ID of 0 and scAll add no condition. The conditions that remain are
 * bracketed and joined by AND in a fixed order.
 */
#include "billing/customer_list_rules.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(ListFilters, PartsInTheirOrderJoinedByAnd) {
  struct TCase {
    TCustomerFilter Filter;
    bool Wanted;
    const char* Text;
  };
  // In the second case the salesman and type are left out, and currency 2 comes before the
  // suspended state, with no AND left over at the front.
  const TCase Cases[] = {
      {{}, false, ""},
      {{0, "", 2, scYes}, true, "(CurrencyID = 2) AND (Suspended = true)"},
      {{0, "", 0, scNo}, true, "(Suspended = false)"},
      {{3, "C", 1, scAll}, true, "(SalesmanID = 3) AND (CustomerType = 'C') AND (CurrencyID = 1)"},
      // A quote in a type code stays text.
      {{0, "'", 0, scAll}, true, "(CustomerType = '''')"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(FilterWanted(C.Filter), C.Wanted) << C.Text;
    EXPECT_EQ(CustomerFilterText(C.Filter), C.Text);
  }
  EXPECT_FALSE(FilterWanted(TItemFilter{}));
  EXPECT_EQ(ItemFilterText({4, scNo}), "(ItemTypeID = 4) AND (Suspended = false)");
  EXPECT_EQ(ItemFilterText({0, scYes}), "(Suspended = true)");
  EXPECT_EQ(FilteredCaption("Clients and Funders", true), "Clients and Funders (Filtered)");
  EXPECT_EQ(FilteredCaption("Items", false), "Items");
  EXPECT_EQ(ClientIDNotFoundText("77x"), "Client ID 77x not found");
  EXPECT_EQ(ItemNoNotFoundText("9"), "Item no. '9' not found");
  EXPECT_EQ(ListNameNotFoundText("Ann"), "'Ann' not found");
  EXPECT_EQ(CustomerInvoicesFilterText(10001, false), "(CustomerID = 10001)");
  // The test is for a difference from 0, so an invoice with a negative amount owing stays in the
  // list too.
  EXPECT_EQ(CustomerInvoicesFilterText(10001, true), "(CustomerID = 10001) AND (Owing <> 0)");
  EXPECT_EQ(CustomerPaymentsFilterText(7, true), "(CustomerID = 7) AND (Reconciled <> true)");
  EXPECT_EQ(CustomerPaymentsFilterText(7, false), "(CustomerID = 7)");
}

}  // namespace
}  // namespace bv
