/*
 * Moves printed invoices into the customers' balances. The constructor points one query and three
 * tables at the database of the data module and counts the waiting invoices; Post relies on that
 * stored count to decide whether there is anything to do. Under both table locks it then reads the
 * waiting list afresh into memory and works through it, one transaction for each invoice. The
 * count is taken again at the end of a run that succeeds.
 */
#include "billing/invoice_posting.h"

#include <optional>
#include <vector>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/transaction_scope.h"
#include "billing/invoice_print.h"
#include "billing/table_lock.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The inner join leaves out an invoice whose customer row is missing. The order by key makes a run
// that stops early leave the lower invoice numbers posted and the higher ones waiting.
constexpr const char* WaitingSQL =
    "SELECT I.ARInvoiceID, I.CustomerID, C.CurrencyID FROM ARInv I INNER JOIN Customer C ON "
    "I.CustomerID = C.CustomerID\n"
    "WHERE (I.Posted = false) and (I.Printed = true)\n"
    "ORDER BY I.ARInvoiceID";

struct TWaitingInvoice {
  int32_t ARInvoiceID = 0;
  int32_t CustomerID = 0;
  std::optional<int32_t> CurrencyID;
};

}  // namespace

std::string PostingCountText(int32_t Count) {
  return std::to_string(Count) + " printed invoice(s) to be posted";
}

TInvoicePosting::TInvoicePosting(TDataModule1& Core) : FCore(Core) {
  const auto Place = [&](auto& Component) {
    Component.SetSessionName(Core.CairnDatabase1.SessionName());
    Component.SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  };
  FWaitingQuery = std::make_unique<TCairnQuery>();
  Place(*FWaitingQuery);
  FWaitingQuery->SetSQLText(WaitingSQL);
  const auto NewTable = [&](std::string_view Name) {
    auto Table = std::make_unique<TCairnTable>();
    Place(*Table);
    Table->SetTableName(Name);
    return Table;
  };
  FInvoices = NewTable("ARInv");
  FBalances = NewTable("CBalance");
  FCurrency = NewTable("Currency");
  FCurrency->SetReadOnly(true);
  CountWaiting();
}

TInvoicePosting::~TInvoicePosting() = default;

int32_t TInvoicePosting::CountWaiting() {
  FWaitingQuery->Close();
  FWaitingQuery->Open();
  FWaiting = FWaitingQuery->RecordCount();
  FWaitingQuery->Close();
  return FWaiting;
}

bool TInvoicePosting::Post(TPromptService& Prompt, bool InvoiceWindowOpen,
                           const std::function<void(int32_t, int32_t)>& Step) {
  FPosted = 0;
  // This tests the count from the last CountWaiting, not the table, so a stale 0 ends the call
  // here even if invoices were printed since. FPosted is already back to 0.
  if (FWaiting == 0) return false;
  if (InvoiceWindowOpen) throw Exception(std::string(ConflictingInvoiceWindowText));
  TWholeTableLock Invoices(*FInvoices, InvoicesLockName, Prompt);
  TWholeTableLock Balances(*FBalances, BalancesLockName, Prompt);
  // The invoice table is released first, whatever happens below.
  const TScopeExit InOrder([&] {
    // The guard is declared after both locks and so runs before either lock's destructor. It may
    // run while another exception is unwinding, where an escaping one would end the program, hence
    // the log entry.
    try {
      Invoices.Release();
    } catch (const std::exception& E) {
      LogError("Invoice posting", E.what());
    }
  });

  // What waits now, under the locks: another workstation may have posted or printed meanwhile.
  std::vector<TWaitingInvoice> Waiting;
  // The list is copied so that the query is closed before the first write. If it comes back empty,
  // the loop is skipped and Post still returns true, with FPosted at 0.
  FWaitingQuery->Close();
  FWaitingQuery->Open();
  for (; !FWaitingQuery->Eof(); FWaitingQuery->Next()) {
    const TField* Currency = FWaitingQuery->FieldByName("CurrencyID");
    Waiting.push_back(
        {FWaitingQuery->FieldByName("ARInvoiceID")->AsInteger(),
         FWaitingQuery->FieldByName("CustomerID")->AsInteger(),
         Currency->IsNull() ? std::nullopt : std::optional<int32_t>(Currency->AsInteger())});
  }
  FWaitingQuery->Close();
  if (!FCurrency->Active()) FCurrency->Open();
  const TScopeExit CloseCurrency([&] { FCurrency->Close(); });

  const int32_t Total = static_cast<int32_t>(Waiting.size());
  for (const TWaitingInvoice& Invoice : Waiting) {
    double Rate = 0;
    if (Invoice.CurrencyID) {
      if (FCurrency->FindKey({Variant(*Invoice.CurrencyID)}))
        Rate = FCurrency->FieldByName("ExchangeRate")->AsFloat();
      else
        LogError("Invoice posting", "Currency " + std::to_string(*Invoice.CurrencyID) +
                                        " of customer " + std::to_string(Invoice.CustomerID) +
                                        " is missing: the exchange rate posted is 0");
    }
    TTransactionScope Scope(FCore);
    // A write that fails leaves neither table in an edit: the transaction takes back both.
    const TScopeExit NoEditLeft([&] {
      for (TCairnTable* Table : {FInvoices.get(), FBalances.get()})
        if (Table->State() != dsBrowse) Table->Cancel();
    });
    if (!FInvoices->FindKey({Variant(Invoice.ARInvoiceID)}))
      throw Exception("Invoice " + std::to_string(Invoice.ARInvoiceID) + " is no longer there.");
    // The amount as it stands now, not as it was counted.
    const double Amount = FInvoices->FieldByName("InvoiceAmount")->AsFloat();
    FInvoices->Edit();
    FInvoices->FieldByName("Posted")->SetAsBoolean(true);
    FInvoices->FieldByName("ExchangeRate")->SetAsFloat(Rate);
    FInvoices->Post();
    if (FBalances->FindKey({Variant(Invoice.CustomerID)})) {
      FBalances->Edit();
      TField* Balance = FBalances->FieldByName("Balance");
      // A null balance counts as 0: with an amount of 120.50, null becomes 120.50 and 100.00
      // becomes 220.50.
      Balance->SetAsFloat((Balance->IsNull() ? 0.0 : Balance->AsFloat()) + Amount);
    } else {
      FBalances->Insert();
      FBalances->FieldByName("CustomerID")->SetAsInteger(Invoice.CustomerID);
      FBalances->FieldByName("Balance")->SetAsFloat(Amount);
    }
    FBalances->Post();
    Scope.Commit();
    // Counted only after the commit, so FPosted and Step never include an invoice whose
    // transaction failed.
    ++FPosted;
    if (Step) Step(FPosted, Total);
  }
  Invoices.Release();
  Balances.Release();
  // An exception skips this, and FWaiting then keeps the count from before the run.
  CountWaiting();
  return true;
}

}  // namespace bv
