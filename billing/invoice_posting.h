#pragma once
// Invoice posting: every printed, unposted invoice becomes posted, stamped with its customer's
// currency's exchange rate (0 without a currency), and its amount is added to the customer's
// balance in CBalance (the row made when missing). Posting is one-way; a posted invoice can no
// longer be changed or deleted.
//
// The run takes the whole-table locks on ARInv and then CBalance (table_lock.h: the Retry/Cancel
// question), reads the waiting invoices and their amounts again under the locks, and writes each
// invoice with its balance in one transaction, so that no invoice is posted without its balance
// change; an error ends the run with the invoices before it posted. The invoice table is locked
// first and released first, in every case. With no waiting invoices nothing is locked.
//
// Use:
//   TInvoicePosting Posting(Core);
//   Label = PostingCountText(Posting.Waiting());
//   if (Posting.Post(Prompt, InvoiceWindowOpen, Step)) List.Refresh();
//
// Thread contract: the user-interface thread only, as every dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TPromptService;

// Count + " printed invoice(s) to be posted".
std::string PostingCountText(int32_t Count);
inline constexpr std::string_view BalancesLockName = "Customer Balance";

class TInvoicePosting {
 public:
  explicit TInvoicePosting(TDataModule1& Core);
  ~TInvoicePosting();
  TInvoicePosting(const TInvoicePosting&) = delete;
  TInvoicePosting& operator=(const TInvoicePosting&) = delete;

  // The printed, unposted invoices counted now (and kept as the waiting count).
  int32_t CountWaiting();
  // The count from the last CountWaiting (made at creation).
  int32_t Waiting() const { return FWaiting; }

  // Posts the waiting invoices: false (nothing locked, nothing done) without waiting invoices;
  // raises ConflictingInvoiceWindowText while the invoice window is open, and the lock error when
  // the user cancels a lock question; true once both tables were locked. Step(Done, Total) runs
  // after each invoice. An error while writing ends the run and is raised; the invoices before it
  // stay posted with their balances.
  bool Post(TPromptService& Prompt, bool InvoiceWindowOpen,
            const std::function<void(int32_t Done, int32_t Total)>& Step = {});
  // The invoices the last Post posted.
  int32_t Posted() const { return FPosted; }

  cairn::TCairnTable& tblARInv() const { return *FInvoices; }
  cairn::TCairnTable& tblCBalance() const { return *FBalances; }

 private:
  TDataModule1& FCore;
  std::unique_ptr<cairn::TCairnQuery> FWaitingQuery;
  std::unique_ptr<cairn::TCairnTable> FInvoices, FBalances, FCurrency, FCustomer;
  int32_t FWaiting = 0;
  int32_t FPosted = 0;
};

}  // namespace bv
