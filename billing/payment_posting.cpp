/*
 * Moves unposted payments into the invoices and customer balances they settle. The constructor
 * names four tables and counts the candidates; Post takes the locks, opens the invoice and
 * allocation tables, collects the payment ids and hands them one by one to PostPayment, which
 * changes payment, invoices and balance in a single transaction. PostPayment works on the cursors
 * of these shared tables, so it depends on Post having locked and opened them first.
 */
#include "billing/payment_posting.h"

#include <utility>
#include <vector>

#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "billing/ar_system_routines.h"
#include "billing/table_lock.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// Shared by the count and the run, so both pick payments by the same rule. Post reads columns 0
// and 1 by position: PaymentID and CustomerID must stay first.
constexpr std::string_view UnpostedSQL =
    "SELECT P.PaymentID, P.CustomerID, C.CurrencyID FROM ARPmt P INNER JOIN Customer C ON "
    "P.CustomerID = C.CustomerID WHERE P.Posted = false";

// Works in the integer units of TCurrency, so sums and differences are exact; a null amount counts
// as 0.
int64_t Scaled(const TField* F) {
  return F->IsNull() ? 0 : F->AsCurrency().Value;
}

// The table must already be in Edit or Append when this is called.
void AddTo(TField* F, int64_t Value) {
  F->SetAsCurrency(TCurrency::FromScaled(Scaled(F) + Value));
}

}  // namespace

std::string PaymentsToPostText(int32_t Count) {
  return std::to_string(Count) + std::string(PaymentsToPostSuffix);
}

TPaymentPosting::TPaymentPosting(TDataModule1& Core) : FCore(Core) {
  const auto Table = [&](const char* Name, const char* TableName, const char* Index) {
    auto T = std::make_unique<TCairnTable>();
    T->SetName(Name);
    T->SetSessionName(Core.CairnDatabase1.SessionName());
    T->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
    T->SetTableName(TableName);
    T->SetIndexFieldNames(Index);
    return T;
  };
  tblARPmt = Table("tblARPmt", "ARPmt", "PaymentID");
  tblARInv = Table("tblARInv", "ARInv", "ARInvoiceID");
  tblCBalance = Table("tblCBalance", "CBalance", "CustomerID");
  tblARInvPmt = Table("tblARInvPmt", "ARInvPmt", "");
  // SetRange in PostPayment gives this index a PaymentID value alone.
  tblARInvPmt->SetIndexName("PAYMENTIDSEQ");
  tblARInvPmt->SetReadOnly(true);
  TCairnQuery Count;
  Count.SetSessionName(Core.CairnDatabase1.SessionName());
  Count.SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  Count.SetSQLText(UnpostedSQL);
  Count.Open();
  for (; !Count.Eof(); Count.Next()) ++FCount;
  Count.Close();
}

TPaymentPosting::~TPaymentPosting() = default;

bool TPaymentPosting::Post(const std::function<void(int32_t, int32_t)>& Progress) {
  FLocked = false;
  // FCount dates from construction and is not refreshed here.
  if (FCount == 0) return false;
  SecurityCheck(FCore, "ARPayments", "AR Payments", rkWrite);
  // The payments first and released first; a Cancel on the balances lets the payments go.
  TWholeTableLock PaymentsLock(*tblARPmt, "Payments", FCore.Prompt());
  TWholeTableLock BalancesLock(*tblCBalance, "Customer Balance", FCore.Prompt());
  FLocked = true;
  // Declared before CloseInvoices, so on leaving, the invoices are flushed and closed while both
  // locks are still held.
  TScopeExit Release([&] {
    PaymentsLock.Release();
    BalancesLock.Release();
  });
  tblARInv->Open();
  tblARInvPmt->Open();
  TScopeExit CloseInvoices([this] {
    tblARInvPmt->Close();
    if (tblARInv->Active()) {
      tblARInv->FlushBuffers();
      tblARInv->Close();
    }
  });

  // Read again under the locks: no payment can be added, changed or posted elsewhere now.
  std::vector<std::pair<int32_t, int32_t>> Payments;
  {
    // The ids are copied out and the query closed before PostPayment changes Posted, the field
    // this query filters on.
    TCairnQuery Unposted;
    Unposted.SetSessionName(FCore.CairnDatabase1.SessionName());
    Unposted.SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
    Unposted.SetSQLText(UnpostedSQL);
    Unposted.Open();
    for (; !Unposted.Eof(); Unposted.Next())
      Payments.emplace_back(Unposted.Fields()[0]->AsInteger(), Unposted.Fields()[1]->AsInteger());
    Unposted.Close();
  }
  const int32_t Total = static_cast<int32_t>(Payments.size());
  int32_t Done = 0;
  for (const auto& [PaymentID, CustomerID] : Payments) {
    PostPayment(PaymentID, CustomerID);
    // Done also counts a payment that PostPayment passed over, so three payments report 1, 2 and 3
    // of 3.
    if (Progress) Progress(++Done, Total);
  }

  return true;
}

void TPaymentPosting::PostPayment(int32_t PaymentID, int32_t CustomerID) {
  TTransactionScope Scope(FCore);
  // Returning here leaves the scope uncommitted with nothing written.
  if (!tblARPmt->FindKey({Variant(PaymentID)}) || tblARPmt->FieldByName("Posted")->AsBoolean())
    return;
  tblARPmt->Edit();
  tblARPmt->FieldByName("Posted")->SetAsBoolean(true);
  tblARPmt->Post();

  // The rows in Seq order through their index: a query would write its result to a file.
  int64_t Applied = 0;
  tblARInvPmt->SetRange({Variant(PaymentID)}, {Variant(PaymentID)});
  for (tblARInvPmt->First(); !tblARInvPmt->Eof(); tblARInvPmt->Next()) {
    const TField* Invoice = tblARInvPmt->FieldByName("ARInvoiceID");
    // A row without a findable invoice adds nothing to Applied either, so the balance falls only
    // by what reached an invoice.
    if (Invoice->IsNull() || !tblARInv->FindKey({Variant(Invoice->AsInteger())})) continue;
    const int64_t Paid = Scaled(tblARInvPmt->FieldByName("PaymentAmount"));
    const int64_t Discount = Scaled(tblARInvPmt->FieldByName("DiscTakenAmount"));
    const int64_t WrittenOff = Scaled(tblARInvPmt->FieldByName("WriteOffAmount"));
    tblARInv->Edit();
    AddTo(tblARInv->FieldByName("PaidAmount"), Paid);
    AddTo(tblARInv->FieldByName("DiscTakenAmount"), Discount);
    AddTo(tblARInv->FieldByName("WriteOffAmount"), WrittenOff);
    // Must follow the three additions. An invoice of 100 with nothing paid yet, given 60 paid and
    // 2 discount, now owes 38, and Applied grows by 62.
    tblARInv->FieldByName("Owing")->SetAsCurrency(
        TCurrency::FromScaled(Scaled(tblARInv->FieldByName("InvoiceAmount")) -
                              Scaled(tblARInv->FieldByName("PaidAmount")) -
                              Scaled(tblARInv->FieldByName("DiscTakenAmount")) -
                              Scaled(tblARInv->FieldByName("WriteOffAmount"))));
    tblARInv->Post();
    Applied += Paid + Discount + WrittenOff;
  }

  // Runs even when no row applied: Applied is then 0, and a customer without a balance row gets
  // one at 0.
  if (tblCBalance->FindKey({Variant(CustomerID)})) {
    tblCBalance->Edit();
    AddTo(tblCBalance->FieldByName("Balance"), -Applied);
  } else {
    tblCBalance->Append();
    tblCBalance->FieldByName("CustomerID")->SetAsInteger(CustomerID);
    tblCBalance->FieldByName("Balance")->SetAsCurrency(TCurrency::FromScaled(-Applied));
  }
  tblCBalance->Post();
  Scope.Commit();
}

}  // namespace bv
