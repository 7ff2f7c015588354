#pragma once
// The rules of the salesmen, customer types and taxes, three billing lists of the list and edit
// form convention (billing_list_rules.h) with these additions:
//
// - a salesman is named by the full name (first and last name, or the one there is) and needs
//   one of the two; a salesman a customer has cannot be deleted;
// - a customer type needs a name; its one-letter code is unique (the engine's duplicate key);
//   a type a customer has cannot be deleted;
// - a tax needs, in order, a name, a code (one letter, kept in capitals), a description and a
//   rate other than 0; a tax that a customer or an invoice names as its first or second tax
//   cannot be deleted ("Unable to delete tax '<name>'..." CR and the reason).

#include <string>
#include <string_view>

namespace cairn {
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;
struct TBillingListMember;

inline constexpr std::string_view SalesmanNameRequiredText =
    "Field 'Salesman Name' must have a value";
inline constexpr std::string_view TaxRateRequiredText = "Field 'Rate' must have a value";
inline constexpr std::string_view TaxCustomersText = "Customer(s) exist for this tax";
inline constexpr std::string_view TaxInvoicesText = "Invoice(s) exist for this tax";

const TBillingListMember& SalesmanMember();
const TBillingListMember& CustomerTypeMember();
const TBillingListMember& TaxMember();

// "Unable to delete tax '" + name + "'..." + CR + reason.
std::string UnableToDeleteTaxText(std::string_view Name, std::string_view Reason);

// A salesman without first and last name is refused at the first name.
void CheckSalesman(const cairn::TDataSet& Salesman);
// The tax's checks beyond the required texts: a rate of 0 (or none) refused.
void CheckTaxRate(const cairn::TDataSet& Tax);
// The tax code's rule on the field: one letter, in capitals.
void BindTaxFields(cairn::TDataSet& Tax);
// The tax's usage tests in order (customers' first and second tax, invoices' first and second
// tax); raises with UnableToDeleteTaxText.
void CheckTaxUnused(TDataModule1& Core, const cairn::TDataSet& Tax);

}  // namespace bv
