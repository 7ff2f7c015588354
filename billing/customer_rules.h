#pragma once
// The rules of a billing customer's record, which the customer window keeps.
//
// A customer made by hand is numbered from the counter table CustCtl in up to 150 rounds made
// one after the other (the table is opened exclusively for each, so two workstations never take
// the same numbers; a failed round is retried at once): its customer number is the next
// customer number (1001 when the counter is below 1001 or above 10000000) and its internal key
// the next customer ID (10000 when the counter is 0). When every round fails the customer has
// no number and cannot be saved. Customer numbers carry no unique index: a restarted number
// another customer has is accepted; only the internal key is unique.
//
// A new customer starts with the organisation's default currency (when above 0), not COD, not
// suspended, printing statements and allowing back orders.
//
// Before a customer is saved, in this order (each refusal names the field whose control takes
// the focus): a customer number, a name, a currency (0 counts as none), a salesman that still
// exists (0 or none is fine), a customer type that still exists (likewise), a currency that
// still exists. Then the mail preference becomes "M" when it or the e-mail address is empty.
//
// Once a customer has invoices its currency is fixed: changing it is refused. A web page typed
// with "http://" keeps only the 22 characters after it.
//
//   TCustomerRules Rules(Core);
//   Rules.BindFields(Customer);          // after the table opened
//   Rules.NumberNewCustomer(CustCtl, Customer);
//   Rules.SetDefaults(Customer, Company);
//   Customer.SetBeforePost([&](TDataSet& Row) { Rules.CheckCustomer(Row); });

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;
struct TBillingListMember;

// The customers as a billing list member: "Clients and Funders" by name, the record "Customer"
// (its number the control the window starts at and a duplicate key names).
const TBillingListMember& CustomerMember();

inline constexpr int NumberingAttempts = 150;
inline constexpr std::string_view CustomerNoRequiredText = "Field 'Customer no.' must have a value";
inline constexpr std::string_view CustomerNameRequiredText =
    "Field 'Customer Name' must have a value";
inline constexpr std::string_view CustomerCurrencyRequiredText =
    "Field 'Currency' must have a value";
inline constexpr std::string_view SalesmanGoneText = "Salesman no longer exists";
inline constexpr std::string_view CustomerTypeGoneText = "Customer Type no longer exists";
inline constexpr std::string_view CurrencyGoneText = "Currency no longer exists";
inline constexpr std::string_view CurrencyFixedText =
    "Currency cannot be changed... \rInvoice(s) already exist";
inline constexpr std::string_view CustomerNoExistsText = "Customer no. already exists";
inline constexpr std::string_view NewCustomerCaption = "New Customer";

// Numbers a new row from a counter table in up to 150 rounds, one after the other (a failed
// round swallowed), until Number holds text: Number := TakeNo as decimal text, ID := TakeID.
// False when every round failed.
bool NumberFromCounter(cairn::TCairnTable& ControlTable, cairn::TField& Number, cairn::TField& ID,
                       int32_t (*TakeNo)(cairn::TDataSet&), int32_t (*TakeID)(cairn::TDataSet&));

// What a typed web page is stored as: "" empties it; a text holding "http://" keeps its
// characters 8 to 29; any other text is stored as typed.
std::string WebPageText(std::string_view Typed);

// The caption of a customer's window: "New Customer" while a new one has no name, else the name.
std::string CustomerCaption(const cairn::TDataSet& Customer);

class TCustomerRules {
 public:
  explicit TCustomerRules(TDataModule1& Core);
  ~TCustomerRules();
  TCustomerRules(const TCustomerRules&) = delete;
  TCustomerRules& operator=(const TCustomerRules&) = delete;

  // The field settings beyond the table's: the required number and name, the credit limit's
  // formats, the web-page rule and the currency rule.
  void BindFields(cairn::TDataSet& Customer);
  // Numbers the inserted customer from CustCtl (see above); false when every round failed.
  bool NumberNewCustomer(cairn::TCairnTable& CustCtl, cairn::TDataSet& Customer);
  // The first settings of a new customer; Company may be null (no organisation row).
  void SetDefaults(cairn::TDataSet& Customer, const cairn::TDataSet* Company);
  // The rights gate, the checks before saving in order, then the mail preference.
  void CheckCustomer(cairn::TDataSet& Customer);
  // The number of invoices of the customer (qryARInv).
  int32_t InvoiceCount(int32_t CustomerID);

 private:
  int32_t StoredCurrency(int32_t CustomerID);
  bool Holds(std::string_view Table, std::string_view Field, int32_t ID);
  TDataModule1& FCore;
  std::unique_ptr<cairn::TCairnQuery> qryARInv;
};

}  // namespace bv
