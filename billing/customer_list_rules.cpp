/*
 * Turns the choices of the filter and find dialogs into condition texts, captions and messages.
 * The functions keep no state and touch no table: a list asks FilterWanted whether anything is
 * chosen, takes the condition from the matching text function and marks its title through
 * FilteredCaption. The choice tests stand both in FilterWanted and in the text functions, so a new
 * criterion has to go into both.
 */
#include "billing/customer_list_rules.h"

#include <vector>

#include "app/text_routines.h"
#include "engine/access/engine.h"

namespace bv {

namespace {

// scAll adds no part at all, so the joined text gets no stray " AND ".
void AddSuspended(std::vector<std::string>& Parts, TSuspendedChoice Suspended) {
  if (Suspended == scYes) Parts.push_back("(Suspended = true)");
  if (Suspended == scNo) Parts.push_back("(Suspended = false)");
}

}  // namespace

bool FilterWanted(const TCustomerFilter& Filter) {
  return Filter.SalesmanID > 0 || !Filter.CustomerTypeCD.empty() || Filter.CurrencyID > 0 ||
         Filter.Suspended != scAll;
}

// A number of 0 or less adds no condition. SalesmanID 3 with scNo gives "(SalesmanID = 3) AND
// (Suspended = false)".
std::string CustomerFilterText(const TCustomerFilter& Filter) {
  std::vector<std::string> Parts;
  if (Filter.SalesmanID > 0)
    Parts.push_back("(SalesmanID = " + std::to_string(Filter.SalesmanID) + ")");
  if (!Filter.CustomerTypeCD.empty())
    Parts.push_back("(CustomerType = " + cairn::TCairnEngine::QuotedSQLStr(Filter.CustomerTypeCD) +
                    ")");
  if (Filter.CurrencyID > 0)
    Parts.push_back("(CurrencyID = " + std::to_string(Filter.CurrencyID) + ")");
  AddSuspended(Parts, Filter.Suspended);
  return JoinWithText(Parts, " AND ");
}

bool FilterWanted(const TItemFilter& Filter) {
  return Filter.ItemTypeID > 0 || Filter.Suspended != scAll;
}

std::string ItemFilterText(const TItemFilter& Filter) {
  std::vector<std::string> Parts;
  if (Filter.ItemTypeID > 0)
    Parts.push_back("(ItemTypeID = " + std::to_string(Filter.ItemTypeID) + ")");
  AddSuspended(Parts, Filter.Suspended);
  return JoinWithText(Parts, " AND ");
}

std::string FilteredCaption(std::string_view Base, bool Filtered) {
  return std::string(Base) + (Filtered ? " (Filtered)" : "");
}

std::string ClientIDNotFoundText(std::string_view Text) {
  return "Client ID " + std::string(Text) + " not found";
}

std::string ItemNoNotFoundText(std::string_view Text) {
  return "Item no. '" + std::string(Text) + "' not found";
}

std::string ListNameNotFoundText(std::string_view Name) {
  return "'" + std::string(Name) + "' not found";
}

// The ID is written as it comes, without an "any" value: 0 gives "(CustomerID = 0)". Comparing
// Owing with <> keeps negative amounts in the list as well.
std::string CustomerInvoicesFilterText(int32_t CustomerID, bool OutstandingOnly) {
  return "(CustomerID = " + std::to_string(CustomerID) + ")" +
         (OutstandingOnly ? " AND (Owing <> 0)" : "");
}

std::string CustomerPaymentsFilterText(int32_t CustomerID, bool UnreconciledOnly) {
  return "(CustomerID = " + std::to_string(CustomerID) + ")" +
         (UnreconciledOnly ? " AND (Reconciled <> true)" : "");
}

}  // namespace bv
