#pragma once
// The rules of the payment list: its filter texts and titles, the find dialog's refusals, the
// reconciled mark and the delete guard.
//
// The filter is made of parenthesised parts joined by " AND " in a fixed order: the customer,
// posted or not, the payment day (written 'yyyy-mm-dd'), and "(Reconciled <> true)" while the
// unreconciled view is on. Toggling that view rebuilds the text without the day, which comes
// back with the filter dialog's next OK.
//
// A payment and its allocation rows are deleted in one transaction: a posted payment is refused
// before the question and again after it, read afresh, so that a posting on another workstation
// in between keeps it; the rows go first and the payment only while it is still unposted.
//
//   PaymentFilterText({.CustomerID = 4, .Posted = scNo}, true, true)
//     == "(CustomerID = 4) AND (Posted <> true) AND (Reconciled <> true)"

#include <cstdint>
#include <string>
#include <string_view>

#include "billing/customer_list_rules.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

struct TPaymentFilter {
  int32_t CustomerID = 0;           // 0: any
  int32_t CurrencyID = 0;           // 0: any (the customer's currency, checked row by row)
  TSuspendedChoice Posted = scAll;  // the "Posted" radio buttons: Yes, No, All
  cairn::TDateTime Date = 0;        // 0: any day
};
// Whether the dialog's OK applies a filter: a currency or customer, a day, or "Posted" not All.
bool FilterWanted(const TPaymentFilter& Filter);
// The text; WithDate false leaves the day out (the unreconciled toggle's rebuild).
std::string PaymentFilterText(const TPaymentFilter& Filter, bool Unreconciled, bool WithDate);
// "AR Payments", with " (Outstanding, Filtered)", " (Outstanding)" or " (Filtered)".
std::string PaymentsCaption(bool Unreconciled, bool Filtered);
// GLPeriod + "/" + GLYear, empty without a period.
std::string PeriodText(int32_t Period, int32_t Year, bool HasPeriod);

inline constexpr std::string_view PostedPaymentNotDeletedText =
    "A Payment that has been Posted\r\ncan't be deleted!";
// "Delete cheque '" + no + "'" + "?"
std::string DeleteChequeQuestionText(std::string_view ChequeNo);
// "Unable to delete cheque '" + no + "'" + "..." + "\r" + "It has already been posted"
std::string ChequeAlreadyPostedText(std::string_view ChequeNo);
// The find dialog's refusals (an unknown customer number: FindCustomerNoNotFoundText of the
// invoice list's rules).
std::string ChequeNotFoundForText(std::string_view ChequeNo, std::string_view Name);
std::string ChequeNotFoundText(std::string_view ChequeNo);
std::string NoChequesFoundText(std::string_view Name);

class TPaymentListRules {
 public:
  explicit TPaymentListRules(TDataModule1& Core) : FCore(Core) {}
  // The guard: the question (anything but OK abandons silently), then in one transaction the
  // payment read again (posted meanwhile: ChequeAlreadyPostedText), its allocation rows and the
  // payment deleted. False when the payment no longer exists.
  bool DeletePayment(int32_t PaymentID, std::string_view ChequeNo);
  // Inverts Reconciled of the payment; its new value.
  bool ToggleReconciled(int32_t PaymentID);
  // Payments not yet posted.
  int32_t UnpostedCount();

 private:
  TDataModule1& FCore;
};

}  // namespace bv
