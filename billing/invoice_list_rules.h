#pragma once
// The rules of the invoice list: its filter and outstanding view, the texts of its refusals and
// questions, deleting one invoice and the unposted invoices of one date, the lines a copy takes
// to post, the searches of its find dialog and the age of an invoice. (A copy is the invoice
// editor's: invoice_editor.h.)
//
// Deleting changes the invoice and its lines together or not at all: one invoice is deleted in
// one transaction, after its posted state is read again inside it; the delete-by-date run
// removes the lines, the headers and writes its History row in one transaction.
//
// Filter texts, in order and joined by " AND ": "(CustomerID = n)", "(Description like
// '%text%')" (an engine string literal, so a quote in the text is only text), "(Posted = true)"
// or "(Posted <> true)", "(Printed = true)" or "(Printed <> true)", "(Owing <> 0)" when the
// outstanding view is on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_list_rules.h"
#include "billing/customer_list_rules.h"
#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

// The invoice list as a member of the billing list convention (its table, ID and caption).
const TBillingListMember& InvoiceMember();

// The list's indexes: by date (newest first, the default) and by invoice number.
inline constexpr std::string_view InvoiceDateIndex = "InvoiceDateInvoiceNoDESC";
inline constexpr std::string_view InvoiceNoIndex = "InvoiceNo";

// The "Posted?" and "Printed?" choices: Yes, No, All.
using TYesNoAll = TSuspendedChoice;

struct TInvoiceFilter {
  int32_t CustomerID = 0;  // 0: any
  int32_t CurrencyID = 0;  // 0: any (a record filter on the customer's currency)
  std::string Description;
  TYesNoAll Posted = scAll;
  TYesNoAll Printed = scAll;
};
// Whether anything is chosen.
bool FilterWanted(const TInvoiceFilter& Filter);
// The filter text of the dialog's OK; WithDescription false is the outstanding toggle's rebuild,
// which leaves the description out.
std::string InvoiceFilterText(const TInvoiceFilter& Filter, bool Outstanding,
                              bool WithDescription = true);
// The table's filter for the two check marks: the filter text with the filter on, else
// "Owing <> 0" in the outstanding view, else "" (unfiltered).
std::string InvoiceListFilterText(const TInvoiceFilter& Filter, bool FilterOn, bool Outstanding,
                                  bool WithDescription);
// "Invoices (Outstanding, Filtered)", "Invoices (Outstanding)", "Invoices (Filtered)",
// "Invoices".
std::string InvoicesCaption(bool Outstanding, bool Filtered);

// ---- Texts
inline constexpr std::string_view PostedInvoiceCantBeDeletedText =
    "An Invoice that has been Posted \r\ncan't be deleted!";
inline constexpr std::string_view NoInvoiceToCopyText = "No invoice was selected to copy";
std::string DeleteInvoiceQuestion(std::string_view InvoiceNo);
std::string UnableToDeletePostedText(std::string_view InvoiceNo);
std::string NoUnpostedInvoicesText(std::string_view Date);
std::string DeleteByDateQuestion(int32_t Count, std::string_view Date);
std::string UnpostedDeletedEvent(std::string_view Date);
// The find dialog's "Customer no. '" + number + "'" + " not found".
std::string FindCustomerNoNotFoundText(std::string_view CustomerNo);
std::string InvoiceNotFoundForText(std::string_view InvoiceNo, std::string_view CustomerName);
std::string InvoiceNotFoundText(std::string_view InvoiceNo);
std::string NoInvoicesForText(std::string_view CustomerName);
std::string InvoicePaymentsCaption(std::string_view InvoiceNo);

// Today − InvoiceDate in whole days, rounded (the list's Age, the aged trial balance's Age).
int32_t AgeInDays(cairn::TDateTime AsOf, cairn::TDateTime InvoiceDate);
// GLPeriod + "/" + GLYear ("3/2026"), cut to seven characters.
std::string PeriodText(std::optional<int32_t> GLPeriod, std::optional<int32_t> GLYear);

class TInvoiceListRules {
 public:
  // UserName: the billing data module's user, written into the History row.
  TInvoiceListRules(TDataModule1& Core, std::string UserName);
  ~TInvoiceListRules();
  TInvoiceListRules(const TInvoiceListRules&) = delete;
  TInvoiceListRules& operator=(const TInvoiceListRules&) = delete;

  // The whole deletion of one invoice: the posted warning, the question (anything but OK
  // aborts silently), the posted state read again inside the transaction, then the lines and
  // the header. True when it was deleted.
  bool DeleteInvoice(int32_t ARInvoiceID);
  // The unposted invoices of that date (QueryGetDeleteCount).
  int32_t CountUnposted(cairn::TDateTime InvoiceDate);
  // The delete-by-date run after the date was chosen: the count, the information or the
  // question (only Yes goes on), then the run. Answers the invoices deleted.
  int32_t DeleteUnpostedOfDate(cairn::TDateTime InvoiceDate);
  // Invoices printed and not yet posted (what the posting dialog would post).
  int32_t CountWaitingForPosting();
  // The customer of that number, nullopt when none has it.
  std::optional<int32_t> CustomerIDOfNumber(std::string_view CustomerNo);

 private:
  std::unique_ptr<cairn::TCairnQuery> Query(std::string_view Name, std::string_view SQL);
  TDataModule1& FCore;
  std::string FUserName;
};

}  // namespace bv
