#pragma once
// The texts of the customer and item lists' filters and finds.
//
// A list filter is made of parenthesised conditions joined by " AND ", in a fixed order; the
// customer filter compares the customer's one-letter CustomerType with the chosen customer
// type's code, quoted as an engine string literal (a quote in a code is only text). A list
// with a filter applied says so in its title: "Clients and Funders (Filtered)".
//
//   CustomerFilterText({.CurrencyID = 2, .Suspended = scYes})
//     == "(CurrencyID = 2) AND (Suspended = true)"

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

// The "Suspended" radio buttons of the filter dialogs.
enum TSuspendedChoice : uint8_t { scYes, scNo, scAll };

struct TCustomerFilter {
  int32_t SalesmanID = 0;      // 0: any
  std::string CustomerTypeCD;  // "": any
  int32_t CurrencyID = 0;      // 0: any
  TSuspendedChoice Suspended = scAll;
};
// Whether anything is chosen.
bool FilterWanted(const TCustomerFilter& Filter);
// "(SalesmanID = n)", "(CustomerType = 'c')", "(CurrencyID = n)", "(Suspended = true|false)",
// those chosen, in this order.
std::string CustomerFilterText(const TCustomerFilter& Filter);

struct TItemFilter {
  int32_t ItemTypeID = 0;  // 0: any
  TSuspendedChoice Suspended = scAll;
};
bool FilterWanted(const TItemFilter& Filter);
// "(ItemTypeID = n)", "(Suspended = true|false)".
std::string ItemFilterText(const TItemFilter& Filter);

// Base, with " (Filtered)" while a filter is applied.
std::string FilteredCaption(std::string_view Base, bool Filtered);

// The find dialogs' refusals: "Client ID " + text + " not found", "Item no. '" + text + "'"
// + " not found", and "'" + name + "'" + " not found" for a row the list does not show.
std::string ClientIDNotFoundText(std::string_view Text);
std::string ItemNoNotFoundText(std::string_view Text);
std::string ListNameNotFoundText(std::string_view Name);

// The invoice and payment lists restricted to a customer: "(CustomerID = n)", with
// " AND (Owing <> 0)" for outstanding invoices only, " AND (Reconciled <> true)" for
// unreconciled payments only.
std::string CustomerInvoicesFilterText(int32_t CustomerID, bool OutstandingOnly);
std::string CustomerPaymentsFilterText(int32_t CustomerID, bool UnreconciledOnly);

}  // namespace bv
